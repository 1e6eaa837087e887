// FilterCondition: the condition rows of the filter windows as filter text.
#include "app/base/FilterCondition.h"

#include "app/base/DataModule.h"

namespace appbase {

namespace {

String Quoted(const String& text) { return u"'" + text + u"'"; }

const TFilterField* FieldOfCaption(const String& caption, std::span<const TFilterField> fields) {
  for (const TFilterField& field : fields)
    if (caption == field.Caption) return &field;
  return nullptr;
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
    parts.push_back(BuildConditionParts(row, fields));
    String line = ConditionLine(parts.back());
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

String FilterTextOf(const std::vector<String>& lines) {
  String text;
  for (const String& line : lines) text += rtl::Trim(line) + u" ";
  return rtl::Trim(text);
}

}  // namespace appbase
