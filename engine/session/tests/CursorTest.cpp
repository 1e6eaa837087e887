// Tests of the table cursor behind a table handle: named access paths and the marks swap, a sort
// order that does not change, refresh after another cursor's delete with the change callback,
// the position after a post, deleting marked records with a progress report that stops, and
// writing text fields by name.
#include <gtest/gtest.h>

#include "engine/session/DozCursor.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using namespace interfacetest;

class Cursor : public InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    FTbl = DozTableCreate(FRltn, u"names");
    ASSERT_GT(FTbl, 0);
    C = GetCursor(FTbl);
  }
  int16_t FTbl = 0;
  TDozCursor* C = nullptr;
};

TEST_F(Cursor, AccessNamesAndTheMarksSwap) {
  AppendNames(FTbl, {2, 0, 1});
  struct Case {
    const char16_t* Name;
    bool SwitchMarks;
    int16_t Result;
    TDozAccessType Type;
  } Cases[] = {
      {u"nummer", false, 0, tatRecordNo},     {u"BYNAME", false, 0, tatIndex},
      {u"Markierung", false, -15, tatIndex},  {u"Nothing", false, -15, tatIndex},
      {u"", false, 0, tatRecordNo},
  };
  for (const Case& K : Cases) {
    EXPECT_EQ(C->SetAccess(K.Name, K.SwitchMarks), K.Result) << rtl::ToUtf8(K.Name);
    EXPECT_EQ(C->Accessor().AccessType(), K.Type) << rtl::ToUtf8(K.Name);
  }
  C->AddMark(3);
  C->AddMark(1);
  ASSERT_EQ(C->SetAccess(u"MARKIERUNG", true), 0);
  EXPECT_EQ(C->Accessor().AccessType(), tatBookmarks);
  EXPECT_EQ(C->CountMarks(), 0);  // the marks became the path
  EXPECT_EQ(DozTableGetRowCount(FTbl), 2);
  char16_t Access[32];
  DozTableGetAccess(FTbl, Access, 31);
  EXPECT_EQ(String(Access), u"Markierung");
  EXPECT_EQ(DozTableCompareBookmarks(FTbl, u"", 3, 1), 0);  // in the order of the list
  ASSERT_EQ(C->SetAccess(u"Nummer", true), 0);
  EXPECT_EQ(C->CountMarks(), 2);  // and came back
  EXPECT_EQ(C->Accessor().Bookmarks().Count(), 0);
}

TEST_F(Cursor, UnchangedSortOrderDoesNotRebuild) {
  AppendNames(FTbl, {1, 0});
  ASSERT_EQ(C->SetIndex(u"ByName", false), 0);
  const String Sorting = C->Sorting();
  EXPECT_FALSE(Sorting.empty());
  C->RelationChanged();  // dirty: a rebuild would clean it
  EXPECT_EQ(C->SetIndex(u"byname", false), 0);
  EXPECT_TRUE(C->Dirty());
  EXPECT_EQ(C->SetIndex(u"ByName", true), 0);  // reverse is another order
  EXPECT_FALSE(C->Dirty());
  EXPECT_EQ(C->SetIndex(u"Missing", false), -16);
  EXPECT_EQ(C->SetSortOrder(u"Name"), 0);
  EXPECT_EQ(C->Sorting(), Sorting);
  EXPECT_EQ(C->SetSortOrder(u"NoColumn"), -18);
  EXPECT_EQ(C->SetSortOrder(u""), 0);
  EXPECT_TRUE(C->Sorting().empty());
  EXPECT_EQ(C->Accessor().AccessType(), tatRecordNo);
}

TEST_F(Cursor, AnotherCursorsDeleteMakesItDirtyAndCallsBack) {
  AppendNames(FTbl, {0, 1, 2, 3});
  const int16_t Other = DozTableCreate(FRltn, u"other");
  struct Call {
    int16_t Catalog, Table;
    int32_t Deleted, Moved;
  };
  std::vector<Call> Calls;
  ASSERT_EQ(DozTableSetOnChange(FTbl, [&](int16_t Cat, int16_t Tbl, int32_t Del, int32_t Mov) {
              Calls.push_back({Cat, Tbl, Del, Mov});
            }),
            0);
  EXPECT_EQ(DozTableSetOnChange(300, nullptr), -101);
  C->AddMark(2);
  C->AddMark(4);
  ASSERT_EQ(DozTableSetRecNo(Other, 2), 2);
  ASSERT_EQ(DozTableDeleteRecord(Other), 0);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Catalog, FSess);
  EXPECT_EQ(Calls[0].Table, FTbl);
  EXPECT_EQ(Calls[0].Deleted, 2);
  // The deleted record's mark is gone; a moved record's mark follows it.
  EXPECT_FALSE(C->IsMarked(Calls[0].Deleted) && Calls[0].Moved <= 0);
  EXPECT_EQ(C->CountMarks(), 1);
  EXPECT_TRUE(C->Dirty());
  EXPECT_EQ(DozTableRefresh(FTbl, true), 1);
  EXPECT_EQ(DozTableRefresh(FTbl, true), 0);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 3);
}

TEST_F(Cursor, PostOutsideTheRangeMovesToTheNextRecord) {
  AppendNames(FTbl, {0, 1, 2, 3, 4});
  ASSERT_EQ(DozTableSetIndex(FTbl, u"ByName", false), 0);
  RecordImage Lower(FTbl), Upper(FTbl), Image(FTbl);
  Lower.SetWide(kName, u"N0001");
  Upper.SetWide(kName, u"N0003");
  ASSERT_EQ(DozTableSetRange(FTbl, Lower.Data(), Upper.Data(), 0, 0, 0), 0);
  ASSERT_EQ(DozTableFirst(FTbl), 1);
  EXPECT_EQ(Name(FTbl), u"N0001");
  // Renamed beyond the range: nothing follows its new key, so the cursor goes back to the
  // record of the range before it.
  ASSERT_EQ(DozTableEdit(FTbl), 0);
  ASSERT_EQ(DozTableGetRecord(FTbl, Image.Data(), 0), 0);
  Image.SetWide(kName, u"N0009");
  ASSERT_EQ(DozTableSetRecord(FTbl, Image.Data(), 0), 0);
  ASSERT_EQ(DozTableEditConfirm(FTbl), 0);
  EXPECT_EQ(Name(FTbl), u"N0003");
  EXPECT_EQ(DozTableEditConfirm(FTbl), -57);
  // A new record below the range: the next record of the range follows it.
  AppendNames(FTbl, {0});
  EXPECT_EQ(Name(FTbl), u"N0002");
  EXPECT_EQ(DozTableGetRowCount(FTbl), 2);
}

TEST_F(Cursor, DeleteMarkedRecordsStopsWhenProgressSaysSo) {
  std::vector<int32_t> Numbers;
  for (int32_t I = 0; I < 300; ++I) Numbers.push_back(I);
  AppendNames(FTbl, Numbers);
  for (int32_t R = 1; R <= 250; ++R) C->AddMark(R);
  std::vector<int32_t> Reports;
  // 250 marks: a report every second mark; stop at the first report inside the walk.
  const int16_t Result = C->DeleteMarkedRecords(
      [&](int32_t Position, int32_t Total) -> int16_t {
        EXPECT_EQ(Total, 250);
        Reports.push_back(Position);
        return Position > 0 ? 1 : 0;
      },
      false);
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(Reports, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(DozTableGetRowCount(FTbl), 299);  // only the mark before the second went
}

TEST_F(Cursor, TextFieldsByNameIntoTheCursorsOwnRecord) {
  ASSERT_EQ(DozTableAppend(FTbl), 0);
  EXPECT_EQ(C->SetFieldAsStringW(nullptr, u"name", u"Ödön"), 0);
  EXPECT_EQ(C->SetFieldAsString(nullptr, u"Value", "2.5"), 0);
  EXPECT_EQ(C->SetFieldAsStringW(nullptr, u"Nothing", u"x"), -10);
  ASSERT_EQ(DozTableAppendConfirm(FTbl), 0);
  EXPECT_EQ(Name(FTbl), u"Ödön");
  EXPECT_EQ(DozTableGetFieldNo(FTbl, u"Name"), kName);
  EXPECT_EQ(DozTableGetFieldNo(FTbl, u"name"), 0);  // exact names only
  EXPECT_EQ(DozTableGetFieldNo(FTbl, u"names.Name"), 0);
  TDozFieldSpec Spec;
  EXPECT_EQ(DozTableGetFieldSpec(FTbl, 6, Spec), -10);
  EXPECT_EQ(DozTableGetDataType(FTbl, kNotes), kColumnTypeWideMemo);
  EXPECT_EQ(DozTableGetAutoNo(FTbl), 1);
}

TEST_F(Cursor, PositionsAndMarkHelpers) {
  AppendNames(FTbl, {4, 3, 2, 1, 0});
  EXPECT_EQ(DozTableSetRecNo(FTbl, static_cast<uint32_t>(-2)), -11);
  EXPECT_EQ(DozTableSetRecNo(FTbl, static_cast<uint32_t>(-1)), 0);
  EXPECT_EQ(DozTableGetRecNo(FTbl), -1);
  EXPECT_EQ(DozTableSetRecNo(FTbl, 9), -11);
  ASSERT_EQ(DozTableSetIndex(FTbl, u"ByName", false), 0);
  EXPECT_EQ(DozTableIsSequenced(FTbl), 1);
  EXPECT_EQ(DozTableSetSequenceNo(FTbl, 2), 2);
  EXPECT_EQ(Name(FTbl), u"N0001");
  EXPECT_EQ(DozTableGetSequenceNo(FTbl), 2);
  EXPECT_EQ(DozTableSetSequenceNo(FTbl, 6), 5);  // beyond the end: the last position
  EXPECT_EQ(Name(FTbl), u"N0004");

  EXPECT_EQ(C->ToggleMark(1), 0);
  EXPECT_EQ(C->ToggleMark(3), 0);
  EXPECT_EQ(C->ToggleMark(5), 0);
  EXPECT_EQ(C->ToggleMark(3), 0);  // off again
  int32_t Numbers[4] = {};
  ASSERT_EQ(C->GetMarks(Numbers), 2);
  EXPECT_EQ(Numbers[0], 1);
  EXPECT_EQ(Numbers[1], 5);
  // Sorted by name, record 5 (N0000) comes before record 1 (N0004).
  ASSERT_EQ(C->SortMarks(u"Name"), 0);
  ASSERT_EQ(C->GetMarks(Numbers), 2);
  EXPECT_EQ(Numbers[0], 5);
  EXPECT_EQ(Numbers[1], 1);
  TDozAccessor& A = C->Accessor();
  C->ExchangeMarks(A);
  EXPECT_EQ(C->CountMarks(), 0);
  EXPECT_EQ(A.Bookmarks().Count(), 2);
  C->ExchangeMarks(A);
  EXPECT_EQ(C->CountMarks(), 2);
  EXPECT_FALSE(C->IsMarked(0));
  EXPECT_EQ(C->Unmark(), 0);
  EXPECT_EQ(C->CountMarks(), 0);
}

}  // namespace
}  // namespace doz
