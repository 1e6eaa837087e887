// DozBPlusDataFile: the record file of level-6 tables whose first column is a record id: the
// records are the items of one B+ tree ordered by the record id in their first four bytes, so a
// record's number is its id, records are deleted in place, and the tree counts them. It shares
// the index-name block and the header stream with the heap file.
//
// Stored format (little-endian, page size 4096): 0 int32 magic 20012002, 4 int16 level, 6 int32
// next record id, 10 encryption code, 11 the B+ tree header (22 bytes), 33 the index-name block
// (4502 bytes), 4535 the header stream, which ends on a multiple of 8192; the tree's pages
// follow it (the pages up to the stream's end are reserved for the header, also after Clear),
// each record one tree item of RecordSize bytes in the table's record layout.
#pragma once
#include <vector>

#include "engine/storage/DozBPlusTree.h"
#include "engine/storage/DozDataFile.h"

namespace doz {

constexpr int32_t kBPlusDataFileMagic = 20012002;

class TDozBPlusDataFile : public TDozDataFile {
 public:
  // The largest record the tree takes in its 4096-byte pages, TDozBPlusTree::MaxItemSize(4096)
  // (larger ones are refused by NewFile).
  static constexpr int32_t kMaxRecordSize = (4096 - 6) / 2 - 6;

  TDozBPlusDataFile(TDozServices& Services, std::unique_ptr<TDozClientStorage> Storage);
  ~TDozBPlusDataFile() override;

  bool GetCanDelete() override { return true; }
  bool GetIsOpen() override { return FTree->IsOpen(); }
  // The bytes of the tree's pages (reserved header pages included).
  int64_t GetStorageSize() override;
  int32_t GetRecordCount() override;
  int32_t GetIndexNamesPos() override { return 11 + TDozBPlusTree::kHeaderSize; }
  int32_t GetRecordCountPos() override { return 0; }
  int32_t GetNextRecordIdPos() override { return 6; }
  // The caller has opened the storage. Raises EDozEngine 134 (not such a file, damaged) or 38
  // (wrong key) after closing it.
  int16_t Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor, int32_t& Capacity,
               String& CollationName, TDozTypeDefs& Types, TDozColumnDefs& ColumnDefs,
               TDozNamedDefs& CheckDefs, TDozCandidateKeyDefs& KeyDefs,
               TDozForeignKeyDefs& ForeignKeyDefs) override;
  // Refuses (117, answered as -9999) a level other than 6, a first column that is no record id
  // and records over kMaxRecordSize; a failure leaves no file behind. The file stays open.
  int16_t NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                  const String& CollationName, TDozTypeDefs& Types, TDozColumnDefs& ColumnDefs,
                  TDozNamedDefs& CheckDefs, TDozCandidateKeyDefs& KeyDefs,
                  TDozForeignKeyDefs& ForeignKeyDefs) override;
  int16_t Close() override;
  void Clear() override;
  int16_t Truncate() override { return 0; }
  // Writes the changes; the file keeps the tree's pages.
  int16_t Flush() override;
  void Undo() override;
  void Invalidate() override;
  void UpdateDir() override;
  bool CanAppend() override { return FFileSize < 2147483647; }
  // Record ids in tree order; -19 past either end or for an id not in the file.
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  // -19 (recorded) when no record has that id.
  int16_t ReadRecord(int32_t RecNo, void* Buffer) override;
  // Moves the record to the id in its first field; when that fails the old record stays.
  int16_t WriteRecord(int32_t RecNo, const void* Buffer) override;
  // The record's id, or a negative error.
  int32_t InsertRecord(const void* RecBuffer) override;
  int16_t DeleteRecord(int32_t RecNo) override;
  int16_t ReadIndexNames() override { return ReadWideIndexNames(); }
  int16_t WriteIndexNames() override { return WriteWideIndexNames(); }
  void DeleteIndexName(int32_t) override {}

  TDozBPlusTree& Tree() { return *FTree; }

 private:
  // Runs Action; an engine error is recorded and answered negated, any other as error 2.
  template <class TAction>
  int32_t Guarded(TAction Action, int16_t OtherCode);
  int32_t IdOfFound(int16_t TreeResult);
  void ReadFilePrefix(TdwCryptor& Cryptor);
  void WriteFilePrefix();
  void DiscardFile();

  std::unique_ptr<TDozBPlusTree> FTree;
  std::vector<uint8_t> FTempItem;
};

}  // namespace doz
