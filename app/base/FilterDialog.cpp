// FilterDialog: the filter windows' one design.
#include "app/base/FilterDialog.h"

#include "app/base/WindowParts.h"
#include "platform/ui/Dialogs.h"
#include "platform/runtime/Format.h"

namespace appbase {

namespace {

// Builds a filter window from its specification and carries the condition from the row controls to
// the table. Entering or leaving a row control rebuilds the memo from the rows; applying reads the
// memo, not the rows, so hand edits there take effect if no rebuild comes in between. The table's
// filter changes on apply alone, after which the state label and the count labels of other windows
// are refreshed. Rows are reached by position in RowControls, so the order in which the
// constructor fills it is binding for the methods that read and write them.
constexpr int kPanelHeight = 57;
constexpr int kRowTop = kPanelHeight + 12;
constexpr int kRowPitch = 30;
constexpr int kClientWidth = 640;

ui::TComboBox* MakeCombo(TFilterDialog* form, int number, int left, int top, int width) {
  auto* combo = new ui::TComboBox(form);
  Place(combo, form, u"ComboBox" + rtl::IntToStr(number), left, top, width, 21);
  return combo;
}

}  // namespace

// The specification is copied, but its spans still point at the caller's field and label arrays,
// which must outlive the window.
TFilterDialog::TFilterDialog(rtl::TComponent* owner, const TFilterDialogSpec& spec)
    : TAppForm(owner, spec.ClassName), FSpec(spec) {
  SetCaption(spec.Caption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;

  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, kClientWidth, kPanelHeight);
  BitBtn2 = MakeBitBtn(this, Panel1, u"BitBtn2", u"Beállít", u"Megadott szűrési feltétel beállítása !", 8, 16, 120);
  BitBtn3 = MakeBitBtn(this, Panel1, u"BitBtn3", u"Alaphelyzet", u"Szűrési beállítások elvetése !", 134, 16, 120);
  Label1 = new ui::TLabel(this);
  Place(Label1, Panel1, u"Label1", 270, 10, 110, 16);
  Label1->SetCaption(SFilterHeading);
  Label2 = new ui::TLabel(this);
  Place(Label2, Panel1, u"Label2", 270, 30, 110, 16);
  Label2->SetCaption(u"Label2");
  BitBtn1 = MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", kClientWidth - 128, 16, 120);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };

  // Names count three combo boxes and one edit per row: the second row has ComboBox4 as field,
  // ComboBox5 as operator, Edit2 as value and ComboBox6 as conjunction, with its top at 69 + 30 =
  // 99.
  for (int row = 0; row < spec.RowCount; ++row) {
    const int top = kRowTop + row * kRowPitch;
    auto* label = new ui::TLabel(this);
    Place(label, this, u"RowLabel" + rtl::IntToStr(row + 1), 8, top + 3, 20, 16);
    label->SetCaption(rtl::IntToStr(row + 1) + u".");
    ui::TComboBox* field = MakeCombo(this, 3 * row + 1, 32, top, 180);
    for (const TFilterField& f : spec.Fields) field->Items().Add(f.Caption);
    ui::TComboBox* op = MakeCombo(this, 3 * row + 2, 220, top, 60);
    for (const char16_t* o : kFilterOperators) op->Items().Add(o);
    auto* value = new ui::TEdit(this);
    Place(value, this, u"Edit" + rtl::IntToStr(row + 1), 288, top, 250, 21);
    ui::TComboBox* conjunction = MakeCombo(this, 3 * row + 3, 546, top, 70);
    for (const char16_t* c : kFilterConjunctions) conjunction->Items().Add(c);
    // RowTexts and SetRowTexts cast by this order, four controls to a row; a change here must be
    // made there too.
    for (ui::TWinControl* control : {static_cast<ui::TWinControl*>(field), static_cast<ui::TWinControl*>(op),
                                     static_cast<ui::TWinControl*>(value), static_cast<ui::TWinControl*>(conjunction)}) {
      control->EnterMovesFocus = true;
      control->OnEnter = [this](rtl::TComponent* s) { ComboBox1Enter(s); };
      control->OnExit = [this](rtl::TComponent* s) { ComboBox1Enter(s); };
      RowControls.push_back(control);
    }
  }
  // Gives each row an empty entry before the first build.
  ConditionParts.resize(static_cast<size_t>(spec.RowCount));

  // The group box moves down with the rows: six rows put it at 69 + 180 + 4 = 253 and make the
  // client height 253 + 148 = 401.
  const int groupTop = kRowTop + spec.RowCount * kRowPitch + 4;
  GroupBox1 = new ui::TGroupBox(this);
  Place(GroupBox1, this, u"GroupBox1", 8, groupTop, kClientWidth - 16, 140);
  GroupBox1->SetCaption(SFilterGroup);
  Memo1 = new ui::TMemo(this);
  Place(Memo1, GroupBox1, u"Memo1", 8, 20, 470, 110);
  Memo1->ScrollBars = ui::ssVertical;
  RadioButton1 = new ui::TRadioButton(this);
  Place(RadioButton1, GroupBox1, u"RadioButton1", 495, 40, 120, 20);
  RadioButton1->SetCaption(SFilterOn);
  RadioButton2 = new ui::TRadioButton(this);
  Place(RadioButton2, GroupBox1, u"RadioButton2", 495, 75, 120, 20);
  RadioButton2->SetCaption(SFilterOff);
  // Starts switched off, so applying without choosing the other button sets the filter text but
  // does not filter.
  RadioButton2->SetChecked(true);

  SetClientWidth(kClientWidth);
  SetClientHeight(groupTop + 140 + 8);
  if (!RowControls.empty()) SetActiveControl(RowControls.front());
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Resolves the member on the global data module at each call, so DataModule2 must be set before
// the window is shown or applied.
components::TDozTable& TFilterDialog::Table() const { return *(DataModule2->*FSpec.Table); }

TConditionRow TFilterDialog::RowTexts(int row) const {
  // Row 1 occupies indexes 4 to 7. There is no range check, so row must be below the row count.
  const size_t first = static_cast<size_t>(row) * 4;
  return {static_cast<ui::TComboBox*>(RowControls[first])->Text(),
          static_cast<ui::TComboBox*>(RowControls[first + 1])->Text(),
          static_cast<ui::TEdit*>(RowControls[first + 2])->Text(),
          static_cast<ui::TComboBox*>(RowControls[first + 3])->Text()};
}

// Writes the controls without rebuilding the memo; a caller that wants both has to see to the memo
// itself.
void TFilterDialog::SetRowTexts(int row, const TConditionRow& texts) {
  const size_t first = static_cast<size_t>(row) * 4;
  static_cast<ui::TComboBox*>(RowControls[first])->SetText(texts.Field);
  static_cast<ui::TComboBox*>(RowControls[first + 1])->SetText(texts.Operator);
  static_cast<ui::TEdit*>(RowControls[first + 2])->SetText(texts.Value);
  static_cast<ui::TComboBox*>(RowControls[first + 3])->SetText(texts.Conjunction);
}

void TFilterDialog::ShowState() { Label2->SetCaption(Table().Filtered() ? SFilterOn : SFilterOff); }

void TFilterDialog::FormShow(rtl::TComponent*) { ShowState(); }

void TFilterDialog::ComboBox1Enter(rtl::TComponent*) { BuildCondition(); }

void TFilterDialog::BuildCondition() {
  std::vector<TConditionRow> rows;
  for (int row = 0; row < FSpec.RowCount; ++row) rows.push_back(RowTexts(row));
  // Qualified because the method of the same name hides the free function.
  const std::vector<String> lines = appbase::BuildCondition(rows, FSpec.Fields, ConditionParts);
  // The memo is replaced as a whole, so text typed into it is lost at the next focus change of a
  // row control.
  Memo1->Lines().Clear();
  for (const String& line : lines) Memo1->Lines().Add(line);
}

void TFilterDialog::BitBtn2Click(rtl::TComponent*) {
  THourGlass hourGlass;
  components::TDozTable& table = Table();
  // The old filter is switched off first, so the new text is not set on a filtering table. If
  // SetFilterText throws, the switch below is skipped and the filter stays off.
  table.SetFiltered(false);
  std::vector<String> lines;
  for (int i = 0; i < Memo1->Lines().Count(); ++i) lines.push_back(Memo1->Lines().Strings(i));
  try {
    table.SetFilterText(FilterTextOf(lines));
    table.SetFiltered(RadioButton1->Checked());
  } catch (const rtl::Exception&) {
    ui::MessageBox(SBadFilter, SBadFilterCaption, ui::MB_OK);
  }
  // The state label follows the table, so a rejected filter never reads as switched on.
  ShowState();
  // Counted once for all labels, as it may walk the whole table, and also after a rejected filter.
  // Windows that are not registered are passed over.
  const String count = rtl::IntToStr(PassingCount(table));
  for (const TCountLabel& target : FSpec.CountLabels)
    if (auto* window = Find<TAppForm>(target.WindowClass))
      if (auto* label = dynamic_cast<ui::TLabel*>(window->FindComponent(target.LabelName))) label->SetCaption(count);
}

// Resets the window's controls and leaves the table alone: a filter in force stays until the next
// apply, which then sets an empty text and switches it off.
void TFilterDialog::BitBtn3Click(rtl::TComponent*) {
  for (int row = 0; row < FSpec.RowCount; ++row) SetRowTexts(row, {});
  Memo1->Lines().Clear();
  RadioButton2->SetChecked(true);
}

void TFilterDialog::BitBtn1Click(rtl::TComponent*) { Close(); }

}  // namespace appbase
