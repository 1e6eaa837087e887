// The twelve export windows driven headless on a new database: their controls, the file choice,
// the runs compared byte for byte with the expected files of tests/data, the counters, the
// overwrite question, failed writes, and the invoice export's further files and report.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/export/ExportClasses.h"
#include "app/export/ExportWindows.h"
#include "components/DozTable.h"
#include "platform/os/OsFiles.h"

namespace exporting {
namespace {
using appbase::DataModule2;
using components::TDozTable;
using ui::TTestPlatform;
using TValues = std::vector<std::pair<const char16_t*, String>>;

// Both streams work on raw bytes, so CR LF pairs and code page 1250 letters reach the comparisons
// as they stand in the file. A file that cannot be opened gives an empty string; the failure then
// shows in the caller's comparison and not here.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Golden(const std::string& name) {
  return ReadFile(std::filesystem::path(DOZ_TEST_DATA_DIR) / name);
}

// Every value is set as text, whatever the field holds: "100" goes into BAR the same way as a name
// into CIM. Fields that are not listed keep what Append gave them, and several tests rely on such
// blank fields. Each call posts its own record, so the order of the calls is the order of
// insertion.
void AddRow(TDozTable& table, const TValues& values) {
  table.Append();
  for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
  table.Post();
}

// ---- the two-record fixtures of the expected files ----

void AddPersons(TDozTable& table, const char16_t* nameField) {
  // The name field is a parameter because the four tables that take these rows call it
  // differently: PRODUCER, RENDEZ, FSZ and ZENESZ. The later name is added first, so insertion
  // order and name order can be told apart in the output. This row has a memo of three lines; the
  // next one leaves ELHEV and the memo blank.
  AddRow(table, {{nameField, u"Kovács Béla"}, {u"NEMZ", u"német"}, {u"SZEV", u"1950"}, {u"ELHEV", u"2010"},
                 {u"ELETRAJZ", u"Győrben született.\r\nKét filmet rendezett.\r\nSok díjat kapott."}});
  AddRow(table, {{nameField, u"Anna Őri"}, {u"NEMZ", u"magyar"}, {u"SZEV", u"1970"}});
}

// One publisher has nothing but a name, the other fills each field the fixture uses. The commas in
// the address are ordinary text here, since the CSV files separate their columns with semicolons.
void AddPublishers() {
  TDozTable& t = *DataModule2->tbl_Kiad_torzs;
  AddRow(t, {{u"KIADO", u"Béta Kiadó"}});
  AddRow(t, {{u"KIADO", u"Alfa Kiadó"}, {u"CIM", u"1011 Budapest, Fő utca 1."}, {u"TEL", u"06-1-111"},
             {u"FAX", u"06-1-112"}, {u"EMAIL", u"alfa@x.hu"}, {u"WWW", u"www.alfa.hu"}});
}

void AddHungarianPublishers() {
  TDozTable& t = *DataModule2->tbl_MKIAD_torzs;
  AddRow(t, {{u"MKIADO", u"Gamma Kft"}, {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}, {u"UTCA", u"Fő utca"},
             {u"HAZSZ", u"1"}, {u"TEL", u"111"}, {u"FAX", u"112"}, {u"EMAIL", u"g@x.hu"}, {u"WWW", u"www.g.hu"}});
  AddRow(t, {{u"MKIADO", u"Delta Kft"}});
}

// The first borrower carries awkward values: a street with a blank at both ends, no town or house
// number, and a semicolon inside EA, which is also the CSV separator. The second is spelled out
// byte for byte in APersonLineIsCodePage1250WithCrLf, and the full-disk test counts on exactly two
// records, so a change here has to be carried over there.
void AddBorrowers() {
  TDozTable& t = *DataModule2->tbl_KOSZ_torzs;
  AddRow(t, {{u"NEV", u"Nagy Ödön"}, {u"IRSZ", u"2000"}, {u"UTCA", u" Kossuth u. "}, {u"EA", u"a;b"},
             {u"EB", u"b"}, {u"EC", u"c"}});
  AddRow(t, {{u"NEV", u"Kiss Anna"}, {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}, {u"UTCA", u"Fő utca"},
             {u"HAZSZ", u"1"}, {u"TEL", u"123"}});
}

void AddSuppliers() {
  TDozTable& t = *DataModule2->tbl_SZALL_torzs;
  AddRow(t, {{u"SZALL", u"Zeta Kft"}});
  AddRow(t, {{u"SZALL", u"Alma Bt"}, {u"ADOSZ", u"12345678-1-42"}, {u"BANKSZLA", u"11111111-22222222"},
             {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}, {u"UTCA", u"Fő utca"}, {u"HAZSZ", u"2"},
             {u"TEL", u"tel1"}, {u"FAX", u"fax1"}, {u"EMAIL", u"alma@x.hu"}, {u"WWW", u"www.alma.hu"}});
}

// Exactly one of the two lendings has an empty VDAT. AFilteredTableWritesOnlyThePassingRecords
// filters on that and expects a count of 1, so another open lending would change its result.
void AddLendings() {
  TDozTable& t = *DataModule2->tbl_KOA_data;
  AddRow(t, {{u"KINEK", u"Nagy Ödön"}, {u"CIM", u"Zorro"}, {u"EDAT", u"2015.02.01"}, {u"VDAT", u""}});
  AddRow(t, {{u"KINEK", u"Kiss Anna"}, {u"CIM", u"Casablanca"}, {u"EDAT", u"2015.01.02"}, {u"VDAT", u"2015.01.10"}});
}

void AddAddresses() {
  TDozTable& t = *DataModule2->tbl_Cimtar;
  AddRow(t, {{u"NEV", u"Béla Kft"}, {u"TIP", u"Munka"}});
  AddRow(t, {{u"NEV", u"Alfa Béla"}, {u"TIP", u"Barát"}, {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"},
             {u"UTCA", u"Fő utca"}, {u"HAZSZ", u"1"}, {u"TEL", u"tel"}, {u"FAX", u"fax"}, {u"EMAIL", u"a@x.hu"},
             {u"WWW", u"www.a.hu"}});
}

// One sparse film and one with nearly everything filled in. Zorro's description has five lines so
// that the indenting of continued memo lines can be checked, and its blank JATEKI and ERT fields
// are looked up by column number in TheFilmFileHeaderAndItsEmptyNumbers.
void AddFilms() {
  TDozTable& t = *DataModule2->tbl_F_Data;
  // No running time and no value: the CSV file writes them as 0.
  AddRow(t, {{u"CIM", u"Zorro"}, {u"BAR", u"100"}, {u"AR", u"200"}, {u"LEIRAS", u"L1\r\nL2\r\nL3\r\nL4\r\nL5"}});
  AddRow(t, {{u"CIM", u"Casablanca"},       {u"ECIM", u"Casablanca"},   {u"PRODUCER", u"Hal B. Wallis"},
             {u"RENDEZ", u"Michael Curtiz"}, {u"FSZA", u"Humphrey Bogart"}, {u"FSZB", u"Ingrid Bergman"},
             {u"KEV", u"1942"},             {u"JATEKI", u"102"},        {u"ZENE", u"Max Steiner"},
             {u"TIP", u"Dráma"},            {u"DIJA", u"Oscar"},        {u"KIADO", u"Warner"},
             {u"MKIADO", u"Intercom"},      {u"HANGA", u"angol"},       {u"HANGB", u"magyar"},
             {u"FELIRA", u"magyar"},        {u"KEPA", u"4:3"},          {u"EXTRAA", u"Előzetes"},
             {u"MEDIA", u"DVD"},            {u"VIDEOF", u"PAL"},        {u"HANGF", u"Dolby"},
             {u"SZALL", u"Alma Bt"},        {u"BAR", u"1500"},          {u"AR", u"2000"},
             {u"ERT", u"1800"},             {u"ALL", u"8"},             {u"MEGJ", u"jó"},
             {u"MEGT", u"polc 1"},          {u"TARDAT", u"2015.01.05"}, {u"FELVEV", u"Kiss Anna"},
             {u"KOLCS", u"Y"},              {u"LEIRAS", u"Rick kávézója.\r\nHáború idején."}});
}

// Two invoices, three items and one film link. The amounts agree with each other: A-001 has two
// items of 1000 net and 250 tax, which gives its 2000, 500 and 2500; B-002 has 2 pieces at 50, so
// 100 net, 27 tax at 27 % and 127 gross. The counts 3 and 1 are expected by the tests of the CSV
// steps.
void AddInvoices() {
  AddRow(*DataModule2->tbl_Szamla,
         {{u"SZALL", u"Zeta Kft"}, {u"SZLASZ", u"B-002"}, {u"SUMNETT", u"100"}, {u"SUMAFA", u"27"}, {u"SUMBR", u"127"}});
  AddRow(*DataModule2->tbl_Szamla,
         {{u"SZALL", u"Alma Bt"},        {u"ADOSZ", u"12345678-1-42"}, {u"BANKSZLA", u"11111111-22222222"},
          {u"IRSZ", u"1011"},            {u"TELEP", u"Budapest"},      {u"UTCA", u"Fő utca"},
          {u"HAZSZ", u"2"},              {u"SZLASZ", u"A-001"},        {u"SZLAKELET", u"2015.01.05"},
          {u"TKELET", u"2015.01.06"},    {u"FIZHI", u"2015.01.20"},    {u"FIZMOD", u"Készpénz"},
          {u"RENDSZAM", u"R1"},          {u"SZLEVSZ", u"SZL1"},        {u"KERESKAZ", u"K1"},
          {u"SUMNETT", u"2000"},         {u"SUMAFA", u"500"},          {u"SUMBR", u"2500"}});
  // An item belongs to its invoice through SZALL and SZLASZ together, so both must repeat the
  // invoice's values letter for letter. The amounts are stored as passed; nothing here computes
  // them from quantity and price.
  auto item = [](const char16_t* supplier, const char16_t* number, const char16_t* no, const char16_t* article,
                 const char16_t* name, const char16_t* quantity, const char16_t* unit, const char16_t* net,
                 const char16_t* rate, const char16_t* vat, const char16_t* gross, const char16_t* note) {
    AddRow(*DataModule2->tbl_Szamla_tet,
           {{u"SZALL", supplier}, {u"SZLASZ", number}, {u"TETSZ", no}, {u"CIKKSZ", article}, {u"MEGNEV", name},
            {u"MENNY", quantity}, {u"EGYSAR", unit}, {u"NETTAR", net}, {u"AFASZ", rate}, {u"AFA", vat},
            {u"BRAR", gross}, {u"MEGJ", note}});
  };
  // The items are added in the reverse of their reading order: the later invoice first, then item
  // 2 of A-001 before its item 1. The report test expects item 1 directly below the heading, which
  // insertion order would not give.
  item(u"Zeta Kft", u"B-002", u"3", u"Z-9", u"Tok", u"2", u"50", u"100", u"27", u"27", u"127", u"");
  item(u"Alma Bt", u"A-001", u"2", u"C-2", u"Zorro DVD", u"1", u"1000", u"1000", u"25", u"250", u"1250", u"");
  item(u"Alma Bt", u"A-001", u"1", u"C-1", u"Casablanca DVD", u"1", u"1000", u"1000", u"25", u"250", u"1250",
       u"első");
  // Only item 1 of A-001 has a film. B-002 stays without a link so that the report's empty link
  // section can be checked, and the links step of a CSV run ends with a count of 1.
  AddRow(*DataModule2->tbl_Szamla_tet_ftars,
         {{u"SZALL", u"Alma Bt"}, {u"SZLASZ", u"A-001"}, {u"TETSZ", u"1"}, {u"TFILM", u"Casablanca"}});
}

class ExportWindows : public appbase::testing::AppFixture {
 protected:
  // The order matters: the base fixture comes first, then the data module whose tables the Add
  // functions fill through DataModule2. The output directory is created last, below the path from
  // Db8(), and create_directory makes just this one level, so the parent has to exist by then.
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    Dir = std::filesystem::path(Db8()) / "out";
    std::filesystem::create_directory(Dir);
  }
  // TearDown also runs after a failed assertion, so a write fault armed by a test is taken off
  // here even if the test stopped early. It goes before the base clean-up, which then works
  // without the fault.
  void TearDown() override {
    os::DisarmFileFaults();
    AppFixture::TearDown();
  }

  // The application object is passed as the owner, so the tests do not delete the window. The
  // reference stays usable after the window has closed; many tests read its labels then or show it
  // a second time.
  template <class T>
  T& Make() {
    return *new T(ui::Application);
  }
  // Queues the save dialog's answer: the name (empty: the user cancels) under filter `index`.
  void AnswerSave(const std::filesystem::path& file, int index) {
    // The handler runs later, when the click on SpeedButton1 opens the dialog, so it holds copies
    // of the path and the index. The index is set on a cancel too: that is how the tests imitate a
    // user who changes the filter and then backs out. The returned false stands for the cancel.
    Driver.AnswerDialog([file, index](ui::TCommonDialog& d) {
      auto& dialog = static_cast<ui::TSaveDialog&>(d);
      dialog.FilterIndex = index;
      dialog.FileName = rtl::FromUtf8(file.string());
      return !file.empty();
    });
  }
  // Shows the window, chooses `file` with filter `index` and starts the run; `inside` acts on
  // the window afterwards, before it closes.
  void Export(TExportForm& form, const std::filesystem::path& file, int index,
              const std::function<void()>& inside = nullptr) {
    // The script has to be in place before ShowModal, which does not return until the window
    // closes; the last click on BitBtn1 is what ends it. The name is chosen before BitBtn2 is
    // clicked because that button is disabled without one. Message boxes that the run will raise
    // need their answers queued before Export is called.
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
      AnswerSave(file, index);
      TTestPlatform::Click(*form.SpeedButton1);
      TTestPlatform::Click(*form.BitBtn2);
      if (inside) inside();
      TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
  }
  std::filesystem::path Dir;
};

// ---- names and lines ----

TEST(ExportFormats, ExtensionsAndDerivedNames) {
  struct Case {
    const char16_t* Name;
    const char16_t* Extension;
    const char16_t* Items;
  };
  // The suffix goes in front of the last dot of the file name, and the dot stays with the
  // extension. A dot in a directory name does not count, as in "/a.b/szamla", and a name ending in
  // a dot has "." as its extension. Of several dots the last one decides: "x.tar.CSV" becomes
  // "x.tar_Tet.CSV". Backslashes come out as forward slashes.
  for (const Case& c : {Case{u"/a/szamla.csv", u".csv", u"/a/szamla_Tet.csv"},
                        Case{u"/a.b/szamla", u"", u"/a.b/szamla_Tet"},
                        Case{u"/a/szamla.", u".", u"/a/szamla_Tet."},
                        Case{u"/a/x.tar.CSV", u".CSV", u"/a/x.tar_Tet.CSV"},
                        Case{u"szamla.txt", u".txt", u"szamla_Tet.txt"},
                        Case{u"D:\\Adat\\szamla.csv", u".csv", u"D:/Adat/szamla_Tet.csv"},
                        Case{u"Nem megadott.", u".", u"Nem megadott_Tet."}}) {
    EXPECT_EQ(FileExtension(c.Name), c.Extension) << rtl::ToUtf8(c.Name);
    EXPECT_EQ(DerivedFileName(c.Name, u"_Tet"), c.Items) << rtl::ToUtf8(c.Name);
  }
  // Deriving twice gives the links file its name when the items were exported first: the second
  // suffix is put behind the first, still ahead of ".csv".
  EXPECT_EQ(DerivedFileName(DerivedFileName(u"/a/szamla.csv", u"_Tet"), u"_Ftars"), u"/a/szamla_Tet_Ftars.csv");
}

TEST(ExportFormats, InputOutputErrorTexts) {
  EXPECT_EQ(InOutErrorText(os::kErrorAccessDenied), u"File access denied");
  EXPECT_EQ(InOutErrorText(os::kErrorDiskFull), u"Disk full");
  EXPECT_EQ(InOutErrorText(os::kErrorFileNotFound), u"File not found");
  // A code without a text of its own falls back to its number, so the error box is not left blank.
  EXPECT_EQ(InOutErrorText(29), u"I/O error 29");
}

TEST(ExportFormats, PaddingAndMemoLines) {
  EXPECT_EQ(Padded(u"ab", 4), u"ab  ");
  // Padding fills up but does not cut: a value wider than its column comes out whole and pushes
  // the rest of a report line to the right.
  EXPECT_EQ(Padded(u"abcdef", 4), u"abcdef");
  std::vector<String> block;
  // A memo without lines still puts its label into the block. With lines, the first follows the
  // label and the others are indented by the label's length: "Leírás : " has 9 characters, so
  // "kettő" gets 9 blanks. The lines are added to what the block already holds.
  AppendMemoLines(block, u"Életrajz     : ", {});
  AppendMemoLines(block, u"Leírás : ", {u"egy", u"kettő"});
  EXPECT_EQ(block, (std::vector<String>{u"Életrajz     : ", u"Leírás : egy", u"         kettő"}));
}

// ---- the windows as they open ----

TEST_F(ExportWindows, EveryWindowShowsItsCaptionLabelsAndButtons) {
  struct Row {
    const char16_t* Class;
    const char16_t* Caption;
  };
  const Row rows[] = {
      {u"TForm59", u" Producer adatok exportálása:"},  {u"TForm60", u" Rendező adatok exportálása:"},
      {u"TForm61", u" Szereplő adatok exportálása:"},  {u"TForm62", u" Zeneszerző adatok exportálása:"},
      {u"TForm63", u" Kiadó adatok exportálása:"},     {u"TForm64", u" Magyar kiadó adatok exportálása:"},
      {u"TForm65", u" Személy adatok exportálása:"},   {u"TForm66", u" Szállító adatok exportálása:"},
      {u"TForm67", u" Kölcsönzés adatok exportálása:"}, {u"TForm68", u" Címtár adatok exportálása:"},
      {u"TForm69", u" Film adatok exportálása:"},      {u"TForm70", u" Számla adatok exportálása:"},
  };
  // Records in one table are enough to see both states in a single loop: TForm59 opens with two
  // records and its buttons enabled, the other eleven open on empty tables.
  AddPersons(*DataModule2->tbl_PROD_torzs, u"PRODUCER");
  ASSERT_EQ(ExportClasses().size(), 12u);
  for (const Row& row : rows) {
    // The windows are made by class name from ExportClasses, so the registration is tested along
    // with the window. The cast gives null for an unknown name or a class not built on
    // TExportForm, and the assertion stops before the pointer is used.
    auto* form = dynamic_cast<TExportForm*>(appbase::MakeFromTables({ExportClasses()}, row.Class, ui::Application));
    ASSERT_NE(form, nullptr) << rtl::ToUtf8(row.Class);
    const String cls = row.Class;
    Driver.OnWindow(form->Name(), [&](ui::TCustomForm&) {
      const std::string what = rtl::ToUtf8(cls);
      EXPECT_EQ(form->Caption(), row.Caption) << what;
      EXPECT_EQ(form->BorderStyle, ui::bsSingle) << what;
      EXPECT_EQ(form->Position, ui::poScreenCenter) << what;
      EXPECT_EQ(form->GroupBox1->Caption(), u" Végrehajthatóság ") << what;
      EXPECT_EQ(form->GroupBox2->Caption(), cls == u"TForm62" ? u"Létrehozandó állomány " : u" Létrehozandó állomány ")
          << what;
      EXPECT_EQ(form->GroupBox3->Caption(), u" Eljárás ") << what;
      EXPECT_EQ(appbase::testing::LabelBeside(*form, form->FilterStateLabel()), u"Szűrő állapot:") << what;
      EXPECT_EQ(appbase::testing::LabelBeside(*form, form->RecordCountLabel()), u"Exportálható rekordok száma:")
          << what;
      EXPECT_EQ(appbase::testing::LabelBeside(*form, form->FileNameLabel()), u"Név:") << what;
      EXPECT_EQ(appbase::testing::LabelBeside(*form, form->FileTypeLabel()), u"Típus:") << what;
      EXPECT_EQ(appbase::testing::LabelBeside(*form, *form->Label10), u"Exportált rekordok száma:") << what;
      EXPECT_EQ(appbase::testing::LabelBeside(*form, *form->Label12), cls == u"TForm63" ? u"Elékszült:" : u"Elkészült:")
          << what;
      EXPECT_EQ(form->Label12->Alignment, data::taRightJustify) << what;
      EXPECT_TRUE(form->ProgressBar1->Smooth) << what;
      // TForm70 holds its state labels the other way round.
      const bool swapped = cls == u"TForm70";
      EXPECT_EQ(&form->FilterStateLabel(), swapped ? form->Label4 : form->Label3) << what;
      EXPECT_EQ(&form->FileNameLabel(), swapped ? form->Label7 : form->Label8) << what;
      EXPECT_EQ(form->FileNameLabel().Caption(), SNotGiven) << what;
      EXPECT_EQ(form->FileTypeLabel().Caption(), SNotGiven) << what;
      EXPECT_EQ(form->FilterStateLabel().Caption(), SFilterOff) << what;
      EXPECT_EQ(form->Label10->Caption(), u"0") << what;
      EXPECT_EQ(form->Label12->Caption(), u"0 %") << what;
      // The record count drives three things at once: the label, the range of the bar and whether
      // a file can be chosen. BitBtn2 is disabled in either case, because at the showing no file
      // has been named yet.
      const bool any = cls == u"TForm59";  // only the producers hold records
      EXPECT_EQ(form->RecordCountLabel().Caption(), any ? u"2" : u"0") << what;
      EXPECT_EQ(form->ProgressBar1->Max(), any ? 2 : 0) << what;
      EXPECT_EQ(form->SpeedButton1->Enabled(), any) << what;
      EXPECT_EQ(form->BitBtn3->Enabled(), any) << what;
      EXPECT_FALSE(form->BitBtn2->Enabled()) << what;
      struct Button {
        ui::TBitBtn* Control;
        const char16_t* Caption;
        const char16_t* Hint;
      };
      for (const Button& b : {Button{form->BitBtn2, u"Indul", u"Exportálási eljárás indítása !"},
                              Button{form->BitBtn3, u"Alaphelyzet", u"Adatok és értékek alaphelyzetbe állítása !"},
                              Button{form->BitBtn1, u"Befejezés", u"Befejezés !"}}) {
        EXPECT_EQ(b.Control->Caption(), b.Caption) << what;
        EXPECT_EQ(b.Control->Hint(), b.Hint) << what;
        EXPECT_EQ(b.Control->TooltipText(), u"") << what;
      }
      EXPECT_EQ(form->SpeedButton1->Hint(),
                u"Létrehozandó állomány nevének és típusának megadása|Létrehozandó állomány nevének és típusának "
                u"megadása !")
          << what;
      // The hint has two parts divided by a bar, and the tooltip is the part in front of it.
      // TForm66 carries the same hint but shows no tooltip, so it is compared with an empty text.
      EXPECT_EQ(form->SpeedButton1->TooltipText(),
                cls == u"TForm66" ? u"" : u"Létrehozandó állomány nevének és típusának megadása")
          << what;
      EXPECT_EQ(form->SaveDialog1->Filter, cls == u"TForm59" ? u"CSV állomány|*.CSV|TEXT állomány|*.TXT"
                                                              : u"CSV állomány|*.csv|TEXT állomány|*.txt")
          << what;
      TTestPlatform::Click(*form->BitBtn1);
    });
    form->ShowModal();
  }
}

// The box width decides where the biography and description lines break in the text files, so
// these numbers are part of the file format. At 337 pixels with a scroll bar the film box takes
// fewer characters per line than the 513 pixel box of the producers. A layout without a memo
// leaves DBMemo1 null, so code shared by the windows must test it before use.
TEST_F(ExportWindows, TheMemoBoxesWrapAtTheirWidths) {
  auto& producers = Make<TForm59>();
  auto& films = Make<TForm69>();
  ASSERT_NE(producers.DBMemo1, nullptr);
  EXPECT_EQ(producers.DBMemo1->Width(), 513);
  EXPECT_EQ(producers.DBMemo1->DataField(), u"ELETRAJZ");
  EXPECT_FALSE(producers.DBMemo1->Visible());
  EXPECT_EQ(films.DBMemo1->Width(), 337);
  EXPECT_EQ(films.DBMemo1->ScrollBars, ui::ssVertical);
  EXPECT_EQ(films.DBMemo1->DataField(), u"LEIRAS");
  EXPECT_LT(films.DBMemo1->CharsPerLine(), producers.DBMemo1->CharsPerLine());
  EXPECT_EQ(Make<TForm63>().DBMemo1, nullptr);
}

// ---- the runs against the expected files ----

TEST_F(ExportWindows, EveryWindowWritesItsTwoRecordsAsTheExpectedFiles) {
  AddPersons(*DataModule2->tbl_PROD_torzs, u"PRODUCER");
  AddPersons(*DataModule2->tbl_RENDEZ_torzs, u"RENDEZ");
  AddPersons(*DataModule2->tbl_Szerepl_torzs, u"FSZ");
  AddPersons(*DataModule2->tbl_Zenesz_torzs, u"ZENESZ");
  AddPublishers();
  AddHungarianPublishers();
  AddBorrowers();
  AddSuppliers();
  AddLendings();
  AddAddresses();
  AddFilms();
  AddInvoices();
  for (const char16_t* cls : {u"TForm59", u"TForm60", u"TForm61", u"TForm62", u"TForm63", u"TForm64", u"TForm65",
                              u"TForm66", u"TForm67", u"TForm68", u"TForm69", u"TForm70"}) {
    auto* form = dynamic_cast<TExportForm*>(appbase::MakeFromTables({ExportClasses()}, cls, ui::Application));
    ASSERT_NE(form, nullptr);
    // Dropping the leading T turns "TForm59" into "Form59", the common stem of the written file
    // and of the expected one in the test data.
    const std::string name = rtl::ToUtf8(String(cls).substr(1));
    const bool invoices = name == "Form70";
    // The two questions come up inside the CSV run, so their answers are queued ahead of it. The
    // text run further down puts no such questions and gets no answers.
    if (invoices) {
      Driver.AnswerBox(ui::IDYES);  // the items too
      Driver.AnswerBox(ui::IDYES);  // and the links
    }
    // For the invoices the counters at the end belong to the last step, the film links, of which
    // there is one. That is why 1 is expected although two invoices were written.
    Export(*form, Dir / (name + ".csv"), 1, [&] {
      EXPECT_EQ(form->FileTypeLabel().Caption(), SCsvType) << name;
      EXPECT_EQ(form->Label10->Caption(), invoices ? u"1" : u"2") << name;
      EXPECT_EQ(form->Label12->Caption(), u"100 %") << name;
      EXPECT_EQ(form->ProgressBar1->Position(), form->ProgressBar1->Max()) << name;
    });
    EXPECT_EQ(ReadFile(Dir / (name + ".csv")), Golden(name + ".csv")) << name;
    // The filter is left on CSV on purpose: the typed ".txt" outweighs it, and both the type label
    // and the file contents must be text.
    Export(*form, Dir / (name + ".txt"), 1, [&] { EXPECT_EQ(form->FileTypeLabel().Caption(), STextType) << name; });
    EXPECT_EQ(ReadFile(Dir / (name + ".txt")), Golden(name + ".txt")) << name;
  }
  EXPECT_EQ(ReadFile(Dir / "Form70_Tet.csv"), Golden("Form70_Tet.csv"));
  EXPECT_EQ(ReadFile(Dir / "Form70_Tet_Ftars.csv"), Golden("Form70_Tet_Ftars.csv"));
}

TEST_F(ExportWindows, TheFilmFileHeaderAndItsEmptyNumbers) {
  AddFilms();
  auto& form = Make<TForm69>();
  Export(form, Dir / "f.csv", 1);
  const std::string csv = ReadFile(Dir / "f.csv");
  // The position of the first line end plus 2 takes in the CR LF, so the 371 bytes are the header
  // with its terminator.
  const size_t headerEnd = csv.find("\r\n") + 2;
  EXPECT_EQ(headerEnd, 371u);
  // Zorro sorts last: no running time gives 0 in column 10, no value 0 in column 31.
  const std::string zorro = csv.substr(csv.rfind("Zorro;"));
  std::vector<std::string> columns;
  std::stringstream line(zorro.substr(0, zorro.size() - 2));
  for (std::string column; std::getline(line, column, ';');) columns.push_back(column);
  // Reading up to each semicolon yields no entry for an empty field at the very end of the line,
  // so the list can come out shorter than the number of columns. Filling it up to 36 keeps the two
  // indexes below in range. Index 9 is column 10 and index 30 is column 31.
  columns.resize(36);
  EXPECT_EQ(columns[9], "0");
  EXPECT_EQ(columns[30], "0");
  Export(form, Dir / "f.txt", 2);
  const std::string text = ReadFile(Dir / "f.txt");
  const std::string zorroText = text.substr(text.find(rtl::UnicodeToAnsi(u"Cím            : Zorro")));
  // The text file leaves a blank running time blank, where the CSV file writes 0 for the same
  // record.
  EXPECT_NE(zorroText.find(rtl::UnicodeToAnsi(u"\r\nJátékidő       : \r\n")), std::string::npos);
  // 17 is the length of the label "Leírás         : ", 6 letters, 9 blanks and 2 more characters,
  // so the continued lines stand below the first one. A rule of 99 dashes closes the record.
  const std::string blanks(17, ' ');
  EXPECT_NE(zorroText.find(rtl::UnicodeToAnsi(u"Leírás         : L1\r\n") + blanks + "L2\r\n" + blanks + "L3\r\n" +
                           blanks + "L4\r\n" + blanks + "L5\r\n" + std::string(99, '-') + "\r\n"),
            std::string::npos);
}

TEST_F(ExportWindows, APersonLineIsCodePage1250WithCrLf) {
  AddBorrowers();
  auto& form = Make<TForm65>();
  Export(form, Dir / "p.csv", 1);
  const std::string csv = ReadFile(Dir / "p.csv");
  // F5 is the code page 1250 byte for ő; in UTF-8 the letter would take two bytes. The three
  // semicolons after 123 show that the blank EA, EB and EC keep their places, so each line has the
  // same number of columns.
  EXPECT_NE(csv.find("\r\nKiss Anna;1011;Budapest;F\xF5 utca;1;123;;;\r\n"), std::string::npos);
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

TEST_F(ExportWindows, ALongBiographyWrapsAtTheBoxWidthAndKeepsEveryLine) {
  String biography;
  // 300 short lines check that no memo line is dropped, and the unbroken run of 100 letters after
  // them has no blank to wrap at, so it has to be split at the box width.
  for (int i = 1; i <= 300; ++i) biography += u"Sor " + rtl::IntToStr(i) + u"\r\n";
  biography += String(100, u'x');
  AddRow(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"P"}, {u"ELETRAJZ", biography}});
  auto& form = Make<TForm59>();
  Export(form, Dir / "b.txt", 2);
  const std::string text = ReadFile(Dir / "b.txt");
  EXPECT_NE(text.find(rtl::UnicodeToAnsi(u"Életrajz     : Sor 1\r\n")), std::string::npos);
  EXPECT_NE(text.find(std::string(15, ' ') + "Sor 300\r\n"), std::string::npos);
  // The number of characters is asked from the box and not written down as a number, so the
  // expected piece follows the width that the window really uses.
  const int width = form.DBMemo1->CharsPerLine();
  EXPECT_NE(text.find(std::string(15, ' ') + std::string(static_cast<size_t>(width), 'x') + "\r\n"),
            std::string::npos);
  // 300 short lines plus 2 for the long run make up the memo; the other 5 are the remaining lines
  // of the record's block. The 2 holds while the box takes between 50 and 99 characters per line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 300 + 2 + 1);
}

// ---- file choice ----

TEST_F(ExportWindows, TheNameAndTypeFollowTheExtensionAndTheFilter) {
  AddBorrowers();
  auto& form = Make<TForm65>();
  struct Case {
    const char* Typed;  // inside Dir; empty: cancelled
    int Index;
    const char* Name;  // the file-name label afterwards, inside Dir; nullptr: not given
    const char16_t* Type;
    bool Startable;
  };
  // The cases share one window, so their order counts. An extension of csv or txt in either case
  // decides the type; with another one, such as "a.dat", the filter decides; a bare name gets the
  // extension of the filter. Each showing clears the name, but the confirmed filter lives on:
  // after "a.dat" with filter 1, a cancel under filter 2 still shows the CSV type.
  const Case cases[] = {
      {"a", 2, "a.txt", STextType, true},      {"a", 1, "a.csv", SCsvType, true},
      {"a.CSV", 2, "a.CSV", SCsvType, true},   {"a.txt", 1, "a.txt", STextType, true},
      {"a.dat", 2, "a.dat", STextType, true},  {"a.dat", 1, "a.dat", SCsvType, true},
      // A cancel goes by the filter last confirmed, not the one chosen in the cancelled dialog.
      {"", 2, nullptr, SCsvType, false},       {"a.dat", 2, "a.dat", STextType, true},
      {"", 1, nullptr, STextType, false},
  };
  for (const Case& c : cases) {
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
      AnswerSave(*c.Typed ? Dir / c.Typed : std::filesystem::path(), c.Index);
      TTestPlatform::Click(*form.SpeedButton1);
      const String name = c.Name ? rtl::FromUtf8((Dir / c.Name).string()) : String(SNotGiven);
      EXPECT_EQ(form.FileNameLabel().Caption(), name) << c.Typed << c.Index;
      EXPECT_EQ(form.FileTypeLabel().Caption(), c.Type) << c.Typed << c.Index;
      EXPECT_EQ(form.BitBtn2->Enabled(), c.Startable) << c.Typed << c.Index;
      TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
  }
  // A cancel keeps the name chosen before and the filter last confirmed.
  Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
    AnswerSave(Dir / "k.txt", 2);
    TTestPlatform::Click(*form.SpeedButton1);
    AnswerSave(std::filesystem::path(), 1);
    TTestPlatform::Click(*form.SpeedButton1);
    EXPECT_EQ(form.FileNameLabel().Caption(), rtl::FromUtf8((Dir / "k.txt").string()));
    EXPECT_EQ(form.FileTypeLabel().Caption(), STextType);
    EXPECT_EQ(form.SaveDialog1->FilterIndex, 2);
    EXPECT_TRUE(form.BitBtn2->Enabled());
    TTestPlatform::Click(*form.BitBtn3);  // "Alaphelyzet"
    EXPECT_EQ(form.FileNameLabel().Caption(), SNotGiven);
    EXPECT_FALSE(form.BitBtn2->Enabled());
    TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
  // A name typed without an extension is written in the chosen format.
  Export(form, Dir / "plain", 2);
  // The first 10 bytes are enough to tell the formats apart: a text block opens with the label
  // "Nev     : ", a CSV file with its header line.
  EXPECT_EQ(ReadFile(Dir / "plain.txt").substr(0, 10), "Nev     : ");
}

TEST_F(ExportWindows, AnEmptyTableCannotBeExported) {
  auto& form = Make<TForm67>();
  Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
    EXPECT_EQ(form.RecordCountLabel().Caption(), u"0");
    EXPECT_FALSE(form.SpeedButton1->Enabled());
    EXPECT_FALSE(form.BitBtn3->Enabled());
    EXPECT_FALSE(form.BitBtn2->Enabled());
    TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
}

// ---- the run ----

TEST_F(ExportWindows, AFilteredTableWritesOnlyThePassingRecords) {
  AddLendings();
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  // Setting the text alone does not filter; the flag in the next line puts it in force. The run
  // must take the table as it finds it, and it must leave both the text and the flag as they were,
  // which the last two checks confirm.
  koa.SetFilterText(u"VDAT = ''");
  koa.SetFiltered(true);
  auto& form = Make<TForm67>();
  Export(form, Dir / "open.csv", 1, [&] {
    EXPECT_EQ(form.FilterStateLabel().Caption(), SFilterOn);
    EXPECT_EQ(form.RecordCountLabel().Caption(), u"1");
  });
  EXPECT_EQ(ReadFile(Dir / "open.csv"),
            rtl::UnicodeToAnsi(u"Kölcsönző személy;Cím;Elvitel dátuma;Visszavétel dátuma\r\n"
                               u"Nagy Ödön;Zorro;2015.02.01;\r\n"));
  EXPECT_TRUE(koa.Filtered());
  EXPECT_EQ(koa.Filter(), u"VDAT = ''");
}

TEST_F(ExportWindows, TheCountersFollowEachRecord) {
  TDozTable& persons = *DataModule2->tbl_KOSZ_torzs;
  for (const char16_t* name : {u"A", u"B", u"C"}) AddRow(persons, {{u"NEV", name}});
  auto& form = Make<TForm65>();
  std::vector<String> seen;  // Label10 and Label12 as the run moves to the next record
  // The event fires when the run moves on, after the labels were updated for the record just
  // written. Of three records the first gives 33 % and the second 67 %, so the percentage is
  // rounded and not cut off (2 of 3 is 66.7). The handler refers to local variables and is
  // therefore removed again as soon as the run is over.
  persons.AfterScroll = [&](data::TDataSet*) { seen.push_back(form.Label10->Caption() + u"|" + form.Label12->Caption()); };
  Export(form, Dir / "c.csv", 1);
  persons.AfterScroll = nullptr;
  EXPECT_NE(std::find(seen.begin(), seen.end(), u"1|33 %"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), u"2|67 %"), seen.end());
  EXPECT_EQ(form.Label10->Caption(), u"3");
  EXPECT_EQ(form.Label12->Caption(), u"100 %");
  EXPECT_EQ(form.ProgressBar1->Position(), 3);
  EXPECT_EQ(Driver.LastCursor(), ui::crDefault);
}

TEST_F(ExportWindows, NoToTheOverwriteQuestionLeavesTheFileAsItWas) {
  AddBorrowers();
  const std::filesystem::path file = Dir / "old.csv";
  std::ofstream(file, std::ios::binary) << "old bytes\r\n";
  auto& form = Make<TForm65>();
  // A refusal must come before the file is opened for writing, since opening it would already
  // empty it. The old bytes and the counter still at 0 show that nothing was started.
  Driver.AnswerBox(ui::IDNO);
  Export(form, file, 1, [&] { EXPECT_EQ(form.Label10->Caption(), u"0"); });
  EXPECT_EQ(ReadFile(file), "old bytes\r\n");
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"A megadott állománynév már létezik !  Felülírható?");
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Felülírás:");
  // The lowest four bits of the flags hold the set of buttons; masking them leaves an icon or
  // default button out of the comparison.
  EXPECT_EQ(Driver.Boxes()[0].Flags & 0xF, static_cast<unsigned>(ui::MB_YESNO));
  // Yes writes it over; a second start asks again.
  Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
    AnswerSave(file, 1);
    TTestPlatform::Click(*form.SpeedButton1);
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*form.BitBtn2);
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*form.BitBtn2);
    TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
  EXPECT_EQ(Driver.Boxes().size(), 3u);
  EXPECT_EQ(ReadFile(file).substr(0, 4), "N\xE9v;");
}

TEST_F(ExportWindows, AFullDiskShowsDiskFullAndChangesNoTable) {
  AddBorrowers();
  TDozTable& persons = *DataModule2->tbl_KOSZ_torzs;
  auto& form = Make<TForm65>();
  // The text format writes no header first, so the first write is the block of the first borrower
  // and the second one fails. The counter therefore stops at 1, and the file keeps the part
  // already written. The checks below make sure that the failure leaves the cursor, the filter,
  // the index and the number of passing records as they were.
  os::ArmFileFault(u"full.txt", os::FileOperation::Write, 2, os::FaultKind::DiskFull, true);
  Driver.AnswerBox(ui::IDOK);
  Export(form, Dir / "full.txt", 2, [&] {
    EXPECT_EQ(form.Label10->Caption(), u"1");  // the first block was written
  });
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Disk full");
  EXPECT_EQ(Driver.LastCursor(), ui::crDefault);
  EXPECT_EQ(ReadFile(Dir / "full.txt").substr(0, 10), "Nev     : ");
  EXPECT_EQ(appbase::PassingCount(persons), 2);
  EXPECT_FALSE(persons.Filtered());
  EXPECT_EQ(persons.IndexName(), u"NEV");
}

TEST_F(ExportWindows, AFileThatCannotBeCreatedShowsFileAccessDenied) {
  AddBorrowers();
  // A directory of that name makes creating the file fail. Just one box is expected, the error
  // itself, so a directory must not raise the overwrite question.
  std::filesystem::create_directory(Dir / "taken.csv");  // a directory of that name
  auto& form = Make<TForm65>();
  Driver.AnswerBox(ui::IDOK);
  Export(form, Dir / "taken.csv", 1);
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"File access denied");
}

// ---- the invoices ----

TEST_F(ExportWindows, TheInvoiceCsvRunNamesItsFurtherFilesByTheAnswers) {
  AddInvoices();
  struct Case {
    std::vector<int> Answers;
    std::vector<std::string> Files;
  };
  // The answers are in the order asked, items first and links second. The links file takes its
  // name from the file named last: "szamla_Tet.csv" leads to "szamla_Tet_Ftars.csv", but without
  // the items step it becomes "szamla_Ftars.csv".
  const Case cases[] = {
      {{ui::IDYES, ui::IDYES}, {"szamla.csv", "szamla_Tet.csv", "szamla_Tet_Ftars.csv"}},
      {{ui::IDNO, ui::IDYES}, {"szamla.csv", "szamla_Ftars.csv"}},
      {{ui::IDYES, ui::IDNO}, {"szamla.csv", "szamla_Tet.csv"}},
      {{ui::IDNO, ui::IDNO}, {"szamla.csv"}},
  };
  auto& form = Make<TForm70>();
  for (const Case& c : cases) {
    // The directory is emptied for each case. A file left from the previous one would raise the
    // overwrite question, which would use up an answer meant for the next step, and it would also
    // turn up in the list of files.
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directory(Dir);
    for (int answer : c.Answers) Driver.AnswerBox(answer);
    Export(form, Dir / "szamla.csv", 1);
    EXPECT_EQ(appbase::testing::FilesIn(Dir.string()), c.Files);
  }
}

TEST_F(ExportWindows, ARefusedItemsFileStillNamesTheLinksFileAfterIt) {
  AddInvoices();
  std::ofstream(Dir / "szamla_Tet.csv", std::ios::binary) << "keep";
  auto& form = Make<TForm70>();
  // The middle answer refuses to overwrite the items file. The name label has already moved on to
  // that file by then, so the links file is still named after it, and the refusal ends the items
  // step but not the run.
  for (int answer : {ui::IDYES, ui::IDNO, ui::IDYES}) Driver.AnswerBox(answer);
  Export(form, Dir / "szamla.csv", 1,
         [&] { EXPECT_EQ(form.FileNameLabel().Caption(), rtl::FromUtf8((Dir / "szamla_Tet_Ftars.csv").string())); });
  EXPECT_EQ(ReadFile(Dir / "szamla_Tet.csv"), "keep");
  EXPECT_EQ(ReadFile(Dir / "szamla_Tet_Ftars.csv"), Golden("Form70_Tet_Ftars.csv"));
  const std::vector<String> texts = {Driver.Boxes()[0].Text, Driver.Boxes()[1].Text, Driver.Boxes()[2].Text};
  EXPECT_EQ(texts, (std::vector<String>{
                       u"Számla adatok exportálása elkészült ! Kívánja exportálni a számla tételeket is ?",
                       u"A megadott állománynév már létezik !  Felülírható?",
                       u"Kívánja exportálni a számla tételekhez társított filmek adatait is ?"}));
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Folytatás:");
}

TEST_F(ExportWindows, AnEmptyItemTableGivesTheHeaderAloneAndAFullBar) {
  AddRow(*DataModule2->tbl_Szamla, {{u"SZALL", u"S"}, {u"SZLASZ", u"1"}});
  auto& form = Make<TForm70>();
  Driver.AnswerBox(ui::IDYES);
  // The links are declined so that the labels still show the items step when they are read. With
  // no items the bar gets the range 100 and is filled; a range of 0 could not show a finished
  // step.
  Driver.AnswerBox(ui::IDNO);
  Export(form, Dir / "sz.csv", 1, [&] {
    EXPECT_EQ(form.RecordCountLabel().Caption(), u"0");
    EXPECT_EQ(form.Label10->Caption(), u"0");
    EXPECT_EQ(form.Label12->Caption(), u"100 %");
    EXPECT_EQ(form.ProgressBar1->Max(), 100);
    EXPECT_EQ(form.ProgressBar1->Position(), 100);
  });
  EXPECT_EQ(ReadFile(Dir / "sz_Tet.csv"), rtl::UnicodeToAnsi(String(u"Szállító;Számla szám;Tétel szám;Cikkszám;"
                                                                    u"Megnevezés;Mennyiség;Egységár;Nettó ár;Áfa %;"
                                                                    u"Áfa;Bruttó ár;Megjegyzés\r\n")));
}

TEST_F(ExportWindows, TheInvoiceReportHasItsColumnsWhereTheyBelong) {
  AddInvoices();
  auto& form = Make<TForm70>();
  Export(form, Dir / "r.txt", 2);
  std::vector<String> lines;
  {
    // Code page 1250 uses one byte per letter, so after the conversion the positions in the string
    // are the same as the columns in the file.
    const String text = rtl::AnsiToUnicode(ReadFile(Dir / "r.txt"));
    size_t start = 0;
    for (size_t end; (end = text.find(u"\r\n", start)) != String::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
  }
  // The items come before the links in a section, so the first line starting with "1 " is the item
  // and not the film link with the same number. The line above it is the heading.
  const auto item = std::find_if(lines.begin(), lines.end(), [](const String& l) { return l.starts_with(u"1 "); });
  ASSERT_NE(item, lines.end());
  // The last column starts at 128 and is filled up to 20 characters, which gives 127 + 20 = 147.
  // The heading ends after the 10 characters of its last title, hence 137.
  EXPECT_EQ(item->size(), 147u);
  const String heading = *(item - 1);
  EXPECT_EQ(heading.size(), 137u);
  // Each column starts where its heading does (1-based: 1, 11, 28, 70, 78, 89, 100, 106, 117, 128).
  const std::pair<size_t, const char16_t*> starts[] = {{1, u"1"},     {11, u"C-1"},  {28, u"Casablanca DVD"},
                                                       {70, u"1"},    {78, u"1000"}, {89, u"1000"},
                                                       {100, u"25"},  {106, u"250"}, {117, u"1250"},
                                                       {128, u"első"}};
  // The columns count from 1 and the string from 0, hence the subtraction. Besides the value, the
  // character before it must be blank: that shows the previous value did not run into this column.
  // Column 1 has nothing before it and is left out of that check.
  for (const auto& [column, value] : starts) {
    EXPECT_EQ(item->substr(column - 1, String(value).size()), value) << column;
    EXPECT_NE(heading[column - 1], u' ') << column;
    if (column > 1) {
      EXPECT_EQ((*item)[column - 2], u' ') << column;
    }
  }
  // The second invoice has no link: its heading is followed by the two empty lines and the rule.
  const auto last = std::find(lines.rbegin(), lines.rend(), u"Tét. sz.  Társított film");
  ASSERT_NE(last, lines.rend());
  EXPECT_EQ(*(last - 1), u"");
  EXPECT_EQ(*(last - 2), u"");
  EXPECT_EQ(*(last - 3), String(147, u'_'));
}

TEST_F(ExportWindows, ASupplierWithAQuoteInItsNameStillFindsItsItems) {
  AddRow(*DataModule2->tbl_Szamla, {{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"1"}});
  AddRow(*DataModule2->tbl_Szamla_tet,
         {{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"1"}, {u"TETSZ", u"7"}, {u"MEGNEV", u"Tok"}});
  // This item has the same invoice number but another supplier. It must stay out of the report,
  // which shows that the rows are selected by both parts of the key. The quote in O'Neil has to be
  // doubled inside the filter text, or the selection would not find item 7.
  AddRow(*DataModule2->tbl_Szamla_tet, {{u"SZALL", u"Mas"}, {u"SZLASZ", u"1"}, {u"TETSZ", u"8"}});
  auto& form = Make<TForm70>();
  Export(form, Dir / "q.txt", 2);
  const String text = rtl::AnsiToUnicode(ReadFile(Dir / "q.txt"));
  EXPECT_NE(text.find(u"\r\n" + Padded(u"7", 10) + Padded(u"", 17) + Padded(u"Tok", 42)), String::npos);
  EXPECT_EQ(text.find(u"\r\n" + Padded(u"8", 10)), String::npos);
}

TEST_F(ExportWindows, ACsvRunAfterATextRunWritesEveryInvoicesItemsAndLinks) {
  AddInvoices();
  TDozTable& items = *DataModule2->tbl_Szamla_tet;
  TDozTable& links = *DataModule2->tbl_Szamla_tet_ftars;
  auto& form = Make<TForm70>();
  Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
    AnswerSave(Dir / "r.txt", 2);
    TTestPlatform::Click(*form.SpeedButton1);
    TTestPlatform::Click(*form.BitBtn2);
    // The text run gave the filters kept at the showing back.
    EXPECT_FALSE(items.Filtered());
    EXPECT_FALSE(links.Filtered());
    AnswerSave(Dir / "c.csv", 1);
    TTestPlatform::Click(*form.SpeedButton1);
    Driver.AnswerBox(ui::IDYES);
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*form.BitBtn2);
    TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
  EXPECT_EQ(ReadFile(Dir / "c_Tet.csv"), Golden("Form70_Tet.csv"));
  EXPECT_EQ(ReadFile(Dir / "c_Tet_Ftars.csv"), Golden("Form70_Tet_Ftars.csv"));
}

TEST_F(ExportWindows, AnInvoiceKeyFilterLeftByAnInvoiceViewIsLiftedForTheCsvStepsOnly) {
  AddInvoices();
  TDozTable& items = *DataModule2->tbl_Szamla_tet;
  // The text has the form that IsInvoiceKeyFilter recognises, both key fields compared with quoted
  // values. Such a filter is lifted while the items are written, so the state label reads off and
  // all 3 items are counted, and it is back with text and flag once the step is over.
  const String key = u"SZALL='Zeta Kft' and SZLASZ='B-002'";
  items.SetFilterText(key);
  items.SetFiltered(true);
  auto& form = Make<TForm70>();
  Driver.AnswerBox(ui::IDYES);
  Driver.AnswerBox(ui::IDNO);
  Export(form, Dir / "k.csv", 1, [&] {
    EXPECT_EQ(form.FilterStateLabel().Caption(), SFilterOff);
    EXPECT_EQ(form.RecordCountLabel().Caption(), u"3");
    EXPECT_TRUE(items.Filtered());
    EXPECT_EQ(items.Filter(), key);
  });
  EXPECT_EQ(ReadFile(Dir / "k_Tet.csv"), Golden("Form70_Tet.csv"));
  // Another filter of the items stays in force.
  items.SetFilterText(u"TETSZ=3");
  Driver.AnswerBox(ui::IDYES);
  Driver.AnswerBox(ui::IDNO);
  Export(form, Dir / "m.csv", 1);
  const std::string only = ReadFile(Dir / "m_Tet.csv");
  EXPECT_EQ(std::count(only.begin(), only.end(), '\n'), 2);
  EXPECT_NE(only.find("Zeta Kft;B-002;3;"), std::string::npos);
  EXPECT_TRUE(IsInvoiceKeyFilter(u"SZALL='O''Neil' and SZLASZ='1'"));
  EXPECT_FALSE(IsInvoiceKeyFilter(u"TETSZ=3"));
}

TEST_F(ExportWindows, ClosingTheInvoiceWindowGivesTheKeptFiltersBack) {
  AddInvoices();
  TDozTable& items = *DataModule2->tbl_Szamla_tet;
  TDozTable& links = *DataModule2->tbl_Szamla_tet_ftars;
  items.SetFilterText(u"TETSZ=1");
  items.SetFiltered(true);
  // The text is set but not switched on, so the two tables enter the window in different states.
  // Text and flag have to be kept separately, because giving back the text alone would lose that
  // difference.
  links.SetFilterText(u"TETSZ=2");  // kept, off
  auto& form = Make<TForm70>();
  Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
    // This overwrites both filters while the window is open, in place of a run. Closing the window
    // must bring back what was in force at the showing, for each table on its own.
    for (TDozTable* t : {&items, &links}) {
      t->SetFilterText(u"SZALL='x'");
      t->SetFiltered(true);
    }
    TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
  EXPECT_EQ(items.Filter(), u"TETSZ=1");
  EXPECT_TRUE(items.Filtered());
  EXPECT_EQ(links.Filter(), u"TETSZ=2");
  EXPECT_FALSE(links.Filtered());
}

}  // namespace
}  // namespace exporting
