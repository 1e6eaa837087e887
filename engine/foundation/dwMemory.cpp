/*
 * Turns fixed-layout bytes into values and back, and wraps the C heap, memmove and memset. A read
 * goes from block address and byte offset through At to a byte pointer, and memcpy or a string
 * builder makes the value from there; a write takes the same path in reverse. The plain prefixed
 * readers call their bounded overloads with the largest count the prefix can hold, so both share
 * one code path. Blocks passed to ReallocMemory or FreeMemory must come from the same C heap that
 * AllocMemory uses.
 */
#include "engine/foundation/dwMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace doz {

// The stored forms are little-endian; on a little-endian host a value is its bytes.
static_assert(std::endian::native == std::endian::little,
              "the byte codec assumes a little-endian host");

namespace {

const uint8_t* At(const void* Ptr, std::ptrdiff_t Offset) {
  return static_cast<const uint8_t*>(Ptr) + Offset;
}

uint8_t* At(void* Ptr, std::ptrdiff_t Offset) {
  return static_cast<uint8_t*>(Ptr) + Offset;
}

// Copying into a local keeps a read at an odd address within the language's alignment and aliasing
// rules; T has to be trivially copyable.
template <class T>
T Load(const void* Ptr, std::ptrdiff_t Offset) {
  T value;
  std::memcpy(&value, At(Ptr, Offset), sizeof(T));
  return value;
}

template <class T>
void Store(void* Ptr, std::ptrdiff_t Offset, T Value) {
  std::memcpy(At(Ptr, Offset), &Value, sizeof(T));
}

AnsiString AnsiFrom(const uint8_t* p, std::size_t n) {
  return AnsiString(reinterpret_cast<const char*>(p), n);
}

// n counts UTF-16 units, so 2 * n bytes are copied. The source may start at an odd address because
// it is handled only as bytes.
String WideFrom(const uint8_t* p, std::size_t n) {
  String s(n, u'\0');
  if (n > 0) std::memcpy(s.data(), p, 2 * n);
  return s;
}

// A negative limit means zero characters here, whereas StorePrefixed takes a negative MaxLen as no
// limit.
std::size_t Bound(int32_t MaxLen) {
  return MaxLen < 0 ? 0 : static_cast<std::size_t>(MaxLen);
}

// Only a unit with both bytes zero ends the text: 'A' is stored as 41 00 and has to count. The
// limit is tested first, so no byte beyond it is read.
std::size_t WideLength(const uint8_t* p, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && (p[2 * n] | p[2 * n + 1]) != 0) ++n;
  return n;
}

// The largest count a length prefix of type Prefix holds: 255 or 65535.
template <class Prefix>
constexpr int32_t kPrefixMax = std::numeric_limits<Prefix>::max();

// The count a length prefix of type Prefix gives, cut to MaxLen.
template <class Prefix>
std::size_t PrefixedCount(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen) {
  // A stored count of 200 with MaxLen 40 gives 40; with a negative MaxLen it gives 0.
  return std::min<std::size_t>(Load<Prefix>(Ptr, Offset), Bound(MaxLen));
}

// Writes the count (at most MaxLen, negative meaning no limit, and at most what the prefix
// holds) and that many characters after it.
template <class Prefix, class Char>
void StorePrefixed(void* Ptr, std::ptrdiff_t Offset, std::basic_string_view<Char> Value,
                   int32_t MaxLen) {
  // For a one-byte prefix, MaxLen -1 and 300 both give 255, and 20 stays 20. Since n never exceeds
  // what Prefix holds, the narrowing cast below loses nothing.
  const std::size_t limit = MaxLen < 0 ? kPrefixMax<Prefix> : std::min(MaxLen, kPrefixMax<Prefix>);
  const std::size_t n = std::min(Value.size(), limit);
  Store(Ptr, Offset, static_cast<Prefix>(n));
  if (n > 0) std::memcpy(At(Ptr, Offset + sizeof(Prefix)), Value.data(), sizeof(Char) * n);
}

// Writes min(MaxLen, length) characters and a zero character after them.
template <class Char>
void StoreZeroTerminated(void* Ptr, std::ptrdiff_t Offset, std::basic_string_view<Char> Value,
                         int32_t MaxLen) {
  // The terminator is not part of MaxLen: 9 characters with MaxLen 5 fill six slots. A negative
  // MaxLen stores the terminator alone.
  const std::size_t n = std::min(Value.size(), Bound(MaxLen));
  if (n > 0) std::memcpy(At(Ptr, Offset), Value.data(), sizeof(Char) * n);
  Store(Ptr, Offset + static_cast<std::ptrdiff_t>(sizeof(Char) * n), Char{0});
}

}  // namespace


long double TdwMemory::ReadReal48(const void* Ptr, std::ptrdiff_t Offset) {
  const uint8_t* p = At(Ptr, Offset);
  const int exponent = p[0];
  // Tested before the mantissa is looked at, so exponent byte 0 gives plain zero whatever the sign
  // and fraction bits hold.
  if (exponent == 0) return 0.0L;
  uint64_t group = 0;
  // Going from byte 5 down to byte 1 puts byte 5 in bits 32 to 39, with the sign at bit 39.
  // Exponent 130 and byte 5 = 40 hex, the rest zero, give fraction 2^38, hence 1.5 * 2 = 3.0.
  for (int i = 5; i >= 1; --i) group = (group << 8) | p[i];
  const bool negative = (group >> 39) & 1;
  const uint64_t fraction = group & ((uint64_t{1} << 39) - 1);
  // (1 + f / 2^39) * 2^(e - 129), exact: the 40-bit mantissa fits the extended type.
  const long double value =
      std::ldexp(static_cast<long double>((uint64_t{1} << 39) | fraction), exponent - 129 - 39);
  return negative ? -value : value;
}

// Takes 16 bytes: three little-endian numbers, then D4 as eight bytes in stored order. WriteGuid
// has to keep the same offsets.
TGUID TdwMemory::ReadGuid(const void* Ptr, std::ptrdiff_t Offset) {
  TGUID g{};
  g.D1 = Load<uint32_t>(Ptr, Offset);
  g.D2 = Load<uint16_t>(Ptr, Offset + 4);
  g.D3 = Load<uint16_t>(Ptr, Offset + 6);
  std::memcpy(g.D4, At(Ptr, Offset + 8), 8);
  return g;
}

AnsiString TdwMemory::ReadBPAnsiString(const void* Ptr, std::ptrdiff_t Offset) {
  return ReadBPAnsiString(Ptr, Offset, kPrefixMax<uint8_t>);
}

AnsiString TdwMemory::ReadWPAnsiString(const void* Ptr, std::ptrdiff_t Offset) {
  return ReadWPAnsiString(Ptr, Offset, kPrefixMax<uint16_t>);
}

AnsiString TdwMemory::ReadZTAnsiString(const void* Ptr, std::ptrdiff_t Offset) {
  const char* p = reinterpret_cast<const char*>(At(Ptr, Offset));
  return AnsiString(p, std::strlen(p));
}

String TdwMemory::ReadWPWideString(const void* Ptr, std::ptrdiff_t Offset) {
  return ReadWPWideString(Ptr, Offset, kPrefixMax<uint16_t>);
}

String TdwMemory::ReadZTWideString(const void* Ptr, std::ptrdiff_t Offset) {
  const uint8_t* p = At(Ptr, Offset);
  // Half of SIZE_MAX stands for no limit while keeping the byte index 2 * n from wrapping.
  return WideFrom(p, WideLength(p, SIZE_MAX / 2));
}

AnsiString TdwMemory::ReadBPAnsiString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen) {
  return AnsiFrom(At(Ptr, Offset + 1), PrefixedCount<uint8_t>(Ptr, Offset, MaxLen));
}

AnsiString TdwMemory::ReadWPAnsiString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen) {
  return AnsiFrom(At(Ptr, Offset + 2), PrefixedCount<uint16_t>(Ptr, Offset, MaxLen));
}

AnsiString TdwMemory::ReadZTAnsiString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen) {
  const uint8_t* p = At(Ptr, Offset);
  const std::size_t limit = Bound(MaxLen);
  // When no zero byte turns up within the limit, n becomes the limit itself; a limit of 0 skips
  // the search.
  const void* zero = limit > 0 ? std::memchr(p, 0, limit) : nullptr;
  const std::size_t n = zero ? static_cast<const uint8_t*>(zero) - p : limit;
  return AnsiFrom(p, n);
}

String TdwMemory::ReadWPWideString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen) {
  return WideFrom(At(Ptr, Offset + 2), PrefixedCount<uint16_t>(Ptr, Offset, MaxLen));
}

String TdwMemory::ReadZTWideString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen) {
  const uint8_t* p = At(Ptr, Offset);
  return WideFrom(p, WideLength(p, Bound(MaxLen)));
}


void TdwMemory::WriteReal48(void* Ptr, std::ptrdiff_t Offset, const TReal48& Value) {
  std::memcpy(At(Ptr, Offset), Value.Bytes, sizeof(Value.Bytes));
}

void TdwMemory::WriteGuid(void* Ptr, std::ptrdiff_t Offset, const TGUID& Value) {
  Store<uint32_t>(Ptr, Offset, Value.D1);
  Store<uint16_t>(Ptr, Offset + 4, Value.D2);
  Store<uint16_t>(Ptr, Offset + 6, Value.D3);
  std::memcpy(At(Ptr, Offset + 8), Value.D4, 8);
}

void TdwMemory::WriteBPAnsiString(void* Ptr, std::ptrdiff_t Offset, std::string_view Value,
                                  int32_t MaxLen) {
  StorePrefixed<uint8_t>(Ptr, Offset, Value, MaxLen);
}

void TdwMemory::WriteWPAnsiString(void* Ptr, std::ptrdiff_t Offset, std::string_view Value,
                                  int32_t MaxLen) {
  StorePrefixed<uint16_t>(Ptr, Offset, Value, MaxLen);
}

void TdwMemory::WriteWPWideString(void* Ptr, std::ptrdiff_t Offset, std::u16string_view Value,
                                  int32_t MaxLen) {
  // The prefix holds 16 bits: a longer text is cut rather than stored with a wrong count.
  StorePrefixed<uint16_t>(Ptr, Offset, Value, MaxLen);
}

void TdwMemory::WriteZTAnsiString(void* Ptr, std::ptrdiff_t Offset, std::string_view Value,
                                  int32_t MaxLen) {
  StoreZeroTerminated(Ptr, Offset, Value, MaxLen);
}

void TdwMemory::WriteZTWideString(void* Ptr, std::ptrdiff_t Offset, std::u16string_view Value,
                                  int32_t MaxLen) {
  StoreZeroTerminated(Ptr, Offset, Value, MaxLen);
}

void* TdwMemory::AllocMemory(std::size_t Size, bool Init) {
  // malloc(0) may answer null; one byte keeps "null means no block" true.
  void* p = Init ? std::calloc(Size ? Size : 1, 1) : std::malloc(Size ? Size : 1);
  // Callers can use the result without a null test, since failure leaves by exception.
  if (!p) throw std::bad_alloc();
  return p;
}

// Ptr changes only after success, so when bad_alloc is thrown the caller still owns the old block.
// Bytes gained by growing are uninitialised, even if the block was first allocated with Init.
void TdwMemory::ReallocMemory(void*& Ptr, std::size_t Size) {
  void* p = std::realloc(Ptr, Size ? Size : 1);
  if (!p) throw std::bad_alloc();
  Ptr = p;
}

void TdwMemory::FreeMemory(void* Ptr) {
  std::free(Ptr);
}

void TdwMemory::Copy(const void* SrcPtr, std::ptrdiff_t SrcOffset, void* DstPtr,
                     std::ptrdiff_t DstOffset, std::size_t Size) {
  // The size test keeps memmove from being called with null pointers when there is nothing to
  // move.
  if (Size > 0) std::memmove(At(DstPtr, DstOffset), At(SrcPtr, SrcOffset), Size);
}

// SrcOffset and Size are not compared with the span's length; the caller has to keep SrcOffset +
// Size within Source.
void TdwMemory::Copy(std::span<const uint8_t> Source, std::ptrdiff_t SrcOffset, void* DstPtr,
                     std::size_t Size) {
  if (Size > 0) std::memmove(DstPtr, Source.data() + SrcOffset, Size);
}

void TdwMemory::Copy(const void* SrcPtr, void* DstPtr, std::size_t Size) {
  if (Size > 0) std::memmove(DstPtr, SrcPtr, Size);
}

void TdwMemory::Fill(void* Ptr, std::ptrdiff_t Offset, std::size_t Size, uint8_t Value) {
  if (Size > 0) std::memset(At(Ptr, Offset), Value, Size);
}

}  // namespace doz
