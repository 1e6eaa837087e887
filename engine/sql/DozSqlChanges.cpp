// DozSqlChanges: data-change and data-definition commands, column definitions and checks.
#include "engine/sql/DozSqlChanges.h"

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozServices.h"

namespace doz {

namespace {
// Turns parsed data-change and data-definition statements into record writes and engine
// definitions. INSERT and UPDATE pair each target column with a value: the first prepare phase
// types the value after its column, and ExecuteAssignment later calculates it and writes it into
// the accessor's current record. Rows copied from a query take another route, CopyRecords, but
// both routes reach the field writer through AssignColumnValue, so they share its NULL, range and
// type errors. Column definitions and checks go the other way: their expressions are turned back
// into text, from which the engine builds its own calculations and conditions. kLevel is the table
// level handed to the type factory.
constexpr int16_t kLevel = 6;

// Prepares Value against Column: the value's literal or parameter takes the column's type.
void PrepareAssignment(TDozExpression& Column, TDozExpression& Value, TTplContext& Context,
                       TDozPrepareOptions Options) {
  // The column has to be prepared first, and the reference set before the value's own Prepare,
  // because that is when the value looks for a type to adopt.
  Column.Prepare(Context, Options);
  Value.SetReferenceExpression(Column);
  Value.Prepare(Context, Options);
}

// Calculates Value and writes it into the column Column refers to (AssignColumnValue).
void Assign(TDozExpression& Column, TDozExpression& Value) {
  // The result stays in the value node itself, so it is calculated before it is known whether the
  // column can take it.
  Value.Calculate(Value.ResultValue);
  auto* factor = dynamic_cast<TDozSimpleFactor*>(Column.SingleFactor());
  if (factor == nullptr || Value.DataType() == nullptr) return;
  TDozAccessor* accessor = factor->Accessor();
  // A factor without an accessor, or whose field has no column definition, is assigned directly:
  // there is no NOT NULL rule or column type to hold the value against.
  if (accessor == nullptr || accessor->Relation().GetColumnDef(factor->FieldNo()) == nullptr) {
    factor->AssignValue(Value.ResultValue, *Value.DataType());
    return;
  }
  AssignColumnValue(*accessor, factor->FieldNo(), Value.ResultValue, *Value.DataType());
}

}  // namespace

// FieldNo must name an existing column, since the definition is dereferenced unchecked. Assign
// tests this beforehand, and CopyRecords keeps its numbers within ColumnCount.
void AssignColumnValue(TDozAccessor& Accessor, int16_t FieldNo, const TDozDataValue& Value,
                       const TDozDataType& Type) {
  const TDozColumnDef& target = *Accessor.Relation().GetColumnDef(FieldNo);
  // Tested before the write, so a refused NULL leaves the record buffer as it was.
  if (Type.IsNull(Value) && !target.Nullable()) throw EDozEngine(47, {target.Name});
  const TDozDataType& columnType = *target.DataType;
  // The field writer can fail by a negative result or by an exception. The negative result is
  // thrown as 9999 so that both arrive at the same handler, which then uses the last error code to
  // tell a range error (81) from the rest; other engine errors pass through unchanged.
  try {
    if (Accessor.PutFieldValue(FieldNo, Value, Type) < 0) throw EDozEngine(9999, String());
  } catch (const EDozEngine& e) {
    // The field writer records a range error without its arguments: raised again with them.
    if (e.Code() != 9999 || Accessor.Services().LastErrorCode() != 81) throw;
    // Thrown from inside a handler, so the handler below does not catch it and turn it into a type
    // mismatch.
    throw ValueOutOfColumnRange(Value, Type, columnType);
  } catch (const Exception&) {
    // A conversion the field writer cannot make (a real number for an integer column).
    RaiseTypeMismatch(Type.SqlName(), columnType.SqlName());
  }
}

namespace {

// The columns a copy writes: destination column number and source column number.
using TColumnPairs = std::vector<std::pair<int16_t, int16_t>>;

// Raises 47 naming the first NOT NULL destination column that the source's current record
// gives a NULL.
void CheckRequiredValues(TDozAccessor& Source, TDozRelation& Target, const TColumnPairs& Pairs) {
  for (const auto& [to, from] : Pairs) {
    const TDozColumnDef& column = *Target.GetColumnDef(to);
    const TDozDataType* type = Source.GetDataType(from);
    // A source column without a type is passed over here; CopyValues refuses it with 52 when the
    // record is copied.
    if (column.Nullable() || type == nullptr) continue;
    TDozDataValue value;
    const int16_t read = Source.GetValue(from, value, *type);
    // The value is examined only after a successful read. The answer is kept in a flag so that the
    // value can be released before either of the two throws below.
    const bool null = read >= 0 && type->IsNull(value);
    type->DoneValue(value);
    CheckEngineResult(read);
    if (null) throw EDozEngine(47, {column.Name});
  }
}

// Writes every pair's value of the source's current record into the destination's new one.
void CopyValues(TDozAccessor& Source, TDozAccessor& Destination, const TColumnPairs& Pairs) {
  for (const auto& [to, from] : Pairs) {
    const TDozDataType* type = Source.GetDataType(from);
    if (type == nullptr) throw EDozEngine(52, {String(u"no column type")});
    TDozDataValue value;
    try {
      // The value is read in the source column's own type and handed on with that type, leaving
      // the conversion to the destination's field writer.
      CheckEngineResult(Source.GetValue(from, value, *type));
      AssignColumnValue(Destination, to, value, *type);
    } catch (...) {
      // Each pair owns its value, so it is released on the failing path as well as on the normal
      // one before the next pair is read.
      type->DoneValue(value);
      throw;
    }
    type->DoneValue(value);
  }
}

}  // namespace

// Works in up to two walks over the source, so Move(true) must be able to start again from the
// first record. The first walk only checks for refused NULLs, the second appends.
int32_t CopyRecords(TDozAccessor& Source, const std::function<int16_t(bool First)>& Move,
                    TDozAccessor& Destination, const std::vector<int16_t>& SourceColumns) {
  TDozRelation& target = Destination.Relation();
  TColumnPairs pairs;
  bool anyRequired = false;
  // Position i stands for destination column i + 1. With SourceColumns {3, 0, 1} the pairs are (1,
  // 3) and (3, 1), and destination column 2 gets none.
  for (size_t i = 0; i < SourceColumns.size(); ++i) {
    const int16_t from = SourceColumns[i];
    const auto to = static_cast<int16_t>(i + 1);
    // Drops positions without a source, numbers beyond either table, and the destination's
    // record-id column, which is never copied.
    if (from <= 0 || to > target.ColumnCount() || from > Source.Relation().ColumnCount() ||
        target.GetDataType(to) == kColumnTypeRecordId)
      continue;
    pairs.emplace_back(to, from);
    anyRequired = anyRequired || !target.GetColumnDef(to)->Nullable();
  }
  // The checking walk is needed only if a paired destination column is NOT NULL; otherwise the
  // source is walked just once.
  if (anyRequired) {
    int16_t moved = Move(true);
    for (; moved >= 0; moved = Move(false)) CheckRequiredValues(Source, target, pairs);
    // Only -201 is a failed walk. Any other negative answer is the ordinary end, after which the
    // second walk may begin.
    if (moved == -201) return moved;
  }
  int32_t count = 0;
  int16_t moved = Move(true);
  for (; moved >= 0; moved = Move(false)) {
    int16_t step = Destination.Append();
    // Values are copied only after a successful Append; a negative result skips to the common
    // failure exit below.
    if (step == 0) {
      try {
        CopyValues(Source, Destination, pairs);
      } catch (...) {
        // Without this the exception would leave the destination in the middle of an append.
        Destination.Cancel();
        throw;
      }
      // Must follow CopyValues and precede Post: the formulas work on the record buffer, which by
      // now holds the copied values, and their results have to be in it when it is posted.
      target.BerechneFormeln(Destination.GetRecordPtr(),
                             TDozCalculationPurposes().set(clpAppending).set(clpUpdating));
      step = Destination.Post();
    }
    if (step < 0) {
      // The refused record goes, so the destination is left browsing.
      if (Destination.EditState() != esBrowse) Destination.Cancel();
      // The failing code replaces the count, so the caller does not learn from the result how many
      // records were already posted.
      return step;
    }
    ++count;
  }
  // An empty source gives 0. A walk that breaks off with -201 reports that instead of the number
  // appended so far.
  return moved == -201 ? moved : count;
}

// ---- column definitions ----

TDozSqlColumnDefinition::TDozSqlColumnDefinition(const String& ColumnName, TDozSqlType SqlType)
    : FColumnName(ColumnName), FSqlType(SqlType) {}

// Written out because the expression is held by a unique_ptr and must be cloned. A field added to
// the class has to be added here too, or copies would silently take its default value.
TDozSqlColumnDefinition::TDozSqlColumnDefinition(const TDozSqlColumnDefinition& Source)
    : FColumnName(Source.FColumnName),
      FSqlType(Source.FSqlType),
      FSize(Source.FSize),
      FPrecision(Source.FPrecision),
      FStringParam(Source.FStringParam),
      FMayBeNull(Source.FMayBeNull),
      FExpression(Source.FExpression ? Source.FExpression->Clone() : nullptr),
      FExpressionIsDefault(Source.FExpressionIsDefault) {}

TDozSqlColumnDefinition::~TDozSqlColumnDefinition() = default;

const TDozDataType* TDozSqlColumnDefinition::GetDataType() const {
  const int16_t code = SqlTypeColumnType(FSqlType);
  // Only types that need more than a code and nullability have a case of their own. The rest,
  // AUTOINC among them, are made by the default branch from the code alone.
  switch (FSqlType) {
    case sqlNone:
      return nullptr;
    case sqlDouble:
      return TDozDataType::GetFloatType(3, FMayBeNull, static_cast<int16_t>(FPrecision), kLevel);
    case sqlChar: case sqlVarChar: case sqlWChar: case sqlVarWChar:
      return TDozDataType::GetStringType(code, FMayBeNull, FSize, FStringParam, kLevel);
    case sqlTime:
      return TDozDataType::GetDateTimeType(13, FMayBeNull, static_cast<int16_t>(FPrecision),
                                           kLevel);
    // StringParam holds the value names joined by commas, so the comma is passed as separator,
    // with the double quote as quoting character.
    case sqlEnum:
      return TDozDataType::GetEnumType(FMayBeNull, false, FStringParam, u',', u'"', kLevel);
    default:
      return TDozDataType::GetDataType(code, FMayBeNull, kLevel);
  }
}

std::unique_ptr<TDozColumnDef> TDozSqlColumnDefinition::CreateColumnDef(
    TDozServices& Services) const {
  // AUTOINC is tested first because its MayBeNull carries the UNIQUE mark and must not make the
  // column nullable. A nullable column with a SET expression gets 32 + 1 = 33, an AUTOINC column
  // without one 64.
  uint16_t options = 0;
  if (FSqlType == sqlAutoInc)
    options = kColumnUniqueIdInfo;
  else if (FMayBeNull)
    options = kColumnNullable;
  // The flag starts as true, so a column without any expression is not marked as calculated on
  // write.
  if (!FExpressionIsDefault) options |= kColumnCalcOnWrite;
  std::unique_ptr<TDozColumnDef> def =
      TDozColumnDef::CreateColumnDef(FColumnName, GetDataType(), options);
  if (!def) return def;
  if (auto* id = dynamic_cast<TDozRecordIdColumnDef*>(def.get())) {
    // Works on a copy, so the definition keeps its text as written. Square brackets become the
    // braces of the engine's index notation: "[Name]" turns into "{Name}".
    String indexText = FStringParam;
    for (char16_t& c : indexText) c = c == u'[' ? u'{' : c == u']' ? u'}' : c;
    id->SetIndexSpec(indexText);
  }
  if (auto* link = dynamic_cast<TDozAdlColumnDef*>(def.get())) link->LinkedTable = FStringParam;
  // A DEFAULT of a text for a date or time column is read as that text given in VALUES is
  // (the type's conversion of a text: «2015.01.02» is no date, 137): one the column cannot take is refused here, not
  // at every row the table is given.
  if (FExpression && FExpressionIsDefault && def->DataType->IsDateTimeType())
    if (const auto* Literal = dynamic_cast<const TDozSimpleFactor*>(FExpression->SingleFactor());
        Literal != nullptr && Literal->GetIsLiteral() && Literal->DataType() != nullptr &&
        Literal->DataType()->IsStringType()) {
      // The converted value is thrown away; the conversion is made only for the error it raises on
      // a text the column cannot take.
      const TDozDataType* Type = TDozDataType::GetVariableType(*def->DataType);
      TDozDataValue Value;
      StrToColumnValue(Literal->GetLiteralValue(), Type->ColumnType(), Value, false, Type);
      Type->DoneValue(Value);
    }
  // The formula is kept as text and parsed again: written as the statement wrote its chains, so
  // that it calculates as the same expression in a query does.
  if (FExpression) def->SetCalculation(Services.CreateCalculation(tesReradUVI, FExpression->SourceText()));
  return def;
}

// ---- checks ----

TDozSqlCheckConstraint::TDozSqlCheckConstraint(TDozCatalog* Catalog, const String& Name)
    : FCatalog(Catalog), FName(Name) {}
TDozSqlCheckConstraint::~TDozSqlCheckConstraint() = default;

// Levels 1 to 4 get the condition in the procedural syntax, any other level in SQL, including the
// 0 an ALTER TABLE command starts with. A constraint without a condition yields a definition with
// a null one.
std::unique_ptr<TDozCheckDef> CheckConstraintToCheckDef(const TDozSqlCheckConstraint& Constraint,
                                                       int16_t TableLevel, TDozServices& Services) {
  const TDozSearchCondition* condition = Constraint.SearchCondition();
  std::unique_ptr<TDozCondition> made;
  if (condition != nullptr) {
    // Has to stay in scope until the text has been produced, since it governs how the chains in it
    // are written.
    const TDozChainsAsWritten AsWritten;  // the text is parsed or compiled again
    made = TableLevel >= 1 && TableLevel <= 4
               ? Services.CreateCondition(tesZuvudOD, condition->EasyText())
               : Services.CreateCondition(tesReradUVI, condition->SqlText());
  }
  return std::make_unique<TDozCheckDef>(Constraint.Name(), std::move(made));
}

// ---- DELETE ----

TDozSqlDeleteCommand::TDozSqlDeleteCommand(TDozCatalog* Catalog) : TDozSqlCommand(Catalog) {}
TDozSqlDeleteCommand::~TDozSqlDeleteCommand() = default;

String TDozSqlDeleteCommand::GetSqlText() const {
  String text = u"DELETE FROM " + QuoteSqlName(FTableName);
  // Only a space is added here, so the keyword that introduces the condition has to come from the
  // condition's own text.
  if (FSearchCondition) text += u" " + FSearchCondition->SqlText();
  return text;
}

void TDozSqlDeleteCommand::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

void TDozSqlDeleteCommand::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                         const TDozOuterReferenceCallback& Callback) {
  FContext = &Context;
  // The condition is prepared before the base class runs its part of the phase.
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, Callback);
  TDozSqlCommand::PreparePhase2(Context, Options, Callback);
}

void TDozSqlDeleteCommand::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
}

// ---- INSERT ----

TDozSqlInsertCommand::TDozSqlInsertCommand(TDozCatalog* Catalog) : TDozSqlCommand(Catalog) {}
TDozSqlInsertCommand::~TDozSqlInsertCommand() = default;

// Index is not checked. A column that is not a simple factor gives an empty name.
String TDozSqlInsertCommand::GetColumnName(int32_t Index) const {
  const auto* factor = dynamic_cast<const TDozSimpleFactor*>(FColumns[Index]->SingleFactor());
  return factor != nullptr ? factor->ColumnNameOrLiteral() : String();
}

String TDozSqlInsertCommand::GetTableList() const {
  String list = QuoteListName(FTableName);
  // The target comes first, then the source query's tables, so a command that reads from other
  // tables lists them all.
  if (FSourceQuery && !FSourceQuery->GetTableList().empty())
    list += u"," + FSourceQuery->GetTableList();
  return list;
}

String TDozSqlInsertCommand::GetSqlText() const {
  String text = u"INSERT INTO " + QuoteSqlName(FTableName);
  if (!FColumns.empty()) {
    text += u" (";
    for (size_t i = 0; i < FColumns.size(); ++i)
      text += QuoteSqlName(GetColumnName(static_cast<int32_t>(i))) + u", ";
    // The loop leaves a trailing comma and space, which are replaced by the closing bracket: " (a,
    // b, " becomes " (a, b) ".
    text.replace(text.size() - 2, 2, u") ");
  }
  if (FSourceQuery) return text + u" " + FSourceQuery->GetSqlText();
  text += u" VALUES(";
  for (const auto& value : FValues) text += value->SqlText() + u", ";
  if (!FValues.empty()) text.replace(text.size() - 2, 2, u") ");
  return text;
}

// The old query is moved out before the new one is stored and now belongs to the caller. The new
// one is built with this command as its owner argument, as a plain read of the named table.
std::unique_ptr<TDozSqlQuery> TDozSqlInsertCommand::ReplaceSourceQuery(const String& Name) {
  auto previous = std::move(FSourceQuery);
  auto term = std::make_unique<TDozSqlTableTerm>(std::make_unique<TDozSqlTableSimplePrimitive>(Name));
  FSourceQuery = std::make_unique<TDozSqlQuery>(
      FCatalog, this, std::make_unique<TDozSqlTableExpression>(std::move(term)));
  return previous;
}

void TDozSqlInsertCommand::PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                                         const TDozOuterReferenceCallback& Callback) {
  // Fills in a missing column list from the target table. The list is then no longer empty, so
  // preparing again adds nothing, and GetSqlText prints the columns from then on.
  if (FColumns.empty() && Context.AccessorSet() != nullptr) {
    TDozAccessorSet& accessors = *Context.AccessorSet();
    const TDozRltnIdx idx = accessors.Catalog().FindRltnIdx(FTableName);
    TDozAccessor* accessor = idx > 0 ? accessors.GetAccessor(idx) : nullptr;
    if (accessor != nullptr) {
      TDozRelation& relation = accessor->Relation();
      // The smaller count ends the loop: three values for a table of five columns give columns 1
      // to 3. With a source query and no values nothing is added.
      for (int16_t no = 1; no <= relation.ColumnCount() && no <= ValueCount(); ++no)
        AddColumn(TDozExpression::CreateSimple(TDozTerm::CreateSimple(
            TDozSimpleFactor::CreateColumnReference(relation.GetColumnDef(no)->Name))));
    }
  }
  // Rows from a query are not assigned value by value, so the column and value lists are left
  // unprepared.
  if (FSourceQuery) {
    FSourceQuery->PreparePhase1(Context, Options, Callback);
    return;
  }
  for (size_t i = 0; i < FValues.size() && i < FColumns.size(); ++i)
    PrepareAssignment(*FColumns[i], *FValues[i], Context, Options);
}

void TDozSqlInsertCommand::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                         const TDozOuterReferenceCallback& Callback) {
  FContext = &Context;
  TDozSqlCommand::PreparePhase2(Context, Options, Callback);
}

void TDozSqlInsertCommand::ExecuteAssignment() {
  // The nodes must have been through PreparePhase1. Surplus columns or values are ignored, as they
  // are when preparing.
  for (size_t i = 0; i < FColumns.size() && i < FValues.size(); ++i) Assign(*FColumns[i], *FValues[i]);
}

// Visits either the source query or the values, with the query taking precedence; the target
// column references are not visited.
void TDozSqlInsertCommand::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FSourceQuery) {
    FSourceQuery->TraverseDepthFirst(Visitor);
    return;
  }
  for (const auto& value : FValues) value->TraverseDepthFirst(Visitor);
}

void TDozSqlInsertCommand::Optimize() {
  if (FSourceQuery) FSourceQuery->Optimize();
}

// ---- UPDATE ----

TDozSqlUpdateCommand::TDozSqlUpdateCommand(TDozCatalog* Catalog) : TDozSqlCommand(Catalog) {}
TDozSqlUpdateCommand::~TDozSqlUpdateCommand() = default;

// Pushes a null into the sub-query list so that the same index means the same assignment in every
// list. AddSubQuery does the reverse.
void TDozSqlUpdateCommand::AddExpression(std::unique_ptr<TDozExpression> Expression) {
  FExpressions.push_back(std::move(Expression));
  FSubQueries.push_back(nullptr);
}

void TDozSqlUpdateCommand::AddSubQuery(std::unique_ptr<TDozSqlQuery> Query) {
  FExpressions.push_back(nullptr);
  FSubQueries.push_back(std::move(Query));
}

bool TDozSqlUpdateCommand::HasSubQueries() const {
  for (const auto& query : FSubQueries)
    if (query) return true;
  return false;
}

void TDozSqlUpdateCommand::ReplaceExpression(int32_t Index,
                                             std::unique_ptr<TDozExpression> Expression) {
  // The sub-query entry at this index stays as it is. GetSqlText looks at the expression first, so
  // the new expression is the one printed.
  FExpressions[Index] = std::move(Expression);
}

std::unique_ptr<TDozSqlQuery> TDozSqlUpdateCommand::ReplaceSubquery(
    int32_t Index, std::unique_ptr<TDozSqlQuery> Query) {
  // After the swap the parameter holds the old sub-query, and returning it passes ownership to the
  // caller.
  std::swap(FSubQueries[Index], Query);
  return Query;
}

bool TDozSqlUpdateCommand::CheckForOuterReference(TDozSqlQuery* SourceQuery,
                                                  const String& ColumnName,
                                                  TDozSqlVariable*& Variable) {
  return RecordOuterReference(SourceQuery, ColumnName, Variable);
}

String TDozSqlUpdateCommand::GetSqlText() const {
  String text = u"UPDATE " + QuoteSqlName(FTableName) + u" SET ";
  for (size_t i = 0; i < FColumns.size(); ++i) {
    String value;
    if (i < FExpressions.size() && FExpressions[i])
      value = FExpressions[i]->SqlText();
    else if (i < FSubQueries.size() && FSubQueries[i])
      value = u"(" + FSubQueries[i]->GetSqlText() + u")";
    text += FColumns[i]->SqlText() + u" = " + value + u", ";
  }
  // Cuts the ", " after the last assignment; without columns there is none, and cutting would
  // damage the SET keyword.
  if (!FColumns.empty()) text.resize(text.size() - 2);
  if (FSearchCondition) text += u" " + FSearchCondition->SqlText();
  return text;
}

void TDozSqlUpdateCommand::PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                                         const TDozOuterReferenceCallback&) {
  // Entries still holding a sub-query have no expression and are passed over, so their column is
  // not prepared either. The search condition waits for the second phase.
  for (size_t i = 0; i < FColumns.size() && i < FExpressions.size(); ++i)
    if (FExpressions[i]) PrepareAssignment(*FColumns[i], *FExpressions[i], Context, Options);
}

void TDozSqlUpdateCommand::PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                                         const TDozOuterReferenceCallback& Callback) {
  FContext = &Context;
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, Callback);
  TDozSqlCommand::PreparePhase2(Context, Options, Callback);
}

void TDozSqlUpdateCommand::ExecuteAssignment() {
  // Runs in the order written, calculating each value immediately before it is stored rather than
  // calculating them all beforehand.
  for (size_t i = 0; i < FColumns.size() && i < FExpressions.size(); ++i)
    if (FExpressions[i]) Assign(*FColumns[i], *FExpressions[i]);
}

// Order of the visit: the command, the value expressions, the condition, then the sub-queries. The
// assigned columns are not visited.
void TDozSqlUpdateCommand::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (const auto& expression : FExpressions)
    if (expression) expression->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
  for (const auto& query : FSubQueries)
    if (query) query->TraverseDepthFirst(Visitor);
}

void TDozSqlUpdateCommand::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
}

// ---- CREATE TABLE, ALTER TABLE ----

TDozSqlCreateTableCommand::TDozSqlCreateTableCommand(TDozCatalog* Catalog)
    : TDozSqlCommand(Catalog) {}
TDozSqlCreateTableCommand::~TDozSqlCreateTableCommand() = default;

// Takes ownership. The order of adding fixes the index that CreateColumnDef and
// GetColumnDefinition use.
void TDozSqlCreateTableCommand::AddColumnDefinition(
    std::unique_ptr<TDozSqlColumnDefinition> Definition) {
  FColumnDefinitions.push_back(std::move(Definition));
}
void TDozSqlCreateTableCommand::AddCandidateKey(std::unique_ptr<TDozCandidateKeyDef> Key) {
  FCandidateKeys.Add(std::move(Key));
}
void TDozSqlCreateTableCommand::AddForeignKey(std::unique_ptr<TDozForeignKeyDef> Key) {
  FForeignKeys.Add(std::move(Key));
}
void TDozSqlCreateTableCommand::AddCheck(std::unique_ptr<TDozSqlCheckConstraint> Check) {
  FCheckConstraints.push_back(std::move(Check));
}

std::unique_ptr<TDozColumnDef> TDozSqlCreateTableCommand::CreateColumnDef(
    int32_t Index, TDozServices& Services) const {
  return FColumnDefinitions[Index]->CreateColumnDef(Services);
}

std::unique_ptr<TDozCheckDef> TDozSqlCreateTableCommand::CreateCheckDef(
    int32_t Index, TDozServices& Services) const {
  // The level decides the syntax of the check's text, so SetLevel has to come before this call.
  // The default of 6 gives SQL; after SetLevel(4) it is the procedural text.
  return CheckConstraintToCheckDef(*FCheckConstraints[Index], FLevel, Services);
}

TDozSqlAlterTableCommand::TDozSqlAlterTableCommand(TDozCatalog* Catalog)
    : TDozSqlCommand(Catalog) {}
TDozSqlAlterTableCommand::~TDozSqlAlterTableCommand() = default;

void TDozSqlAlterTableCommand::AddCandidateKey(std::unique_ptr<TDozCandidateKeyDef> Key) {
  FCandidateKeys.Add(std::move(Key));
}
void TDozSqlAlterTableCommand::AddForeignKey(std::unique_ptr<TDozForeignKeyDef> Key) {
  FForeignKeys.Add(std::move(Key));
}
void TDozSqlAlterTableCommand::AddCheck(std::unique_ptr<TDozSqlCheckConstraint> Check) {
  FCheckConstraints.push_back(std::move(Check));
}

String TDozSqlAlterTableCommand::GetNewColumnName(int32_t Index) const {
  // A dropped column has a null definition and therefore an empty new name. Old names and
  // definitions are parallel lists, and the count comes from the names, so each change must add to
  // both.
  return FColumnDefinitions[Index] ? FColumnDefinitions[Index]->ColumnName() : String();
}

std::unique_ptr<TDozColumnDef> TDozSqlAlterTableCommand::CreateColumnDef(
    int32_t Index, TDozServices& Services) const {
  // Null for a dropped column, so the caller must test the result before using it.
  return FColumnDefinitions[Index] ? FColumnDefinitions[Index]->CreateColumnDef(Services) : nullptr;
}

std::unique_ptr<TDozCheckDef> TDozSqlAlterTableCommand::CreateCheckDef(
    int32_t Index, TDozServices& Services) const {
  return CheckConstraintToCheckDef(*FCheckConstraints[Index], FLevel, Services);
}

// ---- CREATE INDEX ----

String TDozSqlCreateIndexCommand::DozIndexExpression() const {
  // Keeps the specifications in the order they were added, which is their sort priority. An empty
  // list gives an empty text.
  String text;
  for (size_t i = 0; i < FSortSpecifications.size(); ++i) {
    if (i > 0) text += u",";
    // The minus stands outside the braces and marks a descending column; an ascending one has no
    // mark.
    if (!FSortSpecifications[i]->Asc()) text += u"-";
    text += u"{" + FSortSpecifications[i]->ColumnNameOrIdx() + u"}";
  }
  return text;
}

}  // namespace doz
