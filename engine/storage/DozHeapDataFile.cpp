// DozHeapDataFile: record operations, creation and the open path of the heap file; the header of
// levels 5 and 6, and the legacy header of levels 2 to 4.
#include "engine/storage/DozHeapDataFile.h"

#include <algorithm>

namespace doz {

namespace {

constexpr int32_t kCurrentIndexNamesPos = 23;
constexpr int32_t kCurrentHeaderStreamPos = kCurrentIndexNamesPos + kWideIndexNamesSize;  // 4525

}  // namespace

TDozHeapDataFile::TDozHeapDataFile(TDozServices& Services,
                                   std::unique_ptr<TDozClientStorage> Storage)
    : TDozDataFile(Services, std::move(Storage)) {}

TDozHeapDataFile::~TDozHeapDataFile() {
  Close();
}

bool TDozHeapDataFile::GetIsOpen() {
  return FStorage && FStorage->IsOpen();
}

int64_t TDozHeapDataFile::GetStorageSize() {
  return FFileOffset + static_cast<int64_t>(FRecordSize) * FRecordCount;
}

int32_t TDozHeapDataFile::GetIndexNamesPos() {
  switch (FLevel) {
    case 1: return 8;
    case 2: return 14;
    case 3: return 18;
    case 4: return 22;
    case 5:
    case 6: return kCurrentIndexNamesPos;
    default: return 0;
  }
}

int32_t TDozHeapDataFile::GetIndexNamesSize() {
  switch (FLevel) {
    case 1: return 67;
    case 2:
    case 3: return 677;
    case 4: return 2252;
    case 5:
    case 6: return kWideIndexNamesSize;
    default: return 0;
  }
}

int32_t TDozHeapDataFile::GetRecordCountPos() {
  switch (FLevel) {
    case 2: return 6;
    case 3:
    case 4: return 10;
    case 5:
    case 6: return 7;
    default: return 0;
  }
}

int32_t TDozHeapDataFile::GetNextRecordIdPos() {
  if (FLevel >= 1 && FLevel <= 4) return static_cast<int32_t>(FFileOffset - 4);
  if (FLevel == 5 || FLevel == 6) return 15;
  return 0;
}

// ---- records ----

int64_t TDozHeapDataFile::RecordPos(int32_t RecNo) const {
  return FFileOffset + static_cast<int64_t>(RecNo - 1) * FRecordSize;
}

int32_t TDozHeapDataFile::GetFirstRecordNo() {
  return FRecordCount > 0 ? 1 : kRecordNotFound;
}

int32_t TDozHeapDataFile::GetLastRecordNo() {
  return FRecordCount > 0 ? FRecordCount : kRecordNotFound;
}

int32_t TDozHeapDataFile::GetNextRecordNo(int32_t RecNo) {
  return RecNo < FRecordCount ? RecNo + 1 : kRecordNotFound;
}

int32_t TDozHeapDataFile::GetPrevRecordNo(int32_t RecNo) {
  return RecNo >= 2 ? RecNo - 1 : kRecordNotFound;
}

int16_t TDozHeapDataFile::ReadRecord(int32_t RecNo, void* Buffer) {
  return ReadBytes(Buffer, FRecordSize, true, RecordPos(RecNo));
}

int16_t TDozHeapDataFile::WriteRecord(int32_t RecNo, const void* Buffer) {
  if (RecNo < 1) return SetError(3, {FileName()});
  // The caller's buffer is encrypted in a copy, so it is never touched.
  std::vector<uint8_t> record(static_cast<const uint8_t*>(Buffer),
                              static_cast<const uint8_t*>(Buffer) + FRecordSize);
  return WriteBytes(record.data(), FRecordSize, true, RecordPos(RecNo));
}

int32_t TDozHeapDataFile::InsertRecord(const void* RecBuffer) {
  const int16_t result = WriteRecord(FRecordCount + 1, RecBuffer);
  if (result < 0) return result;
  ++FRecordCount;
  const int16_t stored = StoreRecordCount();
  return stored < 0 ? stored : FRecordCount;
}

int16_t TDozHeapDataFile::DeleteRecord(int32_t /*RecNo*/) {
  if (FRecordCount <= 0) return SetError(19, {});
  --FRecordCount;
  return StoreRecordCount();
}

void TDozHeapDataFile::Clear() {
  FRecordCount = 0;
  StoreRecordCount();
}

void TDozHeapDataFile::Invalidate() {
  FStorage->Invalidate();
  FRecordCount = ReadRecordCount();
}

int32_t TDozHeapDataFile::ReadRecordCount() {
  return ReadInt32At(GetRecordCountPos());
}

void TDozHeapDataFile::WriteRecordCount() {
  WriteInt32At(GetRecordCountPos(), FRecordCount);
}

int16_t TDozHeapDataFile::StoreRecordCount() {
  try {
    WriteRecordCount();
    const int64_t end = FRecordCount < 0 ? FFileOffset : RecordPos(FRecordCount + 1);
    FStorage->SetPageCount((end - 1) / FStorage->PageSize() + 1);
  } catch (const EDozEngine& e) {
    return e.Code() == kNonCriticalError ? static_cast<int16_t>(-FServices.LastErrorCode())
                                         : SetError(3, {FileName()});
  } catch (const std::exception&) {
    return SetError(3, {FileName()});
  }
  return 0;
}

// ---- index names ----

int16_t TDozHeapDataFile::ReadIndexNames() {
  return FLevel < 5 ? ReadShortIndexNames() : ReadWideIndexNames();
}

int16_t TDozHeapDataFile::WriteIndexNames() {
  return FLevel < 5 ? WriteShortIndexNames() : WriteWideIndexNames();
}

void TDozHeapDataFile::DeleteIndexName(int32_t IndexNo) {
  if (IndexNo >= 1 && IndexNo <= FIndexNames.Count()) FIndexNames.Delete(IndexNo - 1);
}

// ---- creating, opening, closing ----

int16_t TDozHeapDataFile::Close() {
  FBerList.clear();
  return TDozDataFile::Close();
}

int16_t TDozHeapDataFile::NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                                  const String& CollationName, TDozTypeDefs& /*Types*/,
                                  TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                                  TDozCandidateKeyDefs& KeyDefs,
                                  TDozForeignKeyDefs& ForeignKeyDefs) {
  FLevel = Level;
  if (Level < 2 || Level > 6)
    return SetError(117, {FileName(), Format(u"Table level %d", {Level})});
  const TdwEncryptionMethod method = Cryptor.EncryptionMethod();
  if (Level <= 3 && (method == emClassic5 || method == emFast || method == emBlowfish ||
                     method == emRijndael))
    return SetError(117, {FileName(), String(u"Strong encryption")});
  if (Level >= 4 && (method == emClassic1 || method == emClassic5))
    return SetError(117, {FileName(), String(u"Classic encryption")});
  Cryptor.Reset();
  if (!Cryptor.Initialize()) return SetError(186, {});
  FCryptor = &Cryptor;
  const int16_t created = CreateFileStorage();
  if (created < 0) return created;
  FRecordCount = 0;
  FRecordSize = static_cast<uint16_t>(ColumnDefs.RecordSize());
  if (auto* recordId =
          dynamic_cast<TDozRecordIdColumnDef*>(ColumnDefs.FindFirst(kColumnTypeRecordId))) {
    FNextRecordId = recordId->StartValue;
    FRecordIdPosition = recordId->Position;
  }
  try {
    if (Level < 5)
      WriteLegacyHeader(Capacity, CollationName, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs);
    else
      WriteCurrentHeader(Capacity, CollationName, ColumnDefs, CheckDefs, KeyDefs, ForeignKeyDefs);
  } catch (const EDozEngine& e) {
    // Nothing of a failed header stays on disk.
    FServices.SetLastError(e);
    FPage.reset();
    FStorage->Undo();
    FStorage->Close();
    FStorage->FileSystem()->DeleteFile(FileName());
    FIndexNames.Clear();
    return static_cast<int16_t>(-(e.Code() == kNonCriticalError ? FServices.LastErrorCode()
                                                                : e.Code()));
  }
  return 0;
}

void TDozHeapDataFile::WriteCurrentHeader(int32_t Capacity, const String& CollationName,
                                          TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                                          TDozCandidateKeyDefs& KeyDefs,
                                          TDozForeignKeyDefs& ForeignKeyDefs) {
  WriteInt32At(0, static_cast<int32_t>(kHeapFileMagic));
  WriteInt16At(4, FLevel);
  WriteInt8At(6, CryptorToTableMethod(FCryptor->EncryptionMethod()));
  WriteInt32At(7, FRecordCount);
  WriteInt32At(11, 0);
  WriteInt32At(15, FNextRecordId);
  WriteInt32At(19, 0);
  CheckEngineResult(WriteWideIndexNames());
  int64_t pos = kCurrentHeaderStreamPos;
  WriteHeaderStream(pos, Capacity, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs, nullptr,
                    CollationName);
  FFileOffset = pos;
}

int16_t TDozHeapDataFile::Open(bool /*ReadOnly*/, bool /*Exclusive*/, TdwCryptor& Cryptor,
                               int32_t& Capacity, String& CollationName, TDozTypeDefs& Types,
                               TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                               TDozCandidateKeyDefs& KeyDefs, TDozForeignKeyDefs& ForeignKeyDefs) {
  try {
    FPage = FStorage->CreatePageSite();
    FFileOffset = 0;
    if (static_cast<uint32_t>(ReadInt32At(0)) != kHeapFileMagic)
      throw EDozEngine(124, std::initializer_list<FormatArg>{});
    FLevel = ReadInt16At(4);
    if (FLevel < 2 || FLevel > 6) throw EDozEngine(134, std::initializer_list<FormatArg>{});
    if (FLevel > 4)
      ReadCurrentHeader(Cryptor, Capacity, CollationName, Types, ColumnDefs, CheckDefs, KeyDefs,
                        ForeignKeyDefs);
    else
      ReadLegacyHeader(Cryptor, CollationName, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs,
                       Capacity);
    FRecordSize = static_cast<uint16_t>(ColumnDefs.RecordSize());
  } catch (...) {
    Close();
    throw;
  }
  return 0;
}

void TDozHeapDataFile::ReadCurrentHeader(TdwCryptor& Cryptor, int32_t& Capacity,
                                         String& CollationName, TDozTypeDefs& Types,
                                         TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                                         TDozCandidateKeyDefs& KeyDefs,
                                         TDozForeignKeyDefs& ForeignKeyDefs) {
  uint8_t code = 0;
  CheckEngineResult(ReadBytes(&code, 1, false, 6));
  Cryptor.SetEncryptionMethod(TableToCryptorMethod(code));
  Cryptor.Reset();
  if (!Cryptor.Initialize()) throw EDozEngine(38, {FileName()});
  FCryptor = &Cryptor;
  FRecordCount = ReadInt32At(7);
  FNextRecordId = ReadInt32At(15);
  if (FRecordCount < 0) throw EDozEngine(134, std::initializer_list<FormatArg>{});
  CheckEngineResult(ReadWideIndexNames());
  FFileOffset = kCurrentHeaderStreamPos;
  ReadHeaderStream(FFileOffset, Capacity, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs, &Types,
                   CollationName);
}

// ---- the legacy header of levels 2 to 4 ----

void TDozHeapDataFile::ReadLegacyHeader(TdwCryptor&, String&, TDozForeignKeyDefs&,
                                        TDozCandidateKeyDefs&, TDozNamedDefs&, TDozColumnDefs&,
                                        int32_t&) {
  throw EDozEngine(134, std::initializer_list<FormatArg>{});
}

void TDozHeapDataFile::WriteLegacyHeader(int32_t, const String&, TDozForeignKeyDefs&,
                                         TDozCandidateKeyDefs&, TDozNamedDefs&, TDozColumnDefs&) {
  throw EDozEngine(117, {FileName(), String(u"Table level below 5")});
}

int16_t TDozHeapDataFile::ReadShortIndexNames() {
  return SetError(2, {FileName()});
}

int16_t TDozHeapDataFile::WriteShortIndexNames() {
  return SetError(3, {FileName()});
}

}  // namespace doz
