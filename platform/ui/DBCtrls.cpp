/*
 * Binds edits, memos, labels, pictures, lookup boxes and a navigator to datasets through data
 * links. A link's OnDataChange brings the field's value into the control; a user's change calls
 * Edit and Modified, and OnUpdateData later writes the control's content back to the field. Flags
 * such as FShowingData, FLoading and FStartingEdit tell a value arriving from the record from one
 * the user made, so that showing a record does not mark it modified. The lookup box writes its key
 * to the field directly and reads its choices by walking a second dataset. Destructors drop the
 * callbacks before detaching the link.
 */
#include "platform/ui/DBCtrls.h"

#include <algorithm>

#include "platform/ui/BmpCodec.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace ui {

namespace {

String FieldDisplay(const data::TField* field) { return field ? field->DisplayText() : String(); }

}  // namespace

// ---- TDataEdit ----

template <class TBase>
TDataEdit<TBase>::TDataEdit(rtl::TComponent* owner) : TBase(owner) {
  FDataLink.Control = this;
  FDataLink.OnDataChange = [this] { DataChange(); };
  // The text depends on the edit state as well as the value, so entering or leaving it shows the
  // field again.
  FDataLink.OnEditingChange = [this] { DataChange(); };
  FDataLink.OnUpdateData = [this] {
    data::TField* field = FDataLink.Field();
    if (!field) return;
    try {
      WriteField(*field, this->Text());
    } catch (...) {
      // A text the field refuses (a letter in a number) stays in the box with the focus and
      // selected, so that what the user types next replaces it.
      if (!this->Focused() && this->CanFocus()) this->SetFocus();
      this->SelectAll();
      // Passed on so that whoever asked for the update, such as DoExit, stops there.
      throw;
    }
  };
  FDataLink.OnFocusControl = [this] {
    if (this->CanFocus()) this->SetFocus();
  };
}

template <class TBase>
TDataEdit<TBase>::~TDataEdit() {
  this->BeginDestroy();
  // Cleared before the source is detached, so that detaching cannot call back into a control being
  // destroyed.
  FDataLink.OnDataChange = nullptr;
  FDataLink.OnEditingChange = nullptr;
  FDataLink.SetDataSource(nullptr);
}

template <class TBase>
void TDataEdit<TBase>::SetDataSource(data::TDataSource* source) {
  FDataLink.SetDataSource(source);
  DataChange();
}

template <class TBase>
void TDataEdit<TBase>::SetReadOnly(bool value) {
  TBase::SetReadOnly(value);
  // The link needs the flag too: BeginUserEdit asks the link whether the field can be modified,
  // not the edit.
  FDataLink.SetReadOnly(value);
}

template <class TBase>
String TDataEdit<TBase>::FieldText(data::TField& field, bool editing) const {
  return editing ? field.Text() : field.DisplayText();
}

template <class TBase>
void TDataEdit<TBase>::WriteField(data::TField& field, const String& text) const {
  field.SetText(text);
}

template <class TBase>
void TDataEdit<TBase>::ShowField(bool focused) {
  data::TField* field = FDataLink.Field();
  // While set, Change does not report the text set below as the user's edit. It must be reset on
  // the exception path as well, or later typing would go unnoticed by the link.
  FShowingData = true;
  try {
    if (field && field->DataType() == data::ftString && field->Size() > 0) this->SetMaxLength(field->Size());
    // The box with the focus, or one whose record is being edited, gets the field's editing text;
    // otherwise it shows the display text.
    this->SetText(field ? FieldText(*field, FDataLink.Editing() || focused) : String());
  } catch (...) {
    FShowingData = false;
    throw;
  }
  FShowingData = false;
}

template <class TBase>
bool TDataEdit<TBase>::BeginUserEdit() {
  // Returns false without a field or when it cannot be modified, so the dataset is not asked to
  // enter edit state for nothing.
  if (!FDataLink.Field() || !FDataLink.CanModify()) return false;
  return FDataLink.Edit();
}

template <class TBase>
void TDataEdit<TBase>::Change() {
  if (!FShowingData) FDataLink.Modified();
  TBase::Change();
}

template <class TBase>
void TDataEdit<TBase>::DoEnter() {
  // A text not yet written to the field is left alone, since showing the field again would
  // overwrite it.
  if (!FDataLink.IsModified()) ShowField(true);  // the editing text instead of the display text
  TBase::DoEnter();
}

template <class TBase>
void TDataEdit<TBase>::DoExit() {
  FDataLink.UpdateRecord();  // a refused value keeps the focus here
  TBase::DoExit();
  // While the record is still being edited the box keeps the editing text; the display text
  // returns once neither state holds.
  if (!FDataLink.IsModified() && !FDataLink.Editing()) ShowField(false);
}

template <class TBase>
void TDataEdit<TBase>::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE && FDataLink.IsModified()) {
    FDataLink.Reset();
    this->SelectAll();
    // Consuming the key keeps UserKeyDown from clicking the form's Cancel button, so this Escape
    // undoes the typing and leaves the form open. With nothing modified, Escape passes on to the
    // form.
    key = 0;
    return;
  }
  TBase::KeyDown(key, shift);
}

// The template's members are defined in this file, so a new base class needs its own instantiation
// here to link.
template class TDataEdit<TCustomMaskEdit>;
template class TDataEdit<TCustomMemo>;

// Uses the plain string whether or not the memo is being edited; WriteField is its counterpart, so
// the text does not pass through the field's display or editing form.
String TDBMemo::FieldText(data::TField& field, bool) const { return field.AsString(); }

void TDBMemo::WriteField(data::TField& field, const String& text) const { field.SetAsString(text); }

// ---- TDBText ----

TDBText::TDBText(rtl::TComponent* owner) : TGraphicControl(owner) {
  FDataLink.Control = this;
  FDataLink.OnDataChange = [this] { SetCaption(FieldDisplay(FDataLink.Field())); };
}

TDBText::~TDBText() {
  BeginDestroy();
  FDataLink.OnDataChange = nullptr;
  FDataLink.SetDataSource(nullptr);
}

void TDBText::SetDataSource(data::TDataSource* source) {
  FDataLink.SetDataSource(source);
  SetCaption(FieldDisplay(FDataLink.Field()));
}

// ---- TDBImage ----

TDBImage::TDBImage(rtl::TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  FDataLink.Control = this;
  FDataLink.OnDataChange = [this] {
    if (!FStartingEdit) LoadPicture();
  };
  FDataLink.OnUpdateData = [this] {
    auto* blob = dynamic_cast<data::TBlobField*>(FDataLink.Field());
    if (!blob) return;
    // A picture without a graphic empties the field instead of storing an empty image.
    if (!FPicture.Graphic()) {
      blob->Clear();
      return;
    }
    rtl::TMemoryStream stream;
    // Stored as BMP, the format LoadPicture reads back.
    WriteBmp(stream, FPicture.Bitmap());
    blob->SetAsBytes(std::span<const uint8_t>(stream.Memory(), static_cast<size_t>(stream.Size())));
  };
  FPicture.OnChange = [this] { PictureChanged(); };
}

TDBImage::~TDBImage() {
  BeginDestroy();
  FDataLink.OnDataChange = nullptr;
  FPicture.OnChange = nullptr;
  FDataLink.SetDataSource(nullptr);
}

void TDBImage::SetDataSource(data::TDataSource* source) {
  FDataLink.SetDataSource(source);
  LoadPicture();
}

void TDBImage::LoadPicture() {
  FLoading = true;
  // Resets FLoading on every way out, including the rethrow below. While it is set, PictureChanged
  // notifies the peers but does not put the record into edit state.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{FLoading};
  auto* blob = dynamic_cast<data::TBlobField*>(FDataLink.Field());
  if (!FDataLink.Field()) {
    // Without any data source the picture is left as it is, so one set from code stays.
    if (FDataLink.DataSource()) FPicture.Clear();  // bound but inactive: nothing to show
  } else if (!blob || blob->IsNull() || blob->BlobSize() == 0) {
    FPicture.Clear();
  } else {
    std::vector<uint8_t> bytes = blob->AsBytes();
    // Decoded into a bitmap of its own, so FPicture receives it only after the whole image was
    // read.
    auto bitmap = std::make_unique<TBitmap>();
    try {
      ReadBmpBytes(bytes.data(), bytes.size(), *bitmap);
    } catch (...) {
      FPicture.Clear();  // the record's damaged picture, not the last record's, is what shows
      // The rethrow skips the notification at the end, so the peers are told here.
      Changed("Picture");
      throw;
    }
    FPicture.SetGraphic(std::move(bitmap));
  }
  Changed("Picture");
}

void TDBImage::PictureChanged() {
  Changed("Picture");
  if (FLoading || !FDataLink.Field()) return;
  // A read-only image still shows the new picture, but the record is not touched.
  if (ReadOnly || !FDataLink.CanModify()) return;
  // Going into edit state re-reads the record; the new picture must survive that.
  FStartingEdit = true;
  bool editing;
  try {
    // Edit can fire OnDataChange, which would reload the stored picture over the new one;
    // FStartingEdit makes that handler skip the load.
    editing = FDataLink.Edit();
  } catch (...) {
    FStartingEdit = false;
    throw;
  }
  FStartingEdit = false;
  if (editing) FDataLink.Modified();
}

// ---- TDBLookupComboBox ----

TDBLookupComboBox::TDBLookupComboBox(rtl::TComponent* owner) : TWinControl(owner), FListLink(*this) {
  SetTabStop(true);
  EnterMovesFocus = true;
  FDataLink.Control = this;
  FDataLink.OnDataChange = [this] { Changed("Text"); };
}

TDBLookupComboBox::~TDBLookupComboBox() {
  BeginDestroy();
  FDataLink.OnDataChange = nullptr;
  FDataLink.SetDataSource(nullptr);
  FListLink.SetDataSource(nullptr);
}

void TDBLookupComboBox::SetDataSource(data::TDataSource* source) { FDataLink.SetDataSource(source); }

void TDBLookupComboBox::SetListSource(data::TDataSource* source) {
  FListLink.SetDataSource(source);
  ListChanged();
}

namespace {
// The list datasets being walked by Items() now: the walk moves their cursor and puts it back,
// which tells nothing new to the lookup controls on the same list.
std::vector<const data::TDataSet*>& ListsBeingRead() {
  // Shared by all lookup boxes, so a walk started by one also quiets the others on that dataset.
  // It works as a stack: each walk pops the entry it pushed.
  static std::vector<const data::TDataSet*> lists;
  return lists;
}
}  // namespace

void TDBLookupComboBox::ListChanged() {
  const auto& reading = ListsBeingRead();
  if (std::find(reading.begin(), reading.end(), FListLink.DataSet()) != reading.end()) return;
  Changed("List");
}

// The bound field's value comes first. With a source and a field name but no field available, the
// key is null; the box's own FKeyValue serves an unbound box.
data::Variant TDBLookupComboBox::KeyValue() const {
  if (data::TField* field = FDataLink.Field()) return field->Value();
  if (FDataLink.DataSource() && !FDataLink.FieldName().empty()) return data::Variant::Null();
  return FKeyValue;
}

void TDBLookupComboBox::SetKeyValue(const data::Variant& value) {
  if (data::TField* field = FDataLink.Field()) {
    // When the dataset does not enter edit state the field keeps its value. Unlike SelectKey, this
    // neither checks ReadOnly nor calls Click.
    if (FDataLink.Edit()) field->SetValue(value);
  } else {
    FKeyValue = value;
  }
  Changed("Text");
}

String TDBLookupComboBox::Text() const {
  data::TDataSet* list = FListLink.DataSet();
  data::Variant key = KeyValue();
  if (!list || !list->Active() || key.IsClear() || KeyField.empty() || ListField.empty()) return String();
  data::Variant text = list->Lookup(KeyField, key, ListField);
  return text.IsClear() ? String() : text.AsString();
}

std::vector<TDBLookupComboBox::TItem> TDBLookupComboBox::Items() const {
  data::TDataSet* list = FListLink.DataSet();
  if (!list || !list->Active() || KeyField.empty() || ListField.empty()) return {};
  // Outside browse state, for instance during an edit, the list's cursor must not be moved, so the
  // last list read in full is returned instead.
  if (list->State() != data::dsBrowse) return FLastItems;
  data::TField* key = list->FieldByName(KeyField);
  data::TField* text = list->FieldByName(ListField);
  std::vector<TItem> items;
  data::TBookmark mark = list->GetBookmark();
  // Pushed before the walk and popped by TDone when the function is left, which is after
  // EnableControls. Notifications sent by EnableControls are therefore ignored by ListChanged too.
  ListsBeingRead().push_back(list);
  struct TDone {
    ~TDone() { ListsBeingRead().pop_back(); }
  } done;
  list->DisableControls();
  try {
    for (list->First(); !list->Eof(); list->Next()) items.push_back({key->Value(), text->DisplayText()});
    // Puts the cursor back where the list's other users had it, provided that record can still be
    // found.
    if (!mark.empty() && list->BookmarkValid(mark)) list->GotoBookmark(mark);
  } catch (...) {
    list->EnableControls();
    throw;
  }
  list->EnableControls();
  FLastItems = items;
  return items;
}

void TDBLookupComboBox::SelectKey(const data::Variant& key) {
  if (ReadOnly) return;
  if (data::TField* field = FDataLink.Field()) {
    // A refused change ends here, with no notification and no Click.
    if (!FDataLink.CanModify() || !FDataLink.Edit()) return;
    field->SetValue(key);
  } else {
    FKeyValue = key;
  }
  Changed("Text");
  Click();
}

void TDBLookupComboBox::UserSelect(int index) {
  AsFocusedInput([&] {
    std::vector<TItem> items = Items();
    // The index refers to the list as read now, which may be shorter than the one the user saw; an
    // index outside it is ignored.
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    SelectKey(items[static_cast<size_t>(index)].Key);
    if (OnCloseUp) OnCloseUp(this);
  });
}

void TDBLookupComboBox::DoEnter() {
  // Each visit starts a new search, so letters typed earlier do not carry over.
  FSearchText.clear();
  TWinControl::DoEnter();
}

void TDBLookupComboBox::KeyPress(char16_t& key) {
  if (key == u'\b') {
    // Backspace shortens the search text but leaves the selection alone; the next letter searches
    // again.
    if (!FSearchText.empty()) FSearchText.pop_back();
    return;
  }
  if (IsControlChar(key)) return;
  // Typing searches the list for the first row whose text begins with what was typed.
  String search = rtl::AnsiUpperCase(FSearchText + key);
  // With rows Berlin, Bern and Bonn, typing "ber" selects Berlin and a further "n" selects Bern.
  // An "x" after that matches no row and is not added, so the search text stays "bern". Case is
  // ignored.
  for (const TItem& item : Items())
    if (rtl::AnsiUpperCase(item.Text).rfind(search, 0) == 0) {
      FSearchText += key;
      // A row that is already selected is not chosen again, so Click does not fire and the record
      // is not put into edit state.
      if (!(item.Key == KeyValue())) SelectKey(item.Key);
      return;
    }
}

void TDBLookupComboBox::KeyDown(uint16_t& key, TShiftState) {
  if (key != VK_DOWN && key != VK_UP) return;
  std::vector<TItem> items = Items();
  int current = -1;
  data::Variant value = KeyValue();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Key == value) current = static_cast<int>(i);
  // With no matching row current is -1: Down gives 0, the first row, while Up gives -2 and selects
  // nothing. At either end of the list the selection stays, though the key is consumed.
  int target = key == VK_DOWN ? current + 1 : current - 1;
  key = 0;
  if (target >= 0 && target < static_cast<int>(items.size())) SelectKey(items[static_cast<size_t>(target)].Key);
}

// ---- TDBNavigator ----

TDBNavigator::TDBNavigator(rtl::TComponent* owner) : TWinControl(owner), FDataLink(*this) {}

TDBNavigator::~TDBNavigator() {
  BeginDestroy();
  FDataLink.SetDataSource(nullptr);
}

void TDBNavigator::SetDataSource(data::TDataSource* source) {
  FDataLink.SetDataSource(source);
  Changed("Buttons");
}

// Reads the dataset's state at the moment of the call. On the first record with Bof true, First
// and Prior are off; Post and Cancel are on during an edit or insert.
bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const {
  data::TDataSet* ds = FDataLink.DataSet();
  if (!FDataLink.Active() || !ds) return false;
  bool editing = ds->State() == data::dsEdit || ds->State() == data::dsInsert;
  bool canModify = ds->CanModify() && !FDataLink.ReadOnly();
  switch (button) {
    case nbFirst: case nbPrior: return !ds->Bof();
    case nbNext: case nbLast: return !ds->Eof();
    case nbInsert: return canModify;
    case nbDelete: return canModify && !ds->IsEmpty();
    case nbEdit: return canModify && !editing;
    case nbPost: case nbCancel: return editing;
    case nbRefresh: return true;
  }
  return false;
}

// Does not ask ButtonEnabled, so calls from code reach the dataset directly; UserClickButton makes
// that check. If the dataset throws, OnClick does not fire.
void TDBNavigator::BtnClick(TNavigateBtn button) {
  data::TDataSet* ds = FDataLink.DataSet();
  if (!ds || !FDataLink.Active()) return;
  if (BeforeAction) BeforeAction(this, button);
  switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
    case nbDelete:
      // Declining returns at once, so OnClick is skipped although BeforeAction has already run.
      if (ConfirmDelete && MessageBox(u"Delete record?", u"Confirm", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
      ds->Delete();
      break;
  }
  if (OnClick) OnClick(this, button);
}

String TDBNavigator::ButtonHint(TNavigateBtn button) const {
  // Hints may hold fewer entries than there are buttons; those beyond its end have an empty hint.
  return static_cast<size_t>(button) < Hints.size() ? Hints[static_cast<size_t>(button)] : String();
}

void TDBNavigator::UserHoverButton(TNavigateBtn button) { Application->SetHint(GetLongHint(ButtonHint(button))); }

void TDBNavigator::UserClickButton(TNavigateBtn button) {
  if (!Showing() || !EnabledChain() || !(VisibleButtons & NavButton(button)) || !ButtonEnabled(button)) return;
  // Runs through AsUserInput and not AsFocusedInput, so clicking a navigator button leaves the
  // focus, and any unfinished edit, where it is.
  AsUserInput([&] { BtnClick(button); });
}

}  // namespace ui
