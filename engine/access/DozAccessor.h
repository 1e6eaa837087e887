// DozAccessor: the record accessor — the record cursor through which every record that cursors,
// the catalog, statements and expressions read or write passes. One accessor works on one
// relation through two record buffers of its own (the current record and the work record). It
// keeps a position on an access path (record-number order, a bookmark list or an index),
// narrowed by a key range and a filter condition, an edit state (browse, append, edit) with the
// memo and blob data of the record being written, and listens to its relation, which tells it
// about deleted, moved and changed records, emptied tables and removed indexes.
//
// Results: 0 (or the positive value named) on success, else a negated engine error number that
// has been recorded as the session's last error — except -19 ("Record not found"), which also
// means that the path has ended and is never recorded.
//
// Used by one thread at a time; it takes its relation's locks itself around each multi-step
// operation. Sits on the relation (engine/storage) and the services' value stack.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozBitArray.h"
#include "engine/foundation/DozData.h"
#include "engine/access/DozIndexSlots.h"
#include "engine/foundation/dwContainers.h"
#include "engine/storage/DozRelation.h"

namespace doz {

class TDozAccessor;

enum TDozEditState : uint8_t { esBrowse, esAppend, esEdit };
enum TDozTakeOverMode : uint8_t { tomIgnore, tomMove, tomCopy };

// Column pairs for copying records: row 0 the source columns, row 1 the destination columns.
constexpr int32_t kTransferVectorSize = 1000;
struct TDozTransferVector {
  int32_t Size = 0;
  int16_t FieldNos[2][kTransferVectorSize] = {};
};

using TDozRecordDeletedEvent =
    std::function<void(TDozAccessor& Sender, int32_t DeletedRecordNo, int32_t MovedRecordNo)>;
using TDozRelationChangedEvent = std::function<void()>;
using TDozRelationEmptiedEvent = std::function<void()>;

// Access ids of SetAccess (part of the interface): record-number and bookmark order; any other
// value is an index number. Index numbers 255 and 254 name the same two orders.
constexpr TDozSortNo kAccessRecordNo = 100;
constexpr TDozSortNo kAccessBookmarks = 101;
constexpr TDozIndexNo kNoIndex = static_cast<TDozIndexNo>(-1);         // 255 as a byte
constexpr TDozIndexNo kBookmarkIndexNo = static_cast<TDozIndexNo>(-2);  // 254 as a byte

// Filtered and ranged paths are counted by walking only below this many records; larger ones
// report -1 (part of the interface).
constexpr int32_t kMaxWalkedRecordCount = 10000;
// Edit polls its record lock at this interval (20 times the 5 ms lock-polling interval).
constexpr uint32_t kEditPollMs = 100;

class TDozAccessor : public TdwObjectWithInterfaces,
                     public IRelationListener,
                     public IDozRecordAccessor {
 public:
  // ---- construction and state ----
  // Record-number path, before the first record, browse state; registers with the relation.
  TDozAccessor(TDozRelation& Relation, const String& Tag);
  // An accessor on Accessor's relation with its unidirectional flag; own empty bookmarks, no
  // filter.
  static std::unique_ptr<TDozAccessor> CreateClone(TDozAccessor& Accessor);
  // Unregisters from the relation. A pending edit's record lock is given back.
  ~TDozAccessor() override;
  TDozAccessor(const TDozAccessor&) = delete;
  TDozAccessor& operator=(const TDozAccessor&) = delete;

  // Record-number path, before the first record, no filter, no bookmarks, no full-text result.
  void Reset();
  // Saves the position on the services' value stack; Pop takes it back (the buffer stale).
  void Push();
  void Pop();
  // Copies Accessor's position and pending blobs; with tomMove or tomCopy also its work record,
  // edit state, path and range (not the reverse flag) and its bookmarks (tomMove takes them).
  void TakeOver(TDozAccessor& Accessor, TDozTakeOverMode Mode);
  // Lets a caller's buffer stand in for the work buffer (on the positive work record) or the
  // current buffer (then up to date); returns the buffer it replaced. Unswitch puts it back,
  // up to date only when it was before the switch and nothing changed since.
  uint8_t* SwitchRecBuffer(uint8_t* RecBuffer);
  void UnswitchRecBuffer(uint8_t* RecBuffer);

  // ---- properties ----
  TDozRelation& Relation() override { return FRelation; }
  TDozRltnIdx RltnIdx() const { return FRelation.RltnIdx(); }
  TDozServices& Services() const { return FRelation.Services(); }
  bool ReadOnly() { return FRelation.ReadOnly(); }
  bool IsSequenced() const { return true; }
  bool IsFiltered() const { return FFilter != nullptr; }
  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  const String& Tag() const { return FTag; }
  bool IsUnidirectional() const { return FIsUnidirectional; }
  void SetIsUnidirectional(bool Value) { FIsUnidirectional = Value; }
  TDozAccessType AccessType() const { return FCurrentAccessType; }
  TDozIndexNo CurrentIndexNo() const { return FCurrentIndexNo; }
  bool Reverse() const { return FReverse; }
  // The native sort definition, the index's, or null.
  TDozSortDef* CurrentSortDef();
  int32_t IndexInfoSize() const { return FIndexInfoSize; }
  TDozLongIndexInfo* CurrentIndexInfoPtr() { return Info(FCurrentIndexInfo); }
  TDozEditState EditState() const { return FCurrentEditState; }
  int32_t RecordNo() const { return FCurrentRecordNo; }
  int32_t CurrentRecordNo() override { return FCurrentRecordNo; }
  int32_t WorkRecordNo() const { return FWorkRecordNo; }
  int32_t WorkRecordId() const { return FWorkRecordId; }
  // The position on the path (1-based), computed on demand; -2 when it cannot be determined.
  int32_t GetSequenceNo();
  int32_t SequenceNo() { return GetSequenceNo(); }
  // See GetRecordCount.
  int32_t RecordCount() { return GetRecordCount(); }
  TDozBlobDataList& PendingBlobs() { return FPendingBlobs; }
  TDozBookmarkList& Bookmarks() { return *FBookmarks; }
  TDozCondition* Filter() const { return FFilter.get(); }
  TDozFulltextResult* FullTextResult() const { return FFullTextResult.get(); }

  TDozRecordDeletedEvent OnRecordDeleted;
  TDozRelationChangedEvent OnRelationChanged;
  TDozRelationEmptiedEvent OnRelationEmptied;

  // ---- navigation (the final position passes range, bookmarks and filter) ----
  // Before the first record; the buffer stale.
  void ToBoT();
  // First and Last skip records whose filter test raises; Next and Prior end with that error.
  // A walk that finds no passing record leaves the accessor where it was.
  int16_t First();
  int16_t Last();
  int16_t Next();
  int16_t Prior();
  int16_t MoveBy(int32_t Delta);
  // -19 below -1 or above the record count; -1 goes before the first record; 0 only while
  // appending. Range and filter are not tested.
  int16_t GotoRecord(int32_t RecordNo) override;
  // The new record number, or a negative result.
  int32_t GotoSequenceNo(int32_t SequenceNo);
  // Whether the current record (or the given one with its buffer and key) passes the path.
  bool IsValidRecord();
  bool IsValidRecord(int32_t RecordNo, const uint8_t* RecBuffer,
                     const TDozLongIndexInfo* IndexBuffer);
  // 1 found and positioned, 0 not found, -95 when the index cannot be opened.
  int16_t LocateRecord(TDozIndexNo IndexNo, const String& IndexString, char16_t Separator);
  // The definition of a slot's index, opening the index when needed; null when it cannot be.
  TDozSortDef* OpenIndexDef(TDozIndexNo IndexNo) {
    IDozIndexSlots& Slots = IndexSlots();
    return Slots.OpenIndexSlot(IndexNo) ? Slots.IndexSlotDef(IndexNo) : nullptr;
  }
  // The record found (0 none) for the first IndexItemCount key parts of IndexInfo.
  int32_t LocateRecord2(TDozIndexNo IndexNo, const TDozLongIndexInfo& IndexInfo,
                        int32_t IndexItemCount, bool& Exact);
  // Whether a record of Accessor's path also passes this accessor (positioned there with Move).
  bool FindFirstCommonRecord(TDozAccessor& Accessor, bool Move);

  // Without a filter: the relation's count, the list length or the index's entry count; with a
  // filter or a ranged index path, the passing records counted by walking below 10,000 records
  // of the relation and -1 from there on.
  int32_t GetRecordCount();

  // ---- access path, range and filter ----
  // 100 record-number order, 101 bookmark order, else an index number. The range is cleared;
  // an index that cannot be opened raises EDozEngine 95 with its name (the path stays).
  void SetAccess(TDozSortNo AccessId, bool Reverse);
  void SetAccess(TDozAccessType AccessType, TDozIndexNo IndexNo, bool Reverse);
  // Bounds copied with the path's key size; null keeps a bound open.
  void SetRange(TDozIndexNo IndexNo, const TDozLongIndexInfo* LowerBound,
                const TDozLongIndexInfo* UpperBound);
  // Bounds as texts, converted by the relation; an empty text leaves that bound as it is.
  int16_t SetRange(TDozIndexNo IndexNo, const String& LowerBound, const String& UpperBound,
                   char16_t Separator);
  void GetRange(TDozLongIndexInfo*& LowerBound, TDozLongIndexInfo*& UpperBound);
  bool HasRange() const;
  void ClearRange();
  // The accessor owns the new filter (the old one is freed); Exchange hands the old one back.
  void SetFilter(std::unique_ptr<TDozCondition> Filter);
  std::unique_ptr<TDozCondition> ExchangeFilter(std::unique_ptr<TDozCondition> Filter);
  // The condition's best index and bounds become the path and range when it names one.
  void SetBestAccess(TDozCondition& Condition);
  void AddFullTextResult(std::unique_ptr<TDozFulltextResult> FullTextResult);
  void ClearFullTextResults();

  // ---- bookmarks ----
  void SetBookmarks(std::unique_ptr<TDozBookmarkList> Bookmarks);
  std::unique_ptr<TDozBookmarkList> ExchangeBookmarks(std::unique_ptr<TDozBookmarkList> Bookmarks);
  // By the relation's index expression, or numerically for an empty text.
  void SortBookmarks(const String& SortOrder);
  void BookmarksChanged();
  void AppendBookmarks(TDozCondition& Condition, TDozAccessor* ReferenceAccessor,
                       TDozBookmarkList& Bookmarks);
  void RemoveBookmarks(TDozCondition& Condition, TDozBookmarkList& Bookmarks);
  void IntersectBookmarks(TDozCondition& Condition, TDozBookmarkList& Bookmarks);

  // ---- record buffer and fields ----
  // Reads the current record into the current buffer.
  int16_t UpdateRecBuf();
  // Reads the stored current record into Target under a read lock taken before the record's
  // number is: the lock's refresh may move the accessor with its record (another session's
  // delete moved it), and the read takes the number it has then.
  int16_t ReadCurrentStored(uint8_t* Target);
  // Reads the current record unless the current buffer holds it already (or the work buffer
  // stands in for it): 0, or the read's error, which GetRecordPtr would pass over.
  int16_t EnsureRecBuf() {
    if (FCurrentRecBufUpdated || FCurrentRecordNo <= 0 || FCurrentRecordNo == FWorkRecordNo) return 0;
    return UpdateRecBuf();
  }
  // What GetRecordPtr answers once EnsureRecBuf returned 0, without its checks and call.
  uint8_t* ReadyRecordPtr() const {
    return FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo ? FWorkRecBuf : FCurrentRecBuf;
  }
  // The work buffer on the work record, else the current buffer (read when stale).
  uint8_t* GetRecordPtr() override;
  // As GetRecordPtr; raises EDozEngine 9999 when the record cannot be read.
  uint8_t* GetRecordPtrExc();
  void GetRecord(uint8_t* RecBuffer);
  // The bytes GetRecord copies: the relation's record size, followed through a restructure.
  int32_t RecordBufferSize() const { return static_cast<int32_t>(FCurrentRecBufStore.size()); }
  void SetRecord(const uint8_t* RecBuffer);
  void InvalidateRecBuf() { FCurrentRecBufUpdated = false; }
  // While set, whoever walks this accessor holds its relation's read lock for the whole walk:
  // records are then read without taking and giving back the lock for each one.
  // REQUIRES: set only while that read lock is held.
  void SetReadLockHeld(bool Held) { FReadLockHeld = Held; }
  bool ReadLockHeld() const { return FReadLockHeld; }
  // With Preset the current buffer becomes a new record with its reserved id; else empty.
  int16_t InitRecord(bool Preset);
  // No record of this relation in the row being read (the missing side of an outer join): an
  // empty buffer whose every column reads as null through GetValue, also a NOT NULL one, until
  // the accessor stands on a record again.
  void InitMissingRecord();
  bool LacksRecord() const { return FLacksRecord && FCurrentRecordNo == 0; }
  // Set by a query whose rows may hold no record of this relation: whoever reads its columns
  // there takes their nullable types, since a row can lack their values.
  void SetMayLackRecord(bool Value) { FMayLackRecord = Value; }
  bool MayLackRecord() const { return FMayLackRecord; }
  int32_t GetRecordId();
  int16_t GetRecordId(int32_t& RecordId) override;
  int16_t SetRecordId(int32_t RecordId);
  int16_t GetValue(int16_t FieldNo, TDozDataValue& DataValue, const TDozDataType& DataType);
  int16_t SetValue(int16_t FieldNo, const TDozDataValue& DataValue, const TDozDataType& DataType);
  // 0 when read from the current key, else 1 (Test 3: always from the record, GetValue's answer).
  int16_t GetFieldValue(int16_t Test, int16_t FieldNo, TDozDataValue& Value);
  int16_t PutFieldValue(int16_t FieldNo, const TDozDataValue& Value, const TDozDataType& DataType);
  // Memo, blob and wide memo as values; -52 for another column type.
  int16_t GetLongValue(int16_t FieldNo, TDozDataValue& DataValue);
  int16_t GetAsString(int16_t FieldNo, AnsiString& S) override;
  int16_t GetAsString(int16_t FieldNo, String& S) override;
  int16_t SetAsStringA(int16_t FieldNo, const AnsiString& S, bool Undefined) override;
  int16_t SetAsStringW(int16_t FieldNo, const String& S, bool Undefined) override;
  int16_t ReadInt32(int16_t FieldNo, int32_t& Value);
  int16_t WriteInt32(int16_t FieldNo, int32_t Value, bool IsNull);
  // The column's value bound into the current buffer (memo, blob and relation columns unbound).
  TDozDataValue& GetField(int16_t FieldNo);
  const TDozDataType* GetDataType(int16_t ColumnNo) const;
  TDozLongIndexInfo* GetIndexWorkInfo(int32_t Index);

  // ---- editing ----
  int16_t Append() override;
  // As Append, but draws no new record id: the caller puts the record's id in (a copy that keeps
  // the record ids of its source).
  int16_t AppendWithoutRecordId();
  // As Append, for a record the caller sets whole (SetRecord) before the post: the preset is
  // left out where it would only fill the buffer the record then replaces
  // (PresetOnlyFillsBuffer).
  int16_t AppendWholeRecord();
  int16_t AppendDuplicate();
  // Polls the record's edit lock every 100 ms until the session's locking time-out.
  int16_t Edit() override;
  int16_t Post() override;
  void Cancel();
  int16_t DeleteRecord();
  int16_t AppendRecord();
  int16_t ReplaceRecord(const uint8_t* OrigRecBuffer);
  int16_t WriteTo(int32_t RecordNo);

  // ---- copying records ----
  int16_t AssignRecordFrom(TDozAccessor& Source, bool CopyRecordId);
  int16_t AssignRecordFrom(TDozAccessor& Source, const TDozTransferVector& Mapping,
                           bool CopyRecordId);
  int16_t TransferRecordFrom(TDozAccessor& Source, const TDozTransferVector& Mapping);

  // ---- memo and blob transfer (pending until the record is written) ----
  int16_t GetMemo(int16_t FieldNo, AnsiString& Memo, int32_t MaxLen);
  int16_t GetWideMemo(int16_t FieldNo, String& Memo, int32_t MaxLen);
  // The data with its 2-byte type in front.
  int16_t GetBlob(int16_t FieldNo, AnsiString& Data, int32_t MaxLen);
  int16_t SetMemo(int16_t FieldNo, const AnsiString& Data);
  int16_t SetBlob(int16_t FieldNo, const AnsiString& Data);
  int16_t SetWideMemo(int16_t FieldNo, const String& Data);
  // The length of the value (a blob without its type, which BlobType receives); negative error.
  int32_t InitGetBlob(int16_t FieldNo, int32_t MaxSize, int16_t& BlobType);
  int16_t GetBlobChunk(int32_t Start, int32_t Size, void* Data);
  void DoneGetBlob();
  int16_t InitSetBlob(int16_t FieldNo, int32_t Size);
  int16_t SetBlobChunk(int32_t Start, int32_t Size, const void* Data);
  void DoneSetBlob();
  int16_t GetBlobType(int16_t FieldNo);
  int64_t GetBlobSize(int16_t FieldNo);
  bool HasPendingBlob(int16_t FieldNo);

  // ---- IRelationListener ----
  String GetListenerTag() override { return FTag; }
  void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) override;
  void RecordChanged(int32_t RecordNo) override;
  void RelationChanged() override;
  void RecordAppended() override;
  void RelationEmptied() override;
  void CanRemoveIndex(TDozIndexNo IndexNo, bool& CanRemove) override;
  void IndexRemoved(TDozIndexNo IndexNo) override;
  bool IsEditingRecord(int32_t RecordNo) override;

 private:
  // A saved position, for walks that must leave the accessor where it was when they fail. Its
  // key buffer is lent by the accessor and given back when the position goes, so that every
  // step of a walk saves its start without allocating.
  struct TPosition {
    TPosition(TDozAccessor& Owner, int32_t RecordNo, int32_t SequenceNo, bool WithKey);
    ~TPosition();
    TPosition(const TPosition&) = delete;
    TPosition& operator=(const TPosition&) = delete;
    TDozAccessor& Owner;
    int32_t RecordNo;
    int32_t SequenceNo;
    bool KeySaved;  // without it, restoring leaves the current key as it is
    std::vector<uint8_t> Key;
  };
  TPosition SavePosition(bool WithKey = true);
  void RestorePosition(const TPosition& Position);

  static TDozLongIndexInfo* Info(std::vector<uint8_t>& Buffer) {
    return reinterpret_cast<TDozLongIndexInfo*>(Buffer.data());
  }
  static const TDozLongIndexInfo* Info(const std::vector<uint8_t>& Buffer) {
    return reinterpret_cast<const TDozLongIndexInfo*>(Buffer.data());
  }
  // Key size of a path (at least the record reference).
  int32_t CalcIndexInfoSize(TDozAccessType AccessType, TDozIndexNo IndexNo);
  // Sizes the three key buffers for the current path and drops the work buffers.
  void MakeKeyBuffers();
  TDozSortDef* IndexDef(TDozIndexNo IndexNo);
  IDozIndexSlots& IndexSlots() {
    return FIndexFileSlots != nullptr ? *FIndexFileSlots : *IndexSlotsOf(FRelation);
  }
  bool BoundSet(const std::vector<uint8_t>& Bound) const { return Info(Bound)->DateiVerweis > 0; }
  // Index path: whether a key lies inside the range.
  bool KeyInRange(const TDozLongIndexInfo& Key);
  bool KeyAfterUpper(const TDozLongIndexInfo& Key);
  bool KeyBeforeLower(const TDozLongIndexInfo& Key);
  // Index path: computes the current key from the current record.
  int16_t CalcCurrentKey();
  void SetCurrent(int32_t RecordNo);
  // The current record's slot in the bookmark list (the slot it was reached through while that
  // still holds it), -1 when it is not listed. Keeps bookmark walks linear, also over a record
  // listed twice.
  int32_t CurrentBookmarkSlot() const;
  // SetCurrent on the record of bookmark slot Slot.
  void SetCurrentSlot(int32_t Slot);

  // Steps on the path without the filter.
  int16_t PhysFirst();
  int16_t PhysLast();
  int16_t PhysNext();
  int16_t PhysPrior();
  // PhysNext by record number: the records that moved behind the walk first, then the record
  // after its frontier.
  int16_t RecordNoStep();
  // RecordDeleted's move of the current and the work record.
  void RecordDeletedAt(int32_t DeletedRecordNo, int32_t MovedRecordNo);
  // A forward walk by record number learns that the record at Moved (0: none) went to Deleted.
  void NoteMoveInWalk(int32_t DeletedRecordNo, int32_t MovedRecordNo);
  // The index path's step forward or back within the range; false (position kept) at its end.
  bool IndexStep(bool Forward);
  // The step from a current key that is no longer in the index: into Key the first entry after
  // where it stood (Forward) or the last one before; 0, 1 none, or a negative result.
  int16_t StepFromVanishedEntry(TDozLongIndexInfo& Key, bool Forward);
  // 1 passes, 0 fails, negative: the filter raised that error.
  int16_t TestFilter();
  int16_t FilteredEnd(bool Forward);
  int16_t FilteredStep(bool Forward);
  // FilteredStep past records the filter refuses, or along an index: apart, so that a walk's
  // plain step by record number keeps a light frame.
  [[gnu::noinline]] int16_t FilteredSearch(bool Forward);

  // Buffers, fields, editing.
  void BindFields();
  int16_t PresetRecord(uint8_t* Buffer, bool NewRecordId = true);
  int16_t BeginAppend(bool NewRecordId, bool Preset = true);
  TDozBlobData& BlobEntry(int16_t FieldNo);
  TDozBlobData* FindBlobEntry(int16_t FieldNo);
  static bool IsLongColumn(int16_t ColumnType);
  int16_t CopyFieldFrom(TDozAccessor& Source, int16_t SourceFieldNo, int16_t FieldNo);
  int16_t RecordError(int16_t Code, std::initializer_list<FormatArg> Args = {});
  // 0, or error 81 (recorded) when the record's id is below 1: no record may have one.
  int16_t CheckRecordIdRange(const uint8_t* Record);

  TDozRelation& FRelation;
  std::unique_ptr<TDozIndexFileSlots> FIndexFileSlots;  // when the relation answers none itself
  String FName;
  String FTag;
  bool FIsUnidirectional = false;
  TDozAccessType FCurrentAccessType = tatRecordNo;
  TDozIndexNo FCurrentIndexNo = kNoIndex;
  bool FReverse = false;
  std::unique_ptr<TDozCondition> FFilter;
  std::unique_ptr<TDozBookmarkList> FBookmarks;
  std::unique_ptr<TDozFulltextResult> FFullTextResult;
  int32_t FIndexInfoSize = 4;
  std::vector<uint8_t> FRangeLowerBound;  // FIndexInfoSize bytes each
  std::vector<uint8_t> FRangeUpperBound;
  std::vector<uint8_t> FCurrentIndexInfo;
  std::vector<uint8_t> FSpareKey;  // the key buffer a saved position borrows
  std::vector<uint8_t> FFoundKey;  // the entry buffer LocateRecord2 borrows
  std::vector<std::vector<uint8_t>> FSortInfoWorkBuffers;  // made on first use
  int32_t FCurrentRecordNo = -1;
  int32_t FCurrentSequenceNo = -1;
  // A forward walk by record number: where its last step put the accessor (the walk is live
  // while the accessor stands there), the highest record number it reached, and the numbers
  // at or below that which hold records it has not passed (another session's delete moved the
  // last record from ahead of the walk into a gap behind it), smallest first.
  int32_t FWalkPos = 0;
  int32_t FWalkFrontier = 0;
  std::vector<int32_t> FWalkOwed;
  // The records last read that can be read again in place, under the read lock only.
  TDozRecordWindow FWindow;
  // The bookmark slot the current record was reached through; only a hint, checked before use.
  int32_t FBookmarkSlot = -1;
  bool FCurrentRecBufUpdated = false;
  bool FReadLockHeld = false;  // see SetReadLockHeld
  bool FLacksRecord = false;    // see InitMissingRecord
  bool FMayLackRecord = false;  // see SetMayLackRecord
  // FCurrentRecBufUpdated and the record of the buffer a caller's buffer stands in for.
  bool FSwitchedRecBufUpdated = false;
  int32_t FSwitchedRecordNo = -1;
  std::vector<uint8_t> FCurrentRecBufStore;
  uint8_t* FCurrentRecBuf = nullptr;  // FCurrentRecBufStore, or a switched-in caller's buffer
  std::vector<TDozDataValue> FFields;  // index FieldNo - 1
  int32_t FWorkRecordNo = -1;
  int32_t FWorkRecordId = -1;
  std::vector<uint8_t> FWorkRecBufStore;
  uint8_t* FWorkRecBuf = nullptr;
  TDozBlobDataList FPendingBlobs;
  int32_t FSavedRecordNo = -1;
  TDozEditState FCurrentEditState = esBrowse;
  int16_t FBlobTransferFieldNo = 0;
  bool FBlobTransferWriting = false;
  bool FBlobTransferTransient = false;
};

}  // namespace doz
