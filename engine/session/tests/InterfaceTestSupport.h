// InterfaceTestSupport: the started engine with the flat interface, and the fixture databases the
// interface tests open: a directory with the level-6 table "names" (Id record id, Name wide
// string 40 with the index "ByName", Value float, Notes wide memo, Picture blob), and an empty
// managed database whose checks read the orders' price. Records are written through the
// interface alone, laid out from the field descriptions it hands out.
#pragma once
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozLocalSession.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "platform/runtime/Format.h"

namespace doz::interfacetest {

constexpr int16_t kId = 1, kName = 2, kValue = 3, kNotes = 4, kPicture = 5;

// Copies Text into a fixed text field of an interface record, cut to its capacity.
template <size_t N>
void Put(char16_t (&Target)[N], const String& Text) {
  const size_t Count = std::min(Text.size(), N - 1);
  std::copy_n(Text.begin(), Count, Target);
  Target[Count] = 0;
}

// The exit code of the forked child Pid, 99 when it did not exit normally, 98 when it had not
// ended after Bound (then it is killed): a call that never returns fails the test instead of
// hanging it.
inline int WaitForked(pid_t Pid, std::chrono::seconds Bound = std::chrono::seconds(120)) {
  int Status = 0;
  const auto Deadline = std::chrono::steady_clock::now() + Bound;
  while (waitpid(Pid, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Deadline) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      return 98;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 99;
}

// Runs Child in a forked process; its exit code as WaitForked gives it.
inline int RunForked(const std::function<int()>& Child,
                     std::chrono::seconds Bound = std::chrono::seconds(120)) {
  const pid_t Pid = fork();
  if (Pid == 0) _exit(Child());
  return WaitForked(Pid, Bound);
}

// One byte from the pipe end Fd within Bound; false when none came.
inline bool ReadByteWithin(int Fd, char& Byte, std::chrono::seconds Bound) {
  pollfd Poll{Fd, POLLIN, 0};
  const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Bound).count();
  return poll(&Poll, 1, static_cast<int>(Ms)) == 1 && read(Fd, &Byte, 1) == 1;
}

// A field description for DozSessCreateTable.
inline TDozFieldSpec Field(const String& Name, int16_t Type, int32_t Param = 0, uint8_t Options = 0) {
  TDozFieldSpec Spec{};
  Put(Spec.Name, Name);
  Spec.FldType = Type;
  Spec.Param = Param;
  Spec.Options = Options;
  return Spec;
}

// A column of a table made by CreateTable; a record-id column is never nullable.
struct ColumnSpec {
  const char16_t* Name;
  int16_t Type;
  int32_t Size;
  bool Nullable = true;
};
// An index of a table made by CreateTable: its name, its columns' text and whether it is unique.
struct IndexSpec {
  const char16_t* Name;
  const char16_t* Columns;
  bool Unique = false;
};

// A level-6 table at Path with the columns and indexes given, made outside any catalog; 0 or
// the error.
inline int16_t CreateTable(const String& Path, const std::vector<ColumnSpec>& Columns,
                           const std::vector<IndexSpec>& Indexes) {
  basetabletest::TableSession Maker(4242, 99);
  TDozBaseTable Table(Maker.Services);
  Table.SetLevel(6);
  Table.SetFileName(Path);
  int16_t R = 0;
  for (const ColumnSpec& C : Columns)
    if (R >= 0) {
      const bool Nullable = C.Nullable && C.Type != kColumnTypeRecordId;
      R = Table.AddColumn(C.Name, C.Type, C.Size, Nullable ? kColumnNullable : 0, u"", u"");
    }
  if (R < 0) return R;
  Table.OpenForTranslate();
  R = Table.NewFile(Maker.Fs, nullptr, nullptr, nullptr);
  if (R >= 0) R = Table.Close();
  if (R < 0) return R;
  auto Opened = basetabletest::OpenFilms(Maker, Path, 15, &R);
  if (Opened == nullptr) return R;
  for (const IndexSpec& I : Indexes)
    if (R >= 0) R = Opened->CreateIndex(I.Name, I.Columns, I.Unique, 1000, {});
  const int16_t Closed = Opened->Close();
  return R < 0 ? R : Closed;
}

// Creates a level-6 names table at Path with the index "ByName" over Name; 0 or the error.
inline int16_t CreateNamesTable(const String& Path) {
  return CreateTable(Path,
                     {{u"Id", kColumnTypeRecordId, 1},
                      {u"Name", kColumnTypeWideString, 40},
                      {u"Value", kColumnTypeFloat, 0},
                      {u"Notes", kColumnTypeWideMemo, 0, false},
                      {u"Picture", kColumnTypeBlob, 0, false}},
                     {{u"ByName", u"Name"}});
}

// A record buffer of a table handle, written by the field descriptions of the interface.
class RecordImage {
 public:
  explicit RecordImage(int16_t TableHdl)
      : FBytes(static_cast<size_t>(DozTableGetRecordSize(TableHdl)), 0) {
    const int16_t Count = DozTableGetNumFields(TableHdl);
    FSpecs.resize(static_cast<size_t>(Count) + 1);
    for (int16_t F = 1; F <= Count; ++F)
      EXPECT_EQ(DozTableGetFieldSpec(TableHdl, F, FSpecs[static_cast<size_t>(F)]), 0);
  }
  uint8_t* Data() { return FBytes.data(); }
  const TDozFieldSpec& Spec(int16_t F) const { return FSpecs[static_cast<size_t>(F)]; }
  bool HasNullByte(int16_t F) const { return (Spec(F).Options & 0x08) != 0; }
  void SetWide(int16_t F, const String& Value) {
    WriteWideStringField(FBytes.data(), Spec(F).InternalPosition, Spec(F).InternalSize,
                         HasNullByte(F), 6, Value, false);
  }
  String GetWide(int16_t F) const {
    String Value;
    ReadWideStringField(FBytes.data(), Spec(F).InternalPosition, Spec(F).InternalSize,
                        HasNullByte(F), 6, Value);
    return Value;
  }
  void SetInt32(int16_t F, int32_t Value, bool IsNull = false) {
    WriteInt32Field(FBytes.data(), Spec(F).InternalPosition, Spec(F).InternalSize, HasNullByte(F), 6,
                    Value, IsNull);
  }
  // A text, whole-number or float field as text; empty when null.
  String Text(int16_t F) const {
    const uint8_t* B = FBytes.data();
    const int32_t At = Spec(F).InternalPosition, Size = Spec(F).InternalSize;
    String Value;
    int32_t I32 = 0;
    int64_t I64 = 0;
    double D = 0;
    switch (Spec(F).FldType) {
      case kColumnTypeWideString:
        ReadWideStringField(B, At, Size, HasNullByte(F), 6, Value);
        return Value;
      case kColumnTypeInteger:
        return ReadInt32Field(B, At, Size, HasNullByte(F), 6, I32) ? IntToStr(I32) : String();
      case kColumnTypeBigInt:
        return ReadInt64Field(B, At, Size, HasNullByte(F), 6, I64) ? IntToStr(I64) : String();
      case kColumnTypeFloat:
        return ReadDoubleField(B, At, Size, HasNullByte(F), 6, D) ? FloatToStr(D) : String();
      default:
        ADD_FAILURE() << "no text for column type " << Spec(F).FldType;
        return Value;
    }
  }
  int32_t Int32At(int16_t F) const {
    int32_t V = 0;
    std::memcpy(&V, FBytes.data() + Spec(F).InternalPosition, 4);
    return V;
  }

 private:
  std::vector<uint8_t> FBytes;
  std::vector<TDozFieldSpec> FSpecs;
};

// Starts the engine anew with the interface's steps, and stops it again taking them out.
inline void StartEngineWithInterfaceSteps() {
  EngineShutdown();
  RegisterHandleInterfaceSteps();
  EngineStartup();
}
inline void StopEngineWithInterfaceSteps() {
  EngineShutdown();
  UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
  UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
}

// The engine started with the interface's steps; each test gets a directory database "db"
// holding the names table and a local session (handle FSess) that has it open.
class InterfaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartEngineWithInterfaceSteps();
    std::filesystem::create_directories(FDir.Path8("db"));
    ASSERT_EQ(CreateNamesTable(FDir.Path("db/names.tdbt")), 0);
    FSess = DozSessCreate(FDir.Path("db").c_str());
    ASSERT_GE(FSess, 1);
    ASSERT_EQ(DozSessOpenDb(FSess, FDir.Path("db").c_str(), u"", u"", 0, 0), 0);
    FRltn = DozSessOpenTable(FSess, u"names", u"", 15, true, false);
    ASSERT_GT(FRltn, 0);
  }
  void TearDown() override { StopEngineWithInterfaceSteps(); }
  // Appends records named "N0000".. in the given order of numbers; the values are the numbers.
  void AppendNames(int16_t Tbl, const std::vector<int32_t>& Numbers) {
    RecordImage Image(Tbl);
    for (int32_t No : Numbers) {
      ASSERT_EQ(DozTableAppend(Tbl), 0);
      ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
      Image.SetWide(kName, Format(u"N%.4d", {No}));
      ASSERT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
      ASSERT_EQ(DozTableAppendConfirm(Tbl), 0) << LastError();
    }
  }
  std::string LastError() {
    int16_t Code = 0;
    char16_t Msg[256];
    DozSessGetLastError(FSess, Code, Msg, 255);
    return std::to_string(Code) + " " + rtl::ToUtf8(Msg);
  }
  // A cursor on the names table in a session of its own, opened now (the fixture's session
  // closed first); 0 when that fails.
  int16_t OpenInNewSession() {
    DozSessCloseDb(FSess);
    const int16_t Sess = DozSessCreate(FDir.Path("db").c_str());
    if (Sess < 1 || DozSessOpenDb(Sess, FDir.Path("db").c_str(), u"", u"", 0, 0) != 0) return 0;
    const int16_t Rltn = DozSessOpenTable(Sess, u"names", u"", 15, true, false);
    return Rltn > 0 ? DozTableCreate(Rltn, u"names") : 0;
  }
  String Name(int16_t Tbl) {
    RecordImage Image(Tbl);
    EXPECT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
    return Image.GetWide(kName);
  }

  testdir::TempDirectory FDir{"dozinterface"};
  int16_t FSess = 0;
  int16_t FRltn = 0;
};

// The engine started with the interface's steps and a local session (handle Sess) on a new,
// empty managed directory database Db. Every check condition the session creates is
// "Price > 0" of orders (Id record id, CustId integer, Price integer): column 3 above 0.
class ManagedDatabaseFixture : public ::testing::Test {
 protected:
  explicit ManagedDatabaseFixture(const std::string& DirPrefix) : FDir(DirPrefix) {}
  void SetUp() override {
    EngineShutdown();
    RegisterHandleInterfaceSteps();
    EngineStartup();
    Db = FDir.Path("db");
    Sess = DozSessCreate(Db.c_str());
    ASSERT_GE(Sess, 1);
    TDozLocalSession& Session = TDozLocalSession::GetLocalSession(Sess);
    PrepareSession(Session);
    Session.Services().SetOnCreateCondition(
        [](TDozExpressionSyntax, const String& Source) -> std::unique_ptr<TDozCondition> {
          TDozColumnDefs Defs;
          Defs.Add(TDozColumnDef::CreateColumnDef(u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0));
          Defs.Add(TDozColumnDef::CreateColumnDef(u"CustId", TDozDataType::GetDataType(kColumnTypeInteger, true, 6), 32));
          Defs.Add(TDozColumnDef::CreateColumnDef(u"Price", TDozDataType::GetDataType(kColumnTypeInteger, false, 6), 0));
          return std::make_unique<doubles::TColumnGreaterCondition>(
              Source, doubles::TColumnAt{Defs.GetColumnDef(2)->Position, Defs.GetColumnDef(2)->DataType}, 0);
        });
    ASSERT_EQ(DozSessCreateDatabase(Sess, 0, Db.c_str(), 1, 0, u""), 0) << LastError();
    ASSERT_EQ(DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0), 0) << LastError();
  }
  void TearDown() override {
    EngineShutdown();
    UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
    UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
  }
  // Runs on the new session before its database is created.
  virtual void PrepareSession(TDozLocalSession&) {}
  // The session's last error as "code message".
  std::string LastError() {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    DozSessGetLastError(Sess, Code, Msg, 255);
    return std::to_string(Code) + " " + rtl::ToUtf8(Msg);
  }
  int16_t LastCode() {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    DozSessGetLastError(Sess, Code, Msg, 255);
    return Code;
  }
  // The description of a new table of that name, capacity 100, encrypted by default.
  static TDozTableInfo Info(const String& Name, int16_t Level = 6) {
    TDozTableInfo Table{};
    Put(Table.FileName, Name);
    Table.Level = Level;
    Table.EncryptionMethod = temDefault;
    Table.Capacity = 100;
    return Table;
  }

  testdir::TempDirectory FDir;
  String Db;
  int16_t Sess = 0;
};

}  // namespace doz::interfacetest
