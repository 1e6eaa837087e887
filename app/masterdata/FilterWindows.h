// FilterWindows: the filter dialog family (TForm155 ... TForm164, TForm241). Three rows of
// field, operator, value and conjunction become the lines of an editable memo; "Beállít" hands
// the memo's text to the table component as its filter and switches it on or off, then writes
// the table's passing count into the count labels of the member's record and tabular views.
// The filter belongs to the table component, so it holds for every window on the table.
//
// The rows are turned into text by a condition builder behind a small interface, so that the
// film filter's builder can serve here too once it is shared.
#pragma once
#include <array>

#include "app/masterdata/RegistryFields.h"

namespace masterdata {

// One row as typed: the texts of its four controls.
struct TConditionRow {
  String Field, Operator, Value, Conjunction;
};
// What a member offers: field captions with their columns, and the columns compared as
// numbers (their values go unquoted).
struct TConditionRules {
  TFieldList Fields;
  std::vector<String> NumericFields;
};
// Builds the memo lines of the rows (a row whose four parts are all empty gives none).
using TConditionBuilder = std::vector<String> (*)(const std::array<TConditionRow, 3>& rows,
                                                  const TConditionRules& rules);
// The builder the dialogs use.
extern TConditionBuilder ConditionBuilder;
// The builder of this unit: each text trimmed; a caption becomes its column, other texts
// quoted; a value quoted with its quotes doubled (unquoted for a numeric column); an empty
// value after a field and an operator is ''.
std::vector<String> BuildConditionLines(const std::array<TConditionRow, 3>& rows, const TConditionRules& rules);
// The filter text of memo lines: each trimmed, joined by blanks, the whole trimmed.
String FilterTextOf(const std::vector<String>& lines);

inline constexpr char16_t SFilterOn[] = u"Bekapcsolva";
inline constexpr char16_t SFilterOff[] = u"Kikapcsolva";
inline constexpr char16_t SBadFilter[] = u"Hibás a szűrési feltétel !!!";

struct TFilterMember {
  const char16_t* ClassName;
  const char16_t* Caption;
  TTableMember Table;
  TConditionRules Rules;
  std::vector<const char16_t*> CountWindows;  // whose Label2 shows the passing count
};
const std::vector<TFilterMember>& FilterMembers();

class TFilterWindow : public appbase::TAppForm {
 public:
  TFilterWindow(rtl::TComponent* owner, const TFilterMember& member);
  const TFilterMember& Member() const { return FMember; }
  ui::TPanel* Panel1;
  ui::TBitBtn* BitBtn2;  // "Beállít"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TLabel* Label1;  // "Szűrés"
  ui::TLabel* Label2;  // the state
  std::array<ui::TLabel*, 3> RowLabels;  // Label3 .. Label5
  std::array<ui::TComboBox*, 9> ComboBoxes;  // ComboBox1 .. ComboBox9
  std::array<ui::TEdit*, 3> Edits;  // Edit1 .. Edit3
  ui::TGroupBox* GroupBox1;
  ui::TMemo* Memo1;
  ui::TRadioButton* RadioButton1;  // "Bekapcsolva"
  ui::TRadioButton* RadioButton2;  // "Kikapcsolva"
  ui::TComboBox* ComboBox(int number) const { return ComboBoxes.at(static_cast<size_t>(number - 1)); }

  void FormShow(rtl::TComponent* sender);
  void ComboBox1Enter(rtl::TComponent* sender);  // rebuilds the memo from the rows
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);

 private:
  const TFilterMember& FMember;
};

template <int Index>
class TFilterOf : public TFilterWindow {
 public:
  explicit TFilterOf(rtl::TComponent* owner) : TFilterWindow(owner, FilterMembers()[Index]) {}
};
using TForm155 = TFilterOf<0>;
using TForm156 = TFilterOf<1>;
using TForm157 = TFilterOf<2>;
using TForm162 = TFilterOf<3>;
using TForm164 = TFilterOf<4>;
using TForm241 = TFilterOf<5>;
using TForm158 = TFilterOf<6>;
using TForm159 = TFilterOf<7>;
using TForm160 = TFilterOf<8>;
using TForm161 = TFilterOf<9>;
using TForm163 = TFilterOf<10>;

}  // namespace masterdata
