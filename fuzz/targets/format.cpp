// Format with any format string and arguments, FormatFloat with any pattern, FloatToStrF with any
// precision. Format raises exactly when TryFormat refuses; FormatFloat never writes the zero
// character.
// Input: line 1 the format string, line 2 the FormatFloat pattern, line 3 the float value, a
// precision line, then one argument per line: a kind letter (i u f s a c p) and its value text.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Format.h"

using namespace rtl;

namespace {

FormatArg MakeArg(std::string_view line) {
  const char kind = line.empty() ? 's' : line[0];
  const std::string value(line.empty() ? line : line.substr(1));
  switch (kind) {
    case 'i': return FormatArg(static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10)));
    case 'u': return FormatArg(static_cast<uint64_t>(std::strtoull(value.c_str(), nullptr, 10)));
    case 'f': return FormatArg(std::strtold(value.c_str(), nullptr));
    case 'a': return FormatArg(std::string_view(value));
    case 'c': return FormatArg(value.empty() ? u' ' : dozfuzz::TextFromBytes(value)[0]);
    case 'p': return FormatArg(static_cast<const void*>(value.data()));
    default: return FormatArg(dozfuzz::TextFromBytes(value));
  }
}

}  // namespace

DOZ_FUZZ_TARGET(format) {
  dozfuzz::TFuzzInput in(Data, Size);
  const String fmt = in.TextLine();
  const String pattern = in.TextLine();
  const long double value = std::strtold(std::string(in.Line()).c_str(), nullptr);
  const int precision = static_cast<int>(std::strtol(std::string(in.Line()).c_str(), nullptr, 10) % 40);
  std::vector<FormatArg> args;
  while (!in.Empty() && args.size() < 16) args.push_back(MakeArg(in.Line()));

  for (const TFormatSettings& settings :
       {TFormatSettings::Hungarian(), TFormatSettings::Invariant()}) {
    String tried;
    const bool ok = TryFormat(fmt, args, tried, settings);
    try {
      const String formatted = Format(fmt, args, settings);
      dozfuzz::Require(ok && formatted == tried, "Format and TryFormat agree");
    } catch (const EConvertError&) {
      dozfuzz::Require(!ok, "Format raises only where TryFormat refuses");
    }
    const String floatText = FormatFloat(pattern, value, settings);
    // (Literal characters of the pattern are copied, a zero character too.)
    if (pattern.find(u'\0') == String::npos)
      dozfuzz::Require(floatText.find(u'\0') == String::npos,
                       "FormatFloat writes no zero character of its own");
    for (TFloatFormat format : {ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency})
      FloatToStrF(value, format, precision, precision % 20, settings);
  }
}
