// DozDataFile: byte access, the record-id counter, the index-name block, the column factory and
// the header stream shared by the heap and the B+ tree data files.
#include "engine/storage/DozDataFile.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"

namespace doz {

namespace {

// The signature of the header stream: 40 random letters, three of them fixed (stored format).
constexpr int32_t kSignatureLength = 40;
// Position counts from 0 within the signature, so {17, u'z'} asks for a z as the eighteenth
// letter.
struct TSignatureMark {
  int32_t Position;
  char16_t Letter;
};
// WriteHeaderStream puts these letters over random ones and ReadHeaderStream tests just these
// three places. Changing a mark makes existing headers fail with error 38.
constexpr TSignatureMark kSignatureMarks[3] = {{3, u'd'}, {17, u'z'}, {29, u'q'}};
// The writer and the reader must pass the same capacity, because the password field has a fixed
// width and every later field follows it.
constexpr int32_t kPasswordCapacity = 40;
constexpr int32_t kMaxHeaderColumns = 1000;
constexpr int32_t kHeaderAlign = 8192;

// Being noreturn, it lets a caller test a pointer and use it on the next line, as ReadHeaderStream
// does with the record-id column.
[[noreturn]] void RaiseCorrupt() {
  throw EDozEngine(134, std::initializer_list<FormatArg>{});
}

// The stored password text of the cryptor at a level.
String StoredPassword(const TdwCryptor& Cryptor, int16_t Level) {
  // From level 6 the UTF-16 text is scrambled directly. Below that the scramble works on the ANSI
  // bytes, which are then widened so that both forms fit the same wide field.
  if (Level >= 6) return ScrambleStringW(Cryptor.Password());
  return AnsiToUnicode(ScrambleStringA(UnicodeToAnsi(Cryptor.Password())));
}

// Applies the scramble to the stored text and compares the result with the plain password, which
// relies on the scramble being its own inverse. Below level 6 both sides are compared as ANSI, so
// characters that convert to the same byte count as equal.
bool PasswordMatches(const TdwCryptor& Cryptor, int16_t Level, const String& Stored) {
  if (Level >= 6) return ScrambleStringW(Stored) == Cryptor.Password();
  return ScrambleStringA(UnicodeToAnsi(Stored)) == UnicodeToAnsi(Cryptor.Password());
}

// Gives the text that MakeColumnDef gets back as Extra: a collation, the enum names or a linked
// table. Enum names are joined by line feeds without a trailing one, so items a and b are stored
// as a, line feed, b; MakeColumnDef passes the same separator.
String TypeSpecificText(const TDozColumnDef& Def) {
  switch (Def.ColumnType()) {
    case kColumnTypeString:
    case kColumnTypeWideString:
    case kColumnTypeMemo:
    case kColumnTypeWideMemo:
      if (auto* Text = dynamic_cast<const TDozTextColumnDef*>(&Def)) return Text->CollationName();
      return String();
    case kColumnTypeEnum: {
      const auto& Enum = static_cast<const TDozEnumType&>(*Def.DataType);
      String Result;
      for (int32_t I = 0; I < Enum.ItemCount(); ++I) {
        if (I > 0) Result += u'\n';
        Result += Enum.EnumNames(I);
      }
      return Result;
    }
    case kColumnTypeLink:
    case kColumnTypeRelation:
      if (auto* Adl = dynamic_cast<const TDozAdlColumnDef*>(&Def)) return Adl->LinkedTable;
      return String();
    default:
      return String();
  }
}

uint8_t ReadByte(TStream& S) {
  uint8_t B = 0;
  S.ReadBuffer(&B, 1);
  return B;
}
// The stored word is taken as signed, so FFFF hex reads as -1. A count like that fails a range
// check or makes its loop run zero times.
int16_t ReadInt16(TStream& S) {
  return static_cast<int16_t>(ReadWordFromStream(S));
}
// Copies the four bytes as they stand, which matches the little-endian format on a little-endian
// machine.
int32_t ReadInt32(TStream& S) {
  int32_t V = 0;
  S.ReadBuffer(&V, 4);
  return V;
}

}  // namespace

// Opens nothing. FPage stays empty, and until a page site is made ReadBytes answers -2 and
// WriteBytes -3.
TDozDataFile::TDozDataFile(TDozServices& Services, std::unique_ptr<TDozClientStorage> Storage)
    : FServices(Services), FStorage(std::move(Storage)) {}

// Close cannot be left to this destructor: storing a deferred counter calls GetNextRecordIdPos,
// which is pure virtual and has no derived form left once the base is being destroyed.
TDozDataFile::~TDozDataFile() = default;

TDozEncryption* TDozDataFile::Encryption() const {
  return FCryptor ? FCryptor->Encryption() : nullptr;
}

// typeid compares the exact class, so an encryption class derived from TDozNoEncryption would
// count as real encryption here.
bool TDozDataFile::StoresPlain() const {
  const TDozEncryption* encryption = Encryption();
  return encryption == nullptr || typeid(*encryption) == typeid(TDozNoEncryption);
}

// The order matters: the deferred counter is written through FPage, so that comes first, and the
// page site is released before the storage it was made from is closed.
int16_t TDozDataFile::Close() {
  if (FPage && FStorage && FStorage->IsOpen()) StoreDeferredNextRecordId();
  // StoreDeferredNextRecordId clears the flag too, but it is skipped when the page site is gone or
  // the storage is closed. Without this line the old counter would carry over into the next file
  // opened.
  FIdDeferred = false;
  FIndexNames.Clear();
  FPage.reset();
  if (FStorage && FStorage->IsOpen()) FStorage->Close();
  return 0;
}

// The counter goes straight to WriteBytes because WriteNextRecordId would merely update
// FDeferredNextId while the deferral is on. It must come before the storage flush, or the file
// would hold new records with an old counter.
int16_t TDozDataFile::Flush() {
  // The deferral goes on after the flush: the next ids are again drawn in memory.
  if (FIdDeferred && WriteBytes(&FDeferredNextId, 4, false, GetNextRecordIdPos()) < 0) return -3;
  // Page manager failures become -3 here; an exception of another kind passes on to the caller.
  try {
    FStorage->Flush();
  } catch (const EDozPageManager&) {
    return SetError(3, {FileName()});
  }
  return 0;
}

// The deferred counter is dropped rather than stored, since it may include ids of records now
// being undone. The next ReadNextRecordId takes the number from the header again.
void TDozDataFile::Undo() {
  FIdDeferred = false;
  FStorage->Undo();
}

void TDozDataFile::UpdateDir() {
  FStorage->UpdateDir();
}

// ---- byte access ----

int16_t TDozDataFile::ReadBytes(void* Dest, int32_t Count, bool Decrypt, int64_t Pos) {
  try {
    // Thrown inside the try on purpose: the handler below turns it into error 2 like a failed
    // read.
    if (!FPage) throw Exception(u"Data file is not open");
    FPage->ReadBytes(Pos, Dest, Count);
    // Decryption follows the complete read and covers Dest as one span, so a caller should use the
    // same start and length as the write that encrypted it. The header stream does so with its
    // stored length.
    if (TDozEncryption* encryption = Decrypt ? Encryption() : nullptr) encryption->DecryptBlock(Dest, Count);
  } catch (const std::exception&) {
    return SetError(2, {FileName()});
  }
  return 0;
}

// Source must be writable memory, and its contents are encrypted for the length of the call, so
// nothing else may read it meanwhile.
int16_t TDozDataFile::WriteBytes(void* Source, int32_t Count, bool Encrypt, int64_t Pos) {
  TDozEncryption* encryption = Encrypt ? Encryption() : nullptr;
  if (encryption) encryption->EncryptBlock(Source, Count);
  int16_t result = 0;
  try {
    if (!FPage) throw Exception(u"Data file is not open");
    const int32_t pageSize = FStorage->PageSize();
    const auto* in = static_cast<const uint8_t*>(Source);
    // Each pass handles the part of the span that lies on one page. With 4096-byte pages, 10 bytes
    // at position 8190 become 2 bytes at offset 4094 of page 1, then 8 bytes at offset 0 of page
    // 2.
    for (int32_t done = 0; done < Count;) {
      const int64_t at = Pos + done;
      const int32_t offset = static_cast<int32_t>(at % pageSize);
      const int32_t chunk = std::min(pageSize - offset, Count - done);
      const auto pageNo = static_cast<int32_t>(at / pageSize);
      // Records appended one after another land on the page the last one did.
      if (!FPage->HoldsPage(pageNo)) {
        // An existing page is loaded first because the chunk may cover part of it and the other
        // bytes must survive. A page beyond the end has nothing to load and is set up fresh.
        if (pageNo < FStorage->PageCount())
          FPage->LoadPage(pageNo);
        else
          FPage->InitPage(pageNo);
      }
      FPage->CopyFrom(in, done, chunk, offset);
      done += chunk;
    }
  } catch (const std::exception&) {
    result = SetError(3, {FileName()});
  }
  // Placed after the handler so that the caller gets its plain bytes back even when the write
  // failed.
  if (encryption) encryption->DecryptBlock(Source, Count);
  return result;
}

// Reads without decryption, so it suits fields stored in plain, such as the length in front of the
// header stream.
int32_t TDozDataFile::ReadInt32At(int64_t Pos) {
  int32_t value = 0;
  CheckEngineResult(ReadBytes(&value, 4, false, Pos));
  return value;
}

int16_t TDozDataFile::ReadInt16At(int64_t Pos) {
  int16_t value = 0;
  CheckEngineResult(ReadBytes(&value, 2, false, Pos));
  return value;
}

// Value is a by-value copy, which gives WriteBytes the writable buffer it asks for.
void TDozDataFile::WriteInt32At(int64_t Pos, int32_t Value) {
  CheckEngineResult(WriteBytes(&Value, 4, false, Pos));
}

void TDozDataFile::WriteInt16At(int64_t Pos, int16_t Value) {
  CheckEngineResult(WriteBytes(&Value, 2, false, Pos));
}

void TDozDataFile::WriteInt8At(int64_t Pos, uint8_t Value) {
  CheckEngineResult(WriteBytes(&Value, 1, false, Pos));
}

// ---- record ids ----

int32_t TDozDataFile::ReadNextRecordId() {
  // During a deferral the header lags behind, so the number in memory is the valid one.
  if (FIdDeferred) return FDeferredNextId;
  // Starts at 0, a number ObtainNewRecordId refuses, in case the read delivers nothing.
  int32_t value = 0;
  ReadBytes(&value, 4, false, GetNextRecordIdPos());
  return value;
}

// During a deferral this touches memory alone and answers 0; a write error can then show up no
// earlier than the next flush or the end of the deferral.
int16_t TDozDataFile::WriteNextRecordId(int32_t RecordId) {
  if (FIdDeferred) {
    FDeferredNextId = RecordId;
    return 0;
  }
  return WriteBytes(&RecordId, 4, false, GetNextRecordIdPos());
}

// With the counter at 7 it returns 7 and leaves 8. The last id it hands out is 2147483646; the
// counter then stands at 2147483647 and the next call raises 81. The range test also keeps id + 1
// from overflowing.
int32_t TDozDataFile::ObtainNewRecordId() {
  const int32_t id = ReadNextRecordId();
  if (id < 1 || id >= kLastRecordId)
    throw EDozEngine(81, {IntToStr(id), String(u"record id"), String(u"1"), IntToStr(kLastRecordId - 1)});
  WriteNextRecordId(id + 1);
  return id;
}

// If 7 was the last id handed out, the counter is 8 and goes back to 7. If 8 has been handed out
// since, the counter is 9 and stays, leaving 7 as a gap. The range test comes first so that
// RecordId + 1 cannot overflow.
int16_t TDozDataFile::RevokeRecordId(int32_t RecordId) {
  if (RecordId >= 1 && RecordId < kLastRecordId && ReadNextRecordId() == RecordId + 1)
    WriteNextRecordId(RecordId);
  return 0;
}

void TDozDataFile::DeferNextRecordId() {
  if (FIdDeferred) return;
  // Must be read before the flag is set; afterwards ReadNextRecordId would return the old content
  // of FDeferredNextId instead of the header's value.
  FDeferredNextId = ReadNextRecordId();
  FIdDeferred = true;
}

int16_t TDozDataFile::StoreDeferredNextRecordId() {
  if (!FIdDeferred) return 0;
  // Cleared before the write, because WriteNextRecordId would otherwise copy the number back into
  // memory and leave the header unchanged. The deferral is therefore over even when the write
  // fails.
  FIdDeferred = false;
  return WriteNextRecordId(FDeferredNextId);
}

// Sets a field apart from the running counter: ReadNextRecordId and ObtainNewRecordId do not look
// at it.
int16_t TDozDataFile::SetNextRecordId(int32_t RecordId) {
  FNextRecordId = RecordId;
  return 0;
}

// ---- helpers ----

int16_t TDozDataFile::CreateFileStorage() {
  TdwFileSystem* fs = FStorage->FileSystem();
  // Tested before the storage is touched, so that a file already there is not replaced.
  if (fs->FileExists(FileName())) return SetError(72, {FileName()});
  try {
    FStorage->SetPageSize(kPageSize);
    FStorage->NewStorage();
    FPage = FStorage->CreatePageSite();
  } catch (const std::exception&) {
    // The failure may come after the storage was created, for instance while making the page site,
    // so both are taken down, the page site first.
    FPage.reset();
    if (FStorage->IsOpen()) FStorage->Close();
    return SetError(3, {FileName()});
  }
  return 0;
}

// Returning the negated code lets callers record and report in one statement: SetError(72, ...)
// answers -72.
int16_t TDozDataFile::SetError(int16_t Code, std::initializer_list<FormatArg> Args) {
  FServices.SetLastError(Code, Args);
  return static_cast<int16_t>(-Code);
}

void TDozDataFile::AddColumnDef(TDozColumnDefs& ColumnDefs, std::unique_ptr<TDozColumnDef> Def) {
  if (auto* adl = dynamic_cast<TDozAdlColumnDef*>(Def.get()); adl && adl->LinkedTable == u"@") {
    String dir, base, ext;
    SplitFileName(NormalizePathDelimiters(FileName()), dir, base, ext);
    // The two usual extensions are dropped whatever their case, so orders.TDBT links to orders,
    // while a file with another extension keeps its full name.
    const bool dropExt = SameText(ext, u".tdbt") || SameText(ext, u".dat");
    adl->LinkedTable = dropExt ? base : base + ext;
  }
  // Def is empty after the move, so the column is fetched again by its index to read its position.
  const int32_t index = ColumnDefs.Add(std::move(Def));
  const TDozColumnDef* added = ColumnDefs.GetColumnDef(index);
  if (added->ColumnType() == kColumnTypeRecordId) FRecordIdPosition = added->Position;
}

std::unique_ptr<TDozColumnDef> TDozDataFile::MakeColumnDef(const String& Name, int8_t ColumnType,
                                                           const String& TableCollation,
                                                           int16_t Level, const String& Extra,
                                                           uint16_t Options,
                                                           uint8_t ScaleOrPrecision,
                                                           int16_t Size) {
  const bool nullable = (Options & kColumnNullable) != 0;
  std::unique_ptr<TDozColumnDef> def;
  switch (ColumnType) {
    case kColumnTypeString:
    case kColumnTypeMemo:
    case kColumnTypeWideString:
    case kColumnTypeWideMemo: {
      // A column without a collation of its own takes the table's for its data type.
      // CreateStringColumnDef still receives Extra as stored, empty or not.
      const String collation = Extra.empty() ? TableCollation : Extra;
      const bool memo = ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeWideMemo;
      const int32_t maxLen =
          memo ? 0 : TDozStringType::CalcMaxLength(ColumnType, nullable, Size, 4);
      const TDozDataType* type =
          TDozDataType::GetStringType(ColumnType, nullable, maxLen, collation, Level);
      if (type) def = TDozColumnDef::CreateStringColumnDef(Name, type, Options, Extra);
      break;
    }
    case kColumnTypeFloat:
      def = TDozColumnDef::CreateColumnDef(
          Name, TDozDataType::GetFloatType(ColumnType, nullable, ScaleOrPrecision, Level),
          Options);
      break;
    case kColumnTypeDate:
    case kColumnTypeTime:
    case kColumnTypeTimeStamp:
      // The header stream carries a precision byte for time columns alone, so a date or timestamp
      // column read from it arrives here with 0.
      def = TDozColumnDef::CreateColumnDef(
          Name,
          TDozDataType::GetDateTimeType(ColumnType, nullable, ScaleOrPrecision,
                                        (Options & kColumnHasNullByte) != 0, Level),
          Options);
      break;
    case kColumnTypeEnum:
      def = TDozColumnDef::CreateColumnDef(
          Name, TDozDataType::GetEnumType(nullable, false, Extra, u'\n', u'\0', Level), Options);
      break;
    default:
      def = TDozColumnDef::CreateColumnDef(
          Name, TDozDataType::GetDataType(ColumnType, nullable, Level), Options);
      break;
  }
  // Catches both a string type that could not be found and a factory call that gave no definition,
  // so callers can use the result without a null test.
  if (!def) RaiseCorrupt();
  // The linked table is stored as read, even when it is "@". This function is static and knows no
  // file name, so AddColumnDef resolves it.
  if (ColumnType == kColumnTypeLink || ColumnType == kColumnTypeRelation)
    if (auto* adl = dynamic_cast<TDozAdlColumnDef*>(def.get())) adl->LinkedTable = Extra;
  return def;
}

// ---- index names ----

int16_t TDozDataFile::CheckIndexNames(int32_t MaxNames, int32_t MaxLength) {
  // Exactly MaxNames names, and a name of exactly MaxLength UTF-16 units, still pass.
  if (FIndexNames.Count() > MaxNames) return SetError(67, {});
  for (int32_t i = 0; i < FIndexNames.Count(); ++i)
    if (static_cast<int32_t>(FIndexNames[i].size()) > MaxLength)
      return SetError(176, {FIndexNames[i]});
  return 0;
}

int16_t TDozDataFile::ReadWideIndexNames() {
  // Cleared before the read, so a failed read leaves an empty list and not the names held before.
  FIndexNames.Clear();
  std::vector<uint8_t> block(kWideIndexNamesSize);
  const int16_t result = ReadBytes(block.data(), kWideIndexNamesSize, false, GetIndexNamesPos());
  if (result < 0) return result;
  int16_t count = 0;
  std::memcpy(&count, block.data(), 2);
  // A damaged count or length reads no further than the block.
  count = static_cast<int16_t>(std::min<int32_t>(count, kMaxIndexNames));
  // A negative stored count passes the limit above and simply gives no names.
  for (int32_t k = 0; k < count; ++k) {
    // Entry 0 starts at byte 2 and entry 49, the last allowed, at 4412, ending at 4502, exactly
    // the size of the block.
    const uint8_t* entry = block.data() + 2 + kWideIndexNameEntry * k;
    uint16_t n = 0;
    std::memcpy(&n, entry, 2);
    // 44 units take 88 bytes, which with the 2-byte length fill the 90-byte entry, so the copy
    // below stays inside it.
    n = static_cast<uint16_t>(std::min<int32_t>(n, kMaxWideIndexNameLength));
    String name(n, u'\0');
    std::memcpy(name.data(), entry + 2, 2 * static_cast<size_t>(n));
    FIndexNames.Add(name);
  }
  return 0;
}

int16_t TDozDataFile::WriteWideIndexNames() {
  // Has to pass before the block is built: the copies below do no length check, and a longer name
  // would run into the next entry or past the buffer.
  const int16_t check = CheckIndexNames(kMaxIndexNames, kMaxWideIndexNameLength);
  if (check < 0) return check;
  // Only the entries in use are written; the rest of the block keeps its bytes.
  const int32_t count = FIndexNames.Count();
  // Three names give 2 + 3 * 90 = 272 bytes; an empty list writes just the 2-byte count. The
  // vector starts zeroed, so the space after a short name is written as zeros.
  std::vector<uint8_t> block(2 + static_cast<size_t>(kWideIndexNameEntry) * count);
  const auto count16 = static_cast<int16_t>(count);
  std::memcpy(block.data(), &count16, 2);
  for (int32_t k = 0; k < count; ++k) {
    const String& name = FIndexNames[k];
    uint8_t* entry = block.data() + 2 + kWideIndexNameEntry * k;
    const auto n = static_cast<uint16_t>(name.size());
    std::memcpy(entry, &n, 2);
    std::memcpy(entry + 2, name.data(), 2 * name.size());
  }
  return WriteBytes(block.data(), static_cast<int32_t>(block.size()), false, GetIndexNamesPos());
}

// ---- header stream ----

void TDozDataFile::WriteHeaderStream(int64_t& Pos, int32_t Capacity,
                                     TDozForeignKeyDefs& ForeignKeyDefs,
                                     TDozCandidateKeyDefs& KeyDefs, TDozNamedDefs& CheckDefs,
                                     TDozColumnDefs& ColumnDefs, TDozTypeDefs* Types,
                                     const String& CollationName) {
  // The order and width of each field written from here on must match ReadHeaderStream, which has
  // no tags to find its place by.
  const int64_t start = Pos;
  TdwMemoryStream s;
  // 1-2: signature and password.
  String signature = RandomLowerWideString(kSignatureLength, kSignatureLength);
  for (const TSignatureMark& mark : kSignatureMarks) signature[mark.Position] = mark.Letter;
  WriteWPStringToStream(s, signature);
  WriteFixedWPString(s, FCryptor ? StoredPassword(*FCryptor, FLevel) : String(),
                     kPasswordCapacity);
  // 3-7.
  WriteWPStringToStream(s, CollationName);
  WriteIntToStream(s, Capacity);
  // This zero and the one after the record size fill places that the reader reads and discards.
  WriteIntToStream(s, 0);
  // The reader rebuilds the columns and compares their total size with this number.
  WriteWordToStream(s, static_cast<uint16_t>(ColumnDefs.RecordSize()));
  WriteWordToStream(s, 0);
  // 8: the record-id index.
  auto* recordId = dynamic_cast<TDozRecordIdColumnDef*>(ColumnDefs.FindFirst(kColumnTypeRecordId));
  const String idIndexText = recordId ? recordId->IndexSpec() : String();
  WriteWPStringToStream(s, idIndexText);
  // The flag exists only when the index text is not empty, and the reader makes the same test.
  // Non-empty text also implies that recordId is not null.
  if (!idIndexText.empty()) WriteByteToStream(s, recordId->UniqueIdInfo() ? 1 : 0);
  // 9: user types.
  if (FLevel > 5) {
    // Without a type list a count of 0 is still written, which keeps the layout the same.
    const int32_t typeCount = Types ? Types->Count() : 0;
    WriteWordToStream(s, static_cast<uint16_t>(typeCount));
    for (int32_t i = 0; i < typeCount; ++i) {
      const TDozTypeDef* type = Types->GetItem(i);
      WriteWPStringToStream(s, type->Name());
      WriteWordToStream(s, static_cast<uint16_t>(type->TypeCode));
      WriteWordToStream(s, static_cast<uint16_t>(type->SuperTypeCode));
    }
  }
  // 10: columns.
  WriteWordToStream(s, static_cast<uint16_t>(ColumnDefs.Count()));
  for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
    const TDozColumnDef& def = *ColumnDefs.GetColumnDef(i);
    const int8_t type = def.ColumnType();
    WriteByteToStream(s, static_cast<uint8_t>(type));
    WriteWPStringToStream(s, def.Name);
    // Options take 32 bits in the stream, of which the reader keeps the low 16.
    WriteIntToStream(s, static_cast<int32_t>(def.Options));
    WriteWordToStream(s, static_cast<uint16_t>(def.Size));
    WriteWPStringToStream(
        s, def.Calculation() ? TDozServices::GetCalculationDef(*def.Calculation(), FLevel)
                             : String());
    // What follows the common fields depends on the type; the switch in ReadHeaderStream must take
    // up the same bytes for each case, or all later fields shift.
    switch (type) {
      case kColumnTypeString:
      case kColumnTypeWideString: {
        WriteWPStringToStream(s, TypeSpecificText(def));
        const auto* text = dynamic_cast<const TDozTextColumnDef*>(&def);
        // The reader skips this length, since MakeColumnDef works it out from the column size.
        WriteWordToStream(s, static_cast<uint16_t>(text ? text->MaxLen() : 0));
        break;
      }
      case kColumnTypeFloat:
        WriteByteToStream(s, static_cast<uint8_t>(
                                 static_cast<const TDozFloatType&>(*def.DataType).Scale()));
        break;
      case kColumnTypeTime:
        WriteByteToStream(s, static_cast<uint8_t>(
                                 static_cast<const TDozDateTimeType&>(*def.DataType).Precision()));
        break;
      case kColumnTypeMemo:
      case kColumnTypeWideMemo:
      case kColumnTypeEnum:
      case kColumnTypeLink:
      case kColumnTypeRelation:
        WriteWPStringToStream(s, TypeSpecificText(def));
        break;
      default:
        break;
    }
  }
  // 11-13: keys, checks, foreign keys.
  WriteWordToStream(s, static_cast<uint16_t>(KeyDefs.Count()));
  for (int32_t i = 0; i < KeyDefs.Count(); ++i) {
    const TDozCandidateKeyDef* key = KeyDefs.GetItem(i);
    WriteByteToStream(s, key->IsPrimaryKey() ? 1 : 0);
    WriteWPStringToStream(s, key->Name());
    WriteWPStringToStream(s, key->ColumnNamesStr());
  }
  WriteWordToStream(s, static_cast<uint16_t>(CheckDefs.Count()));
  for (int32_t i = 0; i < CheckDefs.Count(); ++i) {
    const auto* check = static_cast<const TDozCheckDef*>(CheckDefs.GetItem(i));
    WriteWPStringToStream(s, check->Name());
    // As for calculations, a procedural condition is stored with "@" so that it reads back as one.
    WriteWPStringToStream(
        s, check->Condition() ? TDozServices::GetConditionDef(*check->Condition(), FLevel)
                              : String());
    // Each check ends with an empty text that the reader must also consume.
    WriteWPStringToStream(s, String());
  }
  WriteWordToStream(s, static_cast<uint16_t>(ForeignKeyDefs.Count()));
  for (int32_t i = 0; i < ForeignKeyDefs.Count(); ++i) {
    const TDozForeignKeyDef* key = ForeignKeyDefs.GetItem(i);
    WriteWPStringToStream(s, key->Name());
    WriteWPStringToStream(s, key->ColumnNamesStr());
    WriteWPStringToStream(s, key->ParentTableName());
    WriteWPStringToStream(s, key->ParentColumnNamesStr());
    WriteByteToStream(s, key->UpdateAction());
    WriteByteToStream(s, key->DeleteAction());
  }
  // The block ends on a multiple of 8192, at least 8193 bytes beyond the contents.
  const int64_t contentEnd = start + 4 + s.Size();
  // With start 4096 and 5000 bytes of contents, contentEnd is 9100, the block ends at 8192 * 3 =
  // 24576 and length is 20476. The smallest reserve occurs when contentEnd is one below a
  // multiple: 16383 also ends at 24576, leaving 8193.
  const auto length =
      static_cast<int32_t>(kHeaderAlign * (contentEnd / kHeaderAlign + 2) - start - 4);
  // The reserve becomes part of the stream so that it is encrypted together with the contents, as
  // the reader decrypts the full length in one call.
  s.SetSize(length);
  // Kept in plain because the reader needs the length before it can decrypt anything.
  WriteInt32At(start, length);
  Pos = start + 4;
  CheckEngineResult(WriteBytes(s.Memory(), length, true, Pos));
  Pos += length;
}

void TDozDataFile::ReadHeaderStream(int64_t& Pos, int32_t& Capacity,
                                    TDozForeignKeyDefs& ForeignKeyDefs,
                                    TDozCandidateKeyDefs& KeyDefs, TDozNamedDefs& CheckDefs,
                                    TDozColumnDefs& ColumnDefs, TDozTypeDefs* Types,
                                    String& CollationName) {
  const int32_t length = ReadInt32At(Pos);
  Pos += 4;
  // The block cannot be longer than the file holds.
  if (length <= 0 || Pos + length > FStorage->Size()) RaiseCorrupt();
  std::vector<uint8_t> block(static_cast<size_t>(length));
  CheckEngineResult(ReadBytes(block.data(), length, true, Pos));
  // Pos moves past the whole block, reserve included, before parsing begins, so it does not depend
  // on how many bytes the fields take up.
  Pos += length;
  TdwMemoryStream s;
  s.WriteBuffer(block.data(), length);
  // Writing left the position at the end; parsing has to begin at the first byte.
  s.SetPosition(0);
  try {
    // 1-2: signature and password.
    // With a wrong key the block is noise: the signature fails first, whatever its count says.
    bool signatureOk = ReadWordFromStream(s) == kSignatureLength;
    // The letters are read only after the count proved to be 40, so the fixed buffer always fits
    // them.
    if (signatureOk) {
      String signature(kSignatureLength, u'\0');
      s.ReadBuffer(signature.data(), 2 * kSignatureLength);
      for (const TSignatureMark& mark : kSignatureMarks)
        signatureOk = signatureOk && signature[mark.Position] == mark.Letter;
    }
    if (!signatureOk) throw EDozEngine(38, std::initializer_list<FormatArg>{});
    const String password = ReadFixedWPString(s, kPasswordCapacity);
    // A file opened without a cryptor must hold an empty password, which is what the writer stores
    // in that case.
    const bool passwordOk = FCryptor ? PasswordMatches(*FCryptor, FLevel, password)
                                     : password.empty();
    if (!passwordOk) throw EDozEngine(38, std::initializer_list<FormatArg>{});
    // 3-7.
    CollationName = ReadWPStringFromStream(s);
    Capacity = ReadInt32(s);
    ReadInt32(s);
    const int16_t recordSize = ReadInt16(s);
    ReadInt16(s);
    if (Capacity <= 0 || recordSize <= 0) RaiseCorrupt();
    // 8.
    const String idIndexText = ReadWPStringFromStream(s);
    const bool uniqueIdInfo = !idIndexText.empty() && ReadByte(s) != 0;
    // 9.
    if (FLevel > 5) {
      const int16_t typeCount = ReadInt16(s);
      for (int32_t i = 0; i < typeCount; ++i) {
        const String name = ReadWPStringFromStream(s);
        const int16_t code = ReadInt16(s);
        const int16_t superCode = ReadInt16(s);
        // The three fields are read even when there is no list to fill, to keep the stream in
        // step.
        if (Types) Types->Add(new TDozTypeDef(name, code, superCode));
      }
    }
    // 10.
    const int16_t columnCount = ReadInt16(s);
    // Unlike the counts of types, keys and checks, a column count of 0 is refused as damage.
    if (columnCount <= 0 || columnCount > kMaxHeaderColumns) RaiseCorrupt();
    for (int32_t i = 0; i < columnCount; ++i) {
      const auto type = static_cast<int8_t>(ReadByte(s));
      const String name = ReadWPStringFromStream(s);
      const auto options = static_cast<uint16_t>(ReadInt32(s));
      const int16_t size = ReadInt16(s);
      const String calcSource = ReadWPStringFromStream(s);
      String extra;
      uint8_t scaleOrPrecision = 0;
      switch (type) {
        case kColumnTypeString:
        case kColumnTypeWideString:
          extra = ReadWPStringFromStream(s);
          ReadInt16(s);
          break;
        case kColumnTypeFloat:
        case kColumnTypeTime:
          scaleOrPrecision = ReadByte(s);
          break;
        case kColumnTypeMemo:
        case kColumnTypeWideMemo:
        case kColumnTypeEnum:
        case kColumnTypeLink:
        case kColumnTypeRelation:
          extra = ReadWPStringFromStream(s);
          break;
        default:
          break;
      }
      std::unique_ptr<TDozColumnDef> def = MakeColumnDef(name, type, CollationName, FLevel, extra,
                                                         options, scaleOrPrecision, size);
      if (!calcSource.empty()) def->SetCalculation(FServices.CreateCalculation(calcSource, FLevel));
      AddColumnDef(ColumnDefs, std::move(def));
    }
    // Guards the record layout: if the rebuilt columns add up to another size than the stored one,
    // field positions would not fit the records in the file.
    if (ColumnDefs.Count() != columnCount || ColumnDefs.RecordSize() != recordSize)
      RaiseCorrupt();
    // Can be applied only now, after the columns exist. An index text without a record-id column
    // means a damaged header.
    if (!idIndexText.empty()) {
      auto* recordId =
          dynamic_cast<TDozRecordIdColumnDef*>(ColumnDefs.FindFirst(kColumnTypeRecordId));
      if (!recordId) RaiseCorrupt();
      recordId->SetIndexSpec(idIndexText);
      recordId->SetUniqueIdInfo(uniqueIdInfo);
    }
    // 11-13.
    KeyDefs.Clear();
    const int16_t keyCount = ReadInt16(s);
    for (int32_t i = 0; i < keyCount; ++i) {
      const bool primary = ReadByte(s) != 0;
      const String name = ReadWPStringFromStream(s);
      const String columns = ReadWPStringFromStream(s);
      KeyDefs.Add(new TDozCandidateKeyDef(name, columns, primary));
    }
    const int16_t checkCount = ReadInt16(s);
    for (int32_t i = 0; i < checkCount; ++i) {
      const String name = ReadWPStringFromStream(s);
      const String source = ReadWPStringFromStream(s);
      ReadWPStringFromStream(s);
      CheckDefs.Add(
          std::make_unique<TDozCheckDef>(name, FServices.CreateCondition(source, FLevel)));
    }
    const int16_t foreignKeyCount = ReadInt16(s);
    for (int32_t i = 0; i < foreignKeyCount; ++i) {
      const String name = ReadWPStringFromStream(s);
      const String columns = ReadWPStringFromStream(s);
      const String parentTable = ReadWPStringFromStream(s);
      const String parentColumns = ReadWPStringFromStream(s);
      const auto updateAction = static_cast<TDozReferentialAction>(ReadByte(s));
      const auto deleteAction = static_cast<TDozReferentialAction>(ReadByte(s));
      // release hands the raw pointer over to the list, so the temporary smart pointer does not
      // delete the key.
      ForeignKeyDefs.Add(TDozForeignKeyDef::CreateStr(name, columns, parentTable, parentColumns,
                                                      updateAction, deleteAction)
                             .release());
    }
  } catch (const EDozEngine&) {
    // Keeps codes such as 38 for a wrong key as they are; the handler below would turn them into
    // 134.
    throw;
  } catch (const std::exception&) {
    // A count or length running past the block, or a definition the value layer refuses.
    RaiseCorrupt();
  }
}

}  // namespace doz
