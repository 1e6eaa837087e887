// The SQL scanner: token kinds and texts, comments, quoted tokens, numbers, parameters,
// positions and the errors it raises.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/sql/DozSqlScanner.h"
#include "platform/runtime/Format.h"

namespace doz {
namespace {

// Feeds short SQL texts to the scanner and compares the tokens or the error that come out with
// fixed lists. Most token tests go through Scan, which drives a fresh scanner from its first token
// to the end of the statement. Error tests go through ScanError, which turns a raised parser error
// into plain values, or catch the exception themselves when they need more of it. Tests of
// positions and parameter counts step a scanner by hand, because those values belong to its
// current token or state. The last two tests leave the scanner and check the keyword, type and
// function tables and their lookups.
struct TToken {
  TSqlTokenType Type;
  String Text;
  // The defaulted comparison lets EXPECT_EQ compare whole token vectors, kind and text together.
  bool operator==(const TToken&) const = default;
};

// InitParsing already reads the first token, so the options must be set before it, and the loop
// looks at the current token before it asks for the next. The end token stops the loop and is not
// returned, so a text without tokens gives an empty vector.
std::vector<TToken> Scan(const String& Text, bool Odbc = false, bool LocalFormats = false) {
  TSqlScanner scanner;
  scanner.SetStatementText(Text);
  scanner.SetIsOdbcCompatible(Odbc);
  scanner.SetAllowLocalFormats(LocalFormats);
  scanner.InitParsing(nullptr);
  std::vector<TToken> tokens;
  while (scanner.LastTokenType() != sqltEndOfStatement) {
    tokens.push_back({scanner.LastTokenType(), scanner.LastTokenString()});
    scanner.NextToken();
  }
  return tokens;
}

// The parser error scanning Text raises (code, description, row, column, line).
struct TScanError {
  // Stays 0 when the scan raises nothing, so a test that expects a code fails on a text that scans
  // through.
  int16_t Code = 0;
  // For code 45 this holds the refused character alone, while Message holds the full sentence
  // built around it.
  String Desc;
  String Message;
  int32_t Row = 0;
  int32_t Column = 0;
  String Line;
};

// Throws the tokens away and keeps only the error. An exception that is not an ESqlParser passes
// through and fails the test.
TScanError ScanError(const String& Text, bool Odbc = false) {
  TScanError error;
  try {
    Scan(Text, Odbc);
  } catch (const ESqlParser& e) {
    // The values fill TScanError by position, so their order must follow its field order.
    error = {e.Code(), e.Desc(), e.Message(), e.ErrorLineNo(), e.ErrorCharNo(), e.ErrorLine()};
    EXPECT_EQ(e.ErrorUnitName(), u"SQL command");
  }
  return error;
}

TEST(SqlScanner, KeywordsMatchWithoutCaseAndKeepTheirSpelling) {
  EXPECT_EQ(Scan(u"select SeLeCt"),
            (std::vector<TToken>{{sqltSelect, u"select"}, {sqltSelect, u"SeLeCt"}}));
  // Long and short forms share one kind, so ascending comes out as sqltAsc, but the token text
  // stays as written in the statement.
  EXPECT_EQ(Scan(u"ascending Descending numeric Level"),
            (std::vector<TToken>{{sqltAsc, u"ascending"},
                                 {sqltDesc, u"Descending"},
                                 {sqltNull, u"numeric"},
                                 {sqltLevel, u"Level"}}));
}

TEST(SqlScanner, IdentifiersTakeHyphensUmlautsAndSharpS) {
  // A hyphen between letters belongs to the name, so a-b is one identifier and not a subtraction.
  // The $ marks a reference and is dropped from its text, which leaves an empty text for a lone $.
  EXPECT_EQ(Scan(u"a-b abß Übung x_1 $col $"),
            (std::vector<TToken>{{sqltIdentifier, u"a-b"},
                                 {sqltIdentifier, u"abß"},
                                 {sqltIdentifier, u"Übung"},
                                 {sqltIdentifier, u"x_1"},
                                 {sqltReference, u"col"},
                                 {sqltReference, u""}}));
}

TEST(SqlScanner, OperatorsAndPunctuation) {
  // Two-character operators win over their first character: "!=" is one token, while "!" followed
  // by a space stands alone. Different spellings can share a kind: "!=" and "<>" are both
  // sqltNotEqual, and "||" is sqltPlus like "+".
  EXPECT_EQ(Scan(u"( ) * + , . ; = % ! != <> < <= > >= || - /"),
            (std::vector<TToken>{{sqltLeftParenthesis, u"("}, {sqltRightParenthesis, u")"},
                                 {sqltAsterisk, u"*"},        {sqltPlus, u"+"},
                                 {sqltComma, u","},           {sqltDot, u"."},
                                 {sqltSemicolon, u";"},       {sqltEqual, u"="},
                                 {sqltMod, u"%"},             {sqltExclamationMark, u"!"},
                                 {sqltNotEqual, u"!="},       {sqltNotEqual, u"<>"},
                                 {sqltLess, u"<"},            {sqltEqualOrLess, u"<="},
                                 {sqltGreater, u">"},         {sqltEqualOrGreater, u">="},
                                 {sqltPlus, u"||"},           {sqltMinus, u"-"},
                                 {sqltDivisor, u"/"}}));
}

TEST(SqlScanner, QuotedTokens) {
  // Single quotes make strings, while double quotes and brackets make references. A doubled quote
  // stands for one quote, so 'It''s' reads as It's. Brackets do not nest: in [a[b] the first
  // closing bracket ends the token.
  EXPECT_EQ(Scan(u"'It''s' \"a\"\"b\" [a b] [a[b] ''"),
            (std::vector<TToken>{{sqltString, u"It's"},
                                 {sqltReference, u"a\"b"},
                                 {sqltReference, u"a b"},
                                 {sqltReference, u"a[b"},
                                 {sqltString, u""}}));
  // Nothing inside is interpreted, line ends included.
  EXPECT_EQ(Scan(u"'a\r\n-- b'"), (std::vector<TToken>{{sqltString, u"a\r\n-- b"}}));
}

TEST(SqlScanner, CommentsAreSkipped) {
  EXPECT_EQ(Scan(u"a -- note\nb // note\r\nc /* x\n y */ d /* a **/ e"),
            (std::vector<TToken>{{sqltIdentifier, u"a"},
                                 {sqltIdentifier, u"b"},
                                 {sqltIdentifier, u"c"},
                                 {sqltIdentifier, u"d"},
                                 {sqltIdentifier, u"e"}}));
  EXPECT_EQ(Scan(u"/* a */ SELECT"), (std::vector<TToken>{{sqltSelect, u"SELECT"}}));
  // Unlike an open quote, an open block comment is no error: it runs to the end of the text and
  // leaves no token.
  EXPECT_TRUE(Scan(u"/* a").empty());
  EXPECT_TRUE(Scan(u"--").empty());
}

TEST(SqlScanner, NumbersAreSingleTokens) {
  // Dates, times and digit groups stay whole with their separators, and the text is kept
  // unconverted. The sign in 1E-3 and 2e+7 belongs to the number because it follows the exponent
  // letter.
  for (const String text : {u"12.5", u"1e10", u"1E-3", u"2e+7", u"10:30", u"2014.08.01",
                            u"2014.01.01_12:00", u"1_000"}) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    EXPECT_EQ(Scan(text), (std::vector<TToken>{{sqltNumber, text}}));
  }
  // The spaces matter: "3-2" without them is refused, as the cases of InvalidCharacters show.
  EXPECT_EQ(Scan(u"3 - 2"),
            (std::vector<TToken>{{sqltNumber, u"3"}, {sqltMinus, u"-"}, {sqltNumber, u"2"}}));
  // Without local formats a comma always separates.
  EXPECT_EQ(Scan(u"1,5"),
            (std::vector<TToken>{{sqltNumber, u"1"}, {sqltComma, u","}, {sqltNumber, u"5"}}));
}

TEST(SqlScanner, LocalFormatsTakeTheDecimalSeparator) {
  // The format settings are shared by the process, so the separator is put back at the end.
  // EXPECT_EQ does not leave the test on a mismatch, so the restoring line is still reached.
  const char16_t saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(Scan(u"1,5", false, true), (std::vector<TToken>{{sqltNumber, u"1,5"}}));
  // The comma joins a number only when a digit follows directly. In "(1, 2)" a space follows, so
  // it separates two values even though it is the decimal separator.
  EXPECT_EQ(Scan(u"(1, 2)", false, true),
            (std::vector<TToken>{{sqltLeftParenthesis, u"("},
                                 {sqltNumber, u"1"},
                                 {sqltComma, u","},
                                 {sqltNumber, u"2"},
                                 {sqltRightParenthesis, u")"}}));
  FormatSettings().DecimalSeparator = saved;
}

TEST(SqlScanner, Parameters) {
  // The colon is not part of the parameter's text, and a name may begin with an umlaut.
  EXPECT_EQ(Scan(u":Name :ä1"),
            (std::vector<TToken>{{sqltParameter, u"Name"}, {sqltParameter, u"ä1"}}));
  // Question marks carry no name, so they are numbered in order of appearance, starting at Param1.
  EXPECT_EQ(Scan(u"? ?", true),
            (std::vector<TToken>{{sqltParameter, u"Param1"}, {sqltParameter, u"Param2"}}));
}

TEST(SqlScanner, ParameterCountRunsOverTheWholeText) {
  TSqlScanner scanner;
  scanner.SetIsOdbcCompatible(true);
  scanner.SetStatementText(u"? ; ?");
  scanner.InitParsing(nullptr);
  // InitParsing stands on the first question mark, this call moves to the semicolon and the next
  // one to the second question mark. The numbering does not start again after the semicolon.
  scanner.NextToken();
  scanner.NextToken();
  EXPECT_EQ(scanner.LastTokenString(), u"Param2");
  EXPECT_EQ(scanner.ParameterCount(), 2);
}

TEST(SqlScanner, InvalidCharacters) {
  struct TCase {
    String Text;
    bool Odbc;
    String Reported;
    int32_t Column;
  };
  // Column is where the token begins, not where the refused character stands: in "x = 3-2" the
  // hyphen is the sixth character, but the number starts at column 5. A colon or bar at the end of
  // the text has no follower to blame and is reported itself. The Odbc flag swaps the parameter
  // forms, so ":Name" fails with it and "?" fails without it.
  const TCase cases[] = {
      {u"x = 3-2", false, u"-", 5},  {u"_abc", false, u"_", 1},  {u"éa", false, u"é", 1},
      {u"12abc", false, u"a", 1},    {u"1ex", false, u"x", 1},   {u":1", false, u"1", 1},
      {u"a :", false, u":", 3},      {u":Name", true, u":", 1},  {u"?", false, u"?", 1},
      {u"a | b", false, u"|", 3},    {u"a |", false, u"|", 3},   {u"#", false, u"#", 1},
      {u"a @ b", false, u"@", 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    const TScanError error = ScanError(c.Text, c.Odbc);
    EXPECT_EQ(error.Code, 45);
    EXPECT_EQ(error.Desc, c.Reported);
    EXPECT_EQ(error.Message, u"The character \"" + c.Reported + u"\" is not allowed here");
    EXPECT_EQ(error.Row, 1);
    EXPECT_EQ(error.Column, c.Column);
  }
}

TEST(SqlScanner, UnterminatedQuotedTokensStopAtTheLastCharacter) {
  struct TCase {
    String Text;
    String Closer;
    int32_t Row, Column;
  };
  // Here the column is that of the last character of the text, not of the opening quote: "'abc"
  // gives 4. In the last case the final two quotes read as one quoted quote, so the string is
  // still open at row 2, column 4.
  const TCase cases[] = {{u"'abc", u"'", 1, 4},
                         {u"\"ab", u"\"", 1, 3},
                         {u"x [a", u"]", 1, 4},
                         {u"'", u"'", 1, 1},
                         {u"a\n'b''", u"'", 2, 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    try {
      Scan(c.Text);
      // Without this line a text that scans through would pass the test unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EDozSqlUnexpectedToken& e) {
      EXPECT_EQ(e.Code(), 56);
      EXPECT_EQ(e.Message(), u"\"" + c.Closer + u"\" expected but \"<end of statement>\" found");
      EXPECT_EQ(e.TokenFound(), u"<end of statement>");
      EXPECT_EQ(e.Desc(), u"");
      EXPECT_EQ(e.ErrorLineNo(), c.Row);
      EXPECT_EQ(e.ErrorCharNo(), c.Column);
    }
  }
}

TEST(SqlScanner, PositionsCountLineFeedsAndLinesHaveNoLineEnd) {
  // The carriage return neither counts as a line of its own nor appears in the reported line. In
  // row 4 the four spaces, "b", "=" and their spaces fill columns 1 to 8, so the parameter begins
  // at column 9.
  const TScanError error = ScanError(u"SELECT a\r\nFROM t\r\nWHERE\r\n    b = :1\r\n");
  EXPECT_EQ(error.Code, 45);
  EXPECT_EQ(error.Row, 4);
  EXPECT_EQ(error.Column, 9);
  EXPECT_EQ(error.Line, u"    b = :1");

  TSqlScanner scanner;
  // The empty second line counts, so xyz is in row 3 and b in row 4.
  scanner.SetStatementText(u"a\r\n\r\nxyz\n  b");
  scanner.InitParsing(nullptr);
  EXPECT_EQ(scanner.LastTokenRow(), 1);
  EXPECT_EQ(scanner.LastTokenColumn(), 1);
  EXPECT_EQ(scanner.CurrentStatementLine(), u"a");
  scanner.NextToken();
  EXPECT_EQ(scanner.LastTokenRow(), 3);
  EXPECT_EQ(scanner.LastTokenColumn(), 1);
  EXPECT_EQ(scanner.CurrentStatementLine(), u"xyz");
  scanner.NextToken();
  EXPECT_EQ(scanner.LastTokenRow(), 4);
  EXPECT_EQ(scanner.LastTokenColumn(), 3);
  EXPECT_EQ(scanner.CurrentStatementLine(), u"  b");
  scanner.NextToken();
  EXPECT_EQ(scanner.LastTokenType(), sqltEndOfStatement);
  EXPECT_EQ(scanner.LastTokenString(), u"<end of statement>");
  // The end token stands one past the last character: "  b" has three characters, so its column is
  // 4.
  EXPECT_EQ(scanner.LastTokenColumn(), 4);
}

TEST(SqlScanner, EmptyTextIsTheEndOfTheStatement) {
  for (const String text : {u"", u"  \r\n\t"}) {
    TSqlScanner scanner;
    scanner.SetStatementText(text);
    scanner.InitParsing(nullptr);
    EXPECT_EQ(scanner.LastTokenType(), sqltEndOfStatement);
    // The second text holds one line feed, so its end lies in row 2.
    EXPECT_EQ(scanner.LastTokenRow(), text.empty() ? 1 : 2);
  }
}

TEST(SqlVocabulary, TablesAreComplete) {
  std::set<String> keywords;
  for (const TSqlKeyword& k : kSqlKeywords) {
    EXPECT_FALSE(k.Text.empty());
    keywords.insert(String(k.Text));
    // A text listed twice with different tokens fails here, because the lookup can answer only one
    // of them.
    EXPECT_EQ(FindKeyword(k.Text), k.Token) << rtl::ToUtf8(String(k.Text));
  }
  // The set counts distinct texts, so a repeated row shows up as a number that is too small.
  // Adding or removing a keyword means changing this number.
  EXPECT_EQ(keywords.size(), 92u);
  for (const TSqlTokenDisplay& d : kSqlTokenDisplays) EXPECT_FALSE(d.Text.empty());
  // sqlNone is what a failed name lookup answers, so a row holding it could not be told from a
  // miss. The same goes for sftNone in the function table.
  for (const TSqlTypeName& t : kSqlTypeNames) EXPECT_NE(t.SqlType, sqlNone);
  for (const TSqlFunctionRow& f : kSqlFunctions) EXPECT_NE(f.Id, sftNone);
  // Every token kind but those the scanner makes from text has a display text.
  for (int t = 0; t < kSqlTokenTypeCount; ++t)
    EXPECT_FALSE(GetSqlTokenText(static_cast<TSqlTokenType>(t)).empty()) << t;
}

TEST(SqlVocabulary, Lookups) {
  EXPECT_EQ(GetSqlTokenText(sqltMod), u"%");
  EXPECT_EQ(GetSqlTokenText(sqltAsc), u"ASC");
  EXPECT_EQ(GetSqlTokenText(sqltDesc), u"DESC");
  EXPECT_EQ(GetSqlTokenText(sqltNull), u"NULL");
  EXPECT_EQ(GetSqlTokenText(sqltReference), u"<name of table, index, column etc.>");
  EXPECT_EQ(GetSqlTokenText(sqltPipe), u"|");
  EXPECT_EQ(FindSqlTypeByName(u"varwchar"), sqlVarWChar);
  EXPECT_EQ(FindSqlTypeByName(u"NUMERIC"), sqlNone);
  EXPECT_EQ(SqlTypeName(sqlDouble), u"DECIMAL");
  EXPECT_EQ(SqlTypeName(sqlNone), u"");
  EXPECT_EQ(SqlTypeColumnType(sqlAutoInc), 9);
  EXPECT_EQ(SqlTypeColumnType(sqlWChar), 18);
  EXPECT_EQ(SqlTypeColumnType(sqlGuid), 21);
  // 255 is the answer for a type without a column type.
  EXPECT_EQ(SqlTypeColumnType(sqlNone), 255);
  EXPECT_EQ(FindFunctionIdByName(u"now"), sftCurrent_Time);
  // Several names can lead to one id, so the way back from an id has to settle on one of them:
  // Length gives sftLen, whose row is named LEN.
  EXPECT_EQ(FindFunctionIdByName(u"Length"), sftLen);
  EXPECT_EQ(FindFunctionIdByName(u"PICK"), sftNone);
  EXPECT_EQ(kSqlFunctions[FindFunctionRow(sftCurrent_Time)].Name, u"CURRENT_TIME");
  EXPECT_EQ(kSqlFunctions[FindFunctionRow(sftCurrent_Date)].Name, u"CURRENT_DATE");
  EXPECT_EQ(kSqlFunctions[FindFunctionRow(sftLen)].Name, u"LEN");
  // This id has no row, so the result must be checked before it is used as an index into
  // kSqlFunctions.
  EXPECT_EQ(FindFunctionRow(sftPick), -1);
}

}  // namespace
}  // namespace doz
