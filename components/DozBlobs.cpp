/*
 * Keeps the blob, memo and wide-memo values of a dataset's record buffers apart from the record
 * image. A buffer stores only a slot number into the shared list FBlobInfoList, and a used slot
 * holds one entry per blob field. Reading goes from the stream to GetBlobData, which fetches the
 * value through LoadBlobValue when the entry is not loaded yet. Writing changes the cached entry
 * and marks it Modified; WriteBlobs later hands the marked entries to the engine's current row.
 * Entries vanish when ReleaseBlobCache clears the slot, so the stream looks its value up again on
 * each access.
 */
#include "components/DozBlobs.h"

#include <algorithm>
#include <cstring>

#include "components/DozDataSet.h"
#include "components/DozDatabase.h"
#include "engine/foundation/dwPaths.h"
#include "engine/session/DozInterface.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"

namespace components {
using namespace data;

namespace {
// BlobFieldIndex and BlobFieldCount both count with this test, so it decides how many entries a
// slot has and which entry belongs to which field.
bool IsBlobFieldType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftGraphic || type == ftFmtMemo;
}
uint16_t ReadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The slot number sits behind a record of any length, so its offset need not be aligned for an
// int32; hence the memcpy here and in WriteSlot.
int32_t ReadSlot(TRecordBuffer buffer, size_t at) {
  int32_t slot;
  std::memcpy(&slot, buffer.data() + at, 4);
  return slot;
}
void WriteSlot(TRecordBuffer buffer, size_t at, int32_t slot) { std::memcpy(buffer.data() + at, &slot, 4); }
[[noreturn]] void Damaged(const String& fieldName) {
  DatabaseErrorFmt(u"Blob value of field \"%s\" is damaged", {fieldName});
}
}  // namespace

// ======== stored values ========

uint16_t BlobTypeWord(TDozBlobFormat format, bool embedded) {
  // Format 0 embedded gives 0, format 1 linked gives 1, format 1 embedded gives 2. Format 0 linked
  // gives -1, stored as 65535, which DecodeBlobValue reads back as unknown and linked.
  return static_cast<uint16_t>(2 * static_cast<int>(format) - 1 + (embedded ? 1 : 0));
}

TDozBlobValueInfo DecodeBlobValue(std::span<const uint8_t> value, const String& fieldName) {
  TDozBlobValueInfo info;
  if (value.empty()) return info;
  if (value.size() < 2) Damaged(fieldName);
  const uint16_t word = ReadWord(value.data());
  // Reverses BlobTypeWord: word 5 gives 6 / 2 = format 3 and, 6 being even, a link; word 6 gives 7
  // / 2 = format 3 and, 7 being odd, an embedded value.
  const int format = (word + 1) / 2;
  // A format number beyond the last enum value is reported as unknown and does not raise, so the
  // content can still be reached.
  info.Format = format <= tbfPNG ? static_cast<TDozBlobFormat>(format) : tbfUnknown;
  info.Embedded = (word + 1) % 2 != 0;
  if (info.Embedded) {
    info.Start = 2;
    return info;
  }
  if (value.size() < 4) Damaged(fieldName);
  const size_t length = ReadWord(value.data() + 2);
  // The sizes are unsigned: the check for 4 bytes above keeps this subtraction from wrapping. A
  // value of 9 bytes has room for a name of at most 5.
  if (value.size() - 4 < length) Damaged(fieldName);
  info.LinkedName.assign(reinterpret_cast<const char*>(value.data() + 4), length);
  info.Start = 4 + length;
  return info;
}

// ======== the cache of a dataset ========

TDozDataType TDozDataSet::FieldDataTypeDoz(TField* field) {
  // A field without an engine column, such as a calculated one, has its type derived from the
  // framework's field type.
  const TColumn* column = Column(field->FieldNo());
  return column ? column->Type : FieldTypeToDataType(field->DataType());
}

// Gives the number of blob fields that stand before this one, which is its entry in a slot. The
// order of Fields therefore must not change while slots are filled. A field of another dataset
// gives -1.
int TDozDataSet::BlobFieldIndex(TField* field) const {
  int index = 0;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* f = Fields(i);
    if (f == field) return index;
    if (IsBlobFieldType(f->DataType())) ++index;
  }
  return -1;
}

int TDozDataSet::BlobFieldCount() const {
  int count = 0;
  for (int i = 0; i < FieldCount(); ++i) count += IsBlobFieldType(Fields(i)->DataType()) ? 1 : 0;
  return count;
}

TBlobInfo* TDozDataSet::BlobInfo(TField* field, TRecordBuffer buffer) {
  // Returns null for a buffer without a slot, a buffer shorter than the current layout and a field
  // that is not in this dataset. The pointer leads into the slot's entries and is lost once the
  // slot is cleared.
  if (buffer.size() < FRecBufSize) return nullptr;
  const int32_t slot = ReadSlot(buffer, FBlobCacheOfs);
  const int index = BlobFieldIndex(field);
  if (slot < 0 || slot >= static_cast<int32_t>(FBlobInfoList.size()) || index < 0) return nullptr;
  std::vector<TBlobInfo>& entries = FBlobInfoList[static_cast<size_t>(slot)];
  return index < static_cast<int>(entries.size()) ? &entries[static_cast<size_t>(index)] : nullptr;
}

bool TDozDataSet::IsBlobModified(TField* field, TRecordBuffer buffer) {
  TBlobInfo* info = BlobInfo(field, buffer);
  return info != nullptr && info->Modified;
}

void TDozDataSet::ReleaseBlobCache(TRecordBuffer buffer) {
  if (buffer.size() < FRecBufSize) return;
  const int32_t slot = ReadSlot(buffer, FBlobCacheOfs);
  // An empty entry list is the mark of a free slot, so clearing it lets WriteBlobBytes hand the
  // slot to another buffer.
  if (FCacheBlobs && slot >= 0 && slot < static_cast<int32_t>(FBlobInfoList.size()))
    FBlobInfoList[static_cast<size_t>(slot)].clear();
  // The buffer forgets its slot in any case, so that it cannot reach values which a later owner of
  // the slot puts there.
  WriteSlot(buffer, FBlobCacheOfs, -1);
}

void TDozDataSet::WriteBlobBytes(TField* field, TRecordBuffer buffer, size_t count, const uint8_t* source,
                                 size_t position) {
  if (buffer.size() < FRecBufSize) return;
  int32_t slot = ReadSlot(buffer, FBlobCacheOfs);
  if (slot < 0 || slot >= static_cast<int32_t>(FBlobInfoList.size())) {
    // Takes the first free slot or grows the list by 100, the first of the new ones being used:
    // with 100 slots taken, the buffer gets slot 100.
    auto free = std::find_if(FBlobInfoList.begin(), FBlobInfoList.end(), [](const auto& e) { return e.empty(); });
    if (free == FBlobInfoList.end()) {
      FBlobInfoList.resize(FBlobInfoList.size() + 100);
      free = FBlobInfoList.end() - 100;
    }
    slot = static_cast<int32_t>(free - FBlobInfoList.begin());
    // At least one entry is made even without blob fields, because an empty list would count as
    // free and be given away again.
    free->assign(static_cast<size_t>(std::max(BlobFieldCount(), 1)), TBlobInfo{});
    WriteSlot(buffer, FBlobCacheOfs, slot);
  }
  TBlobInfo* info = BlobInfo(field, buffer);
  if (info == nullptr) return;
  // The value ends where this write ends: 3 bytes written at position 0 of a 10-byte value leave 3
  // bytes. A position behind the old end fills the gap with zeros.
  info->Data.resize(position + count);
  info->Loaded = true;
  if (count > 0) std::memcpy(info->Data.data() + position, source, count);
}

void TDozDataSet::ReplaceBlobValue(TField* field, TRecordBuffer buffer, std::vector<uint8_t> bytes) {
  // A buffer that has no slot yet gets one through WriteBlobBytes. Modified is left as it is: the
  // callers that change the field's value set it themselves.
  TBlobInfo* info = BlobInfo(field, buffer);
  if (info == nullptr) {
    WriteBlobBytes(field, buffer, bytes.size(), bytes.data(), 0);
    return;
  }
  info->Data = std::move(bytes);
  info->Loaded = true;
}

std::vector<uint8_t>& TDozDataSet::GetBlobData(TField* field, TRecordBuffer buffer) {
  TBlobInfo* info = BlobInfo(field, buffer);
  if (info == nullptr || !info->Loaded) {
    // The value is loaded before a slot is taken, so a failed read leaves nothing half cached. The
    // entry must be looked up again afterwards, as it may not have existed before.
    ReplaceBlobValue(field, buffer, LoadBlobValue(field, buffer));
    info = BlobInfo(field, buffer);
  }
  // Stands in when no entry can be made. It is shared by such calls and emptied each time, so
  // bytes put into it do not last.
  static std::vector<uint8_t> none;
  if (info == nullptr) {
    none.clear();
    return none;
  }
  return info->Data;
}

std::vector<uint8_t> TDozDataSet::LoadBlobValue(TField* field, TRecordBuffer buffer) {
  std::vector<uint8_t> value;
  const int16_t fieldNo = static_cast<int16_t>(field->FieldNo());
  const int16_t code = doz::DozTableGetDataType(FTableHdl, fieldNo);
  // Reading a blob needs the engine's cursor on the buffer's record. The old position is restored
  // on success and on failure, since the dataset's buffers rely on it.
  const int32_t saved = doz::DozTableGetRecNo(FTableHdl);
  PositionOnRecordNo(BufferRecNo(buffer));
  try {
    int16_t type = 0;
    const int32_t size = doz::DozTableInitGetBlob(FTableHdl, fieldNo, -1, type);
    CheckResult(size, u"Reading blob");
    if (size > 0 && (code == doz::kColumnTypeMemo || code == doz::kColumnTypeWideMemo)) {
      value.resize(static_cast<size_t>(size));
      CheckResult(doz::DozTablePerformGetBlob(FTableHdl, value.data(), size), u"Reading memo");
    } else if (size > 0 && code == doz::kColumnTypeBlob) {
      // The engine reports the type word apart from the bytes; it is put in front, low byte first,
      // so that the cached value has the layout DecodeBlobValue expects.
      value.resize(static_cast<size_t>(size) + 2);
      value[0] = static_cast<uint8_t>(type & 0xFF);
      value[1] = static_cast<uint8_t>((type >> 8) & 0xFF);
      CheckResult(doz::DozTablePerformGetBlob(FTableHdl, value.data() + 2, size), u"Reading blob");
      const TDozBlobValueInfo info = DecodeBlobValue(value, field->FieldName());
      if (!info.Embedded) {
        const String location = FDatabase ? FDatabase->Location() : DatabaseName();
        // The location of a single-file database is the file itself, so relative link names are
        // resolved against its directory.
        const String base = FDatabase && FDatabase->DatabaseType() == dbtSingleFile
                                ? doz::ExtractFileDirCompat(location)
                                : location;
        const String name = rtl::AnsiToUnicode(info.LinkedName);
        const String path = doz::IsAbsoluteFileName(name) ? doz::NormalizePathDelimiters(name)
                                                          : doz::ExpandRelativePath(base, doz::NormalizePathDelimiters(name));
        if (!doz::IsExistingFile(path)) DatabaseErrorFmt(u"Linked blob file \"%s\" does not exist.", {path});
        rtl::TFileStream file(path, rtl::fmOpenRead);
        const int64_t length = file.Size();
        // The file's content follows the link. For a 5-character name the link takes 2 + 2 + 5 = 9
        // bytes, and the content begins at offset 9, which is the decoded Start.
        const size_t at = value.size();
        value.resize(at + static_cast<size_t>(length));
        if (length > 0) file.ReadBuffer(value.data() + at, length);
      }
    }
  } catch (...) {
    PositionOnRecordNo(saved);
    throw;
  }
  PositionOnRecordNo(saved);
  return value;
}

void TDozDataSet::WriteBlobs() {
  TRecordBuffer buffer = ActiveBuffer();
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    // Only changed values are written, so untouched blobs are neither loaded nor stored again.
    // Fields numbered below 1 have no engine column.
    if (!IsBlobFieldType(field->DataType()) || field->FieldNo() < 1 || !IsBlobModified(field, buffer)) continue;
    const int16_t fieldNo = static_cast<int16_t>(field->FieldNo());
    const int16_t code = doz::DozTableGetDataType(FTableHdl, fieldNo);
    if (code != doz::kColumnTypeMemo && code != doz::kColumnTypeBlob && code != doz::kColumnTypeWideMemo) continue;
    std::vector<uint8_t>& value = GetBlobData(field, buffer);
    // A wide memo consists of 16-bit characters, so an odd byte count would end in half a
    // character.
    if (code == doz::kColumnTypeWideMemo && value.size() % 2 != 0)
      DatabaseErrorFmt(u"Wide memo \"%s\" is invalid, must have even number of bytes.", {field->Name()});
    CheckResult(doz::DozTableSetBlob(FTableHdl, fieldNo, value.data(), static_cast<uint32_t>(value.size())),
                u"Writing blob");
  }
}

std::unique_ptr<rtl::TStream> TDozDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead && !IsWriteState(State())) DatabaseError(SNotEditing, this);
  return std::make_unique<TDozBlobStream>(field, mode);
}

void TDozDataSet::LinkBlob(TField* field, const String& fileName) {
  if (fileName.empty()) DatabaseError(u"Blob file name to link must not be empty");
  String location = FDatabase ? FDatabase->Location() : DatabaseName();
  String name = doz::NormalizePathDelimiters(fileName);
  String base = doz::NormalizePathDelimiters(location);
  // The closing slash limits the prefix test to whole directory names: with base "/data/db/",
  // "/data/db/pics/a.bmp" is stored as "pics/a.bmp", while "/data/db2/a.bmp" keeps its full name.
  if (!base.empty() && base.back() != u'/') base += u'/';
  if (!base.empty() && name.rfind(base, 0) == 0) name.erase(0, base.size());
  const AnsiString stored = rtl::UnicodeToAnsi(name);
  std::vector<uint8_t> value(4 + stored.size());
  value[0] = 1;  // type word 1: a linked file
  value[1] = 0;
  value[2] = static_cast<uint8_t>(stored.size() & 0xFF);
  value[3] = static_cast<uint8_t>((stored.size() >> 8) & 0xFF);
  std::memcpy(value.data() + 4, stored.data(), stored.size());
  TRecordBuffer buffer = ActiveBuffer();
  ReplaceBlobValue(field, buffer, std::move(value));
  // Without this mark WriteBlobs would pass over the field and the link would never reach the
  // table.
  if (TBlobInfo* info = BlobInfo(field, buffer)) info->Modified = true;
  SetModified(true);
  NotifyFieldChange(field);
}

String TDozDataSet::GetLinkedBlobFileName(TField* field) {
  std::vector<uint8_t>& value = GetBlobData(field, ActiveBuffer());
  if (value.size() <= 4 || ReadWord(value.data()) % 2 == 0) return String();
  return rtl::AnsiToUnicode(DecodeBlobValue(value, field->FieldName()).LinkedName);
}

// ======== the stream ========

TDozBlobStream::TDozBlobStream(TField* field, TBlobStreamMode mode)
    : FDataSet(dynamic_cast<TDozDataSet*>(field->DataSet())), FField(field) {
  // Without an engine dataset or a record buffer the stream stays unopened: reads and writes then
  // give 0 and the destructor announces nothing.
  if (FDataSet == nullptr) return;
  FBuffer = FDataSet->BlobStateBuffer();
  if (FBuffer.empty()) return;
  FIsBlob = FDataSet->FieldDataTypeDoz(field) == dtBlob;
  if (mode != bmRead) {
    // Both refusals come before the value is emptied, so a rejected stream leaves the old value in
    // the cache.
    if (field->ReadOnly) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()});
    if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert) DatabaseError(SNotEditing);
    FDataSet->ReplaceBlobValue(field, FBuffer, {});
    FReadOnly = false;
    // Opening for writing has already emptied the value, so the change counts even if no byte is
    // ever written.
    FModified = true;
  } else if (FIsBlob) {
    const TDozBlobValueInfo info = DecodeBlobValue(FDataSet->GetBlobData(field, FBuffer), field->FieldName());
    FFormat = info.Format;
    FEmbedded = info.Embedded;
    FStartPos = static_cast<int64_t>(info.Start);
  } else {
    FDataSet->GetBlobData(field, FBuffer);
  }
  FPosition = FStartPos;
  FOpened = true;
}

TDozBlobStream::~TDozBlobStream() {
  if (!FOpened || !FModified) return;
  try {
    if (TBlobInfo* info = FDataSet->BlobInfo(FField, FBuffer)) info->Modified = true;
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (const rtl::Exception& error) {
    ReportException(error);  // a destructor raises nothing
  }
}

std::vector<uint8_t>* TDozBlobStream::Value() {
  if (!FOpened) return nullptr;
  return &FDataSet->GetBlobData(FField, FBuffer);
}

int64_t TDozBlobStream::Read(void* buffer, int64_t count) {
  std::vector<uint8_t>* value = Value();
  if (value == nullptr || count <= 0 || FPosition >= static_cast<int64_t>(value->size())) return 0;
  // A read across the end is cut short: with 10 bytes and position 8, a request for 5 gives 2.
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(value->size()) - FPosition);
  std::memcpy(buffer, value->data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TDozBlobStream::ReadWideString(String& text, int32_t count) {
  std::vector<uint8_t>* value = Value();
  // Rounds up, so 5 bytes give 3 characters, the last with a zero high byte. The result is this
  // number even if the value is shorter; the rest of the text stays zero characters.
  const int32_t chars = (count + 1) / 2;
  text.assign(static_cast<size_t>(std::max(chars, 0)), u'\0');
  // From the start of the content (a blob's type word is no text).
  const size_t start = static_cast<size_t>(FStartPos);
  if (chars > 0 && value != nullptr && value->size() > start)
    std::memcpy(text.data(), value->data() + start, std::min<size_t>(static_cast<size_t>(count), value->size() - start));
  return chars;
}

int64_t TDozBlobStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  std::vector<uint8_t>* value = Value();
  const int64_t length = value ? static_cast<int64_t>(value->size()) : 0;
  switch (origin) {
    // FPosition counts from the first stored byte, while the result counts from the content. With
    // a 9-byte link in front, seeking to 0 sets FPosition to 9 and returns 0.
    case rtl::soBeginning: FPosition = FStartPos + offset; break;
    case rtl::soCurrent: FPosition += offset; break;
    case rtl::soEnd: FPosition = length + offset; break;
  }
  return FPosition - FStartPos;
}

int64_t TDozBlobStream::Write(const void* buffer, int64_t count) {
  if (!FOpened || FReadOnly) return 0;
  // The first write to a blob puts the type word in front of the content. Writing 3 bytes to a new
  // value stores 2 + 3 = 5 bytes and leaves the position at 5. Memos have no such word.
  if (FPosition == 0 && FIsBlob) {
    const uint16_t word = BlobTypeWord(FFormat, FEmbedded);
    const uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
    FDataSet->WriteBlobBytes(FField, FBuffer, 2, bytes, 0);
    FPosition = 2;
  }
  if (count < 0) count = 0;
  FDataSet->WriteBlobBytes(FField, FBuffer, static_cast<size_t>(count), static_cast<const uint8_t*>(buffer),
                           static_cast<size_t>(FPosition));
  FPosition += count;
  FModified = true;
  // Marked on each write and not only when the stream is freed, so a post made while the stream is
  // still open includes the value.
  if (TBlobInfo* info = FDataSet->BlobInfo(FField, FBuffer)) info->Modified = true;
  return count;
}

}  // namespace components
