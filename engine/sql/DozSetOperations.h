// DozSetOperations: the SELECT commands without a select expression of their own — UNION,
// EXCEPT and INTERSECT (each optionally ALL and CORRESPONDING) and a bare table reference.
//
// Before anything opens, the operands of a set operation that are not plain table names are
// split off into SELECT sub-commands; a split operand is left as a table primitive that names
// no table (the mark), which takes the name of its sub-command's result once that exists. A set
// operation then writes its rows into a temporary table with files of its own ("SetOpResult")
// through column maps between its operands and the result; UNION keeps one row per distinct
// combination through a unique index, EXCEPT and INTERSECT compare the operands through unique
// indexes of their own. A table reference answers a key set over the table for static and
// key-set cursors, else a live alias of the table.
//
// Errors are recorded first: 57 (operands of unequal column counts), 50 (a CORRESPONDING name
// one operand lacks, an ORDER BY item that names no column), 44 (column types that do not
// unite), 6 (no index to compare an EXCEPT or INTERSECT operand by), 88 (table not found).
#pragma once
#include "engine/sql/DozStatement.h"

namespace doz {

class TDozSetOperations {
 public:
  explicit TDozSetOperations(TDozQuery& Query);

  // The operands that are no plain table names become sub-commands, which split their own.
  int16_t SplitTableExpression();
  // Every mark takes the name of its sub-command's result, in the order of the splitting.
  void RenameTableExpression();
  // Each table an operand names is opened under a private alias; the context holds them.
  int16_t OpenTables();
  // The result of a set operation or table reference; 0 or negative.
  int16_t CreateResult();
  // Fills the result; 0 or negative.
  int32_t Execute();
  // An EXCEPT or INTERSECT operand that lacks its comparison index is written (the index is
  // made at execution); a result table is written.
  void GetTouchedRelations(TDozRltnIdxVector& Write, int& WriteCount);

  // ---- the parts (also used by the tests) ----
  // Column maps of two operands (the catalog's transfer vector: source column of pair k at
  // FieldNos[0][k - 1], result column at FieldNos[1][k - 1]). Corresponding: null without
  // CORRESPONDING, else its list (empty: every column of A by name). Raises 57 or 50.
  static void BuildColumnMaps(TDozRelation& A, TDozRelation& B,
                              const std::vector<String>* Corresponding, TDozTransferVector& MapA,
                              TDozTransferVector& MapB);
  // The result column of a pair, named as A's: made from A's column taking B's, else from B's
  // taking A's. Raises 44 with "B's type<->A's type" when neither works.
  static std::unique_ptr<TDozColumnDef> UniteColumns(const TDozColumnDef& A, const TDozColumnDef& B);
  // One level per ORDER BY item over relation R; -50 (recorded) for an item naming no column.
  static int16_t OrderBySortDef(TDozCatalog& Catalog, const TDozSqlSortSpecificationList& Order,
                                TDozRelation& R, TDozSortDef& SortDef);

 private:
  struct TOperands {
    TDozRltnIdx A = 0;
    TDozRltnIdx B = 0;
    const std::vector<String>* Corresponding = nullptr;
    bool All = false;
  };
  TOperands Operands() const;
  int16_t CreateSetOperationResult();
  int16_t CreateTableReferenceResult();
  int32_t ExecuteUnion();
  int32_t ExecuteExceptIntersect(bool Intersect);
  // The unique definition "{name},..." over an operand's mapped columns that can be indexed.
  std::unique_ptr<TDozSortDef> OperandIndexDef(TDozRltnIdx Operand, const TDozTransferVector& Map,
                                               bool Result);
  TDozSortNo FindOperandIndex(TDozRltnIdx Operand, const TDozTransferVector& Map,
                              TDozIndexFindOptions Options);
  void SetResult(TDozRltnIdx RltnIdx);

  TDozQuery& FQuery;
  TDozCatalog& FCatalog;
};

}  // namespace doz
