// AboutBox: the about box and the author's picture.
#include "app/shell/AboutBox.h"

#include <filesystem>

#include "app/base/WindowParts.h"
#include "app/shell/ShellPictures.h"
#include "platform/os/OsShell.h"
#include "platform/os/SystemInfo.h"
#include "platform/runtime/Format.h"

namespace shell {
using appbase::Place;

namespace {
// A label of the about box: 14 pixels high.
ui::TLabel* MakeInfoLabel(rtl::TComponent* owner, ui::TWinControl* parent, const String& name,
                          const String& caption, int left, int top, int width) {
  // The owner and the parent are separate: the form owns the label and frees it, while the parent
  // is the panel it is shown in and its position is relative to.
  auto* label = new ui::TLabel(owner);
  Place(label, parent, name, left, top, width, 14);
  label->SetCaption(caption);
  return label;
}
}  // namespace

String OperatingSystemText() {
  // The version as numbers ("6.1.0"): a kernel's release may carry a long build tag after them
  // that the box has no room for.
  const String release = os::SystemRelease();
  // Takes the leading run of digits and dots, then drops dots left at its end: "6.1.0-13-amd64"
  // gives "6.1.0", and "5.10.x" gives "5.10." and then "5.10". A release that doesn't start with a
  // digit or has only dots there leaves end at 0, and the whole text is shown.
  size_t end = 0;
  while (end < release.size() && ((release[end] >= u'0' && release[end] <= u'9') || release[end] == u'.')) ++end;
  while (end > 0 && release[end - 1] == u'.') --end;
  return os::SystemName() + u"  (" + (end > 0 ? release.substr(0, end) : release) + u")";
}

// Divides by 1024 and prints with grouped thousands and no decimals, so 8 GiB, 8589934592 bytes,
// shows as 8388608 KB with separators.
String PhysicalMemoryText(uint64_t bytes) {
  return rtl::FormatFloat(u"#,###\" KB\"", static_cast<long double>(bytes) / 1024.0L);
}

// The doubled percent sign prints one, so 42 gives "42 %".
String MemoryLoadText(int percent) { return rtl::Format(u"%d %%", {percent}); }

String ProcessorSpeedText(double mhz) { return rtl::Format(u"%f MHz", {mhz}); }

// Family 6 with stepping 10 reads "6  Rev. 10".
String ProcessorTypeText(int family, int stepping) {
  return rtl::FromUtf8(std::to_string(family)) + u"  Rev. " + rtl::FromUtf8(std::to_string(stepping));
}

// Builds the whole window in code: controls first, handlers last. Captions that never change are
// set here, while the value labels Label11 to Label15 stay empty until FormShow fills them. The
// handlers capture this, which holds because the controls that call them belong to the form.
TForm3::TForm3(rtl::TComponent* owner) : TAppForm(owner, u"TForm3") {
  SetCaption(u" Névjegy:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(274);
  SetClientHeight(379);

  Panel1 = new ui::TPanel(this);
  // The panel leaves 8 pixels on either side: 8 + 258 + 8 is the client width of 274. A change to
  // one of these widths has to be carried through to the others.
  Place(Panel1, this, u"Panel1", 8, 8, 258, 200);
  Panel1->BevelInner = ui::bvLowered;
  Image1 = new ui::TImage(this);
  // Centred across the panel: 97 plus half of 64 is 129, half of the panel's 258.
  Place(Image1, Panel1, u"Image1", 97, 8, 64, 64);
  Image1->Center = true;
  Image1->Picture().Assign(&static_cast<const ui::TGraphic&>(AboutPicture()));
  Label1 = MakeInfoLabel(this, Panel1, u"Label1", u"Cinelda V2.0.1.0", 8, 78, 242);
  Label2 = MakeInfoLabel(this, Panel1, u"Label2", u"Készítette: Kovács Gábor", 8, 98, 242);
  Label3 = MakeInfoLabel(this, Panel1, u"Label3", u"1111 Budapest, Film utca 1.", 8, 114, 242);
  Label4 = MakeInfoLabel(this, Panel1, u"Label4", u"Tel.: (1) 123-4567", 8, 130, 242);
  Label16 = MakeInfoLabel(this, Panel1, u"Label16", u"Mobil: (30) 123-4567", 8, 146, 242);
  Label5 = MakeInfoLabel(this, Panel1, u"Label5", u"E-mail: info@cinelda.hu", 8, 162, 242);
  // The hand cursor and the hint show that the line can be clicked; the click itself is connected
  // further down. Label17 is set up the same way. The hint appears only with SetShowHint.
  Label5->SetCursor(ui::crHandPoint);
  Label5->SetHint(u"E-mail küldése a készítőnek !");
  Label5->SetShowHint(true);
  Label17 = MakeInfoLabel(this, Panel1, u"Label17", u"Web: www.cinelda.hu", 8, 178, 242);
  Label17->SetCursor(ui::crHandPoint);
  Label17->SetHint(u"Cím behívása böngésző programba !");
  Label17->SetShowHint(true);

  Panel2 = new ui::TPanel(this);
  Place(Panel2, this, u"Panel2", 8, 214, 258, 118);
  Panel2->BevelInner = ui::bvLowered;
  Label6 = MakeInfoLabel(this, Panel2, u"Label6", u"Operációs rendszer:", 6, 10, 134);
  Label7 = MakeInfoLabel(this, Panel2, u"Label7", u"Processzor típusa:", 6, 30, 134);
  Label8 = MakeInfoLabel(this, Panel2, u"Label8", u"Processzor sebessége:", 6, 50, 134);
  Label9 = MakeInfoLabel(this, Panel2, u"Label9", u"Fizikai memória:", 6, 70, 134);
  Label10 = MakeInfoLabel(this, Panel2, u"Label10", u"Memória használatban:", 6, 90, 134);
  // The values share the rows of Label6 to Label10, 20 pixels apart. The captions end at 6 + 134 =
  // 140, so the values start at 142, and with a width of 112 they end at 254, inside the panel's
  // 258.
  Label11 = MakeInfoLabel(this, Panel2, u"Label11", u"", 142, 10, 112);
  Label12 = MakeInfoLabel(this, Panel2, u"Label12", u"", 142, 30, 112);
  Label13 = MakeInfoLabel(this, Panel2, u"Label13", u"", 142, 50, 112);
  Label14 = MakeInfoLabel(this, Panel2, u"Label14", u"", 142, 70, 112);
  Label15 = MakeInfoLabel(this, Panel2, u"Label15", u"", 142, 90, 112);
  // The system's line stays left-aligned: a long kernel release would push the system's name out.
  for (ui::TLabel* value : {Label12, Label13, Label14, Label15}) value->Alignment = data::taRightJustify;

  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"MS Infó", u"Rendszerinformáció megjelenítése !", 8, 344, 100);
  // Its right edge, 166 + 100 = 266, lines up with that of the panels.
  BitBtn2 = appbase::MakeBitBtn(this, this, u"BitBtn2", u"Befejezés", u"Befejezés !", 166, 344, 100);

  // The system values are read when the window is shown and not when it is made, so opening it
  // again reads them afresh.
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  Label5->OnClick = [this](rtl::TComponent* s) { Label5Click(s); };
  Label17->OnClick = [this](rtl::TComponent* s) { Label17Click(s); };
  // Only a double click is connected, and the label has neither hand cursor nor hint, so nothing
  // on screen points to the picture window it opens.
  Label2->OnDblClick = [this](rtl::TComponent* s) { Label2DblClick(s); };
}

void TForm3::FormShow(rtl::TComponent*) {
  Label11->SetCaption(OperatingSystemText());
  // Read once into a local, so that the total and the load percentage come from the same reading.
  const os::TMemoryStatus memory = os::MemoryStatus();
  Label14->SetCaption(PhysicalMemoryText(memory.TotalBytes));
  Label15->SetCaption(MemoryLoadText(memory.LoadPercent()));
  Label13->SetCaption(ProcessorSpeedText(os::ProcessorSpeedMHz()));
  const os::TProcessorInfo processor = os::ProcessorInfo();
  Label12->SetCaption(ProcessorTypeText(processor.Family, processor.Stepping));
  // The tool lives at a Windows path, so on this system the button stays disabled.
  BitBtn1->SetEnabled(std::filesystem::exists(rtl::ToUtf8(String(SMsInfoPath))));
}

// FormShow enables the button only when a file exists at SMsInfoPath, so this normally runs only
// where the tool was found.
void TForm3::BitBtn1Click(rtl::TComponent*) {
  String error;
  os::Shell().StartProgram(SMsInfoPath, {}, error);
}

void TForm3::Label5Click(rtl::TComponent*) { appbase::OpenDocumentOrSay(SMakerMail); }

void TForm3::Label17Click(rtl::TComponent*) { appbase::OpenDocumentOrSay(SMakerWeb); }

void TForm3::Label2DblClick(rtl::TComponent*) {
  // Looks for an already made TForm4 and doesn't create one; if none is found the double click
  // does nothing. ShowModal holds the about box until the picture is closed.
  if (auto* popup = appbase::Find<ui::TCustomForm>(u"TForm4")) popup->ShowModal();
}

// A window without border or title bar, so it offers no close button and has only the clicks
// connected below.
TForm4::TForm4(rtl::TComponent* owner) : TAppForm(owner, u"TForm4") {
  BorderStyle = ui::bsNone;
  Position = ui::poScreenCenter;
  SetClientWidth(145);
  SetClientHeight(179);
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 145, 179);
  Panel1->BevelInner = ui::bvLowered;
  Image1 = new ui::TImage(this);
  // The picture covers nearly the whole panel, from 8 to 136 of 145 pixels across and from 7 to
  // 171 of 179 down.
  Place(Image1, Panel1, u"Image1", 8, 7, 128, 164);
  Image1->Center = true;
  Image1->Picture().Assign(&static_cast<const ui::TGraphic&>(AuthorPicture()));
  // Both controls need a handler: a click on the picture goes to Image1 and not to the panel under
  // it, which gets only clicks on the narrow rim.
  Panel1->OnClick = [this](rtl::TComponent* s) { Panel1Click(s); };
  Image1->OnClick = [this](rtl::TComponent* s) { Image1Click(s); };
}

}  // namespace shell
