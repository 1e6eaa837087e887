// UU lines: any line decodes to at most 45 bytes or raises EArchiveError; the bytes decoded
// encode to a line that decodes to them again; any plain line of up to 45 bytes round-trips.
// Input: the encoded line.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/archive/UUCode.h"

DOZ_FUZZ_TARGET(uu_decode) {
  const std::string line(reinterpret_cast<const char*>(Data), Size);
  try {
    const std::string plain = archive::UUDecodeLine(line);
    dozfuzz::Require(plain.size() <= archive::kUULineBytes, "a line decodes to at most 45 bytes");
    dozfuzz::Require(archive::UUDecodeLine(archive::UUEncodeLine(plain)) == plain, "decoded bytes round-trip");
  } catch (const archive::EArchiveError&) {
  }
  const std::string plain = line.substr(0, archive::kUULineBytes);
  dozfuzz::Require(archive::UUDecodeLine(archive::UUEncodeLine(plain)) == plain, "a plain line round-trips");
}
