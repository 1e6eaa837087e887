// DozSqlTokens: the vocabulary tables and their lookups.
#include "engine/sql/DozSqlTokens.h"

namespace doz {

// The rows are searched from the top and are not strictly sorted (ENCRYPTION stands before ELSE),
// so a binary search would miss some. Where two words share a token, the order matters: ASC stands
// before ASCENDING, so sqltAsc is displayed as "ASC". The size must match the rows: a missing row
// would leave an element with empty text and token 0, sqltAction, which FindKeyword would then
// return for an empty name.
const std::array<TSqlKeyword, 92> kSqlKeywords = {{
    {u"ACTION", sqltAction},       {u"ADD", sqltAdd},
    {u"ALL", sqltAll},             {u"ALTER", sqltAlter},
    {u"AND", sqltAnd},             {u"ANY", sqltAny},
    {u"AS", sqltAs},               {u"ASC", sqltAsc},
    {u"ASCENDING", sqltAsc},       {u"AT", sqltAt},
    {u"BETWEEN", sqltBetween},     {u"BOTH", sqltBoth},
    {u"BY", sqltBy},               {u"CASCADE", sqltCascade},
    {u"CASE", sqltCase},           {u"CHECK", sqltCheck},
    {u"COLLATE", sqltCollate},     {u"COLUMN", sqltColumn},
    {u"CONSTRAINT", sqltConstraint}, {u"CONTAINING", sqltContaining},
    {u"CONTAINS", sqltContains},   {u"CORRESPONDING", sqltCorresponding},
    {u"CREATE", sqltCreate},       {u"CROSS", sqltCross},
    {u"DAT", sqltDat},             {u"DEFAULT", sqltDefault},
    {u"DELETE", sqltDelete},       {u"DESC", sqltDesc},
    {u"DESCENDING", sqltDesc},     {u"DICTIONARY", sqltDictionary},
    {u"DIV", sqltDiv},             {u"DISTINCT", sqltDistinct},
    {u"DROP", sqltDrop},           {u"ENCRYPTION", sqltEncryption},
    {u"ELSE", sqltElse},           {u"END", sqltEnd},
    {u"ESCAPE", sqltEscape},       {u"EXCEPT", sqltExcept},
    {u"EXISTS", sqltExists},       {u"FALSE", sqltFalse},
    {u"FOR", sqltFor},             {u"FOREIGN", sqltForeign},
    {u"FROM", sqltFrom},           {u"FULL", sqltFull},
    {u"FULLTEXTINDEX", sqltFulltextIndex}, {u"GROUP", sqltGroup},
    {u"HAS", sqltHas},             {u"HAVING", sqltHaving},
    {u"IN", sqltIn},               {u"INDEX", sqltIndex},
    {u"INNER", sqltInner},         {u"INSERT", sqltInsert},
    {u"INTERSECT", sqltIntersect}, {u"INTO", sqltInto},
    {u"IS", sqltIs},               {u"JOIN", sqltJoin},
    {u"KEY", sqltKey},             {u"LEADING", sqltLeading},
    {u"LEFT", sqltLeft},           {u"LEVEL", sqltLevel},
    {u"LIKE", sqltLike},           {u"MOD", sqltMod},
    {u"MODIFY", sqltModify},       {u"NO", sqltNo},
    {u"NOT", sqltNot},             {u"NULL", sqltNull},
    {u"NUMERIC", sqltNull},        {u"ON", sqltOn},
    {u"OR", sqltOr},               {u"ORDER", sqltOrder},
    {u"OUTER", sqltOuter},         {u"PASSWORD", sqltPassword},
    {u"PRECISION", sqltPrecision}, {u"PRIMARY", sqltPrimary},
    {u"REFERENCES", sqltReferences}, {u"RENAME", sqltRename},
    {u"RIGHT", sqltRight},         {u"SELECT", sqltSelect},
    {u"SET", sqltSet},             {u"SOME", sqltSome},
    {u"TABLE", sqltTable},         {u"THEN", sqltThen},
    {u"TO", sqltTo},               {u"TOP", sqltTop},
    {u"TRAILING", sqltTrailing},   {u"TRUE", sqltTrue},
    {u"UNION", sqltUnion},         {u"UNIQUE", sqltUnique},
    {u"UPDATE", sqltUpdate},       {u"VALUES", sqltValues},
    {u"WHEN", sqltWhen},           {u"WHERE", sqltWhere},
}};

// GetSqlTokenText reads these rows before the keywords, so a token found in both tables takes its
// text from here: sqltMod is shown as "%", although MOD is also a keyword.
const std::array<TSqlTokenDisplay, 25> kSqlTokenDisplays = {{
    {u"<data type>", sqltDataType},
    {u"<end of statement>", sqltEndOfStatement},
    {u"<identifier>", sqltIdentifier},
    {u"<name of table, index, column etc.>", sqltReference},
    {u"<string>", sqltString},
    {u"<number>", sqltNumber},
    {u"(", sqltLeftParenthesis},
    {u")", sqltRightParenthesis},
    {u",", sqltComma},
    {u";", sqltSemicolon},
    {u"*", sqltAsterisk},
    {u".", sqltDot},
    {u"=", sqltEqual},
    {u"!=", sqltNotEqual},
    {u"+", sqltPlus},
    {u"-", sqltMinus},
    {u"/", sqltDivisor},
    {u"%", sqltMod},
    {u"!", sqltExclamationMark},
    {u">", sqltGreater},
    {u">=", sqltEqualOrGreater},
    {u"<", sqltLess},
    {u"<=", sqltEqualOrLess},
    {u"|", sqltPipe},
    {u":", sqltParameter},
}};

// Several names may share one type, so going from name to type and back can change the name:
// "FLOAT" gives sqlDouble, which gives "DECIMAL". A further name for sqlDouble must stay below
// DECIMAL, or the displayed name changes.
const std::array<TSqlTypeName, 24> kSqlTypeNames = {{
    {u"AUTOINC", sqlAutoInc},       {u"BIGINT", sqlBigInt},
    {u"BOOLEAN", sqlBoolean},       {u"BYTE", sqlByte},
    {u"CHAR", sqlChar},             {u"DATE", sqlDate},
    {u"DECIMAL", sqlDouble},        {u"DOUBLE", sqlDouble},
    {u"ENUM", sqlEnum},             {u"FLOAT", sqlDouble},
    {u"GUID", sqlGuid},             {u"INTEGER", sqlInteger},
    {u"LINK", sqlLink},             {u"LONGVARBINARY", sqlLongVarBinary},
    {u"LONGVARCHAR", sqlLongVarChar}, {u"LONGVARWCHAR", sqlLongVarWChar},
    {u"REAL", sqlDouble},           {u"RELATION", sqlRelation},
    {u"SMALLINT", sqlSmallInt},     {u"TIME", sqlTime},
    {u"TIMESTAMP", sqlTimeStamp},   {u"VARCHAR", sqlVarChar},
    {u"VARWCHAR", sqlVarWChar},     {u"WCHAR", sqlWChar},
}};

// Synonyms are rows with the same id: LENGTH repeats LEN, NOW repeats CURRENT_TIME and TODAY
// repeats CURRENT_DATE. Their argument limits must agree, because FindFunctionRow returns the
// first row of an id whichever name was written.
const std::array<TSqlFunctionRow, 41> kSqlFunctions = {{
    {u"ABS", sftAbs, 1, 1},
    {u"AVG", sftAvg, 1, 1},
    {u"CAST", sftCast, -1, -1},
    {u"CEILING", sftCeiling, 1, 1},
    {u"CHAR_LENGTH", sftChar_Length, 1, 1},
    {u"CHR", sftChr, 1, 1},
    {u"COUNT", sftCount, 1, 1},
    {u"CURRENT_DATE", sftCurrent_Date, 0, 0},
    {u"CURRENT_TIME", sftCurrent_Time, 0, 0},
    {u"CURRENT_TIMESTAMP", sftCurrent_Timestamp, 0, 0},
    {u"CURRENTRECORDID", sftCurrentRecordId, -1, -1},
    {u"DIGITSTR", sftDigitStr, 1, 1},
    {u"EXCHANGE", sftExchange, 3, 3},
    {u"EXP", sftExp, 1, 1},
    {u"EXTRACT", sftExtract, -1, -1},
    {u"FILLSTR", sftFillStr, 3, 3},
    {u"FIRST", sftFirst, 1, 1},
    {u"FLOOR", sftFloor, 1, 1},
    {u"FRAC", sftFrac, 1, 1},
    {u"INT", sftInt, 1, 1},
    {u"LAST", sftLast, 1, 1},
    {u"LEN", sftLen, 1, 1},
    {u"LENGTH", sftLen, 1, 1},
    {u"LOG", sftLog, 1, 1},
    {u"LOWER", sftLower, 1, 1},
    {u"LTRIM", sftTrimLeading, 1, 2},
    {u"MAX", sftMax, 1, 1},
    {u"MIN", sftMin, 1, 1},
    {u"NOW", sftCurrent_Time, 0, 0},
    {u"NTIMES", sftNTimes, 2, 2},
    {u"RANDOM", sftRandom, 1, 1},
    {u"REALVAL", sftRealVal, 1, 1},
    {u"ROUND", sftRound, 2, 2},
    {u"RTRIM", sftTrimTrailing, 1, 1},
    {u"SQRT", sftSqrt, 1, 1},
    {u"STR", sftStr, 1, 6},
    {u"SUM", sftSum, 1, 1},
    {u"SUBSTRING", sftSubString, -1, -1},
    {u"TODAY", sftCurrent_Date, 0, 0},
    {u"TRIM", sftTrim, -1, -1},
    {u"UPPER", sftUpper, 1, 1},
}};

namespace {

// Only a to z change, by 32: u'a' (97) becomes u'A' (65). Umlauts pass through as they are, so "ä"
// and "Ä" stay different in each lookup here, although both are start letters of a name.
constexpr char16_t AsciiUpper(char16_t C) { return C >= u'a' && C <= u'z' ? C - 32 : C; }

// The column-type codes of the SQL types, by ordinal.
constexpr std::array<int16_t, 22> kColumnTypes = {
    kSqlNoColumnType, 16, 2, 4, 3, 1, 1, 13, 6, 17, 5, 9, 7, 11, 18, 18, 19, 20, 10, 12, 8, 21};

}  // namespace

// All the name lookups below compare through this, so they ignore case in the same way and do not
// depend on a locale.
bool SameTextAscii(std::u16string_view A, std::u16string_view B) {
  // Unequal lengths end the comparison first, which also keeps B[i] within range in the loop. Two
  // empty texts are equal.
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
  return true;
}

// A name stays bare only if it has the form of an identifier and is no keyword. "a-b" stays as it
// is, "2x" becomes "[2x]" and "Order" becomes "[Order]".
String QuoteSqlName(const String& Name) {
  // The emptiness test comes first because Name[0] is read after it; an empty name is not plain
  // and ends up as "[]". The first character has the narrower rule: a digit, "ß", "-" or "_" may
  // follow but not lead.
  bool plain = !Name.empty() && IsSqlStartLetter(Name[0]);
  for (size_t i = 1; plain && i < Name.size(); ++i) plain = IsSqlIdentifierChar(Name[i]);
  // Just the keyword table counts as reserved here. The name of a type or function that is no
  // keyword, such as "Date", is returned without quotes.
  if (plain && FindKeyword(Name) == sqltIdentifier) return Name;
  // A "]" inside the name would end the bracketed form early, so such a name goes on to the
  // double-quoted form. A double quote needs no doubling inside brackets.
  if (Name.find(u']') == String::npos) return u"[" + Name + u"]";
  String quoted = u"\"";
  for (char16_t c : Name) {
    quoted.push_back(c);
    // The second quote marks the first as part of the name: the four characters a]"b come out as
    // "a]""b".
    if (c == u'"') quoted.push_back(c);
  }
  return quoted + u"\"";
}

// No row carries sqltIdentifier, so that result always means that the text is no keyword.
// "ascending" gives sqltAsc, just as "asc" does.
TSqlTokenType FindKeyword(std::u16string_view Text) {
  for (const TSqlKeyword& keyword : kSqlKeywords)
    if (SameTextAscii(keyword.Text, Text)) return keyword.Token;
  return sqltIdentifier;
}

String GetSqlTokenText(TSqlTokenType Token) {
  for (const TSqlTokenDisplay& display : kSqlTokenDisplays)
    if (display.Token == Token) return String(display.Text);
  for (const TSqlKeyword& keyword : kSqlKeywords)
    if (keyword.Token == Token) return String(keyword.Text);
  return String();
}

// The whole text must be the bare type name: "varchar" is found, but "VARCHAR(20)" gives sqlNone.
TDozSqlType FindSqlTypeByName(std::u16string_view Name) {
  for (const TSqlTypeName& row : kSqlTypeNames)
    if (SameTextAscii(row.Name, Name)) return row.SqlType;
  return sqlNone;
}

String SqlTypeName(TDozSqlType SqlType) {
  for (const TSqlTypeName& row : kSqlTypeNames)
    if (row.SqlType == SqlType) return String(row.Name);
  return String();
}

// The type's ordinal is the index into kColumnTypes, so the enum and that array must change
// together. sqlDate has ordinal 8 and gives 6. The mapping cannot be reversed, since sqlChar and
// sqlVarChar both give 1.
int16_t SqlTypeColumnType(TDozSqlType SqlType) {
  // The bound covers a value cast from outside the enum's 22 types: 22 or more gives 255 instead
  // of a read past the array.
  return SqlType < kColumnTypes.size() ? kColumnTypes[SqlType] : kSqlNoColumnType;
}

// A synonym gives the shared id, so the name as written is lost here: "now" and "CURRENT_TIME"
// both give sftCurrent_Time.
TFunctionId FindFunctionIdByName(std::u16string_view Name) {
  for (const TSqlFunctionRow& row : kSqlFunctions)
    if (SameTextAscii(row.Name, Name)) return row.Id;
  return sftNone;
}

// Leads from an id to its argument limits. For sftLen the result is 21, the row of LEN, also when
// LENGTH was written. Ids without a row of their own, such as sftExtractYear or sftTrimBoth, give
// -1, so the result must be tested before it is used as an index.
int FindFunctionRow(TFunctionId Id) {
  for (size_t i = 0; i < kSqlFunctions.size(); ++i)
    if (kSqlFunctions[i].Id == Id) return static_cast<int>(i);
  return -1;
}

}  // namespace doz
