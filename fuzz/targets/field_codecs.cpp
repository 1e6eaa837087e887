// Record field codecs over any bytes: every reader decodes any field image without touching a
// byte outside the field (the buffer is the field, exactly), and what a reader gives, its writer
// encodes into a field that reads back the same (null stays null).
// Input: byte 1 the field kind, byte 2 level and flag, byte 3 the size of string fields, the
// rest the field image.
#include <cstring>
#include <vector>

#include "engine/foundation/DozFieldCodecs.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

struct TField {
  std::vector<uint8_t> Image;
  int32_t Size;
  bool HasNullByte;
  int16_t Level;
};

// Reads the field with Read, writes the value into a fresh field with Write, reads that back:
// the same presence and (when present) the same value.
template <typename T, typename TRead, typename TWrite, typename TSame>
void RoundTrip(const TField& F, TRead Read, TWrite Write, TSame Same) {
  T value{};
  const bool has = Read(F.Image.data(), F.Size, F.HasNullByte, F.Level, value);
  std::vector<uint8_t> fresh(static_cast<size_t>(F.Size), 0);
  try {
    Write(fresh.data(), F.Size, F.HasNullByte, F.Level, value, !has);
  } catch (const Exception&) {
    return;  // a value the field cannot hold is refused
  }
  T again{};
  const bool hasAgain = Read(fresh.data(), F.Size, F.HasNullByte, F.Level, again);
  if (F.HasNullByte) dozfuzz::Require(hasAgain == has, "a field keeps its null state");
  if (has && hasAgain) dozfuzz::Require(Same(value, again), "a field value reads back");
}

template <typename T>
bool Equal(const T& A, const T& B) {
  return A == B;
}
bool SameBits(const double& A, const double& B) { return std::memcmp(&A, &B, sizeof A) == 0; }
bool SameGuid(const TGUID& A, const TGUID& B) { return std::memcmp(&A, &B, sizeof A) == 0; }
bool SameStamp(const TDozTimeStamp& A, const TDozTimeStamp& B) {
  return A.Date == B.Date && A.Time == B.Time;
}

// Adapters with the codecs' argument order at offset 0.
#define DOZ_READER(Fn)                                                                 \
  [](const uint8_t* B, int32_t S, bool N, int16_t L, auto& V) { return Fn(B, 0, S, N, L, V); }
#define DOZ_WRITER(Fn)                                                                    \
  [](uint8_t* B, int32_t S, bool N, int16_t L, const auto& V, bool Null) { Fn(B, 0, S, N, L, V, Null); }

}  // namespace

DOZ_FUZZ_TARGET(field_codecs) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t kind = in.Byte() % 13;
  const uint8_t flags = in.Byte();
  const int16_t level = static_cast<int16_t>(1 + flags % 6);
  const bool hasNullByte = (flags & 8) != 0 && kind != 11;  // a link never has a flag
  const int32_t stringData = 1 + in.Byte() * 3;  // up to 766 bytes: both prefix widths
  static constexpr int32_t kDataSizes[] = {1, 2, 4, 8, 8, 16, 0, 8, 1, 0, 0, 4, 1};
  int32_t dataSize = kDataSizes[kind];
  if (kind == 6) dataSize = (flags & 0x30) == 0 ? 2 : (flags & 0x30) == 0x10 ? 4 : 8;  // time
  if (kind == 9) dataSize = stringData;
  if (kind == 10) dataSize = 2 + (stringData - 1) / 3 * 2;  // a prefix and whole code units
  TField f{{}, dataSize + (hasNullByte ? 1 : 0), hasNullByte, level};
  const std::string_view image = in.Bytes(static_cast<size_t>(f.Size));
  f.Image.assign(image.begin(), image.end());
  f.Image.resize(static_cast<size_t>(f.Size), 0);

  IsFieldNull(f.Image.data(), 0, 0, f.Size, hasNullByte, level);
  switch (kind) {
    case 0: RoundTrip<uint8_t>(f, DOZ_READER(ReadUInt8Field), DOZ_WRITER(WriteUInt8Field), Equal<uint8_t>); break;
    case 1: RoundTrip<int16_t>(f, DOZ_READER(ReadInt16Field), DOZ_WRITER(WriteInt16Field), Equal<int16_t>); break;
    case 2: RoundTrip<int32_t>(f, DOZ_READER(ReadInt32Field), DOZ_WRITER(WriteInt32Field), Equal<int32_t>); break;
    case 3: RoundTrip<int64_t>(f, DOZ_READER(ReadInt64Field), DOZ_WRITER(WriteInt64Field), Equal<int64_t>); break;
    case 4: RoundTrip<double>(f, DOZ_READER(ReadDoubleField), DOZ_WRITER(WriteDoubleField), SameBits); break;
    case 5: RoundTrip<TGUID>(f, DOZ_READER(ReadGuidField), DOZ_WRITER(WriteGuidField), SameGuid); break;
    case 6: RoundTrip<int64_t>(f, DOZ_READER(ReadTimeField), DOZ_WRITER(WriteTimeField), Equal<int64_t>); break;
    case 7: RoundTrip<TDozTimeStamp>(f, DOZ_READER(ReadTimeStampField), DOZ_WRITER(WriteTimeStampField), SameStamp); break;
    case 8: RoundTrip<char>(f, DOZ_READER(ReadCharField), DOZ_WRITER(WriteCharField), Equal<char>); break;
    case 9: {
      // Below level 2 the field is in code page 850 and the text in 1252: no exact round trip.
      const char* p = nullptr;
      int32_t len = 0;
      if (ReadAnsiStringFieldRef(f.Image.data(), 0, f.Size, hasNullByte, level, p, len))
        dozfuzz::Require(len >= 0 && p >= reinterpret_cast<const char*>(f.Image.data()) &&
                             p + len <= reinterpret_cast<const char*>(f.Image.data()) + f.Size,
                         "a string reference stays inside its field");
      if (level >= 2)
        RoundTrip<AnsiString>(f, DOZ_READER(ReadAnsiStringField), DOZ_WRITER(WriteAnsiStringField), Equal<AnsiString>);
      else
        RoundTrip<AnsiString>(f, DOZ_READER(ReadAnsiStringField), DOZ_WRITER(WriteAnsiStringField),
                              [](const AnsiString& a, const AnsiString& b) { return a.size() == b.size(); });
      break;
    }
    case 10: {
      const uint8_t* p = nullptr;
      int32_t len = 0;
      if (ReadWideStringFieldRef(f.Image.data(), 0, f.Size, hasNullByte, level, p, len))
        dozfuzz::Require(len >= 0 && p >= f.Image.data() && p + 2 * len <= f.Image.data() + f.Size,
                         "a wide string reference stays inside its field");
      RoundTrip<String>(f, DOZ_READER(ReadWideStringField), DOZ_WRITER(WriteWideStringField), Equal<String>);
      break;
    }
    case 11: {
      int32_t link = 0;
      ReadLinkField(f.Image.data(), 0, f.Size, (flags & 16) != 0, level, link);
      RoundTrip<int32_t>(f, DOZ_READER(ReadInt32Field), DOZ_WRITER(WriteLinkField), Equal<int32_t>);
      break;
    }
    default: {
      uint8_t value = 0;
      ReadEnumField(f.Image.data(), 0, f.Size, hasNullByte, level, value);
      break;
    }
  }
}
