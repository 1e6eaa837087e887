// DozSqlFunctions: typing, calculation, aggregation and texts of the SQL function nodes and CASE.
#include "engine/sql/DozSqlFunctions.h"

#include <cmath>

#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwUtils.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozSqlChanges.h"
#include "engine/sql/DozSqlErrors.h"
#include "engine/sql/DozSqlPredicates.h"

namespace doz {

namespace {

// Types, computes, accumulates and writes out the function nodes of an SQL expression tree and the
// CASE factor. Prepare settles the result type and the types of the running values and appends
// default arguments; DoCalculate relies on both, so it has to come later. For an aggregate,
// ResetAggregations starts a group, CalcAggregations takes one row at a time into FValue1 (and
// FValue2 for AVG), and DoCalculate turns these into the result; the SetRunning methods store a
// total handed in by the caller instead. CASE reaches the aggregates below it through a visitor,
// and the two LIKE bounds share one prefix routine.
constexpr int16_t kLevel = 6;
constexpr int16_t kNoParameterType = -99;

// Turns a missing type into engine error 161 instead of a null dereference; callers use it
// wherever a node may not have been given a type.
const TDozDataType& TypeOf(const TDozDataType* Type) {
  if (Type == nullptr) RaiseEngineError(161);
  return *Type;
}

// Tests a range of the enumeration, so the extract ids must stay contiguous, with sftExtractYear
// first and sftExtractWeek last.
bool IsExtract(TFunctionId Id) { return Id >= sftExtractYear && Id <= sftExtractWeek; }

// Indexed by id minus sftExtractYear, so the entries of this table and the next must follow the
// order of the enumeration; a new extract id needs an entry in both at the same place.
const char16_t* const kExtractSqlNames[] = {u"YEAR",   u"MONTH",       u"DAY",
                                            u"WEEKDAY", u"WEEKDAYNAME", u"HOUR",
                                            u"MILLISECOND", u"MINUTE",  u"SECOND",
                                            u"WEEK"};
const char16_t* const kExtractEasyNames[] = {u"Year",        u"Month",     u"DAY",
                                             u"WeekDayNo",   u"DayOfWeek", u"Hour",
                                             u"Millisecond", u"Minute",    u"Second",
                                             u"Week"};

// SQL name and filter name of the functions written "NAME(a)".
struct TUnaryName {
  TFunctionId Id;
  const char16_t* Sql;
  const char16_t* Easy;
};
// CHAR_LENGTH stands here twice: sftLen and sftChar_Length are separate ids with the same text, so
// a node of either kind is written alike.
const TUnaryName kUnaryNames[] = {
    {sftMax, u"MAX", u"MAX"},           {sftMin, u"MIN", u"MIN"},
    {sftFirst, u"FIRST", u"FIRST"},     {sftLast, u"LAST", u"LAST"},
    {sftAvg, u"AVG", u"AVG"},           {sftSum, u"SUM", u"SUM"},
    {sftUpper, u"UPPER", u"UPPER"},     {sftLower, u"LOWER", u"LOWER"},
    {sftCeiling, u"CEILING", u"Ceil"},  {sftFloor, u"FLOOR", u"Floor"},
    {sftLog, u"LOG", u"Log"},           {sftRealVal, u"REALVAL", u"RealVal"},
    {sftChr, u"CHR", u"Chr"},           {sftAbs, u"ABS", u"Abs"},
    {sftExp, u"EXP", u"Exp"},           {sftFrac, u"FRAC", u"Frac"},
    {sftInt, u"INT", u"Int"},           {sftSqrt, u"SQRT", u"Sqrt"},
    {sftRandom, u"RANDOM", u"Random"},  {sftLen, u"CHAR_LENGTH", u"Length"},
    {sftChar_Length, u"CHAR_LENGTH", u"Length"},
};
// Answers null for a function that is not in the table; the text methods then go on to the other
// ways of writing a call.
const TUnaryName* FindUnaryName(TFunctionId Id) {
  for (const TUnaryName& name : kUnaryNames)
    if (name.Id == Id) return &name;
  return nullptr;
}

// Functions written "NAME" and, with arguments, "(a, b, ...)".
struct TListName {
  TFunctionId Id;
  const char16_t* Sql;
  const char16_t* Easy;
};
const TListName kListNames[] = {{sftExchange, u"EXCHANGE", u"Exchange"},
                                {sftFillStr, u"FILLSTR", u"FillStr"},
                                {sftStr, u"STR", u"Str"},
                                {sftDigitStr, u"DIGITSTR", u"DigitStr"},
                                {sftNTimes, u"NTIMES", u"NTimes"},
                                {sftCurrentRecordId, u"CURRENTRECORDID", u"CurrentRecordId"}};
const TListName* FindListName(TFunctionId Id) {
  for (const TListName& name : kListNames)
    if (name.Id == Id) return &name;
  return nullptr;
}

// Fetches a type at the level shared by all types made here. Types are compared by address in
// several places below, so they are fetched from TDozDataType and not built locally.
const TDozDataType* Type(int16_t ColumnType, bool Nullable) {
  return TDozDataType::GetDataType(ColumnType, Nullable, kLevel);
}

}  // namespace

// ---- TSqlStdFunction ----

TSqlStdFunction::TSqlStdFunction(TFunctionId Id) : FSqlFunction(Id) {}

// The node owns both running values and has to release them itself.
TSqlStdFunction::~TSqlStdFunction() {
  ReleaseNodeValue(FValue1);
  ReleaseNodeValue(FValue2);
}

// The range test needs sftMax to sftSum to stay together in the enumeration; COUNT and PICK lie
// outside it and are named one by one. CalcAggregations uses this answer to choose between taking
// the row itself and passing it to the arguments.
bool TSqlStdFunction::GetIsAggregation() const {
  return (FSqlFunction >= sftMax && FSqlFunction <= sftSum) || FSqlFunction == sftCount ||
         FSqlFunction == sftPick;
}

// Gives the column type a parameter at this zero-based position should have, or kNoParameterType
// where the function states no wish. SUBSTRING, for example, answers 18 for position 0, 20 for
// positions 1 and 2, and kNoParameterType from 3 on.
int16_t TSqlStdFunction::GetParameterColumnType(int32_t ParamIndex) const {
  // The upper limit also guards the six-entry table of STR below, which is indexed without a
  // further check.
  if (ParamIndex < 0 || ParamIndex > 5) return kNoParameterType;
  auto first = [&](int16_t Type) { return ParamIndex == 0 ? Type : kNoParameterType; };
  switch (FSqlFunction) {
    case sftUpper: case sftLower: case sftTrimBoth: case sftTrimLeading: case sftTrimTrailing:
    case sftLen: case sftLikeLower: case sftLikeUpper: case sftChar_Length:
      return first(18);
    case sftSubString:
      return ParamIndex == 0 ? 18 : ParamIndex <= 2 ? 20 : kNoParameterType;
    case sftExchange:
      return ParamIndex <= 1 ? 18 : kNoParameterType;
    case sftFillStr: case sftNTimes:
      return ParamIndex == 0 ? 18 : ParamIndex == 1 ? 20 : kNoParameterType;
    case sftChr: case sftRandom: case sftCurrentRecordId:
      return first(20);
    case sftStr: {
      const int16_t types[] = {3, 20, 20, 18, 18, 18};
      return types[ParamIndex];
    }
    case sftCeiling: case sftFloor: case sftLog: case sftRealVal: case sftAbs: case sftExp:
    case sftFrac: case sftInt: case sftRound: case sftSqrt: case sftDigitStr:
      return first(3);
    default:
      return IsExtract(FSqlFunction) ? first(17) : kNoParameterType;
  }
}

// Adds a default argument once TDozFunction::Prepare has already run, which is why the literal is
// prepared here before it joins the list.
void TSqlStdFunction::AppendPreparedLiteral(std::unique_ptr<TDozExpression> Literal,
                                            TTplContext& Context, TDozPrepareOptions Options) {
  Literal->Prepare(Context, Options);
  AddArgument(std::move(Literal));
}

// Settles FResultType and, for the aggregates that keep running values, FDataType1 and FDataType2.
// The base call comes first because the types below are derived from the type of the prepared
// first argument.
void TSqlStdFunction::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                              const TDozOuterReferenceCallback& OuterReferenceCallback) {
  TDozFunction::Prepare(Context, Options, OuterReferenceCallback);
  // Preparing can change the argument's accessor or type, so the choice between reading in place
  // and computing is made afresh at the next row.
  FArgumentRead = TArgumentRead::Undecided;
  const TDozDataType* arg0 = ArgumentCount() > 0 ? GetArgument(0)->DataType() : nullptr;
  // Without an argument type the result is taken as nullable, the wider choice.
  const bool nullableArg = arg0 == nullptr || arg0->Nullable();
  switch (FSqlFunction) {
    case sftMax: case sftMin: case sftMaxN: case sftMinN: case sftFirst: case sftLast:
    case sftPick:
      // Nullable even over a column that is not, because a group without rows has no value to
      // answer.
      FResultType = TypeOf(arg0).GetNullableType(true);
      FDataType1 = FResultType;
      break;
    // AVG keeps a sum in FValue1 and a count in FValue2, typed by FDataType1 and FDataType2; the
    // division waits until DoCalculate. Rows 2, null and 4 leave sum 6 and count 2, which gives 3.
    case sftAvg:
      FResultType = FDataType1 = Type(3, true);
      FDataType2 = Type(16, false);
      break;
    case sftSum:
      // The first test goes through TypeOf, which raises 161 for a missing type, so the later
      // branches can use arg0 directly. Whole numbers are summed as type 20 and floats as type 3;
      // any other argument type is error 44.
      if (TypeOf(arg0).IsIntegerType())
        FResultType = Type(20, true);
      else if (arg0->IsFloatType())
        FResultType = Type(3, true);
      else
        throw EDozEngine(44, arg0->SqlName());
      FDataType1 = FResultType;
      break;
    case sftCount:
      // Not nullable, unlike the other running values: counting starts at 0, so there is always an
      // answer.
      FResultType = FDataType1 = Type(16, false);
      break;
    // Has its own case because the default branch would give every id of the extract range a
    // number type, while this one answers text.
    case sftExtractWeekDayName:
      FResultType = TDozDataType::GetStringType(18, true, 20, u"English", kLevel);
      break;
    case sftFullTextRank:
      FResultType = Type(4, true);
      break;
    case sftSubString:
      FResultType = arg0;
      // DoCalculate reads three arguments for SUBSTRING, so a call without FOR is completed here.
      // Once added, the argument is counted, and preparing the node again adds no second one.
      if (ArgumentCount() < 3)
        AppendPreparedLiteral(TDozExpression::CreateLiteral(u"-1", 16), Context, Options);
      break;
    case sftUpper: case sftLower: case sftLikeLower: case sftLikeUpper: case sftExchange:
    case sftFillStr:
      FResultType = arg0;
      break;
    case sftTrimBoth: case sftTrimLeading: case sftTrimTrailing:
      FResultType = arg0;
      // DoCalculate reads the second argument for each kind of TRIM, so it has to exist even if
      // the call named no characters.
      if (ArgumentCount() < 2)
        AppendPreparedLiteral(TDozExpression::CreateLiteral(u"", 1), Context, Options);
      break;
    case sftChr:
      FResultType = TDozDataType::GetStringType(18, nullableArg, 1, String(), kLevel);
      break;
    case sftLen: case sftChar_Length:
      FResultType = Type(16, nullableArg);
      break;
    case sftRandom:
      FResultType = Type(20, nullableArg);
      break;
    case sftStr:
      // The two loops must run in this order: the first completes the numeric positions 1 and 2,
      // the second the text positions 3 to 5. STR(x, 8) gets one numeric literal and then three
      // text literals, the six arguments DoCalculate reads.
      while (ArgumentCount() < 3)
        AppendPreparedLiteral(TDozExpression::CreateLiteral(u"0", 16), Context, Options);
      while (ArgumentCount() < 6)
        AppendPreparedLiteral(TDozExpression::CreateLiteral(u"", 1), Context, Options);
      FResultType = TDozDataType::GetStringType(
          TypeOf(arg0).Family() == TDozTypeFamily::Enum ? 18 : 1, nullableArg, 40, String(),
          kLevel);
      break;
    case sftDigitStr: case sftNTimes:
      FResultType = TDozDataType::GetDataType(1, nullableArg, 255, kLevel);
      break;
    case sftCurrent_Date:
      FResultType = Type(6, false);
      break;
    case sftCurrent_Time:
      FResultType = Type(13, false);
      break;
    case sftCurrent_Timestamp:
      FResultType = Type(17, false);
      break;
    case sftCeiling: case sftFloor: case sftLog: case sftRealVal: case sftAbs: case sftExp:
    case sftFrac: case sftInt: case sftRound: case sftSqrt:
      FResultType = Type(3, nullableArg);
      break;
    default:
      // Ids that are neither listed nor extracts leave FResultType alone; CAST is one of them, and
      // its own Prepare sets the type after this one returns.
      if (IsExtract(FSqlFunction)) FResultType = Type(16, true);
      break;
  }
}

// Begins a new group. MAX, MIN, SUM and AVG start as null, which CalcAggregations takes as "no
// value yet", while the counts start at 0. A node that has no running type yet is passed over.
void TSqlStdFunction::ResetAggregations() {
  TDozFunction::ResetAggregations();
  switch (FSqlFunction) {
    case sftMax: case sftMin: case sftSum:
      if (FDataType1 != nullptr) FDataType1->SetNull(FValue1);
      break;
    case sftAvg:
      if (FDataType1 != nullptr) FDataType1->SetNull(FValue1);
      if (FDataType2 != nullptr) FDataType2->SetInteger(FValue2, 0);
      break;
    case sftCount:
      if (FDataType1 != nullptr) FDataType1->SetInteger(FValue1, 0);
      break;
    default:
      break;
  }
}

// Finds out whether the argument is nothing but a plain column, whose value can then be taken
// straight from the record without evaluating an expression for each row. Stored is filled only
// when the answer is true.
bool TSqlStdFunction::StoredArgument(TStoredArgument& Stored) const {
  if (ArgumentCount() != 1) return false;
  TDozExpression& Argument = *GetArgument(0);
  if (!Argument.IsColumnName()) return false;
  auto* Factor = dynamic_cast<TDozSimpleFactor*>(Argument.SingleFactor());
  // A signed column is refused, since the bytes in the record do not carry the sign the expression
  // applies.
  if (Factor == nullptr || Factor->Kind() != sftColumn || Factor->Sign() != sfsNone ||
      Factor->Accessor() == nullptr)
    return false;
  const TDozColumnDef* Column = Factor->Accessor()->Relation().GetColumnDef(Factor->FieldNo());
  if (Column == nullptr || Column->DataType == nullptr) return false;
  const int16_t Kind = Column->ColumnType();
  // Columns of these kinds go through the normal evaluation instead of being read at their
  // position in the record.
  if (Kind == kColumnTypeMemo || Kind == kColumnTypeBlob || Kind == kColumnTypeWideMemo || Kind == 12)
    return false;
  // The types are compared by address: the record bytes are read with the column's own type, so
  // factor and argument must have that very type for the result to be the same.
  if (Factor->DataType() != Column->DataType || Argument.DataType() != Column->DataType) return false;
  Stored.Accessor = Factor->Accessor();
  Stored.Type = Column->DataType;
  Stored.Position = Column->Position;
  return true;
}

// Takes the current row into the running values. The argument is read in place or computed; a null
// skips the row, and otherwise the value replaces, joins or is counted into what FValue1 holds.
void TSqlStdFunction::CalcAggregations() {
  // A function of an aggregate (TRIM(MAX(x))) lets its arguments take the row.
  if (!IsAggregation()) {
    TDozFunction::CalcAggregations();
    return;
  }
  if (FDataType1 == nullptr) return;
  // Decided at the first row after Prepare and kept, so the tests of StoredArgument are not
  // repeated for each row.
  if (FArgumentRead == TArgumentRead::Undecided)
    FArgumentRead = StoredArgument(FStored) ? TArgumentRead::InPlace : TArgumentRead::Computed;
  const TDozDataValue* argValue = &FStoredField;
  const TDozDataType* argTypeOf = FStored.Type;
  if (FArgumentRead == TArgumentRead::InPlace) {
    // As reading the column would: a record that cannot be read fails the row.
    if (FStored.Accessor->EnsureRecBuf() < 0) throw EDozEngine(9999, String());
    // The field is set anew for each row, because it depends on the record pointer of the current
    // record.
    argTypeOf->SetReference(FStoredField, FStored.Accessor->GetRecordPtr() + FStored.Position);
    if (argTypeOf->IsNull(FStoredField)) return;  // a row with a null argument is skipped
  } else {
    // The set is needed for the call only; what it collects is dropped when the row is done.
    TDozRltnIdxSet relations;
    if (!CalculateArguments(relations)) return;
    argValue = &GetArgument(0)->ResultValue;
    argTypeOf = GetArgument(0)->DataType();
  }
  const TDozDataType& argType = TypeOf(argTypeOf);
  // True before the first value of a group, whether FValue1 was never set or was reset to null.
  // That first value is then assigned, not compared or added, since null can serve as neither a
  // maximum nor a sum.
  const bool empty = TDozDataType::IsEmpty(FValue1) || FDataType1->IsNull(FValue1);
  switch (FSqlFunction) {
    case sftMax: case sftMin: {
      // The running value is the left operand, so MAX replaces it when it compares less than the
      // row's. With 5 held, a 7 replaces it, while another 5 leaves it as it is.
      const int wanted = FSqlFunction == sftMax ? kCompareLess : kCompareGreater;
      if (empty || TDozDataType::Compare(FValue1, *argValue, *FDataType1, argType, {}) ==
                       wanted)
        FDataType1->Assign(FValue1, *argValue, argType);
      break;
    }
    case sftAvg: case sftSum:
      // Counts only rows that got past the null tests above, so the divisor matches the values in
      // the sum.
      if (FSqlFunction == sftAvg) FDataType2->CalculateWith(duoInc, FValue2, FValue2, *FDataType2);
      if (empty)
        FDataType1->Assign(FValue1, *argValue, argType);
      else
        AddToSum(*argValue, argType);
      break;
    case sftCount:
      // The argument's value plays no part here; it has only decided, by being null or not,
      // whether the row gets this far.
      FDataType1->CalculateWith(duoInc, FValue1, FValue1, *FDataType1);
      break;
    default:
      break;  // FIRST, LAST, MAXN, MINN and PICK keep no running value
  }
}

// Tells whether the running value can be expressed as a row count and one 64-bit integer, the form
// SetRunningValue takes. MAX, MIN and SUM need a whole-number argument as well as a whole-number
// running type; COUNT accepts any argument type.
bool TSqlStdFunction::HasWholeNumberTally() const {
  if (!IsAggregation() || FDataType1 == nullptr || ArgumentCount() != 1) return false;
  const TDozDataType* arg = GetArgument(0)->DataType();
  if (arg == nullptr) return false;
  switch (FSqlFunction) {
    case sftCount:
      return FDataType1->IsIntegerType();
    case sftMax: case sftMin:
      return arg->IsIntegerType() && FDataType1->IsIntegerType();
    case sftSum:
      // As AddToSum decides for its 64-bit path.
      return arg->IsIntegerType() && FDataType1->IsIntegerType() &&
             TDozDataType::GetResultDataType(dboPlus, *FDataType1, *arg) != nullptr;
    default:
      return false;
  }
}

// Lends the address of the running value to callers that can do without a copy, or answers null
// where DoCalculate has work of its own: the division of AVG, a change of type, or a value still
// empty. The node keeps ownership, and later rows or a reset change what the pointer shows.
const TDozDataValue* TSqlStdFunction::HeldAggregateValue() const {
  switch (FSqlFunction) {
    case sftMax: case sftMin: case sftSum: case sftCount:
      // DoCalculate assigns FValue1 to the result type: the same type copies it unchanged.
      if (FDataType1 == nullptr || FDataType1 != FResultType || TDozDataType::IsEmpty(FValue1))
        return nullptr;
      return &FValue1;
    default:
      return nullptr;
  }
}

// Stores a tally made by the caller in place of calls to CalcAggregations; valid only if
// HasWholeNumberTally answered true. For three rows adding up to 12, the call (3, 12) stores 12
// for SUM and 3 for COUNT.
void TSqlStdFunction::SetRunningValue(int64_t Count, int64_t Value) {
  // Without rows the state left by ResetAggregations has to stand, null for MAX, MIN and SUM and 0
  // for COUNT, so the reset must come before this call.
  if (Count == 0) return;
  FDataType1->SetInteger(FValue1, FSqlFunction == sftCount ? Count : Value);
}

// The counterpart of HasWholeNumberTally for a tally kept as a double. Both the argument and the
// running type must be of the float column type, so that no conversion is lost by leaving out the
// general path.
bool TSqlStdFunction::HasFloatTally() const {
  if (!IsAggregation() || FDataType1 == nullptr || ArgumentCount() != 1) return false;
  const TDozDataType* arg = GetArgument(0)->DataType();
  if (arg == nullptr || arg->ColumnType() != kColumnTypeFloat ||
      FDataType1->ColumnType() != kColumnTypeFloat)
    return false;
  switch (FSqlFunction) {
    case sftSum:
      return true;
    case sftMax: case sftMin:
      // ReplacesRunningFloat casts FDataType1 to TDozFloatType without a check, so the class is
      // verified here.
      return dynamic_cast<const TDozFloatType*>(FDataType1) != nullptr;
    case sftAvg:
      // SetRunningFloat stores the count of AVG with SetInteger, which calls for a whole-number
      // type.
      return FDataType2 != nullptr && FDataType2->IsIntegerType();
    default:
      return false;
  }
}

// For AVG the value handed in is the sum, not the average: 12.0 over 3 rows is stored as sum 12
// and count 3, and DoCalculate makes 4 of it. As with whole numbers, a count of 0 keeps the reset
// state.
void TSqlStdFunction::SetRunningFloat(int64_t Count, double Value) {
  if (Count == 0) return;
  FDataType1->SetDouble(FValue1, Value);
  if (FSqlFunction == sftAvg) FDataType2->SetInteger(FValue2, Count);
}

// Tells a caller that keeps its own maximum or minimum whether the row's value takes over. It is
// meant for MAX and MIN after HasFloatTally answered true; any function other than MAX is treated
// as MIN.
bool TSqlStdFunction::ReplacesRunningFloat(double Running, double Value) const {
  // As TDozFloatType::CompareTo compares the running value with the row's.
  const auto& Type = static_cast<const TDozFloatType&>(*FDataType1);
  // Values that agree within the type's precision count as equal, and the one already held stays.
  if (Running == Value || SameWithinPrecision(Type.Precision(), Running, Value)) return false;
  return FSqlFunction == sftMax ? Running < Value : Running > Value;
}

// Adds one value to a sum that already holds one, by the shortest path the types allow: doubles
// directly, whole numbers with an overflow test, all else through TDozDataType::Calculate.
void TSqlStdFunction::AddToSum(const TDozDataValue& Value, const TDozDataType& ValueType) {
  if (FSumArgType != &ValueType) {
    // Deciding once per argument type keeps the type lookup of the general path off each row.
    FSumArgType = &ValueType;
    // A missing result type for plus means the general path would not add these two types, so the
    // short path must not do so either.
    FIntegerSum = FDataType1->IsIntegerType() && ValueType.IsIntegerType() &&
                  TDozDataType::GetResultDataType(dboPlus, *FDataType1, ValueType) != nullptr;
    FFloatSum = FDataType1->ColumnType() == kColumnTypeFloat &&
                ValueType.ColumnType() == kColumnTypeFloat;
  }
  // Both operands are known not to be null here: the sum holds a value and a row with a null
  // argument never reaches the sum. An overflow takes the general path, which reports it.
  if (FFloatSum) {
    // As the float type adds (a NaN goes on to the general path, which reports it).
    const double Sum = FDataType1->GetDouble(FValue1) + ValueType.GetDouble(Value);
    if (!std::isnan(Sum)) {
      FDataType1->SetDouble(FValue1, Sum);
      return;
    }
  }
  int64_t Sum = 0;
  // The sum is built in a local variable, so on overflow FValue1 still holds the old sum when the
  // general path repeats the addition.
  if (FIntegerSum && !__builtin_add_overflow(FDataType1->GetInteger(FValue1),
                                             ValueType.GetInteger(Value), &Sum)) {
    FDataType1->SetInteger(FValue1, Sum);
    return;
  }
  TDozDataType::Calculate(dboPlus, FValue1, Value, FValue1, *FDataType1, ValueType, *FDataType1);
}

// Produces the node's value. Aggregates answer from their running values without touching their
// arguments; the other functions compute their arguments first and then call the matching DataFunc
// routine.
void TSqlStdFunction::DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  const TDozDataType& result = TypeOf(FResultType);
  switch (FSqlFunction) {
    case sftMax: case sftMin: case sftSum: case sftCount:
      // An aggregate read before any reset or row gets its starting state here, so COUNT answers 0
      // and the others null.
      if (TDozDataType::IsEmpty(FValue1)) ResetAggregations();
      result.Assign(CalcResult, FValue1, *FDataType1);
      return;
    case sftAvg:
      if (TDozDataType::IsEmpty(FValue1)) ResetAggregations();
      // The quotient goes into CalcResult and the sum and count stay as they are, so the average
      // can be read in the middle of a group and further rows still be added.
      TDozDataType::Calculate(dboDivide, FValue1, FValue2, CalcResult, *FDataType1, *FDataType2,
                              result);
      return;
    case sftMaxN: case sftMinN: case sftFirst: case sftLast: case sftPick:
    case sftNone: case sftExtract: case sftFullTextRank: case sftTrim: case sftCast:
    case sftCurrentRecordId:
      return;  // no value: the enclosing expression reports 161
    default:
      break;
  }
  // A null argument makes the whole result null, so the routines below are not called for it.
  if (!CalculateArguments(RltnIdxs)) {
    result.SetNull(CalcResult);
    return;
  }
  // Both helpers read what CalculateArguments has just left in the arguments, so they must not be
  // used before it. An index must be within the argument list; for SUBSTRING, TRIM and STR,
  // Prepare has filled the list up.
  auto v = [&](int I) -> const TDozDataValue& { return GetArgument(I)->ResultValue; };
  auto t = [&](int I) -> const TDozDataType& { return TypeOf(GetArgument(I)->DataType()); };
  switch (FSqlFunction) {
    case sftCeiling: return DataFuncCeiling(CalcResult, result, v(0), t(0));
    case sftFloor: return DataFuncFloor(CalcResult, result, v(0), t(0));
    case sftLog: return DataFuncLog(CalcResult, result, v(0), t(0));
    case sftExp: return DataFuncExp(CalcResult, result, v(0), t(0));
    case sftFrac: return DataFuncFrac(CalcResult, result, v(0), t(0));
    case sftInt: return DataFuncInt(CalcResult, result, v(0), t(0));
    case sftSqrt: return DataFuncSqrt(CalcResult, result, v(0), t(0));
    case sftAbs: return DataFuncAbs(CalcResult, result, v(0), t(0));
    case sftRandom: return DataFuncRandom(CalcResult, result, v(0), t(0));
    case sftRealVal: return DataFuncRealVal(CalcResult, result, v(0), t(0));
    case sftChr: return DataFuncChr(CalcResult, result, v(0), t(0));
    case sftDigitStr: return DataFuncDigitStr(CalcResult, result, v(0), t(0));
    case sftRound: return DataFuncRound(CalcResult, result, v(0), t(0), v(1), t(1));
    case sftUpper: return DataFuncUpper(CalcResult, result, v(0), t(0));
    case sftLower: return DataFuncLower(CalcResult, result, v(0), t(0));
    case sftLen: case sftChar_Length: return DataFuncLen(CalcResult, result, v(0), t(0));
    case sftExtractYear: return DataFuncExtractYear(CalcResult, result, v(0), t(0));
    case sftExtractMonth: return DataFuncExtractMonth(CalcResult, result, v(0), t(0));
    case sftExtractDay: return DataFuncExtractDay(CalcResult, result, v(0), t(0));
    case sftExtractWeekDay: return DataFuncExtractWeekDay(CalcResult, result, v(0), t(0));
    case sftExtractWeekDayName:
      return DataFuncExtractWeekDayName(CalcResult, result, v(0), t(0));
    case sftExtractWeek: return DataFuncExtractWeek(CalcResult, result, v(0), t(0));
    case sftExtractHour: return DataFuncExtractHour(CalcResult, result, v(0), t(0));
    case sftExtractMinute: return DataFuncExtractMinute(CalcResult, result, v(0), t(0));
    case sftExtractSecond: return DataFuncExtractSecond(CalcResult, result, v(0), t(0));
    case sftExtractMillisecond:
      return DataFuncExtractMillisecond(CalcResult, result, v(0), t(0));
    case sftSubString:
      return DataFuncSubString(CalcResult, result, v(0), t(0), v(1), t(1), v(2), t(2));
    case sftTrimBoth: return DataFuncTrimBoth(CalcResult, result, v(0), t(0), v(1), t(1));
    case sftTrimLeading: return DataFuncTrimLeading(CalcResult, result, v(0), t(0), v(1), t(1));
    case sftTrimTrailing:
      return DataFuncTrimTrailing(CalcResult, result, v(0), t(0), v(1), t(1));
    case sftExchange:
      return DataFuncExchange(CalcResult, result, v(0), t(0), v(1), t(1), v(2), t(2));
    case sftFillStr:
      return DataFuncFillStr(CalcResult, result, v(0), t(0), v(1), t(1), v(2), t(2));
    case sftStr:
      return DataFuncStr(CalcResult, result, v(0), t(0), v(1), t(1), v(2), t(2), v(3), t(3),
                         v(4), t(4), v(5), t(5));
    case sftNTimes: return DataFuncNTimes(CalcResult, result, v(0), t(0), v(1), t(1));
    case sftLikeLower: return DataFuncLikeLower(CalcResult, result, v(0), t(0), v(1), t(1));
    case sftLikeUpper: return DataFuncLikeUpper(CalcResult, result, v(0), t(0), v(1), t(1));
    case sftCurrent_Date: return DataFuncCurrentDate(CalcResult, result);
    case sftCurrent_Time: return DataFuncCurrentTime(CalcResult, result);
    case sftCurrent_Timestamp: return DataFuncCurrentTimestamp(CalcResult, result);
    default:
      return;
  }
}

// Answers empty text for an argument that is not there, which lets the text methods fetch three
// arguments up front whatever the function takes.
String TSqlStdFunction::ArgumentText(int32_t Index, bool Sql) const {
  if (Index >= ArgumentCount()) return String();
  return Sql ? GetArgument(Index)->SqlText() : GetArgument(Index)->TplText();
}

// Writes the call in SQL syntax. Forms with keywords between the arguments are spelled out in the
// switch; the rest come from the two name tables.
String TSqlStdFunction::GetSqlText() const {
  // A call written without arguments («UPPER» alone) is written as its name, so it reads back.
  if (ArgumentCount() == 0) {
    if (const TUnaryName* name = FindUnaryName(FSqlFunction)) return name->Sql;
    if (FSqlFunction == sftCount) return u"COUNT";
    if (FSqlFunction == sftRound) return u"ROUND";
  }
  const String a = ArgumentText(0, true), b = ArgumentText(1, true), c = ArgumentText(2, true);
  if (IsExtract(FSqlFunction))
    return String(u"EXTRACT(") + kExtractSqlNames[FSqlFunction - sftExtractYear] + u" FROM " + a +
           u")";
  switch (FSqlFunction) {
    case sftMaxN: return u"MAXN(" + a + u", 2)";
    case sftMinN: return u"MINN(" + a + u", 2)";
    case sftCount:
      // A literal argument is how COUNT(*) is held in the tree, so COUNT over any literal is
      // written with the star.
      return ArgumentCount() > 0 && GetArgument(0)->IsLiteral() ? String(u"COUNT(*)")
                                                                 : u"COUNT(" + a + u")";
    case sftPick: return u"PICK(" + a + u", " + b + u")";
    case sftFullTextRank: return u"FULLTEXTRANK(" + a + u", " + b + u")";
    case sftSubString:
      return u"SUBSTRING(" + a + u" FROM " + b + (ArgumentCount() >= 3 ? u" FOR " + c : u"") +
             u")";
    case sftTrimBoth: return u"TRIM(BOTH " + b + u" FROM " + a + u")";
    case sftTrimLeading: return u"TRIM(LEADING " + b + u" FROM " + a + u")";
    case sftTrimTrailing: return u"TRIM(TRAILING " + b + u" FROM " + a + u")";
    case sftRound: return u"ROUND(" + a + u", " + b + u")";
    case sftCurrent_Date: return u"CURRENT_DATE";
    case sftCurrent_Time: return u"CURRENT_TIME";
    case sftCurrent_Timestamp: return u"CURRENT_TIMESTAMP";
    default:
      break;
  }
  if (const TUnaryName* name = FindUnaryName(FSqlFunction))
    return String(name->Sql) + u"(" + a + u")";
  // ArgumentsText brings its own parentheses, so only the name is put in front, unlike the unary
  // form above.
  if (const TListName* name = FindListName(FSqlFunction)) return name->Sql + ArgumentsText(true);
  return ArgumentsText(true);
}

// Writes the same call in the filter language, where some functions have no direct counterpart and
// are composed of others, such as SUBSTRING and TRIM BOTH.
String TSqlStdFunction::GetEasyText() const {
  if (ArgumentCount() == 0) {
    if (const TUnaryName* name = FindUnaryName(FSqlFunction)) return name->Easy;
    if (FSqlFunction == sftCount) return u"COUNT";
    if (FSqlFunction == sftRound) return u"Round";
  }
  const String a = ArgumentText(0, false), b = ArgumentText(1, false), c = ArgumentText(2, false);
  if (IsExtract(FSqlFunction))
    return String(kExtractEasyNames[FSqlFunction - sftExtractYear]) + u"(" + a + u")";
  switch (FSqlFunction) {
    case sftMaxN: return u"MAXN(" + a + u", 2)";
    case sftMinN: return u"MINN(" + a + u", 2)";
    case sftCount: return u"COUNT(" + a + u")";
    case sftPick: return u"PICK(" + a + u"," + b + u")";
    case sftFullTextRank: return u"FullTextRank(" + a + u", " + b + u")";
    case sftSubString: {
      // Cuts the text from the start position to the end, and LeftStr then limits the length. For
      // "ABCDEF" FROM 3 FOR 2, RightStr takes 6 - 3 + 1 = 4 characters, "CDEF", and LeftStr leaves
      // "CD".
      const String right = u"RightStr(" + a + u", Length(" + a + u") - " + b + u" + 1)";
      return ArgumentCount() >= 3 ? u"LeftStr(" + right + u"," + c + u")" : right;
    }
    // The right end is trimmed first and the left end of that result second, with the same
    // characters for both.
    case sftTrimBoth: return u"LTrim(RTrim(" + a + u", " + b + u"), " + b + u")";
    case sftTrimLeading: return u"LTrim(" + a + u", " + b + u")";
    case sftTrimTrailing: return u"RTrim(" + a + u", " + b + u")";
    case sftRound: return u"Round(" + a + u", " + b + u")";
    case sftCurrent_Date: return u"Today";
    case sftCurrent_Time: return u"Now";
    case sftCurrent_Timestamp: return u"CombineDateTime(Today, Now)";
    default:
      break;
  }
  if (const TUnaryName* name = FindUnaryName(FSqlFunction))
    return String(name->Easy) + u"(" + a + u")";
  if (const TListName* name = FindListName(FSqlFunction)) return name->Easy + ArgumentsText(false);
  return ArgumentsText(false);
}

// The running types go along but the running values do not, so a copy made in the middle of a
// group does not carry on its total.
std::unique_ptr<TDozFunction> TSqlStdFunction::CreateCopy() const {
  auto copy = std::make_unique<TSqlStdFunction>(FSqlFunction);
  CopyArgumentsTo(*copy);
  copy->FDataType1 = FDataType1;
  copy->FDataType2 = FDataType2;
  return copy;
}

// The id has to match as well as what the base compares, since UPPER(a) and LOWER(a) are of the
// same class with the same arguments.
bool TSqlStdFunction::IsSyntacticallyEqual(const TDozFunction& Other) const {
  const auto* other = dynamic_cast<const TSqlStdFunction*>(&Other);
  return other != nullptr && other->FSqlFunction == FSqlFunction &&
         TDozFunction::IsSyntacticallyEqual(Other);
}

// ---- CAST ----

TSqlCastFunction::TSqlCastFunction(std::unique_ptr<TDozSqlColumnDefinition> TargetType)
    : TSqlStdFunction(sftCast), FTargetType(std::move(TargetType)) {}

TSqlCastFunction::~TSqlCastFunction() = default;

// Chooses the direction of the conversion once, so that DoCalculate need not ask the types for
// each row. The target type is asked first whether it can convert from the argument, then the
// argument type whether it can convert to the target; if neither can, error 44 names both types.
void TSqlCastFunction::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                               const TDozOuterReferenceCallback& OuterReferenceCallback) {
  TSqlStdFunction::Prepare(Context, Options, OuterReferenceCallback);
  // Set after the base call, which has no result type for CAST.
  FResultType = FTargetType->GetDataType();
  const TDozDataType& argType = TypeOf(GetArgument(0)->DataType());
  const TDozDataType& target = TypeOf(FResultType);
  if (target.CanConvertFrom(argType, true))
    FReverseConversion = false;
  else if (argType.CanConvertTo(target, true))
    FReverseConversion = true;
  else
    RaiseSqlCommandError(44, {argType.SqlName() + u"->" + target.SqlName()});
}

// Converts the argument in the direction Prepare chose. A null argument and a failed conversion
// end alike, in null or the target type's default.
void TSqlCastFunction::DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  const TDozDataType& result = TypeOf(FResultType);
  if (!CalculateArguments(RltnIdxs)) {
    result.SetNullOrDefault(CalcResult);
    return;
  }
  const TDozExpression& arg = *GetArgument(0);
  // Only the conversion is covered: an error raised while the argument itself is computed still
  // reaches the caller.
  try {
    if (FReverseConversion)
      TypeOf(arg.DataType()).ConvertTo(arg.ResultValue, CalcResult, result);
    else
      result.ConvertFrom(CalcResult, arg.ResultValue, TypeOf(arg.DataType()));
  } catch (const EDozEngine&) {
    result.SetNullOrDefault(CalcResult);  // a cast never fails at calculation
  } catch (const EConvertError&) {
    result.SetNullOrDefault(CalcResult);
  }
}

String TSqlCastFunction::GetSqlText() const {
  String text = u"CAST(" + ArgumentText(0, true) + u" AS " + SqlTypeName(FTargetType->SqlType());
  // Only the character types are written with a length, as in CAST(x AS VARCHAR(20)).
  switch (FTargetType->SqlType()) {
    case sqlChar: case sqlVarChar: case sqlWChar: case sqlVarWChar:
      text += u"(" + IntToStr(FTargetType->Size()) + u")";
      break;
    default:
      break;
  }
  return text + u")";
}

String TSqlCastFunction::GetEasyText() const {
  // Before Prepare there is no result type yet, so the text falls back on the type of the column
  // definition.
  const TDozDataType* type = FResultType != nullptr ? FResultType : FTargetType->GetDataType();
  return u"(" + ArgumentText(0, false) + u" AS " + (type ? type->TplName() : String()) + u")";
}

// The copy gets a column definition of its own, as each node owns its definition. The direction
// flag goes along because otherwise only Prepare would set it.
std::unique_ptr<TDozFunction> TSqlCastFunction::CreateCopy() const {
  auto copy = std::make_unique<TSqlCastFunction>(
      std::make_unique<TDozSqlColumnDefinition>(*FTargetType));
  CopyArgumentsTo(*copy);
  copy->FReverseConversion = FReverseConversion;
  return copy;
}

// ---- CURRENTRECORDID ----

TSqlCurrentRecordIdFunction::TSqlCurrentRecordIdFunction() : TSqlStdFunction(sftCurrentRecordId) {}

namespace {
// The table name a CURRENTRECORDID argument holds (a column name, or the literal it became).
String RecordIdTableName(const TDozExpression& Argument) {
  // An argument that is not a single simple factor yields an empty name.
  const auto* factor = dynamic_cast<const TDozSimpleFactor*>(Argument.SingleFactor());
  return factor != nullptr ? factor->ColumnNameOrLiteral() : String();
}
}  // namespace

// Resolves the table name before the base class prepares the arguments. The name is parsed as a
// column name, so it is first turned into a text literal; left as it was, it would be prepared as
// a column.
void TSqlCurrentRecordIdFunction::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                                          const TDozOuterReferenceCallback& OuterReferenceCallback) {
  FContext = Context.AccessorSet();
  const String name = ArgumentCount() > 0 ? RecordIdTableName(*GetArgument(0)) : String();
  FRltnIdx = FContext != nullptr ? FContext->Catalog().FindRltnIdx(name) : 0;
  // Relation indexes start at 1, so anything lower means the table is not in the catalog or there
  // is no catalog to ask; both raise error 88 with the name.
  if (FRltnIdx < 1) throw EDozEngine(88, name);
  if (auto* factor = dynamic_cast<TDozSimpleFactor*>(GetArgument(0)->SingleFactor()))
    factor->SetLiteralValue(name, *TDozDataType::GetZuvudODDataType(18));
  TSqlStdFunction::Prepare(Context, Options, OuterReferenceCallback);
  // Replaces whatever the base call left, as this function always answers a whole number that is
  // not null.
  FResultType = Type(16, false);
}

void TSqlCurrentRecordIdFunction::DoCalculate(TDozDataValue& CalcResult,
                                              TDozRltnIdxSet& RltnIdxs) {
  CalculateArguments(RltnIdxs);
  // The relation is fetched by index at each calculation; if the catalog no longer gives one,
  // error 88 is raised again.
  TDozRelation* relation = FContext != nullptr ? FContext->Catalog().GetRelation(FRltnIdx) : nullptr;
  if (relation == nullptr) throw EDozEngine(88, RecordIdTableName(*GetArgument(0)));
  // The counter holds the id to be given next, so the last one used is one less: a next id of 8
  // answers 7. A next id of 0 would give -1 and is answered as 0.
  const int32_t last = relation->ReadNextRecordId() - 1;
  TypeOf(FResultType).SetInteger(CalcResult, last < 0 ? 0 : last);
}

String TSqlCurrentRecordIdFunction::GetSqlText() const {
  const String text = ArgumentText(0, true);
  // The argument has become a text literal by Prepare, so the first and last characters, its
  // quotes, are dropped: 'Orders' is written as Orders.
  return u"CURRENTRECORDID(" + (text.size() >= 2 ? text.substr(1, text.size() - 2) : text) + u")";
}

String TSqlCurrentRecordIdFunction::GetEasyText() const {
  return u"CurrentRecordId(" +
         (ArgumentCount() > 0 ? RecordIdTableName(*GetArgument(0)) : String()) + u")";
}

std::unique_ptr<TDozFunction> TSqlCurrentRecordIdFunction::CreateCopy() const {
  auto copy = std::make_unique<TSqlCurrentRecordIdFunction>();
  CopyArgumentsTo(*copy);
  // The resolved context and relation index go along, so the copy refers to the same relation
  // without another look in the catalog. The context is shared, not owned.
  copy->FContext = FContext;
  copy->FRltnIdx = FRltnIdx;
  return copy;
}

// ---- PICK ----

TSqlPickFunction::TSqlPickFunction(std::unique_ptr<TDozSearchCondition> PickCondition)
    : TSqlStdFunction(sftPick), FPickCondition(std::move(PickCondition)) {}

TSqlPickFunction::~TSqlPickFunction() = default;

// The base call types the result after the picked expression; the condition is optional and is
// prepared afterwards in the same context.
void TSqlPickFunction::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                               const TDozOuterReferenceCallback& OuterReferenceCallback) {
  TSqlStdFunction::Prepare(Context, Options, OuterReferenceCallback);
  if (FPickCondition) FPickCondition->Prepare(Context, Options, OuterReferenceCallback);
}

String TSqlPickFunction::GetSqlText() const {
  return u"PICK(" + ArgumentText(0, true) + u" AT " +
         (FPickCondition ? FPickCondition->SqlText() : String()) + u")";
}

String TSqlPickFunction::GetEasyText() const {
  return u"PICK(" + ArgumentText(0, false) + u", " +
         (FPickCondition ? FPickCondition->EasyText() : String()) + u")";
}

std::unique_ptr<TDozFunction> TSqlPickFunction::CreateCopy() const {
  // The condition is cloned because each node owns its own; a node without one gives a copy
  // without one.
  auto copy = std::make_unique<TSqlPickFunction>(FPickCondition ? FPickCondition->Clone()
                                                                : nullptr);
  CopyArgumentsTo(*copy);
  return copy;
}

// ---- CASE ----

TDozSqlCaseOperation::TDozSqlCaseOperation() = default;
TDozSqlCaseOperation::~TDozSqlCaseOperation() = default;

// The list takes over ownership. Conditions and results are paired by position: WHEN number i
// belongs to THEN number i, so both must be added in the order of the text.
void TDozSqlCaseOperation::AddWhenCondition(std::unique_ptr<TDozSearchCondition> Condition) {
  FWhenConditions.Add(Condition.release());
}

// An ELSE is kept as one more expression at the end of this list, so it has to be added after the
// last THEN.
void TDozSqlCaseOperation::AddThenExpression(std::unique_ptr<TDozExpression> Expression) {
  FThenExpressions.Add(Expression.release());
}

void TDozSqlCaseOperation::CollectTables(std::vector<String>& Tables) const {
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i)
    FThenExpressions[i]->CollectTables(Tables);
}

// Prepares all branches and folds their types into one that can hold each of them. Three results
// of types A, B and C give the super type of C and the super type of A and B.
void TDozSqlCaseOperation::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                                   const TDozOuterReferenceCallback& OuterReferenceCallback) {
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i)
    FWhenConditions[i]->Prepare(Context, Options, OuterReferenceCallback);
  const TDozDataType* type = nullptr;
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i) {
    TDozExpression& then = *FThenExpressions[i];
    then.Prepare(Context, Options, OuterReferenceCallback);
    const TDozDataType& thenType = TypeOf(then.DataType());
    if (type == nullptr) {
      type = &thenType;
      continue;
    }
    const TDozDataType* super = TDozDataType::GetSuperType(*type, thenType);
    // Error 44 names the type reached so far and the one that does not fit, which need not be the
    // type of the first THEN.
    if (super == nullptr) RaiseSqlCommandError(44, {type->SqlName() + u"->" + thenType.SqlName()});
    type = super;
  }
  // Nullable, so that a CASE without a holding WHEN and without ELSE can answer null.
  FDataType = type != nullptr ? type->GetNullableType(true) : nullptr;
  CheckSign();
}

// Evaluates the conditions in order and computes the result of the first that holds. The ELSE is
// the choice to begin with and is replaced only if some WHEN holds.
void TDozSqlCaseOperation::DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  const TDozDataType& type = TypeOf(FDataType);
  TDozExpression* chosen = HasElse() ? FThenExpressions[FThenExpressions.Count() - 1] : nullptr;
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i) {
    TDozRltnIdxSet relations;
    const bool holds = FWhenConditions[i]->Evaluate(relations);
    // The relations of conditions that did not hold are added too, because their outcome also
    // decided which branch was taken.
    AddRltnIdxSet(RltnIdxs, relations);
    if (holds) {
      chosen = FThenExpressions[i];
      break;
    }
  }
  if (chosen == nullptr) {
    type.SetNull(CalcResult);
    return;
  }
  // Only the chosen branch is computed, so an expression that would fail, such as a division by
  // zero, does no harm in a branch not taken.
  chosen->Calculate(chosen->ResultValue, RltnIdxs);
  const TDozDataType& chosenType = TypeOf(chosen->DataType());
  // A branch already of the common type is assigned as it is; any other is converted to the common
  // type. Identity of the type object decides, not likeness.
  if (&chosenType == &type)
    type.Assign(CalcResult, chosen->ResultValue, chosenType);
  else
    type.ConvertFrom(CalcResult, chosen->ResultValue, chosenType);
  ApplySign(CalcResult);
}

String TDozSqlCaseOperation::GetSqlText() const {
  String text = SignText() + u"CASE";
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i)
    text += u" WHEN " + FWhenConditions[i]->SqlText() + u" THEN " + FThenExpressions[i]->SqlText();
  if (HasElse()) text += u" ELSE " + FThenExpressions[FThenExpressions.Count() - 1]->SqlText();
  return text + u" END";
}

// Each WHEN opens a Choice whose last argument is the rest of the CASE. With conditions p and q
// and results x and y the text is Choice(Sel(p), x, Choice(Sel(q), y, NULL)), with NULL in the
// place of a missing ELSE.
String TDozSqlCaseOperation::GetEasyText() const {
  String text = SignText();
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i)
    text += u"Choice(Sel(" + FWhenConditions[i]->EasyText() + u"), " +
            FThenExpressions[i]->TplText() + u", ";
  text += HasElse() ? FThenExpressions[FThenExpressions.Count() - 1]->TplText() : String(u"NULL");
  // Closes one parenthesis for each WHEN, as many as the loop has opened.
  return text + String(static_cast<size_t>(FWhenConditions.Count()), u')');
}

std::unique_ptr<TDozFactor> TDozSqlCaseOperation::CreateCopy() const {
  auto copy = std::make_unique<TDozSqlCaseOperation>();
  CopyFactorTo(*copy);
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i)
    copy->AddWhenCondition(FWhenConditions[i]->Clone());
  // Takes the ELSE along as well, since it is the last entry of this list.
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i)
    copy->AddThenExpression(FThenExpressions[i]->Clone());
  return copy;
}

// Visits the CASE itself, then the conditions, then the results; the aggregate methods below rely
// on this walk to reach functions in both lists.
void TDozSqlCaseOperation::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i)
    FWhenConditions[i]->TraverseDepthFirst(Visitor);
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i)
    FThenExpressions[i]->TraverseDepthFirst(Visitor);
}

void TDozSqlCaseOperation::ReplaceAlias(const String& Alias, const String& InternalName) {
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i)
    FWhenConditions[i]->ReplaceAlias(Alias, InternalName);
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i)
    FThenExpressions[i]->ReplaceAlias(Alias, InternalName);
}

void TDozSqlCaseOperation::SetVariables(TDozSqlVariableList* Variables) {
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i)
    FThenExpressions[i]->SetVariables(Variables);
}

void TDozSqlCaseOperation::ConvertColumnsToOuterRefs() {
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i)
    FThenExpressions[i]->ConvertColumnsToOuterRefs();
}

// An aggregate in a condition counts as much as one in a result, as in CASE WHEN SUM(x) > 0 THEN 1
// END.
bool TDozSqlCaseOperation::GetIsAggregated() const {
  for (int32_t i = 0; i < FWhenConditions.Count(); ++i)
    if (HoldsAggregate(*FWhenConditions[i])) return true;
  for (int32_t i = 0; i < FThenExpressions.Count(); ++i)
    if (FThenExpressions[i]->IsAggregated()) return true;
  return false;
}

void TDozSqlCaseOperation::ResetAggregations() {
  TDozAggregationsVisitor visitor(true);
  TraverseDepthFirst(visitor);
}

// Every aggregate in the CASE takes the row, not just those of one branch: which branch holds is
// settled only when the value is calculated, after the rows are in.
void TDozSqlCaseOperation::CalcAggregations() {
  TDozAggregationsVisitor visitor(false);
  TraverseDepthFirst(visitor);
}

// ---- LIKE bounds ----

String LikePatternPrefix(const String& Pattern, char16_t Escape) {
  // Collects the fixed characters before the first wildcard. With the escape character #, the
  // pattern AB#%C_D gives AB%C: the escaped percent sign is taken literally and the underscore
  // ends the prefix.
  String prefix;
  for (size_t i = 0; i < Pattern.size(); ++i) {
    const char16_t c = Pattern[i];
    // Tested before the wildcards, so an escaped wildcard does not end the prefix. An escape at
    // the very end of the pattern adds nothing, and an Escape of 0 means that there is none.
    if (Escape != 0 && c == Escape) {
      if (i + 1 < Pattern.size()) prefix.push_back(Pattern[++i]);
      continue;
    }
    if (c == u'%' || c == u'_') break;
    prefix.push_back(c);
  }
  return prefix;
}

namespace {
String LikePrefixOf(const TDozDataValue& Pattern, const TDozDataType& PatternType,
                    const TDozDataValue& Escape, const TDozDataType& EscapeType) {
  // Only the first character of the escape text is used; an empty text turns escaping off.
  const String escape = EscapeType.GetWideString(Escape);
  return LikePatternPrefix(PatternType.GetWideString(Pattern), escape.empty() ? 0 : escape[0]);
}
}  // namespace

// Gives the low end of the range in which matches of a pattern lie, the bare prefix. For 'AB%'
// that is AB, and a text starting with AB does not sort before it.
void DataFuncLikeLower(TDozDataValue& Result, const TDozDataType& ResultType,
                       const TDozDataValue& Pattern, const TDozDataType& PatternType,
                       const TDozDataValue& Escape, const TDozDataType& EscapeType) {
  ResultType.SetWideString(Result, LikePrefixOf(Pattern, PatternType, Escape, EscapeType));
}

// Gives the high end of the same range: the prefix, which the string type then fills up with its
// maximum. For 'AB%' this lies at or above the texts that start with AB.
void DataFuncLikeUpper(TDozDataValue& Result, const TDozDataType& ResultType,
                       const TDozDataValue& Pattern, const TDozDataType& PatternType,
                       const TDozDataValue& Escape, const TDozDataType& EscapeType) {
  ResultType.SetWideString(Result, LikePrefixOf(Pattern, PatternType, Escape, EscapeType));
  // The fill exists only for string types; with another result type the value stays the bare
  // prefix.
  if (const auto* stringType = dynamic_cast<const TDozStringType*>(&ResultType))
    stringType->GetMaximumFill(Result);
}

// ---- visitors ----

bool TDozAggregationsVisitor::PerformOperation(TDozSyntaxNode& Node) {
  // Resets or feeds each aggregate the walk meets, depending on FReset, and passes over other
  // nodes. Plain functions need no call here, as the walk goes on to what lies below them.
  auto* function = dynamic_cast<TDozFunction*>(&Node);
  if (function != nullptr && function->IsAggregation()) {
    if (FReset)
      function->ResetAggregations();
    else
      function->CalcAggregations();
  }
  return true;
}

// Looks through a condition with a local visitor that notes whether any node was an aggregating
// function. CASE needs this for its WHEN parts, whereas expressions are asked through
// IsAggregated.
bool HoldsAggregate(const TDozSearchCondition& Condition) {
  struct TFind : TDozSyntaxNodeVisitor {
    bool Found = false;
    bool PerformOperation(TDozSyntaxNode& Node) override {
      auto* function = dynamic_cast<TDozFunction*>(&Node);
      if (function != nullptr && function->IsAggregation()) Found = true;
      return true;
    }
  } find;
  // The walk only reads.
  const_cast<TDozSearchCondition&>(Condition).TraverseDepthFirst(find);
  return find.Found;
}

bool TDozCheckCorrelatedVisitor::PerformOperation(TDozSyntaxNode& Node) {
  // Answers false for a nested sub query before looking at outer references, so that the node's
  // own are not counted for the query being checked.
  if (dynamic_cast<TDozSqlSubQueryComparison*>(&Node) != nullptr) return false;
  // One outer reference is enough to set the flag, and it is not cleared here, so a visitor used
  // for a second query would still carry the first answer.
  if (const auto* factor = dynamic_cast<TDozFactor*>(&Node))
    if (factor->IsOuterReference()) FIsCorrelated = true;
  return true;
}

}  // namespace doz
