// OpenSslReference: the published primitives as OpenSSL's libcrypto computes them, and the
// engine's CBC with its tail rule built on them, as the oracle that the cipher and encryption
// tests compare with. Test-only.
#pragma once
#define OPENSSL_SUPPRESS_DEPRECATED  // BF_* are the only Blowfish in the default provider set
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace doz::reference {

using Bytes = std::vector<uint8_t>;

inline Bytes OpenSslMd5(const Bytes& data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_md5(), nullptr));
  digest.resize(len);
  return digest;
}

// One block of AES-128, -192 or -256 by the length of the key.
inline Bytes OpenSslAesEcb(const Bytes& key, const Bytes& block) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(16);
  int len = 0;
  EVP_EncryptUpdate(ctx, out.data(), &len, block.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

inline Bytes OpenSslBlowfishEcb(const Bytes& key, const Bytes& block) {
  BF_KEY bf;
  BF_set_key(&bf, static_cast<int>(key.size()), key.data());
  Bytes out(8);
  BF_ecb_encrypt(block.data(), out.data(), &bf, BF_ENCRYPT);
  return out;
}

// The engine's CBC from a single-block function of block length b: IV = E(0), whole blocks
// chained, a tail xored with E(CV).
template <typename BlockFn>
Bytes ReferenceCbc(BlockFn encryptBlock, size_t b, const Bytes& plain) {
  Bytes cv = encryptBlock(Bytes(b, 0));
  Bytes out(plain.size());
  size_t pos = 0;
  for (; pos + b <= plain.size(); pos += b) {
    Bytes block(b);
    for (size_t i = 0; i < b; ++i) block[i] = plain[pos + i] ^ cv[i];
    cv = encryptBlock(block);
    std::copy(cv.begin(), cv.end(), out.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  if (pos < plain.size()) {
    cv = encryptBlock(cv);
    for (size_t i = 0; pos + i < plain.size(); ++i) out[pos + i] = plain[pos + i] ^ cv[i];
  }
  return out;
}

}  // namespace doz::reference
