// DozCatalog: the open database of a local session — the registry of the relations the session
// has open, each under a relation index 1..254, with the catalog's own accessor of each (the
// default accessor set), the link model between them, their entries in the process-wide
// relation handle table and a background thread that lets the open tables give back idle locks.
// Tables are found or opened here by name and addressed by relation index inside the engine.
// Also the group helpers over several relations: read and write access taken and given back in
// one call, column and enumeration-value lookup, derived relation sets.
//
// The owning session's thread calls every operation. The unlock thread runs beside it and
// touches only the base tables it reaches under the relation-list lock, which registering and
// unregistering take too. Results follow the engine rule: 0 or a positive number (a relation
// index), else the negated engine error number recorded as the session's last error.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozAdlModel.h"
#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwContainers.h"
#include "engine/storage/DozRelation.h"
#include "platform/runtime/StringList.h"

namespace doz {

enum TDozManagementLevel : uint8_t { tmlUnmanaged, tmlManaged };

// A chain of 3-byte entries: a relation handle (8 bits), then a column number (16 bits).
using TDirektChain = std::vector<uint8_t>;

// What the catalog hands to seams that later issues fill: generated system tables of an
// unmanaged database, registering a new table in a managed database's system tables, the
// referential-integrity handlers, deleting a temporary table. Each may be empty.
struct TDozCatalogHooks {
  // Opens the generated system table of that name; its relation index or a negative result.
  std::function<TDozRltnIdx(const String& TableName)> OpenSystemTable;
  std::function<int16_t(TDozRltnIdx RltnIdx)> RegisterTable;
  std::function<void(TDozRelation& Relation)> InstallIntegrityHandlers;
  // Deletes a temporary table by index (its files and its registration); 0 or an error.
  std::function<int16_t(TDozRltnIdx RltnIdx, bool WithRelFields)> DeleteTemporaryTable;
};

// The files of a temporary table (named by the engine, with a random part, in the private
// directory, where no other process opens them) are the process's private files
// (os::AddPrivateNamePrefix): looked up as spelt, never by a listing of their directory, and
// locked without companion lock files, from Begin before the table is made until End after its
// files are deleted. `TableFileName` is the table's data file; its directory and base name start
// every file name of the table. End for a name never begun does nothing.
void BeginPrivateTemporaryFiles(const String& TableFileName);
void EndPrivateTemporaryFiles(const String& TableFileName);

// The names of the generated system tables (part of the interface).
extern const std::array<const char16_t*, 8> kSystemTableNames;

// Relation slots of a catalog (part of the interface): index i lives in slot i - 1.
constexpr int32_t kCatalogSlots = 256;
// The cache share a new catalog registers at the page manager, in KB.
constexpr int32_t kDefaultCatalogCacheSize = 40960;

class TDozCatalog : public IDozCatalog {
 public:
  explicit TDozCatalog(TDozServices& Services);
  // Closes an open catalog (stopping its thread), then frees the link model, the accessor set
  // and the relations.
  ~TDozCatalog() override;
  TDozCatalog(const TDozCatalog&) = delete;
  TDozCatalog& operator=(const TDozCatalog&) = delete;

  // ---- settings (before Open) ----
  const String& Location() const { return FLocation; }
  void SetLocation(const String& Value) { FLocation = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool SharedReadOnly() const { return FSharedReadOnly; }
  void SetSharedReadOnly(bool Value) { FSharedReadOnly = Value; }
  bool DeepFlush() const { return FDeepFlush; }
  void SetDeepFlush(bool Value) { FDeepFlush = Value; }
  void SetKey(const String& Value) { FKey = Value; }
  // FKey while closed; while open the key of relation 1 of a managed database, else empty.
  String GetKey();
  int32_t CacheSize() const { return FCacheSize; }
  void SetCacheSize(int32_t Value) { FCacheSize = Value; }
  TDozManagementLevel DbManagementLevel() const { return FManagementLevel; }
  // temNone for an unmanaged database; else relation 1's method (temNone for temDefault).
  TDozEncryptionMethod GetDbEncryptionMethod();
  char16_t GetDecimalChar() const { return FServices.DecimalChar(); }
  void SetDecimalChar(char16_t Value) { FServices.SetDecimalChar(Value); }
  TDozServices& Services() const { return FServices; }
  int16_t Handle() const { return FServices.SessionHdl(); }
  bool IsSingleFile() const { return FServices.DatabaseType() == dbtSingleFile; }
  TDozAccessorSet& AccessorSet() { return *FAccessorSet; }
  TDozAdlModel& AdlModel() { return *FAdlModel; }
  const TDozRltnIdxSet& LegalFiles() const { return FLegalFiles; }
  TDozCatalogHooks Hooks;

  // ---- opening and closing ----
  // Opens the managed database's system tables (raising EDozEngine 9999 when they fail),
  // registers at the page manager and starts the unlock thread.
  void Open();
  // Stops and joins the unlock thread, closes every relation, unregisters from the page
  // manager; the 256 slots stay, empty, so that the catalog can be opened again.
  void Close();
  bool IsOpen() const { return FRelationListSync != nullptr; }

  // ---- registry ----
  // The lowest free index (closing unneeded tables when none is free); -94 when none.
  TDozRltnIdx AddRelation(std::unique_ptr<TDozRelation> Relation);
  void PutRelation(TDozRltnIdx RltnIdx, std::unique_ptr<TDozRelation> Relation);
  void FreeRelation(TDozRltnIdx RltnIdx);
  TDozRelation* GetRelation(TDozRltnIdx RltnIdx) override;
  // The indexes that name a relation, ascending: a walk over the relations without a look at
  // every empty slot (the integrity rules look for a parent's children at every write).
  const std::vector<TDozRltnIdx>& RegisteredRltnIdxs() const { return FRegistered; }
  bool IsValidRltnIdx(TDozRltnIdx RltnIdx);
  bool IsActiveRltnIdx(TDozRltnIdx RltnIdx);
  TDozRltnIdx GetFreeRltnIdx();
  TDozRltnIdx GetMaxRltnIdx();
  int32_t GetRelationCount();
  TDozRltnIdx FindRltnIdx(const String& RelationName);
  TDozRelation* FindRelation(const String& RelationName);
  int16_t CalcRltnHdl(TDozRltnIdx RltnIdx) const;
  static TDozRltnIdx GetRltnIdx(int16_t RltnHdl) { return TRelationList::GetRltnIdx(RltnHdl); }
  TDozRltnIdxSet GetCurrentRltnSet();
  static bool IsTableNameEqual(const String& TableName1, const String& TableName2);
  String CalcTemporaryTableName(const String& BaseName);
  TDozAccessor* GetAccessor(TDozRltnIdx RltnIdx) { return FAccessorSet->GetAccessor(RltnIdx); }
  std::unique_ptr<IDozRecordAccessor> CreateAccessor(TDozRelation& Relation,
                                                     const String& Tag) override;
  void LockRelationList() { FRelationListSync->Enter(); }
  void UnlockRelationList() { FRelationListSync->Leave(); }

  // ---- table files and opening ----
  String CalcTableFileName(const String& FileName, int16_t Level, bool IsRelFile);
  // Whether the table's data file exists (no extension: ".tdbt" or ".dat"); a table that a
  // crash left as its restructuring's whole work table is finished first (FinishRestructure).
  bool ExistsTable(const String& TablePath);
  void GetTableNames(rtl::TStringList& TableNames);
  // Opens the table at TableName (a bare name means the table of that name in Location(); no
  // extension: ".dat" before ".tdbt"). Its relation index or a negative error.
  TDozRltnIdx OpenTable(const String& TableName, const String& Key, uint16_t Rights,
                        bool WithRelTables, bool Force, bool Internal) override;
  // Opens a work table that nothing relies on until its deferred syncs end (a restructuring's
  // copy), for every access and exclusively, with its relation tables: its syncs are deferred
  // from before its first set-up, so the indexes that set-up builds are synced with the rest at
  // their end, and so are the files and names its making wrote (it was made without syncs).
  TDozRltnIdx OpenWorkTable(const String& TableName, const String& Key);
  // The index of an open table of that name, else OpenTable (read-only after -37 unless
  // MustBeWritable; asking the password callback while the key is refused).
  TDozRltnIdx TryOpenTable(const String& TableName, const String& Key, uint16_t Rights,
                           bool WithRelTables, bool MustBeWritable) override;
  TDozRltnIdx AddTable(const String& TableFileName, const String& Key, uint16_t Rights, bool Force);
  // An alias of Base under Name, registered with its own accessor; its index or an error.
  TDozRltnIdx OpenVirtualRelation(const String& Name, TDozRelation& Base);
  // Opens a registered, closed relation again (and the relation tables of its relation
  // columns); on failure the relations not valid before are closed. 0 or an error.
  int16_t ReopenRelation(TDozRltnIdx RltnIdx, bool WithoutAccessor, bool Force);
  void OpenAllTables();
  int16_t OpenRelTables(TDozRltnIdx RltnIdx);

  // ---- closing and link resolution ----
  int16_t IsRelationUnused(TDozRltnIdx RltnIdx);
  int16_t TryCloseRelation(TDozRltnIdx RltnIdx, bool WithRelFields, bool Remove);
  int16_t CloseRelation(TDozRltnIdx RltnIdx, bool WithRelFields, bool Remove);
  void CloseRelations(TDozRltnIdxSet Relations);
  void CloseUnneededTables(bool TemporaryOnly, bool IncludeSystem);
  void CheckFiles(TDozRltnIdx Ab);
  void UncheckFiles(TDozRltnIdx Ab);

  // ---- children of parents (referential integrity) ----
  // Whether the tables whose foreign keys name Parent were opened beside it (OpenChildTables)
  // since the open base tables last changed: opening, closing or freeing one forgets it for
  // every parent, as a child may have come or gone.
  bool ChildTablesOpen(TDozRltnIdx Parent) const { return RltnIdxInSet(FChildTablesOpen, Parent); }
  void SetChildTablesOpen(TDozRltnIdx Parent) { IncludeRltnIdx(FChildTablesOpen, Parent); }

  // ---- groups of relations ----
  // Take access on every entry up to the first negative one (0 entries passed over); on a
  // failure the access already taken is given back, last first, and the failure answered.
  int16_t AcquireReadLocks(const TDozRltnIdxVector& Relations);
  int16_t AcquireWriteLocks(const TDozRltnIdxVector& Relations);
  int16_t ReleaseReadLocks(const TDozRltnIdxVector& Relations);
  int16_t ReleaseWriteLocks(const TDozRltnIdxVector& Relations);
  // The same over a set in ascending order.
  int16_t WaitReadFiles(const TDozRltnIdxSet& Relations) override;
  int16_t WaitWriteFiles(const TDozRltnIdxSet& Relations);
  // Give back access on every member, also after a failure; the first failure is answered.
  int16_t EndReadFiles(const TDozRltnIdxSet& Relations) override;
  int16_t EndWriteFiles(const TDozRltnIdxSet& Relations);
  // "Table.Column" or a column of the first relation of the set that has one.
  bool FindField(const String& FieldName, const TDozRltnIdxSet& RltnIdxSet, bool CaseSensitive,
                 TDozRltnIdx& RltnIdx, int16_t& FieldNo);
  int32_t GetEnumValue(const String& Name, const TDozRltnIdxSet& AllowedRltnIdxs,
                       TDozRltnIdx PrimaryRltnIdx);
  TDozRltnIdxSet LinkedRltnSet(const TDozRltnIdxSet& RltnSet);
  TDozRltnIdxSet AllFiles(TDozAdlModel& AdlModel, const TDozRltnIdxSet& FW);
  bool TestFiles(const TDozRltnIdxSet& fs) const { return fs == FLegalFiles; }
  bool TestChain(const TDirektChain& Chain, int16_t a);
  int32_t CountVirtualRelations(TDozRltnIdx RltnIdx);

  // ---- link texts ----
  // "Left[index]=Right[index]" split into its four parts; 0 or the scanner's error.
  int16_t SplitLink(const String& EquateJoin, String& LeftTableName, String& RightTableName,
                    String& LeftIndexText, String& RightIndexText);
  int16_t ParseLink(const String& EquateJoin, TDozRltnIdx& LeftRltnIdx, TDozRltnIdx& RightRltnIdx,
                    std::unique_ptr<TDozSortDef>& LeftIndexDef,
                    std::unique_ptr<TDozSortDef>& RightIndexDef);
  static String ComposeLink(const String& LeftTableName, const String& RightTableName,
                            const String& LeftColumnName, const String& RightColumnName);

 private:
  int16_t RecordError(int16_t Code, std::initializer_list<FormatArg> Args = {});
  // OpenTable; with DeferSyncs, the table's syncs are deferred before its set-up.
  TDozRltnIdx OpenTableDeferring(const String& TableName, const String& Key, uint16_t Rights,
                                 bool WithRelTables, bool Force, bool Internal, bool DeferSyncs);
  void AddDefaultAccessor(TDozRltnIdx RltnIdx, const String& Name, bool MoveFirst);
  void RegisterRelation(TDozRltnIdx RltnIdx, std::unique_ptr<TDozRelation> Relation);
  TDozRltnIdx LinkTarget(TDozRltnIdx RltnIdx, const String& LinkedTable);
  void RunUnlockThread();
  int16_t EndFiles(const TDozRltnIdxSet& Relations, bool Write);
  int16_t WaitFiles(const TDozRltnIdxSet& Relations, bool Write);
  int16_t AcquireLocks(const TDozRltnIdxVector& Relations, bool Write);

  String FLocation;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FSharedReadOnly = false;
  String FKey;
  int32_t FCacheSize = kDefaultCatalogCacheSize;
  TDozManagementLevel FManagementLevel = tmlUnmanaged;
  bool FDeepFlush = false;
  TDozServices& FServices;
  std::vector<std::unique_ptr<TDozRelation>> FRelations;  // slot i - 1 for index i
  std::vector<TDozRltnIdx> FRegistered;                   // the indexes of FRelations' full slots
  std::unique_ptr<TDozAccessorSet> FAccessorSet;
  std::unique_ptr<TDozAdlModel> FAdlModel;
  std::unique_ptr<TdwCriticalSection> FRelationListSync;  // exists exactly while open
  std::atomic<bool> FStopUnlockThread{false};
  std::mutex FUnlockWakeMutex;               // with FUnlockWake: Close wakes the thread at once
  std::condition_variable FUnlockWake;
  std::thread FUnlockThread;
  TDozRltnIdxSet FLegalFiles;
  TDozRltnIdxSet FChildTablesOpen;  // the parents whose children are open (ChildTablesOpen)
};

}  // namespace doz
