// DozBaseTable: the physical table — the relation of one table's files. It owns the data file
// (heap or B+ tree), the memo and blob files, the index files, its lock-file session and, while
// a transaction runs, its redo log. The catalog creates one per opened table, sets rights, file
// name and key, calls Open (whose InternalOpen is here) and Setup; NewFile makes the files of a
// table defined with AddColumn. Every record of the application passes AppendRecord,
// ReplaceRecord and DeleteRecord here, which keep data, memo, blob and index files, the lock
// file's record moves and the redo log consistent, under the table locks of DozBaseTableLocks.
//
// The parts of the unit: opening, set-up, closing, settings, refresh and flush (DozBaseTable.cpp);
// the write roads, record ids, memo and blob values and calculated columns
// (DozBaseTableWrite.cpp); indexes (DozBaseTableIndexes.cpp); transactions and recovery
// (DozBaseTableRedo.cpp); renaming and the table's files (DozBaseTableFiles.cpp); the check
// report (DozBaseTableCheck.cpp). Codes are
// 16-bit engine results: 0 or positive, else the negated engine
// error number after recording it as the session's last error.
//
// A table is used by the threads of its session; the catalog's unlock thread only calls
// CheckUnlock. Reaches the session layer only through its services and the catalog seam.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwEncryption.h"
#include "engine/storage/DozBaseTableLocks.h"
#include "engine/storage/DozBPlusDataFile.h"
#include "engine/storage/DozBlobFile.h"
#include "engine/storage/DozDataFile.h"
#include "engine/storage/DozFTIndex.h"
#include "engine/storage/journal/DozFlushJournal.h"
#include "engine/storage/DozLocks.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/DozRedoLog.h"
#include "engine/storage/DozRelation.h"
#include "platform/runtime/StringList.h"

namespace doz {

class TDozHeapDataFile;
struct TDozUndoFile;

// What happened to a record, for the table's own listeners.
enum TDozRecordChangeType : uint8_t { mtEdit, mtDelete, mtAppend };
using TDozRecordChangeEvent = std::function<void(TDozRecordChangeType ChangeType, int32_t RecNo)>;

// Rights of a table made by NewFile: insert, modify, bits 2 and 3, exclusive.
constexpr uint16_t kNewTableRights = 271;
// Limits of a table definition (part of the interface).
constexpr int32_t kMaxColumns = 1000;
constexpr int32_t kMaxRecordSize = 32768;
// Largest record a B+ tree data file is chosen for; its tree pages must hold it too.
constexpr int32_t kMaxBPlusDataRecordSize = 16384;
// Flushes between two directory updates of the table's files.
constexpr int32_t kFlushesPerDirectoryUpdate = 1000;
// A commit's answer (positive: the transaction is committed): a write, sync or deletion after
// the commit point failed and is owed; it is made again at the table's next flush, close or
// open (see CommitTogether). Part of the interface: the session layer passes it on.
constexpr int16_t kCommittedWritesOwed = 3;
// A commit's answer (no engine error number): its commit point may be on the disk (written,
// then neither synced nor taken back: a dead device), so it is neither committed nor failed.
// Nothing of it is undone or made again in this session; its tables take no further write
// until they are opened again, and that open finds it in every table or in none. The last
// error is 3 naming a table. Part of the interface: the session layer passes it on.
constexpr int16_t kCommitInDoubt = -20000;

// Frees an index object (defined where the index file is complete).
struct TDozIndexFileDeleter {
  void operator()(TDozIndexFile* IndexFile) const;
};

class TDozBaseTable : public TDozRelation, private IDozTableLockHost {
 public:
  explicit TDozBaseTable(TDozServices& Services);
  // Closes an active table, then frees what it owns.
  ~TDozBaseTable() override;

  // ---- settings before opening or creating ----
  // Stores the path and the standard name.
  void SetFileName(const String& Value);
  const String& FileName() const { return FFileName; }
  void SetKey(const String& Value) { FCryptor.SetKey(Value); }
  const String& Key() const { return FCryptor.Key(); }
  void SetLevel(int16_t Value) { FLevel = Value; }
  void SetCapacity(int32_t Value) { FCapacity = Value; }
  // "RuzozAZ" is kept as the empty text (the built-in collation).
  void SetCollationName(const String& Name);
  String GetCollationName() const;
  void SetEncryptionMethod(TDozEncryptionMethod Value);
  TDozEncryptionMethod GetEncryptionMethod() const;

  // ---- defining a new table ----
  // 0, or -9999 with the error recorded; a failure adds nothing.
  int16_t AddColumn(const String& Name, int8_t ColumnType, int32_t Size, uint16_t Options,
                    const String& Specification, const String& RangeOrFormula);
  void AddCheck(std::unique_ptr<TDozCheckDef> Check);
  // InitIndex with the definition's name.
  int16_t AddIndex(const TDozSortDef& IndexDef);
  // Writes the data file and, when needed, the memo and blob files; the table is then open with
  // rights kNewTableRights. A failure closes the table and deletes the files it made.
  int16_t NewFile(TdwFileSystem& FileSystem, TDozNamedDefs* CheckDefs,
                  TDozCandidateKeyDefs* KeyDefs, TDozForeignKeyDefs* ForeignKeyDefs);
  // Whether a table of that level with these columns gets a heap data file.
  bool UsesHeapDataFile(int16_t Level);

  // ---- the relation's virtual operations ----
  void ClearColumns() override;
  String GetIndexDirectory(TDozIndexKind Kind) override;
  TDozEncryption* GetEncryption() override;
  bool GetActive() override;
  bool GetReadOnly() override;
  bool GetExclusive() override;
  String GetFullName() override;
  String GetName() override;
  int16_t GetLevel() override { return FLevel; }
  int32_t GetRecordSize() override;
  int32_t GetRecordCount() override;
  int32_t GetConstraintCount() override;
  TDozCheckDef* GetConstraint(int32_t Index) override;
  int32_t GetIntegrityRuleCount() override;
  TDozForeignKeyDef* GetIntegrityRule(int32_t Index) override;
  // The candidate keys the table was defined with.
  const TDozCandidateKeyDefs& KeyDefs() const { return FKeyDefs; }
  void IndexRemoved(TDozIndexNo IndexNo) override;
  int16_t InternalOpen(bool Force) override;
  int16_t InternalClose() override;
  int16_t InitIndex(const String& IndexName, const TDozSortDef& IndexDef) override;
  TDozIndexFile* GetIndexFile(TDozIndexNo Index) override;
  // A dead session found while waiting has its log rolled back before the lock is handed out.
  int16_t BeginRead(bool Wait) override;
  int16_t BeginUpgrade(bool Wait) override;
  int16_t BeginWrite(bool Wait) override;
  int16_t BeginExclusive() override;
  int16_t NewIndex(const String& IndexName, const TDozSortDef& IndexDef, int32_t Capacity,
                   const TDozProgressFunc& ProgFun) override;
  void RemoveInd(TDozIndexNo IndexNo) override;
  void IndexAdded() override;
  TdwFileSystem* GetIndexFileSystem(TDozIndexKind Kind) override;
  int32_t GetBlobLength(int16_t FieldNo, int32_t BlockIdx) override;
  int32_t GetMemoLength(int16_t FieldNo, int32_t BlockIdx) override;
  int16_t ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                         AnsiString& MemoStr) override;
  int16_t GetBlobType(int16_t FieldNo, int32_t BlockIdx) override;
  int16_t ReadBlobData(int16_t FieldNo, int32_t BlockIdx, AnsiString& BlobData) override;
  int16_t ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, String& BlobData) override;
  TDozSortDef* GetNativeSortDef() override { return FNativeSortDef.get(); }
  bool IsSameTableName(const String& TableName) override;
  // Appends a row (table, kind 3 index or 4 memo/blob, object, severity, message) per finding
  // to ReportRelation and changes nothing; 0, or the read lock's error.
  int16_t Check(TDozRelation* ReportRelation, const TDozProgressFunc& ProgFun) override;
  bool CanRealDelete() override { return false; }
  int16_t OpenForTranslate() override;
  int16_t Setup(bool Force) override;
  int16_t CloseForTranslate() override { return TDozRelation::CloseForTranslate(); }
  int32_t ClearDat() override;
  int16_t Flush(bool NewFileSize) override;
  void Undo() override;
  String GetBlobBaseDir(int16_t FieldNo) override;
  int16_t GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) override;
  int32_t GetCapacity() override { return FCapacity; }
  void MoveIndex(TDozIndexNo IndexNoFrom, TDozIndexNo IndexNoTo) override;
  int16_t FindFirstIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  int16_t FindNextIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  int16_t FindLastIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  int16_t FindPrevIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  // The step and the record read under one read lock.
  int16_t StepIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value, bool Forward,
                        uint8_t* RecBuffer, bool& RecordRead) override {
    return StepIndexReading(IndexNo, Value, Forward, RecBuffer, RecordRead);
  }
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  int16_t SetAutoNum(uint8_t* RecBuffer) override;
  int16_t AdjustRecordId(const uint8_t* RecBuffer) override;
  void CancelAutoNum(int32_t RecordId) override;
  int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override;
  int16_t ReadRecordLocked(int32_t RecNo, uint8_t* RecBuffer) override;
  bool RecordWindowLocked(int32_t RecNo, TDozRecordWindow& Window) override;
  int16_t InitRecord(uint8_t* RecBuffer, bool Preset) override;
  bool PresetOnlyFillsBuffer() const override;
  int32_t AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) override;
  int16_t ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                        const TDozBlobDataList& Blobs, int32_t RecNo) override;
  int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) override;
  int16_t BerechneFormeln(uint8_t* ARecordPtr, TDozCalculationPurposes Purposes) override;
  int32_t ReadNextRecordId() override;
  int16_t WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo, const AnsiString& MemoStr) override;
  int16_t WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo, const AnsiString& BlobData) override;
  int16_t WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo, const String& BlobData) override;
  int16_t DoGetLinkString(int32_t RecordId, String& Str) override;
  TDozSortNo FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                       bool& Reverse) override;
  int16_t FindFtIndexNo(const TDozColumnNoList& ColumnNos) override;
  String GetRealIndexName(const String& IndexName) override;
  int16_t GetFullTextIndexNo(const String& IndexName) override;
  int16_t SearchFullText(const TDozColumnArray& Columns, const String& SearchExpression,
                         TDozFulltextResult& FulltextResult, int16_t Mode,
                         const TDozProgressFunc& ProgressFun) override;
  int16_t NetUsers() override { return FLocking.NetUsers(); }
  int16_t CountReadLocks() override { return FLocking.CountReadLocks(); }
  int16_t CountWriteLocks() override { return FLocking.CountWriteLocks(); }
  int16_t CheckUpdate() override { return FLocking.CheckUpdate(); }
  int16_t EndRead() override { return FLocking.EndRead(); }
  int16_t EndUpgrade() override { return FLocking.EndUpgrade(); }
  int16_t EndWrite() override { return FLocking.EndWrite(); }
  int16_t EndExclusive() override { return FLocking.EndExclusive(); }
  int16_t CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) override;
  int16_t SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) override;
  int16_t EndEdit(int32_t RecordNo) override;
  void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) override;
  using TDozRelation::FindIndex;

  // ---- locks beyond the relation's protocol ----
  // Called by the catalog's unlock thread every 5 ms.
  void CheckUnlock(uint32_t Ticks, const std::function<bool()>& Pause = {}) {
    FLocking.CheckUnlock(Ticks, Pause);
  }
  int16_t GetUsage(TDozTableUsage& TableUsage) { return FLocking.GetUsage(TableUsage); }
  TDozTableLocking& Locking() { return FLocking; }

  // ---- runs of appends (an import) ----
  // A run holds the upgrade and write locks from its begin to its end, so that the appends and
  // record ids inside take no lock bracket of their own; what the end of a bracket does for the
  // files (the write-back of a full cache) follows each append, and a write error it left fails
  // the next append or record id. The record count and the record-id counter reach the header
  // at every flush and at the run's end instead of at every append. A run begun inside a run
  // only counts. 0 or a negative engine error (recorded).
  int16_t BeginAppendRun();
  int16_t EndAppendRun();

  // ---- record steps the write roads share ----
  int16_t AddRecordToIndexes(const uint8_t* RecBuffer, int32_t RecNo);
  // -4 when an addition failed, else -5 when a deletion failed, else 0; goes through all.
  int16_t ReplaceRecordToIndexes(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                                 int32_t RecordNo);
  int16_t SetNextRecordId(int32_t Value);
  void RecalcAutoInc();

  // ---- transactions ----
  int16_t StartRedoLog() override;
  // Appends the action to the redo log (held in memory until the next flush writes it).
  void LogModification(TDozTableActionKind Kind, int32_t RecordNo, const TDozBlobDataList& Blobs,
                       const uint8_t* RecBuffer);
  // Flushes the table (the log first, then the files, through a flush journal), then erases the
  // log, which commits; -3 (the transaction kept) when the files cannot be written through.
  int16_t CommitModifications();
  // CommitModifications of every table of Tables (each once), with the syncs of the tables
  // whose transaction reached no file before (a commit through the journal alone) made
  // together: every journal, then every file, then every journal's retirement, in three rounds
  // for all of them instead of three for each. Each table keeps the order of its own commit
  // (its journal on the disk before its writes, its files before its retirement). Every table
  // finishes, also after another failed; the first failure.
  // Tables that cannot all commit through one group file commit through a commit record
  // (CommitByRecord): never one commit point per table.
  // What the answer promises:
  //  - 0: the transaction is committed in every table, its files written and its undo files
  //    gone;
  //  - kCommittedWritesOwed: it is committed in every table (the commit point was passed and
  //    nothing of it will be undone), but a write, sync or deletion after that point failed
  //    and is owed: it is made again from the commit's journal or record at the table's next
  //    flush, close or open. The last error names the table (3);
  //  - kCommitInDoubt: see there; the transaction is over in every table, neither kept nor
  //    undone;
  //  - other negative: the commit point was not reached and no table holds the transaction;
  //    it is kept open in each (a roll-back or close undoes it), as a failed commit keeps one
  //    table's.
  static int16_t CommitTogether(const std::vector<TDozBaseTable*>& Tables);
  // Replays the log backwards through the ordinary record writes, under one write lock, and
  // writes the result as one flush before the log goes.
  int16_t UndoModifications();
  // Puts back a flush a dead session left torn, then rolls back the redo log it left behind.
  // Quiet: 0 when there was none.
  int16_t RecoverFromRedoLog();
  bool InTransaction() const { return FRedoLog != nullptr; }
  // A work table that nothing relies on until it is synced (the copy of a restructuring): while
  // deferred, its flushes write their pages straight to the files, with no journal and no sync.
  // Ending the deferral flushes once more and syncs every file written meanwhile; 0, or -3.
  // Indexes built meanwhile are synced at the end too, and so is the directory of the files
  // made meanwhile.
  void DeferSyncing() { FSyncDeferred = true; }
  // The same for a table that was made without any sync (a work table made as a throwaway):
  // ending the deferral also syncs what its making wrote — its data, memo and blob files, the
  // index files it built — and the directory naming them. REQUIRES: open.
  void DeferSyncingSinceMaking();
  int16_t EndDeferredSyncing();
  // While deferred: writes what the table holds changed to its files and starts the files
  // written so far on their way to the disk, so that the syncs at the end wait less (the work
  // done meanwhile overlaps the disk's). 0, or the flush's failure.
  int16_t StartDeferredWriteBack();
  bool TakesIndexSync(TDozIndexNo IndexNo, bool MadeFile) override;
  // A table deleted when closed and read by nobody after a crash (a query's result): from its
  // making to its deletion its files are written without flush journal and never synced.
  void MakeThrowaway() {
    FThrowaway = true;
    FSyncDeferred = true;
  }
  // Whether record RecNo exists in the data file (a B+ tree data file numbers by record id).
  bool RecordExists(int32_t RecNo);
  // ClearDat inside a transaction: every record deleted through DeleteRecord, from the last;
  // the number deleted or the first error.
  int32_t DeleteEveryRecord();
  // The number the data file will give a record appended now.
  int32_t NewRecordNo(const uint8_t* RecBuffer);
  // AppendRecord's work: inside its own lock brackets, or a run's locks.
  int32_t AppendUnderLocks(uint8_t* RecBuffer, const TDozBlobDataList& Blobs);
  // Test-only: called after each redo-log append.
  std::function<void()> AfterLogAppendForTests;
  // Test-only: called after each step of a flush that writes ("journal", "log", "files",
  // "done"), so that a test can stop a process or copy the files there.
  std::function<void(const char* Step)> AfterFlushStepForTests;

  // ---- indexes beyond the relation's operations ----
  int16_t CreateUserIndex(const String& IndexName, const String& IndexSpec, bool Unique,
                          int32_t Capacity, const TDozProgressFunc& ProgFun);
  int16_t DeleteIndex(TDozIndexNo IndexNo);
  // Gives the index and its file a new name under exclusive access; -3 when the file keeps its
  // name. The index opens again on its next use.
  int16_t RenameIndex(TDozIndexNo IndexNo, const String& NewName);
  // For the two link indexes of a relation table: adds the related record's number (and with
  // MaskNr a mask level) to the definition and rebuilds the index. -13 for any other index.
  int16_t CreateFastRelIndex(TDozIndexNo IndexNo, int16_t MaskNr);
  // Kept for callers of the interface: it has no effect.
  int16_t CalcSysIndexDef(TDozIndexNo, const String&) { return 0; }
  // Rebuilds every index from the records. With InCache, the built pages stay in the page cache
  // for the table's next flush, which writes them with the records through its journal.
  int16_t RegenIndex(const TDozProgressFunc& ProgFun, bool InCache = false);
  // A bulk copy into a table nobody else uses yet (a restructuring's work table) may put off an
  // index: appends neither add entries to it nor probe it for duplicates, so the caller vouches
  // that the keys it appends are unique where the index must be. Only appends may change the
  // table meanwhile. BuildDeferredIndexes builds each put-off index from the records at once
  // (bottom-up, as a new index is built) and ends the deferral; 0 or the first build's error.
  // With Gather, the appends keep the index's entries, in their order, while they take little
  // memory; with InOrder (the caller vouches that the appends came in the order of each such
  // index), the build takes those entries instead of reading and sorting the records again.
  void DeferIndex(TDozIndexNo IndexNo, bool Gather = false);
  int16_t BuildDeferredIndexes(bool InOrder = false);
  // A fill of an empty table by appends (a scratch table emptied and refilled) may put off its
  // indexes that admit equal keys: appends add no entries to them, and EndAppendFill builds
  // each from the records at once (sorted, bottom-up) into the page cache, whence it reaches
  // the files with the records in the table's next flush, through its journal. Any flush (also
  // a commit's and a roll-back's), replacement or deletion ends the fill first, so that the
  // files never hold a record an index lacks. Nothing may read the table through a put-off
  // index meanwhile. On a table that holds records BeginAppendFill puts off nothing.
  // 0 or the first build's error (recorded).
  void BeginAppendFill();
  int16_t EndAppendFill();
  int16_t DecodeAccessName(const String& Access);
  int16_t WriteIndNames(bool NewFile = false);

  // ---- full-text indexes (numbered from 1; an entry may be empty) ----
  // Makes, fills and lists a full-text index over the comma-separated columns Fields with the
  // dictionary table Dictionary (opened through the session's catalog); its number or negative.
  int16_t NewFullTextIndex(const String& Name, const String& Fields, const String& Dictionary,
                           const String& Separators, const TDozProgressFunc2& ProgFun,
                           void* ProgressParam);
  // 0, -18 when not created, -32 when created but it does not open.
  int16_t CreateFullTextIndex(const String& Name, const String& Fields, const String& Dictionary,
                              const String& Separators, const TDozProgressFunc2& ProgFun,
                              void* ProgressParam);
  // Rebuilds the index and its dictionary from every record; 0 or negative.
  int16_t RefreshFullTextIndex(int16_t IndexNo, const TDozProgressFunc2& ProgFun,
                               void* ProgressParam);
  // Rebuilds every full-text index under one write lock; 0, or the first failure.
  int16_t RefreshAllFulltextIndexes();
  // Closes the index, deletes its file and removes it from the list (later ones move down one
  // number) under exclusive access; 0 or negative.
  int16_t DeleteFulltextIndex(int16_t IndexNo);
  // The file of the table's full-text index of that name.
  String GetFullTextIndexFileName(const String& IndexName);
  bool CheckFullTextIndexOpen(int16_t IndexNo);
  // Levels up to 3: the words of the relation column RelationName, kept in its relation table,
  // searched; Mode 6 intersects the result with the hits, Mode 1 copies them, others leave it.
  // 0, -6 for no such column (recorded), or the search's failure (-201, -203, -204, -190).
  int16_t SearchFullText3(const String& RelationName, const String& SearchExpression,
                          TDozFulltextResult& FulltextResult, int16_t Mode);
  TDozFulltextIndex* GetFullTextIndex(int16_t IndexNo);
  // The names of the index's columns joined by ","; empty for no such index.
  String GetFullTextFieldNames(int16_t IndexNo);
  int16_t GetFullTextIndexCount() const { return static_cast<int16_t>(FFullTextIndexes.size()); }

  // For bulk builders that load the indexes afterwards: stores the record in the data file alone
  // (no checks, no index, full-text, listener or redo-log upkeep); its record number or negative.
  // REQUIRES: the caller holds the write lock and is no transaction.
  int32_t InsertDataRecordOnly(const uint8_t* RecBuffer);

  // ---- files ----
  String GetMemoFileName() const;
  String GetBlobFileName() const;
  String GetPhysicalDirectory();
  String GetLockTableName();
  String GetRedoLogName();
  // The redo log's file: this session's, or one a writer left behind.
  String RedoLogFileName() { return DozRedoLogFileName(GetRedoLogName(), FLevel, IsRelFile); }
  TDozDataFile* DataFile() const { return FDataFile.get(); }
  TDozMemoFile* Memo() const { return FMemo.get(); }
  TDozBlobFile* Blob() const { return FBlob.get(); }
  int64_t GetStorageSize();
  // Appends the data file, every index file, the memo and the blob file.
  void GetFileNames(TStringList& FileList);
  // Gives the table and every file that follows its name the base name of NewName, then opens
  // and sets it up again. When a file cannot be renamed, the renames done are undone, the table
  // opens under its old name and the answer is -3 (error 3 with the file's name).
  int16_t Rename(const String& NewName);
  // Whether RelTableName is the relation-table file of one of the table's relation columns.
  bool HasRelTable(const String& RelTableName);

  // ---- listeners of the table itself ----
  void AddListener(IRelationListener* Listener);
  void RemoveListener(IRelationListener* Listener);
  TDozRecordChangeEvent OnRecordChange;

 private:
  // Records the error as the session's last error and answers its negated number.
  int16_t Fail(int16_t Code, std::initializer_list<FormatArg> Args = {}) {
    return FServices.SetLastError(Code, Args);
  }

  // An engine exception caught at a result boundary: recorded (one of code 9999 was recorded
  // by a deeper step), answered with the recorded error's negated number.
  int16_t Caught(const EDozEngine& E) {
    if (E.Code() == 9999) return static_cast<int16_t>(-FServices.LastErrorCode());
    return FServices.SetLastError(E);
  }

  // A flush's failure is reported once: by the call that answers it, or (a flush no caller
  // answers, as a lock's release makes) by the next write lock. Held over a call that answers
  // its tables' flushes, this forgets their write errors before and after it.
  struct AnsweredWriteErrors {
    explicit AnsweredWriteErrors(std::vector<TDozBaseTable*> T) : Tables(std::move(T)) { Forget(); }
    ~AnsweredWriteErrors() { Forget(); }
    AnsweredWriteErrors(const AnsweredWriteErrors&) = delete;
    AnsweredWriteErrors& operator=(const AnsweredWriteErrors&) = delete;
    void Forget() {
      for (TDozBaseTable* table : Tables)
        if (table != nullptr) table->FLocking.SetWriteError(0);
    }
    std::vector<TDozBaseTable*> Tables;
  };

  // IDozTableLockHost
  int16_t FlushTable() override { return Flush(false); }
  int16_t WriteBackTable() override { return FlushFiles(false, true); }
  bool CacheWantsWriteBack() override { return GetPageManager().WantsWriteBack(); }
  void RefreshTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) override {
    UpdateTable(TableChangeCount, RecordCount, IndexCount);
  }
  int16_t TableIndexSlots() override { return static_cast<int16_t>(GetLastIndexNo() + 1); }
  String LockErrorName() override { return FStdName; }
  void WriteLockEnding() override { ReleaseFlushJournal(); }
  bool CrashUndoesWriteBacks() override {
    return InTransaction() || (SyncsFiles() && !FSyncDeferred);
  }

  // The check report (DozBaseTableCheck.cpp): rows go to the run's report relation; a progress
  // answer of 1 ends the run.
  struct TCheckRun;
  void AddCheckReport(TCheckRun& Run, uint8_t Kind, const String& Object, uint8_t Severity,
                      const String& Message);
  void CheckProgress(TCheckRun& Run, uint8_t Kind, const String& Object);
  void CheckBlockedBinaryFile(TCheckRun& Run, bool IsMemo);
  void CheckIndex(TCheckRun& Run, TDozIndexNo IndexNo);

  // Opening and closing steps.
  int16_t LogInLockFile();
  void CheckFirstRecord();
  void ResetNativeSortDef();
  void EntladeIndex();
  void CloseFiles();
  std::unique_ptr<TDozClientStorage> MakeStorage(TdwFileSystem& FileSystem, const String& Name,
                                                 bool WithCryptor);
  // Indexes. IndexDef null: the definition is read from the file when it opens.
  int16_t InitIndexObject(const String& IndexName, const TDozSortDef* IndexDef);
  bool IndexIsOpen(TDozIndexNo IndexNo);
  // Of the slot's index object; empty for an empty slot.
  String IndexFileName(TDozIndexNo IndexNo);
  String IndexSlotName(TDozIndexNo IndexNo);
  // Opens at set-up every index whose file exists, binds the system indexes and opens (or
  // rebuilds) the automatic ones.
  void OpenIndexesAtSetup(bool Force);
  // 0, or -3 when one index could not be written.
  int16_t FlushIndexes(bool UpdateDirs);
  // Flushes the data, blob, memo and index files into Batch instead of the files; false when
  // one of them failed.
  bool CaptureFlushes(TDozWriteBatch& Batch);
  void UndoIndexes();
  void UpdateIndexes();
  void LoadIndexNames();
  void DropObsoleteIndexesOnClose();
  void InitSystemIndexes();
  // The index of Name, else one that serves Def (for a key: another key's of exactly its
  // columns), else a new index object of that name.
  TDozIndexNo FindOrInitIndex(const String& Name, const TDozSortDef& Def, bool ForKey = false);
  // A unique index just built from the records: error 30 when two of its entries share a key
  // (the build takes every record's key as it stands), else 0.
  int16_t CheckBuiltIndexUnique(TDozIndexNo IndexNo);
  void BindForeignKeys();
  // Write steps.
  int16_t CheckUniqueKeys(const uint8_t* RecBuffer, int32_t RecNo);
  int16_t CheckConstraints(const uint8_t* RecBuffer);
  int16_t CheckIntegrityRules(const uint8_t* RecBuffer);
  void GetBlobDataList(const uint8_t* RecBuffer, TDozBlobDataList& List,
                       const TDozBlobDataList* Listed);
  int16_t WriteBlobs(uint8_t* RecBuffer, const TDozBlobDataList& List);
  // Adds the entries of the stored record RecNo to the gathered entries of the put-off indexes;
  // an index whose entry cannot be made, or whose entries grew too large, stops gathering.
  void GatherEntries(const uint8_t* RecBuffer, int32_t RecNo);
  // Removes the entries AddRecordToIndexes made for RecNo and frees the chains WriteBlobs made.
  // RecNo 0: no index entries were made.
  void RemoveRecordTraces(const uint8_t* RecBuffer, int32_t RecNo, const TDozBlobDataList& Blobs);
  int16_t DeleteKey(TDozIndexNo IndexNo, const uint8_t* RecBuffer, int32_t RecNo);
  int16_t AddKey(TDozIndexNo IndexNo, const uint8_t* RecBuffer, int32_t RecNo);
  // Memo and blob value of a field through the files; 0 or a negative code (recorded).
  int16_t StoreChain(uint8_t* ARecordPtr, int32_t FieldNo, bool IsMemo, const void* Data,
                     int32_t Size);
  // Full text.
  int16_t AddFullTextIndexObject(const String& Name);
  int16_t SetFullTextColumns(int16_t IndexNo, const String& Fields);
  int16_t OpenDictionaryAccessor(int16_t IndexNo);
  // The texts of the index's columns in RecBuffer (memo and blob values read from their files).
  void GetFullTextStrings(TDozFulltextIndex& Index, const uint8_t* RecBuffer,
                          TDozBlobDataList& List);
  // The texts of every open full-text index's columns in RecBuffer, by index number - 1; read
  // before a write changes the record's memo and blob values.
  std::vector<TDozBlobDataList> FullTextTexts(const uint8_t* RecBuffer);
  // Writes the changes into every open full-text index, one scan per index, in their order.
  struct TDozFullTextChange {
    const std::vector<TDozBlobDataList>* Texts;
    int32_t RecNo;
    bool Insert;
  };
  void FeedFullTextIndexes(const std::vector<TDozFullTextChange>& Changes);
  // The full-text index names stored after the table's index names, with their extension.
  void LoadFullTextIndexNames();
  void CloseFullTextIndexes();
  // Transactions.
  std::unique_ptr<TDozRedoLog> MakeRedoLog();
  // Syncing through the operating system: only for tables in a directory.
  bool SyncsFiles() const;
  // Makes what the table made durable: syncs the directory of its files (files made are found
  // before anything names them), flushes, and syncs the directory again (the flush's journal is
  // gone for good, so a power cut never puts the flush back). 0, or -3 (a failed flush is also
  // reported by the next write lock and by Close).
  int16_t SyncFilesAndDirectory();
  String FlushJournalName();
  // The directory of FlushJournalName (journal::DirectoryOf).
  String FlushJournalDirectory();
  // The flush of the table's files as one batch: the bytes the batch overwrites saved in the
  // flush journal, then the held redo-log actions written through, then the files written and
  // synced. In a transaction the journal stays for the next flush; the commit or roll-back
  // erases it with the log. The commit's flush (Commit) of a transaction whose log has no file
  // yet writes no log: its journal alone undoes it.
  //
  // A write-back (WriteBack: the cache is over its limit, or the odd flush of an End operation
  // while the lock stays) of a table this session holds for writing, outside a transaction,
  // syncs nothing: its journal is the one of the write-backs before it, grown by a part holding
  // the old bytes of what they had not changed yet (synced before this write-back writes), and
  // its writes wait in the system's cache. The next other flush syncs them all and retires that
  // journal; a crash before puts the files back as they were before the first of those
  // write-backs. In a transaction (the spills of one larger than the cache) the journal also
  // cuts the log back to its length before them, the log's actions are written unsynced before
  // the writes they undo, and the transaction's next other flush or its commit syncs the files
  // and the log together and keeps the journal, as the journal of a flush, until then.
  int16_t FlushFiles(bool Commit, bool WriteBack = false);
  // After a flush that wrote: the directory updates every kFlushesPerDirectoryUpdate flushes
  // (or every flush with the deep-flush right), the flush count, the write error cleared. 0, or
  // -3 (recorded).
  int16_t EndFlush(bool UpdateDirs, bool WriteBack);
  // The steps of a commit through the journal alone made with other tables' (CommitTogether).
  // The held state of one table's commit between the steps.
  struct TGroupCommit {
    TDozWriteBatch Batch;
    bool UpdateDirs = false;
    bool AtStart = false;     // its section begins the journal file (a new run)
    bool NewJournal = false;  // the journal file was made for it (its directory needs a sync)
    bool Torn = false;        // its writes failed after its section was synced
    // A transaction flushed before its commit: its redo log on the disk, which the table's link
    // voids (its commit's sections stand for what the flushes left unwritten).
    TDozVoidedLog Voids;
    // The commit journal's lock, held from the section's writing until the files are written.
    std::unique_lock<std::mutex> Section;
    // Written under the group file's lock: a batch held back keeps its units pinned until the
    // caller gives that lock back (letting a unit go takes the page manager's lock, which is
    // never waited for under a group file's).
    bool UnderGroupLock = false;
  };
  // The group file the tables of one transaction (Tables, in order) commit through with one
  // sync, or null when each commits through its own journal: a single table not linked to a
  // live group, or tables on different file systems or in different directories. A group
  // linked from one of them is taken, else the first table's (opened when needed; Created
  // when its file was made).
  static std::shared_ptr<TDozGroupJournal> GroupFor(const std::vector<TDozBaseTable*>& Tables,
                                                    bool& Created);
  // 1. (group) Takes the flush's writes and joins the commit journal to Group. False when there
  // is nothing to write or it cannot join: the writes are then held for an ordinary commit.
  bool JoinGroupCommit(TGroupCommit& Commit, const std::shared_ptr<TDozGroupJournal>& Group);
  // (group) Closes the journal of a table whose file writes failed (WriteGroupFiles left it
  // Torn), once the group's lock is given back.
  void EndTornGroupWrite();
  // Takes the flush's writes into Commit, opens the kept journal file (NewJournal when made for
  // it) and takes the commit journal's lock (Section). False when there is nothing to write (and
  // no log to void) or no journal file: the writes are then held for an ordinary commit.
  bool TakeCommitBatch(TGroupCommit& Commit);
  // Closes the group file this table made (FLedGroup), with the journal file or the write lock.
  void CloseLedGroup();
  // Holds the batch of Commit for an ordinary commit (its section, if any, does not count).
  void HoldGroupBatch(TGroupCommit& Commit);
  // Whether the commit can go through the journal alone with others: a transaction whose log
  // has no file, nothing held or torn from an earlier flush, files synced by this table.
  bool CommitsThroughJournalAlone() const;
  // Whether the commit can go through a group file with others although the transaction was
  // flushed before (its log has a file): every flush of it over, its log and its writes on the
  // disk, nothing held or torn. Its link then voids the log (TGroupCommit::Voids).
  bool CommitsThroughGroupAfterFlushes() const;
  // The length and CRC-32 of the log's file as the disk holds it; false when it cannot be read.
  bool DescribeLogFile(TDozUndoFile& Out);
  // 1. Takes the flush's writes and appends their section to the commit journal (not synced;
  // a checkpoint first when the journal has grown past its bound); adds the journal's sync (and
  // its directory's, when the file is new) to Syncs: the commit point. False when the section
  // could not be written or there is nothing to write: the writes are then held for an
  // ordinary commit.
  bool WriteGroupJournal(TGroupCommit& Commit, std::vector<std::function<bool()>>& Syncs);
  // 2. With the section on the disk (Synced): writes the files, without a sync (the next
  // checkpoint syncs them). False when the section's sync or a write failed: the writes are
  // then held for an ordinary commit; after a failed write the flush is torn, and that commit
  // first replays the journal (the section stands once synced). Also the group's second step,
  // under the group's lock: a torn table is then left Torn for EndTornGroupWrite.
  bool WriteGroupFiles(TGroupCommit& Commit, bool Synced, std::vector<std::function<bool()>>& Syncs);
  // 3. The transaction's end. False as for step 2.
  bool RetireGroupJournal(TGroupCommit& Commit, bool Synced, std::vector<std::function<bool()>>& Syncs);
  // 4. The commit is over: 0, or -3.
  int16_t EndGroupCommit(TGroupCommit& Commit, bool Synced);
  // Makes the checkpoint of the commit journal (its sections' files synced, its run retired)
  // when it holds live sections; before any other flush, an exclusive phase, and the journal
  // file's going. When that fails the journal file is kept as a torn flush's (FTornFlush): the
  // next flush, or open, replays it. False then.
  bool SettleCommitJournal();
  // The commit of CommitModifications made on its own (any commit, through the log or not).
  int16_t CommitAlone();
  // Whether the transaction changed anything of the table (its log holds actions).
  bool HasTransactionChanges() const;
  // The commit of several tables' transactions through one commit record (DozCommitRecord):
  // every table flushed behind its undo files, the record synced (the commit point), then the
  // undo files dropped and the record deleted. 0, or the first failure (before the commit
  // point: no table commits).
  static int16_t CommitByRecord(const std::vector<TDozBaseTable*>& Tables);
  // After the commit point: the journal retired and the log erased, as CommitAlone does after
  // its flush (the directory sync left to the caller). The transaction is over either way;
  // false when an undo file could not be dropped (the record that names it must stay).
  bool DropUndoAfterCommit();
  // A commit in doubt (kCommitInDoubt): the transaction ends without being undone or made
  // again, its changes dropped from the cache, and the table writes nothing until it is
  // opened again (its journal file stays for that open).
  void EndInDoubt();
  // The commit of a table whose file writes failed after its group's commit point (its part
  // is in the group file, which its journal links to): nothing of it is undone any more; the
  // writes are tried again now. 0, or kCommittedWritesOwed when they failed again (the next
  // flush, close or open replays the group's sections).
  int16_t EndCommitOwingWrites();
  // Consumes the commit record a commit of this table left behind when its undo files or the
  // record itself could not be deleted (FRecordOwed), before the table takes new undo files
  // of the same names. False when it cannot yet (nothing may be written then).
  bool SettleOwedRecord();
  // Consumes the commit records that name the table's undo files (its journal, and the log
  // LogName): the undo files a record names that are still as named are dropped, whichever
  // table's (their transaction committed), and the record goes. True when the table's own were
  // dropped. Raises EDozEngine 2 when they or a record cannot be read. REQUIRES: write lock.
  bool DropCommittedUndo(const String& LogName);
  // Writes Batch as a write-back with the journal of the write-backs before it (see
  // FlushFiles); with End the flush that ends them. 0, or -3 (Batch is then held for the next
  // flush).
  int16_t WriteBackShared(TDozWriteBatch& Batch, bool End);
  // Syncs the write-backs' files and retires their journal (a transaction's stays live, its log
  // synced with the files); false (the journal stays) when a sync fails.
  bool EndSharedJournal();
  // Syncs the files write-backs wrote since their last sync (a file closed since is opened
  // again by its name), in a transaction with its log; false when one fails.
  bool SyncWriteBackFiles();
  // Adds those files to Files and the log's sync to Also (SyncWrittenFiles syncs them).
  void AddWriteBackSyncs(std::set<std::tuple<TdwFileSystem*, int32_t, String>>& Files,
                         std::vector<std::function<bool()>>& Also);
  // Ends the transaction spills' journals of Tables (EndSharedJournal) with one round of syncs.
  static void EndSpills(const std::vector<TDozBaseTable*>& Tables);
  // Ends the write-backs' shared journal with a flush (FlushFiles); 0 when none is open.
  int16_t EndWriteBacks();
  // Erases the journal a flush kept and syncs its directory.
  void EraseFlushJournal();
  // Erases the journal a flush kept without a sync (a journal whose flush finished puts back
  // only a state the files held before it, and the next flush's directory sync makes it final).
  void DropFlushJournal();
  // Makes the journal file the flushes keep when none is open; true when it was made now (its
  // name then needs a directory sync).
  bool OpenKeptJournal(TdwFileSystem& FileSystem, const String& Journal);
  // Tells AfterFlushStepForTests that a flush finished its step Name.
  void FlushStep(const char* Name) {
    if (AfterFlushStepForTests) AfterFlushStepForTests(Name);
  }
  // Closes the journal file the flushes keep open (the file stays).
  void CloseFlushJournal();
  // Makes the journal of the last flush no journal any more, in place (the file stays open for
  // the next flush); with Sync written through to the disk (also a retirement left unsynced
  // before). When that fails the journal is erased instead (with Sync, its directory synced).
  // False when neither worked.
  bool RetireFlushJournal(bool Sync);
  // Retires the journal of a commit whose files are on the disk: when the journal holds checks
  // (the commit stands without its retirement on the disk), in place with its sync left until
  // the file goes or anything else writes (NotePendingRetirement), else synced.
  void RetireCommitJournal();
  // Erases the journal file this session keeps (no sync: it is retired, or its flush finished)
  // and closes it; before the write lock goes, so that no other writer finds it.
  void ReleaseFlushJournal();
  // True when a flush journal lies beside the table that is not this session's own.
  bool ForeignJournalExists();
  // Whether no other session can write the table now: the journal file may stay between
  // flushes only while that holds.
  bool HoldsTableForWriting() const;
  // A read-only open's recovery: when a journal, a log or a commit record lies beside the table,
  // a writing session of the table opens and closes it first (its open recovers them). 0, or the
  // error that session's open met (recorded).
  int16_t RecoverForReader();
  // Puts back a torn flush (RecoverFlushJournal) under a write lock; at open before the files
  // are read, later with the cached state dropped after.
  void RecoverTornFlush(bool Wait);
  // Drops every page and header this session holds of the table's files (another session
  // wrote them).
  void DropCachedState();
  // Puts back a torn flush and rolls back a redo log left behind, under a write lock taken with
  // or without waiting; without it, tries again at the next lock (FRecoveryPending).
  int16_t RecoverLeftovers(bool Wait);
  // Rolls back a dead session's log when one was found while a lock was taken; 0, or the
  // roll-back's error (the log stays, and the next lock tries again).
  int16_t RecoverIfHijacked();
  // True when a flush journal, or a redo log no live session holds open, lies beside the table:
  // a dead writer's, whichever session found it dead. Asked under the write lock.
  bool DeadLeftoversExist();
  // This session may leave a log or journal file behind: the next DeadLeftoversExist looks.
  void ForgetNoLeftovers();
  // True when a flush journal, or a redo log, lies beside the table that no other handle holds
  // open. Asked under a read or upgrade lock, where no other session writes, so such files are
  // a dead writer's; does not wait for a dying writer's files.
  bool DeadLeftoversUnderRead();
  // Under the write lock: waits (a bounded time) while the flush journal or the redo log Log is
  // held open by another handle, as a killed writer's files are for a moment after its locks
  // were given back. False when one is still held.
  bool WaitForDeadWriterFiles(const String& Log);

  String FFileName;
  int16_t FLevel = 6;
  int32_t FCapacity = 0;
  String FCollationName;
  TdwCryptor FCryptor;
  TDozCandidateKeyDefs FKeyDefs{true};
  TDozNamedDefs FChecks;
  TDozForeignKeyDefs FForeignKeyDefs{true};
  TDozTypeDefs FTypes{true};
  std::unique_ptr<TDozSortDef> FNativeSortDef;
  std::unique_ptr<TDozDataFile> FDataFile;
  // The data file when it is a heap file (its record count can be put off), else null.
  TDozHeapDataFile* HeapDataFile() const;
  std::unique_ptr<TDozRedoLog> FRedoLog;
  bool FRollingBack = false;
  bool FAppendRun = false;      // BeginAppendRun: the run's locks are held
  int32_t FAppendRunDepth = 0;  // runs begun inside the open one
  int32_t FFlushCounter = 0;
  std::unique_ptr<TDozMemoFile> FMemo;
  std::unique_ptr<TDozBlobFile> FBlob;
  // Index objects by number -1 .. 50 (slot k + 1).
  std::array<std::unique_ptr<TDozIndexFile, TDozIndexFileDeleter>, kMaxIndexSlots + 1> FIndexFiles;
  std::vector<std::unique_ptr<TDozFulltextIndex>> FFullTextIndexes;
  TdwFileSystem* FFileSystem = nullptr;  // of the data file, borrowed from the services
  bool FRecoveryPending = false;         // a dead session was found while waiting for a lock
  bool FSetUp = false;                   // Setup ran: indexes are open, a roll-back may run
  // Actions of the transaction's log reached the disk (with FWriteBackCover live: its file's
  // name; its actions once the write-backs end).
  bool FRedoLogDurable = false;
  bool FJournalKept = false;             // a flush journal of this session lies beside the table
  bool FJournalLive = false;             // the journal file holds the last flush's journal
  bool FJournalChecked = false;          // ... with the checks of what its flush leaves
  bool FCommitByRecord = false;          // the commit's flush writes a journal without checks
  String FJournalName;                   // the name the kept journal file was made under
  int32_t FJournalHandle = -1;           // the journal, open while a transaction flushes
  // The commit sections in the journal file, while it is open and a commit wrote one.
  std::unique_ptr<TDozCommitJournal> FCommitJournal;
  // The group file this table's transactions with others commit through, while it holds the
  // write lock (it goes with the journal file).
  std::shared_ptr<TDozGroupJournal> FLedGroup;
  // FJournalHandle when this session found no dead writer's log or journal while it held the
  // write lock it still holds (the journal file it keeps goes before that lock does); else -1.
  int32_t FNoLeftoversUnder = -1;
  // The kept journal file was deleted through its handle, which CloseFlushJournal closes next.
  bool FJournalDeleted = false;
  // The redo log's and the flush journal's names of a table of a directory database as last
  // made, and what they were made from: the file name, its file system and that one's base
  // directory (the names are asked for at every lock and commit, and making them splits and
  // joins paths).
  struct TDirectoryTableNames {
    TdwFileSystem* FileSystem = nullptr;  // nullptr: none made
    String FileName, BaseDirectory;
    String RedoLogName, FlushJournalName, FlushJournalDirectory;
  };
  TDirectoryTableNames FDirectoryTableNames;
  // The names of FDirectoryTableNames, made again when what they were made from changed.
  // REQUIRES: FFileSystem and a directory database.
  const TDirectoryTableNames& DirectoryTableNames();
  bool FTornFlush = false;               // a flush failed part of the way; its journal is kept
  bool FRecordOwed = false;              // a commit record of this table's is left to consume
  bool FCommitInDoubt = false;           // EndInDoubt: nothing is written until the next open
  bool FSyncDeferred = false;            // DeferSyncing: flushes neither journal nor sync
  bool FThrowaway = false;               // MakeThrowaway: never synced
  std::vector<TDozIndexNo> FDeferredIndexes;  // DeferIndex: not maintained by appends
  std::vector<TDozIndexNo> FFillIndexes;      // BeginAppendFill: built when the fill ends
  // DeferIndex with Gather: each index's entries of the appends (a 2-byte length, the entry)
  std::map<TDozIndexNo, std::vector<uint8_t>> FGatheredEntries;
  std::set<std::pair<TdwFileSystem*, int32_t>> FUnsyncedFiles;  // written while deferred
  std::vector<TDozIndexNo> FUnsyncedIndexes;  // built while deferred
  bool FUnsyncedDirectory = false;            // files were made while deferred
  // What the journal shared by the write-backs since the last other flush undoes (empty: no
  // such journal), and the files they wrote that wait for a sync, with the name each was
  // written under.
  TDozJournalCover FWriteBackCover;
  std::set<std::tuple<TdwFileSystem*, int32_t, String>> FWriteBackFiles;
  TDozWriteBatch FHeldBatch;             // writes of a failed flush, tried again by the next
  // The room of the last flush's list of writes, kept empty for the next flush (freeing and
  // making it anew at every flush shrinks and grows the heap each time).
  std::vector<TDozHeldWrite> FSpareWrites;
  TDozTableLocking FLocking;             // last: its host is this object
};

}  // namespace doz
