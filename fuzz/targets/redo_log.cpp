// Redo logs: a log written from the input's actions, damaged as the input says, or torn (the
// process killed in the middle of its last write of actions), or the input's bytes as the whole
// file; then opened and read backwards. An undamaged log gives back every action in reverse, a
// torn one every action of the writes before the torn one (or error 2 at open, when the bytes
// that write had put can be read as records too); a damaged one gives actions or an engine
// error, and the backward walk ends.
// Input: byte 1 the mode (bit 0: the rest is the file; bit 1: tear the last write), byte 2 the
// record size, then per action a kind byte (bit 6: the actions so far are written after it) a
// record number byte and the record's bytes; after a zero kind byte the damages, or for a torn
// log the number of bytes the last write gets to the file before the process dies.
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/storage/DozRedoLog.h"
#include "engine/storage/tests/CutShortFileSystem.h"
#include "fuzz/FileTargetSupport.h"

using namespace doz;

namespace {

struct TAction {
  TDozTableActionKind Kind;
  int32_t RecordNo;
  std::vector<uint8_t> Record;
  TDozBlobDataList Blobs;
};

}  // namespace

DOZ_FUZZ_TARGET(redo_log) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const bool torn = (mode & 2) != 0;
  const int32_t recordSize = 1 + in.Byte() % 64;
  doz::storagetest::CutShortFileSystem fs;
  const String tableName = dozfuzz::TScratchFileSystem::PathOf("t.tdbt");
  const std::string logName = "t.tdbr";
  std::vector<TAction> actions;
  int damaged = 0;
  size_t written = 0;  // the actions of the writes before the last one
  bool cut = false;    // the last write did not reach the file whole

  if (raw) {
    dozfuzz::WriteScratchFile(logName, in.Rest());
  } else {
    TDozRedoLog log(fs, tableName, 6, false, recordSize);
    dozfuzz::Require(log.NewFile() == 0, "a new log can be created");
    for (uint8_t kind = in.Byte(); kind != 0 && actions.size() < 64; kind = in.Byte()) {
      TAction action{static_cast<TDozTableActionKind>(kind % 3), in.Byte(), {}, {}};
      if (action.Kind == takInsert) {
        log.LogInsert(action.RecordNo);
      } else {
        const std::string_view bytes = in.Bytes(static_cast<size_t>(recordSize));
        action.Record.assign(bytes.begin(), bytes.end());
        action.Record.resize(static_cast<size_t>(recordSize));
        if (kind & 0x80) {
          action.Blobs.resize(2);
          action.Blobs[0].FieldNo = 1;
          action.Blobs[0].AnsiData = std::string(in.Bytes(in.Byte() % 16));
          action.Blobs[1].FieldNo = 2;
          action.Blobs[1].WideData = dozfuzz::TextFromBytes(in.Bytes(in.Byte() % 16));
        }
        if (action.Kind == takUpdate)
          log.LogUpdate(action.RecordNo, action.Record.data(), action.Blobs);
        else
          log.LogDelete(action.RecordNo, action.Record.data(), action.Blobs);
      }
      actions.push_back(std::move(action));
      if (kind & 0x40) {
        dozfuzz::Require(log.WritePending(false) == 0, "actions can be written");
        written = actions.size();
      }
    }
    if (torn) {
      // At most twice the bytes of the actions: what their write needs, with its fill.
      const int64_t pending = log.Position() - log.WrittenSize();
      fs.Arm(pending > 0 ? in.U16() % (2 * pending) : 0);
    }
    log.Close();
    cut = fs.Cut();
    fs.Arm(-1);
    if (cut) {
      actions.resize(written);
    } else if (!torn) {
      damaged = dozfuzz::DamageScratchFile(in, logName);
    }
  }

  TDozRedoLog log(fs, tableName, 6, false, recordSize);
  const std::string before = dozfuzz::ReadScratchFile(logName);
  const int64_t fileSize = static_cast<int64_t>(before.size());
  try {
    if (log.Open() != 0) {
      dozfuzz::Require(raw || damaged > 0, "a written log opens");
      return;
    }
  } catch (const EDozEngine& e) {
    // A log whose last write was cut short, where the bytes that write had put can also be
    // read as records, is refused as it is.
    dozfuzz::Require(raw || damaged > 0 || cut, "an untorn log opens");
    dozfuzz::Require(e.Code() == 2, "a log refused at open raises error 2");
    dozfuzz::Require(dozfuzz::ReadScratchFile(logName) == before, "a refused log stays as it was");
    return;
  }
  size_t read = 0;
  try {
    while (log.ReadPriorAction()) {
      ++read;
      dozfuzz::Require(static_cast<int64_t>(read) * 9 <= fileSize, "the backward walk ends");
      if (raw || damaged > 0) continue;
      dozfuzz::Require(read <= actions.size(), "no more actions than were written");
      const TAction& expected = actions[actions.size() - read];
      dozfuzz::Require(log.LastActionKind() == expected.Kind &&
                           log.LastActionRecordNo() == expected.RecordNo,
                       "actions read back in reverse");
      if (expected.Kind != takInsert)
        dozfuzz::Require(std::equal(expected.Record.begin(), expected.Record.end(),
                                    log.LastActionRecBuffer()),
                         "an old record reads back");
      for (const TDozBlobData& blob : expected.Blobs) {
        const TDozBlobDataList& blobs = log.LastActionBlobs();
        const size_t k = static_cast<size_t>(blob.FieldNo) - 1;
        dozfuzz::Require(k < blobs.size() && blobs[k].FieldNo == blob.FieldNo,
                         "a logged memo value reads back");
        if (!blob.WideData.empty())
          dozfuzz::Require(blobs[k].WideData == blob.WideData, "a wide memo reads back");
        else
          dozfuzz::Require(blobs[k].AnsiData == blob.AnsiData, "a memo reads back");
      }
    }
    if (!raw && damaged == 0)
      dozfuzz::Require(read == actions.size(), "every action reads back");
  } catch (const EDozEngine& e) {
    dozfuzz::Require(raw || damaged > 0, "an undamaged log reads without error");
    dozfuzz::Require(e.Code() == 2, "a damaged log raises error 2");
  }
  log.Close();
}
