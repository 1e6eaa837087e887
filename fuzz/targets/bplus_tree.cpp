// B+ tree files: a tree of any page size and header offset built from the input's items of
// variable length (up to a quarter of the page's usable bytes), damaged as the input says (or
// the input's bytes as the whole file), then opened, checked, walked both ways, searched and
// changed. An undamaged tree holds exactly its items in order and takes every item; a damaged
// one answers or raises an engine error, and every walk ends.
// Input: byte 1 mode (bit 0: the rest is the file) and page size, byte 2 the header offset,
// byte 3 the largest item; a 16-bit item count; per item a length byte and the item; the damages.
#include <algorithm>
#include <set>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/storage/DozBPlusTree.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

constexpr int32_t kPageSizes[] = {256, 512, 1024, 2048, 4096, 8192, 16384, 65536};
constexpr int32_t kBufferSize = 65536;

std::vector<std::string> WalkBPlusTree(TDozBPlusTree& Tree, bool Forward, int64_t Limit) {
  std::vector<std::string> items;
  std::string item(kBufferSize, '\0');
  auto keep = [&] {
    const size_t length = std::clamp<size_t>(static_cast<uint8_t>(item[0]) |
                                                 (static_cast<uint8_t>(item[1]) << 8),
                                             4, kBufferSize);
    items.push_back(item.substr(0, length));
  };
  int16_t r = Forward ? Tree.FindFirst(item.data(), kBufferSize)
                      : Tree.FindLast(item.data(), kBufferSize);
  while (r == kTreeItemFound) {
    keep();
    dozfuzz::Require(static_cast<int64_t>(items.size()) <= Limit, "a B+ tree walk ends");
    const std::string current = item;
    r = Forward ? Tree.FindNext(current.data(), item.data(), kBufferSize)
                : Tree.FindPrev(current.data(), item.data(), kBufferSize);
  }
  return items;
}

}  // namespace

DOZ_FUZZ_TARGET(bplus_tree) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const int32_t pageSize = kPageSizes[(mode >> 1) % 8];
  const int16_t offset = static_cast<int16_t>(in.Byte() % 64);
  // Items up to a quarter of what a page holds besides its links, count and offsets.
  const int32_t largest = std::max(4, std::min<int32_t>(4 + in.Byte(), (pageSize - 16) / 4 - 2));
  dozfuzz::TScratchPageFile file("t.tdbi");
  auto less = [](const void* x, int32_t xSize, const void* y, int32_t ySize, const void* z,
                 TStrCmpOptions o, bool& e) {
    return dozfuzz::TreeItemLessSized(x, xSize, y, ySize, z, o, e);
  };
  auto ordered = [](const std::string& x, const std::string& y) {
    return dozfuzz::TreeItemLess(x, y);
  };
  std::multiset<std::string, decltype(ordered)> model(ordered);
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(file.Name, in.Rest());
  } else {
    auto storage = file.MakeStorage(pageSize);
    storage->NewStorage();
    TDozBPlusTree tree(*storage, 6, offset, less);
    if (!dozfuzz::Answers([&] { tree.New(pageSize, &largest); })) return;  // header too large
    const int count = in.U16() % 2048;
    for (int i = 0; i < count && !in.Empty(); ++i) {
      const int32_t length = 4 + in.Byte() % (largest - 3);
      const std::string item = dozfuzz::MakeTreeItem(in, length);
      if (i % 7 == 6 && !model.empty()) {
        auto victim = model.lower_bound(item);
        if (victim == model.end()) victim = model.begin();
        dozfuzz::Require(tree.Delete(victim->data()), "a held item can be deleted");
        model.erase(victim);
        continue;
      }
      // No item is stored twice (an index entry carries its record's number): a walk answers
      // one of a run of equal items, and Check counts an item equal to the one before it.
      if (model.count(item) != 0) continue;
      try {
        tree.Insert(item.data(), length);
      } catch (const EDozEngine& e) {
        dozfuzz::Require(e.Code() != TDozBPlusTree::kErrItemTooLarge,
                         "a B+ tree takes every item up to a quarter of its page");
        throw;
      }
      model.insert(item);
    }
    tree.Flush();
    tree.Close();
    storage->Close();
    damaged = dozfuzz::DamageScratchFile(in, file.Name);
  }
  const bool sound = !raw && damaged == 0;

  auto storage = file.MakeStorage(4096);
  if (!dozfuzz::Answers([&] { storage->Open(false, false); })) {
    dozfuzz::Require(!sound, "a written tree file opens");
    return;
  }
  TDozBPlusTree tree(*storage, 6, offset, less);
  if (!dozfuzz::Answers([&] { tree.Open(&largest); }) || !tree.IsOpen()) {
    dozfuzz::Require(!sound, "a written tree opens");
    return;
  }
  const int64_t fileSize = static_cast<int64_t>(dozfuzz::ReadScratchFile(file.Name).size());
  const int64_t limit = fileSize / 2 + 2;
  bool clean = sound;  // the tree checked clean: what is inserted must be found
  if (sound) {
    int32_t items = -1, wrong = -1;
    tree.Check(items, wrong);
    dozfuzz::Require(items == static_cast<int32_t>(model.size()) && wrong == 0,
                     "Check counts every item of a sound tree, none out of order");
    dozfuzz::Require(tree.ItemCount() == static_cast<int32_t>(model.size()),
                     "the header counts every item");
    std::vector<std::string> forward = WalkBPlusTree(tree, true, limit);
    std::vector<std::string> backward = WalkBPlusTree(tree, false, limit);
    std::reverse(backward.begin(), backward.end());
    const std::vector<std::string> expected(model.begin(), model.end());
    // Compare as sets of the order.
    auto sorted = [&](std::vector<std::string> v) {
      std::stable_sort(v.begin(), v.end(), ordered);
      return v;
    };
    dozfuzz::Require(forward.size() == expected.size() && sorted(forward) == forward &&
                         std::is_permutation(forward.begin(), forward.end(), expected.begin()),
                     "a sound tree walks its items in order");
    dozfuzz::Require(backward == forward, "a sound tree walks backwards the same items");
  } else {
    // Check's verdict and the walk agree: a tree that checks clean walks exactly what it counted.
    int32_t items = 0, wrong = 0;
    const bool checked = dozfuzz::Answers([&] { tree.Check(items, wrong); });
    std::vector<std::string> forward, backward;
    const bool walked = dozfuzz::Answers([&] { forward = WalkBPlusTree(tree, true, limit); });
    const bool walkedBack = dozfuzz::Answers([&] { backward = WalkBPlusTree(tree, false, limit); });
    std::reverse(backward.begin(), backward.end());
    clean = checked && wrong == 0;
    if (clean) {
      dozfuzz::Require(walked && forward.size() == static_cast<size_t>(items),
                       "a tree that checks clean walks exactly the items Check counted");
      dozfuzz::Require(walkedBack && backward == forward,
                       "a tree that checks clean walks backwards the items it walks forwards");
    }
  }
  for (int i = 0; i < 8; ++i) {
    const int32_t length = 4 + in.Byte() % (largest - 3);
    const std::string item = dozfuzz::MakeTreeItem(in, length);
    std::string found(kBufferSize, '\0');
    dozfuzz::Answers([&] { tree.Find(item.data(), found.data(), kBufferSize); });
    dozfuzz::Answers([&] { tree.CalcItemSequenceNo(item.data()); });
    dozfuzz::Answers([&] { tree.KeyPosition(item.data()); });
    if (i % 2 == 0) {
      if (dozfuzz::Answers([&] { tree.Insert(item.data(), length); }) && clean)
        dozfuzz::Require(tree.Find(item.data(), found.data(), kBufferSize) == kTreeItemFound &&
                             dozfuzz::SameTreeItem(found.data(), item.data(), largest),
                         "an item inserted into a tree that checked clean is found");
    } else {
      dozfuzz::Answers([&] { tree.Delete(item.data()); });
    }
  }
  dozfuzz::Answers([&] { WalkBPlusTree(tree, true, limit + 8); });
  int32_t items = 0, wrong = 0;
  dozfuzz::Answers([&] { tree.Check(items, wrong); });
  dozfuzz::Answers([&] { tree.Flush(); });
}
