// How statements find the columns they name, on a fresh database of small tables: ORDER BY a
// column qualified by its table or alias, the target column of an UPDATE beside sub-queries
// that hold a column of the same name, and columns of enclosing queries named at any depth of
// sub-queries (the nearest enclosing query that has the name), in conditions and join
// conditions. The answers are SQLite's for the same statements and data. And a
// table's formulas and checks name its own table's columns, whatever other tables the session
// has open.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/DozCatalog.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozSqlSession.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlTestSupport.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

using NameRows = std::vector<String>;

struct TNamesCase {
  const char16_t* Text;
  // The rows of the query, or of Then after a change, as "a|b" texts.
  NameRows Expected;
  // A query whose rows are Expected, run after Text.
  const char16_t* Then = nullptr;
  // Expected lists the rows in their order (else both are sorted before comparing).
  bool Ordered = false;
};

void PrintTo(const TNamesCase& Case, std::ostream* Out) { *Out << rtl::ToUtf8(Case.Text); }

// a, b, c: three levels of rows (b.aid names an a, c.bid a b); p and q: an UPDATE's target
// and a table of its sub-queries that holds a column k as p does.
constexpr const char16_t* kNamesSchema[] = {
    u"CREATE TABLE a (id INTEGER, x INTEGER)",
    u"INSERT INTO a (id, x) VALUES (1, 10); INSERT INTO a (id, x) VALUES (2, 20);"
    u"INSERT INTO a (id, x) VALUES (3, 30); INSERT INTO a (id, x) VALUES (4, NULL)",
    u"CREATE TABLE b (id INTEGER, aid INTEGER, y INTEGER)",
    u"INSERT INTO b (id, aid, y) VALUES (1, 1, 5); INSERT INTO b (id, aid, y) VALUES (2, 1, 15);"
    u"INSERT INTO b (id, aid, y) VALUES (3, 2, 25); INSERT INTO b (id, aid, y) VALUES (4, 3, NULL)",
    u"CREATE TABLE c (bid INTEGER, z INTEGER)",
    u"INSERT INTO c (bid, z) VALUES (1, 10); INSERT INTO c (bid, z) VALUES (3, 20);"
    u"INSERT INTO c (bid, z) VALUES (4, 99); INSERT INTO c (bid, z) VALUES (2, NULL)",
    u"CREATE TABLE p (k INTEGER, v INTEGER)",
    u"INSERT INTO p (k, v) VALUES (1, 10); INSERT INTO p (k, v) VALUES (2, 20);"
    u"INSERT INTO p (k, v) VALUES (3, 30)",
    u"CREATE TABLE q (k INTEGER, w INTEGER)",
    u"INSERT INTO q (k, w) VALUES (1, 100); INSERT INTO q (k, w) VALUES (3, 50)",
};

class SqlNames : public sqltest::SqlCatalogTest, public ::testing::WithParamInterface<TNamesCase> {
 protected:
  SqlNames() : SqlCatalogTest("dozsqlnames", 4717) {}
  void SetUp() override { MakeCatalog(kNamesSchema); }
};

TEST_P(SqlNames, FindTheColumnsTheyName) {
  const TNamesCase& Case = GetParam();
  NameRows Expected = Case.Expected;
  if (!Case.Ordered) std::sort(Expected.begin(), Expected.end());
  if (Case.Then == nullptr) {
    EXPECT_EQ(Query(Case.Text, Case.Ordered), Expected);
    return;
  }
  EXPECT_GE(Exec(Case.Text), 0) << Error();
  EXPECT_EQ(Query(Case.Then, Case.Ordered), Expected);
}

const TNamesCase kNamesCases[] = {
    // ORDER BY a column qualified by its alias or its table.
    {u"SELECT x.id, x.x FROM a x ORDER BY x.id DESC", {u"4|", u"3|30", u"2|20", u"1|10"}, nullptr, true},
    {u"SELECT a.id FROM a ORDER BY a.id DESC", {u"4", u"3", u"2", u"1"}, nullptr, true},
    {u"SELECT a.id, b.id FROM a, b WHERE a.id = b.aid ORDER BY b.id DESC",
     {u"3|4", u"2|3", u"1|2", u"1|1"}, nullptr, true},
    {u"SELECT x.id, y.id FROM a x INNER JOIN b y ON x.id = y.aid ORDER BY x.id DESC, y.id",
     {u"3|4", u"2|3", u"1|1", u"1|2"}, nullptr, true},
    {u"SELECT y.id, x.id FROM a x, a y WHERE x.id = y.id + 1 ORDER BY x.id DESC",
     {u"3|4", u"2|3", u"1|2"}, nullptr, true},
    // The column an UPDATE sets is its table's, whatever its sub-queries read.
    {u"UPDATE p SET k = 7 WHERE EXISTS (SELECT * FROM q)", {u"7|10", u"7|20", u"7|30"},
     u"SELECT k, v FROM p"},
    {u"UPDATE p SET k = k + 10 WHERE k IN (SELECT k FROM q)", {u"11|10", u"2|20", u"13|30"},
     u"SELECT k, v FROM p"},
    {u"UPDATE p SET v = k WHERE EXISTS (SELECT * FROM q WHERE q.k = p.k)", {u"1|1", u"2|20", u"3|3"},
     u"SELECT k, v FROM p"},
    {u"UPDATE p SET v = k + 1 WHERE k >= 2 AND EXISTS (SELECT * FROM q)", {u"1|10", u"2|3", u"3|4"},
     u"SELECT k, v FROM p"},
    {u"UPDATE p SET v = (SELECT MAX(w) FROM q) WHERE k = 2", {u"1|10", u"2|100", u"3|30"},
     u"SELECT k, v FROM p"},
    {u"UPDATE p SET v = v + 1 WHERE EXISTS (SELECT * FROM q WHERE w < v + 30)",
     {u"1|10", u"2|20", u"3|31"}, u"SELECT k, v FROM p"},
    // Columns of a query two and three levels up.
    {u"SELECT id FROM a WHERE EXISTS (SELECT * FROM b WHERE b.aid = a.id AND "
     u"EXISTS (SELECT * FROM c WHERE c.bid = b.id AND c.z = a.x))",
     {u"1", u"2"}},
    {u"SELECT id FROM a WHERE NOT EXISTS (SELECT * FROM b WHERE b.aid = a.id AND "
     u"NOT EXISTS (SELECT * FROM c WHERE c.bid = b.id AND c.z >= a.x))",
     {u"2", u"3", u"4"}},
    {u"SELECT id FROM a WHERE EXISTS (SELECT * FROM b WHERE EXISTS (SELECT * FROM c WHERE "
     u"EXISTS (SELECT * FROM p WHERE p.k = a.id AND c.bid = b.id AND b.aid = a.id)))",
     {u"1", u"2", u"3"}},
    {u"SELECT id FROM a WHERE x IN (SELECT z FROM c WHERE c.bid IN "
     u"(SELECT b.id FROM b WHERE b.aid = a.id))",
     {u"1", u"2"}},
    // An unqualified name is the nearest enclosing query's that has it (b.id, not a.id).
    {u"SELECT id FROM a WHERE EXISTS (SELECT * FROM b WHERE b.aid = a.id AND "
     u"EXISTS (SELECT * FROM c WHERE c.bid = id AND c.z > 15))",
     {u"2", u"3"}},
    // In an operand of a set operation inside a sub-query: the operand runs again for each row.
    {u"SELECT x.id FROM a x WHERE EXISTS (SELECT y.id FROM b y WHERE y.aid = x.id "
     u"EXCEPT SELECT z.bid FROM c z WHERE z.z > 15)",
     {u"1"}},
    {u"SELECT x.id FROM a x WHERE x.x IN (SELECT y.y + 5 FROM b y WHERE y.aid = x.id "
     u"UNION SELECT z.z FROM c z WHERE z.bid = x.id)",
     {u"1"}},
    {u"UPDATE p SET v = 0 WHERE EXISTS (SELECT q.k FROM q WHERE q.k = p.k INTERSECT SELECT b.aid FROM b)",
     {u"1|0", u"2|20", u"3|0"}, u"SELECT k, v FROM p"},
    // In a sub-query's select list, also grouped, two levels down and in an UPDATE's condition;
    // a sub-query's own alias hides the enclosing query's.
    {u"SELECT id FROM a WHERE 25 IN (SELECT a.x + b.y FROM b)", {u"1", u"2"}},
    {u"SELECT x.id FROM a x WHERE EXISTS (SELECT x.x FROM b y WHERE y.aid = x.id)", {u"1", u"2", u"3"}},
    {u"SELECT id FROM a WHERE 45 IN (SELECT MAX(b.y) + a.x FROM b WHERE b.aid = a.id)", {u"2"}},
    {u"SELECT id FROM a WHERE EXISTS (SELECT * FROM b WHERE b.aid = a.id AND "
     u"15 IN (SELECT c.z + a.x - b.y FROM c))",
     {u"1", u"2"}},
    {u"SELECT x.id FROM a x WHERE EXISTS (SELECT * FROM b x WHERE x.aid = 3)", {u"1", u"2", u"3", u"4"}},
    {u"UPDATE p SET v = 0 WHERE 101 IN (SELECT q.w + p.k FROM q)", {u"1|0", u"2|20", u"3|30"},
     u"SELECT k, v FROM p"},
    // In a join condition inside a sub-query.
    {u"SELECT id FROM a WHERE EXISTS (SELECT * FROM b INNER JOIN c ON c.bid = b.id AND c.z = a.x)",
     {u"1", u"2"}},
    {u"SELECT id FROM a WHERE EXISTS (SELECT * FROM b LEFT JOIN c ON c.bid = b.id AND c.z = a.x "
     u"WHERE b.aid = a.id AND c.bid IS NULL)",
     {u"1", u"3"}},
    // Data changes whose conditions reach two levels down and up.
    {u"UPDATE p SET v = 0 WHERE k IN (SELECT aid FROM b WHERE id IN (SELECT bid FROM c WHERE z > 15))",
     {u"1|10", u"2|0", u"3|0"}, u"SELECT k, v FROM p"},
    {u"UPDATE p SET v = 0 WHERE EXISTS (SELECT * FROM b WHERE b.aid = p.k AND "
     u"EXISTS (SELECT * FROM c WHERE c.bid = b.id AND c.z > p.v))",
     {u"1|10", u"2|20", u"3|0"}, u"SELECT k, v FROM p"},
    {u"DELETE FROM q WHERE EXISTS (SELECT * FROM b WHERE b.aid = q.k AND "
     u"EXISTS (SELECT * FROM c WHERE c.bid = b.id AND c.z < q.w))",
     {u"3|50"}, u"SELECT k, w FROM q"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlNames, ::testing::ValuesIn(kNamesCases));

// A session whose calculations are SQL calculations bound to the catalog's own accessors, as a
// local session's are.
class TFormulaSession : public IDozSqlSession {
 public:
  explicit TFormulaSession(TDozCatalog& Catalog)
      : FCatalog(Catalog),
        FEnvironment(nullptr, &Catalog),
        FContext(nullptr, &Catalog.AccessorSet()) {
    Catalog.Services().SetOnCreateCalculation([this](TDozExpressionSyntax Syntax, const String& Source) {
      return CreateSqlCalculation(*this, Syntax, Source);
    });
    Catalog.Services().SetOnCreateCondition([this](TDozExpressionSyntax Syntax, const String& Source) {
      return CreateSqlCondition(*this, Syntax, Source);
    });
  }
  ~TFormulaSession() override {
    FCatalog.Services().SetOnCreateCalculation(
        [](TDozExpressionSyntax, const String&) { return std::unique_ptr<TDozCalculation>(); });
    FCatalog.Services().SetOnCreateCondition(
        [](TDozExpressionSyntax, const String&) { return std::unique_ptr<TDozCondition>(); });
  }
  TDozServices& SqlServices() override { return FCatalog.Services(); }
  TDozCatalog& SqlCatalog() override { return FCatalog; }
  TTplDbEnvironment* SqlEnvironment() override { return &FEnvironment; }
  TTplContext* SqlContext() override { return &FContext; }
  bool SqlUserBreak() override { return false; }
  int32_t SqlExportRows(TDozRltnIdx, TDozRltnIdx, const std::vector<int16_t>&) override { return -1; }

 private:
  TDozCatalog& FCatalog;
  TTplDbEnvironment FEnvironment;
  TTplContext FContext;
};

class SqlFormulas : public SqlNames {
 protected:
  void OpenSession() { Formulas = std::make_unique<TFormulaSession>(*Catalog); }
  void Reopen() {
    Formulas.reset();
    Catalog.reset();
    Catalog = std::make_unique<TDozCatalog>(FSession.Services);
    Catalog->SetLocation(FDir.Path(""));
    Catalog->Open();
    OpenSession();
  }
  void TearDown() override {
    Formulas.reset();
    SqlNames::TearDown();
  }
  std::unique_ptr<TFormulaSession> Formulas;
};

// Other open tables (a, b) and a query's result name id and x as the formula's and the check's
// table does: the check is taken when the table is made and when it opens again.
TEST_F(SqlFormulas, NameTheirOwnTablesColumns) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE f (id INTEGER, x INTEGER, d BIGINT SET x * 2 + id, CHECK (x > id))"), 0)
      << Error();
  TDozStatement Open(*Catalog);
  ASSERT_EQ(Open.SetText(u"SELECT b.id, a.x FROM a, b WHERE a.id = b.aid"), 0) << Error();
  ASSERT_EQ(Open.Prepare(), 0) << Error();
  ASSERT_GE(Open.Execute(), 0) << Error();
  ASSERT_GE(Catalog->GetRelation(Catalog->FindRltnIdx(u"f"))
                ->CreateIndex(u"ByCalc", u"(x - id)", false, 0, TDozProgressFunc()),
            0)
      << Error();
  ASSERT_GE(Exec(u"INSERT INTO f (id, x) VALUES (1, 10)"), 0) << Error();
  ASSERT_GE(Exec(u"UPDATE f SET x = 20"), 0) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO f (id, x) VALUES (7, 7)"), -60);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 167) << Error();
  EXPECT_EQ(Query(u"SELECT id, x, d FROM f", false), (NameRows{u"1|20|41"}));
  Open.Unprepare();
  Reopen();
  ASSERT_GE(Exec(u"SELECT id FROM a WHERE x > 10"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO f (id, x) VALUES (2, 5)"), 0) << Error();
  EXPECT_EQ(Exec(u"UPDATE f SET x = 1 WHERE id = 2"), -60);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 167) << Error();
  EXPECT_EQ(Query(u"SELECT id, x, d FROM f", false), (NameRows{u"1|20|41", u"2|5|12"}));
}

// A float chain in a column's formula, default or check calculates from left to right as
// written, as the same chain in a query does (the formula is kept as text and parsed again, also
// after the table is opened anew): f - 1E300 + 1E300 of f = 7 is 0, not the tree's
// f - (1E300 - 1E300) = 7.
TEST_F(SqlFormulas, FloatChainsCalculateAsTheSameChainInAQuery) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE ff (id INTEGER, f FLOAT, b BIGINT, c1 FLOAT SET f - 1E300 + 1E300,"
                 u" c2 FLOAT SET CAST(b AS FLOAT) + 3 - b, c3 FLOAT SET f + 1E300 - 1E300 - f,"
                 u" c4 FLOAT SET ABS(1E300 - (f - 1E300 + 1E300) - 1E300),"
                 u" d FLOAT DEFAULT 7 - 1E300 + 1E300,"
                 u" CHECK (f - 1E300 + 1E300 = 0 OR f <> 7))"),
            0)
      << Error();
  const char16_t* Columns = u"SELECT id, c1, c2, c3, c4, d FROM ff";
  const char16_t* Query1 =
      u"SELECT id, f - 1E300 + 1E300, CAST(b AS FLOAT) + 3 - b, f + 1E300 - 1E300 - f,"
      u" ABS(1E300 - (f - 1E300 + 1E300) - 1E300), 7 - 1E300 + 1E300 FROM ff";
  ASSERT_GE(Exec(u"INSERT INTO ff (id, f, b) VALUES (1, 7, 9007199254740992)"), 0) << Error();
  const NameRows First{u"1|0|4|-7|0|0"};
  EXPECT_EQ(Query(Query1, false), First);
  EXPECT_EQ(Query(Columns, false), First);
  Reopen();
  ASSERT_GE(Exec(u"INSERT INTO ff (id, f, b) VALUES (2, 7, 9007199254740992)"), 0) << Error();
  EXPECT_EQ(Query(Columns, false), (NameRows{u"1|0|4|-7|0|0", u"2|0|4|-7|0|0"}));
}

}  // namespace
}  // namespace doz
