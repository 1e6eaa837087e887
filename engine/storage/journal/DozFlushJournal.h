// DozFlushJournal: makes one flush of a table all-or-nothing across its data, memo, blob and
// index files. The flush's writes are held back (SetFlushCapture of the page manager); before
// any of them reaches a file, the bytes they change (whole 512-byte sectors) and each file's
// length are saved in the journal beside the table and written through to the disk, with the
// length the redo log had before the flush. A journal found later (a process killed or a power cut
// in the middle of a flush) puts the files back as they were before that flush and cuts the redo
// log back to that length, so the log always describes exactly what the files hold.
//
// The write order every flush keeps: a journal is on the disk before any write it undoes. A
// journal whose sum is wrong was never finished, so the flush had not begun writing: it is
// dropped; so is one whose magic was overwritten with zeros (retired: its flush finished). A
// journal with checks ("DZJ3") found with every check holding had finished and reached the disk:
// nothing is put back, so a commit whose files were synced stands after a power cut before its
// journal's retirement reached the disk, and that retirement needs no sync of its own at the
// commit (a pending retirement, DozPendingRetirements).
//
// This header is the public face of the journal units the base table uses:
//  - DozJournalFormat: the stored formats ("DZJ1" .. "DZJ8"), their magics, layouts and readers;
//  - DozSyncWorkers: syncs run at the same time on threads each caller keeps;
//  - DozJournalCover: a journal kept across write-backs, and its growing;
//  - DozCommitJournal: commits through the journal alone, one sync each, and their runs;
//  - DozPendingRetirements: journals retired in place, and retirements not on the disk yet;
//  - DozJournalRecovery: putting back or replaying what a flush or commit left behind.
// Tables that commit together share one sync through a group file (DozGroupJournal). Sits on the
// engine's file-system interface and the page manager's held writes; used by the base table.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/journal/DozCommitJournal.h"
#include "engine/storage/journal/DozJournalCover.h"
#include "engine/storage/journal/DozJournalFormat.h"
#include "engine/storage/journal/DozJournalRecovery.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/journal/DozPendingRetirements.h"
#include "engine/storage/journal/DozSyncWorkers.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- a flush's journal ----

// The journal of the table file TableName: its extension replaced by ".tdbj".
String DozFlushJournalFileName(const String& TableName);

// Saves what Batch will change (read from the files now) with LogLength, as JournalName on
// FileSystem. With Sync, the journal and (unless the caller syncs it next, SyncDirectory false)
// its directory are written through to the disk. 0, or -3 when the journal cannot be written
// (nothing of Batch is applied then).
int16_t WriteFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                          const TDozWriteBatch& Batch, int64_t LogLength, bool Sync,
                          bool SyncDirectory = true);

// The same into the journal file JournalName already open as Handle (kept from an earlier
// flush): written from its start, over what it held; nothing is synced. With Checked given,
// the journal also holds the checks of what the files hold after Batch ("DZJ3") where Batch
// allows them (no write of a file over another, no cut after a write), and Checked tells
// whether it does. 0, or -3.
int16_t WriteFlushJournalTo(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                            const TDozWriteBatch& Batch, int64_t LogLength,
                            bool* Checked = nullptr);

// ---- a flush's writes ----

// Applies Batch in order (calling AfterWrite, when given, after each write; writes of one file
// that follow each other and meet in the file are made as one write) and, with Sync,
// writes every file it touched through to the disk (at the same time where the file systems
// allow it), or, given Syncs, adds those syncs to it for the caller to run. 0, or -3 at the
// first write that fails.
int16_t ApplyWriteBatch(const TDozWriteBatch& Batch, bool Sync,
                        const std::function<void()>& AfterWrite = nullptr,
                        std::vector<std::function<bool()>>* Syncs = nullptr);

}  // namespace doz
