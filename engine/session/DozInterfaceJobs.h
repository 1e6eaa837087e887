// DozInterfaceJobs: the flat interface's job entries, through which the data-access components
// run a stored procedure of a session's compiled program and evaluate compiled expressions and
// conditions on the current records of their tables. Local sessions only (remote: -107).
#pragma once
#include <cstdint>

#include "engine/session/DozInterface.h"

namespace doz {

// Debug modes of DozSessExecuteProcedure: 1 run, 2 trace into, anything else none.
// Starts ProcedureName in the first of AccessibleUnits (comma-separated module names) that has
// it and runs it: 0 finished, 1 stopped at a statement, 2 halted; -105 invalid session, -101 an
// empty or foreign table-handle list, -100 an engine error that ended the run (recorded as the
// session's last error).
int16_t DozSessExecuteProcedure(int16_t SessHdl, int32_t ObjectId, const TDozTableHdlList& TableHdls,
                                const char16_t* AccessibleUnits, const char16_t* ProcedureName,
                                int16_t DebugMode);
// Evaluates the token buffer (a 32-bit length, then the code, as DozSessTokenize writes it) on
// the current records of TableHdls and writes the value, converted to the language's type of
// ResultTypeCode, into Result in that type's stored form. The type's column-type code; -7 for
// defective code or an engine error (recorded), -103 when the value does not fit ResultSize
// (nothing written), -101, -105.
int16_t DozSessEvaluate(int16_t SessHdl, int32_t ObjectId, const TDozTableHdlList& TableHdls,
                        int16_t ResultTypeCode, const uint8_t* Tokens, uint8_t* Result, int32_t ResultSize);
// The condition of the token buffer (as DozSessTokenizeSelection writes it) on the current
// records: 0 when it holds (also for an empty condition), 1 when not, -7 (error recorded),
// -101, -105.
int16_t DozSessEvaluateSelection(int16_t SessHdl, int32_t ObjectId, const TDozTableHdlList& TableHdls,
                                 const uint8_t* Tokens);
// Accepted and without effect.
void DozSessLoadProgram(int16_t SessHdl, const char16_t* ProgramName);
void DozSessActivateObject(int16_t SessHdl, int32_t ObjectId);
void DozSessSetProgramModule(int16_t SessHdl, const char16_t* ModuleName);

}  // namespace doz
