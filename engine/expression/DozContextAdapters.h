// DozContextAdapters: the bases of the calculation and condition adapters. They bind a name
// environment and a runtime context to the storage layer's abstract calculation and condition,
// so that the storage layer can ask for a value or a verdict on one record buffer: the accessor
// of that relation in the context reads the buffer for the length of the call, and gets its own
// buffer back afterwards, also when the evaluation raises.
//
// Environment and context are borrowed. An adapter is created unprepared; a copy must be
// prepared again before use. Only the calculation's prepare sets the environment's primary
// relation; the condition's prepare leaves it and restores the accessor set's primary relation.
// Takes no lock: a context and its adapters belong to one thread at a time.
#pragma once
#include <memory>

#include "engine/expression/DozSqlVariables.h"
#include "engine/expression/TplContext.h"
#include "engine/foundation/DozServices.h"

namespace doz {

// Lets an accessor read a caller's record buffer while the guard lives.
class TDozRecBufferSwitch {
 public:
  TDozRecBufferSwitch(TDozAccessor& Accessor, const uint8_t* RecBuffer);
  ~TDozRecBufferSwitch();
  TDozRecBufferSwitch(const TDozRecBufferSwitch&) = delete;
  TDozRecBufferSwitch& operator=(const TDozRecBufferSwitch&) = delete;

 private:
  TDozAccessor& FAccessor;
  uint8_t* FPrevious;
};

// Puts an accessor set's primary relation back when it goes.
class TDozPrimaryRltnIdxRestore {
 public:
  explicit TDozPrimaryRltnIdxRestore(TDozAccessorSet& Accessors)
      : FAccessors(Accessors), FSaved(Accessors.PrimaryRltnIdx()) {}
  ~TDozPrimaryRltnIdxRestore() { FAccessors.SetPrimaryRltnIdx(FSaved); }
  TDozPrimaryRltnIdxRestore(const TDozPrimaryRltnIdxRestore&) = delete;
  TDozPrimaryRltnIdxRestore& operator=(const TDozPrimaryRltnIdxRestore&) = delete;

 private:
  TDozAccessorSet& FAccessors;
  TDozRltnIdx FSaved;
};

class TDozContextCalculation : public TDozCalculation {
 public:
  TDozContextCalculation(const String& Source, TTplDbEnvironment* Environment,
                         TTplContext* Context);

  TTplDbEnvironment* Environment() const { return FEnvironment; }
  TTplContext* Context() const { return FContext; }

  // Prepare(RltnIdx, {RltnIdx}, Options).
  void Prepare(TDozRltnIdx RltnIdx, TDozPrepareOptions Options) override;
  // Sets the environment's primary and available relations, then Prepare(Options, null).
  void Prepare(TDozRltnIdx PrimaryRltnIdx, const TDozRltnIdxSet& AvailableRltnIdxs,
               TDozPrepareOptions Options);
  // The adapter's own preparation.
  virtual void Prepare(TDozPrepareOptions Options, TDozSqlVariableList* Variables) = 0;
  // Gives the context Accessors when it has no accessor set yet, then Prepare(Options, Variables).
  virtual void Prepare(TDozAccessorSet* Accessors, TDozPrepareOptions Options,
                       TDozSqlVariableList* Variables);

  ~TDozContextCalculation() override;

  using TDozCalculation::Calculate;
  // The adapter's Calculate with the context's accessor of RltnIdx reading RecBuffer; error 9999
  // when the context has no accessor of that relation. A CalcResult that refers somewhere (an
  // index key) receives the value there. An empty CalcResult comes back referring to the value
  // this calculation keeps until its next call, so the storage layer that writes it into a
  // record releases nothing, and no record costs an allocation of the result's buffer.
  void Calculate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer, TDozDataValue& CalcResult) override;

 protected:
  // The base part of a copy: source, environment and context; no result type, no relations.
  TDozContextCalculation(const TDozContextCalculation& Source);
  // What Prepare found: the result type and the relations read.
  void SetPrepared(const TDozDataType* ResultType, const TDozRltnIdxSet& UsedRelations);

  TTplDbEnvironment* FEnvironment;  // not owned
  TTplContext* FContext;            // not owned

 private:
  // Releases the kept record result.
  void DoneRecordResult();

  TDozDataValue FRecordResult;                      // the last record result, owned
  const TDozDataType* FRecordResultType = nullptr;  // the type that wrote it
};

class TDozContextCondition : public TDozCondition {
 public:
  TDozContextCondition(const String& Source, TTplDbEnvironment* Environment,
                       TTplContext* Context);

  TTplDbEnvironment* Environment() const { return FEnvironment; }
  TTplContext* Context() const { return FContext; }

  // With the available relations (the catalog's legal files when the set is empty) in the
  // environment and PrimaryRltnIdx as the accessor set's primary relation, runs Prepare(Options);
  // the accessor set's primary relation is restored afterwards, also when that raises.
  void Prepare(const TDozRltnIdxSet& AvailableRltnIdxs, TDozRltnIdx PrimaryRltnIdx,
               TDozPrepareOptions Options) override;
  // The adapter's own preparation.
  virtual void Prepare(TDozPrepareOptions Options) = 0;
  // Takes a new environment and context and prepares again (for copies).
  virtual void Prepare(TTplDbEnvironment* Environment, TTplContext* DbContext,
                       TDozPrepareOptions Options) = 0;

  using TDozCondition::Evaluate;
  // Evaluate() with the context's accessor of RltnIdx reading RecBuffer; error 9999 when the
  // context has no accessor of that relation.
  bool Evaluate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) override;
  // AdmitsCurrent() with the context's accessor of RltnIdx reading RecBuffer.
  bool Admits(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) override;

 protected:
  // The base part of a copy: source and environment; the context is not copied.
  TDozContextCondition(const TDozContextCondition& Source);
  // A check's verdict on the current records: by default Evaluate().
  virtual bool AdmitsCurrent() { return Evaluate(); }

  TTplDbEnvironment* FEnvironment;  // not owned
  TTplContext* FContext;            // not owned
};

}  // namespace doz
