// DozJournalFormat: the sums, readers and file names of the engine's journal formats.
#include "engine/storage/journal/DozJournalFormat.h"

#include <cstring>
#include <functional>
#include <utility>

#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozChecksum.h"

namespace doz {
namespace {

// The sum of a journal of the first format ("DZJ1"), still read: FNV-1a, a byte at a time.
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ULL;

// Sum lets a caller carry on from an earlier result; with no bytes it comes back unchanged. The
// multiplication wraps at 64 bits by design of the hash.
uint64_t Fnv1a(const uint8_t* Data, size_t Size, uint64_t Sum = kFnvStart) {
  for (size_t i = 0; i < Size; ++i) {
    Sum ^= Data[i];
    Sum *= 0x100000001B3ULL;
  }
  return Sum;
}

}  // namespace

namespace journal {

// The length's low 32 bits go in the upper half, the CRC in the lower: Crc 0x11223344 and Length
// 100 give 0x0000006411223344. Writer and readers must count Length from the same first byte, the
// magic.
uint64_t JournalSum(uint32_t Crc, uint64_t Length) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(Length)) << 32) | Crc;
}

namespace {

// Reads the journal, or the part of a "DZJA" journal, in the Available bytes at Base: its entries
// into Out, and the run number (a part's; else 0) into Run; Size receives its bytes, the sum
// included. False when none is whole there (Out may have grown).
bool ReadSaved(const uint8_t* Base, size_t Available, int64_t& LogLength, int64_t& Run,
               std::vector<TSaved>& Out, std::vector<TCheck>* Checks, size_t& Size) {
  if (Available < kHeadSize + kSumSize) return false;
  // Each step keeps at within body, so the sum can be read after the last entry without another
  // check.
  const size_t body = Available - kSumSize;  // the entries end at the latest here
  const auto magic = static_cast<uint32_t>(TdwMemory::ReadInt32(Base, 0));
  if (magic != kFlushJournalMagic && magic != kFlushJournalMagicFnv &&
      magic != kFlushJournalMagicChecked && magic != kFlushJournalMagicParts)
    return false;
  // A part keeps its run number where the other formats keep the log length, and has the log
  // length as the first 8 bytes after its head.
  const bool part = magic == kFlushJournalMagicParts;
  Run = part ? TdwMemory::ReadInt64(Base, 4) : 0;
  LogLength = part ? 0 : TdwMemory::ReadInt64(Base, 4);
  const int32_t count = TdwMemory::ReadInt32(Base, 12);
  size_t at = kHeadSize;
  // at is compared first because body - at is unsigned and would wrap to a huge room if at lay
  // past body.
  const auto fits = [&](size_t Size) { return at <= body && Size <= body - at; };
  if (part) {
    if (!fits(8)) return false;
    LogLength = TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(at));
    at += 8;
  }
  // A name and the Fields bytes after it: false when they do not fit.
  const auto readName = [&](String& Name, size_t Fields) {
    if (!fits(2)) return false;
    const size_t nameLength = TdwMemory::ReadUInt16(Base, static_cast<std::ptrdiff_t>(at));
    at += 2;
    // The length counts 16-bit units, so a name of 3 takes 6 bytes. The fixed fields behind it are
    // checked here too, which is why the callers read them without a check of their own.
    if (!fits(nameLength * 2 + Fields)) return false;
    for (size_t k = 0; k < nameLength; ++k)
      Name.push_back(static_cast<char16_t>(
          TdwMemory::ReadUInt16(Base, static_cast<std::ptrdiff_t>(at + 2 * k))));
    at += nameLength * 2;
    return true;
  };
  for (int32_t i = 0; i < count; ++i) {
    TSaved saved;
    if (!readName(saved.Name, 20)) return false;
    saved.OldSize = TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(at));
    saved.Pos = TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(at + 8));
    const int32_t size = TdwMemory::ReadInt32(Base, static_cast<std::ptrdiff_t>(at + 16));
    at += 20;
    // The sign of size is tested before the cast, which would turn a negative one into a huge
    // size_t.
    if (size < 0 || saved.Pos < 0 || saved.OldSize < 0 || !fits(static_cast<size_t>(size)))
      return false;
    saved.Bytes.assign(Base + at, Base + at + size);
    at += static_cast<size_t>(size);
    Out.push_back(std::move(saved));
  }
  // A negative count skips the loop above and is refused here; one too large ends in the loop,
  // where the next name or its bytes no longer fit.
  if (count < 0) return false;
  if (magic == kFlushJournalMagicChecked) {
    if (!fits(4)) return false;
    const int32_t checks = TdwMemory::ReadInt32(Base, static_cast<std::ptrdiff_t>(at));
    at += 4;
    if (checks < 0) return false;
    for (int32_t i = 0; i < checks; ++i) {
      TCheck check;
      if (!readName(check.Name, 24)) return false;
      check.NewSize = TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(at));
      check.Pos = TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(at + 8));
      check.Size = TdwMemory::ReadInt32(Base, static_cast<std::ptrdiff_t>(at + 16));
      check.Crc = static_cast<uint32_t>(TdwMemory::ReadInt32(Base, static_cast<std::ptrdiff_t>(at + 20)));
      at += 24;
      // Written as a subtraction so that large values cannot overflow. With NewSize 4096 and Size
      // 512, Pos may be at most 3584; a Size above NewSize makes the right side negative, which
      // refuses every Pos.
      if (check.NewSize < 0 || check.Pos < 0 || check.Size < 0 ||
          check.Pos > check.NewSize - check.Size)
        return false;
      // The checks are parsed even when the caller wants none, since the sum lies behind them.
      if (Checks) Checks->push_back(std::move(check));
    }
  }
  const auto sum = static_cast<uint64_t>(TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(at)));
  Size = at + kSumSize;
  // The sum covers everything from the magic to the last field, so a changed magic fails it as
  // well. Size is already set when the sums differ; it means something only on true.
  return sum == (magic == kFlushJournalMagicFnv ? Fnv1a(Base, at)
                                                : JournalSum(Crc32(0, Base, at), at));
}

}  // namespace

// The first journal or part must be whole, and it alone gives LogLength and Checks. Parts behind
// it are taken for as long as they are whole and of its run; a torn one ends the reading without
// failing it, because the writes it was to undo wait until that part is on the disk. On false, Out
// may hold entries that must not be used.
bool ReadJournal(const std::vector<uint8_t>& File, int64_t& LogLength, std::vector<TSaved>& Out,
                 std::vector<TCheck>* Checks) {
  int64_t run = 0;
  size_t at = 0;
  if (!ReadSaved(File.data(), File.size(), LogLength, run, Out, Checks, at)) return false;
  if (static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), 0)) != kFlushJournalMagicParts)
    return true;
  // The further parts of the run, each one whose magic alone was hit too.
  std::vector<TSaved> part;
  int64_t logLength = 0, partRun = 0;
  size_t size = 0;
  const auto read = [&](const uint8_t* Base, size_t Available) {
    // Entries gather in part first, so a part that turns out torn adds nothing to Out.
    part.clear();
    return ReadSaved(Base, Available, logLength, partRun, part, nullptr, size);
  };
  while (at < File.size()) {
    const uint8_t* base = File.data() + at;
    const size_t available = File.size() - at;
    // ReadSaved accepts the other formats too, so the magic is tested again: a whole journal of
    // another format lying behind the parts is no part of this run.
    const bool whole =
        (read(base, available) &&
         static_cast<uint32_t>(TdwMemory::ReadInt32(base, 0)) == kFlushJournalMagicParts) ||
        MagicAloneHit(base, available, kFlushJournalMagicParts,
                      [&](const std::vector<uint8_t>& Mended) {
                        return read(Mended.data(), Mended.size());
                      });
    // A whole part with another run number is left over from an earlier, longer run: after parts
    // of run 7, one of run 6 ends the reading.
    if (!whole || partRun != run) break;
    for (TSaved& s : part) Out.push_back(std::move(s));
    at += size;
  }
  return true;
}

// Parses one section at Base, wherever it lies in its file, and gives its length in Size so that
// the caller can step to the next. Out is filled along the way and holds a section only on true.
bool ReadSection(const uint8_t* Base, size_t Available, uint32_t Magic, TSection& Out) {
  if (Available < kHeadSize + kSumSize ||
      static_cast<uint32_t>(TdwMemory::ReadInt32(Base, 0)) != Magic)
    return false;
  Out.Run = TdwMemory::ReadInt64(Base, 4);
  const int32_t count = TdwMemory::ReadInt32(Base, 12);
  if (count < 0) return false;
  const size_t room = Available - kSumSize;  // the entries end here at the latest
  size_t pos = kHeadSize;
  const auto fits = [&](size_t Size) { return pos <= room && Size <= room - pos; };
  const auto read64 = [&](size_t At) {
    return TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(At));
  };
  const auto readName = [&](String& Name) {
    if (!fits(2)) return false;
    const size_t nameLength = TdwMemory::ReadUInt16(Base, static_cast<std::ptrdiff_t>(pos));
    pos += 2;
    if (!fits(nameLength * 2)) return false;
    Name.clear();
    for (size_t k = 0; k < nameLength; ++k)
      Name.push_back(static_cast<char16_t>(
          TdwMemory::ReadUInt16(Base, static_cast<std::ptrdiff_t>(pos + 2 * k))));
    pos += nameLength * 2;
    return true;
  };
  Out.Owner.clear();
  Out.Entries.clear();
  // Group sections alone have an owner's name between the head and the entries; reading it with
  // another Magic would take the first entry's name for it.
  if (Magic == kFlushJournalMagicGroup && !readName(Out.Owner)) return false;
  for (int32_t i = 0; i < count; ++i) {
    TRedo entry;
    if (!readName(entry.Name) || !fits(20)) return false;
    entry.NewSize = read64(pos);
    entry.Pos = read64(pos + 8);
    const int32_t size = TdwMemory::ReadInt32(Base, static_cast<std::ptrdiff_t>(pos + 16));
    pos += 20;
    // An entry either carries bytes, with NewSize -1, or gives a length of 0 or more and then must
    // carry none. Anything else is refused before the bytes are copied.
    if (size < 0 || entry.Pos < 0 || entry.NewSize < -1 || (entry.NewSize >= 0 && size != 0) ||
        !fits(static_cast<size_t>(size)))
      return false;
    entry.Bytes.assign(Base + pos, Base + pos + size);
    pos += static_cast<size_t>(size);
    Out.Entries.push_back(std::move(entry));
  }
  if (!fits(0)) return false;
  Out.Sum = static_cast<uint64_t>(read64(pos));
  // The length in the sum is counted from this section's own start, not the file's, so each
  // section is verified by itself.
  if (Out.Sum != JournalSum(Crc32(0, Base, pos), pos)) return false;
  Out.Size = pos + kSumSize;
  return true;
}

// Answers how many sections are whole from the file's start on, 0 when the first is not. Entries
// are added in the order of the commits, so replaying them in turn lets the later bytes win.
int32_t ReadCommitSections(const std::vector<uint8_t>& File, std::vector<TRedo>& Out) {
  int32_t sections = 0;
  int64_t run = 0;
  size_t at = 0;
  TSection section;
  // The section at At, also one whose magic alone was hit.
  const auto read = [&] {
    const uint8_t* base = File.data() + at;
    const size_t available = File.size() - at;
    return ReadSection(base, available, kFlushJournalMagicCommits, section) ||
           MagicAloneHit(base, available, kFlushJournalMagicCommits,
                         [&](const std::vector<uint8_t>& Mended) {
                           return ReadSection(Mended.data(), Mended.size(),
                                              kFlushJournalMagicCommits, section);
                         });
  };
  while (at < File.size() && read()) {
    // The first section sets the run. A later one with another number is a leftover of an earlier
    // run that reached further into the file, and its entries must stay out.
    if (sections > 0 && section.Run != run) break;
    for (TRedo& entry : section.Entries) Out.push_back(std::move(entry));
    run = section.Run;
    ++sections;
    at += section.Size;
  }
  return sections;
}

// Tries the bytes again with Magic put in place of the first four, on a copy, as Base is
// read-only. Read has to verify the sum, which covers the magic; that is what tells a hit magic
// from bytes that are no journal at all.
bool MagicAloneHit(const uint8_t* Base, size_t Available, uint32_t Magic,
                   const std::function<bool(const std::vector<uint8_t>&)>& Read) {
  if (Available < 4) return false;
  const auto stored = static_cast<uint32_t>(TdwMemory::ReadInt32(Base, 0));
  // With the right magic already there, the damage lies elsewhere and mending cannot help. A zero
  // one marks a retired journal, which must not be brought back.
  if (stored == Magic || stored == 0) return false;
  // The first bytes of Magic and zeros after them are also what a head torn as it was written
  // over a retired one leaves: written together with its body, the body is the retired
  // journal's, which must never come back (its flush finished, and the files may hold a later
  // transaction's log under its log's name).
  for (int kept = 1; kept < 4; ++kept)
    if ((stored & ((1u << (8 * kept)) - 1)) == (Magic & ((1u << (8 * kept)) - 1)) &&
        (stored >> (8 * kept)) == 0)
      return false;
  std::vector<uint8_t> mended(Base, Base + Available);
  TdwMemory::WriteInt32(mended.data(), 0, static_cast<int32_t>(Magic));
  return Read(mended);
}

// Tries each format's magic in turn and keeps the first under which the bytes read as whole. Only
// File in memory changes, and only its first four bytes; on false it is as it was.
bool MendJournalMagic(std::vector<uint8_t>& File) {
  if (File.size() < kHeadSize + kSumSize) return false;
  std::vector<TRedo> redo;
  int64_t logLength = 0;
  std::vector<TSaved> saved;
  for (const uint32_t magic : {kFlushJournalMagic, kFlushJournalMagicChecked,
                               kFlushJournalMagicFnv, kFlushJournalMagicParts,
                               kFlushJournalMagicCommits}) {
    const bool hit = MagicAloneHit(
        File.data(), File.size(), magic, [&](const std::vector<uint8_t>& Mended) {
          // Cleared for each try, since a failed read may leave entries behind.
          saved.clear();
          redo.clear();
          return magic == kFlushJournalMagicCommits ? ReadCommitSections(Mended, redo) > 0
                                                    : ReadJournal(Mended, logLength, saved);
        });
    if (hit) {
      TdwMemory::WriteInt32(File.data(), 0, static_cast<int32_t>(magic));
      return true;
    }
  }
  return false;
}

// ---- names and files ----

String DirectoryOf(const String& Name) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir;
}

// The pieces are joined as they are, so Ext must bring its own dot: "films.x" with ".tdbg" gives
// "films.tdbg".
String WithExtension(const String& Name, const String& Ext) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir + base + Ext;
}

String BareName(const String& File) {
  String dir, base, ext;
  SplitFileName(File, dir, base, ext);
  return base + ext;
}

// True only when every byte was read; an empty file counts as read and leaves Out empty. On false,
// Out may already be resized and its contents mean nothing.
bool ReadWholeFile(TdwFileSystem& FileSystem, const String& Name, std::vector<uint8_t>& Out) {
  const int32_t handle = FileSystem.OpenFile(Name, kSharedReadWrite);
  if (!TdwFileSystem::IsValidHandle(handle)) return false;
  bool read = false;
  try {
    const int64_t size = FileSystem.GetFileSize(handle);
    // FileRead takes a 32-bit signed count, so a file of 2 GiB or more is refused instead of being
    // cut short by the cast.
    if (size >= 0 && size < (int64_t{1} << 31)) {
      Out.resize(static_cast<size_t>(size));
      read = size == 0 ||
             FileSystem.FileRead(handle, 0, Out.data(), static_cast<int32_t>(size)) == size;
    }
  } catch (const std::exception&) {
    read = false;
  }
  // Reached after an exception too, as the catch above swallows it; the handle would stay open
  // otherwise.
  FileSystem.CloseFile(handle);
  return read;
}

// An entry named without a directory belongs beside its journal, so a table's directory can be
// moved together with its journal: "films.x" in the journal "data/films.y" becomes "data/films.x".
// A name with a directory is used unchanged.
String EntryPath(const String& JournalName, const String& Name) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir.empty() ? DirectoryOf(JournalName) + Name : Name;
}

}  // namespace journal
}  // namespace doz
