#include "platform/data/DataSet.h"

#include <algorithm>
#include <cstring>

#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"

namespace data {

namespace {
bool SameValue(const Variant& a, const Variant& b, TLocateOptions options) {
  if (a.IsClear() || b.IsClear()) return a.IsClear() == b.IsClear();
  if (a.VarType() == varString || b.VarType() == varString) {
    String x = a.AsString(), y = b.AsString();
    if (options.Contains(loPartialKey) && x.size() >= y.size()) x.resize(y.size());
    return options.Contains(loCaseInsensitive) ? rtl::AnsiSameText(x, y) : x == y;
  }
  return a == b;
}
}  // namespace

TDataSet::TDataSet(rtl::TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  BeginDestroy();
  // The protocol is gone with the descendant: descendants close in their own destructor
  // (CloseBeforeDestroy); here only the framework's own parts are released.
  FState = dsInactive;
  FActive = false;
  FBuffers.clear();
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  // Fields owned elsewhere stay, without dataset; owned ones go with the component tree.
  for (TField* field : FFields) field->FDataSet = nullptr;
  FFields.clear();
}

void TDataSet::CloseBeforeDestroy() {
  if (!Active() && !FActive) return;
  try {
    SetActive(false);
  } catch (...) {
    // A failing close handler must not keep the cursor of a dataset that goes away.
    FState = dsInactive;
    FreeBuffers();
    FActive = false;
    if (IsCursorOpen()) InternalClose();
  }
}

void TDataSet::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == rtl::TOperation::opRemove) {
    auto it = std::find(FFields.begin(), FFields.end(), component);
    if (it != FFields.end()) RemoveField(*it);
  }
}

// ---------------------------------------------------------------- opening and closing

void TDataSet::RaiseClosed() const {
  DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (FState != dsInactive && FState != dsOpening) DatabaseError(SDataSetOpen, this);
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Fire(BeforeOpen);
    try {
      OpenCursor(false);
    } catch (...) {
      if (FState == dsOpening) {
        FState = dsInactive;
        CloseCursor();
      }
      throw;
    }
    OpenCursorComplete();
  } else {
    Fire(BeforeClose);
    SetState(dsInactive);
    CloseCursor();
    Fire(AfterClose);
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
    return;
  }
  FState = dsOpening;
  FInternalOpenComplete = false;
  DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  FDefaultFields = FFields.empty();
  InternalOpen();
  if (FDefaultFields) CreateDefaultFields();
  BindFields(true);
  FActive = true;
  FInternalOpenComplete = true;
  FBufferSize = RecordBufferSize();
  FBOF = true;
  FEOF = true;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  UpdateBufferCount();
  FBOF = true;
}

void TDataSet::OpenCursorComplete() {
  SetState(dsBrowse);
  Fire(AfterOpen);
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  FreeBuffers();
  FActive = false;
  if (IsCursorOpen()) InternalClose();
  BindFields(false);
  if (FDefaultFields) DestroyDefaultFields();
  FDefaultFields = false;
  FModified = false;
  FBOF = FEOF = true;
}

void TDataSet::UpdateFieldDefs() {
  if (FFieldDefs.Updated()) return;
  if (Active() || IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    // A cursor opened only to read the definitions is closed again, also after a failure.
    try {
      OpenCursor(true);
    } catch (...) {
      CloseCursor();
      throw;
    }
    CloseCursor();
  }
  FFieldDefs.SetUpdated(true);
}

void TDataSet::CreateDefaultFields() {
  FFieldDefs.SetUpdated(false);
  UpdateFieldDefs();
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TFieldDef* def = FFieldDefs.Items(i);
    if (def->DataType() == ftUnknown) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyDefaultFields() {
  std::vector<TField*> owned;
  for (TField* field : FFields)
    if (field->Owner() == this) owned.push_back(field);
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
}

void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  FHasLookups = false;
  if (binding && !FDefaultFields) {
    FFieldDefs.SetUpdated(false);
    UpdateFieldDefs();
  }
  for (TField* field : FFields) {
    if (!binding) {
      field->FFieldNo = 0;
      field->FOffset = 0;
      continue;
    }
    if (field->FFieldKind == fkCalculated || field->FFieldKind == fkLookup) {
      field->FFieldNo = -1;
      field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += field->DataSize() + 1;
      if (field->FFieldKind == fkLookup) FHasLookups = true;
      continue;
    }
    TFieldDef* def = FFieldDefs.Find(field->FFieldName);
    if (!def) DatabaseErrorFmt(SFieldNotFound, {field->FFieldName}, this);
    if (def->DataType() != field->DataType() &&
        !(def->DataType() == ftFixedChar && field->DataType() == ftString) &&
        !(def->DataType() == ftCurrency && field->DataType() == ftFloat))
      DatabaseErrorFmt(SFieldTypeMismatch, {field->DisplayName(), FieldTypeName(field->DataType()),
                                            FieldTypeName(def->DataType())}, this);
    field->FFieldNo = def->FieldNo();
  }
}

// ---------------------------------------------------------------- fields

TField* TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) DatabaseError(SFieldIndexError, this);
  return FFields[static_cast<size_t>(index)];
}

TField* TDataSet::FindField(const String& fieldName) const {
  for (TField* field : FFields)
    if (rtl::AnsiSameText(field->FFieldName, fieldName)) return field;
  return nullptr;
}

TField* TDataSet::FieldByName(const String& fieldName) const {
  TField* field = FindField(fieldName);
  if (!field) DatabaseErrorFmt(SFieldNotFound, {fieldName}, this);
  return field;
}

int TDataSet::IndexOfField(const TField* field) const {
  auto it = std::find(FFields.begin(), FFields.end(), field);
  return it == FFields.end() ? -1 : static_cast<int>(it - FFields.begin());
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const String& fieldNames) const {
  list.clear();
  for (const String& name : SplitFieldNames(fieldNames)) list.push_back(FieldByName(name));
}

void TDataSet::GetFieldNames(rtl::TStringList& list) const {
  list.Clear();
  for (TField* field : FFields) list.Add(field->FFieldName);
}

Variant TDataSet::FieldValues(const String& fieldNames) const {
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<Variant> values;
  for (TField* f : fields) values.push_back(f->Value());
  return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(const String& fieldNames, const Variant& value) {
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  if (fields.size() == 1 && !value.IsArray()) {
    fields[0]->SetValue(value);
    return;
  }
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(value[static_cast<int>(i)]);
}

void TDataSet::AddField(TField* field) {
  if (FindField(field->FFieldName) && !field->FFieldName.empty())
    DatabaseErrorFmt(SDuplicateFieldName, {field->FFieldName}, this);
  FFields.push_back(field);
  field->FDataSet = this;
  field->FreeNotification(this);
  DataEvent(deFieldListChange);
}

void TDataSet::RemoveField(TField* field) {
  auto it = std::find(FFields.begin(), FFields.end(), field);
  if (it == FFields.end()) return;
  FFields.erase(it);
  field->FDataSet = nullptr;
  field->RemoveFreeNotification(this);
  // Links that hold the field forget it now, also while controls are disabled (when no data
  // event reaches them): a detail's master link would otherwise call through a freed field.
  std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) source->FieldRemoved(field);
  if (!Destroying()) DataEvent(deFieldListChange);
}

TField* TDataSet::CreateFieldOfType(TFieldType type, rtl::TComponent* owner) {
  return data::CreateFieldOfType(type, owner);
}

// ---------------------------------------------------------------- the buffer ring

void TDataSet::UpdateBufferCount() {
  if (!FActive) return;
  int count = 1;
  for (TDataSource* source : FDataSources)
    for (TDataLink* link : source->FDataLinks) count = std::max(count, link->FBufferCount);
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int value) {
  if (value == FBufferCount && !FBuffers.empty()) return;
  int drop = 0;  // records dropped at the front when the ring shrinks
  if (value < FRecordCount) {
    drop = std::max(0, FActiveRecord - value + 1);
    for (int i = 0; i < drop; ++i) MoveBuffer(0, FBufferCount);
    FActiveRecord -= drop;
    FRecordCount = std::min(FRecordCount - drop, value);
    FCurrentRecord = -1;
  }
  // Keep the records, then the scratch buffer, resized.
  std::vector<std::vector<uint8_t>> buffers;
  for (int i = 0; i < std::min(FRecordCount, value); ++i) buffers.push_back(std::move(FBuffers[static_cast<size_t>(i)]));
  for (size_t i = static_cast<size_t>(std::min(FRecordCount, value)); i < FBuffers.size(); ++i)
    if (static_cast<int>(buffers.size()) <= value) buffers.push_back(std::move(FBuffers[i]));
    else RecordBufferFreeing(FBuffers[i]);
  while (static_cast<int>(buffers.size()) < value + 1) {
    buffers.emplace_back(static_cast<size_t>(FBufferSize), 0);
    RecordBufferAllocated(buffers.back());
  }
  FBuffers = std::move(buffers);
  int oldCount = FBufferCount;
  FBufferCount = value;
  if (drop > 0)
    for (TDataSource* source : FDataSources)
      for (TDataLink* link : source->FDataLinks) link->FFirstRecord = std::max(0, link->FFirstRecord - drop);
  if (value > oldCount && FState != dsInsert) GetNextRecords();
}

void TDataSet::FreeBuffers() {
  for (auto& buffer : FBuffers) RecordBufferFreeing(buffer);
  FBuffers.clear();
  FRingDeferred = false;
  FBufferCount = 0;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FCalcBuffer = {};
  FFilterBuffer = {};
}

TRecordBuffer TDataSet::TempBuffer() { return Buffers(FRecordCount); }

void TDataSet::SetActiveRecord(int index) {
  if (index >= 0 && index < std::max(FRecordCount, 1)) FActiveRecord = index;
}

void TDataSet::RotateBuffer(int curIndex, int newIndex) {
  // Only the buffers between the two places shift: an insert or a post moves a buffer by one
  // or two places however long the ring is.
  const auto at = [this](int index) { return FBuffers.begin() + index; };
  if (curIndex > newIndex)
    std::rotate(at(newIndex), at(curIndex), at(curIndex + 1));
  else if (curIndex < newIndex)
    std::rotate(at(curIndex), at(curIndex + 1), at(newIndex + 1));
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::ClearBuffers() {
  FRingDeferred = false;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  TRecordBuffer buffer = Buffers(index);
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    if (FState == dsInsert && FCurrentRecord == FActiveRecord &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  bool ok = GetRecord(Buffers(FRecordCount), mode, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else if (FRecordCount < FBufferCount) {
      ++FRecordCount;
    } else {
      MoveBuffer(0, FRecordCount);
    }
    FCurrentRecord = FRecordCount - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  bool ok = GetRecord(Buffers(FRecordCount), gmPrior, true) == grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode mode) {
  const int count = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  if (!ResyncActive(mode)) return;
  FillAround(count);
}

bool TDataSet::ResyncActive(TResyncMode mode) {
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(TempBuffer(), gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(TempBuffer(), gmCurrent, false) != grOK &&
             GetRecord(TempBuffer(), gmNext, false) != grOK &&
             GetRecord(TempBuffer(), gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return false;
  }
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  return true;
}

void TDataSet::FillAround(int count) {
  FRingDeferred = false;
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

void TDataSet::ResyncAfterPost() {
  // With the controls disabled nobody looks at the records around the active one until the
  // last EnableControls: the ring is filled there once instead of after every post.
  if (FDisableCount == 0 || FBufferCount <= 1) {
    Resync({});
    return;
  }
  const int count = FRingDeferred ? FDeferredActive : FActiveRecord;
  if (!ResyncActive({})) return;
  FRingDeferred = true;
  FDeferredActive = count;
  DataEvent(deDataSetChange);
}

void TDataSet::FillDeferredRing() {
  const int count = FRecordCount <= 1 ? FDeferredActive : FActiveRecord;
  UpdateCursorPos();
  if (ResyncActive({})) FillAround(count);
}

// ---------------------------------------------------------------- navigation

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll); }

void TDataSet::First() { ScrollToEnd(true); }
void TDataSet::Last() { ScrollToEnd(false); }

void TDataSet::ScrollToEnd(bool first) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    if (first) {
      InternalFirst();
      GetNextRecord();
      GetNextRecords();
    } else {
      InternalLast();
      GetPriorRecord();
      GetPriorRecords();
    }
  } catch (...) {
    (first ? FBOF : FEOF) = true;
    DataEvent(deDataSetChange);
    throw;
  }
  (first ? FBOF : FEOF) = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    int scrolled = 0;
    try {
      while (distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          bool full = FRecordCount >= FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (full)
            --scrolled;
          else
            FActiveRecord = FRecordCount - 1;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          bool full = FRecordCount >= FBufferCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (full) ++scrolled;
          FActiveRecord = 0;
        }
        ++distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scrolled);
      throw;
    }
    DataEvent(deDataSetScroll, scrolled);
    DoAfterScroll();
  }
  return result;
}

int TDataSet::RecordCount() { return -1; }

int TDataSet::RecNo() { return -1; }

void TDataSet::SetRecNo(int) {}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  Fire(AfterRefresh);
}

// ---------------------------------------------------------------- bookmarks

bool TDataSet::BookmarkAvailable() {
  return Active() && FRecordCount > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) { return !bookmark.empty(); }

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())   ? -1
         : std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()) ? 1
                                                                                : 0;
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (rtl::EDatabaseError& e) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) rtl::Abort();
      // daRetry: run it again.
    }
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  FModified = false;
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Insert() {
  BeginInsertAppend();
  // GetBookmark's answer, in memory the dataset keeps instead of memory made for each insert.
  FInsertBefore.clear();
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), FInsertBefore);
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FRecordCount == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, FInsertBefore);
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = Buffers(0);
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalLast();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields)
    if (field->Required && !field->ReadOnly && field->FFieldKind == fkData && field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, this);
    }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::Post() {
  UpdateRecord();
  switch (FState) {
    case dsEdit:
    case dsInsert:
      DataEvent(deCheckBrowseMode);
      Fire(BeforePost);
      CheckOperation([this] { InternalPost(); }, OnPostError);
      SetState(dsBrowse);
      ResyncAfterPost();
      Fire(AfterPost);
      break;
    case dsSetKey: EndKeyState(); break;
    default: break;
  }
}

void TDataSet::Cancel() {
  switch (FState) {
    case dsEdit:
    case dsInsert: {
      DataEvent(deCheckBrowseMode);
      Fire(BeforeCancel);
      bool scrolls = FState == dsInsert;
      if (scrolls) DoBeforeScroll();
      UpdateCursorPos();
      InternalCancel();
      SetState(dsBrowse);
      Resync({});
      Fire(AfterCancel);
      if (scrolls) DoAfterScroll();
      break;
    }
    case dsSetKey: EndKeyState(); break;
    default: break;
  }
}

void TDataSet::EndKeyState() {
  DataEvent(deCheckBrowseMode);
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  Resync({});
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::SetFields(const TConstList& values) {
  for (size_t i = 0; i < values.size(); ++i) Fields(static_cast<int>(i))->AssignValue(values[i]);
}

void TDataSet::InsertRecord(const TConstList& values) { AddRecord(values, false); }
void TDataSet::AppendRecord(const TConstList& values) { AddRecord(values, true); }

void TDataSet::AddRecord(const TConstList& values, bool append) {
  BeginInsertAppend();
  TBookmark oldCurrent = GetBookmark();
  if (append) {
    ClearBuffers();
    FBOF = false;
  } else {
    MoveBuffer(FRecordCount, FActiveRecord);
  }
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (append)
    SetBookmarkFlag(buffer, bfEOF);
  else if (FRecordCount == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, oldCurrent);
  if (FRecordCount < FBufferCount || append) FRecordCount = append ? 1 : FRecordCount + 1;
  try {
    SetState(dsInsert);
    SetFields(values);
    Fire(BeforePost);
    CheckOperation([&] { InternalAddRecord(buffer, append); }, OnPostError);
  } catch (...) {
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  SetState(dsBrowse);
  Resync({});
  Fire(AfterPost);
  DoAfterScroll();
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) { InternalPost(); }

void TDataSet::UpdateRecord() {
  if (!IsWriteState(FState)) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

// ---------------------------------------------------------------- state and events

void TDataSet::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  FModified = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = FState;
  FState = value;
  ++FDisableCount;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  FState = value;
  --FDisableCount;
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (FDisableCount == 1 && FRingDeferred && FState == dsBrowse) {
    // Filled while still disabled: the one change event below tells the links.
    try {
      FillDeferredRing();
    } catch (...) {
      FDisableCount = 0;
      DataEvent(deDataSetChange);
      throw;
    }
  }
  if (--FDisableCount == 0) {
    if (FDisableState != FState) DataEvent(deUpdateState);
    if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent);
  }
}

void TDataSet::SetBlockReadSize(int size) {
  if (size > 0) {
    CheckActive();
    SetState(dsBlockRead);
  } else if (FState == dsBlockRead) {
    SetState(dsBrowse);
  }
  FBlockReadSize = std::max(0, size);
}

void TDataSet::UpdateCalcFields(TField* field) {
  if (FState == dsSetKey || field->FFieldKind != fkData) return;
  if (FCalcFieldsSize > 0 && AutoCalcFields && FRecordCount > 0) GetCalcFields(ActiveBuffer());
}

void TDataSet::SendDataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      if (field->FFieldKind == fkData || field->FFieldKind == fkInternalCalc) FModified = true;
      field->Change();
      UpdateCalcFields(field);
      break;
    }
    case dePropertyChange: FFieldDefs.SetUpdated(false); break;
    default: break;
  }
  if (FDisableCount == 0 && (FState != dsBlockRead || event == deUpdateState)) {
    // A dataset walked without data sources (a batch, a report's own walk) tells nobody.
    if (FDataSources.empty()) return;
    VisitStillListed(FDataSources, false, [&](TDataSource* source) { source->DataEvent(event, info); });
  } else if ((event == deUpdateState && FState == dsInactive) || event == deLayoutChange) {
    FEnableEvent = deLayoutChange;
  }
}

void TDataSet::NotifyFieldChange(TField* field) {
  if (FState != dsCalcFields && FState != dsFilter && FState != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  FDataSources.push_back(dataSource);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  auto it = std::find(FDataSources.begin(), FDataSources.end(), dataSource);
  if (it != FDataSources.end()) FDataSources.erase(it);
  if (!TComponent::Destroying()) UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(const TDataSource* dataSource) const {
  while (dataSource) {
    const TDataSet* dataSet = dataSource->DataSet();
    if (!dataSet) break;
    if (dataSet == this) return true;
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

// ---------------------------------------------------------------- field data

TRecordBuffer TDataSet::OtherStateRecordBuffer() {
  switch (FState) {
    case dsBrowse:
    case dsBlockRead:
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return FRecordCount == 0 && FState != dsInsert ? TRecordBuffer{} : ActiveBuffer();
    case dsSetKey: return KeyBuffer();
    case dsCalcFields:
    case dsInternalCalc: return FCalcBuffer;
    case dsFilter: return FFilterBuffer;
    default: return {};
  }
}

bool TDataSet::ReadCalcFieldData(TField* field, TRecordBuffer record, TRecordBuffer buffer) {
  TRecordBuffer area = CalcFieldArea(record);
  size_t at = static_cast<size_t>(field->FOffset);
  size_t size = static_cast<size_t>(field->DataSize());
  if (area.size() < at + 1 + size || area[at] == 0) return false;
  if (!buffer.empty()) std::memcpy(buffer.data(), area.data() + at + 1, std::min(size, buffer.size()));
  return true;
}

void TDataSet::WriteCalcFieldData(TField* field, const uint8_t* buffer, TRecordBuffer record) {
  TRecordBuffer area = CalcFieldArea(record);
  size_t at = static_cast<size_t>(field->FOffset);
  size_t size = static_cast<size_t>(field->DataSize());
  if (area.size() < at + 1 + size) return;
  area[at] = buffer ? 1 : 0;
  if (buffer)
    std::memcpy(area.data() + at + 1, buffer, size);
  else
    std::memset(area.data() + at + 1, 0, size);
}

void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
  TRecordBuffer area = CalcFieldArea(buffer);
  if (!area.empty()) std::memset(area.data(), 0, area.size());
}

bool TDataSet::GetFieldData(TField* field, TRecordBuffer buffer) {
  TRecordBuffer record = StateRecordBuffer();
  if (record.empty()) return false;
  if (field->FFieldNo <= 0) {
    switch (FState) {
      case dsBrowse:
      case dsEdit:
      case dsInsert:
      case dsCalcFields:
      case dsBlockRead: return ReadCalcFieldData(field, record, buffer);
      default: return false;
    }
  }
  return ReadFieldData(field, record, buffer);
}

bool TDataSet::GetFieldText(TField* field, String& out) {
  if (field->FFieldNo <= 0) return false;
  TRecordBuffer record = StateRecordBuffer();
  if (record.empty()) {
    out.clear();
    return true;
  }
  return ReadFieldText(field, record, out);
}

void TDataSet::SetFieldData(TField* field, const uint8_t* buffer) {
  TRecordBuffer record = StateRecordBuffer();
  // A write state without a buffer (no key buffer, no record being calculated) writes nowhere.
  if (!IsWriteState(FState) || record.empty()) DatabaseError(SNotEditing, this);
  if (field->FFieldNo <= 0) {
    field->Validate(buffer);
    WriteCalcFieldData(field, buffer, record);
  } else {
    if (FState == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field->Required && !buffer) DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, this);
    if (field->ReadOnly && FState != dsSetKey && FState != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
    field->Validate(buffer);
    WriteFieldData(field, buffer, record);
  }
  NotifyFieldChange(field);
}

void TDataSet::SetBlobData(TField* field, std::span<const uint8_t> bytes) {
  if (FState != dsEdit && FState != dsInsert) DatabaseError(SNotEditing, this);
  if (field->ReadOnly) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
  {
    std::unique_ptr<rtl::TStream> stream = CreateBlobStream(field, bmWrite);
    stream->SetSize(0);
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  NotifyFieldChange(field);
}

std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseErrorFmt(u"Field '%s' is not a blob field of this dataset", {field->DisplayName()}, this);
}

// ---------------------------------------------------------------- calculated fields

void TDataSet::CalculateRecordFields(TRecordBuffer buffer) {
  TScopedValue<TDataSetState> state(FState, dsCalcFields);
  TScopedValue<TRecordBuffer> calc(FCalcBuffer, buffer);
  ClearCalcFields(buffer);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer) {
  if (FHasLookups)
    for (TField* field : FFields)
      if (field->FFieldKind == fkLookup) CalcLookupValue(field);
  Fire(OnCalcFields);
}

void TDataSet::CalcLookupValue(TField* field) {
  TDataSet* lookup = field->LookupDataSet();
  if (!lookup || !lookup->Active()) return;
  if (field->KeyFields.empty() || field->LookupKeyFields.empty() || field->LookupResultField.empty())
    DatabaseErrorFmt(SLookupInfoError, {field->DisplayName()}, this);
  Variant keys = FieldValues(field->KeyFields);
  if (keys.IsNull()) return;
  field->SetValue(lookup->Lookup(field->LookupKeyFields, keys, field->LookupResultField));
}

// ---------------------------------------------------------------- filters and search

void TDataSet::SetFilterText(const String& value) {
  if (Active()) CheckBrowseMode();
  FFilterText = value;
}

void TDataSet::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    if (FFiltered == value) return;
    FFiltered = value;
    First();
  } else {
    FFiltered = value;
  }
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (Active()) CheckBrowseMode();
  FFilterOptions = options;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active()) {
    CheckBrowseMode();
    FOnFilterRecord = std::move(handler);
    if (FFiltered) First();
  } else {
    FOnFilterRecord = std::move(handler);
  }
}

bool TDataSet::FilterAccepts(TRecordBuffer buffer) {
  if (!FOnFilterRecord) return true;
  return EvaluateOnRecord(buffer, [this] {
    bool accept = true;
    FOnFilterRecord(this, accept);
    return accept;
  });
}

bool TDataSet::EvaluateOnRecord(TRecordBuffer buffer, const std::function<bool()>& test) {
  TScopedValue<TRecordBuffer> filter(FFilterBuffer, buffer);
  TScopedValue<TDataSetState> state(FState, dsFilter);
  TScopedValue<int> disabled(FDisableCount, FDisableCount + 1);
  return test();
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  FFound = false;
  UpdateCursorPos();
  CursorPosChanged();
  if (restart) {
    if (goForward)
      InternalFirst();
    else
      InternalLast();
  } else if (FRecordCount == 0) {
    if (goForward)
      InternalFirst();
    else
      InternalLast();
  }
  // A filtered descendant's GetRecord applies OnFilterRecord itself; an unfiltered dataset
  // still visits only the records the handler accepts.
  TGetResult result;
  for (;;) {
    result = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, true);
    if (result != grOK || FFiltered || FilterAccepts(TempBuffer())) break;
  }
  if (result == grOK) {
    Resync({rmExact, rmCenter});
    FFound = true;
  } else {
    CursorPosChanged();
    UpdateCursorPos();
  }
  DoAfterScroll();
  return FFound;
}

bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const Variant& values,
                             TLocateOptions options) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const Variant& wanted = values.IsArray() ? values[static_cast<int>(i)] : values;
    if (!SameValue(fields[i]->Value(), wanted, options)) return false;
  }
  return true;
}

bool TDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  TBookmark start = GetBookmark();
  bool found = false;
  DisableControls();
  try {
    TDataSetNotifyEvent before = BeforeScroll, after = AfterScroll;
    BeforeScroll = nullptr;
    AfterScroll = nullptr;
    try {
      First();
      while (!FEOF && !(found = RecordMatches(fields, keyValues, options))) Next();
      if (!found && !start.empty()) GotoBookmark(start);
    } catch (...) {
      BeforeScroll = before;
      AfterScroll = after;
      throw;
    }
    BeforeScroll = before;
    AfterScroll = after;
    if (found) {
      TBookmark target = GetBookmark();
      if (!start.empty()) GotoBookmark(start);
      EnableControls();
      DoBeforeScroll();
      InternalGotoBookmark(target);
      Resync({rmExact, rmCenter});
      DoAfterScroll();
      return true;
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return false;
}

Variant TDataSet::Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  Variant result = Variant::Null();
  TBookmark start = GetBookmark();
  TDataSetNotifyEvent before = BeforeScroll, after = AfterScroll;
  BeforeScroll = nullptr;
  AfterScroll = nullptr;
  DisableControls();
  auto restore = [&] {
    BeforeScroll = before;
    AfterScroll = after;
    EnableControls();
  };
  try {
    First();
    while (!FEOF) {
      if (RecordMatches(fields, keyValues, {})) {
        result = FieldValues(resultFields);
        break;
      }
      Next();
    }
    if (!start.empty()) GotoBookmark(start);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

}  // namespace data
