// BenchSupport: what every benchmark shares so that the engine and SQLite are measured alike —
// each side in a child process of its own (its peak resident memory is its own), the files
// each side leaves, the same cache memory on both sides, SQLite ordering text the way the
// engine's built-in collation does, the syncs (fsync, fdatasync) each side makes, and medians of
// runs in which the sides take turns. Header only (the sync counter is BenchSyncs.cpp); used by
// the programs of bench/ alone.
//
// The terms every program keeps, and says in its opening comment how: equal page caches on both
// sides; each side's durability stated, and SQLite given the engine's where the engine syncs (a
// cache spill, a commit: synchronous=FULL), with the syncs of each side per run printed;
// lookups inside one read transaction on both sides, SQLite reading a column of the row where
// the engine reads the record; figures the median of kRuns runs (--runs=N), the sides taking
// turns. On a loaded machine pin the program (and so both sides) to the same cores:
//   taskset -c 4-5 ./bench/session_bench
#pragma once
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/foundation/dwLocale.h"

namespace bench {

// ---- syncs ----
// The fsync and fdatasync calls this process has made so far (all threads, SQLite's included).
int64_t SyncCount();
// The microseconds those calls took, added up over the threads that made them.
double SyncMicros();

// ---- runs ----
// Each side runs this many times, the sides taking turns; every figure is the median of its runs.
constexpr int kRuns = 5;

// The number of runs given as `--runs=N`, else kRuns.
inline int RunsFromArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--runs=", 7) == 0) return std::max(1, std::atoi(argv[i] + 7));
  return kRuns;
}

// The median of `values` (the mean of the middle two for an even count); 0 when empty.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median over `runs` of one figure: a data member (&Figures::appendUs) or a function of a run.
template <typename Result, typename Figure>
double Median(const std::vector<Result>& runs, Figure figure) {
  std::vector<double> values;
  values.reserve(runs.size());
  for (const Result& run : runs) values.push_back(static_cast<double>(std::invoke(figure, run)));
  return Median(std::move(values));
}

// ---- cache memory ----
// SQLite's default page cache (PRAGMA cache_size=-2000: 2000 KiB) and a larger one; the engine
// registers the same number of KiB with its page manager.
constexpr int32_t kSqliteDefaultCacheKiB = 2000;
constexpr int32_t kLargeCacheKiB = 40960;
inline const std::vector<int32_t> kCacheSizesKiB = {kSqliteDefaultCacheKiB, kLargeCacheKiB};

// The cache sizes a run measures: the one given as `--cache=KiB`, else both above.
inline std::vector<int32_t> CacheSizesFromArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--cache=", 8) == 0) return {std::atoi(argv[i] + 8)};
  return kCacheSizesKiB;
}

// The first argument that is not an option, as a number; `fallback` when there is none.
inline int64_t CountFromArgs(int argc, char** argv, int position, int64_t fallback) {
  int seen = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--", 2) != 0 && ++seen == position) return std::atoll(argv[i]);
  return fallback;
}

// Sets SQLite's page cache to `kib` KiB.
inline void SetSqliteCache(sqlite3* db, int32_t kib) {
  const std::string pragma = "PRAGMA cache_size=-" + std::to_string(kib);
  sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
}

// ---- one side in a child process ----
// Runs `work` (bool work(Result&): fills the trivially copyable result, false on failure) in a
// child process; answers its result, and the child's peak resident memory in MiB (the highest
// of the calls that gave the same `peakMiB`) and, when `syncs` is given, the syncs the child
// made from its start to its end. Exits the program when the child fails.
template <typename Result, typename Work>
Result InChild(Work work, double& peakMiB, int64_t* syncs = nullptr) {
  static_assert(std::is_trivially_copyable_v<Result>);
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  std::fflush(stdout);  // or the child would print the parent's buffered lines again
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    close(fds[0]);
    Result r{};
    const int64_t syncsBefore = SyncCount();
    const bool ok = work(r);
    const int64_t made = SyncCount() - syncsBefore;
    const bool written = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r) &&
                         write(fds[1], &made, sizeof made) == static_cast<ssize_t>(sizeof made);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(ok && written ? 0 : 1);
  }
  close(fds[1]);
  Result r{};
  int64_t made = 0;
  const bool readOk = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r) &&
                      read(fds[0], &made, sizeof made) == static_cast<ssize_t>(sizeof made);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !readOk || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a benchmark side failed\n");
    std::exit(1);
  }
  peakMiB = std::max(peakMiB, static_cast<double>(usage.ru_maxrss) / 1024.0);  // KiB
  if (syncs != nullptr) *syncs = made;
  return r;
}

// Runs `make` (void make(): throws on failure) in a child process of its own, so that the
// making leaves nothing behind in the measured sides; exits the program when it fails.
template <typename Make>
void MakeInChild(Make make) {
  struct TNone {};
  double peak = 0;
  InChild<TNone>(
      [&](TNone&) {
        try {
          make();
          return true;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "making the database: %s\n", e.what());
          return false;
        }
      },
      peak);
}

// The size of every regular file under `dir`, in MiB.
inline double DirMiB(const std::string& dir) {
  std::error_code error;
  uintmax_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  return static_cast<double>(total) / (1024.0 * 1024.0);
}

// A fresh directory for one side's files.
inline std::string SideDir(const std::string& base, const char* side) {
  const std::string dir = base + "/" + side;
  std::filesystem::create_directories(dir);
  return dir;
}

// Both sides of a comparison run `runs` times, in turn, each in a child process on fresh
// directories under `base` (removed before every run and at the end): their figures, peak
// resident memory and the size of the files the last run left.
template <typename Figures>
struct TPairedRuns {
  std::vector<Figures> Engine, Sqlite;
  double EnginePeak = 0, SqlitePeak = 0, EngineFiles = 0, SqliteFiles = 0;
};
template <typename Figures, typename EngineWork, typename SqliteWork>
TPairedRuns<Figures> PairedRuns(const std::string& base, int runs, EngineWork engine, SqliteWork sqlite) {
  TPairedRuns<Figures> result;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove_all(base);
    const std::string engineDir = SideDir(base, "engine"), sqliteDir = SideDir(base, "sqlite");
    result.Engine.push_back(InChild<Figures>([&](Figures& f) { return engine(engineDir, f); }, result.EnginePeak));
    result.Sqlite.push_back(InChild<Figures>([&](Figures& f) { return sqlite(sqliteDir, f); }, result.SqlitePeak));
    result.EngineFiles = DirMiB(engineDir);
    result.SqliteFiles = DirMiB(sqliteDir);
  }
  std::filesystem::remove_all(base);
  return result;
}

// ---- text order ----
// Registers collation "DOZ" on `db`: the engine's built-in collation with its default options
// (what a string column without a collation name orders by), over SQLite's UTF-8 text. Declare
// indexed text columns "COLLATE DOZ" so that both sides compare text with the same rules.
inline int RegisterEngineCollation(sqlite3* db) {
  const auto compare = [](void*, int len1, const void* s1, int len2, const void* s2) -> int {
    // UTF-8 to UTF-16 into stack buffers (the benchmark's texts are short), as the engine
    // holds them.
    char16_t w1[256], w2[256];
    const auto decode = [](const void* src, int len, char16_t* out) {
      const auto* p = static_cast<const unsigned char*>(src);
      int n = 0;
      for (int i = 0; i < len && n < 256;) {
        unsigned c = p[i];
        if (c < 0x80) {
          ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < len) {
          c = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
          i += 2;
        } else if (i + 2 < len) {
          c = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
          i += 3;
        } else {
          ++i;
        }
        out[n++] = static_cast<char16_t>(c);
      }
      return n;
    };
    const int n1 = decode(s1, len1, w1), n2 = decode(s2, len2, w2);
    return doz::BuiltInCompareW(w1, w2, n1, doz::scoLigatureSensitive | doz::scoAccentSensitive, n2);
  };
  return sqlite3_create_collation(db, "DOZ", SQLITE_UTF8, nullptr, compare);
}

// ---- printing ----
inline void PrintHeader(const char* what) {
  std::printf("%-34s %12s %12s %8s\n", what, "engine", "sqlite", "ratio");
}
inline void PrintRow(const char* what, double engine, double sqlite) {
  std::printf("%-34s %12.3f %12.3f %8.2f\n", what, engine, sqlite, sqlite > 0 ? engine / sqlite : 0.0);
}
// The syncs of each side in one run (its median over the runs).
inline void PrintSyncs(const char* what, double engine, double sqlite) {
  std::printf("%-34s %12.1f %12.1f\n", what, engine, sqlite);
}
// Peak resident memory of each side's process and the size of the files it left.
inline void PrintMemory(double enginePeakMiB, double sqlitePeakMiB, double engineFileMiB,
                        double sqliteFileMiB) {
  PrintRow("peak memory (MiB)", enginePeakMiB, sqlitePeakMiB);
  PrintRow("files (MiB)", engineFileMiB, sqliteFileMiB);
}

}  // namespace bench
