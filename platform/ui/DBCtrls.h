// DBCtrls: the data-aware controls. Each shows one field of the current record of a data
// source through a field data link, and writes what the user changed back into the record
// when the record is posted or the control loses the focus. Typing into a bound edit puts the
// dataset into edit state (when the data source's AutoEdit allows); a control whose field
// cannot be modified refuses the keys.
#pragma once
#include <memory>
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

namespace ui {

// What TDBEdit and TDBMemo share: an edit bound to a field. The box shows the field's Text
// while it has the focus or the dataset is being edited, and its DisplayText otherwise.
template <class TBase>
class TDataEdit : public TBase {
 public:
  explicit TDataEdit(rtl::TComponent* owner);
  ~TDataEdit() override;
  data::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(data::TDataSource* source);
  const String& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(const String& name) { FDataLink.SetFieldName(name); }
  data::TField* Field() const { return FDataLink.Field(); }
  // The control's own read-only flag (the field's and dataset's count too).
  void SetReadOnly(bool value);
  data::TFieldDataLink& DataLink() { return FDataLink; }

 protected:
  bool BeginUserEdit() override;
  void Change() override;
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // The field's value as the box shows it, and the box's text written back.
  virtual String FieldText(data::TField& field, bool editing) const;
  virtual void WriteField(data::TField& field, const String& text) const;

 private:
  // Shows the field's value (`focused`: as the control with the focus shows it).
  void DataChange() { ShowField(this->Focused()); }
  void ShowField(bool focused);
  data::TFieldDataLink FDataLink;
  bool FShowingData = false;
};

class TDBEdit : public TDataEdit<TCustomMaskEdit> {
 public:
  using TDataEdit<TCustomMaskEdit>::TDataEdit;
};

// A memo bound to a (memo) field; its Lines are wrapped as TCustomMemo wraps them.
class TDBMemo : public TDataEdit<TCustomMemo> {
 public:
  using TDataEdit<TCustomMemo>::TDataEdit;

 protected:
  String FieldText(data::TField& field, bool editing) const override;
  void WriteField(data::TField& field, const String& text) const override;
};

// A label showing a field's DisplayText.
class TDBText : public TGraphicControl {
 public:
  explicit TDBText(rtl::TComponent* owner);
  ~TDBText() override;
  data::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(data::TDataSource* source);
  const String& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(const String& name) { FDataLink.SetFieldName(name); }
  data::TField* Field() const { return FDataLink.Field(); }
  // Where the text sits within the control's width.
  data::TAlignment Alignment = data::taLeftJustify;

 private:
  data::TFieldDataLink FDataLink;
};

// A picture control bound to a blob field holding a BMP stream (or unbound). A picture
// changed from code (tell Picture().Changed() after painting on its bitmap) puts a bound
// dataset into edit state and is written back as BMP when the record is posted.
class TDBImage : public TWinControl {
 public:
  explicit TDBImage(rtl::TComponent* owner);
  ~TDBImage() override;
  data::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(data::TDataSource* source);
  const String& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(const String& name) { FDataLink.SetFieldName(name); }
  data::TField* Field() const { return FDataLink.Field(); }
  TPicture& Picture() { return FPicture; }
  bool Stretch = false;
  bool Center = true;
  bool ReadOnly = false;
  // Reads the field's picture again (an empty blob clears the picture; a damaged one clears
  // it and raises EInvalidGraphic).
  void LoadPicture();

 protected:

 private:
  void PictureChanged();
  data::TFieldDataLink FDataLink;
  TPicture FPicture;
  bool FLoading = false;
  bool FStartingEdit = false;
};

// A combo box that shows, for a key value, the ListField of the ListSource's record whose
// KeyField holds it. Bound (DataSource, DataField), the key value is the field's value and
// choosing writes it into the field; unbound it is the control's own KeyValue. The list is
// read in the list dataset's current order whenever it is asked for, so rows posted through
// another data source show at once.
class TDBLookupComboBox : public TWinControl {
 public:
  explicit TDBLookupComboBox(rtl::TComponent* owner);
  ~TDBLookupComboBox() override;

  // ---- binding ----
  data::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(data::TDataSource* source);
  const String& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(const String& name) { FDataLink.SetFieldName(name); }
  data::TDataSource* ListSource() const { return FListLink.DataSource(); }
  void SetListSource(data::TDataSource* source);
  String KeyField;
  String ListField;
  bool ReadOnly = false;
  int DropDownRows = 7;

  // ---- value ----
  data::Variant KeyValue() const;
  // From code: no OnClick.
  void SetKeyValue(const data::Variant& value);
  // The list text of the key value; empty when no row holds it.
  String Text() const;
  struct TItem {
    data::Variant Key;
    String Text;
  };
  // The list's rows in the list dataset's current order (the last list read while that
  // dataset is being edited, since walking it would post the edit).
  std::vector<TItem> Items() const;

  TNotifyEvent OnCloseUp;

  // ---- input entry points ----
  // The user picks the index'th row of Items(): the key goes into the field (the dataset
  // into edit state) or the control, then OnClick.
  void UserSelect(int index);

 protected:
  void DoEnter() override;
  void KeyPress(char16_t& key) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  class TListLink : public data::TDataLink {
   public:
    explicit TListLink(TDBLookupComboBox& owner) : FOwner(owner) {}

   protected:
    void ActiveChanged() override { FOwner.ListChanged(); }
    void DataSetChanged() override { FOwner.ListChanged(); }
    void RecordChanged(data::TField*) override { FOwner.ListChanged(); }

   private:
    TDBLookupComboBox& FOwner;
  };
  void ListChanged();
  void SelectKey(const data::Variant& key);
  data::TFieldDataLink FDataLink;
  TListLink FListLink;
  data::Variant FKeyValue;
  mutable std::vector<TItem> FLastItems;
  String FSearchText;
};

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TNavButtonSet = unsigned;
constexpr TNavButtonSet NavButton(TNavigateBtn b) { return 1u << b; }
constexpr TNavButtonSet kAllNavButtons = (1u << (nbRefresh + 1)) - 1;

using TNavClickEvent = std::function<void(rtl::TComponent* sender, TNavigateBtn button)>;

// The navigator: one button per dataset action. BeforeAction runs before every action (an
// EAbort there stops it), OnClick after it. Delete asks "Delete record?" first while
// ConfirmDelete.
class TDBNavigator : public TWinControl {
 public:
  explicit TDBNavigator(rtl::TComponent* owner);
  ~TDBNavigator() override;
  data::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(data::TDataSource* source);
  TNavButtonSet VisibleButtons = kAllNavButtons;
  bool ConfirmDelete = true;
  // One hint per button in TNavigateBtn order ("short|long"); missing ones are empty.
  std::vector<String> Hints;
  String ButtonHint(TNavigateBtn button) const;
  TNavClickEvent BeforeAction;
  TNavClickEvent OnClick;
  // Whether the button can act on the dataset as it stands.
  bool ButtonEnabled(TNavigateBtn button) const;
  // Runs the button's action (what a click does): BeforeAction, the action, OnClick.
  void BtnClick(TNavigateBtn button);
  // The user clicks a visible, enabled button (the focus stays where it is).
  void UserClickButton(TNavigateBtn button);
  // The mouse rests over a button: its hint's long part becomes Application's hint.
  void UserHoverButton(TNavigateBtn button);

 protected:

 private:
  class TNavLink : public data::TDataLink {
   public:
    explicit TNavLink(TDBNavigator& owner) : FOwner(owner) {}

   protected:
    void ActiveChanged() override { FOwner.Changed("Buttons"); }
    void DataSetChanged() override { FOwner.Changed("Buttons"); }
    void EditingChanged() override { FOwner.Changed("Buttons"); }

   private:
    TDBNavigator& FOwner;
  };
  TNavLink FDataLink;
};

}  // namespace ui
