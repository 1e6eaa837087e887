// BTreeBench: inserts a million fixed-size index entries (a 32-bit record number followed by a
// 64-bit key, ordered by key and then record number, as an index file orders them) into the
// B-tree in random order, flushes, then looks every key up in another random order. SQLite
// does the same on a WITHOUT ROWID table whose primary key is (k, r), so that it too keeps each
// entry once, in one tree ordered like ours; the inserts in one transaction and the lookups in
// another, with synchronous=OFF (the B-tree does not sync either). Each engine
// runs in a child process of its own, so its peak resident memory is its own, kRuns times
// (--runs=N), the sides taking turns; the medians are printed (BenchSupport.h). Prints
// nanoseconds per operation, peak memory and file size of both, and the ratios.
// Usage: btree_bench [entries] [--runs=N]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/storage/DozBTree.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

constexpr int32_t kEntrySize = 12;  // record number (4) + key (8)

bool EntryLess(const void* x, const void* y, const void*, TStrCmpOptions, bool& equal) {
  int64_t kx, ky;
  int32_t rx, ry;
  std::memcpy(&rx, x, 4);
  std::memcpy(&ry, y, 4);
  std::memcpy(&kx, static_cast<const uint8_t*>(x) + 4, 8);
  std::memcpy(&ky, static_cast<const uint8_t*>(y) + 4, 8);
  equal = kx == ky && rx == ry;
  return kx < ky || (kx == ky && rx < ry);
}

void MakeEntry(uint8_t* entry, int32_t recNo, int64_t key) {
  std::memcpy(entry, &recNo, 4);
  std::memcpy(entry + 4, &key, 8);
}

double NanosPerOp(Clock::duration d, size_t ops) {
  return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(ops);
}

struct Result {
  double insertNs = 0, lookupNs = 0;
  double peakMiB = 0, fileMiB = 0;  // filled in by the parent
};

double FileMiB(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

Result RunBTree(const std::string& dir, const std::vector<int64_t>& keys,
                const std::vector<size_t>& lookupOrder) {
  TdwOSFileSystem fs;
  fs.SetBaseDirectory(FromUtf8(dir));
  TDozPageManager manager;
  manager.RegisterClient(1, 256 * 1024);
  TDozClientStorage storage(manager, nullptr, 1, &fs);
  storage.SetName(u"bench.tdbi");
  const int32_t pageSize = TDozBTree::PageSizeFor(6, kEntrySize, static_cast<int32_t>(keys.size()));
  storage.SetPageSize(pageSize);
  storage.NewStorage();
  TDozBTree tree(storage, 6, 6, EntryLess);
  tree.SetItemSize(kEntrySize);
  tree.New(pageSize, nullptr);
  if (tree.TreeError() != 0) {
    std::fprintf(stderr, "B-tree New failed: %d\n", tree.TreeError());
    std::exit(1);
  }
  uint8_t entry[kEntrySize], found[kEntrySize];
  const auto t0 = Clock::now();
  for (size_t i = 0; i < keys.size(); ++i) {
    MakeEntry(entry, static_cast<int32_t>(i + 1), keys[i]);
    tree.Insert(entry, kEntrySize);
  }
  tree.Flush();
  const auto t1 = Clock::now();
  size_t hits = 0;
  for (size_t i : lookupOrder) {
    MakeEntry(entry, 0, keys[i]);  // the first entry of the key
    if (tree.Find(entry, found, kEntrySize) == 0 &&
        std::memcmp(found, (MakeEntry(entry, static_cast<int32_t>(i + 1), keys[i]), entry),
                    kEntrySize) == 0)
      ++hits;
  }
  const auto t2 = Clock::now();
  if (hits != keys.size()) {
    std::fprintf(stderr, "B-tree found %zu of %zu keys\n", hits, keys.size());
    std::exit(1);
  }
  std::printf("  B-tree: page size %d, height %d, %d pages\n", pageSize, tree.Height(),
              tree.TreePageCount());
  tree.Close();
  storage.Close();
  return {NanosPerOp(t1 - t0, keys.size()), NanosPerOp(t2 - t1, keys.size())};
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s: %s\n", sql, error);
    std::exit(1);
  }
}

Result RunSQLite(const std::string& dir, const std::vector<int64_t>& keys,
                 const std::vector<size_t>& lookupOrder) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) std::exit(1);
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "PRAGMA journal_mode=MEMORY");
  Exec(db, "PRAGMA cache_size=-262144");  // 256 MiB, as the page cache's limit above
  Exec(db, "CREATE TABLE t(k INTEGER, r INTEGER, PRIMARY KEY(k, r)) WITHOUT ROWID");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(k, r) VALUES(?, ?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "SELECT r FROM t WHERE k = ?", -1, &select, nullptr);
  const auto t0 = Clock::now();
  Exec(db, "BEGIN");
  for (size_t i = 0; i < keys.size(); ++i) {
    sqlite3_bind_int64(insert, 1, keys[i]);
    sqlite3_bind_int64(insert, 2, static_cast<int64_t>(i + 1));
    if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  const auto t1 = Clock::now();
  size_t hits = 0;
  Exec(db, "BEGIN");  // one read transaction: no file lock per lookup, as in the B-tree
  for (size_t i : lookupOrder) {
    sqlite3_bind_int64(select, 1, keys[i]);
    if (sqlite3_step(select) == SQLITE_ROW &&
        sqlite3_column_int64(select, 0) == static_cast<int64_t>(i + 1))
      ++hits;
    sqlite3_reset(select);
  }
  Exec(db, "COMMIT");
  const auto t2 = Clock::now();
  if (hits != keys.size()) {
    std::fprintf(stderr, "SQLite found %zu of %zu keys\n", hits, keys.size());
    std::exit(1);
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return {NanosPerOp(t1 - t0, keys.size()), NanosPerOp(t2 - t1, keys.size())};
}

}  // namespace

int main(int argc, char** argv) {
  const auto count = static_cast<size_t>(bench::CountFromArgs(argc, argv, 1, 1000000));
  std::string dir = std::filesystem::temp_directory_path().string() + "/dozbenchXXXXXX";
  if (!mkdtemp(dir.data())) return 1;

  std::mt19937_64 random(42);
  std::vector<int64_t> keys(count);
  for (size_t i = 0; i < count; ++i) keys[i] = static_cast<int64_t>(i) * 7 + 3;
  std::shuffle(keys.begin(), keys.end(), random);  // distinct keys in random order
  std::vector<size_t> lookupOrder(count);
  for (size_t i = 0; i < count; ++i) lookupOrder[i] = i;
  std::shuffle(lookupOrder.begin(), lookupOrder.end(), random);

  std::printf("%zu entries of %d bytes, random insert order, random lookup order\n", count,
              kEntrySize);
  double oursPeak = 0, litePeak = 0;
  std::vector<Result> oursRuns, liteRuns;
  for (int run = 0; run < bench::RunsFromArgs(argc, argv); ++run) {
    std::filesystem::remove(dir + "/bench.tdbi");
    std::filesystem::remove(dir + "/bench.sqlite");
    oursRuns.push_back(bench::InChild<Result>(
        [&](Result& r) { return r = RunBTree(dir, keys, lookupOrder), true; }, oursPeak));
    liteRuns.push_back(bench::InChild<Result>(
        [&](Result& r) { return r = RunSQLite(dir, keys, lookupOrder), true; }, litePeak));
  }
  Result ours{bench::Median(oursRuns, &Result::insertNs), bench::Median(oursRuns, &Result::lookupNs)};
  Result lite{bench::Median(liteRuns, &Result::insertNs), bench::Median(liteRuns, &Result::lookupNs)};
  ours.peakMiB = oursPeak;
  lite.peakMiB = litePeak;
  ours.fileMiB = FileMiB(dir + "/bench.tdbi");
  lite.fileMiB = FileMiB(dir + "/bench.sqlite");
  std::filesystem::remove_all(dir);

  std::printf("%-10s %14s %14s %8s\n", "operation", "B-tree ns/op", "SQLite ns/op", "ratio");
  std::printf("%-10s %14.0f %14.0f %8.2f\n", "insert", ours.insertNs, lite.insertNs,
              ours.insertNs / lite.insertNs);
  std::printf("%-10s %14.0f %14.0f %8.2f\n", "lookup", ours.lookupNs, lite.lookupNs,
              ours.lookupNs / lite.lookupNs);
  std::printf("%-10s %14.1f %14.1f %8.2f\n", "peak MiB", ours.peakMiB, lite.peakMiB,
              ours.peakMiB / lite.peakMiB);
  std::printf("%-10s %14.1f %14.1f %8.2f\n", "file MiB", ours.fileMiB, lite.fileMiB,
              ours.fileMiB / lite.fileMiB);
  std::printf(
      "(ratio = B-tree / SQLite; below 1 the B-tree is faster or smaller; peak memory\n"
      " includes the shared key vectors of the benchmark itself)\n");
  return 0;
}
