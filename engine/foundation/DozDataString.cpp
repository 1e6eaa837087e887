// DozDataString: the character, 8-bit string and UTF-16 string value types.
#include "engine/foundation/DozDataString.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace doz {

// UTF-16 images are read and written by copying their bytes into char16_t storage.
static_assert(std::endian::native == std::endian::little,
              "UTF-16 string images are little-endian, like the host");

namespace {

// It stands in for "no limit" in FMaxLength, so length checks such as CutLength need no special
// case. Any product with it overflows 32 bits, which is why size calculations test Unbounded()
// first or work in 64 bits.
constexpr int32_t kUnboundedLength = std::numeric_limits<int32_t>::max();
// Characters an unbounded value's buffer holds at least.
constexpr int32_t kMinUnboundedCapacity = 80;

// A reference value that owns nothing becomes an empty value (without touching what it
// referred to).
void DropReference(TDozDataValue& Value) {
  // A value that owns a buffer must not come here, because nothing is released.
  Value.ColumnType = 0;
  Value.Data = nullptr;
}

// The characters of a value of any type as UTF-16 (a UTF-16 string's own units, else the text
// the type gives).
TWideText WideTextOf(const TDozDataValue& Value, const TDozDataType& Type) {
  if (Type.Family() == TDozTypeFamily::WideString) {
    // The null flag is not looked at, here or in AnsiTextOf: a null string can still carry its old
    // length and characters, so callers test IsNull first.
    const auto& S = static_cast<const TDozStringType&>(Type);
    return TWideText(S.CharBytes(Value), S.GetLength(Value));
  }
  return TWideText(Type.GetWideString(Value));
}

// The bytes of a value of any type as 8-bit text (an 8-bit string's own bytes, else the type's
// GetAnsiString).
AnsiString AnsiTextOf(const TDozDataValue& Value, const TDozDataType& Type) {
  if (Type.Family() == TDozTypeFamily::AnsiString) {
    const auto& S = static_cast<const TDozStringType&>(Type);
    const uint8_t* P = S.CharBytes(Value);
    int32_t Len = S.GetLength(Value);
    // A value without a buffer has no character address, so the empty text is returned before the
    // pointer is used.
    if (!P || Len <= 0) return AnsiString();
    return AnsiString(reinterpret_cast<const char*>(P), static_cast<size_t>(Len));
  }
  return Type.GetAnsiString(Value);
}

// Gives the collation functions a valid address when the value has no buffer yet; GetLength is 0
// in that case.
const char* CharsOrEmpty(const uint8_t* P) {
  return P ? reinterpret_cast<const char*>(P) : "";
}

// Source upper- or lower-cased by Map (Dest, Src, DestLen, SrcLen) -> characters written. A
// system locale may lengthen the text (ß -> SS), so the target has room to spare.
template <class TText, class TMap>
TText MapCase(const TText& Source, TMap Map) {
  const auto Len = static_cast<int32_t>(Source.size());
  // Three characters get room for 22, and an empty text still gets 16, so Map is handed a real
  // buffer even then. The final resize cuts the text back to what Map reports as written.
  TText Mapped(static_cast<size_t>(Len) * 2 + 16, typename TText::value_type{});
  int32_t Written = Map(Mapped.data(), Source.data(), static_cast<int32_t>(Mapped.size()), Len);
  Mapped.resize(static_cast<size_t>(Written));
  return Mapped;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDozCharType

TDozCharType::TDozCharType(bool ANullable, int16_t ALevel)
    : TDozDataType(kColumnTypeChar, ANullable, ALevel, TDozTypeFamily::Char) {}

String TDozCharType::SqlName() const {
  return FNullable ? String(u"CHAR(1)") : String(u"CHAR(1) NOT NULL");
}

// The image is the character at offset 0 and, for a nullable type, the flag at offset 1 whatever
// the level. A type that is not nullable must leave offset 1 alone, since a referenced record
// field is then one byte long.
void TDozCharType::WriteChar(TDozDataValue& Value, char Ch) const {
  TakeCodeIfEmpty(Value);
  uint8_t* P = ImageOf(Value);
  TdwMemory::WriteUInt8(P, 0, static_cast<uint8_t>(Ch));
  if (FNullable) TdwMemory::WriteUInt8(P, 1, 1);
}

char TDozCharType::ReadChar(const TDozDataValue& Value) const {
  return static_cast<char>(TdwMemory::ReadUInt8(ImageOf(Value), 0));
}

void TDozCharType::GetDefault(TDozDataValue& ThisValue) const {
  if (FNullable)
    SetNull(ThisValue);
  else
    WriteChar(ThisValue, '\0');
}

// As a signed char 254 would be -2, but CompareTo reads the bytes as unsigned, so it sorts above
// ordinary letters such as 'z' (122).
void TDozCharType::GetMaximum(TDozDataValue& ThisValue) const {
  WriteChar(ThisValue, static_cast<char>(254));
}

void TDozCharType::GetMinimum(TDozDataValue& ThisValue) const {
  GetDefault(ThisValue);
}

// Copying a reference yields a second reference to the same field, not a copy of the character: a
// later write through either one shows in both. A value that holds its character inline is copied
// byte for byte, flag included.
void TDozCharType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  if (IsEmpty(OtherValue)) OtherValue.ColumnType = ThisValue.ColumnType;
  if (IsReference(ThisValue)) {
    OtherValue.ColumnType = ThisValue.ColumnType;
    OtherValue.Data = ThisValue.Data;
  } else if (&OtherValue != &ThisValue) {
    // Only the type's own bytes: OtherValue may refer to a one-byte field of a record.
    TdwMemory::Copy(ThisValue.Image, ImageOf(OtherValue), static_cast<size_t>(DataSize()));
  }
}

void TDozCharType::SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                                const TDozDataType&) const {
  // A value cannot refer to its own inline image: it would dangle once the value is copied.
  if (&ThisValue == &OtherValue && !IsReference(OtherValue)) return;
  SetReference(ThisValue, ImageOf(OtherValue));
}

// From any other kind of value the first byte of its text is taken and the rest is dropped without
// an error; an empty text becomes the zero character, not null.
void TDozCharType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                          const TDozDataType& OtherType) const {
  if (AssignEmptyOrNull(ThisValue, OtherValue, OtherType)) return;
  if (OtherType.Family() == TDozTypeFamily::Char) {
    WriteChar(ThisValue, static_cast<const TDozCharType&>(OtherType).ReadChar(OtherValue));
  } else {
    AnsiString S = AnsiTextOf(OtherValue, OtherType);
    WriteChar(ThisValue, S.empty() ? '\0' : S[0]);
  }
}

bool TDozCharType::IsNull(const TDozDataValue& ThisValue) const {
  return FNullable && TdwMemory::ReadUInt8(ImageOf(ThisValue), 1) == 0;
}

// CheckNullable has to come first, because a type that is not nullable has no flag byte at offset
// 1 to write.
void TDozCharType::SetNull(TDozDataValue& ThisValue) const {
  CheckNullable();
  TakeCodeIfEmpty(ThisValue);
  TdwMemory::WriteUInt8(ImageOf(ThisValue), 1, 0);
}

// Extra characters are ignored here, whereas ConvertFromString raises an error for them.
void TDozCharType::SetAnsiString(TDozDataValue& ThisValue, const char* Str, int32_t Len) const {
  WriteChar(ThisValue, Len > 0 && Str ? Str[0] : '\0');
}

AnsiString TDozCharType::GetAnsiString(const TDozDataValue& ThisValue) const {
  if (IsNull(ThisValue)) return AnsiString();
  return AnsiString(1, ReadChar(ThisValue));
}

void TDozCharType::GetWideString(const TDozDataValue& ThisValue, String& Str) const {
  ConvertToString(ThisValue, Str);
}

// Compares plain byte values and ignores the options, so no collation takes part and 'a' (97)
// sorts after 'B' (66). Of a longer text only the first byte counts: 'b' against "abc" compares 98
// with 97. An empty text counts as 0.
int TDozCharType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                            const TDozDataType& OtherType, TStrCmpOptions) const {
  if (IsNull(ThisValue) || OtherType.IsNull(OtherValue)) return kCompareNull;
  uint8_t A = static_cast<uint8_t>(ReadChar(ThisValue));
  uint8_t B;
  if (OtherType.Family() == TDozTypeFamily::Char) {
    B = static_cast<uint8_t>(static_cast<const TDozCharType&>(OtherType).ReadChar(OtherValue));
  } else {
    AnsiString S = AnsiTextOf(OtherValue, OtherType);
    B = S.empty() ? 0 : static_cast<uint8_t>(S[0]);
  }
  return CompareOrdered(A, B);
}

bool TDozCharType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.Family() == TDozTypeFamily::Char ||
      OtherType.Family() == TDozTypeFamily::AnsiString)
    return true;
  return TDozDataType::CanConvertFrom(OtherType, Explicitly);
}

void TDozCharType::ConvertToString(const TDozDataValue& ThisValue, String& Str) const {
  Str.clear();
  // Through the same code page as ConvertFromString, so a stored byte reads back as the
  // character it was written from (ő is byte 245 both ways, not U+00F5 one way).
  if (!IsNull(ThisValue))
    Str.push_back(AnsiCharToUnicode(static_cast<unsigned char>(ReadChar(ThisValue))));
}

// An empty text means null where the type allows it, else the default. The length is counted in
// UTF-16 units, so one character outside the basic plane counts as two and is refused as too long.
void TDozCharType::ConvertFromString(TDozDataValue& ThisValue, const String& Str) const {
  if (Str.empty()) {
    SetNullOrDefault(ThisValue);
    return;
  }
  if (Str.size() > 1) throw EConvertError(String(u"String too long"));
  TDozDataType::SetAnsiString(ThisValue, UnicodeToAnsi(Str));
}

// Between two character types the nullable one wins, so that a null of either side fits. Against a
// string type the string wins, since it can hold the single character.
const TDozDataType* TDozCharType::GetSuperType(const TDozDataType& OtherType) const {
  if (OtherType.Family() == TDozTypeFamily::Char)
    return OtherType.Nullable() && !FNullable ? &OtherType : this;
  if (OtherType.IsStringType()) return &OtherType;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TDozStringType

TDozStringType::TDozStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                               const String& ACollationName, int16_t ALevel, TDozTypeFamily AFamily)
    : TDozDataType(AColumnType, ANullable, ALevel, AFamily),
      FMaxLength(AMaxLength),
      FCollationName(ACollationName) {
  // Memos are unbounded whatever length is passed, and a length of 0 asks for the same with the
  // other codes. Every other length must lie between 1 and the limit of the column code, else
  // error 189 is raised.
  if (AColumnType == kColumnTypeMemo || AColumnType == kColumnTypeWideMemo || AMaxLength == 0) {
    FMaxLength = kUnboundedLength;
  } else {
    int32_t Limit = AColumnType == kColumnTypeWideString ? TDozWideStringType::kLengthLimit
                                                         : TDozAnsiStringType::kLengthLimit;
    if (AMaxLength < 1 || AMaxLength > Limit) throw EDozEngine(189, {AMaxLength, 1, Limit});
  }
  // Parsing fills the locale and the compare options that comparison, case mapping and pattern
  // matching use later. An unknown collation raises error 138 here, so no type object exists
  // without them.
  if (!ParseCollationName(FCollationName, FLocaleId, FStrCmpOptions))
    throw EDozEngine(138, {FCollationName});
}

// The reverse of DataSize for bounded strings: it takes off the flag byte and the length prefix. A
// nullable 8-bit field of 22 bytes gives 22 - 1 - 1 = 20 characters; a nullable UTF-16 field of 43
// bytes gives (42 - 2) / 2 = 20. Without the flag, 256 bytes are the largest field with a one-byte
// prefix, holding 255 characters.
int32_t TDozStringType::CalcMaxLength(int16_t ColumnType, bool Nullable, int32_t Size, int16_t) {
  if (Nullable) --Size;
  if (ColumnType == kColumnTypeWideString) return (Size - 2) / 2;
  return Size <= 256 ? Size - 1 : Size - 2;
}

bool TDozStringType::IsSupportedCollation(const String& CollationName) {
  uint32_t Locale;
  TStrCmpOptions Options;
  return ParseCollationName(CollationName, Locale, Options);
}

bool TDozStringType::Unbounded() const {
  return FMaxLength == kUnboundedLength;
}

// Width of the length prefix, which is part of the stored image: changing a threshold makes
// existing fields unreadable. An 8-bit string of up to 255 characters uses one byte, from 256 on
// two. UTF-16 strings start at two bytes, and an unbounded string of either kind uses four.
int32_t TDozStringType::SizeByteCount() const {
  switch (FColumnType) {
    case kColumnTypeMemo:
    case kColumnTypeWideMemo:
      return 4;
    case kColumnTypeWideString:
      return FMaxLength <= 65535 ? 2 : 4;
    default:
      return FMaxLength < 256 ? 1 : FMaxLength <= 65535 ? 2 : 4;
  }
}

// This is the size in a record, not of the text. A memo takes 4 bytes, nullable or not; other
// unbounded strings have no fixed size and give -1. A nullable VARCHAR(20) gives 1 + 1 + 20 = 22.
// The unbounded case must be left before the multiplication, which would overflow.
int16_t TDozStringType::DataSize() const {
  if (FColumnType == kColumnTypeMemo || FColumnType == kColumnTypeWideMemo) return 4;
  if (Unbounded()) return -1;
  return static_cast<int16_t>((FNullable ? 1 : 0) + SizeByteCount() + FMaxLength * CharSize());
}

// An unbounded length goes out as 0, the form in which the constructor takes it, not as the
// internal maximum.
const TDozDataType* TDozStringType::GetTwinType(bool ANullable, int16_t ALevel) const {
  // The collation travels along for memos too: a memo keeps its order when it becomes nullable.
  return GetStringType(FColumnType, ANullable, Unbounded() ? 0 : FMaxLength, FCollationName,
                       ALevel);
}

// The result is nullable when either operand is, and a memo when either has MemoCode. Otherwise
// the lengths add up, VARCHAR(20) and VARCHAR(30) giving 50, and are capped at Limit. An unbounded
// operand counts as 2147483647, so the sum is made in 64 bits. Collation and level come from this
// type, not from the operands.
const TDozDataType* TDozStringType::ConcatenationType(const TDozDataType& DataType1,
                                                      const TDozDataType& DataType2,
                                                      int16_t MemoCode, int16_t BoundedCode,
                                                      int32_t Limit) const {
  bool Nullable = DataType1.Nullable() || DataType2.Nullable();
  if (DataType1.ColumnType() == MemoCode || DataType2.ColumnType() == MemoCode)
    return GetStringType(MemoCode, Nullable, 0, FCollationName, FLevel);
  int64_t Sum = int64_t{static_cast<const TDozStringType&>(DataType1).MaxLength()} +
                static_cast<const TDozStringType&>(DataType2).MaxLength();
  return GetStringType(BoundedCode, Nullable, static_cast<int32_t>(std::min<int64_t>(Sum, Limit)),
                       FCollationName, FLevel);
}

// An unbounded string has no fixed end at which a flag could stand, so its flag comes first at
// every level. Bounded strings move it to the front from level 6 on.
bool TDozStringType::LeadingFlag() const {
  return FNullable && (FLevel >= 6 || Unbounded());
}

// Meaningful for nullable types only. For VARCHAR(20) at level 5 the flag stands behind the full
// declared length, at 1 + 20 = 21, however short the text is; at level 6 it is at 0.
int32_t TDozStringType::FlagOffsetInImage() const {
  return LeadingFlag() ? 0 : SizeByteCount() + FMaxLength * CharSize();
}

// Null for a value that has no buffer yet, so callers either test the result or make the buffer
// beforehand.
uint8_t* TDozStringType::ImageStart(const TDozDataValue& Value) const {
  return IsReference(Value) ? Value.Data : OwnedBuffer(Value);
}

uint8_t* TDozStringType::CharBytes(const TDozDataValue& Value) const {
  uint8_t* Start = ImageStart(Value);
  return Start ? Start + HeaderSize() : nullptr;
}

// Used for writing and for reading: too long a text is cut without an error, and a negative length
// from a four-byte prefix becomes 0.
int32_t TDozStringType::CutLength(int64_t Len) const {
  return static_cast<int32_t>(std::clamp<int64_t>(Len, 0, FMaxLength));
}

// A bounded value gets room for its full declared length at once, because a trailing flag stands
// behind it. A nullable VARCHAR(20) asks for 22 bytes; a nullable UTF-16 memo with 5 characters
// asks for 80 * 2 + 4 + 1 = 165. The buffer grows but does not shrink, and growing may move it, so
// addresses taken earlier must not be used afterwards.
void TDozStringType::EnsureCapacity(TDozDataValue& Value, int32_t NewLen) const {
  int64_t Chars = Unbounded() ? std::max(NewLen, kMinUnboundedCapacity) : FMaxLength;
  int64_t Need = Chars * CharSize() + SizeByteCount() + (FNullable ? 1 : 0);
  int32_t& Size = OwnedSize(Value);
  if (Size >= Need) return;
  // The need is worked out in 64 bits so that a huge length is caught here and not wrapped into a
  // small allocation. Nothing has been changed at this point.
  if (Need > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  void* Buffer = OwnedBuffer(Value);
  TdwMemory::ReallocMemory(Buffer, static_cast<size_t>(Need));
  int32_t Old = std::max(Size, 0);
  // The added bytes are cleared so that a fresh image reads as length 0 and, for a nullable type,
  // as null until something is stored.
  TdwMemory::Fill(Buffer, Old, static_cast<size_t>(Need - Old), 0);
  OwnedBuffer(Value) = static_cast<uint8_t*>(Buffer);
  Size = static_cast<int32_t>(Need);
}

// Turns a reference into a value of this type without its own characters; what it referred to
// stays as it was. EnsureCapacity must follow before anything is written.
void TDozStringType::Detach(TDozDataValue& Value) const {
  Value.ColumnType = static_cast<uint16_t>(FColumnType);
  Value.Data = nullptr;
}

// A bounded reference is written in place, since its field has room for the declared length. The
// room behind an unbounded reference is not known, so the value lets go of it and writes to a
// buffer of its own; the referenced image then keeps its old text.
void TDozStringType::PrepareWrite(TDozDataValue& Value, int32_t NewLen) const {
  TakeCodeIfEmpty(Value);
  if (IsReference(Value)) {
    if (!Unbounded()) return;
    Detach(Value);
  }
  EnsureCapacity(Value, NewLen);
}

// Comparing unrelated pointers with < has no defined order in C++, but std::less orders them all.
// The end of the buffer is exclusive.
bool TDozStringType::PointsIntoOwned(const TDozDataValue& Value, const void* P) const {
  const uint8_t* Buffer = OwnedBuffer(Value);
  if (!Buffer || !P) return false;
  std::less<const uint8_t*> Less;
  auto* B = static_cast<const uint8_t*>(P);
  return !Less(B, Buffer) && Less(B, Buffer + OwnedSize(Value));
}

// A type that is not nullable has no flag byte, and writing one would hit whatever follows the
// image. The value must already have an image, because the start is not tested here.
void TDozStringType::SetFlag(TDozDataValue& Value, bool HasValue) const {
  if (FNullable) TdwMemory::WriteUInt8(ImageStart(Value), FlagOffsetInImage(), HasValue ? 1 : 0);
}

// The common end of the string setters. The text is cut to the maximum length without an error: 25
// characters for a VARCHAR(20) leave 20. An empty text is stored as a value of length 0 with the
// flag set, which is not null.
void TDozStringType::StoreChars(TDozDataValue& Value, const void* Chars, int32_t Len) const {
  int32_t N = CutLength(Len);
  size_t Bytes = static_cast<size_t>(N) * static_cast<size_t>(CharSize());
  // Growing the buffer would move characters that come from the value itself.
  std::vector<uint8_t> Hold;
  if (N > 0 && PointsIntoOwned(Value, Chars)) {
    auto* From = static_cast<const uint8_t*>(Chars);
    Hold.assign(From, From + Bytes);
    Chars = Hold.data();
  }
  // Must precede CharBytes, whose address is valid only once the buffer has its final size and
  // place.
  PrepareWrite(Value, N);
  if (N > 0) TdwMemory::Copy(Chars, CharBytes(Value), Bytes);
  SetLength(Value, N);
  SetFlag(Value, true);
}

// Writes the prefix alone and neither cuts Len nor moves characters, so the caller keeps it within
// the maximum; 300 in a one-byte prefix would be stored as 44. A value without an image is left as
// it is.
void TDozStringType::SetLength(TDozDataValue& ThisValue, int32_t Len) const {
  uint8_t* Start = ImageStart(ThisValue);
  if (!Start) return;
  int Off = LeadingFlag() ? 1 : 0;
  switch (SizeByteCount()) {
    case 1:
      TdwMemory::WriteUInt8(Start, Off, static_cast<uint8_t>(Len));
      break;
    case 2:
      TdwMemory::WriteUInt16(Start, Off, static_cast<uint16_t>(Len));
      break;
    default:
      TdwMemory::WriteInt32(Start, Off, Len);
      break;
  }
}

// The prefix comes from memory and may hold more than the type allows, so it is cut: a prefix of
// 200 in a VARCHAR(20) reads as 20.
int32_t TDozStringType::GetLength(const uint8_t* Ptr) const {
  if (!Ptr) return 0;
  int Off = LeadingFlag() ? 1 : 0;
  int64_t Len;
  switch (SizeByteCount()) {
    case 1:
      Len = TdwMemory::ReadUInt8(Ptr, Off);
      break;
    case 2:
      Len = TdwMemory::ReadUInt16(Ptr, Off);
      break;
    default:
      Len = TdwMemory::ReadInt32(Ptr, Off);
      break;
  }
  return CutLength(Len);
}

int32_t TDozStringType::GetLength(const TDozDataValue& Value) const {
  const uint8_t* Start = ImageStart(Value);
  if (!Start) return 0;
  int32_t Len = GetLength(Start);
  if (!IsReference(Value)) {
    // An owned buffer bounds what can be read, whatever its prefix says.
    int32_t Room = (OwnedSize(Value) - HeaderSize()) / CharSize();
    Len = std::min(Len, std::max(Room, 0));
  }
  return Len;
}

// A nullable value without a buffer counts as null, while a type that is not nullable reports
// false even for a value that was never filled.
bool TDozStringType::IsNull(const TDozDataValue& ThisValue) const {
  if (!FNullable) return false;
  const uint8_t* Start = ImageStart(ThisValue);
  return !Start || TdwMemory::ReadUInt8(Start, FlagOffsetInImage()) == 0;
}

// Changes just the flag: prefix and characters keep their old content, so GetLength may still give
// the former length. A reference, bounded or not, is marked null in place. An owning value needs
// its buffer first, or there would be no byte for the flag.
void TDozStringType::SetNull(TDozDataValue& ThisValue) const {
  CheckNullable();
  TakeCodeIfEmpty(ThisValue);
  if (!IsReference(ThisValue)) EnsureCapacity(ThisValue, 0);
  SetFlag(ThisValue, false);
}

// The default is the empty text, also for a nullable type, whereas TDozCharType defaults to null
// when it can.
void TDozStringType::GetDefault(TDozDataValue& ThisValue) const {
  StoreChars(ThisValue, nullptr, 0);
}

// The text must be emptied first, because GetMaximumFill extends whatever the value holds; the
// result is a single zero character.
void TDozStringType::GetMaximum(TDozDataValue& ThisValue) const {
  GetDefault(ThisValue);
  GetMaximumFill(ThisValue);
}

// Null is the minimum for nullable types from level 4 on; up to level 3, and for types that are
// not nullable, it is the empty text.
void TDozStringType::GetMinimum(TDozDataValue& ThisValue) const {
  if (FNullable && FLevel > 3)
    SetNull(ThisValue);
  else
    GetDefault(ThisValue);
}

// Appends one zero character to the present text, so "abc" becomes four characters long. A text
// already at the maximum length stays as it is, since StoreChars would cut the addition off again.
void TDozStringType::GetMaximumFill(TDozDataValue& ThisValue) const {
  int32_t Len = GetLength(ThisValue);
  if (Len >= FMaxLength) return;
  size_t Bytes = static_cast<size_t>(Len) * static_cast<size_t>(CharSize());
  std::vector<uint8_t> Filled(Bytes + static_cast<size_t>(CharSize()), 0);
  if (Bytes > 0) TdwMemory::Copy(CharBytes(ThisValue), Filled.data(), Bytes);
  StoreChars(ThisValue, Filled.data(), Len + 1);
}

// Bytes the present text needs, not the declared size: "abc" in a nullable VARCHAR(20) gives 1 + 3
// + 1 = 5, while DataSize gives 22.
int32_t TDozStringType::GetSize(const TDozDataValue& ThisValue) const {
  return (FNullable ? 1 : 0) + GetLength(ThisValue) * CharSize() + SizeByteCount();
}

// A reference is copied as a reference to the same image, so both see later changes to it. An
// owning value has its characters copied, and the two are independent afterwards.
void TDozStringType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  if (IsReference(ThisValue)) {
    if (&OtherValue != &ThisValue) SetReference(OtherValue, ThisValue.Data);
  } else {
    Assign(OtherValue, ThisValue, *this);
  }
}

// The old content is released before the pointer is replaced, or an owned buffer would be lost.
// The image at Ref is not copied and must outlive the value.
void TDozStringType::SetReference(TDozDataValue& ThisValue, uint8_t* Ref) const {
  DoneValue(ThisValue);
  ThisValue.ColumnType = ReferenceWord();
  ThisValue.Data = Ref;
}

void TDozStringType::SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                                  const TDozDataType& OtherType) const {
  // Releasing the value first would free the very buffer it is to refer to.
  if (&ThisValue == &OtherValue) return;
  // A string's image lies in its buffer and other values' images are found through ImageOf. Either
  // way it is later read with this type's prefix width and flag position, so the layouts have to
  // agree. If OtherValue owns the buffer, the reference becomes invalid once that buffer grows or
  // is released.
  uint8_t* Ref = OtherType.IsStringType()
                     ? static_cast<const TDozStringType&>(OtherType).ImageStart(OtherValue)
                     : ImageOf(OtherValue);
  SetReference(ThisValue, Ref);
}

// Converting a value into itself goes through a temporary, because the old image must stay
// readable under OtherType until the new one is complete. If the conversion throws, the temporary
// is released and the value is unchanged.
void TDozStringType::ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                 const TDozDataType& OtherType) const {
  if (&ThisValue != &OtherValue) {
    Assign(ThisValue, OtherValue, OtherType);
    return;
  }
  TDozDataValue Temp;
  try {
    Assign(Temp, OtherValue, OtherType);
  } catch (...) {
    DoneValue(Temp);
    throw;
  }
  // The old content is released by the type it was made with, and before the overwrite, which
  // would lose its buffer.
  OtherType.DoneValue(ThisValue);
  ThisValue = Temp;  // the buffers move over; Temp is not released
}

void TDozStringType::ConvertToString(const TDozDataValue& ThisValue, String& Str) const {
  GetWideString(ThisValue, Str);
}

void TDozStringType::ConvertFromString(TDozDataValue& ThisValue, const String& Str) const {
  TDozDataType::SetWideString(ThisValue, Str);
}

// Strings of the other character width are refused here. The longer type wins, and this one on a
// tie.
const TDozDataType* TDozStringType::GetSuperType(const TDozDataType& OtherType) const {
  if (OtherType.Family() != FFamily) return nullptr;
  const auto& Other = static_cast<const TDozStringType&>(OtherType);
  return Other.MaxLength() > FMaxLength ? &OtherType : this;
}

void TDozStringType::CheckCaseOperator(TDozDataUnaryOperator Op) const {
  if (Op != duoStringUpper && Op != duoStringLower) RaiseOperationNotSupported();
}

// Prepares the target of a case mapping and returns false when the result is already settled as
// null. A reference is released so that the record behind it is not changed. The target may be the
// argument itself, so callers copy the source text before calling this.
bool TDozStringType::ReadyForCaseResult(TDozDataValue& ThisValue, bool ArgumentNull) const {
  if (IsReference(ThisValue)) DoneValue(ThisValue);
  TakeCodeIfEmpty(ThisValue);
  if (!ArgumentNull) return true;
  SetNull(ThisValue);
  return false;
}

const TDozDataType* TDozStringType::GetResultDataType(TDozDataUnaryOperator Op) const {
  return Op == duoStringUpper || Op == duoStringLower ? this : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TDozAnsiStringType

TDozAnsiStringType::TDozAnsiStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                                       const String& ACollationName, int16_t ALevel)
    : TDozStringType(AColumnType, ANullable, AMaxLength, ACollationName, ALevel,
                     TDozTypeFamily::AnsiString) {}

String TDozAnsiStringType::SqlName() const {
  if (FColumnType == kColumnTypeMemo) return u"LONGVARCHAR";
  if (!FCollationName.empty())
    return Format(u"VARCHAR(%d) COLLATE %s", {FMaxLength, FCollationName});
  return Format(u"VARCHAR(%d)", {FMaxLength});
}

// Between 8-bit strings the bytes are copied unchanged, even when the collations use different
// code pages. UTF-16 text is converted to this type's own code page, and other kinds give their
// 8-bit text.
void TDozAnsiStringType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                const TDozDataType& OtherType) const {
  if (AssignEmptyOrNull(ThisValue, OtherValue, OtherType)) return;
  if (OtherType.Family() == TDozTypeFamily::AnsiString) {
    const auto& Other = static_cast<const TDozStringType&>(OtherType);
    StoreChars(ThisValue, Other.CharBytes(OtherValue), Other.GetLength(OtherValue));
  } else if (OtherType.Family() == TDozTypeFamily::WideString) {
    TDozDataType::SetWideString(ThisValue, OtherType.GetWideString(OtherValue));
  } else {
    TDozDataType::SetAnsiString(ThisValue, OtherType.GetAnsiString(OtherValue));
  }
}

void TDozAnsiStringType::SetAnsiString(TDozDataValue& ThisValue, const char* Str,
                                       int32_t Len) const {
  StoreChars(ThisValue, Str, Str ? Len : 0);
}

// Null and the empty text look the same to the caller, who has to ask IsNull to tell them apart.
AnsiString TDozAnsiStringType::GetAnsiString(const TDozDataValue& ThisValue) const {
  if (IsNull(ThisValue)) return AnsiString();
  return AnsiTextOf(ThisValue, *this);
}

// The image has no terminating zero: behind a full text comes the flag, the next field or the end
// of the buffer. Use the pointer together with GetLength, and test IsNull first, since a null
// value may still show its old characters.
const char* TDozAnsiStringType::GetPAnsiChar(const TDozDataValue& ThisValue) const {
  return CharsOrEmpty(CharBytes(ThisValue));
}

int TDozAnsiStringType::CodePage() const {
  return GetLocaleTextCodePage(FLocaleId);
}

// The maximum length applies to the converted bytes, so in a code page with multi-byte characters
// fewer characters may fit than the declared number.
void TDozAnsiStringType::SetWideString(TDozDataValue& ThisValue, const char16_t* Str,
                                       int32_t Len) const {
  TDozDataType::SetAnsiString(
      ThisValue, UnicodeToAnsi(std::u16string_view(Str, Str ? std::max(Len, 0) : 0), CodePage()));
}

void TDozAnsiStringType::GetWideString(const TDozDataValue& ThisValue, String& Str) const {
  // Into Str's own memory: a caller reading field after field into one string allocates once.
  Str.clear();
  rtl::AppendUnicode(Str, GetAnsiString(ThisValue), CodePage());
}

// Cuts to the maximum number of UTF-16 units before converting, which saves converting text that
// is dropped anyway. StoreChars still cuts the converted bytes.
void TDozAnsiStringType::SetAsWideString(TDozDataValue& ThisValue, const String& Str) const {
  std::u16string_view Text(Str);
  Text = Text.substr(0, static_cast<size_t>(std::min<int64_t>(FMaxLength, Text.size())));
  SetWideString(ThisValue, Text.data(), static_cast<int32_t>(Text.size()));
}

// Goes by the column code, so UTF-16 strings are refused; a mixed comparison has to start from the
// UTF-16 side, which takes any string type.
bool TDozAnsiStringType::CanCompareTo(const TDozDataType& OtherType) const {
  return OtherType.ColumnType() == kColumnTypeString || OtherType.ColumnType() == kColumnTypeMemo;
}

int TDozAnsiStringType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                  const TDozDataType& OtherType, TStrCmpOptions Options) const {
  if (IsNull(ThisValue) || OtherType.IsNull(OtherValue)) return kCompareNull;
  AnsiString Other = AnsiTextOf(OtherValue, OtherType);
  // Options given by the caller are added to those of the collation and cannot switch them off.
  // The 2 added moves the result, so that a 0 from the collation comes back as 2; do not test the
  // sign of the result.
  return CollateCompareA(CharsOrEmpty(CharBytes(ThisValue)), Other.c_str(), GetLength(ThisValue),
                         Options | FStrCmpOptions, FLocaleId, static_cast<int32_t>(Other.size())) +
         2;
}

// Strings with different locales may sort and map differently, so changing the locale needs an
// explicit conversion.
bool TDozAnsiStringType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  if (TDozDataType::CanConvertFrom(OtherType, Explicitly)) return true;
  if (OtherType.Family() != TDozTypeFamily::AnsiString) return false;
  return Explicitly || static_cast<const TDozStringType&>(OtherType).LocaleId() == FLocaleId;
}

// Concatenation of two 8-bit strings is the one operation offered; null tells the caller that
// there is no result type.
const TDozDataType* TDozAnsiStringType::GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                                              const TDozDataType& DataType1,
                                                              const TDozDataType& DataType2) const {
  if (Op != dboPlus || DataType1.Family() != TDozTypeFamily::AnsiString ||
      DataType2.Family() != TDozTypeFamily::AnsiString)
    return nullptr;
  return ConcatenationType(DataType1, DataType2, kColumnTypeMemo, kColumnTypeString, kLengthLimit);
}

void TDozAnsiStringType::CalculateWith(TDozDataBinaryOperator, const TDozDataValue& DataValue1,
                                       const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                                       const TDozDataType& DataType1, const TDozDataType& DataType2,
                                       const TDozDataType& ResultType) const {
  if (NullOperandGivesNull(DataValue1, DataValue2, ResultValue, DataType1, DataType2, ResultType))
    return;
  // Both texts are taken before the result is written: it may be either operand.
  AnsiString Text = AnsiTextOf(DataValue1, DataType1) + AnsiTextOf(DataValue2, DataType2);
  // Every reference is let go here, so a record field is not overwritten by the result, unlike in
  // the UTF-16 version below. ResultType then cuts the text to its own maximum length.
  if (IsReference(ResultValue)) DropReference(ResultValue);
  ResultType.SetAnsiString(ResultValue, Text.data(), static_cast<int32_t>(Text.size()));
}

void TDozAnsiStringType::CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                                       const TDozDataValue& ArgumentValue,
                                       const TDozDataType& ArgumentType) const {
  CheckCaseOperator(Op);
  bool ArgumentNull = ArgumentType.IsNull(ArgumentValue);
  // Copied before ReadyForCaseResult, which may release or mark null the very value that is the
  // argument.
  AnsiString Source = ArgumentNull ? AnsiString() : AnsiTextOf(ArgumentValue, ArgumentType);
  if (!ReadyForCaseResult(ThisValue, ArgumentNull)) return;
  TDozDataType::SetAnsiString(
      ThisValue, MapCase(Source, [&](char* Dest, const char* Src, int32_t DestLen, int32_t Len) {
        return Op == duoStringUpper ? CollateUpperCaseA(Dest, Src, DestLen, FLocaleId, Len)
                                    : CollateLowerCaseA(Dest, Src, DestLen, FLocaleId, Len);
      }));
}

bool TDozAnsiStringType::Matches(const TDozDataValue& Value, const TDozDataValue& Pattern,
                                 const TDozDataType& OtherType, char16_t MultiJoker,
                                 char16_t SingleJoker, char16_t Escape) const {
  // A null on either side matches nothing, not even a pattern that accepts any text.
  if (IsNull(Value) || OtherType.IsNull(Pattern)) return false;
  AnsiString P = AnsiTextOf(Pattern, OtherType);
  // The percent sign arrives as SingleJoker and matches any run; the underscore arrives as
  // MultiJoker and matches one character.
  return StrMatchesA(CharsOrEmpty(CharBytes(Value)), P.c_str(), GetLength(Value),
                     UnicodeCharToAnsi(Escape), UnicodeCharToAnsi(SingleJoker),
                     UnicodeCharToAnsi(MultiJoker), FStrCmpOptions, FLocaleId,
                     static_cast<int32_t>(P.size()));
}

// ---------------------------------------------------------------------------------------------
// TDozWideStringType

TDozWideStringType::TDozWideStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                                       const String& ACollationName, int16_t ALevel)
    : TDozStringType(AColumnType, ANullable, AMaxLength, ACollationName, ALevel,
                     TDozTypeFamily::WideString) {}

// With level 1 a bounded nullable value has its flag behind the characters.
TDozWideStringType::TDozWideStringType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                                       const String& ACollationName)
    : TDozWideStringType(AColumnType, ANullable, AMaxLength, ACollationName, 1) {}

String TDozWideStringType::SqlName() const {
  if (FColumnType == kColumnTypeWideMemo) return u"LONGVARWCHAR";
  return Format(u"VARWCHAR(%d)", {FMaxLength});
}

// UTF-16 units are copied unchanged between UTF-16 strings, whatever their collations; other kinds
// are first turned into UTF-16 by their own type, which knows their code page.
void TDozWideStringType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                const TDozDataType& OtherType) const {
  if (AssignEmptyOrNull(ThisValue, OtherValue, OtherType)) return;
  if (OtherType.Family() == TDozTypeFamily::WideString) {
    const auto& Other = static_cast<const TDozStringType&>(OtherType);
    StoreChars(ThisValue, Other.CharBytes(OtherValue), Other.GetLength(OtherValue));
  } else {
    TDozDataType::SetWideString(ThisValue, OtherType.GetWideString(OtherValue));
  }
}

// No code page is passed, here or in GetAnsiString, so the conversion does not depend on this
// type's collation, unlike that of the 8-bit string type.
void TDozWideStringType::SetAnsiString(TDozDataValue& ThisValue, const AnsiString& Str) const {
  TDozDataType::SetWideString(ThisValue, AnsiToUnicode(Str));
}

void TDozWideStringType::SetAnsiString(TDozDataValue& ThisValue, const char* Str,
                                       int32_t Len) const {
  // A negative length is raised to 0 before the cast, which would otherwise make it an enormous
  // size.
  SetAnsiString(ThisValue,
                AnsiString(Str ? Str : "", Str ? static_cast<size_t>(std::max(Len, 0)) : 0));
}

AnsiString TDozWideStringType::GetAnsiString(const TDozDataValue& ThisValue) const {
  return UnicodeToAnsi(TDozDataType::GetWideString(ThisValue));
}

void TDozWideStringType::SetWideString(TDozDataValue& ThisValue, const char16_t* Str,
                                       int32_t Len) const {
  StoreChars(ThisValue, Str, Str ? Len : 0);
}

void TDozWideStringType::GetWideString(const TDozDataValue& ThisValue, String& Str) const {
  Str.clear();
  if (IsNull(ThisValue)) return;
  int32_t Len = GetLength(ThisValue);
  if (Len <= 0) return;
  Str.resize(static_cast<size_t>(Len));
  // The characters may start at an odd address: a leading flag and a two-byte prefix put them at
  // offset 3. Copying bytes avoids reading char16_t from there directly.
  std::memcpy(Str.data(), CharBytes(ThisValue), static_cast<size_t>(Len) * 2);
}

// Returns bytes and not char16_t because the address may be odd; null when the value has no
// buffer.
const uint8_t* TDozWideStringType::GetCharPtr(const TDozDataValue& Value) const {
  return CharBytes(Value);
}

bool TDozWideStringType::CanCompareTo(const TDozDataType& OtherType) const {
  return OtherType.IsStringType();
}

// An 8-bit operand is converted to UTF-16 by its own type, and then this type's locale and options
// decide. As in the 8-bit version, 2 is added to the collation's result.
int TDozWideStringType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                  const TDozDataType& OtherType, TStrCmpOptions Options) const {
  if (IsNull(ThisValue) || OtherType.IsNull(OtherValue)) return kCompareNull;
  TWideText A = WideTextOf(ThisValue, *this);
  TWideText B = WideTextOf(OtherValue, OtherType);
  return CollateCompareW(A.Data(), B.Data(), A.Length(), Options | FStrCmpOptions, FLocaleId,
                         B.Length()) +
         2;
}

// Implicitly, any string type with the same locale is accepted, whatever its character width; a
// different locale needs an explicit conversion unless the base rules allow it.
bool TDozWideStringType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.IsStringType() &&
      (Explicitly || static_cast<const TDozStringType&>(OtherType).LocaleId() == FLocaleId))
    return true;
  return TDozDataType::CanConvertFrom(OtherType, Explicitly);
}

const TDozDataType* TDozWideStringType::GetSuperType(const TDozDataType& OtherType) const {
  if (!OtherType.IsStringType()) return nullptr;
  const auto& Other = static_cast<const TDozStringType&>(OtherType);
  return Other.MaxLength() > FMaxLength ? &OtherType : this;
}

// One operand may be an 8-bit string; the result is UTF-16 in any case.
const TDozDataType* TDozWideStringType::GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                                              const TDozDataType& DataType1,
                                                              const TDozDataType& DataType2) const {
  if (Op != dboPlus || !DataType1.IsStringType() || !DataType2.IsStringType()) return nullptr;
  return ConcatenationType(DataType1, DataType2, kColumnTypeWideMemo, kColumnTypeWideString,
                           kLengthLimit);
}

void TDozWideStringType::CalculateWith(TDozDataBinaryOperator, const TDozDataValue& DataValue1,
                                       const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                                       const TDozDataType& DataType1, const TDozDataType& DataType2,
                                       const TDozDataType& ResultType) const {
  if (NullOperandGivesNull(DataValue1, DataValue2, ResultValue, DataType1, DataType2, ResultType))
    return;
  // Both texts are copied out first, because the result may be one of the operands and is dropped
  // or overwritten below.
  String Text = DataType1.GetWideString(DataValue1) + DataType2.GetWideString(DataValue2);
  // A result that refers to an operand's image is released; any other reference is written
  // through (it may be an index key that the calculation fills).
  if (IsReference(ResultValue) && (&ResultValue == &DataValue1 || &ResultValue == &DataValue2))
    DropReference(ResultValue);
  ResultType.SetWideString(ResultValue, Text.data(), static_cast<int32_t>(Text.size()));
}

void TDozWideStringType::CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                                       const TDozDataValue& ArgumentValue,
                                       const TDozDataType& ArgumentType) const {
  CheckCaseOperator(Op);
  bool ArgumentNull = ArgumentType.IsNull(ArgumentValue);
  // Taken before ReadyForCaseResult for the same reason as in the 8-bit version: the argument may
  // be the target.
  String Source = ArgumentNull ? String() : ArgumentType.GetWideString(ArgumentValue);
  if (!ReadyForCaseResult(ThisValue, ArgumentNull)) return;
  TDozDataType::SetWideString(
      ThisValue,
      MapCase(Source, [&](char16_t* Dest, const char16_t* Src, int32_t DestLen, int32_t Len) {
        return Op == duoStringUpper ? CollateUpperCaseW(Dest, Src, DestLen, FLocaleId, Len)
                                    : CollateLowerCaseW(Dest, Src, DestLen, FLocaleId, Len);
      }));
}

bool TDozWideStringType::Matches(const TDozDataValue& Value, const TDozDataValue& Pattern,
                                 const TDozDataType& OtherType, char16_t MultiJoker,
                                 char16_t SingleJoker, char16_t Escape) const {
  if (IsNull(Value) || OtherType.IsNull(Pattern)) return false;
  // Text and pattern are both brought to UTF-16, so an 8-bit pattern works too and the jokers need
  // no conversion. The lengths passed on count UTF-16 units, not bytes.
  TWideText T = WideTextOf(Value, *this);
  TWideText P = WideTextOf(Pattern, OtherType);
  // The percent sign arrives as SingleJoker and matches any run; the underscore arrives as
  // MultiJoker and matches one character.
  return StrMatchesW(T.Data(), P.Data(), T.Length(), Escape, SingleJoker, MultiJoker,
                     FStrCmpOptions, FLocaleId, P.Length());
}

}  // namespace doz
