// The pure parts of the components: the error conversion by texts and numbers, the expression
// error's message, progress percentages, the type mappings, condition literals, index specs.
#include <gtest/gtest.h>

#include "components/DozDataSet.h"
#include "components/DozDataTypes.h"
#include "components/DozErrors.h"
#include "components/DozHelpers.h"

namespace components {
namespace {
using namespace data;

// One row of input and outcome. Code and CodeText are the error returned by the call, LastError
// and LastMessage what the engine recorded last.
struct ErrorCase {
  int16_t Code;
  const char16_t* CodeText;
  int16_t LastError;
  const char16_t* LastMessage;
  bool Plain;  // a plain framework error, not ERuzozAZError
  const char16_t* Message;
};

// The rows show three rules. The invalid handles, -101 and -105, raise the plain error and ignore
// the last message. For the general -100 the last message replaces the code's text. For other
// codes it is added after a full stop. Where the last message is empty, the code's text stands
// alone.
TEST(DozErrors, RaiseDozErrorJoinsTheTextsByTheCodeAndTheLastError) {
  const ErrorCase cases[] = {
      {-101, u"The table handle is invalid", 17, u"Something", true, u"Op: The table handle is invalid"},
      {-105, u"The session handle is invalid", 0, u"", true, u"Op: The session handle is invalid"},
      {-100, u"Error in RuzozAZ Engine", 12, u"Table \"x\" not found", false, u"Op: Table \"x\" not found"},
      {-100, u"Error in RuzozAZ Engine", 0, u"", false, u"Op: Error in RuzozAZ Engine"},
      {-26, u"Record violates unique constraint", 95, u"Key exists", false,
       u"Op: Record violates unique constraint. Key exists"},
      {-25, u"Could not write record to table", 0, u"", false, u"Op: Could not write record to table"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Code);
    try {
      RaiseDozErrorFromTexts(u"Op", c.Code, c.CodeText, c.LastError, c.LastMessage);
    } catch (const ERuzozAZError& e) {
      EXPECT_FALSE(c.Plain);
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.DozError, c.Code);
      EXPECT_EQ(e.Reason, c.LastError);
      // Leaves the row before the failure line below, which is reached only when nothing was
      // raised.
      continue;
    } catch (const rtl::EDatabaseError& e) {
      EXPECT_TRUE(c.Plain);
      EXPECT_EQ(e.Message(), c.Message);
      continue;
    }
    ADD_FAILURE() << "nothing raised";
  }
}

// The cut applies to each text and not to the joined message: 300 letters become 255, and ": x"
// still follows, 258 characters in all.
TEST(DozErrors, TextsAreCutTo255Characters) {
  try {
    RaiseDozErrorFromTexts(String(300, u'a'), -25, u"x", 0, u"");
  } catch (const ERuzozAZError& e) {
    EXPECT_EQ(e.Message(), String(255, u'a') + u": x");
  }
}

// The parts are joined by CR LF, with the fixed word "Hinter" as the third line. The constructor
// takes its message separately as the last argument and does not build it from the parts.
TEST(DozErrors, ExpressionMessageHasFiveLinesWithHinter) {
  EXPECT_EQ(ExpressionErrorMessage(u"Invalid expression", u"1 +", u"1 +", u"Operand missing"),
            u"Invalid expression\r\n1 +\r\nHinter\r\n1 +\r\nOperand missing");
  ERuzozAZExpressionError e(-7, 5, u"1 +", u"1 +", u"Operand missing", u"m");
  EXPECT_EQ(e.Expression(), u"1 +");
  EXPECT_EQ(e.ErrorReason(), u"Operand missing");
  EXPECT_EQ(e.Reason, 5);
}

// The division rounds down: 1 of 3 gives 33. A total of zero or less counts as finished, which
// also avoids dividing by zero.
TEST(DozErrors, ProgressPercentUsesSixtyFourBitsAndReportsTotalZeroAsDone) {
  EXPECT_EQ(ProgressPercent(0, 0), 100);
  EXPECT_EQ(ProgressPercent(5, -1), 100);
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(3000000000LL, 6000000000LL), 50);
  EXPECT_EQ(ProgressPercent(2147483647, 2147483647), 100);
}

// The callback has no dataset argument; it reports to the one that a TProgressScope has
// registered. Its result is 0 to go on and 1 to stop.
TEST(DozErrors, ProgressCallbackReportsToTheThreadsDataSetAndStops) {
  TDozDataSet dataSet;
  int seen = -1;
  dataSet.OnProgress = [&](TDozDataSet* sender, uint8_t percent, bool& stop) {
    EXPECT_EQ(sender, &dataSet);
    seen = percent;
    stop = percent >= 50;
  };
  // Without a registered dataset the handler is not called, so seen keeps its -1, and the work
  // goes on.
  EXPECT_EQ(ProgressCallback(1, 4), 0);  // no progress dataset yet
  EXPECT_EQ(seen, -1);
  {
    // Registers the dataset until the end of the block. 1 of 4 is 25 percent and goes on; 3 of 4
    // is 75 percent, so the handler sets stop and the result is 1.
    TProgressScope scope(&dataSet);
    EXPECT_EQ(ProgressCallback(1, 4), 0);
    EXPECT_EQ(seen, 25);
    EXPECT_EQ(ProgressCallback(3, 4), 1);
  }
  EXPECT_EQ(ProgressDataSet(), nullptr);
}

// Checks each type against its engine code and its framework field type, then the way back from
// the code.
TEST(DozDataTypes, MappingsFollowTheirTables) {
  struct Case {
    TDozDataType Type;
    int16_t Code;
    TFieldType FieldType;
  };
  // The way to the field type loses information: dtEnum, dtLink, dtRelation and dtWideString all
  // become ftWideString, and dtSmallInt and dtByte both become ftSmallint. The engine code is
  // unique for each type and can be turned back.
  const Case cases[] = {{dtUnknown, -1, ftUnknown},     {dtString, 1, ftString},
                        {dtInteger, 16, ftInteger},     {dtSmallInt, 2, ftSmallint},
                        {dtFloat, 3, ftFloat},          {dtByte, 4, ftSmallint},
                        {dtBoolean, 5, ftBoolean},      {dtDate, 6, ftDate},
                        {dtMemo, 7, ftMemo},            {dtEnum, 8, ftWideString},
                        {dtAutoInc, 9, ftAutoInc},      {dtLink, 10, ftWideString},
                        {dtBlob, 11, ftBlob},           {dtTime, 13, ftTime},
                        {dtRelation, 12, ftWideString}, {dtDateTime, 17, ftDateTime},
                        {dtWideString, 18, ftWideString}, {dtWideMemo, 19, ftWideMemo},
                        {dtLargeInt, 20, ftLargeint},   {dtGuid, 21, ftGuid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    EXPECT_EQ(DataTypeToEngineCode(c.Type), c.Code);
    EXPECT_EQ(DataTypeToFieldType(c.Type), c.FieldType);
    if (c.Type != dtUnknown) {
      EXPECT_EQ(EngineCodeToDataType(c.Code), c.Type);
    }
  }
  // Codes no type has are unknown, never dates.
  for (int16_t code : {-1, 0, 14, 15, 22, 99}) EXPECT_EQ(EngineCodeToDataType(code), dtUnknown) << code;

  // Field types have two separate tables, and neither result can be derived from the other.
  // ftTypedBinary is dtBlob but has the code -99, while ftParadoxOle is dtUnknown but has 11.
  EXPECT_EQ(FieldTypeToDataType(ftTypedBinary), dtBlob);
  EXPECT_EQ(FieldTypeToEngineCode(ftTypedBinary), -99);
  EXPECT_EQ(FieldTypeToDataType(ftFmtMemo), dtMemo);
  // Here the two tables differ for a known type: dtMemo has the code 7, but ftFmtMemo gives 11,
  // the code of dtBlob. In the same way ftWord is dtInteger, 16, but gives 2.
  EXPECT_EQ(FieldTypeToEngineCode(ftFmtMemo), 11);
  EXPECT_EQ(FieldTypeToDataType(ftParadoxOle), dtUnknown);
  EXPECT_EQ(FieldTypeToEngineCode(ftParadoxOle), 11);
  EXPECT_EQ(FieldTypeToDataType(ftFixedWideChar), dtWideString);
  EXPECT_EQ(FieldTypeToEngineCode(ftFixedWideChar), -99);
  EXPECT_EQ(FieldTypeToDataType(ftWord), dtInteger);
  EXPECT_EQ(FieldTypeToEngineCode(ftWord), 2);
  EXPECT_EQ(FieldTypeToDataType(ftCurrency), dtFloat);
  EXPECT_EQ(FieldTypeToEngineCode(ftDBaseOle), -99);
}

// Condition literals use a fixed form: a point in numbers, day.month.year in dates and an
// underscore between date and time. Quotes inside a text are doubled.
TEST(DozHelpers, FormatConditionValueByType) {
  // Has parts down to milliseconds, so each precision shows where it cuts.
  const TDateTime stamp = rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(12, 34, 56, 789);
  struct Case {
    Variant Value;
    TDozDataType Type;
    // In these rows it matters for dtTime: 2 ends at the minutes, 3 at the seconds and 4 at the
    // milliseconds.
    int Precision;
    const char16_t* Text;
  };
  const Case cases[] = {
      {Variant(u"O'Brien"), dtString, 0, u"'O''Brien'"},
      {Variant(u"x"), dtWideString, 0, u"'x'"},
      {Variant(2.5), dtFloat, 0, u"2.5"},
      {Variant::FromDateTime(stamp), dtDate, 0, u"29.02.2024"},
      {Variant::FromDateTime(stamp), dtTime, 2, u"12:34"},
      {Variant::FromDateTime(stamp), dtTime, 3, u"12:34:56"},
      {Variant::FromDateTime(stamp), dtTime, 4, u"12:34:56.789"},
      {Variant::FromDateTime(stamp), dtDateTime, 0, u"29.02.2024_12:34:56.789"},
      {Variant(true), dtBoolean, 0, u"True"},
      {Variant(false), dtBoolean, 0, u"False"},
      {Variant(42), dtInteger, 0, u"42"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatConditionValue(c.Value, c.Type, c.Precision), c.Text) << rtl::ToUtf8(c.Text);
}

TEST(DozHelpers, IndexSpecsAndFieldLists) {
  // The last argument lists the descending fields, which get a minus sign. They are matched by
  // name without case, so the order "date;name" in the next check makes no difference.
  EXPECT_EQ(TDozDataSet::BuildIndexSpec(u"Name;Date", {}, u"Date"), u"${Name},-${Date}");
  EXPECT_EQ(TDozDataSet::BuildIndexSpec(u"Name;Date", {}, u"date;name"), u"-${Name},-${Date}");
  EXPECT_EQ(TDozDataSet::BuildIndexSpec(u"\"Last Name\"", {}, u""), u"${Last Name}");
  // With ixExpression the text is not split into fields: it goes into brackets as a whole, and the
  // descending list has no effect.
  EXPECT_EQ(TDozDataSet::BuildIndexSpec(u"Upper(Name)", {ixExpression}, u"Name"), u"(Upper(Name))");
  EXPECT_EQ(ConvertIndexFieldList(u"A; B;C"), u"A,B,C");
  EXPECT_EQ(ConvertIndexFieldList(u""), u"");
  // A list in brackets is an expression and passes through unchanged, with its semicolon.
  EXPECT_EQ(ConvertIndexFieldList(u"(A;B)"), u"(A;B)");
}

// Both kinds of quotes protect a comma, and a doubled quote stays within its item. Items are not
// trimmed, so " 2" keeps its blank.
TEST(DozHelpers, ExpressionListsSplitAtCommasOutsideQuotes) {
  const struct {
    const char16_t* Text;
    std::vector<String> Items;
  } cases[] = {
      {u"Upper(Name),'a,b'", {u"Upper(Name)", u"'a,b'"}},
      {u"\"x,\"+Name, 2", {u"\"x,\"+Name", u" 2"}},
      {u"'it''s',b", {u"'it''s'", u"b"}},
      {u"a,,b", {u"a"}},  // the first empty item ends the list
      {u"a,", {u"a"}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitExpressionList(c.Text), c.Items) << rtl::ToUtf8(c.Text);
}

// Each Doz definition is a shadow of a framework definition, its twin, which holds the name and
// the type. The shadow adds what the framework cannot express, such as the exact Doz type and the
// specification.
TEST(DozFieldDefs, ShadowsFollowTheirTwinsType) {
  TDozDataSet dataSet;
  TDozFieldDefs& defs = dataSet.FieldDefsDoz();
  TDozFieldDef* name = defs.Add(u"Name", dtString, 20, u"HUN", true);
  defs.Add(u"Count", dtByte);
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(dataSet.FieldDefs().Items(0)->DataType(), ftString);
  EXPECT_EQ(name->Specification, u"HUN");
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(defs.Items(1)->DataTypeDoz(), dtByte);  // ftSmallint still maps back from dtByte
  // ftInteger is not what dtString maps to, so the shadow gives up its own type and takes the one
  // that fits the twin.
  dataSet.FieldDefs().Items(0)->SetDataType(ftInteger);
  EXPECT_EQ(defs.Items(0)->DataTypeDoz(), dtInteger);
  EXPECT_EQ(defs.Items(0), name);  // the same shadow
  EXPECT_EQ(defs.FieldByName(u"count")->Name(), u"Count");
  EXPECT_THROW(defs.FieldByName(u"Nope"), rtl::EDatabaseError);
  // Clearing the framework's list empties the shadows' list too. The old pointer can still be
  // called, but it has lost its twin and raises.
  dataSet.FieldDefs().Clear();
  EXPECT_EQ(defs.Count(), 0);
  try {
    name->Name();
    ADD_FAILURE();
  } catch (const rtl::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"FieldDef does not exist.");
  }
  // An auto-increment column added without a specification gets this one by default.
  EXPECT_EQ(defs.Add(u"Id", dtAutoInc)->Specification, u"$1");
}

TEST(DozDefCollections, ForeignKeysAndTableDefsFindNamesWithoutCase) {
  TDozDataSet dataSet;
  TDozForeignKeyDefs& keys = dataSet.ForeignKeyDefs();
  // The last two arguments are the actions; the second of them is the delete action, as the copy
  // below shows.
  keys.Add(u"Parent", u"Id", u"ParentId", tiaCascade, tiaSetNull)->SetName(u"FkParent");
  EXPECT_EQ(keys.IndexOf(u"FKPARENT"), 0);
  EXPECT_EQ(keys.IndexOf(u"other"), -1);
  // A collection without a dataset is enough as the target of a copy.
  TDozForeignKeyDefs copy(nullptr);
  copy.Assign(keys);
  EXPECT_EQ(copy.Items(0)->ParentTableName, u"Parent");
  EXPECT_EQ(copy.Items(0)->DeleteAction, tiaSetNull);
  EXPECT_THROW(keys.Update(), rtl::EInvalidCast);  // a plain dataset has no foreign keys to read

  // The same holds for table definitions without a database. Edit locks are on by default.
  TDozBaseTableDefs tables(nullptr);
  TDozBaseTableDef* film = tables.AddTableDef(u"Film");
  EXPECT_TRUE(film->UseEditLocks());
  EXPECT_EQ(tables.Find(u"FILM"), film);
  EXPECT_EQ(tables.IndexOf(u"Nope"), -1);
  film->SetUseEditLocks(false);  // no database: only stored
  EXPECT_FALSE(film->UseEditLocks());
}

}  // namespace
}  // namespace components
