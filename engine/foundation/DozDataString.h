// DozDataString: the text-valued types: the one-character type (code 0), the 8-bit string types
// (bounded code 1, memo code 7) and the UTF-16 string types (bounded code 18, wide memo code 19).
// String types carry a collation that decides comparison, LIKE matching and case mapping.
//
// A string value keeps its text in a buffer laid out exactly like its record field, so a value can
// equally point into a record buffer:
//   [leading flag: nullable and (level >= 6 or unbounded)] [length prefix, SizeByteCount bytes]
//   [characters: room for the maximum length] [trailing flag: nullable, level < 6, bounded]
// Over-long texts are cut to the maximum length without an error. 8-bit text converts to and from
// UTF-16 through code page 1250 (the character type included, both ways, so that a stored byte
// reads back as the character it was written from).
// Touches only values, the buffers they own and the images they refer to.
#pragma once

#include "engine/foundation/DozData.h"

namespace doz {

// The one-character type. Image: the character, then (nullable) the flag byte, at every level,
// like its record field.
class TDozCharType : public TDozDataType {
 public:
  TDozCharType(bool ANullable, int16_t ALevel);

  int16_t DataSize() const override { return FNullable ? 2 : 1; }
  bool HasNullByte() const override { return FNullable; }
  // "CHAR(1)", with " NOT NULL" when the type is not nullable.
  String SqlName() const override;
  String TplName() const override { return u"String"; }

  // Null when nullable, else #0.
  void GetDefault(TDozDataValue& ThisValue) const override;
  // The character 254.
  void GetMaximum(TDozDataValue& ThisValue) const override;
  // Null when nullable, else #0.
  void GetMinimum(TDozDataValue& ThisValue) const override;
  int32_t GetSize(const TDozDataValue&) const override { return DataSize(); }
  // A reference stays a reference; an inline image is copied (into the referenced image when
  // OtherValue refers).
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  using TDozDataType::SetReference;
  // Refers to OtherValue's image; a value never refers to its own inline image.
  void SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                    const TDozDataType& OtherType) const override;
  // Null gives null, anything else its first 8-bit character (#0 for an empty text).
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue& ThisValue) const override;
  void SetNull(TDozDataValue& ThisValue) const override;

  using TDozDataType::SetAnsiString;
  // The first character of Str, or #0 when Len is 0.
  void SetAnsiString(TDozDataValue& ThisValue, const char* Str, int32_t Len) const override;
  // Empty when null, else the one-character string.
  AnsiString GetAnsiString(const TDozDataValue& ThisValue) const override;
  using TDozDataType::GetWideString;
  // As ConvertToString.
  void GetWideString(const TDozDataValue& ThisValue, String& Str) const override;

  // The two bytes as unsigned numbers.
  int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                const TDozDataType& OtherType, TStrCmpOptions Options) const override;
  // Character and 8-bit string types; else the base rule.
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  // Empty when null, else the byte read through code page 1250.
  void ConvertToString(const TDozDataValue& ThisValue, String& Str) const override;
  // Empty text gives null or the default; more than one character raises EConvertError
  // "String too long"; else the character converted through code page 1250.
  void ConvertFromString(TDozDataValue& ThisValue, const String& Str) const override;
  using TDozDataType::GetSuperType;
  // Another character type: the nullable one of the two; a string type: that type.
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;

 private:
  void WriteChar(TDozDataValue& Value, char Ch) const;
  char ReadChar(const TDozDataValue& Value) const;
};

// Common base of the 8-bit and UTF-16 string types.
class TDozStringType : public TDozDataType {
 public:
  // The characters a field of Size bytes holds.
  static int32_t CalcMaxLength(int16_t ColumnType, bool Nullable, int32_t Size, int16_t Level);
  // Whether ParseCollationName accepts the name.
  static bool IsSupportedCollation(const String& CollationName);

  // The largest 32-bit integer for an unbounded type (memos, and length 0 at registration).
  int32_t MaxLength() const { return FMaxLength; }
  bool Unbounded() const;
  const String& CollationName() const { return FCollationName; }
  uint32_t LocaleId() const { return FLocaleId; }
  TStrCmpOptions StrCmpOptions() const { return FStrCmpOptions; }
  // Width of the length prefix: code 1: 1 below 256, 2 up to 65535, else 4; memos 4;
  // code 18: 2 up to 65535, else 4.
  int32_t SizeByteCount() const;
  // Bytes per character: 1 or 2.
  virtual int32_t CharSize() const = 0;

  // Bounded: flag byte + prefix + room for the characters; memos: 4 (the field holds a
  // reference into the memo file); any other unbounded type: -1.
  int16_t DataSize() const override;
  bool HasNullByte() const override { return FNullable; }

  // The empty string (not null).
  void GetDefault(TDozDataValue& ThisValue) const override;
  // The empty string followed by GetMaximumFill.
  void GetMaximum(TDozDataValue& ThisValue) const override;
  // Null when nullable above level 3, else the empty string.
  void GetMinimum(TDozDataValue& ThisValue) const override;
  // Flag byte + prefix + the characters in use.
  int32_t GetSize(const TDozDataValue& ThisValue) const override;
  // A reference makes OtherValue refer to the same image; an inline value is assigned.
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  // Releases the value first (it owns nothing while it refers).
  void SetReference(TDozDataValue& ThisValue, uint8_t* Ref) const override;
  // Refers to OtherValue's image: its referenced address or its owned buffer.
  void SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                    const TDozDataType& OtherType) const override;
  // Nullable and the flag byte is 0 (a value without a buffer counts as null).
  bool IsNull(const TDozDataValue& ThisValue) const override;
  // Flag byte 0; the length prefix is left as it was.
  void SetNull(TDozDataValue& ThisValue) const override;
  // Assign; when both are the same structure, through a temporary.
  void ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                   const TDozDataType& OtherType) const override;
  // The text (GetWideString).
  void ConvertToString(const TDozDataValue& ThisValue, String& Str) const override;
  // SetWideString (cut to the maximum length).
  void ConvertFromString(TDozDataValue& ThisValue, const String& Str) const override;
  using TDozDataType::GetSuperType;
  // For a string type of this family the one with the larger maximum length (self on a tie).
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;
  using TDozDataType::GetResultDataType;
  // Self for duoStringUpper and duoStringLower.
  const TDozDataType* GetResultDataType(TDozDataUnaryOperator Op) const override;

  // ---- String operations
  // Writes the length prefix.
  virtual void SetLength(TDozDataValue& ThisValue, int32_t Len) const;
  // Characters of a value (0 without a buffer); never more than the image can hold.
  virtual int32_t GetLength(const TDozDataValue& Value) const;
  // Characters of an image at Ptr (at most the maximum length).
  virtual int32_t GetLength(const uint8_t* Ptr) const;
  // Appends one character #0 when the text is shorter than the maximum length.
  virtual void GetMaximumFill(TDozDataValue& ThisValue) const;
  // LIKE: false when either side is null. The wildcard roles are as the LIKE evaluation passes
  // them: MultiJoker (the underscore) matches exactly one character and SingleJoker (the percent
  // sign) any run; Escape makes the next pattern character literal.
  virtual bool Matches(const TDozDataValue& Value, const TDozDataValue& Pattern,
                       const TDozDataType& OtherType, char16_t MultiJoker, char16_t SingleJoker,
                       char16_t Escape) const = 0;

  // ---- Reading an image in place
  // Start of the value's image: the referenced address or the owned buffer (nullptr for none).
  uint8_t* ImageStart(const TDozDataValue& Value) const;
  // Address of the characters (nullptr without a buffer); UTF-16 units are little-endian and
  // may be unaligned.
  uint8_t* CharBytes(const TDozDataValue& Value) const;

 protected:
  // Raises 189 for a length beyond the code's limit and 138 for an unknown collation.
  TDozStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                 const String& ACollationName, int16_t ALevel, TDozTypeFamily AFamily);

  // Same maximum length and collation (GetStringType); memos keep their collation too.
  const TDozDataType* GetTwinType(bool ANullable, int16_t ALevel) const override;
  // The result type of concatenating DataType1 and DataType2: the memo of MemoCode when either
  // operand is of that code, else BoundedCode with the sum of both maximum lengths capped at
  // Limit; this type's collation and level; nullable when either operand is.
  const TDozDataType* ConcatenationType(const TDozDataType& DataType1,
                                        const TDozDataType& DataType2, int16_t MemoCode,
                                        int16_t BoundedCode, int32_t Limit) const;

  // ---- Image of a value
  bool LeadingFlag() const;
  // The owned buffer of an inline value of this family.
  virtual uint8_t*& OwnedBuffer(TDozDataValue& Value) const = 0;
  virtual uint8_t* OwnedBuffer(const TDozDataValue& Value) const = 0;
  virtual int32_t& OwnedSize(TDozDataValue& Value) const = 0;
  virtual int32_t OwnedSize(const TDozDataValue& Value) const = 0;
  // Offset of the flag byte from the image start.
  int32_t FlagOffsetInImage() const;
  // Bytes of the image before the characters.
  int32_t HeaderSize() const { return (LeadingFlag() ? 1 : 0) + SizeByteCount(); }
  // Makes the value ready to take NewLen characters: an empty value takes the code, an inline
  // value gets capacity, a reference of an unbounded type becomes an owned value (it has no
  // field whose room bounds the write); a reference of a bounded type keeps pointing at its
  // field, which has room for the maximum length.
  void PrepareWrite(TDozDataValue& Value, int32_t NewLen) const;
  // Gives an inline value a buffer for at least NewLen characters (never shrinks; new bytes
  // zeroed, contents kept).
  void EnsureCapacity(TDozDataValue& Value, int32_t NewLen) const;
  // A reference becomes an inline value of this type (without a buffer yet).
  void Detach(TDozDataValue& Value) const;
  // Whether P lies inside the value's owned buffer (so that growing the buffer would move it).
  bool PointsIntoOwned(const TDozDataValue& Value, const void* P) const;
  // Sets the flag byte (when nullable) to "has a value" or null.
  void SetFlag(TDozDataValue& Value, bool HasValue) const;
  // Length cut to 0 .. the maximum.
  int32_t CutLength(int64_t Len) const;
  // Case mapping (duoStringUpper, duoStringLower): raises for any other operator.
  void CheckCaseOperator(TDozDataUnaryOperator Op) const;
  // Readies the result of a case mapping: a reference is released (the result is the value's
  // own), and a null argument makes it null. False when nothing is left to store.
  bool ReadyForCaseResult(TDozDataValue& ThisValue, bool ArgumentNull) const;
  // Writes Len characters of CharSize() bytes each from Chars, then the prefix and flag 1.
  // Chars may point into the value's own image.
  void StoreChars(TDozDataValue& Value, const void* Chars, int32_t Len) const;

  int32_t FMaxLength;
  String FCollationName;
  uint32_t FLocaleId = 0;
  TStrCmpOptions FStrCmpOptions = 0;
};

// 8-bit strings (codes 1 and 7): bytes in the code page of the collation (1250 for the built-in
// and Hungarian ones), the one page through which text is written and read.
class TDozAnsiStringType : public TDozStringType {
 public:
  // The largest bounded maximum length (a field must fit a 16-bit size).
  static constexpr int32_t kLengthLimit = 32764;

  TDozAnsiStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                     const String& ACollationName, int16_t ALevel);

  int32_t CharSize() const override { return 1; }
  // "LONGVARCHAR", "VARCHAR(%d) COLLATE %s" or "VARCHAR(%d)".
  String SqlName() const override;
  String TplName() const override { return u"String"; }

  // Empty gives empty, null null; another 8-bit string's bytes are copied as they are; a UTF-16
  // string's text is stored through CodePage; any other type stores its GetAnsiString.
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  using TDozDataType::SetAnsiString;
  // The bytes as they are, cut to the maximum length.
  void SetAnsiString(TDozDataValue& ThisValue, const char* Str, int32_t Len) const override;
  // The bytes (empty when null).
  AnsiString GetAnsiString(const TDozDataValue& ThisValue) const override;
  // The characters inside the image (not terminated; "" without a buffer).
  const char* GetPAnsiChar(const TDozDataValue& ThisValue) const override;
  using TDozDataType::SetWideString;
  // The text converted to CodePage (a character it cannot hold becomes '?').
  void SetWideString(TDozDataValue& ThisValue, const char16_t* Str, int32_t Len) const override;
  using TDozDataType::GetWideString;
  // The bytes read through CodePage (empty when null).
  void GetWideString(const TDozDataValue& ThisValue, String& Str) const override;
  // Stores at most MaxLength characters converted to CodePage.
  void SetAsWideString(TDozDataValue& ThisValue, const String& Str) const;
  // The collation's ANSI code page; 1250 for the built-in collation and for a page the run-time
  // library cannot convert.
  int CodePage() const;

  // Codes 1 and 7.
  bool CanCompareTo(const TDozDataType& OtherType) const override;
  // Under the collation; Options join the type's own options.
  int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                const TDozDataType& OtherType, TStrCmpOptions Options) const override;
  // The base rule; an 8-bit string type of the same locale; any 8-bit string type explicitly.
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  // dboPlus of two 8-bit string types: a memo when either is one, else VARCHAR of the summed
  // lengths (at most 32764).
  const TDozDataType* GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                            const TDozDataType& DataType1,
                                            const TDozDataType& DataType2) const override;
  // Concatenation into ResultValue (which may be an operand; a reference becomes owned).
  void CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                     const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                     const TDozDataType& ResultType) const override;
  // duoStringUpper / duoStringLower under the collation.
  void CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                     const TDozDataValue& ArgumentValue,
                     const TDozDataType& ArgumentType) const override;

  bool Matches(const TDozDataValue& Value, const TDozDataValue& Pattern,
               const TDozDataType& OtherType, char16_t MultiJoker, char16_t SingleJoker,
               char16_t Escape) const override;

 protected:
  uint8_t*& OwnedBuffer(TDozDataValue& Value) const override { return Value.YStr; }
  uint8_t* OwnedBuffer(const TDozDataValue& Value) const override { return Value.YStr; }
  int32_t& OwnedSize(TDozDataValue& Value) const override { return Value.YSize; }
  int32_t OwnedSize(const TDozDataValue& Value) const override { return Value.YSize; }
};

// UTF-16 strings (codes 18 and 19).
class TDozWideStringType : public TDozStringType {
 public:
  // The largest bounded maximum length.
  static constexpr int32_t kLengthLimit = 16382;

  TDozWideStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                     const String& ACollationName, int16_t ALevel);
  // At level 1.
  TDozWideStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                     const String& ACollationName);

  int32_t CharSize() const override { return 2; }
  // "LONGVARWCHAR" or "VARWCHAR(%d)".
  String SqlName() const override;
  String TplName() const override { return u"String"; }

  // Empty gives empty, null null; another UTF-16 string's characters are copied; any other type
  // stores its GetWideString.
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  using TDozDataType::SetAnsiString;
  // 8-bit text read through code page 1250.
  void SetAnsiString(TDozDataValue& ThisValue, const AnsiString& Str) const override;
  void SetAnsiString(TDozDataValue& ThisValue, const char* Str, int32_t Len) const override;
  // The text converted to code page 1250 (empty when null).
  AnsiString GetAnsiString(const TDozDataValue& ThisValue) const override;
  using TDozDataType::SetWideString;
  // The characters, cut to the maximum length.
  void SetWideString(TDozDataValue& ThisValue, const char16_t* Str, int32_t Len) const override;
  using TDozDataType::GetWideString;
  // The characters (empty when null).
  void GetWideString(const TDozDataValue& ThisValue, String& Str) const override;
  // Address of the characters (little-endian code units, possibly unaligned).
  const uint8_t* GetCharPtr(const TDozDataValue& Value) const;

  // Codes 1, 7, 18 and 19.
  bool CanCompareTo(const TDozDataType& OtherType) const override;
  // Under the collation; an 8-bit operand takes part as its text.
  int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                const TDozDataType& OtherType, TStrCmpOptions Options) const override;
  // Any string type explicitly or with the same locale; else the base rule.
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  using TDozStringType::GetSuperType;
  // Any string type: the one with the larger maximum length (self on a tie).
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;
  // dboPlus of two string types: a wide memo when either is one, else VARWCHAR of the summed
  // lengths (at most 16382).
  const TDozDataType* GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                            const TDozDataType& DataType1,
                                            const TDozDataType& DataType2) const override;
  // Concatenation; a reference result that is not an operand is written through.
  void CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                     const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                     const TDozDataType& ResultType) const override;
  void CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                     const TDozDataValue& ArgumentValue,
                     const TDozDataType& ArgumentType) const override;

  bool Matches(const TDozDataValue& Value, const TDozDataValue& Pattern,
               const TDozDataType& OtherType, char16_t MultiJoker, char16_t SingleJoker,
               char16_t Escape) const override;

 protected:
  uint8_t*& OwnedBuffer(TDozDataValue& Value) const override { return Value.XStr; }
  uint8_t* OwnedBuffer(const TDozDataValue& Value) const override { return Value.XStr; }
  int32_t& OwnedSize(TDozDataValue& Value) const override { return Value.XSize; }
  int32_t OwnedSize(const TDozDataValue& Value) const override { return Value.XSize; }
};

}  // namespace doz
