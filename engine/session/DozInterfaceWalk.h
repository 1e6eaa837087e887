// DozInterfaceWalk: the flat interface's walk step — a cursor's move and the read of the record
// it reaches in one call, for callers that fetch every record they pass (the dataset's record
// buffers). The same results as the separate table functions of DozInterface.h.
#pragma once
#include <cstdint>

namespace doz {

// Moves as DozTableFirst (Restart, Delta > 0), DozTableLast (Restart, Delta < 0) or
// DozTableMoveBy(Delta) and answers that result. When the move succeeds and Buffer is given,
// ReadResult is DozTableGetRecord's result into Buffer (BufSize bytes) and RecNo is
// DozTableGetRecNo's; otherwise ReadResult is 0 and RecNo is left as it is.
int32_t DozTableFetchRecord(int16_t TableHdl, int32_t Delta, bool Restart, void* Buffer,
                            int32_t BufSize, int32_t& RecNo, int16_t& ReadResult);

}  // namespace doz
