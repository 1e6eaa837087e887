// The scanner window TForm900, driven headless with a fake scanner device (and once through
// SANE's test backend): its controls from one table, scanning, the effects, "Elvet", "Új" and
// the hand-over into the film add window, whose save stores the picture.
#include "app/films/ScannerWindow.h"

#include <cstdlib>
#include <functional>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/FilmAddWindow.h"
#include "app/films/ScanTarget.h"
#include "components/DozTable.h"
#include "platform/runtime/RtlRandom.h"
#include "platform/scanner/FakeScanDriver.h"
#include "platform/scanner/tests/SaneTestSupport.h"
#include "platform/ui/BmpCodec.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace films {
namespace {
using appbase::DataModule2;
using ui::TTestPlatform;

// A picture whose every pixel differs from its neighbours.
ui::TBitmap Ramp(int width, int height) {
  // Red grows by 7 to the right and by 1 downwards, green by 5 downwards, so (0,0), (1,0) and
  // (0,1) are RGB(0,0,0), RGB(7,0,0) and RGB(1,5,0). The casts wrap at 256, which tall pictures
  // rely on, and a step to a neighbour still changes red.
  ui::TBitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixel(x, y, ui::RGB(static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x * y)));
  return b;
}

// Fixture with both film windows and a fake device. The tests set up Device, run a script inside
// the modal scanner window through RunScanner, and compare the window's pictures by value. Both
// windows are created with ui::Application as owner and are not deleted here.
class ScannerWindow : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Runs before either window is constructed, so an override can still choose the front end they
    // are built on.
    PrepareFrontEnd();
    OpenDataModule();
    Film = new TForm38(ui::Application);
    Scanner = new TForm900(ui::Application);
    auto device = std::make_unique<scanner::TFakeScanDriver>();
    // The raw pointer has to be taken before the move below. The window then holds the driver and
    // the tests keep steering it through Device.
    Device = device.get();
    Scanner->UseScanDriver(std::move(device));
  }
  virtual void PrepareFrontEnd() {}
  // Shows the scanner window, runs `script` on it and closes it with "Befejezés".
  void RunScanner(const std::function<void()>& script) {
    // The handler has to be registered before ShowModal, which returns only once the window
    // closes. A failed ASSERT in the script leaves just the script's own lambda, so the closing
    // click still follows and the test doesn't hang.
    Driver.OnWindow(u"Form900", [this, script](ui::TCustomForm&) {
      script();
      TTestPlatform::Click(*Scanner->BitBtn4);
    });
    Scanner->ShowModal();
  }
  // The source list shows no chosen text when the window opens, so a source is picked before
  // "Beolvas" is clicked.
  void Scan() {
    Scanner->ComboBox5->UserSelect(0);
    TTestPlatform::Click(*Scanner->BitBtn1);
  }
  // Returned by value, so a test can keep the base picture and compare it with what the window
  // shows after later clicks.
  ui::TBitmap Base() const { return Copy(*Scanner->tmpimg); }
  ui::TBitmap Edited() const { return Copy(*Scanner->ArtImg1); }
  static ui::TBitmap Copy(ui::TImage& image) {
    // A control without a graphic, or with one that is no bitmap, gives an empty bitmap. The tests
    // can therefore ask Empty() without looking at the graphic first.
    if (auto* b = dynamic_cast<ui::TBitmap*>(image.Picture().Graphic())) return *b;
    return ui::TBitmap();
  }
  // The base picture with one effect, computed on a picture control of the test's own.
  ui::TBitmap BaseWith(const std::function<void(TArtImg&)>& effect) const {
    // The effect works on a separate control, so neither picture of the window changes while the
    // expected result is computed. Call it after a scan: the cast at the end takes for granted
    // that the control holds a bitmap.
    TArtImg art(nullptr);
    const ui::TBitmap base = Base();
    art.Picture().Assign(&base);
    effect(art);
    return *static_cast<ui::TBitmap*>(art.Picture().Graphic());
  }
  std::vector<String> BoxTexts() const {
    std::vector<String> texts;
    for (const auto& box : Driver.Boxes()) texts.push_back(box.Text);
    return texts;
  }
  // Present in each test of this fixture even when it isn't shown, so the hand-over tests can tell
  // a window that is showing from one that merely exists.
  TForm38* Film = nullptr;
  TForm900* Scanner = nullptr;
  scanner::TFakeScanDriver* Device = nullptr;
};

// ---- the controls from one table ----

// What a control shows and holds, as one text: "bar MIN MAX POSITION [label]", "items COUNT
// FIRST..LAST at TEXT", "checked"/"unchecked", "colour N", "size WxH", "kernel c0 c1 c2"
// (columns top to bottom), "text T" or "" for a button; " off" when disabled.
String Describe(TForm900& form, ui::TControl& c) {
  // The text is built by the control's kind and " off" is appended last. An enabled button thus
  // gives "" and a disabled one " off", while a disabled bar at its upper end reads like "bar 1 50
  // 50 [50] off".
  String d;
  if (auto* bar = dynamic_cast<ui::TScrollBar*>(&c)) {
    d = u"bar " + rtl::IntToStr(bar->Min()) + u" " + rtl::IntToStr(bar->Max()) + u" " + rtl::IntToStr(bar->Position());
    // The bar's number isn't known here, so it is found by pointer among the 28 bars. The same
    // number then leads to its value label, which ties position and label together in one expected
    // text.
    for (int n = 1; n <= 28; ++n)
      if (form.ScrollBar[n] == bar) d += u" " + form.ValueLabel[n]->Caption();
  } else if (auto* list = dynamic_cast<ui::TComboBox*>(&c)) {
    const int count = list->Items().Count();
    d = u"items " + rtl::IntToStr(count);
    // First and last item are read only from a list that has items. Without a chosen item the text
    // ends in "at " with a trailing blank, as in the ComboBox5 row.
    if (count > 0) d += u" " + list->Items()[0] + u".." + list->Items()[count - 1];
    d += u" at " + list->Text();
  } else if (auto* check = dynamic_cast<ui::TCheckBox*>(&c)) {
    d = check->Checked() ? u"checked" : u"unchecked";
  } else if (auto* radio = dynamic_cast<ui::TRadioButton*>(&c)) {
    d = radio->Checked() ? u"checked" : u"unchecked";
  } else if (auto* image = dynamic_cast<ui::TImage*>(&c)) {
    d = u"size " + rtl::IntToStr(image->Picture().Width()) + u"x" + rtl::IntToStr(image->Picture().Height());
  } else if (auto* grid = dynamic_cast<ui::TStringGrid*>(&c)) {
    d = u"kernel";
    // Columns are the outer loop, the same order in which the custom filter reads its cells. The
    // starting grid with its single 1 in the middle gives "000 010 000".
    for (int col = 0; col < 3; ++col) {
      d += u" ";
      for (int row = 0; row < 3; ++row) d += grid->Cells(col, row);
    }
  } else if (auto* edit = dynamic_cast<ui::TEdit*>(&c)) {
    d = u"text " + edit->Text();
  } else if (auto* panel = dynamic_cast<ui::TPanel*>(&c); panel && panel != form.Panel) {
    // Reached by the colour swatches. The container form.Panel is kept out by the condition, so
    // its row holds nothing but " off".
    d = u"colour " + rtl::IntToStr(panel->Color());
  }
  if (!c.Enabled()) d += u" off";
  return d;
}

struct TRow {
  const char16_t* Name;  // empty: the window itself
  const char16_t* Caption;  // a button's, check box's or group's own; otherwise the label beside it
  const char16_t* Hint;
  const char16_t* State;  // Describe's text
};

// The state of a freshly shown window before a scan: no pictures, "Tárol" and the effects panel
// off. The ComboBox5 row also needs the device names that the table test sets. The same rows are
// checked on a second showing, so a new control or start value has to be entered here.
const TRow kRows[] = {
    {u"", u"Beolvasás szkennerről:", u"", u""},
    {u"ComboBox5", u"TWAIN", u"TWAIN meghajtó kiválasztása !", u"items 2 Fake Scanner..Second at "},
    {u"BitBtn1", u"Beolvas", u"Szkennelés indítása !", u""},
    {u"BitBtn2", u"Tárol", u"Szerkesztett kép tárolása !", u" off"},
    {u"BitBtn5", u"Elvet", u"Eddigi szerkesztések elvetése !", u""},
    {u"BitBtn3", u"Új", u"Eredeti és a szerkesztett kép elvetése (új beolvasás) !", u""},
    {u"BitBtn4", u"Befejezés", u"Befejezés !", u""},
    {u"Effects", u"Effektek", u"", u""},
    {u"Panel", u"", u"", u" off"},
    {u"tmpimg", u"", u"", u"size 0x0"},
    {u"ArtImg1", u"", u"", u"size 0x0"},
    // Adjustments
    {u"ScrollBar1", u"Red", u"", u"bar -255 255 0 [0]"},
    {u"ScrollBar2", u"Green", u"", u"bar -255 255 0 [0]"},
    {u"ScrollBar3", u"Blue", u"", u"bar -255 255 0 [0]"},
    {u"ScrollBar4", u"Contrast", u"", u"bar -255 255 0 [0]"},
    {u"ScrollBar5", u"Brightness", u"", u"bar -255 255 0 [0]"},
    {u"ScrollBar6", u"Saturation", u"", u"bar -128 128 0 [0]"},
    {u"ScrollBar14", u"Posterize", u"", u"bar 0 255 0 [0]"},
    {u"ScrollBar15", u"Solarize", u"", u"bar 0 255 0 [0]"},
    // Common Effects and the custom filter
    {u"SpeedButton1", u"Antialias", u"", u""},
    {u"SpeedButton2", u"Grayscale", u"", u""},
    {u"SpeedButton3", u"Laplace", u"", u""},
    {u"SpeedButton4", u"Invert", u"", u""},
    {u"SpeedButton5", u"HiPass", u"", u""},
    {u"SpeedButton6", u"Sharpen", u"", u""},
    {u"SpeedButton7", u"Soften", u"", u""},
    {u"SpeedButton8", u"SoftenLess", u"", u""},
    {u"SpeedButton9", u"FindEdges", u"", u""},
    {u"SpeedButton10", u"EdgeEnhance", u"", u""},
    {u"SpeedButton11", u"DraftOutlines", u"", u""},
    {u"SpeedButton12", u"Chalk", u"", u""},
    {u"StringGrid1", u"(none)", u"", u"kernel 000 010 000"},
    {u"Edit1", u"Divisor", u"", u"text 1"},
    {u"SpeedButton13", u"Apply", u"", u""},
    // Blur
    {u"SpeedButton14", u"Simple blur", u"", u""},
    {u"ScrollBar7", u"Gaussian blur", u"", u"bar 1 50 1 [1]"},
    {u"ScrollBar8", u"Split blur", u"", u"bar 1 50 1 [1]"},
    // Emboss
    {u"RadioButton1", u"Simple Emboss", u"", u"checked"},
    {u"RadioButton2", u"RuggedRusty Emboss", u"", u"unchecked"},
    {u"RadioButton3", u"Topographical Emboss", u"", u"unchecked"},
    {u"ComboBox1", u"Direction", u"", u"items 8 UpLeft..ownRight at Left"},
    {u"CheckBox1", u"IsColor", u"", u"unchecked"},
    {u"CheckBox2", u"IsRusty", u"", u"checked off"},
    {u"ScrollBar9", u"Amount", u"", u"bar 1 10 1 [1]"},
    {u"ScrollBar10", u"Roughness", u"", u"bar 1 50 50 [50] off"},
    {u"ScrollBar11", u"Precision", u"", u"bar 1 100 50 [50] off"},
    // Add Noise
    {u"ScrollBar12", u"Mono Noise", u"", u"bar 0 255 0 [0]"},
    {u"ScrollBar13", u"Color Noise", u"", u"bar 0 255 0 [0]"},
    // Transformations
    {u"ScrollBar16", u"Mosaic", u"", u"bar 0 30 0 [0]"},
    {u"ScrollBar17", u"Spray", u"", u"bar 0 100 0 [0]"},
    {u"CheckBox3", u"Horizontal", u"", u"unchecked"},
    {u"CheckBox4", u"Vertical", u"", u"unchecked"},
    // Pencil Drawing
    {u"ScrollBar18", u"Density", u"", u"bar 0 255 255 [255]"},
    {u"ScrollBar19", u"Inaccuracy", u"", u"bar 0 255 150 [150]"},
    // Mono Brush Drawing
    {u"Panel6", u"Brush Color", u"", u"colour 12615680"},
    {u"Panel7", u"Background Color", u"", u"colour 16777215"},
    {u"ScrollBar20", u"Brush Width", u"", u"bar 1 20 1 [1]"},
    {u"ScrollBar21", u"Density", u"", u"bar 0 255 255 [255]"},
    {u"ScrollBar22", u"Noise", u"", u"bar 0 255 255 [255]"},
    // Add Alpha Gradient
    {u"ComboBox2", u"Type", u"", u"items 17 gsRect..gsRadDownRight at gsRoundRect"},
    {u"Panel9", u"Source Color", u"", u"colour 0"},
    {u"Panel8", u"Destination Color", u"", u"colour 16777215"},
    {u"ScrollBar23", u"Alpha", u"", u"bar 0 100 50 [50]"},
    // Interlaced
    {u"Panel10", u"Line Color", u"", u"colour 0"},
    {u"ScrollBar24", u"Line Width", u"", u"bar 1 255 1 [1]"},
    {u"ScrollBar25", u"Space Width", u"", u"bar 1 255 1 [1]"},
    {u"ScrollBar26", u"Alpha", u"", u"bar 0 100 50 [50]"},
    // Add Frame
    {u"RadioButton4", u"Simple", u"", u"checked"},
    {u"RadioButton5", u"Gradient", u"", u"unchecked"},
    {u"RadioButton6", u"Artistic", u"", u"unchecked"},
    {u"RadioButton7", u"Bitmap", u"", u"unchecked"},
    {u"ComboBox3", u"FrameShape", u"", u"items 17 gsRect..gsRadDownRight at gsRoundRect"},
    {u"ComboBox4", u"FrameType", u"", u"items 15 ftForest..ftRock at ftAsphalt off"},
    {u"CheckBox5", u"Feathering", u"", u"unchecked off"},
    {u"Panel11", u"Colors", u"", u"colour 0"},
    {u"Panel12", u"Colors", u"", u"colour 16777215 off"},
    {u"ScrollBar27", u"Width", u"", u"bar 1 50 20 [20]"},
    {u"ScrollBar28", u"Alpha", u"", u"bar 0 100 50 [50]"},
    {u"Image2", u"BMP Frame", u"", u"size 64x64"},
};

void CheckRows(TForm900& form) {
  for (const TRow& row : kRows) {
    // Kept as UTF-8 because the failure messages print it to name the row at fault.
    const std::string what = rtl::ToUtf8(row.Name);
    // The window's own row compares the caption and nothing else. It isn't looked up as a
    // component, so the loop moves on.
    if (String(row.Name).empty()) {
      EXPECT_EQ(form.Caption(), row.Caption);
      continue;
    }
    auto* control = dynamic_cast<ui::TControl*>(form.FindComponent(row.Name));
    // A missing control ends CheckRows at once, since the lines below dereference it. The rows
    // after it are then not checked.
    ASSERT_NE(control, nullptr) << what;
    // Decides where the caption comes from. Buttons, speed buttons and group boxes carry their
    // own, while a scroll bar or list is described by the label beside it. An empty expected
    // caption also goes to the control itself, so no label is searched for the pictures or the
    // panel.
    const bool ownCaption = dynamic_cast<ui::TButtonControl*>(control) || dynamic_cast<ui::TSpeedButton*>(control) ||
                            dynamic_cast<ui::TGroupBox*>(control) || String(row.Caption).empty();
    EXPECT_EQ(ownCaption ? control->Caption() : appbase::testing::LabelBeside(form, *control), row.Caption) << what;
    EXPECT_EQ(control->Hint(), row.Hint) << what;
    EXPECT_EQ(Describe(form, *control), row.State) << what;
  }
}

TEST_F(ScannerWindow, EveryControlFromOneTable) {
  // Set before the window is shown, because the ComboBox5 row expects exactly these two names.
  Device->Names = {u"Fake Scanner", u"Second"};
  std::vector<String> groups;
  for (int i = 0; i < Scanner->ComponentCount(); ++i)
    if (auto* g = dynamic_cast<ui::TGroupBox*>(Scanner->Components(i)); g && g != Scanner->Effects)
      groups.push_back(g->Caption());
  // The order is that of the window's component list, so this also fixes the order in which the
  // groups are created. The outer Effects group is left out above.
  EXPECT_EQ(groups, (std::vector<String>{u"Adjustments", u"Blur", u"Add Noise", u"Pencil Drawing", u"Interlaced",
                                         u"Common Effects", u"Emboss", u"Transformations", u"Mono Brush Drawing",
                                         u"Add Alpha Gradient", u"Add Frame"}));
  RunScanner([&] {
    CheckRows(*Scanner);
    // Every control changed and the window shown again: all back at the start.
    Scan();
    // Min() + 1 differs from each bar's starting position in kRows: ScrollBar7 goes from 1 to 2,
    // ScrollBar10 from 50 to 2, ScrollBar1 from 0 to -254. A bar that isn't set back on the next
    // showing is therefore noticed.
    for (int n = 1; n <= 28; ++n) Scanner->ScrollBar[n]->SetPosition(Scanner->ScrollBar[n]->Min() + 1);
    // One radio button from the emboss group and one from the frame group, neither checked at the
    // start. They also change which controls are enabled, so the second pass checks the " off"
    // marks too.
    Scanner->RadioButton[3]->UserClick();
    Scanner->RadioButton[7]->UserClick();
    Scanner->ComboBox1->UserSelect(0);
    Scanner->StringGrid1->SetCells(0, 0, u"5");
    // The answer is queued before the click, because the colour dialog opens and is answered
    // during that click.
    Driver.AnswerDialog([](ui::TCommonDialog& d) {
      static_cast<ui::TColorDialog&>(d).Color = ui::clRed;
      return true;
    });
    Scanner->Panel6->UserClick();
    EXPECT_EQ(Scanner->Panel6->Color(), ui::clRed);
  });
  // The second showing must match the same table, including empty pictures and a disabled "Tárol"
  // although the first showing ended with a scan in place.
  RunScanner([&] { CheckRows(*Scanner); });
}

TEST_F(ScannerWindow, EachEmbossAndFrameKindEnablesExactlyItsControls) {
  struct Case {
    int Radio;
    std::vector<const char16_t*> Enabled;
  };
  const std::vector<const char16_t*> emboss = {u"CheckBox1", u"CheckBox2", u"ScrollBar10", u"ScrollBar11"};
  const std::vector<const char16_t*> frame = {u"ComboBox3", u"Panel11", u"Panel12", u"ComboBox4", u"CheckBox5"};
  // RadioButton1 and RadioButton4 are checked from the start, so each comes after the others of
  // its group. Their clicks then really switch back and have to undo what the other kinds enabled.
  const Case cases[] = {
      {2, {u"CheckBox2", u"ScrollBar10"}},
      {3, {u"CheckBox1", u"ScrollBar11"}},
      {1, {u"CheckBox1"}},
      {5, {u"ComboBox3", u"Panel11", u"Panel12", u"CheckBox5"}},
      {6, {u"ComboBox3", u"ComboBox4", u"CheckBox5"}},
      {7, {u"ComboBox3", u"CheckBox5"}},
      {4, {u"ComboBox3", u"Panel11"}},
  };
  RunScanner([&] {
    Scan();
    for (const Case& c : cases) {
      Scanner->RadioButton[c.Radio]->UserClick();
      // Emboss kinds are checked against the emboss controls and frame kinds against the frame
      // controls, the disabled ones included. For RadioButton2, CheckBox2 and ScrollBar10 must be
      // on, CheckBox1 and ScrollBar11 off.
      for (const char16_t* name : c.Radio <= 3 ? emboss : frame) {
        // String(name) makes the search compare texts. Two plain char16_t pointers would be
        // compared by address.
        const bool expected = std::find(c.Enabled.begin(), c.Enabled.end(), String(name)) != c.Enabled.end();
        EXPECT_EQ(static_cast<ui::TControl*>(Scanner->FindComponent(name))->Enabled(), expected)
            << "RadioButton" << c.Radio << " " << rtl::ToUtf8(name);
      }
    }
  });
}

// ---- scanning and handing over ----

TEST_F(ScannerWindow, AScanOf800x600IsStoredThroughTheFilmAddWindowAs166x124) {
  // Both handlers are registered before Film->ShowModal(). The scanner's handler runs while the
  // menu click in this one is in progress, so the title is entered and the film saved after the
  // picture has been handed over.
  Driver.OnWindow(u"Form38", [&](ui::TCustomForm&) {
    Film->DBImage1->UserContextMenu();
    Film->Beolvassszkennerrl1->UserClick();
    Film->Edit1->SetText(u"Szkennelt");
    TTestPlatform::Click(*Film->BitBtn2);
    TTestPlatform::Click(*Film->BitBtn1);
  });
  Driver.OnWindow(u"Form900", [&](ui::TCustomForm&) {
    EXPECT_FALSE(Scanner->Panel->Enabled());
    Scan();
    EXPECT_EQ(Scanner->Imgscan->Width(), 800);
    // 800x600 has the shape of the 204x153 box, 600 * 204 / 800 = 153, so the base picture fills
    // it in both directions.
    EXPECT_EQ(Scanner->tmpimg->Width(), 204);
    EXPECT_EQ(Scanner->tmpimg->Height(), 153);
    EXPECT_EQ(Base().Pixel(100, 70), Device->PictureColor);
    EXPECT_TRUE(Edited() == Base());
    EXPECT_TRUE(Scanner->Panel->Enabled());
    EXPECT_FALSE(Scanner->BitBtn1->Enabled());
    EXPECT_TRUE(Scanner->BitBtn2->Enabled());
    TTestPlatform::Click(*Scanner->BitBtn2);
    // Fitted by the width: 600 * 166 / 800 = 124.5, and the half goes to the even 124.
    EXPECT_EQ(Film->DBImage1->Picture().Width(), 166);
    EXPECT_EQ(Film->DBImage1->Picture().Height(), 124);
    TTestPlatform::Click(*Scanner->BitBtn4);
  });
  Film->ShowModal();
  EXPECT_TRUE(Driver.Boxes().empty());
  // The whole call log in order: one acquisition from source 0, the one Scan() picks, and the
  // device closed afterwards.
  EXPECT_EQ((std::vector<std::string>{"Start", "Start", "Open 0", "Acquire", "Close"}), Device->Calls);
  // The record is read back through a table object of the test's own, so the check doesn't hang on
  // the state the window left its table in.
  components::TDozTable films;
  films.Assign(*DataModule2->tbl_F_Data);
  films.Open();
  // Stops the test here if nothing was saved, since the field below is read from that one record.
  ASSERT_EQ(films.RecordCount(), 1);
  const std::vector<uint8_t> foto = static_cast<data::TBlobField*>(films.FieldByName(u"FOTO"))->AsBytes();
  ui::TBitmap stored;
  ui::ReadBmpBytes(foto.data(), foto.size(), stored);
  EXPECT_EQ(stored.Width(), 166);
  EXPECT_EQ(stored.Height(), 124);
  EXPECT_EQ(stored.Pixel(80, 60), Device->PictureColor);
}

// The film modify window is found by its class name too: a window of that name that takes
// scanned pictures gets the picture while it shows.
class TModifyProbe : public appbase::TAppForm, public TScanTarget {
 public:
  // The class name passed on is that of the film modify window, not TModifyProbe. The scanner
  // window finds its target by this name, and the test driver knows the form as "Form45".
  explicit TModifyProbe(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm45") {}
  void TakeScannedPicture(const ui::TBitmap& picture) override { Taken.push_back(picture); }
  std::vector<ui::TBitmap> Taken;
};

TEST_F(ScannerWindow, TheShowingFilmWindowTakesThePicture) {
  auto* modify = new TModifyProbe(ui::Application);
  // Scaled up to the 204x153 box this would be 191x153 (100 * 153 / 80 = 191.25). Receiving
  // exactly 100x80 shows that the picture arrives in its scanned size and not in that of the
  // preview.
  Device->PictureWidth = 100;
  Device->PictureHeight = 80;
  Driver.OnWindow(u"Form45", [&](ui::TCustomForm& f) {
    // The scanner window runs nested inside the probe's own modal loop, so the probe is showing
    // while "Tárol" is clicked.
    RunScanner([&] {
      Scan();
      TTestPlatform::Click(*Scanner->BitBtn2);
    });
    f.Close();
  });
  modify->ShowModal();
  ASSERT_EQ(modify->Taken.size(), 1u);
  EXPECT_EQ(modify->Taken[0].Width(), 100);
  EXPECT_EQ(modify->Taken[0].Height(), 80);
  EXPECT_EQ(Film->DBImage1->Picture().Graphic(), nullptr) << "the add window was not showing";
  // Neither window showing: nothing is handed over.
  RunScanner([&] {
    // The probe still exists but has been closed. The count staying at 1 shows that being visible
    // decides who gets a picture.
    Scan();
    TTestPlatform::Click(*Scanner->BitBtn2);
  });
  EXPECT_EQ(modify->Taken.size(), 1u);
}

TEST_F(ScannerWindow, ADeviceThatFailsShowsItsErrorAndKeepsThePicturesEmpty) {
  struct Case {
    const char* What;
    std::function<void(scanner::TFakeScanDriver&)> Arrange;
    // The expected texts in the order they appear. Their number also says how many answers are
    // queued.
    std::vector<String> Boxes;
    bool ScanEnabled;  // "Beolvas" after the attempt
  };
  const Case cases[] = {
      {"no device manager", [](scanner::TFakeScanDriver& d) { d.Available = false; },
       {SNoScanManager, SNoScanSource}, false},
      {"no source", [](scanner::TFakeScanDriver& d) { d.Names.clear(); }, {SNoScanSource}, true},
      {"error code 5",
       [](scanner::TFakeScanDriver& d) {
         d.Status = 5;
         d.Error = u"Operation was cancelled";
       },
       {u"Operation was cancelled"}, true},
      {"larger than a bitmap",
       [](scanner::TFakeScanDriver& d) {
         // 70000 x 70000 is 4,900,000,000 pixels, more than 32 bits can count (4,294,967,296). The
         // window has to answer with a message instead of a picture.
         d.PictureWidth = 70000;
         d.PictureHeight = 70000;
       },
       {u"The scanned picture is too large (70000 x 70000 pixels)"}, true},
  };
  // Each case assigns a fresh driver into the existing object. This clears the previous case's
  // settings while the window goes on using the same device.
  for (const Case& c : cases) {
    *Device = scanner::TFakeScanDriver();
    c.Arrange(*Device);
    for (size_t i = 0; i < c.Boxes.size(); ++i) Driver.AnswerBox(ui::IDOK);
    // The driver's list of boxes grows over all the cases, so each case looks only at the entries
    // from this index on.
    const size_t before = Driver.Boxes().size();
    RunScanner([&] {
      // With the names cleared there is no item to select, and the click below is made without a
      // source.
      if (!Device->Names.empty()) Scanner->ComboBox5->UserSelect(0);
      Scanner->BitBtn1->Click();  // also when disabled: the window must cope
      EXPECT_EQ(Scanner->BitBtn1->Enabled(), c.ScanEnabled) << c.What;
      EXPECT_FALSE(Scanner->BitBtn2->Enabled()) << c.What;
      EXPECT_FALSE(Scanner->Panel->Enabled()) << c.What;
      EXPECT_TRUE(Base().Empty()) << c.What;
      EXPECT_TRUE(Edited().Empty()) << c.What;
    });
    ASSERT_EQ(Driver.Boxes().size(), before + c.Boxes.size()) << c.What;
    for (size_t i = 0; i < c.Boxes.size(); ++i) {
      EXPECT_EQ(Driver.Boxes()[before + i].Text, c.Boxes[i]) << c.What;
      EXPECT_EQ(Driver.Boxes()[before + i].Caption, SScanErrorCaption) << c.What;
    }
  }
}

// ---- effects ----

TEST_F(ScannerWindow, TheCustomKernelIsReadColumnByColumnAndChecked) {
  Device->Picture = Ramp(12, 9);
  RunScanner([&] {
    Scan();
    ui::TStringGrid& grid = *Scanner->StringGrid1;
    // The only 1 in column 0, row 1: k1, the pixel above, moves the picture down.
    grid.SetCells(1, 1, u"0");
    // Read column by column, column 0, row 1 is the second coefficient, k1. Read row by row it
    // would be the fourth, the pixel to the left, and the picture would move right instead of
    // down.
    grid.SetCells(0, 1, u"1");
    TTestPlatform::Click(*Scanner->SpeedButton[13]);
    const ui::TBitmap base = Base();
    // Starts at row 1, because the top row has no row above it to compare with.
    for (int y = 1; y < 9; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(Edited().Pixel(x, y), base.Pixel(x, y - 1)) << x << "," << y;
    // Texts that are no whole numbers: the message, and the base picture.
    struct Case {
      int Col, Row;
      const char16_t* Cell;
      const char16_t* Divisor;
    };
    // One bad text at a time: a fraction in a cell, a letter in a cell, and a letter as divisor
    // beside a valid cell.
    const Case refused[] = {{2, 2, u"1.5", u"1"}, {1, 0, u"a", u"1"}, {0, 1, u"1", u"x"}};
    for (const Case& c : refused) {
      const String old = grid.Cells(c.Col, c.Row);
      grid.SetCells(c.Col, c.Row, c.Cell);
      Scanner->Edit1->SetText(c.Divisor);
      Driver.AnswerBox(ui::IDOK);
      TTestPlatform::Click(*Scanner->SpeedButton[13]);
      EXPECT_EQ(Driver.Boxes().back().Text, SIntegersOnly);
      // Before the first refusal the edited picture was the shifted one, so equality with the base
      // shows that a refused kernel also discards the earlier result.
      EXPECT_TRUE(Edited() == base) << rtl::ToUtf8(c.Cell);
      // The cell is put back so that the next case fails by its own text. The divisor needs no
      // restoring, as each case and the loop below set it anew.
      grid.SetCells(c.Col, c.Row, old);
    }
    // The identity kernel with a divisor that reads as 0 divides by 1.
    grid.SetCells(0, 1, u"0");
    grid.SetCells(1, 1, u"1");
    for (const char16_t* divisor : {u"00", u"-0", u" 0", u"0"}) {
      Scanner->Edit1->SetText(divisor);
      TTestPlatform::Click(*Scanner->SpeedButton[13]);
      EXPECT_TRUE(Edited() == base) << rtl::ToUtf8(divisor);
      // The field is rewritten to the divisor really used, which is why each pass has to enter its
      // text again.
      EXPECT_EQ(Scanner->Edit1->Text(), u"1");
    }
  });
}

TEST_F(ScannerWindow, EffectsStartFromTheBaseAndElvetAndUjSetBack) {
  Device->Picture = Ramp(30, 20);
  RunScanner([&] {
    Scan();
    TTestPlatform::Click(*Scanner->SpeedButton[4]);  // Invert
    EXPECT_TRUE(Edited() == BaseWith([](TArtImg& a) { a.ai_Invert(); }));
    TTestPlatform::Click(*Scanner->SpeedButton[2]);  // Grayscale: only the last shows
    EXPECT_TRUE(Edited() == BaseWith([](TArtImg& a) { a.ai_GrayScale(); }));
    // Moving a bar applies its effect at once, without a button.
    Scanner->ScrollBar[16]->SetPosition(3);
    EXPECT_TRUE(Edited() == BaseWith([](TArtImg& a) { a.ai_Mosaic(3); }));
    EXPECT_EQ(Scanner->ValueLabel[16]->Caption(), u"[3]");
    // The mosaic bar still stands at 3, yet the expected picture holds the colour change alone: an
    // effect starts from the base and ignores the other effects' settings.
    Scanner->ScrollBar[1]->SetPosition(40);
    EXPECT_TRUE(Edited() == BaseWith([](TArtImg& a) { a.ai_ChangeRgb(40, 0, 0); }));
    // "Elvet": the base again, every control back.
    TTestPlatform::Click(*Scanner->BitBtn5);
    EXPECT_TRUE(Edited() == Base());
    EXPECT_EQ(Scanner->ScrollBar[16]->Position(), 0);
    EXPECT_EQ(Scanner->ScrollBar[1]->Position(), 0);
    EXPECT_EQ(Scanner->ValueLabel[16]->Caption(), u"[0]");
    // "Új": three empty pictures, "Tárol" and the effects off, "Beolvas" on.
    TTestPlatform::Click(*Scanner->BitBtn3);
    EXPECT_TRUE(Base().Empty());
    EXPECT_TRUE(Edited().Empty());
    EXPECT_TRUE(Copy(*Scanner->Imgscan).Empty());
    EXPECT_FALSE(Scanner->BitBtn2->Enabled());
    EXPECT_FALSE(Scanner->Panel->Enabled());
    EXPECT_TRUE(Scanner->BitBtn1->Enabled());
    TTestPlatform::Click(*Scanner->BitBtn5);  // nothing to set back
    EXPECT_TRUE(Edited().Empty());
  });
}

// Every effect control of the window used once, in order; the edited picture after each.
std::vector<ui::TBitmap> RunEveryEffect(TForm900& w, ui::TTestPlatform& driver) {
  // The swatch loop at the end gives Panel12 another colour. Without this line a second run would
  // begin with that colour and its frames could differ from the first run's.
  w.Panel12->SetColor(ui::clWhite);  // it keeps its colour between showings
  std::vector<ui::TBitmap> shots;
  auto shot = [&] {
    auto* b = dynamic_cast<ui::TBitmap*>(w.ArtImg1->Picture().Graphic());
    // A missing picture is recorded as an empty one, so the number of shots stays the same and
    // step i means the same control in both runs.
    shots.push_back(b ? *b : ui::TBitmap());
  };
  for (int n = 1; n <= 28; ++n) {
    ui::TScrollBar& bar = *w.ScrollBar[n];
    // Goes to the upper end, or to the lower one if the bar is already there, so the position
    // always changes. ScrollBar18 starts at 255 of 255 and goes to 0.
    bar.SetPosition(bar.Position() == bar.Max() ? bar.Min() : bar.Max());
    shot();
  }
  for (int i = 1; i <= 14; ++i) {
    TTestPlatform::Click(*w.SpeedButton[i]);
    shot();
  }
  for (int i = 1; i <= 7; ++i) {
    for (int c = 1; c <= 5; ++c) {
      TTestPlatform::Click(*w.RadioButton[i]);
      TTestPlatform::Click(*w.CheckBox[c]);
      shot();
    }
    for (ui::TComboBox* list : {w.ComboBox1, w.ComboBox2, w.ComboBox3, w.ComboBox4}) {
      // Counts down from the last item but one. The shortest list, ComboBox1 with 8 items, goes
      // from index 6 to 0, so a list with fewer than 8 items would give a negative index here.
      list->UserSelect(list->Items().Count() - 1 - i);
      shot();
    }
  }
  // The gradient frame enables both frame swatches.
  TTestPlatform::Click(*w.RadioButton[5]);
  for (ui::TPanel* swatch : {w.Panel6, w.Panel7, w.Panel8, w.Panel9, w.Panel10, w.Panel11, w.Panel12}) {
    // Each swatch click opens its own colour dialog, so an answer is queued for each.
    driver.AnswerDialog([](ui::TCommonDialog& d) {
      static_cast<ui::TColorDialog&>(d).Color = ui::RGB(30, 160, 90);
      return true;
    });
    TTestPlatform::Click(*swatch);
    shot();
  }
  // 112 shots in all: 28 bars, 14 buttons, 7 x 5 check box steps, 7 x 4 list steps and 7 swatches.
  return shots;
}

TEST_F(ScannerWindow, EveryEffectWithAFixedSeedRepeatsAndStaysInsideThePicture) {
  // An ordinary picture and two extreme ones. By PictureFit's rules 1x300 becomes 153 high and 153
  // / 300 = 0.51, rounded to 1, wide, so the effects meet a picture with no left or right
  // neighbours.
  const std::pair<int, int> sizes[] = {{64, 48}, {1, 1}, {1, 300}};
  for (auto [width, height] : sizes) {
    Device->Picture = Ramp(width, height);
    std::vector<ui::TBitmap> runs[2];
    for (auto& run : runs) {
      RunScanner([&] {
        Scan();
        // Seeded after the scan and right before the effects, so noise, spray and the like draw
        // the same numbers in both runs.
        rtl::RandSeed(20261212);
        run = RunEveryEffect(*Scanner, Driver);
      });
    }
    // The loop below indexes both runs with one counter, so unequal lengths end the test here.
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
      EXPECT_TRUE(runs[0][i] == runs[1][i]) << width << "x" << height << " step " << i;
      // Read after the window has closed, so this also relies on the base picture staying in place
      // until the next showing.
      EXPECT_EQ(runs[0][i].Width(), Scanner->tmpimg->Width());
      EXPECT_EQ(runs[0][i].Height(), Scanner->tmpimg->Height());
    }
  }
  EXPECT_TRUE(Driver.Boxes().empty());
}

// ---- SANE's test device ----

TEST(ScannerWindowSane, AScanThroughSanesTestDeviceHasTheReportedSize) {
  scanner::testing::Config().WriteTestConf("");
  const std::pair<int, int> reported = scanner::testing::ReportedSize();
  // The configuration is written and the size asked for before a window exists, so a machine
  // without the backend skips the test with nothing to tidy up.
  if (reported.first <= 0) GTEST_SKIP() << "SANE's test backend is not installed";
  ui::TTestPlatform driver;
  auto* window = new TForm900(ui::Application);  // over SANE
  driver.OnWindow(u"Form900", [&](ui::TCustomForm&) {
    ASSERT_EQ(window->ComboBox5->Items().Count(), 1);
    // Vendor and model as SANE's test backend reports them, joined by a blank.
    EXPECT_EQ(window->ComboBox5->Items()[0], u"Noname frontend-tester");
    window->ComboBox5->UserSelect(0);
    TTestPlatform::Click(*window->BitBtn1);
    EXPECT_EQ(window->Imgscan->Width(), reported.first);
    EXPECT_EQ(window->Imgscan->Height(), reported.second);
    EXPECT_LE(window->tmpimg->Width(), 204);
    EXPECT_LE(window->tmpimg->Height(), 153);
    EXPECT_TRUE(window->BitBtn2->Enabled());
    TTestPlatform::Click(*window->BitBtn4);
  });
  window->ShowModal();
  EXPECT_TRUE(driver.Boxes().empty());
  // This test doesn't use the fixture, so it reports what its own driver recorded itself.
  for (const std::string& failure : driver.Failures()) ADD_FAILURE() << failure;
  ui::Application->Reset();
}

// ---- screenshot ----

class ScannerScreenshot : public ScannerWindow {
 protected:
  // Called from SetUp before the windows are created. Qt needs its application object before any
  // widget, and the peer factory has to be in place when the windows are built.
  void PrepareFrontEnd() override {
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
};

TEST_F(ScannerScreenshot, AnInvertedScanShowsBothPictures) {
  RunScanner([&] {
    Scan();
    TTestPlatform::Click(*Scanner->SpeedButton[4]);  // Invert
    const ui::qt::TScreenshot shot = ui::qt::Grab(*Scanner);
    EXPECT_FALSE(shot.IsFlat());
    const ui::qt::TDrawnPeer* base = shot.Peer(u"tmpimg");
    const ui::qt::TDrawnPeer* edited = shot.Peer(u"ArtImg1");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(base->Rect.Width(), 204);
    EXPECT_EQ(base->Rect.Height(), 153);
    EXPECT_EQ(edited->Rect.Width(), 204);
    EXPECT_EQ(edited->Rect.Height(), 153);
    const ui::TColor colour = Device->PictureColor;
    // A share above 0.9 instead of all pixels leaves room for some that are drawn in another
    // colour.
    EXPECT_GT(shot.ColorShare(base->Rect, colour), 0.9);
    // Invert turns each channel c into 255 - c, so a channel of 200 is expected as 55.
    const ui::TColor inverse =
        ui::RGB(255 - ui::GetRValue(colour), 255 - ui::GetGValue(colour), 255 - ui::GetBValue(colour));
    EXPECT_GT(shot.ColorShare(edited->Rect, inverse), 0.9);
    for (const char16_t* caption : {u"Effektek", u"Adjustments", u"Common Effects", u"Blur", u"Emboss", u"Add Noise",
                                    u"Transformations", u"Pencil Drawing", u"Mono Brush Drawing",
                                    u"Add Alpha Gradient", u"Interlaced", u"Add Frame", u"Eredeti kép",
                                    u"Szerkesztett kép", u"Beolvas", u"Tárol"}) {
      bool found = false;
      // The caption has to match a drawn control's whole text, so a shortened or misspelt one
      // counts as not found.
      for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text == caption;
      EXPECT_TRUE(found) << rtl::ToUtf8(caption);
    }
    // The picture file is written only when the variable is set. An ordinary run leaves nothing
    // behind.
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/scanner.png"));
  });
}

}  // namespace
}  // namespace films
