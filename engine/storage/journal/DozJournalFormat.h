// DozJournalFormat: the stored formats of the engine's journals, in one place: their magics and
// byte layouts, the sums that close them, the readers of a table's own journal formats, and how
// journal entries name their files. Internal to the storage layer. Every constant and layout here
// is part of the stored format: a journal written by any build is read by every later one, so
// none of them changes.
//
// All numbers are little-endian. A sum is a uint64: the CRC-32 (zlib's) of the bytes it covers in
// the low 32 bits, their length in bytes in the high 32 bits (JournalSum). A name is a uint16
// length and that many UTF-16 code units; an entry names a file beside its journal (or group
// file) without its directory, so that a directory moved or copied after a crash still
// recovers (EntryPath), and a file elsewhere by its whole path.
//
// A table's flush journal (".tdbj"), written whole before a flush writes its files:
//  - "DZJ2" (0x324A5A44): uint32 magic, int64 the redo log's length before the flush (-1: no
//    transaction), int32 the entry count, the entries: name, int64 the file's length before the
//    flush, int64 position, int32 byte count, the bytes (the old bytes there); then the sum of
//    everything before it. Bytes after the sum are not the journal's (a journal file is written
//    again in place, over a longer one). A journal whose sum is wrong was never finished; one
//    whose magic was overwritten with zeros was retired (its flush finished).
//  - "DZJ1" (0x314A5A44), left by an older build: the same but for its sum, the 64-bit FNV-1a of
//    everything before it. Read (and put back) as before, never written any more.
//  - "DZJ3" (0x334A5A44): a "DZJ2" journal whose entries are followed (before the sum) by what
//    the files hold once its flush is over: int32 the check count, the checks: name, int64 the
//    file's length after the flush, int64 position, int32 byte count, uint32 the CRC-32 of the
//    bytes the flush wrote there.
//  - "DZJA" (0x414A5A44): the journal of write-backs that share it (DozJournalCover), written in
//    parts as they grow it, from the file's start, each part after the sum of the one before:
//    uint32 magic, int64 the run's number (the same in every part of a journal), int32 the entry
//    count, int64 the redo log's length before the first write-back (-1: no transaction), the
//    entries (as a "DZJ2" journal's), then the sum of the part. It is read from the start up to
//    the first part that is not whole, not summed right or of another run, and put back as one
//    "DZJ2" journal holding the entries of all of them with the first part's log length: a part
//    torn as it was written (its write-backs had not begun) leaves the parts before it whole.
//
// A table's run of commit sections ("DZJ4", 0x344A5A44), in its journal file from its start, one
// section per commit through the journal alone that changes anything (a commit that changes
// nothing the run leaves has none), each holding what its commit changes (not what it
// overwrites): uint32 magic, int64 the run's number (the same in every section of a run),
// int32 the entry count, the entries: name, int64 the file's new length (-1: a write of bytes),
// int64 position, int32 byte count, the bytes; then the sum of the section, its commit mark. The
// next section follows the sum. A run is read from the start up to the first section that is
// not whole, not summed right or of another run.
//
// A group file (".tdbg") of tables committed together:
//  - sections ("DZJ6", 0x364A5A44): uint32 magic, int64 the run's number, int32 the entry count,
//    the owner: the name of the owning table's journal (without its directory), the entries (as
//    a "DZJ4" section's), then the section's sum;
//  - a commit record ("DZJ8", 0x384A5A44) after the last section of each commit: uint32 magic,
//    int64 the run, int64 where the commit's first section begins, int32 the number of its
//    sections, uint32 the CRC-32 of their stored sums (8 bytes each, in order), then the record's
//    sum. A run begins at the file's start and is read up to the first thing that is not a whole
//    section or a whole, agreeing commit record of the run.
//
// A table's link to a group's run, in its journal file from its start: uint32 magic, int64 the
// run's number, int64 where in the group file the table's sections of the link begin, the group
// file's name (without its directory), then the sum of what came before. "DZJ7" (0x374A5A44)
// links to a run of closed commits; "DZJ5" (0x354A5A44), from an older build, to a run without
// commit records. "DZJ9" (0x394A5A44) is a "DZJ7" link whose name is followed (before the sum) by
// int64 the length and uint32 the CRC-32 of the table's redo log as the link found it: the log of
// a transaction flushed before its commit, which the first closed commit with a section of the
// table from the link's place on commits (the log is then dropped, not rolled back). A retired
// link has its magic and run number overwritten with zeros.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- magics (stored format: never change) ----
constexpr uint32_t kFlushJournalMagic = 0x324A5A44;         // written and read
constexpr uint32_t kFlushJournalMagicFnv = 0x314A5A44;      // read only
constexpr uint32_t kFlushJournalMagicChecked = 0x334A5A44;  // written and read: with checks
constexpr uint32_t kFlushJournalMagicCommits = 0x344A5A44;  // written and read: commit sections
constexpr uint32_t kFlushJournalMagicLink = 0x354A5A44;     // read: a link of an older build
constexpr uint32_t kFlushJournalMagicGroup = 0x364A5A44;    // written and read: group sections
constexpr uint32_t kFlushJournalMagicClosedLink = 0x374A5A44;  // written and read: a link
constexpr uint32_t kFlushJournalMagicCommitEnd = 0x384A5A44;   // written and read: commit record
constexpr uint32_t kFlushJournalMagicVoidingLink = 0x394A5A44;  // written and read: a link that
                                                                // voids a flushed log
constexpr uint32_t kFlushJournalMagicParts = 0x414A5A44;  // written and read: write-backs' parts

// What a "DZJ9" link says of the redo log it voids: its length and CRC-32 as the link found it.
struct TDozVoidedLog {
  bool Voids = false;
  int64_t Size = 0;
  uint32_t Crc = 0;
};

namespace journal {

// ---- heads and sums (stored format: never change) ----
constexpr size_t kHeadSize = 4 + 8 + 4;  // magic, run or log length, entry count
constexpr size_t kSumSize = 8;           // the sum that ends a journal, a section or a link

// The stored sum of Length bytes whose CRC-32 is Crc: the CRC in the low half, Length in the
// high half.
uint64_t JournalSum(uint32_t Crc, uint64_t Length);

// ---- a table's flush journal ("DZJ1", "DZJ2", "DZJ3") ----
// An entry: the old bytes at Pos of the file Name, and the file's length before the flush.
struct TSaved {
  String Name;
  int64_t OldSize = 0;
  int64_t Pos = 0;
  std::vector<uint8_t> Bytes;
};

// A check: what a file holds once a flush is over, its length and the CRC-32 of Size bytes at
// Pos.
struct TCheck {
  String Name;
  int64_t NewSize = 0;
  int64_t Pos = 0;
  int32_t Size = 0;
  uint32_t Crc = 0;
};

// Reads the whole journal File; false when it is not one, or not finished. The sum follows the
// last entry (or check); bytes after it are not the journal's, but for the further parts of a
// "DZJA" journal (whose entries Out receives in their order, with the first part's log length).
// Checks, when given, receives the checks of a "DZJ3" journal (none of another).
bool ReadJournal(const std::vector<uint8_t>& File, int64_t& LogLength, std::vector<TSaved>& Out,
                 std::vector<TCheck>* Checks = nullptr);

// ---- commit sections ("DZJ4", "DZJ6") ----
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

// Reads the run of commit sections ("DZJ4") a table's own journal File holds from its start: Out
// receives the entries of every section of the run in their order. Answers the sections read. A
// section whose magic alone was hit (MagicAloneHit) counts as the section it is.
int32_t ReadCommitSections(const std::vector<uint8_t>& File, std::vector<TRedo>& Out);

// ---- a magic hit ----
// True when the four bytes at Base are neither Magic nor all zeros nor Magic's first bytes
// followed by zeros, and the Available bytes there read whole through Read once Magic is put
// back in their place: the sum that closes a journal, a section or a link covers its magic with
// everything after it, so those bytes are the ones written, and only the magic was hit since (a
// byte or more zeroed or changed by damage, or the zeros of a retirement torn by a power cut).
// Such a head is read as what it is: an intact one would be, and a torn retirement's journal
// finds its files as it would leave them. Magic's first bytes followed by zeros are also what a
// head torn as it was written over a retired one leaves, with the retired journal after them:
// such a head is never read (damage that leaves it cannot be told from that).
bool MagicAloneHit(const uint8_t* Base, size_t Available, uint32_t Magic,
                   const std::function<bool(const std::vector<uint8_t>&)>& Read);

// A table's journal file File that does not read as it stands, whose magic alone was hit as one
// of the flush journal's ("DZJ1", "DZJ2", "DZJ3", "DZJA") or a commit run's ("DZJ4"): that magic
// is put back in File. True when it was.
bool MendJournalMagic(std::vector<uint8_t>& File);

// ---- names and files ----
// How journal files are opened: shared with every other handle of the process's tables.
constexpr int32_t kSharedReadWrite = rtl::fmOpenReadWrite | rtl::fmShareDenyNone;

String DirectoryOf(const String& Name);
// True when A and B hold the same code units (a name made again from the same parts): a
// comparison of their bytes.
inline bool SameCodeUnits(const String& A, const String& B) {
  return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(char16_t)) == 0;
}
// Name with its extension replaced by Ext (".tdbj", ".tdbg"): a table's journal files.
String WithExtension(const String& Name, const String& Ext);
// The name of File without its directory.
String BareName(const String& File);
// The path of a file a journal entry names (without its directory: beside the journal).
String EntryPath(const String& JournalName, const String& Name);
// The whole file Name, or false when it cannot be read.
bool ReadWholeFile(TdwFileSystem& FileSystem, const String& Name, std::vector<uint8_t>& Out);

}  // namespace journal
}  // namespace doz
