// OsNamedPipe: the client end of the named pipe "\\server\pipe\name" through which a remote
// session talks to its database server. On this system the pipe is a Unix-domain stream socket
// whose path PipeSocketPath derives from the server and pipe names.
//
// A stream has no message boundaries, so every message travels in a frame: a 4-byte
// little-endian unsigned length, then exactly that many bytes of the message. Both ends frame
// every message; the bytes inside the frame are the message alone. Messages longer than
// kMaxPipeMessage are refused by the sender and may be refused by the receiver.
// One pipe serves one thread at a time; it takes no lock.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/runtime/RtlString.h"

namespace os {

using rtl::String;

// The largest message a frame may carry (part of the pipe protocol): 16 MiB.
constexpr uint32_t kMaxPipeMessage = 16u * 1024u * 1024u;
// The read time-out of a new pipe, in milliseconds.
constexpr int32_t kDefaultPipeReadTimeout = 30000;

// The socket of the pipe PipeName on server ServerName: <directory>/<server>/<pipe name>, both
// names in lower case (Windows pipe and server names ignore case). The directory is the one
// SetPipeSocketDirectory gave, else $DOZ_PIPE_DIR, else "doz-pipes" in the temporary
// directory; the server creates <directory>/<server> and listens there. An empty name, ".",
// ".." or a name holding "/" has no socket: the empty text.
String PipeSocketPath(const String& ServerName, const String& PipeName);
// Sets the directory of every pipe's socket (tests use a directory of their own); the empty
// text restores the default.
void SetPipeSocketDirectory(const String& Directory);

// Never fired by this system; kept for the protocol's event slot.
using TDozCommDataReceived = std::function<void()>;

class TDozClientNamedPipe {
 public:
  // Forms the pipe name; no connection yet. The read time-out starts at 30000 ms.
  TDozClientNamedPipe(const String& ServerName, const String& PipeName);
  // Disconnects.
  ~TDozClientNamedPipe();
  TDozClientNamedPipe(const TDozClientNamedPipe&) = delete;
  TDozClientNamedPipe& operator=(const TDozClientNamedPipe&) = delete;

  // "\\server\pipe\name".
  const String& PipeName() const { return FPipeName; }
  int32_t ReadTimeout() const { return FReadTimeOut; }
  void SetReadTimeout(int32_t Milliseconds) { FReadTimeOut = Milliseconds; }
  bool Connected() const { return FSocket >= 0; }
  TDozCommDataReceived OnDataReceived;

  // Opens the pipe. Raises EOSError with the system's text for the error (a missing server:
  // "The system cannot find the file specified.").
  void Connect();
  // Closes the pipe when open; again does nothing.
  void Disconnect();
  // Sends Size bytes as one message. A closed pipe or a failed write raises the system's text;
  // a message the frame cannot carry raises "Could not send the pipe message. Probably because
  // it is too long."
  void SendBuffer(const void* Data, int32_t Size);
  // Waits up to the read time-out for the next message's frame and answers the message's length
  // (not checked against any limit: the caller decides). Any bytes of the message before it
  // that were left unread are skipped first. A time-out raises "Timeout while waiting for
  // response"; a pipe the server closed raises "The pipe has been ended."
  uint32_t ReceiveMessage();
  // Reads up to Size bytes of the current message, waiting up to the read time-out for them;
  // answers the count read (less than Size only at the message's end). Failures as above.
  int32_t ReceiveBuffer(void* Data, int32_t Size);

 private:
  // Reads exactly Size bytes before Deadline (steady-clock milliseconds).
  void ReadExactly(uint8_t* Data, size_t Size, int64_t Deadline);
  [[noreturn]] void RaiseSystemError(int ErrnoValue);

  String FServerName;
  String FPipeNameOnly;
  String FPipeName;
  int FSocket = -1;
  int32_t FReadTimeOut = kDefaultPipeReadTimeout;
  uint32_t FUnread = 0;  // bytes of the current message not read yet
};

}  // namespace os
