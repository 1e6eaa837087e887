// CategoryStats: the category statistics. Ten input windows (TForm181 to TForm214, a date and an
// amount variant) take up to five ranges over one field of Szamla or Film; their run counts, for
// each range, the records whose field lies in it and sums three money fields over them with a
// grouped query of four lines (:Kezd and :Zar the bounds), and writes one Stat_tmp row per
// range. Each opens its result window (CategoryStatsResults.h), which lists Stat_tmp in SZOV
// order and leads on to the pie and the bar chart. Every member differs from the others only
// by its row of the member table below.
#pragma once
#include <array>
#include <vector>
#include <span>

#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

namespace components {
class TDozQuery;
}
namespace data {
class TDataSource;
}

namespace statistics {
using rtl::String;

// One categorised field: its input window, its query, its result window and the texts the
// result window gives the pie and the bar chart.
struct TCategoryMember {
  // ---- the input window and its run ----
  const char16_t* InputClass;  // "TForm181"
  bool DateVariant;            // dates typed as yyyy.mm.dd, else whole amounts
  bool Invoice;                // over Szamla (net, VAT, gross), else over Film (BAR, AR, ERT)
  const char16_t* Field;       // the categorised field ("SZLAKELET")
  const char16_t* CountColumn;  // its count's alias ("CSZLAKELET")
  // ---- the result window ----
  const char16_t* ResultClass;    // "TForm182"
  const char16_t* ResultCaption;  // the result window's caption
  const char16_t* CountLabel;     // its Label1
  const char16_t* SzovTitle;      // the title of its category column
  // ---- the pie: kind text (Label1), slice label (v_dcsz), title stem ----
  const char16_t* PieKind;
  const char16_t* PieSlice;
  const char16_t* PieStem;
  // ---- the bar chart's first view: the caption it is known by, count title, bar-label suffix ----
  const char16_t* DiagramCaption;
  const char16_t* DiagramTitle;
  const char16_t* DiagramSuffix;
};

// The ten members in menu order of their tables (six invoice fields, then four film fields).
std::span<const TCategoryMember> CategoryMembers();
// The member whose input or result window has that class, or nullptr.
const TCategoryMember* CategoryMemberOf(const String& className);

// The four lines of a member's query.
std::array<String, 4> CategoryQueryLines(const TCategoryMember& member);
// The aliases of the query's three sums ("SNETT", "SAFA", "SBR" or "SBAR", "SAR", "SERT").
std::array<const char16_t*, 3> CategorySumColumns(const TCategoryMember& member);

// The template of the input windows.
class TCategoryInputForm : public appbase::TAppForm {
 public:
  TCategoryInputForm(rtl::TComponent* owner, const TCategoryMember& member);
  const TCategoryMember& Member() const { return FMember; }

  ui::TPanel* Panel1;
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TBitBtn* BitBtn2;  // "Elkészít"
  ui::TPanel* Panel2;
  std::array<ui::TLabel*, 10> Labels;  // Label1..Label5 "1.".."5.", Label6..Label10 "-"
  // MaskEdit1..MaskEdit10; pair k is MaskEdit(2k-1) (low) and MaskEdit(2k) (high).
  std::array<ui::TMaskEdit*, 10> MaskEdits;
  components::TDozQuery* Query1;
  data::TDataSource* DataSource1;

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
  // Stat_tmp closed, emptied and opened again.
  void EmptyStatTmp();
  // One category's Stat_tmp row: its text and its count and three sums.
  struct TCategoryRow {
    String Text;
    int32_t Figures[4] = {0, 0, 0, 0};
  };
  // Runs the query for pair `k` (1 to 5) and answers its Stat_tmp row.
  TCategoryRow RunCategory(int k);
  // Appends the rows to Stat_tmp in one transaction of the database component.
  void WriteCategoryRows(const std::vector<TCategoryRow>& rows);

 private:
  // Whether an edit holds a bound: a date longer than 4 characters once trimmed, an amount not
  // empty once trimmed.
  bool Filled(const ui::TMaskEdit& edit) const;
  // Whether the low bound is greater than the high: dates as text by code value, amounts as
  // 32-bit integers (a text that is not one raises EConvertError).
  bool Greater(const String& low, const String& high) const;
  // Shows message `index` (0 to 2) of the variant with the caption "Hiba:".
  void Refuse(int index) const;

  const TCategoryMember& FMember;
  std::array<bool, 5> FPairs{};  // the pairs of the current run
};

#define DOZ_CATEGORY_INPUT(N)                             \
  class TForm##N : public TCategoryInputForm {            \
   public:                                                \
    explicit TForm##N(rtl::TComponent* owner);            \
  };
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
