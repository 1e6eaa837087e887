// DozIntegrity: the catalog's referential-integrity handlers. Foreign keys are stored with the
// child table, but enforcing them needs parent and child side by side, which only the catalog
// has. Every relation the catalog opens gets these handlers through the storage events: the
// check of each foreign key before a new or changed record is written, and the update and delete
// rules before the change (restricting rules refuse it) and after it (cascading rules carry it
// over to the children; set-null and set-default rules clear the children's keys).
//
// The handlers run on the thread that changes the parent record, inside its write access; a rule
// that changes children takes write access to the child relation for its duration. Results:
// 0, or the negated engine error number after recording it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozCatalog.h"

namespace doz {

// Installs the catalog hook that gives every relation it opens the four handlers below.
void InstallIntegrityHandlers(TDozCatalog& Catalog);
// Gives one relation the handlers.
void InstallIntegrityHandlers(TDozCatalog& Catalog, TDozRelation& Relation);

// The handlers (the storage events call them).
// -88 (with the parent's name) for a rule whose parent was never bound, the recorded error of a
// failed binding, -6 when an index is not open, -179 when no parent has the key; 0 for a key
// that is all null or found.
int16_t CheckReferentialIntegrity(TDozCatalog& Catalog, TDozRelation& Relation,
                                  TDozForeignKeyDef& Rule, const uint8_t* RecordBuffer);
// Checking (before the change): a restricting rule with children of the old key gives -180.
// After it: cascade rules rewrite the children's keys, set-null and set-default rules clear them.
// Rules whose key did not change are passed over.
int16_t ExecuteUpdateIntegrityRules(TDozCatalog& Catalog, TDozRelation& Relation,
                                    const uint8_t* NewRecord, bool Checking,
                                    const uint8_t* OldRecord);
// Checking: a restricting rule with children gives -180. After the delete: cascade rules
// delete the children, set-null and set-default rules clear their keys.
int16_t ExecuteDeleteIntegrityRules(TDozCatalog& Catalog, TDozRelation& Relation, bool Checking,
                                    const uint8_t* Record);

// Calls Visit with every foreign key that names Parent as its parent table and the table that
// holds it, over every table of the database whether open or not (Parent's own keys included):
// a table that is not open is opened for the visit (without its relation tables; one that does
// not open, such as a table encrypted with another key, is passed over) and closed again after
// the walk. Visit answers false to end the walk.
void ForEachForeignKeyNaming(
    TDozCatalog& Catalog, const TDozRelation& Parent,
    const std::function<bool(TDozRelation& Child, const TDozForeignKeyDef& Rule)>& Visit);
// Opens beside Parent every table of the database whose foreign key names it (its children),
// so that the rules, which walk the open relations, meet every child whether it happened to
// be open or not. Looks once after each change of the catalog's open base tables. 0, or the
// error of a child that does not open.
int16_t OpenChildTables(TDozCatalog& Catalog, TDozRelation& Parent);

// An accessor on Child that sees exactly the records whose key on ChildIndexNo equals the key
// of ParentRecord on ParentIndexNo.
std::unique_ptr<TDozAccessor> CreateChildAccessor(TDozRelation& Parent, TDozIndexNo ParentIndexNo,
                                                  const uint8_t* ParentRecord,
                                                  TDozIndexNo ChildIndexNo, TDozRelation& Child);
// The key of Target's index TargetIndexNo whose leading levels hold the values of SourceRecord's
// columns at the levels of SourceIndexDef; further levels get their minimum (RecordNo 1) or
// maximum (RecordNo 2147483647). 0 or a negative error.
int16_t FillKeyFromRecord(TDozRelation& Source, TDozRelation& Target,
                          TDozLongIndexInfo& IndexInfo, int32_t RecordNo,
                          const uint8_t* SourceRecord, const TDozSortDef& TargetIndexDef,
                          const TDozSortDef& SourceIndexDef);

}  // namespace doz
