// FaultFileSystem: the operating system's file system with one of its calls made to fail, as a
// disk or another process makes it fail while the process goes on. Every call that changes a
// file or a name is counted (creating and opening a file, a write, a length change, a sync of a
// file or of a directory, a deletion, a rename); the Nth one fails with the fault given, once,
// or from then on: a full disk refuses every later write that needs new room (writes over what
// a file holds still succeed), a dead device every later call. Reads are never failed. Without
// a fault armed it only counts, and tells the kind of each call, so that a test learns a run's
// calls before it fails each of them in turn, and the name of the file of each (a test that
// looks at one file's calls). On a real disk that refuses calls itself (a small file system
// filled up), WatchDisk makes such a refusal strike as an armed fault does. Test-only (no
// GoogleTest here).
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/dwFileSystem.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace doz::storagetest {

class FaultFileSystem : public TdwOSFileSystem {
 public:
  enum class Call { Open, Write, Size, Sync, Delete, Rename };
  enum class Fault {
    IoError,       // an I/O error (a write fault for writes)
    DiskFull,      // no room left on the disk
    Sharing,       // another process holds the file (a deletion or an open refused)
    TooManyFiles,  // no handle left for an open
  };
  enum class Mode {
    Once,        // the Nth call fails, the others succeed
    FromThenOn,  // DiskFull: every later write that needs new room; IoError: every later call
  };

  static const char* CallName(Call C) {
    static const char* const kNames[] = {"open", "write", "size", "sync", "delete", "rename"};
    return kNames[static_cast<int>(C)];
  }
  static const char* FaultName(Fault F) {
    static const char* const kNames[] = {"I/O error", "disk full", "sharing", "too many files"};
    return kNames[static_cast<int>(F)];
  }

  // Fails the Nth counted call from now on (1: the next one).
  void Arm(int Nth, Fault What, Mode How) {
    FNth = FCalls.size() + static_cast<size_t>(Nth);
    FFault = What;
    FMode = How;
    FStruck = false;
  }
  void Disarm() {
    FNth = 0;
    FStruck = false;
  }
  // Whether the armed fault failed a call (with WatchDisk, or the disk refused one).
  bool Struck() const { return FStruck; }
  // From now on a write, a length change or a sync the disk itself refuses strikes too.
  void WatchDisk() { FWatchDisk = true; }
  // The kinds of the calls counted so far, in their order.
  const std::vector<Call>& Calls() const { return FCalls; }
  // The file (or directory) of each call counted so far, in their order.
  const std::vector<String>& CallFiles() const { return FCallFiles; }
  // The deletions made since the last directory sync that succeeded, by name: a power cut may
  // lose any of them (a directory's changes reach the disk in any order before its sync).
  std::vector<std::string> PendingDeletions() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : FUnsyncedDeletions) names.push_back(name);
    return names;
  }
  // The sets of pending deletions a power cut is taken to lose: every one of them when at most
  // three are pending, else each one alone and all of them. None when nothing is pending.
  std::vector<std::vector<std::string>> LossesToTry() const {
    const std::vector<std::string> names = PendingDeletions();
    std::vector<std::vector<std::string>> losses;
    if (names.size() <= 3) {
      for (size_t mask = 1; mask < (size_t{1} << names.size()); ++mask) {
        losses.emplace_back();
        for (size_t k = 0; k < names.size(); ++k)
          if (mask & (size_t{1} << k)) losses.back().push_back(names[k]);
      }
      return losses;
    }
    for (const std::string& name : names) losses.push_back({name});
    losses.push_back(names);
    return losses;
  }
  // Files (a directory's, by name, as a killed process leaves them) as a power cut leaves them
  // where it loses the pending deletions of Lost: each such name that no file holds now comes
  // back with the bytes it held when it went, while names made since stay.
  std::map<std::string, std::string> DeletionsLost(std::map<std::string, std::string> Files,
                                                   const std::vector<std::string>& Lost) const {
    for (const std::string& name : Lost)
      if (const auto at = FUnsyncedDeletions.find(name); at != FUnsyncedDeletions.end() && !Files.count(name))
        Files[name] = at->second;
    return Files;
  }
  // Called before each directory sync that is not failed (a power cut would come right before
  // it).
  std::function<void()> BeforeDirectorySync;
  void ForgetCalls() {
    FCalls.clear();
    FCallFiles.clear();
    FNth = 0;
  }

  int32_t CreateFile(const String& FilePath) override {
    if (Fails(Call::Open, true, FilePath)) return -1;
    return Named(TdwOSFileSystem::CreateFile(FilePath), FilePath);
  }
  int32_t OpenFile(const String& FilePath, int32_t Mode) override {
    if (Fails(Call::Open, false, FilePath)) return -1;
    return Named(TdwOSFileSystem::OpenFile(FilePath, Mode), FilePath);
  }
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    const bool grows = Pos + Count > TdwOSFileSystem::GetFileSize(Handle);
    if (Fails(Call::Write, grows, NameOf(Handle))) return -1;
    const int32_t written = TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
    FStruck = FStruck || (FWatchDisk && written != Count);
    return written;
  }
  void SetFileSize(int32_t Handle, int64_t Size) override {
    if (Fails(Call::Size, false, NameOf(Handle)))
      throw EInOutError(u"Cannot set end of of file", LastCode());
    try {
      TdwOSFileSystem::SetFileSize(Handle, Size);
    } catch (...) {
      FStruck = FStruck || FWatchDisk;
      throw;
    }
  }
  bool FlushFileBuffers(int32_t Handle) override {
    if (Fails(Call::Sync, false, NameOf(Handle))) return false;
    const bool synced = TdwOSFileSystem::FlushFileBuffers(Handle);
    FStruck = FStruck || (FWatchDisk && !synced);
    return synced;
  }
  bool SyncDirectory(const String& DirPath) override {
    if (Fails(Call::Sync, false, DirPath)) return false;
    if (BeforeDirectorySync) BeforeDirectorySync();
    const bool synced = TdwOSFileSystem::SyncDirectory(DirPath);
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (synced) FUnsyncedDeletions.clear();
    return synced;
  }
  bool DeleteFile(const String& FileName) override {
    if (Fails(Call::Delete, false, FileName)) return false;
    NoteDeletion(FileName);
    return TdwOSFileSystem::DeleteFile(FileName);
  }
  bool DeleteOpenFile(int32_t Handle, const String& FileName) override {
    if (Fails(Call::Delete, false, FileName)) return false;
    NoteDeletion(FileName);
    return TdwOSFileSystem::DeleteOpenFile(Handle, FileName);
  }
  bool RenameFile(const String& OldName, const String& NewName) override {
    if (Fails(Call::Rename, false, OldName)) return false;
    return TdwOSFileSystem::RenameFile(OldName, NewName);
  }
  // The calls are counted in one order.
  bool SyncsConcurrently() override { return false; }

 private:
  // Keeps what the file held before its deletion (the first since the last directory sync).
  void NoteDeletion(const String& FileName) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const std::filesystem::path path(rtl::ToUtf8(FileName));
    const std::string name = path.filename().string();
    if (FUnsyncedDeletions.count(name) || !std::filesystem::is_regular_file(path)) return;
    std::ifstream in(path, std::ios::binary);
    FUnsyncedDeletions[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Counts the call; true (the error code set) when it is to fail. NeedsRoom: a write past the
  // file's end, or a new file.
  bool Fails(Call What, bool NeedsRoom, const String& File) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FCalls.push_back(What);
    FCallFiles.push_back(File);
    bool fail = false;
    if (FNth != 0 && FCalls.size() == FNth) {
      fail = true;
    } else if (FStruck && FMode == Mode::FromThenOn) {
      fail = FFault == Fault::DiskFull ? What == Call::Write && NeedsRoom : true;
    }
    if (!fail) return false;
    FStruck = true;
    FCode = CodeFor(What);
    SetLastError(FCode);
    return true;
  }
  uint32_t CodeFor(Call What) const {
    switch (FFault) {
      case Fault::DiskFull:
        return 112;
      case Fault::Sharing:
        return 32;
      case Fault::TooManyFiles:
        return 4;
      case Fault::IoError:
        break;
    }
    return What == Call::Write ? os::kErrorWriteFault : 31;
  }
  int LastCode() const { return static_cast<int>(FCode); }
  // The handles' files (a handle number a closed file gave back is named again by its next).
  int32_t Named(int32_t Handle, const String& File) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (Handle >= 0) FHandleFiles[Handle] = File;
    return Handle;
  }
  String NameOf(int32_t Handle) const {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const auto at = FHandleFiles.find(Handle);
    return at == FHandleFiles.end() ? String() : at->second;
  }

  // The engine calls from threads of its own too (a journal's sync on a sync worker, a lock
  // given back by the unlock thread): the counts and names are kept under one lock.
  mutable std::recursive_mutex FLock;
  std::vector<Call> FCalls;
  std::vector<String> FCallFiles;
  std::map<int32_t, String> FHandleFiles;
  std::map<std::string, std::string> FUnsyncedDeletions;  // by name: the bytes it held
  size_t FNth = 0;  // the call that fails (its count), 0: none armed
  Fault FFault = Fault::IoError;
  Mode FMode = Mode::Once;
  std::atomic<bool> FStruck{false};
  bool FWatchDisk = false;
  uint32_t FCode = 0;
};

}  // namespace doz::storagetest
