// DozBPlusDataFile: the record tree, its reserved header pages and the file prefix.
#include "engine/storage/DozBPlusDataFile.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/dwMemory.h"

namespace doz {

namespace {

// Keeps a table's records as items of one B+ tree that shares its storage with a prefix, the index
// names and the header stream. NewFile and Open go through these parts in file order, tell the
// tree how many pages they occupy, and size FTempItem last, so record calls need one of the two to
// have succeeded. Lookups have the tree copy the found item into FTempItem and answer the id in
// its first four bytes. Guarded turns exceptions from record calls into negative codes, while Open
// lets its errors reach the caller.
constexpr int16_t kTreeOffset = 11;
constexpr uint16_t kTreeVersion = 9999;
constexpr int32_t kTreePageSize = 4096;

// Reads just the first four bytes of either side, so the address of a bare int32 record number
// serves as a search key against whole records.
bool RecordIdLess(const void* X, const void* Y, const void*, TStrCmpOptions, bool&) {
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

}  // namespace

// The base takes over Storage first, so the tree has to be built on FStorage; the parameter is
// empty by then. FTree is destroyed before the base and its storage.
TDozBPlusDataFile::TDozBPlusDataFile(TDozServices& Services,
                                     std::unique_ptr<TDozClientStorage> Storage)
    : TDozDataFile(Services, std::move(Storage)),
      FTree(std::make_unique<TDozBPlusTree>(*FStorage, kTreeVersion, kTreeOffset, RecordIdLess)) {}

// Close has to run here: in the base destructor a virtual call no longer reaches this class, and
// FTree is already gone.
TDozBPlusDataFile::~TDozBPlusDataFile() {
  Close();
}

template <class TAction>
int32_t TDozBPlusDataFile::Guarded(TAction Action, int16_t OtherCode) {
  // Engine errors keep their own code. Other exceptions become OtherCode with the file name: 2
  // from the reading calls, 3 from those that change the tree.
  try {
    return Action();
  } catch (const EDozEngine& e) {
    return FServices.SetLastError(e);
  } catch (const std::exception&) {
    return SetError(OtherCode, {FileName()});
  }
}

int64_t TDozBPlusDataFile::GetStorageSize() {
  // Widened before multiplying, because 524288 pages of 4096 bytes already exceed an int32.
  return FTree->IsOpen() ? static_cast<int64_t>(FTree->TreePageCount()) * FTree->PageSize() : 0;
}

int32_t TDozBPlusDataFile::GetRecordCount() {
  return FTree->IsOpen() ? FTree->ItemCount() : 0;
}

// ---- navigation and records ----

int32_t TDozBPlusDataFile::IdOfFound(int16_t TreeResult) {
  // Valid only straight after a tree call that filled FTempItem; the next lookup overwrites it.
  return TreeResult == kTreeItemFound ? TdwMemory::ReadInt32(FTempItem.data(), 0)
                                      : kRecordNotFound;
}

int32_t TDozBPlusDataFile::GetFirstRecordNo() {
  return Guarded([&] { return IdOfFound(FTree->FindFirst(FTempItem.data(), FRecordSize)); }, 2);
}

int32_t TDozBPlusDataFile::GetLastRecordNo() {
  return Guarded([&] { return IdOfFound(FTree->FindLast(FTempItem.data(), FRecordSize)); }, 2);
}

int32_t TDozBPlusDataFile::GetNextRecordNo(int32_t RecNo) {
  return Guarded(
      [&] { return IdOfFound(FTree->FindNext(&RecNo, FTempItem.data(), FRecordSize)); }, 2);
}

int32_t TDozBPlusDataFile::GetPrevRecordNo(int32_t RecNo) {
  return Guarded(
      [&] { return IdOfFound(FTree->FindPrev(&RecNo, FTempItem.data(), FRecordSize)); }, 2);
}

int16_t TDozBPlusDataFile::ReadRecord(int32_t RecNo, void* Buffer) {
  return static_cast<int16_t>(Guarded(
      [&]() -> int32_t {
        if (IdOfFound(FTree->Find(&RecNo, FTempItem.data(), FRecordSize)) != RecNo)
          return SetError(19, {});
        // Buffer must hold FRecordSize bytes and is written only after the id has matched.
        std::memcpy(Buffer, FTempItem.data(), FRecordSize);
        return 0;
      },
      2));
}

int32_t TDozBPlusDataFile::InsertRecord(const void* RecordPtr) {
  return Guarded(
      [&] {
        FTree->Insert(RecordPtr, FRecordSize);
        // Ids and error codes share this result, and WriteRecord takes a negative one for a
        // failure, so the id in the record must not be negative.
        return TdwMemory::ReadInt32(RecordPtr, 0);
      },
      3);
}

int16_t TDozBPlusDataFile::DeleteRecord(int32_t RecNo) {
  return static_cast<int16_t>(Guarded(
      [&] {
        FTree->Delete(&RecNo);
        return 0;
      },
      3));
}

int16_t TDozBPlusDataFile::WriteRecord(int32_t RecNo, const void* RecordPtr) {
  // The tree is ordered by id, so a changed id means another place: writing a record with id 9
  // over RecNo 7 deletes 7 and inserts 9. This copy is what goes back if the insert fails.
  std::vector<uint8_t> old(FRecordSize);
  const int16_t read = ReadRecord(RecNo, old.data());
  if (read < 0) return read;
  const int16_t deleted = DeleteRecord(RecNo);
  if (deleted < 0) return deleted;
  const int32_t inserted = InsertRecord(RecordPtr);
  if (inserted >= 0) return 0;
  // The old record goes back; the error of the failed insert stays the recorded one.
  Guarded(
      [&] {
        FTree->Insert(old.data(), FRecordSize);
        return 0;
      },
      3);
  return static_cast<int16_t>(inserted);
}

// Like Invalidate, Undo and UpdateDir, this does not run through Guarded, so an exception from the
// tree passes to the caller.
void TDozBPlusDataFile::Clear() {
  FTree->Clear();
}

void TDozBPlusDataFile::Invalidate() {
  FTree->Update();
}

void TDozBPlusDataFile::Undo() {
  FTree->Undo();
}

void TDozBPlusDataFile::UpdateDir() {
  FTree->UpdateDir();
}

int16_t TDozBPlusDataFile::Flush() {
  try {
    FTree->Flush();
  } catch (const std::exception&) {
    return SetError(3, {FileName()});
  }
  return TDozDataFile::Flush();
}

// ---- creating, opening, closing ----

void TDozBPlusDataFile::WriteFilePrefix() {
  WriteInt32At(0, kBPlusDataFileMagic);
  WriteInt16At(4, FLevel);
  // Zero is provisional; NewFile stores the record id column's start value once the tree exists.
  WriteInt32At(6, 0);
  WriteInt8At(10, CryptorToTableMethod(FCryptor->EncryptionMethod()));
}

void TDozBPlusDataFile::ReadFilePrefix(TdwCryptor& Cryptor) {
  if (ReadInt32At(0) != kBPlusDataFileMagic)
    throw EDozEngine(134, std::initializer_list<FormatArg>{});
  FLevel = ReadInt16At(4);
  if (FLevel < 1 || FLevel > 6) throw EDozEngine(134, std::initializer_list<FormatArg>{});
  FNextRecordId = ReadInt32At(6);
  uint8_t code = 0;
  CheckEngineResult(ReadBytes(&code, 1, false, 10));
  // The method stored in the file replaces the one the caller's cryptor had, and is set before the
  // cryptor is reset and initialised.
  Cryptor.SetEncryptionMethod(TableToCryptorMethod(code));
  Cryptor.Reset();
  if (!Cryptor.Initialize()) throw EDozEngine(38, {FileName()});
  // Only the address is kept, so the caller's cryptor must outlive its use by this file.
  FCryptor = &Cryptor;
}

// Shared cleanup of a failed NewFile or Open. It drops pending changes but does not delete the
// file, which NewFile does itself.
void TDozBPlusDataFile::DiscardFile() {
  FTree->Close();
  FPage.reset();
  FIndexNames.Clear();
  if (FStorage->IsOpen()) {
    FStorage->Undo();
    FStorage->Close();
  }
}

int16_t TDozBPlusDataFile::NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                                   const String& CollationName, TDozTypeDefs& Types,
                                   TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                                   TDozCandidateKeyDefs& KeyDefs,
                                   TDozForeignKeyDefs& ForeignKeyDefs) {
  FLevel = Level;
  if (Level != 6) {
    SetError(117, {FileName(), Format(u"Table level %d", {Level})});
    return -kNonCriticalError;
  }
  if (ColumnDefs.Count() == 0 ||
      ColumnDefs.GetColumnDef(0)->ColumnType() != kColumnTypeRecordId) {
    SetError(117, {FileName(), String(u"First column must be a record id")});
    return -kNonCriticalError;
  }
  // The limit is (4096 - 6) / 2 - 6 = 2039 bytes, so the later cast to uint16_t loses nothing.
  if (ColumnDefs.RecordSize() > kMaxRecordSize) {
    SetError(117, {FileName(), String(u"Record size")});
    return -kNonCriticalError;
  }
  FCryptor = &Cryptor;
  // All refusals come before this call, so they leave no file to remove.
  const int16_t created = CreateFileStorage();
  if (created < 0) return created;
  FRecordSize = static_cast<uint16_t>(ColumnDefs.RecordSize());
  try {
    WriteFilePrefix();
    int64_t pos = GetIndexNamesPos();
    CheckEngineResult(WriteWideIndexNames());
    pos += kWideIndexNamesSize;
    Cryptor.Reset();
    if (!Cryptor.Initialize()) throw EDozEngine(186, std::initializer_list<FormatArg>{});
    WriteHeaderStream(pos, Capacity, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs, &Types,
                      CollationName);
    // The tree's pages start after the header stream.
    FTree->SetReservedPages(static_cast<int32_t>(pos / kTreePageSize));
    // The reserved count must be set before the tree is created. A header stream ending at 8192
    // gives 8192 / 4096 = 2 reserved pages.
    FTree->New(kTreePageSize, nullptr);
    auto* recordId = static_cast<TDozRecordIdColumnDef*>(ColumnDefs.GetColumnDef(0));
    FRecordIdPosition = recordId->Position;
    CheckEngineResult(WriteNextRecordId(recordId->StartValue));
    FTempItem.assign(FRecordSize, 0);
  } catch (const std::exception& e) {
    // Nothing of a failed creation stays on disk.
    int16_t code = 3;
    if (const auto* engine = dynamic_cast<const EDozEngine*>(&e)) {
      FServices.SetLastError(*engine);
      code = FServices.LastErrorCode();
    } else {
      FServices.SetLastError(code, {FileName()});
    }
    DiscardFile();
    FStorage->FileSystem()->DeleteFile(FileName());
    return static_cast<int16_t>(-code);
  }
  return 0;
}

int16_t TDozBPlusDataFile::Open(bool /*ReadOnly*/, bool /*Exclusive*/, TdwCryptor& Cryptor,
                                int32_t& Capacity, String& CollationName, TDozTypeDefs& Types,
                                TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                                TDozCandidateKeyDefs& KeyDefs,
                                TDozForeignKeyDefs& ForeignKeyDefs) {
  try {
    FPage = FStorage->CreatePageSite();
    if (FStorage->PageSize() != kTreePageSize) FStorage->SetPageSize(kTreePageSize);
    ReadFilePrefix(Cryptor);
    int64_t pos = GetIndexNamesPos();
    CheckEngineResult(ReadIndexNames());
    pos += kWideIndexNamesSize;
    ReadHeaderStream(pos, Capacity, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs, &Types,
                     CollationName);
    FRecordSize = static_cast<uint16_t>(ColumnDefs.RecordSize());
    // Reserved pages are counted whole: an end at 10000 would leave a remainder of 1808 and put
    // the tree's start inside the header.
    if (ColumnDefs.GetColumnDef(0)->ColumnType() != kColumnTypeRecordId ||
        pos % kTreePageSize != 0)
      throw EDozEngine(134, std::initializer_list<FormatArg>{});
    FRecordIdPosition = ColumnDefs.GetColumnDef(0)->Position;
    FTree->SetReservedPages(static_cast<int32_t>(pos / kTreePageSize));
    try {
      FTree->Open(nullptr);
      // No page holds more records than fit into it whole: a larger count is a damaged header.
      const int64_t room = static_cast<int64_t>(FTree->TreePageCount()) *
                           (FTree->PageSize() / std::max<int32_t>(FRecordSize, 1));
      // The bound is generous, as it includes reserved pages and ignores page overhead: 10 pages
      // of 4096 bytes with 100-byte records allow 10 * 40 = 400 items.
      if (FTree->ItemCount() < 0 || FTree->ItemCount() > room)
        throw EDozEngine(134, std::initializer_list<FormatArg>{});
    } catch (const EDozPageManager&) {
      throw EDozEngine(134, std::initializer_list<FormatArg>{});
    }
    FTempItem.assign(FRecordSize, 0);
  } catch (...) {
    DiscardFile();
    throw;
  }
  return 0;
}

int16_t TDozBPlusDataFile::Close() {
  // Must precede closing the tree, on whose state IsOpen depends; a repeated Close, as from the
  // destructor, then skips it.
  if (IsOpen()) StoreDeferredNextRecordId();
  FTree->Close();
  FTempItem.clear();
  return TDozDataFile::Close();
}

}  // namespace doz
