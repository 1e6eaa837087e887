// BaseTableTestSupport: what the base-table tests and their helper processes share — the owned
// unlock thread that stands in for the catalog's (every 5 ms it lets each registered table give
// back its idle locks), a bounded wait for a condition, a session over the operating system's
// files, and the films table the tests write (Id record id, Title string 60, Notes memo, Pic
// blob, Bought nullable date). No GoogleTest here: helper programs include it too.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozBaseTableLocks.h"
#include "engine/storage/DozSessionList.h"
#include "platform/runtime/Format.h"

namespace doz::basetabletest {

// Calls every registered CheckUnlock with the current table tick count every 5 ms until it is
// destroyed (the thread is stopped and joined there). Register and unregister from any thread.
class UnlockHarness {
 public:
  using CheckUnlockProc = std::function<void(uint32_t Ticks)>;

  UnlockHarness() : FThread([this] { Run(); }) {}
  ~UnlockHarness() {
    FStop = true;
    FThread.join();
  }
  UnlockHarness(const UnlockHarness&) = delete;
  UnlockHarness& operator=(const UnlockHarness&) = delete;

  // Answers a number for Remove.
  int Add(CheckUnlockProc Proc) {
    std::lock_guard<std::mutex> lock(FMutex);
    FProcs.emplace_back(++FNextId, std::move(Proc));
    return FNextId;
  }
  void Remove(int Id) {
    std::lock_guard<std::mutex> lock(FMutex);
    std::erase_if(FProcs, [Id](const auto& p) { return p.first == Id; });
  }

 private:
  void Run() {
    while (!FStop) {
      {
        std::lock_guard<std::mutex> lock(FMutex);
        for (auto& p : FProcs) p.second(TableTickCount());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::mutex FMutex;
  std::vector<std::pair<int, CheckUnlockProc>> FProcs;
  int FNextId = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;  // last: starts when everything it uses exists
};

// Polls Condition every millisecond for up to Seconds; its last answer.
inline bool WaitFor(const std::function<bool()>& Condition, int Seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A session whose tables live in directories of the operating system.
struct TableSession {
  explicit TableSession(uint32_t Station, int16_t SessionHdl = 1) : Services(SessionHdl) {
    Services.SetOSFileSystem(&Fs);
    Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetStationId(Station);
  }
  TdwOSFileSystem Fs;  // first: outlives the services that borrow it
  TDozServices Services;
};

// Columns of the films table.
constexpr int16_t kFilmId = 1, kFilmTitle = 2, kFilmNotes = 3, kFilmPic = 4, kFilmBought = 5;

// Creates the films table at Path (level 6) through FileSystem (the session's by default) and
// closes it again; 0 or the error.
inline int16_t CreateFilms(TableSession& Session, const String& Path,
                           TdwFileSystem* FileSystem = nullptr) {
  TDozBaseTable table(Session.Services);
  table.SetLevel(6);
  table.SetFileName(Path);
  int16_t r = 0;
  if (r >= 0) r = table.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u"");
  if (r >= 0) r = table.AddColumn(u"Title", kColumnTypeString, 60, 0, u"", u"");
  if (r >= 0) r = table.AddColumn(u"Notes", kColumnTypeMemo, 0, 0, u"", u"");
  if (r >= 0) r = table.AddColumn(u"Pic", kColumnTypeBlob, 0, 0, u"", u"");
  if (r >= 0) r = table.AddColumn(u"Bought", kColumnTypeDate, 0, kColumnNullable, u"", u"");
  if (r >= 0) table.OpenForTranslate();
  if (r >= 0) r = table.NewFile(FileSystem ? *FileSystem : Session.Fs, nullptr, nullptr, nullptr);
  if (r >= 0) r = table.Close();
  return r;
}

// The films table at Path opened and set up with Rights (all access bits by default).
inline std::unique_ptr<TDozBaseTable> OpenFilms(TableSession& Session, const String& Path,
                                                uint16_t Rights = 15, int16_t* Result = nullptr) {
  auto table = std::make_unique<TDozBaseTable>(Session.Services);
  table->SetRights(Rights);
  table->SetFileName(Path);
  int16_t r = table->Open(false);
  if (r >= 0) r = table->Setup(false);
  if (Result) *Result = r;
  return r >= 0 ? std::move(table) : nullptr;
}

inline AnsiString FilmTitle(int32_t No) {
  return rtl::ToUtf8(Format(u"Film %.4d", {No}));
}
// The letters of a film's notes: 300, unless a test of commits whose sections span several
// pages sets more.
inline size_t FilmNotesLetters = 300;
// FilmNotesLetters characters of notes and 600 bytes of picture that say which film they
// belong to.
inline AnsiString FilmNotes(int32_t No) {
  AnsiString s = "Notes of " + FilmTitle(No) + ": ";
  while (s.size() < FilmNotesLetters) s += static_cast<char>('a' + (No + s.size()) % 26);
  return s;
}
inline AnsiString FilmPic(int32_t No) {
  AnsiString s(600, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((No * 7 + i) & 0xFF);
  return s;
}

// Appends film No the way a record cursor does: a new record id, the fields, then the memo and
// blob values with the record. The new record number or the error.
inline int32_t AppendFilm(TDozBaseTable& Table, int32_t No) {
  std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
  int32_t r = Table.InitRecord(rec.data(), true);
  if (r < 0) return r;
  Table.SetAnsiString(rec.data(), kFilmTitle, FilmTitle(No), false);
  TDozBlobDataList blobs(2);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = FilmNotes(No);
  blobs[1].FieldNo = kFilmPic;
  blobs[1].AnsiData = FilmPic(No);
  return Table.AppendRecord(rec.data(), blobs);
}

// Gives film RecNo the title, notes (twice) and the start of the picture of film FilmNo; 0 or
// the error.
inline int16_t UpdateFilm(TDozBaseTable& Table, int32_t RecNo, int32_t FilmNo) {
  std::vector<uint8_t> orig(static_cast<size_t>(Table.RecordSize()));
  const int16_t read = Table.ReadRecord(RecNo, orig.data());
  if (read < 0) return read;
  std::vector<uint8_t> rec = orig;
  Table.SetAnsiString(rec.data(), kFilmTitle, FilmTitle(FilmNo), false);
  TDozBlobDataList blobs(2);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = FilmNotes(FilmNo) + FilmNotes(FilmNo);
  blobs[1].FieldNo = kFilmPic;
  blobs[1].AnsiData = FilmPic(FilmNo).substr(0, 100);
  return Table.ReplaceRecord(rec.data(), orig.data(), blobs, RecNo);
}

// The page cache at KiB with Allowance bytes of changed units beyond it, while it lives: the
// tables write their changes back after a few operations.
class SmallCache {
 public:
  explicit SmallCache(int32_t KiB, int64_t Allowance = kWriteBackAllowance) : FKiB(KiB) {
    GetPageManager().RegisterClient(77, KiB);
    GetPageManager().SetWriteBackAllowance(Allowance);
  }
  ~SmallCache() {
    GetPageManager().SetWriteBackAllowance(kWriteBackAllowance);
    GetPageManager().UnregisterClient(77, FKiB);
  }
  SmallCache(const SmallCache&) = delete;
  SmallCache& operator=(const SmallCache&) = delete;

 private:
  int32_t FKiB;
};

struct FilmRecord {
  int32_t Id = 0;
  AnsiString Title, Notes, Pic;
};

// Record RecNo with its memo and blob values; Id -1 when it cannot be read.
inline FilmRecord ReadFilm(TDozBaseTable& Table, int32_t RecNo) {
  FilmRecord film;
  std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
  if (Table.ReadRecord(RecNo, rec.data()) < 0) {
    film.Id = -1;
    return film;
  }
  Table.GetRecordId(rec.data(), film.Id);
  Table.GetAnsiString(rec.data(), kFilmTitle, film.Title);
  int32_t block = 0;
  Table.GetBlockIdx(rec.data(), kFilmNotes, block);
  if (block > 0) Table.ReadMemoString(kFilmNotes, block, -1, false, film.Notes);
  Table.GetBlockIdx(rec.data(), kFilmPic, block);
  if (block > 0) Table.ReadBlobData(kFilmPic, block, film.Pic);
  return film;
}

// The catalog of the session, as far as the table asks it here.
class CatalogDouble : public IDozCatalog {
 public:
  TDozRelation* GetRelation(TDozRltnIdx RltnIdx) override {
    return RltnIdx == OpenedIdx ? Opened : nullptr;
  }
  // Opens nothing unless a test set OnOpenTable; logs the name.
  TDozRltnIdx OpenTable(const String& StoragePath, const String&, uint16_t, bool, bool,
                        bool) override {
    Calls.push_back("OpenTable " + rtl::ToUtf8(StoragePath));
    if (!OnOpenTable) return -184;
    Opened = OnOpenTable(StoragePath);
    return Opened ? OpenedIdx : TDozRltnIdx{-184};
  }
  TDozRltnIdx TryOpenTable(const String&, const String&, uint16_t, bool, bool) override {
    return -184;
  }
  int16_t WaitReadFiles(const TDozRltnIdxSet& Relations) override {
    Calls.push_back("WaitReadFiles" + Numbers(Relations));
    return WaitResult;
  }
  int16_t EndReadFiles(const TDozRltnIdxSet& Relations) override {
    Calls.push_back("EndReadFiles" + Numbers(Relations));
    return 0;
  }
  std::unique_ptr<IDozRecordAccessor> CreateAccessor(TDozRelation&, const String&) override {
    return nullptr;
  }

  std::vector<std::string> Calls;
  int16_t WaitResult = 0;
  std::function<TDozRelation*(const String& StoragePath)> OnOpenTable;
  TDozRelation* Opened = nullptr;
  TDozRltnIdx OpenedIdx = 2;

 private:
  static std::string Numbers(const TDozRltnIdxSet& Relations) {
    std::string text;
    for (size_t i = 0; i < Relations.size(); ++i)
      if (Relations.test(i)) text += " " + std::to_string(i);
    return text;
  }
};

class SessionDouble : public TDozSession {
 public:
  explicit SessionDouble(IDozCatalog& Catalog) : FCatalog(Catalog) {}
  bool GetIsOpen() override { return true; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}
  IDozCatalog* GetCatalog() override { return &FCatalog; }

 private:
  IDozCatalog& FCatalog;
};

}  // namespace doz::basetabletest
