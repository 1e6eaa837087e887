// CategoryStats: the member table, the input windows and the category run.
#include "app/statistics/CategoryStats.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/statistics/PieWindow.h"
#include "components/DozDatabase.h"
#include "components/DozQuery.h"
#include "components/DozTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Params.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Dialogs.h"

namespace statistics {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;

namespace {

// Turns up to five typed low and high bounds into one Stat_tmp row per range, holding a count and
// three sums. One static member table drives it: a window finds its row by class name, and that
// row supplies the field, the aliases, the source table and the result window. A click on BitBtn2
// checks the pairs first, then empties Stat_tmp, runs the grouped query once per accepted pair and
// writes the gathered rows in one transaction. FPairs carries the accepted pairs from the check to
// the query loop. The figures keep one order throughout: count, then the three sums.
constexpr char16_t kDate[] = u"Dátum kategória:";
constexpr char16_t kDateSlice[] = u"Dátum kat.";
constexpr char16_t kDateStem[] = u"Dátum kategória";
constexpr char16_t kAmount[] = u"Összeg kategória:";
constexpr char16_t kAmountSlice[] = u"Összeg kat.";
constexpr char16_t kAmountStem[] = u"Összeg kategória";
constexpr char16_t kInvoiceDates[] = u"Dátumkategóriák szerint tárolt számlák száma";
constexpr char16_t kInvoiceAmounts[] = u"Összegkategóriák szerint tárolt számlák száma";
constexpr char16_t kDateColumn[] = u"Dátumkategória";
constexpr char16_t kAmountColumn[] = u"Összegkategória";

// Rows follow the field order of TCategoryMember, so a new field there needs a value at the same
// place in each row. The class names serve as lookup keys for both the input and the result
// windows. The fifth value is the count's alias and differs from the field name, since the query
// selects both side by side and RunCategory reads the count by that alias.
const TCategoryMember kCategoryMembers[] = {
    {u"TForm181", true, true, u"SZLAKELET", u"CSZLAKELET", u"TForm182",
     u" Számla adatok megoszlása /Számla kelte dátumkategóriák szerint/:", kInvoiceDates, kDateColumn, kDate,
     kDateSlice, kDateStem, u"Számla adatok megoszlása /dátum kategóriák szerint/ - Diagram: ",
     u"Számla kelte dátum kategória szerinti megoszlás /Előfordulás/", u". dátum kat."},
    {u"TForm184", true, true, u"TKELET", u"CTKELET", u"TForm185",
     u" Számla adatok megoszlása /Teljesítés kelte dátumkategóriák szerint/:", kInvoiceDates, kDateColumn, kDate,
     kDateSlice, kDateStem, u"Számla adatok megoszlása /dátum kategóriák szerint-TK/ - Diagram:",
     u"Teljesítés kelte dátum kategória szerinti megoszlás /Előfordulás/", u". dátum kat."},
    {u"TForm186", true, true, u"FIZHI", u"CFIZHI", u"TForm187",
     u" Számla adatok megoszlása /Fizetési határidő dátumkategóriák szerint/:", kInvoiceDates, kDateColumn, kDate,
     kDateSlice, kDateStem, u"Számla adatok megoszlása /dátum kategóriák szerint-FHI/ - Diagram:",
     u"Fizetési határidő dátum kategória szerinti megoszlás /Előfordulás/", u". dátum kat."},
    {u"TForm188", false, true, u"SUMNETT", u"CSNETT", u"TForm189",
     u" Számla adatok megoszlása /Nettó végösszegkategóriák szerint/:", kInvoiceAmounts, kAmountColumn, kAmount,
     kAmountSlice, kAmountStem, u"Számla adatok megoszlása /összeg kategóriák szerint-NVÖ/ - Diagram:",
     u"Nettó végösszeg összegkategória szerinti megoszlás /Előfordulás/", u". összeg kat."},
    {u"TForm190", false, true, u"SUMAFA", u"CSAFA", u"TForm191",
     u" Számla adatok megoszlása /Áfa végösszegkategóriák szerint/:", kInvoiceAmounts, kAmountColumn, kAmount,
     kAmountSlice, kAmountStem, u"Számla adatok megoszlása /összeg kategóriák szerint-ÁVÖ/ - Diagram:",
     u"Áfa végösszeg összegkategória szerinti megoszlás /Előfordulás/", u". összeg kat."},
    {u"TForm192", false, true, u"SUMBR", u"CSBR", u"TForm193",
     u" Számla adatok megoszlása /Bruttó végösszegkategóriák szerint/:", kInvoiceAmounts, kAmountColumn, kAmount,
     kAmountSlice, kAmountStem, u"Számla adatok megoszlása /összeg kategóriák szerint-BVÖ/ - Diagram:",
     u"Bruttó végösszeg összegkategória szerinti megoszlás /Előfordulás/", u". összeg kat."},
    {u"TForm208", true, false, u"TARDAT", u"CTARDAT", u"TForm209",
     u" Film adatok megoszlása /Tárolás dátuma dátumkategóriák szerint/:",
     u"Dátumkategóriák szerint tárolt filmek száma", kDateColumn, kDate, kDateSlice, kDateStem,
     u"Film adatok megoszlása /dátumkategóriák szerint/ - Diagram:",
     u"Dátum kategória szerinti megoszlás /Előfordulás/", u". dátum kat."},
    {u"TForm210", false, false, u"BAR", u"CBAR", u"TForm211", u" Film adatok megoszlása /Besz.-i ár összegkategóriák szerint/:",
     u"Összegkategóriák szerint tárolt filmek száma", kAmountColumn, kAmount, kAmountSlice, kAmountStem,
     u"Film adatok megoszlása /besz.-i árkategóriák szerint/ - Diagram:",
     u"Beszerzési árkategória szerinti megoszlás /Előfordulás/", u". besz.-i árkat."},
    {u"TForm212", false, false, u"AR", u"CAR", u"TForm213", u" Film adatok megoszlása /Ár összegkategóriák szerint/:",
     u"Összegkategóriák szerint tárolt filmek száma", kAmountColumn, kAmount, kAmountSlice, kAmountStem,
     u"Film adatok megoszlása /árkategóriák szerint/ - Diagram:", u"Árkategória szerinti megoszlás /Előfordulás/",
     u". árkategória"},
    {u"TForm214", false, false, u"ERT", u"CERT", u"TForm215", u" Film adatok megoszlása /Érték kategóriák szerint/:",
     u"Értékkategóriák szerint tárolt filmek száma", u"Értékkategória", u"Érték kategória:", u"Érték kat.",
     u"Érték kategória", u"Film adatok megoszlása /Érték kategóriák szerint/ - Diagram:",
     u"Érték kategória szerinti megoszlás /Előfordulás/", u". ért. kat."},
};

// The variants' messages M1 to M3.
const char16_t* const kDateMessages[3] = {
    u"Nincs megadva dátum kategória !!!", u"A dátum kategória alsó és felső értékét is meg kell adni !!!",
    u"A dátum kategória alsó értéke nem lehet nagyobb mint a felső érték !!!"};
// Both message arrays share one index order, which Refuse relies on: 0 for no range at all, 1 for
// a pair with only one bound, 2 for a low bound above the high one.
const char16_t* const kAmountMessages[3] = {
    u"Nincs megadva összeg kategória !!!", u"Az összeg kategória alsó és felso értékét is meg kell adni !!!",
    u"Az összeg kategória alsó értéke nem lehet nagyobb mint a felso érték !!!"};

}  // namespace

// The span views the static table, so it and the references taken from it stay valid as long as
// the program runs.
std::span<const TCategoryMember> CategoryMembers() { return kCategoryMembers; }

// Searches the table row by row, and either class name finds the same row: TForm181 and TForm182
// both lead to the SZLAKELET member. The form constructors dereference the answer at once, so each
// number given to their macros needs a row in the table.
const TCategoryMember* CategoryMemberOf(const String& className) {
  for (const TCategoryMember& m : kCategoryMembers)
    if (className == m.InputClass || className == m.ResultClass) return &m;
  return nullptr;
}

// The order here decides where the sums land: RunCategory stores them as Figures[1] to Figures[3],
// and WriteCategoryRows puts those into BAR, AR and ERT. For an invoice member BAR therefore holds
// the net sum, AR the VAT and ERT the gross.
std::array<const char16_t*, 3> CategorySumColumns(const TCategoryMember& member) {
  if (member.Invoice) return {u"SNETT", u"SAFA", u"SBR"};
  return {u"SBAR", u"SAR", u"SERT"};
}

// Grouping by the field gives one result row per distinct value within the range, not one per
// range, so RunCategory has to add the rows up. Both bounds are inclusive. Names come from the
// member table and are joined into the text, while the typed bounds go in as parameters.
std::array<String, 4> CategoryQueryLines(const TCategoryMember& member) {
  const String field = member.Field;
  const String sums = member.Invoice ? u"SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR"
                                     : u"SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT";
  return {u"SELECT " + field + u", COUNT(" + field + u") as " + member.CountColumn + u", " + sums,
          member.Invoice ? u"FROM Szamla" : u"FROM Film",
          u"WHERE (" + field + u" >= :Kezd) AND (" + field + u" <= :Zar)", u"GROUP BY " + field};
}

// ---- the input windows ----

TCategoryInputForm::TCategoryInputForm(rtl::TComponent* owner, const TCategoryMember& member)
    : appbase::TAppForm(owner, member.InputClass), FMember(member) {
  SetCaption(member.DateVariant ? u" Dátumkategóriák megadása:" : u" Összegkategóriák megadása:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(272);
  SetClientHeight(218);
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 272, 41);
  BitBtn1 = MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"", 164, 8, 100);
  BitBtn2 = MakeBitBtn(this, Panel1, u"BitBtn2", u"Elkészít", u"", 8, 8, 100);
  Panel2 = new ui::TPanel(this);
  Place(Panel2, this, u"Panel2", 0, 41, 272, 177);
  const int editWidth = member.DateVariant ? 90 : 82;
  for (int k = 0; k < 5; ++k) {
    // The five lines stand 32 pixels apart, with tops at 14, 46, 78, 110 and 142.
    const int top = 14 + 32 * k;
    Labels[k] = MakeLabel(this, Panel2, u"Label" + rtl::IntToStr(k + 1), rtl::IntToStr(k + 1) + u".", 16, top + 3, 20);
    Labels[k + 5] = MakeLabel(this, Panel2, u"Label" + rtl::IntToStr(k + 6), u"-", 138, top + 3, 10);
    for (int side = 0; side < 2; ++side) {
      auto* edit = new ui::TMaskEdit(this);
      // Numbers run across a line and then down: k = 2 with side = 1 gives 6, so MaskEdit6 is the
      // high bound of the third pair and sits at index 5 of MaskEdits. The tab order follows the
      // same count, from low to high within each pair.
      const int number = 2 * k + side + 1;
      Place(edit, Panel2, u"MaskEdit" + rtl::IntToStr(number), side ? 154 : 40, top, editWidth, 21);
      // The 1 in the mask keeps the literal dots in the text and the last part makes a space the
      // blank. An untouched date edit thus reads as spaces and two dots, which Filled has to allow
      // for.
      edit->SetEditMask(member.DateVariant ? u"####.##.##;1; " : u"999999999;1; ");
      // Ten characters are the full length of the date mask. Nine digits keep an amount at
      // 999999999 or less, which fits the 32-bit integers it is converted to.
      edit->SetMaxLength(member.DateVariant ? 10 : 9);
      edit->SetTabOrder(number - 1);
      edit->EnterMovesFocus = true;
      MaskEdits[static_cast<size_t>(number - 1)] = edit;
    }
  }
  Query1 = new components::TDozQuery(this);
  Query1->SetName(u"Query1");
  Query1->SetDatabaseName(u"DozDatabase1");
  DataSource1 = new data::TDataSource(this);
  DataSource1->SetName(u"DataSource1");
  DataSource1->SetDataSet(Query1);

  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction&) { FormClose(s); };
}

// The window starts without bounds each time it is shown, so ranges from an earlier showing do not
// enter a new run.
void TCategoryInputForm::FormShow(rtl::TComponent*) {
  for (ui::TMaskEdit* edit : MaskEdits) edit->SetText(u"");
}

// RunCategory leaves the query of the last range open; it is closed here with the window.
void TCategoryInputForm::FormClose(rtl::TComponent*) { Query1->SetActive(false); }

// An untouched date edit trims to a dot, two spaces and a dot, which is exactly 4 characters, so
// only a longer text counts as filled. A lone year passes too: 2024 with its dots and blanks trims
// to 8 characters. An amount edit has no literals, so there an empty text is enough to tell.
bool TCategoryInputForm::Filled(const ui::TMaskEdit& edit) const {
  const String trimmed = rtl::Trim(edit.Text());
  return FMember.DateVariant ? trimmed.size() > 4 : !trimmed.empty();
}

// Dates have fixed places from year to day, so comparing text gives their order in time. Amounts
// vary in length and need numbers: as text, 9 would come after 10.
bool TCategoryInputForm::Greater(const String& low, const String& high) const {
  if (FMember.DateVariant) return low > high;  // UTF-16 code values; a beginning is the smaller
  return rtl::StrToInt(low) > rtl::StrToInt(high);
}

void TCategoryInputForm::Refuse(int index) const {
  ui::MessageBox(FMember.DateVariant ? kDateMessages[index] : kAmountMessages[index], u"Hiba:", ui::MB_OK);
}

// The checks come before EmptyStatTmp, so a refused input leaves the rows of the previous run in
// Stat_tmp. The first pair that fails ends the run with its message; later pairs are not looked
// at.
void TCategoryInputForm::BitBtn2Click(rtl::TComponent*) {
  bool any = false;
  for (const ui::TMaskEdit* edit : MaskEdits) any = any || Filled(*edit);
  if (!any) return Refuse(0);
  // Cleared on each click, since a pair accepted in an earlier run may be empty now.
  FPairs.fill(false);
  for (size_t k = 0; k < 5; ++k) {
    const ui::TMaskEdit& low = *MaskEdits[2 * k];
    const ui::TMaskEdit& high = *MaskEdits[2 * k + 1];
    const bool lowFilled = Filled(low), highFilled = Filled(high);
    // A wholly empty pair is skipped, so the ranges may stand on any of the five lines, with gaps
    // between them.
    if (!lowFilled && !highFilled) continue;
    if (lowFilled != highFilled) return Refuse(1);
    // Equal bounds pass and select the records with just that one value.
    if (Greater(rtl::Trim(low.Text()), rtl::Trim(high.Text()))) return Refuse(2);
    FPairs[k] = true;
  }
  EmptyStatTmp();
  // The rows are written after the queries, all in one transaction: one durable commit instead
  // of one per row.
  std::vector<TCategoryRow> rows;
  // RunCategory counts pairs from 1, FPairs from 0. Ranges are not compared with each other, so a
  // record lying in two of them is counted in both rows.
  for (int k = 1; k <= 5; ++k)
    if (FPairs[static_cast<size_t>(k - 1)]) rows.push_back(RunCategory(k));
  WriteCategoryRows(rows);
  // Reached only once the rows are committed, because a failed write throws out of
  // WriteCategoryRows. Without a result window of that class the rows simply stay in Stat_tmp.
  if (auto* result = appbase::Find<ui::TForm>(FMember.ResultClass)) result->ShowModal();
}

// The table is closed for the emptying and opened again because WriteCategoryRows inserts into it.
void TCategoryInputForm::EmptyStatTmp() {
  components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
  stat.SetActive(false);
  stat.EmptyTable();
  stat.SetActive(true);
}

// Adds the query's groups up into one row: three dates with counts 2, 1 and 4 give a count of 7. A
// range without records yields no groups, so its figures stay 0 and it still gets a row.
TCategoryInputForm::TCategoryRow TCategoryInputForm::RunCategory(int k) {
  // Pair 3 reads indexes 4 and 5, which are MaskEdit5 and MaskEdit6.
  const String low = rtl::Trim(MaskEdits[static_cast<size_t>(2 * k - 2)]->Text());
  const String high = rtl::Trim(MaskEdits[static_cast<size_t>(2 * k - 1)]->Text());
  Query1->SQL().Clear();
  for (const String& line : CategoryQueryLines(FMember)) Query1->SQL().Add(line);
  data::TParams& params = Query1->Params();
  if (FMember.DateVariant) {
    // Parameters are set by position: :Kezd comes first in the WHERE line and :Zar second, so
    // swapping them there would swap the bounds.
    params.Items(0)->SetAsString(low);
    params.Items(1)->SetAsString(high);
  } else {
    params.Items(0)->SetAsInteger(rtl::StrToInt(low));
    params.Items(1)->SetAsInteger(rtl::StrToInt(high));
  }
  Query1->ExecSQL();
  Query1->SetActive(true);
  TCategoryRow row;
  row.Text = low + u" " + u"-" + u" " + high;
  // Four passes, one per figure; an empty text (a null sum) adds nothing.
  const auto sums = CategorySumColumns(FMember);
  // This order fixes the meaning of Figures: index 0 is the count, written to TAR, and 1 to 3 are
  // the sums.
  const char16_t* columns[4] = {FMember.CountColumn, sums[0], sums[1], sums[2]};
  for (int i = 0; i < 4; ++i) {
    const TFigureReader figure(*Query1->FieldByName(columns[i]));
    // Each pass leaves the cursor at the end, so the next column has to start from the first row
    // again.
    Query1->First();
    while (!Query1->Eof()) {
      AddFigure(row.Figures[i], figure.Read());
      Query1->Next();
    }
  }
  return row;
}

// Writes all rows or none: a failure at any row takes back those posted before it.
void TCategoryInputForm::WriteCategoryRows(const std::vector<TCategoryRow>& rows) {
  components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
  components::TDozDatabase& database = *DataModule2->DozDatabase1;
  database.StartTransaction();
  try {
    for (const TCategoryRow& row : rows) {
      stat.Insert();
      stat.FieldByName(u"SZOV")->SetAsString(row.Text);
      stat.FieldByName(u"TAR")->SetAsInteger(row.Figures[0]);
      stat.FieldByName(u"BAR")->SetAsInteger(row.Figures[1]);
      stat.FieldByName(u"AR")->SetAsInteger(row.Figures[2]);
      stat.FieldByName(u"ERT")->SetAsInteger(row.Figures[3]);
      stat.Post();
    }
    database.Commit();
  } catch (...) {
    // A failure between Insert and Post leaves the table in an edit state, so the pending row is
    // dropped before the rollback. The data sets are then refreshed, as they may still show rows
    // that were taken back, and the error goes on to the caller.
    if (stat.State() != data::dsBrowse) stat.Cancel();
    database.Rollback();
    database.RefreshDataSets();
    throw;
  }
}

// The number is turned into text and joined to the prefix, so 181 looks up TForm181. The base
// class keeps a reference to the row found, not a copy.
#define DOZ_CATEGORY_INPUT(N) \
  TForm##N::TForm##N(rtl::TComponent* owner) : TCategoryInputForm(owner, *CategoryMemberOf(u"TForm" #N)) {}
DOZ_CATEGORY_INPUT(181)
DOZ_CATEGORY_INPUT(184)
DOZ_CATEGORY_INPUT(186)
DOZ_CATEGORY_INPUT(188)
DOZ_CATEGORY_INPUT(190)
DOZ_CATEGORY_INPUT(192)
DOZ_CATEGORY_INPUT(208)
DOZ_CATEGORY_INPUT(210)
DOZ_CATEGORY_INPUT(212)
DOZ_CATEGORY_INPUT(214)
#undef DOZ_CATEGORY_INPUT

}  // namespace statistics
