// DozJournalCover: a flush journal kept across write-backs, and its growing.
#include "engine/storage/journal/DozJournalCover.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <iterator>
#include <utility>

#include "engine/storage/journal/DozCommitJournal.h"
#include "engine/storage/journal/DozJournalWriter.h"

namespace doz {

// Saved is keyed by where a range starts, so the one candidate is the range just before the first
// start past From. Looking at one range is enough because Add joins ranges that touch. With 0-4096
// and 8192-12288 saved, Holds(4096, 8192) steps back to 0-4096 and answers false. An empty span
// counts as held, which is what Covers relies on for writes wholly past BaseSize.
bool TDozJournalCover::TFile::Holds(int64_t From, int64_t To) const {
  if (From >= To) return true;
  auto found = Saved.upper_bound(From);
  if (found == Saved.begin()) return false;
  --found;
  return found->second >= To;
}

int64_t TDozJournalCover::TFile::SavedEnd(int64_t At) const {
  auto found = Saved.upper_bound(At);
  if (found == Saved.begin()) return At;
  --found;
  return std::max(At, found->second);
}

// INT64_MAX stands for no further range, so that the caller's std::min ignores it.
int64_t TDozJournalCover::TFile::NextSaved(int64_t At) const {
  const auto found = Saved.upper_bound(At);
  return found == Saved.end() ? INT64_MAX : found->first;
}

// Keeps the ranges apart. With 0-100 and 200-300 saved, Add(100, 200) first joins the range before
// it (0-200), then swallows the one after it, leaving 0-300.
void TDozJournalCover::TFile::Add(int64_t From, int64_t To) {
  if (From >= To) return;
  auto next = Saved.upper_bound(From);
  if (next != Saved.begin()) {
    const auto before = std::prev(next);
    if (before->second >= From) {
      From = before->first;
      To = std::max(To, before->second);
      next = Saved.erase(before);
    }
  }
  while (next != Saved.end() && next->first <= To) {
    To = std::max(To, next->second);
    next = Saved.erase(next);
  }
  Saved.emplace(From, To);
}

void TDozJournalCover::Clear() {
  FFiles.clear();
  // A zero FEnd makes the next ExtendFlushJournal write from the journal's start under a new run
  // number.
  FEnd = 0;
  FRun = 0;
  FLogLength = -1;
}

const TDozJournalCover::TFile* TDozJournalCover::Find(const TDozHeldWrite& Write) const {
  const auto found = FFiles.find(static_cast<const String&>(Write.FileName));
  return found != FFiles.end() && found->second.FileSystem == Write.FileSystem ? &found->second
                                                                              : nullptr;
}

bool TDozJournalCover::Covers(const TDozWriteBatch& Batch) const {
  const String* named = nullptr;  // the writes of one file follow each other
  const TFile* file = nullptr;
  for (const TDozHeldWrite& w : Batch.Writes) {
    const String& name = w.FileName;
    // The looked-up file is reused while the name is the same String object; the file system is
    // compared as well, since Find matches on both.
    if (&name != named || file == nullptr || file->FileSystem != w.FileSystem) {
      file = Find(w);
      named = &name;
    }
    if (file == nullptr) return false;
    if (w.NewSize >= 0) {
      if (w.NewSize < file->BaseSize) return false;
      continue;
    }
    // Bytes at or past BaseSize need no saving, as putting the length back drops them. The span is
    // therefore clipped there and turns empty for a pure append.
    if (!file->Holds(w.Pos, std::min(file->BaseSize, w.Pos + static_cast<int64_t>(w.Size()))))
      return false;
  }
  return true;
}

bool TDozJournalCover::CutsBelowBase(const TDozWriteBatch& Batch) const {
  for (const TDozHeldWrite& w : Batch.Writes) {
    if (w.NewSize < 0) continue;
    const TFile* file = Find(w);
    if (w.NewSize < (file ? file->BaseSize : w.FileSystem->GetFileSize(w.Handle))) return true;
  }
  return false;
}

int16_t ExtendFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                           const TDozWriteBatch& Batch, TDozJournalCover& Cover) {
  using journal::kMaxRunBytes;
  using journal::PutEntry;
  using journal::TEntryNames;
  using journal::TJournalWriter;
  using TFile = TDozJournalCover::TFile;
  // work collects the new state while Cover stays as it was, so each early return leaves Cover
  // telling what the earlier parts undo.
  const bool fresh = Cover.FEnd == 0;
  TJournalWriter out(FileSystem, Handle, TJournalWriter::TAt{Cover.FEnd});
  TDozJournalCover work = Cover;  // becomes Cover once the part is whole
  // The new number sets this run apart from parts of an earlier one still lying further on in the
  // file: ReadJournal stops at the first part whose run differs.
  if (fresh) work.FRun = journal::NextRunNumber();
  out.PutInt64(work.FLogLength);
  int32_t count = 0;
  TEntryNames names(JournalName);
  bool written = true;
  try {
    // Bytes to save that meet in one file go out as one entry, read straight into its room.
    const TDozHeldWrite* runWrite = nullptr;
    int64_t runFrom = 0, runTo = 0, runBase = 0;
    const auto emit = [&] {
      if (runWrite == nullptr) return;
      const auto size = static_cast<int32_t>(runTo - runFrom);
      uint8_t* room = PutEntry(out, names.Of(runWrite->FileName), runBase, runFrom, size);
      ++count;
      if (runWrite->FileSystem->FileRead(runWrite->Handle, runFrom, room, size) != size)
        written = false;
      runWrite = nullptr;
    };
    for (const TDozHeldWrite& w : Batch.Writes) {
      auto found = work.FFiles.find(static_cast<const String&>(w.FileName));
      if (found != work.FFiles.end() && found->second.FileSystem != w.FileSystem) return -3;
      if (found == work.FFiles.end()) {
        // A file new to the journal: its length now, which puts back what it gains.
        TFile file;
        file.FileSystem = w.FileSystem;
        // This must be read before any write of Batch reaches the file, or the grown length would
        // be kept as the old one.
        file.BaseSize = w.FileSystem->GetFileSize(w.Handle);
        found = work.FFiles.emplace(static_cast<const String&>(w.FileName), std::move(file)).first;
        emit();
        // An entry without bytes, carrying the length alone. A file of 8192 bytes that only gains
        // bytes at 8192 gets no other entry.
        PutEntry(out, names.Of(w.FileName), found->second.BaseSize, found->second.BaseSize, 0);
        ++count;
      }
      TFile& file = found->second;
      // A cut at or past the kept length is undone by putting the length back.
      if (w.NewSize >= 0) continue;
      const int64_t end = std::min(file.BaseSize, w.Pos + static_cast<int64_t>(w.Size()));
      // Walks the gaps between saved ranges. With BaseSize 10000, 4096-8192 saved and a write of
      // 12288 bytes at 0, it saves 0-4096 and 8192-10000 (each split further if above
      // kMaxRunBytes).
      for (int64_t at = w.Pos; at < end && written;) {
        const int64_t savedTo = file.SavedEnd(at);
        if (savedTo > at) {
          at = savedTo;
          continue;
        }
        const int64_t to = std::min({end, file.NextSaved(at), at + static_cast<int64_t>(kMaxRunBytes)});
        // A piece joins the pending run only when it continues it in the same open file and the
        // whole stays within kMaxRunBytes.
        if (runWrite == nullptr || runWrite->FileSystem != w.FileSystem ||
            runWrite->Handle != w.Handle || runTo != at ||
            to - runFrom > static_cast<int64_t>(kMaxRunBytes)) {
          emit();
          runWrite = &w;
          runFrom = at;
          runBase = file.BaseSize;
        }
        runTo = to;
        // Marked before emit has read the bytes, so that a later overlapping write of Batch does
        // not save them twice. Should that read fail, work is dropped with the mark.
        file.Add(at, to);
        at = to;
      }
      if (!written) break;
    }
    emit();
    written = written && out.Finish(work.FRun, count, kFlushJournalMagicParts);
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) return -3;
  // The next part begins right behind this one's sum, where ReadJournal looks for it. After a
  // failure FEnd has not moved, so the next try overwrites the torn part.
  work.FEnd = out.SumAt() + static_cast<int64_t>(journal::kSumSize);
  Cover = std::move(work);
  return 0;
}

}  // namespace doz
