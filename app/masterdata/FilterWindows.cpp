// FilterWindows: the filter dialog family.
#include "app/masterdata/FilterWindows.h"

#include <algorithm>

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "components/DozTable.h"
#include "platform/runtime/StringList.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace masterdata {
using appbase::DataModule2;
using appbase::Place;
using T = appbase::TDataModule2;

TConditionBuilder ConditionBuilder = BuildConditionLines;

namespace {

const std::vector<String> kOperators = {u"<", u">", u"=", u"<=", u">=", u"<>"};
const std::vector<String> kConjunctions = {u"And", u"Or", u"Xor"};

bool Offered(const std::vector<String>& list, const String& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

String Quoted(const String& text) { return u"'" + text + u"'"; }

TFieldList WithoutMemos(TFieldList fields) {
  std::erase_if(fields, [](const TFieldSpec& f) { return f.Memo; });
  return fields;
}

std::vector<TFilterMember> MakeFilters() {
  const TFieldList lending = {{u"KINEK", u"Kölcsönző személy"},
                              {u"CIM", u"Cím"},
                              {u"EDAT", u"Elvitel dátuma"},
                              {u"VDAT", u"Visszavétel dátuma"},
                              {u"SELEJT", u"Selejtezve"}};
  TFieldList invoice = {{u"SZALL", u"Szállító"},           {u"ADOSZ", u"Adószám"},
                        {u"BANKSZLA", u"Bankszámla szám"}, {u"IRSZ", u"Ir. szám"},
                        {u"TELEP", u"Település"},          {u"UTCA", u"Utca"},
                        {u"HAZSZ", u"Ház szám"},           {u"SZLASZ", u"Számla szám"},
                        {u"SZLAKELET", u"Számla kelte"},   {u"TKELET", u"Teljesítés kelte"},
                        {u"FIZHI", u"Fizetési határidő"},  {u"FIZMOD", u"Fizetés módja"},
                        {u"RENDSZAM", u"Rendelés szám"},   {u"SZLEVSZ", u"Szállítólevél szám"},
                        {u"KERESKAZ", u"Kereskedő azonosító"}, {u"SUMNETT", u"Nettó összesen"},
                        {u"SUMAFA", u"Áfa összesen"},      {u"SUMBR", u"Bruttó összesen"}};
  return {
      {u"TForm155", u" Producer törzs szűrése:", &T::tbl_PROD_torzs,
       {WithoutMemos(PersonFields(u"PRODUCER", u"Producer")), {}}, {u"TForm93", u"TForm94"}},
      {u"TForm156", u" Rendező törzs szűrése:", &T::tbl_RENDEZ_torzs,
       {WithoutMemos(PersonFields(u"RENDEZ", u"Rendező")), {}}, {u"TForm106", u"TForm108"}},
      {u"TForm157", u" Szereplő törzs szűrése:", &T::tbl_Szerepl_torzs,
       {WithoutMemos(PersonFields(u"FSZ", u"Szereplő")), {}}, {u"TForm111", u"TForm113"}},
      {u"TForm162", u" Szállító törzs szűrése:", &T::tbl_SZALL_torzs, {SupplierFields(u"Bankszámla szám"), {}},
       {u"TForm133", u"TForm135"}},
      {u"TForm164", u" Számla adatok szűrése:", &T::tbl_Szamla, {invoice, {u"SUMNETT", u"SUMAFA", u"SUMBR"}}, {}},
      {u"TForm241", u" Címtár adatok szűrése:", &T::tbl_Cimtar, {AddressBookFields(), {}}, {}},
      {u"TForm158", u" Zeneszerző törzs szűrése:", &T::tbl_Zenesz_torzs,
       {WithoutMemos(PersonFields(u"ZENESZ", u"Zeneszerző")), {}}, {u"TForm116", u"TForm118"}},
      {u"TForm159", u" Kiadó törzs szűrése:", &T::tbl_Kiad_torzs, {PublisherFields(), {}}, {u"TForm121", u"TForm123"}},
      {u"TForm160", u" Magyar kiadó törzs szűrése:", &T::tbl_MKIAD_torzs, {HungarianPublisherFields(), {}},
       {u"TForm125", u"TForm127"}},
      {u"TForm161", u" Személy törzs szűrése:", &T::tbl_KOSZ_torzs, {PersonRegistryFields(), {}},
       {u"TForm129", u"TForm131"}},
      {u"TForm163", u" Kölcsönzés adatok szűrése:", &T::tbl_KOA_data, {lending, {}}, {u"TForm137"}},
  };
}

}  // namespace

std::vector<String> BuildConditionLines(const std::array<TConditionRow, 3>& rows, const TConditionRules& rules) {
  std::vector<String> lines;
  for (const TConditionRow& row : rows) {
    const String fieldText = rtl::Trim(row.Field), op = rtl::Trim(row.Operator), value = rtl::Trim(row.Value),
                 conjunction = rtl::Trim(row.Conjunction);
    String field = fieldText.empty() ? String() : Quoted(fieldText);
    bool numeric = false;
    for (const TFieldSpec& f : rules.Fields)
      if (fieldText == f.Label) {
        field = f.Field;
        numeric = Offered(rules.NumericFields, f.Field);
      }
    String valuePart;
    if (numeric)
      valuePart = value;
    else if (!value.empty())
      valuePart = appbase::QuotedFilterText(value);  // an inner quote doubled, as every filter does
    else if (!fieldText.empty() && !op.empty())
      valuePart = u"''";
    else
      valuePart = row.Value;
    const String conj = conjunction.empty() || Offered(kConjunctions, conjunction) ? conjunction : Quoted(conjunction);
    if ((field + op + valuePart + conj).empty()) continue;
    lines.push_back(field + u" " + op + u" " + valuePart + u" " + conj);
  }
  return lines;
}

String FilterTextOf(const std::vector<String>& lines) {
  String text;
  for (const String& line : lines) text += rtl::Trim(line) + u" ";
  return rtl::Trim(text);
}

const std::vector<TFilterMember>& FilterMembers() {
  static const std::vector<TFilterMember> members = MakeFilters();
  return members;
}

TFilterWindow::TFilterWindow(rtl::TComponent* owner, const TFilterMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  SetCaption(member.Caption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  constexpr int width = 640;
  Panel1 = parts::TopPanel(this, width, 45);
  BitBtn2 = appbase::MakeBitBtn(this, Panel1, u"BitBtn2", u"Beállít", u"Megadott szűrési feltétel beállítása !", 8, 10,
                                100);
  BitBtn3 = appbase::MakeBitBtn(this, Panel1, u"BitBtn3", u"Alaphelyzet", u"Szűrési beállítások elvetése !", 112, 10,
                                100);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 10, 100);
  Label1 = new ui::TLabel(this);
  Place(Label1, Panel1, u"Label1", 260, 4, 120, 16);
  Label1->SetCaption(u"Szűrés");
  Label2 = new ui::TLabel(this);
  Place(Label2, Panel1, u"Label2", 260, 22, 120, 16);
  Label2->SetCaption(u"Label2");
  for (int r = 0; r < 3; ++r) {
    const int top = 56 + 30 * r;
    RowLabels[r] = new ui::TLabel(this);
    Place(RowLabels[r], this, u"Label" + rtl::IntToStr(r + 3), 8, top + 3, 20, 16);
    RowLabels[r]->SetCaption(rtl::IntToStr(r + 1) + u".");
    const int lefts[4] = {32, 212, 282, 532};
    const int widths[4] = {175, 65, 245, 80};
    for (int c = 0; c < 4; ++c) {
      if (c == 2) {
        Edits[r] = new ui::TEdit(this);
        Place(Edits[r], this, u"Edit" + rtl::IntToStr(r + 1), lefts[c], top, widths[c], 21);
        continue;
      }
      const int number = 3 * r + (c == 3 ? 3 : c + 1);
      auto* combo = new ui::TComboBox(this);
      Place(combo, this, u"ComboBox" + rtl::IntToStr(number), lefts[c], top, widths[c], 21);
      if (c == 0)
        for (const TFieldSpec& f : member.Rules.Fields) combo->Items().Add(f.Label);
      if (c == 1)
        for (const String& o : kOperators) combo->Items().Add(o);
      if (c == 3)
        for (const String& j : kConjunctions) combo->Items().Add(j);
      ComboBoxes[static_cast<size_t>(number - 1)] = combo;
    }
  }
  GroupBox1 = new ui::TGroupBox(this);
  Place(GroupBox1, this, u"GroupBox1", 8, 150, width - 16, 120);
  GroupBox1->SetCaption(u" Szűrési feltétel ");
  Memo1 = new ui::TMemo(this);
  Place(Memo1, GroupBox1, u"Memo1", 10, 18, width - 160, 92);
  Memo1->SetColor(ui::clInfoBk);
  RadioButton1 = new ui::TRadioButton(this);
  Place(RadioButton1, GroupBox1, u"RadioButton1", width - 140, 30, 110, 19);
  RadioButton1->SetCaption(SFilterOn);
  RadioButton2 = new ui::TRadioButton(this);
  Place(RadioButton2, GroupBox1, u"RadioButton2", width - 140, 60, 110, 19);
  RadioButton2->SetCaption(SFilterOff);
  RadioButton2->SetChecked(true);
  SetClientWidth(width);
  SetClientHeight(280);
  auto build = [this](rtl::TComponent* s) { ComboBox1Enter(s); };
  for (ui::TComboBox* c : ComboBoxes) c->OnEnter = c->OnExit = build;
  for (ui::TEdit* e : Edits) e->OnEnter = e->OnExit = build;
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TFilterWindow::FormShow(rtl::TComponent*) {
  Label2->SetCaption((DataModule2->*FMember.Table)->Filtered() ? SFilterOn : SFilterOff);
}

void TFilterWindow::ComboBox1Enter(rtl::TComponent*) {
  std::array<TConditionRow, 3> rows;
  for (int r = 0; r < 3; ++r)
    rows[r] = {ComboBox(3 * r + 1)->Text(), ComboBox(3 * r + 2)->Text(), Edits[r]->Text(), ComboBox(3 * r + 3)->Text()};
  const std::vector<String> lines = ConditionBuilder(rows, FMember.Rules);
  String text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? u"\r\n" : u"") + lines[i];
  Memo1->SetText(text);
}

void TFilterWindow::BitBtn2Click(rtl::TComponent*) {
  ui::Screen->SetCursor(ui::crHourGlass);
  struct TCursorBack {
    ~TCursorBack() { ui::Screen->SetCursor(ui::crDefault); }
  } cursorBack;
  components::TDozTable& table = *(DataModule2->*FMember.Table);
  table.SetFiltered(false);
  // The memo's lines as typed (its wrapping at the box's width is only how it shows them).
  rtl::TStringList memoLines;
  memoLines.SetText(Memo1->EditText());
  std::vector<String> lines;
  for (int i = 0; i < memoLines.Count(); ++i) lines.push_back(memoLines.Strings(i));
  try {
    table.SetFilterText(FilterTextOf(lines));
    table.SetFiltered(RadioButton1->Checked());
  } catch (const rtl::Exception&) {
    ui::MessageBox(SBadFilter, u"Szűrő beállítása:", ui::MB_OK);
  }
  Label2->SetCaption(table.Filtered() ? SFilterOn : SFilterOff);
  const String count = CountText(table);
  for (const char16_t* window : FMember.CountWindows)
    if (auto* form = appbase::Find<ui::TCustomForm>(window))
      if (auto* label = dynamic_cast<ui::TLabel*>(form->FindComponent(u"Label2"))) label->SetCaption(count);
}

void TFilterWindow::BitBtn3Click(rtl::TComponent*) {
  for (ui::TComboBox* c : ComboBoxes) c->SetText(u"");
  for (ui::TEdit* e : Edits) e->SetText(u"");
  Memo1->SetText(u"");
  RadioButton2->SetChecked(true);
}

}  // namespace masterdata
