// TplLiterals: the literal reader the procedural-language compiler and the SQL side share for
// numbers, dates, times, time stamps and truth values written in source text or given as
// untyped parameter values. Its results take the language's shared value types (level 6).
// Number text always reads '.' as the decimal point, whatever the locale. Pure: no state.
#pragma once
#include <string_view>

#include "engine/foundation/DozData.h"

namespace doz {

// Reads Text into Value and sets DataType, by the first rule that applies:
//  1. a '_': a time stamp (error 158 when invalid);
//  2. exactly two '.': a date, the date part of the time-stamp reading (158);
//  3. a ':': a time of day (158);
//  4. "true" or "false" in any letter case: Boolean 1 or 0;
//  5. three or more '.': error 41;
//  6. a 64-bit integer, else a float, else error 46.
// Every error carries Text as its argument. REQUIRES: Value owns nothing (the types written here
// own no memory, so the caller need not release it before another use).
void ParseLiteralValue(std::u16string_view Text, TDozDataValue& Value,
                       const TDozDataType*& DataType);

}  // namespace doz
