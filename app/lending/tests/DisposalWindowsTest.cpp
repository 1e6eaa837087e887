// The disposal run, its aftercare and the disposal log driven headless on a new database, with
// the run's clock at 2015.03.01; what they store is read back through the tables.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/tests/FilmTestSupport.h"
#include "app/lending/DisposalAftercare.h"
#include "app/lending/DisposalLog.h"
#include "app/lending/DisposalRun.h"
#include "app/reports/DisposalReports.h"
#include "components/DozTable.h"
#include "platform/report/QuickRep.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

namespace lending {
namespace {
using appbase::DataModule2;
using components::TDozTable;
using films::testing::AddFilm;
using ui::TTestPlatform;

constexpr char16_t kRunCaption[] = u"Selejtezési hiba::";

// Adds a lending for one fixed borrower. An empty `returned` leaves it open, and `disposed` "Y"
// marks it as closed by a disposal run. The film's KOLCS is not touched, so a test that needs it
// at "Y" sets it through AddFilm or by an edit.
void AddLending(const String& title, const String& taken, const String& returned, const String& disposed = u"") {
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  koa.Append();
  const std::pair<const char16_t*, String> values[] = {
      {u"CIM", title}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", taken}, {u"VDAT", returned}, {u"SELEJT", disposed}};
  for (const auto& [field, value] : values) koa.FieldByName(field)->SetAsString(value);
  koa.Post();
}

// Every record the table lets through, as "F1|F2|..." of the fields, in its order.
std::vector<String> RowsInOrder(TDozTable& table, std::initializer_list<const char16_t*> fields) {
  // The walk follows the table's current index and filter, so callers set these first, and it
  // leaves the table at its end. The bar goes in once the row has text; the first field asked for
  // should therefore be a filled one, as CIM and SDAT are. Empty fields after it show as "||".
  std::vector<String> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    String row;
    for (const char16_t* field : fields) row += (row.empty() ? u"" : u"|") + table.FieldByName(field)->AsString();
    rows.push_back(row);
  }
  return rows;
}

// A film's field, looked up with every filter off.
String FilmField(const String& title, const char16_t* field) {
  TDozTable& film = *DataModule2->tbl_F_Data;
  const bool filtered = film.Filtered();
  film.SetFiltered(false);
  // Stays when no film has the title, which tells a deleted film from one whose field is empty.
  String value = u"<none>";
  for (film.First(); !film.Eof(); film.Next())
    if (film.FieldByName(u"CIM")->AsString() == title) value = film.FieldByName(field)->AsString();
  film.SetFiltered(filtered);
  return value;
}

// Binary, so that the CR LF pairs and the one-byte accented letters reach the checks unchanged. A
// file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes the run, the two aftercare windows, the log and its filter on an open data module. Tests
// queue the answers for dialogs and boxes first, then show a window whose registered action clicks
// through it and closes it.
class Disposal : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    // The list of previews outlives a single test, so what an earlier one printed must go before
    // the print test counts them.
    report::RecordedPreviews().clear();
    Run = new TForm223(ui::Application);
    // Lending ages are counted from this day: 2015.02.20 is 9 days old and 2014.03.01 exactly 365.
    // The time of day is not zero, so an age that took it in would miss the "=" comparison with
    // 365.
    Run->Clock = [] { return rtl::EncodeDate(2015, 3, 1) + rtl::EncodeTime(10, 20, 30, 0); };
    Delete = new TForm225(ui::Application);
    Withdraw = new TForm226(ui::Application);
    Log = new TForm227(ui::Application);
    LogFilter = new TForm229(ui::Application);
    Cards = std::filesystem::path(Db8()) / "cards.txt";
  }

  // What to enter in the run window. A null amount leaves its criterion unticked, while u"" ticks
  // it with nothing entered; the relations start as the window's own do.
  struct TCriteria {
    const char16_t* Value = nullptr;  // "relation amount" parts, or nullptr: not ticked
    const char16_t* ValueRelation = u"=";
    const char16_t* Condition = nullptr;
    const char16_t* ConditionRelation = u"=";
    const char16_t* Days = nullptr;
    const char16_t* DaysRelation = u">=";
  };
  // Shows the run window, ticks and fills the criteria, chooses the card file (empty: none) and
  // starts the run; `inside` acts on the window before it closes.
  void RunDisposal(const TCriteria& c, const std::filesystem::path& cards,
                   std::function<void(TForm223&)> inside = nullptr) {
    // Registered before ShowModal, which blocks until the last click closes the window. The
    // criteria come first because the file button and the start button are disabled until one is
    // ticked.
    Driver.OnWindow(u"Form223", [&](ui::TCustomForm&) {
      if (c.Value) {
        TTestPlatform::Click(*Run->CheckBox1);
        Run->ComboBox1->SetText(c.ValueRelation);
        Run->MaskEdit1->SetText(c.Value);
      }
      if (c.Condition) {
        TTestPlatform::Click(*Run->CheckBox2);
        Run->ComboBox2->SetText(c.ConditionRelation);
        Run->ComboBox3->SetText(c.Condition);
      }
      if (c.Days) {
        TTestPlatform::Click(*Run->CheckBox3);
        Run->ComboBox4->SetText(c.DaysRelation);
        Run->MaskEdit2->SetText(c.Days);
      }
      if (!cards.empty()) {
        Driver.AnswerDialog([&](ui::TCommonDialog& d) {
          static_cast<ui::TSaveDialog&>(d).FileName = rtl::FromUtf8(cards.string());
          return true;
        });
        TTestPlatform::Click(*Run->SpeedButton1);
      }
      TTestPlatform::Click(*Run->BitBtn2);
      if (inside) inside(*Run);
      TTestPlatform::Click(*Run->BitBtn1);
    });
    Run->ShowModal();
  }
  std::vector<String> LogRows() {
    return RowsInOrder(*DataModule2->tbl_S_Naplo,
                {u"SDAT", u"FELTA", u"FELTB", u"FELTC", u"EXPALL", u"DB", u"BAR", u"AR", u"ERT"});
  }
  void ClickRun(TAftercareForm& form, bool withLendings, const char16_t* windowName) {
    Driver.OnWindow(windowName, [&](ui::TCustomForm&) {
      if (form.CheckBox1->Checked() != withLendings) TTestPlatform::Click(*form.CheckBox1);
      TTestPlatform::Click(*form.BitBtn2);
      TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
  }

  TForm223* Run;
  TForm225* Delete;
  TForm226* Withdraw;
  TForm227* Log;
  TForm229* LogFilter;
  std::filesystem::path Cards;
};

TEST_F(Disposal, EachBadCriterionGivesItsMessageInOrderAndWritesNothing) {
  // With the last case's "<= 0" this film would be flagged if the run started despite its message,
  // and the checks at the end would see it.
  AddFilm({{u"CIM", u"A1"}, {u"ERT", u"0"}, {u"SELEJT", u""}});
  struct Case {
    TCriteria Criteria;
    const char16_t* Message;
  };
  auto criteria = [](const char16_t* vr, const char16_t* v, const char16_t* cr, const char16_t* c,
                     const char16_t* dr, const char16_t* d) {
    TCriteria t;
    t.ValueRelation = vr ? vr : u"=";
    t.Value = v;
    t.ConditionRelation = cr ? cr : u"=";
    t.Condition = c;
    t.DaysRelation = dr ? dr : u">=";
    t.Days = d;
    return t;
  };
  // For each criterion in turn: a relation its list does not offer, an empty amount, and an amount
  // that is no number, such as "1 2".
  const Case cases[] = {
      {criteria(u"=>", u"0", nullptr, nullptr, nullptr, nullptr), u"Hibás selejtezési feltétel (Érték reláció) !!!"},
      {criteria(u"<=", u"", nullptr, nullptr, nullptr, nullptr),
       u"Hibás selejtezési feltétel (Érték nincs megadva) !!!"},
      {criteria(u"<", u"1 2", nullptr, nullptr, nullptr, nullptr), u"Hibás selejtezési feltétel (Érték) !!!"},
      {criteria(nullptr, nullptr, u">", u"3", nullptr, nullptr), u"Hibás selejtezési feltétel (Állapot reláció) !!!"},
      {criteria(nullptr, nullptr, u"<=", u"", nullptr, nullptr),
       u"Hibás selejtezési feltétel (Állapot nincs megadva) !!!"},
      {criteria(nullptr, nullptr, u"<", u"x", nullptr, nullptr), u"Hibás selejtezési feltétel (Állapot) !!!"},
      {criteria(nullptr, nullptr, nullptr, nullptr, u"<", u"365"),
       u"Hibás selejtezési feltétel (Kölcsönzési idő reláció) !!!"},
      {criteria(nullptr, nullptr, nullptr, nullptr, u">", u""),
       u"Hibás selejtezési feltétel (Kölcsönzési idő nincs megadva) !!!"},
      {criteria(nullptr, nullptr, nullptr, nullptr, u"=", u"3 5"),
       u"Hibás selejtezési feltétel (Kölcsönzési idő) !!!"},
      // The value's checks come before the condition's, the condition's before the lending's.
      {criteria(u"<=", u"", u"?", u"3", u"", u"1"), u"Hibás selejtezési feltétel (Érték nincs megadva) !!!"},
      {criteria(u"<=", u"0", u"?", u"3", u"", u"1"), u"Hibás selejtezési feltétel (Állapot reláció) !!!"},
  };
  for (const Case& c : cases) {
    // Boxes collects over the whole loop, so the count before each run shows that a case brings
    // exactly one box, however many criteria are wrong in it.
    const size_t boxes = Driver.Boxes().size();
    Driver.AnswerBox(ui::IDOK);
    RunDisposal(c.Criteria, {}, [&](TForm223& form) {
      // The entries stay as typed.
      if (c.Criteria.Value) {
        EXPECT_EQ(form.ComboBox1->Text(), c.Criteria.ValueRelation);
      }
      if (c.Criteria.Days) {
        EXPECT_EQ(rtl::Trim(form.MaskEdit2->Text()), rtl::Trim(String(c.Criteria.Days)));
      }
    });
    ASSERT_EQ(Driver.Boxes().size(), boxes + 1) << rtl::ToUtf8(c.Message);
    EXPECT_EQ(Driver.Boxes().back().Text, c.Message);
    EXPECT_EQ(Driver.Boxes().back().Caption, kRunCaption);
    EXPECT_EQ(Driver.LastCursor(), ui::crDefault);
  }
  EXPECT_TRUE(LogRows().empty());
  EXPECT_EQ(FilmField(u"A1", u"SELEJT"), u"");
}

// The criteria are a value <= 0 or an open lending of at least 365 days. X goes by its value and
// A5 by its 424 days; A1's lending is closed, A3's is too young and A6 already carries the flag.
TEST_F(Disposal, ValueAndOpenLendingFlagExactlyTheirFilmsCloseTheLendingAndLogTheRun) {
  AddFilm({{u"CIM", u"A1"}, {u"ERT", u"2000"}, {u"BAR", u"100"}, {u"AR", u"200"}, {u"KOLCS", u""}, {u"SELEJT", u""}});
  AddFilm({{u"CIM", u"A3"}, {u"ERT", u"500"}, {u"KOLCS", u"Y"}, {u"SELEJT", u""}});
  AddFilm({{u"CIM", u"A5"}, {u"ERT", u"1000"}, {u"BAR", u"700"}, {u"AR", u"800"}, {u"KOLCS", u"Y"},
           {u"SELEJT", u""}, {u"LEIRAS", u"Első sor\r\nMásodik sor"}});
  AddFilm({{u"CIM", u"A6"}, {u"ERT", u"0"}, {u"SELEJT", u"Y"}});  // flagged before: not again
  AddFilm({{u"CIM", u"X"}, {u"ERT", u"0"}, {u"BAR", u"0"}, {u"AR", u"0"}, {u"JATEKI", u""}});
  AddLending(u"A1", u"2013.01.01", u"2013.02.01");  // closed by a return: no longer open
  AddLending(u"A3", u"2015.02.20", u"");             // 9 days
  AddLending(u"A5", u"2014.01.01", u"");             // 424 days
  // The tables' views before the run, which come back after it.
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  TDozTable& film = *DataModule2->tbl_F_Data;
  // The run has to get past these views: the film filter lets through A1 alone, and the lendings'
  // filter text fits none of them. The lendings' index, text and switch and the films' switch are
  // checked again afterwards.
  koa.SetIndexName(u"EDT");
  koa.SetFilterText(u"KINEK = 'Nobody'");
  film.SetFilterText(u"CIM = 'A1'");
  film.SetFiltered(true);

  TCriteria c;
  c.ValueRelation = u"<=";
  c.Value = u"0";
  c.Days = u"365";
  RunDisposal(c, Cards, [](TForm223& form) {
    EXPECT_EQ(form.Label3->Caption(), u"2");
    EXPECT_EQ(form.Label5->Caption(), u"100%");
    // Two films are flagged, but the bar stands at 5: A1, A3 and the already flagged A6 are walked
    // too.
    EXPECT_EQ(form.ProgressBar1->Position(), 5);
  });
  EXPECT_EQ(Driver.LastCursor(), ui::crDefault);
  for (const char16_t* title : {u"A5", u"X", u"A6"}) EXPECT_EQ(FilmField(title, u"SELEJT"), u"Y") << rtl::ToUtf8(title);
  for (const char16_t* title : {u"A1", u"A3"}) EXPECT_EQ(FilmField(title, u"SELEJT"), u"") << rtl::ToUtf8(title);
  EXPECT_EQ(FilmField(u"A5", u"KOLCS"), u"");
  EXPECT_EQ(FilmField(u"A3", u"KOLCS"), u"Y");
  // The log row has the count 2, then the sums over A5 and X: 700 + 0, 800 + 0 and 1000 + 0. FELTB
  // is empty because the condition was not ticked.
  EXPECT_EQ(LogRows(), std::vector<String>{u"2015.03.01|Érték <= 0||Ny. Kölcs.-i idő >= 365|" +
                                           rtl::FromUtf8(Cards.string()) + u"|2|700|800|1000"});
  EXPECT_EQ(koa.IndexName(), u"EDT");
  EXPECT_EQ(koa.Filter(), u"KINEK = 'Nobody'");
  EXPECT_FALSE(koa.Filtered());
  EXPECT_TRUE(film.Filtered());
  koa.SetFiltered(false);
  // The rows come in the order of the date taken, from the index EDT. A5's record has the run's
  // day as return date and the mark "Y"; the other two are as entered.
  EXPECT_EQ(RowsInOrder(koa, {u"CIM", u"EDAT", u"VDAT", u"SELEJT"}),
            (std::vector<String>{u"A1|2013.01.01|2013.02.01|", u"A5|2014.01.01|2015.03.01|Y", u"A3|2015.02.20||"}));

  // One card per flagged film in the run's order, the lending closed before A5's card.
  const std::string file = ReadFile(Cards);
  const size_t ruleLength = 99 + 2;
  // The label fills 15 places and ": " two more, so the value starts at byte 17 and "A5" ends at
  // 19. Each accented letter is one byte, which keeps byte offsets equal to character offsets.
  EXPECT_EQ(file.substr(0, 19), "C\xEDm            : A5");
  EXPECT_NE(file.find("K\xF6lcs\xF6n\xF6zve    : \r\n"), std::string::npos);
  EXPECT_NE(file.find("Le\xEDr\xE1s         : Els\xF5 sor\r\n                 M\xE1sodik sor\r\n"),
            std::string::npos);
  size_t lines = 0;
  for (char ch : file) lines += ch == '\n';
  // A5's card has 39 lines because its description takes two; X's has 38, each count including the
  // line of dashes.
  EXPECT_EQ(lines, 39u + 38u);
  // X's card is the last 808 bytes: it starts with the title line and ends with the 101 bytes of
  // dashes and CR LF. A change of the card's layout or of AddFilm's values changes this number.
  const std::string last = file.substr(file.size() - 808);
  EXPECT_EQ(last.substr(0, 19), "C\xEDm            : X\r");
  EXPECT_EQ(last.substr(last.size() - ruleLength), std::string(99, '-') + "\r\n");
}

// B1 fits both the value (0 < 1) and the condition (2 <= 2) but is counted once, B2 goes by its
// condition alone, and B3 misses all three criteria with 9, 3 and exactly 365 days.
TEST_F(Disposal, ConditionFlagsByTheFirstCriterionThatHoldsAndCountsOnce) {
  AddFilm({{u"CIM", u"B1"}, {u"ERT", u"0"}, {u"ALL", u"2"}});
  AddFilm({{u"CIM", u"B2"}, {u"ERT", u"9"}, {u"ALL", u"2"}});
  AddFilm({{u"CIM", u"B3"}, {u"ERT", u"9"}, {u"ALL", u"3"}});
  AddLending(u"B3", u"2014.03.01", u"");  // exactly 365 days: "=" holds, ">" does not
  AddLending(u"B1", u"2015.02.01", u"");  // young, but its film goes by its value
  // The filter is off so that it cannot hide B1 from FindKey, and the ASSERT keeps Edit from
  // changing another film. AddLending leaves KOLCS alone, so the flag of the open lending is set
  // here.
  DataModule2->tbl_F_Data->SetFiltered(false);
  ASSERT_TRUE(DataModule2->tbl_F_Data->FindKey({data::Variant(String(u"B1"))}));
  DataModule2->tbl_F_Data->Edit();
  DataModule2->tbl_F_Data->FieldByName(u"KOLCS")->SetAsString(u"Y");
  DataModule2->tbl_F_Data->Post();
  TCriteria c;
  c.ValueRelation = u"<";
  c.Value = u"1";
  c.ConditionRelation = u"<=";
  c.Condition = u"2";
  c.DaysRelation = u">";
  c.Days = u"365";
  RunDisposal(c, {});
  // The count is 2 and ERT is 0 + 9 = 9. BAR and AR come to 2 from what AddFilm fills in, 1 for
  // each film.
  EXPECT_EQ(LogRows(), std::vector<String>{u"2015.03.01|Érték < 1|Állapot <= 2|Ny. Kölcs.-i idő > 365|Nem készült|2|2|2|9"});
  EXPECT_EQ(FilmField(u"B3", u"SELEJT"), u"");
  // The film flagged by its value has its open lending closed on the run's day.
  EXPECT_EQ(FilmField(u"B1", u"KOLCS"), u"");
  DataModule2->tbl_KOA_data->SetFiltered(false);
  EXPECT_EQ(RowsInOrder(*DataModule2->tbl_KOA_data, {u"CIM", u"VDAT", u"SELEJT"}),
            (std::vector<String>{u"B1|2015.03.01|Y", u"B3||"}));
  // The second run takes "=" with the same 365 days and now finds B3. B1 and B2 are flagged
  // already, so the new log row counts 1.
  TCriteria exact;
  exact.DaysRelation = u"=";
  exact.Days = u"365";
  RunDisposal(exact, {});
  EXPECT_EQ(FilmField(u"B3", u"SELEJT"), u"Y");
  EXPECT_EQ(LogRows().back(), u"2015.03.01|||Ny. Kölcs.-i idő = 365|Nem készült|1|1|1|9");
}

// C1 fits by its value and is dealt with first; then C2, whose value 7 does not fit, needs the age
// of its lending, and month 13 stops the run before C3.
TEST_F(Disposal, ARunFailingMidwayChangesNothingLogsNothingAndPutsTheTablesBack) {
  AddFilm({{u"CIM", u"C1"}, {u"ERT", u"0"}, {u"BAR", u"5"}, {u"KOLCS", u"Y"}});
  AddFilm({{u"CIM", u"C2"}, {u"ERT", u"7"}});
  AddFilm({{u"CIM", u"C3"}, {u"ERT", u"0"}});
  AddLending(u"C1", u"2015.01.01", u"");
  AddLending(u"C2", u"2014.13.45", u"");  // no date: the run cannot go on
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  const String index = koa.IndexName();
  TCriteria c;
  c.ValueRelation = u"<=";
  c.Value = u"0";
  c.Days = u"1";
  Driver.AnswerBox(ui::IDOK);  // the error report
  RunDisposal(c, Cards, [](TForm223& form) { EXPECT_EQ(form.Label3->Caption(), u"0"); });
  ASSERT_FALSE(Driver.Boxes().empty());
  EXPECT_NE(Driver.Boxes().back().Text.find(u"2014.13.45"), String::npos) << rtl::ToUtf8(Driver.Boxes().back().Text);
  EXPECT_EQ(FilmField(u"C1", u"SELEJT"), u"") << "C1 was flagged before the error";
  EXPECT_EQ(FilmField(u"C1", u"KOLCS"), u"Y");
  EXPECT_EQ(FilmField(u"C3", u"SELEJT"), u"");
  EXPECT_EQ(koa.IndexName(), index);
  EXPECT_EQ(koa.Filter(), u"");
  EXPECT_FALSE(koa.Filtered());
  koa.SetIndexName(u"CIM");
  EXPECT_EQ(RowsInOrder(koa, {u"CIM", u"VDAT", u"SELEJT"}), (std::vector<String>{u"C1||", u"C2||"}));
  EXPECT_TRUE(LogRows().empty());
  // The database's rollback does not reach files, so the run itself has to empty the card file.
  EXPECT_EQ(ReadFile(Cards), "") << "C1's card was written before the error";
  EXPECT_FALSE(DataModule2->DozDatabase1->InTransaction());
  EXPECT_EQ(Driver.LastCursor(), ui::crDefault);
}

TEST_F(Disposal, ACardFileThatCannotBeMadeChangesNothing) {
  AddFilm({{u"CIM", u"D1"}, {u"ERT", u"0"}});
  TCriteria c;
  c.Value = u"0";
  Driver.AnswerBox(ui::IDOK);
  RunDisposal(c, std::filesystem::path(Db8()) / "no such folder" / "cards.txt");
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_TRUE(Driver.Boxes()[0].Text.starts_with(u"Cannot create file")) << rtl::ToUtf8(Driver.Boxes()[0].Text);
  EXPECT_EQ(Driver.Boxes()[0].Caption, kRunCaption);
  EXPECT_EQ(FilmField(u"D1", u"SELEJT"), u"");
  EXPECT_TRUE(LogRows().empty());
}

TEST_F(Disposal, ADeclinedOverwriteRunsWithoutAFileAndAnEmptyTableShowsZero) {
  {
    std::ofstream(Cards) << "keep";
  }
  AddFilm({{u"CIM", u"E1"}, {u"ERT", u"0"}});
  TCriteria c;
  c.Value = u"0";
  // "No" does not abort: the run goes on without cards, the old text stays in the file and the log
  // says that none was made.
  Driver.AnswerBox(ui::IDNO);
  RunDisposal(c, Cards);
  EXPECT_EQ(Driver.Boxes().at(0).Text, u"A megadott export állománynév már létezik !  Felülírható?");
  EXPECT_EQ(Driver.Boxes().at(0).Caption, u"Felülírás:");
  EXPECT_EQ(ReadFile(Cards), "keep");
  EXPECT_EQ(LogRows(), std::vector<String>{u"2015.03.01|Érték = 0|||Nem készült|1|1|1|0"});

  // Films gone: nothing to walk, no share to divide.
  DataModule2->tbl_F_Data->SetActive(false);
  DataModule2->tbl_F_Data->EmptyTable();
  DataModule2->tbl_F_Data->SetActive(true);
  // The file still exists from the first part, so the question comes again; "Yes" replaces its
  // text, and with no film walked no card follows.
  Driver.AnswerBox(ui::IDYES);
  RunDisposal(c, Cards, [](TForm223& form) {
    EXPECT_EQ(form.Label5->Caption(), u"0%");
    EXPECT_EQ(form.Label3->Caption(), u"0");
  });
  EXPECT_EQ(ReadFile(Cards), "");
  EXPECT_EQ(LogRows().back(), u"2015.03.01|Érték = 0||" "|" + rtl::FromUtf8(Cards.string()) + u"|0|0|0|0");
}

TEST_F(Disposal, TheChosenFileGetsTxtOnlyWithoutExtensionUnderTheTextFilter) {
  struct Case {
    const char* Chosen;
    int Filter;
    bool Accept;
    const char* Shown;
  };
  // With filter 1 a name without extension gets ".txt"; an extension of its own or filter 2 leaves
  // the name alone. An accepted empty name drops the file chosen before it, and a cancelled dialog
  // shows the same text.
  const Case cases[] = {{"/tmp/lista", 1, true, "/tmp/lista.txt"},
                        {"/tmp/lista.dat", 1, true, "/tmp/lista.dat"},
                        {"/tmp/lista", 2, true, "/tmp/lista"},
                        {"", 1, true, "Nem készül."},
                        {"/tmp/lista", 1, false, "Nem készül."}};
  Driver.OnWindow(u"Form223", [&](ui::TCustomForm&) {
    TTestPlatform::Click(*Run->CheckBox1);
    for (const Case& c : cases) {
      Driver.AnswerDialog([&](ui::TCommonDialog& d) {
        auto& dialog = static_cast<ui::TSaveDialog&>(d);
        EXPECT_EQ(dialog.FileName, u"");
        EXPECT_EQ(dialog.Title, u"Export állomány:");
        dialog.FileName = rtl::FromUtf8(c.Chosen);
        dialog.FilterIndex = c.Filter;
        return c.Accept;
      });
      TTestPlatform::Click(*Run->SpeedButton1);
      EXPECT_EQ(Run->Label1->Caption(), rtl::FromUtf8(c.Shown)) << c.Chosen;
    }
    TTestPlatform::Click(*Run->BitBtn1);
  });
  Run->ShowModal();
}

TEST_F(Disposal, TheCriteriaSwitchTheirControlsAndTheRunButton) {
  Driver.OnWindow(u"Form223", [&](ui::TCustomForm&) {
    EXPECT_FALSE(Run->BitBtn2->Enabled());
    EXPECT_FALSE(Run->ComboBox3->Enabled());
    TTestPlatform::Click(*Run->CheckBox2);
    EXPECT_TRUE(Run->ComboBox2->Enabled());
    EXPECT_TRUE(Run->ComboBox3->Enabled());
    EXPECT_FALSE(Run->ComboBox1->Enabled());
    for (ui::TControl* c : std::initializer_list<ui::TControl*>{Run->BitBtn2, Run->SpeedButton1, Run->Label1,
                                                                Run->Label5, Run->ProgressBar1})
      EXPECT_TRUE(c->Enabled()) << rtl::ToUtf8(c->Name());
    // Enter toggles a criterion box.
    TTestPlatform::Focus(*Run->CheckBox3);
    Run->CheckBox3->UserKeyPress(u'\r');
    EXPECT_TRUE(Run->CheckBox3->Checked());
    EXPECT_TRUE(Run->MaskEdit2->Enabled());
    // Moves the relation away from its start, so the ">=" after BitBtn3 can come from the reset
    // alone.
    Run->ComboBox4->SetText(u">");
    TTestPlatform::Click(*Run->BitBtn3);
    for (ui::TCheckBox* box : {Run->CheckBox1, Run->CheckBox2, Run->CheckBox3}) EXPECT_FALSE(box->Checked());
    EXPECT_FALSE(Run->BitBtn2->Enabled());
    EXPECT_FALSE(Run->MaskEdit2->Enabled());
    EXPECT_EQ(Run->ComboBox4->Text(), u">=");
    EXPECT_EQ(rtl::Trim(Run->MaskEdit2->Text()), u"365");
    TTestPlatform::Click(*Run->BitBtn1);
  });
  Run->ShowModal();
}

// ---- aftercare ----

class Aftercare : public Disposal {
 protected:
  // Two films are flagged and one is not. D has one lending closed by a return and two by
  // disposals. O'Brien has an apostrophe, which would end a quoted filter text early if left
  // single. Kept's lending ended on the run's day without the mark "Y", so the date alone must not
  // select it.
  void SetUp() override {
    Disposal::SetUp();
    AddFilm({{u"CIM", u"D"}, {u"KOLCS", u""}, {u"SELEJT", u"Y"}});
    AddFilm({{u"CIM", u"O'Brien"}, {u"KOLCS", u""}, {u"SELEJT", u"Y"}});
    AddFilm({{u"CIM", u"Kept"}, {u"KOLCS", u""}, {u"SELEJT", u""}});
    AddLending(u"D", u"2011.01.01", u"2011.02.01");               // closed by a return
    AddLending(u"D", u"2012.01.01", u"2013.06.01", u"Y");         // closed by the first disposal
    AddLending(u"D", u"2014.01.01", u"2015.03.01", u"Y");         // closed by the second disposal
    AddLending(u"O'Brien", u"2014.05.05", u"2015.03.01", u"Y");
    AddLending(u"Kept", u"2014.05.05", u"2015.03.01", u"");
  }
  static std::vector<String> Lendings() {
    TDozTable& koa = *DataModule2->tbl_KOA_data;
    koa.SetFiltered(false);
    const String index = koa.IndexName();
    koa.SetIndexName(u"EDT");
    std::vector<String> rows = RowsInOrder(koa, {u"CIM", u"EDAT", u"VDAT", u"SELEJT"});
    koa.SetIndexName(index);
    return rows;
  }
};

TEST_F(Aftercare, TheWithdrawalReopensOnlyTheLaterLendingAndGivesVSezBack) {
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  koa.SetIndexName(u"KNK");
  // Two runs, with v_sez at true and then at false: it must be true while films are posted and
  // come back to its old value. The second run finds nothing flagged and may post no film, so
  // `during` starts at true there.
  for (bool before : {true, false}) {
    DataModule2->v_sez = before;
    bool during = !before;
    DataModule2->tbl_F_Data->AfterPost = [&](data::TDataSet*) { during = DataModule2->v_sez; };
    ClickRun(*Withdraw, true, u"Form226");
    // The hook refers to `during` of this pass and must be gone before the pass ends.
    DataModule2->tbl_F_Data->AfterPost = nullptr;
    EXPECT_TRUE(during);
    EXPECT_EQ(DataModule2->v_sez, before);
    if (!before) continue;
    EXPECT_EQ(Withdraw->Label3->Caption(), u"2");
    EXPECT_EQ(Withdraw->Label4->Caption(), u"2");
    EXPECT_EQ(Withdraw->Label6->Caption(), u"100%");
    EXPECT_EQ(FilmField(u"D", u"SELEJT"), u"");
    EXPECT_EQ(FilmField(u"D", u"KOLCS"), u"Y");
    EXPECT_EQ(FilmField(u"O'Brien", u"KOLCS"), u"Y");
    // D and O'Brien each get one lending reopened, with VDAT and SELEJT emptied. D's older one,
    // closed on 2013.06.01, keeps both.
    EXPECT_EQ(Lendings(), (std::vector<String>{u"D|2011.01.01|2011.02.01|", u"D|2012.01.01|2013.06.01|Y",
                                               u"D|2014.01.01||", u"O'Brien|2014.05.05||",
                                               u"Kept|2014.05.05|2015.03.01|"}));
    EXPECT_EQ(koa.IndexName(), u"KNK");
    // A second run finds nothing flagged.
    Driver.AnswerBox(ui::IDOK);
  }
  EXPECT_EQ(Driver.Boxes().back().Text, u"Nincsenek selejtezettként megjelölt filmek !!!");
  EXPECT_EQ(Driver.Boxes().back().Caption, u"Selejtezett jelölés eltávolítása:");
}

TEST_F(Aftercare, TheDeletionRemovesTheFilmsAndTheLendingsTheRunsClosed) {
  TDozTable& film = *DataModule2->tbl_F_Data;
  // This text would hide both flagged films; the run must neither be limited by it nor lose it,
  // and the switch must still be off afterwards.
  film.SetFilterText(u"CIM = 'Kept'");
  DataModule2->v_sez = false;
  ClickRun(*Delete, true, u"Form225");
  EXPECT_FALSE(DataModule2->v_sez);
  EXPECT_EQ(Delete->Label3->Caption(), u"2");
  // Two lendings of D and one of O'Brien carry "Y"; D's returned one and Kept's do not, and they
  // remain.
  EXPECT_EQ(Delete->Label4->Caption(), u"3");
  EXPECT_EQ(Delete->Label6->Caption(), u"100%");
  EXPECT_EQ(Delete->ProgressBar1->Position(), 2);
  EXPECT_EQ(film.Filter(), u"CIM = 'Kept'");
  EXPECT_FALSE(film.Filtered());
  EXPECT_EQ(RowsInOrder(film, {u"CIM"}), std::vector<String>{u"Kept"});
  EXPECT_EQ(Lendings(), (std::vector<String>{u"D|2011.01.01|2011.02.01|", u"Kept|2014.05.05|2015.03.01|"}));
  Driver.AnswerBox(ui::IDOK);
  ClickRun(*Delete, true, u"Form225");
  EXPECT_EQ(Driver.Boxes().back().Caption, u"Selejtezett filmek törlése:");
}

// The second flagged film (O'Brien) cannot be written: the run keeps nothing of the first (D)
// either, and no lending is deleted or reopened.
TEST_F(Aftercare, ARunWhoseSecondFilmFailsChangesNoFilmAndNoLending) {
  TDozTable& film = *DataModule2->tbl_F_Data;
  // Taken before either run; the withdrawal also starts from these records, so it depends on the
  // deletion having been undone.
  const std::vector<String> lendings = Lendings();
  for (bool withdraw : {false, true}) {
    SCOPED_TRACE(withdraw ? "withdrawal" : "deletion");
    // The film table's own rules are kept, called for the other films and put back after each run;
    // otherwise the second pass would wrap the first pass's hooks.
    const data::TDataSetNotifyEvent deleteRule = film.BeforeDelete, postRule = film.BeforePost;
    auto failing = [](data::TDataSetNotifyEvent rule) {
      return [rule](data::TDataSet* d) {
        if (d->FieldByName(u"CIM")->AsString() == u"O'Brien") throw rtl::EDatabaseError(u"disk full");
        if (rule) rule(d);
      };
    };
    film.BeforeDelete = failing(deleteRule);
    film.BeforePost = failing(postRule);
    Driver.AnswerBox(ui::IDOK);  // the error
    if (withdraw)
      ClickRun(*Withdraw, true, u"Form226");
    else
      ClickRun(*Delete, true, u"Form225");
    film.BeforeDelete = deleteRule;
    film.BeforePost = postRule;
    EXPECT_EQ(Driver.Boxes().back().Text, u"disk full");
    for (const char16_t* title : {u"D", u"O'Brien"}) {
      EXPECT_EQ(FilmField(title, u"SELEJT"), u"Y") << rtl::ToUtf8(title);
      EXPECT_EQ(FilmField(title, u"KOLCS"), u"") << rtl::ToUtf8(title);
    }
    EXPECT_EQ(Lendings(), lendings);
    EXPECT_FALSE(DataModule2->DozDatabase1->InTransaction());
  }
}

TEST_F(Aftercare, WithoutTheBoxTheLendingsStayAsTheyAre) {
  ClickRun(*Delete, false, u"Form225");
  EXPECT_EQ(Delete->Label4->Caption(), u"0");
  EXPECT_EQ(Lendings().size(), 5u);
  EXPECT_EQ(FilmField(u"D", u"CIM"), u"<none>");
}

// ---- the log ----

class DisposalLog : public Disposal {
 protected:
  void SetUp() override {
    Disposal::SetUp();
    TDozTable& log = *DataModule2->tbl_S_Naplo;
    // The first and last day of 2014, one day inside, and the neighbours on either side, so a
    // bound that is off by one day changes the count.
    for (const char16_t* day : {u"2013.12.31", u"2014.01.01", u"2014.06.15", u"2014.12.31", u"2015.01.01"}) {
      log.Append();
      log.FieldByName(u"SDAT")->SetAsString(day);
      log.FieldByName(u"EXPALL")->SetAsString(u"Nem készült");
      log.Post();
    }
  }
  // Shows the log window and, from it, the filter dialog with the two days and the choice.
  void Filter(const String& start, const String& end, bool on, std::function<void(TForm229&)> after = nullptr) {
    // The click on SpeedButton2 opens the filter dialog from inside the log window's action, so
    // both actions are registered before Log shows. BitBtn1 closes the log once the dialog has
    // returned.
    Driver.OnWindow(u"Form227", [&](ui::TCustomForm&) {
      TTestPlatform::Click(*Log->SpeedButton2);
      TTestPlatform::Click(*Log->BitBtn1);
    });
    Driver.OnWindow(u"Form229", [&](ui::TCustomForm&) {
      TTestPlatform::Type(*LogFilter->Edit1, start);
      TTestPlatform::Type(*LogFilter->Edit2, end);
      TTestPlatform::Click(on ? *static_cast<ui::TControl*>(LogFilter->RadioButton1) : *LogFilter->RadioButton2);
      TTestPlatform::Click(*LogFilter->BitBtn2);
      if (after) after(*LogFilter);
      TTestPlatform::Click(*LogFilter->BitBtn1);
    });
    Log->ShowModal();
  }
};

TEST_F(DisposalLog, TheFilterOf2014ListsExactlyThe2014Runs) {
  TDozTable& log = *DataModule2->tbl_S_Naplo;
  Filter(u"2014.01.01", u"2014.12.31", true, [](TForm229& f) { EXPECT_EQ(f.Label2->Caption(), u"Bekapcsolva"); });
  EXPECT_EQ(log.Filter(), u"SDAT >= '2014.01.01'AND SDAT <= '2014.12.31'");
  EXPECT_EQ(Log->Label2->Caption(), u"3");
  EXPECT_EQ(RowsInOrder(log, {u"SDAT"}), (std::vector<String>{u"2014.01.01", u"2014.06.15", u"2014.12.31"}));
  // The next showing keeps the filter and counts it.
  Driver.OnWindow(u"Form227", [&](ui::TCustomForm&) {
    EXPECT_EQ(Log->Label2->Caption(), u"3");
    TTestPlatform::Click(*Log->BitBtn1);
  });
  Log->ShowModal();
}

TEST_F(DisposalLog, BoundsAsTextsAndTheOffSwitch) {
  TDozTable& log = *DataModule2->tbl_S_Naplo;
  Filter(u"", u"", true);
  EXPECT_EQ(Log->Label2->Caption(), u"0");
  // The bounds are compared as texts: "2014" sorts before "2014.01.01", so a year alone works as a
  // start.
  Filter(u"2014", u"2014.12.31", true);
  EXPECT_EQ(RowsInOrder(log, {u"SDAT"}), (std::vector<String>{u"2014.01.01", u"2014.06.15", u"2014.12.31"}));
  // With the switch off the new bounds are still stored as the filter's text, but the table is not
  // filtered, so the count is 5 again.
  Filter(u"2014.06", u"2015.12", false, [](TForm229& f) {
    EXPECT_EQ(f.Label2->Caption(), u"Kikapcsolva");
    // "Alaphelyzet" empties the entries and leaves the table as it is.
    TTestPlatform::Click(*f.BitBtn3);
    EXPECT_EQ(f.Edit1->Text(), u"");
    EXPECT_TRUE(f.RadioButton2->Checked());
  });
  EXPECT_FALSE(log.Filtered());
  EXPECT_EQ(log.Filter(), u"SDAT >= '2014.06'AND SDAT <= '2015.12'");
  EXPECT_EQ(Log->Label2->Caption(), u"5");
  // The apostrophe in the bound is doubled, so O' becomes 'O''' and does not end the quoted text.
  EXPECT_EQ(LogDateFilter(u"O'", u"x"), u"SDAT >= 'O'''AND SDAT <= 'x'");
}

TEST_F(DisposalLog, TheSearchFindsTheNearestRunAndThePrintPreviewsTheLog) {
  TDozTable& log = *DataModule2->tbl_S_Naplo;
  new reports::TQuickReport228(ui::Application);
  Driver.OnWindow(u"Form227", [&](ui::TCustomForm&) {
    EXPECT_EQ(Log->Label2->Caption(), u"5");
    // No run is dated 2014.02; the next one in date order is 2014.06.15.
    TTestPlatform::Type(*Log->Edit1, u"2014.02");
    EXPECT_EQ(log.FieldByName(u"SDAT")->AsString(), u"2014.06.15");
    TTestPlatform::Click(*Log->SpeedButton1);
    TTestPlatform::Click(*Log->BitBtn1);
  });
  Log->ShowModal();
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  int days = 0;
  for (const report::TReportPage& page : report::RecordedPreviews()[0].Pages)
    for (const report::TPageItem& item : page.Items) days += item.Text.starts_with(u"201");
  EXPECT_EQ(days, 5);
}

}  // namespace
}  // namespace lending
