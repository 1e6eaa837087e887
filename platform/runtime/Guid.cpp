// Guid: GUID text and random GUIDs.
#include "platform/runtime/Guid.h"

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlRandom.h"

namespace rtl {
namespace {

// Turns a TGUID into braced hexadecimal text and back, compares two of them and draws new ones
// from the shared generator. Parsing goes from the fixed layout check in TryStringToGUID through
// ReadHex to HexValue, where -1 marks a character that is no hex digit; StringToGUID only adds the
// exception. The writer pads each part to full width, so its text has exactly the 38 characters
// the parser demands.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false on a non-hex character.
bool ReadHex(std::u16string_view s, size_t pos, int digits, uint64_t& value) {
  // Has no bounds check of its own: the caller must have verified the length. "1F" gives 1, then 1
  // * 16 + 15 = 31.
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexValue(s[pos + i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

bool operator==(const TGUID& a, const TGUID& b) {
  if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.D4[i] != b.D4[i]) return false;
  return true;
}

String GUIDToString(const TGUID& guid) {
  String r = u"{" + IntToHex(guid.D1, 8) + u"-" + IntToHex(guid.D2, 4) + u"-" +
             IntToHex(guid.D3, 4) + u"-";
  for (int i = 0; i < 8; ++i) {
    // D4 is split two bytes and six bytes, so the last dash falls before its third byte.
    if (i == 2) r += u'-';
    r += IntToHex(guid.D4[i], 2);
  }
  return r + u"}";
}

bool TryStringToGUID(std::u16string_view s, TGUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (s.size() != 38 || s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' ||
      s[19] != u'-' || s[24] != u'-')
    return false;
  // Filled apart from `guid`, which therefore keeps its old value when a later digit is bad.
  TGUID g;
  uint64_t v;
  if (!ReadHex(s, 1, 8, v)) return false;
  g.D1 = static_cast<uint32_t>(v);
  if (!ReadHex(s, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  // Text offsets of the D4 bytes; the step from 22 to 25 jumps over the dash at 24.
  static constexpr size_t kD4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kD4Pos[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

TGUID StringToGUID(std::u16string_view s) {
  TGUID g;
  if (!TryStringToGUID(s, g))
    throw EConvertError(u"'" + String(s) + u"' nem érvényes GUID érték");
  return g;
}

TGUID CreateGUID() {
  TGUID g;
  // Random excludes its upper bound, so the first call alone never gives 0xFFFFFFFF; flipping the
  // top bit at random makes that value reachable too (0x7FFFFFFF ^ 0x80000000).
  g.D1 = Random(0xFFFFFFFFu) ^ (Random(2) << 31);
  g.D2 = static_cast<uint16_t>(Random(0x10000));
  g.D3 = static_cast<uint16_t>(0x4000 | Random(0x1000));  // version 4
  for (auto& b : g.D4) b = static_cast<uint8_t>(Random(0x100));
  // Must follow the loop, which would overwrite it. Keeps six random bits under the fixed top bits
  // 10: 0xE7 becomes 0xA7.
  g.D4[0] = static_cast<uint8_t>(0x80 | (g.D4[0] & 0x3F));  // RFC 4122 variant
  return g;
}

}  // namespace rtl
