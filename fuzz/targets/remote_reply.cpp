// Any bytes as what a server answers a remote session: a peer answers the session's creation
// properly, then each later request with the next piece of the input — a message it frames, or
// raw bytes (frames of any length, cut ones included). The session opens a database and a table,
// reads field specs, a record, a blob, its last error and the table names, and refreshes a
// full-text index with progress. Every call answers a result; a call that ends the connection
// (-106, -108) has left the caller's buffers as they were.
// Input: pieces of (Byte mode: bit 0 raw; U16 length; the bytes).
#include <cstring>
#include <vector>

#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/tests/RemoteTestSupport.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;
using namespace doz::remotetest;

namespace {

// Runs Call; when it closed the connection, Buffer must hold what it held before.
template <typename TCall>
void Checked(TDozRemoteSession& Session, const void* Buffer, size_t Size, TCall&& Call) {
  const bool Before = Session.Connected();
  const std::vector<uint8_t> Kept(static_cast<const uint8_t*>(Buffer),
                                  static_cast<const uint8_t*>(Buffer) + Size);
  Call();
  if (Before && !Session.Connected())
    dozfuzz::Require(std::memcmp(Kept.data(), Buffer, Size) == 0,
                     "a failed exchange leaves the caller's buffer");
}

}  // namespace

DOZ_FUZZ_TARGET(remote_reply) {
  dozfuzz::TFuzzInput In(Data, Size);
  RemoteEngine Engine;
  os::pipetest::TPipePeer Peer(u"srv", kRemotePipeName);
  if (Engine.Directory().empty() || !Peer.Listening()) return;
  Peer.SetCloseWhenUnscripted(true);
  Peer.AnswerMessage(Result16(1, 3));
  while (!In.Empty()) {
    const uint8_t Mode = In.Byte();
    const uint16_t Length = In.U16();
    const std::string_view Piece = In.Bytes(Length);
    const TBytes Bytes(Piece.begin(), Piece.end());
    if ((Mode & 1) != 0)
      Peer.Answer(Bytes);
    else
      Peer.AnswerMessage(Bytes);
  }
  const int16_t Sess = DozSessCreate(u"db@srv");
  dozfuzz::Require(Sess == 1, "the proper answer makes the session");
  TDozRemoteSession& Session = RemoteOf(Sess);
  // A frame cut short waits no longer than this for its rest.
  Session.SetServerTimeout(50);
  const int16_t Tbl = 256 + 1;

  DozSessOpenDb(Sess, u"db@srv", u"", u"", 0, 0);
  DozSessOpenTable(Sess, u"films", u"", 15, true, false);
  DozTableCreate(1, u"films");
  TDozFieldSpec Spec{};
  Checked(Session, &Spec, sizeof(Spec), [&] { DozTableGetFieldSpec(Tbl, 1, Spec); });
  std::vector<uint8_t> Record(64, 0xAA);
  Checked(Session, Record.data(), Record.size(),
          [&] { DozTableGetRecord(Tbl, Record.data(), static_cast<int32_t>(Record.size())); });
  int16_t BlobType = 0;
  DozTableInitGetBlob(Tbl, 2, 100000, BlobType);
  std::vector<uint8_t> Blob(5000, 0x55);
  Checked(Session, Blob.data(), Blob.size(),
          [&] { DozTablePerformGetBlob(Tbl, Blob.data(), static_cast<int32_t>(Blob.size())); });
  int16_t Code = 0;
  std::vector<char16_t> Message(41, u'm');
  Checked(Session, Message.data(), Message.size() * 2,
          [&] { DozSessGetLastError(Sess, Code, Message.data(), 40); });
  std::vector<char16_t> Names(100, u'n');
  Checked(Session, Names.data(), Names.size() * 2,
          [&] { DozSessGetTableNames(Sess, Names.data(), 99); });
  int Reports = 0;
  DozRltnRefreshFullTextIndex(
      1, u"words", [&](int32_t, int32_t, void*) { ++Reports; }, nullptr);
  DozSessDelete(Sess);
  dozfuzz::Require(ClassifySessionHdl(Sess) == hcInvalid, "a deleted session is gone");
}
