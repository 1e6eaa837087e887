// Tests of the catalog: opening tables by name, the registry's 254 relation indexes, closing
// and reopening, group locks, the accessor set's saved state and link texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/access/DozCatalog.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/access/tests/AccessTestSupport.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

using namespace basetabletest;
using relationtest::TMemoryRelation;

// A memory relation that reports the order in which its read access is given back, and can be
// told to fail giving it back.
class TLoggingRelation : public TMemoryRelation {
 public:
  // The log belongs to the fixture, and several relations write into the same one, so their order
  // of release can be compared.
  TLoggingRelation(TDozServices& Services, const String& Name, std::vector<String>& Log)
      : TMemoryRelation(Services, Name, 6), FLog(Log) {}
  // The lock is given back before the made-up failure is returned, so a test can tell a failed
  // answer from a lock that was kept.
  int16_t EndRead() override {
    FLog.push_back(Name());
    TMemoryRelation::EndRead();
    return FailEndWith;
  }
  int16_t ReadLocks() { return CountReadLocks(); }
  int16_t FailEndWith = 0;

 private:
  std::vector<String>& FLog;
};

// Gives each test a session, a temporary directory and a catalog. Tables come either from real
// files made by CreateFilms or from AddMemory, which puts logging relations into the catalog
// without files.
class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override { CreateRelationList(); }
  void TearDown() override {
    // Freeing the catalog first takes its relations away while the global list still exists, and
    // while the log they refer to still lives.
    Catalog.reset();
    FreeRelationList();
  }
  String Path(const std::string& Name) const { return FDir.Path(Name); }
  // With EnumNames, a second column of that enumeration type.
  TLoggingRelation& AddMemory(const String& Name, const String& EnumNames = String()) {
    auto R = std::make_unique<TLoggingRelation>(FSession.Services, Name, Log);
    R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    if (!EnumNames.empty())
      R->AddColumn(u"Kind", TDozDataType::GetEnumType(true, false, EnumNames, u',', u'"', 6));
    R->SetRights(kRightsAccessMask);
    EXPECT_EQ(R->Open(false), 0);
    // The catalog takes over the relation, so the reference returned is good only until the
    // relation is closed there.
    TLoggingRelation& Ref = *R;
    EXPECT_GT(Catalog->AddRelation(std::move(R)), 0);
    return Ref;
  }

  testdir::TempDirectory FDir{"dozcatalog"};
  TableSession FSession{4711};
  std::unique_ptr<TDozCatalog> Catalog = std::make_unique<TDozCatalog>(FSession.Services);
  std::vector<String> Log;
};

TEST_F(CatalogFixture, TablesOpenByNameOnce) {
  ASSERT_EQ(CreateFilms(FSession, Path("films.tdbt")), 0);
  Catalog->Open();
  // The path is given without an extension, and the catalog finds films.tdbt. Asking again answers
  // the same index, while OpenTable refuses a table that is already open with -35.
  const TDozRltnIdx Films = Catalog->TryOpenTable(Path("films"), String(), 15, true, false);
  ASSERT_EQ(Films, 1) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ(Catalog->TryOpenTable(Path("films"), String(), 15, true, false), 1);
  EXPECT_EQ(Catalog->OpenTable(Path("films"), String(), 15, true, false, false), -35);
  EXPECT_EQ(Catalog->FindRltnIdx(u"FILMS"), 1);
  EXPECT_EQ(Catalog->GetAccessor(1)->RecordNo(), -1);  // empty table: before the first record
  EXPECT_EQ(Catalog->GetAccessor(1)->Name(), u"Session_Default");
  EXPECT_EQ(RelationList()->GetRelation(Catalog->CalcRltnHdl(1)), Catalog->GetRelation(1));
  // A missing table fails alike with and without its extension, and neither attempt leaves an
  // entry in the catalog.
  struct Case {
    std::string Name;
  } Missing[] = {{"nothere"}, {"nothere.tdbt"}};
  for (const Case& C : Missing) {
    EXPECT_EQ(Catalog->TryOpenTable(Path(C.Name), String(), 15, true, false), -37) << C.Name;
    EXPECT_EQ(FSession.Services.LastErrorCode(), 37);
  }
  EXPECT_EQ(Catalog->GetRelationCount(), 1);
}

TEST_F(CatalogFixture, UnlockThreadGivesIdleLocksBackToAnotherSession) {
  ASSERT_EQ(CreateFilms(FSession, Path("films.tdbt")), 0);
  Catalog->Open();
  ASSERT_EQ(Catalog->TryOpenTable(Path("films"), String(), 15, true, false), 1);
  TDozAccessor* A = Catalog->GetAccessor(1);
  ASSERT_EQ(A->Append(), 0);
  ASSERT_EQ(A->Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  TableSession Other(4712, 2);
  auto Table = OpenFilms(Other, Path("films.tdbt"));
  ASSERT_NE(Table, nullptr);
  // Nothing here asks the first session for its lock, so CheckWrite is tried again until that
  // session has given it back. The successful try takes the write lock, which EndWrite then
  // returns.
  EXPECT_TRUE(WaitFor([&] { return Table->CheckWrite() == 0; }, 5));
  Table->EndWrite();
  EXPECT_EQ(Table->RecordCount(), 1);
}

TEST_F(CatalogFixture, EachGeneratedSystemTableIsServedByTheHookWhenNoFileHoldsIt) {
  std::set<String> Asked;
  Catalog->Hooks.OpenSystemTable = [&](const String& Name) {
    Asked.insert(Name);
    // The hook notes the name and answers -37, so no system table is opened and the set holds just
    // what was asked for.
    return TDozRltnIdx{-37};
  };
  const char16_t* const Names[] = {
      u"sys_UserTables",           u"sys_UserColumns",          u"sys_UserTableConstraints",
      u"sys_UserKeyColumns",       u"sys_UserCheckConstraints", u"sys_UserReferentialConstraints",
      u"sys_UserIndexes",          u"sys_UserIndexColumns"};
  for (const char16_t* Name : Names) Catalog->TryOpenTable(Name, String(), 15, true, false);
  EXPECT_EQ(Asked, std::set<String>(std::begin(Names), std::end(Names)));
  Asked.clear();
  EXPECT_EQ(Catalog->TryOpenTable(u"sys_UserViews", String(), 15, true, false), -37);
  EXPECT_TRUE(Asked.empty()) << "not a generated system table";
}

TEST_F(CatalogFixture, DatIsPreferredOverTdbt) {
  ASSERT_EQ(CreateFilms(FSession, Path("customer.tdbt")), 0);
  ASSERT_EQ(CreateFilms(FSession, Path("customer.dat")), 0);
  Catalog->Open();
  const TDozRltnIdx Idx = Catalog->TryOpenTable(Path("customer"), String(), 15, true, false);
  ASSERT_GT(Idx, 0);
  EXPECT_EQ(Catalog->GetRelation(Idx)->FullName(), u"customer.dat");
}

TEST_F(CatalogFixture, The255thTableGives94UntilTablesAreFreed) {
  ASSERT_EQ(CreateFilms(FSession, Path("films.tdbt")), 0);
  Catalog->Open();
  std::vector<std::unique_ptr<TDozAccessor>> Holders;
  // Each accessor held here keeps its relation in use. All 254 indexes are then taken by relations
  // that cannot be closed, so a free index is answered as 0 and the next table gets -94.
  for (int I = 1; I <= 254; ++I) {
    TLoggingRelation& R = AddMemory(Format(u"T%d.dat", {I}));
    Holders.push_back(std::make_unique<TDozAccessor>(R, u"Holder"));
  }
  EXPECT_EQ(Catalog->GetFreeRltnIdx(), 0);
  EXPECT_EQ(Catalog->TryOpenTable(Path("films"), String(), 15, true, false), -94);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 94);
  EXPECT_EQ(Catalog->TryCloseRelation(5, false, true), -175);
  Holders.clear();
  // With the accessors gone, the open call closes the unused relations to make room. All 254 go,
  // since films gets index 1 and that is also the highest index.
  const TDozRltnIdx Films = Catalog->TryOpenTable(Path("films"), String(), 15, true, false);
  EXPECT_EQ(Films, 1);
  EXPECT_EQ(Catalog->GetMaxRltnIdx(), 1);
}

TEST_F(CatalogFixture, CloseLeavesTheSlotsForTheNextOpen) {
  ASSERT_EQ(CreateFilms(FSession, Path("films.tdbt")), 0);
  // The second round shows that Close gives the index back and can be followed by another Open.
  for (int Round = 0; Round < 2; ++Round) {
    Catalog->Open();
    EXPECT_TRUE(Catalog->IsOpen());
    EXPECT_EQ(Catalog->TryOpenTable(Path("films"), String(), 15, true, false), 1) << Round;
    Catalog->Close();
    EXPECT_FALSE(Catalog->IsOpen());
    EXPECT_EQ(Catalog->GetRelation(1), nullptr);
    EXPECT_EQ(RelationList()->GetRelation(Catalog->CalcRltnHdl(1)), nullptr);
  }
}

TEST_F(CatalogFixture, PasswordCallbackIsAskedWhileTheKeyIsRefused) {
  {
    // The encrypted table is made in its own block so that the maker is closed and destroyed
    // before the catalog opens the file.
    TDozBaseTable Maker(FSession.Services);
    Maker.SetLevel(6);
    Maker.SetFileName(Path("secret.tdbt"));
    Maker.SetEncryptionMethod(temBlowfish);
    Maker.SetKey(u"Titok");
    ASSERT_EQ(Maker.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""), 0);
    Maker.OpenForTranslate();
    ASSERT_EQ(Maker.NewFile(FSession.Fs, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Maker.Close(), 0);
  }
  Catalog->Open();
  // Without a callback the refused key is the answer.
  EXPECT_EQ(Catalog->TryOpenTable(Path("secret"), String(), 15, true, false), -38);
  std::vector<String> Offered = {u"wrong", u"Titok"};
  int Asked = 0;
  // Key arrives as a buffer of 256 characters filled with X and ending in a zero. The callback
  // writes over its start and returns 0, or returns 1 to decline.
  FSession.Services.SetPasswordCallback([&](int16_t Hdl, const String& Table, String& Key) {
    EXPECT_EQ(Hdl, 1);
    EXPECT_EQ(Table, Path("secret"));
    EXPECT_EQ(Key.size(), 256u);
    EXPECT_EQ(Key.substr(0, 3), u"XXX");
    EXPECT_EQ(Key[255], u'\0');
    if (Asked >= static_cast<int>(Offered.size())) return 1;  // declines
    const String Text = Offered[static_cast<size_t>(Asked++)];
    std::copy(Text.begin(), Text.end(), Key.begin());
    // Without this zero the filler would count as part of the key: Titok needs one at position 5.
    Key[Text.size()] = u'\0';
    return 0;
  });
  EXPECT_EQ(Catalog->TryOpenTable(Path("secret"), String(), 15, true, false), 1);
  EXPECT_EQ(Asked, 2);
  // An open table would be answered without its key being asked for, so it is closed first. The
  // callback holds Offered and Asked by reference, so the new values reach it. It offers one wrong
  // key, declines the second time, and the open ends with -38.
  Catalog->CloseRelations(AllRltnIdxSet());
  Offered = {u"wrong"};
  Asked = 0;
  EXPECT_EQ(Catalog->TryOpenTable(Path("secret"), String(), 15, true, false), -38);
  EXPECT_EQ(Asked, 1);
}

TEST_F(CatalogFixture, GroupReadLockGivesBackInReverseOrder) {
  TLoggingRelation& A = AddMemory(u"A.dat");
  TLoggingRelation& B = AddMemory(u"B.dat");
  TLoggingRelation& C = AddMemory(u"C.dat");
  C.FailLocksWith = -105;
  TDozRltnIdxVector V;
  V.fill(-1);
  V[0] = 1;
  V[1] = 0;  // passed over, not an end
  V[2] = 2;
  V[3] = 3;
  // A and B are locked before C refuses with -105, so B and then A are given back, and no lock
  // remains.
  EXPECT_EQ(Catalog->AcquireReadLocks(V), -105);
  EXPECT_EQ(Log, (std::vector<String>{u"B", u"A"}));
  EXPECT_EQ(A.ReadLocks() + B.ReadLocks() + C.ReadLocks(), 0);
  // A vector that starts with -1 takes nothing.
  TDozRltnIdxVector Empty;
  Empty.fill(-1);
  EXPECT_EQ(Catalog->AcquireReadLocks(Empty), 0);
}

TEST_F(CatalogFixture, EndReadFilesGivesBackEveryLockAndAnswersTheFirstFailure) {
  TLoggingRelation& A = AddMemory(u"A.dat");
  TLoggingRelation& B = AddMemory(u"B.dat");
  TLoggingRelation& C = AddMemory(u"C.dat");
  TDozRltnIdxSet Set;
  for (int I : {1, 2, 3}) IncludeRltnIdx(Set, I);
  ASSERT_EQ(Catalog->WaitReadFiles(Set), 0);
  B.FailEndWith = -91;
  C.FailEndWith = -92;
  // All three relations are released although two of them report a failure. The answer is B's -91,
  // because B comes before C.
  EXPECT_EQ(Catalog->EndReadFiles(Set), -91);
  EXPECT_EQ(A.ReadLocks() + B.ReadLocks() + C.ReadLocks(), 0);
}

TEST_F(CatalogFixture, FindFieldAndEnumValues) {
  AddMemory(u"Orders.dat");
  AddMemory(u"Customers.dat");
  TDozRltnIdxSet Set;
  IncludeRltnIdx(Set, 2);
  TDozRltnIdx Idx = 0;
  int16_t No = 0;
  EXPECT_TRUE(Catalog->FindField(u"Customers.Id", Set, false, Idx, No));
  EXPECT_EQ(Idx, 2);
  EXPECT_FALSE(Catalog->FindField(u"Orders.Id", Set, false, Idx, No));
  IncludeRltnIdx(Set, 1);
  // Both relations have an Id column. Without a table name the lower index wins, and letter case
  // makes no difference.
  EXPECT_TRUE(Catalog->FindField(u"id", Set, false, Idx, No));
  EXPECT_EQ(Idx, 1);
  EXPECT_EQ(No, 1);
}

TEST_F(CatalogFixture, EnumValuesPreferThePrimaryRelation) {
  AddMemory(u"Low.dat", u"Comedy,Drama");
  AddMemory(u"High.dat", u"Drama,Comedy");
  TDozRltnIdxSet Both;
  IncludeRltnIdx(Both, 1);
  IncludeRltnIdx(Both, 2);
  // Drama is value 2 in Low.dat and value 1 in High.dat. Without a primary relation index 1 is
  // asked first, which gives 2, and with High.dat as primary the answer is 1. An unknown name
  // gives 0.
  EXPECT_EQ(Catalog->GetEnumValue(u"Drama", Both, 0), 2);
  EXPECT_EQ(Catalog->GetEnumValue(u"Drama", Both, 2), 1);
  EXPECT_EQ(Catalog->GetEnumValue(u"Western", Both, 2), 0);
}

TEST_F(CatalogFixture, ChainsNameRegisteredRelationsAndTheirColumns) {
  AddMemory(u"A.dat", u"x,y");  // two columns
  const uint8_t Hdl = static_cast<uint8_t>(Catalog->CalcRltnHdl(1));
  // Each link takes three bytes, beginning with the relation's handle and the column number. The
  // second argument of TestChain picks the link, counted from 0.
  const TDirektChain Chain = {Hdl, 2, 0, Hdl, 3, 0};
  EXPECT_TRUE(Catalog->TestChain(Chain, 0));
  EXPECT_FALSE(Catalog->TestChain(Chain, 1));  // column 3 is beyond the count
  // Column 0 does not exist, since numbering starts at 1, and no relation here has the handle 9.
  EXPECT_FALSE(Catalog->TestChain(TDirektChain{Hdl, 0, 0}, 0));
  EXPECT_FALSE(Catalog->TestChain(TDirektChain{9, 1, 0}, 0));
}

TEST_F(CatalogFixture, AliasKeepsItsBaseOpen) {
  TLoggingRelation& Base = AddMemory(u"Films.dat");
  // The alias takes an index of its own but works on the base relation, so the base answers -175
  // until the alias is closed.
  const TDozRltnIdx Alias = Catalog->OpenVirtualRelation(u"F2", Base);
  ASSERT_EQ(Alias, 2);
  EXPECT_EQ(Catalog->FindRltnIdx(u"F2"), 2);
  EXPECT_EQ(Catalog->CountVirtualRelations(1), 1);
  EXPECT_EQ(Catalog->TryCloseRelation(1, false, true), -175);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 175);
  EXPECT_EQ(Catalog->CloseRelation(2, false, true), 0);
  EXPECT_EQ(Catalog->TryCloseRelation(1, false, true), 0);
  EXPECT_EQ(Catalog->GetMaxRltnIdx(), 0);
}

TEST_F(CatalogFixture, AccessorSetStateRoundTrip) {
  std::vector<std::unique_ptr<accesstest::TIndexedRelation>> Tables;
  TDozAccessorSet Set(*Catalog, false);
  for (int I = 0; I < 2; ++I) {
    auto T = accesstest::MakeFixtureTable(FSession.Services, 20, Format(u"/db/T%d.tdbt", {I}));
    T->SetRltnIdx(static_cast<TDozRltnIdx>(I + 3));
    Set.AddAccessor(std::make_unique<TDozAccessor>(*T, u"Set"));
    Tables.push_back(std::move(T));
  }
  EXPECT_EQ(Set.PrimaryRltnIdx(), 3);
  // An index that is not in the set is answered with the count, one past the last position.
  EXPECT_EQ(Set.RltnPosFromRltnIdx(9), Set.AccessorCount());
  Set.GetAccessor(3)->GotoRecord(5);
  Set.GetAccessor(4)->GotoRecord(17);
  TDozStack& Stack = FSession.Services.Stack();
  Set.PushEasyState(Stack);
  // Everything saved is now changed: both positions, the primary relation and the accessors
  // themselves.
  Set.GetAccessor(3)->Last();
  Set.GetAccessor(4)->ToBoT();
  Set.SetPrimaryRltnIdx(4);
  Set.DeleteAccessor(3);
  // The deleted accessor's state is not on the stack any more: add it back first.
  Set.AddAccessor(std::make_unique<TDozAccessor>(*Tables[0], u"Set"));
  Set.GetAccessor(3)->GotoRecord(5);
  Set.PopEasyState(Stack);
  // The saved order comes back as well. The accessor added again stood behind that of relation 4,
  // yet relation 3 leads the vector.
  EXPECT_EQ(Set.PrimaryRltnIdx(), 3);
  EXPECT_EQ(Set.AccessorCount(), 2);
  EXPECT_EQ(Set.RltnIdxVector()[0], 3);
  EXPECT_EQ(Set.GetAccessor(3)->RecordNo(), 5);
  EXPECT_EQ(Set.GetAccessor(4)->RecordNo(), 17);
  EXPECT_EQ(Stack.GetStackPosition(), nullptr);
}

TEST_F(CatalogFixture, LinkTextsAreSplitByTheScanner) {
  String L, R, LS, RS;
  EXPECT_EQ(Catalog->SplitLink(u"Orders[CustomerId]=Customers[Id]", L, R, LS, RS), 0);
  EXPECT_EQ(L, u"Orders");
  EXPECT_EQ(R, u"Customers");
  EXPECT_EQ(LS, u"CustomerId");
  EXPECT_EQ(RS, u"Id");
  // Without the equals sign the text is refused with error 56.
  EXPECT_EQ(Catalog->SplitLink(u"Orders[Id]Customers[Id]", L, R, LS, RS), -56);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 56);
  EXPECT_EQ(TDozCatalog::ComposeLink(u"A", u"B", u"x", u"y"), u"A[x]=B[y]");
}

}  // namespace
}  // namespace doz
namespace doz {
namespace {

// A catalog without the registration services still deletes a temporary table's files when it
// closes the table; an ordinary table keeps them.
TEST_F(CatalogFixture, ClosingATemporaryTableDeletesItsFiles) {
  Catalog->Open();
  FSession.Services.SetPrivateDir(FDir.Path(""));
  TDozColumnDefs Columns;
  Columns.Add(TDozColumnDef::CreateColumnDef(
      u"A", TDozDataType::GetDataType(kColumnTypeInteger, true, 6), kColumnNullable));
  // The files go in both rounds, whether or not the close also removes the relation from the
  // catalog.
  for (const bool Remove : {true, false}) {
    SCOPED_TRACE(Remove);
    const TDozRltnIdx Temp = TDozTableDefinition(*Catalog).CreateAndOpenTempTable(u"Scratch", Columns);
    ASSERT_GT(Temp, 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    TStringList Files;
    dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Temp))->GetFileNames(Files);
    ASSERT_GE(Files.Count(), 1);
    for (int32_t I = 0; I < Files.Count(); ++I)
      EXPECT_TRUE(std::filesystem::exists(rtl::ToUtf8(Files[I]))) << rtl::ToUtf8(Files[I]);
    // Its names are taken as spelt until its files are gone (no other letter case is found).
    const String Stem = Files[0].substr(0, Files[0].size() - 5);  // without ".tdbt"
    // The stray file differs from the table's own name only in letter case. While the names are
    // reserved, ResolveName must not answer it, and once the table is closed it does.
    std::ofstream(rtl::ToUtf8(Stem + u".TDBX")) << "stray";
    EXPECT_EQ(os::ResolveName(Stem + u".tdbx"), Stem + u".tdbx");
    EXPECT_EQ(Catalog->CloseRelation(Temp, false, Remove), 0);
    for (int32_t I = 0; I < Files.Count(); ++I)
      EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(Files[I]))) << rtl::ToUtf8(Files[I]);
    EXPECT_EQ(os::ResolveName(Stem + u".tdbx"), Stem + u".TDBX");
    // A close without removal leaves the relation in its slot, so it has to be freed by hand.
    if (!Remove) Catalog->FreeRelation(Temp);
  }
  ASSERT_EQ(CreateFilms(FSession, Path("films.tdbt")), 0);
  const TDozRltnIdx Films = Catalog->TryOpenTable(Path("films"), String(), 15, true, false);
  ASSERT_GT(Films, 0);
  EXPECT_EQ(Catalog->CloseRelation(Films, false, true), 0);
  EXPECT_TRUE(std::filesystem::exists(rtl::ToUtf8(Path("films.tdbt"))));
}

}  // namespace
}  // namespace doz
namespace doz {
namespace {

// A bare table name is a table of the database wherever the process runs.
TEST_F(CatalogFixture, BareNameOpensTheTableInTheLocation) {
  ASSERT_EQ(CreateFilms(FSession, Path("films.tdbt")), 0);
  // If the process ran in the database directory, the bare name could be found there even without
  // SetLocation.
  ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(FDir.Path8()));
  Catalog->SetLocation(FDir.Path(""));
  Catalog->Open();
  const TDozRltnIdx Films = Catalog->TryOpenTable(u"films", String(), 15, true, false);
  ASSERT_GT(Films, 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ(dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Films))->FileName(), Path("films.tdbt"));
  EXPECT_EQ(Catalog->TryOpenTable(u"films", String(), 15, true, false), Films);
  EXPECT_EQ(Catalog->OpenTable(u"nofilms", String(), 15, true, false, false), -37);
}

}  // namespace
}  // namespace doz
