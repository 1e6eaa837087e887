// DozBlobFile: blocks, chains and the free list of the memo and blob files.
#include "engine/storage/DozBlobFile.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DozCommon.h"

namespace doz {

namespace {

// Smallest block size that holds a blob's first block with data (and the header).
constexpr int32_t kMinBlockSize = 16;
constexpr int32_t kDefaultBlockSize = 4096;
// Besides limiting block counts, this value serves as the mask that memo links are cut to in
// WalkMemoChain.
constexpr int32_t kMaxBlockNumber = 0x0FFFFFFF;
// Either of these two bytes ends a memo's text; StoreText writes the zero.
constexpr uint8_t kMemoEnd = 0;
constexpr uint8_t kMemoEof = 26;

bool ValidBlockSize(int32_t Size) {
  return Size >= kMinBlockSize && Size <= kMaxBlobBlockSize;
}

}  // namespace

// ---- the block file ----

TDozBlockedBinaryFile::TDozBlockedBinaryFile(std::unique_ptr<TDozClientStorage> Storage)
    : FStorage(std::move(Storage)) {}

TDozBlockedBinaryFile::~TDozBlockedBinaryFile() {
  Close();
}

// memcpy reads the number in the machine's byte order and puts no alignment demand on Block +
// Offset.
int32_t TDozBlockedBinaryFile::BlockInt(const uint8_t* Block, int32_t Offset) {
  int32_t v = 0;
  std::memcpy(&v, Block + Offset, 4);
  return v;
}

void TDozBlockedBinaryFile::SetBlockInt(uint8_t* Block, int32_t Offset, int32_t Value) {
  std::memcpy(Block + Offset, &Value, 4);
}

// Takes over settings and the damage mark only; the storage, the open page and the block counters
// stay this object's own.
void TDozBlockedBinaryFile::Assign(const TDozBlockedBinaryFile& Source) {
  FEncryption = Source.FEncryption;
  FFixedBlockSize = Source.FFixedBlockSize;
  FBlockSize = Source.FBlockSize;
  FDamaged = Source.FDamaged;
}

int16_t TDozBlockedBinaryFile::DamagedResult() const {
  return static_cast<int16_t>(-DamagedCode());
}

// Remembers damage found during a write, so that StoreText and StoreData refuse further writes
// until JudgeHeader clears the mark. Other results pass through unchanged.
int32_t TDozBlockedBinaryFile::MarkIfDamaged(int32_t Result) {
  if (Result == DamagedResult()) FDamaged = true;
  return Result;
}

// Leaves a closed file holding just the header page, so Open must follow before blocks can be
// used. Returns -3 on a bad block size or a storage failure.
int16_t TDozBlockedBinaryFile::NewFile() {
  if (!ValidBlockSize(FBlockSize)) return -3;
  try {
    FStorage->SetPageSize(FBlockSize);
    FStorage->NewStorage();
    {
      // The inner scope ends the page site's life before the storage is flushed and closed.
      std::unique_ptr<TDozStoragePageSite> site = FStorage->CreatePageSite();
      std::vector<uint8_t> header(static_cast<size_t>(FBlockSize), 0);
      // First free block 1 with last block 0 means an empty free list: the first AllocateBlock
      // then appends block 1.
      SetBlockInt(header.data(), 0, 1);
      SetBlockInt(header.data(), 4, 0);
      SetBlockInt(header.data(), 8, FBlockSize);
      site->InitPage(0);
      site->CopyFrom(header.data(), 0, FBlockSize, 0);
    }
    FStorage->Flush();
    FStorage->Close();
  } catch (const std::exception&) {
    if (FStorage->IsOpen()) FStorage->Close();
    return -3;
  }
  return 0;
}

// A header judged damaged does not fail the open. The file stays readable with FDamaged set, and
// only an unreadable header or a storage error gives -2.
int16_t TDozBlockedBinaryFile::Open(bool ReadOnly, bool Exclusive) {
  try {
    if (!ValidBlockSize(FBlockSize)) FBlockSize = kDefaultBlockSize;
    // This page size is provisional; ReadHeader replaces it once the size stored in the file is
    // known.
    FStorage->SetPageSize(FBlockSize);
    FStorage->Open(ReadOnly, Exclusive);
    FPage = FStorage->CreatePageSite();
    if (JudgeHeader() < 0) throw Exception(u"Header not readable");
    // The buffers are made after the header is read because only then is FBlockSize final.
    FWorkBlock.assign(static_cast<size_t>(FBlockSize), 0);
    FTempBlock.assign(static_cast<size_t>(FBlockSize), 0);
  } catch (const std::exception&) {
    FPage.reset();
    if (FStorage->IsOpen()) FStorage->Close();
    return -2;
  }
  return 0;
}

void TDozBlockedBinaryFile::Close() {
  // Makes a second Close, or the destructor's call after a failed Open, do nothing.
  if (!FStorage || !FStorage->IsOpen()) return;
  FWorkBlock.clear();
  FTempBlock.clear();
  FPage.reset();
  FStorage->Close();
}

int16_t TDozBlockedBinaryFile::Empty() {
  try {
    // The header is rewritten before the file is cut to one page; the counters in memory follow
    // only when both have succeeded.
    FPage->LoadPage(0);
    std::vector<uint8_t> header(static_cast<size_t>(FBlockSize), 0);
    SetBlockInt(header.data(), 0, 1);
    SetBlockInt(header.data(), 8, FBlockSize);
    FPage->CopyFrom(header.data(), 0, FBlockSize, 0);
    FPage->UnloadPage();
    FStorage->SetPageCount(1);
  } catch (const std::exception&) {
    return -3;
  }
  FNextBlock = 1;
  FLastBlock = 0;
  return WriteHeader();
}

void TDozBlockedBinaryFile::Flush() {
  FStorage->Flush();
}

void TDozBlockedBinaryFile::Undo() {
  FStorage->Undo();
  // The counters in memory may count blocks that were just undone, so they are taken from the
  // header again. Unlike Update, this keeps an earlier damage mark.
  ReadHeader();
}

void TDozBlockedBinaryFile::Update() {
  FStorage->Invalidate();
  // The file as another session left it: what this session found before is no longer news.
  JudgeHeader();
}

int16_t TDozBlockedBinaryFile::JudgeHeader() {
  FDamaged = false;
  const int16_t read = ReadHeader();
  if (read < 0) return read;
  // The free head may lie at most one past the last page. With 4096-byte blocks and 40960 bytes,
  // blocks 1 to 9 exist: a head of 10 means "append next", while 11 marks damage.
  if (FNextBlock > FStorage->Size() / FBlockSize) FDamaged = true;
  return 0;
}

void TDozBlockedBinaryFile::UpdateDir() {
  FStorage->UpdateDir();
}

// Holds the whole value in memory, then stores it as a new chain; index 0 means no old chain is
// released. Returns the new first block, 0 for an empty value, or a negative code.
int32_t TDozBlockedBinaryFile::CopyFrom(TDozBlockedBinaryFile& Source, int32_t BlockIdx) {
  AnsiString value;
  const int16_t read = Source.ReadString(BlockIdx, value);
  if (read < 0) return read;
  return WriteString(0, value);
}

// ---- header and blocks ----

int16_t TDozBlockedBinaryFile::ReadHeader() {
  try {
    FPage->LoadPage(0);
    FNextBlock = FPage->ReadInt32(0);
    FLastBlock = FPage->ReadInt32(4);
    // With a fixed block size the size field in the header is ignored. Otherwise a stored 0 stands
    // for 4096.
    if (!FFixedBlockSize) {
      int32_t size = FPage->ReadInt32(8);
      if (size == 0) size = kDefaultBlockSize;
      if (ValidBlockSize(size))
        FBlockSize = size;
      else
        FDamaged = true;  // the page size stays a valid one
    }
    // With the count set to 0, ReadBlock rejects every block number instead of trusting a
    // nonsensical limit.
    if (FLastBlock < 0 || FLastBlock > kMaxBlockNumber) {
      FDamaged = true;
      FLastBlock = 0;
    }
    // Page 0 was loaded under the previous page size, so it is loaded again after the switch.
    FStorage->SetPageSize(FBlockSize);
    FPage->LoadPage(0);
    // Empty buffers mean Open is still running and will size them itself. Later calls resize them
    // only if the block size changed.
    if (!FWorkBlock.empty() && static_cast<int32_t>(FWorkBlock.size()) != FBlockSize) {
      FWorkBlock.assign(static_cast<size_t>(FBlockSize), 0);
      FTempBlock.assign(static_cast<size_t>(FBlockSize), 0);
    }
  } catch (const std::exception&) {
    return -2;
  }
  return 0;
}

// Allocation moves the counters in memory only, so each operation that changes them has to end
// here for the file to agree.
int16_t TDozBlockedBinaryFile::WriteHeader() {
  try {
    FPage->LoadPage(0);
    FPage->WriteInt32(0, FNextBlock);
    FPage->WriteInt32(4, FLastBlock);
    FPage->WriteInt32(8, FBlockSize);
  } catch (const std::exception&) {
    return -3;
  }
  return 0;
}

int16_t TDozBlockedBinaryFile::ReadBlock(int32_t n, uint8_t* Dest) {
  // Keeps out the header (block 0), the end mark -1 and numbers past the last block, so a bad link
  // shows up as damage here.
  if (n < 1 || n > FLastBlock) return DamagedResult();
  try {
    FPage->LoadPage(n);
    FPage->CopyTo(0, Dest, FBlockSize, 0);
  } catch (const std::exception&) {
    return -2;
  }
  if (FEncryption) FEncryption->DecryptBlock(Dest, FBlockSize);
  return 0;
}

// Encrypts the caller's buffer in place and decrypts it again afterwards, on failure too, so the
// caller gets its plain bytes back.
int16_t TDozBlockedBinaryFile::WriteBlock(int32_t n, uint8_t* Source) {
  if (FEncryption) FEncryption->EncryptBlock(Source, FBlockSize);
  int16_t result = 0;
  try {
    // A block past FLastBlock has no page to load yet and needs a fresh one. AllocateBlock
    // therefore raises FLastBlock only after this write.
    if (n > FLastBlock)
      FPage->InitPage(n);
    else
      FPage->LoadPage(n);
    FPage->CopyFrom(Source, 0, FBlockSize, 0);
  } catch (const std::exception&) {
    result = -3;
  }
  if (FEncryption) FEncryption->DecryptBlock(Source, FBlockSize);
  return result;
}

// For callers that still expect data: the end mark -1 counts as damage here, just like a link out
// of range.
int32_t TDozBlockedBinaryFile::NextOf(const uint8_t* Block, int32_t& Next) {
  Next = BlockInt(Block, 0);
  if (Next < 1 || Next > FLastBlock) return DamagedResult();
  return 0;
}

// Writes Block to the free list's head, or appends it if the list is empty, and returns its
// number. The link written names the block the next call will hand out, so the blocks of one chain
// must be allocated in order with no other allocation between them. The caller writes the header.
int32_t TDozBlockedBinaryFile::AllocateBlock(uint8_t* Block, bool IsLast) {
  if (FNextBlock > kMaxBlockNumber) return -156;
  // A head past FLastBlock means the list is empty. With FLastBlock 7, the data goes to block 8
  // with link 9, then FLastBlock becomes 8 and FNextBlock 9.
  if (FNextBlock < 0 || FNextBlock > FLastBlock) {
    const int32_t n = FLastBlock + 1;
    SetBlockInt(Block, 0, IsLast ? -1 : FLastBlock + 2);
    const int16_t written = WriteBlock(n, Block);
    if (written < 0) return written;
    FLastBlock = n;
    FNextBlock = n + 1;
    return n;
  }
  const int32_t h = FNextBlock;
  // FTempBlock is used because Block is usually FWorkBlock, whose data has yet to be written.
  const int16_t read = ReadBlock(h, FTempBlock.data());
  if (read < 0) return read;
  const int32_t f = BlockInt(FTempBlock.data(), 0);
  // FLastBlock + 1 is a valid link: it ends the free list and makes the next allocation append. On
  // any other value out of range the rest of the list is given up.
  if (f <= 0 || f > FLastBlock + 1) {
    FNextBlock = FLastBlock + 1;
    return DamagedResult();
  }
  SetBlockInt(Block, 0, IsLast ? -1 : f);
  const int16_t written = WriteBlock(h, Block);
  if (written < 0) return written;
  // The head moves on only after the write, so a failed write leaves the block on the list.
  FNextBlock = f;
  return h;
}

// FWorkBlock must already hold block Last, since only its link is replaced before it is written
// back. For a chain 5, 6, 9 and a free head of 12, block 9 gets link 12 and the head becomes 5;
// blocks 5 and 6 keep their links.
int32_t TDozBlockedBinaryFile::LinkChainToFreeList(int32_t First, int32_t Last) {
  SetBlockInt(FWorkBlock.data(), 0, FNextBlock);
  const int16_t written = WriteBlock(Last, FWorkBlock.data());
  if (written < 0) return written;
  FNextBlock = First;
  return WriteHeader();
}

int32_t TDozBlockedBinaryFile::FreeBlockChain(int32_t First) {
  int32_t current = First;
  for (int32_t steps = 1;; ++steps) {
    const int16_t read = ReadBlock(current, FWorkBlock.data());
    if (read < 0) return read;
    const int32_t next = BlockInt(FWorkBlock.data(), 0);
    // The loop leaves with the last block in FWorkBlock, as LinkChainToFreeList needs.
    if (next == -1) break;
    // A chain has at most as many blocks as the file: one more step means a loop.
    if (next < 1 || next > FLastBlock || steps >= MaxChainLength()) return DamagedResult();
    current = next;
  }
  return LinkChainToFreeList(First, current);
}

// Takes the smaller of the header's count and the blocks that fit in the file without the header
// page. Ten pages and an FLastBlock of 12 give 9.
int32_t TDozBlockedBinaryFile::MaxChainLength() const {
  return static_cast<int32_t>(
      std::max<int64_t>(std::min<int64_t>(FLastBlock, FStorage->Size() / FBlockSize - 1), 0));
}

// Below version 5 the end of a chain is found from its content, the memo's end mark or the blob's
// size, instead of a -1 link.
int32_t TDozBlockedBinaryFile::ReleaseChain(int32_t First) {
  return FVersion < 5 ? FreeOldChain(First) : FreeBlockChain(First);
}

int16_t TDozBlockedBinaryFile::CreateBlockList(TBlobBlockList& BlockList, int32_t& CountBlocks,
                                               int32_t& FirstFreeBlock) {
  // The limit is applied in 64 bits, before the cast, so a huge file cannot overflow the count.
  int32_t count = static_cast<int32_t>(
      std::min<int64_t>(FStorage->Size() / FBlockSize - 1, kMaxBlockNumber));
  if (FLastBlock < count) count = FLastBlock;
  count = std::max(count, 0);
  CountBlocks = count;
  FirstFreeBlock = FNextBlock;
  // Item n stands for block n; item 0 for the header.
  BlockList.assign(static_cast<size_t>(count) + 1, TBlobBlockListItem{});
  for (int32_t n = 1; n <= count; ++n) {
    const int16_t read = ReadBlock(n, FWorkBlock.data());
    if (read < 0) {
      BlockList.clear();
      return read;
    }
    TBlobBlockListItem& item = BlockList[n];
    item.NextBlockNo = BlockInt(FWorkBlock.data(), 0);
    item.RecordNo = 0;
    item.FieldNo = 0;
    // FillBlockListItem works on the block still in FWorkBlock, so it must follow the ReadBlock of
    // the same item.
    FillBlockListItem(item);
  }
  // 1 tells that the header claims more blocks than the file holds; the list then covers only
  // those present.
  return count < FLastBlock ? 1 : 0;
}

// ---- memo files ----

TDozMemoFile::TDozMemoFile(std::unique_ptr<TDozClientStorage> Storage)
    : TDozBlockedBinaryFile(std::move(Storage)) {
  FBlockSize = kMemoBlockSize;
  FFixedBlockSize = true;
}

// Hands each block's text to Visit until an end mark is found or Visit returns false. Returns the
// number of the block it stopped at, which is still in FWorkBlock, or a negative code. The text
// decides where a memo ends, so the link of its last block is not looked at.
template <class TVisit>
int32_t TDozMemoFile::WalkMemoChain(int32_t First, TVisit Visit) {
  const int32_t area = FBlockSize - 4;
  int32_t current = First;
  for (int32_t steps = 1;; ++steps) {
    const int16_t read = ReadBlock(current, FWorkBlock.data());
    if (read < 0) return read;
    const uint8_t* text = FWorkBlock.data() + 4;
    const uint8_t* end = std::find_if(text, text + area, [](uint8_t c) {
      return c == kMemoEnd || c == kMemoEof;
    });
    const auto n = static_cast<int32_t>(end - text);
    if (!Visit(text, n) || n < area) return current;
    // The mask drops the top four bits; a link of -1 becomes 0x0FFFFFFF and goes through the same
    // range check as the others.
    const int32_t next = BlockInt(FWorkBlock.data(), 0) & kMaxBlockNumber;
    if (next < 1 || next > FLastBlock || steps >= MaxChainLength()) return DamagedResult();
    current = next;
  }
}

// A stored '\r' is one line break and comes back as "\r\n", or as a space with SupressCrLf. MaxLen
// counts the expanded text, and a negative value means no limit.
int16_t TDozMemoFile::ReadMemo(int32_t BlockIdx, AnsiString& Memo, int32_t MaxLen,
                               bool SupressCrLf) {
  Memo.clear();
  if (BlockIdx <= 0) return 0;
  const auto limit = MaxLen < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(MaxLen);
  const int32_t walked = WalkMemoChain(BlockIdx, [&](const uint8_t* text, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (Memo.size() >= limit) return false;
      const auto c = static_cast<char>(text[i]);
      if (c == '\r') {
        if (SupressCrLf) {
          Memo += ' ';
        } else {
          // With a limit of 5 and 4 characters read, the pair would make 6, so reading stops at 4.
          if (Memo.size() + 2 > limit) return false;  // the pair is dropped whole
          Memo += "\r\n";
        }
      } else if (c == '\n') {
        Memo += ' ';
      } else {
        Memo += c;
      }
    }
    return true;
  });
  return walked < 0 ? static_cast<int16_t>(walked) : 0;
}

int16_t TDozMemoFile::ReadString(int32_t BlockIdx, AnsiString& S) {
  return ReadMemo(BlockIdx, S, -1, false);
}

int32_t TDozMemoFile::CalcMemoLength(int32_t BlockIdx) {
  if (BlockIdx <= 0) return 0;
  int32_t length = 0;
  const int32_t walked = WalkMemoChain(BlockIdx, [&](const uint8_t* text, int32_t n) {
    // Each '\r' counts twice, matching ReadMemo without a limit and without SupressCrLf: "ab\rcd"
    // is 5 bytes stored and 6 long.
    length += n + static_cast<int32_t>(std::count(text, text + n, uint8_t{'\r'}));
    return true;
  });
  return walked < 0 ? walked : length;
}

int32_t TDozMemoFile::WriteString(int32_t BlockIdx, const AnsiString& S) {
  return MarkIfDamaged(StoreText(BlockIdx, S));
}

// Frees the old chain first, which puts its first block at the head of the free list. New text
// therefore starts in that same block. Empty text only frees the chain and gives 0, the index that
// reads back as empty.
int32_t TDozMemoFile::StoreText(int32_t BlockIdx, const AnsiString& S) {
  if (FDamaged) return -112;
  if (BlockIdx > 0) {
    const int32_t released = ReleaseChain(BlockIdx);
    if (released < 0) return released;
  }
  if (S.empty()) return 0;
  const int32_t area = FBlockSize - 4;
  uint8_t* block = FWorkBlock.data();
  // Must come after ReleaseChain, which uses the same buffer for its walk.
  std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
  int32_t pos = 0;
  int32_t first = 0;
  // Stores the filled block and starts the next one.
  auto store = [&](bool isLast) -> int32_t {
    const int32_t n = AllocateBlock(block, isLast);
    if (n < 0) return n;
    if (first == 0) first = n;
    pos = 0;
    std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
    return 0;
  };
  for (size_t i = 0; i < S.size(); ++i) {
    char c = S[i];
    // "\r\n", a lone '\n' and a lone '\r' are all stored as a single '\r'.
    if (c == '\n') {
      c = '\r';
    } else if (c == '\r' && i + 1 < S.size() && S[i + 1] == '\n') {
      ++i;
    }
    block[4 + pos++] = static_cast<uint8_t>(c);
    // A full block is never the last, because the end mark still needs room. Text that exactly
    // fills one block takes a second one holding just the mark.
    if (pos == area) {
      const int32_t stored = store(false);
      if (stored < 0) return stored;
    }
  }
  block[4 + pos] = kMemoEnd;
  const int32_t stored = store(true);
  if (stored < 0) return stored;
  const int16_t header = WriteHeader();
  return header < 0 ? header : first;
}

int32_t TDozMemoFile::FreeOldChain(int32_t First) {
  // Visiting without stopping ends at the block with the end mark and leaves it in FWorkBlock for
  // relinking.
  const int32_t last = WalkMemoChain(First, [](const uint8_t*, int32_t) { return true; });
  if (last < 0) return last;
  return LinkChainToFreeList(First, last);
}

void TDozMemoFile::FillBlockListItem(TBlobBlockListItem& Item) {
  // Memo blocks carry no size field, so -1 stands for "no size".
  Item.BlobSize = -1;
  const uint8_t* text = FWorkBlock.data() + 4;
  Item.IsLast = std::any_of(text, text + FBlockSize - 4,
                            [](uint8_t c) { return c == kMemoEnd || c == kMemoEof; });
}

// Returns 0 if no fault is found, 1 for a chain that runs into itself, 2 for two chains sharing a
// block, or a negative code if a block can't be read.
int16_t TDozMemoFile::Check() {
  TBlobBlockList list;
  int32_t count = 0;
  int32_t firstFree = 0;
  const int16_t listed = CreateBlockList(list, count, firstFree);
  if (listed < 0) return listed;
  const int32_t limit = std::min(FLastBlock, count);
  // -1 marks a block no walk has reached yet; the free list is tagged 0, the chains 1, 2, ...
  for (TBlobBlockListItem& item : list) item.RecordNo = -1;
  // Walks one chain from Start, tagging its blocks with Tag.
  auto walk = [&](int32_t start, int32_t tag) -> int16_t {
    int32_t previous = 0;
    bool previousLast = false;
    for (int32_t current = start, steps = 0; current >= 1 && current <= limit && steps <= limit;
         current = list[current].NextBlockNo, ++steps) {
      TBlobBlockListItem& item = list[current];
      if (item.RecordNo == tag) return 1;
      // Meeting another chain is a fault only if both links into the block come from blocks whose
      // text goes on. If 5 links to 3, the walk from 3 comes first and tags it as a start (FieldNo
      // 0), so arriving from 5 is normal. FieldNo 2 marks a block reached over a link behind an
      // end mark, which proves nothing.
      if (item.RecordNo >= 0) return previous != 0 && !previousLast && item.FieldNo == 1 ? 2 : 0;
      item.RecordNo = tag;
      item.FieldNo = previous == 0 ? 0 : (previousLast ? 2 : 1);
      previous = current;
      previousLast = item.IsLast;
    }
    return 0;
  };
  // The free list goes first, so that the loop below skips its blocks instead of taking them for
  // chains.
  int16_t result = walk(firstFree, 0);
  int32_t tag = 0;
  for (int32_t n = 1; n <= limit; ++n) {
    if (list[n].RecordNo != -1) continue;
    const int16_t found = walk(n, ++tag);
    if (result == 0) result = found;  // a later sound chain does not hide a fault
  }
  return result;
}

// ---- blob files ----

int32_t TDozBlobFile::ReadBlobSize(int32_t First) {
  // The first block stays in FWorkBlock, and callers go on with its link and data without reading
  // it again.
  const int16_t read = ReadBlock(First, FWorkBlock.data());
  if (read < 0) return read;
  const int32_t size = BlockInt(FWorkBlock.data(), 4);
  // The first block gives up 8 bytes to link and size, later ones 4 to the link. With 4096-byte
  // blocks and a chain of at most 3, the limit is 4088 + 2 * 4092 = 12272. This stops a damaged
  // size before memory is reserved for it.
  const int64_t capacity =
      (FBlockSize - 8) + static_cast<int64_t>(MaxChainLength() - 1) * (FBlockSize - 4);
  if (size < 0 || size > capacity) return DamagedResult();
  return size;
}

int16_t TDozBlobFile::ReadString(int32_t BlockIdx, AnsiString& S) {
  S.clear();
  if (BlockIdx <= 0) return 0;
  try {
    const int32_t size = ReadBlobSize(BlockIdx);
    if (size < 0) return static_cast<int16_t>(size);
    S.resize(static_cast<size_t>(size));
    int32_t done = std::min(size, FBlockSize - 8);
    std::memcpy(S.data(), FWorkBlock.data() + 8, static_cast<size_t>(done));
    for (int32_t steps = 1; done < size; ++steps) {
      int32_t next = 0;
      // Data is still due here, so a missing link is damage. S is emptied on failure, so no
      // partial value gets out.
      if (NextOf(FWorkBlock.data(), next) < 0 || steps >= MaxChainLength()) {
        S.clear();
        return DamagedResult();
      }
      const int16_t read = ReadBlock(next, FWorkBlock.data());
      if (read < 0) {
        S.clear();
        return read;
      }
      const int32_t chunk = std::min(size - done, FBlockSize - 4);
      std::memcpy(S.data() + done, FWorkBlock.data() + 4, static_cast<size_t>(chunk));
      done += chunk;
    }
  } catch (const std::exception&) {
    S.clear();
    return DamagedResult();
  }
  return 0;
}

int32_t TDozBlobFile::WriteString(int32_t BlockIdx, const AnsiString& S) {
  return WriteData(BlockIdx, S.data(), static_cast<int32_t>(S.size()));
}

int32_t TDozBlobFile::WriteData(int32_t BlockIdx, const void* Data, int32_t Size) {
  return MarkIfDamaged(StoreData(BlockIdx, Data, Size));
}

// The first block holds link, size and data, later ones link and data. With 4096-byte blocks,
// 10000 bytes split into 4088, 4092 and 1820. Data must not point into FWorkBlock, which is
// overwritten before Data is read.
int32_t TDozBlobFile::StoreData(int32_t BlockIdx, const void* Data, int32_t Size) {
  if (FDamaged) return -113;
  if (BlockIdx > 0) {
    const int32_t released = ReleaseChain(BlockIdx);
    if (released < 0) return released;
  }
  if (Size <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(Data);
  uint8_t* block = FWorkBlock.data();
  std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
  SetBlockInt(block, 4, Size);
  int32_t done = std::min(Size, FBlockSize - 8);
  std::memcpy(block + 8, in, static_cast<size_t>(done));
  const int32_t first = AllocateBlock(block, done == Size);
  if (first < 0) return first;
  while (done < Size) {
    // Clears the previous block's bytes, which would otherwise remain behind a short last chunk.
    std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
    const int32_t chunk = std::min(Size - done, FBlockSize - 4);
    std::memcpy(block + 4, in + done, static_cast<size_t>(chunk));
    done += chunk;
    const int32_t n = AllocateBlock(block, done == Size);
    if (n < 0) return n;
  }
  const int16_t header = WriteHeader();
  return header < 0 ? header : first;
}

int32_t TDozBlobFile::CalcBlobLength(int32_t BlockIdx) {
  if (BlockIdx <= 0) return 0;
  return ReadBlobSize(BlockIdx);
}

int32_t TDozBlobFile::ReadBlobType(int32_t BlockIdx) {
  if (BlockIdx <= 0) return 0;
  const int32_t size = ReadBlobSize(BlockIdx);
  if (size < 0) return size;
  // The type is the first two data bytes, read as a signed number; a shorter value has none and
  // gives 0.
  if (size < 2) return 0;
  int16_t type = 0;
  std::memcpy(&type, FWorkBlock.data() + 8, 2);
  return type;
}

int32_t TDozBlobFile::FreeOldChain(int32_t First) {
  const int32_t size = ReadBlobSize(First);
  if (size < 0) return size;
  int32_t current = First;
  // The size tells how many links to follow: 10000 bytes in 4096-byte blocks run covered through
  // 4088, 8180 and 12272, so two links. The 64-bit counter cannot overflow for sizes near the
  // int32_t limit.
  for (int64_t covered = FBlockSize - 8; covered < size; covered += FBlockSize - 4) {
    int32_t next = 0;
    if (NextOf(FWorkBlock.data(), next) < 0) return -113;
    const int16_t read = ReadBlock(next, FWorkBlock.data());
    if (read < 0) return read;
    current = next;
  }
  return LinkChainToFreeList(First, current);
}

void TDozBlobFile::FillBlockListItem(TBlobBlockListItem& Item) {
  // This is a size only in a chain's first block; in later blocks the same four bytes are data.
  Item.BlobSize = BlockInt(FWorkBlock.data(), 4);
  Item.IsLast = false;
}

}  // namespace doz
