/*
 * Keeps a table of strings in one row-major vector, with a current cell and an edit text held
 * apart from the cells until it is committed. Arrow keys and clicks move through SelectCell, which
 * refuses fixed cells, asks OnSelectCell and commits an open edit before moving. KeyPress opens an
 * edit and gathers its text, and EndEdit writes it back through SetCells.
 */
#include "platform/ui/Grids.h"

#include <algorithm>

namespace ui {

TStringGrid::TStringGrid(rtl::TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  FCells.resize(static_cast<size_t>(FColCount * FRowCount));
}

void TStringGrid::Resize(int cols, int rows) {
  if (cols < 1 || rows < 1) throw rtl::EListError(u"Grid index out of range");
  if (cols == FColCount && rows == FRowCount) return;
  // The column count is the stride, so the texts need new indexes: going from 5 to 3 columns,
  // column 1 of row 2 moves from 11 to 7.
  std::vector<String> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  for (int r = 0; r < std::min(rows, FRowCount); ++r)
    for (int c = 0; c < std::min(cols, FColCount); ++c)
      cells[static_cast<size_t>(r * cols + c)] = std::move(FCells[static_cast<size_t>(r * FColCount + c)]);
  FCells = std::move(cells);
  FColCount = cols;
  FRowCount = rows;
  // At least one column and one row stay unfixed, which also keeps the lower bound of the clamps
  // below from passing the upper one.
  FFixedCols = std::min(FFixedCols, cols - 1);
  FFixedRows = std::min(FFixedRows, rows - 1);
  FCol = std::clamp(FCol, FFixedCols, cols - 1);
  FRow = std::clamp(FRow, FFixedRows, rows - 1);
  Changed("Size");
}

void TStringGrid::SetFixedCols(int value) {
  if (value < 0 || value >= FColCount) throw rtl::EListError(u"Fixed column count must be less than column count");
  FFixedCols = value;
  FCol = std::max(FCol, value);
  Changed("Fixed");
}

void TStringGrid::SetFixedRows(int value) {
  if (value < 0 || value >= FRowCount) throw rtl::EListError(u"Fixed row count must be less than row count");
  FFixedRows = value;
  FRow = std::max(FRow, value);
  Changed("Fixed");
}

void TStringGrid::CheckCell(int col, int row) const {
  if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
    throw rtl::EListError(u"Grid index out of range");
}

const String& TStringGrid::Cells(int col, int row) const {
  CheckCell(col, row);
  return FCells[static_cast<size_t>(row * FColCount + col)];
}

void TStringGrid::SetCells(int col, int row, const String& value) {
  CheckCell(col, row);
  String& cell = FCells[static_cast<size_t>(row * FColCount + col)];
  if (cell == value) return;
  cell = value;
  Changed("Cells");
}

bool TStringGrid::SelectCell(int col, int row) {
  CheckCell(col, row);
  if (col < FFixedCols || row < FFixedRows) return false;
  if (col == FCol && row == FRow) return true;
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, col, row, can);
  if (!can) return false;
  // Must run before FCol and FRow change, because the commit writes to the cell they name.
  EndEdit(true);
  FCol = col;
  FRow = row;
  Changed("Selection");
  return true;
}

void TStringGrid::UserClickCell(int col, int row) {
  AsFocusedInput([&] {
    if (SelectCell(col, row)) Click();
  });
}

void TStringGrid::EndEdit(bool commit) {
  if (!FEditorMode) return;
  // Cleared first, so a handler that selects another cell during the commit finds no open edit and
  // does not commit again.
  FEditorMode = false;
  if (commit) {
    SetCells(FCol, FRow, FEditText);
    if (OnSetEditText) OnSetEditText(this, FCol, FRow, FEditText);
  }
  Changed("EditorMode");
}

void TStringGrid::KeyDown(uint16_t& key, TShiftState) {
  int col = FCol, row = FRow;
  switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_LEFT: if (FEditorMode) return; --col; break;
    case VK_RIGHT: if (FEditorMode) return; ++col; break;
    case VK_ESCAPE: EndEdit(false); key = 0; return;
    default: return;
  }
  key = 0;
  // SelectCell raises outside the grid, so a move past the edge is dropped here; the key is used
  // up either way.
  if (col >= FFixedCols && col < FColCount && row >= FFixedRows && row < FRowCount) SelectCell(col, row);
}

void TStringGrid::KeyPress(char16_t& key) {
  // The default Options are bits 0 to 3 (15), so typing does nothing until goEditing (64) is set.
  if (!(Options & GridOption(goEditing)) || (Options & GridOption(goRowSelect))) return;
  if (key == u'\r') {
    if (FEditorMode) {
      EndEdit(true);
    } else {
      FEditorMode = true;
      FEditText = Cells(FCol, FRow);
      Changed("EditorMode");
    }
    return;
  }
  if (key == u'\b') {
    if (FEditorMode && !FEditText.empty()) FEditText.pop_back();
    return;
  }
  if (IsControlChar(key)) return;
  if (!FEditorMode) {  // typing over a cell replaces its text
    FEditorMode = true;
    FEditText.clear();
    Changed("EditorMode");
  }
  FEditText += key;
}

}  // namespace ui
