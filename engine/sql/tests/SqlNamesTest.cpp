// How statements find the columns they name, on a fresh database of small tables: ORDER BY a
// column qualified by its table or alias, the target column of an UPDATE beside sub-queries
// that hold a column of the same name, and columns of enclosing queries named at any depth of
// sub-queries (the nearest enclosing query that has the name), in conditions and join
// conditions. The answers are SQLite's for the same statements and data. And a
// table's formulas and checks name its own table's columns, whatever other tables the session
// has open, and its defaults and calculations are stored as a row's given values are.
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

// A default or calculation goes into its column as a value a row is given does: converted to the
// column's type with the range check of that type (a whole-number literal or sum is a BIGINT,
// whatever column it fills), for a new row, for a row that gives the column its own value, and for
// the rows a table holds when ALTER TABLE adds the column. A value beyond the column's range
// refuses the row with 81 as VALUES does, and the ALTER TABLE leaves the table as it was.
TEST_F(SqlFormulas, DefaultsAndCalculationsAreStoredAsGivenValuesAre) {
  struct TCase {
    const char16_t* Column;  // x's definition
    const char16_t* Stored;  // x of a row that gives none; or the message of the 81 that refuses it
    const char16_t* Given;   // a value a row gives x, and x read back
    const char16_t* GivenStored;
  };
  const TCase Cases[] = {
      {u"x INTEGER DEFAULT 7", u"7", u"9", u"9"},
      {u"x INTEGER NOT NULL DEFAULT 3 + 4", u"7", u"-9", u"-9"},
      {u"x SMALLINT DEFAULT -7", u"-7", u"9", u"9"},
      {u"x BYTE DEFAULT 200", u"200", u"9", u"9"},
      {u"x BOOLEAN DEFAULT 1", u"True", u"FALSE", u"False"},
      {u"x BIGINT DEFAULT 9007199254740993", u"9007199254740993", u"9", u"9"},
      {u"x INTEGER SET a + a", u"10", u"9", u"10"},
      {u"x SMALLINT SET a * 2 - 1", u"9", u"4", u"9"},
      {u"x BIGINT SET a * 3000000000", u"15000000000", u"4", u"15000000000"},
      {u"x FLOAT DEFAULT 7", u"7", u"2.5", u"2.5"},
      {u"x FLOAT SET a / 2", u"2.5", u"9", u"2.5"},
      {u"x VARCHAR(10) DEFAULT 'abc'", u"abc", u"'de'", u"de"},
      {u"x VARWCHAR(10) DEFAULT 'őrölt'", u"őrölt", u"'űr'", u"űr"},
      {u"x CHAR(1) DEFAULT 'q'", u"q", u"'r'", u"r"},
      {u"x DATE DEFAULT DATE '2014.08.01'", u"01.08.2014", u"DATE '2015.01.02'", u"02.01.2015"},
      {u"x TIME DEFAULT TIME '10:30'", u"10:30:00", u"TIME '11:45'", u"11:45:00"},
      {u"x TIMESTAMP DEFAULT TIMESTAMP '2014.08.01 10:30'", u"01.08.2014_10:30:00.000",
       u"TIMESTAMP '2015.01.02 11:45'", u"02.01.2015_11:45:00.000"},
      // A text literal is read as the column's value, as the same literal given for it is.
      {u"x INTEGER DEFAULT '7'", u"7", u"'9'", u"9"},
      {u"x SMALLINT NOT NULL DEFAULT '-7'", u"-7", u"'9'", u"9"},
      {u"x BIGINT DEFAULT '9007199254740993'", u"9007199254740993", u"'9'", u"9"},
      {u"x FLOAT DEFAULT '2.5'", u"2.5", u"'7'", u"7"},
      {u"x GUID DEFAULT '{12345678-ABCD-1234-ABCD-123456789012}'", u"{12345678-ABCD-1234-ABCD-123456789012}",
       u"'{00000000-0000-0000-0000-000000000001}'", u"{00000000-0000-0000-0000-000000000001}"},
      {u"x DATE DEFAULT '2014-08-01'", u"01.08.2014", u"'2015-01-02'", u"02.01.2015"},
      {u"x INTEGER SET '7'", u"7", u"9", u"7"},
      {u"x SMALLINT DEFAULT 70000", u"Value 70000 of type SmallInt exceeds the allowed range from -32768 to 32767"},
      {u"x SMALLINT SET a * 10000", u"Value 50000 of type SmallInt exceeds the allowed range from -32768 to 32767"},
      {u"x INTEGER DEFAULT 3000000000",
       u"Value 3000000000 of type Integer exceeds the allowed range from -2147483648 to 2147483647"},
      {u"x BYTE SET a - 6", u"Value -1 of type Byte exceeds the allowed range from 0 to 255"},
  };
  OpenSession();
  int No = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Column));
    const String New = u"n" + IntToStr(++No), Old = u"o" + IntToStr(No);
    ASSERT_GE(Exec(u"CREATE TABLE " + New + u" (id INTEGER, a INTEGER, " + Case.Column + u")"), 0) << Error();
    ASSERT_GE(Exec(u"CREATE TABLE " + Old + u" (id INTEGER, a INTEGER)"), 0) << Error();
    ASSERT_GE(Exec(u"INSERT INTO " + Old + u" (id, a) VALUES (1, 5)"), 0) << Error();
    const String Insert = u"INSERT INTO " + New + u" (id, a) VALUES (1, 5)";
    const String Add = u"ALTER TABLE " + Old + u" ADD " + Case.Column;
    if (Case.Given == nullptr) {
      for (const String& Text : {Insert, Add}) {
        EXPECT_EQ(Exec(Text), -60) << rtl::ToUtf8(Text);
        EXPECT_EQ(FSession.Services.LastErrorCode(), 81) << rtl::ToUtf8(Text);
        EXPECT_EQ(FSession.Services.LastErrorMsg(), Case.Stored) << rtl::ToUtf8(Text);
      }
      EXPECT_EQ(Query(u"SELECT * FROM " + New, false), (NameRows{}));
      EXPECT_EQ(Query(u"SELECT * FROM " + Old, false), (NameRows{u"1|5"}));
      continue;
    }
    EXPECT_EQ(Exec(Insert), 1) << Error();
    EXPECT_EQ(Exec(Add), 0) << Error();
    EXPECT_EQ(Exec(u"INSERT INTO " + New + u" (id, a, x) VALUES (2, 5, " + Case.Given + u")"), 1) << Error();
    EXPECT_EQ(Exec(u"INSERT INTO " + Old + u" (id, a) VALUES (2, 5)"), 1) << Error();
    const String Stored = Case.Stored;
    EXPECT_EQ(Query(u"SELECT id, x FROM " + New, false), (NameRows{u"1|" + Stored, u"2|" + String(Case.GivenStored)}));
    EXPECT_EQ(Query(u"SELECT id, x FROM " + Old, false), (NameRows{u"1|" + Stored, u"2|" + Stored}));
  }
}

// A NOT NULL calculated column takes the value its calculation gives the row: the new record's
// preset, which holds none of the row's values yet, calculates it as NULL and keeps it empty, and
// the write refuses a row only where the calculation still gives NULL (47). Every row was refused
// with 47 before, by INSERT ... VALUES, INSERT ... SELECT and ALTER TABLE ... ADD alike.
TEST_F(SqlFormulas, NotNullCalculatedColumnsTakeTheRowsValue) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE nn (id INTEGER, a INTEGER, x INTEGER NOT NULL SET a + 1,"
                 u" t VARCHAR(8) NOT NULL SET LOWER(s), s VARCHAR(8))"),
            0)
      << Error();
  ASSERT_GE(Exec(u"CREATE TABLE src (id INTEGER, a INTEGER, s VARCHAR(8))"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO src (id, a, s) VALUES (3, 30, 'C')"), 0) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO nn (id, a, s) VALUES (1, 10, 'A')"), 1) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO nn (id, a, s) VALUES (2, NULL, 'B')"), -60);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 47) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO nn (id, a, s) SELECT id, a, s FROM src"), 1) << Error();
  EXPECT_EQ(Exec(u"UPDATE nn SET a = 20 WHERE id = 1"), 1) << Error();
  EXPECT_EQ(Query(u"SELECT id, x, t FROM nn", false), (NameRows{u"1|21|a", u"3|31|c"}));
  ASSERT_GE(Exec(u"ALTER TABLE src ADD y INTEGER NOT NULL SET a * 2"), 0) << Error();
  EXPECT_EQ(Query(u"SELECT id, y FROM src", false), (NameRows{u"3|60"}));
}

// A table's own formulas (a column's DEFAULT or SET, a CHECK) are calculated for a row alone:
// a sub-query anywhere in them is refused as one directly after SET is (56), by CREATE TABLE
// and by ALTER TABLE, leaving nothing behind (it was run once, at CREATE TABLE, and read as an
// empty set ever after: SET and DEFAULT took the ELSE value, a CHECK refused every row). A
// formula without one is taken and calculated.
TEST_F(SqlFormulas, ASubQueryInATablesFormulaIsRefusedWith56) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE sq (y INTEGER)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO sq (y) VALUES (1); INSERT INTO sq (y) VALUES (2)"), 0) << Error();
  ASSERT_GE(Exec(u"CREATE TABLE h (k INTEGER, v INTEGER)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO h (k, v) VALUES (1, 1)"), 0) << Error();
  const char16_t* const Refused[] = {
      u"CREATE TABLE c1 (k INTEGER, m INTEGER SET (SELECT y FROM sq))",
      u"CREATE TABLE c1 (k INTEGER, m INTEGER DEFAULT (SELECT y FROM sq))",
      u"CREATE TABLE c1 (k INTEGER, m INTEGER SET CASE WHEN k IN (SELECT y FROM sq) THEN 1 ELSE 0 END)",
      u"CREATE TABLE c1 (k INTEGER, m INTEGER DEFAULT CASE WHEN EXISTS (SELECT * FROM sq) THEN 1 ELSE 0 END)",
      u"CREATE TABLE c1 (k INTEGER, m INTEGER SET ABS(CASE WHEN k > ALL (SELECT y FROM sq) THEN -1 END))",
      u"CREATE TABLE c1 (k INTEGER, CHECK (k IN (SELECT y FROM sq)))",
      u"CREATE TABLE c1 (k INTEGER, CONSTRAINT c CHECK (k > 0 AND NOT EXISTS (SELECT * FROM sq WHERE y = 7)))",
      u"CREATE TABLE c1 (k INTEGER, CHECK (CASE WHEN k = ANY (SELECT y FROM sq) THEN 1 ELSE 0 END = 1))",
      u"ALTER TABLE h ADD m INTEGER SET CASE WHEN k IN (SELECT y FROM sq) THEN 1 ELSE 0 END",
      u"ALTER TABLE h ADD CHECK (v NOT IN (SELECT y FROM sq))",
      u"ALTER TABLE h MODIFY v INTEGER DEFAULT CASE WHEN EXISTS (SELECT * FROM sq) THEN 1 END",
  };
  for (const char16_t* Text : Refused) {
    EXPECT_LT(Exec(Text), 0) << rtl::ToUtf8(Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 56) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_NE(FSession.Services.LastErrorMsg().find(u"SELECT"), String::npos) << Error();
  }
  EXPECT_EQ(Query(u"SELECT * FROM h", false), (NameRows{u"1|1"}));
  ASSERT_GE(Exec(u"CREATE TABLE c1 (k INTEGER, m INTEGER SET CASE WHEN k IN (1, 2) THEN 1 ELSE 0 END,"
                 u" d INTEGER DEFAULT CASE WHEN 1 IN (1) THEN 5 END, CHECK (k IN (1, 2, 3)))"),
            0)
      << Error();
  EXPECT_EQ(Exec(u"INSERT INTO c1 (k) VALUES (1)"), 1) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO c1 (k) VALUES (3)"), 1) << Error();
  EXPECT_LT(Exec(u"INSERT INTO c1 (k) VALUES (4)"), 0);
  EXPECT_EQ(Query(u"SELECT k, m, d FROM c1", false), (NameRows{u"1|1|5", u"3|0|5"}));
}

// A calculated text column takes a wide text as an assignment of it to the column does, through
// the code page (a character the code page lacks becomes "?"), for a new row, a changed one and
// the rows ALTER TABLE ADD calculates it for: every row was refused with 44
// (VARWCHAR(10)->VARCHAR(10)) before.
TEST_F(SqlFormulas, ACalculatedTextColumnTakesAWideTextAsAnAssignmentDoes) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE wt (id INTEGER, w VARWCHAR(10) NOT NULL, p VARCHAR(10),"
                 u" c VARCHAR(10) SET LOWER(w), t VARCHAR(4) SET SUBSTRING(w FROM 1 FOR 2),"
                 u" d VARCHAR(10) SET w)"),
            0)
      << Error();
  EXPECT_EQ(Exec(u"INSERT INTO wt (id, w) VALUES (1, 'Őrölt')"), 1) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO wt (id, w) VALUES (2, 'a\u0436b')"), 1) << Error();
  EXPECT_EQ(Exec(u"UPDATE wt SET w = 'Fűz' WHERE id = 1"), 1) << Error();
  EXPECT_EQ(Exec(u"UPDATE wt SET p = w"), 2) << Error();
  EXPECT_EQ(Query(u"SELECT id, c, t, d, p FROM wt", false),
            (NameRows{u"1|fűz|Fű|Fűz|Fűz", u"2|a?b|a?|a?b|a?b"}));
  ASSERT_GE(Exec(u"ALTER TABLE wt ADD e VARCHAR(10) SET TRIM(w)"), 0) << Error();
  EXPECT_EQ(Query(u"SELECT id, e FROM wt", false), (NameRows{u"1|Fűz", u"2|a?b"}));
}

// ALTER TABLE keeps the table's checks, whatever it changes, and a column it renames is renamed
// in the checks and the calculations that name it: every ALTER TABLE of a table with a check
// failed with 37 (its work table "~ck" not found), and a renamed column's calculation read back
// as « a2 » (50) at every later write.
TEST_F(SqlFormulas, AlterTableKeepsTheChecksAndRenamesTheirColumns) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE ck (id INTEGER, a INTEGER, d INTEGER SET a * 2,"
                 u" CONSTRAINT positive CHECK (a > 0), CHECK (id <> a))"),
            0)
      << Error();
  ASSERT_GE(Exec(u"INSERT INTO ck (id, a) VALUES (1, 5)"), 0) << Error();
  const char16_t* Alters[] = {u"ALTER TABLE ck ADD z INTEGER DEFAULT 4", u"ALTER TABLE ck RENAME a TO a2",
                              u"ALTER TABLE ck MODIFY z BIGINT", u"ALTER TABLE ck ADD CHECK (z < 10)"};
  for (const char16_t* Alter : Alters) EXPECT_EQ(Exec(Alter), 0) << rtl::ToUtf8(Alter) << ": " << Error();
  for (const char16_t* Refused : {u"INSERT INTO ck (id, a2, z) VALUES (2, -1, 1)",
                                  u"INSERT INTO ck (id, a2, z) VALUES (3, 3, 1)",
                                  u"INSERT INTO ck (id, a2, z) VALUES (4, 1, 12)"}) {
    EXPECT_EQ(Exec(Refused), -60) << rtl::ToUtf8(Refused);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 167) << Error();
  }
  EXPECT_EQ(Exec(u"INSERT INTO ck (id, a2, z) VALUES (5, 6, 9)"), 1) << Error();
  EXPECT_EQ(Query(u"SELECT id, a2, d, z FROM ck", false), (NameRows{u"1|5|10|4", u"5|6|12|9"}));
  EXPECT_EQ(Exec(u"ALTER TABLE ck DROP CONSTRAINT positive"), 0) << Error();
  EXPECT_EQ(Exec(u"INSERT INTO ck (id, a2, z) VALUES (7, -1, 1)"), 1) << Error();
  EXPECT_EQ(Query(u"SELECT id, d FROM ck WHERE id = 7", false), (NameRows{u"7|-2"}));
}

// A CHECK refuses a row only where its condition is false: an unknown one (a NULL operand)
// lets the row be written, by INSERT, UPDATE and ALTER TABLE alike (SQL's CHECK; it refused the
// row).
TEST_F(SqlFormulas, ACheckWhoseConditionIsUnknownTakesTheRow) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE cu (id INTEGER NOT NULL, a INTEGER, b INTEGER, CHECK (a > 0), "
                 u"CONSTRAINT cb CHECK (NOT (b IN (5, 6)) AND b BETWEEN -10 AND 10))"),
            0)
      << Error();
  EXPECT_GE(Exec(u"INSERT INTO cu (id, a, b) VALUES (1, NULL, NULL)"), 0) << Error();
  EXPECT_GE(Exec(u"INSERT INTO cu (id, a, b) VALUES (2, 1, NULL)"), 0) << Error();
  EXPECT_GE(Exec(u"INSERT INTO cu (id, b) VALUES (3, 1)"), 0) << Error();
  for (const char16_t* Refused : {u"INSERT INTO cu (id, a, b) VALUES (4, -1, NULL)",
                                  u"INSERT INTO cu (id, a, b) VALUES (5, NULL, 5)",
                                  u"INSERT INTO cu (id, a, b) VALUES (6, NULL, 11)",
                                  u"UPDATE cu SET a = 0 WHERE id = 2"}) {
    EXPECT_EQ(Exec(Refused), -60) << rtl::ToUtf8(Refused);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 167) << rtl::ToUtf8(Refused) << ": " << Error();
  }
  EXPECT_GE(Exec(u"UPDATE cu SET a = NULL WHERE id = 2"), 0) << Error();
  EXPECT_EQ(Query(u"SELECT id, a, b FROM cu", false), (NameRows{u"1||", u"2||", u"3||1"}));
  EXPECT_EQ(Exec(u"ALTER TABLE cu ADD CHECK (b < 3)"), 0) << Error();
  EXPECT_EQ(Query(u"SELECT id, a, b FROM cu", false), (NameRows{u"1||", u"2||", u"3||1"}));
  EXPECT_EQ(Exec(u"INSERT INTO cu (id, b) VALUES (7, 4)"), -60);
}

// A calculated column that a grouped, DISTINCT or set-operation result copies keeps the value
// its row holds: it is not calculated again over the result's columns (50 "Unknown identifier
// "a""), nor, for a constant, in a row whose record an outer join left empty.
TEST_F(SqlFormulas, ACalculatedColumnCopiedIntoAResultKeepsItsValue) {
  OpenSession();
  ASSERT_GE(Exec(u"CREATE TABLE cc (id INTEGER NOT NULL, a INTEGER, c INTEGER SET a * 2, k VARCHAR(5) SET 'x')"), 0)
      << Error();
  ASSERT_GE(Exec(u"INSERT INTO cc (id, a) VALUES (1, 5); INSERT INTO cc (id, a) VALUES (2, 7);"
                 u"INSERT INTO cc (id, a) VALUES (3, 7)"),
            0)
      << Error();
  ASSERT_GE(Exec(u"CREATE TABLE cj (id INTEGER)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO cj (id) VALUES (1); INSERT INTO cj (id) VALUES (9)"), 0) << Error();
  const std::pair<const char16_t*, NameRows> Cases[] = {
      {u"SELECT DISTINCT cc.c FROM cc", {u"10", u"14"}},
      {u"SELECT cc.c, COUNT(*) FROM cc GROUP BY cc.c", {u"10|1", u"14|2"}},
      {u"SELECT MAX(cc.c), MIN(cc.k) FROM cc", {u"14|x"}},
      {u"SELECT cc.c FROM cc UNION SELECT cc.a FROM cc", {u"10", u"14", u"5", u"7"}},
      {u"SELECT cc.c FROM cc EXCEPT SELECT cc.a * 2 FROM cc WHERE cc.id = 1", {u"14"}},
      {u"SELECT cc.id FROM cc WHERE cc.c IN (SELECT DISTINCT x.c FROM cc x WHERE x.id > 1)", {u"2", u"3"}},
      {u"SELECT DISTINCT cj.id, cc.k FROM cj LEFT JOIN cc ON cc.id = cj.id", {u"1|x", u"9|"}},
      {u"SELECT DISTINCT cj.id, cc.c FROM cj LEFT JOIN cc ON cc.id = cj.id", {u"1|10", u"9|"}},
      {u"SELECT cj.id, MAX(cc.k) FROM cj LEFT JOIN cc ON cc.id = cj.id GROUP BY cj.id", {u"1|x", u"9|"}},
  };
  for (const auto& [Text, Rows] : Cases) {
    NameRows Expected = Rows;
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Query(Text, false), Expected) << rtl::ToUtf8(Text);
  }
}

// A date's text reads alike as a DEFAULT and in VALUES, by the date type's conversion of a text
// («dd.mm.yyyy», «yyyy-mm-dd», «mm/dd/yyyy»): the Hungarian year-first «2015.01.02» is no date
// there (137), where only a DATE literal reads it. As a DEFAULT it was read year first while
// VALUES refused it; now the definition is refused with the error VALUES gives.
TEST_F(SqlFormulas, ADatesTextReadsAlikeAsADefaultAndInValues) {
  OpenSession();
  EXPECT_LT(Exec(u"CREATE TABLE dy (id INTEGER, y DATE DEFAULT '2015.01.02')"), 0);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 137) << Error();
  ASSERT_GE(Exec(u"CREATE TABLE dd (id INTEGER, x DATE, y DATE DEFAULT '02.01.2015', z DATE DEFAULT '2015-01-03',"
                 u" w DATE DEFAULT DATE '2015.01.04')"),
            0)
      << Error();
  EXPECT_LT(Exec(u"INSERT INTO dd (id, x) VALUES (1, '2015.01.02')"), 0);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 137) << Error();
  EXPECT_GE(Exec(u"INSERT INTO dd (id, x) VALUES (2, '02.01.2015')"), 0) << Error();
  EXPECT_GE(Exec(u"INSERT INTO dd (id, x) VALUES (3, DATE '2015.01.02')"), 0) << Error();
  EXPECT_EQ(Exec(u"ALTER TABLE dd ADD v DATE DEFAULT '2016.01.01'"), -60);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 137) << Error();
  EXPECT_EQ(Exec(u"ALTER TABLE dd ADD v DATE DEFAULT '01.01.2016'"), 0) << Error();
  EXPECT_GE(Exec(u"INSERT INTO dd (id) VALUES (4)"), 0) << Error();
  EXPECT_EQ(Query(u"SELECT id, x, y, z, w, v FROM dd", false),
            (NameRows{u"2|02.01.2015|02.01.2015|03.01.2015|04.01.2015|01.01.2016",
                      u"3|02.01.2015|02.01.2015|03.01.2015|04.01.2015|01.01.2016",
                      u"4||02.01.2015|03.01.2015|04.01.2015|01.01.2016"}));
}

}  // namespace
}  // namespace doz
