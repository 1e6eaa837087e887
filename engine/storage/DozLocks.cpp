// DozLocks: the lock file and the record-move file of a table.
#include "engine/storage/DozLocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {
namespace {

// Field offsets of the header (stored format).
constexpr int32_t kTagOfs = 0;
constexpr int32_t kVersionOfs = 4;
constexpr int32_t kChangeCountOfs = 6;
constexpr int32_t kIndexCountOfs = 14;
constexpr int32_t kReadLocksOfs = 16;
constexpr int32_t kUpgradeLocksOfs = 18;
constexpr int32_t kWriteLocksOfs = 20;
constexpr int32_t kLockWaitersOfs = 22;
constexpr int32_t kWriteWaitersOfs = 24;
constexpr int32_t kItemCountOfs = 26;
constexpr int32_t kSessionCountOfs = 28;

// Field offsets inside a session entry (stored format).
constexpr int32_t kIdOfs = 0;
constexpr int32_t kNameOfs = 8;
constexpr int32_t kTableLockOfs = 49;
constexpr int32_t kDesiredLockOfs = 50;
constexpr int32_t kEditRecNoOfs = 51;
constexpr int32_t kVitalSignOfs = 55;

// The byte range of the enter lock.
constexpr int64_t kEnterLockPos = 0;
constexpr int64_t kEnterLockLength = 4;
// Beyond every byte a session locks (the presence bytes of INT16_MAX entries).
constexpr int64_t kLockedRangeEnd = kLockHeaderSize + int64_t{INT16_MAX + 1} * kSessionEntrySize;
// The image of the file starts large enough for the header and 64 entries (read in one call)
// and grows with the file, up to the end of the entries a file can have.
constexpr int64_t kInitialImageSize = kLockHeaderSize + 64 * kSessionEntrySize;
constexpr int64_t kLargestImage = kLockedRangeEnd;
// Turn marks: the session of entry i whose wait lets the wait of entry j go first holds byte
// kTurnMarkBase + j * kTurnMarkColumn + i, far beyond the file's bytes and the ranges above (and
// within the 32-bit offsets of byte-range locks). Entry j's column is one range.
constexpr int64_t kTurnMarkColumn = int64_t{INT16_MAX} + 1;
constexpr int64_t kTurnMarkBase = int64_t{1} << 31;
static_assert(kTurnMarkBase > kLockedRangeEnd);
static_assert(kTurnMarkBase + kTurnMarkColumn * kTurnMarkColumn <= int64_t{1} << 32);

// Open mode of both files: read and write, shared with every other session.
constexpr int32_t kSharedReadWrite = 0x42;

// Opening a file that other sessions keep creating, deleting or holding exclusively is retried
// this often (with a random 2..6 ms pause) before log-in gives up.
constexpr int32_t kOpenAttempts = 2000;

std::atomic<int32_t> gLockPollInterval{5};
std::atomic<int32_t> gLockPollCount{4000};

int64_t EntryPos(int32_t Item) {
  return kLockHeaderSize + int64_t{kSessionEntrySize} * Item;
}
int64_t PresencePos(int32_t Item) {
  return EntryPos(Item) + kVitalSignOfs;
}
int64_t TurnColumnPos(int32_t Ahead) {
  return kTurnMarkBase + kTurnMarkColumn * Ahead;
}
int64_t TurnMarkPos(int32_t Behind, int32_t Ahead) {
  return TurnColumnPos(Ahead) + Behind;
}
// The waits a request for ToLock from FromLock lets go first wait for this lock (tltNone: none).
uint8_t LockToLetGoFirst(TDozTableLockType FromLock, TDozTableLockType ToLock) {
  if (FromLock != tltNone) return tltNone;
  return ToLock == tltRead ? tltWrite : ToLock == tltWrite ? tltRead : tltNone;
}

void EncodeHeader(const TDozTableLockData& H, uint8_t* B) {
  TdwMemory::WriteInt32(B, kTagOfs, static_cast<int32_t>(H.Tag));
  TdwMemory::WriteInt16(B, kVersionOfs, H.Version);
  TdwMemory::WriteInt64(B, kChangeCountOfs, H.ChangeCount);
  TdwMemory::WriteInt16(B, kIndexCountOfs, H.IndexCount);
  TdwMemory::WriteInt16(B, kReadLocksOfs, H.ReadLocks);
  TdwMemory::WriteInt16(B, kUpgradeLocksOfs, H.UpgradeLocks);
  TdwMemory::WriteInt16(B, kWriteLocksOfs, H.WriteLocks);
  TdwMemory::WriteInt16(B, kLockWaitersOfs, H.LockWaiters);
  TdwMemory::WriteInt16(B, kWriteWaitersOfs, H.WriteWaiters);
  TdwMemory::WriteInt16(B, kItemCountOfs, H.ItemCount);
  TdwMemory::WriteInt16(B, kSessionCountOfs, H.SessionCount);
}

void DecodeHeader(const uint8_t* B, TDozTableLockData& H) {
  H.Tag = static_cast<uint32_t>(TdwMemory::ReadInt32(B, kTagOfs));
  H.Version = TdwMemory::ReadInt16(B, kVersionOfs);
  H.ChangeCount = TdwMemory::ReadInt64(B, kChangeCountOfs);
  H.IndexCount = TdwMemory::ReadInt16(B, kIndexCountOfs);
  H.ReadLocks = TdwMemory::ReadInt16(B, kReadLocksOfs);
  H.UpgradeLocks = TdwMemory::ReadInt16(B, kUpgradeLocksOfs);
  H.WriteLocks = TdwMemory::ReadInt16(B, kWriteLocksOfs);
  H.LockWaiters = TdwMemory::ReadInt16(B, kLockWaitersOfs);
  H.WriteWaiters = TdwMemory::ReadInt16(B, kWriteWaitersOfs);
  H.ItemCount = TdwMemory::ReadInt16(B, kItemCountOfs);
  H.SessionCount = TdwMemory::ReadInt16(B, kSessionCountOfs);
}

void EncodeEntry(const TDozSessionLockData& E, uint8_t* B) {
  std::memset(B, 0, kSessionEntrySize);
  TdwMemory::WriteInt64(B, kIdOfs, E.Id);
  TdwMemory::WriteBPAnsiString(B, kNameOfs, E.Name, kSessionNameCapacity);
  TdwMemory::WriteUInt8(B, kTableLockOfs, E.TableLock);
  TdwMemory::WriteUInt8(B, kDesiredLockOfs, E.DesiredLock);
  TdwMemory::WriteInt32(B, kEditRecNoOfs, E.EditRecNo);
  TdwMemory::WriteUInt8(B, kVitalSignOfs, E.VitalSign);
}

void DecodeEntry(const uint8_t* B, TDozSessionLockData& E) {
  E.Id = TdwMemory::ReadInt64(B, kIdOfs);
  E.Name = TdwMemory::ReadBPAnsiString(B, kNameOfs, kSessionNameCapacity);
  E.TableLock = TdwMemory::ReadUInt8(B, kTableLockOfs);
  E.DesiredLock = TdwMemory::ReadUInt8(B, kDesiredLockOfs);
  E.EditRecNo = TdwMemory::ReadInt32(B, kEditRecNoOfs);
}

int16_t Decrement(int16_t Value) {
  return Value > 0 ? static_cast<int16_t>(Value - 1) : int16_t{0};
}

[[noreturn]] void RaiseInconsistentLocks(bool UpgradeConflict) {
  RaiseEngineError(109, UpgradeConflict ? u"net file contains upgrade and write locks"
                                        : u"net file contains read and write locks");
}

String FileNameWithExtension(const String& Base, int32_t TableLevel, const char16_t* Level6,
                             const char16_t* Rel, const char16_t* Other, bool IsRelTable) {
  return Base + (TableLevel >= 6 ? Level6 : IsRelTable ? Rel : Other);
}

}  // namespace

std::function<void(const TDozLockFile& File, const char* Event)> LockEventForTests;

// ---- names and settings ----

String DozLockFileName(const String& BaseFileName, int32_t TableLevel, bool IsRelTable) {
  return FileNameWithExtension(BaseFileName, TableLevel, u".tdbl", u".rnt", u".net", IsRelTable);
}

String DozRecordMoveFileName(const String& BaseFileName, int32_t TableLevel, bool IsRelTable) {
  return FileNameWithExtension(BaseFileName, TableLevel, u".tdbv", u".rmv", u".mov", IsRelTable);
}

int32_t LockPollInterval() {
  return gLockPollInterval.load();
}
int32_t LockPollCount() {
  return gLockPollCount.load();
}
void SetLockPollInterval(int32_t Value) {
  gLockPollInterval.store(std::max(Value, 0));
}
void SetLockPollCount(int32_t Value) {
  gLockPollCount.store(std::max(Value, 0));
}
void InitLockSettings() {
  SetLockPollInterval(5);
  SetLockPollCount(20000 / LockPollInterval());
}

// ---- the enter lock ----

// Holds the enter lock for a scope; lets a wait give it up and take it again, and tells after
// an exception whether it is still held.
class TDozLockFile::EnterGuard {
 public:
  explicit EnterGuard(TDozLockFile& Owner) : FOwner(Owner) {
    FOwner.Enter();
    FHeld = true;
  }
  ~EnterGuard() {
    if (FHeld) FOwner.Leave();
  }
  EnterGuard(const EnterGuard&) = delete;
  EnterGuard& operator=(const EnterGuard&) = delete;
  void Leave() {
    FHeld = false;
    FOwner.Leave();
  }
  void Enter() {
    FOwner.Enter();
    FHeld = true;
  }
  // The lock stays held beyond the scope (LockExclusive).
  void Keep() { FHeld = false; }
  bool Held() const { return FHeld; }

 private:
  TDozLockFile& FOwner;
  bool FHeld = false;
};

TDozLockFile::TDozLockFile(TdwFileSystem& FileSystem) : FFileSystem(&FileSystem) {}

TDozLockFile::~TDozLockFile() {
  try {
    LogOut();
  } catch (const std::exception&) {
    // Nobody to tell from a destructor. LogOut closed the handles, so the entry is dead and the
    // next session that looks removes it.
  }
}

void TDozLockFile::Tell(const char* Event) const {
  if (LockEventForTests) LockEventForTests(*this, Event);
}

void TDozLockFile::WaitRandom(int32_t Range) {
  const uint32_t range = static_cast<uint32_t>(std::max(Range, 0));
  SleepMs(Random(range) + range / 2);
}

bool TDozLockFile::LockNet(int64_t Pos, int64_t Length) {
  try {
    return FNetFile->LockRange(Pos, Length, true);
  } catch (const EStreamError& E) {
    RaiseEngineError(110, E.Message());
  }
}

void TDozLockFile::Enter() {
  if (!FNetFile) RaiseEngineError(110, u"not logged in");
  if (FEntered == 0) {
    // Held as long as a table-lock wait lasts: another session keeps the table exclusively, or
    // hangs. The table is locked then; waiting on would never end for a session that hangs.
    for (int32_t poll = 0; !LockNet(kEnterLockPos, kEnterLockLength); ++poll) {
      if (poll >= LockPollCount()) RaiseEngineError(104, FNetFileName);
      WaitRandom(LockPollInterval());
    }
    try {
      ReadLockHeader();
      if (FSessionDataPos >= 0) {
        const int32_t lockedRecord = FSessionLockData.EditRecNo;
        ReadSessionEntry(FSessionDataPos, FSessionLockData);
        if (FRecordLockUnwritten) FSessionLockData.EditRecNo = lockedRecord;
      }
    } catch (...) {
      FNetLength = -1;
      FNetFile->UnlockRange(kEnterLockPos, kEnterLockLength, true);
      throw;
    }
  }
  ++FEntered;
}

void TDozLockFile::Leave() {
  // An unpaired Leave must not unlock the enter lock of an outer Enter.
  if (FEntered <= 0) return;
  if (--FEntered == 0) {
    // Others may write the file from now on: the image no longer tells what it holds.
    FNetLength = -1;
    FNetFile->UnlockRange(kEnterLockPos, kEnterLockLength, true);
  }
}

// ---- reading and writing the lock file ----

void TDozLockFile::ReadNet(int64_t Pos, void* Data, int32_t Count) {
  FNetFile->Seek(Pos, soBeginning);
  if (FNetFile->Read(Data, Count) != Count) RaiseEngineError(2, FNetFileName);
}

void TDozLockFile::WriteNet(int64_t Pos, const void* Data, int32_t Count) {
  // Unknown until the write is done: a failed one may have changed some of the bytes.
  const int64_t known = FNetLength;
  FNetLength = -1;
  FNetFile->Seek(Pos, soBeginning);
  if (FNetFile->Write(Data, Count) != Count) RaiseEngineError(3, FNetFileName);
  if (known >= 0) KeepInImage(known, Pos, Data, Count);
}

void TDozLockFile::KeepInImage(int64_t Known, int64_t Pos, const void* Data, int64_t Count) {
  const int64_t end = Pos + Count;
  if (end > kLargestImage) return;  // stays unknown: read from the file
  if (end > static_cast<int64_t>(FNetImage.size())) FNetImage.resize(static_cast<size_t>(end));
  // Bytes skipped beyond the old end read as zeros from the file.
  if (Pos > Known) std::fill(FNetImage.begin() + Known, FNetImage.begin() + Pos, uint8_t{0});
  if (Count > 0) std::memcpy(FNetImage.data() + Pos, Data, static_cast<size_t>(Count));
  FNetLength = std::max(Known, end);
}

int64_t TDozLockFile::ReadNetImage() {
  FNetLength = -1;
  if (FNetImage.size() < static_cast<size_t>(kInitialImageSize))
    FNetImage.resize(kInitialImageSize);
  // The file's length comes with the read: a read short of the buffer ended at the end of the
  // file. Only a file that fills the buffer is read on into a larger one.
  int64_t got = 0;
  for (;;) {
    const int64_t want = static_cast<int64_t>(FNetImage.size()) - got;
    const int32_t read = FFileSystem->FileRead(FNetFile->Handle(), got, FNetImage.data() + got,
                                               static_cast<int32_t>(want));
    if (read < 0) return -1;
    got += read;
    if (read < want) break;
    // Longer than any lock file can be: its first bytes are here, its length is asked for.
    if (got >= kLargestImage) return got;
    FNetImage.resize(static_cast<size_t>(std::min(got * 2, kLargestImage)));
  }
  FNetLength = got;
  return got;
}

int64_t TDozLockFile::NetSize() {
  return FNetLength >= 0 ? FNetLength : FNetFile->Size();
}

void TDozLockFile::SetNetSize(int64_t NewSize) {
  const int64_t known = FNetLength;
  FNetLength = -1;
  FNetFile->SetSize(NewSize);
  // A longer length may leave the file as it is (the file system only cuts): read again.
  if (known >= 0 && NewSize <= known) FNetLength = NewSize;
}

void TDozLockFile::ReadLockHeader() {
  // The header and every entry in one read.
  const int64_t got = ReadNetImage();
  if (got < kLockHeaderSize) {
    if (got >= 0 && FSessionDataPos < 0) {
      // Its creator died before writing the header. A file without a whole header has no
      // entry, so no session uses it: the one logging in (holding the enter lock) starts it
      // afresh.
      FTableLockData = TDozTableLockData();
      WriteLockHeader();
    } else {
      // A failed read of a whole header is an I/O error: telling the user to delete a lock
      // file that live sessions use would break their coordination.
      if (FNetFile->Size() >= kLockHeaderSize) RaiseEngineError(2, FNetFileName);
      RaiseEngineError(185, FNetFileName);
    }
  }
  DecodeHeader(FNetImage.data(), FTableLockData);
  // The entries are counted from the file's length: a damaged count must neither hide live
  // entries nor place new ones outside the file.
  FTableLockData.ItemCount = static_cast<int16_t>(
      std::clamp<int64_t>((NetSize() - kLockHeaderSize) / kSessionEntrySize, 0, INT16_MAX));
}

void TDozLockFile::WriteLockHeader() {
  uint8_t buffer[kLockHeaderSize];
  EncodeHeader(FTableLockData, buffer);
  WriteNet(0, buffer, kLockHeaderSize);
}

void TDozLockFile::ReadSessionEntry(int32_t Item, TDozSessionLockData& Data) {
  const int64_t pos = EntryPos(Item);
  // The presence byte is never decoded: only its lock tells whether its session lives.
  if (FNetLength >= pos + kSessionEntryDataSize) {
    DecodeEntry(FNetImage.data() + pos, Data);
    return;
  }
  uint8_t buffer[kSessionEntrySize] = {};
  ReadNet(pos, buffer, kSessionEntryDataSize);
  DecodeEntry(buffer, Data);
}

void TDozLockFile::WriteSessionEntry(int32_t Item, const TDozSessionLockData& Data,
                                     bool WithVitalSign) {
  uint8_t buffer[kSessionEntrySize];
  EncodeEntry(Data, buffer);
  WriteNet(EntryPos(Item), buffer, WithVitalSign ? kSessionEntrySize : kSessionEntryDataSize);
  if (Item == FSessionDataPos) FRecordLockUnwritten = false;
}

// ---- logging in and out ----

bool TDozLockFile::OpenLockFileShared() {
  const int32_t handle = FFileSystem->OpenFile(FNetFileName, kSharedReadWrite);
  if (!TdwFileSystem::IsValidHandle(handle)) return false;
  FNetFile = TdwFileSystemStream::CreateFromHandle(handle, *FFileSystem);
  return true;
}

bool TDozLockFile::OpenLockFile() {
  if (OpenLockFileShared()) return true;
  uint32_t error = FFileSystem->GetLastError();
  // Held exclusively: another session is creating it right now.
  if (error == os::kErrorSharingViolation) return false;
  if (error != os::kErrorFileNotFound && error != os::kErrorPathNotFound)
    RaiseEngineError(106, FFileSystem->GetErrorMessage(error));

  FFileSystem->ForcePath(ExtractFileDirCompat(FNetFileName));
  const int32_t created = FFileSystem->CreateFile(FNetFileName);
  if (!TdwFileSystem::IsValidHandle(created)) {
    error = FFileSystem->GetLastError();
    // Another session created it first and has it open.
    if (error == os::kErrorSharingViolation || error == os::kErrorAlreadyExists ||
        error == os::kErrorFileExists)
      return OpenLockFileShared();  // at once: no need to wait for a file that exists
    RaiseEngineError(115, FNetFileName);
  }
  uint8_t header[kLockHeaderSize];
  EncodeHeader(TDozTableLockData(), header);
  const bool written =
      FFileSystem->FileWrite(created, 0, header, kLockHeaderSize) == kLockHeaderSize;
  FFileSystem->CloseFile(created);
  if (!written) {
    FFileSystem->DeleteFile(FNetFileName);
    RaiseEngineError(115, FNetFileName);
  }
  return OpenLockFileShared();  // at once; only a failure of this open waits before the next try
}

void TDozLockFile::CloseLockFile() {
  FNetFile.reset();
  FEntered = 0;
  FNetLength = -1;
  FSessionDataPos = -1;
  FTableLock = tltNone;
}

void TDozLockFile::OpenRecordMoveFile() {
  FMovFile = std::make_unique<TdwFileSystemDozStream>(*FFileSystem);
  for (int32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Created (emptied) only while no session has it open: every session keeps it open.
    const int16_t result = FFileSystem->FileExists(FMovFileName)
                               ? FMovFile->Reset(FMovFileName, kSharedReadWrite)
                               : FMovFile->Rewrite(FMovFileName, kSharedReadWrite, 0);
    if (result == 0) {
      const int64_t size = FMovFile->Size();
      if (size >= 0) {
        FMovePos = size;  // moves made before the log-in are not this session's business
        return;
      }
    }
    WaitRandom(LockPollInterval());
  }
  FMovFile.reset();
  RaiseEngineError(106, FMovFileName);
}

void TDozLockFile::LogIn(const String& BaseFileName, int32_t TableLevel, bool IsRelTable) {
  LogOut();
  FNetFileName = DozLockFileName(BaseFileName, TableLevel, IsRelTable);
  FMovFileName = DozRecordMoveFileName(BaseFileName, TableLevel, IsRelTable);
  try {
    for (int32_t attempt = 0;; ++attempt) {
      if (attempt >= kOpenAttempts) RaiseEngineError(106, FNetFileName);
      if (!OpenLockFile()) {
        WaitRandom(LockPollInterval());
        continue;
      }
      Enter();
      // The last session deletes the file under the enter lock; one who opened it before that
      // holds a file that is no longer the table's and must start over.
      if (FFileSystem->IsFileLinked(FNetFile->Handle(), FNetFileName)) break;
      CloseLockFile();
    }
    // Entered from here on.
    if (FTableLockData.Tag != kLockFileTag || FTableLockData.Version != kLockFileVersion) {
      // A header this program cannot read (zeroed by a power cut, or another program's) in a
      // file no session holds a byte of carries nothing anybody relies on: it starts afresh.
      // One that a live session holds is refused.
      if (FNetFile->IsRangeLocked(kEnterLockLength, kLockedRangeEnd - kEnterLockLength))
        RaiseEngineError(185, FNetFileName);
      SetNetSize(kLockHeaderSize);
      FTableLockData = TDozTableLockData();
      WriteLockHeader();
    }
    CheckSessions();

    // The first free entry whose presence byte this session can take: its byte is locked
    // before anything is written, so an entry whose byte a live session holds is never
    // written over, whatever its contents say.
    int32_t item = -1;
    TDozSessionLockData entry;
    for (int32_t i = 0; item < 0; ++i) {
      if (i >= INT16_MAX) RaiseEngineError(106, FNetFileName);
      if (i < FTableLockData.ItemCount) {
        ReadSessionEntry(i, entry);
        if (entry.Id != 0) continue;
      }
      if (LockNet(PresencePos(i), 1)) item = i;
    }
    FSessionDataPos = item;
    FTableLockData.ItemCount =
        static_cast<int16_t>(std::max<int32_t>(FTableLockData.ItemCount, item + 1));
    FSessionLockData = TDozSessionLockData();
    FSessionLockData.Id = FSessionId;
    FSessionLockData.Name = UnicodeToAnsi(FSessionName).substr(0, kSessionNameCapacity);
    FSessionLockData.VitalSign = kSessionVitalSign;
    WriteSessionEntry(item, FSessionLockData, true);
    ++FTableLockData.SessionCount;
    WriteLockHeader();
    FTableLock = tltNone;
    FOthersLockNoRecord = false;
    FChangeCount = 0;
    FWritersMark = -1;
    FMovePos = 0;
    Leave();
  } catch (...) {
    CloseLockFile();
    throw;
  }
  try {
    OpenRecordMoveFile();
  } catch (...) {
    try {
      LogOut();
    } catch (const std::exception&) {
      // The open error below is the one to report; the handles are closed either way.
    }
    throw;
  }
}

void TDozLockFile::LogOut() {
  FWritersMark = -1;
  if (!FNetFile) {
    FMovFile.reset();
    return;
  }
  try {
    Enter();
    if (FSessionDataPos >= 0) {
      // A table lock still held (its release failed, say a wait for the enter lock ran out) goes
      // as UnlockTable gives it back, header first: what a writer changed is news to the others.
      ChangeTableLock(static_cast<TDozTableLockType>(FSessionLockData.TableLock), tltNone);
      FTableLockData.SessionCount = Decrement(FTableLockData.SessionCount);
      WriteLockHeader();
      FNetFile->UnlockRange(PresencePos(FSessionDataPos), 1, true);
      WriteSessionEntry(FSessionDataPos, TDozSessionLockData());
      FSessionDataPos = -1;
    }
    CheckSessions();
    const bool last = FTableLockData.SessionCount <= 0;
    // The record-move file is closed under the enter lock, so that the session deciding that
    // it is the last one never finds another's handle on it.
    if (FMovFile) {
      FMovFile->Close();
      FMovFile.reset();
      if (last) FFileSystem->DeleteFile(FMovFileName);
    }
    // Refused while another session has the file open: it is about to log in and uses it.
    if (last) FFileSystem->DeleteOpenFile(FNetFile->Handle(), FNetFileName);
  } catch (...) {
    FMovFile.reset();
    CloseLockFile();
    throw;
  }
  // Closing the handle drops the enter lock; a session that waited for it finds the file
  // either still linked and in use, or gone.
  CloseLockFile();
}

// ---- dead sessions ----

bool TDozLockFile::CheckSessions() {
  TDozTableLockData counted = FTableLockData;
  counted.ReadLocks = counted.UpgradeLocks = counted.WriteLocks = 0;
  counted.LockWaiters = counted.WriteWaiters = counted.SessionCount = 0;
  std::vector<int32_t> dead;
  const int64_t size = NetSize();
  TDozSessionLockData entry;
  for (int32_t i = 0; i < counted.ItemCount; ++i) {
    if (size < EntryPos(i + 1)) {
      // A cut file: the entries that are whole stay.
      counted.ItemCount =
          static_cast<int16_t>(std::max<int64_t>(0, (size - kLockHeaderSize) / kSessionEntrySize));
      SetNetSize(EntryPos(counted.ItemCount));
      break;
    }
    ReadSessionEntry(i, entry);
    const bool alive = i == FSessionDataPos || FNetFile->IsRangeLocked(PresencePos(i), 1);
    // A live session whose entry was zeroed by damage still counts: the file is not its last.
    if (entry.Id == 0 && !alive) continue;
    if (!alive) {
      // What a dead writer changed is news to every session: their cached pages may be stale.
      if (entry.TableLock == tltUpgrade || entry.TableLock == tltWrite) ++counted.ChangeCount;
      dead.push_back(i);
      continue;
    }
    ++counted.SessionCount;
    if (entry.DesiredLock != tltNone) ++counted.LockWaiters;
    if (entry.DesiredLock == tltWrite) ++counted.WriteWaiters;
    switch (entry.TableLock) {
      case tltRead:
        if (counted.WriteLocks > 0) RaiseInconsistentLocks(false);
        ++counted.ReadLocks;
        break;
      case tltUpgrade:
        if (counted.UpgradeLocks + counted.WriteLocks > 0) RaiseInconsistentLocks(true);
        ++counted.UpgradeLocks;
        break;
      case tltWrite:
        if (counted.ReadLocks + counted.WriteLocks > 0) RaiseInconsistentLocks(false);
        if (counted.UpgradeLocks > 0) RaiseInconsistentLocks(true);
        ++counted.WriteLocks;
        break;
      default:
        break;
    }
  }
  // Bytes of an entry cut short (a writer died) are dropped: the next entry starts whole.
  if (size > EntryPos(counted.ItemCount)) SetNetSize(EntryPos(counted.ItemCount));
  const TDozTableLockData& h = FTableLockData;
  if (counted.ReadLocks != h.ReadLocks || counted.UpgradeLocks != h.UpgradeLocks ||
      counted.WriteLocks != h.WriteLocks || counted.LockWaiters != h.LockWaiters ||
      counted.WriteWaiters != h.WriteWaiters || counted.SessionCount != h.SessionCount ||
      counted.ItemCount != h.ItemCount || counted.ChangeCount != h.ChangeCount) {
    FTableLockData = counted;
    WriteLockHeader();
  }
  // The dead entries go after the header that counts their changes: a session killed in
  // between leaves them to be found (and counted) again, never a writer gone without a change.
  for (const int32_t i : dead) WriteSessionEntry(i, TDozSessionLockData());
  const bool removed = !dead.empty();
  if (removed) Tell("dead");
  if (removed && FOnHijack) FOnHijack();
  return removed;
}

// ---- table locks ----

void TDozLockFile::ChangeTableLock(TDozTableLockType FromLock, TDozTableLockType ToLock) {
  TDozTableLockData& h = FTableLockData;
  switch (FromLock) {
    case tltRead:
      h.ReadLocks = Decrement(h.ReadLocks);
      break;
    case tltUpgrade:
    case tltWrite:
      (FromLock == tltUpgrade ? h.UpgradeLocks : h.WriteLocks) = 0;
      // The session's own change is not foreign to it.
      if (FWritersMark >= 0) FWritersMark = FWritersMark == h.ChangeCount ? h.ChangeCount + 1 : -1;
      FChangeCount = ++h.ChangeCount;
      break;
    default:
      break;
  }
  FSessionLockData.TableLock = tltNone;
  FOthersLockNoRecord = false;
  if (ToLock == tltRead) {
    FSessionLockData.TableLock = tltRead;
    ++h.ReadLocks;
  } else if (ToLock == tltUpgrade) {
    FSessionLockData.TableLock = tltUpgrade;
    h.UpgradeLocks = 1;
  }
}

bool TDozLockFile::TryLockTable(TDozTableLockType FromLock, TDozTableLockType ToLock) {
  TDozTableLockData& h = FTableLockData;
  switch (ToLock) {
    case tltRead:
      // Waiting writers are let go first by the turns (LetsWaitsGoFirst), not by the count.
      if (h.WriteLocks > 0) return false;
      FSessionLockData.TableLock = tltRead;
      ++h.ReadLocks;
      return true;
    case tltUpgrade:
      if (FromLock == tltNone) {
        if (h.UpgradeLocks > 0 || h.WriteLocks > 0) return false;
      } else if (FromLock == tltRead) {
        if (h.UpgradeLocks + h.WriteLocks > 0) return false;
        h.ReadLocks = Decrement(h.ReadLocks);
      } else {
        return false;
      }
      FSessionLockData.TableLock = tltUpgrade;
      h.UpgradeLocks = 1;
      return true;
    case tltWrite:
      if (FromLock == tltNone) {
        if (h.ReadLocks > 0 || h.UpgradeLocks > 0 || h.WriteLocks > 0) return false;
      } else if (FromLock == tltRead || FromLock == tltUpgrade) {
        if (h.ReadLocks + h.UpgradeLocks + h.WriteLocks > 1) return false;
        ChangeTableLock(FromLock, tltNone);
      } else {
        return false;
      }
      FSessionLockData.TableLock = tltWrite;
      h.WriteLocks = 1;
      return true;
    default:
      return false;
  }
}

std::vector<TDozLockFile::TWaitAhead> TDozLockFile::ConflictingWaits(TDozTableLockType FromLock,
                                                                     TDozTableLockType ToLock) {
  std::vector<TWaitAhead> found;
  const uint8_t ahead = LockToLetGoFirst(FromLock, ToLock);
  if (ahead == tltNone) return found;
  TDozSessionLockData entry;
  for (int32_t i = 0; i < FTableLockData.ItemCount; ++i) {
    if (i == FSessionDataPos) continue;
    ReadSessionEntry(i, entry);
    if (entry.Id != 0 && entry.DesiredLock == ahead) found.push_back({i, entry.Id});
  }
  return found;
}

bool TDozLockFile::LetsWaitsGoFirst(TDozTableLockType FromLock, TDozTableLockType ToLock,
                                    bool RegisteredWait) {
  if (!RegisteredWait) return !ConflictingWaits(FromLock, ToLock).empty();
  const uint8_t ahead = LockToLetGoFirst(FromLock, ToLock);
  TDozSessionLockData entry;
  std::vector<TWaitAhead> lasting;
  for (const TWaitAhead& Wait : FWaitsAhead) {
    bool lasts = false;
    if (Wait.Item < FTableLockData.ItemCount) {
      ReadSessionEntry(Wait.Item, entry);
      lasts = entry.Id == Wait.Id && entry.DesiredLock == ahead;
    }
    // Over: that session may begin a new wait once no mark names it.
    if (lasts)
      lasting.push_back(Wait);
    else
      FNetFile->UnlockRange(TurnMarkPos(FSessionDataPos, Wait.Item), 1, true);
  }
  FWaitsAhead = std::move(lasting);
  return !FWaitsAhead.empty();
}

bool TDozLockFile::TryTurn(TDozTableLockType FromLock, TDozTableLockType ToLock,
                           bool RegisteredWait) {
  return !LetsWaitsGoFirst(FromLock, ToLock, RegisteredWait) && TryLockTable(FromLock, ToLock);
}

bool TDozLockFile::BeginWait(TDozTableLockType FromLock, TDozTableLockType ToLock) {
  // An earlier wait of this session that another still lets go first would be taken for this
  // one: this wait begins after that other's next poll.
  if (FNetFile->IsRangeLocked(TurnColumnPos(FSessionDataPos), kTurnMarkColumn)) return false;
  DropTurnMarks();
  for (const TWaitAhead& Wait : ConflictingWaits(FromLock, ToLock)) {
    // A mark that cannot be taken (an I/O fault) costs only this wait's turn: it goes on
    // without letting that wait go first.
    const int64_t mark = TurnMarkPos(FSessionDataPos, Wait.Item);
    if (FFileSystem->LockFile(FNetFile->Handle(), mark, mark + 1, true) == 1)
      FWaitsAhead.push_back(Wait);
  }
  FSessionLockData.DesiredLock = ToLock;
  WriteSessionEntry(FSessionDataPos, FSessionLockData);
  ++FTableLockData.LockWaiters;
  if (ToLock == tltWrite) ++FTableLockData.WriteWaiters;
  WriteLockHeader();
  Tell("wait");
  return true;
}

void TDozLockFile::DropTurnMarks() {
  if (FNetFile && FSessionDataPos >= 0)
    for (const TWaitAhead& Wait : FWaitsAhead)
      FNetFile->UnlockRange(TurnMarkPos(FSessionDataPos, Wait.Item), 1, true);
  FWaitsAhead.clear();
}

bool TDozLockFile::LockTable(TDozTableLockType FromLock, TDozTableLockType ToLock, bool Immediate) {
  EnterGuard guard(*this);
  bool granted = TryTurn(FromLock, ToLock, false);
  // A session killed while it waited shows its wait until some session recounts: a request
  // that does not wait would let it go first every time.
  if (!granted && Immediate && LetsWaitsGoFirst(FromLock, ToLock, false) && CheckSessions())
    granted = TryTurn(FromLock, ToLock, false);
  if (granted) {
    WriteSessionEntry(FSessionDataPos, FSessionLockData);
    WriteLockHeader();
    FTableLock = ToLock;
    Tell("grant");
    return true;
  }
  if (Immediate) return false;
  // Whether this session's wait has begun in the file (BeginWait).
  bool waiting = false;
  try {
    waiting = BeginWait(FromLock, ToLock);
    for (int32_t poll = 0; poll < LockPollCount() && !granted; ++poll) {
      guard.Leave();
      WaitRandom(LockPollInterval());
      guard.Enter();
      granted = TryTurn(FromLock, ToLock, waiting);
      // A dead session keeps the locks its entry shows (held, or waited for: a waiting writer
      // holds readers off) until some session recounts. Looked for only when a whole wait
      // had run out, it kept every session queued behind it (and behind a live one waiting
      // for it with another table in hand) waiting that long, and a reader's last try then
      // met the writer the recount had let in (error 104). Each refused poll recounts, so
      // that only live sessions make a wait run out.
      if (!granted) {
        CheckSessions();
        granted = TryTurn(FromLock, ToLock, waiting);
      }
      if (!granted && !waiting) waiting = BeginWait(FromLock, ToLock);
    }
    // The recount also mends counters no entry backs (a session that could not take itself
    // off as a waiter): the lock may be free now even when nobody died. A wait of no polls
    // recounts once.
    if (!granted) {
      CheckSessions();
      granted = TryTurn(FromLock, ToLock, waiting);
    }
  } catch (...) {
    // Stop waiting in the file, so that this session does not hold readers off for ever:
    // its entry would keep counting as a waiter in every recount while it lives. When the
    // failure was in taking the enter lock again, it is taken once more for this.
    try {
      if (!guard.Held()) guard.Enter();
      DropTurnMarks();
      if (waiting || FSessionLockData.DesiredLock != tltNone) {
        FSessionLockData.DesiredLock = tltNone;
        WriteSessionEntry(FSessionDataPos, FSessionLockData);
        FTableLockData.LockWaiters = Decrement(FTableLockData.LockWaiters);
        if (ToLock == tltWrite)
          FTableLockData.WriteWaiters = Decrement(FTableLockData.WriteWaiters);
        WriteLockHeader();
      }
    } catch (const std::exception&) {
      // The first error is the one to report; log-out clears the entry later.
    }
    DropTurnMarks();
    throw;
  }
  DropTurnMarks();
  if (waiting) {
    FSessionLockData.DesiredLock = tltNone;
    FTableLockData.LockWaiters = Decrement(FTableLockData.LockWaiters);
    if (ToLock == tltWrite) FTableLockData.WriteWaiters = Decrement(FTableLockData.WriteWaiters);
  }
  if (waiting || granted) {
    WriteSessionEntry(FSessionDataPos, FSessionLockData);
    WriteLockHeader();
  }
  if (granted) FTableLock = ToLock;
  Tell(granted ? "grant" : "refused");
  return granted;
}

void TDozLockFile::UnlockTable(TDozTableLockType FromLock, TDozTableLockType ToLock) {
  EnterGuard guard(*this);
  ChangeTableLock(FromLock, ToLock);
  // The header with the change goes first: a session killed after it leaves an entry that
  // still shows the lock, whose removal counts a change once more. Killed after the entry,
  // nothing would tell the others that the table changed: the next writer would keep its
  // cached pages and write them over what this session committed.
  WriteLockHeader();
  WriteSessionEntry(FSessionDataPos, FSessionLockData);
  FTableLock = static_cast<TDozTableLockType>(FSessionLockData.TableLock);
  Tell("release");
}

bool TDozLockFile::UnlockTableIfRequired(TDozTableLockType FromLock, TDozTableLockType ToLock) {
  EnterGuard guard(*this);
  if (FTableLockData.LockWaiters <= 0) return false;
  UnlockTable(FromLock, ToLock);
  return true;
}

bool TDozLockFile::LockExclusive() {
  EnterGuard guard(*this);
  CheckSessions();
  if (FTableLockData.SessionCount != 1) return false;
  guard.Keep();
  return true;
}

void TDozLockFile::UnlockExclusive() {
  Leave();
}

// ---- record locks ----

bool TDozLockFile::TryLockRecord(int32_t RecordNo) {
  if (FTableLockData.WriteLocks > 0 && FSessionLockData.TableLock != tltWrite) return false;
  TDozSessionLockData entry;
  bool othersLockNone = true;
  for (int32_t i = 0; i < FTableLockData.ItemCount; ++i) {
    if (i == FSessionDataPos) continue;
    ReadSessionEntry(i, entry);
    if (entry.Id != 0 && entry.EditRecNo == RecordNo) return false;
    othersLockNone = othersLockNone && (entry.Id == 0 || entry.EditRecNo == 0);
  }
  FSessionLockData.EditRecNo = RecordNo;
  WriteSessionEntry(FSessionDataPos, FSessionLockData);
  FOthersLockNoRecord = othersLockNone && FSessionLockData.TableLock == tltWrite;
  return true;
}

bool TDozLockFile::KeepsRecordLockInMemory(int32_t RecordNo) {
  // Others lock no record under this session's write lock: their lock refuses them (above),
  // and what they held when this session looked last, they held no more. Its entry is
  // written (with the lock it then holds) before the write lock goes.
  if (!FOthersLockNoRecord || FSessionLockData.TableLock != tltWrite || FSessionDataPos < 0)
    return false;
  FSessionLockData.EditRecNo = RecordNo;
  FRecordLockUnwritten = true;
  return true;
}

bool TDozLockFile::LockRecord(int32_t RecordNo) {
  if (KeepsRecordLockInMemory(RecordNo)) return true;
  EnterGuard guard(*this);
  if (TryLockRecord(RecordNo)) return true;
  guard.Leave();
  WaitRandom(LockPollInterval());
  guard.Enter();
  if (TryLockRecord(RecordNo)) return true;
  CheckSessions();
  return TryLockRecord(RecordNo);
}

void TDozLockFile::UnlockRecord(int32_t /*RecordNo*/) {
  if (KeepsRecordLockInMemory(0)) return;
  EnterGuard guard(*this);
  FSessionLockData.EditRecNo = 0;
  WriteSessionEntry(FSessionDataPos, FSessionLockData);
}

void TDozLockFile::SwitchRecordLock(int32_t FromRecNo, int32_t ToRecNo) {
  EnterGuard guard(*this);
  // The entries as they stand, this session's own lock included.
  if (FRecordLockUnwritten) WriteSessionEntry(FSessionDataPos, FSessionLockData);
  TDozSessionLockData entry;
  for (int32_t i = 0; i < FTableLockData.ItemCount; ++i) {
    ReadSessionEntry(i, entry);
    if (entry.Id == 0 || entry.EditRecNo != FromRecNo) continue;
    entry.EditRecNo = ToRecNo;
    WriteSessionEntry(i, entry);
    if (i == FSessionDataPos) FSessionLockData.EditRecNo = ToRecNo;
  }
}

// ---- table state ----

bool TDozLockFile::CheckUpdate() {
  EnterGuard guard(*this);
  return FChangeCount < FTableLockData.ChangeCount;
}

int16_t TDozLockFile::ReadLockWaiters() {
  EnterGuard guard(*this);
  return FTableLockData.LockWaiters;
}

void TDozLockFile::WriteIndexCount(int16_t IndexCount) {
  EnterGuard guard(*this);
  FTableLockData.IndexCount = IndexCount;
  WriteLockHeader();
}

void TDozLockFile::GetLockInfo(TDozTableUsage& TableUsage) {
  EnterGuard guard(*this);
  const TDozTableLockData& h = FTableLockData;
  TableUsage = TDozTableUsage();
  TableUsage.ItemCount = h.ItemCount;
  TableUsage.UserCount = h.SessionCount;
  TableUsage.ReadCount = h.ReadLocks;
  TableUsage.UpgradeCount = h.UpgradeLocks;
  TableUsage.WriteCount = h.WriteLocks;
  TableUsage.WaitCount = h.LockWaiters;
  TableUsage.WaitWriteCount = h.WriteWaiters;
  TableUsage.UpdateCount = static_cast<int32_t>(static_cast<uint32_t>(h.ChangeCount));
  const int64_t size = NetSize();
  TDozSessionLockData entry;
  for (int32_t i = 0; i < h.ItemCount && i < kMaxTableUsageUsers; ++i) {
    if (size < EntryPos(i) + kSessionEntryDataSize) break;
    ReadSessionEntry(i, entry);
    TDozUserInfo info;
    info.UserName = entry.Name;
    info.SessionNo = static_cast<int32_t>(static_cast<uint64_t>(entry.Id));
    info.Active = entry.Id != 0;
    info.LockKind = entry.TableLock == tltWrite     ? -1
                    : entry.TableLock <= tltUpgrade ? entry.TableLock
                                                    : 0;
    info.EditRecNo = i == FSessionDataPos ? FSessionLockData.EditRecNo : entry.EditRecNo;
    TableUsage.UserInfo.push_back(std::move(info));
  }
}

// ---- record moves ----

void TDozLockFile::AddRecordMove(int32_t FromRecNo, int32_t ToRecNo) {
  if (!FMovFile) RaiseEngineError(3, FMovFileName);
  uint8_t move[kRecordMoveSize];
  TdwMemory::WriteInt32(move, 0, ToRecNo);
  TdwMemory::WriteInt32(move, 4, FromRecNo);
  const int64_t end = FMovFile->Size();
  if (end < 0 || FMovFile->WriteNBytes(end, kRecordMoveSize, move, false) != 0)
    RaiseEngineError(3, FMovFileName);
  const int64_t size = FMovFile->Size();
  FMovePos = size >= 0 ? size : end + kRecordMoveSize;
}

bool TDozLockFile::ReadRecordMove(int32_t& FromRecNo, int32_t& ToRecNo) {
  if (!FMovFile) return false;
  const int64_t size = FMovFile->Size();
  if (size < 0) RaiseEngineError(2, FMovFileName);
  // A move still being appended is read on a later call.
  if (FMovePos + kRecordMoveSize > size) return false;
  uint8_t move[kRecordMoveSize];
  if (FMovFile->ReadNBytes(FMovePos, kRecordMoveSize, move, false) != 0)
    RaiseEngineError(2, FMovFileName);
  ToRecNo = TdwMemory::ReadInt32(move, 0);
  FromRecNo = TdwMemory::ReadInt32(move, 4);
  FMovePos += kRecordMoveSize;
  return true;
}

}  // namespace doz
