// Data-change commands over a catalog of the tests' own: INSERT ... SELECT hands its rows to the
// session with a column map by target column, and the column rules of set operations.
#include <gtest/gtest.h>

#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozDataString.h"
#include "engine/sql/DozSetOperations.h"
#include "engine/sql/DozSqlSession.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlTestSupport.h"

namespace doz {
namespace {

// A session that records what INSERT asks it to copy and answers a given count.
class TRecordingSqlSession : public IDozSqlSession {
 public:
  explicit TRecordingSqlSession(TDozCatalog& Catalog) : FCatalog(Catalog) {}
  TDozServices& SqlServices() override { return FCatalog.Services(); }
  TDozCatalog& SqlCatalog() override { return FCatalog; }
  TTplDbEnvironment* SqlEnvironment() override { return nullptr; }
  TTplContext* SqlContext() override { return nullptr; }
  bool SqlUserBreak() override { return false; }
  int32_t SqlExportRows(TDozRltnIdx Source, TDozRltnIdx Target,
                        const std::vector<int16_t>& SourceColumns) override {
    this->Source = Source;
    this->Target = Target;
    Columns = SourceColumns;
    return Answer;
  }

  TDozRltnIdx Source = 0;
  TDozRltnIdx Target = 0;
  std::vector<int16_t> Columns;
  int32_t Answer = 0;

 private:
  TDozCatalog& FCatalog;
};

class WriteCommands : public sqltest::SqlCatalogTest {
 protected:
  WriteCommands() : SqlCatalogTest("dozwritecommands", 4715) {}
  void SetUp() override { MakeCatalog(std::vector<const char16_t*>{}); }
};

TEST_F(WriteCommands, InsertFromAQueryMapsTargetColumnsToSourceColumns) {
  ASSERT_EQ(Exec(u"CREATE TABLE src (a INTEGER, s VARCHAR(10))"), 0) << Error();
  ASSERT_EQ(Exec(u"CREATE TABLE dst (id AUTOINC, s VARCHAR(10), x INTEGER, a INTEGER)"), 0) << Error();
  TRecordingSqlSession Session(*Catalog);
  RegisterSqlSession(*Catalog, Session);
  Session.Answer = 3;
  EXPECT_EQ(Exec(u"INSERT INTO dst (a, s) SELECT a, s FROM src"), 3) << Error();
  EXPECT_EQ(Session.Target, Catalog->FindRltnIdx(u"dst"));
  EXPECT_GT(Session.Source, 0);
  EXPECT_NE(Session.Source, Session.Target);
  // dst's columns id, s, x, a take nothing, source column 2, nothing, source column 1.
  EXPECT_EQ(Session.Columns, (std::vector<int16_t>{0, 2, 0, 1}));
  // A refused row ends the statement as a failure.
  Session.Answer = -25;
  EXPECT_EQ(Exec(u"INSERT INTO dst (a, s) SELECT a, s FROM src"), -60);
  UnregisterSqlSession(*Catalog, Session);
  // Without a session there is nothing to copy through.
  EXPECT_EQ(Exec(u"INSERT INTO dst (a, s) SELECT a, s FROM src"), -60);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 52);
}

TEST_F(WriteCommands, InsertFromAQueryIntoAnUnknownColumnWritesNothing) {
  ASSERT_EQ(Exec(u"CREATE TABLE src (a INTEGER, s VARCHAR(10))"), 0) << Error();
  ASSERT_EQ(Exec(u"CREATE TABLE dst (s VARCHAR(10), a INTEGER)"), 0) << Error();
  TRecordingSqlSession Session(*Catalog);
  RegisterSqlSession(*Catalog, Session);
  Session.Answer = 2;
  EXPECT_EQ(Exec(u"INSERT INTO dst (a, nope) SELECT a, s FROM src"), -60);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 50);
  EXPECT_NE(FSession.Services.LastErrorMsg().find(u"nope"), String::npos) << Error();
  // The session was never asked to copy a row.
  EXPECT_EQ(Session.Target, 0);
  EXPECT_TRUE(Session.Columns.empty());
  UnregisterSqlSession(*Catalog, Session);
}

// A column list takes one value for each column it names, from a query as from VALUES: a query
// of fewer or more columns is refused with 57 before any row is copied (a shorter one left the
// columns it did not reach at their empty values, 0, '' and 01.01.0001 in NOT NULL columns).
TEST_F(WriteCommands, InsertFromAQueryOfAnotherColumnCountThanItsListWritesNothing) {
  ASSERT_EQ(Exec(u"CREATE TABLE src (a INTEGER, s VARCHAR(10))"), 0) << Error();
  ASSERT_EQ(Exec(u"CREATE TABLE dst (id INTEGER, b INTEGER NOT NULL, v VARCHAR(10) NOT NULL, d DATE NOT NULL)"),
            0)
      << Error();
  TRecordingSqlSession Session(*Catalog);
  RegisterSqlSession(*Catalog, Session);
  Session.Answer = 1;
  for (const char16_t* Text : {u"INSERT INTO dst (id, b, v, d) SELECT a FROM src",
                               u"INSERT INTO dst (id, b, v, d) SELECT a, a, s FROM src",
                               u"INSERT INTO dst (id) SELECT a, s FROM src",
                               u"INSERT INTO dst (id, v) SELECT a, s, s FROM src"}) {
    EXPECT_EQ(Exec(Text), -64) << rtl::ToUtf8(Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 57) << rtl::ToUtf8(Text);
    EXPECT_EQ(Session.Target, 0) << rtl::ToUtf8(Text);
  }
  // As many as it names: copied.
  EXPECT_EQ(Exec(u"INSERT INTO dst (d, v, b, id) SELECT s, s, a, a FROM src"), 1) << Error();
  EXPECT_EQ(Session.Columns, (std::vector<int16_t>{4, 3, 2, 1}));
  UnregisterSqlSession(*Catalog, Session);
}

// Without a column list the values fill the table's first columns: more values or select items
// than the table has columns are refused with 57 (the extra ones were dropped), fewer or as
// many are taken.
TEST_F(WriteCommands, InsertWithoutAListOfMoreValuesThanTheTableHasColumnsWritesNothing) {
  ASSERT_EQ(Exec(u"CREATE TABLE src (a INTEGER, s VARCHAR(10))"), 0) << Error();
  ASSERT_EQ(Exec(u"CREATE TABLE dst (id INTEGER, v VARCHAR(10))"), 0) << Error();
  TRecordingSqlSession Session(*Catalog);
  RegisterSqlSession(*Catalog, Session);
  Session.Answer = 1;
  for (const char16_t* Text : {u"INSERT INTO dst VALUES (1, 'x', 3)", u"INSERT INTO dst SELECT a, s, a FROM src"}) {
    EXPECT_EQ(Exec(Text), -64) << rtl::ToUtf8(Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 57) << rtl::ToUtf8(Text);
    EXPECT_EQ(Session.Target, 0) << rtl::ToUtf8(Text);
  }
  EXPECT_EQ(Exec(u"INSERT INTO dst SELECT a FROM src"), 1) << Error();
  EXPECT_EQ(Session.Columns, (std::vector<int16_t>{1, 0}));
  EXPECT_EQ(Exec(u"INSERT INTO dst SELECT a, s FROM src"), 1) << Error();
  EXPECT_EQ(Session.Columns, (std::vector<int16_t>{1, 2}));
  UnregisterSqlSession(*Catalog, Session);
  EXPECT_EQ(Exec(u"INSERT INTO dst VALUES (1, 'x')"), 1) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO dst VALUES (2)"), 1) << Error();
  EXPECT_EQ(Query(u"SELECT id, v FROM dst", false), (std::vector<String>{u"1|x", u"2|"}));
}

TEST_F(WriteCommands, UnregisteringAnotherSessionKeepsTheRegistration) {
  TRecordingSqlSession First(*Catalog), Second(*Catalog);
  RegisterSqlSession(*Catalog, First);
  UnregisterSqlSession(*Catalog, Second);
  EXPECT_EQ(FindSqlSession(*Catalog), &First);
  UnregisterSqlSession(*Catalog, First);
  EXPECT_EQ(FindSqlSession(*Catalog), nullptr);
}

std::unique_ptr<TDozColumnDef> StringColumn(const String& Name, int16_t Type, int32_t Length,
                                            bool Nullable) {
  return TDozColumnDef::CreateColumnDef(
      Name, TDozDataType::GetStringType(Type, Nullable, Length, String(), 6),
      Nullable ? kColumnNullable : 0);
}

std::unique_ptr<TDozColumnDef> Column(const String& Name, int16_t Type, bool Nullable) {
  return TDozColumnDef::CreateColumnDef(Name, TDozDataType::GetDataType(Type, Nullable, 6),
                                        Nullable ? kColumnNullable : 0);
}

TEST_F(WriteCommands, UnitedColumnsTakeTheWiderTypeAndTheFirstName) {
  // Strings: the longer length, nullable when either is.
  auto Short = StringColumn(u"w", kColumnTypeString, 20, false);
  auto Long = StringColumn(u"v", kColumnTypeString, 40, true);
  std::unique_ptr<TDozColumnDef> United = TDozSetOperations::UniteColumns(*Short, *Long);
  EXPECT_EQ(United->Name, u"w");
  EXPECT_EQ(static_cast<const TDozStringType*>(United->DataType)->MaxLength(), 40);
  EXPECT_TRUE(United->Nullable());
  // A record id becomes a 32-bit integer.
  auto Id = Column(u"id", kColumnTypeRecordId, false);
  auto Number = Column(u"n", kColumnTypeInteger, false);
  EXPECT_EQ(TDozSetOperations::UniteColumns(*Id, *Number)->ColumnType(), kColumnTypeInteger);
  // An integer and a blob do not unite: 44 names both types.
  auto Blob = Column(u"b", kColumnTypeBlob, true);
  try {
    TDozSetOperations::UniteColumns(*Number, *Blob);
    ADD_FAILURE() << "no error";
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 44);
    EXPECT_NE(E.Message().find(u"<->"), String::npos);
  }
}

// An UPDATE prepared once and executed again, or prepared anew, reads its SET sub-queries anew:
// each execution sets the values the other table then holds, whatever shape the sub-query has
// (an aggregate, a column, an expression, TOP, DISTINCT, GROUP BY, one without a row).
TEST_F(WriteCommands, AnUpdateExecutedAgainReadsItsSetSubQueriesAgain) {
  struct TCase {
    const char16_t* Set;
    // t's rows «k|v|w» (a NULL empty) after each of three executions, s.x growing by 10 after
    // each; the third after Unprepare and Prepare.
    std::vector<String> Rows;
  };
  const TCase Cases[] = {
      {u"v = (SELECT MAX(s.x) FROM s WHERE s.k = t.k)", {u"1|11|,2|21|,3||", u"1|21|,2|31|,3||", u"1|31|,2|41|,3||"}},
      {u"v = (SELECT s.x FROM s WHERE s.k = t.k AND s.x < 25)",
       {u"1|11|,2|21|,3||", u"1|21|,2||,3||", u"1||,2||,3||"}},
      {u"v = (SELECT s.x * 2 FROM s WHERE s.k = t.k AND s.x > 15)",
       {u"1||,2|42|,3||", u"1|42|,2|62|,3||", u"1|62|,2|82|,3||"}},
      {u"v = (SELECT TOP 1 s.x FROM s WHERE s.k >= t.k ORDER BY 1 DESC)",
       {u"1|21|,2|21|,3||", u"1|31|,2|31|,3||", u"1|41|,2|41|,3||"}},
      {u"v = (SELECT DISTINCT s.x FROM s WHERE s.k = t.k)", {u"1|11|,2|21|,3||", u"1|21|,2|31|,3||", u"1|31|,2|41|,3||"}},
      {u"v = (SELECT s.x FROM s WHERE s.k = t.k GROUP BY s.x)",
       {u"1|11|,2|21|,3||", u"1|21|,2|31|,3||", u"1|31|,2|41|,3||"}},
      {u"v = (SELECT COUNT(*) FROM s WHERE s.x > 15 AND s.k <= t.k)", {u"1|0|,2|1|,3|1|", u"1|1|,2|2|,3|2|", u"1|1|,2|2|,3|2|"}},
      {u"v = (SELECT MIN(s.x) FROM s WHERE s.k = t.k), w = (SELECT s.x + 1 FROM s WHERE s.k = t.k + 1)",
       {u"1|11|22,2|21|,3||", u"1|21|32,2|31|,3||", u"1|31|42,2|41|,3||"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Set));
    for (const char16_t* Text : {u"DROP TABLE t", u"DROP TABLE s"}) Exec(Text);
    ASSERT_EQ(Exec(u"CREATE TABLE t (k INTEGER, v INTEGER, w INTEGER)"), 0) << Error();
    ASSERT_EQ(Exec(u"CREATE TABLE s (k INTEGER, x INTEGER)"), 0) << Error();
    ASSERT_GE(Exec(u"INSERT INTO t (k) VALUES (1); INSERT INTO t (k) VALUES (2); INSERT INTO t (k) VALUES (3)"), 0)
        << Error();
    ASSERT_GE(Exec(u"INSERT INTO s (k, x) VALUES (1, 11); INSERT INTO s (k, x) VALUES (2, 21)"), 0) << Error();
    std::vector<String> Answers;
    {
      TDozStatement Update(*Catalog);
      ASSERT_EQ(Update.SetText(u"UPDATE t SET " + String(Case.Set)), 0) << Error();
      ASSERT_EQ(Update.Prepare(), 0) << Error();
      for (int Round = 0; Round < 3; ++Round) {
        if (Round == 2) {
          Update.Unprepare();
          ASSERT_EQ(Update.Prepare(), 0) << Error();
        }
        EXPECT_EQ(Update.Execute(), 3) << Error();
        String Rows;
        for (const String& Row : Query(u"SELECT k, v, w FROM t", false)) Rows += (Rows.empty() ? u"" : u",") + Row;
        Answers.push_back(Rows);
        ASSERT_GE(Exec(u"UPDATE s SET x = x + 10"), 0) << Error();
      }
    }
    EXPECT_EQ(Answers, Case.Rows);
  }
}

}  // namespace
}  // namespace doz
