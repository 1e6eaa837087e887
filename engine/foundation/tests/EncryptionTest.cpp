// Tests of page and block encryption: round trips of every method, key derivation, the cryptor's
// password and key checks, the scramblers and the fast cipher's handling of long buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "engine/foundation/dwEncryption.h"
#include "engine/foundation/tests/OpenSslReference.h"

namespace doz {
namespace {

using reference::Bytes;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

std::unique_ptr<TdwCryptor> MakeCryptor(TdwEncryptionMethod method, const String& key) {
  auto cryptor = std::make_unique<TdwCryptor>();
  cryptor->SetEncryptionMethod(method);
  cryptor->SetKey(key);
  return cryptor;
}

std::unique_ptr<TDozEncryption> MakeEncryption(TdwEncryptionMethod method, const String& key) {
  return MakeCryptor(method, key)->CreateEncryption();
}

Bytes Encrypted(TDozEncryption& e, Bytes data) {
  e.EncryptBlock(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

struct MethodCase {
  TdwEncryptionMethod method;
  const char16_t* key;
  const char16_t* otherKey;  // a different key of the same method
  bool changesData;
  // Whether the method goes through every length. The methods that share an encryption class
  // with one that does (emClassic1 and emClassic5 with emFast) differ from it only in the key,
  // which ClassicKeysComeFromTheTextAfterTheLastSemicolon checks; they take the lengths around
  // the block and page boundaries.
  bool everyLength;
};

const MethodCase kMethods[] = {
    {emNone, u"", u"", false, true},
    {emProtection, u"secret", u"other", false, true},
    {emClassic1, u"secret;12345", u"secret;12346", true, false},
    {emClassic5, u"secret;code", u"secret;cold", true, false},
    {emFast, u"pass phrase", u"pass phrasf", true, true},
    {emBlowfish, u"pass phrase", u"pass phrasf", true, true},
    {emRijndael, u"pass phrase", u"pass phrasf", true, true},
};

TEST(Encryption, EveryMethodRoundTripsEveryLengthUpTo9000) {
  constexpr size_t kMax = 9000;
  std::vector<size_t> every(kMax + 1);
  std::iota(every.begin(), every.end(), size_t{0});
  std::vector<size_t> boundaries{0, kMax};
  for (size_t edge : {8u, 16u, 256u, 4096u, 8192u})
    for (size_t n : {edge - 1, edge, edge + 1}) boundaries.push_back(n);
  const Bytes plain = RandomBytes(kMax, 1);
  Bytes buf(kMax);
  for (const auto& m : kMethods) {
    auto e = MakeEncryption(m.method, m.key);
    ASSERT_NE(nullptr, e) << int(m.method);
    const std::vector<size_t>& lengths = m.everyLength ? every : boundaries;
    size_t unchanged = 0;
    for (size_t n : lengths) {
      std::copy_n(plain.begin(), n, buf.begin());
      e->EncryptBlock(buf.data(), static_cast<int32_t>(n));
      if (std::equal(buf.begin(), buf.begin() + n, plain.begin())) ++unchanged;
      e->DecryptBlock(buf.data(), static_cast<int32_t>(n));
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + n, plain.begin()))
          << "method " << int(m.method) << " length " << n;
    }
    if (m.changesData) {
      EXPECT_LT(unchanged, 5u) << "method " << int(m.method);  // length 0, rare 1-byte chance
    } else {
      EXPECT_EQ(lengths.size(), unchanged) << "method " << int(m.method);
    }
  }
}

// The standard methods are the published ciphers in the engine's CBC, keyed by the MD5 digest of
// the pass phrase's UTF-16 code units, low byte first; checked against libcrypto.
TEST(Encryption, StandardMethodsAgreeWithLibcrypto) {
  for (const char16_t* phrase : {u"pass phrase", u"Jelszó ő", u"x"}) {
    Bytes units;
    for (const char16_t* c = phrase; *c != 0; ++c) {
      units.push_back(static_cast<uint8_t>(*c));
      units.push_back(static_cast<uint8_t>(*c >> 8));
    }
    const Bytes key = reference::OpenSslMd5(units);
    auto aesBlock = [&](const Bytes& in) { return reference::OpenSslAesEcb(key, in); };
    auto bfBlock = [&](const Bytes& in) { return reference::OpenSslBlowfishEcb(key, in); };
    for (size_t n : {4096u, 4100u, 13u}) {
      const Bytes plain = RandomBytes(n, static_cast<uint32_t>(n));
      EXPECT_EQ(reference::ReferenceCbc(aesBlock, 16, plain),
                Encrypted(*MakeEncryption(emRijndael, phrase), plain))
          << n;
      EXPECT_EQ(reference::ReferenceCbc(bfBlock, 8, plain),
                Encrypted(*MakeEncryption(emBlowfish, phrase), plain))
          << n;
    }
  }
}

TEST(Encryption, WrongKeyIsToldFromTheRightOne) {
  for (const auto& m : kMethods) {
    auto cryptor = MakeCryptor(m.method, m.key);
    ASSERT_TRUE(cryptor->Initialize()) << int(m.method);
    auto same = MakeEncryption(m.method, m.key);
    auto other = MakeEncryption(m.method, m.otherKey);
    EXPECT_TRUE(cryptor->IsCorrectEncryption(same.get())) << int(m.method);
    EXPECT_EQ(!m.changesData, cryptor->IsCorrectEncryption(other.get())) << int(m.method);
  }
  // Same key, another method; and an encrypting cryptor against a plain file.
  auto blowfish = MakeCryptor(emBlowfish, u"pass phrase");
  ASSERT_TRUE(blowfish->Initialize());
  EXPECT_FALSE(blowfish->IsCorrectEncryption(MakeEncryption(emRijndael, u"pass phrase").get()));
  EXPECT_FALSE(blowfish->IsCorrectEncryption(MakeEncryption(emNone, u"").get()));
  EXPECT_FALSE(blowfish->IsCorrectEncryption(nullptr));
  // An uninitialised cryptor holds no object to compare with.
  EXPECT_FALSE(MakeCryptor(emBlowfish, u"pass phrase")
                   ->IsCorrectEncryption(MakeEncryption(emBlowfish, u"pass phrase").get()));
}

TEST(Encryption, WrongKeyDecryptsToOtherBytes) {
  const Bytes plain = RandomBytes(4096, 2);
  for (const auto& m : kMethods) {
    if (!m.changesData) continue;
    Bytes buf = Encrypted(*MakeEncryption(m.method, m.key), plain);
    MakeEncryption(m.method, m.otherKey)->DecryptBlock(buf.data(), 4096);
    EXPECT_NE(plain, buf) << int(m.method);
  }
}

TEST(Encryption, PageEncryptsToTheSameBytesOnEveryCall) {
  const Bytes page = RandomBytes(4096, 3);
  for (auto method : {emBlowfish, emRijndael, emFast}) {
    auto e = MakeEncryption(method, u"key");
    EXPECT_EQ(Encrypted(*e, page), Encrypted(*e, page)) << int(method);
  }
}

TEST(Encryption, ClassicKeysComeFromTheTextAfterTheLastSemicolon) {
  const Bytes data = RandomBytes(100, 4);
  // emClassic1: the integer after the last semicolon, also with several semicolons.
  auto a = MakeEncryption(emClassic1, u"pw;x;42");
  ASSERT_NE(nullptr, a);
  TDozFastEncryption byCode(42);
  EXPECT_EQ(Encrypted(byCode, data), Encrypted(*a, data));
  auto negative = MakeEncryption(emClassic1, u"pw;-7");
  ASSERT_NE(nullptr, negative);
  TDozFastEncryption byNegative(static_cast<uint32_t>(-7));
  EXPECT_EQ(Encrypted(byNegative, data), Encrypted(*negative, data));
  EXPECT_EQ(nullptr, MakeEncryption(emClassic1, u"pw;42x"));
  EXPECT_EQ(nullptr, MakeEncryption(emClassic1, u"pw;"));
  EXPECT_EQ(nullptr, MakeEncryption(emClassic1, u"pw;99999999999"));
  // Without a semicolon the whole text is the code.
  ASSERT_NE(nullptr, MakeEncryption(emClassic1, u"42"));
  EXPECT_EQ(Encrypted(byCode, data), Encrypted(*MakeEncryption(emClassic1, u"42"), data));
  // emClassic5 after the last semicolon equals emFast of that text.
  EXPECT_EQ(Encrypted(*MakeEncryption(emFast, u"code"), data),
            Encrypted(*MakeEncryption(emClassic5, u"pw;a;code"), data));
  EXPECT_EQ(Encrypted(*MakeEncryption(emFast, u"code"), data),
            Encrypted(*MakeEncryption(emClassic5, u"code"), data));
  TDozFastEncryption fast(HashKeyText(u"code"));
  EXPECT_EQ(Encrypted(fast, data), Encrypted(*MakeEncryption(emFast, u"code"), data));
}

TEST(Encryption, MissingKeyOrUnknownMethodGivesNoObject) {
  for (auto method : {emProtection, emClassic1, emClassic5, emFast, emBlowfish, emRijndael}) {
    auto cryptor = MakeCryptor(method, u"");
    EXPECT_EQ(nullptr, cryptor->CreateEncryption()) << int(method);
    EXPECT_FALSE(cryptor->Initialize()) << int(method);
    EXPECT_EQ(nullptr, cryptor->Encryption());
  }
  auto none = MakeCryptor(emNone, u"");
  EXPECT_TRUE(none->Initialize());
  EXPECT_NE(nullptr, none->Encryption());
  none->Reset();
  EXPECT_EQ(nullptr, none->Encryption());
  EXPECT_EQ(nullptr, MakeEncryption(static_cast<TdwEncryptionMethod>(7), u"key"));
  EXPECT_FALSE(MakeCryptor(emClassic1, u"pw;abc")->Initialize());
  EXPECT_TRUE(MakeCryptor(emClassic1, u"pw;1")->Initialize());
}

TEST(Encryption, CryptorStartsEmptyAndKeepsItsObjectUntilReset) {
  TdwCryptor c;
  EXPECT_EQ(emNone, c.EncryptionMethod());
  EXPECT_EQ(u"", c.Key());
  EXPECT_EQ(nullptr, c.Encryption());
  c.SetEncryptionMethod(emFast);
  c.SetKey(u"one");
  ASSERT_TRUE(c.Initialize());
  TDozEncryption* first = c.Encryption();
  c.SetKey(u"two");
  EXPECT_EQ(first, c.Encryption());
  EXPECT_TRUE(c.IsCorrectEncryption(MakeEncryption(emFast, u"one").get()));
}

TEST(Encryption, CanBeClassicWhenTheKeyHoldsASemicolon) {
  EXPECT_TRUE(MakeCryptor(emFast, u"a;b")->CanBeClassic());
  EXPECT_TRUE(MakeCryptor(emFast, u";")->CanBeClassic());
  EXPECT_FALSE(MakeCryptor(emFast, u"ab")->CanBeClassic());
}

TEST(Encryption, PasswordFollowsTheMethod) {
  struct Case {
    TdwEncryptionMethod method;
    const char16_t* key;
    const char16_t* password;
  } cases[] = {
      {emClassic1, u"abcdefghijklmnop;x;12", u"ABCDEFGHIJ"},
      {emClassic1, u"pwörd;12", u"PWöRD"},  // a to z only
      {emClassic1, u";12", u""},
      {emProtection, u"abcdefghijklmnop;12", u"abcdefghij"},
      {emProtection, u"short", u"short"},
      {emNone, u"abc;1", u""},
      {emClassic5, u"abc;1", u""},
      {emFast, u"abc;1", u""},
      {emBlowfish, u"abc", u""},
      {emRijndael, u"abc", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.password, MakeCryptor(c.method, c.key)->Password());
  EXPECT_THAT([&] { MakeCryptor(emClassic1, u"nosemicolon")->GetPassword(); },
              testing::ThrowsMessage<Exception>(testing::StrEq("Invalid Key")));
}

TEST(Encryption, HashKeyTextAddsOddPositionsHighAndRotates) {
  // The rule from the start value (the hash of the empty text): odd 1-based positions are added
  // shifted 16 bits left, even ones as they are, and the sum is rotated right by 8 each time.
  const uint32_t start = HashKeyText(u"");
  EXPECT_EQ(kHashKeyTextStart, start);
  const uint32_t one = std::rotr(start + (uint32_t{u'A'} << 16), 8);
  EXPECT_EQ(one, HashKeyText(u"A"));
  EXPECT_EQ(std::rotr(one + u'\x151', 8), HashKeyText(u"A\x151"));
  EXPECT_NE(HashKeyText(u"AB"), HashKeyText(u"BA"));
}

TEST(Encryption, FastCipherBytesAreAStoredFormat) {
  // Tables encrypted with the fast and classic methods depend on these exact bytes: they pin the
  // constants, which the tests against the cipher's definition take from the code.
  Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  TDozFastEncryption fast(0x12345678);
  fast.EncryptBlock(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ((Bytes{0x1C, 0xEA, 0xEE, 0xD6, 0xE6, 0x1E, 0xCA, 0x71, 0x00, 0x90}), data);
  EXPECT_EQ(3632927569u, HashKeyText(u"Film"));
}

TEST(Encryption, FastCipherLeavesAnEmptyBufferAlone) {
  uint8_t byte = 0x5A;
  TDozFastEncryption fast(1);
  fast.EncryptBlock(&byte, 0);
  EXPECT_EQ(0x5A, byte);
  fast.EncryptBlock(&byte, -1);
  EXPECT_EQ(0x5A, byte);
}

// ---- the fast cipher against its definition ----

// The fast cipher as its definition reads, one step at a time on two 16-bit registers A and B.
// With countIn16Bits the length is taken modulo 65536, as the cipher was first defined.
struct Registers {
  uint16_t A, B;
};

uint8_t High(uint16_t x) {
  return static_cast<uint8_t>(x >> 8);
}
uint8_t Low(uint16_t x) {
  return static_cast<uint8_t>(x);
}
uint16_t Join(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high << 8 | low);
}

void ReferenceStep(Registers& r, const TFastPassConstants& k) {
  // (A:B) += (a2:a1) as one 32-bit number with A as the high half.
  const uint32_t sum = (uint32_t{r.A} << 16 | r.B) + (uint32_t{k.a2} << 16 | k.a1);
  r.A = static_cast<uint16_t>(sum >> 16);
  r.B = static_cast<uint16_t>(sum);
  // A shifts left taking B's bottom bit; B shifts right taking A's old top bit.
  const bool topOfA = (r.A & 0x8000) != 0, bottomOfB = (r.B & 1) != 0;
  r.A = static_cast<uint16_t>(r.A << 1 | (bottomOfB ? 1 : 0));
  r.B = static_cast<uint16_t>(r.B >> 1 | (topOfA ? 0x8000 : 0));
  if (std::popcount(static_cast<unsigned>(Low(r.A))) % 2 == 0) {
    r.A ^= k.m1;
    r.B ^= k.m2;
    const uint8_t highOfA = High(r.A);
    r.A = Join(Low(r.B), Low(r.A));
    r.B = Join(High(r.B), highOfA);
    r.B = std::rotr(r.B, 1);
  }
}

void ReferencePass(Bytes& data, size_t n, uint32_t key, const TFastPassConstants& k, bool backward,
                   bool decrypt) {
  Registers r{static_cast<uint16_t>(key), static_cast<uint16_t>(key >> 16)};
  for (size_t j = 0; j < n; ++j) {
    uint8_t& byte = data[backward ? n - 1 - j : j];
    ReferenceStep(r, k);
    const uint8_t in = byte;
    const uint8_t cipher = decrypt ? in : static_cast<uint8_t>(in + High(r.B));
    byte = decrypt ? static_cast<uint8_t>(in - High(r.B)) : cipher;
    r.A = Join(High(r.A), Low(r.A) ^ cipher);
    r.B = Join(High(r.B) ^ Low(r.A), Low(r.B));
  }
}

Bytes ReferenceFastCipher(Bytes data, uint32_t key, bool decrypt, bool countIn16Bits) {
  const size_t n = countIn16Bits ? data.size() % 65536 : data.size();
  const auto& pass = kFastCipherPasses;
  if (!decrypt) {
    ReferencePass(data, n, key, pass[0], false, false);
    ReferencePass(data, n, key, pass[1], true, false);
    ReferencePass(data, n, key, pass[2], false, false);
  } else {
    ReferencePass(data, n, key, pass[2], false, true);
    ReferencePass(data, n, key, pass[1], true, true);
    ReferencePass(data, n, key, pass[0], false, true);
  }
  return data;
}

TEST(Encryption, FastCipherFollowsItsDefinitionUpTo65535Bytes) {
  std::mt19937 rng(5);
  std::vector<size_t> lengths{1, 2, 3, 255, 256, 4096, 65535};
  for (int i = 0; i < 8; ++i) lengths.push_back(1 + rng() % 65535);
  for (size_t n : lengths) {
    const uint32_t key = rng();
    const Bytes plain = RandomBytes(n, key);
    TDozFastEncryption fast(key);
    const Bytes cipher = Encrypted(fast, plain);
    EXPECT_EQ(ReferenceFastCipher(plain, key, false, true), cipher) << n;
    EXPECT_EQ(plain, ReferenceFastCipher(cipher, key, true, true)) << n;
  }
}

// Counting the length in 16 bits would leave a buffer of 65536 bytes in clear and encrypt only
// the first bytes of a longer one; the whole buffer is processed by the same steps instead.
TEST(Encryption, FastCipherProcessesBuffersOf64KiBAndMore) {
  const uint32_t key = HashKeyText(u"key");
  for (size_t n : {65536u, 65537u, 70000u}) {
    const Bytes plain = RandomBytes(n, static_cast<uint32_t>(n));
    TDozFastEncryption fast(key);
    Bytes buf = Encrypted(fast, plain);
    EXPECT_EQ(ReferenceFastCipher(plain, key, false, false), buf) << n;
    EXPECT_NE(ReferenceFastCipher(plain, key, false, true), buf) << n;
    EXPECT_NE(Bytes(plain.begin(), plain.begin() + 16), Bytes(buf.begin(), buf.begin() + 16));
    fast.DecryptBlock(buf.data(), static_cast<int32_t>(n));
    EXPECT_EQ(plain, buf) << n;
  }
}

TEST(Encryption, ScramblersReverseAndInvertAndUndoThemselves) {
  EXPECT_EQ(AnsiString("\x9C\x9D\x9E"), ScrambleStringA("abc"));
  EXPECT_EQ(String(u"\xFF9C\xFF9D\x00FF"), ScrambleStringW(String(u"\xFF00"
                                                                  u"bc")));
  EXPECT_EQ(AnsiString(), ScrambleStringA(""));
  EXPECT_EQ(String(), ScrambleStringW(u""));
  const AnsiString a("Jelsz\xF3 1250");
  EXPECT_EQ(a, ScrambleStringA(ScrambleStringA(a)));
  const String w(u"Jelszó ő\xD83D\xDE00");
  EXPECT_EQ(w, ScrambleStringW(ScrambleStringW(w)));
}

}  // namespace
}  // namespace doz
