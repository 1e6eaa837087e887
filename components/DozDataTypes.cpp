/*
 * Translates between three numberings of column types: the components' ordinals, the engine's
 * codes and the framework's field types. One table indexed by ordinal answers what starts from a
 * component type or an engine code, while the two mappings that start from a field type are
 * switches of their own, since several field types fold into one result. An input without a
 * counterpart raises nothing; it gives dtUnknown, ftUnknown, -1 or -99.
 */
#include "components/DozDataTypes.h"

#include <array>

namespace components {
using namespace data;

namespace {
// A row is found by its position alone, so a new enumerator needs its row at the same ordinal.
struct TTypeRow {
  int16_t EngineCode;
  TFieldType FieldType;
};
// By TDozDataType ordinal.
constexpr std::array<TTypeRow, kDozDataTypeCount> kTypes{{
    {-1, ftUnknown},     // dtUnknown
    {1, ftString},       // dtString
    {16, ftInteger},     // dtInteger
    {2, ftSmallint},     // dtSmallInt
    {3, ftFloat},        // dtFloat
    {4, ftSmallint},     // dtByte
    {5, ftBoolean},      // dtBoolean
    {6, ftDate},         // dtDate
    {7, ftMemo},         // dtMemo
    {8, ftWideString},   // dtEnum
    {9, ftAutoInc},      // dtAutoInc
    {10, ftWideString},  // dtLink
    {11, ftBlob},        // dtBlob
    {13, ftTime},        // dtTime
    {12, ftWideString},  // dtRelation
    {17, ftDateTime},    // dtDateTime
    {18, ftWideString},  // dtWideString
    {19, ftWideMemo},    // dtWideMemo
    {20, ftLargeint},    // dtLargeInt
    {21, ftGuid},        // dtGuid
}};
}  // namespace

int16_t DataTypeToEngineCode(TDozDataType type) {
  // The enumeration's base type is unsigned, so the upper bound is the only one to test.
  return type < kDozDataTypeCount ? kTypes[type].EngineCode : int16_t{-1};
}

TFieldType DataTypeToFieldType(TDozDataType type) {
  return type < kDozDataTypeCount ? kTypes[type].FieldType : ftUnknown;
}

TDozDataType EngineCodeToDataType(int16_t code) {
  // Ordinal and code drift apart: code 13 is found in row 13 (dtTime), but code 12 in row 14
  // (dtRelation). Codes 14 and 15 match no row.
  for (int i = 1; i < kDozDataTypeCount; ++i)
    if (kTypes[static_cast<size_t>(i)].EngineCode == code) return static_cast<TDozDataType>(i);
  return dtUnknown;
}

TDozDataType FieldTypeToDataType(TFieldType type) {
  // The way back is not an exact inverse of DataTypeToFieldType: dtByte goes out as ftSmallint and
  // returns as dtSmallInt, and dtEnum returns as dtWideString.
  switch (type) {
    case ftString:
    case ftFixedChar: return dtString;
    case ftSmallint: return dtSmallInt;
    case ftInteger:
    case ftWord: return dtInteger;
    case ftBoolean: return dtBoolean;
    case ftFloat:
    case ftCurrency:
    case ftBCD: return dtFloat;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary: return dtBlob;
    case ftAutoInc: return dtAutoInc;
    case ftMemo:
    case ftFmtMemo: return dtMemo;
    case ftWideString:
    case ftFixedWideChar: return dtWideString;
    case ftLargeint: return dtLargeInt;
    case ftGuid: return dtGuid;
    case ftWideMemo: return dtWideMemo;
    default: return dtUnknown;
  }
}

int16_t FieldTypeToEngineCode(TFieldType type) {
  switch (type) {
    case ftString: return 1;
    case ftSmallint:
    case ftWord: return 2;
    case ftInteger: return 16;
    case ftBoolean: return 5;
    case ftFloat:
    case ftCurrency:
    case ftBCD: return 3;
    case ftDate: return 6;
    case ftTime: return 13;
    case ftDateTime: return 17;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle: return 11;
    case ftAutoInc: return 9;
    case ftMemo: return 7;
    case ftWideString: return 18;
    case ftLargeint: return 20;
    case ftGuid: return 21;
    case ftWideMemo: return 19;
    // Fixed-length strings end here too, although FieldTypeToDataType knows them.
    default: return -99;
  }
}

}  // namespace components
