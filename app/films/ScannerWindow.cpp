// ScannerWindow: the scanner window TForm900.
#include "app/films/ScannerWindow.h"

#include <algorithm>

#include "app/base/WindowParts.h"
#include "app/films/PictureFit.h"
#include "app/films/ScanTarget.h"
#include "platform/runtime/Format.h"

namespace films {

using appbase::Place;
using TEffect = TForm900::TEffect;

namespace {

// A scroll bar's range and start value (the value "Új", "Elvet" and show set back).
struct TBarRange {
  // Rows read minimum, maximum, start, while SetParams takes the start value first, so Bar and
  // ResetControls reorder the fields. Each start must lie within its own range.
  int Min, Max, Start;
};
// By bar number 1..28.
constexpr TBarRange kBars[29] = {
    {0, 0, 0},                                                          // (unused)
    {-255, 255, 0}, {-255, 255, 0}, {-255, 255, 0},                     // 1-3 red, green, blue
    {-255, 255, 0}, {-255, 255, 0}, {-128, 128, 0},                     // 4 contrast, 5 brightness, 6 saturation
    {1, 50, 1},     {1, 50, 1},                                         // 7 gaussian, 8 split blur
    {1, 10, 1},     {1, 50, 50},    {1, 100, 50},                       // 9-11 emboss amount, roughness, precision
    {0, 255, 0},    {0, 255, 0},                                        // 12 mono, 13 colour noise
    {0, 255, 0},    {0, 255, 0},                                        // 14 posterize, 15 solarize
    {0, 30, 0},     {0, 100, 0},                                        // 16 mosaic, 17 spray
    {0, 255, 255},  {0, 255, 150},                                      // 18-19 pencil
    {1, 20, 1},     {0, 255, 255},  {0, 255, 255},                      // 20-22 mono brush
    {0, 100, 50},                                                       // 23 gradient alpha
    {1, 255, 1},    {1, 255, 1},    {0, 100, 50},                       // 24-26 interlaced
    {1, 50, 20},    {0, 100, 50},                                       // 27-28 frame width, alpha
};

// The "Common Effects" buttons, in their order, and what each calls.
struct TCommonEffect {
  const char16_t* Caption;
  // The lambdas capture nothing, so they convert to plain function pointers and the table needs no
  // construction of its own.
  void (*Apply)(TArtImg& picture);
};
// An entry's position is its identity: entry i belongs to SpeedButton[i + 1]. BuildEffects and
// ApplyEffect both loop to a literal 12, and buttons 13 and 14 are taken, so a new entry means
// changing both loops and the numbering.
const TCommonEffect kCommonEffects[] = {
    {u"Antialias", [](TArtImg& a) { a.ai_AntiAlias(); }},
    {u"Grayscale", [](TArtImg& a) { a.ai_GrayScale(); }},
    {u"Laplace", [](TArtImg& a) { a.ai_Laplace(); }},
    {u"Invert", [](TArtImg& a) { a.ai_Invert(); }},
    {u"HiPass", [](TArtImg& a) { a.ai_HiPass(); }},
    {u"Sharpen", [](TArtImg& a) { a.ai_Sharpen(); }},
    {u"Soften", [](TArtImg& a) { a.ai_Soften(); }},
    {u"SoftenLess", [](TArtImg& a) { a.ai_SoftenLess(); }},
    {u"FindEdges", [](TArtImg& a) { a.ai_FindEdges(aiUp); }},
    {u"EdgeEnhance", [](TArtImg& a) { a.ai_EdgeEnhance(); }},
    {u"DraftOutlines", [](TArtImg& a) { a.ai_DraftOutlines(); }},
    {u"Chalk", [](TArtImg& a) { a.ai_Chalk(); }},
};

// The direction list's items map to these, in order ("ownRight" is the last direction).
constexpr TaiDirection kDirections[] = {aiUpLeft, aiUp, aiUpRight, aiLeft, aiRight, aiDownLeft, aiDown, aiDownRight};

// The colour is packed with blue in the high byte: 192 * 65536 + 128 * 256 + 0 = 12615680.
constexpr ui::TColor kBrushStart = 12615680;  // red 0, green 128, blue 192
// An index into kDirections as well as into the visible list, so the two must keep the same order.
constexpr int kDirectionStart = 3;            // "Left"
constexpr int kShapeStart = 1;                // "gsRoundRect"
constexpr int kFrameTypeStart = 1;            // "ftAsphalt"

// Layout.
constexpr int kTopBarHeight = 41;
constexpr int kPicturesLeft = 8;
constexpr int kEffectsLeft = 228;
// One row has to fit in this: a label from 8 to 112, the bar from 112 to 228 and its value label
// from 234 to 274, inside a group box 282 - 6 = 276 wide.
constexpr int kColumnWidth = 282;
constexpr int kRow = 24;
constexpr int kBarLeft = 112;
constexpr int kBarWidth = 116;

// The bitmap frame's texture: brown rings, stored with the window.
ui::TBitmap FrameBitmap() {
  return artimg::GradientShape(ui::RGB(96, 60, 28), ui::RGB(214, 170, 112), 64, 64, 16, gsRect, false, false);
}

// Shows the hourglass while an effect runs.
class THourGlass {
 public:
  // The old cursor is kept and put back by the destructor, so it returns on every way out of the
  // scope, an exception included.
  THourGlass() : FOld(ui::Screen->Cursor()) { ui::Screen->SetCursor(ui::crHourGlass); }
  ~THourGlass() { ui::Screen->SetCursor(FOld); }

 private:
  ui::TCursor FOld;
};

// Clamps before narrowing, because a bare cast would wrap 256 round to 0. The ranges in kBars that
// pass through here already fit 0..255; the clamp matters if one of them is widened.
uint8_t Byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// ---- construction ----

TForm900::TForm900(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm900") {
  SetCaption(SScannerCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;

  Panel1 = new ui::TPanel(this);
  // The width comes to 228 + 846 + 24 = 1098, the same as the client width BuildEffects sets at
  // its end (228 + 862 + 8), so the bar spans the window.
  Place(Panel1, this, u"Panel1", 0, 0, kEffectsLeft + 3 * kColumnWidth + 24, kTopBarHeight);
  Panel1->SetCaption(u"");
  Label1 = AddLabel(Panel1, u"TWAIN", 8, 12, 44);
  Label1->SetName(u"Label1");
  ComboBox5 = new ui::TComboBox(this);
  Place(ComboBox5, Panel1, u"ComboBox5", 54, 9, 200, 21);
  // The user can only pick from the list, which lets BitBtn1Click take an empty text to mean that
  // no source is chosen.
  ComboBox5->Style = ui::csDropDownList;
  ComboBox5->SetHint(u"TWAIN meghajtó kiválasztása !");
  ComboBox5->SetShowHint(true);
  auto button = [this](const char16_t* name, const char16_t* caption, const char16_t* hint, int left) {
    return appbase::MakeBitBtn(this, Panel1, name, caption, hint, left, 8, 100);
  };
  BitBtn1 = button(u"BitBtn1", u"Beolvas", u"Szkennelés indítása !", 270);
  BitBtn2 = button(u"BitBtn2", u"Tárol", u"Szerkesztett kép tárolása !", 375);
  BitBtn5 = button(u"BitBtn5", u"Elvet", u"Eddigi szerkesztések elvetése !", 480);
  BitBtn3 = button(u"BitBtn3", u"Új", u"Eredeti és a szerkesztett kép elvetése (új beolvasás) !", 585);
  BitBtn4 = button(u"BitBtn4", u"Befejezés", u"Befejezés !", 690);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn5->OnClick = [this](rtl::TComponent* s) { BitBtn5Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn4->OnClick = [this](rtl::TComponent* s) { BitBtn4Click(s); };

  // The pictures, each sizing itself to its picture.
  const int pictureTop = kTopBarHeight + 8;
  AddLabel(this, u"Eredeti kép", kPicturesLeft, pictureTop, 204)->SetName(u"Label2");
  tmpimg = new ui::TImage(this);
  // With a preview of 204 x 153 the column runs down like this: label at 49, base picture at 67 to
  // 220, second label at 230, edited picture at 248 to 401, hidden scan at 411.
  Place(tmpimg, this, u"tmpimg", kPicturesLeft, pictureTop + 18, kPreviewWidth, kPreviewHeight);
  tmpimg->SetAutoSize(true);
  AddLabel(this, u"Szerkesztett kép", kPicturesLeft, pictureTop + 18 + kPreviewHeight + 10, 204)->SetName(u"Label3");
  ArtImg1 = new TArtImg(this);
  Place(ArtImg1, this, u"ArtImg1", kPicturesLeft, pictureTop + 2 * 18 + kPreviewHeight + 10, kPreviewWidth,
        kPreviewHeight);
  Imgscan = new ui::TImage(this);
  Place(Imgscan, this, u"Imgscan", kPicturesLeft, pictureTop + 2 * (18 + kPreviewHeight) + 20, 17, 17);
  Imgscan->SetVisible(false);
  Imgscan->SetAutoSize(true);

  Twain1 = new scanner::TVintaSoftTwain(this);
  Twain1->SetName(u"Twain1");
  // UseScanDriver builds a new component and has to repeat this hookup; without it a finished scan
  // would never reach the pictures.
  Twain1->OnPostScan = [this](rtl::TComponent* s, int flag) { Twain1PostScan(s, flag); };
  ColorDialog1 = new ui::TColorDialog(this);
  ColorDialog1->SetName(u"ColorDialog1");

  // Must come before ResetControls, which goes through the control arrays and swatches without
  // null checks.
  BuildEffects();

  // Create: the edited picture made 24-bit once, the lists and the kernel at their start.
  ArtImg1->ai_ChangeRgb(0, 0, 0);
  ArtImg1->SetAutoSize(true);
  // Set here because ResetControls leaves this swatch alone, so this is its only start value.
  Panel12->SetColor(ui::clWhite);
  ResetControls();
  // FormShow repeats the reset on showing, so a window that is kept and shown again starts without
  // the previous picture.
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

TForm900::~TForm900() = default;

// Swaps the whole scanner component, not just its driver. The source list still holds the old
// device's names until FormShow next fills it through StartScanner.
void TForm900::UseScanDriver(std::unique_ptr<scanner::TScanDriver> driver) {
  delete Twain1;
  Twain1 = new scanner::TVintaSoftTwain(this, std::move(driver));
  Twain1->SetName(u"Twain1");
  Twain1->OnPostScan = [this](rtl::TComponent* s, int flag) { Twain1PostScan(s, flag); };
}

// The default width of 104 brings a label that starts at 8 exactly to kBarLeft, 112. The result is
// returned so that callers can name the label; most rows ignore it.
ui::TLabel* TForm900::AddLabel(ui::TWinControl* parent, const char16_t* text, int left, int top, int width) {
  auto* label = new ui::TLabel(this);
  label->SetParent(parent);
  label->SetBounds(left, top, width, 16);
  label->SetCaption(text);
  return label;
}

// The box starts with height 0 at the column's next free position. That position moves only in
// EndGroup, so finish one group of a column before opening the next, or the two will overlap.
ui::TGroupBox* TForm900::Group(const char16_t* caption, int column) {
  auto* group = new ui::TGroupBox(this);
  group->SetParent(Panel);
  group->SetBounds(4 + column * kColumnWidth, FColumnTop[column], kColumnWidth - 6, 0);
  group->SetCaption(caption);
  return group;
}

// `top` is the first free y inside the group. The "Blur" group has three rows: 20 + 3 * 24 = 92,
// so its height is 98 and the column moves on by 104, leaving a gap of 6 before the next group.
void TForm900::EndGroup(ui::TGroupBox* group, int column, int top) {
  group->SetHeight(top + 6);
  FColumnTop[column] += top + 12;
}

// `number` picks the row of kBars and the slot in both arrays, and must be 1..28 and used once.
// ResetControls and UpdateValueLabels walk all 28 slots, so a number left out would leave them a
// null pointer. `top` is moved on for the next row.
ui::TScrollBar* TForm900::Bar(ui::TGroupBox* group, int& top, int number, const char16_t* caption, TEffect effect) {
  if (caption) AddLabel(group, caption, 8, top + 1);
  auto* bar = new ui::TScrollBar(this);
  Place(bar, group, u"ScrollBar" + rtl::IntToStr(number), kBarLeft, top, kBarWidth, 17);
  // Done before OnChange is assigned, so setting the start value cannot run an effect on a window
  // that is only half built.
  bar->SetParams(kBars[number].Start, kBars[number].Min, kBars[number].Max);
  // Moving one bar applies the effect of its whole group, with the current values of all the
  // group's controls.
  bar->OnChange = [this, effect](rtl::TComponent*) { ApplyEffect(effect); };
  auto* value = AddLabel(group, u"", kBarLeft + kBarWidth + 6, top + 1, 40);
  value->SetName(u"ScrollBar" + rtl::IntToStr(number) + u"Value");
  ScrollBar[number] = bar;
  ValueLabel[number] = value;
  FEffectOf[bar] = effect;
  top += kRow;
  return bar;
}

// ApplyEffect turns the selected index into an enumeration value, directly or through kDirections,
// so the items must stay in enumeration order and the list must not be sorted.
ui::TComboBox* TForm900::List(ui::TGroupBox* group, int& top, const char16_t* name, const char16_t* caption,
                              std::span<const char16_t* const> items, TEffect effect) {
  AddLabel(group, caption, 8, top + 2);
  auto* list = new ui::TComboBox(this);
  Place(list, group, name, kBarLeft, top, kBarWidth + 30, 21);
  list->Style = ui::csDropDownList;
  for (const char16_t* item : items) list->Items().Add(item);
  list->OnChange = [this, effect](rtl::TComponent*) { ApplyEffect(effect); };
  FEffectOf[list] = effect;
  top += kRow;
  return list;
}

// Unlike Bar and List this does not move the row on, since two boxes may share one row; the caller
// adds kRow afterwards.
ui::TCheckBox* TForm900::Check(ui::TGroupBox* group, int left, int top, int number, const char16_t* caption,
                               TEffect effect) {
  auto* box = new ui::TCheckBox(this);
  Place(box, group, u"CheckBox" + rtl::IntToStr(number), left, top, 110, 18);
  box->SetCaption(caption);
  box->OnClick = [this, effect](rtl::TComponent*) { ApplyEffect(effect); };
  CheckBox[number] = box;
  FEffectOf[box] = effect;
  return box;
}

// The caller places each button and moves the row on itself. Numbers 1 to 3 and 4 to 7 sit in
// different group boxes, so one emboss kind and one frame kind are chosen at the same time.
ui::TRadioButton* TForm900::Radio(ui::TGroupBox* group, int left, int top, int number, const char16_t* caption,
                                  TEffect effect) {
  auto* radio = new ui::TRadioButton(this);
  Place(radio, group, u"RadioButton" + rtl::IntToStr(number), left, top, 170, 18);
  radio->SetCaption(caption);
  radio->OnClick = [this, effect](rtl::TComponent*) {
    // The chosen kind's controls first, then its effect.
    if (effect == TEffect::Emboss) EnableEmbossControls();
    if (effect == TEffect::Frame) EnableFrameControls();
    ApplyEffect(effect);
  };
  RadioButton[number] = radio;
  FEffectOf[radio] = effect;
  return radio;
}

ui::TPanel* TForm900::Swatch(ui::TGroupBox* group, int& top, const char16_t* name, const char16_t* caption,
                             TEffect effect) {
  if (caption) AddLabel(group, caption, 8, top + 2);
  auto* swatch = new ui::TPanel(this);
  Place(swatch, group, name, kBarLeft, top, 40, 20);
  swatch->SetCaption(u"");
  swatch->BevelOuter = ui::bvLowered;
  swatch->OnClick = [this, swatch, effect](rtl::TComponent*) {
    // One dialog serves all the swatches, so it must be loaded with this swatch's colour each
    // time; otherwise it would open on the colour picked for another one.
    ColorDialog1->Color = swatch->Color();
    // Cancelling leaves both the swatch and the edited picture as they were.
    if (!ColorDialog1->Execute()) return;
    swatch->SetColor(ColorDialog1->Color);
    ApplyEffect(effect);
  };
  FEffectOf[swatch] = effect;
  top += kRow;
  return swatch;
}

// Fills the three columns from top to bottom with Group, rows, EndGroup. The outer boxes are
// created with height 0 and sized at the end, once the tallest column is known.
void TForm900::BuildEffects() {
  const int top0 = kTopBarHeight + 4;
  Effects = new ui::TGroupBox(this);
  Place(Effects, this, u"Effects", kEffectsLeft, top0, 3 * kColumnWidth + 16, 0);
  Effects->SetCaption(u"Effektek");
  Panel = new ui::TPanel(this);
  // All effect groups hang from this panel, so the whole set is switched on and off through its
  // one enabled flag.
  Place(Panel, Effects, u"Panel", 8, 18, 3 * kColumnWidth, 0);
  Panel->SetCaption(u"");
  Panel->BevelOuter = ui::bvNone;
  for (int& top : FColumnTop) top = 4;

  // ---- first column ----
  ui::TGroupBox* g = Group(u"Adjustments", 0);
  // Rows start at 20 to leave room for the group's caption; every group does the same.
  int top = 20;
  Bar(g, top, 1, u"Red", TEffect::Rgb);
  Bar(g, top, 2, u"Green", TEffect::Rgb);
  Bar(g, top, 3, u"Blue", TEffect::Rgb);
  Bar(g, top, 4, u"Contrast", TEffect::Contrast);
  Bar(g, top, 5, u"Brightness", TEffect::Brightness);
  Bar(g, top, 6, u"Saturation", TEffect::Saturation);
  // Bar numbers are identities, not positions: 14 and 15 stand here after 6, and 7 and 8 follow in
  // the next group.
  Bar(g, top, 14, u"Posterize", TEffect::Posterize);
  Bar(g, top, 15, u"Solarize", TEffect::Solarize);
  EndGroup(g, 0, top);

  g = Group(u"Blur", 0);
  top = 20;
  SpeedButton[14] = new ui::TSpeedButton(this);
  Place(SpeedButton[14], g, u"SpeedButton14", 8, top, 100, 21);
  SpeedButton[14]->SetCaption(u"Simple blur");
  // There is no value to set, so a press applies it. Pressing again does not blur further, because
  // ApplyEffect starts from the base picture each time.
  SpeedButton[14]->OnClick = [this](rtl::TComponent*) { ApplyEffect(TEffect::Blur); };
  FEffectOf[SpeedButton[14]] = TEffect::Blur;
  top += kRow;
  Bar(g, top, 7, u"Gaussian blur", TEffect::GaussianBlur);
  Bar(g, top, 8, u"Split blur", TEffect::SplitBlur);
  EndGroup(g, 0, top);

  g = Group(u"Add Noise", 0);
  top = 20;
  Bar(g, top, 12, u"Mono Noise", TEffect::MonoNoise);
  Bar(g, top, 13, u"Color Noise", TEffect::ColorNoise);
  EndGroup(g, 0, top);

  g = Group(u"Pencil Drawing", 0);
  top = 20;
  Bar(g, top, 18, u"Density", TEffect::Pencil);
  Bar(g, top, 19, u"Inaccuracy", TEffect::Pencil);
  EndGroup(g, 0, top);

  g = Group(u"Interlaced", 0);
  top = 20;
  Panel10 = Swatch(g, top, u"Panel10", u"Line Color", TEffect::Interlaced);
  Bar(g, top, 24, u"Line Width", TEffect::Interlaced);
  Bar(g, top, 25, u"Space Width", TEffect::Interlaced);
  Bar(g, top, 26, u"Alpha", TEffect::Interlaced);
  EndGroup(g, 0, top);

  // ---- second column ----
  g = Group(u"Common Effects", 1);
  top = 20;
  for (int i = 0; i < 12; ++i) {
    auto* b = new ui::TSpeedButton(this);
    // Three buttons to a row: for i = 7 the column is 1 and the row 2, which gives left 8 + 88 =
    // 96 and top 20 + 48 = 68.
    Place(b, g, u"SpeedButton" + rtl::IntToStr(i + 1), 8 + (i % 3) * 88, top + (i / 3) * 24, 86, 22);
    b->SetCaption(kCommonEffects[i].Caption);
    // The button passes itself along because all twelve share one effect value; ApplyEffect finds
    // the table entry by comparing pointers.
    b->OnClick = [this, b](rtl::TComponent*) { ApplyEffect(TEffect::Common, b); };
    SpeedButton[i + 1] = b;
    FEffectOf[b] = TEffect::Common;
  }
  top += 4 * 24 + 6;
  AddLabel(g, u"Custom Convolution Filter", 8, top, 200);
  top += 18;
  StringGrid1 = new ui::TStringGrid(this);
  Place(StringGrid1, g, u"StringGrid1", 8, top, 3 * 34 + 4, 3 * 22 + 4);
  // With no fixed row or column all nine cells are kernel values, and cell (0, 0) is the first of
  // them.
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetFixedRows(0);
  StringGrid1->SetColCount(3);
  StringGrid1->SetRowCount(3);
  StringGrid1->DefaultColWidth = 34;
  StringGrid1->DefaultRowHeight = 22;
  StringGrid1->Options |= ui::GridOption(ui::goEditing);
  AddLabel(g, u"Divisor", 122, top + 2, 50);
  Edit1 = new ui::TEdit(this);
  Place(Edit1, g, u"Edit1", 176, top, 50, 21);
  SpeedButton[13] = new ui::TSpeedButton(this);
  Place(SpeedButton[13], g, u"SpeedButton13", 122, top + 30, 104, 22);
  SpeedButton[13]->SetCaption(u"Apply");
  // The cells and the divisor have no change handler, so a half-typed kernel is never applied; the
  // text is read and checked only on this press.
  SpeedButton[13]->OnClick = [this](rtl::TComponent* s) { SpeedButton13Click(s); };
  FEffectOf[SpeedButton[13]] = TEffect::Custom;
  top += 3 * 22 + 8;
  EndGroup(g, 1, top);

  g = Group(u"Emboss", 1);
  top = 20;
  Radio(g, 8, top, 1, u"Simple Emboss", TEffect::Emboss);
  Radio(g, 8, top + 20, 2, u"RuggedRusty Emboss", TEffect::Emboss);
  Radio(g, 8, top + 40, 3, u"Topographical Emboss", TEffect::Emboss);
  top += 64;
  ComboBox1 = List(g, top, u"ComboBox1", u"Direction", kDirectionNames, TEffect::Emboss);
  Check(g, 8, top, 1, u"IsColor", TEffect::Emboss);
  Check(g, 120, top, 2, u"IsRusty", TEffect::Emboss);
  top += kRow;
  Bar(g, top, 9, u"Amount", TEffect::Emboss);
  Bar(g, top, 10, u"Roughness", TEffect::Emboss);
  Bar(g, top, 11, u"Precision", TEffect::Emboss);
  EndGroup(g, 1, top);

  g = Group(u"Transformations", 1);
  top = 20;
  Bar(g, top, 16, u"Mosaic", TEffect::Mosaic);
  Bar(g, top, 17, u"Spray", TEffect::Spray);
  AddLabel(g, u"Mirror (Flip)", 8, top + 1);
  // Narrowed from the usual 110, which would reach to 222 and cover the second box at 194.
  Check(g, kBarLeft, top, 3, u"Horizontal", TEffect::Mirror)->SetWidth(80);
  Check(g, kBarLeft + 82, top, 4, u"Vertical", TEffect::Mirror)->SetWidth(70);
  top += kRow;
  EndGroup(g, 1, top);

  // ---- third column ----
  g = Group(u"Mono Brush Drawing", 2);
  top = 20;
  Panel6 = Swatch(g, top, u"Panel6", u"Brush Color", TEffect::MonoBrush);
  Panel7 = Swatch(g, top, u"Panel7", u"Background Color", TEffect::MonoBrush);
  Bar(g, top, 20, u"Brush Width", TEffect::MonoBrush);
  Bar(g, top, 21, u"Density", TEffect::MonoBrush);
  Bar(g, top, 22, u"Noise", TEffect::MonoBrush);
  EndGroup(g, 2, top);

  g = Group(u"Add Alpha Gradient", 2);
  top = 20;
  ComboBox2 = List(g, top, u"ComboBox2", u"Type", kShapeNames, TEffect::AlphaGradient);
  Panel9 = Swatch(g, top, u"Panel9", u"Source Color", TEffect::AlphaGradient);
  Panel8 = Swatch(g, top, u"Panel8", u"Destination Color", TEffect::AlphaGradient);
  Bar(g, top, 23, u"Alpha", TEffect::AlphaGradient);
  EndGroup(g, 2, top);

  g = Group(u"Add Frame", 2);
  top = 20;
  // Narrowed from the usual 170 so that the button ends at 88, before its neighbour at 90.
  Radio(g, 8, top, 4, u"Simple", TEffect::Frame)->SetWidth(80);
  Radio(g, 90, top, 5, u"Gradient", TEffect::Frame)->SetWidth(80);
  Radio(g, 8, top + 20, 6, u"Artistic", TEffect::Frame)->SetWidth(80);
  Radio(g, 90, top + 20, 7, u"Bitmap", TEffect::Frame)->SetWidth(80);
  top += 44;
  ComboBox3 = List(g, top, u"ComboBox3", u"FrameShape", kShapeNames, TEffect::Frame);
  ComboBox4 = List(g, top, u"ComboBox4", u"FrameType", kFrameTypeNames, TEffect::Frame);
  Check(g, 8, top, 5, u"Feathering", TEffect::Frame);
  top += kRow;
  // Panel11 moves on only this copy of the row position, so Panel12 lands on the same row and
  // `top` advances once for both.
  int swatchTop = top;
  Panel11 = Swatch(g, swatchTop, u"Panel11", u"Colors", TEffect::Frame);
  Panel12 = Swatch(g, top, u"Panel12", nullptr, TEffect::Frame);
  // The swatch is 40 wide, so 46 puts the second one beside the first with a gap of 6.
  Panel12->SetLeft(kBarLeft + 46);
  Bar(g, top, 27, u"Width", TEffect::Frame);
  Bar(g, top, 28, u"Alpha", TEffect::Frame);
  AddLabel(g, u"BMP Frame", 8, top + 2);
  Image2 = new ui::TImage(this);
  Place(Image2, g, u"Image2", kBarLeft, top, 64, 64);
  const ui::TBitmap texture = FrameBitmap();
  // ApplyEffect reads the frame's texture back from this image, so the sample on show is also the
  // one that is drawn.
  Image2->Picture().Assign(&texture);
  top += 64 + 4;
  EndGroup(g, 2, top);

  const int height = std::max({FColumnTop[0], FColumnTop[1], FColumnTop[2]});
  Panel->SetHeight(height);
  // The panel begins 18 below the top of the box; the remaining 8 are the margin beneath it.
  Effects->SetHeight(height + 26);
  SetClientWidth(kEffectsLeft + Effects->Width() + 8);
  SetClientHeight(top0 + Effects->Height() + 8);
}

// ---- control state ----

void TForm900::ResetControls() {
  // Setting controls from code can fire their handlers. While this flag is up ApplyEffect returns
  // at once; otherwise a reset would run one effect after another over half-reset values.
  FResetting = true;
  struct TGuard {
    bool& Flag;
    // Lowers the flag even if a setter throws. A flag left up would make ApplyEffect ignore every
    // later change without a word.
    ~TGuard() { Flag = false; }
  } guard{FResetting};
  for (int n = 1; n <= 28; ++n) ScrollBar[n]->SetParams(kBars[n].Start, kBars[n].Min, kBars[n].Max);
  // Only the centre is 1, and with the divisor 1 this is the identity kernel: each pixel keeps its
  // own value until the user edits a cell.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) StringGrid1->SetCells(c, r, c == 1 && r == 1 ? u"1" : u"0");
  Edit1->SetText(u"1");
  RadioButton[1]->SetChecked(true);
  RadioButton[4]->SetChecked(true);
  ComboBox1->SetItemIndex(kDirectionStart);
  ComboBox2->SetItemIndex(kShapeStart);
  ComboBox3->SetItemIndex(kShapeStart);
  ComboBox4->SetItemIndex(kFrameTypeStart);
  for (int i = 1; i <= 5; ++i) CheckBox[i]->SetChecked(i == 2);  // only "IsRusty" ticked
  Panel6->SetColor(kBrushStart);
  Panel7->SetColor(ui::clWhite);
  Panel9->SetColor(ui::clBlack);
  Panel8->SetColor(ui::clWhite);
  Panel10->SetColor(ui::clBlack);
  Panel11->SetColor(ui::clBlack);  // Panel12 keeps the colour the user gave it
  // Both calls read the radio buttons, so they must follow the lines that check buttons 1 and 4.
  EnableEmbossControls();
  EnableFrameControls();
  // Needed here because ApplyEffect, which normally refreshes the labels, returns early during a
  // reset.
  UpdateValueLabels();
}

// Mirrors the arguments ApplyEffect passes for each emboss kind. Direction and "Amount" are used
// by all three kinds and so stay enabled. Change both places together.
void TForm900::EnableEmbossControls() {
  const bool simple = RadioButton[1]->Checked(), rusty = RadioButton[2]->Checked(), topo = RadioButton[3]->Checked();
  CheckBox[1]->SetEnabled(simple || topo);  // IsColor
  CheckBox[2]->SetEnabled(rusty);           // IsRusty
  ScrollBar[10]->SetEnabled(rusty);         // Roughness
  ScrollBar[11]->SetEnabled(topo);          // Precision
}

void TForm900::EnableFrameControls() {
  const bool simple = RadioButton[4]->Checked(), gradient = RadioButton[5]->Checked(),
             artistic = RadioButton[6]->Checked(), bitmap = RadioButton[7]->Checked();
  // Each line lists the frame kinds whose call in ApplyEffect takes that control's value; the
  // shape goes to all four.
  ComboBox3->SetEnabled(simple || gradient || artistic || bitmap);
  Panel11->SetEnabled(simple || gradient);
  Panel12->SetEnabled(gradient);
  ComboBox4->SetEnabled(artistic);
  CheckBox[5]->SetEnabled(gradient || artistic || bitmap);
}

void TForm900::UpdateValueLabels() {
  for (int n = 1; n <= 28; ++n) ValueLabel[n]->SetCaption(u"[" + rtl::IntToStr(ScrollBar[n]->Position()) + u"]");
}

// Scanning and storing exclude each other: once a picture is held, the user must press "Új" before
// scanning again. "Elvet" is not switched here and checks for a picture itself.
void TForm900::SetPictureState(bool scanned) {
  BitBtn1->SetEnabled(!scanned);
  BitBtn2->SetEnabled(scanned);
  Panel->SetEnabled(scanned);
}

// ---- pictures ----

void TForm900::MakeBase() {
  // Effects run on this reduced copy, and the picture handed over is made from it too, so detail
  // lost here does not come back. The full scan stays untouched in Imgscan.
  const ui::TBitmap base = FitWithin(Imgscan->Picture().Bitmap(), kPreviewWidth, kPreviewHeight);
  tmpimg->Picture().Assign(&base);
}

void TForm900::RestoreEdited() {
  ArtImg1->Picture().Assign(tmpimg->Picture().Graphic());
  ArtImg1->ai_ChangeRgb(0, 0, 0);
}

// ---- showing and scanning ----

void TForm900::StartScanner(bool fill) {
  // A result of 1 means the device manager is there. Any other result turns both buttons off,
  // leaves the source list as it was and shows the message.
  if (Twain1->StartDevice() == 1) {
    if (fill) {
      ComboBox5->Items().Clear();
      // BitBtn1Click passes the list position on as the source index, so the items must stay in
      // the order the device reports them.
      for (int i = 0; i < Twain1->sourcesCount(); ++i) ComboBox5->Items().AddObject(Twain1->GetSourceProductName(i), i);
    }
    // The device was started only to check it and read the names; BitBtn1Click starts it again for
    // the scan itself.
    Twain1->CloseDataSource();
    BitBtn1->SetEnabled(true);
    BitBtn2->SetEnabled(false);
  } else {
    BitBtn1->SetEnabled(false);
    BitBtn2->SetEnabled(false);
    ui::MessageBox(SNoScanManager, SScanErrorCaption, ui::MB_OK);
  }
}

void TForm900::FormShow(rtl::TComponent*) {
  Panel->SetEnabled(false);
  StartScanner(true);
  ResetControls();
  Imgscan->Picture().Clear();
  // The control sizes itself to its picture, so after a large scan it is put back to its small
  // starting size.
  Imgscan->SetBounds(Imgscan->Left(), Imgscan->Top(), 17, 17);
  tmpimg->Picture().Clear();
  ArtImg1->Picture().Clear();
}

void TForm900::BitBtn3Click(rtl::TComponent*) {
  Panel->SetEnabled(false);
  // The source list is not refilled, so the chosen scanner stays selected for the next picture.
  StartScanner(false);
  ResetControls();
  Imgscan->Picture().Clear();
  tmpimg->Picture().Clear();
  ArtImg1->Picture().Clear();
}

void TForm900::BitBtn1Click(rtl::TComponent*) {
  if (ComboBox5->Text().empty()) {
    ui::MessageBox(SNoScanSource, SScanErrorCaption, ui::MB_OK);
    return;
  }
  // The order counts: the source index is set before the source is opened, and the transfer
  // settings after opening but before Acquire.
  Twain1->StartDevice();
  Twain1->sourceIndex = ComboBox5->ItemIndex();
  Twain1->showUI = 1;
  Twain1->OpenDataSource();
  Twain1->transferMode = 0;
  Twain1->disableAfterAcquire = 1;
  Twain1->Acquire();
  // Sets the buttons by what is actually held, so if Acquire comes back without a picture,
  // "Beolvas" stays usable for another try.
  SetPictureState(!Imgscan->Picture().Bitmap().Empty());
}

void TForm900::Twain1PostScan(rtl::TComponent*, int flag) {
  // Flag 0 means an image has arrived. With another flag a message appears only if there is an
  // error code, so a scan that ends with code 0 passes quietly.
  if (flag == 0) {
    (void)Twain1->numImages();
    // A scan that brings no picture keeps the pictures held before.
    if (std::unique_ptr<ui::TBitmap> scanned = Twain1->GetCurrentImageAsHBitmap(); scanned && !scanned->Empty())
      Imgscan->Picture().SetGraphic(std::move(scanned));
  } else if (Twain1->errorCode() != 0) {
    ui::MessageBox(Twain1->errorString(), SScanErrorCaption, ui::MB_OK);
  }
  // Reached after failures as well. With nothing held, the window goes back to waiting for a scan;
  // with an earlier picture held, the base is built again from that one.
  if (Imgscan->Picture().Bitmap().Empty()) {
    SetPictureState(false);
    return;
  }
  // The base must be made first, because the edited picture is copied from it.
  MakeBase();
  ArtImg1->Picture().Assign(tmpimg->Picture().Graphic());
  RestoreEdited();
  SetPictureState(true);
}

void TForm900::BitBtn5Click(rtl::TComponent*) {
  // Without a base picture there is nothing to return to, so the controls are left alone too.
  if (tmpimg->Picture().Bitmap().Empty()) return;
  // A reset applies nothing, so the picture has to be put back separately by the lines below.
  ResetControls();
  ArtImg1->Picture().Clear();
  ArtImg1->Picture().Assign(tmpimg->Picture().Graphic());
}

void TForm900::BitBtn2Click(rtl::TComponent*) {
  const ui::TBitmap& edited = ArtImg1->Picture().Bitmap();
  if (edited.Empty()) return;
  // Fitted once and then given to each receiver; the edited picture itself does not change, so the
  // user can go on trying effects and store again.
  const ui::TBitmap picture = FitWithin(edited, kFrameWidth, kFrameHeight);
  for (const char16_t* className : kScanTargetClasses) {
    auto* form = appbase::Find<appbase::TAppForm>(className);
    // Closed or hidden film windows are skipped. The loop does not stop at the first match: every
    // listed window that is visible and implements TScanTarget gets the picture.
    if (!form || !form->Visible()) continue;
    if (auto* target = dynamic_cast<TScanTarget*>(form)) target->TakeScannedPicture(picture);
  }
}

void TForm900::BitBtn4Click(rtl::TComponent*) { Close(); }

// ---- effects ----

void TForm900::SpeedButton13Click(rtl::TComponent*) { ApplyEffect(TEffect::Custom); }

// Effects do not add up. With brightness at 40, moving contrast to 20 gives the base picture with
// contrast 20 only, though the brightness bar still stands at 40.
void TForm900::ApplyEffect(TEffect effect, const ui::TSpeedButton* button) {
  if (FResetting) return;
  THourGlass hourGlass;
  // Must come before the switch. It also means that a branch which applies nothing leaves the
  // plain base picture on show, not the previous effect.
  RestoreEdited();
  TArtImg& a = *ArtImg1;
  auto pos = [this](int n) { return ScrollBar[n]->Position(); };
  // With nothing selected the index is -1; raising it to 0 picks the first shape instead of
  // casting a negative number to the enumeration.
  auto shape = [](ui::TComboBox* list) { return static_cast<TaiGradShape>(std::max(0, list->ItemIndex())); };
  switch (effect) {
    case TEffect::Rgb: a.ai_ChangeRgb(pos(1), pos(2), pos(3)); break;
    case TEffect::Contrast: a.ai_Contrast(pos(4)); break;
    case TEffect::Brightness: a.ai_Brightness(pos(5)); break;
    case TEffect::Saturation: a.ai_Saturation(pos(6)); break;
    case TEffect::Posterize: a.ai_Posterize(pos(14)); break;
    case TEffect::Solarize: a.ai_Solarize(pos(15)); break;
    case TEffect::GaussianBlur: a.ai_GaussianBlur(Byte(pos(7))); break;
    case TEffect::SplitBlur: a.ai_SplitBlur(Byte(pos(8))); break;
    case TEffect::MonoNoise: a.ai_AddMonoNoise(pos(12)); break;
    case TEffect::ColorNoise: a.ai_AddColorNoise(pos(13)); break;
    case TEffect::Mosaic: a.ai_Mosaic(pos(16)); break;
    case TEffect::Spray: a.ai_Spray(Byte(pos(17))); break;
    case TEffect::Blur: a.ai_Blur(); break;
    case TEffect::Common:
      for (int i = 0; i < 12; ++i)
        if (SpeedButton[i + 1] == button) kCommonEffects[i].Apply(a);
      break;
    case TEffect::Custom: {
      TKernel kernel{};
      int divisor = 0;
      // The first text that is not an integer, such as "0.5", ends both loops through `whole`, so
      // a partly read kernel is never used.
      bool whole = rtl::TryStrToInt(Edit1->Text(), divisor);
      for (int c = 0; c < 3 && whole; ++c)
        for (int r = 0; r < 3 && whole; ++r) whole = rtl::TryStrToInt(StringGrid1->Cells(c, r), kernel[3 * c + r]);
      if (!whole) {
        ui::ShowMessage(SIntegersOnly);
        break;
      }
      // Any divisor that reads as 0 ("0", "00", "-0", " 0") becomes 1, in the box too.
      if (divisor == 0) {
        Edit1->SetText(u"1");
        divisor = 1;
      }
      a.ai_CustomFilter(kernel, divisor);
      break;
    }
    case TEffect::Emboss: {
      // The same guard as in `shape`: an index of -1 would read before the start of the array.
      const TaiDirection direction = kDirections[std::max(0, ComboBox1->ItemIndex())];
      // Exactly the checked kind runs. "Amount" is shared by all three, while "Roughness" and
      // "Precision" each go to one kind only.
      if (RadioButton[1]->Checked()) a.ai_Emboss(Byte(pos(9)), direction, CheckBox[1]->Checked());
      if (RadioButton[2]->Checked()) a.ai_RuggedRustyEmboss(direction, pos(9), pos(10), CheckBox[2]->Checked());
      if (RadioButton[3]->Checked()) a.ai_TopographicalEmboss(direction, CheckBox[1]->Checked(), pos(9), pos(11));
      break;
    }
    case TEffect::Mirror:
      // Both boxes ticked means both flips, which together turn the picture by 180 degrees.
      // Unticking a box undoes its flip, because the picture was restored beforehand.
      if (CheckBox[3]->Checked()) a.ai_HorizontalMirror();
      if (CheckBox[4]->Checked()) a.ai_VerticalMirror();
      break;
    case TEffect::Pencil: a.ai_PencilDrawing(Byte(pos(18)), Byte(pos(19))); break;
    case TEffect::MonoBrush:
      a.ai_MonoBrushDrawing(Panel6->Color(), Panel7->Color(), Byte(pos(20)), Byte(pos(21)), Byte(pos(22)));
      break;
    case TEffect::AlphaGradient:
      a.ai_AddAlphaGradient(Panel9->Color(), Panel8->Color(), Byte(pos(23)), shape(ComboBox2));
      break;
    case TEffect::Interlaced:
      a.ai_Interlaced(Panel10->Color(), Byte(pos(24)), Byte(pos(25)), Byte(pos(26)));
      break;
    case TEffect::Frame: {
      UpdateValueLabels();  // "Width" and "Alpha" first
      const bool feathering = CheckBox[5]->Checked();
      if (RadioButton[4]->Checked()) a.ai_AddSimpleFrame(pos(27), Byte(pos(28)), Panel11->Color(), shape(ComboBox3));
      if (RadioButton[5]->Checked())
        a.ai_AddGradientFrame(pos(27), Byte(pos(28)), Panel11->Color(), Panel12->Color(), shape(ComboBox3),
                              feathering);
      if (RadioButton[6]->Checked())
        a.ai_AddArtisticFrame(pos(27), Byte(pos(28)), shape(ComboBox3),
                              static_cast<TaiFrameType>(std::max(0, ComboBox4->ItemIndex())), feathering);
      if (RadioButton[7]->Checked())
        a.ai_AddBitmapFrame(Image2->Picture().Bitmap(), pos(27), Byte(pos(28)), shape(ComboBox3), feathering);
      break;
    }
  }
  // Reached from each branch, the rejected custom filter included, so the labels match the bars
  // whatever the effect did.
  UpdateValueLabels();
}

}  // namespace films
