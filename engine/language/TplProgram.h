// TplProgram: the compiled form of procedural-language code — a byte buffer of P-code and the
// list of units (modules and jobs) whose code it holds. The compiler appends instructions and
// operands and patches forward jumps; the interpreter reads them back by position. Expressions
// and conditions kept by the storage layer are the buffer's bytes alone (a token stream), which
// a read-only program wraps again.
//
// Layout (little-endian, packed; part of every stored token stream):
//   operation code, word, type code: 2 bytes; long integer and jump offset: 4 bytes (an offset
//   counts from the position just after it); string: a 32-bit character count, then that many
//   UTF-16 code units; literal: tpcPushLiteral, the type code, then the value in its type's
//   in-place form (integer literals: type 20, a flag byte 1 and the 8-byte value, 13 bytes).
// Positions are 1-based: position p is the p-th byte, the next append goes to Size() + 1.
//
// Growth keeps every byte in place: a buffer that must grow is copied into a larger block and the
// old block is kept until Clear, so a value that refers to a literal in the code (ExtractLiteral,
// GetCodePtr) stays readable while later code is appended. Reads never look past Size(): reading
// an operand beyond it raises "Unexpected end of program.", an operation code "Unexpected end of
// program reached..". A program belongs to one compiler or interpreter at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DozData.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"
#include "engine/language/TplObjects.h"
#include "engine/language/TplPCode.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The exact texts of reading past the end; part of the interface.
constexpr const char16_t* kTplEndOfProgram = u"Unexpected end of program.";
constexpr const char16_t* kTplEndOfProgramReached = u"Unexpected end of program reached..";

// The growth step of a program built empty, in bytes.
constexpr int32_t kTplProgramSizeDelta = 4096;
// How many sizes SaveState keeps.
constexpr int32_t kTplProgramStateDepth = 10;

class TTPlProgram {
 public:
  // ---- construction and units
  // An empty buffer (growth step 4096) with an empty unit list.
  TTPlProgram();
  // A program over a token stream: Size() is its length, no units, no growth step. Appending
  // still works (an evaluation may add code to it) and grows the buffer just enough.
  explicit TTPlProgram(std::string_view Tokens);
  ~TTPlProgram();
  TTPlProgram(const TTPlProgram&) = delete;
  TTPlProgram& operator=(const TTPlProgram&) = delete;

  int32_t Size() const { return FSize; }
  int32_t SizeDelta() const { return FSizeDelta; }
  // Size 0, every unit freed, saved states dropped.
  void Clear();

  // Appends a unit; the program owns it and it becomes the active unit.
  void AddUnit(std::unique_ptr<TTplUnit> TplUnit);
  // Frees the units from 0-based position Count on (a compilation that failed drops its unit).
  void RemoveUnitsFrom(int32_t Count);
  // The 0-based index of the first unit of that name (folded comparison), or -1.
  int32_t FindUnit(const String& Name) const;
  TTplUnit* GetUnit(int32_t Index) const { return FUnits[Index]; }
  // The unit at Index as a module; null when it is a job.
  TTplModule* GetModule(int32_t Index) const;
  int32_t UnitCount() const { return FUnits.Count(); }
  // The last unit added, or null.
  TTplUnit* ActiveUnit() const;
  // The active unit when it is a module / a job, else null.
  TTplModule* ActiveModule() const;
  TTplJob* ActiveJob() const;
  // The last procedure of the active module, or null.
  TTplProcedure* ActiveProcedure() const;
  // The last band of the active job, or null.
  TTplBand* ActiveArea() const;

  // ---- appending (each writes at Size() + 1 and advances Size())
  void AppendPCode(uint16_t PCode);
  void AppendWord(uint16_t Value);
  void AppendTypeCode(int16_t TypeCode);
  void AppendLongInt(int32_t Value);
  void AppendString(const String& Value);
  // The raw bytes; returns the size before appending.
  int32_t AppendCode(std::string_view Code);
  // tpcPushLiteral, DataType's column-type code, then DataValue (a value of DataType) written in
  // place through DataType.
  void AppendLiteralValue(const TDozDataType& DataType, const TDozDataValue& DataValue);
  // tpcPushLiteral, type code 18, then Value written in place through DataType (a UTF-16 string
  // type), or that type's null when Assigned is false.
  void AppendStringLiteral(const TDozDataType& DataType, const String& Value, bool Assigned);
  // tpcPushLiteral, type code 20, the assigned flag byte, the 8 value bytes (13 bytes in all).
  // DataType does not change the form.
  void AppendInt64Value(const TDozDataType* DataType, int64_t Value, bool Assigned);
  // The operation code and the offset Target - A - 4, where A is the offset's position, which is
  // returned. A forward jump passes Target 0 and is patched with UpdateJump.
  int32_t AppendJump(uint16_t PCode, int32_t Target);

  // ---- patching. REQUIRES: the bytes written lie inside 1..Size().
  // Writes TargetAddress - Address - 4 as the offset at Address.
  void UpdateJump(int32_t Address, int32_t TargetAddress);
  void SetLongInt(int32_t Address, int32_t Value);
  void ReplaceWord(int32_t Address, uint16_t Value);
  // Writes an operation code at Position and advances Position by 2.
  void ReplacePCode(int32_t& Position, uint16_t PCode);
  // Size becomes Address (0 <= Address <= Size()): every byte after it is discarded.
  void CutCode(int32_t Address);

  // ---- reading (Position is advanced past what is read)
  // The operation code at Position; "Unexpected end of program reached.." unless both bytes lie
  // inside 1..Size().
  // Inline, as the next few: the interpreter reads every instruction through them.
  uint16_t PeekPCode(int32_t Position) const {
    if (Position < 1 || static_cast<int64_t>(Position) + 1 > FSize) EndOfProgramReached();
    return TdwMemory::ReadUInt16(At(Position), 0);
  }
  uint16_t ExtractPCode(int32_t& Position) const {
    const uint16_t Code = PeekPCode(Position);
    Position += 2;
    return Code;
  }
  void RetractPCode(int32_t& Position) const { Position -= 2; }
  // Each raises "Unexpected end of program." when the bytes would reach beyond Size().
  uint16_t ExtractWord(int32_t& Position) const {
    CheckRead(Position, 2);
    const uint16_t Value = TdwMemory::ReadUInt16(At(Position), 0);
    Position += 2;
    return Value;
  }
  int16_t ExtractLiteralType(int32_t& Position) const { return static_cast<int16_t>(ExtractWord(Position)); }
  int32_t ExtractLongInt(int32_t& Position) const {
    CheckRead(Position, 4);
    const int32_t Value = TdwMemory::ReadInt32(At(Position), 0);
    Position += 4;
    return Value;
  }
  String ExtractString(int32_t& Position) const;
  // Makes DataValue refer to the literal's bytes in place (no copy) and advances by DataType's
  // size of that value. The reference stays valid until Clear (see the growth note above).
  void ExtractLiteral(int32_t& Position, const TDozDataType& DataType, TDozDataValue& DataValue) const;
  // The address of the byte at Position, whose Size bytes must lie inside the code; advances.
  const uint8_t* ExtractCodePtr(int32_t& Position, int32_t Size) const;
  // The address of the byte at Address (1 <= Address <= Size() + 1).
  const uint8_t* GetCodePtr(int32_t Address) const;
  // The first Size() bytes.
  std::string TokenStream() const;

  // ---- saved states (speculative compiling)
  // Pushes Size(); a trial nested deeper than kTplProgramStateDepth raises engine error 25.
  void SaveState();
  // Pops the saved size and cuts the code back to it.
  void RestoreState();
  // Pops the saved size and keeps the code.
  void ClearState();
  int32_t StateCount() const { return static_cast<int32_t>(FStateStack.size()); }

 private:
  // Makes room for Count more bytes after Size() (zeroed) and returns their address.
  uint8_t* Reserve(int32_t Count);
  // Raises "Unexpected end of program." unless Count bytes at Position lie inside 1..Size().
  void CheckRead(int32_t Position, int32_t Count) const {
    if (Position < 1 || Count < 0 || static_cast<int64_t>(Position) + Count - 1 > FSize) EndOfProgram();
  }
  [[noreturn]] static void EndOfProgram();
  [[noreturn]] static void EndOfProgramReached();
  uint8_t* At(int32_t Position) { return FCode + (Position - 1); }
  const uint8_t* At(int32_t Position) const { return FCode + (Position - 1); }

  int32_t FSizeDelta;
  uint8_t* FCode = nullptr;   // the current block; its allocated length is FCapacity + slack
  int32_t FCapacity = 0;
  int32_t FSize = 0;
  TdwObjectList<TTplUnit> FUnits{true};
  std::vector<int32_t> FStateStack;
  // Every block the buffer used; blocks it outgrew stay until Clear (see the growth note).
  std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
};

}  // namespace doz
