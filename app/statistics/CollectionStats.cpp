// CollectionStats: the distributions of the multi-valued film fields.
#include "app/statistics/CollectionStats.h"

#include <string_view>

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/statistics/StatParts.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace statistics {
using appbase::DataModule2;

namespace {

const TCollectionMember kCollectionMembers[] = {
    {u"TForm216", {u"HANGA", u"HANGB"}, u" Film adatok megoszlása /Hang szerint/:",
     u"Film adatokban tárolt hangok száma", u"Nyelv", u"CSZOV > 0"},
    {u"TForm217", {u"FELIRA", u"FELIRB"}, u" Film adatok megoszlása /Felirat szerint/:",
     u"Film adatokban tárolt feliratok száma", u"Felirat", u"CSZOV > 0"},
    {u"TForm218", {u"DIJA", u"DIJB"}, u" Film adatok megoszlása /Díjak szerint/:",
     u"Film adatokban tárolt díjak száma", u"Díj", u"CSZOV > 0"},
    {u"TForm219", {u"EXTRAA", u"EXTRAB", u"EXTRAC"}, u" Film adatok megoszlása /Extrák szerint/:",
     u"Film adatokban tárolt extrák száma", u"Extra", u"CSZOV > 0"},
    {u"TForm220", {u"FSZA", u"FSZB", u"FSZC", u"FSZD"}, u" Film adatok megoszlása /Szereplők szerint/:",
     u"Film adatokban tárolt szereplők száma", u"Szereplő", u"SZOV <> '' and CSZOV > 0"},
};

}  // namespace

std::span<const TCollectionMember> CollectionMembers() { return kCollectionMembers; }

namespace {

// Calls `take` with each value one film contributes (DistinctValues), in field order.
template <typename Take>
void EachDistinctValue(const std::vector<String>& texts, Take&& take) {
  // At most a few fields a film: each trimmed text (a view into its text, no copy) is compared
  // with those of the earlier fields.
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::u16string_view trimmed = rtl::TrimView(texts[i]);
    if (trimmed.empty()) continue;
    bool earlier = false;
    for (size_t j = 0; j < i && !earlier; ++j) earlier = rtl::TrimView(texts[j]) == trimmed;
    if (!earlier) take(texts[i]);
  }
}

}  // namespace

void AppendDistinctValues(const std::vector<String>& texts, std::vector<String>& values) {
  EachDistinctValue(texts, [&](const String& text) { values.push_back(text); });
}

std::vector<String> DistinctValues(const std::vector<String>& texts) {
  std::vector<String> values;
  AppendDistinctValues(texts, values);
  return values;
}

int CollectValues(data::TDataSet& films, const std::vector<const char16_t*>& fields) {
  components::TDozTable& scratch = *DataModule2->tbl_STAT_tmp;
  scratch.SetActive(false);
  scratch.EmptyTable();
  scratch.SetActive(true);
  // The walk first gathers every row, in the order the films come, and the rows are written
  // after it in that order: a write between two steps of the walk would make each step find
  // its place in the film index again and check every page it loads anew.
  // The rows' texts one after the other in one string, each ending where `rowEnds` says: no
  // string of its own for each of the tens of thousands of rows.
  std::u16string rowTexts;
  std::vector<size_t> rowEnds;
  {
    std::vector<data::TField*> sources;
    for (const char16_t* field : fields) sources.push_back(films.FieldByName(field));
    std::vector<String> texts(fields.size());
    // Nobody looks at the film table until the walk ends.
    WithControlsDisabled(films, [&] {
      for (films.First(); !films.Eof(); films.Next()) {
        for (size_t i = 0; i < sources.size(); ++i) texts[i] = sources[i]->AsString();
        EachDistinctValue(texts, [&](const String& text) {
          rowTexts += text;
          rowEnds.push_back(rowTexts.size());
        });
      }
    });
  }
  components::TDozDatabase& database = *DataModule2->DozDatabase1;
  data::TField* value = scratch.FieldByName(u"SZOV");
  // The scratch table's grids are told once, at the end, and its posts need not refill their
  // rows each time. While it is written the component follows the record order: a post in
  // record order need not work out and read back the row's key to stand on it, and the table's
  // index, which nothing reads meanwhile, is built once from all the rows when they are
  // written (the table was emptied) instead of taking them one by one. Nobody sees the rows
  // one by one, so they reach the engine in runs of appends (AppendRows) instead of through an
  // insert and a post each. Its own order comes back on the last row written.
  const String order = scratch.IndexName(), orderFields = scratch.IndexFieldNames();
  const auto restoreOrder = [&] {
    if (orderFields.empty())
      scratch.SetIndexName(order);
    else
      scratch.SetIndexFieldNames(orderFields);
  };
  scratch.DisableControls();
  try {
    scratch.SetIndexName(u"");
    database.StartTransaction();
    try {
      scratch.BeginAppendFill();
      String text;
      scratch.AppendRows(static_cast<int32_t>(rowEnds.size()), [&](int32_t row) {
        const size_t begin = row == 0 ? 0 : rowEnds[static_cast<size_t>(row) - 1];
        text.assign(rowTexts, begin, rowEnds[static_cast<size_t>(row)] - begin);
        value->SetAsString(text);
      });
      scratch.EndAppendFill();
      database.Commit();
    } catch (...) {
      if (scratch.State() != data::dsBrowse) scratch.Cancel();
      database.Rollback();
      database.RefreshDataSets();
      throw;
    }
  } catch (...) {
    scratch.EnableControls();
    restoreOrder();
    throw;
  }
  scratch.EnableControls();
  restoreOrder();
  return static_cast<int>(rowEnds.size());
}

TCollectionForm::TCollectionForm(rtl::TComponent* owner, const TCollectionMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  SetUpStatForm(this, member.Caption, 420, 360);
  Query1 = MakeQuery1(this, {u"SELECT SZOV,  COUNT(SZOV) as CSZOV", u"FROM Stat_tmp", u"GROUP BY SZOV"}, member.Filter);
  DataSource1 = new data::TDataSource(this);
  DataSource1->SetName(u"DataSource1");
  DataSource1->SetDataSet(Query1);
  Label1 = appbase::MakeLabel(this, this, u"Label1", member.CountLabel, 8, 12, 300);
  Label2 = appbase::MakeLabel(this, this, u"Label2", u"0", 316, 12, 60);
  DBGrid1 = ResultGrid(this, u"DBGrid1", 8, 36, 404, 282,
                       {{u"SZOV", member.ValueTitle, 270}, {u"CSZOV", u"Filmek száma", 100, true}}, DataSource1);
  DBGrid1->SetShowHint(false);
  BitBtn2 = appbase::MakeBitBtn(this, this, u"BitBtn2", u"Adatgyűjtés",
                                u"Szükséges adatok kigyűjtése, a statisztika elkészítése !", 8, 326, 110);
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 312, 326, 100);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

void TCollectionForm::FormShow(rtl::TComponent*) {
  Label2->SetCaption(u"0");
  BitBtn2->SetEnabled(true);
}

void TCollectionForm::FormClose(rtl::TComponent*, ui::TCloseAction&) { Query1->SetActive(false); }

void TCollectionForm::BitBtn2Click(rtl::TComponent*) {
  BitBtn2->SetEnabled(false);
  CollectValues(*DataModule2->dsr_F_data->DataSet(), FMember.Fields);
  Query1->SetActive(true);
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*Query1)));
}

}  // namespace statistics
