// DozChecksum: the CRC-32 the flush journal is summed with, the one of zlib's crc32 (the
// reflected polynomial 0xEDB88320) bit for bit, computed with the processor's carry-less
// multiply where it has one (many times zlib's speed on the long runs of saved bytes a flush
// sums) and by zlib elsewhere. Part of a stored format: never change what it answers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace doz {

// The CRC-32 of Size bytes at Data continued from Crc (0 to start), as zlib's crc32_z answers;
// no bytes answer Crc, also at a null Data (where zlib answers 0).
uint32_t Crc32(uint32_t Crc, const uint8_t* Data, size_t Size);

}  // namespace doz
