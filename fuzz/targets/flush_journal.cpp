// Flush journals (".tdbj"): a journal written for a batch of writes and cuts over a table's
// files, the batch applied up to a kill at an input-chosen write, the journal damaged as the
// input says (or the input's bytes as the whole journal); then recovered as an open or a session
// finding a dead writer does. A whole journal puts every file back byte for byte as it was before
// the batch and cuts the redo log back to its saved length, unless the log is gone (the commit
// had finished: the journal is only dropped, the files stay). A damaged one is dropped or raises
// an engine error; the journal never stays behind a recovery that answered.
// Shared: the writes (cuts read as writes) go out as two write-backs that share one journal,
// grown before each by what it does not undo yet; the kill may come in either, and the journal
// puts the files back as they were before the first.
// Checked: the journal holds the checks of what the files hold after the batch (where the batch
// allows them); found with the files as the whole batch leaves them, it is dropped and the files
// stay, else it puts them back as before.
// Commits: the writes go out as two commits, each a section of one commit journal written before
// its writes; the kill may come in either commit's writes, or cut the journal inside the second
// section before its writes began. Recovery replays the whole sections: the files are as the
// commits whose sections are whole leave them.
// Group: as commits, but the two commits are of two tables together: each writes this table's
// section and another table's (whose own file "u.tdbt" it changes) to a group file ("g.tdbg")
// that both journals link to, closed by the commit's record. The kill may come among this
// table's writes, or cut the group file inside the second commit (before its writes began); the
// group file may then be damaged too. Both tables are recovered, in the order the input gives:
// each commit is in both tables or in neither (or a recovery raises error 2, the damage found),
// and with the group file whole, every commit whose record was written is in both (a damage
// together with a kill among a commit's writes, which the group file cannot tell, is left out). Raw with
// bit 6: the rest is a link journal (its length first) and then the group file.
// Tables (mode bits 0, 4 and 5 all set): whole tables of films ("f0.tdbt" .. "f2.tdbt") on a disk
// that loses power; up to three transactions over two or three of them, each committed together
// on the path the input picks (one group file; the first table flushed before the commit, whose
// link then voids its redo log; the last table deferring its syncs, which goes through a commit
// record; a directory in the way of every group file; the group file's sync failing, the
// transaction then rolled back), the power
// cut at an input-chosen write or sync keeping what the input says of what was not synced, then
// a group file or commit record left damaged as the input says, a table's journal with its
// magic zeroed in part as the input's last byte says (read as the journal it is), and the
// tables opened in the input's order (the first read-only first, when asked): each transaction
// is in all of its tables or in none, or an open fails (but for a group file damaged in more
// than one byte after a cut among a commit's writes, which no file left tells); without a damage, every table opens,
// every transaction whose commit returned is in all, and a failed one whose roll-back returned
// in none.
// Input: byte 1 the mode (bit 0: the rest is the journal; bit 1: a redo log exists; bit 2:
// damage the journal; bit 3: a log length is saved (with bit 6: group); bit 4: shared, byte 3 then
// the write that begins the second write-back; bit 5: checked, without a saved log length and not
// shared; bit 6: commits, byte 3 then the write that begins the second commit, and bit 7 the cut
// inside its section, byte 4 where),
// byte 2 the write at which the kill comes;
// then per file a length byte and its bytes (three files); then per held write a kind byte (0
// ends: the rest are the damages), the file, a position and a length or new size, the bytes.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/journal/DozFlushJournal.h"
#include "engine/storage/journal/DozGroupJournal.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/PowerCutFileSystem.h"
#include "fuzz/FileTargetSupport.h"
#include "platform/os/OsFiles.h"

using namespace doz;

namespace {

const std::array<std::string, 3> kFiles = {"t.tdbt", "t.tdbm", "t!ByTitle.tdbi"};
const std::string kJournal = "t.tdbj";
const std::string kGroup = "g.tdbg";
const std::string kOtherTable = "u.tdbt";
const std::string kOtherJournal = "u.tdbj";
const std::string kLog = "t.tdbr";

struct TKilled : std::exception {};

// The tables mode (see the top).
void CommitTables(dozfuzz::TFuzzInput& In) {
  using namespace doz::basetabletest;
  using storagetest::PowerCutFileSystem;
  static const bool ready = [] {
    InitLockSettings();
    CreateRelationList();
    return true;
  }();
  (void)ready;
  const int count = 2 + In.Byte() % 2;
  const int path = In.Byte() % 5;  // group, flushed, deferred, no group file, failed sync
  const bool held = (In.Byte() & 1) != 0;
  std::vector<std::vector<int>> transactions;
  for (int k = 0; k < 3; ++k) {
    const uint8_t tables = In.Byte();
    std::vector<int> in;
    for (int t = 0; t < count; ++t)
      if (tables & (1 << t)) in.push_back(t);
    if (in.size() < 2) in = {0, 1};
    transactions.push_back(in);
  }
  const uint16_t cut = In.U16();
  const auto keep = static_cast<PowerCutFileSystem::Keep>(In.Byte() % 5);
  const uint32_t seed = In.U32();
  const int failing = In.Byte() % 3;  // the transaction whose group file's sync fails

  dozfuzz::ClearScratchDirectory();
  const std::string dir = dozfuzz::ScratchDirectory();
  const auto name = [](int T) { return "f" + std::to_string(T) + ".tdbt"; };
  const auto pathOf = [&](int T) { return dozfuzz::TScratchFileSystem::PathOf(name(T)); };
  // The three tables are made once; each run starts from copies of their files.
  static const std::vector<std::pair<std::string, std::string>> made = [&] {
    TableSession session(9100);
    for (int t = 0; t < 3; ++t) {
      dozfuzz::Require(CreateFilms(session, pathOf(t)) == 0, "a table is made");
      auto table = OpenFilms(session, pathOf(t));
      dozfuzz::Require(table && table->CreateUserIndex(u"ByTitle", u"Title", true, 0, nullptr) >= 0 &&
                           AppendFilm(*table, 1) == 1 && table->Close() == 0,
                       "a table is filled");
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string file = entry.path().filename().string();
      files.emplace_back(file, dozfuzz::ReadScratchFile(file));
    }
    dozfuzz::ClearScratchDirectory();
    return files;
  }();
  for (const auto& [file, bytes] : made)
    if (file[1] - '0' < count) dozfuzz::WriteScratchFile(file, bytes);
  if (path == 3)
    for (int t = 0; t < count; ++t)
      std::filesystem::create_directory(dir + "/f" + std::to_string(t) + ".tdbg");

  // The run, the power cut before its step Cut.
  std::vector<int> outcome(transactions.size(), 0);  // 1 returned committed, -1 failed whole
  bool cutAmongWrites = false;
  {
    PowerCutFileSystem disk(dir);
    // Whether a commit point (a group file's sync) has passed whose tables' writes are not yet
    // synced (their transaction's write locks not given back): the cut came there.
    bool writesOwed = false;
    disk.BeforeStep = [&](int Step, bool Sync) {
      if (Step == cut) {
        cutAmongWrites = writesOwed;
        disk.Cut(keep, seed);
      }
      if (Sync && disk.StepFile().ends_with(".tdbg")) writesOwed = true;
    };
    TableSession session(9101);
    session.Services.SetOSFileSystem(&disk);
    std::vector<std::unique_ptr<TDozBaseTable>> tables;
    for (int t = 0; t < count; ++t)
      tables.push_back(OpenFilms(session, pathOf(t), held ? 15 | kRightsExclusive : 15));
    bool open = true;
    for (const auto& table : tables) open = open && table != nullptr;
    if (open && path == 2) tables.back()->DeferSyncing();
    for (size_t k = 0; open && k < transactions.size() && !disk.Dead(); ++k) {
      std::vector<TDozBaseTable*> in;
      session.Services.SetIsolationLevel(tilReadCommited);
      for (int t : transactions[k]) {
        TDozBaseTable& table = *tables[static_cast<size_t>(t)];
        AppendFilm(table, 10 + 10 * t + static_cast<int32_t>(k));
        if (path == 1 && t == transactions[k][0]) table.Flush(false);
        in.push_back(&table);
      }
      session.Services.SetIsolationLevel(tilNone);
      const bool fails = path == 4 && static_cast<int>(k) == failing;
      if (fails)
        for (int t : transactions[k]) disk.FailSyncOf.insert("f" + std::to_string(t) + ".tdbg");
      const int16_t committed = TDozBaseTable::CommitTogether(in);
      disk.FailSyncOf.clear();
      bool undone = true;
      if (committed < 0)
        for (TDozBaseTable* table : in) undone = table->UndoModifications() >= 0 && undone;
      if (!held)
        for (TDozBaseTable* table : in) table->EndWrite();
      if (disk.Dead()) break;
      if (!held) writesOwed = false;
      dozfuzz::Require(committed == 0 || fails, "a commit with the disk well succeeds");
      outcome[k] = committed == 0 ? 1 : undone ? -1 : 0;
    }
    for (auto& table : tables)
      if (table) table->Close();
    if (!disk.Dead()) disk.Cut(keep, seed);
  }
  // A damage of a file the run left to recover from.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    // (A table's own journal or log damaged otherwise is the other modes' concern; its magic
    // hit comes below.)
    if (entry.is_regular_file() && (file.ends_with(".tdbg") || file.ends_with(".tdbc")))
      left.push_back(file);
  }
  std::sort(left.begin(), left.end());
  const uint8_t which = In.Byte();
  int damaged = 0;
  if (!left.empty() && which != 0) damaged = dozfuzz::DamageScratchFile(In, left[which % left.size()]);

  // The tables opened in the input's order; which transactions each holds.
  std::vector<int> order;
  for (int t = 0; t < count; ++t) order.push_back(t);
  for (uint8_t turns = In.Byte() % 6; turns > 0; --turns) std::next_permutation(order.begin(), order.end());
  const bool readerFirst = (In.Byte() & 1) != 0;
  // A table's journal whose magic is hit (the bytes of the low four bits zeroed; not all of
  // them, nor its first bytes followed by zeros, which a head torn over a retired one leaves):
  // it is read as the journal it is, so the tables are as with it whole.
  const uint8_t hit = In.Byte();
  const int zeroed = hit & 15;
  std::vector<std::string> journals;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(".tdbj"))
      journals.push_back(entry.path().filename().string());
  std::sort(journals.begin(), journals.end());
  if (!journals.empty() && zeroed != 0 && zeroed != 15 && zeroed != 8 && zeroed != 12 &&
      zeroed != 14) {
    const std::string file = journals[(hit >> 4) % journals.size()];
    std::string bytes = dozfuzz::ReadScratchFile(file);
    if (bytes.size() >= 4 && bytes.compare(0, 3, "DZJ") == 0 && bytes[3] >= '1' && bytes[3] <= '7') {
      for (size_t b = 0; b < 4; ++b)
        if (zeroed & (1 << b)) bytes[b] = '\0';
      dozfuzz::WriteScratchFile(file, bytes);
    }
  }
  TableSession session(9102);
  std::vector<std::set<int>> holds(static_cast<size_t>(count));
  const auto films = [&](TDozBaseTable& Table) {
    std::set<int> found;
    for (int32_t no = 1; no <= Table.RecordCount(); ++no)
      found.insert(std::atoi(ReadFilm(Table, no).Title.c_str() + 5));
    return found;
  };
  std::set<int> reader;
  if (readerFirst) {
    auto table = OpenFilms(session, pathOf(order[0]), 0);
    dozfuzz::Require(table || damaged > 0, "without a damage every table opens");
    if (!table) return;  // an error (a damage found)
    reader = films(*table);
    table->Close();
  }
  for (int t : order) {
    auto table = OpenFilms(session, pathOf(t));
    dozfuzz::Require(table || damaged > 0, "without a damage every table opens");
    if (!table) return;  // an error (a damage found)
    const std::set<int> found = films(*table);
    table->Close();
    if (readerFirst && t == order[0])
      dozfuzz::Require(found == reader, "a read-only open finds what the writer's finds");
    dozfuzz::Require(found.count(1) == 1, "the film before the transactions stays");
    for (size_t k = 0; k < transactions.size(); ++k) {
      const int film = 10 + 10 * t + static_cast<int>(k);
      if (!found.count(film)) continue;
      dozfuzz::Require(std::count(transactions[k].begin(), transactions[k].end(), t) == 1,
                       "a table holds only its own transactions");
      holds[static_cast<size_t>(t)].insert(static_cast<int>(k));
    }
    dozfuzz::Require(found.size() == 1 + holds[static_cast<size_t>(t)].size(),
                     "a table holds nothing else");
  }
  // A group file damaged in more than one byte of a commit's sections after a cut among that
  // commit's writes (two faults): its tables' files may hold a part of it that nothing left on
  // the disk tells from a commit whose sync never returned, whose group file a cut leaves as
  // unlike the one written.
  if (damaged > 1 && cutAmongWrites && left[which % left.size()].ends_with(".tdbg")) return;
  for (size_t k = 0; k < transactions.size(); ++k) {
    size_t in = 0;
    for (int t : transactions[k]) in += holds[static_cast<size_t>(t)].count(static_cast<int>(k));
    dozfuzz::Require(in == 0 || in == transactions[k].size(),
                     "each transaction is in all of its tables or in none");
    if (damaged > 0) continue;
    if (outcome[k] == 1)
      dozfuzz::Require(in == transactions[k].size(), "a commit that returned is in all its tables");
    if (outcome[k] == -1)
      dozfuzz::Require(in == 0, "a commit that failed and was rolled back is in none");
  }
}

}  // namespace

DOZ_FUZZ_TARGET(flush_journal) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  if ((mode & 0x31) == 0x31) {
    CommitTables(in);
    return;
  }
  const bool raw = mode & 1;
  const bool logExists = (mode & 2) != 0;
  const bool damage = (mode & 4) != 0;
  const bool shared = (mode & 16) != 0 && !raw;
  const bool group = (mode & 72) == 72 && !shared && (mode & 32) == 0;
  const bool savesLog = (mode & 8) != 0 && !shared && !group;
  const bool checks = (mode & 32) != 0 && !raw && !shared && !savesLog;
  const bool commits = (mode & 64) != 0 && !raw && !shared && !savesLog && !checks;
  const bool cutSecond = commits && (mode & 128) != 0;
  const size_t killAt = in.Byte();
  const size_t split = shared || commits ? in.Byte() : 0;
  const size_t cutAt = cutSecond ? in.Byte() : 0;
  dozfuzz::ClearScratchDirectory();
  dozfuzz::TScratchFileSystem fs;
  const String journal = dozfuzz::TScratchFileSystem::PathOf(kJournal);
  const String log = dozfuzz::TScratchFileSystem::PathOf(kLog);

  std::array<std::string, 3> before;
  for (size_t k = 0; k < kFiles.size(); ++k) {
    before[k] = std::string(in.Bytes(in.Byte()));
    dozfuzz::WriteScratchFile(kFiles[k], before[k]);
  }
  const std::string logBefore(200, 'L');
  if (logExists) dozfuzz::WriteScratchFile(kLog, logBefore);
  const int64_t logLength = savesLog ? in.Byte() : -1;

  int damaged = 0;
  bool journaled = !shared;  // shared write-backs with no write leave an empty journal file
  bool checked = false;      // the journal holds checks
  std::array<std::string, 3> afterKill;
  std::array<std::string, 3> whole = before;  // the files as the whole batch leaves them
  std::array<std::string, 3> firstCommit = before;  // ... as the first commit's writes leave them
  bool secondStands = false;  // the second commit's section is whole
  // Group: the kill came among the tables' writes of a commit (after its commit point): its
  // record damaged then cannot be told from one cut short, while a table's files hold it.
  bool tornWrites = false;
  const std::string otherBefore = "other table";
  if (raw && group) {
    dozfuzz::WriteScratchFile(kJournal, std::string(in.Bytes(in.Byte())));
    dozfuzz::WriteScratchFile(kGroup, in.Rest());
  } else if (raw) {
    dozfuzz::WriteScratchFile(kJournal, in.Rest());
  } else {
    std::array<int32_t, 3> handles{};
    for (size_t k = 0; k < kFiles.size(); ++k) {
      handles[k] = fs.OpenFile(dozfuzz::TScratchFileSystem::PathOf(kFiles[k]),
                               rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
      dozfuzz::Require(TdwFileSystem::IsValidHandle(handles[k]), "a table file opens");
    }
    TDozWriteBatch batch;
    for (uint8_t kind = in.Byte(); kind != 0 && batch.Writes.size() < 32; kind = in.Byte()) {
      TDozHeldWrite w;
      const size_t k = in.Byte() % kFiles.size();
      w.FileSystem = &fs;
      w.Handle = handles[k];
      w.FileName = dozfuzz::TScratchFileSystem::PathOf(kFiles[k]);
      const uint16_t where = in.U16() % 600;
      if ((kind & 1) && !shared) {
        w.NewSize = where;
      } else {
        w.Pos = where;
        const std::string_view bytes = in.Bytes(in.Byte());
        w.Data.assign(bytes.begin(), bytes.end());
      }
      std::string& file = whole[k];
      // (Commits: neither a length past the file's end nor a write of no bytes makes it longer,
      // as with the file system's own calls.)
      if (w.NewSize >= 0) {
        if (!commits || static_cast<size_t>(w.NewSize) < file.size())
          file.resize(static_cast<size_t>(w.NewSize));
      } else if (!(commits && w.Data.empty())) {
        const size_t pos = static_cast<size_t>(w.Pos);
        if (file.size() < pos + w.Data.size()) file.resize(pos + w.Data.size());
        std::copy(w.Data.begin(), w.Data.end(), file.begin() + static_cast<std::ptrdiff_t>(pos));
      }
      batch.Writes.push_back(std::move(w));
      if (batch.Writes.size() == split) firstCommit = whole;
    }
    if (batch.Writes.size() < split) firstCommit = whole;
    // The kill: the batch's writes up to KillAt reach the files, the rest never.
    size_t applied = 0;
    const auto apply = [&](const TDozWriteBatch& Part) {
      ApplyWriteBatch(Part, false, [&] {
        if (++applied > killAt) throw TKilled();
      });
      // The writer answers an exception among its writes as a failed write: the kill goes on
      // from here, or the run would go on after it with writes it never made.
      if (applied > killAt) throw TKilled();
    };
    try {
      if (shared) {
        const int32_t handle = fs.CreateFile(journal);
        dozfuzz::Require(TdwFileSystem::IsValidHandle(handle), "the journal is made");
        TDozJournalCover cover;
        std::array<TDozWriteBatch, 2> parts;
        for (size_t k = 0; k < batch.Writes.size(); ++k)
          parts[k < split ? 0 : 1].Writes.push_back(std::move(batch.Writes[k]));
        try {
          for (const TDozWriteBatch& part : parts) {
            if (!cover.Covers(part)) {
              dozfuzz::Require(ExtendFlushJournal(fs, handle, journal, part, cover) == 0,
                               "the shared journal grows");
              journaled = true;
            }
            dozfuzz::Require(cover.Covers(part), "the grown journal undoes the write-back");
            apply(part);
          }
        } catch (const TKilled&) {
          fs.CloseFile(handle);
          throw;
        }
        fs.CloseFile(handle);
      } else if (group) {
        dozfuzz::WriteScratchFile(kOtherTable, otherBefore);
        const String groupName = dozfuzz::TScratchFileSystem::PathOf(kGroup);
        bool created = false;
        const std::shared_ptr<TDozGroupJournal> sections =
            TDozGroupJournal::Open(fs, groupName, created);
        dozfuzz::Require(sections != nullptr && created, "the group file is made");
        const int32_t handle = fs.CreateFile(journal);
        const String otherJournal = dozfuzz::TScratchFileSystem::PathOf(kOtherJournal);
        const int32_t otherHandle = fs.CreateFile(otherJournal);
        const int32_t otherFile = fs.OpenFile(dozfuzz::TScratchFileSystem::PathOf(kOtherTable),
                                              rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
        dozfuzz::Require(TdwFileSystem::IsValidHandle(handle) &&
                             TdwFileSystem::IsValidHandle(otherHandle) &&
                             TdwFileSystem::IsValidHandle(otherFile),
                         "the journals are made");
        std::array<TDozWriteBatch, 2> parts;
        for (size_t k = 0; k < batch.Writes.size(); ++k)
          parts[k < split ? 0 : 1].Writes.push_back(std::move(batch.Writes[k]));
        int64_t cutTo = -1;  // where the second commit is cut in the group file
        bool writing = false;  // among a commit's writes (of either table)
        {
          TDozCommitJournal mine(fs, handle, journal);
          TDozCommitJournal others(fs, otherHandle, otherJournal);
          std::unique_lock<std::mutex> heldMine(mine.Lock());
          std::unique_lock<std::mutex> heldOthers(others.Lock());
          dozfuzz::Require(mine.JoinGroup(sections) && others.JoinGroup(sections),
                           "both join the group");
          std::lock_guard<std::mutex> heldGroup(sections->Lock());
          try {
            for (size_t k = 0; k < parts.size(); ++k) {
              const auto start = static_cast<int64_t>(dozfuzz::ReadScratchFile(kGroup).size());
              std::vector<std::function<bool()>> syncs;
              sections->BeginCommit();
              dozfuzz::Require(sections->Link(mine, syncs) == 0 && sections->Link(others, syncs) == 0,
                               "both tables are linked");
              dozfuzz::Require(RunSyncs(syncs, false), "the links are synced");
              // The other table's part of the commit: a write of its own file, made after this
              // table's writes.
              TDozWriteBatch other;
              TDozHeldWrite w;
              w.FileSystem = &fs;
              w.Handle = otherFile;
              w.FileName = dozfuzz::TScratchFileSystem::PathOf(kOtherTable);
              w.Pos = static_cast<int64_t>(40 * k);
              w.Data.assign(40, static_cast<char>('u' + k));
              other.Writes.push_back(std::move(w));
              dozfuzz::Require(sections->Append(mine, parts[k]) == 0 &&
                                   sections->Append(others, other) == 0,
                               "both sections of a commit are written");
              dozfuzz::Require(sections->EndCommit(), "the commit record is written");
              if (k == 1 && cutSecond) {
                // Killed while the commit was written to the group file: its writes never began.
                const auto length =
                    static_cast<int64_t>(dozfuzz::ReadScratchFile(kGroup).size()) - start;
                cutTo = start + static_cast<int64_t>(cutAt) % length;
                break;
              }
              secondStands = k == 1;
              // This table's writes, then the other's, the kill counting them all.
              writing = true;
              apply(parts[k]);
              mine.NoteWritten(parts[k]);
              apply(other);
              writing = false;
            }
          } catch (const TKilled&) {
            tornWrites = writing;
          }
          // Killed: the journals and the group file stay as they are (each journal, going while
          // linked, leaves the group file behind for its replay).
        }
        fs.CloseFile(handle);
        fs.CloseFile(otherHandle);
        fs.CloseFile(otherFile);
        if (cutTo >= 0) {
          const std::string held = dozfuzz::ReadScratchFile(kGroup);
          dozfuzz::WriteScratchFile(kGroup, held.substr(0, static_cast<size_t>(cutTo)));
        }
      } else if (commits) {
        const int32_t handle = fs.CreateFile(journal);
        dozfuzz::Require(TdwFileSystem::IsValidHandle(handle), "the journal is made");
        std::array<TDozWriteBatch, 2> parts;
        for (size_t k = 0; k < batch.Writes.size(); ++k)
          parts[k < split ? 0 : 1].Writes.push_back(std::move(batch.Writes[k]));
        TDozCommitJournal sections(fs, handle, journal);
        std::lock_guard<std::mutex> held(sections.Lock());
        try {
          for (size_t k = 0; k < parts.size(); ++k) {
            const int64_t start = sections.End();
            dozfuzz::Require(sections.Append(parts[k]) == 0, "a commit's section is written");
            if (k == 1 && cutSecond) {
              // Cut inside the section: its writes never began.
              const int64_t length = sections.End() - start;
              fs.SetFileSize(handle, start + static_cast<int64_t>(cutAt) % length);
              throw TKilled();
            }
            secondStands = k == 1;
            apply(parts[k]);
            if (applied > killAt) throw TKilled();  // killed among these writes: no more
            sections.NoteWritten(parts[k]);
          }
        } catch (const TKilled&) {
          fs.CloseFile(handle);
          throw;
        }
        fs.CloseFile(handle);
      } else if (checks) {
        const int32_t handle = fs.CreateFile(journal);
        dozfuzz::Require(TdwFileSystem::IsValidHandle(handle), "the journal is made");
        const int16_t written = WriteFlushJournalTo(fs, handle, journal, batch, -1, &checked);
        fs.CloseFile(handle);
        dozfuzz::Require(written == 0, "a journal with checks is written");
        apply(batch);
      } else {
        dozfuzz::Require(WriteFlushJournal(fs, journal, batch, logLength, false) == 0,
                         "a journal is written");
        apply(batch);
      }
    } catch (const TKilled&) {
    }
    for (int32_t handle : handles) fs.CloseFile(handle);
    for (size_t k = 0; k < kFiles.size(); ++k) afterKill[k] = dozfuzz::ReadScratchFile(kFiles[k]);
    if (damage) damaged = dozfuzz::DamageScratchFile(in, group ? kGroup : kJournal);
  }

  if (group) {
    // Both tables recovered, in the order the input gives; what each holds of the two commits.
    const bool otherFirst = (in.Byte() & 1) != 0;
    const String otherJournal = dozfuzz::TScratchFileSystem::PathOf(kOtherJournal);
    const String otherLog = dozfuzz::TScratchFileSystem::PathOf("u.tdbr");
    bool refused = false;
    for (int k = 0; k < 2; ++k) {
      const bool other = (k == 0) == otherFirst;
      try {
        RecoverFlushJournal(fs, other ? otherJournal : journal, other ? otherLog : log, false);
        dozfuzz::Require(!fs.FileExists(other ? otherJournal : journal),
                         "the journal goes once it was recovered");
      } catch (const EDozEngine& e) {
        dozfuzz::Require(raw || damaged > 0, "a whole group file is replayed");
        dozfuzz::Require(e.Code() == 2 || e.Code() == 3, "a damaged group file raises an error");
        refused = true;
      }
    }
    if (raw || refused) return;
    const std::string otherNow = dozfuzz::ReadScratchFile(kOtherTable);
    int otherCommits = -1;
    for (int k = 0; k <= 2 && otherCommits < 0; ++k) {
      std::string expected = otherBefore;
      for (int c = 0; c < k; ++c) {
        if (expected.size() < static_cast<size_t>(40 * (c + 1))) expected.resize(40 * (c + 1), '\0');
        std::fill(expected.begin() + 40 * c, expected.begin() + 40 * (c + 1),
                  static_cast<char>('u' + c));
      }
      if (otherNow == expected) otherCommits = k;
    }
    dozfuzz::Require(otherCommits >= 0, "the other table holds a whole number of commits");
    std::array<std::string, 3> now;
    for (size_t k = 0; k < kFiles.size(); ++k) now[k] = dozfuzz::ReadScratchFile(kFiles[k]);
    // This table as that many commits leave it: its writes of a commit follow the commit's
    // record, so a commit that counts in neither table never reached its files.
    const std::array<std::string, 3>& expected =
        otherCommits == 2 ? whole : otherCommits == 1 ? firstCommit : before;
    // A damage of the group file together with a kill among a commit's writes (two faults at
    // once) may leave the files' part of it where the group file no longer tells it.
    if (damaged > 0 && tornWrites) return;
    dozfuzz::Require(now == expected, "each commit is in both tables or in neither");
    if (damaged == 0)
      dozfuzz::Require(otherCommits == (secondStands ? 2 : 1),
                       "every commit whose record was written is in both tables");
    return;
  }
  TDozJournalRecovery found = TDozJournalRecovery::None;
  try {
    found = RecoverFlushJournal(fs, journal, log, false);
  } catch (const EDozEngine& e) {
    dozfuzz::Require(raw || damaged > 0, "a whole journal is put back");
    dozfuzz::Require(e.Code() == 3, "a journal that cannot be put back raises error 3");
    return;
  }
  dozfuzz::Require(!fs.FileExists(journal), "the journal goes once it was recovered");
  dozfuzz::Require(found != TDozJournalRecovery::None, "an existing journal is found");
  if (raw || damaged > 0) return;
  if (commits) {
    dozfuzz::Require(found == TDozJournalRecovery::Restored, "whole commit sections are replayed");
    for (size_t k = 0; k < kFiles.size(); ++k)
      dozfuzz::Require(dozfuzz::ReadScratchFile(kFiles[k]) == (secondStands ? whole[k] : firstCommit[k]),
                       "every file is as the commits whose sections are whole leave it");
    return;
  }
  // Checks hold when the files are as the whole batch leaves them (the kill after its last write,
  // or the writes not made yet changing nothing).
  const bool finished = checked && afterKill == whole;
  const bool restores = journaled && (logLength < 0 || logExists) && !finished;
  dozfuzz::Require(found == (restores ? TDozJournalRecovery::Restored
                                      : TDozJournalRecovery::Dropped),
                   "a whole journal is put back unless its log is gone or its checks hold");
  for (size_t k = 0; k < kFiles.size(); ++k)
    dozfuzz::Require(dozfuzz::ReadScratchFile(kFiles[k]) == (restores ? before[k] : afterKill[k]),
                     "every file is as before the flush (or untouched when the log is gone)");
  if (logExists) {
    const size_t kept = logLength >= 0 ? std::min<size_t>(logBefore.size(), logLength)
                                       : logBefore.size();
    dozfuzz::Require(dozfuzz::ReadScratchFile(kLog) == logBefore.substr(0, kept),
                     "the log is cut back to the saved length");
  }
}
