// DozSqlParserStatements: the statement grammar: queries, data changes and data definition.
#include "engine/foundation/dwLocale.h"
#include "engine/sql/DozSqlParser.h"

namespace doz {

// Turns SQL text into command objects by recursive descent: a parse method looks at the scanner's
// current token, consumes what belongs to its construct and leaves the token after it current for
// its caller. ParseFirstStatement resets the state and must come first; ParseNextStatement then
// goes on through the same text until it returns null. ParseStatement picks the command, and
// queries descend from table expression to term to primitive to SELECT. Objects under construction
// are held by unique_ptr, so a syntax error raised deep inside releases them. FNesting is shared
// by the recursive methods and limits how deep a text can drive them.
TSqlParser::TNestingGuard::TNestingGuard(TSqlParser& Parser) : FParser(Parser) {
  if (++FParser.FNesting > kMaxSqlNesting) {
    // A constructor that is left by an exception gets no destructor call, so the level just taken
    // has to be given back here before the error is raised.
    --FParser.FNesting;
    FParser.SyntaxError();
  }
}

// Resets what belongs to one SQL text before the scanner starts on it. ParseNextStatement does not
// come through here, so these members carry over from one statement to the next.
void TSqlParser::InitParsing(TDozCatalog* Catalog) {
  FFailedConditionTrials.clear();
  FNesting = 0;
  FAggregatesAllowed = true;
  FSubQueriesAllowed = true;
  TSqlScanner::InitParsing(Catalog);
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseFirstStatement(TDozCatalog* Catalog) {
  InitParsing(Catalog);
  return ParseStatement();
}

// Continues where the previous statement stopped and may switch the catalog on the way. The end of
// the text gives null here, while ParseFirstStatement on a text without a statement ends in a
// syntax error, because ParseStatement then looks for a query.
std::unique_ptr<TDozSqlCommand> TSqlParser::ParseNextStatement(TDozCatalog* Catalog) {
  FCatalog = Catalog;
  if (LastTokenType() == sqltEndOfStatement) return nullptr;
  return ParseStatement();
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseStatement() {
  std::unique_ptr<TDozSqlCommand> command;
  // Aggregates belong to queries (which allow them where they may stand).
  TAggregateScope aggregates(*this, false);
  // ALTER, CREATE and UPDATE are consumed here, so their parse methods start behind the keyword;
  // ParseDelete, ParseDrop and ParseInsert consume their own. Keep the two sides in step when
  // adding a statement.
  switch (LastTokenType()) {
    case sqltAlter:
      NextToken();
      Expect(sqltTable);
      command = ParseAlterTable();
      break;
    case sqltCreate:
      NextToken();
      switch (LastTokenType()) {
        case sqltFulltextIndex:
          NextToken();
          command = ParseCreateFulltextIndex();
          break;
        case sqltIndex:
          NextToken();
          command = ParseCreateIndex(false);
          break;
        case sqltTable:
          NextToken();
          command = ParseCreateTable();
          break;
        case sqltUnique:
          NextToken();
          Expect(sqltIndex);
          command = ParseCreateIndex(true);
          break;
        default:
          UnexpectedToken(sqltTable);
      }
      break;
    case sqltDelete:
      command = ParseDelete();
      break;
    case sqltDrop:
      command = ParseDrop();
      break;
    case sqltInsert:
      command = ParseInsert();
      break;
    case sqltUpdate:
      NextToken();
      // The index keyword stays current because ParseUpdateIndex still has to read from it which
      // kind of index is meant.
      command = LastTokenType() == sqltIndex || LastTokenType() == sqltFulltextIndex
                    ? ParseUpdateIndex()
                    : ParseUpdate();
      break;
    default:
      // A statement that starts with none of the words above is tried as a query, so a misspelled
      // keyword is reported as a missing SELECT.
      command = ParseQuery(nullptr);
      break;
  }
  // The semicolon is optional after the last statement and is consumed here. For "A; B" the
  // current token is then B, and for "A;" it is the end of the text, which makes
  // ParseNextStatement return null.
  if (LastTokenType() == sqltSemicolon)
    NextToken();
  else if (LastTokenType() != sqltEndOfStatement)
    UnexpectedToken(sqltEndOfStatement);
  return command;
}

// ---- queries ----

std::unique_ptr<TDozSqlQuery> TSqlParser::ParseQuery(TDozSqlCommand* Parent) {
  TAggregateScope aggregates(*this, true);
  // The sort order belongs to the whole query and not to one SELECT of a UNION.
  // ParseTableExpression does not read ORDER BY, so inside a parenthesized table expression the
  // closing parenthesis is expected in its place.
  auto query = std::make_unique<TDozSqlQuery>(FCatalog, Parent, ParseTableExpression());
  if (LastTokenType() == sqltOrder) {
    NextToken();
    Expect(sqltBy);
    // One comma ahead of the first item is tolerated, as it is in the select list, the FROM list
    // and the VALUES list.
    if (LastTokenType() == sqltComma) NextToken();
    for (;;) {
      query->SortOrder().Add(ParseSortSpecification());
      if (LastTokenType() != sqltComma) break;
      NextToken();
    }
  }
  return query;
}

// Reads the words that may follow UNION, EXCEPT or INTERSECT. The order is fixed: ALL is looked
// for before CORRESPONDING.
template <class TLevel>
void TSqlParser::ParseSetOptions(TLevel& Level) {
  if (LastTokenType() == sqltAll) {
    Level.SetWithDuplicates(true);
    NextToken();
  }
  if (LastTokenType() != sqltCorresponding) return;
  NextToken();
  if (LastTokenType() != sqltBy) return;
  NextToken();
  // Must run before the name list is read, since the callback dereferences CorrespondingFields()
  // for each name.
  Level.AddCorrespondingFields();
  ParseNameList([&](const String& Name) { Level.CorrespondingFields()->push_back(Name); });
}

// Reads one term and hands the rest of a UNION or EXCEPT chain to a nested call. INTERSECT binds
// tighter because ParseTableTerm handles it one step below: "a UNION b INTERSECT c" gives a on the
// left and the term "b INTERSECT c" on the right.
std::unique_ptr<TDozSqlTableExpression> TSqlParser::ParseTableExpression() {
  // The guard is held while the rest of the chain is parsed, so the limit bounds long chains as
  // well as deep parentheses. With three SELECTs joined by UNION, the last one is read with three
  // levels from here and one from ParseTableTerm.
  TNestingGuard guard(*this);
  auto expression = std::make_unique<TDozSqlTableExpression>(ParseTableTerm());
  if (LastTokenType() == sqltUnion || LastTokenType() == sqltExcept) {
    expression->SetIsUnion(LastTokenType() == sqltUnion);
    NextToken();
    ParseSetOptions(*expression);
    expression->SetTableExpression(ParseTableExpression());
  }
  return expression;
}

std::unique_ptr<TDozSqlTableTerm> TSqlParser::ParseTableTerm() {
  TNestingGuard guard(*this);
  auto term = std::make_unique<TDozSqlTableTerm>(ParseTablePrimitive());
  if (LastTokenType() == sqltIntersect) {
    NextToken();
    ParseSetOptions(*term);
    term->SetTableTerm(ParseTableTerm());
  }
  return term;
}

std::unique_ptr<TDozSqlTablePrimitive> TSqlParser::ParseTablePrimitive() {
  switch (LastTokenType()) {
    case sqltLeftParenthesis: {
      NextToken();
      // A simple primitive holds either a table name or a nested expression; the empty name goes
      // with the nested one.
      auto primitive = std::make_unique<TDozSqlTableSimplePrimitive>(String());
      primitive->SetTableExpression(ParseTableExpression());
      Expect(sqltRightParenthesis);
      return primitive;
    }
    case sqltTable:
      NextToken();
      return std::make_unique<TDozSqlTableSimplePrimitive>(ParseTableName());
    case sqltSelect:
      return ParseSelectExpression();
    default:
      UnexpectedToken(sqltSelect);
  }
}

std::unique_ptr<TDozSqlSelectExpression> TSqlParser::ParseSelectExpression() {
  Expect(sqltSelect);
  auto select = std::make_unique<TDozSqlSelectExpression>(FCatalog);
  // TOP is looked for before DISTINCT, so the accepted order is "SELECT TOP 5 DISTINCT ...".
  if (LastTokenType() == sqltTop) {
    NextToken();
    select->SetTopCount(ParseInteger());
  }
  if (LastTokenType() == sqltDistinct) {
    select->SetIsDistinct(true);
    NextToken();
  }
  if (LastTokenType() == sqltAsterisk) {
    // A null expression stands for an asterisk. With an empty table name it is the plain "*";
    // ParseSelectElement puts the table name there for "t.*".
    select->AddSelectElement(std::make_unique<TDozSqlSelectElement>(String(), nullptr));
    NextToken();
  } else {
    if (LastTokenType() == sqltComma) NextToken();
    for (;;) {
      std::unique_ptr<TDozSqlSelectElement> element = ParseSelectElement();
      // The label comes after the element in the text, but by then the element has been moved into
      // the SELECT. The raw pointer still names it, and stays valid because moving a unique_ptr
      // does not move the object.
      const TDozSqlSelectElement* added = element.get();
      select->AddSelectElement(std::move(element));
      String label;
      if (LastTokenType() == sqltAs) {
        NextToken();
        // With AS, ParseAlias itself insists on a name. Without AS, a name token is what shows
        // that a label follows, and any other token leaves the element unlabelled.
        label = ParseAlias();
      } else if (LastTokenType() == sqltIdentifier || LastTokenType() == sqltReference) {
        label = ParseAlias();
      }
      if (!label.empty()) select->AddLabelForSelectElement(label, added);
      if (LastTokenType() != sqltComma) break;
      NextToken();
    }
  }
  Expect(sqltFrom);
  {
    // A row is chosen by FROM, WHERE and GROUP BY before anything is aggregated.
    TAggregateScope aggregates(*this, false);
    if (LastTokenType() == sqltComma) NextToken();
    for (;;) {
      select->TableReferenceList().Add(ParseTableReference());
      if (LastTokenType() != sqltComma) break;
      NextToken();
    }
    if (LastTokenType() == sqltWhere) {
      NextToken();
      select->SetSearchCondition(ParseSearchCondition());
    }
    if (LastTokenType() == sqltGroup) {
      NextToken();
      Expect(sqltBy);
      for (;;) {
        select->AddGroupByExpression(ParseExpression());
        if (LastTokenType() != sqltComma) break;
        NextToken();
      }
    }
  }
  // The inner aggregate scope has ended with its block, so HAVING may use aggregates again, as the
  // select list may. It is accepted without a GROUP BY too.
  if (LastTokenType() == sqltHaving) {
    NextToken();
    select->SetHavingCondition(ParseSearchCondition());
  }
  return select;
}

// Telling "t.*" from an expression takes up to three tokens, so the scanner state is saved first
// and the tokens are read on trial.
std::unique_ptr<TDozSqlSelectElement> TSqlParser::ParseSelectElement() {
  if (LastTokenType() == sqltIdentifier || LastTokenType() == sqltReference) {
    const TSqlScannerState state = SaveState();
    const String table = LastTokenString();
    NextToken();
    if (LastTokenType() == sqltDot) {
      NextToken();
      if (LastTokenType() == sqltAsterisk) {
        NextToken();
        return std::make_unique<TDozSqlSelectElement>(table, nullptr);
      }
    }
    // No asterisk came, so the name, and a dot if there was one, go back to the scanner. For "t.a
    // + 1" ParseExpression then starts at t again and sees the whole expression.
    RestoreState(state);
  }
  return std::make_unique<TDozSqlSelectElement>(String(), ParseExpression());
}

// Reads a table with its optional alias, or a reference in parentheses, and then folds the joins
// that follow around it. An alias is looked for after a table name but not after a closing
// parenthesis.
std::unique_ptr<TDozSqlTableReference> TSqlParser::ParseTableReference() {
  TNestingGuard guard(*this);
  std::unique_ptr<TDozSqlTableReference> reference;
  if (LastTokenType() == sqltLeftParenthesis) {
    NextToken();
    reference = ParseTableReference();
    Expect(sqltRightParenthesis);
  } else {
    reference = std::make_unique<TDozSqlTableReference>(ParseTableName());
    if (LastTokenType() == sqltAs) NextToken();
    if (IsName()) reference->SetTableAlias(ParseAlias());
  }
  for (;;) {
    switch (LastTokenType()) {
      case sqltCross: case sqltFull: case sqltInner: case sqltJoin: case sqltLeft: case sqltRight:
        // The result so far becomes the left side of the next join. "a JOIN b ON x JOIN c ON y"
        // gives a join of (a JOIN b) with c, since the call that reads b stops at ON and returns.
        // The continue goes on with the for loop, not the switch.
        reference = ParseJoinedTable(std::move(reference));
        continue;
      default:
        return reference;
    }
  }
}

// Expects the first join word as the current token and takes over the left side, which has already
// been read. A bare JOIN falls to the default case and stays an inner join.
std::unique_ptr<TDozSqlTableReference> TSqlParser::ParseJoinedTable(
    std::unique_ptr<TDozSqlTableReference> Left) {
  TDozJoinType type = tjtInnerJoin;
  switch (LastTokenType()) {
    case sqltCross:
      type = tjtCrossJoin;
      NextToken();
      break;
    case sqltInner:
      NextToken();
      break;
    case sqltLeft: case sqltRight: case sqltFull:
      type = LastTokenType() == sqltLeft    ? tjtLeftOuterJoin
             : LastTokenType() == sqltRight ? tjtRightOuterJoin
                                            : tjtFullOuterJoin;
      NextToken();
      if (LastTokenType() == sqltOuter) NextToken();
      break;
    default:
      break;
  }
  Expect(sqltJoin);
  auto joined = std::make_unique<TDozSqlTableReference>(String());
  joined->SetIsJoinedTable(true);
  joined->SetJoinType(type);
  joined->SetTableReferenceLeft(std::move(Left));
  // The right side may itself be a chain of joins. In "a JOIN b JOIN c ON x ON y" this call
  // returns "b JOIN c ON x", and the ON y that is left belongs to the join with a.
  joined->SetTableReferenceRight(ParseTableReference());
  // A cross join has no condition, so ON is neither required nor consumed for it; for the other
  // join types it is mandatory.
  if (type != tjtCrossJoin) {
    Expect(sqltOn);
    std::unique_ptr<TDozSearchCondition> condition = ParseSearchCondition();
    condition->Optimize();
    joined->SetJoinCondition(std::move(condition));
  }
  return joined;
}

// Reads exactly one name and stops at a dot. ParseUpdateIndex and ParseDrop rely on that when they
// split "table.index" themselves, and index names are read through here as well.
String TSqlParser::ParseTableName() {
  ExpectName();
  String name = LastTokenString();
  NextToken();
  return name;
}

// Joins the parts of a dotted name into a single label, so "a.b.c" gives the label "a.b.c" and not
// a qualified reference.
String TSqlParser::ParseAlias() {
  String label = ParseTableName();
  while (LastTokenType() == sqltDot) {
    NextToken();
    if (!IsName()) UnexpectedToken(sqltIdentifier);
    label += u"." + LastTokenString();
    NextToken();
  }
  return label;
}

std::unique_ptr<TDozSqlSortSpecification> TSqlParser::ParseSortSpecification() {
  // The token is taken without a check of its type, which lets ORDER BY 2 yield the name "2" for a
  // column position. A caller that needs real names must test IsName() first, as ParseCreateIndex
  // does.
  String name = LastTokenString();
  NextToken();
  if (LastTokenType() == sqltDot) {
    NextToken();
    name += u"." + LastTokenString();
    NextToken();
  }
  bool asc = true;
  if (LastTokenType() == sqltDesc) {
    asc = false;
    NextToken();
  }
  if (LastTokenType() == sqltAsc) NextToken();
  return std::make_unique<TDozSqlSortSpecification>(name, asc);
}

// Reads a parenthesized list and passes each name to Add in the order written. At least one name
// is required, and duplicates are passed on as they come.
template <class TAdd>
void TSqlParser::ParseNameList(TAdd Add) {
  Expect(sqltLeftParenthesis);
  for (;;) {
    if (LastTokenType() != sqltIdentifier && LastTokenType() != sqltReference)
      UnexpectedToken(sqltIdentifier);
    String name = LastTokenString();
    NextToken();
    if (LastTokenType() == sqltDot) {  // table.column contributes the column
      NextToken();
      if (LastTokenType() != sqltIdentifier && LastTokenType() != sqltReference)
        UnexpectedToken(sqltIdentifier);
      name = LastTokenString();
      NextToken();
    }
    Add(name);
    if (LastTokenType() != sqltComma) break;
    NextToken();
  }
  Expect(sqltRightParenthesis);
}

int32_t TSqlParser::ParseInteger() {
  // CheckToken tests the current token without consuming it, unlike Expect, so its text can still
  // be read before NextToken.
  CheckToken(sqltNumber);
  int32_t value = 0;
  // A number that is no 32-bit integer is a syntax error at the token.
  if (!TryStrToInt(LastTokenString(), value)) SyntaxError();
  NextToken();
  return value;
}

// ---- data changes ----

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseInsert() {
  // Reads an optional column list and then either one row of values or a source query. The word
  // VALUES may also stand in front of the SELECT.
  Expect(sqltInsert);
  Expect(sqltInto);
  auto insert = std::make_unique<TDozSqlInsertCommand>(FCatalog);
  insert->SetTableName(ParseTableName());
  const bool hasColumns = LastTokenType() == sqltLeftParenthesis;
  if (hasColumns) {
    NextToken();
    for (;;) {
      std::unique_ptr<TDozExpression> column = ParseExpression();
      // Columns are read by the general expression parser and then restricted to plain column
      // names; other expressions are refused here.
      if (!column->IsColumnName()) UnexpectedToken(sqltReference);
      insert->AddColumn(std::move(column));
      if (LastTokenType() != sqltComma) break;
      NextToken();
    }
    Expect(sqltRightParenthesis);
  }
  const bool values = LastTokenType() == sqltValues;
  if (values) NextToken();
  if (LastTokenType() == sqltSelect) {
    // The query gets the command as its parent, and the same command then becomes its owner.
    insert->SetSourceQuery(ParseQuery(insert.get()));
    return insert;
  }
  // Without a column list an opening parenthesis could still have begun one, so the error names
  // that; after a column list VALUES is the word that is missing.
  if (!values) UnexpectedToken(hasColumns ? sqltValues : sqltLeftParenthesis);
  Expect(sqltLeftParenthesis);
  if (LastTokenType() == sqltComma) NextToken();
  for (;;) {
    insert->AddValue(ParseExpression());
    if (LastTokenType() != sqltComma) break;
    // Tested at the comma, before the surplus value is read. With two columns and two values
    // already stored, another comma gives 2 >= 2 and raises error 150. Too few values pass this
    // loop, and without a column list nothing is counted.
    if (hasColumns && insert->ValueCount() >= insert->ColumnCount())
      ParserError(150, LastTokenString());
    NextToken();
  }
  Expect(sqltRightParenthesis);
  return insert;
}

// Starts behind the word UPDATE, which ParseStatement has consumed. Each assignment adds one
// column and then one source, either a sub-query or an expression, so the two sides are added in
// matching order.
std::unique_ptr<TDozSqlCommand> TSqlParser::ParseUpdate() {
  auto update = std::make_unique<TDozSqlUpdateCommand>(FCatalog);
  update->SetTableName(ParseTableName());
  Expect(sqltSet);
  for (;;) {
    std::unique_ptr<TDozExpression> column = ParseExpression();
    if (!column->IsColumnName()) UnexpectedToken(sqltReference);
    update->AddColumn(std::move(column));
    // Parsing the target as an expression works because ParseExpression stops in front of the
    // equals sign.
    Expect(sqltEqual);
    if (LastTokenType() == sqltLeftParenthesis) {
      NextToken();
      update->AddSubQuery(ParseQuery(update.get()));
      Expect(sqltRightParenthesis);
    } else {
      update->AddExpression(ParseExpression());
    }
    if (LastTokenType() != sqltComma) break;
    NextToken();
  }
  if (LastTokenType() == sqltWhere) {
    NextToken();
    update->SetSearchCondition(ParseSearchCondition());
  }
  return update;
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseDelete() {
  Expect(sqltDelete);
  Expect(sqltFrom);
  auto command = std::make_unique<TDozSqlDeleteCommand>(FCatalog);
  command->SetTableName(ParseTableName());
  // The condition is optional; a DELETE without WHERE is accepted and carries no search condition.
  if (LastTokenType() == sqltWhere) {
    NextToken();
    command->SetSearchCondition(ParseSearchCondition());
  }
  return command;
}

// ---- data definition ----

template <class TCommand>
void TSqlParser::ParseTableOptions(TCommand& Command, int16_t& Level,
                                   TDozEncryptionMethod& Method) {
  // Reads the options in whatever order they come until a token is none of them; a repeated option
  // replaces the earlier one. Level and Method keep the caller's starting values when their option
  // is absent, which is how CREATE and ALTER get different defaults.
  String key;
  for (bool more = true; more;) {
    switch (LastTokenType()) {
      case sqltCollate:
        NextToken();
        CheckToken(sqltIdentifier);
        Command.SetLanguage(LastTokenString());
        NextToken();
        break;
      case sqltEncryption: {
        NextToken();
        if (LastTokenType() != sqltIdentifier && LastTokenType() != sqltString)
          UnexpectedToken(sqltString);
        struct TMethodName {
          const char16_t* Name;
          TDozEncryptionMethod Method;
        };
        // Names are compared without regard to case, and AES and Rijndael select the same method.
        static const TMethodName kMethods[] = {
            {u"Default", temDefault},   {u"None", temNone},           {u"Protection", temProtection},
            {u"Classic", temClassic},   {u"Fast", temFastEncrypt},    {u"Blowfish", temBlowfish},
            {u"AES", temRijndael},      {u"Rijndael", temRijndael}};
        bool found = false;
        for (const TMethodName& m : kMethods)
          if (CompareTextFolded(m.Name, LastTokenString()) == 0) {
            Method = m.Method;
            found = true;
            break;
          }
        if (!found) UnknownIdentifier(LastTokenString());
        NextToken();
        break;
      }
      case sqltLevel:
        NextToken();
        Level = static_cast<int16_t>(ParseInteger());
        break;
      case sqltPassword:
        NextToken();
        CheckToken(sqltString);
        key = LastTokenString();
        NextToken();
        break;
      default:
        more = false;
        break;
    }
  }
  // Checked after the loop because the password may come before or after the method. Methods from
  // temProtection upwards need a password and those below it refuse one, so both tests depend on
  // the order of the enumeration. PASSWORD without ENCRYPTION leaves temDefault in place and is
  // reported as a missing ENCRYPTION.
  if (Method >= temProtection && key.empty()) UnexpectedToken(sqltPassword);
  if (!key.empty() && Method < temProtection) UnexpectedToken(sqltEncryption);
  Command.SetKey(key);
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseCreateTable() {
  auto create = std::make_unique<TDozSqlCreateTableCommand>(FCatalog);
  create->SetTableName(ParseTableName());
  int16_t level = 6;
  TDozEncryptionMethod method = temDefault;
  ParseTableOptions(*create, level, method);
  create->SetLevel(level);
  create->SetSecurityLevel(method);
  Expect(sqltLeftParenthesis);
  // An empty pair of parentheses is accepted and gives a command without columns.
  if (LastTokenType() == sqltRightParenthesis) {
    NextToken();
    return create;
  }
  for (;;) {
    // An item that starts with a name is a column; anything else has to be a constraint, with or
    // without CONSTRAINT and a name. An unnamed constraint is stored with an empty name.
    if (LastTokenType() == sqltIdentifier || LastTokenType() == sqltReference) {
      create->AddColumnDefinition(ParseColumnDefinition());
    } else {
      String name;
      const bool named = LastTokenType() == sqltConstraint;
      if (named) {
        NextToken();
        if (!IsName()) UnexpectedToken(sqltIdentifier);
        name = LastTokenString();
        NextToken();
      }
      if (!ParseConstraint(*create, name)) UnexpectedToken(named ? sqltPrimary : sqltIdentifier);
    }
    if (LastTokenType() == sqltRightParenthesis) break;
    // After a comma another item must follow: in "(a INTEGER,)" the closing parenthesis reaches
    // ParseConstraint, which refuses it.
    Expect(sqltComma);
  }
  NextToken();
  return create;
}

// Returns false without consuming a token when no constraint starts here, so ParseAlterTable can
// go on and read a column at the same place. The methods called find their first keyword still
// current.
template <class TCommand>
bool TSqlParser::ParseConstraint(TCommand& Command, const String& Name) {
  switch (LastTokenType()) {
    case sqltCheck:
      Command.AddCheck(ParseCheckConstraint(Name));
      return true;
    case sqltForeign:
      Command.AddForeignKey(ParseForeignKey(Name));
      return true;
    case sqltPrimary: case sqltUnique:
      Command.AddCandidateKey(ParseCandidateKey(Name));
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TDozSqlColumnDefinition> TSqlParser::ParseColumnDefinition() {
  if (!IsName()) UnexpectedToken(sqltReference);
  auto definition = std::make_unique<TDozSqlColumnDefinition>(LastTokenString(), sqlNone);
  NextToken();
  // Also reads NOT NULL, which therefore has to stand before DEFAULT or SET.
  ParseDataType(*definition);
  if (LastTokenType() == sqltDefault || LastTokenType() == sqltSet) {
    definition->SetExpressionIsDefault(LastTokenType() == sqltDefault);
    NextToken();
    TFormulaScope formula(*this);
    definition->SetExpression(ParseExpression());
  }
  return definition;
}

void TSqlParser::ParseDataType(TDozSqlColumnDefinition& Definition) {
  if (LastTokenType() != sqltIdentifier) UnexpectedToken(sqltIdentifier);
  // Type names reach the parser as identifiers and not as keywords, so they are looked up by their
  // text.
  const TDozSqlType type = FindSqlTypeByName(LastTokenString());
  if (type == sqlNone) UnexpectedToken(sqltDataType);
  Definition.SetSqlType(type);
  NextToken();
  int32_t value = 0;
  switch (type) {
    case sqlDouble:
      if (LastTokenType() == sqltPrecision) NextToken();
      // 4 is the precision when none is written, and it also stays when the number does not fit a
      // 32-bit integer. The time type raises an error in that case.
      Definition.SetPrecision(4);
      if (LastTokenType() == sqltLeftParenthesis) {
        NextToken();
        CheckToken(sqltNumber);
        if (TryStrToInt(LastTokenString(), value)) Definition.SetPrecision(value);
        NextToken();
        Expect(sqltRightParenthesis);
      }
      break;
    case sqlChar: case sqlVarChar: case sqlWChar: case sqlVarWChar:
      // The length is mandatory for the character types, while the parentheses after the double
      // and time types are optional.
      Expect(sqltLeftParenthesis);
      Definition.SetSize(ParseInteger());
      Expect(sqltRightParenthesis);
      if (LastTokenType() == sqltCollate) {
        NextToken();
        CheckToken(sqltIdentifier);
        Definition.SetStringParam(LastTokenString());
        NextToken();
      }
      break;
    case sqlTime:
      if (LastTokenType() == sqltLeftParenthesis) {
        NextToken();
        CheckToken(sqltNumber);
        if (!TryStrToInt(LastTokenString(), value)) UnexpectedToken(sqltNumber);
        Definition.SetPrecision(value);
        NextToken();
        Expect(sqltRightParenthesis);
      }
      break;
    case sqlAutoInc:
      // The parentheses may hold a string, a number, or both in that order: ('x', 5) stores x and
      // 5, (5) stores 5 alone, and ('x') keeps the precision of 1 set here.
      Definition.SetPrecision(1);
      if (LastTokenType() == sqltLeftParenthesis) {
        NextToken();
        if (LastTokenType() != sqltNumber && LastTokenType() != sqltString)
          UnexpectedToken(sqltString);
        if (LastTokenType() == sqltString) {
          Definition.SetStringParam(LastTokenString());
          NextToken();
          if (LastTokenType() == sqltComma) {
            NextToken();
            CheckToken(sqltNumber);
          }
        }
        if (LastTokenType() == sqltNumber) {
          if (TryStrToInt(LastTokenString(), value)) Definition.SetPrecision(value);
          NextToken();
        }
        if (LastTokenType() != sqltRightParenthesis) UnexpectedToken(sqltNumber);
        NextToken();
      }
      if (LastTokenType() == sqltNot) {
        NextToken();
        Expect(sqltNull);
      }
      Definition.SetMayBeNull(LastTokenType() == sqltUnique);
      if (LastTokenType() == sqltUnique) NextToken();
      // Leaves before the common NOT NULL handling below, because this type has already read its
      // own NOT NULL and set MayBeNull from the word UNIQUE; falling through would overwrite that.
      return;
    case sqlLink: case sqlRelation:
      Expect(sqltLeftParenthesis);
      if (LastTokenType() != sqltIdentifier && LastTokenType() != sqltReference)
        UnexpectedToken(sqltIdentifier);
      Definition.SetStringParam(LastTokenString());
      NextToken();
      Expect(sqltRightParenthesis);
      break;
    case sqlEnum: {
      Expect(sqltLeftParenthesis);
      String names;
      while (LastTokenType() == sqltIdentifier || LastTokenType() == sqltReference) {
        // The names are kept as one string with commas between them, so (red, green) becomes
        // "red,green". The comma is optional in the source text but is written here in either
        // case.
        names += (names.empty() ? u"" : u",") + LastTokenString();
        NextToken();
        if (LastTokenType() == sqltComma) NextToken();
      }
      Expect(sqltRightParenthesis);
      Definition.SetStringParam(names);
      break;
    }
    default:
      break;
  }
  // Columns may be null unless NOT NULL is written.
  Definition.SetMayBeNull(true);
  if (LastTokenType() == sqltNot) {
    NextToken();
    Expect(sqltNull);
    Definition.SetMayBeNull(false);
  }
}

std::unique_ptr<TDozCandidateKeyDef> TSqlParser::ParseCandidateKey(const String& Name) {
  bool primary = false;
  if (LastTokenType() == sqltPrimary) {
    primary = true;
    NextToken();
    Expect(sqltKey);
  } else if (LastTokenType() == sqltUnique) {
    NextToken();
  } else {
    UnexpectedToken(sqltPrimary);
  }
  auto key = std::make_unique<TDozCandidateKeyDef>(Name, String(), primary);
  ParseNameList([&](const String& Column) { key->AddColumnName(Column); });
  return key;
}

std::unique_ptr<TDozForeignKeyDef> TSqlParser::ParseForeignKey(const String& Name) {
  Expect(sqltForeign);
  Expect(sqltKey);
  auto key = std::make_unique<TDozForeignKeyDef>(Name, String(), String(), String(), traNone,
                                                 traNone);
  ParseNameList([&](const String& Column) { key->AddColumnName(Column); });
  Expect(sqltReferences);
  if (!IsName()) UnexpectedToken(sqltIdentifier);
  key->SetParentTableName(LastTokenString());
  NextToken();
  // The parent columns may be left out; the key then carries the parent table's name and no column
  // names for it.
  if (LastTokenType() == sqltLeftParenthesis)
    ParseNameList([&](const String& Column) { key->AddParentColumnName(Column); });
  // ON DELETE and ON UPDATE may come in either order, and a repeated one replaces the earlier
  // action. NO ACTION gives traNone, the same as leaving the clause out.
  while (LastTokenType() == sqltOn) {
    NextToken();
    const bool onDelete = LastTokenType() == sqltDelete;
    if (!onDelete && LastTokenType() != sqltUpdate) UnexpectedToken(sqltDelete);
    NextToken();
    TDozReferentialAction action = traNone;
    if (LastTokenType() == sqltCascade) {
      action = traCascade;
      NextToken();
    } else if (LastTokenType() == sqltNo) {
      NextToken();
      Expect(sqltAction);
    } else {
      UnexpectedToken(sqltCascade);
    }
    if (onDelete)
      key->SetDeleteAction(action);
    else
      key->SetUpdateAction(action);
  }
  return key;
}

std::unique_ptr<TDozSqlCheckConstraint> TSqlParser::ParseCheckConstraint(const String& Name) {
  Expect(sqltCheck);
  auto check = std::make_unique<TDozSqlCheckConstraint>(FCatalog, Name);
  Expect(sqltLeftParenthesis);
  // Has to be declared before the condition is parsed, since it acts on the parser for as long as
  // it lives.
  TFormulaScope formula(*this);
  check->SetSearchCondition(ParseSearchCondition());
  Expect(sqltRightParenthesis);
  return check;
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseAlterTable() {
  auto alter = std::make_unique<TDozSqlAlterTableCommand>(FCatalog);
  alter->SetTableName(ParseTableName());
  int16_t level = 0;
  // temDefault: no ENCRYPTION option, so the table keeps its own method and key.
  TDozEncryptionMethod method = temDefault;
  ParseTableOptions(*alter, level, method);
  alter->SetLevel(level);
  alter->SetEncryptionMethod(method);
  auto columnName = [&]() {
    if (!IsName()) UnexpectedToken(sqltReference);
    String name = LastTokenString();
    NextToken();
    return name;
  };
  // Column changes go into two parallel lists, and the pair tells what is meant: an empty name
  // with a definition adds, a name with a null definition drops, a name with a full definition
  // modifies, and an old name with a definition of type sqlNone renames. Each branch must add to
  // both lists or later pairs shift against each other.
  for (;;) {
    switch (LastTokenType()) {
      case sqltAdd: {
        NextToken();
        String name;
        if (LastTokenType() == sqltConstraint) {
          NextToken();
          if (!IsName()) UnexpectedToken(sqltIdentifier);
          name = LastTokenString();
          NextToken();
        }
        if (LastTokenType() == sqltColumn) NextToken();
        // Constraints are tried first. The break leaves the switch and not the loop, so further
        // actions can follow.
        if (ParseConstraint(*alter, name)) break;
        if (!IsName()) UnexpectedToken(sqltIdentifier);
        alter->AddColumnName(String());
        alter->AddColumnDefinition(ParseColumnDefinition());
        break;
      }
      case sqltDrop:
        NextToken();
        if (LastTokenType() == sqltConstraint) {
          NextToken();
          alter->AddConstraintNameToDelete(columnName());
          break;
        }
        if (LastTokenType() == sqltColumn) NextToken();
        alter->AddColumnName(columnName());
        alter->AddColumnDefinition(nullptr);
        break;
      case sqltModify: {
        NextToken();
        if (LastTokenType() == sqltColumn) NextToken();
        std::unique_ptr<TDozSqlColumnDefinition> definition = ParseColumnDefinition();
        // The name has to be copied out before the next line moves the definition away.
        alter->AddColumnName(definition->ColumnName());
        alter->AddColumnDefinition(std::move(definition));
        break;
      }
      case sqltRename: {
        NextToken();
        if (LastTokenType() == sqltColumn) NextToken();
        const String oldName = columnName();
        Expect(sqltTo);
        const String newName = columnName();
        alter->AddColumnName(oldName);
        alter->AddColumnDefinition(std::make_unique<TDozSqlColumnDefinition>(newName, sqlNone));
        break;
      }
      default:
        // The first token that starts no action ends the command, and ParseStatement decides
        // whether it may stand there. This also lets an ALTER TABLE with options and no actions
        // through.
        return alter;
    }
    if (LastTokenType() == sqltComma) NextToken();
  }
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseCreateIndex(bool Unique) {
  auto create = std::make_unique<TDozSqlCreateIndexCommand>(FCatalog);
  create->SetUnique(Unique);
  create->SetIndexName(ParseTableName());
  Expect(sqltOn);
  create->SetTableName(ParseTableName());
  Expect(sqltLeftParenthesis);
  // IsName() is tested here because ParseSortSpecification would take the closing parenthesis as a
  // name. Commas between the columns are optional.
  while (IsName()) {
    create->AddSortSpecification(ParseSortSpecification());
    if (LastTokenType() == sqltComma) NextToken();
  }
  Expect(sqltRightParenthesis);
  return create;
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseCreateFulltextIndex() {
  auto create = std::make_unique<TDozSqlCreateFulltextIndexCommand>(FCatalog);
  create->IndexName = ParseTableName();
  Expect(sqltOn);
  create->SetTableName(ParseTableName());
  Expect(sqltLeftParenthesis);
  while (LastTokenType() == sqltIdentifier) {
    create->FieldNames.push_back(LastTokenString());
    NextToken();
    if (LastTokenType() != sqltComma) break;
    NextToken();
  }
  Expect(sqltRightParenthesis);
  Expect(sqltDictionary);
  CheckToken(sqltIdentifier);
  create->DictionaryName = LastTokenString();
  NextToken();
  // The options after the dictionary name are read in a fixed order: CREATE, UPDATE, then the
  // separators.
  if (LastTokenType() == sqltCreate) {
    create->CreateDictionary = true;
    NextToken();
  }
  if (LastTokenType() == sqltUpdate) {
    create->UpdateDictionary = true;
    NextToken();
  }
  // This word is not a keyword of the scanner, so it arrives as an identifier and is compared by
  // its text, without regard to case.
  if (LastTokenType() == sqltIdentifier && CompareTextFolded(LastTokenString(), u"separators") == 0) {
    NextToken();
    CheckToken(sqltString);
    create->Separators = LastTokenString();
    NextToken();
  }
  return create;
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseUpdateIndex() {
  auto update = std::make_unique<TDozSqlUpdateIndexCommand>(FCatalog);
  // Must be read before NextToken moves past the keyword that tells the two kinds apart.
  update->IsFulltext = LastTokenType() == sqltFulltextIndex;
  NextToken();
  update->SetTableName(ParseTableName());
  Expect(sqltDot);
  if (LastTokenType() == sqltAsterisk) {
    // The asterisk is stored as the index name itself, so whoever runs the command has to test for
    // it.
    update->IndexName = u"*";
    NextToken();
  } else {
    update->IndexName = ParseTableName();
  }
  return update;
}

std::unique_ptr<TDozSqlCommand> TSqlParser::ParseDrop() {
  Expect(sqltDrop);
  auto drop = std::make_unique<TDozSqlDropCommand>(FCatalog);
  switch (LastTokenType()) {
    case sqltTable:
      NextToken();
      drop->SetTableName(ParseTableName());
      break;
    // Both kinds of index are written as table.index and stored alike; the command is not told
    // which keyword was used.
    case sqltIndex: case sqltFulltextIndex:
      NextToken();
      drop->SetTableName(ParseTableName());
      Expect(sqltDot);
      drop->IndexName = ParseTableName();
      break;
    default:
      UnexpectedToken(sqltTable);
  }
  return drop;
}

}  // namespace doz
