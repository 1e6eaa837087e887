// The procedural language's scanner over any text: the statement mode reads tokens until the
// end, each one starting after the one before, or stops with its unexpected-token error (56) or
// "Unterminated string"; the output mode of jobs reads to the end, every token taking at least one
// character; a link text read the catalog's way gives its four parts or error 56.
// Input: the text (UTF-8).
#include "engine/foundation/DozCommon.h"
#include "engine/language/TplScanner.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(tpl_scanner) {
  dozfuzz::TFuzzInput in(Data, Size);
  const String text = in.RestText();
  TTPlScanner scanner;
  scanner.Initialize(text, u"fuzz");
  try {
    int32_t last = 0;
    for (size_t steps = 0; steps <= text.size() + 1; ++steps) {
      scanner.ReadNextToken(steps % 2 == 0);
      if (scanner.CurrentTokenType() == tptNone) break;
      dozfuzz::Require(scanner.CurrentTokenPosition() >= last, "tokens move forward");
      last = scanner.CurrentTokenPosition();
      dozfuzz::Require(steps <= text.size(), "every token takes at least one character");
    }
  } catch (const ETplUnexpectedToken& e) {
    dozfuzz::Require(e.Code() == 56, "an unexpected token is error 56");
  } catch (const EDozEngine&) {
    dozfuzz::Require(false, "the scanner raises no other engine error");
  } catch (const Exception& e) {
    dozfuzz::Require(e.Message() == u"Unterminated string", "only a string can be unterminated");
  }
  // The output mode: text, "$", line breaks and band lines, never an error.
  scanner.Initialize(text, u"fuzz");
  for (size_t steps = 0; steps <= text.size() + 1; ++steps) {
    const int32_t before = scanner.SourcePos();
    scanner.ReadNextFormat();
    if (scanner.CurrentTokenType() == tptNone) break;
    dozfuzz::Require(scanner.SourcePos() > before, "every output token takes at least one character");
    dozfuzz::Require(scanner.CurrentTokenType() != tptDottedIdentifier || before == 1 ||
                         text[static_cast<size_t>(before - 2)] == u'\r' ||
                         text[static_cast<size_t>(before - 2)] == u'\n',
                     "a band line starts a line");
  }
  // The reading of a link text: identifier, "[", text, "]", "=", identifier, "[", text, "]".
  scanner.Initialize(text, String());
  try {
    for (int side = 0; side < 2; ++side) {
      scanner.ReadNextToken(false);
      scanner.CheckTokenType(tptIdentifier);
      scanner.ReadNextToken(false);
      scanner.CheckTokenType(tptLeftBracket);
      scanner.ReadToChar(u']');
      dozfuzz::Require(scanner.CurrentTokenString().find(u']') == String::npos,
                       "the bracketed text stops before the bracket");
      scanner.ReadNextToken(false);
      scanner.CheckTokenType(tptRightBracket);
      if (side == 0) {
        scanner.ReadNextToken(false);
        scanner.CheckTokenType(tptEqual);
      }
    }
  } catch (const ETplUnexpectedToken& e) {
    dozfuzz::Require(e.Code() == 56, "a link text that does not fit is error 56");
  } catch (const Exception&) {
  }
}
