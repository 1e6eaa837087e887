// ExpressionTableSupport: a catalog over real level-6 tables for the expression tests.
// Table T (Name wide(20), Price float, D date, N integer, all nullable) holds
//   1 ("Anna", 10.5, 2014-03-12, 1)   2 ("anna", null, 2016-01-04, 2)
//   3 ("Bob", 3.0, 2016-01-01, null)  4 ("Zed", null, null, null)
// and table U (X integer) one record (0). T is relation 1, U relation 2.
#pragma once
#include <gtest/gtest.h>

#include <optional>

#include "engine/access/DozCatalog.h"
#include "engine/expression/TplContext.h"
#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz::expressiontest {

// Creates two table files in a temporary directory, opens them through a catalog, fills them and
// offers a context that reads records through the catalog's accessors. SetUp needs its order:
// registrations, files, catalog, rows, context. TearDown goes backwards, so the context is gone
// before the catalog whose accessor set it borrows. The column and relation numbers are 1-based
// and follow the order in which SetUp creates columns and opens tables, so reordering either
// breaks them.
constexpr int16_t kName = 1, kPrice = 2, kD = 3, kN = 4;
constexpr TDozRltnIdx kT = 1, kU = 2;

// An empty optional stands for a null in the record. The name has no such form and is written as
// not null.
struct TRow {
  const char16_t* Name;
  std::optional<double> Price;
  std::optional<int32_t> Date;  // packed
  std::optional<int64_t> N;
};

class TableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes the date functions that the tests call by name known before a tree is prepared;
    // TearDown takes them back.
    RegisterDataFuncs();
    CreateRelationList();
    CreateTable(u"T", {{u"Name", kColumnTypeWideString, 20},
                       {u"Price", kColumnTypeFloat, 0},
                       {u"D", kColumnTypeDate, 0},
                       {u"N", kColumnTypeInteger, 0}});
    CreateTable(u"U", {{u"X", kColumnTypeInteger, 0}});
    Catalog = std::make_unique<TDozCatalog>(FSession.Services);
    Catalog->Open();
    // The result is the relation number, so this checks both that the table opened and that it got
    // the number the tests use. If it fails, the test body does not run.
    ASSERT_EQ(Catalog->TryOpenTable(Path(u"T"), String(), 15, true, false), kT)
        << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    ASSERT_EQ(Catalog->TryOpenTable(Path(u"U"), String(), 15, true, false), kU);
    const TRow Rows[] = {
        {u"Anna", 10.5, EncodePackedDate(2014, 3, 12), 1},
        {u"anna", std::nullopt, EncodePackedDate(2016, 1, 4), 2},
        {u"Bob", 3.0, EncodePackedDate(2016, 1, 1), std::nullopt},
        {u"Zed", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const TRow& Row : Rows) Append(Row);
    TDozAccessor& U = *Catalog->GetAccessor(kU);
    ASSERT_EQ(U.Append(), 0);
    PutInteger(U, 1, 0);
    ASSERT_EQ(U.Post(), 0);
    // U stays on its single record from here on. Goto moves just T, so U.X reads 0 in the tests.
    ASSERT_EQ(U.First(), 0);
    Context = std::make_unique<TTplContext>(nullptr, &Catalog->AccessorSet());
  }
  void TearDown() override {
    Context.reset();
    Catalog.reset();
    FreeRelationList();
    FreeDataFuncs();
  }

  String Path(const String& Name) const { return FDir.Path(rtl::ToUtf8(Name)); }
  TDozAccessor& T() { return *Catalog->GetAccessor(kT); }
  // Positions T on record RecordNo (1-based).
  void Goto(int32_t RecordNo) { ASSERT_EQ(T().GotoRecord(RecordNo), 0); }

  // Members are destroyed in reverse order, so the directory and the session are declared before
  // the catalog that uses them.
  testdir::TempDirectory FDir{"dozexpression"};
  basetabletest::TableSession FSession{4711};
  std::unique_ptr<TDozCatalog> Catalog;
  std::unique_ptr<TTplContext> Context;

 private:
  struct TColumn {
    const char16_t* Name;
    int16_t Type;
    int32_t Size;
  };
  void CreateTable(const String& Name, std::initializer_list<TColumn> Columns) {
    TDozBaseTable Maker(FSession.Services);
    Maker.SetLevel(6);
    // The extension is part of the name when the file is made, while SetUp opens the table by the
    // same path without it.
    Maker.SetFileName(Path(Name) + u".tdbt");
    for (const TColumn& C : Columns)
      ASSERT_EQ(Maker.AddColumn(C.Name, C.Type, C.Size, kColumnNullable, u"", u""), 0);
    Maker.OpenForTranslate();
    ASSERT_EQ(Maker.NewFile(FSession.Fs, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Maker.Close(), 0);
  }
  static void PutNull(TDozAccessor& A, int16_t FieldNo) {
    ASSERT_EQ(A.SetAsStringW(FieldNo, String(), true), 0);
  }
  static void PutInteger(TDozAccessor& A, int16_t FieldNo, int64_t N) {
    TDozDataValue V;
    // The value is encoded in the column's own type, and the same type is passed on to SetValue to
    // say how to read it.
    A.GetDataType(FieldNo)->SetInteger(V, N);
    ASSERT_EQ(A.SetValue(FieldNo, V, *A.GetDataType(FieldNo)), 0);
  }
  // Append starts a new record and Post writes it. Columns without a value are set to null
  // explicitly in between.
  void Append(const TRow& Row) {
    TDozAccessor& A = T();
    ASSERT_EQ(A.Append(), 0);
    ASSERT_EQ(A.SetAsStringW(kName, Row.Name, false), 0);
    const TDozDataType& PriceType = *A.GetDataType(kPrice);
    const TDozDataType& DateType = *A.GetDataType(kD);
    TDozDataValue V;
    if (Row.Price) {
      PriceType.SetDouble(V, *Row.Price);
      ASSERT_EQ(A.SetValue(kPrice, V, PriceType), 0);
    } else {
      PutNull(A, kPrice);
    }
    if (Row.Date) {
      TDozDataValue Date;
      DateType.SetDate(Date, *Row.Date);
      ASSERT_EQ(A.SetValue(kD, Date, DateType), 0);
    } else {
      PutNull(A, kD);
    }
    if (Row.N)
      PutInteger(A, kN, *Row.N);
    else
      PutNull(A, kN);
    ASSERT_EQ(A.Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  }
};

}  // namespace doz::expressiontest
