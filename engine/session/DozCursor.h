// DozCursor: the table cursor — the object behind a table handle of the flat interface, one per
// table the program opened in a local session — and the process-wide table of 255 cursor slots
// that hands out table handles 1..255. A cursor owns a record accessor on one relation of the
// session's catalog and adds what a dataset needs on top of it: the interface's result codes,
// navigation that re-reads changed data, record and field transfer to and from the caller's
// buffers, editing with confirm and cancel, named access paths and sort orders, a user range,
// marks (the user's bookmark list) and a change callback.
//
// Results of the operations the flat interface calls are its own codes (0, 1, -10, -11, -15,
// -16, -18, -19, -20, -25, -31, -57, -100, -201); where an accessor or relation result is passed
// through, the operation says so. Filters, locate, rebuild and refresh live in DozCursorFilters,
// the master/detail link in DozCursorLink, both on this class.
//
// Cursors run on the caller's thread. Only taking a slot is locked (the cursor-handle lock,
// entered by the flat interface around RegisterHandle); emptying a slot is a single write.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozBitArray.h"

namespace doz {

class TDozLocalSession;

// The change callback of a cursor: the catalog's (session's) handle, the table handle, the
// deleted record number and the number of the record moved into its place.
using TDozTableCallback = std::function<void(int16_t CatalogHdl, int16_t TableHdl,
                                             int32_t DeletedRecordNo, int32_t MovedRecordNo)>;
// A progress report (position, total); an answer of 1 asks to stop.
using TDozCursorProgressFunc = std::function<int16_t(int32_t Position, int32_t Total)>;

enum TDozFilterKind : uint8_t { tfkNone, tfkIncremental, tfkStatic, tfkBookmarks };

// Slots of the cursor table and the capacity of a cursor's marks (part of the interface).
constexpr int16_t kCursorSlots = 255;
constexpr int32_t kMarksCapacity = 10000;

class TDozCursor {
 public:
  // ---- lifecycle ----
  // A cursor on relation RltnIdx of the session's catalog; its accessor is tagged Name and
  // reports deletes, changes and emptying to the cursor.
  TDozCursor(int16_t ATableHdl, TDozLocalSession& Session, TDozRltnIdx RltnIdx, const String& Name);
  virtual ~TDozCursor();
  TDozCursor(const TDozCursor&) = delete;
  TDozCursor& operator=(const TDozCursor&) = delete;

  // Shows its own relation, no active filter, then Rebuild. Raises what Rebuild raises.
  virtual void Open();
  // Cancels a pending edit or append and drops both filters.
  virtual void Close();

  // ---- handles ----
  // Stores the cursor in the lowest empty slot, which then owns it, sets its handle and answers
  // it; 0 when all are taken (the cursor stays with the caller).
  // REQUIRES: the cursor-handle lock is held.
  static int16_t RegisterHandle(std::unique_ptr<TDozCursor>& Cursor);
  // Takes the cursor out of its slot; the caller owns it then.
  std::unique_ptr<TDozCursor> UnregisterHandle();

  // ---- navigation (interface results) ----
  // Refresh(true), then the accessor's First: 1, -11 without a record, -201 for a failure.
  int32_t First();
  // As First with Last; a failure is also recorded as the session's last error.
  int32_t Last();
  // 0, -11 at the end of the path, -201 for another failure. No refresh.
  int32_t MoveBy(int32_t Delta);
  int32_t Next() { return MoveBy(1); }
  // -11 below -1; -1 goes before the first record (0); else the record number when the record
  // passes the path, otherwise -11 with the old position kept.
  int32_t SetRecordNo(int32_t ARecordNo);
  // The position reached (the last one for a number beyond the path), else -11.
  int32_t SetSequenceNo(int32_t SequenceNo);
  int32_t GetSequenceNo() { return FAccessor->GetSequenceNo(); }
  bool IsSequenced() const { return FAccessor->IsSequenced(); }
  int32_t RecordNo() const { return FAccessor->RecordNo(); }
  int32_t GetPhysicalRecordNo() const { return FAccessor->RecordNo(); }
  int32_t RecordCount() { return FAccessor->GetRecordCount(); }
  int32_t RowCount() { return FAccessor->GetRecordCount(); }
  uint8_t* GetRecordPtr() { return FAccessor->GetRecordPtr(); }
  // Moves to the next (Delta >= 0) or prior marked record, from the start with Restart, under a
  // read lock: 1 reached, -11 none, -31 when the lock fails.
  int32_t GotoMark(int32_t Delta, bool Restart);

  // ---- records and fields ----
  // The current record into ARecordPtr (record size). While appending or editing, a memo,
  // blob or wide memo column with pending data and no stored block shows block -1. 0.
  int16_t GetRecord(uint8_t* ARecordPtr);
  // The caller's record into the accessor; negative block references are stored as 0. 0.
  int16_t SetRecord(const uint8_t* ARecordPtr);
  // The relation's GetRecordField on ARecordPtr, or the cursor's record when it is null.
  int16_t GetRecordField(const uint8_t* ARecordPtr, int16_t AFieldNo, int16_t ADataType,
                         void* Buffer, int32_t BufferLength, int32_t& Indicator);
  // Text into a column found by name (-10 when none), in ARecordPtr or the cursor's record,
  // then the calculated columns for updating. 0.
  int16_t SetFieldAsString(uint8_t* ARecordPtr, const String& AFieldName, const AnsiString& AString);
  int16_t SetFieldAsStringW(uint8_t* ARecordPtr, const String& AFieldName, const String& AString);
  // -10 outside 1..column count, else 0.
  int16_t GetFieldSpec(int16_t AFieldNo, TDozFieldSpec& AFieldSpec);
  int16_t GetCountFields() { return Relation().ColumnCount(); }
  int32_t GetRecordSize() { return Relation().RecordSize(); }
  String GetFieldName(int16_t AFieldNo) { return Relation().GetFieldName(AFieldNo); }
  bool IsFieldNo(int16_t AFieldNo) { return AFieldNo >= 1 && AFieldNo <= GetCountFields(); }
  // The column-type code; -10 outside 1..column count.
  int16_t GetDataType(int16_t AFieldNo) {
    return IsFieldNo(AFieldNo) ? Relation().GetDataType(AFieldNo) : int16_t(-10);
  }
  // The ordinal of a value name; -10 outside 1..column count.
  int16_t GetEnumValue(int16_t AFieldNo, const String& AEnumStr) {
    return IsFieldNo(AFieldNo) ? Relation().GetEnumValue(AFieldNo, AEnumStr) : int16_t(-10);
  }
  int16_t GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) {
    return Relation().GetBaseField(AFieldNo, TableName, ColumnName);
  }
  String GetPhysicalColumnName(int16_t AFieldNo) { return Relation().GetPhysicalColumnName(AFieldNo); }
  // The relation's text of a linked record; -10 outside the columns or when it fails.
  int16_t GetLinkInfo(int16_t FieldNo, int32_t RecordId, String& Str);
  // The record id that IdInfo names in the relation a link or relation column points to: -10
  // for another column (last error 49), -1 when that relation is not open (88), -11 not found.
  int32_t FindLinkedRecordId(int16_t FieldNo, const String& IdInfo, int16_t& MatchKind);
  bool RecordFieldsEqual() const { return false; }

  // ---- memo and blob transfer ----
  // The length; -10 outside the columns, -100 when the accessor fails.
  int32_t InitGetBlob(int16_t FieldNo, int32_t MaxSize, int16_t& BlobType);
  int16_t GetBlobChunk(int32_t Start, int32_t Size, void* Blob);
  int16_t PerformGetBlob(void* Blob, int32_t Size);
  // -10 outside the columns, for a column that is no memo, blob or wide memo, or an odd size of
  // a wide memo; -57 while browsing; -100 when the accessor fails.
  int16_t InitSetBlob(int16_t FieldNo, int32_t Size);
  int16_t SetBlobChunk(int32_t Start, int32_t Size, const void* Blob);
  int16_t SetBlob(int16_t FieldNo, const void* Blob, int32_t Size);
  void DoneGetBlob() { FAccessor->DoneGetBlob(); }
  void DoneSetBlob() { FAccessor->DoneSetBlob(); }

  // ---- editing ----
  virtual int16_t Append();
  // As Append, for a record set whole (SetRecord) before AppendConfirm: no preset that the
  // record would replace (TDozAccessor::AppendWholeRecord).
  int16_t AppendWholeRecord();
  virtual int16_t AppendDuplicate();
  // Append, then the id index's key from IdInfo (separator ",") written into the new record
  // and the calculated columns computed.
  virtual int16_t AppendWithIdInfo(const String& IdInfo);
  // Posts the new record: -57 unless appending, -25 when refused. Afterwards the cursor stands
  // on the record, or (when it does not pass the path) on the next, prior or first record,
  // else before the first.
  virtual int16_t AppendConfirm();
  virtual int16_t AppendCancel();
  // -31 when the record cannot be locked.
  virtual int16_t Edit();
  // As AppendConfirm for an edited record.
  virtual int16_t EditConfirm();
  virtual int16_t EditCancel();
  // -20 when the delete fails.
  virtual int16_t DeleteRecord();
  // Deletes the marked records under a write lock: -19 for a relation without a count, -31
  // when the lock fails, the first failure (negated engine number), else 0. Progress is told
  // every step-th mark; its answer 1 stops the walk.
  int16_t DeleteMarkedRecords(const TDozCursorProgressFunc& ProgressFunc, bool Transaction);
  bool CanModify() const;
  bool IsEditingRecord(TDozRltnIdx ARltnIdx, int32_t ARecordNo) const;

  // ---- access path and sort order ----
  // "Nummer" (or empty) record-number order, "Markierung" the marks (only with SwitchMarks),
  // else an index of that name; -15 when there is none.
  int16_t SetAccess(const String& Name, bool SwitchMarks);
  // The index's definition text becomes the sort order (empty name: record-number order); -16
  // for an unknown index; unchanged order answers 0 at once, else Rebuild (an engine error is
  // recorded and its negated code answered).
  int16_t SetIndex(const String& IndexName, bool Reverse);
  // An index for the sort order (created when none fits), then SetIndex; a relation that orders
  // its rows itself (a query's result) takes the order as its own. -18 when none can be had; a
  // negative SetIndex or rebuild result is passed on.
  int16_t SetSortOrder(const String& SortOrder);
  const String& Sorting() const { return FSorting; }

  // ---- user range ----
  // Keys from two record buffers; counts of 0 or less mean all levels. -15 off an index path.
  int16_t SetUserRange(const uint8_t* RangeLower, const uint8_t* RangeUpper,
                       int16_t FieldCountStart, int16_t FieldCountEnd);
  // Sets the range from keys already computed (record references 1 and 0x7FFFFFFF).
  void SetUserRangeKeys(const TDozLongIndexInfo& Lower, const TDozLongIndexInfo& Upper);
  void ClearUserRange();

  // ---- marks ----
  // Raises EDozEngine 19 for a number outside 1..record count.
  void AddMark(int32_t RecNo);
  void RemoveMark(int32_t RecNo);
  int16_t ToggleMark(int32_t RecNo);
  int16_t Unmark();
  void ClearMarks() { FUserBookmarks->Clear(); }
  bool IsMarked(int32_t RecNo) const { return RecNo > 0 && FUserBookmarks->Find(RecNo) >= 0; }
  int32_t CountMarks() const { return FUserBookmarks->Count(); }
  void GetMarks(TDozBookmarkList& Bookmarks) const { Bookmarks.CopyFrom(*FUserBookmarks); }
  // The record numbers as 32-bit entries; their count.
  int32_t GetMarks(int32_t* Buffer) const;
  // -100 when the relation cannot sort them.
  int16_t SortMarks(const String& SortOrder);
  void ExchangeMarks(TDozAccessor& Accessor);
  const TDozBookmarkList& Marks() const { return *FUserBookmarks; }

  // ---- export ----
  // With Mode 1 appends a copy of every record of the cursor to Destination's relation:
  // destination column i takes the value of source column SourceColumns[i - 1] (0 or less: no
  // value; a record-id column never) as an INSERT assigns it, whole, with its NULL; then its
  // calculated columns are computed. A NULL for a NOT NULL column is refused with 47 before
  // any record is appended. Holds a write lock on the destination and a read lock on the
  // cursor's relation throughout. The number appended, or the first failing append, value or
  // post (the records before it stay); a user break (CtrlU) records 114. Other modes copy
  // nothing. Selection and Transaction are not used.
  int32_t ExportInto(TDozAccessor& Destination, const String& Selection,
                     const std::vector<int16_t>& SourceColumns, int16_t Mode, bool Transaction,
                     const TDozCursorProgressFunc& ProgressFunc);

  // Runs the procedural statements of ReplacementText on every record of the relation that
  // satisfies ConditionText (procedural; empty: every record), walking the catalog's accessor
  // on the condition's best index. The matches are collected first and each is edited once, so
  // a block that changes the walked index's key never meets a record twice; afterwards the
  // catalog's accessor is reset. Progress gets (count mod 10,000, 10,000) every 1,000 records
  // and (10,000, 10,000) at the end; an answer other than 0 stops the walk. The number of
  // records changed. Raises the compiler's errors, and EDozEngine 9999 for a lock, navigation,
  // edit or post failure (recorded by that step). The relation is flushed and unlocked on every
  // path. Transaction is not used.
  int32_t SearchAndReplace(const String& ConditionText, const String& ReplacementText,
                           const TDozCursorProgressFunc& ProgressFunc, bool Transaction);
  // ---- refresh and rebuild ----
  // Rebuilds from the sort order, the range and the remembered record. Raises EDozEngine 6 when
  // no index serves the sort order.
  void Rebuild();
  // With CheckNet takes over other processes' changes first. 1 when the cursor was dirty and
  // brought up to date, else 0.
  int16_t Refresh(bool CheckNet);
  int16_t CheckModifications();

  // ---- filters and locate ----
  // Rebuild (above) also re-applies the link (a failure raises EDozEngine 9999), recomputes the
  // background and active static filters within it and keeps an active incremental condition;
  // Refresh recomputes the static filters of a dirty cursor, or rebuilds a linked one.
  // Mode's low four bits select the operation (1 static filter, 3 unmark, 5 locate and move,
  // 6 keep matching marks, 7 mark, 15 incremental filter); bits 16, 32 and 64 are prepare
  // options. An empty expression sets no condition. Raises EDozEngine when the condition does
  // not build or prepare.
  void SetUserSqlFilter(const String& FilterExpression, TDozExpressionSyntax Syntax,
                        uint16_t Mode, bool Background);
  // A full-text filter over the relation's first full-text index (all columns below level 6).
  void SetWordFilter(const String& AFilter, int16_t Mode, bool Background);
  // The background filter becomes the active one (and the background empty). 0.
  int16_t ActivateFilter();
  // The active filter goes back into the background; a linked cursor is rebuilt.
  void DeactivateFilter();
  // 1 found (with low bits 5 the cursor stands there), 0 not found, -44 for a condition that
  // does not build, prepare or evaluate (an engine error is recorded). Never raises.
  int16_t Locate(const String& FilterExpression, TDozExpressionSyntax Syntax, uint16_t Mode);
  // The condition over the cursor's own accessor (OwnAccessor) or the catalog's accessor of
  // the relation, prepared with Mode's options. It owns its accessor set and context and frees
  // them with itself. Raises EDozEngine when it does not build or prepare.
  std::unique_ptr<TDozCondition> BuildCondition(const String& Source, TDozExpressionSyntax Syntax,
                                                bool OwnAccessor, uint16_t Mode);
  TDozCondition* ActiveCondition() const { return FActiveCondition.get(); }
  TDozCondition* UserCondition() const { return FUserCondition.get(); }

  // ---- master/detail link ----
  // Stores the link and rebuilds: 0, or the negated engine code recorded as the last error
  // (also when the detail list could not be read for a lock).
  int16_t SetLink(int16_t ParentHdl, int32_t ParentRecNo, const String& StaticLink,
                  const String& SortBy);
  // Collects the detail records of the master's record into the accessor's list (used by
  // Rebuild). 0 or a negative engine result (16 across sessions, 154 for a "[]" link naming no
  // relation column).
  int16_t ApplyLink(int16_t ParentHdl, int32_t ParentRecNo, const String& SortBy,
                    const String& StaticLink);
  // Appends a record whose link columns hold the master's current values: 0, -25.
  virtual int16_t AppendLinked(int16_t PrimaryHdl);
  int16_t ParentTableHdl() const { return FParentTableHdl; }

  // ---- notifications ----
  void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo);
  void RelationChanged() { FDirtyFlag = true; }
  void RelationEmptied() { FUserBookmarks->Clear(); }

  // ---- properties ----
  TDozLocalSession& Session() const { return FSession; }
  TDozCatalog& Catalog() const;
  TDozRelation& Relation() const { return FAccessor->Relation(); }
  // The relation's GetIndexNo(IndexName) (null: empty), answered from the slot kept for the
  // name asked last while that slot still holds an index of that name.
  int16_t IndexNoOfName(const char16_t* IndexName);
  TDozAccessor& Accessor() const { return *FAccessor; }
  TDozRltnIdx RltnIdx() const { return FRltnIdx; }
  int16_t DFNo() const { return FDFNo; }
  int16_t TableHdl() const { return FTableHdl; }
  int16_t PrimHdl() const { return FPrimaryTableHdl; }
  void SetPrimHdl(int16_t Value) { FPrimaryTableHdl = Value; }
  bool Dirty() const { return FDirtyFlag; }
  TDozFilterKind ActiveFilterKind() const { return FActiveFilterKind; }
  TDozFilterKind UserFilterKind() const { return FUserFilterKind; }
  const TDozRltnIdxSet& GetBrowseFiles() const { return TableBrowseFiles; }
  const TDozRltnIdxSet& BaseFiles() const { return FBaseFiles; }
  TDozTableCallback FOnChangeProc;

  TDozRltnIdxSet TableSelFiles;
  TDozRltnIdxSet TableBrowseFiles;
  bool IsRelTable = false;
  TDozRltnIdxSet LockedFiles;

 private:
  // Sorting becomes the sort order: 0 at once when unchanged, else Rebuild (an engine error is
  // recorded and its negated code answered).
  int16_t SetSorting(const String& Sorting);
  // GetRecord's marks of pending blob data, while appending or editing.
  void MarkPendingBlobs(uint8_t* ARecordPtr);
  // After a post: the marks follow the new record; then the reposition of the confirm.
  void UpdateFiltersAfterPost(bool Edited);
  // Filter upkeep (DozCursorFilters).
  void ClearUserFilter();
  // The background filter becomes Condition of Kind; false (and no filter) without a condition.
  bool ReplaceUserFilter(TDozFilterKind Kind, std::unique_ptr<TDozCondition> Condition);
  void SwitchFilter(TDozFilterKind Kind, std::unique_ptr<TDozCondition> Condition, bool SaveActive,
                    std::unique_ptr<TDozBookmarkList> Bookmarks,
                    const TDozColumnNoList& WordFilterColumns, const String& WordFilter);
  void RecalcUserFilter();
  void RecalcActiveFilter();
  void ApplyConditionToMarks(TDozCondition* Condition, TDozBookmarkList& Bookmarks, int16_t Mode);
  void ApplyWordFilter(const String& Text, const TDozColumnNoList& Columns, int16_t Mode,
                       TDozBookmarkList& Bookmarks);
  // Takes an active incremental condition off the accessor and frees it.
  void DropIncrementalFilter();
  // A directly installed active static filter: its list becomes the path (a linked cursor is
  // rebuilt instead, so the list stays within the link's records).
  void InstallActiveStatic();
  TDozColumnNoList WordFilterColumns();
  // Post upkeep of one list: insert (by the sort order's index when there is one) or remove.
  void InsertIntoList(TDozBookmarkList& List, int32_t RecNo, bool Edited);
  void RemoveFromList(TDozBookmarkList& List, int32_t RecNo, bool Reposition);
  // Link helpers (DozCursorLink): static links through a relation column; -154 when none.
  int16_t AddRelationColumnLinks(TDozRltnIdx ARltnIdx, const String& ColumnName);
  void CollectDetailRecords(TDozCursor& Master, TDozRltnIdx MasterRltnIdx, int32_t ParentRecNo,
                            const String& SortBy);
  void RepositionAfterPost();
  // Next or Prior until a record that passes the path; the last step's result.
  int16_t StepToValidRecord(bool Forward);
  // The user range on the accessor's index (or cleared), then First.
  void ApplyUserRange();
  // The index and reverse flag of the sort order; raises EDozEngine 6 when none serves.
  TDozSortNo SortIndex(TDozIndexFindOptions Options, bool& Reverse);
  static bool IsLongColumnType(int16_t ColumnType);
  int32_t NavigationResult(int16_t AccessorResult) const;

  TDozLocalSession& FSession;
  TDozRltnIdx FRltnIdx;
  int16_t FDFNo;
  std::unique_ptr<TDozAccessor> FAccessor;
  bool FDirtyFlag = false;
  int16_t FTableHdl;
  int16_t FParentTableHdl = 0;
  int16_t FPrimaryTableHdl = 0;
  String FSorting;
  TDozFilterKind FActiveFilterKind = tfkNone;
  TDozFilterKind FUserFilterKind = tfkNone;
  // Conditions made by BuildCondition; an active incremental one is the accessor's filter.
  std::unique_ptr<TDozCondition> FActiveCondition;
  std::unique_ptr<TDozCondition> FUserCondition;
  String FActiveWordFilter;
  String FUserWordFilter;
  TDozColumnNoList FActiveWordFilterColumns;
  TDozColumnNoList FUserWordFilterColumns;
  int32_t FParentRecNo = 0;
  String FStaticLink;
  int16_t FLinkLockResult = 0;  // a lock failure of the last ApplyLink, answered by SetLink
  std::unique_ptr<TDozBookmarkList> FUserBookmarks;
  std::vector<uint8_t> FUserRangeLower;  // full-size keys; off while the lower reference is <= 0
  std::vector<uint8_t> FUserRangeUpper;
  TDozRltnIdxSet FBaseFiles;
  // IndexNoOfName's last answer found by an index file's name: the name asked, its bare form
  // and the slot (-1: none kept). Checked on every use, so an index deleted, renamed or made
  // again in another slot is looked up afresh; an index made again in the same slot under the
  // same name is the one GetIndexNo would find. A system index name is never kept. Dropped
  // with the cursor (a table reopened or restructured gets a new one).
  String FNamedIndex;
  String FNamedIndexBare;
  int16_t FNamedIndexNo = -1;
};

// ---- the cursor table ----
// Engine start-up step 18: creates the cursor-handle lock. Its shutdown closes and frees every
// cursor still registered, empties the slots and frees the lock.
void InitCursorHandleLock();
void FreeCursorHandles();
// The lock around taking a slot; exists between the two calls above.
TdwCriticalSection& CursorHandleLock();
// Empties all 255 slots without freeing their cursors (start-up of the flat interface).
void ClearCursorHandles();
// The cursor in slot Hdl, or null (also outside 1..255).
TDozCursor* GetCursor(int16_t Hdl);
// The lowest empty slot, 0 when all are taken. REQUIRES: the cursor-handle lock is held.
int16_t FirstFreeCursorSlot();
// Takes the cursor out of its slot and frees it.
void FreeCursorSlot(int16_t Hdl);
bool IsValidTableHdl(int16_t Hdl);
inline bool IsInvalidTableHdl(int16_t Hdl) { return !IsValidTableHdl(Hdl); }
// Above 255 the remote session's handle; else the session of the cursor's relation; 0 none.
int16_t CursorSessionHdl(int16_t Hdl);
// The local session of that handle, or null.
TDozLocalSession* CursorLocalSession(int16_t Hdl);

}  // namespace doz
