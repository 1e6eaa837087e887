#include "fuzz/TreeTargetSupport.h"

#include <algorithm>
#include <cstring>

namespace dozfuzz {

namespace {

uint16_t Get16(const void* P, size_t Pos) {
  const uint8_t* b = static_cast<const uint8_t*>(P) + Pos;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

int CompareItems(const void* X, const void* Y, size_t Limit) {
  const uint16_t kx = Get16(X, 2), ky = Get16(Y, 2);
  if (kx != ky) return kx < ky ? -1 : 1;
  const size_t lx = std::clamp<size_t>(Get16(X, 0), 4, Limit);
  const size_t ly = std::clamp<size_t>(Get16(Y, 0), 4, Limit);
  const int bytes = std::memcmp(static_cast<const uint8_t*>(X) + 4,
                                static_cast<const uint8_t*>(Y) + 4, std::min(lx, ly) - 4);
  if (bytes != 0) return bytes;
  return (lx > ly) - (lx < ly);
}

}  // namespace

std::string MakeTreeItem(TFuzzInput& In, int32_t Length) {
  if (Length < 4) Length = 4;
  std::string item(static_cast<size_t>(Length), '\0');
  item[0] = static_cast<char>(Length & 0xFF);
  item[1] = static_cast<char>(Length >> 8);
  const uint16_t key = In.U16();
  item[2] = static_cast<char>(key & 0xFF);
  item[3] = static_cast<char>(key >> 8);
  const std::string_view payload = In.Bytes(static_cast<size_t>(Length) - 4);
  std::copy(payload.begin(), payload.end(), item.begin() + 4);
  return item;
}

bool TreeItemLess(const void* X, const void* Y, const void* Limit, doz::TStrCmpOptions,
                  bool& Equal) {
  const int c = CompareItems(X, Y, static_cast<size_t>(*static_cast<const int32_t*>(Limit)));
  Equal = c == 0;
  return c < 0;
}

bool TreeItemLess(const std::string& X, const std::string& Y) {
  return CompareItems(X.data(), Y.data(), std::max(X.size(), Y.size())) < 0;
}

TScratchPageFile::TScratchPageFile(const std::string& AName) : Name(AName) {
  Manager.RegisterClient(1, 256 * 1024);
}

TScratchPageFile::~TScratchPageFile() = default;

std::unique_ptr<doz::TDozClientStorage> TScratchPageFile::MakeStorage(int32_t PageSize) {
  auto storage = std::make_unique<doz::TDozClientStorage>(Manager, nullptr, 1, &Fs);
  storage->SetName(rtl::FromUtf8(Name));
  storage->SetPageSize(PageSize);
  return storage;
}

}  // namespace dozfuzz
