// DozJournalRecovery: puts a table's files right from the journal a flush or commit left behind:
// a flush journal's saved bytes go back (the flush never happened), a run of commit sections is
// replayed (its commits stand), and a link to a group file's run replays the table's sections of
// the commits closed there (DozGroupJournal). Sits on the journal formats' readers and the
// engine's file-system interface; used by the base table at its open and after a failed flush.
//
// What it relies on, and so what every writer of a journal keeps: a journal is on the disk
// before any write it undoes, and a section before any write it stands for; a journal whose sum
// is wrong was never finished, so its flush had not begun writing. What it promises: a journal
// that exists but cannot be read (or whose group run is lost or damaged) stays and fails the
// open, since it may be a committed transaction's only record; any other journal is erased once
// its files are right.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/storage/journal/DozJournalFormat.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// Puts the files of a journal this process wrote back as they were before its flush (whose
// writes failed part of the way), keeps the journal, and answers the redo log length it
// holds. A run of commit sections is replayed instead (their commits stand: their sections
// were synced before any write), the files synced with Sync, and -1 answered; a link that voids
// the redo log LogName (its transaction committed) has it deleted, the erasure synced with Sync.
// A journal retired in place (its magic zeros: a group checkpoint synced its files) puts
// nothing back, and -1 is answered. Raises EDozEngine 3 when a file cannot be put back or the
// log deleted, and 2 when the journal is no whole one or the log is not the one the link voids.
int64_t PutBackFlushJournal(TdwFileSystem& FileSystem, const String& JournalName, bool Sync,
                            const String& LogName);

// What RecoverFlushJournal found.
enum class TDozJournalRecovery { None, Dropped, Restored };

// Puts back a journal left behind: when JournalName holds a whole journal, the saved bytes go
// back into their files, each file gets its old length, and the redo log LogName is cut back to
// the saved length. A journal of a transaction whose log is gone belongs to a flush that
// finished (the commit or roll-back erased the log after it): it is only dropped, as is a
// journal that was never finished and one whose checks all hold (its flush reached the disk).
// A run of commit sections is replayed up to its first section that is not whole (Restored
// when one was); a link to a group file's run replays its table's sections of the commits closed
// there, and a link that voids LogName (its transaction, flushed before its commit, committed)
// has the log deleted, not rolled back, its erasure synced before the journal's (a log that
// holds actions but is not the one the link names raises 2). The journal is erased in every
// case. Raises EDozEngine 3 when a file cannot be put back,
// and 2 naming TableName (else the journal) when the journal itself cannot be read (it could be a
// committed transaction's only record) or a link's run cannot be read whole (a group file lost
// or damaged): the journal stays for the next try in every such case.
TDozJournalRecovery RecoverFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                                        const String& LogName, bool Sync,
                                        const String& TableName = String());

namespace journal {
// Makes the writes and lengths of Redo again in their files, in order, and with Sync syncs
// every file written. Raises EDozEngine 3 when a file cannot be opened, written or synced.
void Replay(TdwFileSystem& FileSystem, const String& JournalName, const std::vector<TRedo>& Redo,
            bool Sync);
// Drops the redo log LogName that Log voids (a link's; its transaction, flushed before its
// commit, is committed), its erasure synced with Sync (also when the file is gone already)
// before the link may go: the log the link names, or one that holds no action (a later
// transaction's, made before its journal took the link's place). Raises EDozEngine 2 naming
// TableName (else the log) and the log when it holds actions but is not the log named (damaged
// since: rolled back, it would undo part of a committed transaction), and 3 when it cannot be
// deleted or the directory synced; the link must stay then. Nothing when Log voids nothing.
void DropVoidedLog(TdwFileSystem& FileSystem, const String& LogName, const TDozVoidedLog& Log,
                   bool Sync, const String& TableName);
}  // namespace journal

}  // namespace doz
