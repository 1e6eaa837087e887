// DozRedoLog: the redo log of a table's transaction.
#include "engine/storage/DozRedoLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <utility>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"

namespace doz {
namespace {

// Open mode of the log: read and write, not shared.
constexpr uint8_t kExclusiveReadWrite = 18;
// Tries of a deletion another process holds up, a millisecond apart.
constexpr int32_t kEraseTries = 50;
constexpr TDozLowFileRights kLogRights = 15;

// Kind and number before the payload, the length after it.
constexpr int32_t kActionHeadSize = 5;
constexpr int32_t kActionTailSize = 4;

// A table has at most 1000 columns; a field number above that is a damaged record.
constexpr int32_t kMaxLoggedFieldNo = 1000;

// Appends one action record to Out.
void PutAction(std::vector<uint8_t>& Out, TDozTableActionKind Kind, int32_t Number,
               const void* Payload, size_t PayloadSize) {
  constexpr size_t kLimit =
      static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kActionHeadSize;
  if (PayloadSize > kLimit) RaiseEngineError(3, u"action too large for the log");
  const size_t at = Out.size();
  Out.resize(at + kActionHeadSize + PayloadSize + kActionTailSize);
  uint8_t* p = Out.data() + at;
  TdwMemory::WriteUInt8(p, 0, Kind);
  TdwMemory::WriteInt32(p, 1, Number);
  if (PayloadSize > 0) std::memcpy(p + kActionHeadSize, Payload, PayloadSize);
  TdwMemory::WriteInt32(p, kActionHeadSize + static_cast<std::ptrdiff_t>(PayloadSize),
                        static_cast<int32_t>(kActionHeadSize + PayloadSize));
}

}  // namespace

String DozRedoLogFileName(const String& TableName, int32_t TableLevel, bool IsRel) {
  String dir, base, ext;
  SplitFileName(TableName, dir, base, ext);
  return dir + base + (TableLevel >= 6 ? u".tdbr" : IsRel ? u".rtr" : u".tra");
}

TDozRedoLog::TDozRedoLog(TdwFileSystem& FileSystem, const String& TableName, int32_t TableLevel,
                         bool IsRel, int32_t RecordSize)
    : FLogFile(std::make_unique<TdwFileSystemDozStream>(FileSystem)),
      FRecordSize(std::max(RecordSize, 0)),
      FLastActionRecBuffer(static_cast<size_t>(FRecordSize)) {
  FLogFile->SetFileName(DozRedoLogFileName(TableName, TableLevel, IsRel));
}

TDozRedoLog::~TDozRedoLog() {
  FLogFile->Close();
}

// ---- opening and closing ----

int16_t TDozRedoLog::NewFile() {
  NewInMemory();
  return MakeFile();
}

void TDozRedoLog::NewInMemory() {
  FPosition = FWritten = kRedoLogHeaderSize;
  FPending.clear();
}

int16_t TDozRedoLog::MakeFile() {
  if (FHasFile) return 0;
  const int16_t result = FLogFile->Rewrite(FLogFile->FileName(), kExclusiveReadWrite, kLogRights);
  if (result != 0) return result;
  FHasFile = true;
  uint8_t head[kRedoLogHeaderSize];
  TdwMemory::WriteInt32(head, 0, static_cast<int32_t>(kRedoLogMagic));
  TdwMemory::WriteInt32(head, 4, 0);
  const int16_t written = FLogFile->WriteNBytes(0, kRedoLogHeaderSize, head, false);
  if (written == 0) return 0;
  // A file without its head is no log to an open: actions written after it could never be
  // rolled back. It goes, and the next write of actions makes it again.
  FLogFile->Close();
  FLogFile->Erase();
  FHasFile = false;
  return written;
}

int16_t TDozRedoLog::Open() {
  const int16_t result = FLogFile->Reset(FLogFile->FileName(), kExclusiveReadWrite);
  if (result != 0) return result;
  FHasFile = true;
  // A log cut inside its head holds no action: it is erased as empty.
  if (FLogFile->Size() < kRedoLogHeaderSize) {
    FLogFile->Close();
    FLogFile->Erase();
    return -2;
  }
  uint8_t head[kRedoLogHeaderSize];
  // The int32 0 after the magic is what stops a backward read: without it this is no log.
  if (FLogFile->ReadNBytes(0, kRedoLogHeaderSize, head, false) != 0 ||
      static_cast<uint32_t>(TdwMemory::ReadInt32(head, 0)) != kRedoLogMagic ||
      TdwMemory::ReadInt32(head, 4) != 0) {
    FLogFile->Close();
    return -1;
  }
  const int64_t size = FLogFile->Size();
  if (size < 0) return static_cast<int16_t>(size);
  // A write of actions cut short by a crash never reached the data: the log ends before it and
  // the rest is dropped. Damage further back is left for ReadPriorAction to report.
  FPosition = size;
  if (LastRecordIsWhole()) {
    // A crash right before a write's last byte (its first kind) leaves whole records behind a
    // kind that still marks them unwritten.
    const int64_t unfinished = UnfinishedWriteStart();
    if (unfinished >= 0) FPosition = unfinished;
  } else {
    // A crash earlier in a write leaves a filled last byte, and the records read forwards stop
    // at that write's marked first kind. A file grown but never written ends inside an
    // append: the log ends before the append the torn record belongs to.
    const int64_t wholeEnd = WholePrefixEnd();
    if (wholeEnd < 0) {
      // Which records are whole cannot be told: a guess could undo changes that never were, or
      // keep some that were made. The log stays as it is.
      FLogFile->Close();
      RaiseDamaged();
    }
    FPosition = TornAppendStart(wholeEnd);
  }
  if (FPosition < size) {
    const int16_t cut = FLogFile->Cut(FPosition);
    if (cut != 0) return cut;
  }
  FWritten = FPosition;
  FPending.clear();
  return 0;
}

bool TDozRedoLog::LastRecordIsWhole() {
  try {
    TActionHead head;
    return PriorRecord(FPosition, head) || FPosition == kRedoLogHeaderSize;
  } catch (const EDozEngine&) {
    return false;
  }
}

int64_t TDozRedoLog::UnfinishedWriteStart() {
  int64_t position = FPosition;
  try {
    TActionHead head;
    while (PriorRecord(position, head)) {
      if (head.Kind == kRedoLogUnwritten) return head.Start;
      position = head.Start;
    }
  } catch (const EDozEngine&) {
  }
  return -1;
}

int64_t TDozRedoLog::WholePrefixEnd() {
  // Read forwards, an action record's end is known for inserts, updates and deletes; a memo or
  // blob record (only after one of those) ends at some later int32 that equals its length so
  // far. Every way of reading the log is followed to where it cannot go on. They must all stop
  // at one place: a value's bytes that read as a record length followed by more records can
  // otherwise hide whole actions inside a value, or make one up.
  const int64_t size = FLogFile->Size();
  if (size <= kRedoLogHeaderSize || size > std::numeric_limits<int32_t>::max())
    return kRedoLogHeaderSize;
  std::vector<uint8_t> log(static_cast<size_t>(size));
  if (FLogFile->ReadNBytes(0, static_cast<int32_t>(size), log.data(), false) != 0)
    return kRedoLogHeaderSize;
  const auto lengthAt = [&](int64_t pos) {
    return TdwMemory::ReadInt32(log.data(), static_cast<std::ptrdiff_t>(pos));
  };
  struct TFrame {
    int64_t Pos;
    bool AfterRecord;  // follows an update, delete or memo record: memo records may come
    int64_t Scan;      // next end to try for a memo record; 0 before the first try
    bool GoesOn;       // a record was found after Pos
  };
  std::vector<TFrame> stack{{kRedoLogHeaderSize, false, 0, false}};
  std::set<std::pair<int64_t, bool>> seen;
  std::set<int64_t> ends;  // where a reading stops
  std::set<int64_t> marked;  // where one stops at a write's first kind not yet written
  const bool unfinished = log.back() == kRedoLogFill || log.back() == kRedoLogUnwritten;
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    const int64_t pos = frame.Pos;
    int64_t next = -1;
    bool after = false;
    if (pos + kActionHeadSize + kActionTailSize <= size) {
      const uint8_t kind = log[static_cast<size_t>(pos)];
      const int32_t number = TdwMemory::ReadInt32(log.data(), static_cast<std::ptrdiff_t>(pos + 1));
      if (kind <= takDelete && frame.Scan == 0) {
        const int64_t length = kActionHeadSize + (kind == takInsert ? 0 : FRecordSize);
        if (pos + length + kActionTailSize <= size && lengthAt(pos + length) == length) {
          next = pos + length + kActionTailSize;
          after = kind != takInsert;
        }
      } else if ((kind == takBlob || kind == takWideMemo) && frame.AfterRecord && number >= 1 &&
                 number <= kMaxLoggedFieldNo) {
        int64_t end = frame.Scan == 0 ? pos + kActionHeadSize + kActionTailSize : frame.Scan;
        for (; end <= size; ++end) {
          const int64_t length = end - kActionTailSize - pos;
          if (lengthAt(end - kActionTailSize) == length &&
              (kind == takBlob || (length - kActionHeadSize) % 2 == 0))
            break;
        }
        if (end <= size) {
          next = end;
          after = true;
          frame.Scan = end + 1;
        }
      }
    }
    if (next < 0) {
      if (!frame.GoesOn) {
        ends.insert(pos);
        if (unfinished && pos < size && log[static_cast<size_t>(pos)] == kRedoLogUnwritten)
          marked.insert(pos);
      }
      stack.pop_back();
      continue;
    }
    frame.GoesOn = true;
    if (frame.Scan == 0) frame.Scan = std::numeric_limits<int64_t>::max();
    if (seen.insert({next, after}).second) stack.push_back({next, after, 0, false});
  }
  // The bytes a cut-short write had already put after its marked kind can end a memo value
  // of an earlier action in a reading of their own; that one stops in the fill.
  if (!marked.empty()) ends = marked;
  if (ends.size() != 1) return -1;
  return *ends.begin();
}

int64_t TDozRedoLog::TornAppendStart(int64_t WholeEnd) {
  // One append is an action record and the memo and blob records of that action after it: a
  // torn memo or blob record takes its action and the action's other values with it.
  uint8_t kind = 0;
  if (FLogFile->ReadNBytes(WholeEnd, 1, &kind, false) != 0 ||
      (kind != takBlob && kind != takWideMemo))
    return WholeEnd;
  int64_t position = WholeEnd;
  try {
    TActionHead head;
    while (PriorRecord(position, head)) {
      position = head.Start;
      if (head.Kind != takBlob && head.Kind != takWideMemo) return position;
    }
  } catch (const EDozEngine&) {
  }
  // Values that follow no action: nothing before them can be told apart from damage.
  return WholeEnd;
}

int16_t TDozRedoLog::Close() {
  WritePending(false);
  FPosition = FWritten;
  FPending.clear();
  return FLogFile->Close();
}

int16_t TDozRedoLog::Erase() {
  if (!FHasFile) return 0;
  FLogFile->Close();
  // Another process looking at the log for a moment (to tell a live writer's log from a dead
  // one's) makes its deletion fail meanwhile: it is tried again for a while.
  int16_t erased = FLogFile->Erase();
  for (int32_t tries = 0; erased != 0 && tries < kEraseTries; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    erased = FLogFile->Erase();
  }
  if (erased == 0) {
    FHasFile = false;
    return 0;
  }
  // It stays whole, open again for the roll-back or a later erasure.
  if (FLogFile->Reset(FLogFile->FileName(), kExclusiveReadWrite) == 0) {
    FPosition = FLogFile->Size();
    FWritten = FPosition;
  }
  return erased;
}

int64_t TDozRedoLog::FileSize() {
  return FHasFile ? FLogFile->Size() : -1;
}

bool TDozRedoLog::ReadFileBytes(int64_t Pos, int32_t Count, void* Data) {
  return FHasFile && FLogFile->ReadNBytes(Pos, Count, Data, false) == 0;
}

int16_t TDozRedoLog::Sync() {
  return FLogFile->FlushToDisk();
}

// ---- writing ----

void TDozRedoLog::Append(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - FPending.size())
    RaiseEngineError(3, FLogFile->FileName());
  FPending.insert(FPending.end(), Bytes.begin(), Bytes.end());
  FPosition += static_cast<int64_t>(Bytes.size());
}

int16_t TDozRedoLog::WritePending(bool Sync) {
  if (!FHasFile && MakeFile() != 0) return -3;
  const int64_t start = FWritten;
  if (!FPending.empty()) {
    const auto count = static_cast<int32_t>(FPending.size());
    // Filled first, so that a crash inside the next write leaves a filled last byte, which
    // ends no whole record (a cut alone can end in bytes that read as a memo value's length
    // reaching back over whole actions), and a marked kind where the write starts; that kind
    // last, so that the records never read as whole before every one of them is.
    std::vector<uint8_t> fill(FPending.size(), kRedoLogFill);
    fill[0] = kRedoLogUnwritten;
    if (FLogFile->WriteNBytes(FWritten, count, fill.data(), false) != 0 ||
        FLogFile->WriteNBytes(FWritten + 1, count - 1, FPending.data() + 1, false) != 0 ||
        FLogFile->WriteNBytes(FWritten, 1, FPending.data(), false) != 0) {
      // Drop what a partial write left, so that the log still ends on a whole action.
      FLogFile->Cut(FWritten);
      return -3;
    }
    FWritten += count;
  }
  if (Sync && FLogFile->FlushToDisk() != 0) {
    Unwrite(start);
    return -3;
  }
  FPending.clear();
  return 0;
}

int16_t TDozRedoLog::Unwrite(int64_t Length) {
  if (Length < kRedoLogHeaderSize || Length >= FWritten) return 0;
  std::vector<uint8_t> tail(static_cast<size_t>(FWritten - Length));
  if (FLogFile->ReadNBytes(Length, static_cast<int32_t>(tail.size()), tail.data(), false) != 0)
    return -3;
  FPending.insert(FPending.begin(), tail.begin(), tail.end());
  FWritten = Length;
  return FLogFile->Cut(Length) == 0 ? 0 : -3;
}

int16_t TDozRedoLog::Empty(bool Sync) {
  if (!FHasFile) return 0;
  FPending.clear();
  if (FLogFile->Cut(kRedoLogHeaderSize) != 0) return -1;
  FWritten = kRedoLogHeaderSize;
  FPosition = kRedoLogHeaderSize;
  return Sync && FLogFile->FlushToDisk() != 0 ? int16_t{-2} : int16_t{0};
}

void TDozRedoLog::DropPending() {
  FPosition = FWritten;
  FPending.clear();
}

void TDozRedoLog::LogInsert(int32_t RecordNo) {
  // An insert's action (no payload) goes straight behind the pending bytes, without a vector of
  // its own for each append; a failed resize leaves them as they were.
  constexpr size_t kInsertSize = kActionHeadSize + kActionTailSize;
  if (FPending.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kInsertSize)
    RaiseEngineError(3, FLogFile->FileName());
  PutAction(FPending, takInsert, RecordNo, nullptr, 0);
  FPosition += static_cast<int64_t>(kInsertSize);
}

void TDozRedoLog::LogRecord(TDozTableActionKind Kind, int32_t RecordNo, const void* RecBuffer,
                            const TDozBlobDataList& BlobDataList) {
  // One action is written in one piece: a failure never leaves half an action behind.
  CheckPrecondition(RecBuffer != nullptr || FRecordSize == 0, u"redo log: no record buffer");
  std::vector<uint8_t> bytes;
  PutAction(bytes, Kind, RecordNo, RecBuffer, static_cast<size_t>(FRecordSize));
  std::vector<uint8_t> wide;
  for (const TDozBlobData& blob : BlobDataList) {
    if (blob.FieldNo <= 0) continue;
    if (!blob.WideData.empty()) {
      wide.resize(blob.WideData.size() * 2);
      for (size_t i = 0; i < blob.WideData.size(); ++i)
        TdwMemory::WriteUInt16(wide.data(), static_cast<std::ptrdiff_t>(i * 2), blob.WideData[i]);
      PutAction(bytes, takWideMemo, blob.FieldNo, wide.data(), wide.size());
    } else {
      PutAction(bytes, takBlob, blob.FieldNo, blob.AnsiData.data(), blob.AnsiData.size());
    }
  }
  Append(bytes);
}

void TDozRedoLog::LogUpdate(int32_t RecordNo, const void* RecBuffer,
                            const TDozBlobDataList& BlobDataList) {
  LogRecord(takUpdate, RecordNo, RecBuffer, BlobDataList);
}

void TDozRedoLog::LogDelete(int32_t RecordNo, const void* RecBuffer,
                            const TDozBlobDataList& BlobDataList) {
  LogRecord(takDelete, RecordNo, RecBuffer, BlobDataList);
}

// ---- reading backwards ----

void TDozRedoLog::RaiseDamaged() {
  RaiseEngineError(2, FLogFile->FileName());
}

void TDozRedoLog::ReadLog(int64_t Pos, int32_t Count, void* Data) {
  if (Count > 0 && FLogFile->ReadNBytes(Pos, Count, Data, false) != 0) RaiseDamaged();
}

bool TDozRedoLog::PriorRecord(int64_t Position, TActionHead& Head) {
  if (Position < kRedoLogHeaderSize) RaiseDamaged();
  uint8_t tail[kActionTailSize];
  ReadLog(Position - kActionTailSize, kActionTailSize, tail);
  const int32_t length = TdwMemory::ReadInt32(tail, 0);
  if (length < 1) return false;  // the head of the log
  const int64_t start = Position - kActionTailSize - length;
  if (length < kActionHeadSize || start < kRedoLogHeaderSize) RaiseDamaged();
  uint8_t head[kActionHeadSize];
  ReadLog(start, kActionHeadSize, head);
  Head.Kind = TdwMemory::ReadUInt8(head, 0);
  Head.Number = TdwMemory::ReadInt32(head, 1);
  Head.Payload = length - kActionHeadSize;
  Head.Start = start;
  switch (Head.Kind) {
    case kRedoLogUnwritten:
      break;
    case takBlob:
    case takWideMemo:
      if (Head.Number < 1 || Head.Number > kMaxLoggedFieldNo ||
          (Head.Kind == takWideMemo && Head.Payload % 2 != 0))
        RaiseDamaged();
      break;
    case takInsert:
      if (Head.Payload != 0) RaiseDamaged();
      break;
    case takUpdate:
    case takDelete:
      if (Head.Payload != FRecordSize) RaiseDamaged();
      break;
    default:
      RaiseDamaged();
  }
  return true;
}

bool TDozRedoLog::ReadPriorAction() {
  if (!FPending.empty() && WritePending(false) != 0) RaiseEngineError(3, FLogFile->FileName());
  // Only the values logged with this action: fields of an earlier action must not leak into it.
  FLastActionBlobs.clear();
  int64_t position = FPosition;
  TDozBlobDataList blobs;
  for (;;) {
    TActionHead head;
    // At the header's end: no action before (a log kept in memory has no header to read).
    if (position == kRedoLogHeaderSize || !PriorRecord(position, head)) {
      // The head of the log. Memo or blob values met on the way belong to no action.
      if (!blobs.empty() || position != kRedoLogHeaderSize) RaiseDamaged();
      return false;
    }
    if (head.Kind == kRedoLogUnwritten) RaiseDamaged();  // Open cuts a write that did not finish
    const int64_t start = head.Start;
    const int32_t number = head.Number;
    const int32_t payload = head.Payload;
    if (head.Kind == takBlob || head.Kind == takWideMemo) {
      std::vector<uint8_t> bytes(static_cast<size_t>(payload));
      ReadLog(start + kActionHeadSize, payload, bytes.data());
      if (blobs.size() < static_cast<size_t>(number)) blobs.resize(static_cast<size_t>(number));
      TDozBlobData& blob = blobs[static_cast<size_t>(number) - 1];
      blob = TDozBlobData();
      blob.FieldNo = number;
      if (head.Kind == takBlob) {
        blob.AnsiData.assign(bytes.begin(), bytes.end());
      } else {
        blob.WideData.resize(bytes.size() / 2);
        for (size_t i = 0; i < blob.WideData.size(); ++i)
          blob.WideData[i] =
              TdwMemory::ReadUInt16(bytes.data(), static_cast<std::ptrdiff_t>(i * 2));
      }
      position = start;
      continue;
    }
    if (head.Kind != takInsert)
      ReadLog(start + kActionHeadSize, payload, FLastActionRecBuffer.data());
    FLastActionKind = static_cast<TDozTableActionKind>(head.Kind);
    FLastActionRecordNo = number;
    FLastActionBlobs = std::move(blobs);
    FPosition = start;
    return true;
  }
}

}  // namespace doz
