// DuplicateStats: the duplicate values of the simple lists.
#include "app/statistics/DuplicateStats.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/statistics/StatParts.h"
#include "platform/runtime/Format.h"

namespace statistics {

namespace {
// Shows which values are stored more than once in five simple lists. Each entry names a table and
// one of its fields; the constructor groups the table by that field, filters the groups by their
// count and binds the result to a grid. Showing a window opens the query and counts the groups
// that pass, and closing it closes the query.
const TDuplicateMember kDuplicateMembers[] = {
    {u"TForm168", u"T_torzs", u"TIP", u" Többszörösen tárolt adatok /Típus törzs/:",
     u"Többszörösen tárolt típus rekordok száma", u"Típus"},
    {u"TForm169", u"Extr_torzs", u"EXTRA", u" Többszörösen tárolt adatok /Extra törzs/:",
     u"Többszörösen tárolt extra rekordok száma", u"Extra"},
    {u"TForm170", u"Media_torzs", u"MEDIA", u" Többszörösen tárolt adatok /Média törzs/:",
     u"Többszörösen tárolt média rekordok száma", u"Média"},
    {u"TForm171", u"Hangf_torzs", u"HANGF", u" Többszörösen tárolt adatok /Hangformátum törzs/:",
     u"Többszörösen tárolt hangformátum rekordok száma", u"Hangformátum"},
    {u"TForm172", u"Videof_torzs", u"VIDEOF", u" Többszörösen tárolt adatok /Videoformátum törzs/:",
     u"Többszörösen tárolt videoformátum rekordok száma", u"Videoformátum"},
};
}  // namespace

// The form classes index this table from 0 to 4, so its order decides which class shows which
// list.
std::span<const TDuplicateMember> DuplicateMembers() { return kDuplicateMembers; }

TDuplicateStatsForm::TDuplicateStatsForm(rtl::TComponent* owner, const TDuplicateMember& member)
    : appbase::TAppForm(owner, member.ClassName) {
  SetUpStatForm(this, member.Caption, 400, 340);
  const String field = member.Field;
  const std::vector<String> sql = GroupedSql(field, u"", member.Table);
  // For TIP the count test reads CTIP > 1: a value stored once has a count of 1 and drops out.
  const String filter = field + u" <> '' and C" + field + u" > 1";
  Query1 = MakeQuery1(this, {sql[0], sql[1], sql[2]}, filter.c_str());
  DataSource1 = new data::TDataSource(this);
  DataSource1->SetName(u"DataSource1");
  DataSource1->SetDataSet(Query1);
  Label1 = appbase::MakeLabel(this, this, u"Label1", member.CountLabel, 8, 12, 300);
  Label2 = appbase::MakeLabel(this, this, u"Label2", u"0", 320, 12, 60);
  // A named local keeps the text alive while ResultGrid uses the pointer to it.
  const String count = u"C" + field;
  DBGrid1 = ResultGrid(this, u"DBGrid1", 8, 36, 384, 262,
                       {{member.Field, member.ValueTitle, 250}, {count.c_str(), u"Tárolva", 90, true}}, DataSource1);
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 292, 306, 100);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

void TDuplicateStatsForm::FormShow(rtl::TComponent*) {
  Query1->SetActive(true);
  // Counts distinct values, not records: a value stored four times adds 1. The query must be open
  // by now.
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*Query1)));
}

void TDuplicateStatsForm::FormClose(rtl::TComponent*, ui::TCloseAction&) { Query1->SetActive(false); }

}  // namespace statistics
