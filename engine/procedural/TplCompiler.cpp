// TplCompiler: the compiler object, its entry points, modules, jobs and symbol services.
#include "engine/procedural/TplCompiler.h"

#include <fstream>
#include <iterator>

#include "engine/foundation/dwLocale.h"

namespace doz {

namespace {

// Turns procedural-language text into P-code, for single expressions, conditions and blocks as
// well as for lists of modules and jobs, and collects the symbols that fit at a given place in a
// text. The entry points share one scanner and a set of fields. Typically Start sets the
// environment, target program and class, the scanner is loaded, Next fetches the first token, and
// the parsing methods append to FProgram. These pointers are borrowed, so the entry points drop or
// restore them both on success and on failure.
const TDozDataType* WideStringType() { return TDozDataType::GetZuvudODDataType(kColumnTypeWideString); }

// The file name without directory and extension.
String UnitNameOf(const String& Path) {
  const size_t Slash = Path.find_last_of(u"/\\");
  String Name = Slash == String::npos ? Path : Path.substr(Slash + 1);
  const size_t Dot = Name.find_last_of(u'.');
  // The directory is already gone, so its dots cannot matter. Only the last extension goes:
  // "/x/a.b.prg" gives "a.b". A name whose only dot comes first, such as ".job", stays whole.
  if (Dot != String::npos && Dot > 0) Name.resize(Dot);
  return Name;
}

bool HasJobExtension(const String& Path) {
  const size_t Dot = Path.find_last_of(u'.');
  const size_t Slash = Path.find_last_of(u"/\\");
  // A dot before the last slash belongs to a directory, so "/x.job/Main" has no extension.
  if (Dot == String::npos || (Slash != String::npos && Dot < Slash)) return false;
  return CompareText(Path.substr(Dot), u".job") == 0;
}

// The file is opened in binary mode so that line breaks reach the scanner unchanged, and its bytes
// are decoded with code page 1250 whatever the system's own setting.
String ReadUnitFile(const String& Path) {
  std::ifstream File(ToUtf8(Path), std::ios::binary);
  if (!File) throw EInOutError(u"Cannot open file \"" + Path + u"\"");
  const std::string Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  return AnsiToUnicode(Bytes, 1250);
}

// Max bounds the read for fixed arrays, which may be filled to the last element without a
// terminating zero. With SIZE_MAX the text must have one.
String ZeroTerminated(const char16_t* Text, size_t Max) {
  String Result;
  for (size_t I = 0; I < Max && Text[I] != 0; ++I) Result += Text[I];
  return Result;
}

// The band keywords in the order the bands must come, with their kinds.
constexpr std::pair<TTplTokenType, TTplBandKind> kBands[] = {
    {tptPrologue, takPrologue}, {tptHeader, takPageHeader}, {tptData, takData},
    {tptFooter, takPageFooter}, {tptEpilogue, takEpilogue},
};

bool IsBandToken(TTplTokenType Type) {
  for (const auto& [Token, Kind] : kBands)
    if (Token == Type) return true;
  return false;
}

}  // namespace

// Depth kTplMaxNesting is still accepted and one more raises. The count is taken back before the
// throw because the destructor does not run for an object whose constructor failed.
TTplNestingGuard::TTplNestingGuard(TTplCompiler& Compiler) : FCompiler(Compiler) {
  if (++FCompiler.FDepth > kTplMaxNesting) {
    --FCompiler.FDepth;
    throw FCompiler.FScanner->CreateSyntaxError(u"Nested too deeply");
  }
}

TTplNestingGuard::~TTplNestingGuard() { --FCompiler.FDepth; }

// The default environment serves the calls that are given none, such as ParseDataType and
// ParseParameterList.
TTplCompiler::TTplCompiler(TTplDbEnvironment* Environment)
    : FScanner(std::make_unique<TTPlScanner>()), FDefaultEnvironment(Environment) {}

TTplCompiler::~TTplCompiler() = default;

// The result is null when no environment is set, so callers have to test it.
TTplLibrary* TTplCompiler::Library() const {
  return FEnvironment != nullptr ? FEnvironment->TplLibrary() : nullptr;
}

void TTplCompiler::RaiseAt(int16_t Code, std::initializer_list<FormatArg> Args) const {
  throw FScanner->CreateCompilerError(Code, Args);
}

// While a trial parse is open its outcome is unknown, so references are queued instead of
// reported. Otherwise a discarded attempt would announce symbols that the final code does not use.
void TTplCompiler::Referenced(int32_t Position, const String& Symbol, TTplVariable* Variable,
                              TTplProcedure* TplProcedure) {
  if (!OnSymbolReferenced) return;
  if (FTrialDepth > 0)
    FPendingReferences.push_back({Position, Symbol, Variable, TplProcedure});
  else
    OnSymbolReferenced(FActiveUnit, Position, Symbol, Variable, TplProcedure);
}

// The returned mark is the queue length at the start of this trial. It goes back to EndTrial,
// which is how nested trials find their own entries.
size_t TTplCompiler::BeginTrial() {
  ++FTrialDepth;
  return FPendingReferences.size();
}

// Without Keep the entries added since Mark are dropped, and only the end of the outermost trial
// reports what is left. If the outer trial queued two references and an inner one a third,
// dropping the inner trial (mark 2) leaves the first two for the outer one to report. The minimum
// keeps resize from lengthening the queue.
void TTplCompiler::EndTrial(size_t Mark, bool Keep) {
  if (FTrialDepth > 0) --FTrialDepth;
  if (!Keep) FPendingReferences.resize(std::min(Mark, FPendingReferences.size()));
  if (FTrialDepth == 0) {
    std::vector<TReference> Pending;
    // The queue is emptied before the handler runs, so a handler that causes new references cannot
    // change the list being walked.
    Pending.swap(FPendingReferences);
    if (OnSymbolReferenced)
      for (const TReference& R : Pending) OnSymbolReferenced(FActiveUnit, R.Position, R.Symbol, R.Variable, R.Procedure);
  }
}

// Does not load the scanner; the caller does that next. The trial depth is cleared because an
// exception may have left a trial open, and references would then be queued instead of reported.
void TTplCompiler::Start(int16_t ClassId, TTplDbEnvironment* Environment, TTPlProgram* TplProgram,
                         TDozPrepareOptions Options) {
  FActiveClassId = ClassId;
  FEnvironment = Environment;
  FProgram = TplProgram;
  FOptions = Options;
  FLastDataType = nullptr;
  FUsedRltns.reset();
  FActiveUnit = nullptr;
  FActiveModule = nullptr;
  FActiveProcedure = nullptr;
  FUnitNumber = 0;
  FPendingReferences.clear();
  FTrialDepth = 0;
  FDepth = 0;
}

// Also empties the scanner, so the source text and the current token are gone afterwards. Anything
// still needed from them must be read before this call.
void TTplCompiler::Reset() {
  FProgram = nullptr;
  FEnvironment = nullptr;
  FScanner->Initialize(String(), String());
  FOptions.reset();
  FUsedRltns.reset();
  FLastDataType = nullptr;
  FActiveUnit = nullptr;
  FActiveModule = nullptr;
  FActiveProcedure = nullptr;
  FActiveClassId = 0;
}

// ---- entry points ----

std::string TTplCompiler::CompileBooleanExpression(int16_t ClassId, const String& Source,
                                                   TTplDbEnvironment* Environment,
                                                   TDozPrepareOptions Options,
                                                   TDozRltnIdxSet& /*UsedRltns*/) {
  // The program is local, so FProgram must not outlive this call. Reset clears it on both ways
  // out, and the token stream can still be taken afterwards because the program itself is
  // untouched.
  TTPlProgram Program;
  Start(ClassId, Environment, &Program, Options);
  try {
    FScanner->Initialize(Source, String());
    Next();
    CompileCondition();
    // Text after the condition would be silently ignored: refuse it.
    FScanner->CheckTokenType(tptNone);
  } catch (...) {
    Reset();
    throw;
  }
  Reset();
  return Program.TokenStream();
}

// Goes on from the scanner's current token and appends to the caller's program. The text must
// already be loaded and its first token read. Reset empties the scanner at the end, so the
// condition has to be the last thing read from that text.
void TTplCompiler::CompileBooleanExpression(int16_t ClassId, TTplDbEnvironment* Environment,
                                            TTPlProgram* TplProgram, TDozRltnIdxSet& /*UsedRltns*/) {
  FActiveClassId = ClassId;
  FEnvironment = Environment;
  FProgram = TplProgram;
  FLastDataType = nullptr;
  FUsedRltns.reset();
  try {
    CompileCondition();
  } catch (...) {
    Reset();
    throw;
  }
  Reset();
}

const TDozDataType* TTplCompiler::CompileScalarExpression(int16_t ClassId, const String& Source,
                                                          TTplDbEnvironment* Environment,
                                                          TTPlProgram* TplProgram, std::string& Tokens,
                                                          TDozRltnIdxSet& /*UsedRltns*/) {
  // TplProgram may be null, in which case a temporary program takes the code. A given program
  // serves only as a workspace: it ends with the size it had, whether the compilation succeeds or
  // fails.
  std::unique_ptr<TTPlProgram> Fresh;
  if (TplProgram == nullptr) {
    Fresh = std::make_unique<TTPlProgram>();
    TplProgram = Fresh.get();
  }
  const int32_t SizeBefore = TplProgram->Size();
  const int32_t StatesBefore = TplProgram->StateCount();
  Start(ClassId, Environment, TplProgram, TDozPrepareOptions());
  const TDozDataType* Type = nullptr;
  try {
    FScanner->Initialize(Source, String());
    Next();
    Type = CompileExpression();
    FScanner->CheckTokenType(tptNone);
    // The old size is also the zero-based index of the first new byte. With 40 bytes present and a
    // 13-byte literal compiled, Tokens receives those 13 and the program is cut back to 40. Jump
    // offsets are relative, so the piece stays valid away from its place.
    Tokens = TplProgram->TokenStream().substr(static_cast<size_t>(SizeBefore));
  } catch (...) {
    while (TplProgram->StateCount() > StatesBefore) TplProgram->ClearState();
    // ClearState leaves the code alone, so the states saved by the failed parse are dropped first
    // and this one cut then removes all of its code.
    TplProgram->CutCode(SizeBefore);
    Reset();
    throw;
  }
  TplProgram->CutCode(SizeBefore);
  Reset();
  return Type;
}

const TDozDataType* TTplCompiler::ValidateScalarExpression(int16_t ClassId,
                                                           TTplDbEnvironment* Environment,
                                                           const String& Expression) {
  // The code goes into a program that is discarded on return; only the type of the expression is
  // kept.
  TTPlProgram Program;
  Start(ClassId, Environment, &Program, TDozPrepareOptions());
  const TDozDataType* Type = nullptr;
  try {
    FScanner->Initialize(Expression, String());
    Next();
    Type = CompileExpression();
  } catch (...) {
    Reset();
    throw;
  }
  Reset();
  return Type;
}

// Compares compiled bytes, not source text or meaning, so differences that leave no trace in the
// code do not count. An expression that does not compile raises instead of giving false.
bool TTplCompiler::IsSameScalarExpression(int16_t ClassId, const String& Expression1,
                                          const String& Expression2) {
  // Own scanner and program; the environment stays the compiler's current one.
  TTplCompiler Other(FDefaultEnvironment);
  // Using this object for the two compilations would end in Reset and destroy the text and fields
  // of a compilation still in progress.
  TTplDbEnvironment* Environment = FEnvironment != nullptr ? FEnvironment : FDefaultEnvironment;
  std::string Tokens1, Tokens2;
  TDozRltnIdxSet Used;
  Other.CompileScalarExpression(ClassId, Expression1, Environment, nullptr, Tokens1, Used);
  Other.CompileScalarExpression(ClassId, Expression2, Environment, nullptr, Tokens2, Used);
  return Tokens1 == Tokens2;
}

// Borrows the default environment for the length of the parse and puts the previous one back on
// both ways out. The scanner's former text is replaced and not restored.
const TDozDataType* TTplCompiler::ParseDataType(const String& SourceCode) {
  TTplDbEnvironment* Saved = FEnvironment;
  FEnvironment = FDefaultEnvironment;
  FScanner->Initialize(SourceCode, String());
  try {
    Next();
    const TDozDataType* Type = ParseType();
    FEnvironment = Saved;
    return Type;
  } catch (...) {
    FEnvironment = Saved;
    throw;
  }
}

// The environment is swapped as in ParseDataType. At least one parameter is required, so an empty
// text raises, and the caller owns the list returned.
std::unique_ptr<TTplParameterList> TTplCompiler::ParseParameterList(const String& SourceCode) {
  TTplDbEnvironment* Saved = FEnvironment;
  FEnvironment = FDefaultEnvironment;
  FScanner->Initialize(SourceCode, String());
  auto Parameters = std::make_unique<TTplParameterList>(true);
  try {
    Next();
    ParseParameterGroups(*Parameters);
  } catch (...) {
    FEnvironment = Saved;
    throw;
  }
  FEnvironment = Saved;
  return Parameters;
}

void TTplCompiler::CompileBlock(int16_t ClassId, const String& Source, TTplDbEnvironment* Environment,
                                TTPlProgram* /*TplProgram*/, std::string& Tokens,
                                TDozRltnIdxSet& /*UsedRltns*/) {
  TTPlProgram Program;
  Start(ClassId, Environment, &Program, TDozPrepareOptions());
  try {
    FScanner->Initialize(Source, String());
    Next();
    // The end of the text is the only terminator given, so the block has to fill the whole source.
    CompileStatements({tptNone});
  } catch (...) {
    Reset();
    throw;
  }
  // Assigned only after success, so a failed compilation leaves the caller's string as it was.
  Tokens = Program.TokenStream();
  Reset();
}

// ---- units ----

void TTplCompiler::Compile(DozTypes::TTplUnitList& UnitList, const String& /*SearchPath*/,
                           TTplDbEnvironment* Environment, TTPlProgram* TplProgram) {
  // Both values mark the point a failure returns to. An error in the third unit therefore also
  // removes the first two units of this call, but nothing that was in the program before.
  const int32_t UnitsBefore = TplProgram->UnitCount();
  const int32_t SizeBefore = TplProgram->Size();
  Start(0, Environment, TplProgram, TDozPrepareOptions());
  try {
    for (DozTypes::TTplUnit& Entry : UnitList) {
      const String Path = ZeroTerminated(Entry.FilePath, std::size(Entry.FilePath));
      String Source = Entry.Source != nullptr ? ZeroTerminated(Entry.Source, SIZE_MAX) : String();
      // A null source and an empty one are treated alike: the text is read from the file.
      if (Source.empty()) Source = ReadUnitFile(Path);
      Entry.IsJob = HasJobExtension(Path);
      FScanner->Initialize(Source, Path);
      FActiveProcedure = nullptr;
      FActiveModule = nullptr;
      // Cleared for each unit so that the class of one module does not carry over to the next
      // unit.
      FActiveClassId = 0;
      if (Entry.IsJob) {
        auto Job = std::make_unique<TTplJob>(UnitNameOf(Path), Path);
        // The raw pointer is taken before ownership moves to the program. The object itself does
        // not move, so the pointer stays good until the unit is removed.
        FActiveUnit = Job.get();
        FProgram->AddUnit(std::move(Job));
        // Taken after the unit was added, so numbers start at 1: the first unit of an empty
        // program is number 1 at index 0.
        FUnitNumber = static_cast<uint16_t>(FProgram->UnitCount());
        CompileJob();
      } else {
        auto Module = std::make_unique<TTplModule>(UnitNameOf(Path), Path);
        FActiveUnit = FActiveModule = Module.get();
        FProgram->AddUnit(std::move(Module));
        FUnitNumber = static_cast<uint16_t>(FProgram->UnitCount());
        const String ClassName = ZeroTerminated(Entry.ActiveClassName, std::size(Entry.ActiveClassName));
        // The class applies to modules only, and without an environment or a class name it is 0.
        FActiveClassId = Environment != nullptr && !ClassName.empty()
                             ? static_cast<int16_t>(Environment->FindClass(ClassName))
                             : 0;
        CompileModule();
      }
    }
  } catch (...) {
    // A failed compilation leaves the program as it was: no half unit, no stray code.
    TplProgram->RemoveUnitsFrom(UnitsBefore);
    while (TplProgram->StateCount() > 0) TplProgram->ClearState();
    TplProgram->CutCode(SizeBefore);
    // The fields are cleared one by one because Reset would also empty the scanner. The text stays
    // there, and RetrievePotentialSymbols takes its source from the scanner.
    FEnvironment = nullptr;
    FProgram = nullptr;
    FActiveUnit = FActiveModule = nullptr;
    FActiveProcedure = nullptr;
    throw;
  }
  FEnvironment = nullptr;
  FProgram = nullptr;
  FActiveUnit = FActiveModule = nullptr;
  FActiveProcedure = nullptr;
}

// Global variables and procedures may alternate. Each declaration must leave the scanner on the
// token after it, and the loop relies on UnexpectedToken raising, since nothing else would move it
// past a foreign token.
void TTplCompiler::CompileModule() {
  Next();
  while (Token() != tptNone) {
    if (Token() == tptVarDef) {
      for (auto& Variable : ParseVariableDeclaration()) FActiveModule->AddGlobalVariable(std::move(Variable));
    } else if (Token() == tptProcedure) {
      CompileProcedure();
    } else {
      FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptProcedure);
    }
  }
}

// Names are collected first because their common type comes last. In "var a, b: T; c: U" the "var"
// covers only its own group, so a and b are tppInOut and c is tppIn. A semicolon must be followed
// by another group.
void TTplCompiler::ParseParameterGroups(TTplParameterList& Parameters) {
  for (;;) {
    const bool ByReference = Token() == tptVar;
    if (ByReference) Next();
    std::vector<String> Names;
    for (;;) {
      FScanner->CheckTokenType(tptIdentifier);
      Names.push_back(FScanner->CurrentTokenString());
      Next();
      if (Token() != tptComma) break;
      Next();
    }
    FScanner->SkipToken(tptColon);
    const TDozDataType* Type = ParseType();
    for (const String& Name : Names)
      Parameters.Add(new TTplParameter(Name, Type, ByReference ? tppInOut : tppIn));
    if (Token() != tptSemicolon) break;
    Next();
  }
}

void TTplCompiler::CompileProcedure() {
  Next();
  FScanner->CheckTokenType(tptIdentifier);
  const String Name = FScanner->CurrentTokenString();
  Next();
  auto Parameters = std::make_unique<TTplParameterList>(true);
  // The parentheses may be left out, but once written they need at least one parameter, because
  // ParseParameterGroups starts by requiring a name.
  if (Token() == tptLeftParenthesis) {
    Next();
    ParseParameterGroups(*Parameters);
    FScanner->SkipToken(tptRightParenthesis);
  }
  // Stays null when no type follows the heading, which marks a procedure without a result.
  const TDozDataType* Result = nullptr;
  if (Token() == tptColon) {
    Next();
    Result = ParseType();
  }
  if (Token() == tptSemicolon) Next();
  // Numbers within a module start at 1, so the first procedure added gets 1.
  auto Procedure = std::make_unique<TTplProcedure>(static_cast<uint16_t>(FActiveModule->ProcedureCount() + 1),
                                                   Name, Result, TTplProcedureAttributes(), String());
  Procedure->SetParameters(Parameters->Count() > 0 ? std::move(Parameters) : nullptr);
  FActiveProcedure = Procedure.get();
  FActiveModule->AddProcedure(std::move(Procedure));  // before the body: it may call itself
  // Code positions count from 1: with 40 bytes present the body starts at 41. The address must be
  // taken before the first statement is compiled.
  FActiveProcedure->SetAddress(FProgram->Size() + 1);
  CompileStatements({tptEndProcedure});
  // Ends a body that runs to its last statement; without it execution would go on into the code
  // that follows.
  FProgram->AppendPCode(tpcReturn);
  Next();  // past "endproc"
  Next();  // and the token after it, normally ";"
  FActiveProcedure = nullptr;
}

// ---- jobs ----

void TTplCompiler::CompileJob() {
  TTplJob* Job = dynamic_cast<TTplJob*>(FActiveUnit);
  // The job's own code is whatever stands before the first band, closed by its own return. Each
  // band then gets a separate address in the same program.
  Job->SetAddress(FProgram->Size() + 1);
  FScanner->ReadNextFormat();
  CompileOutputItems(false);
  FProgram->AppendPCode(tpcReturn);
  // Each keyword is tried once, in table order, so bands may be left out but not repeated or
  // reordered. With a footer before the data band, the loop is past tptData when that token
  // appears, and the check after the loop rejects it.
  for (const auto& [Keyword, Kind] : kBands) {
    if (Token() != Keyword) continue;
    auto Band = std::make_unique<TTplBand>(Kind);
    TTplBand* Added = Band.get();
    Job->AddBand(std::move(Band));
    // The rest of the keyword's line is skipped in statement of the band itself, so its line break
    // does not become output.
    FScanner->ReadToNewLine();
    Added->SetAddress(FProgram->Size() + 1);
    FScanner->ReadNextFormat();
    CompileOutputItems(true);
    FProgram->AppendPCode(tpcReturn);
  }
  if (Token() != tptNone) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptPrologue);
}

// Consumes the line break without emitting tpcOutLineBreak, so a line holding only a command
// leaves no empty line in the output. The end of the text counts as a line end too.
void TTplCompiler::ExpectLineEnd() {
  if (Token() != tptNewLine && Token() != tptNone)
    throw FScanner->CreateUnexpectedTokenException(u"Line break");
  FScanner->ReadNextFormat();
}

// Runs until the end of the text or a band keyword and leaves that token current for CompileJob to
// judge. Every other case has to advance the scanner, or the loop would not end.
void TTplCompiler::CompileOutputItems(bool BandSeen) {
  for (;;) {
    switch (Token()) {
      case tptNone:
        return;
      case tptText:
        // Text is printed like a value: first the text, then the width 0, then tpcOutText with
        // justification 0 as its operand. CompileValueItem and CompileFormattedItems emit the same
        // sequence.
        FProgram->AppendStringLiteral(*WideStringType(), FScanner->CurrentTokenString(), true);
        FProgram->AppendInt64Value(nullptr, 0, true);
        FProgram->AppendPCode(tpcOutText);
        FProgram->AppendWord(0);
        FScanner->ReadNextFormat();
        break;
      case tptNewLine:
        FProgram->AppendPCode(tpcOutLineBreak);
        FScanner->ReadNextFormat();
        break;
      case tptOutputFormat:
        // From here the source is read as statement tokens. A parenthesis opens a list of
        // formatted items; anything else must be a single designator. Both methods return to
        // output mode before they end.
        Next();
        if (Token() == tptLeftParenthesis)
          CompileFormattedItems();
        else
          CompileValueItem();
        break;
      case tptDottedIdentifier:
        CompileDotProcedures();
        break;
      case tptFont:
        // Fonts are accepted only in the part before the first band, where BandSeen is false.
        if (BandSeen) throw Exception(u"Font muss vor dem Prolog kommen.");
        CompileFontDefinition();
        break;
      case tptSetFont:
        CompileSetFont();
        break;
      default:
        if (IsBandToken(Token())) return;
        FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptPrologue);
    }
  }
}

void TTplCompiler::CompileValueItem() {
  FLastDataType = nullptr;
  CompileDesignator();
  FProgram->AppendInt64Value(nullptr, 0, true);
  FProgram->AppendPCode(tpcOutText);
  FProgram->AppendWord(0);
  // The text goes on right after the name.
  FScanner->StepBack();
  FScanner->ReadNextFormat();
}

// Items follow one another with no separator consumed here. In "$(Price rjust 8 Name)" the first
// is printed with justification 3 and width 8, the second with 0 and 0.
void TTplCompiler::CompileFormattedItems() {
  Next();
  do {
    FLastDataType = nullptr;
    CompileExpression();
    uint16_t Justification = 0;
    int64_t Width = 0;
    const TTplTokenType Mark = Token();
    if (Mark == tptColon || Mark == tptRForm || Mark == tptLForm || Mark == tptCForm) {
      // The operand is 1 for tptLForm, 2 for tptCForm and 3 for tptRForm. A colon gives a width
      // but keeps justification 0, the same as no mark at all.
      Justification = Mark == tptRForm ? 3 : Mark == tptLForm ? 1 : Mark == tptCForm ? 2 : 0;
      Next();
      try {
        Width = FScanner->GetCurrentInteger();
      } catch (const EDozEngine&) {
        throw Exception(u"WrongType");
      }
      Next();
    }
    FProgram->AppendInt64Value(nullptr, Width, true);
    FProgram->AppendPCode(tpcOutText);
    FProgram->AppendWord(Justification);
    // Catches a missing closing parenthesis here, before the loop tries to compile another
    // expression at the end of the text.
    if (Token() == tptNone) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptRightParenthesis);
  } while (Token() != tptRightParenthesis);
  FScanner->ReadNextFormat();
}

// One line can hold several calls, as in ".Bold 1, Italic 0": only the first name has a dot, and
// each needs an integer literal. A procedure number of 0 means the environment does not know the
// name.
void TTplCompiler::CompileDotProcedures() {
  String Name = FScanner->CurrentTokenString();
  for (;;) {
    const uint16_t Number = FEnvironment != nullptr ? FEnvironment->FindDotProcedure(Name) : 0;
    if (Number == 0) throw FScanner->CreateSyntaxError(u"Unknown output procedure %s", {Name});
    // Line breaks are requested as tokens so that the list cannot run on into the next line.
    FScanner->ReadNextToken(true);
    const int64_t Value = FScanner->GetCurrentInteger();
    FProgram->AppendInt64Value(nullptr, Value, true);
    FProgram->AppendPCode(tpcCallDot);
    FProgram->AppendWord(Number);
    FScanner->ReadNextToken(true);
    if (Token() != tptComma) break;
    FScanner->ReadNextToken(true);
    FScanner->CheckTokenType(tptIdentifier);
    Name = FScanner->CurrentTokenString();
  }
  ExpectLineEnd();
}

void TTplCompiler::CompileFontDefinition() {
  FScanner->ReadNextToken(true);
  FScanner->CheckTokenType(tptIdentifier);
  const String Name = FScanner->CurrentTokenString();
  FScanner->ReadNextToken(true);
  FScanner->CheckTokenType(tptEqual);
  // The face is taken as raw text up to the comma, so a name of several words stays in one piece.
  FScanner->ReadToChar(u',');
  const String Face = FScanner->CurrentTokenString();
  // The size stays 10 when only a face is given. Style words come after the size, so they cannot
  // be written without one.
  int64_t Size = 10;
  bool Bold = false, Italic = false, Underline = false;
  FScanner->ReadNextToken(true);
  if (Token() == tptComma) {
    FScanner->ReadNextToken(true);
    if (Token() != tptNumericLiteral) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptNumericLiteral);
    Size = FScanner->GetCurrentInteger();
    FScanner->ReadNextToken(true);
    while (Token() == tptComma) {
      FScanner->ReadNextToken(true);
      const String Word = FScanner->CurrentTokenString();
      const auto Is = [&](const char16_t* Text) { return CompareTextFolded(Word, Text) == 0; };
      if (Is(u"f") || Is(u"b") || Is(u"bold")) Bold = true;
      if (Is(u"k") || Is(u"i") || Is(u"italic")) Italic = true;
      if (Is(u"u") || Is(u"underline")) Underline = true;
      // A comma at the end of a line leaves the line break as the current token. It is not read
      // past, because ExpectLineEnd still has to see it.
      if (Token() != tptNewLine && Token() != tptNone) FScanner->ReadNextToken(true);
    }
  }
  // Six values are pushed before the opcode: name, face, size, then bold, italic and underline as
  // 0 or 1. The order is part of what tpcDefineFont expects and must change on both sides
  // together.
  FProgram->AppendStringLiteral(*WideStringType(), Name, true);
  FProgram->AppendStringLiteral(*WideStringType(), Face, true);
  FProgram->AppendInt64Value(nullptr, Size, true);
  FProgram->AppendInt64Value(nullptr, Bold ? 1 : 0, true);
  FProgram->AppendInt64Value(nullptr, Italic ? 1 : 0, true);
  FProgram->AppendInt64Value(nullptr, Underline ? 1 : 0, true);
  FProgram->AppendPCode(tpcDefineFont);
  ExpectLineEnd();
}

void TTplCompiler::CompileSetFont() {
  FScanner->ReadNextToken(true);
  FScanner->CheckTokenType(tptIdentifier);
  FProgram->AppendPCode(tpcSetFont);
  // The name follows the opcode as an inline string, not as a pushed literal as in a font
  // definition. Whether such a font was defined is not checked here.
  FProgram->AppendString(FScanner->CurrentTokenString());
  FScanner->ReadNextToken(true);
  ExpectLineEnd();
}

// ---- symbol services ----

void TTplCompiler::RetrievePotentialSymbols(int32_t LineNo, int32_t CharNo, TTplLanguages Languages,
                                            std::vector<TTplSymbol>& Symbols,
                                            TTplDbEnvironment* Environment, TTPlProgram* TplProgram) {
  // The text is copied out first because Initialize replaces what the scanner holds. It is then
  // compiled as a module into a scratch program until the parser meets the breaking symbol. The
  // answer arrives as an ETplMemberExpected exception, so the catch block is the normal way to a
  // result.
  const String Source = FScanner->SourceCode();
  const String UnitName = FScanner->SourceUnitName();
  TTPlProgram Scratch;
  Start(0, Environment, &Scratch, TDozPrepareOptions());
  FScanner->Initialize(Source, UnitName);
  FScanner->SetBreakingSymbol(LineNo, CharNo);
  auto Module = std::make_unique<TTplModule>(UnitNameOf(UnitName), UnitName);
  FActiveUnit = FActiveModule = Module.get();
  Scratch.AddUnit(std::move(Module));
  FUnitNumber = 1;
  // Must run on every way out. A breaking symbol left set would interrupt later compilations with
  // this scanner, and the active unit dies with the scratch program.
  const auto Finish = [&] {
    FScanner->SetBreakingSymbol(0, 0);
    FEnvironment = nullptr;
    FProgram = nullptr;
    FActiveUnit = FActiveModule = nullptr;
    FActiveProcedure = nullptr;
  };
  // A procedure qualifies if it shares at least one language with those asked for.
  const auto Offered = [&](const TTplProcedure& P) { return (P.Languages() & Languages).any(); };
  TTplLibrary* Lib = Environment != nullptr ? Environment->TplLibrary() : nullptr;
  try {
    CompileModule();
  } catch (const ETplMemberExpected& E) {
    // A static place has no object in front of it, so the offer is broad: an expected enumeration,
    // the procedures in the modules of the caller's program, and static members of the expected
    // class and of default classes.
    if (E.IsStatic()) {
      // An enumeration is offered as one entry carrying the type, with no procedure; the other
      // entries carry a procedure and no type.
      if (E.ExpectedDataType() != nullptr && dynamic_cast<const TDozEnumType*>(E.ExpectedDataType()))
        Symbols.push_back({nullptr, E.ExpectedDataType()});
      if (TplProgram != nullptr)
        for (int32_t U = 0; U < TplProgram->UnitCount(); ++U)
          if (TTplModule* M = TplProgram->GetModule(U))
            for (int32_t P = 0; P < M->ProcedureCount(); ++P) Symbols.push_back({M->GetProcedure(P), nullptr});
      const auto AddStatics = [&](const TTplClass* Class) {
        for (int32_t I = 0; Class != nullptr && I < Class->MemberCount(); ++I)
          if (Class->GetMember(I)->IsStatic() && Offered(*Class->GetMember(I)))
            Symbols.push_back({Class->GetMember(I), nullptr});
      };
      if (E.ClassId() > 0 && Lib != nullptr) AddStatics(Lib->GetClass(static_cast<uint16_t>(E.ClassId())));
      for (int32_t I = 0; Lib != nullptr && I < Lib->MaxClassId(); ++I)
        if (const TTplClass* Class = Lib->GetTplClass(I); Class != nullptr && Class->IsDefault())
          AddStatics(Class);
    } else if (Lib != nullptr) {
      // Behind an object only the non-static members of its class fit.
      if (const TTplClass* Class = Lib->GetClass(static_cast<uint16_t>(E.ClassId())))
        for (int32_t I = 0; I < Class->MemberCount(); ++I)
          if (!Class->GetMember(I)->IsStatic() && Offered(*Class->GetMember(I)))
            Symbols.push_back({Class->GetMember(I), nullptr});
    }
    Finish();
    return;
  } catch (const ETplUnexpectedToken&) {
    Finish();
    // A syntax error before the requested place means there is nothing to offer, so the scanner's
    // message gives way to one about the selection itself. The state is cleaned up first.
    throw EDozEngine(25, String(u"An dieser Stelle wird keine Elementauswahl angeboten."));
  } catch (...) {
    Finish();
    throw;
  }
  // Reached when the module compiles to its end without a member being asked for; Symbols is then
  // as the caller passed it.
  Finish();
}

bool TTplCompiler::FindSymbolDefinition(const DozTypes::TTplUnitList& /*UnitList*/,
                                        const String& /*SearchPath*/, TTplDbEnvironment* /*Environment*/,
                                        const String& /*SymbolUnitName*/, int32_t /*SymbolLineNo*/,
                                        int32_t /*SymbolCharNo*/, String& /*DefUnitName*/,
                                        int32_t& /*DefLineNo*/, int32_t& /*DefCharNo*/) {
  return false;
}

}  // namespace doz
