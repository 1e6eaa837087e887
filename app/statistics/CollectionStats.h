// CollectionStats: TForm216 to TForm220, how the films divide by the values of a group of
// numbered fields (sound languages, subtitles, awards, extras, leading cast). On request the
// window walks the film table component (its index order, its filter), writes every distinct
// value of each film once into the scratch table Stat_tmp, and groups that table by the value
// in `Query1`. The writes of one collection go in one transaction.
#pragma once
#include <span>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "components/DozQuery.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

namespace data {
class TDataSet;
}

namespace statistics {
using rtl::String;

struct TCollectionMember {
  const char16_t* ClassName;
  std::vector<const char16_t*> Fields;  // in field order
  const char16_t* Caption;
  const char16_t* CountLabel;  // Label1
  const char16_t* ValueTitle;  // the grid's first column
  const char16_t* Filter;
};
std::span<const TCollectionMember> CollectionMembers();

// The values one film contributes: each field's text (untrimmed) whose trimmed text is not
// empty and differs from the trimmed text of every earlier field, letter case counting.
std::vector<String> DistinctValues(const std::vector<String>& texts);
// The same values appended to `values`.
void AppendDistinctValues(const std::vector<String>& texts, std::vector<String>& values);

// Empties Stat_tmp, walks `films` from its first record to its end and writes each film's
// distinct values of `fields` into Stat_tmp (SZOV only), in one transaction; answers the
// number of rows written. The walk leaves `films` on its last record.
int CollectValues(data::TDataSet& films, const std::vector<const char16_t*>& fields);

class TCollectionForm : public appbase::TAppForm {
 public:
  TCollectionForm(rtl::TComponent* owner, const TCollectionMember& member);
  const TCollectionMember& Member() const { return FMember; }
  components::TDozQuery* Query1;
  data::TDataSource* DataSource1;
  ui::TDBGrid* DBGrid1;
  ui::TLabel* Label1;
  ui::TLabel* Label2;  // the number of distinct values
  ui::TBitBtn* BitBtn2;  // "Adatgyűjtés"
  ui::TBitBtn* BitBtn1;  // "Befejezés"

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  const TCollectionMember& FMember;
};

#define STATISTICS_COLLECTION_FORM(N, I)                                                            \
  class TForm##N : public TCollectionForm {                                                         \
   public:                                                                                          \
    explicit TForm##N(rtl::TComponent* owner) : TCollectionForm(owner, CollectionMembers()[I]) {} \
  };
STATISTICS_COLLECTION_FORM(216, 0)
STATISTICS_COLLECTION_FORM(217, 1)
STATISTICS_COLLECTION_FORM(218, 2)
STATISTICS_COLLECTION_FORM(219, 3)
STATISTICS_COLLECTION_FORM(220, 4)
#undef STATISTICS_COLLECTION_FORM

}  // namespace statistics
