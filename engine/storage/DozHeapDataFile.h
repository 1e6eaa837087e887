// DozHeapDataFile: the usual record file of a table: a header, then the records one after the
// other, each exactly RecordSize bytes and encrypted on its own, numbered from 1 in file order.
// Records are never deleted in place: the caller moves the last record into a deleted one's
// place, and DeleteRecord then drops the last record.
//
// Stored format of levels 5 and 6 (little-endian; plain except the header stream and records):
//   0 uint32 magic 0xFF57AA64, 4 int16 level, 6 encryption code, 7 int32 record count,
//   11 int32 0, 15 int32 next record id, 19 int32 0, 23 index-name block (4502 bytes),
//   4525 header stream; the records start where it ends (a multiple of 8192, at least 16384).
// Levels 2 to 4 keep the legacy header of fixed and counted fields (see the .cpp); level 1 is
// refused, since its positions overlap the magic.
#pragma once
#include <vector>

#include "engine/storage/DozDataFile.h"

namespace doz {

constexpr uint32_t kHeapFileMagic = 0xFF57AA64;

// The value range of a legacy column (option bit 1): the column number and two bounds.
struct TDozValueRange {
  int16_t ColumnNo = 0;
  double From = 0;
  double To = 0;
};

class TDozHeapDataFile : public TDozDataFile {
 public:
  TDozHeapDataFile(TDozServices& Services, std::unique_ptr<TDozClientStorage> Storage);
  ~TDozHeapDataFile() override;

  bool GetCanDelete() override { return false; }
  bool GetIsOpen() override;
  int64_t GetStorageSize() override;
  int32_t GetRecordCount() override { return FRecordCount; }
  int32_t GetIndexNamesPos() override;
  int32_t GetIndexNamesSize() override;
  int32_t GetRecordCountPos() override;
  int32_t GetNextRecordIdPos() override;
  // The page site is made here; the caller has opened the storage. Raises EDozEngine 124 for a
  // file without the magic, 134 for a level outside 2..6 or a damaged header, 38 for a wrong
  // key, after closing the file.
  int16_t Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor, int32_t& Capacity,
               String& CollationName, TDozTypeDefs& Types, TDozColumnDefs& ColumnDefs,
               TDozNamedDefs& CheckDefs, TDozCandidateKeyDefs& KeyDefs,
               TDozForeignKeyDefs& ForeignKeyDefs) override;
  // Refuses (117) level 1, strong methods up to level 3 and classic ones from level 4; 186 when
  // the cryptor cannot be initialized; 72 / 3 from creating the file. The file stays open.
  int16_t NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                  const String& CollationName, TDozTypeDefs& Types, TDozColumnDefs& ColumnDefs,
                  TDozNamedDefs& CheckDefs, TDozCandidateKeyDefs& KeyDefs,
                  TDozForeignKeyDefs& ForeignKeyDefs) override;
  int16_t Close() override;
  // Writes a put-off record count (DeferRecordCount) into the header first.
  int16_t Flush() override;
  void Clear() override;
  void Invalidate() override;
  // Drops the changes and, with them, a put-off count: the count in memory may count records
  // the file no longer holds, and a deferral kept would write it over the header at the next
  // refresh.
  void Undo() override;
  bool CanAppend() override { return FRecordCount < 2147483647; }
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  // No range check; 0 or -2.
  int16_t ReadRecord(int32_t RecNo, void* Buffer) override;
  // The records of the unit that ReadRecord of RecNo left the page site on, when stored plain.
  bool RecordWindow(int32_t RecNo, TDozRecordWindow& Window) override;
  // -3 for a number below 1.
  int16_t WriteRecord(int32_t RecNo, const void* Buffer) override;
  int32_t InsertRecord(const void* RecBuffer) override;
  // Drops the last record, whatever RecNo is; -19 when there is none.
  int16_t DeleteRecord(int32_t RecNo) override;
  int16_t ReadIndexNames() override;
  int16_t WriteIndexNames() override;
  // Removes name IndexNo (1-based) from the list in memory.
  void DeleteIndexName(int32_t IndexNo) override;

  // Bulk appends (a restructuring's copy into its work table): InsertRecord keeps the count in
  // memory and grows the file without writing the count into the header each time. The count
  // reaches the header at every flush, at close and at StoreDeferredRecordCount, so a flushed
  // header never counts a record the file lacks (written-back pages may hold records beyond it).
  // Undo drops the deferral with the changes.
  void DeferRecordCount() { FCountDeferred = true; }
  // Ends the deferral: the count goes into the header. 0, or -3 on failure.
  int16_t StoreDeferredRecordCount();

  // File position of record 1.
  int64_t FileOffset() const { return FFileOffset; }
  const std::vector<TDozValueRange>& ValueRanges() const { return FBerList; }

 private:
  int64_t RecordPos(int32_t RecNo) const;
  int32_t ReadRecordCount();
  void WriteRecordCount();
  // Cuts a stored count beyond the records the file holds after FFileOffset (records of
  // RecordSize bytes) to those records and writes it back.
  void RepairRecordCount(int32_t RecordSize);
  // Stores the count and cuts or grows the storage to the records; -3 on failure.
  int16_t StoreRecordCount();
  // Cuts or grows the storage to the records without storing the count; -3 on failure.
  int16_t GrowToRecordCount();
  int16_t StoreRecordCount(bool WriteCount);
  void ReadCurrentHeader(TdwCryptor& Cryptor, int32_t& Capacity, String& CollationName,
                         TDozTypeDefs& Types, TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                         TDozCandidateKeyDefs& KeyDefs, TDozForeignKeyDefs& ForeignKeyDefs);
  void WriteCurrentHeader(int32_t Capacity, const String& CollationName, TDozColumnDefs& ColumnDefs,
                          TDozNamedDefs& CheckDefs, TDozCandidateKeyDefs& KeyDefs,
                          TDozForeignKeyDefs& ForeignKeyDefs);
  // The header of levels 2 to 4.
  void ReadLegacyHeader(TdwCryptor& Cryptor, String& CollationName,
                        TDozForeignKeyDefs& ForeignKeyDefs, TDozCandidateKeyDefs& KeyDefs,
                        TDozNamedDefs& CheckDefs, TDozColumnDefs& ColumnDefs, int32_t& Capacity);
  void WriteLegacyHeader(int32_t Capacity, const String& CollationName,
                         TDozForeignKeyDefs& ForeignKeyDefs, TDozCandidateKeyDefs& KeyDefs,
                         TDozNamedDefs& CheckDefs, TDozColumnDefs& ColumnDefs);
  // The method and key the password tag stands for; false when the key does not fit it.
  bool SetupLegacyCryptor(TdwCryptor& Cryptor, const String& Tag);
  // Name + "_n" (cut to 40 characters) for the first n from 2 that no other column bears.
  static String MakeUniqueColumnName(const TDozColumnDefs& ColumnDefs, const String& Name,
                                     int32_t ColumnNo);
  int16_t ReadShortIndexNames();
  int16_t WriteShortIndexNames();

  int32_t FRecordCount = 0;
  bool FCountDeferred = false;  // DeferRecordCount: the header's count lags FRecordCount
  int64_t FFileOffset = 0;
  std::vector<TDozValueRange> FBerList;
};

}  // namespace doz
