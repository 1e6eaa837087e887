/*
 * Turns keys, clicks and scrolling into dataset moves and field writes, and reads shown cells back
 * through the data link. The link buffers as many records as the grid has rows, so a grid row is
 * an index into that buffer. Typed text waits in FEditText while FEditorMode is set, and
 * WriteEditor puts it into the selected field. The row and column moves here therefore call
 * WriteEditor first, while the old record and column are still current.
 */
#include "platform/ui/DBGrids.h"

#include <algorithm>

namespace ui {

TDBGrid::TDBGrid(rtl::TComponent* owner) : TWinControl(owner), FDataLink(*this) {
  SetTabStop(true);
  // Also gives the link its first buffer count: 120 / 17 is 7 rows, less one for the titles, so 6.
  SetBounds(0, 0, 320, 120);
}

TDBGrid::~TDBGrid() {
  BeginDestroy();
  // The link calls back into this grid, so it lets go of the source while the grid's members still
  // exist.
  FDataLink.SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(data::TDataSource* source) {
  FDataLink.SetDataSource(source);
  UpdateBufferCount();
  LinkChanged();
}

void TDBGrid::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  UpdateBufferCount();
}

int TDBGrid::VisibleRowCount() const {
  int titles = (Options & DBGridOption(dgTitles)) ? 1 : 0;
  // Never below one row, however small the grid; the inner max keeps a zero row height from
  // dividing by zero.
  return std::max(1, Height() / std::max(1, DefaultRowHeight) - titles);
}

void TDBGrid::UpdateBufferCount() { FDataLink.SetBufferCount(VisibleRowCount()); }

void TDBGrid::LinkChanged() { Changed("Data"); }

std::vector<TColumn> TDBGrid::VisibleColumns() const {
  std::vector<TColumn> shown;
  // Given columns win even when all of them are hidden: the result is then empty, not one column
  // per field.
  if (!FColumns.empty()) {
    for (const TColumn& c : FColumns)
      if (c.Visible) shown.push_back(c);
    return shown;
  }
  data::TDataSet* ds = FDataLink.DataSet();
  if (!ds || !FDataLink.Active()) return shown;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    data::TField* f = ds->Fields(i);
    if (f->Visible) shown.push_back({f->FieldName(), f->DisplayLabel(), 64, true, false});
  }
  return shown;
}

// The index counts shown columns. With the second of three given columns hidden, 1 means the
// third.
data::TField* TDBGrid::ColumnField(int column) const {
  std::vector<TColumn> shown = VisibleColumns();
  data::TDataSet* ds = FDataLink.DataSet();
  if (!ds || !FDataLink.Active() || column < 0 || column >= static_cast<int>(shown.size())) return nullptr;
  return ds->FindField(shown[static_cast<size_t>(column)].FieldName);
}

void TDBGrid::SetSelectedIndex(int value) {
  int count = static_cast<int>(VisibleColumns().size());
  // With no columns the index settles at 0, so readers of FSelectedIndex must still compare it
  // with the column count.
  value = std::clamp(value, 0, std::max(0, count - 1));
  if (value == FSelectedIndex) return;
  // Must run before the index changes, because WriteEditor finds its field through FSelectedIndex.
  WriteEditor();
  FSelectedIndex = value;
  Changed("Selection");
}

String TDBGrid::CellText(int row, int column) const {
  data::TField* field = ColumnField(column);
  if (!field || row < 0 || row >= FDataLink.RecordCount()) return String();
  // The field is read with the link pointed at the wanted row for a moment; the dataset itself
  // doesn't move. The old row is put back on both ways out, or the grid would take the wrong
  // record for the current one.
  auto& link = const_cast<TGridLink&>(FDataLink);
  int old = link.ActiveRecord();
  link.SetActiveRecord(row);
  String text;
  try {
    text = field->DisplayText();
  } catch (...) {
    link.SetActiveRecord(old);
    throw;
  }
  link.SetActiveRecord(old);
  return text;
}

bool TDBGrid::CanEditCell() const {
  if (ReadOnly || !(Options & DBGridOption(dgEditing)) || (Options & DBGridOption(dgRowSelect))) return false;
  std::vector<TColumn> shown = VisibleColumns();
  if (FSelectedIndex >= static_cast<int>(shown.size()) || shown[static_cast<size_t>(FSelectedIndex)].ReadOnly)
    return false;
  data::TField* field = SelectedField();
  return field && field->CanModify() && !FDataLink.ReadOnly();
}

void TDBGrid::CloseEditor() {
  if (!FEditorMode) return;
  FEditorMode = false;
  FEditText.clear();
  Changed("EditorMode");
}

void TDBGrid::WriteEditor() {
  if (!FEditorMode) return;
  data::TField* field = SelectedField();
  // Text and field are taken before CloseEditor clears them. With the editor already closed, a
  // call that comes back here during SetText returns at once. The text is dropped when the dataset
  // is no longer being edited.
  String text = FEditText;
  CloseEditor();
  if (field && FDataLink.Editing()) field->SetText(text);
}

void TDBGrid::KeyPress(char16_t& key) {
  if (key == u'\r') {
    if (FEditorMode) {
      WriteEditor();
    } else if (CanEditCell() && FDataLink.Edit()) {
      FEditorMode = true;
      // Enter opens the editor on the field's present text, while typing a character starts from
      // an empty one.
      FEditText = SelectedField()->Text();
      Changed("EditorMode");
    }
    return;
  }
  if (key == u'\b') {
    if (FEditorMode && !FEditText.empty()) FEditText.pop_back();
    return;
  }
  if (IsControlChar(key) || !CanEditCell()) return;
  if (!FEditorMode) {  // typing over a cell replaces its text
    if (!FDataLink.Edit()) return;
    FEditorMode = true;
    FEditText.clear();
    Changed("EditorMode");
  }
  data::TField* field = SelectedField();
  // In a string field of size 10 the eleventh character is ignored; a size of 0 sets no limit.
  if (field && field->DataType() == data::ftString && field->Size() > 0 &&
      static_cast<int>(FEditText.size()) >= field->Size())
    return;
  FEditText += key;
  Changed("EditorText");
}

void TDBGrid::KeyDown(uint16_t& key, TShiftState) {
  data::TDataSet* ds = FDataLink.DataSet();
  if (!ds || !FDataLink.Active()) return;
  switch (key) {
    case VK_DOWN: WriteEditor(); ds->Next(); break;
    case VK_UP: WriteEditor(); ds->Prior(); break;
    case VK_NEXT: WriteEditor(); ds->MoveBy(VisibleRowCount()); break;
    case VK_PRIOR: WriteEditor(); ds->MoveBy(-VisibleRowCount()); break;
    // While the editor is open, the arrow returns with the key unchanged and the column stays.
    case VK_LEFT: if (FEditorMode) return; SetSelectedIndex(FSelectedIndex - 1); break;
    case VK_RIGHT: if (FEditorMode) return; SetSelectedIndex(FSelectedIndex + 1); break;
    case VK_TAB: SetSelectedIndex(FSelectedIndex + 1); break;
    case VK_INSERT:
      if (ReadOnly || !(Options & DBGridOption(dgEditing))) return;
      WriteEditor();
      ds->Insert();
      break;
    case VK_ESCAPE:
      // Works in two steps: the first Escape drops only the typed text, the next cancels the
      // record's edit or insert.
      if (FEditorMode) CloseEditor();
      else if (ds->State() == data::dsEdit || ds->State() == data::dsInsert) ds->Cancel();
      break;
    default: return;
  }
  // Marks the key as used; the branches that return earlier leave it for other handling.
  key = 0;
}

void TDBGrid::DoExit() {
  WriteEditor();
  TWinControl::DoExit();
}

void TDBGrid::UserScrollBy(int rows) {
  if (!Showing() || !EnabledChain() || rows == 0) return;
  AsUserInput([&] {
    if (!FDataLink.Active()) return;
    WriteEditor();
    FDataLink.DataSet()->MoveBy(rows);
  });
}

namespace {
// Whether the scroll bar can stand at the current record's number.
bool Numbered(data::TDataSet& ds) { return ds.IsSequenced() && ds.RecordCount() > 0 && ds.RecNo() > 0; }
}  // namespace

void TDBGrid::UserScrollTo(int position) {
  if (!Showing() || !EnabledChain()) return;
  AsUserInput([&] {
    if (!FDataLink.Active()) return;
    data::TDataSet* ds = FDataLink.DataSet();
    WriteEditor();
    const int target = std::clamp(position, 0, ScrollMax());
    if (Numbered(*ds)) {
      // Moves by the difference: from record 4 (position 3) to position 9 is 6 records down.
      // Without numbers only the two end places move, and the middle one leaves the record alone.
      ds->MoveBy(target - ScrollPosition());
    } else if (target == 0) {
      ds->First();
    } else if (target == ScrollMax()) {
      ds->Last();
    }
  });
}

int TDBGrid::ScrollPosition() const {
  if (!FDataLink.Active()) return 0;
  data::TDataSet* ds = FDataLink.DataSet();
  if (Numbered(*ds)) return ds->RecNo() - 1;
  // Bof is tested first, so a dataset at both ends at once stands at 0.
  return ds->Bof() ? 0 : ds->Eof() ? 2 : 1;
}

int TDBGrid::ScrollMax() const {
  if (!FDataLink.Active()) return 0;
  data::TDataSet* ds = FDataLink.DataSet();
  return Numbered(*ds) ? ds->RecordCount() - 1 : 2;
}

void TDBGrid::UserClickCell(int row, int column) {
  AsFocusedInput([&] {
    // Can't be left to SetSelectedIndex, which returns early when the click stays in the same
    // column.
    WriteEditor();
    // Row numbers become a relative move: a click on row 5 with row 2 active moves 3 down. A row
    // without a record skips the move, but the column is still selected.
    if (row >= 0 && row < FDataLink.RecordCount() && row != FDataLink.ActiveRecord())
      FDataLink.MoveBy(row - FDataLink.ActiveRecord());
    SetSelectedIndex(column);
    std::vector<TColumn> shown = VisibleColumns();
    // The event gets the clamped column, and is skipped when no columns are shown.
    if (OnCellClick && FSelectedIndex < static_cast<int>(shown.size()))
      OnCellClick(this, shown[static_cast<size_t>(FSelectedIndex)]);
  });
}

}  // namespace ui
