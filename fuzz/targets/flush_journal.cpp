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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/storage/DozFlushJournal.h"
#include "engine/storage/DozGroupJournal.h"
#include "fuzz/FileTargetSupport.h"

using namespace doz;

namespace {

const std::array<std::string, 3> kFiles = {"t.tdbt", "t.tdbm", "t!ByTitle.tdbi"};
const std::string kJournal = "t.tdbj";
const std::string kGroup = "g.tdbg";
const std::string kOtherTable = "u.tdbt";
const std::string kOtherJournal = "u.tdbj";
const std::string kLog = "t.tdbr";

struct TKilled : std::exception {};

}  // namespace

DOZ_FUZZ_TARGET(flush_journal) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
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
