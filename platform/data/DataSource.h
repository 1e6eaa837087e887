// DataSource: TDataSource, the component between one dataset and the links of the controls and
// detail datasets that show it, and the links: TDataLink (a window of BufferCount records of the
// dataset's buffer ring, with the data events as virtual steps), TFieldDataLink (one field of
// one control), TDetailDataLink and TMasterDataLink (a detail that follows a master's fields).
// A data source drops its dataset on the dataset's removal notice; a link is detached when its
// data source goes, so no reference is left dangling.
#pragma once
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/DataTypes.h"
#include "platform/runtime/Component.h"

namespace data {

class TDataLink;
class TField;

// Calls `visit` for each item `list` held on entry that it still holds when its turn comes, last
// item first when `backwards`: a visit may add or remove items. The list's few items are copied
// onto the stack, not the heap (a walk tells its data sources twice a step).
template <class T, class Visit>
void VisitStillListed(const std::vector<T*>& list, bool backwards, Visit&& visit) {
  constexpr size_t kOnStack = 8;
  std::array<T*, kOnStack> onStack;
  std::vector<T*> onHeap;
  const size_t count = list.size();
  T* const* items = onStack.data();
  if (count <= kOnStack) {
    std::copy(list.begin(), list.end(), onStack.begin());
  } else {
    onHeap = list;
    items = onHeap.data();
  }
  for (size_t i = 0; i < count; ++i) {
    T* item = items[backwards ? count - 1 - i : i];
    if (std::find(list.begin(), list.end(), item) != list.end()) visit(item);
  }
}

using TNotifyEvent = std::function<void(rtl::TComponent* sender)>;
using TDataChangeEvent = std::function<void(TDataSource* sender, TField* field)>;

class TDataSource : public rtl::TComponent {
 public:
  explicit TDataSource(rtl::TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Raises "Circular datalinks are not allowed" when `dataSet` follows this data source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Controls put the dataset into edit state when the user starts typing.
  bool AutoEdit = true;
  // The dataset's state as this source shows it (dsInactive while disabled).
  TDataSetState State() const { return FState; }
  // Puts the dataset into edit state when AutoEdit allows and it is browsing.
  void Edit();
  // True when `dataSet` is, through master sources, linked to this data source.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }
  TDataLink* DataLinks(int index) const { return FDataLinks.at(static_cast<size_t>(index)); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;  // field and record changes, scrolls, data-set changes
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetState(TDataSetState value);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  // The dataset's field is leaving it (freed or moved): every link drops what it holds of it.
  void FieldRemoved(TField* field);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  TDataSetState FState = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  // Raises "DataSource cannot be changed" while DataSourceFixed.
  void SetDataSource(TDataSource* dataSource);
  bool DataSourceFixed = false;
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  // The data source is enabled and its dataset open.
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // The window: BufferCount records, RecordCount of them filled, ActiveRecord the current one
  // (setting it makes another buffered record current for a moment, as a grid does).
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int value);
  int RecordCount() const;
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  bool Bof() const;
  bool Eof() const;
  int MoveBy(int distance);

  // Starts editing (true when the dataset is in edit or insert state afterwards).
  bool Edit();
  // Asks the link to write its pending value into the record (deUpdateRecord).
  void UpdateRecord();

 protected:
  // ---- the steps the data events run ----
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
  // The dataset's `field` is leaving it, whatever the controls' state: forget it.
  virtual void FieldRemoved(TField* field) { (void)field; }
  int FirstRecord() const { return FFirstRecord; }

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateState();
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int FFirstRecord = 0;
  int FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

using TLinkNotifyEvent = std::function<void()>;

// The link of one data-aware control to one field.
class TFieldDataLink : public TDataLink {
 public:
  const String& FieldName() const { return FFieldName; }
  void SetFieldName(const String& name);
  // The bound field; nullptr while inactive or when the dataset has no such field.
  TField* Field() const { return FField; }
  // The control that owns the link (for focus requests); not owned.
  rtl::TComponent* Control = nullptr;
  bool CanModify() const;
  // The control's value changed: it will be written back on UpdateRecord.
  void Modified() { FModified = true; }
  // Discards the control's change and shows the field's value again.
  void Reset();
  bool IsModified() const { return FModified; }

  TLinkNotifyEvent OnDataChange;     // show the field's value
  TLinkNotifyEvent OnEditingChange;  // editing started or ended
  TLinkNotifyEvent OnUpdateData;     // write the control's value into the field
  TLinkNotifyEvent OnActiveChange;
  TLinkNotifyEvent OnFocusControl;  // the field asked for its control's focus

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  void FieldRemoved(TField* field) override;

 private:
  void UpdateField();
  String FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

// A link through which a detail dataset follows a data source; GetDetailDataSet names the
// detail for the linked-to test.
class TDetailDataLink : public TDataLink {
 public:
  TDataSet* DetailDataSet() const { return GetDetailDataSet(); }
};

// A detail dataset's link to its master: the master fields (";"-separated) are looked up when
// the master opens; OnMasterChange runs when the master scrolls or one of them changes,
// OnMasterDisable when the master closes.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* dataSet) : FDataSet(dataSet) {}
  const String& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const String& names);
  const std::vector<TField*>& Fields() const { return FFields; }

  TLinkNotifyEvent OnMasterChange;
  TLinkNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void FieldRemoved(TField* field) override;
  TDataSet* GetDetailDataSet() const override { return FDataSet; }

 private:
  TDataSet* FDataSet;
  String FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace data
