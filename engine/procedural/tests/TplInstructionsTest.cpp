// Tests of the instruction table and the decoder: layouts, walking code, and every kind of
// malformed code raising "Program is defect".
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/procedural/TplInstructions.h"
#include "platform/runtime/tests/RaisedMessage.h"

namespace doz {
namespace {

// Checks the instruction table and feeds the decoder with programs, well-formed ones mostly built
// by append calls and malformed ones given as raw bytes. DecodeProgram either returns the
// instructions in order or raises the defect message. Positions in the code count from 1, so the
// next instruction to be appended starts at Size() + 1. Instruction codes and words take two
// bytes, long operands four.
std::string Bytes(std::initializer_list<int> Values) {
  std::string S;
  for (int V : Values) S.push_back(static_cast<char>(V));
  return S;
}

using rtl::testing::MessageOf;

TEST(TplInstructions, TableCoversTheInstructionSetOnce) {
  std::set<uint16_t> Codes;
  for (const TTplInstructionInfo& Info : InstructionTable()) {
    // The insert reports false for a code already seen, which catches duplicates in the table.
    EXPECT_TRUE(Codes.insert(Info.Code).second) << Info.Code;
    // Compares addresses: the lookup must return the table's own entry, not an equal one.
    EXPECT_EQ(FindInstructionInfo(Info.Code), &Info);
  }
  EXPECT_EQ(Codes.size(), 47u);
  // These codes include gaps between used ones, so a lookup by mere range would not pass.
  for (uint16_t Missing : {0, 8, 9, 17, 50, 0xEFEE}) EXPECT_EQ(FindInstructionInfo(Missing), nullptr);
  EXPECT_EQ(FindInstructionInfo(tpcStore)->OperandCount, 3);
  EXPECT_EQ(FindInstructionInfo(tpcLine)->Operands[1], TTplOperandKind::Long);
}

TEST(TplInstructions, DecoderWalksEveryOperandKind) {
  TTPlProgram P;
  P.AppendPCode(tpcLine);
  P.AppendWord(1);
  P.AppendLongInt(7);
  P.AppendInt64Value(nullptr, 42, true);
  P.AppendPCode(tpcForEach);
  P.AppendWord(2);
  P.AppendWord(1);
  P.AppendWord(3);
  const int32_t Head = P.Size() + 1;
  P.AppendPCode(tpcForEachNext);
  // The exit is not known yet, so the jump gets a placeholder that UpdateJump fills in once the
  // loop's end has been appended.
  const int32_t Exit = P.AppendJump(tpcJump, 0);
  P.AppendPCode(tpcExecSql);
  P.AppendString(u"update T set A = 1;");
  P.AppendJump(tpcJump, Head);
  P.UpdateJump(Exit, P.Size() + 1);
  P.AppendPCode(tpcTry);
  // Zero is accepted for both addresses of a try block, though position 0 does not exist.
  P.AppendLongInt(0);
  P.AppendLongInt(0);
  P.AppendPCode(tpcTryEnd);
  const std::vector<TTplInstruction> Code = DecodeProgram(P);
  ASSERT_EQ(Code.size(), 9u);
  EXPECT_EQ(Code[0].Code, tpcLine);
  EXPECT_EQ(Code[0].Operands, (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(Code[1].LiteralType, kColumnTypeBigInt);
  EXPECT_EQ(Code[2].Operands, (std::vector<int32_t>{2, 1, 3}));
  // The exit is the try instruction. It takes 10 bytes and the try end 2, so it starts 12 bytes
  // before the end, at position Size() - 12 + 1.
  EXPECT_EQ(Code[4].JumpTarget, P.Size() - 11);
  EXPECT_EQ(Code[5].Text, u"update T set A = 1;");
  EXPECT_EQ(Code[6].JumpTarget, Head);
  // The operand holds a distance, negative for a jump back, while JumpTarget holds the resolved
  // position.
  EXPECT_LT(Code[6].Operands[0], 0);
  EXPECT_EQ(Code[8].Next, P.Size() + 1);
}

TEST(TplInstructions, SelectIntoCarriesItsTableAfterThePop) {
  TTPlProgram P;
  P.AppendPCode(tpcSelectInto);
  P.AppendInt64Value(nullptr, 1, true);
  P.AppendPCode(tpcStore);
  P.AppendWord(2);
  P.AppendWord(0);
  P.AppendWord(0);
  P.AppendPCode(tpcPop);
  P.AppendWord(1);
  // This extra word belongs to the first pop after tpcSelectInto, even with other instructions in
  // between. A decoder that forgot the select would take the 5 for the next instruction code; the
  // second pop has no such word.
  P.AppendWord(5);
  P.AppendPCode(tpcPop);
  P.AppendWord(1);
  const std::vector<TTplInstruction> Code = DecodeProgram(P);
  ASSERT_EQ(Code.size(), 5u);
  EXPECT_TRUE(Code[3].HasSelectTable);
  EXPECT_EQ(Code[3].SelectTable, 5);
  EXPECT_FALSE(Code[4].HasSelectTable);
}

TEST(TplInstructions, MalformedCodeIsDefect) {
  const struct {
    const char* What;
    std::string Code;
  } Cases[] = {
      {"unknown code", Bytes({8, 0})},
      {"odd byte", Bytes({16, 0, 16})},
      {"word past the end", Bytes({27, 0, 1})},
      {"string past the end", Bytes({32, 0, 3, 0, 0, 0, 'a', 0})},
      {"negative string length", Bytes({32, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"literal past the end", Bytes({1, 0, 20, 0, 1, 1, 0})},
      {"literal of no language type", Bytes({1, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"jump into an operand", Bytes({18, 0, 0xFC, 0xFF, 0xFF, 0xFF})},
      {"jump before the code", Bytes({18, 0, 0xF0, 0xFF, 0xFF, 0xFF})},
      {"jump past the end", Bytes({18, 0, 2, 0, 0, 0})},
      {"try address inside an operand", Bytes({25, 0, 3, 0, 0, 0, 0, 0, 0, 0})},
      {"for-each step without jump", Bytes({24, 0, 16, 0})},
  };
  for (const auto& C : Cases) {
    TTPlProgram P(C.Code);
    // The message must be the same for every case, so What is printed to tell which one failed.
    EXPECT_EQ(MessageOf([&] { DecodeProgram(P); }), kTplProgramIsDefect) << C.What;
  }
  // Jumps to the instruction after the last one end the code and are fine.
  TTPlProgram End(Bytes({18, 0, 0, 0, 0, 0}));
  // The distance counts from the end of the jump: 0 in this program of six bytes leads to position
  // 7, just behind the code. A distance of 2 is one of the defects above.
  EXPECT_EQ(DecodeProgram(End).size(), 1u);
}

}  // namespace
}  // namespace doz
