// TplCompiler: the procedural language's one-pass compiler. It reads tokens from its own
// scanner, resolves names through a TTplDbEnvironment and appends P-code (TplInstructions) to a
// TTPlProgram: whole units (modules with procedures and variables, jobs with their bands),
// statement blocks, and single expressions and conditions for the calculation and condition
// adapters.
//
// Code shapes the run time relies on:
//   every statement starts with tpcLine (unit number, line); assignments and calls end with
//   tpcPop 1; a procedure body ends with tpcReturn and its address is the body's first byte;
//   conditions short-circuit (tpcJumpIfTrue/False over the right side, then tpcOr/tpcAnd);
//   loops jump back with negative offsets; try addresses are absolute (0 = no such part);
//   UPDATE is tpcExecSql with the statement's source text; SELECT INTO is tpcSelectInto, the
//   assignment, tpcPop 1, the table's relation index and the condition.
// Conditions of table loops and SELECT INTO may hold only literals, columns, the four arithmetic
// operators and one comparison (what the run time reads there); more is refused with error 25.
//
// Errors: the scanner's ETplSyntaxError (25), ETplUnexpectedToken (56) and ETplMemberExpected
// (136), engine errors with their position for types (44, 161) and literals (41, 46, 158), and
// the plain exceptions "Not enough parameters", "Assignment expected", "Identifier expected",
// "WrongType", "Font muss vor dem Prolog kommen." and "Unterminated string". The first error ends
// the compilation and the program is left as it was before it.
//
// A compiler belongs to one session and is used by one thread at a time.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/expression/TplContext.h"
#include "engine/foundation/DozServices.h"
#include "engine/language/TplProgram.h"
#include "engine/language/TplScanner.h"

namespace doz {

namespace DozTypes {

// A unit handed to Compile; an interface record (fixed-size zero-terminated UTF-16 texts).
struct TTplUnit {
  char16_t FilePath[256] = {};         // the file; also the unit's name in error messages
  char16_t PrimaryTable[41] = {};      // not used by the compiler
  char16_t ActiveClassName[41] = {};   // the class a module's members may use unqualified
  const char16_t* Source = nullptr;    // the source in memory; null or empty: read FilePath
  bool IsJob = false;                  // set by Compile: the path ends in ".job"
};
using TTplUnitList = std::vector<TTplUnit>;

// Copies Text into a unit record's field (cut to the field, zero-terminated).
template <size_t N>
void SetUnitText(char16_t (&Field)[N], const String& Text) {
  const size_t Count = std::min(Text.size(), N - 1);
  for (size_t I = 0; I < Count; ++I) Field[I] = Text[I];
  Field[Count] = 0;
}

}  // namespace DozTypes

// Called for every reference to a procedure (user, library or member) or a variable (local,
// parameter or global) the compiler compiles.
using TTplSymbolReferencedProc =
    std::function<void(TTplUnit* TplUnit, int32_t Position, const String& Symbol,
                       TTplVariable* Variable, TTplProcedure* TplProcedure)>;

// What symbol completion offers: a procedure, or an enumeration (by type).
struct TTplSymbol {
  TTplProcedure* Procedure = nullptr;
  const TDozDataType* Enumeration = nullptr;
};

class TTplCompiler {
 public:
  // The environment ParseDataType and ParseParameterList use; may be null.
  explicit TTplCompiler(TTplDbEnvironment* Environment);
  ~TTplCompiler();
  TTplCompiler(const TTplCompiler&) = delete;
  TTplCompiler& operator=(const TTplCompiler&) = delete;

  // ---- units and blocks
  // Compiles every unit of the list, in order, into TplProgram: a module's procedures and
  // variables, or a job's output. A unit without source is read from its file as code page
  // 1250. SearchPath is not used. Sets each entry's IsJob. On error the program is cut back to
  // what it held before. The scanner keeps the last unit's source (for symbol completion).
  void Compile(DozTypes::TTplUnitList& UnitList, const String& SearchPath,
               TTplDbEnvironment* Environment, TTPlProgram* TplProgram);
  // Statements with ClassId as the active class, into a fresh program whose token stream goes
  // to Tokens. TplProgram is not used. Resets the compiler afterwards.
  void CompileBlock(int16_t ClassId, const String& Source, TTplDbEnvironment* Environment,
                    TTPlProgram* TplProgram, std::string& Tokens, TDozRltnIdxSet& UsedRltns);

  // ---- expressions and conditions (each resets the compiler when it ends)
  // A condition of the whole Source, compiled into a fresh program; its token stream. Text
  // after a complete condition raises 56 ("End of input").
  std::string CompileBooleanExpression(int16_t ClassId, const String& Source,
                                       TTplDbEnvironment* Environment, TDozPrepareOptions Options,
                                       TDozRltnIdxSet& UsedRltns);
  // A condition at the scanner's current position into TplProgram. REQUIRES: the scanner has
  // been started on the source (Scanner().Initialize and a first token).
  void CompileBooleanExpression(int16_t ClassId, TTplDbEnvironment* Environment,
                                TTPlProgram* TplProgram, TDozRltnIdxSet& UsedRltns);
  // An expression of the whole Source (56 "End of input" for text left over) into TplProgram
  // or, when it is null, a fresh program. Tokens receives exactly the appended bytes, and the
  // program is cut back to its size before. Returns the static type (null when unknown).
  const TDozDataType* CompileScalarExpression(int16_t ClassId, const String& Source,
                                              TTplDbEnvironment* Environment,
                                              TTPlProgram* TplProgram, std::string& Tokens,
                                              TDozRltnIdxSet& UsedRltns);
  // The static type of an expression compiled into a fresh program; text after it is ignored.
  const TDozDataType* ValidateScalarExpression(int16_t ClassId, TTplDbEnvironment* Environment,
                                               const String& Expression);
  // Whether the two expressions compile to the same bytes (own scanner and program; the
  // compiler's environment and active class).
  bool IsSameScalarExpression(int16_t ClassId, const String& Expression1, const String& Expression2);

  // ---- declarations (the environment given to the constructor; reset nothing)
  const TDozDataType* ParseDataType(const String& SourceCode);
  std::unique_ptr<TTplParameterList> ParseParameterList(const String& SourceCode);
  // The table-column rule at the scanner's position, without emitting code.
  bool TryParseTableColumn(TDozRltnIdx& RltnIdx, int16_t& ColumnNo);

  // ---- symbol services
  // Compiles the scanner's source (the unit compiled last) as a module up to (LineNo, CharNo)
  // and collects what could stand there: procedures of the program's modules, static members
  // of the expected class and of the default classes, or the members of an object's class,
  // whose languages meet Languages. Raises 25 where no choice is offered.
  void RetrievePotentialSymbols(int32_t LineNo, int32_t CharNo, TTplLanguages Languages,
                                std::vector<TTplSymbol>& Symbols, TTplDbEnvironment* Environment,
                                TTPlProgram* TplProgram);
  // Where the symbol at a source position is declared. Not provided: nothing in the engine asks
  // for it; always false.
  bool FindSymbolDefinition(const DozTypes::TTplUnitList& UnitList, const String& SearchPath,
                            TTplDbEnvironment* Environment, const String& SymbolUnitName,
                            int32_t SymbolLineNo, int32_t SymbolCharNo, String& DefUnitName,
                            int32_t& DefLineNo, int32_t& DefCharNo);

  TTplSymbolReferencedProc OnSymbolReferenced;
  TTPlScanner& Scanner() { return *FScanner; }
  TTplDbEnvironment* Environment() const { return FEnvironment; }
  TTPlProgram* Program() const { return FProgram; }

 private:
  // ---- compilation state
  void Start(int16_t ClassId, TTplDbEnvironment* Environment, TTPlProgram* TplProgram,
             TDozPrepareOptions Options);
  void Reset();
  void Next() { FScanner->ReadNextToken(false); }
  TTplTokenType Token() const { return FScanner->CurrentTokenType(); }
  TTplLibrary* Library() const;
  [[noreturn]] void RaiseAt(int16_t Code, std::initializer_list<FormatArg> Args) const;
  void Referenced(int32_t Position, const String& Symbol, TTplVariable* Variable,
                  TTplProcedure* TplProcedure);
  // Trial parses hold their references back: a kept trial reports them, a dropped one not.
  size_t BeginTrial();
  void EndTrial(size_t Mark, bool Keep);

  // ---- units (TplCompiler.cpp)
  void CompileModule();
  void CompileProcedure();
  void ParseParameterGroups(TTplParameterList& Parameters);
  void CompileJob();
  void CompileOutputItems(bool BandSeen);
  void CompileValueItem();
  void CompileFormattedItems();
  void CompileDotProcedures();
  void CompileFontDefinition();
  void CompileSetFont();
  void ExpectLineEnd();

  // ---- statements (TplCompilerStatements.cpp)
  // Statements up to a token of one of the types (or the end, which raises for the first).
  void CompileStatements(std::initializer_list<TTplTokenType> Terminators);
  void CompileStatement();
  void CompileLocalVariables();
  // "vardef" names ":" type ";": the variables, each with its name's source position.
  std::vector<std::unique_ptr<TTplVariable>> ParseVariableDeclaration();
  void CompileIf(bool Nested);
  void CompileWhile();
  void CompileRepeat();
  void CompileFor();
  void CompileForEach();
  void CompileTry();
  void CompileUpdate();
  void CompileSelect();
  void CompileNameStatement();
  // The "do" rule of while and counting loops.
  void SkipDo();
  // Refuses a loop or SELECT condition (code from Start) the run time cannot run row by row.
  void CheckRowCondition(int32_t Start);

  // ---- expressions (TplCompilerExpressions.cpp)
  const TDozDataType* ParseType();
  void CompileCondition();
  // Or-terms (Or) or and-terms (otherwise), short-circuited.
  void CompileLogicalChain(bool Or);
  void CompileConditionFactor();
  void CompileComparison();
  const TDozDataType* CompileExpression();
  const TDozDataType* CompileTerm();
  // Operands joined by + and - (Additive) or by * and /, left to right, with the static type.
  const TDozDataType* CompileOperatorChain(bool Additive);
  // A variable's optional indexes and its push (PCode with Index and the index count).
  const TDozDataType* CompileVariablePush(uint16_t PCode, int32_t Index, TTplVariable* Variable);
  const TDozDataType* CompileFactor();
  const TDozDataType* CompileLiteral(const String& Text);
  // A primary name and its member calls. OnClass: the object of that class is on the stack and
  // only its members are looked at.
  const TDozDataType* CompileDesignator(const TTplClass* OnClass = nullptr);
  const TDozDataType* CompilePrimary(const TTplClass* OnClass);
  const TDozDataType* CompileMemberCall(const TDozDataType* Type);
  // The member's name token, tpcPrepareMemberCall, the arguments and tpcCallLibrary; the object
  // is on the stack.
  const TDozDataType* CompileMemberInvocation(const TTplClass& Class, int32_t MemberIdx);
  const TDozDataType* CompileChoice();
  bool CompileTableColumn(bool Emit, TDozRltnIdx& RltnIdx, int16_t& ColumnNo,
                          const TDozDataType*& Type);
  int32_t CompileIndexes();
  void CompileArguments(const TTplProcedure& TplProcedure);
  void AppendDefaultValue(const TDozDataType* Type);
  // Target, ":=", value and tpcStore (no pop).
  void CompileAssignment(const TTplClass* OnClass);
  const TDozDataType* ElementType(const TDozDataType* Type, int32_t IndexCount) const;
  const TTplClass* ActiveClass() const;
  const TTplClass* AsClass(const TDozDataType* Type) const;

  std::unique_ptr<TTPlScanner> FScanner;
  TTPlProgram* FProgram = nullptr;
  TDozPrepareOptions FOptions;
  int16_t FActiveClassId = 0;
  TTplDbEnvironment* FEnvironment = nullptr;
  TTplDbEnvironment* FDefaultEnvironment;
  TDozRltnIdxSet FUsedRltns;
  const TDozDataType* FLastDataType = nullptr;
  // The module or job being compiled and the procedure whose body is being compiled (null
  // outside Compile: expressions and blocks see no module).
  TTplUnit* FActiveUnit = nullptr;
  TTplModule* FActiveModule = nullptr;
  TTplProcedure* FActiveProcedure = nullptr;
  uint16_t FUnitNumber = 0;  // units compiled so far, the current one included
  // Nesting of parentheses, member calls and statements being compiled; bounded so that deep
  // source cannot exhaust the stack.
  int32_t FDepth = 0;
  friend class TTplNestingGuard;
  struct TReference {
    int32_t Position;
    String Symbol;
    TTplVariable* Variable;
    TTplProcedure* Procedure;
  };
  std::vector<TReference> FPendingReferences;  // held back while a trial runs
  int32_t FTrialDepth = 0;
  // The next primary is a call statement's own: a procedure's result may go unused there.
  bool FCallStatement = false;
  // While an embedded SQL statement compiles: the source positions of the names that are the
  // active procedure's locals and parameters, which the statement's text passes as parameters.
  std::vector<int32_t>* FSqlParameterPositions = nullptr;
};

// How deeply parentheses and statements may nest; deeper source raises engine error 25.
constexpr int32_t kTplMaxNesting = 500;

// Counts one level of nesting for its lifetime (the compiler's own use).
class TTplNestingGuard {
 public:
  explicit TTplNestingGuard(TTplCompiler& Compiler);
  ~TTplNestingGuard();
  TTplNestingGuard(const TTplNestingGuard&) = delete;
  TTplNestingGuard& operator=(const TTplNestingGuard&) = delete;

 private:
  TTplCompiler& FCompiler;
};

}  // namespace doz
