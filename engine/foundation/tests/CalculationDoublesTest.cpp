// Tests of the calculation and condition doubles that the upper layers' tests use: they read real
// record buffers written with the field codecs, write into index keys in place, and refuse the
// calls a caller makes out of order.
#include "engine/foundation/tests/CalculationDoubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozFieldCodecs.h"

namespace doz {
namespace {

using doubles::ECallOrderError;
using doubles::TColumnAt;
using doubles::TColumnCopyCalculation;
using doubles::TColumnGreaterCondition;

// The clone test expects this number inside the log strings "Prepare(3)" and "Calculate(3)", so a
// change here has to be made there too.
constexpr TDozRltnIdx kRltn = 3;
constexpr TDozRltnIdx kOtherRltn = 4;

// One row of the value table. Level picks both the data type and the layout the record is written
// in; when IsNull is set, the tests look only at the null state or at a false condition, and Value
// is filler.
struct TValueCase {
  int16_t Level;
  int32_t Value;
  bool IsNull;
};
// Names the failing row in a trace, for example "level 6 value 0 null".
std::string Describe(const TValueCase& C) {
  return "level " + std::to_string(C.Level) + " value " + std::to_string(C.Value) +
         (C.IsNull ? " null" : "");
}

// A record of a table of the given level with a leading 2-byte column and the nullable integer
// column `Year` after it, written through the field codecs.
struct TYearRecord {
  // Members are initialised in declaration order, so Year is ready when Buffer asks its type for
  // the field size. Year starts at offset 2, right after the leading column, and three spare bytes
  // follow it. The 0xEE fill keeps unwritten bytes from passing for zeros.
  explicit TYearRecord(int16_t Level)
      : Year{2, TDozDataType::GetDataType(kColumnTypeInteger, true, Level)},
        Level(Level),
        Buffer(2 + Year.Type->DataSize() + 3, 0xEE) {}
  // The record of a case, written.
  explicit TYearRecord(const TValueCase& C) : TYearRecord(C.Level) { Write(C.Value, C.IsNull); }
  // Can be called again on the same record: it overwrites the fields in place and never resizes
  // Buffer, so a pointer handed to SetCurrentRecord stays good and sees the new value.
  void Write(int32_t Value, bool IsNull) {
    // Fills the leading column with 77, a value no case uses, so that a read at offset 0 instead
    // of Year.Offset gives a wrong result rather than a lucky one.
    WriteInt16Field(Buffer.data(), 0, 2, false, Level, 77, false);
    // Size and null byte are taken from the type, not written as literals, so the stored field
    // agrees with what the type expects at either level.
    WriteInt32Field(Buffer.data(), Year.Offset, Year.Type->DataSize(), Year.Type->HasNullByte(),
                    Level, Value, IsNull);
  }
  // Has to stay declared before Buffer, whose size is computed from Year.Type.
  const TColumnAt Year;
  const int16_t Level;
  std::vector<uint8_t> Buffer;
};

// Values around the comparison constant 1987, a negative one and null, with the flag byte
// leading (level 6) and trailing (level 5).
const TValueCase kValueCases[] = {
    {6, 1988, false}, {6, 1987, false}, {6, 1986, false}, {6, -5, false},
    {6, 0, true},     {5, 1988, false}, {5, 1987, false}, {5, 0, true},
};

// ---- what they compute ----

TEST(ColumnCopyCalculation, CopiesTheColumnOfTheRecordIntoItsResult) {
  for (const TValueCase& C : kValueCases) {
    SCOPED_TRACE(Describe(C));
    const TYearRecord Record(C);
    // A new calculation for each row, so no prepared state carries over from the row before.
    TColumnCopyCalculation Calc(u"Year", Record.Year);
    Calc.Unprepare();  // the calculated column's order: Unprepare, Prepare, Calculate
    Calc.Prepare(kRltn, {});
    // An ASSERT, because the checks below decode Result with the record's type, which says nothing
    // if the calculation produced another one.
    ASSERT_EQ(Calc.ResultType(), Record.Year.Type);
    EXPECT_EQ(Calc.UsedRelations(), MakeRltnIdxSet(kRltn));

    TDozDataValue Result;
    Calc.Calculate(kRltn, Record.Buffer.data(), Result);
    EXPECT_EQ(Record.Year.Type->IsNull(Result), C.IsNull);
    if (!C.IsNull) {
      EXPECT_EQ(Record.Year.Type->GetInteger(Result), C.Value);
    }
    EXPECT_FALSE(TDozDataType::IsReference(Result)) << "the result is a copy";
  }
}

// Passing a result that already refers to memory makes Calculate write the stored field there
// instead of returning a value of its own, which is how a key is filled in place.
TEST(ColumnCopyCalculation, WritesTheFieldImageIntoAKeyItsResultRefersTo) {
  TYearRecord Record(6);
  Record.Write(1987, false);
  TColumnCopyCalculation Calc(u"Year", Record.Year);
  Calc.Prepare(kRltn, {});
  const int32_t Size = Record.Year.Type->DataSize();
  // One guard byte of 0xAA on each side of the field: a write that starts early or runs long
  // changes the first or the last byte.
  std::vector<uint8_t> Key(Size + 2, 0xAA);
  TDozDataValue KeyPart;
  // Comes after Prepare because ResultType() is null on an unprepared calculation, as the clone
  // test shows.
  Calc.ResultType()->SetReference(KeyPart, Key.data() + 1);
  Calc.Calculate(kRltn, Record.Buffer.data(), KeyPart);
  // The field exactly as stored, bytes 2 up to 2 + Size of the record, so the comparison is of raw
  // images and not of decoded integers.
  const std::vector<uint8_t> Field(Record.Buffer.begin() + Record.Year.Offset,
                                   Record.Buffer.begin() + Record.Year.Offset + Size);
  EXPECT_EQ(std::vector<uint8_t>(Key.begin() + 1, Key.end() - 1), Field);
  EXPECT_EQ(Key.front(), 0xAA);
  EXPECT_EQ(Key.back(), 0xAA);
}

TEST(ColumnGreaterCondition, HoldsOnlyForValuesAboveTheConstant) {
  for (const TValueCase& C : kValueCases) {
    SCOPED_TRACE(Describe(C));
    const TYearRecord Record(C);
    TColumnGreaterCondition Cond(u"Year > 1987", Record.Year, 1987);
    Cond.Prepare({}, kRltn, {});
    // The bound is exclusive and null never satisfies it: 1988 holds, while 1987, 1986, -5 and
    // null do not.
    EXPECT_EQ(Cond.Evaluate(kRltn, Record.Buffer.data()), !C.IsNull && C.Value > 1987);
  }
}

TEST(ColumnGreaterCondition, CurrentRecordFormsReadTheRecordSetAndNameTheRelation) {
  TYearRecord Record(6);
  Record.Write(2001, false);
  TColumnGreaterCondition Cond(u"Year > 1987", Record.Year, 1987);
  // The record is set once. The later Write(1900) changes the same buffer, and the next Evaluate
  // must turn from true to false without another SetCurrentRecord.
  Cond.SetCurrentRecord(Record.Buffer.data());
  Cond.Prepare({}, kRltn, {});
  // Receives the relation that the result was decided on, here the one given to Prepare.
  TDozRltnIdxSet Decided;
  EXPECT_TRUE(Cond.Evaluate(Decided));
  EXPECT_EQ(Decided, MakeRltnIdxSet(kRltn));
  EXPECT_TRUE(Cond.Evaluate());
  Record.Write(1900, false);
  EXPECT_FALSE(Cond.Evaluate());

  TColumnCopyCalculation Calc(u"Year", Record.Year);
  Calc.SetCurrentRecord(Record.Buffer.data());
  Calc.Prepare(kRltn, {});
  TDozDataValue Result;
  Calc.Calculate(Result);
  EXPECT_EQ(Record.Year.Type->GetInteger(Result), 1900);
}

TEST(CalculationDoubles, ForcedResultTypeIsTheRegistrysSharedConstObject) {
  // Checked at compile time on an unevaluated expression, so no calculation object is needed.
  static_assert(std::is_same_v<decltype(std::declval<const TDozCalculation&>().ResultType()),
                               const TDozDataType*>,
                "registry types are handed out const");
  TYearRecord Record(6);
  TColumnCopyCalculation Calc(u"Year", Record.Year);
  const TDozDataType* Shared = Record.Year.Type;
  ASSERT_NE(Shared, nullptr);
  // Works without Prepare: the forced pointer is handed back as it is, and forcing null makes
  // ResultType() null again.
  Calc.ForceResultType(Shared);
  EXPECT_EQ(Calc.ResultType(), Shared);
  Calc.ForceResultType(nullptr);
  EXPECT_EQ(Calc.ResultType(), nullptr);
}

TEST(CalculationDoubles, ClonesAreUnpreparedCopiesThatShareTheLog) {
  TYearRecord Record(6);
  Record.Write(1990, false);
  TColumnCopyCalculation Calc(u"Year", Record.Year, tesZuvudOD);
  Calc.Prepare(kRltn, {});
  const std::unique_ptr<TDozCalculation> Clone = Calc.Clone();
  EXPECT_EQ(Clone->Source(), u"Year");
  EXPECT_EQ(Clone->Kind(), tesZuvudOD);
  EXPECT_TRUE(Clone->IsSame(Calc));
  EXPECT_EQ(Clone->ResultType(), nullptr);
  EXPECT_TRUE(Clone->UsedRelations().none()) << "what Prepare bound is not copied";
  TDozDataValue Result;
  // Calc is prepared at this point but its clone is not, so the clone must be prepared on its own
  // before it calculates.
  EXPECT_THROW(Clone->Calculate(kRltn, Record.Buffer.data(), Result), ECallOrderError);
  Clone->Prepare(kRltn, {});
  Clone->Calculate(kRltn, Record.Buffer.data(), Result);
  // Read through Calc although the last two calls were made on the clone, which shows the log is
  // shared. The refused Calculate adds no entry here; it only raises Misuses to 1.
  EXPECT_EQ(Calc.Calls().Calls,
            (std::vector<std::string>{"Prepare(3)", "Calculate(3)", "Prepare(3)", "Calculate(3)"}));
  EXPECT_EQ(Calc.Calls().Misuses, 1);

  // Another column is another expression.
  const TColumnAt Other{0, TDozDataType::GetDataType(kColumnTypeSmallInt, false, int16_t{6})};
  // The source text is the same "Year", so IsSame has to look at the column and not just at the
  // text.
  EXPECT_FALSE(TColumnCopyCalculation(u"Year", Other).IsSame(Calc));

  TColumnGreaterCondition Cond(u"Year > 1", Record.Year, 1);
  Cond.Prepare({}, kRltn, {});
  const std::unique_ptr<TDozCondition> CondClone = Cond.Clone();
  EXPECT_EQ(CondClone->Source(), u"Year > 1");
  EXPECT_THROW(CondClone->Evaluate(kRltn, Record.Buffer.data()), ECallOrderError);
}

// ---- refused orders ----

struct TMisuse {
  // One wrong sequence of calls. It is handed both doubles and the record's bytes, and uses only
  // what it needs.
  const char* Name;
  std::function<void(TDozCalculation&, TDozCondition&, const uint8_t*)> Calls;
};

TEST(CalculationDoubles, RefuseCallsOutOfOrder) {
  // Outlive the table because its lambdas capture them by reference. Their contents are not
  // checked.
  TDozDataValue Result;
  TDozLongIndexInfo Lower, Upper;
  const TMisuse Misuses[] = {
      {"Calculate before Prepare", [&](TDozCalculation& C, TDozCondition&,
                                       const uint8_t* R) { C.Calculate(kRltn, R, Result); }},
      {"Calculate after Unprepare",
       [&](TDozCalculation& C, TDozCondition&, const uint8_t* R) {
         C.Prepare(kRltn, {});
         C.Unprepare();
         C.Calculate(kRltn, R, Result);
       }},
      {"second Prepare",
       [&](TDozCalculation& C, TDozCondition&, const uint8_t*) {
         C.Prepare(kRltn, {});
         // The first Prepare is legal; a repeat without Unprepare between them is what must be
         // refused.
         C.Prepare(kRltn, {});
       }},
      {"record of another relation",
       [&](TDozCalculation& C, TDozCondition&, const uint8_t* R) {
         C.Prepare(kRltn, {});
         C.Calculate(kOtherRltn, R, Result);
       }},
      {"no current record",
       [&](TDozCalculation& C, TDozCondition&, const uint8_t*) {
         C.Prepare(kRltn, {});
         // This form takes the record from SetCurrentRecord, which this sequence never calls.
         C.Calculate(Result);
       }},
      {"Evaluate before Prepare",
       [&](TDozCalculation&, TDozCondition& D, const uint8_t* R) { D.Evaluate(kRltn, R); }},
      {"Evaluate after Unprepare",
       [&](TDozCalculation&, TDozCondition& D, const uint8_t* R) {
         D.Prepare({}, kRltn, {});
         D.Unprepare();
         D.Evaluate(kRltn, R);
       }},
      {"second condition Prepare",
       [&](TDozCalculation&, TDozCondition& D, const uint8_t*) {
         D.Prepare({}, kRltn, {});
         D.Prepare({}, kRltn, {});
       }},
      {"condition on another relation",
       [&](TDozCalculation&, TDozCondition& D, const uint8_t* R) {
         D.Prepare({}, kRltn, {});
         D.Evaluate(kOtherRltn, R);
       }},
      {"index search before Prepare",
       [&](TDozCalculation&, TDozCondition& D, const uint8_t*) {
         D.FindBestIndexAndBounds(kRltn, Lower, Upper);
       }},
      {"current-record Evaluate before Prepare",
       [&](TDozCalculation&, TDozCondition& D, const uint8_t*) { D.Evaluate(); }},
  };
  for (const TMisuse& M : Misuses) {
    SCOPED_TRACE(M.Name);
    // Record and doubles are rebuilt for every sequence, so the misuse counts start afresh and no
    // earlier Prepare changes the outcome.
    TYearRecord Record(6);
    Record.Write(1990, false);
    TColumnCopyCalculation Calc(u"Year", Record.Year);
    TColumnGreaterCondition Cond(u"Year > 1", Record.Year, 1);
    EXPECT_THROW(M.Calls(Calc, Cond, Record.Buffer.data()), ECallOrderError);
    // Each sequence misuses only one of the two doubles, so the sum must be exactly 1: the refusal
    // is counted as well as thrown.
    EXPECT_EQ(Calc.Calls().Misuses + Cond.Calls().Misuses, 1);
  }
}

TEST(CalculationDoubles, RaiseTheEngineErrorsATestAsksFor) {
  TYearRecord Record(6);
  Record.Write(1990, false);
  TColumnCopyCalculation Calc(u"Year", Record.Year);
  // Makes Prepare throw an EDozEngine with this code until the setting is cleared with 0.
  Calc.FailPrepareWith(50);
  try {
    Calc.Prepare(kRltn, {});
    // Reached only when nothing was thrown; without it a Prepare that succeeds would pass
    // unnoticed.
    ADD_FAILURE() << "Prepare did not fail";
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 50);
  }
  EXPECT_FALSE(Calc.IsPrepared());  // a failed Prepare leaves nothing to unprepare
  Calc.FailPrepareWith(0);
  Calc.Prepare(kRltn, {});

  TColumnGreaterCondition Cond(u"Year > 1", Record.Year, 1);
  Cond.Prepare({}, kRltn, {});
  Cond.FailEvaluationWith(178);
  try {
    Cond.Evaluate(kRltn, Record.Buffer.data());
    ADD_FAILURE() << "Evaluate did not fail";
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 178);
  }
  // An error the test asked for is not a call out of order, so it leaves the misuse count alone.
  EXPECT_EQ(Cond.Calls().Misuses, 0);
}

}  // namespace
}  // namespace doz
