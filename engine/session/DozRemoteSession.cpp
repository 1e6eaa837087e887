// DozRemoteSession: the remote session's framing, handle conversions and one method per request
// of the remote protocol (see the header). Every method builds its request, exchanges it, and
// reads the whole reply into local values before it stores anything in the caller's buffers.
#include "engine/session/DozRemoteSession.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DozCommon.h"
#include "engine/session/DozInterfaceSupport.h"

namespace doz {

namespace {

// Request 1's version fields (protocol): the client's version and the oldest it works with.
constexpr int16_t kClientVersion = 8102, kClientVersionCompat = 8101;
// Reply kinds (protocol).
constexpr int16_t kReplyFinal = 2, kReplyProgress = 4;

}  // namespace

// The formatter works on the stream it is given by reference, so FStream must exist first. Members
// are built in the order the class declares them, not the order written here, so FStream has to
// stay declared ahead of FFormatter. The same stream holds both the outgoing request and the
// incoming reply.
TDozRemoteSession::TDozRemoteSession(const String& Location)
    : FLocation(Location),
      FStream(std::make_unique<TdwMemoryStream>()),
      FFormatter(std::make_unique<TDozFormatter>(*FStream)) {
  FStream->SetCapacity(kRemoteStreamCapacity);
}

TDozRemoteSession::~TDozRemoteSession() = default;

// ======== connection ========

int16_t TDozRemoteSession::Initialize(int16_t SessionHdl) {
  SetConnectionId(-1);
  FLocalSessHdl = SessionHdl;
  try {
    FConn = std::make_unique<os::TDozClientNamedPipe>(ExtractLocationServer(FLocation),
                                                      kRemotePipeName);
    // The timeout is set before Connect, so a value given through SetServerTimeout before the
    // session was opened already applies to the first reply.
    FConn->SetReadTimeout(FServerTimeout);
    FConn->Connect();
  } catch (...) {
    return Fail(-106);
  }
  const int16_t R = DozCreateSession(ExtractLocationDatabase(FLocation));
  if (R > 0)
    FRemoteSessHdl = R;
  else
    Fail(R);
  return R;
}

// Sends nothing to the server; it only drops the pipe and forgets the remote handle. Requests made
// afterwards find no connection and end with -106.
void TDozRemoteSession::Uninitialize() {
  FConn.reset();
  FRemoteSessHdl = 0;
}

// The value is kept even without a connection, since Initialize hands it to the pipe it creates.
void TDozRemoteSession::SetServerTimeout(int32_t Milliseconds) {
  FServerTimeout = Milliseconds;
  if (FConn) FConn->SetReadTimeout(Milliseconds);
}

// Closes the pipe but keeps the FConn object, and returns its argument so that callers can write
// "return Fail(code)". Used once request and reply may be out of step: a late or half-read message
// must not be taken for the answer to the next request.
int16_t TDozRemoteSession::Fail(int16_t Result) {
  if (FConn) FConn->Disconnect();
  return Result;
}

// ======== handles ========

int16_t TDozRemoteSession::RemoteTableHdl(int16_t Hdl) const {
  return static_cast<int16_t>(Hdl % 256);
}

// Swaps the local session part for the server's. Relation handles count sessions from zero, hence
// the "- 1": with remote session 3, local handle 261 has low byte 5 and becomes 2 * 256 + 5 = 517.
int16_t TDozRemoteSession::RemoteRltnHdl(int16_t Hdl) const {
  return static_cast<int16_t>((FRemoteSessHdl - 1) * 256 + (Hdl & 0xFF));
}

// Turns a table handle from a reply into this process's numbering: with local session 2, a reply
// of 517 or of plain 5 gives 2 * 256 + 5 = 517. Zero and negative values are results, not handles,
// and pass unchanged so that error codes survive.
int16_t TDozRemoteSession::LocalTableHdl(int16_t Hdl) const {
  return Hdl <= 0 ? Hdl : static_cast<int16_t>(FLocalSessHdl * 256 + (Hdl & 0xFF));
}

// Same rule as LocalTableHdl, but with sessions counted from zero: for local session 2, low byte 5
// gives 1 * 256 + 5 = 261. The two conversions are not interchangeable, as the same low byte
// yields handles 256 apart.
int16_t TDozRemoteSession::LocalRltnHdl(int16_t Hdl) const {
  return Hdl <= 0 ? Hdl : static_cast<int16_t>((FLocalSessHdl - 1) * 256 + (Hdl & 0xFF));
}

// ======== framing ========

void TDozRemoteSession::BeginRequest(int16_t RequestNo) {
  FStream->SetSize(0);
  F().WriteInt16(1);
  F().WriteInt16(RequestNo);
  FLastRequestNo = RequestNo;
  ++FCountRequests;
}

// Reads one message into the shared stream and checks its header. Returns 0 for the final reply, 1
// for a progress message, -106 when the pipe fails and -108 when the message breaks the protocol.
// On 0 or 1 the stream stands just behind the header, ready for the body to be read.
int16_t TDozRemoteSession::ReceiveReply(int32_t ExpectedSize) {
  uint32_t Length = 0;
  try {
    if (!FConn) return -106;
    Length = FConn->ReceiveMessage();
  } catch (...) {
    return Fail(-106);
  }
  // ExpectedSize counts the body only, so the four header bytes are added: 8 allows a message of
  // 12. The sum is made in 64 bits because a size near the int32 maximum would overflow. A
  // negative ExpectedSize means no particular size, leaving just the pipe's general maximum.
  const int64_t Limit =
      ExpectedSize >= 0 ? int64_t{ExpectedSize} + 4 : int64_t{os::kMaxPipeMessage};
  // Checked before the stream is resized, so an excessive length never leads to an allocation. It
  // also guarantees that the narrowing to int32_t below keeps the value.
  if (Length > Limit) return Fail(-108);
  const auto Size = static_cast<int32_t>(Length);
  FStream->SetSize(0);
  FStream->SetSize(Size);
  try {
    if (FConn->ReceiveBuffer(FStream->Memory(), Size) != Size) return Fail(-106);
  } catch (...) {
    return Fail(-106);
  }
  FStream->SetPosition(0);
  int16_t Kind = 0, RequestNo = 0;
  // A message shorter than four bytes passes the length check and is caught here, when the
  // formatter runs out of data.
  try {
    Kind = F().ReadInt16();
    RequestNo = F().ReadInt16();
  } catch (const EDozFormatter&) {
    return Fail(-108);
  }
  // An answer to some other request means the two sides are out of step, and reading its body as
  // this request's result would give wrong values.
  if (RequestNo != FLastRequestNo) return Fail(-108);
  if (Kind == kReplyProgress) return 1;
  if (Kind == kReplyFinal) return 0;
  return Fail(-108);
}

// Sends the request built in the stream, then receives until something other than a progress
// message arrives. Returns 0 with the stream at the body of the final reply, or a negative code.
// The request is overwritten by the first reply, so it cannot be sent again from the stream.
// ExpectedSize limits progress messages too: their body is 8 bytes, so a smaller value makes them
// fail with -108.
int16_t TDozRemoteSession::SendRequestWithProgress(const TDozProgressFunc2& Progress, void* Param,
                                                   int32_t ExpectedSize) {
  try {
    if (!FConn) return -106;
    FConn->SendBuffer(FStream->Memory(), static_cast<int32_t>(FStream->Size()));
  } catch (...) {
    return Fail(-106);
  }
  int16_t R = ReceiveReply(ExpectedSize);
  while (R == 1) {
    int32_t Position = 0, Total = 0;
    try {
      // Both numbers are read even when there is no callback, so a progress message too short to
      // hold them is refused either way.
      Position = F().ReadInt32();
      Total = F().ReadInt32();
    } catch (const EDozFormatter&) {
      return Fail(-108);
    }
    if (Progress) {
      try {
        Progress(Position, Total, Param);
      } catch (...) {
        Fail(-106);  // the rest of the reply stays unread: the connection cannot go on
        throw;
      }
    }
    R = ReceiveReply(ExpectedSize);
  }
  return R;
}

// The null callback is empty and tests false in the loop, so progress messages are still received
// and skipped until the final reply.
int16_t TDozRemoteSession::SendRequest(int32_t ExpectedSize) {
  return SendRequestWithProgress(nullptr, nullptr, ExpectedSize);
}

// The usual ending of a request method whose reply body is a single 16-bit result. The request
// must be complete by now, as the exchange reuses its stream.
int16_t TDozRemoteSession::Result16() {
  return Exchange<int16_t>([&] { return F().ReadInt16(); });
}

int16_t TDozRemoteSession::SessionOnly(int16_t RequestNo) {
  BeginRequest(RequestNo);
  WriteS();
  return Result16();
}

int16_t TDozRemoteSession::RelationOnly(int16_t RequestNo, int16_t RltnHdl) {
  BeginRequest(RequestNo);
  WriteR(RltnHdl);
  return Result16();
}

int32_t TDozRemoteSession::Result32() {
  return Exchange<int32_t>([&] { return F().ReadInt32(); });
}

void TDozRemoteSession::WriteZT(const char16_t* Text) {
  F().WriteZTWideString(ApiString(Text));
}

void TDozRemoteSession::WriteLPW(const char16_t* Text) {
  F().WriteLPWideString(ApiString(Text));
}

void TDozRemoteSession::StoreText(const String& Text, char16_t* Field, int32_t MaxLen) {
  CopyApiText(Text, Field, MaxLen);
}

// For replies made of a 16-bit result followed by a length-prefixed text. The text is read
// completely before Buffer is touched, so a read that throws leaves the caller's buffer as it was.
// MaxLen bounds both the read and the copy.
int16_t TDozRemoteSession::ResultAndText(char16_t* Buffer, int32_t MaxLen) {
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const String Text = F().ReadLPWide(MaxLen);
    CopyApiText(Text, Buffer, MaxLen);
    return R;
  });
}

// ======== generic requests ========

int16_t TDozRemoteSession::DozGenericInt16(int16_t RequestNo, int16_t TableHdl) {
  BeginRequest(RequestNo);
  WriteT(TableHdl);
  return Result16();
}

int32_t TDozRemoteSession::DozGenericInt32(int16_t RequestNo, int16_t TableHdl) {
  BeginRequest(RequestNo);
  WriteT(TableHdl);
  return Result32();
}

// ======== server and session ========

int16_t TDozRemoteSession::DozCreateSession(const String& DbName) {
  BeginRequest(1);
  F().WriteZTWideString(DbName);
  F().WriteInt16(kClientVersion);
  F().WriteInt16(kClientVersionCompat);
  return Result16();
}

int16_t TDozRemoteSession::DozGetVersion() {
  BeginRequest(2);
  return Result16();
}

// Needs no session handle, only the code to look up. MaxLen goes to the server and is applied
// again to the reply.
int16_t TDozRemoteSession::DozGetErrorMsg(int16_t Code, char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(3);
  F().WriteInt16(Code);
  F().WriteInt16(MaxLen);
  return ResultAndText(Buffer, MaxLen);
}

int16_t TDozRemoteSession::DozSessCreateDatabase(int16_t DbType, const char16_t* DbName,
                                                 int16_t ManagementLevel, int16_t SecurityLevel,
                                                 const char16_t* Key) {
  BeginRequest(1000);
  WriteS();
  F().WriteInt16(DbType);
  WriteZT(DbName);
  F().WriteInt16(ManagementLevel);
  F().WriteInt16(SecurityLevel);
  WriteZT(Key);
  return Result16();
}

// Only the database part of the location is sent, as the server part served to choose the pipe.
// The unnamed 32-bit argument is not transmitted.
int16_t TDozRemoteSession::DozSessOpenDb(const char16_t* Location, const char16_t* UserName,
                                         const char16_t* Password, int32_t, uint16_t Attributes) {
  BeginRequest(1001);
  WriteS();
  F().WriteZTWideString(ExtractLocationDatabase(ApiString(Location)));
  WriteZT(UserName);
  WriteZT(Password);
  F().WriteWord(Attributes);
  return Result16();
}

int16_t TDozRemoteSession::DozSessCloseDb() {
  return SessionOnly(1002);
}

int16_t TDozRemoteSession::DozSessDelete() {
  return SessionOnly(1003);
}

int16_t TDozRemoteSession::DozSessIsSingleFile() {
  return SessionOnly(1004);
}

// ResultAndText does not fit here because this reply begins with a 32-bit result, so the same
// steps are spelled out with the wider read.
int32_t TDozRemoteSession::DozSessGetTableNames(char16_t* Buffer, int32_t MaxLen) {
  BeginRequest(1006);
  WriteS();
  F().WriteInt32(MaxLen);
  return Exchange<int32_t>([&] {
    const int32_t R = F().ReadInt32();
    const String Text = F().ReadLPWide(MaxLen);
    CopyApiText(Text, Buffer, MaxLen);
    return R;
  });
}

int16_t TDozRemoteSession::DozSessGetRltnHdl(int16_t Index) {
  BeginRequest(1007);
  WriteS();
  F().WriteInt16(Index);
  // The server answers in its own session numbering. Without the conversion, a later call would
  // combine a handle of the remote session with this process's handles; zero and negative results
  // come through unchanged.
  return Exchange<int16_t>([&] { return LocalRltnHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozSessSetPrimaryRltn(int16_t RltnHdl) {
  BeginRequest(1008);
  WriteS();
  WriteR(RltnHdl);
  return Result16();
}

// The reply carries the call's own result, then the error code, then the message. The first is
// returned, the other two go to the caller, and both are stored only after the whole reply has
// been read.
int16_t TDozRemoteSession::DozSessGetLastError(int16_t& ErrCode, char16_t* ErrMsg, int16_t MaxLen) {
  BeginRequest(1009);
  WriteS();
  F().WriteInt16(MaxLen);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const int16_t Code = F().ReadInt16();
    const String Text = F().ReadLPWide(MaxLen);
    ErrCode = Code;
    CopyApiText(Text, ErrMsg, MaxLen);
    return R;
  });
}

int16_t TDozRemoteSession::DozSessGetLastErrorPos(char16_t* ErrMsg, int16_t MaxLen) {
  BeginRequest(1010);
  WriteS();
  F().WriteInt16(MaxLen);
  return ResultAndText(ErrMsg, MaxLen);
}

// The two flags follow Rights as 16-bit numbers, and their order is part of the protocol. A
// positive result is a relation handle, converted to local numbering; a zero or negative one is
// returned as it came.
int16_t TDozRemoteSession::DozSessOpenTable(const char16_t* TableName, const char16_t* Key,
                                            uint16_t Rights, bool WithRelTables, bool Force) {
  BeginRequest(1011);
  WriteS();
  WriteZT(TableName);
  WriteZT(Key);
  F().WriteWord(Rights);
  F().WriteInt16(Flag(WithRelTables));
  F().WriteInt16(Flag(Force));
  return Exchange<int16_t>([&] { return LocalRltnHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozSessRenameTable(const char16_t* OldTableName,
                                              const char16_t* NewTableName, const char16_t* Key) {
  BeginRequest(1012);
  WriteS();
  WriteZT(OldTableName);
  WriteZT(NewTableName);
  WriteZT(Key);
  return Result16();
}

int16_t TDozRemoteSession::DozSessSetSystemSettings(int32_t IndPageSize, int32_t BlobBlockSize) {
  BeginRequest(1013);
  WriteS();
  F().WriteInt32(IndPageSize);
  F().WriteInt32(BlobBlockSize);
  return Result16();
}

int16_t TDozRemoteSession::DozSessBeginTransaction() {
  return SessionOnly(1015);
}

int16_t TDozRemoteSession::DozSessCancelTransaction() {
  return SessionOnly(1016);
}

int16_t TDozRemoteSession::DozSessEndTransaction() {
  return SessionOnly(1017);
}

int16_t TDozRemoteSession::DozSessAddTable(const char16_t* TablePath) {
  BeginRequest(1018);
  WriteS();
  WriteZT(TablePath);
  // A relation handle: in this process's numbering, as every relation handle handed out.
  return Exchange<int16_t>([&] { return LocalRltnHdl(F().ReadInt16()); });
}

// The link text goes with a length prefix, unlike the zero-terminated names in most neighbouring
// requests, so WriteZT cannot be substituted.
int16_t TDozRemoteSession::DozSessCheckStaticLink(const char16_t* LinkText) {
  BeginRequest(1019);
  WriteS();
  WriteLPW(LinkText);
  return Result16();
}

int16_t TDozRemoteSession::DozSessCloseUnneededTables() {
  return SessionOnly(1020);
}

int16_t TDozRemoteSession::DozSessDeleteTable(const char16_t* PathName, const char16_t* Key) {
  BeginRequest(1021);
  WriteS();
  WriteZT(PathName);
  WriteZT(Key);
  return Result16();
}

int16_t TDozRemoteSession::DozSessExistsTable(const char16_t* TableName) {
  BeginRequest(1022);
  WriteS();
  WriteZT(TableName);
  return Result16();
}

int16_t TDozRemoteSession::DozSessCheckTable(int16_t RltnHdl, const TDozProgressFunc&) {
  BeginRequest(1023);
  WriteS();
  F().WriteInt16(RltnHdl);
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozSessCompressDatabase() {
  return SessionOnly(1024);
}

// As in DozSessOpenDb, the name may be a full location, and only its database part is sent.
int16_t TDozRemoteSession::DozSessDeleteDatabase(const char16_t* DbName, const char16_t* Key) {
  BeginRequest(1025);
  WriteS();
  F().WriteZTWideString(ExtractLocationDatabase(ApiString(DbName)));
  WriteZT(Key);
  return Result16();
}

int16_t TDozRemoteSession::DozSessGetDbInfo(TDozDatabaseInfo& Info) {
  BeginRequest(1026);
  WriteS();
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // The structure travels as raw bytes, so its layout must agree with the server's. The
    // sizeof(Info) passed to the read is the bound memcpy relies on. A shorter block overwrites
    // only the beginning of Info and leaves the remaining bytes as the caller set them.
    const std::vector<uint8_t> Bytes = F().ReadLPBytes(sizeof(Info));
    std::memcpy(&Info, Bytes.data(), Bytes.size());
    return R;
  });
}

// MaxLen is not part of this request, so the server does not know the buffer size and the limit
// has to be applied here.
int16_t TDozRemoteSession::DozSessGetStaticLinks(char16_t* Buffer, int16_t MaxLen) {
  BeginRequest(1027);
  WriteS();
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // The result also bounds the text; never beyond the caller's buffer.
    const int32_t Taken = std::min<int32_t>(R, MaxLen);
    const String Text = F().ReadLPWide(Taken);
    CopyApiText(Text, Buffer, std::max(Taken, 0));
    return R;
  });
}

int16_t TDozRemoteSession::DozSessRemoveTable(const char16_t* TableName) {
  BeginRequest(1028);
  WriteS();
  WriteZT(TableName);
  return Result16();
}

int16_t TDozRemoteSession::DozSessCopyStructure(const char16_t* Text1, const char16_t* Text2,
                                                const char16_t* Text3) {
  BeginRequest(1029);
  WriteS();
  WriteZT(Text1);
  WriteZT(Text2);
  WriteZT(Text3);
  return Result16();
}

namespace {

// The compiled code of a tokenize reply into the caller's buffer of BufferSize bytes (never
// beyond it; a 0 after the code when there is room).
void StoreTokens(const AnsiString& Code, void* Tokens, int32_t BufferSize) {
  // A missing or empty buffer is skipped, and the caller still gets the result code. The copy
  // below does not compare sizes itself: it depends on Code having been read with BufferSize as
  // its limit. Ten bytes of code in a buffer of 10 get no closing 0; in a buffer of 11 they do.
  if (Tokens == nullptr || BufferSize <= 0) return;
  auto* Out = static_cast<uint8_t*>(Tokens);
  std::memcpy(Out, Code.data(), Code.size());
  if (static_cast<int32_t>(Code.size()) < BufferSize) Out[Code.size()] = 0;
}

}  // namespace

// The handles are written one at a time through WriteT after a 32-bit count. BufferSize is sent to
// the server and also limits the code read back.
int16_t TDozRemoteSession::DozSessTokenizeSelection(const TDozTableHdlList& TableHdls,
                                                    int16_t ContextClassId, void* Tokens,
                                                    const char16_t* Source, int32_t BufferSize) {
  BeginRequest(1030);
  WriteS();
  F().WriteInt32(static_cast<int32_t>(TableHdls.size()));
  for (int16_t Hdl : TableHdls) WriteT(Hdl);
  F().WriteInt16(ContextClassId);
  WriteZT(Source);
  F().WriteInt32(BufferSize);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const AnsiString Code = F().ReadLPAnsi(BufferSize);
    StoreTokens(Code, Tokens, BufferSize);
    return R;
  });
}

// Writes part of a request body, so BeginRequest and the session handle must come before it. The
// fields carry no tags; their order and widths alone tell the server what they are.
void TDozRemoteSession::FormatTableInfo(const TDozTableInfo& Info) {
  F().WriteLPWideString(FieldText(Info.FileName));
  F().WriteInt16(Info.Level);
  F().WriteLPWideString(FieldText(Info.Language));
  F().WriteInt16(Info.EncryptionMethod);
  F().WriteInt32(Info.Capacity);
}

// Writes four lists in fixed order: fields, keys, checks, integrity rules. Each is a 16-bit count
// followed by that many untagged entries, so adding, dropping or reordering a write shifts
// everything the server reads after it.
void TDozRemoteSession::FormatSpecLists(int16_t FieldCount, const TDozFieldSpec* FieldSpecs,
                                        int16_t KeyCount, const TDozKeySpec* KeySpecs,
                                        int16_t CheckCount, const TDozCheckSpec* CheckSpecs,
                                        int16_t RuleCount, const TDozIntegrityRuleSpec* RuleSpecs) {
  // A list without its array goes as empty.
  const auto Count = [](int16_t N, const void* List) -> int16_t {
    return List == nullptr ? int16_t{0} : std::max<int16_t>(N, 0);
  };
  // The counts are corrected before anything is written, so the number sent and the loop below
  // agree. A KeyCount of 3 with a null KeySpecs goes out as 0 with no entries, and so does a count
  // of -1.
  FieldCount = Count(FieldCount, FieldSpecs);
  KeyCount = Count(KeyCount, KeySpecs);
  CheckCount = Count(CheckCount, CheckSpecs);
  RuleCount = Count(RuleCount, RuleSpecs);
  F().WriteInt16(FieldCount);
  for (int16_t I = 0; I < FieldCount; ++I) {
    const TDozFieldSpec& S = FieldSpecs[I];
    F().WriteInt16(S.No);
    F().WriteZTWideString(FieldText(S.Name));
    F().WriteByte(S.Options);
    F().WriteZTWideString(FieldText(S.RangeOrFormula));
    F().WriteZTWideString(FieldText(S.SelectOrLink));
    F().WriteInt16(S.FldType);
    F().WriteInt32(S.Param);
    F().WriteInt16(S.InternalPosition);
    F().WriteInt16(S.InternalSize);
  }
  F().WriteInt16(KeyCount);
  for (int16_t I = 0; I < KeyCount; ++I) {
    F().WriteInt16(Flag(KeySpecs[I].IsPrimaryKey));
    F().WriteZTWideString(FieldText(KeySpecs[I].Name));
    F().WriteZTWideString(FieldText(KeySpecs[I].Fields));
  }
  F().WriteInt16(CheckCount);
  for (int16_t I = 0; I < CheckCount; ++I) {
    F().WriteInt16(CheckSpecs[I].ConstraintType);
    F().WriteZTWideString(FieldText(CheckSpecs[I].Name));
    F().WriteZTWideString(FieldText(CheckSpecs[I].SearchCondition));
  }
  F().WriteInt16(RuleCount);
  for (int16_t I = 0; I < RuleCount; ++I) {
    const TDozIntegrityRuleSpec& S = RuleSpecs[I];
    F().WriteZTWideString(FieldText(S.Name));
    F().WriteZTWideString(FieldText(S.MasterTable));
    F().WriteZTWideString(FieldText(S.MasterIndexSpec));
    F().WriteZTWideString(FieldText(S.IndexSpec));
    F().WriteInt16(S.InsertAction);
    F().WriteInt16(S.UpdateAction);
    F().WriteInt16(S.DeleteAction);
  }
}

// The body is the session, the table info, the password and then the four lists. The password sits
// between the two helpers' output, so their calls cannot be merged or swapped.
int16_t TDozRemoteSession::DozSessCreateTable(const TDozTableInfo& TableInfo,
                                              const char16_t* Password, int16_t FieldCount,
                                              const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                                              const TDozKeySpec* KeySpecs, int16_t CheckCount,
                                              const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                                              const TDozIntegrityRuleSpec* RuleSpecs) {
  BeginRequest(1031);
  WriteS();
  FormatTableInfo(TableInfo);
  WriteZT(Password);
  FormatSpecLists(FieldCount, FieldSpecs, KeyCount, KeySpecs, CheckCount, CheckSpecs, RuleCount,
                  RuleSpecs);
  return Result16();
}

int16_t TDozRemoteSession::DozCheckIndexDescription(int16_t RltnHdl,
                                                    const char16_t* IndexDescription) {
  BeginRequest(1032);
  WriteR(RltnHdl);
  WriteZT(IndexDescription);
  return Result16();
}

int16_t TDozRemoteSession::DozIndexGetInfo(int16_t RltnHdl, const char16_t* IndexName,
                                           TDozIndexInfoBlock& Info) {
  BeginRequest(1033);
  WriteR(RltnHdl);
  WriteZT(IndexName);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    // A negative result returns before the index fields are read, and Info stays untouched.
    if (R < 0) return R;
    // Starting from a copy of Info keeps whatever the reply does not carry. The fields are
    // gathered in Got and assigned at once, so a reply that breaks off halfway cannot leave Info
    // partly updated.
    TDozIndexInfoBlock Got = Info;
    StoreField(Got.Name, F().ReadZTWide(44));
    Got.KeySize = F().ReadWord();
    Got.Order = F().ReadWord();
    Got.Height = F().ReadWord();
    Got.Cap = F().ReadInt64();
    Got.PageSize = F().ReadInt32();
    Info = Got;
    return R;
  });
}

int16_t TDozRemoteSession::DozSessSetNetParams(const TDozNetParams& Params) {
  // Applied to the local pipe before the request is sent, so the new timeout already governs the
  // wait for this reply. The same value also goes to the server at the end of the body.
  SetServerTimeout(Params.ServerTimeout);
  BeginRequest(1039);
  WriteS();
  F().WriteZTWideString(FieldText(Params.NetDirs));
  F().WriteZTWideString(FieldText(Params.PrivateDir));
  F().WriteInt32(static_cast<int32_t>(Params.StationNo));
  F().WriteZTWideString(FieldText(Params.StationName));
  F().WriteZTWideString(FieldText(Params.ReadOnlyDirs));
  F().WriteInt32(Params.ServerTimeout);
  return Result16();
}

int16_t TDozRemoteSession::DozSessFindRltnHdl(const char16_t* Name) {
  BeginRequest(1040);
  WriteS();
  WriteZT(Name);
  return Exchange<int16_t>([&] { return LocalRltnHdl(F().ReadInt16()); });
}

int16_t TDozRemoteSession::DozSessSetSettings(bool CaseSensitive, bool CaretSwitch,
                                              bool AutoCreateIndexes, int32_t LockingTimeout) {
  BeginRequest(1041);
  WriteS();
  F().WriteInt16(Flag(CaseSensitive));
  F().WriteInt16(Flag(CaretSwitch));
  F().WriteInt16(Flag(AutoCreateIndexes));
  F().WriteInt32(LockingTimeout);
  return Result16();
}

int16_t TDozRemoteSession::DozSessCreateStatement() {
  BeginRequest(1042);
  WriteS();
  // Statement handles follow the table numbering, not the relation numbering, hence LocalTableHdl:
  // with local session 2, a reply of 5 becomes 517.
  return Exchange<int16_t>([&] { return LocalTableHdl(F().ReadInt16()); });
}

// Not the same layout as DozSessTokenizeSelection: the context class comes before the handles, and
// the source text has a length prefix.
int16_t TDozRemoteSession::DozSessTokenize(int16_t ContextClassId,
                                           const TDozTableHdlList& TableHdls, void* Tokens,
                                           const char16_t* Source, int32_t BufferSize) {
  BeginRequest(1050);
  WriteS();
  F().WriteInt16(ContextClassId);
  F().WriteInt32(static_cast<int32_t>(TableHdls.size()));
  // The handle array goes as one length-prefixed block of two bytes per handle: three handles give
  // a count of 3 and a block of 6 bytes.
  F().WriteLPData(TableHdls.data(), static_cast<int32_t>(TableHdls.size() * 2));
  WriteLPW(Source);
  F().WriteInt32(BufferSize);
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    const AnsiString Code = F().ReadLPAnsi(BufferSize);
    StoreTokens(Code, Tokens, BufferSize);
    return R;
  });
}

int16_t TDozRemoteSession::DozEnableBreak(bool Switch) {
  BeginRequest(1054);
  WriteS();
  F().WriteWord(Flag(Switch));
  return Result16();
}

int16_t TDozRemoteSession::DozSessGetDefaultNetParams(TDozNetParams& Params) {
  BeginRequest(1055);
  WriteS();
  // The fields are read whatever the result is, unlike in DozIndexGetInfo, so the server has to
  // send them with an error result too. They arrive in the order DozSessSetNetParams writes them,
  // and Params changes only once the last has been read.
  return Exchange<int16_t>([&] {
    const int16_t R = F().ReadInt16();
    TDozNetParams Got = Params;
    StoreField(Got.NetDirs, F().ReadZTWide(255));
    StoreField(Got.PrivateDir, F().ReadZTWide(255));
    Got.StationNo = static_cast<uint32_t>(F().ReadInt32());
    StoreField(Got.StationName, F().ReadZTWide(40));
    StoreField(Got.ReadOnlyDirs, F().ReadZTWide(255));
    Got.ServerTimeout = F().ReadInt32();
    Params = Got;
    return R;
  });
}

int16_t TDozRemoteSession::DozSetProjectDir(const AnsiString& Directory) {
  BeginRequest(1056);
  WriteS();
  F().WriteLPAnsiString(Directory);
  return Result16();
}

int16_t TDozRemoteSession::DozSessBackupDatabase(int16_t DatabaseType, const char16_t* BackupPath) {
  BeginRequest(1057);
  WriteS();
  F().WriteInt16(DatabaseType);
  WriteZT(BackupPath);
  return Result16();
}

// ======== server administration ========

int16_t TDozRemoteSession::AdminExchange(const char16_t* Failure) {
  if (SendRequest() != 0) throw EDozRemote(String(Failure));
  try {
    return F().ReadInt16();
  } catch (const EDozFormatter&) {
    Fail(-108);
    throw EDozRemote(String(Failure));
  }
}

// These replies hold only a text, with no result code ahead of it, so any failure seen here is one
// of communication.
String TDozRemoteSession::AdminText() {
  if (SendRequest() != 0) throw EDozRemote(String(u"Communication error"));
  try {
    return F().ReadWideString();
  } catch (const EDozFormatter&) {
    Fail(-108);
    throw EDozRemote(String(u"Communication error"));
  }
}

String TDozRemoteSession::GetHomeDirectory() {
  BeginRequest(4);
  return AdminText();
}

String TDozRemoteSession::GetDatabaseNames() {
  BeginRequest(10);
  return AdminText();
}

int16_t TDozRemoteSession::GetLogLevel() {
  BeginRequest(6);
  const int16_t Level = AdminExchange(u"Communication error");
  // The exchange itself worked; a negative value is the server's refusal and gets a different
  // message from a lost connection.
  if (Level < 0) throw EDozRemote(String(u"RuzozAZ error"));
  return Level;
}

int16_t TDozRemoteSession::GetThreadCount() {
  BeginRequest(8);
  const int16_t Count = AdminExchange(u"Communication error");
  if (Count < 0) throw EDozRemote(String(u"RuzozAZ error"));
  return Count;
}

// Two failures are kept apart: AdminExchange throws when the server cannot be reached or
// understood, and a negative result means that the server rejected the directory. The other
// setters below follow the same pattern.
void TDozRemoteSession::SetHomeDirectory(const String& Directory) {
  BeginRequest(5);
  F().WriteLPWideString(Directory);
  if (AdminExchange(u"Communication error") < 0)
    throw EDozRemote(String(u"Cannot define home directory - value is invalid."));
}

void TDozRemoteSession::SetDatabaseNames(const String& Names) {
  BeginRequest(11);
  F().WriteLPWideString(Names);
  if (AdminExchange(u"Communication error") < 0)
    throw EDozRemote(String(u"Cannot define database names - value is invalid."));
}

void TDozRemoteSession::SetLogLevel(int16_t Level) {
  BeginRequest(7);
  F().WriteInt16(Level);
  if (AdminExchange(u"Cannot define log level.") < 0)
    throw EDozRemote(String(u"Cannot define log level - value is invalid."));
}

void TDozRemoteSession::SetThreadCount(int16_t Count) {
  BeginRequest(9);
  F().WriteInt16(Count);
  if (AdminExchange(u"Cannot define thread count - communication problem.") < 0)
    throw EDozRemote(String(u"Cannot define thread count - value is invalid."));
}

}  // namespace doz
