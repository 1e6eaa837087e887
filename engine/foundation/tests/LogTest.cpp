// Tests of the rotating log writer: entries of both formats, the severity threshold, numbering
// and rotation of the files, renumbering past 9999, the failures it reports, and threads that
// share one log.
#include "engine/foundation/dwLog.h"
#include "engine/foundation/tests/TempDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace doz {
namespace {

// Setting the path opens nothing: the log begins a file when a test raises the threshold from -1,
// so settings such as format, size and count are made before that. FLog is declared last and
// therefore destroyed first, before FTemp.
class LogWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.Valid());
    FLog.SetFilePath(FromUtf8(FDir + "app.log"));
  }

  std::string Read(const std::string& name) const { return FTemp.ReadBytes(name); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(FDir + name, std::ios::binary) << text;
  }
  // Lists one directory level. The set sorts the names, so comparisons don't depend on the order
  // in which the file system returns them.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(FDir))
      names.insert(e.path().filename().string());
    return names;
  }

  testdir::TempDirectory FTemp{"dwlog"};
  // Built from FTemp, so it must stay declared after it. The trailing slash lets the helpers
  // append a bare file name.
  const std::string FDir = FTemp.Path8() + "/";
  TdwLog FLog;
};

const std::string kTime = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

TEST(LogWriterDefaults, CreatedClosedWithTheDefaultSettings) {
  TdwLog log;
  EXPECT_EQ(log.FilePath(), u"%TEMP%\\Log.txt");
  EXPECT_EQ(log.LogFormat(), lfFormatted);
  EXPECT_EQ(log.Separator(), u" ");
  EXPECT_EQ(log.SeverityThreshold(), -1);
  EXPECT_EQ(log.LogFileSize(), 20480000);
  EXPECT_EQ(log.LogFileCount(), 5);
  EXPECT_TRUE(log.CurrentFileName().empty());
  log.Log(-5, u"Sub", u"never written");  // closed: nothing, whatever the severity
  EXPECT_TRUE(log.CurrentFileName().empty());
  log.SetLogFormat(lfCSV);
  EXPECT_EQ(log.Separator(), u";");
}

TEST_F(LogWriter, FormattedEntriesUpToTheThreshold) {
  // Raising the threshold from -1 opens the file. Severities 0, 1 and 2 pass from here on; 3 and 4
  // are dropped.
  FLog.SetSeverityThreshold(2);
  EXPECT_EQ(FLog.CurrentFileName(), FromUtf8(FDir + "app0001.log"));
  FLog.Log(1, u"Sub", u"x=%d", {5});
  FLog.Log(2, u"Sub", u"warned");
  FLog.Log(3, u"Sub", u"too detailed");
  FLog.Log(0, u"Sub", u"100% plain");  // placeholders that do not fit: written as they stand
  FLog.Log(4, u"Sub", u"above %s", {u"threshold"});
  // Taken while the file is open and compared below with the bytes on disk, so the count has to
  // include the prefix, the timestamp and the CRLF of the entries.
  const int32_t written = FLog.CurrentLogFileSize();
  FLog.SetSeverityThreshold(-1);
  EXPECT_TRUE(FLog.CurrentFileName().empty());

  const std::string text = Read("app0001.log");
  // Severity 1 gives "ERR ", 2 gives "War " and 0 four blanks. regex_match must cover the whole
  // text, so a stray entry of severity 3 or 4 would fail the test too.
  std::regex expected("ERR " + kTime + " x=5\r\n" + "War " + kTime + " warned\r\n" + "    " +
                      kTime + " 100% plain\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_EQ(static_cast<size_t>(written), text.size());
}

TEST_F(LogWriter, CsvHasAHeaderAndTheSubsystem) {
  FLog.SetLogFormat(lfCSV);
  // Set before the file is opened, because the header is its first line. The filled text follows
  // the three fixed column names.
  FLog.SetLogHeader(u"\"%s\";", {u"MESSAGE"});
  FLog.SetSeverityThreshold(4);
  FLog.Log(2, u"Pages", u"caché ő");  // written in the ANSI code page
  const int32_t written = FLog.CurrentLogFileSize();
  FLog.SetSeverityThreshold(-1);

  const std::string text = Read("app0001.log");
  EXPECT_EQ(static_cast<size_t>(written), text.size());
  // The accented letters are one byte each, 0xE9 and 0xF5, so the message takes 7 bytes. The
  // header names are quoted, the entry's fields are not.
  std::regex expected(R"("SEVERITY";"TIMESTAMP";"SUBSYSTEM";"MESSAGE";)"
                      "\r\nWar;" +
                      kTime + ";Pages;cach\xE9 \xF5\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogWriter, FullFilesRotateAndOnlyTheNewestAreKept) {
  FLog.SetLogFileSize(1);  // every entry after the first begins a new file
  FLog.SetLogFileCount(3);
  FLog.SetSeverityThreshold(0);
  // Entry 1 goes to 0001; entry 2 finds that file over its 1-byte limit and begins 0002, and so on
  // up to 0005. With a count of 3, files 0001 and 0002 are gone at the end.
  for (int i = 1; i <= 5; ++i) FLog.Log(0, u"Sub", u"entry %d", {i});
  FLog.SetSeverityThreshold(-1);

  EXPECT_EQ(Files(), (std::set<std::string>{"app0003.log", "app0004.log", "app0005.log"}));
  for (int i = 3; i <= 5; ++i)
    EXPECT_NE(Read("app000" + std::to_string(i) + ".log").find("entry " + std::to_string(i)),
              std::string::npos);
}

TEST_F(LogWriter, NumberingContinuesAfterTheHighestAndIgnoresOtherNames) {
  // APP0007.LOG counts despite its case, so the highest number is 7 and the next 8. Had the two
  // digits of app12.log counted, the new file would be 0013. Six names remain at the end, more
  // than the default limit of 5 files, so names that don't fit the pattern are not deleted to meet
  // it.
  for (const char* name : {"app0002.log", "APP0007.LOG", "appXYZW.log", "app0000.log", "app12.log"})
    Write(name, "old");
  FLog.SetSeverityThreshold(0);
  EXPECT_EQ(FLog.CurrentFileName(), FromUtf8(FDir + "app0008.log"));
  FLog.SetSeverityThreshold(-1);
  EXPECT_EQ(Files(), (std::set<std::string>{"app0002.log", "APP0007.LOG", "appXYZW.log",
                                            "app0000.log", "app12.log", "app0008.log"}));
}

TEST_F(LogWriter, NumbersPast9999StartAgainFromOneInTheSameOrder) {
  // The three files have no room after 9999, so they become 0001, 0002 and 0003 in rising order
  // and the new file is 0004. The contents read back below prove that no rename overwrote another
  // file.
  Write("app0005.log", "five");
  Write("app9998.log", "9998");
  Write("app9999.log", "9999");
  FLog.SetSeverityThreshold(0);
  EXPECT_EQ(FLog.CurrentFileName(), FromUtf8(FDir + "app0004.log"));
  FLog.SetSeverityThreshold(-1);
  EXPECT_EQ(Files(),
            (std::set<std::string>{"app0001.log", "app0002.log", "app0003.log", "app0004.log"}));
  EXPECT_EQ(Read("app0001.log"), "five");
  EXPECT_EQ(Read("app0002.log"), "9998");
  EXPECT_EQ(Read("app0003.log"), "9999");
}

TEST_F(LogWriter, ReopeningBeginsANewFileAndDirectoriesAreCreated) {
  FLog.SetFilePath(FromUtf8(FDir + "sub/dir/app.log"));
  FLog.SetSeverityThreshold(1);
  FLog.SetSeverityThreshold(3);  // already open: same file
  EXPECT_EQ(FLog.CurrentFileName(), FromUtf8(FDir + "sub/dir/app0001.log"));
  // Closing and opening again doesn't append to 0001: that file now exists, so the numbering goes
  // on with 0002.
  FLog.SetSeverityThreshold(-1);
  FLog.SetSeverityThreshold(0);
  EXPECT_EQ(FLog.CurrentFileName(), FromUtf8(FDir + "sub/dir/app0002.log"));
}

TEST_F(LogWriter, FileThatCannotBeCreatedRaisesAndLeavesTheLogClosed) {
  // A plain file stands where the path needs a directory, so neither the directory nor the log
  // file can be made.
  Write("blocker", "a file where a directory should be");
  const String path = FromUtf8(FDir + "blocker/app.log");
  FLog.SetFilePath(path);
  try {
    FLog.SetSeverityThreshold(2);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message names the numbered file that was tried, not the path that was set.
    EXPECT_EQ(e.Message(),
              u"Cannot create log file \"" + FromUtf8(FDir) + u"blocker/app0001.log\"");
  }
  // The requested threshold of 2 must not stick, or the log would count as open without having a
  // file.
  EXPECT_EQ(FLog.SeverityThreshold(), -1);
  EXPECT_TRUE(FLog.CurrentFileName().empty());
}

TEST_F(LogWriter, FailedWriteIsReportedAndNotCounted) {
  FLog.SetSeverityThreshold(0);
  FLog.Log(0, u"Sub", u"first");
  const int32_t before = FLog.CurrentLogFileSize();
  // Armed after "first" is on disk, so that the failure hits "second".
  os::ArmFileFault(u"app0001.log", os::FileOperation::Write, 1, os::FaultKind::DiskFull);
  EXPECT_THROW(FLog.Log(0, u"Sub", u"second"), Exception);
  // Disarmed before "third", which must succeed. The fault isn't tied to FLog and could otherwise
  // reach later writes to a file of this name.
  os::DisarmFileFaults();
  EXPECT_EQ(FLog.CurrentLogFileSize(), before);
  FLog.Log(0, u"Sub", u"third");
  FLog.SetSeverityThreshold(-1);
  const std::string text = Read("app0001.log");
  EXPECT_NE(text.find("first"), std::string::npos);
  EXPECT_EQ(text.find("second"), std::string::npos);
  EXPECT_NE(text.find("third"), std::string::npos);
}

// Threads sharing one log while its files rotate: every entry is written once, whole, on a
// line of its own; none is lost to a file begun twice or to interleaved writes.
TEST_F(LogWriter, ThreadsSharingOneLogWriteEveryEntryWhole) {
  constexpr int kThreads = 4, kEntries = 150;
  // An entry here takes 46 to 48 bytes, so the 600 entries fill about 15 files and the threads
  // meet many rotations.
  FLog.SetLogFileSize(2000);  // about 40 entries to a file
  FLog.SetLogFileCount(999);  // all files kept
  FLog.SetSeverityThreshold(0);
  std::vector<std::thread> threads;
  // t is captured by value, since the loop changes it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int e = 0; e < kEntries; ++e) FLog.Log(0, u"Sub", u"thread %d entry %d", {t, e});
    });
  // The threads must have ended before the threshold goes back to -1; entries logged after that
  // would be dropped and the counts below would fall short.
  for (std::thread& th : threads) th.join();
  FLog.SetSeverityThreshold(-1);

  const std::regex line("    " + kTime + " thread (\\d) entry (\\d+)");
  std::set<std::pair<int, int>> seen;
  size_t lines = 0;
  for (const std::string& name : Files()) {
    const std::string text = Read(name);
    // The size is checked before an entry is written, so a file may pass 2000 bytes by one entry;
    // 64 leaves room for the longest, 48 bytes.
    EXPECT_LE(text.size(), 2000u + 64u) << name;  // rotated before it grew past one entry over
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::smatch m;
      // Kept in a named string because the match results point into it.
      const std::string entry = text.substr(start, end - start);
      ASSERT_TRUE(std::regex_match(entry, m, line)) << name << ": " << entry;
      seen.emplace(std::stoi(m[1]), std::stoi(m[2]));
      ++lines;
    }
    EXPECT_EQ(start, text.size()) << name;  // no partial entry at the end
  }
  // A lost entry lowers both counts. One written twice raises the line count but not the set of
  // pairs, so both must be 600.
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kEntries));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEntries));
}

}  // namespace
}  // namespace doz
