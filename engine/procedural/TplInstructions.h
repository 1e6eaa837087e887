// TplInstructions: the P-code instruction set as tables — every operation code with its name
// and the layout of its inline operands — and a decoder that walks code instruction by
// instruction. The compiler writes by these layouts; the interpreter and anything that inspects
// compiled code (tests, fuzzing, a debugger) read by them.
//
// Layouts (after the 2-byte operation code; see TplProgram for the byte forms):
//   tpcPushLiteral           literal (type code, value in place)
//   tpcPush{Local,Param,Global}[Ref], tpcCall, tpcCallLibrary, tpcPushColumn   word, word
//   tpcStore                 word kind, word index, word n (kind 14: relation index, column)
//   tpcCallDot, tpcChoice, tpcPop, tpcOutText                                   word
//   tpcJump, tpcJumpIf*      jump offset (from the position after it)
//   tpcForEach               word count, count words of relation indexes; the loop condition's
//                            code follows as ordinary instructions, up to tpcForEachNext
//   tpcForEachNext           none; a tpcJump must follow
//   tpcTry                   long except address, long continue address (absolute, 0 = none)
//   tpcSetFont, tpcExecSql   string
//   tpcSelectInto            none of its own; the value's code, tpcStore, tpcPop 1 and then a
//                            bare word with the relation index follow, then the condition's code
//   tpcLine                  word unit number, long line number
//   all others               none
// Pure tables and a reader; no state beyond one decoder's position.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/language/TplPCode.h"
#include "engine/language/TplProgram.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The text every malformed code raises (a plain exception); part of the interface.
constexpr const char16_t* kTplProgramIsDefect = u"Program is defect";
// Raises kTplProgramIsDefect.
[[noreturn]] void RaiseProgramDefect();

enum class TTplOperandKind : uint8_t {
  Word,         // 16-bit unsigned
  Long,         // 32-bit signed
  JumpOffset,   // 32-bit signed, relative to the position after it
  Address,      // 32-bit absolute position, 0 for none
  String,       // 32-bit count and UTF-16 code units
  Literal,      // type code and value in place
  WordList,     // 16-bit count and that many words
};

struct TTplInstructionInfo {
  TTplPCode Code;
  const char16_t* Name;  // the code's name, as in the enumeration
  uint8_t OperandCount;
  TTplOperandKind Operands[3];
};

// Whether the compiler writes literals of that column-type code (the only ones code may hold).
bool IsTplLiteralType(int16_t Code);

// The row of an operation code, or null for a code outside the instruction set.
const TTplInstructionInfo* FindInstructionInfo(uint16_t Code);
// Every row, in code order.
const std::vector<TTplInstructionInfo>& InstructionTable();

// One decoded instruction.
struct TTplInstruction {
  int32_t Address = 0;  // of the operation code
  int32_t Next = 0;     // the position after the instruction (and after its operands)
  TTplPCode Code = tpcReturn;
  // Word, long and address operands in order; a word list gives its count, then its words.
  std::vector<int32_t> Operands;
  // A jump's target position (jumps only).
  int32_t JumpTarget = 0;
  // A string operand.
  String Text;
  // A literal's type code and the position of its value.
  int16_t LiteralType = 0;
  int32_t LiteralPosition = 0;
  // tpcPop that ends a SELECT INTO's assignment: the relation index that follows it.
  bool HasSelectTable = false;
  uint16_t SelectTable = 0;
};

// Walks code from a start position. Every malformed piece raises kTplProgramIsDefect: an unknown
// operation code, an operand or literal reaching past the end, a literal of a type the language
// has no value type for, tpcForEachNext not followed by tpcJump.
class TTplDecoder {
 public:
  // REQUIRES: Program outlives the decoder.
  explicit TTplDecoder(const TTPlProgram& Program, int32_t Start = 1);
  bool AtEnd() const { return FPosition > FProgram.Size(); }
  int32_t Position() const { return FPosition; }
  // Decodes the instruction at the position and moves past it.
  TTplInstruction Next();

 private:
  const TTPlProgram& FProgram;
  int32_t FPosition;
  bool FSelectPending = false;  // a tpcSelectInto waits for its store, pop and table word
  uint16_t FPreviousCode = 0;
};

// Whether the instruction may stand in the condition of a for-each loop or a SELECT INTO, which
// the interpreter runs row by row: pushes of literals, columns and variables, arithmetic,
// comparisons, and, or, not and the jumps that cut and and or short. The condition's code ends
// at the first other instruction (the loop's tpcForEachNext, the next statement's tpcLine).
bool IsRowConditionCode(uint16_t Code);

// Decodes the code from Start to its end and checks every jump and try address: a jump must
// land on an instruction start of that range or just after its end, a try address too (or be 0).
// Returns the instructions; raises kTplProgramIsDefect otherwise.
std::vector<TTplInstruction> DecodeProgram(const TTPlProgram& Program, int32_t Start = 1);

}  // namespace doz
