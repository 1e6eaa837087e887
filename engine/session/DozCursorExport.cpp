// The cursor's bulk operations: export into another relation's accessor (the copy behind
// INSERT ... SELECT) and search-and-replace with a procedural statement block.
#include "engine/expression/TplContext.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplInterpreter.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozSqlChanges.h"

namespace doz {

// Two bulk operations that share a pattern: lock, work record by record, then flush and unlock
// before reporting the outcome. The export locks the target for writing, then the source for
// reading, and returns a count or a negative lock or copy result. Search-and-replace instead
// throws on failure, and works through the catalog's accessor rather than the cursor's own. Both
// use the session's CtrlU as the cancel flag, clearing it before the work and again at the end so
// that a cancel doesn't leak into the next operation.
int32_t TDozCursor::ExportInto(TDozAccessor& Destination, const String&,
                               const std::vector<int16_t>& SourceColumns, int16_t Mode, bool,
                               const TDozCursorProgressFunc& ProgressFunc) {
  FSession.CtrlU = false;
  if (ProgressFunc) ProgressFunc(0, RecordCount());
  TDozRelation& Target = Destination.Relation();
  int32_t Result = Target.WaitWrite();
  if (Result < 0) return Result;
  Result = Relation().WaitRead();
  if (Result < 0) {
    // The target's write lock is already held here, so it has to be given back before leaving.
    Target.EndWrite();
    return Result;
  }
  int32_t Count = 0;
  int32_t Failure = 0;
  try {
    // Values go as values, not through their texts: a text kept a float to its column's scale
    // (1.23456789012345 became 1.2346) and turned a NULL into 0, '' or an empty date.
    if (Mode == 1) {
      // The source is stepped with the cursor's own First and Next, so the copy takes the records
      // the cursor navigates, in its order.
      const int32_t Copied = CopyRecords(
          *FAccessor, [this](bool FirstOne) { return static_cast<int16_t>(FirstOne ? First() : Next()); },
          Destination, SourceColumns);
      if (Copied < 0)
        Failure = Copied;
      else
        Count = Copied;
    }
  } catch (const EDozEngine& E) {
    // A record left half filled by the exception is dropped before the flush below.
    if (Destination.EditState() != esBrowse) Destination.Cancel();
    Failure = FSession.Services().SetLastError(E);
  }
  Relation().EndRead();
  Target.Flush(true);
  Target.EndWrite();
  if (Failure != 0 || FSession.CtrlU) {
    if (FSession.CtrlU) FSession.Services().SetLastError(114, {});
    FSession.CtrlU = false;
    return Failure;
  }
  if (ProgressFunc) ProgressFunc(100, 100);
  FSession.CtrlU = false;
  return Count;
}

int32_t TDozCursor::SearchAndReplace(const String& ConditionText, const String& ReplacementText,
                                     const TDozCursorProgressFunc& ProgressFunc, bool) {
  constexpr int32_t kReportEvery = 1000, kReportRange = 10000;
  TTplDbEnvironment& Environment = *FSession.DbEnvironment();
  const TDozRltnIdxSet SavedAvailable = Environment.AvailableRltnIdxs();
  const TDozRltnIdx SavedPrimary = Environment.PrimaryRltnIdx();
  // Puts the session-wide name environment back on every exit, including a throw from compiling;
  // SavedAvailable is held by reference and must outlive this object.
  struct TRestore {
    TTplDbEnvironment& Environment;
    const TDozRltnIdxSet& Available;
    TDozRltnIdx Primary;
    ~TRestore() {
      Environment.SetAvailableRltnIdxs(Available);
      Environment.SetPrimaryRltnIdx(Primary);
    }
  } Restore{Environment, SavedAvailable, SavedPrimary};
  TDozRltnIdxSet Own;
  Own.set(FRltnIdx);
  Environment.SetAvailableRltnIdxs(Own);
  Environment.SetPrimaryRltnIdx(FRltnIdx);

  std::unique_ptr<TDozCondition> Condition;
  // Without its own accessor the condition reads the catalog's accessor, the same one Walker steps
  // below, so Evaluate sees Walker's current record.
  if (!ConditionText.empty()) Condition = BuildCondition(ConditionText, tesZuvudOD, false, 0);
  std::string Tokens;
  TDozRltnIdxSet Used;
  // A replacement of one statement is usually written without its closing semicolon.
  String Block = ReplacementText;
  const size_t Last = Block.find_last_not_of(u" \t\r\n");
  // Trailing blanks are only skipped for the test: "A; " stays as it is, "A " becomes "A ;", and a
  // blank text gets nothing.
  if (Last != String::npos && Block[Last] != u';') Block += u';';
  FSession.Compiler().CompileBlock(0, Block, &Environment, nullptr, Tokens, Used);

  TDozAccessor* Walker = Catalog().GetAccessor(FRltnIdx);
  if (Walker == nullptr) throw EDozEngine(17, {});
  TDozRelation& Rel = Walker->Relation();
  if (Rel.WaitWrite() < 0) throw EDozEngine(9999, {});
  FSession.CtrlU = false;
  int32_t Counter = 0;
  bool Failed = false;
  // Whatever happened: flushed, marked changed, unlocked, the accessor reset, the final report.
  const auto Finish = [&] {
    // An edit is still open when the block threw or Post failed.
    if (Walker->EditState() != esBrowse) Walker->Cancel();
    Rel.Flush(false);
    RelationChanged();
    Rel.EndWrite();
    Walker->Reset();
    FSession.CtrlU = false;
    if (ProgressFunc) ProgressFunc(kReportRange, kReportRange);
  };
  try {
    Walker->Reset();
    if (Condition != nullptr) Walker->SetBestAccess(*Condition);
    // The matches first: the block may change the key of the index being walked.
    std::vector<int32_t> Matches;
    int16_t Moved = Walker->First();
    while (Moved == 0) {
      if (Condition == nullptr || Condition->Evaluate()) Matches.push_back(Walker->RecordNo());
      Moved = Walker->Next();
    }
    // -19 is the walk's normal end; any other code means the list may be incomplete, so nothing is
    // replaced.
    if (Moved != -19) Failed = true;
    // Cancelling is checked between records, so a started record is still posted.
    for (size_t I = 0; !Failed && I < Matches.size() && !FSession.CtrlU; ++I) {
      if (Walker->GotoRecord(Matches[I]) < 0 || Walker->Edit() < 0) {
        Failed = true;
        break;
      }
      FSession.Interpreter().EvaluateStatements(0, Tokens, FSession.Context());
      if (Walker->Post() < 0) {
        Failed = true;
        break;
      }
      ++Counter;
      // The position wraps: 3000 records report 3000 of 10000, 12000 report 2000. A nonzero answer
      // cancels.
      if (Counter % kReportEvery == 0 && ProgressFunc &&
          ProgressFunc(Counter % kReportRange, kReportRange) != 0)
        FSession.CtrlU = true;
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
  // Thrown only after the cleanup; records posted before the failure aren't undone here.
  if (Failed) throw EDozEngine(9999, {});
  return Counter;
}

}  // namespace doz
