// DozBaseTable: opening, set-up and closing, names of the table's files, settings, column
// definitions and new files, refresh and flush. See the header for the other parts.
#include "engine/storage/DozBaseTable.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/journal/DozCommitRecord.h"
#include "engine/storage/journal/DozFlushJournal.h"
#include "engine/storage/DozHeapDataFile.h"
#include "engine/storage/journal/DozJournalFormat.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {

namespace {

using journal::BareName;
using journal::WithExtension;

String ExtensionOf(const String& Path) {
  String dir, base, ext;
  SplitFileName(Path, dir, base, ext);
  return ext;
}

String WithDelimiter(const String& Dir) {
  if (Dir.empty() || IsPathDelimiter(Dir.back())) return Dir;
  return Dir + u'/';
}

bool SameText(const String& A, const String& B) { return CompareTextFolded(A, B) == 0; }

// Whether another handle holds the file Name open without sharing it, as a live writer does its
// redo log.
bool HeldOpenElsewhere(TdwFileSystem& Fs, const String& Name) {
  const int32_t handle = Fs.OpenFile(Name, rtl::fmOpenReadWrite | rtl::fmShareExclusive);
  if (TdwFileSystem::IsValidHandle(handle)) {
    Fs.CloseFile(handle);
    return false;
  }
  return Fs.GetLastError() == os::kErrorSharingViolation;
}

// The temporary index files of Table (tmp001 to tmp099) that its name list does not name: a
// dead process's (a roll-back of the dead transaction that made one, or a header never
// written, leaves them unnamed), or a live session's that holds the file open.
std::vector<String> UnnamedTemporaryIndexFiles(TDozBaseTable& Table, TdwFileSystem& Fs) {
  // One listing finds every candidate: the name of the first with its number as a wildcard.
  const String first = Table.GetTempIndexName(1);
  const size_t digits = Table.Level() >= 4 ? 3 : 2;
  const String pattern = Table.CalcIndexFileName(first.substr(0, first.size() - digits) + u'*');
  const String directory = journal::DirectoryOf(pattern);
  std::vector<String> found;
  TdwFindFileRec rec;
  for (bool more = Fs.FindFirstFile(pattern, faAnyFile & ~faDirectory, rec); more;
       more = Fs.FindNextFile(rec))
    found.push_back(rec.Name);
  Fs.FindFileClose(rec);
  std::vector<String> unnamed;
  for (int16_t n = 1; n <= 99 && !found.empty(); ++n) {
    const String name = Table.GetTempIndexName(n);
    const String file = BareName(Table.CalcIndexFileName(name));
    const auto at = std::find_if(found.begin(), found.end(),
                                 [&file](const String& Found) { return SameText(Found, file); });
    if (at == found.end()) continue;
    bool named = false;
    for (int16_t i = 0; i <= Table.LastIndexNo() && !named; ++i)
      if (TDozIndexFile* index = Table.GetIndexFile(static_cast<TDozIndexNo>(i)))
        named = index->IsSameName(name);
    if (!named) unnamed.push_back(directory + *at);
    found.erase(at);
  }
  return unnamed;
}

// Removes the temporary index files a dead process left beside Table (REQUIRES: open for
// writing, set up): its unnamed ones that no handle holds open. The session that makes a
// temporary index holds its file open from its making (under the write lock that makes it) to
// its removal, so under a read lock a file nobody holds open is nobody's; the deletion is
// refused while any handle of any process has the file open. When the table cannot be read at
// once, a later open removes them; the lock not had leaves no error behind.
void RemoveDeadTemporaryIndexFiles(TDozBaseTable& Table) {
  TDozServices& services = Table.Services();
  TdwFileSystem* fs = Table.GetIndexFileSystem(tikTemporary);
  if (fs == nullptr) return;
  const std::vector<String> unnamed = UnnamedTemporaryIndexFiles(Table, *fs);
  if (unnamed.empty()) return;
  const bool hadError = services.LastErrorCode() != 0;
  if (Table.BeginRead(false) < 0) {
    if (!hadError) services.ClearLastError();
    return;
  }
  for (const String& file : unnamed) fs->DeleteFile(file);
  Table.EndRead();
}

}  // namespace

// ---- construction ----

TDozHeapDataFile* TDozBaseTable::HeapDataFile() const {
  return dynamic_cast<TDozHeapDataFile*>(FDataFile.get());
}

TDozBaseTable::TDozBaseTable(TDozServices& Services)
    : TDozRelation(Services), FLocking(Services, *this) {}

TDozBaseTable::~TDozBaseTable() {
  if (GetActive()) Close();
  CloseFiles();
  FLocking.LogOutLockFile();
}

void TDozBaseTable::SetFileName(const String& Value) {
  FFileName = Value;
  FStdName = CalcStdTableName(BareName(Value));
}

// ---- names ----

String TDozBaseTable::GetFullName() { return BareName(FFileName); }

String TDozBaseTable::GetName() { return ExtractFileBaseName(FFileName); }

String TDozBaseTable::GetMemoFileName() const {
  return WithExtension(FFileName, FLevel >= 6 ? u".tdbm" : u".mmo");
}

String TDozBaseTable::GetBlobFileName() const {
  return WithExtension(FFileName, FLevel >= 6 ? u".tdbb" : u".blb");
}

String TDozBaseTable::GetPhysicalDirectory() {
  if (FServices.DatabaseType() == dbtSingleFile && FServices.LockFileSystem())
    return WithDelimiter(FServices.LockFileSystem()->GetBaseDirectory());
  TdwFileSystem* fs = FFileSystem ? FFileSystem
                                  : FServices.DetermineFileSystem(ExtractFileDirCompat(FFileName));
  const String expanded = fs ? fs->ExpandFileName(FFileName) : FFileName;
  return WithDelimiter(ExtractFileDirCompat(expanded));
}

// The lock file adds its extension to this name.
String TDozBaseTable::GetLockTableName() {
  if (FServices.DatabaseType() == dbtSingleFile && FServices.DataFileSystem())
    return GetPhysicalDirectory() +
           ExtractFileBaseName(FServices.DataFileSystem()->GetBaseDirectory()) + u"!" + GetName();
  return GetPhysicalDirectory() + GetName();
}

// The redo log replaces the extension of this name with its own, so it keeps the table's file
// extension: a table name holding a dot keeps it.
String TDozBaseTable::GetRedoLogName() {
  if (FServices.DatabaseType() == dbtSingleFile && FServices.DataFileSystem())
    return GetPhysicalDirectory() +
           ExtractFileBaseName(FServices.DataFileSystem()->GetBaseDirectory()) + u"!" +
           GetFullName();
  if (!FFileSystem || FServices.DatabaseType() != dbtDbDirectory) return GetPhysicalDirectory() + GetFullName();
  return DirectoryTableNames().RedoLogName;
}

const TDozBaseTable::TDirectoryTableNames& TDozBaseTable::DirectoryTableNames() {
  TDirectoryTableNames& names = FDirectoryTableNames;
  String baseDirectory = FFileSystem->GetBaseDirectory();
  if (names.FileSystem != FFileSystem || !journal::SameCodeUnits(names.FileName, FFileName) ||
      !journal::SameCodeUnits(names.BaseDirectory, baseDirectory)) {
    names.FileSystem = nullptr;  // unset while the names are made (they may throw)
    names.RedoLogName = GetPhysicalDirectory() + GetFullName();
    names.FlushJournalName = DozFlushJournalFileName(names.RedoLogName);
    names.FlushJournalDirectory = journal::DirectoryOf(names.FlushJournalName);
    names.FileName = FFileName;
    names.BaseDirectory = std::move(baseDirectory);
    names.FileSystem = FFileSystem;
  }
  return names;
}

String TDozBaseTable::GetIndexDirectory(TDozIndexKind) {
  return WithDelimiter(ExtractFileDirCompat(FFileName));
}

TdwFileSystem* TDozBaseTable::GetIndexFileSystem(TDozIndexKind) {
  return FDataFile ? FDataFile->FileSystem() : FFileSystem;
}

String TDozBaseTable::GetBlobBaseDir(int16_t) { return GetPhysicalDirectory(); }

int16_t TDozBaseTable::GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) {
  TableName = FStdName;
  ColumnName = GetFieldName(AFieldNo);
  return 0;
}

bool TDozBaseTable::IsSameTableName(const String& TableName) {
  if (!TDozRelation::IsSameTableName(TableName)) return false;
  String dir, base, ext;
  SplitFileName(NormalizePathDelimiters(TableName), dir, base, ext);
  String ownDir, ownBase, ownExt;
  SplitFileName(NormalizePathDelimiters(FFileName), ownDir, ownBase, ownExt);
  if (!dir.empty() && !SameText(dir, ownDir)) return false;
  if (!ext.empty() && !SameText(ext, ownExt)) return false;
  return true;
}

// ---- simple accessors ----

TDozEncryption* TDozBaseTable::GetEncryption() { return FCryptor.Encryption(); }

bool TDozBaseTable::GetActive() { return FDataFile && FDataFile->IsOpen(); }

bool TDozBaseTable::GetReadOnly() { return (FRights & kRightsAccessMask) == 0; }

bool TDozBaseTable::GetExclusive() { return (FRights & kRightsExclusive) != 0; }

int32_t TDozBaseTable::GetRecordSize() { return FColumnDefs.RecordSize(); }

int32_t TDozBaseTable::GetRecordCount() { return GetActive() ? FDataFile->RecordCount() : 0; }

int32_t TDozBaseTable::GetConstraintCount() { return FChecks.Count(); }

TDozCheckDef* TDozBaseTable::GetConstraint(int32_t Index) {
  return static_cast<TDozCheckDef*>(FChecks.GetItem(Index));
}

int32_t TDozBaseTable::GetIntegrityRuleCount() { return FForeignKeyDefs.Count(); }

TDozForeignKeyDef* TDozBaseTable::GetIntegrityRule(int32_t Index) {
  return FForeignKeyDefs.GetItem(Index);
}

int32_t TDozBaseTable::GetFirstRecordNo() { return GetActive() ? FDataFile->GetFirstRecordNo() : -19; }

int32_t TDozBaseTable::GetNextRecordNo(int32_t RecNo) {
  // Without the virtual call: a walk by record number steps here once per record.
  return TDozBaseTable::GetActive() ? FDataFile->GetNextRecordNo(RecNo) : -19;
}

bool TDozBaseTable::RecordWindowLocked(int32_t RecNo, TDozRecordWindow& Window) {
  return TDozBaseTable::GetActive() && FDataFile->RecordWindow(RecNo, Window);
}

int32_t TDozBaseTable::GetPrevRecordNo(int32_t RecNo) {
  return GetActive() ? FDataFile->GetPrevRecordNo(RecNo) : -19;
}

int32_t TDozBaseTable::GetLastRecordNo() { return GetActive() ? FDataFile->GetLastRecordNo() : -19; }

int64_t TDozBaseTable::GetStorageSize() { return GetActive() ? FDataFile->StorageSize() : 0; }

void TDozBaseTable::AddListener(IRelationListener* Listener) { FListeners.push_back(Listener); }

void TDozBaseTable::RemoveListener(IRelationListener* Listener) {
  auto it = std::find(FListeners.begin(), FListeners.end(), Listener);
  if (it != FListeners.end()) FListeners.erase(it);
}

void TDozBaseTable::ClearColumns() {
  FKeyDefs.Clear();
  FChecks.Clear();
  FForeignKeyDefs.Clear();
  TDozRelation::ClearColumns();
}

// ---- settings ----

void TDozBaseTable::SetCollationName(const String& Name) {
  FCollationName = SameText(Name, u"RuzozAZ") ? String() : Name;
}

String TDozBaseTable::GetCollationName() const {
  return FCollationName.empty() ? String(u"RuzozAZ") : FCollationName;
}

void TDozBaseTable::SetEncryptionMethod(TDozEncryptionMethod Value) {
  TdwEncryptionMethod method = emNone;
  switch (Value) {
    case temProtection:
      method = emProtection;
      break;
    case temClassic:
      method = FLevel < 5 ? emClassic1 : emClassic5;
      break;
    case temFastEncrypt:
      method = emFast;
      break;
    case temBlowfish:
      method = emBlowfish;
      break;
    case temRijndael:
      method = emRijndael;
      break;
    default:
      break;
  }
  FCryptor.SetEncryptionMethod(method);
}

TDozEncryptionMethod TDozBaseTable::GetEncryptionMethod() const {
  switch (FCryptor.EncryptionMethod()) {
    case emProtection:
      return temProtection;
    case emClassic1:
    case emClassic5:
      return temClassic;
    case emFast:
      return temFastEncrypt;
    case emBlowfish:
      return temBlowfish;
    case emRijndael:
      return temRijndael;
    default:
      return temNone;
  }
}

// ---- opening ----

std::unique_ptr<TDozClientStorage> TDozBaseTable::MakeStorage(TdwFileSystem& FileSystem,
                                                              const String& Name,
                                                              bool WithCryptor) {
  auto storage = std::make_unique<TDozClientStorage>(
      GetPageManager(), WithCryptor ? &FCryptor : nullptr, FServices.SessionHdl(), &FileSystem);
  storage->SetName(Name);
  return storage;
}

int16_t TDozBaseTable::LogInLockFile() {
  if ((FRights & (kRightsExclusive | kRightsSharedReadOnly)) != 0) return 0;
  if (FServices.StationId() == 0) return Fail(107);
  if (FServices.StationName().empty())
    FServices.SetStationName(Format(u"Conn%d", {static_cast<int32_t>(rtl::Random(999) + 1)}));
  TdwFileSystem* fs = FServices.LockFileSystem() ? FServices.LockFileSystem() : FFileSystem;
  auto lockFile = std::make_unique<TDozLockFile>(*fs);
  lockFile->SetOnHijack([this] { FRecoveryPending = true; });
  lockFile->SetSessionId(static_cast<int64_t>(FServices.StationId()));
  lockFile->SetSessionName(FServices.StationName());
  const String ext = ExtensionOf(FFileName);
  int32_t level = 0;
  bool isRel = false;
  if (SameText(ext, u".tdbt")) {
    level = 6;
  } else if (SameText(ext, u".dat")) {
    level = 2;
  } else if (SameText(ext, u".rel")) {
    level = 2;
    isRel = true;
  }
  try {
    lockFile->LogIn(GetLockTableName(), level, isRel);
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
  FLocking.SetLockFile(std::move(lockFile));
  return 0;
}

void TDozBaseTable::ResetNativeSortDef() {
  UpdateColumnFlags();
  FNativeSortDef = std::make_unique<TDozSortDef>(u"Table_Default");
}

// A wrong key makes record 1 implausible after decryption; the header's own tests come first.
void TDozBaseTable::CheckFirstRecord() {
  if (FDataFile->RecordCount() < 1) return;
  uint8_t* rec = FRecBuffer.get();
  bool plausible = FDataFile->ReadRecord(FDataFile->GetFirstRecordNo(), rec) >= 0;
  for (int16_t no = 1; plausible && no <= GetColumnCount(); ++no) {
    const TDozColumnDef* def = GetColumnDef(no);
    const int32_t pos = def->Position + (FLevel >= 6 && def->HasNullByte() ? 1 : 0);
    switch (def->ColumnType()) {
      case kColumnTypeString: {
        const int32_t maxLen = static_cast<const TDozTextColumnDef*>(def)->MaxLen();
        const int32_t len = maxLen >= 256 ? TdwMemory::ReadUInt16(rec, pos)
                                          : TdwMemory::ReadUInt8(rec, pos);
        plausible = len <= maxLen;
        break;
      }
      case kColumnTypeWideString:
        plausible = TdwMemory::ReadUInt16(rec, pos) <=
                    static_cast<const TDozTextColumnDef*>(def)->MaxLen();
        break;
      case kColumnTypeEnum: {
        const int32_t value = TdwMemory::ReadUInt8(rec, pos);
        plausible = value == 0 || !GetEnumString(no, value).empty();
        break;
      }
      case kColumnTypeRecordId:
      case kColumnTypeLink:
        plausible = TdwMemory::ReadInt32(rec, pos) >= 0;
        break;
      case kColumnTypeTime:
        plausible = def->Size - (pos - def->Position) >= 4 ? TdwMemory::ReadInt32(rec, pos) >= 0
                                                            : TdwMemory::ReadInt16(rec, pos) >= 0;
        break;
      case kColumnTypeTimeStamp:
        plausible = TdwMemory::ReadInt32(rec, pos) >= 0 && TdwMemory::ReadInt32(rec, pos + 4) >= 0;
        break;
      default:
        break;
    }
  }
  if (!plausible) throw CreateError(38);
}

int16_t TDozBaseTable::InternalOpen(bool Force) {
  FFileSystem = FServices.DetermineFileSystem(ExtractFileDirCompat(FFileName));
  if (!FFileSystem || !FFileSystem->FileExists(FFileName)) return Fail(37, {FFileName});
  // A reader would otherwise show files a dead writer left half changed or not yet replayed.
  if (GetReadOnly() && !Temporary) {
    if (const int16_t recovered = RecoverForReader(); recovered < 0) return recovered;
  }
  const int16_t loggedIn = LogInLockFile();
  if (loggedIn == -3) return Fail(115, {FFileName});
  if (loggedIn < 0) return loggedIn;

  FChecks.Clear();
  FForeignKeyDefs.Clear();
  TDozTableLocking::MutexGuard section(FLocking);
  bool reading = false;
  FSetUp = false;
  try {
    // A flush a dead writer left torn is put back before anything of the files is read.
    RecoverTornFlush(false);
    if (BeginRead(true) < 0) throw CreateRecordedError();
    reading = true;
    auto storage = MakeStorage(*FFileSystem, FFileName, false);
    uint32_t magic = 0;
    try {
      storage->Open(GetReadOnly(), GetExclusive());
      uint8_t first[4] = {};
      storage->ReadDirect(first, 4, 0);
      magic = TdwMemory::ReadInt32(first, 0);
    } catch (const EDozPMStorageAccessDenied&) {
      throw CreateError(115, {FFileName});
    } catch (const EDozPMStorageNotFound&) {
      throw CreateError(37, {FFileName});
    } catch (const EDozPageManager&) {
      throw CreateError(1, {FFileName});
    }
    if (magic == static_cast<uint32_t>(kBPlusDataFileMagic))
      FDataFile = std::make_unique<TDozBPlusDataFile>(FServices, std::move(storage));
    else
      FDataFile = std::make_unique<TDozHeapDataFile>(FServices, std::move(storage));
    if (FDataFile->Open(GetReadOnly(), GetExclusive(), FCryptor, FCapacity, FCollationName, FTypes,
                        FColumnDefs, FChecks, FKeyDefs, FForeignKeyDefs) < 0)
      throw CreateRecordedError();
    FLevel = FDataFile->Version();
    IsRelFile = FLevel >= 6 ? FFileName.find(u"!rel_") != String::npos
                            : SameText(ExtensionOf(FFileName), u".rel");
    ResetNativeSortDef();
    FBaseRelations.reset();
    FBaseRelations.set(static_cast<size_t>(FRltnIdx & 0xFF));
    AllocRecBuffer();
    CheckFirstRecord();
    if (FHasMemo) {
      FMemo = std::make_unique<TDozMemoFile>(MakeStorage(*FFileSystem, GetMemoFileName(), false));
      FMemo->SetVersion(FLevel);
      FMemo->SetEncryption(FCryptor.Encryption());
      if (FMemo->Open(GetReadOnly(), GetExclusive()) < 0) {
        FMemo.reset();
        if (!Force) throw CreateError(31, {GetMemoFileName()});
      }
    }
    if (FHasBlob) {
      FBlob = std::make_unique<TDozBlobFile>(MakeStorage(*FFileSystem, GetBlobFileName(), false));
      FBlob->SetVersion(FLevel);
      FBlob->SetEncryption(FCryptor.Encryption());
      if (FBlob->Open(GetReadOnly(), GetExclusive()) < 0) {
        FBlob.reset();
        if (!Force) {
          if (FMemo) FMemo->Close();
          FMemo.reset();
          throw CreateError(111, {GetBlobFileName()});
        }
      }
    }
    reading = false;
    EndRead();
    FLocking.ApplyTableLock();
    // A redo log left behind is rolled back at the end of Setup, with the indexes open.
    FLocking.StartUnlockTimer();
    return 0;
  } catch (const EDozEngine& E) {
    const int16_t result = Caught(E);
    try {
      if (reading) EndRead();
      FLocking.ApplyTableLock();
    } catch (const EDozEngine&) {
      // The log-out below gives the lock back.
    }
    CloseFiles();
    FLocking.LogOutLockFile();
    return result;
  }
}

int16_t TDozBaseTable::OpenForTranslate() {
  const int16_t result = TDozRelation::OpenForTranslate();
  ResetNativeSortDef();
  return result;
}

int16_t TDozBaseTable::Setup(bool Force) {
  try {
    if (TDozRelation::Setup(Force) < 0) throw CreateRecordedError();
    for (int32_t k = 0; k < FKeyDefs.Count(); ++k) {
      TDozCandidateKeyDef* key = FKeyDefs.GetItem(k);
      std::unique_ptr<TDozSortDef> def;
      if (CalcIndexDefinition(key->ColumnNamesDoz(), true, def) < 0) throw CreateRecordedError();
      key->SetIndexDef(std::move(def));
    }
    FLastIndexNo = -1;
    LoadIndexNames();
    LoadFullTextIndexNames();
    OpenIndexesAtSetup(Force);
    if (!Force) BindForeignKeys();
    // Every change of a log left behind is undone in data, memo, blob, index and full-text
    // files alike.
    FSetUp = true;
    FRecoveryPending = false;
    // A roll-back that could not finish fails the open (its log stays); one that must wait for
    // a live writer's lock is done by the next lock.
    if (RecoverLeftovers(false) < 0) throw CreateRecordedError();
    // A dead process's temporary index files go (a reader leaves them to a writer).
    if (!GetReadOnly() && !Temporary && FServices.DatabaseType() == dbtDbDirectory)
      RemoveDeadTemporaryIndexFiles(*this);
    return 0;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

int16_t TDozBaseTable::RecoverForReader() {
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  const String journal = FlushJournalName();
  bool leftovers = fs.FileExists(journal) || CommitRecordsBeside(fs, journal);
  for (const auto& [level, isRel] : {std::pair{6, false}, std::pair{2, false}, std::pair{2, true}})
    leftovers = leftovers || fs.FileExists(DozRedoLogFileName(GetRedoLogName(), level, isRel));
  if (!leftovers) return 0;
  // A writing session of the table puts back or replays what a dead writer left, as any
  // writer's open does (a live writer's own files it leaves alone); when it cannot open the
  // table for writing, neither does the reader.
  TDozBaseTable writer(FServices);
  writer.SetRights(kRightsAccessMask);
  writer.SetFileName(FFileName);
  writer.SetKey(Key());
  writer.SetCapacity(FCapacity);
  int16_t result = writer.Open(false);
  if (result >= 0) result = writer.Setup(false);
  // Its open rolls a dead writer's log back only when it gets the table at once. Another
  // session holding it then (a reader, or a writer recovering the same files) leaves the roll-back
  // to a later lock, which a reader never makes: it would read the dead transaction's changes.
  // So the roll-back waits for the table as a lock does and, when the wait runs out, the open
  // fails as a lock does. A log a live writer holds open is its own (a transaction that lets
  // others read), as before.
  if (result >= 0 && writer.FRecoveryPending &&
      !HeldOpenElsewhere(*writer.GetIndexFileSystem(tikUser),
                         DozRedoLogFileName(writer.GetRedoLogName(), writer.FLevel,
                                            writer.IsRelFile))) {
    result = writer.RecoverIfHijacked();
    if (result >= 0 && writer.FRecoveryPending) result = Fail(104, {FStdName});
  }
  writer.Close();
  return result < 0 ? result : int16_t{0};
}

bool TDozBaseTable::DeadLeftoversUnderRead() {
  if (!FFileSystem) return false;
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  if (ForeignJournalExists() && !HeldOpenElsewhere(fs, FlushJournalName())) return true;
  const String log = RedoLogFileName();
  return fs.FileExists(log) && !HeldOpenElsewhere(fs, log);
}

void TDozBaseTable::BindForeignKeys() {
  for (int32_t k = 0; k < FForeignKeyDefs.Count(); ++k) {
    TDozForeignKeyDef* fk = FForeignKeyDefs.GetItem(k);
    bool reverse = false;
    TDozSortNo child = TDozRelation::FindIndex(fk->ColumnNamesDoz(), TDozIndexFindOptions{tifoNoReverse}, reverse);
    if (child < 0) {
      if (CreateUserIndex(u"IR_" + fk->Name(), fk->ColumnNamesDoz(), false, 0, nullptr) < 0)
        throw CreateRecordedError();
      child = TDozRelation::FindIndex(fk->ColumnNamesDoz(), TDozIndexFindOptions{tifoNoReverse}, reverse);
      if (child < 0) throw CreateError(6, {fk->ColumnNamesStr()});
    }
    fk->ChildIndexNo = static_cast<TDozIndexNo>(child);
    TDozRelation* parent = nullptr;
    IDozCatalog* catalog = SessionCatalog(FServices);
    TDozRltnIdx parentIdx = FServices.FindRltnIdx(fk->ParentTableName());
    if (parentIdx <= 0 && catalog)
      parentIdx = catalog->OpenTable(fk->ParentTableName(), String(), FRights, true, false, false);
    if (parentIdx > 0 && catalog) parent = catalog->GetRelation(parentIdx);
    if (!parent) throw CreateError(184, {fk->ParentTableName()});
    fk->ParentRltnIdx = parentIdx;
    const TDozSortNo parentIndex = parent->FindIndex(fk->ParentColumnNamesDoz(),
                                                     TDozIndexFindOptions{tifoNoReverse}, reverse);
    if (parentIndex < 0)
      throw CreateError(6, {fk->ParentTableName() + u"." + fk->ParentColumnNamesStr()});
    fk->ParentIndexNo = static_cast<TDozIndexNo>(parentIndex);
  }
}

// ---- closing ----

void TDozBaseTable::CloseFiles() {
  // The journal file kept between flushes goes; a torn flush's stays for the next open.
  ReleaseFlushJournal();
  FWriteBackCover.Clear();
  FWriteBackFiles.clear();
  FSetUp = false;
  FHeldBatch = TDozWriteBatch();
  std::vector<TDozHeldWrite>().swap(FSpareWrites);
  FTornFlush = false;
  FCommitInDoubt = false;
  CloseFlushJournal();
  FJournalKept = false;
  FJournalLive = false;
  FSyncDeferred = false;
  FUnsyncedFiles.clear();
  FGatheredEntries.clear();
  FFillIndexes.clear();
  if (FMemo) FMemo->Close();
  FMemo.reset();
  if (FBlob) FBlob->Close();
  FBlob.reset();
  EntladeIndex();
  CloseFullTextIndexes();
  if (FDataFile) FDataFile->Close();
  FDataFile.reset();
  FRedoLog.reset();
}

int16_t TDozBaseTable::InternalClose() {
  // A transaction never ended leaves nothing behind: its log is rolled back now.
  if (FRedoLog && GetActive()) {
    const TDozIsolationLevel level = FServices.IsolationLevel();
    FServices.SetIsolationLevel(tilNone);
    UndoModifications();
    FServices.SetIsolationLevel(level);
  }
  if (GetActive() && (GetReadOnly() || BeginExclusive() == 0)) {
    DropObsoleteIndexesOnClose();
    if (!GetReadOnly()) {
      FDataFile->Truncate();
      EndExclusive();
    }
  }
  if (GetActive()) {
    if (!GetReadOnly()) Flush(false);
    FLocking.ReleaseAll();
  }
  // A flush that failed since the last write lock is reported here too: nobody else would.
  const int16_t writeError = FLocking.WriteError();
  FLocking.SetWriteError(0);
  CloseFiles();
  FLocking.LogOutLockFile();
  FCryptor.Reset();
  if (writeError > 0) {
    TDozRelation::InternalClose();
    return Fail(writeError, {FStdName});
  }
  return TDozRelation::InternalClose();
}

// ---- defining columns and creating files ----

int16_t TDozBaseTable::AddColumn(const String& Name, int8_t ColumnType, int32_t Size,
                                 uint16_t Options, const String& Specification,
                                 const String& RangeOrFormula) {
  const bool nullable = (Options & kColumnNullable) != 0;
  if (FColumnDefs.Count() >= kMaxColumns) return RecordError(59);
  bool validName = !Name.empty();
  for (size_t i = 0; validName && i < Name.size(); ++i) {
    const char16_t c = Name[i];
    if (FLevel < 4)
      validName = i == 0 ? IsLetterCharW(c) : IsNameCharW(c);
    else
      validName = c >= 32 && c <= 255;
  }
  if (!validName) return RecordError(173, {Name});
  if (ColumnType == 0 || ColumnType == 14 || ColumnType == 15 || ColumnType > 21 ||
      ColumnType < 0)
    return RecordError(117, {Name, String(u"Data type")});
  if (nullable && !TDozColumnDef::MayBeNullable(ColumnType, FLevel))
    return RecordError(117, {Name, String(u"Nullable")});
  const bool textual = ColumnType == kColumnTypeString || ColumnType == kColumnTypeMemo ||
                       ColumnType == kColumnTypeWideString || ColumnType == kColumnTypeWideMemo;
  if (textual && !Specification.empty()) {
    if (FLevel < 6) return RecordError(117, {Name, String(u"Collation")});
    if (!TDozStringType::IsSupportedCollation(Specification))
      return RecordError(138, {Specification});
  }
  if (ColumnType >= 16 && FLevel <= 2) return RecordError(117, {Name, String(u"Data type")});
  if (ColumnType == kColumnTypeLink) {
    int32_t links = 0;
    for (int16_t no = 1; no <= GetColumnCount(); ++no)
      if (GetColumnDef(no)->ColumnType() == kColumnTypeLink &&
          (GetColumnDef(no)->Options & kColumnUniqueIdInfo) == 0)
        ++links;
    if (links >= 9) return RecordError(73);
  }
  if (FColumnDefs.Find(Name) >= 0) return RecordError(71, {Name});
  const bool isRange = (Options & kColumnValueRange) != 0;
  if (!RangeOrFormula.empty() && FLevel <= 3 && (Options & kColumnCalcOnWrite) == 0)
    return RecordError(117, {Name, String(u"Default value")});
  if (!isRange && !RangeOrFormula.empty() &&
      (ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeBlob ||
       ColumnType == kColumnTypeRelation || ColumnType == kColumnTypeWideMemo))
    return RecordError(117, {Name, String(u"Default value")});

  const TDozDataType* type = nullptr;
  try {
    switch (ColumnType) {
      case kColumnTypeString:
      case kColumnTypeWideString: {
        if (Size <= 0) return RecordError(143, {Name});
        const int32_t limit = ColumnType == kColumnTypeString ? 32765 : 16383;
        if (Size >= limit || (FLevel <= 3 && Size > 255))
          return RecordError(117, {Name, String(u"String length")});
        type = TDozDataType::GetStringType(ColumnType, nullable, Size,
                                           Specification.empty() ? FCollationName : Specification,
                                           FLevel);
        break;
      }
      case kColumnTypeFloat:
        type = TDozDataType::GetFloatType(ColumnType, nullable, static_cast<int16_t>(Size), FLevel);
        break;
      case kColumnTypeEnum: {
        std::vector<String> items(1);
        for (char16_t c : Specification) {
          if (c == u',')
            items.emplace_back();
          else
            items.back() += c;
        }
        if (Specification.empty()) items.clear();
        const int32_t maxCount = FLevel < 6 ? 15 : 255;
        const size_t maxLength = FLevel < 6 ? 20 : 40;
        if (static_cast<int32_t>(items.size()) > maxCount) return RecordError(117, {Name, String(u"Enum value count")});
        for (size_t i = 0; i < items.size(); ++i)
          if (items[i].size() > maxLength) {
            if (FLevel < 6) return RecordError(117, {Name, String(u"Enum value length")});
            return RecordError(173, {items[i]});
          }
        type = TDozDataType::GetEnumType(nullable, false, Specification, u',', u'\0', FLevel);
        break;
      }
      case kColumnTypeTime: {
        int16_t precision = static_cast<int16_t>(Size);
        if (precision <= 0) precision = FLevel >= 4 ? 3 : 2;
        else if (precision <= 2) precision = 2;
        else if (precision >= 4) precision = 4;
        if (FLevel < 4 && precision != 2) return RecordError(117, {Name, String(u"Time precision")});
        type = TDozDataType::GetDateTimeType(ColumnType, nullable, precision, FLevel);
        break;
      }
      case kColumnTypeMemo:
      case kColumnTypeWideMemo:
        type = TDozDataType::GetStringType(ColumnType, nullable, 0,
                                           Specification.empty() ? FCollationName : Specification,
                                           FLevel);
        break;
      case kColumnTypeRecordId:
        type = TDozDataType::GetDataType(ColumnType, false, FLevel);
        break;
      default:
        type = TDozDataType::GetDataType(ColumnType, nullable, FLevel);
        break;
    }
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
  if (!type) return RecordError(117, {Name, String(u"Data type")});

  std::unique_ptr<TDozColumnDef> def =
      textual ? TDozColumnDef::CreateStringColumnDef(Name, type, Options, Specification)
              : TDozColumnDef::CreateColumnDef(Name, type, Options);
  if (!def) return RecordError(117, {Name, String(u"Data type")});
  if (auto* recordId = dynamic_cast<TDozRecordIdColumnDef*>(def.get())) {
    if (Size < 1) return RecordError(117, {Name, String(u"Start value")});
    recordId->SetIndexSpec(Specification);
    recordId->StartValue = Size;
  }
  if (auto* adl = dynamic_cast<TDozAdlColumnDef*>(def.get())) {
    if (Specification.empty()) return RecordError(65);
    adl->LinkedTable = Specification;
  }
  if (!isRange && !RangeOrFormula.empty()) {
    auto calculation = FServices.CreateCalculation(RangeOrFormula, FLevel);
    if (!calculation) return RecordError(117, {Name, String(u"Default value")});
    def->SetCalculation(std::move(calculation));
  }
  if (FColumnDefs.RecordSize() + def->Size >= kMaxRecordSize) return RecordError(59);
  FColumnDefs.Add(std::move(def));
  return 0;
}

void TDozBaseTable::AddCheck(std::unique_ptr<TDozCheckDef> Check) { FChecks.Add(std::move(Check)); }

int16_t TDozBaseTable::AddIndex(const TDozSortDef& IndexDef) {
  return InitIndex(IndexDef.Name(), IndexDef);
}

// The B+ tree data file keeps one record per tree item; a record its pages cannot hold goes to a
// heap file instead.
bool TDozBaseTable::UsesHeapDataFile(int16_t Level) {
  if (Level < 6 || FColumnDefs.Count() == 0) return true;
  const TDozColumnDef* first = FColumnDefs.GetColumnDef(0);
  const int32_t size = FColumnDefs.RecordSize();
  return !(first->ColumnType() == kColumnTypeRecordId && size <= kMaxBPlusDataRecordSize &&
           size <= TDozBPlusDataFile::kMaxRecordSize && SameText(first->Name, u"_XXX"));
}

int16_t TDozBaseTable::NewFile(TdwFileSystem& FileSystem, TDozNamedDefs* CheckDefs,
                               TDozCandidateKeyDefs* KeyDefs, TDozForeignKeyDefs* ForeignKeyDefs) {
  FFileSystem = &FileSystem;
  UpdateColumnFlags();
  if (CheckDefs)
    for (int32_t i = 0; i < CheckDefs->Count(); ++i)
      FChecks.Add(CheckDefs->GetItem(i)->Clone());
  if (KeyDefs)
    for (int32_t i = 0; i < KeyDefs->Count(); ++i)
      FKeyDefs.Add(static_cast<TDozCandidateKeyDef*>(KeyDefs->GetItem(i)->Clone().release()));
  if (ForeignKeyDefs)
    for (int32_t i = 0; i < ForeignKeyDefs->Count(); ++i)
      FForeignKeyDefs.Add(
          static_cast<TDozForeignKeyDef*>(ForeignKeyDefs->GetItem(i)->Clone().release()));
  // The files this call makes; a failure deletes those that exist by then.
  std::vector<String> made{FFileName};
  if (FHasMemo) made.push_back(GetMemoFileName());
  if (FHasBlob) made.push_back(GetBlobFileName());
  for (const String& name : made) {
    if (!FileSystem.FileExists(name)) continue;
    made.clear();  // an existing file is refused below and must stay
    break;
  }
  int16_t result = 0;
  {
    if (UsesHeapDataFile(FLevel))
      FDataFile =
          std::make_unique<TDozHeapDataFile>(FServices, MakeStorage(FileSystem, FFileName, false));
    else
      FDataFile =
          std::make_unique<TDozBPlusDataFile>(FServices, MakeStorage(FileSystem, FFileName, false));
    // The header keeps a positive capacity; a table defined without one expects a single record.
    if (FCapacity < 1) FCapacity = 1;
    result = FDataFile->NewFile(FLevel, FCryptor, FCapacity, FCollationName, FTypes, FColumnDefs,
                                FChecks, FKeyDefs, FForeignKeyDefs);
  }
  FRights = kNewTableRights;
  if (result >= 0 && FHasMemo) {
    FMemo = std::make_unique<TDozMemoFile>(MakeStorage(FileSystem, GetMemoFileName(), false));
    FMemo->SetVersion(FLevel);
    FMemo->SetEncryption(FCryptor.Encryption());
    result = FMemo->NewFile();
    if (result >= 0) result = FMemo->Open(false, true);
    if (result < 0) result = Fail(static_cast<int16_t>(-result), {FStdName});
  }
  if (result >= 0 && FHasBlob) {
    FBlob = std::make_unique<TDozBlobFile>(MakeStorage(FileSystem, GetBlobFileName(), false));
    FBlob->SetVersion(FLevel);
    FBlob->SetBlockSize(FServices.DefBlobBlockSize);
    FBlob->SetEncryption(FCryptor.Encryption());
    result = FBlob->NewFile();
    if (result >= 0) result = FBlob->Open(false, true);
    if (result < 0) result = Fail(static_cast<int16_t>(-result), {FStdName});
  }
  if (result < 0) {
    Undo();
    CloseFiles();
    ClearColumns();
    FreeRecBuffer();
    // A half-made table leaves no files behind.
    for (const String& name : made) FileSystem.DeleteFile(name);
    return result;
  }
  if (!FRecBuffer) AllocRecBuffer();
  ResetNativeSortDef();
  FBaseRelations.reset();
  FBaseRelations.set(static_cast<size_t>(FRltnIdx & 0xFF));
  if (!SyncsFiles() || FSyncDeferred) return SyncFilesAndDirectory();
  // Nothing relies on a table still being made: its first flush writes straight to its files
  // (a flush journal could only put back files that nothing names yet), and then its files and
  // the directory that names them are synced, at once, before anyone is told it exists.
  // The memo and blob files' heads were written as they were made, outside any flush: they are
  // synced with the rest.
  DeferSyncing();
  FUnsyncedDirectory = true;
  for (TDozClientStorage* storage :
       {&FDataFile->Storage(), FMemo ? &FMemo->Storage() : nullptr, FBlob ? &FBlob->Storage() : nullptr}) {
    const auto file = storage != nullptr ? storage->FileToSync() : std::pair<TdwFileSystem*, int32_t>{};
    if (file.first != nullptr) FUnsyncedFiles.insert(file);
  }
  return EndDeferredSyncing();
}

void TDozBaseTable::DeferSyncingSinceMaking() {
  DeferSyncing();
  FUnsyncedDirectory = true;
  for (TDozClientStorage* storage :
       {FDataFile ? &FDataFile->Storage() : nullptr, FMemo ? &FMemo->Storage() : nullptr,
        FBlob ? &FBlob->Storage() : nullptr}) {
    const auto file = storage != nullptr ? storage->FileToSync() : std::pair<TdwFileSystem*, int32_t>{};
    if (file.first != nullptr) FUnsyncedFiles.insert(file);
  }
  // An index the table knows but never built has no file to sync.
  TdwFileSystem* fs = GetIndexFileSystem(tikUser);
  for (int16_t no = 0; no <= FLastIndexNo; ++no) {
    const auto index = static_cast<TDozIndexNo>(no);
    if (GetIndexFile(index) != nullptr && fs != nullptr && fs->FileExists(IndexFileName(index)))
      TakesIndexSync(index, false);
  }
}

// ---- refresh and flush ----

int16_t TDozBaseTable::Flush(bool) {
  return FlushFiles(false);
}

void TDozBaseTable::Undo() {
  if (!GetActive()) return;
  FDataFile->Undo();
  if (FBlob && FBlob->IsOpen()) FBlob->Undo();
  if (FMemo && FMemo->IsOpen()) FMemo->Undo();
  UndoIndexes();
}

void TDozBaseTable::UpdateTable(int64_t TableChangeCount, int32_t, int16_t IndexCount) {
  if (!GetActive() || FUpdating) return;
  FUpdating = true;
  if (BeginRead(true) < 0) {
    FUpdating = false;
    return;
  }
  struct Done {
    TDozBaseTable& T;
    ~Done() {
      T.EndRead();
      T.FUpdating = false;
    }
  } done{*this};
  FDataFile->Invalidate();
  if (FDataFile->IndexNames().Count() < IndexCount) {
    FDataFile->ReadIndexNames();
    LoadIndexNames();
    LoadFullTextIndexNames();
  }
  DropCachedState();
  if (TDozLockFile* lockFile = FLocking.LockFile()) {
    lockFile->SetSessionChangeCount(TableChangeCount);
    int32_t from = 0;
    int32_t to = 0;
    while (lockFile->ReadRecordMove(from, to)) {
      if (from <= 0 || to <= 0)
        throw CreateError(52, {Format(u"%d -> %d", {from, to})});
      NotifyRecordMoved(to, from);
    }
  }
  // A writer that died is news to every session, but only the one that found it dead was told:
  // whoever takes the table next rolls its log back. Under the write lock its files are waited
  // for as a dying writer closes them. Under a read or upgrade lock no other session writes, so
  // files nobody holds open are a dead writer's, which the lock must not read.
  const TDozTableLockType held = FLocking.UnlockAction();
  if (!FRedoLog && !FRollingBack && FSetUp &&
      (held == tltWrite ? DeadLeftoversExist() : held != tltNone && DeadLeftoversUnderRead()))
    FRecoveryPending = true;
  NotifyRelationChanged();
}

// ---- edit locks ----

int16_t TDozBaseTable::CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) {
  bool editedByOther = false;
  if (FUseEditLocks)
    for (IRelationListener* client : FClientAccessors)
      if (client != ExcludedAccessor && client->IsEditingRecord(RecordNo)) {
        editedByOther = true;
        break;
      }
  return FLocking.CheckEdit(RecordNo, editedByOther, FUseEditLocks);
}

int16_t TDozBaseTable::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
  return FLocking.SwitchEdit(RecNoFrom, RecNoTo);
}

int16_t TDozBaseTable::EndEdit(int32_t RecordNo) { return FLocking.EndEdit(RecordNo, FUseEditLocks); }

// ---- files of the table ----

void TDozBaseTable::GetFileNames(TStringList& FileList) {
  FileList.Add(FFileName);
  for (int16_t i = 0; i <= FLastIndexNo; ++i)
    if (GetIndexFile(static_cast<TDozIndexNo>(i)))
      FileList.Add(IndexFileName(static_cast<TDozIndexNo>(i)));
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no)
    if (TDozFulltextIndex* index = GetFullTextIndex(no))
      FileList.Add(index->FileName());
  if (FHasMemo) FileList.Add(GetMemoFileName());
  if (FHasBlob) FileList.Add(GetBlobFileName());
}

}  // namespace doz
