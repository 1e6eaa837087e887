// DozInterfaceTransfer: the flat interface's import, export and search-and-replace — a table
// handle's records copied into another engine table, a delimited text file, a dBase file or an
// XML data packet, rows of such a file read into the table in one of five modes, and a
// procedural statement block run on every record that satisfies a condition. The files are
// the data-access components' external tables (DozExternalTable), reached through the
// process's factory.
//
// Column maps hold one entry per field of the cursor's relation, in field order: the 1-based
// column of the external table the field goes to (export) or comes from (import); 0 or less
// leaves the field out. Progress callbacks get (position, total); an answer of 1 stops the walk
// (the session's user-break flag).
//
// Results are 32-bit: a count, or -101 (invalid handle), -107 (a remote handle where there is
// no remote form), -204 (export failed), -205 (import failed), -30 (table cannot be changed),
// -60 (search-and-replace raised). Failures come with a recorded last error whose line tells
// how many rows got through ("Erfolgreich exportiert: n", "Erfolgreich importiert: n, Feld: x").
#pragma once
#include <cstdint>

#include "engine/session/DozExternalTable.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozRemoteSession.h"

namespace doz {

// Import modes (part of the interface).
enum TDozBatchMode : int16_t { tbmAppend, tbmUpdate, tbmAppendUpdate, tbmCopy, tbmDelete };

// ---- export: the number of exported rows (also after a user break, with 114 recorded), -204
int32_t DozTableExportToDoz(int16_t TableHdl, const char16_t* PathName, const TColumnList& ColumnMap,
                            const char16_t* Condition, const TDozCursorProgressFunc& Progress);
int32_t DozTableExportToText(int16_t TableHdl, const char16_t* FileName, char Quote, char Separator,
                             bool ColumnRow, TDozCharSet CharSet, const TColumnList& ColumnMap,
                             const char16_t* Condition, const TDozCursorProgressFunc& Progress);
int32_t DozTableExportToDBase(int16_t TableHdl, const char16_t* FileName, TDozCharSet CharSet,
                              const TColumnList& ColumnMap, const char16_t* Condition,
                              const TDozCursorProgressFunc& Progress);
int32_t DozTableExportToXml(int16_t TableHdl, const char16_t* FileName, const TColumnList& ColumnMap,
                            const char16_t* Condition, const TDozCursorProgressFunc& Progress);

// ---- import: the number of imported rows, -205 (FailedCount counts the refused row), -30
int32_t DozTableImportFromDoz(int16_t TableHdl, const char16_t* FileName, const char16_t* SourceKey,
                              int32_t Reserved, TDozBatchMode Mode, const TColumnList& ColumnMap,
                              const char16_t* Condition, bool Reserved2, bool ImportRecordIds,
                              const TDozCursorProgressFunc& Progress, int32_t& FailedCount);
int32_t DozTableImportFromText(int16_t TableHdl, const char16_t* FileName, TDozBatchMode Mode,
                               char Quote, char Separator, bool ColumnRow, TDozCharSet CharSet,
                               const TColumnList& ColumnMap, const char16_t* Condition, bool Reserved,
                               bool ImportRecordIds, const TDozCursorProgressFunc& Progress,
                               int32_t& FailedCount);
int32_t DozTableImportFromDBase(int16_t TableHdl, const char16_t* FileName, TDozBatchMode Mode,
                                TDozCharSet CharSet, const TColumnList& ColumnMap,
                                const char16_t* Condition, bool Reserved, bool ImportRecordIds,
                                const TDozCursorProgressFunc& Progress, int32_t& FailedCount);

// ---- the shared walks, for any external table (the functions above build theirs through the
// factory). REQUIRES: Cursor's session is local.
int32_t ExportToExternalTable(TDozCursor& Cursor, TExternalTable& Table, const TColumnList& ColumnMap,
                              const String& Condition, const TDozCursorProgressFunc& Progress);
int32_t ImportFromExternalTable(TDozCursor& Cursor, TExternalTable& Table, TDozBatchMode Mode,
                                const TColumnList& ColumnMap, const String& Condition,
                                bool ImportRecordIds, const TDozCursorProgressFunc& Progress,
                                int32_t& FailedCount);

// ---- search-and-replace
// Runs Replacement (procedural statements) on every record satisfying Condition (procedural;
// empty: every record): the number of records changed, or -60 when it raised (not recorded).
// Remote: Progress is not sent.
int32_t DozTableReplace(int16_t TableHdl, const char16_t* Condition, const char16_t* Replacement,
                        const TDozCursorProgressFunc& Progress, bool InTransaction);
// 0 locally (nothing is checked); remote: the server's verdict on the replacement text.
int16_t DozTableCheckReplacement(int16_t TableHdl, const char16_t* Replacement);

}  // namespace doz
