// DozHelpers: the text helpers the database, dataset and table components share — a value as a
// literal of a search condition by the field's type, index field lists from ";" to ",", and
// expression lists split at their commas.
#pragma once
#include <vector>

#include "components/DozDataTypes.h"
#include "platform/data/Variant.h"

namespace components {

using data::String;

// The value as a condition literal for a field of `type` (time fields cut by `precision` 1..4):
// quoted text (quotes doubled), "." floats, "dd.mm.yyyy" dates, "hh:nn:ss.zzz" times,
// "dd.mm.yyyy_hh:nn:ss.zzz" time stamps, "True"/"False", else the value's text.
String FormatConditionValue(const data::Variant& value, TDozDataType type, int precision);
// "A;B" as "A,B"; an empty text or an expression "(...)" unchanged.
String ConvertIndexFieldList(const String& text);
// The items of a comma-separated expression list; a comma inside single or double quotes does
// not separate. The list ends at the end of the text or at the first empty item.
std::vector<String> SplitExpressionList(const String& text);

}  // namespace components
