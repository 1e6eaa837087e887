// DozFormatter: the field encodings of the remote protocol (see the header).
#include "engine/session/DozFormatter.h"

#include <algorithm>
#include <cstring>

namespace doz {

// Computed from the current position at each call, so every read, write or Skip changes the
// answer; take the address again after moving.
uint8_t* TDozFormatter::DataPointer() {
  return static_cast<uint8_t*>(FStream.Memory()) + FStream.Position();
}

// ======== writers ========

void TDozFormatter::WriteData(const void* Data, int32_t Size) {
  if (Size > 0) FStream.WriteBuffer(Data, Size);
}

// A negative Len still gives a well-formed field: the prefix is written as 0 and WriteData then
// adds nothing.
void TDozFormatter::WriteLPData(const void* Data, int32_t Len) {
  WriteInt32(std::max(Len, 0));
  WriteData(Data, Len);
}

void TDozFormatter::WriteLPAnsiString(std::string_view Text) {
  WriteLPData(Text.data(), static_cast<int32_t>(Text.size()));
}

void TDozFormatter::WriteLPWideString(std::u16string_view Text) {
  // The prefix counts code units while WriteData takes bytes: "abc" gives the count 3 followed by
  // 6 bytes.
  WriteInt32(static_cast<int32_t>(Text.size()));
  WriteData(Text.data(), static_cast<int32_t>(Text.size() * 2));
}

void TDozFormatter::WriteLPWideString(std::string_view Text) {
  // Converting first makes the prefix count the UTF-16 units that are really written, which may
  // differ from the number of input bytes.
  WriteLPWideString(rtl::AnsiToUnicode(Text));
}

// A 0 unit inside Text is written like any other, and WideTextUnits would end the text there when
// reading it back.
void TDozFormatter::WriteZTWideString(std::u16string_view Text) {
  WriteData(Text.data(), static_cast<int32_t>(Text.size() * 2));
  WriteWord(0);
}

void TDozFormatter::WriteZTWideString(std::string_view Text) {
  WriteZTWideString(rtl::AnsiToUnicode(Text));
}

void TDozFormatter::WritePAnsiChar(std::string_view Text) {
  WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  WriteByte(0);
}

// ======== readers ========

int64_t TDozFormatter::Remaining() {
  return FStream.Size() - FStream.Position();
}

// Runs before the stream is touched, which is how a failed read leaves the position where it was.
void TDozFormatter::Need(int64_t Count) {
  if (Count > Remaining()) throw EDozFormatter();
}

int16_t TDozFormatter::ReadInt16() {
  int16_t V;
  ReadData(&V, 2);
  return V;
}

uint16_t TDozFormatter::ReadWord() {
  uint16_t V;
  ReadData(&V, 2);
  return V;
}

int32_t TDozFormatter::ReadInt32() {
  int32_t V;
  ReadData(&V, 4);
  return V;
}

int64_t TDozFormatter::ReadInt64() {
  int64_t V;
  ReadData(&V, 8);
  return V;
}

uint8_t TDozFormatter::ReadByte() {
  uint8_t V;
  ReadData(&V, 1);
  return V;
}

void TDozFormatter::ReadData(void* Buffer, int32_t Size) {
  if (Size <= 0) return;
  Need(Size);
  FStream.ReadBuffer(Buffer, Size);
}

// Checks the whole announced field before any reader applies its MaxLen. The product is formed in
// 64 bits because a large count times 2 would overflow an Int32 and could slip under the
// comparison.
int32_t TDozFormatter::ReadCount(int32_t Unit) {
  const int64_t Start = FStream.Position();
  const int32_t Count = ReadInt32();
  // A field that announces more than the reply holds is damaged, whatever the reader takes.
  if (Count < 0 || static_cast<int64_t>(Count) * Unit > Remaining()) {
    // ReadInt32 has already moved past the prefix, so the position goes back by hand to keep the
    // rule that a failed read moves nothing.
    FStream.SetPosition(Start);
    throw EDozFormatter();
  }
  return Count;
}

std::vector<uint8_t> TDozFormatter::ReadLPBytes(int32_t MaxLen) {
  // With a count of 10 and a MaxLen of 4, four bytes are taken and six stay ahead of the position;
  // the caller must skip them before reading the next field.
  const int32_t N = std::min(ReadCount(1), std::max(MaxLen, 0));
  std::vector<uint8_t> Bytes(static_cast<size_t>(N));
  ReadData(Bytes.data(), N);
  return Bytes;
}

String TDozFormatter::ReadLPWide(int32_t MaxLen) {
  const int32_t N = std::min(ReadCount(2), std::max(MaxLen, 0));
  String Text(static_cast<size_t>(N), u'\0');
  ReadData(Text.data(), N * 2);
  return Text;
}

AnsiString TDozFormatter::ReadLPAnsi(int32_t MaxLen) {
  const int32_t N = std::min(ReadCount(1), std::max(MaxLen, 0));
  AnsiString Text(static_cast<size_t>(N), '\0');
  ReadData(Text.data(), N);
  return Text;
}

int32_t TDozFormatter::ReadLPData(void* Buffer, int32_t MaxLen) {
  // Reading into a vector first lets a null Buffer consume the bytes and still learn their number.
  const std::vector<uint8_t> Bytes = ReadLPBytes(MaxLen);
  if (Buffer != nullptr && !Bytes.empty()) std::memcpy(Buffer, Bytes.data(), Bytes.size());
  return static_cast<int32_t>(Bytes.size());
}

void TDozFormatter::ReadLPWideString(char16_t* Buffer, int32_t MaxLen) {
  const String Text = ReadLPWide(MaxLen);
  std::copy(Text.begin(), Text.end(), Buffer);
  Buffer[Text.size()] = 0;
}

void TDozFormatter::ReadLPWideString(char* Buffer, int32_t MaxLen) {
  // One code unit gives one byte of the system code page.
  const AnsiString Text = rtl::UnicodeToAnsi(ReadLPWide(MaxLen));
  std::copy(Text.begin(), Text.end(), Buffer);
  Buffer[Text.size()] = 0;
}

void TDozFormatter::ReadLPAnsiString(char* Buffer, int32_t MaxLen) {
  const AnsiString Text = ReadLPAnsi(MaxLen);
  std::copy(Text.begin(), Text.end(), Buffer);
  Buffer[Text.size()] = 0;
}

String TDozFormatter::ReadWideString() {
  return ReadLPWide(INT32_MAX);
}

AnsiString TDozFormatter::ReadAnsiString() {
  return ReadLPAnsi(INT32_MAX);
}

// Looks at byte pairs from the position in steps of 2, so two zero bytes that straddle
// neighbouring units are no terminator: 41 00 00 00 gives 1 unit. Comparing bytes also avoids
// reading 16-bit values at an odd address. The position does not move.
int64_t TDozFormatter::WideTextUnits() {
  const uint8_t* P = DataPointer();
  const int64_t Left = Remaining();
  for (int64_t I = 0; I + 1 < Left; I += 2)
    if (P[I] == 0 && P[I + 1] == 0) return I / 2;
  throw EDozFormatter();  // no terminator before the end
}

String TDozFormatter::ReadZTWide(int32_t MaxLen) {
  const int64_t Units = WideTextUnits();
  const int64_t Taken = std::min<int64_t>(Units, std::max(MaxLen, 0));
  String Text(static_cast<size_t>(Taken), u'\0');
  std::memcpy(Text.data(), DataPointer(), static_cast<size_t>(Taken) * 2);
  // Skips the whole text whatever was copied, unlike the length-prefixed readers: 5 units with a
  // MaxLen of 3 copy 3 and move 12 bytes, the terminator included.
  Skip(static_cast<int32_t>((Units + 1) * 2));
  return Text;
}

void TDozFormatter::ReadZTWideString(char16_t* Buffer, int32_t MaxLen) {
  const String Text = ReadZTWide(MaxLen);
  std::copy(Text.begin(), Text.end(), Buffer);
  Buffer[Text.size()] = 0;
}

void TDozFormatter::ReadZTWideString(char* Buffer, int32_t MaxLen) {
  const AnsiString Text = rtl::UnicodeToAnsi(ReadZTWide(MaxLen));
  std::copy(Text.begin(), Text.end(), Buffer);
  Buffer[Text.size()] = 0;
}

const void* TDozFormatter::GetPWideChar() {
  // Taken before Skip moves the position. The result points into the stream's own memory, so it
  // lasts only as long as that memory does.
  const void* Text = DataPointer();
  Skip(static_cast<int32_t>((WideTextUnits() + 1) * 2));
  return Text;
}

const char* TDozFormatter::GetPAnsiChar() {
  const char* Text = reinterpret_cast<const char*>(DataPointer());
  const int64_t Left = Remaining();
  // The search is bounded by the bytes left, and a missing terminator raises before Skip, with the
  // position unchanged.
  const void* End = Left > 0 ? std::memchr(Text, 0, static_cast<size_t>(Left)) : nullptr;
  if (End == nullptr) throw EDozFormatter();
  Skip(static_cast<int32_t>(static_cast<const char*>(End) - Text + 1));
  return Text;
}

void TDozFormatter::Skip(int32_t Size) {
  // The sum is 64-bit and both ends are checked before the position changes; landing exactly on
  // the end is allowed.
  const int64_t Target = FStream.Position() + Size;
  if (Target < 0 || Target > FStream.Size()) throw EDozFormatter();
  FStream.SetPosition(Target);
}

}  // namespace doz
