// PowerCutFileSystem: the operating system's file system as a disk that may lose power. Every
// change since the last sync stays apart: a file's writes and length changes until it is
// synced (FlushFileBuffers), the creating and deleting of files until their directory is synced
// (SyncDirectory). Cut then keeps all, none, a prefix or a random subset of those changes, in
// their order, and writes the result to the files, as the disk would hold it after the power
// came back; a write meant for a file whose creation was lost is lost with it. From the cut
// on, every operation fails, so the engine objects above can go without writing more. Syncs
// only mark what they make durable: the real disk is never asked to write anything through.
// Test-only (tests and fuzz targets: no GoogleTest here).
#pragma once
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/RtlString.h"

namespace doz::storagetest {

class PowerCutFileSystem : public TdwOSFileSystem {
 public:
  // What survives of the writes not synced: all, none, a prefix of each file's, a random
  // subset, or a random subset of which some are torn (only a part of their bytes, from their
  // start, reached the disk); or, page by page (Pages), each page of a file as one of the states
  // it had since its last sync (a page written back early, another later or never: any subset
  // of the pages, in any order), the file's length likewise one it had; TornPages besides
  // tears some pages within (their bytes from some point on as an earlier state had them).
  enum class Keep { All, None, Prefix, Random, Torn, Pages, TornPages };
  static constexpr int64_t kPageSize = 4096;

  // Takes the files of Dir (names without directory) as they are now as the disk's contents.
  explicit PowerCutFileSystem(const std::string& Dir) : FDir(Dir) {
    for (const auto& entry : std::filesystem::directory_iterator(Dir)) {
      if (!entry.is_regular_file()) continue;
      FFiles[entry.path().filename().string()].Base = ReadFile(entry.path().string());
    }
  }

  // Called before every write and every sync of a file or a directory, with the number of
  // writes and syncs so far and whether this one is a sync.
  std::function<void(int Step, bool Sync)> BeforeStep;
  int Steps() const { return FSteps; }
  // The file (name without directory) the step BeforeStep is called for writes or syncs; a
  // directory's sync names "directory".
  const std::string& StepFile() const { return FStepFile; }
  bool Dead() const { return FDead; }
  // The next sync of a file of these names (without directory) fails, making nothing durable;
  // the names are forgotten then.
  std::set<std::string> FailSyncOf;

  int32_t CreateFile(const String& FilePath) override {
    if (FDead) return -1;
    const int32_t h = TdwOSFileSystem::CreateFile(FilePath);
    if (h >= 0) {
      const std::string name = Name(FilePath);
      FHandles[h] = name;
      File& f = FFiles[name];
      f.Events.push_back({Kind::Create, ++FNextInode, 0, {}});
      f.Inode = FNextInode;
    }
    return h;
  }
  int32_t OpenFile(const String& FilePath, int32_t Mode) override {
    if (FDead) return -1;
    const int32_t h = TdwOSFileSystem::OpenFile(FilePath, Mode);
    if (h >= 0) FHandles[h] = Name(FilePath);
    return h;
  }
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    if (FDead) return -1;
    ++FSteps;
    FStepFile = FHandles[Handle];
    if (BeforeStep) BeforeStep(FSteps, false);
    if (FDead) return -1;
    const int32_t n = TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
    if (n > 0) {
      File& f = FFiles[FHandles[Handle]];
      Event e{Kind::Write, f.Inode, 0, {}};
      e.Pos = Pos;
      e.Data.assign(static_cast<const char*>(Data), static_cast<const char*>(Data) + n);
      f.Events.push_back(std::move(e));
    }
    return n;
  }
  void SetFileSize(int32_t Handle, int64_t Size) override {
    if (FDead) throw EInOutError(u"power cut", 21);
    TdwOSFileSystem::SetFileSize(Handle, Size);
    File& f = FFiles[FHandles[Handle]];
    Event e{Kind::Size, f.Inode, 0, {}};
    e.Pos = Size;
    f.Events.push_back(std::move(e));
  }
  bool FlushFileBuffers(int32_t Handle) override {
    if (FDead) return false;
    ++FSteps;
    FStepFile = FHandles[Handle];
    if (BeforeStep) BeforeStep(FSteps, true);
    if (FDead) return false;
    if (FailSyncOf.count(FStepFile)) {
      FailSyncOf.clear();
      return false;
    }
    File& f = FFiles[FHandles[Handle]];
    for (Event& e : f.Events)
      if (e.Inode == f.Inode && (e.What == Kind::Write || e.What == Kind::Size)) e.Durable = true;
    return true;
  }
  bool SyncDirectory(const String&) override {
    if (FDead) return false;
    ++FSteps;
    FStepFile = "directory";
    if (BeforeStep) BeforeStep(FSteps, true);
    if (FDead) return false;
    for (auto& [name, f] : FFiles)
      for (Event& e : f.Events)
        if (e.What == Kind::Create || e.What == Kind::Delete) e.Durable = true;
    return true;
  }
  bool DeleteFile(const String& FileName) override {
    if (FDead) return false;
    const bool deleted = TdwOSFileSystem::DeleteFile(FileName);
    if (deleted) {
      File& f = FFiles[Name(FileName)];
      f.Events.push_back({Kind::Delete, 0, 0, {}});
      f.Inode = 0;
    }
    return deleted;
  }
  bool DeleteOpenFile(int32_t Handle, const String& FileName) override {
    if (FDead) return false;
    const bool deleted = TdwOSFileSystem::DeleteOpenFile(Handle, FileName);
    if (deleted) {
      File& f = FFiles[Name(FileName)];
      f.Events.push_back({Kind::Delete, 0, 0, {}});
      f.Inode = 0;
    }
    return deleted;
  }
  bool RenameFile(const String&, const String&) override { return false; }
  // The record of changes is kept for one thread.
  bool SyncsConcurrently() override { return false; }
  int32_t LockFile(int32_t Handle, int64_t S, int64_t E, bool W) override {
    return FDead ? -1 : TdwOSFileSystem::LockFile(Handle, S, E, W);
  }

  // The power goes: what the disk keeps of the changes since the last syncs is written to the
  // files; every later operation fails.
  void Cut(Keep What, uint32_t Seed) {
    FDead = true;
    std::mt19937 random(Seed);
    for (auto& [name, f] : FFiles) {
      // The events that survive: the synced ones, and of the others those What keeps.
      const size_t pending = static_cast<size_t>(
          std::count_if(f.Events.begin(), f.Events.end(), [](const Event& e) { return !e.Durable; }));
      const size_t prefix = pending == 0 ? 0 : random() % (pending + 1);
      size_t seen = 0;
      // Pages: the writes and length changes not synced of the file that stays, in their order.
      const bool byPages = What == Keep::Pages || What == Keep::TornPages;
      std::vector<const Event*> unsynced;
      bool exists = f.Base.has_value();
      std::string content = f.Base.value_or(std::string());
      int64_t inode = exists ? 0 : -1;
      for (const Event& e : f.Events) {
        bool kept = e.Durable;
        if (!kept) {
          kept = What == Keep::All || (What == Keep::Prefix && seen < prefix) ||
                 ((What == Keep::Random || What == Keep::Torn) && random() % 2 == 0) ||
                 (byPages && (e.What == Kind::Write || e.What == Kind::Size || random() % 2 == 0));
          ++seen;
        }
        if (!kept) continue;
        if (byPages && !e.Durable && (e.What == Kind::Write || e.What == Kind::Size)) {
          if (exists && e.Inode == inode) unsynced.push_back(&e);
          continue;
        }
        if (byPages && (e.What == Kind::Create || e.What == Kind::Delete)) unsynced.clear();
        switch (e.What) {
          case Kind::Create:
            exists = true;
            inode = e.Inode;
            content.clear();
            break;
          case Kind::Delete:
            exists = false;
            inode = -1;
            break;
          case Kind::Write: {
            if (!exists || e.Inode != inode) break;
            size_t size = e.Data.size();
            if (!e.Durable && What == Keep::Torn && size > 0 && random() % 2 == 0)
              size = random() % size;
            if (content.size() < static_cast<size_t>(e.Pos) + size)
              content.resize(static_cast<size_t>(e.Pos) + size, '\0');
            std::copy(e.Data.begin(), e.Data.begin() + static_cast<std::ptrdiff_t>(size),
                      content.begin() + e.Pos);
            break;
          }
          case Kind::Size:
            if (exists && e.Inode == inode && static_cast<size_t>(e.Pos) < content.size())
              content.resize(static_cast<size_t>(e.Pos));
            break;
        }
      }
      if (byPages && exists) content = ByPages(content, unsynced, What == Keep::TornPages, random);
      const std::string path = FDir + "/" + name;
      std::remove(path.c_str());
      if (exists) WriteFile(path, content);
    }
  }

 private:
  enum class Kind { Create, Write, Size, Delete };
  struct Event {
    Kind What;
    int64_t Inode;
    int64_t Pos = 0;  // a write's position, or a size change's length
    std::string Data;
    bool Durable = false;
  };
  struct File {
    std::optional<std::string> Base;  // at the start; none when it did not exist
    std::vector<Event> Events;
    int64_t Inode = 0;  // the incarnation writes now go to (0: the one at the start)
  };

  // The file whose synced bytes are Synced after the changes Pending (not synced, in their
  // order) as a disk that lost power may hold it: each page as one of the states it passed
  // through (the synced one, or one after a change that touched it), with Torn some pages from a
  // random point on as an earlier of those states; its length one it had after some change.
  static std::string ByPages(const std::string& Synced, const std::vector<const Event*>& Pending,
                             bool Torn, std::mt19937& Random) {
    std::string now = Synced;
    std::vector<size_t> lengths{now.size()};
    // Each page's states, the synced one first (pages past the synced end: zeros).
    std::map<int64_t, std::vector<std::string>> states;
    const auto page = [&](int64_t No) {
      std::string bytes(static_cast<size_t>(kPageSize), '\0');
      const size_t from = static_cast<size_t>(No * kPageSize);
      if (from < now.size())
        std::copy(now.begin() + static_cast<std::ptrdiff_t>(from),
                  now.begin() + static_cast<std::ptrdiff_t>(std::min(now.size(), from + kPageSize)),
                  bytes.begin());
      return bytes;
    };
    const auto touch = [&](int64_t From, int64_t To, const std::function<void()>& Change) {
      for (int64_t p = From / kPageSize; p * kPageSize < To; ++p)
        if (!states.count(p)) states[p].push_back(page(p));
      Change();
      for (int64_t p = From / kPageSize; p * kPageSize < To; ++p) states[p].push_back(page(p));
    };
    for (const Event* e : Pending) {
      if (e->What == Kind::Write) {
        const auto end = static_cast<size_t>(e->Pos) + e->Data.size();
        touch(e->Pos, static_cast<int64_t>(end), [&] {
          if (now.size() < end) now.resize(end, '\0');
          std::copy(e->Data.begin(), e->Data.end(), now.begin() + e->Pos);
        });
      } else if (static_cast<size_t>(e->Pos) < now.size()) {
        touch(e->Pos, static_cast<int64_t>(now.size()), [&] { now.resize(static_cast<size_t>(e->Pos)); });
      }
      lengths.push_back(now.size());
    }
    std::string out = Synced;
    const size_t length = lengths[Random() % lengths.size()];
    out.resize(std::max(out.size(), length), '\0');
    for (const auto& [no, versions] : states) {
      const size_t pick = Random() % versions.size();
      std::string bytes = versions[pick];
      if (Torn && pick > 0 && Random() % 2 == 0) {
        const std::string& earlier = versions[Random() % pick];
        const size_t from = Random() % static_cast<size_t>(kPageSize);
        std::copy(earlier.begin() + static_cast<std::ptrdiff_t>(from), earlier.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(from));
      }
      const size_t at = static_cast<size_t>(no * kPageSize);
      if (at >= out.size()) continue;
      std::copy(bytes.begin(),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(kPageSize, out.size() - at)),
                out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    out.resize(length);
    return out;
  }

  std::string Name(const String& Path) const {
    const std::string p = rtl::ToUtf8(Path);
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  }
  static std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& Path, const std::string& Content) {
    std::ofstream out(Path, std::ios::binary);
    out << Content;
  }

  std::string FDir;
  std::map<std::string, File> FFiles;
  std::map<int32_t, std::string> FHandles;
  int64_t FNextInode = 0;
  int FSteps = 0;
  std::string FStepFile;
  bool FDead = false;
};

}  // namespace doz::storagetest
