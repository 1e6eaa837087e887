// The cursor's export into another relation's accessor: the copy behind INSERT ... SELECT.
#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"

namespace doz {

namespace {

bool IsWideTextColumn(int16_t ColumnType) {
  return ColumnType == kColumnTypeWideString || ColumnType == kColumnTypeWideMemo;
}

}  // namespace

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
    Target.EndWrite();
    return Result;
  }
  int32_t Count = 0;
  int32_t Failure = 0;
  try {
    int32_t Moved = First();
    while (Moved >= 0 && Failure == 0) {
      if (Mode == 1) {
        int16_t Step = Destination.Append();
        for (size_t I = 0; Step == 0 && I < SourceColumns.size(); ++I) {
          const int16_t From = SourceColumns[I];
          const auto To = static_cast<int16_t>(I + 1);
          if (From <= 0 || To > Target.ColumnCount()) continue;
          const int16_t Type = Target.GetDataType(To);
          if (Type == kColumnTypeRecordId) continue;
          if (IsWideTextColumn(Type)) {
            String Text;
            Step = FAccessor->GetAsString(From, Text);
            if (Step >= 0) Step = Destination.SetAsStringW(To, Text, false);
          } else {
            AnsiString Text;
            Step = FAccessor->GetAsString(From, Text);
            if (Step >= 0) Step = Destination.SetAsStringA(To, Text, false);
          }
        }
        if (Step >= 0) {
          Target.BerechneFormeln(Destination.GetRecordPtr(),
                                 TDozCalculationPurposes().set(clpAppending).set(clpUpdating));
          Step = Destination.Post();
        }
        if (Step < 0) {
          // The refused record goes, so the destination is left browsing.
          if (Destination.EditState() != esBrowse) Destination.Cancel();
          Failure = Step;
          break;
        }
        ++Count;
      }
      Moved = Next();
    }
    if (Moved == -201 && Failure == 0) Failure = -201;
  } catch (const EDozEngine& E) {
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

}  // namespace doz
