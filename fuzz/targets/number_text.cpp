// Integer and float text: the platform's StrToInt / StrToInt64 / StrToFloat and the engine's
// invariant and short readers. An integer read gives back its decimal text; a float's text reads
// back to a value whose text is the same; 8-bit text reads as its UTF-16 form.
// Input: the text (UTF-8).
#include <cmath>

#include "engine/foundation/dwUtils.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Format.h"

using namespace doz;

namespace {

void CheckFloatText(long double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return;
  const String text = FloatToStr(value, settings);
  long double again = 0;
  dozfuzz::Require(TryStrToFloat(text, again, settings), "FloatToStr's text reads as a float");
  dozfuzz::Require(FloatToStr(again, settings) == text, "a float's text is stable");
}

}  // namespace

DOZ_FUZZ_TARGET(number_text) {
  dozfuzz::TFuzzInput in(Data, Size);
  const std::string_view bytes = in.Rest();
  const String text = dozfuzz::TextFromBytes(bytes);

  int32_t i32 = 0;
  if (TryStrToInt(text, i32)) {
    // (32- and 64-bit reads differ for hexadecimal that fills the 32-bit width: "$FFFFFFFF".)
    dozfuzz::Require(StrToInt(IntToStr(i32)) == i32, "an integer reads back from its text");
  }
  int64_t i64 = 0;
  if (TryStrToInt64(text, i64))
    dozfuzz::Require(StrToInt64(IntToStr(i64)) == i64, "a 64-bit integer reads back");
  int64_t big = 0;
  if (TryStrToBigInt(text, big))
    dozfuzz::Require(StrToInt64(IntToStr(big)) == big, "a big integer reads back");
  int32_t shortInt = 0;
  TryShortStrToInt(bytes, shortInt);

  for (const TFormatSettings& settings :
       {TFormatSettings::Hungarian(), TFormatSettings::Invariant()}) {
    long double value = 0;
    if (TryStrToFloat(text, value, settings)) CheckFloatText(value, settings);
  }
  double invariant = 0;
  if (TryStrToFloatInvariant(text, invariant) && std::isfinite(invariant)) {
    double again = 0;
    dozfuzz::Require(TryStrToFloatInvariant(FloatToStrInvariant(invariant), again),
                     "invariant float text reads back");
  }
  TryStrToFloatInvariantA(bytes, invariant);
  // 8-bit text reads as its UTF-16 form does.
  long double narrow = 0, wide = 0;
  const bool narrowRead = TryStrToFloat(bytes, narrow, TFormatSettings::Invariant());
  dozfuzz::Require(narrowRead == TryStrToFloat(AnsiToUnicode(bytes), wide, TFormatSettings::Invariant()),
                   "8-bit float text reads as its UTF-16 form");
  if (narrowRead)
    dozfuzz::Require(narrow == wide || (std::isnan(narrow) && std::isnan(wide)),
                     "8-bit float text has the value of its UTF-16 form");
}
