// DozDataSet: TDozDataSet, the engine's implementation of the dataset framework over one engine
// table handle (a cursor) that a descendant opens — the table and query components. It lays out
// the record buffers (the engine's record image, the calculated fields, the blob- and relation-
// cache slots, the record information), keeps 4-byte bookmarks holding the physical record
// number, fetches records, counts and numbers them, reads the field definitions from the engine,
// converts field values between the record image and the framework's value buffers, and maps
// the framework's editing steps onto the cursor's edit protocol.
//
// Record information (16 bytes at FRecInfoOfs; kRecInfo... offsets): sequence number (0 = not
// yet known), bookmark flag, bookmark (the physical record number), deleted flag. Failed engine
// calls raise the component errors of DozErrors with the operation texts named below.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "components/DozBlobs.h"
#include "components/DozDataTypes.h"
#include "components/DozDefCollections.h"
#include "components/DozErrors.h"
#include "components/DozRelations.h"
#include "engine/storage/DozRelation.h"
#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"

namespace components {

class TDozDatabase;

enum TOutOfTableState { ootNone, ootBOT, ootEOT };
enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd };
constexpr int kKeyIndexCount = 3;
enum TDozFilterMethod { tfeDefault, tfeAuto, tfeStatic, tfeIncremental };

// Asked when a link text matches no linked record exactly (or always, with ResolveAlways): the
// handler may change the record id and clears cancel to take it.
using TResolveLinkEvent = std::function<void(TDozDataSet* sender, int fieldNo, const String& linkInfo,
                                             int32_t& recordId, bool& cancel)>;

using TDozWriteFieldErrorEvent = std::function<void(TDozDataSet* dataSet, data::TField* field,
                                                    rtl::Exception& error, data::TDataAction& action)>;

// Offsets inside the record information of a record buffer.
constexpr int kRecInfoSequenceNo = 0;  // int32, 0 = not yet computed
constexpr int kRecInfoFlag = 4;        // TBookmarkFlag
constexpr int kRecInfoBookmark = 5;    // int32 physical record number
constexpr int kRecInfoDeleted = 9;     // 1 when another cursor deleted the record
constexpr int kRecInfoSize = 16;

// Framework error texts of the dataset (part of the interface).
inline constexpr char16_t SDozTimePrecision[] = u"This precision is not allowed for a RuzozAZ time field";
inline constexpr char16_t SDozInvalidEnumValue[] = u"'%s' is not a valid enumeration value for this field";
inline constexpr char16_t SDozRecordDeleted[] = u"This record has been deleted";
inline constexpr char16_t SDozRecordNotFound[] = u"Record %d not found";
inline constexpr char16_t SDozNotALinkField[] = u"Field %s is not a link field";

class TDozDataSet : public data::TDataSet {
 public:
  explicit TDozDataSet(rtl::TComponent* owner = nullptr);
  ~TDozDataSet() override;

  // ---- database and cursor ----
  int16_t Handle() const { return FTableHdl; }
  const String& DatabaseName() const { return FDatabaseName; }
  // A changed name (case-sensitive) closes an active dataset, forgets the database, drops one
  // trailing "\" and opens the dataset again.
  void SetDatabaseName(const String& value);
  // The database in use, found or made automatic and connected (ConnectDatabase).
  TDozDatabase* Database();
  // Finds the database by DatabaseName in the database list, or makes an automatic one on the
  // location DatabaseName; then connects it.
  void ConnectDatabase();
  void RegisterWithDatabase();
  void UnregisterFromDatabase();
  // The directory of the database ("\" for a single-file database; DatabaseName without one).
  String GetDatabaseDirectory();
  int16_t SessionHandle() const;
  // Raises the component error for a negative code with the dataset's session and the text.
  void CheckResult(int32_t code, std::u16string_view text) const;

  // ---- information ----
  int32_t TableLevel() const { return FTableLevel; }
  // "6.1.8/<engine version>"; assigning does nothing.
  String Version() const;
  void SetVersion(const String&) {}
  TDozFieldDefs& FieldDefsDoz() { return FFieldDefsDoz; }
  void SetFieldDefsDoz(TDozFieldDefs& value) { FFieldDefsDoz.Assign(value); }
  TDozForeignKeyDefs& ForeignKeyDefs() { return FForeignKeyDefs; }
  void SetForeignKeyDefs(const TDozForeignKeyDefs& value) { FForeignKeyDefs.Assign(value); }
  bool CacheBlobs() const { return FCacheBlobs; }
  // The engine's index specification of an index definition ("(expr)", or "${A},-${B}").
  static String BuildIndexSpec(const String& fields, data::TIndexOptions options,
                               const String& descFields);
  // Copies the settings of another dataset (Filtered; from a TDozDataSet also the database
  // name, caching, foreign keys, handlers, word filter and filter method).
  virtual void Assign(data::TDataSet& source);

  // ---- records and numbers ----
  int RecordCount() override;
  int RecNo() override;
  void SetRecNo(int value) override;
  bool IsSequenced() override;
  // Physical record number: 0 while inserting, -1 when empty.
  int32_t RecordNo();
  void SetRecordNo(int32_t value);
  bool BookmarkValid(const data::TBookmark& bookmark) override;
  // Both missing 0, only the first missing 1, only the second missing -1; else -1, 0, 1 by
  // the cursor's order.
  int CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) override;
  bool GetCurrentRecord(data::TRecordBuffer buffer) override;
  data::TField* CreateFieldOfType(data::TFieldType type, rtl::TComponent* owner) override;

  // ---- editing ----
  void SetFieldData(data::TField* field, const uint8_t* buffer) override;
  // Hands the active record to the cursor's edit buffer.
  void WriteRecord();
  // Writes the modified blob values of the active record into the cursor's edit buffer.
  void WriteBlobs();
  // Appends a copy of the current record (insert state, modified).
  void AppendCopy();
  // Appends `count` rows as Insert, `fill(row)` (which sets the new row's fields through them)
  // and Post would one after the other for row = 0 .. count - 1, and stands on the last. While
  // nobody needs to see the rows one by one (an append fill whose rows the engine stores as
  // written, controls disabled, no insert, post, scroll or calculation event, no field with a
  // change or validation event or a required value), the rows skip the dataset's states and
  // buffers and reach the engine in runs of appends that take the table's locks once; an error
  // then leaves the rows before it appended and the dataset in browse state. Otherwise each row
  // is inserted and posted in turn.
  void AppendRows(int32_t count, const std::function<void(int32_t row)>& fill);
  void Invalidate() { SetModified(true); }
  // Positions the cursor on the state's record and, while editing, hands the values over.
  void BeginStoredProcedure();
  // The engine deleted record `deletedRecNo` and moved `movedRecNo` into its number.
  virtual void RecordMoved(int32_t deletedRecNo, int32_t movedRecNo);
  // Releases engine handles the dataset keeps while closed; the database calls it before it
  // closes its session.
  virtual void ReleaseKeptResults() {}
  // After the cursor saw other users' changes: the buffers are read again around the record.
  void RefreshAfterChange();

  // ---- blobs ----
  // bmWrite and bmReadWrite need a writing state ("Dataset not in edit or insert mode").
  std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField* field, data::TBlobStreamMode mode) override;
  // Makes the field a link to the file (its name stored relative to the database's location).
  void LinkBlob(data::TField* field, const String& fileName);
  // The linked file's stored name in the active record; empty for embedded values.
  String GetLinkedBlobFileName(data::TField* field);
  // The cached value of a blob field in a record buffer, fetched when not loaded yet.
  std::vector<uint8_t>& GetBlobData(data::TField* field, data::TRecordBuffer buffer);
  void ReplaceBlobValue(data::TField* field, data::TRecordBuffer buffer, std::vector<uint8_t> bytes);
  // Writes count bytes at position; the value ends after them.
  void WriteBlobBytes(data::TField* field, data::TRecordBuffer buffer, size_t count, const uint8_t* source,
                      size_t position);
  // The cache entry of a field in a buffer; nullptr without a slot.
  TBlobInfo* BlobInfo(data::TField* field, data::TRecordBuffer buffer);
  bool IsBlobModified(data::TField* field, data::TRecordBuffer buffer);
  void ReleaseBlobCache(data::TRecordBuffer buffer);
  data::TRecordBuffer BlobStateBuffer() { return StateRecordBuffer(); }
  TDozDataType FieldDataTypeDoz(data::TField* field);

  // ---- link, relation and enumeration fields ----
  // The record id a link field holds in the state's record; "Field %s is not a link field" for
  // any other field.
  int32_t GetLinkData(data::TField* field);
  // Writes the record id (not null) and announces the change; the caller puts the dataset into
  // edit or insert state first.
  void SetLinkData(data::TField* field, int32_t recordId);
  // The ordinal of an enumeration value text; raises "Retrieving enumeration value %s".
  int32_t GetEnumValue(int16_t fieldNo, const String& enumStr);
  // The links of a relation field in a record buffer, loaded from the engine when not cached.
  TRelations& GetRelations(data::TField* field, data::TRecordBuffer buffer);
  // Frees the links cached for a buffer; the buffer has no slot afterwards.
  void ReleaseRelationCache(data::TRecordBuffer buffer);
  TResolveLinkEvent OnResolveLink;

  // ---- filters ----
  const String& FilterW() const { return Filter(); }
  void SetFilterText(const String& value) override;
  void SetFilterW(const String& value) { SetFilterText(value); }
  const String& WordFilter() const { return FWordFilter; }
  void SetWordFilter(const String& value);
  void SetFilterOptions(data::TFilterOptions options) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(data::TFilterRecordEvent handler) override;
  TDozFilterMethod FilterMethod = tfeDefault;
  // Gives the cursor the filter text, word filter and options; raises "Setting filter".
  virtual void ApplyFilter(const String& text, const String& wordFilter, data::TFilterOptions options);
  void UpdateFilter();
  // UpdateFilter as a table opens: a filter switched off that the cursor refuses is left for
  // its switching on, which reports it.
  void OpenFilter();

  // ---- search ----
  // Finds the first record whose fields hold the values by a condition the cursor evaluates.
  bool Locate(const String& keyFields, const data::Variant& keyValues, data::TLocateOptions options) override;
  // The values of resultFields in the first matching record, without moving; Null when none.
  data::Variant Lookup(const String& keyFields, const data::Variant& keyValues, const String& resultFields) override;
  // The condition FindByCondition gives the cursor for the fields and values.
  String BuildLocateCondition(const String& keyFields, const data::Variant& keyValues,
                              data::TLocateOptions options);

  // ---- procedural-language expressions on the active record ----
  // The value of an expression (a float, date-time, text or 64-bit integer; Null for null);
  // a compile or evaluation error raises ERuzozAZExpressionError.
  data::Variant CalcExpression(const String& expression);
  // True when the condition holds for the active record; "Evaluating condition '%s'" otherwise
  // for a condition the engine refuses.
  bool IsConditionValid(const String& condition);
  // Runs "field:=expression;" for each pair of the comma-separated lists on every record where
  // the procedural condition `filter` holds (empty: every record); the records changed. Raises
  // "Number of fields differs from number of expressions" for lists of different lengths.
  int32_t Replace(const String& filter, const String& fields, const String& expressions);

  // ---- files ----
  // Exports the records into a new file of the format through a batch move (DozBatchMove); the
  // number of records written.
  int32_t SaveToFile(const String& fileName, TDozTableFormat format);

  // ---- selections (the cursor's marks) ----
  void AddToSelection(int32_t recordNo);
  void AddToSelection(const String& filter);
  void RemoveFromSelection(int32_t recordNo);
  void RemoveFromSelection(const String& filter);
  void IntersectSelection(const String& filter);
  bool IsSelected(int32_t recordNo);
  void ClearSelection();
  // Shows only the selected records.
  void ActivateSelection();

  // ---- key state (the table component's key buffers) ----
  void SetKeyBuffer(TKeyIndex keyIndex, bool clear);

  // ---- definitions a table component reads (used by the definition collections) ----
  virtual void ReadForeignKeyDefs(TDozForeignKeyDefs& defs);
  // False when this dataset has no full-text indexes to read.
  virtual bool ReadFulltextIndexDefs(TDozFulltextIndexDefs&) { return false; }

  // ---- events ----
  TDozProgressEvent OnProgress;
  TDozWriteFieldErrorEvent OnWriteFieldError;
  bool ResolveAlways = false;

 protected:
  // The descendant connects its database and creates FTableHdl (raising on failure).
  virtual void OpenCursorHandle() {}
  void OpenCursor(bool infoQuery) override;

  // The engine's description of a column (DozTableGetFieldSpec).
  virtual int16_t ReadFieldSpec(int16_t fieldNo, doz::TDozFieldSpec& spec);

  // ---- the framework's protocol ----
  int RecordBufferSize() override;
  void RecordBufferAllocated(data::TRecordBuffer buffer) override;
  void RecordBufferFreeing(data::TRecordBuffer buffer) override;
  data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool doCheck) override;
  void GetBookmarkData(data::TRecordBuffer buffer, data::TBookmark& data) override;
  void SetBookmarkData(data::TRecordBuffer buffer, const data::TBookmark& data) override;
  data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer buffer) override;
  void SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag flag) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FTableHdl > 0; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const data::TBookmark& bookmark) override;
  void InternalSetToRecord(data::TRecordBuffer buffer) override;
  void InternalInitRecord(data::TRecordBuffer buffer) override { ClearRecordBuffer(buffer); }
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(data::TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  bool ReadFieldData(data::TField* field, data::TRecordBuffer record, data::TRecordBuffer buffer) override;
  bool ReadFieldText(data::TField* field, data::TRecordBuffer record, String& out) override;
  void WriteFieldData(data::TField* field, const uint8_t* buffer, data::TRecordBuffer record) override;
  data::TRecordBuffer CalcFieldArea(data::TRecordBuffer record) override;
  bool GetCanModify() const override { return FCanModify; }
  data::TRecordBuffer KeyBuffer() override;
  int RecordSize() override { return FRecordSize; }

  bool FindRecord(bool restart, bool goForward) override;
  // Moves by marks, to an end, or by delta until OnFilterRecord accepts; the last move's result.
  int32_t SkipToAccepted(int32_t delta, bool restart, bool useMarks);
  bool FindByCondition(const String& keyFields, const data::Variant& keyValues, data::TLocateOptions options);

  // Whether the cursor stands on the row a post in insert state wrote, so that the row read
  // back after the post may be the one written instead of a read (see KeepPostedRow); the
  // table component says so while it runs an append fill without a range, filter or master.
  virtual bool PostedRowStaysCurrent() const { return false; }

  // ---- record buffers ----
  data::TGetResult FetchRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool doCheck);
  void FillRecordBuffer(data::TRecordBuffer buffer);
  void ClearRecordBuffer(data::TRecordBuffer buffer);
  // Releases what a buffer's cache slots hold and marks them empty. (A buffer of a walk mostly
  // has neither slot: that is answered here, without a call per record.)
  void ReleaseRecordCaches(data::TRecordBuffer buffer) {
    if (buffer.size() < FRecBufSize) return;
    int32_t blobs, relations;
    std::memcpy(&blobs, buffer.data() + FBlobCacheOfs, 4);
    std::memcpy(&relations, buffer.data() + FRelationsOfs, 4);
    if (blobs == -1 && relations == -1) return;
    ReleaseFilledCaches(buffer);
  }
  void ReleaseFilledCaches(data::TRecordBuffer buffer);
  void PositionOnRecordNo(int32_t recNo);
  void UpdateSequenceNumbers();
  int32_t BufferRecNo(data::TRecordBuffer buffer) const;
  int32_t BufferSequenceNo(data::TRecordBuffer buffer) const;
  void SetBufferSequenceNo(data::TRecordBuffer buffer, int32_t value) const;
  bool BufferDeleted(data::TRecordBuffer buffer) const;

  // ---- field values ----
  // True when the field has a value in `record`; with a value buffer it is written there in
  // the framework's native layout.
  bool DecodeFieldValue(data::TField* field, data::TRecordBuffer buffer, data::TRecordBuffer record);
  // Writes the value (nullptr: null) into `record`; raises the framework errors for a time
  // precision other than 2..4 and an unknown enumeration text, leaving the field as it was.
  void EncodeFieldValue(data::TField* field, const uint8_t* buffer, data::TRecordBuffer record);

  // Resolves a link text to a record id of the field's linked table; false when it is refused.
  bool ResolveLink(int fieldNo, const String& text, int32_t& recordId);
  // The indication of a linked record through the cursor `table`; "(" id ")" when the engine
  // has none.
  String LinkIndication(int16_t table, int16_t fieldNo, int32_t recordId);
  // The text of a link or relation field in `record`; false when it has none.
  bool DecodeLinkText(data::TField* field, data::TRecordBuffer record, String& text);
  // Writes a link or relation text (nullptr: null) into `record`; a text naming no linked record
  // raises EConvertError and leaves the field as it was.
  void EncodeLinkValue(data::TField* field, const String* text, data::TRecordBuffer record);
  // Moves, adds and removes the relation-table rows of every relation field of the active
  // record as its cached links say (run when the record is written).
  void WriteRelationFields();

  // What a field number's column looks like in the record image (filled at open).
  struct TColumn {
    TDozDataType Type = dtUnknown;
    int32_t Position = 0;
    int32_t Size = 0;
    bool NullByte = false;
    int32_t Precision = 0;
    int32_t FieldSize = 0;            // the framework field's size (characters)
    std::vector<String> EnumValues;  // dtEnum: the values, 1-based ordinal n at n - 1
  };
  const TColumn* Column(int fieldNo) const {
    if (fieldNo < 1 || fieldNo > static_cast<int>(FColumns.size())) return nullptr;
    return &FColumns[static_cast<size_t>(fieldNo - 1)];
  }

  int16_t FTableHdl = 0;
  TDozDatabase* FDatabase = nullptr;
  TOutOfTableState FOutOfTableState = ootNone;
  int32_t FTableLevel = 0;
  bool FCanModify = false;
  uint16_t FRecordSize = 0;
  uint16_t FBlobCacheOfs = 0, FRelationsOfs = 0, FRecInfoOfs = 0, FRecBufSize = 0;
  int32_t FFilteredRecordCount = -1;
  bool FFilterUpdated = false;
  int32_t FCopyBaseRecordNo = 0;
  std::array<std::vector<uint8_t>, kKeyIndexCount> FKeyBuffers;
  TKeyIndex FCurrentKeyIndex = kiLookup;
  std::vector<uint8_t> FFieldBuffer;  // 512-byte work buffer while open

 private:
  void CountFilteredRecords();
  std::vector<uint8_t> LoadBlobValue(data::TField* field, data::TRecordBuffer buffer);
  int BlobFieldIndex(data::TField* field) const;
  int BlobFieldCount() const;
  std::vector<std::vector<TBlobInfo>> FBlobInfoList = std::vector<std::vector<TBlobInfo>>(100);
  std::unique_ptr<TRelations> LoadRelations(data::TField* field, data::TRecordBuffer buffer);
  void FreeAllRelations();
  // Relation slots: one array of TRelations (by field number - 1) per record buffer; an empty
  // array is a free slot.
  std::vector<std::vector<std::unique_ptr<TRelations>>> FRelationInfoList =
      std::vector<std::vector<std::unique_ptr<TRelations>>>(100);
  int32_t SetPosition(int32_t value, bool sequence);
  bool FCacheBlobs = true;
  String FDatabaseName;
  String FWordFilter;
  TDozFieldDefs FFieldDefsDoz;
  TDozForeignKeyDefs FForeignKeyDefs;
  std::vector<TColumn> FColumns;  // by field number - 1
  // No column the engine fills or changes when it stores a row (computed, auto-numbered, blob,
  // link, relation, GUID, ranged): a stored row is the bytes the post wrote.
  bool FStoredAsWritten = false;
  // The row the last post in insert state wrote, kept (FPostedRowKept) when it is the stored row
  // the cursor stands on (record FPostedRecNo), until the next fetch: the read back after the
  // post takes it instead of reading the row from the table.
  void KeepPostedRow();
  bool TakePostedRow(data::TRecordBuffer buffer);
  bool FPostedRowKept = false;
  int32_t FPostedRecNo = 0;
  std::vector<uint8_t> FPostedRow;
  // AppendRows: whether its rows may skip the dataset's states and buffers, and the row its
  // fill writes meanwhile (SetFieldData writes there while it is not empty).
  bool RowsAppendAsWritten();
  data::TRecordBuffer FAppendedRow;
};

}  // namespace components
