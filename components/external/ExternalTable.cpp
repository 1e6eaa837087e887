/*
 * Keeps a file table's columns and current record in memory, with lookups of types, widths and
 * fields that give defaults for an index out of range. AddColumn extends names, types and widths
 * together, but a derived class may fill the names alone; the types then read as strings and the
 * widths as 0. The field strings have a length of their own, which Append sets to the column count
 * and SetFieldString can extend.
 */
#include "components/external/ExternalTable.h"

namespace components::external {

int16_t TFileTable::GetColumnType(int index) const {
  return index >= 0 && static_cast<size_t>(index) < FColumnTypes.size() ? FColumnTypes[static_cast<size_t>(index)]
                                                                        : int16_t{kExtString};
}

int32_t TFileTable::GetColumnWidth(int index) const {
  return index >= 0 && static_cast<size_t>(index) < FColumnWidths.size() ? FColumnWidths[static_cast<size_t>(index)]
                                                                         : 0;
}

void TFileTable::AddColumn(const String& name, int16_t columnType, int32_t width) {
  FColumnNames.Add(name);
  FColumnTypes.push_back(columnType);
  FColumnWidths.push_back(width);
}

String TFileTable::GetFieldString(int index) {
  return index >= 0 && static_cast<size_t>(index) < FFieldStrings.size() ? FFieldStrings[static_cast<size_t>(index)]
                                                                         : String();
}

void TFileTable::ReadFieldString(int index, String& text) {
  if (index >= 0 && static_cast<size_t>(index) < FFieldStrings.size())
    text.assign(FFieldStrings[static_cast<size_t>(index)]);
  else
    text.clear();
}

void TFileTable::SetFieldString(int index, const String& text) {
  if (index < 0) return;
  // Setting field 4 of a record with two strings makes it five long, with fields 2 and 3 empty.
  if (FFieldStrings.size() <= static_cast<size_t>(index)) FFieldStrings.resize(static_cast<size_t>(index) + 1);
  FFieldStrings[static_cast<size_t>(index)] = text;
}

void TFileTable::Append() {
  if (!Writing) throw ETable(u"Must be in writing mode to append", 0);
  // Emptied, not replaced: the strings keep their memory for the next row.
  FFieldStrings.resize(static_cast<size_t>(ColumnCount()));
  for (String& field : FFieldStrings) field.clear();
}

}  // namespace components::external
