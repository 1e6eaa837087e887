// DozFormatter: writes the fields of a remote request into, and reads the fields of a reply out
// of, an in-memory byte stream. Every field is little-endian with no alignment and no padding
// between fields (the encodings below are part of the remote protocol). The formatter borrows
// its stream; it keeps no state of its own.
//
// Every read that needs more bytes than the stream holds from its position raises
// EDozFormatter "Formatter found end of stream" and moves nothing. A length prefix counts the
// whole field: a prefix that announces more than the stream holds (or a negative one) raises
// too, even when MaxLen would take fewer. The length-prefixed readers take at most MaxLen
// units and leave the rest of the field unread (the position stands after the units taken).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/foundation/dwContainers.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace doz {

// A reply ended before one of its fields.
class EDozFormatter : public rtl::EStreamError {
 public:
  EDozFormatter() : rtl::EStreamError(rtl::String(u"Formatter found end of stream")) {}
};

class TDozFormatter {
 public:
  explicit TDozFormatter(TdwMemoryStream& Stream) : FStream(Stream) {}

  TdwMemoryStream& Stream() { return FStream; }
  // The address of the stream's position in its memory.
  uint8_t* DataPointer();

  // ---- writers (at the position; the stream grows) ----
  void WriteInt16(int16_t Value) { WriteData(&Value, 2); }
  void WriteWord(uint16_t Value) { WriteData(&Value, 2); }
  void WriteInt32(int32_t Value) { WriteData(&Value, 4); }
  void WriteInt64(int64_t Value) { WriteData(&Value, 8); }
  void WriteByte(uint8_t Value) { WriteData(&Value, 1); }
  void WriteBool(bool Value) { WriteByte(Value ? 1 : 0); }
  // Size raw bytes (nothing for 0 or less).
  void WriteData(const void* Data, int32_t Size);
  // Int32 Len, then the bytes.
  void WriteLPData(const void* Data, int32_t Len);
  // Int32 count of bytes, then the bytes.
  void WriteLPAnsiString(std::string_view Text);
  // Int32 count of code units, then the units (none for an empty text). The 8-bit form converts
  // from the system code page first.
  void WriteLPWideString(std::u16string_view Text);
  void WriteLPWideString(std::string_view Text);
  // The code units and a 0 unit; the 8-bit form converts first.
  void WriteZTWideString(std::u16string_view Text);
  void WriteZTWideString(std::string_view Text);
  // The bytes and a 0 byte.
  void WritePAnsiChar(std::string_view Text);
  // The 8-bit forms under their other names, and the wide forms as their overloads.
  void WriteLPString(std::string_view Text) { WriteLPAnsiString(Text); }
  void WriteLPString(std::u16string_view Text) { WriteLPWideString(Text); }
  void WritePChar(std::string_view Text) { WritePAnsiChar(Text); }
  void WritePChar(std::u16string_view Text) { WriteZTWideString(Text); }

  // ---- readers (raise EDozFormatter past the end) ----
  int16_t ReadInt16();
  uint16_t ReadWord();
  int32_t ReadInt32();
  int64_t ReadInt64();
  uint8_t ReadByte();
  // True when the byte is not 0.
  bool ReadBool() { return ReadByte() != 0; }
  // Exactly Size bytes (nothing for 0 or less).
  void ReadData(void* Buffer, int32_t Size);
  // The Int32 count, then n = min(count, MaxLen) bytes into Buffer; answers n.
  int32_t ReadLPData(void* Buffer, int32_t MaxLen);
  // The Int32 count, then at most MaxLen code units and a 0 after them (Buffer holds MaxLen + 1).
  // The 8-bit form stores the units converted to the system code page.
  void ReadLPWideString(char16_t* Buffer, int32_t MaxLen);
  void ReadLPWideString(char* Buffer, int32_t MaxLen);
  // The same for bytes, with a 0 byte after them.
  void ReadLPAnsiString(char* Buffer, int32_t MaxLen);
  // The count and that many code units or bytes.
  String ReadWideString();
  AnsiString ReadAnsiString();
  // The zero-terminated wide text at the position (consumed with its terminator), at most MaxLen
  // units of it copied with a 0 after them; the 8-bit form after conversion.
  void ReadZTWideString(char16_t* Buffer, int32_t MaxLen);
  void ReadZTWideString(char* Buffer, int32_t MaxLen);
  // The address of the zero-terminated text at the position; the position moves past its
  // terminator. The wide text may stand at an odd address: copy it out bytewise.
  const void* GetPWideChar();
  const char* GetPAnsiChar();
  // Moves the position by Size bytes (back for a negative Size), within the stream.
  void Skip(int32_t Size);

  // ---- the readers above into values, for callers that read a whole reply before storing any
  // of it ----
  String ReadLPWide(int32_t MaxLen);
  AnsiString ReadLPAnsi(int32_t MaxLen);
  std::vector<uint8_t> ReadLPBytes(int32_t MaxLen);
  String ReadZTWide(int32_t MaxLen);

 private:
  // The bytes left from the position.
  int64_t Remaining();
  // Raises unless Count bytes are left.
  void Need(int64_t Count);
  // The Int32 count of a length-prefixed field, checked against the bytes left (Unit bytes each).
  int32_t ReadCount(int32_t Unit);
  // The units of a zero-terminated wide text at the position, without its terminator.
  int64_t WideTextUnits();

  TdwMemoryStream& FStream;
};

}  // namespace doz
