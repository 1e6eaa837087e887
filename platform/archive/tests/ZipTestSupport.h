// ZipTestSupport: hostile archives for the tests of the archive layer and of the windows that
// restore — archives made with libzip directly (names, links and devices the writer would never
// store) and headers that declare another size than their data has.
#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace archive::testing {

// A member of a hand-made archive.
struct TRawMember {
  std::string Name;
  std::string Bytes;
  uint32_t UnixMode = 0;  // file type and permissions; 0: the attributes libzip gives
};

// Writes the archive with libzip directly, without the writer's rules.
inline void WriteRawArchive(const std::filesystem::path& path,
                            const std::vector<TRawMember>& members) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(zip, nullptr);
  for (const TRawMember& m : members) {
    zip_source_t* source = zip_source_buffer(zip, m.Bytes.data(), m.Bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, m.Name.c_str(), source, 0);
    ASSERT_GE(index, 0) << m.Name;
    if (m.UnixMode)
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       m.UnixMode << 16);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

inline uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Sets the expanded size that every local and central header of the archive declares (offset 22
// of a local header, 24 of a central one), so that the headers still agree with each other.
inline void DeclareSize(const std::filesystem::path& path, uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
    const uint32_t signature = Get32(bytes, at);
    if (signature == 0x04034b50) Put32(bytes, at + 22, size);
    if (signature == 0x02014b50) Put32(bytes, at + 24, size);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Members that, once DeclareSize gave each `declared` bytes, together declare more than the disk
// of `directory` has free: an archive of them is a bomb that would fill the disk.
inline std::vector<TRawMember> BombMembers(const std::filesystem::path& directory,
                                           uint32_t declared) {
  const uint64_t free = std::filesystem::space(directory).available;
  std::vector<TRawMember> members;
  for (uint64_t i = 0; i < free / declared + 2; ++i)
    members.push_back({"bomb" + std::to_string(i), std::string(1000, '\0')});
  return members;
}

}  // namespace archive::testing
