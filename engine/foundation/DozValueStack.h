// DozValueStack: the engine's value stack, a last-in-first-out stack of byte blocks. Each push
// copies the bytes it is given into a block of its own, so callers can save plain records, 8-bit
// and UTF-16 strings and get them back later; a position taken from the stack lets a caller drop
// everything pushed since then in one call. The sorter saves nested sort states on it and the
// services object offers one to its users. Not locked: a stack belongs to one user at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// One block on the stack, linked downwards.
struct TStackEntry {
  std::unique_ptr<uint8_t[]> VarMem;  // the copied bytes, owned
  int32_t NBytes = 0;                 // bytes in VarMem
  TStackEntry* Next = nullptr;        // the entry below; null at the bottom
};
using PStackEntry = TStackEntry*;

// An opaque stack position: the entry on top when it was taken (null for an empty stack).
using TDozStackPosition = const TStackEntry*;

class TDozStack {
 public:
  TDozStack() = default;
  // Frees the entries still on the stack.
  ~TDozStack();
  TDozStack(const TDozStack&) = delete;
  TDozStack& operator=(const TDozStack&) = delete;

  // Pushing: each push makes a new top entry holding a copy of the bytes.
  void Push(const void* V, int32_t Size);
  // A 32-bit length, then the bytes of S (NBytes = 4 + length).
  void PushAnsiStr(std::string_view S);
  // A 32-bit character count, then the UTF-16 code units of S (NBytes = 4 + 2 * length).
  void PushStringW(std::u16string_view S);

  // Popping. Each requires a non-empty stack (else EdwPreconditionFailed).
  // Removes the top entry and frees its bytes.
  void Pop();
  // Copies Size bytes of the top entry to V, then removes it. REQUIRES: Size <= NBytes.
  void Pop(void* V, int32_t Size);
  // S becomes the NBytes - 4 bytes after the length word; the entry is removed.
  void PopString(AnsiString& S);
  // S becomes the (NBytes - 4) div 2 code units after the length word; the entry is removed.
  void PopString(String& S);
  // NBytes of the top entry.
  int32_t StackGetTopSize() const;

  // Positions.
  TDozStackPosition GetStackPosition() const { return UsStack; }
  // Removes entries from the top until the top is Position or the stack is empty.
  void UnwindStack(TDozStackPosition Position);

 private:
  const TStackEntry& TopEntry() const;

  PStackEntry UsStack = nullptr;  // the top entry; null when empty
};

}  // namespace doz
