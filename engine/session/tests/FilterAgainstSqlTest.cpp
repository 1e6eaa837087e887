// A cursor's SQL filters keep exactly the records that SQL counts for the same condition, on a
// small table with NULLs and indexes: static and incremental, also for conditions that compare
// two columns of the same record; conditions that cannot be calculated are refused with -44
// when they are set.
#include <gtest/gtest.h>

#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlTestSupport.h"

namespace doz {
namespace {

using namespace interfacetest;

class FilterAgainstSql : public InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    ASSERT_EQ(CreateTable(FDir.Path("db/F.tdbt"),
                          {{u"id", kColumnTypeRecordId, 1},
                           {u"n", kColumnTypeInteger, 0},
                           {u"m", kColumnTypeInteger, 0},
                           {u"w", kColumnTypeWideString, 10}},
                          {{u"ByN", u"n"}, {u"ByW", u"w"}}),
              0);
    const int16_t Rltn = DozSessOpenTable(FSess, u"F", u"", 15, true, false);
    ASSERT_GT(Rltn, 0) << LastError();
    FTbl = DozTableCreate(Rltn, u"F");
    ASSERT_GT(FTbl, 0);
    C = GetCursor(FTbl);
    // n equals the record id in records 1, 2 and 5; m equals n in 1 and 4; NULLs in every column.
    const struct {
      const char16_t *N, *M, *W;
    } Rows[] = {{u"1", u"1", u"a"},  {u"2", u"7", u"b"}, {nullptr, u"3", u"b"},
                {u"9", u"9", nullptr}, {u"5", nullptr, u"c"}, {u"3", u"2", u"ab"}};
    for (const auto& Row : Rows) {
      ASSERT_EQ(DozTableAppend(FTbl), 0);
      const std::pair<const char16_t*, const char16_t*> Values[] = {
          {u"n", Row.N}, {u"m", Row.M}, {u"w", Row.W}};
      for (const auto& [Column, Value] : Values)
        if (Value != nullptr) {
          ASSERT_EQ(C->SetFieldAsStringW(nullptr, Column, Value), 0);
        }
      ASSERT_EQ(DozTableAppendConfirm(FTbl), 0) << LastError();
    }
  }
  // The records the cursor shows from the first.
  int32_t Shown() {
    int32_t Count = 0;
    for (int32_t R = DozTableFirst(FTbl); R == 0 || R == 1; R = DozTableMoveBy(FTbl, 1)) ++Count;
    return Count;
  }
  // SELECT COUNT(*) for the condition.
  int32_t SqlCount(const String& Condition) {
    TDozStatement S(C->Catalog());
    EXPECT_EQ(S.SetText(u"SELECT COUNT(*) FROM F WHERE " + Condition), 0);
    EXPECT_EQ(S.Prepare(), 0) << rtl::ToUtf8(C->Session().Services().LastErrorMsg());
    EXPECT_GE(S.Execute(), 0) << rtl::ToUtf8(C->Session().Services().LastErrorMsg());
    const std::vector<String> Rows = sqltest::ResultRows(C->Catalog(), S);
    return Rows.size() == 1 ? StrToIntDef(Rows[0], -1) : -1;
  }

  int16_t FTbl = 0;
  TDozCursor* C = nullptr;
};

TEST_F(FilterAgainstSql, FiltersKeepTheRecordsSqlCounts) {
  const struct {
    const char16_t* Condition;
    int32_t Count;
  } Cases[] = {
      {u"n = id", 3},  {u"id = n", 3},     {u"n = m", 2},       {u"n = n", 5},
      {u"n >= n", 5},  {u"n < n", 0},      {u"w = w", 5},       {u"n > m", 1},
      {u"n <= m", 3},  {u"m BETWEEN n AND 9", 3}, {u"n = 5", 1}, {u"n >= 3", 3},
      {u"w > 'a'", 4}, {u"n IS NULL", 1},  {u"n = NULL", 0},    {u"n > -m", 4},
      {u"n = id AND n >= 2", 2},  {u"n = m OR w = 'c'", 3},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Condition));
    EXPECT_EQ(SqlCount(Case.Condition), Case.Count);
    for (int16_t Mode : {1, 15}) {
      // The accessor's buffer holds some other record when the filter is set.
      ASSERT_GE(DozTableLast(FTbl), 0);
      ASSERT_EQ(DozTableSetSQLFilter(FTbl, Case.Condition, Mode, false), 0) << LastError();
      EXPECT_EQ(Shown(), Case.Count) << "mode " << Mode;
      ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"", 1, false), 0);
    }
    EXPECT_EQ(DozTableLocateRec3(FTbl, Case.Condition, 5), Case.Count > 0 ? 1 : 0);
  }
}

TEST_F(FilterAgainstSql, MinusOnAStringIsRefusedWhenTheFilterIsSet) {
  TDozServices& Services = C->Session().Services();
  for (const char16_t* Condition : {u"w > -w", u"-w IS NULL", u"n = -(w)"}) {
    SCOPED_TRACE(rtl::ToUtf8(Condition));
    for (int16_t Mode : {1, 15}) {
      Services.ClearLastError();
      EXPECT_EQ(DozTableSetSQLFilter(FTbl, Condition, Mode, false), -44);
      EXPECT_EQ(Services.LastErrorCode(), 44);
    }
    EXPECT_EQ(DozTableLocateRec3(FTbl, Condition, 5), -44);
    // SQL refuses the same text when it prepares the statement.
    TDozStatement S(C->Catalog());
    ASSERT_EQ(S.SetText(String(u"SELECT COUNT(*) FROM F WHERE ") + Condition), 0);
    EXPECT_LT(S.Prepare(), 0);
    EXPECT_EQ(Services.LastErrorCode(), 44);
  }
  EXPECT_EQ(C->ActiveFilterKind(), tfkNone);
  EXPECT_EQ(Shown(), 6);
}

}  // namespace
}  // namespace doz
