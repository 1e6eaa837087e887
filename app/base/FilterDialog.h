// FilterDialog: the one design of the application's filter windows. Rows of four controls
// (field, operator, value, conjunction) build a condition text into an editable memo whenever
// the focus enters or leaves a row control; "Beállít" hands the memo's text to the window's
// table as its filter and switches the filter on or off as the radio buttons say; the count
// labels of the table's views are refreshed after every apply. The window keeps what the user
// left in it for the whole run. Each member gives its class, caption, fields, row count, table
// and count labels.
#pragma once
#include <span>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/base/DataModule.h"
#include "app/base/FilterCondition.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace appbase {

// Texts of the filter windows (part of the interface).
inline constexpr char16_t SFilterHeading[] = u"Szűrés";
inline constexpr char16_t SFilterOn[] = u"Bekapcsolva";
inline constexpr char16_t SFilterOff[] = u"Kikapcsolva";
inline constexpr char16_t SBadFilter[] = u"Hibás a szűrési feltétel !!!";
inline constexpr char16_t SBadFilterCaption[] = u"Szűrő beállítása:";
inline constexpr char16_t SFilterGroup[] = u" Szűrési feltétel ";
// The operator and conjunction lists of every row.
inline constexpr const char16_t* kFilterOperators[] = {u"<", u">", u"=", u"<=", u">=", u"<>"};
inline constexpr const char16_t* kFilterConjunctions[] = {u"And", u"Or", u"Xor"};

// A label another window shows the table's record count in: its window class and label name.
struct TCountLabel {
  const char16_t* WindowClass;
  const char16_t* LabelName;
};

struct TFilterDialogSpec {
  const char16_t* ClassName;
  const char16_t* Caption;
  std::span<const TFilterField> Fields;
  int RowCount;
  components::TDozTable* TDataModule2::*Table;
  std::span<const TCountLabel> CountLabels;
};

class TFilterDialog : public TAppForm {
 public:
  TFilterDialog(rtl::TComponent* owner, const TFilterDialogSpec& spec);

  ui::TPanel* Panel1;
  ui::TLabel* Label1;  // "Szűrés"
  ui::TLabel* Label2;  // the table's filter state
  ui::TBitBtn* BitBtn2;  // "Beállít"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TGroupBox* GroupBox1;
  ui::TMemo* Memo1;
  ui::TRadioButton* RadioButton1;  // "Bekapcsolva"
  ui::TRadioButton* RadioButton2;  // "Kikapcsolva"
  // Row r (from 0): ComboBox<3r+1> field, ComboBox<3r+2> operator, Edit<r+1> value,
  // ComboBox<3r+3> conjunction; all rows' controls in tab order.
  std::vector<ui::TWinControl*> RowControls;
  // The parts of the last build, four per row.
  std::vector<TConditionRow> ConditionParts;

  // The texts of row `row` (from 0) as the user left them.
  TConditionRow RowTexts(int row) const;
  void SetRowTexts(int row, const TConditionRow& texts);

  // ---- handlers ----
  void FormShow(rtl::TComponent* sender);
  void ComboBox1Enter(rtl::TComponent* sender);  // enter and exit of every row control
  void BitBtn2Click(rtl::TComponent* sender);    // apply
  void BitBtn3Click(rtl::TComponent* sender);    // reset
  void BitBtn1Click(rtl::TComponent* sender);    // finish
  // Rebuilds the memo from the rows.
  void BuildCondition();

 private:
  components::TDozTable& Table() const;
  void ShowState();
  TFilterDialogSpec FSpec;
};

}  // namespace appbase
