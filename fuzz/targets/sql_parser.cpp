// The SQL parser over any text: as statements, or as one condition or expression of a filter.
// It gives command trees or raises one of the parser's exceptions, nothing else; the tree of
// every statement gives an SQL text (and a query's optimized text again) without raising, and a
// query's text (read without ODBC marks and local number formats) parses again.
// Input: one option byte (bit 0 ODBC mode, bit 1 local formats, bits 2-3 statements, condition,
// expression), then the text (UTF-8).
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozSqlParser.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {
// A query's SQL text is read back by the parser.
void ReadsBack(const String& Text) {
  TSqlParser again;
  again.SetStatementText(Text);
  try {
    again.ParseFirstStatement(nullptr);
  } catch (const ESqlParser& e) {
    dozfuzz::PropertyFailed("a query's text does not parse back: " + rtl::ToUtf8(Text) + ": " +
                            rtl::ToUtf8(e.Message()));
  }
}
}  // namespace

DOZ_FUZZ_TARGET(sql_parser) {
  static const bool registered = (RegisterDataFuncs(), true);
  (void)registered;
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t options = in.Byte();
  TSqlParser parser;
  parser.SetIsOdbcCompatible((options & 1) != 0);
  parser.SetAllowLocalFormats((options & 2) != 0);
  parser.SetStatementText(in.RestText());
  try {
    switch ((options >> 2) & 3) {
      case 1: {
        std::unique_ptr<TDozSearchCondition> condition = parser.ParseCondition(nullptr);
        parser.ParseEnd();
        condition->SqlText();
        break;
      }
      case 2: {
        parser.InitParsing(nullptr);
        std::unique_ptr<TDozExpression> expression = parser.ParseExpression();
        parser.ParseEnd();
        expression->SqlText();
        expression->Clone()->SqlText();
        break;
      }
      default: {
        std::unique_ptr<TDozSqlCommand> command = parser.ParseFirstStatement(nullptr);
        int count = 0;
        while (command) {
          const String text = command->SqlText();
          if ((options & 3) == 0 && dynamic_cast<TDozSqlQuery*>(command.get()) != nullptr)
            ReadsBack(text);
          command->Optimize();
          command->SqlText();
          dozfuzz::Require(++count <= static_cast<int>(Size) + 1, "statements end");
          command = parser.ParseNextStatement(nullptr);
        }
        break;
      }
    }
  } catch (const ESqlParser& e) {
    dozfuzz::Require(e.ErrorLineNo() >= 1 && e.ErrorCharNo() >= 1, "an error has a position");
  } catch (const EDozEngine& e) {
    // Optimize refuses TOP in an ordered IN sub-query.
    dozfuzz::Require(e.Code() == 187, "only the parser's errors, or 187 from Optimize");
  }
}
