// Zip reading: any bytes read as an archive file give its members or EArchiveError, never a read
// past a buffer; a member that reads through gives exactly the bytes it declares; the member
// names extraction would use never leave the directory, and an extraction writes nothing beside
// its target directory. A sound archive written from the input's pieces reads back exactly.
// Input: the archive's bytes.
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/archive/Zip.h"

namespace {

namespace fs = std::filesystem;

// The member's bytes, or nothing when it does not read.
bool ReadBack(const archive::TZipReader& reader, size_t index, std::string& out) {
  out.clear();
  try {
    reader.ReadMember(index, [&](const uint8_t* bytes, size_t count) {
      out.append(reinterpret_cast<const char*>(bytes), count);
    });
    return true;
  } catch (const archive::EArchiveError&) {
    return false;
  }
}

}  // namespace

DOZ_FUZZ_TARGET(zip_reader) {
  const fs::path work = fs::path(dozfuzz::ScratchDirectory()) / "zip_reader";
  fs::remove_all(work);
  fs::create_directories(work / "out");
  const std::string archivePath = (work / "input.zip").string();
  {
    dozfuzz::WriteScratchFile("zip_reader/input.zip",
                              std::string_view(reinterpret_cast<const char*>(Data), Size));
  }
  try {
    const archive::TZipReader reader(archivePath);
    std::string bytes;
    for (size_t i = 0; i < reader.Entries().size(); ++i) {
      const archive::TZipEntry& e = reader.Entries()[i];
      const std::string path = archive::SafeMemberPath(e.Name);
      dozfuzz::Require(path != ".." && path.rfind("../", 0) != 0 &&
                           path.find("/../") == std::string::npos &&
                           (path.size() < 3 || path.compare(path.size() - 3, 3, "/..") != 0),
                       "a safe member path never climbs");
      dozfuzz::Require(path.empty() || path.front() != '/', "a safe member path is relative");
      if (ReadBack(reader, i, bytes))
        dozfuzz::Require(bytes.size() == e.Size, "a member reads its declared size");
    }
    try {
      archive::ExtractAll(reader, (work / "out").string());
    } catch (const archive::EArchiveError&) {
    }
    for (const auto& entry : fs::directory_iterator(work))
      dozfuzz::Require(entry.path().filename() == "out" || entry.path().filename() == "input.zip",
                       "an extraction writes only inside its directory");
  } catch (const archive::EArchiveError&) {
  }
  // The input split in two members written from files and read back.
  const size_t half = Size / 2;
  const std::string first(reinterpret_cast<const char*>(Data), half);
  const std::string second(reinterpret_cast<const char*>(Data) + half, Size - half);
  dozfuzz::WriteScratchFile("zip_reader/first.bin", first);
  dozfuzz::WriteScratchFile("zip_reader/second.bin", second);
  const std::string written = (work / "written.zip").string();
  {
    archive::TZipWriter writer(written);
    writer.AddFile((work / "first.bin").string(), "first.bin");
    writer.AddFile((work / "second.bin").string(), "dir/second.bin");
    writer.Close();
  }
  const archive::TZipReader again(written);
  dozfuzz::Require(again.Entries().size() == 2, "a written archive lists its members");
  std::string one, two;
  dozfuzz::Require(
      ReadBack(again, 0, one) && ReadBack(again, 1, two) && one == first && two == second,
      "a written archive reads back");
  fs::remove_all(work);
}
