// OsNamedPipe: the client end of a named pipe over a Unix-domain stream socket (see the header).
#include "platform/os/OsNamedPipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/OsFiles.h"
#include "platform/runtime/Exceptions.h"

namespace os {

namespace {

// Talks to a server over a Unix-domain stream socket whose path is built from a server name and a
// pipe name. Since a stream has no message borders, each message travels as a 4-byte length,
// lowest byte first, followed by that many bytes. ReceiveMessage reads a length into FUnread, and
// ReceiveBuffer then hands out the body in pieces while counting FUnread down. Connect must come
// before any transfer; failures are thrown as rtl::EOSError.
std::mutex GDirectoryLock;
String GSocketDirectory;  // empty: the default

// Taken from the steady clock, so setting the system time neither shortens nor stretches a read
// deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Each name becomes one path component, so a '/', "." or ".." would lead to another directory and
// a NUL would cut the path short.
bool UsableName(const String& Name) {
  return !Name.empty() && Name != u"." && Name != u".." && Name.find(u'/') == String::npos &&
         Name.find(u'\0') == String::npos;
}

// A directory set by the program wins over DOZ_PIPE_DIR, which wins over the temporary directory.
// Takes GDirectoryLock, which is not recursive, so the caller must not hold it.
String SocketDirectory() {
  std::lock_guard<std::mutex> Guard(GDirectoryLock);
  if (!GSocketDirectory.empty()) return GSocketDirectory;
  if (const char* Env = std::getenv("DOZ_PIPE_DIR"); Env != nullptr && *Env != 0)
    return rtl::FromUtf8(Env);
  return GetTempPath() + u"doz-pipes";
}

[[noreturn]] void RaiseText(const char16_t* Text) {
  throw rtl::EOSError(String(Text));
}

constexpr const char16_t* kPipeEnded = u"The pipe has been ended.";

}  // namespace

// With directory "/run/p/", "SRV" and "Main" give "/run/p/srv/main"; only the two names are
// lowered, the directory keeps its case. An unusable name gives an empty string, which Connect
// reports as error 123.
String PipeSocketPath(const String& ServerName, const String& PipeName) {
  if (!UsableName(ServerName) || !UsableName(PipeName)) return String();
  String Dir = SocketDirectory();
  while (Dir.size() > 1 && Dir.back() == u'/') Dir.pop_back();
  return Dir + u"/" + rtl::LowerCase(ServerName) + u"/" + rtl::LowerCase(PipeName);
}

void SetPipeSocketDirectory(const String& Directory) {
  std::lock_guard<std::mutex> Guard(GDirectoryLock);
  GSocketDirectory = Directory;
}

TDozClientNamedPipe::TDozClientNamedPipe(const String& ServerName, const String& PipeName)
    : FServerName(ServerName),
      FPipeNameOnly(PipeName),
      FPipeName(u"\\\\" + ServerName + u"\\pipe\\" + PipeName) {}

TDozClientNamedPipe::~TDozClientNamedPipe() {
  Disconnect();
}

void TDozClientNamedPipe::RaiseSystemError(int ErrnoValue) {
  // No server listening behind the name is a missing pipe, as for a server that has none.
  if (ErrnoValue == ECONNREFUSED) ErrnoValue = ENOENT;
  // A broken connection gets the same text as the orderly end that ReadExactly sees, and carries
  // no system error number.
  if (ErrnoValue == EPIPE || ErrnoValue == ECONNRESET) RaiseText(kPipeEnded);
  const uint32_t Code = ErrorFromErrno(ErrnoValue);
  throw rtl::EOSError(SystemErrorMessage(Code), Code);
}

void TDozClientNamedPipe::Connect() {
  Disconnect();
  const std::string Path = rtl::ToUtf8(PipeSocketPath(FServerName, FPipeNameOnly));
  if (Path.empty()) throw rtl::EOSError(SystemErrorMessage(kErrorInvalidName), kErrorInvalidName);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  // A path of exactly the array's size is refused too, which leaves room for the terminating NUL
  // that the zeroed Address supplies.
  if (Path.size() >= sizeof(Address.sun_path)) RaiseSystemError(ENAMETOOLONG);
  std::memcpy(Address.sun_path, Path.data(), Path.size());
  const int S = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S < 0) RaiseSystemError(errno);
  int R;
  do {
    R = connect(S, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
  } while (R < 0 && errno == EINTR);
  if (R < 0) {
    // Saved first because close may overwrite errno.
    const int Error = errno;
    close(S);
    RaiseSystemError(Error);
  }
  // Stored only once connected, so a failed Connect leaves the object disconnected.
  FSocket = S;
  FUnread = 0;
}

void TDozClientNamedPipe::Disconnect() {
  if (FSocket >= 0) close(FSocket);
  FSocket = -1;
  // A remainder counted on the old connection must not be skipped on the next one.
  FUnread = 0;
}

void TDozClientNamedPipe::SendBuffer(const void* Data, int32_t Size) {
  if (FSocket < 0) RaiseSystemError(EBADF);
  if (Size < 0 || static_cast<uint32_t>(Size) > kMaxPipeMessage)
    RaiseText(u"Could not send the pipe message. Probably because it is too long.");
  std::vector<uint8_t> Frame(4 + static_cast<size_t>(Size));
  const uint32_t Length = static_cast<uint32_t>(Size);
  // A Size of 300 (0x012C) gives the bytes 2C 01 00 00.
  for (int I = 0; I < 4; ++I)
    Frame[static_cast<size_t>(I)] = static_cast<uint8_t>(Length >> (8 * I));
  if (Size > 0) std::memcpy(Frame.data() + 4, Data, static_cast<size_t>(Size));
  size_t Sent = 0;
  while (Sent < Frame.size()) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the process.
    // A send may take only part of the frame, hence the loop.
    const ssize_t N = send(FSocket, Frame.data() + Sent, Frame.size() - Sent, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) RaiseSystemError(errno);
    if (N == 0) RaiseText(u"Could not send the pipe message. Probably because it is too long.");
    Sent += static_cast<size_t>(N);
  }
}

// Deadline is a point in NowMs time, so interrupted waits and bytes that trickle in all use up one
// allowance. A Size of 0 returns without looking at the deadline, but still needs a connection.
void TDozClientNamedPipe::ReadExactly(uint8_t* Data, size_t Size, int64_t Deadline) {
  if (FSocket < 0) RaiseSystemError(EBADF);
  size_t Done = 0;
  while (Done < Size) {
    const int64_t Left = Deadline - NowMs();
    if (Left <= 0) RaiseText(u"Timeout while waiting for response");
    pollfd P{FSocket, POLLIN, 0};
    const int Ready = poll(&P, 1, static_cast<int>(std::min<int64_t>(Left, INT32_MAX)));
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready < 0) RaiseSystemError(errno);
    if (Ready == 0) continue;  // the deadline check above ends the wait
    const ssize_t N = recv(FSocket, Data + Done, Size - Done, 0);
    if (N < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (N < 0) RaiseSystemError(errno);
    if (N == 0) RaiseText(kPipeEnded);
    Done += static_cast<size_t>(N);
  }
}

uint32_t TDozClientNamedPipe::ReceiveMessage() {
  const int64_t Deadline = NowMs() + FReadTimeOut;
  uint8_t Skipped[4096];
  // Drops what the caller left of the previous message, so that the next four bytes are a length:
  // after 4 of 10 bytes were taken, 6 are skipped here. Skipping and reading the prefix share one
  // deadline.
  while (FUnread > 0) {
    const size_t N = std::min<size_t>(FUnread, sizeof(Skipped));
    ReadExactly(Skipped, N, Deadline);
    FUnread -= static_cast<uint32_t>(N);
  }
  uint8_t Prefix[4];
  ReadExactly(Prefix, 4, Deadline);
  FUnread = static_cast<uint32_t>(Prefix[0]) | static_cast<uint32_t>(Prefix[1]) << 8 |
            static_cast<uint32_t>(Prefix[2]) << 16 | static_cast<uint32_t>(Prefix[3]) << 24;
  return FUnread;
}

int32_t TDozClientNamedPipe::ReceiveBuffer(void* Data, int32_t Size) {
  // A negative Size counts as 0 before the cast, which would otherwise make it huge. The cap at
  // FUnread keeps the read inside the current message, so the answer is smaller than Size at its
  // end and 0 once it is used up.
  const size_t N = std::min<size_t>(FUnread, static_cast<size_t>(std::max(Size, 0)));
  ReadExactly(static_cast<uint8_t*>(Data), N, NowMs() + FReadTimeOut);
  FUnread -= static_cast<uint32_t>(N);
  return static_cast<int32_t>(N);
}

}  // namespace os
