// DozBaseTable: the write roads (append, replace, delete, clear), reading and initializing
// records, record ids, memo and blob values and calculated columns.
#include "engine/storage/DozBaseTable.h"

#include <cstring>
#include <vector>

#include "engine/foundation/DozData.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwLocale.h"
#include "engine/storage/DozHeapDataFile.h"

namespace doz {

namespace {

// Ends a lock taken by a Begin operation when it goes out of scope.
class LockScope {
 public:
  using TEnd = int16_t (TDozBaseTable::*)();
  LockScope(TDozBaseTable& Table, TEnd End, bool Active = true)
      : FTable(Table), FEnd(End), FActive(Active) {}
  ~LockScope() {
    if (FActive) (FTable.*FEnd)();
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;
  void Release() {
    if (FActive) (FTable.*FEnd)();
    FActive = false;
  }

 private:
  TDozBaseTable& FTable;
  TEnd FEnd;
  bool FActive;
};

}  // namespace

// ---- reading and initializing ----

int16_t TDozBaseTable::ReadRecord(int32_t RecNo, uint8_t* RecBuffer) {
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  LockScope lock(*this, &TDozBaseTable::EndRead);
  if (!GetActive()) return Fail(19, {FStdName});
  const int16_t result = FDataFile->ReadRecord(RecNo, RecBuffer);
  return result;
}

int16_t TDozBaseTable::ReadRecordLocked(int32_t RecNo, uint8_t* RecBuffer) {
  if (!TDozBaseTable::GetActive()) return Fail(19, {FStdName});  // no virtual call per record
  return FDataFile->ReadRecord(RecNo, RecBuffer);
}

int16_t TDozBaseTable::InitRecord(uint8_t* RecBuffer, bool Preset) {
  std::memset(RecBuffer, 0, static_cast<size_t>(GetRecordSize()));
  for (int16_t no = 1; no <= GetColumnCount(); ++no) {
    const TDozColumnDef* def = GetColumnDef(no);
    if (def->Nullable()) continue;
    TDozTimeStamp stamp{};
    stamp.Date = kFirstPackedDate;
    stamp.Time = 0;
    if (def->ColumnType() == kColumnTypeDate)
      SetInt32(RecBuffer, no, kFirstPackedDate, false);
    else if (def->ColumnType() == kColumnTypeTimeStamp)
      SetTimeStamp(RecBuffer, no, stamp, false);
  }
  if (Preset && FRecordIdFieldNo > 0) return SetAutoNum(RecBuffer);
  return 0;
}

bool TDozBaseTable::PresetOnlyFillsBuffer() const {
  // As PresetRecord calls them: InitRecord draws an id only for a record-id column, and the
  // calculations run only for a column calculated for one of these purposes.
  TDozCalculationPurposes purposes;
  purposes.set(clpInitialization).set(clpAppending).set(clpUpdating);
  return FRecordIdFieldNo <= 0 && !HasCalculationPurpose(purposes);
}

// ---- record ids ----

int16_t TDozBaseTable::SetAutoNum(uint8_t* RecBuffer) {
  if (FRecordIdFieldNo <= 0) return Fail(64, {FStdName});
  if ((FRights & kRightsInsert) == 0) return Fail(160, {FStdName});
  const int16_t locked = FAppendRun ? FLocking.TakeWriteError() : BeginWrite(true);
  if (locked < 0) return locked;
  LockScope lock(*this, &TDozBaseTable::EndWrite, !FAppendRun);
  try {
    const int32_t id = FDataFile->ObtainNewRecordId();
    SetRecordId(RecBuffer, id);
    return 0;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

int16_t TDozBaseTable::AdjustRecordId(const uint8_t* RecBuffer) {
  int32_t id = 0;
  if (FRecordIdFieldNo <= 0 || GetRecordId(RecBuffer, id) < 0) return 0;
  try {
    if (id >= FDataFile->ReadNextRecordId()) FDataFile->WriteNextRecordId(TDozDataFile::CounterAfter(id));
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
  return 0;
}

void TDozBaseTable::CancelAutoNum(int32_t RecordId) {
  if (FRecordIdFieldNo <= 0 || (!FAppendRun && BeginWrite(true) < 0)) return;
  LockScope lock(*this, &TDozBaseTable::EndWrite, !FAppendRun);
  try {
    FDataFile->RevokeRecordId(RecordId);
  } catch (const EDozEngine& E) {
    Caught(E);
  }
}

int32_t TDozBaseTable::ReadNextRecordId() {
  if (!GetActive()) return 0;
  try {
    return FDataFile->ReadNextRecordId();
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

int16_t TDozBaseTable::SetNextRecordId(int32_t Value) {
  if (Value < 1) return Fail(81, {IntToStr(Value), String(u"record id"), String(u"1"),
                                  IntToStr(TDozDataFile::kLastRecordId)});
  const int16_t locked = BeginWrite(true);
  if (locked < 0) return locked;
  LockScope lock(*this, &TDozBaseTable::EndWrite);
  try {
    return FDataFile->WriteNextRecordId(Value);
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

// ---- memo and blob values ----

int32_t TDozBaseTable::GetMemoLength(int16_t, int32_t BlockIdx) {
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  LockScope lock(*this, &TDozBaseTable::EndRead);
  if (!FMemo) return Fail(31, {GetMemoFileName()});
  return FMemo->CalcMemoLength(BlockIdx);
}

int32_t TDozBaseTable::GetBlobLength(int16_t, int32_t BlockIdx) {
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  LockScope lock(*this, &TDozBaseTable::EndRead);
  if (!FBlob) return Fail(111, {GetBlobFileName()});
  return FBlob->CalcBlobLength(BlockIdx);
}

int16_t TDozBaseTable::GetBlobType(int16_t, int32_t BlockIdx) {
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  LockScope lock(*this, &TDozBaseTable::EndRead);
  if (!FBlob) return Fail(111, {GetBlobFileName()});
  return static_cast<int16_t>(FBlob->ReadBlobType(BlockIdx));
}

int16_t TDozBaseTable::ReadMemoString(int16_t, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                                      AnsiString& MemoStr) {
  MemoStr.clear();
  if (!FMemo) return Fail(31, {GetMemoFileName()});
  const int16_t result = FMemo->ReadMemo(BlockIdx, MemoStr, MaxLen, SupressCrLf);
  return result < 0 ? Fail(static_cast<int16_t>(-result), {FStdName}) : result;
}

int16_t TDozBaseTable::ReadBlobData(int16_t, int32_t BlockIdx, AnsiString& BlobData) {
  BlobData.clear();
  if (!FBlob) return Fail(111, {GetBlobFileName()});
  const int16_t result = FBlob->ReadString(BlockIdx, BlobData);
  return result < 0 ? Fail(static_cast<int16_t>(-result), {FStdName}) : result;
}

int16_t TDozBaseTable::ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, String& BlobData) {
  AnsiString bytes;
  const int16_t result = ReadBlobData(FieldNo, BlockIdx, bytes);
  if (result < 0) {
    BlobData = u"Error in Blob";
    return result;
  }
  BlobData.assign(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < BlobData.size(); ++i)
    BlobData[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return result;
}

// A failed write may already have freed the old chain: the field then points at nothing rather
// than into the free list.
int16_t TDozBaseTable::StoreChain(uint8_t* ARecordPtr, int32_t FieldNo, bool IsMemo,
                                  const void* Data, int32_t Size) {
  const int16_t field = static_cast<int16_t>(FieldNo);
  int32_t block = 0;
  GetBlockIdx(ARecordPtr, field, block);
  int32_t result = 0;
  if (IsMemo) {
    if (!FMemo) return Fail(31, {GetMemoFileName()});
    result = FMemo->WriteString(block, AnsiString(static_cast<const char*>(Data),
                                                  static_cast<size_t>(Size)));
  } else {
    if (!FBlob) return Fail(111, {GetBlobFileName()});
    result = FBlob->WriteData(block, Data, Size);
  }
  if (result < 0) {
    SetBlockIdx(ARecordPtr, field, 0);
    return Fail(static_cast<int16_t>(-result), {GetName()});
  }
  return SetBlockIdx(ARecordPtr, field, result);
}

int16_t TDozBaseTable::WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo,
                                       const AnsiString& MemoStr) {
  return StoreChain(ARecordPtr, FieldNo, true, MemoStr.data(), static_cast<int32_t>(MemoStr.size()));
}

int16_t TDozBaseTable::WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo,
                                     const AnsiString& BlobData) {
  return StoreChain(ARecordPtr, FieldNo, false, BlobData.data(),
                    static_cast<int32_t>(BlobData.size()));
}

int16_t TDozBaseTable::WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo,
                                         const String& BlobData) {
  std::vector<uint8_t> bytes(BlobData.size() * 2);
  for (size_t i = 0; i < BlobData.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(BlobData[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(BlobData[i] >> 8);
  }
  return StoreChain(ARecordPtr, FieldNo, false, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TDozBaseTable::GetBlobDataList(const uint8_t* RecBuffer, TDozBlobDataList& List,
                                    const TDozBlobDataList* Listed) {
  List.assign(static_cast<size_t>(GetColumnCount()), TDozBlobData{});
  for (int16_t no = 1; no <= GetColumnCount(); ++no) {
    const int16_t type = GetDataType(no);
    if (!IsChainColumnType(type)) continue;
    if (Listed) {
      bool listed = false;
      for (const TDozBlobData& item : *Listed) listed = listed || item.FieldNo == no;
      if (!listed) continue;
    }
    TDozBlobData& entry = List[static_cast<size_t>(no - 1)];
    entry.FieldNo = no;
    int32_t block = 0;
    GetBlockIdx(RecBuffer, no, block);
    if (block <= 0) continue;
    if (type == kColumnTypeMemo)
      ReadMemoString(no, block, -1, false, entry.AnsiData);
    else if (type == kColumnTypeBlob)
      ReadBlobData(no, block, entry.AnsiData);
    else
      ReadBlobDataWide(no, block, entry.WideData);
  }
}

int16_t TDozBaseTable::WriteBlobs(uint8_t* RecBuffer, const TDozBlobDataList& List) {
  for (const TDozBlobData& item : List) {
    if (item.FieldNo <= 0) continue;
    int16_t result = 0;
    switch (GetDataType(static_cast<int16_t>(item.FieldNo))) {
      case kColumnTypeMemo:
        result = WriteMemoString(RecBuffer, item.FieldNo, item.AnsiData);
        break;
      case kColumnTypeBlob:
        result = WriteBlobData(RecBuffer, item.FieldNo, item.AnsiData);
        break;
      case kColumnTypeWideMemo:
        result = WriteBlobDataWide(RecBuffer, item.FieldNo, item.WideData);
        break;
      default:
        break;
    }
    if (result < 0) return result;
  }
  return 0;
}

// ---- checks before a write ----

int16_t TDozBaseTable::CheckConstraints(const uint8_t* RecBuffer) {
  for (int32_t k = 0; k < FChecks.Count(); ++k) {
    TDozCheckDef* check = GetConstraint(k);
    if (!check->Condition()) continue;
    try {
      if (!check->Condition()->Admits(FRltnIdx, RecBuffer))
        return Fail(167, {check->Condition()->Source()});
    } catch (const EDozEngine& E) {
      return Caught(E);
    }
  }
  return 0;
}

int16_t TDozBaseTable::CheckIntegrityRules(const uint8_t* RecBuffer) {
  if (!OnCheckReferentialIntegrity) return 0;
  for (int32_t k = 0; k < FForeignKeyDefs.Count(); ++k) {
    const int16_t result = OnCheckReferentialIntegrity(*this, *FForeignKeyDefs.GetItem(k), RecBuffer);
    if (result < 0) return result;
  }
  return 0;
}

void TDozBaseTable::RemoveRecordTraces(const uint8_t* RecBuffer, int32_t RecNo,
                                       const TDozBlobDataList& Blobs) {
  const int16_t savedCode = FServices.LastErrorCode();
  const String savedMsg = FServices.LastErrorMsg();
  for (int16_t i = 0; RecNo > 0 && i <= FLastIndexNo; ++i) {
    const TDozIndexNo no = static_cast<TDozIndexNo>(i);
    if (IndexIsOpen(no)) DeleteKey(no, RecBuffer, RecNo);
  }
  std::vector<uint8_t> copy(RecBuffer, RecBuffer + GetRecordSize());
  for (const TDozBlobData& item : Blobs) {
    const int16_t no = static_cast<int16_t>(item.FieldNo);
    if (no <= 0 || no > GetColumnCount() || !IsChainColumnType(GetDataType(no))) continue;
    int32_t block = 0;
    GetBlockIdx(copy.data(), no, block);
    if (block > 0) StoreChain(copy.data(), no, GetDataType(no) == kColumnTypeMemo, nullptr, 0);
  }
  FServices.StoreLastError(savedCode, savedMsg);
}

// ---- the write roads ----

bool TDozBaseTable::RecordExists(int32_t RecNo) {
  if (!GetActive() || RecNo < 1) return false;
  if (!FDataFile->CanDelete()) return RecNo <= GetRecordCount();
  std::vector<uint8_t> probe(static_cast<size_t>(GetRecordSize()));
  return FDataFile->ReadRecord(RecNo, probe.data()) >= 0;
}

// A heap file appends at RecordCount + 1; a B+ tree data file keeps a record under its id.
int32_t TDozBaseTable::NewRecordNo(const uint8_t* RecBuffer) {
  if (!FDataFile->CanDelete()) return GetRecordCount() + 1;
  int32_t id = 0;
  GetRecordId(RecBuffer, id);
  return id;
}

int16_t TDozBaseTable::BeginAppendRun() {
  if (FAppendRun) {
    ++FAppendRunDepth;
    return 0;
  }
  if (BeginUpgrade(true) < 0) return static_cast<int16_t>(-FServices.LastErrorCode());
  if (BeginWrite(true) < 0) {
    const int16_t failed = static_cast<int16_t>(-FServices.LastErrorCode());
    EndUpgrade();
    return failed;
  }
  FAppendRun = true;
  if (auto* heap = HeapDataFile()) heap->DeferRecordCount();
  try {
    FDataFile->DeferNextRecordId();
  } catch (const EDozEngine& E) {
    EndAppendRun();
    return Caught(E);
  }
  return 0;
}

int16_t TDozBaseTable::EndAppendRun() {
  if (!FAppendRun) return 0;
  if (FAppendRunDepth > 0) {
    --FAppendRunDepth;
    return 0;
  }
  FAppendRun = false;
  int16_t result = 0;
  try {
    result = FDataFile->StoreDeferredNextRecordId();
    if (auto* heap = HeapDataFile()) {
      const int16_t counted = heap->StoreDeferredRecordCount();
      if (result == 0) result = counted;
    }
  } catch (const EDozEngine& E) {
    result = Caught(E);
  }
  EndWrite();
  EndUpgrade();
  return result;
}

int32_t TDozBaseTable::AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) {
  if (FAppendRun) {
    if (const int16_t failed = FLocking.TakeWriteError(); failed < 0) return failed;
    const int32_t appended = AppendUnderLocks(RecBuffer, Blobs);
    const int16_t between = FLocking.BetweenOperations();
    return appended < 0 || between >= 0 ? appended : between;
  }
  return AppendUnderLocks(RecBuffer, Blobs);
}

int32_t TDozBaseTable::AppendUnderLocks(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) {
  const bool bracket = !FAppendRun;
  try {
    if (bracket && BeginUpgrade(true) < 0) throw CreateRecordedError();
    LockScope upgrade(*this, &TDozBaseTable::EndUpgrade, bracket);
    if (!FDataFile->CanAppend()) throw CreateError(171, {GetFullName()});
    int32_t recNo = 0;
    if (!FRollingBack) {
      recNo = NewRecordNo(RecBuffer);
      if (CheckUniqueKeys(RecBuffer, recNo) < 0 || CheckConstraints(RecBuffer) < 0 ||
          CheckIntegrityRules(RecBuffer) < 0)
        throw CreateRecordedError();
    }
    if (bracket && BeginWrite(true) < 0) throw CreateRecordedError();
    LockScope write(*this, &TDozBaseTable::EndWrite, bracket);
    // Taken under the write lock: a roll-back of a dead session's log may have run meanwhile.
    // A run of appends held the write lock already when the number above was taken.
    if (bracket || FRollingBack) recNo = NewRecordNo(RecBuffer);
    if (WriteBlobs(RecBuffer, Blobs) < 0) {
      RemoveRecordTraces(RecBuffer, 0, Blobs);
      throw CreateRecordedError();
    }
    if (AddRecordToIndexes(RecBuffer, recNo) < 0) {
      RemoveRecordTraces(RecBuffer, 0, Blobs);
      throw CreateRecordedError();
    }
    // A fill's appends leave the header's record count to the fill's end (each would write it
    // anew); a flush on the way writes it first, as for any put-off count. Put off from the
    // fill's first append, when the write lock (and the flush that comes with it) is taken. A
    // run of appends that puts the count off itself ends that deferral at its own end.
    if (!FFillIndexes.empty() && !FAppendRun && recNo == 1)
      if (auto* heap = HeapDataFile()) heap->DeferRecordCount();
    const int32_t inserted = FDataFile->InsertRecord(RecBuffer);
    if (inserted < 0) {
      // The record is not stored: neither are its index entries and block chains.
      RemoveRecordTraces(RecBuffer, recNo, Blobs);
      throw CreateRecordedError();
    }
    if (!FGatheredEntries.empty()) GatherEntries(RecBuffer, inserted);
    if (!FFullTextIndexes.empty()) {
      const std::vector<TDozBlobDataList> texts = FullTextTexts(RecBuffer);
      FeedFullTextIndexes({{&texts, inserted, true}});
    }
    NotifyRecordAppended();
    if (OnRecordChange) OnRecordChange(mtAppend, inserted);
    LogModification(takInsert, inserted, TDozBlobDataList(), nullptr);
    return inserted;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

int16_t TDozBaseTable::ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                                     const TDozBlobDataList& Blobs, int32_t RecNo) {
  if ((FRights & kRightsModify) == 0) return Fail(160, {GetFullName()});
  // A change other than an append ends a fill: its indexes are built first.
  if (!FFillIndexes.empty()) {
    if (const int16_t built = EndAppendFill(); built < 0) return built;
  }
  try {
    if (BeginUpgrade(true) < 0) throw CreateRecordedError();
    LockScope upgrade(*this, &TDozBaseTable::EndUpgrade);
    if (!FRollingBack) {
      if (CheckUniqueKeys(RecBuffer, RecNo) < 0 || CheckConstraints(RecBuffer) < 0 ||
          CheckIntegrityRules(RecBuffer) < 0)
        throw CreateRecordedError();
      if (OnExecuteUpdateIntegrityRules &&
          OnExecuteUpdateIntegrityRules(*this, RecBuffer, OrigRecBuffer, true) < 0)
        throw CreateRecordedError();
    }
    TDozBlobDataList former;
    if (FServices.IsolationLevel() != tilNone) GetBlobDataList(OrigRecBuffer, former, &Blobs);
    if (BeginWrite(true) < 0) throw CreateRecordedError();
    LockScope write(*this, &TDozBaseTable::EndWrite);
    // The former words are read before the new memo and blob values replace theirs.
    const std::vector<TDozBlobDataList> formerTexts = FullTextTexts(OrigRecBuffer);
    if (WriteBlobs(RecBuffer, Blobs) < 0) throw CreateRecordedError();
    if (FDataFile->WriteRecord(RecNo, RecBuffer) < 0) throw CreateRecordedError();
    if (!FFullTextIndexes.empty()) {
      const std::vector<TDozBlobDataList> texts = FullTextTexts(RecBuffer);
      FeedFullTextIndexes({{&formerTexts, RecNo, false}, {&texts, RecNo, true}});
    }
    // The record is written whatever the indexes say; a failed index update is still reported.
    const int16_t indexes = ReplaceRecordToIndexes(RecBuffer, OrigRecBuffer, RecNo);
    NotifyRecordChanged(RecNo);
    if (OnRecordChange) OnRecordChange(mtEdit, RecNo);
    LogModification(takUpdate, RecNo, former, OrigRecBuffer);
    if (!FRollingBack && OnExecuteUpdateIntegrityRules &&
        OnExecuteUpdateIntegrityRules(*this, RecBuffer, OrigRecBuffer, false) < 0)
      throw CreateRecordedError();
    return indexes;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

int16_t TDozBaseTable::DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) {
  if (!FFillIndexes.empty()) {
    if (const int16_t built = EndAppendFill(); built < 0) return built;
  }
  try {
    if (BeginUpgrade(true) < 0) throw CreateRecordedError();
    LockScope upgrade(*this, &TDozBaseTable::EndUpgrade);
    if (!RecordExists(RecNo)) throw CreateError(19, {FStdName});
    if (CheckEdit(RecNo, nullptr) < 0) throw CreateRecordedError();
    EndEdit(RecNo);
    if (!FRollingBack && OnExecuteDeleteIntegrityRules &&
        OnExecuteDeleteIntegrityRules(*this, nullptr, RecBuffer, true) < 0)
      throw CreateRecordedError();
    TDozBlobDataList former;
    if (FServices.IsolationLevel() != tilNone) GetBlobDataList(RecBuffer, former, nullptr);
    if (BeginWrite(true) < 0) throw CreateRecordedError();
    LockScope write(*this, &TDozBaseTable::EndWrite);
    const std::vector<TDozBlobDataList> deletedTexts = FullTextTexts(RecBuffer);
    std::vector<TDozBlobDataList> movedTexts;
    std::vector<uint8_t> emptied(RecBuffer, RecBuffer + GetRecordSize());
    for (int16_t no = 1; no <= GetColumnCount(); ++no) {
      if (!IsChainColumnType(GetDataType(no))) continue;
      if (StoreChain(emptied.data(), no, GetDataType(no) == kColumnTypeMemo, nullptr, 0) < 0)
        throw CreateRecordedError();
    }
    for (int16_t i = 0; i <= FLastIndexNo; ++i) {
      const TDozIndexNo no = static_cast<TDozIndexNo>(i);
      if (!GetIndexFile(no) || !CheckIndexOpen(no, false)) continue;
      if (DeleteKey(no, RecBuffer, RecNo) < 0) throw CreateRecordedError();
    }
    const int32_t last = GetRecordCount();
    const bool movesLast = !FDataFile->CanDelete() && RecNo < last;
    if (movesLast) {
      uint8_t* moved = FRecBuffer.get();
      if (FDataFile->ReadRecord(last, moved) < 0) throw CreateRecordedError();
      for (int16_t i = 0; i <= FLastIndexNo; ++i) {
        const TDozIndexNo no = static_cast<TDozIndexNo>(i);
        if (!GetIndexFile(no) || !CheckIndexOpen(no, true)) continue;
        if (DeleteKey(no, moved, last) < 0 || AddKey(no, moved, RecNo) < 0)
          throw CreateRecordedError();
      }
      if (FDataFile->WriteRecord(RecNo, moved) < 0) throw CreateRecordedError();
      movedTexts = FullTextTexts(moved);
    }
    const int16_t deleted = FDataFile->DeleteRecord(RecNo);
    if (deleted < 0) throw CreateError(static_cast<int16_t>(-deleted), {GetName()});
    if (!FFullTextIndexes.empty()) {
      // The last record's words move with it into the gap.
      if (movesLast)
        FeedFullTextIndexes({{&deletedTexts, RecNo, false},
                             {&movedTexts, last, false},
                             {&movedTexts, RecNo, true}});
      else
        FeedFullTextIndexes({{&deletedTexts, RecNo, false}});
    }
    LogModification(takDelete, RecNo, former, RecBuffer);
    if (!FRollingBack && OnExecuteDeleteIntegrityRules)
      OnExecuteDeleteIntegrityRules(*this, nullptr, RecBuffer, false);
    const int32_t count = GetRecordCount();
    // A file that deletes in place moves no record into the gap.
    NotifyRecordMoved(RecNo, movesLast ? count + 1 : 0);
    if (OnRecordChange) OnRecordChange(mtDelete, RecNo);
    if (movesLast) {
      if (TDozLockFile* lockFile = FLocking.LockFile()) {
        SwitchEdit(count + 1, RecNo);
        TDozTableLocking::MutexGuard section(FLocking);
        lockFile->AddRecordMove(count + 1, RecNo);
      }
    }
    return 0;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

int32_t TDozBaseTable::ClearDat() {
  // Emptying the files keeps no undo: inside a transaction a roll-back (or a process killed
  // before the commit) would undo the transaction's other changes and leave the table empty, its
  // committed records gone. There each record is deleted as a DELETE does, from the last (none
  // moves), each logged, so that the emptying goes or stays with the transaction.
  if (!Temporary && FServices.IsolationLevel() != tilNone) return DeleteEveryRecord();
  const int16_t locked = BeginWrite(true);
  if (locked < 0) return locked;
  LockScope write(*this, &TDozBaseTable::EndWrite);
  try {
    // What was changed before goes first, so that a failed flush of the emptying drops the
    // emptying alone.
    if (const int16_t before = Flush(false); before < 0) {
      FLocking.SetWriteError(0);  // answered now
      return before;
    }
    const int32_t count = GetRecordCount();
    FDataFile->Clear();
    if (FRecordIdFieldNo > 0) FDataFile->WriteNextRecordId(1);
    if (FMemo) FMemo->Empty();
    if (FBlob) FBlob->Empty();
    // The emptied indexes are built in the page cache, and one flush writes them with the
    // emptied files through the journal: a power cut leaves the table whole before or after.
    const int16_t rebuilt = RegenIndex(nullptr, true);
    if (const int16_t flushed = Flush(false); flushed < 0) {
      // Not emptied: answered so, nothing of it may reach the files later (the next flush
      // would write the held writes of this one), and the table reads its files again.
      FHeldBatch = TDozWriteBatch();
      Undo();
      NotifyRelationChanged();
      FLocking.SetWriteError(0);  // answered now
      return flushed;
    }
    NotifyRelationEmptied();
    return rebuilt < 0 ? rebuilt : count;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

int32_t TDozBaseTable::DeleteEveryRecord() {
  const int16_t locked = BeginWrite(true);
  if (locked < 0) return locked;
  LockScope write(*this, &TDozBaseTable::EndWrite);
  std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
  int32_t deleted = 0;
  // The last record each time: a heap file moves none then, and a B+ tree file's numbers are
  // its records' ids.
  for (int32_t no = FDataFile->GetLastRecordNo(), former = 0; no >= 1 && no != former;
       former = no, no = FDataFile->GetLastRecordNo()) {
    if (const int16_t read = ReadRecord(no, record.data()); read < 0) return read;
    if (const int16_t gone = DeleteRecord(record.data(), no); gone < 0) return gone;
    ++deleted;
  }
  return deleted;
}

// ---- calculated columns ----

int16_t TDozBaseTable::BerechneFormeln(uint8_t* ARecordPtr, TDozCalculationPurposes Purposes) {
  if (!HasCalculationPurpose(Purposes)) return 0;
  const int32_t size = GetRecordSize();
  std::vector<uint8_t> copy(ARecordPtr, ARecordPtr + size);
  const bool presetting = Purposes.test(clpInitialization);
  TDozRltnIdxSet used;
  used.set(static_cast<size_t>(FRltnIdx & 0xFF));
  std::vector<int16_t> columns;
  try {
    for (int16_t no = 1; no <= GetColumnCount(); ++no) {
      TDozColumnDef* def = GetColumnDef(no);
      if ((def->CalculationPurposes() & Purposes).none() || !def->Calculation()) continue;
      TDozCalculation* calc = def->Calculation();
      calc->Unprepare();
      calc->SetTargetType(def->DataType);
      calc->Prepare(FRltnIdx, TDozPrepareOptions());
      used |= calc->UsedRelations();
      // A whole number goes into any integer column, as a value a row is given does: a literal
      // is a BIGINT, so «k INTEGER DEFAULT 7» would refuse every row. The write checks the
      // column's range (error 81). A text goes into any text column as an assignment puts it
      // there (a wide text into a VARCHAR through the code page), so «c VARCHAR(10) SET
      // LOWER(w)» over a VARWCHAR w takes its rows.
      const TDozDataType* result = calc->ResultType();
      if (!result || (!TDozDataType::CanConvert(*result, *def->DataType, false) &&
                      !(result->IsIntegerType() && def->DataType->IsIntegerType()) &&
                      !(result->IsStringType() && def->DataType->IsStringType()))) {
        const String from = result ? result->SqlName() : String();
        throw CreateError(44, {from + u"->" + def->DataType->SqlName()});
      }
      columns.push_back(no);
    }
    IDozCatalog* catalog = SessionCatalog(FServices);
    TDozRltnIdxSet others = used;
    others.reset(static_cast<size_t>(FRltnIdx & 0xFF));
    const bool readOthers = others.any() && catalog;
    if (readOthers && catalog->WaitReadFiles(others) < 0) throw CreateRecordedError();
    struct EndReads {
      IDozCatalog* Catalog;
      const TDozRltnIdxSet& Set;
      bool Active;
      ~EndReads() {
        if (Active) Catalog->EndReadFiles(Set);
      }
    } endReads{catalog, others, readOthers};
    for (int16_t pass = 0; pass < GetColumnCount(); ++pass) {
      bool changed = false;
      for (int16_t no : columns) {
        TDozColumnDef* def = GetColumnDef(no);
        TDozDataValue value;
        def->Calculation()->Calculate(FRltnIdx, ARecordPtr, value);
        const TDozDataType& type = *def->Calculation()->ResultType();
        // A new record's preset holds no given value yet: a calculation over them is NULL there,
        // which a NOT NULL calculated column («x INTEGER NOT NULL SET a + 1») would refuse before
        // any row could give its values. The column stays empty; the write calculates it again
        // and refuses a NULL then.
        const TDozCalculationPurposes purposes = def->CalculationPurposes();
        const bool again = purposes.test(clpAppending) || purposes.test(clpUpdating);
        if (presetting && again && !def->Nullable() && type.IsNull(value)) continue;
        // A null result for a column that takes none is refused by PutValue (error 47).
        if (PutValue(ARecordPtr, no, value, type) < 0)
          throw CreateRecordedError();
        String now, before;
        GetAsStringW(ARecordPtr, no, now);
        GetAsStringW(copy.data(), no, before);
        changed = changed || now != before;
      }
      if (!changed) break;
      std::memcpy(copy.data(), ARecordPtr, static_cast<size_t>(size));
    }
    return 0;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

}  // namespace doz
