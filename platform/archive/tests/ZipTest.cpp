// The zip writer and reader: round trips, the stored layout other tools read, damaged and hostile
// archives, safe extraction.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "platform/archive/UUCode.h"
#include "platform/archive/Zip.h"

namespace archive {
namespace {
namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// An archive written by hand, for names the writer would store but a hostile archive carries.
std::vector<uint8_t> ArchiveOf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<uint8_t> out;
  TZipWriter writer(&out);
  for (const auto& [name, text] : members) writer.AddBytes(name, Bytes(text));
  writer.Close();
  return out;
}

class ZipFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("zip_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "out");
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
};

TEST(Zip, MembersReadBackWithDeflateAndTheirCrc) {
  std::string big(100000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  const std::vector<std::pair<std::string, std::string>> members = {
      {"Film.tdbt", big}, {"empty.txt", ""}, {"Cimtar!NEV.tdbi", "abc"}};
  TZipReader reader(ArchiveOf(members));
  ASSERT_EQ(reader.Entries().size(), 3u);
  for (size_t i = 0; i < members.size(); ++i) {
    const TZipEntry& e = reader.Entries()[i];
    EXPECT_EQ(e.Name, members[i].first);
    EXPECT_EQ(e.Method, kMethodDeflate);
    EXPECT_EQ(e.Size, members[i].second.size());
    EXPECT_EQ(reader.Extract(e), Bytes(members[i].second));
  }
  EXPECT_LT(reader.Entries()[0].CompressedSize, big.size() / 4);
}

TEST(Zip, EndRecordAndLocalHeaderFollowTheFormat) {
  const std::vector<uint8_t> zip = ArchiveOf({{"a.txt", "hello"}});
  // Local header: signature, version 20, method 8, name at 30.
  EXPECT_EQ(zip[0], 'P');
  EXPECT_EQ(zip[1], 'K');
  EXPECT_EQ(zip[2], 3);
  EXPECT_EQ(zip[3], 4);
  EXPECT_EQ(zip[8], 8);
  EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 35), "a.txt");
  // The end record closes the file: one entry.
  const size_t end = zip.size() - 22;
  EXPECT_EQ(zip[end], 'P');
  EXPECT_EQ(zip[end + 3], 6);
  EXPECT_EQ(zip[end + 10], 1);
  // The data is raw Deflate that zlib expands.
  const size_t dataAt = 35;
  std::vector<uint8_t> out(5);
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = const_cast<uint8_t*>(zip.data() + dataAt);
  z.avail_in = static_cast<uInt>(zip.size() - dataAt);
  z.next_out = out.data();
  z.avail_out = 5;
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  EXPECT_EQ(out, Bytes("hello"));
}

TEST(Zip, DamagedArchivesAreReportedNeverMisread) {
  const std::vector<uint8_t> sound = ArchiveOf({{"a.txt", std::string(5000, 'q')}, {"b.txt", "data"}});
  struct TCase {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Damage;
  };
  const TCase cases[] = {
      {"cut short", [](std::vector<uint8_t>& z) { z.resize(z.size() / 2); }},
      {"text file", [](std::vector<uint8_t>& z) { z = Bytes("just some text, no archive\r\n"); }},
      {"empty", [](std::vector<uint8_t>& z) { z.clear(); }},
      {"flipped data byte", [](std::vector<uint8_t>& z) { z[40] ^= 0x55; }},
      {"central offset past the end", [](std::vector<uint8_t>& z) { z[z.size() - 6] = 0xFF; }},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> bytes = sound;
    c.Damage(bytes);
    bool reported = false;
    try {
      TZipReader reader(bytes);
      for (const TZipEntry& e : reader.Entries()) reader.Extract(e);
    } catch (const EArchiveError&) {
      reported = true;
    }
    EXPECT_TRUE(reported) << c.What;
  }
}

TEST(Zip, SafeMemberPathsStayInsideTheDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"Film.tdbt", "Film.tdbt"}, {"a/./b", "a/b"},   {"a/../b", "b"},     {"a\\b", "a/b"},
      {"../evil", ""},            {"/etc/evil", ""},  {"a/../../evil", ""}, {"C:evil", ""},
      {"\\evil", ""},             {"", ""},           {"..", ""},           {"a/..", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(SafeMemberPath(name), want) << name;
}

TEST_F(ZipFiles, FileArchiveTestsCleanAndExtracts) {
  { std::ofstream(Dir / "one.txt") << "first"; }
  { std::ofstream(Dir / "two.txt") << "second"; }
  const std::string zip = (Dir / "b.zip").string();
  TZipWriter writer(zip);
  writer.AddFile((Dir / "one.txt").string(), "one.txt");
  writer.AddFile((Dir / "two.txt").string(), "two.txt");
  writer.Close();
  EXPECT_TRUE(TestArchive(zip));
  EXPECT_EQ(ExtractAll(TZipReader::FromFile(zip), (Dir / "out").string()), 2);
  std::ifstream in(Dir / "out" / "two.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "second");
  EXPECT_FALSE(TestArchive((Dir / "one.txt").string()));
  EXPECT_FALSE(TestArchive((Dir / "missing.zip").string()));
  EXPECT_THROW(TZipWriter((Dir / "no" / "such" / "dir.zip").string()), EArchiveError);
  EXPECT_THROW(writer.AddFile((Dir / "one.txt").string(), "again"), EArchiveError);  // closed
}

TEST_F(ZipFiles, HostileNamesWriteNothingAnywhere) {
  for (const char* evil : {"../evil", "/tmp/evil_zip_member", "a/../../evil"}) {
    TZipReader reader(ArchiveOf({{"good.txt", "fine"}, {evil, "bad"}}));
    EXPECT_THROW(ExtractAll(reader, (Dir / "out").string()), EArchiveError) << evil;
    EXPECT_TRUE(fs::is_empty(Dir / "out")) << evil;
    EXPECT_FALSE(fs::exists(Dir / "evil")) << evil;
    EXPECT_FALSE(fs::exists("/tmp/evil_zip_member")) << evil;
  }
}

TEST(UUCode, LinesEncodeWithTheGraveAccentAndDecodeBack) {
  EXPECT_EQ(UUEncodeLine("PROGRAM NAME    : Cinelda").substr(0, 8), "94%)/1U)");
  EXPECT_EQ(UUEncodeLine("PROGRAM NAME    : Cinelda").size(), 37u);
  EXPECT_EQ(UUEncodeLine(""), "`");
  EXPECT_EQ(UUEncodeLine(std::string(3, '\0')), "#````");
  EXPECT_EQ(UUEncodeLine("Cat"), "#0V%T");
  for (const std::string& plain : std::vector<std::string>{"", "a", "ab", "abc", "PROXY PORT      : n/a", std::string(45, '\xFF')})
    EXPECT_EQ(UUDecodeLine(UUEncodeLine(plain)), plain);
  EXPECT_EQ(UUDecodeLine("#0V%T"), "Cat");
  EXPECT_EQ(UUDecodeLine("#    "), std::string(3, '\0'));  // a blank stands for 0
  EXPECT_THROW(UUEncodeLine(std::string(46, 'a')), EArchiveError);
  EXPECT_THROW(UUDecodeLine("#0V"), EArchiveError);
  EXPECT_THROW(UUDecodeLine("#0V%\x7f"), EArchiveError);
  EXPECT_THROW(UUDecodeLine(""), EArchiveError);
}

}  // namespace
}  // namespace archive
