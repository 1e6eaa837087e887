/*
 * Builds condition literals from variants and converts or splits textual lists. The literal's form
 * follows the column type alone, and dates and times use the invariant format settings, so the
 * user's locale does not change them.
 */
#include "components/DozHelpers.h"

#include "engine/foundation/dwUtils.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/StringList.h"

namespace components {

String FormatConditionValue(const data::Variant& value, TDozDataType type, int precision) {
  const rtl::TFormatSettings& invariant = doz::InvariantFormatSettings();
  switch (type) {
    case dtString:
    case dtMemo:
    case dtWideString:
    case dtWideMemo:
    case dtGuid: {
      String text = value.AsString(), quoted = u"'";
      for (char16_t c : text) {
        // A quote inside the text is written twice: It's becomes 'It''s'.
        quoted += c;
        if (c == u'\'') quoted += c;
      }
      return quoted + u"'";
    }
    case dtFloat: return doz::FloatToStrInvariant(value.AsFloat());
    case dtDate: return rtl::FormatDateTime(u"dd.mm.yyyy", value.AsDateTime(), invariant);
    case dtTime: {
      String text = rtl::FormatDateTime(u"hh:nn:ss.zzz", value.AsDateTime(), invariant);
      static constexpr size_t kLengths[] = {2, 5, 8, 12};
      // Precision 2 cuts 14:05:09.250 to its first 5 characters, 14:05. A precision outside 1 to 4
      // keeps the full text.
      if (precision >= 1 && precision <= 4) text.resize(std::min(text.size(), kLengths[precision - 1]));
      return text;
    }
    case dtDateTime: return rtl::FormatDateTime(u"dd.mm.yyyy_hh:nn:ss.zzz", value.AsDateTime(), invariant);
    case dtBoolean: return value.AsInteger() == 0 ? String(u"False") : String(u"True");
    default: return value.AsString();
  }
}

String ConvertIndexFieldList(const String& text) {
  if (text.empty() || text[0] == u'(') return text;
  rtl::TStringList items;
  doz::SplitQuotedString(text, u';', u'\0', items);
  return doz::JoinQuotedStrings(items, u',', u'\0');
}

std::vector<String> SplitExpressionList(const String& text) {
  std::vector<String> items;
  size_t start = 0;
  while (start < text.size()) {
    char16_t quote = 0;
    size_t end = start;
    // The item a,"b,c",d splits into a, "b,c" and d, with the quotes kept. Only the character that
    // opened a quote closes it, and an unclosed quote makes the rest of the text one item.
    for (; end < text.size(); ++end) {
      const char16_t c = text[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == u'\'' || c == u'"') {
        quote = c;
      } else if (c == u',') {
        break;
      }
    }
    if (end == start) break;  // an empty item ends the list
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

}  // namespace components
