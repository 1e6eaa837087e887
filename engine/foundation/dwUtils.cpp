// dwUtils: text, buffer and number helpers of the engine (see dwUtils.h).
#include "engine/foundation/dwUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlMath.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {

// ---- invariant number format ----

namespace {

// One slot shared by the three functions below. Being a function-local static, it is constructed
// on first use and so does not depend on the initialisation order of other source files.
std::optional<TFormatSettings>& InvariantSlot() {
  static std::optional<TFormatSettings> Slot;
  return Slot;
}

TFormatSettings BuildInvariantFormatSettings() {
  TFormatSettings Settings = TFormatSettings::Invariant();
  Settings.DecimalSeparator = u'.';
  return Settings;
}

}  // namespace

void InitInvariantFormatSettings() {
  InvariantSlot() = BuildInvariantFormatSettings();
}

// Emptying the slot destroys the settings in it, so a reference obtained from
// InvariantFormatSettings before this call must not be used after it.
void DoneInvariantFormatSettings() {
  InvariantSlot().reset();
}

const TFormatSettings& InvariantFormatSettings() {
  auto& Slot = InvariantSlot();
  if (Slot) return *Slot;
  // Before start-up or after shutdown: the same settings, built once on demand.
  static const TFormatSettings Fallback = BuildInvariantFormatSettings();
  return Fallback;
}

// ---- token readers ----

bool IsTokenWhitespace(char16_t C) {
  return C == u'\t' || C == u'\n' || C == u'\r' || C == u' ';
}

namespace {

// A character that is no opening bracket closes itself, which is how quote characters work in both
// token readers.
char16_t ClosingCharOf(char16_t Opener) {
  switch (Opener) {
    case u'(':
      return u')';
    case u'[':
      return u']';
    case u'{':
      return u'}';
    default:
      return Opener;
  }
}

// Index one past the last non-whitespace character of Text[Start, End) (0-based).
size_t TrimmedEnd(std::u16string_view Text, size_t Start, size_t End) {
  while (End > Start && IsTokenWhitespace(Text[End - 1])) --End;
  return End;
}

}  // namespace

// Reads one item per call; Pos is 1-based and carries the state between calls. With ';' and '"',
// the text "a;b"; c first gives a;b and sets Pos to 7, then gives c, then false. Start with Pos 1
// and leave it alone between calls.
bool ExtractQuotedToken(std::u16string_view Text, char16_t Separator, char16_t Quote, String& Token,
                        int32_t& Pos) {
  const size_t Len = Text.size();
  Token.clear();
  // Positions below 1 count as 1, which also keeps the conversion to an unsigned index from
  // wrapping.
  if (Pos < 1) Pos = 1;
  if (static_cast<size_t>(Pos) > Len) return false;
  size_t I = static_cast<size_t>(Pos) - 1;  // 0-based
  while (I < Len && IsTokenWhitespace(Text[I])) ++I;
  if (I >= Len) {
    Pos = static_cast<int32_t>(Len) + 2;
    return false;
  }
  bool Quoted = false;
  char16_t Closing = 0;
  // An opening quote counts only as the first character after the skipped whitespace; a Quote of 0
  // turns quoting off.
  if (Quote != 0 && Text[I] == Quote) {
    Quoted = true;
    Closing = ClosingCharOf(Quote);
    ++I;
  }
  const size_t Start = I;
  bool InQuotes = Quoted;
  while (I < Len) {
    const char16_t C = Text[I];
    // Each closing character flips the state, so a doubled one flips it twice and separators after
    // it stay protected. Both characters of the pair remain in the token.
    if (Quoted && C == Closing)
      InQuotes = !InQuotes;
    else if (C == Separator && !InQuotes)
      break;
    ++I;
  }
  // Trimming comes before the closing quote is removed: blanks after the quote disappear, while
  // blanks inside it are kept.
  size_t End = TrimmedEnd(Text, Start, I);
  if (Quoted && End > Start && Text[End - 1] == Closing) --End;
  Token.assign(Text.substr(Start, End - Start));
  // For "a," this gives Len + 1, and the next call answers false: a trailing separator yields no
  // empty last item here, unlike in ExtractNestedToken.
  Pos = static_cast<int32_t>(I) + 2;  // past the separator (or past the end)
  return true;
}

// Answers 1 for an item, 0 at the end and -1 for unbalanced nesting. In "f(a,[b]),c" the inner
// comma lies at depth 1, so the first item is "f(a,[b])" and Pos becomes 10. On -1 Token is empty
// and Pos is not moved past the item.
int ExtractNestedToken(std::u16string_view Text, char16_t Separator, std::u16string_view Openers,
                       String& Token, int32_t& Pos) {
  const size_t Len = Text.size();
  Token.clear();
  if (Pos < 1) Pos = 1;
  if (static_cast<size_t>(Pos) > Len) {
    // The empty last item of "a,": reported once, then the reader is at the end.
    if (Len > 0 && static_cast<size_t>(Pos) == Len + 1 && Text[Len - 1] == Separator) {
      Pos = static_cast<int32_t>(Len) + 2;
      return 1;
    }
    return 0;
  }
  size_t I = static_cast<size_t>(Pos) - 1;
  while (I < Len && IsTokenWhitespace(Text[I])) ++I;
  if (I >= Len) {
    Pos = static_cast<int32_t>(Len) + 2;
    return 0;
  }
  const size_t Start = I;
  // Holds the closer each open level waits for, with the innermost at Depth - 1.
  char16_t Closers[kMaxNestedTokenLevels];
  int Depth = 0;
  for (; I < Len; ++I) {
    const char16_t C = Text[I];
    if (Depth == 0 && C == Separator) break;
    // The closer is tested before the openers. A quote is its own closer, so in the other order
    // the second quote would open another level instead of ending the first.
    if (Depth > 0 && C == Closers[Depth - 1]) {
      --Depth;
    } else if (Openers.find(C) != std::u16string_view::npos) {
      // Deeper nesting than the level stack holds is reported as unbalanced instead of
      // overrunning the stack.
      if (Depth == kMaxNestedTokenLevels) return -1;
      Closers[Depth++] = ClosingCharOf(C);
    }
  }
  if (Depth > 0) return -1;
  const size_t End = TrimmedEnd(Text, Start, I);
  Token.assign(Text.substr(Start, End - Start));
  Pos = static_cast<int32_t>(I) + 2;
  return 1;
}

// Items are added behind whatever List already holds; the list is not emptied first.
void SplitQuotedString(std::u16string_view Text, char16_t Separator, char16_t Quote,
                       TStringList& List) {
  String Token;
  int32_t Pos = 1;
  while (ExtractQuotedToken(Text, Separator, Quote, Token, Pos)) List.Add(Token);
}

// A zero Separator or Quote is left out: a and b with ',' and '"' give "a","b", and with both zero
// they give ab.
String JoinQuotedStrings(const TStringList& List, char16_t Separator, char16_t Quote) {
  String Result;
  for (int I = 0; I < List.Count(); ++I) {
    if (I > 0 && Separator != 0) Result += Separator;
    if (Quote != 0) Result += Quote;
    Result += List[I];
    if (Quote != 0) Result += Quote;
  }
  return Result;
}

// False stands for the end of the text as well as for unbalanced nesting. Braces around an item
// protect its commas and are then taken off, so "{a,b}" yields a,b.
bool NextListItem(std::u16string_view Text, int32_t& Pos, String& Item) {
  if (ExtractNestedToken(Text, u',', u"([{'\"", Item, Pos) != 1) return false;
  if (Item.size() >= 2 && Item.front() == u'{' && Item.back() == u'}')
    Item = Item.substr(1, Item.size() - 2);
  return true;
}

// The marks are peeled off in a fixed order: '-' in front, the length after ':', then '$', then
// braces. "-{Name}:20" thus ends as Name, Length 20, Descending true.
bool NextIndexFieldSpec(std::u16string_view Text, int32_t& Pos, String& Field, int32_t& Length,
                        bool& Descending) {
  Length = 0;
  Descending = false;
  if (!NextListItem(Text, Pos, Field)) return false;
  if (!Field.empty() && Field.front() == u'-') {
    Descending = true;
    Field.erase(0, 1);
  }
  const size_t Colon = Field.find(u':');
  if (Colon != String::npos) {
    // A length that is no number counts as 0, the same as having no length at all.
    Length = StrToIntDef(std::u16string_view(Field).substr(Colon + 1), 0);
    Field.erase(Colon);
  }
  if (Field.size() >= 2 && Field.front() == u'$') Field.erase(0, 1);
  // Asking for two characters keeps size() - 2 from wrapping on a lone "{".
  if (Field.size() >= 2 && Field.front() == u'{') Field = Field.substr(1, Field.size() - 2);
  return true;
}

int32_t TextIndexOfLineCol(std::u16string_view Text, int32_t Line, int32_t Column) {
  if (Line < 1 || Column < 1) return -1;
  const size_t Len = Text.size();
  size_t LineStart = 0;
  for (int32_t L = 1; L < Line; ++L) {
    size_t I = LineStart;
    while (I < Len && Text[I] != u'\r' && Text[I] != u'\n') ++I;
    if (I >= Len) return -1;  // no further line
    // CR LF counts as one line break; a CR or LF alone counts as one too.
    if (Text[I] == u'\r' && I + 1 < Len && Text[I + 1] == u'\n') ++I;
    LineStart = I + 1;
  }
  size_t LineEnd = LineStart;
  while (LineEnd < Len && Text[LineEnd] != u'\r' && Text[LineEnd] != u'\n') ++LineEnd;
  // The column just past the last character is accepted, as a cursor can stand there: for the line
  // "cd", column 3 is valid and column 4 gives -1.
  if (static_cast<size_t>(Column) - 1 > LineEnd - LineStart) return -1;
  return static_cast<int32_t>(LineStart) + Column;
}

// ---- quoting, encoding, transliteration ----

String QuoteSqlString(std::u16string_view S) {
  if (S.empty()) return u"''";
  String Result;
  String Piece;
  char16_t Held = 0;  // the quote character the current piece holds, 0 for none yet
  auto ClosePiece = [&] {
    // A piece holds at most one kind of quote and is enclosed in the other kind, so nothing has to
    // be doubled. A piece without quotes gets single ones.
    const char16_t Delimiter = Held == u'\'' ? u'"' : u'\'';
    if (!Result.empty()) Result += u'+';
    Result += Delimiter;
    Result += Piece;
    Result += Delimiter;
    Piece.clear();
  };
  // The text it's "x" starts a piece holding the apostrophe; the double quote then differs from
  // Held and closes it. The result is "it's "+'"x"'.
  for (const char16_t C : S) {
    if (C == u'\'' || C == u'"') {
      if (Held == 0) {
        Held = C;
      } else if (C != Held) {
        ClosePiece();
        Held = C;
      }
    }
    Piece += C;
  }
  ClosePiece();
  return Result;
}

namespace {

// nullptr means the code has no name in this table, and CharToHtmlEntityShort then falls back to a
// number or to the character itself.
const char* HtmlEntityName(uint8_t C) {
  switch (C) {
    case 34:
      return "quot";
    case 38:
      return "amp";
    case 60:
      return "lt";
    case 62:
      return "gt";
    case 162:
      return "cslash";
    case 169:
      return "copy";
    case 192:
      return "Agrave";
    case 193:
      return "Aacute";
    case 194:
      return "Acirc";
    case 196:
      return "Auml";
    case 197:
      return "Aring";
    case 198:
      return "AElig";
    case 200:
      return "Egrave";
    case 201:
      return "Eacute";
    case 202:
      return "Ecirc";
    case 204:
      return "Igrave";
    case 205:
      return "Iacute";
    case 206:
      return "Icirc";
    case 209:
      return "Ntilde";
    case 210:
      return "Ograve";
    case 211:
      return "Oacute";
    case 212:
      return "Ocirc";
    case 214:
      return "Ouml";
    case 216:
      return "Oslash";
    case 217:
      return "Ugrave";
    case 218:
      return "Uacute";
    case 219:
      return "Ucirc";
    case 220:
      return "Uuml";
    case 223:
      return "szlig";
    case 224:
      return "agrave";
    case 225:
      return "aacute";
    case 226:
      return "acirc";
    case 228:
      return "auml";
    case 229:
      return "aring";
    case 230:
      return "aelig";
    case 232:
      return "egrave";
    case 233:
      return "eacute";
    case 234:
      return "ecirc";
    case 236:
      return "igrave";
    case 237:
      return "iacute";
    case 238:
      return "icirc";
    case 241:
      return "ntilde";
    case 242:
      return "ograve";
    case 243:
      return "oacute";
    case 244:
      return "ocirc";
    case 246:
      return "ouml";
    case 248:
      return "oslash";
    case 249:
      return "ugrave";
    case 250:
      return "uacute";
    case 251:
      return "ucirc";
    case 252:
      return "uuml";
    default:
      return nullptr;
  }
}

}  // namespace

// Names come first, then numbers from 128 on: 169 gives &copy;, 195 has no name here and gives
// &#195;, and a plain letter is returned unchanged.
AnsiString CharToHtmlEntityShort(uint8_t C) {
  if (const char* Name = HtmlEntityName(C)) return AnsiString("&") + Name + ";";
  if (C >= 128) return "&#" + std::to_string(C) + ";";
  return AnsiString(1, static_cast<char>(C));
}

String CharToHtmlEntity(char16_t C) {
  if (C >= 256) return String(1, C);
  // The entity text is ASCII, so its bytes widen unchanged.
  const AnsiString Entity = CharToHtmlEntityShort(static_cast<uint8_t>(C));
  if (Entity.size() == 1) return String(1, C);
  return String(Entity.begin(), Entity.end());
}

// Characters in Allowed bypass the encoding, so passing "<>" keeps tag brackets as they are. S is
// replaced only at the end, which leaves a view into it valid during the loop.
void HtmlEncodeStr(String& S, std::u16string_view Allowed) {
  String Result;
  Result.reserve(S.size());
  for (const char16_t C : S) {
    if (Allowed.find(C) != std::u16string_view::npos)
      Result += C;
    else
      Result += CharToHtmlEntity(C);
  }
  S = std::move(Result);
}

namespace {

// The two-letter expansion of an umlaut or sharp s (codes shared by Latin-1, 1250 and 1252),
// nullptr for any other code.
const char* UmlautExpansion(unsigned Code) {
  switch (Code) {
    case 0xC4:
    case 0xE4:
      return "AE";
    case 0xD6:
    case 0xF6:
      return "OE";
    case 0xDC:
    case 0xFC:
      return "UE";
    case 0xDF:
      return "SS";
    default:
      return nullptr;
  }
}

}  // namespace

// Gives no character, one or two: the hyphen vanishes, and both cases of an umlaut expand to
// capitals, so U+00E4 becomes AE.
String TransliterateChar(char16_t C) {
  if (C == u'-') return String();
  if (const char* Expansion = UmlautExpansion(C)) return String(Expansion, Expansion + 2);
  return String(1, C);
}

void ExpandUmlautsA(AnsiString& S) {
  AnsiString Result;
  Result.reserve(S.size());
  for (const char C : S) {
    if (C == '-') continue;
    // The cast matters where char is signed: byte E4 hex would otherwise widen to a huge unsigned
    // value and match no case.
    if (const char* Expansion = UmlautExpansion(static_cast<unsigned char>(C)))
      Result += Expansion;
    else
      Result += C;
  }
  S = std::move(Result);
}

// ---- padding and small string operations ----

namespace {

constexpr int32_t kShortStringMax = 255;

// Bytes below 32 take up room in the string but no width, so the padding functions do not count
// them.
int32_t CountPrintable(std::string_view S) {
  int32_t Count = 0;
  for (const char C : S)
    if (static_cast<unsigned char>(C) >= 32) ++Count;
  return Count;
}

// Cuts S from the end until at most Len printable characters remain; answers how many
// printable characters are missing to Len (at most what still fits a short string).
int32_t CutShortStr(AnsiString& S, int32_t Len) {
  if (S.size() > kShortStringMax) S.resize(kShortStringMax);
  int32_t Printable = CountPrintable(S);
  // Control bytes at the end are dropped only while there are still too many printable ones. Five
  // bytes with a control byte in third place, cut to Len 3, lose just the last byte.
  while (Printable > Len && !S.empty()) {
    if (static_cast<unsigned char>(S.back()) >= 32) --Printable;
    S.pop_back();
  }
  const int32_t Missing = std::max(Len - Printable, 0);
  // Padding must not take the string over 255 bytes, even when Len asks for more.
  return std::min(Missing, kShortStringMax - static_cast<int32_t>(S.size()));
}

}  // namespace

void PadRightShortStr(AnsiString& S, int32_t Len, char Fill) {
  const int32_t Missing = CutShortStr(S, Len);
  S.append(static_cast<size_t>(Missing), Fill);
}

void PadLeftShortStr(AnsiString& S, int32_t Len, char Fill) {
  const int32_t Missing = CutShortStr(S, Len);
  S.insert(0, static_cast<size_t>(Missing), Fill);
}

// Works on bytes and gives exactly Count of them: "7" with Count 3 and '0' becomes "007", while
// "12345" is cut to "123". FormatFloatA tests the length first to avoid that cut.
void PadLeftStrA(AnsiString& S, int32_t Count, char Fill) {
  if (Count < 0) Count = 0;
  const size_t N = static_cast<size_t>(Count);
  if (S.size() > N)
    S.resize(N);
  else
    S.insert(0, N - S.size(), Fill);
}

String PadWithPattern(std::u16string_view S, std::u16string_view Pattern, int32_t Count) {
  String Result(S);
  // An empty pattern would make the modulus below a division by zero, and a negative Count would
  // turn into a huge unsigned length.
  if (Pattern.empty() || Count < 0) return Result;
  // The pattern starts at its first character wherever S ends: "ab" with ".-" and Count 5 gives
  // "ab.-.". A longer S is not cut.
  for (size_t I = 0; Result.size() < static_cast<size_t>(Count); ++I)
    Result += Pattern[I % Pattern.size()];
  return Result;
}

void DeleteLeadingChar(String& S, char16_t C) {
  const size_t First = S.find_first_not_of(C);
  // npos means S is empty or consists of nothing but C, and then all of it goes.
  S.erase(0, First == String::npos ? S.size() : First);
}

void DeleteTrailingChar(String& S, char16_t C) {
  const size_t Last = S.find_last_not_of(C);
  S.erase(Last == String::npos ? 0 : Last + 1);
}

void TrimInPlaceA(AnsiString& S) {
  // Trimming the right end first leaves an all-blank string empty, so the scan from the left has
  // nothing to do.
  TrimRightInPlaceA(S);
  size_t First = 0;
  while (First < S.size() && static_cast<unsigned char>(S[First]) < 33) ++First;
  S.erase(0, First);
}

void TrimRightInPlaceA(AnsiString& S) {
  while (!S.empty() && static_cast<unsigned char>(S.back()) < 33) S.pop_back();
}

// Hits are taken from left to right without overlap, and inserted text is not searched again:
// "aaa" with "aa" replaced by "b" gives "ba".
void ReplaceAllStr(String& S, std::u16string_view OldPattern, std::u16string_view NewPattern) {
  if (OldPattern.empty()) return;
  String Result;
  size_t From = 0;
  for (size_t Hit; (Hit = S.find(OldPattern, From)) != String::npos;
       From = Hit + OldPattern.size()) {
    Result.append(S, From, Hit - From);
    Result += NewPattern;
  }
  // From moves past each hit by at least one character, so 0 here means nothing was found and S
  // can stay untouched.
  if (From == 0) return;
  Result.append(S, From, String::npos);
  S = std::move(Result);
}

void ReplaceChar(String& S, char16_t Old, char16_t New) {
  std::replace(S.begin(), S.end(), Old, New);
}

void ReplaceCharBuf(char* P, char Old, char New) {
  if (P == nullptr) return;
  // P moves on before the next test, so New may be 0 and the scan still runs to the original
  // terminator.
  for (; *P != 0; ++P)
    if (*P == Old) *P = New;
}

namespace {

// Shared by the search functions below. Positions are 1-based and 0 means not found; an Offset
// below 1 counts as 1. Searching "b" in "abcb" from 3 starts at index 2, hits index 3 and gives 4.
template <typename CharT>
int32_t FindFrom(std::basic_string_view<CharT> S, std::basic_string_view<CharT> Sub,
                 int32_t Offset) {
  if (Sub.empty()) return 0;
  const size_t Start = static_cast<size_t>(std::max(Offset, 1)) - 1;
  if (Start >= S.size()) return 0;
  const size_t Hit = S.find(Sub, Start);
  return Hit == std::basic_string_view<CharT>::npos ? 0 : static_cast<int32_t>(Hit) + 1;
}

}  // namespace

int32_t PosCharA(char C, std::string_view S, int32_t Offset) {
  return FindFrom(S, std::string_view(&C, 1), Offset);
}

int32_t PosChar(char16_t C, std::u16string_view S, int32_t Offset) {
  return FindFrom(S, std::u16string_view(&C, 1), Offset);
}

// When C is missing, the answer is one past the end, so the text before the position is P - 1
// characters long in either case.
int32_t PosCharOrEndA(char C, std::string_view S, int32_t Offset) {
  const int32_t P = PosCharA(C, S, Offset);
  return P != 0 ? P : static_cast<int32_t>(S.size()) + 1;
}

int32_t LastCharPos(char16_t C, std::u16string_view S) {
  const size_t Hit = S.rfind(C);
  return Hit == std::u16string_view::npos ? 0 : static_cast<int32_t>(Hit) + 1;
}

int32_t PosFrom(std::u16string_view SubStr, std::u16string_view S, int32_t Offset) {
  return FindFrom(S, SubStr, Offset);
}

int32_t PosFromA(std::string_view SubStr, std::string_view S, int32_t Offset) {
  // The ANSI code page maps bytes one to one onto characters, so comparing the bytes is
  // comparing the UTF-16 texts.
  return FindFrom(S, SubStr, Offset);
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa", where ReplaceAllStr would replace just one.
int32_t CountSubStr(std::u16string_view SubStr, std::u16string_view S) {
  if (SubStr.empty()) return 0;
  int32_t Count = 0;
  for (size_t Hit = S.find(SubStr); Hit != std::u16string_view::npos; Hit = S.find(SubStr, Hit + 1))
    ++Count;
  return Count;
}

bool IsAnsiRangeW(const char16_t* P, int32_t Len) {
  for (int32_t I = 0; I < Len; ++I)
    if (P[I] >= 256) return false;
  return true;
}

bool IsLatin1Printable(char16_t C) {
  return C >= 32 && C <= 255;
}

bool IsDigitA(char C) {
  return C >= '0' && C <= '9';
}

namespace {

int32_t RandomLength(int32_t MinLen, int32_t MaxLen) {
  MinLen = std::max(MinLen, 0);
  if (MaxLen <= MinLen) return MinLen;
  // The added 1 makes MaxLen reachable: 3 and 5 ask for Random(3), giving lengths 3 to 5. MinLen
  // is at least 0 here, so the difference cannot overflow.
  return MinLen + static_cast<int32_t>(Random(static_cast<uint32_t>(MaxLen - MinLen) + 1));
}

}  // namespace

AnsiString RandomLowerString(int32_t MinLen, int32_t MaxLen) {
  AnsiString Result(static_cast<size_t>(RandomLength(MinLen, MaxLen)), 'a');
  for (char& C : Result) C = static_cast<char>('a' + Random(26));
  return Result;
}

String RandomLowerWideString(int32_t MinLen, int32_t MaxLen) {
  String Result(static_cast<size_t>(RandomLength(MinLen, MaxLen)), u'a');
  for (char16_t& C : Result) C = static_cast<char16_t>(u'a' + Random(26));
  return Result;
}

// The sign is dropped and the words are joined by '*': -105 gives "one*zero*five".
AnsiString DigitsToWords(int64_t N) {
  static constexpr const char* kDigitWords[10] = {"zero", "one", "two",   "three", "four",
                                                  "five", "six", "seven", "eight", "nine"};
  // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude has no
  // signed form.
  const uint64_t Magnitude =
      N < 0 ? uint64_t{0} - static_cast<uint64_t>(N) : static_cast<uint64_t>(N);
  const std::string Digits = std::to_string(Magnitude);
  AnsiString Result;
  for (size_t I = 0; I < Digits.size(); ++I) {
    if (I > 0) Result += '*';
    Result += kDigitWords[Digits[I] - '0'];
  }
  return Result;
}

// Answers the number of bytes written. Dest gets a terminator only when SrcLen is negative or the
// source range itself includes one.
int32_t WideToCodePageBuf(char* Dest, const char16_t* Src, int32_t DestLen, int32_t CodePage,
                          int32_t SrcLen) {
  if (!IsSupportedCodePage(CodePage)) throw Exception(String(u"The parameter is incorrect."));
  // A negative SrcLen converts the zero-terminated text with its terminator.
  const size_t Count =
      SrcLen < 0 ? static_cast<size_t>(StrLenW(Src)) + 1 : static_cast<size_t>(SrcLen);
  const AnsiString Bytes =
      Count == 0 ? AnsiString() : UnicodeToAnsi(std::u16string_view(Src, Count), CodePage);
  // Checked before copying, so Dest is unchanged when the text does not fit. A negative DestLen
  // counts as no room.
  if (Bytes.size() > static_cast<size_t>(std::max(DestLen, 0)))
    throw Exception(String(u"The data area passed to a system call is too small."));
  std::memcpy(Dest, Bytes.data(), Bytes.size());
  return static_cast<int32_t>(Bytes.size());
}

// ---- zero-terminated UTF-16 buffers ----

bool IsEmptyWideBuf(const char16_t* P) {
  return P == nullptr || *P == 0;
}

int32_t StrLenW(const char16_t* P) {
  if (P == nullptr) return 0;
  int32_t Len = 0;
  while (P[Len] != 0) ++Len;
  return Len;
}

// The length is measured before anything moves, and memmove allows the buffers to overlap. Dest
// needs room for the text plus one unit; a null Src gives an empty text.
char16_t* StrCopyW(char16_t* Dest, const char16_t* Src) {
  const int32_t Len = StrLenW(Src);
  if (Len > 0) std::memmove(Dest, Src, static_cast<size_t>(Len) * sizeof(char16_t));
  Dest[Len] = 0;
  return Dest;
}

// The bound is tested before each unit is read, so Src needs no terminator within MaxLen units.
// Dest must hold MaxLen + 1.
char16_t* StrLCopyW(char16_t* Dest, const char16_t* Src, int32_t MaxLen) {
  int32_t Len = 0;
  if (Src != nullptr)
    while (Len < MaxLen && Src[Len] != 0) ++Len;
  if (Len > 0) std::memmove(Dest, Src, static_cast<size_t>(Len) * sizeof(char16_t));
  Dest[Len] = 0;
  return Dest;
}

// Copies by the view's length, so zero characters inside S are carried over as well.
char16_t* StrPCopyW(char16_t* Dest, std::u16string_view S) {
  if (!S.empty()) std::memmove(Dest, S.data(), S.size() * sizeof(char16_t));
  Dest[S.size()] = 0;
  return Dest;
}

char16_t* StrPLCopyW(char16_t* Dest, std::u16string_view S, int32_t MaxLen) {
  return StrPCopyW(Dest, S.substr(0, static_cast<size_t>(std::max(MaxLen, 0))));
}

// ---- 8-bit buffers from UTF-16 ----

namespace {

// Number of characters of Src before a zero character, at most Len.
size_t CountUpToZero(const char16_t* Src, int32_t Len) {
  size_t N = 0;
  if (Src != nullptr)
    while (N < static_cast<size_t>(std::max(Len, 0)) && Src[N] != 0) ++N;
  return N;
}

// Keeps the low byte of each unit without any code page: U+00E4 becomes E4 hex, U+20AC becomes AC.
// IsAnsiRangeW tells whether a text comes through this unchanged; WideToCodePageBuf does a real
// conversion.
void LowBytesTo(char* Dest, const char16_t* Src, size_t N) {
  for (size_t I = 0; I < N; ++I) Dest[I] = static_cast<char>(Src[I] & 0xFF);
}

}  // namespace

// Stops at the first zero character, at Len or at 255, whichever comes first; the string's own
// length then records the count.
void WideBufToShortStr(AnsiString& Dest, const char16_t* Src, int32_t Len) {
  const size_t N = CountUpToZero(Src, std::min(Len, kShortStringMax));
  Dest.resize(N);
  LowBytesTo(Dest.data(), Src, N);
}

void StrToShortStr(AnsiString& Dest, std::u16string_view S, int32_t Len) {
  const size_t Limit = std::min<size_t>(S.size(), static_cast<size_t>(std::max(Len, 0)));
  WideBufToShortStr(Dest, S.data(), static_cast<int32_t>(Limit));
}

// Dest must hold Len + 1 bytes, since the terminator comes on top of the Len characters.
void WideBufToAnsiBuf(char* Dest, const char16_t* Src, int32_t Len) {
  const size_t N = CountUpToZero(Src, Len);
  LowBytesTo(Dest, Src, N);
  Dest[N] = 0;
}

void StrToAnsiBufMax(char* Dest, std::u16string_view S, int32_t Len) {
  const size_t Limit = std::min<size_t>(S.size(), static_cast<size_t>(std::max(Len, 0)));
  WideBufToAnsiBuf(Dest, S.data(), static_cast<int32_t>(Limit));
}

void StrToAnsiBuf(char* Dest, std::u16string_view S) {
  StrToAnsiBufMax(Dest, S, static_cast<int32_t>(S.size()));
}

// ---- word-prefixed UTF-16 buffers ----

namespace {

constexpr std::ptrdiff_t kWPCountOffset = 0;  // unsigned 16-bit count of code units
constexpr std::ptrdiff_t kWPTextOffset = 2;   // the code units, little-endian
constexpr int32_t kWPMaxCount = 65535;

}  // namespace

// Counts UTF-16 units, not bytes; null counts as the empty text, which WPStrToWideBuf and
// CopyWPStrMax rely on.
int32_t WPStrLength(const void* P) {
  return P == nullptr ? 0 : TdwMemory::ReadUInt16(P, kWPCountOffset);
}

String WPStrToStr(const void* P) {
  return P == nullptr ? String() : TdwMemory::ReadWPWideString(P, kWPCountOffset);
}

void StrToWPStr(void* Dest, std::u16string_view S, int32_t MaxLen) {
  int32_t Limit = MaxLen < 0 ? kWPMaxCount : std::min(MaxLen, kWPMaxCount);
  if (S.size() < static_cast<size_t>(Limit)) Limit = static_cast<int32_t>(S.size());
  TdwMemory::WriteWPWideString(Dest, kWPCountOffset, S.substr(0, static_cast<size_t>(Limit)));
}

// Changes the form from prefixed to zero-terminated, so Dest needs up to MaxLen + 1 units. A null
// P gives N = 0 and the copy is skipped.
void WPStrToWideBuf(char16_t* Dest, const void* P, int32_t MaxLen) {
  const size_t N = static_cast<size_t>(std::max(std::min(WPStrLength(P), MaxLen), 0));
  if (N > 0) TdwMemory::Copy(P, kWPTextOffset, Dest, 0, N * sizeof(char16_t));
  Dest[N] = 0;
}

void CopyWPStr(void* Dest, const void* P) {
  const size_t N = static_cast<size_t>(WPStrLength(P));
  // Prefix and text move in one piece: a count of 3 means 2 + 6 = 8 bytes. The prefix is read even
  // for an empty text, so P must point to a real buffer.
  TdwMemory::Copy(P, kWPCountOffset, Dest, kWPCountOffset, kWPTextOffset + N * sizeof(char16_t));
}

void CopyWPStrMax(void* Dest, const void* P, int32_t MaxLen) {
  // N is settled before the prefix is written, so a buffer can also be shortened in place with
  // Dest equal to P.
  const int32_t N = std::max(std::min(WPStrLength(P), MaxLen), 0);
  TdwMemory::WriteUInt16(Dest, kWPCountOffset, static_cast<uint16_t>(N));
  if (N > 0)
    TdwMemory::Copy(P, kWPTextOffset, Dest, kWPTextOffset,
                    static_cast<size_t>(N) * sizeof(char16_t));
}

// ---- numbers ----

long double ParseFloatA(std::string_view S) {
  long double Value = 0;
  if (!TryStrToFloat(S, Value, InvariantFormatSettings()))
    throw EConvertError(Format(u"%s is not a valid floating point number", {S}));
  return Value;
}

bool TryStrToFloatInvariant(std::u16string_view S, double& X) {
  return TryStrToFloat(S, X, InvariantFormatSettings());
}

bool TryStrToFloatInvariantA(std::string_view S, double& X) {
  return TryStrToFloatInvariant(AnsiToUnicode(S), X);
}

double StrToFloatInvariant(std::u16string_view S) {
  double X = 0;
  if (!TryStrToFloatInvariant(S, X)) throw EConvertError(Format(u"Invalid double: \"%s\"", {S}));
  return X;
}

double StrToFloatInvariantA(std::string_view S) {
  return StrToFloatInvariant(AnsiToUnicode(S));
}

String FloatToStrInvariant(double X) {
  return FloatToStr(X, InvariantFormatSettings());
}

// The ordinary format is kept when it reads back as the same value. 0.1 + 0.2 prints as 0.3, which
// does not, so its shortest exact digits are laid out instead: 0.30000000000000004.
String FloatToStrRoundTrip(double X) {
  String Text = FloatToStrInvariant(X);
  double Back = 0;
  // The finite test comes first because a NaN never equals itself and the code below expects
  // digits and an exponent.
  if (!std::isfinite(X) || (TryStrToFloatInvariant(Text, Back) && Back == X)) return Text;
  // The shortest digits that read back as X, "[-]d[.ddd]e[+-]x".
  char Buffer[40];
  const char* End = std::to_chars(Buffer, Buffer + sizeof Buffer, X, std::chars_format::scientific).ptr;
  const char* E = std::find(static_cast<const char*>(Buffer), End, 'e');
  const char* Digits = Buffer[0] == '-' ? Buffer + 1 : Buffer;
  String Mantissa;
  for (const char* P = Digits; P < E; ++P)
    if (*P != '.') Mantissa += static_cast<char16_t>(*P);
  int Exponent = 0;
  // std::from_chars accepts '-' but no leading '+', so a plus sign has to be stepped over.
  std::from_chars(E + 1 < End && E[1] == '+' ? E + 2 : E + 1, End, Exponent);
  // Laid out as the general form of 15 digits: an exponent from 1E15 on and below 1E-4.
  Text = Digits == Buffer ? u"" : u"-";
  if (Exponent >= 15 || Exponent < -4) {
    Text += Mantissa.substr(0, 1);
    if (Mantissa.size() > 1) Text += u"." + Mantissa.substr(1);
    return Text + u"E" + IntToStr(Exponent);
  }
  // Exponent -3 needs two zeros after the point before the first digit, hence -Exponent - 1.
  if (Exponent < 0) return Text + u"0." + String(static_cast<size_t>(-Exponent - 1), u'0') + Mantissa;
  // The exponent fixes where the point goes: exponent 3 puts four digits before it. A shorter
  // mantissa is filled up with zeros and gets no point.
  const size_t Integer = static_cast<size_t>(Exponent) + 1;
  if (Mantissa.size() <= Integer) return Text + Mantissa + String(Integer - Mantissa.size(), u'0');
  return Text + Mantissa.substr(0, Integer) + u"." + Mantissa.substr(Integer);
}

namespace {

constexpr int kExtendedDigits = 18;  // significant digits of the platform's extended type

// Fixed notation with Decimals decimals and '.' (up to 18 significant digits, the platform's
// extended precision). Always plain digits: a value with more than 18 integer digits is written
// with zeros after its 18th digit, where the platform's fixed format switches to an exponent
// ("1E30"), which the thousand separators of FormatFloatA would cut into pieces.
String FixedText(long double X, int32_t Decimals) {
  const TFormatSettings& Settings = InvariantFormatSettings();
  String Text = FloatToStrF(X, ffFixed, kExtendedDigits, Decimals, Settings);
  const size_t E = Text.find(u'E');
  if (E == String::npos || !std::isfinite(X)) return Text;
  // "[-]d[.ddd]E<n>" with n >= 18: the mantissa's digits, then zeros up to n + 1 digits.
  String Result = Text[0] == u'-' ? u"-" : u"";
  String Digits;
  for (size_t I = 0; I < E; ++I)
    if (Text[I] >= u'0' && Text[I] <= u'9') Digits += Text[I];
  // "1E30" has one digit and needs 31, so 30 zeros are appended.
  const size_t IntegerDigits = static_cast<size_t>(StrToInt(Text.substr(E + 1))) + 1;
  if (Digits.size() < IntegerDigits) Digits.append(IntegerDigits - Digits.size(), u'0');
  Result += Digits;
  if (Decimals > 0) {
    Result += Settings.DecimalSeparator;
    Result.append(static_cast<size_t>(std::min(Decimals, kExtendedDigits)), u'0');
  }
  return Result;
}

// Narrows each unit to one char, which is right only for ASCII text such as the numbers made here.
AnsiString ToAnsi(const String& Ascii) {
  return AnsiString(Ascii.begin(), Ascii.end());
}

}  // namespace

String FloatToStrShort(double X) {
  if (std::isfinite(X) && X == std::trunc(X)) return FixedText(X, 0);
  if (!std::isfinite(X)) return FloatToStrInvariant(X);
  int32_t IntegerDigits = 1;
  // Counts the digits before the point so that about 15 remain in all: 123.456 has three, gets 12
  // decimals as 123.456000000000, and is then stripped to 123.456.
  for (double Whole = std::trunc(std::fabs(X)); Whole >= 10; Whole /= 10) ++IntegerDigits;
  const int32_t Decimals = std::max(15 - IntegerDigits, 0);
  String Text = FixedText(X, Decimals);
  // Without a point the trailing zeros belong to the integer part and have to stay.
  if (Text.find(u'.') != String::npos) {
    DeleteTrailingChar(Text, u'0');
    if (!Text.empty() && Text.back() == u'.') Text.pop_back();
  }
  return Text;
}

AnsiString FloatToStrA(int32_t Decimals, double X) {
  // Negative Decimals select the general format; 0 and above select fixed notation.
  if (Decimals < 0) return ToAnsi(FloatToStrInvariant(X));
  return ToAnsi(FixedText(X, Decimals));
}

// The text has 15 decimals with their zeros kept and is cut, not rounded again, at MaxLen bytes.
// Dest needs one byte more for the terminator.
void FloatToBuf(char* Dest, int32_t MaxLen, double X) {
  const AnsiString Text = ToAnsi(FixedText(X, 15));
  const size_t N = std::min(Text.size(), static_cast<size_t>(std::max(MaxLen, 0)));
  std::memcpy(Dest, Text.data(), N);
  Dest[N] = 0;
}

void FormatFloatA(uint16_t Width, uint16_t Decimals, char ThousandSep, AnsiString& Result,
                  char DecimalSep, char Fill, long double X) {
  constexpr size_t kMaxFixedText = 40;
  constexpr uint16_t kMaxDecimals = 11;
  constexpr uint16_t kMaxWidth = 80;
  const uint16_t D = std::min(Decimals, kMaxDecimals);
  Result = ToAnsi(FixedText(X, D));
  if (Result.size() > kMaxFixedText) Result.resize(kMaxFixedText);
  // The point is located while it is still '.', before DecimalSep replaces it; its place also
  // tells where the integer digits end.
  const size_t Point = Result.find('.');
  int32_t I = static_cast<int32_t>(Point == AnsiString::npos ? Result.size() : Point) + 1;
  if (D > 0 && Point != AnsiString::npos) Result[Point] = DecimalSep;
  if (ThousandSep != 0) {
    while (I >= 5) {
      I -= 3;
      // Keeps a separator from following the sign: -123456 becomes -123,456 and not -,123,456.
      if (IsDigitA(Result[static_cast<size_t>(I) - 2]))
        Result.insert(static_cast<size_t>(I) - 1, 1, ThousandSep);
    }
  }
  const uint16_t W = std::min(Width, kMaxWidth);
  if (Result.size() < W) PadLeftStrA(Result, W, Fill);
}

// An empty or all-blank text succeeds with N = 0; otherwise only leading blanks are skipped before
// the conversion.
bool TryShortStrToInt(std::string_view S, int32_t& N) {
  size_t First = 0;
  while (First < S.size() && S[First] == ' ') ++First;
  if (First == S.size()) {
    N = 0;
    return true;
  }
  return TryStrToInt(AnsiToUnicode(S.substr(First)), N);
}

bool TryStrToBigInt(std::u16string_view S, int64_t& N) {
  return TryStrToInt64(S, N);
}

int32_t RoundToIntClamped(long double X) {
  constexpr int32_t kLimit = 2147483647;
  // Clamping before rounding keeps large values and infinities away from the integer conversion.
  // The range is symmetric, so -2147483648 comes out as -2147483647.
  if (X > kLimit) return kLimit;
  if (X < -kLimit) return -kLimit;
  return static_cast<int32_t>(Round(X));  // NaN: EInvalidOp
}

namespace {

// 10^-Precision in single precision, the bound of SameWithinPrecision.
float PrecisionBound(int32_t Precision) {
  // Every float comparison of a condition asks: the bounds of the usual precisions are worked
  // out once (the same values std::pow gives).
  static const std::array<float, 33> kBounds = [] {
    std::array<float, 33> bounds{};
    for (size_t p = 0; p < bounds.size(); ++p)
      bounds[p] = static_cast<float>(std::pow(10.0, -static_cast<double>(p)));
    return bounds;
  }();
  return Precision >= 0 && Precision < static_cast<int32_t>(kBounds.size())
             ? kBounds[static_cast<size_t>(Precision)]
             : static_cast<float>(std::pow(10.0, -static_cast<double>(Precision)));
}

}  // namespace

// Gives a range that covers the values SameWithinPrecision accepts for X. It is deliberately
// wider: Precision 2 and X = 100 reach about 3.02 to each side, so a value inside it still needs
// the exact test.
void PrecisionRange(int32_t Precision, double X, double& Low, double& High) {
  // |X - Y| <= B (|X| + |Y|) gives |X - Y| <= 2B |X| / (1 - B); |X| + |Y| <= B gives
  // |X - Y| <= B. A third more covers the rounding of the bound and of the sums (B below 1/4).
  const double B = PrecisionBound(Precision);
  // For a larger bound, as with Precision 0, the estimate no longer holds and the range is left
  // unlimited.
  const double Reach = B <= 0.25 ? 3 * B * std::fabs(X) + 2 * B : HUGE_VAL;
  Low = X - Reach;
  High = X + Reach;
}

bool SameWithinPrecision(int32_t Precision, double A, double B) {
  const float Bound = PrecisionBound(Precision);
  const double Sum = std::fabs(A) + std::fabs(B);
  // Two values close to zero count as equal whatever their ratio. This also catches Sum = 0 before
  // it becomes a divisor.
  if (Sum <= Bound) return true;
  // The difference is measured against the sum of both magnitudes: with Precision 2, 100 and 101
  // give 1/201 and match, while 100 and 103 give 3/203 and do not.
  return std::fabs(A - B) / Sum <= Bound;
}

// One hundredth of Count, but at least 1, so the step can serve as a divisor: 250 gives 2 and 99
// gives 1.
int32_t ProgressStep(int32_t Count) {
  return std::max(Count / 100, 1);
}

}  // namespace doz
