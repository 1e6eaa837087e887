// DozInterface: handles, classification, result texts, the statement list, start-up and the
// global functions of the flat interface (see the header).
#include "engine/session/DozInterface.h"

#include <array>
#include <vector>

#include "engine/foundation/DozServices.h"
#include "engine/session/DozInterfaceSupport.h"
#include "engine/session/DozLocalSession.h"
#include "engine/storage/DozSessionList.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {

namespace {

// The result codes and their texts, code 1 first (part of the interface).
constexpr std::array<TEngErrorMsg, 68> kApiResultTexts{{
    {1, u"Unknown error"},
    {0, u"No error"},
    {-1, u"Cannot open table"},
    {-2, u"Out of memory"},
    {-3, u"Cannot open module"},
    {-5, u"Record is invalid"},
    {-7, u"Invalid expression"},
    {-10, u"Unknown table column"},
    {-11, u"The record does not exist"},
    {-12, u"Wrong password"},
    {-14, u"Could not create table"},
    {-15, u"Invalid access"},
    {-16, u"The index does not exist"},
    {-17, u"Invalid relation handle"},
    {-18, u"Invalid index definition"},
    {-19, u"Function can not be called in this context"},
    {-20, u"Cannot delete record"},
    {-21, u"Restructuring of table failed"},
    {-22, u"Relation does not have a record id column"},
    {-23, u"Column has not the correct data type"},
    {-25, u"Could not write record to table"},
    {-26, u"Record violates unique constraint"},
    {-27, u"The index is still in use"},
    {-30, u"The database table is read-only"},
    {-31, u"Table access not possible at this time"},
    {-32, u"Index is not available"},
    {-33, u"Record is null"},
    {-38, u"Record is unchanged"},
    {-40, u"The procedure does not exist"},
    {-41, u"The module does not exist"},
    {-42, u"The procedure already exists"},
    {-43, u"The identifier is not a valid RuzozAZ identifier"},
    {-44, u"Search-condition is invalid"},
    {-45, u"The relation is already open"},
    {-46, u"Error while executing SQL command"},
    {-47, u"The database table is locked"},
    {-48, u"Cannot delete index"},
    {-49, u"Could not close relation"},
    {-50, u"Invalid equate join"},
    {-51, u"Could not delete table"},
    {-52, u"Relation table (*.rel) not found"},
    {-53, u"Could not create session"},
    {-54, u"File already exists, directory not found or no write access"},
    {-55, u"There is already a blob/memo transfer active"},
    {-56, u"There is no active blob/memo transfer"},
    {-57, u"Record is not in edit mode"},
    {-58, u"Database not found"},
    {-59, u"The SQL command has an error at row %d, column %d"},
    {-60, u"Cannot execute SQL command"},
    {-61, u"Compiler error"},
    {-62, u"Error while executing program"},
    {-63, u"Cannot begin or end the transaction"},
    {-64, u"SQL command could not be prepared"},
    {-65, u"The transaction may or may not be committed; open its tables again to find out"},
    {-100, u"Error in RuzozAZ Engine"},
    {-101, u"The table handle is invalid"},
    {-102, u"An error occured in the database engine. Please save your work and re-start the "
           u"application"},
    {-103, u"The passed buffer is too small for the data."},
    {-104, u"The statement handle is invalid"},
    {-105, u"The session handle is invalid"},
    {-106, u"A timeout occured during the server communication. Check whether the server is "
           u"available and the timeout setting is correct"},
    {-107, u"This function is not supported by the remote server"},
    {-108, u"A communication error with the remote server has been detected"},
    {-201, u"Error while reading from table"},
    {-202, u"The program versions of RuzozAZ server and client are not compatible"},
    {-203, u"Unspecified error"},
    {-204, u"Export failed"},
    {-205, u"Import failed"},
}};

// Loaded at start-up, released at shutdown.
std::vector<TEngErrorMsg> GResultTexts;

// Position p holds statement handle p + 1; an empty position is free.
std::unique_ptr<TdwCriticalSection> GStatementLock;
// Freeing a statement empties its position and never erases it, because erasing would shift the
// later statements and change what their handles mean.
std::vector<std::unique_ptr<TDozInterfaceStatement>> GStatements;

// Local handles stay below 256 because larger ones carry their session in the upper byte: 515 is 2
// * 256 + 3 and belongs to session 2.
constexpr int16_t kMaxLocalHandle = 255;

// A null session also answers false, exactly like a remote one, so callers must rule out null
// before they take false to mean remote.
bool IsLocal(TDozSession* Session) { return dynamic_cast<TDozLocalSession*>(Session) != nullptr; }

}  // namespace

// ======== texts ========

String ApiResultText(int16_t Code) {
  String Text = u"Unknown error";
  for (const TEngErrorMsg& E : GResultTexts)
    if (E.Error == Code) {
      Text = E.Msg;
      break;
    }
  return Text;
}

void CopyApiText(const String& Text, char16_t* Buffer, int32_t MaxLen) {
  if (Buffer == nullptr) return;
  // A negative MaxLen counts as 0 and then only the closing zero is written. With a MaxLen of 3,
  // "Index" becomes "Ind" and the zero goes into the fourth place.
  const size_t N = std::min(Text.size(), static_cast<size_t>(std::max(MaxLen, 0)));
  std::copy_n(Text.data(), N, Buffer);
  Buffer[N] = 0;
}

String ApiString(const char16_t* Text) { return Text == nullptr ? String() : String(Text); }

// ======== handles ========

TDozHandleClass ClassifySessionHdl(int16_t SessHdl) {
  TDozSession* Session = GetSessionByHdl(SessHdl);
  if (Session == nullptr) return hcInvalid;
  return IsLocal(Session) ? hcLocal : hcRemote;
}

// The session part of the handle decides first. A remote relation is not checked any further here,
// while a local one must also be known to the relation list. By the header's formula, 258 is
// relation index 2 of session 2.
TDozHandleClass ClassifyRltnHdl(int16_t RltnHdl) {
  const int16_t SessHdl = TRelationList::GetSessionHandle(RltnHdl);
  if (!IsValidSessionHdl(SessHdl)) return hcInvalid;
  if (!IsLocal(GetSessionByHdl(SessHdl))) return hcRemote;
  return RelationList() != nullptr && RelationList()->IsValidRltnHdl(RltnHdl) ? hcLocal : hcInvalid;
}

// A handle of 256 or more names the remote session handle div 256.
static TDozHandleClass ClassifyRemoteForm(int16_t Hdl) {
  // For 770 the session is 3. The low byte is not examined, so hcRemote says that the session
  // exists and is remote, not that the table or statement does. A handle whose upper byte names a
  // local session is invalid.
  TDozSession* Session = GetSessionByHdl(static_cast<int16_t>(Hdl / 256));
  return Session != nullptr && !IsLocal(Session) ? hcRemote : hcInvalid;
}

TDozHandleClass ClassifyTableHdl(int16_t TableHdl) {
  // Negative values are result codes, so a failed DozTableCreate passed on as a handle ends here
  // as invalid.
  if (TableHdl <= 0) return hcInvalid;
  if (TableHdl <= kCursorSlots) return GetCursor(TableHdl) != nullptr ? hcLocal : hcInvalid;
  return ClassifyRemoteForm(TableHdl);
}

TDozHandleClass ClassifyStmtHdl(int16_t StmtHdl) {
  if (StmtHdl <= 0) return hcInvalid;
  // An emptied position answers null, so the handle of a freed statement is invalid until
  // AddStatement fills that position again.
  if (StmtHdl <= kMaxLocalHandle) return GetStatementByHdl(StmtHdl) != nullptr ? hcLocal : hcInvalid;
  return ClassifyRemoteForm(StmtHdl);
}

int16_t GetTableSessionHdl(int16_t TableHdl) { return CursorSessionHdl(TableHdl); }

// A remote handle yields its session by division alone, without a check that the session exists.
// For a local handle without a statement the answer is 0, which is no session handle, since those
// start at 1.
int16_t GetStmtSessionHdl(int16_t StmtHdl) {
  if (StmtHdl > kMaxLocalHandle) return static_cast<int16_t>(StmtHdl / 256);
  TDozInterfaceStatement* Statement = GetStatementByHdl(StmtHdl);
  return Statement == nullptr ? 0 : Statement->SessionHdl();
}

// The cast is unchecked: call this only for a session already classified as hcRemote. A missing
// session would be a null dereference, and a local one would be treated as the wrong type.
// LocalSessionOf has the same condition for hcLocal.
TDozRemoteSession& RemoteSessionOf(int16_t SessHdl) {
  return static_cast<TDozRemoteSession&>(*GetSessionByHdl(SessHdl));
}

TDozLocalSession& LocalSessionOf(int16_t SessHdl) {
  return static_cast<TDozLocalSession&>(*GetSessionByHdl(SessHdl));
}

// ======== statement list ========

int16_t AddStatement(std::unique_ptr<TDozInterfaceStatement> Statement) {
  // Held from the search to the store, so that two callers cannot pick the same empty position.
  TdwCriticalSectionGuard Guard(*GStatementLock);
  // The lowest gap is used first: with positions 0 and 2 taken and 1 empty, the new statement gets
  // handle 2. A freed handle can therefore come back naming a different statement.
  size_t At = 0;
  while (At < GStatements.size() && GStatements[At] != nullptr) ++At;
  // A handle above 255 would be read as a remote session's: the list ends at position 255.
  if (At >= static_cast<size_t>(kMaxLocalHandle)) return -2;
  if (At == GStatements.size()) GStatements.emplace_back();
  GStatements[At] = std::move(Statement);
  return static_cast<int16_t>(At + 1);
}

// The list keeps ownership; the pointer is good until the statement is freed by its handle, with
// its session or at shutdown.
TDozInterfaceStatement* GetStatementByHdl(int16_t StmtHdl) {
  if (StmtHdl < 1 || static_cast<size_t>(StmtHdl) > GStatements.size()) return nullptr;
  return GStatements[static_cast<size_t>(StmtHdl - 1)].get();
}

// Freeing an unknown or already emptied handle does nothing.
void FreeStatement(int16_t StmtHdl) {
  if (StmtHdl < 1 || static_cast<size_t>(StmtHdl) > GStatements.size()) return;
  GStatements[static_cast<size_t>(StmtHdl - 1)].reset();
}

// Statements are matched by session number alone, so this belongs before the session's handle is
// given up; a statement left behind would count as belonging to the next session with that number.
void FreeSessionStatements(int16_t SessHdl) {
  for (size_t I = 0; I < GStatements.size(); ++I)
    if (GStatements[I] != nullptr && GStatements[I]->SessionHdl() == SessHdl) GStatements[I].reset();
}

// Call this only inside a catch handler: the bare throw raises the exception being handled again
// so that its type can be sorted out here, and without one the program terminates. Each branch
// records error 123 with the best message available, and the caller can return the -102 directly.
int16_t RecordApiException(TDozServices& Services) {
  try {
    throw;
  } catch (const Exception& E) {
    Services.SetLastError(123, {E.Message()});
  } catch (const std::exception& E) {
    Services.SetLastError(123, {rtl::FromUtf8(E.what())});
  } catch (...) {
    Services.SetLastError(123, {String(u"unknown exception")});
  }
  return -102;
}

// ======== start-up ========

void InitHandleInterface() {
  rtl::Randomize();
  ClearCursorHandles();
  GResultTexts.assign(kApiResultTexts.begin(), kApiResultTexts.end());
  GStatements.clear();
  // AddStatement dereferences this lock without a test, so no statement can be added before this
  // step has run.
  GStatementLock = std::make_unique<TdwCriticalSection>();
}

void FreeHandleInterface() {
  // The local sessions' compiled programs hold values of the procedural library's classes and
  // enumerations, which a later shutdown step frees (the sessions themselves go later still).
  if (TSessionList* List = SessionList())
    for (int16_t Hdl = 1; Hdl <= List->Count(); ++Hdl)
      if (auto* Local = dynamic_cast<TDozLocalSession*>(List->GetSession(Hdl))) Local->ReleaseProgram();
  GStatementLock.reset();
  // The statements are destroyed here, while the sessions they refer to by handle still exist, and
  // not by the static vector's destructor at process exit.
  GStatements.clear();
  GResultTexts.clear();
}

// Only hands the functions over; GStatementLock stays null and the result texts stay empty until
// the engine start-up runs them.
void RegisterHandleInterfaceSteps() {
  RegisterUpperStartupStep(TDozUpperStartupStep::CursorHandles, InitCursorHandleLock,
                           FreeCursorHandles);
  RegisterUpperStartupStep(TDozUpperStartupStep::HandleInterface, InitHandleInterface,
                           FreeHandleInterface);
}

// ======== global functions ========

int16_t DozGetVersion() { return kDozVersion; }

int16_t DozGetDefaultTableLevel() { return kDozDefaultTableLevel; }

// The text is copied as stored, so code -59 arrives with its %d placeholders unfilled. A null
// Buffer is accepted and also gives 0.
int16_t DozGetErrorMsg(int16_t Code, char16_t* Buffer, int16_t MaxLen) {
  CopyApiText(ApiResultText(Code), Buffer, MaxLen);
  return 0;
}

}  // namespace doz
