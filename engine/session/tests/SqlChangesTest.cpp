// Data changes, definitions and set operations through statements on a fresh database of a
// local session: the tables are created, filled, changed, restructured and dropped by SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/foundation/DozDataString.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlTestSupport.h"
#include "engine/storage/DozBaseTable.h"

namespace doz {
namespace {

// Runs SQL texts against a fresh directory database and checks three things: the result code, the
// recorded error code and the rows or files left behind. SetUp opens an empty database for each
// test, helpers such as MakeT fill it, and Exec and Query each push a text through SetText,
// Prepare and Execute of a statement of their own. Tests therefore share state only through the
// session's catalog and its last error, which a test clears when an older code could be mistaken
// for a new one. Row comparisons use texts with columns joined by a bar, where NULL appears as an
// empty field.
class SqlChanges : public ::testing::Test {
 protected:
  // The order matters: the functions and both global lists exist before the session is made, the
  // session needs the handle from AddSession to initialize, and the database must be created and
  // located before OpenDb.
  void SetUp() override {
    RegisterDataFuncs();
    CreateRelationList();
    // Registered, so that the storage layer finds the catalog (full-text dictionaries).
    CreateSessionList();
    std::unique_ptr<TDozSession> Owned = std::make_unique<TDozLocalSession>();
    // The plain pointer is taken before Owned is handed to AddSession, because the session list
    // owns the object from then on.
    Session = static_cast<TDozLocalSession*>(Owned.get());
    const int16_t Hdl = SessionList()->AddSession(Owned);
    ASSERT_GT(Hdl, 0);
    ASSERT_EQ(Session->Initialize(Hdl), 0);
    ASSERT_EQ(Session->CreateDatabase(dbtDbDirectory, FDir.Path("db"), tmlUnmanaged, temNone,
                                      String()),
              0);
    Session->Catalog().SetLocation(FDir.Path("db"));
    ASSERT_EQ(Session->OpenDb(), 0) << Error();
  }
  // Undoes SetUp in reverse, so the sessions go while the relation list and the registered
  // functions still exist. FDir is a member and is destroyed only after TearDown, so the directory
  // outlives the session that uses it.
  void TearDown() override {
    FreeSessionList();
    FreeRelationList();
    FreeDataFuncs();
  }
  // Streamed into the assertions, so a failing check prints the engine's own message beside the
  // bare code.
  std::string Error() { return rtl::ToUtf8(Session->Services().LastErrorMsg()); }
  TDozCatalog& Catalog() { return Session->Catalog(); }
  // The name is relative to the database directory. A table t is stored as t.tdbt and its index ia
  // as t!ia.tdbi.
  bool DbFileExists(const std::string& Name) {
    return std::filesystem::exists(rtl::ToUtf8(FDir.Path("db/" + Name)));
  }

  // Prepares and executes a text; the first negative phase result, else the rows affected.
  int32_t Exec(const String& Text) {
    TDozStatement S(Catalog());
    if (const int16_t R = S.SetText(Text); R < 0) return R;
    if (const int16_t R = S.Prepare(); R < 0) return R;
    return S.Execute();
  }
  // The rows of a query's result as "a|b" texts, in the result's order.
  std::vector<String> Query(const String& Text, TDozCursorType CursorType = tctUnspecified) {
    // Failures are recorded with EXPECT, since the ASSERT macros return without a value and cannot
    // be used in a function that returns rows.
    TDozStatement S(Catalog());
    S.SetRequestedCursorType(CursorType);
    EXPECT_EQ(S.SetText(Text), 0) << Error();
    EXPECT_EQ(S.Prepare(), 0) << Error();
    EXPECT_GE(S.Execute(), 0) << Error();
    return sqltest::ResultRows(Catalog(), S);
  }
  // Sorts as text, not by number, so 11 to 14 come before 5, and 40 stands between 4 and 5.
  // Expected lists must be written in that order.
  std::vector<String> Sorted(std::vector<String> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  // The a values of t (a table of id, a, s), sorted.
  std::vector<String> Values(const String& Column, const String& Table) {
    // The column text is pasted into the SELECT unchanged, so an expression such as COUNT(*) works
    // as well as a column name.
    return Sorted(Query(u"SELECT " + Column + u" FROM " + Table));
  }
  // Leaves seven rows with a running from 1 to 7: s is 'x' for 1, 'y' for 2 and 'z' for 3 to 7.
  // Row counts and values expected by the tests rest on exactly these rows.
  void MakeT() {
    ASSERT_EQ(Exec(u"CREATE TABLE t (id AUTOINC, a INTEGER, s VARCHAR(20))"), 0) << Error();
    ASSERT_EQ(Exec(u"INSERT INTO t (a, s) VALUES (1, 'x'); INSERT INTO t (a, s) VALUES (2, 'y')"), 2)
        << Error();
    for (int A = 3; A <= 7; ++A)
      ASSERT_EQ(Exec(u"INSERT INTO t (a, s) VALUES (" + IntToStr(A) + u", 'z')"), 1) << Error();
  }

  // A table f (id, title, hit = 0) of the given titles, with a full-text index ft over its titles.
  void MakeFullTextTable(std::initializer_list<const char16_t*> Titles) {
    // The dictionary table and its Word index must be there before CREATE FULLTEXTINDEX names
    // them. The titles go in first too, so the index is built over existing rows.
    ASSERT_EQ(Exec(u"CREATE TABLE dict (Word VARWCHAR(40), Id AUTOINC)"), 0) << Error();
    ASSERT_EQ(Exec(u"CREATE INDEX Word ON dict (Word)"), 0) << Error();
    ASSERT_EQ(Exec(u"CREATE TABLE f (id AUTOINC, title VARCHAR(40), hit INTEGER)"), 0) << Error();
    // Ids follow the order of the list from 1, which some queries rely on. A title is pasted
    // between single quotes, so it must not contain one.
    for (const char16_t* Title : Titles)
      ASSERT_EQ(Exec(String(u"INSERT INTO f (title, hit) VALUES ('") + Title + u"', 0)"), 1) << Error();
    ASSERT_EQ(Exec(u"CREATE FULLTEXTINDEX ft ON f (title) DICTIONARY dict"), 0) << Error();
  }

  testdir::TempDirectory FDir{"dozsqlchanges"};
  TDozLocalSession* Session = nullptr;  // owned by the session list
};

TEST_F(SqlChanges, CreateInsertIndexUpdateAndDelete) {
  MakeT();
  EXPECT_TRUE(DbFileExists("t.tdbt"));
  EXPECT_EQ(Values(u"a", u"t"),
            (std::vector<String>{u"1", u"2", u"3", u"4", u"5", u"6", u"7"}));
  ASSERT_EQ(Exec(u"CREATE INDEX ia ON t (a)"), 0) << Error();
  EXPECT_TRUE(DbFileExists("t!ia.tdbi"));
  // The update changes the very column that its condition tests and that ia indexes. Rows 1 to 4
  // become 11 to 14, and the count of 4 shows that no row was visited twice.
  EXPECT_EQ(Exec(u"UPDATE t SET a = a + 10 WHERE a < 5"), 4) << Error();
  EXPECT_EQ(Values(u"a", u"t"),
            (std::vector<String>{u"11", u"12", u"13", u"14", u"5", u"6", u"7"}));
  EXPECT_EQ(Exec(u"DELETE FROM t WHERE a > 10"), 4) << Error();
  EXPECT_EQ(Values(u"a", u"t"), (std::vector<String>{u"5", u"6", u"7"}));
}

// Of the values 1 to 7 in t only 2 and 5 are in u, so both the affected count and the rows marked
// 'hit' must be these two.
TEST_F(SqlChanges, UpdateWithSubQueryChangesExactlyItsValues) {
  MakeT();
  ASSERT_EQ(Exec(u"CREATE TABLE u (a INTEGER)"), 0) << Error();
  ASSERT_EQ(Exec(u"INSERT INTO u VALUES (2); INSERT INTO u VALUES (5)"), 2) << Error();
  EXPECT_EQ(Exec(u"UPDATE t SET s = 'hit' WHERE a IN (SELECT a FROM u)"), 2) << Error();
  EXPECT_EQ(Sorted(Query(u"SELECT a FROM t WHERE s = 'hit'")), (std::vector<String>{u"2", u"5"}));
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

// Adds p with the rows 1 to 3 and q with the rows 3 to 5, which have just 3|three in common. The w
// columns differ in length on purpose, 20 against 40, so that the type of a combined column can be
// checked.
class SqlSetOperations : public SqlChanges {
 protected:
  void SetUp() override {
    // The base part has to run first, as it opens the catalog that Exec works on.
    SqlChanges::SetUp();
    ASSERT_EQ(Exec(u"CREATE TABLE p (n INTEGER, w VARCHAR(20))"), 0) << Error();
    ASSERT_EQ(Exec(u"CREATE TABLE q (n INTEGER, w VARCHAR(40))"), 0) << Error();
    ASSERT_EQ(Exec(u"INSERT INTO p VALUES (1, 'one'); INSERT INTO p VALUES (2, 'two');"
                   u"INSERT INTO p VALUES (3, 'three')"),
              3)
        << Error();
    ASSERT_EQ(Exec(u"INSERT INTO q VALUES (3, 'three'); INSERT INTO q VALUES (4, 'four');"
                   u"INSERT INTO q VALUES (5, 'five')"),
              3)
        << Error();
  }
};

// UNION drops the second 3|three and gives five rows, UNION ALL keeps it and gives six. In the
// last case the WHERE belongs to the second SELECT alone: all of p stays and q adds only 5.
// Without ORDER BY no row order is promised, hence the sorting.
TEST_F(SqlSetOperations, TwoTablesSharingOneRow) {
  struct Case {
    const char16_t* Text;
    std::vector<String> Rows;
  } Cases[] = {
      {u"SELECT * FROM p UNION SELECT * FROM q",
       {u"1|one", u"2|two", u"3|three", u"4|four", u"5|five"}},
      {u"SELECT * FROM p UNION ALL SELECT * FROM q",
       {u"1|one", u"2|two", u"3|three", u"3|three", u"4|four", u"5|five"}},
      {u"SELECT * FROM p EXCEPT SELECT * FROM q", {u"1|one", u"2|two"}},
      {u"SELECT * FROM p INTERSECT SELECT * FROM q", {u"3|three"}},
      {u"SELECT n FROM p UNION SELECT n FROM q WHERE n > 4", {u"1", u"2", u"3", u"5"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    EXPECT_EQ(Sorted(Query(C.Text)), C.Rows);
  }
}

// One column against two is found while preparing, so the statement never gets to execution.
TEST_F(SqlSetOperations, UnequalColumnCountsRecord57) {
  TDozStatement S(Catalog());
  ASSERT_EQ(S.SetText(u"SELECT n FROM p UNION SELECT * FROM q"), 0);
  EXPECT_LT(S.Prepare(), 0);
  EXPECT_EQ(Session->Services().LastErrorCode(), 57);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(SqlChanges, AlterAddAndDropKeepEveryValue) {
  MakeT();
  ASSERT_EQ(Exec(u"ALTER TABLE t ADD b INTEGER, DROP s"), 0) << Error();
  TDozRelation& T = *Catalog().FindRelation(u"t");
  // Three columns plus b minus s leaves three, so the count alone proves little and both names are
  // looked up as well. FindColumn answers a positive position for a column that exists.
  EXPECT_EQ(T.ColumnCount(), 3);
  EXPECT_GT(T.FindColumn(u"b", false), 0);
  EXPECT_LE(T.FindColumn(u"s", false), 0);
  EXPECT_EQ(Values(u"a", u"t"),
            (std::vector<String>{u"1", u"2", u"3", u"4", u"5", u"6", u"7"}));
  // The added column is NULL in the old rows, which reads as seven empty texts.
  EXPECT_EQ(Values(u"b", u"t"), (std::vector<String>(7, u"")));
}

// The column count after the failure shows that the refused ALTER left the table's structure
// alone.
TEST_F(SqlChanges, AlterNamingAMissingColumnChangesNothing) {
  MakeT();
  EXPECT_EQ(Exec(u"ALTER TABLE t DROP nosuch"), -60);
  EXPECT_EQ(Session->Services().LastErrorCode(), 14);
  EXPECT_EQ(Catalog().FindRelation(u"t")->ColumnCount(), 3);
}

// Both statements travel in one text, so the second meets a table that the first has just removed.
// The DROP stays in effect although the text as a whole fails, which is also why MakeT can create
// t again in the next round.
TEST_F(SqlChanges, DefinitionAfterTheTableWasDroppedRecordsTableNotFound) {
  // CREATE INDEX names the table as an unknown identifier (50), the others as a missing table.
  const struct {
    const char16_t* Later;
    int16_t Code;
  } Cases[] = {{u"DROP TABLE t", 88},
               {u"ALTER TABLE t ADD b INTEGER", 88},
               {u"DROP INDEX t.ia", 88},
               {u"UPDATE INDEX t.*", 88},
               {u"CREATE INDEX ib ON t (a)", 50}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Later));
    MakeT();
    ASSERT_EQ(Exec(u"CREATE INDEX ia ON t (a)"), 0) << Error();
    // Clears the code left by an earlier round, so that the one checked below comes from this
    // text.
    Session->Services().ClearLastError();
    EXPECT_LT(Exec(u"DROP TABLE t; " + String(C.Later)), 0);
    EXPECT_EQ(Session->Services().LastErrorCode(), C.Code);
    EXPECT_FALSE(DbFileExists("t.tdbt"));
  }
}

TEST_F(SqlChanges, AlterWithoutEncryptionOptionKeepsTheKey) {
  ASSERT_EQ(Exec(u"CREATE TABLE e ENCRYPTION Blowfish PASSWORD 'k' (a INTEGER)"), 0) << Error();
  ASSERT_EQ(Exec(u"INSERT INTO e VALUES (42)"), 1) << Error();
  ASSERT_EQ(Exec(u"ALTER TABLE e ADD c INTEGER"), 0) << Error();
  const TDozRltnIdx E = Catalog().FindRltnIdx(u"e");
  auto* Table = dynamic_cast<TDozBaseTable*>(Catalog().GetRelation(E));
  ASSERT_NE(Table, nullptr);
  // The ALTER named no encryption, so the restructured table must have taken its method over from
  // the old one.
  EXPECT_EQ(Table->GetEncryptionMethod(), temBlowfish);
  // The table has to be closed first, so that the two opens below depend on the key they are given
  // rather than on a table already open.
  ASSERT_EQ(Catalog().TryCloseRelation(E, true, true), 0) << Error();
  // Without the key the table does not open; with it, its row is there.
  EXPECT_LT(Catalog().OpenTable(u"e", String(), 15, true, false, false), 0);
  const TDozRltnIdx Again = Catalog().OpenTable(u"e", u"k", 15, true, false, false);
  ASSERT_GT(Again, 0) << Error();
  EXPECT_EQ(Values(u"a", u"e"), (std::vector<String>{u"42"}));
}

// The id column's specification lists other columns by name, so a rename has to rewrite that text
// too. Kind must be gone and Type present, while the untouched name with a space in it must
// survive.
TEST_F(SqlChanges, RenameFollowsIntoTheRecordIdSpecification) {
  ASSERT_EQ(Exec(u"CREATE TABLE o (id AUTOINC('[Kind],[Order Date]'), Kind VARCHAR(10), "
                 u"[Order Date] INTEGER)"),
            0)
      << Error();
  ASSERT_EQ(Exec(u"INSERT INTO o (Kind, [Order Date]) VALUES ('a', 1)"), 1) << Error();
  ASSERT_EQ(Exec(u"ALTER TABLE o RENAME Kind TO Type"), 0) << Error();
  TDozRelation& O = *Catalog().FindRelation(u"o");
  // Column positions count from 1, so this is id, the first column of the CREATE TABLE.
  auto* Id = dynamic_cast<TDozRecordIdColumnDef*>(O.GetColumnDef(1));
  ASSERT_NE(Id, nullptr);
  const std::string Spec = rtl::ToUtf8(Id->IndexSpec());
  EXPECT_NE(Spec.find("Type"), std::string::npos) << Spec;
  EXPECT_NE(Spec.find("Order Date"), std::string::npos) << Spec;
  EXPECT_EQ(Spec.find("Kind"), std::string::npos) << Spec;
  EXPECT_EQ(Values(u"Type", u"o"), (std::vector<String>{u"a"}));
}

// RENAME of a column a table's own FOREIGN KEY names renames it in the key, which goes on
// refusing a row without a parent, also after the table is opened again (the ALTER was refused
// with 98, the key naming a column the new table lacked). RENAME or DROP of a parent column that
// an open table's key names is refused with 180 naming the key, the tables as they were (the
// key went on naming the old name, and its table failed every later open with 6), whether the
// referring table is open or not.
TEST_F(SqlChanges, RenameOfAColumnAForeignKeyNamesKeepsTheKeyWorking) {
  ASSERT_EQ(Exec(u"CREATE TABLE p (k INTEGER NOT NULL, v INTEGER, PRIMARY KEY (k))"), 0) << Error();
  ASSERT_EQ(Exec(u"INSERT INTO p (k, v) VALUES (1, 5)"), 1) << Error();
  ASSERT_EQ(Exec(u"CREATE TABLE c (id INTEGER NOT NULL, pk INTEGER, FOREIGN KEY (pk) REFERENCES p (k))"), 0)
      << Error();
  ASSERT_EQ(Exec(u"INSERT INTO c (id, pk) VALUES (1, 1)"), 1) << Error();
  ASSERT_EQ(Exec(u"ALTER TABLE c RENAME pk TO pk2"), 0) << Error();
  // The first round tests the key right after the rename. It ends by closing both tables, so the
  // second round works with definitions read back from storage.
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round == 0 ? "after the ALTER" : "opened again");
    // Adds the ids 2 and 3 over the two rounds, both naming parent 1. With the row inserted before
    // the ALTER this makes the three values of 1 expected after the loop.
    EXPECT_EQ(Exec(u"INSERT INTO c (id, pk2) VALUES (" + IntToStr(2 + Round) + u", 1)"), 1) << Error();
    // p holds only k = 1, so 7 has no parent and gives 179. The DELETE below fails from the other
    // side, with 180, because rows of c still name that parent.
    EXPECT_LT(Exec(u"INSERT INTO c (id, pk2) VALUES (9, 7)"), 0);
    EXPECT_EQ(Session->Services().LastErrorCode(), 179) << Error();
    EXPECT_LT(Exec(u"DELETE FROM p WHERE k = 1"), 0);
    EXPECT_EQ(Session->Services().LastErrorCode(), 180) << Error();
    ASSERT_EQ(Catalog().TryCloseRelation(Catalog().FindRltnIdx(u"c"), true, true), 0) << Error();
    ASSERT_EQ(Catalog().TryCloseRelation(Catalog().FindRltnIdx(u"p"), true, true), 0) << Error();
  }
  EXPECT_EQ(Values(u"pk2", u"c"), (std::vector<String>{u"1", u"1", u"1"}));
  // The query just before the loop has read c, so the referring table is open here. Reading k
  // after each refusal shows that neither the name nor the value was touched.
  for (const char16_t* Text : {u"ALTER TABLE p RENAME k TO k2", u"ALTER TABLE p DROP k"}) {
    EXPECT_EQ(Exec(Text), -60) << rtl::ToUtf8(Text);
    EXPECT_EQ(Session->Services().LastErrorCode(), 180) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_EQ(Values(u"k", u"p"), (std::vector<String>{u"1"})) << rtl::ToUtf8(Text);
  }
  // The referring table need not be open.
  ASSERT_EQ(Catalog().TryCloseRelation(Catalog().FindRltnIdx(u"c"), true, true), 0) << Error();
  EXPECT_EQ(Exec(u"ALTER TABLE p RENAME k TO k2"), -60);
  EXPECT_EQ(Session->Services().LastErrorCode(), 180) << Error();
  // An index of 0 means the relation is not open: the ALTER found the key in c without leaving c
  // open behind it.
  EXPECT_EQ(Catalog().FindRltnIdx(u"c"), 0) << "the referring table is closed again";
  EXPECT_EQ(Values(u"pk2", u"c"), (std::vector<String>{u"1", u"1", u"1"}));
  // A column no key names is renamed as ever.
  EXPECT_EQ(Exec(u"ALTER TABLE p RENAME v TO v2"), 0) << Error();
  // The permitted rename of v must not have loosened the key on k, so the orphan row is still
  // refused.
  EXPECT_LT(Exec(u"INSERT INTO c (id, pk2) VALUES (9, 7)"), 0);
  EXPECT_EQ(Values(u"v2", u"p"), (std::vector<String>{u"5"}));
}

// A table whose FOREIGN KEY names the table itself (a film's sequel of another film): a row
// naming a parent that is there, or none, goes in; one naming a missing parent is refused with
// 179; a parent a row names cannot be deleted (180).
TEST_F(SqlChanges, AForeignKeyOverItsOwnTableChecksItsRows) {
  ASSERT_EQ(Exec(u"CREATE TABLE s (k INTEGER NOT NULL, up INTEGER, PRIMARY KEY (k), "
                 u"FOREIGN KEY (up) REFERENCES s (k))"),
            0)
      << Error();
  // The first row can only go in with NULL, since the table is empty and there is no parent to
  // name yet. Row 2 then names row 1, which is what makes the later DELETE of row 1 fail.
  EXPECT_EQ(Exec(u"INSERT INTO s (k, up) VALUES (1, NULL)"), 1) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO s (k, up) VALUES (2, 1)"), 1) << Error();
  EXPECT_LT(Exec(u"INSERT INTO s (k, up) VALUES (3, 7)"), 0);
  EXPECT_EQ(Session->Services().LastErrorCode(), 179) << Error();
  EXPECT_LT(Exec(u"DELETE FROM s WHERE k = 1"), 0);
  EXPECT_EQ(Session->Services().LastErrorCode(), 180) << Error();
  EXPECT_EQ(Values(u"k", u"s"), (std::vector<String>{u"1", u"2"}));
}

// Each drop is checked by the file disappearing as well as by its result. Dropping a table that is
// already gone answers -1, unlike the -60 for the missing index.
TEST_F(SqlChanges, DropIndexAndTable) {
  MakeT();
  ASSERT_EQ(Exec(u"CREATE INDEX ia ON t (a)"), 0) << Error();
  // The command answers -16 (DefinitionFailuresByCommandResult), the statement -60.
  EXPECT_EQ(Exec(u"DROP INDEX t.nix"), -60);
  EXPECT_EQ(Session->Services().LastErrorCode(), 36);
  EXPECT_EQ(Exec(u"DROP INDEX t.ia"), 0) << Error();
  EXPECT_FALSE(DbFileExists("t!ia.tdbi"));
  EXPECT_EQ(Exec(u"DROP TABLE t"), 0) << Error();
  EXPECT_FALSE(DbFileExists("t.tdbt"));
  EXPECT_EQ(Exec(u"DROP TABLE t"), -1);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(SqlChanges, InsertFromAQueryCopiesItsRows) {
  MakeT();
  ASSERT_EQ(Exec(u"CREATE TABLE c (id AUTOINC, a INTEGER, s VARCHAR(20))"), 0) << Error();
  // The rows with a of 5, 6 and 7 match, so three are copied.
  EXPECT_EQ(Exec(u"INSERT INTO c (a, s) SELECT a, s FROM t WHERE a > 4"), 3) << Error();
  EXPECT_EQ(Values(u"a", u"c"), (std::vector<String>{u"5", u"6", u"7"}));
  // The target numbers its records itself.
  EXPECT_EQ(Values(u"id", u"c"), (std::vector<String>{u"1", u"2", u"3"}));
  // Here the id column is part of the selected list, and all seven rows are still taken; with the
  // three copied before, the table holds ten.
  EXPECT_EQ(Exec(u"INSERT INTO c SELECT * FROM t"), 7) << Error();
  EXPECT_EQ(Values(u"COUNT(*)", u"c"), (std::vector<String>{u"10"}));
}

// A copy keeps every value whole (a float's every digit, a NULL as NULL), and a NULL for a NOT
// NULL column refuses the whole statement as INSERT ... VALUES refuses it.
TEST_F(SqlChanges, InsertFromAQueryKeepsEveryValueAndRefusesANullForNotNull) {
  for (const char16_t* Text :
       {u"CREATE TABLE src (id INTEGER, k INTEGER, v VARCHAR(20), w VARWCHAR(20), d DATE, f FLOAT)",
        u"INSERT INTO src VALUES (1, 1, 'ab', 'ő', DATE '2014.08.01', 1.23456789012345)",
        u"INSERT INTO src VALUES (2, NULL, NULL, NULL, NULL, NULL)",
        u"INSERT INTO src VALUES (3, 3, 'cd', 'ű', DATE '2015.01.02', 0.000012345678)",
        u"CREATE TABLE dd (id INTEGER, k INTEGER, v VARCHAR(20), w VARWCHAR(20), d DATE, f FLOAT)",
        u"CREATE TABLE dn (id INTEGER, k INTEGER NOT NULL, v VARCHAR(20) NOT NULL,"
        u" w VARWCHAR(20) NOT NULL, d DATE NOT NULL, f FLOAT NOT NULL)"})
    ASSERT_GE(Exec(Text), 0) << rtl::ToUtf8(Text) << ": " << Error();
  // Each case runs Insert, compares its result and, unless Error is 0, the recorded code, and then
  // compares the sorted rows of Then. The second case asks with IS NULL because a NULL and an
  // empty text print alike, and the third compares floats by equality, which a lost digit would
  // break. In the refused cases dn must be empty although row 1 on its own would fit. The fifth
  // fills k from id, but v is still NULL in row 2, so it is refused as well.
  const struct {
    const char16_t* Insert;
    int32_t Result;
    int16_t Error;
    const char16_t* Then;
    std::vector<String> Rows;
  } Cases[] = {
      {u"INSERT INTO dd SELECT * FROM src", 3, 0, u"SELECT id, k, v, w, d, f FROM dd",
       {u"1|1|ab|ő|01.08.2014|1.23456789012345", u"2|||||", u"3|3|cd|ű|02.01.2015|1.2345678E-5"}},
      {u"INSERT INTO dd SELECT * FROM src", 3, 0,
       u"SELECT id FROM dd WHERE k IS NULL AND v IS NULL AND w IS NULL AND d IS NULL AND f IS NULL",
       {u"2"}},
      {u"INSERT INTO dd (id, f) SELECT id, f FROM src", 3, 0,
       u"SELECT id FROM dd WHERE f = 1.23456789012345 OR f = 0.000012345678", {u"1", u"3"}},
      {u"INSERT INTO dn SELECT * FROM src", -60, 47, u"SELECT id FROM dn", {}},
      {u"INSERT INTO dn (id, k, v, w, d, f) SELECT id, id, v, w, d, f FROM src", -60, 47,
       u"SELECT id FROM dn", {}},
      {u"INSERT INTO dn SELECT * FROM src WHERE k IS NOT NULL", 2, 0, u"SELECT id, f FROM dn",
       {u"1|1.23456789012345", u"3|1.2345678E-5"}},
  };
  for (const auto& Case : Cases) {
    // Both targets are emptied for each case, so the expected rows come from that case alone.
    ASSERT_GE(Exec(u"DELETE FROM dd"), 0) << Error();
    ASSERT_GE(Exec(u"DELETE FROM dn"), 0) << Error();
    EXPECT_EQ(Exec(Case.Insert), Case.Result) << rtl::ToUtf8(Case.Insert) << ": " << Error();
    if (Case.Error != 0) EXPECT_EQ(Session->Services().LastErrorCode(), Case.Error) << Error();
    EXPECT_EQ(Sorted(Query(Case.Then)), Case.Rows) << rtl::ToUtf8(Case.Insert);
  }
}

TEST_F(SqlChanges, InsertErrors) {
  MakeT();
  // A query column the target lacks is found at execution.
  EXPECT_EQ(Exec(u"INSERT INTO t (a, nosuch) SELECT a, s FROM t"), -60);
  EXPECT_EQ(Session->Services().LastErrorCode(), 50);
  // Values that do not fit the column list fail the preparation.
  EXPECT_EQ(Exec(u"INSERT INTO t (id, a, s) VALUES (1, 2)"), -64);
  EXPECT_EQ(Session->Services().LastErrorCode(), 57);
  // Without a column list the values go into the first columns.
  ASSERT_EQ(Exec(u"CREATE TABLE w (a INTEGER, b INTEGER, c INTEGER)"), 0) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO w VALUES (8, 9)"), 1) << Error();
  // The third column got no value and is NULL, which leaves the empty field after the last bar.
  EXPECT_EQ(Query(u"SELECT * FROM w"), (std::vector<String>{u"8|9|"}));
}

TEST_F(SqlChanges, UpdateSetFromASubQueryAndFailedAssignment) {
  MakeT();
  ASSERT_EQ(Exec(u"CREATE TABLE u (a INTEGER)"), 0) << Error();
  ASSERT_EQ(Exec(u"INSERT INTO u VALUES (40)"), 1) << Error();
  // Rows 1 and 2 both take the maximum of u, which is 40. In text order the two 40s then stand
  // between 4 and 5.
  EXPECT_EQ(Exec(u"UPDATE t SET a = (SELECT MAX(a) FROM u) WHERE a < 3"), 2) << Error();
  EXPECT_EQ(Values(u"a", u"t"),
            (std::vector<String>{u"3", u"4", u"40", u"40", u"5", u"6", u"7"}));
  // A condition that matches nothing is a success with 0 rows, not an error.
  EXPECT_EQ(Exec(u"UPDATE u SET a = 1 WHERE a > 100"), 0) << Error();

  // A value that cannot be assigned stops the update and leaves no record in edit.
  TDozStatement S(Catalog());
  // The row with a = 5 holds 'z' in s, which cannot become an INTEGER. The statement is kept here
  // instead of going through Exec, so that its accessor can be examined after the failure.
  ASSERT_EQ(S.SetText(u"UPDATE t SET a = s WHERE a = 5"), 0);
  ASSERT_EQ(S.Prepare(), 0) << Error();
  EXPECT_EQ(S.Execute(), -60);
  TDozAccessor* Target = S.Commands().GetCommand(0)->GetAccessorSet()->GetAccessor(
      Catalog().FindRltnIdx(u"t"));
  ASSERT_NE(Target, nullptr);
  EXPECT_EQ(Target->EditState(), esBrowse);
  // The row still has a = 5, so the failed update changed nothing, and another statement can
  // change it while S is still alive.
  EXPECT_EQ(Exec(u"UPDATE t SET a = 50 WHERE a = 5"), 1) << Error();
}

TEST_F(SqlChanges, DeleteWithoutConditionEmptiesTheTable) {
  MakeT();
  // The subquery reads the table that is being deleted from. Exactly the rows 1 and 2 must go,
  // leaving five for the DELETE without a condition.
  EXPECT_EQ(Exec(u"DELETE FROM t WHERE a IN (SELECT a FROM t WHERE a < 3)"), 2) << Error();
  EXPECT_EQ(Exec(u"DELETE FROM t"), 5) << Error();
  EXPECT_EQ(Values(u"COUNT(*)", u"t"), (std::vector<String>{u"0"}));
  EXPECT_EQ(Exec(u"UPDATE t SET a = 1"), 0) << Error();
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(SqlSetOperations, OrderCorrespondingAndDuplicates) {
  // A second 1|one makes p hold a duplicate of its own. EXCEPT ALL then returns that row twice,
  // while plain EXCEPT returns it once.
  ASSERT_EQ(Exec(u"INSERT INTO p VALUES (1, 'one')"), 1) << Error();
  // ORDER BY applies to the combined result, a WHERE only to its own SELECT. With n > 3 the q side
  // is 4 and 5 and shares nothing with p; with n < 5 it is 3 and 4 and shares 3. Rows are compared
  // unsorted, and the case with n + 10 shows numeric order, as 5 comes before 13. CORRESPONDING BY
  // (n) reduces the result to the column n.
  struct Case {
    const char16_t* Text;
    std::vector<String> Rows;  // in the result's order
  } Cases[] = {
      {u"SELECT * FROM p UNION SELECT * FROM q ORDER BY n DESC",
       {u"5|five", u"4|four", u"3|three", u"2|two", u"1|one"}},
      {u"SELECT * FROM q UNION ALL SELECT * FROM p ORDER BY w",
       {u"5|five", u"4|four", u"1|one", u"1|one", u"3|three", u"3|three", u"2|two"}},
      {u"SELECT * FROM p EXCEPT ALL SELECT * FROM q ORDER BY n", {u"1|one", u"1|one", u"2|two"}},
      {u"SELECT * FROM p EXCEPT SELECT * FROM q ORDER BY n", {u"1|one", u"2|two"}},
      {u"SELECT * FROM p INTERSECT SELECT * FROM q WHERE n > 3", {}},
      {u"SELECT * FROM p INTERSECT SELECT * FROM q WHERE n < 5", {u"3|three"}},
      {u"SELECT * FROM p WHERE n > 1 EXCEPT SELECT * FROM q WHERE n < 5 ORDER BY n", {u"2|two"}},
      {u"SELECT n FROM p UNION SELECT n FROM q UNION SELECT n + 10 FROM q ORDER BY n",
       {u"1", u"2", u"3", u"4", u"5", u"13", u"14", u"15"}},
      {u"SELECT w FROM p UNION CORRESPONDING SELECT w FROM q ORDER BY w",
       {u"five", u"four", u"one", u"three", u"two"}},
      {u"SELECT * FROM p UNION CORRESPONDING BY (n) SELECT * FROM q ORDER BY n",
       {u"1", u"2", u"3", u"4", u"5"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    EXPECT_EQ(Query(C.Text), C.Rows);
  }
}

TEST_F(SqlSetOperations, ResultColumnsAndTypeErrors) {
  TDozStatement S(Catalog());
  ASSERT_EQ(S.SetText(u"SELECT * FROM p UNION SELECT * FROM q"), 0);
  ASSERT_EQ(S.Prepare(), 0) << Error();
  // The result relation is already there after Prepare, before the first execution, so its column
  // types can be checked without any rows.
  TDozRelation& R = *Catalog().GetRelation(S.GetResultRltnIdx());
  auto* W = dynamic_cast<const TDozStringType*>(R.GetColumnDef(2)->DataType);
  ASSERT_NE(W, nullptr);
  // The combined column takes the longer of the two lengths, 20 in p and 40 in q, so no value of q
  // is cut.
  EXPECT_EQ(W->MaxLength(), 40);
  EXPECT_TRUE(R.GetColumnDef(2)->Nullable());
  // Executing twice gives the same rows.
  EXPECT_EQ(S.Execute(), 0) << Error();
  EXPECT_EQ(S.Execute(), 0) << Error();
  // Five and not ten: the second execution replaces the rows of the first instead of adding to
  // them.
  EXPECT_EQ(R.GetRecordCount(), 5);

  ASSERT_EQ(Exec(u"CREATE TABLE bl (n LONGVARBINARY, w VARCHAR(5))"), 0) << Error();
  // These texts are accepted by SetText and fail in Prepare: a binary column against an INTEGER, a
  // CORRESPONDING column x that neither table has, and unequal column counts. An Error of 0 means
  // that only the failure is checked, not its code.
  struct Case {
    const char16_t* Text;
    int16_t Error;
  } Cases[] = {
      {u"SELECT * FROM p UNION SELECT * FROM bl", 44},
      {u"SELECT * FROM p UNION CORRESPONDING BY (n, x) SELECT * FROM q", 50},
      {u"SELECT n FROM p INTERSECT SELECT * FROM q", 57},
      {u"TABLE nosuchtable", 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement Failing(Catalog());
    ASSERT_EQ(Failing.SetText(C.Text), 0);
    EXPECT_LT(Failing.Prepare(), 0);
    if (C.Error != 0) {
      EXPECT_EQ(Session->Services().LastErrorCode(), C.Error) << Error();
    }
  }
}

// The order of the rows must not depend on the cursor type requested. What differs is the relation
// behind TABLE p: a TDozResultSet for the key set and static types, another kind of relation for
// the rest, with three records either way.
TEST_F(SqlSetOperations, TableReferenceByCursorType) {
  for (TDozCursorType Type : {tctKeySet, tctStatic, tctLiveResult, tctUnspecified}) {
    SCOPED_TRACE(static_cast<int>(Type));
    EXPECT_EQ(Query(u"SELECT * FROM p ORDER BY n DESC", Type),
              (std::vector<String>{u"3|three", u"2|two", u"1|one"}));
    EXPECT_EQ(Query(u"SELECT * FROM p ORDER BY p.w", Type),
              (std::vector<String>{u"1|one", u"3|three", u"2|two"}));
    TDozStatement S(Catalog());
    S.SetRequestedCursorType(Type);
    ASSERT_EQ(S.SetText(u"TABLE p"), 0);
    ASSERT_EQ(S.Prepare(), 0) << Error();
    ASSERT_EQ(S.Execute(), 0) << Error();
    TDozRelation* R = Catalog().GetRelation(S.GetResultRltnIdx());
    const bool KeySet = Type == tctKeySet || Type == tctStatic;
    EXPECT_EQ(dynamic_cast<TDozResultSet*>(R) != nullptr, KeySet);
    EXPECT_EQ(R->GetRecordCount(), 3);
  }
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(SqlChanges, CursorExportAppendsMappedCopies) {
  ASSERT_EQ(Exec(u"CREATE TABLE src (id AUTOINC, a INTEGER, w VARCHAR(10))"), 0) << Error();
  ASSERT_EQ(Exec(u"CREATE TABLE dst (id AUTOINC, a INTEGER, w VARCHAR(10))"), 0) << Error();
  // Source ids 3 to 5: the copies get the destination's own numbers 1 to 3.
  ASSERT_EQ(Exec(u"INSERT INTO src (a) VALUES (0); INSERT INTO src (a) VALUES (0)"), 2) << Error();
  ASSERT_EQ(Exec(u"DELETE FROM src WHERE a = 0"), 2) << Error();
  for (const char16_t* Row : {u"(5, 'e')", u"(6, 'f')", u"(6, 'g')"})
    ASSERT_EQ(Exec(String(u"INSERT INTO src (a, w) VALUES ") + Row), 1) << Error();
  TDozCursor Source(0, *Session, Catalog().FindRltnIdx(u"src"), u"Export_Source");
  TDozCursor Target(0, *Session, Catalog().FindRltnIdx(u"dst"), u"Export_Target");
  Target.Open();
  // Another mode copies nothing.
  EXPECT_EQ(Source.ExportInto(Target.Accessor(), String(), {1, 2, 3}, 2, false, {}), 0);
  std::vector<std::pair<int32_t, int32_t>> Progress;
  // Records each call and returns 0, with which the export runs to its end.
  auto Report = [&](int32_t Position, int32_t Total) {
    Progress.emplace_back(Position, Total);
    return int16_t{0};
  };
  // The record id is never copied; column 3 takes nothing.
  EXPECT_EQ(Source.ExportInto(Target.Accessor(), String(), {1, 2, 0}, 1, false, Report), 3) << Error();
  EXPECT_EQ(Query(u"SELECT id, a, w FROM dst"), (std::vector<String>{u"1|5|", u"2|6|", u"3|6|"}));
  // Three rows produce just two reports, the start as 0 of 3 and the end as 100 of 100.
  EXPECT_EQ(Progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {100, 100}}));
  // A destination that refuses a record stops there; the records before it stay.
  ASSERT_EQ(Exec(u"DELETE FROM dst"), 3) << Error();
  ASSERT_EQ(Exec(u"CREATE UNIQUE INDEX ua ON dst (a)"), 0) << Error();
  // The source has a = 5, 6 and 6. The third record breaks the unique index, so the call answers a
  // negative value instead of a count, and the two records before it remain.
  EXPECT_LT(Source.ExportInto(Target.Accessor(), String(), {0, 2, 3}, 1, false, {}), 0);
  EXPECT_EQ(Query(u"SELECT a, w FROM dst"), (std::vector<String>{u"5|e", u"6|f"}));
  // The refused record must not stay half entered, so the target accessor has to be back in browse
  // state.
  EXPECT_EQ(Target.Accessor().EditState(), esBrowse);
}

// Rebuilding one index or all of them must leave the rows unchanged, and a name that does not
// exist records 36. The insert after the DELETE checks that the table still takes and returns rows
// with its index in place.
TEST_F(SqlChanges, UpdateIndexRebuildsIndexes) {
  MakeT();
  ASSERT_EQ(Exec(u"CREATE INDEX ia ON t (a)"), 0) << Error();
  EXPECT_EQ(Exec(u"UPDATE INDEX t.ia"), 0) << Error();
  EXPECT_EQ(Exec(u"UPDATE INDEX t.*"), 0) << Error();
  EXPECT_EQ(Exec(u"UPDATE INDEX t.nix"), -60);
  EXPECT_EQ(Session->Services().LastErrorCode(), 36);
  EXPECT_EQ(Values(u"a", u"t"),
            (std::vector<String>{u"1", u"2", u"3", u"4", u"5", u"6", u"7"}));
  // Emptying the table rebuilds the index too.
  EXPECT_EQ(Exec(u"DELETE FROM t"), 7) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO t (a) VALUES (3)"), 1) << Error();
  EXPECT_EQ(Values(u"a", u"t"), (std::vector<String>{u"3"}));
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

// The statement answers -60 for a failing command; the command's own answers tell them apart.
TEST_F(SqlChanges, DefinitionFailuresByCommandResult) {
  MakeT();
  struct Case {
    const char16_t* Text;
    int32_t CommandResult;
    int16_t Error;
  } Cases[] = {
      {u"CREATE TABLE t (a INTEGER)", -14, 35},
      {u"ALTER TABLE t RENAME nosuch TO other", -60, 14},
      {u"DROP INDEX t.nix", -16, 36},
      {u"UPDATE INDEX t.nix", -16, 36},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    // The text runs once through Exec, and then its command is executed directly, since the
    // statement turns the answers -14 and -16 into -60. Prepare succeeds for each case, so these
    // errors arise only at execution.
    EXPECT_EQ(Exec(C.Text), -60);
    EXPECT_EQ(Session->Services().LastErrorCode(), C.Error);
    TDozStatement S(Catalog());
    ASSERT_EQ(S.SetText(C.Text), 0);
    ASSERT_EQ(S.Prepare(), 0) << Error();
    EXPECT_EQ(S.Commands().GetCommand(0)->Execute(), C.CommandResult);
  }
  // None of the refused definitions changed t, which still has its three columns.
  EXPECT_EQ(Catalog().FindRelation(u"t")->ColumnCount(), 3);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(SqlChanges, UpdateSearchesItsFullTextPredicatesFirst) {
  MakeFullTextTable({u"red apple", u"green pear", u"red cherry"});
  // An ASSERT that fails inside a helper leaves only the helper, so the test has to check for it
  // and stop by itself.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Exec(u"UPDATE f SET hit = 1 WHERE CONTAINS('red' IN title)"), 2) << Error();
  EXPECT_EQ(Sorted(Query(u"SELECT title FROM f WHERE hit = 1")),
            (std::vector<String>{u"red apple", u"red cherry"}));
  EXPECT_EQ(Exec(u"UPDATE FULLTEXTINDEX f.ft"), 0) << Error();
  EXPECT_EQ(Exec(u"UPDATE INDEX f.ft"), 0) << Error();
  EXPECT_EQ(Exec(u"DROP FULLTEXTINDEX f.ft"), 0) << Error();
  // Without the index the search fails, and the statement with it.
  EXPECT_EQ(Exec(u"UPDATE f SET hit = 2 WHERE CONTAINS('red' IN title)"), -60);
  // No row shows 2, so the failed statement changed nothing and the marks from the first update
  // remain.
  EXPECT_EQ(Values(u"hit", u"f"), (std::vector<String>{u"0", u"1", u"1"}));
}

TEST_F(SqlChanges, SelectSearchesItsFullTextPredicatesBeforeReadingRows) {
  MakeFullTextTable({u"red apple", u"green pear", u"red cherry", u"blue plum", u"red plum"});
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char16_t* Text;
    std::vector<String> Rows;  // sorted
  };
  // The search result has to combine with the rest of the condition. For id > 1 the match in row 1
  // is left out, and for OR id = 1 that same row comes in although 'pear' does not match it. NOT
  // returns the rows the search did not find, and a word found nowhere gives no rows rather than
  // an error. All hits are 0, so DISTINCT returns a single row.
  const Case Cases[] = {
      {u"SELECT title FROM f WHERE CONTAINS('red' IN title)",
       {u"red apple", u"red cherry", u"red plum"}},
      {u"SELECT title FROM f WHERE CONTAINS('plum' IN *)", {u"blue plum", u"red plum"}},
      {u"SELECT title FROM f WHERE NOT CONTAINS('red' IN title)", {u"blue plum", u"green pear"}},
      {u"SELECT title FROM f WHERE CONTAINS('red' IN title) AND id > 1", {u"red cherry", u"red plum"}},
      {u"SELECT title FROM f WHERE CONTAINS('pear' IN title) OR id = 1", {u"green pear", u"red apple"}},
      {u"SELECT title FROM f WHERE CONTAINS('kiwi' IN title)", {}},
      // Grouped and DISTINCT results read the same searched rows.
      {u"SELECT COUNT(*) FROM f WHERE CONTAINS('red' IN title)", {u"3"}},
      {u"SELECT DISTINCT hit FROM f WHERE CONTAINS('plum' IN title)", {u"0"}},
      {u"SELECT title FROM f x WHERE CONTAINS('apple' IN x.title)", {u"red apple"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    EXPECT_EQ(Sorted(Query(C.Text)), C.Rows);
  }
}

TEST_F(SqlChanges, SelectSearchesAgainAtEachExecution) {
  MakeFullTextTable({u"red apple", u"green pear"});
  ASSERT_FALSE(HasFatalFailure());
  TDozStatement S(Catalog());
  // The parameter is declared before SetText, whose text already refers to it as :w.
  ASSERT_EQ(S.AddParameter(u"w", kColumnTypeString, 20), 0);
  ASSERT_EQ(S.SetText(u"SELECT title FROM f WHERE CONTAINS(:w IN title)"), 0) << Error();
  ASSERT_EQ(S.Prepare(), 0) << Error();
  auto RowsFor = [&](const String& Word) {
    // The length is given in bytes, two for each char16_t, so "red" is passed with 6.
    EXPECT_EQ(S.SetParamValue(u"w", Word.data(), static_cast<int32_t>(Word.size() * 2)), 0);
    EXPECT_GE(S.Execute(), 0) << Error();
    return sqltest::ResultRows(Catalog(), S);
  };
  EXPECT_EQ(RowsFor(u"red"), std::vector<String>{u"red apple"});
  // The statement is not prepared again. Had the matches of the first execution been kept, this
  // would still return red apple.
  EXPECT_EQ(RowsFor(u"pear"), std::vector<String>{u"green pear"});
}

TEST_F(SqlChanges, SelectFailsWhenItsFullTextSearchFails) {
  MakeFullTextTable({u"red apple"});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Exec(u"DROP FULLTEXTINDEX f.ft"), 0) << Error();
  TDozStatement S(Catalog());
  ASSERT_EQ(S.SetText(u"SELECT title FROM f WHERE CONTAINS('red' IN title)"), 0) << Error();
  // Prepare succeeds without the index, as the search runs only during Execute. The last error is
  // cleared in between, so that the code checked afterwards comes from the execution.
  ASSERT_EQ(S.Prepare(), 0) << Error();
  Session->Services().ClearLastError();
  EXPECT_LT(S.Execute(), 0);
  // The search's own error stays the recorded one.
  EXPECT_EQ(Session->Services().LastErrorCode(), 6) << Error();
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(SqlChanges, CorrelatedSetSubQueryIsRecomputedForEachRow) {
  MakeT();
  ASSERT_EQ(Exec(u"CREATE TABLE names (n INTEGER, w VARCHAR(20))"), 0) << Error();
  ASSERT_EQ(Exec(u"INSERT INTO names VALUES (1, 'one'); INSERT INTO names VALUES (2, 'two')"), 2)
      << Error();
  // The subquery refers to t.a of the row being updated. Computed only once, it would give both
  // rows the same word; computed for each row, 1 gets 'one' and 2 gets 'two'. Row 3 is outside the
  // condition and keeps its 'z'.
  EXPECT_EQ(Exec(u"UPDATE t SET s = (SELECT w FROM names WHERE names.n = t.a) WHERE a < 3"), 2)
      << Error();
  EXPECT_EQ(Sorted(Query(u"SELECT a, s FROM t WHERE a < 4")),
            (std::vector<String>{u"1|one", u"2|two", u"3|z"}));
}

}  // namespace
}  // namespace doz
