// Any bytes as a dBase file with a DBT or FoxPro memo file: the table opens and gives records, or
// raises ETable; the walk ends within one record per byte of the file, and every field reads.
// Input: byte 1 the memo kind (bit 0 a ".dbt", bit 1 a ".fpt"), bits 2-3 the OEM table; a 16-bit
// length of the ".dbf" part; the ".dbf" bytes; the rest is the memo file.
#include "components/external/DBaseTable.h"
#include "fuzz/FuzzSupport.h"

using namespace components;
using namespace components::external;

DOZ_FUZZ_TARGET(dbase_file) {
  dozfuzz::TFuzzInput In(Data, Size);
  const uint8_t kind = In.Byte();
  const uint16_t length = In.U16();
  const std::string_view dbf = In.Bytes(length);
  const std::string_view memo = In.Rest();
  dozfuzz::ClearScratchDirectory();
  dozfuzz::WriteScratchFile("t.dbf", dbf);
  if (kind & 1) dozfuzz::WriteScratchFile("t.dbt", memo);
  if (kind & 2) dozfuzz::WriteScratchFile("t.fpt", memo);
  TDBaseTable table;
  table.SetTableName(rtl::FromUtf8(dozfuzz::ScratchDirectory() + "/t"));
  table.CharSet = (kind & 4) != 0 ? tcsOem : tcsAnsi;
  try {
    table.Open();
    size_t records = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      dozfuzz::Require(++records <= dbf.size(), "the walk is bounded by the file");
      for (int i = 0; i < table.ColumnCount(); ++i) {
        const rtl::String text = table.GetFieldString(i);
        dozfuzz::Require(text.size() <= dbf.size() + memo.size(), "a field stays within the files");
      }
    }
  } catch (const ETable&) {
    // a file this table does not read
  }
  table.Close();
}
