// Commit records (".tdbc"): the record of a transaction over several tables, which names each
// table's undo files (redo log, flush journal) with their length and CRC-32 and is the commit
// point of them all.
// Read: the input's bytes as a record. A record that reads whole is written again by the writer
// as the record it was read as (its bytes, the magic put right where that alone was hit) and
// reads back the same names, lengths and CRCs; a record whose magic is zeros, or the magic's
// first bytes followed by zeros, never reads.
// Consumed: a directory holds the undo files of two tables ("t.tdbr", "t.tdbj" when there are
// three, "u.tdbj"; contents from the input), the input's bytes as a record beside them, and a
// record the writer made naming some of those files, some changed or deleted after it was
// written. One table's undo names are consumed: exactly the undo files some whole record that
// names one of those names still describes (length and CRC) go, whichever table they belong to;
// every such record goes; a record that does not read whole (cut before its sync) goes; every
// other file stays as it was. The answer tells whether a file of the given names went.
// EDozEngine 2 or 3 is an answer too (a record damaged since it was written, one that does not
// read whole beside a journal it names retired since): then nothing went that no such record
// describes, and no other whole record went.
// Input: byte 1 the mode (bit 0: the record's last eight bytes are made its right sum, so that
// its contents are reached; bit 1: consume the undo names of "u", else of "t"; bit 2: "t.tdbj"
// exists; bit 3: the written record is made beside "u", else beside "t"; bit 4: a record is
// written; bit 5: the input's record lies beside the undo files; bit 6: synced; bit 7: the
// input's record sorts after the written one), byte 2 the undo files the written record names
// (bits 0-2) and which of them change after it (bits 3-5), byte 3 which of them are deleted
// after it (bits 0-2) and whether the consumed names are spelt in capitals (bit 3); then per undo
// file a length byte and its bytes; the rest is the record.
#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/storage/DozChecksum.h"
#include "engine/storage/journal/DozCommitRecord.h"
#include "fuzz/FileTargetSupport.h"

using namespace doz;

namespace {

// The undo files of the two tables (the second does not always exist).
const std::array<std::string, 3> kUndoFiles = {"t.tdbr", "t.tdbj", "u.tdbj"};
// The undo names a table's recovery hands over: its redo log and its flush journal.
const std::array<std::array<std::string, 2>, 2> kTableUndo = {
    {{"t.tdbr", "t.tdbj"}, {"u.tdbr", "u.tdbj"}}};
constexpr size_t kMaxUndoFileSize = 64;
constexpr size_t kSumSize = 8;

uint32_t CrcOf(const std::string& Bytes) {
  return Crc32(0, reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

// The stored sum that ends a record of Size bytes: the CRC-32 of what comes before it in the low
// half, that length in the high half.
void Seal(std::string& Record) {
  if (Record.size() < kSumSize) return;
  const size_t body = Record.size() - kSumSize;
  const uint64_t sum = (static_cast<uint64_t>(static_cast<uint32_t>(body)) << 32) |
                       Crc32(0, reinterpret_cast<const uint8_t*>(Record.data()), body);
  for (size_t k = 0; k < kSumSize; ++k) Record[body + k] = static_cast<char>(sum >> (8 * k));
}

std::vector<uint8_t> BytesOf(const std::string& Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

// The name a record gives, without the directory the reader put before it.
String BareOf(const TDozUndoFile& File, const String& Directory) {
  return File.Name.substr(std::min(Directory.size(), File.Name.size()));
}

// Whether the name a record gives opens the undo file File: the same letters, without regard
// to ASCII case (no other character folds to a letter of these names).
bool Opens(const String& Given, const std::string& File) {
  if (Given.size() != File.size()) return false;
  for (size_t k = 0; k < File.size(); ++k) {
    char16_t c = Given[k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != static_cast<char16_t>(File[k])) return false;
  }
  return true;
}

// The files of the scratch directory, by name.
std::set<std::string> ScratchFiles() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dozfuzz::ScratchDirectory()))
    names.insert(entry.path().filename().string());
  return names;
}

// A record in the directory as the consumer will find it.
struct TRecordSeen {
  std::string File;  // its file name in the scratch directory
  std::string Bytes;
  bool Whole = false;
  bool Ours = false;  // names one of the consumed undo names
  std::vector<TDozUndoFile> Named;
};

// Part one: the input's bytes as a record, and the round trip of one that reads whole.
void CheckRoundTrip(dozfuzz::TScratchFileSystem& Fs, const std::string& Record,
                    const String& Directory) {
  std::vector<TDozUndoFile> read;
  if (!ReadCommitRecord(BytesOf(Record), Directory, read)) return;
  // The record it was read as: a magic alone hit reads as the record with its magic put right.
  std::string asRead = Record;
  for (size_t k = 0; k < 4; ++k) asRead[k] = static_cast<char>(kCommitRecordMagic >> (8 * k));
  uint32_t magic = 0;
  for (size_t k = 0; k < 4; ++k) magic |= static_cast<uint32_t>(static_cast<uint8_t>(Record[k])) << (8 * k);
  for (int kept = 0; kept < 4; ++kept) {
    const uint32_t mask = (uint32_t{1} << (8 * kept)) - 1;
    dozfuzz::Require((magic & mask) != (kCommitRecordMagic & mask) || (magic >> (8 * kept)) != 0,
                     "a record whose magic is zeros or its first bytes before zeros never reads");
  }
  for (const TDozUndoFile& file : read) {
    dozfuzz::Require(file.Name.size() > Directory.size() &&
                         file.Name.compare(0, Directory.size(), Directory) == 0,
                     "a named undo file lies beside the record");
    const String bare = BareOf(file, Directory);
    dozfuzz::Require(bare.find_first_of(u"/\\") == String::npos,
                     "a named undo file has no directory of its own");
    dozfuzz::Require(file.Size >= 0, "a named undo file has a length");
  }
  const String written = WriteCommitRecord(Fs, dozfuzz::TScratchFileSystem::PathOf("t.tdbt"),
                                           read, false);
  dozfuzz::Require(!written.empty(), "a record that reads whole is written again");
  dozfuzz::Require(written.size() > Directory.size() &&
                       written.compare(0, Directory.size(), Directory) == 0,
                   "a record is written beside its lead table");
  const std::string fileName = rtl::ToUtf8(written.substr(Directory.size()));
  dozfuzz::Require(fileName.size() == 2 + 16 + 5 && fileName.compare(0, 2, "t-") == 0 &&
                       fileName.compare(18, 5, ".tdbc") == 0,
                   "a record is named after its lead table and its run");
  const std::string again = dozfuzz::ReadScratchFile(fileName);
  dozfuzz::Require(again == asRead,
                   "a record that reads whole is written back byte for byte as it was read");
  std::vector<TDozUndoFile> reread;
  dozfuzz::Require(ReadCommitRecord(BytesOf(again), Directory, reread),
                   "a written record reads whole");
  dozfuzz::Require(reread.size() == read.size(), "a written record names as many files");
  for (size_t k = 0; k < read.size(); ++k)
    dozfuzz::Require(reread[k].Name == read[k].Name && reread[k].Size == read[k].Size &&
                         reread[k].Crc == read[k].Crc,
                     "a written record names the same files, lengths and CRCs");
  dozfuzz::RemoveScratchFile(fileName);
}

}  // namespace

DOZ_FUZZ_TARGET(commit_record) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const uint8_t namedBits = in.Byte();
  const uint8_t moreBits = in.Byte();
  const bool sealed = (mode & 1) != 0;
  const size_t table = (mode >> 1) & 1;
  const bool threeFiles = (mode & 4) != 0;
  const std::string lead = (mode & 8) != 0 ? "u.tdbt" : "t.tdbt";
  const bool writes = (mode & 16) != 0;
  const bool rawBeside = (mode & 32) != 0;
  const bool sync = (mode & 64) != 0;
  const std::string rawName =
      (mode & 128) != 0 ? "v-00000000000000ff.tdbc" : "s-00000000000000ff.tdbc";
  const bool capitals = (moreBits & 8) != 0;
  std::array<std::string, 3> contents;
  for (std::string& content : contents) {
    const size_t length = in.Byte() % (kMaxUndoFileSize + 1);
    content = std::string(in.Bytes(length));
  }
  std::string record(in.Rest());
  if (sealed) Seal(record);

  dozfuzz::ClearScratchDirectory();
  dozfuzz::TScratchFileSystem fs;
  const String directory = rtl::FromUtf8(dozfuzz::ScratchDirectory() + "/");

  CheckRoundTrip(fs, record, directory);
  dozfuzz::ClearScratchDirectory();

  // Part two: the undo files, the written record, the input's record.
  std::array<bool, 3> exists{};
  for (size_t k = 0; k < kUndoFiles.size(); ++k) {
    exists[k] = k != 1 || threeFiles;
    if (exists[k]) dozfuzz::WriteScratchFile(kUndoFiles[k], contents[k]);
  }
  std::string writtenName;
  if (writes) {
    std::vector<TDozUndoFile> files;
    for (size_t k = 0; k < kUndoFiles.size(); ++k) {
      if (!exists[k] || (namedBits & (1 << k)) == 0) continue;
      const std::string& content = contents[k];
      TDozUndoFile file;
      const bool described = DescribeUndoFile(
          dozfuzz::TScratchFileSystem::PathOf(kUndoFiles[k]), static_cast<int64_t>(content.size()),
          [&content](int64_t Pos, int32_t Count, uint8_t* Out) {
            if (Pos < 0 || Count < 0 || static_cast<size_t>(Pos) + Count > content.size())
              return false;
            std::copy_n(content.data() + Pos, Count, Out);
            return true;
          },
          file);
      dozfuzz::Require(described && file.Size == static_cast<int64_t>(content.size()) &&
                           file.Crc == CrcOf(content),
                       "an undo file is described by its length and CRC-32");
      files.push_back(file);
    }
    const String written =
        WriteCommitRecord(fs, dozfuzz::TScratchFileSystem::PathOf(lead), files, sync);
    dozfuzz::Require(!written.empty(), "a record is written");
    writtenName = rtl::ToUtf8(written.substr(directory.size()));
    dozfuzz::Require(writtenName.size() == 2 + 16 + 5 && writtenName[0] == lead[0] &&
                         writtenName[1] == '-' && writtenName.compare(18, 5, ".tdbc") == 0,
                     "a record is named after its lead table and its run");
    // After the record: a named file changed (the same length, one bit) or gone.
    for (size_t k = 0; k < kUndoFiles.size(); ++k) {
      if (!exists[k] || (namedBits & (1 << k)) == 0) continue;
      if ((moreBits & (1 << k)) != 0) {
        dozfuzz::RemoveScratchFile(kUndoFiles[k]);
        exists[k] = false;
      } else if ((namedBits & (8 << k)) != 0) {
        std::string& content = contents[k];
        if (content.empty())
          content = "x";
        else
          content[0] = static_cast<char>(content[0] ^ 1);
        dozfuzz::WriteScratchFile(kUndoFiles[k], content);
      }
    }
  }
  if (rawBeside) dozfuzz::WriteScratchFile(rawName, record);

  // What the consumer must do, from the records as they stand.
  std::vector<String> undo;
  for (std::string name : kTableUndo[table]) {
    if (capitals) std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    });
    undo.push_back(dozfuzz::TScratchFileSystem::PathOf(name));
  }
  std::vector<TRecordSeen> records;
  for (const std::string& name : {writtenName, rawBeside ? rawName : std::string()}) {
    if (name.empty()) continue;
    TRecordSeen seen;
    seen.File = name;
    seen.Bytes = dozfuzz::ReadScratchFile(name);
    seen.Whole = ReadCommitRecord(BytesOf(seen.Bytes), directory, seen.Named);
    for (const TDozUndoFile& file : seen.Named)
      for (const String& own : undo)
        seen.Ours = seen.Ours || CompareNames(BareOf(file, directory), own.substr(directory.size())) == 0;
    records.push_back(std::move(seen));
  }
  if (!writtenName.empty())
    dozfuzz::Require(records.front().Whole, "a written record reads whole");
  // An undo file goes when a whole record of the consumed table names it as it is.
  std::array<bool, 3> goes{};
  for (size_t k = 0; k < kUndoFiles.size(); ++k)
    for (const TRecordSeen& seen : records)
      for (const TDozUndoFile& file : seen.Named)
        goes[k] = goes[k] || (exists[k] && seen.Whole && seen.Ours &&
                              Opens(BareOf(file, directory), kUndoFiles[k]) &&
                              file.Size == static_cast<int64_t>(contents[k].size()) &&
                              file.Crc == CrcOf(contents[k]));
  bool ownGoes = false;
  for (size_t k = 0; k < kUndoFiles.size(); ++k)
    for (const std::string& own : kTableUndo[table]) ownGoes = ownGoes || (goes[k] && own == kUndoFiles[k]);

  bool answer = false;
  bool raised = false;
  try {
    answer = ConsumeCommitRecords(fs, undo, sync, u"t");
  } catch (const EDozEngine& e) {
    dozfuzz::Require(e.Code() == 2 || e.Code() == 3, "a record that cannot be consumed raises 2 or 3");
    raised = true;
  }

  const std::set<std::string> now = ScratchFiles();
  for (size_t k = 0; k < kUndoFiles.size(); ++k) {
    if (!exists[k]) continue;
    const bool stays = now.count(kUndoFiles[k]) != 0;
    if (!stays) dozfuzz::Require(goes[k], "no undo file goes that a whole record does not name as it is");
    if (!raised) dozfuzz::Require(stays == !goes[k], "every undo file a whole record names as it is goes");
    if (stays)
      dozfuzz::Require(dozfuzz::ReadScratchFile(kUndoFiles[k]) == contents[k],
                       "an undo file that stays is unchanged");
  }
  for (const TRecordSeen& seen : records) {
    const bool stays = now.count(seen.File) != 0;
    // A record that does not read whole was cut before its sync: it goes, unless it proves it
    // was synced whole (a journal it names retired since), which raises.
    if (!seen.Whole && !raised) dozfuzz::Require(!stays, "a record that does not read whole goes");
    if (seen.Whole && !seen.Ours) dozfuzz::Require(stays, "a record of other undo files stays");
    if (!raised && seen.Whole && seen.Ours) dozfuzz::Require(!stays, "a consumed record goes");
    if (stays)
      dozfuzz::Require(dozfuzz::ReadScratchFile(seen.File) == seen.Bytes, "a record that stays is unchanged");
  }
  size_t expected = records.size();
  for (size_t k = 0; k < kUndoFiles.size(); ++k) expected += exists[k] ? 1 : 0;
  size_t left = 0;
  for (const TRecordSeen& seen : records) left += now.count(seen.File);
  for (size_t k = 0; k < kUndoFiles.size(); ++k) left += exists[k] ? now.count(kUndoFiles[k]) : 0;
  dozfuzz::Require(now.size() == left && left <= expected, "nothing else appears in the directory");
  if (!raised) dozfuzz::Require(answer == ownGoes, "the answer tells whether an own undo file went");
}
