// B+ tree data files: a table whose records are inserted, rewritten and deleted as the input
// says, damaged as the input says (or the input's bytes as the whole file), then opened and
// walked. A sound file walks exactly the records of a model in id order; a damaged one answers
// or raises an engine error, and every walk ends.
// Input: byte 1 mode (bit 0: the rest is the file), a 16-bit operation count, per operation an
// id byte and a record, then the damages.
#include <map>

#include "engine/storage/DozBPlusDataFile.h"
#include "fuzz/TableTargetSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(bplus_data_file) {
  dozfuzz::TFuzzInput in(Data, Size);
  const bool raw = in.Bool();
  const std::string name = "t.tdbt";
  dozfuzz::TScratchPageFile file(name);
  file.Fs.DeleteFile(rtl::FromUtf8(name));
  TDozServices services(1);
  dozfuzz::TTableDefs defs;
  dozfuzz::AddTableColumns(defs, 6);
  std::map<int32_t, std::string> model;
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(name, in.Rest());
  } else {
    TdwCryptor cryptor;
    TDozBPlusDataFile data(services, file.MakeStorage(4096));
    dozfuzz::Require(data.NewFile(6, cryptor, defs.Capacity, defs.Collation, defs.Types,
                                  defs.Columns, defs.Checks, defs.Keys, defs.ForeignKeys) == 0,
                     "a table with a record-id first column is created");
    const int count = in.U16() % 1024;
    for (int i = 0; i < count && !in.Empty(); ++i) {
      const int32_t id = 1 + in.Byte();
      const std::string record = dozfuzz::MakeRecord(in, data.RecordSize(), id);
      if (model.count(id) == 0) {
        dozfuzz::Require(data.InsertRecord(record.data()) == id, "a new id is inserted");
        model[id] = record;
      } else if (record[4] & 1) {
        dozfuzz::Require(data.WriteRecord(id, record.data()) == 0, "a record is rewritten");
        model[id] = record;
      } else {
        dozfuzz::Require(data.DeleteRecord(id) == 0, "a record is deleted");
        model.erase(id);
      }
    }
    dozfuzz::Require(data.Flush() == 0, "the table is flushed");
    data.Close();
    damaged = dozfuzz::DamageScratchFile(in, name);
  }
  const bool sound = !raw && damaged == 0;

  dozfuzz::TTableDefs read;
  TdwCryptor cryptor;
  TDozBPlusDataFile data(services, file.MakeStorage(4096));
  const bool opened = dozfuzz::Answers([&] {
    data.Storage().Open(false, false);
    data.Open(false, false, cryptor, read.Capacity, read.Collation, read.Types, read.Columns,
              read.Checks, read.Keys, read.ForeignKeys);
  });
  dozfuzz::Require(opened || !sound, "a written table opens");
  if (!opened) return;
  std::string record(data.RecordSize(), '\0');
  const int64_t limit = static_cast<int64_t>(dozfuzz::ReadScratchFile(name).size()) / 4 + 2;
  int64_t steps = 0;
  auto expected = model.begin();
  for (int32_t id = data.GetFirstRecordNo(); id > 0; id = data.GetNextRecordNo(id)) {
    dozfuzz::Require(++steps <= limit, "a walk of the records ends");
    const int16_t result = data.ReadRecord(id, record.data());
    if (sound) {
      dozfuzz::Require(expected != model.end() && expected->first == id && result == 0 &&
                           expected->second == record,
                       "a sound file walks its records in id order");
      ++expected;
    }
  }
  if (sound) {
    dozfuzz::Require(expected == model.end() &&
                         data.RecordCount() == static_cast<int32_t>(model.size()),
                     "a sound file holds every record");
    return;
  }
  data.InsertRecord(record.data());
  data.DeleteRecord(1);
  data.Flush();
}
