// DozFieldCodecs: the byte layout of every field kind in a stored record buffer, as free
// functions that read one field into a plain variable, test it for null, or write a plain value
// into it. The relation's typed field accessors, full-text indexes, record initialisation,
// cursors and the value types' own inline images all go through these, so this unit fixes the
// stored layout of records. Multi-byte numbers are little-endian, through the byte codec.
//
// One argument order for every codec:
//   Read...Field (Buffer, Offset, FieldSize, HasNullByte, Level, out Value) -> bool HasValue
//   Write...Field(Buffer, Offset, FieldSize, HasNullByte, Level, Value, bool IsNull)
//   IsFieldNull  (Buffer, ColumnType, Offset, FieldSize, HasNullByte, Level)
//   WriteNullField(Buffer, Offset, FieldSize, ColumnType, HasNullByte, Level)
// A reader returns true when the field HAS A VALUE and false when it is null. A writer's IsNull
// is true to store null. FieldSize counts the null-flag byte when there is one.
//
// Null-flag byte (HasNullByte): kFieldFlagHasValue (1) or kFieldFlagNull (0). From table level 6
// on it is the first byte of the field, the data after it; below level 6 it is the last byte.
// The one-character field (code 0) alone keeps its character first and its flag last at every
// level; an 8-bit string field of one data byte places its flag by its level like any other.
//
// Touches only the FieldSize bytes of the field at Buffer + Offset; string readers never read
// past the field whatever its length prefix says. Character fields of tables below level 2 are
// stored in the OEM code page (850) and converted from and to Windows-1252 here.
#pragma once

#include <cstdint>

#include "engine/foundation/dwDateTime.h"
#include "platform/runtime/Guid.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// Values of the null-flag byte; part of the stored record format.
constexpr uint8_t kFieldFlagNull = 0;
constexpr uint8_t kFieldFlagHasValue = 1;

// 100-ns units of a time value per minute: the unit of a 2-byte (minutes) time field.
constexpr int64_t kTimeUnitsPerMinute = 60000 * kTimeUnitsPerMs;

// ---- Null test and null writing
// With a flag byte: the flag is kFieldFlagNull. Without: codes 6, 7, 10, 11, 19 when the 32-bit
// value is 0; 8 when the byte is 0; 17 when date and time are both 0; every other code false.
bool IsFieldNull(const uint8_t* Buffer, int16_t ColumnType, int32_t Offset, int32_t FieldSize,
                 bool HasNullByte, int16_t Level);
// Makes a field null: with a flag byte the flag becomes kFieldFlagNull (data kept); without,
// codes 6, 9, 10 get a 32-bit 0, 8 a zero byte, 17 a 64-bit 0; other codes are left as they are.
void WriteNullField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, int16_t ColumnType,
                    bool HasNullByte, int16_t Level);

// ---- Readers: true = the field has a value. A null field gives the kind's zero value unless
// said otherwise.
bool ReadUInt8Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, uint8_t& Value);
// As ReadUInt8Field, and null also when the byte is 0.
bool ReadEnumField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, uint8_t& Value);
bool ReadInt16Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int16_t& Value);
bool ReadInt32Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int32_t& Value);
bool ReadInt64Field(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int64_t& Value);
bool ReadDoubleField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, double& Value);
bool ReadGuidField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, TGUID& Value);
// A link has no flag byte: the value is always read; false only when ZeroIsNull and it is 0.
bool ReadLinkField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool ZeroIsNull,
                   int16_t Level, int32_t& Value);
// The time as 100-ns units: FieldSize 2/3 minutes, 4/5 milliseconds, 8/9 100-ns units as
// stored. Any other FieldSize leaves Value untouched.
bool ReadTimeField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, int64_t& Value);
// False when the flag says null (Value untouched) or when date and time are both 0.
bool ReadTimeStampField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                        int16_t Level, TDozTimeStamp& Value);
// The character of the first byte; false only when HasNullByte and the last byte is 0.
bool ReadCharField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                   int16_t Level, char& Ch);
// Str untouched when null. Data size 1: one character without prefix (#0 = empty; the flag, when
// there is one, last at every level); up to 256: byte prefix; larger: 16-bit prefix.
bool ReadAnsiStringField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                         int16_t Level, AnsiString& Str);
// No copy: P points at the characters inside the buffer and Len is their count; both untouched
// when null.
bool ReadAnsiStringFieldRef(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize,
                            bool HasNullByte, int16_t Level, const char*& P, int32_t& Len);
// Word-prefixed UTF-16 string; Str untouched when null.
bool ReadWideStringField(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                         int16_t Level, String& Str);
// No copy: P points at the first code unit (unaligned bytes, little-endian), Len is the count.
bool ReadWideStringFieldRef(const uint8_t* Buffer, int32_t Offset, int32_t FieldSize,
                            bool HasNullByte, int16_t Level, const uint8_t*& P, int32_t& Len);

// ---- Writers: the flag (when there is one) becomes kFieldFlagNull for IsNull, else
// kFieldFlagHasValue; the data bytes are written in every case.
void WriteUInt8Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, uint8_t Value, bool IsNull);
void WriteInt16Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, int16_t Value, bool IsNull);
void WriteInt32Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, int32_t Value, bool IsNull);
void WriteInt64Field(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                     int16_t Level, int64_t Value, bool IsNull);
void WriteDoubleField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                      int16_t Level, double Value, bool IsNull);
void WriteGuidField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, const TGUID& Value, bool IsNull);
// Never a flag byte (HasNullByte and Level are ignored): 0 when IsNull, else Value.
void WriteLinkField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int32_t Value, bool IsNull);
// FieldSize 2/3: whole minutes; 4/5: milliseconds; 8/9: 100-ns units; other sizes: no data.
// Minutes or milliseconds beyond the 16 or 32 bits raise error 81 and leave the field.
void WriteTimeField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, int64_t Value, bool IsNull);
// Date then milliseconds; both 0 when IsNull and the field has no flag byte.
void WriteTimeStampField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                         int16_t Level, const TDozTimeStamp& Value, bool IsNull);
// The character in the first byte, the flag in the last byte at every level.
void WriteCharField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                    int16_t Level, char Value, bool IsNull);
// Over-long strings are cut to the field's capacity.
void WriteAnsiStringField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                          int16_t Level, std::string_view Value, bool IsNull);
void WriteWideStringField(uint8_t* Buffer, int32_t Offset, int32_t FieldSize, bool HasNullByte,
                          int16_t Level, std::u16string_view Value, bool IsNull);

// Characters a string field of FieldSize bytes (flag byte included when HasNullByte) holds:
// 8-bit data size - 1 up to a data size of 256, else data size - 2; UTF-16 (data size - 2) / 2.
int32_t AnsiStringFieldCapacity(int32_t FieldSize, bool HasNullByte);
int32_t WideStringFieldCapacity(int32_t FieldSize, bool HasNullByte);

}  // namespace doz
