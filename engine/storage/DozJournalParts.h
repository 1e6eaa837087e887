// DozJournalParts: what a table's flush journal (DozFlushJournal) and the group file of tables
// committed together (DozGroupJournal) share of the stored journal format: the sums, the reading
// of a commit section, the writing of one, the replay of its entries, and the end of a run.
// Internal to the storage layer; only these two units and the commit record include it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "engine/storage/DozPageMan.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;
class TDozFileImage;

namespace journal {

// ---- stored format (never change) ----
constexpr size_t kHeadSize = 4 + 8 + 4;  // magic, run or log length, entry count
constexpr size_t kSumSize = 8;           // the sum that ends a journal, a section or a link
constexpr int32_t kSharedReadWrite = rtl::fmOpenReadWrite | rtl::fmShareDenyNone;

// The stored sum of Length bytes whose CRC-32 is Crc: the CRC in the low half, Length in the
// high half.
uint64_t JournalSum(uint32_t Crc, uint64_t Length);

// ---- names ----
String DirectoryOf(const String& Name);
// Name with its extension replaced by Ext (".tdbj", ".tdbg"): a table's journal files.
String WithExtension(const String& Name, const String& Ext);
// The name of File without its directory.
String BareName(const String& File);
// The path of a file a journal entry names (without its directory: beside the journal).
String EntryPath(const String& JournalName, const String& Name);
// The whole file Name, or false when it cannot be read.
bool ReadWholeFile(TdwFileSystem& FileSystem, const String& Name, std::vector<uint8_t>& Out);

// ---- commit sections ----
// One entry of a commit section: a write of Bytes at Pos, or (NewSize 0 or more) a length.
struct TRedo {
  String Name;
  int64_t NewSize = -1;
  int64_t Pos = 0;
  std::vector<uint8_t> Bytes;
};

// A commit section as read.
struct TSection {
  int64_t Run = 0;
  String Owner;  // a group file's section: the owning table's journal name (no directory)
  std::vector<TRedo> Entries;
  uint64_t Sum = 0;  // its stored sum
  size_t Size = 0;   // its bytes, the sum included
};

// Reads the section with the magic Magic (a group file's: with its owner) that begins at Base,
// in the Available bytes there. False when none is whole and summed right there.
bool ReadSection(const uint8_t* Base, size_t Available, uint32_t Magic, TSection& Out);

// Writes the commit section of Batch at At of the file Handle (named Name) in run Run: a
// journal's own ("DZJ4"), or, given an Owner, a group file's ("DZJ6"). Image tells what the
// files hold. The end of the section (its sum stored in Sum when given), or -1 when it could not
// be written.
int64_t WriteCommitSection(TdwFileSystem& FileSystem, int32_t Handle, const String& Name,
                           int64_t At, int64_t Run, const String* Owner,
                           const TDozWriteBatch& Batch, TDozFileImage& Image,
                           uint64_t* Sum = nullptr);

// Makes the writes and lengths of Redo again in their files, in order, and with Sync syncs
// every file written. Raises EDozEngine 3 when a file cannot be opened, written or synced.
void Replay(TdwFileSystem& FileSystem, const String& JournalName, const std::vector<TRedo>& Redo,
            bool Sync);

// A new run's number: unlike any other run this or another process starts.
int64_t NextRunNumber();

// ---- the files a run wrote ----
using TWrittenFiles = std::set<std::tuple<TdwFileSystem*, int32_t, String>>;
// Adds the files Batch writes to Files, each with the name it is written under.
void NoteFiles(const TDozWriteBatch& Batch, TWrittenFiles& Files);
bool HoldsFile(const TWrittenFiles& Files, TdwFileSystem* FileSystem, int32_t Handle);
// The end of a run: the files it wrote synced, then the journal Handle retired in place without
// a sync (a pending retirement; a Link's with its run number). False when a sync or the
// retirement failed.
bool EndRun(const TWrittenFiles& Files, TdwFileSystem& FileSystem, int32_t Handle,
            bool Link = false);

}  // namespace journal
}  // namespace doz
