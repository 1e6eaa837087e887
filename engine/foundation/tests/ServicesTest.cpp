// Tests of the services object: defaults, the last-error rules, the choice of expression syntax
// by table level and "@", encryption objects by method and level, file-system choice, the
// five-generation session log, and the registration points of the upper layers' start-up steps.
#include "engine/foundation/DozServices.h"
#include "engine/foundation/tests/TempDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace doz {
namespace {

// ---- helpers ----

void WriteAll(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed at the end of the statement and
  // can be read or renamed at once.
  std::ofstream(path, std::ios::binary) << text;
}

// The session log's fields after the date: level right-aligned in 2, subsystem in 20, then the
// message and the line end; nothing between them.
std::string LogFields(const std::string& level, const std::string& subSystem,
                      const std::string& msg) {
  // Level "1" gets one blank before it, and "Services", 8 characters, gets 12. The caller must
  // keep to 2 and 20 characters: the subtraction is unsigned and would wrap for longer text.
  return std::string(2 - level.size(), ' ') + level + std::string(20 - subSystem.size(), ' ') +
         subSystem + msg + "\n";
}

// An expression object that only remembers its syntax and source: what the services object
// reads back from the objects its hooks make.
class RecordedCalculation : public TDozCalculation {
 public:
  // The source goes to the base class and the syntax is kept here, so a test can read back exactly
  // what the hook was given.
  RecordedCalculation(TDozExpressionSyntax kind, const String& source)
      : TDozCalculation(source), FKind(kind) {}
  TDozExpressionSyntax Kind() const override { return FKind; }
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<RecordedCalculation>(FKind, Source());
  }
  void Prepare(TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  bool IsSame(const TDozCalculation& other) const override {
    return other.Kind() == FKind && other.Source() == Source();
  }
  void Calculate(TDozDataValue&) override {}
  void Calculate(TDozRltnIdx, const uint8_t*, TDozDataValue&) override {}

 private:
  TDozExpressionSyntax FKind;
};

// Stands in for a real condition and notes how it was called. The using declaration keeps the base
// class's Evaluate without arguments visible, which the two overrides would otherwise hide.
class RecordedCondition : public TDozCondition {
 public:
  RecordedCondition(TDozExpressionSyntax kind, const String& source, bool answer = true)
      : TDozCondition(source), FKind(kind), FAnswer(answer) {}
  TDozExpressionSyntax Syntax() const override { return FKind; }
  std::unique_ptr<TDozCondition> Clone() const override {
    return std::make_unique<RecordedCondition>(FKind, Source(), FAnswer);
  }
  void Prepare(const TDozRltnIdxSet&, TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  using TDozCondition::Evaluate;
  bool Evaluate(TDozRltnIdxSet& rltnIdxs) override {
    // Looked at before the set is changed. Setting member 3 afterwards makes the set non-empty, so
    // that one passed in a second time would be noticed.
    SeenSetWasEmpty = rltnIdxs.none();
    rltnIdxs.set(3);
    return FAnswer;
  }
  bool Evaluate(TDozRltnIdx, const uint8_t*) override { return FAnswer; }
  // Reports no usable index, so the bounds stay untouched.
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx, TDozLongIndexInfo&, TDozLongIndexInfo&) override {
    return -1;
  }
  bool SeenSetWasEmpty = false;

 private:
  TDozExpressionSyntax FKind;
  bool FAnswer;
};

// Both hooks pass their arguments on unchanged. Whatever syntax and source the tests find in the
// objects was therefore decided by the services object before it called the hook.
void InstallRecordingHooks(TDozServices& services) {
  services.SetOnCreateCalculation([](TDozExpressionSyntax kind, const String& source) {
    return std::make_unique<RecordedCalculation>(kind, source);
  });
  services.SetOnCreateCondition([](TDozExpressionSyntax kind, const String& source) {
    return std::make_unique<RecordedCondition>(kind, source);
  });
}

// ---- defaults ----

TEST(Services, CreateGivesTheSessionDefaults) {
  TDozServices services(7);
  EXPECT_EQ(services.SessionHdl(), 7);
  EXPECT_FALSE(services.CaseSensitive());
  EXPECT_EQ(services.DecimalChar(), u',');
  EXPECT_TRUE(services.AutoCreateIndexes());
  EXPECT_EQ(services.AutoCreateIndexesOption(), TDozIndexFindOptions{tifoCreate});
  // The option set follows the switch: it holds tifoCreate while automatic creation is on and is
  // empty when it is off.
  services.SetAutoCreateIndexes(false);
  EXPECT_TRUE(services.AutoCreateIndexesOption().Empty());
  EXPECT_EQ(services.PrivateDir(), os::GetTempPath());
  EXPECT_EQ(services.StationId(), 0u);
  EXPECT_TRUE(services.StationName().empty());
  EXPECT_EQ(services.IsolationLevel(), tilNone);
  EXPECT_EQ(services.DatabaseType(), dbtDbDirectory);
  EXPECT_EQ(services.DataFileSystem(), nullptr);
  EXPECT_EQ(services.LockFileSystem(), nullptr);
  EXPECT_EQ(services.OSFileSystem(), nullptr);
  EXPECT_EQ(services.LastErrorCode(), 0);
  EXPECT_EQ(services.LockingTimeout(), 0);
  EXPECT_EQ(services.LogLevel(), 0);
  EXPECT_EQ(services.DefBlobBlockSize, 512);
  EXPECT_EQ(services.DefIndPageSize, 4096);
}

TEST(Services, PrivateDirAlwaysEndsWithASeparator) {
  TDozServices services(1);
  // Backslashes become slashes and a missing separator is added, but a second one isn't. An empty
  // value falls back to the system's temporary directory instead of giving "/". That directory is
  // known only at run time, so the expected value is a String and not a literal.
  const struct {
    const char16_t* value;
    String expected;
  } cases[] = {
      {u"/data/priv", u"/data/priv/"},
      {u"/data/priv/", u"/data/priv/"},
      {u"\\data\\priv\\", u"/data/priv/"},
      {u"", os::GetTempPath()},
  };
  for (const auto& c : cases) {
    services.SetPrivateDir(c.value);
    EXPECT_EQ(services.PrivateDir(), c.expected) << ToUtf8(c.value);
  }
}

TEST(Services, DirectoryTablesUseTheOSFileSystemAndOthersTheDataFileSystem) {
  TDozServices services(1);
  auto data = std::make_unique<TdwOSFileSystem>();
  // Taken before the move, which leaves the unique_ptr empty.
  TdwFileSystem* dataFs = data.get();
  TdwOSFileSystem osFs;
  services.SetDataFileSystem(std::move(data));
  services.SetOSFileSystem(&osFs);
  // An empty directory or a lone separator of either kind selects the data file system. Any longer
  // directory, relative ones included, selects the OS file system.
  EXPECT_EQ(services.DetermineFileSystem(u"\\"), dataFs);
  EXPECT_EQ(services.DetermineFileSystem(u"/"), dataFs);
  EXPECT_EQ(services.DetermineFileSystem(u""), dataFs);
  EXPECT_EQ(services.DetermineFileSystem(u"/db/"), &osFs);
  EXPECT_EQ(services.DetermineFileSystem(u"db\\"), &osFs);
}

// An OS file system that tells when it is freed.
class TCountedFileSystem : public TdwOSFileSystem {
 public:
  // Keeps a reference, so the counter must outlive the object. The test below declares its
  // counters before the objects that count into them.
  explicit TCountedFileSystem(int& Freed) : FFreed(Freed) {}
  ~TCountedFileSystem() override { ++FFreed; }

 private:
  int& FFreed;
};

TEST(Services, BorrowedDataFileSystemIsAnsweredButNeverFreed) {
  int ownedFreed = 0;
  int borrowedFreed = 0;
  TCountedFileSystem borrowed(borrowedFreed);
  {
    // The inner scope makes the services end while the borrowed file system is set, which is the
    // moment a wrong owner would free it.
    TDozServices services(1);
    services.SetDataFileSystem(std::make_unique<TCountedFileSystem>(ownedFreed));
    services.SetDataFileSystem(&borrowed);
    EXPECT_EQ(ownedFreed, 1) << "the owned one is freed when a borrowed one replaces it";
    EXPECT_EQ(services.DataFileSystem(), &borrowed);
    EXPECT_EQ(services.DetermineFileSystem(u""), &borrowed);
    services.SetDataFileSystem(nullptr);
    EXPECT_EQ(services.DataFileSystem(), nullptr);
    // Lent again after being cleared, so that the destructor at the end of the scope meets the
    // loan.
    services.SetDataFileSystem(&borrowed);
  }
  EXPECT_EQ(borrowedFreed, 0) << "the services never free a loan";

  TDozServices services(1);
  auto owned = std::make_unique<TCountedFileSystem>(ownedFreed);
  TdwFileSystem* ownedFs = owned.get();
  services.SetDataFileSystem(std::move(owned));
  // The pointer is the one the services already own. Freeing the old object before comparing the
  // two would leave them with a dangling pointer.
  services.SetDataFileSystem(ownedFs);
  // The count is still the 1 from the first half of the test, so the object owned now has not been
  // freed.
  EXPECT_EQ(ownedFreed, 1) << "lending back the owned object keeps it";
  EXPECT_EQ(services.DataFileSystem(), ownedFs);
}

// ---- the last error ----

TEST(ServicesLastError, NonCriticalCodeNeverOverwritesTheRecordedError) {
  TDozServices services(1);
  // The return value is minus the recorded code, not minus the code passed in. With nothing
  // recorded that is 0.
  EXPECT_EQ(services.SetLastError(9999, u""), 0);  // nothing recorded yet
  EXPECT_EQ(services.LastErrorCode(), 0);

  EXPECT_EQ(services.SetLastError(37, u"x.dat"), -37);
  const String expected = u"File not found or access denied: \"x.dat\"";
  EXPECT_EQ(services.LastErrorMsg(), expected);
  // 9999 leaves code and message alone in each of the three forms tried here: SetLastError with a
  // text, StoreLastError, and SetLastError with an exception. All answer with the recorded -37.
  EXPECT_EQ(services.SetLastError(9999, u""), -37);
  EXPECT_EQ(services.StoreLastError(9999, u"other"), -37);
  EXPECT_EQ(services.SetLastError(EDozEngine(9999, u"")), -37);
  EXPECT_EQ(services.LastErrorCode(), 37);
  EXPECT_EQ(services.LastErrorMsg(), expected);
}

TEST(ServicesLastError, TextWhosePlaceholdersDoNotFitIsRecordedAsInvalid) {
  TDozServices services(1);
  // Text 56 has two placeholders and gets one value. It is recorded unfilled behind a prefix, and
  // the code is still set, so the caller learns of the original error.
  EXPECT_EQ(services.SetLastError(56, u"only one"), -56);
  EXPECT_EQ(services.LastErrorMsg(), u"Invalid error message: " + EngineMessage(56));
  // The argument-array form fills both placeholders.
  EXPECT_EQ(services.SetLastError(56, {u"a", u"b"}), -56);
  EXPECT_EQ(services.LastErrorMsg(), u"\"a\" expected but \"b\" found");
  // A text without placeholders ignores the description.
  services.SetLastError(19, u"ignored");
  EXPECT_EQ(services.LastErrorMsg(), u"Record not found");
}

TEST(ServicesLastError, CompilerErrorRecordsItsPositionWithTabsMadeBlanks) {
  TDozServices services(1);
  // The source line with its tabs is what LastErrorLine gives back with blanks. Each tab becomes
  // one blank, so the positions of the characters after it don't move.
  EDozCompilerError exc(25, u"Unit1", u"a\t+\tb", 3, 70000, {u"a + b"});
  EXPECT_EQ(services.SetLastError(exc), -25);
  EXPECT_EQ(services.LastErrorCode(), 25);
  EXPECT_EQ(services.LastErrorMsg(), exc.Message());
  EXPECT_EQ(services.LastErrorUnitName(), u"Unit1");
  EXPECT_EQ(services.LastErrorLine(), u"a + b");
  EXPECT_EQ(services.LastErrorLineNo(), 3);
  // 70000 - 65536 leaves 4464.
  EXPECT_EQ(services.LastErrorPos(), static_cast<uint16_t>(70000));  // cut to 16 bits

  // Clearing keeps the unit name and the line number.
  services.ClearLastError();
  EXPECT_EQ(services.LastErrorCode(), 0);
  EXPECT_TRUE(services.LastErrorMsg().empty());
  EXPECT_TRUE(services.LastErrorLine().empty());
  EXPECT_EQ(services.LastErrorPos(), 0);
  EXPECT_EQ(services.LastErrorUnitName(), u"Unit1");
  EXPECT_EQ(services.LastErrorLineNo(), 3);
}

TEST(ServicesLastError, PositionFormsRecordExpressionAndPosition) {
  TDozServices services(1);
  // The tab stays in the message and becomes a blank only in the recorded line, so the two differ
  // for the same expression.
  EXPECT_EQ(services.SetLastErrorPos(25, u"x\ty", 4, u"x\ty", false), -25);
  EXPECT_EQ(services.LastErrorMsg(), u"Syntax error in expression \"x\ty\"");
  EXPECT_EQ(services.LastErrorLine(), u"x y");
  EXPECT_EQ(services.LastErrorPos(), 4);
  // The caller's text is recorded as it stands instead of the text that belongs to code 41. Unlike
  // 9999, a real code replaces the error recorded before it.
  EXPECT_EQ(services.SetLastErrorMsgPos(41, u"own text", 9, u"1 +"), -41);
  EXPECT_EQ(services.LastErrorMsg(), u"own text");
  EXPECT_EQ(services.LastErrorLine(), u"1 +");
  EXPECT_EQ(services.LastErrorPos(), 9);
  // An error a deeper step already recorded keeps its code and message; the expression's line
  // and position are still taken.
  EXPECT_EQ(services.SetLastErrorPos(9999, u"", 2, u"a\tb", false), -41);
  EXPECT_EQ(services.LastErrorCode(), 41);
  EXPECT_EQ(services.LastErrorMsg(), u"own text");
  EXPECT_EQ(services.LastErrorLine(), u"a b");
  EXPECT_EQ(services.LastErrorPos(), 2);
}

TEST(ServicesLastError, PlainEngineErrorKeepsItsMessage) {
  TDozServices services(1);
  // The exception's own message is taken over and not built again from the text for code 44, which
  // would lose the reason after the colon.
  EXPECT_EQ(services.SetLastError(EDozEngine::CreateMsg(44, u"Type mismatch: why")), -44);
  EXPECT_EQ(services.LastErrorMsg(), u"Type mismatch: why");
}

TEST(ServicesLastError, ExceptionIsMadeOnlyForARecordedError) {
  TDozServices services(1);
  // A null result stands for "no error", so a caller has to test the pointer before throwing what
  // it points to.
  EXPECT_EQ(services.CreateLastErrorExc(), nullptr);
  services.SetLastError(37, u"t.dat");
  std::unique_ptr<EDozEngine> exc = services.CreateLastErrorExc();
  ASSERT_NE(exc, nullptr);
  EXPECT_EQ(exc->Code(), 37);
  EXPECT_EQ(exc->Message(), services.LastErrorMsg());
  services.ClearLastError();
  EXPECT_EQ(services.CreateLastErrorExc(), nullptr);
}

// ---- expression syntax ----

TEST(ServicesExpressions, SyntaxIsChosenByTableLevelAndLeadingAt) {
  TDozServices services(1);
  InstallRecordingHooks(services);
  // From level 5 on a leading "@" picks tesZuvudOD and is cut off, and text without it is
  // tesReradUVI. Up to level 4 the syntax is tesZuvudOD whatever the text. The last two rows
  // differ in syntax alone: "" and "@" both end up with an empty source.
  const struct {
    int level;
    const char16_t* source;
    TDozExpressionSyntax kind;
    const char16_t* text;
  } cases[] = {
      {4, u"@$A > 1", tesZuvudOD, u"@$A > 1"},  // up to level 4 the '@' belongs to the source
      {4, u"$A > 1", tesZuvudOD, u"$A > 1"},
      {4, u"", tesZuvudOD, u""},
      {5, u"@$A > 1", tesZuvudOD, u"$A > 1"},
      {5, u"A > 1", tesReradUVI, u"A > 1"},
      {5, u"", tesReradUVI, u""},
      {6, u"@$A > 1", tesZuvudOD, u"$A > 1"},
      {6, u"A > 1", tesReradUVI, u"A > 1"},
      {6, u"", tesReradUVI, u""},
      {6, u"@", tesZuvudOD, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " source " << ToUtf8(c.source));
    std::unique_ptr<TDozCalculation> calc = services.CreateCalculation(c.source, c.level);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->Kind(), c.kind);
    EXPECT_EQ(calc->Source(), c.text);
    // The way back depends on the level as well. At level 5 the source "$A > 1" in tesZuvudOD gets
    // its "@" again; at level 4 nothing is added, so "@$A > 1" doesn't end up with two.
    EXPECT_EQ(TDozServices::GetCalculationDef(*calc, c.level), c.source);  // stored text back

    std::unique_ptr<TDozCondition> cond = services.CreateCondition(c.source, c.level);
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->Syntax(), c.kind);
    EXPECT_EQ(cond->Source(), c.text);
    EXPECT_EQ(TDozServices::GetConditionDef(*cond, c.level), c.source);
  }
}

TEST(ServicesExpressions, WithoutHooksNothingIsMadeOrFound) {
  TDozServices services(1);
  // Without a hook the answers are null and 0, so callers must be ready for an expression that
  // could not be made and for a relation that was not found.
  EXPECT_EQ(services.CreateCalculation(u"$A", 4), nullptr);
  EXPECT_EQ(services.CreateCondition(tesReradUVI, u"A > 1"), nullptr);
  EXPECT_EQ(services.FindRltnIdx(u"Film"), 0);
  EXPECT_EQ(services.CalcRltnHdl(3), 0);
}

TEST(ServicesExpressions, RelationHooksAnswerThroughTheServices) {
  TDozServices services(1);
  services.SetOnFindRltnIdx(
      [](const String& name) -> TDozRltnIdx { return name == u"Film" ? 5 : 0; });
  // The offset of 256 makes handle and index differ: index 5 gives 261, so an answer that merely
  // passed the index through would be noticed.
  services.SetOnCalcRltnHdl(
      [](TDozRltnIdx idx) -> int16_t { return static_cast<int16_t>(idx + 256); });
  EXPECT_EQ(services.FindRltnIdx(u"Film"), 5);
  EXPECT_EQ(services.FindRltnIdx(u"CIM"), 0);
  EXPECT_EQ(services.CalcRltnHdl(5), 261);
}

TEST(ServicesExpressions, ConditionCopiesKeepTheSourceAndPlainEvaluateStartsEmpty) {
  RecordedCondition cond(tesReradUVI, u"A > 1");
  std::unique_ptr<TDozCondition> copy = cond.Clone();
  EXPECT_EQ(copy->Source(), u"A > 1");
  EXPECT_EQ(copy->Syntax(), tesReradUVI);
  // The form without arguments must hand an empty set to the overload that takes one; the
  // condition notes what it received.
  EXPECT_TRUE(cond.Evaluate());
  EXPECT_TRUE(cond.SeenSetWasEmpty);
}

// ---- encryption ----

std::vector<uint8_t> EncryptedSample(TDozEncryption& e) {
  // 64 bytes are a whole number of blocks for both 8-byte and 16-byte ciphers, so no tail is
  // involved. The factor 37 is odd, which makes all 64 values different: 1, 38, 75 and so on, with
  // 260 cut to 4 at index 7. The data is encrypted in place.
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 1);
  e.EncryptBlock(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

TEST(ServicesEncryption, MethodKeyAndLevelPickTheEncryption) {
  // Run through the object without encryption rather than written out, so the samples compared
  // below all come from the same path.
  const std::vector<uint8_t> plain = [] {
    TDozNoEncryption none;
    return EncryptedSample(none);
  }();
  // The fast method takes a hash of the key text, while the two block ciphers below are given the
  // text itself.
  auto fast = [](const String& text) {
    TDozFastEncryption e(HashKeyText(text));
    return EncryptedSample(e);
  };
  auto blowfish = [] {
    TDozBlowfishEncryption e(u"secret");
    return EncryptedSample(e);
  };
  auto rijndael = [] {
    TDozRijndaelEncryption e(u"secret");
    return EncryptedSample(e);
  };
  // "made" is kept apart from the expected bytes, because an empty vector alone would not say that
  // no object is expected. temNone works without a key; temFastEncrypt and temBlowfish give no
  // object for an empty one. temProtection and temDefault give none even with a key.
  const struct {
    TDozEncryptionMethod method;
    const char16_t* key;
    int level;
    bool made;
    std::vector<uint8_t> expected;
  } cases[] = {
      {temNone, u"", 6, true, plain},
      {temProtection, u"pw", 6, false, {}},
      {temClassic, u"pw;code", 4, true, fast(u"pw;code")},  // from level 4: the whole key
      {temClassic, u"pw;x;code", 3, true, fast(u"code")},   // below: after the last ';'
      {temClassic, u"pwcode", 3, false, {}},
      {temFastEncrypt, u"secret", 6, true, fast(u"secret")},
      {temBlowfish, u"secret", 6, true, blowfish()},
      {temRijndael, u"secret", 6, true, rijndael()},
      {temFastEncrypt, u"", 6, false, {}},
      {temBlowfish, u"", 6, false, {}},
      {temDefault, u"secret", 6, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "method " << int(c.method) << " key " << ToUtf8(c.key) << " level " << c.level);
    std::unique_ptr<TDozEncryption> e = TDozServices::CreateEncryption(c.method, c.key, c.level);
    // Compares whether an object exists with what the row expects and stops the test on a
    // difference. Rows that expect none skip the sample.
    ASSERT_EQ(e != nullptr, c.made);
    if (e) {
      EXPECT_EQ(EncryptedSample(*e), c.expected);
    }
  }
  EXPECT_NE(fast(u"pw;code"), fast(u"code"));  // the level rule makes a difference
}

TEST(Services, MaximumStringSortsAfterOrdinaryText) {
  // The narrow form and the wide form with true are made of 0x7F characters. The wide form with
  // false is tested by its order alone: it has to compare greater than "zz". A negative length
  // gives an empty string.
  EXPECT_EQ(TDozServices::MaximumStringL(3), "\x7F\x7F\x7F");
  EXPECT_EQ(TDozServices::MaximumStringW(2, true), u"\x7F\x7F");
  EXPECT_GT(CompareStr(TDozServices::MaximumStringW(2, false), u"zz"), 0);
  EXPECT_TRUE(TDozServices::MaximumStringL(-1).empty());
}

// ---- the session log ----

class ServicesLog : public ::testing::Test {
 protected:
  // The log's file name is made from the private directory and the station number, so both are set
  // before a test opens the log.
  void SetUp() override {
    FServices.SetPrivateDir((FDir.Path() + u"/"));
    FServices.SetStationId(77);
  }
  std::string Generation(int n) const {
    char name[32];
    // "%.2d" pads to two digits, so generation 1 becomes DozLog77_01.txt. The name is built here
    // independently of LogFileName, which a test compares with the same pattern.
    snprintf(name, sizeof name, "DozLog77_%.2d.txt", n);
    return FDir.Path8(name);
  }
  testdir::TempDirectory FDir{"svc"};
  TDozServices FServices{1};
};

TEST_F(ServicesLog, OpeningShiftsFiveGenerationsAndDropsTheOldest) {
  // Opening moves 1 to 2, 2 to 3, 3 to 4 and 4 to 5. The old fifth file is overwritten or deleted
  // and no sixth appears.
  for (int n = 1; n <= 5; ++n) WriteAll(Generation(n), "generation " + std::to_string(n));
  EXPECT_EQ(FServices.LogFileName(1), (FDir.Path() + u"/") + u"DozLog77_01.txt");

  // The return value 0 means success, not the level; the level itself is cut from 7 to 4.
  EXPECT_EQ(FServices.SetLogLevel(7), 0);
  EXPECT_EQ(FServices.LogLevel(), 4);
  for (int n = 2; n <= 5; ++n)
    EXPECT_EQ(testdir::ReadWholeFile(Generation(n)), "generation " + std::to_string(n - 1));
  EXPECT_FALSE(std::filesystem::exists(Generation(6)));
  std::string first = testdir::ReadWholeFile(Generation(1));
  EXPECT_NE(first.find(LogFields("1", "Services", "RuzozAZ log file opened")), std::string::npos)
      << first;
  // The new first file starts empty; the old text has moved on to generation 2 and isn't appended
  // to.
  EXPECT_EQ(first.find("generation"), std::string::npos);

  EXPECT_EQ(FServices.SetLogLevel(0), 0);
  EXPECT_EQ(FServices.LogLevel(), 0);
  // Read again after closing, since the line looked for now is written by the closing itself.
  std::string closed = testdir::ReadWholeFile(Generation(1));
  EXPECT_NE(closed.find(LogFields("1", "Services", "RuzozAZ log file closed")), std::string::npos);
}

TEST_F(ServicesLog, OpeningWithMissingGenerationsKeepsThoseThatExist) {
  // Gaps at 1 and 3 must not stop the shift: 2 moves to 3 and 4 moves to 5. Place 2 stays empty
  // because there was no generation 1 to fill it.
  WriteAll(Generation(2), "two");
  WriteAll(Generation(4), "four");
  ASSERT_EQ(FServices.SetLogLevel(1), 0);
  EXPECT_FALSE(std::filesystem::exists(Generation(2)));
  EXPECT_EQ(testdir::ReadWholeFile(Generation(3)), "two");
  EXPECT_EQ(testdir::ReadWholeFile(Generation(5)), "four");
}

TEST_F(ServicesLog, ErrorsAreLoggedByLevelExceptRecordNotFound) {
  // At level 2 messages of levels 1 and 2 are written and level 3 is left out. An error is logged
  // at level 2, with "Error" and its code in the subsystem column.
  ASSERT_EQ(FServices.SetLogLevel(2), 0);
  FServices.SetLastError(37, u"a.dat");
  FServices.SetLastError(19, u"");
  FServices.LogMessage(3, u"Pages", u"too detailed");
  // The text holds a percent sign and must come out unchanged, so it can't be treated as a format
  // string.
  FServices.LogMessage(2, u"Pages", u"100% shown");
  ASSERT_EQ(FServices.SetLogLevel(0), 0);

  std::string log = testdir::ReadWholeFile(Generation(1));
  EXPECT_NE(log.find(LogFields("2", "Error 37", "File not found or access denied: \"a.dat\"")),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Error 19"), std::string::npos);
  EXPECT_EQ(log.find("too detailed"), std::string::npos);
  EXPECT_NE(log.find(LogFields("2", "Pages", "100% shown")), std::string::npos);
  // Each line starts with the date and time, at least 12 characters wide.
  size_t lineStart = 0;
  int lines = 0;
  while (lineStart < log.size()) {
    size_t end = log.find('\n', lineStart);
    // Stops the test if the last line has no end. Without this, npos + 1 would wrap to 0 and the
    // loop would start over from the beginning.
    ASSERT_NE(end, std::string::npos);
    // The fixed columns take at least 34 characters: 12 for the stamp, 2 for the level and 20 for
    // the subsystem.
    EXPECT_GE(end - lineStart, 12u + 2u + 20u);
    // Offset 11 is the last place of a 12-character stamp, where a digit of the time is expected.
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(log[lineStart + 11]))) << log.substr(lineStart);
    lineStart = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 4);  // opened, error 37, the level-2 message, closed
}

TEST_F(ServicesLog, LevelChangesWhileOpenOrClosed) {
  // A negative level counts as 0, so no file is made for it.
  EXPECT_EQ(FServices.SetLogLevel(-3), 0);  // closed stays closed
  EXPECT_EQ(FServices.LogLevel(), 0);
  EXPECT_FALSE(std::filesystem::exists(Generation(1)));
  ASSERT_EQ(FServices.SetLogLevel(1), 0);
  // The missing second generation proves that raising the level of an open log doesn't shift the
  // files; 9 is cut to 4.
  EXPECT_EQ(FServices.SetLogLevel(9), 0);  // raised while open: no new file, clamped
  EXPECT_EQ(FServices.LogLevel(), 4);
  EXPECT_FALSE(std::filesystem::exists(Generation(2)));
  EXPECT_EQ(FServices.SetLogLevel(-1), 0);
  EXPECT_EQ(FServices.LogLevel(), 0);
}

TEST_F(ServicesLog, LogThatCannotBeCreatedRecordsErrorThree) {
  // The log doesn't create missing directories, so the first file can't be opened there. The level
  // stays 0 and the failure goes through the last-error record, with -3 as the answer and the path
  // of generation 1 in the message.
  FServices.SetPrivateDir((FDir.Path() + u"/") + u"missing/dir");
  EXPECT_EQ(FServices.SetLogLevel(3), -3);
  EXPECT_EQ(FServices.LogLevel(), 0);
  EXPECT_EQ(FServices.LastErrorCode(), 3);
  EXPECT_EQ(FServices.LastErrorMsg(),
            u"Error while writing to file \"" + FServices.LogFileName(1) + u"\"");
}

TEST_F(ServicesLog, DestroyingTheServicesClosesTheLog) {
  {
    // Uses the fixture's directory and station number, so Generation(1) names its file as well,
    // although the session is a different one. The scope ends without a call of SetLogLevel(0),
    // which leaves the closing line to the destructor.
    TDozServices services(2);
    services.SetPrivateDir((FDir.Path() + u"/"));
    services.SetStationId(77);
    ASSERT_EQ(services.SetLogLevel(1), 0);
  }
  EXPECT_NE(testdir::ReadWholeFile(Generation(1)).find("RuzozAZ log file closed"),
            std::string::npos);
  EXPECT_TRUE(os::DeleteFile(FromUtf8(Generation(1))));  // no handle left open
}

// ---- start-up steps of the upper layers ----

TEST(UpperStartupSteps, EachStepStartsOnceAndShutsDownOnlyAfterStarting) {
  // The registered functions hold references to these counters, so the step has to be unregistered
  // before the test returns.
  int started = 0, stopped = 0;
  const auto step = TDozUpperStartupStep::DataFuncs;
  EXPECT_FALSE(RunUpperStartupStep(step));  // nobody registered it
  RegisterUpperStartupStep(
      step, [&] { ++started; }, [&] { ++stopped; });
  // A shutdown is tied to a completed start. Here the step is registered but not yet run, so its
  // clean-up function must not be called.
  EXPECT_FALSE(RunUpperShutdownStep(step));  // not started: no clean-up
  EXPECT_TRUE(RunUpperStartupStep(step));
  EXPECT_FALSE(RunUpperStartupStep(step));  // a second start-up changes nothing
  // The first shutdown takes back the started mark, which is why the next one answers false and
  // the stop count remains 1.
  EXPECT_TRUE(RunUpperShutdownStep(step));
  EXPECT_FALSE(RunUpperShutdownStep(step));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(stopped, 1);
  UnregisterUpperStartupStep(step);
  EXPECT_FALSE(RunUpperStartupStep(step));
}

TEST(UpperStartupSteps, FailedStartUpLeavesTheStepNotStarted) {
  const auto step = TDozUpperStartupStep::PrintAdapter;
  int stopped = 0;
  RegisterUpperStartupStep(
      step, [] { throw Exception(String(u"no printer")); }, [&] { ++stopped; });
  // The exception reaches the caller, and the step isn't marked as started. The shutdown after it
  // therefore answers false and leaves the clean-up function alone.
  EXPECT_THROW(RunUpperStartupStep(step), Exception);
  EXPECT_FALSE(RunUpperShutdownStep(step));
  EXPECT_EQ(stopped, 0);
  // A step with a start-up only runs once and has nothing to clean up.
  RegisterUpperStartupStep(
      step, [] {}, nullptr);
  // The new registration replaces the one that throws. With a null clean-up the shutdown still
  // answers true, because the answer tells that the step had been started, not that a function was
  // called.
  EXPECT_TRUE(RunUpperStartupStep(step));
  EXPECT_TRUE(RunUpperShutdownStep(step));
  // Steps are registered outside any object of the test, so this one is taken out again for the
  // tests that follow.
  UnregisterUpperStartupStep(step);
}

}  // namespace
}  // namespace doz
