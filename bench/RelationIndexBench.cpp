// RelationIndexBench: builds a two-level index ("-Name,Id": a descending Hungarian text, then an
// ascending integer) over N records of a relation held in memory, then walks the whole index in
// order. SQLite does the same: CREATE INDEX on (name DESC, id) over a table of the same rows, then
// SELECT id ORDER BY name DESC, id through that index. Neither side syncs. Prints milliseconds
// of both and their ratio. Usage: relation_index_bench [records]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/tests/MemoryRelation.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The name of record I: one of a few Hungarian words and a number, so that names repeat.
std::u16string NameOf(int32_t I) {
  static const char16_t* const kWords[] = {u"Őszi",  u"Árvíztűrő", u"tükörfúrógép", u"Ének",
                                           u"ablak", u"Zöld",      u"ünnep"};
  return kWords[I % 7] + (u" " + IntToStr((I * 7919) % 50000));
}

struct Times {
  double BuildMs = 0, WalkMs = 0;
};

Times RunRelation(const std::string& Dir, int32_t N) {
  TdwOSFileSystem Fs;
  Fs.SetBaseDirectory(FromUtf8(Dir));
  TDozPageManager Manager;
  Manager.RegisterClient(1, 256 * 1024);
  TDozServices Services(1);
  relationtest::TMemoryRelation Films(Services, u"Films.dat", 6);
  Films.AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  Films.AddColumn(u"Name", TDozDataType::GetStringType(kColumnTypeString, true, 30, String(), 6));
  Films.UseIndexFiles(Manager, Fs);
  Films.SetRights(kRightsAccessMask);
  if (Films.Open(false) != 0) std::exit(1);
  std::vector<uint8_t> Rec(static_cast<size_t>(Films.RecordSize()));
  for (int32_t I = 1; I <= N; ++I) {
    Films.SetInt32(Rec.data(), 1, I, false);
    Films.SetAsStringW(Rec.data(), 2, NameOf(I), false);
    Films.AppendRecord(Rec.data(), {});
  }
  Times T;
  auto Start = Clock::now();
  const int16_t Slot = Films.CreateIndex(u"ix", u"-Name,Id", false, N, TDozProgressFunc());
  T.BuildMs = Ms(Clock::now() - Start);
  if (Slot < 0) {
    std::fprintf(stderr, "index build failed: %s\n", ToUtf8(Services.LastErrorMsg()).c_str());
    std::exit(1);
  }
  auto Entry = std::make_unique<TDozLongIndexInfo>();
  const auto No = static_cast<TDozIndexNo>(Slot);
  Films.CheckIndexOpen(No, true);
  Start = Clock::now();
  int32_t Count = 0;
  for (int16_t R = Films.FindFirstIndexInfo(No, *Entry); R == 0;
       R = Films.FindNextIndexInfo(No, *Entry))
    ++Count;
  T.WalkMs = Ms(Clock::now() - Start);
  if (Count != N) std::fprintf(stderr, "walk saw %d of %d entries\n", Count, N);
  Films.Close();
  return T;
}

void Exec(sqlite3* Db, const char* Sql) {
  char* Error = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", Error);
    std::exit(1);
  }
}

Times RunSqlite(const std::string& Dir, int32_t N) {
  sqlite3* Db = nullptr;
  sqlite3_open((Dir + "/films.db").c_str(), &Db);
  Exec(Db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;");
  Exec(Db, "CREATE TABLE t(id INTEGER, name TEXT)");
  Exec(Db, "BEGIN");
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &Insert, nullptr);
  for (int32_t I = 1; I <= N; ++I) {
    const std::string Name = ToUtf8(NameOf(I));
    sqlite3_bind_int(Insert, 1, I);
    sqlite3_bind_text(Insert, 2, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  Exec(Db, "COMMIT");
  Times T;
  auto Start = Clock::now();
  Exec(Db, "CREATE INDEX ix ON t(name DESC, id)");
  T.BuildMs = Ms(Clock::now() - Start);
  sqlite3_stmt* Walk = nullptr;
  sqlite3_prepare_v2(Db, "SELECT id FROM t INDEXED BY ix ORDER BY name DESC, id", -1, &Walk,
                     nullptr);
  Start = Clock::now();
  int32_t Count = 0;
  while (sqlite3_step(Walk) == SQLITE_ROW) ++Count;
  T.WalkMs = Ms(Clock::now() - Start);
  sqlite3_finalize(Walk);
  sqlite3_close(Db);
  if (Count != N) std::fprintf(stderr, "sqlite walk saw %d of %d rows\n", Count, N);
  return T;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t N = argc > 1 ? std::atoi(argv[1]) : 200000;
  std::string Dir = std::filesystem::temp_directory_path().string() + "/dozrelbenchXXXXXX";
  if (!mkdtemp(Dir.data())) return 1;
  const Times Ours = RunRelation(Dir, N);
  const Times Lite = RunSqlite(Dir, N);
  std::filesystem::remove_all(Dir);
  std::printf("records %d\n", N);
  std::printf("index build: relation %.1f ms, sqlite %.1f ms, ratio %.2f\n", Ours.BuildMs,
              Lite.BuildMs, Ours.BuildMs / Lite.BuildMs);
  std::printf("index walk:  relation %.1f ms, sqlite %.1f ms, ratio %.2f\n", Ours.WalkMs,
              Lite.WalkMs, Ours.WalkMs / Lite.WalkMs);
  return 0;
}
