// BenchSession: the engine's side of a bench as one session over the operating system's files,
// and the page cache such a session's catalog registers.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/storage/DozPageMan.h"

namespace bench {

// The services of session Handle at Station: the table files, the data files and the lock files
// all through the operating system.
struct TOSSession {
  explicit TOSSession(int16_t Handle = 1, uint32_t Station = 1) : Services(Handle) {
    Services.SetOSFileSystem(&Fs);
    Services.SetDataFileSystem(std::make_unique<doz::TdwOSFileSystem>());
    Services.SetLockFileSystem(std::make_unique<doz::TdwOSFileSystem>());
    Services.SetStationId(Station);
  }
  doz::TdwOSFileSystem Fs;
  doz::TDozServices Services;
};

// The page cache of KiB a session's catalog registers while it lives: without a client the
// cache holds nothing.
class TCacheClient {
 public:
  explicit TCacheClient(int32_t KiB) : FKiB(KiB) { doz::GetPageManager().RegisterClient(1, FKiB); }
  ~TCacheClient() { doz::GetPageManager().UnregisterClient(1, FKiB); }
  TCacheClient(const TCacheClient&) = delete;
  TCacheClient& operator=(const TCacheClient&) = delete;

 private:
  int32_t FKiB;
};

}  // namespace bench
