// Batch moves between a table and files, through the engine's import and export with the
// components' external tables installed: "Quelle" holds the records ID 1..5, NAME N1..N5 and a
// memo NOTE; "Ziel" has the same columns, empty, with an index on ID. Both number their records
// in the record-id column Nr.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "components/DozBatchMove.h"
#include "components/DozTable.h"
#include "components/external/ExternalTableFactory.h"
#include "components/tests/ComponentTestSupport.h"

namespace components::external {
namespace {
using namespace data;
using components::testing::MessageText;

// Gives each test a fresh database BfDb with both tables open as Source and Target. Tests put
// files into FDir with WriteFile, run a batch move from Importer or an export from Source, and
// compare Target or the raw bytes afterwards.
class BatchMoveFile : public components::testing::ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    InstallExternalTables();
    Database = std::make_unique<TDozDatabase>();
    Database->SetName(u"BfDb");
    Database->SetLocation(Db);
    // Both tables are created from this one list, so a column has the same position and type in
    // Quelle and Ziel; the mapping $3 relies on NOTE being third.
    const auto columns = [](TDozFieldDefs& defs) {
      defs.Add(u"ID", dtInteger);
      defs.Add(u"NAME", dtString, 20);
      defs.Add(u"NOTE", dtMemo);
      defs.Add(u"Nr", dtAutoInc);
    };
    components::testing::MakeTable(u"BfDb", u"Quelle", columns);
    {
      // The inner scope destroys the creating component before Ziel is opened below through a
      // component of its own.
      TDozTable ziel;
      ziel.SetDatabaseName(u"BfDb");
      ziel.SetTableName(u"Ziel");
      columns(ziel.FieldDefsDoz());
      ziel.IndexDefs().Add(u"ID", u"ID", {});
      ziel.CreateTable();
    }
    Source = components::testing::OpenTableComponent(u"BfDb", u"Quelle");
    Source->SetName(u"Quelle");
    for (int id = 1; id <= 5; ++id) AppendSource(id);
    Target = components::testing::OpenTableComponent(u"BfDb", u"Ziel");
    Target->SetName(u"Ziel");
  }
  void TearDown() override {
    // Undoes SetUp backwards: the tables reach the database by its name, so they go before it, and
    // the base fixture comes last.
    Source.reset();
    Target.reset();
    Database.reset();
    RemoveExternalTables();
    ComponentFixture::TearDown();
  }
  void AppendSource(int id) {
    Source->Append();
    Source->FieldByName(u"ID")->SetAsInteger(id);
    Source->FieldByName(u"NAME")->SetAsString(u"N" + rtl::IntToStr(id));
    // Even IDs get an empty note, so an export of IDs 1 to 5 holds memo text for 1, 3 and 5 and
    // also covers empty memos.
    Source->FieldByName(u"NOTE")->SetAsString(id % 2 == 0 ? String() : u"note " + rtl::IntToStr(id));
    Source->Post();
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the CR LF and control bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete before an import opens it.
    std::ofstream(FDir.Path8(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) { return doz::testdir::ReadWholeFile(FDir.Path8(name)); }
  // A batch move importing the file into Ziel.
  std::unique_ptr<TDozBatchMove> Importer(const std::string& file, TDozTableFormat type) {
    // The move keeps working on Target, which the fixture owns, so it must be gone before
    // TearDown. The separator preset here is a semicolon; tests that read comma files set their
    // own.
    auto move = std::make_unique<TDozBatchMove>();
    move->SetName(u"bm");
    move->SetDozDataSet(Target.get());
    move->FileName = FDir.Path(file);
    move->FileType = type;
    move->Separator = ';';
    move->Direction = bmdImport;
    return move;
  }
  // Each record's value of the field, in record order.
  static std::vector<String> Column(TDataSet& table, const String& field) {
    std::vector<String> values;
    // Leaves the table at its end, so a caller that needs a current record must position it again.
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
    return values;
  }

  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozTable> Source, Target;
};

TEST_F(BatchMoveFile, ATextImportWithAHeaderNumbersTheRecordsItself) {
  // The file has no Nr column and its IDs start at 7, so numbers taken from the file by mistake
  // would differ from the 1 to 5 expected below.
  WriteFile("in.txt", "ID;NAME;NOTE\r\n7;a;x\r\n8;b;\r\n9;c;z\r\n10;d;\r\n11;e;\r\n");
  auto move = Importer("in.txt", tffSDF);
  move->ColumnNames = true;
  std::vector<int> percents;
  move->OnProgress = [&](rtl::TComponent*, uint8_t percent, bool&) { percents.push_back(percent); };
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 5);
  EXPECT_EQ(move->ProblemCount(), 0);
  EXPECT_EQ(Column(*Target, u"Nr"), (std::vector<String>{u"1", u"2", u"3", u"4", u"5"}));
  EXPECT_EQ(Column(*Target, u"ID"), (std::vector<String>{u"7", u"8", u"9", u"10", u"11"}));
  EXPECT_EQ(Column(*Target, u"NOTE"), (std::vector<String>{u"x", u"", u"z", u"", u""}));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(BatchMoveFile, ImportMappingsNameTheTargetAndNumberTheFileColumn) {
  // ColumnNames stays unset here, so the first line is data as well and two records are moved.
  WriteFile("in.txt", "first;second\r\nsecond;x\r\n");
  auto move = Importer("in.txt", tffSDF);
  // The left side names the target, by position or by name, and the right side the file column: $3
  // is NOTE, so the line first;second puts first into NOTE and second into NAME. Blanks around a
  // name are ignored, and ID, which no mapping names, stays empty.
  move->Mappings().Add(u"$3=$1");
  move->Mappings().Add(u" NAME = $2 ");
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 2);
  EXPECT_EQ(Column(*Target, u"NOTE"), (std::vector<String>{u"first", u"second"}));
  EXPECT_EQ(Column(*Target, u"NAME"), (std::vector<String>{u"second", u"x"}));
  EXPECT_EQ(Column(*Target, u"ID"), (std::vector<String>{u"", u""}));

  const struct {
    const char16_t* Mapping;
    const char16_t* Message;
  } refused[] = {
      {u"Nope=$1", u"Wrong target column name 'Nope'"},
      {u"$9=$1", u"Wrong target column name '$9'"},
      {u"NAME", u"Wrong target column name ''"},
      {u"NAME=1", u"Wrong source column name '1'"},
      {u"Nr =$1", u"Must not import into AutoInc field \"Nr \" if property RecalcAutoInc is set"},
  };
  // One mapping is wrong in each round: an unknown name, a position beyond the four columns, no
  // equals sign, a source without $, and the numbered column. For the last, the blank before the
  // equals sign does not hide Nr, yet the message quotes the name with it.
  for (const auto& c : refused) {
    move->Mappings().Clear();
    move->Mappings().Add(c.Mapping);
    EXPECT_EQ(MessageText([&] { move->Execute(); }), c.Message) << rtl::ToUtf8(c.Mapping);
  }
  move->Mappings().Clear();
  // A source that has the $ but no number after it fails in the conversion, so another exception
  // class arrives than for the mappings above.
  move->Mappings().Add(u"NAME=$x");
  EXPECT_THROW(move->Execute(), rtl::EConvertError);
  EXPECT_EQ(Target->RecordCount(), 2);  // nothing moved by the refused runs

  move->Mappings().Clear();
  move->FileType = tffMyBase;
  EXPECT_EQ(MessageText([&] { move->Execute(); }), u"Cannot import from this table format.");
  move->FileType = tffSDF;
  // The order of the checks shows here: with a file name set the closed target is reported, and
  // once the name is cleared too, the missing source is reported first although the target is
  // still closed.
  Target->Close();
  EXPECT_EQ(MessageText([&] { move->Execute(); }), u"RuzozAZ data set for batch move is not open.");
  move->FileName.clear();
  EXPECT_EQ(MessageText([&] { move->Execute(); }), u"bm: Either FileName or DataSet must be set for batch move.");
}

TEST_F(BatchMoveFile, SaveToFileWritesEachKindAndTheFilesImportBack) {
  const struct {
    TDozTableFormat Format;
    const char* Name;
    const char* Written;  // the file the export makes
  } kinds[] = {{tffSDF, "t", "t.txt"}, {tffDBase, "d", "d.dbf"}, {tffMyBase, "x", "x.xml"}, {tffDoz, "e", "e.tdbt"}};
  for (const auto& kind : kinds) {
    // The engine table goes into the database directory, which the file system checks below see as
    // db/ under FDir; the other kinds go directly into FDir. None of the names has an extension,
    // so the export has to add the one listed.
    const String file = kind.Format == tffDoz ? Db + u"/" + rtl::AnsiToUnicode(kind.Name) : FDir.Path(kind.Name);
    EXPECT_EQ(Source->SaveToFile(file, kind.Format), 5) << kind.Name;
    const std::string written = kind.Format == tffDoz ? "db/" + std::string(kind.Written) : kind.Written;
    EXPECT_TRUE(std::filesystem::exists(FDir.Path8(written))) << written;
    // This format cannot be imported, so looking for one written value replaces the way back.
    if (kind.Format == tffMyBase) {
      EXPECT_NE(ReadFile(written).find("NAME=\"N3\""), std::string::npos);
      continue;
    }
    auto move = Importer(kind.Format == tffDoz ? "db/e" : written, kind.Format);
    // SaveToFile separates fields with commas, while Importer presets a semicolon.
    move->Separator = ',';
    // Target is reused for each kind. Copy mode replaces the rows of the round before, so exactly
    // five names are expected each time instead of a growing list.
    move->Mode = tbmCopy;
    move->Execute();
    EXPECT_EQ(move->MovedCount(), 5) << written;
    EXPECT_EQ(Column(*Target, u"NAME"), (std::vector<String>{u"N1", u"N2", u"N3", u"N4", u"N5"})) << written;
    EXPECT_EQ(Column(*Target, u"NOTE"), (std::vector<String>{u"note 1", u"", u"note 3", u"", u"note 5"})) << written;
  }
}

TEST_F(BatchMoveFile, ADBaseExportOfATableHasTheExactBytesAndReadsBack) {
  components::testing::MakeTable(u"BfDb", u"Kicsi", [](TDozFieldDefs& defs) {
    defs.Add(u"NAME", dtString, 10);
    defs.Add(u"QTY", dtInteger);
    defs.Add(u"OK", dtBoolean);
  });
  auto table = components::testing::OpenTableComponent(u"BfDb", u"Kicsi");
  for (const auto& [name, qty, ok] : {std::tuple{u"abc", 5, true}, std::tuple{u"Größe", -12, false}}) {
    table->Append();
    table->FieldByName(u"NAME")->SetAsString(name);
    table->FieldByName(u"QTY")->SetAsInteger(qty);
    table->FieldByName(u"OK")->SetAsBoolean(ok);
    table->Post();
  }
  EXPECT_EQ(table->SaveToFile(FDir.Path("kicsi"), tffDBase), 2);
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes, at which a plain literal would end. The two sizes in it are
  // low byte first: 0x81 is 129, or 32 for the header, 3 * 32 for the descriptors and 1 for the
  // end byte; 0x17 is 23, or 1 + 10 + 11 + 1 for a record.
  std::string expected = "\x03\x5A\x06\x1A\x02\x00\x00\x00\x81\x00\x17\x00"s + std::string(20, '\0');
  const struct {
    const char* Name;
    char Type;
    // Offsets count from the record's start, where one flag byte comes first: NAME at 1, QTY at 1
    // + 10 = 11, OK at 11 + 11 = 22.
    char Offset, Len;
  } descriptors[] = {{"NAME", 'C', 1, 10}, {"QTY", 'N', 11, 11}, {"OK", 'L', 22, 1}};
  for (const auto& d : descriptors) {
    // Starting from 32 zero bytes pads the name and leaves the bytes not set below at zero, as the
    // comparison of the whole file demands.
    std::string descriptor(32, '\0');
    descriptor.replace(0, std::strlen(d.Name), d.Name);
    descriptor[11] = d.Type;
    descriptor[12] = d.Offset;
    descriptor[16] = d.Len;
    expected += descriptor;
  }
  // The literal is split after \xDF because the e that follows is a hexadecimal digit and would
  // become part of the escape. Text is padded on the right, numbers on the left.
  expected += "\x0D abc                 5T Gr\xF6\xDF" "e             -12F\x1A";
  EXPECT_EQ(ReadFile("kicsi.dbf"), expected);

  // All columns are strings here, so the values show in the form the import hands them over: the
  // number without its padding, and T and F as True and False.
  components::testing::MakeTable(u"BfDb", u"Vissza", [](TDozFieldDefs& defs) {
    defs.Add(u"NAME", dtString, 10);
    defs.Add(u"QTY", dtString, 10);
    defs.Add(u"OK", dtString, 10);
  });
  auto back = components::testing::OpenTableComponent(u"BfDb", u"Vissza");
  auto move = Importer("kicsi.dbf", tffDBase);
  move->SetDozDataSet(back.get());
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 2);
  EXPECT_EQ(Column(*back, u"NAME"), (std::vector<String>{u"abc", u"Größe"}));
  EXPECT_EQ(Column(*back, u"QTY"), (std::vector<String>{u"5", u"-12"}));
  EXPECT_EQ(Column(*back, u"OK"), (std::vector<String>{u"True", u"False"}));
}

TEST_F(BatchMoveFile, AnExportWithAFilterReportsItsProgressRoundedHalfToEven) {
  for (int id = 6; id <= 8; ++id) AppendSource(id);
  TDozBatchMove move;
  move.SetDozDataSet(Source.get());
  move.FileName = FDir.Path("all");
  move.Direction = bmdExport;
  std::vector<int> percents;
  move.OnProgress = [&](rtl::TComponent*, uint8_t percent, bool&) { percents.push_back(percent); };
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 8);
  // The steps are n * 100 / 8. The halves go to the even neighbour: 12.5 gives 12, 37.5 gives 38,
  // 62.5 gives 62 and 87.5 gives 88. A 0 comes before the first record and a second 100 at the
  // end.
  EXPECT_EQ(percents, (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 88, 100, 100}));

  move.FileName = FDir.Path("some");
  move.Filter = u"ID > 6";
  // The first record has ID 1, which the filter rejects, so a stop right after it leaves the count
  // at 0.
  move.OnProgress = [](rtl::TComponent*, uint8_t, bool& stop) { stop = true; };
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 0);  // stopped after the first record visited
  move.OnProgress = nullptr;
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 2);
  // The empty note of record 8 is written as nothing between two commas, without quotes.
  EXPECT_EQ(ReadFile("some.txt"), "\"7\",\"N7\",\"note 7\",\"7\"\r\n\"8\",\"N8\",,\"8\"\r\n");
}

TEST_F(BatchMoveFile, RecordsExportedToAnEngineTableAndImportedAreNumberedAnew) {
  for (int id = 6; id <= 1010; ++id) AppendSource(id);
  // Appending leaves the cursor at the new records, so it must go back first. Each Delete then
  // removes the record that moved up, which takes away IDs 1 to 10 and leaves 11 to 1010.
  Source->First();
  for (int i = 0; i < 10; ++i) Source->Delete();
  ASSERT_EQ(Source->RecordCount(), 1000);

  EXPECT_EQ(Source->SaveToFile(Db + u"/Kopie", tffDoz), 1000);
  auto move = Importer("db/Kopie", tffDoz);
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 1000);
  std::vector<int> numbers, ids;
  for (Target->First(); !Target->Eof(); Target->Next()) {
    numbers.push_back(Target->FieldByName(u"Nr")->AsInteger());
    ids.push_back(Target->FieldByName(u"ID")->AsInteger());
  }
  // Sorting makes the check independent of the order in which the records arrive; it asks for the
  // numbers 1 to 1000 without gap or duplicate and for the IDs 11 to 1010.
  std::sort(numbers.begin(), numbers.end());
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(numbers.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(numbers[static_cast<size_t>(i)], i + 1);
    ASSERT_EQ(ids[static_cast<size_t>(i)], i + 11);
  }
}

// Damaged files end the import with an error; the rows before stay and the table opens again.
// A file whose header or text is damaged ends the import with its error after the rows before;
// dBase records and memos that are cut or missing give the rows the file holds (a memo that
// cannot be read is empty).
TEST_F(BatchMoveFile, ADamagedFileImportsTheRowsItHolds) {
  ASSERT_EQ(Source->SaveToFile(FDir.Path("good"), tffDBase), 5);
  const std::string dbf = ReadFile("good.dbf");
  const std::string dbt = ReadFile("good.dbt");
  std::string beyond = dbf;
  beyond[4] = 9;  // the header counts more records than the file holds
  // Two blocks remain: block 0 is the memo file's header and block 1 holds the note of record 1.
  // The notes of records 3 and 5 are lost, but their rows must still arrive.
  std::string lostMemo = dbt.substr(0, 2 * 512);  // the memo of record 3 lies beyond the file
  const struct {
    const char* File;
    std::string Dbf, Dbt;  // Dbt empty: none
    TDozTableFormat Type;
    bool Refused;  // the import ends with its error
    int Kept;
  } cases[] = {
      {"cut.dbf", dbf.substr(0, 40), "", tffDBase, true, 0},
      {"beyond.dbf", beyond, dbt, tffDBase, false, 5},
      {"lost.dbf", dbf, lostMemo, tffDBase, false, 5},
      {"quote.txt", "1,a\r\n2,b\r\n3,\"c\r\n4,d\r\n", "", tffSDF, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    WriteFile(c.File, c.Dbf);
    if (!c.Dbt.empty()) WriteFile(std::string(c.File).replace(std::string(c.File).size() - 3, 3, "dbt"), c.Dbt);
    auto move = Importer(c.File, c.Type);
    move->Separator = ',';
    // Copy mode starts each case from an empty Ziel, so Kept counts the rows of this file alone.
    move->Mode = tbmCopy;
    const String message = MessageText([&] { move->Execute(); });
    // Searching with rfind at position 0 tests for a beginning; the cause that follows in the
    // message is left open.
    if (c.Refused)
      EXPECT_EQ(message.rfind(u"Importing from file " + FDir.Path(c.File) + u" into table Ziel", 0), 0u)
          << rtl::ToUtf8(message);
    else
      EXPECT_EQ(message, u"");
    EXPECT_EQ(Target->RecordCount(), c.Kept);
    // Counting again after reopening shows that the kept rows are stored and that the failed
    // import left the table usable.
    Target->Close();
    Target->Open();
    EXPECT_EQ(Target->RecordCount(), c.Kept);
  }
}

}  // namespace
}  // namespace components::external
