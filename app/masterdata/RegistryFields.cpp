// RegistryFields: field lists and window parts of the registry families.
#include "app/masterdata/RegistryFields.h"

#include <algorithm>

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/SimpleListWindows.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Dialogs.h"

namespace masterdata {
using appbase::Place;

namespace {
// Builds the field lists that describe what the registry windows show, and the parts those windows
// are assembled from. One list drives a whole column: FieldRowsWidth sizes the window for it, and
// FieldRows makes a label with an edit or memo per entry, storing the field names but no data
// source. BindFields attaches the source later, to the controls FieldRows collected. PostalFind
// and NearestSearch report through the table's cursor, so a caller reads what was found from the
// current row.
TFieldList Address() {
  // IRSZ and TELEP must stay neighbours in this order: a modify window gives only the number of
  // its postal-code edit and takes the next one as the settlement's. Edit numbers follow list
  // position, so IRSZ is DBEdit2 in HungarianPublisherFields but DBEdit4 in SupplierFields.
  return {{u"IRSZ", u"Ir. szám", 4}, {u"TELEP", u"Település", 40}, {u"UTCA", u"Utca", 25},
          {u"HAZSZ", u"Ház szám", 10}, {u"TEL", u"Telefon", 15}};
}
TFieldList Contact() { return {{u"FAX", u"Fax", 15}, {u"EMAIL", u"E-mail", 30}, {u"WWW", u"Internet", 40}}; }
TFieldList Join(std::initializer_list<TFieldList> lists) {
  TFieldList all;
  for (const TFieldList& l : lists) all.insert(all.end(), l.begin(), l.end());
  return all;
}
constexpr int kFieldRowLabelWidth = 120;
constexpr int kRow = 26;
constexpr int kFieldRowMemoHeight = 110;
}  // namespace

// The specs keep the pointers, not copies of the text, so both arguments must outlive the list, as
// string literals do. The memo stands last, which keeps DBEdit1 to DBEdit4 in step with the first
// four fields.
TFieldList PersonFields(const char16_t* nameField, const char16_t* nameLabel) {
  return {{nameField, nameLabel, 25},
          {u"NEMZ", u"Nemzetiség", 20},
          {u"SZEV", u"Született", 4},
          {u"ELHEV", u"Elhalálozott", 4},
          {u"ELETRAJZ", u"Életrajz", 0, true}};
}

TFieldList PublisherFields() {
  return {{u"KIADO", u"Kiadó", 30}, {u"CIM", u"Cím", 60}, {u"TEL", u"Telefon", 15},
          {u"FAX", u"Fax", 15},     {u"EMAIL", u"E-mail", 30}, {u"WWW", u"Internet", 40}};
}

TFieldList HungarianPublisherFields() { return Join({{{u"MKIADO", u"Magyar kiadó", 30}}, Address(), Contact()}); }

TFieldList PersonRegistryFields() {
  return Join({{{u"NEV", u"Név", 25}}, Address(), {{u"EA", u"Egyéb A", 25}, {u"EB", u"Egyéb B", 25}, {u"EC", u"Egyéb C", 25}}});
}

TFieldList SupplierFields(const char16_t* accountLabel) {
  return Join({{{u"SZALL", u"Szállító", 40}, {u"ADOSZ", u"Adószám", 13}, {u"BANKSZLA", accountLabel, 26}},
               Address(),
               Contact()});
}

TFieldList AddressBookFields() {
  return Join({{{u"NEV", u"Név", 40}, {u"TIP", u"Típus", 15}}, Address(), Contact()});
}

// The source array holds only pointers to literals, so it is filled before run-time initialisation
// starts and can be copied here although another source file defines it.
const std::vector<String> kNavigatorHintList(std::begin(kNavigatorHints), std::end(kNavigatorHints));

namespace parts {

void SetUpForm(ui::TForm* form, const String& caption) {
  form->SetCaption(caption);
  form->BorderStyle = ui::bsSingle;
  form->Position = ui::poScreenCenter;
}

ui::TBitBtn* Button(ui::TForm* form, ui::TWinControl* parent, const char16_t* name, const char16_t* caption,
                    const char16_t* hint, int left, int top) {
  return appbase::MakeBitBtn(form, parent, name, caption, hint, left, top, 100);
}

ui::TPanel* TopPanel(ui::TForm* form, int width, int height) {
  auto* panel = new ui::TPanel(form);
  Place(panel, form, u"Panel1", 0, 0, width, height);
  panel->SetAlign(ui::alTop);
  return panel;
}

ui::TLabel* CountLabels(ui::TForm* form, ui::TWinControl* parent, int left, int top, ui::TLabel** label1,
                        const String& countName, const String& title) {
  auto* caption = new ui::TLabel(form);
  // Narrow enough for the navigator that follows 150 pixels on (198 for a long title).
  Place(caption, parent, u"Label1", left, top, title.size() > 22 ? 190 : 140, 16);
  caption->SetCaption(title);
  auto* count = new ui::TLabel(form);
  Place(count, parent, countName, left, top + 17, 100, 16);
  count->SetCaption(u"0");
  if (label1) *label1 = caption;
  return count;
}

ui::TDBNavigator* Navigator(ui::TForm* form, ui::TWinControl* parent, int left, int top, ui::TNavButtonSet buttons) {
  auto* nav = new ui::TDBNavigator(form);
  int shown = 0;
  // Counts the set bits to get the width at 30 pixels a button: the four bits of kMoveButtons give
  // 120.
  for (unsigned b = 0; b < 10; ++b) shown += (buttons >> b) & 1u;
  Place(nav, parent, u"DBNavigator1", left, top, 30 * shown, 25);
  nav->VisibleButtons = buttons;
  nav->Hints = kNavigatorHintList;
  nav->SetShowHint(true);
  return nav;
}

int FieldRowsWidth(const TFieldList& fields) {
  int widest = 0;
  for (const TFieldSpec& f : fields) widest = std::max(widest, f.Memo ? 60 : f.Length);
  // With a widest field of 40 characters the edits get 40 * 7 + 16 = 296 pixels and the window 16
  // + 120 + 296 = 432. A memo counts as 60 characters, which gives 436 and stays just under the
  // upper limit.
  return 16 + kFieldRowLabelWidth + std::clamp(widest * 7 + 16, 180, 440);
}

int FieldRows(ui::TForm* form, ui::TWinControl* parent, const TFieldList& fields, int top, bool readOnly,
              std::vector<ui::TDBEdit*>& edits, ui::TDBMemo** memo, std::vector<ui::TLabel*>& labels) {
  const int editWidth = FieldRowsWidth(fields) - 16 - kFieldRowLabelWidth;
  for (const TFieldSpec& f : fields) {
    auto* label = new ui::TLabel(form);
    // Numbering starts at Label3, after the title and the usual count label. A count label named
    // Label11 must exist before this runs: the ninth field then finds its number taken and becomes
    // Label12.
    int number = static_cast<int>(labels.size()) + 3;
    while (form->FindComponent(u"Label" + rtl::IntToStr(number))) ++number;  // the count label keeps its name
    Place(label, parent, u"Label" + rtl::IntToStr(number), 8, top + 3, kFieldRowLabelWidth, 16);
    label->SetCaption(f.Label);
    labels.push_back(label);
    if (f.Memo) {
      auto* m = new ui::TDBMemo(form);
      // The name is fixed and there is one output pointer, so a list can hold one memo. It takes
      // 115 pixels of height where an edit takes 26.
      Place(m, parent, u"DBMemo1", 8 + kFieldRowLabelWidth, top, editWidth, kFieldRowMemoHeight);
      m->SetReadOnly(readOnly);
      m->SetDataField(f.Field);
      m->ScrollBars = ui::ssVertical;
      if (memo) *memo = m;
      top += kFieldRowMemoHeight + 5;
      continue;
    }
    auto* edit = new ui::TDBEdit(form);
    // Names count edits only, so edits[0] is DBEdit1 and a memo uses up no number. A 4-character
    // field is sized as if it had 8, giving 96 pixels; a 40-character one would want 320 but is
    // cut to the column's 296 when it is the widest.
    Place(edit, parent, u"DBEdit" + rtl::IntToStr(static_cast<int>(edits.size()) + 1), 8 + kFieldRowLabelWidth, top,
          std::min(editWidth, 40 + 7 * std::max(f.Length, 8)), 21);
    edit->SetReadOnly(readOnly);
    edit->SetDataField(f.Field);
    edit->SetMaxLength(f.Length);
    edits.push_back(edit);
    top += kRow;
  }
  return top;
}

ui::TDBGrid* Grid(ui::TForm* form, ui::TWinControl* parent, const String& name, int left, int top, int width,
                  int height, const std::vector<TGridColumn>& columns) {
  auto* grid = new ui::TDBGrid(form);
  Place(grid, parent, name, left, top, width, height);
  grid->ReadOnly = true;
  // The assignment replaces the whole option set, so an option not listed here is off.
  grid->Options = ui::DBGridOption(ui::dgTitles) | ui::DBGridOption(ui::dgIndicator) |
                  ui::DBGridOption(ui::dgColumnResize) | ui::DBGridOption(ui::dgColLines) |
                  ui::DBGridOption(ui::dgRowLines);
  for (const TGridColumn& c : columns) {
    ui::TColumn column{c.Field, c.Title, c.Width ? c.Width : 64};
    column.Alignment = c.Centred ? data::taCenter : data::taLeftJustify;
    grid->Columns().push_back(column);
  }
  grid->SetShowHint(true);
  return grid;
}

}  // namespace parts

void BindFields(data::TDataSource* source, const TFieldList& fields, std::vector<ui::TDBEdit*>& edits,
                ui::TDBMemo* memo) {
  (void)fields;
  // FieldRows has already set the field names, so the source is all that is left to connect.
  // `memo` is null for lists without a memo field.
  if (memo) memo->SetDataSource(source);
  for (ui::TDBEdit* edit : edits) edit->SetDataSource(source);
}

bool PostalFind(bool fromCode, const String& code, const String& settlement) {
  components::TDozTable& postal = *appbase::DataModule2->tbl_Irsz;
  constexpr char16_t kCaption[] = u"Irányítószám keresés:";
  if (fromCode) return appbase::SearchName(postal, u"IRSZ", code, kCaption) == appbase::TNameFound::Yes;
  // The settlement has to exist before the code is considered; a code alone cannot make this
  // branch succeed.
  if (appbase::SearchName(postal, u"TELEP", settlement, kCaption) != appbase::TNameFound::Yes) return false;
  if (code.empty()) return true;
  // The settlement's first row unless the typed code is one of its own.
  if (appbase::SearchName(postal, u"IRSZ", code, kCaption) == appbase::TNameFound::Yes &&
      postal.FieldByName(u"TELEP")->AsString() == settlement)
    return true;
  // The code search may have left the table on another settlement's row, so the settlement is
  // searched again to put the cursor back. If a settlement has the rows 1011 and 1012, typing 1012
  // returns above on that row, while a code belonging elsewhere ends here.
  return appbase::SearchName(postal, u"TELEP", settlement, kCaption) == appbase::TNameFound::Yes;
}

void NearestSearch(components::TDozTable& table, const String& index, const String& text, const String& errorCaption) {
  try {
    // The index comes first because FindNearest compares the text with the key of the active
    // index. Both calls are inside the try, so a failing index change is reported in the same way
    // as a failing search.
    table.SetIndexName(index);
    table.FindNearest({data::Variant(text)});
  } catch (const rtl::EDatabaseError&) {
    ui::MessageBox(appbase::SSearchFailed, errorCaption, ui::MB_OK);
  }
}

String CountText(components::TDozTable& table) { return rtl::IntToStr(appbase::PassingCount(table)); }

}  // namespace masterdata
