// Tests of the calculated columns of a base table: the passes of BerechneFormeln, and the read
// locks on the other tables a calculation reads, which the table takes through the catalog of
// its session before it computes anything.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DozData.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozSessionList.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

constexpr TDozRltnIdx kOwnTable = 1;
constexpr TDozRltnIdx kLookupTable = 7;  // the table the calculation also reads

const TDozDataType& IntegerType() {
  return *TDozDataType::GetDataType(kColumnTypeInteger, true, int16_t{6});
}

// "Next": the value of column From plus one; it reads the lookup table too.
class TNextCalculation : public TDozCalculation {
 public:
  TNextCalculation(const String& Source, TDozBaseTable*& Table, int16_t From)
      : TDozCalculation(Source), FTable(Table), FFrom(From) {}
  TDozExpressionSyntax Kind() const override { return tesReradUVI; }
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<TNextCalculation>(Source(), FTable, FFrom);
  }
  void Prepare(TDozRltnIdx RltnIdx, TDozPrepareOptions) override {
    FResultType = const_cast<TDozDataType*>(&IntegerType());
    FUsedRelations = MakeRltnIdxSet(RltnIdx);
    IncludeRltnIdx(FUsedRelations, kLookupTable);
  }
  void Unprepare() override {}
  bool IsSame(const TDozCalculation& Other) const override { return Other.Source() == Source(); }
  void Calculate(TDozDataValue& CalcResult) override { IntegerType().SetInteger(CalcResult, 0); }
  void Calculate(TDozRltnIdx, const uint8_t* RecBuffer, TDozDataValue& CalcResult) override {
    int32_t value = 0;
    FTable->GetInt32(RecBuffer, FFrom, value);
    IntegerType().SetInteger(CalcResult, value + 1);
  }

 private:
  TDozBaseTable*& FTable;
  int16_t FFrom;
};

// The catalog of the session, as far as the table asks it here.
class CatalogDouble : public IDozCatalog {
 public:
  TDozRelation* GetRelation(TDozRltnIdx) override { return nullptr; }
  TDozRltnIdx OpenTable(const String&, const String&, uint16_t, bool, bool, bool) override {
    return -184;
  }
  TDozRltnIdx TryOpenTable(const String&, const String&, uint16_t, bool, bool) override {
    return -184;
  }
  int16_t WaitReadFiles(const TDozRltnIdxSet& Relations) override {
    Calls.push_back("WaitReadFiles" + Numbers(Relations));
    return WaitResult;
  }
  int16_t EndReadFiles(const TDozRltnIdxSet& Relations) override {
    Calls.push_back("EndReadFiles" + Numbers(Relations));
    return 0;
  }
  std::unique_ptr<IDozRecordAccessor> CreateAccessor(TDozRelation&, const String&) override {
    return nullptr;
  }

  std::vector<std::string> Calls;
  int16_t WaitResult = 0;

 private:
  static std::string Numbers(const TDozRltnIdxSet& Relations) {
    std::string text;
    for (size_t i = 0; i < Relations.size(); ++i)
      if (Relations.test(i)) text += " " + std::to_string(i);
    return text;
  }
};

class SessionDouble : public TDozSession {
 public:
  explicit SessionDouble(IDozCatalog& Catalog) : FCatalog(Catalog) {}
  bool GetIsOpen() override { return true; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}
  IDozCatalog* GetCatalog() override { return &FCatalog; }

 private:
  IDozCatalog& FCatalog;
};

class CalculatedColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    CreateRelationList();
    CreateSessionList();
    std::unique_ptr<TDozSession> session = std::make_unique<SessionDouble>(FCatalog);
    ASSERT_EQ(1, SessionList()->AddSession(session));
    FSession.Services.SetOnCreateCalculation([this](TDozExpressionSyntax, const String& Source) {
      return std::unique_ptr<TDozCalculation>(new TNextCalculation(
          Source, FTable, static_cast<int16_t>(Source == u"Next(A)" ? 1 : 3)));
    });
  }
  void TearDown() override {
    FreeSessionList();
    FreeRelationList();
  }

  // Table A, B = Next(A), C = Next(B): C needs B's new value, so two passes change something.
  std::unique_ptr<TDozBaseTable> MakeTable() {
    auto table = std::make_unique<TDozBaseTable>(FSession.Services);
    FTable = table.get();
    table->SetLevel(6);
    table->SetFileName(FDir.Path("calc.tdbt"));
    table->SetRltnIdx(kOwnTable);
    EXPECT_EQ(0, table->AddColumn(u"A", kColumnTypeInteger, 0, kColumnNullable, u"", u""));
    EXPECT_EQ(0, table->AddColumn(u"C", kColumnTypeInteger, 0, kColumnNullable | kColumnCalcOnWrite,
                                  u"", u"Next(B)"));
    EXPECT_EQ(0, table->AddColumn(u"B", kColumnTypeInteger, 0, kColumnNullable | kColumnCalcOnWrite,
                                  u"", u"Next(A)"));
    table->OpenForTranslate();
    EXPECT_EQ(0, table->NewFile(FSession.Fs, nullptr, nullptr, nullptr));
    return table;
  }

  testdir::TempDirectory FDir{"dozcalc"};
  TableSession FSession{4711};
  CatalogDouble FCatalog;
  TDozBaseTable* FTable = nullptr;
};

TEST_F(CalculatedColumns, PassesRunUntilNothingChangesUnderTheOtherTablesReadLocks) {
  auto table = MakeTable();
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->InitRecord(rec.data(), false));
  table->SetInt32(rec.data(), 1, 40, false);
  TDozCalculationPurposes all;
  all.set();
  ASSERT_EQ(0, table->BerechneFormeln(rec.data(), all));
  int32_t b = 0, c = 0;
  table->GetInt32(rec.data(), 3, b);
  table->GetInt32(rec.data(), 2, c);
  EXPECT_EQ(41, b);
  EXPECT_EQ(42, c);
  EXPECT_EQ((std::vector<std::string>{"WaitReadFiles 7", "EndReadFiles 7"}), FCatalog.Calls);
}

TEST_F(CalculatedColumns, RefusedReadLockComputesNothing) {
  auto table = MakeTable();
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->InitRecord(rec.data(), false));
  table->SetInt32(rec.data(), 1, 40, false);
  FSession.Services.SetLastError(104, {u"lookup"});
  FCatalog.WaitResult = -104;
  TDozCalculationPurposes all;
  all.set();
  EXPECT_EQ(-104, table->BerechneFormeln(rec.data(), all));
  String b;
  EXPECT_EQ(0, table->GetAsStringW(rec.data(), 3, b));  // still null
  EXPECT_EQ((std::vector<std::string>{"WaitReadFiles 7"}), FCatalog.Calls);
}

}  // namespace
