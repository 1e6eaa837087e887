// Searching a TDozDataSet: find record over the marks, Locate and Lookup by a condition the
// cursor evaluates, and the walk that lets OnFilterRecord decide.
#include "components/DozDataSet.h"
#include "components/DozHelpers.h"
#include "engine/foundation/dwUtils.h"
#include "engine/session/DozInterface.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

// Moves the cursor until a row passes the filter handler or the engine returns a negative result,
// which is handed back as "no row". With useMarks the engine steps over marked rows, otherwise
// over the table in its current order.
int32_t TDozDataSet::SkipToAccepted(int32_t delta, bool restart, bool useMarks) {
  int32_t result;
  for (;;) {
    if (useMarks)
      result = doz::DozTableGotoMark(FTableHdl, delta, restart);
    else if (restart)
      result = delta < 1 ? doz::DozTableLast(FTableHdl) : doz::DozTableFirst(FTableHdl);
    else
      result = doz::DozTableMoveBy(FTableHdl, delta);
    // Only the first move may jump to an end. Left set, restart would reach the same refused row
    // again and the loop would not finish.
    restart = false;
    // Without an OnFilterRecord handler the first row reached is the answer, and no record has to
    // be read.
    if (result < 0 || !OnFilterRecord()) return result;
    FOutOfTableState = ootNone;
    // The handler judges the record in the buffer, so the row just reached must be read before
    // FilterAccepts is asked.
    FillRecordBuffer(TempBuffer());
    if (FilterAccepts(TempBuffer())) return result;
  }
}

// Filtered datasets search through GetRecord, which applies the filter itself; unfiltered ones
// walk with SkipToAccepted. Either way the scroll events run as a pair, also when nothing is
// found.
bool TDozDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  UpdateFilter();
  // Marks are walked only when a filter text or word filter exists to set them. With nothing but a
  // handler, the walk covers the table's rows one by one.
  const bool useMarks = !Filter().empty() || !FWordFilter.empty();
  bool found;
  if (Filtered()) {
    // The cursor goes to the end of the table opposite to the search direction, so that the
    // following gmNext or gmPrior meets the first or last accepted row.
    if (restart) goForward ? InternalFirst() : InternalLast();
    found = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, true) == grOK;
  } else {
    const int32_t result = SkipToAccepted(goForward ? 1 : -1, restart, useMarks);
    if (result < 0) FOutOfTableState = goForward ? ootEOT : ootBOT;
    found = result >= 0;
  }
  if (found) {
    FOutOfTableState = ootNone;
    Resync({rmExact, rmCenter});
    SetFound(true);
  } else {
    // The search has moved the engine cursor. Its known position is dropped first, so that
    // UpdateCursorPos really puts it back on the active record.
    CursorPosChanged();
    UpdateCursorPos();
  }
  DoAfterScroll();
  return found;
}

// Joins one comparison per key field with "and": for the fields Name and City the text has the
// form "$Name=... and $City=...". Values go through FormatConditionValue, so they arrive as
// literals of the field's type.
String TDozDataSet::BuildLocateCondition(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  String condition;
  const std::vector<String> names = SplitFieldNames(keyFields);
  for (size_t i = 0; i < names.size(); ++i) {
    const String& name = names[i];
    TField* field = FieldByName(name);
    // A single value is compared with every key field. An array is read by position and so needs a
    // value for each field named.
    const Variant value = keyValues.IsArray() ? keyValues[static_cast<int>(i)] : keyValues;
    // A field with a number of 0 or less has no engine definition behind it; its type is then
    // derived from the dataset field.
    TDozFieldDef* def = field->FieldNo() > 0 ? FieldDefsDoz().Find(name) : nullptr;
    const TDozDataType type = def ? def->DataTypeDoz() : FieldTypeToDataType(field->DataType());
    const int precision = def ? def->Precision() : 0;
    String part;
    // An SQL comparison with null is not true for any row, so an empty value needs its own "is
    // null" form.
    if (value.IsClear()) {
      part = u" " + name + u" is null";
    } else if (type == dtEnum) {
      // The text is quoted as a literal (inner quotes doubled), never left to end it.
      part = u" " + name + u" = " + FormatConditionValue(value, dtString, 0);
    } else if ((type == dtString || type == dtWideString) && options.Contains(loPartialKey)) {
      // The partial key "Sm" becomes the pattern "Sm%". Fields of other types ignore loPartialKey
      // and are compared for equality.
      part = u"$" + name + u" like " + FormatConditionValue(Variant(value.AsString() + u"%"), type, precision);
    } else {
      part = u"$" + name + u"=" + FormatConditionValue(value, type, precision);
    }
    condition += (condition.empty() ? u"" : u" and ") + part;
  }
  return condition;
}

// Shared by Locate and Lookup. It only moves the engine cursor; reading the row or refreshing the
// buffers is up to the caller.
bool TDozDataSet::FindByCondition(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const String condition = BuildLocateCondition(keyFields, keyValues, options);
  // The low four bits choose the path below. With Filtered on and a handler present, the engine's
  // match alone does not decide: the condition is set as a filter and SkipToAccepted asks the
  // handler about each row.
  uint16_t flags = Filtered() && OnFilterRecord() ? 1 : 5;
  if (options.Contains(loPartialKey)) flags |= 0x20;
  if (options.Contains(loCaseInsensitive)) flags |= 0x10;
  const String text = rtl::Format(u"Locating in dataset %s", {Name()});
  bool found;
  // The mask hides the option bits: 5 with both options is 0x35 and still takes the direct search,
  // while 1 becomes 0x31 and takes the walk.
  if ((flags & 0x0F) == 5) {
    const int16_t result = doz::DozTableLocateRec3(FTableHdl, condition.c_str(), flags);
    CheckResult(result, text);
    // A result of 0 means no match and is not an error.
    found = result > 0;
  } else {
    CheckResult(doz::DozTableSetSQLFilter(FTableHdl, condition.c_str(), static_cast<int16_t>(flags), true), text);
    found = SkipToAccepted(1, true, true) >= 0;
  }
  if (found) FOutOfTableState = ootNone;
  return found;
}

// A miss leaves the record buffers alone and skips DoAfterScroll, although DoBeforeScroll has
// already run.
bool TDozDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  const bool found = FindByCondition(keyFields, keyValues, options);
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

Variant TDozDataSet::Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) {
  Variant result = Variant::Null();
  if (!FindByCondition(keyFields, keyValues, {})) return result;
  // The found row is read into the scratch buffer and evaluated there, so the active record and
  // the visible rows stay as they are. A miss returns Null.
  TRecordBuffer scratch = TempBuffer();
  if (GetRecord(scratch, gmCurrent, false) == grOK)
    EvaluateOnRecord(scratch, [&] {
      result = FieldValues(resultFields);
      return true;
    });
  // The engine cursor now stands on the row found, not on the active record, so its position must
  // count as unknown.
  CursorPosChanged();
  return result;
}

// ======== selections ========

void TDozDataSet::AddToSelection(int32_t recordNo) {
  CheckActive();
  CheckResult(doz::DozTableAddMark(FTableHdl, recordNo), u"Adding to selection");
}

void TDozDataSet::AddToSelection(const String& filter) {
  CheckActive();
  // The selection methods with a filter text share this engine call and differ in its third
  // argument: 7 adds the matching rows, 3 removes them and 6 keeps the intersection.
  CheckResult(doz::DozTableSetSQLFilter(FTableHdl, filter.c_str(), 7, true), u"Adding to selection");
}

void TDozDataSet::RemoveFromSelection(int32_t recordNo) {
  CheckActive();
  CheckResult(doz::DozTableRemoveMark(FTableHdl, recordNo), u"Removing record from selection");
}

void TDozDataSet::RemoveFromSelection(const String& filter) {
  CheckActive();
  CheckResult(doz::DozTableSetSQLFilter(FTableHdl, filter.c_str(), 3, true), u"Removing from selection");
}

void TDozDataSet::IntersectSelection(const String& filter) {
  CheckActive();
  CheckResult(doz::DozTableSetSQLFilter(FTableHdl, filter.c_str(), 6, true), u"Intersecting selection");
}

bool TDozDataSet::IsSelected(int32_t recordNo) {
  CheckActive();
  const int16_t result = doz::DozTableIsMarked(FTableHdl, recordNo);
  CheckResult(result, u"Testing selection");
  return result > 0;
}

void TDozDataSet::ClearSelection() {
  CheckActive();
  CheckResult(doz::DozTableUnmark(FTableHdl), u"Clearing selection");
}

void TDozDataSet::ActivateSelection() {
  CheckActive();
  // With Filtered already on, the engine is told directly and First reads from the new set of
  // rows. Otherwise the activation is left to SetFiltered.
  if (Filtered()) {
    CheckResult(doz::DozTableActivateFilter(FTableHdl, true), u"Activating selection");
    First();
  } else {
    SetFiltered(true);
  }
}

}  // namespace components
