// DozSessionList: the abstract engine session and the process-wide list that maps session
// handles (1..100) to sessions. The local and remote sessions of the access layer implement
// TDozSession; the handle interface and the relation registry look sessions up here.
// The list is created at engine start-up and freed at shutdown; every operation runs under
// its re-entrant critical section, so any thread may call it.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/foundation/dwContainers.h"

namespace doz {

class IDozCatalog;

// A connection of the program to a database.
class TDozSession {
 public:
  TDozSession() = default;
  virtual ~TDozSession() = default;
  TDozSession(const TDozSession&) = delete;
  TDozSession& operator=(const TDozSession&) = delete;

  int32_t ConnectionId() const { return FConnectionId; }
  void SetConnectionId(int32_t Value) { FConnectionId = Value; }
  bool IsOpen() { return GetIsOpen(); }

  virtual bool GetIsOpen() = 0;
  // Prepares the session under its handle; 0 or the negated engine error.
  virtual int16_t Initialize(int16_t SessionHdl) = 0;
  // Releases what Initialize prepared.
  virtual void Uninitialize() = 0;
  // The catalog of the open database through which storage opens and reads the tables it links
  // to (not owned); none for a remote session.
  virtual IDozCatalog* GetCatalog() { return nullptr; }

 private:
  int32_t FConnectionId = 0;
};

// Part of the interface: handles run from 1 to this.
constexpr int32_t kMaxSessionSlots = 100;

class TSessionList {
 public:
  TSessionList() = default;
  // Uninitializes and frees every session still registered (an Uninitialize that throws does
  // not stop the others).
  ~TSessionList();
  TSessionList(const TSessionList&) = delete;
  TSessionList& operator=(const TSessionList&) = delete;

  // Registers the session in the first empty slot and answers its handle (slot + 1); the list
  // then owns it and Session is left empty. -1 when all slots are taken (Session stays with
  // the caller) or Session is empty.
  int16_t AddSession(std::unique_ptr<TDozSession>& Session);
  // Uninitializes the session and frees it; its handle becomes free. An unknown handle is
  // ignored.
  void DeleteSession(int16_t SessHdl);
  // True when SessHdl names a registered session.
  bool ExistsSessionHdl(int16_t SessHdl);
  // The session of SessHdl (borrowed), or null when there is none.
  TDozSession* GetSession(int16_t SessHdl);
  // ExistsSessionHdl, and the session is open.
  bool ValidSessionHdl(int16_t SessHdl);
  // The number of slots, empty ones included.
  int32_t GetCount();
  int32_t Count() { return GetCount(); }

 private:
  // Declared first so that it outlives the list.
  TdwCriticalSection FCriticalSection;
  TdwObjectList<TDozSession> FSessions{true};
};

// ---- the process-wide list ----
// Engine start-up and shutdown; each runs once (again only after the other ran).
void CreateSessionList();
void FreeSessionList();
// The list between the two; null otherwise.
TSessionList* SessionList();
// Shortcuts on that list; false or null while it does not exist.
bool SessionHdlExists(int16_t SessHdl);
TDozSession* GetSessionByHdl(int16_t SessHdl);
bool IsValidSessionHdl(int16_t SessHdl);

}  // namespace doz
