// RecoveryTestSupport: what the tests of crash recovery over several tables share — a
// directory's files as a map (read, and written back as a killed process would have left them),
// what a fresh session finds in a films table (its records, the check's rows, a write and the
// check after it), and a transaction over two films tables that commits through a commit record.
// GoogleTest only for the commit's assertions; the tables are BaseTableTestSupport's films.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"

namespace doz::recoverytest {

using Files = std::map<std::string, std::string>;  // file name -> contents

// The regular files of Dir.
inline Files ReadFiles(const std::string& Dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(Dir))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = testdir::ReadWholeFile(entry.path().string());
  return files;
}

// Dir holding Content and no other file (a directory a test put in a file's way stays).
inline void WriteFiles(const std::string& Dir, const Files& Content) {
  for (const auto& entry : std::filesystem::directory_iterator(Dir))
    if (!entry.is_directory()) std::filesystem::remove(entry.path());
  for (const auto& [name, bytes] : Content) {
    std::ofstream out(Dir + "/" + name, std::ios::binary);
    out << bytes;
  }
}

// Record RecNo as text: id, title, a digest of its memo and blob values.
inline std::string RecordText(TDozBaseTable& Table, int32_t RecNo) {
  const basetabletest::FilmRecord film = basetabletest::ReadFilm(Table, RecNo);
  return std::to_string(film.Id) + "|" + film.Title + "|" + std::to_string(film.Notes.size()) +
         ":" + std::to_string(std::hash<std::string>()(film.Notes)) + "|" +
         std::to_string(film.Pic.size()) + ":" + std::to_string(std::hash<std::string>()(film.Pic));
}

// What a new session of station Station finds in the films table Table of Dir: every record,
// then the check's rows; then a film is appended and the check must stay clean. "cannot open:
// <error>" when the table does not open.
inline std::string TableState(const std::string& Dir, const std::string& Table, uint32_t Station) {
  basetabletest::TableSession session(Station);
  int16_t result = 0;
  auto table = basetabletest::OpenFilms(session, rtl::FromUtf8(Dir + "/" + Table), 15, &result);
  if (!table) return "cannot open: " + std::to_string(result);
  std::string state;
  for (int32_t no = 1; no <= table->RecordCount(); ++no) state += RecordText(*table, no) + "\n";
  basetabletest::CheckReport report(session.Services);
  table->Check(report.Relation(), nullptr);
  for (const std::string& row : report.Rows()) state += "check: " + row + "\n";
  if (basetabletest::AppendFilm(*table, 90) < 0) state += "no write\n";
  basetabletest::CheckReport after(session.Services);
  table->Check(after.Relation(), nullptr);
  for (const std::string& row : after.Rows()) state += "check after a write: " + row + "\n";
  table->Close();
  return state;
}

// Films 8 appended and film 1 changed in both tables in one transaction committed through a
// commit record, the first table flushed before the commit (its redo log and flush journal on
// the disk) and a directory in the way of every group file while it commits; OnStep is told
// each step of the first table's commit ("record" once the record is on the disk: the files
// then are what a committer killed there leaves).
inline void CommitTwoTablesThroughARecord(basetabletest::TableSession& Session,
                                          const String& FilmsPath, const String& OthersPath,
                                          const std::function<void(const std::string&)>& OnStep) {
  auto films = basetabletest::OpenFilms(Session, FilmsPath);
  auto others = basetabletest::OpenFilms(Session, OthersPath);
  ASSERT_TRUE(films && others);
  // A table flushed before the commit goes through a group file when it can.
  std::vector<std::filesystem::path> inTheWay;
  for (const String* table : {&FilmsPath, &OthersPath})
    inTheWay.push_back(std::filesystem::path(ToUtf8(*table)).replace_extension(".tdbg"));
  for (const auto& dir : inTheWay) std::filesystem::create_directory(dir);
  films->AfterFlushStepForTests = [&](const char* Step) { OnStep(Step); };
  Session.Services.SetIsolationLevel(tilReadCommited);
  basetabletest::AppendFilm(*films, 8);
  basetabletest::UpdateFilm(*films, 1, 108);
  ASSERT_EQ(0, films->Flush(false));
  basetabletest::AppendFilm(*others, 8);
  basetabletest::UpdateFilm(*others, 1, 108);
  Session.Services.SetIsolationLevel(tilNone);
  ASSERT_EQ(0, TDozBaseTable::CommitTogether({films.get(), others.get()}));
  for (const auto& dir : inTheWay) std::filesystem::remove(dir);
  films->AfterFlushStepForTests = nullptr;
  films->Close();
  others->Close();
}

}  // namespace doz::recoverytest
