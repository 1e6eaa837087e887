/*
 * Ties a database component to one engine session and runs the database-wide work through that
 * session's handle. Connecting creates the session, opens the database in it and then opens the
 * defined tables; disconnecting closes the datasets before the session is deleted. A shared list
 * of databases, guarded by its own lock, serves the name checks and the engine callbacks, which
 * know a database only by its session number. A busy count spans calls in which clients may leave,
 * so that an automatic database is not deleted while its own members still run. Engine failures
 * come back as result codes and are raised here as exceptions.
 */
#include "components/DozDatabase.h"

#include <algorithm>

#include "components/DozDataSet.h"
#include "components/DozErrors.h"
#include "components/DozTable.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

namespace {
// Null until InitDatabaseList has run and again after FreeDatabaseList; databases created in that
// state are simply not listed.
TDozDatabaseList* gDatabaseList = nullptr;

// Capacity in characters without the terminator; GetTableNames allocates one element more.
constexpr int32_t kTableNamesMax = 4095;

// N is deduced from the array itself, so the limit follows the field's declared size. One element
// is kept back for the terminator and longer text is cut.
template <size_t N>
void PutText(char16_t (&target)[N], const String& text) {
  doz::StrPLCopyW(target, text, static_cast<int32_t>(N - 1));
}

// Holds the database list's lock (nothing when there is no list).
class TListLock {
 public:
  // The pointer is copied once, so the destructor releases the same list that was acquired, even
  // if the global has changed in between.
  TListLock() : FList(gDatabaseList) {
    if (FList) FList->Acquire();
  }
  ~TListLock() {
    if (FList) FList->Release();
  }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TDozDatabaseList* FList;
};
}  // namespace

// ======== the database list ========

void InitDatabaseList() {
  // A second call must keep the existing list, as databases may already be entered in it.
  if (gDatabaseList != nullptr) return;
  gDatabaseList = new TDozDatabaseList();
  // The list only refers to its databases. Each one takes itself out in its destructor, and
  // freeing the list must leave those still alive untouched.
  gDatabaseList->SetOwnsObjects(false);
}

void FreeDatabaseList() {
  delete gDatabaseList;
  gDatabaseList = nullptr;
}

TDozDatabaseList* DatabaseList() { return gDatabaseList; }

void RegisterComponentsStartupStep() {
  doz::RegisterUpperStartupStep(doz::TDozUpperStartupStep::DatabaseList, InitDatabaseList,
                                FreeDatabaseList);
}

int TDozDatabase::DatabaseCount() { return gDatabaseList ? gDatabaseList->Count() : 0; }

TDozDatabase* TDozDatabase::DatabaseAt(int index) { return gDatabaseList->GetItem(index); }

// Gives the index of the database with this name, compared without regard to case, or -1. A second
// match raises instead of picking one; a caller passes itself as the exception to look for others.
// The lock ends with the call, so the index holds only while the list stays unchanged.
int TDozDatabase::FindDatabaseIndex(const String& name, const TDozDatabase* except) {
  TListLock lock;
  int found = -1, matches = 0;
  for (int i = 0; i < DatabaseCount(); ++i) {
    TDozDatabase* db = gDatabaseList->GetItem(i);
    if (db == except || !rtl::AnsiSameText(db->DatabaseName(), name)) continue;
    if (++matches > 1) DatabaseErrorFmt(SDozDatabaseNameNotUnique, {name});
    found = i;
  }
  return found;
}

// ======== life ========

TDozDatabase::TDozDatabase(rtl::TComponent* owner)
    : TCustomConnection(owner), FTableDefs(std::make_unique<TDozBaseTableDefs>(this)) {
  if (gDatabaseList != nullptr) gDatabaseList->Add(this);
}

TDozDatabase::~TDozDatabase() {
  ++FBusy;  // closing the datasets must not free this database again
  // A deletion asked for earlier is dropped, because the destructor is already running.
  FFreePending = false;
  try {
    if (Connected()) SetConnected(false);
  } catch (...) {
    // A database that goes away gives its session up whatever its handlers raise.
    if (FSessionHdl > 0) DeleteSession();
  }
  // Taken out only after disconnecting, so that engine callbacks during the close can still find
  // this database by its session.
  if (gDatabaseList != nullptr) gDatabaseList->Extract(this);
  FTableDefs.reset();
}

// Calls nest: SetConnected counts 1 and DoDisconnect inside it 2; the inner end brings the count
// back to 1, and only the outer end reaches 0 and may delete. The guard has to be the first local
// of a member, so that it is destroyed last and nothing touches the object afterwards.
TDozDatabase::TBusy::~TBusy() {
  TDozDatabase* db = FDatabase;
  if (--db->FBusy == 0 && db->FFreePending) delete db;  // the member that holds it returns at once
}

void TDozDatabase::SetConnected(bool value) {
  TBusy busy(this);
  TCustomConnection::SetConnected(value);
}

void TDozDatabase::RegisterClient(rtl::TComponent* client, TConnectChangeEvent onChange) {
  TCustomConnection::RegisterClient(client, std::move(onChange));
}

// The base class removes the client first, so ClientCount already leaves it out. When the last
// client of an automatic database goes, the object is deleted here, or at the end of the outermost
// busy call; the caller must not use it after this returns.
void TDozDatabase::UnRegisterClient(rtl::TComponent* client) {
  TCustomConnection::UnRegisterClient(client);
  if (!FAutomatic || ClientCount() > 0) return;
  if (FBusy > 0)
    FFreePending = true;
  else
    delete this;
}

// ======== properties ========

void TDozDatabase::CheckNotConnected(const char16_t* message) const {
  if (Connected()) DatabaseError(message);
}

void TDozDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError(SDozDisconnected);
}

// For setters whose value matters only when the database is opened: they close the connection
// rather than refuse the change, and do not reconnect.
void TDozDatabase::DisconnectFirst() {
  if (Connected()) SetConnected(false);
}

void TDozDatabase::SetLocation(const String& value) {
  // Location, private directory and name are refused while connected, unlike the open options
  // below, which disconnect by themselves.
  CheckNotConnected(SDozLocationWhileOpen);
  FLocation = value;
}

void TDozDatabase::SetPrivateDir(const String& value) {
  CheckNotConnected(SDozPrivateDirWhileOpen);
  FPrivateDir = value;
}

void TDozDatabase::SetDatabaseName(const String& value) {
  CheckNotConnected(SDozNameWhileConnected);
  FDatabaseName = value;
  // With automatic naming the new name gets its number at once, for example "Main" becomes
  // "Main_0" when no other database is listed.
  if (FAutoDatabaseName) MakeUniqueDatabaseName();
}

void TDozDatabase::SetName(const String& name) {
  TCustomConnection::SetName(name);
  // The component name fills in only while no database name is set; later renaming leaves the
  // database name alone.
  if (FDatabaseName.empty()) FDatabaseName = name;
}

void TDozDatabase::SetDatabaseType(TDozDatabaseType value) {
  if (value == FDatabaseType) return;
  DisconnectFirst();
  FDatabaseType = value;
}

void TDozDatabase::SetExclusive(bool value) {
  if (value == FExclusive) return;
  DisconnectFirst();
  FExclusive = value;
}

void TDozDatabase::SetReadOnly(bool value) {
  DisconnectFirst();
  FReadOnly = value;
}

void TDozDatabase::SetSharedReadOnly(bool value) {
  if (value == FSharedReadOnly) return;
  DisconnectFirst();
  FSharedReadOnly = value;
}

void TDozDatabase::ApplySettings() {
  // The engine takes these settings as one group, so a change to a single one sends all of them
  // again.
  doz::DozSessSetSettings(FSessionHdl, FCaseSensitive, FCaretSwitch, FAutoCreateIndexes, LockingTimeout);
}

void TDozDatabase::ApplySystemSettings() {
  doz::DozSessSetSystemSettings(FSessionHdl, FIndexPageSize, FBlobBlockSize);
}

void TDozDatabase::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  // Without a connection the value is just stored; OpenDatabase sends it to the session later.
  if (Connected()) ApplySettings();
}

void TDozDatabase::SetCaretSwitch(bool value) {
  if (value == FCaretSwitch) return;
  FCaretSwitch = value;
  if (Connected()) ApplySettings();
}

void TDozDatabase::SetAutoCreateIndexes(bool value) {
  if (value == FAutoCreateIndexes) return;
  FAutoCreateIndexes = value;
  if (Connected()) ApplySettings();
}

void TDozDatabase::SetIndexPageSize(int32_t value) {
  FIndexPageSize = value;
  if (Connected()) ApplySystemSettings();
}

void TDozDatabase::SetBlobBlockSize(int32_t value) {
  FBlobBlockSize = value;
  if (Connected()) ApplySystemSettings();
}

void TDozDatabase::SetLogLevel(int32_t value) {
  FLogLevel = value;
  if (Connected()) doz::DozSessSetLogLevel(FSessionHdl, static_cast<int16_t>(value));
}

void TDozDatabase::SetAutoDatabaseName(bool value) {
  if (value == FAutoDatabaseName) return;
  if (value) {
    CheckNotConnected(SDozNameWhileConnected);
    // The automatic name is written into the datasets of the owner, so a second database under the
    // same owner would compete for them. An ownerless database has no such rival.
    if (rtl::TComponent* owner = Owner())
      for (int i = 0; i < owner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TDozDatabase*>(owner->Components(i));
        if (other != nullptr && other != this) DatabaseError(SDozAutoSessionName, this);
      }
    FAutoDatabaseName = true;
    MakeUniqueDatabaseName();
    PropagateDatabaseName();
  } else {
    // The name keeps its number; only later assignments go without one.
    FAutoDatabaseName = false;
  }
}

void TDozDatabase::MakeUniqueDatabaseName() {
  {
    // Numbers go one above the highest in use among the other databases and gaps are not filled:
    // with 0 and 3 taken, this one gets 4. The block ends the lock before the name is put
    // together.
    TListLock lock;
    int32_t highest = -1;
    for (int i = 0; i < DatabaseCount(); ++i) {
      TDozDatabase* db = gDatabaseList->GetItem(i);
      if (db != this) highest = std::max(highest, db->FSessionNumber);
    }
    FSessionNumber = highest + 1;
  }
  FDatabaseName = rtl::Format(u"%s_%d", {FDatabaseName, FSessionNumber});
}

void TDozDatabase::PropagateDatabaseName() {
  rtl::TComponent* owner = Owner();
  if (owner == nullptr) return;
  // Only datasets directly under the same owner are reached, and one whose name differs merely in
  // case is left as it is.
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* ds = dynamic_cast<TDozDataSet*>(owner->Components(i)))
      if (!rtl::AnsiSameText(ds->DatabaseName(), FDatabaseName)) ds->SetDatabaseName(FDatabaseName);
}

void TDozDatabase::Loaded() {
  // Repeated after loading, since datasets of the owner may have been read in after this database
  // got its name.
  if (FAutoDatabaseName) PropagateDatabaseName();
}

// ======== connecting ========

void TDozDatabase::RaiseFor(const String& text, int16_t code) const { RaiseDozError(FSessionHdl, text, code); }

void TDozDatabase::DeleteSession() {
  // The zero afterwards marks that there is no session; the tests for a positive handle rely on it
  // to avoid deleting a session twice.
  doz::DozSessDelete(FSessionHdl);
  FSessionHdl = 0;
}

void TDozDatabase::DoConnect() {
  TBusy busy(this);
  {
    // Databases may share a name as long as no more than one is connected. The lock is given back
    // before the engine is called.
    TListLock lock;
    for (int i = 0; i < DatabaseCount(); ++i) {
      TDozDatabase* db = gDatabaseList->GetItem(i);
      if (db != this && db->FDatabaseName == FDatabaseName && db->Connected())
        DatabaseErrorFmt(SDozDuplicateDatabaseName, {Name()});
    }
  }
  const int16_t session = doz::DozSessCreate(FLocation.c_str());
  // There is no session yet to ask for details, so -1 is passed in its place.
  if (session < 0) RaiseDozErrorFmt(-1, u"Connecting to database \"%s\"", {FLocation}, session);
  // Stored before the open, because OpenDatabase and its error reporting work through this handle.
  // The message is thus built while the session exists, and the session is deleted after that.
  FSessionHdl = session;
  try {
    OpenDatabase();
  } catch (...) {
    // A failed connection leaves no session behind.
    if (FSessionHdl > 0) DeleteSession();
    throw;
  }
}

void TDozDatabase::OpenDatabase() {
  doz::TDozNetParams params{};
  doz::DozSessGetDefaultNetParams(FSessionHdl, params);
  // The other engine defaults stay as read; this one is emptied.
  params.NetDirs[0] = 0;
  PutText(params.PrivateDir, FPrivateDir);
  PutText(params.StationName, ConnectionName);
  FConnectionId = params.StationNo;
  // Zero means the engine's default, which is then written back, so the property shows the value
  // in effect and later connections reuse it.
  if (ServerTimeout != 0)
    params.ServerTimeout = ServerTimeout;
  else
    ServerTimeout = params.ServerTimeout;
  doz::DozSessSetNetParams(FSessionHdl, params);
  // Has to be in place before the open, so that the engine can ask for a password while it runs.
  doz::DozSessSetPasswordCallback(FSessionHdl, &TDozDatabase::DatabasePasswordCallback);
  ApplySystemSettings();

  // One bit per option: read-only 1, exclusive 2, secure flushing 4, shared read-only 8. Read-only
  // with secure flushing gives 5.
  uint16_t flags = 0;
  if (FReadOnly) flags |= 1;
  if (FExclusive) flags |= 2;
  if (FlushMode == tfmSecure) flags |= 4;
  if (FSharedReadOnly) flags |= 8;
  int16_t result = doz::DozSessOpenDb(FSessionHdl, FLocation.c_str(), UserName.c_str(), Password.c_str(),
                                      CacheSizeKB, flags);
  // On this one result a plain open is tried again as read-only and exclusive. If that works, the
  // properties are changed to match, and GetTableOpenFlags then opens the tables exclusively too.
  // A caller who chose either option gets the error instead.
  if (result == -58 && !FReadOnly && !FExclusive) {
    result = doz::DozSessOpenDb(FSessionHdl, FLocation.c_str(), UserName.c_str(), Password.c_str(),
                                CacheSizeKB, static_cast<uint16_t>(flags | 1 | 2));
    if (result == 0) FReadOnly = FExclusive = true;
  }
  if (result != 0) RaiseFor(rtl::Format(u"Opening database \"%s\"", {FLocation}), result);

  doz::TDozDatabaseInfo info{};
  doz::DozSessGetDbInfo(FSessionHdl, info);
  // What the opened database reports replaces the values set before; the same goes for the
  // database type below.
  ManagementLevel = static_cast<TDozManagementLevel>(info.ManagementLevel);
  EncryptionMethod = static_cast<TDozEncryptionMethod>(info.EncryptionMethod);
  ApplySettings();
  // The system settings again: the engine takes them only from an open session.
  ApplySystemSettings();
  doz::DozSessSetLogLevel(FSessionHdl, static_cast<int16_t>(FLogLevel));
  FDatabaseType = doz::DozSessIsSingleFile(FSessionHdl) == 1 ? dbtSingleFile : dbtDirectory;

  // Every defined table must open, or the whole connection fails: the exception passes to
  // DoConnect, which deletes the session. Here a zero handle counts as failure as well.
  for (int i = 0; i < FTableDefs->Count(); ++i) {
    TDozBaseTableDef* def = FTableDefs->Items(i);
    const String name = def->DisplayName();
    const int16_t relation =
        OpenTableWithLinks(name, String(), GetTableOpenFlags(false, kAllAccessRights, FlushMode));
    if (relation <= 0) RaiseFor(rtl::Format(u"Opening table \"%s\"", {name}), relation);
    SetTableProperties(name, def->UseEditLocks());
  }
}

void TDozDatabase::DoDisconnect() {
  TBusy busy(this);
  // The datasets hold cursors of this session, so they have to be closed while it still exists.
  CloseDataSets();
  if (FSessionHdl > 0) {
    doz::DozSessCloseDb(FSessionHdl);
    DeleteSession();
  }
}

void TDozDatabase::SetTableProperties(const String& tableName, bool useEditLocks) {
  CheckConnected();
  // Only looks the table up among those open in the session and does not open it; OpenDatabase
  // therefore opens each table first.
  const int16_t relation = doz::DozSessFindRltnHdl(FSessionHdl, tableName.c_str());
  if (relation < 0) RaiseFor(u"Setting table properties", relation);
  doz::DozRltnActivateEditLocks(relation, useEditLocks);
}

// ======== tables ========

uint16_t TDozDatabase::GetTableOpenFlags(bool exclusive, TDozAccessRights accessRights,
                                         TDozFlushMode flushMode) const {
  // The start value leaves the bits set below clear. Append and edit rights alone give 0xF8F3;
  // with exclusive use it becomes 0xF9F3.
  uint16_t flags = 0xF8F0;
  if (accessRights.Contains(tarAppend)) flags |= 1;
  if (accessRights.Contains(tarEdit)) flags |= 2;
  if (accessRights.Contains(tarDelete)) flags |= 4;
  if (accessRights.Contains(tarIndex)) flags |= 8;
  if (exclusive || FExclusive) flags |= 0x100;
  // The default mode defers to the database's own FlushMode; any other mode given by the caller
  // wins over it.
  if (flushMode == tfmSecure || (flushMode == tfmDefault && FlushMode == tfmSecure)) flags |= 0x200;
  return flags;
}

// Opens a table and then, by calling itself, the tables its link and relation columns refer to.
// Tables already open are found first and not opened again, which also ends the recursion when
// tables refer to each other. The result is the handle of the named table, or the engine's code if
// that table fails; a linked table that fails does not change it. The key is a copy because the
// password handler may replace it.
int16_t TDozDatabase::OpenTableWithLinks(const String& tableName, String key, uint16_t flags, bool force) {
  TBusy busy(this);
  int16_t relation = doz::DozSessFindRltnHdl(FSessionHdl, tableName.c_str());
  if (relation <= 0) {
    bool retriedSlots = false;
    for (;;) {
      relation = doz::DozSessOpenTable(FSessionHdl, tableName.c_str(), key.c_str(), flags, true, force);
      // Cached tables are closed once to make room; the flag keeps a lasting shortage from looping
      // forever.
      if (relation == -2 && !retriedSlots) {
        retriedSlots = true;
        CloseCachedTables();
        continue;
      }
      // The handler starts with an empty key and is asked again after each wrong one, until it no
      // longer wants a retry. The engine's code is then returned.
      if (relation == -12 && OnPassword) {
        key.clear();
        bool retry = false;
        OnPassword(this, tableName, key, retry);
        if (retry) continue;
      }
      break;
    }
    if (relation <= 0) return relation;
  }
  // The field definitions are read through a cursor, so a temporary one is made. If that fails,
  // the links are skipped, but the table itself is open and its handle is returned.
  const int16_t temp = doz::DozTableCreate(relation, u"CheckRelationOpen_Temp");
  if (temp <= 0) return relation;
  try {
    String directory, base, ext;
    doz::SplitFileName(tableName, directory, base, ext);
    const int16_t count = doz::DozTableGetNumFields(temp);
    auto spec = std::make_unique<doz::TDozFieldSpec>();
    for (int16_t i = 1; i <= count; ++i) {
      *spec = doz::TDozFieldSpec{};
      doz::DozTableGetFieldSpec(temp, i, *spec);
      // 10 and 12 are the engine codes of dtLink and dtRelation. Engine fields are counted from 1.
      if (spec->FldType != 10 && spec->FldType != 12) continue;
      // A linked table is looked for in the directory of the table that refers to it.
      const String target = directory + String(spec->SelectOrLink);
      if (doz::DozSessFindRltnHdl(FSessionHdl, target.c_str()) <= 0)
        OpenTableWithLinks(target, key, flags, force);
    }
  } catch (...) {
    doz::DozTableDelete(temp);
    throw;
  }
  doz::DozTableDelete(temp);
  return relation;
}

int16_t TDozDatabase::OpenTable(const String& tableName, const String& key, bool exclusive,
                                TDozAccessRights accessRights, TDozFlushMode flushMode) {
  CheckConnected();
  const int16_t relation = OpenTableWithLinks(tableName, key, GetTableOpenFlags(exclusive, accessRights, flushMode));
  // Zero is a failure without a code of its own and is reported as -1.
  if (relation <= 0)
    RaiseFor(rtl::Format(u"Opening table \"%s\"", {tableName}), relation == 0 ? int16_t{-1} : relation);
  return relation;
}

void TDozDatabase::AddTable(const String& tableName) {
  const int16_t result = doz::DozSessAddTable(FSessionHdl, tableName.c_str());
  if (result < 0) RaiseFor(u"Adding table", result);
}

void TDozDatabase::RemoveTable(const String& tableName) {
  const int16_t result = doz::DozSessRemoveTable(FSessionHdl, tableName.c_str());
  if (result < 0) RaiseFor(u"Removing table", result);
}

void TDozDatabase::CloseCachedTables() {
  CheckConnected();
  const int16_t result = doz::DozSessCloseUnneededTables(FSessionHdl);
  if (result < 0) RaiseFor(u"Closing tables", result);
}

// Leaves the connection as it was found: a closed database is opened for the step and closed again
// whether the step returns or throws, and one already open stays open.
void TDozDatabase::ConnectForCall(const std::function<void()>& step) {
  TBusy busy(this);
  const bool wasConnected = Connected();
  if (!wasConnected) DoConnect();
  try {
    step();
  } catch (...) {
    if (!wasConnected) DoDisconnect();
    throw;
  }
  if (!wasConnected) DoDisconnect();
}

void TDozDatabase::GetTableNames(rtl::TStringList& list, bool systemTables) {
  list.Clear();
  // A request for system tables gives an empty list without connecting.
  if (systemTables) return;
  ConnectForCall([&] {
    // The extra zero element ends the text even when the engine fills the whole length it was
    // given.
    std::vector<char16_t> buffer(kTableNamesMax + 1, 0);
    doz::DozSessGetTableNames(FSessionHdl, buffer.data(), kTableNamesMax);
    String names(buffer.data());
    // The engine separates names by semicolons, while the list splits at commas: "a;b" becomes
    // "a,b" and so two entries.
    std::replace(names.begin(), names.end(), u';', u',');
    list.SetCommaText(names);
  });
}

std::unique_ptr<rtl::TStringList> TDozDatabase::CreateTableNameList() {
  auto list = std::make_unique<rtl::TStringList>();
  GetTableNames(*list, false);
  return list;
}

// ======== databases as a whole ========

void TDozDatabase::CreateDatabase() {
  CheckNotConnected(SDozNameWhileConnected);
  // Works in a session of its own that never reaches FSessionHdl, so the component stays
  // disconnected.
  const int16_t session = doz::DozSessCreate(FLocation.c_str());
  if (session < 0) RaiseDozErrorFmt(-1, u"Establishing session \"%s\"", {FLocation}, session);
  const int16_t result = doz::DozSessCreateDatabase(session, static_cast<int16_t>(FDatabaseType), FLocation.c_str(),
                                                    static_cast<int16_t>(ManagementLevel),
                                                    static_cast<int16_t>(EncryptionMethod), Password.c_str());
  if (result < 0) {
    // The error is raised while the session still exists, since its text is built from it; the
    // handler then deletes the session before passing the exception on.
    try {
      RaiseDozErrorFmt(session, u"Creating database \"%s\"", {FLocation}, result);
    } catch (...) {
      doz::DozSessDelete(session);
      throw;
    }
  }
  doz::DozSessDelete(session);
}

void TDozDatabase::DeleteDatabase() {
  CheckNotConnected(SDozNameWhileConnected);
  const int16_t session = doz::DozSessCreate(FLocation.c_str());
  if (session < 0) RaiseDozErrorFmt(-1, u"Establishing session \"%s\"", {FLocation}, session);
  // Uses a short-lived session in the same way as CreateDatabase, with the same order of raising
  // and deleting on failure.
  const int16_t result = doz::DozSessDeleteDatabase(session, FLocation.c_str(), Password.c_str());
  if (result < 0) {
    try {
      RaiseDozErrorFmt(session, u"Deleting database \"%s\"", {FLocation}, result);
    } catch (...) {
      doz::DozSessDelete(session);
      throw;
    }
  }
  doz::DozSessDelete(session);
}

// ======== datasets and transactions ========

void TDozDatabase::CloseDataSets() {
  TBusy busy(this);
  // Runs backwards because closing may take datasets off the list, and the test below covers
  // handlers that remove several at once. With five datasets, if closing index 4 leaves two,
  // indexes 3 and 2 are skipped and 1 comes next.
  for (int i = DataSetCount(); i-- > 0;) {
    if (i >= DataSetCount()) continue;
    TDataSet* dataSet = DataSets(i);
    if (auto* dozSet = dynamic_cast<TDozDataSet*>(dataSet)) dozSet->ReleaseKeptResults();
    dataSet->Close();
  }
}

void TDozDatabase::RefreshDataSets() {
  TBusy busy(this);
  CheckConnected();
  doz::DozSessRegisterModifications(FSessionHdl);
  for (int i = 0; i < DataSetCount(); ++i) {
    auto* ds = dynamic_cast<TDozDataSet*>(DataSets(i));
    // Datasets in the middle of an edit or insert are passed over, so the user's pending record is
    // not disturbed.
    if (ds == nullptr || !ds->Active() || ds->State() != dsBrowse) continue;
    // Only a positive result makes the dataset renew its view.
    if (doz::DozTableRefresh(ds->Handle(), true) > 0) ds->RefreshAfterChange();
  }
}

void TDozDatabase::StartTransaction() {
  CheckConnected();
  const int16_t result = doz::DozSessBeginTransaction(FSessionHdl);
  if (result < 0) RaiseFor(u"Starting transaction", result);
}

void TDozDatabase::Commit() {
  CheckConnected();
  const int16_t result = doz::DozSessEndTransaction(FSessionHdl);
  if (result < 0) RaiseFor(u"Committing transaction", result);
}

void TDozDatabase::Rollback() {
  CheckConnected();
  const int16_t result = doz::DozSessCancelTransaction(FSessionHdl);
  if (result < 0) RaiseFor(u"Rolling-back transaction", result);
}

bool TDozDatabase::InTransaction() {
  // Without a connection the answer is simply false, where the other transaction calls raise.
  if (!Connected()) return false;
  const int16_t result = doz::DozSessInTransaction(FSessionHdl);
  if (result < 0) RaiseFor(u"Checking transaction state", result);
  return result > 0;
}

void TDozDatabase::Compress() {
  CheckConnected();
  const int16_t result = doz::DozSessCompressDatabase(FSessionHdl);
  if (result < 0) RaiseFor(u"Compressing database", result);
}

void TDozDatabase::Backup(const String& targetLocation, TDozDatabaseType databaseType) {
  const int16_t result = doz::DozSessBackupDatabase(FSessionHdl, static_cast<int16_t>(databaseType),
                                                    targetLocation.c_str());
  if (result < 0) RaiseDozErrorFmt(FSessionHdl, u"Backing up database %s", {FLocation}, result);
}

void TDozDatabase::Check(TDozDataSet* checkTable, TDozTable& resultTable) {
  CheckConnected();
  // Closed first, because the component is about to be pointed at another table and may still show
  // an earlier result.
  resultTable.Close();
  // Without a table to check, relation 0 is passed to the engine.
  const int16_t relation = checkTable ? doz::DozTableGetRltnHdl(checkTable->Handle()) : int16_t{0};
  int16_t result;
  {
    TProgressScope progress(checkTable);
    result = doz::DozSessCheckTable(FSessionHdl, relation, [](int32_t done, int32_t total) -> int16_t {
      return ProgressCallback(done, total);
    });
  }
  // A positive result is a cursor on the table of findings, so zero means that none was produced
  // and is reported as -100.
  if (result <= 0) RaiseFor(u"Checking database", result == 0 ? int16_t{-100} : result);
  doz::TDozTableInfo info{};
  doz::DozRltnGetTableInfo(doz::DozTableGetRltnHdl(result), info);
  // The component finds the findings by file name, read from the engine's cursor. That cursor is
  // deleted only after the open has been tried, on success and on failure alike.
  resultTable.SetTableName(String(info.FileName));
  try {
    resultTable.Open();
  } catch (...) {
    doz::DozTableDelete(result);
    throw;
  }
  doz::DozTableDelete(result);  // the result table component reads through its own cursor
}

void TDozDatabase::GetPropertyDescriptions(rtl::TStringList* propDescr) const {
  if (propDescr == nullptr) return;
  static constexpr const char16_t* kProperties[] = {
      u"AutoDatabaseName", u"Connected",   u"DatabaseName", u"Location",       u"PrivateDir",
      u"Exclusive",        u"ReadOnly",    u"DatabaseType", u"FlushMode",      u"IndexPageSize",
      u"BlobBlockSize",    u"AfterConnect", u"BeforeConnect", u"AfterDisconnect", u"BeforeDisconnect",
      u"OnPassword"};
  for (const char16_t* property : kProperties) {
    // Entries have the form name=value, such as "TDozDataBase.DatabaseName=Name der Datenbank";
    // the other properties get a plain X.
    const String value = String(property) == u"DatabaseName" ? String(u"Name der Datenbank") : String(u"X");
    propDescr->Add(String(u"TDozDataBase.") + property + u"=" + value);
  }
}

// ======== callbacks ========

int32_t TDozDatabase::DatabasePasswordCallback(int16_t session, const char16_t* tableName, char16_t* key) {
  // The engine passes just a session number, so the database is looked up by it. The lock covers
  // the search alone and is released before the handler runs, as a handler may take its time or
  // use the list itself. The result is 0 when a key was supplied and 1 when there is no database,
  // no handler or no wish to retry.
  TDozDatabase* found = nullptr;
  {
    TListLock lock;
    for (int i = 0; i < DatabaseCount() && found == nullptr; ++i)
      if (gDatabaseList->GetItem(i)->FSessionHdl == session) found = gDatabaseList->GetItem(i);
  }
  if (found == nullptr || !found->OnPassword) return 1;
  String text;
  bool retry = false;
  found->OnPassword(nullptr, String(tableName ? tableName : u""), text, retry);
  if (!retry) return 1;
  // At most 80 characters of the key are handed back.
  doz::StrPLCopyW(key, text, 80);
  return 0;
}

// Passes a record's move on to the dataset that reads through the given cursor. The list stays
// locked throughout, RecordMoved included, so that no database can leave it meanwhile.
void TDozDatabase::TableChangeCallback(int16_t session, int16_t table, int32_t deletedRecNo,
                                       int32_t movedRecNo) {
  TListLock lock;
  for (int i = 0; i < DatabaseCount(); ++i) {
    TDozDatabase* db = gDatabaseList->GetItem(i);
    if (db->FSessionHdl != session) continue;
    for (int d = 0; d < db->DataSetCount(); ++d) {
      auto* ds = dynamic_cast<TDozDataSet*>(db->DataSets(d));
      if (ds != nullptr && ds->Handle() == table) {
        ds->RecordMoved(deletedRecNo, movedRecNo);
        // One dataset per cursor is enough; this ends the inner search only.
        break;
      }
    }
  }
}

}  // namespace components
