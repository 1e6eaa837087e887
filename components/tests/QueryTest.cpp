// The query component on the table "T_torzs" of the database component "DozDatabase1": TIP
// string 20 and DATUM date; Akció three times (1 to 3 March 2020), Dráma twice (1 and 2 April
// 2020), Vígjáték once (1 May 2020).
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "components/DozQuery.h"
#include "components/DozTable.h"
#include "components/tests/ComponentTestSupport.h"
#include "engine/session/DozInterfaceStatement.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DataSource.h"
#include "platform/runtime/tests/RaisedMessage.h"

namespace components::testing {
namespace {
using namespace data;

using rtl::testing::MessageOf;

// SetUp stores the six records, closes the table again and leaves Query1 connected by name to the
// database, without SQL and not open. Tests give it a text with SetLines or SetSQLW, set the
// parameters after that, and check the stored data with CountOf, which does not touch Query1.
class QueryFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    Database = std::make_unique<TDozDatabase>();
    Database->SetName(u"DozDatabase1");
    Database->SetLocation(Db);
    TDozTable table;
    table.SetDatabaseName(u"DozDatabase1");
    table.SetTableName(u"T_torzs");
    table.FieldDefsDoz().Add(u"TIP", dtString, 20);
    table.FieldDefsDoz().Add(u"DATUM", dtDate);
    table.CreateTable();
    table.Open();
    // The record order is part of the data: the test that scrolls a master table expects Akció,
    // Dráma, Akció, Vígjáték at the start.
    const struct {
      const char16_t* Tip;
      int Month, Day;
    } rows[] = {{u"Akció", 3, 1}, {u"Dráma", 4, 1}, {u"Akció", 3, 2}, {u"Vígjáték", 5, 1},
                {u"Dráma", 4, 2}, {u"Akció", 3, 3}};
    for (const auto& row : rows) {
      table.Append();
      table.FieldByName(u"TIP")->SetAsString(row.Tip);
      table.FieldByName(u"DATUM")->SetAsDateTime(rtl::EncodeDate(2020, static_cast<uint16_t>(row.Month),
                                                                  static_cast<uint16_t>(row.Day)));
      table.Post();
    }
    table.Close();
    Query = std::make_unique<TDozQuery>();
    Query->SetName(u"Query1");
    Query->SetDatabaseName(u"DozDatabase1");
  }
  void TearDown() override {
    // The query goes before the database it runs on. A test may have released it already, and
    // resetting an empty pointer does nothing.
    Query.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }
  // The lines are added without an update bracket, so the parameters follow the text line by line.
  // Parameter values are therefore set after this call.
  void SetLines(std::initializer_list<const char16_t*> lines) {
    Query->SQL().Clear();
    for (const char16_t* line : lines) Query->SQL().Add(line);
  }
  // The number of records of T_torzs with that TIP, through a query of its own.
  int CountOf(const String& tip) {
    // A separate query keeps the text, parameters, state and RowsAffected of Query1 as the test
    // left them.
    TDozQuery count;
    count.SetDatabaseName(u"DozDatabase1");
    count.SQL().Add(u"SELECT TIP FROM T_torzs WHERE TIP = :T");
    count.ParamByName(u"T")->SetAsString(tip);
    count.Open();
    return count.RecordCount();
  }

  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozQuery> Query;
};

TEST(QueryDefaults, AreThoseOfANewComponent) {
  TDozQuery query;
  EXPECT_TRUE(query.Local());
  // Live is the default, which is why the tests with GROUP BY switch it off before they open.
  EXPECT_TRUE(query.RequestLive);
  EXPECT_FALSE(query.RequestStable);
  EXPECT_FALSE(query.UniDirectional);
  EXPECT_TRUE(query.ParamCheck);
  EXPECT_FALSE(query.Prepared());
  // Handle 0 stands for no statement. The tests below use it to see that a statement was released.
  EXPECT_EQ(query.StmtHandle(), 0);
  EXPECT_EQ(query.ParamCount(), 0);
  EXPECT_EQ(query.GetDataSource(), nullptr);
}

TEST(QuerySqlText, ParametersAreRebuiltKeepingValuesByName) {
  TDozQuery query;
  query.SQL().Add(u"SELECT * FROM T WHERE A = :Kezd");
  query.SQL().Add(u"AND B = :Zar");
  ASSERT_EQ(query.ParamCount(), 2);
  // Text carries a question mark for each named parameter, while SQLW keeps the names. Lines added
  // one by one each end in a line break, the last one too.
  EXPECT_EQ(query.Text(), u"SELECT * FROM T WHERE A = ?\r\nAND B = ?\r\n");
  EXPECT_EQ(query.SQLW(), u"SELECT * FROM T WHERE A = :Kezd\r\nAND B = :Zar\r\n");
  query.ParamByName(u"Kezd")->SetAsInteger(7);
  query.ParamByName(u"Zar")->SetAsString(u"z");
  // Kezd moves from first to second place and keeps its 7, because values are carried over by name
  // and not by position. Uj is new and starts null, and Zar disappears with its value.
  query.SQL().SetText(u"SELECT * FROM T WHERE C = :Uj AND A = :Kezd");
  ASSERT_EQ(query.ParamCount(), 2);
  EXPECT_EQ(query.Params().Items(0)->Name(), u"Uj");
  EXPECT_TRUE(query.Params().Items(0)->IsNull());
  EXPECT_EQ(query.ParamByName(u"Kezd")->AsInteger(), 7);
  EXPECT_EQ(query.Params().FindParam(u"Zar"), nullptr);

  // SQLW writes the lines; one change step rebuilds the parameters.
  query.SetSQLW(u"SELECT 1\r\nFROM T WHERE X = :Kezd");
  EXPECT_EQ(query.SQL().Count(), 2);
  // The given text had no break at its end, and none is added when it is read back through SQLW.
  EXPECT_EQ(query.SQLW(), u"SELECT 1\r\nFROM T WHERE X = :Kezd");
  ASSERT_EQ(query.ParamCount(), 1);
  EXPECT_EQ(query.ParamByName(u"Kezd")->AsInteger(), 7);

  // Without ParamCheck the text is kept as it is and Params stay.
  query.ParamCheck = false;
  // The colon name stays in the text, and the one parameter is still Kezd from the text before.
  query.SQL().SetText(u"SELECT :Other");
  EXPECT_EQ(query.Text(), u"SELECT :Other\r\n");
  EXPECT_EQ(query.ParamCount(), 1);
}

TEST(QuerySqlText, AnUpdateBracketRunsOneChangeStep) {
  TDozQuery query;
  int changes = 0;
  query.SQL().OnChange = [&] { ++changes; };
  query.SQL().BeginUpdate();
  query.SQL().Add(u"SELECT");
  query.SQL().Add(u"1");
  // Two lines were added inside the bracket and no change was reported yet. EndUpdate reports both
  // as a single one.
  EXPECT_EQ(changes, 0);
  query.SQL().EndUpdate();
  EXPECT_EQ(changes, 1);
}

TEST(QueryParamText, FormsOfTheValueKinds) {
  struct Case {
    const char* Name;
    std::function<void(TParam&)> Set;
    String Text;
    // Counted in characters for these values. Null has -1, which tells it apart from an empty
    // text.
    int32_t Length;
  };
  const TDateTime day = rtl::EncodeDate(2020, 3, 5);
  // The 78 milliseconds have to come out with three digits, as .078.
  const TDateTime time = rtl::EncodeTime(13, 4, 5, 78);
  // The form depends on the value as well as on the type. A date and time with no time part is
  // written as a date with leading zeros, and one with day part 0 as a time. With both parts, day
  // and month lose their zeros and an underscore joins them: 5.3.2020 has 8 characters, the
  // underscore 1 and the time 12, together 21. SetAsDate and SetAsTime cut the other part off.
  const Case cases[] = {
      {"null", [](TParam& p) { p.SetValue(Variant::Null()); }, u"", -1},
      {"date without time", [&](TParam& p) { p.SetAsDateTime(day); }, u"05.03.2020", 10},
      {"day part 0", [&](TParam& p) { p.SetAsDateTime(time); }, u"13:04:05.078", 12},
      {"date and time", [&](TParam& p) { p.SetAsDateTime(day + time); }, u"5.3.2020_13:04:05.078", 21},
      {"ftDate keeps the date", [&](TParam& p) { p.SetAsDate(day + time); }, u"05.03.2020", 10},
      {"ftTime keeps the time", [&](TParam& p) { p.SetAsTime(day + time); }, u"13:04:05.078", 12},
      {"true", [](TParam& p) { p.SetAsBoolean(true); }, u"true", 4},
      {"false", [](TParam& p) { p.SetAsBoolean(false); }, u"false", 5},
      {"integer", [](TParam& p) { p.SetAsInteger(-42); }, u"-42", 3},
      {"large integer", [](TParam& p) { p.SetAsLargeInt(1234567890123LL); }, u"1234567890123", 13},
      {"whole float", [](TParam& p) { p.SetAsFloat(12.0); }, u"12", 2},
      {"float", [](TParam& p) { p.SetAsFloat(-2.5); }, u"-2.5", 4},
      {"float of 15 digits", [](TParam& p) { p.SetAsFloat(123.456); }, u"123.456", 7},
      {"text", [](TParam& p) { p.SetAsString(u"Dráma"); }, u"Dráma", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TParams params;
    // The parameter starts without a type, so the setter called by the case decides which form is
    // used.
    TParam* param = params.CreateParam(ftUnknown, u"P", ptInput);
    c.Set(*param);
    const TParamText text = ParamValueText(*param);
    EXPECT_EQ(text.Text, c.Text);
    EXPECT_EQ(text.Length, c.Length);
  }
}

TEST(QueryParamText, ABlobIsAZeroCharacterAndItsRawBytes) {
  TParams params;
  TParam* param = params.CreateParam(ftUnknown, u"B", ptInput);
  // The string serves as a byte container here: its three characters become the three bytes of the
  // blob.
  param->SetAsBlob(String(u"\x01\x02\x03"));
  const TParamText text = ParamValueText(*param);
  ASSERT_EQ(text.Text.size(), 3u);
  EXPECT_EQ(text.Text[0], u'\0');
  // For a blob the length counts bytes: 2 for the leading zero character and 3 for the data. The
  // text still has three 16-bit characters, because the 3 data bytes need two of them and leave
  // one byte over.
  EXPECT_EQ(text.Length, 5);
  // The 2 is a byte offset that steps over the zero character.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.Text.data()) + 2;
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 3);
}

TEST(QueryParamText, AnArrayIsNoParameterValue) {
  TParams params;
  TParam* param = params.CreateParam(ftUnknown, u"A", ptInput);
  // An array has no text form, so the conversion raises an error and does not return an empty or
  // partial text.
  param->SetValue(Variant::Array({Variant(1), Variant(2)}));
  EXPECT_EQ(MessageOf([&] { ParamValueText(*param); }), u"Unknown SQL parameter type.");
}

TEST(QueryParamText, EngineTypesOfTheParameterTypes) {
  // Several field types share one engine type, such as float, currency and BCD with 3. Types that
  // cannot be passed as a parameter value, here ftUnknown and ftCursor, give -99.
  const std::pair<TFieldType, int16_t> cases[] = {
      {ftString, 1},    {ftSmallint, 2}, {ftWord, 2},      {ftInteger, 16},    {ftBoolean, 5},
      {ftFloat, 3},     {ftCurrency, 3}, {ftBCD, 3},       {ftDate, 6},        {ftTime, 13},
      {ftDateTime, 17}, {ftBlob, 11},    {ftGraphic, 11},  {ftAutoInc, 9},     {ftMemo, 7},
      {ftWideString, 18}, {ftLargeint, 20}, {ftGuid, 21}, {ftWideMemo, 19},  {ftUnknown, -99},
      {ftCursor, -99}};
  for (const auto& [type, engine] : cases) EXPECT_EQ(ParamEngineType(type), engine) << rtl::ToUtf8(FieldTypeName(type));
}

TEST(QueryErrorPos, TheSqlBeforeTheErrorColumn) {
  // The text uses all three line endings, CR LF, LF and CR alone, and each one has to count as a
  // single row break.
  const String sql = u"SELECT TIP\r\nFROM T_torzs\nGROUP BY TIP\rX";
  // Rows and columns start at 1, and the character at the error column is not included: column 4
  // gives the three characters before it.
  EXPECT_EQ(SqlBeforeErrorPos(sql, 1, 4), u"SEL");
  EXPECT_EQ(SqlBeforeErrorPos(sql, 2, 5), u"FROM");
  // The row has 12 characters, so column 13 lies directly behind it and still gives the whole row.
  // Column 14 gives nothing.
  EXPECT_EQ(SqlBeforeErrorPos(sql, 2, 13), u"FROM T_torzs");
  EXPECT_EQ(SqlBeforeErrorPos(sql, 3, 1), u"");
  EXPECT_EQ(SqlBeforeErrorPos(sql, 4, 2), u"X");
  EXPECT_EQ(SqlBeforeErrorPos(sql, 2, 14), u"");  // past the line
  EXPECT_EQ(SqlBeforeErrorPos(sql, 5, 1), u"");   // no such row
  EXPECT_EQ(SqlBeforeErrorPos(sql, 0, 1), u"");
}

TEST_F(QueryFixture, GroupedStatisticsOpenReadOnlyAndFilter) {
  SetLines({u"SELECT TIP,  COUNT(TIP) as CTIP", u"FROM T_torzs", u"GROUP BY TIP"});
  // The groups are computed records, so the query is not asked to be live, and Edit has to fail
  // and leave the state at dsBrowse.
  Query->RequestLive = false;
  Query->Open();
  EXPECT_EQ(Query->RecordCount(), 3);
  std::vector<int> counts;
  std::vector<String> tips;
  for (Query->First(); !Query->Eof(); Query->Next()) {
    tips.push_back(Query->FieldByName(u"TIP")->AsString());
    counts.push_back(Query->FieldByName(u"CTIP")->AsInteger());
  }
  EXPECT_EQ(tips, (std::vector<String>{u"Akció", u"Dráma", u"Vígjáték"}));
  EXPECT_EQ(counts, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(Query->CanModify());
  EXPECT_THROW(Query->Edit(), rtl::EDatabaseError);
  EXPECT_EQ(Query->State(), dsBrowse);

  // The filter works on the computed column too: of the counts 3, 2 and 1 two are above 1.
  Query->SetFilterText(u"CTIP > 1");
  Query->SetFiltered(true);
  EXPECT_EQ(Query->RecordCount(), 2);
  // Opened unprepared, the query is unprepared again and its cursor lives on.
  EXPECT_FALSE(Query->Prepared());
  EXPECT_EQ(Query->StmtHandle(), 0);
}

TEST_F(QueryFixture, DateParametersSelectARangeAndSurviveASqlChange) {
  SetLines({u"SELECT TIP, DATUM FROM T_torzs", u"WHERE DATUM >= :Kezd AND DATUM <= :Zar"});
  ASSERT_EQ(Query->ParamCount(), 2);
  // Both ends of the range belong to it: 2 March and 1 April are themselves dates of records.
  Query->ParamByName(u"Kezd")->SetAsDate(rtl::EncodeDate(2020, 3, 2));
  Query->ParamByName(u"Zar")->SetAsDate(rtl::EncodeDate(2020, 4, 1));
  Query->Open();
  EXPECT_EQ(Query->RecordCount(), 3);  // Akció 2 and 3 March, Dráma 1 April
  EXPECT_FALSE(Query->Prepared());

  // Changing the text closes the open query and rebuilds the parameters. The two dates are kept by
  // name, and only the new Tip needs a value before the next opening.
  Query->SQL().Add(u"AND TIP = :Tip");
  EXPECT_FALSE(Query->Active());
  ASSERT_EQ(Query->ParamCount(), 3);
  EXPECT_EQ(Query->ParamByName(u"Kezd")->AsDateTime(), rtl::EncodeDate(2020, 3, 2));
  EXPECT_EQ(Query->ParamByName(u"Zar")->AsDateTime(), rtl::EncodeDate(2020, 4, 1));
  Query->ParamByName(u"Tip")->SetAsString(u"Akció");

  // A prepared query stays prepared while open, and closing unprepares it.
  Query->Prepare();
  // An explicit Prepare outlasts the opening, unlike the preparation Open made for itself above.
  // Close ends it in both respects: not prepared and no statement handle.
  EXPECT_TRUE(Query->Prepared());
  Query->Open();
  EXPECT_EQ(Query->RecordCount(), 2);
  EXPECT_TRUE(Query->Prepared());
  Query->Close();
  EXPECT_FALSE(Query->Prepared());
  EXPECT_EQ(Query->StmtHandle(), 0);
}

TEST_F(QueryFixture, ExecSqlCountsTheRowsAffected) {
  Query->SQL().Add(u"UPDATE T_torzs SET TIP='Dráma' WHERE TIP='Vígjáték'");
  Query->ExecSQL();
  EXPECT_EQ(Query->RowsAffected(), 1);
  EXPECT_FALSE(Query->Prepared());
  EXPECT_EQ(Query->StmtHandle(), 0);
  // The first run changed the only Vígjáték, so this one finds none. RowsAffected belongs to the
  // last run and is not a sum.
  Query->ExecSQL();
  EXPECT_EQ(Query->RowsAffected(), 0);
  // The two original records and the one just renamed.
  EXPECT_EQ(CountOf(u"Dráma"), 3);

  SCOPED_TRACE("Execute");
  EXPECT_EQ(Database->Execute(u"UPDATE T_torzs SET TIP='Vígjáték' WHERE TIP='Akció'"), 3);
  EXPECT_EQ(Database->Execute(u"UPDATE T_torzs SET TIP='X' WHERE TIP='Akció'"), 0);
  SCOPED_TRACE("Execute with parameters");
  TParams params;
  params.CreateParam(ftString, u"T", ptInput)->SetAsString(u"Dráma");
  // Execute takes the parameters by pointer and returns the number of rows itself. The three
  // deleted here leave the three records that were Akció before.
  EXPECT_EQ(Database->Execute(u"DELETE FROM T_torzs WHERE TIP=:T", &params), 3);
  EXPECT_EQ(CountOf(u"Dráma"), 0);
  EXPECT_EQ(CountOf(u"Vígjáték"), 3);
}

TEST_F(QueryFixture, ExecSqlWithAParameterInTheConditionOfAnUpdate) {
  SetLines({u"UPDATE T_torzs SET TIP='Y' WHERE TIP=:T"});
  Query->ParamByName(u"T")->SetAsString(u"Akció");
  Query->Prepare();
  Query->ExecSQL();
  EXPECT_EQ(Query->RowsAffected(), 3);
  // Prepared once, run again with another value.
  Query->ParamByName(u"T")->SetAsString(u"Dráma");
  // No second Prepare is needed, because the parameter value is taken at each run. Three records
  // became Y before and two do now, which makes the 5 below.
  Query->ExecSQL();
  EXPECT_EQ(Query->RowsAffected(), 2);
  EXPECT_EQ(CountOf(u"Y"), 5);
  EXPECT_EQ(CountOf(u"Vígjáték"), 1);
}

// Parameters in the SET list and in the condition of an UPDATE, of each kind, unprepared and
// through the database component.
TEST_F(QueryFixture, UpdateConditionsTakeParametersOfEachKind) {
  // The cases build on each other and cannot be reordered. The first two turn Dráma into P and
  // Vígjáték into Q, the third turns the Akció of 1 March into R, the fourth the other two into S,
  // and the last deletes R.
  const struct {
    const char16_t* Sql;
    std::function<void(TParams&)> Set;
    int Rows;
  } cases[] = {
      {u"UPDATE T_torzs SET TIP = 'P' WHERE TIP = :T", [](TParams& p) { p.ParamByName(u"T")->SetAsString(u"Dráma"); }, 2},
      {u"UPDATE T_torzs SET TIP = :N WHERE TIP = :T",
       [](TParams& p) {
         p.ParamByName(u"N")->SetAsString(u"Q");
         p.ParamByName(u"T")->SetAsString(u"Vígjáték");
       },
       1},
      {u"UPDATE T_torzs SET TIP = 'R' WHERE DATUM = :D",
       [](TParams& p) { p.ParamByName(u"D")->SetAsDate(rtl::EncodeDate(2020, 3, 1)); }, 1},
      {u"UPDATE T_torzs SET TIP = 'S' WHERE DATUM > :D AND TIP = :T",
       [](TParams& p) {
         p.ParamByName(u"D")->SetAsDate(rtl::EncodeDate(2020, 3, 1));
         p.ParamByName(u"T")->SetAsString(u"Akció");
       },
       2},
      {u"DELETE FROM T_torzs WHERE TIP = :T", [](TParams& p) { p.ParamByName(u"T")->SetAsString(u"R"); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Sql));
    Query->SetSQLW(c.Sql);
    // The parameters exist only after the text is set, since the text creates them.
    c.Set(Query->Params());
    // An error is recorded without ending the test, so the remaining cases still run and are named
    // by the trace.
    EXPECT_NO_THROW(Query->ExecSQL());
    EXPECT_EQ(Query->RowsAffected(), c.Rows);
  }
  EXPECT_EQ(CountOf(u"P"), 2);
  EXPECT_EQ(CountOf(u"Q"), 1);
  EXPECT_EQ(CountOf(u"S"), 2);
  TParams params;
  params.CreateParam(ftString, u"T", ptInput)->SetAsString(u"P");
  EXPECT_EQ(Database->Execute(u"UPDATE T_torzs SET TIP='Dráma' WHERE TIP = :T", &params), 2);
  params.CreateParam(ftInteger, u"N", ptInput)->SetAsInteger(1);
  // T is still P, which no record has any more after the statement above. All five remaining
  // records therefore come from 1 = :N, which shows that the second parameter arrives.
  EXPECT_EQ(Database->Execute(u"UPDATE T_torzs SET TIP='V' WHERE TIP = :T OR 1 = :N", &params), 5);
}

// The statistics windows run a SELECT with ExecSQL and then open it: the opening answers what a
// run of its own would answer, whatever happened in between.
TEST_F(QueryFixture, OpeningAfterExecSqlSeesWhatChangedInBetween) {
  using TGroups = std::map<String, int>;
  const struct {
    const char* Between;
    std::function<void(TDozQuery&)> Step;
    TGroups Groups;
    // Null where the step leaves the table as it was. Each case expects the six original records
    // at its start.
    const char16_t* Undo;  // gives the table back for the next case
  } cases[] = {
      {"nothing", [](TDozQuery&) {}, {{u"Akció", 2}, {u"Dráma", 2}, {u"Vígjáték", 1}}, nullptr},
      {"a record appended",
       [](TDozQuery&) {
         // The step writes through a table component of its own, so Query gets no direct notice of
         // the new record.
         TDozTable table;
         table.SetDatabaseName(u"DozDatabase1");
         table.SetTableName(u"T_torzs");
         table.Open();
         table.Append();
         table.FieldByName(u"TIP")->SetAsString(u"Western");
         table.FieldByName(u"DATUM")->SetAsDateTime(rtl::EncodeDate(2020, 6, 1));
         table.Post();
       },
       {{u"Akció", 2}, {u"Dráma", 2}, {u"Vígjáték", 1}, {u"Western", 1}},
       u"DELETE FROM T_torzs WHERE TIP='Western'"},
      {"an update through the database",
       [this](TDozQuery&) { Database->Execute(u"UPDATE T_torzs SET TIP='Krimi' WHERE TIP='Vígjáték'"); },
       {{u"Akció", 2}, {u"Dráma", 2}, {u"Krimi", 1}}, u"UPDATE T_torzs SET TIP='Vígjáték' WHERE TIP='Krimi'"},
      {"another parameter value",
       [](TDozQuery& q) { q.ParamByName(u"Kezd")->SetAsDate(rtl::EncodeDate(2020, 4, 2)); },
       {{u"Dráma", 1}, {u"Vígjáték", 1}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Between);
    SetLines({u"SELECT TIP,  COUNT(TIP) as CTIP", u"FROM T_torzs", u"WHERE DATUM >= :Kezd", u"GROUP BY TIP"});
    Query->RequestLive = false;
    // The start date leaves out the Akció of 1 March, which is why that group counts 2 and not 3.
    Query->ParamByName(u"Kezd")->SetAsDate(rtl::EncodeDate(2020, 3, 2));
    // The SELECT runs here without opening the query. An answer kept from this run must not be
    // used below if the data or the parameter changed in the step.
    Query->ExecSQL();
    EXPECT_FALSE(Query->Prepared());
    c.Step(*Query);
    Query->Open();
    TGroups groups;
    for (Query->First(); !Query->Eof(); Query->Next())
      groups[Query->FieldByName(u"TIP")->AsString()] = Query->FieldByName(u"CTIP")->AsInteger();
    EXPECT_EQ(groups, c.Groups);
    // The map would hide a group delivered twice, so the number of records is compared as well.
    EXPECT_EQ(Query->RecordCount(), static_cast<int>(c.Groups.size()));
    // The query is closed before the table is put back, and the next case starts with a closed
    // query.
    Query->Close();
    if (c.Undo != nullptr) Database->Execute(c.Undo);
  }
}

// An answer ExecSQL kept goes with the session: closing the database releases it, and the query
// runs again on the reopened database.
TEST_F(QueryFixture, AKeptAnswerGoesWhenTheDatabaseCloses) {
  SetLines({u"SELECT TIP FROM T_torzs WHERE TIP = :T"});
  Query->ParamByName(u"T")->SetAsString(u"Akció");
  Query->ExecSQL();
  // Disconnecting comes between the run and the opening, so Open cannot use the kept answer. It
  // connects the database again by itself and still finds the three records.
  Database->SetConnected(false);
  Query->Open();
  EXPECT_EQ(Query->RecordCount(), 3);
  Query->Close();
  // This run leaves an answer that is never opened. Destroying the query has to release it, and
  // the database must stay usable for the count below.
  Query->ExecSQL();
  Query.reset();  // released with the query
  EXPECT_EQ(CountOf(u"Dráma"), 2);
}

TEST_F(QueryFixture, ExecSqlRefusesAnOpenQueryAndAnEmptyText) {
  EXPECT_EQ(MessageOf([&] { Query->ExecSQL(); }), u"Query1: The SQL statement contains no text");
  // Open and ExecSQL raise the same error for an empty text, with the component's name in front.
  EXPECT_EQ(MessageOf([&] { Query->Open(); }), u"Query1: The SQL statement contains no text");
  SetLines({u"SELECT TIP FROM T_torzs"});
  Query->Open();
  // The message says that the operation cannot be carried out on an open data set. The refusal
  // comes before anything is touched: the query stays open with its six records.
  EXPECT_EQ(MessageOf([&] { Query->ExecSQL(); }), u"Query1: Ez a művelet nyitott adathalmazon nem végezhető el");
  EXPECT_TRUE(Query->Active());
  EXPECT_EQ(Query->RecordCount(), 6);
}

TEST_F(QueryFixture, AStatementWithoutResultSetDoesNotOpen) {
  // The condition matches no record. The statement is valid, but it has no records to show, which
  // Open reports as an error of its own class.
  SetLines({u"UPDATE T_torzs SET TIP='Q' WHERE TIP='Nincs'"});
  try {
    Query->Open();
    FAIL() << "no error";
  } catch (const ENoResultSet& e) {
    // The message is the SQL text itself, with the parameter names as written.
    EXPECT_EQ(e.Message(), Query->SQLW());
  }
  EXPECT_FALSE(Query->Active());
  EXPECT_EQ(Query->StmtHandle(), 0);
}

TEST_F(QueryFixture, AnSqlErrorNamesItsRowAndColumn) {
  SetLines({u"UPDATE T_torzs", u"SET TIP = = 'x'"});
  // What the engine says of the same text.
  Database->Open();
  // The same text goes to the engine directly first. Its position and message become the expected
  // values, so the test does not depend on the wording or the exact column.
  const int16_t stmt = doz::DozSessCreateStatement(Database->Handle());
  ASSERT_GT(stmt, 0);
  ASSERT_EQ(doz::DozStmtSetSqlText(stmt, Query->SQLW().c_str()), -59);
  int32_t row = 0, col = 0;
  // The position belongs to the statement and has to be read before the statement is deleted.
  doz::DozStmtGetErrorPos(stmt, row, col);
  int16_t code = 0;
  char16_t engineMessage[256] = {};
  doz::DozSessGetLastError(Database->Handle(), code, engineMessage, 255);
  doz::DozStmtDelete(stmt);
  ASSERT_EQ(row, 2);
  // The column must be above 1 for the message to quote something, and col - 1 below cannot become
  // negative.
  ASSERT_GT(col, 1);

  try {
    Query->ExecSQL();
    FAIL() << "no error";
  } catch (const EReradUVIError& e) {
    EXPECT_EQ(e.ErrorRow(), 2);
    EXPECT_EQ(e.ErrorCol(), col);
    EXPECT_EQ(e.DozError(), -59);
    // The message quotes the faulty row up to the error column, then the engine's own text and a
    // full stop. A column of 11, for example, would quote the 10 characters up to the second
    // equals sign.
    const String expected = rtl::Format(u"The SQL command has an error at row %d, column %d", {row, col}) +
                            u": \r\n" + String(u"SET TIP = = 'x'").substr(0, static_cast<size_t>(col - 1)) +
                            u"\r\n" + String(engineMessage) + u".";
    EXPECT_EQ(e.Message(), expected);
  }
  EXPECT_FALSE(Query->Active());
  EXPECT_FALSE(Query->Prepared());
  EXPECT_EQ(Query->StmtHandle(), 0);
  // No record was changed by the failed statement, and the query can take a new text afterwards.
  EXPECT_EQ(CountOf(u"x"), 0);
  EXPECT_EQ(CountOf(u"Akció"), 3);
  // Open raises the same error.
  Query->SetSQLW(u"SELECT TIP\r\nFROM T_torzs GROUP BY BY");
  EXPECT_THROW(Query->Open(), EReradUVIError);
  EXPECT_FALSE(Query->Active());
}

TEST_F(QueryFixture, ARefusedParameterValueRunsNothing) {
  SetLines({u"UPDATE T_torzs SET TIP='Z' WHERE DATUM = :D"});
  TParam* param = Query->ParamByName(u"D");
  param->SetDataType(ftDate);
  // The parameter accepts the text although its type is a date. The conversion fails only in
  // ExecSQL, when the value is passed on, and the statement is then never run.
  param->SetValue(Variant(u"no date"));
  const String message = MessageOf([&] { Query->ExecSQL(); });
  // Only the beginning is compared, as a reason may follow it.
  EXPECT_TRUE(message.starts_with(u"Cannot set parameter \"D\" to \"no date\"")) << rtl::ToUtf8(message);
  EXPECT_EQ(Query->RowsAffected(), 0);
  EXPECT_EQ(CountOf(u"Z"), 0);
  EXPECT_EQ(Query->StmtHandle(), 0);
}

TEST_F(QueryFixture, ParametersFollowTheDataSourceRecord) {
  TDozTable master;
  master.SetDatabaseName(u"DozDatabase1");
  master.SetTableName(u"T_torzs");
  master.Open();
  TDataSource source;
  source.SetDataSet(&master);
  SetLines({u"SELECT TIP FROM T_torzs WHERE TIP = :TIP"});
  Query->SetDataSource(&source);
  EXPECT_EQ(Query->GetDataSource(), &source);
  // The parameter is not bound, so Open fills it from the field of the same name in the master's
  // current record.
  Query->Open();
  EXPECT_EQ(master.FieldByName(u"TIP")->AsString(), u"Akció");
  EXPECT_EQ(Query->RecordCount(), 3);
  EXPECT_FALSE(Query->ParamByName(u"TIP")->Bound);
  // Scrolling the master is enough: the query stays active and its records follow the new value
  // without a call on it.
  master.Next();  // Dráma
  ASSERT_TRUE(Query->Active());
  EXPECT_EQ(Query->RecordCount(), 2);
  master.Next();  // Akció
  EXPECT_EQ(Query->RecordCount(), 3);
  master.Next();  // Vígjáték
  EXPECT_EQ(Query->RecordCount(), 1);
  // A parameter set by the program keeps its value.
  Query->ParamByName(u"TIP")->SetAsString(u"Dráma");
  // Bound keeps the source from overwriting the value. The master stands on Vígjáték, which would
  // give 1 record, so the 2 below can only come from the value set here.
  Query->ParamByName(u"TIP")->Bound = true;
  Query->Close();
  Query->Open();
  EXPECT_EQ(Query->RecordCount(), 2);
  Query->Close();
  // Source and master are locals and go before Query does, so the query is closed and detached
  // first.
  Query->SetDataSource(nullptr);
}

TEST_F(QueryFixture, DataSourceCyclesAreRefused) {
  TDozQuery other;
  other.SetName(u"Query2");
  TDataSource first, second;
  first.SetDataSet(Query.get());
  second.SetDataSet(&other);
  Query->SetDataSource(&second);
  // Query already depends on other through the second source. Linking other to Query would close
  // the ring, so the setter refuses and the property stays null.
  EXPECT_EQ(MessageOf([&] { other.SetDataSource(&first); }),
            u"DataSource property of query Query2 refers to a data source that is itself linked to Query2");
  EXPECT_EQ(other.GetDataSource(), nullptr);
  TDataSource own;
  Query->SetDataSource(&own);
  // Here the ring is closed from the other side: the query already uses the source, and then the
  // source is given that query. This time the source raises the error, without a component name in
  // front.
  EXPECT_EQ(MessageOf([&] { own.SetDataSet(Query.get()); }), u"Körkörös adatkapcsolat nem megengedett");
  Query->SetDataSource(nullptr);
}

TEST_F(QueryFixture, ARemovedDataSourceIsForgotten) {
  auto source = std::make_unique<TDataSource>();
  Query->SetDataSource(source.get());
  // Destroying the source clears the query's reference, so the query holds no pointer to a source
  // that is gone.
  source.reset();
  EXPECT_EQ(Query->GetDataSource(), nullptr);
}

}  // namespace
}  // namespace components::testing
