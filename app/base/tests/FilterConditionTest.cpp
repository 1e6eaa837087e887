/*
 * Pins down how the condition rows of a filter become the text a table filters by. A row of typed
 * texts is first turned into parts, with captions replaced by field names and values quoted, then
 * into one line; the lines are trimmed and joined, and Xor is finally rewritten with operators the
 * filter knows. These are plain text functions, so no engine or table is started.
 */
#include "app/base/FilterCondition.h"

#include <gtest/gtest.h>

namespace appbase {
namespace {

// The third member marks a field whose value is written without quotes: 100 stays 100 for JATEKI,
// while 1990 becomes '1990' for KEV.
const TFilterField kFields[] = {
    {u"Cím", u"CIM"}, {u"Kiadás éve", u"KEV"}, {u"Játék idő", u"JATEKI", true}, {u"Felveveő", u"FELVEV"}};

TEST(FilterCondition, EachRowGivesItsLine) {
  struct Case {
    TConditionRow Texts;
    String Line;
  };
  // A line is the four parts joined by three single blanks, and empty parts keep their blanks: a
  // lone caption gives CIM and three blanks. A row with four empty texts is the exception and
  // gives an empty line.
  const Case cases[] = {
      {{u"Kiadás éve", u">=", u"1990", u"And"}, u"KEV >= '1990' And"},
      {{u"Játék idő", u"<", u"100", u""}, u"JATEKI < 100 "},
      {{u"  Játék idő ", u" <", u"  ", u""}, u"JATEKI <  "},                  // unquoted, also empty
      {{u"Cím", u"=", u"", u""}, u"CIM = '' "},                               // the empty text literal
      {{u"Cím", u"", u"", u""}, u"CIM   "},                                   // no operator: no literal
      {{u"", u"", u"  ", u""}, u"  " u"   "},  // the value's two blanks kept, three separators
      {{u"", u"", u"", u""}, u""},                                            // unused row
      {{u"cím", u"=", u"x", u""}, u"'cím' = 'x' "},                           // not a caption: a literal
      {{u"Felvevő", u"=", u"x", u""}, u"'Felvevő' = 'x' "},                   // the list spells it Felveveő
      {{u"Felveveő", u"like", u"x", u"Or"}, u"FELVEV like 'x' Or"},           // typed operator as typed
      {{u"Cím", u"=", u"O'Brien", u"Xor"}, u"CIM = 'O''Brien' Xor"},          // inner quote doubled
      {{u"Cím", u"=", u"a", u"and"}, u"CIM = 'a' 'and'"},                     // conjunction not listed
      {{u"", u"", u"", u"And"}, u"   And"},                                   // only a conjunction
      {{u"", u"", u"12", u""}, u"  '12' "},
  };
  for (const Case& c : cases) {
    const TConditionRow parts = BuildConditionParts(c.Texts, kFields);
    EXPECT_EQ(ConditionLine(parts), c.Line) << rtl::ToUtf8(c.Texts.Field) << "/" << rtl::ToUtf8(c.Texts.Value);
  }
}

TEST(FilterCondition, RowsJoinIntoTheFilterText) {
  const TConditionRow rows[] = {{u"Kiadás éve", u">=", u"1990", u"And"},
                                {},
                                {u"Játék idő", u"<", u"100", u""},
                                {},
                                {}};
  std::vector<TConditionRow> parts;
  const std::vector<String> lines = BuildCondition(rows, kFields, parts);
  // The parts keep one entry for each row, empty rows included, so they can be matched to the rows
  // by position. The lines drop the unused rows, hence 5 parts but 2 lines.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], (TConditionRow{u"KEV", u">=", u"'1990'", u"And"}));
  EXPECT_EQ(parts[1], TConditionRow{});
  EXPECT_EQ(parts[2], (TConditionRow{u"JATEKI", u"<", u"100", u""}));
  EXPECT_EQ(lines, (std::vector<String>{u"KEV >= '1990' And", u"JATEKI < 100 "}));
  EXPECT_EQ(FilterTextOf(lines), u"KEV >= '1990' And JATEKI < 100");
}

TEST(FilterCondition, FilterTextTrimsLinesAndWhole) {
  EXPECT_EQ(FilterTextOf({}), u"");
  EXPECT_EQ(FilterTextOf({u"  ", u""}), u"");
  // Each line is trimmed before joining with a single blank, so the stray blanks around Or do not
  // add up. Blank lines contribute nothing, not even a separator.
  EXPECT_EQ(FilterTextOf({u"  A = 'x'  ", u"  Or", u"B < 1 "}), u"A = 'x' Or B < 1");
}

TEST(FilterCondition, XorBecomesTheExclusiveOrOfItsOperands) {
  struct Case {
    const char16_t* Text;
    const char16_t* Filter;
  };
  // Xor becomes "either, and not both", so each operand is written twice. It binds more loosely
  // than And, which stays whole inside an operand, and matches in any letter case. A chain is
  // taken from the left: the finished text of the first pair is the left operand of the next Xor,
  // so the text grows quickly with each one.
  const Case cases[] = {
      {u"A = 'x' Or B < 1", u"A = 'x' Or B < 1"},  // no Xor: unchanged
      {u"A = 1 Xor B = 2", u"((A = 1) OR (B = 2)) AND NOT ((A = 1) AND (B = 2))"},
      {u"A = 1 And B = 2 xor C = 3", u"((A = 1 And B = 2) OR (C = 3)) AND NOT ((A = 1 And B = 2) AND (C = 3))"},
      {u"A = 1 XOR B = 2 Xor C = 3",
       u"((((A = 1) OR (B = 2)) AND NOT ((A = 1) AND (B = 2))) OR (C = 3)) AND NOT "
       u"((((A = 1) OR (B = 2)) AND NOT ((A = 1) AND (B = 2))) AND (C = 3))"},
      // Inside a text literal, a bracketed name or parentheses, and within a word, Xor is no conjunction.
      {u"A = 'a Xor b' Or [Xor] = 1 Or (B = 1 Xor C = 2) Or Xorx = 1",
       u"A = 'a Xor b' Or [Xor] = 1 Or (B = 1 Xor C = 2) Or Xorx = 1"},
      {u"A = 'O''Brien Xor' Xor B = 2", u"((A = 'O''Brien Xor') OR (B = 2)) AND NOT ((A = 'O''Brien Xor') AND (B = 2))"},
      {u"A = 1 Xor", u"((A = 1) OR ()) AND NOT ((A = 1) AND ())"},  // left for the table to refuse
  };
  for (const Case& c : cases) EXPECT_EQ(ExclusiveOrText(c.Text), c.Filter) << rtl::ToUtf8(c.Text);
  // Shows the order of the steps: the lines are trimmed and joined first, so an Xor at the end of
  // one line finds its right operand on the next.
  EXPECT_EQ(FilterTextOf({u"KEV >= '1990' Xor ", u" JATEKI < 100 "}),
            u"((KEV >= '1990') OR (JATEKI < 100)) AND NOT ((KEV >= '1990') AND (JATEKI < 100))");
}

}  // namespace
}  // namespace appbase
