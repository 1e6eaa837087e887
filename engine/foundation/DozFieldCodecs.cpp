// DozFieldCodecs: reading and writing single fields of record buffers.
#include "engine/foundation/DozFieldCodecs.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"

namespace doz {

namespace {

// Turns a byte range of a record buffer into a plain value and back, with the caller supplying the
// offset, size, flag presence and table level each time. Nothing is kept between calls. Most
// readers go through Locate and most writers through PlaceForWrite, so those two must agree on
// where the flag and the data lie. The character and link codecs bypass both and work at fixed
// positions. Sizes derived from FieldSize then choose the time unit or the string prefix, by the
// same thresholds in both directions. The constant below is the column code whose flag stays last
// at every level.
constexpr int16_t kCharColumn = 0;

// Where the data of a field starts and whether its flag says null.
struct TFieldPlace {
  int32_t Data;  // offset of the data
  bool Null;     // the flag byte says null
};

// Finds flag and data without looking at the data. With Offset 10, FieldSize 5 and a flag, level 6
// gives the flag at 10 and data at 11 to 14; level 5 gives data at 10 to 13 and the flag at 14.
// Only a flag equal to kFieldFlagNull means null; any other byte counts as a value. Without a flag
// the result is never null, so callers that treat zero as null test for it themselves.
TFieldPlace Locate(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level) {
  if (!HasNullByte) return {Offset, false};
  if (Level >= 6) return {Offset + 1, TdwMemory::ReadUInt8(Buffer, Offset) == kFieldFlagNull};
  return {Offset, TdwMemory::ReadUInt8(Buffer, Offset + FieldSize - 1) == kFieldFlagNull};
}

// Writes the flag (when there is one) and returns the offset of the data.
int32_t PlaceForWrite(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                      int16_t Level, bool IsNull) {
  // Without a flag byte IsNull leaves no trace here, so a caller that needs null to be
  // recognisable must store a suitable value itself.
  if (!HasNullByte) return Offset;
  uint8_t Flag = IsNull ? kFieldFlagNull : kFieldFlagHasValue;
  if (Level >= 6) {
    TdwMemory::WriteUInt8(Buffer, Offset, Flag);
    return Offset + 1;
  }
  TdwMemory::WriteUInt8(Buffer, Offset + FieldSize - 1, Flag);
  return Offset;
}

// Can be zero or negative, as FieldSize 1 with a flag leaves 0 data bytes; the string and time
// code guards against this before using the result.
int32_t DataSizeOf(int32_t FieldSize, bool HasNullByte) {
  return FieldSize - (HasNullByte ? 1 : 0);
}

// A fixed-size reader: the data decoded by Read, or T{} when the flag says null.
template <class T, class TRead>
bool ReadFixed(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
               int16_t Level, T& Value, TRead Read) {
  // The data width comes from Read, not from FieldSize, so FieldSize must match the type plus its
  // flag. Below level 6 the flag is found from FieldSize, and a wrong size would test a data byte
  // instead. The data of a null field is not decoded.
  TFieldPlace F = Locate(Buffer, Offset, FieldSize, HasNullByte, Level);
  Value = F.Null ? T{} : Read(Buffer, F.Data);
  return !F.Null;
}

// A fixed-size writer: the flag, then the data written by Write (also for null).
template <class T, class TWrite>
void WriteFixed(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte, int16_t Level,
                const T& Value, bool IsNull, TWrite Write) {
  // PlaceForWrite is an argument, so the flag is stored before Write runs, and its result already
  // skips a leading flag.
  Write(Buffer, PlaceForWrite(Buffer, Offset, FieldSize, HasNullByte, Level, IsNull), Value);
}

// Bytes of a time field's data, chosen by the field size (2 or 3: minutes, 4 or 5: milliseconds,
// 8 or 9: 100-ns units); 0 for any other size, and when the data would not fit beside the flag.
int32_t TimeDataBytes(int32_t FieldSize, bool HasNullByte) {
  int32_t Bytes = 0;
  switch (FieldSize) {
    case 2:
    case 3:
      Bytes = 2;
      break;
    case 4:
    case 5:
      Bytes = 4;
      break;
    case 8:
    case 9:
      Bytes = 8;
      break;
    default:
      break;
  }
  // Sizes 2 and 3 share a unit because the extra byte is room for the flag. FieldSize 3 with a
  // flag has 2 data bytes and gives 2, while FieldSize 2 with a flag has only 1 and gives 0, which
  // keeps the value from running over the flag.
  return Bytes <= DataSizeOf(FieldSize, HasNullByte) ? Bytes : 0;
}

}  // namespace

int32_t AnsiStringFieldCapacity(int32_t FieldSize, bool HasNullByte) {
  int32_t DataSize = DataSizeOf(FieldSize, HasNullByte);
  // A single data byte holds one character with no length prefix, so the capacity is 1 and not 0;
  // negative sizes become 0.
  if (DataSize <= 1) return std::max(DataSize, 0);
  // The prefix is one byte as long as it can count every character: data size 256 gives 255. At
  // 257 it grows to two bytes, so the capacity is still 255, and 258 gives 256.
  // ReadAnsiStringFieldRef and WriteAnsiStringField split at the same size and must change
  // together with this.
  return DataSize <= 256 ? DataSize - 1 : DataSize - 2;
}

int32_t WideStringFieldCapacity(int32_t FieldSize, bool HasNullByte) {
  // Two bytes go to the length prefix and the rest is halved, dropping an odd byte: data size 22
  // or 23 gives 10 code units. Sizes below 2 would go negative and are raised to 0.
  return std::max((DataSizeOf(FieldSize, HasNullByte) - 2) / 2, 0);
}

// ---- Null test and null writing

bool IsFieldNull(const uint8_t* Buffer, int16_t ColumnType, int32_t Offset, int32_t FieldSize,
                 bool HasNullByte, int16_t Level) {
  if (HasNullByte) {
    // Locate would look at the first byte from level 6 on, which in this column holds the
    // character, so the last byte is read directly.
    if (ColumnType == kCharColumn)
      return TdwMemory::ReadUInt8(Buffer, Offset + FieldSize - 1) == kFieldFlagNull;
    return Locate(Buffer, Offset, FieldSize, true, Level).Null;
  }
  // With no flag, null can only be told from a zero value, so for these codes a stored zero and
  // null are the same thing.
  switch (ColumnType) {
    case 6:
    case 7:
    case 10:
    case 11:
    case 19:
      return TdwMemory::ReadInt32(Buffer, Offset) == 0;
    case 8:
      return TdwMemory::ReadUInt8(Buffer, Offset) == 0;
    case 17:
      return TdwMemory::ReadInt32(Buffer, Offset) == 0 &&
             TdwMemory::ReadInt32(Buffer, Offset + 4) == 0;
    default:
      return false;
  }
}

void WriteNullField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, int16_t ColumnType,
                    bool HasNullByte, int16_t Level) {
  if (HasNullByte) {
    // Must pick the same byte that IsFieldNull tests. For Offset 10 and FieldSize 5, level 6 marks
    // byte 10 and level 5 byte 14; the character column marks byte 14 at both.
    int32_t FlagAt = (Level >= 6 && ColumnType != kCharColumn) ? Offset : Offset + FieldSize - 1;
    TdwMemory::WriteUInt8(Buffer, FlagAt, kFieldFlagNull);
    return;
  }
  switch (ColumnType) {
    case 6:
    case 9:
    case 10:
      TdwMemory::WriteInt32(Buffer, Offset, 0);
      break;
    case 8:
      TdwMemory::WriteUInt8(Buffer, Offset, 0);
      break;
    case 17:
      // One 64-bit zero clears both 32-bit halves that IsFieldNull compares for this code.
      TdwMemory::WriteInt64(Buffer, Offset, 0);
      break;
    default:
      break;
  }
}

// ---- Readers

bool ReadUInt8Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, uint8_t& Value) {
  return ReadFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, &TdwMemory::ReadUInt8);
}

bool ReadEnumField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, uint8_t& Value) {
  // Value is filled in before the zero test, so it is 0 whenever the result is false, whether the
  // flag or the byte itself caused it.
  return ReadUInt8Field(Buffer, Offset, FieldSize, HasNullByte, Level, Value) && Value != 0;
}

bool ReadInt16Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int16_t& Value) {
  return ReadFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, &TdwMemory::ReadInt16);
}

bool ReadInt32Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int32_t& Value) {
  return ReadFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, &TdwMemory::ReadInt32);
}

bool ReadInt64Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int64_t& Value) {
  return ReadFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, &TdwMemory::ReadInt64);
}

bool ReadDoubleField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, double& Value) {
  return ReadFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, &TdwMemory::ReadDouble);
}

bool ReadGuidField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, TGUID& Value) {
  return ReadFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, &TdwMemory::ReadGuid);
}

bool ReadLinkField(const uint8_t* Buffer, int32_t Offset, int32_t /*FieldSize*/, bool ZeroIsNull,
                   int16_t /*Level*/, int32_t& Value) {
  // Read at Offset itself at every level, as no flag can precede it. The fourth argument is not a
  // flag-byte switch here as in the other readers: it only decides how a 0 is reported, and the
  // value is delivered either way.
  Value = TdwMemory::ReadInt32(Buffer, Offset);
  return !(ZeroIsNull && Value == 0);
}

bool ReadTimeField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, int64_t& Value) {
  TFieldPlace F = Locate(Buffer, Offset, FieldSize, HasNullByte, Level);
  if (F.Null) {
    Value = 0;
    return false;
  }
  // Goes by the same TimeDataBytes as WriteTimeField, so both agree on the unit. The stored number
  // is widened to 64 bits before scaling: 32767 minutes is about 1.97e13 units, far beyond 32
  // bits.
  switch (TimeDataBytes(FieldSize, HasNullByte)) {
    case 2:
      Value = static_cast<int64_t>(TdwMemory::ReadInt16(Buffer, F.Data)) * kTimeUnitsPerMinute;
      break;
    case 4:
      Value = static_cast<int64_t>(TdwMemory::ReadInt32(Buffer, F.Data)) * kTimeUnitsPerMs;
      break;
    case 8:
      Value = TdwMemory::ReadInt64(Buffer, F.Data);
      break;
    default:
      break;
  }
  return true;
}

bool ReadTimeStampField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                        int16_t Level, TDozTimeStamp& Value) {
  TFieldPlace F = Locate(Buffer, Offset, FieldSize, HasNullByte, Level);
  // Leaves through here without touching Value, whereas the zero test at the end returns false
  // after Value has been set to zeros.
  if (F.Null) return false;
  Value.Date = TdwMemory::ReadInt32(Buffer, F.Data);
  Value.Time = TdwMemory::ReadInt32(Buffer, F.Data + 4);
  return Value.Date != 0 || Value.Time != 0;
}

bool ReadCharField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, char& Ch) {
  // The flag is last even from level 6 on, so Locate is not used. Without a flag the field is
  // never null, and a stored zero character is returned as a value.
  if (HasNullByte && TdwMemory::ReadUInt8(Buffer, Offset + FieldSize - 1) == kFieldFlagNull) {
    Ch = 0;
    return false;
  }
  Ch = static_cast<char>(TdwMemory::ReadUInt8(Buffer, Offset));
  if (Level < 2) Ch = OemToAnsiChar(Ch);
  return true;
}

// P points into Buffer, so it is usable only while the buffer lives and its bytes stay unchanged.
// The characters are not zero-terminated; Len is their only bound.
bool ReadAnsiStringFieldRef(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize,
                            bool HasNullByte, int16_t Level, const char*& P, int32_t& Len) {
  TFieldPlace F = Locate(Buffer, Offset, FieldSize, HasNullByte, Level);
  if (F.Null) return false;
  int32_t DataSize = DataSizeOf(FieldSize, HasNullByte);
  const char* Base = reinterpret_cast<const char*>(Buffer);
  if (DataSize <= 1) {
    P = Base + F.Data;
    // With no prefix, a zero byte is the only way to store an empty string, so it reads as length
    // 0. A field with no data bytes also gives length 0, without reading one.
    Len = DataSize == 1 && TdwMemory::ReadUInt8(Buffer, F.Data) != 0 ? 1 : 0;
  } else if (DataSize <= 256) {
    P = Base + F.Data + 1;
    // The prefix is capped by the room in the field: data size 11 with a prefix of 200 gives 10
    // characters, not bytes of the next field.
    Len = std::min<int32_t>(TdwMemory::ReadUInt8(Buffer, F.Data), DataSize - 1);
  } else {
    P = Base + F.Data + 2;
    Len = std::min<int32_t>(TdwMemory::ReadUInt16(Buffer, F.Data), DataSize - 2);
  }
  return true;
}

bool ReadAnsiStringField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                         int16_t Level, AnsiString& Str) {
  const char* P = nullptr;
  int32_t Len = 0;
  if (!ReadAnsiStringFieldRef(Buffer, Offset, FieldSize, HasNullByte, Level, P, Len)) return false;
  Str.assign(P, static_cast<size_t>(Len));
  return true;
}

bool ReadWideStringFieldRef(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize,
                            bool HasNullByte, int16_t Level, const uint8_t*& P, int32_t& Len) {
  TFieldPlace F = Locate(Buffer, Offset, FieldSize, HasNullByte, Level);
  if (F.Null) return false;
  P = Buffer + F.Data + 2;
  // The prefix counts code units, not bytes, and is capped in the same unit: a prefix of 50 in a
  // field with 22 data bytes gives 10.
  Len = std::min<int32_t>(TdwMemory::ReadUInt16(Buffer, F.Data),
                          WideStringFieldCapacity(FieldSize, HasNullByte));
  return true;
}

bool ReadWideStringField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                         int16_t Level, String& Str) {
  // Into Str's own storage: a caller reading field after field keeps one buffer.
  const uint8_t* Chars = nullptr;
  int32_t Length = 0;
  if (!ReadWideStringFieldRef(Buffer, Offset, FieldSize, HasNullByte, Level, Chars, Length))
    return false;
  Str.resize(static_cast<size_t>(Length));
  // Copied as bytes because the characters may start at an odd address. Length is in 16-bit units,
  // so 3 units copy 6 bytes.
  if (Length > 0) std::memcpy(Str.data(), Chars, Str.size() * 2);
  return true;
}

// ---- Writers

void WriteUInt8Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, uint8_t Value, bool IsNull) {
  WriteFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, IsNull, &TdwMemory::WriteUInt8);
}

void WriteInt16Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, int16_t Value, bool IsNull) {
  WriteFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, IsNull, &TdwMemory::WriteInt16);
}

void WriteInt32Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, int32_t Value, bool IsNull) {
  WriteFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, IsNull, &TdwMemory::WriteInt32);
}

void WriteInt64Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, int64_t Value, bool IsNull) {
  WriteFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, IsNull, &TdwMemory::WriteInt64);
}

void WriteDoubleField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                      int16_t Level, double Value, bool IsNull) {
  WriteFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, IsNull, &TdwMemory::WriteDouble);
}

void WriteGuidField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, const TGUID& Value, bool IsNull) {
  WriteFixed(Buffer, Offset, FieldSize, HasNullByte, Level, Value, IsNull, &TdwMemory::WriteGuid);
}

void WriteLinkField(uint8_t* Buffer, int32_t Offset, int32_t /*FieldSize*/, bool /*HasNullByte*/,
                    int16_t /*Level*/, int32_t Value, bool IsNull) {
  // The null marker is the value 0, which ReadLinkField reports as null only when its caller
  // passes ZeroIsNull.
  TdwMemory::WriteInt32(Buffer, Offset, IsNull ? 0 : Value);
}

void WriteTimeField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int64_t Value, bool IsNull) {
  // Minutes or milliseconds beyond the field's width would be cut to another time: refused
  // before the field changes.
  const int32_t Bytes = TimeDataBytes(FieldSize, HasNullByte);
  // Null skips the check, since its value is not meant to be read back; 8-byte fields skip it
  // because they store the full 64-bit value.
  if (!IsNull && (Bytes == 2 || Bytes == 4)) {
    // The limit applies to the converted number, not to the 100-ns value: a 2-byte field takes
    // -32768 to 32767 minutes. Division drops the remainder toward zero, so 90 seconds is stored
    // as 1 minute and reads back as 60 seconds.
    const int64_t Units = Value / (Bytes == 2 ? kTimeUnitsPerMinute : kTimeUnitsPerMs);
    const int64_t Limit = Bytes == 2 ? INT16_MAX : INT32_MAX;
    if (Units < -Limit - 1 || Units > Limit)
      throw EDozEngine(81,
                       {IntToStr(Value), String(u"Time"), IntToStr(-Limit - 1), IntToStr(Limit)});
  }
  // Comes after the range check because this call already changes the flag; a refused value must
  // leave the field as it was.
  int32_t D = PlaceForWrite(Buffer, Offset, FieldSize, HasNullByte, Level, IsNull);
  switch (TimeDataBytes(FieldSize, HasNullByte)) {
    case 2:
      TdwMemory::WriteInt16(Buffer, D, static_cast<int16_t>(Value / kTimeUnitsPerMinute));
      break;
    case 4:
      TdwMemory::WriteInt32(Buffer, D, static_cast<int32_t>(Value / kTimeUnitsPerMs));
      break;
    case 8:
      TdwMemory::WriteInt64(Buffer, D, Value);
      break;
    default:
      break;
  }
}

void WriteTimeStampField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                         int16_t Level, const TDozTimeStamp& Value, bool IsNull) {
  int32_t D = PlaceForWrite(Buffer, Offset, FieldSize, HasNullByte, Level, IsNull);
  // Zeros are needed only where no flag can record null, as ReadTimeStampField takes two zeros for
  // null. With a flag, the given date and time are stored beneath it.
  bool Zero = IsNull && !HasNullByte;
  TdwMemory::WriteInt32(Buffer, D, Zero ? 0 : Value.Date);
  TdwMemory::WriteInt32(Buffer, D + 4, Zero ? 0 : Value.Time);
}

void WriteCharField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, char Value, bool IsNull) {
  // The reverse of the conversion in ReadCharField; both must use the same level limit or
  // characters would change on a round trip.
  if (Level < 2) Value = AnsiToOemChar(Value);
  TdwMemory::WriteUInt8(Buffer, Offset, static_cast<uint8_t>(Value));
  // The flag goes to the last byte without PlaceForWrite, which would put it over the character
  // from level 6 on. With a flag, FieldSize must be at least 2 to keep the two bytes apart.
  if (HasNullByte)
    TdwMemory::WriteUInt8(Buffer, Offset + FieldSize - 1,
                          IsNull ? kFieldFlagNull : kFieldFlagHasValue);
}

void WriteAnsiStringField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                          int16_t Level, std::string_view Value, bool IsNull) {
  int32_t D = PlaceForWrite(Buffer, Offset, FieldSize, HasNullByte, Level, IsNull);
  int32_t DataSize = DataSizeOf(FieldSize, HasNullByte);
  // Checked only after the flag is stored, so a field with room for nothing but its flag still
  // records null or not null.
  if (DataSize <= 0) return;
  // Only the first character fits, and an empty string becomes a zero byte, which
  // ReadAnsiStringFieldRef turns back into length 0.
  if (DataSize == 1)
    TdwMemory::WriteUInt8(Buffer, D, Value.empty() ? 0 : static_cast<uint8_t>(Value[0]));
  else if (DataSize <= 256)
    TdwMemory::WriteBPAnsiString(Buffer, D, Value, DataSize - 1);
  else
    TdwMemory::WriteWPAnsiString(Buffer, D, Value, std::min(DataSize - 2, 65535));
}

void WriteWideStringField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                          int16_t Level, std::u16string_view Value, bool IsNull) {
  int32_t D = PlaceForWrite(Buffer, Offset, FieldSize, HasNullByte, Level, IsNull);
  // Below two bytes there is no room for the length prefix, so only the flag has been written.
  if (DataSizeOf(FieldSize, HasNullByte) < 2) return;
  // The capacity is also held to 65535, the largest count a 16-bit prefix can express, however
  // large the field is.
  TdwMemory::WriteWPWideString(Buffer, D, Value,
                               std::min(WideStringFieldCapacity(FieldSize, HasNullByte), 65535));
}

}  // namespace doz
