// DBGrids: the data grid (TDBGrid). It shows a window of rows around the current record: its
// data link asks the dataset's buffer ring for as many records as the grid has visible rows,
// and never reads more of the table. Columns name fields (all of the dataset's fields while
// none are given); a hidden column is not shown. With editing allowed, typing starts an
// in-place editor on the selected cell (putting the dataset into edit state) and Enter or a
// move to another cell writes its text into the field.
#pragma once
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "platform/ui/Controls.h"

namespace ui {

enum TDBGridOption { dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                     dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit };
using TDBGridOptions = unsigned;
constexpr TDBGridOptions DBGridOption(TDBGridOption o) { return 1u << o; }

struct TColumn {
  String FieldName;
  String Title;  // empty: the field's display label
  int Width = 64;
  bool Visible = true;
  bool ReadOnly = false;
  data::TAlignment Alignment = data::taLeftJustify;  // how the column's cells are aligned
};

using TDBGridClickEvent = std::function<void(rtl::TComponent* sender, const TColumn& column)>;

class TDBGrid : public TWinControl {
 public:
  explicit TDBGrid(rtl::TComponent* owner);
  ~TDBGrid() override;

  data::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(data::TDataSource* source);
  TDBGridOptions Options = DBGridOption(dgEditing) | DBGridOption(dgTitles) | DBGridOption(dgIndicator) |
                           DBGridOption(dgColLines) | DBGridOption(dgRowLines) | DBGridOption(dgTabs) |
                           DBGridOption(dgConfirmDelete) | DBGridOption(dgCancelOnExit);
  bool ReadOnly = false;
  int DefaultRowHeight = 17;
  // The font of the column titles (set before the grid is shown).
  TFont TitleFont;

  // ---- columns ----
  // The columns given; empty means one per field of the dataset.
  std::vector<TColumn>& Columns() { return FColumns; }
  void ColumnsChanged() { Changed("Columns"); }
  // The columns shown, in order (the given visible ones, or one per visible field).
  std::vector<TColumn> VisibleColumns() const;
  // The field of a shown column; nullptr when the dataset has none of that name.
  data::TField* ColumnField(int column) const;
  int SelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int value);
  data::TField* SelectedField() const { return ColumnField(FSelectedIndex); }

  // ---- rows ----
  // Rows that fit below the title row (the link's buffer count).
  int VisibleRowCount() const;
  // Rows filled with records (at most VisibleRowCount), and the current one among them.
  int RowCount() const { return FDataLink.RecordCount(); }
  int Row() const { return FDataLink.ActiveRecord(); }
  // The text of a shown cell (the field's DisplayText for that row).
  String CellText(int row, int column) const;
  void SetBounds(int left, int top, int width, int height) override;

  // ---- editing ----
  bool EditorMode() const { return FEditorMode; }
  const String& EditorText() const { return FEditText; }
  bool CanEditCell() const;

  TDBGridClickEvent OnCellClick;

  // ---- input entry points ----
  // The user clicks a shown cell: the editor's text is written, the dataset moves to that
  // row, the column becomes selected, then OnCellClick.
  void UserClickCell(int row, int column);
  // The user turns the mouse wheel over the grid: the current record moves by `rows` (down
  // when positive), the editor's text written first.
  void UserScrollBy(int rows);
  // The user drags the scroll bar to `position` (0 .. ScrollMax()): the current record moves there.
  void UserScrollTo(int position);
  // The scroll bar: the current record's place among the dataset's records (0-based) and the
  // last place. A dataset that cannot number its records gives three places: first, between, last.
  int ScrollPosition() const;
  int ScrollMax() const;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void DoExit() override;
  bool WantsReturn() const override { return true; }

 private:
  class TGridLink : public data::TDataLink {
   public:
    explicit TGridLink(TDBGrid& grid) : FGrid(grid) {}

   protected:
    void ActiveChanged() override { FGrid.LinkChanged(); }
    void DataSetChanged() override { FGrid.LinkChanged(); }
    void LayoutChanged() override { FGrid.LinkChanged(); }
    void EditingChanged() override { FGrid.LinkChanged(); }
    void RecordChanged(data::TField*) override { FGrid.LinkChanged(); }
    void UpdateData() override { FGrid.WriteEditor(); }

   private:
    TDBGrid& FGrid;
  };
  void LinkChanged();
  void UpdateBufferCount();
  // Writes the editor's text into the field (the editor closes).
  void WriteEditor();
  void CloseEditor();
  TGridLink FDataLink;
  std::vector<TColumn> FColumns;
  int FSelectedIndex = 0;
  bool FEditorMode = false;
  String FEditText;
};

}  // namespace ui
