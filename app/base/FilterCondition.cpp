// FilterCondition: the condition rows of the filter windows as filter text.
#include "app/base/FilterCondition.h"

#include <algorithm>

#include "app/base/DataModule.h"

namespace appbase {

namespace {

// Turns condition rows into filter text in stages: BuildConditionParts makes the four parts of a
// row, ConditionLine joins them, BuildCondition does so for a set of rows, and FilterTextOf joins
// the lines and hands them to ExclusiveOrText. That last step cuts the text at its top-level Xor
// words and rewrites them with OR, AND and NOT. The functions keep no state between calls.
String Quoted(const String& text) { return u"'" + text + u"'"; }

const TFilterField* FieldOfCaption(const String& caption, std::span<const TFilterField> fields) {
  for (const TFilterField& field : fields)
    if (caption == field.Caption) return &field;
  return nullptr;
}

// Characters from 0x80 up count as letters, so an accented letter next to "xor" makes it part of a
// longer word and not an operator.
bool IsWordChar(char16_t c) {
  return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c >= 0x80;
}

// Setting bit 0x20 lowers an ASCII letter, so XOR, Xor and xor all match.
bool IsXor(const String& word) {
  return word.size() == 3 && (word[0] | 0x20) == u'x' && (word[1] | 0x20) == u'o' && (word[2] | 0x20) == u'r';
}

// The operands between the top-level Xor words of `text`, trimmed; one operand when it has none.
std::vector<String> XorOperands(const String& text) {
  std::vector<String> operands;
  size_t start = 0, i = 0;
  int depth = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\'' || c == u'"' || c == u'[') {
      // Quoted texts and names are skipped whole ('' inside a text literal is one quote).
      const char16_t close = c == u'[' ? u']' : c;
      ++i;
      while (i < text.size() && text[i] != close) ++i;
      // Steps over the closing mark. In 'O''Brien' the scan ends at the second quote and starts
      // again at the third, so the doubled quote needs no case of its own. An unclosed quote runs
      // to the end, and the rest stays in the last operand.
      ++i;
    } else if (c == u'(') {
      ++depth, ++i;
    } else if (c == u')') {
      --depth, ++i;
    } else if (IsWordChar(c)) {
      const size_t begin = i;
      while (i < text.size() && IsWordChar(text[i])) ++i;
      if (depth == 0 && IsXor(text.substr(begin, i - begin))) {
        operands.push_back(rtl::Trim(text.substr(start, begin - start)));
        // The next operand starts right after the word: "A=1 Xor B=2" gives "A=1" and "B=2".
        start = i;
      }
    } else {
      ++i;
    }
  }
  operands.push_back(rtl::Trim(text.substr(std::min(start, text.size()))));
  return operands;
}

}  // namespace

TConditionRow BuildConditionParts(const TConditionRow& texts, std::span<const TFilterField> fields) {
  TConditionRow parts;
  const String field = rtl::Trim(texts.Field);
  const String op = rtl::Trim(texts.Operator);
  const String value = rtl::Trim(texts.Value);
  const String conjunction = rtl::Trim(texts.Conjunction);
  const TFilterField* known = FieldOfCaption(field, fields);
  if (known)
    parts.Field = known->Field;
  else if (!field.empty())
    parts.Field = Quoted(field);
  parts.Operator = op;
  if (known && known->Unquoted)
    parts.Value = value;
  else if (!value.empty())
    parts.Value = QuotedFilterText(value);  // an inner quote doubled: O'Brien stays one text
  else if (!field.empty() && !op.empty())
    parts.Value = u"''";
  else
    parts.Value = texts.Value;
  // The comparison is exact, so a typed "and" ends up quoted.
  if (conjunction == u"And" || conjunction == u"Or" || conjunction == u"Xor")
    parts.Conjunction = conjunction;
  else if (!conjunction.empty())
    parts.Conjunction = Quoted(conjunction);
  return parts;
}

String ConditionLine(const TConditionRow& parts) {
  if ((parts.Field + parts.Operator + parts.Value + parts.Conjunction).empty()) return String();
  return parts.Field + u" " + parts.Operator + u" " + parts.Value + u" " + parts.Conjunction;
}

std::vector<String> BuildCondition(std::span<const TConditionRow> rows, std::span<const TFilterField> fields,
                                   std::vector<TConditionRow>& parts) {
  parts.clear();
  std::vector<String> lines;
  for (const TConditionRow& row : rows) {
    // Unused rows get an entry too, so an index into parts is the row number; the lines skip them.
    parts.push_back(BuildConditionParts(row, fields));
    String line = ConditionLine(parts.back());
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

String FilterTextOf(const std::vector<String>& lines) {
  String text;
  for (const String& line : lines) text += rtl::Trim(line) + u" ";
  return ExclusiveOrText(rtl::Trim(text));
}

String ExclusiveOrText(const String& text) {
  const std::vector<String> operands = XorOperands(text);
  if (operands.size() == 1) return text;
  String joined = operands[0];
  for (size_t i = 1; i < operands.size(); ++i) {
    const String& next = operands[i];
    // For A, B, C the first pass makes J = ((A) OR (B)) AND NOT ((A) AND (B)), the second ((J) OR
    // (C)) AND NOT ((J) AND (C)). The left side is written twice each time, so the text more than
    // doubles with every further Xor.
    joined = u"((" + joined + u") OR (" + next + u")) AND NOT ((" + joined + u") AND (" + next + u"))";
  }
  return joined;
}

}  // namespace appbase
