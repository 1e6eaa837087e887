// FileTargetSupport: what the targets of stored files share — an OS file system rooted in the
// scratch directory, and damaging a file as the input says.
#pragma once
#include <cstdint>
#include <string>

#include "engine/foundation/dwFileSystem.h"
#include "fuzz/FuzzSupport.h"

namespace dozfuzz {

// An OS file system whose base directory is the scratch directory.
class TScratchFileSystem : public doz::TdwOSFileSystem {
 public:
  TScratchFileSystem() { SetBaseDirectory(rtl::FromUtf8(ScratchDirectory())); }
  // The full name of a file of the scratch directory.
  static rtl::String PathOf(const std::string& Name) {
    return rtl::FromUtf8(ScratchDirectory() + "/" + Name);
  }
};

// Reads a count byte, then that many damages (a 32-bit position taken modulo the file's size and
// a byte that replaces the one there), and applies them to the file Name of the scratch
// directory. Answers how many bytes changed.
int DamageScratchFile(TFuzzInput& In, const std::string& Name);

}  // namespace dozfuzz
