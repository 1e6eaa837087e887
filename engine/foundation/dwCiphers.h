// dwCiphers: the cipher primitives under the engine's page encryption — the Blowfish and AES
// (Rijndael, 128-bit block) block ciphers and the MD5 digest, each the published algorithm,
// wrapped in a small framework of cipher and hash objects.
//
// Block ciphers run in the engine's CBC with its tail rule (see TDCP_blockcipher::Encrypt): the
// data keeps its length and no padding is added. The exact bytes are part of the stored format
// of encrypted tables. Objects hold key material and the chaining value between calls: one
// thread at a time. Touches nothing outside the objects.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace doz {

using namespace rtl;

// Failures of the framework, each carrying its message.
class EDCP_cipher : public Exception {
 public:
  using Exception::Exception;
};
class EDCP_blockcipher : public EDCP_cipher {
 public:
  using EDCP_cipher::EDCP_cipher;
};
class EDCP_hash : public Exception {
 public:
  using Exception::Exception;
};

// Base of every cipher: its name, the largest key it takes and whether it holds a key.
class TDCP_cipher {
 public:
  virtual ~TDCP_cipher() = default;
  TDCP_cipher(const TDCP_cipher&) = delete;
  TDCP_cipher& operator=(const TDCP_cipher&) = delete;

  bool Initialized() const { return fInitialized; }
  virtual String Algorithm() const = 0;
  virtual int MaxKeySize() const = 0;  // bits

 protected:
  TDCP_cipher() = default;
  bool fInitialized = false;
};

// A block cipher in CBC, the one chaining mode the engine uses. Holds the initialisation vector
// `IV` and the chaining value `CV`, one block each (the block is 8 or 16 bytes).
class TDCP_blockcipher : public TDCP_cipher {
 public:
  static constexpr size_t kMaxBlockBytes = 16;

  int BlockSize() const { return static_cast<int>(FBlockBytes * 8); }  // bits

  // Keys the cipher with the first sizeBits/8 bytes of key (burning an earlier key first).
  // sizeBits must be a positive multiple of 4 no larger than MaxKeySize() and give at least one
  // key byte, else EDCP_cipher "Invalid key size". With initVector (one block), IV is a copy of
  // it; without, IV is the single-block encryption of an all-zero block under the new key.
  // Ends with Reset().
  void Init(const void* key, uint32_t sizeBits, const void* initVector);

  // CV := IV. Raises EDCP_blockcipher "Cipher not initialized" on an uninitialised object (as
  // every operation below that needs the key).
  void Reset();

  // CBC over size bytes, continuing from CV and leaving the chaining value in CV; in and out may
  // be the same buffer. Whole blocks: C := E(P xor CV), CV := C (decryption P := D(C) xor CV,
  // CV := C). A tail of r < block bytes: CV := E(CV) and the tail is xored with the first r bytes
  // of this CV, for encryption and decryption alike.
  void Encrypt(const void* inData, void* outData, size_t size);
  void Decrypt(const void* inData, void* outData, size_t size);

  // One block with the raw cipher, no chaining.
  void EncryptECB(const void* inData, void* outData);
  void DecryptECB(const void* inData, void* outData);

  // Overwrites key material, IV and CV; the object is uninitialised afterwards.
  void Burn();

 protected:
  explicit TDCP_blockcipher(size_t blockBytes) : FBlockBytes(blockBytes) {}

  // The algorithm's own parts. InitKey gets a size already checked against MaxKeySize().
  virtual void InitKey(const uint8_t* key, uint32_t sizeBits) = 0;
  virtual void BurnKey() = 0;
  virtual void EncryptRaw(const uint8_t* in, uint8_t* out) const = 0;
  virtual void DecryptRaw(const uint8_t* in, uint8_t* out) const = 0;

  // Plain arrays and raw loops here and below: the test build runs unoptimised, and pages of
  // 8 KiB go through these for every read and write.
  uint8_t IV[kMaxBlockBytes] = {};  // first FBlockBytes bytes used
  uint8_t CV[kMaxBlockBytes] = {};

 private:
  void CheckInitialized() const;
  size_t FBlockBytes;
};

class TDCP_blockcipher64 : public TDCP_blockcipher {
 protected:
  TDCP_blockcipher64() : TDCP_blockcipher(8) {}
};

class TDCP_blockcipher128 : public TDCP_blockcipher {
 protected:
  TDCP_blockcipher128() : TDCP_blockcipher(16) {}
};

// Blowfish: 64-bit block, keys of 8 to 448 bits, big-endian block words (the published vectors).
class TDCP_blowfish final : public TDCP_blockcipher64 {
 public:
  TDCP_blowfish() = default;
  ~TDCP_blowfish() override { Burn(); }
  String Algorithm() const override { return u"Blowfish"; }
  int MaxKeySize() const override { return 448; }

 protected:
  void InitKey(const uint8_t* key, uint32_t sizeBits) override;
  void BurnKey() override;
  void EncryptRaw(const uint8_t* in, uint8_t* out) const override;
  void DecryptRaw(const uint8_t* in, uint8_t* out) const override;

 private:
  void EncryptWords(uint32_t& l, uint32_t& r) const;

  uint32_t SBox[4][256] = {};
  uint32_t PBox[18] = {};
};

// AES (Rijndael with a 128-bit block), keys up to 256 bits. A key of up to 135 bits gets 10
// rounds, 136 to 199 bits 12, 200 and more 14; shorter keys are padded with zero bytes to 16, 24
// or 32 bytes, so 128-, 192- and 256-bit keys are exactly AES-128, AES-192 and AES-256.
class TDCP_rijndael final : public TDCP_blockcipher128 {
 public:
  TDCP_rijndael() = default;
  ~TDCP_rijndael() override { Burn(); }
  String Algorithm() const override { return u"Rijndael"; }
  int MaxKeySize() const override { return 256; }

 protected:
  void InitKey(const uint8_t* key, uint32_t sizeBits) override;
  void BurnKey() override;
  void EncryptRaw(const uint8_t* in, uint8_t* out) const override;
  void DecryptRaw(const uint8_t* in, uint8_t* out) const override;

 private:
  static constexpr int kMaxRounds = 14;
  int numrounds = 0;
  uint32_t rk[4 * (kMaxRounds + 1)] = {};   // encryption round keys
  uint32_t drk[4 * (kMaxRounds + 1)] = {};  // decryption round keys (inverse cipher)
};

// Base of every message digest.
class TDCP_hash {
 public:
  virtual ~TDCP_hash() = default;
  TDCP_hash(const TDCP_hash&) = delete;
  TDCP_hash& operator=(const TDCP_hash&) = delete;

  bool Initialized() const { return fInitialized; }
  virtual String Algorithm() const = 0;
  virtual int HashSize() const = 0;  // bits

  // Starts a new digest.
  virtual void Init() = 0;
  // Adds size bytes. Raises EDCP_hash "Hash not initialized" before Init.
  virtual void Update(const void* buffer, size_t size) = 0;
  // Pads, writes HashSize()/8 bytes to digest and burns the state (uninitialised afterwards).
  // Raises EDCP_hash "Hash not initialized" before Init.
  virtual void Final(void* digest) = 0;
  // Overwrites the state; uninitialised afterwards.
  virtual void Burn() = 0;

 protected:
  TDCP_hash() = default;
  bool fInitialized = false;
};

// MD5 as published in RFC 1321.
class TDCP_md5 final : public TDCP_hash {
 public:
  static constexpr size_t kDigestBytes = 16;

  TDCP_md5() = default;
  ~TDCP_md5() override { Burn(); }
  String Algorithm() const override { return u"MD5"; }
  int HashSize() const override { return 128; }
  void Init() override;
  void Update(const void* buffer, size_t size) override;
  void Final(void* digest) override;
  void Burn() override;

 private:
  void Compress();

  uint32_t LenHi = 0, LenLo = 0;  // message length in bits
  uint32_t Index = 0;             // bytes waiting in HashBuffer
  std::array<uint32_t, 4> CurrentHash{};
  std::array<uint8_t, 64> HashBuffer{};
};

}  // namespace doz
