// Tests of the flat interface's compile functions and the session's program compilation.
#include <gtest/gtest.h>

#include <vector>

#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplInstructions.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using Tokenize = interfacetest::InterfaceFixture;

// The buffer is filled with 0xAA beforehand, so bytes the call never wrote can be told from
// written ones. Result takes the answer of DozSessTokenize: the column type of the expression, or
// a negative code on failure.
std::vector<uint8_t> Tokens(int16_t Sess, int16_t Tbl, const char16_t* Source, int16_t& Result,
                            int32_t Size = 256) {
  std::vector<uint8_t> Buffer(static_cast<size_t>(Size), 0xAA);
  Result = DozSessTokenize(Sess, 0, {Tbl}, Buffer.data(), Source, Size);
  return Buffer;
}

TEST_F(Tokenize, ExpressionWritesLengthAndCode) {
  const int16_t Tbl = DozTableCreate(FRltn, u"t");
  ASSERT_GT(Tbl, 0);
  int16_t Result = 0;
  const std::vector<uint8_t> Fresh = Tokens(FSess, Tbl, u"Value * 2", Result);
  EXPECT_EQ(Result, kColumnTypeFloat);
  // The first two bytes hold the code length, low byte first, and the code starts at offset 4.
  // With 21 bytes of code the output fills offsets 0 to 24, so offset 25 must still show the
  // filler.
  const int32_t Length = Fresh[0] | (Fresh[1] << 8);
  ASSERT_EQ(Length, 6 + 13 + 2);
  EXPECT_EQ(Fresh[4], tpcPushColumn);
  EXPECT_EQ(Fresh[4 + Length], 0xAA);
  // One byte short: nothing written.
  const std::vector<uint8_t> Short = Tokens(FSess, Tbl, u"Value * 2", Result, Length + 3);
  // 24 bytes are offered where 25 are needed. Comparing the whole buffer with the filler proves
  // that not even the length was written.
  EXPECT_EQ(Result, -103);
  EXPECT_EQ(Short, std::vector<uint8_t>(static_cast<size_t>(Length + 3), 0xAA));
  // A failure records error, line and column, and leaves nothing behind.
  Tokens(FSess, Tbl, u"Value +", Result);
  EXPECT_EQ(Result, -7);
  int16_t Code = 0;
  char16_t Msg[256] = {};
  DozSessGetLastError(FSess, Code, Msg, 255);
  EXPECT_EQ(Code, -136);
  char16_t Line[256] = {};
  // The answer is the column, counted from 1: the source has seven characters, so 8 points just
  // past its end, where the operand is missing.
  EXPECT_EQ(DozSessGetLastErrorPos(FSess, Line, 255), 8);
  EXPECT_EQ(String(Line), u"Value +");
  EXPECT_EQ(Tokens(FSess, Tbl, u"Value * 2", Result), Fresh);
  EXPECT_EQ(TDozLocalSession::GetLocalSession(FSess).TplProgram().Size(), 0);
  // Handles.
  EXPECT_EQ(DozSessTokenize(FSess, 0, {999}, nullptr, u"1", 10), -101);
  // An unknown session has its own code, apart from that of an unknown table. Both calls pass a
  // null buffer, so the handle must be refused before anything is written.
  EXPECT_EQ(DozSessTokenize(77, 0, {}, nullptr, u"1", 10), -105);
  std::vector<uint8_t> Buffer(64);
  EXPECT_EQ(DozSessTokenize(FSess, 0, {}, Buffer.data(), u"Name + 'x'", 64), kColumnTypeWideString);
  EXPECT_EQ(DozSessTokenize(FSess, 0, {}, Buffer.data(), u"'open", 64), -7);
  DozTableDelete(Tbl);
}

TEST_F(Tokenize, SelectionRefusesTextAfterTheCondition) {
  const int16_t Tbl = DozTableCreate(FRltn, u"t");
  std::vector<uint8_t> Buffer(1024, 0xAA);
  EXPECT_EQ(DozSessTokenizeSelection(FSess, {Tbl}, 0, Buffer.data(), u"Value > 10", 1024), 0);
  const int32_t Length = Buffer[0] | (Buffer[1] << 8);
  EXPECT_EQ(Length, 6 + 13 + 2);
  // Operands come before their operator, so the comparison sits in the last two bytes of the code.
  EXPECT_EQ(Buffer[4 + Length - 2], tpcGreater);
  EXPECT_EQ(DozSessTokenizeSelection(FSess, {Tbl}, 0, Buffer.data(), u"Value > 10 xyz", 1024), -100);
  int16_t Code = 0;
  char16_t Msg[256] = {};
  DozSessGetLastError(FSess, Code, Msg, 255);
  EXPECT_EQ(Code, -56);
  EXPECT_EQ(String(Msg), u"\"End of input\" expected but \"xyz\" found");
  EXPECT_EQ(DozSessTokenizeSelection(FSess, {Tbl}, 0, Buffer.data(), u"Value > 10", 10), -103);
  // A nonzero byte gives the check below its meaning: an empty condition is accepted, and the call
  // itself must write the 0.
  Buffer[0] = 7;
  EXPECT_EQ(DozSessTokenizeSelection(FSess, {Tbl}, 0, Buffer.data(), u"", 1024), 0);
  EXPECT_EQ(Buffer[0], 0);
  DozTableDelete(Tbl);
}

TEST_F(Tokenize, CompileProgramFillsTheSessionsProgram) {
  TDozLocalSession& S = TDozLocalSession::GetLocalSession(FSess);
  std::vector<DozTypes::TTplUnit> Units(2);
  const String Main = u"vardef Total: real;\r\nprocedure Sum; for each from names do Total := Total + Value; next; endproc;";
  const String Job = u"Value: $Value\r\n";
  DozTypes::SetUnitText(Units[0].FilePath, u"/x/Main.prg");
  Units[0].Source = Main.c_str();
  DozTypes::SetUnitText(Units[1].FilePath, u"/x/Print.job");
  Units[1].Source = Job.c_str();
  S.CompileProgram(Units, String(), String());
  EXPECT_FALSE(Units[0].IsJob);
  EXPECT_TRUE(Units[1].IsJob);
  ASSERT_EQ(S.TplProgram().UnitCount(), 2);
  EXPECT_NO_THROW(DecodeProgram(S.TplProgram()));
  const int32_t Size = S.TplProgram().Size();
  // A second compilation starts from an empty program.
  Units.pop_back();
  S.CompileProgram(Units, String(), String());
  EXPECT_EQ(S.TplProgram().UnitCount(), 1);
  // Only Main is compiled again; had the first result been kept, there would be three units and a
  // larger size.
  EXPECT_LT(S.TplProgram().Size(), Size);
}

}  // namespace
}  // namespace doz
