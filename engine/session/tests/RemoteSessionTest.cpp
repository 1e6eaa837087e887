// The remote session against an in-test peer playing the server: creation and the first
// message, handle conversions, blob chunks, progress, time-outs, damaged and long replies, a
// statement run remotely, and the functions without a remote form.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/session/DozInterfaceTransfer.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceStatement.h"
#include "engine/session/tests/RemoteTestSupport.h"

namespace doz {
namespace {

using namespace remotetest;
using os::pipetest::Frame;
using os::pipetest::TPipePeer;

// Drives the flat interface against a scripted peer and compares the exact bytes sent and the
// values handed back. A test queues its replies in the order in which the calls will ask for them,
// makes the calls, then reads the recorded requests. Connect uses up one reply and adds one
// request, so request counts include the session's creation. Local handles start at 1 and go up
// within a test, also after a connection has failed, which is why later sessions are 2, 3 and 4.
class RemoteSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's constructor leaves the directory empty when mkdtemp fails; checking it here
    // stops the test before a peer without a socket directory confuses the results.
    ASSERT_FALSE(Engine.Directory().empty());
    ASSERT_TRUE(Peer.Listening());
  }
  // A remote session on "db@srv" whose server handle is ServerHdl.
  int16_t Connect(int16_t ServerHdl = 3) {
    // Queued before the call, because DozSessCreate does not return until it has its reply or has
    // failed.
    Peer.AnswerMessage(Result16(1, ServerHdl));
    return DozSessCreate(u"db@srv");
  }
  TBytes LastRequest() {
    // Works on a copy of the list. With no request recorded it gives empty bytes, so a comparison
    // fails instead of reading past the end.
    const std::vector<TBytes> All = Peer.Requests();
    return All.empty() ? TBytes() : All.back();
  }

  // Must stay declared before Peer: its constructor sets the socket directory in which the peer
  // listens, and destruction in reverse order ends the peer before that directory is removed.
  RemoteEngine Engine;
  TPipePeer Peer{u"srv", kRemotePipeName};
};

TEST_F(RemoteSession, CreateReachesTheServerPipeAndKeepsItsHandle) {
  const int16_t Sess = Connect(3);
  ASSERT_EQ(Sess, 1);
  ASSERT_EQ(Peer.Requests().size(), 1u);
  // Kind 1, request 1, then "db" as zero-terminated UTF-16 and two Int16 values, 8102 and 8101.
  // The "@srv" part picks the pipe and does not travel. The bytes are spelled out here, so this
  // check does not depend on the formatter that builds the other expected messages.
  EXPECT_EQ(Peer.Requests()[0], (TBytes{0x01, 0x00, 0x01, 0x00, 0x64, 0x00, 0x62, 0x00, 0x00, 0x00,
                                        0xA6, 0x1F, 0xA5, 0x1F}));
  EXPECT_EQ(ClassifySessionHdl(Sess), hcRemote);
  EXPECT_EQ(RemoteOf(Sess).RemoteSessHdl(), 3);
  EXPECT_EQ(RemoteOf(Sess).ConnectionId(), -1);
  EXPECT_TRUE(RemoteOf(Sess).IsOpen());
  Peer.AnswerMessage(Result16(1003, 0));
  EXPECT_EQ(DozSessDelete(Sess), 0);
  // The server is told its own handle 3, not the local handle 1.
  EXPECT_EQ(LastRequest(), Request(1003, [](TDozFormatter& F) { F.WriteInt16(3); }));
  EXPECT_EQ(ClassifySessionHdl(Sess), hcInvalid);
}

TEST_F(RemoteSession, MissingServerOrRefusalLeavesNoSession) {
  // No reply is queued, since no peer listens under this name. The many repeats would push the
  // next handle well past 1 if a failed creation kept its place.
  for (int I = 0; I < 101; ++I) ASSERT_EQ(DozSessCreate(u"db@nobody"), -106) << I;
  Peer.AnswerMessage(Result16(1, -58));
  EXPECT_EQ(DozSessCreate(u"db@srv"), -58);
  // Every failed session went again: the first local one takes handle 1.
  EXPECT_EQ(DozSessCreate(u"x"), 1);
}

TEST_F(RemoteSession, HandlesAreConvertedBothWays) {
  // A local session takes handle 1 first, so that the remote one gets 2 while the server calls it
  // 3. With equal numbers a missing conversion would go unnoticed.
  ASSERT_EQ(DozSessCreate(u"x"), 1);
  ASSERT_EQ(Connect(3), 2);
  Peer.AnswerMessage(FinalReply(3019, [](TDozFormatter& F) { F.WriteInt32(12); }));
  // Table handles are session * 256 + index: 513 is session 2, index 1. The request carries the
  // index 1 alone.
  EXPECT_EQ(DozTableFirst(513), 12);
  EXPECT_EQ(LastRequest(), Request(3019, [](TDozFormatter& F) { F.WriteInt16(1); }));
  Peer.AnswerMessage(FinalReply(2025, [](TDozFormatter& F) { F.WriteInt32(40); }));
  // Relation handles count sessions from zero: 257 is (2 - 1) * 256 + 1 here, and becomes (3 - 1)
  // * 256 + 1 = 513 for the server's session 3.
  EXPECT_EQ(DozRltnRecordCount(257), 40);
  EXPECT_EQ(LastRequest(), Request(2025, [](TDozFormatter& F) { F.WriteInt16(513); }));
  Peer.AnswerMessage(Result16(3000, 7));
  // The server's plain 7 comes back as 519, with the local session put in front.
  EXPECT_EQ(DozTableCreate(257, u"films"), 2 * 256 + 7);
  // A relation handle of the server (its session 3, index 4) in this process's numbering.
  Peer.AnswerMessage(Result16(1011, 2 * 256 + 4));
  // The server's 516 is (3 - 1) * 256 + 4; with local session 2 it becomes (2 - 1) * 256 + 4 =
  // 260.
  EXPECT_EQ(DozSessOpenTable(2, u"films", u"", 15, true, false), 256 + 4);
  EXPECT_EQ(ClassifyTableHdl(2 * 256 + 7), hcRemote);
  EXPECT_EQ(ClassifyTableHdl(3 * 256 + 7), hcInvalid);
}

TEST_F(RemoteSession, BlobsTravelInChunks) {
  ASSERT_EQ(Connect(), 1);
  const int16_t Tbl = 256 + 5;
  std::vector<uint8_t> Data(70000);
  // The period 251 divides neither 32768 nor 4096, so a chunk taken from the wrong chunk offset
  // has different bytes and fails the comparison.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I % 251);
  // One opening (3503), three chunks (3504) and one closing (3505): 70000 = 32768 + 32768 + 4464.
  for (int16_t No : {3503, 3504, 3504, 3504, 3505}) Peer.AnswerMessage(Result16(No, 0));
  const size_t Before = Peer.Requests().size();
  EXPECT_EQ(DozTableSetBlob(Tbl, 4, Data.data(), 70000), 0);
  std::vector<TBytes> Sent = Peer.Requests();
  ASSERT_EQ(Sent.size(), Before + 5);
  EXPECT_EQ(Sent[Before], Request(3503, [](TDozFormatter& F) {
              F.WriteInt16(5);
              F.WriteInt16(4);
              F.WriteInt32(70000);
            }));
  const int32_t Starts[3] = {0, 32768, 65536}, Lengths[3] = {32768, 32768, 4464};
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(Sent[Before + 1 + I], Request(3504,
                                            [&](TDozFormatter& F) {
                                              F.WriteInt16(5);
                                              F.WriteInt32(Starts[I]);
                                              F.WriteLPData(Data.data() + Starts[I], Lengths[I]);
                                            }))
        << I;
  EXPECT_EQ(Sent[Before + 4], Request(3505, [](TDozFormatter& F) { F.WriteInt16(5); }));

  // Reading 10,000 bytes: 4096, 4096 and 1808, then the end.
  const int32_t Offsets[3] = {0, 4096, 8192}, Sizes[3] = {4096, 4096, 1808};
  for (int I = 0; I < 3; ++I)
    Peer.AnswerMessage(FinalReply(3501, [&](TDozFormatter& F) {
      // The result code comes first, then the chunk's raw bytes; WriteData is used here, unlike
      // WriteLPData in the writing requests.
      F.WriteInt16(0);
      F.WriteData(Data.data() + Offsets[I], Sizes[I]);
    }));
  Peer.AnswerMessage(Result16(3502, 0));
  std::vector<uint8_t> Got(10000);
  EXPECT_EQ(DozTablePerformGetBlob(Tbl, Got.data(), 10000), 0);
  EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Data.begin()));
  Sent = Peer.Requests();
  // The five writing requests come first, so reading starts at Before + 5. The last request asks
  // for the 1808 bytes still missing, not for a full 4096.
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(Sent[Before + 5 + I], Request(3501, [&](TDozFormatter& F) {
                F.WriteInt16(5);
                F.WriteInt32(Offsets[I]);
                F.WriteInt32(Sizes[I]);
              }));
  EXPECT_EQ(Sent[Before + 8], Request(3502, [](TDozFormatter& F) { F.WriteInt16(5); }));

  // A refused chunk ends the writing with its result; the transfer is still closed.
  Peer.AnswerMessage(Result16(3503, 0));
  Peer.AnswerMessage(Result16(3504, -55));
  Peer.AnswerMessage(Result16(3505, 0));
  EXPECT_EQ(DozTableSetBlob(Tbl, 4, Data.data(), 70000), -55);
  // Five requests for the first write, four for the read and three for this one make 12; the two
  // remaining chunks were not sent after the refusal.
  EXPECT_EQ(Peer.Requests().size(), Before + 12);
  EXPECT_EQ(LastRequest(), Request(3505, [](TDozFormatter& F) { F.WriteInt16(5); }));
}

TEST_F(RemoteSession, AnswerToAnotherRequestIsACommunicationErrorAndEndsTheConnection) {
  ASSERT_EQ(Connect(), 1);
  // The reply names request 1002 while the call below sends 1004. Its value 1 would pass for a
  // valid answer if the number were not compared.
  Peer.AnswerMessage(Result16(1002, 1));
  EXPECT_EQ(DozSessIsSingleFile(1), -108);
  // The connection is closed: a late reply can never answer the next request.
  const size_t Sent = Peer.Requests().size();
  EXPECT_EQ(DozSessIsSingleFile(1), -106);
  EXPECT_EQ(Peer.Requests().size(), Sent);
  // A reply of an unknown kind is refused the same way.
  ASSERT_EQ(Connect(), 2);
  // Request number and value fit; the kind 3 alone is wrong, where a final reply has 2 and a
  // progress report 4.
  Peer.AnswerMessage(Message(3, 1004, [](TDozFormatter& F) { F.WriteInt16(1); }));
  EXPECT_EQ(DozSessIsSingleFile(2), -108);
}

TEST_F(RemoteSession, SilentServerTimesOutAfterServerTimeout) {
  ASSERT_EQ(Connect(), 1);
  TDozNetParams Params{};
  Params.ServerTimeout = 200;
  // Setting the parameters is itself a request and needs its reply. Nothing is queued after it, so
  // the next call runs into the new limit of 200 ms.
  Peer.AnswerMessage(Result16(1039, 0));
  ASSERT_EQ(DozSessSetNetParams(1, Params), 0);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(DozSessIsSingleFile(1), -106);
  const auto Waited = std::chrono::steady_clock::now() - Start;
  EXPECT_GE(Waited, std::chrono::milliseconds(200));
  EXPECT_LT(Waited, std::chrono::milliseconds(1000));
}

TEST_F(RemoteSession, ProgressReportsReachTheCallbackBeforeTheResult) {
  ASSERT_EQ(Connect(), 1);
  Peer.AnswerMessages(
      {ProgressReply(2024, 1, 10), ProgressReply(2024, 5, 10), Result16(2024, -16)});
  std::vector<std::vector<int32_t>> Calls;
  int Param = 0;
  const TDozProgressFunc2 Progress = [&](int32_t Position, int32_t Total, void* P) {
    // The third number records whether the caller's own pointer came through unchanged.
    Calls.push_back({Position, Total, P == &Param ? 1 : 0});
  };
  EXPECT_EQ(DozRltnRefreshFullTextIndex(3, u"words", Progress, &Param), -16);
  EXPECT_EQ(Calls, (std::vector<std::vector<int32_t>>{{1, 10, 1}, {5, 10, 1}}));
  // A progress report in answer to a request without progress is read past.
  Peer.AnswerMessages({ProgressReply(1024, 1, 2), Result16(1024, 0)});
  EXPECT_EQ(DozSessCompressDatabase(1), 0);
  // A further exchange on the same connection shows that the progress report was taken off the
  // pipe and did not stay behind as the next answer.
  Peer.AnswerMessage(Result16(1004, 1));
  EXPECT_EQ(DozSessIsSingleFile(1), 1);
}

TEST_F(RemoteSession, LongRepliesAreReadWholeAndDamagedOnesChangeNothing) {
  ASSERT_EQ(Connect(), 1);
  const String Names(10000, u'n');
  Peer.AnswerMessage(FinalReply(1006, [&](TDozFormatter& F) {
    F.WriteInt32(10000);
    F.WriteLPWideString(Names);
  }));
  // One place more than the 10000 characters, for the terminating zero.
  std::vector<char16_t> Buffer(10001);
  EXPECT_EQ(DozSessGetTableNames(1, Buffer.data(), 10000), 10000);
  EXPECT_EQ(String(Buffer.data()), Names);

  // A reply cut inside a field: nothing reaches the caller's buffers.
  Peer.AnswerMessage(FinalReply(1009, [](TDozFormatter& F) {
    F.WriteInt16(0);
    F.WriteInt16(-38);
    F.WriteInt32(10);
    // The length before it says 10, but just 6 bytes follow.
    F.WriteData(u"abc", 6);
  }));
  int16_t Code = 77;
  char16_t Msg[20] = u"untouched";
  EXPECT_EQ(DozSessGetLastError(1, Code, Msg, 19), -108);
  // The -38 had arrived intact before the cut, so outputs may be set only once the whole reply has
  // been decoded.
  EXPECT_EQ(Code, 77);
  EXPECT_EQ(String(Msg), u"untouched");

  // A frame beyond the pipe's limit (each failure closed its connection: a new session each).
  ASSERT_EQ(Connect(), 2);
  // Answer sends raw bytes instead of a framed message. The first four read as 0x01000001, or
  // 16,777,217, and two bytes follow.
  Peer.Answer({0x01, 0x00, 0x00, 0x01, 2, 0});
  EXPECT_EQ(DozSessIsSingleFile(2), -108);
  EXPECT_EQ(DozSessIsSingleFile(2), -106);

  // A field spec whose texts run past the reply.
  ASSERT_EQ(Connect(), 3);
  Peer.AnswerMessage(FinalReply(3025, [](TDozFormatter& F) {
    F.WriteInt16(0);
    F.WriteInt16(2);
    // Four bytes without a terminating zero, so the reader must stop at the reply's end.
    F.WriteData(u"Na", 4);
  }));
  TDozFieldSpec Spec{};
  Spec.No = 99;
  EXPECT_EQ(DozTableGetFieldSpec(3 * 256 + 1, 2, Spec), -108);
  EXPECT_EQ(Spec.No, 99);
  EXPECT_EQ(Spec.Name[0], 0);

  // More than the expected size of request 3051.
  ASSERT_EQ(Connect(), 4);
  Peer.AnswerMessage(FinalReply(3051, [](TDozFormatter& F) {
    F.WriteInt32(0);
    F.WriteByte(1);
  }));
  uint8_t Wide[4] = {9, 9, 9, 9};
  EXPECT_EQ(RemoteOf(4).DozTableGetWideBlob(4 * 256 + 1, 2, Wide, 4), -108);
  EXPECT_EQ(Wide[0], 9);
}

TEST_F(RemoteSession, StatementRunsThroughTheRemoteSession) {
  ASSERT_EQ(Connect(), 1);
  const TBytes Row = {1, 2, 3, 4, 5, 6};
  // All seven replies are queued ahead, so their order must match the calls below.
  Peer.AnswerMessage(Result16(1042, 4));
  Peer.AnswerMessage(Result16(4004, 0));
  Peer.AnswerMessage(Result16(4007, 0));
  Peer.AnswerMessage(FinalReply(4008, [](TDozFormatter& F) { F.WriteInt32(2); }));
  Peer.AnswerMessage(Result16(4009, 9));
  Peer.AnswerMessage(FinalReply(3019, [](TDozFormatter& F) { F.WriteInt32(1); }));
  Peer.AnswerMessage(FinalReply(3086, [&](TDozFormatter& F) {
    F.WriteInt16(0);
    F.WriteLPData(Row.data(), 6);
  }));
  const int16_t Stmt = DozSessCreateStatement(1);
  ASSERT_EQ(Stmt, 256 + 4);
  EXPECT_EQ(ClassifyStmtHdl(Stmt), hcRemote);
  EXPECT_EQ(DozStmtSetSqlText(Stmt, u"SELECT * FROM films"), 0);
  EXPECT_EQ(DozStmtPrepare(Stmt, 0), 0);
  EXPECT_EQ(DozStmtExecute(Stmt), 2);
  const int16_t Result = DozStmtCreateResultTableHdl(Stmt);
  // The server's result table 9 becomes an ordinary table handle of session 1, which the table
  // functions below accept.
  ASSERT_EQ(Result, 256 + 9);
  EXPECT_EQ(DozTableFirst(Result), 1);
  uint8_t Record[6] = {};
  EXPECT_EQ(DozTableGetRecord(Result, Record, 6), 0);
  EXPECT_EQ(TBytes(Record, Record + 6), Row);
  const std::vector<TBytes> Sent = Peer.Requests();
  // Connect's request and the seven that follow.
  ASSERT_EQ(Sent.size(), 8u);
  EXPECT_EQ(Sent[2], Request(4004, [](TDozFormatter& F) {
              F.WriteInt16(4);
              F.WriteLPWideString(u"SELECT * FROM films");
            }));
  EXPECT_EQ(Sent[7], Request(3086, [](TDozFormatter& F) {
              F.WriteInt16(9);
              F.WriteInt32(6);
            }));
}

TEST_F(RemoteSession, FunctionsWithoutARemoteRequestSendNothing) {
  ASSERT_EQ(Connect(), 1);
  char16_t Buffer[8];
  // No reply is queued for any of these calls. The handles 3 and 257 are relation index 3 and
  // table index 1 of session 1.
  EXPECT_EQ(DozSessInTransaction(1), -107);
  EXPECT_EQ(DozRltnRecalcAutoInc(3), -107);
  EXPECT_EQ(DozRltnGetRealIndexName(3, u"ix", Buffer, 7), -1);
  EXPECT_EQ(DozSessSetLogLevel(1, 2), 0);
  EXPECT_EQ(DozSessRegisterModifications(1), 0);
  EXPECT_EQ(DozSessSetPasswordCallback(1, nullptr), 0);
  EXPECT_EQ(DozTableAddMark(257, 4), 0);
  EXPECT_EQ(DozTableRemoveMark(257, 4), 0);
  EXPECT_EQ(DozTableSetOnChange(257, nullptr), -101);
  // The next three are called on the session object itself, not through the flat interface.
  TDozRemoteSession& R = RemoteOf(1);
  int32_t Marks[2] = {1, 2};
  EXPECT_EQ(R.DozTableBatchMove(257, 258, u"", 0, false), -107);
  EXPECT_EQ(R.DozTableSetMarks(257, Marks, 2), -107);
  EXPECT_EQ(R.DozTableGetMarks(257, Marks), -107);
  // Import and export have a remote form only for an engine-table export.
  int32_t Failed = 0;
  EXPECT_EQ(DozTableExportToText(257, u"f", '"', ';', true, tcsAnsi, {1}, u"", {}), -107);
  EXPECT_EQ(DozTableExportToDBase(257, u"f", tcsAnsi, {1}, u"", {}), -107);
  EXPECT_EQ(DozTableExportToXml(257, u"f", {1}, u"", {}), -107);
  EXPECT_EQ(DozTableImportFromDoz(257, u"f", u"", 0, tbmAppend, {1}, u"", false, false, {}, Failed), -107);
  EXPECT_EQ(DozTableImportFromText(257, u"f", tbmAppend, '"', ';', true, tcsAnsi, {1}, u"", false, false, {},
                                   Failed),
            -107);
  EXPECT_EQ(DozTableImportFromDBase(257, u"f", tbmAppend, tcsAnsi, {1}, u"", false, false, {}, Failed), -107);
  // The single request is the one from Connect.
  EXPECT_EQ(Peer.Requests().size(), 1u);
}

TEST_F(RemoteSession, AdministrationRaisesItsTexts) {
  ASSERT_EQ(Connect(), 1);
  TDozRemoteSession& R = RemoteOf(1);
  // Turns the exception into its text, so that a call which raises nothing shows up as "(none)".
  // Exceptions of other types pass through and fail the test.
  const auto Text = [](const std::function<void()>& Call) -> String {
    try {
      Call();
    } catch (const EDozRemote& E) {
      return E.Message();
    }
    return u"(none)";
  };
  Peer.AnswerMessage(Result16(6, -1));
  EXPECT_EQ(Text([&] { R.GetLogLevel(); }), u"RuzozAZ error");
  Peer.AnswerMessage(Result16(7, -1));
  EXPECT_EQ(Text([&] { R.SetLogLevel(9); }), u"Cannot define log level - value is invalid.");
  Peer.AnswerMessage(Result16(5, -1));
  EXPECT_EQ(Text([&] { R.SetHomeDirectory(u"/x"); }),
            u"Cannot define home directory - value is invalid.");
  Peer.AnswerMessage(Result16(11, -1));
  EXPECT_EQ(Text([&] { R.SetDatabaseNames(u"a"); }),
            u"Cannot define database names - value is invalid.");
  Peer.AnswerMessage(Result16(9, -1));
  EXPECT_EQ(Text([&] { R.SetThreadCount(0); }), u"Cannot define thread count - value is invalid.");
  Peer.AnswerMessage(Result16(8, -1));
  EXPECT_EQ(Text([&] { R.GetThreadCount(); }), u"RuzozAZ error");
  Peer.AnswerMessage(Result16(99, 1));  // another request's answer ends the connection
  EXPECT_EQ(Text([&] { R.SetThreadCount(1); }),
            u"Cannot define thread count - communication problem.");
  // The connection is closed from here on and no replies are queued, so these checks must stay
  // last. The setter's text now gives no reason, and both getters share one text.
  EXPECT_EQ(Text([&] { R.SetLogLevel(1); }), u"Cannot define log level.");
  EXPECT_EQ(Text([&] { R.GetHomeDirectory(); }), u"Communication error");
  EXPECT_EQ(Text([&] { R.GetLogLevel(); }), u"Communication error");
}

}  // namespace
}  // namespace doz
