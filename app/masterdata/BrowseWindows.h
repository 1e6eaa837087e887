// BrowseWindows: the read-only families over the registries, the address book and the lists,
// each one template configured by a member table:
//  - record views (TForm93, TForm106, TForm111, TForm116, TForm121, TForm125, TForm129,
//    TForm133, TForm236): one record in read-only edits, the filter dialog, a card printed
//    through the table's print twin, the e-mail and web fields opened through the shell;
//  - tabular views (TForm94, TForm108, TForm113, TForm118, TForm123, TForm127, TForm131,
//    TForm135, TForm238) and list views (TForm91, TForm95 ... TForm98): the table in a grid;
//    the tabular views' pop-up menu hides and shows columns, the n-th item the n-th column;
//  - search dialogs (TForm73 ... TForm80, TForm83 ... TForm89, TForm239): the grid follows the
//    typed beginning of a key; the lending and invoice members give the index back on close;
//  - sort dialogs (TForm152, TForm153): the index of the lending or invoice table.
#pragma once
#include "app/masterdata/RegistryFields.h"
#include "platform/ui/Menus.h"

namespace masterdata {

struct TRecordViewMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  TSourceMember Source;
  TTableMember Table;
  TFieldList Fields;
  const char16_t* FilterWindow;
  const char16_t* FilterHint;
  const char16_t* PrintHint;
  TTableMember Twin;
  const char16_t* Report;
  int MailEdit = 0;  // DBEdit number of the e-mail field, 0: none
  const char16_t* MailHint = nullptr;
  int WebEdit = 0;
  const char16_t* TwinNameField = nullptr;  // the twin's name column when it differs (MKADO)
};
const std::vector<TRecordViewMember>& RecordViewMembers();

inline constexpr char16_t SWebHint[] =
    u"Cím behívása Internet Explorerbe|Dupla click: Cím behívása Internet Explorerbe !";

class TRecordViewWindow : public appbase::TAppForm {
 public:
  TRecordViewWindow(rtl::TComponent* owner, const TRecordViewMember& member);
  const TRecordViewMember& Member() const { return FMember; }
  ui::TPanel* Panel1;
  ui::TSpeedButton* SpeedButton1;  // filter
  ui::TSpeedButton* SpeedButton2;  // print
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TBitBtn* BitBtn1;
  ui::TDBNavigator* DBNavigator1;
  std::vector<ui::TDBEdit*> Edits;
  ui::TDBMemo* DBMemo1 = nullptr;
  std::vector<ui::TLabel*> FieldLabels;
  ui::TDBEdit* DBEdit(int number) const { return Edits.at(static_cast<size_t>(number - 1)); }

  void FormShow(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender);
  // Copies the shown texts into the empty print twin, previews the card and empties the twin
  // again, also when the preview fails.
  void SpeedButton2Click(rtl::TComponent* sender);
  void MailDblClick(rtl::TComponent* sender);
  void WebDblClick(rtl::TComponent* sender);

 private:
  const TRecordViewMember& FMember;
};

// Opens "mailto:" and the trimmed address, or the trimmed web address, through the shell.
void OpenMail(const String& address);
void OpenWeb(const String& address);

struct TTabularMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  TSourceMember Source;
  TTableMember Table;
  std::vector<TGridColumn> Columns;
  std::vector<const char16_t*> MenuItems;  // "-" separates; empty: no pop-up menu
  const char16_t* NormalOpens = nullptr;  // the record view; nullptr: a list view
};
const std::vector<TTabularMember>& TabularMembers();

inline constexpr char16_t SColumnMenuHint[] =
    u"Használja a jobb egér gombot|Oszlopok megjelenítéséhez és elrejtéséhez használja a jobb egér gombot !";

class TTabularViewWindow : public appbase::TAppForm {
 public:
  TTabularViewWindow(rtl::TComponent* owner, const TTabularMember& member);
  const TTabularMember& Member() const { return FMember; }
  ui::TPanel* Panel1;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TBitBtn* BitBtn1;
  ui::TBitBtn* BitBtn2 = nullptr;  // "Normál"
  ui::TDBNavigator* DBNavigator1;
  ui::TDBGrid* DBGrid1;
  ui::TPopupMenu* PopupMenu1 = nullptr;

  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  const TTabularMember& FMember;
};

// Fills `menu` with one ticked item per caption ("-": a separator) whose click shows or hides
// the grid column of the same rank among the non-separators.
void ColumnMenu(ui::TForm* form, ui::TPopupMenu* menu, ui::TDBGrid* grid, const std::vector<const char16_t*>& items);

struct TSearchMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  TSourceMember Source;
  TTableMember Table;
  const char16_t* Index;
  int Length;
  std::vector<TGridColumn> Columns;
  const char16_t* RecordView;
  const char16_t* ErrorCaption;
  bool RestoresIndex = false;
  bool Sizeable = false;
};
const std::vector<TSearchMember>& SearchMembers();

class TSearchWindow : public appbase::TAppForm {
 public:
  TSearchWindow(rtl::TComponent* owner, const TSearchMember& member);
  const TSearchMember& Member() const { return FMember; }
  ui::TPanel* Panel1;
  ui::TBitBtn* BitBtn1;
  ui::TBitBtn* BitBtn2;
  ui::TEdit* Edit1;
  ui::TDBGrid* DBGrid1;
  String SavedIndex;

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Edit1Change(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  const TSearchMember& FMember;
};

struct TSortChoice {
  const char16_t* Radio;
  const char16_t* Caption;
  const char16_t* Index;
};
struct TSortMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  TTableMember Table;
  std::vector<TSortChoice> Choices;
};
const std::vector<TSortMember>& SortMembers();

class TSortWindow : public appbase::TAppForm {
 public:
  TSortWindow(rtl::TComponent* owner, const TSortMember& member);
  ui::TBitBtn* BitBtn2;  // "Beállít"
  ui::TBitBtn* BitBtn1;
  ui::TGroupBox* GroupBox1;  // " Jelenlegi index "
  ui::TLabel* Label1;
  ui::TGroupBox* GroupBox2;  // " Kívánt rendezettség "
  std::vector<ui::TRadioButton*> Radios;
  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  const TSortMember& FMember;
};

template <class Window, const auto& (*Members)(), int Index>
class TMemberOf : public Window {
 public:
  explicit TMemberOf(rtl::TComponent* owner) : Window(owner, Members()[Index]) {}
};
template <int I>
using TRecordViewOf = TMemberOf<TRecordViewWindow, RecordViewMembers, I>;
template <int I>
using TTabularOf = TMemberOf<TTabularViewWindow, TabularMembers, I>;
template <int I>
using TSearchOf = TMemberOf<TSearchWindow, SearchMembers, I>;

using TForm93 = TRecordViewOf<0>;
using TForm106 = TRecordViewOf<1>;
using TForm133 = TRecordViewOf<2>;
using TForm236 = TRecordViewOf<3>;
using TForm111 = TRecordViewOf<4>;
using TForm116 = TRecordViewOf<5>;
using TForm121 = TRecordViewOf<6>;
using TForm125 = TRecordViewOf<7>;
using TForm129 = TRecordViewOf<8>;

using TForm94 = TTabularOf<0>;
using TForm108 = TTabularOf<1>;
using TForm113 = TTabularOf<2>;
using TForm135 = TTabularOf<3>;
using TForm118 = TTabularOf<4>;
using TForm123 = TTabularOf<5>;
using TForm127 = TTabularOf<6>;
using TForm131 = TTabularOf<7>;
using TForm238 = TTabularOf<8>;
using TForm91 = TTabularOf<9>;
using TForm95 = TTabularOf<10>;
using TForm96 = TTabularOf<11>;
using TForm97 = TTabularOf<12>;
using TForm98 = TTabularOf<13>;

using TForm73 = TSearchOf<0>;
using TForm74 = TSearchOf<1>;
using TForm75 = TSearchOf<2>;
using TForm76 = TSearchOf<3>;
using TForm77 = TSearchOf<4>;
using TForm78 = TSearchOf<5>;
using TForm79 = TSearchOf<6>;
using TForm80 = TSearchOf<7>;
using TForm83 = TSearchOf<8>;
using TForm84 = TSearchOf<9>;
using TForm85 = TSearchOf<10>;
using TForm86 = TSearchOf<11>;
using TForm87 = TSearchOf<12>;
using TForm88 = TSearchOf<13>;
using TForm89 = TSearchOf<14>;
using TForm239 = TSearchOf<15>;

using TForm152 = TMemberOf<TSortWindow, SortMembers, 0>;
using TForm153 = TMemberOf<TSortWindow, SortMembers, 1>;

}  // namespace masterdata
