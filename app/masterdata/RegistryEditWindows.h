// RegistryEditWindows: the maintenance families of the registries and the address book, one
// template each configured by a member table:
//  - modify (TForm11 ... TForm35, TForm42, and the address book's TForm231): the current record
//    in data-aware edits under a navigator; the name is read-only and changes only through the
//    new-name window its button opens; the windows with an address look the postal code or the
//    settlement up; the supplier window warns about a wrong tax number or account after a click
//    into its field;
//  - new name (TForm12 ... TForm43, TForm232): a new, unique name for the current record, which
//    alone changes;
//  - type (TForm233): a new address kind for the current address-book entry;
//  - delete (TForm13 ... TForm44, TForm234): the current record read-only under a navigator
//    that deletes; the data module asks and keeps the count label.
#pragma once
#include "app/masterdata/RegistryFields.h"

namespace masterdata {

struct TModifyMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  TSourceMember Source;
  TTableMember Table;
  TFieldList Fields;
  const char16_t* NameButton;  // caption of SpeedButton1
  const char16_t* NameHint;
  const char16_t* Opens;  // the new-name window
  const char16_t* CountLabel = u"Label2";
  int PostalEdit = 0;  // number of the postal-code edit (the settlement's follows), 0: none
  bool Supplier = false;
  int ReadOnlyEdits = 1;  // DBEdit1 (and DBEdit2 in the address book) cannot be typed into
  const char16_t* TypeButton = nullptr;  // SpeedButton2 of the address book
  const char16_t* TypeHint = nullptr;
  const char16_t* TypeOpens = nullptr;
};
const std::vector<TModifyMember>& ModifyMembers();

class TRegistryModifyWindow : public appbase::TAppForm {
 public:
  TRegistryModifyWindow(rtl::TComponent* owner, const TModifyMember& member);
  const TModifyMember& Member() const { return FMember; }
  ui::TPanel* Panel1;
  ui::TSpeedButton* SpeedButton1;
  ui::TSpeedButton* SpeedButton2 = nullptr;
  ui::TLabel* Label1;
  ui::TLabel* CountLabel;  // Label2 (Label11 in TForm27)
  ui::TBitBtn* BitBtn1;
  ui::TDBNavigator* DBNavigator1;
  std::vector<ui::TDBEdit*> Edits;  // DBEdit1 ...
  ui::TDBMemo* DBMemo1 = nullptr;
  std::vector<ui::TLabel*> FieldLabels;
  ui::TDBEdit* DBEdit(int number) const { return Edits.at(static_cast<size_t>(number - 1)); }
  // The supplier window's flags: a click into the tax number or account edit.
  bool TaxFlag = false, AccountFlag = false;

  void FormShow(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
  void DBNavigator1BeforeAction(rtl::TComponent* sender, ui::TNavigateBtn button);
  // Postal lookup on leaving the postal-code (`fromCode`) or the settlement edit.
  void PostalExit(bool fromCode);

 private:
  const TModifyMember& FMember;
};

struct TRenameMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  const char16_t* Label;
  int Length;
  TTableMember Table;
  const char16_t* NameField;  // also the index
  const char16_t* Missing;
  const char16_t* Taken;
  const char16_t* ErrorCaption;
  const char16_t* ReturnErrorCaption;
};
const std::vector<TRenameMember>& RenameMembers();

class TRegistryRenameWindow : public appbase::TAppForm {
 public:
  TRegistryRenameWindow(rtl::TComponent* owner, const TRenameMember& member);
  const TRenameMember& Member() const { return FMember; }
  ui::TPanel* Panel1;
  ui::TBitBtn* BitBtn2;  // "Beállít"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TLabel* Label1;
  ui::TEdit* Edit1;
  String OldName;

  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);

 private:
  const TRenameMember& FMember;
};

// TForm233: the address kind of the current address-book entry.
class TForm233 : public appbase::TAppForm {
 public:
  explicit TForm233(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TBitBtn* BitBtn2;
  ui::TBitBtn* BitBtn3;
  ui::TBitBtn* BitBtn1;
  ui::TLabel* Label1;
  ui::TComboBox* ComboBox1;
  String OldType;
  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
};

// The six address kinds the address-book windows offer.
extern const std::vector<String> kAddressKinds;

struct TDeleteMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  TSourceMember Source;
  TTableMember Table;
  TFieldList Fields;
};
const std::vector<TDeleteMember>& DeleteMembers();

class TRegistryDeleteWindow : public appbase::TAppForm {
 public:
  TRegistryDeleteWindow(rtl::TComponent* owner, const TDeleteMember& member);
  const TDeleteMember& Member() const { return FMember; }
  ui::TPanel* Panel1;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TBitBtn* BitBtn1;
  ui::TDBNavigator* DBNavigator1;
  std::vector<ui::TDBEdit*> Edits;
  ui::TDBMemo* DBMemo1 = nullptr;
  std::vector<ui::TLabel*> FieldLabels;
  void FormShow(rtl::TComponent* sender);

 private:
  const TDeleteMember& FMember;
};

template <int Index>
class TModifyOf : public TRegistryModifyWindow {
 public:
  explicit TModifyOf(rtl::TComponent* owner) : TRegistryModifyWindow(owner, ModifyMembers()[Index]) {}
};
template <int Index>
class TRenameOf : public TRegistryRenameWindow {
 public:
  explicit TRenameOf(rtl::TComponent* owner) : TRegistryRenameWindow(owner, RenameMembers()[Index]) {}
};
template <int Index>
class TDeleteOf : public TRegistryDeleteWindow {
 public:
  explicit TDeleteOf(rtl::TComponent* owner) : TRegistryDeleteWindow(owner, DeleteMembers()[Index]) {}
};
using TForm11 = TModifyOf<0>;
using TForm15 = TModifyOf<1>;
using TForm19 = TModifyOf<2>;
using TForm42 = TModifyOf<3>;
using TForm23 = TModifyOf<4>;
using TForm27 = TModifyOf<5>;
using TForm31 = TModifyOf<6>;
using TForm35 = TModifyOf<7>;
using TForm231 = TModifyOf<8>;
using TForm12 = TRenameOf<0>;
using TForm16 = TRenameOf<1>;
using TForm20 = TRenameOf<2>;
using TForm43 = TRenameOf<3>;
using TForm24 = TRenameOf<4>;
using TForm28 = TRenameOf<5>;
using TForm32 = TRenameOf<6>;
using TForm36 = TRenameOf<7>;
using TForm232 = TRenameOf<8>;
using TForm13 = TDeleteOf<0>;
using TForm17 = TDeleteOf<1>;
using TForm21 = TDeleteOf<2>;
using TForm44 = TDeleteOf<3>;
using TForm25 = TDeleteOf<4>;
using TForm29 = TDeleteOf<5>;
using TForm33 = TDeleteOf<6>;
using TForm37 = TDeleteOf<7>;
using TForm234 = TDeleteOf<8>;

}  // namespace masterdata
