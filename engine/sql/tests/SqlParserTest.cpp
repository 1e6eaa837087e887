// The SQL parser: its error table, the application's statements and filters, the command tree's
// texts and rewrites, and how a failed parse behaves.
#include <gtest/gtest.h>

#include <random>

#include "engine/sql/tests/SqlTestSupport.h"

namespace doz {
namespace {

using namespace sqltest;

class SqlParser : public ::testing::Test {
 protected:
  // gtest calls SetUp before each test, so RegisterDataFuncs runs many times in one process and
  // must tolerate being repeated.
  void SetUp() override { RegisterDataFuncs(); }
};

// Pins code, message, row and column together, because a caller uses the position to point into
// the text. ParseError hands the failure back as a value, and code 0 means the text parsed.
TEST_F(SqlParser, ErrorTable) {
  struct TCase {
    String Text;
    int16_t Code;
    String Message;  // empty: not checked
    // Both count from 1, so the empty statement fails at 1, 1. An error at the end of the text
    // usually sits one past the last character: "SELECT * FROM (a" has 16 characters and reports
    // column 17. The unclosed string is different: its text has 30 characters and it reports
    // column 30.
    int32_t Row, Column;
  };
  // The column is where the offending token starts, which need not be the character the message
  // names. In "x = 3-2" the message names "-", yet column 27 is the "3", so the digits and the
  // minus are read as one token. In the INSERT row, column 34 is the comma after the second value,
  // the first point where the list is longer than its two columns.
  const TCase cases[] = {
      {u"", 56, u"\"SELECT\" expected but \"<end of statement>\" found", 1, 1},
      {u"SELECT Level FROM t", 56, u"\"<identifier>\" expected but \"Level\" found", 1, 8},
      {u"SELECT * FROM t WHERE x = 3-2", 45, u"The character \"-\" is not allowed here", 1, 27},
      {u"INSERT INTO t (a, b) VALUES (1, 2, 3)", 150,
       u"The value list contains more items the the column list", 1, 34},
      {u"UPDATE t\r\nSET a = 1,\r\n    b = :1", 45, u"The character \"1\" is not allowed here", 3,
       9},
      {u"SELECT * FROM t WHERE s = 'abc", 56,
       u"\"'\" expected but \"<end of statement>\" found", 1, 30},
      {u"SELECT TOP 1.5 * FROM t", 25, u"Syntax error in expression \"1.5\"", 1, 12},
      {u"CREATE TABLE t (a CHAR(1.5))", 25, u"Syntax error in expression \"1.5\"", 1, 24},
      {u"SELECT * FROM t SELECT", 56, u"\"<end of statement>\" expected but \"SELECT\" found", 1,
       17},
      {u"SELECT DISTINCT TOP 5 a FROM t", 56, u"", 1, 17},
      {u"SELECT * FROM (a", 56, u"\")\" expected but \"<end of statement>\" found", 1, 17},
      {u"SELECT * FROM a JOIN b", 56, u"\"ON\" expected but \"<end of statement>\" found", 1, 23},
      {u"UPDATE t SET a + 1 = 2", 56,
       u"\"<name of table, index, column etc.>\" expected but \"=\" found", 1, 20},
      {u"CREATE TABLE t ENCRYPTION Blowfish (a INTEGER)", 56,
       u"\"PASSWORD\" expected but \"(\" found", 1, 36},
      {u"CREATE TABLE t PASSWORD 'x' (a INTEGER)", 56, u"\"ENCRYPTION\" expected but \"(\" found",
       1, 29},
      {u"SELECT ROUND(x) FROM t", 56, u"\",\" expected but \")\" found", 1, 15},
      {u"SELECT ROUND(x, 2, 3) FROM t", 56, u"\")\" expected but \",\" found", 1, 18},
      {u"SELECT EXTRACT(decade FROM d) FROM t", 50, u"Unknown identifier \"decade\"", 1, 16},
      {u"SELECT * FROM t WHERE x IS 5", 56, u"\"NULL\" expected but \"5\" found", 1, 28},
      {u"SELECT * FROM t WHERE n LIKE 'a' ESCAPE '!!'", 25, u"", 1, 41},
      {u"SELECT CURRENTRECORDID(1 + 1) FROM t", 25, u"Syntax error in expression \"1\"", 1, 24},
      {u"SELECT * FROM t WHERE x = 1.2.3.4", 41, u"", 1, 27},
      {u"SELECT * FROM t WHERE x =", 56, u"\"<identifier>\" expected but \"<end of statement>\" found",
       1, 26},
      {u"CREATE INDEX i t (a)", 56, u"\"ON\" expected but \"t\" found", 1, 16},
      {u"DELETE t", 56, u"\"FROM\" expected but \"t\" found", 1, 8},
      {u"SELECT a. FROM t", 56, u"\"<name of table, index, column etc.>\" expected but \"FROM\" found",
       1, 11},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    const TParseError error = ParseError(c.Text);
    EXPECT_EQ(error.Code, c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(rtl::ToUtf8(error.Message), rtl::ToUtf8(c.Message));
    }
    EXPECT_EQ(error.Row, c.Row);
    EXPECT_EQ(error.Column, c.Column);
  }
  // Line holds just the source line the error is on, here the third, without its line break.
  // Column 9 counts within that line and lands on the colon.
  EXPECT_EQ(ParseError(u"UPDATE t\r\nSET a = 1,\r\n    b = :1").Line, u"    b = :1");
  // The bare word Level fails in the table above. Brackets turn it into an ordinary name.
  EXPECT_EQ(ParseError(u"SELECT [Level] FROM t").Code, 0);
}

// The first text is not compared with the input, since writing normalises quotes, spaces and
// keywords. What must hold is that the written text is a fixed point: parsing it and writing it
// again changes nothing.
TEST_F(SqlParser, ApplicationStatementsParseAndTheirTextsParseBackToThemselves) {
  for (const String& text : ApplicationStatements()) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    const auto commands = ParseAll(text);
    ASSERT_EQ(commands.size(), 1u);
    const String first = commands[0]->SqlText();
    const auto again = ParseAll(first);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(rtl::ToUtf8(again[0]->SqlText()), rtl::ToUtf8(first));
  }
  // Filters are bare conditions without a SELECT around them, so they go through
  // ParseConditionText and not ParseAll.
  for (const String& text : ApplicationFilters()) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    const String first = ParseConditionText(text)->SqlText();
    EXPECT_EQ(rtl::ToUtf8(ParseConditionText(first)->SqlText()), rtl::ToUtf8(first));
  }
}

TEST_F(SqlParser, NamesThatNeedQuotesAreQuotedInTexts) {
  struct TCase {
    String Text, Sql;
  };
  // Columns inside expressions are written in brackets even when they don't need them, as [a]
  // shows, while table names, aliases and INSERT column lists get quotes just where the name
  // requires it. A name containing "]" can't stand in brackets and falls back to double quotes.
  // The double and trailing spaces in the INSERT text are part of what is expected.
  const TCase cases[] = {
      {u"SELECT a [From], x.* FROM [my table] x WHERE [Level] = 1",
       u"SELECT [a] [From], x.* FROM [my table] x WHERE [Level] = 1"},
      {u"SELECT * FROM [Key] k", u"TABLE [Key]"},
      {u"INSERT INTO [my t] ([a b], \"c]\") VALUES (1, 2)",
       u"INSERT INTO [my t] ([a b], \"c]\")  VALUES(1, 2) "},
      {u"DELETE FROM [Order]", u"DELETE FROM [Order]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    const auto commands = ParseAll(c.Text);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(rtl::ToUtf8(commands[0]->SqlText()), rtl::ToUtf8(c.Sql));
    // The expected text must itself parse and come out unchanged, so a wrongly quoted name can't
    // pass by matching a text that no longer reads back.
    EXPECT_EQ(rtl::ToUtf8(ParseAll(c.Sql)[0]->SqlText()), rtl::ToUtf8(c.Sql));
  }
  // A hyphen inside a name needs no quotes, but a leading underscore does. With both "]" and a
  // double quote in the name, double quotes are used and the inner one is doubled.
  EXPECT_EQ(QuoteSqlName(u"Films"), u"Films");
  EXPECT_EQ(QuoteSqlName(u"a-b"), u"a-b");
  EXPECT_EQ(QuoteSqlName(u"_x"), u"[_x]");
  EXPECT_EQ(QuoteSqlName(u"a]\"b"), u"\"a]\"\"b\"");
}

TEST_F(SqlParser, GroupedStatementHoldsItsParts) {
  // Depends on the order of the support list: entry 0 has to stay the grouped Szamla statement
  // with five select elements, or the expectations below fail.
  const auto commands = ParseAll(ApplicationStatements()[0]);
  auto* query = dynamic_cast<TDozSqlQuery*>(commands[0].get());
  ASSERT_NE(query, nullptr);
  // The calls further down go straight to the table primitive, which is the SELECT itself only
  // when the query is a single primitive and not a set operation. ASSERT stops the test before a
  // null pointer could be followed.
  ASSERT_TRUE(query->IsPrimitiveQuery());
  auto* select = dynamic_cast<TDozSqlSelectExpression*>(
      query->TableExpression()->TableTerm()->TablePrimitive());
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->SelectElementCount(), 5);
  // LabelList runs parallel to the select elements. An element without an alias keeps its place
  // with an empty string, so an index means the same in both.
  EXPECT_EQ(select->LabelList()[1], u"CSZLAKELET");
  EXPECT_EQ(select->LabelList()[0], u"");
  EXPECT_EQ(select->GroupByExpressionCount(), 1);
  EXPECT_TRUE(select->IsAggregated());
  EXPECT_EQ(query->TableList(), u"\"Szamla\"");
  // Optimize dissolved the parentheses around single comparisons.
  EXPECT_EQ(select->SearchCondition()->SqlText(), u"[SZLAKELET] >= :Kezd AND [SZLAKELET] <= :Zar");
}

TEST_F(SqlParser, SelectAllBecomesTableAndStatementsFollowEachOther) {
  // The closing semicolon ends the second statement and does not add an empty third command.
  const auto commands = ParseAll(u"SELECT * FROM t; SELECT * FROM u;");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->SqlText(), u"TABLE t");
  EXPECT_EQ(commands[1]->SqlText(), u"TABLE u");
  // Each text has one feature that a plain TABLE t could not express: DISTINCT, TOP, a WHERE, a
  // second table or a named column. Any of them must keep the query a SELECT, otherwise that
  // feature would be lost.
  for (const String text : {u"SELECT DISTINCT * FROM t", u"SELECT TOP 3 * FROM t",
                            u"SELECT * FROM t WHERE a = 1", u"SELECT * FROM t, u",
                            u"SELECT a FROM t"}) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    const auto kept = ParseAll(text);
    EXPECT_TRUE(static_cast<TDozSqlQuery&>(*kept[0]).TableExpression()->IsSelect());
  }
  // A parenthesised query alone is hoisted; beside a UNION it stays.
  EXPECT_EQ(ParseAll(u"(SELECT a FROM t UNION SELECT a FROM u)")[0]->SqlText(),
            u"SELECT [a] FROM t UNION SELECT [a] FROM u");
  EXPECT_EQ(ParseAll(u"(SELECT a FROM t) UNION SELECT a FROM u")[0]->SqlText(),
            u"(SELECT [a] FROM t)  UNION SELECT [a] FROM u");
}

TEST_F(SqlParser, SetOperationsNest) {
  // Without parentheses the first UNION takes everything after it as its right side, so the tree
  // is t UNION ALL ((u INTERSECT v) EXCEPT w). INTERSECT binds tighter and sits one level lower,
  // inside the table term.
  const auto commands =
      ParseAll(u"SELECT a FROM t UNION ALL CORRESPONDING BY (t.a, b) SELECT a FROM u INTERSECT "
               u"SELECT a FROM v EXCEPT SELECT a FROM w");
  auto& query = static_cast<TDozSqlQuery&>(*commands[0]);
  TDozSqlTableExpression* top = query.TableExpression();
  EXPECT_TRUE(top->IsUnion());
  EXPECT_TRUE(top->WithDuplicates());
  ASSERT_NE(top->CorrespondingFields(), nullptr);
  // The qualifier is dropped: t.a is stored as a, since the corresponding columns are matched by
  // bare name across both sides.
  EXPECT_EQ(*top->CorrespondingFields(), (std::vector<String>{u"a", u"b"}));
  TDozSqlTableExpression* rest = top->TableExpression();
  ASSERT_NE(rest, nullptr);
  EXPECT_NE(rest->TableTerm()->TableTerm(), nullptr);  // u INTERSECT v
  EXPECT_FALSE(rest->IsUnion());                       // ... EXCEPT w
  // ContainsTable answers false for t although the first SELECT of the union reads it, so this
  // pins the answer for a set operation and not for a plain SELECT.
  EXPECT_FALSE(query.ContainsTable(u"t"));
}

TEST_F(SqlParser, LabelsAliasesAndAsterisks) {
  const auto commands = ParseAll(u"SELECT a b, c AS 'Total', t.* FROM t x");
  auto& select = static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*commands[0]).TableExpression()->TableTerm()->TablePrimitive());
  // An alias may follow with or without AS and may be a string literal, whose quotes are removed.
  // The asterisk element has no label but still takes its slot.
  EXPECT_EQ(select.LabelList(), (std::vector<String>{u"b", u"Total", u""}));
  EXPECT_TRUE(select.GetSelectElement(2)->IsQualifiedAsterisk());
  EXPECT_EQ(select.TableReferenceList().GetItem(0)->TableAlias(), u"x");
  EXPECT_EQ(select.TableReferenceList().GetItem(0)->GetSqlText(), u"t x");
}

TEST_F(SqlParser, JoinsNestLeftAndWriteTheirTexts) {
  const auto commands =
      ParseAll(u"SELECT a AS b FROM t x LEFT JOIN u ON x.k = u.k ORDER BY a DESC");
  // The text is normalised: LEFT JOIN gains OUTER, the ON condition gets parentheses, and a
  // qualified column goes into one pair of brackets as [x.k]. The line break before ON is "\n\r",
  // in that order.
  EXPECT_EQ(commands[0]->SqlText(),
            u"SELECT [a] b FROM t x LEFT OUTER JOIN u\n\rON ([x.k] = [u.k]) ORDER BY [a] DESC");
  const auto nested = ParseAll(u"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON b.y = c.y, d");
  auto& select = static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*nested[0]).TableExpression()->TableTerm()->TablePrimitive());
  TDozSqlTableReferenceList& from = select.TableReferenceList();
  // The whole join tree counts as one item of the FROM list, and d after the comma is the second.
  // The tree nests to the left: (a JOIN b) JOIN c, so the outer reference has a join on its left
  // and c on its right.
  ASSERT_EQ(from.Count(), 2);
  TDozSqlTableReference& outer = *from.GetItem(0);
  EXPECT_TRUE(outer.SqlTableReferenceLeft()->IsJoinedTable());
  EXPECT_EQ(outer.SqlTableReferenceRight()->TableName(), u"c");
  // Sequence numbers go to the single tables and not to the joins, from left to right and on
  // across the comma: a is 0, b is 1, c is 2 and d is 3. A number past the last table gives null.
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(from.FindTableReferenceBySequenceNo(i)->TableName(),
              String(1, static_cast<char16_t>(u'a' + i)));
  EXPECT_EQ(from.FindTableReferenceBySequenceNo(4), nullptr);
  // The search descends into nested joins and ignores case: b sits two levels down and is found as
  // "B".
  EXPECT_TRUE(outer.ContainsTableName(u"B"));
  EXPECT_EQ(from.GetTableList(), u"\"a\",\"b\",\"c\",\"d\"");
  EXPECT_EQ(ParseError(u"SELECT * FROM a CROSS JOIN b").Code, 0);
  EXPECT_EQ(ParseError(u"SELECT * FROM (a JOIN b ON a.x = b.x)").Code, 0);
}

TEST_F(SqlParser, SwapExchangesSidesAndOuterDirection) {
  const auto commands = ParseAll(u"SELECT * FROM a LEFT JOIN b ON a.k = b.k");
  auto& select = static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*commands[0]).TableExpression()->TableTerm()->TablePrimitive());
  TDozSqlTableReference& join = *select.TableReferenceList().GetItem(0);
  // Exchanging the sides alone would change which table keeps its unmatched rows. a LEFT JOIN b
  // must therefore become b RIGHT OUTER JOIN a, which still keeps every row of a.
  join.Swap();
  EXPECT_EQ(join.JoinType(), tjtRightOuterJoin);
  EXPECT_EQ(join.SqlTableReferenceLeft()->TableName(), u"b");
}

TEST_F(SqlParser, NativeJoinTextNamesTheLeftTableFirst) {
  const auto commands = ParseAll(u"SELECT * FROM a JOIN b ON b.k = a.k");
  auto& select = static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*commands[0]).TableExpression()->TableTerm()->TablePrimitive());
  // The condition is written b.k = a.k, yet a comes first in the result. The sides of the
  // comparison are assigned by the table they belong to, not by their order in the ON clause.
  EXPECT_EQ(select.TableReferenceList().GetItem(0)->GetEasyText(), u"a,Ia[${a.k}]=Ib[${b.k}]");
  const auto unequal = ParseAll(u"SELECT * FROM a JOIN b ON b.k < a.k");
  auto& other = static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*unequal[0]).TableExpression()->TableTerm()->TablePrimitive());
  // An unequal join is valid SQL and parses; the refusal comes when the native text is requested,
  // because that form is built from equal pairs. ADD_FAILURE catches the case where nothing is
  // thrown.
  try {
    other.TableReferenceList().GetItem(0)->GetEasyText();
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 56);
    EXPECT_EQ(e.Message(), u"\"=\" expected but \"<\" found");
  }
  // The left side a.k + b.k uses both tables, so it can't be assigned to either side of the join.
  // That has its own code, 151, apart from the wrong operator above.
  const auto mixed = ParseAll(u"SELECT * FROM a JOIN b ON a.k + b.k = a.j");
  auto& both = static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*mixed[0]).TableExpression()->TableTerm()->TablePrimitive());
  try {
    both.TableReferenceList().GetItem(0)->GetEasyText();
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 151);
  }
}

TEST_F(SqlParser, DataChangeCommands) {
  auto insert = ParseOne(u"INSERT INTO t (a, b) VALUES (1, 2)");
  EXPECT_EQ(insert->SqlText(), u"INSERT INTO t (a, b)  VALUES(1, 2) ");
  auto& values = static_cast<TDozSqlInsertCommand&>(*insert);
  EXPECT_EQ(values.GetColumnName(1), u"b");
  // An INSERT without a column list is valid and reports zero columns, so ColumnCount says nothing
  // about the number of values.
  EXPECT_EQ(static_cast<TDozSqlInsertCommand&>(*ParseOne(u"INSERT INTO t VALUES (1)")).ColumnCount(),
            0);
  auto fromQuery = ParseOne(u"INSERT INTO t SELECT * FROM u");
  EXPECT_NE(static_cast<TDozSqlInsertCommand&>(*fromQuery).SourceQuery(), nullptr);
  // The target table comes first, followed by the tables the source query reads.
  EXPECT_EQ(fromQuery->TableList(), u"\"t\",\"u\"");

  auto update = ParseOne(u"UPDATE t SET a = 1, b = (SELECT MAX(x) FROM u) WHERE c = 2");
  auto& set = static_cast<TDozSqlUpdateCommand&>(*update);
  ASSERT_EQ(set.ColumnCount(), 2);
  // Expression and subquery are parallel slots under the column's index. For each SET item here
  // one is filled and the other is null, so a caller has to test before following either.
  EXPECT_NE(set.GetExpression(0), nullptr);
  EXPECT_EQ(set.GetSubQuery(0), nullptr);
  EXPECT_EQ(set.GetExpression(1), nullptr);
  EXPECT_NE(set.GetSubQuery(1), nullptr);
  EXPECT_TRUE(set.HasSubQueries());

  EXPECT_EQ(ParseOne(u"DELETE FROM t WHERE a = 1")->SqlText(), u"DELETE FROM t [a] = 1");
}

TEST_F(SqlParser, DefinitionCommands) {
  // StringParam changes its meaning with the column type: the name given to AUTOINC, the collation
  // of a VARCHAR, or the ENUM values joined by commas. "b c" in the ENUM shows that the comma
  // between values may be left out.
  auto create = ParseOne(
      u"CREATE TABLE t (id AUTOINC('Name') UNIQUE, n VARCHAR(20) COLLATE German NOT NULL, c "
      u"DOUBLE PRECISION(2), e ENUM(a, b c), CONSTRAINT pk PRIMARY KEY (id), CHECK (c > 0), "
      u"FOREIGN KEY (n) REFERENCES p (m) ON DELETE CASCADE ON UPDATE NO ACTION)");
  auto& table = static_cast<TDozSqlCreateTableCommand&>(*create);
  ASSERT_EQ(table.ColumnCount(), 4);
  EXPECT_EQ(table.GetColumnDefinition(0)->SqlType(), sqlAutoInc);
  EXPECT_EQ(table.GetColumnDefinition(0)->StringParam(), u"Name");
  // UNIQUE alone leaves a column nullable; it takes NOT NULL, as on n, to turn that off.
  EXPECT_TRUE(table.GetColumnDefinition(0)->MayBeNull());
  EXPECT_EQ(table.GetColumnDefinition(1)->Size(), 20);
  EXPECT_EQ(table.GetColumnDefinition(1)->StringParam(), u"German");
  EXPECT_FALSE(table.GetColumnDefinition(1)->MayBeNull());
  EXPECT_EQ(table.GetColumnDefinition(2)->Precision(), 2);
  EXPECT_EQ(table.GetColumnDefinition(3)->StringParam(), u"a,b,c");
  EXPECT_EQ(table.CandidateKeyCount(), 1);
  EXPECT_EQ(table.CheckCount(), 1);
  EXPECT_EQ(table.ForeignKeyCount(), 1);
  EXPECT_EQ(table.Level(), 6);

  auto alter =
      ParseOne(u"ALTER TABLE t ADD x INTEGER, DROP y, RENAME z TO w, MODIFY v SMALLINT, DROP "
               u"CONSTRAINT c");
  auto& changes = static_cast<TDozSqlAlterTableCommand&>(*alter);
  // ADD, DROP, RENAME and MODIFY share one list in the order written, while a dropped constraint
  // is counted separately. Which slots are filled tells the kinds apart: ADD has an empty old
  // name, DROP a null definition, and RENAME a new name with type sqlNone.
  ASSERT_EQ(changes.ColumnDefinitionCount(), 4);
  EXPECT_EQ(changes.DeletedConstraintCount(), 1);
  EXPECT_EQ(changes.GetOldColumnName(0), u"");
  EXPECT_EQ(changes.GetNewColumnName(0), u"x");
  EXPECT_EQ(changes.GetColumnDefinition(1), nullptr);
  EXPECT_EQ(changes.GetNewColumnType(2), sqlNone);
  EXPECT_EQ(changes.GetNewColumnName(2), u"w");
  EXPECT_EQ(changes.GetOldColumnName(3), u"v");

  auto index = ParseOne(u"CREATE UNIQUE INDEX i ON t (a, b DESC)");
  // A descending column is marked by a minus before its braces.
  EXPECT_EQ(static_cast<TDozSqlCreateIndexCommand&>(*index).DozIndexExpression(), u"{a},-{b}");
  EXPECT_TRUE(static_cast<TDozSqlCreateIndexCommand&>(*index).Unique());

  auto dropTable = ParseOne(u"DROP TABLE t");
  EXPECT_FALSE(static_cast<TDozSqlDropCommand&>(*dropTable).ForIndex());
  auto dropIndex = ParseOne(u"DROP FULLTEXTINDEX t.i");
  // DROP FULLTEXTINDEX uses the same command class as DROP TABLE, so ForIndex is what separates
  // them. In t.i the part after the dot becomes the index name, and UPDATE INDEX keeps "*" in that
  // place.
  EXPECT_TRUE(static_cast<TDozSqlDropCommand&>(*dropIndex).ForIndex());
  EXPECT_EQ(static_cast<TDozSqlDropCommand&>(*dropIndex).IndexName, u"i");
  auto updateIndex = ParseOne(u"UPDATE INDEX t.*");
  EXPECT_EQ(static_cast<TDozSqlUpdateIndexCommand&>(*updateIndex).IndexName, u"*");
  auto fulltext = ParseOne(
      u"CREATE FULLTEXTINDEX f ON t (a, b) DICTIONARY d CREATE UPDATE Separators ' ,'");
  auto& words = static_cast<TDozSqlCreateFulltextIndexCommand&>(*fulltext);
  EXPECT_EQ(words.FieldNames, (std::vector<String>{u"a", u"b"}));
  // CREATE and UPDATE after the dictionary name are two independent flags, and both may be given.
  // The separators keep their leading space, which counts as a separator itself.
  EXPECT_TRUE(words.CreateDictionary && words.UpdateDictionary);
  EXPECT_EQ(words.Separators, u" ,");
}

TEST_F(SqlParser, SortSpecificationTexts) {
  TDozSqlSortSpecificationList list;
  // The second argument is true for ascending. Ascending is left unsaid in both texts; descending
  // becomes DESC in SQL and a leading minus in the engine's own form.
  list.Add(std::make_unique<TDozSqlSortSpecification>(u"a", true));
  list.Add(std::make_unique<TDozSqlSortSpecification>(u"b", false));
  EXPECT_EQ(list.GetSqlText(), u"[a], [b] DESC");
  EXPECT_EQ(list.GetDozText(), u"${a}, -${b}");
}

TEST_F(SqlParser, ConditionShapes) {
  // AND binds tighter than OR, so this reads a = 1 OR (b = 2 AND c = 3). SearchCondition holds
  // what follows the OR, and the inner BooleanTerm what follows the AND.
  auto chain = ParseConditionText(u"a = 1 OR b = 2 AND c = 3");
  ASSERT_NE(chain->SearchCondition(), nullptr);
  EXPECT_NE(chain->SearchCondition()->BooleanTerm()->BooleanTerm(), nullptr);

  auto between = ParseConditionText(u"x NOT BETWEEN 1 AND 5");
  TDozBooleanFactor* factor = between->BooleanTerm()->BooleanFactor();
  EXPECT_TRUE(factor->IsNot());
  // The lower bound of BETWEEN is in ExpressionRightEx and the upper one in ExpressionRight, the
  // reverse of what the names suggest. Mixing them up would turn 1 to 5 into 5 to 1.
  EXPECT_EQ(factor->ExpressionRightEx()->SqlText(), u"1");
  EXPECT_EQ(factor->ExpressionRight()->SqlText(), u"5");

  // The leading NOT and the one in NOT LIKE cancel each other, leaving a single flag that is
  // false.
  EXPECT_FALSE(ParseConditionText(u"NOT a NOT LIKE 'b'")->BooleanTerm()->BooleanFactor()->IsNot());
  EXPECT_EQ(ParseConditionText(u"n LIKE 'a!%' ESCAPE '!'")->BooleanTerm()->BooleanFactor()
                ->LikeEscapeChar(),
            u'!');
  // A wrapper is a factor whose parentheses enclose a whole condition. In the next text the
  // parenthesis belongs to arithmetic, which shows only once the parser has read beyond it.
  EXPECT_TRUE(ParseConditionText(u"NOT (a = 1)")->BooleanTerm()->BooleanFactor()->IsWrapper());
  EXPECT_FALSE(ParseConditionText(u"(a + 1) * 2 > 3")->BooleanTerm()->BooleanFactor()->IsWrapper());
  EXPECT_EQ(ParseConditionText(u"x IN (1, 2, 3)")->BooleanTerm()->BooleanFactor()->ValueSet()
                ->ExpressionCount(),
            3);
  EXPECT_EQ(ParseConditionText(u"x IS NOT NULL")->BooleanTerm()->BooleanFactor()
                ->ComparisonOperator(),
            tcoIsNotNull);

  auto any = ParseConditionText(u"x = ANY (SELECT y FROM t)");
  auto* comparison = dynamic_cast<TDozSqlSubQueryComparison*>(any->BooleanTerm()->BooleanFactor());
  ASSERT_NE(comparison, nullptr);
  EXPECT_FALSE(comparison->IsAll());
  EXPECT_EQ(comparison->ComparisonOperator(), tcoEqual);
  // Optimize rewrites = ANY as IN, which means the same, and gives the subquery the sort order
  // [1]. The factor is fetched again afterwards because the rewrite may have put another object in
  // its place.
  any->Optimize();
  comparison = dynamic_cast<TDozSqlSubQueryComparison*>(any->BooleanTerm()->BooleanFactor());
  ASSERT_NE(comparison, nullptr);
  EXPECT_EQ(comparison->ComparisonOperator(), tcoIn);
  EXPECT_EQ(comparison->SubQuery()->SortOrder().GetSqlText(), u"[1]");

  auto all = ParseConditionText(u"x > ALL (SELECT y FROM t)");
  EXPECT_TRUE(static_cast<TDozSqlSubQueryComparison*>(all->BooleanTerm()->BooleanFactor())->IsAll());
  auto in = ParseConditionText(u"x IN (SELECT y FROM t)");
  EXPECT_EQ(in->BooleanTerm()->BooleanFactor()->ComparisonOperator(), tcoIn);
  EXPECT_EQ(in->SqlText(), u"[x] IN (SELECT [y] FROM t) ");

  auto contains = ParseConditionText(u"CONTAINS('film' IN Title, t.Note)");
  auto* fulltext =
      dynamic_cast<TDozSqlFulltextPredicate*>(contains->BooleanTerm()->BooleanFactor());
  ASSERT_NE(fulltext, nullptr);
  // Only the bare column names are kept. The qualifier of t.Note supplies the table, even though
  // Title comes without one.
  EXPECT_EQ(fulltext->SearchColumnNames(), (std::vector<String>{u"Title", u"Note"}));
  EXPECT_EQ(fulltext->FullTextTableName(), u"t");
}

TEST_F(SqlParser, TopInAnOrderedInSubQueryIsRefused) {
  // The text parses; the refusal comes from Optimize and is an EDozEngine error. With TOP 3 the
  // ORDER BY decides which three rows are in the set, so sorting the subquery differently would
  // change the answer.
  auto in = ParseConditionText(u"x IN (SELECT TOP 3 y FROM t ORDER BY y)");
  try {
    in->Optimize();
    ADD_FAILURE();
  } catch (const EDozEngine& e) {
    EXPECT_EQ(e.Code(), 187);
  }
}

TEST_F(SqlParser, CopiesOfSubQueryComparisonsKeepAllAndTheIndex) {
  auto all = ParseConditionText(u"x > ALL (SELECT y FROM t)");
  auto copy = all->Clone();
  auto* copied = dynamic_cast<TDozSqlSubQueryComparison*>(copy->BooleanTerm()->BooleanFactor());
  ASSERT_NE(copied, nullptr);
  // Losing this flag in a copy would turn > ALL into > ANY without any error.
  EXPECT_TRUE(copied->IsAll());
  // Clone copies the comparison but not the query: both point to the same subquery object, so a
  // change made through one is seen by the other.
  EXPECT_EQ(copied->SubQuery(),
            static_cast<TDozSqlSubQueryComparison*>(all->BooleanTerm()->BooleanFactor())->SubQuery());
}

TEST_F(SqlParser, FunctionsAndColumnNames) {
  struct TCase {
    String Text, Sql, Easy;
  };
  // Sql is the text written back and Easy the engine's own expression, left empty where it isn't
  // checked. SUBSTRING has to be built from two calls: for s = 'abcdef', FROM 2 FOR 3 takes the
  // right 6 - 2 + 1 = 5 characters, 'bcdef', then the left 3, 'bcd'. In a - b + c the rest is
  // nested with its sign turned: 10 - 3 + 2 is 9, and so is 10 - (3 - 2).
  const TCase cases[] = {
      {u"EXTRACT(YEAR FROM d)", u"EXTRACT(YEAR FROM [d])", u"Year(${d})"},
      {u"COUNT(*)", u"COUNT(*)", u"COUNT(1)"},
      {u"COUNT(x)", u"COUNT([x])", u"COUNT(${x})"},
      {u"CURRENT_DATE", u"CURRENT_DATE", u"Today"},
      {u"NOW", u"CURRENT_TIME", u"Now"},
      {u"SUBSTRING(s FROM 2 FOR 3)", u"SUBSTRING([s] FROM 2 FOR 3)",
       u"LeftStr(RightStr(${s}, Length(${s}) - 2 + 1),3)"},
      {u"TRIM(LEADING '0' FROM x)", u"TRIM(LEADING '0' FROM [x])", u"LTrim(${x}, '0')"},
      {u"CAST(a AS VARCHAR(10))", u"CAST([a] AS VARCHAR(10))", u""},
      {u"[c:\\data\\t.dat].x", u"[t.x]", u"${t.x}"},
      {u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END",
       u"CASE WHEN [x] = 1 THEN 'a' WHEN [x] = 2 THEN 'b' ELSE 'c' END", u""},
      {u"-x", u"-[x]", u"-${x}"},
      {u"a - b + c", u"[a] - ([b] - ([c]))", u""},
      {u"LENGTH(s)", u"CHAR_LENGTH([s])", u"Length(${s})"},
      {u"UPPER", u"UPPER", u"UPPER"},
      {u"ROUND * 2", u"ROUND*2", u"Round * 2"},
      {u"1.5 * 2e3", u"1.5*2000", u""},
      // A float literal keeps every digit its value needs, in both texts.
      {u"x * 1234567890.1234567", u"[x]*1234567890.1234567", u"${x} * 1234567890.1234567"},
      {u"x * 0.30000000000000004", u"[x]*0.30000000000000004", u"${x} * 0.30000000000000004"},
      {u"x * 21999999999999996.0", u"[x]*2.1999999999999996E16", u"${x} * 2.1999999999999996E16"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    auto expression = ParseExpressionText(c.Text);
    EXPECT_EQ(rtl::ToUtf8(expression->SqlText()), rtl::ToUtf8(c.Sql));
    if (!c.Easy.empty()) {
      EXPECT_EQ(rtl::ToUtf8(expression->TplText()), rtl::ToUtf8(c.Easy));
    }
    // The text of an additive chain parenthesises its rest, so reading it again nests deeper.
    if (c.Sql.find(u" - (") == String::npos) {
      EXPECT_EQ(rtl::ToUtf8(ParseExpressionText(expression->SqlText())->SqlText()),
                rtl::ToUtf8(c.Sql));
    }
  }
  // Typed literals, and a column named like a type must be quoted.
  EXPECT_EQ(ParseExpressionText(u"DATE '2014.08.01'")->SqlText(), u"DATE'2014.08.01'");
  EXPECT_EQ(ParseExpressionText(u"[Date]")->SqlText(), u"[Date]");
}

TEST_F(SqlParser, LikeBoundsFollowTheMatchEscapes) {
  // The prefix is the literal text before the first wildcard that isn't escaped. In "ab!%c%" the
  // escape makes the first % literal and the last one ends the prefix, giving "ab%c". A doubled
  // escape stands for itself, 0 means no escape character, and an escape at the very end is
  // dropped.
  EXPECT_EQ(LikePatternPrefix(u"ab!%c%", u'!'), u"ab%c");
  EXPECT_EQ(LikePatternPrefix(u"a!!%", u'!'), u"a!");
  EXPECT_EQ(LikePatternPrefix(u"ab_c", 0), u"ab");
  EXPECT_EQ(LikePatternPrefix(u"abc!", u'!'), u"abc");
  const TDozDataType& text = *TDozDataType::GetZuvudODDataType(18);
  TDozDataValue pattern, escape, result;
  text.SetWideString(pattern, u"ab!%c%");
  text.SetWideString(escape, u"!");
  // The same pattern goes through the registered data function, which has to agree with
  // LikePatternPrefix.
  DataFuncLikeLower(result, text, pattern, text, escape, text);
  EXPECT_EQ(text.GetWideString(result), u"ab%c");
  // The check above is an EXPECT and not an ASSERT, so this cleanup is reached even when it fails.
  for (TDozDataValue* v : {&pattern, &escape, &result}) text.DoneValue(*v);
}

TEST_F(SqlParser, DeepNestingIsRefusedNotOverflowed) {
  String deep;
  for (int i = 0; i < 5000; ++i) deep += u"(";
  deep += u"1";
  EXPECT_EQ(ParseError(u"SELECT * FROM t WHERE " + deep).Code, 25);
  // This text has no parentheses, but every OR puts the rest of the chain one level deeper, so
  // 3000 of them hit the same limit as the open parentheses above.
  String chain = u"SELECT * FROM t WHERE a = 1";
  for (int i = 0; i < 3000; ++i) chain += u" OR a = 1";
  EXPECT_EQ(ParseError(chain).Code, 25);
  // Nested parenthesised conditions parse in linear time.
  String parens = u"SELECT * FROM t WHERE ";
  // Whether these parentheses hold a condition or arithmetic is settled only by the "> 1" after
  // the last one. Trying both readings anew at each level would take about 2 to the power of 60
  // attempts, and the test would never end.
  for (int i = 0; i < 60; ++i) parens += u"(";
  parens += u"1 + 1";
  for (int i = 0; i < 60; ++i) parens += u")";
  EXPECT_EQ(ParseError(parens + u" > 1").Code, 0);
}

TEST_F(SqlParser, AParserReadsANewTextAfresh) {
  TSqlParser parser;
  parser.SetStatementText(u"(a + 1) > 2");
  EXPECT_FALSE(parser.ParseCondition(nullptr)->BooleanTerm()->BooleanFactor()->IsWrapper());
  // Both texts open with a parenthesis at the same position but need opposite answers. Anything
  // remembered about that position from the first text would make this one fail.
  parser.SetStatementText(u"(a = 1)");
  EXPECT_TRUE(parser.ParseCondition(nullptr)->BooleanTerm()->BooleanFactor()->IsWrapper());
  parser.SetStatementText(u"(b + 2)");
  // ParseExpression is called here only after InitParsing, whereas ParseCondition above follows
  // SetStatementText directly.
  parser.InitParsing(nullptr);
  EXPECT_EQ(parser.ParseExpression()->SqlText(), u"([b] + (2))");
}

TEST_F(SqlParser, CutsAndMutationsRaiseOnlyParserErrors) {
  std::vector<String> texts = ApplicationStatements();
  for (const String& filter : ApplicationFilters()) texts.push_back(u"SELECT * FROM t WHERE " + filter);
  texts.push_back(u"SELECT a AS b FROM t x LEFT JOIN u ON x.k = u.k WHERE EXISTS (SELECT * FROM v "
                  u"WHERE v.a = x.a) ORDER BY a DESC");
  texts.push_back(u"CREATE TABLE t (id AUTOINC('Name') UNIQUE, n VARCHAR(20) NOT NULL, CHECK (n "
                  u"<> ''))");
  texts.push_back(u"UPDATE t SET a = CASE WHEN b IN (1, 2) THEN CAST(c AS INTEGER) END");
  // The standard fixes the sequence mt19937 yields for a given seed, so every run makes the same
  // variants and a failure can be repeated.
  std::mt19937 random(23);
  const char16_t pieces[] = u"()'\"[],.;:*-+|!<>=%$? \r\n0aZ";
  int runs = 0;
  for (const String& text : texts) {
    std::vector<String> variants;
    // Cuts start at length 0, so the empty statement is among the variants.
    for (size_t cut = 0; cut < text.size(); cut += 3) variants.push_back(text.substr(0, cut));
    for (int i = 0; i < 60; ++i) {
      String mutated = text;
      // Every text must be non-empty, or this would divide by zero. It also keeps the position
      // inside the text, so erase can't throw and merely stops at the end when fewer characters
      // remain.
      const size_t at = random() % mutated.size();
      switch (random() % 3) {
        // The array ends with the literal's terminating zero, and the - 1 keeps that out of the
        // choice.
        case 0: mutated[at] = pieces[random() % (std::size(pieces) - 1)]; break;
        case 1: mutated.erase(at, 1 + random() % 4); break;
        default: mutated.insert(at, 1, pieces[random() % (std::size(pieces) - 1)]); break;
      }
      variants.push_back(mutated);
    }
    for (const String& variant : variants) {
      ++runs;
      try {
        // The result is dropped because a variant may well still be valid. Only the kind of
        // exception matters: ESqlParser is expected, while any other standard exception fails the
        // test and names the variant.
        ParseAll(variant);
      } catch (const ESqlParser&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << rtl::ToUtf8(variant) << ": " << e.what();
      }
    }
  }
  // Guards against a loop that had little to do. The three texts added here give fewer than 300
  // variants, so the application's lists must supply the rest.
  EXPECT_GT(runs, 1000);
}

}  // namespace
}  // namespace doz
