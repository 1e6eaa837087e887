// DozChecksum: CRC-32 by folding with carry-less multiplies. The running remainder is carried
// in four 128-bit lanes that jump 512 bits ahead per step, are folded into one, then reduced
// to 64 and (Barrett) to 32 bits; the constants are powers of x modulo the polynomial for
// those distances. Bytes that do not fill 16 go through zlib.
#include "engine/storage/DozChecksum.h"

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DOZ_CRC_FOLDING 1
#endif

namespace doz {
namespace {

#ifdef DOZ_CRC_FOLDING
// Powers of x modulo P (bit-reflected, 33-bit values) for folding a lane 512 bits and 128 bits
// ahead and for the step from 64 to 32 bits, then P itself and its Barrett quotient.
alignas(16) const uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) const uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) const uint64_t kFold64[2] = {0x0163cd6124, 0x0000000000};
alignas(16) const uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

// Lane's 128 bits carried 128 bits (or, with kFold4, 512 bits) on and added to Next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i Lane, __m128i Constants,
                                                             __m128i Next) {
  const __m128i low = _mm_clmulepi64_si128(Lane, Constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(Lane, Constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), Next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const uint8_t* At) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
}

// The register form of the CRC (zlib's value inverted) after Size bytes, Size at least 64 and
// a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldedCrc(uint32_t Crc, const uint8_t* Data,
                                                            size_t Size) {
  __m128i x1 = _mm_xor_si128(Load(Data), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i x2 = Load(Data + 16), x3 = Load(Data + 32), x4 = Load(Data + 48);
  Data += 64;
  Size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  for (; Size >= 64; Data += 64, Size -= 64) {
    x1 = Fold(x1, k, Load(Data));
    x2 = Fold(x2, k, Load(Data + 16));
    x3 = Fold(x3, k, Load(Data + 32));
    x4 = Fold(x4, k, Load(Data + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  for (; Size >= 16; Data += 16, Size -= 16) x1 = Fold(x1, k, Load(Data));
  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
  // 64 bits to 32.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}
#endif

}  // namespace

uint32_t Crc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  // zlib answers 0 for no bytes at a null address, whatever the sum before.
  if (Size == 0) return Crc;
#ifdef DOZ_CRC_FOLDING
  if (Size >= 64 && CanFold()) {
    const size_t folded = Size & ~size_t{15};
    Crc = ~FoldedCrc(~Crc, Data, folded);
    Data += folded;
    Size -= folded;
  }
#endif
  return static_cast<uint32_t>(crc32_z(Crc, Data, Size));
}

}  // namespace doz

#undef DOZ_CRC_FOLDING
