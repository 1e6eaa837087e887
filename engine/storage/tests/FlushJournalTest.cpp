// Flush journals of both formats: one written now ("DZJ2", CRC-32 sum) and one an older build
// left behind ("DZJ1", FNV-1a sum, made here byte for byte) put a table's file back as it was
// before the flush; either with a wrong sum or a retired magic is dropped and leaves the file,
// and so is one with checks ("DZJ3") whose flush the files hold whole.
// A flush's syncs run at once on threads kept from call to call, also in a forked child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/dwMemory.h"
#include "engine/storage/journal/DozFlushJournal.h"
#include "engine/storage/journal/DozGroupJournal.h"
#include "engine/storage/journal/DozJournalWriter.h"
#include "engine/storage/tests/StorageTestSupport.h"

namespace doz {
namespace {

using storagetest::Bytes;

const Bytes kBefore = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
const Bytes kWritten = {'X', 'Y', 'Z'};
constexpr int64_t kWrittenAt = 2;

void PutInt(Bytes& Out, uint64_t Value, int Size) {
  for (int k = 0; k < Size; ++k) Out.push_back(static_cast<uint8_t>(Value >> (8 * k)));
}

// The journal an older build wrote for the write of kWritten at kWrittenAt over kBefore in
// "t.tdbt", outside a transaction.
Bytes FnvJournal() {
  Bytes out;
  PutInt(out, kFlushJournalMagicFnv, 4);
  PutInt(out, static_cast<uint64_t>(-1), 8);
  PutInt(out, 1, 4);
  const std::u16string name = u"t.tdbt";
  PutInt(out, name.size(), 2);
  for (char16_t c : name) PutInt(out, c, 2);
  PutInt(out, kBefore.size(), 8);
  PutInt(out, kWrittenAt, 8);
  PutInt(out, kWritten.size(), 4);
  out.insert(out.end(), kBefore.begin() + kWrittenAt, kBefore.begin() + kWrittenAt + 3);
  uint64_t sum = 0xCBF29CE484222325ULL;
  for (uint8_t b : out) {
    sum ^= b;
    sum *= 0x100000001B3ULL;
  }
  PutInt(out, sum, 8);
  return out;
}

class FlushJournal : public storagetest::TempPageFiles {
 protected:
  FlushJournal() : TempPageFiles("flushjournal", 1024) {}
  std::string PathOf(const std::string& Name) { return FDir.Path8() + "/" + Name; }
  String JournalName() { return FDir.Path() + u"/t.tdbj"; }
  // The journal of this build for the write, left behind with the write done, as by a kill.
  Bytes CurrentJournal() {
    const int32_t handle = FFs.OpenFile(FDir.Path() + u"/t.tdbt", fmOpenReadWrite | fmShareDenyNone);
    EXPECT_TRUE(TdwFileSystem::IsValidHandle(handle));
    TDozWriteBatch batch;
    batch.Writes.push_back(HeldWrite(handle, kWrittenAt, kWritten));
    EXPECT_EQ(0, WriteFlushJournal(FFs, JournalName(), batch, -1, false));
    EXPECT_EQ(0, ApplyWriteBatch(batch, false));
    FFs.CloseFile(handle);
    return storagetest::ReadFileBytes(PathOf("t.tdbj"));
  }
  // A held write of Data at Pos to "t.tdbt" through Handle, or with NewSize at least 0 the
  // setting of the file's length.
  TDozHeldWrite HeldWrite(int32_t Handle, int64_t Pos, Bytes Data, int64_t NewSize = -1) {
    TDozHeldWrite w;
    w.FileSystem = &FFs;
    w.Handle = Handle;
    w.FileName = FDir.Path() + u"/t.tdbt";
    w.NewSize = NewSize;
    w.Pos = Pos;
    w.Data = std::move(Data);
    return w;
  }
  // The journal holds Entries entries of "t.tdbt" and Saved old bytes: head, entries with
  // their fields, saved bytes, sum.
  void ExpectJournal(int32_t Entries, int64_t Saved) {
    const Bytes journal = storagetest::ReadFileBytes(PathOf("t.tdbj"));
    ASSERT_GE(journal.size(), 16u);
    EXPECT_EQ(Entries, TdwMemory::ReadInt32(journal.data(), 12));
    EXPECT_EQ(16 + Entries * (2 + 12 + 20) + Saved + 8, static_cast<int64_t>(journal.size()));
  }
  // The journal left behind puts "t.tdbt" back to Before.
  void ExpectRestoredTo(const Bytes& Before) {
    EXPECT_EQ(TDozJournalRecovery::Restored,
              RecoverFlushJournal(FFs, JournalName(), FDir.Path() + u"/t.tdbr", false));
    EXPECT_EQ(Before, storagetest::ReadFileBytes(PathOf("t.tdbt")));
  }
  // Applies the batch as a kill right after its first write leaves it.
  static void KillAfterFirstWrite(const TDozWriteBatch& batch) {
    int writes = 0;
    struct TKilled {};
    EXPECT_THROW(ApplyWriteBatch(batch, false,
                                 [&] {
                                   if (++writes == 1) throw TKilled();
                                 }),
                 TKilled);
  }
};

TEST_F(FlushJournal, EitherFormatPutsTheFileBackAndADamagedOneIsDropped) {
  struct Case {
    const char* Name;
    bool Old;
    int Damage;  // 0 none; 1 a saved byte changed; 2 the magic zeroed (retired)
  };
  const Case cases[] = {{"written now", false, 0}, {"older build", true, 0},
                        {"written now, damaged", false, 1}, {"older build, damaged", true, 1},
                        {"written now, retired", false, 2}, {"older build, retired", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    storagetest::WriteFileBytes(PathOf("t.tdbt"), kBefore);
    Bytes journal = CurrentJournal();
    ASSERT_EQ(kFlushJournalMagic, static_cast<uint32_t>(TdwMemory::ReadInt32(journal.data(), 0)));
    if (c.Old) journal = FnvJournal();
    if (c.Damage == 1) journal[journal.size() - 9] ^= 0x40;  // the last saved byte
    if (c.Damage == 2) std::fill(journal.begin(), journal.begin() + 4, uint8_t{0});
    storagetest::WriteFileBytes(PathOf("t.tdbj"), journal);
    Bytes written = kBefore;
    std::copy(kWritten.begin(), kWritten.end(), written.begin() + kWrittenAt);
    ASSERT_EQ(written, storagetest::ReadFileBytes(PathOf("t.tdbt")));

    const TDozJournalRecovery found =
        RecoverFlushJournal(FFs, JournalName(), FDir.Path() + u"/t.tdbr", false);
    EXPECT_EQ(c.Damage == 0 ? TDozJournalRecovery::Restored : TDozJournalRecovery::Dropped, found);
    EXPECT_EQ(c.Damage == 0 ? kBefore : written, storagetest::ReadFileBytes(PathOf("t.tdbt")));
    EXPECT_FALSE(FFs.FileExists(JournalName()));
  }
}

// A journal with checks ("DZJ3") found with its files as the whole flush leaves them belongs to a
// flush that reached the disk: it is dropped and the files stay. Found with any of it missing
// (a write, the length it gives), it puts the files back. A batch that writes a file over its
// own earlier write gets no checks, and such a journal always puts back.
TEST_F(FlushJournal, AJournalWithChecksIsDroppedOnlyWhenTheWholeFlushIsInTheFiles) {
  struct Case {
    const char* Name;
    bool Overlapping;  // the batch writes over its own first write
    int Applied;       // writes made before the kill (-1: all)
    bool Checked, Restored;
  };
  const Case cases[] = {{"all written", false, -1, true, false},
                        {"killed after the first write", false, 1, true, true},
                        {"killed before any write", false, 0, true, true},
                        {"writes over its own write, all written", true, -1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    storagetest::WriteFileBytes(PathOf("t.tdbt"), kBefore);
    const int32_t handle = FFs.OpenFile(FDir.Path() + u"/t.tdbt", fmOpenReadWrite | fmShareDenyNone);
    ASSERT_TRUE(TdwFileSystem::IsValidHandle(handle));
    TDozWriteBatch batch;
    batch.Writes.push_back(HeldWrite(handle, 0, {'1', '2'}));
    batch.Writes.push_back(HeldWrite(handle, 0, {}, 12));  // longer: zeros follow
    batch.Writes.push_back(HeldWrite(handle, c.Overlapping ? 1 : 10, {'3', '4'}));
    const int32_t journal = FFs.CreateFile(JournalName());
    ASSERT_TRUE(TdwFileSystem::IsValidHandle(journal));
    bool checked = !c.Checked;
    EXPECT_EQ(0, WriteFlushJournalTo(FFs, journal, JournalName(), batch, -1, &checked));
    FFs.CloseFile(journal);
    EXPECT_EQ(c.Checked, checked);
    EXPECT_EQ(c.Checked ? kFlushJournalMagicChecked : kFlushJournalMagic,
              static_cast<uint32_t>(TdwMemory::ReadInt32(storagetest::ReadFileBytes(PathOf("t.tdbj")).data(), 0)));
    if (c.Applied < 0) {
      EXPECT_EQ(0, ApplyWriteBatch(batch, false));
    } else if (c.Applied == 1) {
      KillAfterFirstWrite(batch);
    }
    FFs.CloseFile(handle);
    const Bytes left = storagetest::ReadFileBytes(PathOf("t.tdbt"));
    const TDozJournalRecovery found =
        RecoverFlushJournal(FFs, JournalName(), FDir.Path() + u"/t.tdbr", false);
    EXPECT_EQ(c.Restored ? TDozJournalRecovery::Restored : TDozJournalRecovery::Dropped, found);
    EXPECT_EQ(c.Restored ? kBefore : left, storagetest::ReadFileBytes(PathOf("t.tdbt")));
    EXPECT_FALSE(FFs.FileExists(JournalName()));
  }
}

TEST_F(FlushJournal, ANewJournalWrittenOverALongerOneEndsAtItsSum) {
  storagetest::WriteFileBytes(PathOf("t.tdbt"), kBefore);
  Bytes longer = FnvJournal();
  longer.resize(longer.size() + 100, 0x5A);
  storagetest::WriteFileBytes(PathOf("t.tdbj"), longer);
  const int32_t handle = FFs.OpenFile(JournalName(), fmOpenReadWrite | fmShareDenyNone);
  ASSERT_TRUE(TdwFileSystem::IsValidHandle(handle));
  TDozWriteBatch batch;  // no write: the journal is its head and sum alone
  EXPECT_EQ(0, WriteFlushJournalTo(FFs, handle, JournalName(), batch, 7));
  FFs.CloseFile(handle);
  const Bytes journal = storagetest::ReadFileBytes(PathOf("t.tdbj"));
  ASSERT_EQ(longer.size(), journal.size());
  const uint64_t sum = static_cast<uint64_t>(TdwMemory::ReadInt64(journal.data(), 16));
  EXPECT_EQ(16u, sum >> 32);  // the length summed: the head alone
  EXPECT_EQ(Bytes(longer.begin() + 24, longer.end()), Bytes(journal.begin() + 24, journal.end()));
  // Whole: with the log present, it cuts the log back to the saved length.
  storagetest::WriteFileBytes(PathOf("t.tdbr"), Bytes(20, 'L'));
  EXPECT_EQ(TDozJournalRecovery::Restored,
            RecoverFlushJournal(FFs, JournalName(), FDir.Path() + u"/t.tdbr", false));
  EXPECT_EQ(Bytes(7, 'L'), storagetest::ReadFileBytes(PathOf("t.tdbr")));
  EXPECT_EQ(kBefore, storagetest::ReadFileBytes(PathOf("t.tdbt")));
}

// Writes that meet in a file, one after the other in the batch, share one journal entry and go
// to the file as one write; one elsewhere keeps its own. A kill after the first write is put
// back byte for byte.
TEST_F(FlushJournal, WritesThatMeetShareAnEntryAndAWrite) {
  Bytes before(64);
  for (size_t k = 0; k < before.size(); ++k) before[k] = static_cast<uint8_t>(k);
  storagetest::WriteFileBytes(PathOf("t.tdbt"), before);
  const int32_t handle = FFs.OpenFile(FDir.Path() + u"/t.tdbt", fmOpenReadWrite | fmShareDenyNone);
  ASSERT_TRUE(TdwFileSystem::IsValidHandle(handle));
  TDozWriteBatch batch;
  // 8..20 in three writes, then 60..68 apart (past the file's end).
  for (const auto& [pos, size] :
       std::vector<std::pair<int64_t, size_t>>{{8, 4}, {12, 4}, {16, 4}, {60, 8}}) {
    batch.Writes.push_back(HeldWrite(handle, pos, Bytes(size, static_cast<uint8_t>(0xA0 + pos))));
  }
  ASSERT_EQ(0, WriteFlushJournal(FFs, JournalName(), batch, -1, false));
  const Bytes journal = storagetest::ReadFileBytes(PathOf("t.tdbj"));
  EXPECT_EQ(2, TdwMemory::ReadInt32(journal.data(), 12));
  KillAfterFirstWrite(batch);
  FFs.CloseFile(handle);
  const Bytes torn = storagetest::ReadFileBytes(PathOf("t.tdbt"));
  // The three writes that meet went out as one, the one apart not yet.
  ASSERT_EQ(64u, torn.size());
  EXPECT_EQ(Bytes(4, 0xA8), Bytes(torn.begin() + 8, torn.begin() + 12));
  EXPECT_EQ(Bytes(4, 0xB0), Bytes(torn.begin() + 16, torn.begin() + 20));
  EXPECT_EQ(Bytes(before.begin() + 20, before.end()), Bytes(torn.begin() + 20, torn.end()));
  ExpectRestoredTo(before);
}

// A flush saves the old bytes of the sectors its writes change, not of every byte they cover:
// units written again with bytes they already hold save nothing, and a write that also makes
// the file longer saves the file's old length, so that a kill in the middle of the writes puts
// back the changed sector and cuts the file back to its old end.
TEST_F(FlushJournal, OnlyChangedSectorsAreSavedAndAGrownFileIsCutBack) {
  constexpr size_t kSector = 512;
  Bytes before(4 * kSector);
  for (size_t k = 0; k < before.size(); ++k) before[k] = static_cast<uint8_t>(k * 7);
  struct Case {
    const char* Name;
    std::vector<size_t> Changed;  // sectors of the first 4 whose bytes the write changes
    size_t Grows;                 // bytes written past the old end
    int32_t Entries;              // entries the journal holds
    int64_t Saved;                // old bytes it holds
  };
  const Case cases[] = {
      {"one sector changed", {2}, 0, 1, 512},
      {"two sectors apart", {0, 3}, 0, 2, 1024},
      {"nothing changed, file grows", {}, 3 * kSector, 1, 0},
      {"sectors next to each other, file grows", {1, 2}, kSector, 1, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    storagetest::WriteFileBytes(PathOf("t.tdbt"), before);
    const int32_t handle =
        FFs.OpenFile(FDir.Path() + u"/t.tdbt", fmOpenReadWrite | fmShareDenyNone);
    ASSERT_TRUE(TdwFileSystem::IsValidHandle(handle));
    // Two units of two sectors each that meet, and one past the old end when the file grows.
    Bytes after = before;
    for (size_t sector : c.Changed) after[sector * kSector + 100] ^= 0xFF;
    after.resize(before.size() + c.Grows, 0xEE);
    TDozWriteBatch batch;
    for (size_t at = 0; at < after.size(); at += 2 * kSector) {
      batch.Writes.push_back(HeldWrite(
          handle, static_cast<int64_t>(at),
          Bytes(after.begin() + static_cast<std::ptrdiff_t>(at),
                after.begin() + static_cast<std::ptrdiff_t>(std::min(after.size(), at + 2 * kSector)))));
    }
    ASSERT_EQ(0, WriteFlushJournal(FFs, JournalName(), batch, -1, false));
    ExpectJournal(c.Entries, c.Saved);
    // Killed right after its writes (the units that meet go out as one): nothing is retired.
    KillAfterFirstWrite(batch);
    FFs.CloseFile(handle);
    ASSERT_NE(before, storagetest::ReadFileBytes(PathOf("t.tdbt")));
    ExpectRestoredTo(before);
  }
}

// A run's next section compares its writes with the sectors the run's own sections wrote (the
// image of the files) and reads the others from the file, also within one write: it holds the
// sectors changed in either, a sector the image holds unchanged is not in it, and the replay of
// the run gives the files their state after each commit.
TEST_F(FlushJournal, ASectionComparesWithTheSectorsTheRunWroteAndReadsTheOthers) {
  constexpr size_t kSector = 512;
  Bytes before(8 * kSector);
  for (size_t k = 0; k < before.size(); ++k) before[k] = static_cast<uint8_t>(k * 5 + 1);
  storagetest::WriteFileBytes(PathOf("t.tdbt"), before);
  const int32_t file = FFs.OpenFile(FDir.Path() + u"/t.tdbt", fmOpenReadWrite | fmShareDenyNone);
  const int32_t journal = FFs.CreateFile(JournalName());
  ASSERT_TRUE(TdwFileSystem::IsValidHandle(file) && TdwFileSystem::IsValidHandle(journal));
  TDozCommitJournal sections(FFs, journal, JournalName());
  std::lock_guard<std::mutex> held(sections.Lock());
  // Each commit writes sectors 0 .. Count - 1 of the last state with a byte of each of Changed
  // flipped.
  struct Commit {
    size_t Count;
    std::vector<size_t> Changed;
    int32_t Entries;  // of its section
    int64_t Saved;    // bytes its section holds
  };
  const Commit commits[] = {
      {2, {1}, 1, kSector},              // the image takes in sectors 0 and 1
      {6, {1, 5}, 2, 2 * kSector},       // 0 and 1 in the image, 2 .. 5 read
      {2, {0}, 1, kSector},              // 0 held unchanged by the last section, 1 taken in again
  };
  std::vector<Bytes> states{before};
  int64_t end = 0;
  for (const Commit& c : commits) {
    Bytes written(states.back().begin(), states.back().begin() + static_cast<std::ptrdiff_t>(c.Count * kSector));
    for (size_t sector : c.Changed) written[sector * kSector + 200] ^= 0x5A;
    TDozWriteBatch batch;
    batch.Writes.push_back(HeldWrite(file, 0, written));
    ASSERT_EQ(0, sections.Append(batch));
    constexpr int64_t kEntry = 2 + 12 + 20;  // a name of six code units and the fields
    EXPECT_EQ(end + 16 + c.Entries * kEntry + c.Saved + 8, sections.End()) << states.size();
    end = sections.End();
    ASSERT_EQ(0, ApplyWriteBatch(batch, false));
    sections.NoteWritten(batch);
    states.push_back(storagetest::ReadFileBytes(PathOf("t.tdbt")));
  }
  // Every file write lost: the run's replay gives the last state.
  const Bytes run = storagetest::ReadFileBytes(PathOf("t.tdbj"));
  storagetest::WriteFileBytes(PathOf("t.tdbt"), before);
  storagetest::WriteFileBytes(PathOf("c.tdbj"), run);
  EXPECT_EQ(TDozJournalRecovery::Restored,
            RecoverFlushJournal(FFs, FDir.Path() + u"/c.tdbj", FDir.Path() + u"/t.tdbr", false));
  EXPECT_EQ(states.back(), storagetest::ReadFileBytes(PathOf("t.tdbt")));
  FFs.CloseFile(journal);
  FFs.CloseFile(file);
}

// The names entries give their files, kept from journal to journal: a file beside the journal
// asked for goes without its directory, one elsewhere with it, whichever journal asked before.
TEST(EntryNames, AFileIsNamedAsTheJournalAskedForSeesIt) {
  journal::TEntryNames names;
  const String file = u"/d1/t.tdbt", sameFile = u"/d1/t.tdbt", other = u"/d2/u.tdbt";
  names.For(u"/d1/t.tdbj");
  EXPECT_TRUE(names.Of(file) == u"t.tdbt");
  names.For(u"/d2/g.tdbg");
  EXPECT_TRUE(names.Of(file) == u"/d1/t.tdbt");
  EXPECT_TRUE(names.Of(other) == u"u.tdbt");
  names.For(u"/d1/g.tdbg");
  EXPECT_TRUE(names.Of(file) == u"t.tdbt");
  EXPECT_TRUE(names.Of(sameFile) == u"t.tdbt");
  EXPECT_TRUE(names.Of(other) == u"/d2/u.tdbt");
}

// A flush that cuts a file saves what it cuts off once: the length set again after the cut (the
// page cache sets the file's length after cutting it) and writes to the cut part save nothing
// more. Killed right after the cut, or after every write, the file comes back whole.
// Commit sections ("DZJ4") hold what their commits change: a sector written with the bytes it
// holds is not in it, one changed is, bytes past the file's end go whole, a length goes as an
// entry of its own. Found after a power cut that lost every file write, the whole sections are
// replayed in order; a damaged one ends the run (the commits before it stand), a section of
// another run after them is not the run's, and a run retired by its checkpoint is dropped.
TEST_F(FlushJournal, CommitSectionsHoldTheChangesAndAreReplayedInOrder) {
  constexpr int64_t kSector = 512;
  Bytes before(8 * kSector);
  for (size_t k = 0; k < before.size(); ++k) before[k] = static_cast<uint8_t>(k * 7 + 3);
  storagetest::WriteFileBytes(PathOf("t.tdbt"), before);
  const int32_t file = FFs.OpenFile(FDir.Path() + u"/t.tdbt", fmOpenReadWrite | fmShareDenyNone);
  const int32_t journal = FFs.CreateFile(JournalName());
  ASSERT_TRUE(TdwFileSystem::IsValidHandle(file) && TdwFileSystem::IsValidHandle(journal));
  TDozCommitJournal sections(FFs, journal, JournalName());
  std::lock_guard<std::mutex> held(sections.Lock());
  // Commit 1: four sectors written, the second of them changed in ten bytes; 100 bytes past the
  // end. Commit 2: four bytes of that sector again (no more than it writes), and the file cut
  // back.
  TDozWriteBatch first;
  Bytes sectors(before.begin(), before.begin() + 4 * kSector);
  std::fill(sectors.begin() + 600, sectors.begin() + 610, uint8_t{0xEE});
  first.Writes.push_back(HeldWrite(file, 0, sectors));
  first.Writes.push_back(HeldWrite(file, 8 * kSector, Bytes(100, 0xDD)));
  TDozWriteBatch second;
  second.Writes.push_back(HeldWrite(file, 520, Bytes(4, 0xCC)));
  second.Writes.push_back(HeldWrite(file, 0, {}, 6 * kSector));
  std::vector<Bytes> states{before};
  std::vector<int64_t> ends;
  for (TDozWriteBatch* batch : {&first, &second}) {
    ASSERT_EQ(0, sections.Append(*batch));
    ASSERT_EQ(0, ApplyWriteBatch(*batch, false));
    sections.NoteWritten(*batch);
    states.push_back(storagetest::ReadFileBytes(PathOf("t.tdbt")));
    ends.push_back(sections.End());
  }
  // Head, entries (each its name of six code units and its fields), the bytes, the sum.
  constexpr int64_t kEntry = 2 + 12 + 20;
  EXPECT_EQ(16 + 2 * kEntry + kSector + 100 + 8, ends[0]) << "one changed sector, the tail";
  EXPECT_EQ(ends[0] + 16 + 2 * kEntry + 4 + 8, ends[1]) << "the bytes written in that sector, the cut";
  EXPECT_TRUE(sections.Wrote(&FFs, file));
  const Bytes run = storagetest::ReadFileBytes(PathOf("t.tdbj"));
  // Another run's section right after the run's own.
  Bytes other;
  {
    const String otherName = FDir.Path() + u"/u.tdbj";
    const int32_t handle = FFs.CreateFile(otherName);
    TDozCommitJournal another(FFs, handle, otherName);
    std::lock_guard<std::mutex> locked(another.Lock());
    TDozWriteBatch third;
    third.Writes.push_back(HeldWrite(file, 0, Bytes(8, 0xBB)));
    ASSERT_EQ(0, another.Append(third));
    FFs.CloseFile(handle);
    other = storagetest::ReadFileBytes(PathOf("u.tdbj"));
  }
  struct Case {
    const char* Name;
    Bytes Journal;
    size_t State;  // the state the replay leaves
  };
  Bytes damaged = run;
  damaged[static_cast<size_t>(ends[1]) - 12] ^= 0x20;  // a byte of the second section
  Bytes followed = run;
  followed.insert(followed.end(), other.begin(), other.end());
  const Case cases[] = {{"both whole", run, 2},
                        {"the second damaged", damaged, 1},
                        {"the second cut off", Bytes(run.begin(), run.begin() + ends[1] - 3), 1},
                        {"another run's section after them", followed, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    storagetest::WriteFileBytes(PathOf("t.tdbt"), before);  // every file write lost
    storagetest::WriteFileBytes(PathOf("c.tdbj"), c.Journal);
    EXPECT_EQ(TDozJournalRecovery::Restored,
              RecoverFlushJournal(FFs, FDir.Path() + u"/c.tdbj", FDir.Path() + u"/t.tdbr", false));
    EXPECT_EQ(states[c.State], storagetest::ReadFileBytes(PathOf("t.tdbt")));
    EXPECT_FALSE(FFs.FileExists(FDir.Path() + u"/c.tdbj"));
  }
  // The checkpoint: nothing live, the run retired in place.
  ASSERT_TRUE(sections.Checkpoint());
  EXPECT_EQ(0, sections.End());
  EXPECT_FALSE(sections.Wrote(&FFs, file));
  SettlePendingRetirements();
  FFs.CloseFile(journal);
  FFs.CloseFile(file);
  storagetest::WriteFileBytes(PathOf("t.tdbt"), states[2]);
  EXPECT_EQ(TDozJournalRecovery::Dropped,
            RecoverFlushJournal(FFs, JournalName(), FDir.Path() + u"/t.tdbr", false));
  EXPECT_EQ(states[2], storagetest::ReadFileBytes(PathOf("t.tdbt")));
}

TEST_F(FlushJournal, BytesACutSavedAreNotSavedAgain) {
  constexpr int64_t kSector = 512;
  Bytes before(8 * kSector);
  for (size_t k = 0; k < before.size(); ++k) before[k] = static_cast<uint8_t>(k * 13 + 1);
  struct Case {
    const char* Name;
    int64_t CutTo, LengthThen;  // the cut, then the file's length
    int64_t WriteAt;            // a sector written with new bytes
    int32_t Entries;            // entries the journal holds
    int64_t Saved;              // old bytes it holds
  };
  const Case cases[] = {
      {"the same length again, a sector before the cut written", 2 * kSector, 2 * kSector, 0, 2,
       6 * kSector + kSector},
      {"grown back and written", 2 * kSector, 4 * kSector, 3 * kSector, 1, 6 * kSector},
  };
  for (const bool kill : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << (kill ? ", killed after the cut" : ""));
      storagetest::WriteFileBytes(PathOf("t.tdbt"), before);
      const int32_t handle =
          FFs.OpenFile(FDir.Path() + u"/t.tdbt", fmOpenReadWrite | fmShareDenyNone);
      ASSERT_TRUE(TdwFileSystem::IsValidHandle(handle));
      TDozWriteBatch batch;
      batch.Writes.push_back(HeldWrite(handle, 0, {}, c.CutTo));
      batch.Writes.push_back(HeldWrite(handle, 0, {}, c.LengthThen));
      batch.Writes.push_back(HeldWrite(handle, c.WriteAt, Bytes(static_cast<size_t>(kSector), 0xEE)));
      ASSERT_EQ(0, WriteFlushJournal(FFs, JournalName(), batch, -1, false));
      ExpectJournal(c.Entries, c.Saved);
      if (kill) {
        KillAfterFirstWrite(batch);
      } else {
        ASSERT_EQ(0, ApplyWriteBatch(batch, false));
      }
      FFs.CloseFile(handle);
      ASSERT_NE(before, storagetest::ReadFileBytes(PathOf("t.tdbt")));
      ExpectRestoredTo(before);
    }
  }
}

// Syncs that each wait until all of them have begun (at most a few seconds): they can only all
// succeed when RunSyncs runs them at the same time. The one at Failing answers false, the one at
// Throwing raises (-1: none).
struct MeetingSyncs {
  explicit MeetingSyncs(size_t Count, int Failing = -1, int Throwing = -1) {
    for (size_t k = 0; k < Count; ++k)
      Syncs.emplace_back([this, Count, k, Failing, Throwing] {
        ++Runs;
        ++Arrived;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Arrived.load() < static_cast<int>(Count) && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        if (static_cast<int>(k) == Throwing) throw std::runtime_error("sync failed");
        return Arrived.load() == static_cast<int>(Count) && static_cast<int>(k) != Failing;
      });
  }
  std::vector<std::function<bool()>> Syncs;
  std::atomic<int> Arrived{0}, Runs{0};
};

TEST(RunSyncs, SyncsRunAtOnceOnceEachAndAFailureIsReportedCallAfterCall) {
  struct Case {
    size_t Count;
    int Failing, Throwing;
    bool Synced;
  };
  // The threads of one call serve the next ones, also calls that need more of them.
  const Case cases[] = {{2, -1, -1, true}, {4, -1, -1, true}, {3, 2, -1, false},
                        {5, -1, 0, false}, {4, -1, 3, false}, {6, -1, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " syncs, failing " << c.Failing << ", throwing "
                                    << c.Throwing);
    MeetingSyncs syncs(c.Count, c.Failing, c.Throwing);
    EXPECT_EQ(c.Synced, RunSyncs(syncs.Syncs, true));
    EXPECT_EQ(static_cast<int>(c.Count), syncs.Runs.load());
  }
}

TEST(SyncRound, SyncsBesideOthersStartWhenAddedTheOthersRunInWaitInTheirOrder) {
  struct Case {
    size_t Count;
    bool Concurrently;
    int Failing, Throwing;
    bool Synced;
  };
  // One round serves every case: it is empty again after each Wait.
  const Case cases[] = {{3, true, -1, -1, true},  {5, true, 4, -1, false},
                        {4, true, -1, 0, false},  {3, false, -1, -1, true},
                        {3, false, 1, -1, false}, {7, true, -1, -1, true}};
  TDozSyncRound round;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " syncs, at once " << c.Concurrently
                                    << ", failing " << c.Failing << ", throwing " << c.Throwing);
    std::atomic<int> began{0}, runs{0};
    std::vector<size_t> order;
    bool onCaller = true;
    const std::thread::id caller = std::this_thread::get_id();
    // Each sync that may run beside others waits until all have begun (as MeetingSyncs), so
    // they succeed only when run at once; before adding the last, the caller sees the others
    // running.
    for (size_t k = 0; k < c.Count; ++k) {
      std::vector<std::function<bool()>> one{[&, k] {
        ++runs;
        ++began;
        if (!c.Concurrently) {
          order.push_back(k);
          onCaller = onCaller && std::this_thread::get_id() == caller;
        } else {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (began.load() < static_cast<int>(c.Count) &&
                 std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        }
        if (static_cast<int>(k) == c.Throwing) throw std::runtime_error("sync failed");
        return (!c.Concurrently || began.load() == static_cast<int>(c.Count)) &&
               static_cast<int>(k) != c.Failing;
      }};
      round.Add(one, c.Concurrently);
      EXPECT_TRUE(one.empty());
      if (c.Concurrently && k + 2 == c.Count) {
        // Every one added so far is running before the caller adds the last.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (began.load() < static_cast<int>(k + 1) && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        EXPECT_EQ(static_cast<int>(k + 1), began.load());
      }
    }
    if (!c.Concurrently) {
      EXPECT_EQ(0, runs.load());  // not before Wait
    }
    EXPECT_EQ(c.Synced, round.Wait());
    EXPECT_EQ(static_cast<int>(c.Count), runs.load());
    if (!c.Concurrently) {
      std::vector<size_t> added(c.Count);
      for (size_t k = 0; k < c.Count; ++k) added[k] = k;
      EXPECT_EQ(added, order);
      EXPECT_TRUE(onCaller);
    }
  }
}

// Waits up to Seconds for the child Pid to end (its wait status in Status); a child still
// running then is killed and false returned, so that a hang fails the test instead of hanging it.
bool ChildEndsWithin(pid_t Pid, int Seconds, int& Status) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (waitpid(Pid, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(RunSyncs, AForkedChildRunsItsSyncsWithoutItsParentsThreads) {
  MeetingSyncs before(4);
  ASSERT_TRUE(RunSyncs(before.Syncs, true));  // the parent's threads are running now
  const pid_t pid = fork();
  if (pid == 0) {
    MeetingSyncs syncs(4);
    _exit(RunSyncs(syncs.Syncs, true) && syncs.Runs.load() == 4 ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  // Bounded: a child that waits for threads it does not have fails the test instead of hanging it.
  int status = -1;
  ASSERT_TRUE(ChildEndsWithin(pid, 60, status)) << "the child's syncs never finished";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  MeetingSyncs after(3);
  EXPECT_TRUE(RunSyncs(after.Syncs, true));
}

// The operating system's files; the first sync after ArmPause calls what it was given (on whatever
// thread runs the sync) before it syncs.
class PausingFileSystem : public TdwOSFileSystem {
 public:
  void ArmPause(std::function<void()> Then) {
    std::lock_guard<std::mutex> guard(FLock);
    FPause = std::move(Then);
  }
  bool FlushFileBuffers(int32_t Handle) override {
    std::function<void()> pause;
    {
      std::lock_guard<std::mutex> guard(FLock);
      pause = std::exchange(FPause, nullptr);
    }
    if (pause) pause();
    return TdwOSFileSystem::FlushFileBuffers(Handle);
  }

 private:
  std::mutex FLock;
  std::function<void()> FPause;
};

// A table leaving a group (its checkpoint, as when its lock is given up) syncs the files of
// every table of the run under the group's lock, while another thread writes a file outside a
// flush: under the page manager's lock it asks whether a run of a table in that group wrote it,
// which waits for the group's lock. The checkpoint must not wait for the page manager's lock
// meanwhile. Paused at its first sync, the checkpoint goes on once the writer holds the page
// manager's lock; both end (in a child, killed when it hangs).
TEST_F(FlushJournal, GroupCheckpointAndAWriteOutsideAFlushDoNotWaitForEachOther) {
  const pid_t pid = fork();
  if (pid == 0) {
    PausingFileSystem fs;
    fs.SetBaseDirectory(FDir.Path());
    const String dir = FDir.Path() + u"/";
    storagetest::WriteFileBytes(PathOf("a.tdbt"), kBefore);
    storagetest::WriteFileBytes(PathOf("b.tdbt"), kBefore);
    const int32_t fileA = fs.OpenFile(dir + u"a.tdbt", fmOpenReadWrite | fmShareDenyNone);
    const int32_t fileB = fs.OpenFile(dir + u"b.tdbt", fmOpenReadWrite | fmShareDenyNone);
    TDozCommitJournal a(fs, fs.CreateFile(dir + u"a.tdbj"), dir + u"a.tdbj");
    TDozCommitJournal b(fs, fs.CreateFile(dir + u"b.tdbj"), dir + u"b.tdbj");
    bool created = false;
    const std::shared_ptr<TDozGroupJournal> group =
        TDozGroupJournal::Open(fs, dir + u"g.tdbg", created);
    if (!group) _exit(2);
    const auto write = [&fs](int32_t File, const String& Name) {
      TDozWriteBatch batch;
      TDozHeldWrite w;
      w.FileSystem = &fs;
      w.Handle = File;
      w.FileName = Name;
      w.Data = Bytes(16, 0x5A);
      batch.Writes.push_back(std::move(w));
      return batch;
    };
    const TDozWriteBatch batchA = write(fileA, dir + u"a.tdbt");
    const TDozWriteBatch batchB = write(fileB, dir + u"b.tdbt");
    {
      // One commit of both tables through the group: b's files are the run's first.
      std::scoped_lock journals(a.Lock(), b.Lock());
      if (!b.JoinGroup(group) || !a.JoinGroup(group)) _exit(3);
      std::lock_guard<std::mutex> held(group->Lock());
      group->BeginCommit();
      std::vector<std::function<bool()>> syncs;
      if (group->Link(b, syncs) != 0 || group->Link(a, syncs) != 0 || !RunSyncs(syncs, false) ||
          group->Append(b, batchB) != 0 || group->Append(a, batchA) != 0 || !group->EndCommit() ||
          ApplyWriteBatch(batchB, false) != 0 || ApplyWriteBatch(batchA, false) != 0)
        _exit(4);
      b.NoteWritten(batchB);
      a.NoteWritten(batchA);
    }
    std::mutex meeting;
    std::condition_variable met;
    bool paused = false, resumed = false;
    fs.ArmPause([&] {
      std::unique_lock<std::mutex> hold(meeting);
      paused = true;
      met.notify_all();
      met.wait(hold, [&] { return resumed; });
    });
    bool left = false;
    std::thread leaving([&] {
      std::lock_guard<std::mutex> held(a.Lock());
      left = a.Checkpoint();
    });
    {
      std::unique_lock<std::mutex> hold(meeting);
      if (!met.wait_for(hold, std::chrono::seconds(5), [&] { return paused; })) {
        hold.unlock();
        leaving.join();
        _exit(7);  // the checkpoint made no sync
      }
    }
    bool settled = false;
    {
      TdwCriticalSectionGuard manager(GetPageManager().CriticalSection());
      {
        std::lock_guard<std::mutex> hold(meeting);
        resumed = true;
        met.notify_all();
      }
      settled = SettlePendingRetirements(&fs, fileB);
    }
    leaving.join();
    {
      std::lock_guard<std::mutex> held(b.Lock());
      if (b.Wrote(&fs, fileB)) _exit(5);  // the run was checkpointed whole
    }
    group->Close();
    _exit(left && settled ? 0 : 6);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(ChildEndsWithin(pid, 10, status))
      << "the checkpoint and the write wait for each other";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace doz
