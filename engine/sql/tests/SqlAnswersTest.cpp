// Statements and their answers on a fresh database of small tables: one table of cases, each a
// statement with the rows it gives, or the result and engine error it fails with (and, for a
// change, the rows a query then reads). The cases hold SQL's rules where they are easy to get
// wrong: NULL in comparisons and sub-queries, HAVING, TOP with DISTINCT, outer joins with a
// WHERE condition, NOT NULL columns, and where aggregates may stand.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/DozCatalog.h"
#include "engine/access/DozDatabaseServices.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlTestSupport.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

using Rows = std::vector<String>;

struct TAnswerCase {
  const char16_t* Text;
  // The rows of a query (or of Then after a change), as "a|b" texts.
  Rows Expected;
  // 0: the statement succeeds; else the first negative result of SetText, Prepare or Execute.
  int32_t Result = 0;
  // The engine error the failure records (0: not checked), and a part of its message.
  int16_t Error = 0;
  const char16_t* MessagePart = nullptr;
  // A query whose rows are Expected, run after Text.
  const char16_t* Then = nullptr;
  // Expected lists the rows in their order (else sorted before comparing).
  bool Ordered = false;
  // A change run after Text (also after a failed one) and before Then; it must succeed.
  const char16_t* Change = nullptr;
};

void PrintTo(const TAnswerCase& Case, std::ostream* Out) { *Out << rtl::ToUtf8(Case.Text); }

// g: groups in no order; n: a nullable column; s and s2: sub-query values with and without a
// NULL; l and r: the two sides of outer joins; nn: a NOT NULL column; sm: a SMALLINT column;
// f: nullable float and text columns.
constexpr const char16_t* kSchema[] = {
    u"CREATE TABLE g (k INTEGER, v INTEGER)",
    u"INSERT INTO g (k, v) VALUES (3, 30); INSERT INTO g (k, v) VALUES (1, 10);"
    u"INSERT INTO g (k, v) VALUES (3, 31); INSERT INTO g (k, v) VALUES (2, 20);"
    u"INSERT INTO g (k, v) VALUES (5, 50); INSERT INTO g (k, v) VALUES (4, 40);"
    u"INSERT INTO g (k, v) VALUES (1, 11); INSERT INTO g (k, v) VALUES (3, 32)",
    u"CREATE TABLE n (id INTEGER, x INTEGER)",
    u"INSERT INTO n (id, x) VALUES (1, 1); INSERT INTO n (id, x) VALUES (2, 2);"
    u"INSERT INTO n (id, x) VALUES (3, NULL); INSERT INTO n (id, x) VALUES (4, 4)",
    u"CREATE TABLE s (y INTEGER)",
    u"INSERT INTO s (y) VALUES (1); INSERT INTO s (y) VALUES (NULL)",
    u"CREATE TABLE s2 (y INTEGER)",
    u"INSERT INTO s2 (y) VALUES (1); INSERT INTO s2 (y) VALUES (2)",
    u"CREATE TABLE l (a INTEGER, w INTEGER)",
    u"INSERT INTO l (a, w) VALUES (1, 1); INSERT INTO l (a, w) VALUES (2, 9);"
    u"INSERT INTO l (a, w) VALUES (4, 1)",
    u"CREATE TABLE r (b INTEGER, c INTEGER)",
    u"INSERT INTO r (b, c) VALUES (1, 100); INSERT INTO r (b, c) VALUES (2, 200);"
    u"INSERT INTO r (b, c) VALUES (2, 201); INSERT INTO r (b, c) VALUES (3, 300)",
    u"CREATE TABLE nn (x INTEGER NOT NULL, y INTEGER)",
    u"INSERT INTO nn (x, y) VALUES (1, 1)",
    // a5 and nn5: outer joins to a table of NOT NULL columns; nl5 and nz5: set operations of a
    // nullable and a NOT NULL side; m5: a negated column; ta, tb, tz: a left join followed by an
    // inner one; h5: an UPDATE reading its own table; fa: a NOT NULL float with a null operand.
    u"CREATE TABLE a5 (id INTEGER)",
    u"INSERT INTO a5 (id) VALUES (1); INSERT INTO a5 (id) VALUES (2); INSERT INTO a5 (id) VALUES (3)",
    u"CREATE TABLE nn5 (k INTEGER NOT NULL, f FLOAT NOT NULL, t VARCHAR(10) NOT NULL, d DATE NOT NULL)",
    u"INSERT INTO nn5 (k, f, t, d) VALUES (1, 1.5, 'one', DATE '2014.08.01')",
    u"CREATE TABLE nl5 (i INTEGER, s SMALLINT, d DATE)",
    u"INSERT INTO nl5 (i, s, d) VALUES (NULL, NULL, NULL); INSERT INTO nl5 (i, s, d) VALUES (1, 1, NULL)",
    u"CREATE TABLE nz5 (i INTEGER NOT NULL, s SMALLINT NOT NULL, d DATE NOT NULL)",
    u"INSERT INTO nz5 (i, s, d) VALUES (0, 0, DATE '2014.08.01')",
    u"CREATE TABLE m5 (a INTEGER, p FLOAT)",
    u"INSERT INTO m5 (a, p) VALUES (3, 1.5)",
    u"CREATE TABLE ta (id INTEGER, s1 INTEGER)",
    u"INSERT INTO ta (id, s1) VALUES (7, -1); INSERT INTO ta (id, s1) VALUES (2, 2)",
    u"CREATE TABLE tb (id INTEGER, i0 INTEGER, s1 INTEGER)",
    u"INSERT INTO tb (id, i0, s1) VALUES (2, 3, NULL); INSERT INTO tb (id, i0, s1) VALUES (3, 2, 4);"
    u"INSERT INTO tb (id, i0, s1) VALUES (7, NULL, 7); INSERT INTO tb (id, i0, s1) VALUES (9, 7, NULL);"
    u"INSERT INTO tb (id, i0, s1) VALUES (2, 4, 2)",
    u"CREATE TABLE tz (id INTEGER, i0 INTEGER)",
    u"INSERT INTO tz (id, i0) VALUES (3, 2); INSERT INTO tz (id, i0) VALUES (9, 7)",
    u"CREATE TABLE h5 (k INTEGER, v INTEGER)",
    u"INSERT INTO h5 (k, v) VALUES (1, 1); INSERT INTO h5 (k, v) VALUES (2, 2); INSERT INTO h5 (k, v) VALUES (3, 3)",
    u"CREATE TABLE fa (f1 FLOAT NOT NULL, i3 INTEGER)",
    u"INSERT INTO fa (f1, i3) VALUES (1.5, NULL); INSERT INTO fa (f1, i3) VALUES (2.5, 1)",
    u"CREATE TABLE sm (x SMALLINT)",
    u"CREATE TABLE f (k INTEGER, p FLOAT, t VARCHAR(10))",
    u"INSERT INTO f (k, p, t) VALUES (1, 1.5, 'pear'); INSERT INTO f (k, p, t) VALUES (2, NULL, NULL);"
    u"INSERT INTO f (k, p, t) VALUES (1, 2.25, 'apple'); INSERT INTO f (k, p, t) VALUES (2, -0.75, 'fig')",
    // bf and bx: floats past 1E16 and 1E300 beside small ones, bf with BIGINTs of like values and
    // no index (a query makes its own), bx indexed on f and on (id, f); bn: a NOT NULL float
    // below -1E16.
    u"CREATE TABLE bf (id INTEGER, f FLOAT, b BIGINT)",
    u"INSERT INTO bf (id, f, b) VALUES (1, 1.1E16, 11000000000000000);"
    u"INSERT INTO bf (id, f, b) VALUES (2, 2E16, 20000000000000000);"
    u"INSERT INTO bf (id, f, b) VALUES (3, 1E17, 100000000000000000);"
    u"INSERT INTO bf (id, f, b) VALUES (4, 1E300, 4); INSERT INTO bf (id, f, b) VALUES (5, 5, 5);"
    u"INSERT INTO bf (id, f, b) VALUES (6, -1E300, -6); INSERT INTO bf (id, f, b) VALUES (7, NULL, NULL)",
    u"CREATE TABLE bx (id INTEGER, f FLOAT)",
    u"INSERT INTO bx (id, f) VALUES (1, 1.1E16); INSERT INTO bx (id, f) VALUES (2, 2E16);"
    u"INSERT INTO bx (id, f) VALUES (3, 1E17); INSERT INTO bx (id, f) VALUES (4, 1E300);"
    u"INSERT INTO bx (id, f) VALUES (5, 5); INSERT INTO bx (id, f) VALUES (6, -1E300)",
    u"CREATE INDEX bxf ON bx (f)",
    u"CREATE INDEX bxif ON bx (id, f)",
    u"CREATE TABLE bn (id INTEGER, f FLOAT NOT NULL)",
    u"INSERT INTO bn (id, f) VALUES (1, -2E16); INSERT INTO bn (id, f) VALUES (2, -1E300);"
    u"INSERT INTO bn (id, f) VALUES (3, -5); INSERT INTO bn (id, f) VALUES (4, 1E17)",
    // cs: rows to copy, one all NULL, with long decimals; cd and cn: targets, nullable and NOT
    // NULL.
    u"CREATE TABLE cs (id INTEGER, k INTEGER, v VARCHAR(20), d DATE, f FLOAT)",
    u"INSERT INTO cs (id, k, v, d, f) VALUES (1, 1, 'ab', DATE '2014.08.01', 1.23456789012345);"
    u"INSERT INTO cs (id, k, v, d, f) VALUES (2, NULL, NULL, NULL, NULL);"
    u"INSERT INTO cs (id, k, v, d, f) VALUES (3, 3, 'cd', DATE '2015.01.02', 0.000012345678)",
    u"CREATE TABLE cd (id INTEGER, k INTEGER, v VARCHAR(20), d DATE, f FLOAT)",
    u"CREATE TABLE cn (id INTEGER, k INTEGER NOT NULL, v VARCHAR(20) NOT NULL, d DATE NOT NULL,"
    u" f FLOAT NOT NULL)",
    // wi: numbers of every width side by side, a BIGINT of 2^53 and a FLOAT of 2.5 among them.
    u"CREATE TABLE wi (s SMALLINT, i INTEGER, b BIGINT, f FLOAT)",
    u"INSERT INTO wi (s, i, b, f) VALUES (1, 1, 9007199254740992, 2.5);"
    u"INSERT INTO wi (s, i, b, f) VALUES (2, 70000, 1, 1)",
    // lf: a float of 17 significant digits, and the one its first 15 give.
    u"CREATE TABLE lf (id INTEGER, f FLOAT)",
    u"INSERT INTO lf (id, f) VALUES (1, 1234567890.1234567); INSERT INTO lf (id, f) VALUES (2, 1234567890.12346)",
    // ub: rows whose SET sub-queries over ua find a row for ids 2 and 4 only; un: a NOT NULL
    // column to set so.
    u"CREATE TABLE ua (id INTEGER, f FLOAT, v VARCHAR(10))",
    u"INSERT INTO ua (id, f, v) VALUES (2, 3.5, 'two'); INSERT INTO ua (id, f, v) VALUES (4, 4.5, 'four')",
    u"CREATE TABLE ub (id INTEGER, f FLOAT, v VARCHAR(10))",
    u"INSERT INTO ub (id, f, v) VALUES (1, 1, 'b1'); INSERT INTO ub (id, f, v) VALUES (2, 2, 'b2');"
    u"INSERT INTO ub (id, f, v) VALUES (3, 3, 'b3'); INSERT INTO ub (id, f, v) VALUES (4, 4, 'b4');"
    u"INSERT INTO ub (id, f, v) VALUES (5, 5, 'b5')",
    u"CREATE TABLE un (id INTEGER, f FLOAT NOT NULL)",
    u"INSERT INTO un (id, f) VALUES (2, 1); INSERT INTO un (id, f) VALUES (3, 1)",
};

class SqlAnswers : public sqltest::SqlCatalogTest, public ::testing::WithParamInterface<TAnswerCase> {
 protected:
  SqlAnswers() : SqlCatalogTest("dozsqlanswers", 4716) {}
  void SetUp() override { MakeCatalog(kSchema); }
};

TEST_P(SqlAnswers, GiveTheirRowsOrTheirError) {
  const TAnswerCase& Case = GetParam();
  Rows Expected = Case.Expected;
  if (!Case.Ordered) std::sort(Expected.begin(), Expected.end());
  if (Case.Result == 0 && Case.Then == nullptr) {
    EXPECT_EQ(Query(Case.Text, Case.Ordered), Expected);
    return;
  }
  const int32_t Result = Exec(Case.Text);
  if (Case.Result < 0) {
    EXPECT_EQ(Result, Case.Result) << Error();
  } else {
    EXPECT_GE(Result, 0) << Error();
  }
  if (Case.Error != 0) {
    EXPECT_EQ(FSession.Services.LastErrorCode(), Case.Error) << Error();
  }
  if (Case.MessagePart != nullptr) {
    EXPECT_NE(FSession.Services.LastErrorMsg().find(Case.MessagePart), String::npos) << Error();
  }
  if (Result < 0) {
    // A failure names what failed as the statement wrote it.
    EXPECT_EQ(FSession.Services.LastErrorMsg().find(u"Unknown error"), String::npos) << Error();
    EXPECT_EQ(FSession.Services.LastErrorMsg().find(u"AliasFor"), String::npos) << Error();
  }
  if (Case.Change != nullptr) {
    EXPECT_GE(Exec(Case.Change), 0) << rtl::ToUtf8(Case.Change) << ": " << Error();
  }
  if (Case.Then != nullptr) {
    EXPECT_EQ(Query(Case.Then, Case.Ordered), Expected);
  }
}

const TAnswerCase kCases[] = {
    // HAVING holds per group, with or without an aggregate in the select list.
    {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) > 1", {u"1", u"3"}},
    {u"SELECT k, COUNT(*) FROM g GROUP BY k HAVING COUNT(*) > 1", {u"1|2", u"3|3"}},
    {u"SELECT k FROM g GROUP BY k HAVING SUM(v) >= 50", {u"5", u"3"}},
    {u"SELECT k FROM g GROUP BY k HAVING k > 3", {u"4", u"5"}},
    {u"SELECT k FROM g GROUP BY k", {u"1", u"2", u"3", u"4", u"5"}},
    // TOP takes the first of the distinct rows in their order.
    {u"SELECT TOP 3 DISTINCT k FROM g ORDER BY k", {u"1", u"2", u"3"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT TOP 2 DISTINCT k FROM g ORDER BY k DESC", {u"5", u"4"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT TOP 9 DISTINCT k FROM g ORDER BY k", {u"1", u"2", u"3", u"4", u"5"}, 0, 0, nullptr,
     nullptr, true},
    // UNION keeps the order its ORDER BY gives.
    {u"SELECT k FROM g WHERE k > 3 UNION SELECT id FROM n ORDER BY 1 DESC",
     {u"5", u"4", u"3", u"2", u"1"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT v FROM g WHERE k = 3 UNION ALL SELECT x FROM n WHERE x > 1 ORDER BY 1",
     {u"2", u"4", u"30", u"31", u"32"}, 0, 0, nullptr, nullptr, true},
    // An ORDER BY number is the result column at that place, also beside a constant column
    // (whose name is its text), in plain, DISTINCT and grouped queries and set operations; a
    // qualified item finds its column in grouped and DISTINCT queries too.
    {u"SELECT id, 1 FROM n ORDER BY 1 DESC", {u"4|1", u"3|1", u"2|1", u"1|1"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT 2, id, 1 FROM n ORDER BY 2 DESC, 1", {u"2|4|1", u"2|3|1", u"2|2|1", u"2|1|1"}, 0, 0,
     nullptr, nullptr, true},
    {u"SELECT DISTINCT 2, id FROM n WHERE id < 3 ORDER BY 2 DESC", {u"2|2", u"2|1"}, 0, 0, nullptr,
     nullptr, true},
    {u"SELECT id, 1 FROM n WHERE id < 3 UNION ALL SELECT k, 0 FROM g WHERE k = 5 ORDER BY 1 DESC",
     {u"5|0", u"2|1", u"1|1"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT id, 1 FROM n WHERE id < 3 UNION SELECT k, 0 FROM g WHERE k = 5 ORDER BY 1 DESC",
     {u"5|0", u"2|1", u"1|1"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT a.k, COUNT(*) FROM g a GROUP BY a.k ORDER BY a.k DESC",
     {u"5|1", u"4|1", u"3|3", u"2|1", u"1|2"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT COUNT(*), a.k FROM g a GROUP BY a.k ORDER BY 1 DESC, a.k",
     {u"3|3", u"2|1", u"1|2", u"1|4", u"1|5"}, 0, 0, nullptr, nullptr, true},
    {u"SELECT DISTINCT a.k FROM g a ORDER BY a.k DESC", {u"5", u"4", u"3", u"2", u"1"}, 0, 0, nullptr,
     nullptr, true},
    // A full join's right row matched by a left row that WHERE rejects is no unmatched row.
    {u"SELECT a, b, c FROM l FULL JOIN r ON a = b WHERE w < 5 OR w IS NULL",
     {u"1|1|100", u"4||", u"|3|300"}},
    {u"SELECT a, b, c FROM l FULL JOIN r ON a = b", {u"1|1|100", u"2|2|200", u"2|2|201", u"4||",
                                                     u"|3|300"}},
    {u"SELECT a, b, c FROM l RIGHT JOIN r ON a = b WHERE w < 5 OR w IS NULL",
     {u"1|1|100", u"|3|300"}},
    // A right or full join over a joined right operand.
    {u"SELECT a, b, k FROM l FULL JOIN (r INNER JOIN g ON b = k) ON a = b",
     {u"1|1|1", u"1|1|1", u"2|2|2", u"2|2|2", u"4||", u"|3|3", u"|3|3", u"|3|3"}},
    {u"SELECT a, b, k FROM l RIGHT JOIN (r LEFT JOIN g ON c = v) ON a = b",
     {u"1|1|", u"2|2|", u"2|2|", u"|3|"}},
    {u"SELECT a, b, y FROM l FULL JOIN (r FULL JOIN s2 ON b = y) ON a = y",
     {u"1|1|1", u"2|2|2", u"2|2|2", u"4||", u"|3|"}},
    {u"SELECT a, b, y FROM l FULL JOIN (r FULL JOIN s2 ON b = y) ON a = y WHERE w < 5 OR w IS NULL",
     {u"1|1|1", u"4||", u"|3|"}},
    // The unmatched right rows of a right or full join over an empty left side meet every row
    // of a table listed after it.
    {u"SELECT x, y, a FROM sm FULL JOIN s2 ON x = y, l", {u"|1|1", u"|1|2", u"|1|4", u"|2|1", u"|2|2", u"|2|4"}},
    {u"SELECT x, y, a FROM sm RIGHT JOIN s2 ON x = y, l", {u"|1|1", u"|1|2", u"|1|4", u"|2|1", u"|2|2", u"|2|4"}},
    // The right side of a CROSS JOIN is the whole join written after it, whose ON may read the
    // CROSS JOIN's left table: that table is read first, however heavily the ON terms weigh
    // the join (its rows were lost). A RIGHT JOIN there keeps its unmatched rows per left row.
    {u"SELECT a, y, b FROM l CROSS JOIN s2 JOIN r ON b = y AND b = a", {u"1|1|1", u"2|2|2", u"2|2|2"}},
    {u"SELECT a, y, b FROM l CROSS JOIN s2 JOIN r ON b > y AND b <= a", {u"2|1|2", u"2|1|2", u"4|1|2",
                                                                        u"4|1|2", u"4|1|3", u"4|2|3"}},
    {u"SELECT a, y, b FROM l, s2 JOIN r ON b = y AND b = a", {u"1|1|1", u"2|2|2", u"2|2|2"}},
    {u"SELECT a, y, b FROM l CROSS JOIN s2 LEFT JOIN r ON b = y AND b = a",
     {u"1|1|1", u"1|2|", u"2|1|", u"2|2|2", u"2|2|2", u"4|1|", u"4|2|"}},
    {u"SELECT a, y, b FROM l CROSS JOIN s2 JOIN r ON b = y AND EXISTS (SELECT * FROM n WHERE n.x = l.w)",
     {u"1|1|1", u"1|2|2", u"1|2|2", u"4|1|1", u"4|2|2", u"4|2|2"}},
    {u"SELECT a, y, b FROM l CROSS JOIN s2 RIGHT JOIN r ON b = y AND b = a",
     {u"1|1|1", u"1||2", u"1||2", u"1||3", u"2||1", u"2|2|2", u"2|2|2", u"2||3", u"4||1", u"4||2",
      u"4||2", u"4||3"}},
    // x NOT IN (...) and ALL are unknown for a NULL x, and for a miss when the result holds NULL.
    {u"SELECT id FROM n WHERE x IN (SELECT y FROM s2)", {u"1", u"2"}},
    {u"SELECT id FROM n WHERE x NOT IN (SELECT y FROM s2)", {u"4"}},
    {u"SELECT id FROM n WHERE NOT (x IN (SELECT y FROM s2))", {u"4"}},
    {u"SELECT id FROM n WHERE x IN (SELECT y FROM s)", {u"1"}},
    {u"SELECT id FROM n WHERE x NOT IN (SELECT y FROM s)", {}},
    {u"SELECT id FROM n WHERE x NOT IN (SELECT y FROM s WHERE y IS NOT NULL)", {u"2", u"4"}},
    {u"SELECT id FROM n WHERE x > ALL (SELECT y FROM s2)", {u"4"}},
    {u"SELECT id FROM n WHERE x >= ALL (SELECT y FROM s2)", {u"2", u"4"}},
    {u"SELECT id FROM n WHERE x > ALL (SELECT y FROM s)", {}},
    {u"SELECT id FROM n WHERE NOT (x > ALL (SELECT y FROM s2))", {u"1", u"2"}},
    {u"SELECT id FROM n WHERE x > ALL (SELECT y FROM s2 WHERE y > 100)", {u"1", u"2", u"3", u"4"}},
    {u"SELECT id FROM n WHERE x < ANY (SELECT y FROM s2)", {u"1"}},
    // The NULL literal makes a comparison unknown, never a type error.
    {u"SELECT id FROM n WHERE x = NULL", {}},
    {u"SELECT id FROM n WHERE x <> NULL", {}},
    {u"SELECT id FROM n WHERE x >= NULL", {}},
    {u"SELECT id FROM n WHERE NULL < x", {}},
    {u"SELECT id FROM n WHERE x BETWEEN NULL AND 3", {}},
    {u"SELECT id FROM n WHERE x NOT BETWEEN NULL AND 3", {u"4"}},
    {u"SELECT id FROM n WHERE x NOT BETWEEN 2 AND NULL", {u"1"}},
    {u"SELECT id FROM n WHERE NOT (x = NULL)", {}},
    // NOT NULL columns refuse a null, and a row without their value; nothing is written.
    {u"UPDATE nn SET x = NULL", {u"1|1"}, -60, 47, nullptr, u"SELECT x, y FROM nn"},
    {u"INSERT INTO nn (y) VALUES (2)", {u"1|1"}, -60, 47, nullptr, u"SELECT x, y FROM nn"},
    {u"INSERT INTO nn (x, y) VALUES (NULL, 2)", {u"1|1"}, -60, 47, nullptr, u"SELECT x, y FROM nn"},
    {u"UPDATE nn SET y = NULL", {u"1|"}, 0, 0, nullptr, u"SELECT x, y FROM nn"},
    // The missing side of an outer join reads as NULL, also in its NOT NULL columns.
    {u"SELECT a.id, d.k, d.f FROM a5 a LEFT JOIN nn5 d ON d.k = a.id", {u"1|1|1.5", u"2||", u"3||"}},
    {u"SELECT a.id, d.t, d.d FROM a5 a LEFT JOIN nn5 d ON d.k = a.id",
     {u"1|one|01.08.2014", u"2||", u"3||"}},
    {u"SELECT a.id, d.k, d.t FROM nn5 d RIGHT JOIN a5 a ON d.k = a.id", {u"1|1|one", u"2||", u"3||"}},
    {u"SELECT a.id, d.k, d.f FROM a5 a FULL JOIN nn5 d ON d.k = a.id", {u"1|1|1.5", u"2||", u"3||"}},
    {u"SELECT d.k, a.id FROM nn5 d FULL JOIN a5 a ON d.k = a.id", {u"1|1", u"|2", u"|3"}},
    {u"SELECT a.id FROM a5 a LEFT JOIN nn5 d ON d.k = a.id WHERE d.k IS NULL", {u"2", u"3"}},
    {u"SELECT a.id FROM a5 a LEFT JOIN nn5 d ON d.k = a.id WHERE d.d IS NULL OR d.t IS NULL",
     {u"2", u"3"}},
    {u"SELECT COUNT(d.k), MIN(d.f), COUNT(d.t), MAX(d.k) FROM a5 a LEFT JOIN nn5 d ON d.k = a.id",
     {u"1|1.5|1|1"}},
    {u"SELECT a.id, d.k + 1, d.f * 2 FROM a5 a LEFT JOIN nn5 d ON d.k = a.id",
     {u"1|2|3", u"2||", u"3||"}},
    // ... also where a sub-query reads it: a NOT NULL column of the missing side is NULL there.
    {u"SELECT a.id FROM a5 a LEFT JOIN nn5 d ON d.k = a.id WHERE NOT EXISTS (SELECT * FROM nz5 z WHERE z.i = d.k)",
     {u"1", u"2", u"3"}},
    {u"SELECT a.id FROM a5 a LEFT JOIN nn5 d ON d.k = a.id WHERE d.f NOT IN (SELECT e.f FROM nn5 e)", {}},
    // A set operation's column is nullable when either side can lack its value.
    {u"SELECT i FROM nl5 EXCEPT SELECT i FROM nz5", {u"", u"1"}},
    {u"SELECT i FROM nl5 INTERSECT SELECT i FROM nz5", {}},
    {u"SELECT i FROM nz5 INTERSECT SELECT i FROM nl5", {}},
    {u"SELECT i FROM nz5 UNION ALL SELECT i FROM nl5", {u"0", u"", u"1"}},
    {u"SELECT i FROM nz5 UNION SELECT i FROM nl5", {u"0", u"", u"1"}},
    {u"SELECT s FROM nz5 UNION ALL SELECT s FROM nl5", {u"0", u"", u"1"}},
    {u"SELECT d FROM nz5 UNION ALL SELECT d FROM nl5", {u"01.08.2014", u"", u""}},
    {u"SELECT i, d FROM nz5 UNION SELECT i, d FROM nl5", {u"0|01.08.2014", u"|", u"1|"}},
    // A set operation over an empty set operation's result keeps every row of its left side.
    {u"SELECT k FROM g EXCEPT SELECT y FROM s2 EXCEPT SELECT k FROM g", {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT y FROM s2 EXCEPT SELECT k FROM g WHERE k > 9 UNION SELECT x FROM n WHERE x > 9", {u"1", u"2"}},
    // A negated column keeps its sign.
    {u"SELECT -a, -p, -(a), 0 - a, -a * 2 FROM m5", {u"-3|-1.5|-3|-3|-6"}},
    {u"SELECT a FROM m5 WHERE -a < 0", {u"3"}},
    {u"SELECT a FROM m5 WHERE -p > 0", {}},
    {u"SELECT id FROM n WHERE -x < -1", {u"2", u"4"}},
    // A left join followed by an inner join keeps every row of its inner side.
    {u"SELECT x.id, y.id, z.id FROM ta x LEFT JOIN tb y ON x.id = y.id JOIN tz z ON y.s1 = z.i0 "
     u"WHERE x.s1 IN (1, 2)", {u"2|2|3"}},
    {u"SELECT x.id, y.id, z.id FROM ta x LEFT JOIN tb y ON x.id = y.id JOIN tz z ON y.s1 = z.i0 "
     u"WHERE x.s1 = 1 OR x.s1 = 2", {u"2|2|3"}},
    {u"SELECT x.id, y.id, z.id FROM ta x LEFT JOIN tb y ON x.id = y.id JOIN tz z ON y.s1 = z.i0 "
     u"WHERE x.s1 = 2", {u"2|2|3"}},
    {u"SELECT x.id, y.id, z.id FROM ta x LEFT JOIN tb y ON x.id = y.id JOIN tz z ON y.s1 = z.i0",
     {u"2|2|3", u"7|7|9"}},
    {u"SELECT x.id, y.id, z.id FROM ta x LEFT JOIN tb y ON x.id = y.id JOIN tz z ON y.s1 = z.i0 "
     u"WHERE x.s1 + 0 = 2", {u"2|2|3"}},
    {u"SELECT x.id, y.id, z.id FROM ta x JOIN tb y ON x.id = y.id JOIN tz z ON y.s1 = z.i0 "
     u"WHERE x.s1 IN (1, 2)", {u"2|2|3"}},
    {u"SELECT x.id, y.id FROM ta x LEFT JOIN tb y ON x.id = y.id WHERE x.s1 IN (1, 2)", {u"2|2", u"2|2"}},
    // IN over a set operation finds the values of its result.
    {u"SELECT id FROM n WHERE x IN (SELECT y FROM s2 UNION SELECT k FROM g WHERE k = 4)",
     {u"1", u"2", u"4"}},
    {u"SELECT id FROM n WHERE x IN (SELECT y FROM s2 UNION ALL SELECT k FROM g WHERE k > 3)",
     {u"1", u"2", u"4"}},
    {u"SELECT id FROM n WHERE x IN (SELECT k FROM g EXCEPT SELECT y FROM s2)", {u"4"}},
    {u"SELECT id FROM n WHERE x IN (SELECT k FROM g INTERSECT SELECT y FROM s2)", {u"1", u"2"}},
    {u"SELECT id FROM n WHERE x NOT IN (SELECT k FROM g EXCEPT SELECT y FROM s2)", {u"1", u"2"}},
    {u"SELECT id FROM n WHERE x NOT IN (SELECT y FROM s2 UNION SELECT y FROM s)", {}},
    {u"DELETE FROM n WHERE x IN (SELECT y FROM s2 UNION SELECT k FROM g WHERE k = 4)", {u"3"}, 0, 0,
     nullptr, u"SELECT id FROM n"},
    {u"DELETE FROM n WHERE x NOT IN (SELECT k FROM g EXCEPT SELECT y FROM s2)", {u"3", u"4"}, 0, 0,
     nullptr, u"SELECT id FROM n"},
    // An UPDATE decides which rows it changes before it changes any.
    {u"UPDATE h5 SET v = 0 WHERE EXISTS (SELECT * FROM h5 b WHERE b.k = h5.k + 1)",
     {u"1|0", u"2|0", u"3|3"}, 0, 0, nullptr, u"SELECT k, v FROM h5"},
    {u"UPDATE h5 SET v = 0 WHERE NOT EXISTS (SELECT * FROM h5 b WHERE b.k = h5.k + 1)",
     {u"1|1", u"2|2", u"3|0"}, 0, 0, nullptr, u"SELECT k, v FROM h5"},
    // Arithmetic of a NOT NULL column with a null operand is NULL.
    {u"SELECT f1 + i3 FROM fa", {u"", u"3.5"}},
    {u"SELECT f1 FROM fa WHERE f1 + i3 > 0", {u"2.5"}},
    {u"SELECT DISTINCT f1 * i3 FROM fa", {u"", u"2.5"}},
    {u"SELECT SUM(f1 + i3), COUNT(f1 - i3) FROM fa", {u"3.5|1"}},
    // Aggregates stand in the select list and HAVING only, and never inside one another.
    {u"SELECT k FROM g WHERE COUNT(*) > 1", {}, -59, 25},
    {u"SELECT SUM(COUNT(*)) FROM g", {}, -59, 25},
    {u"SELECT k FROM g GROUP BY COUNT(*)", {}, -59, 25},
    {u"SELECT k FROM g INNER JOIN n ON MAX(x) = k", {}, -59, 25},
    {u"UPDATE g SET v = COUNT(*)", {}, -59, 25},
    {u"DELETE FROM g WHERE SUM(v) > 0", {}, -59, 25},
    {u"SELECT COUNT(*) FROM g WHERE k IN (SELECT MAX(k) FROM g)", {u"1"}},
    {u"SELECT k FROM g GROUP BY k HAVING MAX(v) > 40", {u"5"}},
    // Whole-number aggregates per group, with null arguments skipped and groups of nulls only.
    {u"SELECT k, COUNT(v), SUM(v), MIN(v), MAX(v) FROM g GROUP BY k",
     {u"1|2|21|10|11", u"2|1|20|20|20", u"3|3|93|30|32", u"4|1|40|40|40", u"5|1|50|50|50"}},
    {u"SELECT COUNT(x), SUM(x), MIN(x), MAX(x) FROM n", {u"3|7|1|4"}},
    {u"SELECT id, COUNT(x), SUM(x), MAX(x) * 2 FROM n GROUP BY id",
     {u"1|1|1|2", u"2|1|2|4", u"3|0||", u"4|1|4|8"}},
    {u"SELECT k, SUM(v) FROM g GROUP BY k HAVING COUNT(v) > 1", {u"1|21", u"3|93"}},
    {u"SELECT COUNT(x), SUM(x) FROM n WHERE x > 10", {u"0|"}},
    // Aggregates of a stored column (read in place) and of a computed one agree; nulls skipped.
    {u"SELECT COUNT(p), SUM(p), MIN(p), MAX(p), AVG(p) FROM f", {u"3|3|-0.75|2.25|1"}},
    {u"SELECT COUNT(p * 1), SUM(p * 1), MIN(p * 1), MAX(p * 1), AVG(p * 1) FROM f", {u"3|3|-0.75|2.25|1"}},
    {u"SELECT k, COUNT(p), SUM(p), AVG(p) FROM f GROUP BY k", {u"1|2|3.75|1.875", u"2|1|-0.75|-0.75"}},
    {u"SELECT COUNT(t), MIN(t), MAX(t) FROM f", {u"3|apple|pear"}},
    {u"SELECT SUM(p), AVG(p) FROM f WHERE p > 5", {u"|"}},
    // An inner side reached again and again with the same outer values.
    {u"SELECT c, COUNT(k) FROM g INNER JOIN r ON k = b GROUP BY c",
     {u"100|2", u"200|1", u"201|1", u"300|3"}},
    // The Hungarian year-first date is a date literal.
    {u"SELECT id FROM n WHERE DATE '2014.08.01' = DATE '2014-08-01' AND id < 3", {u"1", u"2"}},
    {u"SELECT id FROM n WHERE TIMESTAMP '2014.08.01 10:30' > DATE '2014.08.01' AND id = 1", {u"1"}},
    // Definitions and values that do not fit: the codes and texts of their errors.
    {u"CREATE TABLE g (k INTEGER)", {u"8"}, -60, 35, u"\"g\"", u"SELECT COUNT(*) FROM g"},
    {u"SELECT t.zz FROM g t", {}, -50, 50, u"\"t.zz\""},
    {u"SELECT zz FROM g", {}, -50, 50, u"\"zz\""},
    // ORDER BY sorts the result by its columns: one the result lacks is unknown (50), named as the
    // statement wrote it, never by the internal name its alias gave the table.
    {u"SELECT t.k FROM g t ORDER BY t.v", {}, -50, 50, u"\"t.v\""},
    {u"SELECT g.k FROM g ORDER BY g.v DESC", {}, -50, 50, u"\"g.v\""},
    {u"SELECT DISTINCT t.k FROM g t ORDER BY t.v", {}, -60, 50, u"\"t.v\""},
    {u"SELECT t.k, COUNT(*) FROM g t GROUP BY t.k ORDER BY t.v", {}, -60, 50, u"\"t.v\""},
    {u"SELECT TOP 2 t.k FROM g t ORDER BY t.k, t.v", {}, -50, 50, u"\"t.v\""},
    {u"INSERT INTO g (k, v) VALUES (1.5, 1)", {u"8"}, -60, 44, nullptr, u"SELECT COUNT(*) FROM g"},
    {u"UPDATE g SET k = 2.5 WHERE k = 1", {u"1", u"1", u"2", u"3", u"3", u"3", u"4", u"5"}, -60, 44,
     nullptr, u"SELECT k FROM g"},
    {u"INSERT INTO sm (x) VALUES (70000)", {}, -60, 81, u"Value 70000 of type SmallInt exceeds the allowed range from -32768 to 32767",
     u"SELECT x FROM sm"},
    // TOP 0 keeps no row, whatever else the query does.
    {u"SELECT TOP 0 k FROM g", {}},
    {u"SELECT TOP 0 k FROM g ORDER BY k", {}, 0, 0, nullptr, nullptr, true},
    {u"SELECT TOP 0 DISTINCT k FROM g ORDER BY k", {}, 0, 0, nullptr, nullptr, true},
    {u"SELECT TOP 0 k, COUNT(*) FROM g GROUP BY k", {}},
    {u"SELECT TOP 0 k, COUNT(*) FROM g GROUP BY k ORDER BY k", {}, 0, 0, nullptr, nullptr, true},
    {u"SELECT TOP 1 k FROM g ORDER BY k", {u"1"}, 0, 0, nullptr, nullptr, true},
    // A column name that two tables of the query hold must name its table.
    {u"SELECT y FROM s, s2", {}, -174, 174, u"\"y\""},
    {u"SELECT v FROM g a, g b", {}, -174, 174, u"\"v\""},
    {u"SELECT k FROM g a, g b WHERE a.k = 1", {}, -174, 174, u"\"k\""},
    {u"SELECT s.y FROM s, s2 WHERE s2.y = 2", {u"1", u""}},
    {u"SELECT a.v FROM g a, g b WHERE a.k = 5 AND b.k = 5", {u"50"}},
    {u"SELECT y FROM s WHERE y IN (SELECT y FROM s2)", {u"1"}},
    // A float past 1E16 compares as the number it is, with a constant, through an index of its
    // own or one a query made, and in the rows an UPDATE or DELETE picks.
    {u"SELECT id FROM bf WHERE f > 0", {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT id FROM bf WHERE f >= 1", {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT id FROM bf WHERE 0 < f", {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT id FROM bf WHERE NOT (f <= 0)", {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT id FROM bf WHERE f > 1E16", {u"1", u"2", u"3", u"4"}},
    {u"SELECT id FROM bx WHERE f > 0", {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT id FROM bx WHERE f >= 1E17", {u"3", u"4"}},
    {u"SELECT id FROM bx WHERE f < 0", {u"6"}},
    {u"SELECT id FROM bn WHERE f < 0", {u"1", u"2", u"3"}},
    {u"SELECT id FROM bn WHERE f <= -1E16", {u"1", u"2"}},
    {u"SELECT a.id, x.id FROM bf a LEFT JOIN bx x ON x.id = a.id AND x.f > 0",
     {u"1|1", u"2|2", u"3|3", u"4|4", u"5|5", u"6|", u"7|"}},
    // ... also in a later join over the index an earlier one made.
    {u"SELECT a.id FROM bx a LEFT JOIN bf x ON x.id = a.id AND x.f > 0",
     {u"1|1", u"2|2", u"3|3", u"4|4", u"5|5", u"6|6"}, 0, 0, nullptr,
     u"SELECT a.id, x.id FROM bx a LEFT JOIN bf x ON x.id = a.id"},
    {u"UPDATE bx SET id = id + 10 WHERE f > 0", {u"11", u"12", u"13", u"14", u"15", u"6"}, 0, 0,
     nullptr, u"SELECT id FROM bx"},
    {u"DELETE FROM bf WHERE f > 1", {u"6", u"7"}, 0, 0, nullptr, u"SELECT id FROM bf"},
    {u"DELETE FROM bn WHERE f < -1", {u"4"}, 0, 0, nullptr, u"SELECT id FROM bn"},
    // A float beyond the BIGINT range meets the BIGINT values of a sub-query as a number.
    {u"SELECT id FROM bf WHERE f IN (SELECT b FROM bf)", {u"1", u"2", u"3", u"5"}},
    {u"SELECT x.id FROM bf x WHERE EXISTS (SELECT * FROM bf y WHERE y.b < x.f)",
     {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT id FROM bf WHERE f > ANY (SELECT b FROM bf)", {u"1", u"2", u"3", u"4", u"5"}},
    {u"SELECT id FROM bf WHERE f NOT IN (SELECT b FROM bf WHERE b IS NOT NULL)", {u"4", u"6"}},
    {u"SELECT id FROM bf WHERE f < ALL (SELECT b FROM bf WHERE b IS NOT NULL)", {u"6"}},
    {u"SELECT id FROM bf WHERE b IN (SELECT f FROM bx)", {u"1", u"2", u"3", u"5"}},
    // A statement that fails inside a sub-query gives its tables back, and its error names the
    // operation as written; the next change of the same tables goes through.
    {u"SELECT id FROM bf WHERE EXISTS (SELECT * FROM bx WHERE bx.f * bf.f > 0)",
     {u"11", u"12", u"13", u"14", u"15", u"6", u"7"}, -60, 43, u"\"bx.f*bf.f\"",
     u"SELECT id FROM bf", false, u"UPDATE bf SET id = id + 10 WHERE f > 0"},
    {u"UPDATE bf SET id = 0 WHERE EXISTS (SELECT * FROM bx WHERE bx.f * bf.f > 0)",
     {u"1", u"2", u"3", u"4", u"5", u"7"}, -60, 43, u"\"bx.f*bf.f\"", u"SELECT id FROM bf", false,
     u"DELETE FROM bf WHERE f < 0"},
    {u"SELECT x.id FROM bf x WHERE EXISTS (SELECT * FROM bx y WHERE 1 / (y.f - 5) > x.f)",
     {u"6"}, -60, 178, nullptr, u"SELECT id FROM bx", false,
     u"DELETE FROM bx WHERE f > 0"},
    // An unqualified name in an UPDATE's correlated sub-query is the target's column, also when
    // a SET sub-query's result column bears that name.
    {u"UPDATE h5 SET k = (SELECT b.k FROM g b WHERE b.k = 5), v = (SELECT COUNT(*) FROM s2 c WHERE c.y = k)",
     {u"5|0", u"5|1", u"5|1"}, 0, 0, nullptr, u"SELECT k, v FROM h5"},
    {u"UPDATE bx SET f = (SELECT b.id FROM bf b WHERE b.id = 5), id = (SELECT COUNT(*) FROM s2 c WHERE c.y = id)",
     {u"0|5", u"0|5", u"0|5", u"0|5", u"1|5", u"1|5"}, 0, 0, nullptr, u"SELECT id, f FROM bx"},
    {u"UPDATE bx SET f = (SELECT b.id FROM bf b WHERE b.id = 5) WHERE id IN (SELECT c.y FROM s2 c)",
     {u"1|5", u"2|5", u"3|1E17", u"4|1E300", u"5|5", u"6|-1E300"}, 0, 0, nullptr, u"SELECT id, f FROM bx"},
    // ... and the target's column only: a name neither the target nor the sub-query's own
    // tables hold is unknown, also when a SET sub-query's result column bears it.
    {u"UPDATE h5 SET v = (SELECT b.x FROM n b WHERE b.id = h5.k), k = (SELECT COUNT(*) FROM s2 c WHERE c.y = x)",
     {u"1|1", u"2|2", u"3|3"}, -64, 50, u"\"x\"", u"SELECT k, v FROM h5"},
    {u"UPDATE h5 SET v = (SELECT b.x FROM n b WHERE b.id = h5.k) WHERE EXISTS (SELECT * FROM s2 c WHERE c.y = x)",
     {u"1|1", u"2|2", u"3|3"}, -64, 50, u"\"x\"", u"SELECT k, v FROM h5"},
    // A SET sub-query without a row is NULL, whatever row the one before found, whatever its
    // result is (rows of a table, a TOP, a DISTINCT or a UNION), and refused for a NOT NULL column.
    {u"UPDATE ub SET f = (SELECT ua.f FROM ua WHERE ua.id = ub.id), v = (SELECT ua.v FROM ua WHERE ua.id = ub.id)",
     {u"1||", u"2|3.5|two", u"3||", u"4|4.5|four", u"5||"}, 0, 0, nullptr, u"SELECT id, f, v FROM ub"},
    {u"UPDATE ub SET f = (SELECT TOP 1 ua.f FROM ua WHERE ua.id >= ub.id ORDER BY ua.f)",
     {u"1|3.5", u"2|3.5", u"3|4.5", u"4|4.5", u"5|"}, 0, 0, nullptr, u"SELECT id, f FROM ub"},
    {u"UPDATE ub SET f = (SELECT DISTINCT ua.f * 2 FROM ua WHERE ua.id = ub.id)",
     {u"1|", u"2|7", u"3|", u"4|9", u"5|"}, 0, 0, nullptr, u"SELECT id, f FROM ub"},
    {u"UPDATE ub SET f = (SELECT ua.f FROM ua WHERE ua.id = ub.id UNION SELECT ua.f FROM ua WHERE ua.id = ub.id + 10)",
     {u"1|", u"2|3.5", u"3|", u"4|4.5", u"5|"}, 0, 0, nullptr, u"SELECT id, f FROM ub"},
    {u"UPDATE un SET f = (SELECT ua.f FROM ua WHERE ua.id = un.id)", {}, -60, 47, u"\"f\""},
    // A SET sub-query gives its first column's value whatever that column is: an expression, a
    // number, a concatenation, a CASE, a function's value.
    {u"UPDATE ub SET f = (SELECT ua.f + 1 FROM ua WHERE ua.id = ub.id)",
     {u"1|", u"2|4.5", u"3|", u"4|5.5", u"5|"}, 0, 0, nullptr, u"SELECT id, f FROM ub"},
    {u"UPDATE ub SET f = (SELECT 5 FROM ua WHERE ua.id = ub.id)",
     {u"1|", u"2|5", u"3|", u"4|5", u"5|"}, 0, 0, nullptr, u"SELECT id, f FROM ub"},
    {u"UPDATE ub SET v = (SELECT ua.v || 'z' FROM ua WHERE ua.id = ub.id)",
     {u"1|", u"2|twoz", u"3|", u"4|fourz", u"5|"}, 0, 0, nullptr, u"SELECT id, v FROM ub"},
    {u"UPDATE ub SET f = (SELECT CASE WHEN ua.f > 4 THEN ua.f ELSE 0 END FROM ua WHERE ua.id = ub.id),"
     u" v = (SELECT UPPER(ua.v) FROM ua WHERE ua.id = ub.id)",
     {u"1||", u"2|0|TWO", u"3||", u"4|4.5|FOUR", u"5||"}, 0, 0, nullptr, u"SELECT id, f, v FROM ub"},
    // ... and fails with the error of that value, which names it as written.
    {u"UPDATE ub SET f = (SELECT ua.f * 1E308 FROM ua WHERE ua.id = ub.id)", {}, -60, 43, u"\"ua.f*1E308\""},
    // INSERT ... SELECT copies every value whole, with its NULL, and refuses a NULL for a NOT
    // NULL column as VALUES does, before it writes anything.
    {u"INSERT INTO cd SELECT id, k, v, d, f FROM cs",
     {u"1|1|ab|01.08.2014|1.23456789012345", u"2||||", u"3|3|cd|02.01.2015|1.2345678E-5"}, 0, 0,
     nullptr, u"SELECT id, k, v, d, f FROM cd"},
    {u"INSERT INTO cd SELECT id, k, v, d, f FROM cs", {u"2"}, 0, 0, nullptr,
     u"SELECT id FROM cd WHERE k IS NULL AND v IS NULL AND d IS NULL AND f IS NULL"},
    {u"INSERT INTO cd (id, f) SELECT id, f FROM cs", {u"1", u"3"}, 0, 0, nullptr,
     u"SELECT id FROM cd WHERE f = 1.23456789012345 OR f = 0.000012345678"},
    {u"INSERT INTO cn SELECT id, k, v, d, f FROM cs", {}, -60, 47, u"\"k\"", u"SELECT id FROM cn"},
    {u"INSERT INTO cn (id, k, v, d, f) SELECT id, id, v, d, f FROM cs", {}, -60, 47, u"\"v\"",
     u"SELECT id FROM cn"},
    {u"INSERT INTO cn SELECT id, k, v, d, f FROM cs WHERE k IS NOT NULL",
     {u"1|1|ab|01.08.2014|1.23456789012345", u"3|3|cd|02.01.2015|1.2345678E-5"}, 0, 0, nullptr,
     u"SELECT id, k, v, d, f FROM cn"},
    // A float literal keeps every digit it is written with wherever it stands (read at 15 digits
    // it is lf's second float): in a select list, a CASE, an operand of a UNION, a TOP query's
    // ORDER BY key and the constant column an INSERT ... SELECT stores.
    {u"SELECT id, (f - 1234567890.1234567) * 1E9 FROM lf", {u"1|0", u"2|3337.86010742188"}},
    {u"SELECT id, (CASE WHEN id = 1 THEN 1234567890.1234567 ELSE 0.30000000000000004 END - f) * 1E9 FROM lf",
     {u"1|0", u"2|-1.23456788982346E18"}},
    {u"SELECT (f - 1234567890.1234567) * 1E9 FROM lf WHERE id = 1 UNION SELECT 1234567890.1234567 - f FROM lf",
     {u"0", u"-3.33786010742188E-6"}},
    {u"SELECT TOP 1 id, ABS(f - 1234567890.1234567) FROM lf ORDER BY 2", {u"1|0"}, 0, 0, nullptr, nullptr, true},
    {u"INSERT INTO lf (id, f) SELECT id + 2, 1234567890.1234567 FROM lf", {u"1|0", u"2|3337.86010742188", u"3|0", u"4|0"},
     0, 0, nullptr, u"SELECT id, (f - 1234567890.1234567) * 1E9 FROM lf"},
    // A set operation's column holds every operand's values, whichever operand comes first.
    {u"SELECT s FROM wi UNION SELECT b FROM wi", {u"1", u"2", u"9007199254740992"}},
    {u"SELECT b FROM wi UNION SELECT s FROM wi", {u"1", u"2", u"9007199254740992"}},
    {u"SELECT s FROM wi UNION ALL SELECT b FROM wi", {u"1", u"2", u"1", u"9007199254740992"}},
    {u"SELECT s FROM wi INTERSECT SELECT b FROM wi", {u"1"}},
    {u"SELECT b FROM wi INTERSECT SELECT s FROM wi", {u"1"}},
    {u"SELECT s FROM wi EXCEPT SELECT b FROM wi", {u"2"}},
    {u"SELECT b FROM wi EXCEPT SELECT s FROM wi", {u"9007199254740992"}},
    {u"SELECT s FROM wi UNION SELECT i FROM wi", {u"1", u"2", u"70000"}},
    {u"SELECT i FROM wi EXCEPT SELECT s FROM wi", {u"70000"}},
    {u"SELECT s FROM wi UNION SELECT f FROM wi", {u"1", u"2", u"2.5"}},
    {u"SELECT i FROM wi INTERSECT SELECT f FROM wi", {u"1"}},
    {u"SELECT f FROM wi EXCEPT SELECT s FROM wi", {u"2.5"}},
    {u"SELECT s, b FROM wi WHERE s = 1 UNION SELECT b, s FROM wi WHERE s = 1",
     {u"1|9007199254740992", u"9007199254740992|1"}},
    {u"SELECT s FROM wi UNION SELECT b FROM wi ORDER BY 1 DESC", {u"9007199254740992", u"2", u"1"},
     0, 0, nullptr, nullptr, true},
    // A sum of floats is calculated from left to right as written, each step rounded to a
    // double; whole-number steps before the first float stay whole numbers.
    {u"SELECT CAST(b AS FLOAT) + 3 - b FROM wi WHERE s = 1", {u"4"}},
    {u"SELECT f - 1E300 + 1E300 FROM wi WHERE s = 1", {u"0"}},
    {u"SELECT ABS(f) - 1E300 + 1E300 FROM wi WHERE s = 1", {u"0"}},
    {u"SELECT b + 1 - b + f FROM wi WHERE s = 1", {u"3.5"}},
    {u"SELECT f - 1E300 - 1E300 + 2E300 FROM wi WHERE s = 1", {u"0"}},
    {u"SELECT s FROM wi WHERE CAST(b AS FLOAT) + 3 - b = 4", {u"1"}},
    {u"UPDATE wi SET i = 5 WHERE CAST(b AS FLOAT) + 3 - b = 4", {u"1|5", u"2|70000"}, 0, 0, nullptr, u"SELECT s, i FROM wi"},
    {u"DELETE FROM wi WHERE f - 1E300 + 1E300 = 0", {}, 0, 0, nullptr, u"SELECT s, i FROM wi"},
    {u"UPDATE wi SET f = f - 1E300 + 1E300 WHERE s = 1", {u"1|0"}, 0, 0, nullptr, u"SELECT s, f FROM wi WHERE s = 1"},
    {u"SELECT s FROM wi WHERE 4 = ABS(CAST(b AS FLOAT)) + 3 - b", {u"1"}},
    {u"SELECT s FROM wi WHERE 4 IN (SELECT CAST(w.b AS FLOAT) + 3 - w.b FROM wi w)", {u"1", u"2"}},
    {u"SELECT s FROM wi WHERE EXISTS (SELECT * FROM wi w WHERE CAST(w.b AS FLOAT) + 3 - w.b = 4 AND w.s = wi.s)",
     {u"1"}},
    {u"SELECT s, MAX(f - 1E300 + 1E300) FROM wi GROUP BY s", {u"1|0", u"2|0"}},
    {u"SELECT CAST(i AS INTEGER) + b + f - b FROM wi WHERE s = 1", {u"2"}},
    // A running value that changes type on its way (Integer * BigInt gives BigInt) is read as
    // the type that wrote it, not cut to the first factor's width.
    {u"SELECT CAST(s AS INTEGER) * b * 2 FROM wi WHERE s = 1", {u"18014398509481984"}},
    {u"SELECT i * b * b FROM wi ORDER BY 1", {}, -60, 81},
    // CEILING and FLOOR answer NULL for a value beyond the 32-bit range, as the data functions
    // do, and a whole float within it.
    {u"SELECT id, CEILING(f), FLOOR(f), CEILING(b) FROM bf WHERE id IN (1, 5, 6)",
     {u"1|||", u"5|5|5|5", u"6|||-6"}},
    // A whole-number sum is calculated from left to right as written too: a running value that
    // leaves the BIGINT range fails with 81 as the parenthesised form does, also where the
    // terms after it would bring it back (the tree's b + (9223372036854775800 - b) wrapped).
    {u"SELECT b + 9223372036854775800 - b FROM wi WHERE s = 1 ORDER BY 1", {}, -60, 81},
    {u"SELECT (b + 9223372036854775800) - b FROM wi WHERE s = 1 ORDER BY 1", {}, -60, 81},
    {u"SELECT 0 - b - 9223372036854775800 + b FROM wi WHERE s = 1 ORDER BY 1", {}, -60, 81},
    {u"SELECT s FROM wi WHERE b + 9223372036854775800 - b > 0", {}, -60, 81},
    {u"UPDATE wi SET i = 7 WHERE b + 9223372036854775800 - b > 0", {u"1|1", u"2|70000"}, -60, 81,
     nullptr, u"SELECT s, i FROM wi"},
    {u"SELECT s, b - 9007199254740992 + 5 - i FROM wi", {u"1|4", u"2|-9007199254810986"}},
    // A row whose sort key fails is no row to leave out: the sorted query fails with its error,
    // also when TOP would keep only rows before it.
    {u"SELECT TOP 2 id, f * f FROM bx ORDER BY 2 DESC", {}, -60, 43},
    {u"SELECT TOP 2 id, f * f FROM bx ORDER BY 2", {}, -60, 43},
    {u"SELECT id, f * f FROM bx ORDER BY 2 DESC", {}, -60, 43},
    {u"SELECT TOP 2 id, f * f FROM bx WHERE id <> 4 AND id <> 6 ORDER BY 2 DESC",
     {u"3|1E34", u"2|4E32"}, 0, 0, nullptr, nullptr, true},
    // ... whose error stays the statement's: a sub-query of a later column is not run for the
    // failed row (its grouping recorded the duplicates it skipped, 30, as the last error).
    {u"SELECT DISTINCT k, v * 9223372036854775807, CASE WHEN EXISTS (SELECT b.k FROM g b GROUP BY b.k) THEN 4 END FROM g",
     {}, -60, 81},
    {u"SELECT DISTINCT k, CASE WHEN EXISTS (SELECT b.k FROM g b GROUP BY b.k) THEN 4 END, v * 9223372036854775807 FROM g",
     {}, -60, 81},
    // The same over a set operation, a grouping and a sub-query condition; the error names the
    // failed value as the statement wrote it, its tables by their aliases.
    {u"SELECT id, f * f FROM bx UNION SELECT id, f FROM bx ORDER BY 2", {}, -60, 43, u"\"f*f\""},
    {u"SELECT id, 1 / (f - 5) FROM bx UNION SELECT id, f FROM bx ORDER BY 2 DESC", {}, -60, 178},
    {u"SELECT id, f * f FROM bx INTERSECT SELECT id, f FROM bx ORDER BY 2", {}, -60, 43},
    {u"SELECT id, f * f FROM bx EXCEPT SELECT id, f FROM bx ORDER BY 2", {}, -60, 43},
    {u"SELECT TOP 2 id, MAX(f) * 1E300 FROM bx GROUP BY id ORDER BY 2 DESC", {}, -60, 43,
     u"\"MAX(f)*1E300\""},
    {u"SELECT TOP 1 id, f * f FROM bx WHERE id IN (SELECT id FROM bx) ORDER BY 2", {}, -60, 43},
    {u"SELECT a.id, a.f * b.f FROM bx a, bx b ORDER BY 2", {}, -60, 43, u"\"a.f*b.f\""},
    {u"SELECT a.id, a.f * a.f AS q FROM bx a ORDER BY q", {}, -60, 43, u"\"a.f*a.f\""},
    {u"SELECT TOP 1 a.id, ABS(a.f * a.f) FROM bx a ORDER BY 2", {}, -60, 43, u"\"a.f*a.f\""},
    {u"SELECT a.id, a.f * a.f FROM bx a UNION SELECT id, f FROM bx", {}, -60, 43, u"\"a.f*a.f\""},
    {u"SELECT id, f FROM bx UNION SELECT a.id, a.f * a.f FROM bx a ORDER BY 1", {}, -60, 43,
     u"\"a.f*a.f\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlAnswers, ::testing::ValuesIn(kCases));

class SqlCommandAnswers : public SqlAnswers {
 protected:
  // Queries and their rows (compared sorted), run in turn.
  struct TRowsCase {
    const char16_t* Text;
    Rows Expected;
  };
  void ExpectRows(const std::vector<TRowsCase>& Cases) {
    for (const TRowsCase& Case : Cases) {
      Rows Expected = Case.Expected;
      std::sort(Expected.begin(), Expected.end());
      EXPECT_EQ(Query(Case.Text, false), Expected) << rtl::ToUtf8(Case.Text);
    }
  }
};

TEST_F(SqlCommandAnswers, CreateTableOfAnExistingTableAnswers14) {
  // The statement answers -60 for any failed command; the command itself says -14.
  TDozStatement S(*Catalog);
  ASSERT_EQ(S.SetText(u"CREATE TABLE n (z INTEGER)"), 0);
  ASSERT_EQ(S.Prepare(), 0) << Error();
  EXPECT_EQ(S.Commands().GetCommand(0)->Execute(), -14);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 35);
}

// A value that cannot be calculated is an error where the row is read, not NULL: the query
// runs, and reading its row answers error 137.
TEST_F(SqlCommandAnswers, MakeDateOfADayTheMonthLacksIsError137) {
  TDozStatement S(*Catalog);
  ASSERT_EQ(S.SetText(u"SELECT y, MakeDate(2014, 2, y * 2 + 26) FROM s2"), 0);
  ASSERT_EQ(S.Prepare(), 0) << Error();
  ASSERT_GE(S.Execute(), 0) << Error();
  TDozAccessor A(*Catalog->GetRelation(S.GetResultRltnIdx()), u"test");
  std::vector<int16_t> Read;
  for (int16_t Code = A.First(); Code == 0; Code = A.Next()) {
    String Value;
    Read.push_back(A.GetAsString(2, Value));
    if (Read.back() < 0) {
      EXPECT_EQ(FSession.Services.LastErrorCode(), 137);
      EXPECT_EQ(FSession.Services.LastErrorMsg(), u"\"2014-2-30\" is not a valid date");
    }
  }
  // The 28th is a date; the 30th is not.
  EXPECT_EQ(Read, (std::vector<int16_t>{1, -137}));
}

// A change inside a transaction, also an UPDATE whose sub-query reads the table it updates,
// is undone when the transaction is cancelled.
TEST_F(SqlCommandAnswers, ATransactionOfAnUpdateReadingItsOwnTableIsCancelled) {
  for (const char16_t* Text :
       {u"UPDATE h5 SET v = 0 WHERE EXISTS (SELECT * FROM h5 b WHERE b.k = h5.k + 1)",
        u"UPDATE h5 SET v = 0 WHERE NOT EXISTS (SELECT * FROM h5 b WHERE b.k = h5.k + 1)",
        u"UPDATE h5 SET v = 0 WHERE k IN (SELECT b.k FROM h5 b WHERE b.v > 1)",
        u"DELETE FROM h5 WHERE EXISTS (SELECT * FROM h5 b WHERE b.k = h5.k + 1)"}) {
    ASSERT_EQ(BeginTransaction(*Catalog), 0) << Error();
    EXPECT_GT(Exec(Text), 0) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_EQ(EndTransaction(*Catalog, false), 0) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_EQ(Query(u"SELECT k, v FROM h5", false), (Rows{u"1|1", u"2|2", u"3|3"})) << rtl::ToUtf8(Text);
  }
  // Also one that changed no row.
  for (const char16_t* Text : {u"UPDATE h5 SET v = 0 WHERE k > 5", u"DELETE FROM h5 WHERE k > 5"}) {
    ASSERT_EQ(BeginTransaction(*Catalog), 0) << Error();
    EXPECT_EQ(Exec(Text), 0) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_EQ(EndTransaction(*Catalog, false), 0) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_EQ(Query(u"SELECT k, v FROM h5", false), (Rows{u"1|1", u"2|2", u"3|3"})) << rtl::ToUtf8(Text);
  }
}

// An unqualified name in an UPDATE's correlated sub-query is the target's column also when a
// SET sub-query's result with a column of that name takes a relation slot below the target's
// (freed by tables dropped before).
TEST_F(SqlCommandAnswers, AnUpdatesOuterNameIsTheTargetsColumnBeforeALowerSubResultsColumn) {
  ASSERT_GE(Exec(u"DROP TABLE n; DROP TABLE s; DROP TABLE l; DROP TABLE r"), 0) << Error();
  ASSERT_GE(Exec(u"UPDATE h5 SET k = (SELECT b.k FROM g b WHERE b.k = 5), "
                 u"v = (SELECT COUNT(*) FROM s2 c WHERE c.y = k)"),
            0)
      << Error();
  EXPECT_EQ(Query(u"SELECT k, v FROM h5", false), (Rows{u"5|0", u"5|1", u"5|1"}));
}

// A value of NOT NULL operands that cannot be calculated fails the read of its row with its
// error (division by zero, a float overflow); the read raises nothing.
TEST_F(SqlCommandAnswers, AFailedValueOfNotNullOperandsFailsItsRowReadWithoutRaising) {
  const std::pair<const char16_t*, int16_t> Cases[] = {{u"SELECT x, 7 / (x - 1) FROM nn", -178},
                                                       {u"SELECT x, 7 DIV (x - 1) FROM nn", -178},
                                                       {u"SELECT x, 7 MOD (x - 1) FROM nn", -178},
                                                       {u"SELECT x, 1E300 * 1E300 * x FROM nn", -43}};
  for (const auto& [Text, Code] : Cases) {
    TDozStatement S(*Catalog);
    ASSERT_EQ(S.SetText(Text), 0);
    ASSERT_EQ(S.Prepare(), 0) << Error();
    ASSERT_GE(S.Execute(), 0) << Error();
    TDozAccessor A(*Catalog->GetRelation(S.GetResultRltnIdx()), u"test");
    std::vector<int16_t> Read;
    EXPECT_NO_THROW(for (int16_t Moved = A.First(); Moved == 0; Moved = A.Next()) {
      String Value;
      Read.push_back(A.GetAsString(2, Value));
    }) << rtl::ToUtf8(Text);
    EXPECT_EQ(Read, (std::vector<int16_t>{Code})) << rtl::ToUtf8(Text);
  }
}

// A row read that fails names the failed value as the statement wrote it, its tables by their
// aliases, not by the internal names the query gave them.
TEST_F(SqlCommandAnswers, AFailedRowReadNamesTheValueAsWritten) {
  for (const char16_t* Text : {u"SELECT a.id, a.f * a.f FROM bx a WHERE a.id = 4",
                               u"SELECT a.id, a.f * b.f FROM bx a, bx b WHERE a.id = 4 AND b.id = 4"}) {
    TDozStatement S(*Catalog);
    ASSERT_EQ(S.SetText(Text), 0);
    ASSERT_EQ(S.Prepare(), 0) << Error();
    ASSERT_GE(S.Execute(), 0) << Error();
    TDozAccessor A(*Catalog->GetRelation(S.GetResultRltnIdx()), u"test");
    ASSERT_EQ(A.First(), 0);
    String Value;
    EXPECT_EQ(A.GetAsString(2, Value), -43) << rtl::ToUtf8(Text);
    const String Message = FSession.Services.LastErrorMsg();
    EXPECT_TRUE(Message.find(u"\"a.f*a.f\"") != String::npos || Message.find(u"\"a.f*b.f\"") != String::npos)
        << rtl::ToUtf8(Text) << ": " << rtl::ToUtf8(Message);
  }
}

// A descending index's range whose bound its column cannot hold exactly («k >= -0.5» against
// an INTEGER k) leaves that side open at the descending level's own end: every row the
// condition accepts is found, by a constant bound and by a join's bound read from each row.
TEST_F(SqlCommandAnswers, ADescendingIndexRangeWithABoundItsColumnCannotHoldKeepsEveryRow) {
  ASSERT_GE(Exec(u"CREATE TABLE dx (id INTEGER, k INTEGER, f FLOAT)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO dx (id, k, f) VALUES (1, -2, 1.5); INSERT INTO dx (id, k, f) VALUES (2, -1, 2.5);"
                 u"INSERT INTO dx (id, k, f) VALUES (3, 0, 0.5); INSERT INTO dx (id, k, f) VALUES (4, 1, -0.5);"
                 u"INSERT INTO dx (id, k, f) VALUES (5, 2, NULL); INSERT INTO dx (id, k, f) VALUES (6, NULL, 3)"),
            0)
      << Error();
  ASSERT_GE(Exec(u"CREATE INDEX dxk ON dx (k DESC)"), 0) << Error();
  ExpectRows({
      {u"SELECT id FROM dx WHERE k >= -0.5", {u"3", u"4", u"5"}},
      {u"SELECT id FROM dx WHERE k > -0.5", {u"3", u"4", u"5"}},
      {u"SELECT id FROM dx WHERE k <= 0.5", {u"1", u"2", u"3"}},
      {u"SELECT id FROM dx WHERE k < 0.5", {u"1", u"2", u"3"}},
      {u"SELECT id FROM dx WHERE k BETWEEN -1.5 AND 0.5", {u"2", u"3"}},
      {u"SELECT id FROM dx WHERE k = 0.5", {}},
      {u"SELECT id FROM dx WHERE k >= 0", {u"3", u"4", u"5"}},
      {u"SELECT a.id, b.id FROM dx a LEFT JOIN dx b ON b.k <= a.f WHERE a.id < 5",
       {u"1|1", u"1|2", u"1|3", u"1|4", u"2|1", u"2|2", u"2|3", u"2|4", u"2|5", u"3|1", u"3|2",
        u"3|3", u"4|1", u"4|2"}},
      {u"SELECT a.id, b.id FROM dx a LEFT JOIN dx b ON b.k >= a.f WHERE a.id = 2 OR a.id = 4",
       {u"2|", u"4|3", u"4|4", u"4|5"}},
  });
  // ... also through the temporary descending index that a table reference's descending order
  // leaves its table.
  ASSERT_GE(Exec(u"CREATE TABLE dy (id INTEGER, k INTEGER)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO dy (id, k) VALUES (1, 1); INSERT INTO dy (id, k) VALUES (2, 2);"
                 u"INSERT INTO dy (id, k) VALUES (3, 3)"),
            0)
      << Error();
  EXPECT_EQ(Query(u"TABLE dy ORDER BY 2 DESC", true), (Rows{u"3|3", u"2|2", u"1|1"}));
  ExpectRows({
      {u"SELECT a.id, b.id FROM dx a LEFT JOIN dy b ON b.k <= a.f WHERE a.id < 5",
       {u"1|1", u"2|1", u"2|2", u"3|", u"4|"}},
  });
}

// ALTER TABLE keeps every stored number as it stands, the extremes of each type too, and a
// query through an index of the column finds each by its value afterwards.
TEST_F(SqlCommandAnswers, AlterTableKeepsTheExtremesOfEveryNumberType) {
  struct TCase {
    const char16_t* Type;
    std::vector<const char16_t*> Values;  // literals, as they read back
  } cases[] = {
      {u"INTEGER", {u"-2147483648", u"2147483647", u"-2147483647", u"0"}},
      {u"SMALLINT", {u"-32768", u"32767", u"-32767", u"0"}},
      {u"BIGINT", {u"-9223372036854775807", u"9223372036854775807", u"0"}},
      {u"BYTE", {u"0", u"255", u"1"}},
      {u"FLOAT", {u"-1E16", u"1E16", u"1E300", u"-1E300", u"-2.5", u"0"}},
  };
  int32_t tableNo = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Type));
    const String table = u"ax" + IntToStr(++tableNo);
    ASSERT_GE(Exec(u"CREATE TABLE " + table + u" (id INTEGER NOT NULL, c " + c.Type + u")"), 0) << Error();
    Rows expected;
    for (size_t i = 0; i < c.Values.size(); ++i) {
      const String id = IntToStr(static_cast<int32_t>(i + 1));
      ASSERT_GE(Exec(u"INSERT INTO " + table + u" (id, c) VALUES (" + id + u", " + c.Values[i] + u")"), 0) << Error();
      expected.push_back(id + u"|" + c.Values[i]);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Query(u"SELECT id, c FROM " + table, false), expected);
    ASSERT_GE(Exec(u"CREATE INDEX " + table + u"c ON " + table + u" (c)"), 0) << Error();
    ASSERT_GE(Exec(u"ALTER TABLE " + table + u" ADD zz INTEGER"), 0) << Error();
    EXPECT_EQ(Query(u"SELECT id, c FROM " + table, false), expected);
    for (size_t i = 0; i < c.Values.size(); ++i)
      EXPECT_EQ(Query(u"SELECT id FROM " + table + u" WHERE c = " + c.Values[i], false),
                Rows{IntToStr(static_cast<int32_t>(i + 1))})
          << rtl::ToUtf8(c.Values[i]);
  }
}

// ALTER TABLE RENAME of a column that a descending index, a two-column index or a key names
// renames it there too: the table keeps its rows, its index reads the renamed column in its
// direction and its keys still refuse a duplicate.
TEST_F(SqlCommandAnswers, RenameOfAColumnADescendingIndexOrAKeyNamesKeepsThem) {
  ASSERT_GE(Exec(u"CREATE TABLE ri (id INTEGER NOT NULL, k INTEGER NOT NULL, v VARCHAR(10))"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO ri (id, k, v) VALUES (1, 10, 'a'); INSERT INTO ri (id, k, v) VALUES (2, 20, 'b')"), 0)
      << Error();
  ASSERT_GE(Exec(u"CREATE INDEX rik ON ri (k DESC)"), 0) << Error();
  ASSERT_GE(Exec(u"CREATE INDEX rivk ON ri (v, k DESC)"), 0) << Error();
  ASSERT_GE(Exec(u"ALTER TABLE ri RENAME k TO k2"), 0) << Error();
  ExpectRows({{u"SELECT id, k2 FROM ri WHERE k2 > 15", {u"2|20"}},
              {u"SELECT id FROM ri WHERE k2 >= -0.5", {u"1", u"2"}},
              {u"SELECT id FROM ri WHERE v = 'a' AND k2 <= 10", {u"1"}}});
  ASSERT_GE(Exec(u"CREATE TABLE rp (id INTEGER NOT NULL, k INTEGER NOT NULL, PRIMARY KEY (k))"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO rp (id, k) VALUES (1, 10)"), 0) << Error();
  ASSERT_GE(Exec(u"ALTER TABLE rp RENAME k TO k3"), 0) << Error();
  EXPECT_LT(Exec(u"INSERT INTO rp (id, k3) VALUES (2, 10)"), 0);
  EXPECT_GE(Exec(u"INSERT INTO rp (id, k3) VALUES (3, 30)"), 0) << Error();
  ExpectRows({{u"SELECT id, k3 FROM rp", {u"1|10", u"3|30"}}});
  ASSERT_GE(Exec(u"CREATE TABLE ru (id INTEGER NOT NULL, k INTEGER NOT NULL, UNIQUE (id, k))"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO ru (id, k) VALUES (1, 10)"), 0) << Error();
  ASSERT_GE(Exec(u"ALTER TABLE ru RENAME k TO k4"), 0) << Error();
  EXPECT_LT(Exec(u"INSERT INTO ru (id, k4) VALUES (1, 10)"), 0);
  EXPECT_GE(Exec(u"INSERT INTO ru (id, k4) VALUES (2, 10)"), 0) << Error();
  ExpectRows({{u"SELECT id, k4 FROM ru", {u"1|10", u"2|10"}}});
}

// A sub-query condition inside CASE decides as it does in WHERE, correlated or not and
// three-valued, wherever the CASE stands: a select list, a function's argument, WHERE, an
// UPDATE's SET, VALUES (it was never true: only WHERE's own factors were given their results).
TEST_F(SqlCommandAnswers, ASubQueryConditionInACaseDecidesAsInWhere) {
  ExpectRows({
      {u"SELECT id, CASE WHEN x IN (SELECT y FROM s2) THEN 1 ELSE 0 END FROM n", {u"1|1", u"2|1", u"3|0", u"4|0"}},
      {u"SELECT id, CASE WHEN EXISTS (SELECT * FROM s2 WHERE s2.y = n.x) THEN 'y' ELSE 'n' END FROM n",
       {u"1|y", u"2|y", u"3|n", u"4|n"}},
      {u"SELECT id, CASE WHEN NOT (x NOT IN (SELECT y FROM s)) THEN 1 ELSE 0 END FROM n",
       {u"1|1", u"2|0", u"3|0", u"4|0"}},
      {u"SELECT id, CASE WHEN x > ALL (SELECT y FROM s2) THEN 1 ELSE 0 END FROM n WHERE id > 1",
       {u"2|0", u"3|0", u"4|1"}},
      {u"SELECT id, ABS(CASE WHEN x IN (SELECT y FROM s2) THEN -5 ELSE 0 END) FROM n",
       {u"1|5", u"2|5", u"3|0", u"4|0"}},
      {u"SELECT id FROM n WHERE CASE WHEN x IN (SELECT y FROM s2) THEN 1 ELSE 0 END = 1", {u"1", u"2"}},
      {u"SELECT id FROM n WHERE CASE WHEN EXISTS (SELECT * FROM s2 WHERE s2.y = n.x + 1) THEN 1 ELSE 0 END = 1",
       {u"1"}},
  });
  ASSERT_GE(Exec(u"UPDATE h5 SET v = CASE WHEN k IN (SELECT y FROM s2) THEN 0 ELSE v END"), 0) << Error();
  ASSERT_GE(Exec(u"UPDATE h5 SET k = CASE WHEN EXISTS (SELECT * FROM s2 WHERE s2.y = h5.k + 1) THEN 9 ELSE k END"), 0)
      << Error();
  ExpectRows({{u"SELECT k, v FROM h5", {u"9|0", u"2|0", u"3|3"}}});
  ASSERT_GE(Exec(u"INSERT INTO sm (x) VALUES (CASE WHEN 2 IN (SELECT y FROM s2) THEN 7 ELSE 8 END)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO sm VALUES (CASE WHEN 3 IN (SELECT y FROM s2) THEN 7 ELSE 8 END)"), 0) << Error();
  ExpectRows({{u"SELECT x FROM sm", {u"7", u"8"}}});
}

// A sub-query condition in HAVING reads each group's own values (it read the last row's for
// every group).
TEST_F(SqlCommandAnswers, ASubQueryConditionInHavingReadsEachGroup) {
  ExpectRows({
      {u"SELECT k FROM g GROUP BY k HAVING k IN (SELECT y FROM s2)", {u"1", u"2"}},
      {u"SELECT k FROM g GROUP BY k HAVING k NOT IN (SELECT y FROM s2)", {u"3", u"4", u"5"}},
      {u"SELECT k, COUNT(*) FROM g GROUP BY k HAVING EXISTS (SELECT * FROM n WHERE n.x = g.k)",
       {u"1|2", u"2|1", u"4|1"}},
      {u"SELECT k, COUNT(*) FROM g GROUP BY k HAVING NOT EXISTS (SELECT * FROM n WHERE n.x = g.k)",
       {u"3|3", u"5|1"}},
      {u"SELECT k, SUM(v) FROM g GROUP BY k HAVING COUNT(*) > 1 AND k IN (SELECT y FROM s2)", {u"1|21"}},
  });
}

// An aggregate counts as one wherever it stands in a select element or HAVING: in CASE's
// conditions and results, nested CASEs, arithmetic and function arguments. The CASE reads its
// group's values (it was taken for a row expression: one row per table row, none over an
// empty table, each group judged as one row, 172 beside another aggregate). A constant element
// stands beside aggregates without a GROUP BY. The rows are SQLite's.
TEST_F(SqlCommandAnswers, AnAggregateInsideCaseReadsItsGroupsValue) {
  ExpectRows({
      {u"SELECT CASE WHEN MAX(k) > 4 THEN 'big' ELSE 'small' END FROM g", {u"big"}},
      {u"SELECT CASE WHEN MAX(k) > 4 THEN 'big' ELSE 'small' END FROM cd", {u"small"}},
      {u"SELECT k, CASE WHEN COUNT(*) > 1 THEN 'many' ELSE 'one' END FROM g GROUP BY k",
       {u"1|many", u"2|one", u"3|many", u"4|one", u"5|one"}},
      {u"SELECT MAX(k), CASE WHEN MAX(k) > 3 THEN 1 ELSE 0 END FROM g", {u"5|1"}},
      {u"SELECT CASE WHEN MAX(x) IS NULL THEN -1 ELSE MAX(x) END FROM n WHERE id = 3", {u"-1"}},
      {u"SELECT id, CASE WHEN MAX(x) IS NULL THEN -1 ELSE MAX(x) END FROM n GROUP BY id",
       {u"1|1", u"2|2", u"3|-1", u"4|4"}},
      {u"SELECT k, MAX(v) + CASE WHEN COUNT(*) > 2 THEN 100 ELSE 0 END FROM g GROUP BY k",
       {u"1|11", u"2|20", u"3|132", u"4|40", u"5|50"}},
      {u"SELECT k, ABS(CASE WHEN COUNT(*) > 1 THEN -SUM(v) ELSE MIN(v) END) FROM g GROUP BY k",
       {u"1|21", u"2|20", u"3|93", u"4|40", u"5|50"}},
      {u"SELECT k, CASE WHEN CASE WHEN COUNT(*) > 2 THEN 1 ELSE 0 END = 1 THEN 'three' ELSE 'less' END FROM g "
       u"GROUP BY k",
       {u"1|less", u"2|less", u"3|three", u"4|less", u"5|less"}},
      // Aggregates kept as trees per group (a float average, texts), not as whole-number tallies.
      {u"SELECT id, CASE WHEN AVG(x) > 1 THEN 'hi' WHEN AVG(x) IS NULL THEN 'none' ELSE 'lo' END FROM n GROUP BY id",
       {u"1|lo", u"2|hi", u"3|none", u"4|hi"}},
      {u"SELECT k, CASE WHEN MAX(t) > 'g' THEN MAX(t) ELSE MIN(t) END FROM f GROUP BY k", {u"1|pear", u"2|fig"}},
      {u"SELECT k FROM g GROUP BY k HAVING CASE WHEN COUNT(*) > 1 THEN 1 ELSE 0 END = 1", {u"1", u"3"}},
      // A function of an aggregate in HAVING adds each row once (its rows were added twice).
      {u"SELECT k, MAX(t) FROM f GROUP BY k HAVING ABS(SUM(p)) = 3.75", {u"1|pear"}},
      {u"SELECT k, CASE WHEN COUNT(*) > 1 THEN 1 END FROM cd GROUP BY k", {}},
      {u"SELECT COUNT(*), 'y' FROM cd", {u"0|y"}},
      {u"SELECT COUNT(*), CASE WHEN SUM(k) IS NULL THEN 0 ELSE SUM(k) END FROM cd", {u"0|0"}},
  });
  // SET sub-queries of that form, uncorrelated, correlated and over an empty table.
  ASSERT_GE(Exec(u"UPDATE h5 SET v = (SELECT CASE WHEN MAX(g.k) > 4 THEN 7 ELSE 8 END FROM g)"), 0) << Error();
  ExpectRows({{u"SELECT k, v FROM h5", {u"1|7", u"2|7", u"3|7"}}});
  ASSERT_GE(Exec(u"UPDATE h5 SET v = (SELECT CASE WHEN COUNT(*) > 1 THEN 1 ELSE 0 END FROM g WHERE g.k = h5.k)"), 0)
      << Error();
  ExpectRows({{u"SELECT k, v FROM h5", {u"1|1", u"2|0", u"3|1"}}});
  ASSERT_GE(Exec(u"UPDATE h5 SET v = (SELECT CASE WHEN MAX(cd.id) IS NULL THEN -1 ELSE MAX(cd.id) END FROM cd) "
                 u"WHERE k = 2"),
            0)
      << Error();
  ExpectRows({{u"SELECT k, v FROM h5", {u"1|1", u"2|-1", u"3|1"}}});
  // The next-id idiom, into an empty table and again; a grouped INSERT ... SELECT.
  for (int I = 0; I < 2; ++I)
    ASSERT_GE(Exec(u"INSERT INTO cd (id, v) SELECT CASE WHEN MAX(id) IS NULL THEN 1 ELSE MAX(id) + 1 END, 'y' FROM cd"),
              0)
        << Error();
  ExpectRows({{u"SELECT id, v FROM cd", {u"1|y", u"2|y"}}});
  ASSERT_GE(Exec(u"INSERT INTO cd (id, k) SELECT k, CASE WHEN COUNT(*) > 1 THEN COUNT(*) ELSE 0 END FROM g GROUP BY k"),
            0)
      << Error();
  ExpectRows({{u"SELECT id, k FROM cd WHERE v IS NULL", {u"1|2", u"2|0", u"3|3", u"4|0", u"5|0"}}});
}

// A sub-query comparison in HAVING with an aggregate on its left compares the group's value
// (it was read as 0 inside the sub-query: IN never held, < ANY always, > ALL never, NOT IN
// kept every group), with NULLs three-valued, correlated or not, with and without GROUP BY,
// inside CASE and in INSERT ... SELECT. SQLite's rows (its text writes ANY and ALL over s2 as
// a comparison with MAX or MIN).
TEST_F(SqlCommandAnswers, AnAggregateOnTheLeftOfASubQueryComparisonInHavingIsItsGroupsValue) {
  ExpectRows({
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) IN (SELECT y FROM s2)", {u"1", u"2", u"4", u"5"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) NOT IN (SELECT y FROM s2)", {u"3"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) IN (SELECT y FROM s)", {u"2", u"4", u"5"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) NOT IN (SELECT y FROM s)", {}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) < ANY (SELECT y FROM s2)", {u"2", u"4", u"5"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) > ALL (SELECT y FROM s2)", {u"3"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) >= ALL (SELECT y FROM s2)", {u"1", u"3"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) > ALL (SELECT y FROM s2 WHERE y > 5)",
       {u"1", u"2", u"3", u"4", u"5"}},
      {u"SELECT k FROM g GROUP BY k HAVING SUM(v) IN (SELECT v FROM g)", {u"2", u"4", u"5"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) + 1 IN (SELECT y FROM s2)", {u"2", u"4", u"5"}},
      {u"SELECT k FROM g GROUP BY k HAVING COUNT(*) IN (SELECT y FROM s2 WHERE s2.y < g.k)", {u"2", u"4", u"5"}},
      {u"SELECT k FROM g GROUP BY k HAVING k IN (SELECT y FROM s2) AND COUNT(*) NOT IN (SELECT y FROM s2 WHERE y > 1)",
       {u"2"}},
      {u"SELECT id FROM n GROUP BY id HAVING MAX(x) NOT IN (SELECT y FROM s2)", {u"4"}},
      {u"SELECT id FROM n GROUP BY id HAVING NOT (MAX(x) IN (SELECT y FROM s))", {}},
      {u"SELECT k, CASE WHEN COUNT(*) IN (SELECT y FROM s2) THEN 'in' ELSE 'out' END FROM g GROUP BY k",
       {u"1|in", u"2|in", u"3|out", u"4|in", u"5|in"}},
      {u"SELECT COUNT(*) FROM g HAVING COUNT(*) IN (SELECT y FROM s2)", {}},
      {u"SELECT COUNT(*) FROM n HAVING COUNT(*) NOT IN (SELECT y FROM s2)", {u"4"}},
      {u"SELECT COUNT(*) FROM cd HAVING COUNT(*) < ALL (SELECT y FROM s2)", {u"0"}},
  });
  for (const char16_t* Text :
       {u"INSERT INTO cd (id, k) SELECT k, COUNT(*) FROM g GROUP BY k HAVING COUNT(*) > ALL (SELECT y FROM s2)",
        u"INSERT INTO cd (id, k) SELECT 9, COUNT(*) FROM n HAVING COUNT(*) NOT IN (SELECT y FROM s2)",
        u"INSERT INTO cd (id, k) SELECT k, COUNT(*) FROM g GROUP BY k HAVING COUNT(*) IN (SELECT y FROM s)"})
    ASSERT_GE(Exec(Text), 0) << rtl::ToUtf8(Text) << ": " << Error();
  ExpectRows({{u"SELECT id, k FROM cd", {u"3|3", u"9|4", u"2|1", u"4|1", u"5|1"}}});
}

// A GROUP BY term missing from a sub-query's select list is refused (172) naming it as the
// statement wrote it (it named the table's internal alias).
TEST_F(SqlCommandAnswers, AnUngroupedTermIsNamedAsWritten) {
  const struct {
    const char16_t* Text;
    const char16_t* Named;
  } Cases[] = {
      {u"SELECT id FROM n WHERE x IN (SELECT b.v FROM g b GROUP BY b.k)", u"\"b.k\" does not"},
      {u"SELECT id FROM n WHERE x IN (SELECT v FROM g GROUP BY k)", u"\"k\" does not"},
      {u"SELECT b.k, COUNT(*) FROM g b GROUP BY b.v", u"\"b.k\" does not"},
      {u"SELECT b.k + 1, COUNT(*) FROM g b", u"\"b.k + (1)\" does not"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Exec(C.Text), -172) << rtl::ToUtf8(C.Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 172) << rtl::ToUtf8(C.Text);
    EXPECT_NE(FSession.Services.LastErrorMsg().find(C.Named), String::npos) << Error();
    EXPECT_EQ(FSession.Services.LastErrorMsg().find(u"AliasFor"), String::npos) << Error();
  }
}

// A date literal written year first is read year first, also for years below 100 («0001.01.01»
// was read day first, as 1 January 2001); the BIGINT minimum is a BIGINT literal (it was a
// negated float, refused by a BIGINT column with 44). SQLite's rows.
TEST_F(SqlCommandAnswers, YearFirstDatesAndTheBigIntMinimumAreTheLiteralsWritten) {
  ASSERT_GE(Exec(u"CREATE TABLE dt (id INTEGER, d DATE, b BIGINT)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO dt (id, d, b) VALUES (1, DATE '0001.01.01', -9223372036854775808);"
                 u"INSERT INTO dt (id, d, b) VALUES (2, DATE '2000.01.01', -9223372036854775807);"
                 u"INSERT INTO dt (id, d, b) VALUES (3, DATE '0099.03.01', 9223372036854775807);"
                 u"INSERT INTO dt (id, d, b) VALUES (4, DATE '9999.12.31', NULL)"),
            0)
      << Error();
  ExpectRows({
      {u"SELECT id, EXTRACT(YEAR FROM d), EXTRACT(MONTH FROM d), EXTRACT(DAY FROM d) FROM dt",
       {u"1|1|1|1", u"2|2000|1|1", u"3|99|3|1", u"4|9999|12|31"}},
      {u"SELECT id FROM dt WHERE d BETWEEN DATE '1999.12.31' AND DATE '9999.12.31'", {u"2", u"4"}},
      {u"SELECT id FROM dt WHERE d < DATE '1999.12.31'", {u"1", u"3"}},
      {u"SELECT id FROM dt WHERE d = DATE '0001.01.01'", {u"1"}},
      {u"SELECT id FROM dt WHERE d = DATE '2001.01.01'", {}},
      {u"SELECT id, b FROM dt WHERE b = -9223372036854775808", {u"1|-9223372036854775808"}},
      {u"SELECT id FROM dt WHERE b < -9223372036854775807", {u"1"}},
      {u"SELECT id, b + 1 FROM dt WHERE b <= -9223372036854775807", {u"1|-9223372036854775807", u"2|-9223372036854775806"}},
      {u"SELECT id, -9223372036854775808 FROM dt WHERE id = 1", {u"1|-9223372036854775808"}},
  });
}

// A sub-query condition in a join's ON reads the rows being joined (it was never true, or
// failed with 161 once given its result).
TEST_F(SqlCommandAnswers, ASubQueryConditionInAJoinsOnReadsTheJoinedRows) {
  ExpectRows({
      {u"SELECT a, c FROM l LEFT JOIN r ON b = a AND EXISTS (SELECT * FROM s2 WHERE s2.y = r.b)",
       {u"1|100", u"2|200", u"2|201", u"4|"}},
      {u"SELECT a, c FROM l LEFT JOIN r ON b = a AND c NOT IN (SELECT k * 100 FROM g)", {u"1|", u"2|201", u"4|"}},
      {u"SELECT a, c FROM l INNER JOIN r ON b = a AND r.b IN (SELECT y FROM s2 WHERE y > 1)", {u"2|200", u"2|201"}},
      {u"SELECT a, b FROM l RIGHT JOIN r ON b = a AND l.w IN (SELECT y FROM s2)", {u"1|1", u"|2", u"|2", u"|3"}},
  });
}

// IN, NOT IN, ANY and ALL over a DISTINCT sub-query compare its rows (put in HAVING, the
// comparison made the whole result one group of its last row), and over a sub-query with TOP
// the rows TOP keeps (the comparison chose the rows before TOP cut them).
TEST_F(SqlCommandAnswers, InAnyAndAllOverADistinctOrTopSubQueryCompareItsRows) {
  ExpectRows({
      {u"SELECT id FROM n WHERE x IN (SELECT DISTINCT k FROM g)", {u"1", u"2", u"4"}},
      {u"SELECT id FROM n WHERE x NOT IN (SELECT DISTINCT k FROM g WHERE k > 1)", {u"1"}},
      {u"SELECT id FROM n WHERE x > ANY (SELECT DISTINCT k FROM g WHERE k >= 2)", {u"4"}},
      {u"SELECT id FROM n WHERE x <= ALL (SELECT DISTINCT k FROM g)", {u"1"}},
      {u"SELECT id FROM n WHERE x IN (SELECT DISTINCT g.k FROM g WHERE g.v > n.x * 10)", {u"1"}},
      {u"SELECT id FROM n WHERE x > ANY (SELECT TOP 1 k FROM g ORDER BY k DESC)", {}},
      {u"SELECT id FROM n WHERE x >= ALL (SELECT TOP 2 k FROM g ORDER BY k)", {u"1", u"2", u"4"}},
      {u"SELECT id FROM n WHERE x < ALL (SELECT TOP 3 DISTINCT k FROM g ORDER BY k DESC)", {u"1", u"2"}},
      {u"SELECT id FROM n WHERE NOT (id + 1 <> ALL (SELECT TOP 1 k FROM g WHERE k > n.id ORDER BY k DESC))", {u"4"}},
  });
}

// TOP with ORDER BY in an IN sub-query is refused (187) as an answer of the statement, also
// inside CASE and ON, never as an exception that leaves it.
TEST_F(SqlCommandAnswers, TopWithOrderByInAnInSubQueryIsRefusedWith187) {
  for (const char16_t* Text : {u"SELECT id FROM n WHERE x IN (SELECT TOP 2 k FROM g ORDER BY k)",
                               u"SELECT id, CASE WHEN x IN (SELECT TOP 2 k FROM g ORDER BY k) THEN 1 END FROM n",
                               u"SELECT a FROM l LEFT JOIN r ON b = a AND c IN (SELECT TOP 2 k FROM g ORDER BY k)",
                               u"SELECT id FROM n WHERE EXISTS (SELECT * FROM g WHERE g.k IN (SELECT TOP 1 y FROM s2 ORDER BY y))"}) {
    int32_t Result = 0;
    EXPECT_NO_THROW(Result = Exec(Text)) << rtl::ToUtf8(Text);
    EXPECT_EQ(Result, -187) << rtl::ToUtf8(Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 187) << rtl::ToUtf8(Text);
  }
}


// CREATE UNIQUE INDEX over rows that hold its key twice is refused with the duplicate key's
// error 30 (the index was made and held both) and leaves nothing behind: no index of the name,
// no file, the rows as they were, the table writable. Over keys each held once it is made and
// refuses a duplicate from then on.
TEST_F(SqlCommandAnswers, AUniqueIndexOverRowsHoldingAKeyTwiceIsRefused) {
  ASSERT_GE(Exec(u"CREATE TABLE du (k INTEGER NOT NULL, v INTEGER NOT NULL, w VARCHAR(10) NOT NULL)"), 0) << Error();
  ASSERT_GE(Exec(u"INSERT INTO du (k, v, w) VALUES (1, 5, 'a'); INSERT INTO du (k, v, w) VALUES (2, 5, 'a');"
                 u"INSERT INTO du (k, v, w) VALUES (3, 6, 'b')"),
            0)
      << Error();
  ASSERT_GE(Exec(u"CREATE INDEX dkv ON du (k, v)"), 0) << Error();
  const Rows Before{u"1|5|a", u"2|5|a", u"3|6|b"};
  for (const char16_t* Text : {u"CREATE UNIQUE INDEX ux ON du (v)", u"CREATE UNIQUE INDEX ux ON du (v DESC)",
                               u"CREATE UNIQUE INDEX ux ON du (w, v)", u"CREATE UNIQUE INDEX ux ON du (w)"}) {
    EXPECT_LT(Exec(Text), 0) << rtl::ToUtf8(Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 30) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_LT(Exec(u"DROP INDEX du.ux"), 0) << rtl::ToUtf8(Text);
    EXPECT_EQ(Query(u"SELECT k, v, w FROM du", false), Before) << rtl::ToUtf8(Text);
  }
  // The name and its file are free, and the table takes another duplicate.
  EXPECT_GE(Exec(u"CREATE INDEX ux ON du (v)"), 0) << Error();
  EXPECT_GE(Exec(u"INSERT INTO du (k, v, w) VALUES (4, 5, 'c')"), 0) << Error();
  ExpectRows({{u"SELECT k FROM du WHERE v = 5", {u"1", u"2", u"4"}}});
  for (const char16_t* Text : {u"CREATE UNIQUE INDEX uk ON du (k)", u"CREATE UNIQUE INDEX uk ON du (v, k DESC)"}) {
    ASSERT_GE(Exec(Text), 0) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_LT(Exec(u"INSERT INTO du (k, v, w) VALUES (1, 5, 'd')"), 0) << rtl::ToUtf8(Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 30) << rtl::ToUtf8(Text);
    EXPECT_GE(Exec(u"DROP INDEX du.uk"), 0) << Error();
  }
}

// A PRIMARY KEY or UNIQUE key keeps refusing duplicates after ALTER TABLE, also where another
// index begins with its column or is of its very column (the table made anew took that index
// for the key's: an index of more columns is unique only over them all, and a user index
// dropped later took the key's check with it), and where another key holds more columns.
TEST_F(SqlCommandAnswers, AKeyKeepsRefusingDuplicatesAfterAlterTable) {
  struct TCase {
    const char16_t* Keys;
    const char16_t* Index;  // another index, or nullptr
  };
  const TCase Cases[] = {
      {u"PRIMARY KEY (k)", u"CREATE INDEX kx ON kk (k, v)"},
      {u"UNIQUE (k)", u"CREATE INDEX kx ON kk (k, v DESC)"},
      {u"PRIMARY KEY (k)", u"CREATE INDEX kx ON kk (k)"},
      {u"UNIQUE (k)", u"CREATE UNIQUE INDEX kx ON kk (k, v)"},
      {u"UNIQUE (k, v), UNIQUE (k)", nullptr},
  };
  for (const TCase& Case : Cases) {
    const std::string Name = rtl::ToUtf8(Case.Keys) + " / " + (Case.Index ? rtl::ToUtf8(Case.Index) : "");
    ASSERT_GE(Exec(u"CREATE TABLE kk (k INTEGER NOT NULL, v INTEGER NOT NULL, " + String(Case.Keys) + u")"), 0)
        << Name << ": " << Error();
    ASSERT_GE(Exec(u"INSERT INTO kk (k, v) VALUES (1, 5); INSERT INTO kk (k, v) VALUES (2, 6)"), 0) << Error();
    if (Case.Index != nullptr) ASSERT_GE(Exec(Case.Index), 0) << Name << ": " << Error();
    for (const char16_t* Alter : {u"ALTER TABLE kk ADD w INTEGER", u"ALTER TABLE kk RENAME w TO w2"}) {
      ASSERT_GE(Exec(Alter), 0) << Name << ": " << Error();
      EXPECT_LT(Exec(u"INSERT INTO kk (k, v) VALUES (1, 7)"), 0) << Name << ", " << rtl::ToUtf8(Alter);
      EXPECT_EQ(FSession.Services.LastErrorCode(), 30) << Name << ", " << rtl::ToUtf8(Alter) << ": " << Error();
    }
    // Without the other index the key still refuses the duplicate, also after a further ALTER.
    if (Case.Index != nullptr) ASSERT_GE(Exec(u"DROP INDEX kk.kx"), 0) << Name << ": " << Error();
    EXPECT_LT(Exec(u"INSERT INTO kk (k, v) VALUES (1, 8)"), 0) << Name;
    ASSERT_GE(Exec(u"ALTER TABLE kk DROP w2"), 0) << Name << ": " << Error();
    EXPECT_LT(Exec(u"INSERT INTO kk (k, v) VALUES (2, 9)"), 0) << Name;
    EXPECT_GE(Exec(u"INSERT INTO kk (k, v) VALUES (3, 5)"), 0) << Name << ": " << Error();
    EXPECT_EQ(Query(u"SELECT k, v FROM kk", false), (Rows{u"1|5", u"2|6", u"3|5"})) << Name;
    ASSERT_GE(Exec(u"DROP TABLE kk"), 0) << Name << ": " << Error();
  }
}

// A finished query of a table's bare «*», or a table reference («TABLE t», also sorted), keeps
// the table in use no longer: DROP TABLE after it drops the table (it failed with 175, the
// query's context still holding the table's alias); nor does a query refused as it was
// prepared (ORDER BY of a column its result lacks), whose aliases stayed open. A query still
// prepared keeps it in use.
TEST_F(SqlCommandAnswers, ATableReadByAFinishedBareAsteriskQueryCanBeDropped) {
  for (const char16_t* Text : {u"SELECT * FROM dt", u"SELECT * FROM dt d", u"TABLE dt", u"TABLE dt ORDER BY 2 DESC"}) {
    ASSERT_GE(Exec(u"CREATE TABLE dt (k INTEGER, v INTEGER)"), 0) << rtl::ToUtf8(Text) << ": " << Error();
    ASSERT_GE(Exec(u"INSERT INTO dt (k, v) VALUES (1, 5); INSERT INTO dt (k, v) VALUES (2, 6)"), 0) << Error();
    EXPECT_EQ(Query(Text, false), (Rows{u"1|5", u"2|6"})) << rtl::ToUtf8(Text);
    ASSERT_GE(Exec(u"DROP TABLE dt"), 0) << rtl::ToUtf8(Text) << ": " << Error();
  }
  for (const char16_t* Text : {u"SELECT -2 - d.k FROM g a INNER JOIN dt d ON d.v = a.v ORDER BY 1 DESC, d.v",
                               u"SELECT d.k FROM dt d ORDER BY d.v"}) {
    ASSERT_GE(Exec(u"CREATE TABLE dt (k INTEGER, v INTEGER)"), 0) << rtl::ToUtf8(Text) << ": " << Error();
    EXPECT_EQ(Exec(Text), -50) << rtl::ToUtf8(Text);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 50) << rtl::ToUtf8(Text);
    ASSERT_GE(Exec(u"DROP TABLE dt"), 0) << rtl::ToUtf8(Text) << ": " << Error();
  }
  ASSERT_GE(Exec(u"CREATE TABLE dt (k INTEGER, v INTEGER)"), 0) << Error();
  {
    TDozStatement Held(*Catalog);
    ASSERT_EQ(Held.SetText(u"TABLE dt"), 0);
    ASSERT_EQ(Held.Prepare(), 0) << Error();
    ASSERT_GE(Held.Execute(), 0) << Error();
    EXPECT_LT(Exec(u"DROP TABLE dt"), 0);
    EXPECT_EQ(FSession.Services.LastErrorCode(), 175);
  }
  EXPECT_GE(Exec(u"DROP TABLE dt"), 0) << Error();
}

}  // namespace
}  // namespace doz
