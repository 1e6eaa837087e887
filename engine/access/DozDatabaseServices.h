// DozDatabaseServices: the database-wide services of a catalog that sessions offer — a
// transaction over all open tables, a backup copy of every table file into a new directory or a
// new single file, compaction of a single-file database and the consistency check whose findings
// go into a temporary result table. Also installs the catalog hooks that the table-definition,
// registry and integrity units serve.
//
// Runs on the session's thread. Results: 0 (or a relation index), else the negated engine error
// number after recording it; the backup raises EDozEngine instead.
#pragma once
#include <cstdint>

#include "engine/access/DozCatalog.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

// Gives the catalog's hooks their servers: the integrity handlers of every opened relation, the
// registry rows of tables added to a managed database and the deletion of temporary tables.
void InstallCatalogServices(TDozCatalog& Catalog);

// ---- transactions ----
// -183 when one runs already; else the tables keep their changes undoable from now on.
int16_t BeginTransaction(TDozCatalog& Catalog);
// Nothing to do without a transaction. A table with a read lock or a second write lock refuses
// with -170 and the transaction goes on. Otherwise every table commits (or undoes) its changes
// and gives back its write locks, also after a failure; the first failure is answered, and the
// transaction is over whatever the answer:
//  - a commit answers 0, kCommittedWritesOwed (committed, a write owed: made again at the
//    table's next lock, flush or open), kCommitInDoubt (its commit point may be on the disk:
//    neither undone nor made again; the next open of its tables finds it in all or in none) or
//    another negative error (not committed: every table rolled back);
//  - a roll-back answers 0 only when nothing of the transaction stays.
int16_t EndTransaction(TDozCatalog& Catalog, bool Commit);

// ---- backup, compaction, check ----
// Copies every file of every open, not temporary table byte for byte into the new directory
// BackupFilePath, or into the new single file BackupFilePath (".tdbd" added without an
// extension), under read access to all tables. Raises EDozEngine 72 when the target exists,
// 3 or 2 when a file cannot be written or read, 9999 when read access is refused.
void BackupDatabase(TDozCatalog& Catalog, TDozDatabaseType DatabaseType, const String& BackupFilePath);
// 0 for a directory database; a single file is rewritten without free space after the tables
// not in use are closed; -100 when that is refused or fails (error 3 with the file's name).
int16_t CompressDatabase(TDozCatalog& Catalog);
// Checks relation RltnIdx (0: every registered relation) into a new temporary "CheckResults"
// table and answers its relation index; 0 for an index that holds no relation; the last
// negative result of a check when checking all.
TDozRltnIdx CheckTable(TDozCatalog& Catalog, TDozRltnIdx RltnIdx, const TDozProgressFunc& ProgFun);

}  // namespace doz
