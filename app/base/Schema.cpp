// Schema: the table definitions of the application and the creation of an empty database.
#include "app/base/Schema.h"

#include <filesystem>
#include <set>

#include "components/DozTable.h"
#include "platform/ui/Dialogs.h"

namespace appbase {
using namespace components;

namespace {

// Widths fixed here (the windows accept at most these; see docs/decisions.md, Application).
constexpr int kListWidth = 25;      // simple lists and the film fields that copy them
// Also the width of the fields that take such names: PRODUCER, RENDEZ, FSZA to FSZD and ZENE of
// the film, KINEK of a lending and NEV of a borrower. Sharing the constant keeps a name from being
// wider than the field it is copied to.
constexpr int kPersonWidth = 25;    // the four person registries' names
constexpr int kSupplierWidth = 40;  // SZA_torzs.SZALL and every copy of it
constexpr int kTitleWidth = 35;     // Film.CIM and every copy of it
constexpr int kDateWidth = 10;      // yyyy.mm.dd

// Text, Int and Memo keep the column lists short. They store the `name` pointer and not a copy, so
// it must outlive the schema; the string literals passed here do.
TColumnSchema Text(const char16_t* name, int width) { return {name, dtString, width}; }
TColumnSchema Int(const char16_t* name) { return {name, dtInteger, 0}; }
TColumnSchema Memo(const char16_t* name) { return {name, dtMemo, 0}; }

// The layout of both Film and Film_tmp, so the two agree in column order, types and widths. FOTO
// is written out in braces because it is the one blob column and has no helper.
std::vector<TColumnSchema> FilmColumns() {
  return {Text(u"CIM", kTitleWidth), Text(u"ECIM", kTitleWidth), Text(u"PRODUCER", kPersonWidth),
          Text(u"RENDEZ", kPersonWidth), Text(u"FSZA", kPersonWidth), Text(u"FSZB", kPersonWidth),
          Text(u"FSZC", kPersonWidth), Text(u"FSZD", kPersonWidth), Text(u"KEV", 4), Int(u"JATEKI"),
          Text(u"ZENE", kPersonWidth), Text(u"TIP", kListWidth), Text(u"DIJA", 30), Text(u"DIJB", 30),
          Text(u"KIADO", 30), Text(u"MKIADO", 30), Text(u"HANGA", 20), Text(u"HANGB", 20),
          Text(u"FELIRA", 15), Text(u"FELIRB", 15), Memo(u"LEIRAS"), Text(u"KEPA", 10),
          Text(u"EXTRAA", kListWidth), Text(u"EXTRAB", kListWidth), Text(u"EXTRAC", kListWidth),
          Text(u"MEDIA", kListWidth), Text(u"VIDEOF", kListWidth), Text(u"HANGF", kListWidth),
          Text(u"SZALL", kSupplierWidth), Int(u"BAR"), Int(u"AR"), Int(u"ERT"), Text(u"ALL", 1),
          Text(u"MEGJ", 25), Text(u"MEGT", 20), Text(u"TARDAT", kDateWidth), Text(u"FELVEV", 25),
          {u"FOTO", dtBlob, 0}, Text(u"KOLCS", 1), Text(u"SELEJT", 1)};
}

// Sixteen indexes, each named after the column it orders by. Of the numbered pairs and groups only
// the first column has one: FSZA but not FSZB to FSZD, HANGA but not HANGB, FELIRA but not FELIRB.
std::vector<TIndexSchema> FilmIndexes() {
  std::vector<TIndexSchema> indexes;
  for (const char16_t* name : {u"CIM", u"ECIM", u"FELIRA", u"FSZA", u"HANGA", u"HANGF", u"JATEKI", u"KEV",
                               u"KIADO", u"MEDIA", u"MEGT", u"MKIADO", u"RENDEZ", u"SZALL", u"VIDEOF", u"ZENE"})
    indexes.push_back({name, name});
  return indexes;
}

// The shared layout of the person registries and their _tmp tables. Only the first column's name
// differs (FSZ, ZENESZ, PRODUCER or RENDEZ), so it is passed in; the pointer is kept, so pass a
// literal.
std::vector<TColumnSchema> PersonColumns(const char16_t* name) {
  return {Text(name, kPersonWidth), Text(u"NEMZ", 20), Text(u"SZEV", 4), Text(u"ELHEV", 4), Memo(u"ELETRAJZ")};
}

// KIADO has the same 30 characters as the film's KIADO column; change both together.
std::vector<TColumnSchema> PublisherColumns() {
  return {Text(u"KIADO", 30), Text(u"CIM", 60), Text(u"TEL", 15),
          Text(u"FAX", 15),   Text(u"EMAIL", 30), Text(u"WWW", 40)};
}

// The first column's name is a parameter because the two tables built from this layout use
// different ones. Its 30 characters match the film's MKIADO column.
std::vector<TColumnSchema> HungarianPublisherColumns(const char16_t* name) {
  return {Text(name, 30),     Text(u"IRSZ", 4), Text(u"TELEP", 40),  Text(u"UTCA", 25), Text(u"HAZSZ", 10),
          Text(u"TEL", 15), Text(u"FAX", 15), Text(u"EMAIL", 30), Text(u"WWW", 40)};
}

// NEV has the width of KINEK in the lending table.
std::vector<TColumnSchema> BorrowerColumns() {
  return {Text(u"NEV", kPersonWidth), Text(u"IRSZ", 4), Text(u"TELEP", 40), Text(u"UTCA", 25), Text(u"HAZSZ", 10),
          Text(u"TEL", 15),           Text(u"EA", 25),  Text(u"EB", 25),    Text(u"EC", 25)};
}

// The first seven columns, SZALL to HAZSZ, come back with the same widths in InvoiceColumns, so a
// supplier's data fits an invoice without being cut.
std::vector<TColumnSchema> SupplierColumns() {
  return {Text(u"SZALL", kSupplierWidth), Text(u"ADOSZ", 13), Text(u"BANKSZLA", 26), Text(u"IRSZ", 4),
          Text(u"TELEP", 40), Text(u"UTCA", 25), Text(u"HAZSZ", 10), Text(u"TEL", 15),
          Text(u"FAX", 15), Text(u"EMAIL", 30), Text(u"WWW", 40)};
}

// The layout of Cimtar and Cimtar_Tmp. NEV is 40 wide here, not kPersonWidth as in the borrower
// table.
std::vector<TColumnSchema> AddressColumns() {
  return {Text(u"NEV", 40),   Text(u"TIP", 15), Text(u"IRSZ", 4),    Text(u"TELEP", 40), Text(u"UTCA", 25),
          Text(u"HAZSZ", 10), Text(u"TEL", 15), Text(u"FAX", 15), Text(u"EMAIL", 30), Text(u"WWW", 40)};
}

// EDAT and VDAT are text in the form yyyy.mm.dd. With the year first and fixed widths, text order
// is also date order, so the indexes on them sort by time: "2003.09.30" comes before "2003.10.01".
std::vector<TColumnSchema> LendingColumns() {
  return {Text(u"KINEK", kPersonWidth), Text(u"CIM", kTitleWidth), Text(u"EDAT", kDateWidth),
          Text(u"VDAT", kDateWidth), Text(u"SELEJT", 1)};
}

// SZALL and SZLASZ return with the same widths in the item tables. The three sums are integer
// columns, so they hold no fractions.
std::vector<TColumnSchema> InvoiceColumns() {
  return {Text(u"SZALL", kSupplierWidth), Text(u"ADOSZ", 13), Text(u"BANKSZLA", 26), Text(u"IRSZ", 4),
          Text(u"TELEP", 40), Text(u"UTCA", 25), Text(u"HAZSZ", 10), Text(u"SZLASZ", 20),
          Text(u"SZLAKELET", kDateWidth), Text(u"TKELET", kDateWidth), Text(u"FIZHI", kDateWidth),
          Text(u"FIZMOD", 20), Text(u"RENDSZAM", 20), Text(u"SZLEVSZ", 20), Text(u"KERESKAZ", 15),
          Int(u"SUMNETT"), Int(u"SUMAFA"), Int(u"SUMBR")};
}

// SZALL, SZLASZ and TETSZ lead both this layout and ItemFilmColumns with equal types and widths; a
// change to one of them belongs in both.
std::vector<TColumnSchema> ItemColumns() {
  return {Text(u"SZALL", kSupplierWidth), Text(u"SZLASZ", 20), Int(u"TETSZ"), Text(u"CIKKSZ", 15),
          Text(u"MEGNEV", 40), Int(u"MENNY"), Int(u"EGYSAR"), Int(u"NETTAR"), Int(u"AFASZ"), Int(u"AFA"),
          Int(u"BRAR"), Text(u"MEGJ", 20)};
}

// Ties a film title to an invoice item through the item's three leading columns. TFILM has the
// width of Film.CIM, so a full title fits.
std::vector<TColumnSchema> ItemFilmColumns() {
  return {Text(u"SZALL", kSupplierWidth), Text(u"SZLASZ", 20), Int(u"TETSZ"), Text(u"TFILM", kTitleWidth)};
}

// The index list of a table with a single index named after its column: Own(u"NEV") gives one
// index NEV on the field NEV.
std::vector<TIndexSchema> Own(const char16_t* field) { return {{field, field}}; }

// Each row follows the member order of TTableSchema, and the order of the rows is the opening
// order. A row with an empty index name also has an empty index list; where a name is given, it
// must be one of the row's own indexes. That is the index's name and not its field: in Koa_data
// the index EDT orders by EDAT and KNK by KINEK.
std::vector<TTableSchema> BuildTables() {
  return {
      {u"tbl_F_Data", u"dsr_F_data", u"Film", u"CIM", FilmColumns(), FilmIndexes()},
      {u"tbl_F_data_tmp", u"dsr_Fdata_tmp", u"Film_tmp", u"", FilmColumns(), {}},
      {u"tbl_Cimtar", u"dsr_Cimtar", u"Cimtar", u"NEV", AddressColumns(), Own(u"NEV")},
      {u"tbl_Cimtar_tmp", u"dsr_Cimtar_tmp", u"Cimtar_Tmp", u"", AddressColumns(), {}},
      {u"tbl_Extr_torzs", u"dsr_Extr_torzs", u"Extr_torzs", u"EXTRA", {Text(u"EXTRA", kListWidth)}, Own(u"EXTRA")},
      {u"tbl_Hangf_torzs", u"dsr_Hangf_torzs", u"Hangf_torzs", u"HANGF", {Text(u"HANGF", kListWidth)},
       Own(u"HANGF")},
      {u"tbl_Irsz", u"dsr_Irsz", u"Irsz", u"IRSZ", {Text(u"IRSZ", 4), Text(u"TELEP", 40), Text(u"TELK", 10)},
       {{u"IRSZ", u"IRSZ"}, {u"TELEP", u"TELEP"}}},
      {u"tbl_Kiad_torzs", u"dsr_Kiad_torzs", u"Kiad_torzs", u"KIADO", PublisherColumns(), Own(u"KIADO")},
      {u"tbl_Kiad_torzs_tmp", u"dsr_Kiad_torzs_tmp", u"Kiad_torzs_tmp", u"", PublisherColumns(), {}},
      {u"tbl_KOA_data", u"dsr_KOA_data", u"Koa_data", u"CIM", LendingColumns(),
       {{u"CIM", u"CIM"}, {u"EDT", u"EDAT"}, {u"KNK", u"KINEK"}, {u"VDAT", u"VDAT"}}},
      {u"tbl_Szerepl_torzs_tmp", u"dsr_Szerepl_torzs_tmp", u"Szerepl_torzs_tmp", u"", PersonColumns(u"FSZ"), {}},
      {u"tbl_Zenesz_torzs", u"dsr_Zenesz_torzs", u"Zenesz", u"ZENESZ", PersonColumns(u"ZENESZ"), Own(u"ZENESZ")},
      {u"tbl_KOA_data_tmp", u"dsr_KOA_data_tmp", u"Koa_data_tmp", u"", LendingColumns(), {}},
      {u"tbl_KOSZ_torzs_tmp", u"dsr_KOSZ_torzs_tmp", u"KOSZ_tmp", u"", BorrowerColumns(), {}},
      {u"tbl_KOSZ_torzs", u"dsr_KOSZ_torzs", u"KOSZ_torzs", u"NEV", BorrowerColumns(), Own(u"NEV")},
      {u"tbl_MEDIA_torzs", u"dsr_MEDIA_torzs", u"Media_torzs", u"MEDIA", {Text(u"MEDIA", kListWidth)}, Own(u"MEDIA")},
      {u"tbl_MKIAD_torzs", u"dsr_MKIAD_torzs", u"Mkiad_torzs", u"MKIADO", HungarianPublisherColumns(u"MKIADO"),
       Own(u"MKIADO")},
      {u"tbl_MKIAD_torzs_tmp", u"dsr_MKIAD_torzs_tmp", u"Mkiad_torzs_tmp", u"", HungarianPublisherColumns(u"MKADO"),
       {}},
      {u"tbl_PROD_torzs", u"dsr_PROD_torzs", u"Prod_torzs", u"PRODUCER", PersonColumns(u"PRODUCER"),
       Own(u"PRODUCER")},
      {u"tbl_PROD_torzs_tmp", u"dsr_PROD_torsz_tmp", u"Prod_torzs_tmp", u"", PersonColumns(u"PRODUCER"), {}},
      {u"tbl_RENDEZ_torzs", u"dsr_RENDEZ_torzs", u"Rendez_torzs", u"RENDEZ", PersonColumns(u"RENDEZ"),
       Own(u"RENDEZ")},
      {u"tbl_RENDEZ_torzs_tmp", u"dsr_RENDEZ_torzs_tmp", u"Rendez_torzs_tmp", u"", PersonColumns(u"RENDEZ"), {}},
      {u"tbl_T_torzs", u"dsr_T_torzs", u"T_torzs", u"TIP", {Text(u"TIP", kListWidth)}, Own(u"TIP")},
      {u"tbl_Zenesz_torzs_tmp", u"dsr_Zenesz_torzs_tmp", u"Zenesz_Tmp", u"", PersonColumns(u"ZENESZ"), {}},
      {u"tbl_S_Naplo", u"dsr_S_Naplo", u"S_Naplo", u"SDAT",
       {Text(u"SDAT", kDateWidth), Text(u"FELTA", 60), Text(u"FELTB", 60), Text(u"FELTC", 60), Text(u"EXPALL", 255),
        Int(u"DB"), Int(u"BAR"), Int(u"AR"), Int(u"ERT")},
       Own(u"SDAT")},
      {u"tbl_STAT_tmp", u"dsr_Stat_tmp", u"Stat_tmp", u"SZOV",
       {Text(u"SZOV", 40), Int(u"TAR"), Int(u"BAR"), Int(u"AR"), Int(u"ERT")}, Own(u"SZOV")},
      {u"tbl_SZALL_tmp", u"dsr_SZALL_tmp", u"SZA_tmp", u"", SupplierColumns(), {}},
      {u"tbl_SZALL_torzs", u"dsr_SZALL_torzs", u"SZA_torzs", u"SZALL", SupplierColumns(), Own(u"SZALL")},
      {u"tbl_Szamla", u"dsr_Szamla", u"Szamla", u"SZLASZ", InvoiceColumns(),
       {{u"RENDSZAM", u"RENDSZAM"}, {u"SZALL", u"SZALL"}, {u"SZLASZ", u"SZLASZ"}, {u"SZLEVSZ", u"SZLEVSZ"}}},
      {u"tbl_Szamla_tet", u"dsr_Szamla_tet", u"Szamla_Tet", u"TETSZ", ItemColumns(),
       {{u"CIKKSZ", u"CIKKSZ"}, {u"MEGNEV", u"MEGNEV"}, {u"SZALL", u"SZALL"}, {u"SZLASZ", u"SZLASZ"},
        {u"TETSZ", u"TETSZ"}}},
      {u"tbl_Szamla_tet_ftars", u"dsr_Szamla_tet_ftars", u"Szamla_Tet_Ftars", u"TETSZ", ItemFilmColumns(),
       {{u"TETSZ", u"TETSZ"}, {u"TFILM", u"TFILM"}}},
      {u"tbl_Szamla_tet_ftars_tmp", u"dsr_Szamla_tet_ftars_tmp", u"Szamla_Tet_Ftars_Tmp", u"", ItemFilmColumns(), {}},
      {u"tbl_Szamla_tet_tmp", u"dsr_Szamla_tet_tmp", u"Szamla_Tet_Tmp", u"", ItemColumns(), {}},
      {u"tbl_Szerepl_torzs", u"dsr_Szerepl_torzs", u"Szerepl_torzs", u"FSZ", PersonColumns(u"FSZ"), Own(u"FSZ")},
      {u"tbl_Videof_torzs", u"dsr_Videof_torzs", u"Videof_torzs", u"VIDEOF", {Text(u"VIDEOF", kListWidth)},
       Own(u"VIDEOF")},
  };
}

}  // namespace

// The list is built on the first call and then kept, so the reference and the pointers in it stay
// valid for later callers.
const std::vector<TTableSchema>& ApplicationTables() {
  static const std::vector<TTableSchema> tables = BuildTables();
  return tables;
}

// Reads the directory once into a set and then looks up each table, so the answer follows the
// schema's order and not that of the file system.
std::vector<String> MissingTables(const String& directory) {
  std::set<String> present;  // upper-cased file names
  // With an error code a directory that cannot be opened gives no entries instead of an exception;
  // every table then counts as missing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(rtl::ToUtf8(directory), error))
    present.insert(rtl::AnsiUpperCase(rtl::FromUtf8(entry.path().filename().string())));
  std::vector<String> missing;
  // Both sides are upper-cased: the table Film is looked up as "FILM.TDBT" and so matches a file
  // "film.tdbt". The result keeps the schema's spelling. Index files are not looked at.
  for (const TTableSchema& table : ApplicationTables())
    if (!present.count(rtl::AnsiUpperCase(String(table.TableName) + u".tdbt"))) missing.push_back(table.TableName);
  return missing;
}

// Works through the schema with a fresh component per table, so no field or index definitions
// carry over from one table to the next. Tables created before an exception stay on disk, and
// PrepareDatabase would then find a partial set.
void CreateApplicationTables(const String& databaseName) {
  for (const TTableSchema& schema : ApplicationTables()) {
    TDozTable table;
    table.SetDatabaseName(databaseName);
    table.SetTableName(schema.TableName);
    table.SetTableLevel(6);
    // Columns are added in schema order, which becomes the stored order. Both definition lists
    // must be filled before CreateTable, which builds the table from them.
    for (const TColumnSchema& column : schema.Columns) table.FieldDefsDoz().Add(column.Name, column.Type, column.Width);
    for (const TIndexSchema& index : schema.Indexes) table.IndexDefs().Add(index.Name, index.Field, {});
    table.CreateTable();
  }
}

// Puts a comma before each name but the first: Film and Irsz give "Hiányzó adatállományok: Film,
// Irsz !!!".
String MissingTablesMessage(const std::vector<String>& missing) {
  String names;
  for (const String& name : missing) names += (names.empty() ? u"" : u", ") + name;
  return u"Hiányzó adatállományok: " + names + u" !!!";
}

// `directory` is where the files are looked for and `databaseName` is where they are created; both
// must mean the same place, or the check says nothing about the database being filled.
std::vector<String> PrepareDatabase(const String& directory, const String& databaseName) {
  std::vector<String> missing = MissingTables(directory);
  if (missing.empty()) return missing;
  // Creation runs only when the whole schema is missing, which is the precondition of
  // CreateApplicationTables. With 34 of the 35 missing the message box is shown instead.
  if (missing.size() == ApplicationTables().size()) {
    CreateApplicationTables(databaseName);
    // The directory is not read again; the empty list stands for a creation that ended without an
    // exception.
    return {};
  }
  ui::MessageBox(MissingTablesMessage(missing), SMissingTablesCaption, ui::MB_OK | ui::MB_ICONERROR);
  return missing;
}

}  // namespace appbase
