// Every request of the remote protocol: the exact bytes sent for sample arguments, and the values
// read from a scripted reply. Where an interface function serves the request it is called, else
// the remote session's method. Session 1 is remote with server handle 3, so table handle 261 goes
// as 5, statement handle 262 as 6, relation handle 9 as 521 (as 9 where the row sends the low
// byte), and handles coming back are in this process's numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceStatement.h"
#include "engine/session/DozInterfaceTransfer.h"
#include "engine/session/DozInterfaceWalk.h"
#include "engine/session/tests/RemoteTestSupport.h"

namespace doz {
namespace {

using namespace remotetest;
using os::pipetest::Frame;
using os::pipetest::TPipePeer;

// Fields written one after the other.
class Fl {
 public:
  // The writers record a step and return the object, so calls chain in the order the fields go on
  // the wire. Formatting waits until the finished fill is run with a formatter, and the lambda
  // holds its own copy of the value for that later moment.
  Fl& I16(int16_t V) {
    return Add([V](TDozFormatter& F) { F.WriteInt16(V); });
  }
  Fl& W(uint16_t V) {
    return Add([V](TDozFormatter& F) { F.WriteWord(V); });
  }
  Fl& I32(int32_t V) {
    return Add([V](TDozFormatter& F) { F.WriteInt32(V); });
  }
  Fl& I64(int64_t V) {
    return Add([V](TDozFormatter& F) { F.WriteInt64(V); });
  }
  Fl& B(uint8_t V) {
    return Add([V](TDozFormatter& F) { F.WriteByte(V); });
  }
  // The capture copies the string although the parameter is a reference, so a temporary made from
  // a literal may be gone by the time the step runs. ZT and LPW take the same text but encode it
  // differently, and a row must name the one its request uses.
  Fl& ZT(const String& V) {
    return Add([V](TDozFormatter& F) { F.WriteZTWideString(V); });
  }
  Fl& LPW(const String& V) {
    return Add([V](TDozFormatter& F) { F.WriteLPWideString(V); });
  }
  Fl& LPA(const AnsiString& V) {
    return Add([V](TDozFormatter& F) { F.WriteLPAnsiString(V); });
  }
  // The byte count goes in front of the data. Row 3036 relies on it for the text "text": four
  // UTF-16 units give eight bytes, with no terminator among them.
  Fl& LPD(const TBytes& V) {
    return Add([V](TDozFormatter& F) { F.WriteLPData(V.data(), static_cast<int32_t>(V.size())); });
  }
  // Unlike LPD, this writes no count. Row 3501 needs it because the request has already named the
  // size: it asks for 3, and the reply carries just 7, 8, 9 after the result.
  Fl& Raw(const TBytes& V) {
    return Add([V](TDozFormatter& F) { F.WriteData(V.data(), static_cast<int32_t>(V.size())); });
  }
  // Server handle of the session, fixed by the scripted reply to request 1. If that reply is
  // changed, this number must change with it.
  Fl& S() { return I16(3); }
  // Table 261 without its 256 offset: 261 - 256 = 5. A table handle in a reply goes the other way,
  // so 9 comes back as 265.
  Fl& T() { return I16(5); }
  // Relation 9 in the server's numbering: 512 + 9 = 521. A reply of 516 comes back as 516 - 512 =
  // 4.
  Fl& R() { return I16(521); }
  // The low byte of 521, which equals the local handle 9. Some relation requests, such as 2000 and
  // 2015, send this form and others the full 521, so the two helpers can't be exchanged.
  Fl& R8() { return I16(9); }
  // The recorded steps are copied into the returned function, so it stays valid after the
  // temporary Fl in a row is destroyed. An Fl without steps converts to a fill that writes
  // nothing, which is what rows 2 and 4 use for requests without fields.
  operator TFill() const {
    return [Ops = FOps](TDozFormatter& F) {
      for (const TFill& Op : Ops) Op(F);
    };
  }

 private:
  // Every writer ends here, so the order of the calls is the order of the steps. Returning the
  // object itself, not a copy, keeps a chain working on one list.
  Fl& Add(TFill Op) {
    FOps.push_back(std::move(Op));
    return *this;
  }
  std::vector<TFill> FOps;
};

// Copies the object as it lies in memory at the moment of the call, padding included. It suits
// plain structures that travel as one block; a type owning memory through pointers would yield the
// pointers. Later changes to the object don't reach the copy.
template <typename T>
TBytes BytesOf(const T& Value) {
  const auto* P = reinterpret_cast<const uint8_t*>(&Value);
  return TBytes(P, P + sizeof(T));
}

// One request with its answer. The number serves twice: it heads the expected request and the
// scripted reply, so the two can't drift apart within a row.
struct Exchange {
  int16_t No;
  TFill Sent;
  TFill Reply;
};
// One call and all the requests it causes, in sending order. The exchanges double as the script
// for the peer and as the expectation, so a call that asks for something first, such as the record
// size with 3085, must list that request too.
struct Row {
  std::vector<Exchange> Exchanges;
  // Returns 64 bits so that 16-bit and 32-bit results fit one type. Negative codes keep their sign
  // when widened, so -58 is still compared as -58.
  std::function<int64_t()> Call;
  // The result of the whole call, which need not be the last reply. Writing a blob with 3503, 3504
  // and 3505 gets the answers 0, 1 and 0, and the row expects 1 from the middle one.
  int64_t Expected;
  // Looks at output arguments after the call. An empty function means there is nothing beyond the
  // result to look at, and the loop tests for that before calling.
  std::function<void()> Check = {};
  // Row 3051 uses this: its reply only gives the result 3, and a separate message brings the
  // content. That message starts with 4, 0, 0, 0, and the four bytes after it are the ones found
  // in the buffer.
  std::vector<TBytes> Extra = {};  // raw messages after the last reply
};

// Handles as the caller sees them. Tables and statements start from 256 here, so 261 and 262 stand
// for the server's 5 and 6, while relation 9 stands for 521. Rows 1023 and 3068 send the relation
// as this plain 9.
constexpr int16_t Sess = 1, Tbl = 261, Stmt = 262, Rltn = 9;

// Runs all rows over a single session and a single connection. The rows therefore depend on each
// other in one respect: each must consume exactly the answers scripted for it, or the next row
// would read what is left over.
TEST(RemoteRequestTable, EveryRequestSendsItsFieldsAndReadsItsReply) {
  RemoteEngine Engine;
  // The peer has to be listening before the session is created, because creating "db@srv" connects
  // to it. Without a listener no row could run, hence the assertion that stops the test.
  TPipePeer Peer(u"srv", kRemotePipeName);
  ASSERT_TRUE(Peer.Listening());
  // Queued ahead of the create call, which reads this reply before it returns. The value 3 becomes
  // the server handle that S() writes in the session requests.
  Peer.AnswerMessage(Result16(1, 3));
  // The constant Sess is used by the rows in place of this result, so the new session must receive
  // handle 1. Any other number would send the interface functions to the wrong session.
  ASSERT_EQ(DozSessCreate(u"db@srv"), Sess);
  // The session object behind handle 1, for requests that have no interface function. Calls
  // through Rs and through the handle share the same connection and the same numbering.
  TDozRemoteSession& Rs = RemoteOf(Sess);

  // Output targets shared by the rows, which capture them by reference. They are declared before
  // the table so that they outlive it. A value stays until another call overwrites it, so a check
  // is only meaningful directly after its own call, and a row that could pass on old contents sets
  // them first.
  char16_t Buf[64], Buf2[64];
  int16_t Code = 0, MatchKind = 0, BlobType = 0;
  bool Exact = false;
  int32_t Row1 = 0, Col1 = 0;
  uint8_t Bytes[8] = {};
  String Text;
  TDozDatabaseInfo DbInfo{};
  TDozIndexInfoBlock Index{};
  TDozNetParams Net{};
  TDozTableInfo TableInfo{};
  TDozCheckSpec Check{};
  TDozFullTextIndexSpec FtSpec{};
  TDozIntegrityRuleSpec Rule{};
  TDozFullTextDefinition FtDef{};
  TDozRltnInfo RltnInfo{};
  TDozFieldSpec FieldSpec{};
  TDozFullTextSearch Search{};
  auto Usage = std::make_unique<flat::TDozTableUsage>();
  const auto Text16 = [](const char16_t* P) { return String(P); };

  // The definition sent with 1031 and 2004: one of each list.
  TDozTableInfo NewTable{};
  // Sizes in these copies are bytes including the terminator: "films" has five characters, so (5 +
  // 1) * 2 = 12. A changed text needs its size recalculated, or the terminator is lost or the copy
  // reads past the literal.
  std::memcpy(NewTable.FileName, u"films", 12);
  NewTable.Level = 6;
  std::memcpy(NewTable.Language, u"HU", 6);
  NewTable.EncryptionMethod = 1;
  NewTable.Capacity = 100;
  // Members not set here stay zero or empty, and they are still sent. They appear among the
  // expected fields as empty strings and zeros, so setting another member means changing the list
  // fields as well.
  TDozFieldSpec Field{};
  Field.No = 1;
  std::memcpy(Field.Name, u"Name", 10);
  Field.Options = 0x20;
  Field.FldType = 18;
  Field.Param = 40;
  TDozKeySpec Key{};
  Key.IsPrimaryKey = true;
  std::memcpy(Key.Name, u"pk", 6);
  std::memcpy(Key.Fields, u"Id", 6);
  TDozCheckSpec CheckSpec{};
  CheckSpec.ConstraintType = 2;
  std::memcpy(CheckSpec.Name, u"c", 4);
  // Eight characters and the terminator make 9 * 2 = 18 bytes.
  std::memcpy(CheckSpec.SearchCondition, u"[Id] > 0", 18);
  TDozIntegrityRuleSpec RuleSpec{};
  std::memcpy(RuleSpec.Name, u"r", 4);
  std::memcpy(RuleSpec.MasterTable, u"M", 4);
  RuleSpec.DeleteAction = 3;
  // Appends the four lists shared by 1031 and 2004: fields, keys, checks and integrity rules, each
  // headed by its count of 1. The field entry follows the order read back in row 3025. The
  // function extends the Fl it is given and returns that same object, so applying it twice to one
  // Fl would put the lists in twice.
  const auto Lists = [](Fl& F) -> Fl& {
    return F.I16(1)
        .I16(1)
        .ZT(u"Name")
        .B(0x20)
        .ZT(u"")
        .ZT(u"")
        .I16(18)
        .I32(40)
        .I16(0)
        .I16(0)
        .I16(1)
        .I16(1)
        .ZT(u"pk")
        .ZT(u"Id")
        .I16(1)
        .I16(2)
        .ZT(u"c")
        .ZT(u"[Id] > 0")
        .I16(1)
        .ZT(u"r")
        .ZT(u"M")
        .ZT(u"")
        .ZT(u"")
        .I16(0)
        .I16(0)
        .I16(3);
  };
  // Creating sends the table name and language with a length prefix and the encryption method as
  // 16 bits. The lists are appended when the table of rows is built, so this holds only the
  // leading part.
  Fl CreateFields = Fl().S().LPW(u"films").I16(6).LPW(u"HU").I16(1).I32(100).ZT(u"pw");
  // Restructuring carries the same values as creating but encodes them otherwise: zero-terminated
  // texts and a single byte for the encryption method. It also starts with the relation instead of
  // the session, which is why the two requests can't share their leading fields.
  Fl RestructureFields = Fl().R().ZT(u"films").I16(6).ZT(u"HU").B(1).I32(100).ZT(u"nk");

  // From here on, structures the scripted server returns as blocks. They must be filled before the
  // rows are built, since BytesOf copies them at that point and not when the reply is sent.
  TDozCheckSpec ServerCheck{};
  std::memcpy(ServerCheck.Name, u"chk", 8);
  TDozFullTextDefinition ServerDef{};
  ServerDef.RecordsRead = 50;
  TDozRltnInfo ServerInfo{};
  ServerInfo.nRecs = 12;
  flat::TDozTableUsage ServerUsage{};
  ServerUsage.ItemCount = 3;
  // Only the first 32 bytes of the usage block go into the reply of row 3060, which also states 32
  // ahead of the data. ItemCount must lie within them for the check to find 3.
  const TBytes UsageHead(reinterpret_cast<const uint8_t*>(&ServerUsage),
                         reinterpret_cast<const uint8_t*>(&ServerUsage) + 32);
  // Set before the rows are built: row 3072 copies the structure for its expected bytes then, but
  // passes the live object when it is called. Changing it in between would make the two differ.
  Search.Mask = 7;
  // Four bytes long to match the record size of 4 that the peer gives for 3085 in the rows that
  // look it up. With another length the expected data would no longer fit that answer.
  const TBytes Record = {1, 2, 3, 4};
  // Sent in two forms. Row 1030 writes the server's numbers 5 and 7 as separate fields. Row 1050
  // sends the local numbers as one block: 261 is 0x0105, low byte first 5, 1, and 263 gives 7, 1.
  const TDozTableHdlList Handles = {261, 263};
  // Empty callbacks for functions that take a progress argument. Nothing in the expected requests
  // stands for them.
  const TDozProgressFunc NoProgress;
  const TDozCursorProgressFunc NoCursorProgress;
  // Not initialised, so the zero that row 1030 expects behind the tokens 1 and 2 has to be written
  // by the call. The size 16 travels in both tokenize requests and must not exceed this array.
  uint8_t Tokens[16];
  // Filled in member order, so row 1026 finds 1 as the management level and 5 as the encryption
  // method.
  TDozDatabaseInfo ServerDb{1, 5};

  // Builds the usual row, in which one call causes one request. Calls with several requests, or
  // with a message after the reply, spell out the Row themselves.
  const auto One = [](int16_t No, TFill Sent, TFill Reply, std::function<int64_t()> Call,
                      int64_t Expected, std::function<void()> Check = {}) {
    return Row{
        {{No, std::move(Sent), std::move(Reply)}}, std::move(Call), Expected, std::move(Check)};
  };
  // For requests that carry just the table and return a 16-bit number. The reply is derived from
  // the request number, for example 3085 % 100 = 85, so these rows expect different results and a
  // reply that reached the wrong call would be noticed.
  const auto Generic16 = [&](int16_t No, std::function<int16_t()> Call) {
    return One(No, Fl().T(), Fl().I16(static_cast<int16_t>(No % 100)), Call, No % 100);
  };
  // The 32-bit counterpart. Multiplying gives 3019 * 1000 = 3019000, which doesn't fit in 16 bits,
  // so reading the reply too narrowly would change the result.
  const auto Generic32 = [&](int16_t No, std::function<int32_t()> Call) {
    return One(No, Fl().T(), Fl().I32(No * 1000), Call, No * 1000);
  };

  // The whole table is built before the first call, so expected bytes are fixed here while
  // arguments captured by reference are read later. The peer keeps no state, which lets rows go on
  // using relation 9 after 2028 closed it. Arguments that stay in this process show by their
  // absence: opening "films@srv" with 100 and 3 sends only "films" and 3. Error codes such as -58
  // are scripted on purpose, to show that they reach the caller unchanged.
  std::vector<Row> Rows = {
      // ---- server and session ----
      One(2, Fl(), Fl().I16(8102), [&] { return Rs.DozGetVersion(); }, 8102),
      One(3, Fl().I16(-5).I16(10), Fl().I16(0).LPW(u"Record is"),
          [&] { return Rs.DozGetErrorMsg(-5, Buf, 10); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"Record is"); }),
      One(1000, Fl().S().I16(1).ZT(u"films").I16(1).I16(0).ZT(u"k"), Fl().I16(0),
          [&] { return DozSessCreateDatabase(Sess, 1, u"films", 1, 0, u"k"); }, 0),
      One(1001, Fl().S().ZT(u"films").ZT(u"user").ZT(u"pw").W(3), Fl().I16(-58),
          [&] { return DozSessOpenDb(Sess, u"films@srv", u"user", u"pw", 100, 3); }, -58),
      One(1002, Fl().S(), Fl().I16(0), [&] { return DozSessCloseDb(Sess); }, 0),
      One(1004, Fl().S(), Fl().I16(1), [&] { return DozSessIsSingleFile(Sess); }, 1),
      One(1006, Fl().S().I32(20), Fl().I32(11).LPW(u"a;b"),
          [&] { return DozSessGetTableNames(Sess, Buf, 20); }, 11,
          [&] { EXPECT_EQ(Text16(Buf), u"a;b"); }),
      One(1007, Fl().S().I16(4), Fl().I16(516), [&] { return Rs.DozSessGetRltnHdl(4); }, 4),
      One(1008, Fl().S().R(), Fl().I16(0), [&] { return Rs.DozSessSetPrimaryRltn(Rltn); }, 0),
      One(1009, Fl().S().I16(20), Fl().I16(0).I16(-38).LPW(u"bad key"),
          [&] { return DozSessGetLastError(Sess, Code, Buf, 20); }, 0, [&] {
            // The reply holds two numbers: 0 is the result of the call itself and -38 the stored
            // error, which comes back through the reference. The request carries the buffer size
            // 20.
            EXPECT_EQ(Code, -38);
            EXPECT_EQ(Text16(Buf), u"bad key");
          }),
      One(1010, Fl().S().I16(20), Fl().I16(7).LPW(u"line"),
          [&] { return DozSessGetLastErrorPos(Sess, Buf, 20); }, 7,
          [&] { EXPECT_EQ(Text16(Buf), u"line"); }),
      One(1011, Fl().S().ZT(u"films").ZT(u"k").W(15).I16(1).I16(0), Fl().I16(516),
          [&] { return DozSessOpenTable(Sess, u"films", u"k", 15, true, false); }, 4),
      One(1012, Fl().S().ZT(u"a").ZT(u"b").ZT(u"k"), Fl().I16(0),
          [&] { return DozSessRenameTable(Sess, u"a", u"b", u"k"); }, 0),
      One(1013, Fl().S().I32(4096).I32(512), Fl().I16(0),
          [&] { return DozSessSetSystemSettings(Sess, 4096, 512); }, 0),
      One(1015, Fl().S(), Fl().I16(0), [&] { return DozSessBeginTransaction(Sess); }, 0),
      One(1016, Fl().S(), Fl().I16(-63), [&] { return DozSessCancelTransaction(Sess); }, -63),
      One(1017, Fl().S(), Fl().I16(0), [&] { return DozSessEndTransaction(Sess); }, 0),
      One(1018, Fl().S().ZT(u"/p/t"), Fl().I16(516), [&] { return DozSessAddTable(Sess, u"/p/t"); }, 4),
      One(1019, Fl().S().LPW(u"link"), Fl().I16(0), [&] { return Rs.DozSessCheckStaticLink(u"link"); }, 0),
      One(1020, Fl().S(), Fl().I16(0), [&] { return DozSessCloseUnneededTables(Sess); }, 0),
      One(1021, Fl().S().ZT(u"t").ZT(u"k"), Fl().I16(-12),
          [&] { return DozSessDeleteTable(Sess, u"t", u"k"); }, -12),
      One(1022, Fl().S().ZT(u"t"), Fl().I16(1), [&] { return DozSessExistsTable(Sess, u"t"); }, 1),
      One(1023, Fl().S().I16(Rltn), Fl().I16(8),
          [&] { return DozSessCheckTable(Sess, Rltn, NoProgress); }, 256 + 8),
      One(1024, Fl().S(), Fl().I16(0), [&] { return DozSessCompressDatabase(Sess); }, 0),
      One(1025, Fl().S().ZT(u"films").ZT(u"k"), Fl().I16(0),
          [&] { return DozSessDeleteDatabase(Sess, u"films@srv", u"k"); }, 0),
      One(1026, Fl().S(), Fl().I16(0).LPD(BytesOf(ServerDb)),
          [&] { return DozSessGetDbInfo(Sess, DbInfo); }, 0, [&] {
            // The block is copied from ServerDb{1, 5}, so both values depend on the structure
            // having the same layout on the two sides.
            EXPECT_EQ(DbInfo.ManagementLevel, 1);
            EXPECT_EQ(DbInfo.EncryptionMethod, 5);
          }),
      One(1027, Fl().S(), Fl().I16(4).LPW(u"abcd"), [&] { return Rs.DozSessGetStaticLinks(Buf, 10); }, 4,
          [&] { EXPECT_EQ(Text16(Buf), u"abcd"); }),
      One(1028, Fl().S().ZT(u"t"), Fl().I16(0), [&] { return DozSessRemoveTable(Sess, u"t"); }, 0),
      One(1029, Fl().S().ZT(u"a").ZT(u"b").ZT(u"c"), Fl().I16(0),
          [&] { return Rs.DozSessCopyStructure(u"a", u"b", u"c"); }, 0),
      One(1030, Fl().S().I32(2).I16(5).I16(7).I16(3).ZT(u"x > 1").I32(16),
          Fl().I16(0).LPA("\x01\x02"),
          [&] { return DozSessTokenizeSelection(Sess, Handles, 3, Tokens, u"x > 1", 16); }, 0,
          [&] { EXPECT_EQ(TBytes(Tokens, Tokens + 3), (TBytes{1, 2, 0})); }),
      One(1031, Lists(CreateFields), Fl().I16(0),
          [&] {
            // Each count of 1 belongs to the pointer after it, in the order fields, keys, checks,
            // rules. That is the order in which Lists writes them, and the password precedes all
            // four on the wire.
            return DozSessCreateTable(Sess, NewTable, u"pw", 1, &Field, 1, &Key, 1, &CheckSpec, 1,
                                      &RuleSpec);
          },
          0),
      One(1032, Fl().R().ZT(u"Name"), Fl().I16(0),
          [&] { return Rs.DozCheckIndexDescription(Rltn, u"Name"); }, 0),
      One(1033, Fl().R().ZT(u"ByName"),
          Fl().I16(0).ZT(u"ByName").W(42).W(3).W(2).I64(1000).I32(4096),
          [&] { return Rs.DozIndexGetInfo(Rltn, u"ByName", Index); }, 0, [&] {
            // The reply sends these members one by one and in different widths: three 16-bit
            // words, then 64 bits for Cap and 32 for PageSize. All the numbers differ, so a value
            // read from the wrong place or in the wrong width shows up.
            EXPECT_EQ(Text16(Index.Name), u"ByName");
            EXPECT_EQ(Index.KeySize, 42);
            EXPECT_EQ(Index.Order, 3);
            EXPECT_EQ(Index.Height, 2);
            EXPECT_EQ(Index.Cap, 1000);
            EXPECT_EQ(Index.PageSize, 4096);
          }),
      One(1039, Fl().S().ZT(u"AUTO").ZT(u"/tmp").I32(77).ZT(u"st").ZT(u"").I32(5000), Fl().I16(0),
          [&] {
            // Cleared first, because ReadOnlyDirs isn't set below and yet is sent. It accounts for
            // the empty string between the station name and the timeout.
            TDozNetParams P{};
            std::memcpy(P.NetDirs, u"AUTO", 10);
            std::memcpy(P.PrivateDir, u"/tmp", 10);
            P.StationNo = 77;
            std::memcpy(P.StationName, u"st", 6);
            P.ServerTimeout = 5000;
            return DozSessSetNetParams(Sess, P);
          },
          0),
      One(1040, Fl().S().ZT(u"films"), Fl().I16(516), [&] { return DozSessFindRltnHdl(Sess, u"films"); }, 4),
      One(1041, Fl().S().I16(1).I16(0).I16(1).I32(250), Fl().I16(0),
          [&] { return DozSessSetSettings(Sess, true, false, true, 250); }, 0),
      One(1042, Fl().S(), Fl().I16(6), [&] { return DozSessCreateStatement(Sess); }, Stmt),
      One(1050, Fl().S().I16(3).I32(2).LPD({5, 1, 7, 1}).LPW(u"x").I32(16), Fl().I16(2).LPA("\x09"),
          [&] { return DozSessTokenize(Sess, 3, Handles, Tokens, u"x", 16); }, 2,
          [&] { EXPECT_EQ(Tokens[0], 9); }),
      One(1054, Fl().S().W(1), Fl().I16(0), [&] { return Rs.DozEnableBreak(true); }, 0),
      One(1055, Fl().S(),
          Fl().I16(0).ZT(u"AUTO").ZT(u"/p").I32(9).ZT(u"st").ZT(u"ro").I32(20000),
          [&] { return DozSessGetDefaultNetParams(Sess, Net); }, 0, [&] {
            // After the result, the reply has the same sequence as request 1039. The read-only
            // directories are filled this time, so the fifth field is seen to arrive in its own
            // member.
            EXPECT_EQ(Text16(Net.NetDirs), u"AUTO");
            EXPECT_EQ(Text16(Net.PrivateDir), u"/p");
            EXPECT_EQ(Net.StationNo, 9u);
            EXPECT_EQ(Text16(Net.StationName), u"st");
            EXPECT_EQ(Text16(Net.ReadOnlyDirs), u"ro");
            EXPECT_EQ(Net.ServerTimeout, 20000);
          }),
      One(1056, Fl().S().LPA("dir"), Fl().I16(0), [&] { return Rs.DozSetProjectDir("dir"); }, 0),
      One(1057, Fl().S().I16(0).ZT(u"/b"), Fl().I16(0),
          [&] { return DozSessBackupDatabase(Sess, 0, u"/b"); }, 0),

      // ---- relations ----
      One(2000, Fl().R8().I16(20).W(1), Fl().I16(0).LPW(u"films.tdbt"),
          [&] { return DozRltnGetName(Rltn, Buf, 20, true); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"films.tdbt"); }),
      One(2001, Fl().R8().I16(10).I16(10), Fl().I16(516).ZT(u"Id").ZT(u"Ref"),
          [&] { return DozRltnGetParentRltn(Rltn, Buf, Buf2, 10, 10); }, 4, [&] {
            // The result 4 is a relation handle, made from 516, while the two texts are returned
            // through separate buffers. The request gives the size of each buffer, 10 and 10.
            EXPECT_EQ(Text16(Buf), u"Id");
            EXPECT_EQ(Text16(Buf2), u"Ref");
          }),
      One(2004, Lists(RestructureFields), Fl().I16(0),
          [&] {
            // The lists are the same as for creating a table, so both requests are checked against
            // one definition. The text "nk" takes the place of "pw", and the empty progress
            // callback leaves no field behind.
            return DozRltnRestructure(Rltn, NewTable, u"nk", 1, &Field, 1, &Key, 1, &CheckSpec, 1,
                                      &RuleSpec, NoProgress);
          },
          0),
      One(2005, Fl().R(), Fl().I16(2), [&] { return DozRltnGetCheckCount(Rltn); }, 2),
      One(2006, Fl().R().I16(0), Fl().I16(0).LPD(BytesOf(ServerCheck)),
          [&] { return DozRltnGetCheckSpec(Rltn, 0, Check); }, 0,
          [&] { EXPECT_EQ(Text16(Check.Name), u"chk"); }),
      One(2007, Fl().R(), Fl().I16(1), [&] { return DozRltnGetFullTextIndexCount(Rltn); }, 1),
      One(2008, Fl().R().I16(1), Fl().I16(0).ZT(u"ft").ZT(u"Name").ZT(u" ,").ZT(u"dict"),
          [&] { return DozRltnGetFulltextIndexSpec(Rltn, 1, FtSpec); }, 0, [&] {
            // Four zero-terminated texts in the order of the members. The separators begin with a
            // blank, which must survive the transfer.
            EXPECT_EQ(Text16(FtSpec.Name), u"ft");
            EXPECT_EQ(Text16(FtSpec.Fields), u"Name");
            EXPECT_EQ(Text16(FtSpec.Separators), u" ,");
            EXPECT_EQ(Text16(FtSpec.Dictionary), u"dict");
          }),
      One(2009, Fl().R().I16(20), Fl().I16(0).LPW(u"ByName"),
          [&] { return DozRltnGetIndexNames(Rltn, Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"ByName"); }),
      One(2010, Fl().R().I16(20), Fl().I16(0).LPW(u"kw"),
          [&] { return DozRltnFullTextIndexGetIndexNames(Rltn, Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"kw"); }),
      One(2011, Fl().R().ZT(u"ByName").I16(20).I16(1).I16(0), Fl().I16(1).LPW(u"Name"),
          [&] { return DozRltnGetIndexDesc(Rltn, u"ByName", Buf, 20, true, false); }, 1,
          [&] { EXPECT_EQ(Text16(Buf), u"Name"); }),
      One(2012, Fl().R().ZT(u"ix").ZT(u"Name").I16(1), Fl().I16(0),
          [&] { return DozRltnCreateIndex(Rltn, u"ix", u"Name", true, 100, NoProgress); }, 0),
      One(2013, Fl().R().ZT(u"ix"), Fl().I16(-16), [&] { return DozRltnDeleteIndex(Rltn, u"ix"); }, -16),
      One(2015, Fl().R8(), Fl().I16(0).ZT(u"films.tdbt").I16(6).ZT(u"HU").B(1).I32(100),
          [&] { return DozRltnGetTableInfo(Rltn, TableInfo); }, 0, [&] {
            // The values come in the order and encoding of the restructure request, up to the
            // capacity: zero-terminated texts, 16 bits for the level and one byte for the
            // encryption method.
            EXPECT_EQ(Text16(TableInfo.FileName), u"films.tdbt");
            EXPECT_EQ(TableInfo.Level, 6);
            EXPECT_EQ(Text16(TableInfo.Language), u"HU");
            EXPECT_EQ(TableInfo.EncryptionMethod, 1);
            EXPECT_EQ(TableInfo.Capacity, 100);
          }),
      One(2016, Fl().R().ZT(u"ft"), Fl().I16(0), [&] { return DozRltnDeleteFulltextIndex(Rltn, u"ft"); }, 0),
      One(2017, Fl().R(), Fl().I16(1), [&] { return DozRltnGetIntegrityRuleCount(Rltn); }, 1),
      One(2018, Fl().R().I16(1),
          Fl().I16(0).ZT(u"r").ZT(u"M").ZT(u"Id").ZT(u"Ref").I16(1).I16(1).I16(3),
          [&] { return DozRltnGetIntegrityRuleSpec(Rltn, 1, Rule); }, 0, [&] {
            // The four texts are followed by three numbers, 1, 1 and 3. Only the last differs from
            // its neighbours, so finding 3 in DeleteAction shows that both numbers before it were
            // read.
            EXPECT_EQ(Text16(Rule.Name), u"r");
            EXPECT_EQ(Text16(Rule.MasterTable), u"M");
            EXPECT_EQ(Text16(Rule.MasterIndexSpec), u"Id");
            EXPECT_EQ(Text16(Rule.IndexSpec), u"Ref");
            EXPECT_EQ(Rule.DeleteAction, 3);
          }),
      One(2019, Fl().R().I16(522).I16(10).I16(10), Fl().I16(2).LPW(u"Id").LPW(u"Ref"),
          [&] { return DozRltnGetMasterLink(Rltn, 10, Buf, Buf2, 10, 10); }, 2, [&] {
            // The second relation is converted like the first, so the argument 10 is sent as 512 +
            // 10 = 522. The result 2 is a plain number and isn't converted.
            EXPECT_EQ(Text16(Buf), u"Id");
            EXPECT_EQ(Text16(Buf2), u"Ref");
          }),
      One(2020, Fl().R8().ZT(u"ix"), Fl().I16(0),
          [&] { return DozRltnRefreshIndex(Rltn, u"ix", NoProgress); }, 0),
      One(2021, Fl().R8(), Fl().I16(1), [&] { return Rs.DozRltnIsAdlRltn(Rltn); }, 1),
      One(2022,
          Fl().R().ZT(u"kw").ZT(u"Words").ZT(u"Title").ZT(u"").ZT(u"").B(0).ZT(u"").I32(5).I32(1)
              .B(1).B(1).B(0).B(0).B(0).I32(0).I32(0).I32(0),
          Fl().I16(0).LPD(BytesOf(ServerDef)),
          [&] {
            // Input and output in one structure: the reply block lands in FtDef, where the check
            // then finds 50 records read. It is therefore filled inside the call, starting from an
            // empty value.
            FtDef = TDozFullTextDefinition{};
            std::memcpy(FtDef.IndexTable, u"kw", 6);
            std::memcpy(FtDef.Relation, u"Words", 12);
            std::memcpy(FtDef.FieldList, u"Title", 12);
            // Sent as the two 32-bit numbers 5 and 1 after the texts. The flags set below are the
            // first two of the five bytes that follow them; the members left at zero are sent too.
            FtDef.MaxReference = 5;
            FtDef.WorkStep = 1;
            FtDef.UseExistingIndexTable = true;
            FtDef.IncludeNewWords = true;
            return DozRltnCreateFullTextIndex(Rltn, FtDef, NoProgress);
          },
          0, [&] { EXPECT_EQ(FtDef.RecordsRead, 50); }),
      One(2023, Fl().R().ZT(u"ft").ZT(u"Title").ZT(u"dict").ZT(u" "), Fl().I16(0),
          [&] { return DozRltnCreateFullTextIndex2(Rltn, u"ft", u"Title", u"dict", u" ", {}, nullptr); }, 0),
      One(2024, Fl().R().ZT(u"ft"), Fl().I16(0),
          [&] { return DozRltnRefreshFullTextIndex(Rltn, u"ft", {}, nullptr); }, 0),
      One(2025, Fl().R(), Fl().I32(123456), [&] { return DozRltnRecordCount(Rltn); }, 123456),
      One(2026, Fl().R().I16(12).I16(20), Fl().I16(0).ZT(u"Words"),
          [&] { return DozRltnFullTextIndexGetRelationNames(Rltn, 12, Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"Words"); }),
      One(2027, Fl().R(), Fl().I16(0).LPD(BytesOf(ServerInfo)),
          [&] { return Rs.DozRltnGetInfo(Rltn, RltnInfo); }, 0, [&] { EXPECT_EQ(RltnInfo.nRecs, 12); }),
      One(2028, Fl().R(), Fl().I16(0), [&] { return DozRltnClose(Rltn); }, 0),
      One(2030, Fl().R8().ZT(u"Links").I16(20), Fl().I16(0).LPW(u"films_Links.rel"),
          [&] { return DozRltnGetRelationTableName(Rltn, u"Links", Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"films_Links.rel"); }),
      One(2033, Fl().R().B(1), Fl().I16(0), [&] { return DozRltnActivateEditLocks(Rltn, true); }, 0),

      // ---- tables: generic ----
      Generic16(3002, [&] { return DozTableAppend(Tbl); }),
      Generic16(3003, [&] { return DozTableAppendConfirm(Tbl); }),
      Generic16(3004, [&] { return DozTableAppendCancel(Tbl); }),
      Generic16(3005, [&] { return DozTableDeleteRecord(Tbl); }),
      Generic16(3006, [&] { return DozTableEdit(Tbl); }),
      Generic16(3007, [&] { return DozTableEditConfirm(Tbl); }),
      Generic16(3008, [&] { return DozTableEditCancel(Tbl); }),
      Generic16(3085, [&] { return DozTableGetRecordSize(Tbl); }),
      Generic16(3093, [&] { return DozTableCanModify(Tbl); }),
      Generic16(3098, [&] { return DozTableIsSequenced(Tbl); }),
      Generic32(3015, [&] { return DozTableGetRowCount(Tbl); }),
      Generic32(3019, [&] { return DozTableFirst(Tbl); }),
      Generic32(3020, [&] { return DozTableLast(Tbl); }),
      Generic32(3022, [&] { return DozTableGetRecNo(Tbl); }),
      Generic32(3110, [&] { return DozTableGetSequenceNo(Tbl); }),

      // ---- tables ----
      One(3000, Fl().R().ZT(u"films"), Fl().I16(7), [&] { return DozTableCreate(Rltn, u"films"); }, 263),
      One(3001, Fl().T(), Fl().I16(0), [&] { return DozTableDelete(Tbl); }, 0),
      One(3009, Fl().T().I16(2).ZT(u"id"), Fl().I32(44).I16(1),
          [&] { return DozTableFindLinkedRecordId(Tbl, 2, u"id", MatchKind); }, 44,
          [&] { EXPECT_EQ(MatchKind, 1); }),
      One(3010, Fl().T(), Fl().I16(0).LPW(u"Nummer"), [&] { return DozTableGetAccess(Tbl, Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"Nummer"); }),
      One(3011, Fl().T(), Fl().I16(3), [&] { return Rs.DozTableGetAccessIndex(Tbl); }, 3),
      One(3014, Fl().T(), Fl().I16(5), [&] { return DozTableGetNumFields(Tbl); }, 5),
      One(3021, Fl().T().I32(-3), Fl().I32(1), [&] { return DozTableMoveBy(Tbl, -3); }, 1),
      One(3023, Fl().T().ZT(u"x").I16(1), Fl().I32(4), [&] { return Rs.DozTableMark(Tbl, u"x", 1); }, 4),
      One(3024, Fl().T().I32(17), Fl().I32(1), [&] { return DozTableSetRecNo(Tbl, 17); }, 1),
      One(3025, Fl().T().I16(2),
          Fl().I16(0).I16(2).ZT(u"Name").B(0x28).ZT(u"").ZT(u"HU").I16(18).I32(40).I16(6).I16(82),
          [&] { return DozTableGetFieldSpec(Tbl, 2, FieldSpec); }, 0, [&] {
            // The reply starts with the result 0, so the field number 2 is the second value and
            // not the result. Of the two texts after the options, the first is empty and the
            // second must land in SelectOrLink.
            EXPECT_EQ(FieldSpec.No, 2);
            EXPECT_EQ(Text16(FieldSpec.Name), u"Name");
            EXPECT_EQ(FieldSpec.Options, 0x28);
            EXPECT_EQ(Text16(FieldSpec.SelectOrLink), u"HU");
            EXPECT_EQ(FieldSpec.FldType, 18);
            EXPECT_EQ(FieldSpec.Param, 40);
            EXPECT_EQ(FieldSpec.InternalPosition, 6);
            EXPECT_EQ(FieldSpec.InternalSize, 82);
          }),
      One(3027, Fl().T().ZT(u"id"), Fl().I16(0), [&] { return Rs.DozTableAppendWithIDInfo(Tbl, u"id"); }, 0),
      One(3028, Fl().T().I16(6), Fl().I16(0), [&] { return DozTableAppendLinked(Tbl, 262); }, 0),
      One(3030, Fl().T(), Fl().I16(0), [&] { return Rs.DozTableRecalc(Tbl); }, 0),
      One(3031, Fl().T(), Fl().I16(0), [&] { return DozTableClearRange(Tbl); }, 0),
      One(3032, Fl().T(), Fl().I16(8), [&] { return Rs.DozTableClone(Tbl); }, 264),
      One(3033, Fl().T().ZT(u"ix").I32(5).I32(9), Fl().I16(0),
          [&] { return DozTableCompareBookmarks(Tbl, u"ix", 5, 9); }, 0),
      One(3035, Fl().T().I32(4).LPD({1, 2, 3, 4}).LPD({5, 6, 7, 8}).I16(1).I16(2), Fl().I16(0),
          [&] {
            // Two keys of equal length, passed as bare pointers with the common size 4. On the
            // wire that size comes first as a number, and then each key follows with a count of
            // its own.
            const uint8_t Lo[4] = {1, 2, 3, 4}, Hi[4] = {5, 6, 7, 8};
            return DozTableSetRange(Tbl, Lo, Hi, 4, 1, 2);
          },
          0),
      One(3036, Fl().T().I16(4).LPD({'t', 0, 'e', 0, 'x', 0, 't', 0}), Fl().I16(0),
          [&] { return Rs.DozTableSetWideBlob(Tbl, 4, u"text"); }, 0),
      One(3037, Fl().T().ZT(u"ft").ZT(u"w").I16(1), Fl().I16(0),
          [&] { return DozTableSetWordFilter(Tbl, u"ft", u"w", 1); }, 0),
      One(3039, Fl().T().W(2), Fl().I16(40), [&] { return Rs.DozTableGetMaxStrLen(Tbl, 2); }, 40),
      One(3040, Fl().T().I16(1).I16(0), Fl().I16(-47), [&] { return DozTableLock(Tbl, 1, 0); }, -47),
      One(3041, Fl().T().I32(8), Fl().I32(3), [&] { return Rs.DozTableGotoAutoNo(Tbl, 8); }, 3),
      One(3042, Fl().T().I32(1).I16(1), Fl().I32(5), [&] { return DozTableGotoMark(Tbl, 1, true); }, 5),
      One(3043, Fl().T().ZT(u"/x").I32(2).LPD({1, 0, 0, 0}).ZT(u"c"), Fl().I32(9),
          [&] { return DozTableExportToDoz(Tbl, u"/x", {1, 0}, u"c", NoCursorProgress); }, 9),
      One(3045, Fl().T().I16(2).I16(20), Fl().I16(0).ZT(u"Name"),
          [&] { return Rs.DozTableGetFieldName(Tbl, 2, Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"Name"); }),
      One(3046, Fl().T().I16(2).I16(10).I16(10), Fl().I16(0).LPW(u"a").LPW(u"b"),
          [&] { return Rs.DozTableGetBaseField(Tbl, 2, Buf, 10, Buf2, 10); }, 0, [&] {
            // Each text goes to its own buffer. Different letters are used so that exchanged
            // buffers would be noticed.
            EXPECT_EQ(Text16(Buf), u"a");
            EXPECT_EQ(Text16(Buf2), u"b");
          }),
      One(3049, Fl().T().W(1), Fl().I16(0),
          [&] { return DozTableDeleteMarkedRecs(Tbl, NoCursorProgress, true); }, 0),
      One(3050, Fl().T().ZT(u"ix").I16(0), Fl().I16(0), [&] { return Rs.DozTableSetAccess(Tbl, u"ix", false); }, 0),
      Row{{{3051, Fl().T().I16(4).I32(4), Fl().I32(3)}},
          [&] { return Rs.DozTableGetWideBlob(Tbl, 4, Bytes, 4); }, 3,
          [&] { EXPECT_EQ(TBytes(Bytes, Bytes + 4), (TBytes{'a', 0, 'b', 0})); },
          {{4, 0, 0, 0, 'a', 0, 'b', 0}}},
      One(3052, Fl().T(), Fl().I16(516), [&] { return DozTableGetRltnHdl(Tbl); }, 4),
      One(3053, Fl().T().I16(20), Fl().I16(0).LPW(u"id"), [&] { return Rs.DozTableGetIdInfo(Tbl, Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"id"); }),
      One(3054, Fl().T(), Fl().I32(12), [&] { return DozTableGetAutoNo(Tbl); }, 12),
      One(3055, Fl().T().ZT(u"r"), Fl().I16(-7), [&] { return DozTableCheckReplacement(Tbl, u"r"); }, -7),
      One(3056, Fl().T().ZT(u"c").ZT(u"r").I16(1), Fl().I32(6),
          [&] { return DozTableReplace(Tbl, u"c", u"r", NoCursorProgress, true); }, 6),
      One(3057, Fl().T(), Fl().I32(2), [&] { return Rs.DozTableGetNumMarks(Tbl); }, 2),
      One(3058, Fl().T().ZT(u"ix").ZT(u"k").I16(1), Fl().I32(5).I16(1),
          [&] { return Rs.DozTableLocateRec1(Tbl, u"ix", u"k", 1, Exact); }, 5,
          [&] { EXPECT_TRUE(Exact); }),
      Row{{{3085, Fl().T(), Fl().I16(4)},
           {3059, Fl().T().ZT(u"ix").I32(4).LPD({1, 2, 3, 4}).I16(1).B(1), Fl().I32(6).B(0)}},
          [&] {
            // Set to true so that the false in the reply has to be written by the call. The
            // function gets only a pointer to the record, so it first asks for the record size
            // with 3085; the answer 4 decides how many bytes 3059 sends.
            Exact = true;
            return DozTableLocateRec2(Tbl, u"ix", Record.data(), 1, Exact);
          },
          6, [&] { EXPECT_FALSE(Exact); }},
      One(3060, Fl().T(), Fl().I16(0).I32(32).LPD(UsageHead),
          [&] { return DozTableGetUsage(Tbl, *Usage); }, 0, [&] { EXPECT_EQ(Usage->ItemCount, 3); }),
      One(3061, Fl().T(), Fl().I16(0), [&] { return Rs.DozTableToggleMark(Tbl); }, 0),
      One(3062, Fl().T().I16(1), Fl().I16(0), [&] { return DozTableUnlock(Tbl, 1); }, 0),
      One(3063, Fl().T(), Fl().I16(0), [&] { return DozTableUnmark(Tbl); }, 0),
      One(3064, Fl().T().I16(20).W(0), Fl().I16(0).LPW(u"films"),
          [&] { return DozTableGetRltnName(Tbl, Buf, 20, false); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"films"); }),
      One(3065, Fl().T().I32(4), Fl().I16(1), [&] { return DozTableIsMarked(Tbl, 4); }, 1),
      One(3066, Fl().T().ZT(u"Name"), Fl().I16(2), [&] { return DozTableGetFieldNo(Tbl, u"Name"); }, 2),
      Row{{{3085, Fl().T(), Fl().I16(4)},
           {3067, Fl().T().I32(4).LPD({1, 2, 3, 4}).ZT(u"Links"), Fl().I16(9)}},
          [&] { return DozTableCreateRelTable(Tbl, Record.data(), u"Links"); }, 265},
      Row{{{3085, Fl().T(), Fl().I16(4)},
           {3086, Fl().T().I32(4), Fl().I16(0).LPD({9, 8, 7, 6})},
           {3067, Fl().T().I32(4).LPD({9, 8, 7, 6}).ZT(u"Links"), Fl().I16(9)}},
          [&] { return DozTableCreateRelTable(Tbl, nullptr, u"Links"); }, 265},
      One(3068, Fl().T().I16(Rltn).I16(3).ZT(u"sl").ZT(u"so"), Fl().I16(9),
          [&] { return Rs.DozTableCreateLinkedTable(Tbl, Rltn, 3, u"sl", u"so"); }, 265),
      One(3069, Fl().T().LPA("tok").LPW(u"src").I32(3), Fl().I16(0),
          [&] { return Rs.DozTableTokenize(Tbl, "tok", u"src", 3); }, 0),
      One(3070, Fl().T().I32(1).I32(2).I32(3), Fl().I16(0), [&] { return DozTableChangeRelEntry(Tbl, 1, 2, 3); }, 0),
      One(3071, Fl().T(), Fl().I32(2), [&] { return Rs.DozTableMarkDoubles(Tbl); }, 2),
      One(3072, Fl().T().LPD(BytesOf(Search)).W(1), Fl().I32(0),
          [&] { return DozTableMarkFullText(Tbl, Search, true, NoCursorProgress); }, 0),
      One(3073, Fl().T().I16(6).I32(4).ZT(u"sl").ZT(u"sb"), Fl().I16(0),
          [&] { return DozTableLink(Tbl, 262, 4, u"sl", u"sb"); }, 0),
      One(3074, Fl().T().I16(1).I32(100), Fl().I16(0), [&] { return DozTableSetNextRecordId(Tbl, 1, 100); }, 0),
      One(3075, Fl().T(), Fl().I16(0), [&] { return DozTableAppendDuplicate(Tbl); }, 0),
      One(3086, Fl().T().I32(4), Fl().I16(0).LPD({1, 2, 3, 4}), [&] { return DozTableGetRecord(Tbl, Bytes, 4); }, 0,
          [&] { EXPECT_EQ(TBytes(Bytes, Bytes + 4), Record); }),
      // The one-call walk step is the move, the record and its number; a failed move is all.
      Row{{{3021, Fl().T().I32(1), Fl().I32(0)},
           {3086, Fl().T().I32(4), Fl().I16(0).LPD({1, 2, 3, 4})},
           {3022, Fl().T(), Fl().I32(17)}},
          [&] {
            // The row before left exactly the expected record in this buffer, so without clearing
            // it the check would pass even if nothing were copied.
            std::memset(Bytes, 0, sizeof Bytes);
            Row1 = 0;
            // A value the call must replace: the check wants 0 after a successful step.
            Code = 7;
            // With false, the 1 is a distance, so the move goes out as 3021 with 1. The record is
            // requested with the size 4 given here, so no 3085 is needed.
            return DozTableFetchRecord(Tbl, 1, false, Bytes, 4, Row1, Code);
          },
          0,
          [&] {
            // All three outputs come from different replies: the bytes from 3086, the number 17
            // from 3022, while the result 0 of the call is that of the move.
            EXPECT_EQ(TBytes(Bytes, Bytes + 4), Record);
            EXPECT_EQ(Row1, 17);
            EXPECT_EQ(Code, 0);
          }},
      Row{{{3020, Fl().T(), Fl().I32(-11)}},
          [&] {
            // Starting values that tell untouched from written: the record number must keep its 5
            // after the failed move, whereas Code must change from 7 to 0.
            Row1 = 5;
            Code = 7;
            // With true, -1 means the last record, so the request is 3020, the one DozTableLast
            // sends. Its reply of -11 becomes the result, and neither the record nor its number is
            // requested.
            return DozTableFetchRecord(Tbl, -1, true, Bytes, 4, Row1, Code);
          },
          -11,
          [&] {
            EXPECT_EQ(Row1, 5);
            // The failure is reported through the result of the call alone; this output is 0 even
            // so.
            EXPECT_EQ(Code, 0);
          }},
      One(3088, Fl().T().I32(4).LPD({1, 2, 3, 4}), Fl().I16(0),
          [&] { return DozTableSetRecord(Tbl, Record.data(), 4); }, 0),
      One(3089, Fl().T(), Fl().I16(-30), [&] { return DozTableEmpty(Tbl); }, -30),
      One(3090, Fl().T().I16(3).ZT(u"red"), Fl().I16(2), [&] { return DozTableGetEnumValue(Tbl, 3, u"red"); }, 2),
      One(3094, Fl().T().I16(2), Fl().I16(18), [&] { return DozTableGetDataType(Tbl, 2); }, 18),
      One(3096, Fl().T().I32(5), Fl().I16(0), [&] { return DozTableSetAutoNo(Tbl, 5); }, 0),
      One(3100, Fl().T().I16(1), Fl().I16(0), [&] { return DozTableActivateFilter(Tbl, true); }, 0),
      One(3108, Fl().T().ZT(u"ix").I16(1), Fl().I16(0), [&] { return DozTableSetIndex(Tbl, u"ix", true); }, 0),
      One(3109, Fl().T().ZT(u"a > 1").I16(2).I16(1), Fl().I16(0),
          [&] { return DozTableSetSQLFilter(Tbl, u"a > 1", 2, true); }, 0),
      One(3111, Fl().T().I32(3), Fl().I32(3), [&] { return DozTableSetSequenceNo(Tbl, 3); }, 3),
      One(3112, Fl().T().LPW(u"Name"), Fl().I16(0), [&] { return Rs.DozTableSortMarkedRecs(Tbl, u"Name"); }, 0),
      One(3115, Fl().T(), Fl().I16(6), [&] { return DozTableGetRltnVersion(Tbl); }, 6),
      One(3116, Fl().T().I16(3).I32(8).I16(20), Fl().I16(0).LPW(u"info"),
          [&] { return DozTableGetLinkInfo1(Tbl, 3, 8, Buf, 20); }, 0,
          [&] { EXPECT_EQ(Text16(Buf), u"info"); }),
      One(3117, Fl().T().I16(1), Fl().I16(0), [&] { return DozTableRefresh(Tbl, true); }, 0),
      One(3118, Fl().T().ZT(u"a = 1").I16(5), Fl().I16(1), [&] { return DozTableLocateRec3(Tbl, u"a = 1", 5); }, 1),
      One(3119, Fl().T().ZT(u"Name"), Fl().I16(0), [&] { return DozTableSetSortOrder(Tbl, u"Name"); }, 0),

      // ---- blobs ----
      One(3500, Fl().T().I16(5).I32(100), Fl().I32(50).W(1),
          [&] { return DozTableInitGetBlob(Tbl, 5, 100, BlobType); }, 50, [&] { EXPECT_EQ(BlobType, 1); }),
      Row{{{3501, Fl().T().I32(0).I32(3), Fl().I16(0).Raw({7, 8, 9})}, {3502, Fl().T(), Fl().I16(0)}},
          [&] { return DozTablePerformGetBlob(Tbl, Bytes, 3); }, 0,
          [&] { EXPECT_EQ(TBytes(Bytes, Bytes + 3), (TBytes{7, 8, 9})); }},
      Row{{{3503, Fl().T().I16(5).I32(2), Fl().I16(0)},
           {3504, Fl().T().I32(0).LPD({'a', 'b'}), Fl().I16(1)},
           {3505, Fl().T(), Fl().I16(0)}},
          [&] { return DozTableSetBlob(Tbl, 5, "ab", 2); }, 1},

      // ---- statements ----
      One(4000, Fl().I16(6), Fl().I16(0).I32(2).I32(7), [&] { return DozStmtGetErrorPos(Stmt, Row1, Col1); }, 0,
          [&] {
            // The result 0 comes first, then row 2 and column 7 as 32-bit numbers. They differ so
            // that swapped outputs would be seen.
            EXPECT_EQ(Row1, 2);
            EXPECT_EQ(Col1, 7);
          }),
      One(4001, Fl().I16(6), Fl().I16(1), [&] { return Rs.DozStmtIsPrepared(Stmt); }, 1),
      One(4002, Fl().I16(6).I16(1), Fl().I16(0), [&] { return Rs.DozStmtSetCompat(Stmt, 1); }, 0),
      One(4003, Fl().I16(6), Fl().I16(0), [&] { return DozStmtUnprepare(Stmt); }, 0),
      One(4004, Fl().I16(6).LPW(u"SELECT 1"), Fl().I16(-59), [&] { return DozStmtSetSqlText(Stmt, u"SELECT 1"); }, -59),
      One(4005, Fl().I16(6).ZT(u"p").I16(3).I16(8), Fl().I16(0), [&] { return DozStmtAddParam(Stmt, u"p", 3, 8); }, 0),
      One(4006, Fl().I16(6).ZT(u"p").ZT(u"42").I32(6), Fl().I16(0),
          [&] { return DozStmtSetParam(Stmt, u"p", u"42", 6); }, 0),
      One(4007, Fl().I16(6).I16(1), Fl().I16(0), [&] { return DozStmtPrepare(Stmt, 1); }, 0),
      One(4008, Fl().I16(6), Fl().I32(3), [&] { return DozStmtExecute(Stmt); }, 3),
      One(4009, Fl().I16(6), Fl().I16(9), [&] { return DozStmtCreateResultTableHdl(Stmt); }, 265),
      One(4010, Fl().I16(6), Fl().I16(0), [&] { return DozStmtDelete(Stmt); }, 0),
      One(4011, Fl().I16(6), Fl().I16(0), [&] { return DozStmtClearParams(Stmt); }, 0),

      // ---- server administration ----
      One(4, Fl(), Fl().LPW(u"/home"), [&] { Text = Rs.GetHomeDirectory(); return 0; }, 0,
          [&] { EXPECT_EQ(Text, u"/home"); }),
      One(5, Fl().LPW(u"/h"), Fl().I16(0), [&] { Rs.SetHomeDirectory(u"/h"); return 0; }, 0),
      One(6, Fl(), Fl().I16(2), [&] { return Rs.GetLogLevel(); }, 2),
      One(7, Fl().I16(1), Fl().I16(0), [&] { Rs.SetLogLevel(1); return 0; }, 0),
      One(8, Fl(), Fl().I16(4), [&] { return Rs.GetThreadCount(); }, 4),
      One(9, Fl().I16(4), Fl().I16(0), [&] { Rs.SetThreadCount(4); return 0; }, 0),
      One(10, Fl(), Fl().LPW(u"a;b"), [&] { Text = Rs.GetDatabaseNames(); return 0; }, 0,
          [&] { EXPECT_EQ(Text, u"a;b"); }),
      One(11, Fl().LPW(u"a;b"), Fl().I16(0), [&] { Rs.SetDatabaseNames(u"a;b"); return 0; }, 0),
  };

  // Request 1 was answered above to get a session, but its bytes aren't compared in this test.
  // Entering both numbers by hand lets the final comparison cover the full protocol.
  std::set<int16_t> Covered = {1, 1003};  // creation and deletion: the session tests
  for (const Row& R : Rows) {
    // One answer per request, so that each request is recorded before its answer is read.
    for (size_t I = 0; I < R.Exchanges.size(); ++I) {
      const Exchange& E = R.Exchanges[I];
      // Entered while the answers are scripted, ahead of the call, and for every exchange.
      // Requests that occur only inside a longer row, such as 3502 or 3505, count as covered this
      // way.
      Covered.insert(E.No);
      TBytes Answer = Frame(FinalReply(E.No, E.Reply));
      // Extra messages belong behind the last reply of the row. They join the same answer because
      // no further request follows that could trigger them.
      if (I + 1 == R.Exchanges.size())
        for (const TBytes& M : R.Extra) {
          // Each extra message gets a frame of its own, so the reader meets it as a separate
          // message and not as a continuation of the reply.
          const TBytes F = Frame(M);
          Answer.insert(Answer.end(), F.begin(), F.end());
        }
      // All answers of a row are queued before the call. It runs on this thread and doesn't return
      // until it has its replies, so there is no chance to supply them later.
      Peer.Answer(Answer);
    }
    // Names the row in the messages below. For rows with several requests it is the first one
    // sent, for example 3085 for the row that tests 3059.
    const int16_t First = R.Exchanges.front().No;
    // The peer's list keeps growing over the rows, so the requests of this row start at this
    // index.
    const size_t Before = Peer.Requests().size();
    // Not an assertion, so after a wrong result the sent bytes are still compared, which often
    // tells why it was wrong.
    EXPECT_EQ(R.Call(), R.Expected) << "request " << First;
    const std::vector<TBytes> Sent = Peer.Requests();
    // Stops the test, because the comparison below would index past the end if a request were
    // missing. With a wrong number of requests the queued answers would no longer match the
    // following rows either.
    ASSERT_EQ(Sent.size(), Before + R.Exchanges.size()) << "request " << First;
    // The expected message is built from the row's own fields and compared whole, so a wrong
    // number, width, order or an extra field makes it fail.
    for (size_t I = 0; I < R.Exchanges.size(); ++I)
      EXPECT_EQ(Sent[Before + I], Request(R.Exchanges[I].No, R.Exchanges[I].Sent))
          << "request " << R.Exchanges[I].No;
    // Runs before the next row can overwrite the shared buffers.
    if (R.Check) R.Check();
    // Later rows need the same connection, so a session that closed itself ends the test here and
    // names the row responsible instead of letting all the following ones fail.
    ASSERT_TRUE(Rs.IsOpen()) << "request " << First;
  }

  // Every request of the protocol has its row (3029, 3034 and 3038 are not sent).
  const std::set<int16_t> Protocol = {
      1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   1000, 1001, 1002,
      1003, 1004, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1015, 1016, 1017, 1018,
      1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032,
      1033, 1039, 1040, 1041, 1042, 1050, 1054, 1055, 1056, 1057, 2000, 2001, 2004, 2005,
      2006, 2007, 2008, 2009, 2010, 2011, 2012, 2013, 2015, 2016, 2017, 2018, 2019, 2020,
      2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2030, 2033, 3000, 3001, 3002, 3003,
      3004, 3005, 3006, 3007, 3008, 3009, 3010, 3011, 3014, 3015, 3019, 3020, 3021, 3022,
      3023, 3024, 3025, 3027, 3028, 3030, 3031, 3032, 3033, 3035, 3036, 3037, 3039, 3040,
      3041, 3042, 3043, 3045, 3046, 3049, 3050, 3051, 3052, 3053, 3054, 3055, 3056, 3057,
      3058, 3059, 3060, 3061, 3062, 3063, 3064, 3065, 3066, 3067, 3068, 3069, 3070, 3071,
      3072, 3073, 3074, 3075, 3085, 3086, 3088, 3089, 3090, 3093, 3094, 3096, 3098, 3100,
      3108, 3109, 3110, 3111, 3112, 3115, 3116, 3117, 3118, 3119, 3500, 3501, 3502, 3503,
      3504, 3505, 4000, 4001, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009, 4010, 4011};
  // Compares both ways: a listed number without a row fails, and so does a row whose number isn't
  // listed. A new request therefore needs its row and its entry in the list.
  EXPECT_EQ(Covered, Protocol);
}

}  // namespace
}  // namespace doz
