// DozSqlTokens: the fixed vocabulary of the SQL dialect: token kinds, keywords, display texts of
// tokens, type names with their engine column types, the standard function table and the
// character classes of the scanner. Everything here is a compile-time constant: no start-up step
// fills it, and any thread may read it without a lock.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- token kinds ----
// The ordinals are the place in this list, from 0. sqltIdentifier is a plain name, sqltReference
// a quoted or "$" name, sqltString a string literal, sqltNumber a number, sqltParameter a
// parameter; sqltDataType and sqltPipe only serve as display texts.
enum TSqlTokenType : uint8_t {
  sqltAction, sqltAdd, sqltAll, sqltAlter, sqltAnd, sqltAny, sqltAs, sqltAsc, sqltAsterisk,
  sqltAt, sqltBetween, sqltBoth, sqltBy, sqltCascade, sqltCase, sqltCheck, sqltCollate,
  sqltColumn, sqltComma, sqltConstraint, sqltContains, sqltContaining, sqltCorresponding,
  sqltCreate, sqltCross, sqltDat, sqltDataType, sqltDefault, sqltDelete, sqltDesc,
  sqltDictionary, sqltDistinct, sqltDiv, sqltDivisor, sqltDot, sqltDrop, sqltElse,
  sqltEncryption, sqltEnd, sqltEndOfStatement, sqltEqual, sqltEqualOrGreater, sqltEqualOrLess,
  sqltEscape, sqltExcept, sqltExclamationMark, sqltExists, sqltFalse, sqltFor, sqltForeign,
  sqltFrom, sqltFull, sqltFulltextIndex, sqltGroup, sqltGreater, sqltHas, sqltHaving,
  sqltIdentifier, sqltIn, sqltIndex, sqltInner, sqltInsert, sqltIntersect, sqltInto, sqltIs,
  sqltJoin, sqltKey, sqltLeading, sqltLeftParenthesis, sqltLeft, sqltLess, sqltLevel, sqltLike,
  sqltMinus, sqltMod, sqltModify, sqltNo, sqltNot, sqltNotEqual, sqltNull, sqltNumber, sqltOn,
  sqltOr, sqltOrder, sqltOuter, sqltParameter, sqltPassword, sqltPipe, sqltPlus, sqltPrecision,
  sqltPrimary, sqltReference, sqltReferences, sqltRename, sqltRight, sqltRightParenthesis,
  sqltSelect, sqltSemicolon, sqltSet, sqltSome, sqltString, sqltTable, sqltThen, sqltTo, sqltTop,
  sqltTrailing, sqltTrue, sqltUnion, sqltUnique, sqltUpdate, sqltValues, sqltWhen, sqltWhere
};
constexpr int kSqlTokenTypeCount = 113;

// ---- SQL data types ----
// sqlNone has no type name and stands for no type (column type 255).
enum TDozSqlType : uint8_t {
  sqlNone, sqlInteger, sqlSmallInt, sqlByte, sqlDouble, sqlChar, sqlVarChar, sqlTime, sqlDate,
  sqlTimeStamp, sqlBoolean, sqlAutoInc, sqlLongVarChar, sqlLongVarBinary, sqlWChar, sqlVarWChar,
  sqlLongVarWChar, sqlBigInt, sqlLink, sqlRelation, sqlEnum, sqlGuid
};
constexpr int16_t kSqlNoColumnType = 255;

// ---- SQL function ids ----
// The ordinals are part of the interface (the function nodes are written and compared by them).
enum TFunctionId : uint8_t {
  sftNone, sftMax, sftMin, sftMaxN, sftMinN, sftFirst, sftLast, sftAvg, sftSum, sftCeiling,
  sftCount, sftPick, sftUpper, sftLower, sftExtract, sftExtractYear, sftExtractMonth,
  sftExtractDay, sftExtractWeekDay, sftExtractWeekDayName, sftExtractHour, sftExtractMillisecond,
  sftExtractMinute, sftExtractSecond, sftExtractWeek, sftFloor, sftFullTextRank, sftLog,
  sftSubString, sftTrim, sftTrimBoth, sftTrimLeading, sftTrimTrailing, sftCast, sftRealVal,
  sftChr, sftLen, sftAbs, sftExp, sftFrac, sftInt, sftRound, sftSqrt, sftRandom, sftLikeLower,
  sftLikeUpper, sftChar_Length, sftExchange, sftFillStr, sftStr, sftDigitStr, sftNTimes,
  sftCurrent_Date, sftCurrent_Time, sftCurrent_Timestamp, sftCurrentRecordId
};
constexpr int kFunctionIdCount = 56;

// ---- the tables ----
struct TSqlKeyword {
  std::u16string_view Text;  // upper case
  TSqlTokenType Token;
};
struct TSqlTokenDisplay {
  std::u16string_view Text;
  TSqlTokenType Token;
};
struct TSqlTypeName {
  std::u16string_view Name;
  TDozSqlType SqlType;
};
struct TSqlFunctionRow {
  std::u16string_view Name;
  TFunctionId Id;
  int MinArgs;  // -1 for the rows parsed by their own syntax
  int MaxArgs;
};

// 92 keywords; the first row of a token kind gives its display text. Every keyword is reserved.
extern const std::array<TSqlKeyword, 92> kSqlKeywords;
// 25 display texts of the tokens that are no keywords.
extern const std::array<TSqlTokenDisplay, 25> kSqlTokenDisplays;
// 24 type names in table order.
extern const std::array<TSqlTypeName, 24> kSqlTypeNames;
// 41 standard functions in table order.
extern const std::array<TSqlFunctionRow, 41> kSqlFunctions;

// ---- lookups ----
// The token kind of an identifier text: the first keyword equal to it after ASCII upper-casing,
// else sqltIdentifier.
TSqlTokenType FindKeyword(std::u16string_view Text);
// The display text of a token kind: the display table's entry, else the first keyword of that
// kind, else empty.
String GetSqlTokenText(TSqlTokenType Token);
// The SQL type of a type name (ASCII case ignored); sqlNone when none.
TDozSqlType FindSqlTypeByName(std::u16string_view Name);
// The first type name of a type ("DECIMAL" for sqlDouble); empty for sqlNone.
String SqlTypeName(TDozSqlType SqlType);
// The engine column-type code of a type; 255 for sqlNone.
int16_t SqlTypeColumnType(TDozSqlType SqlType);
// The id of a function name (ASCII case ignored); sftNone when none.
TFunctionId FindFunctionIdByName(std::u16string_view Name);
// The 0-based row of the first function-table row with that id; -1 when none.
int FindFunctionRow(TFunctionId Id);
// Whether two texts are equal after ASCII upper-casing of both.
bool SameTextAscii(std::u16string_view A, std::u16string_view B);
// A name as SQL text: as it stands when the scanner reads it back as that identifier, else in
// brackets (in double quotes, doubled inside, when it holds a "]").
String QuoteSqlName(const String& Name);

// ---- character classes ----
constexpr bool IsSqlBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r'; }
constexpr bool IsSqlDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
constexpr bool IsSqlNumberChar(char16_t C) {
  return IsSqlDigit(C) || C == u'_' || C == u'.' || C == u':';
}
constexpr bool IsSqlStartLetter(char16_t C) {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'ä' || C == u'ö' ||
         C == u'ü' || C == u'Ä' || C == u'Ö' || C == u'Ü';
}
// Start letters, ß, digits, the hyphen and the underscore: «a-b» is one name.
constexpr bool IsSqlIdentifierChar(char16_t C) {
  return IsSqlStartLetter(C) || C == u'ß' || IsSqlDigit(C) || C == u'-' || C == u'_';
}

}  // namespace doz
