// TplInstructions: the instruction table and the decoder.
#include "engine/procedural/TplInstructions.h"

#include <algorithm>
#include <set>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"

namespace doz {

namespace {

using K = TTplOperandKind;

// Describes each operation code by one row and decodes code with the help of these rows.
// FindInstructionInfo looks a code up, TTplDecoder::Next reads the operands the row names and
// moves on, and DecodeProgram repeats this to the end before it checks the jump and try addresses.
// The decoder also remembers an open SELECT INTO between calls, since the relation word behind its
// tpcPop is in no row. Malformed code ends in the one text that RaiseProgramDefect raises.
std::vector<TTplInstructionInfo> MakeTable() {
  return {
      {tpcPushLiteral, u"tpcPushLiteral", 1, {K::Literal}},
      {tpcPushLocal, u"tpcPushLocal", 2, {K::Word, K::Word}},
      {tpcPushLocalRef, u"tpcPushLocalRef", 2, {K::Word, K::Word}},
      {tpcPushParam, u"tpcPushParam", 2, {K::Word, K::Word}},
      {tpcPushParamRef, u"tpcPushParamRef", 2, {K::Word, K::Word}},
      {tpcPushGlobal, u"tpcPushGlobal", 2, {K::Word, K::Word}},
      {tpcPushGlobalRef, u"tpcPushGlobalRef", 2, {K::Word, K::Word}},
      {tpcStore, u"tpcStore", 3, {K::Word, K::Word, K::Word}},
      {tpcCall, u"tpcCall", 2, {K::Word, K::Word}},
      {tpcCallLibrary, u"tpcCallLibrary", 2, {K::Word, K::Word}},
      {tpcCallDot, u"tpcCallDot", 1, {K::Word}},
      {tpcPushColumn, u"tpcPushColumn", 2, {K::Word, K::Word}},
      {tpcChoice, u"tpcChoice", 1, {K::Word}},
      {tpcReturn, u"tpcReturn", 0, {}},
      {tpcJump, u"tpcJump", 1, {K::JumpOffset}},
      {tpcJumpIfTruePop, u"tpcJumpIfTruePop", 1, {K::JumpOffset}},
      {tpcJumpIfFalsePop, u"tpcJumpIfFalsePop", 1, {K::JumpOffset}},
      {tpcJumpIfTrue, u"tpcJumpIfTrue", 1, {K::JumpOffset}},
      {tpcJumpIfFalse, u"tpcJumpIfFalse", 1, {K::JumpOffset}},
      {tpcForEach, u"tpcForEach", 1, {K::WordList}},
      {tpcForEachNext, u"tpcForEachNext", 0, {}},
      {tpcTry, u"tpcTry", 2, {K::Address, K::Address}},
      {tpcTryEnd, u"tpcTryEnd", 0, {}},
      {tpcPop, u"tpcPop", 1, {K::Word}},
      {tpcPushEmpty, u"tpcPushEmpty", 0, {}},
      {tpcPrepareMemberCall, u"tpcPrepareMemberCall", 0, {}},
      {tpcDefineFont, u"tpcDefineFont", 0, {}},
      {tpcSetFont, u"tpcSetFont", 1, {K::String}},
      {tpcExecSql, u"tpcExecSql", 1, {K::String}},
      {tpcSelectInto, u"tpcSelectInto", 0, {}},
      {tpcOutText, u"tpcOutText", 1, {K::Word}},
      {tpcOutLineBreak, u"tpcOutLineBreak", 0, {}},
      {tpcPushActiveObject, u"tpcPushActiveObject", 0, {}},
      {tpcAdd, u"tpcAdd", 0, {}},
      {tpcSub, u"tpcSub", 0, {}},
      {tpcMul, u"tpcMul", 0, {}},
      {tpcDiv, u"tpcDiv", 0, {}},
      {tpcAnd, u"tpcAnd", 0, {}},
      {tpcOr, u"tpcOr", 0, {}},
      {tpcNot, u"tpcNot", 0, {}},
      {tpcEqual, u"tpcEqual", 0, {}},
      {tpcLess, u"tpcLess", 0, {}},
      {tpcLessOrEqual, u"tpcLessOrEqual", 0, {}},
      {tpcGreater, u"tpcGreater", 0, {}},
      {tpcGreaterOrEqual, u"tpcGreaterOrEqual", 0, {}},
      {tpcNotEqual, u"tpcNotEqual", 0, {}},
      {tpcLine, u"tpcLine", 2, {K::Word, K::Long}},
  };
}

}  // namespace

// A plain Exception, not an EDozEngine: the interpreter's loop catches only EDozEngine for try
// statements, so a program cannot handle its own defect.
[[noreturn]] void RaiseProgramDefect() { throw Exception(kTplProgramIsDefect); }

// The literal types the compiler writes.
bool IsTplLiteralType(int16_t Code) {
  switch (Code) {
    case kColumnTypeFloat:
    case kColumnTypeBoolean:
    case kColumnTypeDate:
    case kColumnTypeTime:
    case kColumnTypeTimeStamp:
    case kColumnTypeWideString:
    case kColumnTypeBigInt:
      return true;
    default:
      return false;
  }
}


// Built at the first call and kept until the process ends, so the row pointers from
// FindInstructionInfo stay valid.
const std::vector<TTplInstructionInfo>& InstructionTable() {
  static const std::vector<TTplInstructionInfo> Table = MakeTable();
  return Table;
}

const TTplInstructionInfo* FindInstructionInfo(uint16_t Code) {
  for (const TTplInstructionInfo& Info : InstructionTable())
    if (Info.Code == Code) return &Info;
  return nullptr;
}

TTplDecoder::TTplDecoder(const TTPlProgram& Program, int32_t Start)
    : FProgram(Program), FPosition(Start) {}

// Reads with the local Pos and moves FPosition only at the end, so an instruction that raises
// leaves the decoder's position where it was.
TTplInstruction TTplDecoder::Next() {
  TTplInstruction I;
  I.Address = FPosition;
  try {
    int32_t Pos = FPosition;
    const uint16_t Code = FProgram.ExtractPCode(Pos);
    const TTplInstructionInfo* Info = FindInstructionInfo(Code);
    if (Info == nullptr) RaiseProgramDefect();
    I.Code = Info->Code;
    for (int N = 0; N < Info->OperandCount; ++N) {
      switch (Info->Operands[N]) {
        case K::Word:
          I.Operands.push_back(FProgram.ExtractWord(Pos));
          break;
        case K::Long:
        case K::Address:
          I.Operands.push_back(FProgram.ExtractLongInt(Pos));
          break;
        case K::JumpOffset: {
          const int32_t Offset = FProgram.ExtractLongInt(Pos);
          I.Operands.push_back(Offset);
          // Added in 64 bits and clamped, so the sum cannot overflow: from position 7 an offset of
          // 0x7FFFFFFF gives 0x7FFFFFFF, and any target below zero becomes -1, which is never an
          // instruction start.
          I.JumpTarget = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Pos} + Offset, -1, 0x7FFFFFFF));
          break;
        }
        case K::String:
          I.Text = FProgram.ExtractString(Pos);
          break;
        case K::Literal: {
          I.LiteralType = FProgram.ExtractLiteralType(Pos);
          const TDozDataType* Type =
              IsTplLiteralType(I.LiteralType) ? TDozDataType::GetZuvudODDataType(I.LiteralType) : nullptr;
          if (Type == nullptr) RaiseProgramDefect();
          I.LiteralPosition = Pos;
          TDozDataValue Value;
          // The value is read only to move Pos behind it and to find one that reaches past the
          // end. It is released at once; the instruction keeps its type and position.
          FProgram.ExtractLiteral(Pos, *Type, Value);
          Type->DoneValue(Value);
          break;
        }
        case K::WordList: {
          const uint16_t Count = FProgram.ExtractWord(Pos);
          I.Operands.push_back(Count);
          // The count stays in front of its words: count 2 with words 5 and 9 gives the operands
          // 2, 5, 9.
          for (uint16_t W = 0; W < Count; ++W) I.Operands.push_back(FProgram.ExtractWord(Pos));
          break;
        }
      }
    }
    if (I.Code == tpcForEachNext && FProgram.PeekPCode(Pos) != tpcJump) RaiseProgramDefect();
    // Only the pop directly behind a store ends the assignment of a SELECT INTO; a pop elsewhere
    // in the value's code does not match. The bare relation word must be taken here, or the next
    // call would read it as an operation code.
    if (I.Code == tpcPop && FSelectPending && FPreviousCode == tpcStore) {
      I.HasSelectTable = true;
      I.SelectTable = FProgram.ExtractWord(Pos);
      FSelectPending = false;
    }
    if (I.Code == tpcSelectInto) FSelectPending = true;
    FPreviousCode = Code;
    I.Next = Pos;
  } catch (const EDozEngine&) {
    RaiseProgramDefect();
  } catch (const Exception& E) {
    // A defect raised above passes unchanged, while any other error from the extraction gets the
    // same text, so callers meet a single message.
    if (E.Message() == kTplProgramIsDefect) throw;
    RaiseProgramDefect();  // an operand past the end
  }
  FPosition = I.Next;
  return I;
}

// Calls, stores and the popping jumps answer false, so the interpreter's ConditionEnd stops in
// front of them.
bool IsRowConditionCode(uint16_t Code) {
  switch (Code) {
    case tpcPushLiteral: case tpcPushColumn: case tpcPushLocal: case tpcPushLocalRef:
    case tpcPushParam: case tpcPushParamRef: case tpcPushGlobal: case tpcPushGlobalRef:
    case tpcAdd: case tpcSub: case tpcMul: case tpcDiv:
    case tpcAnd: case tpcOr: case tpcNot: case tpcJumpIfTrue: case tpcJumpIfFalse:
    case tpcEqual: case tpcLess: case tpcLessOrEqual: case tpcGreater: case tpcGreaterOrEqual:
    case tpcNotEqual:
      return true;
    default:
      return false;
  }
}

std::vector<TTplInstruction> DecodeProgram(const TTPlProgram& Program, int32_t Start) {
  std::vector<TTplInstruction> Result;
  // The starts are collected in a first pass, because a forward jump's target has not been decoded
  // yet when the jump is read.
  std::set<int32_t> Starts;
  TTplDecoder Decoder(Program, Start);
  while (!Decoder.AtEnd()) {
    Result.push_back(Decoder.Next());
    Starts.insert(Result.back().Address);
  }
  // Positions count from 1, so code of size 20 ends at 20 and a jump to 21 is the allowed one just
  // behind it.
  const int32_t End = Program.Size() + 1;
  const auto Lands = [&](int32_t Target) { return Target == End || Starts.count(Target) > 0; };
  for (const TTplInstruction& I : Result) {
    const TTplInstructionInfo* Info = FindInstructionInfo(I.Code);
    if (Info->OperandCount == 1 && Info->Operands[0] == K::JumpOffset && !Lands(I.JumpTarget)) RaiseProgramDefect();
    if (I.Code == tpcTry)
      for (int32_t A : I.Operands)
        if (A != 0 && !Lands(A)) RaiseProgramDefect();
  }
  return Result;
}

}  // namespace doz
