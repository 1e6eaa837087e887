// The named pipe's client end over a Unix-domain socket: names and socket paths, framing,
// time-outs and the errors of a missing or vanished server, against an in-test peer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "platform/os/OsFiles.h"
#include "platform/os/OsNamedPipe.h"
#include "platform/os/tests/PipePeer.h"
#include "platform/runtime/Exceptions.h"

namespace os {
namespace {

using pipetest::TBytes;
using pipetest::TPipePeer;

// A socket directory of the test's own, the default again afterwards.
class NamedPipe : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X in Pattern itself, so Pattern holds the real path afterwards. The
  // socket directory is a setting of the whole process, which is why TearDown has to reset it.
  void SetUp() override {
    std::string Pattern = rtl::ToUtf8(GetTempPath()) + "dozpipeXXXXXX";
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    FDir = Pattern;
    SetPipeSocketDirectory(rtl::FromUtf8(FDir));
  }
  void TearDown() override {
    SetPipeSocketDirectory(String());
    std::filesystem::remove_all(FDir);
  }
  std::string FDir;
};

// Runs Call and answers the message it raised. "(none)" makes a missing exception show up as a
// plain text mismatch; exceptions of other types pass through to the test framework.
String ErrorText(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const rtl::Exception& E) {
    return E.Message();
  }
  return u"(none)";
}

TEST_F(NamedPipe, NameAndSocketPath) {
  TDozClientNamedPipe Pipe(u"srv", u"DizivUVAzavuz6");
  // The pipe name keeps the caller's spelling, while the socket path below is in lower case.
  EXPECT_EQ(Pipe.PipeName(), u"\\\\srv\\pipe\\DizivUVAzavuz6");
  EXPECT_EQ(Pipe.ReadTimeout(), 30000);
  EXPECT_EQ(PipeSocketPath(u"Srv", u"DizivUVAzavuz6"),
            rtl::FromUtf8(FDir) + u"/srv/dizivuvazavuz6");
  // Each bad name is tried as server and as pipe, since either alone must give the empty path.
  for (const String& Bad : {String(), String(u"."), String(u".."), String(u"a/b")}) {
    EXPECT_EQ(PipeSocketPath(Bad, u"p"), u"");
    EXPECT_EQ(PipeSocketPath(u"s", Bad), u"");
  }
  SetPipeSocketDirectory(String());
  // The default directory depends on the environment, so only the leading "/" is checked.
  EXPECT_EQ(PipeSocketPath(u"s", u"p").substr(0, 1), u"/");
}

TEST_F(NamedPipe, MissingServerOrBadNameRaisesTheSystemText) {
  TDozClientNamedPipe Missing(u"nobody", u"pipe");
  EXPECT_EQ(ErrorText([&] { Missing.Connect(); }), u"The system cannot find the file specified.");
  EXPECT_FALSE(Missing.Connected());
  // A name with "/" has no socket path at all, so the error differs from that of a server that is
  // merely absent.
  TDozClientNamedPipe Bad(u"a/b", u"pipe");
  EXPECT_EQ(ErrorText([&] { Bad.Connect(); }),
            u"The filename, directory name, or volume label syntax is incorrect.");
  EXPECT_EQ(ErrorText([&] { Missing.SendBuffer("x", 1); }), u"The handle is invalid.");
}

TEST_F(NamedPipe, MessagesTravelInLengthPrefixedFrames) {
  TPipePeer Peer(u"srv", u"p");
  ASSERT_TRUE(Peer.Listening());
  Peer.Answer(pipetest::Frame({7, 8, 9}));
  TDozClientNamedPipe Pipe(u"srv", u"p");
  Pipe.Connect();
  // The message holds a zero byte: its length comes from the size passed, not from a terminator.
  Pipe.SendBuffer("\x01\x00\x02", 3);
  EXPECT_EQ(Pipe.ReceiveMessage(), 3u);
  uint8_t Got[8] = {};
  EXPECT_EQ(Pipe.ReceiveBuffer(Got, 2), 2);
  EXPECT_EQ(Pipe.ReceiveBuffer(Got + 2, 8), 1);  // the message's end
  EXPECT_EQ(TBytes(Got, Got + 3), (TBytes{7, 8, 9}));
  ASSERT_EQ(Peer.Requests().size(), 1u);
  EXPECT_EQ(Peer.Requests()[0], (TBytes{1, 0, 2}));
  // Bytes of a message left unread are skipped before the next one.
  Peer.Answer(pipetest::Frame({1, 2, 3, 4}));
  Peer.Answer(pipetest::Frame({5}));
  Pipe.SendBuffer("a", 1);
  EXPECT_EQ(Pipe.ReceiveMessage(), 4u);
  EXPECT_EQ(Pipe.ReceiveBuffer(Got, 1), 1);
  Pipe.SendBuffer("b", 1);
  // Three bytes of the first message (2, 3, 4) are still unread here. Unless they were skipped,
  // they would be taken for the start of the next frame's length.
  EXPECT_EQ(Pipe.ReceiveMessage(), 1u);
  EXPECT_EQ(Pipe.ReceiveBuffer(Got, 1), 1);
  EXPECT_EQ(Got[0], 5);
}

TEST_F(NamedPipe, SilentServerTimesOutAfterTheReadTimeout) {
  TPipePeer Peer(u"srv", u"p");
  TDozClientNamedPipe Pipe(u"srv", u"p");
  // Far below the default of 30000 ms, which the test would otherwise have to sit out.
  Pipe.SetReadTimeout(200);
  Pipe.Connect();
  Pipe.SendBuffer("q", 1);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorText([&] { Pipe.ReceiveMessage(); }), u"Timeout while waiting for response");
  // Only the lower bound is checked, because a busy machine may wake the waiting thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(200));
}

TEST_F(NamedPipe, ClosedConnectionEndsThePipe) {
  TPipePeer Peer(u"srv", u"p");
  Peer.SetCloseWhenUnscripted(true);
  TDozClientNamedPipe Pipe(u"srv", u"p");
  Pipe.Connect();
  Pipe.SendBuffer("q", 1);
  EXPECT_EQ(ErrorText([&] { Pipe.ReceiveMessage(); }), u"The pipe has been ended.");
  Pipe.Disconnect();
  // The second call shows that closing a closed pipe is harmless.
  Pipe.Disconnect();
  EXPECT_FALSE(Pipe.Connected());
  // 16777217 bytes, one more than a frame may carry.
  std::vector<char> TooLong(kMaxPipeMessage + 1);
  // Connected again so that the refusal comes from the length; a closed pipe would raise "The
  // handle is invalid." instead.
  Pipe.Connect();
  EXPECT_EQ(
      ErrorText([&] { Pipe.SendBuffer(TooLong.data(), static_cast<int32_t>(TooLong.size())); }),
      u"Could not send the pipe message. Probably because it is too long.");
}

}  // namespace
}  // namespace os
