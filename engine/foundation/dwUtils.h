// dwUtils: the plain text, buffer and number helpers every engine layer shares — token readers
// with quotes and brackets, the list and index-field-list readers of table definitions, SQL
// string quoting, HTML entities, transliteration, padding, locale-independent float text, the
// engine's fixed float formatter, banker's rounding with clamping, zero-terminated and
// word-prefixed UTF-16 buffers.
//
// Text positions are 1-based (Pos 1 is the first character). The only state is the invariant
// number format ('.' decimal point) that start-up builds; the invariant conversions work before
// start-up too. Word-prefixed buffers go through the byte codec (dwMemory). Buffer sizes are the
// caller's: a buffer helper writes at most what its contract says and nothing more.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"
#include "platform/runtime/StringList.h"

namespace doz {
using namespace rtl;

// ---- invariant number format ----
// Builds the invariant number format (the platform's invariant settings, '.' decimal point).
void InitInvariantFormatSettings();
// Releases it; the invariant conversions then fall back to the same settings built on demand.
void DoneInvariantFormatSettings();
// The settings every invariant conversion below uses.
const TFormatSettings& InvariantFormatSettings();

// ---- token readers ----
// Whitespace of the token readers: tab, line feed, carriage return and blank.
bool IsTokenWhitespace(char16_t C);

// Reads the token at Pos: skips whitespace; a token that starts with Quote (when Quote is not
// the zero character) is quoted and runs to the first Separator after its closing character
// (')' for '(', ']' for '[', '}' for '{', else Quote; each closing character toggles the
// inside-quotes state, so doubled quotes stay in the token unchanged); an unquoted token runs
// to the first Separator. Trailing whitespace and then a final closing character are dropped.
// Pos moves past the separator. False (Token empty) when Pos is beyond the text or only
// whitespace is left.
bool ExtractQuotedToken(std::u16string_view Text, char16_t Separator, char16_t Quote, String& Token,
                        int32_t& Pos);

// At most this many nesting levels may be open at once in ExtractNestedToken.
constexpr int kMaxNestedTokenLevels = 10;

// Reads the token at Pos up to the first Separator at nesting depth 0. A character found in
// Openers opens a level closed by ')' for '(', ']' for '[', '}' for '{', else by itself (quotes);
// the innermost level's closing character closes it. Whitespace around the token is dropped.
// Returns 1 with Token and Pos past the separator; 0 at the end (Token empty); 1 with an empty
// Token once for the empty last item of a text that ends with Separator; -1 when levels are
// still open at the end or more than kMaxNestedTokenLevels would be open (Token empty, Pos
// unchanged).
int ExtractNestedToken(std::u16string_view Text, char16_t Separator, std::u16string_view Openers,
                       String& Token, int32_t& Pos);

// Adds every token ExtractQuotedToken reads from position 1 to List.
void SplitQuotedString(std::u16string_view Text, char16_t Separator, char16_t Quote,
                       TStringList& List);
// The items in order, Separator between two items (none when it is the zero character), each
// item enclosed in Quote (none when it is the zero character).
String JoinQuotedStrings(const TStringList& List, char16_t Separator, char16_t Quote);

// The next comma-separated item: brackets, braces, parentheses and quotes keep their commas; an
// item of two or more characters enclosed in '{' '}' loses the braces. False when no item is
// left or the brackets are unbalanced.
bool NextListItem(std::u16string_view Text, int32_t& Pos, String& Item);

// The next item of an index field list ("-Name:20,$Price,{Upper(City)}"): a leading '-' sets
// Descending; ":n" gives Length (0 when absent or not a number); then a leading '$' and a pair
// of enclosing braces are dropped (when at least two characters remain).
bool NextIndexFieldSpec(std::u16string_view Text, int32_t& Pos, String& Field, int32_t& Length,
                        bool& Descending);

// The 1-based index of the character at 1-based (Line, Column) in a text whose lines end with
// CR, LF or CR LF; Column may point just past the line's last character. -1 when the line does
// not exist or is too short.
int32_t TextIndexOfLineCol(std::u16string_view Text, int32_t Line, int32_t Column);

// ---- quoting, encoding, transliteration ----
// S as an SQL string literal: '' when empty; otherwise pieces joined by '+', each delimited by
// "'" unless the first quote character it holds is "'" (then by '"'); a piece that meets the
// other quote character is closed and a new piece begins. No quote is ever doubled.
String QuoteSqlString(std::u16string_view S);

// An 8-bit character as HTML: the named entity ("&quot;", "&amp;", "&lt;", "&gt;", "&cslash;",
// "&copy;" and the Latin-1 letters), "&#n;" for other codes from 128, else the character.
AnsiString CharToHtmlEntityShort(uint8_t C);
// As CharToHtmlEntityShort for characters below 256; characters from 256 stay unchanged.
String CharToHtmlEntity(char16_t C);
// Replaces every character of S that Allowed does not contain by CharToHtmlEntity of it.
void HtmlEncodeStr(String& S, std::u16string_view Allowed);

// Ä/ä -> AE, Ö/ö -> OE, Ü/ü -> UE, ß -> SS, '-' -> nothing, any other character unchanged.
String TransliterateChar(char16_t C);
// The same on 8-bit text in place (Windows-1252/1250 codes of the letters).
void ExpandUmlautsA(AnsiString& S);

// ---- padding and small string operations ----
// On a short string (at most 255 bytes): cuts characters from the end while more than Len
// printable characters (codes from 32) remain, then pads on the right with Fill by the number
// of printable characters missing to Len (never beyond 255 bytes).
void PadRightShortStr(AnsiString& S, int32_t Len, char Fill);
// The same, padding on the left.
void PadLeftShortStr(AnsiString& S, int32_t Len, char Fill);
// Cuts S to Count characters, or pads it on the left with Fill to Count.
void PadLeftStrA(AnsiString& S, int32_t Count, char Fill);
// S extended to Count characters by repeating Pattern from its first character; unchanged when
// Pattern is empty or S is long enough.
String PadWithPattern(std::u16string_view S, std::u16string_view Pattern, int32_t Count);

// Remove every leading / trailing occurrence of C.
void DeleteLeadingChar(String& S, char16_t C);
void DeleteTrailingChar(String& S, char16_t C);
// Remove bytes below 33 at both ends / at the end.
void TrimInPlaceA(AnsiString& S);
void TrimRightInPlaceA(AnsiString& S);

// Every occurrence of OldPattern, left to right, without rescanning replaced text;
// case-sensitive; nothing for an empty OldPattern.
void ReplaceAllStr(String& S, std::u16string_view OldPattern, std::u16string_view NewPattern);
void ReplaceChar(String& S, char16_t Old, char16_t New);
// Replaces in a zero-terminated 8-bit buffer (null: nothing).
void ReplaceCharBuf(char* P, char Old, char New);

// 1-based index of C in S from Offset on (an Offset below 1 counts from 1); 0 when absent.
int32_t PosCharA(char C, std::string_view S, int32_t Offset = 1);
int32_t PosChar(char16_t C, std::u16string_view S, int32_t Offset = 1);
// As PosCharA, but Length + 1 when absent.
int32_t PosCharOrEndA(char C, std::string_view S, int32_t Offset = 1);
// Last 1-based index of C in S; 0 when absent.
int32_t LastCharPos(char16_t C, std::u16string_view S);
// 1-based position of SubStr in S from Offset on (an Offset below 1 counts from 1); 0 when
// absent or SubStr is empty.
int32_t PosFrom(std::u16string_view SubStr, std::u16string_view S, int32_t Offset = 1);
int32_t PosFromA(std::string_view SubStr, std::string_view S, int32_t Offset = 1);
// Occurrences of SubStr in S, each search starting one character after the previous hit
// (overlapping hits count); 0 for an empty SubStr.
int32_t CountSubStr(std::u16string_view SubStr, std::u16string_view S);

// True when the first Len characters of P are all below 256 (Len of 0 or less: true).
bool IsAnsiRangeW(const char16_t* P, int32_t Len);
// 32 to 255.
bool IsLatin1Printable(char16_t C);
// '0' to '9'.
bool IsDigitA(char C);

// A length drawn uniformly from MinLen to MaxLen, each character a random 'a'..'z' (the
// process-wide generator).
AnsiString RandomLowerString(int32_t MinLen, int32_t MaxLen);
String RandomLowerWideString(int32_t MinLen, int32_t MaxLen);
// The decimal digits of |N| as English words joined by '*' (12 gives "one*two").
AnsiString DigitsToWords(int64_t N);

// Converts SrcLen characters of Src to the code page into Dest ('?' for what the page cannot
// hold), no terminator; returns the bytes written. Raises Exception when the result does not
// fit DestLen bytes or the code page is not supported.
int32_t WideToCodePageBuf(char* Dest, const char16_t* Src, int32_t DestLen, int32_t CodePage,
                          int32_t SrcLen);

// ---- zero-terminated UTF-16 buffers ----
// True for no buffer or one that starts with the zero character.
bool IsEmptyWideBuf(const char16_t* P);
int32_t StrLenW(const char16_t* P);  // 0 for no buffer
// Copy Src with its terminator into Dest (at most MaxLen characters and a zero); return Dest.
char16_t* StrCopyW(char16_t* Dest, const char16_t* Src);
char16_t* StrLCopyW(char16_t* Dest, const char16_t* Src, int32_t MaxLen);
// Copy a string into Dest (at most MaxLen characters), always zero-terminated; return Dest.
char16_t* StrPCopyW(char16_t* Dest, std::u16string_view S);
char16_t* StrPLCopyW(char16_t* Dest, std::u16string_view S, int32_t MaxLen);

// ---- 8-bit buffers from UTF-16 (the low byte of each character) ----
// At most Len (and 255) characters of Src, up to a zero character, as a short string.
void WideBufToShortStr(AnsiString& Dest, const char16_t* Src, int32_t Len);
void StrToShortStr(AnsiString& Dest, std::u16string_view S, int32_t Len = 255);
// At most Len characters (up to a zero character) stored from Dest's first byte, then a zero
// byte (Dest holds Len + 1 bytes).
void WideBufToAnsiBuf(char* Dest, const char16_t* Src, int32_t Len);
void StrToAnsiBufMax(char* Dest, std::u16string_view S, int32_t Len);
// All of S and a zero byte.
void StrToAnsiBuf(char* Dest, std::u16string_view S);

// ---- word-prefixed UTF-16 buffers (unsigned 16-bit count, then the code units) ----
int32_t WPStrLength(const void* P);  // 0 for no buffer
String WPStrToStr(const void* P);    // empty for no buffer or count 0
// Writes S with its count cut to MaxLen (negative: no limit) and to 65535.
void StrToWPStr(void* Dest, std::u16string_view S, int32_t MaxLen);
// At most MaxLen code units of P and a zero unit into Dest (no buffer: just the zero).
void WPStrToWideBuf(char16_t* Dest, const void* P, int32_t MaxLen);
// Copies the count word and all code units.
void CopyWPStr(void* Dest, const void* P);
// As CopyWPStr with the count cut to MaxLen.
void CopyWPStrMax(void* Dest, const void* P, int32_t MaxLen);

// ---- numbers ----
// 8-bit text as an extended float ('.' decimal point, optional blanks, sign and exponent).
// Raises EConvertError "%s is not a valid floating point number" with the text.
long double ParseFloatA(std::string_view S);
// By the invariant format; raise EConvertError "Invalid double: \"%s\"" with the text.
double StrToFloatInvariant(std::u16string_view S);
double StrToFloatInvariantA(std::string_view S);
bool TryStrToFloatInvariant(std::u16string_view S, double& X);
bool TryStrToFloatInvariantA(std::string_view S, double& X);
// The platform's shortest general text with the invariant settings ("0.1", "1E16").
String FloatToStrInvariant(double X);
// FloatToStrInvariant where its 15 digits read back as X; otherwise X's shortest digits that do
// (16 or 17), laid out alike ("1234567890.1234567", "2.1999999999999996E16"): the text of a
// value written into an expression's text, which is read again.
String FloatToStrRoundTrip(double X);
// A whole value with no decimals; otherwise 15 minus the integer digits decimals (none from 15
// integer digits on), trailing zeros removed; '.' decimal point.
String FloatToStrShort(double X);
// FloatToStrInvariant for negative Decimals, else fixed notation with Decimals decimals, '.'.
// Fixed notation here is always plain digits (18 significant, then zeros), never an exponent.
AnsiString FloatToStrA(int32_t Decimals, double X);
// Fixed notation with 15 decimals into a zero-terminated buffer of at most MaxLen characters.
void FloatToBuf(char* Dest, int32_t MaxLen, double X);
// min(Decimals, 11) decimals in fixed notation (at most 40 characters), '.' replaced by
// DecimalSep when there are decimals, ThousandSep (unless the zero character) inserted every
// three digits left of the point where the character before is a digit, then padded on the
// left with Fill to Width (capped at 80) when shorter.
void FormatFloatA(uint16_t Width, uint16_t Decimals, char ThousandSep, AnsiString& Result,
                  char DecimalSep, char Fill, long double X);
// 32-bit integer from a short string: leading blanks allowed, a blank text gives 0; false when
// the text is not a number.
bool TryShortStrToInt(std::string_view S, int32_t& N);
// 64-bit integer; false when the text is not a number.
bool TryStrToBigInt(std::u16string_view S, int64_t& N);
// X rounded half to even, clamped to -2147483647..2147483647. NaN raises EInvalidOp.
int32_t RoundToIntClamped(long double X);
// True when |A| + |B| <= 10^-Precision or |A - B| / (|A| + |B|) <= 10^-Precision (the bound in
// single precision).
bool SameWithinPrecision(int32_t Precision, double A, double B);
// Low and High such that every double SameWithinPrecision holds equal to X lies between them
// (a little more does too): an index range over such doubles reaches every one of them.
void PrecisionRange(int32_t Precision, double X, double& Low, double& High);
// Count div 100, at least 1: records between two progress callbacks.
int32_t ProgressStep(int32_t Count);

}  // namespace doz
