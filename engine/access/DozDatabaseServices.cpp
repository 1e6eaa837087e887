// DozDatabaseServices: transactions, backup, compaction and check over a catalog.
#include "engine/access/DozDatabaseServices.h"

#include <vector>

#include "engine/access/DozIntegrity.h"
#include "engine/access/DozSystemTables.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/dwCompoundFileIntf.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozPageMan.h"

namespace doz {

namespace {

// Open mode of a backup's source file: read, others may read and write.
constexpr int32_t kBackupSourceMode = 64;
constexpr int32_t kCopyChunk = 65536;

// The relations to lock for a backup: the default accessor set's order, or every registered
// relation in index order when the set keeps none.
TDozRltnIdxVector BackupOrder(TDozCatalog& Catalog) {
  TDozRltnIdxVector Order = Catalog.AccessorSet().RltnIdxVector();
  bool Any = false;
  for (TDozRltnIdx I : Order) Any = Any || I > 0;
  if (Any) return Order;
  Order.fill(0);
  size_t At = 0;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (Catalog.IsActiveRltnIdx(I)) Order[At++] = I;
  return Order;
}

// Copies one file of the data file system into the target file system.
void CopyFile(TdwFileSystem& Source, const String& SourceName, TdwFileSystem& Target) {
  String Dir, Base, Ext;
  SplitFileName(SourceName, Dir, Base, Ext);
  const int32_t Out = Target.CreateFile(Base + Ext);
  if (Out < 0) throw EDozEngine(3, {SourceName});
  const int32_t In = Source.OpenFile(SourceName, kBackupSourceMode);
  if (In < 0) {
    Target.CloseFile(Out);
    throw EDozEngine(2, {SourceName});
  }
  std::vector<uint8_t> Buffer(kCopyChunk);
  const int64_t Size = Source.GetFileSize(In);
  bool Failed = false;
  for (int64_t Pos = 0; Pos < Size && !Failed; Pos += kCopyChunk) {
    const int32_t Count = static_cast<int32_t>(std::min<int64_t>(kCopyChunk, Size - Pos));
    if (Source.FileRead(In, Pos, Buffer.data(), Count) != Count) {
      Source.CloseFile(In);
      Target.CloseFile(Out);
      throw EDozEngine(2, {SourceName});
    }
    Failed = Target.FileWrite(Out, Pos, Buffer.data(), Count) != Count;
  }
  Source.CloseFile(In);
  Target.CloseFile(Out);
  if (Failed) throw EDozEngine(3, {SourceName});
}

}  // namespace

void InstallCatalogServices(TDozCatalog& Catalog) {
  InstallIntegrityHandlers(Catalog);
  TDozCatalog* C = &Catalog;
  Catalog.Hooks.RegisterTable = [C](TDozRltnIdx RltnIdx) -> int16_t {
    if (auto* Table = dynamic_cast<TDozBaseTable*>(C->GetRelation(RltnIdx))) RegisterTable(*C, *Table);
    return 0;
  };
  Catalog.Hooks.OpenSystemTable = [C](const String& TableName) { return OpenSystemTable(*C, TableName); };
  Catalog.Hooks.DeleteTemporaryTable = [C](TDozRltnIdx RltnIdx, bool WithRelFields) {
    return TDozTableDefinition(*C).DeleteTable(RltnIdx, WithRelFields ? rfmAll : rfmNone, {}, true);
  };
}

// ======== transactions ========

int16_t BeginTransaction(TDozCatalog& Catalog) {
  TDozServices& Services = Catalog.Services();
  if (Services.IsolationLevel() != tilNone) return Services.SetLastError(183, {});
  Services.SetIsolationLevel(tilReadCommited);
  return 0;
}

int16_t EndTransaction(TDozCatalog& Catalog, bool Commit) {
  TDozServices& Services = Catalog.Services();
  if (Services.IsolationLevel() == tilNone) return 0;
  // The relations there are, not every slot (a commit is a person's every change); a copy,
  // as the commit and the ends of the write locks may close one.
  const std::vector<TDozRltnIdx> Registered = Catalog.RegisteredRltnIdxs();
  for (const TDozRltnIdx I : Registered) {
    TDozRelation* R = Catalog.GetRelation(I);
    if (R != nullptr && R->Active() && (R->CountReadLocks() > 0 || R->CountWriteLocks() > 1))
      return Services.SetLastError(170, {R->StdName()});
  }
  Services.SetIsolationLevel(tilNone);
  int16_t Result = 0;
  // Every table finishes, also after another one failed: none may keep its log or its locks.
  // The tables commit together (their syncs in shared rounds).
  std::vector<TDozBaseTable*> Tables;
  for (const TDozRltnIdx I : Registered) {
    auto* Table = dynamic_cast<TDozBaseTable*>(Catalog.GetRelation(I));
    if (Table == nullptr || !Table->Active()) continue;
    if (Commit) {
      Tables.push_back(Table);
      continue;
    }
    const int16_t Done = Table->UndoModifications();
    if (Done < 0 && Result == 0) Result = Done;
  }
  if (Commit) {
    Result = TDozBaseTable::CommitTogether(Tables);
    // A failed commit reached no commit point: it is rolled back now, so that the session is
    // left without a transaction and no later flush or commit stores its changes. The
    // commit's own error stays the answer. One whose outcome is in doubt is neither rolled
    // back nor made again: the next open of its tables finds it whole or absent.
    if (Result < 0 && Result != kCommitInDoubt)
      for (TDozBaseTable* Table : Tables) Table->UndoModifications();
  }
  for (const TDozRltnIdx I : Registered) {
    TDozRelation* R = Catalog.GetRelation(I);
    if (R == nullptr || !R->Active()) continue;
    while (R->CountWriteLocks() > 0) {
      const int16_t Ended = R->EndWrite();
      if (Ended < 0) {
        if (Result == 0) Result = Ended;
        break;
      }
    }
  }
  return Result;
}

// ======== backup ========

void BackupDatabase(TDozCatalog& Catalog, TDozDatabaseType DatabaseType,
                    const String& BackupFilePath) {
  TDozServices& Services = Catalog.Services();
  if (Catalog.DbManagementLevel() == tmlUnmanaged) Catalog.OpenAllTables();
  TdwFileSystem* Data = Services.DataFileSystem();
  if (Data == nullptr) throw EDozEngine(37, {Catalog.Location()});
  const TDozRltnIdxVector Order = BackupOrder(Catalog);
  if (Catalog.AcquireReadLocks(Order) < 0) throw EDozEngine(9999, String());
  struct Release {
    TDozCatalog& C;
    const TDozRltnIdxVector& O;
    ~Release() { C.ReleaseReadLocks(O); }
  } Locks{Catalog, Order};

  std::unique_ptr<TdwFileSystem> Target;
  if (DatabaseType == dbtSingleFile) {
    String Dir, Base, Ext;
    SplitFileName(BackupFilePath, Dir, Base, Ext);
    const String FileName = Ext.empty() ? BackupFilePath + u".tdbd" : BackupFilePath;
    if (IsExistingFile(FileName) || DirExists(FileName)) throw EDozEngine(72, {FileName});
    if (!ForceDirectoryPath(ExtractFileDirCompat(FileName))) throw EDozEngine(3, {FileName});
    auto Compound = std::make_unique<TdwCompoundFileIntf>();
    Compound->SetPageSize(8192);
    Compound->SetFileName(FileName);
    Compound->NewFile();
    Target = std::move(Compound);
  } else {
    if (DirExists(BackupFilePath) || IsExistingFile(BackupFilePath))
      throw EDozEngine(72, {BackupFilePath});
    if (!ForceDirectoryPath(BackupFilePath)) throw EDozEngine(3, {BackupFilePath});
    auto Os = std::make_unique<TdwOSFileSystem>();
    Os->SetBaseDirectory(BackupFilePath);
    Target = std::move(Os);
  }
  Target->Open();
  struct CloseTarget {
    TdwFileSystem& T;
    ~CloseTarget() { T.Close(); }
  } Closing{*Target};
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    auto* Table = dynamic_cast<TDozBaseTable*>(Catalog.GetRelation(I));
    if (Table == nullptr || !Table->Active() || Table->Temporary) continue;
    // Written out first: pages still in the cache would be missing from the copy.
    Table->Flush(true);
    TStringList Files;
    Table->GetFileNames(Files);
    for (int32_t F = 0; F < Files.Count(); ++F) {
      TdwFileSystem* Source = Services.DetermineFileSystem(ExtractFileDirCompat(Files[F]));
      CopyFile(Source != nullptr ? *Source : *Data, Files[F], *Target);
    }
  }
}

// ======== compaction and check ========

int16_t CompressDatabase(TDozCatalog& Catalog) {
  TDozServices& Services = Catalog.Services();
  if (!Catalog.IsSingleFile()) return 0;
  Catalog.CloseUnneededTables(false, true);
  TDozPageManager& Manager = GetPageManager();
  TdwFileSystem* Registered = Manager.GetFileSystem(Catalog.Location());
  auto* Compound = dynamic_cast<TdwCompoundFileIntf*>(Registered);
  int16_t Result = 0;
  try {
    if (Compound == nullptr) throw EInOutError(u"No compound file");
    Compound->Compress();
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    Result = -100;
  } catch (const Exception&) {
    Services.SetLastError(3, {Catalog.Location()});
    Result = -100;
  }
  if (Registered != nullptr) Manager.ReleaseFileSystem(Registered);
  return Result;
}

TDozRltnIdx CheckTable(TDozCatalog& Catalog, TDozRltnIdx RltnIdx, const TDozProgressFunc& ProgFun) {
  if (RltnIdx != 0 && !Catalog.IsValidRltnIdx(RltnIdx)) return 0;
  const auto Text = [](const String& Name, int32_t Length, bool Nullable) {
    return TDozColumnDef::CreateStringColumnDef(
        Name, TDozDataType::GetStringType(kColumnTypeString, Nullable, Length, String(), 6),
        Nullable ? static_cast<uint16_t>(kColumnNullable) : uint16_t(0), String());
  };
  TDozColumnDefs Columns;
  Columns.Add(Text(u"TableName", 40, true));
  Columns.Add(std::make_unique<TDozEnumColumnDef>(u"ObjectType", u"Meta,Table,Index,Blob", 0, 6));
  Columns.Add(Text(u"ObjectName", 40, true));
  Columns.Add(TDozColumnDef::CreateColumnDef(
      u"Severity", TDozDataType::GetDataType(kColumnTypeByte, false, 6), 0));
  Columns.Add(Text(u"Description", 255, false));
  const TDozRltnIdx Results = TDozTableDefinition(Catalog).CreateAndOpenTempTable(u"CheckResults", Columns);
  if (Results < 0) return Results;
  TDozRelation* Report = Catalog.GetRelation(Results);
  if (RltnIdx != 0) {
    Catalog.GetRelation(RltnIdx)->Check(Report, ProgFun);
    return Results;
  }
  int16_t Result = 0;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    TDozRelation* R = Catalog.GetRelation(I);
    if (R == nullptr) continue;
    const int16_t Checked = R->Check(Report, ProgFun);
    if (Checked < 0) Result = Checked;
  }
  return Result < 0 ? Result : Results;
}

}  // namespace doz
