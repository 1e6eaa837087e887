// Zip reading: any bytes read as an archive give its members or EArchiveError, never a read past
// the buffer or an allocation beyond what Deflate can reach; a member that expands has its CRC;
// the member names extraction would use never leave the directory. A sound archive written from
// the input's pieces reads back exactly.
// Input: the archive's bytes.
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/archive/Zip.h"

DOZ_FUZZ_TARGET(zip_reader) {
  const std::vector<uint8_t> bytes(Data, Data + Size);
  try {
    archive::TZipReader reader(bytes);
    for (const archive::TZipEntry& e : reader.Entries()) {
      const std::string path = archive::SafeMemberPath(e.Name);
      dozfuzz::Require(path != ".." && path.rfind("../", 0) != 0 && path.find("/../") == std::string::npos &&
                           (path.size() < 3 || path.compare(path.size() - 3, 3, "/..") != 0),
                       "a safe member path never climbs");
      dozfuzz::Require(path.empty() || path.front() != '/', "a safe member path is relative");
      try {
        const std::vector<uint8_t> out = reader.Extract(e);
        dozfuzz::Require(out.size() == e.Size, "an extracted member has its stated size");
        dozfuzz::Require(archive::Crc32(out.data(), out.size()) == e.Crc32, "an extracted member has its CRC");
      } catch (const archive::EArchiveError&) {
      }
    }
  } catch (const archive::EArchiveError&) {
  }
  // The input split in two members written and read back.
  const size_t half = Size / 2;
  const std::vector<uint8_t> first(Data, Data + half), second(Data + half, Data + Size);
  std::vector<uint8_t> zip;
  archive::TZipWriter writer(&zip);
  writer.AddBytes("first.bin", first);
  writer.AddBytes("dir/second.bin", second);
  writer.Close();
  archive::TZipReader again(zip);
  dozfuzz::Require(again.Entries().size() == 2, "a written archive lists its members");
  dozfuzz::Require(again.Extract(again.Entries()[0]) == first && again.Extract(again.Entries()[1]) == second,
                   "a written archive reads back");
}
