// TplInterpreter: the execution loop, calls and frames, evaluations, and the instructions.
#include "engine/procedural/TplInterpreter.h"

#include "engine/procedural/TplPrintout.h"

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/procedural/TplInstructions.h"
#include "engine/sql/DozStatement.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Runs P-code on a stack machine. FMachine holds the address, values, calls, try records and
// loops; FFrames runs parallel to the calls and holds the locals of recursive ones. StartProcedure
// sets up a call, Run drives ExecuteLoop, and RunInstruction reads one instruction, moves the
// address and works on the stacks. Evaluate runs another piece of code while the current run is
// put aside, and PrintJob runs a job's bands into FPrintout. Loops may hold read locks over many
// instructions, and these are given back before a loop and its accessors go.
const TDozDataType& NotNullBooleanType() {
  return *TDozDataType::GetDataType(kColumnTypeBoolean, false, kTplTypeLevel);
}

// Assigns Value of ValueType into Target of TargetType, converting between different types.
void AssignConverted(TDozDataValue& Target, const TDozDataType& TargetType, const TDozDataValue& Value,
                     const TDozDataType& ValueType) {
  if (ValueType.ColumnType() == TargetType.ColumnType())
    TargetType.Assign(Target, Value, ValueType);
  else
    TDozDataType::Convert(Value, Target, ValueType, TargetType, false);
}

// Instructions run under the loops' read bracket before it gives its locks back, so that other
// sessions waiting to write get their turn during a long loop.
constexpr int32_t kHeldReadInstructions = 4096;

}  // namespace

TTplInterpreter::TTplInterpreter()
    : FMachine(std::make_unique<TTplMachine>()), FPrintout(std::make_unique<TTplPrintout>()) {}

TTplInterpreter::~TTplInterpreter() {
  // The held reads point at accessors inside the machine's loops, so they are released while the
  // machine still exists.
  ReleaseReads();
  DropFrames();
}

// ======== procedure runs ========

void TTplInterpreter::Reset() {
  // Reads go before the machine is reset, since the held accessors belong to its loops. The module
  // map, the remembered module and the frames point into the old program and must not outlive this
  // call.
  ReleaseReads();
  DropFrames();
  FMachine->Reset();
  FDebugState = tdsNone;
  FProgram = nullptr;
  FOwnProgram.reset();
  FContext = nullptr;
  FModules.clear();
  FModuleOfProcedure = nullptr;
  FModuleOfModule = nullptr;
  FLastBinary = TBinaryRule{};
}

void TTplInterpreter::StartProcedure(const String& ProcedureName, TTplContext* Context,
                                     TTPlProgram* TplProgram, const String& AccessibleUnits) {
  Reset();
  FContext = Context;
  FProgram = TplProgram;
  TTplProcedure* Found = nullptr;
  std::vector<String> Names;
  for (size_t From = 0;;) {
    // Cuts "Main, Tools" into two names: the comma is found at 4, From becomes 5, and Trim takes
    // the blank away. The last name reaches to the end of the string, because no further comma is
    // found.
    const size_t Comma = AccessibleUnits.find(u',', From);
    Names.push_back(Trim(std::u16string_view(AccessibleUnits).substr(From, Comma == String::npos ? String::npos : Comma - From)));
    if (Comma == String::npos) break;
    From = Comma + 1;
  }
  // Units are asked in the order of the list and the first one with the procedure wins. An unknown
  // unit raises at once, even if a later unit has the procedure.
  for (const String& Name : Names) {
    const int32_t Idx = TplProgram->FindUnit(Name);
    TTplModule* Module = Idx >= 0 ? TplProgram->GetModule(Idx) : nullptr;
    if (Module == nullptr) throw Exception(u"Unit \"" + Name + u"\" not found.");
    const int32_t ProcIdx = Module->FindProcedure(ProcedureName);
    if (ProcIdx >= 0) {
      Found = Module->GetProcedure(ProcIdx);
      break;
    }
  }
  if (Found == nullptr) throw Exception(u"Procedure \"" + ProcedureName + u"\" not found.");
  // Nothing could pass the arguments: a start would read whatever lies on the stack.
  if (Found->ParameterCount() > 0) throw Exception(Format(kTplProcedureHasParameters, {Found->Name()}));
  // Address 0 becomes the place to return to. After the outermost return the address thus lies
  // outside 1 to Size, from which LoopEnds knows that the run is over.
  FMachine->SetCurrentAddress(0);
  CallProcedure(Found);
}

// Starts a run or goes on after a break: the machine's address alone decides where. After a break
// the state is tdsBreaked, and program and context stay for the next Run. At the end, the empty
// result pushed by tpcReturn is popped and both are forgotten. An exception leaves the state at
// tdsNone.
void TTplInterpreter::Run(TTplDebugMode DebugMode) {
  FDebugMode = DebugMode;
  // Remembers the depth at which the step began: from depth 2, RunLine passes over lines at depth
  // 3 and breaks at 2 or less.
  if (DebugMode == tdmStepOver) FStepOverStackLevel = FMachine->CallStackTop();
  FDebugState = tdsRunning;
  try {
    ExecuteLoop();
  } catch (...) {
    FDebugMode = tdmRun;
    FDebugState = tdsNone;
    throw;
  }
  FDebugMode = tdmRun;
  if (FDebugState == tdsNone) {
    if (FMachine->ValueStack().Height() > 0) FMachine->ValueStack().Pop(1);
    FProgram = nullptr;
    FContext = nullptr;
  }
}

// ======== the loop ========

void TTplInterpreter::ExecuteLoop(int32_t StopAddress, int32_t StopLevel) {
  // However the loop ends (the run's end, a break, an error), the read bracket closes with it.
  struct TCloseBracket {
    TTplInterpreter& Self;
    ~TCloseBracket() { Self.ReleaseReads(); }
  } CloseBracket{*this};
  // A second turn comes only after a handled engine error: the inner loops leave by return or by
  // exception, so the check at the bottom is reached when HandleEngineError has moved the address
  // to an except part. Exceptions other than EDozEngine, such as a program defect, pass straight
  // through.
  for (;;) {
    try {
      // A run without a stop address (every run but a finally part's) checks none in its
      // turns: the constant folds the checks away.
      if (StopAddress > 0) {
        do RunInstruction(true, StopAddress, StopLevel);
        while (!LoopEnds(StopAddress, StopLevel));
      } else {
        do RunInstruction(true, 0, 0);
        while (!LoopEnds(0, 0));
      }
      return;
    } catch (const EDozEngine&) {
      ReleaseReads();
      if (!HandleEngineError()) throw;
    }
    if (LoopEnds(StopAddress, StopLevel)) return;
  }
}

// Decides after an instruction whether to stop. An address outside 1 to Size means that the code
// ran out or the outermost call returned. The stop address counts only at the given call depth, so
// a recursive call that passes the same address inside a finally part does not end that part
// early.
inline bool TTplInterpreter::LoopEnds(int32_t StopAddress, int32_t StopLevel) {
  const int32_t Address = FMachine->CurrentAddress();
  if (Address < 1 || Address > FProgram->Size()) FDebugState = tdsNone;
  if (StopAddress > 0 && Address == StopAddress && FMachine->CallStackTop() == StopLevel) return true;
  return FDebugState != tdsRunning;
}

// Unwinds to the newest try record and answers whether the loop can go on. The record is taken off
// first, so an error inside its own except or finally part does not come back to it. Calls, loops
// and values above the levels it noted are cut. Then either the except part gets the address, or
// the finally part runs here in a nested loop and false makes the caller rethrow.
bool TTplInterpreter::HandleEngineError() {
  if (FMachine->TryStackTop() == 0) return false;
  const TTplTryRecord Record = FMachine->TopTry();
  FMachine->LeaveTryBlock();
  // The callee's stacks belong to calls the error ended: cut them back to the try statement.
  while (FMachine->CallStackTop() - 1 > Record.CallLevel && FMachine->CallStackTop() > 0) {
    // With a CallLevel of 0 and three calls on the stack, two are cut and one stays.
    // ReturnFromCall is used so that the frames and active counts shrink with the machine's calls;
    // the address it changes is put back.
    const int32_t Address = FMachine->CurrentAddress();
    ReturnFromCall();
    FMachine->SetCurrentAddress(Address);
  }
  while (FMachine->LoopStackTop() > Record.LoopTop) LeaveLoop();
  TTplValueStack& Stack = FMachine->ValueStack();
  if (Stack.Height() > Record.StackHeight) Stack.Pop(Stack.Height() - Record.StackHeight);
  if (Record.ExceptAddress != 0) {
    FMachine->SetCurrentAddress(Record.ExceptAddress);
    return true;
  }
  // No except part: the finally part runs, then the error goes on.
  const int32_t FinallyStart = FindTryEnd(Record.BodyAddress);
  // The finally part is what lies between this try's tpcTryEnd and its continue address. If
  // nothing lies there, or no end was found, there is nothing to run.
  if (Record.ContinueAddress != 0 && FinallyStart > 0 && FinallyStart < Record.ContinueAddress) {
    // Stepping is switched off for the nested loop, because a break at a tpcLine would leave it
    // with the finally part half done. The mode and state of the outer run come back afterwards.
    const TTplDebugMode Mode = FDebugMode;
    const TTplDebugState State = FDebugState;
    FDebugMode = tdmRun;
    FDebugState = tdsRunning;
    FMachine->SetCurrentAddress(FinallyStart);
    ExecuteLoop(Record.ContinueAddress, FMachine->CallStackTop());
    FDebugMode = Mode;
    FDebugState = State;
  }
  return false;
}

// Looks from the start of the body for its own tpcTryEnd and steps over nested pairs: an inner
// tpcTry raises Depth to 1, its tpcTryEnd sees 1 and lowers it, and the next one sees 0 and is the
// right one. Answers the address behind it, or 0 when the code ends first.
int32_t TTplInterpreter::FindTryEnd(int32_t BodyAddress) const {
  TTplDecoder Decoder(*FProgram, BodyAddress);
  int32_t Depth = 0;
  while (!Decoder.AtEnd()) {
    const TTplInstruction I = Decoder.Next();
    if (I.Code == tpcTry) ++Depth;
    if (I.Code == tpcTryEnd && Depth-- == 0) return I.Next;
  }
  return 0;
}

// ======== evaluations ========

bool TTplInterpreter::EvaluateBooleanExpression(int32_t, std::string_view TokenStream, TTplContext* Context) {
  TDozDataValue Value;
  const TDozDataType* Type = nullptr;
  // Type goes in as null, so Evaluate sets it to the type of the computed value. The copy in Value
  // belongs to this method, hence the DoneValue below.
  Evaluate(TEvalMode::Boolean, TokenStream, Context, &Value, Type);
  const bool Result = Type->GetInteger(Value) != 0;
  Type->DoneValue(Value);
  return Result;
}

// With a null ResultType the value keeps its own type, which is returned; otherwise Evaluate
// converts to the type given. The value placed in ResultValue is the caller's to release.
const TDozDataType* TTplInterpreter::EvaluateScalarExpression(int32_t, std::string_view TokenStream,
                                                              TTplContext* Context, TDozDataValue& ResultValue,
                                                              const TDozDataType* ResultType) {
  Evaluate(TEvalMode::Scalar, TokenStream, Context, &ResultValue, ResultType);
  return ResultType;
}

void TTplInterpreter::EvaluateStatements(int32_t, std::string_view TokenStream, TTplContext* Context) {
  const TDozDataType* Type = nullptr;
  Evaluate(TEvalMode::Statements, TokenStream, Context, nullptr, Type);
}

// Runs TokenStream on a fresh machine, so it neither sees nor disturbs the values of the current
// run. With a program loaded the code is appended to it, and calls in it reach that program's
// units; without one it becomes a program of its own. Afterwards the stack must hold exactly one
// value, or none for statements, otherwise engine error 161 is raised.
void TTplInterpreter::Evaluate(TEvalMode Mode, std::string_view TokenStream, TTplContext* Context,
                               TDozDataValue* ResultValue, const TDozDataType*& ResultType) {
  // Put the run aside; it comes back however the evaluation ends.
  struct TSaved {
    TTplInterpreter& I;
    std::unique_ptr<TTplMachine> Machine;
    TTplContext* Context;
    TTplDebugState State;
    TTplDebugMode DebugMode;
    TTPlProgram* Program;
    std::vector<TFrame> Frames;
    int32_t OldSize;
    std::unique_ptr<TTPlProgram> Own;
    // The evaluation's own frames are dropped before the saved ones return, so FActiveCalls falls
    // only for its own calls. The saved frames were moved, not dropped: their procedures still
    // count as active meanwhile, and an evaluation that calls one of them gets separate locals.
    ~TSaved() {
      I.DropFrames();
      I.FMachine = std::move(Machine);
      I.FFrames = std::move(Frames);
      I.FContext = Context;
      I.FDebugState = State;
      I.FDebugMode = DebugMode;
      I.FProgram = Program;
      // Takes the appended code off again, on errors too. With a program of its own nothing was
      // appended.
      if (Own == nullptr && Program != nullptr) Program->CutCode(OldSize);
    }
  };
  // The held reads belong to loops of the machine that is about to be put aside, so the list must
  // be empty before a new machine takes over.
  ReleaseReads();
  TSaved Saved{*this, std::move(FMachine), FContext, FDebugState, FDebugMode, FProgram, std::move(FFrames), 0, nullptr};
  FFrames.clear();
  int32_t Start = 1;
  if (FProgram != nullptr) {
    Saved.OldSize = FProgram->Size();
    Start = FProgram->AppendCode(TokenStream) + 1;
  } else {
    Saved.Own = std::make_unique<TTPlProgram>(TokenStream);
    FProgram = Saved.Own.get();
  }
  FMachine = std::make_unique<TTplMachine>();
  FMachine->Reset();
  FMachine->SetCurrentAddress(Start);
  FContext = Context;
  FDebugMode = tdmNone;
  FDebugState = tdsRunning;
  // ExecuteLoop runs an instruction before it checks the address for the first time, so empty code
  // must not reach it.
  if (Start <= FProgram->Size()) ExecuteLoop();
  TTplValueStack& Stack = FMachine->ValueStack();
  const int32_t Expected = Mode == TEvalMode::Statements ? 0 : 1;
  if (Stack.Height() != Expected) throw EDozEngine(161, {});
  if (Mode == TEvalMode::Statements) return;
  const TDozDataType* Type = Stack.GetStackDataType(-1);
  TDozDataValue* Value = Stack.GetStackDataValue(-1);
  if (ResultType != nullptr && ResultType != Type) {
    TDozDataType::Convert(*Value, *ResultValue, *Type, *ResultType, false);
  } else {
    Type->Assign(*ResultValue, *Value, *Type);
    ResultType = Type;
  }
  Stack.Pop(1);
}

// ======== calls and frames ========

void TTplInterpreter::CallProcedure(TTplProcedure* TplProcedure) {
  TFrame Frame;
  Frame.Procedure = TplProcedure;
  // The first activation uses the variables kept in the procedure itself; a call made while one is
  // active gets copies in its frame. When f calls itself, the outer call finds Active 0 and the
  // inner one 1, so the inner assignments leave the outer locals alone.
  int32_t& Active = FActiveCalls[TplProcedure];
  if (Active > 0) {
    for (int32_t I = 0; I < TplProcedure->LocalVariableCount(); ++I) {
      const TTplVariable* V = TplProcedure->GetLocalVariable(I);
      Frame.Locals.push_back(std::make_unique<TTplVariable>(V->Name(), V->DataType()));
      TTplProcedure::InitLocalVariable(*Frame.Locals.back());
    }
  } else {
    TplProcedure->InitLocalVariables();
  }
  // Counted only after the variables are initialised, so an error there leaves the count as it
  // was.
  ++Active;
  // Each call has one frame and one machine record. LocalVariable relies on the last frame being
  // that of the active call, so both must be added and removed together.
  FFrames.push_back(std::move(Frame));
  FMachine->CallUserProcedure(TplProcedure);
}

void TTplInterpreter::ReturnFromCall() {
  if (!FFrames.empty()) {
    // A band's frame has no procedure and therefore no count to lower.
    if (TTplProcedure* Proc = FFrames.back().Procedure) --FActiveCalls[Proc];
    FFrames.pop_back();
  }
  FMachine->Return();
}

// Gives the active counts back without touching the machine's calls. A count left too high would
// make a later first call be treated as a recursive one.
void TTplInterpreter::DropFrames() {
  for (TFrame& Frame : FFrames)
    if (Frame.Procedure != nullptr) --FActiveCalls[Frame.Procedure];
  FFrames.clear();
}

TTplVariable& TTplInterpreter::LocalVariable(uint16_t Index) {
  TTplProcedure* Proc = FMachine->ActiveProcedure();
  if (Proc == nullptr || Index >= Proc->LocalVariableCount()) RaiseProgramDefect();
  // Only recursive calls have copies; for the others Locals is empty and the procedure's own
  // variable is answered. The index check above serves both, since there is one copy for each
  // local variable.
  if (!FFrames.empty() && FFrames.back().Procedure == Proc && !FFrames.back().Locals.empty())
    return *FFrames.back().Locals[Index];
  return *Proc->GetLocalVariable(Index);
}

// Finds the module that owns a procedure through a map filled at the first question from all
// units, and remembers the last answer for GlobalVariable's shortcut. A null or unknown procedure
// falls back to the program's active module.
TTplModule* TTplInterpreter::ModuleOf(TTplProcedure* TplProcedure) {
  if (TplProcedure != nullptr) {
    if (TplProcedure == FModuleOfProcedure) return FModuleOfModule;
    if (FModules.empty()) {
      for (int32_t U = 0; U < FProgram->UnitCount(); ++U)
        if (TTplModule* M = FProgram->GetModule(U))
          for (int32_t P = 0; P < M->ProcedureCount(); ++P) FModules[M->GetProcedure(P)] = M;
    }
    if (auto It = FModules.find(TplProcedure); It != FModules.end()) {
      FModuleOfProcedure = TplProcedure;
      FModuleOfModule = It->second;
      return It->second;
    }
  }
  return FProgram->ActiveModule();
}

inline TTplVariable& TTplInterpreter::GlobalVariable(uint16_t Index) {
  // The active procedure's own module holds its globals (the last unit for code outside one).
  TTplProcedure* Procedure = FMachine->CallStackTop() > 0 ? FMachine->ActiveProcedure() : nullptr;
  // The procedure asked for last, as in a loop's every turn, without the call.
  TTplModule* Module = Procedure != nullptr && Procedure == FModuleOfProcedure ? FModuleOfModule : ModuleOf(Procedure);
  if (Module == nullptr || Index >= Module->GlobalVariableCount()) RaiseProgramDefect();
  return *Module->GetVariable(Index);
}

TTplLibrary* TTplInterpreter::Library() const {
  // The context's library goes before the process-wide one. The result may be null, which the call
  // instructions check before using it.
  TTplLibrary* Lib = FContext != nullptr ? FContext->TplLibrary() : nullptr;
  return Lib != nullptr ? Lib : GetTplLibrary();
}

// ======== value helpers ========

inline void TTplInterpreter::PushCopy(const TDozDataType& DataType, const TDozDataValue& Value) {
  TDozDataValue* Top = FMachine->ValueStack().Push(&DataType);
  DataType.Assign(*Top, Value, DataType);
}

// Puts Value in place of the top Count entries. It is handed over by plain assignment, not through
// the type's Assign, and the callers here do not release their local afterwards.
void TTplInterpreter::ReplaceTop(int32_t Count, const TDozDataType& DataType, TDozDataValue& Value) {
  *FMachine->ValueStack().ReplaceTop(Count, &DataType) = Value;
}

bool TTplInterpreter::IsTrue(int32_t Delta) {
  TTplValueStack& Stack = FMachine->ValueStack();
  const TDozDataType* Type = Stack.GetStackDataType(Delta);
  const TDozDataValue* Value = Stack.GetStackDataValue(Delta);
  // Null counts as false, in the conditional jumps as in row conditions.
  return !Type->IsNull(*Value) && Type->GetInteger(*Value) != 0;
}

inline void TTplInterpreter::PushValue(const TDozDataType& Type, TDozDataValue& Value, uint16_t IndexCount,
                                       bool Reference) {
  if (IndexCount == 0) {
    if (Reference && Type.Family() != TDozTypeFamily::Object) {
      // A module variable never assigned is still empty: it takes its type's default first, so
      // that a write through the reference (a var parameter) gives it a value.
      if (TDozDataType::IsEmpty(Value)) Type.GetDefault(Value);
      FMachine->ValueStack().PushValueReference(&Value, &Type);
    } else {
      PushCopy(Type, Value);
    }
    return;
  }
  PushElement(Type, Value, IndexCount, Reference);
}

// Turns the indexes on the stack into one array element. For a[i, j] IndexCount is 2: by value,
// the element takes the place of both indexes; by reference, they are popped and a pointer to the
// array's own element is pushed, so that a write goes into the array. A value that holds no array
// raises engine error 126.
void TTplInterpreter::PushElement(const TDozDataType& Type, TDozDataValue& Value, uint16_t IndexCount,
                                  bool Reference) {
  TTplValueStack& Stack = FMachine->ValueStack();
  auto* Array = dynamic_cast<TTplArrayObject*>(static_cast<TTplObject*>(Type.GetObject(Value)));
  if (Array == nullptr) throw EDozEngine(126, {});
  const TDozDataType& ElementType = *Array->ElementType();
  if (Reference) {
    // Worked out before the pop, because the indexes are read from the stack.
    uint8_t* Ptr = Array->GetElementPtr(Stack, 0, IndexCount);
    Stack.Pop(IndexCount);
    Stack.PushValueReference(&ElementType, Ptr);
  } else {
    TDozDataValue Element;
    Array->GetElement(Stack, 0, IndexCount, Element);
    ReplaceTop(IndexCount, ElementType, Element);
  }
}

// Stores the value at the stack's top and leaves it there, so the tpcPop behind an assignment has
// one entry to take whether or not there were indexes: for a[i, j] := v the stack goes from i, j,
// v to v.
void TTplInterpreter::StoreInto(TDozDataValue& Target, const TDozDataType& TargetType, uint16_t IndexCount) {
  TTplValueStack& Stack = FMachine->ValueStack();
  const TDozDataType& ValueType = *Stack.GetStackDataType(-1);
  TDozDataValue& Value = *Stack.GetStackDataValue(-1);
  if (IndexCount == 0) {
    AssignConverted(Target, TargetType, Value, ValueType);
    return;
  }
  auto* Array = dynamic_cast<TTplArrayObject*>(static_cast<TTplObject*>(TargetType.GetObject(Target)));
  if (Array == nullptr) throw EDozEngine(126, {});
  // The -1 leaves out the value on top of the indexes; PushElement passes 0 because there the
  // indexes themselves are on top.
  Array->SetElement(Stack, -1, IndexCount, Value, ValueType);
  // The value stays on the stack; the indexes below it go.
  TDozDataValue Copy;
  // Value refers to a stack entry that ReplaceTop is about to overwrite, so it is copied first.
  ValueType.Assign(Copy, Value, ValueType);
  ReplaceTop(IndexCount + 1, ValueType, Copy);
}

void TTplInterpreter::Store(uint16_t Kind, uint16_t Index, uint16_t IndexCount) {
  TTplValueStack& Stack = FMachine->ValueStack();
  // Kind borrows push codes to name the kind of target. For tpcPushColumn, Index is the relation
  // and IndexCount is not a count but the column number. The value to store is the top entry.
  switch (Kind) {
    case tpcPushLocal: {
      TTplVariable& V = LocalVariable(Index);
      StoreInto(*V.DataValuePtr(), *V.DataType(), IndexCount);
      return;
    }
    case tpcPushParam: {
      TDozDataValue* Target = FMachine->GetParameterDataValue(Index);
      const TDozDataType* Type = FMachine->GetParameterDataType(Index);
      StoreInto(*Target, *Type, IndexCount);
      return;
    }
    case tpcPushGlobal: {
      TTplVariable& V = GlobalVariable(Index);
      StoreInto(*V.DataValuePtr(), *V.DataType(), IndexCount);
      return;
    }
    case 8: {
      ReleaseReads();
      // The object lies directly below the value and its stack type is its class, from which Index
      // picks the member.
      const auto* Class = dynamic_cast<const TTplClass*>(Stack.GetStackDataType(-2));
      if (Class == nullptr) throw EDozEngine(133, {});
      auto* Member = dynamic_cast<TTplBuiltInProcedure*>(Class->GetMember(Index));
      if (Member == nullptr) RaiseProgramDefect();
      Member->ExecuteSetProperty(FContext, Stack);
      return;
    }
    case tpcPushColumn: {
      ReleaseReads();
      TDozAccessorSet* Set = FContext != nullptr ? FContext->AccessorSet() : nullptr;
      // Columns are written through the context's accessor, never through a for-each loop's,
      // whereas PushColumn looks into the loops first.
      TDozAccessor* Accessor = Set != nullptr ? Set->GetAccessor(Index) : nullptr;
      if (Accessor == nullptr) throw EDozEngine(17, {});
      const int16_t Result =
          Accessor->SetValue(static_cast<int16_t>(IndexCount), *Stack.GetStackDataValue(-1), *Stack.GetStackDataType(-1));
      // A negative result carries the error number with its sign turned: -17 raises engine error
      // 17.
      if (Result < 0) throw EDozEngine(-Result, {});
      return;
    }
    default:
      RaiseProgramDefect();
  }
}

// ======== instructions ========

void TTplInterpreter::ExecuteInstruction() { RunInstruction(false, 0, 0); }

[[gnu::always_inline]] inline void TTplInterpreter::RunLine(const TTPlProgram& P, int32_t Pos) {
  FCurrentUnitId = P.ExtractWord(Pos);
  FCurrentLineNo = P.ExtractLongInt(Pos);
  // The address moves behind the line instruction before a break is signalled, so the next Run
  // goes on with the statement and does not break at the same line again.
  FMachine->SetCurrentAddress(Pos);
  if (FDebugMode == tdmTraceInto ||
      (FDebugMode == tdmStepOver && FMachine->CallStackTop() <= FStepOverStackLevel))
    FDebugState = tdsBreaked;
}

// Runs the tpcPop behind a store in the store's own turn. It does nothing where the loop would
// have stopped in between, or where the pop's four bytes do not fit: at position 10 they fill 10
// to 13, so Size must be at least 13. The pop then runs, or fails, in a turn of its own.
inline void TTplInterpreter::PopAfterStore(const TTPlProgram& P, int32_t Pos, int32_t StopAddress) {
  // Between the two the loop would go on: it is running and the pop is no stop address.
  if (FDebugState != tdsRunning || Pos == StopAddress || static_cast<int64_t>(Pos) + 3 > P.Size() ||
      P.PeekPCode(Pos) != tpcPop)
    return;
  int32_t Next = Pos + 2;
  const uint16_t Count = P.ExtractWord(Next);
  TTplValueStack& Stack = FMachine->ValueStack();
  if (Count > Stack.Height()) return;  // the pop's own turn reports the defect
  // The merged pop still counts as an instruction under the read bracket.
  if (!FHeldReads.empty() && ++FHeldInstructions > kHeldReadInstructions) ReleaseHeldReads();
  if (Count == 1)
    Stack.PopTop();
  else
    Stack.Pop(Count);
  FMachine->SetCurrentAddress(Next);
}

// Reads the instruction at the machine's address and carries it out. Each branch must set the
// address itself, or the loop would meet the same instruction again. With InLoop true one turn may
// cover a tpcLine with its following instruction, or a store with its pop, which saves turns
// without changing the result.
[[gnu::always_inline]] inline void TTplInterpreter::RunInstruction(bool InLoop, int32_t StopAddress,
                                                                 int32_t StopLevel) {
  TTPlProgram& P = *FProgram;
  TTplValueStack& Stack = FMachine->ValueStack();
  int32_t Pos = FMachine->CurrentAddress();
  uint16_t Code = P.ExtractPCode(Pos);
  // The locks go before an instruction that KeepsReadsHeld refuses, and before the one that takes
  // the count past kHeldReadInstructions. The next column read in a loop takes them again.
  if (!FHeldReads.empty() && (!KeepsReadsHeld(Code) || ++FHeldInstructions > kHeldReadInstructions))
    ReleaseHeldReads();
  if (InLoop && Code == tpcLine) {
    RunLine(P, Pos);
    // A break or a stop address reached by the line instruction must take effect before the
    // statement behind it runs. The address is read again afterwards, since RunLine moved it.
    if (LoopEnds(StopAddress, StopLevel)) return;
    Pos = FMachine->CurrentAddress();
    Code = P.ExtractPCode(Pos);
    if (!FHeldReads.empty() && (!KeepsReadsHeld(Code) || ++FHeldInstructions > kHeldReadInstructions))
      ReleaseHeldReads();
  }
  // Operands are read from Pos; the address moves past the instruction before it runs, so that
  // calls return behind it.
  // Inline: every instruction reads its operands through them.
  auto Word = [&]() __attribute__((always_inline)) { return P.ExtractWord(Pos); };
  auto Long = [&]() __attribute__((always_inline)) { return P.ExtractLongInt(Pos); };
  switch (Code) {
    case tpcPushLiteral: {
      const int16_t TypeCode = P.ExtractLiteralType(Pos);
      const TDozDataType* Type = IsTplLiteralType(TypeCode) ? TDozDataType::GetZuvudODDataType(TypeCode) : nullptr;
      if (Type == nullptr) RaiseProgramDefect();
      TDozDataValue* Value = Stack.Push(Type);
      P.ExtractLiteral(Pos, *Type, *Value);
      FMachine->SetCurrentAddress(Pos);
      return;
    }
    case tpcPushLocal:
    case tpcPushLocalRef: {
      const uint16_t Index = Word(), N = Word();
      FMachine->SetCurrentAddress(Pos);
      TTplVariable& V = LocalVariable(Index);
      PushValue(*V.DataType(), *V.DataValuePtr(), N, Code == tpcPushLocalRef);
      return;
    }
    case tpcPushParam:
    case tpcPushParamRef: {
      const uint16_t Index = Word(), N = Word();
      FMachine->SetCurrentAddress(Pos);
      PushValue(*FMachine->GetParameterDataType(Index), *FMachine->GetParameterDataValue(Index), N,
                Code == tpcPushParamRef);
      return;
    }
    case tpcPushGlobal:
    case tpcPushGlobalRef: {
      const uint16_t Index = Word(), N = Word();
      FMachine->SetCurrentAddress(Pos);
      TTplVariable& V = GlobalVariable(Index);
      PushValue(*V.DataType(), *V.DataValuePtr(), N, Code == tpcPushGlobalRef);
      return;
    }
    case tpcStore: {
      const uint16_t Kind = Word(), Index = Word(), N = Word();
      FMachine->SetCurrentAddress(Pos);
      if (Kind == tpcPushGlobal && N == 0) {
        // Into a module variable as a whole, without the detour through Store.
        TTplVariable& V = GlobalVariable(Index);
        AssignConverted(*V.DataValuePtr(), *V.DataType(), *Stack.GetStackDataValue(-1), *Stack.GetStackDataType(-1));
      } else {
        Store(Kind, Index, N);
      }
      if (InLoop) PopAfterStore(P, Pos, StopAddress);
      return;
    }
    case tpcCall: {
      const uint16_t ModuleNo = Word(), ProcNo = Word();
      FMachine->SetCurrentAddress(Pos);
      // Modules count from 1 in the code and procedures from 0: the words 1 and 0 mean the first
      // procedure of the first unit.
      if (ModuleNo < 1 || ModuleNo > P.UnitCount()) RaiseProgramDefect();
      TTplModule* Module = P.GetModule(ModuleNo - 1);
      if (Module == nullptr || ProcNo >= Module->ProcedureCount()) RaiseProgramDefect();
      CallProcedure(Module->GetProcedure(ProcNo));
      return;
    }
    case tpcCallLibrary: {
      const uint16_t ClassId = Word(), ProcNo = Word();
      FMachine->SetCurrentAddress(Pos);
      TTplLibrary* Lib = Library();
      auto* Proc = Lib != nullptr ? dynamic_cast<TTplBuiltInProcedure*>(Lib->GetStaticProcedure(ClassId, ProcNo)) : nullptr;
      if (Proc == nullptr) RaiseProgramDefect();
      if (Proc->IsStatic())
        Proc->ExecuteStatic(FContext, *Lib->GetClass(ClassId), Stack);
      else
        Proc->ExecuteNonStatic(FContext, Stack);
      return;
    }
    case tpcCallDot: {
      const uint16_t No = Word();
      FMachine->SetCurrentAddress(Pos);
      TTplLibrary* Lib = Library();
      if (Lib == nullptr || No < 1 || No > Lib->DotProcedureCount()) RaiseProgramDefect();
      Lib->GetDotProcedure(No - 1)->ExecuteStatic(FContext, FNoClass, Stack);
      return;
    }
    case tpcPushColumn: {
      const uint16_t Rltn = Word(), Column = Word();
      FMachine->SetCurrentAddress(Pos);
      PushColumn(Rltn, Column);
      return;
    }
    case tpcChoice: {
      const uint16_t N = Word();
      FMachine->SetCurrentAddress(Pos);
      Choice(N);
      return;
    }
    case tpcReturn: {
      FMachine->SetCurrentAddress(Pos);
      if (FMachine->CallStackTop() == 0) RaiseProgramDefect();
      const TTplCallRecord& Top = FMachine->TopCall();
      // Leftovers above the parameters go first, then the parameters, and one empty entry takes
      // their place as the result. With StackTop 5, two parameters and a height of 7, two and two
      // entries are popped and the height ends at 4.
      if (Stack.Height() > Top.StackTop) Stack.Pop(Stack.Height() - Top.StackTop);
      const int32_t Params = Top.Procedure != nullptr ? Top.Procedure->ParameterCount() : 0;
      Stack.Pop(std::min(Params, Stack.Height()));
      Stack.PushEmpty();
      ReturnFromCall();
      return;
    }
    case tpcJump: {
      const int32_t Target = Pos + Long();
      // The jump back to a for-each loop's head steps the loop in the same turn (the head is
      // always preceded by its tpcForEach, so no stop address of the execution loop lies on it).
      if (Target >= 1 && Target < P.Size() && P.PeekPCode(Target) == tpcForEachNext) {
        if (!FHeldReads.empty() && ++FHeldInstructions > kHeldReadInstructions) ReleaseHeldReads();
        FMachine->SetCurrentAddress(Target + 2);
        ForEachNext();
        return;
      }
      FMachine->SetCurrentAddress(Target);
      return;
    }
    case tpcJumpIfTruePop:
    case tpcJumpIfFalsePop:
    case tpcJumpIfTrue:
    case tpcJumpIfFalse: {
      // Read before Pos is used below, because the offset counts from behind the operand: a jump
      // at 20 has its offset in 22 to 25, so Pos is 26 and an offset of 10 leads to 36.
      const int32_t Offset = Long();
      const bool Truth = IsTrue(-1);
      if (Code == tpcJumpIfTruePop || Code == tpcJumpIfFalsePop) Stack.Pop(1);
      const bool Jump = (Code == tpcJumpIfTruePop || Code == tpcJumpIfTrue) ? Truth : !Truth;
      FMachine->SetCurrentAddress(Jump ? Pos + Offset : Pos);
      return;
    }
    case tpcForEach:
      ForEach();
      return;
    case tpcForEachNext:
      FMachine->SetCurrentAddress(Pos);
      ForEachNext();
      return;
    case tpcTry: {
      const int32_t Except = Long(), Continue = Long();
      FMachine->SetCurrentAddress(Pos);
      FMachine->EnterTryBlock(Except, Continue);
      return;
    }
    case tpcTryEnd:
      FMachine->SetCurrentAddress(Pos);
      FMachine->LeaveTryBlock();
      return;
    case tpcPop: {
      const uint16_t N = Word();
      FMachine->SetCurrentAddress(Pos);
      if (N > Stack.Height()) RaiseProgramDefect();
      Stack.Pop(N);
      return;
    }
    case tpcPushEmpty:
      FMachine->SetCurrentAddress(Pos);
      Stack.PushEmpty();
      return;
    case tpcPrepareMemberCall: {
      FMachine->SetCurrentAddress(Pos);
      const TDozDataType* Type = Stack.GetStackDataType(-1);
      auto* Object = static_cast<TTplObject*>(Type->GetObject(*Stack.GetStackDataValue(-1)));
      if (Object == nullptr) throw EDozEngine(126, {});
      // The entry that held the object becomes the empty result slot and the object goes above it.
      // This is the layout that members expect: slot at -2, object at -1.
      Stack.ClearStackItem(-1);
      Stack.PushObject(Object);
      return;
    }
    case tpcExecSql: {
      const String Text = P.ExtractString(Pos);
      FMachine->SetCurrentAddress(Pos);
      ExecSql(Text);
      return;
    }
    case tpcSelectInto:
      FMachine->SetCurrentAddress(Pos);
      SelectInto();
      return;
    case tpcPushActiveObject: {
      FMachine->SetCurrentAddress(Pos);
      TTplObject* Object = FContext != nullptr ? FContext->ActiveObject() : nullptr;
      if (Object == nullptr) throw EDozEngine(126, {});
      Stack.PushObject(Object);
      return;
    }
    case tpcAdd: FMachine->SetCurrentAddress(Pos); Binary(dboPlus); return;
    case tpcSub: FMachine->SetCurrentAddress(Pos); Binary(dboMinus); return;
    case tpcMul: FMachine->SetCurrentAddress(Pos); Binary(dboMultiply); return;
    case tpcDiv: FMachine->SetCurrentAddress(Pos); Binary(dboDivide); return;
    case tpcAnd: FMachine->SetCurrentAddress(Pos); Binary(dboAnd); return;
    case tpcOr: FMachine->SetCurrentAddress(Pos); Binary(dboOr); return;
    case tpcNot: {
      FMachine->SetCurrentAddress(Pos);
      const TDozDataType* Type = Stack.GetStackDataType(-1);
      // A Boolean is negated, not complemented: the complement of 1 is -2, which is still true,
      // so a "not" before a condition would never change its outcome.
      if (Type->ColumnType() == kColumnTypeBoolean) {
        const TDozDataValue* Operand = Stack.GetStackDataValue(-1);
        if (Type->IsNull(*Operand)) return;  // null stays null
        TDozDataValue Result;
        NotNullBooleanType().SetInteger(Result, Type->GetInteger(*Operand) == 0 ? 1 : 0);
        ReplaceTop(1, NotNullBooleanType(), Result);
        return;
      }
      const TDozDataType* ResultType = Type->GetResultDataType(duoNot);
      if (ResultType == nullptr) throw EDozEngine(44, {Type->TplName()});
      TDozDataValue Result;
      ResultType->CalculateWith(duoNot, Result, *Stack.GetStackDataValue(-1), *Type);
      ReplaceTop(1, *ResultType, Result);
      return;
    }
    case tpcEqual: case tpcLess: case tpcLessOrEqual: case tpcGreater: case tpcGreaterOrEqual:
    case tpcNotEqual:
      FMachine->SetCurrentAddress(Pos);
      Compare(static_cast<TTplPCode>(Code));
      return;
    case tpcLine:
      RunLine(P, Pos);
      return;
    case tpcDefineFont:
    case tpcSetFont:
    case tpcOutText:
    case tpcOutLineBreak:
      Output(Code, P, Pos);
      return;
    default:
      RaiseProgramDefect();
  }
}

// ======== printing ========

void TTplInterpreter::Output(uint16_t Code, TTPlProgram& P, int32_t& Pos) {
  // Outside a job the components would pile up in a print-out that no band ever prints.
  if (!FPrinting) throw EDozEngine(9999, {});
  TTplValueStack& Stack = FMachine->ValueStack();
  const auto Text = [&](int32_t Delta) {
    return Stack.GetStackDataType(Delta)->GetWideString(*Stack.GetStackDataValue(Delta));
  };
  // Null counts as 0, so a flag left null is off and a null number does not raise.
  const auto Number = [&](int32_t Delta) {
    const TDozDataType* Type = Stack.GetStackDataType(Delta);
    const TDozDataValue* Value = Stack.GetStackDataValue(Delta);
    return Type->IsNull(*Value) ? int64_t(0) : Type->GetInteger(*Value);
  };
  switch (Code) {
    case tpcDefineFont: {
      FMachine->SetCurrentAddress(Pos);
      if (Stack.Height() < 6) RaiseProgramDefect();
      FPrintout->AddFont(std::make_unique<TTplFont>(Text(-6), Text(-5), static_cast<int16_t>(Number(-4)),
                                                    Number(-3) != 0, Number(-2) != 0, Number(-1) != 0));
      Stack.Pop(6);
      return;
    }
    case tpcSetFont: {
      const String Name = P.ExtractString(Pos);
      FMachine->SetCurrentAddress(Pos);
      FPrintout->SetFont(Name);
      return;
    }
    case tpcOutText: {
      const uint16_t Justification = P.ExtractWord(Pos);
      FMachine->SetCurrentAddress(Pos);
      // The word is cast to an enumeration below, so a value beyond tjuTab is refused first.
      if (Stack.Height() < 2 || Justification > tjuTab) RaiseProgramDefect();
      FPrintout->AddTextComponent(Text(-2), static_cast<TTplJustification>(Justification),
                                  static_cast<int32_t>(Number(-1)), 0, 0);
      Stack.Pop(2);
      return;
    }
    default:
      FMachine->SetCurrentAddress(Pos);
      FPrintout->AddLineBreakComponent();
      return;
  }
}

void TTplInterpreter::SetPrintingCallbacks(TTplPrintStringProc PrintStringProc,
                                           TTplMeasureStringProc MeasureStringProc, TTplNewPageProc NewPageProc,
                                           TTplGetSheetSizeProc GetSheetSizeProc, TTplSetFont SetFontProc) {
  FPrintout->FOnPrintString = std::move(PrintStringProc);
  FPrintout->FOnMeasureString = std::move(MeasureStringProc);
  FPrintout->FOnNewPage = std::move(NewPageProc);
  FPrintout->FOnGetSheetSize = std::move(GetSheetSizeProc);
  FPrintout->FOnSetFont = std::move(SetFontProc);
}

void TTplInterpreter::RunBand(TTplBand* Band, int32_t Address) {
  // An empty frame stands for the band's call, because ReturnFromCall removes one frame for each
  // return. Without a procedure it has no locals and changes no active count.
  FFrames.push_back(TFrame{});
  FMachine->CallJobBand(Band, Address);
  FDebugState = tdsRunning;
  ExecuteLoop();
  TTplValueStack& Stack = FMachine->ValueStack();
  // Clears whatever the band left, including the empty result of its tpcReturn, so that the next
  // band starts with an empty stack.
  if (Stack.Height() > 0) Stack.Pop(Stack.Height());
}

bool TTplInterpreter::PrintBand(TTplBand* Band) {
  if (Band == nullptr) return true;
  FPrintout->StartBand();
  RunBand(Band, Band->Address());
  return FPrintout->EndBand();
}

void TTplInterpreter::PrintJob(const String& JobName, TTPlProgram* TplProgram, TTplContext* Context) {
  const int32_t Index = TplProgram->FindUnit(JobName);
  if (Index < 0) throw Exception(u"Job not found");
  auto* Job = dynamic_cast<TTplJob*>(TplProgram->GetUnit(Index));
  if (Job == nullptr) throw Exception(u"Not a job");
  // The job is found and checked before the reset, so a wrong name leaves the interpreter's state
  // as it was.
  Reset();
  FProgram = TplProgram;
  FContext = Context;
  FDebugMode = tdmRun;
  SetCurrentPrintout(FPrintout.get());
  FPrinting = true;
  FPrintout->StartDocument();
  struct TEnd {
    TTplInterpreter& Self;
    // Also runs when a band raises. The document is ended while the print-out is still the current
    // one, and the reset lets go of the caller's program and context.
    ~TEnd() {
      Self.FPrintout->EndDocument();
      SetCurrentPrintout(nullptr);
      Self.FPrinting = false;
      Self.Reset();
    }
  } End{*this};

  // The job's own code: font definitions and margins.
  FPrintout->StartBand();
  RunBand(nullptr, Job->Address());
  FPrintout->EndBand();

  TTplBand* Footer = Job->GetFirstBand(takPageFooter);
  TTplBand* Header = Job->GetFirstBand(takPageHeader);
  int32_t FooterHeight = 0;
  if (Footer != nullptr) {
    // The footer runs once in measuring mode, since its height has to be known before the prologue
    // is laid out on the first page. The real footers are printed later by PrintFooter.
    FPrintout->StartMeasuring();
    PrintBand(Footer);
    FooterHeight = FPrintout->GetCurrentPageHeight();
    FPrintout->EndMeasuring();
  }
  FPrintout->SetFooterHeight(FooterHeight);
  const auto PrintFooter = [&] {
    if (Footer == nullptr) return;
    FPrintout->StartFooter();
    PrintBand(Footer);
    FPrintout->EndFooter();
  };

  if (TTplBand* Prologue = Job->GetFirstBand(takPrologue)) {
    FPrintout->StartBand();
    RunBand(Prologue, Prologue->Address());
    bool Done = FPrintout->EndBand();
    // False from EndBand means that something is left for another page. Each turn closes the full
    // page with its footer, opens a new one with the header and lets EndBand try again with the
    // rest.
    while (!Done) {
      PrintFooter();
      FPrintout->NewPage();
      PrintBand(Header);
      // Taken after the header is printed, so that its lines do not pass for progress of the
      // prologue.
      const int32_t Printed = FPrintout->PrintedLines(), Pending = FPrintout->ComponentCount();
      Done = FPrintout->EndBand();
      // What is left must make progress on a fresh page, or no page will ever hold it.
      if (!Done && FPrintout->PrintedLines() == Printed && FPrintout->ComponentCount() == Pending)
        throw EDozEngine(52, {String(u"a print line is taller than the page")});
    }
  }
  PrintFooter();
}

void TTplInterpreter::Binary(TDozDataBinaryOperator Op) {
  TTplValueStack& Stack = FMachine->ValueStack();
  const TDozDataType& T1 = *Stack.GetStackDataType(-2);
  const TDozDataType& T2 = *Stack.GetStackDataType(-1);
  // The rule for the last operator and pair of types is kept, so a loop that repeats one operation
  // looks it up once. Types are compared by address; another type object simply causes a new
  // lookup.
  if (Op != FLastBinary.Op || &T1 != FLastBinary.Type1 || &T2 != FLastBinary.Type2) {
    const TDozDataType* ResultType = TDozDataType::GetResultDataType(Op, T1, T2);
    if (ResultType == nullptr) throw EDozEngine(44, {T1.TplName()});
    // As TDozDataType::Calculate chooses: the first operand's type when it knows the operation.
    const TDozDataType* Calculator = T1.GetResultDataTypeWith(Op, T1, T2) != nullptr ? &T1 : &T2;
    FLastBinary = TBinaryRule{Op, &T1, &T2, ResultType, Calculator};
  }
  // The result goes into a new entry above the operands (entries above the top are empty and
  // entries never move), which then takes their place.
  TDozDataValue* Operand1 = Stack.GetStackDataValue(-2);
  TDozDataValue* Operand2 = Stack.GetStackDataValue(-1);
  TDozDataValue* Result = Stack.Push(FLastBinary.ResultType);
  try {
    FLastBinary.Calculator->CalculateWith(Op, *Operand1, *Operand2, *Result, T1, T2, *FLastBinary.ResultType);
  } catch (...) {
    // The unfinished result goes and the operands stay, so the error travels on with the stack as
    // it was before the instruction.
    Stack.Pop(1);
    throw;
  }
  // Takes out the two operands below the result: a height of 5 before the instruction is 6 with
  // the result pushed and 4 afterwards.
  Stack.DropBelowTop(2);
}

void TTplInterpreter::Compare(TTplPCode Code) {
  TTplValueStack& Stack = FMachine->ValueStack();
  // The answer is 1 for less, 2 for equal and 3 for greater; the switch below turns it into the
  // truth of the operator asked for.
  const int C = TDozDataType::Compare(*Stack.GetStackDataValue(-2), *Stack.GetStackDataValue(-1),
                                      *Stack.GetStackDataType(-2), *Stack.GetStackDataType(-1), TStrCmpOptions());
  bool Truth = false;
  switch (Code) {
    case tpcEqual: Truth = C == 2; break;
    case tpcLess: Truth = C == 1; break;
    case tpcLessOrEqual: Truth = C != 3; break;
    case tpcGreater: Truth = C == 3; break;
    case tpcGreaterOrEqual: Truth = C == 2 || C == 3; break;
    default: Truth = C != 2; break;
  }
  NotNullBooleanType().SetInteger(*Stack.Push(&NotNullBooleanType()), Truth ? 1 : 0);
  Stack.DropBelowTop(2);
}

void TTplInterpreter::Choice(uint16_t Count) {
  TTplValueStack& Stack = FMachine->ValueStack();
  if (Count < 2 || Count > Stack.Height()) RaiseProgramDefect();
  const int64_t K = Stack.GetStackDataType(-Count)->GetInteger(*Stack.GetStackDataValue(-Count));
  // The selector is the lowest of the Count entries and its choices lie above it. With Count 4 it
  // is at -4, so K = 2 takes the entry at -2, while K = 0 or K = 9 falls to the last choice at -1.
  const int32_t Taken = (K >= 1 && K <= Count - 1) ? -Count + static_cast<int32_t>(K) : -1;
  const TDozDataType& Type = *Stack.GetStackDataType(Taken);
  TDozDataValue Copy;
  Type.Assign(Copy, *Stack.GetStackDataValue(Taken), Type);
  ReplaceTop(Count, Type, Copy);
}

inline TDozAccessor& TTplInterpreter::ColumnAccessor(uint16_t RltnIdx, bool& InLoop) {
  // A column of a table an enclosing loop walks reads that loop's current row.
  InLoop = true;
  // Goes from the innermost loop outwards, so with two nested loops over one table the inner
  // loop's row is read.
  for (int32_t I = FMachine->LoopStackTop() - 1; I >= 0; --I) {
    TDozAccessorSet* Set = FMachine->LoopAt(I).Accessors.get();
    if (TDozAccessor* Accessor = Set != nullptr ? Set->GetAccessor(RltnIdx) : nullptr) return *Accessor;
  }
  InLoop = false;
  return ContextAccessor(RltnIdx);
}

// Answers the accessor that the host's context has for the table. Without one, engine error 17
// names the table, or gives its number when the relation cannot be found.
TDozAccessor& TTplInterpreter::ContextAccessor(uint16_t RltnIdx) {
  TDozAccessorSet* Set = FContext != nullptr ? FContext->AccessorSet() : nullptr;
  TDozAccessor* Accessor = Set != nullptr ? Set->GetAccessor(RltnIdx) : nullptr;
  if (Accessor == nullptr) {
    TDozRelation* Relation = Set != nullptr ? Set->Catalog().GetRelation(static_cast<TDozRltnIdx>(RltnIdx)) : nullptr;
    throw EDozEngine::CreateMsg(17, Format(kTplTableNotRead, {Relation != nullptr ? Relation->Name() : IntToStr(RltnIdx)}));
  }
  return *Accessor;
}

void TTplInterpreter::PushColumn(uint16_t RltnIdx, uint16_t ColumnNo) {
  bool InLoop = false;
  TDozAccessor& Accessor = ColumnAccessor(RltnIdx, InLoop);
  // The column's own type, as the accessor's GetDataType answers it.
  const TDozColumnDef* Column = Accessor.Relation().GetColumnDef(static_cast<int16_t>(ColumnNo));
  const TDozDataType* Type = Column->DataType;
  if (Type == nullptr) throw EDozEngine(52, {});
  // Only accessors of loops are locked, at the first column read after the lock was last given
  // back. A context accessor is read without a held lock.
  if (InLoop && !Accessor.ReadLockHeld()) HoldRead(Accessor);
  TTplValueStack& Stack = FMachine->ValueStack();
  // The value is copied into the new top entry (the record buffer moves on with the accessor).
  // A fixed-size column is copied straight out of the current record, as the relation's
  // GetValue would copy it; a failed copy goes the accessor's way below, which reports it.
  const int16_t Kind = Column->ColumnType();
  if (Kind != kColumnTypeMemo && Kind != kColumnTypeBlob && Kind != kColumnTypeWideMemo && Accessor.EnsureRecBuf() == 0) {
    // Makes FColumnField point into the record buffer at the column's offset. It is valid only for
    // the current record, so the Assign below copies it into the stack entry at once.
    Type->SetReference(FColumnField, Accessor.ReadyRecordPtr() + Column->Position);
    TDozDataValue* Top = Stack.Push(Type);
    try {
      Type->Assign(*Top, FColumnField, *Type);
      return;
    } catch (const EDozEngine&) {
      // Takes the unfinished entry off, because the accessor's way below pushes one of its own.
      Stack.Pop(1);
    }
  }
  TDozDataValue* Top = Stack.Push(Type);
  const int16_t Result = Accessor.GetValue(static_cast<int16_t>(ColumnNo), *Top, *Type);
  if (Result < 0) {
    Stack.Pop(1);
    throw EDozEngine(-Result, {});
  }
}

void TTplInterpreter::HoldRead(TDozAccessor& Accessor) {
  // Without the lock the read below takes it for itself, and reports what keeps it from it.
  if (Accessor.Relation().BeginRead(true) < 0) return;
  // The count starts with the first lock and is shared by later ones, so all locks are given back
  // together. The flag set below keeps PushColumn from locking the same accessor twice.
  if (FHeldReads.empty()) FHeldInstructions = 0;
  Accessor.SetReadLockHeld(true);
  FHeldReads.push_back(&Accessor);
}

void TTplInterpreter::ReleaseHeldReads() {
  // Last taken, first given back.
  while (!FHeldReads.empty()) {
    TDozAccessor* Accessor = FHeldReads.back();
    FHeldReads.pop_back();
    Accessor->SetReadLockHeld(false);
    Accessor->Relation().EndRead();
  }
}

void TTplInterpreter::LeaveLoop() {
  // FHeldReads may point at accessors of this loop, which go with it, so the locks must be given
  // back first.
  ReleaseReads();
  FMachine->LeaveLoop();
}

TDozCatalog& TTplInterpreter::Catalog() const {
  TDozAccessorSet* Set = FContext != nullptr ? FContext->AccessorSet() : nullptr;
  if (Set == nullptr) throw EDozEngine(9999, {});
  return Set->Catalog();
}

// Finds where a row condition stops by decoding up to the first instruction that cannot belong to
// one. If that is the very first, the result equals Start, which RunCondition and NextRow take as
// no condition.
int32_t TTplInterpreter::ConditionEnd(int32_t Start) const {
  TTplDecoder Decoder(*FProgram, Start);
  int32_t End = Start;
  while (!Decoder.AtEnd()) {
    const TTplInstruction I = Decoder.Next();
    if (!IsRowConditionCode(I.Code)) break;
    End = I.Next;
  }
  return End;
}

// Runs the condition's code for the current row on the same machine and restores the address
// afterwards, so the caller's place in the program is kept. The code must leave exactly one entry
// more than it found, otherwise engine error 161 is raised; a null result refuses the row.
bool TTplInterpreter::RunCondition(int32_t Start, int32_t End) {
  if (Start >= End) return true;
  TTplValueStack& Stack = FMachine->ValueStack();
  const int32_t Saved = FMachine->CurrentAddress();
  const int32_t Height = Stack.Height();
  FMachine->SetCurrentAddress(Start);
  while (FMachine->CurrentAddress() < End) ExecuteInstruction();
  if (Stack.Height() != Height + 1) throw EDozEngine(161, {});
  const bool Result = IsTrue(-1);
  Stack.Pop(1);
  FMachine->SetCurrentAddress(Saved);
  return Result;
}

void TTplInterpreter::ForEach() {
  int32_t Pos = FMachine->CurrentAddress();
  FProgram->ExtractPCode(Pos);
  const uint16_t Count = FProgram->ExtractWord(Pos);
  TTplLoop Loop;
  // The loop gets accessors of its own, so walking a table does not move the context's accessor
  // for it. Columns named in the condition or the body find them through ColumnAccessor.
  Loop.Accessors = std::make_unique<TDozAccessorSet>(Catalog(), false);
  for (uint16_t I = 0; I < Count; ++I) {
    const uint16_t RltnIdx = FProgram->ExtractWord(Pos);
    TDozRelation* Relation = Catalog().GetRelation(RltnIdx);
    if (Relation == nullptr) throw EDozEngine(17, {});
    Loop.Accessors->AddAccessor(std::make_unique<TDozAccessor>(*Relation, u"ForEachFrom"));
  }
  if (Count == 0) RaiseProgramDefect();
  Loop.ConditionStart = Pos;
  Loop.ConditionEnd = ConditionEnd(Pos);
  // The condition is not run here. Its range is noted and the address passes over it to
  // tpcForEachNext, whose turn finds the first row.
  FMachine->SetCurrentAddress(Loop.ConditionEnd);
  if (FProgram->PeekPCode(Loop.ConditionEnd) != tpcForEachNext) RaiseProgramDefect();
  FMachine->EnterLoop(std::move(Loop));
}

namespace {

// One step of a loop's accessor: true on a record, false at the end; any other error raises.
bool StepLoopAccessor(TDozAccessor& A) {
  const int16_t R = A.Next();
  if (R != 0 && R != -19) throw EDozEngine(9999, {});
  return R == 0;
}

}  // namespace

inline bool TTplInterpreter::NextRow(TTplLoop& Loop) {
  TDozAccessorSet& Set = *Loop.Accessors;
  if (Set.AccessorCount() == 1 && Loop.Started && Loop.ConditionStart >= Loop.ConditionEnd) {
    // A loop over one table without a condition (a walk's every turn): the next record, or the
    // end as the odometer of NextCombination would find it.
    TDozAccessor& A = *Set.GetAccessorAt(0);
    if (StepLoopAccessor(A)) return true;
    // Rewinds and steps once more, as NextCombination does at the end, so both ways leave the
    // accessor in the same place.
    A.ToBoT();
    StepLoopAccessor(A);
    return false;
  }
  return NextCombination(Loop);
}

// Moves the loop to its next accepted combination of records. After the start it steps the last
// relation and goes to the one before it only when that is used up: with records a, b in the first
// and x, y in the second, the order is ax, ay, bx, by. Combinations that the condition refuses are
// passed over inside the loop.
bool TTplInterpreter::NextCombination(TTplLoop& Loop) {
  TDozAccessorSet& Set = *Loop.Accessors;
  const int32_t N = Set.AccessorCount();
  const auto Step = StepLoopAccessor;
  bool Have = false;
  if (!Loop.Started) {
    Loop.Started = true;
    Have = true;
    for (int32_t I = 0; I < N && Have; ++I) {
      Set.GetAccessorAt(I)->ToBoT();
      Have = Step(*Set.GetAccessorAt(I));
    }
  } else {
    Have = false;
  }
  for (;;) {
    if (!Have) {
      // The odometer: the last relation moves fastest.
      int32_t I = N - 1;
      for (; I >= 0; --I) {
        TDozAccessor& A = *Set.GetAccessorAt(I);
        if (Step(A)) break;
        // A relation at its end goes back to its first record before the one in front of it takes
        // a step, as y turns back to x when a turns to b.
        A.ToBoT();
        if (!Step(A)) return false;
      }
      if (I < 0) return false;
    }
    // A loop without a condition takes every row.
    if (Loop.ConditionStart >= Loop.ConditionEnd || RunCondition(Loop.ConditionStart, Loop.ConditionEnd))
      return true;
    Have = false;
  }
}

void TTplInterpreter::ForEachNext() {
  TTplLoop* Loop = FMachine->ActiveLoop();
  if (Loop == nullptr) RaiseProgramDefect();
  // The address stands behind tpcForEachNext, on the jump that leaves the loop. That jump takes
  // six bytes, two for its code and four for its offset: with tpcForEachNext at 40 the jump is at
  // 42 and the body begins at 48.
  if (NextRow(*Loop)) {
    // Skip the jump that leaves the loop.
    FMachine->SetCurrentAddress(FMachine->CurrentAddress() + 6);
  } else {
    // The address stays on the jump, so the next turn carries the run out of the loop that is
    // dropped here.
    LeaveLoop();
  }
}

// Offers the active procedure's locals and parameters to the SQL text as parameters of the same
// names. They are declared with their types before Prepare and filled after it. Code without an
// active procedure, such as a band, offers none.
void TTplInterpreter::ExecSql(const String& Text) {
  TDozStatement Statement(Catalog());
  if (Statement.SetText(Text) < 0) throw EDozEngine(9999, {});
  TTplProcedure* Proc = FMachine->CallStackTop() > 0 ? FMachine->ActiveProcedure() : nullptr;
  const int32_t Locals = Proc != nullptr ? Proc->LocalVariableCount() : 0;
  const int32_t Params = Proc != nullptr ? Proc->ParameterCount() : 0;
  for (int32_t I = 0; I < Locals; ++I) {
    TTplVariable* V = Proc->GetLocalVariable(I);
    Statement.AddParameter(V->Name(), static_cast<int8_t>(V->DataType()->ColumnType()), 0);
  }
  for (int32_t I = 0; I < Params; ++I) {
    TTplParameter* V = Proc->GetParameter(I);
    Statement.AddParameter(V->Name(), static_cast<int8_t>(V->DataType()->ColumnType()), 0);
  }
  if (Statement.Prepare() < 0) throw EDozEngine(9999, {});
  for (int32_t I = 0; I < Locals; ++I) {
    // Asked through LocalVariable, so a recursive call passes its own copies. The declarations
    // above could use the procedure's variables, since the copies share their names and types.
    const TTplVariable& V = LocalVariable(static_cast<uint16_t>(I));
    Statement.SetParamValue(V.Name(), V.DataValue(), *V.DataType());
  }
  for (int32_t I = 0; I < Params; ++I)
    Statement.SetParamValue(Proc->GetParameter(I)->Name(), *FMachine->GetParameterDataValue(I),
                            *FMachine->GetParameterDataType(I));
  const int32_t Result = Statement.Execute();
  Statement.Unprepare();
  if (Result < 0) throw EDozEngine(9999, {});
}

void TTplInterpreter::SelectInto() {
  // tpcSelectInto, the value's code, tpcStore, tpcPop 1, the relation word, the condition.
  const int32_t ValueStart = FMachine->CurrentAddress();
  // Starts two bytes back, on tpcSelectInto itself: the decoder must see it to know that a
  // relation word follows the pop. Started on the value's code, it would take that word for an
  // instruction.
  TTplDecoder Decoder(*FProgram, ValueStart - 2);
  Decoder.Next();
  int32_t StoreAddress = 0, ConditionStart = 0;
  uint16_t RltnIdx = 0;
  while (!Decoder.AtEnd()) {
    const TTplInstruction I = Decoder.Next();
    if (I.Code == tpcStore) StoreAddress = I.Address;
    if (I.HasSelectTable) {
      RltnIdx = I.SelectTable;
      ConditionStart = I.Next;
      break;
    }
  }
  if (ConditionStart == 0) throw Exception(u"Assignment expected");
  const int32_t End = ConditionEnd(ConditionStart);
  TDozRelation* Relation = Catalog().GetRelation(RltnIdx);
  if (Relation == nullptr) throw EDozEngine(17, {});
  TTplLoop Loop;
  Loop.Accessors = std::make_unique<TDozAccessorSet>(Catalog(), std::make_unique<TDozAccessor>(*Relation, u"SelectInto"));
  TDozAccessor& Accessor = *Loop.Accessors->GetAccessorAt(0);
  // Entering a loop makes the columns of this table resolve to this accessor, in the condition as
  // in the value's code. The reference taken above stays good after the move, because the loop
  // holds its accessor set by pointer.
  FMachine->EnterLoop(std::move(Loop));
  // The last row that satisfies the condition gives the value.
  Accessor.ToBoT();
  int32_t LastRecord = 0;
  for (;;) {
    const int16_t R = Accessor.Next();
    if (R == -19) break;
    if (R < 0) throw EDozEngine(9999, {});
    if (RunCondition(ConditionStart, End)) LastRecord = Accessor.RecordNo();
  }
  // Without a matching row neither the value's code nor the store runs, so the target keeps what
  // it had.
  if (LastRecord > 0) {
    Accessor.GotoRecord(LastRecord);
    FMachine->SetCurrentAddress(ValueStart);
    while (FMachine->CurrentAddress() < StoreAddress) ExecuteInstruction();
    // Two separate steps, as ExecuteInstruction does not take the pop along with the store.
    ExecuteInstruction();  // the store
    ExecuteInstruction();  // its pop
  }
  LeaveLoop();
  // Goes on behind the condition, so the relation word and the condition's code are never run as
  // ordinary instructions.
  FMachine->SetCurrentAddress(End);
}

}  // namespace doz
