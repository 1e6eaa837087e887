// FilterCondition: how the filter windows (the film filter window and the registry, address-book,
// lending and invoice filter dialogs) turn their condition rows into the filter text of a table:
// each row's field, operator, value and conjunction texts become four parts, the parts of a used
// row one memo line, the memo's lines one filter text. Pure text work: no window, no table.
#pragma once
#include <span>
#include <vector>

#include "platform/runtime/RtlString.h"

namespace appbase {
using rtl::String;

// One field a filter window offers: the caption its field lists show, the field name written
// into the condition, and whether its value is written as typed (integer fields) rather than as
// a quoted text.
struct TFilterField {
  const char16_t* Caption;
  const char16_t* Field;
  bool Unquoted = false;
};

// The four texts of one condition row (as typed or chosen), or the four parts built from them.
struct TConditionRow {
  String Field, Operator, Value, Conjunction;
  bool operator==(const TConditionRow&) const = default;
};

// The parts of one row:
//  - field: the field name of a caption of `fields` (exact match of the trimmed text), else the
//    trimmed text in single quotes, empty when empty;
//  - operator: the trimmed text;
//  - value: for an unquoted field's caption the trimmed text; else a non-empty trimmed text as a
//    quoted text (an inner quote doubled, so that a value like O'Brien can be filtered), "''"
//    when field and operator are given and the value is empty, else the value untouched;
//  - conjunction: "And", "Or", "Xor" as they are, any other non-empty text quoted.
TConditionRow BuildConditionParts(const TConditionRow& texts, std::span<const TFilterField> fields);

// The memo line of a row's parts: field, operator, value and conjunction joined by one blank;
// empty when all four parts are.
String ConditionLine(const TConditionRow& parts);

// Builds the parts of every row into `parts` (resized to the rows) and answers the memo lines of
// the rows that are used, in row order.
std::vector<String> BuildCondition(std::span<const TConditionRow> rows, std::span<const TFilterField> fields,
                                   std::vector<TConditionRow>& parts);

// The filter text of the memo's lines: each trimmed and followed by one blank, the whole trimmed,
// with its exclusive ors written as the table's condition language has them (ExclusiveOrText).
String FilterTextOf(const std::vector<String>& lines);

// The table's condition language knows AND, OR, NOT and parentheses but no exclusive or: every
// "Xor" (any case, a whole word outside quotes, brackets and parentheses) splits the text into
// operands, which are joined from the left, A Xor B as ((A) OR (B)) AND NOT ((A) AND (B)). So Xor
// binds loosest: "A And B Xor C" is (A And B) Xor C. A text without Xor is answered unchanged; an
// empty operand stays empty between its parentheses, so the table refuses it as it refuses a
// trailing "And".
String ExclusiveOrText(const String& text);

}  // namespace appbase
