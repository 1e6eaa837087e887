// DozHeapDataFile: record operations, creation and the open path of the heap file; the header of
// levels 5 and 6, and the legacy header of levels 2 to 4.
#include "engine/storage/DozHeapDataFile.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwUtils.h"

namespace doz {

namespace {

// The int32 that WriteCurrentHeader puts at 19 is the last fixed field, so the block of index
// names starts at 19 + 4 = 23 and the header stream follows it directly.
constexpr int32_t kCurrentIndexNamesPos = 23;
constexpr int32_t kCurrentHeaderStreamPos = kCurrentIndexNamesPos + kWideIndexNamesSize;  // 4525

}  // namespace

TDozHeapDataFile::TDozHeapDataFile(TDozServices& Services,
                                   std::unique_ptr<TDozClientStorage> Storage)
    : TDozDataFile(Services, std::move(Storage)) {}

// Closing here, while this class's part of the object still exists, lets its own Close store a
// deferred record count. From the base class destructor this override could no longer be reached.
TDozHeapDataFile::~TDozHeapDataFile() {
  Close();
}

bool TDozHeapDataFile::GetIsOpen() {
  return FStorage && FStorage->IsOpen();
}

// The size is worked out from the header length and the record count, not asked from the storage:
// a header of 5000 bytes and 3 records of 100 give 5300. The cast comes before the product, so a
// large table does not overflow 32 bits.
int64_t TDozHeapDataFile::GetStorageSize() {
  return FFileOffset + static_cast<int64_t>(FRecordSize) * FRecordCount;
}

// The legacy positions are the sum of the fields before the block. Level 2 has magic 4, level 2,
// count 4, record size 2 and column count 2, which is 14; the 4-byte collation makes it 18 at
// level 3, and the capacity makes it 22 at level 4. WriteLegacyHeader checks its image against
// this value.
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

// A legacy block is an int16 count and entries of 45 bytes: 2 + 15 * 45 = 677 and 2 + 50 * 45 =
// 2252. The limits of 15 and 50 names are derived from these sizes when the names are read and
// written.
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

// At level 2 the count follows magic and level directly; levels 3 and 4 have the 4-byte collation
// in between. At levels 5 and 6 it follows the one-byte encryption method at 6.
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

// A legacy header with a record-id column ends with the next record id, so the value lies in the 4
// bytes before the first record. This needs FFileOffset to be set already, and without such a
// column those bytes belong to another part of the header.
int32_t TDozHeapDataFile::GetNextRecordIdPos() {
  if (FLevel >= 1 && FLevel <= 4) return static_cast<int32_t>(FFileOffset - 4);
  if (FLevel == 5 || FLevel == 6) return 15;
  return 0;
}

// ---- records ----

int64_t TDozHeapDataFile::RecordPos(int32_t RecNo) const {
  // Record numbers start at 1. With a header of 5000 bytes and records of 100, record 3 lies at
  // 5000 + 2 * 100 = 5200. The number one past the last gives the end of the data, which
  // InsertRecord and StoreRecordCount both use.
  return FFileOffset + static_cast<int64_t>(RecNo - 1) * FRecordSize;
}

int32_t TDozHeapDataFile::GetFirstRecordNo() {
  return FRecordCount > 0 ? 1 : kRecordNotFound;
}

int32_t TDozHeapDataFile::GetLastRecordNo() {
  return FRecordCount > 0 ? FRecordCount : kRecordNotFound;
}

// Records lie without gaps, so the neighbour is found by counting alone, without reading the file.
// Number 0 leads to record 1 when there is one, and the last record leads to kRecordNotFound.
int32_t TDozHeapDataFile::GetNextRecordNo(int32_t RecNo) {
  return RecNo < FRecordCount ? RecNo + 1 : kRecordNotFound;
}

int32_t TDozHeapDataFile::GetPrevRecordNo(int32_t RecNo) {
  return RecNo >= 2 ? RecNo - 1 : kRecordNotFound;
}

int16_t TDozHeapDataFile::ReadRecord(int32_t RecNo, void* Buffer) {
  // A walk's next record mostly lies in the unit the page site is bound to: copied from there,
  // without ReadBytes' way across units and its decryption when there is none.
  if (FPage && StoresPlain()) {
    if (const uint8_t* cached = FPage->CachedBytes(RecordPos(RecNo), FRecordSize)) {
      std::memcpy(Buffer, cached, FRecordSize);
      return 0;
    }
  }
  return ReadBytes(Buffer, FRecordSize, true, RecordPos(RecNo));
}

// Refuses when there is no page site, when the number lies outside 1 to the record count, and when
// the file is not stored plain, because the bytes in the page are then still encrypted.
bool TDozHeapDataFile::RecordWindow(int32_t RecNo, TDozRecordWindow& Window) {
  if (!FPage || RecNo < 1 || RecNo > FRecordCount || !StoresPlain()) return false;
  return FPage->WindowOfRecords(FFileOffset, FRecordSize, RecNo, FRecordCount, Window);
}

int16_t TDozHeapDataFile::WriteRecord(int32_t RecNo, const void* Buffer) {
  // There is a lower bound but no upper one: InsertRecord writes at FRecordCount + 1, which a test
  // against the count would refuse.
  if (RecNo < 1) return SetError(3, {FileName()});
  // A file stored plain writes the caller's buffer as it is (WriteBytes changes nothing of it
  // unless it encrypts): no copy of every appended record.
  if (StoresPlain())
    return WriteBytes(const_cast<void*>(Buffer), FRecordSize, false, RecordPos(RecNo));
  // The caller's buffer is encrypted in a copy, so it is never touched.
  std::vector<uint8_t> record(static_cast<const uint8_t*>(Buffer),
                              static_cast<const uint8_t*>(Buffer) + FRecordSize);
  return WriteBytes(record.data(), FRecordSize, true, RecordPos(RecNo));
}

// The record is written before the count is raised. If the write fails, the count stays as it was
// and whatever reached the file lies beyond the last counted record. On success the result is the
// number of the new record, on failure a negative code.
int32_t TDozHeapDataFile::InsertRecord(const void* RecBuffer) {
  const int16_t result = WriteRecord(FRecordCount + 1, RecBuffer);
  if (result < 0) return result;
  ++FRecordCount;
  // While the count is deferred, an append just makes sure the storage is large enough. The header
  // gets the count later, from Flush, Close or Invalidate.
  const int16_t stored = FCountDeferred ? GrowToRecordCount() : StoreRecordCount();
  return stored < 0 ? stored : FRecordCount;
}

// The number passed is ignored: lowering the count drops the last record, whichever one was meant.
// A caller that wants another record gone has to move the last one into its place beforehand. The
// count goes to the header at once, even during a deferral.
int16_t TDozHeapDataFile::DeleteRecord(int32_t /*RecNo*/) {
  if (FRecordCount <= 0) return SetError(19, {});
  --FRecordCount;
  return StoreRecordCount();
}

// With a count of 0 the end of the data is FFileOffset, so the storage is sized for the header
// alone and the header itself stays intact.
void TDozHeapDataFile::Clear() {
  FRecordCount = 0;
  StoreRecordCount();
}

// The flag goes first because the pending count belongs to the changes being thrown away. If it
// stayed set, a later Close or Invalidate would write that count into the header after the undo.
void TDozHeapDataFile::Undo() {
  FCountDeferred = false;
  TDozDataFile::Undo();
}

void TDozHeapDataFile::Invalidate() {
  // The count of this process's own appends is not lost by rereading the header.
  StoreDeferredRecordCount();
  FStorage->Invalidate();
  // The header is read again after the storage has dropped what it held, so a count written by
  // another process is taken over here.
  FRecordCount = ReadRecordCount();
}

int32_t TDozHeapDataFile::ReadRecordCount() {
  return ReadInt32At(GetRecordCountPos());
}

void TDozHeapDataFile::WriteRecordCount() {
  WriteInt32At(GetRecordCountPos(), FRecordCount);
}

// Lowers the count to the whole records the file can hold and does not raise it. With 5250 bytes,
// a header of 5000 and records of 100, held is 2, so a stored count of 3 becomes 2 and is written
// back. FFileOffset must already be final, or the division starts from the wrong place.
void TDozHeapDataFile::RepairRecordCount(int32_t RecordSize) {
  if (RecordSize <= 0) return;
  // The file's own length: a last tile the file fills only in part holds no records beyond it.
  const int64_t held = (FStorage->ContentSize() - FFileOffset) / RecordSize;
  if (held < FRecordCount) {
    // A file shorter than its own header can give a negative quotient, which is taken as no
    // records.
    FRecordCount = static_cast<int32_t>(std::max<int64_t>(held, 0));
    WriteRecordCount();
  }
}

// Ends the deferral, unlike Flush, which stores the count and leaves the flag set. With nothing
// deferred it returns 0 and does not touch the header.
int16_t TDozHeapDataFile::StoreDeferredRecordCount() {
  if (!FCountDeferred) return 0;
  FCountDeferred = false;
  return StoreRecordCount();
}

int16_t TDozHeapDataFile::Flush() {
  // The deferral goes on after the flush: the next appends again skip the header.
  if (FCountDeferred)
    if (const int16_t stored = StoreRecordCount(); stored < 0) return stored;
  // The base class flushes last, so the count stored above goes out together with the records it
  // counts.
  return TDozDataFile::Flush();
}

int16_t TDozHeapDataFile::StoreRecordCount() {
  return StoreRecordCount(true);
}

int16_t TDozHeapDataFile::GrowToRecordCount() {
  return StoreRecordCount(false);
}

// Writes the count if asked to, then fits the storage to the end of the data. Exceptions stop here
// and become negative codes, which InsertRecord, DeleteRecord and Flush pass on to their callers.
int16_t TDozHeapDataFile::StoreRecordCount(bool WriteCount) {
  try {
    if (WriteCount) WriteRecordCount();
    // The position of the record after the last one is the end of the data. A count of 0 gives
    // FFileOffset.
    const int64_t end = FRecordCount < 0 ? FFileOffset : RecordPos(FRecordCount + 1);
    const int64_t pageSize = FStorage->PageSize();
    // Rounds up to whole pages without adding one at an exact boundary. With pages of 4096, an end
    // of 8192 gives 8191 / 4096 + 1 = 2, and 8193 gives 3.
    const int64_t pages = (end - 1) / pageSize + 1;
    // Most appends stay within the file's last tile: its tiles already hold the pages, and the
    // storage is not asked (it would take the page manager's lock to find that out).
    const int64_t tile = FStorage->TileSize();
    // The page count is rounded up to whole tiles and compared with the present size. With pages
    // of 4096 and tiles of 65536, 2 pages need one tile, so a file of 65536 bytes is left alone. A
    // change either way across a tile boundary, or a storage without a tile size, goes to
    // SetPageCount.
    if (tile <= 0 || ((pages * pageSize - 1) / tile + 1) * tile != FStorage->Size())
      FStorage->SetPageCount(pages);
  } catch (const EDozEngine& e) {
    // For a noncritical error the code already recorded in the services is returned with its sign
    // turned. Other failures are reported as error 3 with the file name.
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
  // Index numbers start at 1 and the list at 0; a number outside the list is ignored. The name is
  // removed in memory, and the file keeps it until WriteIndexNames runs.
  if (IndexNo >= 1 && IndexNo <= FIndexNames.Count()) FIndexNames.Delete(IndexNo - 1);
}

// ---- creating, opening, closing ----

int16_t TDozHeapDataFile::Close() {
  // The deferred count has to reach the header while the storage is still open, so this comes
  // before the base class closes it. For a file that is not open the flag is just cleared.
  if (GetIsOpen()) StoreDeferredRecordCount();
  FCountDeferred = false;
  // These ranges were read from the header of the file being closed. WriteLegacyHeader copies from
  // this list, so they must not be carried into the header of another file.
  FBerList.clear();
  return TDozDataFile::Close();
}

// Level and encryption method are judged first and the cryptor is initialised next, so a refused
// request creates no file. The record fields are set before the header is written, because both
// header writers store them. The result is 0 or a negative error code.
int16_t TDozHeapDataFile::NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                                  const String& CollationName, TDozTypeDefs& /*Types*/,
                                  TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                                  TDozCandidateKeyDefs& KeyDefs,
                                  TDozForeignKeyDefs& ForeignKeyDefs) {
  FLevel = Level;
  if (Level < 2 || Level > 6)
    return SetError(117, {FileName(), Format(u"Table level %d", {Level})});
  const TdwEncryptionMethod method = Cryptor.EncryptionMethod();
  // This test and the next divide the methods by level: levels 2 and 3 refuse the strong ones,
  // levels from 4 on refuse the classic ones. emClassic5 is in both lists, so no level accepts it,
  // while emProtection and emNone pass at every level.
  if (Level <= 3 && (method == emClassic5 || method == emFast || method == emBlowfish ||
                     method == emRijndael))
    return SetError(117, {FileName(), String(u"Strong encryption")});
  if (Level >= 4 && (method == emClassic1 || method == emClassic5))
    return SetError(117, {FileName(), String(u"Classic encryption")});
  Cryptor.Reset();
  if (!Cryptor.Initialize()) return SetError(186, {});
  // The address is kept, not a copy, so the caller's cryptor must live as long as this file uses
  // it. It is set before the header is written because both writers take the encryption method
  // from it.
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
  } catch (const std::exception& e) {
    // Nothing of a failed header stays on disk.
    if (const auto* engine = dynamic_cast<const EDozEngine*>(&e))
      FServices.SetLastError(*engine);
    else
      FServices.SetLastError(3, {FileName()});
    // The order matters: the page site made from the storage is released first, then the pending
    // writes are undone so that closing has none of them to store, and the file is deleted once it
    // is closed.
    FPage.reset();
    FStorage->Undo();
    FStorage->Close();
    FStorage->FileSystem()->DeleteFile(FileName());
    FIndexNames.Clear();
    return static_cast<int16_t>(-FServices.LastErrorCode());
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
  // WriteHeaderStream moves pos on as it writes. Where it stops is the end of the header and so
  // the place of the first record.
  int64_t pos = kCurrentHeaderStreamPos;
  WriteHeaderStream(pos, Capacity, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs, nullptr,
                    CollationName);
  FFileOffset = pos;
}

// The storage must be open already, since its page site is created at once. Magic and level are
// judged before anything that depends on them, and the level picks the header reader. Failures
// leave as exceptions after the file has been closed; the returned value is 0.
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
    // ReadLegacyHeader repairs the count itself, so the call is made here just for the newer
    // levels. It needs the FFileOffset that the header reader has set.
    if (FLevel > 4) RepairRecordCount(FRecordSize);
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
  // The method byte is read without decryption, because it is what decides how the cryptor is set
  // up.
  CheckEngineResult(ReadBytes(&code, 1, false, 6));
  Cryptor.SetEncryptionMethod(TableToCryptorMethod(code));
  Cryptor.Reset();
  if (!Cryptor.Initialize()) throw EDozEngine(38, {FileName()});
  FCryptor = &Cryptor;
  FRecordCount = ReadInt32At(7);
  FNextRecordId = ReadInt32At(15);
  // A negative count is refused here, since positions and sizes are computed from it.
  if (FRecordCount < 0) throw EDozEngine(134, std::initializer_list<FormatArg>{});
  CheckEngineResult(ReadWideIndexNames());
  // ReadHeaderStream moves FFileOffset forward from the start of the stream, so after the call it
  // is the position of the first record, the same value WriteCurrentHeader arrives at.
  FFileOffset = kCurrentHeaderStreamPos;
  ReadHeaderStream(FFileOffset, Capacity, ForeignKeyDefs, KeyDefs, CheckDefs, ColumnDefs, &Types,
                   CollationName);
}

// ---- the legacy header of levels 2 to 4 ----
//
// From offset 0: magic, int16 level, [3, 4] collation (short string of 3), int32 record count,
// int16 record size, int16 column count (low 15 bits), [4] int32 capacity; the index-name block
// (int16 count, 45-byte short strings of 44; 677 bytes at levels 2 and 3, 2252 at 4); the column
// descriptors (46 bytes at level 2, 54 at 3, counted fields at 4); the password tag (short string
// of 10, scrambled); [4] the check value (a 40-unit W-string, its 80 bytes encrypted); the value
// names of every enumeration column (short strings of 20); the calculations; 16 bytes of value
// range per column with option bit 1; [4] keys, checks and foreign keys; with a record-id column
// its 50-byte index vector and the int32 next record id. Short strings are one length byte and
// the characters in code page 1250, zero-padded.

namespace {

// One length byte and 44 characters.
constexpr int32_t kShortNameEntry = 45;
constexpr int32_t kShortNameLength = 44;
constexpr int32_t kTagCapacity = 10;
constexpr int32_t kCheckValueLength = 40;
// Where the check value keeps the record size and the column count (stored format).
constexpr int32_t kCheckRecordSizeAt = 11;
constexpr int32_t kCheckColumnCountAt = 27;
constexpr int32_t kEnumNameCapacity = 20;
constexpr int32_t kOldSourceCapacity = 255;
constexpr int32_t kLegacyCapacity = 10000000;
constexpr int32_t kMaxLegacyEnumValues = 255;

// The text the password tag holds for a cryptor (before upper-casing and scrambling).
String TagText(const TdwCryptor& Cryptor) {
  switch (Cryptor.EncryptionMethod()) {
    case emProtection: return Cryptor.Key();
    case emClassic1: {
      const String password = Cryptor.Password();
      // An empty password would give an empty tag, and SetupLegacyCryptor reads an empty tag as a
      // file without encryption.
      if (password.empty()) throw EDozEngine(186, std::initializer_list<FormatArg>{});
      return password;
    }
    // SetupLegacyCryptor compares these fixed tags exactly, in lower case. That works because
    // NewFile allows the three methods from level 4 on, where the tag is not upper-cased.
    case emFast: return u"_en:td_";
    case emBlowfish: return u"_en:bf_";
    case emRijndael: return u"_en:rj_";
    default: return String();
  }
}

// The option nibble of a column descriptor below level 4.
uint8_t LegacyNibble(uint32_t Options) {
  // When kColumnUniqueIdInfo is set, bit 3 of the nibble carries it and the option's own bit 3 is
  // not stored: low bits 0101 become 1101. LegacyOptionsToOptions separates the two meanings again
  // by column type.
  if (Options & kColumnUniqueIdInfo) return static_cast<uint8_t>((Options & 7) | 8);
  return static_cast<uint8_t>(Options & 0xF);
}

// Bit 3 of the nibble means unique-id information for record-id and link columns and nullable for
// the others. Nibble 9 on a link column gives option 1 with kColumnUniqueIdInfo; on another type
// it gives 9 with kColumnNullable.
uint16_t LegacyOptionsToOptions(uint8_t Nibble, int8_t ColumnType, int16_t Level) {
  uint16_t options = Nibble & 0xF;
  bool nullable = (Nibble & 8) != 0;
  if ((ColumnType == kColumnTypeRecordId || ColumnType == kColumnTypeLink) && (Nibble & 8)) {
    options = static_cast<uint16_t>((options & ~8u) | kColumnUniqueIdInfo);
    nullable = false;
  }
  // A type that may be null but has no null byte is nullable whatever its nibble says.
  if (nullable || (TDozColumnDef::MayBeNullable(ColumnType, Level) &&
                   !ColumnTypeHasNullByte(ColumnType, Level)))
    options |= kColumnNullable;
  return options;
}

// The part of a stored legacy column name that is a name: up to the first character that is
// neither a name character nor '.', without trailing '_'.
String LegacyColumnName(const AnsiString& Stored) {
  // A linked column is stored as its name with the table in brackets, so the scan stops at the
  // bracket: "Owner_(People)" is cut to "Owner_" and then to "Owner".
  size_t n = 0;
  while (n < Stored.size() && (IsNameCharA(Stored[n]) || Stored[n] == '.')) ++n;
  while (n > 0 && Stored[n - 1] == '_') --n;
  return AnsiToUnicode(Stored.substr(0, n));
}

// The type extra of a descriptor below level 4.
int16_t LegacyTypeExtra(const TDozColumnDef& Def) {
  switch (Def.ColumnType()) {
    case kColumnTypeTime: return 5;
    case kColumnTypeFloat:
      // The scale sits in the low four bits, and ReadLegacyHeader masks the rest away: scale 2 is
      // stored as 0xF2 and read back as 2.
      return static_cast<int16_t>(static_cast<const TDozFloatType&>(*Def.DataType).Scale() | 0xF0);
    case kColumnTypeEnum:
      return static_cast<int16_t>(static_cast<const TDozEnumType&>(*Def.DataType).ItemCount());
    default: return 0;
  }
}

// A little-endian byte image being built.
class THeaderImage {
 public:
  void Int8(int32_t v) { FBytes.push_back(static_cast<uint8_t>(v)); }
  // Copies the first two bytes of the int32, which are its low half on a little-endian machine;
  // higher bits are dropped without notice. The numeric methods here all rely on that byte order
  // in memory.
  void Int16(int32_t v) { Raw(&v, 2); }
  void Int32(int32_t v) { Raw(&v, 4); }
  void Double(double v) { Raw(&v, 8); }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    FBytes.insert(FBytes.end(), b, b + n);
  }
  // One length byte, then Capacity bytes (the text cut to it, zeros after).
  void Short(const AnsiString& s, int32_t Capacity) {
    // The field takes Capacity + 1 bytes whatever the text. "ABC" with a capacity of 5 becomes 3,
    // 'A', 'B', 'C', 0, 0, so fixed-size descriptors keep their length.
    const size_t n = std::min<size_t>(s.size(), static_cast<size_t>(Capacity));
    Int8(static_cast<int32_t>(n));
    Raw(s.data(), n);
    FBytes.resize(FBytes.size() + (Capacity - n), 0);
  }
  void AStr(const AnsiString& s) {
    Int16(static_cast<int32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  void WStr(const String& s) {
    // The count is in 16-bit units, not bytes: a text of 40 units is stored as the number 40 and
    // 80 bytes.
    Int16(static_cast<int32_t>(s.size()));
    Raw(s.data(), 2 * s.size());
  }
  // Size is the total length of the image, not the number of bytes to add, and an image that is
  // already longer is not cut.
  void PadTo(size_t Size) {
    if (FBytes.size() < Size) FBytes.resize(Size, 0);
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

}  // namespace

void TDozHeapDataFile::WriteLegacyHeader(int32_t Capacity, const String& CollationName,
                                         TDozForeignKeyDefs& ForeignKeyDefs,
                                         TDozCandidateKeyDefs& KeyDefs, TDozNamedDefs& CheckDefs,
                                         TDozColumnDefs& ColumnDefs) {
  // The whole header is built in memory in the stored order and written in one go, because its
  // length is not known until the last variable part is in. That length then becomes the position
  // of the first record. ReadLegacyHeader goes through the same sequence, so a change to either
  // must be made in both.
  THeaderImage h;
  h.Int32(static_cast<int32_t>(kHeapFileMagic));
  h.Int16(FLevel);
  if (FLevel >= 3) h.Short(UnicodeToAnsi(CollationName), 3);
  h.Int32(FRecordCount);
  h.Int16(ColumnDefs.RecordSize());
  h.Int16(ColumnDefs.Count());
  if (FLevel == 4) h.Int32(Capacity);
  // The index names are written through WriteIndexNames; the block is reserved here.
  if (static_cast<int32_t>(h.Bytes().size()) != GetIndexNamesPos())
    throw EDozEngine(3, {String(u"Internal file creation error")});
  // The block is filled with zeros to its full size, so at level 4 the column descriptors start at
  // 22 + 2252 = 2274 however many names there are.
  h.PadTo(static_cast<size_t>(GetIndexNamesPos() + GetIndexNamesSize()));
  for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
    const TDozColumnDef& def = *ColumnDefs.GetColumnDef(i);
    const int8_t type = def.ColumnType();
    const bool linked = type == kColumnTypeLink || type == kColumnTypeRelation;
    const auto* adl = dynamic_cast<const TDozAdlColumnDef*>(&def);
    const AnsiString name = UnicodeToAnsi(def.Name);
    const AnsiString linkedTable = adl ? UnicodeToAnsi(adl->LinkedTable) : AnsiString();
    // Sizes are stored less one and the reader adds it again. A relation column is stored as 0
    // instead, so that its size does not turn into -1.
    const int32_t sizeLess1 = type == kColumnTypeRelation ? 0 : def.Size - 1;
    if (FLevel == 4) {
      h.AStr(name);
      h.Int16(sizeLess1);
      h.Int8(type);
      // The added flag tells the reader that the options are stored in full. A level 4 descriptor
      // without it is read as an old option nibble.
      h.Int32(static_cast<int32_t>(def.Options | kColumnLevel4Descriptor));
      if (linked) h.AStr(linkedTable);
      if (type == kColumnTypeFloat)
        h.Int16(static_cast<const TDozFloatType&>(*def.DataType).Scale());
      if (type == kColumnTypeTime)
        h.Int16(static_cast<const TDozDateTimeType&>(*def.DataType).Precision());
      if (type == kColumnTypeEnum)
        h.Int16(static_cast<const TDozEnumType&>(*def.DataType).ItemCount());
      continue;
    }
    // A level 2 descriptor is 2 bytes, 41 for the name, then size, extra and type byte, 46
    // together. At level 3 it is 2 + 41 + 2 + 2 + 1 + 1 and 5 of padding, 54 together.
    h.Int16(0);
    const AnsiString stored = linked ? name + "(" + linkedTable + ")" : name;
    if (FLevel <= 2) {
      if (linked) {
        // The text is cut to 35 characters, but 36 bytes and 5 zeros still fill the same 41 bytes
        // as a short string of 40, which is how the reader takes the field.
        h.Short(stored, 35);
        h.PadTo(h.Bytes().size() + 5);
      } else {
        h.Short(stored, 40);
      }
      h.Int8(sizeLess1);
      h.Int8(LegacyTypeExtra(def));
      // Options and type share one byte: option nibble 9 with type 3 gives 0x93. The reader splits
      // it with a shift by 4 and a mask of 0xF.
      h.Int8((LegacyNibble(def.Options) << 4) | (type & 0xF));
    } else {
      h.Short(stored, 40);
      h.Int16(sizeLess1);
      h.Int16(LegacyTypeExtra(def));
      h.Int8(type);
      h.Int8(LegacyNibble(def.Options));
      h.PadTo(h.Bytes().size() + 5);
    }
  }
  // Password tag and check value.
  String tag = TagText(*FCryptor);
  if (FLevel < 4) tag = UpperCase(tag);
  // The tag is cut to ten characters before scrambling. The reader applies the same
  // ScrambleStringA to get the text back.
  h.Short(ScrambleStringA(UnicodeToAnsi(tag.substr(0, kTagCapacity))), kTagCapacity);
  if (FLevel == 4) {
    // The text is random except for the two units set below, and those two are what the reader
    // compares. After decryption with a wrong key they will hardly match, which is how such a key
    // is noticed.
    String check = RandomLowerWideString(kCheckValueLength, kCheckValueLength);
    check[kCheckRecordSizeAt] = static_cast<char16_t>(ColumnDefs.RecordSize());
    check[kCheckColumnCountAt] = static_cast<char16_t>(ColumnDefs.Count());
    if (Encryption()) Encryption()->EncryptBlock(check.data(), 2 * kCheckValueLength);
    h.WStr(check);
  }
  // Enumeration value names, calculations, value ranges.
  for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
    const TDozColumnDef& def = *ColumnDefs.GetColumnDef(i);
    if (def.ColumnType() != kColumnTypeEnum) continue;
    const auto& type = static_cast<const TDozEnumType&>(*def.DataType);
    for (int32_t v = 0; v < type.ItemCount(); ++v)
      h.Short(UnicodeToAnsi(type.EnumNames(v)), kEnumNameCapacity);
  }
  if (FLevel < 4) {
    // Below level 4 neither a count nor a column number is stored. The texts stand in column
    // order, one for each column with kColumnCalcOnWrite, and the reader assigns them by the same
    // test.
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
      const TDozColumnDef& def = *ColumnDefs.GetColumnDef(i);
      if (def.Options & kColumnCalcOnWrite)
        h.Short(UnicodeToAnsi(def.CalculationSource()), kOldSourceCapacity);
    }
  } else {
    // At level 4 the number of calculations comes first and each carries its column number,
    // counted from 1. The loop before the writing exists because the count has to precede the
    // entries.
    int32_t count = 0;
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i)
      if (ColumnDefs.GetColumnDef(i)->Calculation()) ++count;
    h.Int16(count);
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i)
      if (const TDozCalculation* calc = ColumnDefs.GetColumnDef(i)->Calculation()) {
        h.Int16(i + 1);
        h.WStr(TDozServices::GetCalculationDef(*calc, FLevel));
      }
  }
  // Every column with option bit 1 gets its range: the one read from the file, else zeros.
  for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
    if (!(ColumnDefs.GetColumnDef(i)->Options & kColumnValueRange)) continue;
    const auto held = std::find_if(FBerList.begin(), FBerList.end(),
                                   [&](const TDozValueRange& r) { return r.ColumnNo == i + 1; });
    // Both values are written even when no range is held. The reader takes 16 bytes for each
    // column with the option, so leaving them out would shift all that follows.
    h.Double(held != FBerList.end() ? held->From : 0.0);
    h.Double(held != FBerList.end() ? held->To : 0.0);
  }
  if (FLevel == 4) {
    h.Int16(KeyDefs.Count());
    for (int32_t i = 0; i < KeyDefs.Count(); ++i) {
      const TDozCandidateKeyDef& key = *KeyDefs.GetItem(i);
      h.Int8(key.IsPrimaryKey() ? 1 : 0);
      h.AStr(UnicodeToAnsi(key.Name()));
      h.AStr(UnicodeToAnsi(key.ColumnNamesDoz()));
    }
    h.Int16(CheckDefs.Count());
    for (int32_t i = 0; i < CheckDefs.Count(); ++i) {
      const auto& check = static_cast<const TDozCheckDef&>(*CheckDefs.GetItem(i));
      h.AStr(UnicodeToAnsi(check.Name()));
      h.WStr(check.Condition() ? TDozServices::GetConditionDef(*check.Condition(), FLevel)
                               : String());
    }
    h.Int16(ForeignKeyDefs.Count());
    for (int32_t i = 0; i < ForeignKeyDefs.Count(); ++i) {
      const TDozForeignKeyDef& key = *ForeignKeyDefs.GetItem(i);
      h.AStr(UnicodeToAnsi(key.Name()));
      h.AStr(UnicodeToAnsi(key.ParentTableName()));
      h.WStr(key.ParentColumnNamesDoz());
      h.WStr(key.ColumnNamesDoz());
      h.Int8(key.UpdateAction());
      // The update action takes two bytes, and the reader skips the first of them. Both are needed
      // to keep the delete action in its place.
      h.Int8(key.UpdateAction());
      h.Int8(key.DeleteAction());
    }
  }
  // The record-id index and the next record id.
  if (auto* recordId =
          dynamic_cast<const TDozRecordIdColumnDef*>(ColumnDefs.FindFirst(kColumnTypeRecordId))) {
    TDozSortDef def{String()};
    const String& text = recordId->IndexSpec();
    // An index text in brackets is a calculation and gives a single level: the brackets are cut
    // off, so "(A+1)" is compiled as "A+1". Other text is taken as a list of column fields.
    if (!text.empty() && text[0] == u'(') {
      def.IsCalculated = true;
      def.LevelCount = 1;
      def.SetCalculation(FServices.CreateCalculation(text.substr(1, text.size() - 2), FLevel));
      def.Items[0] = TDozSortLevel{kColumnTypeRecordId, 0, 4, false};
    } else {
      int32_t pos = 0;
      String field;
      int32_t length = 0;
      bool descending = false;
      while (def.LevelCount < kSortVectorLevels &&
             NextIndexFieldSpec(text, pos, field, length, descending)) {
        // A field is looked up by name first; failing that, a text made of digits is a column
        // number from 1, so "3" means index 2. More than four digits are refused before
        // conversion, and "0" ends as -1, which the range test below rejects.
        int32_t column = ColumnDefs.Find(field);
        if (column < 0 && !field.empty() && std::all_of(field.begin(), field.end(), [](char16_t c) {
              return c >= u'0' && c <= u'9';
            }))
          column = field.size() <= 4 ? std::stoi(ToUtf8(field)) - 1 : -1;
        if (column < 0 || column >= ColumnDefs.Count())
          throw EDozEngine(3, {String(u"Internal file creation error")});
        const TDozColumnDef& keyColumn = *ColumnDefs.GetColumnDef(column);
        // The column number is stored counted from 1. A field without a length of its own takes
        // the full size of the column.
        def.Items[def.LevelCount++] =
            TDozSortLevel{keyColumn.ColumnType(), static_cast<int16_t>(column + 1),
                          static_cast<int16_t>(length > 0 ? length : keyColumn.Size), descending};
      }
    }
    TDozSortVector vector{};
    def.GetVectorData(vector);
    h.Raw(vector.data(), vector.size());
    // This has to stay the last value of the header, since GetNextRecordIdPos looks for it 4 bytes
    // before the first record.
    h.Int32(FNextRecordId);
  }
  std::vector<uint8_t>& bytes = h.Bytes();
  // The image goes first because it holds zeros where the index names belong. Written in the other
  // order, it would wipe the names out again.
  if (WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()), false, 0) < 0 ||
      WriteShortIndexNames() < 0)
    throw EDozEngine(3, {String(u"Internal file creation error")});
  FFileOffset = static_cast<int64_t>(bytes.size());
}

void TDozHeapDataFile::ReadLegacyHeader(TdwCryptor& Cryptor, String& CollationName,
                                        TDozForeignKeyDefs& ForeignKeyDefs,
                                        TDozCandidateKeyDefs& KeyDefs, TDozNamedDefs& CheckDefs,
                                        TDozColumnDefs& ColumnDefs, int32_t& Capacity) {
  // Open has already read magic and level, so reading starts after these 6 bytes. The helpers
  // below read without decryption and each moves pos on by what it took, so the order of the calls
  // is the file format: one read more or less shifts everything after it.
  int64_t pos = 6;
  auto read = [&](void* dest, int32_t count) {
    if (ReadBytes(dest, count, false, pos) < 0) throw EDozEngine(2, {FileName()});
    pos += count;
  };
  auto int8 = [&] {
    uint8_t v = 0;
    read(&v, 1);
    return v;
  };
  auto int16 = [&] {
    int16_t v = 0;
    read(&v, 2);
    return v;
  };
  auto int32 = [&] {
    int32_t v = 0;
    read(&v, 4);
    return v;
  };
  auto shortString = [&](int32_t capacity) {
    AnsiString s(static_cast<size_t>(capacity) + 1, '\0');
    read(s.data(), capacity + 1);
    // The full field is consumed in any case, and a damaged length is cut to the capacity: a
    // length byte of 200 in a field of 40 gives 40 characters.
    const size_t n = std::min<size_t>(static_cast<uint8_t>(s[0]), static_cast<size_t>(capacity));
    return s.substr(1, n);
  };
  auto aString = [&] {
    // The length is taken as unsigned, so a text of more than 32767 characters does not turn into
    // a negative size.
    AnsiString s(static_cast<uint16_t>(int16()), '\0');
    read(s.data(), static_cast<int32_t>(s.size()));
    return s;
  };
  auto wString = [&] {
    String s(static_cast<uint16_t>(int16()), u'\0');
    read(s.data(), 2 * static_cast<int32_t>(s.size()));
    return s;
  };
  auto corrupt = [] { throw EDozEngine(134, std::initializer_list<FormatArg>{}); };

  // 1. Fixed fields.
  CollationName = FLevel >= 3 ? AnsiToUnicode(shortString(3)) : String();
  FRecordCount = int32();
  const int16_t recordSize = int16();
  int32_t columnCount = int16() & 0x7FFF;
  // Other legacy levels store no capacity, so the caller gets the fixed value.
  Capacity = FLevel == 4 ? int32() : kLegacyCapacity;
  // These limits are tested before the descriptors are read, because the column count controls the
  // loop and the record size is later used as a divisor.
  if (columnCount <= 0 || columnCount > 1000 || recordSize <= 0 || Capacity <= 0 ||
      FRecordCount < 0)
    corrupt();
  // 2. Index names.
  CheckEngineResult(ReadShortIndexNames());
  // ReadShortIndexNames works from its own position and leaves pos alone, so pos is set past the
  // whole block, used or not.
  pos = GetIndexNamesPos() + GetIndexNamesSize();
  // 3-4. Column descriptors.
  std::vector<int32_t> enumCounts;  // per column; -1 for no enumeration
  std::vector<bool> dropped;
  // columnCount goes down when a column is left out below, but the check value holds the count as
  // stored, so the original is kept for the comparison at the end.
  const int32_t stored = columnCount;
  for (int32_t i = 0; i < stored; ++i) {
    String name, linked;
    int8_t type = 0;
    uint16_t options = 0;
    int32_t typeExtra = 0;
    int32_t fieldSize = 0;
    if (FLevel == 4) {
      name = AnsiToUnicode(aString());
      fieldSize = int16() + 1;
      type = static_cast<int8_t>(int8());
      const auto rawOptions = static_cast<uint32_t>(int32());
      options = (rawOptions & kColumnLevel4Descriptor)
                    ? static_cast<uint16_t>(rawOptions)
                    : LegacyOptionsToOptions(static_cast<uint8_t>(rawOptions), type, FLevel);
      if (type == kColumnTypeLink || type == kColumnTypeRelation) linked = AnsiToUnicode(aString());
      if (type == kColumnTypeFloat || type == kColumnTypeTime || type == kColumnTypeEnum)
        typeExtra = int16();
      if (type == kColumnTypeFloat) typeExtra &= 0xF;
      if (type == kColumnTypeRelation) fieldSize = 0;
    } else {
      // Skips the two bytes that stand before the name.
      int16();
      AnsiString storedName;
      uint8_t nibble = 0;
      int32_t storedSize = 0;
      if (FLevel <= 2) {
        storedName = shortString(40);
        storedSize = int8();
        typeExtra = int8();
        const uint8_t typeByte = int8();
        type = static_cast<int8_t>(typeByte & 0xF);
        nibble = static_cast<uint8_t>(typeByte >> 4);
      } else {
        storedName = shortString(40);
        storedSize = int16();
        typeExtra = int16();
        type = static_cast<int8_t>(int8());
        nibble = int8();
        pos += 5;
      }
      if (type == kColumnTypeLink || type == kColumnTypeRelation) {
        // Takes the table name from between the brackets: in "Owner(People)" they are at 5 and 12,
        // so the 6 characters from position 6 are "People". Without a proper pair the link stays
        // empty.
        const size_t open = storedName.find('('), close = storedName.find(')');
        if (open != AnsiString::npos && close != AnsiString::npos && close > open)
          linked = AnsiToUnicode(storedName.substr(open + 1, close - open - 1));
      }
      name = LegacyColumnName(storedName);
      if (type == kColumnTypeFloat || type == kColumnTypeEnum) typeExtra &= 0xF;
      // The precision of a time column comes from its size here, not from the stored extra: a
      // stored size of up to 2, a field of at most 3 bytes, gives 2, and a larger one gives 3.
      if (type == kColumnTypeTime) typeExtra = storedSize <= 2 ? 2 : 3;
      fieldSize = storedSize + 1;
      if (type == kColumnTypeRelation && FLevel <= 2) fieldSize = 0;
      options = LegacyOptionsToOptions(nibble, type, FLevel);
    }
    if (type == kColumnTypeEnum && (typeExtra < 0 || typeExtra > kMaxLegacyEnumValues)) corrupt();
    // Columns of these two types are left out of the definitions. Lowering columnCount keeps the
    // later comparison with ColumnDefs.Count() valid, and since enumCounts gets no entry either,
    // its indexes still match the definitions.
    if (type == 14 || type == 15) {
      --columnCount;
      continue;
    }
    if (type == kColumnTypeMemo && fieldSize != 4)
      throw EDozEngine(124, std::initializer_list<FormatArg>{});
    if (name.empty()) name = Format(u"Column%d", {ColumnDefs.Count() + 2});
    // The real enumeration names come later in the header, so the column is first created with
    // default names in the right number and replaced in step 7.
    const String extra = type == kColumnTypeEnum
                             ? TDozEnumType::CalcDefaultEnumNames(typeExtra, u'\n', u'\0')
                             : linked;
    AddColumnDef(ColumnDefs, MakeColumnDef(name, type, String(), FLevel, extra, options,
                                           static_cast<uint8_t>(typeExtra),
                                           static_cast<int16_t>(fieldSize)));
    enumCounts.push_back(type == kColumnTypeEnum ? typeExtra : -1);
  }
  // 5.
  if (ColumnDefs.Count() != columnCount || ColumnDefs.RecordSize() != recordSize) corrupt();
  // 6. Password tag and check value (judged at the end).
  const AnsiString tag = ScrambleStringA(shortString(kTagCapacity));
  String check;
  if (FLevel == 4) {
    // The text is still encrypted at this point. It is kept until the cryptor has been set up from
    // the tag.
    check = wString();
    if (static_cast<int32_t>(check.size()) != kCheckValueLength)
      throw EDozEngine(38, std::initializer_list<FormatArg>{});
  }
  // 7. Enumeration names.
  for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
    if (enumCounts[i] < 0) continue;
    String names;
    for (int32_t v = 0; v < enumCounts[i]; ++v) {
      if (v > 0) names += u',';
      names += AnsiToUnicode(shortString(kEnumNameCapacity));
    }
    const TDozColumnDef& old = *ColumnDefs.GetColumnDef(i);
    // The new definition is completely built before Replace is called, so the name and options can
    // still be read through the reference to the old one.
    ColumnDefs.Replace(i, std::make_unique<TDozEnumColumnDef>(old.Name, names, old.Options, FLevel));
  }
  // 8. Calculations.
  if (FLevel < 4) {
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
      TDozColumnDef& def = *ColumnDefs.GetColumnDef(i);
      if (def.Options & kColumnCalcOnWrite)
        def.SetCalculation(
            FServices.CreateCalculation(AnsiToUnicode(shortString(kOldSourceCapacity)), FLevel));
    }
  } else {
    const int16_t count = int16();
    for (int32_t k = 0; k < count; ++k) {
      const int16_t columnNo = int16();
      const String source = wString();
      // The number comes from the file and is used as an index, so it is tested first.
      if (columnNo < 1 || columnNo > ColumnDefs.Count()) corrupt();
      ColumnDefs.GetColumnDef(columnNo - 1)->SetCalculation(
          FServices.CreateCalculation(source, FLevel));
    }
  }
  // 9. Value ranges.
  FBerList.clear();
  for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
    if (!(ColumnDefs.GetColumnDef(i)->Options & kColumnValueRange)) continue;
    TDozValueRange range;
    range.ColumnNo = static_cast<int16_t>(i + 1);
    read(&range.From, 8);
    read(&range.To, 8);
    // The ranges are kept with their column number so that WriteLegacyHeader can write the same
    // values back.
    FBerList.push_back(range);
  }
  // 10. Keys, checks and foreign keys.
  if (FLevel == 4) {
    KeyDefs.Clear();
    const int16_t keyCount = int16();
    for (int32_t k = 0; k < keyCount; ++k) {
      const bool primary = int8() != 0;
      const String name = AnsiToUnicode(aString());
      const String columns = AnsiToUnicode(aString());
      KeyDefs.Add(new TDozCandidateKeyDef(name, columns, primary));
    }
    const int16_t checkCount = int16();
    for (int32_t k = 0; k < checkCount; ++k) {
      const String name = AnsiToUnicode(aString());
      const String source = wString();
      CheckDefs.Add(
          std::make_unique<TDozCheckDef>(name, FServices.CreateCondition(source, FLevel)));
    }
    const int16_t foreignKeyCount = int16();
    for (int32_t k = 0; k < foreignKeyCount; ++k) {
      const String name = AnsiToUnicode(aString());
      const String parentTable = AnsiToUnicode(aString());
      const String parentColumns = wString();
      const String columns = wString();
      // The update action is stored twice; this skips the first byte and the next read takes the
      // second.
      int8();
      const auto update = static_cast<TDozReferentialAction>(int8());
      const auto remove = static_cast<TDozReferentialAction>(int8());
      ForeignKeyDefs.Add(
          new TDozForeignKeyDef(name, columns, parentTable, parentColumns, update, remove));
    }
  }
  // 11. The record-id index and the next record id.
  FNextRecordId = 0;
  if (auto* recordId =
          dynamic_cast<TDozRecordIdColumnDef*>(ColumnDefs.FindFirst(kColumnTypeRecordId))) {
    TDozSortVector vector{};
    read(vector.data(), kSortVectorSize);
    TDozSortDef def{String()};
    // The stored vector is turned back into a sort definition, with the lambda compiling a
    // calculation if the vector holds one. The definition then yields the index text that the
    // column keeps.
    def.SetVectorData(
        vector,
        [this](const String& Source, int16_t Level) {
          return FServices.CreateCalculation(Source, Level);
        },
        FLevel);
    recordId->SetIndexSpec(def.CalcSpecification(ColumnDefs, true, false, 0, false));
    FNextRecordId = int32();
  }
  // Everything has been read, so pos is the end of the header and the first record starts there.
  // The repair that follows depends on it.
  FFileOffset = pos;
  // 12. A count beyond what the file holds is repaired and written back.
  RepairRecordCount(recordSize);
  // 13. Duplicate column names.
  for (int32_t i = 1; i < ColumnDefs.Count(); ++i) {
    // Of two names that differ at most in case, the later column is renamed and the earlier keeps
    // its name: "Name" and "name" become "Name" and "name_2".
    TDozColumnDef& def = *ColumnDefs.GetColumnDef(i);
    for (int32_t j = 0; j < i; ++j)
      if (CompareTextFolded(def.Name, ColumnDefs.GetColumnDef(j)->Name) == 0) {
        def.Name = MakeUniqueColumnName(ColumnDefs, def.Name, i);
        break;
      }
  }
  // 14. The cryptor from the tag, then the check value.
  if (!SetupLegacyCryptor(Cryptor, AnsiToUnicode(tag)))
    throw EDozEngine(38, std::initializer_list<FormatArg>{});
  FCryptor = &Cryptor;
  if (FLevel == 4) {
    if (Encryption()) Encryption()->DecryptBlock(check.data(), 2 * kCheckValueLength);
    // Both sides are compared as 16-bit values, as they were stored. The count is the one from
    // before columns were left out, or a file with such columns would be refused despite the right
    // key.
    if (check[kCheckRecordSizeAt] != static_cast<char16_t>(recordSize) ||
        check[kCheckColumnCountAt] != static_cast<char16_t>(stored))
      throw EDozEngine(38, std::initializer_list<FormatArg>{});
  }
}

// Finds the method from the unscrambled tag. An empty tag or one of three fixed texts names it
// directly; another text must match the cryptor's password. The result is false for a mismatch or
// a failed initialisation, and ReadLegacyHeader then throws error 38.
bool TDozHeapDataFile::SetupLegacyCryptor(TdwCryptor& Cryptor, const String& Tag) {
  Cryptor.Reset();
  if (Tag.empty() || Tag == u"_en:td_" || Tag == u"_en:bf_" || Tag == u"_en:rj_") {
    Cryptor.SetEncryptionMethod(Tag.empty()          ? emNone
                                : Tag == u"_en:td_" ? emFast
                                : Tag == u"_en:bf_" ? emBlowfish
                                                    : emRijndael);
    return Cryptor.Initialize();
  }
  bool accepted = false;
  try {
    if (FLevel == 4) {
      Cryptor.SetEncryptionMethod(emProtection);
      accepted = Tag == Cryptor.Password();
    } else if (Cryptor.CanBeClassic()) {
      Cryptor.SetEncryptionMethod(emClassic1);
      accepted = Tag == Cryptor.Password();
    } else {
      Cryptor.SetEncryptionMethod(emProtection);
      // Below level 4 the tag was upper-cased when written, so the password is upper-cased for the
      // comparison.
      accepted = Tag == UpperCase(Cryptor.Password());
    }
  } catch (const Exception&) {
    accepted = false;  // a key the method cannot use
  }
  return accepted && Cryptor.Initialize();
}

// Tries the suffixes _2, _3 and so on until no other column has the name, ignoring case. ColumnNo
// is the index from 0 of the column being renamed, which is left out of the comparison.
String TDozHeapDataFile::MakeUniqueColumnName(const TDozColumnDefs& ColumnDefs, const String& Name,
                                              int32_t ColumnNo) {
  for (int32_t n = 2;; ++n) {
    const String suffix = Format(u"_%d", {n});
    String candidate = Name + suffix;
    // The result stays within 40 characters by shortening the name, not the suffix: a name of 40
    // characters keeps its first 38 and gets "_2".
    if (candidate.size() > 40) candidate = Name.substr(0, 40 - suffix.size()) + suffix;
    bool taken = false;
    for (int32_t i = 0; i < ColumnDefs.Count() && !taken; ++i)
      taken = i != ColumnNo && CompareTextFolded(ColumnDefs.GetColumnDef(i)->Name, candidate) == 0;
    if (!taken) return candidate;
  }
}

int16_t TDozHeapDataFile::ReadShortIndexNames() {
  FIndexNames.Clear();
  const int32_t size = GetIndexNamesSize();
  std::vector<uint8_t> block(static_cast<size_t>(size));
  const int16_t result = ReadBytes(block.data(), size, false, GetIndexNamesPos());
  if (result < 0) return result;
  int16_t count = 0;
  std::memcpy(&count, block.data(), 2);
  // A damaged count or length reads no further than the block.
  count = static_cast<int16_t>(std::min<int32_t>(count, (size - 2) / kShortNameEntry));
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* entry = block.data() + 2 + kShortNameEntry * k;
    const size_t n = std::min<size_t>(entry[0], kShortNameLength);
    FIndexNames.Add(AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(entry + 1), n)));
  }
  return 0;
}

int16_t TDozHeapDataFile::WriteShortIndexNames() {
  // Number and length of the names are judged before anything is written, so the entries cannot
  // run past the block into the column descriptors.
  const int16_t check = CheckIndexNames((GetIndexNamesSize() - 2) / kShortNameEntry,
                                        kShortNameLength);
  if (check < 0) return check;
  THeaderImage block;
  block.Int16(FIndexNames.Count());
  for (int32_t k = 0; k < FIndexNames.Count(); ++k)
    block.Short(UnicodeToAnsi(FIndexNames[k]), kShortNameLength);
  std::vector<uint8_t>& bytes = block.Bytes();
  // Just the used part is written: 3 names take 2 + 3 * 45 = 137 bytes. Older entries behind them
  // may stay in the file, since the count keeps the reader from reaching them.
  return WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()), false, GetIndexNamesPos());
}

}  // namespace doz
