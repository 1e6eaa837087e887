// DozDataBinary: the binary and relation value types.
#include "engine/foundation/DozDataBinary.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>

#include "engine/foundation/dwMemory.h"

namespace doz {

// ---------------------------------------------------------------------------------------------
// TDozBinaryType

TDozBinaryType::TDozBinaryType(int16_t AColumnType, bool ANullable, int32_t AMaxLength,
                               int16_t ALevel)
    : TDozDataType(AColumnType, ANullable, ALevel, TDozTypeFamily::Binary),
      FMaxLength(AMaxLength) {}

// The 4 matches the size of a blob field. An inline field adds the maximum length and a flag byte
// when nullable, so a maximum of 10 gives 14 bytes, or 15 when nullable.
int16_t TDozBinaryType::DataSize() const {
  if (FColumnType == kColumnTypeBlob) return 4;
  if (FColumnType == kColumnTypeBinary)
    return static_cast<int16_t>(FMaxLength + 4 + (FNullable ? 1 : 0));
  return -1;
}

bool TDozBinaryType::HasNullByte() const {
  return FColumnType == kColumnTypeBinary && FNullable;
}

int32_t TDozBinaryType::GetSize(const TDozDataValue& ThisValue) const {
  return ThisValue.BinaryValue.BlobLength;
}

namespace {

bool IsBinaryCode(uint16_t CodeWord) {
  // Only the bits under the mask are compared, so a code word that carries further bits still
  // counts as binary.
  uint16_t Code = CodeWord & kValueCodeMask;
  return Code == kColumnTypeBlob || Code == kColumnTypeBinary;
}

// Whether [P, P + Size) overlaps the Capacity bytes at Buffer.
bool Overlaps(const void* P, int32_t Size, const uint8_t* Buffer, int32_t Capacity) {
  // An empty range overlaps nothing, so a value without a buffer never counts as aliased.
  if (!P || !Buffer || Size <= 0 || Capacity <= 0) return false;
  auto* B = static_cast<const uint8_t*>(P);
  // std::less orders pointers into unrelated buffers consistently, which the built-in comparison
  // does not promise.
  std::less<const uint8_t*> Less;
  // Both ranges are half-open: with 16 bytes at address 100, a source starting at 116 or ending at
  // 100 only touches the buffer and does not overlap it.
  return Less(B, Buffer + Capacity) && Less(Buffer, B + Size);
}

}  // namespace

void TDozBinaryType::SetBytes(TDozDataValue& ThisValue, const void* Value1, const void* Value2,
                              int32_t Size1, int32_t Size2) const {
  // Negative sizes count as 0. Otherwise they would distort the sum and turn into huge counts in
  // the casts to size_t.
  Size1 = std::max(Size1, 0);
  Size2 = std::max(Size2, 0);
  // The length is a 32-bit count: a larger sum is refused before anything is written.
  if (int64_t{Size1} + Size2 > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  const int32_t Total = Size1 + Size2;
  auto& B = ThisValue.BinaryValue;
  // A source inside the value's own bytes would be moved by growing the buffer or overwritten by
  // the first copy: such writes go through a fresh buffer.
  bool Aliased =
      Overlaps(Value1, Size1, B.Blob, B.BlobSize) || Overlaps(Value2, Size2, B.Blob, B.BlobSize);
  uint8_t* Target = B.Blob;
  int32_t Capacity = B.BlobSize;
  if (Aliased || Capacity < Total) {
    // An aliased write may need less than the present capacity, and the maximum keeps the buffer
    // from shrinking. Appending a 10-byte value to itself in a 16-byte buffer gives Total 20,
    // hence a new buffer of 20.
    Capacity = std::max(Capacity, Total);
    Target = static_cast<uint8_t*>(TdwMemory::AllocMemory(static_cast<size_t>(Capacity), true));
  }
  if (Size1 > 0) TdwMemory::Copy(Value1, Target, static_cast<size_t>(Size1));
  // Size1 is the offset in the target, so the second part starts right behind the first.
  if (Size2 > 0) TdwMemory::Copy(Value2, 0, Target, Size1, static_cast<size_t>(Size2));
  // The old buffer is released only after both copies, because either source may lie inside it.
  if (Target != B.Blob) {
    TdwMemory::FreeMemory(B.Blob);
    B.Blob = Target;
    B.BlobSize = Capacity;
  }
  ThisValue.ColumnType = static_cast<uint16_t>(FColumnType);
  B.BlobLength = Total;
}

void TDozBinaryType::SetAnsiString(TDozDataValue& ThisValue, const char* Str, int32_t Len) const {
  SetBytes(ThisValue, Str, nullptr, Len, 0);
}

AnsiString TDozBinaryType::GetAnsiString(const TDozDataValue& ThisValue) const {
  const auto& B = ThisValue.BinaryValue;
  if (!B.Blob || B.BlobLength <= 0) return AnsiString();
  return AnsiString(reinterpret_cast<const char*>(B.Blob), static_cast<size_t>(B.BlobLength));
}

bool TDozBinaryType::IsNull(const TDozDataValue& ThisValue) const {
  return ThisValue.BinaryValue.BlobLength == 0;
}

void TDozBinaryType::SetNull(TDozDataValue& ThisValue) const {
  // The check precedes both writes, so a refused null leaves the value untouched.
  CheckNullable();
  ThisValue.ColumnType = static_cast<uint16_t>(FColumnType);
  ThisValue.BinaryValue.BlobLength = 0;
}

void TDozBinaryType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                            const TDozDataType& OtherType) const {
  if (AssignEmptyOrNull(ThisValue, OtherValue, OtherType)) return;
  if (IsBinaryCode(OtherValue.ColumnType)) {
    const auto& B = OtherValue.BinaryValue;
    // Assigning a value to itself is covered too: its source is its own buffer, which SetBytes
    // detects as aliased.
    SetBytes(ThisValue, B.Blob, nullptr, B.BlobLength, 0);
  }
}

void TDozBinaryType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  // The roles swap here: OtherValue is the target, and this type describes both sides, so copied
  // bytes arrive under this type's column code.
  Assign(OtherValue, ThisValue, *this);
}

bool TDozBinaryType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.Family() == TDozTypeFamily::Binary) return true;
  return TDozDataType::CanConvertFrom(OtherType, Explicitly);
}

const TDozDataType* TDozBinaryType::GetSuperType(const TDozDataType& OtherType) const {
  if (OtherType.Family() != TDozTypeFamily::Binary) return nullptr;
  const auto& Other = static_cast<const TDozBinaryType&>(OtherType);
  // The family test above makes the cast valid. The result points to one of the two existing
  // types, so nothing is allocated: sizes 20 and 50 yield the type with 50.
  return Other.MaxSize() > FMaxLength ? &OtherType : this;
}

// ---------------------------------------------------------------------------------------------
// TDozRelationType

TDozRelationType::TDozRelationType(bool ANullable, int16_t ALevel)
    : TDozDataType(kColumnTypeRelation, ANullable, ALevel, TDozTypeFamily::Relation) {}

}  // namespace doz
