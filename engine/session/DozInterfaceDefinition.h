// DozInterfaceDefinition: the flat interface's functions that define and restructure tables and
// serve a database as a whole — creating, renaming, removing and deleting tables, backup,
// compaction, check and transactions of a session — and the relation functions that describe a
// relation by its handle (name, table information, indexes, checks, integrity rules, relation
// tables), change its indexes, restructure and close it. Conventions as in DozInterface.h:
// invalid session handles give -105, invalid relation handles -17 (unless said otherwise);
// remote handles go to the remote session's request.
#pragma once
#include <cstdint>

#include "engine/session/DozInterface.h"
#include "engine/session/DozLocalSession.h"
#include "engine/storage/DozFTIndex.h"

namespace doz {

// Gives a local session's catalog its table-definition, registry, integrity and temporary-table
// services and the session the way to create a managed database's system tables.
void InstallDefinitionServices(TDozLocalSession& Session);

// ======== sessions: tables and database services ========

// 0, or -14 when the table cannot be created; the new table is opened once and closed again, so
// that a managed database registers it.
int16_t DozSessCreateTable(int16_t SessHdl, const TDozTableInfo& TableInfo, const char16_t* Password,
                           int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                           const TDozKeySpec* KeySpecs, int16_t CheckCount,
                           const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                           const TDozIntegrityRuleSpec* RuleSpecs);
// The catalog's result; -100 for a negative one.
int16_t DozSessRenameTable(int16_t SessHdl, const char16_t* OldTableName,
                           const char16_t* NewTableName, const char16_t* Key);
// 0, -12 (the key is refused) or -51.
int16_t DozSessDeleteTable(int16_t SessHdl, const char16_t* PathName, const char16_t* Key);
// 0 or -100; the files stay.
int16_t DozSessRemoveTable(int16_t SessHdl, const char16_t* TableName);
// 0; -100 after an engine error (recorded).
int16_t DozSessBackupDatabase(int16_t SessHdl, int16_t DatabaseType, const char16_t* BackupPath);
int16_t DozSessCompressDatabase(int16_t SessHdl);
// A table handle named "CheckDatabase_Result" on the check result, or -100.
int16_t DozSessCheckTable(int16_t SessHdl, int16_t RltnHdl, const TDozProgressFunc& Progress);
// 0 or -63.
int16_t DozSessBeginTransaction(int16_t SessHdl);
// The transaction is over whatever the answer: 0 committed; 3 committed, a write owed (made
// again at the table's next lock, flush or open); -63 not committed and rolled back;
// kApiCommitInDoubt its commit point may be on the disk (a dead device): nothing of it is
// undone or made again, its tables take no write until opened again, and that open finds it
// in all of them or in none.
int16_t DozSessEndTransaction(int16_t SessHdl);
constexpr int16_t kApiCommitInDoubt = -65;
// 0 only when nothing of the transaction stays; -63 otherwise.
int16_t DozSessCancelTransaction(int16_t SessHdl);
int16_t DozSessGetDbInfo(int16_t SessHdl, TDozDatabaseInfo& Info);

// ======== relations ========

int16_t DozRltnGetName(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen, bool FullName);
int16_t DozRltnGetTableInfo(int16_t RltnHdl, TDozTableInfo& Info);
// -101 (32-bit) for an invalid handle.
int32_t DozRltnRecordCount(int16_t RltnHdl);
// 0 or -51.
int16_t DozRltnClose(int16_t RltnHdl);
int16_t DozRltnGetIndexNames(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen);
// 2 primary, 1 unique, 0 other; -16 no such index, -32 it cannot be opened.
int16_t DozRltnGetIndexDesc(int16_t RltnHdl, const char16_t* IndexName, char16_t* Desc,
                            int16_t MaxLen, bool Readable, bool IncludeLen);
// 0 or -18.
int16_t DozRltnCreateIndex(int16_t RltnHdl, const char16_t* Name, const char16_t* IndexSpec,
                           bool Unique, int32_t Capacity, const TDozProgressFunc& Progress);
// 0, -16 or -48.
int16_t DozRltnDeleteIndex(int16_t RltnHdl, const char16_t* Name);
// 0, -16 or -100; a null name rebuilds every index and those of the relation tables.
int16_t DozRltnRefreshIndex(int16_t RltnHdl, const char16_t* IndexName,
                            const TDozProgressFunc& Progress);
int16_t DozRltnRecalcAutoInc(int16_t RltnHdl);
int16_t DozRltnGetCheckCount(int16_t RltnHdl);
// Index counts from 0; -16 outside the constraints.
int16_t DozRltnGetCheckSpec(int16_t RltnHdl, int16_t Index, TDozCheckSpec& Spec);
int16_t DozRltnGetIntegrityRuleCount(int16_t RltnHdl);
// Index counts from 1; -10 outside the rules. InsertAction is the update action.
int16_t DozRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index, TDozIntegrityRuleSpec& Spec);
int16_t DozRltnGetRelationTableName(int16_t RltnHdl, const char16_t* FieldName, char16_t* Buffer,
                                    int16_t MaxLen);
// 0 or -102; -105 for an invalid handle.
int16_t DozRltnActivateEditLocks(int16_t RltnHdl, bool Active);
// 0, -16 when the stored name is empty, -100 after any exception.
int16_t DozRltnGetRealIndexName(int16_t RltnHdl, const char16_t* IndexName, char16_t* Buffer,
                                int16_t MaxLen);
// The parent relation handle in the link model, 0 without a parent, -103 when a text does not
// fit (nothing copied).
int16_t DozRltnGetParentRltn(int16_t RltnHdl, char16_t* ParentFields, char16_t* ChildFields,
                             int16_t ParentMaxLen, int16_t ChildMaxLen);
// The parent with MasterRltnHdl's relation made primary for the call: 2 when the parent is it,
// 1 for another parent, else GetParentRltn's result; -105 for an invalid handle.
int16_t DozRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl, char16_t* ParentIndexDesc,
                             char16_t* ChildIndexDesc, int16_t ParentMaxLen, int16_t ChildMaxLen);
// The tables the relation columns link to (names without extension), each followed by a zero,
// and one more zero at the end; a list longer than MaxLen is cut to MaxLen characters, the last
// of them made a zero.
int16_t DozRltnFullTextIndexGetIndexNames(int16_t RltnHdl, char16_t* Buffer, int16_t MaxLen);
// The relation columns linking to KeywordRltnHdl's table, each followed by a zero; cut as above.
int16_t DozRltnFullTextIndexGetRelationNames(int16_t RltnHdl, int16_t KeywordRltnHdl,
                                             char16_t* Buffer, int16_t MaxLen);
// ---- full-text indexes ----
// The base table's number of full-text indexes; -17 for another relation.
int16_t DozRltnGetFullTextIndexCount(int16_t RltnHdl);
// IndexNo counts from 1; -16 outside the indexes; -32 (only the name filled) when it does not open.
int16_t DozRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo, TDozFullTextIndexSpec& Spec);
// Builds the full text kept in the relation tables of the relation column Definition.Relation
// (its keyword table Definition.IndexTable must be open) over the fields of FieldList, which are
// separated by zero characters and end with two; the counters of Definition are filled. 0, -10
// (error 50: no such relation column to that keyword table), -17 (tables not open), or the
// build's failure; every table handle on the keyword table moves to its first record.
int16_t DozRltnCreateFullTextIndex(int16_t RltnHdl, TDozFullTextDefinition& Definition,
                                   const TDozProgressFunc& Progress);
// The base table's CreateFullTextIndex: 0, -18 or -32.
int16_t DozRltnCreateFullTextIndex2(int16_t RltnHdl, const char16_t* Name, const char16_t* Fields,
                                    const char16_t* Dictionary, const char16_t* Separators,
                                    const TDozProgressFunc2& Progress, void* ProgressParam);
// Rebuilds the full-text index of that name: 0, -16 for no such index, -100 when the rebuild fails.
int16_t DozRltnRefreshFullTextIndex(int16_t RltnHdl, const char16_t* IndexName,
                                    const TDozProgressFunc2& Progress, void* ProgressParam);
// 0, -16 for no such index, -48 when it cannot be deleted; -105 for an invalid handle.
int16_t DozRltnDeleteFulltextIndex(int16_t RltnHdl, const char16_t* IndexName);

// Restructures the table to the new definition; fields with a positive No keep the values of
// that old column. 0, or -21 (keys, checks or rules at level 3 or below; any failure).
int16_t DozRltnRestructure(int16_t RltnHdl, const TDozTableInfo& TableInfo, const char16_t* NewKey,
                           int16_t FieldCount, const TDozFieldSpec* FieldSpecs, int16_t KeyCount,
                           const TDozKeySpec* KeySpecs, int16_t CheckCount,
                           const TDozCheckSpec* CheckSpecs, int16_t RuleCount,
                           const TDozIntegrityRuleSpec* RuleSpecs, const TDozProgressFunc& Progress);

// Check conditions carried from one table level to another: "{"/"}" become "["/"]" from a
// level below 5 to one above 4, and back the other way.
String ConvertConditionBrackets(const String& Condition, int16_t OldLevel, int16_t NewLevel);

}  // namespace doz
