// DozGroupJournal: the all-or-nothing commit of several tables through one group file.
#include "engine/storage/journal/DozGroupJournal.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozChecksum.h"
#include "engine/storage/journal/DozJournalWriter.h"
#include "engine/storage/journal/DozPendingRetirements.h"

namespace doz {
namespace {

using journal::BareName;
using journal::EntryPath;
using journal::JournalSum;
using journal::kSumSize;
using journal::ReadWholeFile;
using journal::TRedo;
using journal::TSection;

// A link to a group's run ("DZJ5", "DZJ7" or "DZJ9").
struct TGroupLink {
  uint32_t Magic = kFlushJournalMagicClosedLink;
  int64_t Run = 0;
  int64_t From = 0;
  String GroupName;  // without its directory
  TDozVoidedLog Log;  // "DZJ9": the redo log it voids
};
constexpr size_t kLinkFixedSize = 4 + 8 + 8 + 2;
constexpr size_t kLinkRunEnd = 4 + 8;  // a link's magic and run number
constexpr size_t kLinkNameAt = 20;
constexpr size_t kLinkLogSize = 8 + 4;  // a "DZJ9" link's log length and CRC-32, after the name

bool IsLinkMagic(uint32_t Magic) {
  return Magic == kFlushJournalMagicLink || Magic == kFlushJournalMagicClosedLink ||
         Magic == kFlushJournalMagicVoidingLink;
}

// A link to a run of closed commits (its table's sections count once their commit's record is
// read).
bool IsClosedLinkMagic(uint32_t Magic) {
  return Magic == kFlushJournalMagicClosedLink || Magic == kFlushJournalMagicVoidingLink;
}

// The group file's name a link in File names, when its fixed part is there (its sum unread).
bool ReadLinkName(const std::vector<uint8_t>& File, String& Name) {
  if (File.size() < kLinkFixedSize) return false;
  const size_t nameLength = TdwMemory::ReadUInt16(File.data(), kLinkNameAt);
  if (nameLength == 0 || File.size() < kLinkFixedSize + 2 * nameLength) return false;
  Name.clear();
  for (size_t k = 0; k < nameLength; ++k)
    Name.push_back(static_cast<char16_t>(
        TdwMemory::ReadUInt16(File.data(), static_cast<std::ptrdiff_t>(kLinkFixedSize + 2 * k))));
  return true;
}

// The link File holds from its start; false when it holds no whole one.
bool ReadGroupLink(const std::vector<uint8_t>& File, TGroupLink& Link) {
  if (File.size() < kLinkFixedSize + kSumSize) return false;
  Link.Magic = static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), 0));
  if (!IsLinkMagic(Link.Magic) || !ReadLinkName(File, Link.GroupName)) return false;
  Link.Run = TdwMemory::ReadInt64(File.data(), 4);
  Link.From = TdwMemory::ReadInt64(File.data(), 12);
  size_t end = kLinkFixedSize + 2 * Link.GroupName.size();
  Link.Log = TDozVoidedLog();
  if (Link.Magic == kFlushJournalMagicVoidingLink) {
    if (File.size() < end + kLinkLogSize) return false;
    Link.Log.Voids = true;
    Link.Log.Size = TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(end));
    Link.Log.Crc =
        static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), static_cast<std::ptrdiff_t>(end + 8)));
    end += kLinkLogSize;
  }
  if (File.size() < end + kSumSize || Link.From < 0 || Link.Log.Size < 0) return false;
  return static_cast<uint64_t>(
             TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(end))) ==
         JournalSum(Crc32(0, File.data(), end), end);
}

// Names are short: a link ends well within this.
constexpr size_t kMostLinkBytes = 600;

// The link File holds whose magic alone was hit (journal::MagicAloneHit): the link it was
// written as.
bool ReadHitLink(const std::vector<uint8_t>& File, TGroupLink& Link) {
  const size_t available = std::min(File.size(), kMostLinkBytes);
  for (const uint32_t magic :
       {kFlushJournalMagicClosedLink, kFlushJournalMagicVoidingLink, kFlushJournalMagicLink})
    if (journal::MagicAloneHit(File.data(), available, magic,
                               [&Link](const std::vector<uint8_t>& Mended) {
                                 return ReadGroupLink(Mended, Link);
                               }))
      return true;
  return false;
}

// The link File holds with one of its bytes mended, when exactly such a mend makes it whole: a
// byte damaged since it was written (a torn write leaves older bytes over a stretch of the
// link, not over one byte, and a cut leaves it short).
bool MendOneByte(const std::vector<uint8_t>& File, TGroupLink& Link) {
  std::vector<uint8_t> mended(File.begin(),
                              File.begin() + static_cast<std::ptrdiff_t>(std::min(File.size(), kMostLinkBytes)));
  for (size_t at = 0; at < mended.size(); ++at) {
    const uint8_t was = mended[at];
    for (int value = 0; value < 256; ++value) {
      if (value == was) continue;
      mended[at] = static_cast<uint8_t>(value);
      if (ReadGroupLink(mended, Link)) return true;
    }
    mended[at] = was;
  }
  return false;
}

// The bytes of Link, as ReadGroupLink reads them.
std::vector<uint8_t> GroupLinkBytes(const TGroupLink& Link) {
  const String& name = Link.GroupName;
  const bool voids = Link.Magic == kFlushJournalMagicVoidingLink;
  std::vector<uint8_t> bytes(kLinkFixedSize + 2 * name.size() + (voids ? kLinkLogSize : 0) +
                             kSumSize);
  TdwMemory::WriteInt32(bytes.data(), 0, static_cast<int32_t>(Link.Magic));
  TdwMemory::WriteInt64(bytes.data(), 4, Link.Run);
  TdwMemory::WriteInt64(bytes.data(), 12, Link.From);
  TdwMemory::WriteUInt16(bytes.data(), kLinkNameAt, static_cast<uint16_t>(name.size()));
  for (size_t k = 0; k < name.size(); ++k)
    TdwMemory::WriteUInt16(bytes.data(), static_cast<std::ptrdiff_t>(kLinkFixedSize + 2 * k),
                           static_cast<uint16_t>(name[k]));
  if (voids) {
    const auto at = static_cast<std::ptrdiff_t>(kLinkFixedSize + 2 * name.size());
    TdwMemory::WriteInt64(bytes.data(), at, Link.Log.Size);
    TdwMemory::WriteInt32(bytes.data(), at + 8, static_cast<int32_t>(Link.Log.Crc));
  }
  const size_t end = bytes.size() - kSumSize;
  TdwMemory::WriteInt64(bytes.data(), static_cast<std::ptrdiff_t>(end),
                        static_cast<int64_t>(JournalSum(Crc32(0, bytes.data(), end), end)));
  return bytes;
}

// A commit record ("DZJ8"): its fields' places, and its size with its sum.
constexpr size_t kRecordRunAt = 4;
constexpr size_t kRecordStartAt = 12;
constexpr size_t kRecordCountAt = 20;
constexpr size_t kRecordSumsAt = 24;
constexpr size_t kRecordSumAt = 28;
constexpr size_t kRecordSize = kRecordSumAt + kSumSize;

struct TCommitRecord {
  int64_t Run = 0;
  int64_t Start = 0;
  int32_t Sections = 0;
  uint32_t Sums = 0;
};

void PutCommitRecord(const TCommitRecord& Record, uint8_t (&Out)[kRecordSize]) {
  TdwMemory::WriteInt32(Out, 0, static_cast<int32_t>(kFlushJournalMagicCommitEnd));
  TdwMemory::WriteInt64(Out, kRecordRunAt, Record.Run);
  TdwMemory::WriteInt64(Out, kRecordStartAt, Record.Start);
  TdwMemory::WriteInt32(Out, kRecordCountAt, Record.Sections);
  TdwMemory::WriteInt32(Out, kRecordSumsAt, static_cast<int32_t>(Record.Sums));
  TdwMemory::WriteInt64(Out, kRecordSumAt,
                        static_cast<int64_t>(JournalSum(Crc32(0, Out, kRecordSumAt), kRecordSumAt)));
}

// The whole, summed-right commit record at At of File.
bool ReadCommitRecord(const std::vector<uint8_t>& File, size_t At, TCommitRecord& Out) {
  if (At > File.size() || File.size() - At < kRecordSize) return false;
  const uint8_t* base = File.data() + At;
  if (static_cast<uint32_t>(TdwMemory::ReadInt32(base, 0)) != kFlushJournalMagicCommitEnd ||
      static_cast<uint64_t>(TdwMemory::ReadInt64(base, kRecordSumAt)) !=
          JournalSum(Crc32(0, base, kRecordSumAt), kRecordSumAt))
    return false;
  Out.Run = TdwMemory::ReadInt64(base, kRecordRunAt);
  Out.Start = TdwMemory::ReadInt64(base, kRecordStartAt);
  Out.Sections = TdwMemory::ReadInt32(base, kRecordCountAt);
  Out.Sums = static_cast<uint32_t>(TdwMemory::ReadInt32(base, kRecordSumsAt));
  return true;
}

// Adds a section's stored sum to the CRC-32 of a commit's sums.
uint32_t AddSum(uint32_t Sums, uint64_t Sum) {
  uint8_t bytes[kSumSize];
  TdwMemory::WriteInt64(bytes, 0, static_cast<int64_t>(Sum));
  return Crc32(Sums, bytes, kSumSize);
}

// A group file's run as read from the file's start.
struct TGroupRun {
  int64_t Run = 0;
  // The sections that count, each with its place: with Closed, those of the commits whose
  // record was read; otherwise every whole one.
  std::vector<std::pair<int64_t, TSection>> Sections;
  std::set<String> Owners;  // the owner of every section read, counted or not
  size_t Stop = 0;          // where reading stopped
  // With Closed: where the commit whose record was not read begins, and its whole sections
  // (those before Stop).
  size_t CommitStart = 0;
  std::vector<std::pair<int64_t, TSection>> Unclosed;
};

// Reads the run Run (0: the one the file begins with) of the group file File.
void ReadGroupRun(const std::vector<uint8_t>& File, int64_t Run, bool Closed, TGroupRun& Out) {
  Out.Run = Run;
  std::vector<std::pair<int64_t, TSection>> pending;
  size_t at = 0;
  size_t start = 0;   // where the commit being read begins
  uint32_t sums = 0;  // of its sections
  TSection section;
  TCommitRecord record;
  // The section at At, also one whose magic alone was hit: its sum covers everything after the
  // magic, so the bytes are the ones written, and reading past it tells a commit it closes.
  const auto read = [&] {
    const uint8_t* base = File.data() + at;
    const size_t available = File.size() - at;
    if (journal::ReadSection(base, available, kFlushJournalMagicGroup, section)) return true;
    if (available >= 4 && static_cast<uint32_t>(TdwMemory::ReadInt32(base, 0)) ==
                              kFlushJournalMagicCommitEnd)
      return false;  // a commit record, read below
    return journal::MagicAloneHit(base, available, kFlushJournalMagicGroup,
                                  [&](const std::vector<uint8_t>& Mended) {
                                    return journal::ReadSection(Mended.data(), Mended.size(),
                                                                kFlushJournalMagicGroup, section);
                                  });
  };
  while (at < File.size()) {
    if (read()) {
      if (Out.Run == 0 && at == 0) Out.Run = section.Run;
      if (section.Run != Out.Run) break;
      Out.Owners.insert(section.Owner);
      sums = AddSum(sums, section.Sum);
      const size_t size = section.Size;
      pending.emplace_back(static_cast<int64_t>(at), std::move(section));
      section = TSection();
      at += size;
      if (!Closed) {
        for (auto& p : pending) Out.Sections.push_back(std::move(p));
        pending.clear();
      }
      continue;
    }
    if (Closed && !pending.empty() && ReadCommitRecord(File, at, record) &&
        record.Run == Out.Run && record.Start == static_cast<int64_t>(start) &&
        record.Sections == static_cast<int32_t>(pending.size()) && record.Sums == sums) {
      for (auto& p : pending) Out.Sections.push_back(std::move(p));
      pending.clear();
      at += kRecordSize;
      start = at;
      sums = 0;
      continue;
    }
    break;
  }
  Out.Stop = at;
  Out.CommitStart = start;
  Out.Unclosed = std::move(pending);
}

// True when File holds, past Stop, the whole record of a commit of Run that began past Stop: a
// commit closed after the place where the run could not be read, so that place was damaged
// (a commit whose own sections were cut begins before Stop).
bool ClosedAfter(const std::vector<uint8_t>& File, int64_t Run, size_t Stop) {
  TCommitRecord record;
  for (size_t at = Stop; at + kRecordSize <= File.size(); ++at)
    if (File[at] == static_cast<uint8_t>(kFlushJournalMagicCommitEnd & 0xFF) &&
        ReadCommitRecord(File, at, record) && record.Run == Run &&
        record.Start > static_cast<int64_t>(Stop))
      return true;
  return false;
}

// The section of the run Run in Bytes (Size bytes and its stored sum Sum, whose CRC-32 they do
// not give) with the one byte mended that makes the CRC-32 right, when the section then reads
// whole: a byte damaged since it was written. The CRC-32 of two strings of one length differs
// by that of their difference, so the byte and its change follow from the difference between
// the stored CRC and the computed one, shifted back byte by byte (CRC-32's table is one to one
// in its top byte). A page a power cut lost leaves whole pages unlike the ones written, and is
// mended only where it differs from them in one byte: the section is then the one written.
bool MendOneSectionByte(const uint8_t* Bytes, size_t Size, uint64_t Sum, int64_t Run,
                        TSection& Out) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t k = 0; k < 256; ++k) {
      uint32_t c = k;
      for (int b = 0; b < 8; ++b) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[k] = c;
    }
    return t;
  }();
  static const std::array<int, 256> byTop = [] {
    std::array<int, 256> at{};
    for (int k = 0; k < 256; ++k) at[table[static_cast<size_t>(k)] >> 24] = k;
    return at;
  }();
  if (Size == 0) return false;
  uint32_t left = static_cast<uint32_t>(Sum) ^ Crc32(0, Bytes, Size);
  if (left == 0) return false;
  std::vector<uint8_t> mended;
  for (size_t i = Size; i-- > 0;) {
    // Left is what a change of byte i alone leaves: its table entry.
    const int change = byTop[left >> 24];
    if (table[static_cast<size_t>(change)] == left) {
      if (mended.empty()) mended.assign(Bytes, Bytes + Size + kSumSize);
      mended[i] ^= static_cast<uint8_t>(change);
      if (journal::ReadSection(mended.data(), mended.size(), kFlushJournalMagicGroup, Out) &&
          Out.Run == Run && Out.Sum == Sum)
        return true;
      mended[i] ^= static_cast<uint8_t>(change);
    }
    // One zero byte further back.
    const int k = byTop[left >> 24];
    left = ((left ^ table[static_cast<size_t>(k)]) << 8) | static_cast<uint32_t>(k);
  }
  return false;
}

// The sections of the commit reading stopped in (the closed run's last, whose record was not
// read) that read whole, with their places: those before Stop, and those that lie past it when
// the commit's whole record follows further on: walking back from it, each stored sum (the 8
// bytes before the record, then those before the section the sum gives the length of, and so
// on) gives where its section begins. A section read there whole, summed right and of the run
// (or so with one byte mended) is one the commit wrote, whatever else of the commit the disk
// lost or a damage hit since.
std::vector<std::pair<int64_t, TSection>> UnclosedSections(const std::vector<uint8_t>& File,
                                                           const TGroupRun& Run) {
  std::vector<std::pair<int64_t, TSection>> out = Run.Unclosed;
  std::set<int64_t> read;
  for (const auto& [at, section] : out) read.insert(at);
  TCommitRecord record;
  for (size_t end = Run.Stop; end + kRecordSize <= File.size(); ++end) {
    if (File[end] != static_cast<uint8_t>(kFlushJournalMagicCommitEnd & 0xFF) ||
        !ReadCommitRecord(File, end, record) || record.Run != Run.Run ||
        record.Start != static_cast<int64_t>(Run.CommitStart))
      continue;
    size_t at = end;  // where the section read back last begins
    for (int32_t k = 0; k < record.Sections; ++k) {
      if (at < Run.CommitStart + journal::kHeadSize + kSumSize) break;
      const auto sum = static_cast<uint64_t>(
          TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(at - kSumSize)));
      const uint64_t length = sum >> 32;
      if (length < journal::kHeadSize || length > at - kSumSize - Run.CommitStart) break;
      at -= kSumSize + static_cast<size_t>(length);
      TSection section;
      if (!read.count(static_cast<int64_t>(at)) &&
          ((journal::ReadSection(File.data() + at, static_cast<size_t>(length) + kSumSize,
                                 kFlushJournalMagicGroup, section) &&
            section.Run == Run.Run && section.Sum == sum) ||
           MendOneSectionByte(File.data() + at, static_cast<size_t>(length), sum, Run.Run, section))) {
        read.insert(static_cast<int64_t>(at));
        out.emplace_back(static_cast<int64_t>(at), std::move(section));
      }
    }
    break;
  }
  return out;
}

// True when the files beside the group file Group hold the first write to a file of one of
// Sections (of a commit whose record was not read) that the table whose journal is Owner wrote,
// where no length the section sets for that file comes before it: the commit passed its commit point, since a table's files are written only
// after it, so the commit was damaged, not cut short. A section holds no write that leaves
// every sector it covers as the files held it before the commit (its first write of a stretch
// is compared with what the files hold, the writes before it in the batch laid over them; bytes
// past a file's end were not there): so the files never hold its first write before the commit
// point. A later write of the section proves nothing (it may put back what an earlier one
// changed), nor does a write past a length the section cut (the bytes it cut were there).
// Nothing a power cut alone leaves makes this true: the group file's pages reach the disk in
// any order before its sync, but the tables' files are not written before it returned. Only
// the table's own files tell: it holds its write lock and its link to the run, so nothing but
// the run's commits wrote them since, while another table that dropped the commit at its own
// open may have written the same bytes in a later transaction.
bool WrittenBefore(TdwFileSystem& FileSystem, const String& Group, const String& Owner,
                   const std::vector<std::pair<int64_t, TSection>>& Sections) {
  std::vector<uint8_t> bytes;
  for (const auto& [at, section] : Sections) {
    if (CompareNames(section.Owner, Owner) != 0) continue;
    // The files the section set a length of or wrote already: a later write of one proves
    // nothing.
    std::vector<String> seen;
    for (const TRedo& entry : section.Entries) {
      if (entry.NewSize < 0 && entry.Bytes.empty()) continue;
      const bool first = std::none_of(seen.begin(), seen.end(), [&](const String& Name) {
        return CompareNames(Name, entry.Name) == 0;
      });
      if (!first) continue;
      seen.push_back(entry.Name);
      if (entry.NewSize >= 0) continue;
      const String path = EntryPath(Group, entry.Name);
      const int32_t handle = FileSystem.FileExists(path)
                                 ? FileSystem.OpenFile(path, journal::kSharedReadWrite)
                                 : -1;
      if (!TdwFileSystem::IsValidHandle(handle)) continue;
      bool written = false;
      try {
        const auto size = static_cast<int32_t>(entry.Bytes.size());
        bytes.resize(entry.Bytes.size());
        written = FileSystem.FileRead(handle, entry.Pos, bytes.data(), size) == size &&
                  bytes == entry.Bytes;
      } catch (const std::exception&) {
        written = false;
      }
      FileSystem.CloseFile(handle);
      if (written) return true;
    }
  }
  return false;
}

}  // namespace

String DozGroupJournalFileName(const String& TableName) {
  return journal::WithExtension(TableName, u".tdbg");
}

bool ReadGroupLinkedSections(TdwFileSystem& FileSystem, const String& JournalName,
                             const std::vector<uint8_t>& File, std::vector<TRedo>& Out,
                             int32_t& Sections, const String& TableName, TDozVoidedLog* Voided) {
  Sections = 0;
  if (Voided) *Voided = TDozVoidedLog();
  // The error names the table and the group file lost or damaged.
  const auto damaged = [&](const String& Group) {
    RaiseEngineError(2, (TableName.empty() ? JournalName : TableName) + u", " + Group);
  };
  const String owner = BareName(JournalName);
  TGroupLink link;
  // A link whose magic alone was hit is the link it was written as: found live, its table's
  // sections are replayed; a retirement torn by a power cut leaves zeros over the first bytes of
  // the magic with the run number whole, and such a link's run was checkpointed (its table's
  // files synced) before the retirement, and its group file stays until the retirement is on
  // the disk, so its replay finds in the files what they hold already.
  if (!ReadGroupLink(File, link) && !ReadHitLink(File, link)) {
    // One byte damaged: the mended link was whole once, and when its run holds a closed commit
    // with a section of its table it was live (also with its run number hit).
    TGroupLink mended;
    if (File.size() >= kLinkFixedSize + kSumSize && MendOneByte(File, mended) &&
        IsClosedLinkMagic(mended.Magic) && mended.Run != 0) {
      const String group = EntryPath(JournalName, mended.GroupName);
      std::vector<uint8_t> file;
      if (FileSystem.FileExists(group) && ReadWholeFile(FileSystem, group, file)) {
        TGroupRun run;
        ReadGroupRun(file, mended.Run, true, run);
        for (const auto& [at, section] : run.Sections)
          if (CompareNames(section.Owner, owner) == 0) damaged(group);
      }
    }
    // A link that does not read whole was torn as it was written, before its sync, and its
    // table has no section in a closed commit of the run it names then (a table's sections
    // follow its link's sync, a retired link's run number is zeros, and a table that left a
    // run never comes back to it); one whose table has was damaged since, or cut short, down to
    // its run number. A link cut shorter names no run: it cannot be told from one torn as it was
    // written, whose table may have sections in a group file's run it left before (a table
    // that left a run links to another run, or another group file, from a new journal file).
    if (File.size() < kLinkRunEnd) return false;
    const auto magic = static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), 0));
    if (!IsLinkMagic(magic)) return false;
    const int64_t named = TdwMemory::ReadInt64(File.data(), 4);
    if (named == 0) return false;
    // The group file it names, or (its name damaged) every group file beside it.
    std::vector<String> groups;
    String name;
    if (ReadLinkName(File, name) && FileSystem.FileExists(EntryPath(JournalName, name))) {
      groups.push_back(EntryPath(JournalName, name));
    } else {
      TdwFindFileRec found;
      const String dir = journal::DirectoryOf(JournalName);
      for (bool more = FileSystem.FindFirstFile(dir + u"*.tdbg", faAnyFile & ~faDirectory, found);
           more; more = FileSystem.FindNextFile(found))
        groups.push_back(dir + found.Name);
      FileSystem.FindFileClose(found);
    }
    for (const String& group : groups) {
      std::vector<uint8_t> file;
      if (!ReadWholeFile(FileSystem, group, file)) continue;
      TGroupRun run;
      ReadGroupRun(file, named, IsClosedLinkMagic(magic), run);
      for (const auto& [at, section] : run.Sections)
        if (CompareNames(section.Owner, owner) == 0) damaged(group);
    }
    return false;
  }
  const bool closed = IsClosedLinkMagic(link.Magic);
  const String group = EntryPath(JournalName, link.GroupName);
  std::vector<uint8_t> file;
  if (!FileSystem.FileExists(group) || !ReadWholeFile(FileSystem, group, file)) {
    // The group file of a link this build wrote is on the disk before the link is.
    if (closed) damaged(group);
    return true;
  }
  // The group file held every byte before the link's place when the link was written (the
  // commits before it were synced): one shorter now was cut, and a commit of the link's table
  // may have been lost with it.
  if (closed && link.From > static_cast<int64_t>(file.size())) damaged(group);
  TGroupRun run;
  ReadGroupRun(file, link.Run, closed, run);
  // The run's last commit not read: damaged only where something written after its commit point
  // says so (a later commit's record, its writes in a table's files). Its sections and record
  // were written before a sync that may never have returned, and their pages reach the disk in
  // any order and torn: a record whole with the sums of its sections in place, while a page
  // before it was lost, is what a power cut in that sync leaves; the commit then never counted.
  if (closed && (ClosedAfter(file, link.Run, run.Stop) ||
                 WrittenBefore(FileSystem, group, owner, UnclosedSections(file, run))))
    damaged(group);
  for (auto& [at, section] : run.Sections) {
    if (at < link.From || CompareNames(section.Owner, owner) != 0) continue;
    for (TRedo& entry : section.Entries) Out.push_back(std::move(entry));
    ++Sections;
  }
  // Its table's part of a closed commit: the transaction whose flushed log the link names is
  // committed.
  if (Voided && link.Log.Voids && Sections > 0) *Voided = link.Log;
  return true;
}

// ---- a group file of commit sections ----

struct TDozGroupJournal::TMember {
  TDozCommitJournal* Journal;
  String Owner;         // its journal's name without the directory
  bool Linked = false;  // its link to the live run is written
  // The files its sections of the run wrote.
  journal::TWrittenFiles Files;
};

TDozGroupJournal::TDozGroupJournal(TdwFileSystem& FileSystem, int32_t Handle, const String& Name)
    : FFileSystem(FileSystem), FHandle(Handle), FName(Name) {}

TDozGroupJournal::~TDozGroupJournal() {
  if (TdwFileSystem::IsValidHandle(FHandle)) FFileSystem.CloseFile(FHandle);
}

std::shared_ptr<TDozGroupJournal> TDozGroupJournal::Open(TdwFileSystem& FileSystem,
                                                         const String& Name, bool& Created) {
  Created = !FileSystem.FileExists(Name);
  if (!Created) {
    // Left by a process that died: it is taken again unless a table's journal still links to
    // its run (that table's next open replays its sections from it).
    std::vector<uint8_t> file;
    if (!ReadWholeFile(FileSystem, Name, file)) return nullptr;
    // Every table of the run, also one that joined it at a later commit (its link outlives a
    // transaction, as the write lock does).
    TGroupRun run;
    ReadGroupRun(file, 0, true, run);
    for (const String& owner : run.Owners) {
      std::vector<uint8_t> journal;
      const String path = EntryPath(Name, owner);
      TGroupLink link;
      if (!FileSystem.FileExists(path) || !ReadWholeFile(FileSystem, path, journal)) continue;
      if ((ReadGroupLink(journal, link) || ReadHitLink(journal, link)) && link.Run == run.Run &&
          CompareNames(link.GroupName, BareName(Name)) == 0)
        return nullptr;
      // A link cut short after its run number: its table's open finds its sections here.
      if (journal.size() >= kLinkRunEnd &&
          IsLinkMagic(static_cast<uint32_t>(TdwMemory::ReadInt32(journal.data(), 0))) &&
          TdwMemory::ReadInt64(journal.data(), 4) == run.Run)
        return nullptr;
    }
  }
  // Made, then held shared as one left behind is: a member whose writes after a commit point
  // failed reads its sections back from it while the group is open (a made file's handle
  // would lock every other handle out).
  if (Created) {
    const int32_t made = FileSystem.CreateFile(Name);
    if (!TdwFileSystem::IsValidHandle(made)) return nullptr;
    FileSystem.CloseFile(made);
  }
  const int32_t handle = FileSystem.OpenFile(Name, journal::kSharedReadWrite);
  if (!TdwFileSystem::IsValidHandle(handle)) return nullptr;
  return std::shared_ptr<TDozGroupJournal>(new TDozGroupJournal(FileSystem, handle, Name));
}

std::vector<std::unique_ptr<TDozGroupJournal::TMember>>::iterator TDozGroupJournal::Position(
    const TDozCommitJournal& Member) {
  return std::find_if(FMembers.begin(), FMembers.end(),
                      [&Member](const auto& M) { return M->Journal == &Member; });
}

TDozGroupJournal::TMember* TDozGroupJournal::Find(const TDozCommitJournal& Member) {
  const auto at = Position(Member);
  return at == FMembers.end() ? nullptr : at->get();
}

void TDozGroupJournal::CloseKeepingFile() {
  FClosed = true;
  FKept = true;
}

bool TDozGroupJournal::CheckpointPastBound(int64_t Bound) {
  if (FClosed) return false;
  if (FEnd < Bound) return true;
  if (Checkpoint()) return true;
  CloseKeepingFile();
  return false;
}

void TDozGroupJournal::BeginCommit() {
  if (FEnd == 0) FRun = journal::NextRunNumber();
  FCommitStart = FEnd;
  FCommitSections = 0;
  FCommitSums = 0;
}

int16_t TDozGroupJournal::Link(TDozCommitJournal& Member,
                               std::vector<std::function<bool()>>& LinkSyncs,
                               const TDozVoidedLog& Voids) {
  if (FClosed) return -3;
  TMember* member = Find(Member);
  if (member == nullptr) {
    FMembers.push_back(std::make_unique<TMember>());
    member = FMembers.back().get();
    member->Journal = &Member;
    member->Owner = BareName(Member.FJournalName);
  }
  // A log to void needs a link of this commit: an older one's closed commits would void it.
  if (member->Linked) return Voids.Voids ? int16_t{-3} : int16_t{0};
  // The link, where its journal's own sections were (their run is checkpointed); its sections
  // follow it in this commit.
  const std::vector<uint8_t> link = GroupLinkBytes(
      {Voids.Voids ? kFlushJournalMagicVoidingLink : kFlushJournalMagicClosedLink, FRun, FEnd,
       BareName(FName), Voids});
  try {
    if (Member.FFileSystem.FileWrite(Member.FHandle, 0, link.data(),
                                     static_cast<int32_t>(link.size())) !=
        static_cast<int32_t>(link.size()))
      return -3;
  } catch (const std::exception&) {
    return -3;
  }
  member->Linked = true;
  TdwFileSystem* fs = &Member.FFileSystem;
  LinkSyncs.emplace_back([fs, h = Member.FHandle] {
    if (!fs->FlushFileBuffers(h)) return false;
    // The link on the disk stands for the run retired before it.
    ForgetPendingRetirement(*fs, h);
    return true;
  });
  return 0;
}

int16_t TDozGroupJournal::Append(TDozCommitJournal& Member, const TDozWriteBatch& Batch) {
  TMember* member = Find(Member);
  if (FClosed || member == nullptr || !member->Linked) return -3;
  // The writes of the member's last section may not all have been made: its files are read again.
  if (Member.FWriting) Member.ForgetImage();
  uint64_t sum = 0;
  const int64_t end = journal::WriteCommitSection(FFileSystem, FHandle, FName, FEnd, FRun,
                                                  &member->Owner, Batch, *Member.FImage, &sum);
  if (end < 0) return -3;
  FEnd = end;
  Member.FWriting = true;
  ++FCommitSections;
  FCommitSums = AddSum(FCommitSums, sum);
  return 0;
}

bool TDozGroupJournal::EndCommit() {
  if (FClosed || FCommitSections == 0) return false;
  uint8_t record[kRecordSize];
  PutCommitRecord({FRun, FCommitStart, FCommitSections, FCommitSums}, record);
  bool done = false;
  try {
    done = FFileSystem.FileWrite(FHandle, FEnd, record, static_cast<int32_t>(kRecordSize)) ==
               static_cast<int32_t>(kRecordSize) &&
           FFileSystem.FlushFileBuffers(FHandle);
  } catch (const std::exception&) {
    done = false;
  }
  if (!done) {
    // The record, whole in the file though its sync failed, would commit the sections in every
    // table whose link still names the run, and the tables' roll-backs retire their links one
    // by one: a process killed among them would leave the transaction in some tables only. Nor
    // may the sections stay without it: a roll-back that writes a table's files as a section
    // has them would make its record look damaged. The file is cut where the commit began, and
    // synced again when the disk lets it. When that fails the commit is overwritten with zeros
    // (read as the run's end), synced; when that fails too, the record may still be replayed:
    // the commit is in doubt.
    bool taken = false;
    try {
      FFileSystem.SetFileSize(FHandle, FCommitStart);
      taken = FFileSystem.FlushFileBuffers(FHandle);
    } catch (const std::exception&) {
    }
    if (!taken) {
      const std::vector<uint8_t> zeros(static_cast<size_t>(FEnd - FCommitStart) + kRecordSize, 0);
      try {
        taken = FFileSystem.FileWrite(FHandle, FCommitStart, zeros.data(),
                                      static_cast<int32_t>(zeros.size())) ==
                    static_cast<int32_t>(zeros.size()) &&
                FFileSystem.FlushFileBuffers(FHandle);
      } catch (const std::exception&) {
      }
    }
    FInDoubt = !taken;
  }
  FEnd += static_cast<int64_t>(kRecordSize);
  // Whether the record reached the disk is not known: no later commit may follow it in the run.
  if (!done) CloseKeepingFile();
  return done;
}

void TDozGroupJournal::DropCommit() {
  if (FClosed || FEnd == FCommitStart) return;
  FEnd = FCommitStart;
  FCommitSections = 0;
  FCommitSums = 0;
  // The sections written stay until the next commit's overwrite them; a reader drops them
  // meanwhile, no record following them. Cut off when the disk lets it.
  try {
    FFileSystem.SetFileSize(FHandle, FCommitStart);
  } catch (const std::exception&) {
  }
}

void TDozGroupJournal::NoteWritten(TDozCommitJournal& Member, const TDozWriteBatch& Batch) {
  if (TMember* member = Find(Member)) journal::NoteFiles(Batch, member->Files);
}

bool TDozGroupJournal::CheckpointMember(TMember& Member) {
  if (!Member.Linked) return true;
  // The log the link voids is gone on the disk before the link: a retired link would leave it
  // to be rolled back.
  if (!Member.Journal->DropVoidedLog()) return false;
  if (!journal::EndRun(Member.Files, Member.Journal->FFileSystem, Member.Journal->FHandle, true))
    return false;
  Member.Linked = false;
  Member.Files.clear();
  return true;
}

bool TDozGroupJournal::Checkpoint() {
  bool done = true;
  for (auto& member : FMembers) done = CheckpointMember(*member) && done;
  // The next run overwrites the file from its start: a link whose retirement a power cut lost
  // would then name a run that is no more, and its table would never open again. Every
  // retirement (also of the tables that left the run) reaches the disk first.
  if (done && FEnd > 0) done = SettlePendingRetirements();
  if (done) FEnd = 0;
  return done;
}

bool TDozGroupJournal::Leave(const TDozCommitJournal& Member) {
  const auto at = Position(Member);
  if (at == FMembers.end()) return true;
  // The run ends for every table: once this one's files are synced and its link retired, the
  // run's commits would stand for the others alone, and a damage of the group file that cannot
  // be told from a commit cut short (its last record) would then drop a commit from them that
  // this table keeps. It comes back in a run of its own.
  if (!Checkpoint()) return false;
  FMembers.erase(at);
  return true;
}

void TDozGroupJournal::Abandon(TDozCommitJournal& Member) {
  const auto at = Position(Member);
  if (at == FMembers.end()) return;
  if ((*at)->Linked) CloseKeepingFile();
  FMembers.erase(at);
}

bool TDozGroupJournal::Wrote(const TDozCommitJournal& Member, TdwFileSystem* FileSystem,
                             int32_t Handle) {
  const TMember* member = Find(Member);
  return member != nullptr && journal::HoldsFile(member->Files, FileSystem, Handle);
}

void TDozGroupJournal::Close() {
  std::lock_guard<std::mutex> guard(FLock);
  const bool open = !FClosed;
  FClosed = true;
  if (!Checkpoint()) FKept = true;
  // Every link retired (here, or by a table that left) reaches the disk before the file goes: a
  // live link whose group file is gone fails its table's open.
  if (open && !FKept && !SettlePendingRetirements()) FKept = true;
  if (!TdwFileSystem::IsValidHandle(FHandle)) return;
  FFileSystem.CloseFile(FHandle);
  FHandle = -1;
  // Its runs are over: a link still on the disk names a run the next group file will not hold.
  if (open && !FKept) FFileSystem.DeleteFile(FName);
}

}  // namespace doz
