// FilterWindows: the members of the filter dialog design in this library.
#include "app/masterdata/FilterWindows.h"

namespace masterdata {
namespace {
using appbase::TCountLabel;
using appbase::TFilterField;
using T = appbase::TDataModule2;

// One row per person registry, in the order producer, director, cast member, composer. The rows
// share their last three fields and differ in the name column. FilterMembers picks a row by
// position, and the composer row, kPerson[3], goes to TForm158, the seventh member of the list, so
// the row order here is not the member order there.
constexpr TFilterField kPerson[][4] = {
    {{u"Producer", u"PRODUCER"}, {u"Nemzetiség", u"NEMZ"}, {u"Született", u"SZEV"}, {u"Elhalálozott", u"ELHEV"}},
    {{u"Rendező", u"RENDEZ"}, {u"Nemzetiség", u"NEMZ"}, {u"Született", u"SZEV"}, {u"Elhalálozott", u"ELHEV"}},
    {{u"Szereplő", u"FSZ"}, {u"Nemzetiség", u"NEMZ"}, {u"Született", u"SZEV"}, {u"Elhalálozott", u"ELHEV"}},
    {{u"Zeneszerző", u"ZENESZ"}, {u"Nemzetiség", u"NEMZ"}, {u"Született", u"SZEV"}, {u"Elhalálozott", u"ELHEV"}},
};
// Each pair is the caption the user sees and the column it filters. The supplier fields carry no
// third value, unlike the totals in kInvoice, so house number and postal code are handled as
// quoted text.
constexpr TFilterField kSupplier[] = {
    {u"Szállító", u"SZALL"}, {u"Adószám", u"ADOSZ"}, {u"Bankszámla szám", u"BANKSZLA"}, {u"Ir. szám", u"IRSZ"},
    {u"Település", u"TELEP"}, {u"Utca", u"UTCA"},    {u"Ház szám", u"HAZSZ"},           {u"Telefon", u"TEL"},
    {u"Fax", u"FAX"},         {u"E-mail", u"EMAIL"}, {u"Internet", u"WWW"}};
// The three totals are integers: their values go unquoted.
constexpr TFilterField kInvoice[] = {{u"Szállító", u"SZALL"},
                                     {u"Adószám", u"ADOSZ"},
                                     {u"Bankszámla szám", u"BANKSZLA"},
                                     {u"Ir. szám", u"IRSZ"},
                                     {u"Település", u"TELEP"},
                                     {u"Utca", u"UTCA"},
                                     {u"Ház szám", u"HAZSZ"},
                                     {u"Számla szám", u"SZLASZ"},
                                     {u"Számla kelte", u"SZLAKELET"},
                                     {u"Teljesítés kelte", u"TKELET"},
                                     {u"Fizetési határidő", u"FIZHI"},
                                     {u"Fizetés módja", u"FIZMOD"},
                                     {u"Rendelés szám", u"RENDSZAM"},
                                     {u"Szállítólevél szám", u"SZLEVSZ"},
                                     {u"Kereskedő azonosító", u"KERESKAZ"},
                                     {u"Nettó összesen", u"SUMNETT", true},
                                     {u"Áfa összesen", u"SUMAFA", true},
                                     {u"Bruttó összesen", u"SUMBR", true}};
// TIP appears in no other filter list here; the remaining columns have the same names as those of
// the supplier and publisher lists.
constexpr TFilterField kAddressBook[] = {
    {u"Név", u"NEV"},   {u"Típus", u"TIP"},      {u"Ir. szám", u"IRSZ"}, {u"Település", u"TELEP"}, {u"Utca", u"UTCA"},
    {u"Ház szám", u"HAZSZ"}, {u"Telefon", u"TEL"}, {u"Fax", u"FAX"},     {u"E-mail", u"EMAIL"},    {u"Internet", u"WWW"}};
// The address is one column here, CIM, while the Hungarian publishers below keep it in four: IRSZ,
// TELEP, UTCA and HAZSZ. The two lists are therefore not interchangeable.
constexpr TFilterField kPublisher[] = {{u"Kiadó", u"KIADO"}, {u"Cím", u"CIM"},      {u"Telefon", u"TEL"},
                                       {u"Fax", u"FAX"},     {u"E-mail", u"EMAIL"}, {u"Internet", u"WWW"}};
// The name column is MKIADO, not KIADO, and the address is split into its four parts.
constexpr TFilterField kHungarianPublisher[] = {
    {u"Magyar kiadó", u"MKIADO"}, {u"Ir. szám", u"IRSZ"}, {u"Település", u"TELEP"}, {u"Utca", u"UTCA"},
    {u"Ház szám", u"HAZSZ"},      {u"Telefon", u"TEL"},   {u"Fax", u"FAX"},         {u"E-mail", u"EMAIL"},
    {u"Internet", u"WWW"}};
// The lending print of TForm137 looks up a borrower by NEV in the same table and takes the address
// and telephone from these columns.
constexpr TFilterField kPersonRegistry[] = {
    {u"Név", u"NEV"},     {u"Ir. szám", u"IRSZ"}, {u"Település", u"TELEP"}, {u"Utca", u"UTCA"}, {u"Ház szám", u"HAZSZ"},
    {u"Telefon", u"TEL"}, {u"Egyéb A", u"EA"},    {u"Egyéb B", u"EB"},      {u"Egyéb C", u"EC"}};
// These are the columns of tbl_KOA_data that TForm137 displays. KINEK holds the borrower and CIM
// the film title, although CIM means an address in kPublisher.
constexpr TFilterField kLending[] = {{u"Kölcsönző személy", u"KINEK"},
                                     {u"Cím", u"CIM"},
                                     {u"Elvitel dátuma", u"EDAT"},
                                     {u"Visszavétel dátuma", u"VDAT"},
                                     {u"Selejtezve", u"SELEJT"}};

// The count labels each member refreshes: its record view's and its tabular view's.
constexpr TCountLabel kCounts[][2] = {
    {{u"TForm93", u"Label2"}, {u"TForm94", u"Label2"}},   {{u"TForm106", u"Label2"}, {u"TForm108", u"Label2"}},
    {{u"TForm111", u"Label2"}, {u"TForm113", u"Label2"}}, {{u"TForm133", u"Label2"}, {u"TForm135", u"Label2"}},
    {{u"TForm116", u"Label2"}, {u"TForm118", u"Label2"}}, {{u"TForm121", u"Label2"}, {u"TForm123", u"Label2"}},
    {{u"TForm125", u"Label2"}, {u"TForm127", u"Label2"}}, {{u"TForm129", u"Label2"}, {u"TForm131", u"Label2"}},
};
// One label is enough, since TForm137 is the one view listed for the lending table. That form
// leaves refreshing its count after filtering to this entry.
constexpr TCountLabel kLendingCount[] = {{u"TForm137", u"Label2"}};

}  // namespace

// The position in this list is the contract with the header: TFilterOf<Index> takes
// FilterMembers()[Index] without a range check. TForm162, for example, is TFilterOf<3> and so must
// stay the fourth entry, between TForm157 and TForm164. A row inserted in the middle gives each
// later class its neighbour's caption, table and fields, so add new members at the end.
const std::vector<appbase::TFilterDialogSpec>& FilterMembers() {
  // Built once, on the first call, and kept until the program ends. The tables are given as
  // pointers to members of TDataModule2, so building the list needs no data module object.
  // TForm164 has an empty label list because the invoice views TForm146 and TForm148 renew their
  // own counts after the dialog closes.
  static const std::vector<appbase::TFilterDialogSpec> members = {
      {u"TForm155", u" Producer törzs szűrése:", kPerson[0], 3, &T::tbl_PROD_torzs, kCounts[0]},
      {u"TForm156", u" Rendező törzs szűrése:", kPerson[1], 3, &T::tbl_RENDEZ_torzs, kCounts[1]},
      {u"TForm157", u" Szereplő törzs szűrése:", kPerson[2], 3, &T::tbl_Szerepl_torzs, kCounts[2]},
      {u"TForm162", u" Szállító törzs szűrése:", kSupplier, 3, &T::tbl_SZALL_torzs, kCounts[3]},
      {u"TForm164", u" Számla adatok szűrése:", kInvoice, 3, &T::tbl_Szamla, {}},
      {u"TForm241", u" Címtár adatok szűrése:", kAddressBook, 3, &T::tbl_Cimtar, {}},
      {u"TForm158", u" Zeneszerző törzs szűrése:", kPerson[3], 3, &T::tbl_Zenesz_torzs, kCounts[4]},
      {u"TForm159", u" Kiadó törzs szűrése:", kPublisher, 3, &T::tbl_Kiad_torzs, kCounts[5]},
      {u"TForm160", u" Magyar kiadó törzs szűrése:", kHungarianPublisher, 3, &T::tbl_MKIAD_torzs, kCounts[6]},
      {u"TForm161", u" Személy törzs szűrése:", kPersonRegistry, 3, &T::tbl_KOSZ_torzs, kCounts[7]},
      {u"TForm163", u" Kölcsönzés adatok szűrése:", kLending, 3, &T::tbl_KOA_data, kLendingCount},
  };
  // Handing out a reference keeps the entries at the same address for each dialog built from them.
  return members;
}

}  // namespace masterdata
