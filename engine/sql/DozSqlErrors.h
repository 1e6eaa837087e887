// DozSqlErrors: the exceptions of the SQL front end. The parser raises ESqlParser (a compiler
// error of the unit "SQL command" carrying row, column and line text) and its kind
// EDozSqlUnexpectedToken (always error 56); the command tree raises ESqlCommand, a plain engine
// error.
#pragma once
#include <initializer_list>

#include "engine/foundation/DozCommon.h"

namespace doz {

// The unit name every SQL syntax error carries.
inline constexpr char16_t kSqlUnitName[] = u"SQL command";

// A syntax error in SQL text: the message of `code` formatted with `desc` as its only argument.
class ESqlParser : public EDozCompilerError {
 public:
  ESqlParser(int16_t code, const String& line, const String& desc, int32_t column, int32_t row);

  const String& Desc() const { return FDesc; }

 protected:
  // For the kinds that format their message with other arguments.
  ESqlParser(int16_t code, const String& line, int32_t column, int32_t row,
             std::initializer_list<FormatArg> args);

 private:
  String FDesc;
};

// A token other than the one the grammar needs: error 56 «"expected" expected but "found"
// found»; Desc stays empty.
class EDozSqlUnexpectedToken : public ESqlParser {
 public:
  EDozSqlUnexpectedToken(const String& expected, const String& found, const String& line,
                         int32_t column, int32_t row);

  const String& TokenFound() const { return FTokenFound; }

 private:
  String FTokenFound;
};

// An error of the SQL command tree (preparing, texts of joins).
class ESqlCommand : public EDozEngine {
 public:
  using EDozEngine::EDozEngine;
};

// Raises ESqlCommand with the engine error `code` formatted with `args`.
[[noreturn]] void RaiseSqlCommandError(int16_t code, std::initializer_list<FormatArg> args);

}  // namespace doz
