// ExportWindows: the export window template, its eleven table members and the invoice export.
#include "app/export/ExportWindows.h"

#include "app/base/DataModule.h"
#include "app/base/RecordCard.h"
#include "app/base/Share.h"
#include "app/base/WindowParts.h"
#include "app/lending/InvoiceStore.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"

namespace exporting {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;
using components::TDozTable;

namespace {

ui::TGroupBox* Group(ui::TForm* form, const String& name, const String& caption, int top, int height) {
  auto* group = new ui::TGroupBox(form);
  Place(group, form, name, 8, top, 433, height);
  group->SetCaption(caption);
  return group;
}

// The record loop runs inside the start button's click handler, so the label is repainted at once
// instead of waiting until the whole export has returned.
void Repainted(ui::TLabel& label, const String& caption) {
  label.SetCaption(caption);
  label.Repaint();
}

}  // namespace

// ---- the template ----

TExportForm::TExportForm(rtl::TComponent* owner, const String& className, const String& caption, bool labelsSwapped)
    : appbase::TAppForm(owner, className) {
  SetCaption(caption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(449);
  SetClientHeight(303);

  // Rows of the two label columns; TForm70 has its state labels the other way round.
  const int first = 20, second = 40, nameRow = 22, typeRow = 44;
  GroupBox1 = Group(this, u"GroupBox1", u" Végrehajthatóság ", 8, 66);
  Label1 = MakeLabel(this, GroupBox1, u"Label1", u"Szűrő állapot:", 16, first, 180);
  Label2 = MakeLabel(this, GroupBox1, u"Label2", u"Exportálható rekordok száma:", 16, second, 180);
  // Label3 and Label4, like Label7 and Label8 below, may trade rows, so which of them holds which
  // value depends on labelsSwapped. The handlers use the FFilterState, FRecordCount, FFileName and
  // FFileType pointers set further down instead of label numbers.
  Label3 = MakeLabel(this, GroupBox1, u"Label3", u"", 208, labelsSwapped ? second : first, 200);
  Label4 = MakeLabel(this, GroupBox1, u"Label4", u"", 208, labelsSwapped ? first : second, 200);

  GroupBox2 = Group(this, u"GroupBox2", u" Létrehozandó állomány ", 80, 74);
  SpeedButton1 = new ui::TSpeedButton(this);
  Place(SpeedButton1, GroupBox2, u"SpeedButton1", 16, 26, 25, 25);
  SpeedButton1->SetCaption(u"...");
  SpeedButton1->SetHint(
      u"Létrehozandó állomány nevének és típusának megadása|Létrehozandó állomány nevének és típusának megadása !");
  SpeedButton1->SetShowHint(true);
  Label5 = MakeLabel(this, GroupBox2, u"Label5", u"Név:", 56, nameRow, 40);
  Label6 = MakeLabel(this, GroupBox2, u"Label6", u"Típus:", 56, typeRow, 40);
  Label7 = MakeLabel(this, GroupBox2, u"Label7", u"", 104, labelsSwapped ? nameRow : typeRow, 317);
  Label8 = MakeLabel(this, GroupBox2, u"Label8", u"", 104, labelsSwapped ? typeRow : nameRow, 317);
  SaveDialog1 = new ui::TSaveDialog(this);
  SaveDialog1->SetName(u"SaveDialog1");
  // The order counts: SpeedButton1Click takes FilterIndex 2 as the text format and any other as
  // CSV.
  SaveDialog1->Filter = u"CSV állomány|*.csv|TEXT állomány|*.txt";

  GroupBox3 = Group(this, u"GroupBox3", u" Eljárás ", 160, 100);
  Label9 = MakeLabel(this, GroupBox3, u"Label9", u"Exportált rekordok száma:", 16, 20, 180);
  Label10 = MakeLabel(this, GroupBox3, u"Label10", u"0", 208, 20, 100);
  Label11 = MakeLabel(this, GroupBox3, u"Label11", u"Elkészült:", 16, 42, 180);
  Label12 = MakeLabel(this, GroupBox3, u"Label12", u"0 %", 208, 42, 60);
  Label12->Alignment = data::taRightJustify;
  ProgressBar1 = new ui::TProgressBar(this);
  Place(ProgressBar1, GroupBox3, u"ProgressBar1", 16, 70, 401, 17);
  ProgressBar1->Smooth = true;

  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Indul", u"Exportálási eljárás indítása !", 8, 270, 100);
  BitBtn3 = MakeBitBtn(this, this, u"BitBtn3", u"Alaphelyzet", u"Adatok és értékek alaphelyzetbe állítása !", 116,
                       270, 100);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 341, 270, 100);
  // The window shows no tooltips but the file-choice button's.
  for (ui::TBitBtn* button : {BitBtn1, BitBtn2, BitBtn3}) button->SetShowHint(false);

  // Each pointer names the label in the row that fits it: with swapped labels Label4 is in the
  // first row, beside the filter state's text, and Label7 in the name row. A change to the rows
  // above has to be matched here, or values appear beside the wrong text.
  FFilterState = labelsSwapped ? Label4 : Label3;
  FRecordCount = labelsSwapped ? Label3 : Label4;
  FFileName = labelsSwapped ? Label7 : Label8;
  FFileType = labelsSwapped ? Label8 : Label7;
  FFileName->SetCaption(SNotGiven);
  FFileType->SetCaption(SNotGiven);

  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// The first reset waits until the window is shown, as it calls ExportedSet(), which the derived
// classes supply and which the base constructor could not reach. Each showing thus counts the
// records afresh and forgets the file chosen before.
void TExportForm::FormShow(rtl::TComponent* sender) { BitBtn3Click(sender); }

// Recounts the set and drops the file choice, so the start button stays off until
// SpeedButton1Click has a name. With no records the choice and reset buttons go off too, which
// keeps an empty main set from being exported.
void TExportForm::BitBtn3Click(rtl::TComponent*) {
  const int count = ShowSetState(ExportedSet());
  FFileName->SetCaption(SNotGiven);
  FFileType->SetCaption(SNotGiven);
  Label10->SetCaption(u"0");
  Label12->SetCaption(u"0 %");
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(count);
  ProgressBar1->SetPosition(0);
  BitBtn2->SetEnabled(false);
  SpeedButton1->SetEnabled(count != 0);
  BitBtn3->SetEnabled(count != 0);
}

void TExportForm::SpeedButton1Click(rtl::TComponent*) {
  const int confirmedIndex = SaveDialog1->FilterIndex;
  SaveDialog1->FileName = u"";
  const bool accepted = SaveDialog1->Execute();
  // A cancelled dialog gives no name and keeps the filter last confirmed.
  if (!accepted) SaveDialog1->FilterIndex = confirmedIndex;
  const String name = accepted ? SaveDialog1->FileName : String();
  const int index = SaveDialog1->FilterIndex;
  const bool noExtension = rtl::Trim(FileExtension(name)).empty();
  // A name without an extension gets one from the chosen filter: "film" with filter 2 becomes
  // "film.txt". After a cancel the name is empty, neither branch applies and the name chosen
  // earlier stays.
  if (noExtension && !rtl::Trim(name).empty())
    FFileName->SetCaption(name + (index == 2 ? u".txt" : u".csv"));
  else if (!noExtension)
    FFileName->SetCaption(name);

  // The extension outranks the filter: "film.txt" chosen under the CSV filter is written as text,
  // while "film.dat" follows the filter. Upper case makes ".csv" and ".CSV" equal.
  const String extension = rtl::UpperCase(FileExtension(FFileName->Caption()));
  if (extension == u".CSV")
    FFileType->SetCaption(SCsvType);
  else if (extension == u".TXT")
    FFileType->SetCaption(STextType);
  else
    FFileType->SetCaption(index == 2 ? STextType : SCsvType);
  if (FFileName->Caption() != SNotGiven) BitBtn2->SetEnabled(true);
}

// The caption of the type label is what picks the format, so it has to be one of the two constants
// SpeedButton1Click sets; any other text starts nothing. The writing itself is up to the derived
// class's WriteCsv or WriteText.
void TExportForm::BitBtn2Click(rtl::TComponent*) {
  appbase::THourGlass busy;
  if (FFileType->Caption() == SCsvType)
    WriteCsv();
  else if (FFileType->Caption() == STextType)
    WriteText();
}

int TExportForm::ShowSetState(data::TDataSet& set) {
  FFilterState->SetCaption(set.Filtered() ? SFilterOn : SFilterOff);
  const int count = appbase::PassingCount(set);
  FRecordCount->SetCaption(rtl::IntToStr(count));
  return count;
}

// Has to be called before a TExportFile is made, since that empties an existing file. A name whose
// attributes cannot be read, such as one not there yet, passes without a question; so does a
// folder, where the create then decides.
bool TExportForm::MayWrite(const String& fileName) {
  const uint32_t attributes = os::GetFileAttributes(fileName);
  if (attributes == os::kInvalidFileAttributes || (attributes & os::kAttrDirectory)) return true;
  return ui::MessageBox(SOverwriteQuestion, SOverwriteCaption, ui::MB_YESNO) == ui::IDYES;
}

void TExportForm::StartCount(int total) {
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(total);
}

// Percent and bar are worked out apart: the bar's position is the record count itself against a
// maximum of total, while 3 of 8 shows "38 %" after rounding.
void TExportForm::ShowCount(int count, int total) {
  Repainted(*Label10, rtl::IntToStr(count));
  Repainted(*Label12, rtl::IntToStr(appbase::SharePercent(count, total)) + u" %");
  ProgressBar1->SetPosition(count);
  ProgressBar1->Repaint();
}

// Walks the set from its first record and calls block once for each, with that record current, so
// block must not move the set itself. An error in the middle leaves the loop, and the records
// written so far stay in the file. A full run leaves the set at its end.
void TExportForm::WriteRecords(TExportFile& file, data::TDataSet& set, int total, const String& header,
                               const std::function<std::vector<String>()>& block, bool fullWhenEmpty) {
  if (!header.empty()) file.WriteLine(header);
  StartCount(total);
  int count = 0;
  for (set.First(); !set.Eof(); set.Next()) {
    file.WriteLines(block());
    ShowCount(++count, total);
  }
  // Without records ShowCount never runs and the label would stay at "0 %". A maximum of 100
  // replaces the total of 0, so that the bar can stand full.
  if (count == 0 && fullWhenEmpty) {
    Repainted(*Label12, u"100 %");
    ProgressBar1->SetMax(100);
    ProgressBar1->SetPosition(100);
  }
}

// ---- the table members ----

namespace {

// Part of the file formats: the registries' columns and labels.
std::vector<TCsvColumn> Columns(std::initializer_list<const char16_t*> fields) {
  std::vector<TCsvColumn> columns;
  for (const char16_t* field : fields) columns.push_back({field});
  return columns;
}

// The four person registries differ in window, source, header, and the field and label of the
// name; the rest is shared. The field order has to match the header order, and the memo goes into
// the text block but not into the CSV line.
TExportLayout PersonLayout(const char16_t* className, const char16_t* caption, data::TDataSource* (*source)(),
                           const char16_t* header, const char16_t* nameField, const char16_t* nameLabel) {
  return {className,
          caption,
          source,
          header,
          Columns({nameField, u"NEMZ", u"SZEV", u"ELHEV"}),
          {{nameLabel, nameField},
           {u"Nemzetiség   : ", u"NEMZ"},
           {u"Született    : ", u"SZEV"},
           {u"Elhalálozott : ", u"ELHEV"},
           {u"Életrajz     : ", u"ELETRAJZ", TTextValue::Memo}},
          513};
}

// The source is a function, not a pointer, so DataModule2 is read when the window asks for its
// data and not while this constant is initialized at program start.
const TExportLayout kProducers = PersonLayout(
    u"TForm59", u" Producer adatok exportálása:", [] { return DataModule2->dsr_PROD_torzs; },
    u"Producer;Nemzetiség;Született;Elhalálozott", u"PRODUCER", u"Producer     : ");
const TExportLayout kDirectors = PersonLayout(
    u"TForm60", u" Rendező adatok exportálása:", [] { return DataModule2->dsr_RENDEZ_torzs; },
    u"Rendező;Nemzetiség;Született;Elhalálozott", u"RENDEZ", u"Rendező      : ");
const TExportLayout kCastMembers = PersonLayout(
    u"TForm61", u" Szereplő adatok exportálása:", [] { return DataModule2->dsr_Szerepl_torzs; },
    u"Szereplő;Nemzetiség;Született;Elhalálozott", u"FSZ", u"Szereplő     : ");
const TExportLayout kComposers = PersonLayout(
    u"TForm62", u" Zeneszerző adatok exportálása:", [] { return DataModule2->dsr_Zenesz_torzs; },
    u"Zeneszerző;Nemzetiség;Született;Elhalálozott", u"ZENESZ", u"Zeneszerző   : ");

// Header and columns are tied by position alone: six names, six fields. A field added to one needs
// its name at the same place in the other. There is no memo line here, so the layout gives no memo
// width.
const TExportLayout kPublishers = {
    u"TForm63",
    u" Kiadó adatok exportálása:",
    [] { return DataModule2->dsr_Kiad_torzs; },
    u"Kiadó;Cím;Telefon;Fax;E-mail;Internet cím",
    Columns({u"KIADO", u"CIM", u"TEL", u"FAX", u"EMAIL", u"WWW"}),
    {{u"Kiado        : ", u"KIADO"},
     {u"Cím          : ", u"CIM"},
     {u"Telefon      : ", u"TEL"},
     {u"FAX          : ", u"FAX"},
     {u"E-mail       : ", u"EMAIL"},
     {u"Internet cím : ", u"WWW"}}};

// The address is four columns in the CSV file but one line in the text block. TTextValue::Address
// needs no field name, hence the nullptr: AddressText reads its four fields itself.
const TExportLayout kHungarianPublishers = {
    u"TForm64",
    u" Magyar kiadó adatok exportálása:",
    [] { return DataModule2->dsr_MKIAD_torzs; },
    u"Magyar kiadó;Ir. sz.;Település;Utca; Ház szám;Telefon;Fax;E-mail;Internet cím",
    Columns({u"MKIADO", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"TEL", u"FAX", u"EMAIL", u"WWW"}),
    {{u"Magyar kiado : ", u"MKIADO"},
     {u"Cím          : ", nullptr, TTextValue::Address},
     {u"Telefon      : ", u"TEL"},
     {u"FAX          : ", u"FAX"},
     {u"E-mail       : ", u"EMAIL"},
     {u"Internet cím : ", u"WWW"}}};

const TExportLayout kPersons = {
    u"TForm65",
    u" Személy adatok exportálása:",
    [] { return DataModule2->dsr_KOSZ_torzs; },
    u"Név;Ir. sz.;Település;Utca; Ház szám;Telefon;Egyéb A;Egyéb B;Egyéb C",
    Columns({u"NEV", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"TEL", u"EA", u"EB", u"EC"}),
    {{u"Nev     : ", u"NEV"},
     {u"Cím     : ", nullptr, TTextValue::Address},
     {u"Telefon : ", u"TEL"},
     {u"Egyéb A : ", u"EA"},
     {u"Egyéb B : ", u"EB"},
     {u"Egyéb C : ", u"EC"}}};

const TExportLayout kSuppliers = {
    u"TForm66",
    u" Szállító adatok exportálása:",
    [] { return DataModule2->dsr_SZALL_torzs; },
    u"Szállító;Adószám;Bankszámla szám;Ir. sz.;Település;Utca; Ház szám;Telefon;Fax;E-mail;Internet cím",
    Columns({u"SZALL", u"ADOSZ", u"BANKSZLA", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"TEL", u"FAX", u"EMAIL", u"WWW"}),
    {{u"Szállító        : ", u"SZALL"},
     {u"Adószám:        : ", u"ADOSZ"},
     {u"Bankszámla szám : ", u"BANKSZLA"},
     {u"Cím             : ", nullptr, TTextValue::Address},
     {u"Telefon         : ", u"TEL"},
     {u"FAX             : ", u"FAX"},
     {u"E-mail          : ", u"EMAIL"},
     {u"Internet cím    : ", u"WWW"}}};

const TExportLayout kLendings = {u"TForm67",
                                 u" Kölcsönzés adatok exportálása:",
                                 [] { return DataModule2->dsr_KOA_data; },
                                 u"Kölcsönző személy;Cím;Elvitel dátuma;Visszavétel dátuma",
                                 Columns({u"KINEK", u"CIM", u"EDAT", u"VDAT"}),
                                 {{u"Kölcsönző személy  : ", u"KINEK"},
                                  {u"Cím                : ", u"CIM"},
                                  {u"Elvitel dátuma     : ", u"EDAT"},
                                  {u"Visszavétel dátuma : ", u"VDAT"}}};

const TExportLayout kAddresses = {
    u"TForm68",
    u" Címtár adatok exportálása:",
    [] { return DataModule2->dsr_Cimtar; },
    u"Név;Típus;Ir. sz.;Település;Utca; Ház szám;Telefon;Fax;E-mail;Internet cím",
    Columns({u"NEV", u"TIP", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"TEL", u"FAX", u"EMAIL", u"WWW"}),
    {{u"Név      : ", u"NEV"},
     {u"Típus    : ", u"TIP"},
     {u"Cím      : ", nullptr, TTextValue::Address},
     {u"Telefon  : ", u"TEL"},
     {u"Fax      : ", u"FAX"},
     {u"E-mail   : ", u"EMAIL"},
     {u"Internet : ", u"WWW"}}};

// The film text block is the record card; only its CSV columns and memo box are given here.
const TExportLayout kFilms = {
    u"TForm69",
    u" Film adatok exportálása:",
    [] { return DataModule2->dsr_F_data; },
    u"Cím;Eredeti cím;Producer;Rendező;Főszereplő - 1;Főszereplő - 2;Főszereplő - 3;Főszereplő - 4;Kiadás éve;"
    u"Játékidő;Zene;Típus;Díjak - 1; Díjak - 2;Kiadó;Magyar kiadó;Hang - 1;Hang - 2;Felirat - 1;Felirat - 2;"
    u"Képarány;Extra - 1;Extra - 2;Extra - 3;Média típus;Video formátum;Hang formátum;Szállító;Besz.-i ár;Ár;"
    u"Érték;Állapot;Megjegyzés;Megtalálható;Tárolás dátuma;Felvevő",
    {{u"CIM"},    {u"ECIM"},   {u"PRODUCER"}, {u"RENDEZ"}, {u"FSZA"},       {u"FSZB"},   {u"FSZC"},
     {u"FSZD"},   {u"KEV"},    {u"JATEKI", true}, {u"ZENE"}, {u"TIP"},     {u"DIJA"},   {u"DIJB"},
     {u"KIADO"},  {u"MKIADO"}, {u"HANGA"},    {u"HANGB"},  {u"FELIRA"},     {u"FELIRB"}, {u"KEPA"},
     {u"EXTRAA"}, {u"EXTRAB"}, {u"EXTRAC"},   {u"MEDIA"},  {u"VIDEOF"},     {u"HANGF"},  {u"SZALL"},
     {u"BAR", true}, {u"AR", true}, {u"ERT", true}, {u"ALL"}, {u"MEGJ"}, {u"MEGT"}, {u"TARDAT"},
     {u"FELVEV"}},
    {{u"Leírás         : ", u"LEIRAS", TTextValue::Memo}},
    337,
    true};

}  // namespace

// Only layouts with a memo width get DBMemo1. It stays invisible and serves as a measure:
// TextBlock wraps memo texts to its CharsPerLine().
TTableExportForm::TTableExportForm(rtl::TComponent* owner, const TExportLayout& layout)
    : TExportForm(owner, layout.ClassName, layout.Caption, false), FLayout(layout) {
  if (layout.MemoWidth == 0) return;
  // A layout with a memo width must have a memo line, as the pointer is used below without a
  // check. kFilms meets this with its LEIRAS line, although TForm69 builds its text block
  // elsewhere. With several memo lines the last one would win.
  const TTextLine* memo = nullptr;
  for (const TTextLine& line : layout.TextLines)
    if (line.Value == TTextValue::Memo) memo = &line;
  DBMemo1 = new ui::TDBMemo(this);
  Place(DBMemo1, this, u"DBMemo1", 8, 8, layout.MemoWidth, 89);
  DBMemo1->SetVisible(false);
  DBMemo1->SetReadOnly(true);
  if (layout.MemoScrollBar) DBMemo1->ScrollBars = ui::ssVertical;
  DBMemo1->SetDataField(memo->Field);
  // Without a data module the window can still be built; the memo then just has no source. Showing
  // and exporting do need the module, as ExportedSet() goes through it.
  if (DataModule2) DBMemo1->SetDataSource(layout.Source());
}

data::TDataSet& TTableExportForm::ExportedSet() { return *FLayout.Source()->DataSet(); }

void TTableExportForm::WriteCsv() {
  const String fileName = FileNameLabel().Caption();
  if (!MayWrite(fileName)) return;
  TExportFile file(fileName);
  data::TDataSet& set = ExportedSet();
  WriteRecords(file, set, appbase::PassingCount(set), FLayout.CsvHeader, [&] {
    std::vector<String> values;
    for (const TCsvColumn& column : FLayout.CsvColumns) values.push_back(FieldText(set, column.Field, column.AsInteger));
    return std::vector<String>{CsvLine(values)};
  });
}

void TTableExportForm::WriteText() {
  const String fileName = FileNameLabel().Caption();
  if (!MayWrite(fileName)) return;
  TExportFile file(fileName);
  data::TDataSet& set = ExportedSet();
  // An empty header means none is written. TForm69 puts its own TextBlock() in place of the one
  // below.
  WriteRecords(file, set, appbase::PassingCount(set), String(), [&] { return TextBlock(); });
}

std::vector<String> TTableExportForm::TextBlock() {
  data::TDataSet& set = ExportedSet();
  std::vector<String> block;
  for (const TTextLine& line : FLayout.TextLines) {
    switch (line.Value) {
      case TTextValue::Field:
        block.push_back(line.Label + set.FieldByName(line.Field)->AsString());
        break;
      case TTextValue::Address:
        block.push_back(line.Label + AddressText(set));
        break;
      case TTextValue::Memo:
        // The label stands in front of the wrapped text, so a line can be as long as the label
        // plus CharsPerLine(). Layouts with a memo line need the DBMemo1 the constructor makes
        // from the memo width.
        AppendMemoLines(block, line.Label, ui::WrapText(set.FieldByName(line.Field)->AsString(), DBMemo1->CharsPerLine()));
        break;
    }
  }
  block.push_back(String(kExportRuleWidth, u'-'));
  return block;
}

TForm59::TForm59(rtl::TComponent* owner) : TTableExportForm(owner, kProducers) {
  SaveDialog1->Filter = u"CSV állomány|*.CSV|TEXT állomány|*.TXT";
}
TForm60::TForm60(rtl::TComponent* owner) : TTableExportForm(owner, kDirectors) {}
TForm61::TForm61(rtl::TComponent* owner) : TTableExportForm(owner, kCastMembers) {}
TForm62::TForm62(rtl::TComponent* owner) : TTableExportForm(owner, kComposers) {
  GroupBox2->SetCaption(u"Létrehozandó állomány ");
}
TForm63::TForm63(rtl::TComponent* owner) : TTableExportForm(owner, kPublishers) {
  Label11->SetCaption(u"Elékszült:");
}
TForm64::TForm64(rtl::TComponent* owner) : TTableExportForm(owner, kHungarianPublishers) {}
TForm65::TForm65(rtl::TComponent* owner) : TTableExportForm(owner, kPersons) {}
TForm66::TForm66(rtl::TComponent* owner) : TTableExportForm(owner, kSuppliers) { SpeedButton1->SetShowHint(false); }
TForm67::TForm67(rtl::TComponent* owner) : TTableExportForm(owner, kLendings) {}
TForm68::TForm68(rtl::TComponent* owner) : TTableExportForm(owner, kAddresses) {}
TForm69::TForm69(rtl::TComponent* owner) : TTableExportForm(owner, kFilms) {}

// RecordCardLines supplies the whole block; the text lines of the layout and the closing rule of
// the inherited TextBlock() are not added here.
std::vector<String> TForm69::TextBlock() { return appbase::RecordCardLines(ExportedSet(), DBMemo1->CharsPerLine()); }

// ---- the invoices ----

namespace {

// Part of the file format: the invoice export's CSV files.
constexpr char16_t kInvoiceHeader[] =
    u"Szállító;Adószám;Bankszámla szám;Ir. sz.;Település;Utca;Ház szám;Számla szám;Számla kelte;Teljesítés kelte;"
    u"Fizetési határidő;Fizetési mód;Rendelés szám;Szállítólevél szám;Kereskedő azonosító;Nettó összesen;"
    u"ÁFA összesen;Bruttó összesen";
constexpr char16_t kItemHeader[] =
    u"Szállító;Számla szám;Tétel szám;Cikkszám;Megnevezés;Mennyiség;Egységár;Nettó ár;Áfa %;Áfa;Bruttó ár;"
    u"Megjegyzés";
constexpr char16_t kLinkHeader[] = u"Szállító;Számla szám;Tétel szám;Társított film";

const std::vector<TCsvColumn> kInvoiceColumns =
    Columns({u"SZALL", u"ADOSZ", u"BANKSZLA", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"SZLASZ", u"SZLAKELET",
             u"TKELET", u"FIZHI", u"FIZMOD", u"RENDSZAM", u"SZLEVSZ", u"KERESKAZ", u"SUMNETT", u"SUMAFA", u"SUMBR"});
// SZALL and SZLASZ lead the item and link columns too, so a row in those separate files can be
// matched to its invoice; TETSZ then ties a link to its item.
const std::vector<TCsvColumn> kItemColumns = Columns({u"SZALL", u"SZLASZ", u"TETSZ", u"CIKKSZ", u"MEGNEV", u"MENNY",
                                                      u"EGYSAR", u"NETTAR", u"AFASZ", u"AFA", u"BRAR", u"MEGJ"});
const std::vector<TCsvColumn> kLinkColumns = Columns({u"SZALL", u"SZLASZ", u"TETSZ", u"TFILM"});

constexpr char16_t kContinueCaption[] = u"Folytatás:";

bool AskYes(const String& question) {
  return ui::MessageBox(question, kContinueCaption, ui::MB_YESNO) == ui::IDYES;
}

std::vector<String> CsvBlock(data::TDataSet& set, const std::vector<TCsvColumn>& columns) {
  std::vector<String> values;
  for (const TCsvColumn& column : columns) values.push_back(FieldText(set, column.Field, column.AsInteger));
  return {CsvLine(values)};
}

// Gives a table its filter text, then its flag; an error here is reported, not passed on, so
// that the other table still gets its own back.
void GiveBack(TDozTable& table, const String& text, bool on) {
  // Runs from destructors as well, where an escaping exception would end the program. When the
  // text is refused, the flag is left as it was.
  try {
    table.SetFilterText(text);
    table.SetFiltered(on);
  } catch (...) {
    ui::Application->HandleException(std::current_exception());
  }
}

}  // namespace

bool IsInvoiceKeyFilter(const String& filter) {
  // Looks at the shape only: "SZALL='A' and SZLASZ='1'" passes, "SZALL='A'" does not, as the
  // middle piece is missing. If the invoice key filter is ever written differently, this check has
  // to follow, or TInvoiceKeyFilterOff leaves it on.
  return filter.starts_with(u"SZALL='") && filter.ends_with(u"'") &&
         filter.find(u"' and SZLASZ='") != String::npos;
}

// For one CSV step: the table without the invoice key filter an invoice view left on it, the
// filter on again when the step ends, however it ends. Any other filter stays.
class TForm70::TInvoiceKeyFilterOff {
 public:
  explicit TInvoiceKeyFilterOff(TDozTable& table)
      : FTable(table), FOff(table.Filtered() && IsInvoiceKeyFilter(table.Filter())) {
    // Only the flag goes off; the filter text stays in the table, which is where the destructor
    // takes it from.
    if (FOff) FTable.SetFiltered(false);
  }
  ~TInvoiceKeyFilterOff() {
    if (FOff) GiveBack(FTable, FTable.Filter(), true);
  }
  TInvoiceKeyFilterOff(const TInvoiceKeyFilterOff&) = delete;
  TInvoiceKeyFilterOff& operator=(const TInvoiceKeyFilterOff&) = delete;

 private:
  TDozTable& FTable;
  bool FOff;
};

// The last argument asks for the swapped label rows. OnClose gives the detail tables their filters
// back, the counterpart of FormShow.
TForm70::TForm70(rtl::TComponent* owner)
    : TExportForm(owner, u"TForm70", u" Számla adatok exportálása:", true) {
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& action) { FormClose(s, action); };
}

TForm70::~TForm70() = default;

data::TDataSet& TForm70::ExportedSet() { return *DataModule2->tbl_Szamla; }

void TForm70::FormShow(rtl::TComponent* sender) {
  // Text and flag are kept before anything here can change them: WriteText puts an invoice filter
  // on both tables. A later showing keeps the filters anew.
  FItems = {DataModule2->tbl_Szamla_tet->Filter(), DataModule2->tbl_Szamla_tet->Filtered()};
  FLinks = {DataModule2->tbl_Szamla_tet_ftars->Filter(), DataModule2->tbl_Szamla_tet_ftars->Filtered()};
  TExportForm::FormShow(sender);
}

void TForm70::FormClose(rtl::TComponent*, ui::TCloseAction&) { RestoreKeptFilters(); }

void TForm70::RestoreKeptFilters() {
  GiveBack(*DataModule2->tbl_Szamla_tet, FItems.Text, FItems.On);
  GiveBack(*DataModule2->tbl_Szamla_tet_ftars, FLinks.Text, FLinks.On);
}

bool TForm70::WriteDetailCsv(TDozTable& table, const String& header, const std::vector<TCsvColumn>& columns) {
  const String fileName = FileNameLabel().Caption();
  // False tells WriteCsv that nothing was written, so it leaves the "finished" sentence out of its
  // next question.
  if (!MayWrite(fileName)) return false;
  TExportFile file(fileName);
  // Has to come before the count, so that total and the rows written cover the same records. The
  // guard is destroyed before the file, also when a write fails.
  TInvoiceKeyFilterOff wholeTable(table);
  // The window's filter state and record count now describe the detail table and no longer the
  // invoices, until a reset.
  const int total = ShowSetState(table);
  Label10->SetCaption(u"0");
  Label12->SetCaption(u"0 %");
  ProgressBar1->SetPosition(0);
  WriteRecords(file, table, total, header, [&] { return CsvBlock(table, columns); }, true);
  return true;
}

void TForm70::WriteCsv() {
  TDozTable& invoices = *DataModule2->tbl_Szamla;
  const String fileName = FileNameLabel().Caption();
  if (!MayWrite(fileName)) return;
  {
    // The inner block closes the invoice file before the first question appears, so the finished
    // file is not held open while the user decides.
    TExportFile file(fileName);
    WriteRecords(file, invoices, appbase::PassingCount(invoices), kInvoiceHeader,
                 [&] { return CsvBlock(invoices, kInvoiceColumns); });
  }
  bool links;
  if (AskYes(u"Számla adatok exportálása elkészült ! Kívánja exportálni a számla tételeket is ?")) {
    // Each step derives from the name shown last: "szamla.csv" becomes "szamla_Tet.csv", and the
    // links then go to "szamla_Tet_Ftars.csv". When the question about the items is answered with
    // no, the links go to "szamla_Ftars.csv".
    FileNameLabel().SetCaption(DerivedFileName(FileNameLabel().Caption(), u"_Tet"));
    if (WriteDetailCsv(*DataModule2->tbl_Szamla_tet, kItemHeader, kItemColumns))
      links = AskYes(
          u"Számla tétel adatok exportálása elkészült ! Kívánja exportálni a tételekhez társított filmek adatait is ?");
    else
      links = AskYes(u"Kívánja exportálni a számla tételekhez társított filmek adatait is ?");
  } else {
    links = AskYes(u"Kívánja exportálni a számla tételekhez társított filmek adatait is ?");
  }
  if (!links) return;
  FileNameLabel().SetCaption(DerivedFileName(FileNameLabel().Caption(), u"_Ftars"));
  WriteDetailCsv(*DataModule2->tbl_Szamla_tet_ftars, kLinkHeader, kLinkColumns);
}

void TForm70::WriteText() {
  TDozTable& invoices = *DataModule2->tbl_Szamla;
  TDozTable& items = *DataModule2->tbl_Szamla_tet;
  TDozTable& links = *DataModule2->tbl_Szamla_tet_ftars;
  const String fileName = FileNameLabel().Caption();
  if (!MayWrite(fileName)) return;
  TExportFile file(fileName);
  // The run filters the items and links per invoice; they get the kept filters back when it
  // ends, so that a CSV run after it still sees every invoice's rows.
  struct TGiveBack {
    TForm70& Form;
    // Runs on every way out, a failed write included; declared after the file, it restores the
    // filters before the file is closed.
    ~TGiveBack() { Form.RestoreKeptFilters(); }
  } giveBack{*this};
  WriteRecords(file, invoices, appbase::PassingCount(invoices), String(), [&] {
    const String filter = lending::InvoiceKeyFilter(
        {invoices.FieldByName(u"SZALL")->AsString(), invoices.FieldByName(u"SZLASZ")->AsString()});
    // The filters must be set before the walks below, which then meet just the current invoice's
    // rows.
    for (TDozTable* table : {&items, &links}) {
      table->SetFilterText(filter);
      table->SetFiltered(true);
    }
    // The section is gathered in memory and written as one block. An invoice without items or
    // links still gets both headings and the closing rule, as those do not depend on the loops.
    std::vector<String> lines = InvoiceSectionHead(invoices);
    for (items.First(); !items.Eof(); items.Next()) lines.push_back(InvoiceItemLine(items));
    for (const String& line : InvoiceLinksHead()) lines.push_back(line);
    for (links.First(); !links.Eof(); links.Next()) lines.push_back(InvoiceLinkLine(links));
    for (const String& line : InvoiceSectionEnd()) lines.push_back(line);
    return lines;
  });
}

}  // namespace exporting
