// Heap data files of levels 2 to 6: a table written from the input's records (plain, or with a
// key from level 4 on), damaged as the input says (or the input's bytes as the whole file), then
// opened and read. A sound file gives back its definition, index names and records; a damaged
// one answers or raises an engine error, and no walk runs past what the file could hold.
// Input: byte 1 mode (bit 0: the rest is the file; bits 1..3 level; bit 4 Blowfish; bit 5 a
// cache of two units, so that most reads pass it and come straight from the file), a record
// count byte, the records, the damages.
#include <vector>

#include "engine/storage/DozHeapDataFile.h"
#include "fuzz/TableTargetSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(heap_data_file) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const auto level = static_cast<int16_t>(2 + (mode >> 1) % 5);
  const bool blowfish = (mode & 16) && level >= 4;
  const std::string name = level == 6 ? "t.tdbt" : "t.dat";
  dozfuzz::TScratchPageFile file(name);
  file.Fs.DeleteFile(rtl::FromUtf8(name));
  if (mode & 32) file.SetCacheKiB(16);
  TDozServices services(1);
  dozfuzz::TTableDefs defs;
  dozfuzz::AddTableColumns(defs, level);
  std::vector<std::string> records;
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(name, in.Rest());
  } else {
    TdwCryptor cryptor;
    if (blowfish) {
      cryptor.SetEncryptionMethod(emBlowfish);
      cryptor.SetKey(u"key");
    }
    TDozHeapDataFile data(services, file.MakeStorage(4096));
    dozfuzz::Require(data.NewFile(level, cryptor, defs.Capacity, defs.Collation, defs.Types,
                                  defs.Columns, defs.Checks, defs.Keys, defs.ForeignKeys) == 0,
                     "a table of a supported level is created");
    data.IndexNames().Add(u"ByTitle");
    dozfuzz::Require(data.WriteIndexNames() == 0, "one index name is written");
    const int count = in.Byte();
    for (int i = 0; i < count; ++i) {
      records.push_back(dozfuzz::MakeRecord(in, data.RecordSize(), i + 1));
      dozfuzz::Require(data.InsertRecord(records.back().data()) == i + 1,
                       "records are numbered in order");
    }
    dozfuzz::Require(data.Flush() == 0, "a new table is flushed");
    data.Close();
    damaged = dozfuzz::DamageScratchFile(in, name);
  }
  const bool sound = !raw && damaged == 0;

  dozfuzz::TTableDefs read;
  TdwCryptor cryptor;
  cryptor.SetKey(u"key");
  TDozHeapDataFile data(services, file.MakeStorage(4096));
  const bool opened = dozfuzz::Answers([&] {
    data.Storage().Open(false, false);
    data.Open(false, false, cryptor, read.Capacity, read.Collation, read.Types, read.Columns,
              read.Checks, read.Keys, read.ForeignKeys);
  });
  dozfuzz::Require(opened || !sound, "a written table opens");
  if (!opened) return;
  std::string record(data.RecordSize(), '\0');
  if (sound) {
    dozfuzz::Require(read.Columns.Count() == defs.Columns.Count() &&
                         read.Columns.RecordSize() == defs.Columns.RecordSize() &&
                         read.Keys.Count() == defs.Keys.Count(),
                     "the definition reads back");
    dozfuzz::Require(data.IndexNames().Count() == 1 && data.IndexNames()[0] == u"ByTitle",
                     "the index names read back");
    dozfuzz::Require(data.RecordCount() == static_cast<int32_t>(records.size()),
                     "the record count reads back");
    for (size_t i = 0; i < records.size(); ++i)
      dozfuzz::Require(data.ReadRecord(static_cast<int32_t>(i + 1), record.data()) == 0 &&
                           record == records[i],
                       "every record reads back");
    return;
  }
  // A damaged count beyond the records the file holds is cut to them at open.
  const int64_t fileSize = static_cast<int64_t>(dozfuzz::ReadScratchFile(name).size());
  dozfuzz::Require(static_cast<int64_t>(data.RecordCount()) * data.RecordSize() <= fileSize,
                   "an open table file counts no more records than the file holds");
  for (int32_t r = data.GetFirstRecordNo(); r > 0 && r <= 300; r = data.GetNextRecordNo(r))
    data.ReadRecord(r, record.data());
  data.ReadNextRecordId();
  data.ReadIndexNames();
  data.WriteIndexNames();
  data.InsertRecord(record.data());
  data.DeleteRecord(1);
}
