// DozDataBinary: the binary type, which carries the bytes of a blob (code 11) or of an inline
// binary field (code 22), and the relation type (code 12), a placeholder for relation columns
// that carries no data.
//
// A binary value never refers to a record buffer: it owns its bytes (`BinaryValue`: `Blob`,
// `BlobLength` bytes in use, `BlobSize` capacity; the buffer grows and never shrinks). An empty
// binary is null. Touches only the values and the buffers they own.
#pragma once

#include "engine/foundation/DozData.h"

namespace doz {

class TDozBinaryType : public TDozDataType {
 public:
  // MaxLength: the largest number of bytes (the registry keys code 22 by it).
  TDozBinaryType(int16_t AColumnType, bool ANullable, int32_t AMaxLength, int16_t ALevel);

  int32_t MaxSize() const { return FMaxLength; }
  // Code 11: 4 (a reference into the blob file); code 22: MaxSize + 4, plus the flag byte when
  // nullable; other codes -1.
  int16_t DataSize() const override;
  // Code 22 when nullable; never for code 11.
  bool HasNullByte() const override;
  String SqlName() const override { return u"LONGVARBINARY"; }
  String TplName() const override { return u"Blob"; }

  // The three special values leave the value as it is.
  void GetDefault(TDozDataValue&) const override {}
  void GetMaximum(TDozDataValue&) const override {}
  void GetMinimum(TDozDataValue&) const override {}
  // BlobLength.
  int32_t GetSize(const TDozDataValue& ThisValue) const override;
  // Assign (OtherValue, ThisValue, self).
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  // Binary values never refer: both forms do nothing.
  void SetReference(TDozDataValue&, uint8_t*) const override {}
  void SetReference(TDozDataValue&, TDozDataValue&, const TDozDataType&) const override {}
  // Empty gives empty, null null, a value of code 11 or 22 its bytes; any other value leaves
  // this one unchanged.
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  // BlobLength is 0.
  bool IsNull(const TDozDataValue& ThisValue) const override;
  // Error 47 when not nullable; else BlobLength 0 (the buffer is kept).
  void SetNull(TDozDataValue& ThisValue) const override;

  // The value becomes Size1 bytes of Value1 followed by Size2 bytes of Value2; either may point
  // into the value's own bytes.
  void SetBytes(TDozDataValue& ThisValue, const void* Value1, const void* Value2, int32_t Size1,
                int32_t Size2) const override;
  using TDozDataType::SetAnsiString;
  // The Len bytes as they are.
  void SetAnsiString(TDozDataValue& ThisValue, const char* Str, int32_t Len) const override;
  // The BlobLength bytes.
  AnsiString GetAnsiString(const TDozDataValue& ThisValue) const override;

  // Any binary type; else the base rule.
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  using TDozDataType::GetSuperType;
  // For a binary type the one with the larger MaxSize (self on a tie).
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;

 private:
  int32_t FMaxLength;
};

// Relation columns: no data, never null, size 0.
class TDozRelationType : public TDozDataType {
 public:
  TDozRelationType(bool ANullable, int16_t ALevel);

  int16_t DataSize() const override { return 0; }
  bool HasNullByte() const override { return false; }
  String SqlName() const override { return u"Relation"; }
  String TplName() const override { return u"Relation"; }

  void GetDefault(TDozDataValue&) const override {}
  void GetMaximum(TDozDataValue&) const override {}
  void GetMinimum(TDozDataValue&) const override {}
  int32_t GetSize(const TDozDataValue&) const override { return 0; }
  void CopyTo(const TDozDataValue&, TDozDataValue&) const override {}
  void SetReference(TDozDataValue&, uint8_t*) const override {}
  void SetReference(TDozDataValue&, TDozDataValue&, const TDozDataType&) const override {}
  void Assign(TDozDataValue&, const TDozDataValue&, const TDozDataType&) const override {}
  bool IsNull(const TDozDataValue&) const override { return false; }
  void SetNull(TDozDataValue&) const override {}
};

}  // namespace doz
