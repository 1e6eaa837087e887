// ExpressionBench: evaluates a calculated value and a filter condition for every record of a
// table walked through the catalog's accessor, next to SQLite computing the same over the same
// rows. The table has a float Price and an integer N; the value is Price * 2 + 1 (summed), the
// condition Price > 500 AND N IN (1, 2, 3) (counted).
// Fair terms (BenchSupport.h): each side runs in a child process of its own with the same
// page-cache memory (the catalog's cache size; SQLite's cache_size), at SQLite's default 2000 KiB
// and at 40 MiB unless --cache=KiB names one; each walk is one read transaction on both sides
// (the engine's under one read lock of the table; SQLite's one statement); neither side writes
// in the measured steps; kRuns runs (--runs=N), the sides taking turns, medians printed. Prints
// microseconds per record for the walk alone, the walk with the value and the walk with the
// condition, the ratios, each side's peak resident memory and the size of its files.
// Usage: expression_bench [records] [--cache=KiB] [--runs=N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/access/DozCatalog.h"
#include "engine/expression/DozCondition.h"
#include "engine/expression/DozExpression.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozRelation.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

double MicrosPerOp(Clock::duration d, int64_t ops) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(ops);
}

double PriceOf(int32_t No) { return (int64_t{No} * 7919 % 1000) + 0.5; }  // 64 bits: no overflow past 271,000
int64_t NOf(int32_t No) { return No % 7; }

struct Figures {
  double walkUs = 0, valueUs = 0, conditionUs = 0;
  double sum = 0;
  int64_t count = 0;
};

struct Session {
  Session() : Services(1) {
    Services.SetOSFileSystem(&Fs);
    Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetStationId(1);
  }
  TdwOSFileSystem Fs;
  TDozServices Services;
};

std::unique_ptr<TDozExpression> Single(std::unique_ptr<TDozFactor> Factor) {
  return TDozExpression::CreateSimple(TDozTerm::CreateSimple(std::move(Factor)));
}
std::unique_ptr<TDozExpression> Column(const String& Name) {
  return Single(TDozSimpleFactor::CreateColumnReference(Name));
}
std::unique_ptr<TDozExpression> Integer(int64_t N) {
  return TDozExpression::CreateLiteral(IntToStr(N), kColumnTypeInteger);
}

// Price * 2 + 1.
std::unique_ptr<TDozExpression> ValueTree() {
  auto Term = TDozTerm::CreateSimple(TDozSimpleFactor::CreateColumnReference(u"Price"));
  Term->SetOp(dboMultiply);
  Term->SetTerm(TDozTerm::CreateSimple(Integer(2)->Term()->Factor()->CreateCopy()));
  auto E = std::make_unique<TDozExpression>();
  E->SetTerm(std::move(Term));
  E->SetExpression(Integer(1));
  return E;
}

// Price > 500 AND N IN (1, 2, 3).
std::unique_ptr<TDozSearchCondition> ConditionTree() {
  auto Set = std::make_unique<TDozSqlValueSet>();
  for (int64_t N : {1, 2, 3}) Set->AddExpression(Integer(N));
  auto In = TDozBooleanFactor::CreateIn(Column(u"N"), std::move(Set));
  auto Greater = TDozBooleanFactor::CreateComparison(Column(u"Price"), tcoGreater, Integer(500));
  return TDozSearchCondition::CreateSimple(std::make_unique<TDozBooleanTerm>(
      std::move(Greater), TDozBooleanTerm::CreateSimple(std::move(In))));
}

bool RunTable(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  CreateRelationList();
  InitLockSettings();
  Session session;
  const String path = rtl::FromUtf8(Dir + "/t");
  {
    TDozBaseTable table(session.Services);
    table.SetLevel(6);
    table.SetCapacity(Records);
    table.SetFileName(path + u".tdbt");
    table.AddColumn(u"Price", kColumnTypeFloat, 0, 0, u"", u"");
    table.AddColumn(u"N", kColumnTypeInteger, 0, 0, u"", u"");
    table.OpenForTranslate();
    if (table.NewFile(session.Fs, nullptr, nullptr, nullptr) < 0) return false;
    table.Close();
  }
  TDozCatalog catalog(session.Services);
  catalog.SetCacheSize(CacheKiB);
  catalog.Open();
  const TDozRltnIdx idx = catalog.TryOpenTable(path, String(), 15, true, false);
  if (idx != 1) return false;
  TDozRelation& relation = *catalog.GetRelation(idx);
  std::vector<uint8_t> rec(static_cast<size_t>(relation.RecordSize()));
  for (int32_t no = 1; no <= Records; ++no) {
    relation.InitRecord(rec.data(), false);
    relation.SetDouble(rec.data(), 1, PriceOf(no), false);
    relation.SetInt32(rec.data(), 2, static_cast<int32_t>(NOf(no)), false);
    if (relation.AppendRecord(rec.data(), TDozBlobDataList()) <= 0) return false;
  }
  relation.Flush(false);
  TDozAccessor& a = *catalog.GetAccessor(idx);
  TTplContext context(nullptr, &catalog.AccessorSet());
  auto value = ValueTree();
  auto condition = ConditionTree();
  value->Prepare(context, {});
  condition->Prepare(context, {});

  if (relation.BeginRead(true) != 0) return false;
  auto start = Clock::now();
  int64_t walked = 0;
  for (int16_t r = a.First(); r == 0; r = a.Next())
    if (a.GetRecordPtr() != nullptr) ++walked;
  Out.walkUs = MicrosPerOp(Clock::now() - start, walked);

  TDozDataValue result;
  start = Clock::now();
  for (int16_t r = a.First(); r == 0; r = a.Next()) {
    value->Calculate(result);
    Out.sum += value->DataType()->GetDouble(result);
  }
  Out.valueUs = MicrosPerOp(Clock::now() - start, walked);
  ReleaseNodeValue(result);

  start = Clock::now();
  for (int16_t r = a.First(); r == 0; r = a.Next())
    if (condition->Evaluate()) ++Out.count;
  Out.conditionUs = MicrosPerOp(Clock::now() - start, walked);
  relation.EndRead();
  catalog.Close();
  return walked == Records;
}

bool Exec(sqlite3* Db, const char* Sql) {
  return sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RunSqlite(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Dir + "/t.sqlite").c_str(), &db) != SQLITE_OK) return false;
  bench::SetSqliteCache(db, CacheKiB);
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "CREATE TABLE t(price REAL, n INTEGER)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  Exec(db, "BEGIN");
  for (int32_t no = 1; no <= Records; ++no) {
    sqlite3_bind_double(insert, 1, PriceOf(no));
    sqlite3_bind_int64(insert, 2, NOf(no));
    if (sqlite3_step(insert) != SQLITE_DONE) return false;
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(insert);
  const auto time = [&](const char* Sql, double& Us, auto&& Read) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, Sql, -1, &stmt, nullptr);
    const auto start = Clock::now();
    while (sqlite3_step(stmt) == SQLITE_ROW) Read(stmt);
    Us = MicrosPerOp(Clock::now() - start, Records);
    sqlite3_finalize(stmt);
  };
  time("SELECT price, n FROM t", Out.walkUs, [](sqlite3_stmt*) {});
  time("SELECT price * 2 + 1 FROM t", Out.valueUs,
       [&](sqlite3_stmt* s) { Out.sum += sqlite3_column_double(s, 0); });
  time("SELECT 1 FROM t WHERE price > 500 AND n IN (1, 2, 3)", Out.conditionUs,
       [&](sqlite3_stmt*) { ++Out.count; });
  sqlite3_close(db);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto records = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 200000));
  const std::string base =
      (std::filesystem::temp_directory_path() / ("expression_bench_" + std::to_string(getpid())))
          .string();
  for (const int32_t kib : bench::CacheSizesFromArgs(argc, argv)) {
    const auto runs = bench::PairedRuns<Figures>(
        base, bench::RunsFromArgs(argc, argv),
        [&](const std::string& dir, Figures& f) { return RunTable(dir, records, kib, f); },
        [&](const std::string& dir, Figures& f) { return RunSqlite(dir, records, kib, f); });
    const std::vector<Figures>&tables = runs.Engine, &sqlites = runs.Sqlite;
    // The medians of the times; the count and sum of the last runs.
    Figures table = tables.back(), sqlite = sqlites.back();
    for (auto [all, out] : {std::pair{&tables, &table}, std::pair{&sqlites, &sqlite}}) {
      out->walkUs = bench::Median(*all, &Figures::walkUs);
      out->valueUs = bench::Median(*all, &Figures::valueUs);
      out->conditionUs = bench::Median(*all, &Figures::conditionUs);
    }
    if (table.count != sqlite.count || table.sum != sqlite.sum) {
      std::fprintf(stderr, "the two engines disagree\n");
      return 1;
    }
    std::printf("%d records, cache %d KiB on both sides\n", records, kib);
    bench::PrintHeader("operation (us/record)");
    bench::PrintRow("walk", table.walkUs, sqlite.walkUs);
    bench::PrintRow("walk + Price * 2 + 1", table.valueUs, sqlite.valueUs);
    bench::PrintRow("walk + Price>500 AND N IN (1,2,3)", table.conditionUs, sqlite.conditionUs);
    bench::PrintMemory(runs.EnginePeak, runs.SqlitePeak, runs.EngineFiles, runs.SqliteFiles);
    std::printf("\n");
  }
  return 0;
}
