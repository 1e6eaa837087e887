// The language's literal reader over any text: it gives a value of one of the literal types or
// one of its three engine errors (158, 41, 46) carrying the text, and an integer it reads gives
// back the same integer from its decimal text.
// Input: the text (UTF-8).
#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/language/TplLiterals.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

// The type and value the reader gives for Text; null type when it raised.
const TDozDataType* Read(std::u16string_view Text, TDozDataValue& Value) {
  const TDozDataType* type = nullptr;
  try {
    ParseLiteralValue(Text, Value, type);
  } catch (const EDozEngine& e) {
    dozfuzz::Require(e.Code() == 158 || e.Code() == 41 || e.Code() == 46,
                     "a literal that cannot be read raises 158, 41 or 46");
    return nullptr;
  }
  dozfuzz::Require(type != nullptr, "a literal read gives its type");
  return type;
}

}  // namespace

DOZ_FUZZ_TARGET(literals) {
  dozfuzz::TFuzzInput in(Data, Size);
  const String text = in.RestText();
  TDozDataValue value;
  const TDozDataType* type = Read(text, value);
  if (type == nullptr) return;
  const int16_t code = type->ColumnType();
  dozfuzz::Require(code == kColumnTypeBigInt || code == kColumnTypeFloat ||
                       code == kColumnTypeBoolean || code == kColumnTypeDate ||
                       code == kColumnTypeTime || code == kColumnTypeTimeStamp,
                   "a literal is a number, a truth value, a date, a time or a time stamp");
  String shown;
  type->ConvertToString(value, shown);
  if (code == kColumnTypeBigInt) {
    const int64_t number = type->GetInteger(value);
    TDozDataValue again;
    const TDozDataType* againType = Read(IntToStr(number), again);
    dozfuzz::Require(againType == type && againType->GetInteger(again) == number,
                     "an integer literal reads back from its decimal text");
    againType->DoneValue(again);
  }
  type->DoneValue(value);
}
