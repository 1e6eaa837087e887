// PipePeer: a server end of a named pipe for tests and fuzz targets. It listens at the pipe's
// socket, takes one connection after the other, reads every framed request and answers it with
// the next scripted answer, byte for byte as scripted (a framed message, or any bytes at all).
// With no answer scripted it stays silent, or closes the connection when told so. Requests are
// recorded before they are answered, so a caller that got its answer finds its request here.
// Test-only; header-only so that the fuzz targets share it.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/OsNamedPipe.h"

namespace os::pipetest {

using TBytes = std::vector<uint8_t>;

// The frame of a message: its 4-byte little-endian length, then the message.
inline TBytes Frame(const TBytes& Message) {
  TBytes F(4);
  const uint32_t N = static_cast<uint32_t>(Message.size());
  for (int I = 0; I < 4; ++I) F[static_cast<size_t>(I)] = static_cast<uint8_t>(N >> (8 * I));
  F.insert(F.end(), Message.begin(), Message.end());
  return F;
}

class TPipePeer {
 public:
  // Listens at PipeSocketPath(Server, Pipe) of the current socket directory; Listening() tells
  // whether that worked.
  TPipePeer(const String& Server, const String& Pipe) {
    FPath = rtl::ToUtf8(PipeSocketPath(Server, Pipe));
    std::error_code Ignored;
    std::filesystem::create_directories(std::filesystem::path(FPath).parent_path(), Ignored);
    std::filesystem::remove(FPath, Ignored);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    if (FPath.empty() || FPath.size() >= sizeof(A.sun_path) || pipe(FWake) != 0) return;
    std::memcpy(A.sun_path, FPath.data(), FPath.size());
    FListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 ||
        listen(FListen, 8) != 0) {
      if (FListen >= 0) close(FListen);
      FListen = -1;
      return;
    }
    FThread = std::thread([this] { Run(); });
  }
  ~TPipePeer() {
    if (FThread.joinable()) {
      const char C = 1;
      (void)!write(FWake[1], &C, 1);
      FThread.join();
    }
    if (FListen >= 0) close(FListen);
    for (int Fd : FWake)
      if (Fd >= 0) close(Fd);
    std::error_code Ignored;
    if (!FPath.empty()) std::filesystem::remove(FPath, Ignored);
  }
  TPipePeer(const TPipePeer&) = delete;
  TPipePeer& operator=(const TPipePeer&) = delete;

  bool Listening() const { return FListen >= 0; }
  // Bytes written as they stand in answer to the next request without an answer.
  void Answer(TBytes Bytes) {
    std::lock_guard<std::mutex> G(FLock);
    FAnswers.push_back(std::move(Bytes));
  }
  // Several framed messages in answer to one request (progress reports, then the reply).
  void AnswerMessages(const std::vector<TBytes>& Messages) {
    TBytes All;
    for (const TBytes& M : Messages) {
      const TBytes F = Frame(M);
      All.insert(All.end(), F.begin(), F.end());
    }
    Answer(std::move(All));
  }
  void AnswerMessage(const TBytes& Message) { AnswerMessages({Message}); }
  // Without an answer: close the connection instead of staying silent.
  void SetCloseWhenUnscripted(bool Value) {
    std::lock_guard<std::mutex> G(FLock);
    FCloseWhenUnscripted = Value;
  }
  // Every request received so far, without its frame.
  std::vector<TBytes> Requests() {
    std::lock_guard<std::mutex> G(FLock);
    return FRequests;
  }
  int Connections() {
    std::lock_guard<std::mutex> G(FLock);
    return FConnections;
  }

 private:
  // Waits for Fd to become readable (or writable); false when woken to stop.
  bool WaitFor(int Fd, short Events = POLLIN) {
    pollfd P[2] = {{Fd, Events, 0}, {FWake[0], POLLIN, 0}};
    while (true) {
      if (poll(P, 2, -1) < 0) continue;
      if (P[1].revents != 0) return false;
      if (P[0].revents != 0) return true;
    }
  }
  bool ReadAll(int Fd, uint8_t* Data, size_t Size) {
    size_t Done = 0;
    while (Done < Size) {
      if (!WaitFor(Fd)) return false;
      const ssize_t N = recv(Fd, Data + Done, Size - Done, 0);
      if (N <= 0) return false;
      Done += static_cast<size_t>(N);
    }
    return true;
  }
  void Serve(int Conn) {
    while (true) {
      uint8_t Prefix[4];
      if (!ReadAll(Conn, Prefix, 4)) return;
      const uint32_t N =
          Prefix[0] | Prefix[1] << 8 | Prefix[2] << 16 | static_cast<uint32_t>(Prefix[3]) << 24;
      if (N > kMaxPipeMessage) return;
      TBytes Request(N);
      if (!ReadAll(Conn, Request.data(), N)) return;
      TBytes Reply;
      bool Have = false, Close = false;
      {
        std::lock_guard<std::mutex> G(FLock);
        FRequests.push_back(std::move(Request));
        if (!FAnswers.empty()) {
          Reply = std::move(FAnswers.front());
          FAnswers.pop_front();
          Have = true;
        } else {
          Close = FCloseWhenUnscripted;
        }
      }
      if (Close) return;
      size_t Sent = 0;
      while (Have && Sent < Reply.size()) {
        const ssize_t W =
            send(Conn, Reply.data() + Sent, Reply.size() - Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (W < 0 && errno == EAGAIN) {
          if (!WaitFor(Conn, POLLOUT)) return;
          continue;
        }
        if (W <= 0) return;
        Sent += static_cast<size_t>(W);
      }
    }
  }
  void Run() {
    while (WaitFor(FListen)) {
      const int Conn = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (Conn < 0) continue;
      {
        std::lock_guard<std::mutex> G(FLock);
        ++FConnections;
      }
      Serve(Conn);
      close(Conn);
    }
  }

  std::string FPath;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  std::thread FThread;
  std::mutex FLock;
  std::deque<TBytes> FAnswers;
  std::vector<TBytes> FRequests;
  bool FCloseWhenUnscripted = false;
  int FConnections = 0;
};

}  // namespace os::pipetest
