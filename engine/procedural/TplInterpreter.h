// TplInterpreter: runs P-code on a TTplMachine — stored procedures of a compiled program (with
// single-step debugging), token streams of expressions, conditions and statement blocks for the
// calculation and condition adapters, and the instructions that reach into the database
// (column reads and writes, for-each loops, embedded UPDATE and SELECT INTO).
//
// Errors: an engine error (EDozEngine and its descendants) inside an open try block goes to the
// block's except part, with the call, value and loop stacks cut back to their state at the try
// statement; a try block without except part runs its finally part and passes the error on.
// Every other exception (stack limits, "Program is defect", the start-up messages) leaves the
// interpreter at once. After an exception has left an evaluation, the interpreter is back in
// its state from before the evaluation.
//
// Local variables live in their procedure object; a call of a procedure that is already active
// saves the caller's values and the return puts them back, so every call has its own frame.
//
// An interpreter belongs to one session and runs on the caller's thread; evaluations may nest
// inside a run.
#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/expression/TplContext.h"
#include "engine/language/TplPCode.h"
#include "engine/language/TplProgram.h"
#include "engine/procedural/TplMachine.h"
#include "engine/procedural/TplPrintout.h"

namespace doz {

enum TTplDebugMode : uint8_t { tdmNone, tdmRun, tdmTraceInto, tdmStepOver };
enum TTplDebugState : uint8_t { tdsNone, tdsRunning, tdsBreaked, tdsHalted };

// The text a procedure start raises for a procedure with parameters (nothing could pass them).
constexpr const char16_t* kTplProcedureHasParameters = u"Procedure %s expects parameters.";
// A column read of a table that neither an open loop nor the run's context reads.
constexpr const char16_t* kTplTableNotRead = u"Table %s is not read here.";

class TTplInterpreter {
 public:
  TTplInterpreter();
  ~TTplInterpreter();
  TTplInterpreter(const TTplInterpreter&) = delete;
  TTplInterpreter& operator=(const TTplInterpreter&) = delete;

  // ---- procedure runs
  // Resets the machine and calls the procedure of that name in the first of the modules named
  // by AccessibleUnits (comma-separated) that has it. Raises Exception "Unit "X" not found.",
  // "Procedure "X" not found." or, for a procedure with parameters, kTplProcedureHasParameters.
  void StartProcedure(const String& ProcedureName, TTplContext* Context, TTPlProgram* TplProgram,
                      const String& AccessibleUnits);
  // Runs or continues the prepared run until it ends (state tdsNone) or stops at a statement.
  void Run(TTplDebugMode DebugMode);
  // Machine reset, state tdsNone, no program, no context.
  void Reset();

  // ---- evaluations of token streams (ObjectId is accepted and not used)
  bool EvaluateBooleanExpression(int32_t ObjectId, std::string_view TokenStream, TTplContext* Context);
  // The result goes into ResultValue converted to ResultType when given (and different);
  // returns the result's type. EDozEngine 161 unless exactly one value results.
  const TDozDataType* EvaluateScalarExpression(int32_t ObjectId, std::string_view TokenStream,
                                               TTplContext* Context, TDozDataValue& ResultValue,
                                               const TDozDataType* ResultType);
  // EDozEngine 161 unless the value stack ends empty.
  void EvaluateStatements(int32_t ObjectId, std::string_view TokenStream, TTplContext* Context);

  // ---- printing
  // Prints the job of that name: its own code (fonts, margins), the page footer measured, the
  // prologue band over as many pages as it needs, each page ended by the footer and begun by
  // the page header; the footer once more at the end. Column values are read through Context.
  // Raises Exception "Job not found" or "Not a job"; EDozEngine 52 when a line is taller than
  // a page can hold. Output instructions work only while a job prints (9999 otherwise).
  void PrintJob(const String& JobName, TTPlProgram* TplProgram, TTplContext* Context = nullptr);
  // The host's five output callbacks for the print-out.
  void SetPrintingCallbacks(TTplPrintStringProc PrintStringProc, TTplMeasureStringProc MeasureStringProc,
                            TTplNewPageProc NewPageProc, TTplGetSheetSizeProc GetSheetSizeProc,
                            TTplSetFont SetFontProc);
  TTplPrintout& Printout() { return *FPrintout; }

  // ---- state
  TTplDebugMode DebugMode() const { return FDebugMode; }
  TTplDebugState DebugState() const { return FDebugState; }
  void GetCurrentSourceLocation(uint16_t& UnitId, int32_t& LineNo) const {
    UnitId = FCurrentUnitId;
    LineNo = FCurrentLineNo;
  }
  TTplMachine& Machine() { return *FMachine; }

 private:
  enum class TEvalMode { Statements, Scalar, Boolean };
  // One call record. The outermost call of a procedure uses the procedure's own local variables;
  // a call of a procedure that is already active gets its own copies, so that the caller's
  // locals stay where they are (a var parameter refers to the caller's live variable).
  struct TFrame {
    TTplProcedure* Procedure = nullptr;
    std::vector<std::unique_ptr<TTplVariable>> Locals;  // a recursive call's own locals
  };

  // The execution loop; with StopAddress > 0 it also ends when the address reaches it at call
  // depth StopLevel (a finally part run on the way out of an error).
  void ExecuteLoop(int32_t StopAddress = 0, int32_t StopLevel = 0);
  // Whether the execution loop ends after the instruction just run.
  bool LoopEnds(int32_t StopAddress, int32_t StopLevel);
  void ExecuteInstruction();
  // ExecuteInstruction's body, compiled into the execution loop as well: a call per
  // instruction cost more than most instructions do. InLoop (the execution loop with its stop
  // address and level): a statement's line instruction and the instruction after it run in one
  // turn, and so do a store and the pop of the assignment statement's value, each step with the
  // checks the loop makes between two turns.
  void RunInstruction(bool InLoop, int32_t StopAddress, int32_t StopLevel);
  // The line instruction whose operands start at Pos.
  void RunLine(const TTPlProgram& P, int32_t Pos);
  // In the execution loop, after a store whose next instruction starts at Pos: runs that
  // instruction when it is the pop of the stored value.
  void PopAfterStore(const TTPlProgram& P, int32_t Pos, int32_t StopAddress);
  // Routes an engine error to the innermost try block; false when it must go on.
  bool HandleEngineError();
  // The address after the tpcTryEnd that closes the block whose body starts at BodyAddress.
  int32_t FindTryEnd(int32_t BodyAddress) const;
  void Evaluate(TEvalMode Mode, std::string_view TokenStream, TTplContext* Context,
                TDozDataValue* ResultValue, const TDozDataType*& ResultType);

  // ---- calls and frames
  void CallProcedure(TTplProcedure* TplProcedure);
  void ReturnFromCall();
  void DropFrames();
  // Local variable Index of the active procedure, in the innermost call's storage.
  TTplVariable& LocalVariable(uint16_t Index);
  TTplModule* ModuleOf(TTplProcedure* TplProcedure);
  TTplVariable& GlobalVariable(uint16_t Index);
  TTplLibrary* Library() const;

  // ---- value helpers
  // Pushes a copy of Value of DataType.
  void PushCopy(const TDozDataType& DataType, const TDozDataValue& Value);
  // Replaces the top Count items by Value (taken over: the caller drops it unreleased) of DataType.
  void ReplaceTop(int32_t Count, const TDozDataType& DataType, TDozDataValue& Value);
  bool IsTrue(int32_t Delta);
  // Pushes a variable's or parameter's value (a copy, or with Reference a reference; an object
  // reference is always copied), or with IndexCount > 0 an element of the array it holds.
  void PushValue(const TDozDataType& Type, TDozDataValue& Value, uint16_t IndexCount, bool Reference);
  // PushValue's element of an array (IndexCount > 0).
  void PushElement(const TDozDataType& Type, TDozDataValue& Value, uint16_t IndexCount, bool Reference);
  void Store(uint16_t Kind, uint16_t Index, uint16_t IndexCount);
  void StoreInto(TDozDataValue& Target, const TDozDataType& TargetType, uint16_t IndexCount);

  // ---- instructions
  void Binary(TDozDataBinaryOperator Op);
  void Compare(TTplPCode Code);
  void Choice(uint16_t Count);
  void PushColumn(uint16_t RltnIdx, uint16_t ColumnNo);
  // The accessor a column of RltnIdx is read through; InLoop tells whether an open loop owns it.
  TDozAccessor& ColumnAccessor(uint16_t RltnIdx, bool& InLoop);
  // ColumnAccessor outside the loops: the context's accessor, or error 17.
  TDozAccessor& ContextAccessor(uint16_t RltnIdx);

  // ---- the loops' read bracket
  // A loop's rows are read under their relation's read lock, taken at the first column read and
  // kept while only instructions run that neither write, call out nor leave the loop
  // (KeepsReadsHeld), and only for a bounded number of them: then records are read without
  // taking and giving back the lock for each row, and no write of the program meets the lock.
  // Every turn of a loop asks, so the answer is one bit of a mask (the codes below 64) or the
  // line instruction; a store into a column or a property gives the locks back itself.
  static bool KeepsReadsHeld(uint16_t Code) {
    constexpr auto Bit = [](TTplPCode C) { return uint64_t{1} << C; };
    constexpr uint64_t kKeeping =
        Bit(tpcPushLiteral) | Bit(tpcPushLocal) | Bit(tpcPushLocalRef) | Bit(tpcPushParam) | Bit(tpcPushParamRef) |
        Bit(tpcPushGlobal) | Bit(tpcPushGlobalRef) | Bit(tpcStore) | Bit(tpcPushColumn) | Bit(tpcChoice) |
        Bit(tpcJump) | Bit(tpcJumpIfTruePop) | Bit(tpcJumpIfFalsePop) | Bit(tpcJumpIfTrue) | Bit(tpcJumpIfFalse) |
        Bit(tpcForEachNext) | Bit(tpcPop) | Bit(tpcPushEmpty) | Bit(tpcAdd) | Bit(tpcSub) | Bit(tpcMul) |
        Bit(tpcDiv) | Bit(tpcAnd) | Bit(tpcOr) | Bit(tpcNot) | Bit(tpcEqual) | Bit(tpcLess) |
        Bit(tpcLessOrEqual) | Bit(tpcGreater) | Bit(tpcGreaterOrEqual) | Bit(tpcNotEqual);
    return Code < 64 ? ((kKeeping >> Code) & 1) != 0 : Code == tpcLine;
  }
  void HoldRead(TDozAccessor& Accessor);
  // Gives back every read lock the bracket holds. Called before anything else may run.
  void ReleaseReads() {
    if (!FHeldReads.empty()) ReleaseHeldReads();
  }
  void ReleaseHeldReads();
  // Leaves the innermost loop, giving the bracket's locks back first.
  void LeaveLoop();
  void ForEach();
  void ForEachNext();
  // Moves the loop to its next row combination that satisfies its condition; false at the end.
  bool NextRow(TTplLoop& Loop);
  // NextRow for a start, several tables or a condition.
  bool NextCombination(TTplLoop& Loop);
  // Runs the code from Start up to End as one boolean value.
  bool RunCondition(int32_t Start, int32_t End);
  // The address just after the condition code that starts at Start (the first instruction the
  // condition reader does not take).
  int32_t ConditionEnd(int32_t Start) const;
  void ExecSql(const String& Text);
  // The four output instructions (font definition and selection, text, line break).
  void Output(uint16_t Code, TTPlProgram& P, int32_t& Pos);
  // Runs a band's code (the job's own code with Band null) to its return.
  void RunBand(TTplBand* Band, int32_t Address);
  // StartBand, the band's code, EndBand; true without a band.
  bool PrintBand(TTplBand* Band);
  void SelectInto();
  TDozCatalog& Catalog() const;

  TTplContext* FContext = nullptr;
  std::unique_ptr<TTplMachine> FMachine;
  TTPlProgram* FProgram = nullptr;
  std::unique_ptr<TTPlProgram> FOwnProgram;  // made by an evaluation
  TTplDebugMode FDebugMode = tdmNone;
  int32_t FStepOverStackLevel = 0;
  TTplDebugState FDebugState = tdsNone;
  uint16_t FCurrentUnitId = 0;
  int32_t FCurrentLineNo = 0;
  std::vector<TFrame> FFrames;  // one per call record
  std::unordered_map<TTplProcedure*, int32_t> FActiveCalls;
  std::unordered_map<TTplProcedure*, TTplModule*> FModules;  // of FProgram, filled on demand
  TTplClass FNoClass{String(), String(), nullptr, false};    // the class of dot calls
  std::unique_ptr<TTplPrintout> FPrintout;
  bool FPrinting = false;  // a job prints: output instructions go to the print-out
  // The read bracket: the loop accessors read under their relation's read lock held here, and
  // the instructions run since it was opened.
  std::vector<TDozAccessor*> FHeldReads;
  int32_t FHeldInstructions = 0;
  // The types of the last binary operation and what the registry's rule made of them: the
  // result type and the operand type that calculates (types are immutable, so the answer holds).
  struct TBinaryRule {
    TDozDataBinaryOperator Op = dboPlus;
    const TDozDataType* Type1 = nullptr;
    const TDozDataType* Type2 = nullptr;
    const TDozDataType* ResultType = nullptr;
    const TDozDataType* Calculator = nullptr;
  };
  TBinaryRule FLastBinary;
  // A column read's reference into the current record: only its code and address are ever set,
  // so it is made once instead of for every read.
  TDozDataValue FColumnField;
  // The last procedure ModuleOf answered for, and its module.
  TTplProcedure* FModuleOfProcedure = nullptr;
  TTplModule* FModuleOfModule = nullptr;
};

}  // namespace doz
