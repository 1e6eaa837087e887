// DozRemoteSession: a session whose database lives with a server program ("database@server").
// Every interface call on it becomes one or more request-reply exchanges over the named pipe
// "DizivUVAzavuz6" of the server (OsNamedPipe), built and read with the formatter on one stream.
//
// A request is Int16 1, Int16 the request number, then its fields; a reply is Int16 kind (2 the
// final reply, 4 a progress report), Int16 the request number it answers, then for kind 2 the
// result and the data, for kind 4 Int32 position and Int32 total. Each method sends the request
// of its row of the protocol and answers the server's result, or -106 (nothing came, the
// time-out passed, the pipe failed), -108 (a reply of another kind or request number, longer
// than asked for or than the pipe's frame limit, or whose fields run past its end). After -106
// or -108 the connection is closed, so that a late reply can never pass as the answer to a
// later request: every later call of the session gives -106. A reply is read whole before any
// of it is stored, so after -108 the caller's buffers are as they were.
//
// Handles: a relation handle goes to the server as (server session - 1) * 256 + its low byte,
// a table or statement handle as its low byte; handles the server returns come back in this
// process's numbering (table and statement handles local session * 256 + the server's number,
// relation handles (local session - 1) * 256 + it).
//
// One remote session serves one thread at a time; it takes no lock.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/dwContainers.h"
#include "engine/session/DozFormatter.h"
#include "engine/session/DozInterface.h"
#include "engine/storage/DozFTIndex.h"
#include "engine/storage/DozSessionList.h"
#include "platform/os/OsNamedPipe.h"

namespace doz {

// The column map of the interface: one column position per field.
using TColumnList = std::vector<int16_t>;

// The name of the server's pipe and the initial capacity of a session's stream (protocol).
inline constexpr const char16_t* kRemotePipeName = u"DizivUVAzavuz6";
constexpr int32_t kRemoteStreamCapacity = 8192;
// Blob transfer chunks (protocol): at most this many bytes per 3501 read and 3504 write.
constexpr int32_t kBlobReadChunk = 4096;
constexpr int32_t kBlobWriteChunk = 32768;

// The administration methods raise this with their texts.
class EDozRemote : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TDozRemoteSession : public TDozSession {
 public:
  // Keeps the whole location ("database@server"); makes the stream and formatter.
  explicit TDozRemoteSession(const String& Location);
  ~TDozRemoteSession() override;

  bool GetIsOpen() override { return FRemoteSessHdl > 0; }
  // Connects to the server named after "@" and sends request 1 with the database part: the
  // server's session handle (> 0), its refusal (<= 0, the pipe then closed) or -106.
  int16_t Initialize(int16_t SessionHdl) override;
  // Closes and frees the pipe; the server handle becomes 0.
  void Uninitialize() override;

  int16_t RemoteSessHdl() const { return FRemoteSessHdl; }
  int16_t LocalSessHdl() const { return FLocalSessHdl; }
  const String& Location() const { return FLocation; }
  int32_t CountRequests() const { return FCountRequests; }
  // True while the pipe is open (a failed exchange closes it).
  bool Connected() const { return FConn != nullptr && FConn->Connected(); }
  // The pipe's read time-out in milliseconds (kept for a pipe made later).
  void SetServerTimeout(int32_t Milliseconds);

  // ---- handle conversions ----
  int16_t RemoteTableHdl(int16_t Hdl) const;
  int16_t RemoteRltnHdl(int16_t Hdl) const;
  int16_t LocalTableHdl(int16_t Hdl) const;
  int16_t LocalRltnHdl(int16_t Hdl) const;

  // The answer of an interface function without a remote form: -107.
  static int16_t NotYetImplemented() { return -107; }

  // ---- generic requests: the table handle alone, one result ----
  int16_t DozGenericInt16(int16_t RequestNo, int16_t TableHdl);
  int32_t DozGenericInt32(int16_t RequestNo, int16_t TableHdl);

  // ---- server and session (requests 1 to 3, 1000 to 1057) ----
  int16_t DozCreateSession(const String& DbName);
  int16_t DozGetVersion();
  int16_t DozGetErrorMsg(int16_t Code, char16_t* Buffer, int16_t MaxLen);
  int16_t DozSessCreateDatabase(int16_t DbType, const char16_t* DbName, int16_t ManagementLevel,
                                int16_t SecurityLevel, const char16_t* Key);
  // Sends the database part of Location; CacheSize is not sent.
  int16_t DozSessOpenDb(const char16_t* Location, const char16_t* UserName,
                        const char16_t* Password, int32_t CacheSize, uint16_t Attributes);
  int16_t DozSessCloseDb();
  int16_t DozSessDelete();
  int16_t DozSessIsSingleFile();
  int32_t DozSessGetTableNames(char16_t* Buffer, int32_t MaxLen);
  int16_t DozSessGetRltnHdl(int16_t Index);
  int16_t DozSessSetPrimaryRltn(int16_t RltnHdl);
  int16_t DozSessGetLastError(int16_t& ErrCode, char16_t* ErrMsg, int16_t MaxLen);
  int16_t DozSessGetLastErrorPos(char16_t* ErrMsg, int16_t MaxLen);
  int16_t DozSessOpenTable(const char16_t* TableName, const char16_t* Key, uint16_t Rights,
                           bool WithRelTables, bool Force);
  int16_t DozSessRenameTable(const char16_t* OldTableName, const char16_t* NewTableName,
                             const char16_t* Key);
  int16_t DozSessSetSystemSettings(int32_t IndPageSize, int32_t BlobBlockSize);
  int16_t DozSessBeginTransaction();
  int16_t DozSessCancelTransaction();
  int16_t DozSessEndTransaction();
  int16_t DozSessAddTable(const char16_t* TablePath);
  int16_t DozSessCheckStaticLink(const char16_t* LinkText);
  int16_t DozSessCloseUnneededTables();
  int16_t DozSessDeleteTable(const char16_t* PathName, const char16_t* Key);
  int16_t DozSessExistsTable(const char16_t* TableName);
  // The relation handle goes unconverted; Progress is not sent.
  int16_t DozSessCheckTable(int16_t RltnHdl, const TDozProgressFunc& Progress);
  int16_t DozSessCompressDatabase();
  // Sends the database part of DbName.
  int16_t DozSessDeleteDatabase(const char16_t* DbName, const char16_t* Key);
  int16_t DozSessGetDbInfo(TDozDatabaseInfo& Info);
  // The result is also the most characters taken (never more than MaxLen).
  int16_t DozSessGetStaticLinks(char16_t* Buffer, int16_t MaxLen);
  int16_t DozSessRemoveTable(const char16_t* TableName);
  int16_t DozSessCopyStructure(const char16_t* Text1, const char16_t* Text2, const char16_t* Text3);
  // Tokens receives at most BufferSize bytes of the compiled code.
  int16_t DozSessTokenizeSelection(const TDozTableHdlList& TableHdls, int16_t ContextClassId,
                                   void* Tokens, const char16_t* Source, int32_t BufferSize);
  int16_t DozSessCreateTable(const TDozTableInfo& TableInfo, const char16_t* Password,
                             int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                             const TDozKeySpec* KeySpecs, int16_t CheckCount,
                             const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                             const TDozIntegrityRuleSpec* RuleSpecs);
  int16_t DozCheckIndexDescription(int16_t RltnHdl, const char16_t* IndexDescription);
  int16_t DozIndexGetInfo(int16_t RltnHdl, const char16_t* IndexName, TDozIndexInfoBlock& Info);
  // Sets the pipe's read time-out to Params.ServerTimeout, then sends the parameters.
  int16_t DozSessSetNetParams(const TDozNetParams& Params);
  int16_t DozSessFindRltnHdl(const char16_t* Name);
  int16_t DozSessSetSettings(bool CaseSensitive, bool CaretSwitch, bool AutoCreateIndexes,
                             int32_t LockingTimeout);
  int16_t DozSessCreateStatement();
  int16_t DozSessTokenize(int16_t ContextClassId, const TDozTableHdlList& TableHdls, void* Tokens,
                          const char16_t* Source, int32_t BufferSize);
  int16_t DozEnableBreak(bool Switch);
  int16_t DozSessGetDefaultNetParams(TDozNetParams& Params);
  int16_t DozSetProjectDir(const AnsiString& Directory);
  int16_t DozSessBackupDatabase(int16_t DatabaseType, const char16_t* BackupPath);

  // ---- relations (2000 to 2033) ----
  int16_t DozRltnGetName(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen, bool FullName);
  int16_t DozRltnGetParentRltn(int16_t RltnHdl, char16_t* ParentFields, char16_t* ChildFields,
                               int16_t ParentMaxLen, int16_t ChildMaxLen);
  int16_t DozRltnRestructure(int16_t RltnHdl, const TDozTableInfo& TableInfo,
                             const char16_t* NewKey, int16_t FieldCount,
                             const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                             const TDozKeySpec* KeySpecs, int16_t CheckCount,
                             const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                             const TDozIntegrityRuleSpec* RuleSpecs,
                             const TDozProgressFunc& Progress);
  int16_t DozRltnGetCheckCount(int16_t RltnHdl);
  int16_t DozRltnGetCheckSpec(int16_t RltnHdl, int16_t Index, TDozCheckSpec& Spec);
  int16_t DozRltnGetFullTextIndexCount(int16_t RltnHdl);
  int16_t DozRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo,
                                      TDozFullTextIndexSpec& Spec);
  int16_t DozRltnGetIndexNames(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen);
  int16_t DozRltnFullTextIndexGetIndexNames(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen);
  int16_t DozRltnGetIndexDesc(int16_t RltnHdl, const char16_t* IndexName, char16_t* Desc,
                              int16_t MaxLen, bool Readable, bool IncludeLen);
  // Capacity and Progress are not sent.
  int16_t DozRltnCreateIndex(int16_t RltnHdl, const char16_t* Name, const char16_t* IndexSpec,
                             bool Unique, int32_t Capacity, const TDozProgressFunc& Progress);
  int16_t DozRltnDeleteIndex(int16_t RltnHdl, const char16_t* Name);
  int16_t DozRltnGetTableInfo(int16_t RltnHdl, TDozTableInfo& Info);
  int16_t DozRltnDeleteFulltextIndex(int16_t RltnHdl, const char16_t* IndexName);
  int16_t DozRltnGetIntegrityRuleCount(int16_t RltnHdl);
  int16_t DozRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index, TDozIntegrityRuleSpec& Spec);
  int16_t DozRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl, char16_t* ParentIndexDesc,
                               char16_t* ChildIndexDesc, int16_t ParentMaxLen, int16_t ChildMaxLen);
  // Progress is not sent.
  int16_t DozRltnRefreshIndex(int16_t RltnHdl, const char16_t* IndexName,
                              const TDozProgressFunc& Progress);
  int16_t DozRltnIsAdlRltn(int16_t RltnHdl);
  // The whole definition comes back filled. Progress is not sent.
  int16_t DozRltnCreateFullTextIndex(int16_t RltnHdl, TDozFullTextDefinition& Definition,
                                     const TDozProgressFunc& Progress);
  // Each progress report calls Progress (position, total, ProgressParam).
  int16_t DozRltnCreateFullTextIndex2(int16_t RltnHdl, const char16_t* Name, const char16_t* Fields,
                                      const char16_t* Dictionary, const char16_t* Separators,
                                      const TDozProgressFunc2& Progress, void* ProgressParam);
  int16_t DozRltnRefreshFullTextIndex(int16_t RltnHdl, const char16_t* IndexName,
                                      const TDozProgressFunc2& Progress, void* ProgressParam);
  int32_t DozRltnRecordCount(int16_t RltnHdl);
  // The keyword relation handle goes unconverted.
  int16_t DozRltnFullTextIndexGetRelationNames(int16_t RltnHdl, int16_t KeywordRltnHdl,
                                               char16_t* Buffer, int16_t MaxLen);
  int16_t DozRltnGetInfo(int16_t RltnHdl, TDozRltnInfo& Info);
  int16_t DozRltnClose(int16_t RltnHdl);
  int16_t DozRltnGetRelationTableName(int16_t RltnHdl, const char16_t* FieldName, char16_t* Buffer,
                                      int16_t MaxLen);
  int16_t DozRltnActivateEditLocks(int16_t RltnHdl, bool Active);

  // ---- tables: the generic requests ----
  int16_t DozTableAppend(int16_t TableHdl) { return DozGenericInt16(3002, TableHdl); }
  int16_t DozTableAppendConfirm(int16_t TableHdl) { return DozGenericInt16(3003, TableHdl); }
  int16_t DozTableAppendCancel(int16_t TableHdl) { return DozGenericInt16(3004, TableHdl); }
  int16_t DozTableDeleteRecord(int16_t TableHdl) { return DozGenericInt16(3005, TableHdl); }
  int16_t DozTableEdit(int16_t TableHdl) { return DozGenericInt16(3006, TableHdl); }
  int16_t DozTableEditConfirm(int16_t TableHdl) { return DozGenericInt16(3007, TableHdl); }
  int16_t DozTableEditCancel(int16_t TableHdl) { return DozGenericInt16(3008, TableHdl); }
  int16_t DozTableGetRecordSize(int16_t TableHdl) { return DozGenericInt16(3085, TableHdl); }
  int16_t DozTableCanModify(int16_t TableHdl) { return DozGenericInt16(3093, TableHdl); }
  int16_t DozTableIsSequenced(int16_t TableHdl) { return DozGenericInt16(3098, TableHdl); }
  int32_t DozTableGetRowCount(int16_t TableHdl) { return DozGenericInt32(3015, TableHdl); }
  int32_t DozTableFirst(int16_t TableHdl) { return DozGenericInt32(3019, TableHdl); }
  int32_t DozTableLast(int16_t TableHdl) { return DozGenericInt32(3020, TableHdl); }
  int32_t DozTableGetRecNo(int16_t TableHdl) { return DozGenericInt32(3022, TableHdl); }
  int32_t DozTableGetSequenceNo(int16_t TableHdl) { return DozGenericInt32(3110, TableHdl); }

  // ---- tables (3000 to 3119) ----
  int16_t DozTableCreate(int16_t RltnHdl, const char16_t* Name);
  int16_t DozTableDelete(int16_t TableHdl);
  int32_t DozTableFindLinkedRecordId(int16_t TableHdl, int32_t FieldNo, const char16_t* IdInfo,
                                     int16_t& MatchKind);
  int16_t DozTableGetAccess(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen);
  int16_t DozTableGetAccessIndex(int16_t TableHdl);
  int16_t DozTableGetNumFields(int16_t TableHdl);
  int32_t DozTableMoveBy(int16_t TableHdl, int32_t Delta);
  int32_t DozTableMark(int16_t TableHdl, const char16_t* Expression, int16_t Mode);
  int32_t DozTableSetRecNo(int16_t TableHdl, uint32_t RecNo);
  int16_t DozTableGetFieldSpec(int16_t TableHdl, int16_t FieldNo, TDozFieldSpec& Spec);
  int16_t DozTableAppendWithIDInfo(int16_t TableHdl, const char16_t* IdInfo);
  int16_t DozTableAppendLinked(int16_t TableHdl, int16_t PrimaryHdl);
  // Not sent: its request carries an address of this process (-107).
  int16_t DozTableBatchMove(int16_t TableHdl, int16_t SourceHdl, const char16_t* Selection,
                            int16_t Mode, bool InTransaction);
  int16_t DozTableRecalc(int16_t TableHdl);
  int16_t DozTableClearRange(int16_t TableHdl);
  int16_t DozTableClone(int16_t TableHdl);
  int16_t DozTableCompareBookmarks(int16_t TableHdl, const char16_t* IndexName, int32_t RecNo1,
                                   int32_t RecNo2);
  // Not sent: its request carries an address of this process (-107).
  int16_t DozTableSetMarks(int16_t TableHdl, const int32_t* Marks, int32_t MarkCount);
  int16_t DozTableSetRange(int16_t TableHdl, const void* RangeLower, const void* RangeUpper,
                           int32_t BufferSize, int16_t FieldCountStart, int16_t FieldCountEnd);
  // Sends every code unit of Text, whatever its length.
  int16_t DozTableSetWideBlob(int16_t TableHdl, int16_t FieldNo, const char16_t* Text);
  int16_t DozTableSetWordFilter(int16_t TableHdl, const char16_t* FulltextIndexName,
                                const char16_t* Words, int16_t Mode);
  // Not sent: its request carries an address of this process (-107).
  int32_t DozTableGetMarks(int16_t TableHdl, int32_t* Marks);
  int16_t DozTableGetMaxStrLen(int16_t TableHdl, uint16_t FieldNo);
  int16_t DozTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut);
  int32_t DozTableGotoAutoNo(int16_t TableHdl, int32_t RecordId);
  int32_t DozTableGotoMark(int16_t TableHdl, int32_t Delta, bool Restart);
  int32_t DozTableExportToDoz(int16_t TableHdl, const char16_t* PathName,
                              const TColumnList& ColumnMap, const char16_t* Condition);
  int16_t DozTableGetFieldName(int16_t TableHdl, int16_t FieldNo, char16_t* Buffer, int16_t MaxLen);
  int16_t DozTableGetBaseField(int16_t TableHdl, int16_t FieldNo, char16_t* Buffer1,
                               int16_t MaxLen1, char16_t* Buffer2, int16_t MaxLen2);
  // The callback is not sent.
  int16_t DozTableDeleteMarkedRecs(int16_t TableHdl, const TDozCursorProgressFunc& Progress,
                                   bool InTransaction);
  int16_t DozTableSetAccess(int16_t TableHdl, const char16_t* Name, bool SwitchMarks);
  // The I32 result; then the blob's bytes come as a message of their own: 4 bytes and MaxLen
  // bytes, of which the MaxLen go into Buffer.
  int32_t DozTableGetWideBlob(int16_t TableHdl, int16_t FieldNo, void* Buffer, int32_t MaxLen);
  int16_t DozTableGetRltnHdl(int16_t TableHdl);
  int16_t DozTableGetIdInfo(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen);
  int32_t DozTableGetAutoNo(int16_t TableHdl);
  int16_t DozTableCheckReplacement(int16_t TableHdl, const char16_t* Replacement);
  // Progress is not sent.
  int32_t DozTableReplace(int16_t TableHdl, const char16_t* Condition, const char16_t* Replacement,
                          const TDozCursorProgressFunc& Progress, bool InTransaction);
  int32_t DozTableGetNumMarks(int16_t TableHdl);
  int32_t DozTableLocateRec1(int16_t TableHdl, const char16_t* IndexName, const char16_t* KeyText,
                             int16_t Count, bool& Exact);
  // Asks the record size first (3085), then sends the key record of that size.
  int32_t DozTableLocateRec2(int16_t TableHdl, const char16_t* IndexName, const void* KeyRecord,
                             int32_t KeyFieldCount, bool& Exact);
  int16_t DozTableGetUsage(int16_t TableHdl, flat::TDozTableUsage& Usage);
  int16_t DozTableToggleMark(int16_t TableHdl);
  int16_t DozTableUnlock(int16_t TableHdl, int16_t LockType);
  int16_t DozTableUnmark(int16_t TableHdl);
  int16_t DozTableGetRltnName(int16_t TableHdl, char16_t* Buffer, int16_t MaxLen, bool FullName);
  int16_t DozTableIsMarked(int16_t TableHdl, int32_t RecNo);
  int16_t DozTableGetFieldNo(int16_t TableHdl, const char16_t* Name);
  // Asks the record size first (3085); without a record buffer the current record is read
  // (3086) and sent.
  int16_t DozTableCreateRelTable(int16_t TableHdl, const void* RecordBuffer,
                                 const char16_t* FieldName);
  // The relation handle goes unconverted.
  int16_t DozTableCreateLinkedTable(int16_t TableHdl, int16_t RltnHdl, int16_t RecNo,
                                    const char16_t* StaticLink, const char16_t* SortOrder);
  int16_t DozTableTokenize(int16_t TableHdl, const AnsiString& Tokens, const char16_t* Source,
                           int32_t Size);
  int16_t DozTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo, int32_t OldAutoNo,
                                 int32_t NewAutoNo);
  int32_t DozTableMarkDoubles(int16_t TableHdl);
  // Progress is not sent.
  int32_t DozTableMarkFullText(int16_t TableHdl, const TDozFullTextSearch& Search, bool AndMarks,
                               const TDozCursorProgressFunc& Progress);
  int16_t DozTableLink(int16_t TableHdl, int16_t ParentHdl, int32_t ParentRecNo,
                       const char16_t* StaticLink, const char16_t* SortBy);
  int16_t DozTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t Value);
  int16_t DozTableAppendDuplicate(int16_t TableHdl);
  int16_t DozTableGetRecord(int16_t TableHdl, void* Buffer, int32_t BufSize);
  int16_t DozTableSetRecord(int16_t TableHdl, const void* Buffer, int32_t BufSize);
  int16_t DozTableEmpty(int16_t TableHdl);
  int16_t DozTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, const char16_t* Text);
  int16_t DozTableGetDataType(int16_t TableHdl, int16_t FieldNo);
  int16_t DozTableSetAutoNo(int16_t TableHdl, int32_t RecordId);
  int16_t DozTableActivateFilter(int16_t TableHdl, bool Active);
  int16_t DozTableSetIndex(int16_t TableHdl, const char16_t* IndexName, bool Reverse);
  int16_t DozTableSetSQLFilter(int16_t TableHdl, const char16_t* SQLFilter, int16_t Mode,
                               bool Background);
  int32_t DozTableSetSequenceNo(int16_t TableHdl, uint32_t SequenceNo);
  int16_t DozTableSortMarkedRecs(int16_t TableHdl, const char16_t* IndexDescription);
  int16_t DozTableGetRltnVersion(int16_t TableHdl);
  int16_t DozTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId,
                               char16_t* Buffer, int16_t MaxLen);
  int16_t DozTableRefresh(int16_t TableHdl, bool CheckNet);
  int16_t DozTableLocateRec3(int16_t TableHdl, const char16_t* Condition, uint16_t Mode);
  int16_t DozTableSetSortOrder(int16_t TableHdl, const char16_t* SortOrder);

  // ---- blobs (3500 to 3505) ----
  int32_t DozTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize,
                              int16_t& BlobType);
  // 3501 for every 4096 bytes (one even for Size 0), then 3502.
  int16_t DozTablePerformGetBlob(int16_t TableHdl, void* Buffer, int32_t Size);
  // 3503, 3504 for every 32768 bytes, 3505.
  int16_t DozTableSetBlob(int16_t TableHdl, int16_t FieldNo, const void* Data, uint32_t Size);

  // ---- statements (4000 to 4011) ----
  int16_t DozStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col);
  int16_t DozStmtIsPrepared(int16_t StmtHdl);
  int16_t DozStmtSetCompat(int16_t StmtHdl, int16_t Compatibility);
  int16_t DozStmtUnprepare(int16_t StmtHdl);
  int16_t DozStmtSetSqlText(int16_t StmtHdl, const char16_t* SqlText);
  // ParamSpec goes as 16 bits.
  int16_t DozStmtAddParam(int16_t StmtHdl, const char16_t* ParamName, int16_t ParamType,
                          int32_t ParamSpec);
  // The value buffer goes as wide text: up to its zero, and no further than Size bytes when Size
  // is positive.
  int16_t DozStmtSetParam(int16_t StmtHdl, const char16_t* ParamName, const void* Value,
                          int32_t Size);
  int16_t DozStmtPrepare(int16_t StmtHdl, int16_t CursorType);
  int32_t DozStmtExecute(int16_t StmtHdl);
  int16_t DozStmtCreateResultTableHdl(int16_t StmtHdl);
  int16_t DozStmtDelete(int16_t StmtHdl);
  int16_t DozStmtClearParams(int16_t StmtHdl);

  // ---- server administration (raise EDozRemote instead of answering a code) ----
  String GetHomeDirectory();
  void SetHomeDirectory(const String& Directory);
  int16_t GetLogLevel();
  void SetLogLevel(int16_t Level);
  int16_t GetThreadCount();
  void SetThreadCount(int16_t Count);
  String GetDatabaseNames();
  void SetDatabaseNames(const String& Names);

  // ---- framing ----
  // Empties the stream and writes Int16 1 and RequestNo; counts the request.
  void BeginRequest(int16_t RequestNo);
  // Sends the stream and receives the final reply (progress reports are read past): 0, -106 or
  // -108.
  int16_t SendRequest(int32_t ExpectedSize = -1);
  // Reads one reply into the stream (at most ExpectedSize + 4 bytes when ExpectedSize is not
  // negative): 1 a progress report, 0 the final reply, -106 or -108.
  int16_t ReceiveReply(int32_t ExpectedSize = -1);
  // SendRequest, calling Progress (position, total, Param) for every progress report.
  int16_t SendRequestWithProgress(const TDozProgressFunc2& Progress, void* Param,
                                  int32_t ExpectedSize = -1);

 private:
  TDozFormatter& F() { return *FFormatter; }
  // Closes the connection after -106 or -108 (a late reply must not answer a later request).
  int16_t Fail(int16_t Result);
  // The exchange of the request built, then Read on the final reply. Read reads every field
  // before it stores anything; a field past the reply's end gives -108.
  template <typename TResult, typename TRead>
  TResult Exchange(TRead&& Read, int32_t ExpectedSize = -1);
  template <typename TResult, typename TRead>
  TResult ReadReply(TRead&& Read);
  // The request built, then its one result.
  int16_t Result16();
  int32_t Result32();
  // The request with the server's session handle (S) or a relation (R) as its only field.
  int16_t SessionOnly(int16_t RequestNo);
  int16_t RelationOnly(int16_t RequestNo, int16_t RltnHdl);
  // The request built, then its Int16 result and a length-prefixed text into Buffer (MaxLen).
  int16_t ResultAndText(char16_t* Buffer, int32_t MaxLen);
  // A text into a fixed record field, cut to the field's capacity less one.
  template <size_t N>
  static void StoreField(char16_t (&Field)[N], const String& Text) {
    StoreText(Text, Field, static_cast<int32_t>(N - 1));
  }
  static void StoreText(const String& Text, char16_t* Field, int32_t MaxLen);
  static int16_t Flag(bool Value) { return Value ? 1 : 0; }
  // Fields of the request.
  void WriteS() { F().WriteInt16(FRemoteSessHdl); }
  void WriteT(int16_t Hdl) { F().WriteInt16(RemoteTableHdl(Hdl)); }
  void WriteR(int16_t Hdl) { F().WriteInt16(RemoteRltnHdl(Hdl)); }
  void WriteZT(const char16_t* Text);
  void WriteLPW(const char16_t* Text);
  // Request 1031's table info, and the field, index and key lists that 1031 and 2004 carry.
  void FormatTableInfo(const TDozTableInfo& Info);
  void FormatSpecLists(int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                       const TDozKeySpec* KeySpecs, int16_t CheckCount,
                       const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                       const TDozIntegrityRuleSpec* RuleSpecs);
  // The administration methods' exchanges: the reply's Int16 or text, or EDozRemote raised
  // (Failure, "Communication error") when the exchange fails.
  int16_t AdminExchange(const char16_t* Failure);
  String AdminText();

  String FLocation;
  int16_t FLocalSessHdl = 0;
  int16_t FRemoteSessHdl = 0;
  std::unique_ptr<os::TDozClientNamedPipe> FConn;
  std::unique_ptr<TdwMemoryStream> FStream;
  std::unique_ptr<TDozFormatter> FFormatter;
  int16_t FLastRequestNo = 0;
  int32_t FCountRequests = 0;
  int32_t FServerTimeout = os::kDefaultPipeReadTimeout;
};

template <typename TResult, typename TRead>
TResult TDozRemoteSession::ReadReply(TRead&& Read) {
  try {
    return static_cast<TResult>(Read());
  } catch (const EDozFormatter&) {
    return static_cast<TResult>(Fail(-108));
  }
}

template <typename TResult, typename TRead>
TResult TDozRemoteSession::Exchange(TRead&& Read, int32_t ExpectedSize) {
  const int16_t R = SendRequest(ExpectedSize);
  if (R != 0) return R;
  return ReadReply<TResult>(Read);
}

}  // namespace doz
