// DozRelation: typed access to the fields of a record buffer, text in and out, values of any type
// with range checks, the generic field export of the handle interface, the flat field
// description, links set from text and record ids. Every byte layout is the field codecs'.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "engine/storage/DozRelation.h"
#include "platform/runtime/Exceptions.h"

namespace doz {
namespace {

// A small or byte column's number text rounded as the float reading rounds it: a whole number
// of at most nine digits (with its minus sign) is read as it stands, the commonest text of an
// import, without the float reading and rounding that give it the same value.
int32_t RoundedNumberText(const AnsiString& S) {
  // A leading minus is skipped for the digit scan. The size test below keeps empty text and a lone
  // "-" out of the fast path, so those go to the float reading instead of counting as 0.
  const size_t first = !S.empty() && S[0] == '-' ? 1 : 0;
  if (S.size() > first && S.size() - first <= 9) {
    // Nine digits reach at most 999999999, which fits in int32_t, so neither the accumulation nor
    // the negation can overflow. A tenth digit would break that.
    int32_t value = 0;
    size_t i = first;
    for (; i < S.size() && S[i] >= '0' && S[i] <= '9'; ++i) value = value * 10 + (S[i] - '0');
    // The fast result counts only if the scan consumed the whole text. "-12" gives 12 and returns
    // -12, while "12.5" stops at the point and falls through to the float reading.
    if (i == S.size()) return first == 1 ? -value : value;
  }
  // Huge numbers come back clamped rather than wrapped, so the caller's range check still sees
  // them as too large or too small.
  return RoundToIntClamped(ParseFloatA(S));
}

// Type names of conversion messages by column-type code; empty for 14, 15 and beyond 21.
String ColumnTypeName(int16_t Code) {
  // The array is indexed directly by the column-type code. The two empty entries keep LongInt at
  // 16, so an entry may not be removed or reordered, and a new one also needs the bound 21 below
  // raised.
  static const char16_t* const kNames[] = {
      u"Char",       u"String",   u"Int16", u"Float",    u"Byte",    u"Boolean",
      u"Date",       u"Memo",     u"Enum",  u"RecordId", u"Link",    u"Blob",
      u"Relation",   u"Time",     u"",      u"",         u"LongInt", u"DateTime",
      u"WideString", u"WideMemo", u"Int64", u"Guid"};
  return Code >= 0 && Code <= 21 ? String(kNames[Code]) : String();
}

// The text of a value as 8-bit text in the system code page.
AnsiString ValueTextA(const TDozDataType& Type, const TDozDataValue& Value) {
  // 8-bit types hand over their bytes as they are. Other types are formatted as UTF-16 first and
  // then converted, which can lose characters that the code page lacks.
  if (Type.Family() == TDozTypeFamily::AnsiString || Type.Family() == TDozTypeFamily::Char)
    return Type.GetAnsiString(Value);
  String S;
  Type.ConvertToString(Value, S);
  return UnicodeToAnsi(S);
}

// The UTF-16 counterpart of ValueTextA: wide strings are taken directly, and other types, 8-bit
// text included, go through ConvertToString.
String ValueTextW(const TDozDataType& Type, const TDozDataValue& Value) {
  if (Type.Family() == TDozTypeFamily::WideString) return Type.GetWideString(Value);
  String S;
  Type.ConvertToString(Value, S);
  return S;
}

// One day after a packed date.
int32_t NextDay(int32_t Date) {
  // Counting in day numbers lets the end of a month or year roll over correctly. Adding 1 to the
  // packed date itself would not.
  return DayNumberToDate(DateToDayNumber(Date) + 1);
}

}  // namespace

// ---- typed field access ----

#define DOZ_FIELD(FieldNo) \
  Buffer, GetFieldPos(FieldNo), GetFieldSize(FieldNo), FieldHasNullByte(FieldNo), Level()

// Has tells whether the field holds a value and is independent of Value. B starts at 0, so a
// reader that leaves it alone yields false, and a stored byte other than 0 reads as true.
bool TDozRelation::GetBoolean(const uint8_t* Buffer, int16_t FieldNo, bool& Value) {
  uint8_t B = 0;
  const bool Has = ReadUInt8Field(DOZ_FIELD(FieldNo), B);
  Value = B != 0;
  return Has;
}
// True is always stored as 1, although GetBoolean accepts other nonzero bytes too.
void TDozRelation::SetBoolean(uint8_t* Buffer, int16_t FieldNo, bool Value, bool Undefined) {
  WriteUInt8Field(DOZ_FIELD(FieldNo), Value ? 1 : 0, Undefined);
}
bool TDozRelation::GetUInt8(const uint8_t* Buffer, int16_t FieldNo, uint8_t& Value) {
  return ReadUInt8Field(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetUInt8(uint8_t* Buffer, int16_t FieldNo, uint8_t Value, bool Undefined) {
  WriteUInt8Field(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetInt16(const uint8_t* Buffer, int16_t FieldNo, int16_t& Value) {
  return ReadInt16Field(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetInt16(uint8_t* Buffer, int16_t FieldNo, int16_t Value, bool Undefined) {
  WriteInt16Field(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetInt32(const uint8_t* Buffer, int16_t FieldNo, int32_t& Value) {
  return ReadInt32Field(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetInt32(uint8_t* Buffer, int16_t FieldNo, int32_t Value, bool Undefined) {
  WriteInt32Field(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetInt64(const uint8_t* Buffer, int16_t FieldNo, int64_t& Value) {
  return ReadInt64Field(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetInt64(uint8_t* Buffer, int16_t FieldNo, int64_t Value, bool Undefined) {
  WriteInt64Field(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetDouble(const uint8_t* Buffer, int16_t FieldNo, double& Value) {
  return ReadDoubleField(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetDouble(uint8_t* Buffer, int16_t FieldNo, double Value, bool Undefined) {
  WriteDoubleField(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetTicks(const uint8_t* Buffer, int16_t FieldNo, int64_t& Value) {
  // Value is cleared before the read, so the caller does not see an old time if the reader leaves
  // it untouched.
  Value = 0;
  return ReadTimeField(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetTicks(uint8_t* Buffer, int16_t FieldNo, int64_t Value, bool Undefined) {
  WriteTimeField(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetTimeStamp(const uint8_t* Buffer, int16_t FieldNo, TDozTimeStamp& Value) {
  // Reset for the same reason as in GetTicks: a reused variable must not keep its former date and
  // time.
  Value = TDozTimeStamp{};
  return ReadTimeStampField(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetTimeStamp(uint8_t* Buffer, int16_t FieldNo, const TDozTimeStamp& Value,
                                bool Undefined) {
  WriteTimeStampField(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetLink(const uint8_t* Buffer, int16_t FieldNo, int32_t& Value) {
  // The arguments are spelled out instead of using DOZ_FIELD because the null-byte flag is fixed
  // at true here rather than asked of the column.
  return ReadLinkField(Buffer, GetFieldPos(FieldNo), GetFieldSize(FieldNo), true, Level(), Value);
}
void TDozRelation::SetLink(uint8_t* Buffer, int16_t FieldNo, int32_t Value, bool Undefined) {
  WriteLinkField(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetGuid(const uint8_t* Buffer, int16_t FieldNo, TGUID& Value) {
  return ReadGuidField(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetGuid(uint8_t* Buffer, int16_t FieldNo, const TGUID& Value, bool Undefined) {
  WriteGuidField(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetAnsiString(const uint8_t* Buffer, int16_t FieldNo, AnsiString& Value) {
  Value.clear();
  // Char columns store one character through their own codec. A stored #0 gives an empty Value,
  // but the result still reports what the codec said about the field, so the two have to be looked
  // at separately.
  if (GetDataType(FieldNo) == kColumnTypeChar) {
    char C = 0;
    const bool Has = ReadCharField(DOZ_FIELD(FieldNo), C);
    if (C != 0) Value.assign(1, C);
    return Has;
  }
  return ReadAnsiStringField(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetAnsiString(uint8_t* Buffer, int16_t FieldNo, const AnsiString& Value,
                                 bool Undefined) {
  // A Char column takes only the first character of the text, and an empty text is written as a
  // blank. Whether the field counts as undefined is decided by the caller's flag alone, not by the
  // text being empty.
  if (GetDataType(FieldNo) == kColumnTypeChar)
    WriteCharField(DOZ_FIELD(FieldNo), Value.empty() ? ' ' : Value[0], Undefined);
  else
    WriteAnsiStringField(DOZ_FIELD(FieldNo), Value, Undefined);
}
bool TDozRelation::GetWideString(const uint8_t* Buffer, int16_t FieldNo, String& Value) {
  Value.clear();
  return ReadWideStringField(DOZ_FIELD(FieldNo), Value);
}
void TDozRelation::SetWideString(uint8_t* Buffer, int16_t FieldNo, const String& Value,
                                 bool Undefined) {
  WriteWideStringField(DOZ_FIELD(FieldNo), Value, Undefined);
}

// Memo and blob fields hold a 32-bit block number, read here raw with no test for null. The result
// is the number of bytes read. The callers below treat block 0 as no content.
int32_t TDozRelation::GetBlockIdx(const uint8_t* Buffer, int16_t FieldNo, int32_t& BlockIdx) {
  BlockIdx = TdwMemory::ReadInt32(Buffer, GetFieldPos(FieldNo));
  return 4;
}

// Stores only the block number. The block it refers to is neither written nor released here.
int16_t TDozRelation::SetBlockIdx(uint8_t* Buffer, int16_t FieldNo, int32_t BlockIdx) {
  TdwMemory::WriteInt32(Buffer, GetFieldPos(FieldNo), BlockIdx);
  return 0;
}

// Without a record id column the result is -1 and RecordId is set to the lowest int32_t, which
// cannot be mistaken for a real id. Otherwise the four stored bytes are returned raw, so an
// undefined id is not reported separately.
int32_t TDozRelation::GetRecordId(const uint8_t* Buffer, int32_t& RecordId) {
  if (FRecordIdFieldNo <= 0) {
    RecordId = std::numeric_limits<int32_t>::min();
    return -1;
  }
  RecordId = TdwMemory::ReadInt32(Buffer, GetFieldPos(FRecordIdFieldNo));
  return 4;
}

int16_t TDozRelation::SetRecordId(uint8_t* Buffer, int32_t RecordId) {
  if (FRecordIdFieldNo <= 0) return -1;
  // Valid ids start at 1. Anything below is stored as 0 and marked undefined, so passing 0 clears
  // the id.
  WriteInt32Field(Buffer, GetFieldPos(FRecordIdFieldNo), GetFieldSize(FRecordIdFieldNo),
                  FieldHasNullByte(FRecordIdFieldNo), Level(), RecordId < 1 ? 0 : RecordId,
                  RecordId < 1);
  return 0;
}

// Returns the record id of a record number, or a negative error code. The record is loaded into
// the relation's own FRecBuffer, so whatever that buffer held before is lost.
int32_t TDozRelation::ReadRecordId(int32_t RecordNo) {
  if (FRecordIdFieldNo <= 0) return FServices.SetLastError(64, {FStdName});
  const int16_t Lock = WaitRead();
  if (Lock < 0) return Lock;
  // Result first carries the status of the read and is replaced by the id only on success, so a
  // negative code passes through unchanged. EndRead follows on both paths to balance WaitRead.
  int32_t Result = ReadRecord(RecordNo, FRecBuffer.get());
  if (Result >= 0) GetRecordId(FRecBuffer.get(), Result);
  EndRead();
  return Result;
}

// ---- memo and blob by record ----

int32_t TDozRelation::GetMemoLength(const uint8_t* ARecordPtr, int16_t FieldNo) {
  // The by-record forms fetch the block number from the record and pass it to the overload of the
  // same name that works by block. The memo length passes even block 0 on, where the blob forms
  // below answer that themselves.
  int32_t BlockIdx = 0;
  GetBlockIdx(ARecordPtr, FieldNo, BlockIdx);
  return GetMemoLength(FieldNo, BlockIdx);
}

int32_t TDozRelation::GetBlobLength(const uint8_t* ARecordPtr, int16_t FieldNo) {
  int32_t BlockIdx = 0;
  GetBlockIdx(ARecordPtr, FieldNo, BlockIdx);
  // Block 0 means that the field has no blob, so the length is 0 without going to the block
  // overload.
  return BlockIdx == 0 ? 0 : GetBlobLength(FieldNo, BlockIdx);
}

int16_t TDozRelation::GetBlobType(const uint8_t* ARecordPtr, int16_t FieldNo) {
  int32_t BlockIdx = 0;
  GetBlockIdx(ARecordPtr, FieldNo, BlockIdx);
  return BlockIdx == 0 ? int16_t{0} : GetBlobType(FieldNo, BlockIdx);
}

int16_t TDozRelation::ReadMemoString(const uint8_t* ARecordPtr, int16_t FieldNo,
                                     AnsiString& MemoStr, int32_t MaxLen, bool SupressCrLf) {
  int32_t BlockIdx = 0;
  GetBlockIdx(ARecordPtr, FieldNo, BlockIdx);
  // MemoStr is cleared before the early return, so a record without a memo gives an empty text and
  // result 0 rather than the caller's old text.
  MemoStr.clear();
  if (BlockIdx <= 0) return 0;
  return ReadMemoString(FieldNo, BlockIdx, MaxLen, SupressCrLf, MemoStr);
}

int16_t TDozRelation::ReadBlobData(const uint8_t* ARecordPtr, int16_t FieldNo,
                                   AnsiString& BlobData) {
  int32_t BlockIdx = 0;
  GetBlockIdx(ARecordPtr, FieldNo, BlockIdx);
  // As with memos, the output is emptied first, so result 0 with empty data stands for a record
  // without a blob.
  BlobData.clear();
  if (BlockIdx == 0) return 0;
  return ReadBlobData(FieldNo, BlockIdx, BlobData);
}

int16_t TDozRelation::ReadBlobDataWide(const uint8_t* ARecordPtr, int16_t FieldNo,
                                       String& BlobData) {
  int32_t BlockIdx = 0;
  GetBlockIdx(ARecordPtr, FieldNo, BlockIdx);
  BlobData.clear();
  if (BlockIdx <= 0) return 0;
  return ReadBlobDataWide(FieldNo, BlockIdx, BlobData);
}

// ---- text ----

int16_t TDozRelation::GetAsStringA(const uint8_t* Buffer, int16_t FieldNo, AnsiString& S) {
  // Each case leaves S empty unless the field has a value, and sets Has where it reads through a
  // typed getter. The return value at the end is worked out from both.
  S.clear();
  const TDozColumnDef* Column = GetColumnDef(FieldNo);
  const int16_t Type = Column->ColumnType();
  bool Has = false;
  switch (Type) {
    case kColumnTypeChar:
    case kColumnTypeString:
      Has = GetAnsiString(Buffer, FieldNo, S);
      break;
    case kColumnTypeSmallInt: {
      int16_t V = 0;
      if ((Has = GetInt16(Buffer, FieldNo, V))) S = UnicodeToAnsi(IntToStr(V));
      break;
    }
    case kColumnTypeByte: {
      uint8_t V = 0;
      if ((Has = GetUInt8(Buffer, FieldNo, V))) S = UnicodeToAnsi(IntToStr(V));
      break;
    }
    case kColumnTypeRecordId:
    case kColumnTypeInteger: {
      int32_t V = 0;
      if ((Has = GetInt32(Buffer, FieldNo, V))) S = UnicodeToAnsi(IntToStr(V));
      break;
    }
    case kColumnTypeFloat: {
      double V = 0;
      const auto* Number = dynamic_cast<const TDozNumberColumnDef*>(Column);
      if ((Has = GetDouble(Buffer, FieldNo, V)))
        S = FloatToStrA(Number != nullptr ? Number->Scale() : -1, V);
      break;
    }
    case kColumnTypeBoolean: {
      bool V = false;
      if ((Has = GetBoolean(Buffer, FieldNo, V))) S = V ? "True" : "False";
      break;
    }
    case kColumnTypeDate: {
      int32_t V = 0;
      // A stored date of 0 stands for no date, so it gives no text even when the field counts as
      // defined.
      if ((Has = GetInt32(Buffer, FieldNo, V)) && V != 0) S = UnicodeToAnsi(DateValueToFixedStr(V));
      break;
    }
    case kColumnTypeMemo:
    case kColumnTypeWideMemo:
    case kColumnTypeBlob: {
      int32_t BlockIdx = 0;
      GetBlockIdx(Buffer, FieldNo, BlockIdx);
      // Only a marker word is given for memos and blobs. The content itself has to be read through
      // ReadMemoString or ReadBlobData.
      if (BlockIdx > 0) S = Type == kColumnTypeBlob ? "Blob" : "Memo";
      break;
    }
    case kColumnTypeEnum: {
      uint8_t V = 0;
      // Enum bytes go through their own reader rather than GetUInt8, and the ordinal is then
      // turned into the value's name.
      if ((Has = ReadEnumField(DOZ_FIELD(FieldNo), V)))
        S = UnicodeToAnsi(GetEnumString(FieldNo, V));
      break;
    }
    case kColumnTypeLink: {
      int32_t V = 0;
      if ((Has = GetLink(Buffer, FieldNo, V))) S = UnicodeToAnsi(IntToStr(V));
      break;
    }
    case kColumnTypeTime: {
      int64_t V = 0;
      if ((Has = GetTicks(Buffer, FieldNo, V))) S = UnicodeToAnsi(FormatTimeValue(4, V));
      break;
    }
    case kColumnTypeTimeStamp: {
      TDozTimeStamp V;
      if ((Has = GetTimeStamp(Buffer, FieldNo, V))) S = UnicodeToAnsi(FormatTimeStampFixed(V, 4));
      break;
    }
    case kColumnTypeWideString: {
      String W;
      if ((Has = GetWideString(Buffer, FieldNo, W))) S = UnicodeToAnsi(W);
      break;
    }
    case kColumnTypeBigInt: {
      int64_t V = 0;
      if ((Has = GetInt64(Buffer, FieldNo, V))) S = UnicodeToAnsi(IntToStr(V));
      break;
    }
    case kColumnTypeGuid: {
      TGUID V{};
      if ((Has = GetGuid(Buffer, FieldNo, V))) S = UnicodeToAnsi(GUIDToString(V));
      break;
    }
    default:
      break;
  }
  // The result is 1 if there is text to show. An empty text also counts as a value in a Char,
  // String or WideString column if the field is defined, which is how a caller tells an empty
  // string from null. For the other types, empty text gives 0.
  const bool TextField =
      Type == kColumnTypeChar || Type == kColumnTypeString || Type == kColumnTypeWideString;
  return (!S.empty() || (TextField && Has)) ? 1 : 0;
}

int16_t TDozRelation::GetAsStringW(const uint8_t* Buffer, int16_t ColumnNo, String& S) {
  // A wide-string field's characters are read from the record without a value of its type.
  if (GetDataType(ColumnNo) == kColumnTypeWideString) return GetWideString(Buffer, ColumnNo, S) ? 1 : 0;
  S.clear();
  const TDozDataType& Type = *GetColumnDef(ColumnNo)->DataType;
  TDozDataValue Value;
  // Value is given the address of the field inside the record. The const_cast only satisfies the
  // parameter type, since the calls that follow use the value for reading.
  Type.SetReference(Value, const_cast<uint8_t*>(Buffer) + GetFieldPos(ColumnNo));
  // Null gives 0 with S already cleared, while a defined value gives 1 even if its text turns out
  // empty.
  if (Type.IsNull(Value)) return 0;
  try {
    // Only EDozEngine errors are turned into a recorded error code. Other exceptions leave this
    // method, so callers must be ready for them.
    Type.ConvertToString(Value, S);
  } catch (const EDozEngine& E) {
    return RecordException(E);
  }
  return 1;
}

// Parses the text by column type and writes the field. Undefined matters only for text, Boolean
// and empty Enum input. For numbers, dates, times and GUIDs an empty text alone makes the field
// null, and a nonempty one makes it defined.
int16_t TDozRelation::SetAsStringA(uint8_t* Buffer, int16_t FieldNo, const AnsiString& S,
                                   bool Undefined) {
  const int16_t Type = GetDataType(FieldNo);
  const bool None = S.empty();
  try {
    switch (Type) {
      case kColumnTypeChar:
      case kColumnTypeString:
        SetAnsiString(Buffer, FieldNo, S, Undefined);
        break;
      case kColumnTypeSmallInt:
      case kColumnTypeByte: {
        if (None) {
          WriteNullField(Buffer, GetFieldPos(FieldNo), GetFieldSize(FieldNo), Type,
                         FieldHasNullByte(FieldNo), Level());
          break;
        }
        // Rounding comes before the range check: "254.6" becomes 255 and fits a Byte column, while
        // "300" is refused with error 81, which names the text, the type and the limits 0 and 255.
        // The field is left unchanged then.
        const int32_t V = RoundedNumberText(S);
        // The field keeps only its low bytes: a value outside its range is refused instead.
        const int32_t Lo = Type == kColumnTypeByte ? 0 : -32768;
        const int32_t Hi = Type == kColumnTypeByte ? 255 : 32767;
        if (V < Lo || V > Hi)
          return FServices.SetLastError(
              81, {FromUtf8(S), ColumnTypeName(Type), IntToStr(Lo), IntToStr(Hi)});
        if (Type == kColumnTypeByte)
          SetUInt8(Buffer, FieldNo, static_cast<uint8_t>(V), false);
        else
          SetInt16(Buffer, FieldNo, static_cast<int16_t>(V), false);
        break;
      }
      case kColumnTypeFloat:
        SetDouble(Buffer, FieldNo, None ? 0.0 : static_cast<double>(ParseFloatA(S)), None);
        break;
      case kColumnTypeBoolean:
        // The comparison is exact and case-sensitive. Only "Ja" and "True" store true, and any
        // other nonempty text stores false without an error.
        SetBoolean(Buffer, FieldNo, S == "Ja" || S == "True", Undefined || None);
        break;
      case kColumnTypeDate: {
        TDozTimeStamp TS;
        if (!None && StrToTimeStamp(AnsiToUnicode(S), TS) != 0)
          throw EConvertError(Format(u"%s is not a valid date time", {AnsiToUnicode(S)}));
        // A Date column has no time part, so the text is rounded to the nearest day. 43200000 ms
        // is twelve hours: 18:00 is 64800000 ms and moves to the next day, while exactly noon
        // stays on its own.
        int32_t Date = None ? 0 : TS.Date;
        if (!None && TS.Time > 43200000) Date = NextDay(Date);
        SetInt32(Buffer, FieldNo, Date, None);
        break;
      }
      case kColumnTypeEnum: {
        if (None) {
          // Here empty text does not force null: ordinal 0 is written, and the caller's Undefined
          // decides whether it counts as a value.
          SetUInt8(Buffer, FieldNo, 0, Undefined);
          break;
        }
        // The cast to unsigned is needed because char may be signed, and byte 255 would then
        // compare as -1.
        const uint8_t First = static_cast<uint8_t>(S[0]);
        int32_t Ordinal = 0;
        // A single byte from 0 to 15, or 255, is taken as the ordinal itself. The text "3" is byte
        // 51 and is therefore looked up as a name like any longer text.
        if (S.size() == 1 && (First <= 15 || First == 255)) {
          Ordinal = First;
        } else {
          // GetEnumValue answers 0 for a name it does not know, so 0 has to be refused here and
          // not stored.
          Ordinal = GetEnumValue(FieldNo, AnsiToUnicode(S));
          if (Ordinal == 0)
            throw EConvertError(Format(u"%s is not a valid enumeration value", {AnsiToUnicode(S)}));
        }
        SetUInt8(Buffer, FieldNo, static_cast<uint8_t>(Ordinal), false);
        break;
      }
      case kColumnTypeRecordId:
      case kColumnTypeInteger:
      case kColumnTypeLink: {
        int32_t V = 0;
        if (!None) {
          // Reading as a floating-point number lets text with decimals through, which is then
          // rounded. Values beyond 32 bits are clamped rather than refused, unlike in the small
          // columns above: "3000000000" stores 2147483647.
          const auto X = static_cast<long double>(StrToFloat(AnsiToUnicode(S), FormatSettings()));
          // The clamp's range (+-2147483647) lacks the lowest INTEGER, which the column holds.
          V = Type == kColumnTypeInteger && X >= -2147483648.5L && X <= -2147483647.5L
                  ? INT32_MIN
                  : RoundToIntClamped(X);
        }
        // Links are written by their own codec, so they must not go through SetInt32.
        if (Type == kColumnTypeLink)
          SetLink(Buffer, FieldNo, V, None);
        else
          SetInt32(Buffer, FieldNo, V, None);
        break;
      }
      case kColumnTypeTime: {
        TDozTimeStamp TS;
        if (!None && StrToTimeStamp(AnsiToUnicode(S), TS) != 0)
          throw EConvertError(Format(u"%s is not a valid date time", {AnsiToUnicode(S)}));
        // Only the time of day is kept, converted from milliseconds to the column's time units. A
        // date in the text has to parse but is then dropped.
        SetTicks(Buffer, FieldNo, None ? 0 : MsToTime(TS.Time), None);
        break;
      }
      case kColumnTypeTimeStamp: {
        TDozTimeStamp TS;
        if (!None && StrToTimeStamp(AnsiToUnicode(S), TS) != 0)
          throw EConvertError(Format(u"%s is not a valid date time", {AnsiToUnicode(S)}));
        SetTimeStamp(Buffer, FieldNo, None ? TDozTimeStamp{} : TS, None);
        break;
      }
      case kColumnTypeWideString:
        // This does not loop: SetAsStringW writes WideString columns itself and calls back here
        // only for other types.
        return SetAsStringW(Buffer, FieldNo, AnsiToUnicode(S), Undefined);
      case kColumnTypeBigInt:
        // Parsed as an integer, not through a float, so that all digits of a 64-bit number
        // survive.
        SetInt64(Buffer, FieldNo, None ? 0 : StrToInt64(AnsiToUnicode(S)), None);
        break;
      case kColumnTypeGuid:
        SetGuid(Buffer, FieldNo, None ? TGUID{} : StringToGUID(AnsiToUnicode(S)), None);
        break;
      // Memo, wide memo, blob and relation columns have no case above. Their text is ignored and
      // the result is 0.
      default:
        break;
    }
  } catch (const std::exception&) {
    // Conversions run before the field is written, so a text that fails to parse leaves the old
    // content in place. The error names the text and the type, as in "abc -> Float".
    return FServices.SetLastError(55, {AnsiToUnicode(S) + u" -> " + ColumnTypeName(Type)});
  }
  return 0;
}

int16_t TDozRelation::SetAsStringW(uint8_t* Buffer, int16_t FieldNo, const String& S,
                                   bool Undefined) {
  const int16_t Type = GetDataType(FieldNo);
  try {
    if (Type == kColumnTypeWideString) {
      SetWideString(Buffer, FieldNo, S, Undefined);
      return 0;
    }
    // Every named column type except WideString takes the 8-bit route, so characters outside the
    // system code page can be lost on the way. Codes 14, 15 and those above 21 write nothing and
    // return 0.
    if ((Type >= 0 && Type <= 13) || Type == 16 || Type == 17 || (Type >= 19 && Type <= 21))
      return SetAsStringA(Buffer, FieldNo, UnicodeToAnsi(S), Undefined);
  } catch (const std::exception&) {
    return FServices.SetLastError(55, {S + u" -> " + ColumnTypeName(Type)});
  }
  return 0;
}

// ---- values ----

int16_t TDozRelation::GetValue(const uint8_t* Buffer, int16_t ColumnNo, TDozDataValue& Value,
                               const TDozDataType& DataType) {
  // The value is addressed with the column's own type, because that type knows how the stored
  // bytes are to be read. Assign then converts it to the DataType the caller asked for.
  const TDozDataType& Type = *GetColumnDef(ColumnNo)->DataType;
  TDozDataValue Field;
  Type.SetReference(Field, const_cast<uint8_t*>(Buffer) + GetFieldPos(ColumnNo));
  try {
    DataType.Assign(Value, Field, Type);
  } catch (const EDozEngine& E) {
    return RecordException(E);
  }
  return 0;
}

// The plain write: unlike PutValue it does not check whether the column may be null, and it does
// not look up link, relation or enum text.
int16_t TDozRelation::SetValue(uint8_t* Buffer, int16_t FieldNo, const TDozDataValue& Value,
                               const TDozDataType& DataType) {
  const TDozColumnDef* Column = GetColumnDef(FieldNo);
  int16_t Result = 0;
  try {
    Result = WriteFieldValue(Buffer, Column->ColumnType(), Column->Position, DataType, Value,
                             Level(), Column->HasNullByte(), Column->Size);
  } catch (const EDozEngine& E) {
    return RecordException(E);
  }
  // WriteFieldValue reports a range failure only through its result. The sign is turned here, so
  // -81 is recorded as error 81 without parameters, and the negative code is still returned.
  if (Result < 0) FServices.SetLastError(static_cast<int16_t>(-Result), {});
  return Result;
}

// Writes by position, size and type code instead of a field number, so the arguments must describe
// the same column. It returns 0, or -81 for an integer outside the column's range. That code is
// not recorded here, which leaves it to the callers SetValue and PutValue.
int16_t TDozRelation::WriteFieldValue(uint8_t* Buffer, int16_t ColumnType, int32_t Position,
                                      const TDozDataType& DataType, const TDozDataValue& Value,
                                      int16_t Level, bool HasNullByte, int32_t Size) {
  // Null is settled first, so the cases below can ask DataType for a real value.
  if (DataType.IsNull(Value)) {
    WriteNullField(Buffer, Position, Size, ColumnType, HasNullByte, Level);
    return 0;
  }
  auto InRange = [](int64_t V, int64_t Lo, int64_t Hi) { return V >= Lo && V <= Hi; };
  constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
  switch (ColumnType) {
    case kColumnTypeChar: {
      // An empty text makes a Char column undefined. The String column below differs: there an
      // empty text is stored as a defined, empty value.
      const AnsiString Text = ValueTextA(DataType, Value);
      WriteCharField(Buffer, Position, Size, HasNullByte, Level, Text.empty() ? '\0' : Text[0],
                     Text.empty());
      return 0;
    }
    case kColumnTypeString:
      WriteAnsiStringField(Buffer, Position, Size, HasNullByte, Level, ValueTextA(DataType, Value),
                           false);
      return 0;
    case kColumnTypeSmallInt: {
      const int64_t V = DataType.GetInteger(Value);
      // The check must come before the narrowing cast: 40000 cast to int16_t would be stored as
      // -25536.
      if (!InRange(V, -32768, 32767)) return -81;
      WriteInt16Field(Buffer, Position, Size, HasNullByte, Level, static_cast<int16_t>(V), false);
      return 0;
    }
    case kColumnTypeFloat:
      WriteDoubleField(Buffer, Position, Size, HasNullByte, Level, DataType.GetDouble(Value),
                       false);
      return 0;
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeEnum: {
      // Boolean and Enum share the byte check, so any number from 0 to 255 is accepted. Whether an
      // Enum ordinal has a name is not tested here.
      const int64_t V = DataType.GetInteger(Value);
      if (!InRange(V, 0, 255)) return -81;
      WriteUInt8Field(Buffer, Position, Size, HasNullByte, Level, static_cast<uint8_t>(V), false);
      return 0;
    }
    case kColumnTypeDate:
      WriteInt32Field(Buffer, Position, Size, HasNullByte, Level, DataType.GetDate(Value), false);
      return 0;
    case kColumnTypeMemo:
    case kColumnTypeBlob:
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
    case kSortKindRelatedRecNo: {
      // For memo and blob columns the integer is the block number that GetBlockIdx reads back, not
      // content. Wide memos are not in this group and fall to the default, where nothing is
      // written.
      const int64_t V = DataType.GetInteger(Value);
      if (!InRange(V, kMin32, kMax32)) return -81;
      // Same 32-bit range as the others, but a link field has its own layout and needs its own
      // writer.
      if (ColumnType == kColumnTypeLink)
        WriteLinkField(Buffer, Position, Size, HasNullByte, Level, static_cast<int32_t>(V), false);
      else
        WriteInt32Field(Buffer, Position, Size, HasNullByte, Level, static_cast<int32_t>(V), false);
      return 0;
    }
    case kColumnTypeTime:
      WriteTimeField(Buffer, Position, Size, HasNullByte, Level, DataType.GetTime(Value), false);
      return 0;
    case kColumnTypeTimeStamp:
      WriteTimeStampField(Buffer, Position, Size, HasNullByte, Level, DataType.GetTimeStamp(Value),
                          false);
      return 0;
    case kColumnTypeWideString:
      WriteWideStringField(Buffer, Position, Size, HasNullByte, Level, ValueTextW(DataType, Value),
                           false);
      return 0;
    case kColumnTypeBigInt:
      WriteInt64Field(Buffer, Position, Size, HasNullByte, Level, DataType.GetInteger(Value),
                      false);
      return 0;
    case kColumnTypeGuid: {
      TGUID Guid{};
      // A GUID given as text is parsed. Other types must be able to deliver one through GetGuid.
      if (DataType.IsStringType())
        Guid = StringToGUID(ValueTextW(DataType, Value));
      else
        DataType.GetGuid(Value, Guid);
      WriteGuidField(Buffer, Position, Size, HasNullByte, Level, Guid, false);
      return 0;
    }
    default:
      return 0;
  }
}

// Assigns a value of any type with the column's rules applied: nullability, lookup of link,
// relation and enum text, a test that the types convert, and the range check. The steps run in
// that order, and the first one that applies decides the result.
int16_t TDozRelation::PutValue(uint8_t* Buffer, int16_t FieldNo, const TDozDataValue& DataValue,
                               const TDozDataType& DataType) {
  const TDozColumnDef* Column = GetColumnDef(FieldNo);
  const int16_t Type = Column->ColumnType();
  const bool IsNull = DataType.IsNull(DataValue);
  // This stands ahead of the switch so that link, memo and relation columns obey the rule as well.
  if (IsNull && !Column->Nullable()) return FServices.SetLastError(47, {Column->Name});
  switch (Type) {
    case kColumnTypeLink:
      if (IsNull) {
        SetLink(Buffer, FieldNo, 0, true);
      } else if (DataType.IsIntegerType()) {
        SetLink(Buffer, FieldNo, static_cast<int32_t>(DataType.GetInteger(DataValue)), false);
      } else if (DataType.IsFloatType()) {
        // The number is rounded to a whole id instead of being cut off. In the default rounding
        // mode a half goes to the even neighbour, so 2.5 gives 2.
        SetLink(Buffer, FieldNo,
                static_cast<int32_t>(std::nearbyint(DataType.GetDouble(DataValue))), false);
      } else if (DataType.IsStringType()) {
        // Text names a record of the linked table rather than giving its number, and looking it up
        // may append a new record there.
        SetLinkFromText(Buffer, FieldNo, ValueTextW(DataType, DataValue));
      }
      return 0;
    case kColumnTypeMemo:
    case kColumnTypeBlob:
    case kColumnTypeWideMemo:
      // Memo and blob values are accepted but leave the record buffer untouched.
      return 0;
    case kColumnTypeRelation:
      // A relation column has no bytes to set in this record. The text becomes rows in the
      // relation table, and a null value leaves the existing rows alone.
      if (!IsNull) SetRelationFromText(Buffer, FieldNo, ValueTextW(DataType, DataValue));
      return 0;
    default:
      break;
  }
  // A value of the column's own type, or an untyped null, needs no conversion test and is written
  // at once.
  if (DataType.ColumnType() == Type || DataType.IsNullType())
    return WriteFieldValue(Buffer, Type, Column->Position, DataType, DataValue, Level(),
                           Column->HasNullByte(), Column->Size);
  if (Type == kColumnTypeEnum && DataType.IsStringType()) {
    // Enum columns accept text by value name. This must come before the general route, because
    // WriteFieldValue would ask for an integer.
    const String Text = ValueTextW(DataType, DataValue);
    if (!Text.empty()) {
      const int16_t Ordinal = GetEnumValue(FieldNo, Text);
      if (Ordinal == 0) return FServices.SetLastError(50, {Text});
      SetUInt8(Buffer, FieldNo, static_cast<uint8_t>(Ordinal), false);
      return 0;
    }
    // An empty text counts as null for an Enum column, so the nullability rule has to be applied
    // again: the check at the top saw a value that was not null.
    if (!Column->Nullable()) return FServices.SetLastError(47, {Column->Name});
    SetUInt8(Buffer, FieldNo, 0, true);
    return 0;
  }
  try {
    // Probe is a throwaway. Converting into it only shows whether the value can become the
    // column's type, and a failure is reported as error 44 with both SQL type names. The write
    // below starts again from the original value.
    TDozDataValue Probe;
    TDozDataType::Convert(DataValue, Probe, DataType, *Column->DataType, true);
    Column->DataType->DoneValue(Probe);
  } catch (const Exception&) {
    return FServices.SetLastError(44, {DataType.SqlName() + u"->" + Column->DataType->SqlName()});
  }
  const int16_t Written = WriteFieldValue(Buffer, Type, Column->Position, DataType, DataValue,
                                          Level(), Column->HasNullByte(), Column->Size);
  // The field writer's range check records nothing: the refused value and the range are named.
  if (Written == -81)
    return RecordException(ValueOutOfColumnRange(DataValue, DataType, *Column->DataType));
  return Written;
}

// Text types match one another, and so do the whole-number kinds. The relation is not symmetric: a
// Float column (3) accepts an Integer (16), but an Integer column does not accept a Float. Float
// also leaves out Enum (8). The remaining listed types match only themselves, and unlisted codes
// match nothing.
bool TDozRelation::IsCompatibleColumnType(int16_t ColumnType, int16_t OtherType) {
  auto In = [OtherType](std::initializer_list<int16_t> Codes) {
    for (int16_t C : Codes)
      if (C == OtherType) return true;
    return false;
  };
  switch (ColumnType) {
    case 0:
    case 1:
    case 7:
    case 18:
    case 19:
      return In({0, 1, 7, 18, 19});
    case 2:
    case 4:
    case 8:
    case 9:
    case 10:
    case 16:
    case 20:
      return In({2, 4, 8, 9, 10, 16, 20});
    case 3:
      return In({2, 3, 4, 9, 10, 16, 20});
    case 5:
    case 6:
    case 11:
    case 13:
    case 17:
    case 21:
      return OtherType == ColumnType;
    default:
      return false;
  }
}

// Compares column by column, numbered from 1, and stops at the first difference. The column's type
// and locale decide what is equal, not the raw bytes. Both pointers must be records of this
// relation, since one layout serves for both.
bool TDozRelation::RecordFieldsEqual(const uint8_t* RecordPtr1, const uint8_t* RecordPtr2) {
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const TDozColumnDef* Column = GetColumnDef(No);
    if (CompareFields(RecordPtr1 + Column->Position, RecordPtr2 + Column->Position,
                      Column->ColumnType(), Column->Size, Column->Size, Column->Size,
                      Column->HasNullByte(), Level(), Column->LocaleId(), 0) != 0)
      return false;
  }
  return true;
}

int16_t TDozRelation::CopyField(const uint8_t*, const TDozColumnDef&, int16_t, uint8_t*, int16_t) {
  return 0;
}

// ---- the generic field export ----

namespace {

// Writes the forms of GetRecordField into the caller's buffer; every writer answers false when
// the buffer is too small (nothing written then).
class TFieldExport {
 public:
  // The buffer stays the caller's, and Length is its size in bytes, also for the UTF-16 forms.
  TFieldExport(void* Buffer, int32_t Length) : FBuf(static_cast<uint8_t*>(Buffer)), FLen(Length) {}
  bool Bytes(const void* P, int32_t N) {
    if (FLen < N) return false;
    std::memcpy(FBuf, P, static_cast<size_t>(N));
    return true;
  }
  // The comma expression writes only after the size test has passed and then yields true. The
  // writers below follow the same pattern.
  bool Int16(int16_t V) { return Fits(2) && (TdwMemory::WriteInt16(FBuf, 0, V), true); }
  bool Int32(int32_t V) { return Fits(4) && (TdwMemory::WriteInt32(FBuf, 0, V), true); }
  bool Int64(int64_t V) { return Fits(8) && (TdwMemory::WriteInt64(FBuf, 0, V), true); }
  bool Double(double V) { return Fits(8) && (TdwMemory::WriteDouble(FBuf, 0, V), true); }
  bool Byte(uint8_t V) { return Fits(1) && (FBuf[0] = V, true); }
  // At most Length - 1 characters and #0.
  bool ZeroText(const AnsiString& S) {
    if (FLen < 1) return false;
    // Text that is too long is cut, not refused: "abcdef" in a 4-byte buffer gives "abc" and #0. A
    // 1-byte buffer receives just the #0.
    const size_t N = std::min(S.size(), static_cast<size_t>(FLen - 1));
    std::memcpy(FBuf, S.data(), N);
    FBuf[N] = 0;
    return true;
  }
  // A length byte and at most Length - 1 (and 255) characters.
  bool ShortText(const AnsiString& S) {
    if (FLen < 1) return false;
    // The count has to fit the single length byte, hence the limit of 255 however large the buffer
    // is.
    const size_t N = std::min({S.size(), static_cast<size_t>(FLen - 1), size_t{255}});
    FBuf[0] = static_cast<uint8_t>(N);
    std::memcpy(FBuf + 1, S.data(), N);
    return true;
  }
  // UTF-16 characters and a zero unit, at most MaxLen characters.
  bool WideZeroText(const String& S, int32_t MaxLen) {
    // Room is demanded for MaxLen characters plus the zero unit, whatever the real length of S:
    // MaxLen 1 needs 4 bytes. A negative MaxLen, which a tiny buffer can produce in the caller's
    // arithmetic, is refused.
    if (MaxLen < 0 || FLen < 2 * MaxLen + 2) return false;
    const size_t N = std::min(S.size(), static_cast<size_t>(MaxLen));
    TdwMemory::WriteZTWideString(FBuf, 0, std::u16string_view(S).substr(0, N),
                                 static_cast<int32_t>(N));
    return true;
  }
  // A 16-bit count and at most MaxLen characters.
  bool WideWordText(const String& S, int32_t MaxLen) {
    // The 16-bit count takes the place of the zero unit, so the size rule is the same as in
    // WideZeroText.
    if (MaxLen < 0 || FLen < 2 * MaxLen + 2) return false;
    TdwMemory::WriteWPWideString(FBuf, 0, S, MaxLen);
    return true;
  }
  int32_t Length() const { return FLen; }

 private:
  bool Fits(int32_t N) const { return FLen >= N; }
  uint8_t* FBuf;
  int32_t FLen;
};

}  // namespace

// Exports one field in the form GenericType asks for. It returns 0 on success and -14 if the
// column type lacks that form or the buffer is too small. Indicator tells value (1) from null (0)
// and is set only on success.
int16_t TDozRelation::GetRecordField(const uint8_t* ARecordPtr, int16_t FieldNo,
                                     int16_t GenericType, void* Buffer, int32_t BufferLength,
                                     int32_t& Indicator) {
  const TDozColumnDef* Column = GetColumnDef(FieldNo);
  const int16_t Type = Column->ColumnType();
  const uint8_t* Buf = ARecordPtr;
  const int16_t L = Level();
  TFieldExport Out(Buffer, BufferLength);
  const int16_t Refused = -14;
  // This first answer stands for memo, blob and relation columns. The other cases replace it with
  // the result of their own read.
  bool Has = !IsFieldNull(Buf, Type, Column->Position, Column->Size, Column->HasNullByte(), L);
  // Has is captured by reference, so a case must give it its final value before calling Done. A
  // refused write leaves Indicator as the caller set it.
  auto Done = [&](bool Written) -> int16_t {
    if (!Written) return Refused;
    Indicator = Has ? 1 : 0;
    return 0;
  };
  auto Dec = [](int64_t V) { return UnicodeToAnsi(IntToStr(V)); };
  // Forms shared by the integer-valued kinds.
  auto Integer = [&](int64_t V, int32_t NativeBytes) -> int16_t {
    switch (GenericType) {
      case gtNative:
        if (NativeBytes == 1) return Done(Out.Byte(static_cast<uint8_t>(V)));
        if (NativeBytes == 2) return Done(Out.Int16(static_cast<int16_t>(V)));
        return Done(Out.Int32(static_cast<int32_t>(V)));
      case gtInteger:
        return Done(Out.Int32(static_cast<int32_t>(V)));
      case gtDouble:
        return Done(Out.Double(static_cast<double>(V)));
      case gtZeroText:
        return Done(Out.ZeroText(Dec(V)));
      case gtShortText:
        return Done(Out.ShortText(Dec(V)));
      default:
        return Refused;
    }
  };
  switch (Type) {
    case kColumnTypeChar: {
      char C = 0;
      // A stored #0 counts as null here, although GetAnsiString reports such a field by the
      // codec's answer alone.
      Has =
          ReadCharField(Buf, Column->Position, Column->Size, Column->HasNullByte(), L, C) && C != 0;
      const AnsiString Text = C == 0 ? AnsiString() : AnsiString(1, C);
      switch (GenericType) {
        case gtNative:
          return Done(Out.Byte(static_cast<uint8_t>(C)));
        case gtInteger:
          return Done(Out.Int32(static_cast<uint8_t>(C)));
        case gtDouble:
          return Done(Out.Double(static_cast<uint8_t>(C)));
        case gtZeroText:
          // ZeroText would cut the character away in a 1-byte buffer and still succeed, so that
          // size is refused first.
          return BufferLength < 2 ? Refused : Done(Out.ZeroText(Text));
        case gtShortText:
          return Done(Out.ShortText(Text));
        case gtWideText:
          return Done(Out.WideZeroText(AnsiToUnicode(Text), 1));
        default:
          return Refused;
      }
    }
    case kColumnTypeString: {
      AnsiString Text;
      Has =
          ReadAnsiStringField(Buf, Column->Position, Column->Size, Column->HasNullByte(), L, Text);
      // Text of tables below level 2 is converted character by character from the OEM to the ANSI
      // character set, ahead of all output forms.
      if (L < 2)
        for (char& C : Text) C = OemToAnsiChar(C);
      switch (GenericType) {
        case gtNative:
        case gtShortText:
          return Done(Out.ShortText(Text));
        case gtZeroText:
          return Done(Out.ZeroText(Text));
        default:
          return Refused;
      }
    }
    case kColumnTypeSmallInt: {
      int16_t V = 0;
      Has = GetInt16(Buf, FieldNo, V);
      return Integer(V, 2);
    }
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeEnum: {
      uint8_t V = 0;
      Has = Type == kColumnTypeEnum
                ? ReadEnumField(Buf, Column->Position, Column->Size, Column->HasNullByte(), L, V)
                : GetUInt8(Buf, FieldNo, V);
      // A Byte column is a plain number and uses the shared integer forms. Boolean and Enum go on
      // because their text forms are names, not digits.
      if (Type == kColumnTypeByte) return Integer(V, 1);
      AnsiString Text = Type == kColumnTypeBoolean ? AnsiString(V != 0 ? "True" : "False")
                                                   : UnicodeToAnsi(GetEnumString(FieldNo, V));
      switch (GenericType) {
        case gtNative:
          return Done(Out.Byte(V));
        case gtInteger:
          return Done(Out.Int32(V));
        case gtDouble:
          // Only a Boolean has a floating-point form, 0 or 1. An Enum ordinal is refused.
          return Type == kColumnTypeBoolean ? Done(Out.Double(V)) : Refused;
        case gtZeroText:
          return Done(Out.ZeroText(Text));
        case gtShortText:
          return Done(Out.ShortText(Text));
        default:
          return Refused;
      }
    }
    case kColumnTypeFloat: {
      double V = 0;
      Has = GetDouble(Buf, FieldNo, V);
      const auto* Number = dynamic_cast<const TDozNumberColumnDef*>(Column);
      switch (GenericType) {
        case gtNative:
        case gtDouble:
          return Done(Out.Double(V));
        case gtZeroText:
          // The zero-ended form writes the number independently of the locale and ignores the
          // column's scale. The short form below applies the scale, so the two texts can differ
          // for the same field.
          return Done(Out.ZeroText(UnicodeToAnsi(FloatToStrInvariant(V))));
        case gtShortText:
          return Done(Out.ShortText(FloatToStrA(Number != nullptr ? Number->Scale() : -1, V)));
        default:
          return Refused;
      }
    }
    case kColumnTypeDate: {
      int32_t V = 0;
      // Date 0 is reported as null even if the field is marked as defined.
      Has = GetInt32(Buf, FieldNo, V) && V != 0;
      switch (GenericType) {
        case gtNative:
        case gtInteger:
          return Done(Out.Int32(V));
        case gtDouble: {
          // An empty date is no error: 0.0 is delivered with Indicator 0. It has to be caught
          // before the check below, which is meant for real dates.
          if (V == 0) {
            Has = false;
            return Done(Out.Double(0));
          }
          int32_t Y = 0, M = 0, D = 0;
          // The packed date is taken apart and checked as a calendar date, so an impossible one is
          // refused with -14 before the conversion to a date-time number.
          DecodeDateValue(V, Y, M, D);
          if (EncodeDateChecked(Y, M, D) < 0) return Refused;
          TDozTimeStamp TS;
          MakeTimeStamp(V, 0, TS);
          return Done(Out.Double(DozTimeStampToDateTime(TS)));
        }
        case gtZeroText:
          return Done(Out.ZeroText(UnicodeToAnsi(DateValueToFixedStr(V))));
        case gtShortText:
          return Done(Out.ShortText(UnicodeToAnsi(DateValueToFixedStr(V))));
        default:
          return Refused;
      }
    }
    case kColumnTypeMemo:
    case kColumnTypeWideMemo:
    case kColumnTypeBlob: {
      int32_t BlockIdx = 0;
      GetBlockIdx(Buf, FieldNo, BlockIdx);
      // Only marker words are exported: for a blob the capitals show that the field is not null,
      // and for a memo an empty text means no block. The number forms deliver the block number.
      const AnsiString Text = Type == kColumnTypeBlob ? AnsiString(Has ? "(BLOB)" : "(Blob)")
                                                      : AnsiString(BlockIdx > 0 ? "Memo" : "");
      switch (GenericType) {
        case gtNative:
        case gtInteger:
          return Done(Out.Int32(BlockIdx));
        case gtZeroText:
          return Done(Out.ZeroText(Text));
        case gtShortText:
          return Done(Out.ShortText(Text));
        default:
          return Refused;
      }
    }
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger: {
      int32_t V = 0;
      Has = Type == kColumnTypeLink ? GetLink(Buf, FieldNo, V) : GetInt32(Buf, FieldNo, V);
      // Integer() would serve both of these forms, so the exceptions are taken out first: links
      // and integers have no double form, and a record id has no zero-ended text.
      if (GenericType == gtDouble && Type != kColumnTypeRecordId) return Refused;
      if (GenericType == gtZeroText && Type == kColumnTypeRecordId) return Refused;
      return Integer(V, 4);
    }
    case kColumnTypeRelation:
      switch (GenericType) {
        case gtNative:
          // A relation has no stored value, so the native form succeeds without writing a byte and
          // the text forms are empty.
          return Done(true);
        case gtZeroText:
          return Done(Out.ZeroText(AnsiString()));
        case gtShortText:
          return Done(Out.ShortText(AnsiString()));
        case gtWideText:
          return Done(Out.WideZeroText(String(), 0));
        default:
          return Refused;
      }
    case kColumnTypeTime: {
      int64_t V = 0;
      Has = GetTicks(Buf, FieldNo, V);
      switch (GenericType) {
        case gtNative:
          // The native form is a copy of the whole stored field, so the buffer must hold
          // Column->Size bytes. The other forms use the decoded value.
          return Done(Out.Bytes(Buf + Column->Position, Column->Size));
        case gtInteger:
          return Done(Out.Int32(static_cast<int32_t>(TimeToMs(V))));
        case gtDouble:
          // Expressed as a fraction of a day, so noon gives 0.5.
          return Done(Out.Double(static_cast<double>(V) / static_cast<double>(kTimeUnitsPerDay)));
        case gtZeroText:
          return Done(Out.ZeroText(UnicodeToAnsi(FormatTimeValue(4, V))));
        case gtShortText:
          return Done(Out.ShortText(UnicodeToAnsi(FormatTimeValue(4, V))));
        default:
          return Refused;
      }
    }
    case kColumnTypeTimeStamp: {
      TDozTimeStamp V;
      Has = GetTimeStamp(Buf, FieldNo, V);
      switch (GenericType) {
        case gtNative:
          // From level 6 on, a column with a null byte keeps it in front of the value. It is
          // skipped so that the eight bytes copied are the time stamp alone.
          return Done(
              Out.Bytes(Buf + Column->Position + (Column->HasNullByte() && L >= 6 ? 1 : 0), 8));
        case gtDouble: {
          // A zero date delivers 0.0 as null. So does a time stamp that cannot be converted, in
          // the handler below, whereas a Date column refuses an impossible date.
          if (V.Date == 0) {
            Has = false;
            return Done(Out.Double(0));
          }
          try {
            return Done(Out.Double(DozTimeStampToDateTime(V)));
          } catch (const Exception&) {
            Has = false;
            return Done(Out.Double(0));
          }
        }
        case gtZeroText:
          return Done(Out.ZeroText(UnicodeToAnsi(FormatTimeStampFixed(V, 2))));
        case gtShortText:
          return Done(Out.ShortText(UnicodeToAnsi(FormatTimeStampFixed(V, 2))));
        default:
          return Refused;
      }
    }
    case kColumnTypeWideString: {
      String Text;
      Has = GetWideString(Buf, FieldNo, Text);
      switch (GenericType) {
        case gtNative:
          // The capacity is half the bytes less two units: 20 bytes give 8 characters, which need
          // 18. Buffers under 4 bytes make it negative and are refused.
          return Done(Out.WideWordText(Text, BufferLength / 2 - 2));
        // The 8-bit forms go through the system code page, so ő and ű keep their letters.
        case gtZeroText:
          return Done(Out.ZeroText(UnicodeToAnsi(Text)));
        case gtShortText:
          return Done(Out.ShortText(UnicodeToAnsi(Text)));
        case gtWideText:
          return Done(Out.WideZeroText(Text, BufferLength / 2 - 2));
        default:
          return Refused;
      }
    }
    case kColumnTypeBigInt: {
      int64_t V = 0;
      Has = GetInt64(Buf, FieldNo, V);
      switch (GenericType) {
        case gtNative:
        case gtNative64:
          return Done(Out.Int64(V));
        case gtInteger:
          return Done(Out.Int32(static_cast<int32_t>(V)));
        case gtZeroText:
          return Done(Out.ZeroText(Dec(V)));
        case gtShortText:
          return Done(Out.ShortText(Dec(V)));
        default:
          return Refused;
      }
    }
    case kColumnTypeGuid: {
      TGUID V{};
      Has = GetGuid(Buf, FieldNo, V);
      // A null GUID gives empty text instead of a string of zeros. The native form still writes 16
      // bytes, so there the caller has to look at Indicator.
      const String Text = Has ? GUIDToString(V) : String();
      switch (GenericType) {
        case gtNative:
          return Done(Out.Bytes(&V, 16));
        case gtZeroText:
          return Done(Out.ZeroText(UnicodeToAnsi(Text)));
        case gtShortText:
          return Done(Out.ShortText(UnicodeToAnsi(Text)));
        case gtWideText:
          // The wide form of a GUID starts with a 16-bit count, unlike the zero-ended gtWideText
          // of Char and WideString columns. It is asked for at full length, so a buffer that is
          // too short is refused and the text is not cut.
          return Done(Out.WideWordText(Text, static_cast<int32_t>(Text.size())));
        default:
          return Refused;
      }
    }
    default:
      return Refused;
  }
}

// ---- the flat field description ----

void TDozRelation::ConvertColumnDefToFieldSpec(int16_t FieldNo, const TDozColumnDef& ColumnDef,
                                               int16_t TableLevel, TDozFieldSpec& FieldSpec) {
  // The whole array is cleared first and at most Capacity - 1 characters are copied, so the text
  // stays zero-ended and nothing of an earlier description remains behind it. Dest carries no
  // size, so the capacities passed below must match the arrays in TDozFieldSpec.
  auto Put = [](char16_t* Dest, size_t Capacity, const String& S) {
    std::fill(Dest, Dest + Capacity, u'\0');
    StrPLCopyW(Dest, S, static_cast<int32_t>(Capacity - 1));
  };
  const int16_t Type = ColumnDef.ColumnType();
  FieldSpec.No = FieldNo;
  Put(FieldSpec.Name, 41, ColumnDef.Name);
  FieldSpec.FldType = Type;
  // The flat form has one byte for the options, so only the low eight bits are passed on.
  FieldSpec.Options = static_cast<uint8_t>(ColumnDef.Options & 0xFF);
  FieldSpec.InternalPosition = static_cast<int16_t>(ColumnDef.Position);
  FieldSpec.InternalSize = ColumnDef.Size;
  FieldSpec.Param = 0;
  String SelectOrLink;
  switch (Type) {
    case kColumnTypeChar:
      // The flat description has no separate Char kind here: such a column appears as a String of
      // length 1.
      FieldSpec.FldType = kColumnTypeString;
      FieldSpec.Param = 1;
      break;
    case kColumnTypeString:
    case kColumnTypeWideString:
    case kColumnTypeMemo:
    case kColumnTypeWideMemo: {
      const auto* Text = dynamic_cast<const TDozTextColumnDef*>(&ColumnDef);
      if (Text != nullptr) {
        // Strings report their maximum length in Param. Memos keep 0 there, and for all of them
        // SelectOrLink carries the collation name.
        if (Type == kColumnTypeString || Type == kColumnTypeWideString)
          FieldSpec.Param = Text->MaxLen();
        SelectOrLink = Text->CollationName();
      }
      break;
    }
    case kColumnTypeFloat: {
      const auto* Number = dynamic_cast<const TDozNumberColumnDef*>(&ColumnDef);
      if (Number != nullptr) FieldSpec.Param = Number->Scale();
      break;
    }
    case kColumnTypeEnum: {
      const auto* Enum = dynamic_cast<const TDozEnumColumnDef*>(&ColumnDef);
      // SelectOrLink depends on the type: the value names separated by commas for an Enum, the
      // index specification for a record id, and the linked table's name for links and relations.
      if (Enum != nullptr) SelectOrLink = Enum->CalcEnumValueList(u',');
      break;
    }
    case kColumnTypeRecordId: {
      FieldSpec.Param = 1;
      const auto* Id = dynamic_cast<const TDozRecordIdColumnDef*>(&ColumnDef);
      if (Id != nullptr) SelectOrLink = Id->IndexSpec();
      break;
    }
    case kColumnTypeLink:
    case kColumnTypeRelation: {
      const auto* Adl = dynamic_cast<const TDozAdlColumnDef*>(&ColumnDef);
      if (Adl != nullptr) SelectOrLink = Adl->LinkedTable;
      break;
    }
    case kColumnTypeTime: {
      const auto* Time = dynamic_cast<const TDozTimeColumnDef*>(&ColumnDef);
      if (Time != nullptr) FieldSpec.Param = Time->Precision();
      break;
    }
    default:
      break;
  }
  Put(FieldSpec.SelectOrLink, 2001, SelectOrLink);
  String Formula;
  if (const TDozCalculation* Calc = ColumnDef.Calculation()) {
    Formula = Calc->Source();
    // From level 5 on, a calculation of kind tesZuvudOD is marked by an "@" in front of its
    // source. The mark uses up one of the 255 characters that fit, so a long formula loses its
    // end.
    if (TableLevel >= 5 && Calc->Kind() == tesZuvudOD) Formula = u"@" + Formula;
  }
  Put(FieldSpec.RangeOrFormula, 256, Formula);
}

void TDozRelation::GetFieldSpec(int16_t FieldNo, TDozFieldSpec& FieldSpec) {
  ConvertColumnDefToFieldSpec(FieldNo, *GetColumnDef(FieldNo), Level(), FieldSpec);
}

// ---- links ----

int16_t TDozRelation::GetLinkInfo(int16_t FieldNo, int32_t RecordId, String& LinkInfo) {
  const auto* Column = dynamic_cast<const TDozAdlColumnDef*>(GetColumnDef(FieldNo));
  const int16_t Type = GetDataType(FieldNo);
  // Both tests are needed: the cast makes the link members reachable, and the type decides which
  // of the two table indexes applies below.
  if (Column == nullptr || (Type != kColumnTypeLink && Type != kColumnTypeRelation))
    return FServices.SetLastError(162, {GetFieldName(FieldNo)});
  // A Link column points straight at its table. In a Relation column LinkedRltnIdx is the table
  // that holds the pairs, so the described record is found through RelatedRltnIdx.
  const TDozRltnIdx Target =
      Type == kColumnTypeLink ? Column->LinkedRltnIdx : Column->RelatedRltnIdx;
  TDozRelation* Linked = SessionRelation(Target);
  if (Linked == nullptr) return FServices.SetLastError(88, {Column->LinkedTable});
  // RecordId can be resolved only in a table that has a record id column.
  if (!Linked->HasRecordId()) return FServices.SetLastError(64, {Linked->StdName()});
  Linked->DoGetLinkString(RecordId, LinkInfo);
  return 0;
}

// Finds the linked record by its text, appends one if there is no match, and stores its id in the
// field. The result is the id, 0 for an empty link, or a negative error code.
int32_t TDozRelation::SetLinkFromText(uint8_t* Buffer, int16_t FieldNo, const String& Str) {
  const auto* Column = dynamic_cast<const TDozAdlColumnDef*>(GetColumnDef(FieldNo));
  const String LinkedTable = Column != nullptr ? Column->LinkedTable : String();
  if (Column == nullptr || Column->LinkedRltnIdx < 1)
    return FServices.SetLastError(88, {LinkedTable});
  if (Str.empty()) {
    SetLink(Buffer, FieldNo, 0, true);
    return 0;
  }
  TDozRelation* Linked = SessionRelation(Column->LinkedRltnIdx);
  if (Linked == nullptr) return FServices.SetLastError(88, {LinkedTable});
  int16_t MatchKind = 0;
  int32_t RecordId = Linked->FindIdInfo(Str, MatchKind);
  if (RecordId < 0) {
    // A failed search empties the link before the error is returned. The failures further down
    // return earlier than SetLink and leave the field as it was.
    SetLink(Buffer, FieldNo, 0, true);
    return RecordId;
  }
  // Only match kind 2 lets the found id be used directly. Any other kind leads to a new record
  // built from the text.
  if (MatchKind != 2) {
    // The new record is built in the linked table's own buffer, whose previous content is lost.
    // InitRecord must come before WriteIndexInfo, or it would wipe out the key fields just
    // written.
    uint8_t* Record = Linked->RecBuffer();
    Linked->InitRecord(Record, true);
    auto Key = std::make_unique<TDozLongIndexInfo>();
    const int16_t Converted = Linked->StringToIndex(Linked->IdIndexNo(), Str, 0, u',', *Key);
    if (Converted < 0) return Converted;
    Linked->WriteIndexInfo(Linked->IdIndexNo(), *Key, Record);
    const int32_t Appended = Linked->AppendRecord(Record, TDozBlobDataList());
    if (Appended < 0) return Appended;
    // The id is read from the same buffer after the append, so nothing may reuse the buffer in
    // between. If it cannot be read, 0 is used and the link is written as undefined.
    if (Linked->GetRecordId(Record, RecordId) < 0) RecordId = 0;
  }
  SetLink(Buffer, FieldNo, RecordId, RecordId <= 0);
  return RecordId;
}

// Splits the text at slashes, finds or appends a record of the related table for each item, and
// adds the pair of ids to the relation table. Nothing is reported back: an item that fails is
// skipped and the rest are still handled. Rows that are not named in the text are left in place.
void TDozRelation::SetRelationFromText(uint8_t* Buffer, int16_t FieldNo, const String& Text) {
  const auto* Column = dynamic_cast<const TDozAdlColumnDef*>(GetColumnDef(FieldNo));
  if (Column == nullptr || Column->LinkedRltnIdx < 1 || Column->RelatedRltnIdx < 1) return;
  TDozRelation* RelTable = SessionRelation(Column->LinkedRltnIdx);
  TDozRelation* Related = SessionRelation(Column->RelatedRltnIdx);
  if (RelTable == nullptr || Related == nullptr) return;
  int32_t OwnId = 0;
  // Each pair needs this record's own id, so the id must already be in Buffer. Without a valid one
  // no row can be written and the text is ignored.
  if (GetRecordId(Buffer, OwnId) < 0 || OwnId < 1) return;
  constexpr TDozIndexNo kFastRelIndexNo = 3;
  size_t Start = 0;
  // The comparison includes the end of the text so that the last item is handled too. In "Rome /
  // Oslo", 11 characters long, the slash at 5 gives "Rome" and Start 6, then the end at 11 gives
  // "Oslo" and Start 12, which ends the loop.
  while (Start <= Text.size()) {
    size_t Slash = Text.find(u'/', Start);
    if (Slash == String::npos) Slash = Text.size();
    const String Item = Trim(std::u16string_view(Text).substr(Start, Slash - Start));
    Start = Slash + 1;
    // Doubled or trailing slashes and an empty text produce empty items, which must not create
    // records.
    if (Item.empty()) continue;
    int16_t MatchKind = 0;
    int32_t RelatedId = Related->FindIdInfo(Item, MatchKind);
    if (RelatedId < 0) continue;
    // The same rule as in SetLinkFromText: without match kind 2 a record is appended from the
    // item's text, and its id is read back from the buffer.
    if (MatchKind != 2) {
      uint8_t* Record = Related->RecBuffer();
      Related->InitRecord(Record, true);
      auto Key = std::make_unique<TDozLongIndexInfo>();
      if (Related->StringToIndex(Related->IdIndexNo(), Item, 0, u',', *Key) < 0) continue;
      Related->WriteIndexInfo(Related->IdIndexNo(), *Key, Record);
      if (Related->AppendRecord(Record, TDozBlobDataList()) < 0) continue;
      if (Related->GetRecordId(Record, RelatedId) < 0) continue;
    }
    // The row is prepared in the relation table's own buffer and serves twice, as the search key
    // and as the row to append. Field 1 takes this record's id and field 2 the related one, and
    // both must be set after InitRecord.
    uint8_t* Row = RelTable->RecBuffer();
    RelTable->InitRecord(Row, false);
    TdwMemory::WriteInt32(Row, RelTable->GetFieldPos(1), OwnId);
    TdwMemory::WriteInt32(Row, RelTable->GetFieldPos(2), RelatedId);
    // The search runs under the relation table's read lock. If the lock is not granted, the item
    // is skipped, because it would be unknown whether the pair already exists.
    if (RelTable->WaitRead() < 0) continue;
    // The index must be open before the search can use it, and the order of the two calls ensures
    // that. If it cannot be opened, the pair counts as not held and is appended.
    const bool Held = RelTable->CheckIndexOpen(kFastRelIndexNo, false) &&
                      RelTable->LocateRecord(Row, kFastRelIndexNo) > 0;
    RelTable->EndRead();
    // The read lock is released before the append. Appending only pairs that were not found keeps
    // a repeated item, as in "Rome/Rome", or a second call with the same text from adding the row
    // again.
    if (!Held) RelTable->AppendRecord(Row, TDozBlobDataList());
  }
}

#undef DOZ_FIELD

}  // namespace doz
