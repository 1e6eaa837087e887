// DozJournalCover: a table's flush journal kept across the write-backs of several flushes, whose
// files are synced only at the end of them: what the journal already undoes, and the growing of
// the journal, a part at a time, by what a further write-back would overwrite outside it. Sits on the journal
// writer and the page manager's held writes; used by the base table.
//
// The write order it serves: a journal is on the disk before the writes it undoes. A flush whose
// writes the cover does not undo is first added to the journal (ExtendFlushJournal), and the
// caller syncs the journal before any of those writes reaches a file; the journal is put back
// whole after a crash (DozJournalRecovery), so every file returns to its state when the journal
// began.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "engine/storage/DozPageMan.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// What a journal kept across several flushes undoes: per file (by its file system and name),
// the file's length when the journal began and the byte ranges whose bytes of then it holds.
// Putting the journal back undoes a later write of such a file when the write lies past that
// length or inside those ranges; ExtendFlushJournal saves what lies outside.
class TDozJournalCover {
 public:
  bool Empty() const { return FFiles.empty(); }
  void Clear();
  // True when putting the journal back undoes every write of Batch.
  bool Covers(const TDozWriteBatch& Batch) const;
  // True when Batch makes a file shorter than the length the journal gives it (a file the
  // journal does not know: its length now), which ExtendFlushJournal cannot save.
  bool CutsBelowBase(const TDozWriteBatch& Batch) const;
  // The redo log's length the journal cuts the log back to (-1, as cleared: no transaction's);
  // set before the journal's first growing.
  void SetLogLength(int64_t Length) { FLogLength = Length; }

 private:
  friend int16_t ExtendFlushJournal(TdwFileSystem&, int32_t, const String&, const TDozWriteBatch&,
                                    TDozJournalCover&);
  struct TFile {
    TdwFileSystem* FileSystem = nullptr;
    int64_t BaseSize = 0;
    std::map<int64_t, int64_t> Saved;  // from -> to, apart from each other
    // True when From .. To lies in one saved range.
    bool Holds(int64_t From, int64_t To) const;
    // The end of the saved range At lies in, or At; the start of the next one after At.
    int64_t SavedEnd(int64_t At) const;
    int64_t NextSaved(int64_t At) const;
    void Add(int64_t From, int64_t To);
  };
  const TFile* Find(const TDozHeldWrite& Write) const;
  std::map<String, TFile, std::less<>> FFiles;  // by the name the storage was opened with
  int64_t FEnd = 0;         // where the journal's parts end, the next one begins (0: none yet)
  int64_t FRun = 0;         // the run number of its parts
  int64_t FLogLength = -1;  // the log length its parts give
};

// Adds to the journal open as Handle what Cover does not undo of Batch (a cut of Batch must
// not reach below a file's kept length: CutsBelowBase): each file new to it with its length
// now, and every byte of Batch's writes below a file's kept length that Cover holds no old
// bytes of, read from the file now. They go in a part of their own ("DZJA") after the parts
// Cover says the journal holds (an empty Cover: the journal is written from its start, a new
// run), which stay whole whatever becomes of this one. Cover then undoes Batch too. Nothing is
// synced; the part counts only once this answers 0. 0, or -3 (Cover is unchanged then, and the
// part may be torn: the journal undoes what Cover says).
int16_t ExtendFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                           const TDozWriteBatch& Batch, TDozJournalCover& Cover);

}  // namespace doz
