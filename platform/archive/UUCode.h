// UUCode: the classic UU line encoding of the updater's information file. One line carries up
// to 45 bytes: a length character, then four characters per group of three bytes, each
// standing for six bits (most significant first) as the value plus 32, except that 0 is
// written as the grave accent "`". A last group of one or two bytes is filled with zero bits.
#pragma once
#include <string>
#include <string_view>

#include "platform/archive/Zip.h"

namespace archive {

// Longest plain line one encoded line carries (stored format).
inline constexpr size_t kUULineBytes = 45;

// The encoded line of `bytes` (without line end). REQUIRES: bytes.size() <= kUULineBytes.
std::string UUEncodeLine(std::string_view bytes);

// The bytes of one encoded line. A blank stands for 0 as the grave accent does; characters
// after the line's groups are ignored. Raises EArchiveError when a character lies outside
// the code or the line is shorter than its length character says.
std::string UUDecodeLine(std::string_view line);

}  // namespace archive
