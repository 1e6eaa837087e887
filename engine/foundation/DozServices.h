// DozServices: the services object every engine session owns, through which each storage and
// table object of the session reaches the session's settings and services: its file systems,
// value stack and sorter, station identity, defaults for new files, the last error, the session
// log ("DozLog<station>_<nn>.txt" in the private directory, five generations), and hooks that
// the session layer installs to turn expression sources into calculation and condition objects
// and to find relations, so that the storage layers never depend on the layers above them.
//
// Also here: the abstract calculation and condition interfaces the storage layers evaluate
// expressions through (implemented by the expression layers), and the registration points of
// the start-up steps that belong to the layers above the foundation.
//
// A services object belongs to one session and is used by the thread working on that session;
// it takes no lock. Sits on the foundation (errors, encryption, file systems, value stack,
// sorter) and platform/os; touches the operating-system files of its session log only.
#pragma once
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozSorter.h"
#include "engine/foundation/DozValueStack.h"
#include "engine/foundation/dwEncryption.h"
#include "engine/foundation/dwFileSystem.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The value layer (DozData) and the index entry; only referred to here.
struct TDozDataValue;
class TDozDataType;
struct TDozLongIndexInfo;

// The number of an index slot of a relation, -1 to 50 (-1: none).
using TDozIndexNo = int8_t;

// ---- calculations and conditions ----

enum TDozPrepareOption : uint8_t {
  tpoLocalFormats,
  tpoCaseInsensitive,
  tpoUseJokers,
  tpoNativeJokers
};
// A set of TDozPrepareOption, bit n for the option of ordinal n. The storage layers always pass
// the empty set; the meaning of the options belongs to the expression layers.
using TDozPrepareOptions = std::bitset<4>;

// An expression that computes a value: a calculated column or a calculated index. Keeps its
// source text; an implementation of the expression layer does the rest. Call order the storage
// layers rely on:
//  - calculated column: Unprepare, SetTargetType(the column's type), Prepare(own relation, {}),
//    then ResultType (convertible to the column's type) and UsedRelations (relations that must
//    be readable); then
//    Calculate(RltnIdx, RecBuffer, CalcResult) per record written;
//  - calculated index: Prepare(own relation, {}), ResultType gives the key's kind and size (a
//    string makes the key variable-size), Unprepare once the definition is complete; then
//    Calculate(RltnIdx, RecBuffer, value referring to the entry's key) per record;
//  - owners never share one: column and index definitions Clone it when they are copied.
// Prepare raises EDozEngine or EDozCompilerError when the expression does not fit the relation.
class TDozCalculation {
 public:
  explicit TDozCalculation(const String& Source) : FSource(Source) {}
  virtual ~TDozCalculation() = default;
  TDozCalculation& operator=(const TDozCalculation&) = delete;

  // The syntax the source is written in.
  virtual TDozExpressionSyntax Kind() const = 0;
  const String& Source() const { return FSource; }
  // The relations the expression reads; empty until prepared.
  const TDozRltnIdxSet& UsedRelations() const { return FUsedRelations; }
  // The type of the result (a shared type object, not owned); null until prepared or forced.
  const TDozDataType* ResultType() const { return FResultType; }
  // Sets ResultType without preparing.
  void ForceResultType(const TDozDataType* DataType) { FResultType = DataType; }
  // The type of the column the result goes into, given before Prepare (null: none). A lone
  // text literal is then read as a value of that type, as the literal given for the column is
  // («n INTEGER DEFAULT '5'» is 5).
  const TDozDataType* TargetType() const { return FTargetType; }
  void SetTargetType(const TDozDataType* DataType) { FTargetType = DataType; }

  // An independent calculation of the same class and source.
  virtual std::unique_ptr<TDozCalculation> Clone() const = 0;
  // Binds the expression to the columns of relation RltnIdx; sets ResultType and UsedRelations.
  virtual void Prepare(TDozRltnIdx RltnIdx, TDozPrepareOptions Options) = 0;
  // Releases what Prepare bound.
  virtual void Unprepare() = 0;
  // True when both compute the same expression (an existing calculated index then serves).
  virtual bool IsSame(const TDozCalculation& OtherCalculation) const = 0;
  // The value for the records on which the relations involved are positioned.
  virtual void Calculate(TDozDataValue& CalcResult) = 0;
  // The value for one record buffer of relation RltnIdx. CalcResult may refer into an index
  // key; the result is then written there in the layout of ResultType.
  virtual void Calculate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer,
                         TDozDataValue& CalcResult) = 0;

 protected:
  // The base part of a copy: the source only; UsedRelations empty, ResultType none.
  TDozCalculation(const TDozCalculation& Other) : FSource(Other.FSource) {}

  TDozRltnIdxSet FUsedRelations;        // set by Prepare
  const TDozDataType* FResultType = nullptr;  // shared type object, not owned
  const TDozDataType* FTargetType = nullptr;  // shared type object, not owned

 private:
  String FSource;
};

// A condition over records: a check constraint or a filter. Call order the storage layers rely
// on: before a record is written, Admits(own relation, record buffer) for each check in list
// order; the first refusal rejects the write (engine error 167 with the source text), an
// engine error raised by the evaluation is reported with its own code. Definitions Clone it
// when they are copied.
class TDozCondition {
 public:
  explicit TDozCondition(const String& Source) : FSource(Source) {}
  virtual ~TDozCondition() = default;
  TDozCondition& operator=(const TDozCondition&) = delete;

  virtual TDozExpressionSyntax Syntax() const = 0;
  const String& Source() const { return FSource; }

  // An independent condition of the same class and source.
  virtual std::unique_ptr<TDozCondition> Clone() const = 0;
  // Binds the condition to the primary relation and the other relations it may read.
  virtual void Prepare(const TDozRltnIdxSet& AvailableRltnIdxs, TDozRltnIdx PrimaryRltnIdx,
                       TDozPrepareOptions Options) = 0;
  virtual void Unprepare() = 0;
  // The condition over the current records of the relations involved; RltnIdxs receives them.
  virtual bool Evaluate(TDozRltnIdxSet& RltnIdxs) = 0;
  // The condition over one record buffer of relation RltnIdx.
  virtual bool Evaluate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) = 0;
  // The index of relation RltnIdx that best restricts a search for the condition, with the
  // lower and upper key of the range written into the two entries; negative when none helps.
  virtual TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx RltnIdx,
                                             TDozLongIndexInfo& RangeLowerBound,
                                             TDozLongIndexInfo& RangeUpperBound) = 0;
  // Evaluate(RltnIdxs) with an emptied set. (An implementation that overrides Evaluate brings
  // this one back into its scope with `using TDozCondition::Evaluate;`.)
  bool Evaluate();
  // A check's verdict on one record buffer of relation RltnIdx: whether the record may be
  // written. By default the condition must hold (Evaluate); a condition whose outcome may be
  // unknown (SQL's) refuses only a false one, as SQL's CHECK does.
  virtual bool Admits(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) { return Evaluate(RltnIdx, RecBuffer); }

 protected:
  // The base part of a copy: the source.
  TDozCondition(const TDozCondition& Other) : FSource(Other.FSource) {}

 private:
  String FSource;
};

// ---- the services object ----

// Where a session's tables live.
enum TDozDatabaseType : uint8_t {
  dbtDbDirectory,  // tables as files of a directory
  dbtSingleFile,   // one compound database file
};

// Hooks the session layer installs (each bound to its own object).
// Relation index of the first open relation of that table name; 0 when none is open.
using TDozFindRltnIdxEvent = std::function<TDozRltnIdx(const String& TableName)>;
// The process-wide relation handle of a relation index of the session.
using TDozCalcRltnHdlEvent = std::function<int16_t(TDozRltnIdx RltnIdx)>;
// An unprepared calculation or condition of that syntax for the source; null for a syntax the
// session does not serve.
using TDozCalculationFactoryProc = std::function<std::unique_ptr<TDozCalculation>(
    TDozExpressionSyntax Kind, const String& Source)>;
using TDozConditionFactoryProc =
    std::function<std::unique_ptr<TDozCondition>(TDozExpressionSyntax Kind, const String& Source)>;
// Asked for the key of a table: fills Key (at most 256 characters) and answers 0 to have it
// tried; anything else gives up.
using TDozPasswordCallback =
    std::function<int32_t(int16_t SessionHdl, const String& TableName, String& Key)>;

// The session log's highest level; part of the interface.
constexpr int16_t kMaxLogLevel = 4;
// The generations of the session log that are kept; part of the interface.
constexpr int kLogGenerations = 5;

class TDozServices {
 public:
  // A closed session (no data file system) with the defaults; the private directory is the
  // system's temporary directory until set.
  explicit TDozServices(int16_t SessionHdl);
  // Frees the data and lock file systems, closes the log, frees the sorter and the stack.
  ~TDozServices();
  TDozServices(const TDozServices&) = delete;
  TDozServices& operator=(const TDozServices&) = delete;

  // ---- settings ----
  int16_t SessionHdl() const { return FSessionHdl; }
  // Whether column names are looked up case-sensitively (false).
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }
  // The decimal separator of the session's number texts (',').
  char16_t DecimalChar() const { return FDecimalChar; }
  void SetDecimalChar(char16_t Value) { FDecimalChar = Value; }
  // Whether searches may create missing indexes (true); the option set for index searches.
  bool AutoCreateIndexes() const { return FAutoCreateIndexes; }
  void SetAutoCreateIndexes(bool Value) { FAutoCreateIndexes = Value; }
  TDozIndexFindOptions AutoCreateIndexesOption() const;
  // The private directory, always with a trailing separator.
  const String& PrivateDir() const { return FPrivateDir; }
  // Stores Value, or the system's temporary directory when it is empty, with a trailing '/'.
  void SetPrivateDir(const String& Value);
  // The station number; a table that needs the lock file cannot be opened while it is 0.
  uint32_t StationId() const { return FStation; }
  void SetStationId(uint32_t Value) { FStation = Value; }
  const String& StationName() const { return FIDName; }
  void SetStationName(const String& Value) { FIDName = Value; }
  // The read-only and the network directories of the session's network parameters.
  const String& GetCD() const { return FGetCD; }
  void SetGetCD(const String& Value) { FGetCD = Value; }
  const String& NetDrv() const { return FNetDrv; }
  void SetNetDrv(const String& Value) { FNetDrv = Value; }
  TDozIsolationLevel IsolationLevel() const { return FIsolationLevel; }
  void SetIsolationLevel(TDozIsolationLevel Value) { FIsolationLevel = Value; }
  // Milliseconds that record-lock waits may last (0).
  int32_t LockingTimeout() const { return FLockingTimeout; }
  void SetLockingTimeout(int32_t Value) { FLockingTimeout = Value; }
  TDozDatabaseType DatabaseType() const { return FDataBaseType; }
  void SetDatabaseType(TDozDatabaseType Value) { FDataBaseType = Value; }
  const TDozPasswordCallback& PasswordCallback() const { return FPasswordCallback; }
  void SetPasswordCallback(TDozPasswordCallback Value) { FPasswordCallback = std::move(Value); }

  // Defaults for new files.
  int32_t DefBlobBlockSize = 512;  // block size of new memo and blob files
  int32_t DefIndPageSize = 4096;   // page size of new index files

  // ---- owned services ----
  TDozStack& Stack() { return *FStack; }
  TDozSorter& Sorter() { return *FSorter; }
  // The file systems of data and lock files (null until set; an open session is one whose data
  // file system is set) and of plain operating-system files (borrowed).
  TdwFileSystem* DataFileSystem() const { return FDataFileSystem; }
  TdwFileSystem* LockFileSystem() const { return FLockFileSystem.get(); }
  TdwFileSystem* OSFileSystem() const { return FOSFileSystem; }
  // Makes the services the owner of Value (frees the one held before).
  void SetDataFileSystem(std::unique_ptr<TdwFileSystem> Value);
  // Borrows Value, which the caller keeps alive while it is set (sessions of one database share
  // the file system of its registry entry); frees an owned one held before. Null clears it.
  void SetDataFileSystem(TdwFileSystem* Value);
  void SetLockFileSystem(std::unique_ptr<TdwFileSystem> Value);
  void SetOSFileSystem(TdwFileSystem* Value) { FOSFileSystem = Value; }
  // The OS file system for a table in a directory (Directory not empty once a trailing
  // separator is removed), else the data file system (a table inside the single database file).
  TdwFileSystem* DetermineFileSystem(const String& Directory) const;

  // ---- the last error ----
  int16_t LastErrorCode() const { return FLastErrorCode; }
  const String& LastErrorMsg() const { return FLastErrorMsg; }
  const String& LastErrorUnitName() const { return FLastErrorUnitName; }
  const String& LastErrorLine() const { return FLastErrorLine; }
  uint16_t LastErrorLineNo() const { return FLastErrorLineNo; }
  uint16_t LastErrorPos() const { return FLastErrorPos; }
  // Code 0, message, line and position cleared; the unit name and line number stay.
  void ClearLastError();
  // None of these raises. Each answers the negated recorded code (as 16 bits), so a storage
  // routine can end with `return Services.SetLastError(...)`. Code 9999 (already recorded by a
  // deeper step) changes nothing and answers the negated current code.
  // Records the table text of Code formatted with Description; "Invalid error message: " + the
  // table text when its placeholders do not fit.
  int16_t SetLastError(int16_t Code, const String& Description);
  // The same with an argument array.
  int16_t SetLastError(int16_t Code, std::span<const FormatArg> Args);
  int16_t SetLastError(int16_t Code, std::initializer_list<FormatArg> Args);
  // An engine exception: a compiler error with its position, any other with its message.
  int16_t SetLastError(const EDozEngine& Exc);
  // Code and message, then unit name, line (tabs made blanks), line number and position.
  int16_t SetLastCompilerError(const EDozCompilerError& Exc);
  // SetLastError(Code, Description), then the line (Expression, tabs made blanks) and the
  // position. Overwrite has no effect.
  int16_t SetLastErrorPos(int16_t Code, const String& Description, uint16_t Position,
                          const String& Expression, bool Overwrite);
  // StoreLastError(Code, Msg), then line and position as SetLastErrorPos.
  int16_t SetLastErrorMsgPos(int16_t Code, const String& Msg, uint16_t Position,
                             const String& Expression);
  // Records Code and Msg as they are and logs them at level 2 (not error 19, which searches
  // end with as a matter of course).
  int16_t StoreLastError(int16_t Code, const String& Msg);
  // The recorded error as an exception for the caller to raise after cleaning up; null when no
  // error (code 0 or below) is recorded.
  std::unique_ptr<EDozEngine> CreateLastErrorExc() const;

  // ---- expressions and relations (through the installed hooks) ----
  const TDozFindRltnIdxEvent& OnFindRltnIdx() const { return FOnFindRltnIdx; }
  void SetOnFindRltnIdx(TDozFindRltnIdxEvent Value) { FOnFindRltnIdx = std::move(Value); }
  const TDozCalcRltnHdlEvent& OnCalcRltnHdl() const { return FOnCalcRltnHdl; }
  void SetOnCalcRltnHdl(TDozCalcRltnHdlEvent Value) { FOnCalcRltnHdl = std::move(Value); }
  const TDozCalculationFactoryProc& OnCreateCalculation() const { return FOnCreateCalculation; }
  void SetOnCreateCalculation(TDozCalculationFactoryProc Value) {
    FOnCreateCalculation = std::move(Value);
  }
  const TDozConditionFactoryProc& OnCreateCondition() const { return FOnCreateCondition; }
  void SetOnCreateCondition(TDozConditionFactoryProc Value) {
    FOnCreateCondition = std::move(Value);
  }
  // The hook's object; null when no hook is installed or the hook serves no such syntax.
  std::unique_ptr<TDozCalculation> CreateCalculation(TDozExpressionSyntax Kind,
                                                     const String& Source) const;
  std::unique_ptr<TDozCondition> CreateCondition(TDozExpressionSyntax Kind,
                                                 const String& Source) const;
  // The syntax chosen by table level: up to level 4 always tesZuvudOD with the source as it
  // stands; from level 5 tesZuvudOD without the '@' for a source starting with '@', else
  // tesReradUVI.
  std::unique_ptr<TDozCalculation> CreateCalculation(const String& Source, int TableLevel) const;
  std::unique_ptr<TDozCondition> CreateCondition(const String& Source, int TableLevel) const;
  // The text to store for the object (the inverse of the two above): the source up to level 4;
  // from level 5 '@' + source for tesZuvudOD and the source for tesReradUVI.
  static String GetCalculationDef(const TDozCalculation& Calculation, int TableLevel);
  static String GetConditionDef(const TDozCondition& Condition, int TableLevel);
  // The installed hooks' answers; 0 when no hook is installed.
  TDozRltnIdx FindRltnIdx(const String& TableName) const;
  int16_t CalcRltnHdl(TDozRltnIdx RltnIdx) const;

  // ---- encryption and key helpers ----
  // A new encryption object of a table, or null: null when Method is not temNone and Key is
  // empty; temNone a non-encrypting object; temProtection null; temClassic the fast encryption
  // keyed by HashKeyText of the whole Key from level 4 on, below by that of the text after the
  // last ';' (null without one); temFastEncrypt fast encryption of HashKeyText(Key);
  // temBlowfish and temRijndael with Key as pass phrase; temDefault and others null.
  static std::unique_ptr<TDozEncryption> CreateEncryption(TDozEncryptionMethod EncryptionMethod,
                                                          const String& Key, int Level);
  // Len characters 127: a value that sorts after every ordinary string (Unicode has no effect).
  static AnsiString MaximumStringL(int Len);
  static String MaximumStringW(int Len, bool Unicode);

  // ---- the session log ----
  int16_t LogLevel() const { return FLogLevel; }
  // From 0 to a positive level: rotates the generations of "DozLog<station>_<nn>.txt" in the
  // private directory (_05 deleted, _04.._01 moved up one), creates _01 and sets the level
  // (at most 4); error 3 and level 0 when _01 cannot be created. To 0 or below from an open
  // log: closes it. Otherwise the level clamped to 0..4. Answers 0 or the negated error.
  int16_t SetLogLevel(int16_t Value);
  // The file name of generation Generation (1..5) of this session's log.
  String LogFileName(int Generation) const;
  // Writes one line when the log level is above 0 and not below Level: date and time
  // right-aligned in 12, Level in 2, SubSystem in 20, then MsgText. Never raises: a failed write
  // is dropped, so that recording an error cannot itself fail.
  void LogMessage(int16_t Level, const String& SubSystem, const String& MsgText);

 private:
  void CloseLogFile();

  int16_t FSessionHdl;
  bool FCaseSensitive = false;
  char16_t FDecimalChar = u',';
  bool FAutoCreateIndexes = true;
  String FPrivateDir;
  uint32_t FStation = 0;
  String FIDName;
  String FGetCD;
  String FNetDrv;
  TDozIsolationLevel FIsolationLevel = tilNone;
  std::unique_ptr<TDozStack> FStack;
  std::unique_ptr<TDozSorter> FSorter;  // keeps its states on FStack
  TDozDatabaseType FDataBaseType = dbtDbDirectory;
  std::unique_ptr<TdwFileSystem> FOwnedDataFileSystem;  // null while borrowing
  TdwFileSystem* FDataFileSystem = nullptr;            // FOwnedDataFileSystem or the borrowed one
  std::unique_ptr<TdwFileSystem> FLockFileSystem;
  TdwFileSystem* FOSFileSystem = nullptr;  // borrowed
  int16_t FLastErrorCode = 0;
  String FLastErrorMsg;
  String FLastErrorUnitName;
  String FLastErrorLine;
  uint16_t FLastErrorLineNo = 0;
  uint16_t FLastErrorPos = 0;
  int32_t FLockingTimeout = 0;
  os::FileHandle FLogFile = os::kInvalidHandle;  // the session log, owned
  int64_t FLogFilePos = 0;                       // where its next line goes
  int16_t FLogLevel = 0;
  TDozFindRltnIdxEvent FOnFindRltnIdx;
  TDozCalcRltnHdlEvent FOnCalcRltnHdl;
  TDozCalculationFactoryProc FOnCreateCalculation;
  TDozConditionFactoryProc FOnCreateCondition;
  TDozPasswordCallback FPasswordCallback;
};

// ---- start-up steps of the layers above the foundation ----
// Engine start-up runs its steps in one fixed order, but some belong to layers this one may not
// call: the expression language, the session and handle interface, the data-access components.
// Each of those layers registers its step here before the engine is started; start-up and
// shutdown run them at their places in the order. A step nobody registered does nothing.
enum class TDozUpperStartupStep : uint8_t {
  DataFuncs,        // RegisterDataFuncs / FreeDataFuncs
  TplLibrary,       // the procedural-language library: create / free
  CursorHandles,    // InitCursorHandleLock / FreeCursorHandles
  TplDatabase,      // InitTplDatabase / nothing
  HandleInterface,  // the flat handle interface: handle table, texts, statement list
  RamTextFiles,     // RegisterRamTextFile / EraseRamTextFiles
  SystemLibrary,    // RegisterSystemLibrary / nothing
  PrintAdapter,     // CreatePrintAdapter / FreePrintAdapter
  DatabaseList,     // InitDatabaseList / FreeDatabaseList
};
constexpr int kUpperStartupStepCount = 9;

using TDozEngineStepProc = std::function<void()>;
// Installs the start-up and shutdown procedures of Step (either may be empty), replacing an
// earlier registration. Call before the engine is started, from the main thread.
void RegisterUpperStartupStep(TDozUpperStartupStep Step, TDozEngineStepProc StartUp,
                              TDozEngineStepProc ShutDown);
// Removes the registration of Step (it counts as not started afterwards).
void UnregisterUpperStartupStep(TDozUpperStartupStep Step);
// Runs the start-up of Step unless it has already run; true when it ran now.
bool RunUpperStartupStep(TDozUpperStartupStep Step);
// Runs the shutdown of Step when its start-up ran, and marks it not started; true when it ran.
bool RunUpperShutdownStep(TDozUpperStartupStep Step);

}  // namespace doz
