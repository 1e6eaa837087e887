// DozDatabase: TDozDatabase, the component that stands for one open database of the engine. It
// owns one engine session: connecting creates the session on Location, gives it its parameters
// and opens the database; disconnecting closes the datasets that use it, closes the database
// and deletes the session. Datasets find their database by DatabaseName in the process-wide
// database list, or get an automatic database made for them that frees itself after its last
// client. The component also offers the session-wide operations: transactions, compression,
// backup, creating and deleting a database, opening and adding tables by name, and the answers
// to the engine's requests for table keys.
//
// The database list is created and freed by the engine's start-up step for the data-access
// components (RegisterComponentsStartupStep); searching it takes its lock for the whole search.
// The engine's two callbacks (table keys, moved records) come on the calling thread from inside
// engine calls and take that lock again (it is re-entrant).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "components/DozDefCollections.h"
#include "engine/foundation/dwContainers.h"
#include "platform/data/Connection.h"
#include "platform/data/Params.h"
#include "platform/runtime/StringList.h"

namespace components {

class TDozDataSet;

enum TDozFlushMode { tfmDefault, tfmSecure, tfmFast };
enum TDozDatabaseType { dbtDirectory, dbtSingleFile };
enum TDozManagementLevel { tmlUnmanaged, tmlManaged };
// In the engine's order (passed through as numbers).
enum TDozEncryptionMethod {
  temDefault, temNone, temProtection, temClassic, temFastEncrypt, temBlowfish, temRijndael
};
enum TDozTransIsolation { ttiDirtyRead, ttiReadCommitted, ttiRepeatableRead };
enum TDozAccessRight { tarAppend, tarEdit, tarDelete, tarIndex };
using TDozAccessRights = data::TSet<TDozAccessRight>;
constexpr TDozAccessRights kAllAccessRights{tarAppend, tarEdit, tarDelete, tarIndex};

// Asked for a table's key: sender (nullptr when the engine asks during a call), table name, the
// key (in and out), and whether to try again with it (in and out).
class TDozDatabase;
using TDozPasswordEvent =
    std::function<void(TDozDatabase* sender, const String& tableName, String& key, bool& retry)>;

// ---- framework error texts of the component (part of the interface) ----
inline constexpr char16_t SDozLocationWhileOpen[] = u"Cannot change location while database is open";
inline constexpr char16_t SDozPrivateDirWhileOpen[] =
    u"Cannot change private directory while database is open";
inline constexpr char16_t SDozNameWhileConnected[] = u"Cannot change the database name when connected";
inline constexpr char16_t SDozDisconnected[] = u"Cannot perform this action on a disconnected database";
inline constexpr char16_t SDozDuplicateDatabaseName[] = u"Duplicate database name: \"%s\"";
inline constexpr char16_t SDozDatabaseNameNotUnique[] = u"Database name \"%s\" is not unique";
inline constexpr char16_t SDozAutoSessionName[] =
    u"Cannot enable AutoSessionName property with more than one session on a form or data-module";

class TDozDatabase : public data::TCustomConnection {
 public:
  // Defaults: IndexPageSize 4096, BlobBlockSize 512, CacheSizeKB 40960, LockingTimeout 20000,
  // AutoCreateIndexes on, the rest off or empty. Joins the database list.
  explicit TDozDatabase(rtl::TComponent* owner = nullptr);
  // Disconnects, leaves the database list.
  ~TDozDatabase() override;

  // ---- identity and location ----
  int16_t Handle() const { return FSessionHdl; }
  const String& DatabaseName() const { return FDatabaseName; }
  // Refused while connected; with AutoDatabaseName the name is made unique at once.
  void SetDatabaseName(const String& value);
  const String& Location() const { return FLocation; }
  void SetLocation(const String& value);  // refused while connected
  const String& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const String& value);  // refused while connected
  TDozDatabaseType DatabaseType() const { return FDatabaseType; }
  void SetDatabaseType(TDozDatabaseType value);  // a change disconnects first
  bool AutoDatabaseName() const { return FAutoDatabaseName; }
  void SetAutoDatabaseName(bool value);
  bool Automatic() const { return FAutomatic; }
  void SetAutomatic() { FAutomatic = true; }
  // An empty DatabaseName takes the component's name.
  void SetName(const String& name) override;
  // After the component was read from a form: an AutoDatabaseName is handed to the datasets.
  void Loaded();

  // ---- how the database is opened ----
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);  // a change disconnects first
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);  // disconnects first, also without a change
  bool SharedReadOnly() const { return FSharedReadOnly; }
  void SetSharedReadOnly(bool value);  // a change disconnects first
  TDozFlushMode FlushMode = tfmDefault;
  String ConnectionName;
  uint32_t ConnectionId() const { return FConnectionId; }
  String UserName, Password;
  int32_t CacheSizeKB = 40960;
  int32_t LockingTimeout = 20000;
  // 0: the engine's default, taken at connection.
  int32_t ServerTimeout = 0;
  TDozManagementLevel ManagementLevel = tmlUnmanaged;
  TDozEncryptionMethod EncryptionMethod = temDefault;
  TDozTransIsolation TransIsolation = ttiReadCommitted;  // stored only

  // ---- session settings (passed on at once while connected) ----
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool CaretSwitch() const { return FCaretSwitch; }
  void SetCaretSwitch(bool value);
  bool AutoCreateIndexes() const { return FAutoCreateIndexes; }
  void SetAutoCreateIndexes(bool value);
  int32_t IndexPageSize() const { return FIndexPageSize; }
  void SetIndexPageSize(int32_t value);
  int32_t BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobBlockSize(int32_t value);
  int32_t LogLevel() const { return FLogLevel; }
  void SetLogLevel(int32_t value);
  TDozBaseTableDefs& TableDefs() { return *FTableDefs; }
  TDozPasswordEvent OnPassword;

  // ---- databases as a whole (a session of their own, deleted again) ----
  void CreateDatabase();
  void DeleteDatabase();

  // ---- tables (require a connection) ----
  // Opens the table with its link targets; its relation handle.
  int16_t OpenTable(const String& tableName, const String& key, bool exclusive,
                    TDozAccessRights accessRights, TDozFlushMode flushMode);
  void AddTable(const String& tableName);
  void RemoveTable(const String& tableName);
  void CloseCachedTables();
  // The open-flags word of DozSessOpenTable: 0xF8F0, the rights, 0x100 exclusive, 0x200 secure.
  uint16_t GetTableOpenFlags(bool exclusive, TDozAccessRights accessRights, TDozFlushMode flushMode) const;
  // The relation handle (already open, or opened now with every table its link and relation
  // columns refer to), or the negative interface code. -2 closes unused tables and tries once
  // more; -12 asks OnPassword while it sets retry. `force` opens even what the engine would
  // refuse (the table component's tomForce).
  int16_t OpenTableWithLinks(const String& tableName, String key, uint16_t flags, bool force = false);
  // Switches the edit locks of the open table of that name.
  void SetTableProperties(const String& tableName, bool useEditLocks);
  // Without SystemTables the database's table names (connecting for the call when needed);
  // with it the list is only cleared.
  void GetTableNames(rtl::TStringList& list, bool systemTables);
  std::unique_ptr<rtl::TStringList> CreateTableNameList();

  // ---- datasets and transactions ----
  void CloseDataSets();
  void RefreshDataSets();
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction();
  void Compress();
  void Backup(const String& targetLocation, TDozDatabaseType databaseType);
  // Checks checkTable's table (the whole database for nullptr), reporting progress to it, and
  // opens resultTable on the check's result table.
  void Check(TDozDataSet* checkTable, class TDozTable& resultTable);
  void GetPropertyDescriptions(rtl::TStringList* propDescr) const;
  // Runs SQL without a result set through a query of its own (params: values by name, or
  // none); the rows it affected.
  int32_t Execute(const String& sql, const data::TParams* params = nullptr);

  // ---- the database list ----
  // The index in the list of the one database other than `except` whose DatabaseName equals
  // `name` without regard to case; -1 when none; raises when two match.
  static int FindDatabaseIndex(const String& name, const TDozDatabase* except = nullptr);
  // The database at that index of the list.
  static TDozDatabase* DatabaseAt(int index);
  static int DatabaseCount();

  // Connecting and disconnecting run as one of the database's own operations: an automatic
  // database that loses its last client meanwhile is freed when they end.
  void SetConnected(bool value) override;

  // ---- clients ----
  void RegisterClient(rtl::TComponent* client, data::TConnectChangeEvent onChange = nullptr) override;
  // An automatic database frees itself after its last client; while one of its own operations
  // runs, when that operation ends.
  void UnRegisterClient(rtl::TComponent* client) override;

  // The engine's callbacks.
  static int32_t DatabasePasswordCallback(int16_t session, const char16_t* tableName, char16_t* key);
  static void TableChangeCallback(int16_t session, int16_t table, int32_t deletedRecNo, int32_t movedRecNo);

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FSessionHdl > 0; }

 private:
  // Keeps an automatic database alive while one of its operations runs; the outermost frees it
  // when it lost its last client meanwhile. Declare it first in a member, so it ends last.
  class TBusy {
   public:
    explicit TBusy(TDozDatabase* database) : FDatabase(database) { ++FDatabase->FBusy; }
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

   private:
    TDozDatabase* FDatabase;
  };
  void CheckConnected() const;
  void CheckNotConnected(const char16_t* message) const;
  void DisconnectFirst();
  void ApplySettings();
  void ApplySystemSettings();
  void OpenDatabase();
  void DeleteSession();
  void ConnectForCall(const std::function<void()>& step);
  void MakeUniqueDatabaseName();
  void PropagateDatabaseName();
  [[noreturn]] void RaiseFor(const String& text, int16_t code) const;

  int16_t FSessionHdl = 0;
  bool FAutomatic = false;
  uint32_t FConnectionId = 0;
  String FPrivateDir;
  String FDatabaseName;
  int32_t FSessionNumber = 0;
  String FLocation;
  bool FExclusive = false, FReadOnly = false, FCaseSensitive = false, FCaretSwitch = false;
  bool FAutoCreateIndexes = true;
  bool FSharedReadOnly = false;
  TDozDatabaseType FDatabaseType = dbtDirectory;
  bool FAutoDatabaseName = false;
  int32_t FBlobBlockSize = 512, FIndexPageSize = 4096;
  int32_t FLogLevel = 0;
  std::unique_ptr<TDozBaseTableDefs> FTableDefs;
  int FBusy = 0;
  bool FFreePending = false;
};

// ---- the database list (engine start-up step of the data-access components) ----
using TDozDatabaseList = doz::TdwSynchronizedObjectList<TDozDatabase>;
// Creates the list (not owning: the components free themselves) / frees it.
void InitDatabaseList();
void FreeDatabaseList();
// The list; nullptr before start-up and after shutdown.
TDozDatabaseList* DatabaseList();
// Registers InitDatabaseList / FreeDatabaseList in the engine's start-up. Call before
// EngineStartup.
void RegisterComponentsStartupStep();

}  // namespace components
