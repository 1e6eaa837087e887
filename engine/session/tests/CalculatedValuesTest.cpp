// Calculated values of a level-6 table: a procedural string formula, an SQL string default and
// calculated indexes in both syntaxes. Written into 10,000 inserted rows (deleted again in
// rounds, so the table stays small) they leave the heap flat, and the sanitizer build's leak
// check covers the same paths at exit; index specifications of both syntaxes are accepted or
// refused with the expression's error; a renamed column is renamed in indexes and formulas.
#include <gtest/gtest.h>

#include <malloc.h>

#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/sql/DozStatement.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's count of bytes in use (its header does not ship with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace doz {
namespace {

using namespace interfacetest;

// Bytes the process's allocator holds for live allocations.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 Info = mallinfo2();
  return Info.uordblks + Info.hblkhd;
#endif
}

class CalculatedValues : public InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId, 1),
                              Field(u"n", kColumnTypeInteger, 0, kColumnNullable),
                              Field(u"f", kColumnTypeWideString, 40, 1 | kColumnNullable),
                              Field(u"d", kColumnTypeWideString, 20, kColumnNullable)};
    Put(Fields[2].RangeOrFormula, u"@'x' + Str(n)");
    Put(Fields[3].RangeOrFormula, u"'abc'");
    TDozTableInfo Info{};
    Put(Info.FileName, u"J");
    Info.Level = 6;
    Info.Capacity = 100;
    ASSERT_EQ(DozSessCreateTable(FSess, Info, u"", 4, Fields, 0, nullptr, 0, nullptr, 0, nullptr), 0) << LastError();
    FJ = DozSessOpenTable(FSess, u"J", u"", 15, true, false);
    ASSERT_GT(FJ, 0) << LastError();
  }
  TDozCatalog& Catalog() { return TDozLocalSession::GetLocalSession(FSess).Catalog(); }
  // Runs one statement; its result.
  int32_t Exec(const String& Text) {
    TDozStatement S(Catalog());
    if (const int16_t R = S.SetText(Text); R < 0) return R;
    if (const int16_t R = S.Prepare(); R < 0) return R;
    return S.Execute();
  }
  // Inserts Count rows n = 1.. through one prepared statement, then deletes every row.
  void InsertRound(int32_t Count) {
    TDozStatement S(Catalog());
    ASSERT_EQ(S.SetText(u"INSERT INTO J (n) VALUES (:k)"), 0);
    ASSERT_EQ(S.AddParameter(u"k", kColumnTypeInteger, 0), 0);
    ASSERT_EQ(S.Prepare(), 0) << LastError();
    const TDozDataType* Integer = TDozDataType::GetDataType(kColumnTypeInteger, true, 6);
    for (int32_t K = 1; K <= Count; ++K) {
      TDozDataValue Value;
      Integer->SetInteger(Value, K);
      ASSERT_EQ(S.SetParamValue(u"k", Value, *Integer), 0);
      Integer->DoneValue(Value);
      ASSERT_GE(S.Execute(), 0) << LastError();
    }
    S.Unprepare();
    ASSERT_GE(Exec(u"DELETE FROM J"), 0) << LastError();
  }

  int16_t FJ = 0;
};

TEST_F(CalculatedValues, TenThousandRowsLeaveTheHeapFlat) {
  ASSERT_EQ(DozRltnCreateIndex(FJ, u"ByF", u"(@'y' + Str(n))", false, 0, nullptr), 0) << LastError();
  ASSERT_EQ(DozRltnCreateIndex(FJ, u"Twice", u"(n * 2)", false, 0, nullptr), 0) << LastError();
  // The first round compiles, opens and fills what every later round reuses (the page cache
  // among it, which is why the heap moves by some hundred kilobytes either way from round to
  // round).
  InsertRound(1000);
  const size_t Before = HeapInUse();
  for (int Round = 0; Round < 10; ++Round) InsertRound(1000);
  const size_t After = HeapInUse();
  const long long Growth = static_cast<long long>(After) - static_cast<long long>(Before);
  RecordProperty("HeapGrowthBytes", std::to_string(Growth));
  std::printf("heap in use before %zu, after 10,000 rows %zu (growth %lld bytes)\n", Before, After, Growth);
  EXPECT_LT(Growth, 1024 * 1024);
  // The last values written are the calculated ones.
  ASSERT_GE(Exec(u"INSERT INTO J (n) VALUES (42)"), 0) << LastError();
  const int16_t Tbl = DozTableCreate(FJ, u"j");
  ASSERT_GT(Tbl, 0);
  ASSERT_GE(DozTableFirst(Tbl), 0) << LastError();
  RecordImage Image(Tbl);
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  EXPECT_EQ(Image.Text(3), u"x42");
  EXPECT_EQ(Image.Text(4), u"abc");
  DozTableDelete(Tbl);
}

// A calculated index in SQL syntax is written without "@" from level 5 on; an expression that
// does not fit the table is refused with the expression's own error.
TEST_F(CalculatedValues, CalculatedIndexSpecificationsInBothSyntaxes) {
  struct TSpecCase {
    const char16_t* Spec;
    int16_t Result;
    const char* Error;  // the last error as "code message" starts so (nullptr: not checked)
    const char16_t* MessagePart;
  };
  const TSpecCase Cases[] = {
      {u"(n * 2)", 0, nullptr, nullptr},
      {u"(@n * 3)", 0, nullptr, nullptr},
      {u"(n + 'x')", -18, "-44 Type mismatch", u"Integer->VARCHAR"},
      {u"(nope * 2)", -18, "-50 Unknown identifier", u"\"nope\""},
  };
  int I = 0;
  for (const TSpecCase& Case : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Spec));
    const String Name = u"C" + rtl::IntToStr(++I);
    const int16_t Result = DozRltnCreateIndex(FJ, Name.c_str(), Case.Spec, false, 0, nullptr);
    EXPECT_EQ(Result, Case.Result) << LastError();
    if (Case.Error != nullptr) {
      EXPECT_EQ(LastError().rfind(Case.Error, 0), 0u) << LastError();
    }
    if (Case.MessagePart != nullptr) {
      EXPECT_NE(LastError().find(rtl::ToUtf8(Case.MessagePart)), std::string::npos) << LastError();
    }
  }
}

// Renaming a column renames it in the calculated indexes of both syntaxes and in the formula
// that names it; the table then computes and sorts as before.
TEST_F(CalculatedValues, RenamedColumnIsRenamedInIndexesAndFormulas) {
  ASSERT_EQ(DozRltnCreateIndex(FJ, u"Neg", u"(@0 - n)", false, 0, nullptr), 0) << LastError();
  ASSERT_EQ(DozRltnCreateIndex(FJ, u"Twice", u"(n * 2)", false, 0, nullptr), 0) << LastError();
  for (const char16_t* Text : {u"INSERT INTO J (n) VALUES (1)", u"INSERT INTO J (n) VALUES (3)",
                               u"INSERT INTO J (n) VALUES (2)"})
    ASSERT_GE(Exec(Text), 0) << LastError();
  ASSERT_GE(Exec(u"ALTER TABLE J RENAME n TO k"), 0) << LastError();
  const std::pair<const char16_t*, const char16_t*> Specs[] = {{u"Neg", u"(@0 - k)"}, {u"Twice", u"(k * 2)"}};
  for (auto [Name, Spec] : Specs) {
    char16_t Desc[64] = {};
    ASSERT_EQ(DozRltnGetIndexDesc(FJ, Name, Desc, 63, true, false), 0) << LastError();
    EXPECT_EQ(String(Desc), Spec);
  }
  ASSERT_GE(Exec(u"INSERT INTO J (k) VALUES (4)"), 0) << LastError();
  const int16_t Tbl = DozTableCreate(FJ, u"j");
  ASSERT_GT(Tbl, 0);
  TDozFieldSpec Formula{};
  ASSERT_EQ(DozTableGetFieldSpec(Tbl, 3, Formula), 0);
  EXPECT_NE(String(Formula.RangeOrFormula).find(u"k"), String::npos) << rtl::ToUtf8(Formula.RangeOrFormula);
  ASSERT_EQ(DozTableSetIndex(Tbl, u"Neg", false), 0) << LastError();
  std::vector<String> Walked;
  RecordImage Image(Tbl);
  for (int32_t R = DozTableFirst(Tbl); R >= 0 && Walked.size() < 10; R = DozTableMoveBy(Tbl, 1)) {
    EXPECT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
    Walked.push_back(Image.Text(3));
  }
  EXPECT_EQ(Walked, (std::vector<String>{u"x4", u"x3", u"x2", u"x1"}));
  DozTableDelete(Tbl);
}

}  // namespace
}  // namespace doz
