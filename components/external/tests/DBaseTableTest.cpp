// dBase files: the exact bytes of a small export, memo blocks, FoxPro and dBase IV memo files,
// numbers that do not fit, and damaged files.
#include <gtest/gtest.h>

#include <fstream>

#include "components/external/DBaseTable.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/tests/TempDirectory.h"

namespace components::external {
namespace {
using namespace std::string_literals;

// Runs TDBaseTable against files in a temporary directory. Export and Import make the round trip
// in field strings, while Bytes and WriteFile bypass the class to check its output or to feed it
// files made by hand.
class DBaseFixture : public ::testing::Test {
 protected:
  std::string Bytes(const std::string& name) { return doz::testdir::ReadWholeFile(FDir.Path8(name)); }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(FDir.Path8(name), std::ios::binary) << bytes;
  }
  // Writes the rows into a new file with the fields given.
  void Export(const std::string& name, const std::vector<TDbfField>& fields,
              const std::vector<std::vector<String>>& rows) {
    TDBaseTable table;
    table.SetTableName(FDir.Path(name));
    // Writing and the fields must be set before Open, which needs them to create the file; Close
    // must come before a test looks at the bytes.
    table.Writing = true;
    for (const TDbfField& field : fields) table.AddStructureField(field);
    table.Open();
    for (const auto& row : rows) {
      table.Append();
      for (size_t i = 0; i < row.size(); ++i) table.SetFieldString(static_cast<int>(i), row[i]);
      table.Post();
    }
    table.Close();
  }
  // Every record's field strings.
  std::vector<std::vector<String>> Import(const std::string& name) {
    TDBaseTable table;
    table.SetTableName(FDir.Path(name));
    table.Open();
    std::vector<std::vector<String>> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      std::vector<String> row;
      for (int i = 0; i < table.ColumnCount(); ++i) row.push_back(table.GetFieldString(i));
      rows.push_back(row);
    }
    return rows;
  }
  // The ETable an import of the file raises, after the records it read.
  int16_t ImportError(const std::string& name, size_t& read) {
    // A return of 0 means no error. A record counts only after all its fields were fetched, so
    // read stays at 0 when Open itself fails; an exception other than ETable passes through to the
    // test.
    read = 0;
    TDBaseTable table;
    table.SetTableName(FDir.Path(name));
    try {
      table.Open();
      for (table.First(); !table.Eof(); table.Next()) {
        for (int i = 0; i < table.ColumnCount(); ++i) table.GetFieldString(i);
        ++read;
      }
    } catch (const ETable& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  doz::testdir::TempDirectory FDir{"dozdbase"};
};

TEST_F(DBaseFixture, ASmallExportHasTheExactBytesAndReadsBack) {
  Export("t", {DbfFieldFor(u"NAME", kExtString, 10, 0, 0), DbfFieldFor(u"QTY", kExtInteger, 0, 0, 0),
               DbfFieldFor(u"OK", kExtBoolean, 0, 0, 0)},
         {{u"abc", u"5", u"True"}, {u"Größe", u"-12", u"False"}});
  const std::string file = Bytes("t.dbf");
  // 32 bytes of header, 3 * 32 of descriptors and the end byte make 129; two records of 23 bytes
  // and the end mark bring it to 176.
  ASSERT_EQ(file.size(), 176u);
  EXPECT_EQ(file.substr(0, 12), "\x03\x5A\x06\x1A\x02\x00\x00\x00\x81\x00\x17\x00"s);
  const struct {
    const char* Name;
    char Type;
    int Offset, Len;
  } descriptors[] = {{"NAME", 'C', 1, 10}, {"QTY", 'N', 11, 11}, {"OK", 'L', 22, 1}};
  for (int i = 0; i < 3; ++i) {
    const std::string d = file.substr(static_cast<size_t>(32 * (i + 1)), 32);
    // Going through c_str drops the zero bytes that pad the name.
    EXPECT_EQ(std::string(d.c_str()), descriptors[i].Name);
    EXPECT_EQ(d[11], descriptors[i].Type);
    EXPECT_EQ(doz::TdwMemory::ReadInt32(d.data(), 12), descriptors[i].Offset);
    EXPECT_EQ(static_cast<uint8_t>(d[16]), descriptors[i].Len);
  }
  EXPECT_EQ(file[128], '\x0D');
  // The first record starts right after the 129 header bytes and the second at 129 + 23 = 152,
  // which puts the end mark at 175.
  EXPECT_EQ(file.substr(129, 23), " abc                 5T");
  EXPECT_EQ(file.substr(152, 23), " Gr\xF6\xDF" "e             -12F");
  EXPECT_EQ(file[175], '\x1A');
  EXPECT_EQ(Import("t.dbf"), (std::vector<std::vector<String>>{{u"abc", u"5", u"True"}, {u"Größe", u"-12", u"False"}}));
}

TEST_F(DBaseFixture, MemosFillBlocksOfTheDbtFile) {
  Export("m.dbf", {DbfFieldFor(u"MEGJ", kExtMemo, 0, 0, 0)},
         {{u""}, {u"abc"}, {String(512, u'x')}, {u"z"}});
  const std::string file = Bytes("m.dbf");
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0x83);
  const std::string memo = Bytes("m.dbt");
  // Five blocks of 512: the header, one for abc, two for the 512 characters and one for z. The
  // empty memo takes none. The first four bytes hold 5, the number of the next free block.
  ASSERT_EQ(memo.size(), 2560u);
  EXPECT_EQ(memo.substr(0, 4), "\x05\x00\x00\x00"s);
  EXPECT_EQ(memo.substr(3 * 512, 512), std::string(512, '\x1A'));  // 512 characters take one more block
  const size_t header = 32 * 2 + 1;
  std::vector<std::string> fields;
  // Each record is 11 bytes, a flag byte and a block number of 10 characters; the + 1 steps over
  // the flag. The empty memo has a blank number, and z lands in block 4 because the long text
  // fills 2 and 3.
  for (size_t r = 0; r < 4; ++r) fields.push_back(file.substr(header + r * 11 + 1, 10));
  EXPECT_EQ(fields, (std::vector<std::string>{"          ", "         1", "         2", "         4"}));
  EXPECT_EQ(Import("m.dbf"),
            (std::vector<std::vector<String>>{{u""}, {u"abc"}, {String(512, u'x')}, {u"z"}}));
}

TEST_F(DBaseFixture, FoxProAndDBaseIVMemosSkipTheirBlockHeaders) {
  // A FoxPro table whose memo of 70,000 bytes lies in its FPT file (block size 64).
  std::string dbf(32 + 32 + 1, '\0');
  dbf[0] = '\xF5';
  // Header size 32 + 32 + 1 = 65 and record size 1 + 10 = 11. The record count stays zero, yet one
  // row is expected, since reading goes by the records present.
  doz::TdwMemory::WriteUInt16(dbf.data(), 8, 65);
  doz::TdwMemory::WriteUInt16(dbf.data(), 10, 11);
  // Eleven bytes of zero-padded name followed by the type letter. The explicit count of 12 is
  // needed because the literal contains NUL bytes.
  std::copy_n("MEMO\0\0\0\0\0\0\0M", 12, dbf.begin() + 32);
  dbf[32 + 16] = 10;
  dbf[64] = '\x0D';
  WriteFile("fox.dbf", dbf + "          1\x1A");
  std::string fpt(64, '\0');
  // With a block size of 64, block 1, to which the record points, starts right behind this 64-byte
  // header.
  fpt[7] = 64;
  // The length 0x00011170 is 65536 + 4464 = 70000. It needs more than two bytes, so a reader that
  // took just the low half would return 4464 characters.
  std::string block = "\x00\x00\x00\x01\x00\x01\x11\x70"s;  // text, 70,000 bytes big-endian
  fpt += block + std::string(70000, 'y');
  WriteFile("fox.FPT", fpt);
  const auto rows = Import("fox.dbf");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].size(), 70000u);

  // dBase IV: 512-byte DBT blocks with an 8-byte header whose bytes 4 to 7 give the length.
  dbf[0] = '\x8B';
  WriteFile("iv.dbf", dbf + "          1\x1A");
  std::string dbt(512, '\0');
  // The length 5 stands low byte first and ends the text after hello; the rest of the block must
  // not show up in the value.
  dbt += "\xFF\xFF\x08\x00\x05\x00\x00\x00hello world"s;
  WriteFile("iv.dbt", dbt);
  EXPECT_EQ(Import("iv.dbf"), (std::vector<std::vector<String>>{{u"hello"}}));
}

TEST_F(DBaseFixture, FieldsByColumnType) {
  // Umlaut and sharp s become two letters each, the hyphen is dropped and the rest is upper case:
  // GROESSEWERT, cut to the ten characters a field name can have.
  EXPECT_EQ(std::string(DbfFieldFor(u"Größe-Wert", kExtString, 300, 0, 0).Label.data()), "GROESSEWER");
  EXPECT_EQ(DbfFieldFor(u"x", kExtString, 300, 0, 0).Len, 255);
  const TDbfField price = DbfFieldFor(u"AR", kExtFloat, 0, 8, 2);
  EXPECT_EQ(price.Type, 'N');
  EXPECT_EQ(price.Len, 10);
  EXPECT_EQ(price.Dezimal, 2);
  // Length is held to 15 here, while the smaller sizes above give 10.
  EXPECT_EQ(DbfFieldFor(u"AR", kExtFloat, 0, 20, 2).Len, 15);
  EXPECT_EQ(DbfFieldFor(u"T", kExtTimeStamp, 0, 0, 0).Type, 'D');
  EXPECT_EQ(DbfFieldFor(u"T", kExtLargeInt, 0, 0, 0).Len, 20);

  // 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold, so the large
  // integer must come through without a detour over floating point. The second row shows that
  // empty values stay empty for all three types.
  Export("n.dbf", {price, DbfFieldFor(u"BIG", kExtLargeInt, 0, 0, 0), DbfFieldFor(u"D", kExtDate, 0, 0, 0)},
         {{u"12.345", u"9007199254740993", u"05.03.2020"}, {u"", u"", u""}});
  EXPECT_EQ(Import("n.dbf"),
            (std::vector<std::vector<String>>{{u"12.35", u"9007199254740993", u"05.03.2020"}, {u"", u"", u""}}));
}

TEST_F(DBaseFixture, ANumberThatDoesNotFitOrIsNoNumberIsRefused) {
  TDBaseTable table;
  table.SetTableName(FDir.Path("w"));
  table.Writing = true;
  table.AddStructureField(DbfFieldFor(u"N", kExtByte, 0, 0, 0));
  table.Open();
  table.Append();
  // Both refusals happen while the value is set, before anything is posted. The same record then
  // takes 255 and is stored, so a refused value must not spoil the record.
  EXPECT_THROW(table.SetFieldString(0, u"1234"), rtl::EConvertError);
  try {
    table.SetFieldString(0, u"abc");
    // Without this line the test would pass silently if no exception came.
    FAIL() << "no error";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid double: \"abc\"");
  }
  table.SetFieldString(0, u"255");
  table.Post();
  table.Close();
  EXPECT_EQ(Import("w.dbf"), (std::vector<std::vector<String>>{{u"255"}}));
}

// Records written and read through the 64 KiB buffers: every record in its place, the header's
// count and the end mark as a record at a time would leave them, and every record read back.
TEST_F(DBaseFixture, ManyRecordsAreWrittenAndReadBackByteForByte) {
  constexpr int kRecords = 5000;  // 22 bytes each: several buffers' worth
  std::vector<std::vector<String>> rows;
  for (int no = 0; no < kRecords; ++no)
    rows.push_back({u"r" + rtl::IntToStr(no), rtl::IntToStr(no * 7 - 100)});
  Export("many", {DbfFieldFor(u"NAME", kExtString, 10, 0, 0), DbfFieldFor(u"QTY", kExtInteger, 0, 0, 0)}, rows);
  const std::string file = Bytes("many.dbf");
  // 97 bytes of header and 22 per record; together with the end mark the file has 97 + 110000 + 1
  // = 110098 bytes.
  const size_t headerSize = 32 * 3 + 1, recordSize = 1 + 10 + 11;
  ASSERT_EQ(file.size(), headerSize + kRecords * recordSize + 1);
  EXPECT_EQ(doz::TdwMemory::ReadInt32(file.data(), 4), kRecords);
  EXPECT_EQ(file.back(), '\x1A');
  // Counted from the first record, byte 65536 falls into record 2978, which covers 65516 to 65537.
  // So this picks a record across a 64 KiB boundary, the one after it, and both ends of the file.
  for (int no : {0, 1, 2978, 2979, kRecords - 1}) {
    std::string name = "r" + std::to_string(no), qty = std::to_string(no * 7 - 100);
    // Names are filled with blanks on the right and numbers on the left; the first quantity is
    // -100, so a sign is covered too.
    const std::string expected = " " + name + std::string(10 - name.size(), ' ') + std::string(11 - qty.size(), ' ') + qty;
    EXPECT_EQ(file.substr(headerSize + no * recordSize, recordSize), expected) << no;
  }
  EXPECT_EQ(Import("many.dbf"), rows);
}

// Numbers with decimals are written rounded to the field's decimals, as printf's "%.*f" gives them.
TEST_F(DBaseFixture, NumbersWithDecimalsAreRoundedToTheField) {
  // 2.5 and 0.125 are exact in binary and go to the even digit, giving 2 and 0.12. 1.005 is stored
  // slightly below its decimal value and gives 1.00, and -0.001 keeps its sign as -0.00.
  const struct {
    const char16_t* Text;
    int Decimals;
    std::string Written;
  } cases[] = {{u"1.005", 2, "1.00"},   {u"2.5", 0, "2"},      {u"0.125", 2, "0.12"}, {u"-0.001", 2, "-0.00"},
               {u"1234.5678", 3, "1234.568"}, {u"1000", 1, "1000.0"}, {u"7", 2, "7.00"}};
  for (const auto& c : cases) {
    TDbfField field = DbfFieldFor(u"N", kExtFloat, 0, 12, c.Decimals);
    Export("num", {field}, {{c.Text}});
    const std::string file = Bytes("num.dbf");
    // Skips the header with one descriptor, 65 bytes, and the record's flag byte; the value is
    // then compared with its left padding.
    const std::string value = file.substr(32 * 2 + 1 + 1, field.Len);
    EXPECT_EQ(value, std::string(field.Len - c.Written.size(), ' ') + c.Written) << rtl::ToUtf8(c.Text);
  }
}

// A damaged header is refused; damaged records and memos import what they hold: a short read
// ends the records (the header's count is not consulted), and a memo that cannot be read gives
// an empty or shortened text.
TEST_F(DBaseFixture, DamagedFilesImportWhatTheyHold) {
  Export("good.dbf", {DbfFieldFor(u"NAME", kExtString, 10, 0, 0), DbfFieldFor(u"MEGJ", kExtMemo, 0, 0, 0)},
         {{u"a", u"one"}, {u"b", u"two"}, {u"c", u""}});
  const std::string good = Bytes("good.dbf");
  const std::string memo = Bytes("good.dbt");
  size_t read = 0;
  // cut inside the header
  WriteFile("cut.dbf", good.substr(0, 40));
  // The 40 bytes end inside the first descriptor, and the 8 bytes of the next file do not even
  // reach the header's size fields.
  EXPECT_EQ(ImportError("cut.dbf", read), kDBaseFormatError);
  WriteFile("short.dbf", good.substr(0, 8));
  EXPECT_EQ(ImportError("short.dbf", read), kDBaseFormatError);
  // another version
  std::string other = good;
  other[0] = 0x30;
  WriteFile("other.dbf", other);
  EXPECT_EQ(ImportError("other.dbf", read), kDBaseFormatError);

  // The sizes are stored low byte first. The casts keep a byte of 0x80 or more from turning
  // negative where char is signed, which would spoil the sum.
  const size_t headerSize = static_cast<uint8_t>(good[8]) | static_cast<uint8_t>(good[9]) << 8;
  const size_t recordSize = static_cast<uint8_t>(good[10]) | static_cast<uint8_t>(good[11]) << 8;
  const std::vector<String> a{u"a", u"one"}, b{u"b", u"two"}, c{u"c", u""};
  std::string more = good;
  // Raises the low byte of the record count from 3 to 9 and leaves the records as they are.
  more[4] = 9;
  std::string headerOnly = good.substr(0, headerSize);
  headerOnly[4] = 3;  // records the file does not hold
  struct Case {
    const char* What;
    std::string Table, Memo;
    std::vector<std::vector<String>> Rows;
  };
  // Taking 5 bytes off the table removes the end mark and 4 bytes of record c, so a and b remain.
  // A memo file of 512 + 2 bytes holds the header block and the first two letters of one; the
  // block of two is missing, and c never had a memo.
  const std::vector<Case> cases = {
      {"a record count beyond the file", more, memo, {a, b, c}},
      {"the header alone, without the end mark", headerOnly, memo, {}},
      {"cut inside the last record", good.substr(0, good.size() - 5), memo, {a, b}},
      {"cut inside the first record", good.substr(0, headerSize + recordSize / 2), memo, {}},
      {"memo blocks beyond the memo file", good, memo.substr(0, 512), {{u"a", u""}, {u"b", u""}, c}},
      {"a memo cut short", good, memo.substr(0, 512 + 2), {{u"a", u"on"}, {u"b", u""}, c}},
  };
  // Both files are rewritten under the same names for each case, so no memo file of an earlier
  // case can supply text to a later one.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    WriteFile("damaged.dbf", k.Table);
    WriteFile("damaged.dbt", k.Memo);
    EXPECT_EQ(Import("damaged.dbf"), k.Rows);
  }
}

}  // namespace
}  // namespace components::external
