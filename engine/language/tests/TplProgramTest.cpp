// Tests of the P-code buffer: byte layouts, jumps, patching, reading past the end, saved states,
// units and the read-only program over a token stream.
#include <gtest/gtest.h>

#include <string>

#include "engine/language/TplProgram.h"
#include "engine/language/tests/LanguageTestSupport.h"

namespace doz {
namespace {

using languagetest::TypeOf;
using languagetest::WideStringType;

// Exercises the P-code buffer from both sides: opcodes and operands are appended and compared as
// raw bytes, then read back through the Extract methods. Those take a position by reference and
// move it past what they read. Positions count from 1, so a read that consumes everything ends at
// Size() + 1. The later tests cover the state kept beside the bytes: saved states and the list of
// units.
std::string Bytes(std::initializer_list<int> Values) {
  std::string S;
  for (int V : Values) S.push_back(static_cast<char>(V));
  return S;
}

// The sentinel text makes a missing exception fail the comparison visibly. An exception not
// derived from Exception passes through to the test itself.
String ThrownText(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return E.Message();
  }
  return u"<nothing raised>";
}

// The 22 bytes are a two-byte opcode, a two-byte word, a four-byte integer, a two-byte type code
// (-1 is FF FF) and two strings. A string is a four-byte count of characters followed by two bytes
// per character, so the empty one is four zero bytes.
TEST(TplProgram, OperandsAreLittleEndianAndPacked) {
  TTPlProgram P;
  P.AppendPCode(tpcLine);
  P.AppendWord(1);
  P.AppendLongInt(2);
  P.AppendTypeCode(-1);
  P.AppendString(u"ab");
  P.AppendString(String());
  EXPECT_EQ(P.TokenStream(), Bytes({0xEF, 0xEF, 1, 0, 2, 0, 0, 0, 0xFF, 0xFF, 2, 0, 0, 0, 'a', 0,
                                    'b', 0, 0, 0, 0, 0}));
  int32_t Pos = 1;
  EXPECT_EQ(P.ExtractPCode(Pos), tpcLine);
  EXPECT_EQ(P.ExtractWord(Pos), 1);
  EXPECT_EQ(P.ExtractLongInt(Pos), 2);
  EXPECT_EQ(P.ExtractLiteralType(Pos), -1);
  EXPECT_EQ(P.ExtractString(Pos), u"ab");
  EXPECT_EQ(P.ExtractString(Pos), String());
  EXPECT_EQ(Pos, P.Size() + 1);
}

// The thirteen bytes are 2 for the opcode, 2 for the type code (0x14 is 20), 1 that is set to 1
// here, and 8 for the value. Reading from position 1 therefore ends at 14.
TEST(TplProgram, IntegerLiteralTakesThirteenBytes) {
  TTPlProgram P;
  P.AppendInt64Value(nullptr, 1, true);
  EXPECT_EQ(P.TokenStream(), Bytes({1, 0, 0x14, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  int32_t Pos = 1;
  EXPECT_EQ(P.ExtractPCode(Pos), tpcPushLiteral);
  EXPECT_EQ(P.ExtractLiteralType(Pos), 20);
  const TDozDataType& Int = *TDozDataType::GetZuvudODDataType(20);
  TDozDataValue V;
  P.ExtractLiteral(Pos, Int, V);
  EXPECT_EQ(Int.GetInteger(V), 1);
  EXPECT_EQ(Pos, 14);
}

TEST(TplProgram, LiteralValuesReadBackInPlace) {
  TTPlProgram P;
  const TDozDataType& Float = TypeOf(kColumnTypeFloat);
  languagetest::TTypedValue F(Float);
  Float.SetDouble(F.V, 2.5);
  P.AppendLiteralValue(Float, F.V);
  P.AppendStringLiteral(WideStringType(), u"it's", true);
  // Appended with false, the literal must read back as null. The final position check shows that a
  // null literal too is stepped over exactly.
  P.AppendStringLiteral(WideStringType(), String(), false);
  int32_t Pos = 1;
  TDozDataValue V;
  ASSERT_EQ(P.ExtractPCode(Pos), tpcPushLiteral);
  ASSERT_EQ(P.ExtractLiteralType(Pos), kColumnTypeFloat);
  P.ExtractLiteral(Pos, Float, V);
  EXPECT_EQ(Float.GetDouble(V), 2.5);
  ASSERT_EQ(P.ExtractPCode(Pos), tpcPushLiteral);
  ASSERT_EQ(P.ExtractLiteralType(Pos), kColumnTypeWideString);
  P.ExtractLiteral(Pos, WideStringType(), V);
  EXPECT_EQ(WideStringType().GetWideString(V), u"it's");
  ASSERT_EQ(P.ExtractPCode(Pos), tpcPushLiteral);
  ASSERT_EQ(P.ExtractLiteralType(Pos), kColumnTypeWideString);
  P.ExtractLiteral(Pos, WideStringType(), V);
  EXPECT_TRUE(WideStringType().IsNull(V));
  EXPECT_EQ(Pos, P.Size() + 1);
}

// AppendJump returns the position of the offset, not of the opcode: 3 after a two-byte opcode at
// 1. The offset fills 3 to 6 and counts from 7, so target 7 is stored as 0. With 20 bytes present
// the second offset fills 23 to 26, and target 1 becomes 1 - 27 = -26.
TEST(TplProgram, JumpsCountFromAfterTheirOffset) {
  TTPlProgram P;
  EXPECT_EQ(P.AppendJump(tpcJump, 0), 3);
  P.UpdateJump(3, 7);
  int32_t Pos = 3;
  EXPECT_EQ(P.ExtractLongInt(Pos), 0);
  while (P.Size() < 20) P.AppendPCode(tpcPop);
  EXPECT_EQ(P.AppendJump(tpcJump, 1), 23);
  Pos = 23;
  EXPECT_EQ(P.ExtractLongInt(Pos), -26);
}

TEST(TplProgram, PatchingAndCutting) {
  TTPlProgram P;
  P.AppendPCode(tpcTry);
  P.AppendLongInt(0);
  P.AppendLongInt(0);
  // SetLongInt writes the number as it is, without turning it into a distance as UpdateJump does.
  P.SetLongInt(3, 11);
  P.ReplaceWord(1, tpcTryEnd);
  int32_t Pos = 1;
  // ReplacePCode advances its position past the opcode, whereas ReplaceWord takes a plain
  // position.
  P.ReplacePCode(Pos, tpcTry);
  EXPECT_EQ(Pos, 3);
  EXPECT_EQ(P.TokenStream(), Bytes({25, 0, 11, 0, 0, 0, 0, 0, 0, 0}));
  P.CutCode(2);
  EXPECT_EQ(P.Size(), 2);
  EXPECT_EQ(P.AppendCode(Bytes({1, 2})), 2);
  EXPECT_EQ(P.TokenStream(), Bytes({25, 0, 1, 2}));
}

TEST(TplProgram, ReadingPastTheEndRaisesTheExactTexts) {
  TTPlProgram P;
  P.AppendPCode(tpcReturn);
  EXPECT_EQ(P.PeekPCode(1), tpcReturn);
  // The peek text ends in two dots and the extract text in one. Position 2 fails although the
  // buffer holds two bytes, because an opcode needs bytes 2 and 3.
  EXPECT_EQ(ThrownText([&] { P.PeekPCode(2); }), u"Unexpected end of program reached..");
  EXPECT_EQ(ThrownText([&] { P.PeekPCode(0); }), u"Unexpected end of program reached..");
  EXPECT_EQ(ThrownText([&] { int32_t Pos = 2; P.ExtractWord(Pos); }), u"Unexpected end of program.");
  EXPECT_EQ(ThrownText([&] { int32_t Pos = 1; P.ExtractLongInt(Pos); }), u"Unexpected end of program.");
  // The prefix promises five characters, ten bytes, but only one character follows.
  TTPlProgram S(Bytes({5, 0, 0, 0, 'a', 0}));
  EXPECT_EQ(ThrownText([&] { int32_t Pos = 1; S.ExtractString(Pos); }), u"Unexpected end of program.");
  // A string literal whose length prefix runs past the code.
  TTPlProgram L(Bytes({1, 0, 18, 0, 1, 50, 0, 'a', 0}));
  EXPECT_EQ(ThrownText([&] {
              int32_t Pos = 5;
              TDozDataValue V;
              L.ExtractLiteral(Pos, WideStringType(), V);
            }),
            u"Unexpected end of program.");
}

// RestoreState cuts the code back to the saved size, 2 bytes, while ClearState forgets the state
// and keeps all 4.
TEST(TplProgram, SavedStatesCutBackOrKeep) {
  TTPlProgram P;
  P.AppendPCode(tpcAdd);
  P.SaveState();
  P.AppendPCode(tpcSub);
  P.RestoreState();
  EXPECT_EQ(P.Size(), 2);
  P.SaveState();
  P.AppendPCode(tpcSub);
  P.ClearState();
  EXPECT_EQ(P.Size(), 4);
  // Filling the whole depth works only because RestoreState and ClearState each removed their
  // state. One left behind would make this loop raise outside the try block.
  for (int I = 0; I < kTplProgramStateDepth; ++I) P.SaveState();
  try {
    P.SaveState();
    FAIL() << "an eleventh saved state was accepted";
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 25);
  }
}

TEST(TplProgram, GrowsInWholeStepsAndKeepsLiteralsInPlace) {
  TTPlProgram P;
  P.AppendStringLiteral(WideStringType(16000), String(10000, u'x'), true);
  EXPECT_GT(P.Size(), 20000);
  // Position 5 lies behind the two-byte opcode and the two-byte type code.
  int32_t Pos = 5;
  TDozDataValue V;
  P.ExtractLiteral(Pos, WideStringType(16000), V);
  // Appending far beyond the capacity moves the code; the reference still reads the literal.
  for (int I = 0; I < 20000; ++I) P.AppendLongInt(I);
  EXPECT_EQ(WideStringType(16000).GetWideString(V), String(10000, u'x'));
}

// The active parts follow the last unit. While the job is last there is no active module and its
// band is the active area; once the job is removed, the module and its procedure are active again.
TEST(TplProgram, UnitsAndActiveParts) {
  TTPlProgram P;
  EXPECT_EQ(P.ActiveModule(), nullptr);
  EXPECT_EQ(P.ActiveProcedure(), nullptr);
  auto Module = std::make_unique<TTplModule>(u"Main", u"/x/Main.prg");
  Module->AddProcedure(std::make_unique<TTplProcedure>(1, u"P", nullptr, TTplProcedureAttributes(), String()));
  P.AddUnit(std::move(Module));
  auto Job = std::make_unique<TTplJob>(u"List", u"/x/List.job");
  Job->AddBand(std::make_unique<TTplBand>(takData));
  P.AddUnit(std::move(Job));
  EXPECT_EQ(P.FindUnit(u"MAIN"), 0);
  // Unit indexes start at 0, so -1 means not found.
  EXPECT_EQ(P.FindUnit(u"Other"), -1);
  EXPECT_NE(P.GetModule(0), nullptr);
  EXPECT_EQ(P.GetModule(1), nullptr);
  EXPECT_EQ(P.ActiveModule(), nullptr);
  ASSERT_NE(P.ActiveArea(), nullptr);
  EXPECT_EQ(P.ActiveArea()->AreaKind(), takData);
  P.RemoveUnitsFrom(1);
  EXPECT_EQ(P.UnitCount(), 1);
  ASSERT_NE(P.ActiveProcedure(), nullptr);
  EXPECT_EQ(P.ActiveProcedure()->Name(), u"P");
  P.Clear();
  EXPECT_EQ(P.UnitCount(), 0);
  EXPECT_EQ(P.Size(), 0);
}

TEST(TplProgram, ProgramOverTokenStreamReadsItsBytes) {
  const std::string Tokens = Bytes({0x10, 0});
  TTPlProgram P(Tokens);
  EXPECT_EQ(P.Size(), 2);
  EXPECT_EQ(P.SizeDelta(), 0);
  EXPECT_EQ(P.UnitCount(), 0);
  EXPECT_EQ(P.PeekPCode(1), tpcReturn);
  // A program built over given bytes still accepts new code. The opcode lands at position 3, and
  // the two given bytes stay unchanged in front of it.
  P.AppendPCode(tpcPop);
  EXPECT_EQ(P.PeekPCode(3), tpcPop);
  EXPECT_EQ(P.TokenStream().substr(0, 2), Tokens);
}

}  // namespace
}  // namespace doz
