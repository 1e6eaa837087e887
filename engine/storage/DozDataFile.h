// DozDataFile: the abstract record file of one table — the file holding the table's fixed-size
// records and its schema. Two forms derive from it: the heap file (DozHeapDataFile) and the
// record-id-keyed B+ tree file (DozBPlusDataFile). What both share lives here: byte access at
// 64-bit file positions through one page site (with one en/decryption call per span), the plain
// record-id counter, the index-name block of table levels 5 and 6, the column-definition factory
// and the header stream — the self-contained schema record (signature, scrambled password,
// collation, capacity, record size, record-id index, user types, columns, keys, checks, foreign
// keys) of levels 5 and 6.
//
// Stored format (little-endian), index-name block at GetIndexNamesPos (4502 bytes):
//   +0 int16 count; entry k at 2 + 90k: uint16 length n (at most 44), then n UTF-16 units.
// Header stream at a position P: int32 L in plain, then L bytes encrypted as one block; the block
// ends on a multiple of 8192 at least 8193 bytes beyond its contents (reserve for later changes).
//
// Results follow the engine convention: 0 or positive, else the negated engine error number
// after recording it as the session's last error. A data file belongs to one session's thread.
// Sits on the page manager and the foundation's definitions, services and encryption; used by
// the base table.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwEncryption.h"
#include "engine/storage/DozPageMan.h"
#include "platform/runtime/StringList.h"

namespace doz {

using TDozTypeDefs = TdwObjectList<TDozTypeDef>;
using TDozCandidateKeyDefs = TdwObjectList<TDozCandidateKeyDef>;
using TDozForeignKeyDefs = TdwObjectList<TDozForeignKeyDef>;

// Bytes reserved for the index-name block of levels 5 and 6, and its limits (stored format).
constexpr int32_t kWideIndexNamesSize = 4502;
constexpr int32_t kWideIndexNameEntry = 90;
constexpr int32_t kMaxIndexNames = 50;
constexpr int32_t kMaxWideIndexNameLength = 44;
// Number of a missing record in the navigation operations.
constexpr int32_t kRecordNotFound = -19;

class TDozDataFile {
 public:
  // Takes the storage over (it must be closed, without a cryptor of its own: the data file
  // encrypts what it stores itself). Level -1 until a file is opened or created.
  TDozDataFile(TDozServices& Services, std::unique_ptr<TDozClientStorage> Storage);
  // Concrete forms close the file in their own destructors.
  virtual ~TDozDataFile();
  TDozDataFile(const TDozDataFile&) = delete;
  TDozDataFile& operator=(const TDozDataFile&) = delete;

  // ---- virtual operations ----
  virtual bool GetCanDelete() = 0;
  virtual bool GetIsOpen() = 0;
  virtual int64_t GetStorageSize() = 0;
  virtual int32_t GetRecordCount() = 0;
  virtual int32_t GetIndexNamesPos() = 0;
  virtual int32_t GetIndexNamesSize() { return kWideIndexNamesSize; }
  virtual int32_t GetRecordCountPos() = 0;
  virtual int32_t GetNextRecordIdPos() = 0;
  // Reads the header of a file whose storage the caller has opened and fills the definition
  // lists (owned by the caller). Raises EDozEngine (38 wrong key, 124, 134 damaged header) after
  // closing the file.
  virtual int16_t Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor, int32_t& Capacity,
                       String& CollationName, TDozTypeDefs& Types, TDozColumnDefs& ColumnDefs,
                       TDozNamedDefs& CheckDefs, TDozCandidateKeyDefs& KeyDefs,
                       TDozForeignKeyDefs& ForeignKeyDefs) = 0;
  // Creates the file named by the storage with the header of those definitions. A failure
  // leaves no file behind.
  virtual int16_t NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                          const String& CollationName, TDozTypeDefs& Types,
                          TDozColumnDefs& ColumnDefs, TDozNamedDefs& CheckDefs,
                          TDozCandidateKeyDefs& KeyDefs, TDozForeignKeyDefs& ForeignKeyDefs) = 0;
  // Clears the index names, frees the page site and closes the storage; 0.
  virtual int16_t Close();
  virtual void Clear() = 0;
  virtual int16_t Truncate() { return 0; }
  // Writes every change to the file; -3 (recorded with the file name) when that fails.
  virtual int16_t Flush();
  virtual void Undo();
  virtual void Invalidate() = 0;
  virtual void UpdateDir();
  virtual bool CanAppend() = 0;
  virtual int32_t GetFirstRecordNo() = 0;
  virtual int32_t GetNextRecordNo(int32_t RecNo) = 0;
  virtual int32_t GetPrevRecordNo(int32_t RecNo) = 0;
  virtual int32_t GetLastRecordNo() = 0;
  virtual int16_t ReadRecord(int32_t RecNo, void* Buffer) = 0;
  // The window of records around RecNo that can be read in place (see TDozRecordWindow);
  // false when there is none (here always: a file whose records are not one after another).
  virtual bool RecordWindow(int32_t /*RecNo*/, TDozRecordWindow& /*Window*/) { return false; }
  virtual int16_t WriteRecord(int32_t RecNo, const void* Buffer) = 0;
  // The new record's number, or a negative error.
  virtual int32_t InsertRecord(const void* RecBuffer) = 0;
  virtual int16_t DeleteRecord(int32_t RecNo) = 0;
  virtual int16_t ReadIndexNames() = 0;
  // Refuses (67, 176) a list the block cannot hold before writing anything.
  virtual int16_t WriteIndexNames() = 0;
  virtual void DeleteIndexName(int32_t IndexNo) = 0;

  // ---- accessors ----
  bool CanDelete() { return GetCanDelete(); }
  bool IsOpen() { return GetIsOpen(); }
  int64_t StorageSize() { return GetStorageSize(); }
  int32_t RecordCount() { return GetRecordCount(); }
  int16_t Version() const { return FLevel; }
  void SetVersion(int16_t Value) { FLevel = Value; }
  TStringList& IndexNames() { return FIndexNames; }
  uint16_t RecordSize() const { return FRecordSize; }
  int64_t RecordIdPosition() const { return FRecordIdPosition; }
  TdwFileSystem* FileSystem() const { return FStorage->FileSystem(); }
  TdwFileSystem* GetFileSystem() const { return FileSystem(); }
  TDozClientStorage& Storage() { return *FStorage; }
  const String& FileName() const { return FStorage->Name(); }

  // ---- the record-id counter (stored in plain at GetNextRecordIdPos) ----
  // Record ids run from 1 to kLastRecordId. The counter never passes kLastRecordId: standing
  // there it hands out no more ids (a record may still be given that id explicitly).
  static constexpr int32_t kLastRecordId = 2147483647;
  // The counter after a record with id Id: Id + 1, kept at kLastRecordId.
  static int32_t CounterAfter(int32_t Id) { return Id >= kLastRecordId ? kLastRecordId : Id + 1; }
  int32_t ReadNextRecordId();
  int16_t WriteNextRecordId(int32_t RecordId);
  // The stored next id; the stored value becomes one more. Raises 81 when the counter is
  // below 1 or has reached kLastRecordId (no id left).
  int32_t ObtainNewRecordId();
  // Gives RecordId back when it was the last one handed out; 0 in every case.
  int16_t RevokeRecordId(int32_t RecordId);
  // Sets the id the next header write stores; 0.
  int16_t SetNextRecordId(int32_t RecordId);
  // Runs of appends: the counter is read once and then kept in memory; it reaches the header at
  // every flush, at close and at StoreDeferredNextRecordId, so a flushed header always holds
  // the counter of the records flushed with it. Undo drops the deferral with the changes.
  void DeferNextRecordId();
  // Ends the deferral: the counter goes into the header. 0, or -3 on failure.
  int16_t StoreDeferredNextRecordId();

  // The column definition a stored column description stands for (see the .cpp for the rules
  // per column type); the maximum length of a string column is always computed at level 4.
  // Raises EDozEngine 134 for a column type without a definition.
  static std::unique_ptr<TDozColumnDef> MakeColumnDef(const String& Name, int8_t ColumnType,
                                                      const String& TableCollation, int16_t Level,
                                                      const String& Extra, uint16_t Options,
                                                      uint8_t ScaleOrPrecision, int16_t Size);

 protected:
  // Count bytes at file position Pos, page by page; Decrypt / Encrypt work on the whole span in
  // one call. ReadBytes records error 2 with the file name and answers -2; WriteBytes records
  // error 3 and answers -3. Source is encrypted in place and always decrypted back.
  int16_t ReadBytes(void* Dest, int32_t Count, bool Decrypt, int64_t Pos);
  int16_t WriteBytes(void* Source, int32_t Count, bool Encrypt, int64_t Pos);
  // Plain int32 / int16 at Pos; a failure raises EDozEngine 2 / 3 (recorded) with the file name.
  int32_t ReadInt32At(int64_t Pos);
  int16_t ReadInt16At(int64_t Pos);
  void WriteInt32At(int64_t Pos, int32_t Value);
  void WriteInt16At(int64_t Pos, int16_t Value);
  void WriteInt8At(int64_t Pos, uint8_t Value);
  // First step of NewFile: -72 when the file exists, -3 when it cannot be created; else the
  // storage is created with 4096-byte pages and the page site made; 0.
  int16_t CreateFileStorage();
  // Records Code with Args as the session's last error; answers -Code.
  int16_t SetError(int16_t Code, std::initializer_list<FormatArg> Args);
  // Adds Def to ColumnDefs; a link to "@" becomes a link to this table's own name.
  void AddColumnDef(TDozColumnDefs& ColumnDefs, std::unique_ptr<TDozColumnDef> Def);
  // The index-name block of levels 5 and 6 at GetIndexNamesPos.
  int16_t ReadWideIndexNames();
  int16_t WriteWideIndexNames();
  // Refuses what a block of MaxNames entries of MaxLength units cannot hold: 67 for too many
  // names, 176 (with the name) for a long one; 0 when all fit.
  int16_t CheckIndexNames(int32_t MaxNames, int32_t MaxLength);
  // The header stream at Pos; both advance Pos past it. The reader raises EDozEngine 38 (wrong
  // key) or 134 (damaged) and fills the lists; Types are read and written from level 6 on.
  void ReadHeaderStream(int64_t& Pos, int32_t& Capacity, TDozForeignKeyDefs& ForeignKeyDefs,
                        TDozCandidateKeyDefs& KeyDefs, TDozNamedDefs& CheckDefs,
                        TDozColumnDefs& ColumnDefs, TDozTypeDefs* Types, String& CollationName);
  void WriteHeaderStream(int64_t& Pos, int32_t Capacity, TDozForeignKeyDefs& ForeignKeyDefs,
                         TDozCandidateKeyDefs& KeyDefs, TDozNamedDefs& CheckDefs,
                         TDozColumnDefs& ColumnDefs, TDozTypeDefs* Types,
                         const String& CollationName);
  // The table's encryption object; null when the cryptor has none.
  TDozEncryption* Encryption() const;
  // Whether stored bytes read as they stand: no encryption object, or one that leaves them alone.
  bool StoresPlain() const;
  // The page size the data file works in.
  static constexpr int32_t kPageSize = 4096;

  TDozServices& FServices;
  int16_t FLevel = -1;
  std::unique_ptr<TDozClientStorage> FStorage;
  std::unique_ptr<TDozStoragePageSite> FPage;
  TdwCryptor* FCryptor = nullptr;
  TStringList FIndexNames;
  int32_t FNextRecordId = 0;
  bool FIdDeferred = false;     // DeferNextRecordId: the header's counter lags FDeferredNextId
  int32_t FDeferredNextId = 0;
  int32_t FFileSize = 0;
  uint16_t FRecordSize = 0;
  int64_t FRecordIdPosition = 0;
};

}  // namespace doz
