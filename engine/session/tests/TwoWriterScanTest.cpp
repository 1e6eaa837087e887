// Two processes write one table through the flat interface, each only its own keys (it inserts,
// changes and deletes them alone), and find them by walking the table in record order. A delete
// moves the table's last record into the gap, so the other writer's cursor must follow its record
// to its new number: each writer must always find every key it committed, exactly once and with
// the value it gave it, and never meet a duplicate of a key it has not inserted.
// DOZ_SCAN_SECONDS sets how long the two writers run (3 s when unset). Two sessions of one
// process show the same moves one at a time: a walk meets a record moved behind it, a cursor
// reads and edits its record after another session's delete moved it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "engine/session/tests/InterfaceTestSupport.h"
#include "platform/runtime/RtlString.h"

namespace doz {
namespace {

using namespace interfacetest;

constexpr int16_t kKey = 2, kAmount = 3;
constexpr int32_t kKeyPool = 60;  // the keys of one writer: 0 .. kKeyPool - 1

int ScanSeconds() {
  const char* Text = std::getenv("DOZ_SCAN_SECONDS");
  const int Seconds = Text != nullptr ? std::atoi(Text) : 0;
  return Seconds > 0 ? Seconds : 3;
}

// One writer's session on the "owned" table: its keys ("W<writer>-<number>") and the amounts
// it committed for them. Every failure ends the writer with its description in Failure.
class OwnKeysWriter {
 public:
  OwnKeysWriter(const String& Db, int Writer, uint32_t Seed) : FWriter(Writer), FRandom(Seed) {
    FSess = DozSessCreate(Db.c_str());
    if (FSess < 1 || DozSessOpenDb(FSess, Db.c_str(), u"", u"", 0, 0) != 0) return;
    const int16_t Rltn = DozSessOpenTable(FSess, u"owned", u"", 15, true, false);
    FTable = Rltn > 0 ? DozTableCreate(Rltn, u"owned") : 0;
  }

  // Inserts, changes and deletes its own keys until Until; false (Failure said) at the first
  // key it cannot find or write as it committed it.
  bool Run(std::chrono::steady_clock::time_point Until) {
    if (FTable <= 0) return Fail("the table did not open");
    while (std::chrono::steady_clock::now() < Until) {
      const int Choice = static_cast<int>(FRandom() % 10);
      bool Done;
      if (FMine.size() < 8 || (Choice < 4 && FMine.size() < 40u))
        Done = Insert();
      else if (Choice < 7)
        Done = Change(PickOwnKey());
      else
        Done = Delete(PickOwnKey());
      if (!Done || (++FSteps % 16 == 0 && !CheckAll())) return false;
    }
    return CheckAll();
  }

  const std::string& Failure() const { return FFailure; }
  int Steps() const { return FSteps; }
  int16_t Session() const { return FSess; }

 private:
  String KeyText(int32_t Key) const { return Format(u"W%d-%.6d", {FWriter, Key}); }

  int32_t PickOwnKey() {
    auto It = FMine.begin();
    std::advance(It, static_cast<long>(FRandom() % FMine.size()));
    return It->first;
  }

  bool Fail(const std::string& What) {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    if (FSess > 0) DozSessGetLastError(FSess, Code, Msg, 255);
    FFailure = "writer " + std::to_string(FWriter) + ", step " + std::to_string(FSteps) + ": " +
               What + " (last error " + std::to_string(Code) + " " + rtl::ToUtf8(Msg) + ")";
    return false;
  }

  // Walks the table in record order from its first record to the record holding Key and stays
  // there, as a user of the flat interface would; false when the walk ends without it. No table
  // lock is held: the other writer may take the table between two steps and move a record
  // from ahead of the walk to behind it, and as soon as the walk has ended.
  bool Walk(int32_t Key) {
    const String Text = KeyText(Key);
    RecordImage Image(FTable);
    for (int32_t R = DozTableFirst(FTable); R >= 0; R = DozTableMoveBy(FTable, 1)) {
      if (DozTableGetRecord(FTable, Image.Data(), 0) != 0) return false;
      if (Image.GetWide(kKey) == Text) return true;
    }
    return false;
  }

  // Inserts a key of the writer's pool that it does not hold now (deleted keys come back).
  bool Insert() {
    int32_t Key = static_cast<int32_t>(FRandom() % kKeyPool);
    while (FMine.count(Key) != 0) Key = (Key + 1) % kKeyPool;
    const int32_t Amount = static_cast<int32_t>(FRandom() % 100000);
    RecordImage Image(FTable);
    if (DozTableAppend(FTable) != 0 || DozTableGetRecord(FTable, Image.Data(), 0) != 0)
      return Fail("append of " + rtl::ToUtf8(KeyText(Key)) + " refused");
    Image.SetWide(kKey, KeyText(Key));
    Image.SetInt32(kAmount, Amount);
    if (DozTableSetRecord(FTable, Image.Data(), 0) != 0)
      return Fail("record of " + rtl::ToUtf8(KeyText(Key)) + " refused");
    const int16_t R = DozTableAppendConfirm(FTable);
    if (R != 0) {
      DozTableAppendCancel(FTable);
      return Fail("insert of " + rtl::ToUtf8(KeyText(Key)) + " answered " + std::to_string(R));
    }
    FMine[Key] = Amount;
    return true;
  }

  bool Change(int32_t Key) {
    if (!Walk(Key)) return Fail(rtl::ToUtf8(KeyText(Key)) + " not found to change it");
    RecordImage Image(FTable);
    if (DozTableEdit(FTable) != 0 || DozTableGetRecord(FTable, Image.Data(), 0) != 0)
      return Fail("edit of " + rtl::ToUtf8(KeyText(Key)) + " refused");
    if (Image.GetWide(kKey) != KeyText(Key)) {
      DozTableEditCancel(FTable);
      return Fail("the edit of " + rtl::ToUtf8(KeyText(Key)) + " stands on " +
                  rtl::ToUtf8(Image.GetWide(kKey)));
    }
    const int32_t Amount = static_cast<int32_t>(FRandom() % 100000);
    Image.SetInt32(kAmount, Amount);
    if (DozTableSetRecord(FTable, Image.Data(), 0) != 0) return Fail("changed record refused");
    const int16_t R = DozTableEditConfirm(FTable);
    if (R != 0) {
      DozTableEditCancel(FTable);
      return Fail("change of " + rtl::ToUtf8(KeyText(Key)) + " answered " + std::to_string(R));
    }
    FMine[Key] = Amount;
    return true;
  }

  bool Delete(int32_t Key) {
    if (!Walk(Key)) return Fail(rtl::ToUtf8(KeyText(Key)) + " not found to delete it");
    const int16_t R = DozTableDeleteRecord(FTable);
    if (R != 0) return Fail("delete of " + rtl::ToUtf8(KeyText(Key)) + " answered " + std::to_string(R));
    FMine.erase(Key);
    return true;
  }

  // One walk over the whole table under a read lock (nobody writes meanwhile): every own key
  // once, with its amount, and no other key of this writer.
  bool CheckAll() {
    if (DozTableLock(FTable, 1, 1) != 0) return Fail("no read lock for the check");
    std::map<int32_t, int32_t> Seen;
    std::string Wrong;
    RecordImage Image(FTable);
    const String Prefix = Format(u"W%d-", {FWriter});
    for (int32_t R = DozTableFirst(FTable); R >= 0 && Wrong.empty(); R = DozTableMoveBy(FTable, 1)) {
      if (DozTableGetRecord(FTable, Image.Data(), 0) != 0) {
        Wrong = "a record of the walk unreadable";
        break;
      }
      const String Text = Image.GetWide(kKey);
      if (Text.rfind(Prefix, 0) != 0) continue;
      const int32_t Key = std::stoi(rtl::ToUtf8(Text.substr(Prefix.size())));
      if (!Seen.emplace(Key, std::stoi(rtl::ToUtf8(Image.Text(kAmount)))).second) Wrong = rtl::ToUtf8(Text) + " twice";
    }
    DozTableUnlock(FTable, 1);
    if (!Wrong.empty()) return Fail(Wrong);
    for (const auto& [Key, Amount] : FMine) {
      const auto It = Seen.find(Key);
      if (It == Seen.end()) return Fail(rtl::ToUtf8(KeyText(Key)) + " missing from the whole walk");
      if (It->second != Amount)
        return Fail(rtl::ToUtf8(KeyText(Key)) + " holds " + std::to_string(It->second) +
                    ", committed " + std::to_string(Amount));
    }
    if (Seen.size() != FMine.size()) return Fail("a deleted key of this writer is still there");
    return true;
  }

  int FWriter;
  std::mt19937 FRandom;
  int16_t FSess = 0;
  int16_t FTable = 0;
  std::map<int32_t, int32_t> FMine;
  int FSteps = 0;
  std::string FFailure;
};

// A table of keys (unique) and amounts at Path; 0 or the error.
int16_t CreateOwnedTable(const String& Path) {
  return CreateTable(Path,
                     {{u"Id", kColumnTypeRecordId, 1},
                      {u"Key", kColumnTypeWideString, 20},
                      {u"Amount", kColumnTypeInteger, 0}},
                     {{u"ByKey", u"Key", true}});
}

class TwoWriterScan : public InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    ASSERT_EQ(CreateOwnedTable(FDir.Path("db/owned.tdbt")), 0);
  }
};

// A cursor on table Name of the database Db in a session of its own; 0 when it fails.
int16_t OwnedCursor(const String& Db, const String& Name = u"owned") {
  const int16_t Sess = DozSessCreate(Db.c_str());
  if (Sess < 1 || DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0) != 0) return 0;
  const int16_t Rltn = DozSessOpenTable(Sess, Name.c_str(), u"", 15, true, false);
  return Rltn > 0 ? DozTableCreate(Rltn, Name.c_str()) : 0;
}

String KeyOf(int16_t Tbl) {
  RecordImage Image(Tbl);
  EXPECT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  return Image.GetWide(kKey);
}

// Appends K1 .. KCount with the amount of their number through Tbl, then lets Reader take
// the table once, so that it knows of them (a session sees another's changes once their write
// lock has gone back).
void AppendKeys(int16_t Tbl, int32_t Count, int16_t Reader) {
  RecordImage Image(Tbl);
  for (int32_t No = 1; No <= Count; ++No) {
    ASSERT_EQ(DozTableAppend(Tbl), 0);
    ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
    Image.SetWide(kKey, Format(u"K%d", {No}));
    Image.SetInt32(kAmount, No);
    ASSERT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
    ASSERT_EQ(DozTableAppendConfirm(Tbl), 0);
  }
  ASSERT_EQ(DozTableLock(Reader, 1, 1), 0);
  ASSERT_EQ(DozTableUnlock(Reader, 1), 0);
}

// A walk in record order that another session's delete passes meets every record that stays
// exactly once, also the last one, which the delete moved into the gap behind the walk.
TEST_F(TwoWriterScan, AWalkMeetsTheRecordADeleteMovedBehindIt) {
  struct Case {
    int32_t Deleted;  // the record the other session deletes while the walk stands on record 5
  } Cases[] = {{2}, {5}, {8}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Deleted);
    const String Name = Format(u"walked%d", {C.Deleted});
    ASSERT_EQ(CreateOwnedTable(FDir.Path("db") + u"/" + Name + u".tdbt"), 0);
    const int16_t Walker = OwnedCursor(FDir.Path("db"), Name);
    const int16_t Other = OwnedCursor(FDir.Path("db"), Name);
    ASSERT_GT(Walker, 0);
    ASSERT_GT(Other, 0);
    AppendKeys(Other, 10, Walker);
    std::map<String, int> Met;
    ASSERT_GE(DozTableFirst(Walker), 0);
    for (int Step = 1; Step <= 5; ++Step) {
      ++Met[KeyOf(Walker)];
      if (Step < 5) {
        ASSERT_EQ(DozTableMoveBy(Walker, 1), 0);
      }
    }
    ASSERT_EQ(DozTableSetRecNo(Other, static_cast<uint32_t>(C.Deleted)), C.Deleted);
    const String Gone = KeyOf(Other);
    ASSERT_EQ(DozTableDeleteRecord(Other), 0);
    while (DozTableMoveBy(Walker, 1) == 0) ++Met[KeyOf(Walker)];
    for (int32_t No = 1; No <= 10; ++No) {
      const String Key = Format(u"K%d", {No});
      if (Key == Gone) continue;
      EXPECT_EQ(Met[Key], 1) << rtl::ToUtf8(Key);
    }
  }
}

// A cursor standing on the last record after another session's delete moved it (and a new
// record took its old number) reads it and edits it at its new number.
TEST_F(TwoWriterScan, ACursorReadsAndEditsItsRecordAfterADeleteMovedIt) {
  const int16_t Mine = OwnedCursor(FDir.Path("db"));
  const int16_t Other = OwnedCursor(FDir.Path("db"));
  ASSERT_GT(Mine, 0);
  ASSERT_GT(Other, 0);
  AppendKeys(Other, 6, Mine);
  ASSERT_GE(DozTableFirst(Mine), 0);
  ASSERT_EQ(DozTableMoveBy(Mine, 5), 0);
  ASSERT_EQ(KeyOf(Mine), u"K6");
  ASSERT_EQ(DozTableSetRecNo(Other, 3), 3);
  ASSERT_EQ(DozTableDeleteRecord(Other), 0);
  // A new record takes the number the moved one had.
  RecordImage New(Other);
  ASSERT_EQ(DozTableAppend(Other), 0);
  ASSERT_EQ(DozTableGetRecord(Other, New.Data(), 0), 0);
  New.SetWide(kKey, u"K7");
  New.SetInt32(kAmount, 7);
  ASSERT_EQ(DozTableSetRecord(Other, New.Data(), 0), 0);
  ASSERT_EQ(DozTableAppendConfirm(Other), 0);
  EXPECT_EQ(KeyOf(Mine), u"K6");
  ASSERT_EQ(DozTableEdit(Mine), 0);
  RecordImage Image(Mine);
  ASSERT_EQ(DozTableGetRecord(Mine, Image.Data(), 0), 0);
  EXPECT_EQ(Image.GetWide(kKey), u"K6");
  Image.SetInt32(kAmount, 66);
  ASSERT_EQ(DozTableSetRecord(Mine, Image.Data(), 0), 0);
  ASSERT_EQ(DozTableEditConfirm(Mine), 0);
  // The other session finds the change at the record's new number, and no other record touched.
  ASSERT_EQ(DozTableSetRecNo(Other, 3), 3);
  RecordImage Stored(Other);
  ASSERT_EQ(DozTableGetRecord(Other, Stored.Data(), 0), 0);
  EXPECT_EQ(Stored.GetWide(kKey), u"K6");
  EXPECT_EQ(Stored.Text(kAmount), u"66");
  ASSERT_EQ(DozTableSetRecNo(Other, 6), 6);
  EXPECT_EQ(KeyOf(Other), u"K7");
  EXPECT_EQ(DozTableGetRowCount(Other), 6);
}

TEST_F(TwoWriterScan, EachWriterFindsEveryKeyItCommittedWhileTheOtherWrites) {
  const String Db = FDir.Path("db");
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(ScanSeconds());
  const uint32_t Seed = std::random_device{}();
  struct Child {
    pid_t Pid;
    int Report;
  } Children[2];
  for (int W = 0; W < 2; ++W) {
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const pid_t Pid = fork();
    if (Pid == 0) {
      close(Pipe[0]);
      OwnKeysWriter Writer(Db, W + 1, Seed + static_cast<uint32_t>(W));
      const bool Passed = Writer.Run(Until);
      const std::string Said = Passed ? "writer " + std::to_string(W + 1) + ": " +
                                            std::to_string(Writer.Steps()) + " steps"
                                      : Writer.Failure();
      if (write(Pipe[1], Said.data(), Said.size()) < 0) _exit(3);
      DozSessDelete(Writer.Session());
      _exit(Passed ? 0 : 1);
    }
    close(Pipe[1]);
    Children[W] = {Pid, Pipe[0]};
  }
  for (const Child& C : Children) {
    const int Status = WaitForked(C.Pid, std::chrono::seconds(ScanSeconds() + 120));
    std::string Said;
    char Buffer[512];
    for (ssize_t N; (N = read(C.Report, Buffer, sizeof Buffer)) > 0;) Said.append(Buffer, static_cast<size_t>(N));
    close(C.Report);
    EXPECT_EQ(Status, 0) << Said << " (seed " << Seed << ")";
    std::printf("%s\n", Said.c_str());
  }
}

}  // namespace
}  // namespace doz
