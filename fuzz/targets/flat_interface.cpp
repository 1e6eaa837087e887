// The flat interface driven as an application drives it, by a sequence of calls read from the
// input: sessions, databases, tables, cursors, records, indexes, filters, statements and
// transactions, with valid, stale, closed and forged handles, numbers out of range, and full,
// short and null buffers. Every call must answer (a code, or an exception of the engine's
// hierarchy where the interface lets one through); nothing may crash, hang or read past a
// buffer. Afterwards every session is deleted, and every table of the database still opens and
// its check finds nothing wrong.
// Input: a sequence of calls, each one byte choosing the call and further bytes its arguments.
// A handle argument is one byte: values below 0xC0 pick a handle the run has seen (live, freed
// or closed alike), others make a forged one from the next two bytes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DozFieldCodecs.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceStatement.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

// The texts the calls take; a table name, an index specification, a filter or a statement.
constexpr const char16_t* kTableNames[] = {u"names", u"p", u"sys_UserTables", u"nothere", u""};
// Wide mix on purpose: plain column lists, unclosed brackets, an empty text and the memo column
// Notes, so index creation meets specifications it can take as well as ones it must refuse.
constexpr const char16_t* kIndexSpecs[] = {u"Name", u"Value,-Name", u"[", u"f[", u"w{", u"",
                                           u"(Name)", u"Notes", u"Name:3"};
// Shared by Filter and by the first form of Locate. Nothing is no column of the names table, and
// the last text divides by zero for any row it is evaluated on.
constexpr const char16_t* kFilters[] = {u"Value > 2", u"Name = 'N2'", u"Name LIKE 'N%'", u"(",
                                        u"", u"Nothing = 1", u"Value / 0 > 1"};
// The statements depend on each other through the database: p can be opened or dropped only after
// its CREATE TABLE has run, and the two inserts with explicit ids place records at the top of the
// 32-bit range and below zero.
constexpr const char16_t* kStatements[] = {
    u"SELECT * FROM names",
    u"SELECT Name, COUNT(*) FROM names GROUP BY Name",
    u"INSERT INTO names (Name, Value) VALUES ('sql', 4.5)",
    u"INSERT INTO names (Id, Name) VALUES (2147483647, 'last')",
    u"INSERT INTO names (Id, Name) VALUES (-1, 'below')",
    u"UPDATE names SET Value = Value + 1 WHERE Value > 1",
    u"DELETE FROM names WHERE Name = 'N1'",
    u"CREATE TABLE p (id AUTOINC, n INTEGER, w VARCHAR(5))",
    u"CREATE TABLE u (a LONGVARCHAR, UNIQUE (a))",
    u"ALTER TABLE names ADD Extra INTEGER",
    u"ALTER TABLE names ADD UNIQUE (Name)",
    u"CREATE INDEX ByValue ON names (Value)",
    u"DROP TABLE p",
    u"SELECT",
};

// Field numbers count from 1 in the order of Columns in CreateNames: Id is 1, Name 2, Value 3,
// Notes 4, Picture 5. Reordering the columns there means changing these too.
constexpr int16_t kNameField = 2, kValueField = 3, kPictureField = 5;

// The handles one run has seen, by kind; freed and closed ones stay listed.
struct THandles {
  std::vector<int16_t> Sessions, Relations, Tables, Statements;
};

// Turns input bytes into interface calls. Results are mostly ignored, since a refusal is as good
// an answer as a success; what matters is that handles returned by one call feed the later ones
// through FH.
class TRun {
 public:
  TRun(dozfuzz::TFuzzInput& In, const String& Db) : FIn(In), FDb(Db) {}

  void Step() {
    // The first byte of a step picks the call and the helpers then read their own arguments, so
    // steps differ in length. Adding a case or another read shifts the meaning of every byte after
    // it in a stored input.
    switch (FIn.Byte() % 32) {
      case 0: Keep(FH.Sessions, DozSessCreate(FIn.Bool() ? FDb.c_str() : u"elsewhere")); break;
      case 1: DozSessOpenDb(Session(), FDb.c_str(), u"", u"", 0, static_cast<uint16_t>(FIn.Byte() & 3)); break;
      case 2: DozSessCloseDb(Session()); break;
      case 3: DozSessDelete(Session()); break;
      case 4:
        Keep(FH.Relations, DozSessOpenTable(Session(), Pick(kTableNames), u"", FIn.Bool() ? 15 : 256 + 15,
                                            true, FIn.Bool()));
        break;
      case 5: Keep(FH.Tables, DozTableCreate(Relation(), u"fuzz")); break;
      case 6: DozTableDelete(Table()); break;
      case 7: Move(); break;
      case 8: ReadRecord(); break;
      case 9: WriteRecord(true); break;
      case 10: WriteRecord(false); break;
      case 11: DozTableDeleteRecord(Table()); break;
      case 12: DozTableSetIndex(Table(), FIn.Bool() ? u"ByName" : u"", FIn.Bool()); break;
      case 13: Range(); break;
      case 14: Locate(); break;
      case 15: Filter(); break;
      case 16: DozRltnCreateIndex(Relation(), FIn.Bool() ? u"ix" : u"", Pick(kIndexSpecs), FIn.Bool(), 0, nullptr); break;
      case 17: DozRltnDeleteIndex(Relation(), FIn.Bool() ? u"ix" : u"ByName"); break;
      case 18: Statement(); break;
      case 19: Transaction(); break;
      case 20: Fields(); break;
      case 21: DozTableChangeRelEntry(Table(), Int(), Int(), Int()); break;
      case 22: RecordIds(); break;
      case 23: Blobs(); break;
      // The closed handle stays in FH.Relations, so later steps can pass it again as a closed one.
      // The delete calls for sessions, cursors and statements work the same way.
      case 24: DozRltnClose(Relation()); break;
      case 25: Restructure(); break;
      case 26: Check(); break;
      case 27: LastError(); break;
      case 28: Marks(); break;
      // Table() is read twice, so the two cancels can go to different cursors, and neither depends
      // on an edit or append being under way.
      case 29: DozTableEditCancel(Table()); DozTableAppendCancel(Table()); break;
      case 30: DozSessCloseUnneededTables(Session()); break;
      default: DozTableRefresh(Table(), FIn.Bool()); break;
    }
  }

  const THandles& Handles() const { return FH; }

 private:
  static void Keep(std::vector<int16_t>& List, int16_t Hdl) {
    // Only positive results are handles; codes of zero or below are dropped. A list stops growing
    // at 64 entries, and nothing is removed from it or checked for duplicates.
    if (Hdl > 0 && List.size() < 64) List.push_back(Hdl);
  }
  int16_t Handle(const std::vector<int16_t>& List) {
    const uint8_t B = FIn.Byte();
    // A forged handle is also the fallback while no handle of the kind exists yet, so a session
    // call that comes first still takes two more bytes and runs. With three handles listed, byte 5
    // picks entry 5 % 3 = 2.
    if (B >= 0xC0 || List.empty()) return static_cast<int16_t>(FIn.U16());
    return List[B % List.size()];
  }
  int16_t Session() { return Handle(FH.Sessions); }
  int16_t Relation() { return Handle(FH.Relations); }
  int16_t Table() { return Handle(FH.Tables); }
  int16_t Stmt() { return Handle(FH.Statements); }
  // Favours the edges of the 32-bit range: zero, one, minus one, the largest and the smallest
  // value. Only the last choice reads a second byte, giving 0 to 255.
  int32_t Int() {
    switch (FIn.Byte() % 6) {
      case 0: return 0;
      case 1: return 1;
      case 2: return -1;
      case 3: return 2147483647;
      case 4: return static_cast<int32_t>(0x80000000u);
      default: return static_cast<int32_t>(FIn.Byte());
    }
  }
  // The length is deduced from the array, so a list can grow without touching the callers, but a
  // longer list changes which text a given byte selects.
  template <size_t N>
  const char16_t* Pick(const char16_t* const (&List)[N]) { return List[FIn.Byte() % N]; }

  // A record buffer of the cursor's size, or one byte short, or none.
  uint8_t* Buffer(int16_t Tbl, int32_t& Size) {
    // A refused handle gives a record size of zero or less. The kind byte is read before that
    // test, so the number of bytes consumed does not depend on the cursor's state.
    const int16_t RecordSize = DozTableGetRecordSize(Tbl);
    const int Kind = FIn.Byte() % 4;
    if (RecordSize <= 0 || Kind == 0) {
      // A null buffer still goes with the full record size, so the call is told of room that is
      // not there.
      Size = RecordSize;
      return nullptr;
    }
    // The storage always covers the whole record plus 8 bytes, whatever Size claims. For a record
    // of 60 bytes it holds 68, and Size is 59, 0 or 60 for kinds 1, 2 and 3. The storage is
    // shared, so the next call of Buffer overwrites it and may move it; use the pointer before
    // then.
    FBuffer.assign(static_cast<size_t>(RecordSize) + 8, 0);
    Size = Kind == 1 ? RecordSize - 1 : (Kind == 2 ? 0 : RecordSize);
    return FBuffer.data();
  }

  void Move() {
    const int16_t T = Table();
    switch (FIn.Byte() % 5) {
      case 0: DozTableFirst(T); break;
      case 1: DozTableLast(T); break;
      case 2: DozTableMoveBy(T, Int()); break;
      // The cast turns -1 into 4294967295, so negative choices become very large record numbers.
      case 3: DozTableSetRecNo(T, static_cast<uint32_t>(Int())); break;
      default: DozTableSetSequenceNo(T, static_cast<uint32_t>(Int())); break;
    }
  }
  void ReadRecord() {
    const int16_t T = Table();
    int32_t Size = 0;
    uint8_t* B = Buffer(T, Size);
    DozTableGetRecord(T, B, Size);
  }
  // Appends or edits a record of the names table's layout (other tables get bytes as they fall).
  void WriteRecord(bool Append) {
    const int16_t T = Table();
    // When the append or edit is refused, a further byte decides whether to go on regardless, so
    // setting and confirming a record are also tried with no edit open. That byte is read only
    // after a refusal.
    if ((Append ? DozTableAppend(T) : DozTableEdit(T)) != 0 && FIn.Bool()) return;
    int32_t Size = 0;
    uint8_t* B = Buffer(T, Size);
    if (B != nullptr && Size > 0) {
      DozTableGetRecord(T, B, Size);
      TDozFieldSpec Name{}, Value{};
      // The cursor may belong to another table or to a statement's result, so the fields are
      // written only if fields 2 and 3 have the expected types. Positions and sizes come from the
      // field specifications, as a restructure can move them.
      if (DozTableGetFieldSpec(T, kNameField, Name) == 0 && Name.FldType == kColumnTypeWideString &&
          DozTableGetFieldSpec(T, kValueField, Value) == 0 && Value.FldType == kColumnTypeFloat) {
        // Names run from N0 to N3, which overlap the three starting rows and the values the
        // filters look for. Bit 8 of the options tells the codec whether the field has a null
        // byte, and 6 is the level CreateNames gives the table.
        WriteWideStringField(B, Name.InternalPosition, Name.InternalSize, (Name.Options & 8) != 0, 6,
                             u"N" + IntToStr(static_cast<int32_t>(FIn.Byte() % 4)), false);
        // The value is 0 to 4, or null when its second byte is a multiple of 7.
        WriteDoubleField(B, Value.InternalPosition, Value.InternalSize, (Value.Options & 8) != 0, 6,
                         FIn.Byte() % 5, FIn.Byte() % 7 == 0);
      }
    }
    // Reached even when the buffer is null, empty or a byte short, so the call has to cope with
    // those sizes itself.
    DozTableSetRecord(T, B, Size);
    if (FIn.Bool()) DozTableSetAutoNo(T, Int());
    if (Append)
      DozTableAppendConfirm(T);
    else
      DozTableEditConfirm(T);
  }
  void Range() {
    const int16_t T = Table();
    int32_t Size = 0;
    uint8_t* Lower = Buffer(T, Size);
    if (FIn.Bool()) {
      DozTableClearRange(T);
      return;
    }
    // One buffer serves as both lower and upper bound. It is still all zero bytes, since Buffer
    // clears it and nothing is written into it here.
    DozTableSetRange(T, Lower, Lower, Size, static_cast<int16_t>(FIn.Byte() % 3),
                     static_cast<int16_t>(FIn.Byte() % 3));
  }
  void Locate() {
    const int16_t T = Table();
    if (FIn.Bool()) {
      DozTableLocateRec3(T, Pick(kFilters), static_cast<uint16_t>(FIn.Byte() % 8));
      return;
    }
    int32_t Size = 0;
    uint8_t* Key = Buffer(T, Size);
    bool Exact = FIn.Bool();
    // The key is a zeroed record buffer or null, and the number after it is chosen without regard
    // to the buffer. No call in this run names an index None.
    DozTableLocateRec2(T, FIn.Bool() ? u"ByName" : u"None", Key, Int(), Exact);
  }
  void Filter() {
    const int16_t T = Table();
    switch (FIn.Byte() % 3) {
      case 0: DozTableSetSQLFilter(T, Pick(kFilters), static_cast<int16_t>(FIn.Byte() % 8), FIn.Bool()); break;
      case 1: DozTableActivateFilter(T, FIn.Bool()); break;
      default: DozTableSetSortOrder(T, FIn.Bool() ? u"Value" : u"Nothing"); break;
    }
  }
  void Statement() {
    switch (FIn.Byte() % 4) {
      case 0: {
        const int16_t S = DozSessCreateStatement(Session());
        // Kept before the text is set, so a statement that fails to prepare or execute remains
        // available to the other three choices.
        Keep(FH.Statements, S);
        // Each stage runs only if the one before succeeded. The result table's handle joins the
        // ordinary cursors, so navigation, edits and filters are also applied to query results.
        if (S > 0 && DozStmtSetSqlText(S, Pick(kStatements)) == 0 && DozStmtPrepare(S, FIn.Byte() % 4) == 0 &&
            DozStmtExecute(S) >= 0)
          Keep(FH.Tables, DozStmtCreateResultTableHdl(S));
        break;
      }
      case 1: DozStmtExecute(Stmt()); break;
      case 2: Keep(FH.Tables, DozStmtCreateResultTableHdl(Stmt())); break;
      default: DozStmtDelete(Stmt()); break;
    }
  }
  void Transaction() {
    const int16_t S = Session();
    // Nothing pairs these calls: a transaction can be ended without being begun, begun twice, or
    // left open when the run stops.
    switch (FIn.Byte() % 3) {
      case 0: DozSessBeginTransaction(S); break;
      case 1: DozSessEndTransaction(S); break;
      default: DozSessCancelTransaction(S); break;
    }
  }
  void Fields() {
    const int16_t T = Table();
    // Narrowing to 16 bits maps 2147483647 to -1 and the smallest integer to 0, so field numbers
    // here are -1, 0, 1 or up to 255.
    const auto F = static_cast<int16_t>(Int());
    char16_t Text[8];
    TDozFieldSpec Spec{};
    DozTableGetDataType(T, F);
    DozTableGetEnumValue(T, F, u"x");
    DozTableGetLinkInfo1(T, F, Int(), Text, 7);
    DozTableGetFieldSpec(T, F, Spec);
    int16_t Kind = 0;
    DozTableFindLinkedRecordId(T, F, u"1", Kind);
  }
  void RecordIds() {
    const int16_t T = Table();
    if (FIn.Bool())
      DozTableSetNextRecordId(T, 0, Int());
    else
      DozTableGetAutoNo(T);
  }
  void Blobs() {
    const int16_t T = Table();
    const char Data[] = "picture";
    const bool Given = FIn.Bool();
    if (FIn.Bool()) {
      // The given blob is 8 bytes, the terminating zero included. Without data the pointer is null
      // while the length may be anything up to 255.
      DozTableSetBlob(T, kPictureField, Given ? Data : nullptr, Given ? sizeof Data : FIn.Byte());
      return;
    }
    int16_t Type = 0;
    const int32_t Length = DozTableInitGetBlob(T, static_cast<int16_t>(Int()), 64, Type);
    char Read[64];
    // The length announced is used only if it lies in 1 to 64; otherwise a byte modulo 64 replaces
    // it, so the request never exceeds Read. An announced 100 becomes 0 to 63. The call is made
    // even if the preparation failed.
    DozTablePerformGetBlob(T, Given ? Read : nullptr, Length > 0 && Length <= 64 ? Length : FIn.Byte() % 64);
  }
  void Restructure() {
    const int16_t R = Relation();
    TDozTableInfo Info{};
    // If the handle is refused, the restructure still goes ahead with an otherwise empty
    // description at level 6.
    if (DozRltnGetTableInfo(R, Info) != 0) Info.Level = 6;
    std::vector<TDozFieldSpec> Specs;
    for (int16_t F = 1; F <= 8; ++F) {
      TDozFieldSpec Spec{};
      // Table() is evaluated on every pass, so the fields collected may come from different
      // cursors. The loop ends at the first field that cannot be described, possibly with none
      // collected.
      if (DozTableGetFieldSpec(Table(), F, Spec) != 0) break;
      // Renumbered to its place in the new list.
      Spec.No = F;
      Specs.push_back(Spec);
    }
    TDozFieldSpec Added{};
    // Only three names are possible, so a repeated restructure can ask for a column that already
    // exists.
    const String AddedName = u"Added" + IntToStr(static_cast<int32_t>(FIn.Byte() % 3));
    std::copy(AddedName.begin(), AddedName.end(), Added.Name);
    Added.FldType = FIn.Bool() ? kColumnTypeInteger : kColumnTypeString;
    // For a string column this is a length, so zero, negative and huge lengths are requested as
    // well.
    Added.Param = Int();
    Specs.push_back(Added);
    DozRltnRestructure(R, Info, u"", static_cast<int16_t>(Specs.size()), Specs.data(), 0, nullptr, 0,
                       nullptr, 0, nullptr, nullptr);
  }
  void Check() {
    const int16_t Result = DozSessCheckTable(Session(), FIn.Bool() ? 0 : Relation(), nullptr);
    // A positive answer is a cursor over the check's findings. It is freed at once and not kept,
    // so later steps do not pick it from the list.
    if (Result > 0) DozTableDelete(Result);
  }
  void LastError() {
    int16_t Code = 0;
    char16_t Message[16];
    DozSessGetLastError(Session(), Code, FIn.Bool() ? Message : nullptr, 15);
  }
  void Marks() {
    const int16_t T = Table();
    switch (FIn.Byte() % 4) {
      case 0: DozTableAddMark(T, Int()); break;
      case 1: DozTableRemoveMark(T, Int()); break;
      case 2: DozTableGotoMark(T, Int(), FIn.Bool()); break;
      default: DozTableDeleteMarkedRecs(T, nullptr, FIn.Bool()); break;
    }
  }

  dozfuzz::TFuzzInput& FIn;
  // A copy, so the text handed out by c_str() stays valid for the whole run.
  const String FDb;
  THandles FH;
  std::vector<uint8_t> FBuffer;
};

// Writes the names table through the interface: Id record id, Name wide string 40 indexed by
// "ByName", Value float, Notes wide memo, Picture blob, and three records.
void CreateNames(int16_t Sess) {
  // Zeroed, so the names copied in below without a terminator still end properly.
  TDozFieldSpec Fields[5] = {};
  const struct {
    const char16_t* Name;
    int16_t Type;
    int32_t Param;
  } Columns[] = {{u"Id", kColumnTypeRecordId, 0},
                 {u"Name", kColumnTypeWideString, 40},
                 {u"Value", kColumnTypeFloat, 0},
                 {u"Notes", kColumnTypeWideMemo, 0},
                 {u"Picture", kColumnTypeBlob, 0}};
  for (int I = 0; I < 5; ++I) {
    std::copy(Columns[I].Name, Columns[I].Name + std::char_traits<char16_t>::length(Columns[I].Name),
              Fields[I].Name);
    Fields[I].FldType = Columns[I].Type;
    Fields[I].Param = Columns[I].Param;
    Fields[I].Options = I == 0 ? 0 : 0x20;  // every column but the record id takes null
  }
  TDozTableInfo Info{};
  std::copy_n(u"names", 5, Info.FileName);
  Info.Level = 6;
  Info.Capacity = 100;
  dozfuzz::Require(DozSessCreateTable(Sess, Info, u"", 5, Fields, 0, nullptr, 0, nullptr, 0, nullptr) == 0,
                   "the names table is made");
  const int16_t Rltn = DozSessOpenTable(Sess, u"names", u"", 15, true, false);
  dozfuzz::Require(Rltn > 0 && DozRltnCreateIndex(Rltn, u"ByName", u"Name", false, 0, nullptr) == 0,
                   "the names table opens with its index");
  const int16_t Stmt = DozSessCreateStatement(Sess);
  // Executing a one-row insert must answer 1. The third row's Value is null, so filters, sorting
  // and ranges over Value meet a null from the start.
  for (const char16_t* Row : {u"INSERT INTO names (Name, Value) VALUES ('N1', 1)",
                              u"INSERT INTO names (Name, Value) VALUES ('N2', 2)",
                              u"INSERT INTO names (Name, Value) VALUES ('N3', NULL)"})
    if (!(DozStmtSetSqlText(Stmt, Row) == 0 && DozStmtPrepare(Stmt, 0) == 0 && DozStmtExecute(Stmt) == 1)) {
      char16_t Message[256] = {};
      int16_t Code = 0;
      DozSessGetLastError(Sess, Code, Message, 255);
      dozfuzz::PropertyFailed("a record is added: " + std::to_string(Code) + " " + rtl::ToUtf8(Message));
    }
  DozStmtDelete(Stmt);
}

// Every table of the database opens in a new session and its check finds nothing.
void CheckTables(const String& Db) {
  const int16_t Sess = DozSessCreate(Db.c_str());
  dozfuzz::Require(Sess > 0 && DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0) == 0,
                   "the database opens again");
  std::vector<String> Names;
  // The folder is scanned rather than a fixed list used, because the run may have created p and u
  // or dropped p.
  for (const auto& Entry : std::filesystem::directory_iterator(rtl::ToUtf8(Db)))
    if (Entry.path().extension() == ".tdbt") Names.push_back(rtl::FromUtf8(Entry.path().stem().string()));
  for (const String& Name : Names) {
    const int16_t Rltn = DozSessOpenTable(Sess, Name.c_str(), u"", 15, true, false);
    if (Rltn <= 0) {
      char16_t Message[256] = {};
      int16_t Code = 0;
      DozSessGetLastError(Sess, Code, Message, 255);
      dozfuzz::PropertyFailed("table " + rtl::ToUtf8(Name) + " does not open: " + rtl::ToUtf8(Message));
    }
    // A positive result is a cursor over the findings, which must be freed; a sound table gives an
    // empty one.
    const int16_t Result = DozSessCheckTable(Sess, Rltn, nullptr);
    dozfuzz::Require(Result > 0, "a table check runs");
    std::string Findings;
    TDozFieldSpec Object{}, Description{};
    // At least one byte, so that a size of zero or an error code below it does not become an empty
    // or enormous allocation.
    std::vector<uint8_t> Row(static_cast<size_t>(std::max<int16_t>(DozTableGetRecordSize(Result), 1)));
    // Findings are read from columns 3 and 5 of the result. The walk goes on while a move answers
    // 0 or 1, and all findings are collected first so that one failure message shows them
    // together.
    if (DozTableGetFieldSpec(Result, 3, Object) == 0 && DozTableGetFieldSpec(Result, 5, Description) == 0)
      for (int32_t R = DozTableFirst(Result); R == 0 || R == 1; R = DozTableMoveBy(Result, 1)) {
        DozTableGetRecord(Result, Row.data(), static_cast<int32_t>(Row.size()));
        AnsiString ObjectText, DescriptionText;
        ReadAnsiStringField(Row.data(), Object.InternalPosition, Object.InternalSize, (Object.Options & 8) != 0,
                            6, ObjectText);
        ReadAnsiStringField(Row.data(), Description.InternalPosition, Description.InternalSize,
                            (Description.Options & 8) != 0, 6, DescriptionText);
        Findings += " " + ObjectText + ": " + DescriptionText + ";";
      }
    DozTableDelete(Result);
    if (!Findings.empty())
      dozfuzz::PropertyFailed("the check of " + rtl::ToUtf8(Name) + " finds:" + Findings);
  }
  DozSessDelete(Sess);
}

}  // namespace

DOZ_FUZZ_TARGET(flat_interface) {
  dozfuzz::TFuzzInput in(Data, Size);
  const std::string dir = dozfuzz::ScratchDirectory() + "/flatdb";
  // Each input starts from an empty folder, so its outcome does not depend on tables left by the
  // one before.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const String db = rtl::FromUtf8(dir);
  // Any engine still up from an earlier input is taken down first, and the handle steps are
  // registered before the engine starts again.
  EngineShutdown();
  RegisterHandleInterfaceSteps();
  EngineStartup();
  {
    const int16_t Setup = DozSessCreate(db.c_str());
    dozfuzz::Require(Setup > 0 && DozSessOpenDb(Setup, db.c_str(), u"", u"", 0, 0) == 0, "the database opens");
    CreateNames(Setup);
    // The setup session goes before the run starts, and its handle is never listed in TRun.
    DozSessDelete(Setup);
  }
  TRun run(in, db);
  // A bounded number of calls, so every input ends.
  for (int Calls = 0; Calls < 200 && !in.Empty(); ++Calls) {
    try {
      // An exception abandons only the current step. The bytes it has read stay consumed, and the
      // next step starts from the following one.
      run.Step();
    } catch (const Exception&) {
      // An engine error the interface lets through is an answer.
    }
  }
  // Sessions the run already deleted are deleted again here, which the interface must answer like
  // any stale handle. This comes before CheckTables so that its new session does not share the
  // tables with the run's listed ones.
  for (int16_t Sess : run.Handles().Sessions) DozSessDelete(Sess);
  CheckTables(db);
  EngineShutdown();
  // Removed after the shutdown, so that the next input can register the steps afresh.
  UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
  UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
}
