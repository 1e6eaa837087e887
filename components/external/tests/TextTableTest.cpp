// Delimited text files as external tables: the bytes written, the lines read back, the header
// line, code pages and the refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "components/external/TextTable.h"
#include "engine/foundation/tests/TempDirectory.h"

namespace components::external {
namespace {
using namespace std::string_literals;

class TextTableFixture : public ::testing::Test {
 protected:
  String Path(const std::string& name) { return FDir.Path(name); }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(FDir.Path8(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) { return doz::testdir::ReadWholeFile(FDir.Path8(name)); }
  // Every record of a file read without header, each as its field strings. Each field is read
  // also into one string kept across fields and rows, as an import reads them: the same text,
  // and empty beyond the row.
  std::vector<std::vector<String>> ReadAll(const std::string& name, char separator = ';', bool header = false) {
    TPlainTextTable table;
    table.SetTableName(Path(name));
    table.Separator = separator;
    table.ColumnRow = header;
    table.Open();
    std::vector<std::vector<String>> rows;
    String kept = u"left over";
    for (table.First(); !table.Eof(); table.Next()) {
      std::vector<String> row;
      for (int i = 0; i < table.ColumnCount(); ++i) {
        row.push_back(table.GetFieldString(i));
        table.ReadFieldString(i, kept);
        EXPECT_EQ(kept, row.back());
      }
      table.ReadFieldString(table.ColumnCount() + 1, kept);
      EXPECT_TRUE(kept.empty());
      rows.push_back(row);
    }
    table.Close();
    return rows;
  }

  doz::testdir::TempDirectory FDir{"doztext"};
};

TEST_F(TextTableFixture, QuotedFieldsAndAnEmptyOneAreWrittenExactly) {
  TPlainTextTable table;
  table.SetTableName(Path("out.csv"));
  table.Separator = ';';
  table.Writing = true;
  for (const char16_t* name : {u"A", u"B", u"C"}) table.AddColumn(name, kExtString, 10);
  table.Open();
  table.Append();
  table.SetFieldString(0, u"x");
  table.SetFieldString(1, u"");
  // an inner quote doubled; a character outside the code page, a surrogate pair, one '?'
  table.SetFieldString(2, u"y\"\u0151\U0001F600");
  table.Post();
  table.Close();
  EXPECT_EQ(ReadFile("out.csv"), std::string("\x22x\x22;;\x22y\x22\x22\xF5?\x22\r\n"));
}

TEST_F(TextTableFixture, ANameWithoutExtensionGetsTxtAndTextIsWrittenInTheAnsiCodePage) {
  TPlainTextTable table;
  table.SetTableName(Path("exp"));
  table.Writing = true;
  table.ColumnRow = true;
  table.Quote = '\0';
  table.AddColumn(u"Név", kExtString, 10);
  table.AddColumn(u"Kód", kExtString, 10);
  table.Open();
  table.Append();
  table.SetFieldString(0, u"ő\u4E00");  // a character the code page lacks becomes '?'
  table.SetFieldString(1, u"a\"b");
  table.Post();
  table.Close();
  EXPECT_EQ(table.TableName(), Path("exp.txt"));
  EXPECT_EQ(ReadFile("exp.txt"), std::string("N\xE9v,K\xF3" "d\r\n\xF5?,a\"b\r\n"));
  EXPECT_EQ(ReadAll("exp.txt", ',', true), (std::vector<std::vector<String>>{{u"ő?", u"a\"b"}}));
}

// Lines go out through a 64 KiB buffer and are read through one: a file of many buffers' worth
// holds every line in order, and reads back field by field across the buffers' seams.
TEST_F(TextTableFixture, ManyLinesAreWrittenInOrderAcrossTheBuffer) {
  constexpr int kLines = 10000;
  TPlainTextTable table;
  table.SetTableName(Path("many.txt"));
  table.Separator = ';';
  table.Writing = true;
  table.AddColumn(u"A", kExtString, 20);
  table.AddColumn(u"B", kExtString, 20);
  table.Open();
  std::string expected;
  std::vector<std::vector<String>> rows;
  for (int no = 0; no < kLines; ++no) {
    table.Append();
    rows.push_back({u"line " + rtl::IntToStr(no), no % 3 == 0 ? String() : rtl::IntToStr(no * 3)});
    table.SetFieldString(0, rows.back()[0]);
    table.SetFieldString(1, rows.back()[1]);
    table.Post();
    expected += "\"line " + std::to_string(no) + "\";" + (no % 3 == 0 ? "" : "\"" + std::to_string(no * 3) + "\"") + "\r\n";
  }
  table.Close();
  ASSERT_GT(expected.size(), 2u * 65536u);
  EXPECT_EQ(ReadFile("many.txt"), expected);
  EXPECT_EQ(ReadAll("many.txt"), rows);
}

TEST_F(TextTableFixture, ReadingCases) {
  const struct {
    std::string Bytes;
    std::vector<std::vector<String>> Rows;
  } cases[] = {
      // a header-less first line of three fields names three columns; a shorter line pads
      {"a;b;c\r\nd;e\r\n", {{u"a", u"b", u"c"}, {u"d", u"e", u""}}},
      // doubled quotes, text after a closing quote, trimmed unquoted and untrimmed quoted fields
      {"\"a\"\"b\";\"abc\"xyz;  p q  ;\" r \"\n", {{u"a\"b", u"abc", u"p q", u" r "}}},
      // any run of CR and LF ends a line; empty lines vanish
      {"1\r\r\n\n2\n\r3", {{u"1"}, {u"2"}, {u"3"}}},
      // a NUL byte reads as a blank; a quoted field may hold separators and line ends
      {"a\0b;\"x;\r\ny\"\r\n"s, {{u"a b", u"x;\r\ny"}}},
      {"", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string name = "case" + std::to_string(n++) + ".csv";
    WriteFile(name, c.Bytes);
    EXPECT_EQ(ReadAll(name), c.Rows);
  }
}

TEST_F(TextTableFixture, AHeaderLineNamesTheColumnsAndFirstSkipsIt) {
  WriteFile("h.txt", "Cim;Ev\r\nAlien;1979\r\nHeat;1995\r\n");
  TPlainTextTable table;
  table.SetTableName(Path("h.txt"));
  table.Separator = ';';
  table.ColumnRow = true;
  table.Open();
  ASSERT_EQ(table.ColumnCount(), 2);
  EXPECT_EQ(table.GetColumnName(1), u"Ev");
  EXPECT_EQ(table.GetColumnType(1), kExtString);
  table.First();
  EXPECT_EQ(table.GetFieldString(0), u"Alien");
  table.Next();
  EXPECT_EQ(table.GetFieldString(1), u"1995");
  EXPECT_GT(table.Position(), 0);
  EXPECT_EQ(table.Size(), 31);
  table.Next();
  EXPECT_TRUE(table.Eof());
}

TEST_F(TextTableFixture, OemTablesGoThroughTheEnginesTables) {
  TPlainTextTable table;
  table.SetTableName(Path("oem.txt"));
  table.Writing = true;
  table.CharSet = tcsOem;
  table.AddColumn(u"A", kExtString, 10);
  table.Open();
  table.Append();
  table.SetFieldString(0, u"é");
  table.Post();
  table.Close();
  EXPECT_EQ(ReadFile("oem.txt"), std::string("\"\x82\"\r\n"));  // é in code page 850
  TPlainTextTable back;
  back.SetTableName(Path("oem.txt"));
  back.CharSet = tcsOem;
  back.Open();
  back.First();
  EXPECT_EQ(back.GetFieldString(0), u"é");
}

TEST_F(TextTableFixture, RefusalsRaiseClearErrors) {
  TPlainTextTable table;
  table.SetTableName(Path("r.txt"));
  table.AddColumn(u"A", kExtString, 10);
  try {
    table.Append();
    FAIL() << "no error";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Must be in writing mode to append");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  TTextFileParser parser;
  EXPECT_THROW(parser.SetSeparator('\0'), ETextFileParser);
  EXPECT_THROW(table.Open(), rtl::EFOpenError);

  // An unclosed quote raises after the lines before it were read.
  WriteFile("q.txt", "a;b\r\n\"c;d\r\n");
  TPlainTextTable quoted;
  quoted.SetTableName(Path("q.txt"));
  quoted.Separator = ';';
  quoted.Open();
  quoted.First();
  EXPECT_EQ(quoted.GetFieldString(1), u"b");
  try {
    quoted.Next();
    FAIL() << "no error";
  } catch (const ETable& e) {
    EXPECT_NE(e.Message().find(u"never closed"), String::npos) << rtl::ToUtf8(e.Message());
  }
  EXPECT_FALSE(quoted.Eof());
}

}  // namespace
}  // namespace components::external
