// DozRelation: the abstract relation — everything in the engine that has numbered columns and
// numbered records (the physical table, the alias relation, the SQL layer's result set) — as
// cursors, accessors, SQL plans, the procedural language and the handle interface see it. The
// class holds what every relation has (columns, the three system index numbers, a scratch record
// buffer, rights, client listeners, the referential-integrity hooks) and fixes, as an ordered table
// of 99 virtual operations, the protocol a concrete relation fulfils. It implements once for all
// relations the listener machinery, column access, the lock-protocol wrappers, the open/close
// skeleton, index naming, kinds, limits and definitions, the index lifecycle (lazy open, build,
// walk, drop), index keys (build, compare, convert, search) and typed field access.
//
// Also here: the listener interface, the process-wide relation registry (`TRelationList`) with the
// handle arithmetic, full-text results, the flat field description (`TDozFieldSpec`) and the two
// seams through which storage reaches the session layer above it (`IDozCatalog`,
// `IDozRecordAccessor`; the session layer implements them, tests use doubles).
//
// A relation is used by the threads of its own session only; it takes no lock of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozBitArray.h"
#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwEncryption.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/DozTreeBase.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

class TDozRelation;
class TDozFulltextResult;

// ---- shared scalar types of relations ----

// An access order of a cursor: 0..50 index slots, 100 the native record order, 101 a bookmark
// list; the relation only knows that 100 and above are no index. Part of the interface.
using TDozSortNo = int16_t;
constexpr TDozSortNo kNativeSortNo = 100;
constexpr TDozSortNo kBookmarkSortNo = 101;

// Index slots of a relation; part of the interface.
constexpr int kMaxIndexSlots = 51;

enum TDozAccessType : uint8_t { tatRecordNo, tatBookmarks, tatIndex, tatNone };

enum TCursorColumnKind : uint8_t { qckData, qckCalculated, qckAggregate };

using TDozColumnNoList = std::vector<int16_t>;
using TDozColumnArray = std::vector<int16_t>;

// Called for each foreign key before an append or replace; a negative answer refuses the write.
using TCheckReferentialIntegrityEvent = std::function<int16_t(
    TDozRelation& Relation, TDozForeignKeyDef& Rule, const uint8_t* NewRecBuffer)>;
// Called before and after a write; a negative answer before refuses it.
using TExecuteReferentialIntegrityRulesEvent =
    std::function<int16_t(TDozRelation& Relation, const uint8_t* NewRecBuffer,
                          const uint8_t* OrigRecBuffer, bool Before)>;

// ---- the link-entry view of an index entry ----
// Entries of link and relation indexes overlay TDozLongIndexInfo with three 32-bit numbers and a
// 16-bit mask; byte offsets within the entry, part of the stored index format.
constexpr int32_t kLinkInfoAdlRecNoOffset = 0;
constexpr int32_t kLinkInfoAdlNrOffset = 4;
constexpr int32_t kLinkInfoRecNrOffset = 8;
constexpr int32_t kLinkInfoMaskOffset = 12;
int32_t LinkInfoAdlRecNo(const TDozLongIndexInfo& Info);
int32_t LinkInfoAdlNr(const TDozLongIndexInfo& Info);
int32_t LinkInfoRecNr(const TDozLongIndexInfo& Info);
int16_t LinkInfoMask(const TDozLongIndexInfo& Info);
void SetLinkInfo(TDozLongIndexInfo& Info, int32_t AdlRecNo, int32_t AdlNr, int32_t RecNr,
                 int16_t Mask);

// ---- listeners ----

// A client of a relation (a record accessor, an alias relation). The relation holds plain
// references: registering neither transfers nor counts ownership; a listener deregisters itself
// before it goes away.
class IRelationListener {
 public:
  // The listener's name (an accessor its tag; an alias "VirtualRelation_" + its standard name).
  virtual String GetListenerTag() = 0;
  // Record DeletedRecordNo is gone; the record numbered MovedRecordNo now has DeletedRecordNo
  // (0: none moved).
  virtual void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) = 0;
  virtual void RecordChanged(int32_t RecordNo) = 0;
  // Records were appended or another session changed the relation; cached images are stale.
  virtual void RelationChanged() = 0;
  // A record was appended: the relation's structure (record size, indexes) is as it was.
  // Here RelationChanged.
  virtual void RecordAppended() { RelationChanged(); }
  virtual void RelationEmptied() = 0;
  // A listener still reading through that index sets CanRemove false; others leave it.
  virtual void CanRemoveIndex(TDozIndexNo IndexNo, bool& CanRemove) = 0;
  virtual void IndexRemoved(TDozIndexNo IndexNo) = 0;
  virtual bool IsEditingRecord(int32_t RecordNo) = 0;

 protected:
  ~IRelationListener() = default;
};

// ---- seams to the session layer ----

// A record cursor with its own buffer on one relation (the session layer's accessor).
class IDozRecordAccessor {
 public:
  virtual ~IDozRecordAccessor() = default;
  virtual TDozRelation& Relation() = 0;
  virtual int32_t CurrentRecordNo() = 0;
  // Starts a new record in the work buffer; -34 without the right to insert.
  virtual int16_t Append() = 0;
  // Puts the current record into edit state; -160 without write permission.
  virtual int16_t Edit() = 0;
  // Writes the appended or edited record; 0 or a negative engine error number.
  virtual int16_t Post() = 0;
  // 1..RecordCount positions, -1 before the first, 0 none; else -19.
  virtual int16_t GotoRecord(int32_t RecordNo) = 0;
  virtual int16_t GetRecordId(int32_t& RecordId) = 0;
  // The current record's buffer (the work buffer while editing).
  virtual uint8_t* GetRecordPtr() = 0;
  // 1 for a non-empty memo or blob, else as the relation's GetAsString.
  virtual int16_t GetAsString(int16_t FieldNo, AnsiString& Value) = 0;
  virtual int16_t GetAsString(int16_t FieldNo, String& Value) = 0;
  virtual int16_t SetAsStringA(int16_t FieldNo, const AnsiString& Value, bool Undefined) = 0;
  virtual int16_t SetAsStringW(int16_t FieldNo, const String& Value, bool Undefined) = 0;
};

// What storage asks of the open database's catalog (the session layer's catalog). Reached from a
// relation through its session (TDozSession::GetCatalog); a remote session has none.
class IDozCatalog {
 public:
  virtual ~IDozCatalog() = default;
  // The relation at a relation index; null for 0, a negative index or one beyond the list.
  virtual TDozRelation* GetRelation(TDozRltnIdx RltnIdx) = 0;
  // Opens a table file as a new relation; its relation index or a negative engine error number.
  virtual TDozRltnIdx OpenTable(const String& StoragePath, const String& Key, uint16_t Rights,
                                bool WithRelTables, bool Force, bool Internal) = 0;
  // The relation index of an open table of that name, else OpenTable's answer.
  virtual TDozRltnIdx TryOpenTable(const String& TableName, const String& Key, uint16_t Rights,
                                   bool WithRelTables, bool MustBeWritable) = 0;
  // WaitRead on every relation of the set in ascending order, undone on the first failure.
  virtual int16_t WaitReadFiles(const TDozRltnIdxSet& Relations) = 0;
  // EndRead on every relation of the set in ascending order; the first non-zero answer.
  virtual int16_t EndReadFiles(const TDozRltnIdxSet& Relations) = 0;
  // A record accessor on Relation, registered with it as a client listener.
  virtual std::unique_ptr<IDozRecordAccessor> CreateAccessor(TDozRelation& Relation,
                                                             const String& Tag) = 0;
};

// The catalog of the session that owns Services; null for a remote or unknown session.
IDozCatalog* SessionCatalog(const TDozServices& Services);

// ---- the flat description of one column ----

// A stored layout of the handle interface (4,612 bytes); the bytes at 85, 4602 and 4603 are
// not written.
struct TDozFieldSpec {
  int16_t No;                    // column number
  char16_t Name[41];             // at most 40 characters, zero-terminated
  uint8_t Options;               // low byte of the column's options
  char16_t RangeOrFormula[256];  // calculation text, at most 255 characters
  char16_t SelectOrLink[2001];   // type-dependent text, at most 2,000 characters
  int16_t FldType;               // column-type code
  int32_t Param;                 // type-dependent number
  int16_t InternalPosition;      // byte position of the field in the record
  int16_t InternalSize;          // byte size of the field
};
static_assert(sizeof(TDozFieldSpec) == 4612 && offsetof(TDozFieldSpec, Name) == 2 &&
                  offsetof(TDozFieldSpec, Options) == 84 &&
                  offsetof(TDozFieldSpec, RangeOrFormula) == 86 &&
                  offsetof(TDozFieldSpec, SelectOrLink) == 598 &&
                  offsetof(TDozFieldSpec, FldType) == 4600 &&
                  offsetof(TDozFieldSpec, Param) == 4604 &&
                  offsetof(TDozFieldSpec, InternalPosition) == 4608 &&
                  offsetof(TDozFieldSpec, InternalSize) == 4610,
              "TDozFieldSpec is a stored layout");

// Generic types of GetRecordField; part of the interface.
enum TDozGenericType : int16_t {
  gtNative = 0,
  gtInteger = 1,
  gtDouble = 2,
  gtZeroText = 3,
  gtShortText = 4,
  gtWideText = 5,
  gtNative64 = 6,
};

// ---- rights bits of a relation (part of the interface) ----
constexpr uint16_t kRightsInsert = 1;
constexpr uint16_t kRightsModify = 2;
constexpr uint16_t kRightsIndexes = 8;      // create, remove and rebuild indexes
constexpr uint16_t kRightsAccessMask = 15;  // none of them: read-only
constexpr uint16_t kRightsExclusive = 256;
constexpr uint16_t kRightsDeepFlush = 512;
constexpr uint16_t kRightsSharedReadOnly = 1024;

// Record numbers: an upper range bound; part of the interface.
constexpr int32_t kMaxRecordNo = 2147483647;

// ---- the relation ----

class TDozRelation {
 public:
  explicit TDozRelation(TDozServices& Services);
  virtual ~TDozRelation();
  TDozRelation(const TDozRelation&) = delete;
  TDozRelation& operator=(const TDozRelation&) = delete;

  // ======== The 99 virtual operations, in their order ========
  // Results named "code" are 16-bit engine results: 0 or positive on success, the negated
  // engine error number (recorded as the session's last error) on failure.

  // 0. Clears the columns; HasMemo, HasBlob, RecordIdFieldNo become false, false, 0.
  virtual void ClearColumns();
  // 1. Directory (with trailing separator) of index files of that kind; here empty.
  virtual String GetIndexDirectory(TDozIndexKind Kind);
  // 2. Page encryption of the relation's files (not owned); here none.
  virtual TDozEncryption* GetEncryption();
  // 3..11. Properties.
  virtual bool GetActive() = 0;
  virtual bool GetReadOnly() = 0;
  virtual bool GetExclusive() = 0;
  // File name without directory (an alias: its alias name).
  virtual String GetFullName() = 0;
  // Name without directory and extension.
  virtual String GetName() = 0;
  // Table level 1..6.
  virtual int16_t GetLevel() = 0;
  virtual int32_t GetRecordSize() = 0;
  virtual int32_t GetRecordCount() = 0;
  virtual int32_t GetConstraintCount() = 0;
  // 12. Check constraint Index (0-based), not owned.
  virtual TDozCheckDef* GetConstraint(int32_t Index) = 0;
  // 13, 14. Foreign keys.
  virtual int32_t GetIntegrityRuleCount() = 0;
  virtual TDozForeignKeyDef* GetIntegrityRule(int32_t Index) = 0;
  // 15. Hook after an index slot was removed; here nothing.
  virtual void IndexRemoved(TDozIndexNo IndexNo);
  // 16. The subclass's open step: columns, system index numbers, FRecBuffer. Code.
  virtual int16_t InternalOpen(bool Force) = 0;
  // 17. Recomputes, in column order, the calculation purposes, RecordIdFieldNo (the last column
  // of type 9), HasMemo (type 7) and HasBlob (types 11, 19); all four reset first.
  virtual void UpdateColumnFlags();
  // 18. The subclass's close step; here 0.
  virtual int16_t InternalClose();
  // 19. Creates the index object for a name and a copy of the definition in a free slot without
  // building its file. Code: the slot or an error.
  virtual int16_t InitIndex(const String& IndexName, const TDozSortDef& IndexDef) = 0;
  // As above; a null IndexDef makes the object of a stored index whose definition is read from
  // its file when it opens. Here: the form above for a definition; without one error 28 (a
  // relation that keeps stored indexes overrides this).
  virtual int16_t InitIndex(const String& IndexName, const TDozSortDef* IndexDef);
  // 20..22. Slots: here 0, FLastIndexNo and FLastIndexNo + 1.
  virtual int16_t GetFirstIndexNo();
  virtual int16_t GetLastIndexNo();
  virtual int16_t GetIndexCount();
  // 23. The index object of a slot (owned by the relation) or null.
  virtual TDozIndexFile* GetIndexFile(TDozIndexNo Index) = 0;
  // 24..27. Lock protocol (see the wrappers below). Codes.
  virtual int16_t BeginRead(bool Wait) = 0;
  virtual int16_t BeginUpgrade(bool Wait) = 0;
  virtual int16_t BeginWrite(bool Wait) = 0;
  virtual int16_t BeginExclusive() = 0;
  // 28. Creates and builds a new index: its slot or an error.
  virtual int16_t NewIndex(const String& IndexName, const TDozSortDef& IndexDef, int32_t Capacity,
                           const TDozProgressFunc& ProgFun) = 0;
  // 29. Removes the index object from its slot (the caller deletes the file).
  virtual void RemoveInd(TDozIndexNo IndexNo) = 0;
  // 30. The file name of an index.
  virtual String CalcIndexFileName(const String& IndexName);
  // 31. Hook after an index was added; here nothing.
  virtual void IndexAdded();
  // Whether the relation takes the sync of an index just built on itself, to sync it with its
  // other files later (a work table whose syncs are deferred); here false: the build syncs it.
  // MadeFile: the build made the index's file (its directory entry is new too).
  virtual bool TakesIndexSync(TDozIndexNo, bool /*MadeFile*/) { return false; }
  // 32. The file system of index files of that kind; here the services' lock file system.
  virtual TdwFileSystem* GetIndexFileSystem(TDozIndexKind Kind);
  // 33..38. Memo and blob storage by block index.
  virtual int32_t GetBlobLength(int16_t FieldNo, int32_t BlockIdx) = 0;
  virtual int32_t GetMemoLength(int16_t FieldNo, int32_t BlockIdx) = 0;
  virtual int16_t ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen,
                                 bool SupressCrLf, AnsiString& MemoStr) = 0;
  virtual int16_t GetBlobType(int16_t FieldNo, int32_t BlockIdx) = 0;
  virtual int16_t ReadBlobData(int16_t FieldNo, int32_t BlockIdx, AnsiString& BlobData) = 0;
  virtual int16_t ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, String& BlobData) = 0;
  // 39. The definition of the native record order (not owned), or null.
  virtual TDozSortDef* GetNativeSortDef() = 0;
  // 40. CalcStdTableName(TableName) equals StdName, case and accents ignored.
  virtual bool IsSameTableName(const String& TableName);
  // 41. Verifies the files, one report row per finding appended to ReportRelation. Code.
  virtual int16_t Check(TDozRelation* ReportRelation, const TDozProgressFunc& ProgFun) = 0;
  // 42. Whether a delete really removes the record.
  virtual bool CanRealDelete() = 0;
  // 43. Opens only far enough to translate names; here StdName from FullName, 0.
  virtual int16_t OpenForTranslate();
  // 44. Prepares the check constraints (a single one's engine error is ignored); 0.
  virtual int16_t Setup(bool Force);
  // 45. InternalClose; a nonzero answer is returned at once; else the columns are cleared, the
  // record buffer freed, 0.
  virtual int16_t Close();
  // 46. Here 0.
  virtual int16_t CloseForTranslate();
  // 47. Removes all records; the number removed or an error.
  virtual int32_t ClearDat() = 0;
  // 48. Writes cached changes. Code.
  virtual int16_t Flush(bool NewFileSize) = 0;
  // 49. Drops unwritten changes.
  virtual void Undo() = 0;
  // 50. The directory blob data of the column is resolved against.
  virtual String GetBlobBaseDir(int16_t FieldNo) = 0;
  // 51. Table and column a column comes from. Code.
  virtual int16_t GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) = 0;
  // 52. The expected record count.
  virtual int32_t GetCapacity() = 0;
  // 53. The first column (from 1) named S, exactly with CaseSensitive, else folded; 0 when none.
  virtual int16_t FindColumn(const String& S, bool CaseSensitive);
  // 54. The relation-table file of a relation column.
  virtual String CalcRelTableFileName(const String& RelFieldName);
  // 55. The column's name.
  virtual String GetPhysicalColumnName(int16_t AFieldNo);
  // 56. Work entry WorkInfoIndex (0..4) of an index, opening it when needed; raises 9999 when it
  // cannot be opened.
  virtual TDozLongIndexInfo* GetIndexWorkInfo(TDozSortNo AccessId, int32_t WorkInfoIndex);
  // 57. Moves an index object to another slot.
  virtual void MoveIndex(TDozIndexNo IndexNoFrom, TDozIndexNo IndexNoTo) = 0;
  // 58..62. Index walks under WaitRead (codes as the index file's), and the key search.
  virtual int16_t FindFirstIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value);
  // 3 an entry with the same key that refers to a record, 1 another entry, 0 none; -6 for an
  // AccessId of 100 and above. The caller holds the lock and has opened the index.
  virtual int16_t FindSortInfo(TDozSortNo AccessId, const TDozLongIndexInfo& SearchInfo,
                               TDozLongIndexInfo& FoundInfo);
  virtual int16_t FindNextIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value);
  virtual int16_t FindLastIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value);
  virtual int16_t FindPrevIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value);
  // FindNextIndexInfo (Forward) or FindPrevIndexInfo; a relation may also read the found entry's
  // record into RecBuffer (when given) under the same read lock, and then sets RecordRead. The
  // bytes of RecBuffer are undefined after a step that found an entry but did not read it. Here
  // the step alone.
  virtual int16_t StepIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value, bool Forward,
                                uint8_t* RecBuffer, bool& RecordRead);
  // 63. The native-order key of a record; here -187, not recorded.
  virtual int16_t GetNativeSortInfo(int32_t RecordNo, TDozLongIndexInfo& SortInfo);
  // 64..67. Record numbers in native order; below 1: none.
  virtual int32_t GetFirstRecordNo() = 0;
  virtual int32_t GetNextRecordNo(int32_t RecNo) = 0;
  virtual int32_t GetPrevRecordNo(int32_t RecNo) = 0;
  virtual int32_t GetLastRecordNo() = 0;
  // 68..70. Record ids.
  virtual int16_t SetAutoNum(uint8_t* RecBuffer) = 0;
  virtual int16_t AdjustRecordId(const uint8_t* RecBuffer) = 0;
  virtual void CancelAutoNum(int32_t RecordId) = 0;
  // 71..75. Records. Codes; AppendRecord answers the new record number.
  virtual int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) = 0;
  // ReadRecord for a caller that holds the read or write lock through many reads (an index
  // build): a relation may skip taking the lock again for each record.
  virtual int16_t ReadRecordLocked(int32_t RecNo, uint8_t* RecBuffer) { return ReadRecord(RecNo, RecBuffer); }
  // For a caller that holds the read or write lock and has just read record RecNo: the window
  // of records around it that it may read in place while the window holds them (see
  // TDozRecordWindow), in which GetNextRecordNo of a number is the number after it. False when
  // the relation offers none.
  virtual bool RecordWindowLocked(int32_t /*RecNo*/, TDozRecordWindow& /*Window*/) { return false; }
  virtual int16_t InitRecord(uint8_t* RecBuffer, bool Preset) = 0;
  // True when InitRecord with Preset and the initial calculations write nothing but the record
  // buffer and cannot fail (no record id to draw, no calculated column): an append whose record
  // is then set whole may leave them out. Here false.
  virtual bool PresetOnlyFillsBuffer() const { return false; }
  virtual int32_t AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) = 0;
  // Here 0 and nothing done.
  virtual int16_t ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                                const TDozBlobDataList& Blobs, int32_t RecNo);
  virtual int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) = 0;
  // 76. Computes the calculated columns whose purposes meet Purposes.
  virtual int16_t BerechneFormeln(uint8_t* ARecordPtr, TDozCalculationPurposes Purposes) = 0;
  // 77. The next record id that will be given.
  virtual int32_t ReadNextRecordId() = 0;
  // 78..80. Store the value and put its block index into the field. Codes.
  virtual int16_t WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo,
                                  const AnsiString& MemoStr) = 0;
  virtual int16_t WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo,
                                const AnsiString& BlobData) = 0;
  virtual int16_t WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo,
                                    const String& BlobData) = 0;
  // 81. The text that stands for a record id when another table links to this one.
  virtual int16_t DoGetLinkString(int32_t RecordId, String& Str) = 0;
  // 82. With tifoIncludeSpecial, 100 when the native order covers IndexDef (Reverse says whether
  // backwards); else -1.
  virtual TDozSortNo FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                               bool& Reverse);
  // 83..86. Full text.
  virtual int16_t FindFtIndexNo(const TDozColumnNoList& ColumnNos) = 0;
  virtual String GetRealIndexName(const String& IndexName) = 0;
  virtual int16_t GetFullTextIndexNo(const String& IndexName) = 0;
  virtual int16_t SearchFullText(const TDozColumnArray& Columns, const String& SearchExpression,
                                 TDozFulltextResult& FulltextResult, int16_t Mode,
                                 const TDozProgressFunc& ProgressFun) = 0;
  // 87..89. Sessions with the table open; this relation's lock nesting counts.
  virtual int16_t NetUsers() = 0;
  virtual int16_t CountReadLocks() = 0;
  virtual int16_t CountWriteLocks() = 0;
  // 90. 1 when another session changed the table (then refreshed), 0 when not.
  virtual int16_t CheckUpdate() = 0;
  // 91..94. Release one level of a lock. Codes.
  virtual int16_t EndRead() = 0;
  virtual int16_t EndUpgrade() = 0;
  virtual int16_t EndWrite() = 0;
  virtual int16_t EndExclusive() = 0;
  // 95..97. Record edit locks. Codes.
  virtual int16_t CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) = 0;
  virtual int16_t SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) = 0;
  virtual int16_t EndEdit(int32_t RecordNo) = 0;
  // 98. Brings the relation up to date after another session changed the table.
  virtual void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) = 0;

  // ======== Properties ========
  bool Active() { return GetActive(); }
  bool ReadOnly() { return GetReadOnly(); }
  bool Exclusive() { return GetExclusive(); }
  String FullName() { return GetFullName(); }
  String Name() { return GetName(); }
  int16_t Level() { return GetLevel(); }
  int32_t RecordSize() { return GetRecordSize(); }
  int32_t RecordCount() { return GetRecordCount(); }
  int32_t ConstraintCount() { return GetConstraintCount(); }
  int32_t IntegrityRuleCount() { return GetIntegrityRuleCount(); }
  int16_t FirstIndexNo() { return GetFirstIndexNo(); }
  int16_t LastIndexNo() { return GetLastIndexNo(); }
  int16_t IndexCount() { return GetIndexCount(); }
  TDozSortDef* NativeSortDef() { return GetNativeSortDef(); }
  int16_t GetColumnCount() const { return static_cast<int16_t>(FColumnDefs.Count()); }
  int16_t ColumnCount() const { return GetColumnCount(); }
  bool GetHasRecordId() const { return FRecordIdFieldNo > 0; }
  bool HasRecordId() const { return GetHasRecordId(); }
  bool GetHasAuto() const { return FRecordIdFieldNo > 0; }
  bool HasAuto() const { return GetHasAuto(); }
  // The index text stored with the record-id column; empty without one.
  String GetIdIndexExpression() const;
  String IdIndexExpression() const { return GetIdIndexExpression(); }
  // The record-id column exists and has option bit 6.
  bool GetIdUnique() const;
  bool IdUnique() const { return GetIdUnique(); }
  TDozServices& Services() const { return FServices; }
  const String& StdName() const { return FStdName; }
  uint16_t Rights() const { return FRights; }
  int16_t RecordIdFieldNo() const { return FRecordIdFieldNo; }
  bool HasMemo() const { return FHasMemo; }
  bool HasBlob() const { return FHasBlob; }
  TDozCalculationPurposes CalculationPurposes() const { return FCalculationPurposes; }
  TDozIndexNo InrIndexNo() const { return FInrIndexNo; }
  TDozIndexNo IdIndexNo() const { return FIdIndexNo; }
  TDozIndexNo PrimIndexNo() const { return FPrimIndexNo; }
  const TDozRltnIdxSet& BaseRelations() const { return FBaseRelations; }
  uint8_t* RecBuffer() const { return FRecBuffer.get(); }
  bool UseEditLocks() const { return FUseEditLocks; }

  TCheckReferentialIntegrityEvent OnCheckReferentialIntegrity;
  TExecuteReferentialIntegrityRulesEvent OnExecuteInsertIntegrityRules;
  TExecuteReferentialIntegrityRulesEvent OnExecuteUpdateIntegrityRules;
  TExecuteReferentialIntegrityRulesEvent OnExecuteDeleteIntegrityRules;

  // ======== Opening ========
  // InternalOpen (a failure closes again and is answered), then StdName from FullName and the
  // linked table names of link and relation columns made standard. Code.
  int16_t Open(bool Force);

  // ======== Column access (1-based numbers, not range-checked) ========
  TDozColumnDef* GetColumnDef(int16_t ColumnNo) const {
    return FColumnDefs.GetColumnDef(ColumnNo - 1);
  }
  int16_t GetDataType(int16_t FieldNo) const;
  String GetFieldName(int16_t FieldNo) const;
  int32_t GetFieldPos(int16_t FieldNo) const;
  int32_t GetFieldSize(int16_t FieldNo) const;
  bool GetHasNullByte(int16_t FieldNo) const;
  bool GetCalculated(int16_t FieldNo) const;
  bool IsOptionSet(int16_t FieldNo, uint16_t Option) const;
  // The name of value Value (1-based) of an enumeration column; empty outside 1..count.
  String GetEnumString(int16_t ColumnNo, int32_t Value) const;
  // The ordinal of a name; 0 when it is none.
  int16_t GetEnumValue(int16_t FieldNo, const String& Str) const;
  // The linked table of a link (10) or relation (12) column; else empty.
  String GetLinkedTableName(int16_t ColumnNo) const;
  void ColumnDefChanged();
  bool HasCalculationPurpose(TDozCalculationPurposes Purposes) const;

  // ======== Listeners ========
  void AddAccessor(IRelationListener* Accessor);
  void RemoveAccessor(IRelationListener* Accessor);
  int32_t GetCountAccessors() const { return static_cast<int32_t>(FClientAccessors.size()); }
  IRelationListener* GetClientAccessor(int32_t Idx) const { return FClientAccessors.at(Idx); }
  // False nests a suppression; true ends one, and ending the last tells RelationChanged.
  void EnableNotifications(bool Enabled);
  void NotifyRelationChanged();
  void NotifyRecordAppended();
  void NotifyRelationEmptied();
  void NotifyRecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo);
  void NotifyRecordChanged(int32_t RecordNo);
  // -34 for an automatic index, or without rights bit 3 for an index that is not temporary;
  // -116 when an active relation's listener vetoes; else 0. Nothing recorded.
  int16_t CheckIndexRemovable(TDozIndexNo IndexNo);

  // ======== Lock protocol wrappers ========
  int16_t CheckRead() { return BeginRead(false); }
  int16_t CheckUpgrade() { return BeginUpgrade(false); }
  int16_t CheckWrite() { return BeginWrite(false); }
  int16_t CheckExclusive() { return BeginExclusive(); }
  int16_t WaitRead() { return BeginRead(true); }
  int16_t WaitUpgrade() { return BeginUpgrade(true); }
  int16_t WaitWrite() { return BeginWrite(true); }

  // ======== Other plain operations ========
  void SetRights(uint16_t Value) { FRights = Value; }
  void SetRltnIdx(TDozRltnIdx Value) { FRltnIdx = Value; }
  TDozRltnIdx RltnIdx() const { return FRltnIdx; }
  int16_t ActivateEditLocks(bool Value);
  // CalcRltnHdl(the services' session handle, FRltnIdx).
  int16_t GetRltnHdl() const;

  // ======== Error helpers ========
  static EDozEngine CreateError(int16_t Code, std::initializer_list<FormatArg> Args = {});
  static EDozEngine CreateRecordedError();
  // Records the error as the session's last error; -9999.
  int16_t RecordError(int16_t Code, std::initializer_list<FormatArg> Args = {});

  // ======== Index naming, kinds, limits (DozRelationIndexes.cpp) ========
  // The file name without directory; ".dat" and ".tdbt" (any case) removed.
  static String CalcStdTableName(const String& TableName);
  static String CalcRelTableFileName(const String& TableStdName, const String& RelationColumnName,
                                     int16_t Level);
  // Type -3 primary, -2 id, -1 record id, 1..9 link indexes.
  String GetSysIndexName(int16_t IndexType);
  // Whether Name is GetSysIndexName(IndexType), case and accents ignored.
  bool IsSysIndexName(const String& Name, int16_t IndexType);
  // The inverse of GetSysIndexName; -9999 for any other name.
  int16_t SysIndexTypeOfName(const String& Name);
  String GetTempIndexName(int16_t N);
  // Raises EConvertError for a name that is no temporary index name.
  int16_t TempIndexNumberOfName(const String& Name);
  TDozIndexKind GetIndexKind(const String& Name);
  TDozIndexNo GetSysIndexNo(int16_t IndexType);
  // The slot of an index name; -36 recorded when none.
  int16_t GetIndexNo(const String& IndexName);
  // Whether GetIndexNo resolves IndexName as a system index name (the primary, id or record-id
  // slot) rather than by the names of the index files.
  bool IsSystemSlotName(const String& IndexName);
  // IndexName as GetIndexNo compares it with an index file's name (TDozIndexFile::IsSameBareName).
  String IndexBareName(const String& IndexName);
  // The first free slot of 0..49 (levels 4-6) or 0..14 (1-3); 255 when all are used.
  int16_t FindFreeIndexNo();
  int32_t GetMaxIndLevelCount();
  int32_t GetMaxIndSize();
  int32_t GetMaxIndexExpressionLength();
  static bool CanIndexColumnType(int16_t ColumnType);

  // ======== Index definitions ========
  // From an index text ("(expr)" calculated, else a column list). Code; IndexDef null on failure.
  int16_t CalcIndexDefinition(const String& IndexSpecification, bool Unique,
                              std::unique_ptr<TDozSortDef>& IndexDef);
  // Completes a definition whose source text is set. Code.
  int16_t CalcIndexDefinition(TDozSortDef& IndexDef);
  // Whether a definition read from an index file still fits the relation (errors recorded).
  bool CheckIndexDefinition(TDozSortDef& IndexDefinition);
  // Makes the calculation's result type storable in a key; false when it cannot be.
  bool ForceIndexResultType(TDozCalculation& Calculation);
  std::unique_ptr<TDozSortDef> BuildSysIndexDef(int16_t IndexType);
  String CalcIndexSpecification(const TDozSortDef& IndexDef, bool Readable, bool FieldNumbers,
                                int16_t WithSize, bool Reverse);
  String GetIndexSpecification(TDozIndexNo IndexNo, bool Readable, bool FieldNumbers,
                               int16_t WithSize, bool Reverse);
  TDozSortNo FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options);
  // By sort-order text: the slot, the build error, or -6 (not recorded) when none fits.
  int16_t FindIndex(const String& SortOrder, TDozIndexFindOptions Options, bool Check,
                    bool& Reverse);
  TDozSortNo FindIndex(const String& SortOrder, TDozIndexFindOptions Options, bool& Reverse);
  TDozSortNo FindIndex(const String& SortOrder, TDozIndexFindOptions Options);
  // The 1-based level at which FieldNo is indexed at full size, its key offset in Pos; -1.
  int16_t FindIndexField(int16_t FieldNo, TDozIndexNo IndexNo, int32_t& Pos);

  // ======== Index lifecycle ========
  int16_t CreateIndex(const String& IndexName, const String& Specification, bool Unique,
                      int32_t Capacity, const TDozProgressFunc& ProgFun);
  int16_t CreateIndex(TDozSortDef& IndexDef, int32_t Capacity, const TDozProgressFunc& ProgFun);
  // Tries tmp001..tmp099 (levels 1-3: <table>.$01..); frees IndexDef in every case.
  int16_t CreateTempIndex(std::unique_ptr<TDozSortDef> IndexDef);
  // (Re)builds the file of a slot from all records. Code. With Entries, the build takes the
  // index's entries from it instead, as they come (in the index's order, but for the first out
  // of order and the ones after it, which go in one by one). With InCache (a repair only), the
  // built pages stay in the page cache for the table's next flush, which writes them with its
  // other pages through its journal, and the index stays open.
  int16_t ErzeugeIndexFile(TDozIndexNo IndexNo, int32_t Capacity, bool Repair,
                           const TDozProgressFunc& ProgFun,
                           const TDozGetIndexItemFunc* Entries = nullptr, bool InCache = false);
  bool CheckIndexOpen(TDozIndexNo IndexNo, bool CheckSize);
  // As above; raises 9999 when it cannot be opened.
  void CheckIndexOpen(TDozIndexNo IndexNo);
  // Opens the file of a slot, rebuilding automatic indexes. Code.
  int16_t OpenIndex(TDozIndexNo IndexNo);
  void DeleteIndexFile(TDozIndexNo IndexNo);
  bool IsObsoleteIndex(TDozIndexNo IndexNo);
  bool DropObsoleteIndexes();
  // The entry order for index trees of this relation (their comparison callback).
  TVglFun IndexCompareFunction();
  // The same order as a plain function the trees call directly.
  TVglDirect IndexCompareDirect();

  // ======== Index keys (DozRelationKeys.cpp) ========
  // The key length without the record number, or negative.
  int16_t CalcIndexInfo(const uint8_t* RecBuffer, const TDozSortDef& IndexDef, int32_t RecordNo,
                        TDozLongIndexInfo& IndexInfo);
  int16_t CalcIndexInfoC(const uint8_t* RecBuffer, const TDozSortDef& IndexDef, int32_t RecordNo,
                         TDozLongIndexInfo& IndexInfo);
  int16_t CalcIndexInfoH(const uint8_t* RecBuffer, const TDozSortDef& IndexDef, int32_t RecordNo,
                         TDozLongIndexInfo& IndexInfo);
  int16_t CalcRecordIdIndexInfo(int32_t RecordId, int32_t RecordNo, TDozLongIndexInfo& IndexInfo);
  static int CompareFields(const uint8_t* Value1, const uint8_t* Value2, int16_t DataType,
                           int32_t DataSize1, int32_t DataSize2, int32_t FieldSize,
                           bool HasNullByte, int16_t TableLevel, uint32_t LocaleId,
                           TStrCmpOptions Options);
  // Whether entry X orders before entry Y; Unique false when their keys are equal.
  bool IndexLess(const TDozLongIndexInfo& X, const TDozLongIndexInfo& Y, TStrCmpOptions Options,
                 bool& Unique, const TDozSortDef& Z);
  // The same order over entries at any address (index pages, sorter blocks): a record number,
  // then the key.
  bool IndexLessAt(const uint8_t* X, const uint8_t* Y, TStrCmpOptions Options, bool& Unique,
                   const TDozSortDef& Z);
  // The sort key of entry X for sorts that compare keys before IndexLessAt (TDozSorter): its
  // levels from the first, each as bytes whose unsigned order is the level's order, up to the
  // first level such bytes cannot express (by its type and collation: the same level for every
  // entry, null or not); where two keys differ, IndexLessAt agrees with them, also where one
  // is the start of the other (it orders first).
  // When every level is expressed whole, the entry's record number follows, as IndexLessAt
  // orders entries of equal levels: no two entries of a table then have the same key.
  // Empty when not even the first level can be expressed, or this entry's text cannot be.
  void CalcIndexSortKey(const uint8_t* X, const TDozSortDef& Z, TStrCmpOptions Options,
                        std::string& Key);
  // The same key without the record number: answers whether it is whole (the record number
  // then follows it in CalcIndexSortKey). The levels alone depend on the entry's key bytes only.
  bool CalcIndexSortKeyLevels(const uint8_t* X, const TDozSortDef& Z, TStrCmpOptions Options,
                              std::string& Key);
  // Appends the record number of entry X as CalcIndexSortKey ends a whole key with it.
  static void AppendSortKeyRecordNo(const uint8_t* X, std::string& Key);
  // The same bytes written to Bytes (kSortKeyRecordNoBytes of them).
  static constexpr int32_t kSortKeyRecordNoBytes = 4;
  static void SortKeyRecordNo(const uint8_t* X, char* Bytes);
  int32_t FindSortKeyDiff(const TDozLongIndexInfo& Value1, const TDozLongIndexInfo& Value2,
                          const TDozSortDef& SortDef);
  bool IsSameIndexKey(const TDozLongIndexInfo& Value1, const TDozLongIndexInfo& Value2,
                      const TDozSortDef& IndexDef);
  bool IsSameIndexInfo(const TDozLongIndexInfo& Value1, const TDozLongIndexInfo& Value2,
                       const TDozSortDef& IndexDef);
  static int16_t DataFileOnCompareKeys(const uint8_t* Key1, int32_t Offset1, const uint8_t* Key2,
                                       int32_t Offset2);
  static int16_t CompareFTKeys(const uint8_t* Key1, int32_t Offset1, const uint8_t* Key2,
                               int32_t Offset2);
  int16_t StringToIndex(TDozIndexNo IndexNo, const String& Str, int32_t RecordNo,
                        char16_t Separator, TDozLongIndexInfo& IndexInfo);
  void IndString(const uint8_t* RecBuffer, TDozIndexNo IndexNo, String& Str);
  void CompleteIndexInfo(TDozLongIndexInfo& IndexInfo, TDozIndexNo IndexNo, int32_t LevelCount,
                         bool Upper);
  int16_t CalcRangeInfo(TDozAccessType AccessType, TDozIndexNo IndexNo, const String& IndStr,
                        TDozLongIndexInfo& IndexInfo, char16_t Separator, bool First);
  int16_t TestFilterRange(TDozIndexNo IndexNo, const TDozLongIndexInfo* RangeLowerIndexInfo,
                          const TDozLongIndexInfo* RangeUpperIndexInfo,
                          const TDozLongIndexInfo& TestIndexInfo, TStrCmpOptions Options);
  void WriteIndexInfo(TDozIndexNo IndexNo, const TDozLongIndexInfo& IndexInfo, uint8_t* Buffer);
  bool GetValueFromIndex(TDozIndexNo IndexNo, const TDozLongIndexInfo& IndexInfo, int16_t FieldNo,
                         TDozDataValue& Value);
  int32_t LocateRecord(const uint8_t* RecBuffer, TDozIndexNo IndexNo);
  int32_t FindRecordId(int32_t RecordId);
  int32_t FindIdInfo(const String& IdInfo, int16_t& MatchKind);
  bool IsSortInfoNull(const uint8_t* RecordPtr, const TDozSortDef& SortDef);
  void InsertRecordIntoBookmarks(int32_t RecNo, TDozBookmarkList& Bookmarks, TDozIndexNo IndexNo);
  int16_t SortBookmarks(const String& IndexExpression, TDozBookmarkList& Bookmarks);

  // ======== Field access (DozRelationFields.cpp) ========
  bool GetBoolean(const uint8_t* Buffer, int16_t FieldNo, bool& Value);
  void SetBoolean(uint8_t* Buffer, int16_t FieldNo, bool Value, bool Undefined);
  bool GetUInt8(const uint8_t* Buffer, int16_t FieldNo, uint8_t& Value);
  void SetUInt8(uint8_t* Buffer, int16_t FieldNo, uint8_t Value, bool Undefined);
  bool GetInt16(const uint8_t* Buffer, int16_t FieldNo, int16_t& Value);
  void SetInt16(uint8_t* Buffer, int16_t FieldNo, int16_t Value, bool Undefined);
  bool GetInt32(const uint8_t* Buffer, int16_t FieldNo, int32_t& Value);
  void SetInt32(uint8_t* Buffer, int16_t FieldNo, int32_t Value, bool Undefined);
  bool GetInt64(const uint8_t* Buffer, int16_t FieldNo, int64_t& Value);
  void SetInt64(uint8_t* Buffer, int16_t FieldNo, int64_t Value, bool Undefined);
  bool GetDouble(const uint8_t* Buffer, int16_t FieldNo, double& Value);
  void SetDouble(uint8_t* Buffer, int16_t FieldNo, double Value, bool Undefined);
  bool GetTicks(const uint8_t* Buffer, int16_t FieldNo, int64_t& Value);
  void SetTicks(uint8_t* Buffer, int16_t FieldNo, int64_t Value, bool Undefined);
  bool GetTimeStamp(const uint8_t* Buffer, int16_t FieldNo, TDozTimeStamp& Value);
  void SetTimeStamp(uint8_t* Buffer, int16_t FieldNo, const TDozTimeStamp& Value, bool Undefined);
  bool GetLink(const uint8_t* Buffer, int16_t FieldNo, int32_t& Value);
  void SetLink(uint8_t* Buffer, int16_t FieldNo, int32_t Value, bool Undefined);
  bool GetGuid(const uint8_t* Buffer, int16_t FieldNo, TGUID& Value);
  void SetGuid(uint8_t* Buffer, int16_t FieldNo, const TGUID& Value, bool Undefined);
  bool GetAnsiString(const uint8_t* Buffer, int16_t FieldNo, AnsiString& Value);
  void SetAnsiString(uint8_t* Buffer, int16_t FieldNo, const AnsiString& Value, bool Undefined);
  bool GetWideString(const uint8_t* Buffer, int16_t FieldNo, String& Value);
  void SetWideString(uint8_t* Buffer, int16_t FieldNo, const String& Value, bool Undefined);
  int32_t GetBlockIdx(const uint8_t* Buffer, int16_t FieldNo, int32_t& BlockIdx);
  int16_t SetBlockIdx(uint8_t* Buffer, int16_t FieldNo, int32_t BlockIdx);
  // 4; without a record-id column RecordId gets only bit 31 and the answer is -1.
  int32_t GetRecordId(const uint8_t* Buffer, int32_t& RecordId);
  int16_t SetRecordId(uint8_t* Buffer, int32_t RecordId);
  int32_t ReadRecordId(int32_t RecordNo);
  // Memo and blob by record (the field's block index).
  int32_t GetMemoLength(const uint8_t* ARecordPtr, int16_t FieldNo);
  int32_t GetBlobLength(const uint8_t* ARecordPtr, int16_t FieldNo);
  int16_t GetBlobType(const uint8_t* ARecordPtr, int16_t FieldNo);
  int16_t ReadMemoString(const uint8_t* ARecordPtr, int16_t FieldNo, AnsiString& MemoStr,
                         int32_t MaxLen, bool SupressCrLf);
  int16_t ReadBlobData(const uint8_t* ARecordPtr, int16_t FieldNo, AnsiString& BlobData);
  int16_t ReadBlobDataWide(const uint8_t* ARecordPtr, int16_t FieldNo, String& BlobData);

  // 1 when S is not empty or a character, string or wide field is not null; else 0.
  int16_t GetAsStringA(const uint8_t* Buffer, int16_t FieldNo, AnsiString& S);
  // 0 and empty for null, else 1 and the type's text form.
  int16_t GetAsStringW(const uint8_t* Buffer, int16_t ColumnNo, String& S);
  int16_t SetAsStringA(uint8_t* Buffer, int16_t FieldNo, const AnsiString& S, bool Undefined);
  int16_t SetAsStringW(uint8_t* Buffer, int16_t FieldNo, const String& S, bool Undefined);
  int16_t GetValue(const uint8_t* Buffer, int16_t ColumnNo, TDozDataValue& Value,
                   const TDozDataType& DataType);
  int16_t SetValue(uint8_t* Buffer, int16_t FieldNo, const TDozDataValue& Value,
                   const TDozDataType& DataType);
  int16_t PutValue(uint8_t* Buffer, int16_t FieldNo, const TDozDataValue& DataValue,
                   const TDozDataType& DataType);
  // 0, or -81 (not recorded) for a value outside the column's range, nothing written.
  static int16_t WriteFieldValue(uint8_t* Buffer, int16_t ColumnType, int32_t Position,
                                 const TDozDataType& DataType, const TDozDataValue& Value,
                                 int16_t Level, bool HasNullByte, int32_t Size);
  static bool IsCompatibleColumnType(int16_t ColumnType, int16_t OtherType);
  bool RecordFieldsEqual(const uint8_t* RecordPtr1, const uint8_t* RecordPtr2);
  int16_t CopyField(const uint8_t* FromRecordPtr, const TDozColumnDef& FromColumnDef,
                    int16_t FromTableLevel, uint8_t* ToRecordPtr, int16_t ToFieldNo);

  // 0, or -14 (not recorded) when the type cannot be given so or the buffer is too small.
  int16_t GetRecordField(const uint8_t* ARecordPtr, int16_t FieldNo, int16_t GenericType,
                         void* Buffer, int32_t BufferLength, int32_t& Indicator);
  static void ConvertColumnDefToFieldSpec(int16_t FieldNo, const TDozColumnDef& ColumnDef,
                                          int16_t TableLevel, TDozFieldSpec& FieldSpec);
  void GetFieldSpec(int16_t FieldNo, TDozFieldSpec& FieldSpec);

  int16_t GetLinkInfo(int16_t FieldNo, int32_t RecordId, String& LinkInfo);
  int32_t SetLinkFromText(uint8_t* Buffer, int16_t FieldNo, const String& Str);
  void SetRelationFromText(uint8_t* Buffer, int16_t FieldNo, const String& Text);

  // ======== Public fields ========
  TDozRltnIdx FRltnIdx = 0;   // number in the session, set by SetRltnIdx
  bool IsRelFile = false;     // the relation table of an n:m relation column
  bool HasLinkField = false;  // has link columns to open relations (kept by the session layer)
  TDozRltnIdxSet DirectLinkSet;
  bool Temporary = false;  // no redo log is kept for it

 protected:
  // Allocates the scratch record buffer (zero-filled) of RecordSize bytes.
  void AllocRecBuffer();
  void FreeRecBuffer() { FRecBuffer.reset(); }
  // The field's decoding parameters.
  bool FieldHasNullByte(int16_t FieldNo) const;
  // Records an engine exception as the last error; its negated code. An exception of code 9999
  // stands for an error recorded before it was raised: the negated recorded code then (-9999
  // when none is recorded), so that callers see why the operation failed.
  int16_t RecordException(const EDozEngine& E);
  // The relation that resolves a relation number of the own session; null when invalid.
  TDozRelation* SessionRelation(TDozRltnIdx RltnIdx) const;
  // Prepares the calculation of a calculated definition for this relation (unprepared first)
  // and makes its result type storable; nothing for a column definition.
  void PrepareIndexCalculation(TDozSortDef& IndexDef);

  int32_t FNotificationDisableCount = 0;
  std::vector<IRelationListener*> FClientAccessors;  // not owned, in registration order
  TDozServices& FServices;                           // not owned
  String FStdName;
  TDozColumnDefs FColumnDefs;
  uint16_t FRights = 0;
  bool FUseEditLocks = true;
  int16_t FRecordIdFieldNo = 0;
  bool FHasMemo = false;
  bool FHasBlob = false;
  TDozCalculationPurposes FCalculationPurposes;
  std::unique_ptr<uint8_t[]> FRecBuffer;  // RecordSize bytes while open
  TDozIndexNo FInrIndexNo = -1;
  TDozIndexNo FIdIndexNo = -1;
  TDozIndexNo FPrimIndexNo = -1;
  int16_t FLastIndexNo = -1;
  TDozRltnIdxSet FBaseRelations;
  std::vector<IRelationListener*> FListeners;  // table-level listeners of the implementation
  bool FUpdating = false;

 private:
  // One index walk step under WaitRead; -95 recorded when the index cannot be opened.
  int16_t WalkIndex(TDozIndexNo IndexNo, TDozLongIndexInfo& Value,
                    int16_t (TDozIndexFile::*Step)(void*));

 protected:
  // StepIndexInfo that reads the found entry's record (ReadRecordLocked) under the step's lock.
  int16_t StepIndexReading(TDozIndexNo IndexNo, TDozLongIndexInfo& Value, bool Forward,
                           uint8_t* RecBuffer, bool& RecordRead);
  // The value type a text token of key level Level (0-based) is converted with.
  const TDozDataType* LevelValueType(const TDozSortDef& Def, int32_t Level);
};

// Read access to a relation for the length of a scope: WaitRead on construction, EndRead on
// destruction when it was granted. Result() is WaitRead's answer (0 when granted).
class TDozReadLock {
 public:
  explicit TDozReadLock(TDozRelation& Relation) : FRelation(Relation), FResult(Relation.WaitRead()) {}
  ~TDozReadLock() {
    if (FResult >= 0) FRelation.EndRead();
  }
  TDozReadLock(const TDozReadLock&) = delete;
  TDozReadLock& operator=(const TDozReadLock&) = delete;
  int16_t Result() const { return FResult; }

 private:
  TDozRelation& FRelation;
  int16_t FResult;
};

// ---- the relation registry ----

// Handles: (SessHdl - 1) * 256 + RltnIdx; the low byte is the relation number. Part of the
// interface.
constexpr int32_t kRelationListSlots = 25601;
constexpr int16_t kMaxValidRltnHdl = 25408;  // (100 - 1) * 256 + 64
constexpr TDozRltnIdx kTemporaryRltnIdx = 254;

class TRelationList {
 public:
  TRelationList();
  ~TRelationList() = default;  // frees no relation
  TRelationList(const TRelationList&) = delete;
  TRelationList& operator=(const TRelationList&) = delete;

  // RltnIdx > 0: ((SessHdl - 1) << 8) + RltnIdx in 16 bits; otherwise RltnIdx.
  static int16_t CalcRltnHdl(int16_t SessHdl, TDozRltnIdx RltnIdx);
  // No range checks: callers pass handles of registered relations or valid handles; a handle
  // without a slot is answered with null and ignored by the writers.
  TDozRelation* GetRelation(int16_t RltnHdl) const;
  void SetRelation(int16_t RltnHdl, TDozRelation* Relation);
  void RemoveRelation(int16_t RltnHdl);
  static TDozRltnIdx GetRltnIdx(int16_t RltnHdl) {
    return static_cast<TDozRltnIdx>(RltnHdl & 0xFF);
  }
  static int16_t GetSessionHandle(int16_t RltnHdl) {
    return static_cast<int16_t>((RltnHdl >> 8) + 1);
  }
  TDozRelation* GetSessionRelation(int16_t SessHdl, TDozRltnIdx RltnIdx) const;
  static int16_t GetTemporaryHandle(int16_t SessHdl) {
    return CalcRltnHdl(SessHdl, kTemporaryRltnIdx);
  }
  // 1..25,408, the slot holds a relation, and it is active.
  bool IsValidRltnHdl(int16_t RltnHdl) const;
  bool IsValidRelation(int16_t SessHdl, TDozRltnIdx RltnIdx) const;

 private:
  std::vector<TDozRelation*> FRelations;  // slot h - 1 for handle h, not owned
};

// Engine start-up and shutdown of the process-wide registry; each runs once (again only after
// the other ran).
void CreateRelationList();
void FreeRelationList();
// The registry between the two; null otherwise.
TRelationList* RelationList();

// ---- full-text results ----

class TDozFulltextResult {
 public:
  explicit TDozFulltextResult(int32_t MaxRecordCount);
  TDozFulltextResult(const TDozColumnArray& Columns, const String& SearchExpression,
                     int32_t MaxRecordCount);
  // A copy of Source's columns, text and bits.
  TDozFulltextResult(const TDozFulltextResult& Source);
  TDozFulltextResult& operator=(const TDozFulltextResult&) = delete;
  std::unique_ptr<TDozFulltextResult> Clone() const;

  const TDozColumnArray& Columns() const { return FColumns; }
  const String& SearchExpression() const { return FSearchText; }
  int32_t MaxRecordCount() const { return FHitList->Length(); }
  void SetMaxRecordCount(int32_t Value) { FHitList->SetLength(Value); }
  const TDozBitArray& HitList() const { return *FHitList; }

  void Clear() { FHitList->Clear(); }
  void Fill() { FHitList->Fill(); }
  // Sets bit RecordNo - 1 when it is within the bits; 0. Relevance is not kept.
  int32_t AppendReference(int32_t RecordNo, int8_t Relevance);
  void RemoveReference(int32_t RecordNo);
  bool IsIncluded(int32_t RecordNo) const;
  int8_t GetRelevance(int32_t /*Index*/) const { return 0; }
  void AndFTResult(const TDozFulltextResult& Other);
  void OrFTResult(const TDozFulltextResult& Other);
  void OrNotFTResult(const TDozFulltextResult& Other);
  void IntersectWithBitArray(const TDozBitArray& BitArray);
  void CopyFromBitArray(const TDozBitArray& BitArray);
  // Mode 1: the list becomes the hits; 2: hits flipped; 3: hits removed; 6: non-hits removed;
  // other modes change nothing.
  void ApplyToBookmarks(TDozBookmarkList& Bookmarks, int16_t Mode) const;

 private:
  TDozColumnArray FColumns;
  String FSearchText;
  std::unique_ptr<TDozBitArray> FHitList;
};

}  // namespace doz
