// crashcommitworker: the process the killed-commit test kills (CrashCommitSupport.h). It kills
// itself with SIGKILL before the step <kill> of its file system (a write, a size change, a sync
// or a deletion; 0: never).
//   storage_crashcommitworker commit <dir> <kind> <tables> <kill>
//     runs the transactions of a run over the 2 or 3 tables in <dir>, each committed together,
//     and reports each commit after it returned;
//   storage_crashcommitworker open <dir> <order> <kill>
//     opens the tables in <dir> for writing in the order given by the digits of <order> (each
//     recovers what a dead writer left) and closes each again;
//   storage_crashcommitworker make <dir> <tables> 0
//     makes the tables of a run in <dir> (to run the others by hand).
// Each ends with "steps <count>".
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CrashCommitSupport.h"
#include "engine/storage/tests/WorkerReport.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;
using namespace doz::crashcommit;

// Gives record 1 of Table the title, notes and the start of the picture of film FilmNo.
int16_t UpdateFirst(TDozBaseTable& Table, int32_t FilmNo) {
  std::vector<uint8_t> orig(static_cast<size_t>(Table.RecordSize()));
  const int16_t read = Table.ReadRecord(1, orig.data());
  if (read < 0) return read;
  std::vector<uint8_t> rec = orig;
  Table.SetAnsiString(rec.data(), kFilmTitle, FilmTitle(FilmNo), false);
  TDozBlobDataList blobs(2);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = FilmNotes(FilmNo);
  blobs[1].FieldNo = kFilmPic;
  blobs[1].AnsiData = FilmPic(FilmNo).substr(0, 200);
  return Table.ReplaceRecord(rec.data(), orig.data(), blobs, 1);
}

int Commit(TableSession& Session, CountingFileSystem& Disk, const std::string& Dir, Kind What,
           int Count) {
  const std::vector<std::string> names = TableNames(Count);
  std::vector<std::unique_ptr<TDozBaseTable>> tables;
  for (const std::string& name : names) {
    int16_t result = 0;
    tables.push_back(OpenFilms(Session, rtl::FromUtf8(Dir + "/" + name), 15, &result));
    if (!tables.back()) return Fail(Session, "open " + name, result);
  }
  if (What == Kind::Deferred) tables.back()->DeferSyncing();
  Say("ready");
  const std::vector<std::vector<int>> transactions = Transactions(Count);
  for (size_t k = 0; k < transactions.size(); ++k) {
    const int kk = static_cast<int>(k);
    std::vector<TDozBaseTable*> in;
    Session.Services.SetIsolationLevel(tilReadCommited);
    for (int t : transactions[k]) {
      TDozBaseTable& table = *tables[static_cast<size_t>(t)];
      if (AppendFilm(table, FilmOf(t, kk)) < 0) return Fail(Session, "append", -1);
      if (What == Kind::Flushed && t == 0)
        for (int32_t i = 0; i < kBulkFilms; ++i)
          if (AppendFilm(table, BulkOf(kk, i)) < 0) return Fail(Session, "append", -1);
      if (UpdateFirst(table, UpdateOf(t, kk)) < 0) return Fail(Session, "update", -1);
      in.push_back(&table);
    }
    Session.Services.SetIsolationLevel(tilNone);
    if (What == Kind::Flushed && std::filesystem::exists(Dir + "/films.tdbr"))
      Say("flushed " + std::to_string(k));
    const bool failing = What == Kind::FailedSync && kk == kFailedTransaction;
    // The group file is named after one of the transaction's tables (the first whose name is
    // free, or the one a table is still linked to).
    if (failing)
      for (int t : transactions[k]) {
        const std::string& name = names[static_cast<size_t>(t)];
        os::ArmFileFault(rtl::FromUtf8(name.substr(0, name.size() - 5) + ".tdbg"),
                         os::FileOperation::Flush, 1, os::FaultKind::IoError);
      }
    Say("S " + std::to_string(k) + " " + std::to_string(Disk.Steps()));
    const int16_t committed = TDozBaseTable::CommitTogether(in);
    os::DisarmFileFaults();
    if (committed < 0) {
      if (!failing) return Fail(Session, "commit " + std::to_string(k), committed);
      for (TDozBaseTable* table : in)
        if (table->UndoModifications() < 0) return Fail(Session, "undo", -1);
    } else if (failing) {
      return Fail(Session, "commit " + std::to_string(k) + " did not fail", committed);
    }
    for (TDozBaseTable* table : in) table->EndWrite();
    Say((committed < 0 ? "F " : "C ") + std::to_string(k) + " " + std::to_string(Disk.Steps()));
  }
  for (auto& table : tables)
    if (table->Close() < 0) return Fail(Session, "close", -1);
  return 0;
}

int Open(TableSession& Session, const std::string& Dir, const std::string& Order) {
  for (const char t : Order) {
    const std::string name = TableNames(3)[static_cast<size_t>(t - '0')];
    int16_t result = 0;
    auto table = OpenFilms(Session, rtl::FromUtf8(Dir + "/" + name), 15, &result);
    if (!table) return Fail(Session, "open " + name, result);
    if (table->Close() < 0) return Fail(Session, "close " + name, -1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Kind kind = Kind::Group;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "commit" && argc == 6 && KindNamed(argv[3], kind)) ||
        ((mode == "open" || mode == "make") && argc == 5))) {
    std::fprintf(stderr,
                 "usage: storage_crashcommitworker commit <dir> <kind> <tables> <kill>\n"
                 "       storage_crashcommitworker open <dir> <order> <kill>\n"
                 "       storage_crashcommitworker make <dir> <tables> 0\n");
    return 2;
  }
  const std::string dir = argv[2];
  CountingFileSystem disk(std::stoll(argv[argc - 1]));
  InitLockSettings();
  CreateRelationList();
  int rc = 0;
  {
    TableSession session(7100);
    session.Services.SetOSFileSystem(&disk);
    if (mode == "commit") {
      // A small cache: the first table of a Flushed run writes back before its commit.
      const bool small = kind == Kind::Flushed;
      if (small) {
        GetPageManager().RegisterClient(77, 64);
        GetPageManager().SetWriteBackAllowance(16 * 1024);
      }
      rc = Commit(session, disk, dir, kind, std::stoi(argv[4]));
    } else if (mode == "open") {
      rc = Open(session, dir, argv[3]);
    } else if (const int16_t made = MakeTables(session, dir, std::stoi(argv[3])); made < 0) {
      rc = Fail(session, "make", made);
    }
    session.Services.SetOSFileSystem(&session.Fs);
  }
  FreeRelationList();
  if (rc == 0) Say("steps " + std::to_string(disk.Steps()));
  return rc;
}
