// Index files of every format (table levels 1 to 3, 4 and 5, level 6 with fixed- and
// variable-size entries): a file written from the input's entries, damaged as the input says (or
// the input's bytes as the whole file), then opened, walked both ways, searched and changed. A
// sound file keeps its definition, counts and gives back exactly its entries in order; a damaged
// one answers with an error result or an engine error, and every walk ends.
// Input: byte 1 the mode (bit 0: the rest is the file; bits 1-2 the format), an entry count
// byte, the entries (8 bytes: record reference, key), the damages.
#include <algorithm>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozIndexFile.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

using TEntry = std::pair<int32_t, int32_t>;  // key, record reference: the index's order

// Entries are a record reference then an int32 key, ordered by key, then by reference.
bool EntryLess(const void* X, const void* Y, const void*, TStrCmpOptions, bool&) {
  const int32_t kx = TdwMemory::ReadInt32(X, 4), ky = TdwMemory::ReadInt32(Y, 4);
  if (kx != ky) return kx < ky;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

std::unique_ptr<TDozIndexFile> MakeIndex(TDozServices& Services, int16_t Level,
                                         dozfuzz::TScratchPageFile& File) {
  auto index = std::make_unique<TDozIndexFile>(Services, Level, File.MakeStorage(4096));
  index->SetName(u"ByKey");
  index->SetFileName(rtl::FromUtf8(File.Name));
  index->SetCompareFunction(EntryLess);
  index->SetOnError([&Services](int16_t Code, std::span<const FormatArg> Args) {
    return Services.SetLastError(Code, Args);
  });
  return index;
}

TEntry EntryOf(const uint8_t* Bytes) {
  return {TdwMemory::ReadInt32(Bytes, 4), TdwMemory::ReadInt32(Bytes, 0)};
}

}  // namespace

DOZ_FUZZ_TARGET(index_file) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  static constexpr int16_t kLevels[] = {3, 4, 6, 6};
  const int16_t level = kLevels[(mode >> 1) % 4];
  const bool varSize = ((mode >> 1) % 4) == 3;
  dozfuzz::TScratchPageFile file("t.tdbi");
  TDozServices services(1);
  std::set<TEntry> model;
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(file.Name, in.Rest());
  } else {
    auto def = std::make_unique<TDozSortDef>(u"ByKey");
    def->LevelCount = 2;
    def->Items[0] = TDozSortLevel{kColumnTypeInteger, 2, 4, false};
    def->Items[1] = TDozSortLevel{kColumnTypeInteger, 3, 4, true};
    def->IsVarSize = varSize;
    def->SetSize(8);
    auto index = MakeIndex(services, level, file);
    dozfuzz::Require(index->SetIndexDefinition(std::move(def)) == 0 &&
                         index->NewStorage(level, 4096) == 0,
                     "an index file can be created");
    const int count = in.Byte() * 2;
    for (int i = 0; i < count && !in.Empty(); ++i) {
      const std::string_view bytes = in.Bytes(8);
      std::vector<uint8_t> entry(bytes.begin(), bytes.end());
      entry.resize(8, 0);
      // (Equal entries: the B-tree keeps one, the B+ tree each; the model adds each once.)
      if (!model.insert(EntryOf(entry.data())).second) continue;
      dozfuzz::Require(index->Add_Index(entry.data(), 8) == 0, "an entry is added");
    }
    dozfuzz::Require(index->Flush() == 0 && index->Close() == 0, "an index file is written");
    damaged = dozfuzz::DamageScratchFile(in, file.Name);
  }
  const bool sound = !raw && damaged == 0;

  auto index = MakeIndex(services, level, file);
  int16_t opened = -1;
  if (!dozfuzz::Answers([&] { opened = index->Open(); }) || opened != 0) {
    dozfuzz::Require(!sound, "a written index file opens");
    return;
  }
  const int32_t size = index->IndSize();
  if (sound)
    dozfuzz::Require(size == 8 && index->IndexDef() && index->IndexDef()->LevelCount == 2 &&
                         index->ItemCount() == static_cast<int32_t>(model.size()),
                     "an index keeps its definition and its count");
  if (size < 8 || size > kMaxIndexKeySize) {
    dozfuzz::Require(!sound, "a sound index has its entry size");
    return;  // the comparison reads 8 bytes of each entry
  }
  const int64_t fileSize = static_cast<int64_t>(dozfuzz::ReadScratchFile(file.Name).size());
  const int64_t limit = fileSize / 4 + 2;
  std::vector<uint8_t> key(static_cast<size_t>(size), 0);
  std::vector<TEntry> forward;
  const bool walked = dozfuzz::Answers([&] {
    for (int16_t r = index->Erster_Index(key.data()); r == 0; r = index->Naechster_Index(key.data())) {
      forward.push_back(EntryOf(key.data()));
      dozfuzz::Require(static_cast<int64_t>(forward.size()) <= limit, "an index walk ends");
    }
  });
  if (sound)
    dozfuzz::Require(walked && forward == std::vector<TEntry>(model.begin(), model.end()),
                     "a sound index walks its entries in order");
  dozfuzz::Answers([&] {
    int64_t steps = 0;
    for (int16_t r = index->Letzter_Index(key.data()); r == 0; r = index->Vorheriger_Index(key.data()))
      dozfuzz::Require(++steps <= limit, "a backward index walk ends");
  });
  for (int i = 0; i < 6; ++i) {
    const std::string_view bytes = in.Bytes(8);
    std::vector<uint8_t> entry(static_cast<size_t>(size), 0);
    std::copy(bytes.begin(), bytes.end(), entry.begin());
    dozfuzz::Answers([&] {
      std::vector<uint8_t> probe = entry;
      index->Suche_Index(probe.data());
    });
    if (i % 2 == 0) {
      dozfuzz::Answers([&] { index->Add_Index(entry.data(), 8); });
    } else {
      dozfuzz::Answers([&] { index->Loesche_Index(entry.data()); });
    }
  }
  dozfuzz::Answers([&] { index->Flush(); });
  dozfuzz::Answers([&] { index->Close(); });
}
