// DozContextAdapters: the adapter bases.
#include "engine/expression/DozContextAdapters.h"

#include "engine/foundation/DozCommon.h"

namespace doz {

namespace {

// The context's accessor of RltnIdx; error 9999 when there is none.
TDozAccessor& ContextAccessor(TTplContext* Context, TDozRltnIdx RltnIdx) {
  TDozAccessorSet* Accessors = Context != nullptr ? Context->AccessorSet() : nullptr;
  TDozAccessor* Accessor = Accessors != nullptr ? Accessors->GetAccessor(RltnIdx) : nullptr;
  if (Accessor == nullptr) throw EDozEngine(9999, String());
  return *Accessor;
}

}  // namespace

TDozRecBufferSwitch::TDozRecBufferSwitch(TDozAccessor& Accessor, const uint8_t* RecBuffer)
    : FAccessor(Accessor),
      // The accessor only reads the buffer while it stands in.
      FPrevious(Accessor.SwitchRecBuffer(const_cast<uint8_t*>(RecBuffer))) {}

TDozRecBufferSwitch::~TDozRecBufferSwitch() {
  FAccessor.UnswitchRecBuffer(FPrevious);
  // The switch marked the current buffer up to date and the unswitch keeps that mark when the
  // contents did not change, although the buffer may have been stale before (then the next read
  // would give another record's values): read it again when next needed.
  FAccessor.InvalidateRecBuf();
}

// ---- TDozContextCalculation ----

TDozContextCalculation::TDozContextCalculation(const String& Source,
                                               TTplDbEnvironment* Environment,
                                               TTplContext* Context)
    : TDozCalculation(Source), FEnvironment(Environment), FContext(Context) {}

TDozContextCalculation::TDozContextCalculation(const TDozContextCalculation& Source)
    : TDozCalculation(Source), FEnvironment(Source.FEnvironment), FContext(Source.FContext) {}

void TDozContextCalculation::SetPrepared(const TDozDataType* ResultType,
                                         const TDozRltnIdxSet& UsedRelations) {
  // The base keeps a mutable pointer; the registry's types are immutable and never written
  // through it.
  FResultType = const_cast<TDozDataType*>(ResultType);
  FUsedRelations = UsedRelations;
}

void TDozContextCalculation::Prepare(TDozRltnIdx RltnIdx, TDozPrepareOptions Options) {
  Prepare(RltnIdx, MakeRltnIdxSet(RltnIdx), Options);
}

void TDozContextCalculation::Prepare(TDozRltnIdx PrimaryRltnIdx,
                                     const TDozRltnIdxSet& AvailableRltnIdxs,
                                     TDozPrepareOptions Options) {
  if (FEnvironment != nullptr) {
    FEnvironment->SetPrimaryRltnIdx(PrimaryRltnIdx);
    FEnvironment->SetAvailableRltnIdxs(AvailableRltnIdxs);
  }
  // The context is the session's, holding every open relation: a calculation of a table names
  // that table's columns, whatever else is open.
  if (FContext == nullptr || AvailableRltnIdxs.none()) {
    Prepare(Options, nullptr);
    return;
  }
  TTplColumnScope Scope(*FContext, AvailableRltnIdxs);
  Prepare(Options, nullptr);
}

void TDozContextCalculation::Prepare(TDozAccessorSet* Accessors, TDozPrepareOptions Options,
                                     TDozSqlVariableList* Variables) {
  if (FContext != nullptr && FContext->AccessorSet() == nullptr) FContext->SetAccessors(Accessors);
  Prepare(Options, Variables);
}

TDozContextCalculation::~TDozContextCalculation() { DoneRecordResult(); }

void TDozContextCalculation::DoneRecordResult() {
  if (FRecordResultType != nullptr) FRecordResultType->DoneValue(FRecordResult);
  FRecordResultType = nullptr;
}

void TDozContextCalculation::Calculate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer,
                                       TDozDataValue& CalcResult) {
  TDozRecBufferSwitch Switch(ContextAccessor(FContext, RltnIdx), RecBuffer);
  const TDozDataType* Type = ResultType();
  if (CalcResult.ColumnType != 0 || Type == nullptr) {
    Calculate(CalcResult);
    return;
  }
  // A new prepare may have changed the type: the kept buffer belongs to the type that wrote it.
  if (FRecordResultType != Type) DoneRecordResult();
  FRecordResultType = Type;
  try {
    Calculate(FRecordResult);
  } catch (...) {
    DoneRecordResult();
    throw;
  }
  if (FRecordResult.ColumnType != 0) Type->SetReference(CalcResult, FRecordResult, *Type);
}

// ---- TDozContextCondition ----

TDozContextCondition::TDozContextCondition(const String& Source, TTplDbEnvironment* Environment,
                                           TTplContext* Context)
    : TDozCondition(Source), FEnvironment(Environment), FContext(Context) {}

TDozContextCondition::TDozContextCondition(const TDozContextCondition& Source)
    : TDozCondition(Source), FEnvironment(Source.FEnvironment), FContext(nullptr) {}

void TDozContextCondition::Prepare(const TDozRltnIdxSet& AvailableRltnIdxs,
                                   TDozRltnIdx PrimaryRltnIdx, TDozPrepareOptions Options) {
  TDozAccessorSet* Accessors = FContext != nullptr ? FContext->AccessorSet() : nullptr;
  if (Accessors == nullptr) throw EDozEngine(9999, String());
  TDozPrimaryRltnIdxRestore Restore(*Accessors);
  if (FEnvironment != nullptr) {
    if (AvailableRltnIdxs.any())
      FEnvironment->SetAvailableRltnIdxs(AvailableRltnIdxs);
    else if (FEnvironment->Catalog() != nullptr)
      FEnvironment->SetAvailableRltnIdxs(FEnvironment->Catalog()->LegalFiles());
  }
  Accessors->SetPrimaryRltnIdx(PrimaryRltnIdx);
  // As for a calculation: a condition of a relation (a table's check) names that relation's
  // columns, whatever else the session's context holds open.
  if (FContext == nullptr || AvailableRltnIdxs.none()) {
    Prepare(Options);
    return;
  }
  TTplColumnScope Scope(*FContext, AvailableRltnIdxs);
  Prepare(Options);
}

bool TDozContextCondition::Evaluate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) {
  TDozRecBufferSwitch Switch(ContextAccessor(FContext, RltnIdx), RecBuffer);
  return Evaluate();
}

bool TDozContextCondition::Admits(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) {
  TDozRecBufferSwitch Switch(ContextAccessor(FContext, RltnIdx), RecBuffer);
  return AdmitsCurrent();
}

}  // namespace doz
