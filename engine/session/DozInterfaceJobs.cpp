// DozInterfaceJobs: procedure runs and evaluations for the data-access components.
#include "engine/session/DozInterfaceJobs.h"

#include <cstring>
#include <string_view>

#include "engine/access/DozAccessorSet.h"
#include "engine/foundation/dwMemory.h"
#include "engine/procedural/TplInstructions.h"
#include "engine/procedural/TplInterpreter.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozInterfaceSupport.h"

namespace doz {

namespace {

// The local session of a handle, or null (Result set to -105, or -107 for a remote one).
TDozLocalSession* JobSession(int16_t SessHdl, int16_t& Result) {
  // A local session without a context leaves the switch by break and so gets -105, the same answer
  // as an invalid handle. Result is written only when null comes back, so callers read it just in
  // that case.
  switch (ClassifySessionHdl(SessHdl)) {
    case hcLocal: {
      TDozLocalSession& S = LocalSessionOf(SessHdl);
      if (S.Context() == nullptr) break;
      return &S;
    }
    case hcRemote:
      Result = -107;
      return nullptr;
    default:
      break;
  }
  Result = -105;
  return nullptr;
}

// A context over the accessors of the handles' cursors, which it borrows.
class TCursorContext {
 public:
  // False when a handle is no table of the session.
  bool Open(TDozLocalSession& S, int16_t SessHdl, const TDozTableHdlList& TableHdls) {
    FAccessors = std::make_unique<TDozAccessorSet>(S.Catalog(), false);
    for (int16_t Hdl : TableHdls) {
      // The handle is classified before GetCursor sees it, so a remote or invalid handle ends in
      // the same false as an empty slot or a cursor of another session.
      TDozCursor* Cursor = ClassifyTableHdl(Hdl) == hcLocal ? GetCursor(Hdl) : nullptr;
      if (Cursor == nullptr || CursorSessionHdl(Hdl) != SessHdl) return false;
      // The unique_ptr is only the form AddAccessor takes: the accessor stays the property of its
      // cursor. The destructor's ForgetAll must therefore run before the set dies, or the set
      // would delete accessors that the cursors still use. It also covers an Open that returned
      // false halfway through the list.
      FAccessors->AddAccessor(std::unique_ptr<TDozAccessor>(&Cursor->Accessor()));
    }
    FContext = std::make_unique<TTplContext>(GetTplLibrary(), FAccessors.get());
    return true;
  }
  ~TCursorContext() {
    if (FAccessors != nullptr) FAccessors->ForgetAll();
  }
  TTplContext* Context() const { return FContext.get(); }

 private:
  // Declaration order matters: the context keeps a raw pointer to the set, and members are
  // destroyed in reverse order, so the context goes first.
  std::unique_ptr<TDozAccessorSet> FAccessors;
  std::unique_ptr<TTplContext> FContext;
};

// The code of a token buffer, decoded before it runs: malformed code, a backward jump or a try
// address behind its statement raise "Program is defect" (so caller's bytes cannot loop).
std::string_view CheckedTokens(const uint8_t* Tokens) {
  // The first four bytes are the length and the code follows: a length of 10 gives a view of bytes
  // 4 to 13. The view points into the caller's buffer without a copy, so Tokens must stay valid
  // until the evaluation is over.
  const int32_t Length = TdwMemory::ReadInt32(Tokens, 0);
  if (Length < 0) throw Exception(kTplProgramIsDefect);
  const std::string_view Code(reinterpret_cast<const char*>(Tokens + 4), static_cast<size_t>(Length));
  TTPlProgram Program(Code);
  for (const TTplInstruction& I : DecodeProgram(Program)) {
    const bool Jump = I.Code == tpcJump || I.Code == tpcJumpIfTrue || I.Code == tpcJumpIfFalse ||
                      I.Code == tpcJumpIfTruePop || I.Code == tpcJumpIfFalsePop;
    // A jump at address 12 to 12 or to 5 is refused, one to 20 passes. As each accepted jump leads
    // forward, the code must run out.
    if (Jump && I.JumpTarget <= I.Address) throw Exception(kTplProgramIsDefect);
    // A zero operand of a try is let through; other operands must lie behind the instruction's own
    // address.
    if (I.Code == tpcTry)
      for (int32_t Target : I.Operands)
        if (Target != 0 && Target <= I.Address) throw Exception(kTplProgramIsDefect);
    // Calls are refused as well, because the jump check has covered only this buffer and not the
    // code a call would enter.
    if (I.Code == tpcCall) throw Exception(kTplProgramIsDefect);
  }
  return Code;
}

// Rethrows the exception being handled to sort it by type, so this may be called only from inside
// a catch block. Engine errors keep their own number; others, such as the defect exception of
// CheckedTokens, are stored as error 7 with their message.
void RecordError(TDozLocalSession& S) {
  try {
    throw;
  } catch (const EDozEngine& E) {
    S.Services().SetLastError(E);
  } catch (const Exception& E) {
    S.Services().SetLastError(EDozEngine::CreateMsg(7, E.Message()));
  }
}

}  // namespace

int16_t DozSessExecuteProcedure(int16_t SessHdl, int32_t ObjectId, const TDozTableHdlList& TableHdls,
                                const char16_t* AccessibleUnits, const char16_t* ProcedureName,
                                int16_t DebugMode) {
  int16_t Result = 0;
  TDozLocalSession* S = JobSession(SessHdl, Result);
  if (S == nullptr) return Result;
  if (TableHdls.empty()) return -101;
  const TTplDebugMode Mode = DebugMode == 1 ? tdmRun : DebugMode == 2 ? tdmTraceInto : tdmNone;
  // The run works in the session's own context, not in one built over TableHdls as the two
  // evaluations do.
  TTplContext* Context = S->Context();
  Context->SetActiveObject(Context->GetObject(ObjectId));
  TTplInterpreter& I = S->Interpreter();
  // Cleared first, so that an error read after the call belongs to this run.
  S->Services().ClearLastError();
  try {
    I.StartProcedure(ApiString(ProcedureName), Context, &S->TplProgram(), ApiString(AccessibleUnits));
    I.Run(Mode);
  } catch (const EDozEngine& E) {
    S->Services().SetLastError(E);
    // The interpreter belongs to the session and also serves later runs and evaluations, so the
    // failed run is reset before returning.
    I.Reset();
    return -100;
  }
  // Run returns normally for a stop as well as for an end; only the debug state tells them apart.
  // A state other than these three gives -203.
  switch (I.DebugState()) {
    case tdsNone: return 0;
    case tdsBreaked: return 1;
    case tdsHalted: return 2;
    default: return -203;
  }
}

int16_t DozSessEvaluate(int16_t SessHdl, int32_t ObjectId, const TDozTableHdlList& TableHdls,
                        int16_t ResultTypeCode, const uint8_t* Tokens, uint8_t* Result, int32_t ResultSize) {
  int16_t Answer = 0;
  TDozLocalSession* S = JobSession(SessHdl, Answer);
  if (S == nullptr) return Answer;
  TCursorContext Cursors;
  if (!Cursors.Open(*S, SessHdl, TableHdls)) return -101;
  S->Services().ClearLastError();
  const TDozDataType* Type = TDozDataType::GetZuvudODDataType(ResultTypeCode);
  TDozDataValue Value;
  try {
    // The type is tested inside the try so that an unknown code is recorded as error 44 and
    // answered with -7. This is why the handler checks Type before releasing Value.
    if (Type == nullptr) throw EDozEngine(44, {IntToStr(ResultTypeCode)});
    if (Tokens == nullptr) throw Exception(kTplProgramIsDefect);
    const std::string_view Code = CheckedTokens(Tokens);
    S->Interpreter().EvaluateScalarExpression(ObjectId, Code, Cursors.Context(), Value, Type);
  } catch (const Exception&) {
    if (Type != nullptr) Type->DoneValue(Value);
    RecordError(*S);
    return -7;
  }
  const int32_t Size = Type->GetSize(Value);
  // A value of exactly ResultSize bytes still fits; with ResultSize 8, a value of 12 bytes gives
  // -103. Value is released on this path too.
  if (Result == nullptr || Size > ResultSize) {
    Type->DoneValue(Value);
    return -103;
  }
  TDozDataValue Stored;
  // Stored refers to the caller's buffer, so Assign writes the value straight into Result. Only
  // Value is released afterwards; the bytes behind Stored are the caller's.
  Type->SetReference(Stored, Result);
  Type->Assign(Stored, Value, *Type);
  Type->DoneValue(Value);
  return Type->ColumnType();
}

int16_t DozSessEvaluateSelection(int16_t SessHdl, int32_t ObjectId, const TDozTableHdlList& TableHdls,
                                 const uint8_t* Tokens) {
  int16_t Answer = 0;
  TDozLocalSession* S = JobSession(SessHdl, Answer);
  if (S == nullptr) return Answer;
  TCursorContext Cursors;
  if (!Cursors.Open(*S, SessHdl, TableHdls)) return -101;
  S->Services().ClearLastError();
  try {
    if (Tokens == nullptr) throw Exception(kTplProgramIsDefect);
    const std::string_view Code = CheckedTokens(Tokens);
    // A length of zero is answered as a condition that holds, without starting the interpreter. A
    // null buffer is different: it gives -7.
    if (Code.empty()) return 0;
    // The answer is inverted against a C++ bool: 0 means true and 1 means false.
    return S->Interpreter().EvaluateBooleanExpression(ObjectId, Code, Cursors.Context()) ? 0 : 1;
  } catch (const Exception&) {
    RecordError(*S);
    return -7;
  }
}

void DozSessLoadProgram(int16_t, const char16_t*) {}
void DozSessActivateObject(int16_t, int32_t) {}
void DozSessSetProgramModule(int16_t, const char16_t*) {}

}  // namespace doz
