// ScannerWindow: TForm900, the window that takes a film picture from a scanner, lets the user
// try one image effect at a time on it and hands the result to the film window that opened it.
// It keeps three pictures: the scanned one (Imgscan, hidden), the base picture (tmpimg: the
// scan fitted into 204 x 153) and the edited picture (ArtImg1: the base with at most one
// effect). Every effect starts again from the base; "Tárol" fits the edited picture into the
// film frame's 166 x 170 and gives it to the showing film window (ScanTarget.h).
#pragma once
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/films/ArtImg.h"
#include "platform/scanner/Scanner.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"

namespace films {
using rtl::String;

// Captions and messages (part of the interface).
inline constexpr char16_t SScannerCaption[] = u"Beolvasás szkennerről:";
inline constexpr char16_t SScanErrorCaption[] = u"Hiba történt:";
inline constexpr char16_t SNoScanManager[] = u"TWAIN meghajtó nem elérhető!!!";
inline constexpr char16_t SNoScanSource[] = u"Nincs kiválasztva TWAIN meghajtó !!!";
inline constexpr char16_t SIntegersOnly[] = u"Please use only integers!";

// The lists' items, in their enumerations' order (part of the interface).
inline constexpr const char16_t* kDirectionNames[] = {u"UpLeft", u"Up",       u"UpRight", u"Left",
                                                      u"Right",  u"DownLeft", u"Down",    u"ownRight"};
inline constexpr const char16_t* kShapeNames[] = {
    u"gsRect",      u"gsRoundRect", u"gsEllipse", u"gsHorizCenter", u"gsVertCenter",  u"gsLeft",
    u"gsRight",     u"gsUp",        u"gsDown",    u"gsRadUpLeft",   u"gsRadUp",       u"gsRadUpRight",
    u"gsRadLeft",   u"gsRadRight",  u"gsRadDownLeft", u"gsRadDown", u"gsRadDownRight"};
inline constexpr const char16_t* kFrameTypeNames[] = {
    u"ftForest", u"ftAsphalt", u"ftFrost",  u"ftRedChaos", u"ftDarkChaos", u"ftLightChaos", u"ftPaper", u"ftWall",
    u"ftOrangeSkin", u"ftRugged", u"ftSnow", u"ftRain",    u"ftColdPoints", u"ftHotPoints", u"ftRock"};

class TForm900 : public appbase::TAppForm {
 public:
  // The effect groups; each control of a group applies the group's effect.
  enum class TEffect {
    Rgb, Contrast, Brightness, Saturation, Posterize, Solarize, Common, Custom, Blur, GaussianBlur, SplitBlur,
    Emboss, MonoNoise, ColorNoise, Mosaic, Spray, Mirror, Pencil, MonoBrush, AlphaGradient, Interlaced, Frame
  };

  explicit TForm900(rtl::TComponent* owner);
  ~TForm900() override;

  // Scans through `driver` from now on (tests: a fake device); the window otherwise uses SANE.
  void UseScanDriver(std::unique_ptr<scanner::TScanDriver> driver);

  // ---- top bar ----
  ui::TPanel* Panel1;
  ui::TLabel* Label1;  // "TWAIN"
  ui::TComboBox* ComboBox5;  // the sources; each item's object is its index
  ui::TBitBtn* BitBtn1;  // "Beolvas"
  ui::TBitBtn* BitBtn2;  // "Tárol"
  ui::TBitBtn* BitBtn5;  // "Elvet"
  ui::TBitBtn* BitBtn3;  // "Új"
  ui::TBitBtn* BitBtn4;  // "Befejezés"

  // ---- pictures ----
  ui::TImage* Imgscan;  // the scanned picture (hidden)
  ui::TImage* tmpimg;  // "Eredeti kép": the base picture
  TArtImg* ArtImg1;  // "Szerkesztett kép": the edited picture
  scanner::TVintaSoftTwain* Twain1;

  // ---- effects ----
  ui::TGroupBox* Effects;  // "Effektek"
  ui::TPanel* Panel;  // the effects panel, disabled until a picture is scanned
  // ScrollBar1 .. ScrollBar28 (index 0 unused) and the value label of each ("[n]").
  ui::TScrollBar* ScrollBar[29] = {};
  ui::TLabel* ValueLabel[29] = {};
  // SpeedButton1 .. 12: the "Common Effects"; 13 "Apply" (custom filter); 14 "Simple blur".
  ui::TSpeedButton* SpeedButton[15] = {};
  ui::TStringGrid* StringGrid1;  // the custom kernel, 3 x 3
  ui::TEdit* Edit1;  // the divisor
  // RadioButton1 .. 3: the emboss kinds; 4 .. 7: the frame kinds.
  ui::TRadioButton* RadioButton[8] = {};
  ui::TComboBox* ComboBox1;  // emboss direction
  ui::TComboBox* ComboBox2;  // alpha gradient shape
  ui::TComboBox* ComboBox3;  // frame shape
  ui::TComboBox* ComboBox4;  // frame type
  // CheckBox1 "IsColor", 2 "IsRusty", 3 "Horizontal", 4 "Vertical", 5 "Feathering".
  ui::TCheckBox* CheckBox[6] = {};
  // Colour swatches: Panel6 brush, Panel7 background, Panel8 destination, Panel9 source,
  // Panel10 line colour, Panel11 and Panel12 frame colours.
  ui::TPanel *Panel6, *Panel7, *Panel8, *Panel9, *Panel10, *Panel11, *Panel12;
  ui::TImage* Image2;  // "BMP Frame": the bitmap frame's texture
  ui::TColorDialog* ColorDialog1;

  // ---- handlers ----
  void FormShow(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);  // scan
  void BitBtn2Click(rtl::TComponent* sender);  // hand over
  void BitBtn5Click(rtl::TComponent* sender);  // discard the effect
  void BitBtn3Click(rtl::TComponent* sender);  // new
  void BitBtn4Click(rtl::TComponent* sender);  // finish
  void Twain1PostScan(rtl::TComponent* sender, int flag);
  void SpeedButton13Click(rtl::TComponent* sender);  // custom filter
  // Restores the edited picture from the base and applies `effect` with its group's values
  // (`button`: the pressed "Common Effects" button).
  void ApplyEffect(TEffect effect, const ui::TSpeedButton* button = nullptr);

 private:
  // A group box in column 0..2 of the effects panel; EndGroup gives it the height its rows took.
  ui::TGroupBox* Group(const char16_t* caption, int column);
  void EndGroup(ui::TGroupBox* group, int column, int top);
  ui::TScrollBar* Bar(ui::TGroupBox* group, int& top, int number, const char16_t* caption, TEffect effect);
  ui::TLabel* AddLabel(ui::TWinControl* parent, const char16_t* text, int left, int top, int width = 104);
  ui::TComboBox* List(ui::TGroupBox* group, int& top, const char16_t* name, const char16_t* caption,
                      std::span<const char16_t* const> items, TEffect effect);
  ui::TCheckBox* Check(ui::TGroupBox* group, int left, int top, int number, const char16_t* caption, TEffect effect);
  ui::TRadioButton* Radio(ui::TGroupBox* group, int left, int top, int number, const char16_t* caption,
                          TEffect effect);
  ui::TPanel* Swatch(ui::TGroupBox* group, int& top, const char16_t* name, const char16_t* caption, TEffect effect);
  void BuildEffects();

  // Starts the device manager: fills the source list when `fill`, sets the buttons, shows the
  // error when there is none.
  void StartScanner(bool fill);
  // Every effect control back to its start value (Panel12 keeps its colour), without applying.
  void ResetControls();
  // Enables the controls of the chosen emboss and frame kinds.
  void EnableEmbossControls();
  void EnableFrameControls();
  void UpdateValueLabels();
  void SetPictureState(bool scanned);
  // The base picture from the scanned one; the edited picture restored from it.
  void MakeBase();
  void RestoreEdited();

  std::map<const ui::TControl*, TEffect> FEffectOf;
  int FColumnTop[3] = {};
  bool FResetting = false;  // controls set back from code apply nothing
};

}  // namespace films
