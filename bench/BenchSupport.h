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
#include <array>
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
// The engine's built-in collation with its default options (what a string column without a
// collation name orders by): ligatures and accents significant, case not.
constexpr doz::TStrCmpOptions kEngineCollationOptions = doz::scoLigatureSensitive | doz::scoAccentSensitive;

// The built-in collation over SQLite's UTF-8 text, compared where SQLite holds it, as a careful
// user writes a collation callback: the identical leading bytes pass at once, then the
// characters are decoded one at a time on both sides and compared by the code the collation
// reads for each (its codes for 0..255 taken from the engine once), nothing converted or
// allocated. The order is BuiltInCompareW's with kEngineCollationOptions: '^' as a blank, 127
// last, a letter from 128 to 255 as its base letter, a-z upper-cased, and equal texts ordered by
// the first position where only one side holds a character from 128 to 255.
inline int CompareEngineCollation(void*, int Len1, const void* S1, int Len2, const void* S2) {
  static const std::array<uint16_t, 256> kCodes = [] {
    std::array<uint16_t, 256> codes{};
    for (uint32_t c = 0; c < 256; ++c) {
      const char16_t ch = static_cast<char16_t>(c);
      std::string key;
      doz::AppendBuiltInSortCodes(&ch, 1, kEngineCollationOptions, key);
      codes[c] = static_cast<uint16_t>((static_cast<uint8_t>(key[0]) << 8) | static_cast<uint8_t>(key[1]));
    }
    return codes;
  }();
  const auto* p1 = static_cast<const unsigned char*>(S1);
  const auto* p2 = static_cast<const unsigned char*>(S2);
  // Identical bytes read alike (an accent both sides hold at one place cancels out); the
  // comparison starts again at the first character in which they differ.
  const int common = std::min(Len1, Len2);
  int i = 0;
  for (; i + 8 <= common; i += 8) {
    uint64_t w1, w2;
    std::memcpy(&w1, p1 + i, 8);
    std::memcpy(&w2, p2 + i, 8);
    if (w1 != w2) break;
  }
  while (i < common && p1[i] == p2[i]) ++i;
  const unsigned char* next = i < Len1 ? p1 : p2;
  if (i < std::max(Len1, Len2))
    while (i > 0 && (next[i] & 0xC0) == 0x80) --i;
  // The next UTF-16 unit of a text at byte At (a character past the BMP as its two halves).
  struct Cursor {
    const unsigned char* P;
    int Len, At;
    uint32_t Low = 0;  // the second half of a pair still to read
    uint32_t Next() {
      if (Low != 0) {
        const uint32_t c = Low;
        Low = 0;
        return c;
      }
      const uint32_t b = P[At];
      if (b < 0x80 || At + 1 >= Len) {
        ++At;
        return b;
      }
      if ((b & 0xE0) == 0xC0) {
        At += 2;
        return ((b & 0x1F) << 6) | (P[At - 1] & 0x3F);
      }
      if ((b & 0xF0) == 0xE0 && At + 2 < Len) {
        At += 3;
        return ((b & 0x0F) << 12) | ((P[At - 2] & 0x3F) << 6) | (P[At - 1] & 0x3F);
      }
      if (At + 3 < Len) {
        At += 4;
        const uint32_t c = (((b & 0x07) << 18) | ((P[At - 3] & 0x3F) << 12) | ((P[At - 2] & 0x3F) << 6) |
                            (P[At - 1] & 0x3F)) - 0x10000;
        Low = 0xDC00 + (c & 0x3FF);
        return 0xD800 + (c >> 10);
      }
      ++At;
      return b;
    }
    bool More() const { return At < Len || Low != 0; }
  };
  Cursor a{p1, Len1, i}, b{p2, Len2, i};
  constexpr int kNoAccent = INT32_MAX;
  int accent1 = kNoAccent, accent2 = kNoAccent;
  for (int pos = 0; a.More() && b.More(); ++pos) {
    const uint32_t c1 = a.Next(), c2 = b.Next();
    if (c1 >= 128 && c1 <= 255 && accent1 == kNoAccent) accent1 = pos;
    if (c2 >= 128 && c2 <= 255 && accent2 == kNoAccent) accent2 = pos;
    if (accent1 == accent2) accent1 = accent2 = kNoAccent;
    const uint32_t k1 = c1 < 256 ? kCodes[c1] : c1, k2 = c2 < 256 ? kCodes[c2] : c2;
    if (k1 != k2) return k1 < k2 ? -1 : 1;
  }
  if (a.More()) return 1;
  if (b.More()) return -1;
  if (accent1 != accent2) return accent1 < accent2 ? 1 : -1;
  return 0;
}

// Registers collation "DOZ" on `db`: CompareEngineCollation. Declare indexed text columns
// "COLLATE DOZ" so that both sides compare text with the same rules.
inline int RegisterEngineCollation(sqlite3* db) {
  return sqlite3_create_collation(db, "DOZ", SQLITE_UTF8, nullptr, CompareEngineCollation);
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
