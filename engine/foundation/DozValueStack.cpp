/*
 * Keeps blocks of bytes in a singly linked list in which each entry owns its copy and points at
 * the one below. The string pushes build a length-prefixed block and hand it to Push; the pops go
 * through TopEntry, which rejects an empty stack, and end in the plain Pop, which unlinks and
 * frees. No entry records what kind of value it holds, so pops must mirror the pushes in reverse
 * order.
 */
#include "engine/foundation/DozValueStack.h"

#include <cstring>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"

namespace doz {

namespace {
constexpr int32_t kLengthWordSize = 4;  // the 32-bit length before a pushed string
}  // namespace

TDozStack::~TDozStack() {
  UnwindStack(nullptr);
}

void TDozStack::Push(const void* V, int32_t Size) {
  CheckPrecondition(Size >= 0, u"Negative size pushed on the value stack");
  auto entry = std::make_unique<TStackEntry>();
  // An empty push still gets one byte, so it makes a real entry with NBytes 0.
  entry->VarMem = std::make_unique<uint8_t[]>(Size > 0 ? Size : 1);
  if (Size > 0) std::memcpy(entry->VarMem.get(), V, Size);
  entry->NBytes = Size;
  entry->Next = UsStack;
  UsStack = entry.release();
}

void TDozStack::PushAnsiStr(std::string_view S) {
  const int32_t n = static_cast<int32_t>(S.size());
  auto block = std::make_unique<uint8_t[]>(kLengthWordSize + n);
  TdwMemory::WriteInt32(block.get(), 0, n);
  TdwMemory::Copy(S.data(), block.get() + kLengthWordSize, n);
  Push(block.get(), kLengthWordSize + n);
}

void TDozStack::PushStringW(std::u16string_view S) {
  const int32_t n = static_cast<int32_t>(S.size());
  auto block = std::make_unique<uint8_t[]>(kLengthWordSize + 2 * n);
  TdwMemory::WriteInt32(block.get(), 0, n);
  TdwMemory::Copy(S.data(), block.get() + kLengthWordSize, 2 * static_cast<std::size_t>(n));
  Push(block.get(), kLengthWordSize + 2 * n);
}

const TStackEntry& TDozStack::TopEntry() const {
  CheckPrecondition(UsStack != nullptr, u"The value stack is empty");
  return *UsStack;
}

void TDozStack::Pop() {
  TopEntry();
  // Taking ownership first means the entry is freed on return, after its Next has been read.
  std::unique_ptr<TStackEntry> top(UsStack);
  UsStack = top->Next;
}

void TDozStack::Pop(void* V, int32_t Size) {
  const TStackEntry& top = TopEntry();
  CheckPrecondition(Size >= 0 && Size <= top.NBytes,
                    u"Pop size exceeds the top entry of the value stack");
  if (Size > 0) std::memcpy(V, top.VarMem.get(), Size);
  Pop();
}

void TDozStack::PopString(AnsiString& S) {
  const TStackEntry& top = TopEntry();
  CheckPrecondition(top.NBytes >= kLengthWordSize,
                    u"The top entry of the value stack is no string");
  // The length comes from NBytes, not from the stored length word.
  S.assign(reinterpret_cast<const char*>(top.VarMem.get()) + kLengthWordSize,
           top.NBytes - kLengthWordSize);
  Pop();
}

void TDozStack::PopString(String& S) {
  const TStackEntry& top = TopEntry();
  CheckPrecondition(top.NBytes >= kLengthWordSize,
                    u"The top entry of the value stack is no string");
  // An odd last byte is dropped: 9 bytes give (9 - 4) / 2 = 2 units.
  const std::size_t n = (top.NBytes - kLengthWordSize) / 2;
  S.assign(n, u'\0');
  if (n > 0) std::memcpy(S.data(), top.VarMem.get() + kLengthWordSize, 2 * n);
  Pop();
}

int32_t TDozStack::StackGetTopSize() const {
  return TopEntry().NBytes;
}

// Positions are compared by address, so one no longer on the stack empties it.
void TDozStack::UnwindStack(TDozStackPosition Position) {
  while (UsStack && UsStack != Position) Pop();
}

}  // namespace doz
