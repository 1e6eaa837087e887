// TplMachine: stacks, their growth and limits.
#include "engine/procedural/TplMachine.h"

namespace doz {

namespace {

// These figures are record counts. Only the call stack gets its room in advance, on Reset; the try
// and loop stacks go back to a capacity of 0 and grow from their first push.
constexpr int32_t kCallStackStart = 1000;
constexpr int32_t kStackGrowth = 10;
constexpr int32_t kCallTryLimit = 10000;
constexpr int32_t kLoopLimit = 100;

// The growth rule every control stack shares: a push that finds the stack full raises when more
// than Limit records are in use, else makes room for 10 more.
void MakeRoom(int32_t Top, int32_t& Capacity, int32_t Limit, const char16_t* Text) {
  // Capacity is only a counter checked before a push, and the limit is tested only when the stack
  // is full. With 100 loops open and a capacity of 100, 100 > 100 fails and room grows to 110; the
  // push that finds 110 in use raises, before any record is added.
  if (Top < Capacity) return;
  if (Top > Limit) throw Exception(Text);
  Capacity += kStackGrowth;
}

}  // namespace

TTplMachine::TTplMachine() : FValueStack(std::make_unique<TTplValueStack>()) {}

// Loops are closed innermost first through LeaveLoop, because plain member destruction would free
// each record's accessors before its plan.
TTplMachine::~TTplMachine() {
  while (FLoopStackTop > 0) LeaveLoop();
}

void TTplMachine::Reset() {
  FCallStack.clear();
  FCallStackTop = 0;
  FCallStackCapacity = kCallStackStart;
  FTryStack.clear();
  FTryStackTop = 0;
  FTryStackCapacity = 0;
  while (FLoopStackTop > 0) LeaveLoop();
  FLoopStack.clear();
  FLoopStackCapacity = 0;
  FValueStack->Reset();
  FCurrentAddress = 0;
}

// ---- calls ----

void TTplMachine::CallUserProcedure(TTplProcedure* TplProcedure) {
  MakeRoom(FCallStackTop, FCallStackCapacity, kCallTryLimit, kTplStackOverflow);
  // The record must be built before the address changes, since it keeps the caller's address for
  // Return. Arguments already lie below the saved height.
  FCallStack.push_back({TplProcedure, nullptr, FValueStack->Height(), FCurrentAddress});
  ++FCallStackTop;
  FCurrentAddress = TplProcedure != nullptr ? TplProcedure->Address() : 0;
}

void TTplMachine::CallJobBand(TTplBand* Band, int32_t Address) {
  MakeRoom(FCallStackTop, FCallStackCapacity, kCallTryLimit, kTplStackOverflow);
  FCallStack.push_back({nullptr, Band, FValueStack->Height(), FCurrentAddress});
  ++FCallStackTop;
  FCurrentAddress = Address;
}

void TTplMachine::Return() {
  // A copy, because pop_back would leave a reference dangling. The value stack is not cut back
  // here.
  const TTplCallRecord Record = TopCall();
  FCallStack.pop_back();
  --FCallStackTop;
  FCurrentAddress = Record.ReturnAddress;
}

const TTplCallRecord& TTplMachine::TopCall() const {
  if (FCallStackTop == 0) throw Exception(u"No procedure is active");
  return FCallStack.back();
}

int32_t TTplMachine::ParameterDelta(int32_t ParameterIdx) const {
  const TTplCallRecord& Record = TopCall();
  // A band record has no procedure, so its count is 0 and every index raises.
  const int32_t Count = Record.Procedure != nullptr ? Record.Procedure->ParameterCount() : 0;
  if (ParameterIdx < 0 || ParameterIdx >= Count) throw Exception(u"Parameter index out of range");
  // Turns the absolute position into an offset from the current height: with 7 saved, 2
  // parameters, index 0 and a height of 9, 7 - 2 + 0 - 9 = -4, which is position 5.
  return Record.StackTop - Count + ParameterIdx - FValueStack->Height();
}

const TDozDataType* TTplMachine::GetParameterDataType(int32_t ParameterIdx) {
  return FValueStack->GetStackDataType(ParameterDelta(ParameterIdx));
}

TDozDataValue* TTplMachine::GetParameterDataValue(int32_t ParameterIdx) {
  return FValueStack->GetStackDataValue(ParameterDelta(ParameterIdx));
}

// ---- try blocks ----

void TTplMachine::EnterTryBlock(int32_t ExceptAddress, int32_t ContinueAddress) {
  MakeRoom(FTryStackTop, FTryStackCapacity, kCallTryLimit, kTplStackOverflow);
  // The current address must already be past the try instruction's operands, as it is saved as the
  // body's start. With no call open the level is -1.
  FTryStack.push_back({FCallStackTop - 1, ExceptAddress, ContinueAddress, FValueStack->Height(),
                       FLoopStackTop, FCurrentAddress});
  ++FTryStackTop;
}

void TTplMachine::LeaveTryBlock() {
  if (FTryStackTop == 0) throw Exception(u"No try block is open");
  FTryStack.pop_back();
  --FTryStackTop;
}

const TTplTryRecord& TTplMachine::TopTry() const {
  if (FTryStackTop == 0) throw Exception(u"No try block is open");
  return FTryStack.back();
}

// ---- loops ----

void TTplMachine::EnterLoop(TTplLoop Loop) {
  MakeRoom(FLoopStackTop, FLoopStackCapacity, kLoopLimit, kTplTooManyLoops);
  // Growing the vector can move its records, so references from ActiveLoop or LoopAt do not
  // survive this push.
  FLoopStack.push_back(std::move(Loop));
  ++FLoopStackTop;
}

void TTplMachine::LeaveLoop() {
  if (FLoopStackTop == 0) throw Exception(u"No loop is open");
  TTplLoop& Loop = FLoopStack.back();
  Loop.Plan.reset();
  Loop.SearchCondition.reset();
  Loop.Accessors.reset();
  FLoopStack.pop_back();
  --FLoopStackTop;
}

// Null can also mean that the innermost loop has no plan.
TDozQueryExecutionPlan* TTplMachine::GetActiveLoop() const {
  return FLoopStackTop > 0 ? FLoopStack.back().Plan.get() : nullptr;
}

}  // namespace doz
