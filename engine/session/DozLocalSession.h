// DozLocalSession: the session of a database that the engine opens itself, in the calling
// process. One exists per session handle of the process-wide session list. It owns the
// session's services object and the catalog of the open database, turns the catalog's location
// into a directory database or a single-file database (sharing file systems with the other
// sessions of the process through the page manager's registry), keeps the control file of a
// directory database, creates and deletes databases, and installs the hooks through which the
// storage layer reaches the catalog and obtains calculations and conditions.
//
// All operations run on the caller's thread. Results: 0, or a negated engine error number that
// has been recorded as the session's last error.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozServices.h"
#include "engine/storage/DozSessionList.h"

namespace doz {

// The control file of a directory database: its extension and its whole content (58 bytes,
// no line break). Part of the stored format.
constexpr const char16_t* kDatabaseExtension = u".tdbd";
constexpr const char* kControlFileText = "RuzozAZ database control file for directory-based database";

class TDozLocalSqlSession;
class TTplCompiler;
class TTPlProgram;
class TTplDbEnvironment;
class TTplContext;
class TTplInterpreter;
namespace DozTypes {
struct TTplUnit;
}

class TDozLocalSession : public TDozSession {
 public:
  TDozLocalSession();
  // Uninitializes a session that is still initialized.
  ~TDozLocalSession() override;

  // ---- lifecycle ----
  // Builds the services object and the catalog, installs the hooks and draws the station
  // number (1..2147483646, also the connection id). Always 0.
  int16_t Initialize(int16_t SessionHdl) override;
  // Closes the database, then frees the catalog and the services object.
  void Uninitialize() override;
  // Whether a database is open (the services object has a data file system).
  bool GetIsOpen() override;
  IDozCatalog* GetCatalog() override { return FCatalog.get(); }

  // ---- databases ----
  // Opens the database at the catalog's location with the catalog's settings. 0, -37 (nothing
  // there, or a single file that cannot be opened), -130 (a single file another session of this
  // process holds, asked for exclusively) or the catalog's error.
  int16_t OpenDb();
  // Closes the catalog and gives the file systems back. Always 0.
  int16_t CloseDb();
  void CloseServices();
  // An empty database: 0, or -54 (it exists, its folder cannot be made, it cannot be written,
  // or a managed database's system tables cannot be created). Raises Exception when the
  // session is open.
  int16_t CreateDatabase(TDozDatabaseType DatabaseType, const String& DatabaseName,
                         TDozManagementLevel ManagementLevel, TDozEncryptionMethod EncryptionMethod,
                         const String& Key);
  // Deletes a database with its tables: 0, or the failing step's result. Of a directory only
  // the database's files go (its tables' files and the control file); other files stay.
  int16_t DeleteDatabase(const String& DatabasePath, const String& Key);

  // ---- the procedural language ----
  // Clears the program buffer, makes the catalog's legal relations the environment's available
  // ones and compiles the units into the buffer (TTplCompiler::Compile). OutputFile is not used.
  // Raises the compiler's errors.
  void CompileProgram(std::vector<DozTypes::TTplUnit>& UnitList, const String& SearchPath,
                      const String& OutputFile);
  TTplCompiler& Compiler() { return *FCompiler; }
  // Resets the interpreter and empties the compiled program (engine shutdown: the program's
  // values refer to the library, which goes before the session).
  void ReleaseProgram();
  TTPlProgram& TplProgram() { return *FProgram; }
  // Runs the session's procedures, evaluations and the procedural adapters.
  TTplInterpreter& Interpreter() { return *FInterpreter; }
  // The name environment and runtime context over the catalog (the SQL side's pair).
  TTplDbEnvironment* DbEnvironment();
  TTplContext* Context();

  // ---- hooks ----
  // The procedural-language calculation and condition (tesZuvudOD); null for other syntaxes.
  std::unique_ptr<TDozCalculation> NewCalculation(TDozExpressionSyntax Syntax, const String& Source);
  std::unique_ptr<TDozCondition> NewCondition(TDozExpressionSyntax Syntax, const String& Source);
  // Whether the user asked to break a long operation: CtrlU, or the host's check.
  bool UserBreak();
  // The host's break check (a desktop program answers whether Ctrl+U was pressed); the engine
  // never reads input itself. Empty: no break.
  std::function<bool()> OnUserBreak;
  // Creates the two stored system tables of a new managed database on the open catalog; 0 or
  // an error. Installed by the table-definition layer; without it a managed database cannot be
  // created.
  std::function<int16_t(TDozCatalog& Catalog, const String& Key, TDozEncryptionMethod Method)>
      OnCreateSystemTables;

  // The local session of a handle; raises EDozEngine 105 for an unknown or remote session.
  static TDozLocalSession& GetLocalSession(int16_t SessHdl);

  // ---- properties ----
  int16_t Handle() const { return FHandle; }
  TDozServices& Services() { return *FServices; }
  TDozCatalog& Catalog() { return *FCatalog; }
  bool StopPrg = false;
  bool CtrlU = false;
  bool MustBreak = true;

 private:
  int16_t FHandle = 0;
  std::unique_ptr<TDozServices> FServices;
  std::unique_ptr<TDozCatalog> FCatalog;
  std::unique_ptr<TDozLocalSqlSession> FSql;  // SQL text of the session's hooks
  std::unique_ptr<TTplCompiler> FCompiler;
  std::unique_ptr<TTPlProgram> FProgram;
  std::unique_ptr<TTplInterpreter> FInterpreter;
  TdwFileSystem* FOSFileSystem = nullptr;  // a reference taken from the registry
};

}  // namespace doz
