// DozRedoLog: the log of a table's running transaction (".tdbr"; ".tra", ".rtr" below level 6).
// Every insert, update and delete is appended as one action record, an update or delete
// together with the old contents of the record and of its memo and blob fields; to revoke the
// transaction the log is read backwards, one action at a time, and then erased.
// Sits on an engine stream over the table's file system; used by the base table.
//
// File: uint32 magic 0xE0D0C0B0, int32 0 (which ends the log read backwards), then the action
// records: kind (1 byte), int32 record or field number, payload, int32 5 + payload size.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozStreams.h"
#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The kind of a logged action; stored in the log.
enum TDozTableActionKind : uint8_t {
  takInsert = 0,    // record number, no payload
  takUpdate = 1,    // record number, the old record
  takDelete = 2,    // record number, the old record
  takBlob = 3,      // field number, the old 8-bit memo or blob bytes
  takWideMemo = 4,  // field number, the old UTF-16 code units (little-endian)
};

// ---- stored format (never change) ----
constexpr uint32_t kRedoLogMagic = 0xE0D0C0B0;
constexpr int32_t kRedoLogHeaderSize = 8;
// What a write of actions puts first where its actions go (see WritePending): kRedoLogUnwritten
// stands in the kind of its first action until the write has finished, kRedoLogFill in every
// byte after it until that byte is written. Neither is a record's kind nor a record length's
// high byte: a whole log holds them at no such place.
constexpr uint8_t kRedoLogUnwritten = 0xFF;
constexpr uint8_t kRedoLogFill = 0xFE;

// The log of the table file TableName: its extension replaced.
String DozRedoLogFileName(const String& TableName, int32_t TableLevel, bool IsRel);

class TDozRedoLog {
 public:
  // Names the file; no file is touched. The file system is borrowed and must outlive the log.
  TDozRedoLog(TdwFileSystem& FileSystem, const String& TableName, int32_t TableLevel, bool IsRel,
              int32_t RecordSize);
  ~TDozRedoLog();
  TDozRedoLog(const TDozRedoLog&) = delete;
  TDozRedoLog& operator=(const TDozRedoLog&) = delete;

  // -- opening and closing (results: 0 or a negative stream error) --
  // Creates an empty log, not shared, positioned at its end.
  int16_t NewFile();
  // Starts an empty log without its file: the file is made (MakeFile) when actions are first
  // written to it; until then Erase has nothing to delete.
  void NewInMemory();
  // Makes the file of a log started in memory (empty, not shared; the held actions stay held).
  // 0, or a negative stream error.
  int16_t MakeFile();
  // Whether the log has its file.
  bool HasFile() const { return FHasFile; }
  // Opens an existing log, not shared, positioned at its end; -1 when it is not a log, -2 when
  // it was cut inside its head (it is erased then: no action was ever in it). A log left by a
  // crash in the middle of a write of actions (see WritePending) ends before that write: the
  // rest is cut off. So does a log whose last record is not whole for another reason (a file
  // grown but never written): it ends before the append that record belongs to (an action
  // with its memo and blob values).
  // Raises EDozEngine 2, leaving the file as it is, when such a log can be read as whole records
  // up to more than one place (a value's bytes look like records, or records like a value).
  int16_t Open();
  // Writes the held actions (WritePending) and closes the file.
  int16_t Close();
  // Closes and deletes the file: 0, or the stream's error when it cannot be deleted (tried again
  // for a while when another process holds it up); the log then stays whole, open again.
  int16_t Erase();
  // Cuts the file to its head, with Sync written through: a log that rolls back nothing, where
  // it cannot be erased. 0; -1 when it could not be cut (it stays whole); -2 when it was cut but
  // could not be written through.
  int16_t Empty(bool Sync);
  // Writes the log through to the disk: 0, or -3 when that fails.
  int16_t Sync();

  // -- writing: each call appends one action at the end. The actions are held in memory until
  // WritePending puts them into the file: the table does that in its flush, right before the
  // changes they undo reach the files, so that the file never holds an action whose change is
  // not in the files (see TDozBaseTable::Flush). --
  void LogInsert(int32_t RecordNo);
  // RecBuffer holds the record before the change (RecordSize bytes); every element of the list
  // with a FieldNo above 0 is logged as the field's old value (its WideData when that is not
  // empty, else its AnsiData).
  void LogUpdate(int32_t RecordNo, const void* RecBuffer, const TDozBlobDataList& BlobDataList);
  void LogDelete(int32_t RecordNo, const void* RecBuffer, const TDozBlobDataList& BlobDataList);
  // Writes the held actions at the end of the file and, with Sync, the file through to the
  // disk. 0, or -3 when that fails (the file then ends after the actions written before, and
  // the actions stay held). The actions reach the file so that a crash at any byte of the
  // write leaves a log that Open ends before them (or refuses): their range is first filled
  // (kRedoLogUnwritten, then kRedoLogFill), then written but for the first byte, which comes last.
  int16_t WritePending(bool Sync);
  bool HasPending() const { return !FPending.empty(); }
  // Takes the actions from Length to the end of the file back into the held ones and cuts the
  // file there (a flush whose writes failed is undone). 0, or -3.
  int16_t Unwrite(int64_t Length);
  // Forgets the held actions (their changes never reached the files).
  void DropPending();
  // The length of the file without the held actions.
  int64_t WrittenSize() const { return FWritten; }
  // The file's length as it stands, and Count of its bytes at Pos (false when they cannot be
  // read): what a transaction's commit record says of the log.
  int64_t FileSize();
  bool ReadFileBytes(int64_t Pos, int32_t Count, void* Data);

  // -- reading backwards --
  // Reads the action before the current position with the memo and blob values logged with
  // it; the held actions must have been written (WritePending). False at the start of the log (nothing changes then). Raises EDozEngine 2 when the file
  // cannot be read or a record does not fit the log.
  bool ReadPriorAction();

  TDozTableActionKind LastActionKind() const { return FLastActionKind; }
  int32_t LastActionRecordNo() const { return FLastActionRecordNo; }
  // The old record of the last update or delete read (RecordSize bytes).
  const uint8_t* LastActionRecBuffer() const { return FLastActionRecBuffer.data(); }
  // The old memo and blob values of the last action read only: element k holds field k + 1
  // (FieldNo 0 where the action logged no value for that field).
  const TDozBlobDataList& LastActionBlobs() const { return FLastActionBlobs; }

  const String& FileName() const { return FLogFile->FileName(); }
  int32_t RecordSize() const { return FRecordSize; }
  int64_t Position() const { return FPosition; }

 private:
  void LogRecord(TDozTableActionKind Kind, int32_t RecordNo, const void* RecBuffer,
                 const TDozBlobDataList& BlobDataList);
  void Append(const std::vector<uint8_t>& Bytes);
  void ReadLog(int64_t Pos, int32_t Count, void* Data);
  [[noreturn]] void RaiseDamaged();
  struct TActionHead {
    uint8_t Kind = 0;
    int32_t Number = 0;
    int32_t Payload = 0;  // bytes between the number and the length
    int64_t Start = 0;    // where the record starts
  };
  // The action record ending at Position, checked; false at the head of the log. Raises
  // EDozEngine 2 for a record that cannot be right. A record of kind kRedoLogUnwritten is
  // checked by its length alone.
  bool PriorRecord(int64_t Position, TActionHead& Head);
  // Whether a whole action record (or the head of the log) ends at FPosition.
  bool LastRecordIsWhole();
  // Where the write of actions starts whose first kind byte is still kRedoLogUnwritten, read
  // back from FPosition over whole records; -1 when the walk reaches the head of the log or a
  // record that cannot be right (that is left for ReadPriorAction to report).
  int64_t UnfinishedWriteStart();
  // The end of the prefix of whole action records; -1 when readings of the log as records stop
  // at different places. A log ending in a filled byte was left by a write that did not finish:
  // of its readings, those that stop at a kind still marked kRedoLogUnwritten count alone
  // (when there are any).
  int64_t WholePrefixEnd();
  // Where the append starts whose record is torn at WholeEnd (the end of the prefix of
  // whole records): WholeEnd when that record is an action record, else its action's start.
  int64_t TornAppendStart(int64_t WholeEnd);

  std::unique_ptr<TdwFileSystemDozStream> FLogFile;
  bool FHasFile = false;
  int32_t FRecordSize;
  int64_t FPosition = 0;  // the end when writing; the start of the last action read
  int64_t FWritten = 0;   // the end of what the file holds; FPending follows it
  std::vector<uint8_t> FPending;
  TDozTableActionKind FLastActionKind = takInsert;
  int32_t FLastActionRecordNo = 0;
  std::vector<uint8_t> FLastActionRecBuffer;
  TDozBlobDataList FLastActionBlobs;
};

}  // namespace doz
