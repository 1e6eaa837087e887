// TplMachine: the run-time state of one P-code execution — the current address, the value stack
// and three control stacks (procedure and band calls, try blocks, for-each loops) with their
// limits. The interpreter fetches instructions and carries them out against a machine; the
// machine itself runs nothing.
//
// Limits (plain exceptions, not engine errors, so no try block of a program catches them):
//   calls: room for 1000 records after Reset, 10 more whenever a call finds it full; a call that
//          finds it full with more than 10000 in use raises "Stack overflow" (10010 nest);
//   try blocks: start empty, same growth and test: "Stack overflow";
//   loops: start empty, 10 more at a time, tested against 100:
//          "Stack overflow: Too many open loops" (110 nest).
// Records are pushed and dropped strictly in stack order. A machine belongs to one interpreter
// (or one evaluation) at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/expression/DozCondition.h"
#include "engine/language/TplObjects.h"
#include "engine/sql/DozQueryExecutionPlan.h"

namespace doz {

// The exact limit texts; part of the interface.
constexpr const char16_t* kTplStackOverflow = u"Stack overflow";
constexpr const char16_t* kTplTooManyLoops = u"Stack overflow: Too many open loops";

// A procedure call (Band null) or a band call (Procedure null).
struct TTplCallRecord {
  TTplProcedure* Procedure = nullptr;
  TTplBand* Band = nullptr;
  int32_t StackTop = 0;       // the value-stack height at the call
  int32_t ReturnAddress = 0;  // 0 ends the run
};

struct TTplTryRecord {
  int32_t CallLevel = 0;        // call-stack top minus 1 at entry
  int32_t ExceptAddress = 0;    // 0: no except part
  int32_t ContinueAddress = 0;  // 0: no finally part
  // Where the interpreter cuts back to when an error reaches the block: the value-stack height
  // and open loops at entry, and the first instruction of the protected part.
  int32_t StackHeight = 0;
  int32_t LoopTop = 0;
  int32_t BodyAddress = 0;
};

// An open for-each loop: its plan and what the plan reads through. The machine owns all three
// while the loop is open; any of them may be null.
struct TTplLoop {
  std::unique_ptr<TDozQueryExecutionPlan> Plan;
  std::unique_ptr<TDozSearchCondition> SearchCondition;
  std::unique_ptr<TDozAccessorSet> Accessors;
  // The interpreter's row walk: the loop condition's code (ConditionStart up to ConditionEnd,
  // empty when equal), and whether the first row combination has been fetched.
  int32_t ConditionStart = 0;
  int32_t ConditionEnd = 0;
  bool Started = false;
};

class TTplMachine {
 public:
  // Owns a new value stack; no call room until the first Reset.
  TTplMachine();
  ~TTplMachine();
  TTplMachine(const TTplMachine&) = delete;
  TTplMachine& operator=(const TTplMachine&) = delete;

  // Call stack empty with room for 1000, try and loop stacks emptied (each open loop released as
  // by LeaveLoop), value stack reset, current address 0.
  void Reset();

  // ---- calls
  // Pushes (procedure, value-stack height, current address) and continues at its address.
  void CallUserProcedure(TTplProcedure* TplProcedure);
  // Pushes (band, value-stack height, current address) and continues at Address.
  void CallJobBand(TTplBand* Band, int32_t Address);
  // Drops the top call record and continues at its return address. REQUIRES: a call is open.
  void Return();
  // The procedure of the top call record (null for a band or without calls).
  TTplProcedure* ActiveProcedure() const { return FCallStackTop > 0 ? FCallStack.back().Procedure : nullptr; }
  const TTplCallRecord& TopCall() const;
  int32_t CallStackTop() const { return FCallStackTop; }
  int32_t CallStackCapacity() const { return FCallStackCapacity; }
  // Parameter ParameterIdx (0-based) of the active procedure: the value-stack item at absolute
  // position T - P + ParameterIdx, T the height saved at the call and P the parameter count.
  const TDozDataType* GetParameterDataType(int32_t ParameterIdx);
  TDozDataValue* GetParameterDataValue(int32_t ParameterIdx);

  // ---- try blocks
  void EnterTryBlock(int32_t ExceptAddress, int32_t ContinueAddress);
  // REQUIRES: a try block is open.
  void LeaveTryBlock();
  const TTplTryRecord& TopTry() const;
  int32_t TryStackTop() const { return FTryStackTop; }

  // ---- for-each loops
  void EnterLoop(TTplLoop Loop);
  // Frees the innermost loop's plan, condition and accessor set, in that order, and drops it.
  void LeaveLoop();
  // The innermost open loop's plan, or null.
  TDozQueryExecutionPlan* GetActiveLoop() const;
  // The innermost open loop, or null.
  TTplLoop* ActiveLoop() { return FLoopStackTop > 0 ? &FLoopStack.back() : nullptr; }
  int32_t LoopStackTop() const { return FLoopStackTop; }
  // The open loop at depth Index (0 the outermost, LoopStackTop() - 1 the innermost).
  TTplLoop& LoopAt(int32_t Index) { return FLoopStack.at(static_cast<size_t>(Index)); }

  // ---- addresses and values
  int32_t CurrentAddress() const { return FCurrentAddress; }
  void SetCurrentAddress(int32_t Value) { FCurrentAddress = Value; }
  // Back over one operation code.
  void StepBack() { FCurrentAddress -= 2; }
  TTplValueStack& ValueStack() { return *FValueStack; }

 private:
  // Position of parameter ParameterIdx as a Delta of the value stack.
  int32_t ParameterDelta(int32_t ParameterIdx) const;

  std::vector<TTplCallRecord> FCallStack;
  int32_t FCallStackTop = 0;
  int32_t FCallStackCapacity = 0;
  std::vector<TTplTryRecord> FTryStack;
  int32_t FTryStackTop = 0;
  int32_t FTryStackCapacity = 0;
  std::vector<TTplLoop> FLoopStack;
  int32_t FLoopStackTop = 0;
  int32_t FLoopStackCapacity = 0;
  std::unique_ptr<TTplValueStack> FValueStack;
  int32_t FCurrentAddress = 0;
};

}  // namespace doz
