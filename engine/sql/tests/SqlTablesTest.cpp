// SQL trees over real relations of a catalog: preparing queries in two phases, INSERT without a
// column list, column types, outer references of sub-queries, CURRENTRECORDID and full-text
// predicates.
#include <gtest/gtest.h>

#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/access/tests/AccessTestSupport.h"
#include "engine/sql/tests/SqlTestSupport.h"

namespace doz {
namespace {

using namespace sqltest;
using accesstest::TIndexedRelation;

// Runs parsed SQL against two small tables, T with three records and U with none, without the
// layer that executes whole statements. SetUp builds the tables, hands them to a catalog and opens
// one accessor on each; the context passes these accessors to the trees being prepared. A test
// parses a text, prepares it with that context, moves an accessor to a record and then evaluates
// the tree, which reads whatever record the accessor stands on. Preparing must therefore come
// before evaluating, and positioning before any read of a column. Writing tests also call the
// accessor's Append or Edit and its Post themselves, around the assignment.
class SqlTables : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataFuncs();
    CreateRelationList();
    Catalog = std::make_unique<TDozCatalog>(Services);
    // T (Id record id, A, B integers, C text): (1, 10, 1, "r1") .. (3, 30, 3, "r3").
    auto t = std::make_unique<TIndexedRelation>(Services, u"/db/T.tdbt");
    // Columns are numbered from 1 in the order they are added: Id is 1, A is 2, B is 3 and C is 4.
    // The setters below and the full-text test rely on these numbers.
    t->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6));
    t->AddColumn(u"A", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    t->AddColumn(u"B", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    t->AddColumn(u"C", TDozDataType::GetStringType(kColumnTypeWideString, true, 10, String(), 6));
    ASSERT_EQ(t->Open(false), 0);
    t->SetRights(kRightsAccessMask);
    std::vector<uint8_t> buffer(static_cast<size_t>(t->RecordSize()));
    for (int32_t i = 1; i <= 3; ++i) {
      // One buffer serves all three records, so it is cleared before each is filled.
      std::fill(buffer.begin(), buffer.end(), 0);
      t->SetRecordId(buffer.data(), i);
      t->SetInt32(buffer.data(), 2, 10 * i, false);
      t->SetInt32(buffer.data(), 3, i, false);
      t->SetWideString(buffer.data(), 4, u"r" + IntToStr(i), false);
      t->AppendRecord(buffer.data(), {});
    }
    // The plain pointer is taken before the move, since the catalog owns the relation from the
    // next line on.
    T = t.get();
    TIdx = Catalog->AddRelation(std::move(t));
    // U (K, X integers), empty.
    auto u = std::make_unique<TIndexedRelation>(Services, u"/db/U.tdbt");
    u->AddColumn(u"K", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    u->AddColumn(u"X", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    ASSERT_EQ(u->Open(false), 0);
    u->SetRights(kRightsAccessMask);
    U = u.get();
    UIdx = Catalog->AddRelation(std::move(u));
    // A valid relation index is above zero; anything else means the catalog did not take the
    // table.
    ASSERT_GT(TIdx, 0);
    ASSERT_GT(UIdx, 0);
    Accessors = std::make_unique<TDozAccessorSet>(*Catalog, false);
    Accessors->AddAccessor(std::make_unique<TDozAccessor>(*T, u"sql"));
    Accessors->AddAccessor(std::make_unique<TDozAccessor>(*U, u"sql"));
    Context = std::make_unique<TTplContext>(nullptr, Accessors.get());
  }
  void TearDown() override {
    // Taken down in reverse order of building: the context points to the accessor set, and the
    // accessors work on relations the catalog owns.
    Context.reset();
    Accessors.reset();
    Catalog.reset();
    FreeRelationList();
  }
  // Gives the very accessor the prepared trees read through, so moving it changes what they
  // evaluate to.
  TDozAccessor& AccessorOf(TDozRltnIdx Idx) { return *Accessors->GetAccessor(Idx); }
  // Calculates into the expression's own result value and reads it through its data type, so the
  // expression must be prepared first. The value belongs to the record the accessor stands on at
  // the call.
  int64_t IntegerOf(TDozExpression& Expression) {
    Expression.Calculate(Expression.ResultValue);
    return Expression.DataType()->GetInteger(Expression.ResultValue);
  }

  // Declared before the catalog, which is built on it, so that it is destroyed after it.
  TDozServices Services{1};
  std::unique_ptr<TDozCatalog> Catalog;
  // T and U are owned by the catalog and are valid only as long as it lives.
  TIndexedRelation* T = nullptr;
  TIndexedRelation* U = nullptr;
  TDozRltnIdx TIdx = 0, UIdx = 0;
  std::unique_ptr<TDozAccessorSet> Accessors;
  std::unique_ptr<TTplContext> Context;
};

TEST_F(SqlTables, QueryPreparesInTwoPhases) {
  auto command = ParseOne(u"SELECT y.A, B * 2 + A FROM T y WHERE C = 'r2' ORDER BY y.A");
  command->Optimize();
  auto& query = static_cast<TDozSqlQuery&>(*command);
  query.PreparePhase1(*Context, {}, {});
  query.PreparePhase2(*Context, {}, {});
  EXPECT_TRUE(query.IsPrepared());
  EXPECT_TRUE(query.MustRecalc());
  // The sort column is written with the table's name, although the statement used the alias y.
  EXPECT_EQ(query.SortOrder().GetSqlText(), u"[T.A]");
  auto& select = static_cast<TDozSqlSelectExpression&>(
      *query.TableExpression()->TableTerm()->TablePrimitive());
  ASSERT_EQ(AccessorOf(TIdx).GotoRecord(2), 0);
  // Elements count from 0, so this is B * 2 + A. For record 2 that is 2 * 2 + 20 = 24.
  EXPECT_EQ(IntegerOf(*select.GetSelectElement(1)->ScalarExpression()), 24);
  TDozRltnIdxSet relations;
  // This form of Evaluate also collects the relations the condition depends on, here T through its
  // column C.
  EXPECT_TRUE(select.SearchCondition()->Evaluate(relations));
  EXPECT_TRUE(RltnIdxInSet(relations, TIdx));
  ASSERT_EQ(AccessorOf(TIdx).GotoRecord(1), 0);
  EXPECT_FALSE(select.SearchCondition()->Evaluate());

  auto untyped = ParseOne(u"SELECT :p FROM T");
  TDozSqlVariableList parameters;
  static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*untyped).TableExpression()->TableTerm()->TablePrimitive())
      .GetSelectElement(0)
      ->ScalarExpression()
      ->SetVariables(&parameters);
  // Nothing tells the type of :p, so the first phase has to refuse the statement.
  try {
    untyped->PreparePhase1(*Context, {}, {});
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 144);
  }
}

TEST_F(SqlTables, ColumnTypesAndTables) {
  auto command = ParseOne(u"SELECT A FROM T, U", Catalog.get());
  command->SetTableName(String());
  int16_t type = -1;
  auto& select = static_cast<TDozSqlSelectExpression&>(
      *static_cast<TDozSqlQuery&>(*command).TableExpression()->TableTerm()->TablePrimitive());
  select.GetDozColumnType(u"T.B", type);
  EXPECT_EQ(type, kColumnTypeInteger);
  // U has no column C, so the unqualified name resolves to T.
  select.GetDozColumnType(u"C", type);
  EXPECT_EQ(type, kColumnTypeWideString);
  // A name that is not found leaves the variable untouched. It is reset so that the type from the
  // lookup before cannot pass for an answer.
  type = -1;
  select.GetDozColumnType(u"U.C", type);
  EXPECT_EQ(type, -1);
  // A name in braces is looked up like a plain one, and X is found in the second table.
  select.GetDozColumnType(u"{X}", type);
  EXPECT_EQ(type, kColumnTypeInteger);
}

TEST_F(SqlTables, InsertWithoutColumnsTakesTheTargetsColumnsInOrder) {
  auto command = ParseOne(u"INSERT INTO U VALUES (5, 6)");
  auto& insert = static_cast<TDozSqlInsertCommand&>(*command);
  insert.PreparePhase1(*Context, {}, {});
  insert.PreparePhase2(*Context, {}, {});
  // The statement names no columns, so preparing has filled the list from U.
  ASSERT_EQ(insert.ColumnCount(), 2);
  EXPECT_EQ(insert.GetColumnName(0), u"K");
  EXPECT_EQ(insert.GetColumnName(1), u"X");
  TDozAccessor& accessor = AccessorOf(UIdx);
  ASSERT_EQ(accessor.Append(), 0);
  // The assignment writes into the accessor's current record, so Append must come before it and
  // Post after it to store the row.
  insert.ExecuteAssignment();
  ASSERT_EQ(accessor.Post(), 0);
  EXPECT_EQ(U->RecordCount(), 1);
  auto x = ParseExpressionText(u"U.X * 10");
  x->Prepare(*Context, {});
  ASSERT_EQ(accessor.First(), 0);
  // X took the second value, 6, so the expression gives 60.
  EXPECT_EQ(IntegerOf(*x), 60);
}

TEST_F(SqlTables, UpdateAssignsThroughTheColumns) {
  auto command = ParseOne(u"UPDATE T SET B = A + 1 WHERE C = 'r3'");
  auto& update = static_cast<TDozSqlUpdateCommand&>(*command);
  update.PreparePhase1(*Context, {}, {});
  update.PreparePhase2(*Context, {}, {});
  TDozAccessor& accessor = AccessorOf(TIdx);
  ASSERT_EQ(accessor.GotoRecord(3), 0);
  // The condition is tested on the record before it is put into edit mode, in the order an update
  // needs.
  ASSERT_TRUE(update.SearchCondition()->Evaluate());
  ASSERT_EQ(accessor.Edit(), 0);
  update.ExecuteAssignment();
  ASSERT_EQ(accessor.Post(), 0);
  auto b = ParseExpressionText(u"B");
  b->Prepare(*Context, {});
  ASSERT_EQ(accessor.GotoRecord(3), 0);
  // Record 3 has A = 30, so B becomes 31. The accessor is positioned again first, to read the
  // stored record.
  EXPECT_EQ(IntegerOf(*b), 31);
}

TEST_F(SqlTables, OuterReferencesFollowTheOuterRecord) {
  auto outer = ParseOne(u"SELECT A FROM T");
  outer->PreparePhase2(*Context, {}, {});
  auto sub = ParseOne(u"SELECT X FROM U");
  auto& subQuery = static_cast<TDozSqlQuery&>(*sub);
  TDozSqlVariable* variable = nullptr;
  // When the outer query knows the column, it hands back a variable of the column's type and links
  // the sub-query to it. From then on the variable stands for the outer record's value.
  ASSERT_TRUE(outer->CheckForOuterReference(&subQuery, u"T.A", variable));
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->ColumnType(), kColumnTypeInteger);
  // The failed lookup must leave the variable as it was, because its value is read further down.
  EXPECT_FALSE(outer->CheckForOuterReference(&subQuery, u"T.Nope", variable));
  ASSERT_EQ(AccessorOf(TIdx).GotoRecord(2), 0);
  // Copies A of record 2, which is 20, into the variable. The value has changed, so the sub-query
  // is marked for recalculation.
  outer->UpdateOuterReferences();
  EXPECT_TRUE(subQuery.MustRecalc());
  EXPECT_EQ(variable->DataType()->GetInteger(variable->Value()), 20);
  int recalcs = 0;
  subQuery.SetOnRecalc([&] { ++recalcs; });
  // Runs the callback once and clears the mark.
  subQuery.Recalc();
  EXPECT_FALSE(subQuery.MustRecalc());
  outer->UpdateOuterReferences();  // same record: nothing changed
  EXPECT_FALSE(subQuery.MustRecalc());
  EXPECT_EQ(recalcs, 1);
}

TEST_F(SqlTables, CurrentRecordIdIsTheLastIdGivenOut) {
  auto id = ParseExpressionText(u"CURRENTRECORDID(T)");
  id->Prepare(*Context, {});
  // No record has been positioned: the answer comes from the table, whose last appended id is 3,
  // and not from the accessor's place.
  EXPECT_EQ(IntegerOf(*id), 3);
  EXPECT_EQ(id->SqlText(), u"CURRENTRECORDID(T)");
  auto missing = ParseExpressionText(u"CURRENTRECORDID(Nope)");
  try {
    // Parsing accepts the unknown table; it is only refused when the expression is prepared.
    missing->Prepare(*Context, {});
    ADD_FAILURE();
  } catch (const EDozEngine& e) {
    EXPECT_EQ(e.Code(), 88);
  }
}

TEST_F(SqlTables, FullTextPredicateReadsItsHitList) {
  auto condition = ParseConditionText(u"CONTAINS('r' IN T.C)");
  condition->Prepare(*Context, {});
  auto& predicate = static_cast<TDozSqlFulltextPredicate&>(*condition->BooleanTerm()->BooleanFactor());
  EXPECT_EQ(predicate.Accessor(), &AccessorOf(TIdx));
  EXPECT_EQ(predicate.FullTextSearchColumns(), (std::vector<int16_t>{4}));
  EXPECT_EQ(predicate.FulltextExpression(), u"r");
  // The test fills the hit list itself, with record 2 as the only hit. Record 1 holds "r1" and is
  // still refused below, which shows that evaluating reads the list and not the column's text.
  predicate.FulltextResult()->AppendReference(2, 0);
  ASSERT_EQ(AccessorOf(TIdx).GotoRecord(2), 0);
  EXPECT_TRUE(condition->Evaluate());
  ASSERT_EQ(AccessorOf(TIdx).GotoRecord(1), 0);
  EXPECT_FALSE(condition->Evaluate());
  // A star in place of a column leaves the list of search columns empty.
  auto all = ParseConditionText(u"NOT CONTAINS('r' IN *)");
  all->Prepare(*Context, {});
  EXPECT_TRUE(static_cast<TDozSqlFulltextPredicate&>(*all->BooleanTerm()->BooleanFactor())
                  .FullTextSearchColumns()
                  .empty());
  EXPECT_TRUE(all->Evaluate());  // no hits: NOT holds
  auto missing = ParseConditionText(u"CONTAINS('a' IN T.Nope)");
  try {
    missing->Prepare(*Context, {});
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    // The message names the column alone, without its table.
    EXPECT_EQ(e.Message(), u"Unknown identifier \"Nope\"");
  }
}

}  // namespace
}  // namespace doz
