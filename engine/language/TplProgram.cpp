// TplProgram: the P-code buffer — growth, appending, patching, reading and saved states.
#include "engine/language/TplProgram.h"

#include <cstring>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"

namespace doz {

namespace {

// Zero bytes every block carries after its capacity, so that a literal's length prefix can be
// looked at before its size is checked against the code's end.
constexpr int32_t kReadSlack = 16;
// The largest header a literal value has before its characters (flag byte and a 4-byte prefix).
constexpr int32_t kLiteralHeaderMax = 5;

}  // namespace

TTPlProgram::TTPlProgram() : FSizeDelta(kTplProgramSizeDelta) {}

// A zero FSizeDelta makes Reserve allocate exactly the bytes needed, which suits a finished stream
// that is only loaded. The size test keeps the casts to int32_t from going negative; Reserve then
// applies its own, slightly lower limit.
TTPlProgram::TTPlProgram(std::string_view Tokens) : FSizeDelta(0) {
  if (Tokens.size() > 0x7FFFFFF0u) throw Exception(u"Token stream too large");
  uint8_t* Dest = Reserve(static_cast<int32_t>(Tokens.size()));
  if (!Tokens.empty()) std::memcpy(Dest, Tokens.data(), Tokens.size());
  FSize = static_cast<int32_t>(Tokens.size());
}

TTPlProgram::~TTPlProgram() = default;

// FBlocks owns the memory and FCode only points into its newest block, so both are dropped
// together. Every code pointer handed out earlier dangles after this call.
void TTPlProgram::Clear() {
  FSize = 0;
  FCapacity = 0;
  FCode = nullptr;
  FBlocks.clear();
  FUnits.Clear();
  FStateStack.clear();
}

// ---- units ----

void TTPlProgram::AddUnit(std::unique_ptr<TTplUnit> TplUnit) { FUnits.Add(TplUnit.release()); }

// Keeps the first Count units. A negative Count, or one at or above the current number, changes
// nothing.
void TTPlProgram::RemoveUnitsFrom(int32_t Count) {
  if (Count >= 0 && Count < FUnits.Count()) FUnits.SetCount(Count);
}

int32_t TTPlProgram::FindUnit(const String& Name) const {
  for (int32_t I = 0; I < FUnits.Count(); ++I)
    if (CompareTextFolded(FUnits[I]->Name(), Name) == 0) return I;
  return -1;
}

// Yields null when the unit at Index is of another kind, so callers must test the result. Index
// itself is not checked here.
TTplModule* TTPlProgram::GetModule(int32_t Index) const {
  return dynamic_cast<TTplModule*>(FUnits[Index]);
}

// The unit added last counts as the active one; the other Active methods build on this and return
// null if it has the wrong type or holds no entries yet.
TTplUnit* TTPlProgram::ActiveUnit() const {
  return FUnits.Count() > 0 ? FUnits[FUnits.Count() - 1] : nullptr;
}

TTplModule* TTPlProgram::ActiveModule() const { return dynamic_cast<TTplModule*>(ActiveUnit()); }

TTplJob* TTPlProgram::ActiveJob() const { return dynamic_cast<TTplJob*>(ActiveUnit()); }

TTplProcedure* TTPlProgram::ActiveProcedure() const {
  TTplModule* Module = ActiveModule();
  if (Module == nullptr || Module->ProcedureCount() == 0) return nullptr;
  return Module->GetProcedure(Module->ProcedureCount() - 1);
}

TTplBand* TTPlProgram::ActiveArea() const {
  TTplJob* Job = ActiveJob();
  if (Job == nullptr || Job->BandCount() == 0) return nullptr;
  return Job->GetBand(Job->BandCount() - 1);
}

// ---- growth ----

uint8_t* TTPlProgram::Reserve(int32_t Count) {
  // The sum is formed in 64 bits so that a large Count cannot overflow before the limit is tested.
  // FSize does not move here: the caller writes to the returned place and then advances FSize
  // itself.
  const int64_t Needed = static_cast<int64_t>(FSize) + Count;
  if (Needed > 0x7FFF0000) throw Exception(u"Program too large");
  // The null test gives even a zero-byte request on a fresh program a real block to point into.
  if (Needed > FCapacity || FCode == nullptr) {
    int64_t NewCapacity = Needed;
    if (FSizeDelta > 0) {
      // Whole growth steps, at least doubling, so that the blocks kept for old references add up
      // to no more than the current one.
      NewCapacity = std::max<int64_t>(Needed, 2 * static_cast<int64_t>(FCapacity));
      // Rounds up to a multiple of FSizeDelta. With a step of 4096, a full 4096-byte block and 4
      // more bytes needed, the doubling gives 8192, already a multiple; a first request for 2
      // bytes gives 4096.
      NewCapacity = (NewCapacity + FSizeDelta - 1) / FSizeDelta * FSizeDelta;
    }
    auto Block = std::make_unique<uint8_t[]>(static_cast<size_t>(NewCapacity + kReadSlack));
    std::memset(Block.get(), 0, static_cast<size_t>(NewCapacity + kReadSlack));
    if (FSize > 0) std::memcpy(Block.get(), FCode, static_cast<size_t>(FSize));
    FCode = Block.get();
    FCapacity = static_cast<int32_t>(NewCapacity);
    // Older blocks stay in FBlocks, so pointers into them remain readable, but they no longer see
    // later appends or patches.
    FBlocks.push_back(std::move(Block));
  }
  uint8_t* Dest = FCode + FSize;
  // Bytes past FSize may be left over from code removed by CutCode, so they are cleared before
  // reuse.
  std::memset(Dest, 0, static_cast<size_t>(Count));
  return Dest;
}

// ---- appending ----

void TTPlProgram::AppendPCode(uint16_t PCode) { AppendWord(PCode); }

void TTPlProgram::AppendWord(uint16_t Value) {
  TdwMemory::WriteUInt16(Reserve(2), 0, Value);
  FSize += 2;
}

void TTPlProgram::AppendTypeCode(int16_t TypeCode) { AppendWord(static_cast<uint16_t>(TypeCode)); }

void TTPlProgram::AppendLongInt(int32_t Value) {
  TdwMemory::WriteInt32(Reserve(4), 0, Value);
  FSize += 4;
}

void TTPlProgram::AppendString(const String& Value) {
  const auto Count = static_cast<int32_t>(Value.size());
  uint8_t* Dest = Reserve(4 + 2 * Count);
  TdwMemory::WriteInt32(Dest, 0, Count);
  for (int32_t I = 0; I < Count; ++I)
    TdwMemory::WriteUInt16(Dest, 4 + 2 * I, static_cast<uint16_t>(Value[static_cast<size_t>(I)]));
  FSize += 4 + 2 * Count;
}

// Returns the size before the append. Code addresses count from 1, so the first copied byte lies
// at the returned value plus 1.
int32_t TTPlProgram::AppendCode(std::string_view Code) {
  const int32_t Before = FSize;
  uint8_t* Dest = Reserve(static_cast<int32_t>(Code.size()));
  if (!Code.empty()) std::memcpy(Dest, Code.data(), Code.size());
  FSize += static_cast<int32_t>(Code.size());
  return Before;
}

void TTPlProgram::AppendLiteralValue(const TDozDataType& DataType, const TDozDataValue& DataValue) {
  AppendPCode(tpcPushLiteral);
  AppendTypeCode(DataType.ColumnType());
  const int32_t ValueSize = DataType.GetSize(DataValue);
  // The minimum leaves room for a full header even when the value reports a smaller size. Ref then
  // writes straight into the buffer, and FSize advances by the size Ref reports afterwards, not by
  // the amount reserved.
  uint8_t* Dest = Reserve(std::max(ValueSize, kLiteralHeaderMax));
  TDozDataValue Ref;
  DataType.SetReference(Ref, Dest);
  DataType.Assign(Ref, DataValue, DataType);
  FSize += DataType.GetSize(Ref);
  DataType.DoneValue(Ref);
}

// The stored type code is always the wide string one, whatever DataType says. An unassigned value
// is written as null and Value is ignored, so only header room is reserved; three assigned
// characters reserve 5 + 6 = 11 bytes.
void TTPlProgram::AppendStringLiteral(const TDozDataType& DataType, const String& Value,
                                      bool Assigned) {
  AppendPCode(tpcPushLiteral);
  AppendTypeCode(kColumnTypeWideString);
  const auto Bytes = static_cast<int32_t>(Assigned ? 2 * Value.size() : 0);
  uint8_t* Dest = Reserve(kLiteralHeaderMax + Bytes);
  TDozDataValue Ref;
  DataType.SetReference(Ref, Dest);
  if (Assigned)
    DataType.SetWideString(Ref, Value);
  else
    DataType.SetNull(Ref);
  FSize += DataType.GetSize(Ref);
  DataType.DoneValue(Ref);
}

void TTPlProgram::AppendInt64Value(const TDozDataType* /*DataType*/, int64_t Value, bool Assigned) {
  AppendPCode(tpcPushLiteral);
  AppendTypeCode(kColumnTypeBigInt);
  // One assigned flag byte followed by eight value bytes. The value is written even when the flag
  // is 0, so the literal has the same length either way.
  uint8_t* Dest = Reserve(9);
  TdwMemory::WriteUInt8(Dest, 0, Assigned ? 1 : 0);
  TdwMemory::WriteInt64(Dest, 1, Value);
  FSize += 9;
}

int32_t TTPlProgram::AppendJump(uint16_t PCode, int32_t Target) {
  AppendPCode(PCode);
  const int32_t A = FSize + 1;
  // The operand is relative to the byte after itself. With FSize 10, the opcode ends at 12 and the
  // operand takes addresses 13 to 16; a Target of 30 stores 30 - 13 - 4 = 13, and 17 + 13 is 30
  // again. The returned address lets UpdateJump fill in a target not yet known.
  AppendLongInt(Target - A - 4);
  return A;
}

// ---- patching ----

void TTPlProgram::UpdateJump(int32_t Address, int32_t TargetAddress) {
  SetLongInt(Address, TargetAddress - Address - 4);
}

void TTPlProgram::SetLongInt(int32_t Address, int32_t Value) {
  CheckRead(Address, 4);
  TdwMemory::WriteInt32(At(Address), 0, Value);
}

void TTPlProgram::ReplaceWord(int32_t Address, uint16_t Value) {
  CheckRead(Address, 2);
  TdwMemory::WriteUInt16(At(Address), 0, Value);
}

void TTPlProgram::ReplacePCode(int32_t& Position, uint16_t PCode) {
  ReplaceWord(Position, PCode);
  Position += 2;
}

// Address is a length here, the number of bytes to keep, not a position counted from 1. The code
// can only shrink, and the block stays allocated.
void TTPlProgram::CutCode(int32_t Address) {
  if (Address < 0 || Address > FSize) throw Exception(kTplEndOfProgram);
  FSize = Address;
}

// ---- reading ----

void TTPlProgram::EndOfProgram() { throw Exception(kTplEndOfProgram); }

void TTPlProgram::EndOfProgramReached() { throw Exception(kTplEndOfProgramReached); }

String TTPlProgram::ExtractString(int32_t& Position) const {
  const int32_t Count = ExtractLongInt(Position);
  // This rough bound rejects absurd counts before 2 * Count is computed, which could otherwise
  // overflow.
  if (Count < 0 || Count > (FSize / 2) + 1) throw Exception(kTplEndOfProgram);
  CheckRead(Position, 2 * Count);
  String Result(static_cast<size_t>(Count), u'\0');
  for (int32_t I = 0; I < Count; ++I)
    Result[static_cast<size_t>(I)] = static_cast<char16_t>(TdwMemory::ReadUInt16(At(Position), 2 * I));
  Position += 2 * Count;
  return Result;
}

void TTPlProgram::ExtractLiteral(int32_t& Position, const TDozDataType& DataType,
                                 TDozDataValue& DataValue) const {
  // The header bytes may lie in the slack after the code; the size decides whether they count.
  if (Position < 1 || Position > FSize) throw Exception(kTplEndOfProgram);
  DataType.SetReference(DataValue, const_cast<uint8_t*>(At(Position)));
  const int32_t ValueSize = DataType.GetSize(DataValue);
  // The last byte of the value must lie within the code: at Position 20 a 9-byte value ends at 28,
  // so FSize must be at least 28. On failure the reference is released and Position stays
  // unchanged.
  if (ValueSize <= 0 || static_cast<int64_t>(Position) + ValueSize - 1 > FSize) {
    DataType.DoneValue(DataValue);
    throw Exception(kTplEndOfProgram);
  }
  Position += ValueSize;
}

const uint8_t* TTPlProgram::ExtractCodePtr(int32_t& Position, int32_t Size) const {
  CheckRead(Position, Size);
  const uint8_t* Ptr = At(Position);
  Position += Size;
  return Ptr;
}

const uint8_t* TTPlProgram::GetCodePtr(int32_t Address) const {
  // FSize + 1, the address just past the last byte, is accepted, so a caller must not read there
  // without a further check.
  if (Address < 1 || Address > FSize + 1 || FCode == nullptr) throw Exception(kTplEndOfProgram);
  return At(Address);
}

std::string TTPlProgram::TokenStream() const {
  return FSize > 0 ? std::string(reinterpret_cast<const char*>(FCode), static_cast<size_t>(FSize))
                   : std::string();
}

// ---- saved states ----

void TTPlProgram::SaveState() {
  if (StateCount() >= kTplProgramStateDepth)
    throw EDozEngine(25, String(u"Expression nested too deeply"));
  FStateStack.push_back(FSize);
}

// Drops the code appended since the matching SaveState and removes that state. ClearState is the
// counterpart that removes the state but keeps the code; both do nothing when no state is saved.
void TTPlProgram::RestoreState() {
  if (FStateStack.empty()) return;
  CutCode(FStateStack.back());
  FStateStack.pop_back();
}

void TTPlProgram::ClearState() {
  if (!FStateStack.empty()) FStateStack.pop_back();
}

}  // namespace doz
