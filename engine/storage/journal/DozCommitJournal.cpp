// DozCommitJournal: a table's commits through its kept journal file, and the end of a run.
#include "engine/storage/journal/DozCommitJournal.h"

#include <atomic>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/storage/journal/DozFileImage.h"
#include "engine/storage/journal/DozGroupJournal.h"
#include "engine/storage/journal/DozJournalFormat.h"
#include "engine/storage/journal/DozJournalRecovery.h"
#include "engine/storage/journal/DozJournalWriter.h"
#include "engine/storage/journal/DozPendingRetirements.h"
#include "engine/storage/journal/DozSyncWorkers.h"

namespace doz {
namespace journal {

// A new run's number: unlike any other run this or another process starts.
int64_t NextRunNumber() {
  static std::atomic<uint64_t> next{[] {
    std::random_device random;
    return (static_cast<uint64_t>(random()) << 32) ^ random();
  }()};
  const uint64_t number = next.fetch_add(0x9E3779B97F4A7C15ULL) ^
                          (static_cast<uint64_t>(getpid()) << 40);
  return static_cast<int64_t>(number);
}

void NoteFiles(const TDozWriteBatch& Batch, TWrittenFiles& Files) {
  const TDozHeldWrite* last = nullptr;  // the writes of one file follow each other
  for (const TDozHeldWrite& w : Batch.Writes) {
    const String& name = w.FileName;
    if (last == nullptr || last->FileSystem != w.FileSystem || last->Handle != w.Handle ||
        &static_cast<const String&>(last->FileName) != &name) {
      // A run's sections write the same few files: most are noted already, and the look for
      // one (from the first name of its handle) costs no copy of its name.
      bool noted = false;
      for (auto at = Files.lower_bound({w.FileSystem, w.Handle, String()});
           !noted && at != Files.end() && std::get<0>(*at) == w.FileSystem &&
           std::get<1>(*at) == w.Handle;
           ++at)
        noted = SameCodeUnits(std::get<2>(*at), name);
      if (!noted) Files.emplace(w.FileSystem, w.Handle, name);
    }
    last = &w;
  }
}

bool HoldsFile(const TWrittenFiles& Files, TdwFileSystem* FileSystem, int32_t Handle) {
  for (const auto& [fs, handle, name] : Files)
    if (fs == FileSystem && handle == Handle) return true;
  return false;
}

// Found again after a power cut, the run would only write what the files hold now, until
// anything else writes them: the retirement is synced before that, or before the file goes
// (NotePendingRetirement).
bool EndRun(const TWrittenFiles& Files, TdwFileSystem& FileSystem, int32_t Handle, bool Link) {
  if (!SyncWrittenFiles(Files) || !RetireFlushJournal(FileSystem, Handle, false, Link))
    return false;
  NotePendingRetirement(FileSystem, Handle);
  return true;
}

}  // namespace journal

bool SyncWrittenFiles(const std::set<std::tuple<TdwFileSystem*, int32_t, String>>& Files,
                      const std::vector<std::function<bool()>>& Also) {
  if (Files.empty() && Also.empty()) return true;
  std::vector<std::function<bool()>> syncs(Also);
  bool concurrently = true;
  for (const auto& [fileSystem, handle, name] : Files) {
    TdwFileSystem* fs = fileSystem;
    concurrently = concurrently && fs->SyncsConcurrently();
    if (GetPageManager().HoldsFile(fs, handle, name)) {
      syncs.emplace_back([fs, h = handle] { return fs->FlushFileBuffers(h); });
      continue;
    }
    // Closed since: synced through a handle of its own, unless it is gone.
    syncs.emplace_back([fs, &file = name] {
      if (!fs->FileExists(file)) return true;
      const int32_t h = fs->OpenFile(file, journal::kSharedReadWrite);
      if (!TdwFileSystem::IsValidHandle(h)) return false;
      const bool synced = fs->FlushFileBuffers(h);
      fs->CloseFile(h);
      return synced;
    });
  }
  return RunSyncs(syncs, concurrently);
}

// ---- a journal of commits ----

TDozCommitJournal::TDozCommitJournal(TdwFileSystem& FileSystem, int32_t Handle,
                                     const String& JournalName)
    : FFileSystem(FileSystem),
      FHandle(Handle),
      FJournalName(JournalName),
      FImage(std::make_unique<TDozFileImage>()) {
  journal::ListCommitJournal(*this);
}

TDozCommitJournal::~TDozCommitJournal() {
  // Still linked here, its table's flush is torn: the group keeps its file for the replay.
  if (FGroup) {
    std::lock_guard<std::mutex> group(FGroup->Lock());
    FGroup->Abandon(*this);
  }
  journal::UnlistCommitJournal(*this);
  SetLive(false);
}

void TDozCommitJournal::ForgetImage() {
  FImage->Clear();
  FWriting = false;
}

void TDozCommitJournal::SetLive(bool Live) {
  if (Live == FLive) return;
  FLive = Live;
  journal::CountLiveCommitJournal(Live);
}

int16_t TDozCommitJournal::Append(const TDozWriteBatch& Batch, bool MaySkip) {
  const bool fresh = FEnd == 0;
  const int64_t run = fresh ? journal::NextRunNumber() : FRun;
  // The writes of the last section may not all have been made: the files are read again.
  if (fresh || FWriting) FImage->Clear();
  FWriting = false;
  FSkipped = false;
  bool unchanged = false;
  const int64_t end =
      journal::WriteCommitSection(FFileSystem, FHandle, FJournalName, FEnd, run, nullptr, Batch,
                                  *FImage, nullptr, MaySkip && !fresh ? &unchanged : nullptr);
  if (end < 0) return -3;
  if (unchanged) {
    // Its writes go to the image as a section's do (NoteWritten), or the files are read again.
    FWriting = true;
    FSkipped = true;
    return 1;
  }
  if (fresh) {
    FRun = run;
    SetLive(true);
  }
  FEnd = end;
  FWriting = true;
  return 0;
}

void TDozCommitJournal::NoteWritten(const TDozWriteBatch& Batch) {
  if (FGroup) {
    FGroup->NoteWritten(*this, Batch);
  } else if (!FSkipped) {
    // A batch without a section changed no file: the checkpoint owes its files no sync.
    journal::NoteFiles(Batch, FFiles);
  }
  if (FWriting) FImage->Note(Batch);
  FWriting = false;
  FSkipped = false;
}

bool TDozCommitJournal::Checkpoint() {
  if (FGroup) {
    const std::shared_ptr<TDozGroupJournal> group = FGroup;
    std::lock_guard<std::mutex> guard(group->Lock());
    if (!group->Leave(*this)) return false;
    FGroup.reset();
    FImage->Clear();
    FWriting = false;
    SetLive(false);
    return true;
  }
  if (FEnd == 0) return true;
  if (!journal::EndRun(FFiles, FFileSystem, FHandle)) return false;
  FEnd = 0;
  FFiles.clear();
  FImage->Clear();
  SetLive(false);
  return true;
}

bool TDozCommitJournal::Wrote(TdwFileSystem* FileSystem, int32_t Handle) const {
  if (FGroup) {
    std::lock_guard<std::mutex> group(FGroup->Lock());
    return FGroup->Wrote(*this, FileSystem, Handle);
  }
  return journal::HoldsFile(FFiles, FileSystem, Handle);
}

bool TDozCommitJournal::DropVoidedLog() {
  if (!FVoidedLog.Voids) return true;
  try {
    journal::DropVoidedLog(FFileSystem, FVoidedLogName, FVoidedLog, true, String());
  } catch (const std::exception&) {
    return false;
  }
  FVoidedLog = TDozVoidedLog();
  FVoidedLogName.clear();
  return true;
}

bool TDozCommitJournal::JoinGroup(const std::shared_ptr<TDozGroupJournal>& Group) {
  if (FGroup == Group) return true;
  // Its own run, or its link to another group, ends first: the link takes the file's start.
  if (!Checkpoint()) return false;
  FGroup = Group;
  FImage->Clear();
  FWriting = false;
  SetLive(true);
  return true;
}

}  // namespace doz
