// Guid: TGUID, its "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" text and creation of random
// (version 4) GUIDs from the process random generator.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/RtlString.h"

namespace rtl {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  friend bool operator==(const TGUID& a, const TGUID& b);
};

// Upper-case text "{D1-D2-D3-D4[0..1]-D4[2..7]}".
String GUIDToString(const TGUID& guid);
// Parses the text GUIDToString gives (either case of hex digits). Raises EConvertError
// "'<s>' nem érvényes GUID érték".
TGUID StringToGUID(std::u16string_view s);
bool TryStringToGUID(std::u16string_view s, TGUID& guid);
// A new random GUID (version 4, RFC 4122 variant).
TGUID CreateGUID();

}  // namespace rtl
