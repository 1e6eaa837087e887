// The SQL scanner over any text, in both parameter modes and with local number formats: it
// either reads tokens up to the end of the text, each starting after the one before, or raises
// one of the parser's exceptions, positioned inside the text.
// Input: one option byte (bit 0 ODBC mode, bit 1 local formats), then the text (UTF-8).
#include "engine/sql/DozSqlScanner.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(sql_scanner) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t options = in.Byte();
  TSqlScanner scanner;
  scanner.SetIsOdbcCompatible((options & 1) != 0);
  scanner.SetAllowLocalFormats((options & 2) != 0);
  scanner.SetStatementText(in.RestText());
  const int32_t length = static_cast<int32_t>(scanner.StatementText().size());
  try {
    scanner.InitParsing(nullptr);
    int32_t lastPos = 0;
    while (scanner.LastTokenType() != sqltEndOfStatement) {
      dozfuzz::Require(scanner.LastTokenPos() > lastPos, "every token starts after the one before");
      dozfuzz::Require(scanner.LastTokenPos() <= length, "a token starts inside the text");
      lastPos = scanner.LastTokenPos();
      scanner.NextToken();
    }
    dozfuzz::Require(scanner.LastTokenPos() == length + 1,
                     "the end of the statement lies right after the text");
  } catch (const ESqlParser& e) {
    dozfuzz::Require(e.Code() == 45 || e.Code() == 56, "the scanner raises 45 or 56");
    dozfuzz::Require(e.ErrorLineNo() >= 1 && e.ErrorCharNo() >= 1, "an error has a position");
    dozfuzz::Require(e.ErrorLine().find_first_of(u"\r\n") == String::npos,
                     "an error's line has no line end");
  }
}
