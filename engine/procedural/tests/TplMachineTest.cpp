// Tests of the machine's stacks: calls and returns, parameter addressing, and the limits of the
// call, try and loop stacks.
#include <gtest/gtest.h>

#include <functional>

#include "engine/procedural/TplMachine.h"
#include "platform/runtime/tests/RaisedMessage.h"

namespace doz {
namespace {

using rtl::testing::MessageOf;

// Drives the machine's call, try, loop and value stacks directly, without running any program
// code. ProcedureAt supplies procedures that have just an address and a number of integer
// parameters. Each test calls Reset before it uses the stacks, then checks tops, addresses and the
// messages raised at the limits.
std::unique_ptr<TTplProcedure> ProcedureAt(int32_t Address, int ParameterCount) {
  auto P = std::make_unique<TTplProcedure>(1, u"P", nullptr, TTplProcedureAttributes(), String());
  auto Parameters = std::make_unique<TTplParameterList>(true);
  for (int I = 0; I < ParameterCount; ++I)
    Parameters->Add(new TTplParameter(u"p", TDozDataType::GetZuvudODDataType(kColumnTypeBigInt), tppIn));
  // Without parameters the procedure gets no list at all, rather than an empty one.
  if (ParameterCount > 0) P->SetParameters(std::move(Parameters));
  P->SetAddress(Address);
  return P;
}

TEST(TplMachine, CallsNestUpTo10010AfterReset) {
  TTplMachine M;
  auto P = ProcedureAt(5, 0);
  M.Reset();
  EXPECT_EQ(M.CallStackCapacity(), 1000);
  // Far more calls than the initial capacity of 1000, so the stack has to grow on the way; the
  // call after the 10010th raises.
  for (int I = 0; I < 10010; ++I) M.CallUserProcedure(P.get());
  EXPECT_EQ(M.CallStackTop(), 10010);
  EXPECT_EQ(MessageOf([&] { M.CallUserProcedure(P.get()); }), u"Stack overflow");
  M.Reset();
  EXPECT_EQ(M.CallStackTop(), 0);
  // Reset also brings the grown capacity back to its initial size.
  EXPECT_EQ(M.CallStackCapacity(), 1000);
}

TEST(TplMachine, TryBlocksNestUpTo10010) {
  TTplMachine M;
  M.Reset();
  for (int I = 0; I < 10010; ++I) M.EnterTryBlock(I, 0);
  EXPECT_EQ(MessageOf([&] { M.EnterTryBlock(1, 0); }), u"Stack overflow");
  // The loop index served as the address, so 10009 shows that the refused entry left the top block
  // alone.
  EXPECT_EQ(M.TopTry().ExceptAddress, 10009);
  // No call is open here, which the block records as level -1.
  EXPECT_EQ(M.TopTry().CallLevel, -1);
  M.LeaveTryBlock();
  EXPECT_EQ(M.TryStackTop(), 10009);
}

TEST(TplMachine, LoopsNestUpTo110) {
  TTplMachine M;
  M.Reset();
  for (int I = 0; I < 110; ++I) M.EnterLoop(TTplLoop{});
  EXPECT_EQ(MessageOf([&] { M.EnterLoop(TTplLoop{}); }), u"Stack overflow: Too many open loops");
  M.LeaveLoop();
  EXPECT_EQ(M.LoopStackTop(), 109);
  // Loops are still open, but none of these default ones counts as active.
  EXPECT_EQ(M.GetActiveLoop(), nullptr);
  M.Reset();
  EXPECT_EQ(M.LoopStackTop(), 0);
}

TEST(TplMachine, CallAndReturnKeepAddresses) {
  TTplMachine M;
  auto P = ProcedureAt(40, 0);
  TTplBand Band(takData);
  M.Reset();
  M.SetCurrentAddress(12);
  M.CallUserProcedure(P.get());
  EXPECT_EQ(M.CurrentAddress(), 40);
  EXPECT_EQ(M.ActiveProcedure(), P.get());
  M.CallJobBand(&Band, 70);
  // The band's call is now on top, so no procedure is active although one is still waiting below.
  EXPECT_EQ(M.ActiveProcedure(), nullptr);
  EXPECT_EQ(M.TopCall().Band, &Band);
  M.Return();
  // Returns unwind in reverse order: first to 40, where the band was called, then to 12, where the
  // procedure was called.
  EXPECT_EQ(M.CurrentAddress(), 40);
  M.Return();
  EXPECT_EQ(M.CurrentAddress(), 12);
  M.StepBack();
  // One step back is two bytes, the size of an instruction code.
  EXPECT_EQ(M.CurrentAddress(), 10);
}

TEST(TplMachine, ParametersStayAddressedWhateverIsPushedSince) {
  TTplMachine M;
  auto P = ProcedureAt(1, 2);
  M.Reset();
  // Lies below the arguments, so that addressing one place too deep would show up as 99.
  M.ValueStack().PushInteger(99);
  M.ValueStack().PushInteger(10);  // first argument
  M.ValueStack().PushInteger(20);  // second argument
  // The arguments must be on the stack before the call, which takes the top two values as
  // parameters 0 and 1 in the order they were pushed.
  M.CallUserProcedure(P.get());
  const TDozDataType* Int = TDozDataType::GetZuvudODDataType(kColumnTypeBigInt);
  EXPECT_EQ(Int->GetInteger(*M.GetParameterDataValue(0)), 10);
  M.ValueStack().PushInteger(1);
  M.ValueStack().PushInteger(2);
  // Counted from the present top of the stack, parameter 0 would now be 1; it must still be found
  // from where the call was made.
  EXPECT_EQ(Int->GetInteger(*M.GetParameterDataValue(0)), 10);
  EXPECT_EQ(Int->GetInteger(*M.GetParameterDataValue(1)), 20);
  EXPECT_EQ(M.GetParameterDataType(1), Int);
  // Two parameters allow only the indexes 0 and 1; the test asks for an error but not for a
  // certain text.
  EXPECT_FALSE(MessageOf([&] { M.GetParameterDataValue(2); }).empty());
}

}  // namespace
}  // namespace doz
