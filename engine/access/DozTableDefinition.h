// DozTableDefinition: what changes the set of tables of an open database — creating a table's
// files from column, key, check, foreign-key and index definitions (with the relation tables of
// its relation columns), copying records between two open relations, restructuring a table by
// building a work table and copying the records across, renaming, deleting and removing tables,
// and the temporary tables of queries and checks.
//
// A stateless helper over the catalog: the physical work (columns, headers, indexes, files)
// belongs to the base table; this unit fixes the order of the steps, the checks, the names and
// the results. Runs on the session's thread. Results follow the engine rule: 0 or a positive
// number, else the negated engine error number, recorded as the session's last error unless
// said otherwise.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozDefinitions.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozDataFile.h"

namespace doz {

// Which relation tables an operation handles (part of the interface).
enum TRelFieldsMode : uint8_t { rfmNone, rfmAll, rfmList };

// Most relation-column records a new table may need (each one a relation table to create).
constexpr int32_t kMaxRelationColumnRecords = 10;
// Most relations the catalog holds; a restructuring needs two free ones.
constexpr int32_t kMaxCatalogRelations = 254;
// Random names a temporary table tries before its creation fails.
constexpr int32_t kTempTableNameAttempts = 16;
// Access rights a restructuring needs: append, edit and index rights.
constexpr uint16_t kRestructureRights = 0x000B;

class TDozTableDefinition {
 public:
  explicit TDozTableDefinition(TDozCatalog& Catalog);

  // ---- creating ----
  // Checks the path, name, level and collation, adds the columns, validates keys, checks
  // (unnamed ones become "Check%d"), foreign keys ("FK%d") and index definitions against the
  // table while it is registered, then writes its files and, unless RelFieldsMode is rfmNone,
  // the relation tables its relation columns need (those BaseRelation has already stay in use).
  // The new table is not left open; the catalog is left as it was. Every definition list may be
  // null. -117, -58, -173, -35, -138, -73 (not recorded), -64, -71, -88, -9999, -72, or a
  // step's error.
  int16_t CreateTable(const String& StoragePath, const String& Collation,
                      TDozEncryptionMethod EncryptionMethod, const String& Key, int16_t Level,
                      int32_t Capacity, TDozColumnDefs* ColumnDefs, TDozCandidateKeyDefs* KeyDefs,
                      TDozNamedDefs* CheckDefs, TDozForeignKeyDefs* ForeignKeyDefs,
                      TDozNamedDefs* IndexDefs, TRelFieldsMode RelFieldsMode,
                      TDozBaseTable* BaseRelation);
  // TableName with "_" and eight random lowercase letters in the private directory, opened
  // exclusively and marked temporary (closing it deletes it). A taken name is replaced by
  // another at most kTempTableNameAttempts times. Its relation index, -60 when it cannot be
  // opened, or CreateTable's error.
  TDozRltnIdx CreateAndOpenTempTable(const String& TableName, TDozColumnDefs& ColumnDefs);

  // A new table FN with R's columns, at level Version (R's level when not positive, at most 6),
  // R's collation and capacity for a base table (else "*" and 1000000), the catalog's key and
  // every relation table. StartAuto is not used.
  int16_t CloneRelation(TDozRltnIdx R, const String& FN, int32_t StartAuto, int16_t Version);

  // ---- copying records ----
  // The pairs of columns of the same name (not case-sensitive) whose types convert, in Nach's
  // column order; Nach's record-id column only with TransferRecordId.
  void GetTakeOver(TDozRltnIdx Von, TDozRltnIdx Nach, TDozTransferVector& Vector,
                   bool TransferRecordId);
  bool CanTransferField(TDozRltnIdx SrcRltnIdx, int16_t SrcFieldNo, TDozRltnIdx TgtRltnIdx,
                        int16_t TgtFieldNo);
  // Appends every record of Von (that Filter accepts) to Nach through the pairs of Vector, with
  // the rows of paired relation columns. With IgnoreDuplicates a record a unique index refuses
  // counts as copied. The number of records copied; a stop asked by ProgFun records 114 and
  // answers -114; else a negative error.
  int32_t TransferRelation(TDozRltnIdx Von, TDozRltnIdx Nach, const TDozTransferVector& Vector,
                           TDozCondition* Filter, bool IgnoreDuplicates,
                           const TDozProgressFunc& ProgFun);

  // ---- restructuring ----
  // Builds the work table "~name" with the new definitions, copies the records through
  // Transfer and gives it the old name; the relation index, its accessor and the cursors on it
  // stay. Index specifications follow the column names Transfer changes. Relation tables named
  // after the column alone (below level 6) are shared and stay; named after the table, the new
  // table gets its own, filled with the old rows. On any failure (a progress stop gives -114)
  // the work table is deleted and the old table reopened unchanged. Refused with -183 while a
  // transaction is open.
  int16_t AlterTable(TDozRltnIdx RltnIdx, const String& Language,
                     TDozEncryptionMethod NewEncryptionMethod, const String& NewKey,
                     int16_t NewLevel, int32_t Capacity, TDozColumnDefs* ColumnDefs,
                     TDozCandidateKeyDefs* KeyDefs, TDozNamedDefs* CheckDefs,
                     TDozForeignKeyDefs* ForeignKeyDefs, const TDozTransferVector& Transfer,
                     const TDozProgressFunc& ProgFun);

  // ---- renaming, deleting, removing ----
  // Gives the table, its relation tables and its registry rows the new name; an open table is
  // closed and opened again under the new name with its rights. -35 when NewName is open.
  int16_t RenameTable(const String& OldName, const String& NewName, const String& Key);
  // Deletes an open table's files and (per RelFieldsMode, keeping the listed columns' with
  // rfmList) its relation tables. Remove also unregisters the relation. -155, -175, -103.
  int16_t DeleteTable(TDozRltnIdx RltnIdx, TRelFieldsMode RelFieldsMode,
                      const std::vector<int16_t>& RelFieldsToSave, bool Remove);
  // The same by name, opening the table first when it is not open.
  int16_t DeleteTable(const String& TableName, const String& Key, TRelFieldsMode RelFieldsMode,
                      const std::vector<int16_t>& RelFieldsToSave);
  // Dropping a table as the user asks: DeleteTable by name with its relation tables, refused
  // with -180 (naming the key) while a foreign key of another table of the database, open or
  // not, names the table as its parent (that table could never be opened again).
  int16_t DropTable(const String& TableName, const String& Key);
  // Takes the table out of the registry and closes it; its files stay.
  int16_t RemoveTable(const String& TableName);

  // ---- full text kept in relation tables ----
  // Loads the stop words of the file ContraIndex and builds the full text of the relation column
  // RelationFieldName of the table over the comma-separated Fields, each reference carrying the
  // 16-bit value of column MaskFieldNo (0: none); Cut limits the references a written word may
  // have (0: no limit), Mode holds the option bits. The counters receive the record counts of the
  // relation table, the keyword table and the table. The relation table's record count, or a
  // negative engine error number (recorded).
  int32_t CreateFullTextIndex(TDozRltnIdx RltnIdx, const String& RelationFieldName,
                              const String& Fields, const String& ExtendedCharSet,
                              int16_t MaskFieldNo, int32_t Cut, const String& ContraIndex,
                              int32_t Mode, int32_t Step, const TDozProgressFunc& ProgressFunc,
                              int32_t& SizeRelTable, int32_t& SizeIndexTable,
                              int32_t& CountRecordsRead);

 private:
  int16_t RecordError(int16_t Code, std::initializer_list<FormatArg> Args = {});
  TdwFileSystem* FileSystemOf(const String& FileName);
  // Whether the data file of a temporary table of that name exists already.
  bool TempTableFileExists(const String& Name);
  // RelationColumns receives the positions in ColumnDefs of the relation columns whose relation
  // table is to be made.
  int16_t AddColumns(TDozBaseTable& Table, TDozColumnDefs& ColumnDefs,
                     std::vector<int16_t>& RelationColumns, TDozBaseTable* BaseRelation);
  int16_t DefineTable(TDozBaseTable& Table, TDozRltnIdx RltnIdx, TDozColumnDefs& ColumnDefs,
                      bool NeedsRecordId, TDozCandidateKeyDefs* KeyDefs, TDozNamedDefs* CheckDefs,
                      TDozForeignKeyDefs* ForeignKeyDefs, TDozNamedDefs* IndexDefs,
                      TDozEncryptionMethod EncryptionMethod, const String& Key);
  int16_t CreateRelTable(TDozBaseTable& Table, const TDozAdlColumnDef& Column,
                         const String& OwnerName);
  // Renames each of a closed table's files from its old base name to the new one.
  int16_t RenameTableFiles(const String& OldPath, const TStringList& Files, const String& NewPath);
  void CopyRelationRows(TDozRltnIdx Von, TDozRltnIdx Nach, const TDozTransferVector& Vector,
                        int32_t SourceId, int32_t TargetId);
  // TransferRelation; IntoWorkTable: Nach is a restructuring's work table, which nobody else
  // knows yet and whose syncs are deferred: kept record ids draw no new ones, its record-id
  // index is built from the copied records at the end, and nothing is flushed every 100 records.
  int32_t CopyRecords(TDozRltnIdx Von, TDozRltnIdx Nach, const TDozTransferVector& Vector,
                      TDozCondition* Filter, bool IgnoreDuplicates, const TDozProgressFunc& ProgFun,
                      bool IntoWorkTable);

  TDozCatalog& FCatalog;
  TDozServices& FServices;
  bool FMakingTempTable = false;  // CreateTable makes a throwaway table
  bool FMakingWorkTable = false;  // the next CreateTable makes a restructuring's work table
};

// Finishes a restructuring that a crash stopped after the old table's files began to go: its
// work table "~name", whole and marked so before that (the file "~name.tdbw"), takes the name of
// the table whose data file FileName is missing. The old table's files still left go, every file
// named after the work table ("~name.ext", "~name!...") loses its "~" (the data file last, so
// that a crash on the way is finished by the next call), the directory is synced and the mark
// deleted. True when it finished one; false when there was no marked work table or a file could
// not be deleted or renamed. Called by the catalog before it reports a table missing.
bool FinishRestructure(TdwFileSystem& Fs, const String& FileName);

}  // namespace doz
