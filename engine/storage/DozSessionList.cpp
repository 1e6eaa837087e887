// DozSessionList: sessions and the process-wide session list.
#include "engine/storage/DozSessionList.h"

#include <exception>

namespace doz {
namespace {

TSessionList* gSessionList = nullptr;  // between CreateSessionList and FreeSessionList

}  // namespace

TSessionList::~TSessionList() {
  TdwCriticalSectionGuard guard(FCriticalSection);
  for (TDozSession* session : FSessions) {
    if (session == nullptr) continue;
    try {
      session->Uninitialize();
    } catch (const std::exception&) {
      // Shutdown goes on: the other sessions are uninitialized and every one is freed.
    }
  }
  FSessions.Clear();
}

// The lowest empty slot is reused before the list grows: with handles 1 to 3 in use and 2 deleted,
// the next session gets handle 2 again.
int16_t TSessionList::AddSession(std::unique_ptr<TDozSession>& Session) {
  if (!Session) return -1;  // an empty slot must never carry a handle
  TdwCriticalSectionGuard guard(FCriticalSection);
  int32_t slot = FSessions.IndexOf(nullptr);
  if (slot < 0) {
    if (FSessions.Count() >= kMaxSessionSlots) return -1;
    // The slot is added empty while Session still owns its object, so an Add that throws leaves
    // the session with the caller.
    slot = FSessions.Add(nullptr);
  }
  FSessions.SetItem(slot, Session.release());
  return static_cast<int16_t>(slot + 1);
}

void TSessionList::DeleteSession(int16_t SessHdl) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  if (!ExistsSessionHdl(SessHdl)) return;
  // An Uninitialize that throws leaves the session registered under its handle, as the slot is
  // emptied only afterwards.
  FSessions[SessHdl - 1]->Uninitialize();
  // The slot is emptied, not removed: removing it would shift the later sessions and change their
  // handles.
  FSessions.SetItem(SessHdl - 1, nullptr);
}

bool TSessionList::ExistsSessionHdl(int16_t SessHdl) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  return SessHdl >= 1 && SessHdl <= FSessions.Count() && FSessions[SessHdl - 1] != nullptr;
}

TDozSession* TSessionList::GetSession(int16_t SessHdl) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  // An empty slot answers null too. The lock ends with the call, so the pointer is good only until
  // the session is deleted.
  return SessHdl >= 1 && SessHdl <= FSessions.Count() ? FSessions[SessHdl - 1] : nullptr;
}

bool TSessionList::ValidSessionHdl(int16_t SessHdl) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  // The outer guard spans both calls, so no DeleteSession can empty the slot between the check and
  // IsOpen.
  return ExistsSessionHdl(SessHdl) && GetSession(SessHdl)->IsOpen();
}

int32_t TSessionList::GetCount() {
  TdwCriticalSectionGuard guard(FCriticalSection);
  // Deletions do not lower this, so a walk over handles 1 to Count must expect null sessions.
  return FSessions.Count();
}

void CreateSessionList() {
  if (gSessionList == nullptr) gSessionList = new TSessionList();
}

void FreeSessionList() {
  TSessionList* list = gSessionList;
  // Cleared before the delete, so a session that calls the shortcuts below from its Uninitialize
  // gets false or null, not a list being destroyed.
  gSessionList = nullptr;
  delete list;
}

TSessionList* SessionList() {
  return gSessionList;
}

bool SessionHdlExists(int16_t SessHdl) {
  return gSessionList != nullptr && gSessionList->ExistsSessionHdl(SessHdl);
}

TDozSession* GetSessionByHdl(int16_t SessHdl) {
  return gSessionList != nullptr ? gSessionList->GetSession(SessHdl) : nullptr;
}

bool IsValidSessionHdl(int16_t SessHdl) {
  return gSessionList != nullptr && gSessionList->ValidSessionHdl(SessHdl);
}

}  // namespace doz
