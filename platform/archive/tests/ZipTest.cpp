// Zip archives on libzip: members streamed from files round trip, other tools read the archive,
// progress is reported member by member and within a member, damaged and hostile archives are
// refused before anything is written, and the UU line code.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <tuple>

#include "platform/archive/UUCode.h"
#include "platform/archive/Zip.h"
#include "platform/archive/tests/ZipTestSupport.h"
#include "platform/os/OsFiles.h"

namespace archive {
namespace {
namespace fs = std::filesystem;
using namespace archive::testing;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text that deflates well but not to nothing.
std::string Compressible(size_t size) {
  std::string text(size, 'x');
  for (size_t i = 0; i < size; i += 7) text[i] = static_cast<char>('a' + (i / 7) % 26);
  return text;
}

std::string MemberBytes(const TZipReader& reader, size_t index) {
  std::string out;
  reader.ReadMember(
      index, [&](const uint8_t* b, size_t n) { out.append(reinterpret_cast<const char*>(b), n); });
  return out;
}

class ZipFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("zip_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "src");
    fs::create_directories(Dir / "out");
  }
  void TearDown() override {
    os::DisarmFileFaults();
    fs::remove_all(Dir);
  }
  // Writes each member's bytes as a file of src/ and archives the files under the names.
  fs::path Archive(const std::string& file,
                   const std::vector<std::pair<std::string, std::string>>& members,
                   const TProgressEvent& progress = {}) {
    const fs::path zip = Dir / file;
    TZipWriter writer(zip.string());
    for (size_t i = 0; i < members.size(); ++i) {
      const fs::path source = Dir / "src" / std::to_string(i);
      WriteBytes(source, members[i].second);
      writer.AddFile(source.string(), members[i].first);
    }
    writer.Close(progress);
    return zip;
  }
  fs::path Dir;
};

TEST_F(ZipFiles, MembersStreamedFromFilesReadBackWithTheirNames) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"Film.tdbb", Compressible(3 * 1024 * 1024 + 17)},
      {"Film.tdbm", ""},
      {"Cimtar!NEV.tdbi", "abc"},
      {"dir/Zenesz.tdbt", std::string(70000, '\0')}};
  const fs::path zip = Archive("a.zip", members);
  const TZipReader reader(zip.string());
  ASSERT_EQ(reader.Entries().size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const TZipEntry& e = reader.Entries()[i];
    EXPECT_EQ(e.Name, members[i].first);
    EXPECT_EQ(e.Kind, TMemberKind::File);
    EXPECT_EQ(e.Size, members[i].second.size());
    if (!members[i].second.empty()) {
      EXPECT_EQ(e.Method, kMethodDeflate) << e.Name;
    }
    EXPECT_EQ(MemberBytes(reader, i), members[i].second) << e.Name;
  }
  EXPECT_LT(reader.Entries()[0].CompressedSize, members[0].second.size() / 4);
  EXPECT_TRUE(TestArchive(zip.string()));
  EXPECT_EQ(ExtractAll(reader, (Dir / "out").string()), 4);
  for (const auto& [name, bytes] : members) EXPECT_EQ(ReadBytes(Dir / "out" / name), bytes) << name;
}

TEST_F(ZipFiles, InfoZipAndPythonTestTheArchiveClean) {
  const fs::path zip =
      Archive("tools.zip",
              {{"Film.tdbt", Compressible(200000)}, {"Film!CIM.tdbi", "index"}, {"Film.tdbm", ""}});
  const std::string quoted = "'" + zip.string() + "'";
  EXPECT_EQ(std::system(("unzip -tq " + quoted + " > /dev/null").c_str()), 0);
  EXPECT_EQ(std::system(("python3 -m zipfile -t " + quoted + " > /dev/null").c_str()), 0);
  const fs::path listing = Dir / "listing.txt";
  ASSERT_EQ(std::system(("unzip -Z1 " + quoted + " > '" + listing.string() + "'").c_str()), 0);
  EXPECT_EQ(ReadBytes(listing), "Film.tdbt\nFilm!CIM.tdbi\nFilm.tdbm\n");
}

TEST_F(ZipFiles, ArchivesOfPythonWithZip64AndDataDescriptorsRead) {
  // A ZIP64 member (its sizes in the extra field), and a member written to a stream that cannot
  // seek (its sizes in a data descriptor after the data).
  const fs::path script = Dir / "make.py";
  WriteBytes(script,
             "import io, sys, zipfile\n"
             "class Stream(io.RawIOBase):\n"
             "    def writable(self): return True\n"
             "    def write(self, b): out.write(b); return len(b)\n"
             "out = open(sys.argv[1], 'wb')\n"
             "with zipfile.ZipFile(Stream(), 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    with z.open('Film.tdbb', 'w', force_zip64=True) as f: f.write(b'blob' * 5000)\n"
             "    with z.open('Film.tdbt', 'w') as f: f.write(b'table' * 3000)\n");
  const fs::path zip = Dir / "python.zip";
  ASSERT_EQ(std::system(("python3 '" + script.string() + "' '" + zip.string() + "'").c_str()), 0);
  EXPECT_TRUE(TestArchive(zip.string()));
  const TZipReader reader(zip.string());
  ASSERT_EQ(reader.Entries().size(), 2u);
  EXPECT_EQ(reader.Entries()[0].Size, 20000u);
  EXPECT_EQ(ExtractAll(reader, (Dir / "out").string()), 2);
  EXPECT_EQ(ReadBytes(Dir / "out" / "Film.tdbb"), [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "blob";
    return s;
  }());
  EXPECT_EQ(fs::file_size(Dir / "out" / "Film.tdbt"), 15000u);
}

TEST_F(ZipFiles, ProgressComesPerMemberAndWithinALargeOne) {
  const uint64_t large = 3 * kProgressStep + 5;
  using TStep = std::tuple<size_t, std::string, uint64_t, uint64_t,
                           bool>;  // member, name, done, size, finished
  std::vector<TStep> steps;
  auto record = [&](const TZipProgress& p) {
    EXPECT_EQ(p.Members, 3u);
    steps.emplace_back(p.Member, std::string(p.Name), p.Done, p.Size, p.Finished);
  };
  const std::vector<TStep> expected = {{0, "small", 0, 3, false},
                                       {0, "small", 3, 3, true},
                                       {1, "large", 0, large, false},
                                       {1, "large", kProgressStep, large, false},
                                       {1, "large", 2 * kProgressStep, large, false},
                                       {1, "large", 3 * kProgressStep, large, false},
                                       {1, "large", large, large, true},
                                       {2, "empty", 0, 0, false},
                                       {2, "empty", 0, 0, true}};
  const fs::path zip = Archive(
      "p.zip", {{"small", "abc"}, {"large", std::string(large, 'q')}, {"empty", ""}}, record);
  EXPECT_EQ(steps, expected) << "writing";
  steps.clear();
  EXPECT_EQ(ExtractAll(TZipReader(zip.string()), (Dir / "out").string(), record), 3);
  EXPECT_EQ(steps, expected) << "extracting";
}

TEST_F(ZipFiles, WriterFailuresLeaveTheOlderArchiveAndNoNewOne) {
  EXPECT_THROW(TZipWriter((Dir / "no" / "such" / "dir.zip").string()), EArchiveError);
  EXPECT_THROW(TZipWriter((Dir / "src").string()), EArchiveError);  // a directory
  WriteBytes(Dir / "src" / "one", "first");
  WriteBytes(Dir / "older.zip", "the older archive");
  struct TCase {
    const char* What;
    std::function<void(TZipWriter&)> Add;
    std::function<void()> Arm;
  };
  const TCase cases[] = {
      {"missing file",
       [&](TZipWriter& w) { w.AddFile((Dir / "src" / "missing").string(), "missing"); }, [] {}},
      {"read error", [&](TZipWriter& w) { w.AddFile((Dir / "src" / "one").string(), "one"); },
       [] { os::ArmFileFault(u"one", os::FileOperation::Read, 1, os::FaultKind::IoError); }},
  };
  for (const TCase& c : cases) {
    for (const char* target : {"older.zip", "new.zip"}) {
      {
        TZipWriter writer((Dir / target).string());
        writer.AddFile((Dir / "src" / "one").string(), "first");
        c.Add(writer);
        c.Arm();
        EXPECT_THROW(writer.Close(), EArchiveError) << c.What;
        os::DisarmFileFaults();
      }
      EXPECT_EQ(ReadBytes(Dir / "older.zip"), "the older archive") << c.What;
      EXPECT_FALSE(fs::exists(Dir / "new.zip")) << c.What;
    }
  }
  // An exception of the progress event passes through and stops the run.
  TZipWriter writer((Dir / "new.zip").string());
  writer.AddFile((Dir / "src" / "one").string(), "first");
  EXPECT_THROW(writer.Close([](const TZipProgress&) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_THROW(writer.AddFile((Dir / "src" / "one").string(), "again"), EArchiveError);  // closed
  const std::vector<std::string> left = {"older.zip", "src", "out"};
  for (const auto& entry : fs::directory_iterator(Dir))
    EXPECT_NE(std::find(left.begin(), left.end(), entry.path().filename()), left.end())
        << entry.path();
}

TEST_F(ZipFiles, DamagedArchivesAreReportedNeverMisread) {
  const fs::path sound = Archive("sound.zip", {{"a.txt", Compressible(5000)}, {"b.txt", "data"}});
  const std::string bytes = ReadBytes(sound);
  const size_t end = bytes.size() - 22;           // the end record
  const size_t central = Get32(bytes, end + 16);  // where the central directory starts
  struct TCase {
    const char* What;
    std::string Bytes;
  };
  std::string flipped = bytes;
  flipped[40] ^= 0x55;  // inside the first member's data
  std::string farOffset = bytes;
  Put32(farOffset, end + 16, 0x7FFFFFF0);
  std::string cutCentral =
      bytes.substr(0, central + 20) + bytes.substr(end);  // central directory cut short
  std::string otherLocal = bytes;
  otherLocal[central + 20] ^=
      0x01;  // the central directory's compressed size differs from the local header's
  const TCase cases[] = {
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"without its end record", bytes.substr(0, end)},
      {"text", "just some text, no archive\r\n"},
      {"empty", ""},
      {"flipped data byte", flipped},
      {"central offset past the end", farOffset},
      {"central directory cut short", cutCentral},
      {"central and local headers disagree", otherLocal},
  };
  for (const TCase& c : cases) {
    WriteBytes(Dir / "damaged.zip", c.Bytes);
    EXPECT_FALSE(TestArchive((Dir / "damaged.zip").string())) << c.What;
    bool reported = false;
    try {
      const TZipReader reader((Dir / "damaged.zip").string());
      ExtractAll(reader, (Dir / "out").string());
    } catch (const EArchiveError&) {
      reported = true;
    }
    EXPECT_TRUE(reported) << c.What;
  }
  EXPECT_FALSE(TestArchive((Dir / "missing.zip").string()));
}

TEST_F(ZipFiles, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  const fs::path out = Dir / "out";
  // The refusal's text names its reason.
  const auto refusal = [&](const fs::path& zip) -> std::string {
    try {
      ExtractAll(TZipReader(zip.string()), out.string());
    } catch (const EArchiveError& e) {
      return e.what();
    }
    return "not refused";
  };
  struct TCase {
    const char* What;
    std::vector<TRawMember> Members;
    const char* Reason;
  };
  const TCase cases[] = {
      {"climbing name", {{"good.txt", "fine"}, {"../evil", "bad"}}, "leads out"},
      {"absolute name", {{"good.txt", "fine"}, {"/tmp/evil_zip_member", "bad"}}, "leads out"},
      {"climbing in the middle", {{"good.txt", "fine"}, {"a/../../evil", "bad"}}, "leads out"},
      {"backslash climb", {{"good.txt", "fine"}, {"..\\evil", "bad"}}, "leads out"},
      {"drive letter", {{"good.txt", "fine"}, {"C:evil", "bad"}}, "leads out"},
      {"symbolic link", {{"good.txt", "fine"}, {"link", "/etc/passwd", 0120777}}, "symbolic link"},
      {"device", {{"good.txt", "fine"}, {"dev", "", 0020666}}, "no file or directory"},
  };
  for (const TCase& c : cases) {
    WriteRawArchive(Dir / "hostile.zip", c.Members);
    EXPECT_NE(refusal(Dir / "hostile.zip").find(c.Reason), std::string::npos)
        << c.What << ": " << refusal(Dir / "hostile.zip");
    EXPECT_TRUE(fs::is_empty(out)) << c.What;
  }
  EXPECT_FALSE(fs::exists(Dir / "evil"));
  EXPECT_FALSE(fs::exists("/tmp/evil_zip_member"));

  // A bomb: members that together declare more than the disk has free.
  WriteRawArchive(Dir / "bomb.zip", BombMembers(out, 0xFFFFFFFEu));
  DeclareSize(Dir / "bomb.zip", 0xFFFFFFFEu);
  EXPECT_NE(refusal(Dir / "bomb.zip").find("bytes, the disk has"), std::string::npos)
      << refusal(Dir / "bomb.zip");
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ZipFiles, AMemberWhoseDeclaredSizeLiesIsRefusedAtItsDeclaredSize) {
  const std::string content = Compressible(200000);
  for (const uint32_t declared : {1000u, 300000u}) {
    WriteRawArchive(Dir / "liar.zip", {{"liar.bin", content}});
    DeclareSize(Dir / "liar.zip", declared);
    const TZipReader reader((Dir / "liar.zip").string());
    EXPECT_EQ(reader.Entries()[0].Size, declared);
    size_t handed = 0;
    std::string reason;
    try {
      reader.ReadMember(0, [&](const uint8_t*, size_t n) { handed += n; });
    } catch (const EArchiveError& e) {
      reason = e.what();
    }
    EXPECT_NE(
        reason.find(declared < content.size() ? "longer than it declares" : "Damaged archive"),
        std::string::npos)
        << reason;
    EXPECT_LE(handed, declared);
    EXPECT_THROW(ExtractAll(reader, (Dir / "out").string()), EArchiveError) << declared;
    EXPECT_LE(fs::file_size(Dir / "out" / "liar.bin"), declared);
    EXPECT_FALSE(TestArchive((Dir / "liar.zip").string()));
  }
}

TEST_F(ZipFiles, ExtractionWritesThroughTheFileLayerAndReportsAFullDisk) {
  const fs::path zip = Archive("full.zip", {{"Film.tdbt", Compressible(300000)}});
  os::ArmFileFault(u"Film.tdbt", os::FileOperation::Write, 2, os::FaultKind::DiskFull);
  EXPECT_THROW(ExtractAll(TZipReader(zip.string()), (Dir / "out").string()), EArchiveError);
  os::DisarmFileFaults();
  EXPECT_EQ(ExtractAll(TZipReader(zip.string()), (Dir / "out").string()), 1);
  EXPECT_EQ(ReadBytes(Dir / "out" / "Film.tdbt"), Compressible(300000));
}

TEST(Zip, SafeMemberPathsStayInsideTheDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"Film.tdbt", "Film.tdbt"},
      {"a/./b", "a/b"},
      {"a/../b", "b"},
      {"a\\b", "a/b"},
      {"../evil", ""},
      {"/etc/evil", ""},
      {"a/../../evil", ""},
      {"C:evil", ""},
      {"\\evil", ""},
      {"", ""},
      {"..", ""},
      {"a/..", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(SafeMemberPath(name), want) << name;
}

// Peak resident memory of this process so far, in KiB.
long PeakKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// By hand (see docs/backup.md): a sparse member above 4 GiB is written with ZIP64, tested and
// extracted, byte for byte, and the process's peak memory stays under 64 MiB.
TEST_F(ZipFiles, DISABLED_AMemberAboveFourGiBRoundTripsInLittleMemory) {
  const uint64_t size = (4ull << 30) + (512ull << 20) + 3;
  const fs::path big = Dir / "src" / "Film.tdbb";
  {
    std::ofstream(big, std::ios::binary).put('\0');
    fs::resize_file(big, size);
    std::fstream marks(big, std::ios::binary | std::ios::in | std::ios::out);
    for (const uint64_t at : {uint64_t{0}, uint64_t{(4ull << 30) - 2}, uint64_t{size - 8}}) {
      marks.seekp(static_cast<std::streamoff>(at));
      marks.write("MARK", 4);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const fs::path zip = Dir / "big.zip";
  {
    TZipWriter writer(zip.string());
    writer.AddFile(big.string(), "Film.tdbb");
    writer.Close();
  }
  std::cout << "written in " << seconds() << " s, archive " << fs::file_size(zip) << " bytes, peak "
            << PeakKiB() / 1024 << " MiB\n";
  EXPECT_TRUE(TestArchive(zip.string()));
  std::cout << "tested after " << seconds() << " s, peak " << PeakKiB() / 1024 << " MiB\n";
  const std::string quoted = "'" + zip.string() + "'";
  EXPECT_EQ(std::system(("unzip -tq " + quoted).c_str()), 0);
  EXPECT_EQ(std::system(("python3 -m zipfile -t " + quoted).c_str()), 0);
  std::cout << "checked by unzip and python after " << seconds() << " s\n";
  {
    const TZipReader reader(zip.string());
    ASSERT_EQ(reader.Entries().size(), 1u);
    EXPECT_EQ(reader.Entries()[0].Size, size);
    EXPECT_EQ(ExtractAll(reader, (Dir / "out").string()), 1);
  }
  std::cout << "extracted after " << seconds() << " s, peak " << PeakKiB() / 1024 << " MiB\n";
  ASSERT_EQ(fs::file_size(Dir / "out" / "Film.tdbb"), size);
  std::ifstream a(big, std::ios::binary), b(Dir / "out" / "Film.tdbb", std::ios::binary);
  std::vector<char> pa(1 << 20), pb(1 << 20);
  bool same = true;
  while (same && a.read(pa.data(), static_cast<std::streamsize>(pa.size())).gcount() > 0) {
    b.read(pb.data(), static_cast<std::streamsize>(pb.size()));
    same = a.gcount() == b.gcount() && std::equal(pa.begin(), pa.begin() + a.gcount(), pb.begin());
  }
  EXPECT_TRUE(same);
  std::cout << "compared after " << seconds() << " s, peak " << PeakKiB() / 1024 << " MiB\n";
  EXPECT_LT(PeakKiB(), 64 * 1024);
}

TEST(UUCode, LinesEncodeWithTheGraveAccentAndDecodeBack) {
  EXPECT_EQ(UUEncodeLine("PROGRAM NAME    : Cinelda").substr(0, 8), "94%)/1U)");
  EXPECT_EQ(UUEncodeLine("PROGRAM NAME    : Cinelda").size(), 37u);
  EXPECT_EQ(UUEncodeLine(""), "`");
  EXPECT_EQ(UUEncodeLine(std::string(3, '\0')), "#````");
  EXPECT_EQ(UUEncodeLine("Cat"), "#0V%T");
  for (const std::string& plain : std::vector<std::string>{
           "", "a", "ab", "abc", "PROXY PORT      : n/a", std::string(45, '\xFF')})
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
