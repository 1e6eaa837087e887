// DozAccessor: the record buffers and typed field access, the edit state machine (append, edit,
// post, cancel, delete, write), copying records between accessors and the memo and blob
// transfer, whose data stays pending until the record is written.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/access/DozAccessor.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace doz {

namespace {

// Column-type codes the accessor treats specially.
constexpr int16_t kTypeFloat = 3;
// These codes come in through GetDataType as plain numbers. A value listed here has a route of its
// own somewhere below, so a new long or text type needs a look at IsLongColumn, TransferRecordFrom
// and EntryLength together.
constexpr int16_t kTypeMemo = 7;
constexpr int16_t kTypeRecordId = 9;
constexpr int16_t kTypeLink = 10;
constexpr int16_t kTypeBlob = 11;
constexpr int16_t kTypeRelation = 12;
constexpr int16_t kTypeWideString = 18;
constexpr int16_t kTypeWideMemo = 19;

// Reads a whole-number field (integer, record id, small integer, byte, big integer) as a value;
// false for other types. Has tells whether the field holds a value.
bool ReadWholeNumber(TDozRelation& Relation, const uint8_t* Record, int16_t FieldNo, int16_t Type,
                     int64_t& Value, bool& Has) {
  // The value is widened to 64 bits with its sign; a byte is unsigned, so a stored 200 reads as
  // 200. When Has comes back false, Value must not be used: CopyWholeNumber puts 0 in its place.
  switch (Type) {
    case kColumnTypeInteger:
    case kColumnTypeRecordId: {
      int32_t V = 0;
      Has = Relation.GetInt32(Record, FieldNo, V);
      Value = V;
      return true;
    }
    case kColumnTypeSmallInt: {
      int16_t V = 0;
      Has = Relation.GetInt16(Record, FieldNo, V);
      Value = V;
      return true;
    }
    case kColumnTypeByte: {
      uint8_t V = 0;
      Has = Relation.GetUInt8(Record, FieldNo, V);
      Value = V;
      return true;
    }
    case kColumnTypeBigInt: {
      int64_t V = 0;
      Has = Relation.GetInt64(Record, FieldNo, V);
      Value = V;
      return true;
    }
    default:
      return false;
  }
}

// Writes a whole number that a field of type Type holds exactly as the value its decimal text
// would give; false (nothing written) when the type or the range needs the text conversion.
bool WriteWholeNumber(TDozRelation& Relation, uint8_t* Record, int16_t FieldNo, int16_t Type,
                      int64_t Value) {
  // Both ends are inclusive. The test has to come before the narrowing casts below: 40000 for a
  // small integer returns false here, where the cast alone would store -25536.
  const auto In = [Value](int64_t Lo, int64_t Hi) { return Value >= Lo && Value <= Hi; };
  switch (Type) {
    case kColumnTypeInteger:
      if (!In(INT32_MIN, INT32_MAX)) return false;
      Relation.SetInt32(Record, FieldNo, static_cast<int32_t>(Value), false);
      return true;
    case kColumnTypeRecordId:
      // The text route clamps to +-2147483647: the lowest 32-bit number takes that route.
      if (!In(-2147483647, 2147483647)) return false;
      Relation.SetInt32(Record, FieldNo, static_cast<int32_t>(Value), false);
      return true;
    case kColumnTypeSmallInt:
      if (!In(-32768, 32767)) return false;
      Relation.SetInt16(Record, FieldNo, static_cast<int16_t>(Value), false);
      return true;
    case kColumnTypeByte:
      if (!In(0, 255)) return false;
      Relation.SetUInt8(Record, FieldNo, static_cast<uint8_t>(Value), false);
      return true;
    // Value already has the field's full width, so no range test is needed.
    case kColumnTypeBigInt:
      Relation.SetInt64(Record, FieldNo, Value, false);
      return true;
    default:
      return false;
  }
}

// Copies a whole number between two whole-number fields as a value, giving the bytes its
// decimal text would give (the text reads back to the same number; a field without a value
// stays without one). False, with nothing written, where the text conversion must decide (other
// types, a number the target cannot hold). R is the write's result.
bool CopyWholeNumber(TDozRelation& Source, const uint8_t* SourceRecord, int16_t From,
                     int16_t FromType, TDozRelation& Target, uint8_t* TargetRecord, int16_t To,
                     int16_t ToType, int16_t& R) {
  int64_t Number = 0;
  bool Has = false;
  if (!ReadWholeNumber(Source, SourceRecord, From, FromType, Number, Has)) return false;
  // A source without a value still goes through the write, with 0, because that call is also the
  // test of the target type. If it refuses, the target is untouched and the caller can go on to
  // the text route.
  if (!WriteWholeNumber(Target, TargetRecord, To, ToType, Has ? Number : 0)) return false;
  // The 0 just written for a missing value is replaced here by an undefined field, so a missing
  // integer copied into a byte ends up missing, not 0. In that case R is the result of this second
  // write.
  R = Has ? int16_t{0} : Target.SetAsStringA(TargetRecord, To, AnsiString(), true);
  return true;
}

// Copies a wide-string field into a wide-string field from the source record's bytes, as the
// text route (GetAsString, then SetAsStringW) would write it, without making the text: a field
// without a value stays without one, a longer text is cut to the target's capacity.
void CopyWideString(TDozRelation& Source, const uint8_t* SourceRecord, int16_t From,
                    TDozRelation& Target, uint8_t* TargetRecord, int16_t To) {
  const uint8_t* Chars = nullptr;
  int32_t Length = 0;
  const bool Has = ReadWideStringFieldRef(SourceRecord, Source.GetFieldPos(From), Source.GetFieldSize(From),
                                          Source.GetHasNullByte(From), Source.Level(), Chars, Length);
  // The characters may sit at any byte: they are copied out into a buffer kept between calls.
  thread_local String Text;
  // A missing value leaves Text empty, and !Has below tells the codec that it is missing rather
  // than an empty text. Resizing the kept string reuses its memory across the rows of a long copy.
  Text.resize(Has ? static_cast<size_t>(Length) : 0);
  // Length counts characters of two bytes, hence the factor. The copy is skipped for an empty text
  // because Chars may still be null then.
  if (!Text.empty()) std::memcpy(Text.data(), Chars, Text.size() * 2);
  WriteWideStringField(TargetRecord, Target.GetFieldPos(To), Target.GetFieldSize(To),
                       Target.GetHasNullByte(To), Target.Level(), Text, !Has);
}

// Holds one lock level of a relation taken by Begin (WaitRead, WaitUpgrade), released by End.
class TRelationLock {
 public:
  // The lock is requested while the object is being built, and a refusal raises no exception. A
  // caller therefore has to look at Result() before it relies on the lock.
  TRelationLock(TDozRelation& Relation, int16_t (TDozRelation::*Begin)(),
                int16_t (TDozRelation::*End)())
      : FRelation(Relation), FEnd(End), FResult((Relation.*Begin)()) {}
  ~TRelationLock() {
    // A negative result means Begin gave no lock level, so there is none to give back; calling End
    // then would release a level that belongs to someone else.
    if (FResult >= 0) (FRelation.*FEnd)();
  }
  // A copy would release the same level twice. ReadLock can still return one by value, because the
  // returned object is built directly in the caller's variable.
  TRelationLock(const TRelationLock&) = delete;
  TRelationLock& operator=(const TRelationLock&) = delete;
  int16_t Result() const { return FResult; }

 private:
  TDozRelation& FRelation;
  int16_t (TDozRelation::*FEnd)();
  int16_t FResult;
};

TRelationLock ReadLock(TDozRelation& R) {
  return TRelationLock(R, &TDozRelation::WaitRead, &TDozRelation::EndRead);
}

// A data value released by its type when it goes out of scope.
class TScopedValue {
 public:
  explicit TScopedValue(const TDozDataType* Type) : FType(Type) {}
  ~TScopedValue() {
    // The type that fills Value must be the type passed to the constructor, since that one
    // releases it. With a null type there is no release, so the value must then stay unused.
    if (FType != nullptr) FType->DoneValue(Value);
  }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;
  TDozDataValue Value;

 private:
  const TDozDataType* FType;
};

// The type is stored low byte first at the start of the data: the bytes 02 01 give 258. The casts
// to unsigned keep a byte of 80 hex or more from spreading its sign over the other half. Data
// shorter than two bytes counts as type 0.
int16_t ReadBlobTypeOf(const AnsiString& Data) {
  if (Data.size() < 2) return 0;
  return static_cast<int16_t>(static_cast<uint8_t>(Data[0]) |
                              (static_cast<uint8_t>(Data[1]) << 8));
}

}  // namespace

// Codes go in as positive numbers, and what SetLastError returns becomes the failing method's own
// result.
int16_t TDozAccessor::RecordError(int16_t Code, std::initializer_list<FormatArg> Args) {
  return Services().SetLastError(Code, Args);
}

// Fields of these types bypass the field codecs. Their content travels through FPendingBlobs and
// the transfer methods at the end, so each general read or write method has to branch them off
// before it touches the record bytes.
bool TDozAccessor::IsLongColumn(int16_t ColumnType) {
  return ColumnType == kTypeMemo || ColumnType == kTypeBlob || ColumnType == kTypeWideMemo;
}

// ======== buffers and fields ========

void TDozAccessor::BindFields() {
  const int16_t Count = FRelation.GetColumnCount();
  // A negative column count becomes an empty list; cast to size_t unclamped, it would ask for an
  // enormous one.
  FFields.assign(static_cast<size_t>(std::max<int16_t>(Count, 0)), TDozDataValue{});
  for (int16_t No = 1; No <= Count; ++No) {
    const TDozColumnDef* Column = FRelation.GetColumnDef(No);
    const int16_t Type = Column->ColumnType();
    // A skipped column keeps its default value in the list, so that field number minus one stays
    // the right index for the columns after it.
    if (IsLongColumn(Type) || Type == kTypeRelation || Column->DataType == nullptr) continue;
    // The address handed over lies inside FCurrentRecBuf. Loading another record into that buffer
    // needs no new binding, but giving the buffer another address does.
    Column->DataType->SetReference(FFields[static_cast<size_t>(No - 1)],
                                   FCurrentRecBuf + Column->Position);
  }
}

// GetRecordPtr is called for its effect, which is to load the current record if it has not been
// read yet; its pointer is not needed. A field number of 0 or beyond the last column makes at()
// throw.
TDozDataValue& TDozAccessor::GetField(int16_t FieldNo) {
  GetRecordPtr();
  return FFields.at(static_cast<size_t>(FieldNo - 1));
}

const TDozDataType* TDozAccessor::GetDataType(int16_t ColumnNo) const {
  return FRelation.GetColumnDef(ColumnNo)->DataType;
}

int16_t TDozAccessor::ReadCurrentStored(uint8_t* Target) {
  // FWindow is used only while a read lock is already held, because without one another session
  // could change the table behind it. The record number is tested first, so 0 or a negative number
  // gives -19.
  if (FReadLockHeld || FRelation.CountReadLocks() > 0) {
    if (FCurrentRecordNo <= 0) return -19;
    // A walk's next record mostly lies beside the last one in the cache: copied from there.
    if (const uint8_t* Stored = FWindow.Record(FCurrentRecordNo)) {
      std::memcpy(Target, Stored, static_cast<size_t>(FWindow.RecordSize));
      return 0;
    }
    // The record itself is read first and the window is then set up around it. If either step
    // fails, the window is cleared, so that the next call cannot copy from one that no longer
    // fits.
    const int16_t Result = FRelation.ReadRecordLocked(FCurrentRecordNo, Target);
    if (Result < 0 || !FRelation.RecordWindowLocked(FCurrentRecordNo, FWindow)) FWindow.Clear();
    return Result;
  }
  // Without a lock from outside, one is taken for this single read and the window is left alone.
  // The record number is looked at after locking, since the refresh that comes with a lock may
  // move the accessor.
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  return FCurrentRecordNo > 0 ? FRelation.ReadRecordLocked(FCurrentRecordNo, Target) : -19;
}

// The flag follows the result: after a failed read it stays false, so the next access tries again
// instead of taking the old bytes for the record. Positive results are reduced to 0.
int16_t TDozAccessor::UpdateRecBuf() {
  if (FCurrentRecordNo <= 0) return -19;
  const int16_t R = ReadCurrentStored(FCurrentRecBuf);
  FCurrentRecBufUpdated = R >= 0;
  return R < 0 ? R : 0;
}

// An edit or append is recognised by equal record numbers, and then the work copy is handed out;
// during an append both are 0. In browse state FWorkRecordNo is -1, and the test for >= 0 keeps an
// accessor at -1 from matching it. The result of the read is dropped here, so callers that need
// the error go through EnsureRecBuf or GetRecordPtrExc.
uint8_t* TDozAccessor::GetRecordPtr() {
  if (FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo) return FWorkRecBuf;
  if (!FCurrentRecBufUpdated && FCurrentRecordNo > 0) UpdateRecBuf();
  return FCurrentRecBuf;
}

// Chooses the buffer as GetRecordPtr does, but throws when there is no record to read or the read
// fails. A buffer already marked as filled is handed out even for record number 0, which is how a
// record made by InitRecord gets through.
uint8_t* TDozAccessor::GetRecordPtrExc() {
  if (FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo) return FWorkRecBuf;
  if (!FCurrentRecBufUpdated && (FCurrentRecordNo <= 0 || UpdateRecBuf() < 0))
    throw EDozEngine(9999, String());
  return FCurrentRecBuf;
}

void TDozAccessor::GetRecord(uint8_t* RecBuffer) {
  // A stored record not read yet goes from the table straight into the caller's buffer, one
  // copy instead of two. Not on an index path: there a record read into the accessor's own
  // buffer makes the next step read its record ahead under the step's lock.
  if (FCurrentRecordNo > 0 && FCurrentRecordNo != FWorkRecordNo && !FCurrentRecBufUpdated &&
      FCurrentAccessType != tatIndex) {
    // FCurrentRecBufUpdated stays false on this path, because the accessor's own buffer was not
    // filled; a later field access reads the record into it.
    if (ReadCurrentStored(RecBuffer) < 0) throw EDozEngine(9999, String());
    return;
  }
  // RecBuffer must have room for a whole record, FCurrentRecBufStore.size() bytes.
  std::memcpy(RecBuffer, GetRecordPtrExc(), FCurrentRecBufStore.size());
}

// GetRecordPtr loads the current record before it is overwritten, which also marks the buffer as
// read, so a later field access does not load the stored bytes over the caller's. The table
// changes only when a post or write follows.
void TDozAccessor::SetRecord(const uint8_t* RecBuffer) {
  std::memcpy(GetRecordPtr(), RecBuffer, FCurrentRecBufStore.size());
}

// The record number is 0 while the formulas run, and it stays 0 on success. On failure the old
// number comes back and the buffer is marked as unread, since Buffer may be the current buffer
// with a half-made record in it.
int16_t TDozAccessor::PresetRecord(uint8_t* Buffer, bool NewRecordId) {
  const int32_t OldRecordNo = FCurrentRecordNo;
  FCurrentRecordNo = 0;
  try {
    CheckEngineResult(FRelation.InitRecord(Buffer, NewRecordId));
    TDozCalculationPurposes Purposes;
    Purposes.set(clpInitialization).set(clpAppending).set(clpUpdating);
    CheckEngineResult(FRelation.BerechneFormeln(Buffer, Purposes));
  } catch (const EDozEngine& E) {
    FCurrentRecordNo = OldRecordNo;
    FCurrentRecBufUpdated = false;
    // Code 9999 says that the real error is already with the services, so its code is taken from
    // there and negated. An error with another code is recorded now.
    return E.Code() == 9999 ? static_cast<int16_t>(-Services().LastErrorCode())
                            : Services().SetLastError(E);
  }
  return 0;
}

int16_t TDozAccessor::InitRecord(bool Preset) {
  FLacksRecord = false;
  if (Preset) {
    const int16_t R = PresetRecord(FCurrentRecBuf);
    if (R < 0) return R;
    FCurrentRecBufUpdated = true;
    int32_t Id = -1;
    // The number the relation put into the new record is remembered, so that AppendRecord can
    // compare it with the number finally stored; -1 stands for none.
    FWorkRecordId = FRelation.GetRecordId(FCurrentRecBuf, Id) >= 0 ? Id : -1;
    return 0;
  }
  // FCurrentRecBuf may point at memory other than the accessor's own store, so both are cleared.
  std::fill(FCurrentRecBufStore.begin(), FCurrentRecBufStore.end(), 0);
  if (FCurrentRecBuf != FCurrentRecBufStore.data())
    std::memset(FCurrentRecBuf, 0, FCurrentRecBufStore.size());
  FPendingBlobs.clear();
  FCurrentRecordNo = 0;
  FWorkRecordId = -1;
  // Marked as read although nothing was loaded: with record number 0 and the flag false,
  // GetRecordPtrExc would throw instead of giving the zeroed record.
  FCurrentRecBufUpdated = true;
  return 0;
}

// The flag has to be set after InitRecord, which clears it. From then on GetValue answers with
// null or the type's default without looking at the buffer.
void TDozAccessor::InitMissingRecord() {
  InitRecord(false);
  FLacksRecord = true;
}

// Error and id share one number here, a negative one being read as an error. Code that must tell a
// negative id from a failure uses the overload with the reference parameter.
int32_t TDozAccessor::GetRecordId() {
  int32_t Id = 0;
  const int16_t R = GetRecordId(Id);
  return R < 0 ? R : Id;
}

int16_t TDozAccessor::GetRecordId(int32_t& RecordId) {
  uint8_t* Record = GetRecordPtr();
  if (!FRelation.HasRecordId()) return RecordError(64, {FRelation.StdName()});
  FRelation.GetRecordId(Record, RecordId);
  return 0;
}

int16_t TDozAccessor::SetRecordId(int32_t RecordId) {
  return FRelation.SetRecordId(GetRecordPtr(), RecordId);
}

int16_t TDozAccessor::GetValue(int16_t FieldNo, TDozDataValue& DataValue,
                               const TDozDataType& DataType) {
  if (LacksRecord()) {
    DataType.SetNullOrDefault(DataValue);
    return 0;
  }
  // Long columns turn off before the buffer is used, because a pending entry may hold newer
  // content than the record bytes lead to.
  if (IsLongColumn(FRelation.GetDataType(FieldNo))) return GetLongValue(FieldNo, DataValue);
  // A record that cannot be read (a result row whose value fails to calculate) gives its error,
  // not the stale buffer's value.
  if (const int16_t R = EnsureRecBuf(); R < 0) return R;
  return FRelation.GetValue(GetRecordPtr(), FieldNo, DataValue, DataType);
}

// Long content is converted to text and kept as a pending entry until the record is written; other
// values go straight into the buffer GetRecordPtr chooses. DataType describes the value passed in,
// which need not have the field's own type.
int16_t TDozAccessor::SetValue(int16_t FieldNo, const TDozDataValue& DataValue,
                               const TDozDataType& DataType) {
  const int16_t Type = FRelation.GetDataType(FieldNo);
  if (Type == kTypeMemo || Type == kTypeBlob) return SetMemo(FieldNo, DataType.GetAnsiString(DataValue));
  if (Type == kTypeWideMemo) return SetWideMemo(FieldNo, DataType.GetWideString(DataValue));
  return FRelation.SetValue(GetRecordPtr(), FieldNo, DataValue, DataType);
}

int16_t TDozAccessor::GetFieldValue(int16_t Test, int16_t FieldNo, TDozDataValue& Value) {
  const TDozDataType* Type = GetDataType(FieldNo);
  if (Type == nullptr) return RecordError(52, {});
  // With Test 3 the record is read in all cases and GetValue's own result is returned, without the
  // 0 or 1 used below.
  if (Test == 3) return GetValue(FieldNo, Value, *Type);
  // The index can stand in for the record only on an index path, at a stored record that is not
  // being edited: the key belongs to the stored version, while the work copy may already differ.
  // The result is 0 for a value taken from the index and 1 when the record was asked instead.
  if (FCurrentAccessType == tatIndex && FCurrentRecordNo > 0 && FCurrentRecordNo != FWorkRecordNo &&
      FRelation.GetValueFromIndex(FCurrentIndexNo, *Info(FCurrentIndexInfo), FieldNo, Value))
    return 0;
  GetValue(FieldNo, Value, *Type);
  return 1;
}

int16_t TDozAccessor::PutFieldValue(int16_t FieldNo, const TDozDataValue& Value,
                                    const TDozDataType& DataType) {
  GetRecordPtr();
  return SetValue(FieldNo, Value, DataType);
}

int16_t TDozAccessor::GetLongValue(int16_t FieldNo, TDozDataValue& DataValue) {
  const TDozDataType* Type = GetDataType(FieldNo);
  switch (FRelation.GetDataType(FieldNo)) {
    case kTypeMemo: {
      AnsiString Text;
      const int16_t R = GetMemo(FieldNo, Text, -1);
      if (R < 0) return R;
      Type->SetAnsiString(DataValue, Text);
      return 0;
    }
    case kTypeBlob: {
      AnsiString Data;
      const int16_t R = GetBlob(FieldNo, Data, -1);
      if (R < 0) return R;
      // GetBlob delivers the two type bytes in front of the content, but an empty string when
      // nothing follows them. A stored blob of just two bytes therefore becomes null or the
      // default, not a value of length 0.
      if (Data.empty())
        Type->SetNullOrDefault(DataValue);
      else
        Type->SetBytes(DataValue, Data.data(), nullptr, static_cast<int32_t>(Data.size()), 0);
      return 0;
    }
    case kTypeWideMemo: {
      String Text;
      const int16_t R = GetWideMemo(FieldNo, Text, -1);
      if (R < 0) return R;
      Type->SetWideString(DataValue, Text);
      return 0;
    }
    default:
      return -52;
  }
}

// The result has three meanings: negative for an error, 0 for no text, 1 for text.
// TransferRecordFrom depends on the 0 to pass on a missing value as undefined.
int16_t TDozAccessor::GetAsString(int16_t FieldNo, AnsiString& S) {
  switch (FRelation.GetDataType(FieldNo)) {
    case kTypeMemo:
    case kTypeBlob: {
      const int16_t R = FRelation.GetDataType(FieldNo) == kTypeMemo ? GetMemo(FieldNo, S, -1)
                                                                     : GetBlob(FieldNo, S, -1);
      return R < 0 ? R : (S.empty() ? 0 : 1);
    }
    case kTypeWideMemo: {
      String Wide;
      const int16_t R = GetWideMemo(FieldNo, Wide, -1);
      if (R < 0) return R;
      S = rtl::UnicodeToAnsi(Wide);
      return S.empty() ? 0 : 1;
    }
    default:
      if (const int16_t R = EnsureRecBuf(); R < 0) return R;
      return FRelation.GetAsStringA(GetRecordPtr(), FieldNo, S);
  }
}

int16_t TDozAccessor::GetAsString(int16_t FieldNo, String& S) {
  switch (FRelation.GetDataType(FieldNo)) {
    case kTypeMemo:
    case kTypeBlob: {
      AnsiString Ansi;
      // The work is left to the ANSI overload, so blobs and memos keep its three-way result; on an
      // error the converted text still replaces what S held.
      const int16_t R = GetAsString(FieldNo, Ansi);
      S = rtl::AnsiToUnicode(Ansi);
      return R;
    }
    case kTypeWideMemo: {
      const int16_t R = GetWideMemo(FieldNo, S, -1);
      return R < 0 ? R : (S.empty() ? 0 : 1);
    }
    default:
      if (const int16_t R = EnsureRecBuf(); R < 0) return R;
      return FRelation.GetAsStringW(GetRecordPtr(), FieldNo, S);
  }
}

// Undefined reaches ordinary fields alone. For a long column the text itself decides, and an empty
// one becomes an empty pending entry.
int16_t TDozAccessor::SetAsStringA(int16_t FieldNo, const AnsiString& S, bool Undefined) {
  switch (FRelation.GetDataType(FieldNo)) {
    case kTypeMemo:
      return SetMemo(FieldNo, S);
    case kTypeBlob:
      return SetBlob(FieldNo, S);
    case kTypeWideMemo:
      return SetWideMemo(FieldNo, rtl::AnsiToUnicode(S));
    default:
      return FRelation.SetAsStringA(GetRecordPtr(), FieldNo, S, Undefined);
  }
}

int16_t TDozAccessor::SetAsStringW(int16_t FieldNo, const String& S, bool Undefined) {
  switch (FRelation.GetDataType(FieldNo)) {
    case kTypeMemo:
      return SetMemo(FieldNo, rtl::UnicodeToAnsi(S));
    case kTypeBlob:
      return SetBlob(FieldNo, rtl::UnicodeToAnsi(S));
    case kTypeWideMemo:
      return SetWideMemo(FieldNo, S);
    default:
      return FRelation.SetAsStringW(GetRecordPtr(), FieldNo, S, Undefined);
  }
}

// Gives 1 when the field holds a value and 0 when it does not, so a 0 here is an answer and not a
// success code.
int16_t TDozAccessor::ReadInt32(int16_t FieldNo, int32_t& Value) {
  return FRelation.GetInt32(GetRecordPtr(), FieldNo, Value) ? 1 : 0;
}

int16_t TDozAccessor::WriteInt32(int16_t FieldNo, int32_t Value, bool IsNull) {
  FRelation.SetInt32(GetRecordPtr(), FieldNo, Value, IsNull);
  return 0;
}

// ======== editing ========

int16_t TDozAccessor::Append() { return BeginAppend(true); }

int16_t TDozAccessor::AppendWithoutRecordId() { return BeginAppend(false); }

// Where the preset is left out, the work buffer keeps whatever bytes it had before. The caller
// must then supply the complete record, not just the fields that matter to it.
int16_t TDozAccessor::AppendWholeRecord() { return BeginAppend(true, !FRelation.PresetOnlyFillsBuffer()); }

int16_t TDozAccessor::BeginAppend(bool NewRecordId, bool Preset) {
  if ((FRelation.Rights() & kRightsInsert) == 0) return RecordError(34, {});
  // Cancel has to run before the position is saved. If an append is still open, it moves the
  // accessor back to the record before that append; saved earlier, the position would be the 0 of
  // the unfinished record.
  Cancel();
  FSavedRecordNo = FCurrentRecordNo;
  FCurrentRecBufUpdated = false;
  if (Preset) {
    const int16_t R = PresetRecord(FWorkRecBuf, NewRecordId);
    if (R < 0) return R;
  }
  int32_t Id = -1;
  FWorkRecordId = FRelation.GetRecordId(FWorkRecBuf, Id) >= 0 ? Id : -1;
  // Setting both numbers to 0 makes GetRecordPtr hand out the work buffer, so field writes go into
  // the new record.
  FWorkRecordNo = 0;
  FCurrentRecordNo = 0;
  FLacksRecord = false;
  FCurrentSequenceNo = -2;
  FCurrentEditState = esAppend;
  return 0;
}

int16_t TDozAccessor::AppendDuplicate() {
  if ((FRelation.Rights() & kRightsInsert) == 0) return RecordError(34, {});
  if (FCurrentRecordNo <= 0) return -19;
  // The record that was current is copied from a buffer of its own: the append reuses the
  // current buffer.
  std::vector<uint8_t> Source(FCurrentRecBufStore.size());
  std::memcpy(Source.data(), GetRecordPtr(), Source.size());
  if (int16_t R = Append(); R < 0) return R;
  std::unique_ptr<TRelationLock> Lock;
  for (int16_t No = 1; No <= FRelation.GetColumnCount(); ++No) {
    const int16_t Type = FRelation.GetDataType(No);
    // The new record keeps the id it received from Append; copying the old one would give two
    // records the same id.
    if (Type == kTypeRecordId) continue;
    if (IsLongColumn(Type)) {
      // The lock is taken at the first long column and kept to the end of the loop, so all long
      // contents are read under one lock level. A table without such columns takes none here.
      if (Lock == nullptr) {
        Lock = std::make_unique<TRelationLock>(FRelation, &TDozRelation::WaitRead,
                                               &TDozRelation::EndRead);
        if (Lock->Result() < 0) return Lock->Result();
      }
      if (Type == kTypeMemo) {
        AnsiString Text;
        // The content is found through the saved bytes of the old record and becomes a pending
        // entry of the new one, so it is written together with it.
        FRelation.ReadMemoString(Source.data(), No, Text, -1, false);
        SetMemo(No, Text);
      } else if (Type == kTypeBlob) {
        AnsiString Data;
        FRelation.ReadBlobData(Source.data(), No, Data);
        SetBlob(No, Data);
      } else {
        String Text;
        FRelation.ReadBlobDataWide(Source.data(), No, Text);
        SetWideMemo(No, Text);
      }
      continue;
    }
    const TDozDataType* DataType = GetDataType(No);
    if (DataType == nullptr || Type == kTypeRelation) continue;
    TScopedValue Value(DataType);
    // A value that cannot be read is passed over, and the field keeps what the preset gave it.
    if (FRelation.GetValue(Source.data(), No, Value.Value, *DataType) >= 0)
      FRelation.SetValue(FWorkRecBuf, No, Value.Value, *DataType);
  }
  return 0;
}

int16_t TDozAccessor::Edit() {
  if ((FRelation.Rights() & kRightsModify) == 0)
    return RecordError(160, {FRelation.Name()});
  // Cancel ends an earlier edit or append first. The record number is tested after it, because
  // cancelling an append brings back the number from before.
  Cancel();
  if (FCurrentRecordNo <= 0) return -19;
  int32_t RecordNo = FCurrentRecordNo;
  const uint64_t Start = os::GetTickCount64();
  for (;;) {
    // The read lock lives just inside the inner block, so it is released before the wait below.
    // Held through the sleep, it could keep the other session from finishing the write that is
    // being waited for.
    int16_t R;
    {
      // The record's number is taken under the lock: its refresh may move the accessor with
      // its record (another session's delete), and the edit lock must be the record's.
      TRelationLock Lock = ReadLock(FRelation);
      RecordNo = FCurrentRecordNo;
      R = Lock.Result() < 0 ? Lock.Result()
          : RecordNo <= 0   ? static_cast<int16_t>(-19)
                            : FRelation.CheckEdit(RecordNo, this);
    }
    if (R >= 0) break;
    const uint64_t Elapsed = os::GetTickCount64() - Start;
    // The time is tested after a failed attempt, so one attempt is made even with a timeout of 0,
    // and a negative timeout counts as 0. The error returned is that of the last attempt.
    if (Elapsed >= static_cast<uint64_t>(std::max<int32_t>(Services().LockingTimeout(), 0))) return R;
    os::Sleep(kEditPollMs);
  }
  // The record is read again even if the buffer was marked as filled: another session may have
  // written it while this one waited. With the edit lock held, this is the version the edit starts
  // from.
  const int16_t R = UpdateRecBuf();
  // Moved again before the read's lock: the edit lock went with it (the mover switches it).
  if (R < 0) {
    FRelation.EndEdit(FCurrentRecordNo);
    return R;
  }
  // From here there are two copies. Changes go into the work buffer, while the current buffer
  // keeps the stored version that Post hands on for the old index keys.
  std::memcpy(FWorkRecBuf, FCurrentRecBuf, FWorkRecBufStore.size());
  FWorkRecordNo = FCurrentRecordNo;
  FCurrentEditState = esEdit;
  return 0;
}

int16_t TDozAccessor::Post() {
  switch (FCurrentEditState) {
    case esBrowse:
      return -19;
    case esEdit: {
      // Checked under the write's lock: its refresh may move the edited record (another
      // session's delete), and the accessor with it.
      TRelationLock Lock(FRelation, &TDozRelation::WaitUpgrade, &TDozRelation::EndUpgrade);
      if (Lock.Result() < 0) return Lock.Result();
      // The edited record must still exist and still be the current one. After a move away from it
      // GetRecordPtr would no longer give the work copy, and the wrong record would be calculated
      // and replaced.
      if (FWorkRecordNo <= 0 || FWorkRecordNo > FRelation.RecordCount() ||
          FWorkRecordNo != FCurrentRecordNo)
        return RecordError(19, {FCurrentRecordNo});
      // The current buffer holds the stored version, which the indexes still refer to.
      if (!FCurrentRecBufUpdated) {
        if (int16_t R = UpdateRecBuf(); R < 0) return R;
      }
      // A failed write returns with the edit state, the edit lock and the pending contents
      // untouched, so the caller can correct the record and post again, or cancel.
      if (int16_t R = ReplaceRecord(FCurrentRecBuf); R < 0) return R;
      FRelation.EndEdit(FWorkRecordNo);
      FPendingBlobs.clear();
      // This has to come before CalcCurrentKey. While the numbers still match, GetRecordPtr gives
      // the work buffer instead of reading the stored record again.
      FWorkRecordNo = -1;
      FCurrentEditState = esBrowse;
      FCurrentRecBufUpdated = false;
      // The edited record's key is the path's position from here on (read from the stored
      // record), so range checks and the next step start where it now sorts.
      if (FCurrentAccessType == tatIndex) CalcCurrentKey();
      return 0;
    }
    case esAppend: {
      // As with an edit, a failure leaves the append open with its pending contents. On success
      // AppendRecord has already moved the accessor to the new record.
      if (int16_t R = AppendRecord(); R < 0) return R;
      FPendingBlobs.clear();
      FWorkRecordNo = -1;
      FCurrentEditState = esBrowse;
      FCurrentRecBufUpdated = false;
      return 0;
    }
  }
  return -19;
}

// A relation without ids, or a record whose id cannot be read, passes. An id of 0 or below gives
// error 81; the upper limit in the message needs no test, because a 32-bit number cannot exceed
// 2147483647.
int16_t TDozAccessor::CheckRecordIdRange(const uint8_t* Record) {
  int32_t Id = 0;
  if (!FRelation.HasRecordId() || FRelation.GetRecordId(Record, Id) < 0 || Id >= 1) return 0;
  return RecordError(81, {IntToStr(Id), String(u"record id"), String(u"1"), String(u"2147483647")});
}

int16_t TDozAccessor::AppendRecord() {
  if ((FRelation.Rights() & kRightsInsert) == 0) return RecordError(34, {});
  // In an append this is the work buffer. WriteTo(0) arrives here as well, and then it is
  // whichever buffer belongs to the accessor's current position.
  uint8_t* Record = GetRecordPtr();
  TDozCalculationPurposes Purposes;
  Purposes.set(clpAppending).set(clpUpdating);
  // The formulas run before the id test, so the test sees the values that will be stored.
  if (int16_t R = FRelation.BerechneFormeln(Record, Purposes); R < 0) return R;
  if (int16_t R = CheckRecordIdRange(Record); R < 0) return R;
  const int32_t NewRecordNo = FRelation.AppendRecord(Record, FPendingBlobs);
  if (NewRecordNo <= 0) return static_cast<int16_t>(NewRecordNo);
  // FWorkRecordId is the id handed out when the append began. If it was 120 and the stored record
  // has 50, the 120 is given back; if the record has 500, AdjustRecordId is called with it. When
  // both are equal nothing is left to do.
  if (FRelation.HasAuto() && FWorkRecordId > 0) {
    int32_t Id = 0;
    FRelation.GetRecordId(Record, Id);
    if (Id < FWorkRecordId)
      FRelation.CancelAutoNum(FWorkRecordId);
    else if (Id > FWorkRecordId)
      FRelation.AdjustRecordId(Record);
  }
  // Cleared so that a further append through WriteTo does not settle the same id a second time.
  FWorkRecordId = 0;
  FCurrentRecordNo = NewRecordNo;
  FCurrentSequenceNo = -1;
  FCurrentRecBufUpdated = false;
  if (FCurrentAccessType == tatIndex) {
    // The key of the new record is the path's position from here on.
    FWorkRecordNo = -1;
    CalcCurrentKey();
  }
  return 0;
}

int16_t TDozAccessor::ReplaceRecord(const uint8_t* OrigRecBuffer) {
  // Post already holds this lock when it calls, and this takes one more level that is released on
  // return.
  TRelationLock Lock(FRelation, &TDozRelation::WaitUpgrade, &TDozRelation::EndUpgrade);
  if (Lock.Result() < 0) return Lock.Result();
  TDozCalculationPurposes Purposes;
  Purposes.set(clpUpdating);
  // The formulas work on the buffer from GetRecordPtr, but the write below takes FWorkRecBuf. Both
  // are the same during an edit, which is the state this method requires.
  if (int16_t R = FRelation.BerechneFormeln(GetRecordPtr(), Purposes); R < 0) return R;
  if (int16_t R = CheckRecordIdRange(GetRecordPtr()); R < 0) return R;
  return FRelation.ReplaceRecord(FWorkRecBuf, OrigRecBuffer, FPendingBlobs, FCurrentRecordNo);
}

// An edit gives up its lock on the record; an append gives back its id and returns to the record
// from before. In browse state there is nothing to undo, so Append and Edit can call it without
// asking first.
void TDozAccessor::Cancel() {
  if (FCurrentEditState == esEdit) {
    FRelation.EndEdit(FWorkRecordNo);
    FPendingBlobs.clear();
    FWorkRecordNo = -1;
  } else if (FCurrentEditState == esAppend) {
    if (FRelation.HasRecordId()) {
      int32_t Id = 0;
      // The id is taken from the work buffer and not from FWorkRecordId, so it is the one the
      // record holds now. Ids of 0 or below are not given back.
      if (FRelation.GetRecordId(FWorkRecBuf, Id) >= 0 && Id > 0) FRelation.CancelAutoNum(Id);
    }
    FCurrentRecordNo = FSavedRecordNo;
    FCurrentSequenceNo = -1;
    FPendingBlobs.clear();
    FWorkRecordNo = -1;
    FWorkRecordId = -1;
    // The buffer is marked as unread because the accessor has moved to another record than the one
    // it was last filled for.
    FCurrentRecBufUpdated = false;
  }
  FCurrentEditState = esBrowse;
}

int16_t TDozAccessor::DeleteRecord() {
  if (FCurrentRecordNo <= 0) return -19;
  TRelationLock Lock(FRelation, &TDozRelation::WaitUpgrade, &TDozRelation::EndUpgrade);
  if (Lock.Result() < 0) return Lock.Result();
  // The number is kept because the calls below may move the accessor; the deletion and the return
  // after a failure both need the original record.
  const int32_t Saved = FCurrentRecordNo;
  // The keys to remove are the stored record's: the current buffer may hold changes (an edit,
  // a caller's copy) whose keys the indexes never had.
  int16_t R = FRelation.ReadRecord(Saved, FWorkRecBuf);
  if (R >= 0) R = FRelation.DeleteRecord(FWorkRecBuf, Saved);
  if (R < 0) GotoRecord(Saved);
  return R < 0 ? R : 0;
}

// RecordNo 0 appends the accessor's record, and 1 up to the record count replaces that stored one,
// which need not be the record the accessor stands on. Other numbers give -19.
int16_t TDozAccessor::WriteTo(int32_t RecordNo) {
  if (RecordNo < 0 || RecordNo > FRelation.RecordCount()) return -19;
  int16_t R;
  if (RecordNo == 0) {
    R = AppendRecord();
  } else {
    std::vector<uint8_t> Stored(FCurrentRecBufStore.size());
    // The version now stored under RecordNo is fetched for the replacement, in a buffer of its own
    // so that the new contents are not overwritten.
    R = FRelation.ReadRecord(RecordNo, Stored.data());
    if (R >= 0) R = FRelation.ReplaceRecord(GetRecordPtr(), Stored.data(), FPendingBlobs, RecordNo);
  }
  // The pending contents are dropped after a failure too, unlike in Post, so a caller that wants
  // to try again has to set them anew.
  FPendingBlobs.clear();
  return R;
}

// ======== copying records ========

int16_t TDozAccessor::CopyFieldFrom(TDozAccessor& Source, int16_t SourceFieldNo, int16_t FieldNo) {
  // The target's type decides the route: a long target takes the source as text, whatever the
  // source's type is, and the others take it as a typed value.
  const int16_t Type = FRelation.GetDataType(FieldNo);
  if (Type == kTypeMemo || Type == kTypeBlob) {
    AnsiString Text;
    const int16_t R = Source.GetAsString(SourceFieldNo, Text);
    return R < 0 ? R : SetAsStringA(FieldNo, Text, false);
  }
  if (Type == kTypeWideMemo) {
    String Text;
    const int16_t R = Source.GetAsString(SourceFieldNo, Text);
    return R < 0 ? R : SetAsStringW(FieldNo, Text, false);
  }
  const TDozDataType* From = Source.GetDataType(SourceFieldNo);
  const TDozDataType* To = GetDataType(FieldNo);
  // Both types must exist and the target must accept the source's type, otherwise error 44 names
  // the pair. The null tests come first, because the conversion test calls a method of To.
  if (From == nullptr || To == nullptr || !To->CanConvertFrom(*From, false))
    return RecordError(44, {(From != nullptr ? From->TplName() : String()) + u"->" +
                            (To != nullptr ? To->TplName() : String())});
  TScopedValue Value(From);
  if (int16_t R = Source.GetValue(SourceFieldNo, Value.Value, *From); R < 0) return R;
  // The value still has the source's type, so that type goes along with it and the conversion
  // happens in the relation.
  return SetValue(FieldNo, Value.Value, *From);
}

// Fields are paired by number, so column n of the source has to fit column n here. The first
// failure ends the loop and the fields copied before it stay changed.
int16_t TDozAccessor::AssignRecordFrom(TDozAccessor& Source, bool CopyRecordId) {
  for (int16_t No = 1; No <= FRelation.GetColumnCount(); ++No) {
    if (!CopyRecordId && FRelation.GetDataType(No) == kTypeRecordId) continue;
    if (int16_t R = CopyFieldFrom(Source, No, No); R < 0) return R;
  }
  return 0;
}

int16_t TDozAccessor::AssignRecordFrom(TDozAccessor& Source, const TDozTransferVector& Mapping,
                                       bool CopyRecordId) {
  // Row 0 of the mapping holds the source fields and row 1 the targets. The size is limited to the
  // capacity of the vector, so a larger count does not read past its end.
  for (int32_t I = 0; I < std::min(Mapping.Size, kTransferVectorSize); ++I) {
    const int16_t To = Mapping.FieldNos[1][I];
    if (!CopyRecordId && FRelation.GetDataType(To) == kTypeRecordId) continue;
    if (int16_t R = CopyFieldFrom(Source, Mapping.FieldNos[0][I], To); R < 0) return R;
  }
  return 0;
}

int16_t TDozAccessor::TransferRecordFrom(TDozAccessor& Source, const TDozTransferVector& Mapping) {
  for (int32_t I = 0; I < std::min(Mapping.Size, kTransferVectorSize); ++I) {
    const int16_t From = Mapping.FieldNos[0][I];
    const int16_t To = Mapping.FieldNos[1][I];
    const int16_t FromType = Source.FRelation.GetDataType(From);
    const int16_t ToType = FRelation.GetDataType(To);
    int16_t R = 0;
    // The order of the following cases matters: the special pairs come first, then the direct
    // copies, and the text conversion takes what is left. A relation field copied to another
    // relation field is skipped and the target keeps its content.
    if (FromType == kTypeRelation && ToType == kTypeRelation) continue;
    // Floats are handed over as values, so no digits are lost in a decimal text on the way.
    if (FromType == kTypeFloat && ToType == kTypeFloat) {
      TScopedValue Value(Source.GetDataType(From));
      R = Source.GetValue(From, Value.Value, *Source.GetDataType(From));
      if (R >= 0) R = SetValue(To, Value.Value, *Source.GetDataType(From));
    } else if ((ToType == kTypeLink || ToType == kTypeRelation) &&
               (FromType == 1 || FromType == 2 || FromType == 4 || FromType == 6 ||
                FromType == 13 || FromType == 16 || FromType == 17 || FromType == 18 ||
                FromType == 20 || FromType == 21)) {
      String Text;
      R = Source.GetAsString(From, Text);
      if (R >= 0) {
        const TDozDataType* Wide = TDozDataType::GetDataType(kTypeWideString, true, 2000, FRelation.Level());
        // Without a type for the text the field is left as it was and the loop goes on; this is
        // not treated as an error.
        if (Wide == nullptr) continue;
        TScopedValue Value(Wide);
        Wide->SetWideString(Value.Value, Text);
        R = PutFieldValue(To, Value.Value, *Wide);
      }
    } else if (CopyWholeNumber(Source.FRelation, Source.GetRecordPtr(), From, FromType, FRelation,
                               GetRecordPtr(), To, ToType, R)) {
      // copied as a value
    } else if (FromType == kTypeWideString && ToType == kTypeWideString) {
      // R stays 0 here, since this copy reports no result of its own.
      CopyWideString(Source.FRelation, Source.GetRecordPtr(), From, FRelation, GetRecordPtr(), To);
    } else if (FromType == kTypeWideString || FromType == kTypeWideMemo) {
      String Text;
      // Has carries the three-way result of GetAsString: a negative number ends the transfer, 0
      // passes Undefined as true, and 1 writes the text as a value.
      const int16_t Has = Source.GetAsString(From, Text);
      R = Has < 0 ? Has : SetAsStringW(To, Text, Has == 0);
    } else {
      AnsiString Text;
      const int16_t Has = Source.GetAsString(From, Text);
      R = Has < 0 ? Has : SetAsStringA(To, Text, Has == 0);
    }
    if (R < 0) return R;
  }
  return 0;
}

// ======== memo and blob transfer ========

TDozBlobData* TDozAccessor::FindBlobEntry(int16_t FieldNo) {
  // Entries with a field number of 0 or below are free places, so a search for field 0, as when no
  // transfer is open, must not match one of them.
  for (TDozBlobData& Entry : FPendingBlobs)
    if (Entry.FieldNo == FieldNo && FieldNo > 0) return &Entry;
  return nullptr;
}

// An existing entry comes first, then a free place, and only then does the list grow. Treat the
// reference as short-lived: DoneGetBlob may reset the entry, and Post and Cancel clear the list.
TDozBlobData& TDozAccessor::BlobEntry(int16_t FieldNo) {
  if (TDozBlobData* Entry = FindBlobEntry(FieldNo)) return *Entry;
  for (TDozBlobData& Entry : FPendingBlobs) {
    if (Entry.FieldNo > 0) continue;
    Entry = TDozBlobData{};
    Entry.FieldNo = FieldNo;
    return Entry;
  }
  FPendingBlobs.push_back(TDozBlobData{});
  FPendingBlobs.back().FieldNo = FieldNo;
  return FPendingBlobs.back();
}

namespace {
// The length a transfer reports for an entry: bytes; a wide memo's characters count 2; a
// blob's 2-byte type does not count, and a blob shorter than its type reads as empty.
int32_t EntryLength(const TDozBlobData& Entry, int16_t Type) {
  // Ten characters of a wide memo count as 20, and a blob entry of 12 bytes counts as 10.
  if (Type == 19) return static_cast<int32_t>(Entry.WideData.size() * 2);
  if (Type == 11) return Entry.AnsiData.size() < 2 ? 0 : static_cast<int32_t>(Entry.AnsiData.size() - 2);
  return static_cast<int32_t>(Entry.AnsiData.size());
}
}  // namespace

// Begins a read and returns the content's length, or a negative error. A pending entry is served
// first, so changes not yet written are seen; otherwise the stored content is loaded into a
// temporary entry. GetBlobChunk then reads from that entry and DoneGetBlob ends the transfer.
int32_t TDozAccessor::InitGetBlob(int16_t FieldNo, int32_t, int16_t& BlobType) {
  BlobType = 0;
  const int16_t Type = FRelation.GetDataType(FieldNo);
  if (!IsLongColumn(Type)) return RecordError(168, {});
  if (TDozBlobData* Entry = FindBlobEntry(FieldNo)) {
    const int32_t Length = EntryLength(*Entry, Type);
    if (Type == kTypeBlob) BlobType = ReadBlobTypeOf(Entry->AnsiData);
    if (Length > 0) {
      FBlobTransferFieldNo = FieldNo;
      FBlobTransferWriting = false;
      // This entry is part of the record being changed, so DoneGetBlob must leave it in place;
      // removing it would lose the change.
      FBlobTransferTransient = false;
    }
    return Length;
  }
  TRelationLock Lock = ReadLock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  // The record pointer is taken under the lock that also covers the content read below, so the
  // record bytes and the content belong to the same state of the table.
  const uint8_t* Record = GetRecordPtr();
  TDozBlobData& Entry = BlobEntry(FieldNo);
  int16_t R = 0;
  if (Type == kTypeMemo)
    R = FRelation.ReadMemoString(Record, FieldNo, Entry.AnsiData, -1, false);
  else if (Type == kTypeBlob)
    R = FRelation.ReadBlobData(Record, FieldNo, Entry.AnsiData);
  else
    R = FRelation.ReadBlobDataWide(Record, FieldNo, Entry.WideData);
  const int32_t Length = R < 0 ? R : EntryLength(Entry, Type);
  if (Type == kTypeBlob) BlobType = ReadBlobTypeOf(Entry.AnsiData);
  // The entry made for this read is freed at once. Left in the list, it would look like a pending
  // change to an empty content and be written with the record.
  if (Length <= 0) {
    Entry = TDozBlobData{};
    return Length;
  }
  FBlobTransferFieldNo = FieldNo;
  FBlobTransferWriting = false;
  // The entry was created for reading alone, and this mark makes DoneGetBlob remove it again.
  FBlobTransferTransient = true;
  return Length;
}

int16_t TDozAccessor::GetBlobChunk(int32_t Start, int32_t Size, void* Data) {
  TDozBlobData* Entry = FindBlobEntry(FBlobTransferFieldNo);
  if (Entry == nullptr || Size < 0) return -19;
  const int16_t Type = FRelation.GetDataType(FBlobTransferFieldNo);
  // Copies stay inside the entry; bytes asked for beyond it are zero.
  std::memset(Data, 0, static_cast<size_t>(Size));
  if (Type == kTypeWideMemo) {
    // Start is in bytes and is brought down to a whole character: 5 leads to character 2, which
    // begins at byte 4. A negative start counts as 0.
    const size_t From = static_cast<size_t>(std::max(Start, 0) / 2);
    const size_t Bytes = Entry->WideData.size() * 2;
    if (From * 2 < Bytes)
      std::memcpy(Data, Entry->WideData.data() + From,
                  std::min(static_cast<size_t>(Size), Bytes - From * 2));
    return 0;
  }
  // For a blob, Start 0 is the first byte after the type, and -2 reaches the type itself, which is
  // how GetBlob fetches both in one call. The sum is made in 64 bits so that a large Start cannot
  // overflow.
  const int64_t From = static_cast<int64_t>(Start) + (Type == kTypeBlob ? 2 : 0);
  // A start outside the data is not an error: the caller gets the zeros set above. With 10 bytes
  // of memo, Start 8 and Size 5 give 2 real bytes and 3 zeros.
  if (From < 0 || From >= static_cast<int64_t>(Entry->AnsiData.size())) return 0;
  std::memcpy(Data, Entry->AnsiData.data() + From,
              std::min<size_t>(static_cast<size_t>(Size), Entry->AnsiData.size() - static_cast<size_t>(From)));
  return 0;
}

void TDozAccessor::DoneGetBlob() {
  // Must run before the field number is reset, because the entry is found through it.
  if (FBlobTransferTransient) {
    if (TDozBlobData* Entry = FindBlobEntry(FBlobTransferFieldNo)) *Entry = TDozBlobData{};
  }
  FBlobTransferFieldNo = 0;
  FBlobTransferTransient = false;
}

int16_t TDozAccessor::InitSetBlob(int16_t FieldNo, int32_t Size) {
  const int16_t Type = FRelation.GetDataType(FieldNo);
  if (!IsLongColumn(Type)) return RecordError(168, {});
  // The old pending content is replaced by Size zero bytes. For a blob, Size includes the two type
  // bytes, and for a wide memo an odd Size is rounded down, so 7 bytes make 3 characters.
  TDozBlobData& Entry = BlobEntry(FieldNo);
  const size_t Bytes = static_cast<size_t>(std::max(Size, 0));
  if (Type == kTypeWideMemo)
    Entry.WideData.assign(Bytes / 2, u'\0');
  else
    Entry.AnsiData.assign(Bytes, '\0');
  // Size 0 leaves an empty pending entry, which stands for an emptied field, and opens no
  // transfer. SetMemo therefore sends no chunk for empty data.
  if (Size > 0) {
    FBlobTransferFieldNo = FieldNo;
    FBlobTransferWriting = true;
    FBlobTransferTransient = false;
  }
  return 0;
}

int16_t TDozAccessor::SetBlobChunk(int32_t Start, int32_t Size, const void* Data) {
  TDozBlobData* Entry = FindBlobEntry(FBlobTransferFieldNo);
  if (Entry == nullptr || !FBlobTransferWriting || Start < 0 || Size < 0) return -19;
  if (FRelation.GetDataType(FBlobTransferFieldNo) == kTypeWideMemo) {
    // Start and Size are bytes and both are rounded down to whole characters, so the last byte of
    // an odd chunk is not taken over.
    const size_t From = static_cast<size_t>(Start / 2);
    const size_t Chars = static_cast<size_t>(Size) / 2;
    if (From + Chars > Entry->WideData.size()) Entry->WideData.resize(From + Chars);
    std::memcpy(Entry->WideData.data() + From, Data, Chars * 2);
    return 0;
  }
  // Start counts from the beginning of the entry, without the shift for a blob's type that
  // GetBlobChunk applies; a chunk at 0 holds the type. The entry grows as needed: 4 bytes with a
  // chunk of 4 at Start 3 become 7. Adding as size_t avoids a 32-bit overflow.
  const size_t End = static_cast<size_t>(Start) + static_cast<size_t>(Size);
  if (End > Entry->AnsiData.size()) Entry->AnsiData.resize(End);
  std::memcpy(Entry->AnsiData.data() + Start, Data, static_cast<size_t>(Size));
  return 0;
}

// Ends the transfer alone. The entry stays pending and goes to the table when the record is
// written.
void TDozAccessor::DoneSetBlob() {
  FBlobTransferFieldNo = 0;
  FBlobTransferWriting = false;
}

int16_t TDozAccessor::SetMemo(int16_t FieldNo, const AnsiString& Data) {
  if (int16_t R = InitSetBlob(FieldNo, static_cast<int32_t>(Data.size())); R < 0) return R;
  if (!Data.empty()) SetBlobChunk(0, static_cast<int32_t>(Data.size()), Data.data());
  DoneSetBlob();
  return 0;
}

// Data must begin with the two type bytes, since it becomes the entry unchanged.
int16_t TDozAccessor::SetBlob(int16_t FieldNo, const AnsiString& Data) { return SetMemo(FieldNo, Data); }

int16_t TDozAccessor::SetWideMemo(int16_t FieldNo, const String& Data) {
  if (FRelation.GetDataType(FieldNo) != kTypeWideMemo) return RecordError(168, {});
  // The text is put into the entry directly, without opening a transfer, so a transfer in progress
  // for another field keeps its state.
  BlobEntry(FieldNo).WideData = Data;
  return 0;
}

int16_t TDozAccessor::GetMemo(int16_t FieldNo, AnsiString& Memo, int32_t MaxLen) {
  int16_t BlobType = 0;
  int32_t Length = InitGetBlob(FieldNo, MaxLen, BlobType);
  // A negative MaxLen means no limit. With a limit of 0 the result is an empty memo with success,
  // not an error.
  if (MaxLen >= 0 && Length > MaxLen) Length = MaxLen;
  if (Length <= 0) {
    Memo.clear();
    DoneGetBlob();
    // Length is 0 or an error code here. It is held at -32768 at the lowest because the result has
    // 16 bits: -70000 would otherwise turn into -4464.
    return static_cast<int16_t>(std::max(Length, -32768));
  }
  Memo.assign(static_cast<size_t>(Length), '\0');
  GetBlobChunk(0, Length, Memo.data());
  DoneGetBlob();
  return 0;
}

int16_t TDozAccessor::GetWideMemo(int16_t FieldNo, String& Memo, int32_t MaxLen) {
  int16_t BlobType = 0;
  int32_t Length = InitGetBlob(FieldNo, MaxLen, BlobType);
  // InitGetBlob counts bytes, while MaxLen and the result count characters. An error code must not
  // be halved, or -19 would come back as -9.
  if (Length > 0) Length /= 2;
  if (MaxLen >= 0 && Length > MaxLen) Length = MaxLen;
  if (Length <= 0) {
    Memo.clear();
    DoneGetBlob();
    return static_cast<int16_t>(std::max(Length, -32768));
  }
  Memo.assign(static_cast<size_t>(Length), u'\0');
  GetBlobChunk(0, Length * 2, Memo.data());
  DoneGetBlob();
  return 0;
}

int16_t TDozAccessor::GetBlob(int16_t FieldNo, AnsiString& Data, int32_t MaxLen) {
  int16_t BlobType = 0;
  const int32_t Length = InitGetBlob(FieldNo, MaxLen, BlobType);
  if (Length <= 0) {
    Data.clear();
    DoneGetBlob();
    return static_cast<int16_t>(std::max(Length, -32768));
  }
  // The reported length leaves out the type, but the result carries it, and MaxLen limits both
  // together: 10 bytes of content give 12, and with a MaxLen of 5 they give the type and 3 bytes.
  int32_t Size = Length + 2;
  if (MaxLen >= 0 && MaxLen < Size) Size = MaxLen;
  Data.assign(static_cast<size_t>(Size), '\0');
  GetBlobChunk(-2, Size, Data.data());
  DoneGetBlob();
  return 0;
}

int16_t TDozAccessor::GetBlobType(int16_t FieldNo) {
  if (HasPendingBlob(FieldNo)) return ReadBlobTypeOf(FindBlobEntry(FieldNo)->AnsiData);
  TRelationLock Lock = ReadLock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  const int16_t R = FRelation.GetBlobType(GetRecordPtr(), FieldNo);
  // The relation can return a code that was not recorded. It is recorded here unless the last
  // error already has that code, so details noted with it, such as its arguments, are not
  // overwritten.
  if (R < 0 && Services().LastErrorCode() != -R) Services().SetLastError(static_cast<int16_t>(-R), {});
  return R;
}

int64_t TDozAccessor::GetBlobSize(int16_t FieldNo) {
  const int16_t Type = FRelation.GetDataType(FieldNo);
  if (HasPendingBlob(FieldNo)) {
    if (!IsLongColumn(Type)) return -144;
    const TDozBlobData& Entry = *FindBlobEntry(FieldNo);
    // For a pending blob this is the full size of the entry with its two type bytes, so it is 2
    // more than the length InitGetBlob reports for the same entry.
    return Type == kTypeWideMemo ? static_cast<int64_t>(Entry.WideData.size() * 2)
                                 : static_cast<int64_t>(Entry.AnsiData.size());
  }
  TRelationLock Lock = ReadLock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  const int32_t R = FRelation.GetBlobLength(GetRecordPtr(), FieldNo);
  if (R < 0 && Services().LastErrorCode() != -R) Services().SetLastError(static_cast<int16_t>(-R), {});
  return R;
}

bool TDozAccessor::HasPendingBlob(int16_t FieldNo) {
  // Entries count as pending only while the accessor stands on the record in the work buffer. On
  // another record the same field number means other content, and the stored one has to be asked.
  return FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo &&
         FindBlobEntry(FieldNo) != nullptr;
}

}  // namespace doz
