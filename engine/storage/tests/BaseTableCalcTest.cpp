// Tests of what a base table asks of its session's catalog: the read locks on the other tables a
// calculated column reads (taken before anything is computed), and the parent tables of its
// foreign keys, opened at set-up.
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

// The table under test registers under this number, and the lock tests rely on it differing from
// kLookupTable: the expected catalog calls name 7 alone, although the calculation lists both
// tables as used.
constexpr TDozRltnIdx kOwnTable = 1;
constexpr TDozRltnIdx kLookupTable = 7;  // the table the calculation also reads

const TDozDataType& IntegerType() {
  return *TDozDataType::GetDataType(kColumnTypeInteger, true, int16_t{6});
}

// "Next": the value of column From plus one; it reads the lookup table too.
class TNextCalculation : public TDozCalculation {
 public:
  // Table is a reference to the fixture's pointer, not a copy of it, so a calculation sees
  // whatever table FTable points to when it runs. Clones share the same reference. The fixture
  // must therefore outlive every calculation, and FTable must be set before one reads a record.
  TNextCalculation(const String& Source, TDozBaseTable*& Table, int16_t From)
      : TDozCalculation(Source), FTable(Table), FFrom(From) {}
  TDozExpressionSyntax Kind() const override { return tesReradUVI; }
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<TNextCalculation>(Source(), FTable, FFrom);
  }
  // Fills in the result type and the set of tables read. For the table under test the set becomes
  // {1, 7}. Calculate never touches table 7; listing it here is what gives the lock tests a second
  // table to lock.
  void Prepare(TDozRltnIdx RltnIdx, TDozPrepareOptions) override {
    FResultType = const_cast<TDozDataType*>(&IntegerType());
    FUsedRelations = MakeRltnIdxSet(RltnIdx);
    IncludeRltnIdx(FUsedRelations, kLookupTable);
  }
  void Unprepare() override {}
  bool IsSame(const TDozCalculation& Other) const override { return Other.Source() == Source(); }
  // Without a record there is no source column to read, so this overload yields a fixed 0.
  void Calculate(TDozDataValue& CalcResult) override { IntegerType().SetInteger(CalcResult, 0); }
  // Reads the source column from the record buffer itself, so it picks up values that an earlier
  // calculation wrote to the same record. With A = 40, Next(A) gives 41.
  void Calculate(TDozRltnIdx, const uint8_t* RecBuffer, TDozDataValue& CalcResult) override {
    int32_t value = 0;
    FTable->GetInt32(RecBuffer, FFrom, value);
    IntegerType().SetInteger(CalcResult, value + 1);
  }

 private:
  TDozBaseTable*& FTable;
  int16_t FFrom;
};

class CalculatedColumns : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs without the temporary
  // directory or the session. The session must be the first in the list, hence the expected number
  // 1.
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    CreateRelationList();
    CreateSessionList();
    std::unique_ptr<TDozSession> session = std::make_unique<SessionDouble>(FCatalog);
    ASSERT_EQ(1, SessionList()->AddSession(session));
    // Installed before any table exists, because the calculated columns need it to turn their
    // source text into a calculation. "Next(A)" reads column 1; any other text reads column 3,
    // which is B.
    FSession.Services.SetOnCreateCalculation([this](TDozExpressionSyntax, const String& Source) {
      return std::unique_ptr<TDozCalculation>(new TNextCalculation(
          Source, FTable, static_cast<int16_t>(Source == u"Next(A)" ? 1 : 3)));
    });
  }
  // Frees the lists in the reverse order of their creation. Tables made in a test body are locals
  // and are already gone by then.
  void TearDown() override {
    FreeSessionList();
    FreeRelationList();
  }

  // Table A, B = Next(A), C = Next(B): C needs B's new value, so two passes change something.
  std::unique_ptr<TDozBaseTable> MakeTable() {
    // This function returns a value, so it can only use EXPECT; gtest's ASSERT needs a void
    // function. A failed step is reported, but the remaining steps still run.
    auto table = std::make_unique<TDozBaseTable>(FSession.Services);
    FTable = table.get();
    table->SetLevel(6);
    table->SetFileName(FDir.Path("calc.tdbt"));
    table->SetRltnIdx(kOwnTable);
    EXPECT_EQ(0, table->AddColumn(u"A", kColumnTypeInteger, 0, kColumnNullable, u"", u""));
    // Columns are numbered from 1 in the order they are added, so A is 1, C is 2 and B is 3. C is
    // deliberately added ahead of the column it depends on; swapping the two would also break the
    // numbers used in the factory and the tests.
    EXPECT_EQ(0, table->AddColumn(u"C", kColumnTypeInteger, 0, kColumnNullable | kColumnCalcOnWrite,
                                  u"", u"Next(B)"));
    EXPECT_EQ(0, table->AddColumn(u"B", kColumnTypeInteger, 0, kColumnNullable | kColumnCalcOnWrite,
                                  u"", u"Next(A)"));
    table->OpenForTranslate();
    EXPECT_EQ(0, table->NewFile(FSession.Fs, nullptr, nullptr, nullptr));
    return table;
  }

  // Declared first and so destroyed last, after the other members of the fixture.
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
  // One lock and one release are expected for the whole call, however many passes it takes.
  // Locking per pass would record further pairs here.
  EXPECT_EQ((std::vector<std::string>{"WaitReadFiles 7", "EndReadFiles 7"}), FCatalog.Calls);
}

TEST_F(CalculatedColumns, RefusedReadLockComputesNothing) {
  auto table = MakeTable();
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->InitRecord(rec.data(), false));
  table->SetInt32(rec.data(), 1, 40, false);
  // The error text is set by hand because the catalog double merely returns the code.
  // BerechneFormeln must hand that -104 back unchanged.
  FSession.Services.SetLastError(104, {u"lookup"});
  FCatalog.WaitResult = -104;
  TDozCalculationPurposes all;
  all.set();
  EXPECT_EQ(-104, table->BerechneFormeln(rec.data(), all));
  String b;
  EXPECT_EQ(0, table->GetAsStringW(rec.data(), 3, b));  // still null
  // No EndReadFiles may follow, since a lock that was refused must not be released.
  EXPECT_EQ((std::vector<std::string>{"WaitReadFiles 7"}), FCatalog.Calls);
}

class ForeignKeys : public CalculatedColumns {
 protected:
  // people (Id, Name) and films (Id, Title, Person) with films.Person referring to people.Id.
  void MakeTables() {
    {
      // The inner block destroys the closed parent table before films is created, so just its file
      // remains for the tests to open. An ASSERT that fails in here leaves MakeTables but not the
      // calling test.
      TDozBaseTable people(FSession.Services);
      people.SetLevel(6);
      people.SetFileName(FDir.Path("people.tdbt"));
      ASSERT_EQ(0, people.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
      ASSERT_EQ(0, people.AddColumn(u"Name", kColumnTypeString, 30, 0, u"", u""));
      people.OpenForTranslate();
      ASSERT_EQ(0, people.NewFile(FSession.Fs, nullptr, nullptr, nullptr));
      ASSERT_EQ(0, people.Close());
    }
    TDozBaseTable films(FSession.Services);
    films.SetLevel(6);
    films.SetFileName(FDir.Path("films.tdbt"));
    ASSERT_EQ(0, films.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
    ASSERT_EQ(0, films.AddColumn(u"Title", kColumnTypeString, 60, 0, u"", u""));
    ASSERT_EQ(0, films.AddColumn(u"Person", kColumnTypeInteger, 0, kColumnNullable, u"", u""));
    films.OpenForTranslate();
    TDozForeignKeyDefs keys(true);
    // Key "Director" ties films.Person to people.Id. release() gives up the unique pointer's
    // ownership and passes the raw pointer to the list.
    keys.Add(TDozForeignKeyDef::CreateStr(u"Director", u"Person", u"people", u"Id", traNone,
                                          traNone)
                 .release());
    ASSERT_EQ(0, films.NewFile(FSession.Fs, nullptr, nullptr, &keys));
    ASSERT_EQ(0, films.Close());
  }
  // Setup runs only if Open did not fail, so Result holds the code of the last step reached. The
  // table is returned even on failure, which lets the caller check the code and the error message.
  std::unique_ptr<TDozBaseTable> OpenFilmsTable(int16_t& Result) {
    auto films = std::make_unique<TDozBaseTable>(FSession.Services);
    films->SetRights(15);
    films->SetRltnIdx(kOwnTable);
    films->SetFileName(FDir.Path("films.tdbt"));
    Result = films->Open(false);
    if (Result >= 0) Result = films->Setup(false);
    return films;
  }
};

TEST_F(ForeignKeys, ParentTableIsOpenedThroughTheCatalogAndItsIndexBound) {
  MakeTables();
  // Declared before films, so it is destroyed after it; films is given a pointer to this object
  // through the catalog and must not outlive it.
  TDozBaseTable people(FSession.Services);
  // Stands in for the catalog's way of opening a table: "people" becomes people.tdbt in the
  // temporary directory. A null result reports that the parent could not be opened.
  FCatalog.OnOpenTable = [&](const String& Name) -> TDozRelation* {
    people.SetRights(15);
    people.SetFileName(FDir.Path(rtl::ToUtf8(Name) + ".tdbt"));
    return people.Open(false) >= 0 && people.Setup(false) >= 0 ? &people : nullptr;
  };
  int16_t result = 0;
  auto films = OpenFilmsTable(result);
  ASSERT_EQ(0, result) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ((std::vector<std::string>{"OpenTable people"}), FCatalog.Calls);
  ASSERT_EQ(1, films->IntegrityRuleCount());
  const TDozForeignKeyDef* key = films->GetIntegrityRule(0);
  // The test never gives people a number, so the 2 must come from the set-up of films, which is
  // table 1 itself.
  EXPECT_EQ(2, key->ParentRltnIdx);
  // Index numbers start at 0, so a value of 0 or more means that an index was found on that side
  // of the key.
  EXPECT_LE(0, key->ChildIndexNo);
  EXPECT_LE(0, key->ParentIndexNo);
  EXPECT_TRUE(people.Active());
}

TEST_F(ForeignKeys, ParentTableThatCannotBeOpenedFailsTheSetUp) {
  MakeTables();
  int16_t result = 0;
  // OnOpenTable is left unset here, so the catalog supplies no parent. The file people.tdbt does
  // exist, which shows that the set-up depends on the catalog's answer and not on the file being
  // present.
  auto films = OpenFilmsTable(result);
  EXPECT_EQ(-184, result);
  EXPECT_EQ(u"Parent table \"people\" could not be found or opened",
            FSession.Services.LastErrorMsg());
}

}  // namespace
