// Memo and blob block files: a file written from the input's values (blob block sizes from 64 to
// 4096 bytes, table levels 4 and 6, optionally encrypted), damaged as the input says (or the
// input's bytes as the whole file), then opened, checked, listed block by block and every value
// read, also from any block number. A sound file gives back every value as written; a damaged
// one answers an error result (or raises an engine error), never reads outside a block.
// Input: byte 1 the mode (bit 0: the rest is the file; bit 1: blob; bit 2: level 4; bit 3:
// encrypted), byte 2 the blob block size, a value count byte, per value a 16-bit length, a
// pattern length byte and the pattern; the damages; then block numbers to read.
#include <map>
#include <memory>
#include <string>

#include "engine/foundation/dwEncryption.h"
#include "engine/storage/DozBlobFile.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

std::unique_ptr<TDozBlockedBinaryFile> MakeFile(bool Blob, int16_t Version, int32_t BlockSize,
                                                dozfuzz::TScratchPageFile& File,
                                                TDozEncryption* Encryption) {
  std::unique_ptr<TDozBlockedBinaryFile> file;
  if (Blob) {
    file = std::make_unique<TDozBlobFile>(File.MakeStorage(4096));
    file->SetBlockSize(BlockSize);
  } else {
    file = std::make_unique<TDozMemoFile>(File.MakeStorage(4096));
  }
  file->SetVersion(Version);
  file->SetEncryption(Encryption);
  return file;
}

// A memo keeps text: no terminator, end-of-file or line-break bytes (line breaks change form).
std::string MemoText(std::string S) {
  for (char& c : S)
    if (c == 0 || c == 0x1A || c == '\r' || c == '\n') c = ' ';
  return S;
}

}  // namespace

DOZ_FUZZ_TARGET(blob_file) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const bool blob = (mode & 2) != 0;
  const int16_t version = (mode & 4) ? 4 : 6;
  const int32_t blockSize = 64 * (1 + in.Byte() % 64);
  TDozFastEncryption fast(0x5EED);
  TDozEncryption* encryption = (mode & 8) ? &fast : nullptr;
  dozfuzz::TScratchPageFile pages(blob ? "t.tdbb" : "t.tdbm");
  std::map<int32_t, std::string> model;  // first block -> value
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(pages.Name, in.Rest());
  } else {
    auto file = MakeFile(blob, version, blockSize, pages, encryption);
    dozfuzz::Require(file->NewFile() == 0 && file->Open(false, false) == 0,
                     "a block file can be created");
    const int count = in.Byte() % 24;
    for (int i = 0; i < count; ++i) {
      const size_t length = in.U16() % 20000;
      const std::string_view pattern = in.Bytes(1 + in.Byte() % 16);
      std::string value;
      while (value.size() < length && !pattern.empty()) value.append(pattern);
      value.resize(std::min(value.size(), length));
      if (!blob) value = MemoText(value);
      const int32_t first = file->WriteString(0, value);
      dozfuzz::Require(first >= 0, "a value is stored");
      if (first > 0) model[first] = value;
    }
    file->Flush();
    file->Close();
    damaged = dozfuzz::DamageScratchFile(in, pages.Name);
  }
  const bool sound = !raw && damaged == 0;

  auto file = MakeFile(blob, version, blockSize, pages, encryption);
  int16_t opened = -1;
  if (!dozfuzz::Answers([&] { opened = file->Open(false, false); }) || opened != 0) {
    dozfuzz::Require(!sound, "a written block file opens");
    return;
  }
  int16_t checked = -1;
  dozfuzz::Answers([&] { checked = file->Check(); });
  if (sound) dozfuzz::Require(checked == 0, "a sound block file checks clean");
  dozfuzz::Answers([&] {
    TBlobBlockList list;
    int32_t count = 0, firstFree = 0;
    file->CreateBlockList(list, count, firstFree);
    dozfuzz::Require(list.size() <= static_cast<size_t>(std::max(count, 0)) + 1,
                     "one list item per block (numbered from 1)");
  });
  for (const auto& entry : model) {
    AnsiString back;
    int16_t r = -1;
    dozfuzz::Answers([&] { r = file->ReadString(entry.first, back); });
    if (sound) dozfuzz::Require(r >= 0 && back == entry.second, "every value reads back");
  }
  for (int i = 0; i < 8 && !in.Empty(); ++i) {
    const int32_t block = static_cast<int32_t>(in.U32());
    dozfuzz::Answers([&] {
      AnsiString value;
      file->ReadString(block, value);
    });
    if (i == 7)
      dozfuzz::Answers([&] { file->WriteString(block, AnsiString("after damage")); });
  }
  dozfuzz::Answers([&] { file->Flush(); });
  file->Close();
}
