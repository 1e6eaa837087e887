// DozCommitRecord: the one commit point of a transaction over several tables that cannot commit
// through one group file (a table flushed before its commit, syncs deferred, held or torn
// writes, no group file to be had, a group file whose sections could not be written).
//
// Such a transaction first brings every table's files to its end state, each behind its own
// undo (the redo log, and the flush journal of its last flush, both on the disk): found after a
// crash, those would put the table back. The record then names every table's undo files with
// their length and CRC-32 as they stand, and its sync (with its directory's) is the commit
// point of all the tables: a table that finds its undo files named by a record, unchanged,
// knows its transaction committed and drops them instead of putting the files back. The undo
// files are dropped (their erasure synced) before the record goes, so a record found without
// any of its undo files is spent and goes too.
//
// The undo files of two transactions can be byte for byte the same (a journal of the same
// changes, a log of the same actions), so a record must never outlive its transaction's undo
// files: the committer deletes it, synced, before the commit returns, and the first writer that
// finds it after a crash consumes it whole (every named undo file still as named is dropped,
// whichever table it belongs to: the transaction committed in all of them) before any of its
// tables is written again. Invariants kept here and by the base table's commit and recovery:
//  - every undo file a record names is on the disk, and so are the files it would put back,
//    before the record is written; nothing writes an undo file between the record's sync and
//    its erasure;
//  - each record has a name never used before ("<table>-<run>.tdbc");
//  - a record goes only after the erasure of every undo file it names is on the disk, and its
//    going is on the disk before any table it names takes a new transaction's undo files;
//  - a record is read only by a writer that holds the write lock of a table it names: its
//    committer is dead or done then;
//  - a record is consumed once: its consumer holds it open alone from its reading to its
//    deletion (a second process waits, then finds it gone), and deletes each undo file through
//    a handle of its own held since the file was found as named, so that no file a later
//    transaction made under that name is ever deleted;
//  - a record that cannot go after its commit (an undo file or the record refused to be
//    deleted) stays, and every table it names consumes it before that table's next undo files;
//  - a record names the journals first, and its committer retires them in place (in that order,
//    each synced) before it erases any log; a record cut before its sync goes before any table
//    it names takes new undo files: so a journal a record names found retired in place means
//    the record was synced whole.
//
// File (little-endian): uint32 magic 0x31435A44 ("DZC1"), int32 the number of undo files, then
// for each: uint16 name length, the name's UTF-16 code units (without its directory: beside the
// record), int64 its length, uint32 the CRC-32 of its bytes; then uint64 the sum of everything
// before it (the CRC-32 in the low half, the length in the high half).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- stored format (never change) ----
constexpr uint32_t kCommitRecordMagic = 0x31435A44;  // "DZC1"
inline constexpr char16_t kCommitRecordExtension[] = u".tdbc";

// An undo file as a record names it.
struct TDozUndoFile {
  String Name;  // the full path (stored without its directory)
  int64_t Size = 0;
  uint32_t Crc = 0;
};

// Reads Count bytes at Pos of an undo file through the handle its owner holds; false when it
// cannot.
using TDozUndoFileReader = std::function<bool(int64_t Pos, int32_t Count, uint8_t* Data)>;
// The length (Size) and CRC-32 of the undo file Name, read through Read, into Out. False when
// it cannot be read.
bool DescribeUndoFile(const String& Name, int64_t Size, const TDozUndoFileReader& Read,
                      TDozUndoFile& Out);

// Writes a new record naming Files beside the table file LeadTable and, with Sync, syncs it and
// its directory: the commit point. The record's name, or an empty string when it could not be
// written whole and synced (it is deleted again). A record written whole whose sync failed and
// that cannot be deleted is the commit point all the same: its name, with Unsynced set.
String WriteCommitRecord(TdwFileSystem& FileSystem, const String& LeadTable,
                         const std::vector<TDozUndoFile>& Files, bool Sync,
                         bool* Unsynced = nullptr);

// Consumes the records beside Undo's files that name any of them (the undo files of one table,
// whose write lock the caller holds): every undo file a record names that is still as named (or
// is that journal retired in place since, its magic zeroed in whole or in part) is dropped (its
// transaction committed), then the record goes, each step synced with Sync. True
// when a file of Undo was dropped. A record held by another consumer is waited for. A record
// that does not read whole was cut short before its sync by a committer that is gone (one
// that lives holds it open while it writes it): it goes at once (synced with Sync), and the
// tables it names roll their parts back, unless it is whole up to its declared end (its count
// and every entry) and its sum is wrong but for zeros where a cut would leave them, or its
// magic is wrong before a right sum, or (with Sync) a journal it names in an entry that still
// reads is there retired in place since (the committer retires the journals, which the record
// names first, only after its sync) while a file it may name is left (an entry that does not
// read, or a file named there not dropped): damaged since it was written, whichever tables it
// names. (With every entry read and every file they name dropped, nothing rolls back: it goes.) Raises EDozEngine 2 naming TableName and the record then, and when a record
// or an undo file cannot be read, and, with Sync (the table syncs its
// files, so its records were synced), when an undo file a record names is there but not as the
// record names it (damaged): nothing is dropped then, and the record stays.
bool ConsumeCommitRecords(TdwFileSystem& FileSystem, const std::vector<String>& Undo, bool Sync,
                          const String& TableName);

// Called (when set) by ConsumeCommitRecords once it has found a record's undo files as named,
// before it deletes any: a test holds a consumer there.
extern std::function<void(const String& Record)> AfterUndoFilesDescribedForTests;

// Whether a record lies beside the file Name.
bool CommitRecordsBeside(TdwFileSystem& FileSystem, const String& Name);

// Reads a record (as File); false when it is not one whole. A record whose magic alone was hit
// (journal::MagicAloneHit) reads as the record it is. Directory prefixes the names.
bool ReadCommitRecord(const std::vector<uint8_t>& File, const String& Directory,
                      std::vector<TDozUndoFile>& Out);

}  // namespace doz
