// Page files through the page cache: any file (the input's bytes) opened with any page size,
// then the input's reads, writes, strings, copies, page-size changes, flushes, undos and cuts,
// checked against a model of the file's bytes. What was written reads back, an undo brings the
// last flushed bytes back, an access outside a page raises, a string never reads past its page,
// and the flushed file holds the model's bytes.
// Input: a 16-bit file length and the file; then operations (a kind byte and its arguments).
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/storage/DozPageMan.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

constexpr int32_t kTile = 8192;
constexpr int32_t kPageSizes[] = {256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

// The file as the cache shows it: whole tiles, zeros after the file's end.
std::string Padded(std::string bytes) {
  bytes.resize((bytes.size() + kTile - 1) / kTile * kTile, '\0');
  return bytes;
}

// Grows the model over the page that holds byte End - 1 (a page larger than a tile may reach
// past the file's last tile; what lies there reads as zeros).
void Cover(std::string& Model, int64_t End, int32_t PageSize) {
  const int64_t covered = (End + PageSize - 1) / PageSize * PageSize;
  if (covered > static_cast<int64_t>(Model.size())) Model.resize(static_cast<size_t>(covered), '\0');
}

// True when A and B hold the same bytes, the longer one only zeros beyond the shorter.
bool SameBytes(const std::string& A, const std::string& B) {
  const size_t common = std::min(A.size(), B.size());
  auto zeros = [&](const std::string& S) {
    return std::all_of(S.begin() + static_cast<std::ptrdiff_t>(common), S.end(),
                       [](char c) { return c == 0; });
  };
  return A.compare(0, common, B, 0, common) == 0 && zeros(A) && zeros(B);
}

}  // namespace

DOZ_FUZZ_TARGET(page_manager) {
  dozfuzz::TFuzzInput in(Data, Size);
  const std::string_view file = in.Bytes(in.U16());
  dozfuzz::TScratchPageFile pages("p.dat");
  dozfuzz::WriteScratchFile(pages.Name, file);
  std::string model = Padded(std::string(file));
  std::string flushed = model;
  int32_t pageSize = kPageSizes[in.Byte() % 8];

  auto storage = pages.MakeStorage(pageSize);
  storage->Open(false, false);
  dozfuzz::Require(storage->Size() == static_cast<int64_t>(model.size()),
                   "a storage covers its file in whole tiles");
  auto site = storage->CreatePageSite();
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const uint8_t kind = in.Byte();
    const int64_t pageCount = storage->PageCount();
    const int32_t pageNo = static_cast<int32_t>(in.U16() % (pageCount + 2)) - (kind >> 7);
    const int32_t offset = static_cast<int32_t>(in.U16() % (pageSize + 8));
    const int64_t at = static_cast<int64_t>(pageNo) * pageSize + offset;
    const bool inFile = pageNo >= 0 && pageNo < pageCount;
    const bool inPage = offset + 4 <= pageSize;
    switch (kind % 8) {
      case 0: {  // read a 32-bit value
        const bool read = dozfuzz::Answers([&] {
          site->LoadPage(pageNo);
          const int32_t value = site->ReadInt32(offset);
          Cover(model, at + 4, pageSize);
          dozfuzz::Require(std::memcmp(&value, model.data() + at, 4) == 0,
                           "a page reads the file's bytes");
        });
        dozfuzz::Require(read == (inFile && inPage), "a read answers exactly inside the file's pages");
        break;
      }
      case 1: {  // write a 32-bit value
        const int32_t value = static_cast<int32_t>(in.U32());
        const bool wrote = dozfuzz::Answers([&] {
          site->LoadPage(pageNo);
          site->WriteInt32(offset, value);
        });
        dozfuzz::Require(wrote == (inFile && inPage), "a write answers exactly inside the file's pages");
        if (wrote) {
          Cover(model, at + 4, pageSize);
          std::memcpy(model.data() + at, &value, 4);
        }
        break;
      }
      case 2:  // a length-prefixed string anywhere: never past the page
        dozfuzz::Answers([&] {
          site->LoadPage(pageNo);
          const AnsiString text = site->ReadWPAnsiString(offset);
          dozfuzz::Require(static_cast<int64_t>(text.size()) <= pageSize, "a string stays in its page");
          site->ReadWPWideString(offset);
        });
        break;
      case 3: {  // copy inside a page
        const int32_t to = static_cast<int32_t>(in.U16() % pageSize);
        const int32_t count = static_cast<int32_t>(in.U16() % (pageSize + 1));
        const bool copied = dozfuzz::Answers([&] {
          site->LoadPage(pageNo);
          site->Copy(offset, to, count);
        });
        if (copied && inFile && offset + count <= pageSize && to + count <= pageSize) {
          const int64_t base = static_cast<int64_t>(pageNo) * pageSize;
          Cover(model, base + pageSize, pageSize);
          std::memmove(model.data() + base + to, model.data() + base + offset,
                       static_cast<size_t>(count));
        } else {
          dozfuzz::Require(!copied || count == 0, "a copy outside the page raises");
        }
        break;
      }
      case 4:  // flush
        storage->Flush();
        flushed = model;
        break;
      case 5:  // undo
        storage->Undo();
        model = flushed;
        break;
      case 6: {  // new page size (changes stay)
        pageSize = kPageSizes[in.Byte() % 8];
        site->UnloadPage();
        storage->SetPageSize(pageSize);
        break;
      }
      default: {  // cut or grow the file
        // At least one page: a cut through the middle of a page larger than a tile would leave
        // that page's far tiles to whatever the cache still holds.
        const int64_t count = 1 + in.Byte() % 8;
        storage->SetPageCount(count);
        const int64_t tiles = std::max<int64_t>((count * pageSize - 1) / kTile + 1, 1);
        if (tiles * kTile < static_cast<int64_t>(model.size()))
          model.resize(static_cast<size_t>(tiles * kTile));
        break;
      }
    }
  }
  site.reset();
  storage->Flush();
  storage->Close();
  const std::string written = dozfuzz::ReadScratchFile(pages.Name);
  dozfuzz::Require(SameBytes(written, model), "the flushed file holds what was written");
}
