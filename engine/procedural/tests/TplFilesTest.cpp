// Tests of the File object: code pages both ways, line ends, memory files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/procedural/TplFiles.h"

namespace doz {
namespace {

// Writes text through TTplFileObject, to files in a temporary directory or to a named memory file,
// and checks both the stored bytes and the text read back. Writers are closed before their bytes
// are looked at or opened again. Failures are compared by engine error code through ErrorOf.
std::string FileBytes(const std::string& Path) { return testdir::ReadWholeFile(Path); }

// Gives 0 when nothing is raised; exceptions other than EDozEngine pass through and fail the test.
int16_t ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EDozEngine& E) {
    return E.Code();
  }
  return 0;
}

TEST(TplFile, AnsiLinesWriteCrLfAndReadBack) {
  testdir::TempDirectory Dir{"tplfile"};
  const String Path = Dir.Path("a.txt");
  auto W = TTplFileObject::CreateFile(nullptr, Path, tfkAnsi);
  W->WriteLine(u"ab");
  W->WriteString(u"c");
  // An empty string must add no bytes, neither a terminator nor a line end.
  W->WriteString(u"");
  W->Close();
  EXPECT_EQ(FileBytes(Dir.Path8("a.txt")), std::string("ab\r\nc"));
  auto R = TTplFileObject::OpenFile(nullptr, Path, tfkAnsi, 0);
  EXPECT_EQ(R->ReadLine(), u"ab");
  // The last line has no line end, so the end of the file has to finish it as well.
  EXPECT_EQ(R->ReadLine(), u"c");
  EXPECT_TRUE(R->IsEndOfFile());
  EXPECT_EQ(ErrorOf([&] { R->ReadChar(); }), 2);
  R->Close();
  // Reading from a closed file gives the same code as reading past the end.
  EXPECT_EQ(ErrorOf([&] { R->ReadChar(); }), 2);
}

TEST(TplFile, CodePagesHoldBothWays) {
  testdir::TempDirectory Dir{"tplfile"};
  struct TCase {
    TTplFileKind Kind;
    String Text;
    std::string Stored;
  };
  const TCase Cases[] = {
      {tfkAnsi, u"ő\u0171", std::string("\xF5\xFB")},     // code page 1250
      {tfkOem, u"é", std::string("\x82")},                // 1252 side, then the 850 table
      {tfkUnicode, u"ő", std::string("\x51\x01", 2)},
  };
  for (const TCase& C : Cases) {
    const String Path = Dir.Path("c.txt");
    // The path is the same for each case, so creating must replace the old content: the one byte
    // of the second case follows two bytes of the first.
    auto W = TTplFileObject::CreateFile(nullptr, Path, C.Kind);
    W->WriteString(C.Text);
    W->Close();
    EXPECT_EQ(FileBytes(Dir.Path8("c.txt")), C.Stored) << int(C.Kind);
    auto R = TTplFileObject::OpenFile(nullptr, Path, C.Kind, 0);
    EXPECT_EQ(R->ReadLine(), C.Text) << int(C.Kind);
  }
}

TEST(TplFile, CarriageReturnTakesOnlyALineFeed) {
  testdir::TempDirectory Dir{"tplfile"};
  { std::ofstream(Dir.Path8("r.txt"), std::ios::binary) << "a\rb\r\n\nc\x01"; }
  auto R = TTplFileObject::OpenFile(nullptr, Dir.Path("r.txt"), tfkAnsi, 0);
  // A lone carriage return ends the line and the "b" behind it is kept; the pair after "b" counts
  // as one line end, so the next line feed yields an empty line.
  EXPECT_EQ(R->ReadLine(), u"a");
  EXPECT_EQ(R->ReadLine(), u"b");
  EXPECT_EQ(R->ReadLine(), u"");
  EXPECT_EQ(R->ReadLine(), u"c\x01");
  EXPECT_TRUE(R->IsEndOfFile());
  // An odd byte count fails in the UTF-16 kind at the last byte.
  { std::ofstream(Dir.Path8("u.txt"), std::ios::binary) << std::string("a\0b", 3); }
  auto U = TTplFileObject::OpenFile(nullptr, Dir.Path("u.txt"), tfkUnicode, 0);
  // The first two bytes make up "a"; the third has no partner, so the next read fails.
  EXPECT_EQ(U->ReadChar(), u'a');
  EXPECT_EQ(ErrorOf([&] { U->ReadChar(); }), 2);
}

TEST(TplFile, MemoryFileSurvivesClose) {
  RegisterRamTextFile();
  // The name is spelled in three ways in this test, since case must not matter.
  auto W = TTplFileObject::OpenMemoryFile(nullptr, u"ramtext", tfkUnicode);
  W->WriteLine(u"x");
  W->Close();
  TStream* Ram = FindMemoryFile(u"RamText");
  ASSERT_NE(Ram, nullptr);
  // Three characters, "x", carriage return and line feed, at two bytes each.
  EXPECT_EQ(Ram->Size(), 6);
  // Rewinds the stream so that reading starts at the first byte.
  Ram->SetPosition(0);
  auto R = TTplFileObject::OpenMemoryFile(nullptr, u"RAMTEXT", tfkUnicode);
  EXPECT_EQ(R->ReadLine(), u"x");
  // Opening an unregistered name does not raise; the first write does.
  auto None = TTplFileObject::OpenMemoryFile(nullptr, u"Other", tfkAnsi);
  EXPECT_EQ(ErrorOf([&] { None->WriteString(u"y"); }), 2);
  EraseAllMemoryFiles();
  EXPECT_EQ(FindMemoryFile(u"RamText"), nullptr);
}

}  // namespace
}  // namespace doz
