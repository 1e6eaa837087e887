/*
 * Overwrites at most 15 bytes of a scratch file in memory and writes it back only when a byte
 * changed.
 */
#include "fuzz/FileTargetSupport.h"

namespace dozfuzz {

int DamageScratchFile(TFuzzInput& In, const std::string& Name) {
  std::string bytes = ReadScratchFile(Name);
  const int count = In.Byte() % 16;
  int changed = 0;
  for (int i = 0; i < count && !bytes.empty(); ++i) {
    const size_t pos = In.U32() % bytes.size();
    const char value = static_cast<char>(In.Byte());
    // A position hit twice can count twice.
    if (bytes[pos] != value) ++changed;
    bytes[pos] = value;
  }
  if (changed > 0) WriteScratchFile(Name, bytes);
  return changed;
}

}  // namespace dozfuzz
