// The command tree: alias renaming, traversal order, column definitions made into the engine's
// definitions, checks by table level.
#include <gtest/gtest.h>

#include "engine/foundation/DozServices.h"
#include "engine/sql/tests/SqlTestSupport.h"

namespace doz {
namespace {

using namespace sqltest;

// A calculation or condition of the services' hooks that only remembers its source.
class TSourceOnlyCalculation : public TDozCalculation {
 public:
  // Passes the text on to TDozCalculation, so Source() gives back what the hook received; the
  // syntax kind is kept here.
  TSourceOnlyCalculation(TDozExpressionSyntax Kind, const String& Source)
      : TDozCalculation(Source), FKind(Kind) {}
  TDozExpressionSyntax Kind() const override { return FKind; }
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<TSourceOnlyCalculation>(FKind, Source());
  }
  void Prepare(TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  // Compares the text alone: two calculations of one source count as the same even when their
  // kinds differ.
  bool IsSame(const TDozCalculation& Other) const override { return Other.Source() == Source(); }
  void Calculate(TDozDataValue&) override {}
  void Calculate(TDozRltnIdx, const uint8_t*, TDozDataValue&) override {}

 private:
  TDozExpressionSyntax FKind;
};

// googletest builds a new fixture for each test, so a hook that one test sets on Services does not
// reach the next.
class SqlCommandTree : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataFuncs();
    Services.SetOnCreateCalculation([](TDozExpressionSyntax Kind, const String& Source) {
      return std::make_unique<TSourceOnlyCalculation>(Kind, Source);
    });
  }
  // The casts are unchecked: Command must be a query whose table term is a plain SELECT. The
  // reference points into Command's tree and must not outlive it.
  static TDozSqlSelectExpression& SelectOf(TDozSqlCommand& Command) {
    return static_cast<TDozSqlSelectExpression&>(
        *static_cast<TDozSqlQuery&>(Command).TableExpression()->TableTerm()->TablePrimitive());
  }

  TDozServices Services{1};
};

// Records the column names of the factors it meets, and how many nodes it saw.
class TColumnRecorder : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override {
    ++Nodes;
    // Keeps only the first node visited, which shows whether a parent comes before its children.
    if (First == nullptr) First = &Node;
    // Literals share the accessor ColumnNameOrLiteral, so the test of the kind keeps values such
    // as 1 and 2 out of the list.
    if (auto* factor = dynamic_cast<TDozSimpleFactor*>(&Node))
      if (factor->Kind() == sftColumn) Columns.push_back(factor->ColumnNameOrLiteral());
    return true;
  }
  std::vector<String> Columns;
  TDozSyntaxNode* First = nullptr;
  int Nodes = 0;
};

TEST_F(SqlCommandTree, AliasesPairWithInternalNamesByPosition) {
  auto command = ParseOne(u"SELECT x.a, x.* FROM t x JOIN u y ON x.k = y.k ORDER BY x.a");
  auto& query = static_cast<TDozSqlQuery&>(*command);
  query.ReplaceAliases();
  // No internal name was set here, so the table's own name replaces the alias: x.a becomes t.a.
  EXPECT_EQ(query.SortOrder().GetSqlText(), u"[t.a]");
  TDozSqlSelectExpression& select = SelectOf(query);
  EXPECT_EQ(select.GetSelectElement(0)->GetSqlText(), u"[t.a]");
  EXPECT_EQ(select.GetSelectElement(1)->GetSqlText(), u"t.*");
  EXPECT_EQ(select.TableReferenceList().GetItem(0)->JoinCondition()->SqlText(), u"[t.k] = [u.k]");
  // A registered internal name takes the alias's place.
  auto other = ParseOne(u"SELECT x.a FROM t x");
  // Set before ReplaceAliases runs, since that call writes the names into the tree.
  SelectOf(*other).TableReferenceList().GetItem(0)->SetInternalName(u"t_1");
  static_cast<TDozSqlQuery&>(*other).ReplaceAliases();
  EXPECT_EQ(SelectOf(*other).GetSelectElement(0)->GetSqlText(), u"[t_1.a]");
}

TEST_F(SqlCommandTree, TraversalSkipsGroupBy) {
  // Each clause names columns of its own, so the recorded list tells which clauses were walked and
  // in what order.
  auto command = ParseOne(u"SELECT a, b + 1 FROM t JOIN u ON t.k = u.k WHERE c = 1 GROUP BY d "
                          u"HAVING COUNT(e) > 2");
  TColumnRecorder recorder;
  command->TraverseDepthFirst(recorder);
  EXPECT_EQ(recorder.First, command.get());
  // Select list, join condition, WHERE, then HAVING, where e is found inside COUNT. Only GROUP BY
  // names d, so its absence shows the skip.
  EXPECT_EQ(recorder.Columns, (std::vector<String>{u"a", u"b", u"t.k", u"u.k", u"c", u"e"}));
  EXPECT_FALSE(static_cast<TDozSqlQuery&>(*command).IsCorrelated());
  EXPECT_TRUE(command->ContainsTable(u"u"));
}

TEST_F(SqlCommandTree, DataChangeTraversal) {
  auto update = ParseOne(u"UPDATE t SET a = b, c = (SELECT MAX(x) FROM u) WHERE d = 1");
  TColumnRecorder recorder;
  update->TraverseDepthFirst(recorder);
  // The assigned columns a and c are not met as column factors. The sub-query's x comes last,
  // after the WHERE column d, although it is written before it.
  EXPECT_EQ(recorder.Columns, (std::vector<String>{u"b", u"d", u"x"}));
  EXPECT_EQ(update->SqlText(), u"UPDATE t SET [a] = [b], [c] = (SELECT MAX([x]) FROM u) [d] = 1");
}

TEST_F(SqlCommandTree, ColumnDefinitionsBecomeEngineDefinitions) {
  auto create = ParseOne(
      u"CREATE TABLE t (n VARCHAR(20) COLLATE German NOT NULL, id AUTOINC('[Name]') UNIQUE, "
      u"total DOUBLE SET a * b, dflt DOUBLE DEFAULT 0, l LINK(p), CHECK (total > 0))");
  auto& table = static_cast<TDozSqlCreateTableCommand&>(*create);

  // The index counts columns in the order written, from 0; the table's CHECK is not among the
  // five.
  std::unique_ptr<TDozColumnDef> text = table.CreateColumnDef(0, Services);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->DataType->ColumnType(), 1);
  EXPECT_FALSE(text->Nullable());
  EXPECT_EQ(text->Collation(), u"German");
  EXPECT_EQ(static_cast<TDozTextColumnDef&>(*text).MaxLen(), 20);

  std::unique_ptr<TDozColumnDef> id = table.CreateColumnDef(1, Services);
  auto* recordId = dynamic_cast<TDozRecordIdColumnDef*>(id.get());
  ASSERT_NE(recordId, nullptr);
  EXPECT_TRUE((id->Options & kColumnUniqueIdInfo) != 0);
  // The brackets of the AUTOINC argument become braces in the index specification.
  EXPECT_EQ(recordId->IndexSpec(), u"{Name}");

  std::unique_ptr<TDozColumnDef> total = table.CreateColumnDef(2, Services);
  // Masked to two flags so that other options cannot disturb the test: SET makes the column
  // calculated on write, and without NOT NULL it stays nullable.
  EXPECT_EQ(total->Options & (kColumnNullable | kColumnCalcOnWrite),
            kColumnNullable | kColumnCalcOnWrite);
  ASSERT_NE(total->Calculation(), nullptr);
  // The source is written anew from the parsed expression: names gain brackets and the blanks
  // around the operator go.
  EXPECT_EQ(total->Calculation()->Source(), u"[a]*[b]");
  EXPECT_EQ(total->Calculation()->Kind(), tesReradUVI);

  std::unique_ptr<TDozColumnDef> dflt = table.CreateColumnDef(3, Services);
  // Unlike SET, a DEFAULT leaves the calculate-on-write flag clear.
  EXPECT_EQ(dflt->Options & (kColumnNullable | kColumnCalcOnWrite), kColumnNullable);

  std::unique_ptr<TDozColumnDef> link = table.CreateColumnDef(4, Services);
  ASSERT_NE(dynamic_cast<TDozAdlColumnDef*>(link.get()), nullptr);
  EXPECT_EQ(static_cast<TDozAdlColumnDef&>(*link).LinkedTable, u"p");
}

TEST_F(SqlCommandTree, ChecksUseTheSyntaxOfTheTableLevel) {
  std::vector<std::pair<TDozExpressionSyntax, String>> asked;
  // The hook holds a reference to the local list, while Services outlives the test body; it may
  // only be called before the body ends.
  Services.SetOnCreateCondition([&](TDozExpressionSyntax Kind, const String& Source) {
    asked.emplace_back(Kind, Source);
    // A null condition is enough here: the check definition is still made and keeps its name.
    return std::unique_ptr<TDozCondition>();
  });
  auto create = ParseOne(u"CREATE TABLE t LEVEL 4 (a INTEGER, CONSTRAINT c CHECK (a > 0))");
  auto& table = static_cast<TDozSqlCreateTableCommand&>(*create);
  EXPECT_EQ(table.CreateCheckDef(0, Services)->Name(), u"c");
  // The same parsed table is given another level, so the syntax must be chosen when the definition
  // is made, not while parsing.
  table.SetLevel(6);
  table.CreateCheckDef(0, Services);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, tesZuvudOD);
  // Level 4 writes the column as ${a}, level 6 as [a]; the rest of the condition is the same.
  EXPECT_EQ(asked[0].second, u"${a} > 0");
  EXPECT_EQ(asked[1].first, tesReradUVI);
  EXPECT_EQ(asked[1].second, u"[a] > 0");
}

TEST_F(SqlCommandTree, SubQueryComparisonsBecomeExistsTests) {
  struct TCase {
    String Condition, Text;
  };
  // The column moves to the left, so the operator is mirrored: 5 < ANY becomes y > 5. For ALL it
  // is negated too: 5 > y fails where y >= 5. An existing WHERE goes into parentheses behind the
  // new term.
  const TCase cases[] = {
      // ALL negates its EXISTS test: an unknown comparison must be seen there.
      {u"5 > ALL (SELECT y FROM t)",
       u"NOT Exists(SELECT [y] FROM t WHERE ([y] >= 5 OR [y] IS NULL OR 5 IS NULL)) "},
      {u"5 < ANY (SELECT y FROM t WHERE z = 1)",
       u"Exists(SELECT [y] FROM t WHERE [y] > 5 AND ([z] = 1)) "},
      // A DISTINCT query's rows are compared before they are made distinct (in HAVING the
      // whole result was one group).
      {u"5 IN (SELECT DISTINCT y FROM t)", u"Exists(SELECT DISTINCT [y] FROM t WHERE [y] = 5) "},
      {u"5 IN (SELECT y FROM t GROUP BY y)", u"Exists(SELECT [y] FROM t GROUP BY [y] HAVING [y] = 5) "},
      {u"5 = SOME (SELECT y FROM t)", u"Exists(SELECT [y] FROM t WHERE [y] = 5) "},
  };
  TTplContext context{nullptr, nullptr};
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Condition));
    std::unique_ptr<TDozSearchCondition> condition = ParseConditionText(c.Condition);
    condition->Optimize();
    auto* comparison =
        dynamic_cast<TDozSqlSubQueryComparison*>(condition->BooleanTerm()->BooleanFactor());
    ASSERT_NE(comparison, nullptr);
    comparison->SetNegatedAbove(false);
    // Prepare does the rewriting, so the operator and text are checked only after it.
    condition->Prepare(context, {});
    EXPECT_EQ(comparison->ComparisonOperator(), tcoExists);
    EXPECT_EQ(rtl::ToUtf8(condition->SqlText()), rtl::ToUtf8(c.Text));
    // Without a result relation the sub-query holds no record.
    EXPECT_EQ(condition->Evaluate(), comparison->IsNot());
  }
}

TEST_F(SqlCommandTree, FullTextPredicateNeedsItsTable) {
  std::unique_ptr<TDozSearchCondition> condition = ParseConditionText(u"CONTAINS('a' IN t.x)");
  TTplContext context{nullptr, nullptr};
  try {
    condition->Prepare(context, {});
    // Reached only when Prepare throws nothing; without it a missing error would pass unnoticed.
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 50);
    EXPECT_EQ(e.Message(), u"Unknown identifier \"t\"");
  }
  // The failed Prepare leaves the condition's text as it was parsed.
  EXPECT_EQ(condition->SqlText(), u"CONTAINS('a' IN t.x)");
  EXPECT_EQ(ParseConditionText(u"NOT CONTAINS(:p IN *)")->SqlText(), u"NOT CONTAINS(:p IN *)");
  // Without Prepare the comparison keeps its quantified form instead of an Exists test.
  EXPECT_EQ(ParseConditionText(u"x > ALL (SELECT y FROM t)")->SqlText(),
            u"[x] > ALL (SELECT [y] FROM t) ");
  // SOME is written back as ANY, so the text does not show which word was parsed.
  EXPECT_EQ(ParseConditionText(u"NOT x <= SOME (SELECT y FROM t)")->SqlText(),
            u"NOT [x] <= ANY (SELECT [y] FROM t) ");
}

}  // namespace
}  // namespace doz
