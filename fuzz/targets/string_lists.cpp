// Comma text and string lists, quoted and nested tokens, list items and index field
// specifications. A list written as comma or delimited text reads back as the same list; a text
// read and written reads back as the same list again; every token reader moves forward and ends.
// Input: line 1 a control line (delimiter, quote, strict flag, separator, openers), then the
// text; its lines are also the items of a list.
#include "engine/foundation/dwUtils.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/StringList.h"

using namespace doz;

namespace {

bool SameItems(const TStringList& a, const TStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Reads tokens until the reader answers false; the position must grow and stay bounded.
template <typename TReader>
void WalkTokens(const String& text, TReader reader) {
  int32_t pos = 1;
  for (size_t steps = 0;; ++steps) {
    dozfuzz::Require(steps <= text.size() + 2, "a token reader ends");
    const int32_t before = pos;
    if (!reader(pos)) break;
    dozfuzz::Require(pos > before, "a token reader moves forward");
  }
}

}  // namespace

DOZ_FUZZ_TARGET(string_lists) {
  dozfuzz::TFuzzInput in(Data, Size);
  const String control = in.TextLine();
  auto at = [&](size_t i, char16_t fallback) { return i < control.size() ? control[i] : fallback; };
  const String text = in.RestText();

  // Items from lines: written and read back.
  TStringList items;
  {
    dozfuzz::TFuzzInput lines(Data, Size);
    lines.Line();
    while (!lines.Empty()) items.Add(lines.TextLine());
  }
  TStringList back;
  back.SetCommaText(items.CommaText());
  dozfuzz::Require(SameItems(items, back), "a list reads back from its comma text");
  TStringList custom;
  custom.SetDelimiter(at(0, u';'));
  custom.SetQuoteChar(at(1, u'\''));
  custom.SetStrictDelimiter(at(2, u'0') == u'1');
  // Delimiter and quote of printable characters: control characters and blanks count as space
  // between items while reading.
  if (custom.Delimiter() != custom.QuoteChar() && custom.Delimiter() > u' ' &&
      custom.QuoteChar() > u' ') {
    custom.AddStrings(items);
    TStringList customBack;
    customBack.SetDelimiter(custom.Delimiter());
    customBack.SetQuoteChar(custom.QuoteChar());
    customBack.SetStrictDelimiter(custom.StrictDelimiter());
    customBack.SetDelimitedText(custom.DelimitedText());
    dozfuzz::Require(SameItems(custom, customBack), "a list reads back from its delimited text");
  }

  // Text read, written and read again.
  TStringList parsed;
  parsed.SetCommaText(text);
  TStringList reparsed;
  reparsed.SetCommaText(parsed.CommaText());
  dozfuzz::Require(SameItems(parsed, reparsed), "comma text is stable after one reading");
  parsed.SetText(text);

  // Token readers.
  const char16_t separator = at(3, u',');
  const char16_t quote = at(4, u'"');
  const String openers = control.size() > 5 ? control.substr(5) : String(u"([{'\"");
  WalkTokens(text, [&](int32_t& pos) {
    String token;
    return ExtractQuotedToken(text, separator, quote, token, pos);
  });
  WalkTokens(text, [&](int32_t& pos) {
    String token;
    const int32_t before = pos;
    const int result = ExtractNestedToken(text, separator, openers, token, pos);
    if (result == 1 && token.empty() && pos == before) return false;  // the empty last item
    return result == 1;
  });
  WalkTokens(text, [&](int32_t& pos) {
    String item;
    return NextListItem(text, pos, item);
  });
  WalkTokens(text, [&](int32_t& pos) {
    String field;
    int32_t length = 0;
    bool descending = false;
    return NextIndexFieldSpec(text, pos, field, length, descending);
  });
  TStringList split;
  SplitQuotedString(text, separator, quote, split);
  JoinQuotedStrings(split, separator, quote);
  TextIndexOfLineCol(text, static_cast<int32_t>(at(6, 1)), static_cast<int32_t>(at(7, 1)));
}
