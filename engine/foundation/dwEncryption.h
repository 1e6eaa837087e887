// dwEncryption: the encryption of table pages and blocks. An encryption object encrypts one
// buffer in place per call, every call independent of the others, so any page can be read or
// written alone; a cryptor holds a table's method and key text, makes the encryption objects of
// the table's files and answers the password the table header keeps. Also the key derivation and
// the engine's own fast cipher, and the scramblers that hide the password in the table header.
//
// Every byte these produce is part of the stored format of encrypted tables. Sits on the cipher
// primitives (dwCiphers); touches nothing but the buffers it is given.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwCiphers.h"
#include "platform/runtime/RtlString.h"

namespace doz {

using namespace rtl;

// ---- Encryption objects ----

// Encrypts and decrypts buffers in place. Never fails and never detects a wrong key (a wrong key
// gives wrong bytes). A size of 0 or below leaves the buffer alone. One thread at a time.
class TDozEncryption {
 public:
  virtual ~TDozEncryption() = default;
  virtual void EncryptBlock(void* data, int32_t size) = 0;
  virtual void DecryptBlock(void* data, int32_t size) = 0;
};

// Leaves the data as it is (no encryption, or password protection only).
class TDozNoEncryption : public TDozEncryption {
 public:
  void EncryptBlock(void* data, int32_t size) override;
  void DecryptBlock(void* data, int32_t size) override;
};

// The engine's own fast cipher under a 32-bit key (see HashKeyText). The whole buffer is
// processed, whatever its length.
class TDozFastEncryption : public TDozEncryption {
 public:
  explicit TDozFastEncryption(uint32_t key) : FKey(key) {}
  void EncryptBlock(void* data, int32_t size) override;
  void DecryptBlock(void* data, int32_t size) override;

 private:
  uint32_t FKey;
};

// A block cipher in CBC with the tail rule of dwCiphers; every call starts from the cipher's
// initialisation vector, so equal buffers encrypt to equal bytes.
class TDozDCPEncryption : public TDozEncryption {
 public:
  void EncryptBlock(void* data, int32_t size) override;
  void DecryptBlock(void* data, int32_t size) override;

 protected:
  // Keys cipher with the MD5 digest of passPhrase's UTF-16 code units (low byte first, no
  // terminator) as a 128-bit key and no initialisation vector.
  TDozDCPEncryption(std::unique_ptr<TDCP_blockcipher> cipher, const String& passPhrase);

 private:
  std::unique_ptr<TDCP_blockcipher> FCipher;
};

// Blowfish keyed by the MD5 digest of the pass phrase.
class TDozBlowfishEncryption : public TDozDCPEncryption {
 public:
  explicit TDozBlowfishEncryption(const String& passPhrase);
};

// AES-128 keyed by the MD5 digest of the pass phrase.
class TDozRijndaelEncryption : public TDozDCPEncryption {
 public:
  explicit TDozRijndaelEncryption(const String& passPhrase);
};

// ---- Key derivation and password scramblers ----

// Constants of the fast cipher and of its key derivation. PART OF THE STORED FORMAT: every table
// encrypted with a fast or classic method depends on these values; changing any of them makes
// such tables unreadable.
// Per pass: the addends a1 (added to B) and a2 (added to A) and the masks m1 (for A) and m2
// (for B) of the state step.
struct TFastPassConstants {
  uint16_t a1, a2, m1, m2;
};
inline constexpr TFastPassConstants kFastCipherPasses[3] = {
    {0x3C6F, 0x9E37, 0x5A3C, 0xC3A5},
    {0x7F4B, 0xB5E9, 0x2D96, 0x8E1B},
    {0x1D27, 0x6A09, 0xE667, 0x4F73},
};
// Start value of HashKeyText.
inline constexpr uint32_t kHashKeyTextStart = 0x6B43A9E5;

// The 32-bit key of the fast cipher for a key text.
uint32_t HashKeyText(const String& text);

// Reverses the text and inverts every byte (ScrambleStringA) or every UTF-16 code unit
// (ScrambleStringW). Applying one twice gives the text back; the empty text stays empty.
AnsiString ScrambleStringA(const AnsiString& text);
String ScrambleStringW(const String& text);

// ---- The cryptor of a table ----

// A table's encryption method and key text. The key holds a pass phrase, or for the classic
// methods a password and a code separated by a semicolon ("password;code"). The encryption object
// is made once by Initialize; changing the method or the key afterwards does not rebuild it.
class TdwCryptor {
 public:
  TdwCryptor() = default;  // emNone, empty key, no encryption object
  TdwCryptor(const TdwCryptor&) = delete;
  TdwCryptor& operator=(const TdwCryptor&) = delete;

  TdwEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(TdwEncryptionMethod value) { FEncryptionMethod = value; }
  const String& Key() const { return FKey; }
  void SetKey(const String& value) { FKey = value; }
  // The object made by Initialize, or null; owned by the cryptor.
  TDozEncryption* Encryption() const { return FEncryption.get(); }

  // A new encryption object for the method and key, owned by the caller: emNone and
  // emProtection none; emClassic1 fast, keyed by the integer after the last semicolon;
  // emClassic5 fast, keyed by HashKeyText of the text after the last semicolon; emFast fast,
  // keyed by HashKeyText of the key; emBlowfish and emRijndael keyed by the key as pass phrase
  // (a key without semicolon counts whole where the part after it is taken). Null when the
  // method needs a key and the key is empty, when the emClassic1 code is no 32-bit integer,
  // and for a method value outside the enumeration.
  std::unique_ptr<TDozEncryption> CreateEncryption() const;

  // Makes the cryptor's own encryption object. False when the method needs a key and the key is
  // empty, or when no object could be made. REQUIRES: no object held (see Reset).
  bool Initialize();
  // Frees the encryption object.
  void Reset();

  // Whether the key text holds a semicolon (a password and a code).
  bool CanBeClassic() const;

  // The password the table header keeps: emClassic1 the text before the last semicolon,
  // upper-cased (a to z), at most 10 characters, and Exception "Invalid Key" without a semicolon;
  // emProtection the first 10 characters of the key; every other method the empty text.
  String Password() const { return GetPassword(); }
  String GetPassword() const;

  // Whether `encryption` works with the cryptor's method and key: 1000 little-endian 32-bit
  // integers 0 to 999 encrypted by the cryptor's object and decrypted by `encryption` must come
  // back unchanged. False when either object is missing (an uninitialised cryptor).
  bool IsCorrectEncryption(TDozEncryption* encryption) const;

 private:
  TdwEncryptionMethod FEncryptionMethod = emNone;
  String FKey;
  std::unique_ptr<TDozEncryption> FEncryption;
};

}  // namespace doz
