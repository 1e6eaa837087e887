// DozSqlParserExpressions: the grammar of search conditions and scalar expressions.
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwUtils.h"
#include "engine/language/DataFuncs.h"
#include "engine/language/TplLiterals.h"
#include "engine/sql/DozSqlParser.h"

namespace doz {

namespace {
// Both the NULL literal and string literals in ParseFactor ask for their data type with this
// level, so the two stay in step.
constexpr int16_t kExpressionTypeLevel = 6;

// expression - term - factor holding a literal text of the given type.
std::unique_ptr<TDozExpression> LiteralExpression(const String& Text, const TDozDataType& Type) {
  // The text is wrapped factor, term, expression because function arguments are whole expressions;
  // ParseStdFunction uses this for the default TRIM character.
  auto factor = std::make_unique<TDozSimpleFactor>();
  factor->SetLiteralValue(Text, Type);
  return TDozExpression::CreateSimple(TDozTerm::CreateSimple(std::move(factor)));
}

// A table part without its directory and without a final ".dat".
String PlainTableName(const String& Table) {
  // The part after the last backslash or colon is kept, so "c:\data\orders.dat" gives "orders" and
  // a bare "orders" comes back unchanged. The length test must come first, since the offset size()
  // - 4 would wrap round for a shorter name.
  const size_t cut = Table.find_last_of(u"\\:");
  String name = cut == String::npos ? Table : Table.substr(cut + 1);
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, u".dat") == 0)
    name.resize(name.size() - 4);
  return name;
}

// Pairs the field word of EXTRACT with the function that computes that field: each field has its
// own function id, so the tree needs no separate field argument.
struct TExtractField {
  const char16_t* Name;
  TFunctionId Id;
};
const TExtractField kExtractFields[] = {
    {u"year", sftExtractYear},       {u"month", sftExtractMonth},
    {u"day", sftExtractDay},         {u"weekday", sftExtractWeekDay},
    {u"weekdayname", sftExtractWeekDayName}, {u"week", sftExtractWeek},
    {u"hour", sftExtractHour},       {u"minute", sftExtractMinute},
    {u"second", sftExtractSecond},   {u"millisecond", sftExtractMillisecond}};
}  // namespace

String TSqlParser::FindComparisonString(TDozComparisonOperator Op) {
  switch (Op) {
    case tcoIsNull: return GetSqlTokenText(sqltIs) + u" " + GetSqlTokenText(sqltNull);
    case tcoIsNotNull:
      return GetSqlTokenText(sqltIs) + u" " + GetSqlTokenText(sqltNot) + u" " +
             GetSqlTokenText(sqltNull);
    case tcoEqual: return GetSqlTokenText(sqltEqual);
    case tcoUnequal: return GetSqlTokenText(sqltNotEqual);
    case tcoLess: return GetSqlTokenText(sqltLess);
    case tcoLessOrEqual: return GetSqlTokenText(sqltEqualOrLess);
    case tcoGreater: return GetSqlTokenText(sqltGreater);
    case tcoGreaterOrEqual: return GetSqlTokenText(sqltEqualOrGreater);
    case tcoBetween: return GetSqlTokenText(sqltBetween);
    case tcoLike: return GetSqlTokenText(sqltLike);
    case tcoHas: return GetSqlTokenText(sqltHas);
    case tcoContains: return GetSqlTokenText(sqltContains);
    case tcoFullTextRank: return GetSqlTokenText(sqltFull);
    default: return String();
  }
}

std::unique_ptr<TDozSearchCondition> TSqlParser::ParseCondition(TDozCatalog* Catalog) {
  // InitParsing has to come first, because ParseSearchCondition starts from a token that has
  // already been read. The scope below puts the old permission back even when the parse throws.
  InitParsing(Catalog);
  // A condition of its own tests one row at a time.
  TAggregateScope aggregates(*this, false);
  return ParseSearchCondition();
}

void TSqlParser::ParseEnd() { CheckToken(sqltEndOfStatement); }

std::unique_ptr<TDozFactor> TSqlParser::ParseParameter() {
  // This entry point does not go through InitParsing, so it resets the parser itself. The set
  // holds token positions, and positions left from another text would suppress trials that could
  // succeed in this one. Whatever follows the factor is left unread.
  FFailedConditionTrials.clear();
  FNesting = 0;
  ResetPosition();
  NextToken();
  return ParseFactor();
}

// ---- conditions ----

std::unique_ptr<TDozSearchCondition> TSqlParser::ParseSearchCondition() {
  // OR is right-recursive: a OR b OR c is held as a OR (b OR c). Each further OR runs inside the
  // rule before it, so a long flat chain uses up the nesting limit just as parentheses do.
  TNestingGuard guard(*this);
  auto condition = std::make_unique<TDozSearchCondition>();
  condition->SetBooleanTerm(ParseBooleanTerm());
  if (LastTokenType() == sqltOr) {
    NextToken();
    condition->SetSearchCondition(ParseSearchCondition());
  }
  return condition;
}

std::unique_ptr<TDozBooleanTerm> TSqlParser::ParseBooleanTerm() {
  // AND binds tighter than OR because this rule sits below ParseSearchCondition: a OR b AND c
  // becomes a OR (b AND c). Chains nest to the right here too.
  TNestingGuard guard(*this);
  auto term = std::make_unique<TDozBooleanTerm>();
  term->SetBooleanFactor(ParseBooleanFactor());
  if (LastTokenType() == sqltAnd) {
    NextToken();
    term->SetBooleanTerm(ParseBooleanTerm());
  }
  return term;
}

std::unique_ptr<TDozBooleanFactor> TSqlParser::ParseBooleanFactor() {
  TNestingGuard guard(*this);
  // NOT covers this one factor only, so NOT a = 1 AND b = 2 negates just the first comparison.
  bool isNot = false;
  if (LastTokenType() == sqltNot) {
    isNot = true;
    NextToken();
  }
  switch (LastTokenType()) {
    case sqltLeftParenthesis: {
      // A trial: "(" condition ")"; when it fails, the text is read again as a predicate whose
      // left side starts with a parenthesised expression. Each trial keeps its own state.
      const int32_t start = LastTokenPos();
      if (FFailedConditionTrials.count(start) == 0) {
        // The saved state stands at the parenthesis itself, so a failed trial can hand the whole
        // text, parenthesis included, to ParsePredicate.
        const TSqlScannerState state = SaveState();
        try {
          NextToken();
          std::unique_ptr<TDozSearchCondition> condition = ParseSearchCondition();
          Expect(sqltRightParenthesis);
          return TDozBooleanFactor::CreateSearchCondition(std::move(condition), isNot);
        } catch (const ESqlParser&) {
          // For (a + b) * 2 > 5 the trial reads a + b, meets ")" where a comparison is needed and
          // ends here; ParsePredicate then reads the same text as an expression. The half-built
          // tree, nesting guards and flag scopes of the trial have already been undone by their
          // destructors, so only the scanner has to be put back.
          FFailedConditionTrials.insert(start);
          RestoreState(state);
        }
      }
      return ParsePredicate(isNot);
    }
    case sqltContains: {
      NextToken();
      Expect(sqltLeftParenthesis);
      // Only the first token is tested: the search text must begin with a string or a parameter,
      // and ParseExpression then reads it as an ordinary expression.
      if (LastTokenType() != sqltString && LastTokenType() != sqltParameter)
        UnexpectedToken(sqltString);
      auto predicate = std::make_unique<TDozSqlFulltextPredicate>();
      predicate->SetIsNot(isNot);
      predicate->SetExpressionLeft(ParseExpression());
      Expect(sqltIn);
      // Returns the current name and moves past it. The text is copied before NextToken, which
      // replaces the current token.
      auto name = [&]() {
        if (LastTokenType() != sqltIdentifier && LastTokenType() != sqltReference)
          UnexpectedToken(sqltIdentifier);
        String text = LastTokenString();
        NextToken();
        return text;
      };
      // Each entry is stored as a table and column pair in which an empty part means it was not
      // given: * gives two empty parts, t.* gives t and empty, t.c gives t and c, and a bare c
      // gives empty and c. At least one entry is required.
      for (;;) {
        if (LastTokenType() == sqltAsterisk) {
          NextToken();
          predicate->AddSearchColumn(String(), String());
        } else {
          const String first = name();
          if (LastTokenType() == sqltDot) {
            NextToken();
            if (LastTokenType() == sqltAsterisk) {
              NextToken();
              predicate->AddSearchColumn(first, String());
            } else {
              predicate->AddSearchColumn(first, name());
            }
          } else {
            predicate->AddSearchColumn(String(), first);
          }
        }
        if (LastTokenType() != sqltComma) break;
        NextToken();
      }
      Expect(sqltRightParenthesis);
      return predicate;
    }
    case sqltExists:
      // EXISTS has no left side, so the comparison is returned without a left expression, unlike
      // those for IN and for ALL, ANY and SOME.
      NextToken();
      return ParseSubQueryComparison(tcoExists, isNot);
    default:
      return ParsePredicate(isNot);
  }
}

// Shared by EXISTS, IN and the quantified comparisons. The current token must be the opening
// parenthesis; the left expression and the ALL flag are left for the caller to set on the result.
std::unique_ptr<TDozSqlSubQueryComparison> TSqlParser::ParseSubQueryComparison(
    TDozComparisonOperator Op, bool IsNot) {
  auto comparison = std::make_unique<TDozSqlSubQueryComparison>();
  comparison->SetComparisonOperator(Op);
  comparison->SetIsNot(IsNot);
  Expect(sqltLeftParenthesis);
  // Tested after the parenthesis has been read, so the error is placed at the first token of the
  // sub-query.
  if (!FSubQueriesAllowed) UnexpectedToken(sqltIdentifier);
  comparison->SetSubQuery(ParseQuery(nullptr));
  Expect(sqltRightParenthesis);
  return comparison;
}

std::unique_ptr<TDozBooleanFactor> TSqlParser::ParsePredicate(bool IsNot) {
  std::unique_ptr<TDozExpression> left = ParseExpression();
  if (LastTokenType() == sqltNot) {
    // Flips the flag instead of setting it, because a NOT may already stand before the predicate:
    // NOT a NOT LIKE 'x' arrives with true and leaves with false, the same as a LIKE 'x'.
    IsNot = !IsNot;
    NextToken();
  }
  std::unique_ptr<TDozBooleanFactor> factor;
  // The plain comparison operators only set op and leave their token unread for the common code
  // below the switch. The other cases build factor themselves and keep op at tcoNone.
  TDozComparisonOperator op = tcoNone;
  switch (LastTokenType()) {
    case sqltBetween: {
      NextToken();
      // ParseExpression stops at AND, which is no arithmetic operator. In a BETWEEN 1 AND 5 AND b
      // = 2 the first AND is therefore taken here and the second is left for ParseBooleanTerm.
      std::unique_ptr<TDozExpression> lower = ParseExpression();
      Expect(sqltAnd);
      std::unique_ptr<TDozExpression> upper = ParseExpression();
      factor = TDozBooleanFactor::CreateBetween(std::move(left), std::move(lower), std::move(upper));
      break;
    }
    case sqltEqual: op = tcoEqual; break;
    case sqltEqualOrGreater: op = tcoGreaterOrEqual; break;
    case sqltEqualOrLess: op = tcoLessOrEqual; break;
    case sqltGreater: op = tcoGreater; break;
    case sqltHas: op = tcoHas; break;
    case sqltLess: op = tcoLess; break;
    case sqltLike: op = tcoLike; break;
    case sqltNotEqual: op = tcoUnequal; break;
    case sqltIn: {
      NextToken();
      if (LastTokenType() != sqltLeftParenthesis) UnexpectedToken(sqltLeftParenthesis);
      // Telling a sub-query from a value list takes one token past the parenthesis. The state is
      // saved on the parenthesis because ParseSubQueryComparison expects to read it itself.
      const TSqlScannerState state = SaveState();
      NextToken();
      if (LastTokenType() == sqltSelect) {
        RestoreState(state);
        std::unique_ptr<TDozSqlSubQueryComparison> comparison =
            ParseSubQueryComparison(tcoIn, IsNot);
        comparison->SetExpressionLeft(std::move(left));
        return comparison;
      }
      // The first value is read before any comma is looked for, so an empty list is refused by
      // ParseFactor.
      auto values = std::make_unique<TDozSqlValueSet>();
      for (;;) {
        values->AddExpression(ParseExpression());
        if (LastTokenType() != sqltComma) break;
        NextToken();
      }
      Expect(sqltRightParenthesis);
      factor = TDozBooleanFactor::CreateIn(std::move(left), std::move(values));
      break;
    }
    case sqltIs: {
      NextToken();
      // This inner NOT selects the operator and is kept apart from IsNot: NOT a IS NOT NULL yields
      // tcoIsNotNull with the negation flag also set.
      bool notNull = false;
      if (LastTokenType() == sqltNot) {
        notNull = true;
        NextToken();
      }
      Expect(sqltNull);
      factor = TDozBooleanFactor::CreateComparison(std::move(left),
                                                   notNull ? tcoIsNotNull : tcoIsNull, nullptr);
      break;
    }
    default:
      UnexpectedToken(sqltEqual);
  }
  if (op != tcoNone) {
    NextToken();
    if (LastTokenType() == sqltAll || LastTokenType() == sqltAny || LastTokenType() == sqltSome) {
      // ANY and SOME mean the same and both give false. The word has to be compared before
      // NextToken replaces it.
      const bool isAll = CompareTextFolded(LastTokenString(), u"ALL") == 0;
      NextToken();
      std::unique_ptr<TDozSqlSubQueryComparison> comparison = ParseSubQueryComparison(op, IsNot);
      comparison->SetIsAll(isAll);
      comparison->SetExpressionLeft(std::move(left));
      return comparison;
    }
    factor = TDozBooleanFactor::CreateComparison(std::move(left), op, ParseExpression());
    if (op == tcoLike && LastTokenType() == sqltEscape) {
      NextToken();
      CheckToken(sqltString);
      // The escape must be exactly one UTF-16 unit; an empty or longer string is a syntax error,
      // which also keeps the index in the next line valid.
      if (LastTokenString().size() != 1) SyntaxError();
      factor->SetLikeEscapeChar(LastTokenString()[0]);
      NextToken();
    }
  }
  // Negation is applied once here for the factors built above. The sub-query branches return
  // earlier because ParseSubQueryComparison has already received the flag.
  factor->SetIsNot(IsNot);
  return factor;
}

// ---- expressions ----

std::unique_ptr<TDozExpression> TSqlParser::ParseExpression() {
  TNestingGuard guard(*this);
  auto expression = std::make_unique<TDozExpression>();
  expression->SetTerm(ParseTerm());
  if (LastTokenType() == sqltPlus || LastTokenType() == sqltMinus) {
    // Remembered before NextToken, since the operator token is gone once the rest has been parsed.
    const bool minus = LastTokenType() == sqltMinus;
    NextToken();
    std::unique_ptr<TDozExpression> rest = ParseExpression();
    // a - b + c is held as a - (b - c): the rest's operator is inverted.
    if (minus) rest->InvertOperation();
    // Worked through: 10 - 4 + 3 first parses the rest as 4 + 3, inverts it to 4 - 3 = 1 and gives
    // 10 - 1 = 9; without the inversion it would be 10 - 7 = 3. Inverting the rest's top operator
    // is enough, because deeper levels were adjusted when they were parsed.
    expression->SetBinaryOperator(minus ? dboMinus : dboPlus);
    expression->SetExpression(std::move(rest));
  }
  return expression;
}

std::unique_ptr<TDozTerm> TSqlParser::ParseTerm() {
  // Multiplying operators bind tighter than plus and minus because ParseExpression gets its
  // operands from here: 2 + 3 * 4 is held as 2 + (3 * 4).
  TNestingGuard guard(*this);
  auto term = std::make_unique<TDozTerm>();
  term->SetFactor(ParseFactor());
  TDozDataBinaryOperator op;
  switch (LastTokenType()) {
    case sqltAsterisk: op = dboMultiply; break;
    case sqltDivisor: op = dboDivide; break;
    case sqltDiv: op = dboDiv; break;
    case sqltMod: op = dboMod; break;
    // Without a multiplying operator the term is its factor alone; returning here also means op is
    // never used unset below.
    default: return term;
  }
  NextToken();
  term->SetOp(op);
  term->SetTerm(ParseTerm());
  return term;
}

std::unique_ptr<TDozFactor> TSqlParser::ParseFactor() {
  TNestingGuard guard(*this);
  // At most one sign is taken, and it belongs to the factor: -a * b is held as (-a) * b.
  TSqlFactorSign sign = sfsNone;
  if (LastTokenType() == sqltMinus || LastTokenType() == sqltPlus) {
    sign = LastTokenType() == sqltMinus ? sfsMinus : sfsPlus;
    NextToken();
  }
  if (LastTokenType() == sqltCase) {
    std::unique_ptr<TDozFactor> caseFactor = ParseCase();
    caseFactor->SetSign(sign);
    return caseFactor;
  }
  auto factor = std::make_unique<TDozSimpleFactor>();
  factor->SetSign(sign);
  // A copy, because the branches below still need this token's text after they have moved on, as
  // the column helper does.
  const String text = LastTokenString();
  // Reads name or table.column. Only the table part is reduced to its plain name, so a table
  // written "c:\data\orders.dat" with column id becomes orders.id.
  auto column = [&]() {
    NextToken();
    String name = text;
    if (LastTokenType() == sqltDot) {
      NextToken();
      if (!IsName()) UnexpectedToken(sqltReference);
      name = PlainTableName(text) + u"." + LastTokenString();
      NextToken();
    }
    factor->SetColumnName(name);
  };
  switch (LastTokenType()) {
    case sqltLeftParenthesis:
      NextToken();
      factor->SetExpression(ParseExpression());
      Expect(sqltRightParenthesis);
      break;
    case sqltTrue: case sqltFalse:
      factor->SetLiteralValue(text, *TDozDataType::GetZuvudODDataType(5));
      NextToken();
      break;
    case sqltIdentifier: {
      // The order of lookups decides what an identifier means: date and time type names first,
      // then SQL functions, then data functions, and only then a column. A sqltReference token
      // skips them all, so it can name a column that shares its name with a function.
      const TDozSqlType typeName = FindSqlTypeByName(text);
      if (typeName == sqlTime || typeName == sqlDate || typeName == sqlTimeStamp) {
        NextToken();
        // After one of these three type names a string is compulsory, as in DATE '...'; the type
        // name supplies the literal's data type.
        CheckToken(sqltString);
        factor->SetLiteralValue(LastTokenString(),
                                *TDozDataType::GetZuvudODDataType(SqlTypeColumnType(typeName)));
        NextToken();
        break;
      }
      const TFunctionId id = FindFunctionIdByName(text);
      if (id != sftNone) {
        factor->SetSqlFunction(ParseStdFunction(id));
        break;
      }
      const TDozDataFunc* dataFunc = nullptr;
      if (TDozDataFunc::FindDataFunc(text, dataFunc)) {
        factor->SetSqlFunction(ParseDataFunction(*dataFunc));
        break;
      }
      column();
      break;
    }
    case sqltReference:
      column();
      break;
    case sqltNull: {
      const TDozDataType& nullType = *TDozDataType::GetNullType(kExpressionTypeLevel);
      TDozDataValue value;
      // The data type both prepares and releases the local value; DoneValue must stay after
      // SetLiteralValue, which reads it.
      nullType.SetNull(value);
      factor->SetLiteralValue(value, nullType);
      nullType.DoneValue(value);
      NextToken();
      break;
    }
    case sqltNumber: {
      // Works on a copy so that the error below can quote the number as it was written. With a
      // comma as local separator, 3,14 becomes 3.14 before conversion.
      String number = text;
      if (AllowLocalFormats()) {
        const char16_t separator = GetDecimalSeparator();
        for (char16_t& c : number)
          if (c == separator) c = u'.';
      }
      // The BIGINT minimum is written as a minus before the number one past the BIGINT
      // maximum, which alone is no BIGINT: the two are one literal, not a negated float.
      if (int64_t whole = 0; sign == sfsMinus && !TryStrToBigInt(number, whole) &&
                             TryStrToBigInt(u"-" + number, whole)) {
        // For -9223372036854775808 the digits alone exceed the maximum 9223372036854775807 but fit
        // with the minus, so the minus moves into the text and the factor's sign is cleared;
        // leaving it set would negate the value twice. For -5 the digits fit alone, so the sign
        // stays on the factor.
        number = u"-" + number;
        factor->SetSign(sfsNone);
      }
      TDozDataValue value;
      const TDozDataType* type = nullptr;
      try {
        ParseLiteralValue(number, value, type);
      } catch (const EDozEngine& e) {
        // Turns an engine conversion error into a parser error with the same code, so callers,
        // including the parenthesis trial, see the parser's own exception kind.
        ParserError(e.Code(), text);
      }
      factor->SetLiteralValue(value, *type);
      type->DoneValue(value);
      NextToken();
      break;
    }
    case sqltParameter:
      factor->SetParameterName(text);
      NextToken();
      break;
    case sqltString: {
      // The text's characters choose between the two string types, and its length in UTF-16 units
      // is passed as the size.
      const bool ansi = IsAnsiRangeW(text.data(), static_cast<int32_t>(text.size()));
      factor->SetLiteralValue(
          text, *TDozDataType::GetApproxStringType(ansi ? 1 : 18, false,
                                                   static_cast<int32_t>(text.size()), String(),
                                                   kExpressionTypeLevel));
      NextToken();
      break;
    }
    default:
      UnexpectedToken(sqltIdentifier);
  }
  return factor;
}

std::unique_ptr<TDozFactor> TSqlParser::ParseCase() {
  Expect(sqltCase);
  auto operation = std::make_unique<TDozSqlCaseOperation>();
  // WHEN directly after CASE marks the searched form, where each WHEN holds a full condition;
  // anything else is the operand of the simple form.
  if (LastTokenType() == sqltWhen) {
    while (LastTokenType() == sqltWhen) {
      NextToken();
      operation->AddWhenCondition(ParseSearchCondition());
      Expect(sqltThen);
      operation->AddThenExpression(ParseExpression());
    }
  } else {
    std::unique_ptr<TDozExpression> operand = ParseExpression();
    // Requires at least one WHEN; otherwise the loop would run zero times and accept a CASE with
    // no branches.
    CheckToken(sqltWhen);
    while (LastTokenType() == sqltWhen) {
      NextToken();
      // The simple form is rewritten as the searched one: CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b'
      // END stores the conditions x = 1 and x = 2. Each comparison owns its left side, hence a
      // clone of the operand for each WHEN.
      operation->AddWhenCondition(TDozSearchCondition::CreateFactor(
          TDozBooleanFactor::CreateComparison(operand->Clone(), tcoEqual, ParseExpression())));
      Expect(sqltThen);
      operation->AddThenExpression(ParseExpression());
    }
  }
  if (LastTokenType() == sqltElse) {
    NextToken();
    // ELSE is stored as one more THEN expression without a condition, so a CASE with ELSE has one
    // expression more than it has conditions, and one without has equal numbers.
    operation->AddThenExpression(ParseExpression());
  }
  Expect(sqltEnd);
  return operation;
}

std::unique_ptr<TDozFunction> TSqlParser::ParseStdFunction(TFunctionId Id) {
  const bool Aggregate = TSqlStdFunction(Id).IsAggregation();
  // An aggregate where none may stand (WHERE, nested in another): a syntax error at its name.
  if (Aggregate && !FAggregatesAllowed) SyntaxError();
  // A plain function passes the current permission on, so in a select list it may wrap an
  // aggregate. An aggregate switches it off for its arguments, and it stays off through any plain
  // functions nested inside them.
  TAggregateScope aggregates(*this, FAggregatesAllowed && !Aggregate);
  NextToken();  // the name
  switch (Id) {
    case sftExtract: {
      Expect(sqltLeftParenthesis);
      CheckToken(sqltIdentifier);
      TFunctionId field = sftNone;
      for (const TExtractField& f : kExtractFields)
        if (SameTextAscii(f.Name, LastTokenString())) field = f.Id;
      if (field == sftNone) UnknownIdentifier(LastTokenString());
      NextToken();
      Expect(sqltFrom);
      // The node carries the field's own id, not sftExtract: EXTRACT(year FROM d) becomes
      // sftExtractYear with the single argument d.
      auto function = std::make_unique<TSqlStdFunction>(field);
      function->AddArgument(ParseExpression());
      Expect(sqltRightParenthesis);
      return function;
    }
    case sftSubString: {
      Expect(sqltLeftParenthesis);
      auto function = std::make_unique<TSqlStdFunction>(sftSubString);
      // The keywords only separate the arguments: SUBSTRING(s FROM 2 FOR 3) gives s, 2, 3. Without
      // FOR the function has two arguments, and its consumer must allow for that.
      function->AddArgument(ParseExpression());
      Expect(sqltFrom);
      function->AddArgument(ParseExpression());
      if (LastTokenType() == sqltFor) {
        NextToken();
        function->AddArgument(ParseExpression());
      } else if (LastTokenType() != sqltRightParenthesis) {
        UnexpectedToken(sqltFor);
      }
      Expect(sqltRightParenthesis);
      return function;
    }
    case sftTrim: {
      Expect(sqltLeftParenthesis);
      TFunctionId id = sftTrimBoth;
      std::unique_ptr<TDozExpression> characters;
      if (LastTokenType() == sqltBoth || LastTokenType() == sqltLeading ||
          LastTokenType() == sqltTrailing) {
        id = LastTokenType() == sqltBoth      ? sftTrimBoth
             : LastTokenType() == sqltLeading ? sftTrimLeading
                                              : sftTrimTrailing;
        NextToken();
        // The characters are optional after BOTH, LEADING or TRAILING, but FROM is not, and they
        // are accepted only when they start with a string literal.
        if (LastTokenType() == sqltString) characters = ParseExpression();
        Expect(sqltFrom);
      }
      auto function = std::make_unique<TSqlStdFunction>(id);
      function->AddArgument(ParseExpression());
      Expect(sqltRightParenthesis);
      // The source is the first argument and the characters the second, the reverse of the written
      // order: TRIM(LEADING '0' FROM c) gives c, '0'. The second is always present, a single space
      // by default, so TRIM(c) gives c, ' '.
      function->AddArgument(characters ? std::move(characters)
                                       : LiteralExpression(u" ", *TDozDataType::GetZuvudODDataType(18)));
      return function;
    }
    case sftCast: {
      Expect(sqltLeftParenthesis);
      std::unique_ptr<TDozExpression> argument = ParseExpression();
      Expect(sqltAs);
      // A column definition with no name serves as the holder of the target type, so CAST reads
      // types through the same ParseDataType that fills column definitions.
      auto target = std::make_unique<TDozSqlColumnDefinition>(String(), sqlNone);
      ParseDataType(*target);
      Expect(sqltRightParenthesis);
      auto function = std::make_unique<TSqlCastFunction>(std::move(target));
      function->AddArgument(std::move(argument));
      return function;
    }
    case sftCurrentRecordId: {
      Expect(sqltLeftParenthesis);
      // Saved at the argument, because the check can be made only after the whole expression has
      // been read.
      const TSqlScannerState start = SaveState();
      std::unique_ptr<TDozExpression> argument = ParseExpression();
      if (!argument->IsColumnName()) {
        // The argument must be a table name: a syntax error at the argument.
        RestoreState(start);
        SyntaxError();
      }
      Expect(sqltRightParenthesis);
      auto function = std::make_unique<TSqlCurrentRecordIdFunction>();
      function->AddArgument(std::move(argument));
      return function;
    }
    default:
      break;
  }
  const TSqlFunctionRow& row = kSqlFunctions[FindFunctionRow(Id)];
  auto function = std::make_unique<TSqlStdFunction>(Id);
  if (row.MaxArgs == 0 || LastTokenType() != sqltLeftParenthesis) return function;
  NextToken();
  if (Id == sftCount && LastTokenType() == sqltAsterisk) {
    NextToken();
    // COUNT(*) is stored as COUNT(1): the literal is never null, so every row counts and the
    // function keeps an ordinary argument.
    function->AddArgument(TDozExpression::CreateLiteral(u"1", 16));
    Expect(sqltRightParenthesis);
    return function;
  }
  for (;;) {
    function->AddArgument(ParseExpression());
    if (LastTokenType() != sqltComma) break;
    // Tested before the comma is consumed, so the error points at the comma that starts the
    // surplus argument: with a maximum of 2, f(a, b, c) fails at the second comma.
    if (function->ArgumentCount() >= row.MaxArgs) UnexpectedToken(sqltRightParenthesis);
    NextToken();
  }
  if (function->ArgumentCount() < row.MinArgs) UnexpectedToken(sqltComma);
  Expect(sqltRightParenthesis);
  return function;
}

std::unique_ptr<TDozFunction> TSqlParser::ParseDataFunction(const TDozDataFunc& DataFunc) {
  NextToken();  // the name
  auto function = std::make_unique<TZuvudOdFunction>(DataFunc);
  if (DataFunc.MinParams() == 0) return function;
  Expect(sqltLeftParenthesis);
  // The required arguments come first, each with its comma enforced; the loop after this takes
  // optional ones up to the maximum. With limits 2 and 3, f(a) fails for lack of a comma, and a
  // fourth argument fails at the closing parenthesis check.
  for (int32_t i = 0; i < DataFunc.MinParams(); ++i) {
    if (i > 0) Expect(sqltComma);
    function->AddArgument(ParseExpression());
  }
  while (function->ArgumentCount() < DataFunc.MaxParams() && LastTokenType() == sqltComma) {
    NextToken();
    function->AddArgument(ParseExpression());
  }
  Expect(sqltRightParenthesis);
  return function;
}

}  // namespace doz
