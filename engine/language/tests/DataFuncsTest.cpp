// Tests of the scalar function bodies and of the data-function registry: its entries, lookup,
// result types and dispatch, with the errors and edge cases of each body.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/foundation/dwDateTime.h"
#include "engine/language/DataFuncs.h"
#include "engine/language/tests/LanguageTestSupport.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Guid.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {
namespace {

using languagetest::AnsiStringType;
using languagetest::CatchEngineError;
using languagetest::TTypedValue;
using languagetest::TypeOf;
using languagetest::WideStringType;

using TArg = std::unique_ptr<TTypedValue>;

// The value is written through its own type's setter, so the caller picks the storage with Code.
// Int(2014) is a big integer, while Int(2014, 2) takes the type that MakeDate declares for its
// first parameter.
TArg Int(int64_t N, int16_t Code = kColumnTypeBigInt) {
  auto A = std::make_unique<TTypedValue>(TypeOf(Code));
  A->Type->SetInteger(A->V, N);
  return A;
}
TArg Real(double X) {
  auto A = std::make_unique<TTypedValue>(TypeOf(kColumnTypeFloat));
  A->Type->SetDouble(A->V, X);
  return A;
}
TArg Text(const String& S) {
  auto A = std::make_unique<TTypedValue>(WideStringType());
  A->Type->SetWideString(A->V, S);
  return A;
}
TArg Ansi(const AnsiString& S) {
  auto A = std::make_unique<TTypedValue>(AnsiStringType());
  A->Type->SetAnsiString(A->V, S);
  return A;
}
TArg DateArg(int32_t Y, int32_t M, int32_t D) {
  auto A = std::make_unique<TTypedValue>(TypeOf(kColumnTypeDate));
  A->Type->SetDate(A->V, EncodePackedDate(Y, M, D));
  return A;
}
// A time value doesn't hold the millisecond count itself, so the encoded count goes through
// MsToTime first. StampArg skips that step because MakeTimeStamp takes the milliseconds directly.
TArg TimeArg(int32_t H, int32_t M, int32_t S, int32_t Ms) {
  auto A = std::make_unique<TTypedValue>(TypeOf(kColumnTypeTime));
  A->Type->SetTime(A->V, MsToTime(EncodeTimeMsChecked(H, M, S, Ms)));
  return A;
}
TArg StampArg(int32_t Y, int32_t Mo, int32_t D, int32_t H, int32_t Mi, int32_t S, int32_t Ms) {
  auto A = std::make_unique<TTypedValue>(TypeOf(kColumnTypeTimeStamp));
  TDozTimeStamp Stamp;
  MakeTimeStamp(EncodePackedDate(Y, Mo, D), EncodeTimeMsChecked(H, Mi, S, Ms), Stamp);
  A->Type->SetTimeStamp(A->V, Stamp);
  return A;
}

// Reading goes through the result's own type, so the same helper serves results of different
// integer column types.
int64_t AsInt(const TArg& R) {
  return R->Type->GetInteger(R->V);
}
// Ansi results are read as wide text too, which lets one expected literal check both string kinds.
String AsText(const TArg& R) {
  return R->Type->GetWideString(R->V);
}
bool IsNull(const TArg& R) {
  return R->Type->IsNull(R->V);
}

// The registry is set up for each test, as engine start-up does.
class DataFuncRegistry : public ::testing::Test {
 protected:
  // Setup and release come in pairs around each test. The lifecycle test further down needs an
  // empty registry, so a fixture test must not leave its entries behind.
  void SetUp() override { RegisterDataFuncs(); }
  void TearDown() override { FreeDataFuncs(); }

  // Calls the data function Name as the expression layer does: missing optional arguments get
  // their parameter type's default, the result takes CalcResultType.
  template <class... TArgs>
  TArg Call(const String& Name, TArgs&&... Args) {
    const TDozDataFunc* Func = nullptr;
    // An unknown name is a mistake in the test itself, so it raises a plain logic_error and not
    // one of the engine's errors.
    if (!TDozDataFunc::FindDataFunc(Name, Func)) throw std::logic_error("unknown data function");
    std::vector<TArg> All;
    (All.push_back(std::move(Args)), ...);
    for (int32_t I = static_cast<int32_t>(All.size()); I < Func->MaxParams(); ++I) {
      const int16_t Code = Func->GetParameterColumnType(I);
      auto A = std::make_unique<TTypedValue>(Code == kColumnTypeWideString ? WideStringType()
                                                                           : TypeOf(Code));
      A->Type->GetDefault(A->V);
      All.push_back(std::move(A));
    }
    // Values and Types are parallel lists of plain pointers into All. They are built once All is
    // complete, and All keeps owning the arguments until Calculate has returned.
    std::vector<const TDozDataValue*> Values;
    std::vector<const TDozDataType*> Types;
    for (const TArg& A : All) {
      Values.push_back(&A->V);
      Types.push_back(A->Type);
    }
    // The result type must be known before the result value is made, because Calculate writes into
    // a value already set up for that type. It is computed from the completed argument types,
    // since LeftStr, for one, takes its result type from its first argument.
    const TDozDataType* ResultType = Func->CalcResultType(Types);
    auto Result = std::make_unique<TTypedValue>(*ResultType);
    Func->Calculate(Values, Types, Result->V, *ResultType);
    return Result;
  }
};

// ---- the registry ----

TEST_F(DataFuncRegistry, HoldsTheTwentyEightEntriesInTheirLookupOrder) {
  const std::vector<String> Names = {
      u"Sin",     u"Cos",         u"ArcTan",          u"Ascii",     u"Pos",      u"Scan",
      u"LeftStr", u"RightStr",    u"FillStr",         u"HexStr",    u"Year",     u"Month",
      u"Week",    u"Day",         u"DayOfWeek",       u"WeekDayNo", u"Hour",     u"Minute",
      u"Second",  u"Millisecond", u"CombineDateTime", u"MakeTime",  u"MakeDate", u"MakeDateTime",
      u"TimeStr", u"DateStr",     u"DateTimeStr",     u"NewGuid"};
  // An assertion that stops the test, since the loop below indexes both the registry and Names up
  // to 27.
  ASSERT_EQ(DataFuncCount(), 28);
  for (int32_t I = 0; I < 28; ++I) EXPECT_EQ(GetDataFunc(I)->Name(), Names[I]) << I;
  // Position and identifier are separate numbers: Day sits at position 13 of the registry, but its
  // ordinal is 15. Code that uses one as the other picks the wrong function.
  EXPECT_EQ(GetDataFunc(13)->Id(), dfiDay);
  EXPECT_EQ(GetDataFunc(23)->Id(), dfiMakeTimeStamp);
  // The ordinals themselves are part of the interface.
  EXPECT_EQ(static_cast<int>(dfiDayOfWeek), 13);
  // At position 13 to 15 the registry holds Day, DayOfWeek, WeekDayNo, while the ordinals 13 to 15
  // run DayOfWeek, WeekDayNo, Day. Reordering either list to match the other breaks this test.
  EXPECT_EQ(static_cast<int>(dfiWeekDayNo), 14);
  EXPECT_EQ(static_cast<int>(dfiDay), 15);
  EXPECT_EQ(static_cast<int>(dfiNewGuid), 27);
}

TEST_F(DataFuncRegistry, EntriesDeclareTheirParameters) {
  struct TCase {
    const char16_t* Name;
    uint16_t Min;
    std::vector<int16_t> Types;
  };
  // Min counts the leading parameters that must be given, and Types lists all of them by column
  // type code. MakeDateTime has seven parameters and a minimum of five, so its last two may be
  // left out; NewGuid takes none.
  const TCase Cases[] = {{u"HexStr", 1, {16, 20}},
                         {u"MakeTime", 2, {4, 4, 4, 2}},
                         {u"MakeDate", 3, {2, 4, 4}},
                         {u"MakeDateTime", 5, {2, 4, 4, 4, 4, 4, 2}},
                         {u"CombineDateTime", 2, {6, 13}},
                         {u"DateTimeStr", 1, {17, 4}},
                         {u"NewGuid", 0, {}}};
  for (const TCase& C : Cases) {
    const TDozDataFunc* F = nullptr;
    ASSERT_TRUE(TDozDataFunc::FindDataFunc(C.Name, F)) << ToUtf8(C.Name);
    EXPECT_EQ(F->MinParams(), C.Min) << ToUtf8(C.Name);
    // A different count ends the test here, before the loop asks for a parameter the function does
    // not have.
    ASSERT_EQ(F->MaxParams(), C.Types.size()) << ToUtf8(C.Name);
    for (size_t I = 0; I < C.Types.size(); ++I)
      EXPECT_EQ(F->GetParameterColumnType(static_cast<int32_t>(I)), C.Types[I]);
  }
}

TEST_F(DataFuncRegistry, NamesAreFoundWithoutRegardToCaseOrAccents) {
  // The last spelling carries an accent on the i and must still reach the same entry, so lookup
  // compares base letters and not character codes.
  for (const char16_t* Name : {u"sin", u"SIN", u"Sin", u"sín"}) {
    const TDozDataFunc* F = nullptr;
    ASSERT_TRUE(TDozDataFunc::FindDataFunc(Name, F)) << ToUtf8(Name);
    EXPECT_EQ(F->Id(), dfiSin);
  }
  // F starts as a non-null dummy that is never dereferenced. Only then does the null check below
  // prove that a failed lookup clears the pointer instead of leaving it as it was.
  const TDozDataFunc* F = reinterpret_cast<const TDozDataFunc*>(1);
  EXPECT_FALSE(TDozDataFunc::FindDataFunc(u"Tan", F));
  EXPECT_EQ(F, nullptr);
}

// This is a plain TEST under its own suite name, because GoogleTest does not let TEST and TEST_F
// share one suite. Without the fixture RegisterDataFuncs is not called, so lookup must fail
// cleanly on an empty registry.
TEST(DataFuncRegistryLifecycle, NothingIsFoundBeforeStartUp) {
  const TDozDataFunc* F = nullptr;
  EXPECT_FALSE(TDozDataFunc::FindDataFunc(u"Sin", F));
  EXPECT_EQ(DataFuncCount(), 0);
}

TEST_F(DataFuncRegistry, ResultTypesAreOfLevelSixAndFixedByTheFunction) {
  struct TCase {
    const char16_t* Name;
    int16_t Code;
    bool Nullable;
  };
  const TCase Cases[] = {
      {u"Sin", 3, true},           {u"Ascii", 16, true},    {u"HexStr", 18, true},
      {u"Year", 2, true},          {u"Month", 4, true},     {u"DayOfWeek", 18, true},
      {u"Millisecond", 2, true},   {u"MakeTime", 13, true}, {u"MakeDate", 6, true},
      {u"MakeDateTime", 17, true}, {u"TimeStr", 1, true},   {u"NewGuid", 21, false}};
  for (const TCase& C : Cases) {
    const TDozDataFunc* F = nullptr;
    ASSERT_TRUE(TDozDataFunc::FindDataFunc(C.Name, F));
    // An empty argument list is enough for the functions in this table: their result type does not
    // depend on what they are given. LeftStr is left out and checked separately below.
    const TDozDataType* T = F->CalcResultType({});
    ASSERT_NE(T, nullptr) << ToUtf8(C.Name);
    EXPECT_EQ(T->ColumnType(), C.Code) << ToUtf8(C.Name);
    EXPECT_EQ(T->Nullable(), C.Nullable) << ToUtf8(C.Name);
    EXPECT_EQ(T->Level(), 6);
  }
  const TDozDataFunc* F = nullptr;
  TDozDataFunc::FindDataFunc(u"HexStr", F);
  // This compares pointers, not contents. Asking GetStringType for the same attributes must give
  // the same type object that the function returns.
  EXPECT_EQ(F->CalcResultType({}), TDozDataType::GetStringType(18, true, 16, String(), 6));
  TDozDataFunc::FindDataFunc(u"DateTimeStr", F);
  EXPECT_EQ(F->CalcResultType({}), TDozDataType::GetStringType(1, true, 58, String(), 6));
  TDozDataFunc::FindDataFunc(u"LeftStr", F);
  // LeftStr hands back the very type object of its first argument, so the result keeps that
  // argument's string kind and length.
  const TDozDataType* First = &AnsiStringType(30);
  EXPECT_EQ(F->CalcResultType(std::span<const TDozDataType* const>(&First, 1)), First);
}

TEST_F(DataFuncRegistry, TextFunctions) {
  // The text searched for comes first. Positions count from 1, so "b" in "abc" is 2, which leaves
  // 0 free to mean not found.
  EXPECT_EQ(AsInt(Call(u"Pos", Text(u"b"), Text(u"abc"))), 2);
  EXPECT_EQ(AsInt(Call(u"Pos", Ansi("x"), Text(u"abc"))), 0);
  // Scan counts overlapping matches: "aa" starts at positions 1, 2 and 3 of "aaaa". Skipping past
  // each match would give 2.
  EXPECT_EQ(AsInt(Call(u"Scan", Text(u"aa"), Text(u"aaaa"))), 3);
  // A count beyond the length returns the whole text, and a negative count, as in the RightStr
  // case below, returns an empty one.
  EXPECT_EQ(AsText(Call(u"LeftStr", Text(u"abc"), Int(5))), u"abc");
  EXPECT_EQ(AsText(Call(u"LeftStr", Ansi("abc"), Int(2))), u"ab");
  EXPECT_EQ(AsText(Call(u"RightStr", Text(u"abc"), Int(2))), u"bc");
  EXPECT_EQ(AsText(Call(u"RightStr", Text(u"abc"), Int(-1))), u"");
  // The result is the first character's full code, 0x150 for this letter, so it is not confined to
  // one byte. An empty text has no first character and gives null, not 0.
  EXPECT_EQ(AsInt(Call(u"Ascii", Text(u"Őz"))), 0x150);
  EXPECT_TRUE(IsNull(Call(u"Ascii", Text(u""))));
  // The entry declares only the text and the count: the text is filled with blanks.
  EXPECT_EQ(AsText(Call(u"FillStr", Text(u"ab"), Int(4))), u"ab  ");
}

TEST_F(DataFuncRegistry, HexStrWritesUpperCaseDigits) {
  EXPECT_EQ(AsText(Call(u"HexStr", Int(255))), u"FF");
  EXPECT_EQ(AsText(Call(u"HexStr", Int(0))), u"0");
  // The second argument is a minimum number of digits, reached with leading zeros. Left out, it
  // adds none, so 255 stays "FF".
  EXPECT_EQ(AsText(Call(u"HexStr", Int(255), Int(4))), u"00FF");
  // Negative numbers are written as their 64-bit two's complement pattern, so -1 becomes sixteen F
  // digits.
  EXPECT_EQ(AsText(Call(u"HexStr", Int(-1))), u"FFFFFFFFFFFFFFFF");
  // The requested 40 digits are held to 16, the length of the result type checked in the result
  // type test.
  EXPECT_EQ(AsText(Call(u"HexStr", Int(1), Int(40))), u"0000000000000001");
}

TEST_F(DataFuncRegistry, DateParts) {
  EXPECT_EQ(AsInt(Call(u"Year", DateArg(2014, 3, 12))), 2014);
  EXPECT_EQ(AsInt(Call(u"Month", DateArg(2014, 3, 12))), 3);
  EXPECT_EQ(AsInt(Call(u"Day", DateArg(2014, 3, 12))), 12);
  // The first days of January can belong to the last week of the year before. 1 January 2016 was a
  // Friday, and its ISO week, which holds Thursday 31 December 2015, is week 53 of 2015.
  EXPECT_EQ(AsInt(Call(u"Week", DateArg(2016, 1, 1))), 53);
  EXPECT_EQ(AsInt(Call(u"WeekDayNo", DateArg(2016, 1, 4))), 1);   // a Monday
  EXPECT_EQ(AsInt(Call(u"WeekDayNo", DateArg(2016, 1, 10))), 7);  // a Sunday
  // The expected name is taken from GetDayName, so the test does not depend on how the names are
  // spelled.
  EXPECT_EQ(AsText(Call(u"DayOfWeek", DateArg(2016, 1, 4))),
            GetDayName(DateToDayNumber(EncodePackedDate(2016, 1, 4))));
  // A time stamp argument gives its date part.
  EXPECT_EQ(AsInt(Call(u"Day", StampArg(2015, 6, 30, 23, 59, 0, 0))), 30);
}

TEST_F(DataFuncRegistry, TimeParts) {
  EXPECT_EQ(AsInt(Call(u"Hour", StampArg(2015, 6, 30, 23, 58, 7, 250))), 23);
  EXPECT_EQ(AsInt(Call(u"Minute", StampArg(2015, 6, 30, 23, 58, 7, 250))), 58);
  EXPECT_EQ(AsInt(Call(u"Second", StampArg(2015, 6, 30, 23, 58, 7, 250))), 7);
  EXPECT_EQ(AsInt(Call(u"Millisecond", StampArg(2015, 6, 30, 23, 58, 7, 250))), 250);
  // A plain time argument works as well as a time stamp; the body converts according to the
  // argument's type.
  EXPECT_EQ(AsInt(Call(u"Minute", TimeArg(10, 45, 0, 0))), 45);
}

TEST_F(DataFuncRegistry, MakeAndCombineDatesAndTimes) {
  TArg Date = Call(u"MakeDate", Int(2014, 2), Int(2, 4), Int(28, 4));
  EXPECT_EQ(Date->Type->GetDate(Date->V), EncodePackedDate(2014, 2, 28));
  // Seconds and milliseconds are omitted here, and Call supplies their type's default, which must
  // act as zero.
  TArg Time = Call(u"MakeTime", Int(13), Int(5));
  EXPECT_EQ(Time->Type->GetTime(Time->V), MsToTime(EncodeTimeMsChecked(13, 5, 0, 0)));
  TArg Stamp = Call(u"MakeDateTime", Int(2014), Int(2), Int(28), Int(13), Int(5));
  EXPECT_EQ(Stamp->Type->GetTimeStamp(Stamp->V).Date, EncodePackedDate(2014, 2, 28));
  // A time stamp's Time field compares directly with the encoded milliseconds, whereas the time
  // value above had to be compared through MsToTime.
  EXPECT_EQ(Stamp->Type->GetTimeStamp(Stamp->V).Time, EncodeTimeMsChecked(13, 5, 0, 0));
  TArg Combined = Call(u"CombineDateTime", DateArg(2014, 2, 28), TimeArg(13, 5, 1, 2));
  EXPECT_EQ(Combined->Type->GetTimeStamp(Combined->V).Time, EncodeTimeMsChecked(13, 5, 1, 2));
}

TEST_F(DataFuncRegistry, InvalidDatesAndTimesRaiseTheirErrorsWithTheParts) {
  // February 2014 had 28 days, so day 30 fails although month and day are each within their usual
  // ranges. The message repeats the parts as given, without leading zeros.
  EDozEngine E = CatchEngineError([&] { Call(u"MakeDate", Int(2014), Int(2), Int(30)); });
  EXPECT_EQ(E.Code(), 137);
  EXPECT_EQ(E.Message(), u"\"2014-2-30\" is not a valid date");
  E = CatchEngineError([&] { Call(u"MakeTime", Int(25), Int(0)); });
  EXPECT_EQ(E.Code(), 140);
  // The omitted seconds and milliseconds appear in the message as the zeros that Call filled in.
  EXPECT_EQ(E.Message(), u"\"25:0:0.0\" is not a valid time");
  // The date is checked first.
  E = CatchEngineError([&] { Call(u"MakeDateTime", Int(2014), Int(13), Int(1), Int(25), Int(0)); });
  EXPECT_EQ(E.Code(), 137);
  E = CatchEngineError([&] { Call(u"MakeDateTime", Int(2014), Int(1), Int(1), Int(0), Int(60)); });
  EXPECT_EQ(E.Code(), 140);
  // A year beyond 32 bits must not wrap into a valid one.
  E = CatchEngineError([&] { Call(u"MakeDate", Int(4294969310LL), Int(1), Int(1)); });
  EXPECT_EQ(E.Code(), 137);
  EXPECT_EQ(E.Message(), u"\"4294969310-1-1\" is not a valid date");
}

TEST_F(DataFuncRegistry, TimeTextsChooseTheirPrecision) {
  const int32_t Ms = EncodeTimeMsChecked(9, 8, 7, 654);
  struct TCase {
    int64_t Given;
    int32_t Used;
  };
  // A precision of 0 selects 3, and other values are clamped to 2 through 4: 1 and -5 become 2, 9
  // becomes 4. Zero has to be handled before the clamp, or it would end up as 2.
  for (const TCase& C :
       {TCase{0, 3}, TCase{1, 2}, TCase{-5, 2}, TCase{2, 2}, TCase{4, 4}, TCase{9, 4}}) {
    EXPECT_EQ(AsText(Call(u"TimeStr", TimeArg(9, 8, 7, 654), Int(C.Given))),
              TimeMsToStr(Ms, C.Used))
        << C.Given;
  }
  TDozTimeStamp Stamp;
  MakeTimeStamp(EncodePackedDate(2014, 3, 12), Ms, Stamp);
  // No precision is given, so Call passes the default, which is treated like 0 and selects 3.
  EXPECT_EQ(AsText(Call(u"DateTimeStr", StampArg(2014, 3, 12, 9, 8, 7, 654))),
            FormatTimeStamp(Stamp, 3));
  EXPECT_EQ(AsText(Call(u"DateStr", DateArg(2014, 3, 12))),
            FormatDateValue(EncodePackedDate(2014, 3, 12)));
}

TEST_F(DataFuncRegistry, NewGuidGivesAFreshGuidEachTime) {
  TArg A = Call(u"NewGuid");
  TArg B = Call(u"NewGuid");
  EXPECT_FALSE(IsNull(A));
  EXPECT_NE(A->Type->GetGuid(A->V), B->Type->GetGuid(B->V));
}

TEST_F(DataFuncRegistry, TrigonometryWorksInRadians) {
  TArg R = Call(u"Sin", Real(M_PI / 2));
  EXPECT_DOUBLE_EQ(R->Type->GetDouble(R->V), 1.0);
  R = Call(u"ArcTan", Real(1));
  EXPECT_DOUBLE_EQ(R->Type->GetDouble(R->V), M_PI / 4);
  // The lower-case name goes through the same lookup, and the integer argument shows that the body
  // reads its input as a double whatever the numeric type.
  R = Call(u"cos", Int(0));
  EXPECT_DOUBLE_EQ(R->Type->GetDouble(R->V), 1.0);
}

// ---- bodies the SQL function nodes call directly ----

// Call a body with a result of ResultType and hand the result back.
template <class Body>
TArg CallBody(const TDozDataType& ResultType, Body&& F, const TArg& A) {
  auto Result = std::make_unique<TTypedValue>(ResultType);
  // A body receives the result value and its type first, then a value and type pair for each
  // argument. The registry is not involved, so no defaults are filled in and the caller chooses
  // the result type.
  F(Result->V, ResultType, A->V, *A->Type);
  return Result;
}
template <class Body>
TArg CallBody(const TDozDataType& ResultType, Body&& F, const TArg& A, const TArg& B) {
  auto Result = std::make_unique<TTypedValue>(ResultType);
  F(Result->V, ResultType, A->V, *A->Type, B->V, *B->Type);
  return Result;
}
// The overloads differ only in the number of arguments. A body with more or fewer than one to
// three needs its own call, as Str and the clock test show.
template <class Body>
TArg CallBody(const TDozDataType& ResultType, Body&& F, const TArg& A, const TArg& B,
              const TArg& C) {
  auto Result = std::make_unique<TTypedValue>(ResultType);
  F(Result->V, ResultType, A->V, *A->Type, B->V, *B->Type, C->V, *C->Type);
  return Result;
}

// C1 separates the thousands, C2 fills up the width and C3 is the decimal point. Each may be
// empty. The result type holds 100 characters, more than the widest output of 80, so that limit
// shows up in the tests and is not hidden by the type.
String Str(const TArg& X, int64_t Width, int64_t Decimals, const AnsiString& C1,
           const AnsiString& C2, const AnsiString& C3) {
  TArg W = Int(Width), D = Int(Decimals), A = Ansi(C1), B = Ansi(C2), C = Ansi(C3);
  TTypedValue Result(AnsiStringType(100));
  DataFuncStr(Result.V, *Result.Type, X->V, *X->Type, W->V, *W->Type, D->V, *D->Type, A->V,
              *A->Type, B->V, *B->Type, C->V, *C->Type);
  return Result.Type->GetWideString(Result.V);
}

TEST(DataFuncBodies, StrFormatsWithSeparatorsAndFill) {
  // "1,234.50" has 8 characters, so a width of 10 adds two fill characters on the left. The
  // separator counts toward the width: without it, three are added.
  EXPECT_EQ(Str(Real(1234.5), 10, 2, ",", " ", "."), u"  1,234.50");
  EXPECT_EQ(Str(Real(1234.5), 10, 2, "", " ", "."), u"   1234.50");
  // An empty decimal point falls back to ".", while an empty thousands separator means no grouping
  // at all.
  EXPECT_EQ(Str(Real(1234.5), 10, 2, ",", "*", ""), u"**1,234.50");
  EXPECT_EQ(Str(Real(1234.5), 0, 2, ".", "", ","), u"1.234,50");
  // The sign must not count as a digit when grouping, or -123 would come out as "-,123".
  EXPECT_EQ(Str(Int(-123), 0, 0, ",", "", ""), u"-123");
  EXPECT_EQ(Str(Int(-123456), 0, 0, ",", "", ""), u"-123,456");
  // An empty fill character pads with blanks.
  EXPECT_EQ(Str(Int(5), 4, 0, "", "", ""), u"   5");
  // A negative width pads nothing; the width is cut to 80.
  EXPECT_EQ(Str(Int(5), -3, 0, "", "", ""), u"5");
  EXPECT_EQ(Str(Int(5), 200, 0, "", "", "").size(), 80u);
}

TEST(DataFuncBodies, StrOfAnEnumerationIsItsValueName) {
  const TDozDataType* Enum =
      TDozDataType::GetEnumType(true, false, TDozEnumItems{{u"Red", 1}, {u"Green", 2}}, 6);
  auto X = std::make_unique<TTypedValue>(*Enum);
  Enum->SetInteger(X->V, 2);
  // "Green" has five characters and the width is 10, yet nothing is padded: for an enumeration the
  // width, decimals and separators have no effect.
  EXPECT_EQ(Str(X, 10, 2, ",", " ", "."), u"Green");
}

TEST(DataFuncBodies, IntRefusesValuesBeyondSixtyFourBits) {
  const TDozDataType& BigInt = TypeOf(kColumnTypeBigInt);
  // Conversion cuts toward zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncInt, Real(-2.7))), -2);
  // 9.2e18 lies just below the 64-bit limit of about 9.223e18 and must still pass.
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncInt, Real(9.2e18))), 9200000000000000000LL);
  EDozEngine E = CatchEngineError([&] { CallBody(BigInt, DataFuncInt, Real(1e30)); });
  EXPECT_EQ(E.Code(), 81);
  EXPECT_EQ(E.Message(),
            u"Value 1E30 of type BigInt exceeds the allowed range from -9223372036854775808 to "
            u"9223372036854775807");
  // NaN compares false with both limits. A check that only looks for values below the minimum or
  // above the maximum would let it through, so it has to be refused explicitly with the same range
  // error.
  EXPECT_EQ(CatchEngineError([&] { CallBody(BigInt, DataFuncInt, Real(NAN)); }).Code(), 81);
}

TEST(DataFuncBodies, OutOfRangeInputsGiveNull) {
  const TDozDataType& Float = TypeOf(kColumnTypeFloat);
  // 1e10 is an ordinary double, but Ceiling and Floor answer null for it instead of raising an
  // error. Callers must therefore expect null from non-null input.
  EXPECT_TRUE(IsNull(CallBody(Float, DataFuncCeiling, Real(1e10))));
  EXPECT_TRUE(IsNull(CallBody(Float, DataFuncFloor, Real(-1e10))));
  EXPECT_TRUE(IsNull(CallBody(Float, DataFuncSqrt, Real(-1))));
  EXPECT_TRUE(IsNull(CallBody(Float, DataFuncLog, Real(0))));
  // Negative input tells the two apart: Ceiling moves -1.5 up to -1 and Floor moves it down to -2.
  EXPECT_DOUBLE_EQ(Float.GetDouble(CallBody(Float, DataFuncCeiling, Real(-1.5))->V), -1.0);
  EXPECT_DOUBLE_EQ(Float.GetDouble(CallBody(Float, DataFuncFloor, Real(-1.5))->V), -2.0);
  EXPECT_DOUBLE_EQ(Float.GetDouble(CallBody(Float, DataFuncSqrt, Real(2.25))->V), 1.5);
  // The fraction keeps the sign of its input: -1.25 less its whole part -1 leaves -0.25.
  EXPECT_DOUBLE_EQ(Float.GetDouble(CallBody(Float, DataFuncFrac, Real(-1.25))->V), -0.25);
  EXPECT_DOUBLE_EQ(Float.GetDouble(CallBody(Float, DataFuncAbs, Int(-3))->V), 3.0);
}

TEST(DataFuncBodies, RoundTakesHalvesToTheEvenNeighbour) {
  const TDozDataType& Float = TypeOf(kColumnTypeFloat);
  struct TCase {
    double X;
    int64_t N;
    double Expected;
  };
  // A negative N rounds to the left of the point: 1250 is 12.5 hundreds and goes to the even 12,
  // 1350 is 13.5 hundreds and goes to 14. The inputs 0.125 and -0.375 are exact in binary, so they
  // are true ties. 1e30 has no decimals to round and must come back unchanged.
  for (const TCase& C :
       {TCase{2.5, 0, 2}, TCase{3.5, 0, 4}, TCase{0.125, 2, 0.12}, TCase{-0.375, 2, -0.38},
        TCase{1250, -2, 1200}, TCase{1350, -2, 1400}, TCase{1e30, 2, 1e30}}) {
    EXPECT_DOUBLE_EQ(Float.GetDouble(CallBody(Float, DataFuncRound, Real(C.X), Int(C.N))->V),
                     C.Expected)
        << C.X << " " << C.N;
  }
  // A digit count of 21 in either direction is refused with an exception, not clamped and not
  // answered with null.
  EXPECT_THROW(CallBody(Float, DataFuncRound, Real(1), Int(21)), EMathError);
  EXPECT_THROW(CallBody(Float, DataFuncRound, Real(1), Int(-21)), EMathError);
}

TEST(DataFuncBodies, RandomStaysBelowItsRange) {
  const TDozDataType& BigInt = TypeOf(kColumnTypeBigInt);
  // The fixed seed makes the draws repeatable, so a failure can be reproduced.
  RandSeed(7);
  for (int I = 0; I < 50; ++I) {
    const int64_t R = AsInt(CallBody(BigInt, DataFuncRandom, Int(10)));
    EXPECT_GE(R, 0);
    EXPECT_LT(R, 10);
  }
  // A range of zero or less has no valid number below it; the body returns 0 instead of dividing
  // by it or raising an error.
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncRandom, Int(0))), 0);
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncRandom, Int(-5))), 0);
}

TEST(DataFuncBodies, RealValReadsAPointWhateverTheLocale) {
  const TDozDataType& Float = TypeOf(kColumnTypeFloat);
  EXPECT_DOUBLE_EQ(Float.GetDouble(CallBody(Float, DataFuncRealVal, Text(u"1.5"))->V), 1.5);
  try {
    CallBody(Float, DataFuncRealVal, Text(u"1,5"));
    // Reached only when the comma was accepted. The error is an EConvertError, so it is caught by
    // that type here and not through CatchEngineError.
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), u"Invalid double: \"1,5\"");
  }
}

TEST(DataFuncBodies, CharactersAndLengths) {
  const TDozDataType& BigInt = TypeOf(kColumnTypeBigInt);
  // Only the low 16 bits of the code are used: 0x10041 leaves 0x41, the letter A.
  EXPECT_EQ(AsText(CallBody(WideStringType(), DataFuncChr, Int(0x10041))), u"A");
  // The length counts characters, not bytes: the two accented letters count once each.
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncLen, Text(u"árvíz"))), 5);
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncLen, Ansi("abc"))), 3);
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncLen, Int(-120))), 4);  // the text "-120"
  EXPECT_EQ(AsText(CallBody(WideStringType(), DataFuncUpper, Text(u"árvíz"))), u"ÁRVÍZ");
  EXPECT_EQ(AsText(CallBody(WideStringType(), DataFuncLower, Text(u"ÁRVÍZ"))), u"árvíz");
  // The fraction is dropped, not rounded, so 120.9 reads as 120. Its digits are spelled one by one
  // and joined with asterisks.
  EXPECT_EQ(AsText(CallBody(AnsiStringType(), DataFuncDigitStr, Real(120.9))), u"one*two*zero");
}

TEST(DataFuncBodies, SubStringCutsWithinTheText) {
  struct TCase {
    int64_t Start;
    int64_t Count;
    const char16_t* Expected;
  };
  // Start counts from 1, and a Count of -1 means up to the end. Start 0 gives an empty text
  // instead of being moved to 1, and so does 7, one past the last character. Start 5 with Count 10
  // is cut to the two characters left.
  for (const TCase& C : {TCase{1, 3, u"abc"}, TCase{2, -1, u"bcdef"}, TCase{5, 10, u"ef"},
                         TCase{0, 2, u""}, TCase{7, 1, u""}, TCase{6, 1, u"f"}, TCase{3, 0, u""}}) {
    EXPECT_EQ(AsText(CallBody(WideStringType(), DataFuncSubString, Text(u"abcdef"), Int(C.Start),
                              Int(C.Count))),
              C.Expected)
        << C.Start << " " << C.Count;
    // The same cases run on ansi text, so both string kinds must agree on every boundary.
    EXPECT_EQ(AsText(CallBody(AnsiStringType(), DataFuncSubString, Ansi("abcdef"), Int(C.Start),
                              Int(C.Count))),
              C.Expected);
  }
}

TEST(DataFuncBodies, TrimmingTrimCharactersOnly) {
  const TDozDataType& W = WideStringType();
  // An empty set of trim characters stands for blanks. A text made only of blanks is the edge
  // case: the scan must stop at the end of the text, and trimming from both sides must not let the
  // ends cross.
  EXPECT_EQ(AsText(CallBody(W, DataFuncTrimBoth, Text(u"   "), Text(u""))), u"");
  EXPECT_EQ(AsText(CallBody(W, DataFuncTrimLeading, Text(u"   "), Text(u""))), u"");
  EXPECT_EQ(AsText(CallBody(W, DataFuncTrimTrailing, Text(u"   "), Text(u""))), u"");
  EXPECT_EQ(AsText(CallBody(W, DataFuncTrimBoth, Text(u" a b "), Text(u""))), u"a b");
  // The second text is a set of characters, not a prefix: "xy" removes the two leading x although
  // no y follows.
  EXPECT_EQ(AsText(CallBody(W, DataFuncTrimLeading, Text(u"xxaxx"), Text(u"xy"))), u"axx");
  EXPECT_EQ(AsText(CallBody(W, DataFuncTrimTrailing, Text(u"xxaxx"), Text(u"x"))), u"xxa");
  EXPECT_EQ(AsText(CallBody(AnsiStringType(), DataFuncTrimBoth, Ansi("..a.."), Ansi("."))), u"a");
}

TEST(DataFuncBodies, ReplacingFillingAndRepeating) {
  const TDozDataType& W = WideStringType();
  EXPECT_EQ(AsText(CallBody(W, DataFuncExchange, Text(u"aXbXc"), Text(u"X"), Text(u"--"))),
            u"a--b--c");
  // An empty search text matches nothing and leaves the input alone; treating it as a match at
  // each position would never advance.
  EXPECT_EQ(AsText(CallBody(W, DataFuncExchange, Text(u"abc"), Text(u""), Text(u"-"))), u"abc");
  // Matching is case-sensitive, unlike the lookup of function names in the registry.
  EXPECT_EQ(AsText(CallBody(W, DataFuncExchange, Text(u"aaa"), Text(u"A"), Text(u"-"))), u"aaa");
  // Called directly, the body takes the fill text as its second argument and the total length as
  // its third. "ab" needs three more characters, so "xy" is repeated and cut to "xyx". A text
  // already longer than the length is not shortened, as the next case shows.
  EXPECT_EQ(AsText(CallBody(W, DataFuncFillStr, Text(u"ab"), Text(u"xy"), Int(5))), u"abxyx");
  EXPECT_EQ(AsText(CallBody(W, DataFuncFillStr, Text(u"abc"), Text(u"xy"), Int(2))), u"abc");
  EXPECT_EQ(AsText(CallBody(W, DataFuncNTimes, Text(u"ab"), Int(3))), u"ababab");
  EXPECT_EQ(AsText(CallBody(W, DataFuncNTimes, Text(u"ab"), Int(-3))), u"");
  // A count far beyond what the result can hold builds only what it keeps.
  EXPECT_EQ(AsText(CallBody(WideStringType(10), DataFuncNTimes, Text(u"ab"), Int(2000000000))),
            u"ababababab");
}

TEST(DataFuncBodies, ExtractingPartsOfDatesAndTimes) {
  const TDozDataType& BigInt = TypeOf(kColumnTypeBigInt);
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncExtractYear, StampArg(1999, 12, 31, 1, 2, 3, 4))), 1999);
  // Weekdays are numbered as in WeekDayNo, with Monday as 1, so Wednesday is 3.
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncExtractWeekDay, DateArg(2014, 3, 12))), 3);  // Wednesday
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncExtractHour, TimeArg(7, 6, 5, 4))), 7);
  EXPECT_EQ(AsInt(CallBody(BigInt, DataFuncExtractMillisecond, StampArg(1999, 12, 31, 1, 2, 3, 4))),
            4);
}

TEST(DataFuncBodies, CurrentDateAndTimeComeFromTheClock) {
  TTypedValue Date(TypeOf(kColumnTypeDate));
  // Midnight may pass while the test runs, so the date is read before and after the call and a
  // match with either is accepted.
  const int32_t Before = GetCurrentDate();
  DataFuncCurrentDate(Date.V, *Date.Type);
  const int32_t Today = Date.Type->GetDate(Date.V);
  EXPECT_TRUE(Today == Before || Today == GetCurrentDate());
  TTypedValue Stamp(TypeOf(kColumnTypeTimeStamp));
  DataFuncCurrentTimestamp(Stamp.V, *Stamp.Type);
  // The time stamp is taken after the date, so its day may already be the next one; an equality
  // check could fail around midnight.
  EXPECT_GE(Stamp.Type->GetTimeStamp(Stamp.V).Date, Today);
}

}  // namespace
}  // namespace doz
