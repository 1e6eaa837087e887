// dwEncryption: encryption objects, the fast cipher, key derivation, scramblers and the cryptor.
#include "engine/foundation/dwEncryption.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// 1 where a byte has an even number of set bits.
constexpr std::array<uint8_t, 256> MakeEvenParity() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = std::popcount(static_cast<unsigned>(i)) % 2 == 0;
  return t;
}
constexpr std::array<uint8_t, 256> kEvenParity = MakeEvenParity();

// One pass of the fast cipher over the buffer, from the first byte to the last or backwards.
// Two 16-bit registers, A (low half of the key) and B (high half), restart with every pass.
// Before each byte: (A:B) += (a2:a1) as one 32-bit number; A shifts left taking B's bottom bit,
// B shifts right taking A's old top bit; when the low byte of A has even parity, A ^= m1,
// B ^= m2, the high byte of A and the low byte of B trade places and B rotates right by one.
// Then the byte: c = p + high(B) (decryption p = c - high(B)); low(A) ^= c; high(B) ^= low(A).
// Written as one loop without helper calls: an unoptimised build would call them per byte.
void FastPass(uint8_t* data, size_t n, uint32_t key, const TFastPassConstants& k, bool backward,
              bool decrypt) {
  const uint8_t* evenParity = kEvenParity.data();
  const uint32_t addend = (uint32_t{k.a2} << 16) | k.a1;
  const uint32_t m1 = k.m1, m2 = k.m2;
  uint32_t a = key & 0xFFFF, b = key >> 16;
  uint8_t* p = backward ? data + n - 1 : data;
  const ptrdiff_t step = backward ? -1 : 1;
  for (size_t left = n; left > 0; --left, p += step) {
    const uint32_t pair = ((a << 16) | b) + addend;  // mod 2^32
    a = pair >> 16;
    b = pair & 0xFFFF;
    const uint32_t shiftedA = ((a << 1) | (b & 1)) & 0xFFFF;
    b = (b >> 1) | (a & 0x8000);
    a = shiftedA;
    if (evenParity[a & 0xFF]) {
      a ^= m1;
      b ^= m2;
      const uint32_t highOfA = a >> 8, lowOfB = b & 0xFF;
      a = (a & 0x00FF) | (lowOfB << 8);
      b = (b & 0xFF00) | highOfA;
      b = ((b >> 1) | (b << 15)) & 0xFFFF;
    }
    const uint8_t in = *p;
    const uint8_t cipher = decrypt ? in : static_cast<uint8_t>(in + (b >> 8));
    *p = decrypt ? static_cast<uint8_t>(in - (b >> 8)) : cipher;
    a ^= cipher;
    b ^= (a & 0xFF) << 8;
  }
}

// The three passes of the fast cipher, the middle one backwards; decryption undoes them in the
// opposite order.
void FastCipher(void* data, int32_t size, uint32_t key, bool decrypt) {
  if (size <= 0) return;
  auto* p = static_cast<uint8_t*>(data);
  const auto n = static_cast<size_t>(size);
  for (int i = 0; i < 3; ++i) {
    const int pass = decrypt ? 2 - i : i;
    FastPass(p, n, key, kFastCipherPasses[pass], pass == 1, decrypt);
  }
}

// The text after the last semicolon, or the whole text without one.
String TextAfterLastSemicolon(const String& key) {
  const size_t p = key.rfind(u';');
  return p == String::npos ? key : key.substr(p + 1);
}

constexpr size_t kPasswordLength = 10;
constexpr int kCheckIntegers = 1000;  // IsCorrectEncryption's probe: 0..999, 32-bit each

}  // namespace

// ================================ Encryption objects ================================

void TDozNoEncryption::EncryptBlock(void*, int32_t) {}
void TDozNoEncryption::DecryptBlock(void*, int32_t) {}

// The whole length is processed: counting it in 16 bits would leave a buffer of 65536 bytes in
// clear while reporting it encrypted. Lengths 1 to 65535 give the same bytes either way.
void TDozFastEncryption::EncryptBlock(void* data, int32_t size) {
  FastCipher(data, size, FKey, false);
}

void TDozFastEncryption::DecryptBlock(void* data, int32_t size) {
  FastCipher(data, size, FKey, true);
}

TDozDCPEncryption::TDozDCPEncryption(std::unique_ptr<TDCP_blockcipher> cipher,
                                     const String& passPhrase)
    : FCipher(std::move(cipher)) {
  std::vector<uint8_t> units(passPhrase.size() * 2);
  for (size_t i = 0; i < passPhrase.size(); ++i) {
    units[2 * i] = static_cast<uint8_t>(passPhrase[i]);
    units[2 * i + 1] = static_cast<uint8_t>(passPhrase[i] >> 8);
  }
  std::array<uint8_t, TDCP_md5::kDigestBytes> digest;
  TDCP_md5 md5;
  md5.Init();
  md5.Update(units.data(), units.size());
  md5.Final(digest.data());
  FCipher->Init(digest.data(), 8 * TDCP_md5::kDigestBytes, nullptr);
  explicit_bzero(digest.data(), digest.size());
  explicit_bzero(units.data(), units.size());
}

void TDozDCPEncryption::EncryptBlock(void* data, int32_t size) {
  if (size <= 0) return;
  FCipher->Reset();
  FCipher->Encrypt(data, data, static_cast<size_t>(size));
}

void TDozDCPEncryption::DecryptBlock(void* data, int32_t size) {
  if (size <= 0) return;
  FCipher->Reset();
  FCipher->Decrypt(data, data, static_cast<size_t>(size));
}

TDozBlowfishEncryption::TDozBlowfishEncryption(const String& passPhrase)
    : TDozDCPEncryption(std::make_unique<TDCP_blowfish>(), passPhrase) {}

TDozRijndaelEncryption::TDozRijndaelEncryption(const String& passPhrase)
    : TDozDCPEncryption(std::make_unique<TDCP_rijndael>(), passPhrase) {}

// ================================ Key derivation, scramblers ================================

uint32_t HashKeyText(const String& text) {
  uint32_t h = kHashKeyTextStart;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    h += (i % 2 == 0) ? (c << 16) : c;  // i is 0-based: even i is an odd position
    h = std::rotr(h, 8);
  }
  return h;
}

AnsiString ScrambleStringA(const AnsiString& text) {
  AnsiString result(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i)
    result[text.size() - 1 - i] = static_cast<char>(~static_cast<uint8_t>(text[i]));
  return result;
}

String ScrambleStringW(const String& text) {
  String result(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    result[text.size() - 1 - i] = static_cast<char16_t>(~text[i]);
  return result;
}

// ================================ TdwCryptor ================================

std::unique_ptr<TDozEncryption> TdwCryptor::CreateEncryption() const {
  if (FEncryptionMethod != emNone && FKey.empty()) return nullptr;
  switch (FEncryptionMethod) {
    case emNone:
    case emProtection:
      return std::make_unique<TDozNoEncryption>();
    case emClassic1: {
      int32_t code = 0;
      if (!TryStrToInt(TextAfterLastSemicolon(FKey), code)) return nullptr;
      return std::make_unique<TDozFastEncryption>(static_cast<uint32_t>(code));
    }
    case emClassic5:
      return std::make_unique<TDozFastEncryption>(HashKeyText(TextAfterLastSemicolon(FKey)));
    case emFast:
      return std::make_unique<TDozFastEncryption>(HashKeyText(FKey));
    case emBlowfish:
      return std::make_unique<TDozBlowfishEncryption>(FKey);
    case emRijndael:
      return std::make_unique<TDozRijndaelEncryption>(FKey);
  }
  return nullptr;  // a method value outside the enumeration
}

bool TdwCryptor::Initialize() {
  if (FEncryptionMethod != emNone && FKey.empty()) return false;
  FEncryption = CreateEncryption();
  return FEncryption != nullptr;
}

void TdwCryptor::Reset() {
  FEncryption.reset();
}

bool TdwCryptor::CanBeClassic() const {
  return FKey.find(u';') != String::npos;
}

String TdwCryptor::GetPassword() const {
  switch (FEncryptionMethod) {
    case emClassic1: {
      const size_t p = FKey.rfind(u';');
      if (p == String::npos) throw Exception(String(u"Invalid Key"));
      return UpperCase(std::u16string_view(FKey).substr(0, std::min(p, kPasswordLength)));
    }
    case emProtection:
      return FKey.substr(0, kPasswordLength);
    default:
      return String();
  }
}

bool TdwCryptor::IsCorrectEncryption(TDozEncryption* encryption) const {
  if (FEncryption == nullptr || encryption == nullptr) return false;
  std::array<uint8_t, 4 * kCheckIntegers> probe, expected;
  for (int i = 0; i < kCheckIntegers; ++i) TdwMemory::WriteInt32(expected.data(), 4 * i, i);
  probe = expected;
  FEncryption->EncryptBlock(probe.data(), static_cast<int32_t>(probe.size()));
  encryption->DecryptBlock(probe.data(), static_cast<int32_t>(probe.size()));
  return probe == expected;
}

}  // namespace doz
