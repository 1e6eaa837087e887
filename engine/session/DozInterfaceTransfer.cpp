// DozInterfaceTransfer: import, export and search-and-replace of the flat interface.
#include "engine/session/DozInterfaceTransfer.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/access/DozCatalog.h"
#include "engine/session/DozInterfaceSupport.h"
#include "engine/storage/DozBaseTable.h"

namespace doz {

namespace {

// Both codes only say that the transfer failed. The reason is in the session's last error, so the
// failing paths here record one or rely on a step that already has.
constexpr int32_t kExportFailed = -204;
constexpr int32_t kImportFailed = -205;
constexpr int32_t kFlushEvery = 100;  // rows between two flushes of an export target

// The syntax of a condition text on a table of Level, and the text the compiler gets: up to
// level 4 the procedural language; from level 5 SQL, or the procedural language for "@...".
TDozExpressionSyntax ConditionSyntax(int16_t Level, String& Source) {
  if (Level <= 4) return tesZuvudOD;
  if (!Source.empty() && Source[0] == u'@') {
    // The marker must not reach the compiler, so it is cut from the caller's string: "@A = 1" on a
    // level 5 table compiles as "A = 1" in the procedural language. Up to level 4 a leading "@" is
    // left in the text.
    Source.erase(0, 1);
    return tesZuvudOD;
  }
  return tesReradUVI;
}

// An empty text gives no condition at all, and both walks read a null condition as "take every
// row". The text is copied first because ConditionSyntax may cut its first character. The export
// passes true for OwnAccessor, the import false.
std::unique_ptr<TDozCondition> BuildLevelCondition(TDozCursor& Cursor, const String& Text,
                                                   bool OwnAccessor) {
  if (Text.empty()) return nullptr;
  String Source = Text;
  const TDozExpressionSyntax Syntax = ConditionSyntax(Cursor.Relation().Level(), Source);
  return Cursor.BuildCondition(Source, Syntax, OwnAccessor, 0);
}

bool IsNumberColumn(int16_t Type) {
  return Type == kColumnTypeSmallInt || Type == kColumnTypeFloat || Type == kColumnTypeByte ||
         Type == kColumnTypeInteger;
}

// Removes plain spaces only, and only at the front: "   42" becomes "42", and a text of nothing
// but spaces becomes empty. CopyRecord applies it to number columns alone, so leading spaces in
// other texts are exported as they are.
void TrimLeadingBlanks(String& Text) {
  size_t Start = 0;
  while (Start < Text.size() && Text[Start] == u' ') ++Start;
  Text.erase(0, Start);
}

// The map entry of field FieldNo (1-based), 0 beyond the map.
int16_t MapEntry(const TColumnList& ColumnMap, int16_t FieldNo) {
  // The index is the field and the value is the external column, both counted from 1. With the map
  // {2, 0, 1} field 1 goes with column 2, field 2 is left out, field 3 goes with column 1, and
  // field 4 gives 0 and is left out as well.
  return FieldNo >= 1 && static_cast<size_t>(FieldNo) <= ColumnMap.size() ? ColumnMap[FieldNo - 1] : 0;
}

// Keeps the recorded error and gives it Line as its error line.
void SetErrorLine(TDozServices& Services, const String& Line) {
  // Reads back the error that is currently recorded, so it must run after the SetLastError call it
  // belongs to.
  Services.SetLastErrorMsgPos(Services.LastErrorCode(), Services.LastErrorMsg(), 0, Line);
}

// Decimal digits and the minus sign are ASCII, so widening them character by character is enough.
String NumberText(int32_t Value) {
  const std::string Digits = std::to_string(Value);
  return String(Digits.begin(), Digits.end());
}

// Calls Progress and sets the user-break flag when it answers 1.
void Report(TDozLocalSession& Session, const TDozCursorProgressFunc& Progress, int32_t Position,
            int32_t Total) {
  // The flag is only ever set here, not cleared; the walks clear it themselves. An empty Progress
  // is allowed and never breaks a walk.
  if (Progress && Progress(Position, Total) == 1) Session.CtrlU = true;
}

// A table's size or position as the progress callback takes it.
int32_t ProgressValue(int64_t Value) {
  // Without the clamp the cast could turn a large size into a negative one. A value of 3000000000
  // is reported as 2147483647, and a negative one as 0.
  return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, INT32_MAX));
}

// Copies the current record's mapped fields into the external row; false when a read failed.
// Text is the caller's scratch string, kept from record to record for its memory.
bool CopyRecord(TDozCursor& Cursor, TExternalTable& Table, const TColumnList& ColumnMap, String& Text) {
  TDozRelation& Relation = Cursor.Relation();
  for (int16_t FieldNo = 1; FieldNo <= Relation.ColumnCount(); ++FieldNo) {
    const int16_t Target = MapEntry(ColumnMap, FieldNo);
    if (Target <= 0) continue;
    const int16_t Type = Relation.GetDataType(FieldNo);
    // A blob has no text form here. Its column is still written, as an empty text.
    if (Type == kColumnTypeBlob) {
      Table.SetFieldString(Target - 1, String());
      continue;
    }
    const int16_t Read = Cursor.Accessor().GetAsString(FieldNo, Text);
    // The caller turns this into the internal code 9999, which means that the error is already
    // recorded.
    if (Read < 0) return false;
    // The scratch string still holds the previous field's text, which would otherwise end up in
    // this column.
    if (Read == 0) Text.clear();
    if (IsNumberColumn(Type)) TrimLeadingBlanks(Text);
    // Map entries count from 1 and the external table's columns from 0, so entry 3 writes column
    // 2.
    Table.SetFieldString(Target - 1, Text);
  }
  return true;
}

// The local cursor of a handle for a function without remote form: Result -101 or -107.
TDozCursor* TransferCursor(int16_t TableHdl, int32_t& Result) {
  switch (ClassifyTableHdl(TableHdl)) {
    case hcLocal:
      return GetCursor(TableHdl);
    case hcRemote:
      Result = TDozRemoteSession::NotYetImplemented();
      return nullptr;
    default:
      Result = -101;
      return nullptr;
  }
}

// Builds the table of an export through Make (any failure: -204, an ETable's code recorded
// first), names it and runs the export.
template <typename TMake>
int32_t RunExport(int16_t TableHdl, const char16_t* FileName, const TColumnList& ColumnMap,
                  const char16_t* Condition, const TDozCursorProgressFunc& Progress, TMake&& Make) {
  int32_t Result = 0;
  TDozCursor* Cursor = TransferCursor(TableHdl, Result);
  if (Cursor == nullptr) return Result;
  TDozServices& Services = Cursor->Session().Services();
  std::unique_ptr<TExternalTable> Table;
  // Building the table can fail before there is anything to close or unlock, so these handlers
  // record the error and return. Handlers are tried in order: ETable comes first to keep its own
  // code, while the general one records 52.
  try {
    Table = Make(*Cursor);
  } catch (const ETable& E) {
    Services.SetLastError(E.ErrorCode(), E.Message());
    return kExportFailed;
  } catch (const rtl::Exception& E) {
    Services.SetLastError(52, E.Message());
    return kExportFailed;
  }
  // A Make function returns null when no factory is set for its format. That is reported as error
  // 1 with the file name.
  if (Table == nullptr) {
    Services.SetLastError(1, ApiString(FileName));
    return kExportFailed;
  }
  // The walk opens the table, so its name and its direction must be set before the call.
  Table->SetTableName(ApiString(FileName));
  Table->Writing = true;
  return ExportToExternalTable(*Cursor, *Table, ColumnMap, ApiString(Condition), Progress);
}

// The counterpart of RunExport for reading: it finds the cursor, lets Make build the source table,
// and hands both to ImportFromExternalTable.
template <typename TMake>
int32_t RunImport(int16_t TableHdl, const char16_t* FileName, TDozBatchMode Mode,
                  const TColumnList& ColumnMap, const char16_t* Condition, bool ImportRecordIds,
                  const TDozCursorProgressFunc& Progress, int32_t& FailedCount, TMake&& Make) {
  // Set before the first return, so the caller reads a defined count even when the handle is
  // refused.
  FailedCount = 0;
  int32_t Result = 0;
  TDozCursor* Cursor = TransferCursor(TableHdl, Result);
  if (Cursor == nullptr) return Result;
  std::unique_ptr<TExternalTable> Table = Make(*Cursor);
  if (Table == nullptr) {
    Cursor->Session().Services().SetLastError(1, ApiString(FileName));
    return kImportFailed;
  }
  Table->SetTableName(ApiString(FileName));
  Table->Writing = false;
  return ImportFromExternalTable(*Cursor, *Table, Mode, ColumnMap, ApiString(Condition),
                                 ImportRecordIds, Progress, FailedCount);
}

// Adds a column for each cursor field, in field order, with the field's name, type and parameter.
// With OnlyMapped, fields whose map entry is 0 or less get no column; with null every field gets
// one.
void AddFieldColumns(TDozCursor& Cursor, TExternalTable& Table, const TColumnList* OnlyMapped,
                     bool GuidAsString) {
  for (int16_t FieldNo = 1; FieldNo <= Cursor.GetCountFields(); ++FieldNo) {
    if (OnlyMapped != nullptr && MapEntry(*OnlyMapped, FieldNo) <= 0) continue;
    auto Spec = std::make_unique<TDozFieldSpec>();
    Cursor.GetFieldSpec(FieldNo, *Spec);
    // A GUID in braces takes 38 characters as text: 32 hex digits, 4 hyphens and 2 braces.
    if (GuidAsString && Spec->FldType == kColumnTypeGuid)
      Table.AddColumn(FieldText(Spec->Name), kColumnTypeString, 38);
    else
      Table.AddColumn(FieldText(Spec->Name), Spec->FldType, Spec->Param);
  }
}

// Prefers the services' lock file system and falls back to the operating system's. With neither it
// throws, because the dBase factories take the file system by reference and cannot be given null.
TdwFileSystem& DBaseFileSystem(TDozCursor& Cursor) {
  TDozServices& Services = Cursor.Session().Services();
  TdwFileSystem* FileSystem = Services.LockFileSystem();
  if (FileSystem == nullptr) FileSystem = Services.OSFileSystem();
  if (FileSystem == nullptr) throw EDozEngine(1, {String(u"dBase")});
  return *FileSystem;
}

}  // namespace

// ======== the shared walks ========

int32_t ExportToExternalTable(TDozCursor& Cursor, TExternalTable& Table, const TColumnList& ColumnMap,
                              const String& ConditionText, const TDozCursorProgressFunc& Progress) {
  // Walks the cursor from first to last record and writes each one that meets the condition as a
  // row of the external table. Errors inside the walk are collected in Failed rather than returned
  // at once, so that the closing steps at the end run on every path.
  TDozLocalSession& Session = Cursor.Session();
  TDozServices& Services = Session.Services();
  TDozRelation& Relation = Cursor.Relation();
  int32_t Exported = 0;
  int32_t Visited = 0;
  bool Failed = false;

  // The read lock covers the whole walk. From here on each return has to pass EndRead, as the
  // failing condition below does; a refused lock leaves nothing to release.
  const int16_t ReadResult = Relation.WaitRead();
  if (ReadResult < 0) return kExportFailed;
  std::unique_ptr<TDozCondition> Condition;
  try {
    Condition = BuildLevelCondition(Cursor, ConditionText, true);
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    Relation.EndRead();
    return kExportFailed;
  }

  const int32_t Total = Cursor.RowCount();
  // Reports about once per percent: 2500 rows give a step of 25. Below 100 rows the division gives
  // 0, and the lower limit of 1 keeps the modulo in the loop from dividing by zero.
  const int32_t Step = std::max<int32_t>(1, Total / 100);
  Report(Session, Progress, 0, Total);
  bool Opened = false;
  String Text;  // one field's text
  try {
    Table.Open();
    Opened = true;
    int32_t Moved = Cursor.First();
    Session.CtrlU = false;
    while (Moved >= 0 && !Session.CtrlU) {
      if (Condition == nullptr || Condition->Evaluate()) {
        // Append opens the new row, CopyRecord fills it and Post completes it, so the count goes
        // up only after Post has succeeded.
        Table.Append();
        if (!CopyRecord(Cursor, Table, ColumnMap, Text)) throw EDozEngine(9999, {});
        Table.Post();
        ++Exported;
        if (Exported % kFlushEvery == 0) Table.Flush();
      }
      // Counts rows the condition rejected too, because Total is the cursor's row count and not
      // the number of matches.
      ++Visited;
      if (Visited % Step == 0) Report(Session, Progress, Visited, Total);
      Moved = Cursor.Next();
    }
    // Closing belongs to the try block: an error while closing fails the export just as an error
    // in a row does.
    Table.Close();
  } catch (const std::exception& E) {
    // A table that never opened is not closed. The inner try keeps a second exception from
    // escaping past EndRead.
    if (Opened) {
      try {
        Table.Close();
      } catch (const std::exception&) {
        // The first failure is the one reported.
      }
    }
    // Code 9999 leaves the last error as it is, since recording another one would hide the real
    // cause. Other exceptions are recorded as 52 with their message, and the plain char text of a
    // standard exception is widened for it.
    const auto* Engine = dynamic_cast<const EDozEngine*>(&E);
    if (Engine != nullptr && Engine->Code() == 9999) {
      // Already recorded by the step that failed.
    } else if (const auto* Rtl = dynamic_cast<const rtl::Exception*>(&E)) {
      Services.SetLastError(52, Rtl->Message());
    } else {
      const char* What = E.what();
      Services.SetLastError(52, String(What, What + std::char_traits<char>::length(What)));
    }
    Failed = true;
  }
  Report(Session, Progress, Visited, Total);
  Relation.EndRead();
  Condition.reset();

  // A break is not a failure in the export: error 114 is recorded, but the result is the number of
  // rows written so far. The import answers a break with -205 instead.
  if (Session.CtrlU) Services.SetLastError(114, {});
  if (Failed) SetErrorLine(Services, u"Erfolgreich exportiert: " + NumberText(Exported));
  Session.CtrlU = false;
  return Failed ? kExportFailed : Exported;
}

int32_t ImportFromExternalTable(TDozCursor& Cursor, TExternalTable& Table, TDozBatchMode Mode,
                                const TColumnList& ColumnMap, const String& ConditionText,
                                bool ImportRecordIds, const TDozCursorProgressFunc& Progress,
                                int32_t& FailedCount) {
  TDozLocalSession& Session = Cursor.Session();
  TDozServices& Services = Session.Services();
  FailedCount = 0;
  // Checked before the file is opened or anything is locked, so a cursor that may not modify
  // leaves both untouched.
  if (!Cursor.CanModify()) {
    Services.SetLastError(34, {});
    return -30;
  }
  TDozAccessor* Accessor = Cursor.Catalog().GetAccessor(Cursor.RltnIdx());
  if (Accessor == nullptr) {
    Services.SetLastError(17, {});
    return kImportFailed;
  }
  // The import works through the catalog's accessor and not through the cursor's own. The state
  // copied here matters later: the access type and current index read from it decide whether
  // existing records can be matched.
  Accessor->TakeOver(Cursor.Accessor(), tomCopy);
  TDozRelation& Relation = Accessor->Relation();

  std::unique_ptr<TDozCondition> Condition;
  try {
    Condition = BuildLevelCondition(Cursor, ConditionText, false);
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    return kImportFailed;
  }

  // Cleared ahead of the first report, so a callback that answers 1 there already stops the import
  // before its first row.
  Session.CtrlU = false;
  int32_t Imported = 0;
  int16_t Failure = 0;        // the engine number that ended the import
  bool NameArgument = false;  // the failure's message takes the table's name
  String LastText;            // the text of the last column read
  try {
    // The file is opened before the write lock is taken, so a file that will not open can return
    // directly with no lock to release.
    Table.Open();
  } catch (const std::exception&) {
    try {
      Table.Close();
    } catch (const std::exception&) {
    }
    Services.SetLastError(1, Table.TableName());
    SetErrorLine(Services, u"Erfolgreich importiert: 0, Feld: ");
    Session.CtrlU = false;
    return kImportFailed;
  }
  Report(Session, Progress, 0, ProgressValue(Table.Size()));

  const int16_t Locked = Relation.WaitWrite();
  // The lock's own negative code goes back to the caller, not -205. Once the lock is held, errors
  // are kept in Failure and control falls through to EndWrite; a return in between would leave the
  // table locked.
  if (Locked < 0) {
    Table.Close();
    Session.CtrlU = false;
    return Locked;
  }
  // Records are matched through the current index only. With any other access Match stays 0:
  // tbmAppendUpdate then appends every row, while tbmUpdate and tbmDelete skip every row.
  const bool ByIndex = Accessor->AccessType() == tatIndex;
  const TDozIndexNo IndexNo = Accessor->CurrentIndexNo();
  const int32_t RecordSize = Relation.RecordSize();
  std::vector<uint8_t> NewRecord(static_cast<size_t>(RecordSize));
  // The fields a row fills, each with its column of the row, found once for all rows.
  std::vector<std::pair<int16_t, int16_t>> Filled;
  // With the map {0, 3, 1} this gives the pairs (2, 3) and (3, 1). Record id fields are left out
  // unless the caller asked to import the ids.
  for (int16_t FieldNo = 1; FieldNo <= Relation.ColumnCount(); ++FieldNo) {
    const int16_t Source = MapEntry(ColumnMap, FieldNo);
    if (Source <= 0) continue;
    if (!ImportRecordIds && Relation.GetDataType(FieldNo) == kColumnTypeRecordId) continue;
    Filled.emplace_back(FieldNo, Source);
  }
  // The import holds the table throughout: its records go in as one run of appends, which
  // ends however the import does.
  auto* Base = dynamic_cast<TDozBaseTable*>(&Relation);
  TDozAppendRunGuard Run;
  try {
    // A copy replaces the old contents, so the table is emptied before the run of appends begins.
    // Engine calls return failures as negated error numbers, hence the change of sign here and
    // below.
    if (Mode == tbmCopy) {
      const int32_t Cleared = Relation.ClearDat();
      if (Cleared < 0) throw EDozEngine(static_cast<int16_t>(-Cleared), {Relation.Name()});
    }
    // A failure here is not thrown; it keeps the loop below from taking its first row.
    if (const int16_t Begun = Run.Begin(Relation); Begun < 0) Failure = static_cast<int16_t>(-Begun);
    for (Table.First(); !Table.Eof() && Failure == 0 && !Session.CtrlU; Table.Next()) {
      int16_t R = Accessor->InitRecord(!ImportRecordIds);
      if (R < 0) {
        Failure = static_cast<int16_t>(-R);
        break;
      }
      const int32_t Columns = Table.ColumnCount();
      // Stops at the first field that refuses its text. LastText then still holds that text, and
      // it goes into the error line at the end.
      for (size_t F = 0; F < Filled.size() && R >= 0; ++F) {
        const auto [FieldNo, Source] = Filled[F];
        // The file may have fewer columns than the map expects. An entry of 5 for a file of 3
        // columns leaves the field as InitRecord set it.
        if (Source > Columns) continue;
        Table.ReadFieldString(Source - 1, LastText);
        R = Accessor->SetAsStringW(FieldNo, LastText, false);
      }
      // One bad row ends the import, so FailedCount is never more than 1.
      if (R < 0) {
        ++FailedCount;
        Failure = static_cast<int16_t>(-R);
        break;
      }
      // The condition is tested after the fields are filled, since it judges the incoming row. A
      // rejected row counts neither as imported nor as failed.
      if (Condition != nullptr && !Condition->Evaluate()) {
        Report(Session, Progress, ProgressValue(Table.Position()), ProgressValue(Table.Size()));
        continue;
      }
      int32_t Match = 0;
      if (Mode == tbmUpdate || Mode == tbmAppendUpdate || Mode == tbmDelete) {
        if (ByIndex) Match = Relation.LocateRecord(Accessor->GetRecordPtr(), IndexNo);
        // An error from the search is treated like no match.
        if (Match < 0) Match = 0;
      }
      R = 0;
      bool Counted = true;
      // For example, under tbmAppendUpdate a row with Match 0 is appended, while one with Match 17
      // replaces record 17.
      if (Mode == tbmAppend || Mode == tbmCopy || (Mode == tbmAppendUpdate && Match == 0)) {
        R = Accessor->AppendRecord();
      } else if ((Mode == tbmUpdate || Mode == tbmAppendUpdate) && Match > 0) {
        // Going to the matched record overwrites the accessor's record buffer, so the new values
        // are saved first.
        std::copy_n(Accessor->GetRecordPtr(), RecordSize, NewRecord.begin());
        R = Accessor->GotoRecord(Match);
        if (R >= 0) {
          int32_t MatchedId = 0;
          // The id must be read before SetRecord replaces it. Without this, an update would give
          // the existing record the id held in the new row's buffer.
          const bool KeepId = Relation.HasRecordId() && !ImportRecordIds &&
                              Accessor->GetRecordId(MatchedId) >= 0;
          R = Accessor->Edit();
          if (R >= 0) {
            // Replaces the whole record, not just the mapped fields: the others take the values
            // InitRecord gave them.
            Accessor->SetRecord(NewRecord.data());
            if (KeepId) Accessor->SetRecordId(MatchedId);
            R = Accessor->Post();
            // A refused Post would leave the accessor in edit state for whatever comes next.
            if (R < 0) Accessor->Cancel();
          }
        }
      } else if (Mode == tbmDelete && Match > 0) {
        R = Accessor->GotoRecord(Match);
        if (R >= 0) R = Accessor->DeleteRecord();
      } else {
        Counted = false;  // update or delete without a match: skipped
      }
      if (R < 0) {
        ++FailedCount;
        Failure = static_cast<int16_t>(-R);
        break;
      }
      if (Counted) ++Imported;
      Report(Session, Progress, ProgressValue(Table.Position()), ProgressValue(Table.Size()));
    }
  } catch (const EDozEngine& E) {
    // The exception is recorded with its arguments. Failure takes the same code, which lets the
    // end of the function see that nothing more needs recording.
    Services.SetLastError(E);
    Failure = E.Code();
  } catch (const std::exception&) {
    Failure = 2;
    NameArgument = true;
  }
  // An exception or a failed field can leave a half-filled record in the accessor; it is dropped
  // before the run is closed.
  if (Accessor->EditState() != esBrowse) Accessor->Cancel();
  // Ended explicitly because the result is needed. An earlier failure takes precedence over one
  // from the end of the run.
  if (const int16_t Ended = Run.End(); Ended < 0 && Failure == 0) Failure = static_cast<int16_t>(-Ended);
  // Ids taken from the file did not come from the table's own counter, so the counter is worked
  // out again, still under the write lock.
  if (ImportRecordIds && Relation.HasRecordId() && Base != nullptr) Base->RecalcAutoInc();
  Relation.Flush(false);
  // Taken before the last report, so an answer of 1 to the final 100 of 100 does not turn a
  // finished import into a broken one.
  const bool Broke = Session.CtrlU;
  // A failure or a break does not undo the rows already written, so the cursor must hear of the
  // change in those cases too.
  if (Failure != 0 || Broke || Imported > 0) Cursor.RelationChanged();
  if (Failure == 0 && !Broke) Report(Session, Progress, 100, 100);
  Relation.EndWrite();
  try {
    Table.Close();
  } catch (const std::exception&) {
  }
  Session.CtrlU = false;

  // Tested before Failure, so a break is reported as 114 even if another error occurred as well.
  if (Broke) {
    Services.SetLastError(114, {});
    return kImportFailed;
  }
  if (Failure != 0) {
    // If the failing step has already recorded this code, it is left alone: recording it again
    // with an empty list would lose its arguments.
    if (NameArgument)
      Services.SetLastError(Failure, Table.TableName());
    else if (Services.LastErrorCode() != Failure)
      Services.SetLastError(Failure, {});
    SetErrorLine(Services, u"Erfolgreich importiert: " + NumberText(Imported) + u", Feld: " + LastText);
    return kImportFailed;
  }
  // Counts appended, updated and deleted records together; skipped rows are not included.
  return Imported;
}

// ======== export ========

int32_t DozTableExportToDoz(int16_t TableHdl, const char16_t* PathName, const TColumnList& ColumnMap,
                            const char16_t* Condition, const TDozCursorProgressFunc& Progress) {
  // Of the exports and imports here, this is the only one with a remote form. The others end in
  // TransferCursor's answer for a remote handle. Progress is not passed on, so a remote export
  // makes no callbacks from here.
  if (ClassifyTableHdl(TableHdl) == hcRemote)
    return RemoteSessionOf(GetTableSessionHdl(TableHdl))
        .DozTableExportToDoz(TableHdl, PathName, ColumnMap, Condition);
  return RunExport(TableHdl, PathName, ColumnMap, Condition, Progress,
                   [](TDozCursor& Cursor) -> std::unique_ptr<TExternalTable> {
                     const auto& Make = ExternalTableFactory().DozTable;
                     if (!Make) return nullptr;
                     TDozRelation& Relation = Cursor.Relation();
                     std::vector<std::unique_ptr<TDozColumnDef>> Columns;
                     for (int16_t No = 1; No <= Relation.ColumnCount(); ++No) {
                       // The definition is cloned because its calculation is removed: the target
                       // holds the exported values as ordinary data, and the source relation must
                       // keep its formula.
                       std::unique_ptr<TDozColumnDef> Column = Relation.GetColumnDef(No)->Clone();
                       Column->SetCalculation(nullptr);
                       Columns.push_back(std::move(Column));
                     }
                     return Make(Cursor.Catalog(), Relation.Level(), std::move(Columns));
                   });
}

int32_t DozTableExportToText(int16_t TableHdl, const char16_t* FileName, char Quote, char Separator,
                             bool ColumnRow, TDozCharSet CharSet, const TColumnList& ColumnMap,
                             const char16_t* Condition, const TDozCursorProgressFunc& Progress) {
  return RunExport(TableHdl, FileName, ColumnMap, Condition, Progress,
                   [&](TDozCursor& Cursor) -> std::unique_ptr<TExternalTable> {
                     const auto& Make = ExternalTableFactory().PlainText;
                     if (!Make) return nullptr;
                     auto Table = Make(Quote, Separator, ColumnRow, CharSet);
                     // Only mapped fields become columns of the text file.
                     AddFieldColumns(Cursor, *Table, &ColumnMap, false);
                     return Table;
                   });
}

int32_t DozTableExportToDBase(int16_t TableHdl, const char16_t* FileName, TDozCharSet CharSet,
                              const TColumnList& ColumnMap, const char16_t* Condition,
                              const TDozCursorProgressFunc& Progress) {
  return RunExport(TableHdl, FileName, ColumnMap, Condition, Progress,
                   [&](TDozCursor& Cursor) -> std::unique_ptr<TExternalTable> {
                     const auto& Make = ExternalTableFactory().DBase;
                     if (!Make) return nullptr;
                     // Passes the source relation and its field count for the new file; the import
                     // passes null and 0, as it only reads an existing one.
                     return Make(DBaseFileSystem(Cursor), CharSet, &Cursor.Relation(),
                                 Cursor.GetCountFields());
                   });
}

int32_t DozTableExportToXml(int16_t TableHdl, const char16_t* FileName, const TColumnList& ColumnMap,
                            const char16_t* Condition, const TDozCursorProgressFunc& Progress) {
  return RunExport(TableHdl, FileName, ColumnMap, Condition, Progress,
                   [&](TDozCursor& Cursor) -> std::unique_ptr<TExternalTable> {
                     const auto& Make = ExternalTableFactory().Xml;
                     if (!Make) return nullptr;
                     auto Table = Make();
                     // Unlike the text export, every field gets a column here, mapped or not;
                     // CopyRecord simply sets no value for the unmapped ones. GUID fields are
                     // declared as strings.
                     AddFieldColumns(Cursor, *Table, nullptr, true);
                     return Table;
                   });
}

// ======== import ========

int32_t DozTableImportFromDoz(int16_t TableHdl, const char16_t* FileName, const char16_t*, int32_t,
                              TDozBatchMode Mode, const TColumnList& ColumnMap,
                              const char16_t* Condition, bool, bool ImportRecordIds,
                              const TDozCursorProgressFunc& Progress, int32_t& FailedCount) {
  return RunImport(TableHdl, FileName, Mode, ColumnMap, Condition, ImportRecordIds, Progress,
                   FailedCount, [](TDozCursor& Cursor) -> std::unique_ptr<TExternalTable> {
                     const auto& Make = ExternalTableFactory().DozTable;
                     if (!Make) return nullptr;
                     // Level 0 and an empty column list: unlike the export, the import has no
                     // structure to hand over for a table it only reads.
                     return Make(Cursor.Catalog(), 0, {});
                   });
}

int32_t DozTableImportFromText(int16_t TableHdl, const char16_t* FileName, TDozBatchMode Mode,
                               char Quote, char Separator, bool ColumnRow, TDozCharSet CharSet,
                               const TColumnList& ColumnMap, const char16_t* Condition, bool,
                               bool ImportRecordIds, const TDozCursorProgressFunc& Progress,
                               int32_t& FailedCount) {
  return RunImport(TableHdl, FileName, Mode, ColumnMap, Condition, ImportRecordIds, Progress,
                   FailedCount, [&](TDozCursor&) -> std::unique_ptr<TExternalTable> {
                     const auto& Make = ExternalTableFactory().PlainText;
                     if (!Make) return nullptr;
                     return Make(Quote, Separator, ColumnRow, CharSet);
                   });
}

int32_t DozTableImportFromDBase(int16_t TableHdl, const char16_t* FileName, TDozBatchMode Mode,
                                TDozCharSet CharSet, const TColumnList& ColumnMap,
                                const char16_t* Condition, bool, bool ImportRecordIds,
                                const TDozCursorProgressFunc& Progress, int32_t& FailedCount) {
  return RunImport(TableHdl, FileName, Mode, ColumnMap, Condition, ImportRecordIds, Progress,
                   FailedCount, [&](TDozCursor& Cursor) -> std::unique_ptr<TExternalTable> {
                     const auto& Make = ExternalTableFactory().DBase;
                     if (!Make) return nullptr;
                     return Make(DBaseFileSystem(Cursor), CharSet, nullptr, 0);
                   });
}

// ======== search-and-replace ========

int32_t DozTableReplace(int16_t TableHdl, const char16_t* Condition, const char16_t* Replacement,
                        const TDozCursorProgressFunc& Progress, bool InTransaction) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableReplace(TableHdl, Condition, Replacement, Progress, InTransaction);
  };
  return DispatchTable<int32_t>(TableHdl, Remote, [&](TDozCursor& C) -> int32_t {
    // An engine exception ends here and becomes the result -60, because callers of the flat
    // interface work with result codes.
    try {
      return C.SearchAndReplace(ApiString(Condition), ApiString(Replacement), Progress, InTransaction);
    } catch (const EDozEngine&) {
      return -60;
    }
  });
}

int16_t DozTableCheckReplacement(int16_t TableHdl, const char16_t* Replacement) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozTableCheckReplacement(TableHdl, Replacement);
  };
  return DispatchTable<int16_t>(TableHdl, Remote, [](TDozCursor&) -> int16_t { return 0; });
}

}  // namespace doz
