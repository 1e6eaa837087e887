// BenchSyncs: counts the syncs of a benchmark's process — every fsync and fdatasync, the
// engine's and libsqlite3's alike. The two calls are defined here, so that the program and the
// shared SQLite library call them instead of the C library's; each counts and makes the system
// call itself. Linked into every program of bench/ (and nothing else).
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {
std::atomic<int64_t> gSyncs{0};
}  // namespace

namespace bench {
int64_t SyncCount() { return gSyncs.load(std::memory_order_relaxed); }
}  // namespace bench

extern "C" int fsync(int fd) {
  gSyncs.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  gSyncs.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}
