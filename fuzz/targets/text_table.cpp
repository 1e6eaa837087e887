// Any bytes read as a delimited text file: the walk ends within one record per byte, every field
// is shorter than the file, a line that cannot be read raises ETable, and the records read, when
// written again with a quote byte, read back as the same fields.
// Input: byte 1 the separator, byte 2 the quote byte (0 = none), byte 3 bit 0 a header line,
// bit 1 the OEM tables; the rest is the file.
#include <vector>

#include "components/external/TextTable.h"
#include "fuzz/FuzzSupport.h"

using namespace components;
using namespace components::external;

namespace {
std::vector<std::vector<rtl::String>> ReadAll(const rtl::String& path, char separator, char quote, bool header,
                                              TDozCharSet charSet, size_t bound) {
  TPlainTextTable table;
  table.SetTableName(path);
  table.Separator = separator;
  table.Quote = quote;
  table.ColumnRow = header;
  table.CharSet = charSet;
  table.Open();
  std::vector<std::vector<rtl::String>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    dozfuzz::Require(rows.size() <= bound, "the walk ends");
    std::vector<rtl::String> row;
    for (int i = 0; i < table.ColumnCount(); ++i) row.push_back(table.GetFieldString(i));
    rows.push_back(row);
  }
  return rows;
}
}  // namespace

DOZ_FUZZ_TARGET(text_table) {
  dozfuzz::TFuzzInput In(Data, Size);
  char separator = static_cast<char>(In.Byte());
  if (separator == '\0') separator = ';';
  const char quote = static_cast<char>(In.Byte());
  const uint8_t flags = In.Byte();
  const bool header = (flags & 1) != 0;
  const TDozCharSet charSet = (flags & 2) != 0 ? tcsOem : tcsAnsi;
  const std::string_view bytes = In.Rest();
  dozfuzz::WriteScratchFile("in.txt", bytes);
  const rtl::String path = rtl::FromUtf8(dozfuzz::ScratchDirectory() + "/in.txt");
  std::vector<std::vector<rtl::String>> rows;
  try {
    rows = ReadAll(path, separator, quote, header, charSet, bytes.size() + 1);
  } catch (const ETable&) {
    return;  // a line that cannot be read
  }
  for (const auto& row : rows)
    for (const rtl::String& field : row) dozfuzz::Require(field.size() <= bytes.size(), "a field stays within the file");

  // Written again with quotes (no header), the records read back as they were.
  const bool plainBytes = separator != '\r' && separator != '\n' && separator != '"' && separator != ' ' &&
                          static_cast<unsigned char>(separator) > ' ';
  if (!plainBytes || charSet == tcsOem) return;
  TPlainTextTable out;
  out.SetTableName(rtl::FromUtf8(dozfuzz::ScratchDirectory() + "/out.txt"));
  out.Separator = separator;
  out.Writing = true;
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  for (size_t i = 0; i < columns; ++i) out.AddColumn(u"c", kExtString, 0);
  out.Open();
  std::vector<std::vector<rtl::String>> kept;
  for (const auto& row : rows) {
    bool blank = true;
    for (const rtl::String& field : row) blank = blank && field.empty();
    if (blank) continue;  // a line of empty fields only is written as an empty line, which vanishes
    out.Append();
    for (size_t i = 0; i < row.size(); ++i) out.SetFieldString(static_cast<int>(i), row[i]);
    out.Post();
    std::vector<rtl::String> padded = row;
    kept.push_back(padded);
  }
  out.Close();
  std::vector<std::vector<rtl::String>> back =
      ReadAll(out.TableName(), separator, '"', false, tcsAnsi, bytes.size() * 2 + 2);
  dozfuzz::Require(back.size() == kept.size(), "every written record reads back");
  for (size_t r = 0; r < back.size() && r < kept.size(); ++r)
    for (size_t i = 0; i < kept[r].size() && i < back[r].size(); ++i)
      dozfuzz::Require(back[r][i] == kept[r][i], "a field reads back as written");
}
