// Literal text converted into a value of a column type, as expression literals and statement
// parameters are: any text gives a value of that code or one of the conversion's engine errors
// (44, 46, 50, 137, 140, 158, or 81 for a value beyond the type's range), and a value's display text reads back as the same value for the
// kinds whose display text is a literal form (integers, dates, times).
// Input: the column-type code (one byte, taken modulo 24), a flag byte (bit 0: the locale's
// formats too), then the text (UTF-8).
#include "engine/expression/DozExpression.h"
#include "engine/foundation/DozCommon.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

struct TValue {
  ~TValue() { ReleaseNodeValue(V); }
  TDozDataValue V;
  const TDozDataType* Type = nullptr;
};

// False when the conversion raised one of its documented errors.
bool Convert(const String& Text, int16_t Code, bool Local, TValue& Out) {
  try {
    StrToColumnValue(Text, Code, Out.V, Local, Out.Type);
  } catch (const EDozEngine& e) {
    const int16_t c = e.Code();
    dozfuzz::Require(c == 44 || c == 46 || c == 50 || c == 81 || c == 137 || c == 140 || c == 158,
                     "a text that cannot be converted raises 44, 46, 50, 81, 137, 140 or 158");
    return false;
  }
  return true;
}

}  // namespace

DOZ_FUZZ_TARGET(column_values) {
  dozfuzz::TFuzzInput in(Data, Size);
  const int16_t code = static_cast<int16_t>(in.Byte() % 24);
  const bool local = (in.Byte() & 1) != 0;
  const String text = in.RestText();
  TValue value;
  if (!Convert(text, code, local, value) || value.Type == nullptr) return;
  dozfuzz::Require(code == kColumnTypeMemo || code == kColumnTypeWideMemo ||
                       code == kColumnTypeChar || value.Type->ColumnType() == code,
                   "the value has the type of the code asked for");
  const String shown = ColumnValueToDisplayText(value.V, *value.Type);
  const bool readsBack = code == kColumnTypeInteger || code == kColumnTypeBigInt ||
                         code == kColumnTypeDate || code == kColumnTypeTime;
  if (!readsBack || value.Type->IsNull(value.V)) return;
  TValue again;
  dozfuzz::Require(Convert(shown, code, false, again), "a display text converts back");
  dozfuzz::Require(TDozDataType::Compare(value.V, again.V, *value.Type, *again.Type, 0) ==
                       kCompareEqual,
                   "a display text converts back to the same value");
}
