// DozInterface: the engine's flat handle interface — the Doz* functions through which the
// data-access components reach sessions, databases and table cursors with small integer handles
// instead of object references. Every function takes its handle first, classifies it (local,
// remote or invalid), serves a local handle itself and sends a remote one to the method of the
// same name of its remote session (DozRemoteSession). An invalid handle gives the family's
// code without touching anything: sessions -105, relations -17, tables -101, statements -104.
//
// Handles: a session handle is its slot in the session list (1..100); a relation handle is
// (session handle - 1) * 256 + relation index; local table handles 1..255 are the slots of the
// cursor table (DozCursor) and local statement handles 1..255 the positions + 1 of the statement
// list; a table or statement handle of 256 or more belongs to the remote session handle div 256.
//
// Results are the interface's own codes (see kApiResultTexts), 16-bit unless declared 32-bit.
// Texts passed in are zero-terminated UTF-16 (null reads as empty); a text handed out is cut to
// the caller's MaxLen characters and followed by a zero, so the buffer holds MaxLen + 1. Engine
// exceptions reach the caller except where a function says it catches them: a caught engine
// exception is recorded as the session's last error.
//
// The interface records below are fixed layouts that the components pass and the remote
// protocol copies whole: their sizes and offsets are part of the interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozDefinitions.h"
#include "engine/session/DozCursor.h"
#include "engine/storage/DozRelation.h"

namespace doz {

class TDozLocalSession;

// ======== interface records (fixed layouts; part of the interface) ========

// TDozFieldSpec (4,612 bytes) is the relation layer's, TDozKeySpec (596) the definitions'.

struct TDozCheckSpec {
  int16_t ConstraintType;
  char16_t Name[41];
  char16_t SearchCondition[256];
};
static_assert(sizeof(TDozCheckSpec) == 596 && offsetof(TDozCheckSpec, Name) == 2 &&
                  offsetof(TDozCheckSpec, SearchCondition) == 84,
              "TDozCheckSpec is an interface layout");

struct TDozIntegrityRuleSpec {
  char16_t Name[41];
  char16_t MasterTable[45];
  char16_t MasterIndexSpec[256];
  char16_t IndexSpec[256];
  int16_t InsertAction;  // TDozReferentialAction
  int16_t UpdateAction;
  int16_t DeleteAction;
};
static_assert(sizeof(TDozIntegrityRuleSpec) == 1202 &&
                  offsetof(TDozIntegrityRuleSpec, MasterTable) == 82 &&
                  offsetof(TDozIntegrityRuleSpec, MasterIndexSpec) == 172 &&
                  offsetof(TDozIntegrityRuleSpec, IndexSpec) == 684 &&
                  offsetof(TDozIntegrityRuleSpec, InsertAction) == 1196 &&
                  offsetof(TDozIntegrityRuleSpec, UpdateAction) == 1198 &&
                  offsetof(TDozIntegrityRuleSpec, DeleteAction) == 1200,
              "TDozIntegrityRuleSpec is an interface layout");

// Language ends at 596, so EncryptionMethod follows it at once and Capacity sits at 600.
struct TDozTableInfo {
  char16_t FileName[256];
  int16_t Level;
  char16_t Language[41];
  uint8_t EncryptionMethod;  // TDozEncryptionMethod
  int32_t Capacity;
};
static_assert(sizeof(TDozTableInfo) == 604 && offsetof(TDozTableInfo, Level) == 512 &&
                  offsetof(TDozTableInfo, Language) == 514 &&
                  offsetof(TDozTableInfo, EncryptionMethod) == 596 &&
                  offsetof(TDozTableInfo, Capacity) == 600,
              "TDozTableInfo is an interface layout");

struct TDozDatabaseInfo {
  int16_t ManagementLevel;  // TDozManagementLevel
  int16_t EncryptionMethod;
};
static_assert(sizeof(TDozDatabaseInfo) == 4 && offsetof(TDozDatabaseInfo, EncryptionMethod) == 2,
              "TDozDatabaseInfo is an interface layout");

struct TDozNetParams {
  char16_t NetDirs[256];
  char16_t PrivateDir[256];
  uint32_t StationNo;
  char16_t StationName[41];
  char16_t ReadOnlyDirs[256];
  int32_t ServerTimeout;  // milliseconds
};
static_assert(sizeof(TDozNetParams) == 1628 && offsetof(TDozNetParams, PrivateDir) == 512 &&
                  offsetof(TDozNetParams, StationNo) == 1024 &&
                  offsetof(TDozNetParams, StationName) == 1028 &&
                  offsetof(TDozNetParams, ReadOnlyDirs) == 1110 &&
                  offsetof(TDozNetParams, ServerTimeout) == 1624,
              "TDozNetParams is an interface layout");

struct TDozRltnInfo {
  int32_t nRecs;
  uint16_t nFields;
  uint16_t RecSize;
  int32_t FSize;
  int32_t TotalSize;
  bool MemoOkay;
  bool BlobOkay;
};
static_assert(sizeof(TDozRltnInfo) == 20 && offsetof(TDozRltnInfo, nFields) == 4 &&
                  offsetof(TDozRltnInfo, RecSize) == 6 && offsetof(TDozRltnInfo, FSize) == 8 &&
                  offsetof(TDozRltnInfo, TotalSize) == 12 &&
                  offsetof(TDozRltnInfo, MemoOkay) == 16 && offsetof(TDozRltnInfo, BlobOkay) == 17,
              "TDozRltnInfo is an interface layout");

struct TDozIndexInfoBlock {
  char16_t Name[45];
  uint16_t KeySize;
  uint16_t Order;
  uint16_t Height;
  int64_t Cap;
  int32_t PageSize;
};
static_assert(sizeof(TDozIndexInfoBlock) == 112 && offsetof(TDozIndexInfoBlock, KeySize) == 90 &&
                  offsetof(TDozIndexInfoBlock, Order) == 92 &&
                  offsetof(TDozIndexInfoBlock, Height) == 94 &&
                  offsetof(TDozIndexInfoBlock, Cap) == 96 &&
                  offsetof(TDozIndexInfoBlock, PageSize) == 104,
              "TDozIndexInfoBlock is an interface layout");

struct TDozFullTextDefinition {
  char16_t IndexTable[45];
  char16_t Relation[41];
  char16_t FieldList[256];
  char16_t ExtendedCharSet[256];
  char16_t ContraIndex[256];
  bool ContraIndexIsAnsi;
  char16_t MaskField[41];
  int32_t MaxReference;
  int32_t WorkStep;
  bool UseExistingIndexTable;
  bool IncludeNewWords;
  bool ScanHtml;
  bool ScanRTF;
  bool MinimalMode;
  int32_t RecordsRead;       // output
  int32_t SizeOfIndexTable;  // output
  int32_t SizeOfRelTable;    // output
};
static_assert(sizeof(TDozFullTextDefinition) == 1820 &&
                  offsetof(TDozFullTextDefinition, Relation) == 90 &&
                  offsetof(TDozFullTextDefinition, FieldList) == 172 &&
                  offsetof(TDozFullTextDefinition, ExtendedCharSet) == 684 &&
                  offsetof(TDozFullTextDefinition, ContraIndex) == 1196 &&
                  offsetof(TDozFullTextDefinition, ContraIndexIsAnsi) == 1708 &&
                  offsetof(TDozFullTextDefinition, MaskField) == 1710 &&
                  offsetof(TDozFullTextDefinition, MaxReference) == 1792 &&
                  offsetof(TDozFullTextDefinition, WorkStep) == 1796 &&
                  offsetof(TDozFullTextDefinition, UseExistingIndexTable) == 1800 &&
                  offsetof(TDozFullTextDefinition, IncludeNewWords) == 1801 &&
                  offsetof(TDozFullTextDefinition, ScanHtml) == 1802 &&
                  offsetof(TDozFullTextDefinition, ScanRTF) == 1803 &&
                  offsetof(TDozFullTextDefinition, MinimalMode) == 1804 &&
                  offsetof(TDozFullTextDefinition, RecordsRead) == 1808 &&
                  offsetof(TDozFullTextDefinition, SizeOfIndexTable) == 1812 &&
                  offsetof(TDozFullTextDefinition, SizeOfRelTable) == 1816,
              "TDozFullTextDefinition is an interface layout");

struct TDozFullTextIndexSpec {
  char16_t Name[41];
  char16_t Fields[1024];
  char16_t Separators[1024];
  char16_t Dictionary[41];
};
static_assert(sizeof(TDozFullTextIndexSpec) == 4260 &&
                  offsetof(TDozFullTextIndexSpec, Fields) == 82 &&
                  offsetof(TDozFullTextIndexSpec, Separators) == 2130 &&
                  offsetof(TDozFullTextIndexSpec, Dictionary) == 4178,
              "TDozFullTextIndexSpec is an interface layout");

struct TDozFullTextSearch {
  char16_t IndexTable[45];
  char16_t RelationList[256];
  char16_t Expression[256];
  char16_t ExtendedCharSet[256];
  char16_t Operators[4];
  int16_t Mask;
};
static_assert(sizeof(TDozFullTextSearch) == 1636 &&
                  offsetof(TDozFullTextSearch, RelationList) == 90 &&
                  offsetof(TDozFullTextSearch, Expression) == 602 &&
                  offsetof(TDozFullTextSearch, ExtendedCharSet) == 1114 &&
                  offsetof(TDozFullTextSearch, Operators) == 1626 &&
                  offsetof(TDozFullTextSearch, Mask) == 1634,
              "TDozFullTextSearch is an interface layout");

// The interface's table usage; its name is the lock file's in-memory usage, hence the namespace.
namespace flat {
// One user of the table: the session name as a short string (length byte, then up to 255
// bytes), the low 32 bits of the session id, whether the entry is in use, the lock kind (0 none,
// 1 read, 2 upgrade, -1 write), a reserved 0 and the record being edited.
struct TDozTableUserInfo {
  uint8_t UserName[256];
  int32_t SessionNo;
  bool Active;
  int32_t LockKind;
  int32_t Reserved;
  int32_t EditRecNo;
};
static_assert(sizeof(TDozTableUserInfo) == 276 && offsetof(TDozTableUserInfo, SessionNo) == 256 &&
                  offsetof(TDozTableUserInfo, Active) == 260 &&
                  offsetof(TDozTableUserInfo, LockKind) == 264 &&
                  offsetof(TDozTableUserInfo, Reserved) == 268 &&
                  offsetof(TDozTableUserInfo, EditRecNo) == 272,
              "TDozTableUserInfo is an interface layout");
constexpr int32_t kTableUsageUsers = 1000;
struct TDozTableUsage {
  int32_t ItemCount;
  int32_t UserCount;
  int32_t ReadCount;
  int32_t UpgradeCount;
  int32_t WriteCount;
  int32_t WaitCount;
  int32_t WaitWriteCount;
  int32_t UpdateCount;
  TDozTableUserInfo UserInfo[kTableUsageUsers];
};
static_assert(sizeof(TDozTableUsage) == 32 + 276 * 1000 && offsetof(TDozTableUsage, UserCount) == 4 &&
                  offsetof(TDozTableUsage, ReadCount) == 8 &&
                  offsetof(TDozTableUsage, UpgradeCount) == 12 &&
                  offsetof(TDozTableUsage, WriteCount) == 16 &&
                  offsetof(TDozTableUsage, WaitCount) == 20 &&
                  offsetof(TDozTableUsage, WaitWriteCount) == 24 &&
                  offsetof(TDozTableUsage, UpdateCount) == 28 &&
                  offsetof(TDozTableUsage, UserInfo) == 32,
              "TDozTableUsage is an interface layout");
}  // namespace flat

// ======== result texts ========

struct TEngErrorMsg {
  int16_t Error;
  const char16_t* Msg;
};
// The interface version and the level of new tables (part of the interface).
constexpr int16_t kDozVersion = 8102;
constexpr int16_t kDozDefaultTableLevel = 6;

// The text of a result code; code 1's text ("Unknown error") for a code not in the table.
String ApiResultText(int16_t Code);

// ======== handles ========

enum TDozHandleClass : int16_t { hcInvalid = -1, hcLocal = 1, hcRemote = 2 };

TDozHandleClass ClassifySessionHdl(int16_t SessHdl);
TDozHandleClass ClassifyRltnHdl(int16_t RltnHdl);
TDozHandleClass ClassifyTableHdl(int16_t TableHdl);
TDozHandleClass ClassifyStmtHdl(int16_t StmtHdl);
int16_t GetTableSessionHdl(int16_t TableHdl);
int16_t GetStmtSessionHdl(int16_t StmtHdl);

// ======== statement list ========

// What the statement list keeps of a statement: the session handle of its catalog. The
// statement layer derives its statements from it.
class TDozInterfaceStatement {
 public:
  virtual ~TDozInterfaceStatement() = default;
  virtual int16_t SessionHdl() const = 0;
};
// Stores the statement in the first empty position (or at the end) under the statement-list
// lock and answers its handle (position + 1); -2 when positions 1..255 are all taken.
int16_t AddStatement(std::unique_ptr<TDozInterfaceStatement> Statement);
TDozInterfaceStatement* GetStatementByHdl(int16_t StmtHdl);
// Frees the statement and leaves its position empty.
void FreeStatement(int16_t StmtHdl);

// ======== start-up ========

// Engine start-up step 21 and its shutdown: seeds the random generator, clears the 255 table
// slots, loads the result texts, creates the statement list and its lock; shutdown frees the lock
// and the list with its statements and releases the texts.
void InitHandleInterface();
void FreeHandleInterface();
// Registers steps 18 (cursor handles) and 21 (the handle interface) with the engine start-up.
// Call before EngineStartup.
void RegisterHandleInterfaceSteps();

// ======== global functions ========

int16_t DozGetVersion();
int16_t DozGetDefaultTableLevel();
// Code 1's text, replaced by Code's when the table has it; always 0.
int16_t DozGetErrorMsg(int16_t Code, char16_t* Buffer, int16_t MaxLen);

// ======== sessions and databases ========

// Password callback of the components: session handle, table name, key buffer (at most 80
// characters written); 0 when a key was written.
using TDozApiPasswordCallback =
    std::function<int32_t(int16_t SessHdl, const char16_t* TableName, char16_t* Key)>;

// A new session (remote when the location holds "@"): its handle, -53 when 100 exist, or the
// negative result of its initialization.
int16_t DozSessCreate(const char16_t* Location);
// Frees the session's table handles and statements, then the session. 0.
int16_t DozSessDelete(int16_t SessHdl);
// Attributes: bit 0 read-only, 1 exclusive, 2 deep flush, 3 shared read-only. 0, -58 (not
// found or credentials refused), -53 (any other failure).
int16_t DozSessOpenDb(int16_t SessHdl, const char16_t* Location, const char16_t* UserName,
                      const char16_t* Password, int32_t CacheSize, uint16_t Attributes);
// Frees the session's statements and table handles, then closes the database. 0.
int16_t DozSessCloseDb(int16_t SessHdl);
// DbType 0 directory, 1 single file. The session's result; -54 after an engine exception.
int16_t DozSessCreateDatabase(int16_t SessHdl, int16_t DbType, const char16_t* DbName,
                              int16_t ManagementLevel, int16_t SecurityLevel, const char16_t* Key);
// 0, -51.
int16_t DozSessDeleteDatabase(int16_t SessHdl, const char16_t* DbName, const char16_t* Key);
// 0/1; -105 unless the session is open.
int16_t DozSessIsSingleFile(int16_t SessHdl);
// The isolation level of the session's transaction (0 none); -105 unless open.
int16_t DozSessInTransaction(int16_t SessHdl);
// A relation handle; -1, -2 (no free relation index), -12 (key refused), -100 (exclusive use
// asked on a file system without exclusive files), -102 (any exception, recorded as 123).
int16_t DozSessOpenTable(int16_t SessHdl, const char16_t* TableName, const char16_t* Key,
                         uint16_t Rights, bool WithRelTables, bool Force);
int16_t DozSessAddTable(int16_t SessHdl, const char16_t* TablePath);
int16_t DozSessCloseUnneededTables(int16_t SessHdl);
// The relation handle of an open table of that name, 0 when it is not open.
int16_t DozSessFindRltnHdl(int16_t SessHdl, const char16_t* Name);
int16_t DozSessExistsTable(int16_t SessHdl, const char16_t* TableName);
// The table names, separated by ";" (names with blanks, commas or quotes in double quotes),
// into Buffer when MaxLen > 0; answers the full length in any case; -105 (32-bit).
int32_t DozSessGetTableNames(int16_t SessHdl, char16_t* Buffer, int32_t MaxLen);
// 1 when another process changed any open relation, else 0.
int16_t DozSessRegisterModifications(int16_t SessHdl);
// ErrCode: the recorded engine error negated (0 none); the message into ErrMsg. 0.
int16_t DozSessGetLastError(int16_t SessHdl, int16_t& ErrCode, char16_t* ErrMsg, int16_t MaxLen);
// The recorded error's source line into ErrMsg; answers its position.
int16_t DozSessGetLastErrorPos(int16_t SessHdl, char16_t* ErrMsg, int16_t MaxLen);
int16_t DozSessSetSettings(int16_t SessHdl, bool CaseSensitive, bool CaretSwitch,
                           bool AutoCreateIndexes, int32_t LockingTimeout);
// -105 also when a local session is not open.
int16_t DozSessSetSystemSettings(int16_t SessHdl, int32_t IndPageSize, int32_t BlobBlockSize);
int16_t DozSessSetLogLevel(int16_t SessHdl, int16_t Level);
int16_t DozSessSetPasswordCallback(int16_t SessHdl, TDozApiPasswordCallback Callback);
// NetDirs "AUTO", no private directory, StationName "Undefined", no read-only directories, a
// random station number 0..2147483646, ServerTimeout 20000. 0.
int16_t DozSessGetDefaultNetParams(int16_t SessHdl, TDozNetParams& Params);
// Station number (also the connection id), name, read-only and network directories; the private
// directory (the temporary directory when empty) is created when missing. 0.
int16_t DozSessSetNetParams(int16_t SessHdl, const TDozNetParams& Params);

// A list of table handles (the interface's TDozTableHdlList).
using TDozTableHdlList = std::vector<int16_t>;
// Compiles Source as a procedural-language expression over the tables of TableHdls (all the
// catalog's relations when empty; the first table is the primary one) and writes the 32-bit
// length of the code, then the code, into Tokens. The expression's column type; -101 (a handle
// is no table of this session), -7 (not compiled: error, line and column are the session's last
// error), -103 (BufferSize below the length + 4; nothing written).
int16_t DozSessTokenize(int16_t SessHdl, int16_t ContextClassId, const TDozTableHdlList& TableHdls,
                        uint8_t* Tokens, const char16_t* Source, int32_t BufferSize);
// The same for a condition (text after it is refused); 0, -101, -100 (not compiled), -103. An
// empty Source writes a single zero byte and gives 0.
int16_t DozSessTokenizeSelection(int16_t SessHdl, const TDozTableHdlList& TableHdls,
                                 int16_t ContextClassId, uint8_t* Tokens, const char16_t* Source,
                                 int32_t BufferSize);

// ======== tables ========

// A cursor named Name on the relation in the lowest free slot: its table handle; -2 when all
// 255 slots are taken; -17 for an invalid relation handle. A cursor whose opening raises is
// freed and its slot emptied before the exception goes on.
int16_t DozTableCreate(int16_t RltnHdl, const char16_t* Name);
// Closes and frees the cursor and empties its slot. 0.
int16_t DozTableDelete(int16_t TableHdl);
int32_t DozTableFirst(int16_t TableHdl);
int32_t DozTableLast(int16_t TableHdl);
int32_t DozTableMoveBy(int16_t TableHdl, int32_t Delta);
int32_t DozTableGetRecNo(int16_t TableHdl);
int32_t DozTableSetRecNo(int16_t TableHdl, uint32_t RecNo);
int32_t DozTableGetSequenceNo(int16_t TableHdl);
int32_t DozTableSetSequenceNo(int16_t TableHdl, uint32_t SequenceNo);
int16_t DozTableIsSequenced(int16_t TableHdl);
int32_t DozTableGetRowCount(int16_t TableHdl);
// The current record into Buffer (record size); -100 after an engine exception (recorded).
int16_t DozTableGetRecord(int16_t TableHdl, void* Buffer, int32_t BufSize);
int16_t DozTableSetRecord(int16_t TableHdl, const void* Buffer, int32_t BufSize);
int16_t DozTableGetRecordSize(int16_t TableHdl);
int16_t DozTableAppend(int16_t TableHdl);
int16_t DozTableAppendDuplicate(int16_t TableHdl);
int16_t DozTableAppendConfirm(int16_t TableHdl);
int16_t DozTableAppendCancel(int16_t TableHdl);
// Appends Count records, each the RecordSize bytes at Records + i * RecordSize as
// DozTableSetRecord takes them, as DozTableAppend, DozTableSetRecord and DozTableAppendConfirm
// would one after the other, in one run of appends: the table's locks are taken once for all.
// The cursor stands on the last record appended. Count, or the negative code of the first
// refusal (the records before it stay appended, the refused one is not).
int32_t DozTableAppendRecords(int16_t TableHdl, const void* Records, int32_t Count, int32_t RecordSize);
int16_t DozTableEdit(int16_t TableHdl);
int16_t DozTableEditConfirm(int16_t TableHdl);
int16_t DozTableEditCancel(int16_t TableHdl);
int16_t DozTableDeleteRecord(int16_t TableHdl);
int16_t DozTableRefresh(int16_t TableHdl, bool CheckNet);
int16_t DozTableCanModify(int16_t TableHdl);
// 0, -30 when the cursor may not modify, -100 when clearing fails (recorded with the name).
int16_t DozTableEmpty(int16_t TableHdl);
// A fill of the cursor's empty table by appends (a scratch table emptied and refilled): its
// indexes that admit equal keys are built once, when the fill ends (or before anything but an
// append changes the table or a flush writes it), not entry by entry. Nothing may read the
// table through them meanwhile. 0, or the end's build error (-100, recorded); a remote table
// and a table that holds records fill as ever.
int16_t DozTableBeginAppendFill(int16_t TableHdl);
int16_t DozTableEndAppendFill(int16_t TableHdl);
int16_t DozTableGetNumFields(int16_t TableHdl);
int16_t DozTableGetFieldSpec(int16_t TableHdl, int16_t FieldNo, TDozFieldSpec& Spec);
int16_t DozTableGetDataType(int16_t TableHdl, int16_t FieldNo);
int16_t DozTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, const char16_t* Text);
// The number of a column named exactly so; 0 for none and for a qualified name.
int16_t DozTableGetFieldNo(int16_t TableHdl, const char16_t* Name);
int16_t DozTableGetRltnHdl(int16_t TableHdl);
// The relation's name (FullName: with its path) into Buffer; its length.
int16_t DozTableGetRltnName(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen, bool FullName);
int16_t DozTableGetRltnVersion(int16_t TableHdl);
// The base table's usage; -17 for a relation that is not a base table.
int16_t DozTableGetUsage(int16_t TableHdl, flat::TDozTableUsage& Usage);
// "Nummer", "Markierung" or the current index's name; nothing without a path. 0.
int16_t DozTableGetAccess(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen);
int16_t DozTableSetIndex(int16_t TableHdl, const char16_t* IndexName, bool Reverse);
int16_t DozTableSetSortOrder(int16_t TableHdl, const char16_t* SortOrder);
int16_t DozTableSetRange(int16_t TableHdl, const void* RangeLower, const void* RangeUpper,
                         int32_t BufferSize, int16_t FieldCountStart, int16_t FieldCountEnd);
int16_t DozTableClearRange(int16_t TableHdl);
// The record found by the first KeyFieldCount key columns of KeyRecord in the named index;
// -16 for an unknown index. Exact: asked for, and whether found.
int32_t DozTableLocateRec2(int16_t TableHdl, const char16_t* IndexName, const void* KeyRecord,
                           int32_t KeyFieldCount, bool& Exact);
// 0 when RecNo1 comes first in the cursor's order, 1 same place, 2 after; -16 for an unknown
// index or path; -11 when a record cannot be reached.
int16_t DozTableCompareBookmarks(int16_t TableHdl, const char16_t* IndexName, int32_t RecNo1,
                                 int32_t RecNo2);
// 0; -100 after an engine exception (recorded).
int16_t DozTableAddMark(int16_t TableHdl, int32_t RecNo);
int16_t DozTableRemoveMark(int16_t TableHdl, int32_t RecNo);
int16_t DozTableIsMarked(int16_t TableHdl, int32_t RecNo);
int16_t DozTableUnmark(int16_t TableHdl);
int32_t DozTableGotoMark(int16_t TableHdl, int32_t Delta, bool Restart);
int16_t DozTableDeleteMarkedRecs(int16_t TableHdl, const TDozCursorProgressFunc& Progress,
                                 bool InTransaction);
// LockType 1 read, else write; TimeOut 0 only tries. 0, -47.
int16_t DozTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut);
int16_t DozTableUnlock(int16_t TableHdl, int16_t LockType);
int16_t DozTableSetBlob(int16_t TableHdl, int16_t FieldNo, const void* Data, uint32_t Size);
int32_t DozTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize, int16_t& BlobType);
int16_t DozTablePerformGetBlob(int16_t TableHdl, void* Buffer, int32_t Size);
// The record id into the cursor's record; -101 when the relation is not a base table.
int16_t DozTableSetAutoNo(int16_t TableHdl, int32_t RecordId);
int32_t DozTableGetAutoNo(int16_t TableHdl);
int16_t DozTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t Value);
// Local handles only; any other gives -101.
int16_t DozTableSetOnChange(int16_t TableHdl, TDozTableCallback Callback);
int16_t DozTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId, char16_t* Buffer,
                             int16_t MaxLen);
int32_t DozTableFindLinkedRecordId(int16_t TableHdl, int32_t FieldNo, const char16_t* IdInfo,
                                   int16_t& MatchKind);
// A cursor "RelTable_Access" on the relation table of a link column, ranged to the record id
// of RecordBuffer (or the cursor's record): its table handle, -22 without a record-id column,
// -10 for an unknown column, or the failure of DozTableCreate.
int16_t DozTableCreateRelTable(int16_t TableHdl, const void* RecordBuffer, const char16_t* FieldName);
// On a relation-table cursor: adds, replaces or (NewAutoNo <= 0) deletes the entry
// {PrimAutoNo, OldAutoNo}; 0, -11 when there is none, or the relation's failure.
int16_t DozTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo, int32_t OldAutoNo,
                               int32_t NewAutoNo);

// ---- filters, locate and master/detail links ----
// Active: the background filter becomes the active one (the cursor's result); otherwise the
// active filter goes back into the background (0).
int16_t DozTableActivateFilter(int16_t TableHdl, bool Active);
// An SQL condition by Mode (see TDozCursor::SetUserSqlFilter); an absent or empty text sets
// none. 0; -44 after an engine exception (recorded).
int16_t DozTableSetSQLFilter(int16_t TableHdl, const char16_t* SQLFilter, int16_t Mode,
                             bool Background);
// A word filter, in the background while the cursor has no active filter. FulltextIndexName
// serves only the remote form. 0; -44 after an engine exception (recorded).
int16_t DozTableSetWordFilter(int16_t TableHdl, const char16_t* FulltextIndexName,
                              const char16_t* Words, int16_t Mode);
// SetWordFilter of Search.Expression with mode 1; AndMarks and Progress serve only the remote
// form. 0; -44 after an engine exception (recorded).
int32_t DozTableMarkFullText(int16_t TableHdl, const TDozFullTextSearch& Search, bool AndMarks,
                             const TDozCursorProgressFunc& Progress);
// 1 found (moved there with Mode's low bits 5), 0 not found, -44 for a bad condition.
int16_t DozTableLocateRec3(int16_t TableHdl, const char16_t* Condition, uint16_t Mode);
// Links the cursor as detail of the master cursor ParentHdl on its record ParentRecNo; a
// ParentHdl of 0 or less unlinks. 0, -50 for a failure (recorded).
int16_t DozTableLink(int16_t TableHdl, int16_t ParentHdl, int32_t ParentRecNo,
                     const char16_t* StaticLink, const char16_t* SortBy);
// Appends a record that takes its link values from the master PrimaryHdl's current record.
int16_t DozTableAppendLinked(int16_t TableHdl, int16_t PrimaryHdl);

}  // namespace doz
