// Tests of the B+ tree data file: its stored prefix and reserved header pages, records walked in
// id order, a long random run of inserts, rewrites and deletes checked against a model across a
// reopen, refusals that leave no file, and missing ids.
#include "engine/storage/DozBPlusDataFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozHeapDataFile.h"
#include "engine/storage/tests/TableFileTestSupport.h"
#include "platform/os/OsFiles.h"

namespace doz {
namespace {

using storagetest::Bytes;
using storagetest::EngineErrorCode;
using storagetest::LittleEndianAt;

// One set of table definitions, used in both directions: Create passes a filled set to NewFile,
// and OpenInto passes a fresh set for Open to fill from the stored header, so a test can compare
// what was written with what was read.
struct TTableDefs {
  TDozTypeDefs Types{true};
  TDozColumnDefs Columns;
  TDozNamedDefs Checks;
  TDozCandidateKeyDefs Keys{true};
  TDozForeignKeyDefs ForeignKeys{true};
  int32_t Capacity = 1000;
  String Collation = u"Hungarian";
};

// "_XXX" record id, a 40-character string, an integer; a user type, a key and a check.
void AddColumns(TTableDefs& Defs) {
  // The record id has to be the first column: NewFile refuses a table that starts with another
  // type, as RefusalsLeaveNoFile shows.
  Defs.Columns.Add(u"_XXX", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0);
  Defs.Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"Title", TDozDataType::GetStringType(kColumnTypeString, true, 40, u"Hungarian", 6),
      kColumnNullable, String()));
  Defs.Columns.Add(u"Year", TDozDataType::GetDataType(kColumnTypeInteger, true, 6),
                   kColumnNullable);
  Defs.Types.Add(new TDozTypeDef(u"Money", 100, 3));
  Defs.Keys.Add(new TDozCandidateKeyDef(u"PK", u"_XXX", true));
  Defs.Checks.Add(std::make_unique<TDozCheckDef>(
      u"Recent", std::make_unique<storagetest::TSourceCondition>(tesReradUVI, u"Year > 1900")));
}

class BPlusDataFileTest : public storagetest::TableFiles {
 protected:
  // Makes only the object over its named storage. NewFile or OpenInto must follow before records
  // can be used, and a refused NewFile must leave nothing on disk under the name.
  std::unique_ptr<TDozBPlusDataFile> MakeFile(const String& Name) {
    return std::make_unique<TDozBPlusDataFile>(FServices, MakeStorage(Name));
  }
  std::unique_ptr<TDozBPlusDataFile> Create(const String& Name, TTableDefs& Defs,
                                            TdwCryptor& Cryptor) {
    auto file = MakeFile(Name);
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function
    // and this one answers the file.
    EXPECT_EQ(0, file->NewFile(6, Cryptor, Defs.Capacity, Defs.Collation, Defs.Types, Defs.Columns,
                               Defs.Checks, Defs.Keys, Defs.ForeignKeys))
        << ToUtf8(FServices.LastErrorMsg());
    return file;
  }
  // Opens the storage first and then the table file over it, and turns a raised engine error into
  // its code. The tests expect 0 for success, 38 for a wrong key and 134 for a file that is not a
  // sound B+ tree file.
  int16_t OpenInto(TDozBPlusDataFile& File, TTableDefs& Defs, TdwCryptor& Cryptor) {
    return EngineErrorCode([&] {
      File.Storage().Open(false, false);
      File.Open(false, false, Cryptor, Defs.Capacity, Defs.Collation, Defs.Types, Defs.Columns,
                Defs.Checks, Defs.Keys, Defs.ForeignKeys);
    });
  }
  // A record with id Id whose other bytes follow from Seed.
  static Bytes Record(int32_t Size, int32_t Id, int32_t Seed) {
    Bytes r(static_cast<size_t>(Size));
    // Starts at 4 because the first four bytes hold the id. With Seed 5, byte 4 is 5 * 31 + 4 =
    // 159; larger sums wrap at 256, so two seeds give the same bytes only when they differ by a
    // multiple of 256.
    for (int32_t i = 4; i < Size; ++i) r[i] = static_cast<uint8_t>(Seed * 31 + i);
    TdwMemory::WriteInt32(r.data(), 0, Id);
    return r;
  }
};

TEST_F(BPlusDataFileTest, StoredPrefixAndReservedPages) {
  TTableDefs defs;
  AddColumns(defs);
  TdwCryptor cryptor;
  cryptor.SetEncryptionMethod(emProtection);
  cryptor.SetKey(u"secret");
  auto file = Create(u"T.tdbt", defs, cryptor);
  // The checks below read the file's bytes from disk, so the pages have to be flushed first.
  ASSERT_EQ(0, file->Flush());
  Bytes b = FileBytes("T.tdbt");
  EXPECT_EQ((Bytes{0xE2, 0x5B, 0x31, 0x01, 6, 0}), Bytes(b.begin(), b.begin() + 6));
  EXPECT_EQ(1, LittleEndianAt(b, 6, 4));   // next record id: the column's start value
  EXPECT_EQ(2, b[10]);                     // emProtection
  // The tree header starts at byte 11 with its page count. Four pages of 4096 bytes are the 16384
  // bytes the file has before the first record.
  EXPECT_EQ(4, LittleEndianAt(b, 11, 4));  // tree pages 0..3 are the header's
  // The four-byte value at 4535 ends at 4539 and equals the number of bytes from there to the end
  // of the header pages: 11845.
  EXPECT_EQ(16384 - 4539, LittleEndianAt(b, 4535, 4));
  EXPECT_EQ(16384u, b.size());
  EXPECT_EQ(0, file->GetRecordCount());
  EXPECT_EQ(kRecordNotFound, file->GetFirstRecordNo());

  const int32_t size = file->RecordSize();
  // InsertRecord takes the id from the record's first four bytes and answers it; the ids come out
  // of order on purpose.
  for (int32_t id : {5, 2, 9}) EXPECT_EQ(id, file->InsertRecord(Record(size, id, id).data()));
  ASSERT_EQ(0, file->Flush());
  b = FileBytes("T.tdbt");
  // One tree page after the header; the file ends on a whole 8192-byte tile.
  EXPECT_EQ(20480, file->StorageSize());
  // Five pages of 4096 bytes are 20480, which is two and a half tiles, so the file is filled up to
  // three: 3 * 8192 = 24576.
  EXPECT_EQ(24576u, b.size());
  file->Clear();
  ASSERT_EQ(0, file->Flush());
  // Clear gives the tree page back; the four header pages that stay fill exactly two tiles, so
  // nothing is added.
  EXPECT_EQ(16384u, FileBytes("T.tdbt").size());
  TTableDefs read;
  auto reopened = MakeFile(u"T.tdbt");
  file.reset();
  // Only the key is set here. The encryption method has to come from the stored header, which the
  // check after opening confirms.
  TdwCryptor key;
  key.SetKey(u"secret");
  ASSERT_EQ(0, OpenInto(*reopened, read, key));
  EXPECT_EQ(emProtection, key.EncryptionMethod());
  EXPECT_EQ(0, reopened->RecordCount());
}

TEST_F(BPlusDataFileTest, RecordsWalkInIdOrder) {
  TTableDefs defs;
  AddColumns(defs);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", defs, cryptor);
  const int32_t size = file->RecordSize();
  for (int32_t id : {5, 2, 9}) file->InsertRecord(Record(size, id, id).data());
  EXPECT_EQ(2, file->GetFirstRecordNo());
  EXPECT_EQ(5, file->GetNextRecordNo(2));
  EXPECT_EQ(9, file->GetNextRecordNo(5));
  // Stepping past either end answers kRecordNotFound, the same value an empty file gives for its
  // first record.
  EXPECT_EQ(kRecordNotFound, file->GetNextRecordNo(9));
  EXPECT_EQ(kRecordNotFound, file->GetPrevRecordNo(2));
  EXPECT_EQ(9, file->GetLastRecordNo());
  EXPECT_EQ(3, file->RecordCount());
  Bytes got(size);
  ASSERT_EQ(0, file->ReadRecord(5, got.data()));
  EXPECT_EQ(Record(size, 5, 5), got);
  // A missing id gives the error code negated as the result, -19, while the services keep it as
  // 19.
  EXPECT_EQ(-19, file->ReadRecord(6, got.data()));
  EXPECT_EQ(19, FServices.LastErrorCode());
  // Writing to an id that is not there is refused in the same way; it does not insert the record.
  EXPECT_EQ(-19, file->WriteRecord(6, Record(size, 6, 6).data()));
  // A record whose id changed moves to the new id.
  ASSERT_EQ(0, file->WriteRecord(5, Record(size, 7, 70).data()));
  // Seed 70 differs from the old record's seed 5, so the read at id 7 shows that the new bytes
  // moved and not just the id.
  EXPECT_EQ(-19, file->ReadRecord(5, got.data()));
  ASSERT_EQ(0, file->ReadRecord(7, got.data()));
  EXPECT_EQ(Record(size, 7, 70), got);
  ASSERT_EQ(0, file->DeleteRecord(2));
  // After the move and this deletion the ids left are 7 and 9.
  EXPECT_EQ(7, file->GetFirstRecordNo());
}

TEST_F(BPlusDataFileTest, RandomChangesAndAReopen) {
  TTableDefs defs;
  AddColumns(defs);
  TdwCryptor cryptor;
  cryptor.SetEncryptionMethod(emBlowfish);
  cryptor.SetKey(u"pass phrase");
  std::map<int32_t, int32_t> model;  // id -> seed
  uint32_t state = 12345;
  // A fixed start value makes each run take the same steps, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition, and the shift drops the lowest bits, which repeat
  // after short periods in such a generator.
  auto next = [&](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  int32_t size = 0;
  {
    auto file = Create(u"R.tdbt", defs, cryptor);
    size = file->RecordSize();
    for (int32_t step = 0; step < 2000; ++step) {
      // Ids run from 1 to 1500, fewer than the 2000 steps, so ids come up again and reach the
      // rewrite and delete branches.
      const auto id = static_cast<int32_t>(next(1500)) + 1;
      // Drawn even when the id is absent and op goes unused, so that each step takes exactly two
      // numbers from the generator.
      const uint32_t op = next(10);
      if (model.count(id) == 0) {
        ASSERT_EQ(id, file->InsertRecord(Record(size, id, step).data()));
        // The model keeps the step as the seed, from which Record can rebuild the whole expected
        // record after the reopen.
        model[id] = step;
      } else if (op < 5) {
        ASSERT_EQ(0, file->WriteRecord(id, Record(size, id, step).data()));
        model[id] = step;
      } else {
        ASSERT_EQ(0, file->DeleteRecord(id));
        model.erase(id);
      }
    }
    ASSERT_EQ(0, file->Flush());
    // Rounds the used size up to whole tiles: 20480 would give (20480 + 8191) / 8192 = 3 tiles, or
    // 24576 bytes.
    EXPECT_EQ((file->StorageSize() + 8191) / 8192 * 8192,
              static_cast<int64_t>(FileBytes("R.tdbt").size()));
  }
  TTableDefs read;
  TdwCryptor key;
  key.SetKey(u"pass phrase");
  auto file = MakeFile(u"R.tdbt");
  ASSERT_EQ(0, OpenInto(*file, read, key));
  EXPECT_EQ(static_cast<int32_t>(model.size()), file->RecordCount());
  int32_t id = file->GetFirstRecordNo();
  Bytes got(size);
  // The map iterates in ascending id order, as the file's walk does, so the two advance together:
  // a missing, extra or misplaced record shows at the first id that differs. The check after the
  // loop catches records beyond the model's last.
  for (const auto& [modelId, seed] : model) {
    ASSERT_EQ(modelId, id);
    ASSERT_EQ(0, file->ReadRecord(id, got.data()));
    ASSERT_EQ(Record(size, id, seed), got);
    id = file->GetNextRecordNo(id);
  }
  EXPECT_EQ(kRecordNotFound, id);
  // The whole header.
  ASSERT_EQ(3, read.Columns.Count());
  EXPECT_EQ(u"_XXX", read.Columns.GetColumnDef(0)->Name);
  EXPECT_EQ(defs.Columns.RecordSize(), read.Columns.RecordSize());
  EXPECT_EQ(defs.Columns.GetColumnDef(1)->DataType, read.Columns.GetColumnDef(1)->DataType);
  ASSERT_EQ(1, read.Types.Count());
  EXPECT_EQ(u"Money", read.Types.GetItem(0)->Name());
  EXPECT_EQ(100, read.Types.GetItem(0)->TypeCode);
  EXPECT_EQ(3, read.Types.GetItem(0)->SuperTypeCode);
  ASSERT_EQ(1, read.Keys.Count());
  EXPECT_EQ(u"PK", read.Keys.GetItem(0)->Name());
  ASSERT_EQ(1, read.Checks.Count());
  EXPECT_EQ(u"Year > 1900",
            static_cast<TDozCheckDef*>(read.Checks.GetItem(0))->Condition()->Source());
  EXPECT_EQ(u"Hungarian", read.Collation);
  EXPECT_EQ(1000, read.Capacity);
}

TEST_F(BPlusDataFileTest, RefusalsLeaveNoFile) {
  struct TCase {
    const char16_t* First;
    int8_t Type;
    int32_t StringLength;
    const char* Description;
  };
  // The first case has the wrong type in front. The second has a valid record id, but its
  // 2100-character string makes the record larger than kMaxRecordSize.
  const TCase cases[] = {
      {u"Name", kColumnTypeInteger, 10, "First column must be a record id"},
      {u"_XXX", kColumnTypeRecordId, 2100, "Record size"},
  };
  for (const TCase& c : cases) {
    TTableDefs defs;
    defs.Columns.Add(c.First, TDozDataType::GetDataType(c.Type, false, 6), 0);
    defs.Columns.Add(TDozColumnDef::CreateStringColumnDef(
        u"S", TDozDataType::GetStringType(kColumnTypeString, true, c.StringLength, String(), 6),
        kColumnNullable, String()));
    TdwCryptor cryptor;
    auto file = MakeFile(u"N.tdbt");
    // These refusals answer the general -9999; the cause is in the last error's code, 117, and its
    // message.
    EXPECT_EQ(-9999, file->NewFile(6, cryptor, 10, String(), defs.Types, defs.Columns, defs.Checks,
                                   defs.Keys, defs.ForeignKeys));
    EXPECT_EQ(117, FServices.LastErrorCode());
    EXPECT_NE(std::string::npos, ToUtf8(FServices.LastErrorMsg()).find(c.Description));
    EXPECT_FALSE(FFs.FileExists(u"N.tdbt"));
  }
  // A key the method cannot use: the file already made is deleted again.
  TTableDefs defs;
  AddColumns(defs);
  // A method is chosen but SetKey is not called. Unlike the cases above, the result is the negated
  // code itself, -186.
  TdwCryptor noKey;
  noKey.SetEncryptionMethod(emRijndael);
  auto file = MakeFile(u"N.tdbt");
  EXPECT_EQ(-186, file->NewFile(6, noKey, 10, String(), defs.Types, defs.Columns, defs.Checks,
                                defs.Keys, defs.ForeignKeys));
  EXPECT_FALSE(FFs.FileExists(u"N.tdbt"));
}

TEST_F(BPlusDataFileTest, LargestRecordWorksThroughSplits) {
  TTableDefs defs;
  defs.Columns.Add(u"_XXX", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0);
  // With the 2039 bytes that the largest item may take on a 4096-byte page, this leaves 2032
  // characters for the string.
  const int32_t room = TDozBPlusDataFile::kMaxRecordSize - 4 - 3;  // flag byte, prefix and end
  defs.Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"S", TDozDataType::GetStringType(kColumnTypeString, true, room, String(), 6),
      kColumnNullable, String()));
  ASSERT_LE(defs.Columns.RecordSize(), TDozBPlusDataFile::kMaxRecordSize);
  EXPECT_EQ(TDozBPlusTree::MaxItemSize(4096), TDozBPlusDataFile::kMaxRecordSize);
  TdwCryptor cryptor;
  auto file = Create(u"L.tdbt", defs, cryptor);
  const int32_t size = file->RecordSize();
  // Descending ids put each new record in front of all the others. A leaf holds no more than two
  // records of the full 2039 bytes (10 + 2 * 2041 = 4092 of 4096), so leaves split again and
  // again.
  for (int32_t id = 200; id >= 1; --id)
    ASSERT_EQ(id, file->InsertRecord(Record(size, id, id).data())) << id;
  // Deleting the odd ids leaves 100 records, and 2 becomes the first.
  for (int32_t id = 1; id <= 200; id += 2) ASSERT_EQ(0, file->DeleteRecord(id));
  EXPECT_EQ(100, file->RecordCount());
  EXPECT_EQ(2, file->GetFirstRecordNo());
}

TEST_F(BPlusDataFileTest, FailedRewriteKeepsTheOldRecord) {
  TTableDefs defs;
  defs.Columns.Add(u"_XXX", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0);
  defs.Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"S", TDozDataType::GetStringType(kColumnTypeString, true, 1300, String(), 6),
      kColumnNullable, String()));
  TdwCryptor cryptor;
  int32_t size = 0;
  {
    auto file = Create(u"W.tdbt", defs, cryptor);
    size = file->RecordSize();
    // Each record is over 1300 bytes, so no more than three fit a leaf, and 40 records spread over
    // at least 14 leaves.
    for (int32_t id = 1; id <= 40; ++id) file->InsertRecord(Record(size, id, id).data());
    ASSERT_EQ(0, file->Flush());
  }
  TTableDefs read;
  auto file = MakeFile(u"W.tdbt");
  ASSERT_EQ(0, OpenInto(*file, read, cryptor));
  // The first leaves are cached; the last one must come from the file, and that read fails.
  for (int32_t id = file->GetFirstRecordNo(); id > 0 && id <= 6; id = file->GetNextRecordNo(id)) {
  }
  os::ArmFileFault(u"W.tdbt", os::FileOperation::Read, 1, os::FaultKind::IoError, true);
  // Changing id 1 to 1000 moves the record from the first leaf to the end of the tree, so the
  // rewrite needs a leaf that is not cached.
  EXPECT_LT(file->WriteRecord(1, Record(size, 1000, 7).data()), 0);
  // Disarmed before the checks, whose own reads must not meet the fault.
  os::DisarmFileFaults();
  Bytes got(size);
  ASSERT_EQ(0, file->ReadRecord(1, got.data()));
  EXPECT_EQ(Record(size, 1, 1), got);
  EXPECT_EQ(-19, file->ReadRecord(1000, got.data()));
  // The count matters as well as the two reads: a half-done move would leave 39 or 41 records.
  EXPECT_EQ(40, file->RecordCount());
}

TEST_F(BPlusDataFileTest, WrongFilesAndKeys) {
  TTableDefs defs;
  AddColumns(defs);
  TdwCryptor blowfish;
  blowfish.SetEncryptionMethod(emBlowfish);
  blowfish.SetKey(u"right");
  // The object is a temporary, destroyed at the end of this statement, so the file is released
  // before it is opened with the wrong key.
  Create(u"K.tdbt", defs, blowfish)->Flush();
  TTableDefs read;
  TdwCryptor wrong;
  wrong.SetKey(u"wrong");
  auto file = MakeFile(u"K.tdbt");
  EXPECT_EQ(38, OpenInto(*file, read, wrong));
  EXPECT_FALSE(file->IsOpen());
  // A heap file is no B+ tree file.
  {
    TTableDefs heapDefs;
    AddColumns(heapDefs);
    TdwCryptor none;
    TDozHeapDataFile heap(FServices, MakeStorage(u"H.tdbt"));
    ASSERT_EQ(0, heap.NewFile(6, none, 10, String(), heapDefs.Types, heapDefs.Columns,
                              heapDefs.Checks, heapDefs.Keys, heapDefs.ForeignKeys));
    heap.Flush();
  }
  TTableDefs other;
  TdwCryptor none;
  // The same code as for a damaged header, which the next test expects.
  EXPECT_EQ(134, OpenInto(*MakeFile(u"H.tdbt"), other, none));
}

TEST_F(BPlusDataFileTest, ACountBeyondThePagesIsADamagedHeader) {
  TTableDefs defs;
  AddColumns(defs);
  TdwCryptor none;
  {
    auto file = Create(u"N.tdbt", defs, none);
    const int32_t size = file->RecordSize();
    for (int32_t id : {1, 2, 3}) file->InsertRecord(Record(size, id, id).data());
    ASSERT_EQ(0, file->Flush());
  }
  const Bytes sound = FileBytes("N.tdbt");
  // The tree header starts at byte 11 and its item count lies 18 bytes further, at byte 29.
  // Checking for 3 here proves that the loop below overwrites the right field.
  ASSERT_EQ(3, LittleEndianAt(sound, 11 + 18, 4));  // the tree header's item count
  // One count is far more than the file's pages could hold and the other is negative. Each round
  // starts from the sound bytes, so the count is the only damage.
  for (int32_t count : {100000, -1}) {
    SCOPED_TRACE(count);
    Bytes b = sound;
    std::memcpy(b.data() + 11 + 18, &count, 4);
    storagetest::WriteFileBytes(PathOf("N.tdbt"), b);
    TTableDefs read;
    auto file = MakeFile(u"N.tdbt");
    EXPECT_EQ(134, OpenInto(*file, read, none));
    EXPECT_FALSE(file->IsOpen());
  }
}

}  // namespace
}  // namespace doz
