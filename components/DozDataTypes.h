// DozDataTypes: the components' own field types (TDozDataType, dtUnknown .. dtGuid) and their
// five fixed mappings to the engine's column-type codes and the dataset framework's field types.
// The tables are part of the components' interface: datasets choose decoders, field classes and
// parameter types by them. The namespace keeps this TDozDataType apart from the engine's
// value-type class of the same name.
#pragma once
#include <cstdint>

#include "engine/session/DozExternalTable.h"
#include "platform/data/DataTypes.h"

namespace components {

// Ordinals 0..19; numbered unlike the engine's codes and the framework's field types.
enum TDozDataType : uint8_t {
  dtUnknown, dtString, dtInteger, dtSmallInt, dtFloat, dtByte, dtBoolean, dtDate, dtMemo, dtEnum,
  dtAutoInc, dtLink, dtBlob, dtTime, dtRelation, dtDateTime, dtWideString, dtWideMemo, dtLargeInt,
  dtGuid
};
constexpr int kDozDataTypeCount = 20;

// The character set of dBase and delimited text files: the system ANSI code page or the OEM table
// (the engine's, as its import and export take it).
using doz::TDozCharSet;
using doz::tcsAnsi;
using doz::tcsOem;

// The file kinds a batch move and SaveToFile write and read: dBase, delimited text, XML data
// packet (export only), another engine table.
enum TDozTableFormat { tffDBase, tffSDF, tffMyBase, tffDoz };

// The engine column code of a type (-1 for dtUnknown).
int16_t DataTypeToEngineCode(TDozDataType type);
// The framework's field type of a type (enumeration, link and relation show as wide strings).
data::TFieldType DataTypeToFieldType(TDozDataType type);
// The type of an engine column code; codes no type has give dtUnknown (see decisions: a packed
// date would overwrite a one-character or binary column's neighbours).
TDozDataType EngineCodeToDataType(int16_t code);
// The type of a framework field type; types without one give dtUnknown.
TDozDataType FieldTypeToDataType(data::TFieldType type);
// The engine code a framework field type is declared with (query parameters); -99 for none.
// Not the same mapping as FieldTypeToDataType (ftFmtMemo is a blob here, ftTypedBinary none).
int16_t FieldTypeToEngineCode(data::TFieldType type);

}  // namespace components
