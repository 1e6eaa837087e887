// DozSqlErrors: construction of the SQL front end's exceptions.
#include "engine/sql/DozSqlErrors.h"

namespace doz {

// Builds the exceptions for SQL syntax errors by handing code, line text and position on to
// EDozCompilerError under one unit name, and throws the command tree's errors.
ESqlParser::ESqlParser(int16_t code, const String& line, const String& desc, int32_t column,
                       int32_t row)
    : EDozCompilerError(code, kSqlUnitName, line, row, column, {FormatArg(desc)}), FDesc(desc) {}

ESqlParser::ESqlParser(int16_t code, const String& line, int32_t column, int32_t row,
                       std::initializer_list<FormatArg> args)
    : EDozCompilerError(code, kSqlUnitName, line, row, column, args) {}

// Goes through the protected constructor because this message takes two arguments, the expected
// and the found token, where the public one formats just one.
EDozSqlUnexpectedToken::EDozSqlUnexpectedToken(const String& expected, const String& found,
                                               const String& line, int32_t column, int32_t row)
    : ESqlParser(56, line, column, row, {FormatArg(expected), FormatArg(found)}),
      FTokenFound(found) {}

void RaiseSqlCommandError(int16_t code, std::initializer_list<FormatArg> args) {
  throw ESqlCommand(code, args);
}

}  // namespace doz
