// Tests of the local session: locations, the control file, single-file databases shared between
// sessions, creating and deleting databases, the station number.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/session/DozLocalSession.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

// Two sessions share one temp directory and one global relation list. The member initializers
// build and initialize both sessions before SetUp runs, so Initialize happens while the list does
// not exist yet. Opening, creating and deleting databases all happen in the test bodies, once the
// list is there.
class LocalSession : public ::testing::Test {
 protected:
  void SetUp() override { CreateRelationList(); }
  // The fixture's members would otherwise be destroyed only after TearDown returns. Resetting both
  // sessions here makes them go while the relation list still exists.
  void TearDown() override {
    Second.reset();
    First.reset();
    FreeRelationList();
  }
  std::unique_ptr<TDozLocalSession> NewSession(int16_t Hdl) {
    // EXPECT is used because gtest's ASSERT macros need a function returning void; a session that
    // fails to initialize is still handed back.
    auto S = std::make_unique<TDozLocalSession>();
    EXPECT_EQ(S->Initialize(Hdl), 0);
    return S;
  }
  String Path(const std::string& Name) const { return FDir.Path(Name); }
  std::string Path8(const std::string& Name) const { return rtl::ToUtf8(FDir.Path(Name)); }
  // Creates the films table inside the directory database Dir.
  void CreateFilmsIn(const std::string& Dir) {
    std::filesystem::create_directories(Path8(Dir));
    // The table file is written by a separate table session, so neither First nor Second has it
    // open or in its catalog afterwards.
    basetabletest::TableSession Maker(99, 50);
    ASSERT_EQ(basetabletest::CreateFilms(Maker, Path(Dir + "/films.tdbt")), 0);
  }

  // Declared ahead of the sessions, so the directory exists before they are built and is removed
  // after them.
  testdir::TempDirectory FDir{"dozsession"};
  std::unique_ptr<TDozLocalSession> First = NewSession(1);
  std::unique_ptr<TDozLocalSession> Second = NewSession(2);
};

TEST_F(LocalSession, LocationsOpenAsTheirKind) {
  std::filesystem::create_directory(Path8("db"));
  { std::ofstream(Path8("db/readme.txt")) << "not an engine file"; }
  struct Case {
    std::string Location;
    int16_t Result;
    std::string OpenedAs;
  } Cases[] = {
      {"db/readme.txt", 0, "db"},  // a file of another kind opens its directory
      {"db", 0, "db"},
      {"db/nothing.xyz", -37, ""},
      {"db/nothing", -37, ""},  // no "nothing.tdbd" either
  };
  for (const Case& C : Cases) {
    // The location has to be set anew for each case, because a successful open replaces it: after
    // "db/readme.txt" the catalog's location is "db".
    First->Catalog().SetLocation(Path(C.Location));
    EXPECT_EQ(First->OpenDb(), C.Result) << C.Location;
    EXPECT_EQ(First->IsOpen(), C.Result == 0) << C.Location;
    if (C.Result == 0) {
      EXPECT_EQ(First->Catalog().Location(), Path(C.OpenedAs));
      EXPECT_EQ(First->Services().DatabaseType(), dbtDbDirectory);
      EXPECT_TRUE(First->Catalog().IsOpen());
    } else {
      // OpenDb returns the error negated while the services keep it positive, so -37 pairs with
      // 37.
      EXPECT_EQ(First->Services().LastErrorCode(), 37) << C.Location;
    }
    // Called after refused opens too, so every case starts from a closed session.
    First->CloseDb();
    EXPECT_FALSE(First->IsOpen());
  }
}

TEST_F(LocalSession, ControlFileIsWrittenOnceWithItsFiftyEightBytes) {
  std::filesystem::create_directory(Path8("films"));
  First->Catalog().SetLocation(Path("films"));
  ASSERT_EQ(First->OpenDb(), 0);
  // The first open writes the control file, named after the directory it lies in: "films" gets
  // "films/films.tdbd".
  EXPECT_EQ(testdir::ReadWholeFile(Path8("films/films.tdbd")),
            "RuzozAZ database control file for directory-based database");
  EXPECT_EQ(std::string(kControlFileText).size(), 58u);
  First->CloseDb();
  { std::ofstream(Path8("films/films.tdbd"), std::ios::trunc) << "kept"; }
  // The file now holds only the four bytes "kept". Reading them back after this open shows that an
  // existing control file is left alone whatever it contains.
  ASSERT_EQ(First->OpenDb(), 0);
  EXPECT_EQ(testdir::ReadWholeFile(Path8("films/films.tdbd")), "kept");
}

TEST_F(LocalSession, ExclusiveSecondOpenOfASingleFileWaitsForTheFirstToClose) {
  ASSERT_EQ(First->CreateDatabase(dbtSingleFile, Path("single"), tmlUnmanaged, temNone, String()), 0);
  EXPECT_TRUE(std::filesystem::exists(Path8("single.tdbd")));
  // The name is given without its extension again; "single.tdbd" already exists, so creation is
  // refused instead of overwriting it.
  EXPECT_EQ(First->CreateDatabase(dbtSingleFile, Path("single"), tmlUnmanaged, temNone, String()), -54);
  First->Catalog().SetLocation(Path("single"));
  ASSERT_EQ(First->OpenDb(), 0);
  EXPECT_EQ(First->Services().DatabaseType(), dbtSingleFile);
  // The location was set as "single"; opening finds the file with the extension added and stores
  // the full name.
  EXPECT_EQ(First->Catalog().Location(), Path("single.tdbd"));
  Second->Catalog().SetLocation(Path("single.tdbd"));
  Second->Catalog().SetExclusive(true);
  EXPECT_EQ(Second->OpenDb(), -130);
  EXPECT_EQ(Second->Services().LastErrorCode(), 130);
  EXPECT_FALSE(Second->IsOpen());
  EXPECT_EQ(Second->OpenDb(), -130);  // the refused attempt holds nothing
  First->CloseDb();
  // Second keeps its location and exclusive flag from the refused attempts, so closing First is
  // the only change that lets this open succeed.
  EXPECT_EQ(Second->OpenDb(), 0);
  // Second has a database open at this point, and the call throws instead of returning a negative
  // code.
  EXPECT_THROW(Second->CreateDatabase(dbtSingleFile, Path("other"), tmlUnmanaged, temNone, String()),
               Exception);
}

// The data file system a session lends its tables passes every sync to the registered one: a
// flush of a single-file database reaches its store, and a directory database syncs in parallel.
TEST_F(LocalSession, LentDataFileSystemPassesSyncsOn) {
  std::filesystem::create_directory(Path8("dir"));
  ASSERT_EQ(First->CreateDatabase(dbtSingleFile, Path("single"), tmlUnmanaged, temNone, String()), 0);
  struct Case {
    const char* Location;
    bool Concurrent;
  } Cases[] = {{"single.tdbd", false}, {"dir", true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Location);
    First->Catalog().SetLocation(Path(C.Location));
    ASSERT_EQ(First->OpenDb(), 0);
    // Fetched after each open, because the answers below depend on the kind of database that is
    // open.
    TdwFileSystem* Data = First->Services().DataFileSystem();
    ASSERT_NE(Data, nullptr);
    // Both stores refuse what they cannot sync; a file system that dropped the call agreed.
    EXPECT_FALSE(Data->FlushFileBuffers(4242));
    EXPECT_EQ(Data->SyncsConcurrently(), C.Concurrent);
    if (C.Concurrent) {
      EXPECT_FALSE(Data->SyncDirectory(Path("no such directory")));
    }
    EXPECT_EQ(First->CloseDb(), 0);
  }
}

TEST_F(LocalSession, CloseDbThenOpenDbInOneSession) {
  CreateFilmsIn("db");
  for (int Round = 0; Round < 2; ++Round) {
    First->Catalog().SetLocation(Path("db"));
    ASSERT_EQ(First->OpenDb(), 0) << Round;
    // The table gets index 1 in both rounds, so closing the database gave its place in the catalog
    // back; a leftover entry would shift the second round's index.
    EXPECT_EQ(First->Catalog().TryOpenTable(u"films", String(), 15, true, false), 1)
        << rtl::ToUtf8(First->Services().LastErrorMsg());
    EXPECT_EQ(First->CloseDb(), 0);
  }
}

TEST_F(LocalSession, StationNumberIsTheConnectionId) {
  for (auto* S : {First.get(), Second.get()}) {
    EXPECT_GE(S->Services().StationId(), 1u);
    // The upper bound is one below the largest int32_t, so the station number stays positive when
    // held as a signed connection id.
    EXPECT_LE(S->Services().StationId(), 2147483646u);
    EXPECT_EQ(static_cast<uint32_t>(S->ConnectionId()), S->Services().StationId());
    EXPECT_EQ(S->Services().StationName(), IntToStr(S->ConnectionId()));
    EXPECT_EQ(S->NewCalculation(tesZuvudOD, u"1")->Kind(), tesZuvudOD);
    // The session's own factory answers a syntax it does not handle with null, not with an error.
    EXPECT_EQ(S->NewCalculation(tesReradUVI, u"1"), nullptr);
  }
  EXPECT_EQ(First->GetCatalog(), &First->Catalog());
  EXPECT_FALSE(First->UserBreak());
  First->OnUserBreak = [] { return true; };
  EXPECT_TRUE(First->UserBreak());
}

TEST_F(LocalSession, ManagedDatabaseWithoutItsSystemTablesIsRefused) {
  // Every session makes a managed database's system tables; when they fail, the database is refused.
  EXPECT_EQ(First->CreateDatabase(dbtDbDirectory, Path("managed"), tmlManaged, temNone, String()), 0);
  // Replaces the step that makes the system tables with one that fails. Its -90 does not reach the
  // caller: CreateDatabase reports -54.
  First->OnCreateSystemTables = [](TDozCatalog&, const String&, TDozEncryptionMethod) {
    return int16_t(-90);
  };
  EXPECT_EQ(First->CreateDatabase(dbtDbDirectory, Path("managed2"), tmlManaged, temNone, String()), -54);
  EXPECT_FALSE(First->IsOpen());
  // The failing hook is still installed, yet an unmanaged database is created. The missing parent
  // "plain" is made along with "deep".
  EXPECT_EQ(First->CreateDatabase(dbtDbDirectory, Path("plain/deep"), tmlUnmanaged, temNone, String()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Path8("plain/deep")));
}

TEST_F(LocalSession, DeleteDatabaseLeavesTheUsersOwnFiles) {
  CreateFilmsIn("db");
  { std::ofstream(Path8("db/letter.txt")) << "mine"; }
  { std::ofstream(Path8("db/filmsabc.txt")) << "mine too"; }
  ASSERT_EQ(First->DeleteDatabase(Path("db"), String()), 0);
  EXPECT_FALSE(First->IsOpen());
  std::set<std::string> Left;
  // The directory itself must survive the deletion, since iterating a missing one throws. The set
  // makes the comparison independent of the listing order.
  for (const auto& E : std::filesystem::directory_iterator(Path8("db")))
    Left.insert(E.path().filename().string());
  EXPECT_EQ(Left, (std::set<std::string>{"letter.txt", "filmsabc.txt"}));
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST(LocalSessionList, SessionsLiveInTheSessionList) {
  CreateSessionList();
  CreateRelationList();
  std::unique_ptr<TDozSession> Session = std::make_unique<TDozLocalSession>();
  // Taken before the list receives the pointer, so the lookup below can be checked to return this
  // very object.
  TDozSession* Raw = Session.get();
  const int16_t Hdl = SessionList()->AddSession(Session);
  ASSERT_GT(Hdl, 0);
  // Initialize needs the handle, which is known only once the list has assigned it.
  EXPECT_EQ(Raw->Initialize(Hdl), 0);
  TDozLocalSession& Local = TDozLocalSession::GetLocalSession(Hdl);
  EXPECT_EQ(&Local, Raw);
  EXPECT_EQ(Local.Handle(), Hdl);
  EXPECT_EQ(Local.Services().SessionHdl(), Hdl);
  EXPECT_EQ(Local.Services().CalcRltnHdl(3), TRelationList::CalcRltnHdl(Hdl, 3));
  try {
    // Hdl is the only session added, so the next handle is free and the lookup must throw. The sum
    // is an int and is cast back to the handle type.
    TDozLocalSession::GetLocalSession(static_cast<int16_t>(Hdl + 1));
    FAIL() << "no session there";
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 105);
  }
  // The session goes before the relation list, the same order the fixture above keeps.
  SessionList()->DeleteSession(Hdl);
  FreeRelationList();
  FreeSessionList();
}

}  // namespace
}  // namespace doz
