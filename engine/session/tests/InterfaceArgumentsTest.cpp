// Tests of the flat interface's answers to what an application may pass by mistake: calls that
// need a temporary table where none can be made, text fields filled to capacity, null and short
// buffers, field numbers out of range, forged handles, record writes outside append and edit, a
// locate during an edit, a second database in an open session, bad index specifications, record
// ids at the ends of their range, and a process that exits with its sessions open. Every answer
// is a code; nothing hangs, crashes, reads past a buffer or damages a table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceStatement.h"
#include "engine/session/tests/InterfaceTestSupport.h"

// A weak symbol has a null address when the leak sanitizer is not linked in, so the program links
// either way, and the caller must test the address before the call.
extern "C" void __lsan_disable() __attribute__((weak));

namespace doz {
namespace {

using namespace interfacetest;

// The interface fixture with helpers to run SQL and to check the names table.
class InterfaceArguments : public InterfaceFixture {
 protected:
  // Runs one statement; the execution's result, or the first failing step's code.
  int32_t Sql(const String& Text) {
    // Each step runs only if the one before it did not fail, and the statement is deleted on every
    // path once it exists. The result is not always 0 on success: an INSERT of one row answers 1,
    // a CREATE TABLE 0. Tests read LastCode after this returns, so they rely on the deletion
    // leaving the session's last error in place.
    const int16_t Stmt = DozSessCreateStatement(FSess);
    if (Stmt < 1) return Stmt;
    int32_t R = DozStmtSetSqlText(Stmt, Text.c_str());
    if (R >= 0) R = DozStmtPrepare(Stmt, 0);
    if (R >= 0) R = DozStmtExecute(Stmt);
    DozStmtDelete(Stmt);
    return R;
  }
  // Asks for the code alone: a null buffer with length 0 leaves out the message text.
  int16_t LastCode() {
    int16_t Code = 0;
    DozSessGetLastError(FSess, Code, nullptr, 0);
    return Code;
  }
  // The findings of the table's check (problems and notes), as their descriptions.
  std::vector<std::string> CheckFindings(int16_t Rltn) {
    // Walks the result table that the check opens and collects column 5 of each row. A check that
    // cannot run yields the single entry "no check" instead of an empty list, because callers take
    // an empty list to mean that the table has no findings.
    std::vector<std::string> Findings;
    const int16_t Result = DozSessCheckTable(FSess, Rltn, nullptr);
    EXPECT_GT(Result, 0) << LastError();
    if (Result <= 0) return {"no check"};
    RecordImage Row(Result);
    // Both 1 and 0 from the cursor calls count as a row to read; any other answer, such as that of
    // an empty result, ends the loop.
    for (int32_t R = DozTableFirst(Result); R == 1 || R == 0; R = DozTableMoveBy(Result, 1)) {
      EXPECT_EQ(DozTableGetRecord(Result, Row.Data(), 0), 0);
      AnsiString Description;
      ReadAnsiStringField(Row.Data(), Row.Spec(5).InternalPosition, Row.Spec(5).InternalSize,
                          Row.HasNullByte(5), 6, Description);
      Findings.push_back(Description);
    }
    // The result is a table handle owned by the caller, so it must be given back after each check.
    DozTableDelete(Result);
    return Findings;
  }
  // A table handle on names holding the given name numbers, standing on the first record.
  int16_t NamesWith(const std::vector<int32_t>& Numbers) {
    // The caller owns the returned handle, and the rows stay in the table. Number 1 becomes the
    // name N0001, and on a fresh table the record numbers follow the order of the list. The final
    // move to the first record matters, because many tests edit or read at once without
    // positioning.
    const int16_t Tbl = DozTableCreate(FRltn, u"names");
    EXPECT_GT(Tbl, 0);
    AppendNames(Tbl, Numbers);
    EXPECT_EQ(DozTableFirst(Tbl), 1);
    return Tbl;
  }
};

TEST_F(InterfaceArguments, ATemporaryTableThatCannotBeMadeFailsTheCallAtOnce) {
  // No database: checking and the generated system tables need a temporary table.
  EXPECT_EQ(RunForked([] {
              // The value returned from the forked block is compared with 0 outside, so the codes
              // 1, 2 and 3 tell which step went wrong. This session never opens a database.
              const int16_t Bare = DozSessCreate(u"bare");
              if (Bare < 1) return 1;
              if (DozSessCheckTable(Bare, 0, nullptr) != -100) return 2;
              if (DozSessOpenTable(Bare, u"sys_UserTables", u"", 15, true, false) > 0) return 3;
              return 0;
            }),
            0);
  // A private directory that cannot be made (its parent is a file).
  std::ofstream(FDir.Path8("blocker")) << "x";
  // Starts from the session's present parameters and changes only the private directory, so that a
  // failure below can come from nothing but that path. No directory can be made beneath "blocker",
  // since it is a plain file.
  TDozNetParams Params{};
  ASSERT_EQ(DozSessGetDefaultNetParams(FSess, Params), 0);
  Put(Params.PrivateDir, FDir.Path("blocker/private"));
  ASSERT_EQ(DozSessSetNetParams(FSess, Params), 0);
  EXPECT_EQ(RunForked([&] {
              if (DozSessCheckTable(FSess, 0, nullptr) != -100) return 1;
              if (DozSessCheckTable(FSess, FRltn, nullptr) != -100) return 2;
              if (DozSessOpenTable(FSess, u"sys_UserTables", u"", 15, true, false) > 0) return 3;
              return 0;
            }),
            0);
}

TEST_F(InterfaceArguments, DefinitionTextsFilledToCapacityAreReadNoFurther) {
  // Each record on the heap exactly, its texts without a terminating zero: a read past a text
  // at a record's end is a sanitizer report.
  auto Table = std::make_unique<TDozTableInfo>();
  // Filling from begin to end also overwrites the last element, so the text has no zero anywhere;
  // the same holds for the fills below.
  std::fill(std::begin(Table->FileName), std::end(Table->FileName), u'T');
  Table->Level = 6;
  Table->Capacity = 10;
  auto Fields = std::make_unique<TDozFieldSpec[]>(2);
  // The first column is an ordinary valid one, so only the second brings the full texts.
  Fields[0] = Field(u"Id", kColumnTypeRecordId);
  Fields[1].FldType = kColumnTypeString;
  Fields[1].Param = 20;
  std::fill(std::begin(Fields[1].Name), std::end(Fields[1].Name), u'N');
  std::fill(std::begin(Fields[1].SelectOrLink), std::end(Fields[1].SelectOrLink), u'S');
  std::fill(std::begin(Fields[1].RangeOrFormula), std::end(Fields[1].RangeOrFormula), u'R');
  auto Key = std::make_unique<TDozKeySpec>();
  std::fill(std::begin(Key->Name), std::end(Key->Name), u'K');
  std::fill(std::begin(Key->Fields), std::end(Key->Fields), u'F');
  auto Check = std::make_unique<TDozCheckSpec>();
  std::fill(std::begin(Check->Name), std::end(Check->Name), u'C');
  std::fill(std::begin(Check->SearchCondition), std::end(Check->SearchCondition), u'x');
  auto Rule = std::make_unique<TDozIntegrityRuleSpec>();
  std::fill(std::begin(Rule->Name), std::end(Rule->Name), u'r');
  std::fill(std::begin(Rule->MasterTable), std::end(Rule->MasterTable), u'm');
  std::fill(std::begin(Rule->MasterIndexSpec), std::end(Rule->MasterIndexSpec), u'p');
  std::fill(std::begin(Rule->IndexSpec), std::end(Rule->IndexSpec), u'i');
  // One key, one check and one rule are passed along, so each kind of record is read with its
  // texts full. Any negative code is accepted; what counts is that the call fails and reads no
  // further than the arrays.
  EXPECT_LT(DozSessCreateTable(FSess, *Table, u"", 2, Fields.get(), 1, Key.get(), 1, Check.get(),
                               1, Rule.get()),
            0);
  // The length 255 is given explicitly because the name has no terminator; building the string
  // from the bare pointer would run past the array.
  EXPECT_EQ(DozSessExistsTable(FSess, String(Table->FileName, 255).c_str()), 0);
  EXPECT_LT(DozRltnRestructure(FRltn, *Table, u"", 2, Fields.get(), 1, Key.get(), 1, Check.get(), 1,
                               Rule.get(), nullptr),
            0);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 0);  // still the names table, still open
}

TEST_F(InterfaceArguments, NullAndShortBuffersAndBadDefinitionsAnswerACode) {
  const int16_t Tbl = NamesWith({1});
  RecordImage Image(Tbl);
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  const int32_t Size = DozTableGetRecordSize(Tbl);
  // The range cases below therefore run with an index active on the cursor.
  ASSERT_EQ(DozTableSetIndex(Tbl, u"ByName", false), 0);
  bool Exact = false;
  TDozTableInfo Info{};
  Put(Info.FileName, u"made");
  Info.Level = 6;
  Info.Capacity = 10;
  // Two valid columns for the cases whose fault lies in the keys, checks or rules, so the columns
  // cannot be the cause of the refusal.
  const TDozFieldSpec Good[] = {Field(u"Id", kColumnTypeRecordId), Field(u"S", kColumnTypeString, 10)};
  const TDozFieldSpec MinusOne[] = {Field(u"S", kColumnTypeString, -1)};
  const TDozFieldSpec TooLong[] = {Field(u"S", kColumnTypeWideString, 100000)};
  // Each case holds a label for the failure message, the call and the code it must answer. Nothing
  // is called while the table is built; the loop below runs the calls in order. The code names the
  // operation rather than the cause: a bad definition answers -14 from creation and -21 from a
  // restructure.
  struct Case {
    const char* What;
    std::function<int32_t()> Call;
    int32_t Expected;
  } Cases[] = {
      {"GetRecord without buffer", [&] { return DozTableGetRecord(Tbl, nullptr, Size); }, -103},
      {"GetRecord into a short buffer", [&] { return DozTableGetRecord(Tbl, Image.Data(), Size - 1); }, -103},
      {"SetRecord without buffer", [&] { return DozTableSetRecord(Tbl, nullptr, Size); }, -103},
      {"SetRange without lower bound", [&] { return DozTableSetRange(Tbl, nullptr, Image.Data(), 0, 0, 0); }, -103},
      {"SetRange without upper bound", [&] { return DozTableSetRange(Tbl, Image.Data(), nullptr, Size, 0, 0); }, -103},
      {"LocateRec2 without key", [&] { return DozTableLocateRec2(Tbl, u"ByName", nullptr, 1, Exact); }, -103},
      {"SetBlob without data", [&] { return DozTableSetBlob(Tbl, kPicture, nullptr, 10); }, -103},
      {"PerformGetBlob without buffer", [&] { return DozTablePerformGetBlob(Tbl, nullptr, 10); }, -103},
      {"CreateTable without fields",
       [&] { return DozSessCreateTable(FSess, Info, u"", 2, nullptr, 0, nullptr, 0, nullptr, 0, nullptr); }, -14},
      {"CreateTable without keys",
       [&] { return DozSessCreateTable(FSess, Info, u"", 2, Good, 1, nullptr, 0, nullptr, 0, nullptr); }, -14},
      {"CreateTable without checks",
       [&] { return DozSessCreateTable(FSess, Info, u"", 2, Good, 0, nullptr, 1, nullptr, 0, nullptr); }, -14},
      {"CreateTable without rules",
       [&] { return DozSessCreateTable(FSess, Info, u"", 2, Good, 0, nullptr, 0, nullptr, 1, nullptr); }, -14},
      {"CreateTable with a string of length -1",
       [&] { return DozSessCreateTable(FSess, Info, u"", 1, MinusOne, 0, nullptr, 0, nullptr, 0, nullptr); }, -14},
      {"CreateTable with a string of length 100000",
       [&] { return DozSessCreateTable(FSess, Info, u"", 1, TooLong, 0, nullptr, 0, nullptr, 0, nullptr); }, -14},
      {"Restructure without fields",
       [&] { return DozRltnRestructure(FRltn, Info, u"", 2, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr); }, -21},
      {"Restructure with a string of length 100000",
       [&] { return DozRltnRestructure(FRltn, Info, u"", 1, TooLong, 0, nullptr, 0, nullptr, 0, nullptr, nullptr); }, -21},
  };
  for (const Case& C : Cases) EXPECT_EQ(C.Call(), C.Expected) << C.What;
  // After all the refusals no table "made" exists, and names still has its five columns and its
  // one row, so none of the calls changed anything before it failed.
  EXPECT_EQ(DozSessExistsTable(FSess, u"made"), 0);
  EXPECT_EQ(DozTableGetNumFields(Tbl), 5);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 1);
}

TEST_F(InterfaceArguments, FieldNumbersOutOfRangeAnswerUnknownColumn) {
  const int16_t Tbl = NamesWith({1});
  char16_t Text[64];
  // The names table has columns 1 to 5. So 0 lies just below the range and 6 just above it, while
  // -1 and 999 are further out.
  for (int16_t F : {int16_t{0}, int16_t{-1}, int16_t{6}, int16_t{999}}) {
    SCOPED_TRACE(F);
    EXPECT_EQ(DozTableGetDataType(Tbl, F), -10);
    EXPECT_EQ(DozTableGetEnumValue(Tbl, F, u"x"), -10);
    EXPECT_EQ(DozTableGetLinkInfo1(Tbl, F, 1, Text, 63), -10);
  }
  // A valid number still answers its type after the refusals.
  EXPECT_EQ(DozTableGetDataType(Tbl, kName), kColumnTypeWideString);
}

TEST_F(InterfaceArguments, ForgedAndUnfitArgumentsAreRefused) {
  char16_t Parent[64], Child[64];
  // Besides 0 and an arbitrary number, one value has the same low byte as the real handle and one
  // is its neighbour, so a comparison of only part of the handle would let one through.
  for (int16_t Master : {int16_t{0}, int16_t{77}, int16_t(FRltn + 256), int16_t(FRltn + 1)}) {
    SCOPED_TRACE(Master);
    EXPECT_EQ(DozRltnGetMasterLink(FRltn, Master, Parent, Child, 63, 63), -17);
  }
  // An unknown backup kind answers the general -100, and the reason, -49, has to be fetched from
  // the session. The target must not have been created by then.
  EXPECT_EQ(DozSessBackupDatabase(FSess, 7, FDir.Path("backup").c_str()), -100);
  EXPECT_EQ(LastCode(), -49);
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("backup")));
  const int16_t Bare = DozSessCreate(u"bare");
  ASSERT_GE(Bare, 1);
  // A session without a database answers -105 here, before there is any statement that would need
  // deleting.
  EXPECT_EQ(DozSessCreateStatement(Bare), -105);
  EXPECT_EQ(DozSessCheckTable(FSess, static_cast<int16_t>(FRltn + 1), nullptr), -100);
  EXPECT_EQ(DozSessDelete(Bare), 0);
}

TEST_F(InterfaceArguments, RelationEntriesChangeOnlyInARelationTable) {
  const int16_t Tbl = NamesWith({1});
  // The names table is an ordinary table, so both calls must be refused; the row count and the
  // current record's name show that neither took effect.
  EXPECT_EQ(DozTableChangeRelEntry(Tbl, 1, 0, 5), -19);
  EXPECT_EQ(DozTableChangeRelEntry(Tbl, 1, 1, 0), -19);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 1);
  EXPECT_EQ(Name(Tbl), u"N0001");
}

TEST_F(InterfaceArguments, RecordWritesOutsideAppendAndEditAreRefusedAndDeletesKeepTheIndex) {
  const int16_t Tbl = NamesWith({1, 2, 3});
  // Stands on the middle record, so a write or delete that hit a neighbour would show up in the
  // name or in the check.
  ASSERT_EQ(DozTableSetRecNo(Tbl, 2), 2);
  RecordImage Image(Tbl);
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  Image.SetWide(kName, u"Forged");
  // The cursor is only browsing: without an append or edit under way the image is refused with
  // -57, and the name read back is still N0002.
  EXPECT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), -57);
  EXPECT_EQ(DozTableSetAutoNo(Tbl, 77), -57);
  EXPECT_EQ(Name(Tbl), u"N0002");
  // Deletes the very record the refused writes aimed at. The check and the row count through
  // ByName then show that the index and the rows agree, two each of the former three.
  EXPECT_EQ(DozTableDeleteRecord(Tbl), 0);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 2);
  EXPECT_TRUE(CheckFindings(FRltn).empty());
  ASSERT_EQ(DozTableSetIndex(Tbl, u"ByName", false), 0);
  EXPECT_EQ(DozTableGetRowCount(Tbl), 2);
  // In an edit both write the record as before.
  ASSERT_EQ(DozTableFirst(Tbl), 1);
  // The order is fixed: edit, read the image, change it, set it, confirm. Without the edit the
  // same SetRecord call answers -57, as above.
  ASSERT_EQ(DozTableEdit(Tbl), 0);
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  Image.SetWide(kName, u"Edited");
  EXPECT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
  EXPECT_EQ(DozTableEditConfirm(Tbl), 0) << LastError();
  EXPECT_TRUE(CheckFindings(FRltn).empty());
}

TEST_F(InterfaceArguments, LocateDuringAnEditIsRefusedAndTheEditStays) {
  const int16_t Tbl = NamesWith({1, 2});
  // The edit is on record 1, and its changed image is set but not yet confirmed when the locates
  // are tried.
  ASSERT_EQ(DozTableEdit(Tbl), 0);
  RecordImage Image(Tbl);
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  Image.SetWide(kName, u"Kept");
  ASSERT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
  // A successful locate would move the cursor to record 2 while the change to record 1 is still
  // pending. The refusal keeps the cursor and the change, so the confirm below still stores
  // "Kept".
  EXPECT_EQ(DozTableLocateRec3(Tbl, u"Name = 'N0002'", 5), -19);
  RecordImage Key(Tbl);
  Key.SetWide(kName, u"N0002");
  bool Exact = true;
  EXPECT_EQ(DozTableLocateRec2(Tbl, u"ByName", Key.Data(), 1, Exact), -19);
  EXPECT_EQ(DozTableGetRecNo(Tbl), 1);
  EXPECT_EQ(DozTableEditConfirm(Tbl), 0) << LastError();
  EXPECT_EQ(Name(Tbl), u"Kept");
  // Browsing, both move as before.
  EXPECT_EQ(DozTableLocateRec3(Tbl, u"Name = 'N0002'", 5), 1) << LastError();
  EXPECT_EQ(DozTableGetRecNo(Tbl), 2);
}

TEST_F(InterfaceArguments, OpeningASecondDatabaseInAnOpenSessionIsRefused) {
  const int16_t Tbl = NamesWith({1});
  std::filesystem::create_directories(FDir.Path8("other"));
  // The call answers -53 and the session keeps the more exact -187. The database already open must
  // stay usable, which the name read afterwards shows.
  EXPECT_EQ(DozSessOpenDb(FSess, FDir.Path("other").c_str(), u"", u"", 0, 0), -53);
  EXPECT_EQ(LastCode(), -187);
  EXPECT_EQ(Name(Tbl), u"N0001");
  // The handles of the first database still close, from the inside out: cursor, table, session.
  EXPECT_EQ(DozTableDelete(Tbl), 0);
  EXPECT_EQ(DozRltnClose(FRltn), 0);
  EXPECT_EQ(DozSessDelete(FSess), 0);
  // A deleted session's number must not be used again, and 0 is no handle, since valid ones start
  // at 1.
  FSess = 0;
}

TEST_F(InterfaceArguments, UnterminatedOrNamelessIndexesAreRefusedAndNotRegistered) {
  char16_t Before[512], After[512];
  // The list of names before the attempts is the measure: after each refused index it must read
  // the same, so a failed creation leaves no entry behind.
  ASSERT_EQ(DozRltnGetIndexNames(FRltn, Before, 511), 0);
  struct Case {
    const char16_t* Name;
    const char16_t* Spec;
  } Cases[] = {{u"i1", u"["}, {u"i2", u"[n"}, {u"i3", u"f["}, {u"i4", u"w{"}, {u"", u"Name"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Spec));
    EXPECT_EQ(DozRltnCreateIndex(FRltn, C.Name, C.Spec, false, 0, nullptr), -18);
    ASSERT_EQ(DozRltnGetIndexNames(FRltn, After, 511), 0);
    EXPECT_EQ(String(After), String(Before));
  }
  // A proper index can still be made afterwards, and the table check finds nothing left over from
  // the refused ones.
  EXPECT_EQ(DozRltnCreateIndex(FRltn, u"ByValue", u"Value", false, 0, nullptr), 0) << LastError();
  EXPECT_TRUE(CheckFindings(FRltn).empty());
}

TEST_F(InterfaceArguments, RecordIdsStayBetweenOneAndTheLargestInteger) {
  ASSERT_EQ(Sql(u"CREATE TABLE p (id AUTOINC, n INTEGER)"), 0) << LastError();
  // 2147483647 is the largest 32-bit signed integer. It is accepted when the statement names it,
  // and the 1 is the number of rows inserted.
  EXPECT_EQ(Sql(u"INSERT INTO p (id, n) VALUES (2147483647, 5)"), 1) << LastError();
  // The counter stands at its end: no id is left to hand out.
  EXPECT_LT(Sql(u"INSERT INTO p (n) VALUES (6)"), 0);
  EXPECT_EQ(LastCode(), -81);
  // The id stands first in one statement and last in the other, so the refusal does not depend on
  // where the column is listed.
  for (const char16_t* Below : {u"INSERT INTO p (id, n) VALUES (-1, 7)", u"INSERT INTO p (n, id) VALUES (7, 0)"}) {
    EXPECT_LT(Sql(Below), 0) << rtl::ToUtf8(Below);
    EXPECT_EQ(LastCode(), -81);
  }
  const int16_t P = DozSessFindRltnHdl(FSess, u"p");
  ASSERT_GT(P, 0);
  EXPECT_EQ(DozRltnRecordCount(P), 1);
  EXPECT_TRUE(CheckFindings(P).empty());

  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  EXPECT_LT(DozTableSetNextRecordId(Tbl, 0, 0), 0);
  // The counter's last usable value is one below the largest integer. With 2147483646 set, the
  // append below takes that id, and the next one fails with -25 and the session code -81, leaving
  // one row in the table.
  ASSERT_EQ(DozTableSetNextRecordId(Tbl, 0, 2147483646), 0);
  AppendNames(Tbl, {1});  // takes the last id the counter hands out
  EXPECT_EQ(DozTableGetAutoNo(Tbl), 2147483646);
  EXPECT_EQ(DozTableAppend(Tbl), -25);
  EXPECT_EQ(LastCode(), -81);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 1);
  EXPECT_TRUE(CheckFindings(FRltn).empty());
}

TEST_F(InterfaceArguments, CreateTableWithAnUnindexableKeyLeavesNoTable) {
  // The first three statements build a key on a long column type, the fourth on a text of 1000
  // wide characters. The second column is plain, so only the key can cause the failure.
  const char16_t* Statements[] = {u"CREATE TABLE t1 (a LONGVARCHAR, b INTEGER, UNIQUE (a))",
                                  u"CREATE TABLE t2 (a LONGVARBINARY, b INTEGER, UNIQUE (a))",
                                  u"CREATE TABLE t3 (a LONGVARCHAR, b INTEGER, PRIMARY KEY (a))",
                                  u"CREATE TABLE t4 (a VARWCHAR(1000), b INTEGER, UNIQUE (a))"};
  for (const char16_t* Text : Statements) {
    SCOPED_TRACE(rtl::ToUtf8(Text));
    EXPECT_LT(Sql(Text), 0);
    EXPECT_NE(LastCode(), 0) << LastError();
  }
  // Looks for any file whose name starts with t, because rfind from position 0 matches only at the
  // start. This also catches companion files of the failed tables, not just their data files.
  for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8("db")))
    EXPECT_EQ(Entry.path().filename().string().rfind("t", 0), std::string::npos)
        << Entry.path().filename();
  for (const char16_t* Name : {u"t1", u"t2", u"t3", u"t4"}) EXPECT_EQ(DozSessExistsTable(FSess, Name), 0);
  // The same UNIQUE clause on a short text succeeds, so the refusals above come from the column
  // types and not from the clause.
  EXPECT_EQ(Sql(u"CREATE TABLE t5 (a VARCHAR(20), b INTEGER, UNIQUE (a))"), 0) << LastError();
}

TEST_F(InterfaceArguments, AFailedAlterLeavesTheTableAsItWas) {
  ASSERT_EQ(Sql(u"CREATE TABLE t (id AUTOINC, a INTEGER, b INTEGER)"), 0) << LastError();
  ASSERT_EQ(Sql(u"INSERT INTO t (a, b) VALUES (1, 7)"), 1) << LastError();
  ASSERT_EQ(Sql(u"INSERT INTO t (a, b) VALUES (1, 8)"), 1) << LastError();
  // Describes the table as a list of strings: first the column names, as in "id;a;b;", then one
  // string of values for each row. Two rows therefore give a size of 3. Comparing two such lists
  // covers columns, rows and their order at once.
  const auto Snapshot = [&] {
    std::vector<String> Rows;
    const int16_t T = DozTableCreate(DozSessFindRltnHdl(FSess, u"t"), u"t");
    EXPECT_GT(T, 0);
    if (T <= 0) return Rows;
    RecordImage Row(T);
    const int16_t Count = DozTableGetNumFields(T);
    String Columns;
    for (int16_t F = 1; F <= Count; ++F) Columns += String(Row.Spec(F).Name) + u";";
    Rows.push_back(Columns);
    for (int32_t R = DozTableFirst(T); R == 1 || R == 0; R = DozTableMoveBy(T, 1)) {
      EXPECT_EQ(DozTableGetRecord(T, Row.Data(), 0), 0);
      String Values = IntToStr(Row.Int32At(1));
      for (int16_t F = 2; F <= Count; ++F) Values += u"," + Row.Text(F);
      Rows.push_back(Values);
    }
    // The cursor is given up before returning, so it does not hold the table in use when the ALTER
    // statements run.
    DozTableDelete(T);
    return Rows;
  };
  const std::vector<String> Before = Snapshot();
  ASSERT_EQ(Before.size(), 3u);
  // The copy into the new table meets the duplicate key and fails.
  EXPECT_LT(Sql(u"ALTER TABLE t ADD UNIQUE (a)"), 0);
  EXPECT_NE(LastCode(), 0);
  EXPECT_EQ(Snapshot(), Before);
  // The handle is looked up by name after the failed ALTER, so nothing here assumes that an
  // earlier one is still good.
  const int16_t T = DozSessFindRltnHdl(FSess, u"t");
  ASSERT_GT(T, 0);
  EXPECT_TRUE(CheckFindings(T).empty());
  EXPECT_EQ(Sql(u"INSERT INTO t (a, b) VALUES (2, 9)"), 1) << LastError();
  EXPECT_EQ(Sql(u"ALTER TABLE t DROP b"), 0) << LastError();
  // Three rows after the last insert and one line of column names.
  EXPECT_EQ(Snapshot().size(), 4u);
}

TEST_F(InterfaceArguments, RestructureWithOneCursorOpenAndRefusedWithTwo) {
  const int16_t First = NamesWith({1, 2});
  std::vector<TDozFieldSpec> Specs(5);
  // Column numbers count from 1 and the vector from 0. No carries the number of the old column
  // whose data the new one takes, so without it the five columns would not be tied to their
  // present contents.
  for (int16_t F = 1; F <= 5; ++F) {
    ASSERT_EQ(DozTableGetFieldSpec(First, F, Specs[static_cast<size_t>(F - 1)]), 0);
    Specs[static_cast<size_t>(F - 1)].No = F;
  }
  Specs.push_back(Field(u"Extra", kColumnTypeInteger, 0, 0x20));
  TDozTableInfo Info{};
  ASSERT_EQ(DozRltnGetTableInfo(FRltn, Info), 0);
  // Reads Specs by reference, so each call asks for whatever columns have been added by then: 6,
  // 7, 7 again and finally 8. Info stays as it was read, so only the columns change.
  const auto Restructure = [&] {
    return DozRltnRestructure(FRltn, Info, u"", static_cast<int16_t>(Specs.size()), Specs.data(), 0,
                              nullptr, 0, nullptr, 0, nullptr, nullptr);
  };
  // The catalog's own accessor steps aside; the one cursor reads the new table afterwards.
  ASSERT_EQ(Restructure(), 0) << LastError();
  EXPECT_EQ(DozTableGetNumFields(First), 6);
  EXPECT_EQ(DozTableFirst(First), 1);
  EXPECT_EQ(Name(First), u"N0001");
  // A second cursor keeps the table in use: refused with error 175, the table as it was.
  const int16_t Second = DozTableCreate(FRltn, u"names");
  ASSERT_GT(Second, 0);
  Specs.push_back(Field(u"More", kColumnTypeInteger, 0, 0x20));
  EXPECT_EQ(Restructure(), -21);
  EXPECT_EQ(LastCode(), -175);
  EXPECT_EQ(DozTableGetNumFields(Second), 6);
  // The refused call left both rows: the second cursor still reaches the last one and reads N0002.
  EXPECT_EQ(DozTableLast(Second), 1);
  EXPECT_EQ(Name(Second), u"N0002");
  EXPECT_EQ(DozRltnRecordCount(FRltn), 2);
  EXPECT_TRUE(CheckFindings(FRltn).empty());
  // With the second cursor gone it goes through.
  EXPECT_EQ(DozTableDelete(Second), 0);
  EXPECT_EQ(Restructure(), 0) << LastError();
  EXPECT_EQ(DozTableGetNumFields(First), 7);
  // Inside a transaction it is refused: the transaction's log could not take it back.
  ASSERT_EQ(DozSessBeginTransaction(FSess), 0) << LastError();
  // The row is part of the transaction. After the refused restructure and the cancel there are
  // again 2 rows and 7 columns, which shows that the refusal did not end or spoil the transaction.
  AppendNames(First, {3});
  Specs.push_back(Field(u"Third", kColumnTypeInteger, 0, 0x20));
  EXPECT_EQ(Restructure(), -21);
  EXPECT_EQ(LastCode(), -183);
  EXPECT_EQ(DozSessCancelTransaction(FSess), 0) << LastError();
  EXPECT_EQ(DozTableGetNumFields(First), 7);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 2);
  EXPECT_TRUE(CheckFindings(FRltn).empty());
}

// Emptying a table's files keeps no undo: inside a transaction the interface's empty and a
// DELETE without a condition delete the rows one by one, so that a roll-back brings them back
// with the rest of the transaction (before, it kept the table empty, its committed rows gone)
// and a commit keeps the table empty. Outside a transaction the files are emptied.
TEST_F(InterfaceArguments, EmptyingInsideATransactionGoesOrStaysWithIt) {
  const int16_t Tbl = NamesWith({1, 2, 3});
  // The roll-back rounds come first because they leave the rows in place. They start with 3 rows
  // and end with 3. The first committed round also starts with 3 but leaves only the row added
  // after emptying, so the second starts with 1. With the order reversed the roll-back rounds
  // would have just that one row to restore.
  for (const bool Commit : {false, true}) {
    SCOPED_TRACE(Commit ? "committed" : "rolled back");
    for (const bool BySql : {false, true}) {
      SCOPED_TRACE(BySql ? "DELETE FROM names" : "DozTableEmpty");
      const int32_t Before = DozRltnRecordCount(FRltn);
      ASSERT_GT(Before, 0);
      ASSERT_EQ(DozSessBeginTransaction(FSess), 0) << LastError();
      // A row added inside the transaction before emptying: it counts as deleted, so DELETE
      // answers Before + 1, but it must not come back with a roll-back.
      AppendNames(Tbl, {4});
      if (BySql)
        EXPECT_EQ(Sql(u"DELETE FROM names"), Before + 1) << LastError();
      else
        EXPECT_EQ(DozTableEmpty(Tbl), 0) << LastError();
      EXPECT_EQ(DozRltnRecordCount(FRltn), 0);
      // A row added after emptying must go with a roll-back and be the only one left after a
      // commit.
      AppendNames(Tbl, {5});
      EXPECT_EQ(Commit ? DozSessEndTransaction(FSess) : DozSessCancelTransaction(FSess), 0) << LastError();
      EXPECT_EQ(DozRltnRecordCount(FRltn), Commit ? 1 : Before);
      EXPECT_TRUE(CheckFindings(FRltn).empty());
    }
  }
  AppendNames(Tbl, {6, 7});
  EXPECT_EQ(DozTableEmpty(Tbl), 0) << LastError();
  EXPECT_EQ(DozRltnRecordCount(FRltn), 0);
  AppendNames(Tbl, {8});
  // Outside a transaction DELETE must still answer the number of rows removed, here the one just
  // added.
  EXPECT_EQ(Sql(u"DELETE FROM names"), 1) << LastError();
  EXPECT_EQ(DozRltnRecordCount(FRltn), 0);
  EXPECT_TRUE(CheckFindings(FRltn).empty());
}

// An application may read the last error without looking at the result first, so a statement that
// succeeds has to leave the code at 0. The results themselves are only required not to be
// negative, since some are row counts.
TEST_F(InterfaceArguments, SuccessfulStatementsLeaveNoErrorBehind) {
  const char16_t* Statements[] = {u"CREATE TABLE q (id AUTOINC, n INTEGER, w VARCHAR(10))",
                                  u"CREATE INDEX qn ON q (n)", u"INSERT INTO q (n, w) VALUES (1, 'a')",
                                  u"SELECT * FROM q WHERE n = 1", u"UPDATE q SET w = 'b'"};
  for (const char16_t* Text : Statements) {
    SCOPED_TRACE(rtl::ToUtf8(Text));
    EXPECT_GE(Sql(Text), 0) << LastError();
    EXPECT_EQ(LastCode(), 0) << LastError();
  }
}

TEST_F(InterfaceArguments, AProcessMayExitWithItsSessionsOpen) {
  const String Db = FDir.Path("db");
  EXPECT_EQ(RunForked([&] {
              // The address is tested first because the weak symbol is null in a build without the
              // sanitizer.
              if (__lsan_disable != nullptr) __lsan_disable();  // what stays open is not a leak
              // The child opens the same database through a session of its own, next to the
              // fixture's session that it inherited from the fork.
              const int16_t Sess = DozSessCreate(Db.c_str());
              if (Sess < 1 || DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0) != 0) return 1;
              const int16_t Rltn = DozSessOpenTable(Sess, u"names", u"", 15, true, false);
              if (Rltn <= 0 || DozTableCreate(Rltn, u"names") <= 0) return 2;
              // std::exit runs the destructors of static objects, which a plain _exit would skip.
              // It does not return to the block, so 0 reaches the parent only if those destructors
              // get through.
              std::exit(0);  // static destruction with both sessions open
            }),
            0);
}

TEST_F(InterfaceArguments, ClosingWithATransactionOpenRollsItBack) {
  const int16_t Tbl = NamesWith({1});
  ASSERT_EQ(DozSessBeginTransaction(FSess), 0) << LastError();
  // These two rows are never committed, so only the first must be there when the database is
  // opened again.
  AppendNames(Tbl, {2, 3});
  // Deleting the session closes its database with the transaction open.
  EXPECT_EQ(DozSessDelete(FSess), 0);
  // The old session and table handles are gone, so both members are filled anew before the helpers
  // use them again.
  FSess = DozSessCreate(FDir.Path("db").c_str());
  ASSERT_EQ(DozSessOpenDb(FSess, FDir.Path("db").c_str(), u"", u"", 0, 0), 0);
  FRltn = DozSessOpenTable(FSess, u"names", u"", 15, true, false);
  ASSERT_GT(FRltn, 0);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 1);
  EXPECT_TRUE(CheckFindings(FRltn).empty());
  // Closing the database does the same.
  const int16_t Again = NamesWith({4});
  ASSERT_EQ(DozSessBeginTransaction(FSess), 0) << LastError();
  // Number 4 was added before the transaction and stays; number 5 goes with the close. Together
  // with number 1 that makes the 2 rows expected below.
  AppendNames(Again, {5});
  // This closes the database but keeps the session, so the same FSess opens it again, while the
  // table handle has to be fetched anew.
  EXPECT_EQ(DozSessCloseDb(FSess), 0);
  ASSERT_EQ(DozSessOpenDb(FSess, FDir.Path("db").c_str(), u"", u"", 0, 0), 0);
  FRltn = DozSessOpenTable(FSess, u"names", u"", 15, true, false);
  EXPECT_EQ(DozRltnRecordCount(FRltn), 2);
  EXPECT_TRUE(CheckFindings(FRltn).empty());
}

}  // namespace
}  // namespace doz
