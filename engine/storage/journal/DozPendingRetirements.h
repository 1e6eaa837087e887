// DozPendingRetirements: the retirement of a journal in place, and the registry of the process's
// retirements that are not on the disk yet and of its commit journals whose runs are live. Sits
// on the engine's file-system interface and the sync workers; used by the base table, the page
// manager (before it writes outside a flush), the commit journal and the group file.
//
// A journal whose flush finished (its files synced) may be retired in place without a sync:
// found again after a power cut, its checks hold, or its run replays only what the files hold
// already. That holds only while nothing but a later journaled flush or commit of its table
// changes its files. The invariant kept here: a retirement is on the disk before its journal
// file goes (another writer may come next) and before the process makes any write outside a
// journaled flush; and a live run of commit sections is checkpointed before the process writes a
// file that run wrote outside a flush (a replay after a power cut would write the run's sections
// over that write).
#pragma once
#include <cstdint>

#include "engine/foundation/dwFileSystem.h"

namespace doz {
class TDozCommitJournal;

// ---- retiring a journal ----
// Makes the journal open as Handle no journal any more, in place: its magic (WithRun: and the
// run number after it, as a group link's retirement does, so that a new link torn over it never
// names the run it named) is overwritten with zeros (with Sync, written through to the disk).
// The file stays for the next flush. False when the write or the sync failed.
bool RetireFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, bool Sync, bool WithRun = false);

// ---- retirements not on the disk yet ----
// A journal with checks whose flush finished (its files synced), and a run of commit sections
// whose files were synced at its checkpoint, are retired in place without a sync and noted here.

// Notes that the retirement of the journal open as Handle is not on the disk yet.
void NotePendingRetirement(TdwFileSystem& FileSystem, int32_t Handle);
// Syncs the journal open as Handle when its retirement is noted as not on the disk, and
// forgets the note. False when that sync failed.
bool SettlePendingRetirement(TdwFileSystem& FileSystem, int32_t Handle);
// Forgets the note without a sync: the journal file holds a later journal, on the disk now.
void ForgetPendingRetirement(TdwFileSystem& FileSystem, int32_t Handle);
// Syncs every noted retirement. Cheap when there is none. Given a file about to be written
// outside a flush, first makes the checkpoint of every live commit journal that wrote it (but
// one whose commit is being made: nobody else writes that table's files meanwhile). True when
// every sync succeeded.
bool SettlePendingRetirements(TdwFileSystem* FileSystem = nullptr, int32_t Handle = -1);

namespace journal {
// ---- the process's commit journals (for TDozCommitJournal) ----
// Lists and unlists Journal among those SettlePendingRetirements may checkpoint.
void ListCommitJournal(TDozCommitJournal& Journal);
void UnlistCommitJournal(TDozCommitJournal& Journal);
// Counts a listed journal's run as live (Live) or over: SettlePendingRetirements looks at the
// list only while a run is live.
void CountLiveCommitJournal(bool Live);
}  // namespace journal

}  // namespace doz
