// DozInterfaceStatement: the flat interface's statement functions, through which the query
// component runs SQL: create a statement in a session, give it its text, declare and set
// parameters, prepare it for a kind of result, execute it, and open its result as a table handle
// named "ResultTable" that is then read with the table functions. Conventions as in
// DozInterface.h: an invalid statement handle gives -104 (as 32 bits from DozStmtExecute), an
// invalid session handle -105; a remote handle goes to its session's request.
//
// A local statement handle is the position + 1 of the statement in the process-wide statement
// list (1..255, the lowest free one first); the list owns the statement until DozStmtDelete or
// the closing of its session's database.
#pragma once
#include <cstdint>

namespace doz {

class TDozStatement;

// ---- creating and freeing
// A new statement on the session's catalog: its handle (the lowest free one), -2 when handles
// 1..255 are all taken.
int16_t DozSessCreateStatement(int16_t SessHdl);
// Frees the statement and empties its position. 0.
int16_t DozStmtDelete(int16_t StmtHdl);

// ---- text and parameters
// Sets and parses the text: 0, or -59 after a syntax error (its row and column kept for
// DozStmtGetErrorPos, its message the session's last error); -102 after any other exception
// (recorded as engine error 123).
int16_t DozStmtSetSqlText(int16_t StmtHdl, const char16_t* SqlText);
// Declares a parameter of an engine column type (0 or -99: typed by its first value) and size:
// 0, or the statement's negative answer (-71 for a name declared already).
int16_t DozStmtAddParam(int16_t StmtHdl, const char16_t* ParamName, int16_t ParamType,
                        int32_t ParamSpec);
// Every parameter's value to null; the declarations stay. 0.
int16_t DozStmtClearParams(int16_t StmtHdl);
// A value from its text form (zero-terminated UTF-16; Size -1: null; a blob parameter takes Size
// raw bytes): 0, -43 (no such parameter, or a text the type refuses) or -100.
int16_t DozStmtSetParam(int16_t StmtHdl, const char16_t* ParamName, const void* Value, int32_t Size);

// ---- running
// CursorType 0 asks for a static result, 1 a key-set result, 2 a live one; any other value keeps
// the statement's previous kind. 0, -64 when preparing fails (the cause recorded), -102 after an
// exception (not recorded).
int16_t DozStmtPrepare(int16_t StmtHdl, int16_t CursorType);
// Rows affected, or the statement's negative code (-46 unprepared, -47 locked, -60 failed);
// -102 after an exception (recorded as engine error 123).
int32_t DozStmtExecute(int16_t StmtHdl);
// Unprepares; the result relation stays while a table handle reads it. 0.
int16_t DozStmtUnprepare(int16_t StmtHdl);

// ---- results
// A table handle named "ResultTable" on the result of the statement's last SELECT, ordered by the
// result's index when one was chosen; 0 when there is no result (no SELECT, or none made yet);
// the failure of DozTableCreate otherwise. The caller frees it with DozTableDelete.
int16_t DozStmtCreateResultTableHdl(int16_t StmtHdl);
// The row and column of the statement's last syntax error. 0.
int16_t DozStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col);

// The SQL statement of a local statement handle; null for any other handle.
TDozStatement* GetSqlStatement(int16_t StmtHdl);

}  // namespace doz
