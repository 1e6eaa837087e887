// RemoteTestSupport: what the remote session's tests and its fuzz target share — protocol
// messages built field by field, and a started engine with a socket directory of its own in
// which an in-test peer plays the server "srv".
// Test-only.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/session/DozEngine.h"
#include "engine/session/DozFormatter.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozRemoteSession.h"
#include "engine/storage/DozSessionList.h"
#include "platform/os/OsFiles.h"
#include "platform/os/OsNamedPipe.h"
#include "platform/os/tests/PipePeer.h"

namespace doz::remotetest {

using os::pipetest::TBytes;
using TFill = std::function<void(TDozFormatter&)>;

// The fields written by Fill, as bytes.
inline TBytes Fields(const TFill& Fill) {
  TdwMemoryStream S;
  TDozFormatter F(S);
  if (Fill) Fill(F);
  const auto* P = static_cast<const uint8_t*>(S.Memory());
  return P == nullptr ? TBytes() : TBytes(P, P + S.Size());
}
// A message: Int16 Kind, Int16 RequestNo, then the fields.
inline TBytes Message(int16_t Kind, int16_t RequestNo, const TFill& Fill) {
  return Fields([&](TDozFormatter& F) {
    F.WriteInt16(Kind);
    F.WriteInt16(RequestNo);
    if (Fill) Fill(F);
  });
}
inline TBytes Request(int16_t RequestNo, const TFill& Fill) {
  return Message(1, RequestNo, Fill);
}
inline TBytes FinalReply(int16_t RequestNo, const TFill& Fill) {
  return Message(2, RequestNo, Fill);
}
inline TBytes ProgressReply(int16_t RequestNo, int32_t Position, int32_t Total) {
  return Message(4, RequestNo, [&](TDozFormatter& F) {
    F.WriteInt32(Position);
    F.WriteInt32(Total);
  });
}
inline TBytes Result16(int16_t RequestNo, int16_t Value) {
  return FinalReply(RequestNo, [&](TDozFormatter& F) { F.WriteInt16(Value); });
}

// The started engine with the interface, sockets in a fresh directory, and no sessions yet.
class RemoteEngine {
 public:
  RemoteEngine() {
    EngineShutdown();
    RegisterHandleInterfaceSteps();
    EngineStartup();
    std::string Pattern = rtl::ToUtf8(os::GetTempPath()) + "dozremoteXXXXXX";
    if (mkdtemp(Pattern.data()) != nullptr) FDir = Pattern;
    os::SetPipeSocketDirectory(rtl::FromUtf8(FDir));
  }
  ~RemoteEngine() {
    EngineShutdown();
    UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
    UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
    os::SetPipeSocketDirectory(String());
    std::error_code Ignored;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, Ignored);
  }
  RemoteEngine(const RemoteEngine&) = delete;
  RemoteEngine& operator=(const RemoteEngine&) = delete;
  const std::string& Directory() const { return FDir; }

 private:
  std::string FDir;
};

// The remote session object of a session handle.
inline TDozRemoteSession& RemoteOf(int16_t SessHdl) {
  return static_cast<TDozRemoteSession&>(*GetSessionByHdl(SessHdl));
}

}  // namespace doz::remotetest
