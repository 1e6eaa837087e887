// TplLiterals: the literal reader.
#include "engine/language/TplLiterals.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/RtlString.h"

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwUtils.h"

namespace doz {

namespace {

[[noreturn]] void RaiseLiteralError(int16_t Code, std::u16string_view Text) {
  throw EDozEngine(Code, {Text});
}

// Shared by the three date and time rules, each of which keeps just the part it needs from the
// full time-stamp reading.
TDozTimeStamp ReadTimeStamp(std::u16string_view Text) {
  TDozTimeStamp Stamp;
  // The text form allows "24:00", the end of the day, which no time value holds.
  if (StrToTimeStamp(Text, Stamp) != 0 || Stamp.Time >= kMsPerDay) RaiseLiteralError(158, Text);
  return Stamp;
}

}  // namespace

void ParseLiteralValue(std::u16string_view Text, TDozDataValue& Value,
                       const TDozDataType*& DataType) {
  const auto Dots = std::count(Text.begin(), Text.end(), u'.');
  // Tested first, so a text with '_' is read as a time stamp whatever dots or colons it also
  // holds.
  if (Text.find(u'_') != std::u16string_view::npos) {
    DataType = TDozDataType::GetZuvudODDataType(kColumnTypeTimeStamp);
    DataType->SetTimeStamp(Value, ReadTimeStamp(Text));
  } else if (Dots == 2) {
    // "1.2.2024" has two dots and lands here, while "1.5" has one and falls through to the number
    // rules.
    DataType = TDozDataType::GetZuvudODDataType(kColumnTypeDate);
    DataType->SetDate(Value, ReadTimeStamp(Text).Date);
  } else if (Text.find(u':') != std::u16string_view::npos) {
    DataType = TDozDataType::GetZuvudODDataType(kColumnTypeTime);
    DataType->SetTime(Value, MsToTime(ReadTimeStamp(Text).Time));
  } else if (SameText(Text, u"true") || SameText(Text, u"false")) {
    DataType = TDozDataType::GetZuvudODDataType(kColumnTypeBoolean);
    DataType->SetInteger(Value, SameText(Text, u"true") ? 1 : 0);
  } else if (Dots >= 3) {
    RaiseLiteralError(41, Text);
  } else {
    int64_t Integer = 0;
    double Float = 0;
    // Integers go first because a double has 53 bits of precision: 9007199254740993 stays exact
    // here but would be rounded as a float.
    if (TryStrToBigInt(Text, Integer)) {
      DataType = TDozDataType::GetZuvudODDataType(kColumnTypeBigInt);
      DataType->SetInteger(Value, Integer);
    } else if (TryStrToFloatInvariant(Text, Float) && !std::isnan(Float)) {  // "NAN": no number
      DataType = TDozDataType::GetZuvudODDataType(kColumnTypeFloat);
      DataType->SetDouble(Value, Float);
    } else {
      RaiseLiteralError(46, Text);
    }
  }
}

}  // namespace doz
