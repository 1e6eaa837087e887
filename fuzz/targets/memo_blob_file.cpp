// Memo and blob files: values written, rewritten and emptied as the input says in a file of the
// input's block size and freeing mode, damaged as the input says (or the input's bytes as the
// whole file), then opened and read. A sound file gives back every value; a damaged one answers
// with an error (and counts as damaged) or with some value, and nothing runs without end.
// Input: byte 1 mode (bit 0: the rest is the file; bit 1 memo, else blob; bit 2 level 4, else 6),
// a block-size byte, a value count byte, per value a slot byte, a length byte and its bytes,
// then the damages.
#include <map>
#include <memory>

#include "engine/storage/DozBlobFile.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

constexpr int32_t kBlockSizes[] = {16, 24, 64, 100, 512, 1000, 4096};

std::unique_ptr<TDozBlockedBinaryFile> MakeFile(dozfuzz::TScratchPageFile& File, bool Memo,
                                                int16_t Version, int32_t BlockSize) {
  std::unique_ptr<TDozBlockedBinaryFile> result;
  if (Memo)
    result = std::make_unique<TDozMemoFile>(File.MakeStorage(kMemoBlockSize));
  else
    result = std::make_unique<TDozBlobFile>(File.MakeStorage(BlockSize));
  if (!Memo) result->SetBlockSize(BlockSize);
  result->SetVersion(Version);
  return result;
}

// What a memo gives back for a stored text: line breaks as CR LF, up to a 0 or 26 byte.
AnsiString MemoText(const AnsiString& Written) {
  AnsiString out;
  for (size_t i = 0; i < Written.size(); ++i) {
    const char c = Written[i];
    if (c == 0 || c == 26) break;
    if (c == '\n' || c == '\r') {
      out += "\r\n";
      if (c == '\r' && i + 1 < Written.size() && Written[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

DOZ_FUZZ_TARGET(memo_blob_file) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const bool memo = mode & 2;
  const int16_t version = (mode & 4) ? 4 : 6;
  const int32_t blockSize = kBlockSizes[in.Byte() % 7];
  const std::string name = memo ? "t.tdbm" : "t.tdbb";
  dozfuzz::TScratchPageFile file(name);
  std::map<int, std::pair<int32_t, AnsiString>> slots;  // slot -> first block, value
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(name, in.Rest());
  } else {
    auto values = MakeFile(file, memo, version, blockSize);
    dozfuzz::Require(values->NewFile() == 0 && values->Open(false, false) == 0,
                     "a new file opens");
    const int count = in.Byte();
    for (int i = 0; i < count && !in.Empty(); ++i) {
      const int slot = in.Byte() % 8;
      // Two statements: the order of the two reads must not be left to the compiler, or an input
      // means one thing to the fuzzer (clang) and another to the replay test (gcc).
      const int length = in.Byte();
      const int times = 1 + in.Byte() % 8;
      const AnsiString value(in.Bytes(static_cast<size_t>(length * times)));
      const int32_t old = slots.count(slot) ? slots[slot].first : 0;
      const int32_t first = values->WriteString(old, value);
      dozfuzz::Require(first >= 0, "a value is stored");
      slots[slot] = {first, memo ? MemoText(value) : value};
    }
    values->Flush();
    values->Close();
    damaged = dozfuzz::DamageScratchFile(in, name);
  }
  const bool sound = !raw && damaged == 0;

  auto values = MakeFile(file, memo, version, blockSize);
  if (values->Open(false, false) != 0) {
    dozfuzz::Require(!sound, "a written file opens");
    return;
  }
  dozfuzz::Require(!sound || !values->Damaged(), "a written file is not damaged");
  AnsiString s;
  if (sound) {
    for (const auto& [slot, stored] : slots) {
      dozfuzz::Require(values->ReadString(stored.first, s) == 0 && s == stored.second,
                       "every value reads back");
    }
    TBlobBlockList list;
    int32_t count = 0, firstFree = 0;
    dozfuzz::Require(values->CreateBlockList(list, count, firstFree) >= 0 && values->Check() == 0,
                     "a sound file lists its blocks and checks clean");
    return;
  }
  for (int32_t n = 1; n <= std::min(values->LastBlock(), 300); ++n) {
    values->ReadString(n, s);
    if (auto* m = dynamic_cast<TDozMemoFile*>(values.get())) {
      m->CalcMemoLength(n);
      m->ReadMemo(n, s, 10, true);
    } else {
      auto* b = static_cast<TDozBlobFile*>(values.get());
      b->CalcBlobLength(n);
      b->ReadBlobType(n);
    }
  }
  TBlobBlockList list;
  int32_t count = 0, firstFree = 0;
  values->CreateBlockList(list, count, firstFree);
  values->Check();
  values->WriteString(1, "a new value\r\nof two lines");
  values->WriteString(0, AnsiString(700, 'x'));
  values->Empty();
}
