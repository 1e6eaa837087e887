// SQL statements executed end to end on a fresh directory database of a local session: two small
// tables p and q (p with an index over n) are made and filled, then the input runs as one
// statement text: set, prepared, executed, and its result rows read. Every phase answers 0 or
// more, or a negative code with the session's last error set (an exception of the engine's
// hierarchy is an answer too); a result walk ends. Afterwards every table of the database still
// opens and its check finds nothing wrong.
// Input: one option byte (its low three bits the requested cursor type, 0..4, else unspecified;
// bit 3: the prepared statement is executed twice; "0".."4", "8".."<" in a readable seed), then
// the SQL text (UTF-8). With bit 6 set ("@" and on) each further byte picks a word of the
// statement from a fixed list instead, so that most inputs get past the parser.
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozCatalog.h"
#include "engine/access/DozDatabaseServices.h"
#include "engine/language/DataFuncs.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozStatement.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/StringList.h"

using namespace doz;

namespace {

// The tables every input starts from.
constexpr const char16_t* kSetup[] = {
    u"CREATE TABLE p (id AUTOINC, n INTEGER, w VARCHAR(20), f FLOAT)",
    u"CREATE INDEX pn ON p (n)",
    u"INSERT INTO p (n, w, f) VALUES (1, 'one', 1.5); INSERT INTO p (n, w, f) VALUES (2, 'two', "
    u"NULL); INSERT INTO p (n, w, f) VALUES (3, NULL, -2)",
    u"CREATE TABLE q (n INTEGER, w VARCHAR(40))",
    u"INSERT INTO q VALUES (3, 'three'); INSERT INTO q VALUES (4, 'four'); INSERT INTO q VALUES "
    u"(NULL, 'none')",
};

// The words of a statement built from the input's bytes.
constexpr const char16_t* kWords[] = {
    u"SELECT", u"*", u"FROM", u"p", u"q", u"WHERE", u"n", u"w", u"f", u"id", u"=", u"<", u">",
    u"AND", u"OR", u"NOT", u"(", u")", u",", u"JOIN", u"ON", u"p.n", u"q.n", u"GROUP BY",
    u"HAVING", u"ORDER BY", u"DESC", u"TOP 1", u"DISTINCT", u"UNION", u"EXCEPT", u"INTERSECT",
    u"ALL", u"INSERT INTO", u"VALUES", u"UPDATE", u"SET", u"DELETE FROM", u"CREATE TABLE",
    u"CREATE INDEX", u"ALTER TABLE", u"ADD", u"DROP", u"DROP TABLE", u"INTEGER", u"VARCHAR(5)",
    u"FLOAT", u"IN", u"EXISTS", u"LIKE", u"BETWEEN", u"IS NULL", u"NULL", u"1", u"0", u"-1",
    u"'a%'", u"2.5", u"COUNT(*)", u"SUM", u"MAX", u"+", u";", u"r", u"LEFT OUTER JOIN", u"AS",
    u"x", u"INDEX", u"p.pn", u"q.w", u"p.w", u"/", u"CAST"};

// The statement of the word list: one word per remaining byte of the input.
String WordsText(dozfuzz::TFuzzInput& In) {
  String Text;
  while (!In.Empty()) {
    Text += kWords[In.Byte() % std::size(kWords)];
    Text += u' ';
  }
  return Text;
}

// A negative answer of a phase comes with the session's last error.
void RequireRecorded(int32_t Result, TDozLocalSession& Session, const char* What) {
  if (Result >= 0) return;
  if (Session.Services().LastErrorCode() == 0)
    dozfuzz::PropertyFailed(std::string(What) + " failed (" + std::to_string(Result) +
                            ") without a last error");
}

// Reads every row of the statement's result, each value as text; the walk ends.
void ReadResult(TDozCatalog& Catalog, const TDozStatement& S) {
  const TDozRltnIdx R = S.GetResultRltnIdx();
  if (R <= 0 || Catalog.GetRelation(R) == nullptr) return;
  TDozAccessor A(*Catalog.GetRelation(R), u"fuzz");
  if (S.GetResultIndexNo() != kNoLiveResultIndex)
    A.SetAccess(tatIndex, static_cast<TDozIndexNo>(S.GetResultIndexNo()), false);
  const int64_t Limit = static_cast<int64_t>(A.Relation().GetRecordCount()) + 16;
  int64_t Rows = 0;
  for (int16_t Code = A.First(); Code == 0; Code = A.Next()) {
    for (int16_t No = 1; No <= A.Relation().GetColumnCount(); ++No) {
      String V;
      A.GetAsString(No, V);
    }
    dozfuzz::Require(++Rows <= Limit, "a result walk ends");
  }
}

// Runs Text as one statement (executed Times times once prepared); with Input set, its answers
// are checked, else every phase must succeed.
void Run(TDozLocalSession& Session, const String& Text, TDozCursorType CursorType, bool Input,
         int Times = 1) {
  TDozCatalog& Catalog = Session.Catalog();
  TDozStatement S(Catalog);
  S.SetRequestedCursorType(CursorType);
  Session.Services().ClearLastError();
  int32_t R = S.SetText(Text);
  if (!Input) dozfuzz::Require(R >= 0, "a setup statement parses");
  RequireRecorded(R, Session, "SetText");
  if (R < 0) return;
  R = S.Prepare();
  if (!Input) dozfuzz::Require(R >= 0, "a setup statement prepares");
  RequireRecorded(R, Session, "Prepare");
  if (R < 0) return;
  for (int Pass = 0; Pass < Times; ++Pass) {
    Session.Services().ClearLastError();
    R = S.Execute();
    if (!Input) dozfuzz::Require(R >= 0, "a setup statement executes");
    RequireRecorded(R, Session, "Execute");
    if (R >= 0) ReadResult(Catalog, S);
  }
}

// Every table of the database opens and its check reports nothing.
void CheckTables(TDozLocalSession& Session) {
  TDozCatalog& Catalog = Session.Catalog();
  rtl::TStringList Names;
  Catalog.GetTableNames(Names);
  for (int I = 0; I < Names.Count(); ++I) {
    Session.Services().ClearLastError();
    const TDozRltnIdx Table = Catalog.TryOpenTable(Names[I], String(), 15, false, false);
    if (Table <= 0)
      dozfuzz::PropertyFailed("table " + rtl::ToUtf8(Names[I]) + " does not open: " +
                              rtl::ToUtf8(Session.Services().LastErrorMsg()));
    const TDozRltnIdx Results = CheckTable(Catalog, Table, nullptr);
    dozfuzz::Require(Results > 0, "a table check runs");
    std::string Findings;
    {
      TDozAccessor A(*Catalog.GetRelation(Results), u"fuzz");
      for (int16_t Step = A.First(); Step == 0; Step = A.Next()) {
        String Object, Description;
        A.GetAsString(3, Object);
        A.GetAsString(5, Description);
        Findings += " " + rtl::ToUtf8(Object) + ": " + rtl::ToUtf8(Description) + ";";
      }
    }
    Catalog.TryCloseRelation(Results, true, true);
    if (!Findings.empty())
      dozfuzz::PropertyFailed("the check of " + rtl::ToUtf8(Names[I]) + " finds:" + Findings);
  }
}

}  // namespace

DOZ_FUZZ_TARGET(sql_statement) {
  static const bool registered = (RegisterDataFuncs(), true);
  (void)registered;
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t options = in.Byte();
  const uint8_t kind = options & 7;
  const auto cursorType = static_cast<TDozCursorType>(kind <= tctLiveResult ? kind : 0);
  const String text = (options & 0x40) != 0 ? WordsText(in) : in.RestText();

  const std::string dir = dozfuzz::ScratchDirectory() + "/db";
  std::filesystem::remove_all(dir);
  const String db = rtl::FromUtf8(dir);
  CreateRelationList();
  CreateSessionList();
  {
    std::unique_ptr<TDozSession> owned = std::make_unique<TDozLocalSession>();
    auto& session = static_cast<TDozLocalSession&>(*owned);
    const int16_t hdl = SessionList()->AddSession(owned);
    dozfuzz::Require(hdl > 0 && session.Initialize(hdl) == 0, "a session starts");
    dozfuzz::Require(
        session.CreateDatabase(dbtDbDirectory, db, tmlUnmanaged, temNone, String()) == 0,
        "a database is made");
    session.Catalog().SetLocation(db);
    dozfuzz::Require(session.OpenDb() == 0, "the database opens");
    for (const char16_t* statement : kSetup) Run(session, statement, tctUnspecified, false);
    try {
      Run(session, text, cursorType, true, (options & 8) != 0 ? 2 : 1);
    } catch (const Exception&) {
      // An engine error raised is an answer.
    }
    CheckTables(session);
  }
  FreeSessionList();
  FreeRelationList();
}
