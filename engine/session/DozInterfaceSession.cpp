// DozInterfaceSession: the flat interface's session, database, table-opening and settings
// functions (see DozInterface.h).
#include <algorithm>

#include "engine/foundation/DozCommon.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceSupport.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlRandom.h"
#include "platform/runtime/StringList.h"

namespace doz {

namespace {

// Frees every table handle whose cursor belongs to the session.
void FreeSessionCursors(int16_t SessHdl) {
  // Walks every cursor slot, since the handles are not grouped by session; the null test skips
  // free slots before the owner is asked for.
  for (int16_t Hdl = 1; Hdl <= kCursorSlots; ++Hdl)
    if (GetCursor(Hdl) != nullptr && CursorSessionHdl(Hdl) == SessHdl) DozTableDelete(Hdl);
}

// Engine error number of the catalog's answer to opening a table, as the interface's code.
int16_t OpenTableResult(TDozCatalog& Catalog, TDozRltnIdx R) {
  // The two special codes must be tested before the general check, which would otherwise turn them
  // into -1 as well. A positive R is a relation index, for example 3, and becomes the handle the
  // catalog calculates for it.
  if (R == -94) return -2;
  if (R == -38) return -12;
  if (R <= 0) return -1;
  return Catalog.CalcRltnHdl(R);
}

// Opens a table into the catalog; any exception is recorded as error 123 and gives -102.
int16_t AddTableToCatalog(TDozLocalSession& S, const String& TableName, const String& Key,
                          uint16_t Rights, bool Force) {
  try {
    // AddTable can fail in two ways: by a result of zero or less, which OpenTableResult
    // translates, or by an exception, which the handler records. Neither leaves the flat interface
    // as a C++ exception.
    return OpenTableResult(S.Catalog(), S.Catalog().AddTable(TableName, Key, Rights, Force));
  } catch (...) {
    return RecordApiException(S.Services());
  }
}

}  // namespace

int16_t DozSessCreate(const char16_t* Location) {
  const String Loc = ApiString(Location);
  if (SessionList() == nullptr) return -53;
  std::unique_ptr<TDozSession> Session;
  // The location only chooses the kind of session here. A local session is built without it and
  // gets its database location later, from DozSessOpenDb.
  if (IsRemoteLocation(Loc))
    Session = std::make_unique<TDozRemoteSession>(Loc);
  else
    Session = std::make_unique<TDozLocalSession>();
  // The list takes over ownership through Session, so the plain pointer is kept to reach the
  // object after AddSession.
  TDozSession* Raw = Session.get();
  const int16_t Hdl = SessionList()->AddSession(Session);
  if (Hdl < 1) return -53;
  // Initialize needs the handle, so the session has to be in the list before it starts. On success
  // the caller gets the handle and not R.
  const int16_t R = Raw->Initialize(Hdl);
  if (R >= 0) return Hdl;
  // A session that could not start has no handle the caller could delete it by.
  SessionList()->DeleteSession(Hdl);
  return R;
}

int16_t DozSessDelete(int16_t SessHdl) {
  const TDozHandleClass Class = ClassifySessionHdl(SessHdl);
  if (Class == hcInvalid) return -105;
  int16_t Result = 0;
  if (Class == hcLocal) {
    // Cursors are found by their session handle and work on the session's catalog, so they are
    // freed while the session still exists.
    FreeSessionCursors(SessHdl);
    // The session's statements go with it (they would otherwise outlive their catalog).
    FreeSessionStatements(SessHdl);
  } else {
    // The request travels through the session object and must come before the object is deleted.
    // The remote answer is returned, but the handle is gone afterwards even when that answer is an
    // error.
    Result = RemoteSessionOf(SessHdl).DozSessDelete();
  }
  SessionList()->DeleteSession(SessHdl);
  return Result;
}

int16_t DozSessOpenDb(int16_t SessHdl, const char16_t* Location, const char16_t* UserName,
                      const char16_t* Password, int32_t CacheSize, uint16_t Attributes) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessOpenDb(Location, UserName, Password, CacheSize, Attributes);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // The catalog is given its location, key and modes before S.OpenDb, which takes no arguments
    // and depends on what is set here. UserName goes only to a remote session.
    TDozCatalog& C = S.Catalog();
    C.SetLocation(ApiString(Location));
    C.SetKey(ApiString(Password));
    // Attributes is a bit set: 1 read-only, 2 exclusive, 4 deep flush, 8 shared read-only. A value
    // of 5 sets read-only and deep flush and switches the other two off, so nothing remains from
    // an earlier open.
    C.SetReadOnly((Attributes & 1) != 0);
    C.SetExclusive((Attributes & 2) != 0);
    C.SetDeepFlush((Attributes & 4) != 0);
    C.SetSharedReadOnly((Attributes & 8) != 0);
    C.SetCacheSize(CacheSize);
    const int16_t R = S.OpenDb();
    if (R == 0) return 0;
    // Only -37 and -38 become -58; other non-zero results are merged into -53.
    return R == -37 || R == -38 ? -58 : -53;
  });
}

int16_t DozSessCloseDb(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessCloseDb(); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // Statements and cursors refer to the open tables, so they are freed before CloseDb. The
    // session itself stays in the list and its handle remains valid.
    FreeSessionStatements(SessHdl);
    FreeSessionCursors(SessHdl);
    S.CloseDb();
    return 0;
  });
}

int16_t DozSessCreateDatabase(int16_t SessHdl, int16_t DbType, const char16_t* DbName,
                              int16_t ManagementLevel, int16_t SecurityLevel, const char16_t* Key) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessCreateDatabase(DbType, DbName, ManagementLevel, SecurityLevel, Key);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    try {
      // Only the value 1 selects a single file or a managed database; other numbers mean a
      // directory and an unmanaged one. An engine error comes back as -54, with its details left
      // for DozSessGetLastError.
      return S.CreateDatabase(DbType == 1 ? dbtSingleFile : dbtDbDirectory, ApiString(DbName),
                              ManagementLevel == 1 ? tmlManaged : tmlUnmanaged,
                              static_cast<TDozEncryptionMethod>(SecurityLevel), ApiString(Key));
    } catch (const EDozEngine& E) {
      S.Services().SetLastError(E);
      return -54;
    }
  });
}

int16_t DozSessDeleteDatabase(int16_t SessHdl, const char16_t* DbName, const char16_t* Key) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessDeleteDatabase(DbName, Key); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    return S.DeleteDatabase(ApiString(DbName), ApiString(Key)) != 0 ? -51 : 0;
  });
}

int16_t DozSessIsSingleFile(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessIsSingleFile(); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // A session without an open database answers -105, just like an invalid handle, so the caller
    // cannot tell the two apart by the code.
    if (!S.IsOpen()) return -105;
    return S.Catalog().IsSingleFile() ? 1 : 0;
  });
}

int16_t DozSessInTransaction(int16_t SessHdl) {
  return DispatchSession<int16_t>(SessHdl, NoRemoteForm, [&](TDozLocalSession& S) -> int16_t {
    if (!S.IsOpen()) return -105;
    // The answer is the isolation level as a number and not a plain 1, so callers should not
    // compare it with 1.
    return static_cast<int16_t>(S.Services().IsolationLevel());
  });
}

int16_t DozSessOpenTable(int16_t SessHdl, const char16_t* TableName, const char16_t* Key,
                         uint16_t Rights, bool WithRelTables, bool Force) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessOpenTable(TableName, Key, Rights, WithRelTables, Force);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    const String Name = ApiString(TableName);
    TdwFileSystem* Files = S.Services().DataFileSystem();
    // Bit 256 of Rights asks for exclusive use of the table. It is refused with error 117 unless
    // the whole database is already exclusive or the file system supports exclusive files; a null
    // file system counts as not supporting them. For example, 271 is the usual 15 plus this bit.
    if ((Rights & 256) != 0 && !S.Catalog().Exclusive() &&
        (Files == nullptr || !Files->SupportsExclusiveFiles())) {
      S.Services().SetLastError(117, {Name, String(u"Exlusive")});
      return -100;
    }
    return AddTableToCatalog(S, Name, ApiString(Key), Rights, Force);
  });
}

int16_t DozSessAddTable(int16_t SessHdl, const char16_t* TablePath) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessAddTable(TablePath); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // Opens with an empty key and rights 15. Bit 256 is not among them, so the exclusive test of
    // DozSessOpenTable is not needed here.
    return AddTableToCatalog(S, ApiString(TablePath), String(), 15, false);
  });
}

int16_t DozSessCloseUnneededTables(int16_t SessHdl) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessCloseUnneededTables(); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    S.Catalog().CloseUnneededTables(false, false);
    return 0;
  });
}

int16_t DozSessFindRltnHdl(int16_t SessHdl, const char16_t* Name) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessFindRltnHdl(Name); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // Only searches the catalog and does not open the table; 0 means not found, which keeps it
    // apart from the negative error codes.
    const TDozRltnIdx Idx = S.Catalog().FindRltnIdx(ApiString(Name));
    return Idx > 0 ? S.Catalog().CalcRltnHdl(Idx) : 0;
  });
}

int16_t DozSessExistsTable(int16_t SessHdl, const char16_t* TableName) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessExistsTable(TableName); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    return S.Catalog().ExistsTable(ApiString(TableName)) ? 1 : 0;
  });
}

int32_t DozSessGetTableNames(int16_t SessHdl, char16_t* Buffer, int32_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessGetTableNames(Buffer, MaxLen);
  };
  return DispatchSession<int32_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int32_t {
    if (!S.IsOpen()) return -105;
    rtl::TStringList Names;
    S.Catalog().GetTableNames(Names);
    const String Text = Names.CommaText();
    // With MaxLen 0 nothing is copied, so a caller can ask for the length first and then call
    // again with a large enough buffer.
    if (MaxLen > 0) {
      String Copied = Text;
      // The caller gets semicolons instead of commas. Each replacement is one character for one,
      // so the length of Text also holds for the copy: names A and B give "A;B" and the answer 3.
      std::replace(Copied.begin(), Copied.end(), u',', u';');
      CopyApiText(Copied, Buffer, MaxLen);
    }
    // This is the length of the whole list, even when the buffer took less of it.
    return static_cast<int32_t>(Text.size());
  });
}

int16_t DozSessRegisterModifications(int16_t SessHdl) {
  const auto Remote = [](TDozRemoteSession&) { return 0; };  // nothing is sent
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    bool Changed = false;
    // The loop does not stop at the first change, because CheckUpdate has to run for each active
    // relation, not just up to the first one that reports something.
    for (TDozRltnIdx I = 1; I <= 254; ++I) {
      if (!S.Catalog().IsActiveRltnIdx(I)) continue;
      if (TDozRelation* R = S.Catalog().GetRelation(I); R != nullptr && R->CheckUpdate() > 0)
        Changed = true;
    }
    return Changed ? 1 : 0;
  });
}

int16_t DozSessGetLastError(int16_t SessHdl, int16_t& ErrCode, char16_t* ErrMsg, int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessGetLastError(ErrCode, ErrMsg, MaxLen);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // The engine's error numbers change sign at the interface: error 117 is given out as -117. The
    // function's own result stays 0 and only says that the query worked.
    ErrCode = static_cast<int16_t>(-S.Services().LastErrorCode());
    CopyApiText(S.Services().LastErrorMsg(), ErrMsg, MaxLen);
    return 0;
  });
}

int16_t DozSessGetLastErrorPos(int16_t SessHdl, char16_t* ErrMsg, int16_t MaxLen) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessGetLastErrorPos(ErrMsg, MaxLen);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    CopyApiText(S.Services().LastErrorLine(), ErrMsg, MaxLen);
    // Two answers in one call: the buffer receives the text of the line with the error, and the
    // result is the position.
    return static_cast<int16_t>(S.Services().LastErrorPos());
  });
}

int16_t DozSessSetSettings(int16_t SessHdl, bool CaseSensitive, bool CaretSwitch,
                           bool AutoCreateIndexes, int32_t LockingTimeout) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessSetSettings(CaseSensitive, CaretSwitch, AutoCreateIndexes, LockingTimeout);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    S.Services().SetCaseSensitive(CaseSensitive);
    S.Services().SetAutoCreateIndexes(AutoCreateIndexes);
    S.Services().SetLockingTimeout(LockingTimeout);
    return 0;
  });
}

int16_t DozSessSetSystemSettings(int16_t SessHdl, int32_t IndPageSize, int32_t BlobBlockSize) {
  const auto Remote = [&](TDozRemoteSession& Rs) {
    return Rs.DozSessSetSystemSettings(IndPageSize, BlobBlockSize);
  };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // Unlike DozSessSetSettings, this needs an open database; before that it answers -105 and
    // changes nothing.
    if (!S.IsOpen()) return -105;
    S.Services().DefIndPageSize = IndPageSize;
    S.Services().DefBlobBlockSize = BlobBlockSize;
    return 0;
  });
}

int16_t DozSessSetLogLevel(int16_t SessHdl, int16_t Level) {
  const auto Remote = [](TDozRemoteSession&) { return 0; };  // nothing is sent
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    S.Services().SetLogLevel(Level);
    return 0;
  });
}

int16_t DozSessSetPasswordCallback(int16_t SessHdl, TDozApiPasswordCallback Callback) {
  const auto Remote = [](TDozRemoteSession&) { return 0; };  // nothing is sent
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    // An empty callback removes the one set before. It must not reach the wrapper below, which
    // calls Callback without testing it.
    if (!Callback) {
      S.Services().SetPasswordCallback(nullptr);
      return 0;
    }
    // The wrapper outlives this call, so it captures Callback by value; a reference would dangle
    // once the function returns.
    S.Services().SetPasswordCallback(
        [Callback](int16_t Hdl, const String& TableName, String& Key) -> int32_t {
          char16_t Buffer[257] = {};  // the component writes at most 80 characters
          const int32_t R = Callback(Hdl, TableName.c_str(), Buffer);
          // Ends the text even if the callback filled the whole buffer, so at most 256 characters
          // are read.
          Buffer[256] = 0;
          // Key is replaced only when the callback answers 0; with another answer it keeps its
          // content and the code is passed on to the engine.
          if (R == 0) Key = Buffer;
          return R;
        });
    return 0;
  });
}

int16_t DozSessGetDefaultNetParams(int16_t SessHdl, TDozNetParams& Params) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessGetDefaultNetParams(Params); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession&) -> int16_t {
    // Clears the whole structure first, so that fields not set below do not keep the caller's old
    // content. The session itself is not changed; the values take effect only through
    // DozSessSetNetParams.
    Params = TDozNetParams{};
    CopyApiText(u"AUTO", Params.NetDirs, 255);
    CopyApiText(u"Undefined", Params.StationName, 40);
    // The number is random so that stations starting from these defaults are unlikely to share
    // one. Each call draws a new number.
    Params.StationNo = rtl::Random(2147483647u);
    Params.ServerTimeout = 20000;
    return 0;
  });
}

int16_t DozSessSetNetParams(int16_t SessHdl, const TDozNetParams& Params) {
  const auto Remote = [&](TDozRemoteSession& Rs) { return Rs.DozSessSetNetParams(Params); };
  return DispatchSession<int16_t>(SessHdl, Remote, [&](TDozLocalSession& S) -> int16_t {
    TDozServices& Sv = S.Services();
    // The station number goes to two places, the services and the session's connection id. Both
    // must be set from the same Params, or the two would name different stations.
    Sv.SetStationId(Params.StationNo);
    S.SetConnectionId(static_cast<int32_t>(Params.StationNo));
    Sv.SetStationName(FieldText(Params.StationName));
    Sv.SetGetCD(FieldText(Params.ReadOnlyDirs));
    Sv.SetNetDrv(FieldText(Params.NetDirs));
    // Set before the next statement, which reads the path back from the services to create the
    // directory.
    Sv.SetPrivateDir(FieldText(Params.PrivateDir));
    (void)os::CreateDirectory(Sv.PrivateDir());  // a failure shows when the directory is used
    return 0;
  });
}

}  // namespace doz
