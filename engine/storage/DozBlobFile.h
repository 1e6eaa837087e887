// DozBlobFile: the block files of a table's memo texts (".tdbm", ".mmo") and blob values
// (".tdbb", ".blb"). A header block, then numbered blocks of one fixed size, chained into one
// chain per value, with a free list for reuse; a record field holds the first block of its value
// (0 for none). TDozBlockedBinaryFile is the block file; TDozMemoFile keeps 8-bit texts that end
// at a terminator byte, with line breaks stored as one carriage return; TDozBlobFile keeps byte
// strings with their length.
//
// Stored format (little-endian). Block n covers bytes n × BlockSize .. (n + 1) × BlockSize − 1.
//   block 0, plain: +0 int32 NextBlock (free-list head), +4 int32 LastBlock, +8 int32 BlockSize
//     (0 stands for 4096); the rest unused.
//   data blocks, each encrypted on its own: +0 int32 NextBlock (−1 ends a chain), then a memo's
//     text bytes; a blob's first block +4 int32 BlobSize and data from +8, later blocks data
//     from +4. Free blocks are linked through NextBlock; the list ends with a number beyond
//     LastBlock (the append position).
//
// Every walk along a chain is bounded by the blocks the file holds and checks each block number,
// and a blob's stored size is checked against what a chain can hold: a damaged chain answers −112
// (memo) or −113 (blob). Damaged is set by the header (at the open, and at each refresh after
// another session's change) and by what a write finds, after which no value is written until the
// file is reopened or refreshed. A read alone never sets it: the block number it was given may
// come from a record read before another session emptied or refilled the file.
// Results: 0 or positive, else −2 read, −3 write, −112, −113, −156 (full); the caller reports
// them with the table name. One thread at a time. Sits on the page manager.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/dwEncryption.h"
#include "engine/storage/DozPageMan.h"

namespace doz {

// The largest block size a file may have (stored format).
constexpr int32_t kMaxBlobBlockSize = 65768;
constexpr int32_t kMemoBlockSize = 256;

// One block as the checks see it.
struct TBlobBlockListItem {
  int32_t BlobSize = 0;
  int32_t NextBlockNo = 0;
  int32_t RecordNo = 0;
  int32_t FieldNo = 0;
  bool IsLast = false;
};
using TBlobBlockList = std::vector<TBlobBlockListItem>;

class TDozBlockedBinaryFile {
 public:
  // Takes the storage over (closed, without a cryptor of its own: blocks are encrypted here).
  explicit TDozBlockedBinaryFile(std::unique_ptr<TDozClientStorage> Storage);
  virtual ~TDozBlockedBinaryFile();
  TDozBlockedBinaryFile(const TDozBlockedBinaryFile&) = delete;
  TDozBlockedBinaryFile& operator=(const TDozBlockedBinaryFile&) = delete;

  // Copies encryption, fixed-size flag, block size and damaged flag.
  void Assign(const TDozBlockedBinaryFile& Source);
  // Creates the file (replacing one) with an empty header, writes it and closes it again:
  // values are written after Open. 0 or −3.
  int16_t NewFile();
  // Opens the file and reads its header; a bad block size or a free-list head beyond the file
  // sets Damaged. 0 or −2 (the storage is closed again).
  int16_t Open(bool ReadOnly, bool Exclusive);
  void Close();
  // Drops every value: the file keeps only its header block.
  int16_t Empty();
  void Flush();
  // Drops unflushed changes, then reads the header again.
  void Undo();
  // Drops what another session changed, then reads the header again and judges it as Open does
  // (Damaged is taken anew from it).
  void Update();
  void UpdateDir();
  bool IsOpen() const { return FStorage->IsOpen(); }
  int64_t GetFileSize() const { return FStorage->Size(); }
  int64_t FileSize() const { return GetFileSize(); }
  // Stores here the value that Source holds at BlockIdx; the new first block or an error.
  int32_t CopyFrom(TDozBlockedBinaryFile& Source, int32_t BlockIdx);
  // One item per block 1 .. CountBlocks (the smaller of LastBlock and what the file holds).
  // Answers 1 when the file is shorter than LastBlock says, 0, or a read error (List empty).
  int16_t CreateBlockList(TBlobBlockList& BlockList, int32_t& CountBlocks,
                          int32_t& FirstFreeBlock);

  // The value whose chain starts at BlockIdx (bytes).
  virtual int16_t ReadString(int32_t BlockIdx, AnsiString& S) = 0;
  // Stores S, first freeing the chain at BlockIdx (when above 0); the new first block (0 for an
  // empty value) or an error.
  virtual int32_t WriteString(int32_t BlockIdx, const AnsiString& S) = 0;
  virtual int16_t Check() = 0;

  TDozEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TDozEncryption* Value) { FEncryption = Value; }
  bool FixedBlockSize() const { return FFixedBlockSize; }
  int32_t BlockSize() const { return FBlockSize; }
  // Set before NewFile (and before Open of a file whose size is fixed by its class).
  void SetBlockSize(int32_t Value) { FBlockSize = Value; }
  int16_t Version() const { return FVersion; }
  void SetVersion(int16_t Value) { FVersion = Value; }
  bool Damaged() const { return FDamaged; }
  int32_t NextBlock() const { return FNextBlock; }
  int32_t LastBlock() const { return FLastBlock; }
  TDozClientStorage& Storage() { return *FStorage; }

 protected:
  // The chain at First, freed by walking its value (tables below level 5).
  virtual int32_t FreeOldChain(int32_t First) = 0;
  // Fills Item from the work block.
  virtual void FillBlockListItem(TBlobBlockListItem& Item) = 0;
  // 112 for memo files, 113 for blob files.
  virtual int16_t DamagedCode() const = 0;

  // Block n (1 .. LastBlock) into Dest, decrypted; −2, or the damaged code for a number out of
  // range (Damaged set).
  int16_t ReadBlock(int32_t n, uint8_t* Dest);
  // Source (BlockSize bytes) as block n; encrypted in place and decrypted back.
  int16_t WriteBlock(int32_t n, uint8_t* Source);
  int16_t ReadHeader();
  // Reads the header and sets Damaged from it alone (a bad block size or LastBlock, a free-list
  // head beyond the file). 0 or −2.
  int16_t JudgeHeader();
  int16_t WriteHeader();
  // Stores the filled Block as the next block of a chain; its number or an error.
  int32_t AllocateBlock(uint8_t* Block, bool IsLast);
  // Puts the chain from First to Last at the head of the free list. REQUIRES: the work block
  // holds block Last.
  int32_t LinkChainToFreeList(int32_t First, int32_t Last);
  // Frees the chain at First by following NextBlock to its end (tables from level 5).
  int32_t FreeBlockChain(int32_t First);
  int32_t ReleaseChain(int32_t First);
  // The most blocks a chain can have: LastBlock, or fewer when the file holds fewer (a damaged
  // LastBlock may promise more).
  int32_t MaxChainLength() const;
  // The damaged code (negated), without setting Damaged.
  int16_t DamagedResult() const;
  // Result of a write: the damaged code sets Damaged.
  int32_t MarkIfDamaged(int32_t Result);
  // The next block of a chain as stored in Block; the damaged code when it is out of range.
  int32_t NextOf(const uint8_t* Block, int32_t& Next);

  static int32_t BlockInt(const uint8_t* Block, int32_t Offset);
  static void SetBlockInt(uint8_t* Block, int32_t Offset, int32_t Value);

  std::unique_ptr<TDozClientStorage> FStorage;
  std::unique_ptr<TDozStoragePageSite> FPage;
  TDozEncryption* FEncryption = nullptr;
  bool FFixedBlockSize = false;
  int32_t FBlockSize = 512;
  int16_t FVersion = 6;
  int32_t FNextBlock = 1;
  int32_t FLastBlock = 0;
  bool FDamaged = false;
  std::vector<uint8_t> FWorkBlock;
  std::vector<uint8_t> FTempBlock;
};

class TDozMemoFile : public TDozBlockedBinaryFile {
 public:
  // Block size 256, fixed: the stored value is not read.
  explicit TDozMemoFile(std::unique_ptr<TDozClientStorage> Storage);

  // The text without limit, line breaks as carriage return + line feed.
  int16_t ReadString(int32_t BlockIdx, AnsiString& S) override;
  // Line feeds and carriage-return/line-feed pairs are stored as one carriage return.
  int32_t WriteString(int32_t BlockIdx, const AnsiString& S) override;
  // At most MaxLen characters (below 0: no limit); with SupressCrLf a line break gives one
  // blank. A line break that would pass MaxLen is dropped whole.
  int16_t ReadMemo(int32_t BlockIdx, AnsiString& Memo, int32_t MaxLen, bool SupressCrLf);
  // The length ReadString gives, or an error.
  int32_t CalcMemoLength(int32_t BlockIdx);
  // Tags the chains of the block list: 1 when a walk meets its own tag (a loop), 2 when a chain
  // runs into another's middle, else 0; a negative error.
  int16_t Check() override;

 protected:
  int32_t FreeOldChain(int32_t First) override;
  void FillBlockListItem(TBlobBlockListItem& Item) override;
  int16_t DamagedCode() const override { return 112; }

 private:
  // Calls Visit(text bytes, count) for each block of the text at First, in order, ending at
  // the terminator; answers the last block or an error. Visit answers false to stop early.
  template <class TVisit>
  int32_t WalkMemoChain(int32_t First, TVisit Visit);
  // WriteString without marking the file.
  int32_t StoreText(int32_t BlockIdx, const AnsiString& S);
};

class TDozBlobFile : public TDozBlockedBinaryFile {
 public:
  using TDozBlockedBinaryFile::TDozBlockedBinaryFile;

  int16_t ReadString(int32_t BlockIdx, AnsiString& S) override;
  int32_t WriteString(int32_t BlockIdx, const AnsiString& S) override;
  // Size bytes of Data; the first block, 0 when Size is 0.
  int32_t WriteData(int32_t BlockIdx, const void* Data, int32_t Size);
  int32_t CalcBlobLength(int32_t BlockIdx);
  // The 16-bit number formed by the first two bytes; 0 for a value shorter than 2 bytes.
  int32_t ReadBlobType(int32_t BlockIdx);
  int16_t Check() override { return 0; }

 protected:
  int32_t FreeOldChain(int32_t First) override;
  void FillBlockListItem(TBlobBlockListItem& Item) override;
  int16_t DamagedCode() const override { return 113; }

 private:
  // The stored size of the value at First (read into the work block), checked against what
  // a chain of the file can hold; the damaged code when it cannot be right.
  int32_t ReadBlobSize(int32_t First);
  // WriteData without marking the file.
  int32_t StoreData(int32_t BlockIdx, const void* Data, int32_t Size);
};

}  // namespace doz
