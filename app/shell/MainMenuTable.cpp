// MainMenuTable: the menu and toolbar rows. The eight registries appear in several menus in one
// order (with lines after "Zeneszerző", "Magyar kiadó" and "Személy"), so their rows are listed
// once per registry and laid out by the menus that use them.
#include "app/shell/MainMenuTable.h"

#include <string>

namespace shell {
namespace {

// One registry as its menus use it.
struct TRegistry {
  // Heads the registry's submenus under maintenance and listing, and is the item caption itself
  // under export, search and filter. One text thus appears in five menus, and it also enters the
  // composed hints of the rows below those submenus.
  const char16_t* Caption;
  // Goes into the modify, delete, view and list rows together with Empty. The add, export, search,
  // filter and bulk deletion rows are laid without a table.
  const char16_t* Table;
  // Message that the registry's table has no records. It travels with Table, so a row gets both or
  // neither.
  const char16_t* Empty;
  // "Adatbázis karbantartás" > "Törzsdatok": submenu, add, modify, delete, bulk deletion.
  const char16_t *Maint, *Add, *AddForm, *Modify, *ModifyForm, *Delete, *DeleteForm, *Bulk;
  // These two become the refusal text of the modify row and of the delete row, next to Empty.
  const char16_t *ModifyCaption, *DeleteCaption;
  // Export, search and filter items.
  const char16_t *Export, *ExportForm, *Search, *SearchForm, *Filter, *FilterForm;
  // "Listázás" > "Törzsadatok": submenu, overview submenu, normal and tabular views, the list
  // (a submenu with simple and full layouts when FullList is set, else one layout).
  const char16_t *ListMenu, *Overview, *Normal, *NormalForm, *Tabular, *TabularForm, *List, *ListReport;
  // Either all three are set or all three are null, and FullList alone is tested. When they are
  // set, List names a submenu and ListReport belongs to Simple; when they are null, List is itself
  // the item that previews ListReport.
  const char16_t *Simple, *FullList, *FullReport;
  // ViewCaption serves both the normal and the tabular view; ListCaption serves the simple list,
  // the full list and the single list alike.
  const char16_t *ViewCaption, *ListCaption;
};

// The initializers are positional and all 32 fields have the same pointer type, so a swapped or
// missing string still compiles and shifts the meaning of those after it. The order of the entries
// is the order in the menus, and TMenuBuilder::Registries draws its lines by index, so an entry
// inserted or moved here needs those indexes adjusted. The first four registries have a simple and
// a full layout, the last four a single one.
constexpr TRegistry kRegistries[] = {
    {u"Producer", u"tbl_PROD_torzs", u"Üres a producer adatbázis !!!", u"Producer1", u"Felvtel1", u"TForm10",
     u"Mdosts1", u"TForm11", u"rls1", u"TForm13", u"sszesadattrlse1", u"Producer adatbázis adatainak módosítása:",
     u"Producer adatbázis adatainak törlése:", u"Producer2", u"TForm59", u"Producer3", u"TForm73", u"Produver1",
     u"TForm155", u"Producer4", u"ttekints6", u"Norml1", u"TForm93", u"blzatos1", u"TForm94", u"Listzs7",
     u"TQuickReport103", u"Egyszer1", u"eljes1", u"TQuickReport104", u"Producer törzsadat megjelenítés:",
     u"Producer törzsadat listázás:"},
    {u"Rendező", u"tbl_RENDEZ_torzs", u"Üres a rendező adatbázis !!!", u"Rendez1", u"Felvtel2", u"TForm14",
     u"Mdosts2", u"TForm15", u"rls2", u"TForm17", u"sszesadattrlse2", u"Rendező adatbázis adatainak módosítása:",
     u"Rendező adatbázis adatainak törlése:", u"Rendez2", u"TForm60", u"Rendez3", u"TForm74", u"Rendez5",
     u"TForm156", u"Rendez4", u"ttekints7", u"Norml2", u"TForm106", u"blzatos2", u"TForm108", u"Listzs8",
     u"TQuickReport109", u"Egyszer2", u"eljes2", u"TQuickReport110", u"Rendező törzsadat megjelenítés:",
     u"Rendező törzsadat listázás:"},
    {u"Szereplő", u"tbl_Szerepl_torzs", u"Üres a szereplő adatbázis !!!", u"Szerepl1", u"Felvtel3", u"TForm18",
     u"Mdosts3", u"TForm19", u"rls3", u"TForm21", u"sszesadattrlse3", u"Szereplő adatbázis adatainak módosítása:",
     u"Szereplő adatbázis adatainak törlése:", u"Szerepl2", u"TForm61", u"Szerepl3", u"TForm75", u"Szerepl5",
     u"TForm157", u"Szerepl4", u"ttekints8", u"Norml3", u"TForm111", u"blzatos3", u"TForm113", u"Listzs9",
     u"TQuickReport114", u"Egyszer3", u"eljes3", u"TQuickReport115", u"Szereplő törzsadat megjelenítés:",
     u"Szereplő törzsadat listázás:"},
    {u"Zeneszerző", u"tbl_Zenesz_torzs", u"Üres a zeneszerző adatbázis !!!", u"Zeneszerz1", u"Felvtel9",
     u"TForm41", u"Mdosts9", u"TForm42", u"rls9", u"TForm44", u"sszesadattrlse8",
     u"Zeneszerző adatbázis adatainak módosítása:", u"Zeneszerző adatbázis adatainak törlése:", u"Zeneszerz2",
     u"TForm62", u"Zeneszerz3", u"TForm76", u"Zeneszerz5", u"TForm158", u"Zeneszerz4", u"ttekints9", u"Norml4",
     u"TForm116", u"blzatos4", u"TForm118", u"Listzs10", u"TQuickReport119", u"Egyszer4", u"eljes4",
     u"TQuickReport120", u"Zeneszerző törzsadat megjelenítés:", u"Zeneszerző törzsadat listázás:"},
    {u"Kiadó", u"tbl_Kiad_torzs", u"Üres a kiadó adatbázis !!!", u"Kiad1", u"Felvtel4", u"TForm22", u"Mdosts4",
     u"TForm23", u"rls4", u"TForm25", u"sszesadattrlse4", u"Kiadó adatbázis adatainak módosítása:",
     u"Kiadó adatbázis adatainak törlése:", u"Kiad2", u"TForm63", u"Kiad3", u"TForm77", u"Kiad5", u"TForm159",
     u"Kiad4", u"ttekints10", u"Norml5", u"TForm121", u"blzatos5", u"TForm123", u"Listzs11", u"TQuickReport124",
     nullptr, nullptr, nullptr, u"Kiadó törzsadat megjelenítés:", u"Kiadó törzsadat listázás:"},
    {u"Magyar kiadó", u"tbl_MKIAD_torzs", u"Üres a magyar kiadó adatbázis !!!", u"Magyarkiad1", u"Felvtel5",
     u"TForm26", u"Mdosts5", u"TForm27", u"rls5", u"TForm29", u"sszesadattrlse5",
     u"Magyar kiadó adatbázis adatainak módosítása:", u"Magyar kiadó adatbázis adatainak törlése:", u"Magyarkiad2",
     u"TForm64", u"Magyarkiad3", u"TForm78", u"Magyarkiad5", u"TForm160", u"Magyarkiad4", u"ttekints11", u"Norml6",
     u"TForm125", u"blzatos6", u"TForm127", u"Listzs12", u"TQuickReport128", nullptr, nullptr, nullptr,
     u"Magyar kiadó törzsadat megjelenítés:", u"Magyar kiadó törzsadat listázás:"},
    {u"Személy", u"tbl_KOSZ_torzs", u"Üres a személy adatbázis !!!", u"Szemly1", u"Felvtel6", u"TForm30",
     u"Mdosts6", u"TForm31", u"rls6", u"TForm33", u"sszesadattrlse6", u"Személy adatbázis adatainak módosítása:",
     u"Személy adatbázis adatainak törlése:", u"Szemly2", u"TForm65", u"Szemly3", u"TForm79", u"Szemly5",
     u"TForm161", u"Szemly4", u"ttekints12", u"Norml7", u"TForm129", u"blzatos7", u"TForm131", u"Listzs13",
     u"TQuickReport132", nullptr, nullptr, nullptr, u"Személy törzsadat megjelenítés:",
     u"Személy törzsadat listázás:"},
    {u"Szállító", u"tbl_SZALL_torzs", u"Üres a szállító adatbázis !!!", u"Szllt1", u"Felvtel7", u"TForm34",
     u"Mdosts7", u"TForm35", u"rls7", u"TForm37", u"sszesadattrlse7", u"Szállító adatbázis adatainak módosítása:",
     u"Szállító adatbázis adatainak törlése:", u"Szllt2", u"TForm66", u"Szllt3", u"TForm80", u"Szllt6",
     u"TForm162", u"Szllt5", u"ttekints13", u"Norml8", u"TForm133", u"blzatos8", u"TForm135", u"Listzs14",
     u"TQuickReport136", nullptr, nullptr, nullptr, u"Szállító törzsadat megjelenítés:",
     u"Szállító törzsadat listázás:"},
};

// The simple lists of "Listázás" > "Törzsadatok".
struct TSimpleList {
  // One entry makes three rows: the submenu Menu, the item Overview that opens OverviewForm, and
  // the item List that previews Report. Table, Empty and ListCaption go to the List row alone, so
  // the overview row carries no table to check.
  const char16_t *Caption, *Menu, *Overview, *OverviewForm, *List, *Report, *Table, *Empty, *ListCaption;
};
// Laid out in this order at the top of the listing menu's registry submenu, before the eight
// registries. For "Típus" the rows are pus2, then ttekints1 opening TForm91, then Listzs2
// previewing TQuickReport92 with tbl_T_torzs.
constexpr TSimpleList kSimpleLists[] = {
    {u"Típus", u"pus2", u"ttekints1", u"TForm91", u"Listzs2", u"TQuickReport92", u"tbl_T_torzs",
     u"Üres a típus adatbázis !!!", u"Típus törzsadat listázás:"},
    {u"Extra", u"Extra2", u"ttekints2", u"TForm95", u"Listzs3", u"TQuickReport99", u"tbl_Extr_torzs",
     u"Üres az extra adatbázis !!!", u"Extra törzsadat listázás:"},
    {u"Média", u"Mdia2", u"ttekints3", u"TForm96", u"Listzs4", u"TQuickReport100", u"tbl_MEDIA_torzs",
     u"Üres a média adatbázis !!!", u"Média törzsadat listázás:"},
    {u"Hangformátum", u"Hangformtum2", u"ttekints4", u"TForm97", u"Listzs5", u"TQuickReport101", u"tbl_Hangf_torzs",
     u"Üres a hangformátum adatbázis !!!", u"Hangformátum törzsadat listázás:"},
    {u"Videoformátum", u"Videoformtum2", u"ttekints5", u"TForm98", u"Listzs6", u"TQuickReport102",
     u"tbl_Videof_torzs", u"Üres a videoformátum adatbázis !!!", u"Videoformátum törzsadat listázás:"},
};

// "Statisztika": item, caption, window.
struct TStatItem {
  // The table and its message are not part of the item: the caller of Statistics supplies them, so
  // a whole group can share one pair.
  const char16_t *Name, *Caption, *Form;
};
// Paired by index with kMultipleStorageTables, because here the items have a table of their own.
// The two arrays must keep the same length and order.
constexpr TStatItem kMultipleStorage[] = {
    {u"pus3", u"Típus", u"TForm168"},          {u"Extra3", u"Extra", u"TForm169"},
    {u"Mdia3", u"Média", u"TForm170"},         {u"Hangformtum3", u"Hangformátum", u"TForm171"},
    {u"Videoformtum3", u"Videoformátum", u"TForm172"},
};
// Entry i holds the table name and the empty-table message for kMultipleStorage[i]; index 1, for
// example, joins Extra3 and TForm169 with tbl_Extr_torzs.
constexpr const char16_t* kMultipleStorageTables[][2] = {
    {u"tbl_T_torzs", u"Üres a típus törzs adatbázis !!!"},
    {u"tbl_Extr_torzs", u"Üres az extra törzs adatbázis !!!"},
    {u"tbl_MEDIA_torzs", u"Üres az media törzs adatbázis !!!"},
    {u"tbl_Hangf_torzs", u"Üres a hangformátum törzs adatbázis !!!"},
    {u"tbl_Videof_torzs", u"Üres a videoformátum törzs adatbázis !!!"},
};
// All of these get kFilm and kFilmEmpty, whichever property of a film they count by. The loan
// statistic Klcsnzve1 uses the same table but is laid separately, since it sits one level higher.
constexpr TStatItem kFilmDistribution[] = {
    {u"Producer5", u"Producer", u"TForm194"},     {u"Rendez6", u"Rendező", u"TForm195"},
    {u"Szerepl6", u"Szereplő", u"TForm220"},      {u"Kiadsve1", u"Kiadás éve", u"TForm197"},
    {u"Jtkid1", u"Játék idő", u"TForm196"},       {u"pus4", u"Típus", u"TForm198"},
    {u"Djak1", u"Díjak", u"TForm218"},            {u"Zeneszerz6", u"Zeneszerző", u"TForm199"},
    {u"Kiad6", u"Kiadó", u"TForm200"},            {u"Magyarkiad6", u"Magyar kiadó", u"TForm201"},
    {u"Hang1", u"Hang", u"TForm216"},             {u"Felirat1", u"Felirat", u"TForm217"},
    {u"Kparny1", u"Képarány", u"TForm202"},       {u"Extra4", u"Extra", u"TForm219"},
    {u"Mdia4", u"Média típus", u"TForm203"},      {u"Videoformtum4", u"Video formátum", u"TForm204"},
    {u"Hangformtum4", u"Hang formátum", u"TForm205"}, {u"Szllt8", u"Szállító", u"TForm206"},
    {u"Beszir1", u"Besz.-i ár", u"TForm210"},     {u"r1", u"Ár", u"TForm212"},
    {u"rtk1", u"Érték", u"TForm214"},             {u"Megtallhat1", u"Megtalálható", u"TForm207"},
    {u"rolsdtuma1", u"Tárolás dátuma", u"TForm208"},
};
// All of these get kInvoice and kInvoiceEmpty in BuildMenu; the array order is the menu order.
constexpr TStatItem kInvoiceDistribution[] = {
    {u"Szllt7", u"Szállító", u"TForm177"},
    {u"Fizetsmdja1", u"Fizetés módja", u"TForm179"},
    {u"Kereskedazonost1", u"Kereskedő azonosító", u"TForm180"},
    {u"Szmlakelte1", u"Számla kelte", u"TForm181"},
    {u"eljestskelte1", u"Teljesítés kelte", u"TForm184"},
    {u"Fizetsihatrid1", u"Fizetési határidő", u"TForm186"},
    {u"Nettsszesen1", u"Nettó összesen", u"TForm188"},
    {u"fasszesen1", u"Áfa összesen", u"TForm190"},
    {u"Bruttsszesen1", u"Bruttó összesen", u"TForm192"},
};

// Names in this group are spelled like the data module's table members, such as
// DataModule2->tbl_F_Data, and are passed on as text, so a renamed table is not caught by the
// compiler here.
constexpr char16_t kFilm[] = u"tbl_F_Data";
constexpr char16_t kFilmEmpty[] = u"Üres a film adatbázis !!!";
constexpr char16_t kLending[] = u"tbl_KOA_data";
constexpr char16_t kLendingEmpty[] = u"Üres a kölcsönzés adatbázis !!!";
constexpr char16_t kInvoice[] = u"tbl_Szamla";
constexpr char16_t kInvoiceEmpty[] = u"Üres a számla adatbázis !!!";
constexpr char16_t kAddress[] = u"tbl_Cimtar";
constexpr char16_t kAddressEmpty[] = u"Üres a címtár adatbázis !!!";
// Shared by five rows: modification, both overviews, the search and the list of the address book.
// A change here alters the refusal text of all five.
constexpr char16_t kAddressModify[] = u"Címtár adatbázis adatainak módosítása:";

// The hints the export and disposal-list items carry as their own, by item name.
constexpr struct {
  // Must equal the item name given to the builder. A name that matches no row is simply never
  // found, and the item falls back to the composed hint.
  const char16_t* Name;
  // Used as it stands, with its own closing " !", because nothing is added to it.
  const char16_t* Hint;
} kItemHints[] = {
    {u"Exportls1", u"Adatok exportálása TXT vagy CSV állományba !"},
    {u"rzsadatok1", u"Törzsadatok exportálása !"},
    {u"Producer2", u"Producer adatok exportálása !"},
    {u"Rendez2", u"Rendező adatok exportálása !"},
    {u"Szerepl2", u"Szereplő adatok exportálása !"},
    {u"Zeneszerz2", u"Zeneszerző adatok exportálása !"},
    {u"Kiad2", u"Kiadó adatok exportálása !"},
    {u"Magyarkiad2", u"Magyar kiadó adatok exportálása !"},
    {u"Szemly2", u"Személy adatok exportálása !"},
    {u"Szllt2", u"Szállító adatok exportálása !"},
    {u"Filmadatok1", u"Film adatok exportálása !"},
    {u"Klcsnzsadatok1", u"Kölcsönzés adatok exportálása !"},
    {u"Szmlaadatok1", u"Számla adatok exportálása !"},
    {u"Cmtradatok1", u"Címtár adatok exportálása !"},
    {u"Eltvoltsilista1", u"Selejtezett filmekről Tárolási hely + Cím szerinti lista !"},
};

// Compares the text through String and not the pointers, since equal literals in two places need
// not share an address. The scan is linear, which is enough for a short list read while the menu
// is built.
const char16_t* ItemHint(const char16_t* name) {
  for (const auto& item : kItemHints)
    if (String(item.Name) == name) return item.Hint;
  // Null tells Add to compose the hint from the path.
  return nullptr;
}

// Lays the rows out depth first; a sub-item's hint is its own where it has one (kItemHints),
// else its menu's caption, " - ", its own caption and " !" (the top-level menus carry their own
// hints).
class TMenuBuilder {
 public:
  // Filled strictly in display order: a row's parent is the nearest earlier row with a smaller
  // depth, so the order of the calls is the structure of the menu. BuildMenu also changes the hint
  // of the last row through it.
  std::vector<TMenuRow> Rows;

  // Starts a new menu at depth 0. The path is reset to this one caption, which drops what the
  // previous menu left behind, so that the next Sub or Open at depth 1 finds its parent. It does
  // not go through Add, which needs a parent caption.
  void Top(const char16_t* name, const char16_t* caption, const char16_t* hint) {
    FPath.assign(1, caption);
    Rows.push_back({0, name, caption, hint, ckSubmenu, {}, {}, {}, {}});
  }
  // A hint passed here wins over kItemHints and over the composed one; without it the usual search
  // in Add applies.
  void Sub(int depth, const char16_t* name, const char16_t* caption, const char16_t* hint = nullptr) {
    Add(depth, name, caption, hint, ckSubmenu, {}, {}, {}, {});
  }
  // Names the separators N1, N2 and so on in the order they are laid, over all menus. The first
  // follows "Videoformátum", N2 to N5 lie inside the submenus of the first four registries, and N6
  // closes that group. A line added early therefore renumbers the later ones. The path stays
  // untouched, as a line has no caption to pass on.
  void Line(int depth) {
    Rows.push_back({depth, u"N" + rtl::FromUtf8(std::to_string(++FLines)), u"-", {}, ckSeparator, {}, {}, {}, {}});
  }
  // The form's class name becomes the row's target. Table, empty and refusal belong together:
  // leave out all three for a window that has to open on an empty table, such as one that adds
  // records.
  void Open(int depth, const char16_t* name, const char16_t* caption, const char16_t* form,
            const char16_t* table = nullptr, const char16_t* empty = nullptr, const char16_t* refusal = nullptr) {
    Add(depth, name, caption, nullptr, ckOpen, form, table, empty, refusal);
  }
  // Same arguments as Open, but the target is the class name of a report layout and the kind tells
  // the two apart.
  void Preview(int depth, const char16_t* name, const char16_t* caption, const char16_t* report,
               const char16_t* table = nullptr, const char16_t* empty = nullptr, const char16_t* refusal = nullptr) {
    Add(depth, name, caption, nullptr, ckPreview, report, table, empty, refusal);
  }
  // Takes no refusal text, because all statistics rows share SStatisticsRefusal.
  void Statistics(int depth, const TStatItem& item, const char16_t* table, const char16_t* empty) {
    Add(depth, item.Name, item.Caption, nullptr, ckStatistics, item.Form, table, empty, SStatisticsRefusal);
  }
  // For commands with a handler of their own, so the target stays empty. A table may still be
  // given: the invoice handlers fetch their row by name through RowOf and pass it to RefusedOrRun.
  // RowOf raises EInvalidOperation for an unknown name, so a renamed item must be renamed in
  // MainCommands as well.
  void Special(int depth, const char16_t* name, const char16_t* caption, const char16_t* table = nullptr,
               const char16_t* empty = nullptr, const char16_t* refusal = nullptr) {
    Add(depth, name, caption, nullptr, ckSpecial, nullptr, table, empty, refusal);
  }
  // The eight registries in their order, each made by `item`, with the lines between groups.
  template <class F>
  void Registries(int depth, F item) {
    // `depth` applies to the lines alone; `item` chooses the depth of its own rows, and the
    // callers pass the same level in both places to keep the lines between the entries.
    for (size_t i = 0; i < std::size(kRegistries); ++i) {
      item(kRegistries[i]);
      // Zero-based positions in kRegistries: after "Zeneszerző" (3), "Magyar kiadó" (5) and
      // "Személy" (6). The last entry gets no line, so the menu does not end with a separator.
      if (i == 3 || i == 5 || i == 6) Line(depth);
    }
  }

 private:
  // Common end of the calls that lay a captioned row below a top menu. The depth must be at least
  // 1 and at most one more than that of the row before: at 0 the path would have no last element
  // to read, and a skipped level would be filled with an empty caption and spoil the hint.
  void Add(int depth, const char16_t* name, const char16_t* caption, const char16_t* hint, TCommandKind kind,
           const char16_t* target, const char16_t* table, const char16_t* empty, const char16_t* refusal) {
    // Cuts the path back to the ancestors of the new row, so that its last element is the parent.
    // After "Törlés" of the last registry at depth 3, "Filmek" at depth 1 leaves just "Adatbázis
    // karbantartás", and its hint becomes "Adatbázis karbantartás - Filmek !".
    FPath.resize(static_cast<size_t>(depth));
    // The order decides: a hint from the caller first, then the item's own from kItemHints, then
    // the composed one.
    if (!hint) hint = ItemHint(name);
    // Has to run before the caption is pushed, while the last element is still the parent. For
    // Mdosts1 the path ends in "Producer", which gives "Producer - Módosítás !".
    String h = hint ? String(hint) : FPath.back() + u" - " + caption + u" !";
    // Leaves are pushed too, since a row does not know whether children follow; the next row's
    // resize drops the caption if there are none.
    FPath.push_back(caption);
    // An argument that was left out arrives as null and is stored as an empty String.
    auto text = [](const char16_t* s) { return s ? String(s) : String(); };
    Rows.push_back({depth, name, caption, std::move(h), kind, text(target), text(table), text(empty), text(refusal)});
  }
  // Captions from the top menu down to the row laid last, indexed by depth.
  std::vector<String> FPath;
  // Number of separators laid so far; it is raised before use, so numbering starts at 1.
  int FLines = 0;
};

// Lays all menus from left to right with one builder, which carries the path and the line counter
// along. Item names must stay unique across the menus, because RowOf returns the first match and
// the toolbar refers to its items by name.
std::vector<TMenuRow> BuildMenu() {
  TMenuBuilder b;
  // ---- "Adatbázis karbantartás" ----
  b.Top(u"Adatokkarbantartsa1", u"Adatbázis karbantartás", u"Adatbázis karbantartási műveletek !");
  b.Sub(1, u"rzsdat1", u"Törzsdatok");
  b.Open(2, u"pus1", u"Típus", u"TForm5");
  b.Open(2, u"Extra1", u"Extra", u"TForm6");
  b.Open(2, u"Mdia1", u"Média", u"TForm7");
  b.Open(2, u"Hangformtum1", u"Hangformátum", u"TForm8");
  b.Open(2, u"Videoformtum1", u"Videoformátum", u"TForm9");
  b.Line(2);
  // Lays a complete maintenance submenu per registry. For "Producer" that is Producer1 with
  // Felvtel1 (TForm10), Mdosts1 (TForm11), rls1 (TForm13), a line and sszesadattrlse1.
  b.Registries(2, [&](const TRegistry& r) {
    b.Sub(2, r.Maint, r.Caption);
    // No table is given, since the first record has to be added while the table is still empty.
    b.Open(3, r.Add, u"Felvétel", r.AddForm);
    b.Open(3, r.Modify, u"Módosítás", r.ModifyForm, r.Table, r.Empty, r.ModifyCaption);
    b.Open(3, r.Delete, u"Törlés", r.DeleteForm, r.Table, r.Empty, r.DeleteCaption);
    b.Line(3);
    b.Special(3, r.Bulk, u"Összes adat törlése");
  });
  b.Sub(1, u"Filmek1", u"Filmek");
  b.Open(2, u"Felvtel8", u"Felvétel", u"TForm38");
  b.Open(2, u"Mdosts8", u"Módosítás", u"TForm45", kFilm, kFilmEmpty, u"Film adatbázis adatainak módosítása:");
  b.Open(2, u"rls8", u"Törlés", u"TForm47", kFilm, kFilmEmpty, u"Film adatbázis adatainak törlése:");
  b.Sub(1, u"Klcsnzs1", u"Kölcsönzés");
  // Names the film table and not the lending table: a loan needs a film, while the first loan is
  // made with no earlier ones on record.
  b.Open(2, u"Klcsnzs2", u"Kölcsönzés", u"TForm48", kFilm, kFilmEmpty, u"Meglévő film kölcsönzése:");
  b.Open(2, u"Visszavtel1", u"Visszavétel", u"TForm51");
  b.Line(2);
  b.Open(2, u"rls10", u"Törlés", u"TForm52", kLending, kLendingEmpty, u"Kölcsönzés adatok törlése:");
  b.Sub(1, u"Szmla1", u"Számla");
  b.Open(2, u"Felvtel10", u"Felvétel", u"TForm53");
  b.Open(2, u"Mdosts10", u"Módosítás", u"TForm55", kInvoice, kInvoiceEmpty, u"Számla adatbázis adatainak módosítása:");
  b.Open(2, u"rls11", u"Törlés", u"TForm57", kInvoice, kInvoiceEmpty, u"Számla adatbázis adatainak törlése:");
  b.Line(2);
  // Its handler empties three invoice tables together, after a question that gives the record
  // count of each one; the row itself carries no table.
  b.Special(2, u"sszesadattrlse9", u"Összes adat törlése");
  b.Line(1);
  b.Sub(1, u"Exportls1", u"Exportálás");
  b.Sub(2, u"rzsadatok1", u"Törzsadatok");
  // The hints of these eight items come from kItemHints; the composed form would read "Törzsadatok
  // - Producer !" and not mention the export.
  b.Registries(3, [&](const TRegistry& r) { b.Open(3, r.Export, r.Caption, r.ExportForm); });
  b.Line(2);
  b.Open(2, u"Filmadatok1", u"Film adatok", u"TForm69");
  b.Line(2);
  b.Open(2, u"Klcsnzsadatok1", u"Kölcsönzés adatok", u"TForm67");
  b.Line(2);
  b.Open(2, u"Szmlaadatok1", u"Számla adatok", u"TForm70");
  b.Line(2);
  b.Open(2, u"Cmtradatok1", u"Címtár adatok", u"TForm68");
  b.Line(1);
  b.Open(1, u"jraindexels1", u"Újraindexelés", u"TForm247");
  b.Open(1, u"Helyrellts1", u"Helyreállítás", u"TForm248");

  // ---- "Keresés" ----
  b.Top(u"Keress1", u"Keresés", u"Adatok keresése !");
  b.Sub(1, u"rzsadatok2", u"Törzsadatok");
  b.Registries(2, [&](const TRegistry& r) { b.Open(2, r.Search, r.Caption, r.SearchForm); });
  b.Line(1);
  b.Sub(1, u"Filmek2", u"Filmek");
  b.Open(2, u"Cm1", u"Cím", u"TForm81");
  b.Open(2, u"Eredeticm1", u"Eredeti cím", u"TForm82");
  b.Line(1);
  b.Sub(1, u"Klcsnzs3", u"Kölcsönzés");
  b.Open(2, u"Cm2", u"Cím", u"TForm83");
  b.Open(2, u"Klcsnzszemly1", u"Kölcsönző személy", u"TForm84");
  b.Open(2, u"Elviteldtuma1", u"Elvitel dátuma", u"TForm85");
  b.Line(1);
  b.Sub(1, u"Szmla2", u"Számla");
  b.Open(2, u"Szllt4", u"Szállító", u"TForm86");
  b.Open(2, u"Szmlaszm1", u"Számla szám", u"TForm87");
  b.Open(2, u"Rendelsszm1", u"Rendelés szám", u"TForm88");
  b.Open(2, u"Szlltlevlszm1", u"Szállítólevél szám", u"TForm89");
  b.Open(2, u"rstottfilm1", u"Társított film", u"TForm90");

  // ---- "Listázás" ----
  b.Top(u"Listzs1", u"Listázás", u"Listázási műveletek !");
  b.Sub(1, u"rzsadatok3", u"Törzsadatok");
  for (const TSimpleList& l : kSimpleLists) {
    b.Sub(2, l.Menu, l.Caption);
    b.Open(3, l.Overview, u"Áttekintés", l.OverviewForm);
    b.Preview(3, l.List, u"Listázás", l.Report, l.Table, l.Empty, l.ListCaption);
  }
  b.Line(2);
  // Lays the view and list rows of a registry. The views sit at depth 4 under their own submenu,
  // whereas the depth of the list rows depends on how many layouts the registry has.
  b.Registries(2, [&](const TRegistry& r) {
    b.Sub(2, r.ListMenu, r.Caption);
    b.Sub(3, r.Overview, u"Áttekintés");
    b.Open(4, r.Normal, u"Normál", r.NormalForm, r.Table, r.Empty, r.ViewCaption);
    b.Open(4, r.Tabular, u"Táblázatos", r.TabularForm, r.Table, r.Empty, r.ViewCaption);
    // "Producer" takes this branch: Listzs7 is a submenu whose Egyszer1 previews TQuickReport103
    // and eljes1 TQuickReport104. "Kiadó" takes the other one, where Listzs11 directly previews
    // TQuickReport124.
    if (r.FullList) {
      b.Sub(3, r.List, u"Listázás");
      b.Preview(4, r.Simple, u"Egyszerű", r.ListReport, r.Table, r.Empty, r.ListCaption);
      b.Preview(4, r.FullList, u"Teljes", r.FullReport, r.Table, r.Empty, r.ListCaption);
    } else {
      b.Preview(3, r.List, u"Listázás", r.ListReport, r.Table, r.Empty, r.ListCaption);
    }
  });
  b.Sub(1, u"Filmek3", u"Filmek");
  constexpr char16_t kFilmView[] = u"Film adatok megjelenítése:";
  constexpr char16_t kFilmList[] = u"Film adatok listázása:";
  b.Open(2, u"ttekintstblzatos1", u"Áttekintés - Táblázatos", u"TForm140", kFilm, kFilmEmpty, kFilmView);
  b.Open(2, u"ttekintsNorml1", u"Áttekintés - Normál", u"TForm141", kFilm, kFilmEmpty, kFilmView);
  b.Open(2, u"ttekintsFotk1", u"Áttekintés - Fotók", u"TForm142", kFilm, kFilmEmpty, kFilmView);
  b.Sub(2, u"Listzs15", u"Listázás");
  // The layouts of these three items, TQuickReport145, 144 and 143, also serve the disposal lists,
  // which change the title label QRLabel1 for the preview and then set it to SFilmListTitle. A
  // change to a layout shows in both menus.
  b.Preview(3, u"Egyszer5", u"Egyszerű", u"TQuickReport145", kFilm, kFilmEmpty, kFilmList);
  b.Preview(3, u"Kzp1", u"Közép", u"TQuickReport144", kFilm, kFilmEmpty, kFilmList);
  b.Preview(3, u"eljes5", u"Teljes", u"TQuickReport143", kFilm, kFilmEmpty, kFilmList);
  b.Sub(1, u"Klcsnzs4", u"Kölcsönzés");
  b.Open(2, u"ttekints14", u"Áttekintés", u"TForm137", kLending, kLendingEmpty, u"Kölcsönzés adatok megjelenítése:");
  b.Preview(2, u"Listzs16", u"Listázás", u"TQuickReport139", kLending, kLendingEmpty, u"Kölcsönzés adatok listázása:");
  b.Sub(1, u"Szmla3", u"Számla");
  constexpr char16_t kInvoiceView[] = u"Számla adatok megjelenítése:";
  constexpr char16_t kInvoiceList[] = u"Számla adatok listázása:";
  b.Open(2, u"ttekintsNorml2", u"Áttekintés - Normál", u"TForm146", kInvoice, kInvoiceEmpty, kInvoiceView);
  // Special and not Open, because the handler must switch off the filter of tbl_Szamla_tet_ftars
  // once TForm148 closes. The table is given all the same, as the handler passes this row to
  // RefusedOrRun.
  b.Special(2, u"ttekintsTblzatos2", u"Áttekintés - Táblázatos", kInvoice, kInvoiceEmpty, kInvoiceView);
  b.Sub(2, u"Listzs17", u"Listázás");
  b.Preview(3, u"Egyszer6", u"Egyszerű", u"TQuickReport149", kInvoice, kInvoiceEmpty, kInvoiceList);
  // This list and the full one need v_qr150 set during the preview and the link table's filter off
  // afterwards, which InvoiceList does; the simple list above is a plain preview.
  b.Special(3, u"Kzp3", u"Közép", kInvoice, kInvoiceEmpty, kInvoiceList);
  b.Special(3, u"eljes6", u"Teljes", kInvoice, kInvoiceEmpty, kInvoiceList);

  // ---- "Beállítások" ----
  b.Top(u"Belltsok1", u"Beállítások", u"Programmal kapcsolatos beállítások !");
  b.Sub(1, u"Rendezettsg1", u"Rendezettség");
  b.Open(2, u"Filmek4", u"Filmek", u"TForm154");
  b.Open(2, u"Klcsnzs5", u"Kölcsönzés", u"TForm152");
  b.Open(2, u"Szmla4", u"Számla", u"TForm153");
  b.Sub(1, u"Szrs1", u"Szűrés");
  b.Sub(2, u"rzsadatok4", u"Törzsadatok");
  b.Registries(3, [&](const TRegistry& r) { b.Open(3, r.Filter, r.Caption, r.FilterForm); });
  b.Line(2);
  b.Open(2, u"Filmek5", u"Filmek", u"TForm165");
  b.Line(2);
  b.Open(2, u"Klcsnzs6", u"Kölcsönzés", u"TForm163");
  b.Line(2);
  b.Open(2, u"Szmla5", u"Számla", u"TForm164");
  b.Line(1);
  b.Special(1, u"Nyomtat1", u"Nyomtató");

  // ---- "Statisztika" ----
  b.Top(u"Statisztika1", u"Statisztika", u"Adatokkal kapcsolatos jelentések, kimutatások !");
  b.Sub(1, u"bbszrstrols1", u"Többszörös tárolás");
  // One index reads both arrays, which is why this loop does not run over the items as the other
  // two statistics loops do.
  for (size_t i = 0; i < std::size(kMultipleStorage); ++i)
    b.Statistics(2, kMultipleStorage[i], kMultipleStorageTables[i][0], kMultipleStorageTables[i][1]);
  b.Sub(1, u"Filmadatok2", u"Film adatok");
  b.Sub(2, u"Megoszls3", u"Megoszlás");
  for (const TStatItem& item : kFilmDistribution) b.Statistics(3, item, kFilm, kFilmEmpty);
  // Depth 2 puts it beside the "Megoszlás" submenu and not inside it, so its hint is "Film adatok
  // - Kölcsönözve !".
  b.Statistics(2, {u"Klcsnzve1", u"Kölcsönözve", u"TForm221"}, kFilm, kFilmEmpty);
  b.Sub(1, u"Klcsnzsek1", u"Kölcsönzések");
  b.Sub(2, u"Megoszls2", u"Megoszlás");
  b.Statistics(3, {u"Cm3", u"Cím", u"TForm174"}, kLending, kLendingEmpty);
  b.Statistics(3, {u"Klcsnzszemly2", u"Kölcsönző személy", u"TForm175"}, kLending, kLendingEmpty);
  b.Statistics(2, {u"Napokszma1", u"Napok száma", u"TForm173"}, kLending, kLendingEmpty);
  b.Sub(1, u"Szmlaadatok2", u"Számla adatok");
  b.Sub(2, u"Megoszls1", u"Megoszlás");
  for (const TStatItem& item : kInvoiceDistribution) b.Statistics(3, item, kInvoice, kInvoiceEmpty);

  // ---- "Selejtezés" ----
  b.Top(u"Selejtezs1", u"Selejtezés", u"Filmek selejtezésével kapcsolatos műveletek !");
  b.Open(1, u"Vgrehajts1", u"Végrehajtás", u"TForm223");
  b.Line(1);
  b.Sub(1, u"Selejtezsilista1", u"Selejtezési lista");
  // The three disposal items have handlers that filter the film table and retitle the report for
  // the time of the preview, which a plain Preview row would not do.
  b.Special(2, u"Egyszer7", u"Egyszerű");
  b.Special(2, u"Kzp2", u"Közép");
  b.Special(2, u"eljes7", u"Teljes");
  // The handler also switches the film table to the index MEGT and puts the old index back
  // afterwards.
  b.Special(1, u"Eltvoltsilista1", u"Eltávolítási lista");
  b.Line(1);
  b.Open(1, u"Jelltfilmektrlse1", u"Jelölt filmek törlése", u"TForm225");
  b.Open(1, u"Jellsvisszavonsa1", u"Jelölés visszavonása", u"TForm226");
  b.Line(1);
  b.Open(1, u"Selejtezsinapl1", u"Selejtezési napló", u"TForm227");

  // ---- "Címtár" ----
  b.Top(u"Cmtr1", u"Címtár", u"Cím adatok kezelése !");
  b.Sub(1, u"Karbantarts1", u"Karbantartás");
  b.Open(2, u"Felvtel11", u"Felvétel", u"TForm230");
  b.Open(2, u"Mdosts11", u"Módosítás", u"TForm231", kAddress, kAddressEmpty, kAddressModify);
  b.Open(2, u"rls12", u"Törlés", u"TForm234", kAddress, kAddressEmpty, u"Címtár adatbázis adatainak törlése:");
  b.Line(2);
  b.Special(2, u"sszes1", u"Összes adat törlése");
  b.Sub(1, u"ttekints15", u"Áttekintés");
  b.Open(2, u"Norml9", u"Normál", u"TForm236", kAddress, kAddressEmpty, kAddressModify);
  b.Open(2, u"blzatos9", u"Táblázatos", u"TForm238", kAddress, kAddressEmpty, kAddressModify);
  b.Open(1, u"Keress2", u"Keresés", u"TForm239", kAddress, kAddressEmpty, kAddressModify);
  b.Preview(1, u"Listzs18", u"Listázás", u"TQuickReport235", kAddress, kAddressEmpty, kAddressModify);
  b.Open(1, u"Szrs2", u"Szűrés", u"TForm241");
  b.Line(1);
  b.Open(1, u"Irnytszmkeres1", u"Irányítószám kereső", u"TForm240");

  // ---- "Archiválás" ----
  b.Top(u"Archivls1", u"Archiválás", u"Adatállományokról biztonsági mentés készítése !");
  b.Open(1, u"Mentsksztse1", u"Mentés készítése", u"TForm242");
  b.Open(1, u"Mentsvisszalltsa1", u"Mentés visszaállítása", u"TForm243");
  b.Line(1);
  // Does not open TForm244 directly: the handler first checks that the log exists in the
  // database's directory and shows a message if it does not.
  b.Special(1, u"Mentsinapl1", u"Mentési napló");

  // ---- "Információ" ----
  b.Top(u"Informci1", u"Információ", u"Program használatával kapcsolatos információk !");
  b.Special(1, u"Segtsg1", u"Segítség");
  b.Line(1);
  // The one submenu that brings its own hint in the call; the item below it still gets the
  // composed "Frissítés - Keresés !".
  b.Sub(1, u"Frissts1", u"Frissítés", u"Frissítés keresése (internet kapcsolat szükséges) !");
  b.Special(2, u"Keress3", u"Keresés");
  b.Line(1);
  b.Open(1, u"Nvjegy1", u"Névjegy", u"TForm3");

  // ---- "Vége" ----
  b.Top(u"Vge1", u"Vége", u"Program használatának befejezése !");
  b.Special(1, u"Programbefejezse1", u"Program vége", nullptr, nullptr, nullptr);
  // Replaces the composed "Vége - Program vége !". It acts on the last row, so it must stay
  // directly after the call that lays the item.
  b.Rows.back().Hint = u"Program használatának befejezése !";
  return b.Rows;
}

// A button's last text is the name of the menu item it stands for, so it must match a name laid in
// BuildMenu: SpeedButton27 names Kzp1, the medium film list that previews TQuickReport144. The
// eight lettered buttons follow the order of kRegistries and name the registries' add items, hence
// Felvtel9 between Felvtel3 and Felvtel4.
std::vector<TToolRow> BuildToolBar() {
  // Narrow separator, reused between the groups of buttons; it has no name, caption, hint or menu
  // item.
  const TToolRow line{{}, {}, {}, {}, 8};
  return {
      {u"SpeedButton2", {}, u"Felvétel|Új filmek adatainak felvétele !", u"Felvtel8"},
      {u"SpeedButton3", {}, u"Módosítás|Meglévő filmek adatainak módosítása !", u"Mdosts8"},
      {u"SpeedButton4", {}, u"Törlés|Meglévő filmek adatainak törlése !", u"rls8"},
      line,
      {u"SpeedButton7", {}, u"Kölcsönzés|Meglévő film kölcsönzése !", u"Klcsnzs2"},
      {u"SpeedButton8", {}, u"Visszavétel|Kölcsönzött film visszavétele !", u"Visszavtel1"},
      line,
      {u"SpeedButton14", u"P", u"Producer törzs (felvétel)|Producer törzs adatainak felvétele !", u"Felvtel1"},
      {u"SpeedButton15", u"R", u"Rendező törzs (felvétel)|Rendező törzs adatainak felvétele !", u"Felvtel2"},
      {u"SpeedButton16", u"S", u"Szereplő törzs (felvétel)|Szereplő törzs adatainak felvétele !", u"Felvtel3"},
      {u"SpeedButton18", u"Z", u"Zeneszerző törzs (felvétel)|Zeneszerző törzs adatainak felvétele !", u"Felvtel9"},
      {u"SpeedButton17", u"K", u"Kiadó törzs (felvétel)|Kiadó törzs adatainak felvétele !", u"Felvtel4"},
      {u"SpeedButton19", u"MK", u"Magyar kiadó törzs (felvétel)|Magyar kiadó törzs adatainak felvétele !",
       u"Felvtel5"},
      {u"SpeedButton20", u"KS", u"Személy törzs (felvétel)|Személy törzs adatainak felvétele !", u"Felvtel6"},
      {u"SpeedButton21", u"SL", u"Szállító törzs (felvétel)|Szállító törzs adatainak felvétele !", u"Felvtel7"},
      line,
      {u"SpeedButton22", {}, u"Keresés cím alapján|Film adatok keresése cím alapján !", u"Cm1"},
      {u"SpeedButton23", {}, u"Keresés eredeti cím alapján|Film adatok keresése eredeti cím alapján !",
       u"Eredeticm1"},
      line,
      {u"SpeedButton24", {}, u"Áttekintés - Táblázatos|Film adatok áttekintése táblázatos formában !",
       u"ttekintstblzatos1"},
      {u"SpeedButton25", {}, u"Áttekintés - Normál|Film adatok áttekintése normál eljárással !", u"ttekintsNorml1"},
      {u"SpeedButton26", {}, u"Áttekintés - Fotók|Filmek fotóinak áttekintése !", u"ttekintsFotk1"},
      {u"SpeedButton27", {}, u"Listázás|Film adatok középszerű listája !", u"Kzp1"},
      line,
      {u"SpeedButton28", {}, u"Rendezettség|Film adatok rendezettségének beállítása !", u"Filmek4"},
      {u"SpeedButton29", {}, u"Szűrő|Film adatok szűrésének beállítása !", u"Filmek5"},
      line,
      {u"SpeedButton30", {}, u"Segítség|HELP állomány megjelenítése !", u"Segtsg1"},
      {u"SpeedButton31", {}, u"Névjegy|Program bemutatkozása !", u"Nvjegy1"},
      {{}, {}, {}, {}, 0},  // the wide separator: it takes what is left of the bar's width
      {u"SpeedButton1", {}, u"Program vége|Program használatának befejezése !", u"Programbefejezse1"},
  };
}

}  // namespace

// Built on the first call and kept until the program ends, so references to single rows, like
// those RowOf hands out, stay valid. The language makes the initialization of the local static run
// once, even with several threads.
const std::vector<TMenuRow>& MainMenuRows() {
  static const std::vector<TMenuRow> rows = BuildMenu();
  return rows;
}

// Kept in the same way as the menu rows. Building it does not look up the menu, so the two tables
// may be asked for in either order.
const std::vector<TToolRow>& ToolBarRows() {
  static const std::vector<TToolRow> rows = BuildToolBar();
  return rows;
}

}  // namespace shell
