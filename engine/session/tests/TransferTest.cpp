// Tests of the flat interface's export, import and search-and-replace, on a Film table, with a
// recording external table standing in for the components' files.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/foundation/DozFieldCodecs.h"
#include "engine/session/DozInterfaceTransfer.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using interfacetest::RecordImage;
// Column numbers count from 1, with Id as 1. The rows in TRecording count from 0, so Title is
// Posted[n][1] when all columns are exported.
constexpr int16_t kTitleNo = 2, kPriceNo = 3, kCountNo = 4;

// What a recording table saw, and the rows it offers for reading.
struct TRecording {
  std::vector<std::pair<String, int16_t>> Columns;  // AddColumn's name and type
  // An empty optional marks a column that was not set between Append and Post, as distinct from
  // one set to an empty text.
  std::vector<std::vector<std::optional<String>>> Posted;
  std::vector<size_t> FlushedAfter;  // the number of posted rows at each flush
  std::vector<std::vector<String>> Source;
  bool Opened = false, Closed = false;
  String Name;
};

// Keeps its results in a TRecording owned by the test, because the engine owns the table object
// and may destroy it before the test looks. The recording must therefore outlive the table.
class TRecordingTable : public TExternalTable {
 public:
  explicit TRecordingTable(TRecording& R) : FR(R) {}
  int ColumnCount() const override {
    // When writing, the columns are those added so far; when reading, the width of the first
    // source row counts, so all rows of Source need the same length.
    return Writing ? static_cast<int32_t>(FR.Columns.size())
                   : (FR.Source.empty() ? 0 : static_cast<int32_t>(FR.Source[0].size()));
  }
  String GetColumnName(int Index) const override { return FR.Columns.at(Index).first; }
  int16_t GetColumnType(int Index) const override { return FR.Columns.at(Index).second; }
  int32_t GetColumnWidth(int) const override { return 0; }
  void AddColumn(const String& Name, int16_t Type, int32_t) override { FR.Columns.emplace_back(Name, Type); }
  int64_t Size() override { return static_cast<int64_t>(FR.Source.size()); }
  int64_t Position() override { return FRow; }
  String GetFieldString(int Index) override { return FR.Source.at(FRow).at(Index); }
  void SetFieldString(int Index, const String& Text) override {
    if (FRowValues.size() <= static_cast<size_t>(Index)) FRowValues.resize(Index + 1);
    FRowValues[Index] = Text;
  }
  void Open() override {
    FR.Opened = true;
    FR.Name = TableName();
  }
  void Close() override { FR.Closed = true; }
  void First() override { FRow = 0; }
  void Next() override { ++FRow; }
  bool Eof() override { return FRow >= static_cast<int32_t>(FR.Source.size()); }
  void Append() override {
    if (!Writing) throw ETable(u"Must be in writing mode to append", 0);
    // Clears the row to one empty value per added column, so that nothing of the previously posted
    // row carries over into this one.
    FRowValues.assign(FR.Columns.size(), std::nullopt);
  }
  void Post() override { FR.Posted.push_back(FRowValues); }
  // Stores how many rows were posted before the flush, which lets a test check the flush interval
  // and not just that a flush happened.
  void Flush() override { FR.FlushedAfter.push_back(FR.Posted.size()); }

 private:
  TRecording& FR;
  int32_t FRow = 0;
  std::vector<std::optional<String>> FRowValues;
};

// The interface fixture with a table Film (Id, Title, Price, Count) indexed by Price, open
// through FFilm, and the recording table installed as every kind of the factory.
class Transfer : public interfacetest::InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    ASSERT_EQ(interfacetest::CreateTable(FDir.Path("db/Film.tdbt"),
                                         {{u"Id", kColumnTypeRecordId, 1},
                                          {u"Title", kColumnTypeWideString, 20},
                                          {u"Price", kColumnTypeFloat, 0},
                                          {u"Count", kColumnTypeInteger, 0}},
                                         {{u"ByPrice", u"Price"}}),
              0);
    FFilmRltn = DozSessOpenTable(FSess, u"Film", u"", 15, true, false);
    ASSERT_GT(FFilmRltn, 0);
    FFilm = DozTableCreate(FFilmRltn, u"f");
    ASSERT_GT(FFilm, 0);
    TExternalTableFactory Factory;
    // The factory is shared state outside the fixture and its functions capture this, so it must
    // be replaced before the fixture goes away; TearDown does that first.
    Factory.PlainText = [this](char, char, bool, TDozCharSet) { return Make(); };
    Factory.Xml = [this] { return Make(); };
    Factory.DBase = [this](TdwFileSystem&, TDozCharSet, const TDozRelation*, int32_t) { return Make(); };
    Factory.DozTable = [this](TDozCatalog&, int16_t, std::vector<std::unique_ptr<TDozColumnDef>>) {
      return Make();
    };
    SetExternalTableFactory(std::move(Factory));
  }
  void TearDown() override {
    SetExternalTableFactory({});
    DozTableDelete(FFilm);
    InterfaceFixture::TearDown();
  }
  std::unique_ptr<TExternalTable> Make() { return std::make_unique<TRecordingTable>(FRec); }

  // Appends Count films "T<n>" priced n (1-based) with Count 42.
  void AppendFilms(int32_t Count) {
    RecordImage Image(FFilm);
    for (int32_t N = 1; N <= Count; ++N) {
      // The order matters: Append opens a new record, GetRecord fetches its image, the fields are
      // changed in that image, SetRecord hands it back and only AppendConfirm commits it. A failed
      // ASSERT leaves just this helper, not the calling test.
      ASSERT_EQ(DozTableAppend(FFilm), 0);
      ASSERT_EQ(DozTableGetRecord(FFilm, Image.Data(), 0), 0);
      Image.SetWide(kTitleNo, u"T" + IntToStr(N));
      WriteDoubleField(Image.Data(), Image.Spec(kPriceNo).InternalPosition, Image.Spec(kPriceNo).InternalSize,
                       Image.HasNullByte(kPriceNo), 6, N, false);
      Image.SetInt32(kCountNo, 42);
      ASSERT_EQ(DozTableSetRecord(FFilm, Image.Data(), 0), 0);
      ASSERT_EQ(DozTableAppendConfirm(FFilm), 0) << LastError();
    }
  }
  // Moves the FFilm cursor to the record and leaves it there. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  double PriceAt(int32_t RecNo) {
    EXPECT_GE(DozTableSetRecNo(FFilm, static_cast<uint32_t>(RecNo)), 0);
    RecordImage Image(FFilm);
    EXPECT_EQ(DozTableGetRecord(FFilm, Image.Data(), 0), 0);
    double D = 0;
    ReadDoubleField(Image.Data(), Image.Spec(kPriceNo).InternalPosition, Image.Spec(kPriceNo).InternalSize,
                    Image.HasNullByte(kPriceNo), 6, D);
    return D;
  }
  TDozServices& Services() { return TDozLocalSession::GetLocalSession(FSess).Services(); }

  TRecording FRec;
  int16_t FFilmRltn = 0;
  int16_t FFilm = 0;
  // A column map has one entry per table column, giving the 1-based column of the external table,
  // or 0 to leave it out. This one maps each column to itself; {0, 1, 2, 0} ties Title to external
  // column 1 and Price to 2.
  const TColumnList FAll{1, 2, 3, 4};
};

TEST_F(Transfer, ExportReportsProgressFlushesAndWritesNumbersWithoutBlanks) {
  AppendFilms(250);
  std::vector<std::pair<int32_t, int32_t>> Calls;
  const auto Progress = [&](int32_t Pos, int32_t Total) -> int16_t {
    Calls.emplace_back(Pos, Total);
    return 0;
  };
  EXPECT_EQ(DozTableExportToText(FFilm, u"out", '"', ';', true, tcsAnsi, FAll, u"", Progress), 250);
  // One report at 0, one after every second row (125 for 250 rows) and a closing one make 127. The
  // last two are therefore both (250, 250).
  ASSERT_EQ(Calls.size(), 127u);
  EXPECT_EQ(Calls.front(), std::make_pair(0, 250));
  for (int32_t I = 1; I <= 125; ++I) EXPECT_EQ(Calls[I], std::make_pair(2 * I, 250));
  EXPECT_EQ(Calls.back(), std::make_pair(250, 250));
  // A flush follows each full hundred rows; the remaining 50 get none of their own before the
  // table is closed.
  EXPECT_EQ(FRec.FlushedAfter, (std::vector<size_t>{100, 200}));
  EXPECT_TRUE(FRec.Closed);
  EXPECT_EQ(FRec.Name, u"out");
  ASSERT_EQ(FRec.Columns.size(), 4u);
  EXPECT_EQ(FRec.Columns[1], std::make_pair(String(u"Title"), kColumnTypeWideString));
  ASSERT_EQ(FRec.Posted.size(), 250u);
  EXPECT_EQ(FRec.Posted[6][1], std::optional<String>(u"T7"));
  EXPECT_EQ(FRec.Posted[6][3], std::optional<String>(u"42"));
}

TEST_F(Transfer, ExportConditionMapAndBreak) {
  AppendFilms(30);
  // Only Title, into the first column; the level-6 table takes an SQL condition.
  EXPECT_EQ(DozTableExportToXml(FFilm, u"x", {0, 1, 0, 0}, u"Price > 27", {}), 3);
  ASSERT_EQ(FRec.Posted.size(), 3u);
  // Prices 28, 29 and 30 pass the condition, so the first row written is film 28, with its title
  // in the only mapped column.
  EXPECT_EQ(FRec.Posted[0][0], std::optional<String>(u"T28"));
  // A stop answered at the second report keeps what was written and records 114.
  FRec = {};
  int Reports = 0;
  EXPECT_EQ(DozTableExportToDBase(FFilm, u"d", tcsAnsi, FAll, u"",
                                  [&](int32_t, int32_t) -> int16_t { return ++Reports == 2 ? 1 : 0; }),
            1);
  // Stopping is not answered with a negative result; the caller can tell it from a complete export
  // by this recorded code.
  EXPECT_EQ(Services().LastErrorCode(), 114);
  // A condition that does not compile fails the export with its error recorded.
  EXPECT_EQ(DozTableExportToText(FFilm, u"t", 0, ';', false, tcsAnsi, FAll, u"Price >", {}), -204);
  // Without the kind in the factory the export fails as for a file that cannot be opened.
  SetExternalTableFactory({});
  EXPECT_EQ(DozTableExportToXml(FFilm, u"x", FAll, u"", {}), -204);
  EXPECT_EQ(DozTableExportToXml(999, u"x", FAll, u"", {}), -101);
}

TEST_F(Transfer, ExportToAnEngineTableHandsOverTheColumnsWithoutCalculations) {
  AppendFilms(5);
  int16_t Level = 0;
  std::vector<String> Names;
  // Starts from the installed factory, so that only the DozTable kind changes and the other kinds
  // still make recording tables.
  TExternalTableFactory Factory = ExternalTableFactory();
  Factory.DozTable = [&](TDozCatalog&, int16_t TableLevel, std::vector<std::unique_ptr<TDozColumnDef>> Columns) {
    Level = TableLevel;
    for (const auto& C : Columns) {
      EXPECT_EQ(C->Calculation(), nullptr);
      Names.push_back(C->Name);
    }
    return Make();
  };
  SetExternalTableFactory(std::move(Factory));
  EXPECT_EQ(DozTableExportToDoz(FFilm, u"copy", FAll, u"", {}), 5);
  EXPECT_EQ(Level, 6);
  EXPECT_EQ(Names, (std::vector<String>{u"Id", u"Title", u"Price", u"Count"}));
  EXPECT_EQ(FRec.Name, u"copy");
  // A table that fails while writing ends the export with 52 and the rows that got through.
  FRec = {};
  // Factory was moved from above, so it is filled again from the installed one before another kind
  // is replaced.
  Factory = ExternalTableFactory();
  Factory.Xml = [] {
    struct TFailing : TRecordingTable {
      using TRecordingTable::TRecordingTable;
      void Post() override { throw ETable(u"disk full", 0); }
    };
    // The table keeps a reference to its recording after this lambda has returned, so the
    // recording must be static. It also leaves FRec untouched.
    static TRecording Unused;
    return std::unique_ptr<TExternalTable>(std::make_unique<TFailing>(Unused));
  };
  SetExternalTableFactory(std::move(Factory));
  EXPECT_EQ(DozTableExportToXml(FFilm, u"x", FAll, u"", {}), -204);
  EXPECT_EQ(Services().LastErrorCode(), 52);
  // The very first Post throws, so the count of rows that got through is 0. The count is reported
  // in the error line, since the result is only the general -204.
  EXPECT_EQ(Services().LastErrorLine(), u"Erfolgreich exportiert: 0");
}

TEST_F(Transfer, ImportStopsAtTheFirstBadFieldAndKeepsTheRowsBefore) {
  for (int Row = 1; Row <= 10; ++Row)
    FRec.Source.push_back({u"T" + IntToStr(Row), Row == 8 ? u"abc" : IntToStr(Row)});
  int32_t Failed = -1;
  EXPECT_EQ(DozTableImportFromText(FFilm, u"in", tbmAppend, '"', ';', false, tcsAnsi, {0, 1, 2, 0}, u"",
                                   false, false, {}, Failed),
            -205);
  // Failed counts the one bad row, the eighth. Rows 9 and 10 are valid but are not reached, and
  // the seven rows before stay in the table without a rollback.
  EXPECT_EQ(Failed, 1);
  EXPECT_EQ(Services().LastErrorLine(), u"Erfolgreich importiert: 7, Feld: abc");
  EXPECT_EQ(DozTableGetRowCount(FFilm), 7);
  EXPECT_DOUBLE_EQ(PriceAt(7), 7.0);
}

TEST_F(Transfer, ImportModes) {
  AppendFilms(3);
  FRec.Source = {{u"X", u"2"}, {u"Y", u"9"}};
  int32_t Failed = 0;
  // In record-number order an update finds no match.
  EXPECT_EQ(DozTableImportFromDBase(FFilm, u"in", tbmUpdate, tcsAnsi, {0, 1, 2, 0}, u"", false, false,
                                    {}, Failed),
            0);
  // By the Price index the row priced 2 replaces film 2 (keeping its id); 9 is appended.
  ASSERT_EQ(DozTableSetIndex(FFilm, u"ByPrice", false), 0);
  EXPECT_EQ(DozTableImportFromDoz(FFilm, u"in", u"", 0, tbmAppendUpdate, {0, 1, 2, 0}, u"", false,
                                  false, {}, Failed),
            2);
  // The result 2 counts the updated and the appended row together, while only the append adds to
  // the table: 3 + 1 = 4.
  EXPECT_EQ(DozTableGetRowCount(FFilm), 4);
  // Delete by key removes the matches.
  FRec.Source = {{u"", u"9"}, {u"", u"77"}};
  // Only Price decides the match, so the titles can be empty. 9 finds the film appended before and
  // 77 finds nothing, which gives 1 deleted and 4 - 1 = 3 left.
  EXPECT_EQ(DozTableImportFromDoz(FFilm, u"in", u"", 0, tbmDelete, {0, 1, 2, 0}, u"", false, false, {},
                                  Failed),
            1);
  EXPECT_EQ(DozTableGetRowCount(FFilm), 3);
  // Copy empties the table first, even for an empty file.
  FRec.Source.clear();
  EXPECT_EQ(DozTableImportFromText(FFilm, u"in", tbmCopy, 0, ';', false, tcsAnsi, FAll, u"", false,
                                   false, {}, Failed),
            0);
  EXPECT_EQ(DozTableGetRowCount(FFilm), 0);
}

TEST_F(Transfer, ImportIntoAReadOnlyTableIsRefused) {
  DozTableDelete(FFilm);
  // Zeroed so that TearDown does not delete the old handle a second time. With the cursor gone,
  // the relation is no longer needed and can be closed and opened again in another mode.
  FFilm = 0;
  ASSERT_EQ(DozSessCloseUnneededTables(FSess), 0);
  const int16_t Rltn = DozSessOpenTable(FSess, u"Film", u"", 8, true, false);
  ASSERT_GT(Rltn, 0);
  const int16_t ReadOnly = DozTableCreate(Rltn, u"r");
  ASSERT_GT(ReadOnly, 0);
  int32_t Failed = 0;
  FRec.Source = {{u"X", u"2"}};
  EXPECT_EQ(DozTableImportFromText(ReadOnly, u"in", tbmAppend, 0, ';', false, tcsAnsi, FAll, u"", false,
                                   false, {}, Failed),
            -30);
  // The return value and the recorded code are two different numbers: callers see -30, the session
  // keeps 34.
  EXPECT_EQ(Services().LastErrorCode(), 34);
  DozTableDelete(ReadOnly);
}

TEST_F(Transfer, SearchAndReplaceRewritesEachMatchOnceAlongItsIndex) {
  AppendFilms(2500);
  std::vector<std::pair<int32_t, int32_t>> Calls;
  const auto Progress = [&](int32_t Pos, int32_t Total) -> int16_t {
    Calls.emplace_back(Pos, Total);
    return 0;
  };
  // The replacement changes the very column that the condition tests and ByPrice sorts by. A film
  // moved from 11 to 1011 still satisfies the condition and lies further along that index, yet it
  // must not be changed again: 2500 - 10 = 2490 changes.
  EXPECT_EQ(DozTableReplace(FFilm, u"Price > 10", u"Price := Price + 1000", Progress, false), 2490);
  EXPECT_DOUBLE_EQ(PriceAt(10), 10.0);
  // A second visit would show here as 2011.
  EXPECT_DOUBLE_EQ(PriceAt(11), 1011.0);
  EXPECT_DOUBLE_EQ(PriceAt(2500), 3500.0);
  // Progress runs on a fixed scale of 10000 and not on the number of records: a report after each
  // thousand changes, then a closing one at full scale.
  EXPECT_EQ(Calls, (std::vector<std::pair<int32_t, int32_t>>{{1000, 10000}, {2000, 10000}, {10000, 10000}}));
  EXPECT_EQ(DozTableCheckReplacement(FFilm, u"Price := 1"), 0);
}

TEST_F(Transfer, SearchAndReplaceStopsWhereTheCallbackSays) {
  AppendFilms(2500);
  std::vector<std::pair<int32_t, int32_t>> Calls;
  const auto Progress = [&](int32_t Pos, int32_t Total) -> int16_t {
    Calls.emplace_back(Pos, Total);
    return 1;
  };
  // An empty condition selects every record. The first report comes after 1000 changes and is
  // answered with 1, so the run ends there and those changes stay: record 1000 becomes 2000,
  // record 1001 keeps 1001.
  EXPECT_EQ(DozTableReplace(FFilm, u"", u"Price := Price + 1000", Progress, false), 1000);
  EXPECT_DOUBLE_EQ(PriceAt(1000), 2000.0);
  EXPECT_DOUBLE_EQ(PriceAt(1001), 1001.0);
  // The closing report at full scale comes even after a stop, so a callback must expect one more
  // call after answering 1.
  EXPECT_EQ(Calls, (std::vector<std::pair<int32_t, int32_t>>{{1000, 10000}, {10000, 10000}}));
  // A block that does not compile raises inside: -60.
  EXPECT_EQ(DozTableReplace(FFilm, u"", u"Price := ", {}, false), -60);
  EXPECT_EQ(DozTableReplace(999, u"", u"Price := 1", {}, false), -101);
}

}  // namespace
}  // namespace doz
