// DozJoinOrder: the plan of a select expression's rows — in which order the tables of its FROM
// list are nested, which operand of each join is read first, and which index and key range each
// table is read through. The more restricted side (the one whose columns the conditions rate
// highest) comes first; a table compared with a column of a table read before it is read through
// an index range computed from that table's current row at each of its resets (an index nested
// loop), so only the matching records are reached.
//
// Ranges only narrow what a relation walks; the join conditions and the WHERE condition are still
// evaluated on every row. Ranges are therefore never given where narrowing would change the
// rows: an outer join's ON condition does not narrow the side whose rows the join keeps, and the
// WHERE condition does not narrow a relation an outer join may deliver empty.
//
// Uses the SQL condition adapter's rating and index choice and the execution plan; used by the
// SELECT command.
#pragma once
#include <memory>

#include "engine/sql/DozQueryExecutionPlan.h"

namespace doz {

class TDozCatalog;

// Builds the plan over Accessors (the command's context accessor set, whose accessors the
// conditions of Select were prepared on) with Select's WHERE condition as its search condition.
// Command, when given, is the command tree Select belongs to: the outer references its
// sub-queries record tell which relations a sub-query of an ON condition reads.
// Raises the plan's building errors and the index choice's engine errors.
std::unique_ptr<TDozQueryExecutionPlan> BuildJoinPlan(TDozCatalog& Catalog,
                                                      TDozAccessorSet& Accessors,
                                                      TTplContext& Context,
                                                      TDozSqlSelectExpression& Select,
                                                      const TDozSqlCommand* Command = nullptr);

}  // namespace doz
