// DozBaseTable: transactions. While the session's isolation level is not tilNone every write
// of a table is appended to its redo log after the change is made; commit erases the log,
// roll-back replays it backwards through the ordinary record writes, and a log a dead session
// left behind is rolled back at the next open or by the session that finds it dead.
//
// Each append is followed by a flush of the table, so the files always hold every logged action
// but possibly the newest one; recovery checks that one against the files before replaying it.
#include <cstring>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozIndexFile.h"
#include "platform/os/OsFiles.h"

namespace doz {

namespace {

// Writes what the operating system holds of a file through to the disk. True also when the file
// cannot be opened for it (a handle that denies sharing, as an exclusive table's has: see the
// decisions); false when the write-through failed.
bool SyncFile(const String& Path) {
  const os::FileHandle handle = os::CreateFile(Path, os::kAccessRead,
                                               os::kShareRead | os::kShareWrite,
                                               os::CreateDisposition::OpenExisting);
  if (handle == os::kInvalidHandle) return true;
  const bool synced = os::FlushFile(handle);
  os::CloseFile(handle);
  return synced;
}

bool IsChainType(int16_t ColumnType) {
  return ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeBlob ||
         ColumnType == kColumnTypeWideMemo;
}

}  // namespace

std::unique_ptr<TDozRedoLog> TDozBaseTable::MakeRedoLog() {
  return std::make_unique<TDozRedoLog>(*GetIndexFileSystem(tikUser), GetRedoLogName(), FLevel,
                                       IsRelFile, GetRecordSize());
}

int16_t TDozBaseTable::StartRedoLog() {
  // A dead session's log must be rolled back before this session's log takes its name.
  RecoverIfHijacked();
  if (Temporary || FServices.IsolationLevel() == tilNone || FRedoLog) return 0;
  auto log = MakeRedoLog();
  if (log->NewFile() < 0) return Fail(3, {log->FileName()});
  FRedoLog = std::move(log);
  FRedoLogSynced = false;
  return 0;
}

bool TDozBaseTable::SyncsFiles() const {
  return FServices.DatabaseType() == dbtDbDirectory && FFileSystem;
}

// The log is closed (it keeps its file open unshared), synced and opened again at its end.
void TDozBaseTable::SyncRedoLog() {
  if (!SyncsFiles()) return;
  const String name = FRedoLog->FileName();
  FRedoLog->Close();
  const bool synced = SyncFile(FFileSystem->ExpandFileName(name));
  if (FRedoLog->Open() != 0 || !synced) throw CreateError(3, {name});
}

bool TDozBaseTable::SyncTableFiles() {
  if (!SyncsFiles()) return true;
  bool synced = SyncFile(FFileSystem->ExpandFileName(FFileName));
  if (FMemo) synced = SyncFile(FFileSystem->ExpandFileName(GetMemoFileName())) && synced;
  if (FBlob) synced = SyncFile(FFileSystem->ExpandFileName(GetBlobFileName())) && synced;
  for (int16_t i = 0; i <= FLastIndexNo; ++i)
    if (IndexIsOpen(static_cast<TDozIndexNo>(i)))
      synced = SyncFile(FFileSystem->ExpandFileName(IndexFileName(static_cast<TDozIndexNo>(i)))) &&
               synced;
  return synced;
}

void TDozBaseTable::FlushAfterLogAppend() {
  // The log is on the disk before the transaction's first change can reach the files.
  if (!FRedoLogSynced) {
    SyncRedoLog();
    FRedoLogSynced = true;
  }
  if (AfterLogAppendForTests) AfterLogAppendForTests();
  Flush(false);
}

void TDozBaseTable::LogModification(TDozTableActionKind Kind, int32_t RecordNo,
                                    const TDozBlobDataList& Blobs, const uint8_t* RecBuffer) {
  if (Temporary || FServices.IsolationLevel() == tilNone || !FRedoLog) return;
  switch (Kind) {
    case takInsert:
      FRedoLog->LogInsert(RecordNo);
      break;
    case takUpdate:
      FRedoLog->LogUpdate(RecordNo, RecBuffer, Blobs);
      break;
    case takDelete:
      FRedoLog->LogDelete(RecordNo, RecBuffer, Blobs);
      break;
    default:
      return;
  }
  FlushAfterLogAppend();
}

int16_t TDozBaseTable::CommitModifications() {
  if (!FRedoLog) return 0;
  // Every logged change reaches the disk before the log that could undo it goes; when it cannot,
  // the transaction stays open (its log kept) and the commit fails.
  if (Flush(false) < 0 || !SyncTableFiles()) return Fail(3, {FStdName});
  FRedoLog->Erase();
  FRedoLog.reset();
  return 0;
}

bool TDozBaseTable::NewestActionReachedFiles(TDozRedoLog& Log) {
  const int32_t recNo = Log.LastActionRecordNo();
  switch (Log.LastActionKind()) {
    case takInsert:
      return RecordExists(recNo);
    case takDelete: {
      if (!RecordExists(recNo)) return true;
      std::vector<uint8_t> current(static_cast<size_t>(GetRecordSize()));
      if (FDataFile->ReadRecord(recNo, current.data()) < 0) return true;
      return std::memcmp(current.data(), Log.LastActionRecBuffer(), current.size()) != 0;
    }
    default:
      return true;  // replaying an update that did not reach the files writes what is there
  }
}

int16_t TDozBaseTable::UndoModifications() {
  if (!FRedoLog) return 0;
  FRollingBack = true;
  std::unique_ptr<TDozRedoLog> log = std::move(FRedoLog);
  int16_t result = 0;
  const int32_t size = GetRecordSize();
  std::vector<uint8_t> logged(static_cast<size_t>(size));
  std::vector<uint8_t> current(static_cast<size_t>(size));
  const bool recovering = FRecovering;
  bool newest = true;
  try {
    while (result >= 0 && log->ReadPriorAction()) {
      const int32_t recNo = log->LastActionRecordNo();
      if (newest && recovering && !NewestActionReachedFiles(*log)) {
        newest = false;
        continue;
      }
      newest = false;
      switch (log->LastActionKind()) {
        case takInsert:
          result = ReadRecord(recNo, current.data());
          if (result >= 0) result = DeleteRecord(current.data(), recNo);
          break;
        case takUpdate: {
          std::memcpy(logged.data(), log->LastActionRecBuffer(), logged.size());
          result = ReadRecord(recNo, current.data());
          if (result < 0) break;
          // The old values are written over the chains the record holds now.
          for (int16_t no = 1; no <= GetColumnCount(); ++no) {
            if (!IsChainType(GetDataType(no))) continue;
            int32_t block = 0;
            GetBlockIdx(current.data(), no, block);
            SetBlockIdx(logged.data(), no, block);
          }
          result = ReplaceRecord(logged.data(), current.data(), log->LastActionBlobs(), recNo);
          break;
        }
        case takDelete: {
          std::memcpy(logged.data(), log->LastActionRecBuffer(), logged.size());
          for (int16_t no = 1; no <= GetColumnCount(); ++no)
            if (IsChainType(GetDataType(no))) SetBlockIdx(logged.data(), no, 0);
          // No record holds the number when the file deletes in place or the last one went.
          if (FDataFile->CanDelete() || GetRecordCount() < recNo) {
            const int32_t appended = AppendRecord(logged.data(), log->LastActionBlobs());
            result = appended < 0 ? static_cast<int16_t>(appended) : 0;
            break;
          }
          result = ReadRecord(recNo, current.data());
          if (result < 0) break;
          ReplaceRecord(logged.data(), current.data(), log->LastActionBlobs(), recNo);
          const int32_t appended = AppendRecord(current.data(), TDozBlobDataList());
          result = appended < 0 ? static_cast<int16_t>(appended) : 0;
          break;
        }
        default:
          break;
      }
    }
  } catch (const EDozEngine& E) {
    result = Caught(E);
  }
  Flush(false);
  log->Erase();
  FRollingBack = false;
  return result;
}

int16_t TDozBaseTable::RecoverFromRedoLog() {
  if (!GetActive() || FRedoLog) return 0;
  auto log = MakeRedoLog();
  if (log->Open() != 0) return 0;
  FRedoLog = std::move(log);
  const TDozIsolationLevel level = FServices.IsolationLevel();
  FServices.SetIsolationLevel(tilNone);
  FRecovering = true;
  const int16_t result = UndoModifications();
  FRecovering = false;
  FServices.SetIsolationLevel(level);
  return result;
}

void TDozBaseTable::RecoverIfHijacked() {
  if (!FRecoveryPending || FRollingBack || !GetActive()) return;
  FRecoveryPending = false;
  RecoverFromRedoLog();
}

int16_t TDozBaseTable::BeginRead(bool Wait) {
  int16_t result = FLocking.BeginRead(Wait);
  if (result < 0 || !FRecoveryPending || FRollingBack) return result;
  // The roll-back writes, which a read lock would not let it: the lock is taken again after.
  FLocking.EndRead();
  RecoverIfHijacked();
  return FLocking.BeginRead(Wait);
}

int16_t TDozBaseTable::BeginUpgrade(bool Wait) {
  const int16_t result = FLocking.BeginUpgrade(Wait);
  if (result >= 0) RecoverIfHijacked();
  return result;
}

int16_t TDozBaseTable::BeginWrite(bool Wait) {
  const int16_t result = FLocking.BeginWrite(Wait);
  if (result >= 0) RecoverIfHijacked();
  return result;
}

int16_t TDozBaseTable::BeginExclusive() {
  const int16_t result = FLocking.BeginExclusive();
  if (result >= 0) RecoverIfHijacked();
  return result;
}

}  // namespace doz
