/*
 * Holds one session's settings, file systems, last error and log, and keeps a process-wide table
 * of start-up steps for higher layers. The error setters end in StoreLastError, which records code
 * and message, may write a log line, and answers the negated code for a storage routine to return
 * as is. LogMessage drops its text until SetLogLevel has moved from 0 to a positive level and
 * opened the file. Expression text passes through ChooseSyntax when read and StoredDefinition when
 * saved, while installed hooks build the objects. A step's shutdown runs only after its start-up
 * has finished.
 */
#include "engine/foundation/DozServices.h"

#include <algorithm>
#include <array>

#include "engine/foundation/dwPaths.h"
#include "platform/runtime/DateTime.h"

namespace doz {

namespace {

constexpr char16_t kProceduralPrefix = u'@';  // marks a procedural-language source from level 5
constexpr int kFirstLevelWithSqlSyntax = 5;
constexpr int16_t kRecordNotFound = 19;   // recorded, but never logged
constexpr int16_t kErrorWritingFile = 3;  // "Error while writing to file \"%s\""
constexpr int16_t kErrorLogLevel = 2;     // the log level of recorded errors
constexpr int16_t kServicesLogLevel = 1;  // the log level of opening and closing the log

String TabsToBlanks(const String& Text) {
  return StringReplace(Text, u"\t", u" ", rfReplaceAll);
}

// The syntax of an expression source stored in a table of TableLevel, and the source text
// without its syntax mark.
TDozExpressionSyntax ChooseSyntax(const String& Source, int TableLevel, String& Text) {
  // Below level 5 a leading '@' is ordinary text: "@x" at level 4 stays "@x", while at level 5 it
  // becomes "x" with tesZuvudOD, and a plain "x" there gives tesReradUVI.
  if (TableLevel < kFirstLevelWithSqlSyntax) {
    Text = Source;
    return tesZuvudOD;
  }
  if (!Source.empty() && Source[0] == kProceduralPrefix) {
    Text = Source.substr(1);
    return tesZuvudOD;
  }
  Text = Source;
  return tesReradUVI;
}

// The inverse of ChooseSyntax: the text to store for an object of Kind with Source.
String StoredDefinition(TDozExpressionSyntax Kind, const String& Source, int TableLevel) {
  // Without the mark, a tesZuvudOD source saved at level 5 would be read back by ChooseSyntax as
  // tesReradUVI.
  if (TableLevel >= kFirstLevelWithSqlSyntax && Kind == tesZuvudOD)
    return kProceduralPrefix + Source;
  return Source;
}

}  // namespace

// ---- calculations and conditions ----

bool TDozCondition::Evaluate() {
  TDozRltnIdxSet RltnIdxs;
  return Evaluate(RltnIdxs);
}

// ---- the services object ----

TDozServices::TDozServices(int16_t SessionHdl)
    : FSessionHdl(SessionHdl),
      FStack(std::make_unique<TDozStack>()),
      FSorter(std::make_unique<TDozSorter>(FStack.get())) {
  SetPrivateDir(String());
}

TDozServices::~TDozServices() {
  // A null pointer selects the borrowing overload, which clears the pointer and frees an owned
  // file system but leaves a borrowed one alone.
  SetDataFileSystem(nullptr);
  FLockFileSystem.reset();
  SetLogLevel(0);
  // The sorter was built with a raw pointer to the stack, so it has to go first.
  FSorter.reset();
  FStack.reset();
}

TDozIndexFindOptions TDozServices::AutoCreateIndexesOption() const {
  return FAutoCreateIndexes ? TDozIndexFindOptions{tifoCreate} : TDozIndexFindOptions{};
}

void TDozServices::SetPrivateDir(const String& Value) {
  FPrivateDir = Value.empty() ? os::GetTempPath() : NormalizePathDelimiters(Value);
  // LogFileName appends the file name directly to this value, so the separator must be there:
  // "/tmp" becomes "/tmp/", and "/tmp/" stays as it is.
  if (FPrivateDir.empty() || !IsPathDelimiter(FPrivateDir.back())) FPrivateDir += u'/';
}

void TDozServices::SetDataFileSystem(std::unique_ptr<TdwFileSystem> Value) {
  // The raw pointer is taken before the move, because Value is null afterwards. The assignment
  // below then frees the file system owned before.
  FDataFileSystem = Value.get();
  FOwnedDataFileSystem = std::move(Value);
}

void TDozServices::SetDataFileSystem(TdwFileSystem* Value) {
  // Lending the owned object back keeps it owned rather than freeing it under the caller.
  if (Value != nullptr && Value == FOwnedDataFileSystem.get()) return;
  FDataFileSystem = Value;
  FOwnedDataFileSystem.reset();
}

void TDozServices::SetLockFileSystem(std::unique_ptr<TdwFileSystem> Value) {
  FLockFileSystem = std::move(Value);
}

TdwFileSystem* TDozServices::DetermineFileSystem(const String& Directory) const {
  // One trailing separator is ignored: "data/" counts as 4 characters and selects the OS file
  // system, while "" and "/" count as 0 and select the data file system.
  size_t Length = Directory.size();
  if (Length > 0 && IsPathDelimiter(Directory.back())) --Length;
  return Length > 0 ? FOSFileSystem : FDataFileSystem;
}

// ---- the last error ----

void TDozServices::ClearLastError() {
  FLastErrorCode = 0;
  FLastErrorMsg.clear();
  FLastErrorLine.clear();
  FLastErrorPos = 0;
}

int16_t TDozServices::SetLastError(int16_t Code, const String& Description) {
  const FormatArg Arg(Description);
  return SetLastError(Code, std::span<const FormatArg>(&Arg, 1));
}

int16_t TDozServices::SetLastError(int16_t Code, std::span<const FormatArg> Args) {
  // This code means that a deeper step has already recorded the error, so no message is looked up
  // and StoreLastError answers the earlier code.
  if (Code == kNonCriticalError) return StoreLastError(Code, String());
  const String Text = EngineMessage(Code);
  String Msg;
  if (!TryFormat(Text, Args, Msg)) Msg = u"Invalid error message: " + Text;
  return StoreLastError(Code, Msg);
}

int16_t TDozServices::SetLastError(int16_t Code, std::initializer_list<FormatArg> Args) {
  return SetLastError(Code, std::span<const FormatArg>(Args.begin(), Args.size()));
}

int16_t TDozServices::SetLastError(const EDozEngine& Exc) {
  // The derived type is tested first; the general path below would keep only code and message and
  // lose the unit name, line and position.
  if (auto* CompilerError = dynamic_cast<const EDozCompilerError*>(&Exc))
    return SetLastCompilerError(*CompilerError);
  return StoreLastError(Exc.Code(), Exc.Message());
}

int16_t TDozServices::SetLastCompilerError(const EDozCompilerError& Exc) {
  StoreLastError(Exc.Code(), Exc.Message());
  FLastErrorUnitName = Exc.ErrorUnitName();
  FLastErrorLine = TabsToBlanks(Exc.ErrorLine());
  FLastErrorLineNo = static_cast<uint16_t>(Exc.ErrorLineNo());
  FLastErrorPos = static_cast<uint16_t>(Exc.ErrorCharNo());
  return static_cast<int16_t>(-FLastErrorCode);
}

int16_t TDozServices::SetLastErrorPos(int16_t Code, const String& Description, uint16_t Position,
                                      const String& Expression, bool /*Overwrite*/) {
  // The log line is written inside this call, so it carries the code and message but not the
  // expression or position stored afterwards.
  int16_t Result = SetLastError(Code, Description);
  FLastErrorLine = TabsToBlanks(Expression);
  FLastErrorPos = Position;
  return Result;
}

int16_t TDozServices::SetLastErrorMsgPos(int16_t Code, const String& Msg, uint16_t Position,
                                         const String& Expression) {
  int16_t Result = StoreLastError(Code, Msg);
  FLastErrorLine = TabsToBlanks(Expression);
  FLastErrorPos = Position;
  return Result;
}

int16_t TDozServices::StoreLastError(int16_t Code, const String& Msg) {
  // With error 3 recorded the answer is -3, and a following kNonCriticalError leaves the fields
  // alone and answers -3 again. After ClearLastError the same call answers 0.
  if (Code != kNonCriticalError) {
    FLastErrorCode = Code;
    FLastErrorMsg = Msg;
    if (Code != kRecordNotFound) LogMessage(kErrorLogLevel, Format(u"Error %d", {Code}), Msg);
  }
  return static_cast<int16_t>(-FLastErrorCode);
}

std::unique_ptr<EDozEngine> TDozServices::CreateLastErrorExc() const {
  // The exception carries code and message only. Even for a recorded compiler error it is a plain
  // EDozEngine, and the position stays readable through the LastError getters.
  if (FLastErrorCode <= 0) return nullptr;
  return std::make_unique<EDozEngine>(EDozEngine::CreateMsg(FLastErrorCode, FLastErrorMsg));
}

// ---- expressions and relations ----

std::unique_ptr<TDozCalculation> TDozServices::CreateCalculation(TDozExpressionSyntax Kind,
                                                                 const String& Source) const {
  // Calling an empty std::function would throw, so a hook that is not installed is answered with
  // null here, and with 0 in FindRltnIdx and CalcRltnHdl.
  return FOnCreateCalculation ? FOnCreateCalculation(Kind, Source) : nullptr;
}

std::unique_ptr<TDozCondition> TDozServices::CreateCondition(TDozExpressionSyntax Kind,
                                                             const String& Source) const {
  return FOnCreateCondition ? FOnCreateCondition(Kind, Source) : nullptr;
}

std::unique_ptr<TDozCalculation> TDozServices::CreateCalculation(const String& Source,
                                                                 int TableLevel) const {
  String Text;
  TDozExpressionSyntax Kind = ChooseSyntax(Source, TableLevel, Text);
  return CreateCalculation(Kind, Text);
}

std::unique_ptr<TDozCondition> TDozServices::CreateCondition(const String& Source,
                                                             int TableLevel) const {
  String Text;
  TDozExpressionSyntax Kind = ChooseSyntax(Source, TableLevel, Text);
  return CreateCondition(Kind, Text);
}

String TDozServices::GetCalculationDef(const TDozCalculation& Calculation, int TableLevel) {
  return StoredDefinition(Calculation.Kind(), Calculation.Source(), TableLevel);
}

String TDozServices::GetConditionDef(const TDozCondition& Condition, int TableLevel) {
  return StoredDefinition(Condition.Syntax(), Condition.Source(), TableLevel);
}

TDozRltnIdx TDozServices::FindRltnIdx(const String& TableName) const {
  return FOnFindRltnIdx ? FOnFindRltnIdx(TableName) : 0;
}

int16_t TDozServices::CalcRltnHdl(TDozRltnIdx RltnIdx) const {
  return FOnCalcRltnHdl ? FOnCalcRltnHdl(RltnIdx) : 0;
}

// ---- encryption and key helpers ----

std::unique_ptr<TDozEncryption> TDozServices::CreateEncryption(
    TDozEncryptionMethod EncryptionMethod, const String& Key, int Level) {
  // The cases below can rely on a non-empty key; only temNone gets through without one.
  if (EncryptionMethod != temNone && Key.empty()) return nullptr;
  switch (EncryptionMethod) {
    case temNone:
      return std::make_unique<TDozNoEncryption>();
    case temClassic: {
      if (Level >= 4) return std::make_unique<TDozFastEncryption>(HashKeyText(Key));
      // Below level 4 the last semicolon counts: "a;b;c" is keyed by "c", and "abc" gives null.
      // From level 4 on, "a;b;c" is hashed whole.
      size_t Semicolon = Key.rfind(u';');
      if (Semicolon == String::npos) return nullptr;
      return std::make_unique<TDozFastEncryption>(HashKeyText(Key.substr(Semicolon + 1)));
    }
    case temFastEncrypt:
      return std::make_unique<TDozFastEncryption>(HashKeyText(Key));
    case temBlowfish:
      return std::make_unique<TDozBlowfishEncryption>(Key);
    case temRijndael:
      return std::make_unique<TDozRijndaelEncryption>(Key);
    case temProtection:  // password protection only: the pages stay plain
    case temDefault:
    default:
      return nullptr;
  }
}

AnsiString TDozServices::MaximumStringL(int Len) {
  // A negative Len converted to size_t would become a huge length, so it is raised to 0 and gives
  // an empty string.
  return AnsiString(static_cast<size_t>(std::max(Len, 0)), '\x7F');
}

String TDozServices::MaximumStringW(int Len, bool /*Unicode*/) {
  return String(static_cast<size_t>(std::max(Len, 0)), u'\x7F');
}

// ---- the session log ----

String TDozServices::LogFileName(int Generation) const {
  // Station 7 and generation 1 give "DozLog7_01.txt" in the private directory.
  return FPrivateDir + Format(u"DozLog%d_%.2d.txt", {FStation, Generation});
}

int16_t TDozServices::SetLogLevel(int16_t Value) {
  if (FLogLevel == 0 && Value > 0) {
    // Make room for generation 01: the oldest goes, the others move up one. A generation that
    // does not exist is simply skipped.
    for (int Generation = kLogGenerations; Generation >= 1; --Generation) {
      // Counting down keeps each target name free: 05 is deleted before 04 moves to 05, and so on
      // until 01 has moved to 02. Counting up would move 01 onto a 02 that is still in place.
      String Name = LogFileName(Generation);
      if (!IsExistingFile(Name)) continue;
      if (Generation == kLogGenerations)
        os::DeleteFile(Name);
      else
        os::MoveFile(Name, LogFileName(Generation + 1));
    }
    String Name = LogFileName(1);
    os::FileHandle Handle =
        os::CreateFile(Name, os::kAccessWrite, os::kShareRead, os::CreateDisposition::CreateAlways);
    // The level is still 0 here, so recording this error does not try to write to the log that
    // failed to open.
    if (Handle == os::kInvalidHandle) return SetLastError(kErrorWritingFile, Name);
    FLogFile = Handle;
    FLogFilePos = 0;
    // Handle, position and level must be set before the first LogMessage, which drops its text
    // while the level is 0 or the handle invalid. A request for 9 is stored as 4.
    FLogLevel = std::min(Value, kMaxLogLevel);
    LogMessage(kServicesLogLevel, u"Services", u"RuzozAZ log file opened");
    return 0;
  }
  if (FLogLevel > 0 && Value <= 0) {
    // The closing line has to be written while the file is still open and the level still
    // positive.
    LogMessage(kServicesLogLevel, u"Services", u"RuzozAZ log file closed");
    CloseLogFile();
    FLogLevel = 0;
    return 0;
  }
  // Reached when the log stays open or stays closed, so only the threshold changes and no
  // generations move: 2 to 7 gives 4, and 0 to -2 gives 0.
  FLogLevel = std::clamp<int16_t>(Value, 0, kMaxLogLevel);
  return 0;
}

void TDozServices::CloseLogFile() {
  if (FLogFile != os::kInvalidHandle) os::CloseFile(FLogFile);
  FLogFile = os::kInvalidHandle;
  FLogFilePos = 0;
}

void TDozServices::LogMessage(int16_t Level, const String& SubSystem, const String& MsgText) {
  // A line passes when its level is at most the session's: at log level 1 the opening and closing
  // lines are written, but recorded errors, at level 2, are not.
  if (FLogLevel <= 0 || FLogLevel < Level || FLogFile == os::kInvalidHandle) return;
  // A text file of this system: UTF-8 lines ending in LF, written straight to the file so that
  // a reader sees every line at once.
  const std::string Line =
      ToUtf8(Format(u"%12s%2d%20s%s", {DateTimeToStr(Now()), Level, SubSystem, MsgText})) + "\n";
  // The length is counted in UTF-8 bytes, not characters, because it also advances the file
  // position.
  const int32_t Count = static_cast<int32_t>(Line.size());
  // The position moves on only after a complete write, so the next line overwrites whatever a
  // short one left behind.
  if (os::WriteAt(FLogFile, FLogFilePos, Line.data(), Count) == Count) FLogFilePos += Count;
}

// ---- start-up steps of the layers above the foundation ----

namespace {

// One slot of the step table. Registered is kept apart from the procedures because both may be
// empty and the step still counts as registered.
struct TUpperStep {
  TDozEngineStepProc StartUp;
  TDozEngineStepProc ShutDown;
  bool Registered = false;
  bool Started = false;
};

// Filled before start-up and used by start-up and shutdown, all on the main thread.
std::array<TUpperStep, kUpperStartupStepCount>& UpperSteps() {
  // Built on the first call, so the table exists whenever a layer registers, even during static
  // initialisation.
  static std::array<TUpperStep, kUpperStartupStepCount> Steps;
  return Steps;
}

TUpperStep& UpperStep(TDozUpperStartupStep Step) {
  // The enumerator's ordinal is the index, so kUpperStartupStepCount must grow with the enum; at()
  // throws for a step beyond the table.
  return UpperSteps().at(static_cast<size_t>(Step));
}

}  // namespace

void RegisterUpperStartupStep(TDozUpperStartupStep Step, TDozEngineStepProc StartUp,
                              TDozEngineStepProc ShutDown) {
  TUpperStep& Entry = UpperStep(Step);
  Entry.StartUp = std::move(StartUp);
  Entry.ShutDown = std::move(ShutDown);
  // Started is left as it was, so replacing the entry of a step that has already run means its
  // shutdown will use the new procedure.
  Entry.Registered = true;
}

void UnregisterUpperStartupStep(TDozUpperStartupStep Step) {
  // Resetting the slot clears Started too, so a later RunUpperShutdownStep answers false and calls
  // nothing.
  UpperStep(Step) = TUpperStep{};
}

bool RunUpperStartupStep(TDozUpperStartupStep Step) {
  TUpperStep& Entry = UpperStep(Step);
  if (!Entry.Registered || Entry.Started) return false;
  if (Entry.StartUp) Entry.StartUp();
  // If StartUp throws, the step stays not started: its shutdown is skipped and the start-up can be
  // run again.
  Entry.Started = true;  // only once the step has run through
  return true;
}

bool RunUpperShutdownStep(TDozUpperStartupStep Step) {
  TUpperStep& Entry = UpperStep(Step);
  if (!Entry.Started) return false;
  // Cleared before the call, so a shutdown that throws or is requested again meanwhile does not
  // run a second time.
  Entry.Started = false;
  if (Entry.ShutDown) Entry.ShutDown();
  return true;
}

}  // namespace doz
