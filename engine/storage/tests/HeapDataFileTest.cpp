// Tests of the heap data file and the header stream it shares with the B+ tree file: the stored
// layout of a new level-6 file, records and their encryption, the reserve after the header
// stream, every column type, key, check and foreign key read back, refusals on create and open,
// and the limits of the index-name block.
#include "engine/storage/DozHeapDataFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/storage/tests/TableFileTestSupport.h"
#include "platform/os/OsFiles.h"

namespace doz {
namespace {

using storagetest::Bytes;
using storagetest::EngineErrorCode;
using storagetest::LittleEndianAt;

// The table definition a test creates or reads back.
struct TTableDefs {
  TDozTypeDefs Types{true};
  TDozColumnDefs Columns;
  TDozNamedDefs Checks;
  TDozCandidateKeyDefs Keys{true};
  TDozForeignKeyDefs ForeignKeys{true};
  // AddEveryColumn sets another value, so a capacity that Open failed to read would stay 1000 and
  // be noticed.
  int32_t Capacity = 1000;
  String Collation = u"";
};

// Record id, a string of 20 and a memo.
void AddSmallColumns(TTableDefs& Defs, int16_t Level) {
  Defs.Columns.Add(u"ID", TDozDataType::GetDataType(kColumnTypeRecordId, false, Level), 0);
  Defs.Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"Name", TDozDataType::GetStringType(kColumnTypeString, true, 20, String(), Level),
      kColumnNullable, String()));
  Defs.Columns.Add(u"Notes", TDozDataType::GetDataType(kColumnTypeMemo, true, Level),
                   kColumnNullable);
}

class HeapDataFileTest : public storagetest::TableFiles {
 protected:
  // Builds the object only. NewFile must create the stored file, or OpenInto open an existing one,
  // before records can be used.
  std::unique_ptr<TDozHeapDataFile> MakeFile(const String& Name) {
    return std::make_unique<TDozHeapDataFile>(FServices, MakeStorage(Name));
  }
  // Creates the file with the definitions; the file stays open.
  std::unique_ptr<TDozHeapDataFile> Create(const String& Name, int16_t Level, TTableDefs& Defs,
                                           TdwCryptor& Cryptor) {
    auto file = MakeFile(Name);
    // NewFile reports by a return code, 0 or a negative error number. The check is not fatal, so
    // the object is returned even when creation failed.
    EXPECT_EQ(0, file->NewFile(Level, Cryptor, Defs.Capacity, Defs.Collation, Defs.Types,
                               Defs.Columns, Defs.Checks, Defs.Keys, Defs.ForeignKeys))
        << ToUtf8(FServices.LastErrorMsg());
    return file;
  }
  // Opens the file into Defs; answers the engine error raised, 0 when none.
  int16_t OpenInto(TDozHeapDataFile& File, TTableDefs& Defs, TdwCryptor& Cryptor) {
    // The storage has to be open before the table can read its header from it. Open raises its
    // errors, so the codes here are positive, unlike the negative ones that NewFile and the record
    // methods return. The cryptor needs just its key beforehand; Open sets the method from the
    // header.
    return EngineErrorCode([&] {
      File.Storage().Open(false, false);
      File.Open(false, false, Cryptor, Defs.Capacity, Defs.Collation, Defs.Types, Defs.Columns,
                Defs.Checks, Defs.Keys, Defs.ForeignKeys);
    });
  }
  // Every byte has the same value, so the first stored byte is enough to tell which record lies at
  // a position.
  Bytes Record(uint8_t Fill, int32_t Size) { return Bytes(static_cast<size_t>(Size), Fill); }
};

TEST_F(HeapDataFileTest, NewLevel6FileHasTheStoredLayout) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", 6, defs, cryptor);
  ASSERT_EQ(0, file->Flush());
  Bytes b = FileBytes("T.tdbt");
  // Four bytes of magic, the level as a 16-bit number, then a byte that is 1 in this unencrypted
  // file and 5 in the Blowfish test below.
  const Bytes start{0x64, 0xAA, 0x57, 0xFF, 0x06, 0x00, 0x01};
  ASSERT_GE(b.size(), 16384u);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), b.begin()));
  // The record count is the 32-bit number at 7, and later tests read it from there as well.
  EXPECT_EQ(0, LittleEndianAt(b, 7, 4));
  EXPECT_EQ(1, LittleEndianAt(b, 15, 4));
  EXPECT_EQ(16384, file->FileOffset());
  // The header stream's block stores its size at 4525 and starts right after those four bytes, at
  // 4529. Here it reaches exactly to the first record: 16384 - 4529 = 11855 bytes.
  EXPECT_EQ(16384 - 4529, LittleEndianAt(b, 4525, 4));
  EXPECT_EQ(kRecordNotFound, file->GetFirstRecordNo());

  const int32_t size = file->RecordSize();
  // InsertRecord answers the number of the new record, counted from 1, not a zero for success.
  for (uint8_t i = 1; i <= 3; ++i) EXPECT_EQ(i, file->InsertRecord(Record(i, size).data()));
  ASSERT_EQ(0, file->Flush());
  b = FileBytes("T.tdbt");
  EXPECT_EQ(3, b[7]);
  // The file grows by whole blocks of 8192 bytes: three small records take it from 16384 to 24576.
  EXPECT_EQ(24576u, b.size());
  // Records lie one after another with nothing between them, so record r starts at 16384 + (r - 1)
  // * size.
  for (int32_t r = 1; r <= 3; ++r) EXPECT_EQ(r, b[16384 + static_cast<size_t>(r - 1) * size]) << r;
}

// Appends whose count is put off still reach the header's count at every flush and at close,
// so a reopen reads every record.
TEST_F(HeapDataFileTest, DeferredRecordCountReachesTheHeaderAtEachFlush) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", 6, defs, cryptor);
  const int32_t size = file->RecordSize();
  ASSERT_EQ(0, file->Flush());
  file->DeferRecordCount();
  for (uint8_t i = 1; i <= 3; ++i) EXPECT_EQ(i, file->InsertRecord(Record(i, size).data()));
  // The count in memory is right at once; it is the number in the header that waits for the flush.
  EXPECT_EQ(3, file->RecordCount());
  ASSERT_EQ(0, file->Flush());
  EXPECT_EQ(3, LittleEndianAt(FileBytes("T.tdbt"), 7, 4));
  // The deferral outlives a flush: DeferRecordCount is not called again, and these two appends
  // still reach the header at the next flush.
  for (uint8_t i = 4; i <= 5; ++i) EXPECT_EQ(i, file->InsertRecord(Record(i, size).data()));
  ASSERT_EQ(0, file->Flush());
  EXPECT_EQ(5, LittleEndianAt(FileBytes("T.tdbt"), 7, 4));
  EXPECT_EQ(6, file->InsertRecord(Record(6, size).data()));
  // Puts the waiting count into the header explicitly. The flush after it is still needed to bring
  // it to the file.
  ASSERT_EQ(0, file->StoreDeferredRecordCount());
  ASSERT_EQ(0, file->Flush());
  EXPECT_EQ(6, LittleEndianAt(FileBytes("T.tdbt"), 7, 4));
  // The first object has to let go of the file before a second one opens it.
  file->Close();
  auto again = MakeFile(u"T.tdbt");
  TTableDefs read;
  ASSERT_EQ(0, OpenInto(*again, read, cryptor));
  EXPECT_EQ(6, again->RecordCount());
  Bytes got(size);
  ASSERT_EQ(0, again->ReadRecord(6, got.data()));
  EXPECT_EQ(Record(6, size), got);
}

// Appends undone while their count is put off leave the count the file holds: the refresh after
// the undo reads it, and no later flush writes the undone count over it.
TEST_F(HeapDataFileTest, UndoneDeferredAppendsLeaveTheFlushedCount) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", 6, defs, cryptor);
  const int32_t size = file->RecordSize();
  for (uint8_t i = 1; i <= 2; ++i) EXPECT_EQ(i, file->InsertRecord(Record(i, size).data()));
  // This flush fixes the state the undo must return to: two records and a count of 2 in the file.
  ASSERT_EQ(0, file->Flush());
  file->DeferRecordCount();
  for (uint8_t i = 3; i <= 5; ++i) EXPECT_EQ(i, file->InsertRecord(Record(i, size).data()));
  // Undo drops the three unflushed appends, and Invalidate then makes the file object read its
  // count anew. Without the second step it could go on answering 5.
  file->Undo();
  file->Invalidate();
  EXPECT_EQ(2, file->RecordCount());
  // Shows that no count of 5 is still waiting to be written.
  ASSERT_EQ(0, file->Flush());
  EXPECT_EQ(2, LittleEndianAt(FileBytes("T.tdbt"), 7, 4));
  // The undone numbers are free again, so the next append becomes record 3.
  EXPECT_EQ(3, file->InsertRecord(Record(9, size).data()));
  ASSERT_EQ(0, file->Flush());
  EXPECT_EQ(3, LittleEndianAt(FileBytes("T.tdbt"), 7, 4));
}

TEST_F(HeapDataFileTest, RecordNavigationAndTheLastRecordDeleted) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", 6, defs, cryptor);
  const int32_t size = file->RecordSize();
  for (uint8_t i = 1; i <= 3; ++i) file->InsertRecord(Record(i, size).data());
  EXPECT_EQ(1, file->GetFirstRecordNo());
  EXPECT_EQ(3, file->GetLastRecordNo());
  // Stepping past either end answers kRecordNotFound, neither 0 nor a number outside the table.
  EXPECT_EQ(kRecordNotFound, file->GetPrevRecordNo(1));
  EXPECT_EQ(kRecordNotFound, file->GetNextRecordNo(3));
  EXPECT_EQ(3, file->GetNextRecordNo(2));
  // Record numbers start at 1, so 0 is refused with a code and nothing is written.
  EXPECT_EQ(-3, file->WriteRecord(0, Record(9, size).data()));
  ASSERT_EQ(0, file->WriteRecord(2, Record(7, size).data()));
  // Deleting "record 1" drops the last record: the caller has moved it into place before.
  ASSERT_EQ(0, file->DeleteRecord(1));
  EXPECT_EQ(2, file->RecordCount());
  Bytes got(size);
  // Record 3 was the one that went, so record 2 still holds the bytes written to it above.
  ASSERT_EQ(0, file->ReadRecord(2, got.data()));
  EXPECT_EQ(Record(7, size), got);
  file->Clear();
  EXPECT_EQ(0, file->RecordCount());
  // With no last record to drop, the delete answers -19 and the count stays 0.
  EXPECT_EQ(-19, file->DeleteRecord(1));
  ASSERT_EQ(0, file->Flush());
  EXPECT_EQ(0, LittleEndianAt(FileBytes("T.tdbt"), 7, 4));
}

TEST_F(HeapDataFileTest, RecordIdCounter) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", 6, defs, cryptor);
  EXPECT_EQ(1, file->ObtainNewRecordId());
  EXPECT_EQ(2, file->ObtainNewRecordId());
  file->RevokeRecordId(5);  // not the last one handed out: nothing changes
  // ReadNextRecordId only looks at the counter. After 1 and 2 were handed out it stands at 3, and
  // reading it leaves it there.
  EXPECT_EQ(3, file->ReadNextRecordId());
  // 2 was the last number handed out, so the counter steps back and 2 will be given again.
  file->RevokeRecordId(2);
  EXPECT_EQ(2, file->ReadNextRecordId());
}

TEST_F(HeapDataFileTest, BlowfishRecordsAndTheKeyCheck) {
  TTableDefs plainDefs, defs;
  AddSmallColumns(plainDefs, 6);
  AddSmallColumns(defs, 6);
  TdwCryptor plain, blowfish;
  blowfish.SetEncryptionMethod(emBlowfish);
  blowfish.SetKey(u"right key");
  // Both files get the same columns and the same record, so differing bytes at 16384 can come from
  // the encryption alone.
  auto plainFile = Create(u"P.tdbt", 6, plainDefs, plain);
  auto file = Create(u"B.tdbt", 6, defs, blowfish);
  const int32_t size = file->RecordSize();
  const Bytes record = Record(0x41, size);
  plainFile->InsertRecord(record.data());
  file->InsertRecord(record.data());
  ASSERT_EQ(0, plainFile->Flush());
  ASSERT_EQ(0, file->Flush());
  file->Close();
  const Bytes b = FileBytes("B.tdbt");
  const Bytes p = FileBytes("P.tdbt");
  // The header byte at 6 records the method, which lets a later open do without being told it.
  EXPECT_EQ(5, b[6]);
  EXPECT_FALSE(std::equal(b.begin() + 16384, b.begin() + 16384 + size, p.begin() + 16384));

  TTableDefs wrongDefs;
  TdwCryptor wrong;
  // Only a key is given, no method. The open takes the method from the header and refuses the key
  // by the header's check, before any record is read.
  wrong.SetKey(u"wrong key");
  auto reopened = MakeFile(u"B.tdbt");
  EXPECT_EQ(38, OpenInto(*reopened, wrongDefs, wrong));
  // A refused open must close the storage again; the second try below relies on that when it opens
  // the same object.
  EXPECT_FALSE(reopened->IsOpen());
  // EngineErrorCode gives only the number, so the open is repeated here to see the text of the
  // message.
  try {
    TTableDefs d;
    reopened->Storage().Open(false, false);
    reopened->Open(false, false, wrong, d.Capacity, d.Collation, d.Types, d.Columns, d.Checks,
                   d.Keys, d.ForeignKeys);
  } catch (const EDozEngine& e) {
    EXPECT_EQ(u"The supplied user credentials are invalid", e.Message());
  }

  TTableDefs readDefs;
  TdwCryptor right;
  right.SetKey(u"right key");
  auto again = MakeFile(u"B.tdbt");
  ASSERT_EQ(0, OpenInto(*again, readDefs, right));
  // The cryptor came with a key alone, so the method it now holds was set by the open.
  EXPECT_EQ(emBlowfish, right.EncryptionMethod());
  Bytes got(size);
  ASSERT_EQ(0, again->ReadRecord(1, got.data()));
  EXPECT_EQ(record, got);
}

// Records read while the cache is at its limit, in an order that jumps about the file (most of
// them straight from the file): a record changed since the last flush reads as changed, every
// other one as stored, encrypted or not.
TEST_F(HeapDataFileTest, RecordsReadAtTheCacheLimitAreTheLastWritten) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "blowfish" : "plain");
    TTableDefs defs;
    AddSmallColumns(defs, 6);
    TdwCryptor cryptor;
    if (encrypted) {
      cryptor.SetEncryptionMethod(emBlowfish);
      cryptor.SetKey(u"walk key");
    }
    auto file = Create(encrypted ? u"E.tdbt" : u"P.tdbt", 6, defs, cryptor);
    const int32_t size = file->RecordSize();
    constexpr int32_t kCount = 5000;
    auto recordOf = [&](int32_t No, int32_t Generation) {
      Bytes r(static_cast<size_t>(size));
      // The value depends on the record number, the position in the record and the generation,
      // modulo 256. Byte 0 of record 2 is 14 in generation 0 and 15 in generation 1, so a stale
      // record or one read at a shifted position does not compare equal.
      for (int32_t i = 0; i < size; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(No * 7 + i + Generation);
      return r;
    };
    for (int32_t no = 1; no <= kCount; ++no) ASSERT_EQ(no, file->InsertRecord(recordOf(no, 0).data()));
    // From here the file holds generation 0 of every record, and the cached pages are clean and
    // may be dropped.
    ASSERT_EQ(0, file->Flush());
    FManager.RegisterClient(1, 16);  // two units; the clean ones beyond go
    // The small limit is registered before the large one is withdrawn, so a registration stands
    // throughout. The end of the loop swaps them back in the same way.
    FManager.UnregisterClient(1, FCacheBytes);
    const std::vector<int32_t> changed = {2, 3, 2500, kCount};
    // These are left unflushed on purpose: their new bytes exist only in the cache, and a read
    // that went straight to the file would bring back generation 0.
    for (int32_t no : changed) ASSERT_EQ(0, file->WriteRecord(no, recordOf(no, 1).data()));
    Bytes got(static_cast<size_t>(size));
    for (int32_t k = 0; k < kCount; ++k) {
      // 769 and 5000 have no common factor, so the walk visits each record exactly once: 1, 770,
      // 1539 and so on, wrapping round at 5000.
      const int32_t no = 1 + static_cast<int32_t>((int64_t{k} * 769) % kCount);
      ASSERT_EQ(0, file->ReadRecord(no, got.data()));
      const bool isChanged = std::find(changed.begin(), changed.end(), no) != changed.end();
      ASSERT_EQ(recordOf(no, isChanged ? 1 : 0), got) << no;
    }
    FManager.RegisterClient(1, FCacheBytes);
    FManager.UnregisterClient(1, 16);
  }
}

TEST_F(HeapDataFileTest, WrongMagicAndUnknownLevels) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  // The file object is a temporary and is gone at the end of the statement, so the bytes are read
  // after it has let go of the file.
  Create(u"T.tdbt", 6, defs, cryptor)->Flush();
  const Bytes good = FileBytes("T.tdbt");
  struct TCase {
    size_t Offset;
    Bytes Patch;
    int16_t Code;
  };
  // Each patch overwrites the bytes at Offset in a copy of a good header; Code is the error Open
  // must raise.
  const TCase cases[] = {
      {0, {0, 0, 0, 0}, 124},           // magic 0
      {0, {0, 0, 0, 0, 7, 0}, 124},     // the magic is checked before the level
      {4, {7, 0}, 134},                 // level 7
      {4, {1, 0}, 134},                 // level 1: its positions overlap the magic
      {4525, {0xFF, 0xFF, 0, 0}, 134},  // a stream block running past the file
  };
  for (const TCase& c : cases) {
    // Starts from the good bytes each time, so the damage of one case does not carry over into the
    // next.
    Bytes b = good;
    std::copy(c.Patch.begin(), c.Patch.end(), b.begin() + c.Offset);
    storagetest::WriteFileBytes(PathOf("X.tdbt"), b);
    TTableDefs read;
    TdwCryptor none;
    auto file = MakeFile(u"X.tdbt");
    EXPECT_EQ(c.Code, OpenInto(*file, read, none)) << c.Offset;
    // Open raises its error after the storage was opened, so it also has to close it.
    EXPECT_FALSE(file->IsOpen());
  }
}

TEST_F(HeapDataFileTest, RefusedLevelsAndMethodsLeaveNoFile) {
  struct TCase {
    int16_t Level;
    TdwEncryptionMethod Method;
    const char16_t* Key;
    int16_t Code;
  };
  // Level 1 cannot be created at all. The other -117 cases pair a method with a level that does
  // not take it: Blowfish works from level 4 in these tests, and emClassic1 at level 3 but not at
  // 4. A method the level does take, but without a key, gives -186.
  const TCase cases[] = {
      {1, emNone, u"", -117},        {3, emBlowfish, u"k", -117},
      {3, emClassic5, u"a;b", -117}, {4, emClassic1, u"a;1", -117},
      {6, emClassic5, u"a;b", -117}, {6, emBlowfish, u"", -186},  // no key
  };
  for (const TCase& c : cases) {
    TTableDefs defs;
    AddSmallColumns(defs, c.Level);
    TdwCryptor cryptor;
    cryptor.SetEncryptionMethod(c.Method);
    cryptor.SetKey(c.Key);
    auto file = MakeFile(u"R.tdbt");
    EXPECT_EQ(c.Code, file->NewFile(c.Level, cryptor, 10, String(), defs.Types, defs.Columns,
                                    defs.Checks, defs.Keys, defs.ForeignKeys))
        << c.Level;
    // The refusal has to come before anything is created, or a useless file would block the next
    // NewFile of that name.
    EXPECT_FALSE(FFs.FileExists(u"R.tdbt"));
  }
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  Create(u"T.tdbt", 6, defs, cryptor)->Flush();
  auto again = MakeFile(u"T.tdbt");
  // NewFile does not overwrite: an existing file gives -72.
  EXPECT_EQ(-72, again->NewFile(6, cryptor, 10, String(), defs.Types, defs.Columns, defs.Checks,
                                defs.Keys, defs.ForeignKeys));
}

// Every column type, with keys, checks and foreign keys.
void AddEveryColumn(TTableDefs& Defs, int16_t Level) {
  // Later code addresses these columns by position (3 is Small, 10 Parent, 14 In), so new ones
  // belong at the end.
  auto& c = Defs.Columns;
  c.Add(u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, Level), 0);
  auto* id = static_cast<TDozRecordIdColumnDef*>(c.GetColumnDef(0));
  id->SetIndexSpec(u"Id");
  id->SetUniqueIdInfo(true);
  c.Add(u"Ch", TDozDataType::GetDataType(kColumnTypeChar, true, Level), kColumnNullable);
  // Below level 5 a table keeps a three-letter collation name and its columns none of their own.
  const String collation = Level >= 5 ? u"Hungarian" : u"";
  c.Add(TDozColumnDef::CreateStringColumnDef(
      u"Str", TDozDataType::GetStringType(kColumnTypeString, true, 30, collation, Level),
      kColumnNullable, collation));
  c.Add(u"Small", TDozDataType::GetDataType(kColumnTypeSmallInt, true, Level), kColumnNullable);
  c.Add(u"Fl", TDozDataType::GetFloatType(kColumnTypeFloat, true, 3, Level), kColumnNullable);
  c.Add(u"By", TDozDataType::GetDataType(kColumnTypeByte, true, Level), kColumnNullable);
  c.Add(u"Bo", TDozDataType::GetDataType(kColumnTypeBoolean, true, Level), kColumnNullable);
  c.Add(u"Da", TDozDataType::GetDataType(kColumnTypeDate, true, Level), kColumnNullable);
  // Columns without a collation of their own take the table's.
  c.Add(u"Me", TDozDataType::GetStringType(kColumnTypeMemo, true, 0, collation, Level),
        kColumnNullable);
  c.Add(u"En", TDozDataType::GetEnumType(true, false, u"red,green,blue", u',', u'\0', Level),
        kColumnNullable);
  // "@" stands for the table itself. The link is read back as the table's own name, which
  // ExpectSameDefinitions and the unknown-extension test allow for.
  auto link = std::make_unique<TDozAdlColumnDef>(
      u"Parent", TDozDataType::GetDataType(kColumnTypeLink, true, Level), kColumnNullable, u"@");
  c.Add(std::move(link));
  c.Add(u"Bl", TDozDataType::GetDataType(kColumnTypeBlob, true, Level), kColumnNullable);
  c.Add(std::make_unique<TDozAdlColumnDef>(
      u"Rel", TDozDataType::GetDataType(kColumnTypeRelation, false, Level), 0, u"Other"));
  c.Add(u"Ti", TDozDataType::GetDateTimeType(kColumnTypeTime, true, 3, Level), kColumnNullable);
  c.Add(u"In", TDozDataType::GetDataType(kColumnTypeInteger, true, Level), kColumnNullable);
  c.Add(u"Ts", TDozDataType::GetDataType(kColumnTypeTimeStamp, true, Level), kColumnNullable);
  // These types exist from level 5 on, so the level-4 round trip runs without them.
  if (Level >= 5) {
    c.Add(TDozColumnDef::CreateStringColumnDef(
        u"WStr", TDozDataType::GetStringType(kColumnTypeWideString, true, 12, u"Hungarian", Level),
        kColumnNullable, String()));
    c.Add(u"WMe", TDozDataType::GetStringType(kColumnTypeWideMemo, true, 0, u"Hungarian", Level),
          kColumnNullable);
    c.Add(u"Big", TDozDataType::GetDataType(kColumnTypeBigInt, true, Level), kColumnNullable);
    c.Add(u"Gu", TDozDataType::GetDataType(kColumnTypeGuid, true, Level), kColumnNullable);
  }
  // Small is calculated from In, and In from Small below. The test only stores the sources and
  // reads them back; nothing is evaluated.
  c.GetColumnDef(3)->SetCalculation(
      std::make_unique<storagetest::TSourceCalculation>(tesZuvudOD, u"$In + 1"));
  // Below level 5 every expression is procedural.
  c.GetColumnDef(14)->SetCalculation(std::make_unique<storagetest::TSourceCalculation>(
      Level >= 5 ? tesReradUVI : tesZuvudOD, u"Small * 2"));
  Defs.Keys.Add(new TDozCandidateKeyDef(u"PK", u"Id", true));
  Defs.Keys.Add(new TDozCandidateKeyDef(u"UK", u"Str,Small", false));
  Defs.Checks.Add(std::make_unique<TDozCheckDef>(
      u"Positive", std::make_unique<storagetest::TSourceCondition>(tesReradUVI, u"Small > 0")));
  Defs.Checks.Add(std::make_unique<TDozCheckDef>(
      u"Procedural", std::make_unique<storagetest::TSourceCondition>(tesZuvudOD, u"$Small < 9")));
  // CreateStr answers a unique_ptr, and release hands its object to the list. Passing get()
  // instead would leave the list with an object deleted at the end of the statement.
  Defs.ForeignKeys.Add(
      TDozForeignKeyDef::CreateStr(u"FK", u"In", u"Other", u"Num", traCascade, traSetNull)
          .release());
  Defs.Capacity = 123456;
  Defs.Collation = collation;
}

// A holds the definitions as written, B those read back, and the two are not interchangeable: the
// link name "@", option bit 7 and the syntax of checks are translated on A's side. A failed ASSERT
// leaves only this function, and the calling test goes on.
void ExpectSameDefinitions(const TTableDefs& A, const TTableDefs& B, const String& OwnName) {
  ASSERT_EQ(A.Columns.Count(), B.Columns.Count());
  EXPECT_EQ(A.Columns.RecordSize(), B.Columns.RecordSize());
  EXPECT_EQ(A.Capacity, B.Capacity);
  EXPECT_EQ(A.Collation, B.Collation);
  for (int32_t i = 0; i < A.Columns.Count(); ++i) {
    const TDozColumnDef& a = *A.Columns.GetColumnDef(i);
    const TDozColumnDef& b = *B.Columns.GetColumnDef(i);
    SCOPED_TRACE(ToUtf8(a.Name));
    EXPECT_EQ(a.Name, b.Name);
    // Registry types compare by identity; a date or time stamp keeps no precision in the header.
    if (a.ColumnType() == kColumnTypeDate || a.ColumnType() == kColumnTypeTimeStamp) {
      EXPECT_EQ(a.DataType->ColumnType(), b.DataType->ColumnType());
      EXPECT_EQ(a.DataType->DataSize(), b.DataType->DataSize());
    } else {
      // Compares pointers: equal definitions must lead to the same registered type object, not to
      // a look-alike.
      EXPECT_EQ(a.DataType, b.DataType);
    }
    // Level-4 descriptors mark their options with bit 7.
    EXPECT_EQ(a.Options & 0xFF7F, b.Options & ~kColumnLevel4Descriptor);
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(a.Position, b.Position);
    EXPECT_EQ(a.CalculationSource(), b.CalculationSource());
    if (a.Calculation()) {
      EXPECT_EQ(a.Calculation()->Kind(), b.Calculation()->Kind());
    }
    if (auto* la = dynamic_cast<const TDozAdlColumnDef*>(&a)) {
      auto* lb = dynamic_cast<const TDozAdlColumnDef*>(&b);
      // The pointer cast gives null when the column came back as another class, and this check
      // must stop before lb is used. The reference casts below throw std::bad_cast in that case.
      ASSERT_NE(nullptr, lb);
      EXPECT_EQ(la->LinkedTable == u"@" ? OwnName : la->LinkedTable, lb->LinkedTable);
    }
    if (auto* ta = dynamic_cast<const TDozTextColumnDef*>(&a)) {
      EXPECT_EQ(ta->CollationName(), dynamic_cast<const TDozTextColumnDef&>(b).CollationName());
    }
    if (auto* ra = dynamic_cast<const TDozRecordIdColumnDef*>(&a)) {
      auto& rb = dynamic_cast<const TDozRecordIdColumnDef&>(b);
      EXPECT_EQ(ra->IndexSpec(), rb.IndexSpec());
      EXPECT_EQ(ra->UniqueIdInfo(), rb.UniqueIdInfo());
    }
  }
  ASSERT_EQ(A.Keys.Count(), B.Keys.Count());
  for (int32_t i = 0; i < A.Keys.Count(); ++i) {
    EXPECT_EQ(A.Keys.GetItem(i)->Name(), B.Keys.GetItem(i)->Name());
    EXPECT_EQ(A.Keys.GetItem(i)->IsPrimaryKey(), B.Keys.GetItem(i)->IsPrimaryKey());
    EXPECT_EQ(A.Keys.GetItem(i)->ColumnNamesStr(), B.Keys.GetItem(i)->ColumnNamesStr());
  }
  ASSERT_EQ(A.Checks.Count(), B.Checks.Count());
  for (int32_t i = 0; i < A.Checks.Count(); ++i) {
    EXPECT_EQ(A.Checks.GetItem(i)->Name(), B.Checks.GetItem(i)->Name());
    const TDozCondition* a = static_cast<const TDozCheckDef*>(A.Checks.GetItem(i))->Condition();
    const TDozCondition* b = static_cast<const TDozCheckDef*>(B.Checks.GetItem(i))->Condition();
    EXPECT_EQ(a->Source(), b->Source());
    // Below level 5 every expression is procedural.
    const bool levelFive = A.Columns.GetColumnDef(0)->DataType->Level() >= 5;
    // The written syntax counts only from level 5 on; below it, each check must come back as
    // tesZuvudOD whatever it was given.
    EXPECT_EQ(levelFive ? a->Syntax() : tesZuvudOD, b->Syntax());
  }
  ASSERT_EQ(A.ForeignKeys.Count(), B.ForeignKeys.Count());
  for (int32_t i = 0; i < A.ForeignKeys.Count(); ++i) {
    const TDozForeignKeyDef& a = *A.ForeignKeys.GetItem(i);
    const TDozForeignKeyDef& b = *B.ForeignKeys.GetItem(i);
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.ColumnNamesStr(), b.ColumnNamesStr());
    EXPECT_EQ(a.ParentTableName(), b.ParentTableName());
    EXPECT_EQ(a.ParentColumnNamesStr(), b.ParentColumnNamesStr());
    EXPECT_EQ(a.UpdateAction(), b.UpdateAction());
    EXPECT_EQ(a.DeleteAction(), b.DeleteAction());
  }
}

class HeapHeaderRoundTrip : public HeapDataFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeapHeaderRoundTrip, EveryColumnTypeKeysChecksAndForeignKeysReadBack) {
  const auto level = static_cast<int16_t>(GetParam());
  // The extension goes with the level: .tdbt from level 6, .dat before.
  const String name = level >= 6 ? u"Films.tdbt" : u"Films.dat";
  TTableDefs defs;
  AddEveryColumn(defs, level);
  TdwCryptor cryptor;
  {
    auto file = Create(name, level, defs, cryptor);
    file->IndexNames().Add(u"ByName");
    // Index names have a block of their own in the header. Changing the list alters memory only,
    // until WriteIndexNames stores it.
    ASSERT_EQ(0, file->WriteIndexNames());
    ASSERT_EQ(0, file->Flush());
  }
  TTableDefs read;
  TdwCryptor none;
  auto file = MakeFile(name);
  ASSERT_EQ(0, OpenInto(*file, read, none)) << ToUtf8(FServices.LastErrorMsg());
  // The table name expected for the "@" link is the file name without its known extension.
  ExpectSameDefinitions(defs, read, u"Films");
  ASSERT_EQ(1, file->IndexNames().Count());
  EXPECT_EQ(u"ByName", file->IndexNames()[0]);
  // Nothing has drawn a record id yet, so the stored counter still gives 1.
  EXPECT_EQ(1, file->ReadNextRecordId());
}

INSTANTIATE_TEST_SUITE_P(Levels, HeapHeaderRoundTrip, ::testing::Values(4, 5, 6));

TEST_F(HeapDataFileTest, LinkToItselfKeepsAnUnknownExtension) {
  TTableDefs defs;
  AddEveryColumn(defs, 6);
  TdwCryptor cryptor;
  Create(u"Films.x", 6, defs, cryptor)->Flush();
  TTableDefs read;
  auto file = MakeFile(u"Films.x");
  ASSERT_EQ(0, OpenInto(*file, read, cryptor));
  // Column 10 is Parent, the link to "@". An extension the engine does not know is not cut off, so
  // the link carries the whole file name.
  EXPECT_EQ(u"Films.x", static_cast<TDozAdlColumnDef*>(read.Columns.GetColumnDef(10))->LinkedTable);
}

// Writes the header stream where a test wants it.
class TStreamWriter : public TDozHeapDataFile {
 public:
  using TDozHeapDataFile::TDozHeapDataFile;
  // Makes the header stream writer reachable for the test. WriteHeaderStream moves Pos forward as
  // it writes, so the value returned is the position just after the block, reserve included.
  int64_t WriteAt(int64_t Pos, TTableDefs& Defs) {
    WriteHeaderStream(Pos, Defs.Capacity, Defs.ForeignKeys, Defs.Keys, Defs.Checks, Defs.Columns,
                      nullptr, Defs.Collation);
    return Pos;
  }
};

TEST_F(HeapDataFileTest, StreamReserveIsAtLeast8193Bytes) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  // The delete action, the last byte of the contents, is not zero: the contents' end shows.
  defs.ForeignKeys.Add(
      TDozForeignKeyDef::CreateStr(u"F", u"ID", u"P", u"ID", traNone, traCascade).release());
  TdwCryptor cryptor;
  TStreamWriter file(FServices, MakeStorage(u"S.tdbt"));
  ASSERT_EQ(0, file.NewFile(6, cryptor, 10, String(), defs.Types, defs.Columns, defs.Checks,
                            defs.Keys, defs.ForeignKeys));
  // A first run at position 0 serves to measure the contents, whose length depends on the
  // definitions.
  const int64_t end0 = file.WriteAt(0, defs);
  ASSERT_EQ(0, file.Flush());
  const Bytes b = FileBytes("S.tdbt");
  // The reserve is filled with zeros, so the last byte that is not zero ends the contents. That is
  // why the delete action above must not be zero.
  int64_t contents = end0 - 1;
  while (b[contents] == 0) --contents;
  // The index plus one is the end of the contents; the four bytes of the block's size field in
  // front do not belong to them.
  const int64_t size = contents + 1 - 4;  // the contents' bytes
  struct TCase {
    int64_t ContentEnd;
    int64_t Reserve;
  };
  // The block ends on a multiple of 8192 with at least 8193 bytes to spare. From 8191 the end
  // 16384 leaves exactly 8193. From 8192 it would leave 8192, one too few, so the end moves on to
  // 24576 and the reserve is 16384. From 16383, 24576 leaves 8193 again.
  for (const TCase c : {TCase{8191, 8193}, TCase{8192, 16384}, TCase{16383, 8193}}) {
    // Places the size field so that the contents end exactly at ContentEnd.
    const int64_t pos = c.ContentEnd - 4 - size;
    const int64_t end = file.WriteAt(pos, defs);
    EXPECT_EQ(0, end % 8192);
    EXPECT_EQ(c.Reserve, end - c.ContentEnd) << c.ContentEnd;
  }
}

TEST_F(HeapDataFileTest, IndexNameLimitsLeaveTheFileUnchanged) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", 6, defs, cryptor);
  for (int i = 0; i < 50; ++i) file->IndexNames().Add(Format(u"Index%d", {i}));
  // Brings both limits to their highest value at once: 50 names, one of them 44 characters long.
  file->IndexNames().SetStrings(49, String(44, u'x'));
  ASSERT_EQ(0, file->WriteIndexNames());
  ASSERT_EQ(0, file->Flush());
  const Bytes before = FileBytes("T.tdbt");
  EXPECT_EQ(50, LittleEndianAt(before, 23, 2));

  file->IndexNames().Add(u"Index50");
  // The 51st name is refused. The return value is the negative of the code that the services keep
  // as the last error.
  EXPECT_EQ(-67, file->WriteIndexNames());
  EXPECT_EQ(67, FServices.LastErrorCode());
  // Takes the surplus name out again, so that the next refusal can only come from the 45
  // characters.
  file->IndexNames().Delete(50);
  file->IndexNames().SetStrings(3, String(45, u'y'));
  EXPECT_EQ(-176, file->WriteIndexNames());
  ASSERT_EQ(0, file->Flush());
  // Compares the whole file, so a block written in part before the refusal would be noticed too.
  EXPECT_EQ(before, FileBytes("T.tdbt"));

  // Read back: 50 names, the longest one whole.
  file->IndexNames().Clear();
  ASSERT_EQ(0, file->ReadIndexNames());
  ASSERT_EQ(50, file->IndexNames().Count());
  EXPECT_EQ(String(44, u'x'), file->IndexNames()[49]);
  // The number counts from 1, whereas the list counts from 0: this removes "Index0", and "Index1"
  // moves to the front.
  file->DeleteIndexName(1);
  EXPECT_EQ(u"Index1", file->IndexNames()[0]);
}

TEST_F(HeapDataFileTest, DamagedIndexNameBlockReadsInsideTheBlock) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  Create(u"T.tdbt", 6, defs, cryptor)->Flush();
  Bytes b = FileBytes("T.tdbt");
  b[23] = 0xFF;  // count 255
  b[24] = 0x00;
  b[25] = 0xFF;  // first name 65535 units long
  b[26] = 0xFF;
  storagetest::WriteFileBytes(PathOf("T.tdbt"), b);
  TTableDefs read;
  auto file = MakeFile(u"T.tdbt");
  ASSERT_EQ(0, OpenInto(*file, read, cryptor));
  // The stored figures are cut to what the block can hold, 255 names to 50 and 65535 units to 44,
  // and the damage does not stop the open.
  EXPECT_EQ(50, file->IndexNames().Count());
  EXPECT_EQ(44u, file->IndexNames()[0].size());
}

TEST_F(HeapDataFileTest, FailedFlushIsErrorThreeAndKeepsTheChanges) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"F.tdbt", 6, defs, cryptor);
  file->InsertRecord(Record(4, file->RecordSize()).data());
  // Makes a write to this file fail as if the disk were full, so the flush breaks off with the
  // inserted record still unsaved.
  os::ArmFileFault(u"F.tdbt", os::FileOperation::Write, 1, os::FaultKind::DiskFull);
  EXPECT_EQ(-3, file->Flush());
  // The fault has to be lifted before the second flush, which must succeed with the same pending
  // changes.
  os::DisarmFileFaults();
  EXPECT_EQ(3, FServices.LastErrorCode());
  EXPECT_NE(std::string::npos, ToUtf8(FServices.LastErrorMsg()).find("F.tdbt"));
  ASSERT_EQ(0, file->Flush());
  // A count of 1 shows that the failed flush did not throw away the insert.
  EXPECT_EQ(1, LittleEndianAt(FileBytes("F.tdbt"), 7, 4));
}

TEST_F(HeapDataFileTest, WriteFailureIsRecordedWithTheFileName) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  auto file = Create(u"T.tdbt", 6, defs, cryptor);
  file->Close();
  const Bytes record(file->RecordSize(), 1);
  // On a closed file the write answers -3 instead of raising, and the error it leaves names the
  // file. RecordSize still answered after the close.
  EXPECT_EQ(-3, file->WriteRecord(1, record.data()));
  EXPECT_EQ(3, FServices.LastErrorCode());
  EXPECT_NE(std::string::npos, ToUtf8(FServices.LastErrorMsg()).find("T.tdbt"));
}

// ---- the legacy header of levels 2 to 4 ----

// Columns every legacy level can hold: a record id, a string, a float, an enumeration, a time, a
// link and a calculated integer.
void AddLegacyColumns(TTableDefs& Defs, int16_t Level) {
  auto& c = Defs.Columns;
  // The unique-id flag is given as an option here, where AddEveryColumn sets it through
  // SetUniqueIdInfo.
  c.Add(u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, Level), kColumnUniqueIdInfo);
  static_cast<TDozRecordIdColumnDef*>(c.GetColumnDef(0))->SetIndexSpec(u"Id");
  c.Add(TDozColumnDef::CreateStringColumnDef(
      u"Title", TDozDataType::GetStringType(kColumnTypeString, false, 25, String(), Level), 0,
      String()));
  c.Add(u"Price", TDozDataType::GetFloatType(kColumnTypeFloat, true, 2, Level), kColumnNullable);
  c.Add(u"Kind", TDozDataType::GetEnumType(true, false, u"tape,disc", u',', u'\0', Level),
        kColumnNullable);
  c.Add(u"Length", TDozDataType::GetDateTimeType(kColumnTypeTime, true, 3, Level), kColumnNullable);
  c.Add(std::make_unique<TDozAdlColumnDef>(u"Maker",
                                           TDozDataType::GetDataType(kColumnTypeLink, true, Level),
                                           kColumnNullable, u"Makers"));
  c.Add(u"Copies", TDozDataType::GetDataType(kColumnTypeSmallInt, true, Level),
        kColumnNullable | kColumnCalcOnWrite);
  // Position 6 is Copies, the last column added.
  c.GetColumnDef(6)->SetCalculation(
      std::make_unique<storagetest::TSourceCalculation>(tesZuvudOD, u"$Price * 2"));
}

class LegacyHeader : public HeapDataFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(LegacyHeader, ColumnsReadBack) {
  const auto level = static_cast<int16_t>(GetParam());
  TTableDefs defs;
  AddLegacyColumns(defs, level);
  TdwCryptor cryptor;
  {
    auto file = Create(u"Old.dat", level, defs, cryptor);
    file->IndexNames().Add(u"BYTITLE");
    ASSERT_EQ(0, file->WriteIndexNames());
    file->InsertRecord(Record(5, file->RecordSize()).data());
    ASSERT_EQ(0, file->Flush());
    // The legacy header keeps the next record id in the four bytes directly before the first
    // record.
    EXPECT_EQ(file->FileOffset() - 4, file->GetNextRecordIdPos());
  }
  const Bytes b = FileBytes("Old.dat");
  EXPECT_EQ(level, LittleEndianAt(b, 4, 2));
  // The place of the record count depends on the level: offset 6 at level 2, offset 10 at levels 3
  // and 4, and 7 in a level-6 file.
  EXPECT_EQ(1, LittleEndianAt(b, level == 2 ? 6 : 10, 4));
  TTableDefs read;
  TdwCryptor none;
  auto file = MakeFile(u"Old.dat");
  ASSERT_EQ(0, OpenInto(*file, read, none)) << ToUtf8(FServices.LastErrorMsg());
  ASSERT_EQ(defs.Columns.Count(), read.Columns.Count());
  EXPECT_EQ(defs.Columns.RecordSize(), read.Columns.RecordSize());
  for (int32_t i = 0; i < defs.Columns.Count(); ++i) {
    const TDozColumnDef& a = *defs.Columns.GetColumnDef(i);
    const TDozColumnDef& r = *read.Columns.GetColumnDef(i);
    SCOPED_TRACE(ToUtf8(a.Name));
    EXPECT_EQ(a.Name, r.Name);
    EXPECT_EQ(a.ColumnType(), r.ColumnType());
    EXPECT_EQ(a.Size, r.Size);
    EXPECT_EQ(a.Nullable(), r.Nullable());
    EXPECT_EQ(a.CalculationSource(), r.CalculationSource());
  }
  // The values are joined anew with the separator asked for, so this compares the list of values
  // and not the stored form.
  EXPECT_EQ(u"tape,disc",
            static_cast<TDozEnumColumnDef*>(read.Columns.GetColumnDef(3))->CalcEnumValueList(u','));
  EXPECT_EQ(u"Makers", static_cast<TDozAdlColumnDef*>(read.Columns.GetColumnDef(5))->LinkedTable);
  EXPECT_EQ(u"Id", static_cast<TDozRecordIdColumnDef*>(read.Columns.GetColumnDef(0))->IndexSpec());
  EXPECT_TRUE(static_cast<TDozRecordIdColumnDef*>(read.Columns.GetColumnDef(0))->UniqueIdInfo());
  EXPECT_EQ(1, file->RecordCount());
  // InsertRecord draws no record id; only ObtainNewRecordId moves the counter. It is therefore
  // still 1 with one record in the table.
  EXPECT_EQ(1, file->ReadNextRecordId());
  ASSERT_EQ(1, file->IndexNames().Count());
  EXPECT_EQ(u"BYTITLE", file->IndexNames()[0]);
  Bytes got(file->RecordSize());
  ASSERT_EQ(0, file->ReadRecord(1, got.data()));
  EXPECT_EQ(Record(5, file->RecordSize()), got);
}

INSTANTIATE_TEST_SUITE_P(Levels, LegacyHeader, ::testing::Values(2, 3, 4));

TEST_F(HeapDataFileTest, LegacyDuplicateNamesBecomeUnique) {
  TTableDefs defs;
  for (int i = 0; i < 3; ++i)
    defs.Columns.Add(u"N", TDozDataType::GetDataType(kColumnTypeSmallInt, true, 3),
                     kColumnNullable);
  // The two long names differ in case alone and still count as duplicates.
  defs.Columns.Add(String(40, u'L'), TDozDataType::GetDataType(kColumnTypeByte, true, 3),
                   kColumnNullable);
  defs.Columns.Add(String(40, u'l'), TDozDataType::GetDataType(kColumnTypeByte, true, 3),
                   kColumnNullable);
  TdwCryptor cryptor;
  Create(u"Dup.dat", 3, defs, cryptor)->Flush();
  TTableDefs read;
  auto file = MakeFile(u"Dup.dat");
  ASSERT_EQ(0, OpenInto(*file, read, cryptor));
  EXPECT_EQ(u"N", read.Columns.GetColumnDef(0)->Name);
  // The first of several equal names stays as it is; the later ones get their running number, "_2"
  // and "_3".
  EXPECT_EQ(u"N_2", read.Columns.GetColumnDef(1)->Name);
  EXPECT_EQ(u"N_3", read.Columns.GetColumnDef(2)->Name);
  // The suffix must not lengthen the name: the 40 letters are cut to 38, and "_2" brings it back
  // to 40.
  EXPECT_EQ(String(38, u'l') + u"_2", read.Columns.GetColumnDef(4)->Name);
}

TEST_F(HeapDataFileTest, LegacyPasswordTags) {
  // Level 2, a key in lower-case letters: the tag is stored upper-cased.
  TTableDefs defs;
  AddLegacyColumns(defs, 2);
  TdwCryptor protection;
  protection.SetEncryptionMethod(emProtection);
  protection.SetKey(u"abc");
  Create(u"P2.dat", 2, defs, protection)->Flush();
  // Since the tag is upper-cased when stored, the key given must be upper-cased as well before
  // comparing, and all three spellings open the file.
  for (const char16_t* key : {u"ABC", u"abc", u"Abc"}) {
    TTableDefs read;
    TdwCryptor cryptor;
    cryptor.SetKey(key);
    auto file = MakeFile(u"P2.dat");
    EXPECT_EQ(0, OpenInto(*file, read, cryptor)) << ToUtf8(key);
    EXPECT_EQ(emProtection, cryptor.EncryptionMethod());
  }
  TTableDefs wrongDefs;
  TdwCryptor wrongKey;
  wrongKey.SetKey(u"abd");
  // A different letter, unlike a different case, is refused with error 38.
  EXPECT_EQ(38, OpenInto(*MakeFile(u"P2.dat"), wrongDefs, wrongKey));

  // Level 4 with Blowfish: a wrong key passes the tag and fails at the check value.
  TTableDefs defs4;
  AddLegacyColumns(defs4, 4);
  TdwCryptor blowfish;
  blowfish.SetEncryptionMethod(emBlowfish);
  blowfish.SetKey(u"right");
  {
    auto file = Create(u"B4.dat", 4, defs4, blowfish);
    file->InsertRecord(Record(9, file->RecordSize()).data());
    file->Flush();
  }
  TTableDefs read;
  TdwCryptor wrong;
  wrong.SetKey(u"wrong");
  EXPECT_EQ(38, OpenInto(*MakeFile(u"B4.dat"), read, wrong));
  TTableDefs good;
  TdwCryptor right;
  right.SetKey(u"right");
  auto file = MakeFile(u"B4.dat");
  ASSERT_EQ(0, OpenInto(*file, good, right));
  EXPECT_EQ(emBlowfish, right.EncryptionMethod());
  Bytes got(file->RecordSize());
  // Opening proves only that the key was accepted; reading the record shows that it also decrypts
  // the data.
  ASSERT_EQ(0, file->ReadRecord(1, got.data()));
  EXPECT_EQ(Record(9, file->RecordSize()), got);
}

TEST_F(HeapDataFileTest, LegacyClassicPassword) {
  TTableDefs defs;
  AddLegacyColumns(defs, 3);
  TdwCryptor classic;
  classic.SetEncryptionMethod(emClassic1);
  classic.SetKey(u"pw;123");
  {
    auto file = Create(u"K.dat", 3, defs, classic);
    file->InsertRecord(Record(3, file->RecordSize()).data());
    file->Flush();
  }
  const Bytes b = FileBytes("K.dat");
  TTableDefs read;
  TdwCryptor key;
  // The key differs from the one used at creation in the case of its letters, and it must still
  // open the file and decrypt the record.
  key.SetKey(u"PW;123");
  auto file = MakeFile(u"K.dat");
  ASSERT_EQ(0, OpenInto(*file, read, key));
  EXPECT_EQ(emClassic1, key.EncryptionMethod());
  Bytes got(file->RecordSize());
  ASSERT_EQ(0, file->ReadRecord(1, got.data()));
  EXPECT_EQ(Record(3, file->RecordSize()), got);
  const auto at = b.begin() + file->FileOffset();
  EXPECT_NE(got, Bytes(at, at + file->RecordSize()));  // stored encrypted
  TTableDefs other;
  TdwCryptor wrong;
  // One changed letter before the semicolon is enough for a refusal.
  wrong.SetKey(u"px;123");
  EXPECT_EQ(38, OpenInto(*MakeFile(u"K.dat"), other, wrong));
}

TEST_F(HeapDataFileTest, LegacyOverlongCountIsRepaired) {
  TTableDefs defs;
  AddLegacyColumns(defs, 3);
  TdwCryptor cryptor;
  int64_t offset = 0;
  {
    auto file = Create(u"C.dat", 3, defs, cryptor);
    for (uint8_t i = 1; i <= 2; ++i) file->InsertRecord(Record(i, file->RecordSize()).data());
    file->Flush();
    offset = file->FileOffset();
  }
  Bytes b = FileBytes("C.dat");
  const int32_t stored = 100000;
  // At level 3 the count lies at offset 10. 100000 records are far more than the file has room
  // for.
  std::memcpy(b.data() + 10, &stored, 4);
  storagetest::WriteFileBytes(PathOf("C.dat"), b);
  TTableDefs read;
  auto file = MakeFile(u"C.dat");
  ASSERT_EQ(0, OpenInto(*file, read, cryptor));
  // The number of whole records that fit between the first record and the end of the file. The
  // division drops a partial record at the end.
  const int64_t held = (static_cast<int64_t>(b.size()) - offset) / file->RecordSize();
  EXPECT_EQ(held, file->RecordCount());
  ASSERT_EQ(0, file->Flush());
  // The corrected count is not just kept in memory: the next flush writes it over the wrong one.
  EXPECT_EQ(held, LittleEndianAt(FileBytes("C.dat"), 10, 4));
}

TEST_F(HeapDataFileTest, OverlongCountIsRepaired) {
  TTableDefs defs;
  AddSmallColumns(defs, 6);
  TdwCryptor cryptor;
  int64_t offset = 0;
  {
    auto file = Create(u"C.tdbt", 6, defs, cryptor);
    for (uint8_t i = 1; i <= 2; ++i) file->InsertRecord(Record(i, file->RecordSize()).data());
    file->Flush();
    offset = file->FileOffset();
  }
  Bytes b = FileBytes("C.tdbt");
  const int32_t stored = 100000;
  // The same damage as in the legacy test, at offset 7, where level 6 keeps its count.
  std::memcpy(b.data() + 7, &stored, 4);
  storagetest::WriteFileBytes(PathOf("C.tdbt"), b);
  TTableDefs read;
  auto file = MakeFile(u"C.tdbt");
  ASSERT_EQ(0, OpenInto(*file, read, cryptor));
  const int64_t held = (static_cast<int64_t>(b.size()) - offset) / file->RecordSize();
  // The file ends on a block boundary, so the unused rest of the last block counts as records too.
  // The repaired count may thus be above the two inserted, but it must not lose either of them.
  EXPECT_GE(held, 2);
  EXPECT_EQ(held, file->RecordCount());
  Bytes got(file->RecordSize());
  ASSERT_EQ(0, file->ReadRecord(2, got.data()));
  EXPECT_EQ(Record(2, file->RecordSize()), got);
  ASSERT_EQ(0, file->Flush());
  EXPECT_EQ(held, LittleEndianAt(FileBytes("C.tdbt"), 7, 4));
}

TEST_F(HeapDataFileTest, LegacyRangeColumnsGetTheirEntries) {
  TTableDefs defs;
  AddLegacyColumns(defs, 4);
  // Marks Price, at position 2. The option makes the legacy header carry an additional entry for
  // the column, which the reader has to consume.
  defs.Columns.GetColumnDef(2)->Options |= kColumnValueRange;
  defs.Keys.Add(new TDozCandidateKeyDef(u"PK", u"Id", true));
  TdwCryptor cryptor;
  Create(u"R.dat", 4, defs, cryptor)->Flush();
  TTableDefs read;
  auto file = MakeFile(u"R.dat");
  ASSERT_EQ(0, OpenInto(*file, read, cryptor));
  ASSERT_EQ(1u, file->ValueRanges().size());
  // The entry numbers columns from 1, so position 2 appears as 3.
  EXPECT_EQ(3, file->ValueRanges()[0].ColumnNo);
  EXPECT_EQ(0.0, file->ValueRanges()[0].To);
  ASSERT_EQ(1, read.Keys.Count());  // what follows the range entry reads right
  EXPECT_EQ(u"PK", read.Keys.GetItem(0)->Name());
}

TEST_F(HeapDataFileTest, LegacyIndexNameBlockHoldsFifteenNames) {
  TTableDefs defs;
  AddLegacyColumns(defs, 3);
  TdwCryptor cryptor;
  auto file = Create(u"I.dat", 3, defs, cryptor);
  for (int i = 0; i < 15; ++i) file->IndexNames().Add(Format(u"I%d", {i}));
  ASSERT_EQ(0, file->WriteIndexNames());
  file->IndexNames().Add(u"I15");
  // The legacy block is smaller: the sixteenth name is refused, where level 6 takes 50. The limit
  // of 44 characters for a name is the same.
  EXPECT_EQ(-67, file->WriteIndexNames());
  file->IndexNames().Delete(15);
  file->IndexNames().SetStrings(0, String(45, u'x'));
  EXPECT_EQ(-176, file->WriteIndexNames());
  file->IndexNames().Clear();
  ASSERT_EQ(0, file->ReadIndexNames());
  // Neither refused write touched the block, so the 15 names stored first come back.
  EXPECT_EQ(15, file->IndexNames().Count());
  // Short strings hold code page 1250: "ő" is byte 0xF5.
  file->IndexNames().Clear();
  file->IndexNames().Add(u"Cím_ő");
  ASSERT_EQ(0, file->WriteIndexNames());
  ASSERT_EQ(0, file->Flush());
  const Bytes b = FileBytes("I.dat");
  // The block starts at 18 with a 16-bit count, 1, followed by one length byte, 5, and the
  // characters as single bytes; "í" is 0xED. At level 6 the length takes two bytes.
  EXPECT_EQ((Bytes{1, 0, 5, 'C', 0xED, 'm', '_', 0xF5}), Bytes(b.begin() + 18, b.begin() + 26));
  file->IndexNames().Clear();
  ASSERT_EQ(0, file->ReadIndexNames());
  EXPECT_EQ(u"Cím_ő", file->IndexNames()[0]);
}

}  // namespace
}  // namespace doz
