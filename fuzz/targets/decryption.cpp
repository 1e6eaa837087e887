// Decryption of any buffer under each method and key: the buffer's bytes are the only ones
// touched (the buffer is allocated to its exact size), and decrypting what was encrypted gives
// the buffer back. Also the password scramblers and the cryptor's password over any key.
// Input: byte 1 the method, line 1 the key text, the rest the buffer.
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwEncryption.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(decryption) {
  dozfuzz::TFuzzInput in(Data, Size);
  const auto method = static_cast<TdwEncryptionMethod>(in.Byte() % 8);  // 7: outside
  const String key = in.TextLine();
  const std::string_view buffer = in.Rest();

  TdwCryptor cryptor;
  cryptor.SetEncryptionMethod(method);
  cryptor.SetKey(key);
  try {
    cryptor.GetPassword();
  } catch (const Exception&) {
    // "Invalid Key": a classic method without a semicolon
  }
  dozfuzz::Require(ScrambleStringW(ScrambleStringW(key)) == key, "scrambling twice gives the text");
  const AnsiString bytes(buffer);
  dozfuzz::Require(ScrambleStringA(ScrambleStringA(bytes)) == bytes,
                   "scrambling bytes twice gives them back");

  std::unique_ptr<TDozEncryption> encryption = cryptor.CreateEncryption();
  if (!encryption) return;
  // Exactly the buffer's size, so that a byte touched past it is reported.
  std::vector<uint8_t> data(buffer.begin(), buffer.end());
  const int32_t size = static_cast<int32_t>(data.size());
  // (Encrypting a decrypted buffer need not give it back: the tail rule and the fast cipher's
  // state follow the plain bytes.)
  encryption->DecryptBlock(data.data(), size);
  data.assign(buffer.begin(), buffer.end());
  encryption->EncryptBlock(data.data(), size);
  encryption->DecryptBlock(data.data(), size);
  dozfuzz::Require(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()) == buffer,
                   "decrypting an encrypted buffer gives it back");
}
