// DozSystemTables: the registry of a managed database and the generated system tables of any
// database. A managed database keeps its list of tables in two stored tables, "sys_UserTables"
// (relation 1 while open) and "sys_UserColumns" (relation 2); these helpers keep them up to
// date when tables are added, removed and renamed. The eight generated system tables are
// temporary snapshots of the schema, built on request from the tables the catalog can see, and
// closed (deleted) before every change of the registry.
//
// Runs on the session's thread. Registry writes report nothing: a failed append or post leaves
// the registry without that row.
#pragma once
#include <cstdint>

#include "engine/access/DozCatalog.h"
#include "engine/storage/DozBaseTable.h"

namespace doz {

// Capacities of the stored registry tables (part of the stored format).
constexpr int32_t kUserTablesCapacity = 1000;
constexpr int32_t kUserColumnsCapacity = 10000;

// Whether the file-name part of TableName begins with "sys_" (case and accents ignored).
bool IsSystemTableName(const String& TableName);
// Whether a row of relation 1 names TableName (case and accents ignored).
bool IsRegisteredTable(TDozCatalog& Catalog, const String& TableName);
// Closes the open snapshots (in a managed database the two stored tables stay open).
void CloseSystemTables(TDozCatalog& Catalog);
// Enters an open table and its columns into the registry of a managed database, unless it is a
// system table or registered already.
void RegisterTable(TDozCatalog& Catalog, TDozBaseTable& Table);
// Deletes the first registry row naming TableName exactly (case included) and its column rows.
void UnregisterTable(TDozCatalog& Catalog, const String& TableName);
// Renames the registry rows of OldName (case and accents ignored).
void RenameRegisteredTable(TDozCatalog& Catalog, const String& OldName, const String& NewName);
// Creates the two stored tables of a new managed database on the open catalog; 0 or an error.
int16_t CreateSystemTables(TDozCatalog& Catalog, const String& Key, TDozEncryptionMethod Method);

// ---- generated system tables ----
// Builds and fills the snapshot of one of the eight system table names from the tables the
// catalog can see; its relation index, -37 (recorded) for any other name, or the error of
// creating it.
TDozRltnIdx OpenSystemTable(TDozCatalog& Catalog, const String& TableName);

}  // namespace doz
