// Index files of every layout (levels 1 to 3 without signature, the B-tree of levels 4 to 6, the
// B+ tree of level 6): entries added and deleted as the input says, damaged as the input says
// (or the input's bytes as the whole file), then opened, walked and changed. A sound file holds
// exactly the model's entries in order, with their count; a damaged one answers -28 or an error
// code, and every walk ends.
// Input: byte 1 mode (bit 0: the rest is the file; bits 1..2 the layout), a 16-bit operation
// count, per operation a key (16 bits) and a delete flag, then the damages.
#include <set>

#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozIndexFile.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

constexpr int32_t kEntrySize = 12;  // record reference, 32-bit key, 4 payload bytes

bool EntryLess(const void* X, const void* Y, const void*, TStrCmpOptions, bool&) {
  const int32_t kx = TdwMemory::ReadInt32(X, 4), ky = TdwMemory::ReadInt32(Y, 4);
  if (kx != ky) return kx < ky;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

std::string Entry(int32_t Key) {
  std::string e(kEntrySize, '\0');
  TdwMemory::WriteInt32(e.data(), 0, Key * 3);
  TdwMemory::WriteInt32(e.data(), 4, Key);
  TdwMemory::WriteInt32(e.data(), 8, Key ^ 0x5A5A);
  return e;
}

}  // namespace

DOZ_FUZZ_TARGET(index_file) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const int layout = (mode >> 1) % 3;
  const int16_t level = layout == 0 ? 3 : (layout == 1 ? 4 : 6);
  const bool varSize = layout == 2;
  const std::string name = "t.ind";
  dozfuzz::TScratchPageFile file(name);
  TDozServices services(1);
  auto makeIndex = [&] {
    auto index = std::make_unique<TDozIndexFile>(services, level, file.MakeStorage(4096));
    index->SetName(u"t");
    index->SetFileName(rtl::FromUtf8(name));
    index->SetCompareFunction(EntryLess);
    return index;
  };
  std::set<int32_t> model;
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(name, in.Rest());
  } else {
    auto def = std::make_unique<TDozSortDef>(u"t");
    def->LevelCount = 1;
    def->Items[0] = TDozSortLevel{16, 2, 4, false};
    def->SetSize(kEntrySize);
    def->IsVarSize = varSize;
    auto index = makeIndex();
    index->SetIndexDefinition(std::move(def));
    dozfuzz::Require(index->NewStorage(level, 512) == 0, "an index file is created");
    const int count = in.U16() % 2048;
    for (int i = 0; i < count && !in.Empty(); ++i) {
      const int32_t key = in.U16();
      const std::string entry = Entry(key);
      if (in.Bool()) {
        dozfuzz::Require(index->Loesche_Index(entry.data()) == 0, "a delete answers 0");
        model.erase(key);
      } else {
        // Owners insert only entries the index does not hold (each names its own record).
        if (model.count(key) != 0) continue;
        dozfuzz::Require(index->Add_Index(entry.data(), kEntrySize) == 0, "an insert answers 0");
        model.insert(key);
      }
    }
    dozfuzz::Require(index->ItemCount() == static_cast<int32_t>(model.size()),
                     "the item count follows the tree");
    dozfuzz::Require(index->Flush() == 0, "an index file is flushed");
    index->Close();
    damaged = dozfuzz::DamageScratchFile(in, name);
  }
  const bool sound = !raw && damaged == 0;

  auto index = makeIndex();
  if (index->Open() != 0) {
    dozfuzz::Require(!sound && index->IsLost, "a written index opens; a failed open is lost");
    return;
  }
  dozfuzz::Require(index->IndSize() >= 4, "an open index has entries of at least 4 bytes");
  if (index->IndSize() < 8) return;  // the comparison reads a key
  std::string key(static_cast<size_t>(index->IndSize()), '\0');
  const int64_t limit = static_cast<int64_t>(dozfuzz::ReadScratchFile(name).size()) / 4 + 2;
  int64_t steps = 0;
  auto expected = model.begin();
  for (int16_t r = index->Erster_Index(key.data()); r == 0; r = index->Naechster_Index(key.data())) {
    dozfuzz::Require(++steps <= limit, "a walk of the index ends");
    if (sound) {
      dozfuzz::Require(expected != model.end() && key == Entry(*expected),
                       "a sound index walks its entries in order");
      ++expected;
    }
  }
  if (sound) {
    dozfuzz::Require(expected == model.end() &&
                         index->ItemCount() == static_cast<int32_t>(model.size()),
                     "a sound index holds every entry");
    return;
  }
  index->Letzter_Index(key.data());
  index->Vorheriger_Index(key.data());
  TdwMemory::WriteInt32(key.data(), 4, 77);
  index->Suche_Index(key.data());
  if (index->IndSize() == kEntrySize) {
    const std::string entry = Entry(77);
    index->Add_Index(entry.data(), kEntrySize);
    index->Loesche_Index(entry.data());
  }
  index->Clear_Index();
}
