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

namespace doz {

// Copies at most MaxLen characters of Text, then a zero (nothing with a null buffer).
void CopyApiText(const String& Text, char16_t* Buffer, int32_t MaxLen);
// A zero-terminated text passed in; null reads as empty.
String ApiString(const char16_t* Text);
// A text field of an interface record: up to its first zero, never beyond its capacity (a field
// filled to capacity has no terminating zero).
template <size_t N>
String ApiFieldText(const char16_t (&Field)[N]) {
  return String(Field, std::find(Field, Field + N, u'\0'));
}
// REQUIRES: SessHdl classifies as local.
TDozLocalSession& LocalSessionOf(int16_t SessHdl);
// Frees every statement of the statement list whose catalog belongs to the session.
void FreeSessionStatements(int16_t SessHdl);
// Records the exception being handled as engine error 123 ("Exception: %s") with its message,
// and answers -102, the interface's code for it. Call only inside a catch block.
int16_t RecordApiException(TDozServices& Services);

// The dispatch rule of a table function: Local on the cursor of a local handle, the remote
// request for a remote one, -101 for an invalid one.
template <typename TResult, typename TLocal>
TResult DispatchTable(int16_t TableHdl, int16_t RequestNo, TLocal&& Local) {
  switch (ClassifyTableHdl(TableHdl)) {
    case hcLocal:
      return static_cast<TResult>(Local(*GetCursor(TableHdl)));
    case hcRemote:
      return static_cast<TResult>(RemoteRequest(GetTableSessionHdl(TableHdl), RequestNo));
    default:
      return -101;
  }
}

// The same for a session function; -105 for an invalid handle.
template <typename TResult, typename TLocal>
TResult DispatchSession(int16_t SessHdl, int16_t RequestNo, TLocal&& Local) {
  switch (ClassifySessionHdl(SessHdl)) {
    case hcLocal:
      return static_cast<TResult>(Local(LocalSessionOf(SessHdl)));
    case hcRemote:
      return static_cast<TResult>(RemoteRequest(SessHdl, RequestNo));
    default:
      return -105;
  }
}

}  // namespace doz
