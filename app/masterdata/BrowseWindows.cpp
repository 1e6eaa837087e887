// BrowseWindows: record views, tabular and list views, search and sort dialogs.
#include "app/masterdata/BrowseWindows.h"

#include "app/base/DataModule.h"
#include "app/base/ClassRegistry.h"
#include "app/base/WindowParts.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"

namespace masterdata {
using appbase::DataModule2;
using appbase::Place;
using T = appbase::TDataModule2;

namespace {

// Eight of the nine record views share this hint; the address book's entry (TForm236) carries a
// wording of its own.
constexpr char16_t kPrintHint[] = u"Nyomtatás|Nyomtatás !";

// Each row is filled by position, so its order is tied to the struct. Sources, tables and twins
// are pointers to members, looked up through DataModule2 only when a window is shown or printed.
// The trailing numbers give the mail and web edits, with 0 for none: the supplier row's 10 and 11
// make those two edits react to a double click. TForm116 spells out four empty values just to
// reach the last one, which turns the memo's scroll bars off.
std::vector<TRecordViewMember> MakeRecordViews() {
  return {
      {u"TForm93", u" Producer törzsadat megjelenítés:", &T::dsr_PROD_torzs, &T::tbl_PROD_torzs,
       PersonFields(u"PRODUCER", u"Producer"), u"TForm155", u"Szűrés|Producer adatok szűrése !", kPrintHint,
       &T::tbl_PROD_torzs_tmp, u"TQuickReport105"},
      {u"TForm106", u" Rendező törzsadat megjelenítés:", &T::dsr_RENDEZ_torzs, &T::tbl_RENDEZ_torzs,
       PersonFields(u"RENDEZ", u"Rendező"), u"TForm156", u"Szűrés|Rendező adatok szűrése !", kPrintHint,
       &T::tbl_RENDEZ_torzs_tmp, u"TQuickReport107"},
      {u"TForm133", u" Szállító törzsadat megjelenítés:", &T::dsr_SZALL_torzs, &T::tbl_SZALL_torzs,
       SupplierFields(u"Bankszámla szám"), u"TForm162", u"Szűrés|Szállító adatok szűrése !", kPrintHint,
       &T::tbl_SZALL_tmp, u"TQuickReport134", 10,
       u"E-mail küldése a szállítónak|Dupla click: E-mail küldése a szállítónak !", 11},
      {u"TForm236", u" Címtár megjelenítés:", &T::dsr_Cimtar, &T::tbl_Cimtar, AddressBookFields(), u"TForm241",
       u"Szűrés|Címtár szűrése !", u"Nyomtatás|Adatok nyomtatása !", &T::tbl_Cimtar_tmp, u"TQuickReport237", 9,
       u"E-mail küldése a megadott címre|Dupla click: E-mail küldése a megadott címre !", 10},
      {u"TForm111", u" Szereplő törzsadat megjelenítés:", &T::dsr_Szerepl_torzs, &T::tbl_Szerepl_torzs,
       PersonFields(u"FSZ", u"Szereplő"), u"TForm157", u"Szűrés|Szereplő adatok szűrése !", kPrintHint,
       &T::tbl_Szerepl_torzs_tmp, u"TQuickReport112"},
      {u"TForm116", u" Zeneszerző törzsadat megjelenítés:", &T::dsr_Zenesz_torzs, &T::tbl_Zenesz_torzs,
       PersonFields(u"ZENESZ", u"Zeneszerző"), u"TForm158", u"Szűrés|Zeneszerző adatok szűrése !", kPrintHint,
       &T::tbl_Zenesz_torzs_tmp, u"TQuickReport117", 0, nullptr, 0, nullptr, false},
      {u"TForm121", u" Kiadó törzsadat megjelenítés:", &T::dsr_Kiad_torzs, &T::tbl_Kiad_torzs, PublisherFields(),
       u"TForm159", u"Szűrés|Kiadó adatok szűrése !", kPrintHint, &T::tbl_Kiad_torzs_tmp, u"TQuickReport122", 5,
       u"E-mail küldése a kiadónak|Dupla click: E-mail küldése a kiadónak !", 6},
      {u"TForm125", u" Magyar kiadó törzsadat megjelenítés:", &T::dsr_MKIAD_torzs, &T::tbl_MKIAD_torzs,
       HungarianPublisherFields(), u"TForm160", u"Szűrés|Magyar kiadó adatok szűrése !", kPrintHint,
       &T::tbl_MKIAD_torzs_tmp, u"TQuickReport126", 8,
       u"E-mail küldése a magyar kiadónak|Dupla click: E-mail küldése a magyar kiadónak !", 9, u"MKADO"},
      {u"TForm129", u" Személy törzsadat megjelenítés:", &T::dsr_KOSZ_torzs, &T::tbl_KOSZ_torzs,
       PersonRegistryFields(), u"TForm161", u"Szűrés|Személy adatok szűrése !", kPrintHint, &T::tbl_KOSZ_torzs_tmp,
       u"TQuickReport130"},
  };
}

// Shared by the four person registries, which differ only in the first column. GridWidth makes 30
// + 251 + 151 + 76 + 76 = 584 of these widths, so their tabular windows open 584 wide.
std::vector<TGridColumn> PersonColumns(const char16_t* field, const char16_t* title) {
  return {{field, title, 250}, {u"NEMZ", u"Nemzetiség", 150}, {u"SZEV", u"Született", 75, true},
          {u"ELHEV", u"Elhalálozott", 75, true}};
}

// In each row the captions that are not "-" must stand in the same order and number as the
// columns, because ColumnMenu pairs them by position alone. The supplier row has 15 menu items, 4
// of them separators, which leaves 11 captions for its 11 columns. A column added or moved here
// needs the same change in the menu list.
std::vector<TTabularMember> MakeTabularViews() {
  // The part of the menu after the name; its leading "-" separates the two.
  const std::vector<const char16_t*> personMenu = {u"-", u"Nemzetiség", u"-", u"Született", u"Elhalálozott"};
  // Puts the registry's own caption in front of the shared items, giving four captions for the
  // four columns of PersonColumns.
  auto withName = [&](const char16_t* name) {
    std::vector<const char16_t*> items = {name};
    items.insert(items.end(), personMenu.begin(), personMenu.end());
    return items;
  };
  // One-column lists with no menu items and no normal view. The window therefore gets neither a
  // popup menu nor the "Normál" button, and its lower width limit drops to 400.
  auto list = [](const char16_t* cls, const char16_t* caption, TSourceMember source, TTableMember table,
                 const char16_t* field, const char16_t* title) {
    return TTabularMember{cls, caption, source, table, {{field, title, 280}}, {}, nullptr};
  };
  return {
      {u"TForm94", u" Producer törzsadat megjelenítés - Táblázatos:", &T::dsr_PROD_torzs, &T::tbl_PROD_torzs,
       PersonColumns(u"PRODUCER", u"Producer"), withName(u"Producer"), u"TForm93"},
      {u"TForm108", u" Rendező törzsadat megjelenítés - Táblázatos:", &T::dsr_RENDEZ_torzs, &T::tbl_RENDEZ_torzs,
       PersonColumns(u"RENDEZ", u"Rendező"), withName(u"Rendező"), u"TForm106"},
      {u"TForm113", u" Szereplő törzsadat megjelenítés - Táblázatos:", &T::dsr_Szerepl_torzs, &T::tbl_Szerepl_torzs,
       PersonColumns(u"FSZ", u"Szereplő"), withName(u"Szereplő"), u"TForm111"},
      {u"TForm135",
       u" Szállító törzsadat megjelenítés - Táblázatos:",
       &T::dsr_SZALL_torzs,
       &T::tbl_SZALL_torzs,
       {{u"SZALL", u"Szállító", 298},
        {u"ADOSZ", u"Adószám", 64, true},
        {u"BANKSZLA", u"Bankszámla szám", 64},
        {u"IRSZ", u"Ir. szám", 64, true},
        {u"TELEP", u"Település", 64},
        {u"UTCA", u"Utca", 64},
        {u"HAZSZ", u"Ház szám", 64, true},
        {u"TEL", u"Telefon", 64},
        {u"FAX", u"Fax", 64},
        {u"EMAIL", u"E-mail", 64},
        {u"WWW", u"Internet", 298}},
       {u"Szállító", u"-", u"Adószám", u"Bankszámla szám", u"-", u"Ir. szám", u"Település", u"Utca", u"Ház szám", u"-",
        u"Telefon", u"Fax", u"-", u"E-mail", u"Internet"},
       u"TForm133"},
      {u"TForm118", u" Zeneszerző törzsadat megjelenítés - Táblázatos:", &T::dsr_Zenesz_torzs, &T::tbl_Zenesz_torzs,
       PersonColumns(u"ZENESZ", u"Zeneszerző"), withName(u"Zeneszerző"), u"TForm116"},
      {u"TForm123",
       u" Kiadó törzsadat megjelenítés - Táblázatos:",
       &T::dsr_Kiad_torzs,
       &T::tbl_Kiad_torzs,
       {{u"KIADO", u"Kiadó", 200},
        {u"CIM", u"Cím", 250},
        {u"TEL", u"Telefon", 100},
        {u"FAX", u"Fax", 100},
        {u"EMAIL", u"E-mail", 180},
        {u"WWW", u"Internet", 220}},
       {u"Kiadó", u"-", u"Cím", u"-", u"Telefon", u"Fax", u"-", u"E-mail", u"Internet"},
       u"TForm121"},
      {u"TForm127",
       u" Magyar kiadó törzsadat megjelenítés - Táblázatos:",
       &T::dsr_MKIAD_torzs,
       &T::tbl_MKIAD_torzs,
       {{u"MKIADO", u"Magyar kiadó", 200},
        {u"IRSZ", u"Ir. szám", 64, true},
        {u"TELEP", u"Település", 150},
        {u"UTCA", u"Utca", 150},
        {u"HAZSZ", u"Ház szám", 64, true},
        {u"TEL", u"Telefon", 100},
        {u"FAX", u"Fax", 100},
        {u"EMAIL", u"E-mail", 180},
        {u"WWW", u"Internet", 220}},
       {u"Magyar kiadó", u"-", u"Ir. szám", u"Település", u"Utca", u"Ház szám", u"-", u"Telefon", u"Fax", u"-",
        u"E-mail", u"Internet"},
       u"TForm125"},
      {u"TForm131",
       u" Személy törzsadat megjelenítés - Táblázatos:",
       &T::dsr_KOSZ_torzs,
       &T::tbl_KOSZ_torzs,
       {{u"NEV", u"Név", 200},
        {u"IRSZ", u"Ir. szám", 64, true},
        {u"TELEP", u"Település", 150},
        {u"UTCA", u"Utca", 150},
        {u"HAZSZ", u"Ház szám", 64, true},
        {u"TEL", u"Telefon", 100},
        {u"EA", u"Egyéb A", 150},
        {u"EB", u"Egyéb B", 150},
        {u"EC", u"Egyéb C", 150}},
       {u"Név", u"-", u"Ir. szám", u"Település", u"Utca", u"Ház szám", u"-", u"Telefon", u"-", u"Egyéb A", u"Egyéb B",
        u"Egyéb C"},
       u"TForm129"},
      {u"TForm238",
       u" Címtár megjelenítés - Táblázatos:",
       &T::dsr_Cimtar,
       &T::tbl_Cimtar,
       {{u"NEV", u"Név", 250},
        {u"TIP", u"Típus", 110},
        {u"IRSZ", u"Ir. szám", 64, true},
        {u"TELEP", u"Település", 150},
        {u"UTCA", u"Utca", 150},
        {u"HAZSZ", u"Ház szám", 64, true},
        {u"TEL", u"Telefon", 100},
        {u"FAX", u"Fax", 100},
        {u"EMAIL", u"E-mail", 180},
        {u"WWW", u"Internet", 220}},
       {u"Név", u"-", u"Típus", u"-", u"Ir. szám", u"Település", u"Utca", u"Ház szám", u"-", u"Telefon", u"Fax", u"-",
        u"E-mail", u"Internet"},
       u"TForm236"},
      list(u"TForm91", u"Típus törzsadat megjelenítés:", &T::dsr_T_torzs, &T::tbl_T_torzs, u"TIP", u"Típus"),
      list(u"TForm95", u" Extra törzsadat megjelenítés:", &T::dsr_Extr_torzs, &T::tbl_Extr_torzs, u"EXTRA", u"Extra"),
      list(u"TForm96", u" Média törzsadat megjelenítés:", &T::dsr_MEDIA_torzs, &T::tbl_MEDIA_torzs, u"MEDIA", u"Média"),
      list(u"TForm97", u" Hangformátum törzsadat megjelenítés:", &T::dsr_Hangf_torzs, &T::tbl_Hangf_torzs, u"HANGF",
           u"Hangformátum"),
      list(u"TForm98", u" Videoformátum törzsadat megjelenítés:", &T::dsr_Videof_torzs, &T::tbl_Videof_torzs,
           u"VIDEOF", u"Videoformátum"),
  };
}

// The searched column first, then the others in their order.
std::vector<TGridColumn> SearchedFirst(std::vector<TGridColumn> columns, const String& field) {
  // Only the first match is moved. When no column has the field, the list comes back in its old
  // order. For RENDSZAM, the seventh invoice column goes to the front and the six before it each
  // shift one place right.
  for (size_t i = 0; i < columns.size(); ++i)
    if (field == columns[i].Field) {
      // A copy is needed: erase moves the later columns down over this slot, so a reference would
      // show the next column by the time of the insert.
      TGridColumn searched = columns[i];
      columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(i));
      columns.insert(columns.begin(), searched);
      break;
    }
  return columns;
}

// The index name and the searched column are separate values because they may differ. The length
// limits what can be typed and also sets the width of the edit.
std::vector<TSearchMember> MakeSearches() {
  auto person = [](const char16_t* field, const char16_t* title) {
    return std::vector<TGridColumn>{{field, title, 315}, {u"NEMZ", u"Nemzetiség", 130},
                                    {u"SZEV", u"Született", 80, true}, {u"ELHEV", u"Elhalálozott", 80, true}};
  };
  // For registries with contact data: the name column varies, the other four stay the same.
  auto contact = [](const char16_t* field, const char16_t* title) {
    return std::vector<TGridColumn>{{field, title, 250}, {u"TELEP", u"Település", 150}, {u"TEL", u"Telefon", 100},
                                    {u"EMAIL", u"E-mail", 180}, {u"WWW", u"Internet cím", 220}};
  };
  // Base order of the lending columns; SearchedFirst works on a copy, so each lending search
  // starts again from this order.
  const std::vector<TGridColumn> lending = {{u"CIM", u"Cím", 250},
                                            {u"KINEK", u"Kölcsönző személy", 180},
                                            {u"EDAT", u"Elvitel dátuma", 100, true},
                                            {u"VDAT", u"Visszavétel dátuma", 110, true}};
  // The widths come to 1420, and GridWidth makes 1462 of them, well over the 980 limit, so the
  // invoice searches open at 980 with part of the columns outside the window.
  const std::vector<TGridColumn> invoice = {
      {u"SZALL", u"Szállító", 250},          {u"SZLASZ", u"Számla szám", 120},
      {u"SZLAKELET", u"Számla kelte", 90, true}, {u"TKELET", u"Teljesítés kelte", 100, true},
      {u"FIZHI", u"Fizetési határidő", 100, true}, {u"FIZMOD", u"Fizetés módja", 100},
      {u"RENDSZAM", u"Rendelés szám", 120},   {u"SZLEVSZ", u"Szállítólevél szám", 120},
      {u"KERESKAZ", u"Kereskedő azonosító", 120}, {u"SUMNETT", u"Nettó összesen", 100, true},
      {u"SUMAFA", u"ÁFA összesen", 100, true}, {u"SUMBR", u"Bruttó összesen", 100, true}};
  // Takes index and field apart, since the lending table's index names are not its field names:
  // the borrower search uses index KNK but brings column KINEK to the front, and the date search
  // uses EDT with EDAT.
  auto lend = [&](const char16_t* cls, const char16_t* caption, const char16_t* index, const char16_t* field,
                  int length) {
    return TSearchMember{cls, caption, &T::dsr_KOA_data, &T::tbl_KOA_data, index, length,
                         SearchedFirst(lending, field), u"TForm137", u"Kölcsönzés keresés:", true};
  };
  // Here one name serves as both index and column, so a new invoice search built with this helper
  // needs an index named like its field.
  auto bill = [&](const char16_t* cls, const char16_t* caption, const char16_t* field, int length) {
    return TSearchMember{cls, caption, &T::dsr_Szamla, &T::tbl_Szamla, field, length, SearchedFirst(invoice, field),
                         u"TForm146", u"Számla keresés:", true};
  };
  return {
      {u"TForm73", u" Producer keresés:", &T::dsr_PROD_torzs, &T::tbl_PROD_torzs, u"PRODUCER", 25,
       person(u"PRODUCER", u"Producer"), u"TForm93", u"Producer keresés:"},
      {u"TForm74", u" Rendező keresés:", &T::dsr_RENDEZ_torzs, &T::tbl_RENDEZ_torzs, u"RENDEZ", 25,
       person(u"RENDEZ", u"Rendező"), u"TForm106", u"Rendező keresés:"},
      {u"TForm75", u" Szereplő keresés:", &T::dsr_Szerepl_torzs, &T::tbl_Szerepl_torzs, u"FSZ", 25,
       person(u"FSZ", u"Szereplő"), u"TForm111", u"Szereplő keresés:"},
      {u"TForm76", u" Zeneszerző keresés:", &T::dsr_Zenesz_torzs, &T::tbl_Zenesz_torzs, u"ZENESZ", 25,
       person(u"ZENESZ", u"Zeneszerző"), u"TForm116", u"Zeneszerző keresés:"},
      {u"TForm77",
       u" Kiadó keresés:",
       &T::dsr_Kiad_torzs,
       &T::tbl_Kiad_torzs,
       u"KIADO",
       30,
       {{u"KIADO", u"Kiadó", 200}, {u"CIM", u"Cím", 250}, {u"TEL", u"Telefon", 100}, {u"EMAIL", u"E-mail", 180},
        {u"WWW", u"Internet cím", 220}},
       u"TForm121",
       u"Kiadó keresés:"},
      {u"TForm78", u" Magyar kiadó keresés:", &T::dsr_MKIAD_torzs, &T::tbl_MKIAD_torzs, u"MKIADO", 30,
       contact(u"MKIADO", u"Magyar kiadó"), u"TForm125", u"Magyar kiadó keresés:"},
      {u"TForm79",
       u" Személy keresés:",
       &T::dsr_KOSZ_torzs,
       &T::tbl_KOSZ_torzs,
       u"NEV",
       25,
       {{u"NEV", u"Név", 200}, {u"TELEP", u"Település", 150}, {u"TEL", u"Telefon", 100}, {u"EA", u"Egyéb A", 150},
        {u"EB", u"Egyéb B", 150}},
       u"TForm129",
       u"Személy keresés:",
       false,
       true},
      {u"TForm80", u" Szállító keresés:", &T::dsr_SZALL_torzs, &T::tbl_SZALL_torzs, u"SZALL", 40,
       contact(u"SZALL", u"Szállító"), u"TForm133", u"Szállító keresés:"},
      lend(u"TForm83", u" Kölcsönzés keresés /cím alapján/:", u"CIM", u"CIM", 35),
      lend(u"TForm84", u" Kölcsönzés keresés /kölcsönző személy alapján/:", u"KNK", u"KINEK", 25),
      lend(u"TForm85", u" Kölcsönzés keresés /elvitel dátuma alapján/:", u"EDT", u"EDAT", 10),
      bill(u"TForm86", u" Számla keresés /szállító alapján/:", u"SZALL", 40),
      bill(u"TForm87", u" Számla keresés /számla szám alapján/:", u"SZLASZ", 20),
      bill(u"TForm88", u" Számla keresés /rendelés szám alapján/:", u"RENDSZAM", 20),
      bill(u"TForm89", u" Számla keresés /szállítólevél szám alapján/:", u"SZLEVSZ", 20),
      {u"TForm239",
       u" Címtár adat keresés:",
       &T::dsr_Cimtar,
       &T::tbl_Cimtar,
       u"NEV",
       40,
       {{u"NEV", u"Név", 250}, {u"TIP", u"Típus", 110}, {u"TELEP", u"Település", 150}, {u"TEL", u"Telefon", 100},
        {u"EMAIL", u"E-mail", 180}, {u"WWW", u"Internet", 220}},
       u"TForm236",
       u"Címtár keresés:"},
  };
}

// A choice gives the radio button's component name, its caption and the index it sets. The
// component names skip numbers (RadioButton6, RadioButton5), which does no harm because the window
// pairs buttons and choices by position, not by name.
std::vector<TSortMember> MakeSorts() {
  return {
      {u"TForm152",
       u" Kölcsönzés adatok rendezettsége:",
       &T::tbl_KOA_data,
       {{u"RadioButton1", u"Cím", u"CIM"},
        {u"RadioButton2", u"Kölcsönző személy", u"KNK"},
        {u"RadioButton3", u"Elvitel dátuma", u"EDT"},
        {u"RadioButton6", u"Visszavétel dátuma", u"VDAT"}}},
      {u"TForm153",
       u" Számla adatok rendezettsége:",
       &T::tbl_Szamla,
       {{u"RadioButton1", u"Szállító", u"SZALL"},
        {u"RadioButton2", u"Rendelés szám", u"RENDSZAM"},
        {u"RadioButton3", u"Számla szám", u"SZLASZ"},
        {u"RadioButton5", u"Szállítólevél szám", u"SZLEVSZ"}}},
  };
}

// The grid's width: its columns and the indicator.
int GridWidth(const std::vector<TGridColumn>& columns) {
  // A column without a width counts as 64, and each column takes one pixel more for its grid line.
  // A single 280 column gives 30 + 281 = 311.
  int width = 30;
  for (const TGridColumn& c : columns) width += (c.Width ? c.Width : 64) + 1;
  return width;
}

// A menu item's name: its caption's plain letters and digits ("N" for a separator), then the
// first number no other component of the form has with it.
String ItemName(const ui::TForm* form, const String& caption) {
  // Accented letters, spaces and dots are dropped: "Ir. szám" becomes "Irszm" and is named
  // "Irszm1". The second separator of a menu becomes "N2", as "N1" is taken by then.
  String name;
  for (char16_t c : caption)
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) name += c;
  if (name.empty()) name = u"N";
  // Counting starts at 1 even for a name that is still free, so every name made here ends in a
  // number.
  int number = 1;
  while (form->FindComponent(name + rtl::IntToStr(number))) ++number;
  return name + rtl::IntToStr(number);
}

}  // namespace

// This list and the three below are built at the first call and kept until the program ends, so
// references to their elements stay good for as long as any window lives.
const std::vector<TRecordViewMember>& RecordViewMembers() {
  static const std::vector<TRecordViewMember> members = MakeRecordViews();
  return members;
}
const std::vector<TTabularMember>& TabularMembers() {
  static const std::vector<TTabularMember> members = MakeTabularViews();
  return members;
}
const std::vector<TSearchMember>& SearchMembers() {
  static const std::vector<TSearchMember> members = MakeSearches();
  return members;
}
const std::vector<TSortMember>& SortMembers() {
  static const std::vector<TSortMember> members = MakeSorts();
  return members;
}

// Surrounding spaces are cut so that they do not end up in the address. An empty field is not
// filtered out: it is passed on as a bare "mailto:".
void OpenMail(const String& address) { appbase::OpenDocumentOrSay(u"mailto:" + rtl::Trim(address)); }

// Unlike OpenMail this adds no scheme; the field's text goes on as entered, apart from the outer
// spaces.
void OpenWeb(const String& address) { appbase::OpenDocumentOrSay(rtl::Trim(address)); }

// ---- record view ----

TRecordViewWindow::TRecordViewWindow(rtl::TComponent* owner, const TRecordViewMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  // Builds the controls only. The data is attached in FormShow, so constructing the window does
  // not itself reach into DataModule2.
  parts::SetUpForm(this, member.Caption);
  // The rows may widen the window but not narrow it below 560, which leaves room for the count
  // labels, the navigator and the close button, placed from the right edge.
  const int width = std::max(parts::FieldRowsWidth(member.Fields), 560);
  Panel1 = parts::TopPanel(this, width, 41);
  SpeedButton1 =
      appbase::MakeSpeedButton(this, Panel1, u"SpeedButton1", u"Sz", member.FilterHint, 8, 30);
  SpeedButton2 =
      appbase::MakeSpeedButton(this, Panel1, u"SpeedButton2", u"Ny", member.PrintHint, 42, 30);
  Label2 = parts::CountLabels(this, Panel1, 82, 3, &Label1);
  DBNavigator1 = parts::Navigator(this, Panel1, 236, 8, parts::kMoveButtons);
  BitBtn1 = parts::Button(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  // Fills Edits, DBMemo1 and FieldLabels and returns the lower edge of the rows. The lines below
  // use those controls, so this call must come before them.
  const int bottom = parts::FieldRows(this, this, member.Fields, 49, true, Edits, &DBMemo1, FieldLabels);
  // Counts on the field list having at least one field that is not a memo.
  Edits[0]->SetColor(ui::clInfoBk);
  // DBMemo1 stays null for a field list without a memo, hence the test.
  if (DBMemo1 && !member.MemoScrolls) DBMemo1->ScrollBars = ui::ssNone;
  // 0 means that the registry has no mail field. The double-click handler is attached only inside
  // this test, so MailDblClick runs only with a real edit number.
  if (member.MailEdit) {
    DBEdit(member.MailEdit)->SetHint(member.MailHint);
    DBEdit(member.MailEdit)->SetShowHint(true);
    DBEdit(member.MailEdit)->OnDblClick = [this](rtl::TComponent* s) { MailDblClick(s); };
  }
  if (member.WebEdit) {
    DBEdit(member.WebEdit)->SetHint(SWebHint);
    DBEdit(member.WebEdit)->SetShowHint(true);
    DBEdit(member.WebEdit)->OnDblClick = [this](rtl::TComponent* s) { WebDblClick(s); };
  }
  // The size can be set only now, because the height follows from where the field rows ended, plus
  // a margin of 8.
  SetClientWidth(width);
  SetClientHeight(bottom + 8);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Runs at each showing, so the fields are bound and the record count is read afresh every time the
// window opens.
void TRecordViewWindow::FormShow(rtl::TComponent*) {
  data::TDataSource* source = DataModule2->*FMember.Source;
  BindFields(source, FMember.Fields, Edits, DBMemo1);
  DBNavigator1->SetDataSource(source);
  Label2->SetCaption(CountText(*(DataModule2->*FMember.Table)));
}

// The filter window is looked up by class name at the click; if none is found, the button does
// nothing.
void TRecordViewWindow::SpeedButton1Click(rtl::TComponent*) {
  if (auto* filter = appbase::Find<ui::TForm>(FMember.FilterWindow)) filter->ShowModal();
}

namespace {
// Empties a print twin (closed, emptied, opened again).
void EmptyTwin(components::TDozTable& twin) {
  // The table is closed while it is being emptied. Opening it again leaves it empty and ready for
  // the Insert that follows in SpeedButton2Click.
  twin.Close();
  twin.EmptyTable();
  twin.Open();
}
// Empties the twin when the print ends, however it ends.
class TTwinEmptier {
 public:
  // Only remembers the table and empties nothing yet, so the caller must clear old records itself
  // before filling the twin.
  explicit TTwinEmptier(components::TDozTable& twin) : FTwin(twin) {}
  // Runs on a normal end as well as during an exception. An error must not leave it: a destructor
  // that throws while another exception is unwinding ends the program. A record left behind by a
  // failed emptying is removed at the start of the next print.
  ~TTwinEmptier() {
    try {
      // If copying the fields failed before Post, the inserted record is still pending and is
      // dropped first. A closed table is not in browse state either, so Active() keeps Cancel from
      // being called on it.
      if (FTwin.State() != data::dsBrowse && FTwin.Active()) FTwin.Cancel();
      EmptyTwin(FTwin);
    } catch (...) {  // the print's own error is already on its way
    }
  }
  // A copy would empty the same table a second time, possibly while the report is still using it.
  TTwinEmptier(const TTwinEmptier&) = delete;
  TTwinEmptier& operator=(const TTwinEmptier&) = delete;

 private:
  // A reference, not owned: the table belongs to the data module and must outlive this object.
  components::TDozTable& FTwin;
};
}  // namespace

// Prints the record on show by copying the window's texts into one record of the twin table and
// running the report on that. The main table is neither moved nor changed.
void TRecordViewWindow::SpeedButton2Click(rtl::TComponent*) {
  components::TDozTable& twin = *(DataModule2->*FMember.Twin);
  EmptyTwin(twin);  // a print that failed earlier left nothing behind
  // Declared before Insert, so that a failure in any later step still cancels the pending record
  // and empties the twin.
  TTwinEmptier emptier(twin);
  twin.Insert();
  // Counts edits, not fields, since a memo has no entry in Edits. With the fields name, memo,
  // phone, the name takes Edits[0], the memo DBMemo1 and the phone Edits[1].
  size_t e = 0;
  for (const TFieldSpec& f : FMember.Fields) {
    const String text = f.Memo ? DBMemo1->Text() : Edits[e++]->Text();
    // Comparing addresses picks out the first field alone, which works because f is a reference
    // into the same list. For TForm125 that field is written to MKADO; the other fields keep their
    // names.
    const bool renamed = FMember.TwinNameField && &f == &FMember.Fields.front();
    twin.FieldByName(renamed ? String(FMember.TwinNameField) : String(f.Field))->SetAsString(text);
  }
  // The record has to be posted before the report reads the table.
  twin.Post();
  // The twin is emptied as soon as this function returns, so the report must be finished with the
  // record by the time PreviewReport comes back.
  appbase::PreviewReport(FMember.Report);
}

void TRecordViewWindow::MailDblClick(rtl::TComponent*) { OpenMail(DBEdit(FMember.MailEdit)->Text()); }

void TRecordViewWindow::WebDblClick(rtl::TComponent*) { OpenWeb(DBEdit(FMember.WebEdit)->Text()); }

// ---- tabular and list views ----

void ColumnMenu(ui::TForm* form, ui::TPopupMenu* menu, ui::TDBGrid* grid, const std::vector<const char16_t*>& items) {
  // Counts captions only. Separators leave the loop before the counter moves, so the n-th real
  // caption belongs to the n-th column: in {"Név", "-", "Típus"} the last item switches column 1,
  // not column 2.
  int column = 0;
  for (const char16_t* caption : items) {
    auto* item = new ui::TMenuItem(form);
    // The item already belongs to the form, so once named it is found by the next ItemName call,
    // and equal captions get different numbers.
    item->SetName(ItemName(form, caption));
    item->SetCaption(caption);
    menu->Items()->Add(item);
    if (item->IsLine()) continue;
    // The checks start on to match the columns, which are visible at first.
    item->SetChecked(true);
    // The item flips its own check before OnClick runs, so the handler reads the new state and
    // need not toggle anything.
    item->AutoCheck = true;
    const size_t index = static_cast<size_t>(column++);
    // The index is captured by value because the counter moves on. The grid and item are plain
    // pointers and must live as long as the menu can be clicked. at() throws if the menu has more
    // captions than the grid has columns.
    item->OnClick = [grid, item, index](rtl::TComponent*) {
      grid->Columns().at(index).Visible = item->Checked();
      grid->ColumnsChanged();
    };
  }
}

TTabularViewWindow::TTabularViewWindow(rtl::TComponent* owner, const TTabularMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  parts::SetUpForm(this, member.Caption);
  // The lower limit is higher when the "Normál" button needs a place beside the close button. A
  // person registry keeps its 584, the supplier's 1213 is cut to 980 and a one-column list is
  // raised from 311 to 400.
  const int width = std::clamp(GridWidth(member.Columns), member.NormalOpens ? 560 : 400, 980);
  Panel1 = parts::TopPanel(this, width, 41);
  Label2 = parts::CountLabels(this, Panel1, 8, 3, &Label1);
  DBNavigator1 = parts::Navigator(this, Panel1, 160, 8, parts::kMoveButtons);
  BitBtn1 = parts::Button(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  // In the plain lists NormalOpens is null, and the button is not created at all.
  if (member.NormalOpens) {
    BitBtn2 = parts::Button(this, Panel1, u"BitBtn2", u"Normál", u"Váltás normál nézetre !", width - 212);
    BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  }
  DBGrid1 = parts::Grid(this, this, u"DBGrid1", 0, 41, width, 320, member.Columns);
  // The grid then fills what the panel leaves free, so the size given above only matters as a
  // start; 41 for the panel and 320 for the grid make the client height of 361.
  DBGrid1->SetAlign(ui::alClient);
  if (!member.MenuItems.empty()) {
    DBGrid1->SetHint(SColumnMenuHint);
    PopupMenu1 = new ui::TPopupMenu(this);
    PopupMenu1->SetName(u"PopupMenu1");
    ColumnMenu(this, PopupMenu1, DBGrid1, member.MenuItems);
    DBGrid1->SetPopupMenu(PopupMenu1);
  }
  SetClientWidth(width);
  SetClientHeight(361);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TTabularViewWindow::FormShow(rtl::TComponent*) {
  data::TDataSource* source = DataModule2->*FMember.Source;
  DBNavigator1->SetDataSource(source);
  DBGrid1->SetDataSource(source);
  Label2->SetCaption(CountText(*(DataModule2->*FMember.Table)));
}

// The record view is bound to the same data source as this grid, so it opens on the record
// selected here and moving in one moves the other.
void TTabularViewWindow::BitBtn2Click(rtl::TComponent*) {
  if (auto* view = appbase::Find<ui::TForm>(FMember.NormalOpens)) view->ShowModal();
}

// ---- search dialogs ----

TSearchWindow::TSearchWindow(rtl::TComponent* owner, const TSearchMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  parts::SetUpForm(this, member.Caption);
  if (member.Sizeable) BorderStyle = ui::bsSizeable;
  const int width = std::clamp(GridWidth(member.Columns), 560, 980);
  Panel1 = parts::TopPanel(this, width, 41);
  BitBtn1 = parts::Button(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  BitBtn2 = parts::Button(this, Panel1, u"BitBtn2", u"Megtekint", u"Kiválasztott rekord megtekintése !", width - 212);
  Edit1 = new ui::TEdit(this);
  // About 7 pixels per character plus 40, so 25 characters give 215. The cap of width - 230 ends
  // the edit 10 pixels before the "Megtekint" button, which starts at width - 212.
  Place(Edit1, Panel1, u"Edit1", 8, 10, std::min(width - 230, 40 + 7 * member.Length), 21);
  Edit1->SetMaxLength(member.Length);
  Edit1->SetHint(u"Keresési feltétel megadása !");
  Edit1->SetShowHint(true);
  DBGrid1 = parts::Grid(this, this, u"DBGrid1", 0, 41, width, 320, member.Columns);
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->SetHint(u"Dupla click: rekord megtekintése|Dupla click: rekord megtekintése !");
  // The cursor starts in the edit, so the user can type the search text at once.
  SetActiveControl(Edit1);
  SetClientWidth(width);
  SetClientHeight(361);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  // A double click in the grid does the same as the button.
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Several searches and the sort dialog work on one shared table. A search that changes the order
// therefore notes the current index first and puts it back in FormClose. The borrower search, for
// example, shows the lendings by KNK and then returns them to the order chosen before.
void TSearchWindow::FormShow(rtl::TComponent*) {
  DBGrid1->SetDataSource(DataModule2->*FMember.Source);
  if (!FMember.RestoresIndex) return;
  components::TDozTable& table = *(DataModule2->*FMember.Table);
  // Must be read before the next line, which overwrites it.
  SavedIndex = table.IndexName();
  table.SetIndexName(FMember.Index);
}

void TSearchWindow::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  // The same condition as in FormShow: without it, a search that saved nothing would set the table
  // to an index name it had never read.
  if (FMember.RestoresIndex) (DataModule2->*FMember.Table)->SetIndexName(SavedIndex);
}

// Runs at every keystroke, and also when the text is cleared; the text is passed on as it stands.
// The search works on the table whose source feeds the grid, so the grid follows it.
void TSearchWindow::Edit1Change(rtl::TComponent*) {
  NearestSearch(*(DataModule2->*FMember.Table), FMember.Index, Edit1->Text(), FMember.ErrorCaption);
}

// Opens on top of the search, which stays open with its index still in force; control comes back
// here when the view is closed.
void TSearchWindow::BitBtn2Click(rtl::TComponent*) {
  if (auto* view = appbase::Find<ui::TForm>(FMember.RecordView)) view->ShowModal();
}

// ---- sort dialogs ----

TSortWindow::TSortWindow(rtl::TComponent* owner, const TSortMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  parts::SetUpForm(this, member.Caption);
  constexpr int width = 330;
  auto* panel = parts::TopPanel(this, width, 41);
  BitBtn2 = parts::Button(this, panel, u"BitBtn2", u"Beállít", u"Kiválasztott index beállítása !", 8);
  BitBtn1 = parts::Button(this, panel, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108);
  GroupBox1 = new ui::TGroupBox(this);
  Place(GroupBox1, this, u"GroupBox1", 8, 49, width - 16, 45);
  GroupBox1->SetCaption(u" Jelenlegi index ");
  Label1 = new ui::TLabel(this);
  Place(Label1, GroupBox1, u"Label1", 12, 20, width - 40, 16);
  GroupBox2 = new ui::TGroupBox(this);
  // Leaves 24 for the caption and 24 for each choice. Four choices give a height of 120, with
  // buttons at 20, 44, 68 and 92, the last ending at 111.
  Place(GroupBox2, this, u"GroupBox2", 8, 102, width - 16, 24 + 24 * static_cast<int>(member.Choices.size()));
  GroupBox2->SetCaption(u" Kívánt rendezettség ");
  int top = 20;
  for (const TSortChoice& c : member.Choices) {
    auto* radio = new ui::TRadioButton(this);
    Place(radio, GroupBox2, c.Radio, 12, top, width - 48, 19);
    radio->SetCaption(c.Caption);
    // Radios keeps the order of Choices; FormShow and BitBtn2Click rely on the same number meaning
    // the same choice in both.
    Radios.push_back(radio);
    top += 24;
  }
  SetClientWidth(width);
  SetClientHeight(GroupBox2->Top() + GroupBox2->Height() + 8);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Shows the order in force by matching the table's index name, ignoring case. If the table uses an
// index that is not among the choices, the label and the buttons stay as they were.
void TSortWindow::FormShow(rtl::TComponent*) {
  const String index = (DataModule2->*FMember.Table)->IndexName();
  for (size_t i = 0; i < FMember.Choices.size(); ++i)
    if (rtl::SameText(index, FMember.Choices[i].Index)) {
      Label1->SetCaption(FMember.Choices[i].Caption);
      Radios[i]->SetChecked(true);
    }
}

// Choosing a button changes nothing until this runs. Buttons in one group box exclude each other,
// so at most one choice applies; with none checked the table keeps its order.
void TSortWindow::BitBtn2Click(rtl::TComponent*) {
  for (size_t i = 0; i < FMember.Choices.size(); ++i)
    if (Radios[i]->Checked()) {
      (DataModule2->*FMember.Table)->SetIndexName(FMember.Choices[i].Index);
      // Set after the index, so if switching the index throws, the label still names the old
      // order.
      Label1->SetCaption(FMember.Choices[i].Caption);
    }
}

}  // namespace masterdata
