// DozCommon: the engine's error numbers and their message table, the exceptions that carry a
// number (EDozEngine, EDozCompilerError), the result convention of storage and catalog routines
// (0 or positive on success, the negated error number on failure), and the small definitions
// every engine layer shares: relation-index sets and vectors, the blob-data list, the split of a
// database location, the mapping between stored table encryption codes and cryptor methods, and
// the shared enumerations. The message table is the only process-wide state here; it is filled
// by LoadEngineMessages at start-up (or on first use) under its own lock.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- error numbers and messages ----

// Engine error numbers run from 1 to kEngineMessageCount; part of the interface.
constexpr int16_t kEngineMessageCount = 190;
// The non-critical internal error: already recorded by a deeper step, never recorded again.
constexpr int16_t kNonCriticalError = 9999;

// Fills the message table (idempotent). Called once at engine start-up; lookups also fill it
// on first use, so the table is never seen empty. Thread-safe.
void LoadEngineMessages();
// Empties the message table at engine shutdown; a later lookup fills it again. Thread-safe.
void FreeEngineMessages();

// The unformatted text of an engine error number: the fixed text for 9999, the table text for
// 1..190 (empty for a number without a text) and empty for any other number.
String EngineMessage(int16_t code);
// The text of `code` formatted with `args`; the unformatted text when the arguments don't fit.
String FormatEngineMessage(int16_t code, std::span<const FormatArg> args);

// An engine error: its number (Code) and the message built from the number's text.
class EDozEngine : public Exception {
 public:
  // The text of `code` formatted with `args`, or the unformatted text when they don't fit.
  EDozEngine(int16_t code, std::span<const FormatArg> args);
  EDozEngine(int16_t code, std::initializer_list<FormatArg> args);
  // `description` fills the text's first placeholder.
  EDozEngine(int16_t code, const String& description);

  // An engine error with `message` as its message, unchanged.
  static EDozEngine CreateMsg(int16_t code, const String& message);

  int16_t Code() const { return FCode; }

 protected:
  struct MessageTag {};
  EDozEngine(MessageTag, int16_t code, String message);

 private:
  int16_t FCode;
};

// A syntax error in an expression, procedural-language source or SQL, with its position.
class EDozCompilerError : public EDozEngine {
 public:
  // Message as EDozEngine(code, args); `lineNo` and `charNo` are 1-based.
  EDozCompilerError(int16_t code, const String& unitName, const String& line, int32_t lineNo,
                    int32_t charNo, std::span<const FormatArg> args);
  EDozCompilerError(int16_t code, const String& unitName, const String& line, int32_t lineNo,
                    int32_t charNo, std::initializer_list<FormatArg> args);

  const String& ErrorUnitName() const { return FErrorUnitName; }
  const String& ErrorLine() const { return FErrorLine; }
  int32_t ErrorLineNo() const { return FErrorLineNo; }
  int32_t ErrorCharNo() const { return FErrorCharNo; }

 private:
  String FErrorUnitName;  // module or unit in which the error lies
  String FErrorLine;      // text of the line (or expression) in error
  int32_t FErrorLineNo;
  int32_t FErrorCharNo;
};

// ---- results and raising ----

// Raises EDozEngine(code, description).
[[noreturn]] void RaiseEngineError(int16_t code, const String& description = String());
// Returns `result` when it is not an error (bit 15 clear); otherwise raises EDozEngine with
// number 9999, since the caller has already recorded the real error as the session's last error.
int16_t CheckEngineResult(int16_t result);
// Returns `result` when it is not an error; otherwise raises EDozEngine(-result, args).
int16_t CheckEngineResultFmt(int16_t result, std::span<const FormatArg> args);
int16_t CheckEngineResultFmt(int16_t result, std::initializer_list<FormatArg> args);

// ---- relation indexes ----

// The number of a relation in its session's catalog: 1..254 name a relation, 0 none, a negative
// value carries a negated engine error number.
using TDozRltnIdx = int16_t;
constexpr int kMaxRltnIdx = 254;

// A set of relation indexes: bit i stands for index i (32 bytes). Indexes 1..254 are used; an
// index outside 0..255 is never a member and is ignored by Include/Exclude.
using TDozRltnIdxSet = std::bitset<256>;

// Relation indexes in order; the first negative entry ends the used part (a full vector has none).
using TDozRltnIdxVector = std::array<TDozRltnIdx, kMaxRltnIdx>;

void IncludeRltnIdx(TDozRltnIdxSet& set, int idx);
void ExcludeRltnIdx(TDozRltnIdxSet& set, int idx);
bool RltnIdxInSet(const TDozRltnIdxSet& set, int idx);
TDozRltnIdxSet MakeRltnIdxSet(int idx);
void ClearRltnIdxSet(TDozRltnIdxSet& set);
// Sets exactly the indexes 1..254.
void FillRltnIdxSet(TDozRltnIdxSet& set);
// The set of all used indexes 1..254, built once.
const TDozRltnIdxSet& AllRltnIdxSet();
// {1..254} minus `set`.
TDozRltnIdxSet ComplementRltnIdxSet(const TDozRltnIdxSet& set);
// set := set + other.
void AddRltnIdxSet(TDozRltnIdxSet& set, const TDozRltnIdxSet& other);
bool IsEmptyRltnIdxSet(const TDozRltnIdxSet& set);
bool SameRltnIdxSet(const TDozRltnIdxSet& a, const TDozRltnIdxSet& b);

// 0-based position of `idx` in the used part of `vector` (up to the first negative entry);
// -1 when absent.
int IndexOfRltnIdx(const TDozRltnIdxVector& vector, int idx);
// Appends `idx` at position `count` and increments `count` unless the vector already holds it.
// A full vector (count of 254 or more) or a negative count is left unchanged.
void AddRltnIdxToVector(TDozRltnIdxVector& vector, int& count, int idx);
// The highest position (253 down to 0) whose entry is in `set`; 0 when none.
int LastRltnIdxInSet(const TDozRltnIdxVector& vector, const TDozRltnIdxSet& set);

// ---- blob data ----

// One blob or memo value held in memory for a column.
struct TDozBlobData {
  int32_t FieldNo = 0;
  AnsiString AnsiData;
  String WideData;
};
using TDozBlobDataList = std::vector<TDozBlobData>;

// Clears every entry (FieldNo 0, both texts empty); the list keeps its length.
void ClearBlobDataList(TDozBlobDataList& list);

// ---- database locations ----
// A location "database@server" is served by a remote session; one without "@" is local.

bool IsRemoteLocation(const String& location);
// The part after the first "@"; empty without one.
String ExtractLocationServer(const String& location);
// The part before the first "@"; the whole location without one.
String ExtractLocationDatabase(const String& location);

// ---- encryption methods ----

// The cryptor's method; the values are part of the interface.
enum TdwEncryptionMethod : uint8_t {
  emNone = 0,
  emProtection,
  emClassic1,
  emClassic5,
  emFast,
  emBlowfish,
  emRijndael
};

// The encryption code stored in table headers; the values are part of the stored format.
enum TDozEncryptionMethod : uint8_t {
  temDefault = 0,
  temNone,
  temProtection,
  temClassic,
  temFastEncrypt,
  temBlowfish,
  temRijndael
};

// The table code of a cryptor method, from the low 7 bits of `method`; temNone for other values.
TDozEncryptionMethod CryptorToTableMethod(uint8_t method);
// The cryptor method of a stored table code, from its low 7 bits; emNone for 0, 1 and others.
TdwEncryptionMethod TableToCryptorMethod(uint8_t code);

// ---- shared enumerations of the storage and catalog layers ----

enum TDozIsolationLevel : uint8_t { tilNone, tilDirtyRead, tilReadCommited, tilRepeatableRead };

enum TDozExpressionSyntax : uint8_t { tesZuvudOD, tesReradUVI };

enum TDozIndexFindOption : uint8_t {
  tifoExact,
  tifoNoOpen,
  tifoCreate,
  tifoNoReverse,
  tifoIncludeSpecial
};

// A set of TDozIndexFindOption (bit n for the option of ordinal n).
class TDozIndexFindOptions {
 public:
  constexpr TDozIndexFindOptions() = default;
  constexpr TDozIndexFindOptions(std::initializer_list<TDozIndexFindOption> options) {
    for (TDozIndexFindOption o : options) Include(o);
  }
  constexpr bool Contains(TDozIndexFindOption o) const { return (FBits >> o) & 1u; }
  constexpr TDozIndexFindOptions& Include(TDozIndexFindOption o) {
    FBits = static_cast<uint8_t>(FBits | (1u << o));
    return *this;
  }
  constexpr TDozIndexFindOptions& Exclude(TDozIndexFindOption o) {
    FBits = static_cast<uint8_t>(FBits & ~(1u << o));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint8_t Bits() const { return FBits; }
  friend constexpr bool operator==(TDozIndexFindOptions, TDozIndexFindOptions) = default;

 private:
  uint8_t FBits = 0;
};

// ---- named definitions ----

// Base of the named schema definitions (checks, keys, foreign keys, types, index definitions).
class TDozNamedDef {
 public:
  explicit TDozNamedDef(const String& name) : FName(name) {}
  virtual ~TDozNamedDef() = default;

  const String& Name() const { return FName; }
  void SetName(const String& name) { FName = name; }

  // A new, independent copy of the definition.
  virtual std::unique_ptr<TDozNamedDef> Clone() const = 0;

 protected:
  TDozNamedDef(const TDozNamedDef&) = default;
  TDozNamedDef& operator=(const TDozNamedDef&) = default;

 private:
  String FName;
};

}  // namespace doz
