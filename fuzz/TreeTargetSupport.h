// TreeTargetSupport: what the B-tree and B+ tree targets share — self-describing test items
// (a 16-bit length, a 16-bit key, then payload bytes) with a total order that reads the whole
// item as its own length says, a page file in the scratch directory, and running an action that
// may answer with an engine error.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/dwLocale.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/DozTreeBase.h"
#include "fuzz/FileTargetSupport.h"

namespace dozfuzz {

// An item of Length bytes (at least 4): its length, its key, then bytes taken from the input.
std::string MakeTreeItem(TFuzzInput& In, int32_t Length);
// The order of tree items: by key, then payload bytes, then length. Reads each item as far as its
// length says, at most *Limit bytes (the compare parameter, an int32_t: the largest item the
// tree was given), so a tree that hands over a pointer beyond its page is caught by the sanitizer
// while an item whose length field was damaged is not read past what the tree stores. Bytes an
// item does not hold count as zeros.
bool TreeItemLess(const void* X, const void* Y, const void* Limit, doz::TStrCmpOptions,
                  bool& Equal);
bool TreeItemLess(const std::string& X, const std::string& Y);
// The same order for trees that hand each item with its size: an item is read as far as its
// length says, at most its size (kTreeItemSizeUnknown: at most *Limit), so an item handed with
// a size that runs past its page is caught by the sanitizer.
bool TreeItemLessSized(const void* X, int32_t XSize, const void* Y, int32_t YSize,
                       const void* Limit, doz::TStrCmpOptions, bool& Equal);
// Whether the tree's order takes X and Y as equal (reading at most Limit bytes of each, as the
// tree's comparison does): a damaged length field may make two equal items differ in bytes.
bool SameTreeItem(const void* X, const void* Y, int32_t Limit);

// A page manager with one client and client storages of the file Name in the scratch directory
// (a file of that name left by an earlier input is removed first).
struct TScratchPageFile {
  explicit TScratchPageFile(const std::string& Name);
  ~TScratchPageFile();
  // A client storage of the file with the given page size (not opened).
  std::unique_ptr<doz::TDozClientStorage> MakeStorage(int32_t PageSize);
  // The page cache's size in KiB (256 MiB unless set).
  void SetCacheKiB(int32_t KiB);

  std::string Name;
  TScratchFileSystem Fs;  // outlives the manager's storages
  doz::TDozPageManager Manager;
  int32_t CacheKiB = 256 * 1024;
};

// Runs Action; answers false when it raised an exception of the system's hierarchy.
template <typename TAction>
bool Answers(TAction Action) {
  try {
    Action();
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

}  // namespace dozfuzz
