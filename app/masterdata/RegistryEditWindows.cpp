// RegistryEditWindows: modify, new-name, type and delete windows of the registries.
#include "app/masterdata/RegistryEditWindows.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/SupplierChecks.h"
#include "components/DozTable.h"
#include "platform/ui/Dialogs.h"

namespace masterdata {
using appbase::DataModule2;
using appbase::Place;
using T = appbase::TDataModule2;

// Builds the windows that change or remove the current record of a registry or the address book.
// The modify and delete windows bind their edits to the member's data source at each show, so the
// navigator works on the live record. The rename and type windows hold unbound controls and write
// only when their set button is pressed. All of them use the data module's shared tables, so a
// rename window opened from a modify window works on the record that is current there. Each window
// keeps a reference to its static member description, apart from the type window, which has none.
const std::vector<String> kAddressKinds = {u"Kölcsönző",  u"Filmáruház", u"Internet áruház",
                                          u"Csomagküldő", u"Utcai árus", u"Egyéb"};

namespace {

// After the name of the rename window come the optional columns: the count label's name, the
// postal code's edit number, the supplier flag, the number of read-only edits and the type
// button's three texts. The postal number depends on what stands before it: 2 after a name alone,
// 3 after the address book's name and type, 4 after the supplier's name, tax number and account.
std::vector<TModifyMember> MakeModifyMembers() {
  return {
      {u"TForm11", u" Producer adatok módosítása:", &T::dsr_PROD_torzs, &T::tbl_PROD_torzs,
       PersonFields(u"PRODUCER", u"Producer"), u"Pr", u"Producer nevének módosítása|Producer nevének módosítása !",
       u"TForm12"},
      {u"TForm15", u" Rendező adatok módosítása:", &T::dsr_RENDEZ_torzs, &T::tbl_RENDEZ_torzs,
       PersonFields(u"RENDEZ", u"Rendező"), u"R", u"Rendező nevének módosítása|Rendező nevének módosítása !",
       u"TForm16"},
      {u"TForm19", u" Szereplő adatok módosítása:", &T::dsr_Szerepl_torzs, &T::tbl_Szerepl_torzs,
       PersonFields(u"FSZ", u"Szereplő"), u"Sz", u"Szereplő nevének módosítása|Szereplő nevének módosítása !",
       u"TForm20"},
      {u"TForm42", u" Zeneszerző adatok módosítása:", &T::dsr_Zenesz_torzs, &T::tbl_Zenesz_torzs,
       PersonFields(u"ZENESZ", u"Zeneszerző"), u"Z",
       u"Zeneszerző nevének módosítása|Zeneszerző nevének módosítása !", u"TForm43"},
      {u"TForm23", u" Kiadó adatok módosítása:", &T::dsr_Kiad_torzs, &T::tbl_Kiad_torzs, PublisherFields(), u"K",
       u"Kiadó nevének módosítása|Kiadó nevének módosítása !", u"TForm24"},
      {u"TForm27", u" Magyar kiadó adatok módosítása:", &T::dsr_MKIAD_torzs, &T::tbl_MKIAD_torzs,
       HungarianPublisherFields(), u"Mk", u"Magyar kiadó nevének módosítása|Magyar kiadó nevének módosítása !",
       u"TForm28", u"Label11", 2},
      {u"TForm31", u" Személy adatok módosítása:", &T::dsr_KOSZ_torzs, &T::tbl_KOSZ_torzs, PersonRegistryFields(),
       u"Sz", u"Személy nevének módosítása|Személy nevének módosítása !", u"TForm32", u"Label2", 2},
      {u"TForm35", u"Szállító adatok módosítása:", &T::dsr_SZALL_torzs, &T::tbl_SZALL_torzs,
       SupplierFields(u"Bankszámlaszám"), u"Sz", u"Szállító nevének módosítása|Szállító nevének módosítása !",
       u"TForm36", u"Label2", 4, true},
      {u"TForm231", u" Címtár adatok módosítása:", &T::dsr_Cimtar, &T::tbl_Cimtar, AddressBookFields(), u"N",
       u"Név módosítása|Név módosítása !", u"TForm232", u"Label2", 3, false, 2, u"T",
       u"Típus módosítása|Típus módosítása !", u"TForm233"},
  };
}

std::vector<TRenameMember> MakeRenameMembers() {
  auto member = [](const char16_t* cls, const char16_t* caption, const char16_t* label, int length, TTableMember table,
                   const char16_t* field, const char16_t* errorCaption,
                   const char16_t* returnCaption = nullptr) {
    // The two null pointers are the Missing and Taken texts, set by the loop below. A member
    // without its own return caption shows the same caption for both searches; only TForm28 passes
    // a separate one.
    return TRenameMember{cls,
                         caption,
                         label,
                         length,
                         table,
                         field,
                         nullptr,
                         nullptr,
                         errorCaption,
                         returnCaption ? returnCaption : errorCaption};
  };
  std::vector<TRenameMember> m = {
      member(u"TForm12", u" Producer nevének módosítása:", u"Producer", 25, &T::tbl_PROD_torzs, u"PRODUCER", u"Producer adat módosítás:"),
      member(u"TForm16", u" Rendező nevének módosítása:", u"Rendező", 25, &T::tbl_RENDEZ_torzs, u"RENDEZ", u"Rendező adat módosítás:"),
      member(u"TForm20", u" Szereplő nevének módosítása:", u"Szereplő", 25, &T::tbl_Szerepl_torzs, u"FSZ", u"Szereplő adat módosítás:"),
      member(u"TForm43", u" Zeneszerző nevének módosítása:", u"Zeneszerző", 25, &T::tbl_Zenesz_torzs, u"ZENESZ", u"Zeneszerző adat módosítás:"),
      member(u"TForm24", u" Kiadó nevének módosítása:", u"Kiadó", 30, &T::tbl_Kiad_torzs, u"KIADO",
             u"Kiadó adat módosítás:"),
      member(u"TForm28", u" Magyar kiadó nevének módosítása:", u"Magyar kiadó", 30, &T::tbl_MKIAD_torzs, u"MKIADO",
             u"Magyar kiadó adat módosítás:", u"Magyar kaidó adat módosítás:"),
      member(u"TForm32", u" Személy nevének módosítása:", u"Név", 25, &T::tbl_KOSZ_torzs, u"NEV",
             u"Személy adat módosítás:"),
      member(u"TForm36", u" Szállító nevének módosítása:", u"Szállító", 40, &T::tbl_SZALL_torzs, u"SZALL",
             u"Szállító adat módosítás:"),
      member(u"TForm232", u" Név módosítása:", u"Név", 40, &T::tbl_Cimtar, u"NEV", u"Címtár adat módosítás:"),
  };
  // Static because the members keep bare c_str pointers into these strings after the function has
  // returned.
  static const std::vector<String> missing = {
      u"Producer nevének megadása kötelező !!!",   u"Rendező nevének megadása kötelező !!!",
      u"Szereplő nevének megadása kötelező !!!",   u"Zeneszerző nevének megadása kötelező !!!",
      u"Kiadó nevének megadása kötelező !!!",      u"Magyar kiadó nevének megadása kötelező !!!",
      u"Személy nevének megadása kötelező !!!",    u"Szállító nevének megadása kötelező !!!",
      u"Név megadása kötelező !!!"};
  static const std::vector<String> taken = {
      u"Már szerepel ilyen nevű producer az adatbázisban !!!",     u"Már szerepel ilyen nevű rendező az adatbázisban !!!",
      u"Már szerepel ilyen nevű szereplő az adatbázisban !!!",     u"Már szerepel ilyen nevű zeneszerző az adatbázisban !!!",
      u"Már szerepel ilyen nevű kiadó az adatbázisban !!!",        u"Már szerepel ilyen nevű magyar kiadó az adatbázisban !!!",
      u"Már szerepel ilyen nevű személy az adatbázisban !!!",      u"Már szerepel ilyen nevű szállító az adatbázisban !!!",
      u"Már szerepel ilyen nevű adat az adatbázisban !!!"};
  // Texts are matched by position: m[4] is TForm24 and takes the fifth text of each list, the
  // publisher's. A new member therefore needs a text at the same place in both lists; a shorter
  // list would be read past its end.
  for (size_t i = 0; i < m.size(); ++i) {
    m[i].Missing = missing[i].c_str();
    m[i].Taken = taken[i].c_str();
  }
  return m;
}

// Uses the same sources, tables and field lists as the modify windows, so a record looks alike in
// both. The postal, supplier and rename columns have no counterpart here.
std::vector<TDeleteMember> MakeDeleteMembers() {
  return {
      {u"TForm13", u" Producer adatok törlése:", &T::dsr_PROD_torzs, &T::tbl_PROD_torzs,
       PersonFields(u"PRODUCER", u"Producer")},
      {u"TForm17", u" Rendező adatok törlése:", &T::dsr_RENDEZ_torzs, &T::tbl_RENDEZ_torzs,
       PersonFields(u"RENDEZ", u"Rendező")},
      {u"TForm21", u" Szereplő adatok törlése:", &T::dsr_Szerepl_torzs, &T::tbl_Szerepl_torzs,
       PersonFields(u"FSZ", u"Szereplő")},
      {u"TForm44", u" Zeneszerző adatok törlése:", &T::dsr_Zenesz_torzs, &T::tbl_Zenesz_torzs,
       PersonFields(u"ZENESZ", u"Zeneszerző")},
      {u"TForm25", u" Kiadó adatok törlése:", &T::dsr_Kiad_torzs, &T::tbl_Kiad_torzs, PublisherFields()},
      {u"TForm29", u" Magyar kiadó adatok törlése:", &T::dsr_MKIAD_torzs, &T::tbl_MKIAD_torzs,
       HungarianPublisherFields()},
      {u"TForm33", u" Személy adatok törlése:", &T::dsr_KOSZ_torzs, &T::tbl_KOSZ_torzs, PersonRegistryFields()},
      {u"TForm37", u" Szállító adatok törlése:", &T::dsr_SZALL_torzs, &T::tbl_SZALL_torzs,
       SupplierFields(u"Bankszámlaszám")},
      {u"TForm234", u" Címtár adatok törlése:", &T::dsr_Cimtar, &T::tbl_Cimtar, AddressBookFields()},
  };
}

}  // namespace

const std::vector<TModifyMember>& ModifyMembers() {
  // Built once and then left unchanged, because the windows hold references to the elements; the
  // two lists below follow the same rule.
  static const std::vector<TModifyMember> members = MakeModifyMembers();
  return members;
}
const std::vector<TRenameMember>& RenameMembers() {
  static const std::vector<TRenameMember> members = MakeRenameMembers();
  return members;
}
const std::vector<TDeleteMember>& DeleteMembers() {
  static const std::vector<TDeleteMember> members = MakeDeleteMembers();
  return members;
}

// ---- modify ----

TRegistryModifyWindow::TRegistryModifyWindow(rtl::TComponent* owner, const TModifyMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  parts::SetUpForm(this, member.Caption);
  // Wide enough for the field rows, but at least 560 so that the buttons, count and navigator fit
  // the top bar.
  const int width = std::max(parts::FieldRowsWidth(member.Fields), 560);
  Panel1 = parts::TopPanel(this, width, 41);
  SpeedButton1 = new ui::TSpeedButton(this);
  Place(SpeedButton1, Panel1, u"SpeedButton1", 8, 8, 30, 25);
  SpeedButton1->SetCaption(member.NameButton);
  SpeedButton1->SetHint(member.NameHint);
  SpeedButton1->SetShowHint(true);
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  int left = 42;
  // Only a member with a type button gets the second one. It moves what follows by 34, so the
  // count stands at 82 instead of 48 and the navigator at 226 instead of 192. The other members
  // leave SpeedButton2 unset here.
  if (member.TypeButton) {
    SpeedButton2 = new ui::TSpeedButton(this);
    Place(SpeedButton2, Panel1, u"SpeedButton2", left, 8, 30, 25);
    SpeedButton2->SetCaption(member.TypeButton);
    SpeedButton2->SetHint(member.TypeHint);
    SpeedButton2->SetShowHint(true);
    SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
    left += 34;
  }
  CountLabel = parts::CountLabels(this, Panel1, left + 6, 3, &Label1, member.CountLabel);
  // Offers moving, post and cancel; inserting and deleting have windows of their own.
  DBNavigator1 = parts::Navigator(this, Panel1, left + 150, 8,
                                  parts::kMoveButtons | ui::NavButton(ui::nbPost) | ui::NavButton(ui::nbCancel));
  BitBtn1 = parts::Button(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  // Creates the bound controls, fills Edits, DBMemo1 and FieldLabels, and returns the lower edge
  // of the rows. It must run before the lines below, which index Edits.
  const int bottom = parts::FieldRows(this, this, member.Fields, 49, false, Edits, &DBMemo1, FieldLabels);
  // Locks the leading edits, so those fields change only through the windows the speed buttons
  // open. The address book locks two, its name and its type.
  for (int i = 0; i < member.ReadOnlyEdits; ++i) Edits[static_cast<size_t>(i)]->SetReadOnly(true);
  Edits[0]->SetColor(ui::clInfoBk);
  SetClientWidth(width);
  SetClientHeight(bottom + 8);
  // Zero means no postal block. Otherwise it is the number of the postal code's edit, and the
  // settlement must be the next one: for the supplier, 4 and 5.
  if (member.PostalEdit) {
    DBEdit(member.PostalEdit)->OnExit = [this](rtl::TComponent*) { PostalExit(true); };
    DBEdit(member.PostalEdit + 1)->OnExit = [this](rtl::TComponent*) { PostalExit(false); };
  }
  if (member.Supplier) {
    // A click only notes that the tax number or the account may have been changed. The check
    // itself waits for the next navigator button, when the typing is over.
    DBEdit(2)->OnClick = [this](rtl::TComponent*) { TaxFlag = true; };
    DBEdit(3)->OnClick = [this](rtl::TComponent*) { AccountFlag = true; };
    DBNavigator1->BeforeAction = [this](rtl::TComponent* s, ui::TNavigateBtn b) { DBNavigator1BeforeAction(s, b); };
  }
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Binding is done at show, not in the constructor, so the data module is first needed here. The
// flags are cleared so that a click from an earlier showing cannot start a check.
void TRegistryModifyWindow::FormShow(rtl::TComponent*) {
  data::TDataSource* source = DataModule2->*FMember.Source;
  BindFields(source, FMember.Fields, Edits, DBMemo1);
  DBNavigator1->SetDataSource(source);
  CountLabel->SetCaption(CountText(*(DataModule2->*FMember.Table)));
  TaxFlag = AccountFlag = false;
}

void TRegistryModifyWindow::SpeedButton1Click(rtl::TComponent*) {
  // The window runs modally on the same table, so the user returns here once the new name is
  // stored or given up. If no window of that name is found, nothing happens.
  if (auto* window = appbase::Find<ui::TForm>(FMember.Opens)) window->ShowModal();
}

void TRegistryModifyWindow::SpeedButton2Click(rtl::TComponent*) {
  if (auto* window = appbase::Find<ui::TForm>(FMember.TypeOpens)) window->ShowModal();
}

void TRegistryModifyWindow::BitBtn1Click(rtl::TComponent*) { Close(); }

// Runs for every navigator button, since the button argument is ignored, and before the button's
// own action, so the edits still show the record that was clicked.
void TRegistryModifyWindow::DBNavigator1BeforeAction(rtl::TComponent*, ui::TNavigateBtn) {
  if (TaxFlag) {
    // Cleared before the check is called, so one click leads to one check even if the call ends in
    // an exception.
    TaxFlag = false;
    SupplierModifyTaxCheck(DBEdit(2)->Text());
  }
  if (AccountFlag) {
    AccountFlag = false;
    SupplierModifyAccountCheck(DBEdit(3)->Text());
  }
}

void TRegistryModifyWindow::PostalExit(bool fromCode) {
  // Both texts are passed and fromCode says which one to search by. Without a match the record is
  // not even put into edit state.
  if (!PostalFind(fromCode, DBEdit(FMember.PostalEdit)->Text(), DBEdit(FMember.PostalEdit + 1)->Text())) return;
  components::TDozTable& postal = *DataModule2->tbl_Irsz;
  components::TDozTable& table = *(DataModule2->*FMember.Table);
  // The fields can be set only in edit state. There is no Post here: the change waits for the
  // navigator's post or cancel like any typed one.
  table.Edit();
  // Both fields come from the same postal row, whichever edit was left, so the code and the
  // settlement always match. Unlike the add window, this one leaves the telephone alone.
  table.FieldByName(u"IRSZ")->SetAsString(postal.FieldByName(u"IRSZ")->AsString());
  table.FieldByName(u"TELEP")->SetAsString(postal.FieldByName(u"TELEP")->AsString());
}

// ---- new name ----

TRegistryRenameWindow::TRegistryRenameWindow(rtl::TComponent* owner, const TRenameMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  parts::SetUpForm(this, member.Caption);
  // Seven pixels a character beside the label, but at least 360: length 25 gives 305 and is raised
  // to 360, length 40 gives 410.
  const int width = std::max(360, 130 + 7 * member.Length);
  Panel1 = parts::TopPanel(this, width, 41);
  BitBtn2 = parts::Button(this, Panel1, u"BitBtn2", u"Beállít", u"Név módosítása a megadottra !", 8);
  BitBtn3 = parts::Button(this, Panel1, u"BitBtn3", u"Alaphelyzet", u"Megadott név elvetése !", 112);
  BitBtn1 = parts::Button(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  Label1 = new ui::TLabel(this);
  Place(Label1, this, u"Label1", 8, 56, 100, 16);
  Label1->SetCaption(member.Label);
  Edit1 = new ui::TEdit(this);
  Place(Edit1, this, u"Edit1", 110, 53, width - 118, 21);
  // The lengths in the rename members equal those of the name entries in the add windows, so a
  // name has the same limit in both places. Change them together.
  Edit1->SetMaxLength(member.Length);
  Edit1->SetColor(ui::clInfoBk);
  SetActiveControl(Edit1);
  SetClientWidth(width);
  SetClientHeight(86);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TRegistryRenameWindow::FormShow(rtl::TComponent*) {
  // Takes the name from the record that is current at show. It serves both the reset button and
  // the way back after a refused name.
  OldName = (DataModule2->*FMember.Table)->FieldByName(FMember.NameField)->AsString();
  Edit1->SetText(OldName);
}

// Goes back to the name read at show, or to the last one stored since then.
void TRegistryRenameWindow::BitBtn3Click(rtl::TComponent*) { Edit1->SetText(OldName); }

void TRegistryRenameWindow::BitBtn1Click(rtl::TComponent*) { Close(); }

void TRegistryRenameWindow::BitBtn2Click(rtl::TComponent*) {
  constexpr char16_t kRefused[] = u"Tárolási hiba:";
  const String name = Edit1->Text();
  // Only the test trims; the name is searched and stored as typed.
  if (rtl::Trim(name).empty()) {
    ui::MessageBox(FMember.Missing, kRefused, ui::MB_OK);
    return;
  }
  components::TDozTable& table = *(DataModule2->*FMember.Table);
  // The search works on the same table that holds the record being renamed, so its outcome also
  // decides where the table stands afterwards.
  switch (appbase::SearchName(table, FMember.NameField, name, FMember.ErrorCaption)) {
    case appbase::TNameFound::Failed:
      return;  // shown; a name that could not be checked is not stored
    case appbase::TNameFound::Yes:
      ui::MessageBox(FMember.Taken, kRefused, ui::MB_OK);
      // The hit left the table on the record that already has the name. Searching for the old name
      // brings it back, so that the next try and the modify window underneath work on the record
      // the user chose.
      appbase::SearchName(table, FMember.NameField, OldName, FMember.ReturnErrorCaption);
      return;
    case appbase::TNameFound::No:
      break;
  }
  // Edits the record the table stands on, so this step relies on an unsuccessful search leaving
  // the position unchanged.
  table.Edit();
  table.FieldByName(FMember.NameField)->SetAsString(name);
  table.Post();
  // Must follow the Post. With the former name kept, the reset would offer a name no longer
  // stored, and the way back after a later refusal would search for it in vain.
  OldName = name;
}

// ---- address kind ----

TForm233::TForm233(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm233") {
  parts::SetUpForm(this, u" Típus módosítása:");
  constexpr int width = 360;
  Panel1 = parts::TopPanel(this, width, 41);
  BitBtn2 = parts::Button(this, Panel1, u"BitBtn2", u"Beállít", u"Típus módosítása a megadottra !", 8);
  BitBtn3 = parts::Button(this, Panel1, u"BitBtn3", u"Alaphelyzet", u"Megadott típus elvetése !", 112);
  BitBtn1 = parts::Button(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  Label1 = new ui::TLabel(this);
  Place(Label1, this, u"Label1", 8, 56, 100, 16);
  Label1->SetCaption(u"Típus");
  ComboBox1 = new ui::TComboBox(this);
  Place(ComboBox1, this, u"ComboBox1", 110, 53, 160, 21);
  // The same limit of 15 as the type entry of the address book's add window.
  ComboBox1->MaxLength = 15;
  // The list is the one the add window offers, so a kind added to kAddressKinds appears in both.
  for (const String& kind : kAddressKinds) ComboBox1->Items().Add(kind);
  SetClientWidth(width);
  SetClientHeight(86);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm233::FormShow(rtl::TComponent*) {
  // Reads the type of the address book record that is current when the window opens.
  OldType = DataModule2->tbl_Cimtar->FieldByName(u"TIP")->AsString();
  ComboBox1->SetText(OldType);
}

void TForm233::BitBtn3Click(rtl::TComponent*) { ComboBox1->SetText(OldType); }

// Stores the text as it stands, without the empty and duplicate tests of the rename window: many
// records may share a type, and it is not searched for here. The table therefore stays on its
// record throughout.
void TForm233::BitBtn2Click(rtl::TComponent*) {
  components::TDozTable& table = *DataModule2->tbl_Cimtar;
  table.Edit();
  table.FieldByName(u"TIP")->SetAsString(ComboBox1->Text());
  table.Post();
  // Updated after the Post, so the reset button then returns to the stored type and not to the one
  // read at show.
  OldType = ComboBox1->Text();
}

// ---- delete ----

TRegistryDeleteWindow::TRegistryDeleteWindow(rtl::TComponent* owner, const TDeleteMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  parts::SetUpForm(this, member.Caption);
  const int width = std::max(parts::FieldRowsWidth(member.Fields), 500);
  Panel1 = parts::TopPanel(this, width, 41);
  Label2 = parts::CountLabels(this, Panel1, 8, 3, &Label1);
  // Only moving and deleting are offered; there is no post button, as this window is not for
  // editing.
  DBNavigator1 = parts::Navigator(this, Panel1, 160, 8, parts::kMoveButtons | ui::NavButton(ui::nbDelete));
  // Stops the navigator from asking its own question before it deletes.
  DBNavigator1->ConfirmDelete = false;
  BitBtn1 = parts::Button(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  // Same layout call as in the modify window but with the flag set to true. The returned lower
  // edge gives the window its height.
  const int bottom = parts::FieldRows(this, this, member.Fields, 49, true, Edits, &DBMemo1, FieldLabels);
  SetClientWidth(width);
  SetClientHeight(bottom + 8);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Binds at each show, as the modify window does, so the edits and the navigator follow one source.
// The record shown first is the one already current in the shared table.
void TRegistryDeleteWindow::FormShow(rtl::TComponent*) {
  data::TDataSource* source = DataModule2->*FMember.Source;
  BindFields(source, FMember.Fields, Edits, DBMemo1);
  DBNavigator1->SetDataSource(source);
  Label2->SetCaption(CountText(*(DataModule2->*FMember.Table)));
}

}  // namespace masterdata
