// CalculationDoubles: test doubles of the calculation and condition interfaces, for the tests of
// the layers that hold expressions (calculated columns, calculated indexes, check constraints,
// filters) without an expression language: a calculation that copies one column of a record
// buffer into its result, and the condition "column > k".
//
// Both keep the call order the real expression objects depend on, and raise ECallOrderError when
// a caller breaks it, so that the caller's test fails where a real one would have evaluated a
// freed expression or leaked a prepared one:
//  - an object is created, and cloned, unprepared;
//  - Prepare comes before any Calculate, Evaluate or FindBestIndexAndBounds;
//  - a prepared object is not prepared again without Unprepare in between (Unprepare of an
//    unprepared object is allowed: owners unprepare before they prepare);
//  - record buffers and relation queries are only for the relation it was prepared for;
//  - the forms without a buffer read the record set with SetCurrentRecord.
// Every call is logged, in a log a double shares with its clones (owners keep clones, not the
// object a test made), and a test can make Prepare or the evaluation raise an engine error.
// Test-only and header-only: the tests of every layer above the foundation include it.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozServices.h"
#include "platform/runtime/RtlString.h"

namespace doz::doubles {

// A caller broke the call order. Deliberately no rtl::Exception: handlers that turn expression
// errors into error codes must not hide a caller's mistake.
class ECallOrderError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Where a column lies in a record buffer: the field's offset and the column's registry type,
// whose DataSize and HasNullByte give the field's layout.
struct TColumnAt {
  int32_t Offset = 0;
  const TDozDataType* Type = nullptr;
};

// What happened to a double and its clones, in order: "Prepare(3)", "Calculate(3)",
// "Unprepare", "Evaluate(3)", "Evaluate", "FindBestIndexAndBounds(3)".
struct TExpressionCalls {
  std::vector<std::string> Calls;
  int Misuses = 0;  // calls refused with ECallOrderError, also those a caller swallowed
};

// The state and checks both doubles share.
class TExpressionDoubleState {
 public:
  TExpressionDoubleState(const String& Source, TColumnAt Column)
      : FSource(ToUtf8(Source)), FColumn(Column), FCalls(std::make_shared<TExpressionCalls>()) {
    if (Column.Type == nullptr) throw std::invalid_argument("column without a type");
  }
  // The configuration and the shared log, not the prepared state: a clone starts unprepared.
  TExpressionDoubleState(const TExpressionDoubleState& Other)
      : FSource(Other.FSource),
        FColumn(Other.FColumn),
        FCalls(Other.FCalls),
        FPrepareError(Other.FPrepareError),
        FEvaluationError(Other.FEvaluationError) {}
  TExpressionDoubleState& operator=(const TExpressionDoubleState&) = delete;

  const TExpressionCalls& Calls() const { return *FCalls; }
  bool IsPrepared() const { return FPrepared; }
  // The relation prepared for; meaningful while prepared.
  TDozRltnIdx PreparedRltnIdx() const { return FRltnIdx; }
  // The record the relation is positioned on, read by the forms without a buffer (borrowed).
  void SetCurrentRecord(const uint8_t* RecBuffer) { FCurrentRecord = RecBuffer; }
  // Engine error codes that Prepare, or the evaluation, raises from now on (0: none).
  void FailPrepareWith(int16_t Code) { FPrepareError = Code; }
  void FailEvaluationWith(int16_t Code) { FEvaluationError = Code; }

 protected:
  void DoPrepare(TDozRltnIdx RltnIdx) {
    Log("Prepare(" + std::to_string(RltnIdx) + ")");
    if (FPrepared) Refuse("Prepare while prepared; Unprepare first");
    if (FPrepareError != 0) throw EDozEngine(FPrepareError, FromUtf8(FSource));
    FPrepared = true;
    FRltnIdx = RltnIdx;
  }
  void DoUnprepare() {
    Log("Unprepare");
    FPrepared = false;
  }
  // Checks a call on the current record and returns that record.
  const uint8_t* CurrentRecord(const std::string& Call) {
    Log(Call);
    RequirePrepared(Call);
    if (FCurrentRecord == nullptr) Refuse(Call + " without a current record");
    return Evaluated(FCurrentRecord);
  }
  // Checks a call on a record buffer of relation RltnIdx and returns the buffer.
  const uint8_t* GivenRecord(const std::string& Call, TDozRltnIdx RltnIdx,
                             const uint8_t* RecBuffer) {
    Log(Call + "(" + std::to_string(RltnIdx) + ")");
    RequireRelation(Call, RltnIdx);
    if (RecBuffer == nullptr) Refuse(Call + " without a record buffer");
    return Evaluated(RecBuffer);
  }
  void RequireRelation(const std::string& Call, TDozRltnIdx RltnIdx) {
    RequirePrepared(Call);
    if (RltnIdx != FRltnIdx)
      Refuse(Call + " for relation " + std::to_string(RltnIdx) + ", prepared for " +
             std::to_string(FRltnIdx));
  }
  void Log(const std::string& Call) { FCalls->Calls.push_back(Call); }

  // A reference value to the column's field in RecBuffer (read only).
  TDozDataValue Field(const uint8_t* RecBuffer) const {
    TDozDataValue Value;
    FColumn.Type->SetReference(Value, const_cast<uint8_t*>(RecBuffer) + FColumn.Offset);
    return Value;
  }

  const std::string FSource;
  const TColumnAt FColumn;

 private:
  void RequirePrepared(const std::string& Call) {
    if (!FPrepared) Refuse(Call + " before Prepare");
  }
  const uint8_t* Evaluated(const uint8_t* RecBuffer) const {
    if (FEvaluationError != 0) throw EDozEngine(FEvaluationError, FromUtf8(FSource));
    return RecBuffer;
  }
  [[noreturn]] void Refuse(const std::string& Why) {
    ++FCalls->Misuses;
    throw ECallOrderError("\"" + FSource + "\": " + Why);
  }

  std::shared_ptr<TExpressionCalls> FCalls;
  int16_t FPrepareError = 0;
  int16_t FEvaluationError = 0;
  bool FPrepared = false;
  TDozRltnIdx FRltnIdx = 0;
  const uint8_t* FCurrentRecord = nullptr;
};

// The value of one column: ResultType is the column's type, UsedRelations the relation prepared
// for. A result that refers into an index key gets the field's image written there.
class TColumnCopyCalculation : public TDozCalculation, public TExpressionDoubleState {
 public:
  TColumnCopyCalculation(const String& Source, TColumnAt Column,
                         TDozExpressionSyntax Kind = tesReradUVI)
      : TDozCalculation(Source), TExpressionDoubleState(Source, Column), FKind(Kind) {}

  TDozExpressionSyntax Kind() const override { return FKind; }
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::unique_ptr<TDozCalculation>(new TColumnCopyCalculation(*this));
  }
  void Prepare(TDozRltnIdx RltnIdx, TDozPrepareOptions) override {
    DoPrepare(RltnIdx);
    // Registry types are immutable and shared; the interface just keeps them as non-const.
    FResultType = FColumn.Type;
    FUsedRelations = MakeRltnIdxSet(RltnIdx);
  }
  void Unprepare() override { DoUnprepare(); }
  // The same column of the same type.
  bool IsSame(const TDozCalculation& OtherCalculation) const override {
    const auto* Other = dynamic_cast<const TColumnCopyCalculation*>(&OtherCalculation);
    return Other != nullptr && Other->FColumn.Offset == FColumn.Offset &&
           Other->FColumn.Type == FColumn.Type;
  }
  void Calculate(TDozDataValue& CalcResult) override {
    CopyField(CurrentRecord("Calculate"), CalcResult);
  }
  void Calculate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer,
                 TDozDataValue& CalcResult) override {
    CopyField(GivenRecord("Calculate", RltnIdx, RecBuffer), CalcResult);
  }

 private:
  TColumnCopyCalculation(const TColumnCopyCalculation& Other)
      : TDozCalculation(Other), TExpressionDoubleState(Other), FKind(Other.FKind) {}

  void CopyField(const uint8_t* RecBuffer, TDozDataValue& CalcResult) const {
    const TDozDataValue Value = Field(RecBuffer);
    FColumn.Type->Assign(CalcResult, Value, *FColumn.Type);
  }

  TDozExpressionSyntax FKind;
};

// "column > K" for a numeric column; false when the column is null. Knows no index:
// FindBestIndexAndBounds answers -1.
class TColumnGreaterCondition : public TDozCondition, public TExpressionDoubleState {
 public:
  TColumnGreaterCondition(const String& Source, TColumnAt Column, int64_t K,
                          TDozExpressionSyntax Syntax = tesReradUVI)
      : TDozCondition(Source), TExpressionDoubleState(Source, Column), FK(K), FSyntax(Syntax) {
    if (!Column.Type->IsNumericType()) throw std::invalid_argument("column is not numeric");
  }

  TDozExpressionSyntax Syntax() const override { return FSyntax; }
  std::unique_ptr<TDozCondition> Clone() const override {
    return std::unique_ptr<TDozCondition>(new TColumnGreaterCondition(*this));
  }
  void Prepare(const TDozRltnIdxSet&, TDozRltnIdx PrimaryRltnIdx, TDozPrepareOptions) override {
    DoPrepare(PrimaryRltnIdx);
  }
  void Unprepare() override { DoUnprepare(); }
  using TDozCondition::Evaluate;
  // Adds the primary relation, the one whose record decided.
  bool Evaluate(TDozRltnIdxSet& RltnIdxs) override {
    const uint8_t* RecBuffer = CurrentRecord("Evaluate");
    IncludeRltnIdx(RltnIdxs, PreparedRltnIdx());
    return Holds(RecBuffer);
  }
  bool Evaluate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) override {
    return Holds(GivenRecord("Evaluate", RltnIdx, RecBuffer));
  }
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx RltnIdx, TDozLongIndexInfo&,
                                     TDozLongIndexInfo&) override {
    Log("FindBestIndexAndBounds(" + std::to_string(RltnIdx) + ")");
    RequireRelation("FindBestIndexAndBounds", RltnIdx);
    return -1;
  }

 private:
  TColumnGreaterCondition(const TColumnGreaterCondition& Other)
      : TDozCondition(Other), TExpressionDoubleState(Other), FK(Other.FK), FSyntax(Other.FSyntax) {}

  bool Holds(const uint8_t* RecBuffer) const {
    const TDozDataType& ColumnType = *FColumn.Type;
    const TDozDataType& KType = *TDozDataType::GetDataType(kColumnTypeBigInt, false, int16_t{6});
    TDozDataValue K;
    KType.SetInteger(K, FK);
    return TDozDataType::Compare(Field(RecBuffer), K, ColumnType, KType, 0) == kCompareGreater;
  }

  int64_t FK;
  TDozExpressionSyntax FSyntax;
};

}  // namespace doz::doubles
