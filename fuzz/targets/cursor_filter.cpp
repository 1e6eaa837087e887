// A cursor's SQL filter against SELECT COUNT(*) with the same condition, on a small table of a
// local session's directory database: t (id AUTOINC, n, m INTEGER, w VARCHAR(8), f FLOAT) with
// indexes over n, w and (n, m), rows and NULLs from the input. When SQL counts the condition,
// the cursor shows exactly that many records under the condition as a static filter and as an
// incremental one, and Locate finds a record exactly when the count is not 0; when SQL refuses
// the condition as it prepares it, the filter is refused (the cursor's answer -44, an engine
// error recorded). No other exception than the engine's may leave a cursor.
// Input: an option byte (bit 0: the condition is the rest of the input as UTF-8 text, else each
// further byte picks a word), a row count byte (0..9 rows), per row three bytes (n, m, f) and
// one (w) picked from small sets that hold NULL, then the condition.
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "engine/access/DozCatalog.h"
#include "engine/language/DataFuncs.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozSqlParser.h"
#include "engine/sql/DozStatement.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

constexpr const char16_t* kSetup[] = {
    u"CREATE TABLE t (id AUTOINC, n INTEGER, m INTEGER, w VARCHAR(8), f FLOAT)",
    u"CREATE INDEX tn ON t (n)",
    u"CREATE INDEX tw ON t (w)",
    u"CREATE INDEX tnm ON t (n, m)",
};

constexpr const char16_t* kNumbers[] = {u"NULL", u"0", u"1", u"2", u"3", u"-1", u"7"};
constexpr const char16_t* kFloats[] = {u"NULL", u"0.5", u"-1", u"2", u"3"};
constexpr const char16_t* kTexts[] = {u"NULL", u"''", u"'a'", u"'ab'", u"'b'", u"'B'", u"'1'"};

constexpr const char16_t* kWords[] = {
    u"n", u"m", u"w", u"f", u"id", u"t.n", u"=", u"<>", u"<", u"<=", u">", u">=", u"AND", u"OR",
    u"NOT", u"(", u")", u"+", u"-", u"*", u"/", u"NULL", u"IS NULL", u"IS NOT NULL", u"BETWEEN",
    u"IN", u",", u"0", u"1", u"2", u"-1", u"0.5", u"'a'", u"'b'", u"''", u"'a%'", u"LIKE",
    u"UPPER(w)", u"ABS(n)", u"HAS", u"MOD", u"DIV", u"||", u"CAST(n AS FLOAT)", u"TRUE"};

String ConditionFromWords(dozfuzz::TFuzzInput& In) {
  String Text;
  while (!In.Empty()) {
    Text += kWords[In.Byte() % std::size(kWords)];
    Text += u' ';
  }
  return Text;
}

// Whether Text alone is one whole condition, so that it means the same as a filter and after
// WHERE; conditions with sub-queries, full-text searches or parameters are left out (a filter
// has no statement to run them or to give their values).
bool ComparableCondition(const String& Text) {
  const String Upper = UpperCase(Text);
  if (Upper.find(u"SELECT") != String::npos || Upper.find(u"CONTAINS") != String::npos ||
      Upper.find(u"FULLTEXT") != String::npos || Text.find(u':') != String::npos)
    return false;
  try {
    TSqlParser Parser;
    Parser.SetStatementText(Text);
    Parser.ParseCondition(nullptr);
    Parser.ParseEnd();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

int32_t Execute(TDozCatalog& Catalog, const String& Text) {
  TDozStatement S(Catalog);
  if (const int16_t R = S.SetText(Text); R < 0) return R;
  if (const int16_t R = S.Prepare(); R < 0) return R;
  return S.Execute();
}

// The SQL count of the condition: >= 0; -1 when SQL refused it while preparing; -2 when its
// execution failed.
int32_t SqlCount(TDozLocalSession& Session, const String& Condition) {
  TDozCatalog& Catalog = Session.Catalog();
  TDozStatement S(Catalog);
  if (S.SetText(u"SELECT COUNT(*) FROM t WHERE " + Condition) < 0) return -1;
  if (S.Prepare() < 0) return -1;
  if (S.Execute() < 0) return -2;
  const TDozRltnIdx R = S.GetResultRltnIdx();
  dozfuzz::Require(R > 0, "a count has a result");
  TDozAccessor A(*Catalog.GetRelation(R), u"fuzz");
  dozfuzz::Require(A.First() == 0, "a count has a row");
  String Text;
  A.GetAsString(1, Text);
  return StrToIntDef(Text, -3);
}

// The records the cursor shows from the first (bounded).
int32_t Shown(TDozCursor& Cursor) {
  int32_t Count = 0;
  for (int32_t R = Cursor.First(); R == 0 || R == 1; R = Cursor.MoveBy(1))
    dozfuzz::Require(++Count <= 64, "a filtered walk ends");
  return Count;
}

// Sets the filter; -44 when the cursor refuses it, which must come with a recorded error.
int16_t SetFilter(TDozCursor& Cursor, TDozLocalSession& Session, const String& Condition,
                  uint16_t Mode) {
  Session.Services().ClearLastError();
  try {
    Cursor.SetUserSqlFilter(Condition, tesReradUVI, Mode, false);
    return 0;
  } catch (const EDozEngine& E) {
    Session.Services().SetLastError(E);
    dozfuzz::Require(Session.Services().LastErrorCode() != 0, "a refused filter records its error");
    return -44;
  }
}

}  // namespace

DOZ_FUZZ_TARGET(cursor_filter) {
  static const bool registered = (RegisterDataFuncs(), true);
  (void)registered;
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t options = in.Byte();
  const int rows = in.Byte() % 10;
  std::vector<String> inserts;
  for (int row = 0; row < rows; ++row) {
    const uint8_t n = in.Byte(), m = in.Byte(), f = in.Byte(), w = in.Byte();
    inserts.push_back(String(u"INSERT INTO t (n, m, w, f) VALUES (") +
                      kNumbers[n % std::size(kNumbers)] + u", " + kNumbers[m % std::size(kNumbers)] +
                      u", " + kTexts[w % std::size(kTexts)] + u", " +
                      kFloats[f % std::size(kFloats)] + u")");
  }
  const String condition = (options & 1) != 0 ? in.RestText() : ConditionFromWords(in);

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
    TDozCatalog& catalog = session.Catalog();
    for (const char16_t* statement : kSetup)
      dozfuzz::Require(Execute(catalog, statement) >= 0, "the table is made");
    for (const String& statement : inserts)
      dozfuzz::Require(Execute(catalog, statement) == 1, "a row is inserted");
    const TDozRltnIdx table = catalog.FindRltnIdx(u"t");
    dozfuzz::Require(table > 0, "the table is open");

    const bool comparable = ComparableCondition(condition);
    const int32_t count = SqlCount(session, condition);
    {
      TDozCursor cursor(0, session, table, u"fuzz");
      cursor.Open();
      for (uint16_t mode : {uint16_t{1}, uint16_t{15}}) {
        // The accessor's buffer holds the last record when the filter is set.
        cursor.Last();
        const int16_t set = SetFilter(cursor, session, condition, mode);
        if (comparable && count >= 0) {
          dozfuzz::Require(set == 0, "a condition SQL counts is a filter");
          dozfuzz::Require(Shown(cursor) == count, "a filter shows the records SQL counts");
        } else if (comparable && count == -1) {
          dozfuzz::Require(set == -44, "a condition SQL refuses is refused as a filter");
        } else if (set == 0) {
          Shown(cursor);
        }
        SetFilter(cursor, session, String(), 1);
        dozfuzz::Require(Shown(cursor) == rows, "without a filter every record shows");
      }
      session.Services().ClearLastError();
      const int16_t located = cursor.Locate(condition, tesReradUVI, 5);
      if (comparable && count >= 0)
        dozfuzz::Require(located == (count > 0 ? 1 : 0), "Locate finds a record SQL counts");
      if (comparable && count == -1) dozfuzz::Require(located == -44, "Locate refuses it too");
      cursor.Close();
    }
  }
  FreeSessionList();
  FreeRelationList();
}
