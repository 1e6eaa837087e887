// DistributionStats: the film and invoice distributions by a field value.
#include "app/statistics/DistributionStats.h"

#include <vector>

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/statistics/PieWindow.h"
#include "app/statistics/StatParts.h"
#include "platform/runtime/Format.h"

namespace statistics {

namespace {

// Builds the windows that split films or invoices by the values of one field, with a count and
// three money sums per value. Two constant tables hold what differs between the windows, and the
// constructor turns one entry into a query, a grid and handlers. Showing a window opens the query
// and adds its rows into Totals; a double click then sets the current row against those totals in
// the pie window. The column names in FColumns, fixed in the constructor, link the SQL, the grid,
// the totals and the pie, so showing must come before a double click.
#define FILM_MEMBER(cls, field, shown, label1, name, filter, title, centred)                                     \
  {cls, field, u" Film adatok megoszlása /" shown u" szerint/:", u"Film adatokban tárolt " label1, name, filter, \
   title, centred, name, false}

// The form classes pick their entry by position, so a new or moved line here shifts every later
// class to another field. FILM_MEMBER joins its shown and label1 arguments to neighbouring text,
// so both must be string literals. The filters name the count column as C plus the field, for
// example CPRODUCER for PRODUCER.
const TDistributionMember kFilmMembers[] = {
    FILM_MEMBER(u"TForm194", u"PRODUCER", u"Producer", u"producerek száma", u"Producer",
                u"PRODUCER <> '' and CPRODUCER > 0", u"Producer", false),
    FILM_MEMBER(u"TForm195", u"RENDEZ", u"Rendező", u"rendezők száma", u"Rendező", u"RENDEZ <> '' and CRENDEZ > 0",
                u"Rendező", false),
    FILM_MEMBER(u"TForm196", u"JATEKI", u"Játék idő", u"játék idő adatok száma", u"Játék idő", u"CJATEKI > 0",
                u"Játék idő", true),
    FILM_MEMBER(u"TForm197", u"KEV", u"Kiadás éve", u"kiadási évek száma", u"Kiadás éve", u"CKEV > 0",
                u"Kiadás éve", true),
    FILM_MEMBER(u"TForm198", u"TIP", u"Típus", u"típusok száma", u"Típus", u"TIP <> '' and CTIP > 0", u"Típus",
                false),
    FILM_MEMBER(u"TForm199", u"ZENE", u"Zeneszerző", u"zeneszerzők száma", u"Zeneszerző",
                u"ZENE <> '' and CZENE > 0", u"Zeneszerző", false),
    FILM_MEMBER(u"TForm200", u"KIADO", u"Kiadó", u"kiadók száma", u"Kiadó", u"KIADO <> '' and CKIADO > 0", u"Kiadó",
                false),
    FILM_MEMBER(u"TForm201", u"MKIADO", u"Magyar kiadó", u"magyar kiadók száma", u"Magyar kiadó",
                u"MKIADO <> '' and CMKIADO > 0", u"Magyar kiadó", false),
    FILM_MEMBER(u"TForm202", u"KEPA", u"Képarány", u"képarány adatok száma", u"Képarány", u"CKEPA > 0",
                u"Képarány", true),
    FILM_MEMBER(u"TForm203", u"MEDIA", u"Média típus", u"média típusok száma", u"Média típus",
                u"MEDIA <> '' and CMEDIA > 0", u"Média típus", false),
    FILM_MEMBER(u"TForm204", u"VIDEOF", u"Video formátum", u"video formátumok száma", u"Video formátum",
                u"VIDEOF <> '' and CVIDEOF > 0", u"Video formátum", false),
    FILM_MEMBER(u"TForm205", u"HANGF", u"Hang formátum", u"hang formátumok száma", u"Hang formátum",
                u"HANGF <> '' and CHANGF > 0", u"Hang formátum", false),
    FILM_MEMBER(u"TForm206", u"SZALL", u"Szállító", u"szállítók száma", u"Szállító", u"SZALL <> '' and CSZALL > 0",
                u"Szállító", false),
    FILM_MEMBER(u"TForm207", u"MEGT", u"Megtalálhatóság", u"megtalálhatósági típusok száma", u"Megtalálhatóság",
                u"MEGT <> '' and CMEGT > 0", u"Megtalálható", false),
};
#undef FILM_MEMBER

// Position matters here too: TForm177, TForm179 and TForm180 take entries 0, 1 and 2. The closing
// true selects the Szamla table with its net, VAT and gross sums. HintName is a field of its own
// because the trader window gives a shorter name in its hint than in the pie.
const TDistributionMember kInvoiceMembers[] = {
    {u"TForm177", u"SZALL", u" Számla adatok megoszlása /Szállító szerint/:",
     u"Számla adatokban tárolt szállítók száma", u"Szállító", u"SZALL <> '' and CSZALL > 0", u"Szállító", false,
     u"Szállító", true},
    {u"TForm179", u"FIZMOD", u" Számla adatok megoszlása /Fizetés módja szerint/:",
     u"Számla adatokban tárolt fizetési módok száma", u"Fizetési mód", u"FIZMOD <> '' and CFIZMOD > 0",
     u"Fizetési mód", false, u"Fizetési mód", true},
    {u"TForm180", u"KERESKAZ", u" Számla adatok megoszlása /Kereskedő azonosító szerint/:",
     u"Számla adatokban tárolt kereskedő azonosítók száma", u"Kereskedő azonosító",
     u"KERESKAZ <> '' and CKERESKAZ > 0", u"Kereskedő azonosító", false, u"Kereskedő", true},
};

}  // namespace

// The span only views the static table, which lives as long as the program, so a form can keep a
// reference to its entry.
std::span<const TDistributionMember> FilmDistributionMembers() { return kFilmMembers; }
std::span<const TDistributionMember> InvoiceDistributionMembers() { return kInvoiceMembers; }

TDistributionForm::TDistributionForm(rtl::TComponent* owner, const TDistributionMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  // The entry is held by reference in FMember and read again on a double click, so it must outlive
  // the form.
  SetUpStatForm(this, member.Caption, 600, 360);
  const String field = member.Field;
  // The aliases given to the sums here must match the names put into FColumns below, since the
  // rows are later read by those names.
  const std::vector<String> sql =
      GroupedSql(field,
                 member.Invoice ? u", SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR"
                                : u", SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT",
                 member.Invoice ? u"Szamla" : u"Film");
  Query1 = MakeQuery1(this, {sql[0], sql[1], sql[2]}, member.Filter);
  DataSource1 = new data::TDataSource(this);
  DataSource1->SetName(u"DataSource1");
  DataSource1->SetDataSet(Query1);
  // For the field SZALL this gives CSZALL, the same name the filter tests.
  FColumns[0] = u"C" + field;
  if (member.Invoice) {
    FColumns[1] = u"SNETT", FColumns[2] = u"SAFA", FColumns[3] = u"SBR";
  } else {
    FColumns[1] = u"SBAR", FColumns[2] = u"SAR", FColumns[3] = u"SERT";
  }
  Label1 = appbase::MakeLabel(this, this, u"Label1", member.CountLabel, 8, 12, 360);
  Label2 = appbase::MakeLabel(this, this, u"Label2", u"0", 376, 12, 60);
  // The column names must be set before this call, which takes pointers into FColumns. As members
  // of the form, those strings stay in place after the constructor ends.
  DBGrid1 = ResultGrid(this, u"DBGrid1", 8, 36, 584, 282,
                       {{member.Field, member.ValueTitle, 200, member.ValueCentred},
                        {FColumns[0].c_str(), u"Tárolva", 70, true},
                        {FColumns[1].c_str(), member.Invoice ? u"Nettó összesen" : u"Besz.-i ár", 95, true},
                        {FColumns[2].c_str(), member.Invoice ? u"ÁFA összesen" : u"Ár", 95, true},
                        {FColumns[3].c_str(), member.Invoice ? u"Bruttó összesen" : u"Érték", 95, true}},
                       DataSource1);
  const String hint = u"Dupla click: " + String(member.HintName) + u" az egészhez viszonyítva";
  DBGrid1->SetHint(hint + u"|" + hint + u" !");
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 492, 326, 100);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { DBGrid1DblClick(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Opens the query first, because both the row count and the field lookups below need its result.
void TDistributionForm::FormShow(rtl::TComponent*) {
  Query1->SetActive(true);
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*Query1)));
  // The form can be shown more than once, so the totals start again from zero and do not grow with
  // each showing.
  for (int32_t& total : Totals) total = 0;
  WithControlsDisabled(*Query1, [&] {
    std::vector<TFigureReader> figures;
    // The four readers are made once, before the walk, so the columns are not looked up by name
    // again for each row.
    for (int i = 0; i < 4; ++i) figures.emplace_back(*Query1->FieldByName(FColumns[i]));
    // Adds each row into the total of the same index: rows with counts 3 and 5 bring Totals[0] to
    // 8.
    for (Query1->First(); !Query1->Eof(); Query1->Next())
      for (int i = 0; i < 4; ++i) AddFigure(Totals[i], figures[static_cast<size_t>(i)].Read());
    // Goes back to the first row, so the grid starts at the top and a double click finds a current
    // row.
    Query1->First();
  });
}

// The next showing opens the query again, so the grouping is then worked out anew.
void TDistributionForm::FormClose(rtl::TComponent*, ui::TCloseAction&) { Query1->SetActive(false); }

// Works from the totals left by the last showing; only the current row is read from the query
// here.
void TDistributionForm::DBGrid1DblClick(rtl::TComponent*) {
  // No row passes (Label2 "0") exactly when the whole count is 0: the opening refuses it.
  TPieOpening opening;
  opening.Whole = {FigureOf(Label2->Caption()) == 0 ? 0 : Totals[0], Totals[1], Totals[2], Totals[3]};
  // With a whole count of 0 there is no row to read, so Row and RowName keep their initial state.
  if (opening.Whole.Elof != 0) {
    // Read in the same order as Whole, so each figure of the row meets the total of its own
    // column.
    opening.Row = {FigureOf(Query1->FieldByName(FColumns[0])->AsString()),
                   FigureOf(Query1->FieldByName(FColumns[1])->AsString()),
                   FigureOf(Query1->FieldByName(FColumns[2])->AsString()),
                   FigureOf(Query1->FieldByName(FColumns[3])->AsString())};
    opening.RowName = Query1->FieldByName(FMember.Field)->AsString();
  }
  // The texts are set in both cases, as the opening is called even when the whole is empty.
  opening.Kind = String(FMember.Name) + u":";
  opening.SliceLabel = FMember.Name;
  opening.Titles = PieTitles(FMember.Name, FMember.Invoice);
  opening.Invoice = FMember.Invoice;
  OpenRelativeToWhole(opening);
}

}  // namespace statistics
