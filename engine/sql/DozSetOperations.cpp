/*
 * Carries out one step of a query's table expression: a UNION, EXCEPT or INTERSECT of two
 * operands, or a plain reference to one table. Operands that are queries themselves are first
 * split off as sub-queries, leaving unnamed marks that later take the names of the sub-results.
 * The tables are then opened, the result relation is created with columns united from both
 * operands, and executing fills it; a live table reference reads its table directly and needs no
 * filling. Creating and executing each derive operands and column maps again from the syntax tree,
 * while the result, its index and the accessors are kept in the query object.
 */
#include "engine/sql/DozSetOperations.h"

#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/sql/DozQueryExecutionPlan.h"
#include "engine/storage/DozAliasRelation.h"

namespace doz {

namespace {

constexpr int16_t kTableLevel = 6;
// Length of the text column that stands in for a column of type 12 in a result, see MakeColumn.
constexpr int32_t kRelationTextLength = 255;

// A split operand: a table primitive that names no table and holds no table expression.
bool IsMark(const TDozSqlTablePrimitive* Primitive) {
  // A null pointer or a SELECT primitive comes out of the cast as null and so is no mark.
  auto* Simple = dynamic_cast<const TDozSqlTableSimplePrimitive*>(Primitive);
  return Simple != nullptr && Simple->TableName().empty() && Simple->TableExpression() == nullptr;
}

// The empty name is what IsMark looks for; RenameTableExpression later puts the sub-result's name
// there.
std::unique_ptr<TDozSqlTablePrimitive> NewMark() {
  return std::make_unique<TDozSqlTableSimplePrimitive>(String());
}

std::unique_ptr<TDozSqlTableExpression> ExpressionOver(std::unique_ptr<TDozSqlTableTerm> Term) {
  return std::make_unique<TDozSqlTableExpression>(std::move(Term));
}

// Every primitive of a table expression in walk order: each term's primitives, then the
// further operands'.
void ForEachPrimitive(TDozSqlTableExpression* E,
                      const std::function<void(TDozSqlTablePrimitive&)>& Act) {
  // The visiting order matters: marks are matched to sub-queries by counting them in this walk, so
  // it must agree with the order in which SplitTableExpression adds sub-queries.
  for (; E != nullptr; E = E->TableExpression())
    for (TDozSqlTableTerm* T = E->TableTerm(); T != nullptr; T = T->TableTerm())
      if (T->TablePrimitive() != nullptr) Act(*T->TablePrimitive());
}

bool IsStringColumn(int16_t Type) { return Type == kColumnTypeString || Type == kColumnTypeWideString; }

// Joins the item names with commas so that two enumerations can be compared as text. The order
// counts: "a,b" and "b,a" are different types. A type that is no enumeration gives an empty text.
String EnumList(const TDozDataType* Type) {
  auto* Enum = dynamic_cast<const TDozEnumType*>(Type);
  if (Enum == nullptr) return String();
  String List;
  for (int32_t I = 0; I < Enum->ItemCount(); ++I) List += (I > 0 ? u"," : u"") + Enum->EnumNames(I);
  return List;
}

// Whether a column of type T may take the values of a column of type O.
bool Accepts(const TDozColumnDef& T, const TDozColumnDef& O) {
  const int16_t TT = T.ColumnType();
  const int16_t OT = O.ColumnType();
  // The test has a direction: T accepting O does not mean that O accepts T, which is why
  // UniteColumns tries both ways round. Types 10 and 12 take anything, a blob column takes blobs
  // only, and the default asks whether O's values convert into T.
  switch (TT) {
    case 8:
      return OT == 8 && EnumList(T.DataType) == EnumList(O.DataType);
    case kColumnTypeRecordId:
      return OT == 2 || OT == 4 || OT == kColumnTypeRecordId || OT == kColumnTypeInteger;
    case kColumnTypeBlob:
      return OT == kColumnTypeBlob;
    case 10:
    case 12:
      return true;
    default:
      return TDozDataType::CanConvert(*O.DataType, *T.DataType, false);
  }
}

// The column made from target column T taking column O; null when T cannot take O.
std::unique_ptr<TDozColumnDef> MakeColumn(const TDozColumnDef& T, const TDozColumnDef& O) {
  if (!Accepts(T, O)) return nullptr;
  const int16_t TT = T.ColumnType();
  const int16_t OT = O.ColumnType();
  const bool Nullable = T.Nullable() || O.Nullable();
  const TDozDataType* Type = nullptr;
  // Types with a size get the larger of both, so that neither operand's values are cut: lengths 10
  // and 30 give 30, with T's collation. A record id becomes a plain integer, and type 12 becomes
  // wide text. Pairs that match no branch leave Type null and reuse T's own column below.
  if (IsStringColumn(TT) && IsStringColumn(OT)) {
    auto* TS = static_cast<const TDozStringType*>(T.DataType);
    auto* OS = static_cast<const TDozStringType*>(O.DataType);
    Type = TDozDataType::GetStringType(TT, Nullable, std::max(TS->MaxLength(), OS->MaxLength()),
                                       TS->CollationName(), kTableLevel);
  } else if (TT == kColumnTypeFloat && OT == kColumnTypeFloat) {
    auto* TF = static_cast<const TDozFloatType*>(T.DataType);
    auto* OF = static_cast<const TDozFloatType*>(O.DataType);
    Type = TDozDataType::GetFloatType(TT, Nullable, std::max(TF->Scale(), OF->Scale()), kTableLevel);
  } else if (TT == kColumnTypeRecordId) {
    Type = TDozDataType::GetDataType(kColumnTypeInteger, Nullable, kTableLevel);
  } else if (TT == 12) {
    Type = TDozDataType::GetStringType(kColumnTypeWideString, Nullable, kRelationTextLength, String(),
                                       kTableLevel);
  } else if (TT == 13 && OT == 13) {
    auto* TD = static_cast<const TDozDateTimeType*>(T.DataType);
    auto* OD = static_cast<const TDozDateTimeType*>(O.DataType);
    Type = TDozDataType::GetDateTimeType(TT, Nullable, std::max(TD->Precision(), OD->Precision()),
                                         kTableLevel);
  }
  if (Type == nullptr) {
    // A row of either operand may lack the value: the column is nullable when either is.
    std::unique_ptr<TDozColumnDef> Column = T.Clone();
    if (Nullable && !Column->Nullable()) Column->SetNullable(true, kTableLevel);
    return Column;
  }
  // The nullable flag is cleared and set again from both operands, because T's own flag says
  // nothing about O. The unique id flag is dropped, since the column now mixes values of two
  // relations.
  uint32_t Options = (T.Options & ~kColumnUniqueIdInfo) & ~kColumnNullable;
  if (Nullable) Options |= kColumnNullable;
  return TDozColumnDef::CreateColumnDef(T.Name, Type, static_cast<uint16_t>(Options));
}

// A column of an index text, by its number: a column named after an expression («[n] + (10)»)
// would not read back as one by its name.
String IndexColumnText(int16_t FieldNo) { return u"{" + IntToStr(FieldNo) + u"}"; }

// FieldNos[0] is the column read from and FieldNos[1] the column written to. The maps built by
// BuildColumnMaps number their targets 1, 2, 3 and so on without gaps, and the creation of the
// result relies on that.
void AddPair(TDozTransferVector& Map, int16_t Source, int16_t Target) {
  Map.FieldNos[0][Map.Size] = Source;
  Map.FieldNos[1][Map.Size] = Target;
  ++Map.Size;
}

// Whether the number Value of ValueType is a value of Type as it stands: converted into Type it
// neither fails (a number beyond Type's range) nor changes (a fraction of an integer type).
bool HoldsNumberExactly(const TDozDataType& Type, const TDozDataValue& Value,
                        const TDozDataType& ValueType) {
  TDozDataValue Converted;
  bool Exact = false;
  try {
    // Converting 2.5 to an integer type yields a whole number that no longer compares equal to
    // 2.5, so the answer is false; 70000 for a SMALLINT raises 81 and is answered false as well.
    TDozDataType::Convert(Value, Converted, ValueType, Type, true);
    Exact = TDozDataType::Compare(Converted, Value, Type, ValueType, 0) == kCompareEqual;
  } catch (const EDozEngine& E) {
    // Converted is released before the error is passed on. Only 81 means that the number does not
    // fit; other codes are real failures and must reach the caller.
    Type.DoneValue(Converted);
    if (E.Code() != 81) throw;
    return false;
  }
  Type.DoneValue(Converted);
  return Exact;
}

// Whether the row of the result accessor holds a value that B's column of the same pair cannot
// hold: a null where B's column is NOT NULL, or a number of the wider result column that B's
// narrower numeric column has not (2^53 or 70000 for a SMALLINT, 2.5 for an integer column).
// Such a row is no row of B, so it is not looked up there: put into B's column to find its key,
// it failed the statement with 81, or was rounded or cut into another row's key.
bool HoldsValueBCannot(TDozAccessor& Row, const TDozRelation& B, const TDozTransferVector& MapB) {
  for (int32_t K = 0; K < MapB.Size; ++K) {
    // In MapB the source side is B's column and the target side is the result's column, so the row
    // is read by the target number.
    const TDozColumnDef* InB = B.GetColumnDef(MapB.FieldNos[0][K]);
    const int16_t No = MapB.FieldNos[1][K];
    const TDozColumnDef* InRow = Row.Relation().GetColumnDef(No);
    if (InB == nullptr || InRow == nullptr) continue;
    const TDozDataType& RowType = *InRow->DataType;
    const TDozDataType& BType = *InB->DataType;
    const bool Numbers = RowType.IsNumericType() && BType.IsNumericType() &&
                         RowType.ColumnType() != BType.ColumnType();
    // A value is read only where it could matter: the pair has different numeric types, or a null
    // of the result could meet a NOT NULL column of B. Other pairs are passed over.
    if (!Numbers && (InB->Nullable() || !InRow->Nullable())) continue;
    TDozDataValue Value;
    bool Cannot = false;
    if (Row.GetValue(No, Value, RowType) >= 0) {
      if (RowType.IsNull(Value))
        Cannot = !InB->Nullable();
      else if (Numbers)
        Cannot = !HoldsNumberExactly(BType, Value, RowType);
    }
    // The value was fetched as RowType, so RowType releases it, and this happens before the early
    // return.
    RowType.DoneValue(Value);
    if (Cannot) return true;
  }
  return false;
}

}  // namespace

TDozSetOperations::TDozSetOperations(TDozQuery& Query)
    : FQuery(Query), FCatalog(Query.Catalog()) {}

// ======== splitting ========

int16_t TDozSetOperations::SplitTableExpression() {
  // Afterwards each operand is a table name or a mark. The left operand is handled before the
  // right one, so that sub-queries are numbered in the order in which RenameTableExpression meets
  // their marks.
  TDozSqlTableExpression& E = *FQuery.SqlQuery().TableExpression();
  // A term split in place: its primitive becomes a sub-query and a mark; false for a term that
  // holds an INTERSECT.
  auto SplitTerm = [&](TDozSqlTableTerm& Term) {
    if (Term.TableTerm() != nullptr) return false;
    TDozSqlTablePrimitive* Primitive = Term.TablePrimitive();
    auto* Simple = dynamic_cast<TDozSqlTableSimplePrimitive*>(Primitive);
    // A parenthesised expression is moved out of its primitive. The primitive stays in the tree
    // with an empty name and thereby becomes the mark itself, so no new one is made.
    if (Simple != nullptr && Simple->TableExpression() != nullptr) {
      FQuery.AddSubQuery(std::make_unique<TDozSqlQuery>(&FCatalog, nullptr,
                                                        Simple->ReplaceTableExpression(String())));
      return true;
    }
    // A SELECT has no name that could be emptied, so the whole primitive is exchanged for a new
    // mark. It is wrapped in a term and an expression because a query is built over a table
    // expression.
    if (dynamic_cast<TDozSqlSelectExpression*>(Primitive) != nullptr) {
      auto Term1 = std::make_unique<TDozSqlTableTerm>(Term.ReplaceTablePrimitive(NewMark()));
      FQuery.AddSubQuery(std::make_unique<TDozSqlQuery>(&FCatalog, nullptr, ExpressionOver(std::move(Term1))));
    }
    return true;
  };
  if (E.TableExpression() != nullptr) {
    TDozSqlTableTerm& Left = *E.TableTerm();
    if (!Left.IsTrivial() && !SplitTerm(Left)) {
      // The left term contains an INTERSECT, so it moves as a whole into one sub-query, which is
      // split further on its own.
      std::unique_ptr<TDozSqlTableTerm> Whole =
          E.ReplaceTableTerm(std::make_unique<TDozSqlTableTerm>(NewMark()));
      FQuery.AddSubQuery(std::make_unique<TDozSqlQuery>(&FCatalog, nullptr, ExpressionOver(std::move(Whole))));
    }
    TDozSqlTableExpression& Right = *E.TableExpression();
    // A right side with a further operand behind it also moves as a whole: for A followed by B and
    // then C, the expression keeps A and one mark, and B with C becomes a single sub-query.
    // SplitTerm is tried only when there is no further operand.
    if (!Right.IsTrivial() &&
        (Right.TableExpression() != nullptr || !SplitTerm(*Right.TableTerm()))) {
      std::unique_ptr<TDozSqlTableExpression> Whole =
          E.ReplaceTableExpression(ExpressionOver(std::make_unique<TDozSqlTableTerm>(NewMark())));
      FQuery.AddSubQuery(std::make_unique<TDozSqlQuery>(&FCatalog, nullptr, std::move(Whole)));
    }
  } else if (E.TableTerm()->TableTerm() != nullptr) {
    // There is no second expression here but a second term, so this is an INTERSECT. Its left
    // primitive is split in place, as it cannot itself hold another term, while its right term may
    // and is then moved out whole.
    TDozSqlTableTerm& Term = *E.TableTerm();
    TDozSqlTablePrimitive* Left = Term.TablePrimitive();
    if (!Left->IsTrivial()) {
      auto* Simple = dynamic_cast<TDozSqlTableSimplePrimitive*>(Left);
      if (Simple != nullptr && Simple->TableExpression() != nullptr) {
        FQuery.AddSubQuery(std::make_unique<TDozSqlQuery>(&FCatalog, nullptr,
                                                          Simple->ReplaceTableExpression(String())));
      } else if (dynamic_cast<TDozSqlSelectExpression*>(Left) != nullptr) {
        auto Term1 = std::make_unique<TDozSqlTableTerm>(Term.ReplaceTablePrimitive(NewMark()));
        FQuery.AddSubQuery(std::make_unique<TDozSqlQuery>(&FCatalog, nullptr, ExpressionOver(std::move(Term1))));
      }
    }
    TDozSqlTableTerm& Right = *Term.TableTerm();
    if (!Right.IsTrivial() && !SplitTerm(Right)) {
      std::unique_ptr<TDozSqlTableTerm> Whole =
          Term.ReplaceTableTerm(std::make_unique<TDozSqlTableTerm>(NewMark()));
      FQuery.AddSubQuery(std::make_unique<TDozSqlQuery>(&FCatalog, nullptr, ExpressionOver(std::move(Whole))));
    }
  }
  // Sub-queries can hold set operations of their own, so splitting continues in them; without
  // sub-queries there is nothing more to do.
  return FQuery.FSubCommands != nullptr ? FQuery.FSubCommands->SplitCommands() : 0;
}

void TDozSetOperations::RenameTableExpression() {
  // Counts marks, not primitives: for a table name followed by two marks, the first mark gets
  // sub-result 0 and the second gets sub-result 1. The sub-queries must already have been added,
  // and a mark beyond their number keeps its empty name, which OpenTables skips.
  int32_t Counter = 0;
  ForEachPrimitive(FQuery.SqlQuery().TableExpression(), [&](TDozSqlTablePrimitive& Primitive) {
    if (!IsMark(&Primitive)) return;
    if (Counter < FQuery.GetSubCommandCount())
      static_cast<TDozSqlTableSimplePrimitive&>(Primitive).SetTableName(FQuery.GetSubResultName(Counter));
    ++Counter;
  });
}

// ======== opening ========

int16_t TDozSetOperations::OpenTables() {
  uint16_t Rights = 15;
  if (FCatalog.DeepFlush()) Rights |= kRightsDeepFlush;
  if (FCatalog.Exclusive()) Rights |= 256;
  int16_t Result = 0;
  ForEachPrimitive(FQuery.SqlQuery().TableExpression(), [&](TDozSqlTablePrimitive& Primitive) {
    auto* Simple = dynamic_cast<TDozSqlTableSimplePrimitive*>(&Primitive);
    // The walk cannot be broken off from inside the callback, so after the first failure the
    // remaining primitives fall through here, and the first error code is the one returned.
    if (Result < 0 || Simple == nullptr || Simple->TableName().empty()) return;
    TDozRltnIdx RltnIdx = FCatalog.FindRltnIdx(Simple->TableName());
    // A table that the catalog already has open, such as a sub-result, is used as it is; only
    // otherwise is it opened by name.
    if (RltnIdx <= 0) RltnIdx = FCatalog.TryOpenTable(Simple->TableName(), String(), Rights, true, false);
    if (RltnIdx < 0) {
      Result = RltnIdx;
      return;
    }
    TDozRelation& Base = *FCatalog.GetRelation(RltnIdx);
    // The statement gets an alias relation of its own for each table, marked temporary. The
    // primitive remembers it as its internal name: CreateTableReferenceResult looks up that name,
    // while Operands looks up the table name and so reaches the relation itself.
    const TDozRltnIdx Alias = FCatalog.OpenVirtualRelation(
        FCatalog.CalcTemporaryTableName(u"AliasFor" + Base.Name()), Base);
    if (Alias < 0) {
      Result = Alias;
      return;
    }
    IncludeRltnIdx(FQuery.FUsedRelations, Alias);
    TDozRelation& AliasRelation = *FCatalog.GetRelation(Alias);
    AliasRelation.Temporary = true;
    Simple->SetInternalName(AliasRelation.StdName());
  });
  // One accessor is made for each alias collected in FUsedRelations, so this must follow the walk
  // above. FContext gets a plain pointer to the set, which FContextAccessors owns.
  FQuery.FContextAccessors = std::make_unique<TDozAccessorSet>(FCatalog, false);
  for (int Idx = 1; Idx <= kMaxRltnIdx; ++Idx)
    if (RltnIdxInSet(FQuery.FUsedRelations, Idx))
      FQuery.FContextAccessors->AddAccessor(
          std::make_unique<TDozAccessor>(*FCatalog.GetRelation(Idx), u"Statement_Context"));
  FQuery.FContext = std::make_unique<TTplContext>(nullptr, FQuery.FContextAccessors.get());
  return Result;
}

// ======== the parts ========

void TDozSetOperations::BuildColumnMaps(TDozRelation& A, TDozRelation& B,
                                        const std::vector<String>* Corresponding,
                                        TDozTransferVector& MapA, TDozTransferVector& MapB) {
  MapA.Size = 0;
  MapB.Size = 0;
  // Without CORRESPONDING the columns pair up by position, so both operands must have the same
  // number of them; otherwise 57 is raised.
  if (Corresponding == nullptr) {
    if (A.ColumnCount() != B.ColumnCount()) throw EDozEngine(57, String());
    for (int16_t No = 1; No <= A.ColumnCount(); ++No) {
      AddPair(MapA, No, No);
      AddPair(MapB, No, No);
    }
    return;
  }
  if (!Corresponding->empty()) {
    // With a list of names, the list alone decides which columns the result has and in which
    // order. For the list y, x over A(x, y) and B(y, z, x), MapA holds 2->1 and 1->2, and MapB
    // holds 1->1 and 3->2.
    int16_t Target = 0;
    for (const String& Name : *Corresponding) {
      ++Target;
      const int16_t InA = A.FindColumn(Name, false);
      const int16_t InB = B.FindColumn(Name, false);
      if (InA <= 0 || InB <= 0) throw EDozEngine(50, Name);
      AddPair(MapA, InA, Target);
      AddPair(MapB, InB, Target);
    }
    return;
  }
  // CORRESPONDING without names: each column of A is looked up by name in B, and 50 is raised if B
  // lacks it. Columns that only B has are left out. For A(x, y) and B(y, z, x), MapB holds 3->1
  // and 1->2.
  for (int16_t No = 1; No <= A.ColumnCount(); ++No) {
    const String Name = A.GetColumnDef(No)->Name;
    const int16_t InB = B.FindColumn(Name, false);
    if (InB <= 0) throw EDozEngine(50, Name);
    AddPair(MapA, No, No);
    AddPair(MapB, InB, No);
  }
}

std::unique_ptr<TDozColumnDef> TDozSetOperations::UniteColumns(const TDozColumnDef& A,
                                                               const TDozColumnDef& B) {
  // A's type is preferred; B's type is used only when A cannot take B's values. If neither takes
  // the other, 44 names both types.
  std::unique_ptr<TDozColumnDef> Column = MakeColumn(A, B);
  if (Column == nullptr) Column = MakeColumn(B, A);
  if (Column == nullptr) throw EDozEngine(44, B.DataType->SqlName() + u"<->" + A.DataType->SqlName());
  // The first operand names the result's columns, whichever type won: ORDER BY finds them so.
  Column->Name = A.Name;
  // The result holds the operands' values: a base column's calculation or default does not
  // come with its clone (calculated again over the result's columns, it failed with 50).
  Column->SetCalculation(nullptr);
  return Column;
}

int16_t TDozSetOperations::OrderBySortDef(TDozCatalog& Catalog,
                                          const TDozSqlSortSpecificationList& Order, TDozRelation& R,
                                          TDozSortDef& SortDef) {
  SortDef.LevelCount = 0;
  for (int32_t I = 0; I < Order.Count() && SortDef.LevelCount < kMaxSortLevels; ++I) {
    const String Item = Order.GetItem(I)->ColumnNameOrIdx();
    String Column = Item;
    const size_t Dot = Item.find(u'.');
    if (Dot != String::npos) {
      // A qualified item must name the relation being sorted, so callers replace table aliases by
      // R's StdName beforehand; any other qualifier answers 50.
      if (CompareTextFolded(Item.substr(0, Dot), R.StdName()) != 0)
        return Catalog.Services().SetLastError(50, {Item});
      Column = Item.substr(Dot + 1);
    }
    // A number is a column's position, even when a constant's column bears it as its name.
    int32_t Number = 0;
    // Clamping comes before the narrowing to 16 bits: cut down directly, position 65537 would
    // become 1 and sort by the first column. Clamped to 32767, or to 0 for a negative number, it
    // can be refused by the range check that follows.
    int16_t FieldNo = TryStrToInt(Column, Number) ? static_cast<int16_t>(std::clamp(Number, 0, 32767))
                                                  : R.FindColumn(Column, false);
    if (FieldNo < 1 || FieldNo > R.ColumnCount()) return Catalog.Services().SetLastError(50, {Item});
    const TDozColumnDef& C = *R.GetColumnDef(FieldNo);
    TDozSortLevel& L = SortDef.Items[static_cast<size_t>(SortDef.LevelCount++)];
    L.FieldNo = FieldNo;
    L.Kind = C.ColumnType();
    L.Descending = !Order.GetItem(I)->Asc();
    L.Size = C.Size;
    if (C.DataType->IsStringType()) SortDef.IsVarSize = true;
  }
  // The size is calculated from the levels, so it can be set only once all of them are filled in.
  SortDef.SetSize(CalcIndexInfoSize(SortDef, R.Level()));
  return 0;
}

// ======== creating ========

TDozSetOperations::TOperands TDozSetOperations::Operands() const {
  TOperands Result;
  TDozSqlTableExpression& E = *FQuery.SqlQuery().TableExpression();
  // Gives 0 for a primitive that names no table, and the catalog's answer otherwise; callers take
  // only a positive number as an open relation.
  auto RltnOf = [&](TDozSqlTablePrimitive* P) {
    auto* Simple = dynamic_cast<TDozSqlTableSimplePrimitive*>(P);
    return Simple != nullptr ? FCatalog.FindRltnIdx(Simple->TableName()) : TDozRltnIdx(0);
  };
  // CORRESPONDING and ALL belong to the node that joins the operands: the expression for UNION and
  // EXCEPT, the term for INTERSECT. Reading them from the other node would give another
  // operation's settings.
  if (E.TableExpression() != nullptr) {
    Result.A = RltnOf(E.TableTerm()->TablePrimitive());
    Result.B = RltnOf(E.TableExpression()->TableTerm()->TablePrimitive());
    Result.Corresponding = E.CorrespondingFields();
    Result.All = E.WithDuplicates();
  } else {
    TDozSqlTableTerm& Term = *E.TableTerm();
    Result.A = RltnOf(Term.TablePrimitive());
    Result.B = Term.TableTerm() != nullptr ? RltnOf(Term.TableTerm()->TablePrimitive()) : 0;
    Result.Corresponding = Term.CorrespondingFields();
    Result.All = Term.WithDuplicates();
  }
  return Result;
}

void TDozSetOperations::SetResult(TDozRltnIdx RltnIdx) {
  FQuery.FResultRltnIdx = RltnIdx;
  FQuery.FResultSet = FCatalog.GetRelation(RltnIdx);
}

int16_t TDozSetOperations::CreateResult() {
  // The helpers report failures both as negative codes and as exceptions; here the exceptions
  // become codes as well, so callers have one kind of failure to test.
  try {
    if (FQuery.IsSetOperation()) return CreateSetOperationResult();
    return CreateTableReferenceResult();
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
}

int16_t TDozSetOperations::CreateSetOperationResult() {
  const TOperands Ops = Operands();
  // Executing dereferences both operands without testing them, so a missing one has to be stopped
  // here with 88.
  if (Ops.A <= 0 || Ops.B <= 0) return FCatalog.Services().SetLastError(88, {String()});
  TDozRelation& A = *FCatalog.GetRelation(Ops.A);
  TDozRelation& B = *FCatalog.GetRelation(Ops.B);
  TDozTransferVector MapA, MapB;
  BuildColumnMaps(A, B, Ops.Corresponding, MapA, MapB);
  TDozColumnDefs Columns;
  // Columns are added in pair order, which makes result column K + 1 the target of pair K in both
  // maps.
  for (int32_t K = 0; K < MapA.Size; ++K)
    Columns.Add(UniteColumns(*A.GetColumnDef(MapA.FieldNos[0][K]), *B.GetColumnDef(MapB.FieldNos[0][K])));
  const TDozRltnIdx Table = TDozTableDefinition(FCatalog).CreateAndOpenTempTable(u"SetOpResult", Columns);
  // The table definition returns a negative code, while the exception carries the positive one.
  if (Table < 0) throw EDozEngine(static_cast<int16_t>(-Table), FCatalog.Services().LastErrorMsg());
  SetResult(Table);
  TDozRelation& Result = *FQuery.FResultSet;
  const TDozSqlSortSpecificationList& Order = FQuery.SqlQuery().SortOrder();
  if (FQuery.IsUnion()) {
    FQuery.FQueryType = tqtUnion;
    // UNION ALL keeps repeated rows, so without ORDER BY it needs no index.
    if (Ops.All && Order.Count() == 0) return 0;
    std::unique_ptr<TDozSortDef> Def;
    if (Ops.All) {
      Def = std::make_unique<TDozSortDef>(String());
      if (const int16_t R = OrderBySortDef(FCatalog, Order, Result, *Def); R < 0) return R;
    } else {
      // One unique index does both jobs of a UNION: the ORDER BY items lead the key and give the
      // order, and the columns after them make it refuse repeated rows. For two columns,
      // ",{1},{2}" is appended to the order's text. Columns that cannot be indexed are left out
      // and take no part in the comparison.
      String Text = Order.GetDozText();
      for (int32_t K = 0; K < MapA.Size; ++K) {
        const int16_t FieldNo = MapA.FieldNos[1][K];
        if (!TDozRelation::CanIndexColumnType(Result.GetColumnDef(FieldNo)->ColumnType())) continue;
        Text += (Text.empty() ? u"" : u",") + IndexColumnText(FieldNo);
      }
      if (const int16_t R = Result.CalcIndexDefinition(Text, true, Def); R < 0) return R;
    }
    int16_t IndexNo = Result.FindIndex(*Def, TDozIndexFindOptions{tifoExact, tifoNoReverse});
    if (IndexNo < 0) IndexNo = Result.CreateTempIndex(std::move(Def));
    if (IndexNo < 0) return IndexNo;
    // The result is read through this index only when an order was asked for; otherwise the index
    // merely keeps out repeated rows.
    if (Order.Count() > 0) FQuery.FLiveResultIndexNo = static_cast<uint8_t>(IndexNo);
    return 0;
  }
  if (FQuery.IsIntersect()) FQuery.FQueryType = tqtIntersect;
  if (Order.Count() == 0) return 0;
  TDozSortDef Def{String()};
  if (const int16_t R = OrderBySortDef(FCatalog, Order, Result, Def); R < 0) return R;
  const int16_t IndexNo = Result.FindIndex(Def, TDozIndexFindOptions{tifoCreate, tifoNoReverse});
  if (IndexNo < 0) return IndexNo;
  FQuery.FLiveResultIndexNo = static_cast<uint8_t>(IndexNo);
  return 0;
}

int16_t TDozSetOperations::CreateTableReferenceResult() {
  auto& Primitive =
      static_cast<TDozSqlTableSimplePrimitive&>(*FQuery.SqlQuery().TableExpression()->TableTerm()->TablePrimitive());
  const TDozRltnIdx TableIdx = FCatalog.FindRltnIdx(Primitive.InternalName());
  if (TableIdx <= 0) return FCatalog.Services().SetLastError(88, {Primitive.TableName()});
  TDozRelation& Table = *FCatalog.GetRelation(TableIdx);
  TDozSqlSortSpecificationList& Order = FQuery.SqlQuery().SortOrder();
  // ORDER BY items qualified by the table's name or alias name the relation the result reads.
  // (The tree may already have given them the private alias's name.)
  auto Requalify = [&](const String& Name) {
    // Both names are replaced because an item may carry the alias from the statement or the
    // private one that the tree was given earlier.
    for (int32_t I = 0; I < Order.Count(); ++I) {
      Order.GetItem(I)->ReplaceAlias(Primitive.AliasName(), Name);
      Order.GetItem(I)->ReplaceAlias(Primitive.InternalName(), Name);
    }
  };
  const TDozCursorType Type = FQuery.RequestedCursorType();
  // Static and keyset cursors get a result set that stays unopened here and is filled by Execute.
  // Other cursor types read the table live, further down.
  if (Type == tctStatic || Type == tctKeySet) {
    Requalify(Primitive.InternalName());
    std::vector<std::unique_ptr<TDozColumnDef>> Columns;
    TDozColumnOrigins Origins;
    for (int16_t No = 1; No <= Table.ColumnCount(); ++No) {
      std::unique_ptr<TDozColumnDef> Column = Table.GetColumnDef(No)->Clone();
      // Each cloned column is tied back to its source column in the table. The origins are empty,
      // but there must be one for each column.
      Column->BaseRltnIdx = TableIdx;
      Column->BaseFieldNo = No;
      Columns.push_back(std::move(Column));
      Origins.push_back(std::make_unique<TDozColumnOrigin>());
    }
    auto Keys = std::make_unique<TDozResultSet>(FCatalog, FCatalog.CalcTemporaryTableName(u"KeySetResult"));
    Keys->SetRights(kNewResultRights);
    Keys->SetSchema(std::move(Columns), std::move(Origins));
    auto Plan = std::make_unique<TDozQueryExecutionPlan>(FCatalog);
    // The plan is set up from the accessors while the query still owns them; the next call moves
    // them into the result set and leaves FContextAccessors null.
    Plan->InitFromRelation(FQuery.FContextAccessors.get(), TableIdx);
    Keys->SetAccessors(std::move(FQuery.FContextAccessors));
    Keys->SetQueryExecutionPlan(std::move(Plan));
    TDozResultSet* Kept = Keys.get();
    // After the accessors: a qualified item is looked up among the result's relations.
    if (const int16_t R = Kept->SetSortOrder(Order.GetDozText()); R < 0) {
      // Keys is destroyed on return, so the accessors go back to the query first; otherwise
      // FContext would point to a set that no longer exists.
      FQuery.FContextAccessors = Kept->DetachAccessors();
      return R;
    }
    Kept->Temporary = true;
    const TDozRltnIdx Idx = FCatalog.AddRelation(std::move(Keys));
    if (Idx < 0) {
      FQuery.FContextAccessors = Kept->DetachAccessors();
      return Idx;
    }
    SetResult(Idx);
    return 0;
  }
  // A live result reads the table itself, through an alias of its own.
  TDozRelation* Base = &Table;
  // TableIdx is normally the alias made by OpenTables; the live alias is put on the relation
  // beneath it, not on another alias.
  if (auto* Alias = dynamic_cast<TDozVirtualRelation*>(Base)) Base = &Alias->BaseRelation();
  const TDozRltnIdx Live =
      FCatalog.OpenVirtualRelation(FCatalog.CalcTemporaryTableName(u"TableResultSet"), *Base);
  if (Live < 0) return Live;
  TDozRelation& LiveRelation = *FCatalog.GetRelation(Live);
  LiveRelation.Temporary = true;
  if (Order.Count() > 0) {
    // OrderBySortDef accepts only LiveRelation's own name as a qualifier, so the items are renamed
    // first. This must also precede SetInternalName, since Requalify needs the old internal name
    // to find them.
    Requalify(LiveRelation.StdName());
    Primitive.SetInternalName(LiveRelation.StdName());
    TDozSortDef Def{String()};
    int16_t IndexNo = OrderBySortDef(FCatalog, Order, LiveRelation, Def);
    if (IndexNo >= 0) IndexNo = LiveRelation.FindIndex(Def, TDozIndexFindOptions{tifoCreate, tifoNoReverse});
    if (IndexNo < 0) {
      // The live alias is not yet the query's result, so nobody else would close it after a failed
      // ORDER BY.
      FCatalog.TryCloseRelation(Live, false, true);
      return IndexNo;
    }
    FQuery.FLiveResultIndexNo = static_cast<uint8_t>(IndexNo);
  }
  SetResult(Live);
  return 0;
}

// ======== executing ========

int32_t TDozSetOperations::Execute() {
  try {
    if (FQuery.IsUnion()) return ExecuteUnion();
    if (FQuery.IsExcept()) return ExecuteExceptIntersect(false);
    if (FQuery.IsIntersect()) return ExecuteExceptIntersect(true);
    auto* Keys = dynamic_cast<TDozResultSet*>(FQuery.FResultSet);
    // Only a result set still has to be computed. A live alias fails the cast and needs no work,
    // and a result set that is already active is left alone. If opening or computing fails, it is
    // closed again, so that a later call starts afresh.
    if (Keys != nullptr && !Keys->Active()) {
      int16_t Result = Keys->Open(false);
      if (Result >= 0) Result = Keys->Recalc();
      if (Result < 0) {
        Keys->Close();
        return Result;
      }
    }
    return 0;
  } catch (const EDozEngine& E) {
    return FCatalog.Services().SetLastError(E);
  }
}

int32_t TDozSetOperations::ExecuteUnion() {
  const TOperands Ops = Operands();
  TDozTransferVector MapA, MapB;
  BuildColumnMaps(*FCatalog.GetRelation(Ops.A), *FCatalog.GetRelation(Ops.B), Ops.Corresponding,
                  MapA, MapB);
  // The result may hold rows of an earlier execution. Without clearing, UNION ALL would return
  // them twice.
  if (const int32_t Cleared = FQuery.FResultSet->ClearDat(); Cleared < 0) return Cleared;
  TDozTableDefinition Definition(FCatalog);
  // The unique index of a UNION refuses the repeated rows; they are passed over.
  int32_t Result = Definition.TransferRelation(Ops.A, FQuery.FResultRltnIdx, MapA, nullptr, true, {});
  // A's rows are transferred before B's, so of two equal rows in a UNION it is A's that stays. A
  // non-negative answer of the transfer is reduced to 0 at the end.
  if (Result < 0) return Result;
  Result = Definition.TransferRelation(Ops.B, FQuery.FResultRltnIdx, MapB, nullptr, true, {});
  return Result < 0 ? Result : 0;
}

std::unique_ptr<TDozSortDef> TDozSetOperations::OperandIndexDef(TDozRltnIdx Operand,
                                                                const TDozTransferVector& Map,
                                                                bool) {
  TDozRelation& R = *FCatalog.GetRelation(Operand);
  String Text;
  // The key uses the operand's own column numbers but follows the order of the pairs, so that the
  // keys of A and B line up: a map of 3->1 and 1->2 gives "{3},{1}". Null is returned when no
  // column can be indexed or the definition fails.
  for (int32_t K = 0; K < Map.Size; ++K) {
    const int16_t FieldNo = Map.FieldNos[0][K];
    if (!TDozRelation::CanIndexColumnType(R.GetColumnDef(FieldNo)->ColumnType())) continue;
    Text += (Text.empty() ? u"" : u",") + IndexColumnText(FieldNo);
  }
  std::unique_ptr<TDozSortDef> Def;
  if (Text.empty() || R.CalcIndexDefinition(Text, true, Def) < 0) return nullptr;
  return Def;
}

TDozSortNo TDozSetOperations::FindOperandIndex(TDozRltnIdx Operand, const TDozTransferVector& Map,
                                               TDozIndexFindOptions Options) {
  std::unique_ptr<TDozSortDef> Def = OperandIndexDef(Operand, Map, false);
  // Without tifoCreate in Options this only asks whether a suitable index exists; -1 also stands
  // for an operand that allows no key.
  if (Def == nullptr) return -1;
  return FCatalog.GetRelation(Operand)->FindIndex(*Def, Options);
}

int32_t TDozSetOperations::ExecuteExceptIntersect(bool Intersect) {
  const TOperands Ops = Operands();
  TDozRelation& A = *FCatalog.GetRelation(Ops.A);
  TDozRelation& B = *FCatalog.GetRelation(Ops.B);
  TDozRelation& Result = *FQuery.FResultSet;
  TDozTransferVector MapA, MapB;
  BuildColumnMaps(A, B, Ops.Corresponding, MapA, MapB);
  if (const int32_t Cleared = Result.ClearDat(); Cleared < 0) return Cleared;
  // The operands are compared by unique keys over their mapped columns; a result set answers
  // its own order (100), which it takes over when it has none.
  std::unique_ptr<TDozSortDef> DefA = OperandIndexDef(Ops.A, MapA, false);
  std::unique_ptr<TDozSortDef> DefB = OperandIndexDef(Ops.B, MapB, false);
  // GetTouchedRelations searches with the same options except tifoCreate, to foresee which
  // operands get a new index here. Keep the two sets in step.
  const TDozIndexFindOptions Find{tifoExact, tifoCreate, tifoNoReverse, tifoIncludeSpecial};
  const TDozSortNo IndexA = DefA != nullptr ? A.FindIndex(*DefA, Find) : TDozSortNo(-1);
  const TDozSortNo IndexB = DefB != nullptr ? B.FindIndex(*DefB, Find) : TDozSortNo(-1);
  if (IndexA < 0 || IndexB < 0) return FCatalog.Services().SetLastError(6, {String(u"Except/Intersect")});
  // Result column k goes back into B's column of pair k, to find B's key of the row.
  TDozTransferVector ResultToB;
  for (int32_t K = 0; K < MapB.Size; ++K) AddPair(ResultToB, MapB.FieldNos[1][K], MapB.FieldNos[0][K]);
  TDozAccessor ReadA(A, u"SetOperation_First");
  TDozAccessor ReadB(B, u"SetOperation_Second");
  ReadA.SetAccess(IndexA, false);
  ReadB.SetAccess(IndexB, false);
  // Numbers below kAccessRecordNo are indexes of the relation, and B's must be open before keys
  // are looked up in it directly.
  if (IndexB < kAccessRecordNo) B.CheckIndexOpen(static_cast<TDozIndexNo>(IndexB));
  auto* SortedB = dynamic_cast<TDozResultSet*>(&B);
  TDozAccessor& Target = *FCatalog.GetAccessor(FQuery.FResultRltnIdx);
  auto Previous = std::make_unique<TDozLongIndexInfo>();
  auto Current = std::make_unique<TDozLongIndexInfo>();
  auto Search = std::make_unique<TDozLongIndexInfo>();
  auto Found = std::make_unique<TDozLongIndexInfo>();
  bool HavePrevious = false;
  const bool EmptyB = B.RecordCount() == 0;
  int32_t Failure = 0;
  int16_t Moved = ReadA.First();
  // A is read in key order, so equal rows follow one another and comparing with the previous key
  // is enough to find repeats. B is not read through; each row of A is looked up by its key.
  for (; Moved == 0 && Failure == 0; Moved = ReadA.Next()) {
    int16_t Step = A.CalcIndexInfo(ReadA.GetRecordPtr(), *DefA, ReadA.RecordNo(), *Current);
    if (Step < 0) {
      Failure = Step;
      break;
    }
    const bool Repeated = HavePrevious && A.IsSameIndexKey(*Previous, *Current, *DefA);
    // Swapping keeps this row's key as Previous without copying it and leaves the old buffer to be
    // overwritten next time. It happens before the skip below, so a whole run of equal rows is
    // recognised.
    std::swap(Previous, Current);
    HavePrevious = true;
    // With rows 1, 1, 2 in A and 2 in B, EXCEPT returns 1 once and EXCEPT ALL returns it twice.
    if (Repeated && !Ops.All) continue;
    // The row is first put into the result as a pending record, so that it is compared in the
    // result's column types; whether it stays is decided only after the lookup.
    Step = Target.Append();
    if (Step >= 0) Step = Target.TransferRecordFrom(ReadA, MapA);
    // A value B's column cannot hold is no value of B: it is not looked up there; nor is
    // anything in an empty B (a search of an empty index answers as a failed one).
    const bool InB = Step >= 0 && !EmptyB && !HoldsValueBCannot(Target, B, MapB);
    // ReadB's record serves as scratch space: it is filled from the result row only to calculate
    // B's key, and it is not posted.
    if (InB) Step = ReadB.InitRecord(false);
    if (InB && Step >= 0) Step = ReadB.TransferRecordFrom(Target, ResultToB);
    if (InB && Step >= 0) Step = B.CalcIndexInfo(ReadB.GetRecordPtr(), *DefB, 0, *Search);
    bool Match = false;
    if (InB && Step >= 0) {
      // A result set answers by its native order, of which DefB may be a leading part.
      const int16_t Lookup = SortedB != nullptr && IndexB == kResultNativeIndexNo
                                 ? SortedB->FindSortInfoBy(*DefB, *Search, *Found)
                                 : B.FindSortInfo(IndexB, *Search, *Found);
      // A negative answer is an error and ends the loop; 2 or more counts as a found key, and 0
      // and 1 as not found.
      if (Lookup < 0) Step = Lookup;
      Match = Lookup >= 2;
    }
    // INTERSECT keeps a row that was found, EXCEPT one that was not. Rows that were not looked up
    // have Match false, so EXCEPT keeps them and INTERSECT drops them.
    if (Step >= 0 && Match == Intersect) {
      Step = Target.Post();
    } else {
      Target.Cancel();
    }
    if (Step < 0) {
      // A failed Post can leave the pending record in the target; it is discarded so that the
      // accessor is back in browse state.
      if (Target.EditState() != esBrowse) Target.Cancel();
      Failure = Step;
    }
  }
  ReadA.SetAccess(kAccessRecordNo, false);
  ReadB.SetAccess(kAccessRecordNo, false);
  if (Failure < 0) return Failure;
  // The loop ends at the first nonzero answer of First or Next. -19 is the normal end of A and
  // becomes 0; other codes are handed on.
  return Moved == 0 || Moved == -19 ? 0 : Moved;
}

void TDozSetOperations::GetTouchedRelations(TDozRltnIdxVector& Write, int& WriteCount) {
  if (FQuery.FResultRltnIdx <= 0) return;
  // Adds the relations that execution will write to. A result that is a base table gets rows; a
  // live alias or a result set is not added.
  if (dynamic_cast<TDozBaseTable*>(FQuery.FResultSet) != nullptr)
    AddRltnIdxToVector(Write, WriteCount, FQuery.FResultRltnIdx);
  if (!FQuery.IsExcept() && !FQuery.IsIntersect()) return;
  const TOperands Ops = Operands();
  TDozTransferVector MapA, MapB;
  // Operands whose columns do not match cannot be executed, so there is nothing to add for them;
  // creating the result reports that error.
  try {
    BuildColumnMaps(*FCatalog.GetRelation(Ops.A), *FCatalog.GetRelation(Ops.B), Ops.Corresponding,
                    MapA, MapB);
  } catch (const EDozEngine&) {
    return;
  }
  const TDozIndexFindOptions Find{tifoExact, tifoNoReverse, tifoIncludeSpecial};
  // An operand without a suitable index is listed as written to, although its rows stay as they
  // are, because ExecuteExceptIntersect will create the index on it.
  if (FindOperandIndex(Ops.A, MapA, Find) < 0) AddRltnIdxToVector(Write, WriteCount, Ops.A);
  if (FindOperandIndex(Ops.B, MapB, Find) < 0) AddRltnIdxToVector(Write, WriteCount, Ops.B);
}

}  // namespace doz
