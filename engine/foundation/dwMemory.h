// dwMemory: the engine's byte codec. Every record, index key, page header and index definition
// vector is read and written through it as (block address, byte offset): little-endian values at
// any byte offset, no alignment, 6-byte reals, GUIDs and strings with a length prefix or a zero
// terminator. It also allocates, copies and fills raw memory blocks, and gives UTF-16 images an
// aligned copy for the collation (TWideText).
//
// The plain forms check nothing: the caller guarantees that the value's bytes lie inside the block
// and that prefixes and terminators are present. Stored pages are read with the bounded forms (the
// overloads taking MaxLen), which never look at more than MaxLen characters whatever the bytes
// hold, so a corrupt page cannot make a read run past its buffer.
// Holds no state; touches only the memory it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "platform/runtime/Guid.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The stored 6-byte real: byte 0 the exponent biased by 129 (0 = the value 0), bytes 1..5 a
// 40-bit little-endian group whose top bit is the sign and whose lower 39 bits are the fraction.
// Part of stored formats.
struct TReal48 {
  uint8_t Bytes[6] = {0, 0, 0, 0, 0, 0};
};

class TdwMemory {
 public:
  TdwMemory() = delete;  // a namespace of static operations, never instantiated

  // Readers: the value stored at Ptr + Offset.
  static int8_t ReadInt8(const void* Ptr, std::ptrdiff_t Offset) {
    return Load<int8_t>(Ptr, Offset);
  }
  static uint8_t ReadUInt8(const void* Ptr, std::ptrdiff_t Offset) {
    return Load<uint8_t>(Ptr, Offset);
  }
  static int16_t ReadInt16(const void* Ptr, std::ptrdiff_t Offset) {
    return Load<int16_t>(Ptr, Offset);
  }
  static uint16_t ReadUInt16(const void* Ptr, std::ptrdiff_t Offset) {
    return Load<uint16_t>(Ptr, Offset);
  }
  static int32_t ReadInt32(const void* Ptr, std::ptrdiff_t Offset) {
    return Load<int32_t>(Ptr, Offset);
  }
  static int64_t ReadInt64(const void* Ptr, std::ptrdiff_t Offset) {
    return Load<int64_t>(Ptr, Offset);
  }
  static double ReadDouble(const void* Ptr, std::ptrdiff_t Offset) {
    return Load<double>(Ptr, Offset);
  }
  // The 6-byte real converted exactly to an extended float; exponent byte 0 gives 0.
  static long double ReadReal48(const void* Ptr, std::ptrdiff_t Offset);
  static TGUID ReadGuid(const void* Ptr, std::ptrdiff_t Offset);

  // String readers. The prefixed forms copy as many characters as the prefix says; the
  // zero-terminated forms copy up to the terminator.
  static AnsiString ReadBPAnsiString(const void* Ptr, std::ptrdiff_t Offset);
  static AnsiString ReadWPAnsiString(const void* Ptr, std::ptrdiff_t Offset);
  static AnsiString ReadZTAnsiString(const void* Ptr, std::ptrdiff_t Offset);
  static String ReadWPWideString(const void* Ptr, std::ptrdiff_t Offset);
  static String ReadZTWideString(const void* Ptr, std::ptrdiff_t Offset);

  // Bounded string readers for stored pages: at most MaxLen characters (negative = 0) are ever
  // looked at after the prefix. A prefix above MaxLen is cut to MaxLen; a zero-terminated text
  // without a terminator within MaxLen characters gives its first MaxLen characters.
  static AnsiString ReadBPAnsiString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen);
  static AnsiString ReadWPAnsiString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen);
  static AnsiString ReadZTAnsiString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen);
  static String ReadWPWideString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen);
  static String ReadZTWideString(const void* Ptr, std::ptrdiff_t Offset, int32_t MaxLen);

  // Writers: store Value at Ptr + Offset.
  static void WriteInt8(void* Ptr, std::ptrdiff_t Offset, int8_t Value) {
    Store(Ptr, Offset, Value);
  }
  static void WriteUInt8(void* Ptr, std::ptrdiff_t Offset, uint8_t Value) {
    Store(Ptr, Offset, Value);
  }
  static void WriteInt16(void* Ptr, std::ptrdiff_t Offset, int16_t Value) {
    Store(Ptr, Offset, Value);
  }
  static void WriteUInt16(void* Ptr, std::ptrdiff_t Offset, uint16_t Value) {
    Store(Ptr, Offset, Value);
  }
  static void WriteInt32(void* Ptr, std::ptrdiff_t Offset, int32_t Value) {
    Store(Ptr, Offset, Value);
  }
  static void WriteInt64(void* Ptr, std::ptrdiff_t Offset, int64_t Value) {
    Store(Ptr, Offset, Value);
  }
  static void WriteDouble(void* Ptr, std::ptrdiff_t Offset, double Value) {
    Store(Ptr, Offset, Value);
  }
  // Stores the six bytes of a value the caller has already put into the 6-byte form.
  static void WriteReal48(void* Ptr, std::ptrdiff_t Offset, const TReal48& Value);
  static void WriteGuid(void* Ptr, std::ptrdiff_t Offset, const TGUID& Value);

  // String writers. Each writes the prefix (if any), the characters and the terminator (if any)
  // and nothing after them: the rest of a fixed field keeps what it held.
  // BP: MaxLen negative means 255 (and is at most 255); the length is cut to MaxLen.
  static void WriteBPAnsiString(void* Ptr, std::ptrdiff_t Offset, std::string_view Value,
                                int32_t MaxLen = -1);
  // WP ANSI: MaxLen negative means 65535; the length is cut to MaxLen.
  static void WriteWPAnsiString(void* Ptr, std::ptrdiff_t Offset, std::string_view Value,
                                int32_t MaxLen = -1);
  // WP wide: MaxLen negative leaves the length as it is, else it is cut to MaxLen (at most 65535).
  static void WriteWPWideString(void* Ptr, std::ptrdiff_t Offset, std::u16string_view Value,
                                int32_t MaxLen = -1);
  // ZT: min(MaxLen, length) characters and a zero; the field holds MaxLen + 1 characters.
  static void WriteZTAnsiString(void* Ptr, std::ptrdiff_t Offset, std::string_view Value,
                                int32_t MaxLen);
  static void WriteZTWideString(void* Ptr, std::ptrdiff_t Offset, std::u16string_view Value,
                                int32_t MaxLen);

  // Memory blocks. Allocation failures raise std::bad_alloc.
  // A new block of Size bytes, zero-filled when Init is true, else uninitialised.
  static void* AllocMemory(std::size_t Size, bool Init);
  // Resizes the block (contents kept up to the smaller size); a null Ptr allocates.
  static void ReallocMemory(void*& Ptr, std::size_t Size);
  // Frees a block from AllocMemory or ReallocMemory; null does nothing.
  static void FreeMemory(void* Ptr);
  // Moves Size bytes between blocks; overlapping ranges are copied as through a temporary.
  static void Copy(const void* SrcPtr, std::ptrdiff_t SrcOffset, void* DstPtr,
                   std::ptrdiff_t DstOffset, std::size_t Size);
  static void Copy(std::span<const uint8_t> Source, std::ptrdiff_t SrcOffset, void* DstPtr,
                   std::size_t Size);
  static void Copy(const void* SrcPtr, void* DstPtr, std::size_t Size);
  // Sets Size bytes from Ptr + Offset to Value.
  static void Fill(void* Ptr, std::ptrdiff_t Offset, std::size_t Size, uint8_t Value);

 private:
  // The fixed-size values are copied bytewise (no alignment) and inlined: every page access
  // reads through them.
  template <class T>
  static T Load(const void* Ptr, std::ptrdiff_t Offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(Ptr) + Offset, sizeof(T));
    return value;
  }
  template <class T>
  static void Store(void* Ptr, std::ptrdiff_t Offset, T Value) {
    std::memcpy(static_cast<uint8_t*>(Ptr) + Offset, &Value, sizeof(T));
  }
};

// The text of a UTF-16 image in aligned storage: images may start at odd addresses (a leading
// flag byte before a 2-byte prefix) and record buffers and pages are bytes, so the collation
// routines get a copy; short texts stay on the stack (comparisons of index keys run for every
// step of every walk and must not allocate).
class TWideText {
 public:
  // Len characters from Bytes (none when Len is 0 or less).
  TWideText(const uint8_t* Bytes, int32_t Len) : FLen(Len > 0 ? Len : 0) {
    char16_t* Target = FInline;
    if (FLen > kInlineChars) {
      FHeap.resize(static_cast<size_t>(FLen));
      Target = FHeap.data();
    }
    if (FLen > 0) std::memcpy(Target, Bytes, static_cast<size_t>(FLen) * 2);
    FPtr = Target;
  }
  explicit TWideText(String Text) : FHeap(std::move(Text)) {
    FLen = static_cast<int32_t>(FHeap.size());
    FPtr = FHeap.c_str();
  }
  TWideText(const TWideText&) = delete;
  TWideText& operator=(const TWideText&) = delete;

  const char16_t* Data() const { return FPtr; }
  int32_t Length() const { return FLen; }

 private:
  static constexpr int32_t kInlineChars = 128;
  char16_t FInline[kInlineChars];  // only the first FLen are written and read
  String FHeap;
  const char16_t* FPtr = FInline;
  int32_t FLen = 0;
};

}  // namespace doz
