// Tests of the cipher primitives: the published vectors, agreement with OpenSSL's libcrypto for
// random keys and buffers, the CBC tail rule and the framework's errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/dwCiphers.h"
#include "engine/foundation/tests/OpenSslReference.h"

namespace doz {
namespace {

using reference::Bytes;
using reference::OpenSslAesEcb;
using reference::OpenSslBlowfishEcb;
using reference::OpenSslMd5;
using reference::ReferenceCbc;

// Reads two digits per byte, so "00ff" gives 0x00, 0xff. An odd last digit is dropped and an empty
// string gives no bytes.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Keeps the low eight bits of each draw and advances the generator n times. With the fixed seeds
// used here the data repeats from run to run, but adding or reordering calls changes everything
// drawn later.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// The digest in a single Update, used as the yardstick for the piecewise test and compared with
// libcrypto below.
Bytes Md5Of(const void* data, size_t n) {
  TDCP_md5 md5;
  md5.Init();
  md5.Update(data, n);
  Bytes digest(16);
  md5.Final(digest.data());
  return digest;
}

// ---- published vectors ----

TEST(Md5, DigestsOfRfc1321) {
  struct Case {
    std::string text, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The lengths are 0, 3, 26 and 80 bytes; the last is longer than MD5's 64-byte block, so the
  // state has to carry over from one block to the next.
  for (const auto& c : cases)
    EXPECT_EQ(FromHex(c.hex), Md5Of(c.text.data(), c.text.size())) << c.text;
}

TEST(Md5, PiecewiseUpdateEqualsOneUpdate) {
  std::mt19937 rng(7);
  Bytes data = RandomBytes(rng, 1000);
  TDCP_md5 md5;
  md5.Init();
  // Piece sizes run 1, 4, 13, 40, 24, 73 and so on, never 0, so the loop ends. The fifth piece
  // covers bytes 58 to 81 and so straddles the first 64-byte boundary; std::min trims the last
  // piece to what is left.
  for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 % 97 + 1)
    md5.Update(&data[pos], std::min(step, data.size() - pos));
  Bytes digest(16);
  md5.Final(digest.data());
  EXPECT_EQ(Md5Of(data.data(), data.size()), digest);
}

TEST(Md5, FinalBurnsTheStateAndUninitialisedRaises) {
  TDCP_md5 md5;
  Bytes digest(16);
  // Both Update and Final need a preceding Init and raise without one.
  EXPECT_THROW(md5.Update("x", 1), EDCP_hash);
  EXPECT_THROW(md5.Final(digest.data()), EDCP_hash);
  md5.Init();
  EXPECT_TRUE(md5.Initialized());
  // Final ends the use of the object: the state is cleared, and another digest needs a new Init.
  md5.Final(digest.data());
  EXPECT_FALSE(md5.Initialized());
  EXPECT_THAT([&] { md5.Update("x", 1); },
              testing::ThrowsMessage<EDCP_hash>(testing::StrEq("Hash not initialized")));
}

TEST(Rijndael, Fips197Aes128Example) {
  TDCP_rijndael aes;
  Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  // Key sizes are given in bits, so these 16 bytes are 128.
  aes.Init(key.data(), 128, nullptr);
  Bytes block = FromHex("00112233445566778899aabbccddeeff");
  Bytes out(16);
  aes.EncryptECB(block.data(), out.data());
  EXPECT_EQ(FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"), out);
  // Decrypts over its own input, which the routine must allow.
  aes.DecryptECB(out.data(), out.data());
  EXPECT_EQ(block, out);
}

TEST(Rijndael, Fips197Aes192And256Examples) {
  struct Case {
    std::string key, cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    TDCP_rijndael aes;
    Bytes key = FromHex(c.key);
    // 24 key bytes give 192 and 32 give 256.
    aes.Init(key.data(), static_cast<uint32_t>(key.size() * 8), nullptr);
    Bytes block = FromHex("00112233445566778899aabbccddeeff"), out(16);
    aes.EncryptECB(block.data(), out.data());
    EXPECT_EQ(FromHex(c.cipher), out) << c.key;
    aes.DecryptECB(out.data(), out.data());
    EXPECT_EQ(block, out);
  }
}

TEST(Blowfish, ZeroKeyZeroBlockVector) {
  TDCP_blowfish bf;
  Bytes key(8, 0), block(8, 0), out(8);
  bf.Init(key.data(), 64, nullptr);
  bf.EncryptECB(block.data(), out.data());
  EXPECT_EQ(FromHex("4ef997456198dd78"), out);
  bf.DecryptECB(out.data(), out.data());
  EXPECT_EQ(block, out);
}

TEST(Blowfish, PublishedVectorWithNonZeroKey) {
  TDCP_blowfish bf;
  // The key bytes all differ, so loading them in the wrong order would show in the ciphertext; a
  // key of equal bytes cannot reveal that.
  Bytes key = FromHex("0123456789abcdef"), block = FromHex("1111111111111111"), out(8);
  bf.Init(key.data(), 64, nullptr);
  bf.EncryptECB(block.data(), out.data());
  EXPECT_EQ(FromHex("61f9c3802281b096"), out);
}

// ---- agreement with libcrypto ----

TEST(Ciphers, AgreeWithOpenSslForRandomKeysAndBuffers) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    // AES with each of its key sizes; Blowfish with 4 to 56 key bytes.
    const size_t aesKeyBytes = 16 + 8 * (round % 3);
    // Gives 4 to 56 bytes, that is 32 to 448 bits, ending at the maximum that MaxKeySize reports.
    const size_t bfKeyBytes = 4 + rng() % 53;
    // 0 to 299 bytes, so empty buffers, buffers shorter than a block and partial last blocks all
    // turn up.
    const size_t length = rng() % 300;
    Bytes aesKey = RandomBytes(rng, aesKeyBytes), bfKey = RandomBytes(rng, bfKeyBytes);
    Bytes plain = RandomBytes(rng, length);

    TDCP_rijndael aes;
    aes.Init(aesKey.data(), static_cast<uint32_t>(aesKeyBytes * 8), nullptr);
    // Works on a copy because encryption is done in place and plain is needed for both
    // comparisons.
    Bytes buf = plain;
    aes.Encrypt(buf.data(), buf.data(), buf.size());
    // libcrypto supplies only the single-block encryption; ReferenceCbc does the chaining and the
    // tail on top of it, so the block cipher and the mode are both checked against separate code.
    auto aesBlock = [&](const Bytes& in) { return OpenSslAesEcb(aesKey, in); };
    // Neither side is given a starting vector, so this also requires both to arrive at the same
    // default one.
    ASSERT_EQ(ReferenceCbc(aesBlock, 16, plain), buf) << "AES round " << round;
    // Puts the chaining back to the starting vector. Without it, decryption would chain on from
    // the end of the encryption and the first block would come out wrong.
    aes.Reset();
    aes.Decrypt(buf.data(), buf.data(), buf.size());
    ASSERT_EQ(plain, buf);

    TDCP_blowfish bf;
    bf.Init(bfKey.data(), static_cast<uint32_t>(bfKeyBytes * 8), nullptr);
    buf = plain;
    bf.Encrypt(buf.data(), buf.data(), buf.size());
    auto bfBlock = [&](const Bytes& in) { return OpenSslBlowfishEcb(bfKey, in); };
    ASSERT_EQ(ReferenceCbc(bfBlock, 8, plain), buf) << "Blowfish round " << round;
    bf.Reset();
    bf.Decrypt(buf.data(), buf.data(), buf.size());
    ASSERT_EQ(plain, buf);

    ASSERT_EQ(OpenSslMd5(plain), Md5Of(plain.data(), plain.size())) << "MD5 round " << round;
  }
}

// ---- CBC and the tail rule ----

TEST(Ciphers, CbcInPlaceRoundTripsWholeBlocksAndTail) {
  std::mt19937 rng(3);
  Bytes key = RandomBytes(rng, 16);
  TDCP_rijndael aes;
  TDCP_blowfish bf;
  aes.Init(key.data(), 128, nullptr);
  bf.Init(key.data(), 128, nullptr);
  // The casts give both list entries the same pointer type, so one loop drives either cipher
  // through the base class.
  for (TDCP_blockcipher* cipher :
       {static_cast<TDCP_blockcipher*>(&aes), static_cast<TDCP_blockcipher*>(&bf)}) {
    // 4096 is a whole number of blocks for both ciphers; 4100 leaves a 4-byte tail for both, being
    // 256 blocks of 16 plus 4, or 512 blocks of 8 plus 4.
    for (size_t length : {4096u, 4100u}) {
      Bytes plain = RandomBytes(rng, length), buf = plain;
      cipher->Reset();
      cipher->Encrypt(buf.data(), buf.data(), buf.size());
      EXPECT_NE(plain, buf);
      // The tail is encrypted too.
      EXPECT_NE(Bytes(plain.end() - 4, plain.end()), Bytes(buf.end() - 4, buf.end()));
      // A second encryption of the same data, which can match the first only if Reset restores the
      // chaining completely.
      Bytes again = plain;
      cipher->Reset();
      cipher->Encrypt(again.data(), again.data(), again.size());
      EXPECT_EQ(buf, again) << "same data after Reset gives the same bytes";
      cipher->Reset();
      cipher->Decrypt(buf.data(), buf.data(), buf.size());
      EXPECT_EQ(plain, buf) << cipher->Algorithm().size() << " " << length;
    }
  }
}

TEST(Ciphers, ExplicitInitVectorIsUsed) {
  Bytes key(16, 0x42), iv(16, 0x99), plain(16, 0), out(16), ecb(16);
  TDCP_rijndael aes;
  aes.Init(key.data(), 128, iv.data());
  aes.Encrypt(plain.data(), out.data(), 16);
  // The single-block call takes no part in the chaining, so it can follow Encrypt on the same
  // object without a Reset.
  aes.EncryptECB(iv.data(), ecb.data());  // P = 0, so C = E(IV)
  EXPECT_EQ(ecb, out);
}

TEST(Ciphers, InvalidKeySizesAndUninitialisedUseRaise) {
  // 64 key bytes cover even the largest size tried below, 452 bits, so a size accepted by mistake
  // would still read inside the buffer.
  Bytes key(64, 1), buf(16);
  // Sizes in bits: none at all, two that are not whole bytes, and one above the 448-bit maximum.
  for (uint32_t size : {0u, 6u, 4u, 452u}) {
    TDCP_blowfish bf;
    EXPECT_THROW(bf.Init(key.data(), size, nullptr), EDCP_cipher) << size;
  }
  TDCP_rijndael aes;
  // 264 bits is one byte more than the largest key, and the refusal must leave the object
  // uninitialised.
  EXPECT_THROW(aes.Init(key.data(), 264, nullptr), EDCP_cipher);
  EXPECT_FALSE(aes.Initialized());
  EXPECT_THAT([&] { aes.Encrypt(buf.data(), buf.data(), buf.size()); },
              testing::ThrowsMessage<EDCP_blockcipher>(testing::StrEq("Cipher not initialized")));
  EXPECT_THROW(aes.Reset(), EDCP_blockcipher);
  EXPECT_THROW(aes.DecryptECB(buf.data(), buf.data()), EDCP_blockcipher);
  aes.Init(key.data(), 128, nullptr);
  EXPECT_TRUE(aes.Initialized());
  // After Burn the object is back to refusing work until the next Init.
  aes.Burn();
  EXPECT_FALSE(aes.Initialized());
  EXPECT_THROW(aes.Decrypt(buf.data(), buf.data(), buf.size()), EDCP_blockcipher);
}

// Keying an object again must start from the algorithm's fresh tables: Blowfish fills its boxes
// by encrypting with the boxes it holds, so a schedule started from the previous key's boxes
// would still round-trip and go unnoticed by every round-trip test.
TEST(Ciphers, InitAgainReplacesTheOldKeyAndVector) {
  std::mt19937 rng(5);
  const Bytes first = RandomBytes(rng, 16), second = RandomBytes(rng, 16);
  const Bytes plain = RandomBytes(rng, 100);
  // Keys one object twice with no Burn between, and a second object once, both ending with the
  // same key. Equal ciphertext then means nothing of the first key is left.
  auto check = [&](TDCP_blockcipher& reused, TDCP_blockcipher& fresh) {
    reused.Init(first.data(), 128, nullptr);
    reused.Init(second.data(), 128, nullptr);
    fresh.Init(second.data(), 128, nullptr);
    Bytes a = plain, b = plain;
    reused.Encrypt(a.data(), a.data(), a.size());
    fresh.Encrypt(b.data(), b.data(), b.size());
    EXPECT_EQ(b, a) << reused.Algorithm().size();
    // A refused key still burns the old one first.
    EXPECT_THROW(reused.Init(second.data(), 6, nullptr), EDCP_cipher);
    // A caller that ignores the exception therefore cannot go on encrypting with the earlier key.
    EXPECT_FALSE(reused.Initialized());
  };
  TDCP_blowfish bf1, bf2;
  check(bf1, bf2);
  TDCP_rijndael aes1, aes2;
  check(aes1, aes2);
}

TEST(Ciphers, NamesSizesAndRoundsFollowTheKeySize) {
  TDCP_blowfish bf;
  TDCP_rijndael aes;
  EXPECT_EQ(u"Blowfish", bf.Algorithm());
  // Block and key sizes are reported in bits: 64 is 8 bytes, 448 is 56.
  EXPECT_EQ(64, bf.BlockSize());
  EXPECT_EQ(448, bf.MaxKeySize());
  EXPECT_EQ(u"Rijndael", aes.Algorithm());
  EXPECT_EQ(128, aes.BlockSize());
  EXPECT_EQ(256, aes.MaxKeySize());
  // A 160-bit key is padded to 192 bits with zeros and gets the rounds of AES-192.
  std::mt19937 rng(11);
  // padded copies the 20 key bytes and then grows to 24 with zeros. libcrypto gets all 24, while
  // Init gets only the 160 bits and has to do the padding itself.
  Bytes key = RandomBytes(rng, 20), padded = key, block = RandomBytes(rng, 16), out(16);
  padded.resize(24, 0);
  aes.Init(key.data(), 160, nullptr);
  aes.EncryptECB(block.data(), out.data());
  EXPECT_EQ(OpenSslAesEcb(padded, block), out);
}

}  // namespace
}  // namespace doz
