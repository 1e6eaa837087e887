// Schema: the application's 35 tables as the database directory holds them, in the order in
// which the main window opens and closes them, each with its data-module component and data
// source names, its default index, its columns and widths and its indexes. Creates a new empty
// database through the table component; a directory that holds only some of the tables is
// reported and left as it is. Used by the data module and the start-up.
#pragma once
#include <vector>

#include "components/DozDataTypes.h"
#include "platform/runtime/RtlString.h"

namespace appbase {
using rtl::String;

struct TColumnSchema {
  const char16_t* Name;
  components::TDozDataType Type;
  int Width;  // characters of a text column; 0 for the others
};

struct TIndexSchema {
  const char16_t* Name;   // index file: table name + "!" + Name + ".tdbi"
  const char16_t* Field;  // every index orders by one column and accepts equal keys
};

struct TTableSchema {
  const char16_t* Component;   // table component of the data module
  const char16_t* DataSource;  // its data source
  const char16_t* TableName;   // file name without extension, as the files are spelt
  const char16_t* IndexName;   // the component's index after creation; empty for none
  std::vector<TColumnSchema> Columns;
  std::vector<TIndexSchema> Indexes;
};

// The 35 tables in the main window's opening order (part of the stored format: names, column
// order, types and widths are what every window and every existing database rely on).
const std::vector<TTableSchema>& ApplicationTables();

// Tables whose data file (".tdbt") is missing from `directory`, names compared without regard
// to case, in opening order.
std::vector<String> MissingTables(const String& directory);

// Creates every table, empty, with its indexes, at level 6, in the database of the directory
// database component `databaseName`. REQUIRES: none of them exists.
void CreateApplicationTables(const String& databaseName);

// What the start-up does before the tables are first opened: nothing when every table is
// present; all tables created when none is; otherwise one message box naming the missing ones
// (the opening then fails on the first of them) and nothing created. Returns the missing names
// (empty after a creation).
std::vector<String> PrepareDatabase(const String& directory, const String& databaseName);

// The text of the box that names the missing tables.
String MissingTablesMessage(const std::vector<String>& missing);
inline constexpr char16_t SMissingTablesCaption[] = u"Adatbázis:";

}  // namespace appbase
