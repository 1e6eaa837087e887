// CrashTestSupport: what the crash test and its worker programs (storage_crashworker, and the
// walk of storage_crashopenworker) share — the table they write (the films table with a unique
// index on the title and one on the date), the memo and blob values made from a seed and a
// length, the lines through which a worker reports what it did, and the list of tables a worker
// is given. No GoogleTest here: the workers include it too.
//
// Worker lines: "ready"; per transaction "B", then one line per action after it returned:
// "I <title> <notes seed> <notes length> <picture seed> <picture length>",
// "U <old title> <new title> <notes seed> <notes length> <picture seed> <picture length>",
// "D <title>"; then "C" once the commit returned, or "R" after a roll-back.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz::crashtest {

using basetabletest::TableSession;

// With DOZ_LOCK_HISTORY naming a directory, each table-lock step of this process goes to a file
// of its own there ("<pid>.history"), one line each, written at once (a kill loses none):
// "<ms of the monotonic clock> <pid> <session> <table file> <event> <lock held> <read locks>
// <upgrade locks> <write locks> <waiters> <write waiters>", the counters as the step left them.
inline void RecordLockHistory() {
  const char* dir = std::getenv("DOZ_LOCK_HISTORY");
  if (!dir || !*dir) return;
  const std::string name = std::string(dir) + "/" + std::to_string(getpid()) + ".history";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  LockEventForTests = [fd](const TDozLockFile& File, const char* Event) {
    const TDozTableLockData& h = File.KnownHeader();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    const std::string line =
        std::to_string(ms) + " " + std::to_string(getpid()) + " " +
        std::to_string(File.SessionId()) + " " + rtl::ToUtf8(File.LockFileName()) + " " +
        Event + " " + std::to_string(static_cast<int>(File.TableLock())) + " " +
        std::to_string(h.ReadLocks) + " " + std::to_string(h.UpgradeLocks) + " " +
        std::to_string(h.WriteLocks) + " " + std::to_string(h.LockWaiters) + " " +
        std::to_string(h.WriteWaiters) + "\n";
    if (::write(fd, line.data(), line.size()) < 0) return;
  };
}

// A memo or blob value of Length bytes made from Seed.
inline AnsiString MadeValue(uint32_t Seed, uint32_t Length) {
  AnsiString s(Length, '\0');
  uint32_t x = Seed * 2654435761u + 1;
  for (uint32_t i = 0; i < Length; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

struct FilmValues {
  uint32_t NotesSeed = 0, NotesLength = 0, PicSeed = 0, PicLength = 0;
  bool operator==(const FilmValues&) const = default;
};

// Title -> values: a whole table, or what the reports of the workers say it holds.
using TableModel = std::map<std::string, FilmValues>;

// The tables of a list of paths separated by commas (the workers' argument).
inline std::vector<String> TablePaths(const std::string& List) {
  std::vector<String> paths;
  for (std::stringstream in(List); in.good();) {
    std::string path;
    std::getline(in, path, ',');
    paths.push_back(rtl::FromUtf8(path));
  }
  return paths;
}

// Creates the crash test's table at Path: the films table with the indexes "ByTitle" (unique)
// and "ByBought". 0 or the error.
inline int16_t CreateCrashTable(TableSession& Session, const String& Path) {
  int16_t r = basetabletest::CreateFilms(Session, Path);
  if (r < 0) return r;
  auto table = basetabletest::OpenFilms(Session, Path, 15, &r);
  if (!table) return r;
  if (table->CreateUserIndex(u"ByTitle", u"Title", true, 0, nullptr) < 0) return -1;
  if (table->CreateUserIndex(u"ByBought", u"Bought", false, 0, nullptr) < 0) return -1;
  return table->Close();
}

// Everything the table holds, or "" in Error when a record cannot be read.
inline TableModel ReadModel(TDozBaseTable& Table, std::string& Error) {
  TableModel model;
  for (int32_t no = 1; no <= Table.RecordCount(); ++no) {
    const basetabletest::FilmRecord film = basetabletest::ReadFilm(Table, no);
    if (film.Id < 0) {
      Error = "record " + std::to_string(no) + " cannot be read";
      continue;
    }
    // The values say their own seed and length: the first four letters give the seed back.
    FilmValues v;
    v.NotesLength = static_cast<uint32_t>(film.Notes.size());
    v.PicLength = static_cast<uint32_t>(film.Pic.size());
    model[film.Title] = v;
    model[film.Title].NotesSeed = static_cast<uint32_t>(std::hash<std::string>()(film.Notes));
    model[film.Title].PicSeed = static_cast<uint32_t>(std::hash<std::string>()(film.Pic));
  }
  return model;
}

// What differs between Found and Expected, one title a line ("missing", "extra", "changed").
inline std::string DescribeDifference(const TableModel& Found, const TableModel& Expected) {
  std::string out;
  for (const auto& [title, v] : Expected) {
    const auto f = Found.find(title);
    if (f == Found.end())
      out += "missing " + title + "\n";
    else if (!(f->second == v))
      out += "changed " + title + "\n";
  }
  for (const auto& [title, v] : Found)
    if (!Expected.count(title)) out += "extra " + title + "\n";
  return out;
}

// The same digest of values a report names, to compare with ReadModel.
inline FilmValues Digest(const FilmValues& Reported) {
  FilmValues v = Reported;
  v.NotesSeed = static_cast<uint32_t>(
      std::hash<std::string>()(MadeValue(Reported.NotesSeed, Reported.NotesLength)));
  v.PicSeed = static_cast<uint32_t>(
      std::hash<std::string>()(MadeValue(Reported.PicSeed, Reported.PicLength)));
  return v;
}

// Applies one action line ("I", "U" or "D") to Model; false when it does not fit it.
inline bool ApplyAction(TableModel& Model, const std::string& Line) {
  std::istringstream in(Line);
  std::string kind, title, newTitle;
  FilmValues v;
  in >> kind >> title;
  if (kind == "I") {
    in >> v.NotesSeed >> v.NotesLength >> v.PicSeed >> v.PicLength;
    return Model.emplace(title, Digest(v)).second;
  }
  if (kind == "U") {
    in >> newTitle >> v.NotesSeed >> v.NotesLength >> v.PicSeed >> v.PicLength;
    if (Model.erase(title) != 1) return false;
    return Model.emplace(newTitle, Digest(v)).second;
  }
  if (kind == "D") return Model.erase(title) == 1;
  return false;
}

}  // namespace doz::crashtest
