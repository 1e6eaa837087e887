// TplPCode: the operation codes of the procedural language's P-code. The compiler writes them,
// the program buffer lays them out and the interpreter dispatches on them. The numeric values are
// part of every stored token stream: never renumber them. Operand layouts and the decoder live in
// engine/procedural (TplInstructions).
#pragma once
#include <cstdint>

namespace doz {

enum TTplPCode : uint16_t {
  tpcPushLiteral = 1,
  tpcPushLocal = 2,
  tpcPushLocalRef = 3,
  tpcPushParam = 4,
  tpcPushParamRef = 5,
  tpcPushGlobal = 6,
  tpcPushGlobalRef = 7,
  tpcStore = 10,
  tpcCall = 11,
  tpcCallLibrary = 12,
  tpcCallDot = 13,
  tpcPushColumn = 14,
  tpcChoice = 15,
  tpcReturn = 16,
  tpcJump = 18,
  tpcJumpIfTruePop = 19,
  tpcJumpIfFalsePop = 20,
  tpcJumpIfTrue = 21,
  tpcJumpIfFalse = 22,
  tpcForEach = 23,
  tpcForEachNext = 24,
  tpcTry = 25,
  tpcTryEnd = 26,
  tpcPop = 27,
  tpcPushEmpty = 28,
  tpcPrepareMemberCall = 29,
  tpcDefineFont = 30,
  tpcSetFont = 31,
  tpcExecSql = 32,
  tpcSelectInto = 33,
  tpcOutText = 34,
  tpcOutLineBreak = 35,
  tpcPushActiveObject = 36,
  tpcAdd = 37,
  tpcSub = 38,
  tpcMul = 39,
  tpcDiv = 40,
  tpcAnd = 41,
  tpcOr = 42,
  tpcNot = 43,
  tpcEqual = 44,
  tpcLess = 45,
  tpcLessOrEqual = 46,
  tpcGreater = 47,
  tpcGreaterOrEqual = 48,
  tpcNotEqual = 49,
  tpcLine = 0xEFEF,
};

}  // namespace doz
