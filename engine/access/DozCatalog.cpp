// DozCatalog: the registry, opening and closing of tables, link resolution and the unlock
// thread. The group helpers are in DozCatalogGroups.cpp.
#include "engine/access/DozCatalog.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozAliasRelation.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozBaseTableLocks.h"
#include "engine/storage/DozPageMan.h"
#include "platform/os/OsFork.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {

// OpenTableDeferring compares a name with these eight, ignoring case, when an unmanaged catalog
// finds no file for it. Any other name starting with "sys_" does not reach Hooks.OpenSystemTable
// and ends in error 37.
const std::array<const char16_t*, 8> kSystemTableNames = {
    u"sys_UserTables",     u"sys_UserColumns",          u"sys_UserTableConstraints",
    u"sys_UserKeyColumns", u"sys_UserCheckConstraints", u"sys_UserReferentialConstraints",
    u"sys_UserIndexes",    u"sys_UserIndexColumns"};

namespace {

constexpr uint16_t kWriteRights = kRightsAccessMask;

// Holds the relation-list lock while the catalog is open (a closed catalog has none to take).
class TListGuard {
 public:
  // A null section makes the guard do nothing, which the steps of Close rely on once the lock is
  // gone. Guards nest on one thread: AddRelation holds one while CloseUnneededTables may take it
  // again, so the section has to let its owner re-enter.
  explicit TListGuard(TdwCriticalSection* Section) : FSection(Section) {
    if (FSection != nullptr) FSection->Enter();
  }
  ~TListGuard() {
    if (FSection != nullptr) FSection->Leave();
  }
  TListGuard(const TListGuard&) = delete;
  TListGuard& operator=(const TListGuard&) = delete;

 private:
  TdwCriticalSection* FSection;
};

// The first four characters decide, in any case, so "SYS_Log" counts as a system name and "sys"
// does not. GetTableNames leaves such names out, and CloseUnneededTables spares them unless told
// otherwise.
bool IsSystemName(const String& Name) {
  return Name.size() >= 4 && CompareTextFolded(Name.substr(0, 4), u"sys_") == 0;
}

bool HasExtension(const String& Path) {
  String Dir, Base, Ext;
  SplitFileName(Path, Dir, Base, Ext);
  return !Ext.empty();
}

}  // namespace

TDozCatalog::TDozCatalog(TDozServices& Services)
    : FServices(Services),
      FRelations(kCatalogSlots),
      FAccessorSet(std::make_unique<TDozAccessorSet>(*this, true)),
      FAdlModel(std::make_unique<TDozAdlModel>(*this)) {}

TDozCatalog::~TDozCatalog() {
  // Close works through the model and the accessor set, so it has to come before they are
  // released. It returns at once on a catalog that is not open, which is why the relations are
  // reset here as well.
  Close();
  FAdlModel.reset();
  FAccessorSet.reset();
  for (auto& Relation : FRelations) Relation.reset();
  FRegistered.clear();
}

int16_t TDozCatalog::RecordError(int16_t Code, std::initializer_list<FormatArg> Args) {
  // Callers pass the positive number and hand the result on as their own, so it has to be negative
  // for those that test "< 0" or compare with codes such as -37.
  return FServices.SetLastError(Code, Args);
}

String TDozCatalog::GetKey() {
  if (!IsOpen()) return FKey;
  // In a managed catalog relation 1 is sys_UserTables, the first table that Open brings in, and
  // its key stands for the whole database. An open unmanaged catalog has no common key and gives
  // an empty string.
  if (FManagementLevel == tmlManaged)
    if (auto* Table = dynamic_cast<TDozBaseTable*>(GetRelation(1))) return Table->Key();
  return String();
}

TDozEncryptionMethod TDozCatalog::GetDbEncryptionMethod() {
  if (FManagementLevel != tmlManaged) return temNone;
  auto* Table = dynamic_cast<TDozBaseTable*>(GetRelation(1));
  const TDozEncryptionMethod Method = Table != nullptr ? Table->GetEncryptionMethod() : temNone;
  // Callers get a definite answer: temDefault, like a missing relation 1, is reported as temNone.
  return Method == temDefault ? temNone : Method;
}

// ======== opening and closing ========

void TDozCatalog::Open() {
  if (IsOpen()) return;
  FRelationListSync = std::make_unique<TdwCriticalSection>();
  FManagementLevel = tmlUnmanaged;
  TdwFileSystem* Data = FServices.DataFileSystem();
  // Both system tables must exist with the same extension. sys_UserTables.tdbt beside
  // sys_UserColumns.dat, for example, leaves the catalog unmanaged.
  const bool Managed =
      Data != nullptr && ((Data->FileExists(u"sys_UserTables.tdbt") &&
                           Data->FileExists(u"sys_UserColumns.tdbt")) ||
                          (Data->FileExists(u"sys_UserTables.dat") &&
                           Data->FileExists(u"sys_UserColumns.dat")));
  if (Managed) {
    if (TryOpenTable(u"sys_UserTables", FKey, kWriteRights, true, false) < 0)
      throw EDozEngine(9999, String());
    // The level changes between the two opens because GetKey answers with the key of relation 1
    // only at tmlManaged, and the next call passes that key on to sys_UserColumns.
    FManagementLevel = tmlManaged;
    if (OpenTable(u"sys_UserColumns", GetKey(), kWriteRights, true, false, false) < 0)
      throw EDozEngine(9999, String());
    OpenAllTables();
  }
  GetPageManager().RegisterClient(Handle(), FCacheSize);
  // Close leaves this flag set, so it must be cleared before the thread starts; otherwise the
  // thread of a reopened catalog would end at its first wait.
  FStopUnlockThread = false;
  FUnlockThread = std::thread([this] { RunUnlockThread(); });
}

void TDozCatalog::Close() {
  if (!IsOpen()) return;
  {
    std::lock_guard<std::mutex> Wake(FUnlockWakeMutex);
    // The flag changes under the wake mutex so that the thread cannot test it, miss the
    // notification and then go to sleep.
    FStopUnlockThread = true;
  }
  FUnlockWake.notify_all();
  // The thread reads FRelations and the list lock, so it must have ended before either is taken
  // apart. A caller that holds the list lock here could wait forever, since the thread may itself
  // be waiting for that lock.
  if (FUnlockThread.joinable()) FUnlockThread.join();
  // A transaction still open is rolled back in data and indexes together before its tables close.
  if (FServices.IsolationLevel() != tilNone) {
    FServices.SetIsolationLevel(tilNone);
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
      if (auto* Table = dynamic_cast<TDozBaseTable*>(GetRelation(I)); Table && Table->Active())
        Table->UndoModifications();
    // This is a second loop so that every active table is undone before the first write lock is
    // given back. A failing EndWrite ends the inner loop, which would otherwise spin on a lock
    // count that does not fall.
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
      if (auto* Table = dynamic_cast<TDozBaseTable*>(GetRelation(I)); Table && Table->Active())
        while (Table->CountWriteLocks() > 0 && Table->EndWrite() >= 0) {
        }
  }
  CloseRelations(AllRltnIdxSet());
  if (FServices.DataFileSystem() != nullptr) GetPageManager().UnregisterClient(Handle(), FCacheSize);
  // From here on each TListGuard is empty, including those in the FreeRelation calls below. That
  // is possible because the unlock thread has already been joined.
  FRelationListSync.reset();
  FAdlModel->ClearStaticLinks();
  FAccessorSet->Clear();
  // Whatever is still registered (a relation something held) goes with its handle entry.
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (FRelations[static_cast<size_t>(I - 1)] != nullptr) FreeRelation(I);
  for (auto& Relation : FRelations) Relation.reset();
  FRegistered.clear();
  FManagementLevel = tmlUnmanaged;
}

void TDozCatalog::RunUnlockThread() {
  while (true) {
    {
      // The inner scope releases the mutex before the pass begins. Pause locks the same mutex on
      // this thread, and a std::mutex must not be locked twice by its owner.
      std::unique_lock<std::mutex> Wake(FUnlockWakeMutex);
      const auto Stopping = [this] { return FStopUnlockThread.load(); };
      // With a predicate, wait_for returns the predicate's value: false after 5 ms without a stop
      // request, which starts a pass, and true once Close has set the flag, which ends the thread.
      if (FUnlockWake.wait_for(Wake, std::chrono::milliseconds(5), Stopping)) return;
    }
    // A process that forks meanwhile waits for the pass: the child must not inherit a lock of
    // the page manager, a lock file or the file layer that this thread held.
    os::ForkSafeSection Pass;
    // The lock is held for the whole pass, pauses included, so no relation can be registered,
    // freed, opened or closed under the loop by code that takes the guard. Such calls wait until
    // the pass is over.
    TListGuard Guard(FRelationListSync.get());
    const uint32_t Ticks = TableTickCount();
    // The pause between a table's tries ends when Close asks the thread to stop.
    const std::function<bool()> Pause = [this] {
      std::unique_lock<std::mutex> Wake(FUnlockWakeMutex);
      return !FUnlockWake.wait_for(Wake, std::chrono::milliseconds(5),
                                   [this] { return FStopUnlockThread.load(); });
    };
    for (size_t I = 0; I < static_cast<size_t>(kMaxRltnIdx); ++I) {
      // Testing the flag before each table keeps the join in Close from waiting for the rest of
      // the list.
      if (FStopUnlockThread) return;
      // The cast gives null for an empty slot as well as for relations that are not base tables,
      // so one test skips both.
      auto* Table = dynamic_cast<TDozBaseTable*>(FRelations[I].get());
      if (Table == nullptr) continue;
      try {
        Table->CheckUnlock(Ticks, Pause);
      } catch (...) {
        // A table that cannot give its locks back now is visited again on the next wake-up.
      }
    }
  }
}

// ======== registry ========

namespace {
// Whether a change of this relation may bring or take a child of a parent: a table of the
// database, not a query's result, an alias or a temporary table.
bool MayHoldForeignKeys(const TDozRelation* Relation) {
  return Relation != nullptr && !Relation->Temporary &&
         dynamic_cast<const TDozBaseTable*>(Relation) != nullptr;
}
}  // namespace

void TDozCatalog::RegisterRelation(TDozRltnIdx RltnIdx, std::unique_ptr<TDozRelation> Relation) {
  // The stored answer is dropped whenever a table that may hold foreign keys is registered,
  // reopened, closed or freed. A new path that changes the set of open tables has to do the same.
  if (MayHoldForeignKeys(Relation.get())) FChildTablesOpen.reset();
  Relation->SetRltnIdx(RltnIdx);
  TDozRelation* R = Relation.get();
  // Indexes start at 1 and slots at 0. Assigning to an occupied slot destroys the relation that
  // was there, so callers pass a free index unless they mean to replace it. The raw pointer taken
  // above stays valid after the move and feeds the handle list below.
  FRelations[static_cast<size_t>(RltnIdx - 1)] = std::move(Relation);
  // FRegistered stays ascending and free of duplicates: adding 3 to {1, 4} gives {1, 3, 4}, while
  // adding 4 changes nothing. FreeRelation's binary search depends on this order.
  if (const auto At = std::lower_bound(FRegistered.begin(), FRegistered.end(), RltnIdx);
      At == FRegistered.end() || *At != RltnIdx)
    FRegistered.insert(At, RltnIdx);
  IncludeRltnIdx(FLegalFiles, RltnIdx);
  if (RelationList() != nullptr) RelationList()->SetRelation(CalcRltnHdl(RltnIdx), R);
}

TDozRltnIdx TDozCatalog::AddRelation(std::unique_ptr<TDozRelation> Relation) {
  TListGuard Guard(FRelationListSync.get());
  TDozRltnIdx RltnIdx = GetFreeRltnIdx();
  // Room is made in two steps. Unused temporary tables go first, and only if no index is free
  // after that do the other unused tables go, system tables excepted. If both fail, error 94 is
  // returned and the relation passed in is destroyed with the parameter.
  if (RltnIdx == 0) {
    CloseUnneededTables(true, false);
    RltnIdx = GetFreeRltnIdx();
  }
  if (RltnIdx == 0) {
    CloseUnneededTables(false, false);
    RltnIdx = GetFreeRltnIdx();
  }
  if (RltnIdx == 0) return RecordError(94, {});
  RegisterRelation(RltnIdx, std::move(Relation));
  CheckFiles(1);
  AddDefaultAccessor(RltnIdx, u"Session_Default", false);
  return RltnIdx;
}

void TDozCatalog::PutRelation(TDozRltnIdx RltnIdx, std::unique_ptr<TDozRelation> Relation) {
  // The relation was passed by value, so an index out of range destroys it without an error being
  // recorded.
  if (RltnIdx < 1 || RltnIdx > kMaxRltnIdx) return;
  TListGuard Guard(FRelationListSync.get());
  RegisterRelation(RltnIdx, std::move(Relation));
}

void TDozCatalog::FreeRelation(TDozRltnIdx RltnIdx) {
  if (RltnIdx < 1 || RltnIdx > kMaxRltnIdx) return;
  TListGuard Guard(FRelationListSync.get());
  if (MayHoldForeignKeys(GetRelation(RltnIdx))) FChildTablesOpen.reset();
  // The handle entry and the accessors refer to the relation, so they go before the object is
  // destroyed a few lines below. Pointers from GetRelation are invalid after this call.
  if (RelationList() != nullptr) RelationList()->RemoveRelation(CalcRltnHdl(RltnIdx));
  FAccessorSet->DeleteAccessor(RltnIdx);
  ExcludeRltnIdx(FLegalFiles, RltnIdx);
  FRelations[static_cast<size_t>(RltnIdx - 1)].reset();
  if (const auto At = std::lower_bound(FRegistered.begin(), FRegistered.end(), RltnIdx);
      At != FRegistered.end() && *At == RltnIdx)
    FRegistered.erase(At);
  FAdlModel->DeleteStaticLinks(RltnIdx);
}

TDozRelation* TDozCatalog::GetRelation(TDozRltnIdx RltnIdx) {
  // Zero and negative values are accepted and give null, so the error code of a failed open or the
  // 0 of a failed search can be passed straight in.
  if (RltnIdx <= 0 || RltnIdx > static_cast<TDozRltnIdx>(FRelations.size())) return nullptr;
  return FRelations[static_cast<size_t>(RltnIdx - 1)].get();
}

bool TDozCatalog::IsValidRltnIdx(TDozRltnIdx RltnIdx) { return GetRelation(RltnIdx) != nullptr; }

bool TDozCatalog::IsActiveRltnIdx(TDozRltnIdx RltnIdx) {
  TDozRelation* R = GetRelation(RltnIdx);
  return R != nullptr && R->Active();
}

TDozRltnIdx TDozCatalog::GetFreeRltnIdx() {
  // The lowest free index wins, so freed indexes are used again and the first table of an empty
  // catalog gets 1. GetKey and GetTableNames depend on that for sys_UserTables. The index is not
  // reserved until a relation is registered under it.
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (static_cast<size_t>(I) <= FRelations.size() && FRelations[static_cast<size_t>(I - 1)] == nullptr)
      return I;
  return 0;
}

TDozRltnIdx TDozCatalog::GetMaxRltnIdx() {
  for (TDozRltnIdx I = kMaxRltnIdx; I >= 1; --I)
    if (GetRelation(I) != nullptr) return I;
  return 0;
}

int32_t TDozCatalog::GetRelationCount() {
  int32_t Count = 0;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    if (GetRelation(I) == nullptr) continue;
    // Once a handle list exists, a relation counts only if that list knows it too; without one,
    // being in the registry is enough.
    if (RelationList() == nullptr || RelationList()->IsValidRelation(Handle(), I)) ++Count;
  }
  return Count;
}

TDozRltnIdx TDozCatalog::FindRltnIdx(const String& RelationName) {
  // If several relations answer to the name, the one with the lowest index is found. 0 means none.
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    TDozRelation* R = GetRelation(I);
    if (R != nullptr && R->IsSameTableName(RelationName)) return I;
  }
  return 0;
}

TDozRelation* TDozCatalog::FindRelation(const String& RelationName) {
  return GetRelation(FindRltnIdx(RelationName));
}

int16_t TDozCatalog::CalcRltnHdl(TDozRltnIdx RltnIdx) const {
  return TRelationList::CalcRltnHdl(Handle(), RltnIdx);
}

TDozRltnIdxSet TDozCatalog::GetCurrentRltnSet() {
  TDozRltnIdxSet Set;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (IsValidRltnIdx(I)) IncludeRltnIdx(Set, I);
  return Set;
}

bool TDozCatalog::IsTableNameEqual(const String& TableName1, const String& TableName2) {
  return CompareTextFolded(TDozRelation::CalcStdTableName(TableName1),
                           TDozRelation::CalcStdTableName(TableName2)) == 0;
}

String TDozCatalog::CalcTemporaryTableName(const String& BaseName) {
  // BaseName comes back unchanged if it is free. Otherwise each try appends a random number to
  // BaseName itself, not to the previous try, so the name does not grow. The name is not reserved
  // until a relation carrying it is registered.
  String Name = BaseName;
  while (FindRltnIdx(Name) != 0) Name = Format(u"%s%d", {BaseName, int32_t(rtl::Random(2147483647))});
  return Name;
}

std::unique_ptr<IDozRecordAccessor> TDozCatalog::CreateAccessor(TDozRelation& Relation,
                                                                const String& Tag) {
  return std::make_unique<TDozAccessor>(Relation, Tag);
}

void TDozCatalog::AddDefaultAccessor(TDozRltnIdx RltnIdx, const String& Name, bool MoveFirst) {
  // The relation must already be registered, because the pointer is dereferenced without a test.
  // The accessor set takes ownership of the new accessor.
  auto Accessor = std::make_unique<TDozAccessor>(*GetRelation(RltnIdx), Name);
  Accessor->SetName(Name);
  if (MoveFirst) Accessor->First();
  FAccessorSet->AddAccessor(std::move(Accessor));
}

// ======== table files and opening ========

String TDozCatalog::CalcTableFileName(const String& FileName, int16_t Level, bool IsRelFile) {
  String Name;
  if (IsSingleFile())
    Name = ExpandRelativePath(u"/", FileName);
  else if (!FLocation.empty())
    Name = ExpandRelativePath(FLocation, FileName);
  else
    Name = ExpandRelativePath(FromUtf8(std::filesystem::current_path().string()), FileName);
  // An extension given by the caller is kept. Otherwise level 6 and above gives ".tdbt" for both
  // kinds of table, and lower levels give ".rel" or ".dat": "Orders" at level 5 with IsRelFile set
  // becomes "Orders.rel".
  if (!HasExtension(FileName)) Name += Level >= 6 ? u".tdbt" : (IsRelFile ? u".rel" : u".dat");
  return Name;
}

bool TDozCatalog::ExistsTable(const String& TablePath) {
  // A table that a crash left as its restructuring's whole work table exists: it is finished here.
  const auto Exists = [&](const String& Path) {
    // The restructuring is finished only if the file is not found, and the file is then looked for
    // again. Asking whether a table exists can therefore change files in storage.
    TdwFileSystem* Fs = FServices.DetermineFileSystem(ExtractFileDirCompat(Path));
    return Fs != nullptr &&
           (Fs->FileExists(Path) || (FinishRestructure(*Fs, Path) && Fs->FileExists(Path)));
  };
  if (HasExtension(TablePath)) return Exists(TablePath);
  return Exists(TablePath + u".tdbt") || Exists(TablePath + u".dat");
}

void TDozCatalog::GetTableNames(rtl::TStringList& TableNames) {
  if (FManagementLevel == tmlManaged) {
    TDozAccessor* A = GetAccessor(1);
    if (A == nullptr) return;
    // The names come from column 1 of relation 1. The loop moves the accessor it was given and
    // leaves it past the last record, so a caller must not count on its earlier position.
    for (int16_t R = A->First(); R == 0; R = A->Next()) {
      String Name;
      A->GetAsString(1, Name);
      TableNames.Add(Name);
    }
    return;
  }
  TdwFileSystem* Fs = FServices.DataFileSystem();
  if (Fs == nullptr) return;
  TdwFindFileRec Rec;
  for (bool Found = Fs->FindFirstFile(u"*.*", faAnyFile & ~faDirectory, Rec); Found;
       Found = Fs->FindNextFile(Rec)) {
    if ((Rec.Attr & faDirectory) != 0 || IsSystemName(Rec.Name)) continue;
    String Dir, Base, Ext;
    SplitFileName(Rec.Name, Dir, Base, Ext);
    if (CompareTextFolded(Ext, u".dat") == 0 || CompareTextFolded(Ext, u".tdbt") == 0 ||
        CompareTextFolded(Ext, u".rel") == 0)
      TableNames.Add(TDozRelation::CalcStdTableName(Rec.Name));
  }
  Fs->FindFileClose(Rec);
}

TDozRltnIdx TDozCatalog::OpenTable(const String& TableName, const String& Key, uint16_t Rights,
                                   bool WithRelTables, bool Force, bool Internal) {
  return OpenTableDeferring(TableName, Key, Rights, WithRelTables, Force, Internal, false);
}

TDozRltnIdx TDozCatalog::OpenWorkTable(const String& TableName, const String& Key) {
  // Nobody else opens a work table: held exclusively, it keeps no lock or record-move file.
  return OpenTableDeferring(TableName, Key, kRightsAccessMask | kRightsExclusive, true, false,
                            true, true);
}

TDozRltnIdx TDozCatalog::OpenTableDeferring(const String& TableName, const String& Key,
                                            uint16_t Rights, bool WithRelTables, bool Force,
                                            bool Internal, bool DeferSyncs) {
  // A bare name is a table of the database: it lives in the location's directory, not where the
  // process runs (a single-file database finds its bare names in its own store).
  String StoragePath = TableName;
  // With the location "/data", "Orders" becomes "/data/Orders"; a location already ending in a
  // delimiter gets no second one. A name that contains a slash or backslash is used as it is.
  if (StoragePath.find_first_of(u"/\\") == String::npos && !FLocation.empty() && !IsSingleFile())
    StoragePath = FLocation + (IsPathDelimiter(FLocation.back()) ? u"" : u"/") + StoragePath;
  TDozRltnIdx RltnIdx = GetFreeRltnIdx();
  if (RltnIdx == 0) {
    CloseUnneededTables(false, false);
    RltnIdx = GetFreeRltnIdx();
  }
  if (RltnIdx == 0) return RecordError(94, {});
  const String StdName = ExtractFileBaseName(StoragePath);
  // Only the base name counts, so Orders.dat from one directory and Orders.dat from another cannot
  // be open in the same catalog at once.
  if (FindRltnIdx(StdName) != 0) return RecordError(35, {StdName});
  // ".dat" is preferred when both exist.
  String FileName = StoragePath;
  if (!HasExtension(StoragePath)) {
    FileName = StoragePath + u".dat";
    TdwFileSystem* Fs = FServices.DetermineFileSystem(ExtractFileDirCompat(StoragePath));
    if (Fs == nullptr || !Fs->FileExists(FileName)) FileName = StoragePath + u".tdbt";
  }
  TdwFileSystem* Fs = FServices.DetermineFileSystem(ExtractFileDirCompat(FileName));
  // A restructuring that a crash stopped once the old table's files were going is finished
  // first: its whole work table takes the name.
  if (Fs != nullptr && !Fs->FileExists(FileName) && FinishRestructure(*Fs, FileName))
    return OpenTableDeferring(TableName, Key, Rights, WithRelTables, Force, Internal, DeferSyncs);
  if (Fs == nullptr || !Fs->FileExists(FileName)) {
    if (FManagementLevel == tmlUnmanaged && IsSystemName(TableName) && Hooks.OpenSystemTable) {
      for (const char16_t* SystemName : kSystemTableNames)
        if (CompareTextFolded(TableName, SystemName) == 0) return Hooks.OpenSystemTable(TableName);
    }
    return RecordError(37, {StdName});
  }
  // Taken before anything is registered, the snapshot lets a later failure close what this call
  // brought in, the table itself and its related tables, while leaving the earlier relations
  // alone.
  const TDozRltnIdxSet Before = GetCurrentRltnSet();
  auto Table = std::make_unique<TDozBaseTable>(FServices);
  // The reference outlives the move below because only the pointer changes hands. It dangles once
  // FreeRelation or CloseRelations has removed the table, so the failure paths return without
  // using it.
  TDozBaseTable& T = *Table;
  if (Hooks.InstallIntegrityHandlers) Hooks.InstallIntegrityHandlers(T);
  // The table is registered before its related tables are opened. OpenRelTables then finds it by
  // name, and tables that link to each other do not open one another without end.
  PutRelation(RltnIdx, std::move(Table));
  if (!Internal) {
    if (FReadOnly) Rights &= static_cast<uint16_t>(~kRightsAccessMask);
    if (FExclusive) Rights |= kRightsExclusive;
    // This test must follow the FReadOnly step, which may just have removed the access bits.
    // Shared read-only is kept only for a table without them; otherwise the bit is cleared even if
    // the caller passed it. Internal callers skip the block and get exactly the rights they ask
    // for.
    if (FSharedReadOnly && (Rights & kRightsAccessMask) == 0)
      Rights |= kRightsSharedReadOnly;
    else
      Rights &= static_cast<uint16_t>(~kRightsSharedReadOnly);
  }
  T.SetRights(Rights);
  T.SetFileName(FileName);
  T.SetKey(Key.empty() ? GetKey() : Key);
  int16_t Result = 0;
  {
    // The unlock thread visits registered tables: never one that is opening.
    TListGuard Guard(FRelationListSync.get());
    Result = T.Open(Force);
    // Result -115 with access bits requested leads to one more try without them. The call can
    // therefore succeed with fewer rights than requested, and OpenRelTables goes by the rights of
    // the table, not by the parameter.
    if (Result == -115 && (Rights & kRightsAccessMask) != 0) {
      T.SetRights(Rights & static_cast<uint16_t>(~kRightsAccessMask));
      Result = T.Open(Force);
    }
  }
  if (Result < 0) {
    FreeRelation(RltnIdx);
    return Result;
  }
  if (WithRelTables) {
    Result = OpenRelTables(RltnIdx);
    // With Force, a failing related table or a failing Setup does not stop the opening, and the
    // index is still returned.
    if (Result < 0 && !Force) {
      CloseRelations(ComplementRltnIdxSet(Before));
      return Result;
    }
  }
  AddDefaultAccessor(RltnIdx, u"Session_Default", true);
  if (DeferSyncs) T.DeferSyncingSinceMaking();
  Result = T.Setup(Force);
  if (Result < 0 && !Force) {
    CloseRelations(ComplementRltnIdxSet(Before));
    return Result;
  }
  // The check starts at 1 and not at the new index, because link columns of tables opened earlier
  // may be waiting for this one.
  CheckFiles(1);
  return RltnIdx;
}

TDozRltnIdx TDozCatalog::TryOpenTable(const String& TableName, const String& Key, uint16_t Rights,
                                      bool WithRelTables, bool MustBeWritable) {
  // A table that is already open is returned as it stands; the key and the rights of this call are
  // not compared with those it was opened with.
  if (TDozRltnIdx Open = FindRltnIdx(TableName); Open != 0) return Open;
  if (FDeepFlush) Rights |= kRightsDeepFlush;
  TDozRltnIdx Result = OpenTable(TableName, Key, Rights, WithRelTables, false, false);
  if (Result == -37 && !MustBeWritable) {
    Rights &= static_cast<uint16_t>(~kRightsAccessMask);
    Result = OpenTable(TableName, Key, Rights, WithRelTables, false, false);
  }
  const TDozPasswordCallback& Ask = FServices.PasswordCallback();
  // The number of tries has no limit here: the loop ends when the table opens, fails with another
  // code, or the callback answers with something other than 0. In that last case -38 is returned.
  // Rights reduced above stay reduced.
  while (Result == -38 && Ask) {
    // The callback gets 256 characters of 'X' ending in a zero and answers 0 to have its text
    // (up to the first zero) tried as the key.
    String Buffer(256, u'X');
    Buffer[255] = u'\0';
    if (Ask(Handle(), TableName, Buffer) != 0) break;
    // If the callback overwrites the closing zero as well, find gives npos and substr takes the
    // whole buffer.
    const size_t End = Buffer.find(u'\0');
    Result = OpenTable(TableName, Buffer.substr(0, End), Rights, WithRelTables, false, false);
  }
  return Result;
}

TDozRltnIdx TDozCatalog::AddTable(const String& TableFileName, const String& Key, uint16_t Rights,
                                  bool Force) {
  const TDozRltnIdx Result = OpenTable(TableFileName, Key, Rights, true, Force, false);
  if (Result > 0 && FManagementLevel == tmlManaged && Hooks.RegisterTable) Hooks.RegisterTable(Result);
  return Result;
}

TDozRltnIdx TDozCatalog::OpenVirtualRelation(const String& Name, TDozRelation& Base) {
  const TDozRltnIdx RltnIdx = GetFreeRltnIdx();
  if (RltnIdx == 0) return RecordError(94, {});
  auto Alias = std::make_unique<TDozVirtualRelation>(FServices, Name, Base);
  if (Hooks.InstallIntegrityHandlers) Hooks.InstallIntegrityHandlers(*Alias);
  // Unlike a table, the alias is opened before it is registered, so a failure only destroys it and
  // leaves the registry as it was. Once registered, it keeps its base from being closed, because
  // IsRelationUnused looks for aliases.
  if (const int16_t Result = Alias->Open(false); Result < 0) return Result;
  PutRelation(RltnIdx, std::move(Alias));
  AddDefaultAccessor(RltnIdx, u"Session_Default", false);
  CheckFiles(1);
  return RltnIdx;
}

int16_t TDozCatalog::ReopenRelation(TDozRltnIdx RltnIdx, bool WithoutAccessor, bool Force) {
  const TDozRltnIdxSet Before = GetCurrentRltnSet();
  TDozRelation* R = GetRelation(RltnIdx);
  if (R == nullptr) return RecordError(17, {});
  if (MayHoldForeignKeys(R)) FChildTablesOpen.reset();
  int16_t Result = 0;
  {
    TListGuard Guard(FRelationListSync.get());
    Result = R->Open(Force);
  }
  if (Result >= 0) {
    if (!WithoutAccessor) AddDefaultAccessor(RltnIdx, u"Catalog", false);
    Result = R->Setup(Force);
  }
  // The linked indexes stored in the column definitions lead to the relation tables. Only inactive
  // ones are reopened, so a table reached twice is not opened again. The first failure ends the
  // loop.
  for (int16_t No = 1; Result >= 0 && No <= R->GetColumnCount(); ++No) {
    if (R->GetDataType(No) != kColumnTypeRelation) continue;
    auto* Adl = dynamic_cast<TDozAdlColumnDef*>(R->GetColumnDef(No));
    if (Adl == nullptr || Adl->LinkedRltnIdx <= 0 || !IsValidRltnIdx(Adl->LinkedRltnIdx)) continue;
    if (!GetRelation(Adl->LinkedRltnIdx)->Active())
      Result = ReopenRelation(Adl->LinkedRltnIdx, WithoutAccessor, Force);
  }
  if (Result < 0) {
    // Only relations that were added during the call are closed again. The relation asked for was
    // registered before, so it keeps its index even when reopening fails.
    TDozRltnIdxSet Added = GetCurrentRltnSet();
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
      if (RltnIdxInSet(Before, I)) ExcludeRltnIdx(Added, I);
    CloseRelations(Added);
    return Result;
  }
  CheckFiles(1);
  return 0;
}

void TDozCatalog::OpenAllTables() {
  rtl::TStringList Names;
  GetTableNames(Names);
  // Results are ignored, so one table that cannot be opened does not keep the others from opening.
  // Names already opened as related tables of an earlier one are simply found again.
  for (int I = 0; I < Names.Count(); ++I) TryOpenTable(Names[I], String(), kWriteRights, true, false);
}

int16_t TDozCatalog::OpenRelTables(TDozRltnIdx RltnIdx) {
  TDozRelation* R = GetRelation(RltnIdx);
  auto* Table = dynamic_cast<TDozBaseTable*>(R);
  if (Table == nullptr) return 0;
  const String Dir = ExtractFileDirCompat(Table->FileName());
  const auto InDir = [&](const String& Name) { return Dir.empty() ? Name : Dir + u"/" + Name; };
  for (int16_t No = 1; No <= R->GetColumnCount(); ++No) {
    const int16_t Type = R->GetDataType(No);
    if (Type == kColumnTypeLink) {
      const String Linked = R->GetLinkedTableName(No);
      // "@" means the table itself. A linked table that is already open is skipped, which also
      // ends the recursion when links form a circle.
      if (Linked.empty() || Linked == u"@" || FindRltnIdx(Linked) != 0) continue;
      // The result is dropped on purpose of the two cases differing: a linked table may be absent
      // and the link stays unresolved, while a relation column whose table fails to open makes the
      // whole call fail.
      OpenTable(InDir(Linked), String(), R->Rights(), true, false, false);
    } else if (Type == kColumnTypeRelation) {
      const String RelTable = R->CalcRelTableFileName(R->GetFieldName(No));
      if (FindRltnIdx(RelTable) != 0) continue;
      const int16_t Result = OpenTable(InDir(RelTable), String(), R->Rights(), true, false, false);
      if (Result < 0) return Result;
    }
  }
  return 0;
}

// ======== closing ========

int16_t TDozCatalog::IsRelationUnused(TDozRltnIdx RltnIdx) {
  TDozRelation* R = GetRelation(RltnIdx);
  if (R == nullptr) return 0;
  // One accessor is allowed, since opening a table adds a default one. A second means that
  // somebody else is using the relation.
  if (R->GetCountAccessors() >= 2) return -175;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    TDozRelation* Other = GetRelation(I);
    if (Other == nullptr || I == RltnIdx) continue;
    if (auto* Alias = dynamic_cast<TDozVirtualRelation*>(Other); Alias != nullptr && &Alias->GetBaseRelation() == R)
      return -175;
    // Only relation columns hold the table they lead to. A plain link column does not, so the
    // target of a link can be closed while the linking table stays open.
    for (int16_t No = 1; No <= Other->GetColumnCount(); ++No) {
      if (Other->GetDataType(No) != kColumnTypeRelation) continue;
      auto* Adl = dynamic_cast<TDozAdlColumnDef*>(Other->GetColumnDef(No));
      if (Adl != nullptr && Adl->LinkedRltnIdx == RltnIdx) return -175;
    }
  }
  return 0;
}

int16_t TDozCatalog::TryCloseRelation(TDozRltnIdx RltnIdx, bool WithRelFields, bool Remove) {
  if (IsRelationUnused(RltnIdx) < 0) {
    // Unused temporary tables may be what holds this relation, so they are closed before the
    // second test. The sweep picks only relations that pass the test themselves, so it does not
    // come back into this branch for them.
    CloseUnneededTables(true, false);
    if (IsRelationUnused(RltnIdx) < 0) {
      TDozRelation* R = GetRelation(RltnIdx);
      return RecordError(175, {R != nullptr ? R->StdName() : String()});
    }
  }
  return CloseRelation(RltnIdx, WithRelFields, Remove);
}

int16_t TDozCatalog::CloseRelation(TDozRltnIdx RltnIdx, bool WithRelFields, bool Remove) {
  TDozRelation* R = GetRelation(RltnIdx);
  if (R == nullptr) return 0;
  if (MayHoldForeignKeys(R)) FChildTablesOpen.reset();
  auto* Table = dynamic_cast<TDozBaseTable*>(R);
  if (R->Temporary && Table != nullptr && Hooks.DeleteTemporaryTable)
    return Hooks.DeleteTemporaryTable(RltnIdx, WithRelFields);
  // Without the registration services a temporary table still goes with its files.
  TStringList TemporaryFiles;
  // The file names are collected while the table is still open and the object exists. The files
  // are deleted at the end, after the table has been closed.
  if (R->Temporary && Table != nullptr) Table->GetFileNames(TemporaryFiles);
  {
    TListGuard Guard(FRelationListSync.get());  // nor one that is closing
    R->Close();
  }
  if (WithRelFields) {
    for (int16_t No = 1; No <= R->GetColumnCount(); ++No) {
      if (R->GetDataType(No) != kColumnTypeRelation) continue;
      auto* Adl = dynamic_cast<TDozAdlColumnDef*>(R->GetColumnDef(No));
      if (Adl != nullptr && Adl->LinkedRltnIdx > 0 && IsRelationUnused(Adl->LinkedRltnIdx) == 0)
        TryCloseRelation(Adl->LinkedRltnIdx, true, true);
    }
  }
  // The columns were read above through R, so the object may go only now. With Remove false the
  // closed relation keeps its index, and ReopenRelation can open it again.
  if (Remove) FreeRelation(RltnIdx);
  int16_t Result = 0;
  for (int32_t I = 0; I < TemporaryFiles.Count(); ++I) {
    TdwFileSystem* Fs = FServices.DetermineFileSystem(ExtractFileDirCompat(TemporaryFiles[I]));
    if (Fs == nullptr || !Fs->FileExists(TemporaryFiles[I])) continue;
    // A file that cannot be deleted does not stop the loop. The error is returned although the
    // relation itself is already closed.
    if (!Fs->DeleteFile(TemporaryFiles[I])) Result = RecordError(155, {TemporaryFiles[I]});
  }
  if (TemporaryFiles.Count() > 0) EndPrivateTemporaryFiles(TemporaryFiles[0]);
  CheckFiles(1);
  return Result;
}

void TDozCatalog::CloseRelations(TDozRltnIdxSet Relations) {
  // Closing one relation can release another. If ordinary table 5 has a relation column leading to
  // table 2, the first pass is refused for 2 and closes 5, and the second closes 2. The pass limit
  // ends the loop when something is held from outside; such relations stay open.
  for (int32_t Pass = 0; Pass < kMaxRltnIdx && !IsEmptyRltnIdxSet(Relations); ++Pass) {
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
      if (!RltnIdxInSet(Relations, I)) continue;
      if (!IsValidRltnIdx(I) || TryCloseRelation(I, false, true) == 0) ExcludeRltnIdx(Relations, I);
    }
  }
  FAdlModel->DropStaleLinks();
}

void TDozCatalog::CloseUnneededTables(bool TemporaryOnly, bool IncludeSystem) {
  // The sweep repeats until a round closes nothing, because each closed table may have been the
  // last holder of another. A table with no more than its default accessor counts as unneeded, so
  // relation pointers fetched before this call may be invalid after it.
  for (bool Closed = true; Closed;) {
    Closed = false;
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
      TDozRelation* R = GetRelation(I);
      if (R == nullptr) continue;
      if (TemporaryOnly && !R->Temporary) continue;
      if (!IncludeSystem && IsSystemName(R->StdName())) continue;
      if (IsRelationUnused(I) == 0 && TryCloseRelation(I, true, true) == 0) Closed = true;
    }
  }
}

TDozRltnIdx TDozCatalog::LinkTarget(TDozRltnIdx RltnIdx, const String& LinkedTable) {
  if (LinkedTable == u"@") return RltnIdx;
  return FindRltnIdx(LinkedTable);
}

void TDozCatalog::CheckFiles(TDozRltnIdx Ab) {
  for (TDozRltnIdx I = std::max<TDozRltnIdx>(Ab, 1); I <= kMaxRltnIdx; ++I) {
    TDozRelation* R = GetRelation(I);
    if (R == nullptr || !R->Active()) continue;
    // Everything derived from names is computed afresh here, so the method can be repeated after
    // each change of the registry. It has to be: a stored index may since have been freed or given
    // to another relation.
    R->HasLinkField = false;
    for (int16_t No = 1; No <= R->GetColumnCount(); ++No) {
      auto* Adl = dynamic_cast<TDozAdlColumnDef*>(R->GetColumnDef(No));
      if (Adl == nullptr) continue;
      const int16_t Type = R->GetDataType(No);
      if (Type == kColumnTypeRelation) {
        Adl->LinkedRltnIdx = 0;
        Adl->RelatedRltnIdx = 0;
        Adl->LinkIndexNo = kNoIndex;
        Adl->LinkColumnNo = 0;
        const TDozRltnIdx C = FindRltnIdx(R->CalcRelTableFileName(R->GetFieldName(No)));
        if (C == 0) continue;
        TDozRelation* RelTable = GetRelation(C);
        Adl->LinkedRltnIdx = C;
        // The target of a relation column is named by the link in column 2 of its relation table,
        // so a table with fewer columns leaves RelatedRltnIdx at 0. An "@" there means the
        // relation table C itself.
        if (RelTable->GetColumnCount() >= 2)
          Adl->RelatedRltnIdx = LinkTarget(C, RelTable->GetLinkedTableName(2));
        Adl->LinkIndexNo = RelTable->GetSysIndexNo(1);
        if (Adl->RelatedRltnIdx > 0) Adl->LinkedTable = GetRelation(Adl->RelatedRltnIdx)->StdName();
        R->HasLinkField = true;
      } else if (Type == kColumnTypeLink) {
        Adl->RelatedRltnIdx = 0;
        Adl->LinkColumnNo = 0;
        R->HasLinkField = true;
        Adl->LinkedRltnIdx = LinkTarget(I, Adl->LinkedTable);
        Adl->LinkIndexNo = kNoIndex;
        for (int16_t Ix = std::max<int16_t>(R->FirstIndexNo(), 0); Ix <= R->LastIndexNo(); ++Ix) {
          const TDozIndexNo Slot = static_cast<TDozIndexNo>(Ix);
          TDozIndexFile* Index = R->GetIndexFile(Slot) != nullptr && R->CheckIndexOpen(Slot, true)
                                     ? R->GetIndexFile(Slot)
                                     : nullptr;
          const TDozSortDef* Def = Index != nullptr ? Index->IndexDef() : nullptr;
          if (Def == nullptr || Def->IsCalculated || Def->LevelCount < 1 || Def->Items[0].FieldNo != No)
            continue;
          // The index must start with this link column and then either end or continue with the
          // related record number. An index on the link column alone fits, while one on the link
          // column and a date does not. The lowest-numbered match is taken; without one,
          // LinkIndexNo stays kNoIndex.
          if (Def->LevelCount == 1 || Def->Items[1].Kind == kSortKindRelatedRecNo) {
            Adl->LinkIndexNo = static_cast<TDozIndexNo>(Ix);
            break;
          }
        }
        IncludeRltnIdx(R->DirectLinkSet, Adl->LinkedRltnIdx);
      }
    }
  }
}

namespace {

// The start shared by every file name of the table whose data file is `TableFileName`.
String TableFilesPrefix(const String& TableFileName) {
  String Dir, Base, Ext;
  SplitFileName(TableFileName, Dir, Base, Ext);
  // Leaving out the extension makes the data file and its sibling files share one prefix.
  // CloseRelation can therefore end the registration with whichever file name of the table comes
  // first in its list.
  return Dir + Base;
}

}  // namespace

void BeginPrivateTemporaryFiles(const String& TableFileName) {
  os::AddPrivateNamePrefix(TableFilesPrefix(TableFileName));
}

void EndPrivateTemporaryFiles(const String& TableFileName) {
  os::RemovePrivateNamePrefix(TableFilesPrefix(TableFileName));
}

void TDozCatalog::UncheckFiles(TDozRltnIdx Ab) {
  for (TDozRltnIdx I = std::max<TDozRltnIdx>(Ab, 1); I <= kMaxRltnIdx; ++I) {
    // Relations without an entry in the handle list keep their links. For the others the resolved
    // indexes are cleared while the LinkedTable names stay, so a later CheckFiles can resolve them
    // again.
    if (RelationList() == nullptr || RelationList()->GetSessionRelation(Handle(), I) == nullptr) continue;
    TDozRelation* R = GetRelation(I);
    if (R == nullptr) continue;
    for (int16_t No = 1; No <= R->GetColumnCount(); ++No) {
      if (auto* Adl = dynamic_cast<TDozAdlColumnDef*>(R->GetColumnDef(No))) {
        Adl->LinkedRltnIdx = 0;
        Adl->RelatedRltnIdx = 0;
      }
    }
  }
}

}  // namespace doz
