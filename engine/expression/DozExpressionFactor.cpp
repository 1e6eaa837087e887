// DozExpressionFactor: the simple factor — literal, column, parameter, outer reference,
// sub-expression or function call.
#include "engine/expression/DozExpression.h"

#include <algorithm>

#include "engine/foundation/DozCommon.h"
#include "engine/storage/DozAliasRelation.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwUtils.h"

namespace doz {

namespace {

// The level of the types literal factors are made with.
constexpr int16_t kLiteralFactorLevel = 6;

// GetSqlText puts literals of these types between plain quotes. Dates, times and time stamps get a
// keyword before the quote there, and the remaining types are written bare.
bool IsQuotedSqlLiteral(int16_t ColumnType) {
  switch (ColumnType) {
    case kColumnTypeString:
    case kColumnTypeMemo:
    case kColumnTypeEnum:
    case kColumnTypeBlob:
    case kColumnTypeWideString:
    case kColumnTypeWideMemo:
      return true;
    default:
      return false;
  }
}

// GetEasyText has a list of its own. An enum is absent here, so it goes on to the display text,
// while char and guid literals are quoted from their source text.
bool IsQuotedEasyLiteral(int16_t ColumnType) {
  switch (ColumnType) {
    case kColumnTypeChar:
    case kColumnTypeString:
    case kColumnTypeMemo:
    case kColumnTypeBlob:
    case kColumnTypeWideString:
    case kColumnTypeWideMemo:
    case kColumnTypeGuid:
      return true;
    default:
      return false;
  }
}

// Every quote of a literal text doubled, so that the SQL text reads back as the same literal.
String DoubleQuotes(const String& Text) {
  String Result;
  Result.reserve(Text.size());
  for (char16_t C : Text) {
    Result += C;
    // O'Neil comes out as O''Neil. The enclosing quotes are not added here but by GetSqlText.
    if (C == u'\'') Result += C;
  }
  return Result;
}

// The table part of a column name ("T" of "T.Name"), empty without a dot.
String TablePart(const String& ColumnName) {
  // The first dot decides, so "A.B.C" gives "A".
  const size_t Dot = ColumnName.find(u'.');
  return Dot == String::npos ? String() : ColumnName.substr(0, Dot);
}

}  // namespace

TDozSimpleFactor::TDozSimpleFactor() = default;

// The literal and the cached parameter value are raw values that must be released by hand. The
// sub-expression and the function go with their unique pointers; variables and accessors are only
// pointed to and stay alive.
TDozSimpleFactor::~TDozSimpleFactor() {
  ReleaseNodeValue(FLiteralValue);
  ReleaseNodeValue(FParameterValue);
}

std::unique_ptr<TDozSimpleFactor> TDozSimpleFactor::CreateColumnReference(
    const String& ColumnName) {
  auto Factor = std::make_unique<TDozSimpleFactor>();
  Factor->SetColumnName(ColumnName);
  return Factor;
}

std::unique_ptr<TDozSimpleFactor> TDozSimpleFactor::CreateExpression(
    std::unique_ptr<TDozExpression> Expression) {
  auto Factor = std::make_unique<TDozSimpleFactor>();
  Factor->SetExpression(std::move(Expression));
  return Factor;
}

// Only the text and a type are stored; FLiteralValue stays empty until PrepareLiteral converts the
// text. For string types the text's length goes into the type, 5 for "Hello".
std::unique_ptr<TDozSimpleFactor> TDozSimpleFactor::CreateLiteral(const String& Literal,
                                                                  int16_t ColumnType) {
  auto Factor = std::make_unique<TDozSimpleFactor>();
  Factor->FType = sftLiteral;
  Factor->FColumnNameOrLiteral = Literal;
  if (ColumnType == kColumnTypeString || ColumnType == kColumnTypeWideString)
    Factor->FDataType = TDozDataType::GetApproxStringType(
        ColumnType, false, static_cast<int32_t>(Literal.size()), String(), kLiteralFactorLevel);
  else if (ColumnType == kColumnTypeNull)
    Factor->FDataType = TDozDataType::GetNullType(kLiteralFactorLevel);
  else
    Factor->FDataType = TDozDataType::GetDataType(ColumnType, false, kLiteralFactorLevel);
  return Factor;
}

// The value is there at once, so a later Prepare finds it and does not read the text again.
std::unique_ptr<TDozSimpleFactor> TDozSimpleFactor::CreateLiteral(const TDozDataValue& Value,
                                                                  const TDozDataType& DataType) {
  auto Factor = std::make_unique<TDozSimpleFactor>();
  Factor->SetLiteralValue(Value, DataType);
  return Factor;
}

// First step of the setters below: drops what the former kind of factor held, so that no old
// accessor, variable or value survives a change of kind. FType, the texts, FDataType and
// FVariables are left alone; each setter writes those it needs.
void TDozSimpleFactor::ClearContent() {
  FExpression.reset();
  FSqlFunction.reset();
  ReleaseNodeValue(FLiteralValue);
  FVariable = nullptr;
  FAccessor = nullptr;
  FFieldNo = 0;
  FNameAsWritten.clear();
}

void TDozSimpleFactor::SetColumnName(const String& ColumnName) {
  ClearContent();
  FType = sftColumn;
  FColumnNameOrLiteral = ColumnName;
}

// Takes ownership. The type is the one the expression has now, which may still be null; Prepare
// fetches it again afterwards. A null expression is accepted here but makes Prepare raise.
void TDozSimpleFactor::SetExpression(std::unique_ptr<TDozExpression> Expression) {
  ClearContent();
  FType = sftExpression;
  FExpression = std::move(Expression);
  FDataType = FExpression ? FExpression->DataType() : nullptr;
}

void TDozSimpleFactor::SetSqlFunction(std::unique_ptr<TDozFunction> Function) {
  ClearContent();
  FType = sftFunction;
  FSqlFunction = std::move(Function);
  FDataType = FSqlFunction ? FSqlFunction->DataType() : nullptr;
}

// The type is unknown until Prepare has found or added the variable of this name.
void TDozSimpleFactor::SetParameterName(const String& Name) {
  ClearContent();
  FType = sftParameter;
  FParameterName = Name;
  FDataType = nullptr;
}

// Keeps both the value and a text for it, as GetSqlText works from the text alone. DataType is
// held by pointer and must outlive the factor. Value must not be this factor's own FLiteralValue,
// which ClearContent has released before the copy is made.
void TDozSimpleFactor::SetLiteralValue(const TDozDataValue& Value, const TDozDataType& DataType) {
  ClearContent();
  FType = sftLiteral;
  FDataType = &DataType;
  DataType.Assign(FLiteralValue, Value, DataType);
  if (DataType.IsNull(FLiteralValue))
    FColumnNameOrLiteral = u"NULL";
  else if (DataType.IsFloatType())
    // Every digit the value needs: a select list's column, a default and a check are calculated
    // from the expression's text, and 15 digits would read back as another number.
    FColumnNameOrLiteral = FloatToStrRoundTrip(DataType.GetDouble(FLiteralValue));
  else
    DataType.ConvertToString(FLiteralValue, FColumnNameOrLiteral);
}

// Unlike the overload above, this leaves FLiteralValue empty; PrepareLiteral converts the text by
// the given type, and errors in the text show up only then.
void TDozSimpleFactor::SetLiteralValue(const String& Text, const TDozDataType& DataType) {
  ClearContent();
  FType = sftLiteral;
  FDataType = &DataType;
  FColumnNameOrLiteral = Text;
}

// The list is not owned. It is handed down to the nodes present now; SetExpression and
// SetSqlFunction do not pass it on, so call this after the content is in place and before Prepare,
// which raises for a parameter without a list.
void TDozSimpleFactor::SetVariables(TDozSqlVariableList* Variables) {
  FVariables = Variables;
  if (FExpression) FExpression->SetVariables(Variables);
  if (FSqlFunction) FSqlFunction->SetVariables(Variables);
}

// 0 stands for "no relation". A literal or parameter can answer with a relation too, once
// SetReferenceExpression has given it a column's accessor.
TDozRltnIdx TDozSimpleFactor::RltnIdx() const {
  return FAccessor != nullptr ? FAccessor->RltnIdx() : 0;
}

void TDozSimpleFactor::ShowNameAsWritten() {
  if (FType != sftColumn && FType != sftOuterReference) return;
  String Name = FNameAsWritten;
  // The name is chosen before FVariable is cleared below, since the variable may be its only
  // source: first the name as written, then the variable's name, then the column text. Afterwards
  // the factor serves for its text; DoCalculate raises until Prepare has bound a variable again.
  if (Name.empty()) Name = FType == sftOuterReference && FVariable != nullptr ? FVariable->Name() : FColumnNameOrLiteral;
  // An outer reference without its variable writes its name as it stands, without brackets.
  FType = sftOuterReference;
  FVariable = nullptr;
  FColumnNameOrLiteral = Name;
}

// Writes through to the bound column, so the factor must have been prepared. A missing accessor
// and a negative result of PutFieldValue end in the same error.
void TDozSimpleFactor::AssignValue(const TDozDataValue& Value, const TDozDataType& DataType) {
  if (FAccessor == nullptr || FAccessor->PutFieldValue(FFieldNo, Value, DataType) < 0)
    throw EDozEngine(9999, String());
}

// Gives a parameter or a literal another type; other kinds of factor, and codes without a type,
// are left as they are. A parameter's type is set on the variable too, so other factors using that
// variable pick it up at their next Prepare.
void TDozSimpleFactor::ChangeType(int16_t ColumnType, TDozPrepareOptions) {
  const TDozDataType* Type = TDozDataType::GetZuvudODDataType(ColumnType);
  if (Type == nullptr) return;
  if (FType == sftParameter && FVariable != nullptr) {
    FVariable->SetDataType(Type);
    FDataType = Type;
  } else if (FType == sftLiteral && FDataType != nullptr && FDataType->ColumnType() != ColumnType) {
    // Convert needs the old type to read the value, so FDataType is switched only after it. An
    // empty value needs no conversion: PrepareLiteral will read the text by the new type.
    if (!TDozDataType::IsEmpty(FLiteralValue))
      TDozDataType::Convert(FLiteralValue, *FDataType, *Type, true);
    FDataType = Type;
  }
}

// ---- preparing ----

void TDozSimpleFactor::SetReferenceExpression(const TDozExpression& Expression) {
  // Only literals and parameters take their type from the expression they are used with. Call this
  // after that expression has been prepared, or its accessor is still null, and before this
  // factor's own Prepare, which uses the accessor and field copied here.
  if (FType != sftLiteral && FType != sftParameter) return;
  if (Expression.IsColumnName()) {
    const auto* Column = dynamic_cast<const TDozSimpleFactor*>(Expression.SingleFactor());
    if (Column != nullptr) {
      FAccessor = Column->FAccessor;
      FFieldNo = Column->FFieldNo;
    }
    return;
  }
  // Without a column to go by, a parameter's variable is given the expression's type even if it
  // had one, and FDataType follows at the next Prepare. A literal takes the type only when it has
  // none.
  if (FType == sftParameter) {
    if (FVariable != nullptr) FVariable->SetDataType(Expression.DataType());
  } else if (FDataType == nullptr) {
    FDataType = Expression.DataType();
  }
}

namespace {

// The Hungarian year-first date ("2014.08.01": a year of three or more digits before the first
// dot), also before a time, as the date readers take it ("2014-08-01"); other texts as given.
String YearFirstAsIso(const String& Text) {
  size_t Digits = 0;
  while (Digits < Text.size() && Text[Digits] >= u'0' && Text[Digits] <= u'9') ++Digits;
  // "01.08.2014" has two digits before the dot and is returned unchanged, and so is a text of
  // digits only.
  if (Digits < 3 || Digits >= Text.size() || Text[Digits] != u'.') return Text;
  String Iso = Text;
  // Dots after the first blank or underscore belong to the time and stay: "2014.08.01 12.30"
  // becomes "2014-08-01 12.30". Without a separator find_first_of gives npos, which min cuts to
  // the length.
  const size_t DateEnd = std::min(Iso.find_first_of(u" _"), Iso.size());
  for (size_t I = 0; I < DateEnd; ++I)
    if (Iso[I] == u'.') Iso[I] = u'-';
  return Iso;
}

}  // namespace

void TDozSimpleFactor::PrepareLiteral(TDozPrepareOptions Options) {
  // A literal is converted once. A value that is already there is kept, even if an accessor has
  // been set since.
  if (!TDozDataType::IsEmpty(FLiteralValue)) return;
  if (FDataType != nullptr && FDataType->IsNullType()) {
    FDataType->SetNull(FLiteralValue);
    return;
  }
  // A literal typed as a date or time stamp («DATE '2014.08.01'») also reads the Hungarian
  // year-first form; a text compared with a date column keeps the text readers' rules.
  const bool TypedDate = FDataType != nullptr && (FDataType->ColumnType() == kColumnTypeDate ||
                                                  FDataType->ColumnType() == kColumnTypeTimeStamp);
  // Beside a column the column's type wins: a string literal compared with a date column is read
  // as a date. TypedDate was worked out before this switch and so goes by the type the literal had
  // until now.
  if (FAccessor != nullptr) {
    const TDozDataType* ColumnType = FAccessor->GetDataType(FFieldNo);
    if (ColumnType != nullptr) {
      const TDozDataType* Type = TDozDataType::GetVariableType(*ColumnType);
      if (FDataType == nullptr || FDataType->ColumnType() != Type->ColumnType()) FDataType = Type;
    }
  }
  // Without any type the text stays unconverted, and DoCalculate raises because FDataType is null.
  if (FDataType == nullptr) return;
  // A year-first date is read year first: «0001.01.01» is the first day of year 1 (read day
  // first it was 1 January 2001).
  const String Iso = TypedDate ? YearFirstAsIso(FColumnNameOrLiteral) : FColumnNameOrLiteral;
  try {
    if (Iso != FColumnNameOrLiteral) {
      try {
        // Local formats are off here whatever the options say, as the rewritten text has a fixed
        // form. Only an EDozEngine error leads on to the text as written; anything else leaves
        // through the outer handler.
        StrToColumnValue(Iso, FDataType->ColumnType(), FLiteralValue, false, FDataType);
        return;
      } catch (const EDozEngine&) {
        // A failed conversion leaves the value empty, so that the next Prepare tries again;
        // the error names the literal as written.
        ReleaseNodeValue(FLiteralValue);
      }
    }
    StrToColumnValue(FColumnNameOrLiteral, FDataType->ColumnType(), FLiteralValue,
                     Options.test(tpoLocalFormats), FDataType);
  } catch (...) {
    ReleaseNodeValue(FLiteralValue);
    throw;
  }
}

// The raising form of TryOuterReference, for names that have nowhere else to be looked up. The
// error prefers FNameAsWritten, because ReplaceAlias may have put an internal table name into the
// column text.
void TDozSimpleFactor::PrepareOuterReference(
    const TDozOuterReferenceCallback& OuterReferenceCallback) {
  if (!TryOuterReference(OuterReferenceCallback))
    throw EDozEngine(50, {FNameAsWritten.empty() ? FColumnNameOrLiteral : FNameAsWritten});
}

// On false nothing in the factor has changed, so Prepare can go on looking for the column. The
// callback has to both return true and supply a variable to count as an answer.
bool TDozSimpleFactor::TryOuterReference(const TDozOuterReferenceCallback& OuterReferenceCallback) {
  TDozSqlVariable* Variable = nullptr;
  if (!OuterReferenceCallback || !OuterReferenceCallback(FColumnNameOrLiteral, Variable) ||
      Variable == nullptr)
    return false;
  FType = sftOuterReference;
  FVariable = Variable;
  FDataType = Variable->DataType();
  // Without the accessor RltnIdx gives 0: the value comes from the variable, not from a relation
  // of this query.
  FAccessor = nullptr;
  FFieldNo = 0;
  // The variable's name is the enclosing query's internal one; errors name it as written.
  if (FNameAsWritten.empty()) FNameAsWritten = FColumnNameOrLiteral;
  // Cleared only after the name has been saved above. From here on GetSqlText writes the
  // variable's name.
  FColumnNameOrLiteral.clear();
  return true;
}

void TDozSimpleFactor::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                               const TDozOuterReferenceCallback& OuterReferenceCallback) {
  // Checked first, because the cases below use these pointers without a test.
  if ((FType == sftFunction && !FSqlFunction) || (FType == sftExpression && !FExpression))
    RaiseIncomplete();
  switch (FType) {
    case sftFunction:
      FSqlFunction->Prepare(Context, Options, OuterReferenceCallback);
      FDataType = FSqlFunction->DataType();
      break;
    case sftExpression:
      FExpression->Prepare(Context, Options, OuterReferenceCallback);
      FDataType = FExpression->DataType();
      break;
    case sftLiteral:
      PrepareLiteral(Options);
      break;
    // Looks the name up in this query's relations first and in the enclosing query last. A factor
    // can therefore leave this case as sftOuterReference; the break after TryOuterReference leaves
    // the switch, so CheckSign still runs.
    case sftColumn: {
      TDozAccessorSet* Set = Context.AccessorSet();
      // An unqualified name means a column of the context's column scope when it has one.
      const TDozRltnIdxSet* Scope =
          FColumnNameOrLiteral.find(u'.') == String::npos ? Context.ColumnScope() : nullptr;
      TDozRltnIdx Found = 0;
      int16_t FieldNo = 0;
      TDozAccessor* Accessor = nullptr;
      bool Named = false;
      if (Set != nullptr && Scope != nullptr) {
        // The scope is cut down to the relations this query really has, so a scope naming others
        // cannot bind the column to them.
        Named = Set->Catalog().FindField(FColumnNameOrLiteral, *Scope & Set->RltnIdxSet(), false,
                                         Found, FieldNo);
      } else if (Set != nullptr) {
        // A table name that no table of this query answers to (the query calls its table by
        // another alias) names an outer query's table when one answers; only then a column
        // derived from that table's column here.
        Named = Set->FindField(FColumnNameOrLiteral, false, false, Found, FieldNo);
        if (!Named && FColumnNameOrLiteral.find(u'.') != String::npos &&
            TryOuterReference(OuterReferenceCallback))
          break;
        // An unqualified name gets here straight from the first lookup; the enclosing query is
        // asked for it only if this lookup fails as well.
        if (!Named) Named = Set->FindField(FColumnNameOrLiteral, true, false, Found, FieldNo);
      }
      if (Named) {
        Accessor = Set->GetAccessor(Found);
        if (Accessor == nullptr) Accessor = Set->Catalog().GetAccessor(Found);
      }
      // Having no accessor set at all, an unknown name, a field number of 0 and a field without a
      // type all count as "not a column here", and the enclosing query is asked.
      if (Accessor != nullptr && FieldNo > 0 && Accessor->GetDataType(FieldNo) != nullptr) {
        // The check covers the same relations the name was looked up in, so a namesake outside the
        // column scope does no harm.
        CheckUnambiguous(*Set, Scope != nullptr ? *Scope & Set->RltnIdxSet() : Set->RltnIdxSet(),
                         Found);
        FAccessor = Accessor;
        FFieldNo = FieldNo;
        FDataType = TDozDataType::GetVariableType(*Accessor->GetDataType(FieldNo));
        // A row without a record of the relation reads the column as null, also a NOT NULL one.
        if (Accessor->MayLackRecord() && !FDataType->Nullable())
          if (const TDozDataType* Nullable = FDataType->GetNullableType(true)) FDataType = Nullable;
      } else {
        PrepareOuterReference(OuterReferenceCallback);
      }
      break;
    }
    case sftParameter: {
      if (FVariables == nullptr) throw EDozEngine(50, {FParameterName});
      FVariable = FVariables->FindVariable(FParameterName);
      // An unknown name is added without a type, so that factors with the same parameter name
      // share one variable. While no type is known FDataType stays null and DoCalculate raises.
      if (FVariable == nullptr)
        FVariable = &FVariables->AddVariable(
            std::make_unique<TDozSqlVariable>(FParameterName, nullptr));
      // The accessor is the one SetReferenceExpression copied: a parameter compared with a column
      // takes that column's type.
      if (FAccessor != nullptr && FAccessor->GetDataType(FFieldNo) != nullptr)
        FVariable->SetDataType(TDozDataType::GetVariableType(*FAccessor->GetDataType(FFieldNo)));
      FDataType = FVariable->DataType();
      break;
    }
    case sftOuterReference:
      // A bound reference keeps its variable when prepared again. One without a variable, as
      // ConvertColumnsToOuterRefs and ShowNameAsWritten leave it, is looked up by name.
      if (FVariable == nullptr) PrepareOuterReference(OuterReferenceCallback);
      break;
    case sftUnknown:
      break;
  }
  // Done after the switch, since the data type is settled only there.
  CheckSign();
}

// Raises error 174 when an unqualified name fits a second relation as well. If relations 1 and 2
// both have a column "Name" and the lookup found 1, the loop skips 1 and raises at 2. A qualified
// name already says which table is meant.
void TDozSimpleFactor::CheckUnambiguous(TDozAccessorSet& Set, const TDozRltnIdxSet& Relations,
                                        TDozRltnIdx Found) const {
  if (FColumnNameOrLiteral.find(u'.') != String::npos) return;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    if (I == Found || !Relations.test(static_cast<size_t>(I))) continue;
    TDozRelation* R = Set.Catalog().GetRelation(I);
    // A sub-query's result that a statement reads by its qualified names (an UPDATE's parent
    // values) is no table of the query; an alias of a table is.
    if (R == nullptr || (R->Temporary && dynamic_cast<TDozVirtualRelation*>(R) == nullptr)) continue;
    if (R->FindColumn(FColumnNameOrLiteral, false) > 0) throw EDozEngine(174, {FColumnNameOrLiteral});
  }
}

// ---- calculating ----

void TDozSimpleFactor::DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  // A parameter whose type is still unknown is stopped here too, before the cases below use
  // *FDataType.
  if (FDataType == nullptr || (FType == sftColumn && FAccessor == nullptr)) RaiseNotPrepared();
  switch (FType) {
    case sftFunction:
      FSqlFunction->DoCalculate(CalcResult, RltnIdxs);
      break;
    case sftExpression:
      FExpression->Calculate(CalcResult, RltnIdxs);
      break;
    case sftLiteral:
      // The sign is applied to the result afterwards and not to FLiteralValue, so the next
      // calculation starts from the same value.
      FDataType->CopyTo(FLiteralValue, CalcResult);
      break;
    case sftColumn:
      if (FAccessor->GetValue(FFieldNo, CalcResult, *FDataType) < 0)
        throw EDozEngine(9999, String());
      // Records which relation the result depends on. An index outside 0 to 255 is left out of the
      // set rather than used as a position in it.
      if (FAccessor->RltnIdx() >= 0 && FAccessor->RltnIdx() <= 255)
        RltnIdxs.set(static_cast<size_t>(FAccessor->RltnIdx()));
      break;
    case sftParameter:
      if (FVariable == nullptr) RaiseNotPrepared();
      // The converted value is cached: a condition calculated for 1000 rows converts the parameter
      // once. A different variable, type or stamp makes the cache stale.
      if (FParameterVariable != FVariable || FParameterType != FDataType ||
          FParameterStamp != FVariable->Stamp()) {
        // The cache is marked invalid before its value is released, and the three keys are written
        // only after GetValueAs has succeeded. If it throws, the next call converts again instead
        // of taking the emptied value for a valid one.
        FParameterVariable = nullptr;
        ReleaseNodeValue(FParameterValue);
        FVariable->GetValueAs(FParameterValue, *FDataType);
        FParameterVariable = FVariable;
        FParameterType = FDataType;
        FParameterStamp = FVariable->Stamp();
      }
      // Empty is not the same as null: it means the variable supplied no value, and that is an
      // error.
      if (TDozDataType::IsEmpty(FParameterValue)) throw EDozEngine(161, {});
      FDataType->CopyTo(FParameterValue, CalcResult);
      break;
    case sftOuterReference:
      if (FVariable == nullptr) RaiseNotPrepared();
      // Nothing is cached here; every calculation asks the variable again, so a value changed by
      // the enclosing query is seen.
      FVariable->GetValueAs(CalcResult, *FDataType);
      if (TDozDataType::IsEmpty(CalcResult)) throw EDozEngine(161, {});
      break;
    case sftUnknown:
      RaiseNotPrepared();
  }
  ApplySign(CalcResult);
}

// ---- flags and texts ----

bool TDozSimpleFactor::GetIsAggregated() const {
  if (FType == sftExpression) return FExpression->IsAggregated();
  if (FType == sftFunction) return FSqlFunction->IsAggregated();
  return false;
}

// Constant means that the value does not come from a row of this query. Parameters and outer
// references qualify, although their values may differ from one calculation to the next. Functions
// and sub-expressions decide for themselves and must be set.
bool TDozSimpleFactor::GetIsConstant() const {
  switch (FType) {
    case sftLiteral:
    case sftParameter:
    case sftOuterReference:
      return true;
    case sftFunction:
      return FSqlFunction->IsConstant();
    case sftExpression:
      return FExpression->IsConstant();
    default:
      return false;
  }
}

// The text without sign or quotes. An empty result can mean an empty literal or a factor of
// another kind.
String TDozSimpleFactor::GetLiteralValue() const {
  return FType == sftLiteral ? FColumnNameOrLiteral : String();
}

AnsiString TDozSimpleFactor::GetLiteralValueAnsi() const {
  return FType == sftLiteral ? UnicodeToAnsi(FColumnNameOrLiteral) : AnsiString();
}

// Names are added as they are found, without removing duplicates: T.A + T.B gives "T" twice.
// Unqualified columns add nothing.
void TDozSimpleFactor::CollectTables(std::vector<String>& Tables) const {
  if (FType == sftColumn) {
    const String Table = TablePart(FColumnNameOrLiteral);
    if (!Table.empty()) Tables.push_back(Table);
  } else if (FType == sftExpression) {
    FExpression->CollectTables(Tables);
  } else if (FType == sftFunction) {
    FSqlFunction->CollectTables(Tables);
  }
}

String TDozSimpleFactor::GetSqlText() const {
  // Returned before the sign is fetched, so a null literal is written without one.
  if (FType == sftLiteral && FDataType != nullptr && FDataType->IsNullType()) return u"NULL";
  String Text = SignText();
  switch (FType) {
    case sftFunction:
      return Text + FSqlFunction->SqlText();
    case sftExpression:
      return Text + u"(" + FExpression->SqlText() + u")";
    case sftLiteral: {
      const int16_t Code = FDataType != nullptr ? FDataType->ColumnType() : kColumnTypeString;
      // Holds the closing quote only; each branch below puts the opening one in front with its
      // keyword, as in DATE'2014-08-01'. A literal without a type counts as a string.
      const String Quoted = DoubleQuotes(FColumnNameOrLiteral) + u"'";
      if (IsQuotedSqlLiteral(Code)) return Text + u"'" + Quoted;
      if (Code == kColumnTypeDate) return Text + u"DATE'" + Quoted;
      if (Code == kColumnTypeTime) return Text + u"TIME'" + Quoted;
      if (Code == kColumnTypeTimeStamp) return Text + u"TIMESTAMP'" + Quoted;
      return Text + FColumnNameOrLiteral;
    }
    case sftColumn:
      // One pair of brackets goes around the whole name, table part included: [T.Name].
      return Text + u"[" + FColumnNameOrLiteral + u"]";
    case sftParameter:
      return Text + u":" + FParameterName;
    case sftOuterReference:
      return Text + (FVariable != nullptr ? FVariable->Name() : FColumnNameOrLiteral);
    case sftUnknown:
      break;
  }
  return Text;
}

String TDozSimpleFactor::GetEasyText() const {
  if (FType == sftLiteral && FDataType != nullptr && FDataType->IsNullType()) return u"null";
  String Text = SignText();
  switch (FType) {
    case sftExpression:
      return Text + u"(" + FExpression->TplText() + u")";
    case sftFunction:
      return Text + FSqlFunction->EasyText();
    case sftLiteral: {
      const int16_t Code = FDataType != nullptr ? FDataType->ColumnType() : kColumnTypeString;
      // An empty text is a real value only for strings; for other types there is nothing to
      // convert, so it is written as null.
      if (FColumnNameOrLiteral.empty() && Code != kColumnTypeString &&
          Code != kColumnTypeWideString)
        return Text + u"null";
      if (IsQuotedEasyLiteral(Code)) return Text + QuoteSqlString(FColumnNameOrLiteral);
      // FDataType cannot be null from here on: a literal without a type has the string code and
      // has returned above. Floats bypass the display text to keep all their digits.
      if (!TDozDataType::IsEmpty(FLiteralValue) && FDataType->IsFloatType())
        return Text + FloatToStrRoundTrip(FDataType->GetDouble(FLiteralValue));
      if (!TDozDataType::IsEmpty(FLiteralValue))
        return Text + ColumnValueToDisplayText(FLiteralValue, *FDataType);
      // Not converted yet: converted here with invariant formats.
      TDozDataValue Value;
      // A local pointer, because StrToColumnValue takes the type by reference and may set it,
      // while this method must leave the factor unchanged.
      const TDozDataType* Type = FDataType;
      try {
        StrToColumnValue(FColumnNameOrLiteral, Code, Value, false, Type);
      } catch (...) {
        ReleaseNodeValue(Value);
        throw;
      }
      String Display = Type != nullptr ? ColumnValueToDisplayText(Value, *Type) : String();
      ReleaseNodeValue(Value);
      return Text + Display;
    }
    case sftParameter:
      return Text;
    default:
      return Text + u"${" + FColumnNameOrLiteral + u"}";
  }
}

// ---- copies and comparisons ----

std::unique_ptr<TDozFactor> TDozSimpleFactor::CreateCopy() const {
  // The sub-expression, the function and the literal value are copied, whereas the variable list,
  // variable and accessor are shared with the original. The cached parameter value is left out;
  // the copy converts its own when first calculated.
  auto Copy = std::make_unique<TDozSimpleFactor>();
  CopyFactorTo(*Copy);
  Copy->FType = FType;
  Copy->FColumnNameOrLiteral = FColumnNameOrLiteral;
  Copy->FNameAsWritten = FNameAsWritten;
  if (FDataType != nullptr && !TDozDataType::IsEmpty(FLiteralValue))
    FDataType->Assign(Copy->FLiteralValue, FLiteralValue, *FDataType);
  Copy->FParameterName = FParameterName;
  if (FExpression) Copy->FExpression = FExpression->CreateCopy();
  if (FSqlFunction) Copy->FSqlFunction = FSqlFunction->CreateCopy();
  Copy->FVariables = FVariables;
  Copy->FVariable = FVariable;
  Copy->FAccessor = FAccessor;
  Copy->FFieldNo = FFieldNo;
  return Copy;
}

void TDozSimpleFactor::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  // The node itself comes before its children. They are read after the visit, so content a visitor
  // has just put in is traversed as well.
  Visitor.PerformOperation(*this);
  if (FExpression) FExpression->TraverseDepthFirst(Visitor);
  if (FSqlFunction) FSqlFunction->TraverseDepthFirst(Visitor);
}

bool TDozSimpleFactor::IsSyntacticallyEqual(const TDozFactor& Other) const {
  const auto* O = dynamic_cast<const TDozSimpleFactor*>(&Other);
  if (O == nullptr || O->FSign != FSign || O->FType != FType) return false;
  if (CompareTextFolded(FColumnNameOrLiteral, O->FColumnNameOrLiteral) != 0 ||
      CompareTextFolded(FParameterName, O->FParameterName) != 0)
    return false;
  // Either both factors have the nested node or neither has. After this line testing one side is
  // enough to use both.
  if (!FExpression != !O->FExpression || !FSqlFunction != !O->FSqlFunction) return false;
  if (FExpression && !FExpression->IsSyntacticallyEqual(*O->FExpression)) return false;
  return !FSqlFunction || FSqlFunction->IsSyntacticallyEqual(*O->FSqlFunction);
}

void TDozSimpleFactor::ReplaceAlias(const String& Alias, const String& InternalName) {
  // With Alias "C" and InternalName "T1", "C.Name" becomes "T1.Name", while "Cust.Name" stays
  // because its second character is no dot. The length test comes first so that the index is
  // valid.
  if (FType == sftColumn && FColumnNameOrLiteral.size() > Alias.size() &&
      FColumnNameOrLiteral[Alias.size()] == u'.' &&
      CompareTextFolded(std::u16string_view(FColumnNameOrLiteral).substr(0, Alias.size()),
                        Alias) == 0) {
    // Only the first replacement saves the name, so after several of them errors still show what
    // was written originally.
    if (FNameAsWritten.empty()) FNameAsWritten = FColumnNameOrLiteral;
    FColumnNameOrLiteral = InternalName + FColumnNameOrLiteral.substr(Alias.size());
  }
  if (FExpression) FExpression->ReplaceAlias(Alias, InternalName);
  if (FSqlFunction) FSqlFunction->ReplaceAlias(Alias, InternalName);
}

// Changes the kind only. The name stays in place, and the next Prepare resolves it through the
// callback, raising error 50 if that finds nothing.
void TDozSimpleFactor::ConvertColumnsToOuterRefs() {
  if (FType == sftColumn) FType = sftOuterReference;
  if (FExpression) FExpression->ConvertColumnsToOuterRefs();
  if (FSqlFunction) FSqlFunction->ConvertColumnsToOuterRefs();
}

// The factor holds no aggregation state of its own; this and CalcAggregations just reach the nodes
// below it.
void TDozSimpleFactor::ResetAggregations() {
  if (FExpression) FExpression->ResetAggregations();
  if (FSqlFunction) FSqlFunction->ResetAggregations();
}

void TDozSimpleFactor::CalcAggregations() {
  if (FExpression) FExpression->CalcAggregations();
  if (FSqlFunction) FSqlFunction->CalcAggregations();
}

}  // namespace doz
