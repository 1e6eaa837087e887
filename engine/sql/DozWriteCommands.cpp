#include "engine/sql/DozWriteCommands.h"

#include <algorithm>

#include "engine/sql/DozSqlAdapters.h"
#include "engine/sql/DozSqlSession.h"

namespace doz {

namespace {

constexpr uint16_t kWriteRights = 15;

std::unique_ptr<TDozExpression> ColumnReference(const String& Name) {
  return TDozExpression::CreateSimple(
      TDozTerm::CreateSimple(TDozSimpleFactor::CreateColumnReference(Name)));
}

// Raises 47 for the first column of Table that must hold a value and gets none: declared NOT
// NULL, neither a record id nor computed by a default or calculation, and not among Given (the
// names of the columns a row is given).
void CheckRequiredColumns(TDozRelation& Table, const std::vector<String>& Given) {
  for (int16_t No = 1; No <= Table.ColumnCount(); ++No) {
    const TDozColumnDef& Column = *Table.GetColumnDef(No);
    if (Column.Nullable() || !TDozColumnDef::MayBeNullable(static_cast<int8_t>(Column.ColumnType()),
                                                           Table.Level()) ||
        Column.Calculation() != nullptr)
      continue;
    const bool Named = std::any_of(Given.begin(), Given.end(), [&](const String& Name) {
      return Table.FindColumn(Name, false) == No;
    });
    if (!Named) throw EDozEngine(47, {Column.Name});
  }
}

}  // namespace

// ======== TDozWriteCommand ========

TDozRltnIdx TDozWriteCommand::TargetRltnIdx() const {
  const TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(FSqlCommand->TableName());
  return RltnIdx > 0 ? RltnIdx : 0;
}

TDozAccessor* TDozWriteCommand::TargetAccessor() const {
  const TDozRltnIdx RltnIdx = TargetRltnIdx();
  if (RltnIdx <= 0 || FContextAccessors == nullptr) return nullptr;
  return FContextAccessors->GetAccessor(RltnIdx);
}

TDozQuery* TDozWriteCommand::LastSubQuery() const {
  if (GetSubCommandCount() == 0) return nullptr;
  return dynamic_cast<TDozQuery*>(FSubCommands->GetCommand(GetSubCommandCount() - 1));
}

int16_t TDozWriteCommand::OpenTables() {
  const TDozRltnIdx RltnIdx =
      FCatalog.TryOpenTable(FSqlCommand->TableName(), String(), kWriteRights, true, true);
  if (RltnIdx < 1) return RltnIdx < 0 ? RltnIdx : -1;
  FContextAccessors = std::make_unique<TDozAccessorSet>(FCatalog, false);
  FContextAccessors->AddAccessor(
      std::make_unique<TDozAccessor>(*FCatalog.GetRelation(RltnIdx), u"WriteCommand_Base"));
  FContext = std::make_unique<TTplContext>(nullptr, FContextAccessors.get());
  return 0;
}

int32_t TDozWriteCommand::Execute() {
  try {
    return TDozCommand::Execute();
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
}

void TDozWriteCommand::GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                                           TDozRltnIdxVector& Managed, int& ReadCount,
                                           int& WriteCount, int& ManagedCount) {
  TDozCommand::GetTouchedRelations(Read, Write, Managed, ReadCount, WriteCount, ManagedCount);
  const TDozRltnIdx RltnIdx = TargetRltnIdx();
  if (RltnIdx > 0) AddRltnIdxToVector(Write, WriteCount, RltnIdx);
}

// ======== TDozInsertCommand ========

int16_t TDozInsertCommand::SplitCommands() {
  TDozSqlInsertCommand& Tree = SqlInsertCommand();
  if (Tree.SourceQuery() == nullptr) {
    // The sub-query comparisons of the values (CASE conditions) read results of their own.
    for (int32_t I = 0; I < Tree.ValueCount(); ++I) SplitExpression(Tree.GetValue(I));
    return FSubCommands != nullptr ? FSubCommands->SplitCommands() : 0;
  }
  // The source reads the sub-command's result once that exists (RenameSplitQueries).
  AddSubQuery(Tree.ReplaceSourceQuery(String()));
  LastSubQuery()->SetRequestedCursorType(tctKeySet);
  FSourceSplit = true;
  return FSubCommands->SplitCommands();
}

void TDozInsertCommand::RenameSplitQueries() {
  TDozSqlInsertCommand& Tree = SqlInsertCommand();
  if (FSourceSplit) {
    Tree.ReplaceSourceQuery(GetSubResultName(0));
    return;
  }
  int32_t Counter = 0;
  for (int32_t I = 0; I < Tree.ValueCount(); ++I) ReplaceSubSelects(Tree.GetValue(I), Counter);
}

int16_t TDozInsertCommand::OpenTables() {
  int16_t Result = TDozWriteCommand::OpenTables();
  if (Result < 0) return Result;
  TDozSqlInsertCommand& Tree = SqlInsertCommand();
  int32_t SourceColumns = 0;
  if (FSourceSplit) {
    TDozRelation* Source = FCatalog.FindRelation(GetSubResultName(0));
    SourceColumns = Source != nullptr ? Source->ColumnCount() : 0;
  } else {
    SourceColumns = Tree.ValueCount();
  }
  // A column list takes one value for each column it names, from a query as from VALUES: a
  // shorter query would leave the columns it does not reach at their empty values (0, '',
  // 01.01.0001 in NOT NULL columns), a longer one would drop its last values.
  // Without a list the values fill the table's first columns: more values than the table has
  // columns fit no column list either (the extra ones were dropped).
  TDozRelation& Target = TargetAccessor()->Relation();
  if ((!FSourceSplit && SourceColumns == 0) ||
      (Tree.ColumnCount() > 0 && Tree.ColumnCount() != SourceColumns) ||
      (Tree.ColumnCount() == 0 && SourceColumns > Target.ColumnCount())) {
    FCatalog.Services().SetLastError(57, {});
    return -64;
  }
  if (Tree.ColumnCount() == 0) {
    for (int16_t No = 1; No <= Target.ColumnCount() && No <= SourceColumns; ++No)
      Tree.AddColumn(ColumnReference(Target.GetColumnDef(No)->Name));
  }
  return 0;
}

int32_t TDozInsertCommand::InsertValues(TDozAccessor& Target) {
  std::vector<String> Given;
  for (int32_t I = 0; I < SqlInsertCommand().ColumnCount(); ++I)
    Given.push_back(SqlInsertCommand().GetColumnName(I));
  try {
    CheckRequiredColumns(Target.Relation(), Given);
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
  try {
    int16_t Result = Target.Append();
    if (Result < 0) return Result;
    SqlInsertCommand().ExecuteAssignment();
    Result = Target.Post();
    if (Result < 0) {
      Target.Cancel();
      return Result;
    }
    return 1;
  } catch (const EDozEngine& E) {
    Target.Cancel();
    return FCatalog.Services().SetLastError(E);
  } catch (...) {
    Target.Cancel();
    throw;
  }
}

int32_t TDozInsertCommand::InsertFromSource(TDozRltnIdx Target) {
  TDozSqlInsertCommand& Tree = SqlInsertCommand();
  TDozRelation& Table = *FCatalog.GetRelation(Target);
  const TDozRltnIdx Source = FCatalog.FindRltnIdx(GetSubResultName(0));
  if (Source <= 0) return -1;
  // One entry per target column: the source column it takes, 0 for none.
  std::vector<int16_t> Map(static_cast<size_t>(Table.ColumnCount()), 0);
  std::vector<String> Given;
  for (int32_t I = 0; I < Tree.ColumnCount(); ++I) {
    const String Name = Tree.GetColumnName(I);
    const int16_t FieldNo = Table.FindColumn(Name, false);
    if (FieldNo <= 0) {
      FCatalog.Services().SetLastError(50, {Name});
      return -10;
    }
    Map[static_cast<size_t>(FieldNo - 1)] = static_cast<int16_t>(I + 1);
    Given.push_back(Name);
  }
  try {
    CheckRequiredColumns(Table, Given);
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
  IDozSqlSession* Session = FindSqlSession(FCatalog);
  if (Session == nullptr) return FCatalog.Services().SetLastError(52, {String(u"No session")});
  return Session->SqlExportRows(Source, Target, Map);
}

int32_t TDozInsertCommand::Execute() {
  const int32_t Result = TDozWriteCommand::Execute();
  if (Result < 0) return Result;
  const TDozRltnIdx Target = TargetRltnIdx();
  TDozAccessor* Accessor = TargetAccessor();
  if (Target <= 0 || Accessor == nullptr) return -1;
  return FSourceSplit ? InsertFromSource(Target) : InsertValues(*Accessor);
}

// ======== TDozUpdateCommand ========

int16_t TDozUpdateCommand::SplitCommands() {
  TDozSqlUpdateCommand& Tree = SqlUpdateCommand();
  SplitSearchCondition(Tree.SearchCondition());
  FConditionSubQueries = GetSubCommandCount();
  FSetQueryTexts.clear();
  for (int32_t I = 0; I < Tree.SubQueryCount(); ++I)
    if (Tree.GetSubQuery(I) != nullptr) {
      // As written: the sub-command gives its tables internal names.
      FSetQueryTexts.push_back(Tree.GetSubQuery(I)->GetSqlText());
      AddSubQuery(Tree.ReplaceSubquery(I, nullptr));
    }
  // Then the sub-query comparisons of the SET values (CASE conditions).
  for (int32_t I = 0; I < Tree.ColumnCount(); ++I) SplitExpression(Tree.GetExpression(I));
  // The sub-queries split their own sub-queries off, as a query's do.
  return FSubCommands != nullptr ? FSubCommands->SplitCommands() : 0;
}

void TDozUpdateCommand::RenameSplitQueries() {
  TDozSqlUpdateCommand& Tree = SqlUpdateCommand();
  int32_t Counter = 0;
  ReplaceSubSelects(Tree.SearchCondition(), Counter);
  Counter = FConditionSubQueries;
  // A SET value reads its sub-query's first column by place, not by a name: an expression's
  // column is named by its text, which no column reference reads back.
  for (int32_t I = 0; I < Tree.ColumnCount(); ++I) {
    if (Tree.GetExpression(I) != nullptr || Counter >= GetSubCommandCount()) continue;
    const size_t Text = static_cast<size_t>(Counter - FConditionSubQueries);
    const String ResultName = GetSubResultName(Counter++);
    Tree.ReplaceExpression(
        I, TDozExpression::CreateSimple(TDozTerm::CreateSimple(std::make_unique<TDozSqlSubQueryValue>(
               ResultName, Text < FSetQueryTexts.size() ? FSetQueryTexts[Text] : String()))));
  }
  for (int32_t I = 0; I < Tree.ColumnCount(); ++I) ReplaceSubSelects(Tree.GetExpression(I), Counter);
}

int16_t TDozUpdateCommand::OpenTables() {
  const int16_t Result = TDozWriteCommand::OpenTables();
  if (Result < 0) return Result;
  // The sub-queries' results are read by their qualified names only: an unqualified name in
  // the SET list or the condition, also of a correlated sub-query, is the target's column.
  FContext->SetColumnScope(MakeRltnIdxSet(TargetRltnIdx()));
  return 0;
}

int16_t TDozUpdateCommand::ConnectSubResults() {
  FParentAccessors.clear();
  for (int32_t I = 0; I < GetSubCommandCount(); ++I) {
    TDozRelation* SubResult = FCatalog.FindRelation(GetSubResultName(I));
    if (SubResult == nullptr) return FCatalog.Services().SetLastError(88, {GetSubResultName(I)});
    auto Accessor = std::make_unique<TDozAccessor>(*SubResult, u"UpdateParent_Access");
    FParentAccessors.push_back(Accessor.get());
    FContextAccessors->AddAccessor(std::move(Accessor));
  }
  return 0;
}

int16_t TDozUpdateCommand::InitExecution() {
  const int16_t Result = TDozWriteCommand::InitExecution();
  if (Result < 0 || SqlUpdateCommand().SearchCondition() == nullptr) return Result;
  try {
    std::unique_ptr<TDozSearchCondition> Copy = SqlUpdateCommand().SearchCondition()->Clone();
    TDozPrepareOptions Options;
    Options.set(tpoCaseInsensitive);
    Copy->Prepare(*FContext, Options, OuterReferenceCallback());
    FCondition = std::make_unique<TDozSqlCondition>(std::move(Copy), FContext.get());
    return 0;
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
}

void TDozUpdateCommand::Unprepare() {
  FCondition.reset();
  TDozWriteCommand::Unprepare();
}

int16_t TDozUpdateCommand::FixRows(TDozAccessor& Target) {
  TDozSqlUpdateCommand& Tree = SqlUpdateCommand();
  if (FCondition == nullptr) return FCatalog.Services().SetLastError(161, {});
  // The condition tested is the copy: its full-text predicates take the hits.
  if (const int16_t Searched = SearchFullText(FCondition->SearchCondition()); Searched < 0) return Searched;
  TDozSqlCondition& Condition = *FCondition;
  TDozBookmarkList& Rows = Target.Bookmarks();
  Rows.Clear();
  Target.SetBestAccess(Condition);
  // Sub-queries that read the row being tested see its values before each test.
  for (int16_t Moved = Target.First(); Moved == 0; Moved = Target.Next()) {
    Tree.UpdateOuterReferences();
    if (Condition.Evaluate()) Rows.Append(Target.RecordNo());
  }
  Target.ClearRange();
  Target.SetAccess(kAccessBookmarks, false);
  return 0;
}

int16_t TDozUpdateCommand::StandOnFirstRow(TDozAccessor& Parent) {
  const int16_t Moved = Parent.First();
  if (Moved != -19) return Moved;
  // A sub-query without a row is NULL: the accessor must not keep the row it stood on before
  // (another target row's value), nor read a NOT NULL column's default.
  Parent.InitMissingRecord();
  return 0;
}

int32_t TDozUpdateCommand::ChangeRow(TDozAccessor& Target) {
  TDozSqlUpdateCommand& Tree = SqlUpdateCommand();
  Tree.UpdateOuterReferences();
  for (int32_t I = 0; I < GetSubCommandCount(); ++I) {
    auto* Query = dynamic_cast<TDozQuery*>(FSubCommands->GetCommand(I));
    if (Query == nullptr || !Query->SqlQuery().MustRecalc()) continue;
    FParentAccessors[static_cast<size_t>(I)]->ToBoT();
    Query->SqlQuery().Recalc();
    if (const int16_t Moved = StandOnFirstRow(*FParentAccessors[static_cast<size_t>(I)]); Moved < 0)
      return Moved;
  }
  if (Target.Edit() < 0) return -31;
  try {
    Tree.ExecuteAssignment();
  } catch (const EDozEngine& E) {
    FCatalog.Services().SetLastError(E);
    // The record is not left in edit: the next statement on the table would find it locked.
    Target.Cancel();
    return -25;
  } catch (...) {
    Target.Cancel();
    throw;
  }
  if (Target.Post() < 0) {
    Target.Cancel();
    return -25;
  }
  return 0;
}

int32_t TDozUpdateCommand::Execute() {
  int32_t Result = TDozWriteCommand::Execute();
  if (Result < 0) return Result;
  TDozAccessor* Target = TargetAccessor();
  if (Target == nullptr) return -1;
  if (Target->GetRecordCount() == 0) return 0;
  // Uncorrelated sub-queries ran with the base: their values stand on their first rows.
  for (TDozAccessor* Parent : FParentAccessors)
    if (const int16_t Moved = StandOnFirstRow(*Parent); Moved < 0) return Moved;
  try {
    if (SqlUpdateCommand().SearchCondition() != nullptr) {
      if (const int16_t Fixed = FixRows(*Target); Fixed < 0) return Fixed;
    } else {
      Target->SetAccess(kAccessRecordNo, false);
    }
    int32_t Count = 0;
    int16_t Moved = Target->First();
    while (Moved == 0) {
      Result = ChangeRow(*Target);
      if (Result < 0) break;
      ++Count;
      Moved = Target->Next();
    }
    Target->SetAccess(kAccessRecordNo, false);
    if (Result < 0) return Result;
    return Moved == -19 ? Count : Moved;
  } catch (const EDozEngine& E) {
    if (Target->EditState() != esBrowse) Target->Cancel();
    Target->SetAccess(kAccessRecordNo, false);
    return FCatalog.Services().SetLastError(E);
  }
}

// ======== TDozDeleteCommand ========

int16_t TDozDeleteCommand::SplitCommands() {
  TDozSqlDeleteCommand& Tree = SqlDeleteCommand();
  if (Tree.SearchCondition() == nullptr) return 0;
  auto Select = std::make_unique<TDozSqlSelectExpression>(&FCatalog);
  Select->AddSelectElement(std::make_unique<TDozSqlSelectElement>(String(), nullptr));
  auto Reference = std::make_unique<TDozSqlTableReference>(Tree.TableName());
  Reference->SetTableAlias(Tree.TableName());
  Select->TableReferenceList().Add(std::move(Reference));
  Select->SetSearchCondition(Tree.ExtractSearchCondition());
  auto Query = std::make_unique<TDozSqlQuery>(
      &FCatalog, FSqlCommand.get(),
      std::make_unique<TDozSqlTableExpression>(std::make_unique<TDozSqlTableTerm>(std::move(Select))));
  AddSubQuery(std::move(Query));
  LastSubQuery()->SetRequestedCursorType(tctLiveResult);
  return FSubCommands->SplitCommands();
}

void TDozDeleteCommand::RenameSplitQueries() {
  if (GetSubCommandCount() > 0) FSqlCommand->SetTableName(GetSubResultName(0));
}

int32_t TDozDeleteCommand::Execute() {
  const int32_t Result = TDozWriteCommand::Execute();
  if (Result < 0) return Result;
  const TDozRltnIdx RltnIdx = TargetRltnIdx();
  if (RltnIdx <= 0) return -1;
  int32_t Deleted = 0;
  try {
    Deleted = FCatalog.GetRelation(RltnIdx)->ClearDat();
  } catch (const EDozEngine& E) {
    FCatalog.Services().SetLastError(E);
    return -60;
  }
  return Deleted < 0 ? -60 : Deleted;
}

}  // namespace doz
