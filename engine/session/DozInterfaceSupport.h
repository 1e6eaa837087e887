// DozInterfaceSupport: what the flat interface's function families share inside the session
// library — text transfer by the interface's rule, the local session of a handle, the session's
// statements, and the dispatch of a table function by the class of its handle. Not for callers
// of the interface.
#pragma once
#include <algorithm>
#include <cstdint>

#include "engine/session/DozCursor.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/DozRemoteSession.h"

namespace doz {

// Copies at most MaxLen characters of Text, then a zero (nothing with a null buffer).
void CopyApiText(const String& Text, char16_t* Buffer, int32_t MaxLen);
// A zero-terminated text passed in; null reads as empty.
String ApiString(const char16_t* Text);
// A text field of an interface record, which may lack its terminating zero.
template <size_t N>
String FieldText(const char16_t (&Field)[N]) {
  size_t Len = 0;
  while (Len < N && Field[Len] != 0) ++Len;
  return String(Field, Len);
}
// REQUIRES: SessHdl classifies as local.
TDozLocalSession& LocalSessionOf(int16_t SessHdl);
// REQUIRES: SessHdl classifies as remote.
TDozRemoteSession& RemoteSessionOf(int16_t SessHdl);
// Frees every statement of the statement list whose catalog belongs to the session.
void FreeSessionStatements(int16_t SessHdl);
// Records the exception being handled as engine error 123 ("Exception: %s") with its message,
// and answers -102, the interface's code for it. Call only inside a catch block.
int16_t RecordApiException(TDozServices& Services);

// The dispatch rule of a table function: Local on the cursor of a local handle, Remote on the
// remote session of a remote one, -101 for an invalid one.
template <typename TResult, typename TRemote, typename TLocal>
TResult DispatchTable(int16_t TableHdl, TRemote&& Remote, TLocal&& Local) {
  switch (ClassifyTableHdl(TableHdl)) {
    case hcLocal:
      return static_cast<TResult>(Local(*GetCursor(TableHdl)));
    case hcRemote:
      return static_cast<TResult>(Remote(RemoteSessionOf(GetTableSessionHdl(TableHdl))));
    default:
      return -101;
  }
}

// The same for a session function; -105 for an invalid handle.
template <typename TResult, typename TRemote, typename TLocal>
TResult DispatchSession(int16_t SessHdl, TRemote&& Remote, TLocal&& Local) {
  switch (ClassifySessionHdl(SessHdl)) {
    case hcLocal:
      return static_cast<TResult>(Local(LocalSessionOf(SessHdl)));
    case hcRemote:
      return static_cast<TResult>(Remote(RemoteSessionOf(SessHdl)));
    default:
      return -105;
  }
}

class TDozBaseTable;

// A run of appends on a base table (TDozBaseTable::BeginAppendRun) that ends however the code
// that opened it does: at End or when the guard goes.
struct TDozAppendRunGuard {
  TDozBaseTable* Table = nullptr;  // while the run is open
  ~TDozAppendRunGuard() { End(); }
  // Opens a run on Relation when it is a base table: 0, or the negative error of a refused
  // begin (no run is open then).
  int16_t Begin(TDozRelation& Relation);
  // Ends the open run (0 when none); its error.
  int16_t End();
};

// The remote form of a function that has none: -107.
inline int16_t NoRemoteForm(TDozRemoteSession&) {
  return TDozRemoteSession::NotYetImplemented();
}

}  // namespace doz
