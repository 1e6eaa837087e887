// UUCode: UU line encoding and decoding.
#include "platform/archive/UUCode.h"

namespace archive {
namespace {

char Encode6(unsigned value) { return value == 0 ? '`' : static_cast<char>(value + 32); }

unsigned Decode6(char c) {
  // The grave accent is 96, one above '_' (95), so it has to be taken before the range test, which
  // would refuse it.
  if (c == '`') return 0;
  if (c < ' ' || c > '_') throw EArchiveError(u"Not a UU encoded line: bad character");
  return static_cast<unsigned>(c - ' ') & 0x3F;
}

}  // namespace

std::string UUEncodeLine(std::string_view bytes) {
  if (bytes.size() > kUULineBytes) throw EArchiveError(u"A UU line carries at most 45 bytes");
  std::string out(1, Encode6(static_cast<unsigned>(bytes.size())));
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned group = 0;
    for (size_t k = 0; k < 3; ++k)
      group = group << 8 | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // "Cat" makes the group 0x436174, split from the top into 16, 54, 5 and 52 and written as
    // "0V%T".
    for (int shift = 18; shift >= 0; shift -= 6) out += Encode6(group >> shift & 0x3F);
  }
  return out;
}

std::string UUDecodeLine(std::string_view line) {
  if (line.empty()) throw EArchiveError(u"Not a UU encoded line: empty");
  const size_t count = Decode6(line[0]);
  // A length character can decode to as much as 63, so 46 to 63 are refused here.
  if (count > kUULineBytes) throw EArchiveError(u"Not a UU encoded line: length out of range");
  const size_t groups = (count + 2) / 3;
  // Keeps the reads below, up to index 4 * groups, within the line.
  if (line.size() < 1 + 4 * groups) throw EArchiveError(u"Not a UU encoded line: cut short");
  std::string out;
  out.reserve(groups * 3);
  for (size_t g = 0; g < groups; ++g) {
    unsigned group = 0;
    for (size_t k = 0; k < 4; ++k) group = group << 6 | Decode6(line[1 + 4 * g + k]);
    for (int shift = 16; shift >= 0; shift -= 8) out += static_cast<char>(group >> shift & 0xFF);
  }
  // Whole groups were decoded, so filler is cut off: a count of 4 takes 2 groups, 6 bytes, of
  // which 4 stay.
  out.resize(count);
  return out;
}

}  // namespace archive
