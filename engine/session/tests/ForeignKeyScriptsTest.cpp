// Foreign keys whatever happens to be open, against SQLite with PRAGMA foreign_keys = ON: each
// script runs on both, its tables closed between statements where it says so (the session ends
// and a new one opens the database), a child held open by another session only, or read in this
// one first. Every statement must succeed on both or fail on both (the engine with the error the
// step names), and every table must end with the same rows. A step where the two differ by
// design runs on the engine alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlTestSupport.h"

namespace doz {
namespace {

// A step: a statement and the engine error it must fail with (0: it succeeds); or "reopen"
// (this session ends, a new one opens the database: every table closed), "other <t>" (another
// session opens table t and holds it open to the end of the script).
struct TStep {
  // Both engines get this SQL text unchanged, so it has to be valid in both dialects unless
  // EngineOnly is set.
  const char* Text;
  // The code is compared with LastErrorCode of the engine's session. SQLite is only checked for
  // having failed too, since its codes are its own.
  int16_t Refused = 0;
  // SQLite never sees such a step, so one that succeeds and changes a table listed in Tables would
  // make the final comparison fail.
  bool EngineOnly = false;  // the dialects differ here by design
};

struct TScript {
  const char* Name;
  std::vector<TStep> Steps;
  // Each table named here must still exist on both sides when the script ends. An empty list
  // compares nothing, as in the script that drops both tables.
  std::vector<const char*> Tables;  // compared at the end
};

constexpr const char* kParent = "CREATE TABLE p (k INTEGER NOT NULL, v INTEGER, PRIMARY KEY (k))";
constexpr const char* kChild =
    "CREATE TABLE c (id INTEGER NOT NULL, pk INTEGER, PRIMARY KEY (id), FOREIGN KEY (pk) "
    "REFERENCES p (k))";
// The columns match those of kChild, so kRows fits either child table.
constexpr const char* kCascadingChild =
    "CREATE TABLE c (id INTEGER NOT NULL, pk INTEGER, PRIMARY KEY (id), FOREIGN KEY (pk) "
    "REFERENCES p (k) ON DELETE CASCADE ON UPDATE CASCADE)";
// Parents come first because the child rows name them. Parent 1 is named by children 1 and 2,
// parent 2 by nobody, and child 3 has a NULL key that names no parent. So without cascading,
// deleting k = 1 is refused with 180 while deleting k = 2 succeeds.
constexpr const char* kRows[] = {
    "INSERT INTO p (k, v) VALUES (1, 10)", "INSERT INTO p (k, v) VALUES (2, 20)",
    "INSERT INTO c (id, pk) VALUES (1, 1)", "INSERT INTO c (id, pk) VALUES (2, 1)",
    "INSERT INTO c (id, pk) VALUES (3, NULL)"};

// Puts the two CREATE statements and the inserts of kRows before the script's own steps. The
// parent is created before the child that references it.
std::vector<TStep> With(const char* Child, std::vector<TStep> Then) {
  std::vector<TStep> Steps{{kParent}, {Child}};
  for (const char* Row : kRows) Steps.push_back({Row});
  Steps.insert(Steps.end(), Then.begin(), Then.end());
  return Steps;
}

// GoogleTest finds this overload through the namespace of TScript and prints the name instead of
// the raw bytes of the parameter.
void PrintTo(const TScript& Script, std::ostream* Out) {
  *Out << Script.Name;
}

// Error 179 is expected where a child row names a parent that is not there, and 180 where a parent
// is still named. In the cascading update, changing k from 1 to 7 moves children 1 and 2 to pk 7,
// so a later child with pk 1 is refused with 179.
std::vector<TScript> Scripts() {
  return {
      {"DropOfAParentAClosedChildNames",
       With(kChild, {{"reopen"},
                     {"DROP TABLE p", 180},
                     {"reopen"},
                     {"INSERT INTO c (id, pk) VALUES (4, 2)"}}),
       {"p", "c"}},
      {"DropOfAParentAnOpenChildNames",
       With(kChild, {{"SELECT * FROM c"}, {"DROP TABLE p", 180}}),
       {"p", "c"}},
      {"DropOfAParentAnEmptyChildNames",
       {{kParent},
        {kChild},
        {"reopen"},
        {"DROP TABLE p", 180, true},
        {"reopen"},
        {"SELECT * FROM c"}},
       {"c"}},
      {"DropOfAChildThenOfItsParent",
       With(kChild, {{"reopen"}, {"DROP TABLE c"}, {"DROP TABLE p"}}),
       {}},
      {"DeleteOfANamedParentWithTheChildClosed",
       With(kChild,
            {{"reopen"}, {"DELETE FROM p WHERE k = 1", 180}, {"DELETE FROM p WHERE k = 2"}}),
       {"p", "c"}},
      {"KeyUpdateOfANamedParentWithTheChildClosed",
       With(kChild, {{"reopen"},
                     {"UPDATE p SET k = 5 WHERE k = 1", 180},
                     {"UPDATE p SET v = 11 WHERE k = 1"},
                     {"UPDATE p SET k = 6 WHERE k = 2"}}),
       {"p", "c"}},
      {"DeleteOfANamedParentWithTheChildOpenInAnotherSession",
       With(kChild, {{"reopen"},
                     {"other c"},
                     {"DELETE FROM p WHERE k = 1", 180},
                     {"DELETE FROM p WHERE k = 2"},
                     {"reopen"},
                     {"DELETE FROM p WHERE k = 1", 180}}),
       {"p", "c"}},
      {"DeleteOfANamedParentAfterAReadOfTheChild",
       With(kChild, {{"reopen"}, {"SELECT * FROM c"}, {"DELETE FROM p WHERE k = 1", 180}}),
       {"p", "c"}},
      {"CascadingDeleteWithTheChildClosed",
       With(kCascadingChild, {{"reopen"}, {"DELETE FROM p WHERE k = 1"}, {"reopen"}}),
       {"p", "c"}},
      {"CascadingUpdateWithTheChildClosed",
       With(kCascadingChild, {{"reopen"},
                              {"UPDATE p SET k = 7 WHERE k = 1"},
                              {"reopen"},
                              {"INSERT INTO c (id, pk) VALUES (4, 1)", 179}}),
       {"p", "c"}},
      {"CascadingDeleteWithTheChildOpenInAnotherSession",
       With(kCascadingChild, {{"reopen"}, {"other c"}, {"DELETE FROM p WHERE k = 1"}}),
       {"p", "c"}},
      {"ARowNamingItself",
       {{"CREATE TABLE emp (id INTEGER NOT NULL, boss INTEGER, PRIMARY KEY (id), "
         "FOREIGN KEY (boss) REFERENCES emp (id))"},
        {"INSERT INTO emp (id, boss) VALUES (4, 4)"},
        {"INSERT INTO emp (id, boss) VALUES (5, 4)"},
        {"INSERT INTO emp (id, boss) VALUES (6, 7)", 179},
        {"DELETE FROM emp WHERE id = 4", 180},
        {"UPDATE emp SET boss = 5 WHERE id = 5"},
        {"reopen"},
        {"DELETE FROM emp WHERE id = 4"},
        {"INSERT INTO emp (id, boss) VALUES (8, 8)"},
        {"UPDATE emp SET id = 9, boss = 9 WHERE id = 8"}},
       {"emp"}},
      {"AKeyWithoutParentColumnsNamesThePrimaryKey",
       {{"CREATE TABLE emp2 (id INTEGER NOT NULL, boss INTEGER, PRIMARY KEY (id), FOREIGN KEY "
         "(boss) REFERENCES emp2)"},
        {"CREATE TABLE dept (dn INTEGER NOT NULL, head INTEGER, PRIMARY KEY (dn), FOREIGN KEY "
         "(head) REFERENCES emp2)"},
        {"INSERT INTO emp2 (id, boss) VALUES (1, NULL)"},
        {"INSERT INTO emp2 (id, boss) VALUES (2, 1)"},
        {"INSERT INTO emp2 (id, boss) VALUES (3, 9)", 179},
        {"reopen"},
        {"INSERT INTO dept (dn, head) VALUES (1, 2)"},
        {"INSERT INTO dept (dn, head) VALUES (2, 5)", 179},
        {"reopen"},
        {"DELETE FROM emp2 WHERE id = 2", 180},
        {"CREATE TABLE nokey (a INTEGER)"},
        {"CREATE TABLE refs (b INTEGER, FOREIGN KEY (b) REFERENCES nokey)", 6, true}},
       {"emp2", "dept"}},
  };
}

// The rows of a query on SQLite as "a|b" texts (NULL as nothing).
std::vector<String> SqliteRows(sqlite3* Db, const std::string& Text) {
  std::vector<String> Rows;
  sqlite3_stmt* S = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(Db, Text.c_str(), -1, &S, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
  // When preparing failed, S is null and the result is simply empty, because EXPECT records the
  // failure without leaving the function.
  while (S != nullptr && sqlite3_step(S) == SQLITE_ROW) {
    std::string Row;
    for (int C = 0; C < sqlite3_column_count(S); ++C) {
      if (C > 0) Row += "|";
      // For NULL, sqlite3_column_text returns a null pointer, which must not be appended to a
      // string. The separator is already written, so the row (3, NULL) becomes "3|".
      if (sqlite3_column_type(S, C) != SQLITE_NULL)
        Row += reinterpret_cast<const char*>(sqlite3_column_text(S, C));
    }
    Rows.push_back(rtl::FromUtf8(Row));
  }
  // An unfinalized statement would keep sqlite3_close from closing the connection. Finalizing null
  // does nothing.
  sqlite3_finalize(S);
  // Without ORDER BY the row order is not defined, so both sides sort their row texts before
  // comparing. Duplicate rows stay, so their number counts too.
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// Holds the two databases a script runs on. The engine's session is replaced at each "reopen",
// while the SQLite connection stays the same from SetUp to TearDown.
class ForeignKeyScripts : public ::testing::TestWithParam<TScript> {
 protected:
  void SetUp() override {
    // The lists must exist before NewSession, which adds its session to SessionList(). TearDown
    // frees them in the reverse order.
    RegisterDataFuncs();
    CreateRelationList();
    CreateSessionList();
    FSession = NewSession(true);
    ASSERT_NE(FSession, nullptr);
    ASSERT_EQ(sqlite3_open(":memory:", &FSqlite), SQLITE_OK);
    // SQLite leaves foreign keys unenforced by default, and the setting belongs to the connection.
    // Without it, the steps that expect a refusal would succeed there.
    ASSERT_EQ(sqlite3_exec(FSqlite, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(FSqlite);
    FreeSessionList();
    FreeRelationList();
    FreeDataFuncs();
  }

  // A session on the database (made first when Create); null when it does not open.
  TDozLocalSession* NewSession(bool Create) {
    // The raw pointer is taken before AddSession gets Owned, so the session stays reachable as a
    // TDozLocalSession whatever happens to Owned.
    std::unique_ptr<TDozSession> Owned = std::make_unique<TDozLocalSession>();
    auto* S = static_cast<TDozLocalSession*>(Owned.get());
    const int16_t Hdl = SessionList()->AddSession(Owned);
    // Only a handle above 0 counts as added. The short circuit keeps S untouched when the list
    // refused the session.
    if (Hdl <= 0 || S->Initialize(Hdl) != 0) return nullptr;
    if (Create &&
        S->CreateDatabase(dbtDbDirectory, FDir.Path("db"), tmlUnmanaged, temNone, String()) != 0)
      return nullptr;
    S->Catalog().SetLocation(FDir.Path("db"));
    return S->OpenDb() == 0 ? S : nullptr;
  }
  // Takes the pointer by reference to clear it, so that the caller does not keep the address of a
  // deleted session.
  void EndSession(TDozLocalSession*& S) {
    SessionList()->DeleteSession(S->Services().SessionHdl());
    S = nullptr;
  }
  std::string Error() const { return rtl::ToUtf8(FSession->Services().LastErrorMsg()); }

  // Runs a statement on the engine: its result, negative when it failed.
  int32_t Exec(const std::string& Text) {
    // The statement lives only for this call, so none is left on the catalog when a "reopen" step
    // ends the session. A negative result skips the remaining stages and is returned as it is.
    TDozStatement S(FSession->Catalog());
    int32_t R = S.SetText(rtl::FromUtf8(Text));
    if (R >= 0) R = S.Prepare();
    if (R >= 0) R = S.Execute();
    return R;
  }
  std::vector<String> EngineRows(const std::string& Table) {
    TDozStatement S(FSession->Catalog());
    EXPECT_EQ(S.SetText(rtl::FromUtf8("SELECT * FROM " + Table)), 0) << Error();
    EXPECT_EQ(S.Prepare(), 0) << Table << ": " << Error();
    EXPECT_GE(S.Execute(), 0) << Table << ": " << Error();
    std::vector<String> Rows = sqltest::ResultRows(FSession->Catalog(), S);
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  // Outlives the individual sessions, so a session opened by "reopen" finds the files of the one
  // before.
  testdir::TempDirectory FDir{"dozfkscripts"};
  TDozLocalSession* FSession = nullptr;
  // A "reopen" step ends FSession only, so the table opened here stays held across it.
  TDozLocalSession* FOther = nullptr;
  // The database is in memory and exists only as long as this connection, which is why "reopen"
  // leaves it alone.
  sqlite3* FSqlite = nullptr;
};

TEST_P(ForeignKeyScripts, AgreeWithSqliteWhateverIsOpen) {
  for (const TStep& Step : GetParam().Steps) {
    // As a std::string, the text is compared by content below, not by the address of the literal.
    const std::string Text = Step.Text;
    SCOPED_TRACE(Text);
    if (Text == "reopen") {
      EndSession(FSession);
      FSession = NewSession(false);
      ASSERT_NE(FSession, nullptr);
      continue;
    }
    // Searching from position 0 backwards matches only at the start of the text. For "other c",
    // substr(6) then gives the table name "c".
    if (Text.rfind("other ", 0) == 0) {
      FOther = NewSession(false);
      ASSERT_NE(FOther, nullptr);
      ASSERT_GT(
          FOther->Catalog().TryOpenTable(rtl::FromUtf8(Text.substr(6)), String(), 15, true, false),
          0);
      continue;
    }
    const int32_t Engine = Exec(Text);
    if (Step.Refused == 0) {
      EXPECT_GE(Engine, 0) << Error();
    } else {
      EXPECT_LT(Engine, 0);
      // Read before any other statement runs on the session, so the code belongs to this step.
      EXPECT_EQ(FSession->Services().LastErrorCode(), Step.Refused) << Error();
    }
    if (Step.EngineOnly) continue;
    char* Message = nullptr;
    const bool SqliteDone =
        sqlite3_exec(FSqlite, Text.c_str(), nullptr, nullptr, &Message) == SQLITE_OK;
    // Both sides are held to the same expectation, which makes them agree: with Refused 180 the
    // engine must fail with that code and SqliteDone must be false.
    EXPECT_EQ(SqliteDone, Step.Refused == 0) << (Message != nullptr ? Message : "");
    sqlite3_free(Message);
  }
  for (const char* Table : GetParam().Tables) {
    SCOPED_TRACE(Table);
    // After the cascading delete of k = 1, for example, p should give "2|20" and c "3|" on both
    // sides.
    EXPECT_EQ(EngineRows(Table), SqliteRows(FSqlite, std::string("SELECT * FROM ") + Table));
  }
}

// The script's name becomes part of the test's name, so it must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, ForeignKeyScripts, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<TScript>& Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
}  // namespace doz
