// LendingSheet: the lending and return sheet.
#include "app/reports/LendingSheet.h"

#include <algorithm>

namespace reports {

namespace {
// Builds the one-page lending and return sheet and writes its texts. The TQuickReport49
// constructor lays out a title band and a detail band from top to bottom, naming each caption
// QRCaption_X and its value QRLabel_X. Fill later looks the value labels up by those names through
// Value and sets their texts. The names are the only link between the two, so a suffix changed in
// the constructor must be changed in Fill as well.
constexpr double kRow = 22;
constexpr double kHalf = kPrintableWidth / 2;
// The least width of a caption; it keeps the values of most rows in one column.
constexpr double kCaptionWidth = 120;
const String kRule(146, u'-');
}  // namespace

TQuickReport49::TQuickReport49(rtl::TComponent* owner) : TAppReport(owner, u"TQuickReport49") {
  TitleBand1 = new report::TQRBand(this, report::rbTitle);
  TitleBand1->SetName(u"TitleBand1");
  TitleBand1->Height = 64;
  QRLabel1 = AddLabel(TitleBand1, u"QRLabel1", u"Kölcsönzési lap", 0, 6, kPrintableWidth, 26);
  QRLabel1->Alignment = report::taCenter;
  QRLabel1->Font.Height = 21;
  QRLabel1->Font.Bold = QRLabel1->Font.Underline = true;
  // The borrower's name under the title is reached through the QRLabel2 pointer; its name differs
  // from QRLabel_NEV, the name line in the detail band.
  QRLabel2 = AddLabel(TitleBand1, u"QRLabel_NEV0", u"", 0, 36, kPrintableWidth, 20);
  QRLabel2->Alignment = report::taCenter;
  QRLabel2->Font.Height = 16;
  QRLabel2->Font.Bold = true;

  DetailBand1 = new report::TQRBand(this, report::rbDetail);
  DetailBand1->SetName(u"DetailBand1");
  // The lambdas below share this position by reference and move it on, so the order of their calls
  // is the order on paper. The first heading stands at 8 and the first row at 34.
  double top = 8;
  auto heading = [&](const String& name, const String& caption) {
    report::TQRLabel* l = AddLabel(DetailBand1, name, caption, 0, top, kPrintableWidth, 18);
    l->Font.Bold = l->Font.Underline = true;
    top += kRow + 4;
  };
  // One row of up to two caption and value pairs; the value labels are named after what they hold.
  auto row = [&](std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    double left = 0;
    for (const auto& [caption, name] : pairs) {
      // Made with width 0 because the caption can be measured only once the label has its font.
      report::TQRLabel* label = AddLabel(DetailBand1, String(u"QRCaption_") + name, caption, left, top, 0);
      // The values stand in one column unless a caption prints wider than it leaves.
      const double width = label->Width = std::max(kCaptionWidth, CaptionWidth(label->Font, caption, Units));
      AddLabel(DetailBand1, String(u"QRLabel_") + name, u"", left + width, top,
               (pairs.size() == 1 ? kPrintableWidth : kHalf) - width - 8);
      left += kHalf;
    }
    top += kRow;
  };
  auto rule = [&](const String& name) {
    AddLabel(DetailBand1, name, kRule, 0, top, kPrintableWidth);
    top += kRow;
  };
  heading(u"QRLabelFilm", u"Film adatok:");
  row({{u"Cím:", u"CIM"}});
  row({{u"Producer:", u"PRODUCER"}, {u"Rendező:", u"RENDEZ"}});
  row({{u"Kiadó:", u"KIADO"}, {u"M. kiadó:", u"MKIADO"}});
  row({{u"Média típus:", u"MEDIA"}, {u"Játék idő:", u"JATEKI"}});
  row({{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}});
  row({{u"Ár:", u"AR"}, {u"Állapot:", u"ALL"}});
  rule(u"QRLabelRule1");
  heading(u"QRLabelPerson", u"Kölcsönző személy adatai:");
  row({{u"Név:", u"NEV"}});
  // The caption repeats that of the film's title, but the name must differ: QRLabel_CIM is already
  // taken, and Value returns the first match.
  row({{u"Cím:", u"LAKCIM"}});
  row({{u"Telefon:", u"TEL"}});
  rule(u"QRLabelRule2");
  heading(u"QRLabelLending", u"Kölcsönzés adatai:");
  row({{u"Elvitel dátuma:", u"EDAT"}});
  row({{u"Visszavétel dátuma:", u"VDAT"}});
  top += 8;
  // Made outside `row` because it needs a taller label and a larger font, yet it keeps the same
  // naming so that Fill can find it.
  report::TQRLabel* status = AddLabel(DetailBand1, u"QRCaption_STATUS", u"Állapot:", 0, top, 160, 30);
  report::TQRLabel* statusValue = AddLabel(DetailBand1, u"QRLabel_STATUS", u"", 160, top, 300, 30);
  for (report::TQRLabel* l : {status, statusValue}) {
    l->Font.Height = 24;
    l->Font.Bold = true;
  }
  top += 80;
  // Both signature lines are 200 wide and stand 40 in from their edge of the page; the words below
  // use the same boxes and are centred in them.
  AddLabel(DetailBand1, u"QRLabelSign1", String(30, u'-'), 40, top, 200);
  AddLabel(DetailBand1, u"QRLabelSign2", String(30, u'-'), kPrintableWidth - 240, top, 200);
  top += 18;
  report::TQRLabel* giver = AddLabel(DetailBand1, u"QRLabelGiver", u"Átadó", 40, top, 200);
  report::TQRLabel* taker = AddLabel(DetailBand1, u"QRLabelTaker", u"Átvevő", kPrintableWidth - 240, top, 200);
  giver->Alignment = taker->Alignment = report::taCenter;
  top += 40;
  auto* printed = new report::TQRSysData(DetailBand1);
  printed->SetName(u"QRSysData1");
  printed->Data = report::qrsDateTime;
  printed->Left = 0;
  printed->Top = top;
  printed->Width = 200;
  printed->Height = 16;
  // The print time is 16 high, so 8 remain below it. The steps above bring `top` to 518 and the
  // band to 542.
  DetailBand1->Height = top + 24;
}

// Searches the detail band only, by exact name. The result is nullptr when no item matches or the
// match isn't a TQRLabel.
report::TQRLabel* TQuickReport49::Value(const String& name) const {
  for (report::TQRPrintable* item : DetailBand1->Items())
    if (item->Name() == name) return dynamic_cast<report::TQRLabel*>(item);
  return nullptr;
}

// Each text and switch is set on every call, so one report object can be filled again, also when
// changing between a lending and a return sheet.
void TQuickReport49::Fill(const TLendingSheet& sheet) {
  QRLabel1->Caption = sheet.Return ? u"Visszavételezési lap" : u"Kölcsönzési lap";
  QRLabel2->Caption = sheet.Borrower;
  // The pointers refer to strings in `sheet` and are used only within this call, so nothing is
  // copied until the captions are set.
  const std::pair<const char16_t*, const String*> values[] = {
      {u"QRLabel_CIM", &sheet.Title},         {u"QRLabel_PRODUCER", &sheet.Producer},
      {u"QRLabel_RENDEZ", &sheet.Director},   {u"QRLabel_KIADO", &sheet.Publisher},
      {u"QRLabel_MKIADO", &sheet.HungarianPublisher}, {u"QRLabel_MEDIA", &sheet.Media},
      {u"QRLabel_JATEKI", &sheet.PlayingTime}, {u"QRLabel_VIDEOF", &sheet.VideoFormat},
      {u"QRLabel_HANGF", &sheet.SoundFormat}, {u"QRLabel_AR", &sheet.Price},
      {u"QRLabel_ALL", &sheet.Condition},     {u"QRLabel_NEV", &sheet.Name},
      {u"QRLabel_LAKCIM", &sheet.Address},    {u"QRLabel_TEL", &sheet.Phone},
      {u"QRLabel_EDAT", &sheet.TakenOn},      {u"QRLabel_VDAT", &sheet.ReturnedOn}};
  // The result of Value is used without a test, so each name listed above must exist in the detail
  // band.
  for (const auto& [name, value] : values) Value(name)->Caption = *value;
  Value(u"QRLabel_STATUS")->Caption = sheet.Return ? u"Lezárt !!!" : u"Nyitott !!!";
  // Caption and value are switched together. A lending sheet still gets the text of ReturnedOn,
  // but the line doesn't print.
  Value(u"QRCaption_VDAT")->Enabled = Value(u"QRLabel_VDAT")->Enabled = sheet.Return;
}

}  // namespace reports
