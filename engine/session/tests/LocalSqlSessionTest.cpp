// The SQL factories of the local session: SQL text gets the SQL adapters bound to the session's
// catalog, other syntaxes go on to the session's own factories, and uninstalling restores them.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/session/DozLocalSqlSession.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

// Each test starts with a session that has the directory database "db" open, holding a films
// table. Sql stays empty unless a test builds it.
class LocalSqlSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataFuncs();
    CreateRelationList();
    std::filesystem::create_directories(rtl::ToUtf8(FDir.Path("db")));
    {
      // The inner scope ends the maker's table session before the tested session opens the
      // directory.
      basetabletest::TableSession Maker(99, 50);
      ASSERT_EQ(basetabletest::CreateFilms(Maker, FDir.Path("db/films.tdbt")), 0);
    }
    Session = std::make_unique<TDozLocalSession>();
    ASSERT_EQ(Session->Initialize(3), 0);
    Session->Catalog().SetLocation(FDir.Path("db"));
    ASSERT_EQ(Session->OpenDb(), 0);
  }
  void TearDown() override {
    // Sql was built on a reference to the session, so it is released first; the relation list and
    // the data functions are freed only after the session is gone.
    Sql.reset();
    Session.reset();
    FreeRelationList();
    FreeDataFuncs();
  }

  testdir::TempDirectory FDir{"dozsqlsession"};
  std::unique_ptr<TDozLocalSession> Session;
  std::unique_ptr<TDozLocalSqlSession> Sql;
};

TEST_F(LocalSqlSession, SqlTextGetsTheSqlAdaptersOfTheSessionCatalog) {
  const TDozRltnIdx Films =
      Session->Catalog().TryOpenTable(FDir.Path("db/films"), String(), 15, true, false);
  ASSERT_GT(Films, 0) << rtl::ToUtf8(Session->Services().LastErrorMsg());
  TDozAccessor& A = *Session->Catalog().GetAccessor(Films);
  ASSERT_EQ(A.Append(), 0);
  // Column 2 is the Title that the condition and the calculation below read.
  ASSERT_EQ(A.SetAsStringW(2, u"Alien", false), 0);
  ASSERT_EQ(A.Post(), 0) << rtl::ToUtf8(Session->Services().LastErrorMsg());

  // An initialized session compiles SQL text through its hooks.
  std::unique_ptr<TDozCondition> C = Session->Services().CreateCondition(tesReradUVI, u"Title = 'Alien'");
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Syntax(), tesReradUVI);
  // Preparing binds the condition to the films relation; Evaluate then reads whatever record that
  // relation is positioned on, hence First before it.
  C->Prepare(TDozRltnIdxSet(), Films, TDozPrepareOptions());
  ASSERT_EQ(A.First(), 0);
  EXPECT_TRUE(C->Evaluate());
  std::unique_ptr<TDozCalculation> Calc = Session->Services().CreateCalculation(u"Title || '!'", 6);
  ASSERT_NE(Calc, nullptr);
  Calc->Prepare(Films, TDozPrepareOptions());
  TDozDataValue V;
  Calc->Calculate(V);
  String Text;
  Calc->ResultType()->ConvertToString(V, Text);
  // The value is released through its type only after its text has been copied out.
  Calc->ResultType()->DoneValue(V);
  EXPECT_EQ(Text, u"Alien!");
  // Procedural texts go on to the session's own factory.
  EXPECT_EQ(Session->Services().CreateCondition(tesZuvudOD, u"Title = 'Alien'")->Syntax(), tesZuvudOD);
}

TEST_F(LocalSqlSession, UninstallPutsTheSessionsOwnFactoriesBack) {
  // Built on the session from SetUp, which is already initialized and open.
  Sql = std::make_unique<TDozLocalSqlSession>(*Session);
  Sql->Install();
  EXPECT_NE(Session->Services().CreateCondition(tesReradUVI, u"Id > 0"), nullptr);
  Sql->Uninstall();
  // The same text that compiled a moment ago now gives null: the factory put back declines this
  // syntax.
  EXPECT_EQ(Session->Services().CreateCondition(tesReradUVI, u"Id > 0"), nullptr);
}

}  // namespace
}  // namespace doz
