/*
 * Moves records between an engine dataset and either a file or a second dataset, in the direction
 * the caller sets. Execute picks the route: a file transfer is handed to one engine call per
 * format, while a dataset move walks the source and writes record by record. Both routes first
 * build a list with one entry per target column, holding a 1-based source position or 0 for "leave
 * alone". The progress handler can stop either route, and the moved count is kept for the caller.
 * The short forms at the end set up a temporary mover and run it.
 */
#include "components/DozBatchMove.h"

#include <algorithm>

#include "components/DozTable.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceTransfer.h"
#include "platform/data/DatabaseError.h"
#include "platform/runtime/RtlMath.h"

namespace components {
using namespace data;

namespace {
// Code units from 0xC0 up count as letters without a closer look, so accented names pass.
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0xC0; }
bool IsNameChar(char16_t c) { return IsLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'; }

// The field named by `name`, or by "$" and its 1-based position; nullptr when none.
TField* FieldByNameOrPosition(TDataSet& dataSet, const String& name) {
  // "$3" gives Fields(2). "$0", "$x" and a position past the last field give nullptr, because
  // StrToIntDef turns bad text into 0. A leading "$" is taken as a position, so a field whose own
  // name starts with it is not found by name here.
  if (!name.empty() && name[0] == u'$') {
    const int position = rtl::StrToIntDef(name.substr(1), 0);
    return position >= 1 && position <= dataSet.FieldCount() ? dataSet.Fields(position - 1) : nullptr;
  }
  return dataSet.FindField(name);
}

// The percentage of a file transfer's progress: a total of 0 counts as done (0 when nothing is
// done either), rounded half to even.
uint8_t FileProgressPercent(int32_t done, int32_t total) {
  if (total == 0) total = done;
  if (total == 0) return 0;
  // Half to even means 1 of 8 (12.5) gives 12 and 3 of 8 (37.5) gives 38. The clamp keeps the cast
  // to uint8_t in range when done passes total.
  const int64_t percent = rtl::Round(static_cast<long double>(done) * 100 / total);
  return static_cast<uint8_t>(std::clamp<int64_t>(percent, 0, 100));
}

// ColumnMap uses the result as an index, which holds because it passes a field it has just found
// in the same dataset; -1 would not be a valid index.
int FieldPosition(TDataSet& dataSet, TField* field) {
  for (int i = 0; i < dataSet.FieldCount(); ++i)
    if (dataSet.Fields(i) == field) return i;
  return -1;
}

// MoveDataSets leaves these types out when it fills a search key; they are still written with the
// record itself.
bool IsBlobType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftGraphic || type == ftFmtMemo;
}

// Restores a dataset's filter text and flag when it goes out of scope.
class TFilterKeeper {
 public:
  explicit TFilterKeeper(TDataSet& dataSet) : FDataSet(dataSet), FText(dataSet.Filter()), FFiltered(dataSet.Filtered()) {}
  ~TFilterKeeper() {
    try {
      // Filtering is switched off first, so the old text is put back while no filter is active,
      // and the old flag comes last. No exception may leave a destructor: during unwinding it
      // would end the program.
      FDataSet.SetFiltered(false);
      FDataSet.SetFilterText(FText);
      FDataSet.SetFiltered(FFiltered);
    } catch (const rtl::Exception&) {
      // the move's own error is the one to report
    }
  }
  TFilterKeeper(const TFilterKeeper&) = delete;
  TFilterKeeper& operator=(const TFilterKeeper&) = delete;

 private:
  TDataSet& FDataSet;
  String FText;
  bool FFiltered;
};

// Disables a dataset's controls for the lifetime of the object.
class TControlsOff {
 public:
  // Accepts nullptr and then does nothing. Execute and MoveDataSets each hold one on the engine
  // dataset at the same time, so the disable and enable calls have to nest.
  explicit TControlsOff(TDataSet* dataSet) : FDataSet(dataSet) {
    if (FDataSet) FDataSet->DisableControls();
  }
  ~TControlsOff() {
    if (FDataSet) FDataSet->EnableControls();
  }
  // A copy would call EnableControls a second time for one DisableControls.
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;

 private:
  TDataSet* FDataSet;
};
}  // namespace

// A name of 1 to 39 characters that starts with a letter and holds just name characters comes back
// unchanged. Otherwise it is rebuilt: a first character that is no letter becomes "A", later
// spaces become "_", and other characters that do not fit are dropped. "2nd price(EUR)" becomes
// "And_priceEUR".
String ValidLowLevelFieldName(const String& name) {
  bool valid = !name.empty() && name.size() < 40 && IsLetter(name[0]);
  for (char16_t c : name) valid = valid && IsNameChar(c);
  if (valid) return name;
  String fixed;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (i == 0 && !IsLetter(c))
      fixed += u'A';
    else if (c == u' ')
      fixed += u'_';
    else if (IsNameChar(c))
      fixed += c;
  }
  // The first character always adds something to the result, so this fallback serves the empty
  // name.
  return fixed.empty() ? String(u"A") : fixed;
}

TDozBatchMove::TDozBatchMove(rtl::TComponent* owner) : TComponent(owner) {}

TDozBatchMove::~TDozBatchMove() {
  // Going through the setters withdraws the free notifications, so a dataset that outlives this
  // object does not notify a destroyed component.
  SetDozDataSet(nullptr);
  SetDataSet(nullptr);
}

void TDozBatchMove::SetDozDataSet(TDozDataSet* value) {
  // The old registration goes before the new one is made, so setting the same dataset again leaves
  // it registered.
  if (FDozDataSet != nullptr) FDozDataSet->RemoveFreeNotification(this);
  FDozDataSet = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TDozBatchMove::SetDataSet(TDataSet* value) {
  if (FDataSet != nullptr) FDataSet->RemoveFreeNotification(this);
  FDataSet = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TDozBatchMove::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != rtl::TOperation::opRemove) return;
  // Two separate tests, not an else: one dataset may fill both roles, and then both pointers must
  // be cleared before it is gone.
  if (component == FDozDataSet) FDozDataSet = nullptr;
  if (component == FDataSet) FDataSet = nullptr;
}

// True asks the running transfer to stop. Without a handler the answer is false and the move runs
// to its end.
bool TDozBatchMove::Progress(uint8_t percent) {
  bool stop = false;
  if (OnProgress) OnProgress(this, percent, stop);
  return stop;
}

// ======== running ========

void TDozBatchMove::Execute() {
  // When both a dataset and a file name are set, the dataset wins and the file name is ignored.
  if (FDozDataSet == nullptr) DatabaseErrorFmt(u"No RuzozAZ data set defined for batch move %s.", {Name()});
  FDozDataSet->ConnectDatabase();
  if (FileName.empty() && FDataSet == nullptr)
    DatabaseErrorFmt(u"%s: Either FileName or DataSet must be set for batch move.", {Name()});
  TControlsOff controls(FDozDataSet);
  try {
    if (FDataSet != nullptr)
      MoveDataSets();
    else
      TransferFile();
  } catch (...) {
    // A failed import may already have written records, so the open dataset is refreshed on this
    // path as well before the error goes on.
    if (Direction == bmdImport && FDozDataSet->Active()) FDozDataSet->Refresh();
    throw;
  }
  if (Direction == bmdImport && FDozDataSet->Active()) FDozDataSet->Refresh();
}

// ======== file transfers ========

doz::TColumnList TDozBatchMove::ImportColumns() {
  // Gives one entry per table column: the 1-based file column it is filled from, or 0 for none.
  // The order is that of the engine's field numbers, which start at 1, while the vectors start at
  // 0.
  const int16_t handle = FDozDataSet->Handle();
  const int16_t count = doz::DozTableGetNumFields(handle);
  // The count is also the call's result code, so it must be checked before it sizes the list
  // below.
  FDozDataSet->CheckResult(count, u"Reading the fields of the batch move's table");
  std::vector<String> names;
  std::vector<bool> autoInc;
  for (int16_t no = 1; no <= count; ++no) {
    doz::TDozFieldSpec spec{};
    FDozDataSet->CheckResult(doz::DozTableGetFieldSpec(handle, no, spec), u"Reading the fields of the batch move's table");
    names.emplace_back(spec.Name);
    autoInc.push_back(EngineCodeToDataType(spec.FldType) == dtAutoInc);
  }
  doz::TColumnList columns(static_cast<size_t>(count), 0);
  if (FMappings.Count() == 0) {
    // An auto-increment column gets 0 but its place in the file still counts: for Nr, CIM, JATEKI,
    // AR with Nr auto-increment the list is 0, 2, 3, 4. This holds whatever RecalcAutoInc says; a
    // mapping is needed to import such a column.
    for (int16_t i = 0; i < count; ++i) columns[static_cast<size_t>(i)] = autoInc[static_cast<size_t>(i)] ? 0 : i + 1;
    return columns;
  }
  for (int i = 0; i < FMappings.Count(); ++i) {
    const String line = FMappings[i];
    // A mapping reads "target=$n", so "CIM=$2" fills CIM from the second file column. Columns
    // without a mapping keep 0, and a later line for the same target overwrites an earlier one. A
    // line without "=" leaves both sides empty and fails as a wrong target name.
    const size_t eq = line.find(u'=');
    const String written = eq == String::npos ? String() : line.substr(0, eq);
    const String target = rtl::Trim(written);
    int column = -1;  // 0-based
    if (!target.empty() && target[0] == u'$') {
      const int number = rtl::StrToIntDef(target.substr(1), 0);
      // Bad text after "$" arrives as 0 and fails this range test, so column stays -1 and is
      // reported below.
      if (number >= 1 && number <= count) column = number - 1;
    } else {
      for (int16_t c = 0; c < count && column < 0; ++c)
        if (!target.empty() && rtl::SameText(names[static_cast<size_t>(c)], target)) column = c;
    }
    if (column < 0) DatabaseErrorFmt(u"Wrong target column name '%s'", {written});
    const String source = eq == String::npos ? String() : rtl::Trim(line.substr(eq + 1));
    if (source.empty() || source[0] != u'$') DatabaseErrorFmt(u"Wrong source column name '%s'", {source});
    if (autoInc[static_cast<size_t>(column)] && RecalcAutoInc)
      DatabaseErrorFmt(u"Must not import into AutoInc field \"%s\" if property RecalcAutoInc is set", {written});
    // A number beyond the 16-bit entries names no file column (rather than wrapping onto one).
    columns[static_cast<size_t>(column)] =
        static_cast<int16_t>(std::clamp<int32_t>(rtl::StrToInt(source.substr(1)), -32768, 32767));
  }
  return columns;
}

void TDozBatchMove::TransferFile() {
  if (!FDozDataSet->Active()) DatabaseError(u"RuzozAZ data set for batch move is not open.");
  const int16_t handle = FDozDataSet->Handle();
  const int16_t session = FDozDataSet->SessionHandle();
  // Both pointers lead into this object's strings, so FileName and Filter must not be assigned
  // while the engine call runs, not even from the progress handler.
  const char16_t* file = FileName.c_str();
  const char16_t* condition = Filter.c_str();
  const doz::TDozCursorProgressFunc progress = [this](int32_t done, int32_t total) -> int16_t {
    return OnProgress && Progress(FileProgressPercent(done, total)) ? 1 : 0;
  };
  // Reset before the work starts, so a transfer that raises an error leaves 0 and not the count of
  // an earlier run.
  FMovedCount = 0;
  if (Direction == bmdExport) {
    const int16_t count = doz::DozTableGetNumFields(handle);
    doz::TColumnList columns;
    // A file export names every table column in order; Mode and the mappings are not consulted.
    for (int16_t no = 1; no <= count; ++no) columns.push_back(no);
    int32_t result = 0;
    switch (FileType) {
      case tffDBase: result = doz::DozTableExportToDBase(handle, file, CharSet, columns, condition, progress); break;
      case tffSDF:
        result = doz::DozTableExportToText(handle, file, Quote, Separator, ColumnNames, CharSet, columns, condition,
                                           progress);
        break;
      case tffMyBase: result = doz::DozTableExportToXml(handle, file, columns, condition, progress); break;
      case tffDoz: result = doz::DozTableExportToDoz(handle, file, columns, condition, progress); break;
    }
    // This code gets its own message, so it has to be tested before the general check for negative
    // results.
    if (result == -101)
      DatabaseErrorFmt(u"%s: \"%s\" must be an open database table (not a result set and not a detail table).",
                       {Name(), FDozDataSet->Name()});
    if (result < 0)
      RaiseDozErrorFmt(session, u"Exporting from data set component \"%s\" into file \"%s\"",
                       {FDozDataSet->Name(), FileName}, static_cast<int16_t>(result));
    // A result of 0 or more is the count, a negative one an error code; hence the 32-bit variable
    // and the narrowing in the error calls.
    FMovedCount = result;
    return;
  }
  // Refused before any column is worked out, which is why the same case in the switch below is
  // empty.
  if (FileType == tffMyBase) DatabaseError(u"Cannot import from this table format.");
  const doz::TColumnList columns = ImportColumns();
  FProblemCount = 0;
  int32_t result = 0;
  switch (FileType) {
    case tffDBase:
      result = doz::DozTableImportFromDBase(handle, file, Mode, CharSet, columns, condition, false, !RecalcAutoInc,
                                            progress, FProblemCount);
      break;
    case tffSDF:
      result = doz::DozTableImportFromText(handle, file, Mode, Quote, Separator, ColumnNames, CharSet, columns,
                                           condition, false, !RecalcAutoInc, progress, FProblemCount);
      break;
    case tffDoz:
      result = doz::DozTableImportFromDoz(handle, file, u"", 0, Mode, columns, condition, false, !RecalcAutoInc,
                                          progress, FProblemCount);
      break;
    case tffMyBase: break;
  }
  if (result < 0)
    RaiseDozErrorFmt(session, u"Importing from file %s into table %s", {FileName, FDozDataSet->Name()},
                     static_cast<int16_t>(result));
  FMovedCount = result;
}

// ======== moves between datasets ========

std::vector<int> TDozBatchMove::ColumnMap(TDataSet& source, TDataSet& target) {
  // One entry per target field, holding the source position plus 1 so that 0 can mean "not
  // written".
  std::vector<int> map(static_cast<size_t>(target.FieldCount()), 0);
  if (FMappings.Count() > 0) {
    for (int i = 0; i < FMappings.Count(); ++i) {
      const String line = FMappings[i];
      const size_t eq = line.find(u'=');
      // Names are handed on as written, without the trimming ImportColumns does, and the source
      // may be a field name as well as "$n".
      const String targetName = eq == String::npos ? line : line.substr(0, eq);
      const String sourceName = eq == String::npos ? String() : line.substr(eq + 1);
      TField* targetField = FieldByNameOrPosition(target, targetName);
      if (targetField == nullptr) DatabaseErrorFmt(u"Unknown target column name \"%s\".", {targetName});
      TField* sourceField = FieldByNameOrPosition(source, sourceName);
      if (sourceField == nullptr) DatabaseErrorFmt(u"Unknown source column name \"%s\".", {sourceName});
      if (targetField->DataType() == ftAutoInc && RecalcAutoInc)
        DatabaseErrorFmt(u"DozBatchMove cannot assign to AutoInc field \"%s\", if property RecalcAutoInc is set",
                         {targetField->FieldName()});
      map[static_cast<size_t>(FieldPosition(target, targetField))] = FieldPosition(source, sourceField) + 1;
    }
    return map;
  }
  // Without mappings, fields pair up by position and not by name; surplus fields on either side
  // are left out. With RecalcAutoInc set, a leading auto-increment field gives 0, 2, 3, 4; without
  // it the list is 1, 2, 3, 4 and the numbers are carried over.
  for (int i = 0; i < target.FieldCount(); ++i)
    if (i < source.FieldCount() && !(target.Fields(i)->DataType() == ftAutoInc && RecalcAutoInc))
      map[static_cast<size_t>(i)] = i + 1;
  return map;
}

Variant TDozBatchMove::SourceValue(TField* field) {
  auto* dozSource = dynamic_cast<TDozDataSet*>(field->DataSet());
  // In record id mode a link hands over its stored link data instead of its displayed value, and a
  // relation field yields null. WriteTarget treats the same two types to match, so both methods
  // must change together.
  if (dozSource != nullptr && AdlBatchMode == tamRecordId) {
    const TDozDataType type = dozSource->FieldDataTypeDoz(field);
    if (type == dtLink) return field->IsNull() ? Variant::Null() : Variant(dozSource->GetLinkData(field));
    if (type == dtRelation) return Variant::Null();
  }
  return field->Value();
}

void TDozBatchMove::WriteTarget(TField* field, const Variant& value) {
  auto* dozTarget = dynamic_cast<TDozDataSet*>(field->DataSet());
  if (dozTarget != nullptr) {
    const TDozDataType type = dozTarget->FieldDataTypeDoz(field);
    // Below table level 4 a null for a text field is written as an empty string.
    if ((type == dtString || type == dtMemo || type == dtWideString || type == dtWideMemo) &&
        dozTarget->TableLevel() < 4 && value.IsNull()) {
      field->SetAsString(String());
      return;
    }
    // The value must convert to an integer here, as the link data from SourceValue is meant to.
    if (type == dtLink && AdlBatchMode == tamRecordId) {
      if (value.IsNull())
        field->Clear();
      else
        dozTarget->SetLinkData(field, value.AsInteger());
      return;
    }
    if (type == dtRelation && AdlBatchMode == tamRecordId) {
      field->Clear();
      return;
    }
  }
  field->AssignValue(value);
}

void TDozBatchMove::MoveDataSets() {
  // The engine dataset is the source of an export and the target of an import.
  TDataSet* source = Direction == bmdExport ? static_cast<TDataSet*>(FDozDataSet) : FDataSet;
  TDataSet* target = Direction == bmdExport ? FDataSet : static_cast<TDataSet*>(FDozDataSet);
  auto* targetTable = dynamic_cast<TDozTable*>(target);
  TControlsOff sourceControls(source), targetControls(target);
  // From here on targetTable may be null in append mode only; the copy and key search branches
  // below use it without testing again.
  if (Mode != tbmAppend && targetTable == nullptr)
    DatabaseError(u"Export to non-RuzozAZ table only works in append mode");
  // Must come before the copy branch, which deletes the old target table: a closed source then
  // fails while the target is still intact.
  if (!source->Active()) DatabaseError(u"Source data set must be open for the batch move");
  if (Mode == tbmCopy) CreateTargetTable(*targetTable, *source);
  target->Open();
  // Declared outside the try block, so the source's own filter comes back after the cleanup in the
  // catch block.
  TFilterKeeper filter(*source);
  try {
    // Needs the target open, since the map is built from its fields.
    const std::vector<int> map = ColumnMap(*source, *target);
    for (size_t i = 0; i < map.size(); ++i)
      if (map[i] > 0) target->Fields(static_cast<int>(i))->ReadOnly = false;
    source->SetFilterText(Filter);
    source->SetFiltered(true);
    // A count the dataset cannot give (below 0) sets no limit: the walk goes to the end.
    const int32_t total = source->RecordCount();
    FMovedCount = 0;
    // The handler can stop the move before the first record; in copy mode the target has been
    // recreated by then.
    bool stop = Progress(0);
    int32_t visited = 0;
    // The count taken before the walk also limits it, so a source that grows during the move does
    // not prolong it.
    for (source->First(); !stop && !source->Eof() && (total < 0 || visited < total); source->Next()) {
      const auto writeFields = [&](bool keyOnly) {
        for (size_t i = 0; i < map.size(); ++i) {
          if (map[i] <= 0) continue;
          TField* targetField = target->Fields(static_cast<int>(i));
          if (keyOnly && IsBlobType(targetField->DataType())) continue;
          WriteTarget(targetField, SourceValue(source->Fields(map[i] - 1)));
        }
      };
      if (Mode == tbmUpdate || Mode == tbmAppendUpdate || Mode == tbmDelete) {
        // The mapped values of the current source record are first written as a search key, and
        // GotoKey looks for a matching target record. If it finds one, Delete or Edit acts on it.
        targetTable->SetKey();
        writeFields(true);
        if (targetTable->GotoKey()) {
          if (Mode == tbmDelete)
            target->Delete();
          else
            target->Edit();
        } else {
          // A failed search can leave the table in key mode, which must end before Append. In
          // update mode nothing follows, so the source record is passed over.
          if (target->State() == dsSetKey) target->Cancel();
          if (Mode == tbmAppendUpdate) target->Append();
        }
      } else {
        target->Append();
      }
      // The target's state tells whether a record is waiting to be written; after a delete or an
      // unmatched update there is none. The count therefore covers posted records.
      if (target->State() == dsEdit || target->State() == dsInsert) {
        writeFields(false);
        target->Post();
        ++FMovedCount;
      }
      ++visited;
      // Progress goes by records visited, not moved, and is cut rather than rounded: 2 of 3 gives
      // 66. The 64-bit product avoids overflow above 21 million records. An unknown total reports
      // 100 each time.
      stop = Progress(static_cast<uint8_t>(total > 0 ? std::min<int64_t>(int64_t{visited} * 100 / total, 100) : 100));
    }
  } catch (...) {
    // Drops the half-filled record or open search key, so the target is not left in an editing
    // state.
    if (target->State() == dsEdit || target->State() == dsInsert || target->State() == dsSetKey) target->Cancel();
    // With RecalcAutoInc off, auto-increment values may have been copied in as they were, so the
    // engine recalculates afterwards. Records posted before the error remain, so this path needs
    // it too.
    if (!RecalcAutoInc && targetTable != nullptr) doz::DozRltnRecalcAutoInc(targetTable->RelationHandle());
    throw;
  }
  if (!RecalcAutoInc && targetTable != nullptr) doz::DozRltnRecalcAutoInc(targetTable->RelationHandle());
}

// Source and target must be different tables, because the target is deleted before a record is
// read.
void TDozBatchMove::CreateTargetTable(TDozTable& target, TDataSet& source) {
  target.Close();
  if (target.Exists()) target.DeleteTable();
  auto* sourceTable = dynamic_cast<TDozTable*>(&source);
  target.SetTableLevel(sourceTable != nullptr ? sourceTable->TableLevel() : doz::DozGetDefaultTableLevel());
  // All old definitions go, and just the fields are filled in again: the new table gets no
  // indexes, foreign keys or constraints from the source.
  target.FieldDefsDoz().Clear();
  target.IndexDefs().Clear();
  target.FulltextIndexDefs().Clear();
  target.ForeignKeyDefs().Clear();
  target.Constraints().Clear();
  auto* dozSource = dynamic_cast<TDozDataSet*>(&source);
  if (FMappings.Count() > 0) {
    for (int i = 0; i < FMappings.Count(); ++i) {
      const String name = FMappings.Names(i);
      const String value = FMappings.ValueFromIndex(i);
      const String sourceName = value.empty() ? name : value;
      if (dozSource != nullptr) {
        TDozFieldDef* def = dozSource->FieldDefsDoz().Find(sourceName);
        if (def == nullptr) DatabaseErrorFmt(u"Unknown source column name \"%s\".", {sourceName});
        // dtUnknown is a placeholder until Assign brings in the source field's definition.
        target.FieldDefsDoz().Add(def->Name(), dtUnknown)->Assign(*def);
      } else {
        const TFieldDef* def = source.FieldDefs().Find(sourceName);
        if (def == nullptr) DatabaseErrorFmt(u"Unknown source column name \"%s\".", {sourceName});
        target.FieldDefsDoz().Add(def->Name(), dtUnknown)->Assign(*def);
      }
    }
  } else if (dozSource != nullptr) {
    target.FieldDefsDoz().Assign(dozSource->FieldDefsDoz());
  } else {
    target.FieldDefsDoz().Assign(source.FieldDefs());
  }
  // The level was set above because it decides this step. Levels up to 3 take restricted names, so
  // "Film title" becomes "Film_title"; ColumnMap's pairing by position is not affected by the
  // change.
  if (target.TableLevel() <= 3)
    for (int i = 0; i < target.FieldDefsDoz().Count(); ++i) {
      TDozFieldDef* def = target.FieldDefsDoz().Items(i);
      def->SetName(ValidLowLevelFieldName(def->Name()));
    }
  target.CreateTable();
}

// ======== the datasets' short forms ========

int32_t TDozDataSet::SaveToFile(const String& fileName, TDozTableFormat format) {
  TDozBatchMove move;
  move.SetDozDataSet(this);
  move.FileName = fileName;
  move.FileType = format;
  move.Direction = bmdExport;
  move.Mode = tbmCopy;
  // The handler is passed on only if there is one, so TransferFile can skip the percentage
  // otherwise. It sees this dataset as the sender, not the temporary mover.
  if (OnProgress)
    move.OnProgress = [this](rtl::TComponent*, uint8_t percent, bool& stop) { OnProgress(this, percent, stop); };
  move.Execute();
  return move.MovedCount();
}

// This table is the target, and tbmCopy deletes and recreates it. A null source raises an error in
// Execute, since no file name is set either.
int32_t TDozTable::BatchMove(TDataSet* source, TDozBatchMode mode) {
  TDozBatchMove move;
  move.SetDozDataSet(this);
  move.SetDataSet(source);
  move.Direction = bmdImport;
  move.Mode = mode;
  if (OnProgress)
    move.OnProgress = [this](rtl::TComponent*, uint8_t percent, bool& stop) { OnProgress(this, percent, stop); };
  move.Execute();
  return move.MovedCount();
}

}  // namespace components
