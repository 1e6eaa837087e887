// DataSet: TDataSet, the dataset framework's base of every table, query and test dataset. It
// keeps the state (browse, edit, insert, key, the temporary states), the ring of record buffers
// that data links look through, the fields, the events, and turns the public operations (Open,
// First, MoveBy, Insert, Post, ...) into steps of a virtual protocol that a descendant implements
// over its cursor: fetch a record into a buffer in a mode, bookmarks and their flags, first and
// last, go to a bookmark or a buffer's record, initialise, post, cancel and delete a record, read
// and write field data in a record buffer.
//
// The ring owns its buffers; the protocol sees them as byte spans of RecordBufferSize() bytes.
// Buffer 0..BufferedRecords()-1 hold the records around the active one; the buffer after them is
// the scratch buffer. One thread uses a dataset. An rtl::EAbort raised by an event handler ends
// the operation in the state the handler found.
#pragma once
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/data/DataTypes.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"
#include "platform/data/Variant.h"
#include "platform/runtime/Component.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/StringList.h"

namespace data {

class TDataSet;
class TDataSource;
class TField;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* dataSet, rtl::EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

class TDataSet : public rtl::TComponent {
 public:
  explicit TDataSet(rtl::TComponent* owner = nullptr);
  ~TDataSet() override;

  // ---- opening and closing ----
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TCheckConstraints& Constraints() { return FConstraints; }
  // Fields were made from the field definitions at open (and go at close).
  bool DefaultFields() const { return FDefaultFields; }
  // Brings FieldDefs up to date (opening the cursor for information only when closed).
  void UpdateFieldDefs();
  // Brings index definitions up to date; nothing in the base.
  virtual void UpdateIndexDefs() {}
  // Raise "Cannot perform this operation on a closed / an open dataset".
  void CheckActive() const {
    if (!Active()) RaiseClosed();
  }
  void CheckInactive() const;

  // ---- fields ----
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField* Fields(int index) const;
  TField* FindField(const String& fieldName) const;
  // Raises "<dataset>: Field <name> not found" when absent.
  TField* FieldByName(const String& fieldName) const;
  int IndexOfField(const TField* field) const;
  // The fields of a ";"-separated list; raises for a name that is not a field.
  void GetFieldList(std::vector<TField*>& list, const String& fieldNames) const;
  void GetFieldNames(rtl::TStringList& list) const;
  // One field's value, or an array of the values of several (";"-separated).
  Variant FieldValues(const String& fieldNames) const;
  void SetFieldValues(const String& fieldNames, const Variant& value);
  // Bytes of the calculated-field area of a record buffer (one has-value byte and the data of
  // each calculated and lookup field).
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  bool AutoCalcFields = true;

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by `distance` records (fewer at either end); answers the distance moved.
  int MoveBy(int distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FActive && FRecordCount == 0 && FState != dsInsert; }
  virtual int RecordCount();
  // RecNo counts positions in the cursor's order when the dataset IsSequenced.
  virtual bool IsSequenced() { return true; }
  virtual int RecNo();
  virtual void SetRecNo(int value);
  void Refresh();
  // Re-reads the buffers around the cursor's record: rmExact raises "Record not found" when that
  // record is gone (else the nearest is taken); rmCenter puts it in the middle of the ring.
  void Resync(TResyncMode mode);

  // ---- bookmarks ----
  bool BookmarkAvailable();
  // The active record's bookmark; empty when there is none.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // < 0, 0, > 0 by position; an empty bookmark sorts before any other.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- editing ----
  // A new record before the active one / after the last, in insert state: BeforeInsert,
  // BeforeScroll, OnNewRecord, AfterInsert, AfterScroll.
  void Insert();
  void Append();
  // Edit state on the active record (an empty dataset inserts): BeforeEdit, AfterEdit.
  void Edit();
  // Post writes the record (BeforePost, AfterPost; failures go to OnPostError); Cancel drops it
  // (BeforeCancel, AfterCancel, and the scroll events after an insert). In the key state both
  // end it (EndKeyState).
  virtual void Post();
  virtual void Cancel();
  // Deletes the active record (cancels an insert): BeforeDelete, BeforeScroll, AfterDelete,
  // AfterScroll; failures go to OnDeleteError.
  void Delete();
  // A new record with the constants in field order, written at once (InternalAddRecord):
  // BeforeInsert, BeforeScroll, BeforePost, AfterPost, AfterScroll; OnNewRecord does not run.
  void InsertRecord(const TConstList& values);
  void AppendRecord(const TConstList& values);
  // Assigns the constants to the fields in field order (Null and empty clear a field).
  void SetFields(const TConstList& values);
  // Posts a modified record, cancels an unmodified one, ends the key state.
  void CheckBrowseMode();
  // Asks the links to write their pending values into the record.
  void UpdateRecord();
  bool Modified() const { return FModified; }
  bool CanModify() const { return GetCanModify(); }
  void CheckCanModify() const;

  // ---- filters and search ----
  const String& Filter() const { return FFilterText; }
  virtual void SetFilterText(const String& value);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions options);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }
  // Moves to the first record whose fields (";"-separated) hold the values; false (position
  // kept) when none does. The base walks the records; descendants may search faster.
  virtual bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options);
  // The values of resultFields in the first record matching, without moving; Null when none.
  virtual Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields);

  // ---- data sources, links and controls ----
  // Nested: controls hear nothing until the last EnableControls, which sends one data-set
  // change (or the state change that happened meanwhile). While they are disabled, Post reads
  // only the posted record back into the ring; the last EnableControls fills the ring around
  // the active record once (as Resync does) before its change event.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // The data source this dataset follows (master source of a detail), nullptr when none.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when `dataSource` is, or leads through master sources to, this dataset.
  bool IsLinkedTo(const TDataSource* dataSource) const;
  // The ring: BufferCount buffers (the largest BufferCount of the attached links), of which
  // BufferedRecords() hold records, ActiveRecord() being the current one. Links and grids set
  // the active record for a moment to read another buffered record through the fields.
  int BufferCount() const { return FBufferCount; }
  int BufferedRecords() const { return FRecordCount; }
  int ActiveRecord() const { return FActiveRecord; }
  void SetActiveRecord(int index);
  void UpdateBufferCount();
  // In block-read mode (size > 0, state dsBlockRead) moves tell no data source.
  int BlockReadSize() const { return FBlockReadSize; }
  void SetBlockReadSize(int size);
  // Sends an event to the data sources (and handles field changes: modified flag, OnChange,
  // calculated fields). `info` carries the TField* of field events, the distance of scrolls.
  void DataEvent(TDataEvent event, intptr_t info = 0) {
    // Without data sources the other events reach nobody: no call for them (a walk sends two
    // per step).
    if (FDataSources.empty() && event != deFieldChange && event != dePropertyChange &&
        event != deUpdateState && event != deLayoutChange)
      return;
    SendDataEvent(event, info);
  }

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

  // ---- field access (used by TField) ----
  // Reads the field of the state's record buffer into `buffer` (empty: only test); false for
  // null. Calculated and lookup fields are read from the calculated-field area, and only in the
  // browse, edit, insert, calculating and block-read states.
  bool GetFieldData(TField* field, TRecordBuffer buffer);
  // Reads a data field of the state's record buffer as text into `out` (emptied for null),
  // straight from the record where the dataset can; false when it cannot (then the text is
  // the field's native value read with GetFieldData).
  bool GetFieldText(TField* field, String& out);
  // Writes the field (nullptr: null) into the state's record buffer: the state must allow
  // writing ("Dataset not in edit or insert mode"); data fields must not be written while
  // calculating; a required field refuses null ("Field '%s' must have a value"); a read-only
  // one refuses outside the key and filter states ("Field '%s' cannot be modified"); OnValidate
  // runs; then the value is written and the field change announced.
  virtual void SetFieldData(TField* field, const uint8_t* buffer);
  // A stream over the blob of the active record; bmWrite starts empty. The base raises.
  virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // Writes a blob's bytes after the checks SetFieldData makes, then announces the change.
  void SetBlobData(TField* field, std::span<const uint8_t> bytes);
  // A new field of this dataset's class for `type`, owned by `owner`.
  virtual TField* CreateFieldOfType(TFieldType type, rtl::TComponent* owner);

  // ---- used by fields and definitions ----
  void AddField(TField* field);
  void RemoveField(TField* field);
  // A definition collection changed (its OnUpdate runs after this).
  virtual void DefChanged(TDefCollection* sender) { (void)sender; }

 protected:
  // ==== the protocol a descendant implements ====
  // Size of every record buffer; asked when buffers are allocated (at open).
  virtual int RecordBufferSize() = 0;
  // A buffer was allocated (zero-filled) / is about to be freed.
  virtual void RecordBufferAllocated(TRecordBuffer buffer) { (void)buffer; }
  virtual void RecordBufferFreeing(TRecordBuffer buffer) { (void)buffer; }
  // Fetches the current, next or prior record into `buffer` (when not empty) and moves the
  // cursor there; grBOF / grEOF at either end; grError raises when doCheck.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Fills FieldDefs from the cursor.
  virtual void InternalInitFieldDefs() = 0;
  // Puts the cursor before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  // Puts the cursor on the record a buffer holds.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  // Empties a buffer for a new record.
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // Prepares the record Insert or Append just set up in the active buffer.
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  // Writes the active record (edit or insert state). The base checks required fields.
  virtual void InternalPost();
  // Writes the new record InsertRecord / AppendRecord filled into `buffer` (the active buffer);
  // the base posts it as an inserted record.
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalHandleException() {}
  // Reads / writes a data field's native value in a record buffer.
  virtual bool ReadFieldData(TField* field, TRecordBuffer record, TRecordBuffer buffer) = 0;
  // Reads a data field's value in a record buffer as text into `out`, as ReadFieldData and the
  // field's conversion would give it; false where the dataset has no such read.
  virtual bool ReadFieldText(TField* field, TRecordBuffer record, String& out) {
    (void)field, (void)record, (void)out;
    return false;
  }
  virtual void WriteFieldData(TField* field, const uint8_t* buffer, TRecordBuffer record) = 0;
  // The calculated-field area of a record buffer (CalcFieldsSize bytes); empty when none.
  virtual TRecordBuffer CalcFieldArea(TRecordBuffer record) { (void)record; return {}; }
  // Empties the calculated-field area; the base zeroes CalcFieldArea.
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual bool GetCanModify() const { return true; }
  // The buffer field access works on in the present state: the active buffer (browse, edit,
  // insert, block read, new value), the key buffer (key state), the calculation buffer
  // (calculating), the filter buffer (filtering); empty in any other state.
  TRecordBuffer StateRecordBuffer() {
    // A browsed record, the usual case, is answered here; other states by OtherStateRecordBuffer.
    if (FState == dsBrowse) return FRecordCount == 0 ? TRecordBuffer{} : ActiveBuffer();
    return OtherStateRecordBuffer();
  }
  TRecordBuffer OtherStateRecordBuffer();
  // The key buffer being edited in the key state; the base has none.
  virtual TRecordBuffer KeyBuffer() { return {}; }
  // Leaves the key state (Post and Cancel in it): check-browse-mode event, browse, change event.
  virtual void EndKeyState();
  // The step behind FindFirst..FindLast.
  virtual bool FindRecord(bool restart, bool goForward);
  // Copies the active record, freshly read from the cursor, into `buffer`; false when there is
  // none. The base has no cursor to read.
  virtual bool GetCurrentRecord(TRecordBuffer buffer) { (void)buffer; return false; }
  // Size of the descendant's own record image; 0 in the base.
  virtual int RecordSize() { return 0; }
  virtual void DoOnNewRecord();
  // Opening a cursor only for field information (UpdateFieldDefs on a closed dataset).
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void CheckRequiredFields();

  // ==== helpers for descendants ====
  TRecordBuffer ActiveBuffer() { return Buffers(FActiveRecord); }
  // Empty for an index outside the ring. (Inline: every field read asks for its record.)
  TRecordBuffer Buffers(int index) {
    if (index < 0 || index >= static_cast<int>(FBuffers.size())) return {};
    return FBuffers[static_cast<size_t>(index)];
  }
  // The scratch buffer after the buffered records.
  TRecordBuffer TempBuffer();
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer FilterBuffer() const { return FFilterBuffer; }
  int CurrentRecord() const { return FCurrentRecord; }
  void SetState(TDataSetState value);
  // Temporary states: switched without telling anyone; RestoreState puts the old one back.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  // Runs OnFilterRecord on `buffer` in the filtering state; true when accepted (or no handler).
  bool FilterAccepts(TRecordBuffer buffer);
  // Runs `test` with the fields reading `buffer` (filtering state); answers its result.
  bool EvaluateOnRecord(TRecordBuffer buffer, const std::function<bool()>& test);
  // Computes the calculated and lookup fields of a buffer (calculating state).
  void GetCalcFields(TRecordBuffer buffer) {
    if (FCalcFieldsSize != 0) CalculateRecordFields(buffer);
  }
  void CalculateRecordFields(TRecordBuffer buffer);
  // DataEvent's work: field-change handling and the data sources told.
  void SendDataEvent(TDataEvent event, intptr_t info);
  void CalculateFields(TRecordBuffer buffer);
  void ClearBuffers();
  void CursorPosChanged() { FCurrentRecord = -1; }
  void UpdateCursorPos();
  void SetBookmarkSize(int size) { FBookmarkSize = size; }
  int BookmarkSize() const { return FBookmarkSize; }
  void SetModified(bool value) { FModified = value; }
  void SetFound(bool value) { FFound = value; }
  void SetBofEof(bool bof, bool eof) { FBOF = bof; FEOF = eof; }
  void NotifyFieldChange(TField* field);
  // Reads / writes a calculated field in the calculated-field area of `record`.
  bool ReadCalcFieldData(TField* field, TRecordBuffer record, TRecordBuffer buffer);
  void WriteCalcFieldData(TField* field, const uint8_t* buffer, TRecordBuffer record);
  void DoBeforeScroll();
  void DoAfterScroll();
  // Runs the operation; an EDatabaseError goes to the error event: daFail raises it, daAbort
  // raises EAbort, daRetry runs the operation again.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  // Closes the dataset; every descendant calls it first thing in its destructor, while the
  // protocol it implements still works.
  void CloseBeforeDestroy();

 private:
  [[noreturn]] void RaiseClosed() const;
  friend class TDataSource;
  friend class TDataLink;
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void OpenCursorComplete();
  void ScrollToEnd(bool first);
  // Resync's steps: the cursor's record (or the next, or the prior one) read into the ring as its
  // only record, false (ring cleared, change sent) when there is none; then the ring filled with
  // up to `count` records before it and the rest after (or before, at the end).
  bool ResyncActive(TResyncMode mode);
  void FillAround(int count);
  // The resync of Post, and the fill the last EnableControls owes after Posts made while the
  // controls were disabled.
  void ResyncAfterPost();
  void FillDeferredRing();
  void DoInternalOpen();
  void BindFields(bool binding);
  void CreateDefaultFields();
  void DestroyDefaultFields();
  void SetBufferCount(int value);
  void FreeBuffers();
  // Moves the buffer at curIndex to newIndex, the ones between shifting by one. Neighbours (every
  // step of a walk with a buffer or two) change places here.
  void MoveBuffer(int curIndex, int newIndex) {
    if (curIndex - newIndex == 1 || newIndex - curIndex == 1)
      std::swap(FBuffers[static_cast<size_t>(curIndex)], FBuffers[static_cast<size_t>(newIndex)]);
    else
      RotateBuffer(curIndex, newIndex);
  }
  void RotateBuffer(int curIndex, int newIndex);
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void InitRecord(TRecordBuffer buffer);
  void AddRecord(const TConstList& values, bool append);
  void BeginInsertAppend();
  void EndInsertAppend();
  void UpdateCalcFields(TField* field);
  void CalcLookupValue(TField* field);
  bool RecordMatches(const std::vector<TField*>& fields, const Variant& values, TLocateOptions options);
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }

  TDataSetState FState = dsInactive;
  bool FActive = false;  // cursor open and buffers live (also while opening completes)
  TFieldDefs FFieldDefs{this};
  TCheckConstraints FConstraints;
  std::vector<TField*> FFields;  // in field order; owned by their owners
  std::vector<TDataSource*> FDataSources;
  bool FDefaultFields = false;
  bool FInternalOpenComplete = false;
  int FCalcFieldsSize = 0;
  bool FHasLookups = false;

  std::vector<std::vector<uint8_t>> FBuffers;  // FBufferCount + 1 (the last: scratch)
  int FBufferSize = 0;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  bool FBOF = true;
  bool FEOF = true;
  int FBookmarkSize = 0;
  TRecordBuffer FCalcBuffer;
  TRecordBuffer FFilterBuffer;

  bool FModified = false;
  bool FFound = false;
  int FDisableCount = 0;
  bool FRingDeferred = false;  // a Post left the ring holding the active record alone
  int FDeferredActive = 0;     // the ring position the fill gives the active record then
  TBookmark FInsertBefore;     // Insert's note of the row it goes before (kept: inserts come by the thousand)
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  int FBlockReadSize = 0;

  String FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
};

}  // namespace data
