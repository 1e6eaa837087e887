#include "engine/sql/DozStatement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/language/TplLiterals.h"
#include "engine/sql/DozDefinitionCommands.h"
#include "engine/sql/DozJoinOrder.h"
#include "engine/sql/DozSetOperations.h"
#include "engine/sql/DozSqlAdapters.h"
#include "engine/sql/DozSqlErrors.h"
#include "engine/sql/DozSqlFunctions.h"
#include "engine/sql/DozSqlParser.h"
#include "engine/sql/DozWriteCommands.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

namespace {

constexpr int16_t kTableLevel = 6;
constexpr int32_t kMaxNameLength = 40;

void EmptyVector(TDozRltnIdxVector& Vector) { Vector.fill(-1); }

bool SameSqlText(const String& A, const String& B) { return SameText(A, B); }

bool IsAggregatedElement(const TDozSqlSelectElement& Element) {
  return Element.ScalarExpression() != nullptr && Element.ScalarExpression()->IsAggregated();
}

// A column name unique within the columns so far: "_n" appended, the name cut to fit 40.
String UniqueColumnName(const std::vector<std::unique_ptr<TDozColumnDef>>& Columns,
                        const String& Name) {
  auto Taken = [&](const String& Candidate) {
    return std::any_of(Columns.begin(), Columns.end(), [&](const auto& C) {
      return CompareTextFolded(C->Name, Candidate) == 0;
    });
  };
  if (!Taken(Name)) return Name;
  for (int32_t N = 1;; ++N) {
    const String Suffix = u"_" + IntToStr(N);
    const String Candidate =
        Name.substr(0, static_cast<size_t>(kMaxNameLength) - Suffix.size()) + Suffix;
    if (!Taken(Candidate)) return Candidate;
  }
}


// Records the exception being handled: an engine error as it is, any other as error 52 with its
// message. Answers what SetLastError answers. Call only inside a catch block.
int16_t RecordCaught(TDozServices& Services) {
  try {
    throw;
  } catch (const EDozEngine& E) {
    return Services.SetLastError(E);
  } catch (const Exception& E) {
    return Services.SetLastError(52, {E.Message()});
  }
}

// Records the exception being handled (as RecordCaught) and answers the code of a failed
// preparation: -64 for an engine error, -102 for any other. Call only inside a catch block.
int16_t RecordPreparationFailure(TDozServices& Services) {
  try {
    throw;
  } catch (const EDozEngine&) {
    RecordCaught(Services);
    return -64;
  } catch (const Exception&) {
    RecordCaught(Services);
    return -102;
  }
}

}  // namespace

// ======== TDozCommand ========

TDozCommand::TDozCommand(TDozCatalog& Catalog, std::unique_ptr<TDozSqlCommand> SqlCommand)
    : FCatalog(Catalog), FSqlCommand(std::move(SqlCommand)) {}

TDozCommand::~TDozCommand() = default;

TDozAccessorSet* TDozCommand::GetAccessorSet() {
  return FContext != nullptr ? FContext->AccessorSet() : nullptr;
}

bool TDozCommand::CheckOuterReference(const String&, TDozSqlVariable*&) { return false; }

int16_t TDozCommand::CreateResult(TDozSqlVariableList&) { return 0; }

TDozOuterReferenceCallback TDozCommand::OuterReferenceCallback() {
  return [this](const String& ColumnName, TDozSqlVariable*& Variable) {
    return CheckOuterReference(ColumnName, Variable);
  };
}

void TDozCommand::BindParameters(TDozSqlVariableList& Parameters) {
  TDozInitNodesVisitor Visitor(&Parameters);
  FSqlCommand->TraverseDepthFirst(Visitor);
}

int16_t TDozCommand::SetupTables(TDozSqlVariableList& Parameters) {
  const bool TablesFirst = OpensTablesFirst();
  int16_t Result = 0;
  if (TablesFirst) {
    Result = OpenTables();
    if (Result < 0) return Result;
    FSqlCommand->SetContext(GetContext());
  }
  if (FSubCommands != nullptr) {
    Result = FSubCommands->SetupTables(Parameters);
    if (Result < 0) return Result;
  }
  RenameSplitQueries();
  if (!TablesFirst) {
    Result = OpenTables();
    if (Result < 0) return Result;
  }
  Result = ConnectSubResults();
  if (Result < 0) return Result;
  BindParameters(Parameters);
  try {
    TDozPrepareOptions Options;
    Options.set(tpoCaseInsensitive);
    FSqlCommand->PreparePhase1(*GetContext(), Options, OuterReferenceCallback());
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
  try {
    return CreateResult(Parameters);
  } catch (const EDozEngine& E) {
    // An exception of the result's creation ends the set-up like a failure it reports.
    return FCatalog.Services().SetLastError(E);
  }
}

int16_t TDozCommand::InitExecution() {
  try {
    FSqlCommand->PreparePhase2(*GetContext(), TDozPrepareOptions(), OuterReferenceCallback());
    if (FSubCommands != nullptr) return FSubCommands->InitExecution();
    return 0;
  } catch (const Exception&) {
    return RecordPreparationFailure(FCatalog.Services());
  }
}

void TDozCommand::UpdateParameterValues(TDozSqlVariableList& Parameters) {
  if (FSubCommands != nullptr) FSubCommands->UpdateParameterValues(Parameters);
}

int32_t TDozCommand::Execute() {
  return FSubCommands != nullptr ? FSubCommands->Execute() : 0;
}

void TDozCommand::Unprepare() {
  FContext.reset();
  FContextAccessors.reset();
  FSubCommands.reset();
}

void TDozCommand::GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                                      TDozRltnIdxVector& Managed, int& ReadCount,
                                      int& WriteCount, int& ManagedCount) {
  if (FSubCommands != nullptr)
    FSubCommands->GetTouchedRelations(Read, Write, Managed, ReadCount, WriteCount, ManagedCount);
}

namespace {

// Every sub-query comparison below a node, depth first (not into the sub-queries themselves).
class TDozSubQueryComparisonCollector : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override {
    if (auto* Comparison = dynamic_cast<TDozSqlSubQueryComparison*>(&Node)) Found.push_back(Comparison);
    return true;
  }
  std::vector<TDozSqlSubQueryComparison*> Found;
};

// The negation above each comparison that stands as a factor of the condition's AND and OR
// lists (through parenthesized conditions).
void CollectNegations(TDozSearchCondition* Condition, bool NegatedAbove,
                      std::vector<std::pair<TDozSqlSubQueryComparison*, bool>>& Negations) {
  for (; Condition != nullptr; Condition = Condition->SearchCondition())
    for (TDozBooleanTerm* Term = Condition->BooleanTerm(); Term != nullptr; Term = Term->BooleanTerm()) {
      TDozBooleanFactor* Factor = Term->BooleanFactor();
      if (Factor == nullptr) continue;
      if (auto* Comparison = dynamic_cast<TDozSqlSubQueryComparison*>(Factor))
        Negations.emplace_back(Comparison, NegatedAbove);
      else if (Factor->IsWrapper())
        CollectNegations(Factor->SearchCondition(), NegatedAbove != Factor->IsNot(), Negations);
    }
}

}  // namespace

void TDozCommand::ForEachSubQueryComparison(
    TDozSearchCondition* Condition, const std::function<void(TDozSqlSubQueryComparison&, int NegatedAbove)>& Act) {
  if (Condition == nullptr) return;
  TDozSubQueryComparisonCollector Collector;
  Condition->TraverseDepthFirst(Collector);
  std::vector<std::pair<TDozSqlSubQueryComparison*, bool>> Negations;
  CollectNegations(Condition, false, Negations);
  for (TDozSqlSubQueryComparison* Comparison : Collector.Found) {
    int Negated = -1;
    for (const auto& [Known, Above] : Negations)
      if (Known == Comparison) Negated = Above ? 1 : 0;
    Act(*Comparison, Negated);
  }
}

bool TDozCommand::HoldsSubQueryComparison(TDozExpression& Expression) {
  TDozSubQueryComparisonCollector Collector;
  Expression.TraverseDepthFirst(Collector);
  return !Collector.Found.empty();
}

void TDozCommand::ForEachSubQueryComparison(
    TDozExpression* Expression, const std::function<void(TDozSqlSubQueryComparison&, int NegatedAbove)>& Act) {
  if (Expression == nullptr) return;
  TDozSubQueryComparisonCollector Collector;
  Expression->TraverseDepthFirst(Collector);
  for (TDozSqlSubQueryComparison* Comparison : Collector.Found) Act(*Comparison, -1);
}

void TDozCommand::AddSubQuery(std::unique_ptr<TDozSqlQuery> SqlQuery) {
  if (FSubCommands == nullptr) FSubCommands = std::make_unique<TDozCommandList>();
  SqlQuery->SetParentCommand(FSqlCommand.get());
  FSubCommands->AddSqlCommand(FCatalog, std::move(SqlQuery));
}

namespace {

template <class Node>
void SplitComparisons(Node* Root, const std::function<void(std::unique_ptr<TDozSqlQuery>)>& Add) {
  TDozCommand::ForEachSubQueryComparison(Root, [&](TDozSqlSubQueryComparison& Comparison, int NegatedAbove) {
    if (NegatedAbove >= 0) Comparison.SetNegatedAbove(NegatedAbove == 1);
    // One inside CASE was not normalized with its condition: «= ANY» is IN, TOP with ORDER BY
    // in IN is refused (187) there too.
    Comparison.NormalizeOnce();
    std::unique_ptr<TDozSqlQuery> Query = Comparison.ReleaseSubQuery();
    if (Query != nullptr) Add(std::move(Query));
  });
}

}  // namespace

void TDozCommand::SplitSearchCondition(TDozSearchCondition* Condition) {
  SplitComparisons(Condition, [this](std::unique_ptr<TDozSqlQuery> Query) { AddSubQuery(std::move(Query)); });
}

void TDozCommand::SplitExpression(TDozExpression* Expression) {
  SplitComparisons(Expression, [this](std::unique_ptr<TDozSqlQuery> Query) { AddSubQuery(std::move(Query)); });
}

void TDozCommand::ReplaceSubSelects(TDozSearchCondition* Condition, int32_t& Counter) {
  ForEachSubQueryComparison(Condition, [&](TDozSqlSubQueryComparison& Comparison, int) {
    if (Counter < GetSubCommandCount())
      Comparison.ReplaceSubSelect(FCatalog, GetSubResultName(Counter));
    ++Counter;
  });
}

void TDozCommand::ReplaceSubSelects(TDozExpression* Expression, int32_t& Counter) {
  ForEachSubQueryComparison(Expression, [&](TDozSqlSubQueryComparison& Comparison, int) {
    if (Counter < GetSubCommandCount())
      Comparison.ReplaceSubSelect(FCatalog, GetSubResultName(Counter));
    ++Counter;
  });
}

namespace {

// Runs the search of every full-text predicate it meets; FULLTEXTRANK is refused.
class TDozFulltextVisitor : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override {
    if (auto* Predicate = dynamic_cast<TDozSqlFulltextPredicate*>(&Node)) {
      TDozAccessor* Accessor = Predicate->Accessor();
      if (Accessor == nullptr) throw EDozEngine(9999, String());
      TDozRelation& Relation = Accessor->Relation();
      auto Hits = std::make_unique<TDozFulltextResult>(Relation.RecordCount());
      if (Relation.SearchFullText(Predicate->FullTextSearchColumns(),
                                  Predicate->FulltextExpression(), *Hits, 0, {}) < 0)
        throw EDozEngine(9999, String());
      Predicate->SetFulltextResult(std::move(Hits));
    } else if (auto* Function = dynamic_cast<TSqlStdFunction*>(&Node);
               Function != nullptr && Function->SqlFunction() == sftFullTextRank) {
      throw ESqlCommand(52, String(u"Not yet implemented"));
    }
    return true;
  }
};

// The internal names of the tables of a FROM reference whose rows the join may lack: the
// right side of a left join, the left side of a right join, both sides of a full join.
void CollectMissingSides(TDozSqlTableReference& Reference, bool Missing,
                         std::vector<String>& Names) {
  if (!Reference.IsJoinedTable() || Reference.SqlTableReferenceLeft() == nullptr ||
      Reference.SqlTableReferenceRight() == nullptr) {
    if (Missing) Names.push_back(Reference.InternalName());
    return;
  }
  const TDozJoinType Join = Reference.JoinType();
  CollectMissingSides(*Reference.SqlTableReferenceLeft(),
                      Missing || Join == tjtRightOuterJoin || Join == tjtFullOuterJoin, Names);
  CollectMissingSides(*Reference.SqlTableReferenceRight(),
                      Missing || Join == tjtLeftOuterJoin || Join == tjtFullOuterJoin, Names);
}

}  // namespace

int16_t TDozCommand::SearchFullText(TDozSearchCondition* Condition) {
  if (Condition == nullptr) return 0;
  try {
    TDozFulltextVisitor Visitor;
    Condition->TraverseDepthFirst(Visitor);
    return 0;
  } catch (const Exception&) {
    return RecordCaught(FCatalog.Services());
  }
}

int32_t TDozCommand::GetSubCommandCount() const {
  return FSubCommands != nullptr ? FSubCommands->CommandCount() : 0;
}

String TDozCommand::GetSubResultName(int32_t Index) const {
  auto* Query = dynamic_cast<TDozQuery*>(FSubCommands->GetCommand(Index));
  if (Query == nullptr || Query->ResultRltnIdx() <= 0) return String();
  return FCatalog.GetRelation(Query->ResultRltnIdx())->StdName();
}

// ======== TDozCommandList ========

void TDozCommandList::AddSqlCommand(TDozCatalog& Catalog,
                                    std::unique_ptr<TDozSqlCommand> SqlCommand) {
  TDozSqlCommand* Tree = SqlCommand.get();
  std::unique_ptr<TDozCommand> Command;
  if (dynamic_cast<TDozSqlQuery*>(Tree) != nullptr)
    Command = std::make_unique<TDozQuery>(Catalog, std::move(SqlCommand));
  else if (dynamic_cast<TDozSqlUpdateCommand*>(Tree) != nullptr)
    Command = std::make_unique<TDozUpdateCommand>(Catalog, std::move(SqlCommand));
  else if (dynamic_cast<TDozSqlInsertCommand*>(Tree) != nullptr)
    Command = std::make_unique<TDozInsertCommand>(Catalog, std::move(SqlCommand));
  else if (dynamic_cast<TDozSqlDeleteCommand*>(Tree) != nullptr)
    Command = std::make_unique<TDozDeleteCommand>(Catalog, std::move(SqlCommand));
  else if (dynamic_cast<TDozSqlCreateTableCommand*>(Tree) != nullptr ||
           dynamic_cast<TDozSqlCreateIndexCommand*>(Tree) != nullptr ||
           dynamic_cast<TDozSqlCreateFulltextIndexCommand*>(Tree) != nullptr)
    Command = std::make_unique<TDozCreateCommand>(Catalog, std::move(SqlCommand));
  else if (dynamic_cast<TDozSqlAlterTableCommand*>(Tree) != nullptr)
    Command = std::make_unique<TDozAlterTableCommand>(Catalog, std::move(SqlCommand));
  else if (dynamic_cast<TDozSqlDropCommand*>(Tree) != nullptr)
    Command = std::make_unique<TDozDropCommand>(Catalog, std::move(SqlCommand));
  else if (dynamic_cast<TDozSqlUpdateIndexCommand*>(Tree) != nullptr)
    Command = std::make_unique<TDozUpdateIndexCommand>(Catalog, std::move(SqlCommand));
  if (Command != nullptr) FCommands.push_back(std::move(Command));
}

int16_t TDozCommandList::SplitCommands() {
  for (auto& C : FCommands) {
    const int16_t Result = C->SplitCommands();
    if (Result < 0) return Result;
  }
  return 0;
}

int16_t TDozCommandList::SetupTables(TDozSqlVariableList& Parameters) {
  for (auto& C : FCommands) {
    const int16_t Result = C->SetupTables(Parameters);
    if (Result < 0) return Result;
  }
  return 0;
}

int16_t TDozCommandList::InitExecution() {
  for (auto& C : FCommands) {
    const int16_t Result = C->InitExecution();
    if (Result < 0) return Result;
  }
  return 0;
}

void TDozCommandList::UpdateParameterValues(TDozSqlVariableList& Parameters) {
  for (auto& C : FCommands) C->UpdateParameterValues(Parameters);
}

void TDozCommandList::GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                                          TDozRltnIdxVector& Managed, int& ReadCount,
                                          int& WriteCount, int& ManagedCount) {
  for (auto& C : FCommands)
    C->GetTouchedRelations(Read, Write, Managed, ReadCount, WriteCount, ManagedCount);
}

int32_t TDozCommandList::Execute() {
  int32_t Sum = 0;
  for (auto& C : FCommands) {
    auto* Query = dynamic_cast<TDozQuery*>(C.get());
    if (Query != nullptr && Query->SqlQuery().IsCorrelated()) continue;
    const int32_t Result = C->Execute();
    if (Result < 0) return Result;
    Sum += Result;
  }
  return Sum;
}

void TDozCommandList::Unprepare() {
  for (auto& C : FCommands) C->Unprepare();
}

void TDozCommandList::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  for (auto& C : FCommands) C->SqlCommand().TraverseDepthFirst(Visitor);
}

// ======== TDozQuery ========

TDozQuery::TDozQuery(TDozCatalog& Catalog, std::unique_ptr<TDozSqlCommand> SqlCommand)
    : TDozCommand(Catalog, std::move(SqlCommand)) {
  SqlQuery().SetOnRecalc([this] {
    // The sub-query's own error goes on as it was recorded (a float overflow, a division by
    // zero, a value out of range), not as an unknown one.
    if (Execute() < 0) {
      TDozServices& Services = FCatalog.Services();
      if (Services.LastErrorCode() > 0)
        throw EDozEngine::CreateMsg(Services.LastErrorCode(), Services.LastErrorMsg());
      throw Exception(u"Error in statement recalculation: " + Services.LastErrorMsg());
    }
  });
}

TDozQuery::~TDozQuery() { Unprepare(); }

TDozRltnIdx TDozQuery::ResultRltnIdx() const { return FResultSet != nullptr ? FResultRltnIdx : 0; }

TDozSqlSelectExpression* TDozQuery::SelectExpression() const {
  TDozSqlTableExpression* E = SqlQuery().TableExpression();
  if (E == nullptr || E->TableTerm() == nullptr) return nullptr;
  return dynamic_cast<TDozSqlSelectExpression*>(E->TableTerm()->TablePrimitive());
}

bool TDozQuery::IsUnion() const {
  TDozSqlTableExpression* E = SqlQuery().TableExpression();
  return E->TableExpression() != nullptr && E->IsUnion();
}
bool TDozQuery::IsExcept() const {
  TDozSqlTableExpression* E = SqlQuery().TableExpression();
  return E->TableExpression() != nullptr && !E->IsUnion();
}
bool TDozQuery::IsIntersect() const {
  TDozSqlTableExpression* E = SqlQuery().TableExpression();
  return E->TableExpression() == nullptr && E->TableTerm()->TableTerm() != nullptr;
}
bool TDozQuery::IsSelect() const { return SelectExpression() != nullptr; }
bool TDozQuery::IsTableReference() const {
  auto* P = dynamic_cast<TDozSqlTableSimplePrimitive*>(
      SqlQuery().TableExpression()->TableTerm()->TablePrimitive());
  return P != nullptr && !P->TableName().empty();
}

TDozAccessorSet* TDozQuery::GetAccessorSet() {
  if (FContext != nullptr && FContext->AccessorSet() != nullptr) return FContext->AccessorSet();
  if (FIntermediateResultSet != nullptr) return FIntermediateResultSet->AccessorSet();
  if (auto* R = dynamic_cast<TDozResultSet*>(FResultSet)) return R->AccessorSet();
  return nullptr;
}

namespace {

// The ON conditions of a FROM reference: left side, right side, then the join's own.
void ForEachJoinCondition(TDozSqlTableReference& Reference, const std::function<void(TDozSearchCondition*)>& Act) {
  if (!Reference.IsJoinedTable()) return;
  if (Reference.SqlTableReferenceLeft() != nullptr) ForEachJoinCondition(*Reference.SqlTableReferenceLeft(), Act);
  if (Reference.SqlTableReferenceRight() != nullptr) ForEachJoinCondition(*Reference.SqlTableReferenceRight(), Act);
  if (Reference.JoinCondition() != nullptr) Act(Reference.JoinCondition());
}

// Where a select expression's sub-query comparisons stand, in the order they are split and
// connected: WHERE, HAVING, then the select list (CASE conditions) and the ON conditions.
void ForEachSubQueryPlace(TDozSqlSelectExpression& Select, const std::function<void(TDozSearchCondition*)>& OnCondition,
                          const std::function<void(TDozExpression*)>& OnExpression) {
  OnCondition(Select.SearchCondition());
  OnCondition(Select.HavingCondition());
  for (int32_t I = 0; I < Select.SelectElementCount(); ++I)
    OnExpression(Select.GetSelectElement(I)->ScalarExpression());
  for (int32_t I = 0; I < Select.TableReferenceList().Count(); ++I)
    ForEachJoinCondition(*Select.TableReferenceList().GetItem(I), OnCondition);
}

}  // namespace

int16_t TDozQuery::SplitCommands() {
  if (IsSetOperation()) return TDozSetOperations(*this).SplitTableExpression();
  TDozSqlSelectExpression* Select = SelectExpression();
  if (Select == nullptr) return 0;
  ForEachSubQueryPlace(
      *Select, [this](TDozSearchCondition* Condition) { SplitSearchCondition(Condition); },
      [this](TDozExpression* Expression) { SplitExpression(Expression); });
  return FSubCommands != nullptr ? FSubCommands->SplitCommands() : 0;
}

void TDozQuery::RenameSplitQueries() {
  if (IsSetOperation()) {
    TDozSetOperations(*this).RenameTableExpression();
    return;
  }
  TDozSqlSelectExpression* Select = SelectExpression();
  if (Select == nullptr || FSubCommands == nullptr) return;
  int32_t Counter = 0;
  ForEachSubQueryPlace(
      *Select, [&](TDozSearchCondition* Condition) { ReplaceSubSelects(Condition, Counter); },
      [&](TDozExpression* Expression) { ReplaceSubSelects(Expression, Counter); });
}

bool TDozQuery::CheckOuterReference(const String& ColumnName, TDozSqlVariable*& Variable) {
  TDozSqlCommand* Parent = SqlQuery().ParentCommand();
  if (Parent == nullptr) return false;
  return Parent->CheckForOuterReference(&SqlQuery(), ColumnName, Variable);
}

int16_t TDozQuery::OpenTables() {
  TDozSqlSelectExpression* Select = SelectExpression();
  if (Select == nullptr || IsSetOperation()) return TDozSetOperations(*this).OpenTables();
  uint16_t Rights = 15;
  if (FCatalog.Exclusive()) Rights |= 256;
  std::vector<TDozSqlTableReference*> Plain;
  for (int32_t I = 0; I < Select->TableReferenceList().Count(); ++I)
    Select->TableReferenceList().GetItem(I)->CollectPlain(Plain);
  for (TDozSqlTableReference* Reference : Plain) {
    TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(Reference->TableName());
    if (RltnIdx <= 0) RltnIdx = FCatalog.TryOpenTable(Reference->TableName(), String(), Rights, true, false);
    if (RltnIdx < 0) return RltnIdx;
    TDozRelation& Base = *FCatalog.GetRelation(RltnIdx);
    const TDozRltnIdx Alias = FCatalog.OpenVirtualRelation(
        FCatalog.CalcTemporaryTableName(u"AliasFor" + Base.Name()), Base);
    if (Alias < 0) return Alias;
    IncludeRltnIdx(FUsedRelations, Alias);
    TDozRelation& AliasRelation = *FCatalog.GetRelation(Alias);
    AliasRelation.Temporary = true;
    const String Own = Reference->TableAlias().empty() ? Reference->TableName()
                                                       : Reference->TableAlias();
    Reference->SetInternalName(AliasRelation.StdName());
    Select->ReplaceAlias(Own, AliasRelation.StdName());
  }
  FContextAccessors = std::make_unique<TDozAccessorSet>(FCatalog, false);
  for (int Idx = 1; Idx <= 254; ++Idx)
    if (RltnIdxInSet(FUsedRelations, Idx))
      FContextAccessors->AddAccessor(
          std::make_unique<TDozAccessor>(*FCatalog.GetRelation(Idx), u"Statement_Context"));
  std::vector<String> Missing;
  for (int32_t I = 0; I < Select->TableReferenceList().Count(); ++I)
    CollectMissingSides(*Select->TableReferenceList().GetItem(I), false, Missing);
  for (int32_t I = 0; I < FContextAccessors->AccessorCount(); ++I) {
    TDozAccessor& A = *FContextAccessors->GetAccessorAt(I);
    for (const String& Name : Missing)
      if (SameText(A.Relation().StdName(), Name)) A.SetMayLackRecord(true);
  }
  FContext = std::make_unique<TTplContext>(nullptr, FContextAccessors.get());
  FEnvironment = std::make_unique<TTplDbEnvironment>(nullptr, &FCatalog);
  FEnvironment->SetAvailableRltnIdxs(FUsedRelations);
  return ExpandSelectList();
}

int16_t TDozQuery::ExpandSelectList() {
  TDozSqlSelectExpression& Select = *SelectExpression();
  std::vector<std::pair<std::unique_ptr<TDozSqlSelectElement>, String>> Elements;
  while (Select.SelectElementCount() > 0) {
    const String Label = Select.LabelList()[0];
    Elements.emplace_back(Select.RemoveSelectElement(0), Label);
  }
  int16_t Result = 0;
  auto AddColumns = [&](TDozAccessor& A) {
    TDozRelation& R = A.Relation();
    for (int16_t No = 1; No <= R.GetColumnCount(); ++No)
      Select.AddSelectElement(std::make_unique<TDozSqlSelectElement>(
          String(),
          TDozExpression::CreateSimple(TDozTerm::CreateSimple(TDozSimpleFactor::CreateColumnReference(
              R.StdName() + u"." + R.GetColumnDef(No)->Name)))));
  };
  for (auto& [Element, Label] : Elements) {
    if (Element->IsScalarExpression()) {
      TDozSqlSelectElement* Kept = Element.get();
      Select.AddSelectElement(std::move(Element));
      Select.AddLabelForSelectElement(Label, Kept);
    } else if (Element->IsQualifiedAsterisk()) {
      TDozAccessor* Found = nullptr;
      for (int32_t I = 0; I < FContextAccessors->AccessorCount(); ++I) {
        TDozAccessor* A = FContextAccessors->GetAccessorAt(I);
        if (SameText(A->Relation().StdName(), Element->TableName())) Found = A;
      }
      if (Found != nullptr)
        AddColumns(*Found);
      else
        Result = FCatalog.Services().SetLastError(50, {Element->TableName()});
    } else {
      for (int32_t I = 0; I < FContextAccessors->AccessorCount(); ++I)
        AddColumns(*FContextAccessors->GetAccessorAt(I));
    }
  }
  return Result;
}

int32_t TDozQuery::SortItemElement(const String& Name) const {
  TDozSqlSelectExpression& Select = *SelectExpression();
  int32_t Number = 0;
  if (TryStrToInt(Name, Number)) return Number >= 1 && Number <= Select.SelectElementCount() ? Number : 0;
  for (int32_t E = 0; E < Select.SelectElementCount(); ++E) {
    const String& Label = Select.LabelList()[static_cast<size_t>(E)];
    if (!Label.empty() && CompareTextFolded(Label, Name) == 0) return E + 1;
  }
  TDozRltnIdx RltnIdx = 0;
  int16_t FieldNo = 0;
  if (!FCatalog.FindField(Name, FUsedRelations, false, RltnIdx, FieldNo)) return 0;
  for (int32_t E = 0; E < Select.SelectElementCount(); ++E) {
    TDozExpression& Expression = *Select.GetSelectElement(E)->ScalarExpression();
    auto* Factor = Expression.IsColumnName() ? dynamic_cast<TDozSimpleFactor*>(Expression.SingleFactor())
                                             : nullptr;
    if (Factor != nullptr && Factor->RltnIdx() == RltnIdx && Factor->FieldNo() == FieldNo) return E + 1;
  }
  return 0;
}

int16_t TDozQuery::SortItemError(int16_t Result) const {
  TDozServices& Services = FCatalog.Services();
  if (Services.LastErrorCode() != 50 && Services.LastErrorCode() != 98) return Result;
  const TDozSqlSortSpecificationList& Order = SqlQuery().SortOrder();
  for (int32_t I = 0; I < Order.Count(); ++I) {
    const TDozSqlSortSpecification& Item = *Order.GetItem(I);
    const String& Message = Services.LastErrorMsg();
    if (Message.find(u"\"" + Item.ColumnNameOrIdx() + u"\"") != String::npos ||
        Message.find(u"${" + Item.ColumnNameOrIdx() + u"}") != String::npos) {
      Services.SetLastError(50, {Item.NameAsWritten()});
      return Result;
    }
  }
  return Result;
}

String TDozQuery::OrderText() const {
  const TDozSqlSortSpecificationList& Order = SqlQuery().SortOrder();
  String Text;
  for (int32_t I = 0; I < Order.Count(); ++I) {
    const TDozSqlSortSpecification& Item = *Order.GetItem(I);
    const int32_t ElementNo = SortItemElement(Item.ColumnNameOrIdx());
    const String Column = ElementNo > 0 ? IntToStr(ElementNo) : Item.ColumnNameOrIdx();
    Text += (I > 0 ? u", " : u"") + String(Item.Asc() ? u"" : u"-") + u"${" + Column + u"}";
  }
  return Text;
}

int16_t TDozQuery::BuildGroupKey(String& Key) {
  TDozSqlSelectExpression& Select = *SelectExpression();
  Key.clear();
  for (int32_t G = 0; G < Select.GroupByExpressionCount(); ++G) {
    const String Text = Select.GetGroupByExpression(G)->SqlText();
    int32_t Column = 0, Found = 0;
    for (int32_t I = 0; I < Select.SelectElementCount() && Found == 0; ++I) {
      const TDozSqlSelectElement& E = *Select.GetSelectElement(I);
      if (IsAggregatedElement(E)) continue;
      ++Column;
      if (SameSqlText(E.GetSqlText(), Text)) Found = Column;
    }
    // The error names the term as the statement wrote it, not by its table's internal alias.
    if (Found == 0)
      return FCatalog.Services().SetLastError(172, {Select.GetGroupByExpression(G)->WrittenText()});
    if (!Key.empty()) Key += u", ";
    Key += u"$" + IntToStr(Found);
  }
  return 0;
}

int16_t TDozQuery::BuildSchema(bool Intermediate,
                               std::vector<std::unique_ptr<TDozColumnDef>>& Columns,
                               TDozColumnOrigins& Origins) {
  TDozSqlSelectExpression& Select = *SelectExpression();
  const bool OneTable = FContextAccessors->AccessorCount() == 1;
  for (int32_t I = 0; I < Select.SelectElementCount(); ++I) {
    const TDozSqlSelectElement& Element = *Select.GetSelectElement(I);
    TDozExpression& Expression = *Element.ScalarExpression();
    const bool Aggregated = Expression.IsAggregated();
    if (Intermediate && Aggregated) continue;
    const String Label = Select.LabelList()[static_cast<size_t>(I)];
    std::unique_ptr<TDozColumnDef> Column;
    auto Origin = std::make_unique<TDozColumnOrigin>();
    auto* Factor = Expression.IsColumnName()
                       ? dynamic_cast<TDozSimpleFactor*>(Expression.SingleFactor())
                       : nullptr;
    if (Factor != nullptr && Factor->Accessor() != nullptr) {
      const TDozColumnDef& Base = *Factor->Accessor()->Relation().GetColumnDef(Factor->FieldNo());
      if (Base.ColumnType() == kColumnTypeRecordId && !(OneTable && FQueryType == tqtSimple))
        Column = TDozColumnDef::CreateColumnDef(
            Base.Name, TDozDataType::GetDataType(kColumnTypeInteger, true, kTableLevel),
            kColumnNullable);
      else
        Column = Base.Clone();
      // A row without a record of the column's table has no value for it.
      if (Factor->Accessor()->MayLackRecord() && !Column->Nullable())
        Column->SetNullable(true, Column->DataType->Level());
      Column->BaseRltnIdx = Factor->RltnIdx();
      Column->BaseFieldNo = Factor->FieldNo();
      if (!Label.empty()) Column->Name = Label;
    } else {
      const TDozDataType* Type = Expression.DataType();
      Column = TDozColumnDef::CreateColumnDef(
          Label.empty() ? Expression.SqlText().substr(0, kMaxNameLength) : Label, Type,
          static_cast<uint16_t>(1 | (Type->Nullable() ? kColumnNullable : 0)));
      if (Column == nullptr) return FCatalog.Services().SetLastError(144, {Expression.SqlText()});
      if (Intermediate && !Aggregated) {
        Origin->Kind = qckCalculated;
        auto Calc = std::make_unique<TDozSqlCalculation>(Expression.SourceText(), FEnvironment.get(),
                                                         FContext.get());
        Calc->SetOuterReferenceCallback(OuterReferenceCallback());
        if (HoldsSubQueryComparison(Expression)) {
          // Its sub-query comparisons (CASE conditions) read the results of this query's
          // sub-commands: a copy of the prepared tree keeps them connected.
          Calc->SetPreparedExpression(Expression.CreateCopy());
        } else {
          Calc->Prepare(FContextAccessors.get(), TDozPrepareOptions(), nullptr);
          // Parsed from text with the tables' internal names: its errors name the columns as
          // the statement wrote them («a.f», not the alias's internal table name).
          if (Calc->Expression() != nullptr) Calc->Expression()->TakeNamesAsWritten(Expression);
        }
        Origin->Calculation = std::move(Calc);
      }
    }
    Column->Name = UniqueColumnName(Columns, Column->Name);
    Columns.push_back(std::move(Column));
    Origins.push_back(std::move(Origin));
  }
  return 0;
}

int16_t TDozQuery::CreateResult(TDozSqlVariableList& Parameters) {
  if (IsSetOperation() || IsTableReference()) {
    const int16_t Result = TDozSetOperations(*this).CreateResult();
    if (Result < 0 || FResultSet == nullptr) return Result < 0 ? Result : -52;
    FResultSet->Temporary = true;
    SqlQuery().SetResultSet(FResultSet);
    FResultAccessor = std::make_unique<TDozAccessor>(*FResultSet, u"Statement_ResultSetHolder");
    return 0;
  }
  TDozSqlSelectExpression* Select = SelectExpression();
  if (Select == nullptr) return FCatalog.Services().SetLastError(52, String());
  const bool HasAggregate = GroupsByAggregates();
  if (HasAggregate)
    for (int32_t I = 0; I < Select->SelectElementCount(); ++I) {
      const TDozSqlSelectElement& E = *Select->GetSelectElement(I);
      if (IsAggregatedElement(E)) continue;
      // A constant is the same in every group.
      if (E.ScalarExpression() != nullptr && E.ScalarExpression()->IsConstant()) continue;
      bool Grouped = false;
      for (int32_t G = 0; G < Select->GroupByExpressionCount(); ++G)
        if (SameSqlText(E.GetSqlText(), Select->GetGroupByExpression(G)->SqlText())) Grouped = true;
      if (!Grouped) {
        const TDozExpression* Written = E.ScalarExpression();
        return FCatalog.Services().SetLastError(
            172, {Written != nullptr ? Written->WrittenText() : E.GetSqlText()});
      }
    }
  String SortOrder;
  if (Select->GroupByExpressionCount() > 0) {
    FQueryType = tqtGrouping;
    const int16_t Result = BuildGroupKey(FGroupKey);
    if (Result < 0) return Result;
    SortOrder = FGroupKey;
  } else if (HasAggregate || Select->IsDistinct()) {
    FQueryType = tqtGrouping;
    FGroupKey.clear();
  } else {
    FQueryType = tqtSimple;
    SortOrder = OrderText();
  }
  std::vector<std::unique_ptr<TDozColumnDef>> Columns;
  TDozColumnOrigins Origins;
  int16_t Result = BuildSchema(true, Columns, Origins);
  if (Result < 0) return Result;
  auto Rows = std::make_unique<TDozResultSet>(FCatalog,
                                              FCatalog.CalcTemporaryTableName(u"SimpleResultSet"));
  Rows->SetRights(kNewResultRights);
  Rows->SetVariables(TDozSqlVariableList::CreateCopy(Parameters));
  Rows->SetSchema(std::move(Columns), std::move(Origins));
  BindParameters(*Rows->Parameters());
  Result = Rows->SetSortOrder(SortOrder);
  if (Result < 0) return SortItemError(Result);
  if (FQueryType == tqtSimple) Rows->SetTopCount(Select->TopCount());
  Result = Rows->Open(false);
  if (Result < 0) return Result;
  TDozResultSet* RowResult = Rows.get();
  RowResult->Temporary = true;
  const TDozRltnIdx RowIdx = FCatalog.AddRelation(std::move(Rows));
  if (RowIdx < 0) return RowIdx;
  if (FQueryType == tqtSimple) {
    FResultSet = RowResult;
    FResultRltnIdx = RowIdx;
  } else {
    FIntermediateResultSet = RowResult;
    FIntermediateRltnIdx = RowIdx;
    FIntermediateAccessor = std::make_unique<TDozAccessor>(*RowResult, u"Statement_IntermediateHolder");
    Columns.clear();
    Origins.clear();
    Result = BuildSchema(false, Columns, Origins);
    if (Result < 0) {
      ReleaseResults();
      return Result;
    }
    TDozColumnDefs Defs;
    // The group rows hold the values the select list gives them: a base column's calculation
    // or default does not come with its clone (calculated again over the group table's
    // columns, it failed with 50, or gave a constant where an outer join left the row empty).
    for (auto& C : Columns) {
      C->SetCalculation(nullptr);
      Defs.Add(std::move(C));
    }
    const TDozRltnIdx Table = TDozTableDefinition(FCatalog).CreateAndOpenTempTable(u"GroupResultSet", Defs);
    if (Table < 0) {
      ReleaseResults();
      return Table;
    }
    FResultRltnIdx = Table;
    FResultSet = FCatalog.GetRelation(Table);
  }
  FResultSet->Temporary = true;
  SqlQuery().SetResultSet(FResultSet);
  FResultAccessor = std::make_unique<TDozAccessor>(*FResultSet, u"Statement_ResultSetHolder");
  return 0;
}

void TDozQuery::BuildPlan(TDozResultSet& RowResult) {
  std::unique_ptr<TDozQueryExecutionPlan> Plan =
      BuildJoinPlan(FCatalog, *FContextAccessors, *FContext, *SelectExpression(), &SqlQuery());
  // Correlated sub-queries read this row's columns: their variables follow every candidate row.
  if (SqlQuery().HasOuterReferences())
    Plan->OnNeedOuterReferences = [this] { SqlQuery().UpdateOuterReferences(); };
  RowResult.SetAccessors(std::move(FContextAccessors));
  RowResult.SetQueryExecutionPlan(std::move(Plan));
  FContextAccessors.reset();
}

int16_t TDozQuery::InitExecution() {
  const int16_t Result = TDozCommand::InitExecution();
  if (Result < 0) return Result;
  try {
    TDozResultSet* Rows =
        FQueryType == tqtSimple ? static_cast<TDozResultSet*>(FResultSet) : FIntermediateResultSet;
    if (Rows != nullptr) BuildPlan(*Rows);
    return 0;
  } catch (const Exception&) {
    return RecordPreparationFailure(FCatalog.Services());
  }
}

void TDozQuery::UpdateParameterValues(TDozSqlVariableList& Parameters) {
  if (FIntermediateResultSet != nullptr) FIntermediateResultSet->UpdateVariableValues(Parameters);
  if (auto* R = dynamic_cast<TDozResultSet*>(FResultSet)) R->UpdateVariableValues(Parameters);
  TDozCommand::UpdateParameterValues(Parameters);
}

int32_t TDozQuery::RunRowResult(TDozResultSet& RowResult) {
  const int16_t Result = RowResult.Recalc();
  return Result < 0 ? -60 : 0;
}

int32_t TDozQuery::Execute() {
  int32_t Result = TDozCommand::Execute();
  if (Result < 0) return Result;
  // The full-text predicates of the WHERE condition hold their hits before the plan reads a row.
  if (FQueryType == tqtSimple || (FQueryType == tqtGrouping && FIntermediateResultSet != nullptr)) {
    Result = SearchFullText(SelectExpression()->SearchCondition());
    if (Result < 0) return Result;
  }
  if (FQueryType == tqtSimple) {
    Result = RunRowResult(static_cast<TDozResultSet&>(*FResultSet));
  } else if (FQueryType == tqtGrouping && FIntermediateResultSet != nullptr) {
    // Grouping reads the rows as it needs them; DISTINCT reads the filled intermediate rows.
    // A HAVING condition is tested per group, so it groups also without aggregates.
    if (GroupsByAggregates() || SelectExpression()->HavingCondition() != nullptr) {
      Result = Group();
    } else {
      Result = RunRowResult(*FIntermediateResultSet);
      if (Result >= 0) Result = MakeDistinct();
    }
  } else if (IsSetOperation() || IsTableReference()) {
    // An operand that reads a column of an enclosing query is this query's to run again when
    // that column's value has changed (the list above passes over it); a failure raises, as
    // the recalculation of any sub-query does.
    for (int32_t I = 0; I < GetSubCommandCount(); ++I)
      if (auto* Operand = dynamic_cast<TDozQuery*>(FSubCommands->GetCommand(I));
          Operand != nullptr && Operand->SqlQuery().IsCorrelated() && Operand->SqlQuery().MustRecalc())
        Operand->SqlQuery().Recalc();
    Result = TDozSetOperations(*this).Execute();
  }
  if (FResultRltnIdx > 0) FCatalog.CheckFiles(FResultRltnIdx);
  return Result < 0 ? Result : 0;
}

namespace {

void ResetAggregations(const TDozGroupExpressions& Group) {
  // The select list's functions are reached through the tree's own walk (no cast per node).
  for (TDozExpression* E : Group.Elements) E->ResetAggregations();
  if (Group.Having != nullptr) {
    TDozAggregationsVisitor Visitor(true);
    Group.Having->TraverseDepthFirst(Visitor);
  }
}

void CalcAggregations(const TDozGroupExpressions& Group) {
  for (TDozExpression* E : Group.Elements) E->CalcAggregations();
  if (Group.Having != nullptr) {
    TDozAggregationsVisitor Visitor(false);
    Group.Having->TraverseDepthFirst(Visitor);
  }
}

// When every select element is one aggregate function alone and there is no HAVING: those
// functions, which a row is then added to directly (the trees' walk reaches nothing else).
// Otherwise empty.
std::vector<TDozFunction*> LoneAggregates(const TDozGroupExpressions& Group) {
  std::vector<TDozFunction*> Functions;
  if (Group.Having != nullptr) return Functions;
  for (TDozExpression* E : Group.Elements) {
    const auto* Factor = dynamic_cast<TDozSimpleFactor*>(E->SingleFactor());
    TDozFunction* Function = Factor != nullptr && Factor->Expression() == nullptr ? Factor->SqlFunction() : nullptr;
    if (Function == nullptr || !Function->IsAggregation()) return {};
    Functions.push_back(Function);
  }
  return Functions;
}

// Whether copies of the tree compute as the tree does: every function in it is a plain SQL
// function (their copies take the prepared types; other kinds are computed from the tree itself).
class TDozPlainFunctionsVisitor : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override {
    if (auto* Function = dynamic_cast<TDozFunction*>(&Node))
      if (typeid(*Function) != typeid(TSqlStdFunction)) Plain = false;
    if (auto* Factor = dynamic_cast<TDozSimpleFactor*>(&Node))
      if (Factor->Kind() == sftOuterReference) Plain = false;
    return Plain;
  }
  bool Plain = true;
};

// The groups held while rows come: beyond this many, grouping sorts the rows instead.
constexpr size_t kMaxHeldGroups = 4096;

// The running count and value of one aggregate in one group (see
// TSqlStdFunction::SetRunningValue and SetRunningFloat).
struct TDozTally {
  int64_t Count = 0;
  int64_t Value = 0;
  double Real = 0;  // the value of a float tally
};

// Collects the aggregate functions of a tree.
class TDozAggregatesCollector : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override {
    if (auto* Function = dynamic_cast<TSqlStdFunction*>(&Node); Function && Function->IsAggregation())
      Found.push_back(Function);
    return true;
  }
  std::vector<TSqlStdFunction*> Found;
};

// The aggregates of the select list and HAVING when every one of them keeps a whole-number
// or float tally; else empty (the groups then hold copies of the trees).
std::vector<TSqlStdFunction*> TalliedAggregates(const TDozGroupExpressions& Own) {
  TDozAggregatesCollector Collector;
  for (TDozExpression* E : Own.Elements) E->TraverseDepthFirst(Collector);
  if (Own.Having != nullptr) Own.Having->TraverseDepthFirst(Collector);
  for (TSqlStdFunction* F : Collector.Found)
    if (!F->HasWholeNumberTally() && !F->HasFloatTally()) return {};
  return std::move(Collector.Found);
}

// An aggregate's argument that is a column read as stored: its record's field is tested and
// read in place, as computing the argument would copy it out and then test and read the copy.
struct TDozTalliedArgument {
  TSqlStdFunction* Function = nullptr;
  bool Float = false;                   // a float tally (else a whole-number one)
  TDozAccessor* Accessor = nullptr;     // null: the argument is computed
  const TDozDataType* Type = nullptr;   // the column's type, which is also the argument's
  const TDozFloatType* FloatColumn = nullptr;  // Type, when a float column is read in place
  int32_t Position = 0;
  // A count of the field the rows are looked up by (their stored key bytes): rows of the same
  // bytes are all null there or none is, so the test is made once for each bytes seen.
  bool CountsKeyField = false;
};

// Each tallied aggregate with the column its argument reads in place when it is one (see
// TSqlStdFunction::StoredArgument) and, unless only counted, a whole number or, for a float
// tally, a float.
std::vector<TDozTalliedArgument> TalliedArguments(const std::vector<TSqlStdFunction*>& Aggregates) {
  std::vector<TDozTalliedArgument> Arguments;
  for (TSqlStdFunction* F : Aggregates) {
    TDozTalliedArgument& A = Arguments.emplace_back();
    A.Function = F;
    A.Float = !F->HasWholeNumberTally();
    TSqlStdFunction::TStoredArgument Stored;
    if (!F->StoredArgument(Stored)) continue;
    if (F->SqlFunction() != sftCount &&
        !(A.Float ? Stored.Type->ColumnType() == kColumnTypeFloat : Stored.Type->IsIntegerType()))
      continue;
    A.Accessor = Stored.Accessor;
    A.Type = Stored.Type;
    if (A.Float) A.FloatColumn = dynamic_cast<const TDozFloatType*>(Stored.Type);
    A.Position = Stored.Position;
  }
  return Arguments;
}

// Whether some tally is a float one: its value depends on the order in which the rows come.
bool HasFloatTallies(const std::vector<TDozTalliedArgument>& Aggregates) {
  return std::any_of(Aggregates.begin(), Aggregates.end(),
                     [](const TDozTalliedArgument& A) { return A.Float; });
}

// Adds a float argument to a float tally, as TSqlStdFunction::CalcAggregations adds it to its
// running value; false for a value or sum that is not a number (the trees then decide).
bool AddToFloatTally(TSqlStdFunction& F, double V, TDozTally& T) {
  if (std::isnan(V)) return false;
  if (T.Count == 0) {
    T.Real = V;
  } else if (F.SqlFunction() == sftSum || F.SqlFunction() == sftAvg) {
    T.Real += V;
    if (std::isnan(T.Real)) return false;
  } else if (F.ReplacesRunningFloat(T.Real, V)) {
    T.Real = V;
  }
  ++T.Count;
  return true;
}

// Adds the current row to the tallies of a group, as TSqlStdFunction::CalcAggregations adds it
// to its running value; false when a sum leaves 64 bits or a float sum is not a number (the
// trees then decide what happens). `Field` is the caller's value that refers to a field read in
// place: only its code and address change, so it is made once, not for every row.
// KeyNull: whether the row's key field is null (1) or not (0), when known (else -1).
bool AddToTallies(const std::vector<TDozTalliedArgument>& Aggregates, std::vector<TDozTally>& Tallies,
                  TDozDataValue& Field, int8_t KeyNull) {
  for (size_t I = 0; I < Aggregates.size(); ++I) {
    const TDozTalliedArgument& A = Aggregates[I];
    if (A.CountsKeyField && KeyNull >= 0) {
      if (KeyNull == 0) ++Tallies[I].Count;
      continue;
    }
    TSqlStdFunction& F = *A.Function;
    if (const TDozFloatType* Column = A.FloatColumn) {
      double V;
      if (Column->ReadField(A.Accessor->GetRecordPtr() + A.Position, V) &&
          !AddToFloatTally(F, V, Tallies[I]))
        return false;
      continue;
    }
    const TDozDataType* Type = A.Type;
    const TDozDataValue* Value = &Field;
    if (A.Accessor != nullptr) {
      Type->SetReference(Field, A.Accessor->GetRecordPtr() + A.Position);
    } else {
      TDozRltnIdxSet Relations;
      TDozExpression& Argument = *F.GetArgument(0);
      Argument.Calculate(Argument.ResultValue, Relations);
      Type = Argument.DataType();
      Value = &Argument.ResultValue;
    }
    if (Type->IsNull(*Value)) continue;  // a row with a null argument is skipped
    TDozTally& T = Tallies[I];
    if (A.Float) {
      if (!AddToFloatTally(F, Type->GetDouble(*Value), T)) return false;
      continue;
    }
    if (F.SqlFunction() != sftCount) {
      const int64_t V = Type->GetInteger(*Value);
      if (T.Count == 0) {
        T.Value = V;
      } else if (F.SqlFunction() == sftSum) {
        if (__builtin_add_overflow(T.Value, V, &T.Value)) return false;
      } else if (F.SqlFunction() == sftMax ? V > T.Value : V < T.Value) {
        T.Value = V;
      }
    }
    ++T.Count;
  }
  return true;
}

// Counts the stored columns an expression reads; outer references make it depend on more.
class TDozColumnFactorsCounter : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override {
    if (auto* Factor = dynamic_cast<TDozSimpleFactor*>(&Node)) {
      if (Factor->Kind() == sftColumn) ++Columns;
      if (Factor->Kind() == sftOuterReference) Outer = true;
    }
    return true;
  }
  int32_t Columns = 0;
  bool Outer = false;
};

// Whether a whole-number column is read as it is stored, with nothing done to it.
const TDozSimpleFactor* WholeNumberColumn(TDozExpression& E) {
  if (!E.IsColumnName()) return nullptr;
  auto* Factor = dynamic_cast<TDozSimpleFactor*>(E.SingleFactor());
  if (Factor == nullptr || Factor->Kind() != sftColumn || Factor->Sign() != sfsNone ||
      Factor->Accessor() == nullptr)
    return nullptr;
  const TDozColumnDef* Column = Factor->Accessor()->Relation().GetColumnDef(Factor->FieldNo());
  if (Column == nullptr) return nullptr;
  switch (Column->ColumnType()) {
    case kColumnTypeInteger:
    case kColumnTypeSmallInt:
    case kColumnTypeByte:
    case kColumnTypeBigInt:
    case kColumnTypeRecordId:
      return Factor;
    default:
      return nullptr;
  }
}

// A column name without its table.
String UnqualifiedName(const String& Name) {
  const size_t Dot = Name.rfind(u'.');
  return Dot == String::npos ? Name : Name.substr(Dot + 1);
}

// Whether every column E reads lies inside one of its aggregates; Outer tells whether it reads
// a column of an outer query (then false).
bool ReadsOnlyAggregates(TDozExpression& E, bool& Outer) {
  TDozColumnFactorsCounter All;
  E.TraverseDepthFirst(All);
  Outer = All.Outer;
  if (Outer) return false;
  TDozAggregatesCollector Aggregates;
  E.TraverseDepthFirst(Aggregates);
  TDozColumnFactorsCounter Aggregated;
  for (TSqlStdFunction* F : Aggregates.Found) F->TraverseDepthFirst(Aggregated);
  return Aggregated.Columns == All.Columns;
}

// Whether the groups come out the same whatever order their rows come in: each aggregate keeps
// a whole-number tally (no order in a count, sum, least or greatest), no HAVING, and every
// column read outside an aggregate is a whole-number column the rows are grouped by, equal in
// all rows of a group, so that the group's last row gives the same values as any other.
bool GroupsIgnoreRowOrder(TDozSqlSelectExpression& Select, const TDozGroupExpressions& Own,
                          bool Tallying, TDozRelation& Result) {
  if (!Tallying || Own.Having != nullptr) return false;
  for (TDozExpression* E : Own.Elements) {
    bool Outer = false;
    if (ReadsOnlyAggregates(*E, Outer)) continue;
    if (Outer) return false;
    const TDozSimpleFactor* Column = WholeNumberColumn(*E);
    if (Column == nullptr) return false;
    // The GROUP BY terms are named columns of the one relation (no result column of another
    // element bears the name).
    TDozRelation& Relation = Column->Accessor()->Relation();
    bool Grouped = false;
    for (int32_t I = 0; I < Select.GroupByExpressionCount() && !Grouped; ++I) {
      TDozExpression& Term = *Select.GetGroupByExpression(I);
      const auto* Key = Term.IsColumnName() ? dynamic_cast<TDozSimpleFactor*>(Term.SingleFactor()) : nullptr;
      if (Key == nullptr || Key->Sign() != sfsNone) continue;
      const String Name = UnqualifiedName(Key->ColumnNameOrLiteral());
      if (Relation.FindColumn(Name, false) != Column->FieldNo()) continue;
      bool Shadowed = false;
      for (int16_t No = 1; No <= Result.GetColumnCount(); ++No)
        if (SameText(Result.GetColumnDef(No)->Name, Name) &&
            (static_cast<size_t>(No - 1) >= Own.Elements.size() || Own.Elements[No - 1] != E))
          Shadowed = true;
      Grouped = !Shadowed;
    }
    if (!Grouped) return false;
  }
  return true;
}

// Whether the group rows read nothing of a row but aggregates and the one stored column `Key`
// is looked up by (its field at `Position` of `Source`): a row of a group whose key bytes are
// the bytes of the group's last row then writes the same group row as that last row, and need
// not become the last row.
bool GroupRowsReadOnlyTheKeyField(const TDozGroupExpressions& Own, TDozAccessor* Source,
                                  int32_t Position) {
  if (Own.Having != nullptr) return false;
  for (TDozExpression* E : Own.Elements) {
    bool Outer = false;
    if (ReadsOnlyAggregates(*E, Outer)) continue;
    if (Outer) return false;
    if (!E->IsColumnName()) return false;
    const auto* Factor = dynamic_cast<const TDozSimpleFactor*>(E->SingleFactor());
    if (Factor == nullptr || Factor->Kind() != sftColumn || Factor->Sign() != sfsNone ||
        Factor->Accessor() != Source)
      return false;
    const TDozColumnDef* Column = Source->Relation().GetColumnDef(Factor->FieldNo());
    if (Column == nullptr || Column->Position != Position) return false;
  }
  return true;
}

// The aggregate an element is alone (no sign, no brackets), of the element's own type: what
// the element calculates is then that function's value as it stands. Null for another element.
TSqlStdFunction* LoneStdAggregate(const TDozExpression& E) {
  const auto* Factor = dynamic_cast<const TDozSimpleFactor*>(E.SingleFactor());
  if (Factor == nullptr || Factor->Kind() != sftFunction || Factor->Sign() != sfsNone ||
      Factor->DataType() != E.DataType())
    return nullptr;
  auto* F = dynamic_cast<TSqlStdFunction*>(Factor->SqlFunction());
  if (F == nullptr || !F->IsAggregation() || F->DataType() == nullptr || F->DataType() != E.DataType())
    return nullptr;
  return F;
}

std::vector<TSqlStdFunction*> LoneStdAggregates(const TDozGroupExpressions& Group) {
  std::vector<TSqlStdFunction*> Functions;
  for (const TDozExpression* E : Group.Elements) Functions.push_back(LoneStdAggregate(*E));
  return Functions;
}

// A group row's element that is a text or number column of the row it stands on, of the
// column's own type, is written from the column's stored image in place, without reading the
// value out first (an allocation for each group of a text, a call through the accessor's
// checks for a number). False, writing nothing, for any other element.
// The field's bytes come from KeyField where it names that field (the record is not read then).
bool WriteStoredValue(TDozAccessor& Target, int16_t FieldNo, const TDozExpression& Expression,
                      const TDozGroupKeyField* KeyField, int16_t& Written) {
  if (!Expression.IsColumnName()) return false;
  const auto* Factor = dynamic_cast<const TDozSimpleFactor*>(Expression.SingleFactor());
  if (Factor == nullptr || Factor->Kind() != sftColumn || Factor->Sign() != sfsNone) return false;
  TDozAccessor* Source = Factor->Accessor();
  if (Source == nullptr || Source->RecordNo() <= 0) return false;
  const TDozColumnDef* Column = Source->Relation().GetColumnDef(Factor->FieldNo());
  if (Column == nullptr || Column->DataType != Expression.DataType() ||
      (Column->ColumnType() != kColumnTypeString && Column->ColumnType() != kColumnTypeWideString &&
       dynamic_cast<const TDozIntegerType*>(Column->DataType) == nullptr &&
       dynamic_cast<const TDozFloatType*>(Column->DataType) == nullptr))
    return false;
  TDozDataValue Stored;
  if (KeyField != nullptr && KeyField->Accessor == Source && KeyField->Position == Column->Position) {
    // A reference is only read from.
    Column->DataType->SetReference(Stored, const_cast<uint8_t*>(KeyField->Bytes));
  } else {
    if (Source->EnsureRecBuf() < 0) return false;
    Column->DataType->SetReference(
        Stored, Source->ReadyRecordPtr() + Source->Relation().GetFieldPos(Factor->FieldNo()));
  }
  Written = Target.SetValue(FieldNo, Stored, *Column->DataType);
  return true;
}

// The hash of a row's key bytes for the maps of groups seen already, eight bytes at a time: the
// bytes of a whole field are hashed once for every row, cheaper than by the library's byte hash.
// With UpToPadding (the key is one column's field) the hash ends at the first eight zero bytes:
// a text is padded with zeros to the field's size, and two texts differ before their padding.
// Bytes equal give equal hashes either way; a key of several levels is hashed whole, as a short
// first level padded with zeros would otherwise give all its groups one hash.
struct TDozKeyBytesHash {
  using is_transparent = void;
  bool UpToPadding = false;
  size_t operator()(std::string_view Bytes) const {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    const char* At = Bytes.data();
    size_t Left = Bytes.size();
    uint64_t Hash = Left * kMultiplier;
    for (; Left >= 8; At += 8, Left -= 8) {
      uint64_t Word;
      std::memcpy(&Word, At, 8);
      if (Word == 0 && UpToPadding) return static_cast<size_t>(Hash ^ (Hash >> 32));
      Hash = (Hash ^ Word) * kMultiplier;
      Hash ^= Hash >> 29;
    }
    if (Left > 0) {
      // The last one to seven bytes, read as two overlapping halves (or single bytes), without
      // copying a length known only here.
      uint64_t Word;
      if (Left >= 4) {
        uint32_t Low, High;
        std::memcpy(&Low, At, 4);
        std::memcpy(&High, At + Left - 4, 4);
        Word = Low | (static_cast<uint64_t>(High) << 32);
      } else {
        Word = static_cast<uint8_t>(At[0]) | (static_cast<uint64_t>(static_cast<uint8_t>(At[Left / 2])) << 8) |
               (static_cast<uint64_t>(static_cast<uint8_t>(At[Left - 1])) << 16);
      }
      Hash = (Hash ^ Word) * kMultiplier;
      Hash ^= Hash >> 29;
    }
    Hash *= kMultiplier;
    return static_cast<size_t>(Hash ^ (Hash >> 32));
  }
};

// One group while rows come: its copies of the select list and HAVING (or the tallies of its
// aggregates), and its last row.
struct TDozHeldGroup {
  std::vector<std::unique_ptr<TDozExpression>> Elements;
  std::unique_ptr<TDozSearchCondition> Having;
  std::vector<TDozTally> Tallies;
  TDozResultSet::TRow LastRow;
  // The key bytes (an entry of the groups seen by their stored bytes) that the last row has,
  // when rows of the same bytes need not become the last row; else null.
  const std::string* LastRowBytes = nullptr;
  // Elements and Having as the grouping steps take them; made once, since every row of the
  // group is added through it (the owned nodes stay where they are when the group moves).
  TDozGroupExpressions View;
  std::vector<TDozFunction*> Aggregates;  // LoneAggregates of View

  void MakeView() {
    View.Elements.clear();
    for (const auto& E : Elements) View.Elements.push_back(E.get());
    View.Having = Having.get();
    Aggregates = LoneAggregates(View);
  }
  void AddRow() {
    if (Aggregates.empty()) {
      CalcAggregations(View);
      return;
    }
    for (TDozFunction* F : Aggregates) F->CalcAggregations();
  }
  const TDozGroupExpressions& Expressions() const { return View; }
};

}  // namespace

TDozGroupExpressions TDozQuery::OwnGroupExpressions() {
  TDozSqlSelectExpression& Select = *SelectExpression();
  TDozGroupExpressions Group;
  for (int32_t I = 0; I < Select.SelectElementCount(); ++I)
    Group.Elements.push_back(Select.GetSelectElement(I)->ScalarExpression());
  Group.Having = Select.HavingCondition();
  return Group;
}

void TDozQuery::AppendGroupRow(TDozAccessor& Target, const TDozGroupExpressions& Group,
                               const TDozGroupKeyField* KeyField,
                               const std::vector<TSqlStdFunction*>* Aggregates) {
  CheckEngineResult(Target.Append());
  for (size_t I = 0; I < Group.Elements.size(); ++I) {
    const int16_t FieldNo = static_cast<int16_t>(I + 1);
    const TDozColumnDef* Column = FResultSet->GetColumnDef(FieldNo);
    const int16_t Type = Column->ColumnType();
    if (Type == kColumnTypeMemo || Type == kColumnTypeBlob || Type == kColumnTypeWideMemo ||
        Type == 12)
      continue;
    TDozExpression& Expression = *Group.Elements[I];
    if (Aggregates != nullptr && (*Aggregates)[I] != nullptr)
      if (const TDozDataValue* Held = (*Aggregates)[I]->HeldAggregateValue()) {
        CheckEngineResult(Target.SetValue(FieldNo, *Held, *Expression.DataType()));
        continue;
      }
    if (int16_t Written = 0; WriteStoredValue(Target, FieldNo, Expression, KeyField, Written)) {
      CheckEngineResult(Written);
      continue;
    }
    TDozDataValue Value;
    Expression.Calculate(Value);
    const int16_t Written = Target.SetValue(FieldNo, Value, *Expression.DataType());
    Expression.DataType()->DoneValue(Value);
    CheckEngineResult(Written);
  }
  if (Group.Having == nullptr || Group.Having->Evaluate()) {
    const int16_t Posted = Target.Post();
    // A group that cannot be written is recorded; the other groups are still written.
    if (Posted < 0) {
      FGroupPostFailed = true;
      FCatalog.Services().SetLastError(static_cast<int16_t>(-Posted), String());
    }
  } else {
    Target.Cancel();
  }
}

int32_t TDozQuery::GroupRowsAsTheyCome(TDozAccessor& Target, const TDozSortDef* KeyDef,
                                       int32_t Top, bool Ordered) {
  TDozResultSet& Rows = *FIntermediateResultSet;
  const TDozGroupExpressions Own = OwnGroupExpressions();
  {
    TDozPlainFunctionsVisitor Visitor;
    for (TDozExpression* E : Own.Elements) E->TraverseDepthFirst(Visitor);
    if (Own.Having != nullptr) Own.Having->TraverseDepthFirst(Visitor);
    if (!Visitor.Plain) return 1;
  }
  const size_t KeySize = KeyDef != nullptr ? static_cast<size_t>(std::max<int32_t>(KeyDef->Size(), 4)) : 0;
  // A group's key: its index entry, and the entry's sort key (bytes whose unsigned order is the
  // entries' order where they differ; empty when the entry has none). Two sort keys that differ
  // order their groups by a byte comparison, without comparing the entries level by level.
  struct TGroupKey {
    std::string Entry;
    std::string Sort;
  };
  auto KeyLess = [&Rows, KeyDef](const TGroupKey& X, const TGroupKey& Y) {
    // Without GROUP BY every row is of the one group.
    if (KeyDef == nullptr) return false;
    if (!X.Sort.empty() && !Y.Sort.empty())
      if (const int Order = X.Sort.compare(Y.Sort); Order != 0) return Order < 0;
    bool Unique = true;
    return Rows.IndexLessAt(reinterpret_cast<const uint8_t*>(X.Entry.data()),
                            reinterpret_cast<const uint8_t*>(Y.Entry.data()), 0, Unique, *KeyDef);
  };
  // Groups in key order, as the sorted rows would give them.
  std::map<TGroupKey, TDozHeldGroup, decltype(KeyLess)> Groups(KeyLess);
  // Rows whose key bytes were seen already go straight to their group, without comparing keys
  // level by level (rows not looked up by their stored bytes).
  std::unordered_map<std::string, TDozHeldGroup*, TDozKeyBytesHash, std::equal_to<>> SeenKeys;
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::max(Rows.RecordSize(), 1)));
  auto Scratch = std::make_unique<TDozLongIndexInfo>();
  auto* ScratchBytes = reinterpret_cast<uint8_t*>(Scratch.get());
  TGroupKey Key;
  bool TooMany = false;
  // With whole-number tallies a group keeps numbers instead of copies of the trees; the select
  // list's own trees take each group's tallies when its row is written.
  const std::vector<TSqlStdFunction*> Tallied = TalliedAggregates(Own);
  const std::vector<TDozTalliedArgument> TallyArguments = TalliedArguments(Tallied);
  const bool Tallying = !Tallied.empty();
  const std::vector<TSqlStdFunction*> OwnAggregates = LoneStdAggregates(Own);
  const bool AggregatesAlone = !LoneAggregates(Own).empty();
  TDozDataValue TallyField;
  bool Overflow = false;
  auto NewGroup = [&]() {
    TDozHeldGroup Group;
    if (Tallying) {
      Group.Tallies.resize(Tallied.size());
      return Group;
    }
    for (TDozExpression* E : Own.Elements) Group.Elements.push_back(E->CreateCopy());
    if (Own.Having != nullptr) Group.Having = Own.Having->Clone();
    Group.MakeView();
    ResetAggregations(Group.Expressions());
    return Group;
  };
  // Rows whose key columns hold bytes seen already belong to that row's group: their key need
  // not be assembled. A key of one column is looked up by the bytes where they lie in the
  // record (its rows without a record there are not looked up); a longer one by
  // KeyBytesAsStored.
  const bool ByStoredBytes = KeyDef != nullptr && Rows.KeyReadAsStored(*KeyDef);
  TDozResultSet::TStoredKeyField StoredField;
  if (ByStoredBytes) Rows.StoredKeyField(*KeyDef, StoredField);
  const bool LastRowByKeyBytes =
      StoredField.Accessor != nullptr &&
      GroupRowsReadOnlyTheKeyField(Own, StoredField.Accessor, StoredField.Position);
  // The groups by the stored key bytes of their rows, and whether those bytes hold a null key
  // field (-1 until a count of the field asks).
  struct TSeenBytes {
    TDozHeldGroup* Group;
    int8_t KeyNull = -1;
  };
  std::unordered_map<std::string, TSeenBytes, TDozKeyBytesHash, std::equal_to<>> SeenStored(
      0, TDozKeyBytesHash{StoredField.Accessor != nullptr});
  // The tallies that count the stored key field (one column looked up by where it lies).
  std::vector<TDozTalliedArgument> RowArguments = TallyArguments;
  bool CountsKeyField = false;
  const TDozDataType* KeyFieldType = nullptr;
  if (StoredField.Accessor != nullptr)
    for (TDozTalliedArgument& A : RowArguments)
      if (A.Function->SqlFunction() == sftCount && !A.Float && A.Accessor == StoredField.Accessor &&
          A.Position == StoredField.Position && A.Type != nullptr) {
        A.CountsKeyField = true;
        CountsKeyField = true;
        KeyFieldType = A.Type;
      }
  std::string_view Stored;      // the current row's stored key bytes, when HaveStored
  std::string StoredLevels;     // KeyBytesAsStored of the current row, for a longer key
  bool HaveStored = false;
  // Without GROUP BY every row is of the one group, found once.
  TDozHeldGroup* OnlyGroup = nullptr;
  std::string NewStored;  // the stored bytes of a row that HeldGroupOfKey looks up
  // The entry of SeenStored that holds the current row's stored bytes (null when not held).
  const std::string* StoredEntry = nullptr;
  TSeenBytes* StoredSeen = nullptr;
  // The group of the current row found by its key (null when too many groups are held).
  auto HeldGroupOfKey = [&]() -> TDozHeldGroup* {
    if (OnlyGroup != nullptr) return OnlyGroup;
    // Taken before the row is assembled, which may read its records again.
    if (HaveStored) NewStored.assign(Stored);
    if (KeyDef != nullptr) {
      std::fill(Buffer.begin(), Buffer.end(), 0);
      CheckEngineResult(Rows.AssembleRecord(Buffer.data()));
      std::fill(ScratchBytes, ScratchBytes + KeySize, 0);
      CheckEngineResult(Rows.CalcIndexInfo(Buffer.data(), *KeyDef, 0, *Scratch));
      Key.Entry.assign(reinterpret_cast<const char*>(ScratchBytes), KeySize);
    }
    TDozHeldGroup* Group = nullptr;
    // Rows looked up by their stored bytes reach this only with bytes not seen before, which
    // seldom give a key seen before: their keys are not kept.
    if (auto Seen = ByStoredBytes ? SeenKeys.end() : SeenKeys.find(Key.Entry); Seen != SeenKeys.end()) {
      Group = Seen->second;
    } else {
      if (KeyDef != nullptr) Rows.CalcIndexSortKey(ScratchBytes, *KeyDef, 0, Key.Sort);
      // One search finds the group or the place of a new one.
      auto Found = Groups.lower_bound(Key);
      if (Found == Groups.end() || KeyLess(Key, Found->first)) {
        if (Groups.size() >= kMaxHeldGroups) {
          TooMany = true;
          return nullptr;
        }
        Found = Groups.emplace_hint(Found, Key, NewGroup());
      }
      Group = &Found->second;
      if (!ByStoredBytes && SeenKeys.size() < 4 * kMaxHeldGroups) SeenKeys.emplace(Key.Entry, Group);
    }
    if (HaveStored && SeenStored.size() < 4 * kMaxHeldGroups) {
      auto& Entry = *SeenStored.emplace(NewStored, TSeenBytes{Group}).first;
      StoredEntry = &Entry.first;
      StoredSeen = &Entry.second;
    }
    if (KeyDef == nullptr) OnlyGroup = Group;
    return Group;
  };
  // Rows in any order: an index range is then read in file order, page after page.
  TDozQueryExecutionPlan* Plan = Rows.QueryExecutionPlan();
  struct TOrderFreeWalk {
    TDozQueryExecutionPlan* Plan;
    ~TOrderFreeWalk() {
      if (Plan != nullptr) Plan->SetRowOrderFree(false);
    }
  } OrderFree{GroupsIgnoreRowOrder(*SelectExpression(), Own, Tallying && !HasFloatTallies(TallyArguments),
                                    *FResultSet)
                   ? Plan
                   : nullptr};
  if (OrderFree.Plan != nullptr) OrderFree.Plan->SetRowOrderFree(true);
  const int16_t Walked = Rows.WalkRows([&] {
    TDozHeldGroup* Group = OnlyGroup;
    StoredEntry = nullptr;
    StoredSeen = nullptr;
    if (Group == nullptr) {
      HaveStored = false;
      if (TDozAccessor* A = StoredField.Accessor) {
        if (A->RecordNo() > 0) {
          Stored = std::string_view(reinterpret_cast<const char*>(A->GetRecordPtr() + StoredField.Position),
                                    static_cast<size_t>(StoredField.Size));
          HaveStored = true;
        }
      } else if (ByStoredBytes) {
        Rows.KeyBytesAsStored(*KeyDef, StoredLevels);
        Stored = StoredLevels;
        HaveStored = true;
      }
      if (HaveStored)
        if (auto Seen = SeenStored.find(Stored); Seen != SeenStored.end()) {
          Group = Seen->second.Group;
          StoredEntry = &Seen->first;
          StoredSeen = &Seen->second;
        }
      if (Group == nullptr) Group = HeldGroupOfKey();
      if (Group == nullptr) return false;
    }
    int8_t KeyNull = -1;
    if (CountsKeyField && StoredSeen != nullptr) {
      if (StoredSeen->KeyNull < 0) {
        TDozDataValue Key;
        KeyFieldType->SetReference(Key, StoredField.Accessor->GetRecordPtr() + StoredField.Position);
        StoredSeen->KeyNull = KeyFieldType->IsNull(Key) ? 1 : 0;
      }
      KeyNull = StoredSeen->KeyNull;
    }
    if (!Tallying) {
      Group->AddRow();
    } else if (!AddToTallies(RowArguments, Group->Tallies, TallyField, KeyNull)) {
      Overflow = true;
      return false;
    }
    // A select list of aggregates alone reads nothing of the group's last row.
    if (!AggregatesAlone && (StoredEntry == nullptr || Group->LastRowBytes != StoredEntry)) {
      Rows.CurrentRow(Group->LastRow);
      Group->LastRowBytes = LastRowByKeyBytes ? StoredEntry : nullptr;
    }
    return true;
  });
  if (Walked < 0) return -60;
  if (TooMany || Overflow) return 1;
  if (Groups.empty()) {
    if (SelectExpression()->GroupByExpressionCount() == 0) {
      ResetAggregations(Own);
      AppendGroupRow(Target, Own);
    }
    return 0;
  }
  for (auto& [GroupKey, Group] : Groups) {
    // Other select elements take the values of the group's last row, and so do the outer
    // references of HAVING's correlated sub-queries.
    Rows.PositionRow(Group.LastRow);
    if (Plan != nullptr && Plan->OnNeedOuterReferences) Plan->OnNeedOuterReferences();
    // The last row's key field is known by its bytes where the group rows read no other field.
    TDozGroupKeyField KeyField;
    if (Group.LastRowBytes != nullptr &&
        Group.LastRowBytes->size() == static_cast<size_t>(StoredField.Size)) {
      KeyField.Accessor = StoredField.Accessor;
      KeyField.Position = StoredField.Position;
      KeyField.Bytes = reinterpret_cast<const uint8_t*>(Group.LastRowBytes->data());
    }
    const TDozGroupKeyField* Known = KeyField.Accessor != nullptr ? &KeyField : nullptr;
    if (Tallying) {
      ResetAggregations(Own);
      for (size_t I = 0; I < Tallied.size(); ++I) {
        const TDozTally& T = Group.Tallies[I];
        if (TallyArguments[I].Float)
          Tallied[I]->SetRunningFloat(T.Count, T.Real);
        else
          Tallied[I]->SetRunningValue(T.Count, T.Value);
      }
      AppendGroupRow(Target, Own, Known, &OwnAggregates);
      if (Top >= 0 && !Ordered && FResultSet->GetRecordCount() >= Top) break;
      continue;
    }
    AppendGroupRow(Target, Group.Expressions(), Known);
    if (Top >= 0 && !Ordered && FResultSet->GetRecordCount() >= Top) break;
  }
  return 0;
}

void TDozQuery::GroupSortedRows(TDozAccessor& Target, const TDozSortDef* KeyDef, int32_t Top,
                                bool Ordered) {
  TDozSqlSelectExpression& Select = *SelectExpression();
  TDozResultSet& Rows = *FIntermediateResultSet;
  const TDozGroupExpressions Own = OwnGroupExpressions();
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::max(Rows.RecordSize(), 1)));
  TDozLongIndexInfo Current, Next;
  auto KeyOf = [&](int32_t Row, TDozLongIndexInfo& Key) {
    CheckEngineResult(Rows.ReadRecord(Row, Buffer.data()));
    if (KeyDef != nullptr) CheckEngineResult(Rows.CalcIndexInfo(Buffer.data(), *KeyDef, 0, Key));
  };
  auto Full = [&] { return Top >= 0 && !Ordered && FResultSet->GetRecordCount() >= Top; };
  ResetAggregations(Own);
  const int32_t Count = Rows.GetRecordCount();
  if (Count == 0) {
    if (Select.GroupByExpressionCount() == 0) AppendGroupRow(Target, Own);
    return;
  }
  KeyOf(1, Current);
  CalcAggregations(Own);
  for (int32_t Row = 2; Row <= Count; ++Row) {
    KeyOf(Row, Next);
    if (KeyDef != nullptr && !Rows.IsSameIndexKey(Current, Next, *KeyDef)) {
      CheckEngineResult(Rows.ReadRecord(Row - 1, Buffer.data()));
      AppendGroupRow(Target, Own);
      if (Full()) return;
      CheckEngineResult(Rows.ReadRecord(Row, Buffer.data()));
      ResetAggregations(Own);
    }
    CalcAggregations(Own);
    if (KeyDef != nullptr)
      std::memcpy(&Current, &Next, static_cast<size_t>(std::max<int32_t>(KeyDef->Size(), 4)));
  }
  if (!Full()) {
    CheckEngineResult(Rows.ReadRecord(Count, Buffer.data()));
    AppendGroupRow(Target, Own);
  }
}

int32_t TDozQuery::Group() {
  TDozSqlSelectExpression& Select = *SelectExpression();
  TDozResultSet& Rows = *FIntermediateResultSet;
  TDozServices& Services = FCatalog.Services();
  TDozAccessor& Target = *FCatalog.GetAccessor(FResultRltnIdx);
  // Re-execution starts from an empty table (and rebuilds the TOP index).
  if (FResultSet->ClearDat() < 0) return -60;
  String Order = OrderText();
  const bool Ordered = !Order.empty();
  if (!Ordered) Order = u"$1";
  const int32_t Top = Select.TopCount();
  // Without GROUP BY the result is one row (none when HAVING fails it): unless ORDER BY or TOP
  // ask for one, it needs no order index, and the cursor reads it in record order.
  const bool OneRow = Select.GroupByExpressionCount() == 0 && !Ordered && Top == kNoTopCount;
  int16_t IndexNo = kNoLiveResultIndex;
  if (!OneRow) {
    IndexNo = FResultSet->FindIndex(Order, TDozIndexFindOptions{tifoExact, tifoNoReverse});
    if (IndexNo < 0)
      IndexNo = FResultSet->CreateIndex(FResultSet->Name(), Order, false, 0, TDozProgressFunc());
    if (IndexNo < 0) return SortItemError(-60);
  }
  FLiveResultIndexNo = static_cast<uint8_t>(IndexNo);
  int32_t Result = 0;
  FGroupPostFailed = false;
  // The group rows go into the result table without entries in its order index, which is
  // built from them at once when they are all written (nothing reads the table before).
  auto* ResultTable = OneRow ? nullptr : dynamic_cast<TDozBaseTable*>(FResultSet);
  if (ResultTable != nullptr &&
      ResultTable->GetIndexFile(static_cast<TDozIndexNo>(IndexNo))->MustBeUnique())
    ResultTable = nullptr;
  // The groups are written in the order of their keys. An order index on the first column, when
  // that column is the first grouping term, takes the entries gathered as the group rows are
  // written as they are (its build checks their order and inserts what breaks it one by one).
  // (The index is opened first: its entries are made from its definition.)
  const bool InKeyOrder = ResultTable != nullptr && !Ordered && FirstColumnLeadsGroupKey() &&
                          ResultTable->CheckIndexOpen(static_cast<TDozIndexNo>(IndexNo), true);
  if (ResultTable != nullptr) ResultTable->DeferIndex(static_cast<TDozIndexNo>(IndexNo), InKeyOrder);
  struct TOrderBuilt {
    TDozBaseTable* Table;
    bool InOrder;
    ~TOrderBuilt() {
      if (Table != nullptr) Table->BuildDeferredIndexes(InOrder);
    }
  } OrderBuilt{ResultTable, InKeyOrder};
  // The group rows are written as one run of appends: the result table's locks are taken once
  // and its record count is written at the run's end, not with every row. A run refused leaves
  // each row to take them. The run ends before the order index is built, however the grouping
  // ends.
  struct TGroupRun {
    TDozBaseTable* Table;
    int16_t End() { return Table != nullptr ? std::exchange(Table, nullptr)->EndAppendRun() : 0; }
    ~TGroupRun() { End(); }
  } GroupRun{ResultTable != nullptr && ResultTable->BeginAppendRun() >= 0 ? ResultTable : nullptr};
  try {
    std::unique_ptr<TDozSortDef> KeyDef;
    if (!FGroupKey.empty() && Rows.CalcIndexDefinition(FGroupKey, false, KeyDef) < 0) return -60;
    Result = GroupRowsAsTheyCome(Target, KeyDef.get(), Top, Ordered);
    if (Result == 1) {
      Result = RunRowResult(Rows);
      if (Result == 0) GroupSortedRows(Target, KeyDef.get(), Top, Ordered);
    }
    if (GroupRun.End() < 0 && Result == 0) Result = -60;
    if (ResultTable != nullptr && ResultTable->BuildDeferredIndexes(InKeyOrder) < 0 && Result == 0)
      Result = -60;
    // TOP with ORDER BY: every group is computed, then only the first TOP in that order stay
    // (TOP 0: none, also of the one row written before the count was reached).
    if (Result == 0 && Top >= 0 && (Ordered || Top == 0)) KeepFirstRecords(static_cast<TDozIndexNo>(IndexNo), Top);
  } catch (const Exception&) {
    RecordCaught(Services);
    Result = -60;
  }
  FResultSet->Flush(false);
  if (Result == 0 && FGroupPostFailed) Result = -60;
  return Result;
}

bool TDozQuery::FirstColumnLeadsGroupKey() const {
  TDozSqlSelectExpression& Select = *SelectExpression();
  // The intermediate rows' columns are the select list's elements that are not aggregated.
  return Select.SelectElementCount() > 0 && !IsAggregatedElement(*Select.GetSelectElement(0)) &&
         (FGroupKey == u"$1" || FGroupKey.starts_with(u"$1,"));
}

bool TDozQuery::GroupsByAggregates() const {
  TDozSqlSelectExpression& Select = *SelectExpression();
  for (int32_t I = 0; I < Select.SelectElementCount(); ++I)
    if (IsAggregatedElement(*Select.GetSelectElement(I))) return true;
  return Select.HavingCondition() != nullptr && HoldsAggregate(*Select.HavingCondition());
}

void TDozQuery::KeepFirstRecords(TDozIndexNo IndexNo, int32_t Top) {
  TDozAccessor Reader(*FResultSet, u"Grouping");
  Reader.SetAccess(tatIndex, IndexNo, false);
  std::vector<int32_t> Beyond;
  int32_t Seen = 0;
  for (int16_t Code = Reader.First(); Code == 0; Code = Reader.Next())
    if (++Seen > Top) Beyond.push_back(Reader.RecordNo());
  // Highest first: a deletion moves only the last record, which is then one that stays.
  std::sort(Beyond.rbegin(), Beyond.rend());
  for (int32_t RecordNo : Beyond) {
    CheckEngineResult(Reader.GotoRecord(RecordNo));
    CheckEngineResult(Reader.DeleteRecord());
  }
}

int32_t TDozQuery::MakeDistinct() {
  TDozSqlSelectExpression& Select = *SelectExpression();
  TDozServices& Services = FCatalog.Services();
  // Re-execution starts from an empty table.
  if (FResultSet->ClearDat() < 0) return -60;
  auto Def = std::make_unique<TDozSortDef>(String());
  Def->IsUnique = true;
  std::vector<int16_t> Levels;
  const TDozSqlSortSpecificationList& Order = SqlQuery().SortOrder();
  for (int32_t I = 0; I < Order.Count(); ++I) {
    const String Item = Order.GetItem(I)->ColumnNameOrIdx();
    const int32_t ElementNo = SortItemElement(Item);
    int16_t FieldNo = ElementNo > 0 ? static_cast<int16_t>(ElementNo)
                                    : static_cast<int16_t>(FResultSet->FindColumn(Item, false));
    if (FieldNo < 1 || FieldNo > FResultSet->GetColumnCount())
      return Services.SetLastError(50, {Order.GetItem(I)->NameAsWritten()});
    if (!TDozRelation::CanIndexColumnType(FResultSet->GetColumnDef(FieldNo)->ColumnType()))
      return Services.SetLastError(162, {Item});
    TDozSortLevel& L = Def->Items[static_cast<size_t>(Def->LevelCount++)];
    const TDozColumnDef& C = *FResultSet->GetColumnDef(FieldNo);
    L.FieldNo = FieldNo;
    L.Kind = C.ColumnType();
    L.Size = C.Size;
    L.Descending = !Order.GetItem(I)->Asc();
    Levels.push_back(FieldNo);
  }
  for (int16_t No = 1; No <= FResultSet->GetColumnCount() && Def->LevelCount < kMaxSortLevels; ++No) {
    const TDozColumnDef& C = *FResultSet->GetColumnDef(No);
    if (std::find(Levels.begin(), Levels.end(), No) != Levels.end() ||
        !TDozRelation::CanIndexColumnType(C.ColumnType()))
      continue;
    TDozSortLevel& L = Def->Items[static_cast<size_t>(Def->LevelCount++)];
    L.FieldNo = No;
    L.Kind = C.ColumnType();
    L.Size = C.Size;
    if (C.DataType->IsStringType()) Def->IsVarSize = true;
  }
  Def->SetSize(CalcIndexInfoSize(*Def, FResultSet->Level()));
  int16_t IndexNo = FResultSet->FindIndex(*Def, TDozIndexFindOptions{tifoExact, tifoNoReverse});
  if (IndexNo < 0) IndexNo = FResultSet->CreateTempIndex(std::move(Def));
  if (IndexNo < 0) return IndexNo;
  FLiveResultIndexNo = static_cast<uint8_t>(IndexNo);
  TDozResultSet& Rows = *FIntermediateResultSet;
  TDozAccessor& Target = *FCatalog.GetAccessor(FResultRltnIdx);
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::max(Rows.RecordSize(), 1)));
  const int32_t Top = Select.TopCount();
  try {
    for (int32_t Row = 1; Row <= Rows.GetRecordCount(); ++Row) {
      CheckEngineResult(Rows.ReadRecord(Row, Buffer.data()));
      CheckEngineResult(Target.Append());
      for (int32_t I = 0; I < Select.SelectElementCount(); ++I) {
        TDozExpression& Expression = *Select.GetSelectElement(I)->ScalarExpression();
        TDozDataValue Value;
        Expression.Calculate(Value);
        const int16_t Written =
            Target.SetValue(static_cast<int16_t>(I + 1), Value, *Expression.DataType());
        Expression.DataType()->DoneValue(Value);
        CheckEngineResult(Written);
      }
      const int16_t Code = Services.LastErrorCode();
      const String Message = Services.LastErrorMsg();
      const int16_t Posted = Target.Post();
      if (Posted == -30) {
        // A row seen before: skipped, and its refusal is no error of the statement's (a
        // failure recorded before stays the last error).
        Target.Cancel();
        Services.StoreLastError(Code, Message);
        continue;
      }
      if (Posted < 0) return Posted;
    }
    // TOP takes the first of the distinct rows in the result's order (ORDER BY first).
    if (Top >= 0) KeepFirstRecords(static_cast<TDozIndexNo>(IndexNo), Top);
  } catch (const Exception&) {
    return RecordCaught(Services);
  }
  return 0;
}

void TDozQuery::ReleaseResults() {
  FIntermediateAccessor.reset();
  FResultAccessor.reset();
  if (FIntermediateRltnIdx > 0) {
    if (FIntermediateResultSet != nullptr && FIntermediateResultSet->AccessorSet() != nullptr &&
        FContextAccessors == nullptr)
      FContextAccessors = FIntermediateResultSet->DetachAccessors();
    FCatalog.TryCloseRelation(FIntermediateRltnIdx, false, true);
  }
  FIntermediateResultSet = nullptr;
  FIntermediateRltnIdx = 0;
  // The group table is temporary: closing it deletes its files.
  if (FResultRltnIdx > 0 && FQueryType == tqtGrouping)
    FCatalog.TryCloseRelation(FResultRltnIdx, false, true);
  FResultSet = nullptr;
  FResultRltnIdx = 0;
}

void TDozQuery::Unprepare() {
  FIntermediateAccessor.reset();
  if (FIntermediateRltnIdx > 0) FCatalog.TryCloseRelation(FIntermediateRltnIdx, false, true);
  FIntermediateResultSet = nullptr;
  FIntermediateRltnIdx = 0;
  // A query refused while it was prepared has opened its aliases but made no result.
  const bool Opened = FResultSet != nullptr || FContextAccessors != nullptr;
  if (FResultSet != nullptr) {
    FResultAccessor.reset();
    FResultSet = nullptr;
    // A group table nobody reads any more is closed, which deletes its files; one a cursor
    // still reads stays until its last close.
    if ((FQueryType == tqtGrouping || IsSetOperation()) &&
        FCatalog.IsRelationUnused(FResultRltnIdx) == 0)
      FCatalog.TryCloseRelation(FResultRltnIdx, false, true);
  }
  FResultRltnIdx = 0;
  SqlQuery().SetResultSet(nullptr);
  TDozCommand::Unprepare();
  // After the context's accessors are gone: a table reference's (and a bare «*»'s) context
  // still held its table's alias, which then stayed open and kept the table in use (175).
  if (Opened) FCatalog.CloseUnneededTables(true, false);
}

void TDozQuery::GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                                    TDozRltnIdxVector& Managed, int& ReadCount, int& WriteCount,
                                    int& ManagedCount) {
  TDozCommand::GetTouchedRelations(Read, Write, Managed, ReadCount, WriteCount, ManagedCount);
  if (!SqlQuery().IsCorrelated())
    for (int Idx = 1; Idx <= 254; ++Idx)
      if (RltnIdxInSet(FUsedRelations, Idx)) AddRltnIdxToVector(Read, ReadCount, Idx);
  if (FQueryType == tqtGrouping && FResultRltnIdx > 0)
    AddRltnIdxToVector(Write, WriteCount, FResultRltnIdx);
  if (IsSetOperation() || IsTableReference())
    TDozSetOperations(*this).GetTouchedRelations(Write, WriteCount);
}

// ======== TDozStatement ========

TDozStatement::TDozStatement(TDozCatalog& Catalog)
    : FCatalog(Catalog), FParameters(std::make_unique<TDozSqlVariableList>()) {}

TDozStatement::~TDozStatement() {
  Unprepare();
  FCommands.Clear();
}

int16_t TDozStatement::SetText(const String& Text) {
  // A prepared statement is unprepared first, so no command keeps results of the old text.
  if (FPrepared) Unprepare();
  FText.reset();
  FSplit = false;
  const int16_t Result = ParseCommands(Text);
  if (Result == 0) FText = Text;
  return Result;
}

int16_t TDozStatement::ParseCommands(const String& Text) {
  FCommands.Clear();
  TSqlParser Parser;
  Parser.SetStatementText(Text);
  try {
    std::unique_ptr<TDozSqlCommand> Command = Parser.ParseFirstStatement(&FCatalog);
    while (Command != nullptr) {
      Command->Optimize();
      FCommands.AddSqlCommand(FCatalog, std::move(Command));
      Command = Parser.ParseNextStatement(&FCatalog);
    }
  } catch (const ESqlParser& E) {
    FLastErrorRow = E.ErrorLineNo();
    FLastErrorCol = E.ErrorCharNo();
    FCatalog.Services().SetLastError(E);
    return -59;
  } catch (const EDozEngine& E) {
    // Refused while the conditions are optimised (TOP with ORDER BY in an IN sub-query: 187):
    // recorded and answered, not raised.
    FCommands.Clear();
    return FCatalog.Services().SetLastError(E);
  }
  return 0;
}

int16_t TDozStatement::AddParameter(const String& Name, int8_t ParamType, int32_t ParamSpec) {
  if (FParameters->FindVariable(Name) != nullptr) return -71;
  const TDozDataType* Type = nullptr;
  switch (ParamType) {
    case 0:
    case kUntypedVariableColumnType:
      break;
    case kColumnTypeString:
      Type = ParamSpec > 32764
                 ? TDozDataType::GetDataType(kColumnTypeMemo, true, kTableLevel)
                 : TDozDataType::GetStringType(kColumnTypeString, true,
                                               ParamSpec <= 0 ? 255 : ParamSpec, String(), kTableLevel);
      break;
    case kColumnTypeMemo:
      Type = TDozDataType::GetStringType(kColumnTypeString, true, 0, String(), kTableLevel);
      break;
    case kColumnTypeWideString:
      Type = ParamSpec > 16382
                 ? TDozDataType::GetDataType(kColumnTypeWideMemo, true, kTableLevel)
                 : TDozDataType::GetStringType(kColumnTypeWideString, true,
                                               ParamSpec <= 0 ? 255 : ParamSpec, String(), kTableLevel);
      break;
    case kColumnTypeWideMemo:
      Type = TDozDataType::GetStringType(kColumnTypeWideString, true, 0, String(), kTableLevel);
      break;
    case 22:
      Type = TDozDataType::GetDataType(kColumnTypeBlob, true, kTableLevel);
      break;
    default:
      Type = TDozDataType::GetDataType(ParamType, true, kTableLevel);
      break;
  }
  FParameters->AddVariable(std::make_unique<TDozSqlVariable>(Name, Type));
  return 0;
}

void TDozStatement::ClearParams() {
  for (int32_t I = 0; I < FParameters->Count(); ++I) FParameters->GetVariable(I)->Clear();
}

int16_t TDozStatement::SetParamValue(const String& Name, const TDozDataValue& DataValue,
                                     const TDozDataType& DataType) {
  TDozSqlVariable* Variable = FParameters->FindVariable(Name);
  // An unknown name is a failure the caller must see as one.
  if (Variable == nullptr) return FCatalog.Services().SetLastError(50, {Name});
  if (Variable->DataType() == nullptr) Variable->SetDataType(&DataType);
  try {
    Variable->SetValue(DataValue, DataType);
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
  return 0;
}

int16_t TDozStatement::SetParamValue(const String& Name, const void* ParamValue,
                                     int32_t ParamSize) {
  TDozServices& Services = FCatalog.Services();
  TDozSqlVariable* Variable = FParameters->FindVariable(Name);
  if (Variable == nullptr) {
    Services.SetLastError(50, {Name});
    return -43;
  }
  const int8_t Type = Variable->ColumnType();
  if (Type == kColumnTypeBlob || Type == 22) {
    if (ParamSize > 0) {
      TDozDataValue Value;
      const TDozDataType& Blob = *Variable->DataType();
      Blob.ConvertFromString(Value, String());
      Variable->SetNull();
      AnsiString Bytes(static_cast<const char*>(ParamValue), static_cast<size_t>(ParamSize));
      const TDozDataType* Ansi = TDozDataType::GetStringType(kColumnTypeString, true, 0, String(), kTableLevel);
      TDozDataValue Raw;
      Ansi->ConvertFromString(Raw, String(Bytes.begin(), Bytes.end()));
      Variable->SetValue(Raw, *Ansi);
      Ansi->DoneValue(Raw);
    } else {
      Variable->SetNull();
    }
    return 0;
  }
  if (ParamSize == -1) {
    if (Variable->DataType() == nullptr) Variable->SetDataType(TDozDataType::GetNullType(kTableLevel));
    Variable->SetNull();
    return 0;
  }
  const String Text(static_cast<const char16_t*>(ParamValue));
  TDozDataValue Value;
  const TDozDataType* ValueType = nullptr;
  if (Variable->DataType() == nullptr) {
    try {
      ParseLiteralValue(Text, Value, ValueType);
    } catch (...) {
      ValueType = nullptr;
      StrToColumnValue(Text, kColumnTypeWideString, Value, false, ValueType);
    }
    Variable->SetDataType(ValueType);
    Variable->SetValue(Value, *ValueType);
    ValueType->DoneValue(Value);
    return 0;
  }
  try {
    StrToColumnValue(Text, Type, Value, false, ValueType);
    Variable->SetValue(Value, *ValueType);
    ValueType->DoneValue(Value);
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    return -100;
  } catch (const Exception&) {
    Services.SetLastError(44, {u"\"" + Text + u"\"->" + Variable->DataType()->SqlName()});
    return -43;
  }
  return 0;
}

int16_t TDozStatement::Prepare() {
  // Preparing moves the sub-queries out of the command trees into sub-commands, which Unprepare
  // frees: a statement prepared again starts from its text parsed anew. Before, the trees still
  // named the sub-query results of the first Prepare, and preparing again failed (88).
  if (FSplit && FText.has_value()) {
    if (FPrepared) Unprepare();
    if (const int16_t Parsed = ParseCommands(*FText); Parsed < 0) return Parsed;
  }
  FSplit = true;
  for (int32_t I = 0; I < FCommands.CommandCount(); ++I)
    if (auto* Query = dynamic_cast<TDozQuery*>(FCommands.GetCommand(I)))
      Query->SetRequestedCursorType(FRequestedCursorType);
  int16_t Result = 0;
  try {
    Result = FCommands.SplitCommands();
  } catch (const EDozEngine& E) {
    // A sub-query the statement refuses (TOP with ORDER BY in IN, 187).
    Result = FCatalog.Services().SetLastError(E);
  }
  if (Result >= 0) Result = FCommands.SetupTables(*FParameters);
  if (Result >= 0) Result = FCommands.InitExecution();
  if (Result < 0) {
    FCommands.Unprepare();
    return Result;
  }
  FPrepared = true;
  return 0;
}

int32_t TDozStatement::Execute() {
  if (!FPrepared) return -46;
  TDozRltnIdxVector Read, Write, Managed;
  EmptyVector(Read);
  EmptyVector(Write);
  EmptyVector(Managed);
  int ReadCount = 0, WriteCount = 0, ManagedCount = 0;
  FCommands.GetTouchedRelations(Read, Write, Managed, ReadCount, WriteCount, ManagedCount);
  for (int I = 0; I < ManagedCount && I < kMaxRltnIdx && Managed[static_cast<size_t>(I)] >= 0; ++I)
    for (TDozRltnIdxVector* V : {&Read, &Write})
      for (TDozRltnIdx& R : *V)
        if (R == Managed[static_cast<size_t>(I)]) R = 0;
  if (FCatalog.AcquireWriteLocks(Write) < 0) return -47;
  if (FCatalog.AcquireReadLocks(Read) < 0) {
    FCatalog.ReleaseWriteLocks(Write);
    return -47;
  }
  // Released however the execution ends, also by an exception that is not the engine's.
  struct TLocks {
    TDozCatalog& Catalog;
    TDozRltnIdxVector& Read;
    TDozRltnIdxVector& Write;
    ~TLocks() {
      Catalog.ReleaseReadLocks(Read);
      Catalog.ReleaseWriteLocks(Write);
    }
  } Locks{FCatalog, Read, Write};
  int32_t Result = 0;
  try {
    FCommands.UpdateParameterValues(*FParameters);
    Result = FCommands.Execute();
  } catch (const Exception&) {
    Result = RecordCaught(FCatalog.Services());
  }
  return Result < 0 ? -60 : Result;
}

void TDozStatement::Unprepare() {
  FCommands.Unprepare();
  FPrepared = false;
}

TDozQuery* TDozStatement::LastQuery() const {
  for (int32_t I = FCommands.CommandCount() - 1; I >= 0; --I)
    if (auto* Query = dynamic_cast<TDozQuery*>(FCommands.GetCommand(I))) return Query;
  return nullptr;
}

TDozRltnIdx TDozStatement::GetResultRltnIdx() const {
  TDozQuery* Query = LastQuery();
  return Query != nullptr ? Query->ResultRltnIdx() : 0;
}

uint8_t TDozStatement::GetResultIndexNo() const {
  TDozQuery* Query = LastQuery();
  return Query != nullptr ? Query->LiveResultIndexNo() : 0;
}

}  // namespace doz
