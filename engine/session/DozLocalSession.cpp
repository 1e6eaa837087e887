// DozLocalSession: initialization, opening and closing a database, the control file, creating
// and deleting databases, and the hooks.
#include "engine/session/DozLocalSession.h"

#include <filesystem>
#include <fstream>

#include "engine/access/DozDatabaseServices.h"
#include "engine/foundation/dwCompoundFileIntf.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/procedural/TplAdapters.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplInterpreter.h"
#include "engine/session/DozLocalSqlSession.h"
#include "engine/storage/DozPageMan.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {

namespace {

// A file system of the page manager's registry lent to the services object for as long as it
// holds it: every call goes to the registered file system, and freeing the loan gives its
// reference back to the registry.
class TRegisteredFileSystem final : public TdwFileSystem {
 public:
  // Target must come with a reference already taken through the page manager's GetFileSystem. The
  // loan takes none of its own, yet the destructor gives one back.
  explicit TRegisteredFileSystem(TdwFileSystem& Target) : FTarget(Target) {}
  ~TRegisteredFileSystem() override { GetPageManager().ReleaseFileSystem(&FTarget); }
  TdwFileSystem& Target() const { return FTarget; }

  String GetBaseDirectory() override { return FTarget.GetBaseDirectory(); }
  int32_t GetPageSize() override { return FTarget.GetPageSize(); }
  void SetPageSize(int32_t Value) override { FTarget.SetPageSize(Value); }
  // Open and Close do nothing because the target is already open when it is lent and may be lent
  // to several sessions. A real Close here would shut it under the others; this session's use ends
  // with the destructor.
  void Open() override {}
  void Close() override {}
  bool SupportsExclusiveFiles() override { return FTarget.SupportsExclusiveFiles(); }
  void SetLastError(uint32_t Code) override { FTarget.SetLastError(Code); }
  uint32_t GetLastError() override { return FTarget.GetLastError(); }
  // File handles pass through unchanged, so a handle got here is the target's own number and means
  // the same to anyone else using that file system.
  int32_t CreateFile(const String& FilePath) override { return FTarget.CreateFile(FilePath); }
  int32_t OpenFile(const String& FilePath, int32_t Mode) override {
    return FTarget.OpenFile(FilePath, Mode);
  }
  int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override {
    return FTarget.FileRead(Handle, Pos, Data, Count);
  }
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    return FTarget.FileWrite(Handle, Pos, Data, Count);
  }
  int32_t FileWriteGather(int32_t Handle, int64_t Pos, const os::WritePart* Parts,
                          int32_t PartCount) override {
    return FTarget.FileWriteGather(Handle, Pos, Parts, PartCount);
  }
  int64_t GetFileSize(int32_t Handle) override { return FTarget.GetFileSize(Handle); }
  bool FlushFileBuffers(int32_t Handle) override { return FTarget.FlushFileBuffers(Handle); }
  void StartWriteBack(int32_t Handle) override { FTarget.StartWriteBack(Handle); }
  bool SyncDirectory(const String& DirPath) override { return FTarget.SyncDirectory(DirPath); }
  bool SyncsConcurrently() override { return FTarget.SyncsConcurrently(); }
  void SetFileSize(int32_t Handle, int64_t Size) override { FTarget.SetFileSize(Handle, Size); }
  bool EndOfFile(int32_t Handle, int64_t Pos) override { return FTarget.EndOfFile(Handle, Pos); }
  void CloseFile(int32_t Handle) override { FTarget.CloseFile(Handle); }
  int32_t LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override {
    return FTarget.LockFile(Handle, StartPos, EndPos, WriteLock);
  }
  void UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override {
    FTarget.UnlockFile(Handle, StartPos, EndPos, WriteLock);
  }
  bool CreateDir(const String& DirPath) override { return FTarget.CreateDir(DirPath); }
  bool RemoveDir(const String& DirPath) override { return FTarget.RemoveDir(DirPath); }
  bool FindFirstFile(const String& Path, uint32_t Attr, TdwFindFileRec& Rec) override {
    return FTarget.FindFirstFile(Path, Attr, Rec);
  }
  bool FindNextFile(TdwFindFileRec& Rec) override { return FTarget.FindNextFile(Rec); }
  bool FileExists(const String& FileName) override { return FTarget.FileExists(FileName); }
  void FindFileClose(TdwFindFileRec& Rec) override { FTarget.FindFileClose(Rec); }
  bool DeleteFile(const String& FileName) override { return FTarget.DeleteFile(FileName); }
  int32_t Clear() override { return FTarget.Clear(); }
  bool RenameFile(const String& OldName, const String& NewName) override {
    return FTarget.RenameFile(OldName, NewName);
  }
  String ExpandFileName(const String& FileName) override { return FTarget.ExpandFileName(FileName); }
  bool ForcePath(const String& DirPath) override { return FTarget.ForcePath(DirPath); }
  bool IsFileLinked(int32_t Handle, const String& FileName) override {
    return FTarget.IsFileLinked(Handle, FileName);
  }
  bool DeleteOpenFile(int32_t Handle, const String& FileName) override {
    return FTarget.DeleteOpenFile(Handle, FileName);
  }

 private:
  // Not owned. The reference held in the registry keeps it valid until the destructor has run.
  TdwFileSystem& FTarget;
};

std::filesystem::path PathOf(const String& Name) { return std::filesystem::path(ToUtf8(Name)); }

bool HasExtension(const String& Path) {
  String Dir, Base, Ext;
  SplitFileName(Path, Dir, Base, Ext);
  return !Ext.empty();
}

// The last folder name of a directory path.
String LastFolder(const String& Directory) {
  String Dir = NormalizePathDelimiters(Directory);
  while (!Dir.empty() && Dir.back() == u'/') Dir.pop_back();
  // Trailing slashes are already gone, otherwise the part after the last one would be empty.
  // "/data/shop/" gives "shop", a name without a slash is returned whole, and "/" gives an empty
  // string.
  const size_t Slash = Dir.rfind(u'/');
  return Slash == String::npos ? Dir : Dir.substr(Slash + 1);
}

// The control file lies inside the directory and bears its name: "/data/shop" gives
// "/data/shop/shop" plus kDatabaseExtension. DeleteDatabase relies on the same rule to find the
// file that OpenDb wrote.
String ControlFileName(const String& Location) {
  String Dir = NormalizePathDelimiters(Location);
  if (!Dir.empty() && Dir.back() != u'/') Dir += u'/';
  return Dir + LastFolder(Location) + kDatabaseExtension;
}

// Whether a file of the database directory belongs to one of the tables: its name without the
// extension is the table's name, or it starts with the table's name and "!" (indexes, relation
// tables).
bool BelongsToTables(const String& FileName, const std::vector<String>& Tables) {
  const String Base = ExtractFileBaseName(FileName);
  for (const String& Table : Tables) {
    if (CompareTextFolded(Base, Table) == 0) return true;
    // The size check keeps the index inside the name. With a table "orders", "orders!x.dat"
    // belongs to it through the "!" at position 6, while "orders2.dat" fails both tests because
    // position 6 holds "2".
    if (FileName.size() > Table.size() && FileName[Table.size()] == u'!' &&
        CompareTextFolded(FileName.substr(0, Table.size()), Table) == 0)
      return true;
  }
  return false;
}

}  // namespace

TDozLocalSession::TDozLocalSession() = default;

TDozLocalSession::~TDozLocalSession() {
  // FOSFileSystem is a bare pointer with a registry reference behind it, so destroying the members
  // alone would never give that reference back; Uninitialize does so through CloseDb.
  if (FServices != nullptr) Uninitialize();
}

// The order matters: the catalog is built on the services, and the compiler takes its environment
// from FSql, so both FServices and FSql must exist before what depends on them. The connection id
// stays -1 until a station id has been drawn.
int16_t TDozLocalSession::Initialize(int16_t SessionHdl) {
  SetConnectionId(-1);
  FHandle = SessionHdl;
  FServices = std::make_unique<TDozServices>(SessionHdl);
  FCatalog = std::make_unique<TDozCatalog>(*FServices);
  // The handlers capture this session and look at its members only when called. The two factories
  // answer null until FInterpreter exists, at the end of Initialize.
  FServices->SetOnCreateCalculation(
      [this](TDozExpressionSyntax Syntax, const String& Source) { return NewCalculation(Syntax, Source); });
  FServices->SetOnCreateCondition(
      [this](TDozExpressionSyntax Syntax, const String& Source) { return NewCondition(Syntax, Source); });
  // Both lookups use FCatalog without a check, so they may run only between its creation above and
  // its reset in Uninitialize.
  FServices->SetOnFindRltnIdx([this](const String& Name) { return FCatalog->FindRltnIdx(Name); });
  FServices->SetOnCalcRltnHdl([this](TDozRltnIdx RltnIdx) { return FCatalog->CalcRltnHdl(RltnIdx); });
  while (FServices->StationId() == 0) FServices->SetStationId(rtl::Random(2147483647u));
  // The loop above ends only with a nonzero id, 0 standing for "not yet set". Its bound of
  // 2147483647 keeps the id positive when cast to int32_t here and for the connection id.
  FServices->SetStationName(IntToStr(static_cast<int32_t>(FServices->StationId())));
  SetConnectionId(static_cast<int32_t>(FServices->StationId()));
  FServices->SetLogLevel(0);
  // Integrity handlers, registry rows, system tables and the deletion of temporary tables.
  InstallDefinitionServices(*this);
  // SQL calculations and conditions; other syntaxes go on to the factories above.
  FSql = std::make_unique<TDozLocalSqlSession>(*this);
  FSql->Install();
  // Must follow the creation of FSql: before that DbEnvironment() answers null, and the compiler
  // would be built without an environment.
  FCompiler = std::make_unique<TTplCompiler>(DbEnvironment());
  FProgram = std::make_unique<TTPlProgram>();
  FInterpreter = std::make_unique<TTplInterpreter>();
  return 0;
}

// Takes down in dependency order. CloseDb comes first because it still needs the catalog and
// services; the compiler goes before FSql, whose environment it was given, and the catalog before
// the services it refers to. A second call returns at once.
void TDozLocalSession::Uninitialize() {
  if (FServices == nullptr) return;
  CloseDb();
  FInterpreter.reset();
  FCompiler.reset();
  FProgram.reset();
  FSql.reset();
  FCatalog.reset();
  FServices.reset();
}

// The data file system is the mark of an open database. OpenDb sets it before opening the catalog,
// so this already answers true while the catalog opens, and CloseServices clears it again if that
// fails.
bool TDozLocalSession::GetIsOpen() {
  return FServices != nullptr && FServices->DataFileSystem() != nullptr;
}

std::unique_ptr<TDozCalculation> TDozLocalSession::NewCalculation(TDozExpressionSyntax Syntax,
                                                                  const String& Source) {
  // Null means "not handled here": another syntax, or a session whose interpreter is not there yet
  // or already gone.
  if (Syntax != tesZuvudOD || FInterpreter == nullptr) return nullptr;
  // The calculation gets bare pointers to this session's compiler, interpreter, environment and
  // context, so it must not be used after Uninitialize. The same holds for the conditions below.
  return std::make_unique<TDozTplCalculation>(Source, DbEnvironment(), Context(), FCompiler.get(),
                                              FInterpreter.get());
}

std::unique_ptr<TDozCondition> TDozLocalSession::NewCondition(TDozExpressionSyntax Syntax, const String& Source) {
  if (Syntax != tesZuvudOD || FInterpreter == nullptr) return nullptr;
  return std::make_unique<TDozTplCondition>(Source, DbEnvironment(), Context(), FCompiler.get(),
                                            FInterpreter.get());
}

// The environment belongs to FSql and is shared by the compiler, calculations, conditions and
// CompileProgram; null before Initialize has made FSql and after Uninitialize.
TTplDbEnvironment* TDozLocalSession::DbEnvironment() {
  return FSql != nullptr ? FSql->SqlEnvironment() : nullptr;
}

TTplContext* TDozLocalSession::Context() { return FSql != nullptr ? FSql->SqlContext() : nullptr; }

void TDozLocalSession::CompileProgram(std::vector<DozTypes::TTplUnit>& UnitList,
                                      const String& SearchPath, const String& /*OutputFile*/) {
  // The previous program is dropped first, so a failed compilation does not leave the old one in
  // place. The relations are then read from the catalog anew, so the units are compiled against
  // the tables it lists now.
  FProgram->Clear();
  TTplDbEnvironment* Environment = DbEnvironment();
  Environment->SetAvailableRltnIdxs(FCatalog->LegalFiles());
  FCompiler->Compile(UnitList, SearchPath, Environment, FProgram.get());
}

void TDozLocalSession::ReleaseProgram() {
  // The interpreter is reset before the program is cleared, so that it holds no state from a
  // program that is gone. The null checks allow the call on a session that is not initialized.
  if (FInterpreter != nullptr) FInterpreter->Reset();
  if (FProgram != nullptr) FProgram->Clear();
}

// The callback is asked only while CtrlU is not set, and an unset callback counts as no break.
bool TDozLocalSession::UserBreak() { return CtrlU || (OnUserBreak && OnUserBreak()); }

TDozLocalSession& TDozLocalSession::GetLocalSession(int16_t SessHdl) {
  auto* Session = dynamic_cast<TDozLocalSession*>(GetSessionByHdl(SessHdl));
  // The cast gives null for a null session as well as for one of another class, so both raise 105
  // and the returned reference is always to a local session.
  if (Session == nullptr) throw EDozEngine(105, String());
  return *Session;
}

// ======== opening and closing ========

int16_t TDozLocalSession::OpenDb() {
  // Settles what the location means, takes the file systems, and opens the catalog last, on
  // services that are then complete. Each failure after the first file system is taken passes
  // through CloseServices, which gives back whatever is held by then.
  TDozCatalog& Catalog = *FCatalog;
  TDozServices& Services = *FServices;
  String Location = Catalog.Location();
  bool SingleFile = false;
  const std::filesystem::path LocationPath = PathOf(Location);
  std::error_code Ec;
  if (!Location.empty() && std::filesystem::is_regular_file(LocationPath, Ec)) {
    // A regular file that is not a compound file stands for the directory it lies in, so naming
    // the control file "/data/shop/shop" plus extension opens "/data/shop".
    if (TdwCompoundFileIntf::IsCompoundFile(Location))
      SingleFile = true;
    else
      Location = ExtractFileDirCompat(Location);
  } else if (Location.empty() || std::filesystem::is_directory(LocationPath, Ec)) {
    SingleFile = false;
  } else if (HasExtension(Location)) {
    // Nothing has been taken yet, so there is nothing to give back. A missing path with an
    // extension is an error, while one without gets kDatabaseExtension below and is tried as a
    // single file.
    return Services.SetLastError(37, {Location});
  } else {
    Location += kDatabaseExtension;
    SingleFile = true;
  }
  // The resolved form is written back because later steps read it from the catalog; DeleteDatabase
  // removes the path found there.
  Catalog.SetLocation(Location);

  TDozPageManager& Manager = GetPageManager();
  const String OSName = SingleFile ? String() : Location;
  FOSFileSystem = Manager.GetFileSystem(OSName);
  if (FOSFileSystem == nullptr) {
    auto Fs = std::make_unique<TdwOSFileSystem>();
    Fs->SetBaseDirectory(OSName);
    std::unique_ptr<TdwFileSystem> Owned = std::move(Fs);
    Manager.AddFileSystem(OSName, Owned);
    // The pointer is fetched from the registry, not kept from Owned, because the fetch also takes
    // the reference that CloseServices gives back.
    FOSFileSystem = Manager.GetFileSystem(OSName);
  }
  Services.SetOSFileSystem(FOSFileSystem);

  // For a directory this finds the file system just registered under the same name, so the session
  // holds two references to it: one given back through FOSFileSystem, the other by the loan made
  // below.
  TdwFileSystem* Data = Manager.GetFileSystem(Location);
  // A single file already in the registry is in use within this process, so exclusive access is
  // refused with 130. The reference just taken is released by hand because no loan holds it yet.
  if (Data != nullptr && SingleFile && Catalog.Exclusive()) {
    Manager.ReleaseFileSystem(Data);
    Services.SetLastError(130, {});
    CloseServices();
    return -130;
  }
  if (Data == nullptr) {
    auto Compound = std::make_unique<TdwCompoundFileIntf>();
    try {
      Compound->SetFileName(Location);
      Compound->SetReadOnly(Catalog.ReadOnly());
      Compound->SetExclusive(Catalog.Exclusive());
      Compound->Open();
      std::unique_ptr<TdwFileSystem> Owned = std::move(Compound);
      if (!Manager.AddFileSystem(Location, Owned)) throw Exception(u"File system already registered");
      Data = Manager.GetFileSystem(Location);
      if (Data == nullptr) throw Exception(u"File system not registered");
    } catch (const std::exception&) {
      CloseServices();
      Services.SetLastError(37, {Location});
      return -37;
    }
  }
  // From here the loan answers for the reference in Data; setting the services' data file system
  // to null frees the loan and with it the reference.
  Services.SetDataFileSystem(std::make_unique<TRegisteredFileSystem>(*Data));
  // Locks get a file system of their own, owned by the services and not registered. For a single
  // file "/data/shop.x" its base is "/data", for a directory database the directory itself.
  auto LockFs = std::make_unique<TdwOSFileSystem>();
  if (SingleFile) {
    Services.SetDatabaseType(dbtSingleFile);
    LockFs->SetBaseDirectory(ExtractFileDirCompat(Location));
  } else {
    Services.SetDatabaseType(dbtDbDirectory);
    LockFs->SetBaseDirectory(Location);
    // An existing control file is never rewritten; one that cannot be made is passed over.
    const std::filesystem::path Control = PathOf(ControlFileName(Location));
    if (!std::filesystem::exists(Control, Ec)) {
      std::ofstream Out(Control, std::ios::binary);
      Out << kControlFileText;
    }
  }
  Services.SetLockFileSystem(std::move(LockFs));

  int16_t Result = 0;
  try {
    Catalog.Open();
  } catch (const EDozEngine& E) {
    Services.SetLastError(E);
    // Engine codes are positive and results negative: an error with code 37 is recorded and
    // returned as -37. The catalog is closed here, before CloseServices takes the file systems
    // from under it.
    Result = static_cast<int16_t>(-E.Code());
    Catalog.Close();
  }
  if (Result < 0) CloseServices();
  return Result;
}

// Works on a session with nothing open, since each step checks for what it needs. The catalog
// closes before the services, while its file systems are still there.
int16_t TDozLocalSession::CloseDb() {
  // A transaction still open is rolled back as its cancellation would be: closing the tables
  // under it would leave their indexes with entries of records the log takes back.
  if (FCatalog != nullptr && FServices != nullptr && FServices->IsolationLevel() != tilNone)
    EndTransaction(*FCatalog, false);
  if (FCatalog != nullptr) FCatalog->Close();
  CloseServices();
  return 0;
}

void TDozLocalSession::CloseServices() {
  if (FServices == nullptr) return;
  if (FServices->DataFileSystem() != nullptr) FServices->SetDataFileSystem(nullptr);
  if (FServices->LockFileSystem() != nullptr) {
    FServices->LockFileSystem()->Close();
    FServices->SetLockFileSystem(nullptr);
  }
  if (FOSFileSystem != nullptr) {
    // The services let go of the pointer before the registry gets its reference back, since the
    // file system may not outlive that release. Clearing FOSFileSystem makes a repeated call
    // harmless.
    FServices->SetOSFileSystem(nullptr);
    GetPageManager().ReleaseFileSystem(FOSFileSystem);
    FOSFileSystem = nullptr;
  }
}

// ======== creating and deleting databases ========

int16_t TDozLocalSession::CreateDatabase(TDozDatabaseType DatabaseType, const String& DatabaseName,
                                         TDozManagementLevel ManagementLevel,
                                         TDozEncryptionMethod EncryptionMethod, const String& Key) {
  // Creating a managed database sets the location of this session's own catalog and runs OpenDb
  // and CloseDb on it, which would disturb a database already open.
  if (GetIsOpen()) throw Exception(u"Session must not be open to create a new database.");
  int16_t Result = 0;
  std::error_code Ec;
  if (DatabaseType == dbtSingleFile) {
    const String FileName = HasExtension(DatabaseName) ? DatabaseName : DatabaseName + kDatabaseExtension;
    // An existing file is refused with -54, never overwritten. The directory form below differs: a
    // directory that is already there is accepted.
    if (std::filesystem::exists(PathOf(FileName), Ec)) {
      Result = -54;
    } else if (!ForceDirectoryPath(ExtractFileDirCompat(FileName))) {
      Result = -54;
    } else {
      try {
        // The compound file lives only in this block, so it is destroyed before OpenDb opens the
        // new file again. The page size is set before NewFile lays the file out.
        TdwCompoundFileIntf Compound;
        Compound.SetPageSize(8192);
        Compound.SetFileName(FileName);
        Compound.NewFile();
      } catch (const std::exception&) {
        Result = -54;
      }
    }
  } else {
    Result = ForceDirectoryPath(DatabaseName) && DirExists(DatabaseName) ? 0 : -54;
  }
  if (Result != 0 || ManagementLevel != tmlManaged) return Result;
  // A managed database whose system tables cannot be made is not a database: -54.
  FCatalog->SetLocation(DatabaseName);
  // The reason for a failed open is not passed on in the result: -37 or -130 from OpenDb also
  // becomes -54.
  if (OpenDb() != 0) return -54;
  const int16_t Created =
      OnCreateSystemTables ? OnCreateSystemTables(*FCatalog, Key, EncryptionMethod) : int16_t(-54);
  // Closed whether or not the system tables were made, so the session ends up closed either way.
  // Without an OnCreateSystemTables hook Created is -54, and creating a managed database fails.
  CloseDb();
  return Created < 0 ? int16_t(-54) : int16_t(0);
}

// Opens the database exclusively to learn its table names, closes it, and only then removes files,
// since they are in use while it is open. If it cannot be opened, nothing is deleted.
int16_t TDozLocalSession::DeleteDatabase(const String& DatabasePath, const String& Key) {
  TDozCatalog& Catalog = *FCatalog;
  Catalog.SetLocation(DatabasePath);
  Catalog.SetKey(Key);
  Catalog.SetExclusive(true);
  Catalog.SetReadOnly(false);
  Catalog.SetDeepFlush(false);
  if (int16_t R = OpenDb(); R != 0) return R;
  Catalog.OpenAllTables();
  // The tables of the database, by name: those listed and those open.
  std::vector<String> Tables;
  rtl::TStringList Names;
  Catalog.GetTableNames(Names);
  for (int I = 0; I < Names.Count(); ++I) Tables.push_back(Names[I]);
  // Relation indexes start at 1 and empty slots answer null. A table found in both passes is
  // listed twice, which does no harm because the list is only searched.
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (TDozRelation* R = Catalog.GetRelation(I)) Tables.push_back(R->StdName());
  // Both values are read before CloseDb; the location is the resolved one that OpenDb stored.
  const bool SingleFile = Catalog.IsSingleFile();
  const String Location = Catalog.Location();
  CloseDb();
  std::error_code Ec;
  if (SingleFile) {
    std::filesystem::remove(PathOf(Location), Ec);
    // A file that is already gone leaves Ec clear and counts as deleted; only a real failure to
    // remove it records error 3.
    return Ec ? Services().SetLastError(3, {Location}) : int16_t(0);
  }
  // Only the database's own files go; anything else in the directory stays.
  const String Control = ControlFileName(Location);
  for (const auto& Entry : std::filesystem::directory_iterator(PathOf(Location), Ec)) {
    // The walk does not descend, so subfolders and their contents stay, as does the database
    // directory itself.
    if (!Entry.is_regular_file()) continue;
    const String Name = FromUtf8(Entry.path().filename().string());
    // Control is a full path while Name is a bare file name, so the comparison uses the base name
    // with the extension put back: "shop" plus kDatabaseExtension for "/data/shop".
    if (BelongsToTables(Name, Tables) ||
        CompareTextFolded(Name, ExtractFileBaseName(Control) + kDatabaseExtension) == 0)
      std::filesystem::remove(Entry.path(), Ec);
  }
  return 0;
}

}  // namespace doz
