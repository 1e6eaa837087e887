// MemoryDataSet: a dataset over records held in memory, for the tests of the dataset framework
// and of every layer that works on datasets (windows, data-aware controls, reports) without an
// engine. It implements the whole record-buffer protocol the engine's datasets implement:
//  - a record buffer is the record image (per field a null byte and the field's native value),
//    the calculated-field area, then the record information: the bookmark flag (one byte:
//    0 current, 1 before first, 2 after last, 3 inserted) and the bookmark (the 32-bit physical
//    record number, given at insertion and never reused);
//  - GetRecord fetches in the current, next or prior mode, and for a filtered dataset (or a
//    detail of a master) repeats until a record is accepted; a record refused in the current
//    mode is an error, as the engine's datasets answer;
//  - blobs are read and written through streams; a record's pending blobs are kept until Post
//    and dropped by Cancel.
// Field definitions are added before the first open (AddFieldDef); the records survive Close.
// Test-only and header-only: the tests of every layer above include it.
#pragma once
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"
#include "platform/runtime/Format.h"

namespace data::doubles {

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(rtl::TComponent* owner = nullptr) : TDataSet(owner), FMasterLink(this) {
    FMasterLink.OnMasterChange = [this] { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this] { MasterChanged(); };
  }
  ~TMemoryDataSet() override {
    BeginDestroy();
    CloseBeforeDestroy();
  }

  // ---- set-up ----
  // Adds a field definition (only while closed).
  TFieldDef* AddFieldDef(const String& name, TFieldType type, int size = 0, bool required = false) {
    CheckInactive();
    return FieldDefs().Add(name, type, size, required);
  }
  bool ReadOnly = false;
  // Stored records (filters and master links not applied).
  int StoredCount() const { return static_cast<int>(FRows.size()); }

  // ---- master/detail ----
  TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  // Raises "Circular datalinks are not allowed" when `source` leads back to this dataset.
  void SetMasterSource(TDataSource* source) {
    if (IsLinkedTo(source)) DatabaseError(SCircularDataLink, this);
    FMasterLink.SetDataSource(source);
  }
  // The master's fields and this dataset's matching fields (";"-separated; empty detail fields
  // means the same names).
  void SetMasterFields(const String& fields) { FMasterLink.SetFieldNames(fields); }
  String DetailFields;
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  TMasterDataLink& MasterLink() { return FMasterLink; }

  // ---- key search (the key state) ----
  // The fields FindKey and GotoKey compare, ";"-separated.
  String KeyFieldNames;
  // Enters the key state on an emptied key buffer; field writes go to it until Post or Cancel.
  void SetKey() {
    CheckBrowseMode();
    FKeyBuffer.assign(static_cast<size_t>(RecordBufferSize()), 0);
    SetState(dsSetKey);
    DataEvent(deDataSetChange);
  }
  // Ends the key state and moves to the first record whose key fields hold the key buffer's values.
  bool GotoKey() {
    CheckBrowseMode();
    std::vector<TField*> keys;
    GetFieldList(keys, KeyFieldNames);
    std::vector<Variant> values;
    EvaluateOnRecord(FKeyBuffer, [&] {
      for (TField* key : keys) values.push_back(key->Value());
      return true;
    });
    return Locate(KeyFieldNames, values.size() == 1 ? values[0] : Variant::Array(values), {});
  }
  // Assigns the constants to the key fields in the key state, then GotoKey.
  bool FindKey(const TConstList& values) {
    CheckBrowseMode();
    std::vector<TField*> keys;
    GetFieldList(keys, KeyFieldNames);
    if (values.size() > keys.size()) DatabaseError(u"Too many key values", this);
    FKeyBuffer.assign(static_cast<size_t>(RecordBufferSize()), 0);
    TDataSetState old = SetTempState(dsSetKey);
    try {
      for (size_t i = 0; i < values.size(); ++i) keys[i]->AssignValue(values[i]);
    } catch (...) {
      RestoreState(old);
      throw;
    }
    RestoreState(old);
    return GotoKey();
  }

  int RecordCount() override {
    CheckActive();
    if (!Restricted()) return StoredCount();
    std::vector<uint8_t> scratch(static_cast<size_t>(RecordBufferSize()), 0);
    int count = 0;
    for (size_t i = 0; i < FRows.size(); ++i)
      if (Accepts(i, scratch)) ++count;
    return count;
  }

  int RecNo() override {
    CheckActive();
    if (State() == dsInsert || IsEmpty()) return -1;
    int index = IndexOfId(BookmarkOf(ActiveBuffer()));
    if (!Restricted()) return index + 1;
    std::vector<uint8_t> scratch(static_cast<size_t>(RecordBufferSize()), 0);
    int n = 0;
    for (int i = 0; i <= index; ++i)
      if (Accepts(static_cast<size_t>(i), scratch)) ++n;
    return n;
  }

  // Moves to the value-th visible record; raises "Record <n> not found" outside 1..RecordCount.
  void SetRecNo(int value) override {
    CheckBrowseMode();
    std::vector<uint8_t> scratch(static_cast<size_t>(RecordBufferSize()), 0);
    int index = -1;
    for (int i = 0, n = 0; i < static_cast<int>(FRows.size()) && index < 0; ++i)
      if (Accepts(static_cast<size_t>(i), scratch) && ++n == value) index = i;
    if (index < 0) DatabaseErrorFmt(u"Record %d not found", {value}, this);
    DoBeforeScroll();
    FCursor = index;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }

  bool BookmarkValid(const TBookmark& bookmark) override {
    return bookmark.size() == 4 && IndexOfId(Decode(bookmark)) >= 0;
  }

  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    int x = IndexOfId(Decode(a)), y = IndexOfId(Decode(b));
    return x < y ? -1 : (x > y ? 1 : 0);
  }

  std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    int slot = field->FieldNo() - 1;
    if (mode != bmRead) return std::make_unique<BlobWriter>(*this, slot);
    auto stream = std::make_unique<rtl::TMemoryStream>();
    if (const std::vector<uint8_t>* bytes = BlobOf(StateRecordBuffer(), slot))
      if (!bytes->empty()) stream->WriteBuffer(bytes->data(), static_cast<int64_t>(bytes->size()));
    stream->SetPosition(0);
    return stream;
  }

 protected:
  // ---- the protocol ----
  int RecordBufferSize() override { return FImageSize + CalcFieldsSize() + kInfoSize; }

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    std::vector<uint8_t> local;
    if (buffer.empty()) {
      local.assign(static_cast<size_t>(RecordBufferSize()), 0);
      buffer = local;
    }
    const int n = static_cast<int>(FRows.size());
    for (;;) {
      TGetResult result = grOK;
      switch (mode) {
        case gmCurrent:
          if (FCursor < 0) result = grBOF;
          else if (FCursor >= n) result = grEOF;
          break;
        case gmNext:
          if (FCursor < n) ++FCursor;
          if (FCursor >= n) result = grEOF;
          break;
        case gmPrior:
          if (FCursor >= 0) --FCursor;
          if (FCursor < 0) result = grBOF;
          break;
      }
      if (result != grOK) return result;
      if (Accepts(static_cast<size_t>(FCursor), buffer)) return grOK;
      if (mode == gmCurrent) {
        if (doCheck) DatabaseError(u"The current record is not accepted by the filter", this);
        return grError;
      }
    }
  }

  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override {
    data.assign(buffer.begin() + InfoAt() + 1, buffer.begin() + InfoAt() + 5);
  }
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override {
    if (data.size() == 4) std::memcpy(buffer.data() + InfoAt() + 1, data.data(), 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[static_cast<size_t>(InfoAt())]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    buffer[static_cast<size_t>(InfoAt())] = flag;
  }

  void InternalInitFieldDefs() override {
    if (FieldDefs().Count() == 0) DatabaseError(u"No field definitions", this);
  }

  void InternalOpen() override {
    InternalInitFieldDefs();
    FieldDefs().SetUpdated(true);
    FOffsets.clear();
    FImageSize = 0;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      TFieldDef* def = FieldDefs().Items(i);
      def->SetFieldNo(i + 1);
      FOffsets.push_back(FImageSize);
      FImageSize += 1 + NativeDataSize(def->DataType(), def->Size());
    }
    for (Row& row : FRows) {
      row.Image.resize(static_cast<size_t>(FImageSize), 0);
      row.Blobs.resize(FOffsets.size());
    }
    SetBookmarkSize(4);
    FCursor = -1;
    FOpen = true;
  }
  void InternalClose() override {
    FOpen = false;
    FPending.clear();
  }
  bool IsCursorOpen() const override { return FOpen; }

  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = static_cast<int>(FRows.size()); }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int index = IndexOfId(Decode(bookmark));
    if (index < 0) DatabaseError(SRecordNotFound, this);
    FCursor = index;
  }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    int index = IndexOfId(BookmarkOf(buffer));
    if (index >= 0) FCursor = index;
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    std::memset(buffer.data(), 0, buffer.size());
    FPending.clear();
  }
  void InternalEdit() override { FPending.clear(); }
  void InternalCancel() override { FPending.clear(); }

  void InternalPost() override {
    TDataSet::InternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == dsEdit) {
      int index = IndexOfId(BookmarkOf(buffer));
      if (index < 0) DatabaseError(SRecordNotFound, this);
      Row& row = FRows[static_cast<size_t>(index)];
      row.Image.assign(buffer.begin(), buffer.begin() + FImageSize);
      ApplyPending(row);
      FCursor = index;
      return;
    }
    Row row;
    row.Id = ++FLastId;
    row.Image.assign(buffer.begin(), buffer.begin() + FImageSize);
    row.Blobs.resize(FOffsets.size());
    for (TField* field : AutoIncFields())
      if (!RawHasValue(row.Image, field->FieldNo() - 1)) {
        row.Image[static_cast<size_t>(FOffsets[static_cast<size_t>(field->FieldNo() - 1)])] = 1;
        std::memcpy(row.Image.data() + FOffsets[static_cast<size_t>(field->FieldNo() - 1)] + 1, &row.Id, 4);
      }
    ApplyPending(row);
    int at = static_cast<int>(FRows.size());
    if (GetBookmarkFlag(buffer) == bfInserted) {
      int before = IndexOfId(BookmarkOf(buffer));
      if (before >= 0) at = before;
    }
    if (at == static_cast<int>(FRows.size()) && !FIndexStale)
      FIndex[row.Id] = at;
    else
      FIndexStale = true;
    FRows.insert(FRows.begin() + at, std::move(row));
    FCursor = at;
  }

  void InternalDelete() override {
    if (ReadOnly) DatabaseError(SDataSetReadOnly, this);
    if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size())) DatabaseError(SRecordNotFound, this);
    FRows.erase(FRows.begin() + FCursor);
    FIndexStale = true;
  }

  bool GetCanModify() const override { return !ReadOnly; }
  bool GetCurrentRecord(TRecordBuffer buffer) override {
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    int index = IndexOfId(BookmarkOf(ActiveBuffer()));
    if (index < 0) return false;
    const Row& row = FRows[static_cast<size_t>(index)];
    std::memcpy(buffer.data(), row.Image.data(), std::min(buffer.size(), row.Image.size()));
    return true;
  }
  int RecordSize() override { return FImageSize; }
  TRecordBuffer KeyBuffer() override { return FKeyBuffer; }

  bool ReadFieldData(TField* field, TRecordBuffer record, TRecordBuffer buffer) override {
    size_t slot = static_cast<size_t>(field->FieldNo() - 1);
    if (slot >= FOffsets.size()) return false;
    if (IsBlobType(field->DataType())) {
      const std::vector<uint8_t>* bytes = BlobOf(record, static_cast<int>(slot));
      return bytes && !bytes->empty();
    }
    size_t at = static_cast<size_t>(FOffsets[slot]);
    if (record[at] == 0) return false;
    if (!buffer.empty())
      std::memcpy(buffer.data(), record.data() + at + 1,
                  std::min(buffer.size(), static_cast<size_t>(field->DataSize())));
    return true;
  }

  void WriteFieldData(TField* field, const uint8_t* buffer, TRecordBuffer record) override {
    size_t slot = static_cast<size_t>(field->FieldNo() - 1);
    size_t at = static_cast<size_t>(FOffsets.at(slot));
    size_t size = static_cast<size_t>(NativeDataSize(FieldDefs().Items(static_cast<int>(slot))->DataType(),
                                                     FieldDefs().Items(static_cast<int>(slot))->Size()));
    record[at] = buffer ? 1 : 0;
    if (buffer)
      std::memcpy(record.data() + at + 1, buffer, size);
    else
      std::memset(record.data() + at + 1, 0, size);
  }

  TRecordBuffer CalcFieldArea(TRecordBuffer record) override {
    return record.subspan(static_cast<size_t>(FImageSize), static_cast<size_t>(CalcFieldsSize()));
  }

 private:
  static constexpr int kInfoSize = 5;  // bookmark flag, 4-byte bookmark
  struct Row {
    int32_t Id = 0;
    std::vector<uint8_t> Image;
    std::vector<std::optional<std::vector<uint8_t>>> Blobs;
  };

  // Writes a blob into the pending record when the stream is freed.
  class BlobWriter : public rtl::TMemoryStream {
   public:
    BlobWriter(TMemoryDataSet& owner, int slot) : FOwner(owner), FSlot(slot) {}
    ~BlobWriter() override {
      FOwner.FPending[FSlot].assign(Memory(), Memory() + Size());
    }

   private:
    TMemoryDataSet& FOwner;
    int FSlot;
  };

  static bool IsBlobType(TFieldType type) {
    return type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftGraphic ||
           type == ftFmtMemo || type == ftBytes || type == ftVarBytes || type == ftTypedBinary;
  }
  int InfoAt() const { return FImageSize + CalcFieldsSize(); }
  static int32_t Decode(const TBookmark& bookmark) {
    int32_t id = 0;
    if (bookmark.size() == 4) std::memcpy(&id, bookmark.data(), 4);
    return id;
  }
  int32_t BookmarkOf(TRecordBuffer buffer) const {
    int32_t id = 0;
    std::memcpy(&id, buffer.data() + InfoAt() + 1, 4);
    return id;
  }
  // Position of a record number; the map is rebuilt after inserts and deletes in the middle.
  int IndexOfId(int32_t id) const {
    if (FIndexStale) {
      FIndex.clear();
      for (size_t i = 0; i < FRows.size(); ++i) FIndex[FRows[i].Id] = static_cast<int>(i);
      FIndexStale = false;
    }
    auto it = FIndex.find(id);
    return it == FIndex.end() ? -1 : it->second;
  }
  bool RawHasValue(const std::vector<uint8_t>& image, int slot) const {
    return image[static_cast<size_t>(FOffsets[static_cast<size_t>(slot)])] != 0;
  }
  std::vector<TField*> AutoIncFields() const {
    std::vector<TField*> fields;
    for (int i = 0; i < FieldCount(); ++i)
      if (Fields(i)->DataType() == ftAutoInc && Fields(i)->FieldNo() > 0) fields.push_back(Fields(i));
    return fields;
  }
  void ApplyPending(Row& row) {
    for (auto& [slot, bytes] : FPending) row.Blobs[static_cast<size_t>(slot)] = std::move(bytes);
    FPending.clear();
  }
  // The blob a record buffer shows: the pending one of the record being edited, else the stored.
  const std::vector<uint8_t>* BlobOf(TRecordBuffer record, int slot) {
    if (record.empty()) return nullptr;
    bool editing = (State() == dsEdit || State() == dsInsert) && record.data() == ActiveBuffer().data();
    if (editing) {
      auto it = FPending.find(slot);
      if (it != FPending.end()) return &it->second;
      if (State() == dsInsert) return nullptr;
    }
    int index = IndexOfId(BookmarkOf(record));
    if (index < 0) return nullptr;
    const auto& blob = FRows[static_cast<size_t>(index)].Blobs[static_cast<size_t>(slot)];
    return blob ? &*blob : nullptr;
  }

  // Filters or a master link restrict the visible records.
  bool Restricted() const {
    return (Filtered() && OnFilterRecord()) || (FMasterLink.Active() && !FMasterLink.Fields().empty());
  }
  // Fills `buffer` with stored record `index` and answers whether it is visible.
  bool Accepts(size_t index, TRecordBuffer buffer) {
    const Row& row = FRows[index];
    std::memcpy(buffer.data(), row.Image.data(), row.Image.size());
    SetBookmarkFlag(buffer, bfCurrent);
    std::memcpy(buffer.data() + InfoAt() + 1, &row.Id, 4);
    GetCalcFields(buffer);
    if (FMasterLink.Active() && !FMasterLink.Fields().empty() && !MatchesMaster(buffer)) return false;
    return !Filtered() || FilterAccepts(buffer);
  }
  bool MatchesMaster(TRecordBuffer buffer) {
    std::vector<TField*> detail;
    GetFieldList(detail, DetailFields.empty() ? FMasterLink.FieldNames() : DetailFields);
    const auto& master = FMasterLink.Fields();
    return EvaluateOnRecord(buffer, [&] {
      for (size_t i = 0; i < master.size() && i < detail.size(); ++i)
        if (!(detail[i]->Value() == master[i]->Value())) return false;
      return true;
    });
  }
  void MasterChanged() {
    if (Active()) First();
  }

  std::vector<Row> FRows;
  mutable std::unordered_map<int32_t, int> FIndex;  // record number -> position in FRows
  mutable bool FIndexStale = false;
  std::vector<int> FOffsets;  // per field definition: its null byte in the record image
  int FImageSize = 0;
  int FCursor = -1;  // -1 before the first record, FRows.size() after the last
  int32_t FLastId = 0;
  bool FOpen = false;
  std::map<int, std::vector<uint8_t>> FPending;  // blobs written since Edit / Insert
  std::vector<uint8_t> FKeyBuffer;  // the record buffer the key state writes
  TMasterDataLink FMasterLink;
};

// The numbered table many tests use: ID (integer) 1..count and NAME (string of 10) "N001",
// "N002", ...; left open on the first record.
inline void FillNumbers(TMemoryDataSet& ds, int count) {
  ds.AddFieldDef(u"ID", ftInteger);
  ds.AddFieldDef(u"NAME", ftString, 10);
  ds.Open();
  for (int id = 1; id <= count; ++id) ds.AppendRecord({id, rtl::Format(u"N%.3d", {id})});
  ds.First();
}

}  // namespace data::doubles
