// BenchSyncs: counts the syncs of a benchmark's process — every fsync and fdatasync, the
// engine's and libsqlite3's alike — and the time spent in them. The two calls are defined here,
// so that the program and the shared SQLite library call them instead of the C library's; each
// counts, makes the system call itself and adds the time it took. Linked into every program of
// bench/ (and nothing else).
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace {
std::atomic<int64_t> gSyncs{0};
std::atomic<int64_t> gSyncNanos{0};

// Makes the system call Call on Fd, counted and timed.
int Timed(long Call, int Fd) {
  gSyncs.fetch_add(1, std::memory_order_relaxed);
  const auto start = std::chrono::steady_clock::now();
  const int result = static_cast<int>(syscall(Call, Fd));
  gSyncNanos.fetch_add(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count(),
      std::memory_order_relaxed);
  return result;
}
}  // namespace

namespace bench {
int64_t SyncCount() { return gSyncs.load(std::memory_order_relaxed); }
double SyncMicros() {
  return static_cast<double>(gSyncNanos.load(std::memory_order_relaxed)) / 1000.0;
}
}  // namespace bench

extern "C" int fsync(int fd) {
  return Timed(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd) {
  return Timed(SYS_fdatasync, fd);
}
