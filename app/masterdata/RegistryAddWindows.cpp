// RegistryAddWindows: the registry add window family.
#include "app/masterdata/RegistryAddWindows.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/RegistryEditWindows.h"
#include "app/masterdata/RegistryFields.h"
#include "app/masterdata/SupplierChecks.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Dialogs.h"

namespace masterdata {
using appbase::DataModule2;
using appbase::TDataModule2;

// Builds the windows that add records to a registry, all from one constructor and one set of
// handlers driven by member descriptions. The constructor turns each described entry into a label
// and an unbound control, so nothing reaches a table while the user types. Storing checks the
// name, searches for a duplicate, runs the supplier check through this pointer where it applies,
// and then copies controls to fields by position. The postal handlers fill the code, settlement
// and telephone from the tbl_Irsz row once PostalFind has succeeded. Descriptions live in static
// storage because the windows keep references to them.
TSupplierAddCheck SupplierAddCheck = SupplierAddChecks;

namespace {

// The four person registries differ only in the name field and its label. The name must be Edit1,
// because the store step reads it through Edit(1).
std::vector<TRegistryEntry> PersonEntries(const char16_t* nameField, const char16_t* nameLabel) {
  return {{u"Edit1", nameField, nameLabel, 25},
          {u"Edit2", u"NEMZ", u"Nemzetiség", 20},
          {u"Edit3", u"SZEV", u"Született", 4},
          {u"Edit4", u"ELHEV", u"Elhalálozott", 4},
          {u"Memo1", u"ELETRAJZ", u"Életrajz", 0, TEntryKind::Memo}};
}

// The postal address block from the telephone on, as the Hungarian publisher and the supplier
// have it.
std::vector<TRegistryEntry> WithAddress(std::vector<TRegistryEntry> entries, bool fullContact) {
  // PostalLookup finds the code, settlement and telephone by the names Edit2, Edit3 and Edit6, so
  // these names must stay with these fields. The caller's own entries come first and must not
  // reuse a name from this block.
  const std::vector<TRegistryEntry> address = {{u"Edit2", u"IRSZ", u"Ir. szám", 4},
                                               {u"Edit3", u"TELEP", u"Település", 40},
                                               {u"Edit4", u"UTCA", u"Utca", 25},
                                               {u"Edit5", u"HAZSZ", u"Ház szám", 10},
                                               {u"Edit6", u"TEL", u"Telefon", 15}};
  entries.insert(entries.end(), address.begin(), address.end());
  // Edit7 is the fax only in this branch. A member built with the other branch must leave
  // FaxFromPostalCode false, or the area code would be written into the EA field; the person
  // member does so.
  if (fullContact) {
    entries.push_back({u"Edit7", u"FAX", u"Fax", 15});
    entries.push_back({u"Edit8", u"EMAIL", u"E-mail", 30});
    entries.push_back({u"Edit9", u"WWW", u"Internet", 40});
  } else {
    entries.push_back({u"Edit7", u"EA", u"Egyéb A", 25});
    entries.push_back({u"Edit8", u"EB", u"Egyéb B", 25});
    entries.push_back({u"Edit9", u"EC", u"Egyéb C", 25});
  }
  return entries;
}

// The order is fixed by the TRegistryAddOf aliases in the header, which pick a member by index:
// TForm10 takes 0, TForm41 takes 3 and TForm34 takes 7. A new member inserted in the middle would
// give the later classes another window's description. The three closing flags are the postal
// lookup, the fax area code and the supplier extras.
std::vector<TRegistryMember> MakeMembers() {
  using T = TDataModule2;
  return {
      {u"TForm10", u" Producer adatok felvétele:", &T::tbl_PROD_torzs, u"PRODUCER", PersonEntries(u"PRODUCER", u"Producer"),
       u"Producer nevének megadása kötelező !!!", u"Már szerepel ilyen nevű producer az adatbázisban !!!",
       u"Producer adatok felvétele:", u"Producer adatok keresése:", false, false, false},
      {u"TForm14", u" Rendező adatok felvétele:", &T::tbl_RENDEZ_torzs, u"RENDEZ", PersonEntries(u"RENDEZ", u"Rendező"),
       u"Rendező nevének megadása kötelező !!!", u"Már szerepel ilyen nevű rendező az adatbázisban !!!",
       u"Rendező adatok felvétele:", u"Rendező adatok keresése:", false, false, false},
      {u"TForm18", u" Szereplő adatok felvétele:", &T::tbl_Szerepl_torzs, u"FSZ", PersonEntries(u"FSZ", u"Szereplő"),
       u"Szereplő nevének megadása kötelező !!!", u"Már szerepel ilyen nevű szereplő az adatbázisban !!!",
       u"Szereplő adatok felvétele:", u"Szereplő adatok keresése:", false, false, false},
      {u"TForm41", u" Zeneszerző adatok felvétele:", &T::tbl_Zenesz_torzs, u"ZENESZ",
       PersonEntries(u"ZENESZ", u"Zeneszerző"), u"Zeneszerző nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű zeneszerző az adatbázisban !!!", u"Zeneszerző adatok felvétele:",
       u"Zeneszerző adatok keresése:", false, false, false},
      {u"TForm22", u" Kiadó adatok felvétele:", &T::tbl_Kiad_torzs, u"KIADO",
       {{u"Edit1", u"KIADO", u"Kiadó", 30},
        {u"Edit2", u"CIM", u"Cím", 60},
        {u"Edit3", u"TEL", u"Telefon", 15},
        {u"Edit4", u"FAX", u"Fax", 15},
        {u"Edit5", u"EMAIL", u"E-mail", 30},
        {u"Edit6", u"WWW", u"Internet", 40}},
       u"Kiadó nevének megadása kötelező !!!", u"Már szerepel ilyen nevű kiadó az adatbázisban !!!",
       u"Kiadó adatok felvétele:", u"Kiadó adatok keresése:", false, false, false},
      {u"TForm26", u" Magyar kiadó adatok felvétele:", &T::tbl_MKIAD_torzs, u"MKIADO",
       WithAddress({{u"Edit1", u"MKIADO", u"Magyar kiadó", 30}}, true), u"Magyar kiadó nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű magyar kiadó az adatbázisban !!!", u"Magyar kiadó adatok felvétele:",
       u"Magyar kiadó adatok keresése:", true, true, false},
      {u"TForm30", u" Személy adatok felvétele:", &T::tbl_KOSZ_torzs, u"NEV",
       WithAddress({{u"Edit1", u"NEV", u"Név", 25}}, false), u"Személy nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű személy az adatbázisban !!!", u"Személy adatok felvétele:",
       u"Személy adatok keresése:", true, false, false},
      {u"TForm34", u" Szállító adatok felvétele:", &T::tbl_SZALL_torzs, u"SZALL",
       WithAddress({{u"Edit1", u"SZALL", u"Szállító", 40},
                    {u"MaskEdit1", u"ADOSZ", u"Adószám", 13, TEntryKind::Mask, u"99999999-9-99;1; "},
                    {u"MaskEdit2", u"BANKSZLA", u"Bankszámlaszám", 26, TEntryKind::Mask,
                     u"99999999-99999999-99999999;1; "}},
                   true),
       u"Szállító nevének megadása kötelező !!!", u"Már szerepel ilyen nevű szállító az adatbázisban !!!",
       u"Szállító adatok felvétele:", u"Szállító adatok keresése:", true, true, true},
  };
}

ui::TBitBtn* MakeButton(rtl::TComponent* owner, ui::TWinControl* parent, const char16_t* name,
                        const char16_t* caption, const char16_t* hint, int left) {
  return appbase::MakeBitBtn(owner, parent, name, caption, hint, left, 8, 110);
}

constexpr int kTopBarHeight = 41;
constexpr int kRowHeight = 26;
constexpr int kLabelWidth = 110;
constexpr int kMemoHeight = 120;

}  // namespace

using appbase::Place;

const std::vector<TRegistryMember>& RegistryMembers() {
  // Built on the first call and not changed afterwards, since every window holds a reference to
  // its element.
  static const std::vector<TRegistryMember> members = MakeMembers();
  return members;
}

// Kept out of RegistryMembers so that the indexes there stay as they are. The combo entry stores
// only the address of kAddressKinds; the texts are read when a window is constructed.
const TRegistryMember& AddressBookAddMember() {
  static const TRegistryMember member = {
      u"TForm230",
      u" Címtár adatok felvétele:",
      &TDataModule2::tbl_Cimtar,
      u"NEV",
      WithAddress({{u"Edit1", u"NEV", u"Név", 40},
                   {u"ComboBox1", u"TIP", u"Típus", 15, TEntryKind::Combo, nullptr, &kAddressKinds}},
                  true),
      u"Név megadása kötelező !!!",
      u"Már szerepel ilyen nevű címtár adat az adatbázisban !!!",
      u"Címtár adatok felvétele:",
      u"Címtár adatok keresése:",
      true,
      true,
      false};
  return member;
}

// Compares the text of the class name, and throws for a name outside the eight registries.
// TForm230 is such a name, because the address book has its own function.
const TRegistryMember& RegistryMember(const String& className) {
  for (const TRegistryMember& m : RegistryMembers())
    if (className == m.ClassName) return m;
  throw rtl::EInvalidOperation(u"No registry add window " + className);
}

TRegistryAddWindow::TRegistryAddWindow(rtl::TComponent* owner, const TRegistryMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  SetCaption(member.Caption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  // The count on the left of the top bar, then the buttons.
  const int buttons = member.Supplier ? 4 : 3;
  // Each button takes 118: its width of 110 and a gap of 8. Three buttons give a window 504 wide,
  // and the supplier's four give 622.
  const int width = 150 + buttons * 118;
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, width, kTopBarHeight);
  Label1 = new ui::TLabel(this);
  Place(Label1, Panel1, u"Label1", 8, 4, 130, 16);
  Label1->SetCaption(u"Tárolt rekordok száma");
  Label2 = new ui::TLabel(this);
  Place(Label2, Panel1, u"Label2", 8, 21, 130, 16);
  Label2->SetCaption(u"0");
  const int firstButton = 150;
  BitBtn2 = MakeButton(this, Panel1, u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", firstButton);
  BitBtn3 = MakeButton(this, Panel1, u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elvetése !", firstButton + 118);
  // The first free place is 150 + 236 = 386. The supplier's transfer button takes it and moves the
  // finish button on to 504; elsewhere the finish button stands at 386.
  int next = firstButton + 236;
  if (member.Supplier) {
    BitBtn4 = MakeButton(this, Panel1, u"BitBtn4", u"Címt.-ból átv.", u"Adatok címtárból átvétele !", next);
    BitBtn4->OnClick = [this](rtl::TComponent* s) { BitBtn4Click(s); };
    next += 118;
  }
  BitBtn1 = MakeButton(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", next);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };

  int top = kTopBarHeight + 8;
  // Each pass adds one label and one control, so EntryControls[i] always belongs to Entries[i].
  // The store step depends on this match.
  for (const TRegistryEntry& e : member.Entries) {
    auto* label = new ui::TLabel(this);
    Place(label, this, String(u"Label_") + e.Field, 8, top + 3, kLabelWidth, 16);
    label->SetCaption(e.Label);
    EntryLabels.push_back(label);
    ui::TCustomEdit* control = nullptr;
    int height = 21;
    switch (e.Kind) {
      case TEntryKind::Edit:
        control = new ui::TEdit(this);
        break;
      case TEntryKind::Mask: {
        auto* masked = new ui::TMaskEdit(this);
        masked->SetEditMask(e.Mask);
        control = masked;
        break;
      }
      // A combo box cannot go into the TCustomEdit pointer the other kinds share, so this case
      // sets its length, place and row itself. The continue skips the common tail, which would
      // otherwise use a null control.
      case TEntryKind::Combo: {
        auto* combo = new ui::TComboBox(this);
        combo->MaxLength = e.MaxLength;
        if (e.Items)
          for (const String& item : *e.Items) combo->Items().Add(item);
        Place(combo, this, e.Name, 8 + kLabelWidth, top, 160, height);
        EntryControls.push_back(combo);
        top += height + 5;
        continue;
      }
      case TEntryKind::Memo: {
        auto* memo = new ui::TMemo(this);
        memo->ScrollBars = ui::ssVertical;
        control = memo;
        height = kMemoHeight;
        break;
      }
    }
    control->SetMaxLength(e.MaxLength);
    // Seven pixels a character, with at least 30 characters assumed and the window's edge as the
    // limit. Length 25 gives 60 + 210 = 270; length 60 asks for 480 but gets 504 - 110 - 16 = 378.
    const int controlWidth = std::min(width - kLabelWidth - 16, 60 + 7 * std::max(e.MaxLength, 30));
    Place(control, this, e.Name, 8 + kLabelWidth, top, controlWidth, height);
    EntryControls.push_back(control);
    top += height + 5;
  }
  // Needs at least one entry, and the first is the name in every member.
  SetActiveControl(EntryControls.front());
  if (member.ClassName == String(u"TForm230")) EntryControls.front()->SetColor(ui::clInfoBk);
  SetClientWidth(width);
  SetClientHeight(top + 8);
  // The lookup runs when the focus leaves either edit. Edit(2) and Edit(3) are used without a null
  // test, so a member with this flag must have both entries.
  if (member.PostalLookup) {
    Edit(2)->OnExit = [this](rtl::TComponent* s) { Edit2Exit(s); };
    Edit(3)->OnExit = [this](rtl::TComponent* s) { Edit3Exit(s); };
  }
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// The cast holds for edits, masks and memos. The text of a combo box is reached through EntryText
// and SetEntryText instead.
ui::TCustomEdit* TRegistryAddWindow::Entry(const String& name) const {
  for (ui::TWinControl* c : EntryControls)
    if (c->Name() == name) return static_cast<ui::TCustomEdit*>(c);
  return nullptr;
}

ui::TCustomEdit* TRegistryAddWindow::Edit(int number) const { return Entry(u"Edit" + rtl::IntToStr(number)); }

// Tells a combo box from the edit kinds at run time. An index past the last control throws,
// through at().
String TRegistryAddWindow::EntryText(size_t index) const {
  ui::TWinControl* c = EntryControls.at(index);
  if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) return combo->Text();
  return static_cast<ui::TCustomEdit*>(c)->Text();
}

void TRegistryAddWindow::SetEntryText(size_t index, const String& text) {
  ui::TWinControl* c = EntryControls.at(index);
  if (auto* combo = dynamic_cast<ui::TComboBox*>(c))
    combo->SetText(text);
  else
    static_cast<ui::TCustomEdit*>(c)->SetText(text);
}

void TRegistryAddWindow::ClearEntries() {
  for (size_t i = 0; i < EntryControls.size(); ++i) SetEntryText(i, u"");
}

void TRegistryAddWindow::ShowCount() {
  // The member names a field of the data module, not a table, so the table is taken from
  // DataModule2 at each call and the module must exist by then.
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*(DataModule2->*FMember.Table))));
}

// Every showing starts with empty controls, so text left from an earlier showing is dropped.
void TRegistryAddWindow::FormShow(rtl::TComponent*) {
  ShowCount();
  ClearEntries();
}

void TRegistryAddWindow::BitBtn2Click(rtl::TComponent*) {
  const String name = Edit(1)->Text();
  // Trimming serves only this test: a name of blanks is refused, but a name with a blank at its
  // end is searched and stored with that blank.
  if (rtl::Trim(name).empty()) {
    ui::MessageBox(FMember.NameMissing, FMember.BoxCaption, ui::MB_OK);
    return;
  }
  components::TDozTable& table = *(DataModule2->*FMember.Table);
  // The search comes before Insert, so a refused name leaves no half-made record behind.
  switch (appbase::SearchName(table, FMember.NameField, name, FMember.SearchErrorCaption)) {
    case appbase::TNameFound::Yes:
      ui::MessageBox(FMember.NameStored, FMember.BoxCaption, ui::MB_OK);
      return;
    case appbase::TNameFound::Failed:
      return;  // shown; a name that could not be checked is not stored
    case appbase::TNameFound::No:
      break;
  }
  // The tests run left to right, which keeps windows without mask edits from looking them up. A
  // null pointer lets the supplier pass, and a false answer returns before anything is inserted.
  if (FMember.Supplier && SupplierAddCheck &&
      !SupplierAddCheck(Entry(u"MaskEdit1")->Text(), Entry(u"MaskEdit2")->Text()))
    return;
  table.Insert();
  try {
    // Control i fills the field of entry i; the texts go in as typed, the name included.
    for (size_t i = 0; i < EntryControls.size(); ++i)
      table.FieldByName(FMember.Entries[i].Field)->SetAsString(EntryText(i));
    table.Post();
  } catch (...) {
    // Cancel ends the insert state before the error travels on, so the table is not left with an
    // open record. The rethrow also skips the clearing below.
    table.Cancel();  // the entries stay in the window for another try
    throw;
  }
  // Reached only after a successful Post, so the controls are emptied and the count renewed for a
  // stored record only.
  ClearEntries();
  ShowCount();
}

void TRegistryAddWindow::BitBtn3Click(rtl::TComponent*) { ClearEntries(); }

void TRegistryAddWindow::BitBtn1Click(rtl::TComponent*) { Close(); }

void TRegistryAddWindow::BitBtn4Click(rtl::TComponent*) {
  // Does nothing when no TForm245 is found.
  if (auto* transfer = appbase::Find<ui::TForm>(u"TForm245")) transfer->ShowModal();
}

// The first two arguments are unnamed and unused: both texts are read from the edits, and fromCode
// alone picks the direction. When nothing is found the edits stay as they are.
void TRegistryAddWindow::PostalLookup(const char16_t*, const String&, bool fromCode) {
  if (!PostalFind(fromCode, Edit(2)->Text(), Edit(3)->Text())) return;
  components::TDozTable& postal = *DataModule2->tbl_Irsz;
  if (fromCode)
    Edit(3)->SetText(postal.FieldByName(u"TELEP")->AsString());
  else
    Edit(2)->SetText(postal.FieldByName(u"IRSZ")->AsString());
  // The code is put in brackets with a dash after it, so that 1 becomes "(1) - " and the user can
  // type the number behind it.
  data::TField* areaCode = postal.FieldByName(u"TELK");
  // A row without an area code gives an empty prefix.
  const String prefix =
      areaCode->IsNull() || areaCode->AsString().empty() ? String() : u"(" + areaCode->AsString() + u") - ";
  // SetText replaces the whole telephone text, and an empty prefix empties it. The fax below gets
  // the same text where the member asks for it.
  Edit(6)->SetText(prefix);
  if (FMember.FaxFromPostalCode) Edit(7)->SetText(prefix);
}

void TRegistryAddWindow::Edit2Exit(rtl::TComponent*) { PostalLookup(u"IRSZ", Edit(2)->Text(), true); }

void TRegistryAddWindow::Edit3Exit(rtl::TComponent*) { PostalLookup(u"TELEP", Edit(3)->Text(), false); }

}  // namespace masterdata
