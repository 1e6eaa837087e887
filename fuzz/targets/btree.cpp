// B-tree files: a tree of any version, page size and item size built from the input's items,
// damaged as the input says (or the input's bytes as the whole file), then opened, checked,
// walked both ways, searched, and changed. An undamaged tree holds exactly its items in order; a
// damaged one answers or raises an engine error, and every walk ends.
// Input: byte 1 mode (bit 0: the rest is the file), version, page size, item size and the
// header offset; a 16-bit item count; the items; the damages.
#include <set>
#include <vector>

#include "engine/storage/DozBTree.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

constexpr int32_t kBTreePageSizes[] = {256, 512, 1024, 2048, 4096, 8192, 16384};

// The items by walking forward (or backward); stops, and fails the property, after Limit steps.
std::vector<std::string> WalkBTree(TDozBTree& Tree, int32_t ItemSize, bool Forward, int64_t Limit) {
  std::vector<std::string> items;
  std::string item(static_cast<size_t>(ItemSize), '\0');
  int16_t r = Forward ? Tree.FindFirst(item.data(), ItemSize) : Tree.FindLast(item.data(), ItemSize);
  while (r == kTreeItemFound) {
    items.push_back(item);
    dozfuzz::Require(static_cast<int64_t>(items.size()) <= Limit, "a B-tree walk ends");
    r = Forward ? Tree.FindNext(item.data(), item.data(), ItemSize)
                : Tree.FindPrev(item.data(), item.data(), ItemSize);
  }
  return items;
}

}  // namespace

DOZ_FUZZ_TARGET(btree) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const uint16_t version = static_cast<uint16_t>(1 + (mode >> 1) % 6);
  const int32_t pageSize = kBTreePageSizes[in.Byte() % 7];
  const int32_t itemSize = 4 + in.Byte() % 61;
  const int16_t offset = static_cast<int16_t>(in.Byte() % 64);
  dozfuzz::TScratchPageFile file("t.ind");
  auto less = [](const void* x, const void* y, const void* z, TStrCmpOptions o, bool& e) {
    return dozfuzz::TreeItemLess(x, y, z, o, e);
  };
  auto ordered = [](const std::string& x, const std::string& y) {
    return dozfuzz::TreeItemLess(x, y);
  };
  std::set<std::string, decltype(ordered)> model(ordered);
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(file.Name, in.Rest());
  } else {
    auto storage = file.MakeStorage(pageSize);
    storage->NewStorage();
    TDozBTree tree(*storage, version, offset, less);
    tree.SetItemSize(itemSize);
    tree.New(pageSize, &itemSize);
    if (tree.TreeError() != 0) return;  // no order for this page and item size
    const int count = in.U16() % 2048;
    for (int i = 0; i < count && !in.Empty(); ++i) {
      const std::string item = dozfuzz::MakeTreeItem(in, itemSize);
      if (i % 7 == 6 && !model.empty()) {  // now and then delete the smallest item not below it
        auto victim = model.lower_bound(item);
        if (victim == model.end()) victim = model.begin();
        dozfuzz::Require(tree.Delete(victim->data()), "a held item can be deleted");
        model.erase(victim);
        continue;
      }
      tree.Insert(item.data(), itemSize);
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
  TDozBTree tree(*storage, version, offset, less);
  tree.SetItemSize(itemSize);
  dozfuzz::Answers([&] { tree.Open(&itemSize); });
  if (!tree.IsOpen() || tree.TreeError() != 0) {
    dozfuzz::Require(!sound, "a written tree opens");
    return;
  }
  const int64_t fileSize = static_cast<int64_t>(dozfuzz::ReadScratchFile(file.Name).size());
  const int64_t limit = fileSize / 2 + 2;  // more steps than the file could hold items
  const int32_t keySize = tree.KeySize();
  dozfuzz::Require(sound ? keySize == itemSize : keySize >= 0, "the header keeps the item size");
  if (keySize != itemSize) return;  // the comparison reads items of the size it was given
  bool clean = sound;  // the tree checked clean: what is inserted must be found
  if (sound) {
    int32_t items = -1, wrong = -1;
    tree.Check(items, wrong);
    dozfuzz::Require(items == static_cast<int32_t>(model.size()) && wrong == 0,
                     "Check counts every item of a sound tree, none out of order");
    const std::vector<std::string> expected(model.begin(), model.end());
    dozfuzz::Require(WalkBTree(tree, keySize, true, limit) == expected, "a sound tree walks in order");
    std::vector<std::string> backward = WalkBTree(tree, keySize, false, limit);
    std::reverse(backward.begin(), backward.end());
    dozfuzz::Require(backward == expected, "a sound tree walks backwards in order");
    int32_t rank = 0;
    for (const std::string& item : model) {
      dozfuzz::Require(tree.KeyPosition(item.data()) == ++rank,
                       "every item's position is its place in the order");
      std::string found(static_cast<size_t>(keySize), '\0');
      dozfuzz::Require(tree.Find(item.data(), found.data(), keySize) == kTreeItemFound &&
                           found == item,
                       "every item is found");
    }
  } else {
    // Check's verdict and the walk agree: a tree that checks clean walks exactly what it counted.
    int32_t items = 0, wrong = 0;
    const bool checked = dozfuzz::Answers([&] { tree.Check(items, wrong); });
    std::vector<std::string> forward;
    const bool walked = dozfuzz::Answers([&] { forward = WalkBTree(tree, keySize, true, limit); });
    clean = checked && wrong == 0;
    if (clean)
      dozfuzz::Require(walked && forward.size() == static_cast<size_t>(items),
                       "a tree that checks clean walks exactly the items Check counted");
    dozfuzz::Answers([&] { WalkBTree(tree, keySize, false, limit); });
  }
  // Changes into the (possibly damaged) file, then the walks again.
  for (int i = 0; i < 8; ++i) {
    const std::string item = dozfuzz::MakeTreeItem(in, keySize);
    std::string found(static_cast<size_t>(keySize), '\0');
    dozfuzz::Answers([&] { tree.Find(item.data(), found.data(), keySize); });
    dozfuzz::Answers([&] { tree.CalcItemSequenceNo(item.data()); });
    dozfuzz::Answers([&] { tree.KeyPosition(item.data()); });
    if (i % 2 == 0) {
      if (dozfuzz::Answers([&] { tree.Insert(item.data(), keySize); }) && clean)
        dozfuzz::Require(tree.Find(item.data(), found.data(), keySize) == kTreeItemFound &&
                             dozfuzz::SameTreeItem(found.data(), item.data(), itemSize),
                         "an item inserted into a tree that checked clean is found");
    } else {
      dozfuzz::Answers([&] { tree.Delete(item.data()); });
    }
  }
  dozfuzz::Answers([&] { WalkBTree(tree, keySize, true, limit + 8); });
  int32_t items = 0, wrong = 0;
  dozfuzz::Answers([&] { tree.Check(items, wrong); });
  dozfuzz::Answers([&] { tree.Flush(); });
}
