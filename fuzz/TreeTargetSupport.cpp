/*
 * Builds and orders the byte-string items that tree targets store, and sets up the page file those
 * trees live in. The comparisons differ only in how they find the number of readable bytes for
 * each item; one shared routine then decides the order, so a tree's answers and a target's own
 * checks agree. The page file registers one client with its manager and makes storages under that
 * same client number.
 */
#include "fuzz/TreeTargetSupport.h"

#include <algorithm>
#include <cstring>

namespace dozfuzz {

namespace {

// Byte I of an item that holds Available bytes; 0 beyond them.
uint8_t At(const void* P, size_t Available, size_t I) {
  // The zero matters for the header of an item shorter than 4 bytes; payload indexes are already
  // clamped by the caller.
  return I < Available ? static_cast<const uint8_t*>(P)[I] : 0;
}

// The order of items X and Y, reading at most XAvailable and YAvailable bytes of them: by key,
// then payload bytes, then length (each length clamped to 4 .. its available bytes).
int CompareItems(const void* X, size_t XAvailable, const void* Y, size_t YAvailable) {
  const uint16_t kx = static_cast<uint16_t>(At(X, XAvailable, 2) | (At(X, XAvailable, 3) << 8));
  const uint16_t ky = static_cast<uint16_t>(At(Y, YAvailable, 2) | (At(Y, YAvailable, 3) << 8));
  if (kx != ky) return kx < ky ? -1 : 1;
  auto length = [](const void* P, size_t Available) {
    const size_t stored = At(P, Available, 0) | (At(P, Available, 1) << 8);
    // The upper bound is raised to at least 4 because std::clamp needs low <= high. With 10 bytes
    // available, a stored 500 gives 10 and a stored 2 gives 4.
    return std::clamp<size_t>(stored, 4, std::max<size_t>(Available, 4));
  };
  const size_t lx = length(X, XAvailable), ly = length(Y, YAvailable);
  for (size_t i = 4; i < std::min(lx, ly); ++i) {
    const uint8_t bx = At(X, XAvailable, i), by = At(Y, YAvailable, i);
    if (bx != by) return bx < by ? -1 : 1;
  }
  // Reached when the shared payload is equal, so an item that is a prefix of another sorts first.
  return (lx > ly) - (lx < ly);
}

}  // namespace

std::string MakeTreeItem(TFuzzInput& In, int32_t Length) {
  if (Length < 4) Length = 4;
  std::string item(static_cast<size_t>(Length), '\0');
  // Low byte first, as CompareItems reads it: 300 is stored as 0x2C, 0x01.
  item[0] = static_cast<char>(Length & 0xFF);
  item[1] = static_cast<char>(Length >> 8);
  const uint16_t key = In.U16();
  item[2] = static_cast<char>(key & 0xFF);
  item[3] = static_cast<char>(key >> 8);
  const std::string_view payload = In.Bytes(static_cast<size_t>(Length) - 4);
  // An exhausted input gives fewer bytes; the tail then stays zero and the item keeps its full
  // length.
  std::copy(payload.begin(), payload.end(), item.begin() + 4);
  return item;
}

bool TreeItemLess(const void* X, const void* Y, const void* Limit, doz::TStrCmpOptions,
                  bool& Equal) {
  const auto limit = static_cast<size_t>(*static_cast<const int32_t*>(Limit));
  const int c = CompareItems(X, limit, Y, limit);
  Equal = c == 0;
  return c < 0;
}

bool TreeItemLessSized(const void* X, int32_t XSize, const void* Y, int32_t YSize,
                       const void* Limit, doz::TStrCmpOptions, bool& Equal) {
  const auto limit = static_cast<size_t>(*static_cast<const int32_t*>(Limit));
  auto available = [&](int32_t Size) {
    // The marker is tested before the clamp; any other negative size counts as no bytes, which
    // compares as key 0 with length 4.
    return Size == doz::kTreeItemSizeUnknown ? limit : static_cast<size_t>(std::max(Size, 0));
  };
  const int c = CompareItems(X, available(XSize), Y, available(YSize));
  Equal = c == 0;
  return c < 0;
}

bool TreeItemLess(const std::string& X, const std::string& Y) {
  return CompareItems(X.data(), X.size(), Y.data(), Y.size()) < 0;
}

bool SameTreeItem(const void* X, const void* Y, int32_t Limit) {
  return CompareItems(X, static_cast<size_t>(Limit), Y, static_cast<size_t>(Limit)) == 0;
}

TScratchPageFile::TScratchPageFile(const std::string& AName) : Name(AName) {
  RemoveScratchFile(Name);  // left by the previous input
  Manager.RegisterClient(1, CacheKiB);
}

void TScratchPageFile::SetCacheKiB(int32_t KiB) {
  // Must run before CacheKiB changes, so that the client is unregistered with the figure it was
  // registered with.
  Manager.UnregisterClient(1, CacheKiB);
  CacheKiB = KiB;
  Manager.RegisterClient(1, CacheKiB);
}

// Members are destroyed in reverse order of declaration, so Manager goes before Fs.
TScratchPageFile::~TScratchPageFile() = default;

std::unique_ptr<doz::TDozClientStorage> TScratchPageFile::MakeStorage(int32_t PageSize) {
  auto storage = std::make_unique<doz::TDozClientStorage>(Manager, nullptr, 1, &Fs);
  storage->SetName(rtl::FromUtf8(Name));
  storage->SetPageSize(PageSize);
  return storage;
}

}  // namespace dozfuzz
