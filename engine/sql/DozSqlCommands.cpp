// DozSqlCommands: the command base, the query nodes, FROM references and ORDER BY.
#include "engine/sql/DozSqlCommands.h"

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/dwLocale.h"
#include "engine/sql/DozSqlErrors.h"

namespace doz {

// ---- name lists ----

String QuoteListName(const String& Name) { return u"\"" + Name + u"\""; }

// Turns a comma-separated list, the form QuoteListName and JoinLists build, back into names. A
// quoted entry runs to the next quote, so the list "a,b",c with quotes around the first entry
// gives two names, a,b and c. There is no escape for a quote inside a name. An empty list gives no
// names, while a pair of quotes with nothing between them gives one empty name, and callers that
// pair two lists by position depend on that difference.
std::vector<String> SplitQuotedList(const String& List) {
  std::vector<String> names;
  size_t pos = 0;
  while (pos < List.size()) {
    String name;
    if (List[pos] == u'"') {
      // Without a closing quote the rest of the list becomes the name and pos moves to the end, so
      // the loop still finishes.
      const size_t end = List.find(u'"', pos + 1);
      name = List.substr(pos + 1, end == String::npos ? String::npos : end - pos - 1);
      pos = end == String::npos ? List.size() : end + 1;
    } else {
      const size_t end = List.find(u',', pos);
      name = List.substr(pos, end == String::npos ? String::npos : end - pos);
      pos = end == String::npos ? List.size() : end;
    }
    names.push_back(name);
    // Steps over the separator. This also guarantees progress when an unquoted entry is empty:
    // there pos still stands on the comma after the branch above.
    if (pos < List.size() && List[pos] == u',') ++pos;
  }
  return names;
}

// An empty side is dropped together with its comma. A stray leading comma would come back from
// SplitQuotedList as an extra empty name and shift the positions of the names after it.
String JoinLists(const String& A, const String& B) {
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A + u"," + B;
}

namespace {
// Puts the separator between items but not before the first or after the last; no items give an
// empty text. The items are dereferenced unchecked, so the vector must hold no null pointers.
template <class T, class F>
String JoinTexts(const std::vector<std::unique_ptr<T>>& Items, const String& Separator, F Text) {
  String text;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) text += Separator;
    text += Text(*Items[i]);
  }
  return text;
}
}  // namespace

// ---- TDozSqlCommand ----

TDozSqlCommand::TDozSqlCommand(TDozCatalog* Catalog) : FCatalog(Catalog) {}
TDozSqlCommand::~TDozSqlCommand() = default;

String TDozSqlCommand::GetTableList() const { return QuoteListName(FTableName); }
// A list with one empty entry, not an empty list: split again it yields one name, which keeps it
// the same length as the single entry of GetTableList.
String TDozSqlCommand::GetAliasList() const { return u"\"\""; }

bool TDozSqlCommand::ContainsTable(const String& Name) const {
  return TDozCatalog::IsTableNameEqual(Name, FTableName);
}

// A plain command has no child nodes to walk, so the visitor sees just the command itself. Nodes
// with children override this and pass the visitor on.
void TDozSqlCommand::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
}

// Ends the upward search for an outer column: TDozSqlQuery hands an unresolved name to its parent
// command, and a parent that does not override this method offers no columns.
bool TDozSqlCommand::CheckForOuterReference(TDozSqlQuery*, const String&, TDozSqlVariable*&) {
  return false;
}

void TDozSqlCommand::PreparePhase1(TTplContext&, TDozPrepareOptions,
                                   const TDozOuterReferenceCallback&) {}

void TDozSqlCommand::PreparePhase2(TTplContext&, TDozPrepareOptions,
                                   const TDozOuterReferenceCallback&) {
  FIsPrepared = true;
}

// Looks a column up in the listed tables, in list order, and stops at the first one that has it.
// Surrounding braces are removed and a first dot separates table from column, so {Orders.Total}
// searches for Total in Orders. Both outputs are set to 0 before anything can fail, so on a false
// result they hold 0.
bool FindColumnInTables(TDozCatalog* Catalog, const String& ColumnName, const String& TableList,
                        TDozRltnIdx& RltnIdx, int16_t& FieldNo) {
  FieldNo = 0;
  RltnIdx = 0;
  if (Catalog == nullptr) return false;
  String name = ColumnName;
  if (name.size() >= 2 && name.front() == u'{' && name.back() == u'}')
    name = name.substr(1, name.size() - 2);
  String table;
  const size_t dot = name.find(u'.');
  if (dot != String::npos) {
    table = name.substr(0, dot);
    name = name.substr(dot + 1);
  }
  for (const String& listed : SplitQuotedList(TableList)) {
    // A qualified name skips the other tables; the comparison is CompareTextFolded, not an exact
    // match. An unqualified name leaves table empty and tries the tables in turn.
    if (!table.empty() && CompareTextFolded(listed, table) != 0) continue;
    const TDozRltnIdx idx = Catalog->FindRltnIdx(listed);
    TDozRelation* relation = idx > 0 ? Catalog->GetRelation(idx) : nullptr;
    // A listed name the catalog does not know is passed over, so one unknown entry does not stop
    // the search in the remaining tables.
    if (relation == nullptr) continue;
    const int16_t no = relation->FindColumn(name, false);
    if (no > 0) {
      RltnIdx = idx;
      FieldNo = no;
      return true;
    }
    // The named table was found but lacks the column. The search ends here, because a column of
    // the same name in another table is not what the qualifier asked for.
    if (!table.empty()) return false;
  }
  return false;
}

// ColumnType is written only when the column is found. Otherwise it keeps the value the caller
// passed in, so callers must set it beforehand.
void GetColumnTypeInTables(TDozCatalog* Catalog, const String& ColumnName, const String& TableList,
                           int16_t& ColumnType) {
  TDozRltnIdx idx;
  int16_t fieldNo;
  if (FindColumnInTables(Catalog, ColumnName, TableList, idx, fieldNo))
    ColumnType = Catalog->GetRelation(idx)->GetColumnDef(fieldNo)->DataType->ColumnType();
}

void TDozSqlCommand::GetDozColumnType(const String& ColumnName, int16_t& ColumnType) const {
  GetColumnTypeInTables(FCatalog, ColumnName, GetTableList(), ColumnType);
}

// Tries to bind a name used in a sub-query to a column of this command's own relations. On success
// it creates a variable that stands for the column and records where its value comes from, for
// UpdateOuterReferences to refresh. On failure Variable is left untouched. Until a context with an
// accessor set is known there are no relations to search, and the answer is false.
bool TDozSqlCommand::RecordOuterReference(TDozSqlQuery* SourceQuery, const String& ColumnName,
                                          TDozSqlVariable*& Variable) {
  if (FContext == nullptr || FContext->AccessorSet() == nullptr) return false;
  TDozAccessorSet& accessors = *FContext->AccessorSet();
  TDozRltnIdxSet relations = accessors.RltnIdxSet();
  // The column scope narrows the search for unqualified names alone. A name with a dot already
  // says which relation it means and may reach any relation of the accessor set.
  if (FContext->ColumnScope() != nullptr && ColumnName.find(u'.') == String::npos)
    relations &= *FContext->ColumnScope();
  TDozRltnIdx idx = 0;
  int16_t fieldNo = 0;
  if (!accessors.Catalog().FindField(ColumnName, relations, false, idx, fieldNo) || fieldNo <= 0)
    return false;
  const TDozDataType* type =
      accessors.Catalog().GetRelation(idx)->GetColumnDef(fieldNo)->DataType;
  if (type != nullptr) type = TDozDataType::GetVariableType(*type);
  // A row without a record of the relation (the missing side of an outer join) reads the
  // column as null, also a NOT NULL one: the variable must be able to hold that null.
  const TDozAccessor* accessor = accessors.GetAccessor(idx);
  if (type != nullptr && accessor != nullptr && accessor->MayLackRecord() && !type->Nullable())
    if (const TDozDataType* nullable = type->GetNullableType(true)) type = nullable;
  // The command owns the variable, and the sub-query's expression works with the raw pointer. The
  // vector may reallocate when it grows, but that moves the owning pointers and not the variables,
  // so earlier pointers stay valid. A further call for the same column adds a further variable.
  FOuterVariables.push_back(std::make_unique<TDozSqlVariable>(ColumnName, type));
  Variable = FOuterVariables.back().get();
  auto reference = std::make_unique<TSqlOuterReference>();
  // SourceQuery is the query the name was written in, which may lie several levels below this
  // command. UpdateOuterReferences and OuterReferenceRelations climb from it through the parent
  // commands to reach the levels in between.
  reference->SubQuery = SourceQuery;
  reference->FieldNo = fieldNo;
  reference->RltnIdx = idx;
  reference->Variable = Variable;
  FOuterReferences.push_back(std::move(reference));
  return true;
}

// Collects the relations of this command that SubQuery depends on, including dependencies that
// arise deeper inside it. For each reference it climbs from the referring query towards this
// command and counts the reference if SubQuery lies on the way. If this command contains B, B
// contains C, and C reads relation 3 of this command, then asking about B gives a set with 3. The
// climb also ends at a parent that is no query.
TDozRltnIdxSet TDozSqlCommand::OuterReferenceRelations(const TDozSqlQuery& SubQuery) const {
  TDozRltnIdxSet relations;
  for (const auto& reference : FOuterReferences)
    for (const TDozSqlQuery* query = reference->SubQuery; query != nullptr && query != this;
         query = dynamic_cast<const TDozSqlQuery*>(query->ParentCommand()))
      if (query == &SubQuery) {
        IncludeRltnIdx(relations, reference->RltnIdx);
        // One hit on the path is enough for this reference; the break leaves the climb and goes on
        // with the next reference.
        break;
      }
  return relations;
}

// Copies the outer columns of the current row into their variables and tells the dependent
// sub-queries when a value has changed. Rows that repeat the previous value leave the sub-queries
// unmarked, so their results can be kept.
void TDozSqlCommand::UpdateOuterReferences() {
  // Called for every candidate row: a query without correlated sub-queries returns at once.
  if (FOuterReferences.empty() || FContext == nullptr || FContext->AccessorSet() == nullptr) return;
  for (const auto& reference : FOuterReferences) {
    TDozSqlVariable& variable = *reference->Variable;
    TDozAccessor* accessor = FContext->AccessorSet()->GetAccessor(reference->RltnIdx);
    if (accessor == nullptr || variable.DataType() == nullptr) continue;
    const TDozDataType& type = *variable.DataType();
    TDozDataValue value;
    accessor->GetValue(reference->FieldNo, value, type);
    // A variable that is still empty counts as changed without a comparison, so the first row
    // always sets it and marks the sub-queries.
    if (TDozDataType::IsEmpty(variable.Value()) ||
        TDozDataType::Compare(value, variable.Value(), type, type, {}) != kCompareEqual) {
      variable.SetValue(value, type);
      // Marks each query from the one holding the reference up to the child of this command. The
      // levels in between must be marked as well, because their rows depend on the inner query's
      // result even if they do not use the column themselves.
      for (TDozSqlQuery* query = reference->SubQuery; query != nullptr && query != this;
           query = dynamic_cast<TDozSqlQuery*>(query->ParentCommand()))
        query->OuterReferenceModified();
    }
    // Reached whether or not the variable was changed, and after the last use of value: the local
    // value is finished with here before the next reference is read.
    type.DoneValue(value);
  }
}

// ---- ORDER BY ----

String TDozSqlSortSpecification::SqlText() const {
  // The column stands in brackets and ascending order is left implicit: Total gives [Total], and
  // descending gives [Total] DESC.
  return u"[" + FColumnNameOrIdx + u"]" + (FAsc ? u"" : u" DESC");
}

// The same entry in the other notation, where a leading minus means descending: Total gives
// ${Total}, or -${Total} when descending.
String TDozSqlSortSpecification::EasyText() const {
  return String(FAsc ? u"" : u"-") + u"${" + FColumnNameOrIdx + u"}";
}

// Rewrites a qualified sort column: with alias o and internal name T1, o.Total becomes T1.Total.
// The prefix includes the dot, so alias o does not touch ord.Total. Column numbers and unqualified
// names do not start with the prefix and stay as they are.
void TDozSqlSortSpecification::ReplaceAlias(const String& Alias, const String& InternalName) {
  const String prefix = Alias + u".";
  if (FColumnNameOrIdx.size() > prefix.size() &&
      CompareTextFolded(FColumnNameOrIdx.substr(0, prefix.size()), prefix) == 0)
    FColumnNameOrIdx = InternalName + u"." + FColumnNameOrIdx.substr(prefix.size());
}

// Ownership passes to the caller and the later entries move down by one. Index is not checked, so
// it must lie within the list.
std::unique_ptr<TDozSqlSortSpecification> TDozSqlSortSpecificationList::RemoveAt(int32_t Index) {
  auto item = std::move(FItems[Index]);
  FItems.erase(FItems.begin() + Index);
  return item;
}

String TDozSqlSortSpecificationList::GetSqlText() const {
  return JoinTexts(FItems, u", ", [](const TDozSqlSortSpecification& s) { return s.SqlText(); });
}

String TDozSqlSortSpecificationList::GetDozText() const {
  return JoinTexts(FItems, u", ", [](const TDozSqlSortSpecification& s) { return s.EasyText(); });
}

// ---- FROM references ----

TDozSqlTableReference::TDozSqlTableReference(const String& TableName)
    : FTableAlias(TableName), FTableName(TableName) {}

TDozSqlTableReference::~TDozSqlTableReference() = default;

// Copies the whole join tree, conditions included, so the copy can be renamed or swapped without
// touching the original. The alias must be assigned separately, since the constructor sets it
// equal to the table name.
std::unique_ptr<TDozSqlTableReference> TDozSqlTableReference::CreateCopy() const {
  auto copy = std::make_unique<TDozSqlTableReference>(FTableName);
  copy->FIsJoinedTable = FIsJoinedTable;
  copy->FTableAlias = FTableAlias;
  copy->FInternalName = FInternalName;
  copy->FJoinType = FJoinType;
  if (FLeft) copy->FLeft = FLeft->CreateCopy();
  if (FRight) copy->FRight = FRight->CreateCopy();
  if (FSearchCondition) copy->FSearchCondition = FSearchCondition->Clone();
  return copy;
}

// A join answers through its two sides and ignores its own name fields. A plain table matches
// under any of three names: its table name, its internal name or its alias.
bool TDozSqlTableReference::ContainsTableName(const String& Name) const {
  if (FIsJoinedTable)
    return (FLeft && FLeft->ContainsTableName(Name)) || (FRight && FRight->ContainsTableName(Name));
  return TDozCatalog::IsTableNameEqual(Name, FTableName) ||
         TDozCatalog::IsTableNameEqual(Name, InternalName()) ||
         TDozCatalog::IsTableNameEqual(Name, FTableAlias);
}

// Decides by the join type and not by FIsJoinedTable. The range test needs the five join kinds
// from tjtCrossJoin to tjtFullOuterJoin to stay contiguous in the enumeration.
String TDozSqlTableReference::GetTableList() const {
  if (FJoinType >= tjtCrossJoin && FJoinType <= tjtFullOuterJoin && FLeft && FRight)
    return FLeft->GetTableList() + u"," + FRight->GetTableList();
  return QuoteListName(InternalName());
}

String TDozSqlTableReference::GetTableAliasList() const {
  if (FIsJoinedTable && FLeft && FRight)
    return FLeft->GetTableAliasList() + u"," + FRight->GetTableAliasList();
  return QuoteListName(FTableAlias);
}

// Walks the tree in the same order and under the same conditions as GetTableAliasList, one entry
// per plain table. Entry n of both lists therefore describes the same table, which the alias
// replacement relies on; a change to one walk must be made in the other.
String TDozSqlTableReference::GetInternalNameList() const {
  if (FIsJoinedTable && FLeft && FRight)
    return FLeft->GetInternalNameList() + u"," + FRight->GetInternalNameList();
  return QuoteListName(InternalName());
}

namespace {
const char16_t* JoinWords(TDozJoinType Type) {
  switch (Type) {
    case tjtCrossJoin: return u"CROSS JOIN";
    case tjtInnerJoin: return u"INNER JOIN";
    case tjtLeftOuterJoin: return u"LEFT OUTER JOIN";
    case tjtRightOuterJoin: return u"RIGHT OUTER JOIN";
    case tjtFullOuterJoin: return u"FULL OUTER JOIN";
    default: return u"";
  }
}
const char16_t* JoinLetter(TDozJoinType Type) {
  switch (Type) {
    case tjtCrossJoin: return u"C";
    case tjtInnerJoin: return u"I";
    case tjtLeftOuterJoin: return u"L";
    case tjtRightOuterJoin: return u"R";
    case tjtFullOuterJoin: return u"F";
    // X marks a type that is none of the five joins.
    default: return u"X";
  }
}
}  // namespace

String TDozSqlTableReference::GetSqlText() const {
  String text;
  if (FIsJoinedTable) {
    text = (FLeft ? FLeft->GetSqlText() : String()) + u" " + JoinWords(FJoinType) + u" " +
           (FRight ? FRight->GetSqlText() : String());
    if (FSearchCondition) text += u"\n\rON (" + FSearchCondition->SqlText() + u")";
  } else {
    text = QuoteSqlName(FTableName);
  }
  // The alias is written only when it differs from the table name; the constructor makes the two
  // equal, so a reference without an alias prints just its name.
  if (FTableAlias != FTableName) text += u" " + QuoteSqlName(FTableAlias);
  return text;
}

// Writes a join as a chain of links. For an inner join of Orders and Customers with operand texts
// A and B the result is Orders,IOrders[A], the equality operator and ICustomers[B]. The left side
// contributes its full text recursively, while the right side contributes its table name. A plain
// table gives its internal name.
String TDozSqlTableReference::GetEasyText() const {
  if (!FIsJoinedTable || !FLeft || !FRight) return InternalName();
  TDozBooleanFactor* factor =
      FSearchCondition && FSearchCondition->BooleanTerm() ? FSearchCondition->BooleanTerm()->BooleanFactor()
                                                          : nullptr;
  // This notation can express a join only as an equality of two expressions; anything else raises
  // error 56 with the expected and the actual operator, the latter empty if there is no factor.
  // The lines below dereference factor and both operands, so they depend on RaiseSqlCommandError
  // not returning.
  if (factor == nullptr || factor->ComparisonOperator() != tcoEqual || factor->IsWrapper() ||
      !factor->ExpressionLeft() || !factor->ExpressionRight())
    RaiseSqlCommandError(56, {String(u"="), factor != nullptr ? GetComparisonOperatorSqlText(
                                                                   factor->ComparisonOperator())
                                                             : String()});
  TDozExpression* left = factor->ExpressionLeft();
  TDozExpression* right = factor->ExpressionRight();
  for (TDozExpression* operand : {left, right}) {
    const String tables = operand->InvolvedTables();
    // Each operand must belong to exactly one table. An empty list means it uses no table, as a
    // constant does, and a comma means it mixes several; neither can be attached to one side of
    // the link.
    if (tables.empty() || tables.find(u',') != String::npos) RaiseSqlCommandError(151, {});
  }
  // If the left side is itself a join, the link starts from that join's right-hand table: in (A
  // join B) join C the second link runs from B to C.
  const String leftTable =
      FLeft->IsJoinedTable() && FLeft->FRight ? FLeft->FRight->TableName() : FLeft->TableName();
  // The condition may be written either way round. If the first operand does not mention the left
  // table followed by a dot, the operands change places, so that Customers.Id = Orders.CustId
  // still pairs Orders with its own column.
  if (left->TplText().find(leftTable + u".") == String::npos) std::swap(left, right);
  auto operandText = [](const TDozExpression& Operand) {
    // An operand that holds a nested expression gets parentheses inside the brackets, a bare one
    // does not.
    return Operand.Expression() != nullptr ? u"[(" + Operand.TplText() + u")]"
                                           : u"[" + Operand.TplText() + u"]";
  };
  const String letter = JoinLetter(FJoinType);
  return FLeft->GetEasyText() + u"," + letter + leftTable + operandText(*left) +
         GetComparisonOperatorEasyText(tcoEqual) + letter + FRight->TableName() +
         operandText(*right);
}

// Goes down to nested joins but prepares no condition yet; the ON conditions wait for phase 2.
void TDozSqlTableReference::PreparePhase1(TTplContext& Context, TDozPrepareOptions Options) {
  if (!FIsJoinedTable) return;
  if (FLeft) FLeft->PreparePhase1(Context, Options);
  if (FRight) FRight->PreparePhase1(Context, Options);
}

// Both sides come before this join's own condition, so the ON conditions are prepared from the
// innermost join outwards.
void TDozSqlTableReference::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                          const TDozOuterReferenceCallback& Callback) {
  if (!FIsJoinedTable) return;
  if (FLeft) FLeft->PreparePhase2(Context, Options, Callback);
  if (FRight) FRight->PreparePhase2(Context, Options, Callback);
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, Callback);
}

// Changes the names used inside the ON conditions but leaves FTableAlias alone. The alias lists
// thus stay readable after a replacement, which TDozSqlQuery::ReplaceAliases needs when it treats
// the ORDER BY afterwards.
void TDozSqlTableReference::ReplaceAlias(const String& Alias, const String& InternalName) {
  if (FLeft) FLeft->ReplaceAlias(Alias, InternalName);
  if (FRight) FRight->ReplaceAlias(Alias, InternalName);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
}

// Exchanges the two sides and mirrors a left or right outer join, so the table whose unmatched
// rows are kept stays the same: A LEFT OUTER JOIN B becomes B RIGHT OUTER JOIN A. Cross, inner and
// full joins are symmetric and keep their type.
void TDozSqlTableReference::Swap() {
  std::swap(FLeft, FRight);
  if (FJoinType == tjtLeftOuterJoin)
    FJoinType = tjtRightOuterJoin;
  else if (FJoinType == tjtRightOuterJoin)
    FJoinType = tjtLeftOuterJoin;
}

// The visitor is handed to the conditions in the tree; the table reference itself is not reported
// to it.
void TDozSqlTableReference::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  if (FLeft) FLeft->TraverseDepthFirst(Visitor);
  if (FRight) FRight->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

// Appends the plain tables from left to right. The pointers are borrowed from the tree and become
// invalid once it is changed or destroyed.
void TDozSqlTableReference::CollectPlain(std::vector<TDozSqlTableReference*>& Plain) {
  if (!FIsJoinedTable) {
    Plain.push_back(this);
    return;
  }
  if (FLeft) FLeft->CollectPlain(Plain);
  if (FRight) FRight->CollectPlain(Plain);
}

String TDozSqlTableReferenceList::GetTableList() const {
  return JoinTexts(FItems, u",", [](const TDozSqlTableReference& r) { return r.GetTableList(); });
}

String TDozSqlTableReferenceList::GetAliasList() const {
  return JoinTexts(FItems, u",",
                   [](const TDozSqlTableReference& r) { return r.GetTableAliasList(); });
}

String TDozSqlTableReferenceList::GetInternalNameList() const {
  return JoinTexts(FItems, u",",
                   [](const TDozSqlTableReference& r) { return r.GetInternalNameList(); });
}

// Numbers the plain tables from 0 across all FROM items, with joins flattened: in FROM A JOIN B, C
// the numbers 0, 1 and 2 stand for A, B and C. A number outside that range gives null.
TDozSqlTableReference* TDozSqlTableReferenceList::FindTableReferenceBySequenceNo(
    int32_t Number) const {
  std::vector<TDozSqlTableReference*> plain;
  for (const auto& item : FItems) item->CollectPlain(plain);
  return Number >= 0 && Number < static_cast<int32_t>(plain.size()) ? plain[Number] : nullptr;
}

// ---- select elements ----

TDozSqlSelectElement::TDozSqlSelectElement(const String& TableName,
                                           std::unique_ptr<TDozExpression> Expression)
    : FTableName(TableName), FScalarExpression(std::move(Expression)) {}

std::unique_ptr<TDozSqlSelectElement> TDozSqlSelectElement::CreateCopy() const {
  return std::make_unique<TDozSqlSelectElement>(
      FTableName, FScalarExpression ? FScalarExpression->Clone() : nullptr);
}

// An element is one of three things: an expression, all columns of one table, or all columns. The
// last two have no expression and differ only in whether a table name is set.
String TDozSqlSelectElement::GetSqlText() const {
  if (FScalarExpression) return FScalarExpression->SqlText();
  if (!FTableName.empty()) return QuoteSqlName(FTableName) + u".*";
  return u"*";
}

void TDozSqlSelectElement::ReplaceAlias(const String& Alias, const String& InternalName) {
  if (FScalarExpression)
    FScalarExpression->ReplaceAlias(Alias, InternalName);
  else if (FTableName == Alias)
    FTableName = InternalName;
}

// ---- TDozSqlTableSimplePrimitive ----

TDozSqlTableSimplePrimitive::TDozSqlTableSimplePrimitive(const String& TableName)
    : FTableName(TableName) {}

TDozSqlTableSimplePrimitive::~TDozSqlTableSimplePrimitive() = default;

void TDozSqlTableSimplePrimitive::SetTableExpression(std::unique_ptr<TDozSqlTableExpression> Value) {
  FTableExpression = std::move(Value);
}

// Hands the nested query to the caller and turns this node into a reference to the table Name.
// With an empty Name the node is left with neither table nor query, so the caller must replace it,
// as TDozSqlTableExpression::Optimize does.
std::unique_ptr<TDozSqlTableExpression> TDozSqlTableSimplePrimitive::ReplaceTableExpression(
    const String& Name) {
  FTableName = Name;
  return std::move(FTableExpression);
}

String TDozSqlTableSimplePrimitive::GetInternalName() const {
  return FInternalName.empty() ? FTableName : FInternalName;
}

// A nested query without a table name contributes nothing here. GetAliasList and
// GetInternalNameList still give one entry, even an empty one, because those two lists are paired
// by position.
String TDozSqlTableSimplePrimitive::GetTableList() const {
  return FTableName.empty() ? String() : QuoteListName(FTableName);
}

String TDozSqlTableSimplePrimitive::GetAliasList() const { return QuoteListName(AliasName()); }

String TDozSqlTableSimplePrimitive::GetInternalNameList() const {
  return QuoteListName(GetInternalName());
}

String TDozSqlTableSimplePrimitive::GetSqlText() const {
  if (!FTableName.empty()) return u"TABLE " + QuoteSqlName(FTableName);
  return u"(" + (FTableExpression ? FTableExpression->GetSqlText() : String()) + u") ";
}

std::unique_ptr<TDozSqlTablePrimitive> TDozSqlTableSimplePrimitive::Clone() const {
  return std::make_unique<TDozSqlTableSimplePrimitive>(FTableName);
}

void TDozSqlTableSimplePrimitive::Optimize() {
  if (FTableExpression) FTableExpression->Optimize();
}

void TDozSqlTableSimplePrimitive::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FTableExpression) FTableExpression->TraverseDepthFirst(Visitor);
}

// ---- TDozSqlSelectExpression ----

TDozSqlSelectExpression::TDozSqlSelectExpression(TDozCatalog* Catalog) : FCatalog(Catalog) {}
TDozSqlSelectExpression::~TDozSqlSelectExpression() = default;

// FLabelList runs parallel to FSelectElements, so each new element gets an empty label. GetSqlText
// reads the labels by the element's index and would go out of range without it.
void TDozSqlSelectExpression::AddSelectElement(std::unique_ptr<TDozSqlSelectElement> Element) {
  FSelectElements.push_back(std::move(Element));
  FLabelList.emplace_back();
}

// The element is found by its address, not its content, so two equal columns can carry different
// labels. An element that is not in the list changes nothing.
void TDozSqlSelectExpression::AddLabelForSelectElement(const String& Label,
                                                       const TDozSqlSelectElement* Element) {
  for (size_t i = 0; i < FSelectElements.size(); ++i)
    if (FSelectElements[i].get() == Element) FLabelList[i] = Label;
}

void TDozSqlSelectExpression::AddGroupByExpression(std::unique_ptr<TDozExpression> Expression) {
  FGroupByExpressions.push_back(std::move(Expression));
}

bool TDozSqlSelectExpression::IsAggregated() const {
  if (!FGroupByExpressions.empty()) return true;
  for (const auto& element : FSelectElements)
    if (element->ScalarExpression() && element->ScalarExpression()->IsAggregated()) return true;
  return false;
}

// Removes the label along with the element to keep the two lists in step. The caller takes
// ownership and must pass a valid index.
std::unique_ptr<TDozSqlSelectElement> TDozSqlSelectExpression::RemoveSelectElement(int32_t Index) {
  auto element = std::move(FSelectElements[Index]);
  FSelectElements.erase(FSelectElements.begin() + Index);
  FLabelList.erase(FLabelList.begin() + Index);
  return element;
}

// When the condition reports true for the deletion, the whole condition goes, and GetSqlText then
// writes no WHERE.
void TDozSqlSelectExpression::DeleteFactor(TDozBooleanFactor* Factor) {
  if (FSearchCondition && FSearchCondition->DeleteFactor(Factor)) FSearchCondition.reset();
}

// Reduces FROM to the single named table and drops the WHERE condition. The select elements, the
// grouping and HAVING stay, so their column names must fit the new table.
void TDozSqlSelectExpression::ReplaceUngroupedTable(const String& TableName) {
  FTableReferences.Clear();
  FTableReferences.Add(std::make_unique<TDozSqlTableReference>(TableName));
  FSearchCondition.reset();
}

bool TDozSqlSelectExpression::ContainsTable(const String& Name) const {
  for (int32_t i = 0; i < FTableReferences.Count(); ++i)
    if (FTableReferences.GetItem(i)->ContainsTableName(Name)) return true;
  return false;
}

String TDozSqlSelectExpression::GetSqlText() const {
  String text = u"SELECT ";
  if (FDistinct) text += u"DISTINCT ";
  for (size_t i = 0; i < FSelectElements.size(); ++i) {
    if (i > 0) text += u", ";
    text += FSelectElements[i]->GetSqlText();
    if (!FLabelList[i].empty()) text += u" " + QuoteSqlName(FLabelList[i]);
  }
  text += u" FROM ";
  for (int32_t i = 0; i < FTableReferences.Count(); ++i) {
    if (i > 0) text += u", ";
    text += FTableReferences.GetItem(i)->GetSqlText();
  }
  if (FSearchCondition) text += u" WHERE " + FSearchCondition->SqlText();
  if (!FGroupByExpressions.empty())
    text += u" GROUP BY " + JoinTexts(FGroupByExpressions, u", ",
                                      [](const TDozExpression& e) { return e.SqlText(); });
  if (FHavingCondition) text += u" HAVING " + FHavingCondition->SqlText();
  return text;
}

std::unique_ptr<TDozSqlTablePrimitive> TDozSqlSelectExpression::Clone() const {
  auto copy = std::make_unique<TDozSqlSelectExpression>(FCatalog);
  for (const auto& element : FSelectElements) copy->FSelectElements.push_back(element->Clone());
  // The elements above are pushed directly and not through AddSelectElement, which would have
  // added an empty label for each; the labels are therefore copied as a whole.
  copy->FLabelList = FLabelList;
  for (int32_t i = 0; i < FTableReferences.Count(); ++i)
    copy->FTableReferences.Add(FTableReferences.GetItem(i)->Clone());
  if (FSearchCondition) copy->FSearchCondition = FSearchCondition->Clone();
  for (const auto& e : FGroupByExpressions) copy->FGroupByExpressions.push_back(e->Clone());
  if (FGroupByRasterBegin) copy->FGroupByRasterBegin = FGroupByRasterBegin->Clone();
  if (FGroupByRasterEnd) copy->FGroupByRasterEnd = FGroupByRasterEnd->Clone();
  if (FGroupByRasterStep) copy->FGroupByRasterStep = FGroupByRasterStep->Clone();
  if (FHavingCondition) copy->FHavingCondition = FHavingCondition->Clone();
  copy->FDistinct = FDistinct;
  copy->FVirtualRelations = FVirtualRelations;
  return copy;
}

void TDozSqlSelectExpression::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
  if (FHavingCondition) FHavingCondition->Optimize();
}

void TDozSqlSelectExpression::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (const auto& element : FSelectElements)
    if (element->ScalarExpression()) element->ScalarExpression()->TraverseDepthFirst(Visitor);
  for (int32_t i = 0; i < FTableReferences.Count(); ++i)
    FTableReferences.GetItem(i)->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
  if (FHavingCondition) FHavingCondition->TraverseDepthFirst(Visitor);
}

// Prepares the select elements first and then the FROM tree. An element without an expression,
// such as an asterisk, has nothing to prepare. An expression that still has no data type
// afterwards raises error 144 with its text.
void TDozSqlSelectExpression::PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                                            const TDozOuterReferenceCallback& Callback) {
  for (const auto& element : FSelectElements) {
    TDozExpression* expression = element->ScalarExpression();
    if (expression == nullptr) continue;
    expression->Prepare(Context, Options, Callback);
    if (expression->DataType() == nullptr) RaiseSqlCommandError(144, {expression->SqlText()});
  }
  for (int32_t i = 0; i < FTableReferences.Count(); ++i)
    FTableReferences.GetItem(i)->PreparePhase1(Context, Options);
}

// The ON conditions come first, then WHERE, then HAVING. These wait for the second phase, whereas
// the select elements were prepared in the first.
void TDozSqlSelectExpression::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                            const TDozOuterReferenceCallback& Callback) {
  for (int32_t i = 0; i < FTableReferences.Count(); ++i)
    FTableReferences.GetItem(i)->PreparePhase2(Context, Options, Callback);
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, Callback);
  if (FHavingCondition) FHavingCondition->Prepare(Context, Options, Callback);
}

// Replaces the aliases by the tables' internal names throughout this SELECT. With a FROM item
// whose alias is o and whose internal name is T1, o.Total becomes T1.Total. A joined item yields
// several pairs, matched by their position in the two lists.
void TDozSqlSelectExpression::ReplaceAliases() {
  for (int32_t i = 0; i < FTableReferences.Count(); ++i) {
    const TDozSqlTableReference& reference = *FTableReferences.GetItem(i);
    const std::vector<String> internals = SplitQuotedList(reference.GetInternalNameList());
    const std::vector<String> aliases = SplitQuotedList(reference.GetTableAliasList());
    for (size_t n = 0; n < internals.size() && n < aliases.size(); ++n)
      ReplaceAlias(aliases[n], internals[n]);
  }
}

// Applies one pair to the expressions of the SELECT, including the ON conditions in the FROM tree.
// A table whose alias equals its internal name needs no work and returns at once.
void TDozSqlSelectExpression::ReplaceAlias(const String& Alias, const String& InternalName) {
  if (Alias == InternalName) return;
  for (int32_t i = 0; i < FTableReferences.Count(); ++i)
    FTableReferences.GetItem(i)->ReplaceAlias(Alias, InternalName);
  for (const auto& element : FSelectElements) element->ReplaceAlias(Alias, InternalName);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
  for (const auto& e : FGroupByExpressions) e->ReplaceAlias(Alias, InternalName);
  // The three raster expressions are optional, so the temporary list may hold null pointers, which
  // the check skips.
  for (auto* raster : {FGroupByRasterBegin.get(), FGroupByRasterEnd.get(), FGroupByRasterStep.get()})
    if (raster) raster->ReplaceAlias(Alias, InternalName);
  if (FHavingCondition) FHavingCondition->ReplaceAlias(Alias, InternalName);
}

void TDozSqlSelectExpression::GetDozColumnType(const String& ColumnName,
                                               int16_t& ColumnType) const {
  GetColumnTypeInTables(FCatalog, ColumnName, GetTableList(), ColumnType);
}

// ---- TDozSqlTableTerm ----

TDozSqlTableTerm::TDozSqlTableTerm(std::unique_ptr<TDozSqlTablePrimitive> Primitive)
    : FTablePrimitive(std::move(Primitive)) {}

TDozSqlTableTerm::~TDozSqlTableTerm() = default;

std::unique_ptr<TDozSqlTableTerm> TDozSqlTableTerm::CreateCopy() const {
  auto copy = std::make_unique<TDozSqlTableTerm>(FTablePrimitive->Clone());
  if (FTableTerm) copy->FTableTerm = FTableTerm->CreateCopy();
  copy->FAll = FAll;
  if (FCorrespondingFields)
    copy->FCorrespondingFields = std::make_unique<std::vector<String>>(*FCorrespondingFields);
  return copy;
}

// Swaps the new primitive in and returns the old one to the caller. Passing null is possible only
// as an intermediate step: the other methods dereference FTablePrimitive without a check.
std::unique_ptr<TDozSqlTablePrimitive> TDozSqlTableTerm::ReplaceTablePrimitive(
    std::unique_ptr<TDozSqlTablePrimitive> Value) {
  std::swap(FTablePrimitive, Value);
  return Value;
}

std::unique_ptr<TDozSqlTableTerm> TDozSqlTableTerm::ReplaceTableTerm(
    std::unique_ptr<TDozSqlTableTerm> Value) {
  std::swap(FTableTerm, Value);
  return Value;
}

String TDozSqlTableTerm::GetTableList() const {
  return JoinLists(FTablePrimitive->GetTableList(), FTableTerm ? FTableTerm->GetTableList() : u"");
}

String TDozSqlTableTerm::GetAliasList() const {
  return JoinLists(FTablePrimitive->GetAliasList(), FTableTerm ? FTableTerm->GetAliasList() : u"");
}

String TDozSqlTableTerm::GetInternalNameList() const {
  return JoinLists(FTablePrimitive->GetInternalNameList(),
                   FTableTerm ? FTableTerm->GetInternalNameList() : u"");
}

String TDozSqlTableTerm::GetSqlText() const {
  String text = FTablePrimitive->GetSqlText();
  if (FTableTerm) text += u" INTERSECT " + FTableTerm->GetSqlText();
  return text;
}

// Reduces a bare SELECT * FROM T to a direct reference to T, then optimizes the primitive and the
// rest of the INTERSECT chain. DISTINCT, a row limit, a condition, grouping, a column list or a
// second table would each change the result, so any of them prevents the reduction; a TopCount
// below 0 means no limit.
void TDozSqlTableTerm::Optimize() {
  auto* select = dynamic_cast<TDozSqlSelectExpression*>(FTablePrimitive.get());
  if (select != nullptr && !select->IsDistinct() && select->TopCount() < 0 &&
      select->SelectElementCount() == 1 && select->GetSelectElement(0)->IsUnqualifiedAsterisk() &&
      select->TableReferenceList().Count() == 1 &&
      !select->TableReferenceList().GetItem(0)->IsJoinedTable() &&
      select->TableReferenceList().GetTableList().find(u',') == String::npos &&
      !select->SearchCondition() && select->GroupByExpressionCount() == 0 &&
      !select->HavingCondition()) {
    const TDozSqlTableReference& reference = *select->TableReferenceList().GetItem(0);
    auto table = std::make_unique<TDozSqlTableSimplePrimitive>(reference.InternalName());
    // Carries the alias over, so that the alias list of the surrounding query still gives the name
    // its columns are qualified with.
    table->SetAliasName(reference.TableAlias());
    // This destroys the SELECT, and with it the object behind reference. Name and alias must have
    // been read before this point, and select must not be used after it.
    FTablePrimitive = std::move(table);
  }
  FTablePrimitive->Optimize();
  if (FTableTerm) FTableTerm->Optimize();
}

void TDozSqlTableTerm::PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                                     const TDozOuterReferenceCallback& Callback) {
  FTablePrimitive->PreparePhase1(Context, Options, Callback);
  if (FTableTerm) FTableTerm->PreparePhase1(Context, Options, Callback);
}

void TDozSqlTableTerm::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                     const TDozOuterReferenceCallback& Callback) {
  FTablePrimitive->PreparePhase2(Context, Options, Callback);
  if (FTableTerm) FTableTerm->PreparePhase2(Context, Options, Callback);
}

void TDozSqlTableTerm::ReplaceAliases() {
  FTablePrimitive->ReplaceAliases();
  if (FTableTerm) FTableTerm->ReplaceAliases();
}

void TDozSqlTableTerm::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FTablePrimitive->TraverseDepthFirst(Visitor);
  if (FTableTerm) FTableTerm->TraverseDepthFirst(Visitor);
}

// ---- TDozSqlTableExpression ----

TDozSqlTableExpression::TDozSqlTableExpression(std::unique_ptr<TDozSqlTableTerm> Term)
    : FTableTerm(std::move(Term)) {}

TDozSqlTableExpression::~TDozSqlTableExpression() = default;

std::unique_ptr<TDozSqlTableExpression> TDozSqlTableExpression::CreateCopy() const {
  auto copy = std::make_unique<TDozSqlTableExpression>(FTableTerm->CreateCopy());
  if (FTableExpression) copy->FTableExpression = FTableExpression->CreateCopy();
  copy->FIsUnion = FIsUnion;
  copy->FAll = FAll;
  if (FCorrespondingFields)
    copy->FCorrespondingFields = std::make_unique<std::vector<String>>(*FCorrespondingFields);
  return copy;
}

// The old term goes to the caller. As with a term's primitive, a null term must not remain, since
// the other methods dereference it unchecked.
std::unique_ptr<TDozSqlTableTerm> TDozSqlTableExpression::ReplaceTableTerm(
    std::unique_ptr<TDozSqlTableTerm> Value) {
  std::swap(FTableTerm, Value);
  return Value;
}

// Unlike the term, the further expression is optional: passing null detaches the UNION or EXCEPT
// part and returns it.
std::unique_ptr<TDozSqlTableExpression> TDozSqlTableExpression::ReplaceTableExpression(
    std::unique_ptr<TDozSqlTableExpression> Value) {
  std::swap(FTableExpression, Value);
  return Value;
}

String TDozSqlTableExpression::GetTableList() const {
  return JoinLists(FTableTerm->GetTableList(),
                   FTableExpression ? FTableExpression->GetTableList() : u"");
}

String TDozSqlTableExpression::GetAliasList() const {
  return JoinLists(FTableTerm->GetAliasList(),
                   FTableExpression ? FTableExpression->GetAliasList() : u"");
}

String TDozSqlTableExpression::GetInternalNameList() const {
  return JoinLists(FTableTerm->GetInternalNameList(),
                   FTableExpression ? FTableExpression->GetInternalNameList() : u"");
}

// True for a single SELECT without UNION, EXCEPT or INTERSECT. TDozSqlQuery::ContainsTable casts
// the primitive without a check on the strength of this answer. A SELECT in parentheses gives
// false until Optimize has lifted it out.
bool TDozSqlTableExpression::IsSelect() const {
  return !FTableExpression && !FTableTerm->TableTerm() &&
         dynamic_cast<TDozSqlSelectExpression*>(FTableTerm->TablePrimitive()) != nullptr;
}

String TDozSqlTableExpression::GetSqlText() const {
  String text = FTableTerm->GetSqlText();
  if (FTableExpression)
    text += (FIsUnion ? u" UNION " : u" EXCEPT ") + FTableExpression->GetSqlText();
  return text;
}

// Removes redundant parentheses, then optimizes what remains. The loop takes off one level per
// pass, so ((SELECT ...)) needs two. It stops as soon as this node has a set operation of its own,
// since the parentheses may then decide how the operands group, or when the primitive is no nested
// query.
void TDozSqlTableExpression::Optimize() {
  while (!FTableExpression && !FTableTerm->TableTerm()) {
    auto* simple = dynamic_cast<TDozSqlTableSimplePrimitive*>(FTableTerm->TablePrimitive());
    if (simple == nullptr || !simple->TableName().empty() || simple->TableExpression() == nullptr)
      break;
    {
      // A parenthesised query alone: its levels move up into this node.
      std::unique_ptr<TDozSqlTableExpression> nested = simple->ReplaceTableExpression(String());
      FIsUnion = nested->FIsUnion;
      FAll = nested->FAll;
      FCorrespondingFields = std::move(nested->FCorrespondingFields);
      FTableExpression = std::move(nested->FTableExpression);
      // Comes after nested has been taken out of the old term, because this assignment destroys
      // that term together with simple. If the lifted query brought a UNION, EXCEPT or INTERSECT
      // along, the loop condition now ends the loop.
      FTableTerm = std::move(nested->FTableTerm);
    }
  }
  FTableTerm->Optimize();
  if (FTableExpression) FTableExpression->Optimize();
}

void TDozSqlTableExpression::PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                                           const TDozOuterReferenceCallback& Callback) {
  FTableTerm->PreparePhase1(Context, Options, Callback);
  if (FTableExpression) FTableExpression->PreparePhase1(Context, Options, Callback);
}

void TDozSqlTableExpression::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                           const TDozOuterReferenceCallback& Callback) {
  FTableTerm->PreparePhase2(Context, Options, Callback);
  if (FTableExpression) FTableExpression->PreparePhase2(Context, Options, Callback);
}

void TDozSqlTableExpression::ReplaceAliases() {
  FTableTerm->ReplaceAliases();
  if (FTableExpression) FTableExpression->ReplaceAliases();
}

void TDozSqlTableExpression::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FTableTerm->TraverseDepthFirst(Visitor);
  if (FTableExpression) FTableExpression->TraverseDepthFirst(Visitor);
}

// ---- TDozSqlQuery ----

TDozSqlQuery::TDozSqlQuery(TDozCatalog* Catalog, TDozSqlCommand* ParentCommand,
                           std::unique_ptr<TDozSqlTableExpression> TableExpression)
    : TDozSqlCommand(Catalog),
      FParentCommand(ParentCommand),
      FTableExpression(std::move(TableExpression)) {}

TDozSqlQuery::~TDozSqlQuery() = default;

String TDozSqlQuery::GetSqlText() const {
  String text = FTableExpression->GetSqlText();
  // The sort order belongs to the query and not to its table expression, so it is written once,
  // after all the set operations.
  if (FSortSpecificationList.Count() > 0)
    text += u" ORDER BY " + FSortSpecificationList.GetSqlText();
  return text;
}

// Answers for a single SELECT alone. For a set operation the result is false even if one of its
// operands reads the table.
bool TDozSqlQuery::ContainsTable(const String& Name) const {
  if (!FTableExpression->IsSelect()) return false;
  const auto* select =
      static_cast<const TDozSqlSelectExpression*>(FTableExpression->TableTerm()->TablePrimitive());
  return select->ContainsTable(Name);
}

// The flag is set as soon as a name has been resolved in an enclosing query, which settles the
// question without a walk. Otherwise the tree is searched by the visitor.
bool TDozSqlQuery::IsCorrelated() {
  if (FPassesOuterReferences) return true;
  TDozCheckCorrelatedVisitor visitor;
  TraverseDepthFirst(visitor);
  return visitor.IsCorrelated();
}

// The mark is cleared after the callback has run, so if the callback throws, the query stays
// marked for recalculation.
void TDozSqlQuery::Recalc() {
  if (FOnRecalc) FOnRecalc();
  FMustRecalc = false;
}

void TDozSqlQuery::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FTableExpression->TraverseDepthFirst(Visitor);
}

// Resolves a name that a query below could not find itself. It tries this query's own relations
// first and then asks the parent, so the nearest enclosing query with a matching column wins.
// SourceQuery is passed on unchanged, so the level that finds the column knows where it is used.
bool TDozSqlQuery::CheckForOuterReference(TDozSqlQuery* SourceQuery, const String& ColumnName,
                                          TDozSqlVariable*& Variable) {
  // A name qualified by one of this query's aliases names that table's private relation: the
  // renaming of the aliases does not reach every sub-query (the operands of a set operation,
  // select lists), so the name is looked up as the alias means it.
  String Name = ColumnName;
  if (const size_t dot = Name.find(u'.'); dot != String::npos && FTableExpression != nullptr) {
    const std::vector<String> internals = SplitQuotedList(FTableExpression->GetInternalNameList());
    const std::vector<String> aliases = SplitQuotedList(FTableExpression->GetAliasList());
    for (size_t n = 0; n < internals.size() && n < aliases.size(); ++n)
      if (!internals[n].empty() && CompareTextFolded(Name.substr(0, dot), aliases[n]) == 0) {
        // The dot stays with the second part: for o.Total and internal name T1 the pieces are T1
        // and .Total, giving T1.Total. The first matching alias is taken.
        Name = internals[n] + Name.substr(dot);
        break;
      }
  }
  // A set operation's own relations are its operands' results, no rows its operands read.
  if (FTableExpression->IsSelect() && RecordOuterReference(SourceQuery, Name, Variable)) return true;
  // The parent gets the name as it was written and not the translated one, because it has aliases
  // and internal names of its own to compare with.
  if (FParentCommand == nullptr ||
      !FParentCommand->CheckForOuterReference(SourceQuery, ColumnName, Variable))
    return false;
  // This query's rows now depend on the enclosing row too: it runs again when that changes.
  FPassesOuterReferences = true;
  return true;
}

// The sort columns lie outside the table expression and need their own pass. Both lists are read
// after the expression has been renamed, which works because renaming changes the references to an
// alias and not the alias itself.
void TDozSqlQuery::ReplaceAliases() {
  FTableExpression->ReplaceAliases();
  const std::vector<String> internals = SplitQuotedList(FTableExpression->GetInternalNameList());
  const std::vector<String> aliases = SplitQuotedList(FTableExpression->GetAliasList());
  for (int32_t i = 0; i < FSortSpecificationList.Count(); ++i)
    for (size_t n = 0; n < internals.size() && n < aliases.size(); ++n)
      FSortSpecificationList.GetItem(i)->ReplaceAlias(aliases[n], internals[n]);
}

void TDozSqlQuery::PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                                 const TDozOuterReferenceCallback& Callback) {
  // Must come before the preparation, so that the expressions are prepared with the internal table
  // names instead of the aliases.
  ReplaceAliases();
  FTableExpression->PreparePhase1(Context, Options, Callback);
}

void TDozSqlQuery::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                 const TDozOuterReferenceCallback& Callback) {
  // Set before the table expression is prepared: sub-queries prepared inside it may ask this query
  // for outer columns, and RecordOuterReference finds nothing without a context. The pointer is
  // kept for UpdateOuterReferences, so the context must live as long as rows are read.
  FContext = &Context;
  FTableExpression->PreparePhase2(Context, Options, Callback);
  FIsPrepared = true;
  // A newly prepared query has no result yet, so it starts out marked; Recalc removes the mark.
  FMustRecalc = true;
}

}  // namespace doz
