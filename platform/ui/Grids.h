// Grids: the string grid (TStringGrid): a table of texts with fixed title rows and columns,
// a current cell, and in-place editing when the options allow it.
#pragma once
#include <functional>
#include <vector>

#include "platform/ui/Controls.h"

namespace ui {

enum TGridOption { goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
                   goRowSelect, goEditing, goTabs, goAlwaysShowEditor };
using TGridOptions = unsigned;
constexpr TGridOptions GridOption(TGridOption o) { return 1u << o; }

using TSelectCellEvent = std::function<void(rtl::TComponent* sender, int col, int row, bool& canSelect)>;
using TSetEditEvent = std::function<void(rtl::TComponent* sender, int col, int row, const String& value)>;

class TStringGrid : public TWinControl {
 public:
  explicit TStringGrid(rtl::TComponent* owner);

  // ---- shape ----
  int ColCount() const { return FColCount; }
  int RowCount() const { return FRowCount; }
  // Keeps the texts that stay inside; the current cell moves inside.
  void SetColCount(int value) { Resize(value, FRowCount); }
  void SetRowCount(int value) { Resize(FColCount, value); }
  int FixedCols() const { return FFixedCols; }
  int FixedRows() const { return FFixedRows; }
  void SetFixedCols(int value);
  void SetFixedRows(int value);
  int DefaultColWidth = 64;
  int DefaultRowHeight = 24;
  TGridOptions Options = GridOption(goFixedVertLine) | GridOption(goFixedHorzLine) |
                         GridOption(goVertLine) | GridOption(goHorzLine);

  // ---- texts ----
  // Outside the grid raises EListError "Grid index out of range".
  const String& Cells(int col, int row) const;
  void SetCells(int col, int row, const String& value);

  // ---- current cell ----
  int Col() const { return FCol; }
  int Row() const { return FRow; }
  // Moves the current cell (a fixed cell is refused); OnSelectCell may refuse.
  void SetCol(int value) { SelectCell(value, FRow); }
  void SetRow(int value) { SelectCell(FCol, value); }
  bool SelectCell(int col, int row);
  bool EditorMode() const { return FEditorMode; }
  const String& EditorText() const { return FEditText; }
  TSelectCellEvent OnSelectCell;
  TSetEditEvent OnSetEditText;

  // The user clicks a cell.
  void UserClickCell(int col, int row);

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  bool WantsReturn() const override { return true; }

 private:
  void Resize(int cols, int rows);
  void CheckCell(int col, int row) const;
  void EndEdit(bool commit);
  int FColCount = 5, FRowCount = 5, FFixedCols = 1, FFixedRows = 1;
  std::vector<String> FCells;  // row-major
  int FCol = 1, FRow = 1;
  bool FEditorMode = false;
  String FEditText;
};

}  // namespace ui
