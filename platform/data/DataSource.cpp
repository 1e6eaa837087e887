/*
 * Carries a dataset's state and events to the links that show or follow it. An event enters
 * through TDataSource::DataEvent, passes to the listed links' own DataEvent, and ends in a virtual
 * step such as RecordChanged, which the field and master links override. State is derived instead
 * of passed: UpdateState works out the source's state from FEnabled and the dataset, and a link
 * works out its active and editing flags from that. Source and links hold plain pointers to each
 * other, so both ends of a connection must change together.
 */
#include "platform/data/DataSource.h"

#include <algorithm>

#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"

namespace data {

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(rtl::TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  BeginDestroy();
  // Dropped while the links are still listed, so a source showing an open dataset takes them
  // through their closing steps before they are detached.
  SetDataSet(nullptr);
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
}

void TDataSource::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == rtl::TOperation::opRemove && component == FDataSet) SetDataSet(nullptr);
}

// Climbs from a dataset to its master source, then to that source's dataset, and so on. If detail
// D follows this source, IsLinkedTo(D) is true and SetDataSet(D) is refused; a null dataset gives
// false, so detaching passes.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  while (dataSet) {
    const TDataSource* source = dataSet->GetDataSource();
    if (!source) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  // Checked before anything changes, so the old connection is intact when this raises.
  if (IsLinkedTo(dataSet)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    FDataSet->RemoveDataSource(this);
    FDataSet->RemoveFreeNotification(this);
  }
  FDataSet = dataSet;
  if (FDataSet) {
    FDataSet->FreeNotification(this);
    FDataSet->AddDataSource(this);
  }
  // Comes last, so links woken by a state change already find the new dataset through DataSet().
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  FEnabled = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  // FState is dsInactive while the source is disabled, so a disabled source does not start an edit
  // even when its dataset is browsing.
  if (AutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

void TDataSource::UpdateState() {
  SetState(FEnabled && FDataSet ? FDataSet->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
  if (value == FState) return;
  // Stored before the links are told, because TDataLink::UpdateState reads it. OnStateChange runs
  // after them and so finds the links already updated.
  FState = value;
  NotifyDataLinks(deUpdateState, 0);
  if (!Destroying() && OnStateChange) OnStateChange(this);
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  // Links may detach themselves while notified.
  VisitStillListed(FDataLinks, true, [&](TDataLink* link) { link->DataEvent(event, info); });
}

void TDataSource::FieldRemoved(TField* field) {
  // Bypasses DataEvent and its dsInactive test, since a link must drop the pointer even when
  // ordinary events are held back.
  VisitStillListed(FDataLinks, false, [&](TDataLink* link) { link->FieldRemoved(field); });
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the dsInactive test below; otherwise an inactive source could not become
  // active again.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
      // Only field and record changes carry a TField pointer in info. For a scroll it is a
      // distance, such as 1, which must not be cast, so the handler gets nullptr.
      if (OnDataChange)
        OnDataChange(this, event == deFieldChange || event == deRecordChange ? reinterpret_cast<TField*>(info)
                                                                              : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default: break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  FDataLinks.push_back(link);
  link->FDataSource = this;
  // UpdateRange, which the next line can reach through SetActive, reads the dataset's
  // FBufferCount, so that count is brought up to date first.
  if (FDataSet) FDataSet->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  link->FDataSource = nullptr;
  auto it = std::find(FDataLinks.begin(), FDataLinks.end(), link);
  if (it != FDataLinks.end()) FDataLinks.erase(it);
  // With FDataSource already null this makes the link inactive and ends its editing, running the
  // virtual steps for whichever flag changes.
  link->UpdateState();
  if (FDataSet && !Destroying()) FDataSet->UpdateBufferCount();
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
  // A derived link's overrides are gone by now: detach without running its steps.
  if (FDataSource) {
    TDataSource* source = FDataSource;
    FDataSource = nullptr;
    FActive = false;
    auto it = std::find(source->FDataLinks.begin(), source->FDataLinks.end(), this);
    if (it != source->FDataLinks.end()) source->FDataLinks.erase(it);
    // Follows the erase, so a recount through the source's links no longer meets this
    // half-destroyed one.
    if (source->FDataSet) source->FDataSet->UpdateBufferCount();
  }
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
  if (dataSource == FDataSource) return;
  if (DataSourceFixed) DatabaseError(SDataSourceChange, dataSource);
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (dataSource) dataSource->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool value) {
  if (FReadOnly == value) return;
  FReadOnly = value;
  UpdateState();
}

void TDataLink::UpdateState() {
  SetActive(FDataSource && FDataSource->FState != dsInactive);
  // Relies on FActive having been settled just above: only an active link is known to have a
  // source to read.
  SetEditing(FActive && (FDataSource->FState == dsEdit || FDataSource->FState == dsInsert ||
                         FDataSource->FState == dsSetKey) && !FReadOnly);
}

void TDataLink::SetActive(bool value) {
  if (FActive == value) return;
  FActive = value;
  // The window is placed before ActiveChanged runs, so an override can already ask for
  // ActiveRecord and RecordCount.
  if (value) UpdateRange(); else FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (FEditing == value) return;
  FEditing = value;
  EditingChanged();
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(1, value);
  if (FBufferCount == value) return;
  FBufferCount = value;
  if (TDataSet* ds = DataSet()) {
    ds->UpdateBufferCount();
    if (FActive) UpdateRange();
  }
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  // min is the lowest start that still reaches the active record; max is the highest that keeps
  // the window inside the ring without passing that record. With active record 7, a window of 5
  // and a ring of 10, min is 3 and max 5, so a start of 0 becomes 3 and a start of 6 becomes 5.
  int min = ds->FActiveRecord - FBufferCount + 1;
  if (min < 0) min = 0;
  int max = ds->FBufferCount - FBufferCount;
  if (max < 0) max = 0;
  if (max > ds->FActiveRecord) max = ds->FActiveRecord;
  // std::clamp needs its lower bound not to exceed the upper. Where the two limits conflict, min
  // wins and the active record stays in the window.
  FFirstRecord = std::clamp(FFirstRecord, min, std::max(min, max));
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!ds || !FActive) return 0;
  return std::min(ds->FRecordCount, FBufferCount);
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!ds || !FActive || FDataSource->FState == dsSetKey) return 0;
  // Turns a ring position into a window row: position 7 with FFirstRecord 3 is row 4.
  // SetActiveRecord adds the 3 back.
  return ds->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (ds && FActive && FDataSource->FState != dsSetKey) ds->SetActiveRecord(value + FFirstRecord);
}

bool TDataLink::Bof() const { return DataSet() && DataSet()->Bof(); }
bool TDataLink::Eof() const { return DataSet() && DataSet()->Eof(); }

int TDataLink::MoveBy(int distance) { return DataSet() ? DataSet()->MoveBy(distance) : 0; }

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // A dataset that enters edit state reports it back as deUpdateState, which sets FEditing, so the
  // flag is read only after the request.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent ignores field and record changes, so the control is not refreshed
  // from the record in the middle of its own write. It must be cleared on an exception too, or the
  // link would stay deaf to them.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      if (FDataSource->FState != dsSetKey) {
        TDataSet* ds = DataSet();
        int active = ds->FActiveRecord;
        // On a scroll the window start first moves by info; count is then the shift that brings
        // the active record back into view, and DataSetScrolled receives it. With start 3, a
        // window of 5, info -1 and active record 7, first is 2, last 6, count 1 and the start is 3
        // again.
        int first = FFirstRecord + (event == deDataSetScroll ? static_cast<int>(info) : 0);
        int last = first + FBufferCount - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        FFirstRecord = first + count;
        if (FFirstRecord < 0) FFirstRecord = 0;
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField**>(info)); break;
    case deFieldListChange: LayoutChanged(); break;
    default: break;
  }
}

// ---------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const String& name) {
  if (FFieldName == name) return;
  FFieldName = name;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !FFieldName.empty()) field = DataSet()->FindField(FFieldName);
  // CanModify depends on the field, so a new binding counts as an editing change. The refresh
  // below runs even for the same field, and a pending change is given up with it.
  if (field != FField) {
    FField = field;
    EditingChanged();
  }
  FModified = false;
  if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && FField && FField->CanModify(); }

void TFieldDataLink::Reset() {
  FModified = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::FocusControl(TField** field) {
  // The links share one TField pointer through this argument. Of two controls on a field under one
  // source, the one attached last answers, because NotifyDataLinks goes backwards.
  if (field && *field && *field == FField && OnFocusControl) {
    *field = nullptr;  // taken: no other control focuses
    OnFocusControl();
  }
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field stands for the whole record; the default DataSetChanged and DataSetScrolled
  // arrive here that way.
  if (!field || field == FField) {
    FModified = false;
    if (OnDataChange) OnDataChange();
  }
}

void TFieldDataLink::FieldRemoved(TField* field) {
  // Found again by name at the next layout change (EnableControls sends one).
  if (field == FField) FField = nullptr;
}

void TFieldDataLink::UpdateData() {
  // A pending change whose field has gone is dropped unwritten. If OnUpdateData throws, FModified
  // stays set and the value is still pending.
  if (FModified) {
    if (FField && OnUpdateData) OnUpdateData();
    FModified = false;
  }
}

// ---------------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetFieldNames(const String& names) {
  if (FFieldNames == names) return;
  FFieldNames = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      // A partly filled list is not kept, so the detail cannot follow on only some of its fields.
      FFields.clear();
      throw;
    }
  }
  // Only an open detail is told. OnMasterDisable also covers an open master whose field list came
  // out empty.
  if (FDataSet && FDataSet->Active() && !FDataSet->Destroying()) {
    if (Active() && !FFields.empty()) {
      if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
      OnMasterDisable();
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet && FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::FieldRemoved(TField* field) {
  // The master's fields are one list: when one goes, none is looked at until they are found
  // again (the master's next open or layout change).
  if (std::find(FFields.begin(), FFields.end(), field) != FFields.end()) FFields.clear();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || FFields.empty()) return;
  // A link without a detail dataset passes this test and still reports to OnMasterChange, unlike
  // in ActiveChanged.
  if (FDataSet && !FDataSet->Active()) return;
  if (!field || std::find(FFields.begin(), FFields.end(), field) != FFields.end())
    if (OnMasterChange) OnMasterChange();
}

}  // namespace data
