/*
 * Presents the rows of a query as a relation that can be read, searched and edited. Recalc walks
 * the execution plan once and keeps for a result row just the record numbers of the plan's
 * relations, in plan order; ReadRecord moves the accessors back to those records and assembles the
 * column values anew. Record numbers of the result are therefore 1-based positions in FRows.
 * Edits, write locks and constraints go to the first relation of the plan, whose record number is
 * element 0 of a row. The accessors have to be set before the plan, and columns and sort order
 * before the fill.
 */
#include "engine/sql/DozResultSet.h"

#include <algorithm>
#include <cstring>

#include "engine/access/DozCatalog.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

namespace {

// Long columns take a path of their own throughout: their bytes in the record are copied as they
// stand between base and result, and their contents are read and written by separate calls.
bool IsLongColumnType(int16_t ColumnType) {
  return ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeBlob ||
         ColumnType == kColumnTypeWideMemo;
}

// A sort-order item without its "-", "$" and braces; Descending says whether it had the "-".
String SortItemName(String Item, bool& Descending) {
  // The order of the steps matters: "-${Order Date}" loses "-", then "$", then the braces and
  // gives "Order Date", descending. With "$-Name" the minus is no longer looked for once "$" is
  // gone, so it stays part of the name.
  Item = Trim(Item);
  Descending = !Item.empty() && Item[0] == u'-';
  if (Descending) Item.erase(0, 1);
  if (!Item.empty() && Item[0] == u'$') Item.erase(0, 1);
  // The size is tested first because front and back of an empty string are undefined.
  if (Item.size() >= 2 && Item.front() == u'{' && Item.back() == u'}')
    Item = Item.substr(1, Item.size() - 2);
  return Item;
}

}  // namespace

TDozResultSet::TDozResultSet(TDozCatalog& Catalog, const String& Name)
    : TDozRelation(Catalog.Services()), FCatalog(Catalog), FName(Name) {
  FStdName = CalcStdTableName(Name);
}

// Close runs as this class's own version here, even if a derived class overrides it. The plan is
// released before the accessor set, the reverse of the order in which the two are handed in.
TDozResultSet::~TDozResultSet() {
  Close();
  FQEP.reset();
  FAccessors.reset();
}

void TDozResultSet::RaiseNotSupported() const {
  // Leaves by exception in every case. Methods with a return type can therefore end with this
  // call, and code after a null check that calls it may use the pointer.
  throw EDozEngine(187, FStdName);
}

// ======== set-up ========

void TDozResultSet::SetSchema(std::vector<std::unique_ptr<TDozColumnDef>> ColumnDefs,
                              TDozColumnOrigins ColumnOrigins) {
  // Checked before anything is changed, so a refused schema leaves the present columns and origins
  // in place.
  for (size_t I = 0; I < ColumnDefs.size() && I < ColumnOrigins.size(); ++I)
    if (ColumnOrigins[I] != nullptr && ColumnOrigins[I]->Kind == qckCalculated &&
        IsLongColumnType(ColumnDefs[I]->ColumnType()))
      throw EDozEngine(117, {FName, String(u"Calculated long column")});
  // Also empties the origins of the former schema, so it has to run before the new ones are
  // stored.
  ClearColumns();
  for (std::unique_ptr<TDozColumnDef>& Column : ColumnDefs) FColumnDefs.Add(std::move(Column));
  FColumnOrigins = std::move(ColumnOrigins);
  // The first column's data type sets the level for the whole result, and a result without columns
  // gets 6. Key sizes and field comparisons depend on this value.
  FTableLevel = FColumnDefs.Count() > 0 ? FColumnDefs.Items(0)->DataType->Level() : 6;
  UpdateColumnFlags();
}

void TDozResultSet::SetAccessors(std::unique_ptr<TDozAccessorSet> AccessorSet) {
  FAccessors = std::move(AccessorSet);
}

// Leaves FAccessors null. The plan and the set of relations to lock stay as they were.
std::unique_ptr<TDozAccessorSet> TDozResultSet::DetachAccessors() { return std::move(FAccessors); }

void TDozResultSet::SetVariables(std::unique_ptr<TDozSqlVariableList> Variables) {
  FVariables = std::move(Variables);
}

void TDozResultSet::SetQueryExecutionPlan(std::unique_ptr<TDozQueryExecutionPlan> Plan) {
  FQEP = std::move(Plan);
  // The relations to lock are gathered from the accessors present at this moment. Accessors set
  // after the plan would not be in the set, and walks would read their relations without a lock.
  FReadLockRelations.reset();
  if (FAccessors != nullptr)
    for (int32_t I = 0; I < FAccessors->AccessorCount(); ++I)
      IncludeRltnIdx(FReadLockRelations, FAccessors->GetAccessorAt(I)->RltnIdx());
}

// Takes over just the levels of Order; the key size is worked out anew once they are copied,
// because it depends on them and on this result's table level. The rows are not sorted here, that
// is done by Recalc.
void TDozResultSet::TakeOrder(const TDozSortDef& Order) {
  FIndexDef.Clear();
  FIndexDef.LevelCount = Order.LevelCount;
  for (int32_t I = 0; I < Order.LevelCount; ++I)
    FIndexDef.Items[static_cast<size_t>(I)] = Order.Items[static_cast<size_t>(I)];
  FIndexDef.SetSize(CalcIndexInfoSize(FIndexDef, FTableLevel));
  // The accessors on the record path keep keys of the native order: they take its new size
  // (left at the old one, the next key computed was written past them).
  NotifyRelationChanged();
}

// Takes a comma-separated list and resolves each item in turn as a column position, a result
// column's name, a base column's name, or a table and column name; the first match wins. "2,-Name"
// sorts by the second column ascending, then by Name descending. An item that matches nothing ends
// the call with error 50.
int16_t TDozResultSet::SetSortOrder(const String& SortOrder) {
  // Built apart and taken whole: an item that names no column leaves the order as it was.
  TDozSortDef Order{String()};
  // A blank list removes the order, and the next fill keeps the rows as the plan delivers them.
  if (Trim(SortOrder).empty()) {
    TakeOrder(Order);
    return 0;
  }
  size_t Start = 0;
  // The comparison includes the size itself, so text after a trailing comma still counts as an
  // item: for "A," the second pass starts at 2 and finds an empty one. After the last item Start
  // is the size plus 1, which ends the loop.
  while (Start <= SortOrder.size()) {
    size_t End = SortOrder.find(u',', Start);
    if (End == String::npos) End = SortOrder.size();
    bool Descending = false;
    const String Item = SortItemName(SortOrder.substr(Start, End - Start), Descending);
    Start = End + 1;
    // A number is a column's position, even when a constant's column bears it as its name.
    int16_t FieldNo = 0;
    int32_t Number = 0;
    if (TryStrToInt(Item, Number)) {
      // The range is tested on the 32-bit number, before the cast: 65537 cut down to 16 bits would
      // otherwise pass as column 1.
      if (Number < 1 || Number > GetColumnCount()) return FServices.SetLastError(50, {Item});
      FieldNo = static_cast<int16_t>(Number);
    }
    // Each search loop runs only while FieldNo is 0. A column found earlier is kept, and of
    // several columns with the same name the first one is taken.
    for (int16_t No = 1; No <= GetColumnCount() && FieldNo == 0; ++No) {
      const TDozColumnDef& Column = *GetColumnDef(No);
      if (CompareTextFolded(Column.Name, Item) == 0) FieldNo = No;
    }
    // The base relations are the catalog's: the order is set before the plan gives the result
    // its accessors.
    TDozRltnIdxSet Bases;
    // Compares with the names the columns have in their base relations, which differ from the
    // result's names where a column was renamed. Calculated and aggregate columns are passed over.
    // When nothing matches, Bases has gathered every base relation of the plain columns, which the
    // qualified lookup below needs.
    for (int16_t No = 1; No <= GetColumnCount() && FieldNo == 0; ++No) {
      const TDozColumnDef& Column = *GetColumnDef(No);
      const TDozColumnOrigin* Origin = GetColumnOrigin(No);
      TDozRelation* Base = FCatalog.GetRelation(Column.BaseRltnIdx);
      if (Origin == nullptr || Origin->Kind != qckData || Base == nullptr) continue;
      IncludeRltnIdx(Bases, Column.BaseRltnIdx);
      const TDozColumnDef* BaseColumn = Base->GetColumnDef(Column.BaseFieldNo);
      if (BaseColumn != nullptr && CompareTextFolded(BaseColumn->Name, Item) == 0) FieldNo = No;
    }
    // A table (or alias) and column name: the result column derived from that base column.
    TDozRltnIdx ItemRltnIdx = 0;
    int16_t ItemFieldNo = 0;
    if (FieldNo == 0 && FCatalog.FindField(Item, Bases, false, ItemRltnIdx, ItemFieldNo))
      for (int16_t No = 1; No <= GetColumnCount() && FieldNo == 0; ++No) {
        const TDozColumnDef& Column = *GetColumnDef(No);
        const TDozColumnOrigin* Origin = GetColumnOrigin(No);
        if (Origin != nullptr && Origin->Kind == qckData && Column.BaseRltnIdx == ItemRltnIdx &&
            Column.BaseFieldNo == ItemFieldNo)
          FieldNo = No;
      }
    if (FieldNo == 0) return FServices.SetLastError(50, {Item});
    const TDozColumnDef& Column = *GetColumnDef(FieldNo);
    // The level is filled at the old count, which is then raised. Size and kind come from the
    // result column and not from its base column, because the keys are computed from assembled
    // result records.
    TDozSortLevel& Level = Order.Items[static_cast<size_t>(Order.LevelCount++)];
    Level.FieldNo = FieldNo;
    Level.Descending = Descending;
    Level.Size = Column.Size;
    Level.Kind = Column.ColumnType();
    // Items beyond the highest number of levels are not looked at, which keeps LevelCount within
    // kMaxSortLevels.
    if (Order.LevelCount >= kMaxSortLevels) break;
  }
  TakeOrder(Order);
  return 0;
}

void TDozResultSet::UpdateVariableValues(const TDozSqlVariableList& Variables) {
  if (FVariables == nullptr) return;
  for (int32_t I = 0; I < Variables.Count(); ++I) {
    const TDozSqlVariable& Given = *Variables.GetVariable(I);
    TDozSqlVariable* Own = FVariables->FindVariable(Given.Name());
    // Variables the query does not use are passed over. An own variable without a type takes the
    // given one's type first, since a value is assigned only when both sides have a type.
    if (Own == nullptr) continue;
    if (Own->DataType() == nullptr) Own->SetDataType(Given.DataType());
    if (Given.DataType() != nullptr && Own->DataType() != nullptr) Own->AssignValue(Given);
  }
}

// ======== filling ========

int32_t TDozResultSet::PlanRelationCount() const {
  // The relation vector ends at its first entry that is not positive: 3, 1, 0 counts as two
  // relations. Without a plan the count is 0, which the callers use as their test for "no base".
  if (FQEP == nullptr) return 0;
  int32_t Count = 0;
  while (Count < kMaxRltnIdx && FQEP->RltnIdxVector()[static_cast<size_t>(Count)] > 0) ++Count;
  return Count;
}

// Element K of a row belongs to entry K of the plan's relation vector, the same order in which
// CurrentRow stored it. Moves the accessors shared by all reads, so a row read before is no longer
// the current one.
void TDozResultSet::PositionRow(const TRow& Row) {
  for (size_t K = 0; K < Row.size(); ++K) {
    TDozAccessor* A = FQEP->GetAccessor(FQEP->RltnIdxVector()[K]);
    if (A == nullptr) continue;
    // A relation without a record in this row reads as an empty record (nulls), not as the
    // record it stood on last.
    if (Row[K] > 0)
      A->GotoRecord(Row[K]);
    else
      A->InitMissingRecord();
  }
}

// Runs the plan from its start and calls OnRow with the accessors standing on each row found.
// OnRow returns false to end the walk early, which counts as success. Engine errors come back as a
// negative result; other exceptions pass through after the guards below have undone their work.
int16_t TDozResultSet::WalkRows(const std::function<bool()>& OnRow) {
  if (FQEP == nullptr) return FServices.SetLastError(52, {String(u"no execution plan")});
  // A failed wait returns before the guard exists, so no lock is given back that was not obtained.
  int16_t Result = FCatalog.WaitReadFiles(FReadLockRelations);
  if (Result < 0) return Result;
  // The walk holds the read lock of every relation it reads: its accessors read their records
  // without taking it again for each one (until the walk ends, also by an exception).
  struct THeldForWalk {
    TDozAccessorSet* Set;
    std::vector<bool> Before;
    explicit THeldForWalk(TDozAccessorSet* S) : Set(S) {
      for (int32_t I = 0; Set != nullptr && I < Set->AccessorCount(); ++I) {
        // The former state is kept and restored instead of simply being switched off, so an
        // accessor that was already marked before this walk stays marked after it.
        Before.push_back(Set->GetAccessorAt(I)->ReadLockHeld());
        Set->GetAccessorAt(I)->SetReadLockHeld(true);
      }
    }
    ~THeldForWalk() {
      for (size_t I = 0; I < Before.size(); ++I)
        Set->GetAccessorAt(static_cast<int32_t>(I))->SetReadLockHeld(Before[I]);
    }
  };
  {
    // The read locks go however the walk ends: an exception that is no engine error (a failed
    // recalculation of a sub-query) left them held, and the session could change none of these
    // tables again.
    struct TReadLocks {
      TDozCatalog& Catalog;
      const TDozRltnIdxSet& Relations;
      ~TReadLocks() { Catalog.EndReadFiles(Relations); }
    } ReadLocks{FCatalog, FReadLockRelations};
    // Declared after ReadLocks and so destroyed before it: the accessors go back to their former
    // locking while the read locks are still held.
    THeldForWalk Held(FAccessors.get());
    const int32_t Relations = PlanRelationCount();
    // Looks the accessors up once for the walk, so that CurrentRow need not do it for each row. A
    // null accessor keeps its place in the list, as the position says which relation it belongs
    // to.
    FWalkAccessors.clear();
    for (int32_t K = 0; K < Relations; ++K)
      FWalkAccessors.push_back(FQEP->GetAccessor(FQEP->RltnIdxVector()[static_cast<size_t>(K)]));
    // Empties the list also when an exception ends the walk. CurrentRow takes a filled list as the
    // sign that a walk is running.
    struct TWalkEnd {
      std::vector<TDozAccessor*>& Accessors;
      ~TWalkEnd() { Accessors.clear(); }
    } WalkEnd{FWalkAccessors};
    try {
      FQEP->Reset();
      while (FQEP->FindNext() && OnRow()) {
      }
      // FindNext returns false at the end of the rows as well as on an error; a negative LastError
      // tells the two apart.
      if (FQEP->LastError() < 0) CheckEngineResult(FQEP->LastError());
      Result = 0;
    } catch (const EDozEngine& E) {
      Result = FServices.SetLastError(E);
    }
  }
  const int32_t Accessors = FAccessors != nullptr ? FAccessors->AccessorCount() : 0;
  // The plan may have left the accessors in another access mode. Rows are fetched by record number
  // from here on, so all of them are set back to that, also after an engine error.
  for (int32_t I = 0; I < Accessors; ++I)
    FAccessors->GetAccessorAt(I)->SetAccess(tatRecordNo, -1, false);
  return Result;
}

// Stores 0 for a relation without an accessor, and PositionRow treats 0 as "no record". Inside a
// walk the cached accessors are used, outside it they are looked up in the plan.
void TDozResultSet::CurrentRow(TRow& Row) const {
  if (!FWalkAccessors.empty()) {
    Row.resize(FWalkAccessors.size());
    for (size_t K = 0; K < FWalkAccessors.size(); ++K)
      Row[K] = FWalkAccessors[K] != nullptr ? FWalkAccessors[K]->RecordNo() : 0;
    return;
  }
  const int32_t Relations = PlanRelationCount();
  Row.resize(static_cast<size_t>(Relations));
  for (int32_t K = 0; K < Relations; ++K) {
    TDozAccessor* A = FQEP->GetAccessor(FQEP->RltnIdxVector()[static_cast<size_t>(K)]);
    Row[static_cast<size_t>(K)] = A != nullptr ? A->RecordNo() : 0;
  }
}

TDozResultSet::TRow TDozResultSet::CurrentRow() const {
  TRow Row;
  CurrentRow(Row);
  return Row;
}

// Fills the row list. Without an order the walk can stop once the top count is reached; with one,
// all rows must be seen before the cut. For a top count of 3 and ten rows, the first reads three
// rows and the second reads ten and keeps three. A negative top count means no limit, and on
// failure the list is left empty.
int16_t TDozResultSet::Recalc() {
  FRows.clear();
  const bool Sorting = FIndexDef.LevelCount > 0;
  const int32_t Relations = PlanRelationCount();
  std::vector<TRow> Collected;
  // The rows' keys one after the other, each of the key's size.
  const size_t KeySize = static_cast<size_t>(std::max<int32_t>(FIndexDef.Size(), 4));
  std::vector<uint8_t> Keys;
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::max(GetRecordSize(), 1)));
  // One scratch entry of the largest key; each row keeps only its key's bytes.
  auto Scratch = std::make_unique<TDozLongIndexInfo>();
  // A row whose values fail cannot be placed in the order (its failed column would sort as
  // null and a top count could cut it away unseen): the fill fails with the row's error.
  int16_t RowFailure = 0;
  int16_t Result = WalkRows([&] {
    if (!Sorting) {
      // Tested before the row is added so that a top count of 0 keeps none. The second test below
      // ends the walk with the last wanted row, without searching for another one.
      if (FTopCount >= 0 && static_cast<int32_t>(FRows.size()) >= FTopCount) return false;
      FRows.push_back(CurrentRow());
      return !(FTopCount >= 0 && static_cast<int32_t>(FRows.size()) >= FTopCount);
    }
    std::fill(Buffer.begin(), Buffer.end(), 0);
    RowFailure = AssembleRecord(Buffer.data());
    if (RowFailure < 0) return false;
    // The number given with the key is the row's 1-based place in the walk.
    CheckEngineResult(CalcIndexInfo(Buffer.data(), FIndexDef,
                                    static_cast<int32_t>(Collected.size()) + 1, *Scratch));
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Scratch.get());
    Keys.insert(Keys.end(), Bytes, Bytes + KeySize);
    Collected.push_back(CurrentRow());
    return true;
  });
  // Ending the walk through OnRow makes WalkRows report success, so the row's failure has to be
  // put in its place here.
  if (Result >= 0 && RowFailure < 0) Result = RowFailure;  // recorded by AssembleRecord
  if (Result < 0) {
    FRows.clear();
    return Result;
  }
  try {
    if (Sorting) {
      // Sorts row indexes, leaving keys and rows where they are. The sort is stable: rows whose
      // keys do not order before one another keep the sequence of the walk.
      std::vector<uint32_t> Order(Collected.size());
      for (size_t I = 0; I < Order.size(); ++I) Order[I] = static_cast<uint32_t>(I);
      const TStrCmpOptions Options = 0;
      std::stable_sort(Order.begin(), Order.end(), [&](uint32_t X, uint32_t Y) {
        bool Unique = true;
        return IndexLessAt(&Keys[X * KeySize], &Keys[Y * KeySize], Options, Unique, FIndexDef);
      });
      const size_t Kept = FTopCount >= 0 ? std::min<size_t>(Order.size(), static_cast<size_t>(FTopCount))
                                        : Order.size();
      FRows.reserve(Kept);
      // Each index occurs once in Order, so moving the rows out empties none that is still needed.
      for (size_t I = 0; I < Kept; ++I) FRows.push_back(std::move(Collected[Order[I]]));
    }
    TDozRelation* Primary = GetPrimaryBaseRelation();
    // A result on one relation takes over that relation's rights; a join gets none of them. The
    // mark for a filled result is set in both cases.
    SetRights(static_cast<uint16_t>((Relations < 2 && Primary != nullptr ? Primary->Rights() : 0) |
                                    kFilledRight));
    FUsingRowList = true;
  } catch (const EDozEngine& E) {
    FRows.clear();
    Result = FServices.SetLastError(E);
  }
  return Result;
}

// ======== reading ========

TDozAccessor* TDozResultSet::GetAccessor(TDozRltnIdx RltnIdx) const {
  return FQEP != nullptr ? FQEP->GetAccessor(RltnIdx) : nullptr;
}

// The first relation of the plan is the one that edits go to. Its record number is element 0 of
// every stored row.
TDozAccessor* TDozResultSet::PrimaryAccessor() const {
  if (FQEP == nullptr || PlanRelationCount() == 0) return nullptr;
  return FQEP->GetAccessor(FQEP->RltnIdxVector()[0]);
}

TDozRelation* TDozResultSet::GetPrimaryBaseRelation() const {
  TDozAccessor* A = PrimaryAccessor();
  return A != nullptr ? &A->Relation() : nullptr;
}

// Field numbers start at 1 and the list at 0. The result is null for a number out of range and can
// be null for a column with an empty entry, so callers test it.
const TDozColumnOrigin* TDozResultSet::GetColumnOrigin(int16_t FieldNo) const {
  if (FieldNo < 1 || FieldNo > static_cast<int16_t>(FColumnOrigins.size())) return nullptr;
  return FColumnOrigins[static_cast<size_t>(FieldNo - 1)].get();
}

TDozAccessor* TDozResultSet::ColumnAccessor(int16_t FieldNo) const {
  const TDozColumnDef* Column = GetColumnDef(FieldNo);
  if (Column == nullptr || Column->BaseRltnIdx == 0) return nullptr;
  return GetAccessor(Column->BaseRltnIdx);
}

// Yields a relation just for plain data columns. For calculated and aggregate columns it returns
// null and leaves BaseFieldNo untouched.
TDozRelation* TDozResultSet::BaseOf(int16_t FieldNo, int16_t& BaseFieldNo) const {
  const TDozColumnOrigin* Origin = GetColumnOrigin(FieldNo);
  TDozAccessor* A = ColumnAccessor(FieldNo);
  if (Origin == nullptr || Origin->Kind != qckData || A == nullptr) return nullptr;
  BaseFieldNo = GetColumnDef(FieldNo)->BaseFieldNo;
  return &A->Relation();
}

// Tells whether keys can be taken straight from the base records without assembling a result
// record. One calculated column anywhere in the result rules that out, even outside the key; an
// aggregate does so only as a key level. Each level must also lead to a base column that is not
// long.
bool TDozResultSet::KeyReadAsStored(const TDozSortDef& KeyDef) const {
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const TDozColumnOrigin* Origin = GetColumnOrigin(No);
    if (Origin != nullptr && Origin->Kind != qckData && Origin->Kind != qckAggregate) return false;
  }
  for (int32_t L = 0; L < KeyDef.LevelCount; ++L) {
    const int16_t No = KeyDef.Items[static_cast<size_t>(L)].FieldNo;
    const TDozColumnOrigin* Origin = GetColumnOrigin(No);
    TDozAccessor* A = ColumnAccessor(No);
    if (Origin == nullptr || Origin->Kind != qckData || A == nullptr) return false;
    const TDozColumnDef* Base = A->Relation().GetColumnDef(GetColumnDef(No)->BaseFieldNo);
    if (Base == nullptr || IsLongColumnType(Base->ColumnType())) return false;
  }
  return true;
}

// Needs KeyReadAsStored to have returned true for this key, as accessors and base columns are used
// untested, and the accessors must stand on the wanted row. Each level gives a marker byte,
// followed by the stored bytes if there is a record. Two levels of 4 and 10 bytes, the second
// without a record, give 1 + 4 + 1 = 6 bytes. The marker keeps a missing record apart from a
// stored field full of zeros.
void TDozResultSet::KeyBytesAsStored(const TDozSortDef& KeyDef, std::string& Bytes) {
  Bytes.clear();
  for (int32_t L = 0; L < KeyDef.LevelCount; ++L) {
    const int16_t No = KeyDef.Items[static_cast<size_t>(L)].FieldNo;
    TDozAccessor* A = ColumnAccessor(No);
    // A row without a record there leaves the column empty.
    if (A->RecordNo() <= 0) {
      Bytes.push_back('\0');
      continue;
    }
    const TDozColumnDef* Base = A->Relation().GetColumnDef(GetColumnDef(No)->BaseFieldNo);
    const uint8_t* Record = A->GetRecordPtr();
    Bytes.push_back('\1');
    Bytes.append(reinterpret_cast<const char*>(Record + Base->Position), static_cast<size_t>(Base->Size));
  }
}

bool TDozResultSet::StoredKeyField(const TDozSortDef& KeyDef, TStoredKeyField& Field) const {
  // Reset first, so a caller that gets false does not see values of an earlier key. Keys with more
  // than one level are refused, as Field describes a single stretch of the record.
  Field = TStoredKeyField();
  if (KeyDef.LevelCount != 1) return false;
  const int16_t No = KeyDef.Items[0].FieldNo;
  TDozAccessor* A = ColumnAccessor(No);
  const TDozColumnDef* Base = A != nullptr ? A->Relation().GetColumnDef(GetColumnDef(No)->BaseFieldNo) : nullptr;
  if (Base == nullptr) return false;
  Field.Accessor = A;
  Field.Position = Base->Position;
  Field.Size = Base->Size;
  return true;
}

// Builds the result record from wherever the accessors stand now, so the caller has to position
// them first. Fields that get no value, such as aggregates and columns of a missing record, stay
// zero from the memset. A failed calculation makes the result negative, but plain data columns
// after it are still filled.
int16_t TDozResultSet::AssembleRecord(uint8_t* RecBuffer) {
  int16_t Result = 0;
  std::memset(RecBuffer, 0, static_cast<size_t>(GetRecordSize()));
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const TDozColumnDef& Column = *GetColumnDef(No);
    const TDozColumnOrigin* Origin = GetColumnOrigin(No);
    if (Origin == nullptr || Origin->Kind == qckAggregate) continue;
    const TDozDataType& Type = *Column.DataType;
    if (Origin->Kind == qckData) {
      TDozAccessor* A = ColumnAccessor(No);
      if (A == nullptr || A->RecordNo() <= 0) continue;
      const TDozColumnDef* BaseColumn = A->Relation().GetColumnDef(Column.BaseFieldNo);
      if (BaseColumn == nullptr) continue;
      if (IsLongColumnType(BaseColumn->ColumnType())) {
        const uint8_t* Base = A->GetRecordPtr();
        // Copies the smaller of the two sizes, so neither record is left.
        if (Base != nullptr)
          std::memcpy(RecBuffer + Column.Position, Base + BaseColumn->Position,
                      static_cast<size_t>(std::min(Column.Size, BaseColumn->Size)));
        continue;
      }
      // A column of the stored column's own type is written from its stored image in place,
      // without copying the value out first (a text column's copy is an allocation per row).
      if (BaseColumn->DataType == &Type) {
        // Has to come before ReadyRecordPtr, which is used without a test of its own; if the
        // record cannot be loaded, the field stays zero.
        if (A->EnsureRecBuf() < 0) continue;
        TDozDataValue Stored;
        // Stored refers to bytes inside the accessor's record. It is used up before the accessor
        // can move, and unlike the copied value below it gets no DoneValue.
        Type.SetReference(Stored,
                          A->ReadyRecordPtr() + A->Relation().GetFieldPos(Column.BaseFieldNo));
        PutValue(RecBuffer, No, Stored, Type);
        continue;
      }
      TDozDataValue Value;
      // With differing types the value is fetched in the result column's type. DoneValue follows
      // whether or not a value came back.
      if (A->GetValue(Column.BaseFieldNo, Value, Type) >= 0) PutValue(RecBuffer, No, Value, Type);
      Type.DoneValue(Value);
    } else if (Origin->Calculation != nullptr) {
      // The row's read fails with the first value that fails: nothing after it is calculated
      // (a sub-query there would run for a row that is no row, and record errors of its own).
      if (Result < 0) continue;
      TDozCalculation& Calc = *Origin->Calculation;
      // The value is stored and released with the type it was calculated in; the column's own type
      // serves where the calculation names none.
      const TDozDataType* CalcType = Calc.ResultType() != nullptr ? Calc.ResultType() : &Type;
      TDozDataValue Value;
      // A value that fails (also one its column cannot hold) fails the row's read; nothing
      // raised here may leave the read.
      try {
        try {
          Calc.Calculate(Value);
        } catch (const EDozEngine& E) {
          Result = FServices.SetLastError(E);
          // Gives PutValue a proper value to store after a failed calculation. The outer handler
          // is there for PutValue itself, for instance when the value does not fit its column.
          CalcType->SetNullOrDefault(Value);
        }
        PutValue(RecBuffer, No, Value, *CalcType);
      } catch (const EDozEngine& E) {
        Result = FServices.SetLastError(E);
      }
      CalcType->DoneValue(Value);
    }
  }
  return Result;
}

// The order is fixed: the accessors go to the row, then the outer references are refreshed from
// them, then the columns are calculated. Refreshing earlier would give a sub-query the values of
// the row read before.
int16_t TDozResultSet::ReadRecord(int32_t RecNo, uint8_t* RecBuffer) {
  if (!ValidRow(RecNo)) return FServices.SetLastError(19, String());
  PositionRow(FRows[static_cast<size_t>(RecNo - 1)]);
  // A correlated sub-query of a calculated column reads this row's columns.
  if (FQEP->OnNeedOuterReferences) FQEP->OnNeedOuterReferences();
  return AssembleRecord(RecBuffer);
}

// Starts a new record in every accessor and assembles the result from those, so what the base
// relations preset shows in the result's columns too.
int16_t TDozResultSet::InitRecord(uint8_t* RecBuffer, bool Preset) {
  if (FAccessors != nullptr)
    for (int32_t I = 0; I < FAccessors->AccessorCount(); ++I)
      FAccessors->GetAccessorAt(I)->InitRecord(Preset);
  return AssembleRecord(RecBuffer);
}

int32_t TDozResultSet::GetFirstRecordNo() { return FRows.empty() ? -19 : 1; }
int32_t TDozResultSet::GetLastRecordNo() { return FRows.empty() ? -19 : GetRecordCount(); }
// The limits let a position outside the rows lead back in: with ten rows, next after -5 is 1 and
// previous before 100 is 10. Next after 10 and previous before 1 give -19.
int32_t TDozResultSet::GetNextRecordNo(int32_t RecNo) {
  return RecNo + 1 <= GetRecordCount() ? std::max(RecNo + 1, 1) : -19;
}
int32_t TDozResultSet::GetPrevRecordNo(int32_t RecNo) {
  return RecNo - 1 >= 1 ? std::min(RecNo - 1, GetRecordCount()) : -19;
}

// Edits reach just the first relation of the plan, so a join does not count as live.
bool TDozResultSet::IsLive() { return !GetReadOnly() && PlanRelationCount() == 1; }

// Compares by column with its own type, locale and string options instead of by raw bytes, so
// texts that differ in bytes may still count as equal.
bool TDozResultSet::RecordFieldsEqualIn(const uint8_t* RecordPtr1, const uint8_t* RecordPtr2) {
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const TDozColumnDef& C = *GetColumnDef(No);
    if (CompareFields(RecordPtr1 + C.Position, RecordPtr2 + C.Position, C.ColumnType(), C.Size,
                      C.Size, C.Size, C.HasNullByte(), FTableLevel, C.LocaleId(),
                      C.StrCmpOptions()) != 0)
      return false;
  }
  return true;
}

// ======== writing through to the primary base relation ========

int16_t TDozResultSet::WriteBack(const uint8_t* RecBuffer, const TDozBlobDataList& Blobs) {
  // Carries the result record into the primary accessor's record buffer; storing it is left to the
  // caller, which must have initialised or loaded that buffer before. Columns of other relations
  // are skipped. A failure returns at once, with the columns before it already changed in the
  // buffer.
  TDozAccessor* Primary = PrimaryAccessor();
  if (Primary == nullptr) RaiseNotSupported();
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const TDozColumnDef& Column = *GetColumnDef(No);
    if (Column.BaseRltnIdx != Primary->RltnIdx() || Column.Size <= 0) continue;
    const TDozColumnDef* BaseColumn = Primary->Relation().GetColumnDef(Column.BaseFieldNo);
    if (BaseColumn == nullptr) continue;
    if (IsLongColumnType(BaseColumn->ColumnType())) {
      uint8_t* Target = Primary->GetRecordPtr();
      if (Target != nullptr)
        std::memcpy(Target + BaseColumn->Position, RecBuffer + Column.Position,
                    static_cast<size_t>(std::min(Column.Size, BaseColumn->Size)));
      continue;
    }
    TDozDataValue Value;
    GetValue(RecBuffer, No, Value, *Column.DataType);
    const int16_t Result = Primary->SetValue(Column.BaseFieldNo, Value, *Column.DataType);
    Column.DataType->DoneValue(Value);
    if (Result < 0) return Result;
  }
  // Runs after the column loop, which copies the record bytes of long columns and would overwrite
  // what these calls put there. The call is chosen by the result column's type.
  for (const auto& Blob : Blobs) {
    const TDozColumnDef* Column = GetColumnDef(static_cast<int16_t>(Blob.FieldNo));
    if (Column == nullptr) continue;
    const int16_t Base = Column->BaseFieldNo;
    int16_t Result = 0;
    switch (Column->ColumnType()) {
      case kColumnTypeMemo:
        Result = Primary->SetMemo(Base, Blob.AnsiData);
        break;
      case kColumnTypeBlob:
        Result = Primary->SetBlob(Base, Blob.AnsiData);
        break;
      case kColumnTypeWideMemo:
        Result = Primary->SetWideMemo(Base, Blob.WideData);
        break;
      default:
        break;
    }
    if (Result < 0) return Result;
  }
  return 0;
}

// Stores the record first and adds a row only if that succeeded. The new row goes to the end
// whatever the sort order, so the returned count is also its row number.
int32_t TDozResultSet::AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) {
  TDozAccessor* Primary = PrimaryAccessor();
  if (Primary == nullptr) RaiseNotSupported();
  Primary->InitRecord(false);
  int32_t Result = WriteBack(RecBuffer, Blobs);
  if (Result < 0) return Result;
  Result = Primary->AppendRecord();
  if (Result != 0) return Result;
  if (FUsingRowList) {
    // The other relations get 0, "no record", so their columns read as empty in this row.
    TRow Row(static_cast<size_t>(PlanRelationCount()), 0);
    if (!Row.empty()) Row[0] = Primary->RecordNo();
    FRows.push_back(std::move(Row));
  }
  return GetRecordCount();
}

int16_t TDozResultSet::ReplaceRecord(uint8_t* RecBuffer, const uint8_t*,
                                     const TDozBlobDataList& Blobs, int32_t RecNo) {
  TDozAccessor* Primary = PrimaryAccessor();
  if (Primary == nullptr) RaiseNotSupported();
  if (!ValidRow(RecNo)) return FServices.SetLastError(19, String());
  const int32_t RecordNo = FRows[static_cast<size_t>(RecNo - 1)][0];
  // Loads the stored record before the columns are written over it, so base columns that the
  // result does not show keep their values. The row keeps its place even if a sort column changed.
  int16_t Result = Primary->GotoRecord(RecordNo);
  if (Result < 0) return Result;
  Result = WriteBack(RecBuffer, Blobs);
  if (Result < 0) return Result;
  return Primary->WriteTo(RecordNo);
}

int16_t TDozResultSet::DeleteRecord(const uint8_t*, int32_t RecNo) {
  TDozAccessor* Primary = PrimaryAccessor();
  if (Primary == nullptr) RaiseNotSupported();
  if (!ValidRow(RecNo)) return FServices.SetLastError(19, String());
  const int32_t RecordNo = FRows[static_cast<size_t>(RecNo - 1)][0];
  int16_t Result = Primary->GotoRecord(RecordNo);
  if (Result < 0) return Result;
  Result = Primary->DeleteRecord();
  if (Result < 0) return Result;
  // The storage moves its last record into the freed slot: rows follow it.
  const int32_t Moved = Primary->Relation().GetRecordCount() + 1;
  // Removes every row that shows the deleted record, which in a join can be several. This must
  // come before the renumbering below, or the moved record's rows would take the deleted number
  // and be removed as well. If the last record itself was deleted, the renumbering finds nothing.
  FRows.erase(std::remove_if(FRows.begin(), FRows.end(),
                             [&](const TRow& R) { return !R.empty() && R[0] == RecordNo; }),
              FRows.end());
  for (TRow& R : FRows)
    if (!R.empty() && R[0] == Moved) R[0] = RecordNo;
  NotifyRecordMoved(RecNo, 0);
  return 0;
}

// Works from the last row back, and each pass shortens the list: a failed row is dropped from it
// while its record stays stored. Returns the number of deleted records. With three rows on
// separate records and one failure that is 2; the first error code comes back only if nothing
// could be deleted.
int32_t TDozResultSet::ClearDat() {
  int32_t Deleted = 0;
  int32_t FirstFailure = 0;
  while (!FRows.empty()) {
    const int16_t Result = DeleteRecord(nullptr, GetRecordCount());
    if (Result < 0) {
      if (FirstFailure == 0) FirstFailure = Result;
      FRows.pop_back();
    } else {
      ++Deleted;
    }
  }
  return Deleted > 0 || FirstFailure == 0 ? Deleted : FirstFailure;
}

// ======== columns, indexes ========

void TDozResultSet::ClearColumns() {
  // Origins are found by field number, so they have to go together with the columns they belong
  // to.
  TDozRelation::ClearColumns();
  FColumnOrigins.clear();
}

// Opening prepares the record buffer but reads no rows; these come with Recalc.
int16_t TDozResultSet::InternalOpen(bool) {
  AllocRecBuffer();
  FUsingRowList = true;
  return 0;
}

// Schema, plan and accessors stay, so the result can be filled again after closing.
int16_t TDozResultSet::Close() {
  if (FUsingRowList) DropObsoleteIndexes();
  FRows.clear();
  FUsingRowList = false;
  return 0;
}

// A result has one order and no named indexes. These two methods report that as an error code,
// while GetIndexFile, which has no code to return, throws.
int16_t TDozResultSet::InitIndex(const String&, const TDozSortDef&) {
  return FServices.SetLastError(187, {FStdName});
}

int16_t TDozResultSet::NewIndex(const String&, const TDozSortDef&, int32_t,
                                const TDozProgressFunc&) {
  return FServices.SetLastError(187, {FStdName});
}

TDozIndexFile* TDozResultSet::GetIndexFile(TDozIndexNo) {
  throw ERangeError(u"Index number out of range");
}

TDozSortNo TDozResultSet::FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                                    bool& Reverse) {
  Reverse = false;
  // A result without an order adopts the wanted one and is filled again, so this call can change
  // which row a row number means. A result that has an order keeps it, and the answer is -1 if
  // that order does not cover the wanted one.
  if (FIndexDef.LevelCount == 0) {
    TakeOrder(IndexDef);
    return Recalc() < 0 ? -1 : kResultNativeIndexNo;
  }
  return FIndexDef.Covers(IndexDef, !Options.Contains(tifoNoReverse), Reverse)
             ? kResultNativeIndexNo
             : -1;
}

// The index number is ignored: the search runs in the one order the result has.
int16_t TDozResultSet::FindSortInfo(TDozSortNo, const TDozLongIndexInfo& SearchInfo,
                                    TDozLongIndexInfo& FoundInfo) {
  return FindSortInfoBy(FIndexDef, SearchInfo, FoundInfo);
}

// Binary search for the first row not ordered before SearchInfo; the rows must already be in the
// order of KeyDef. Returns 0 for an empty result, 2 for an equal key, 1 for another row's key and
// a negative code if a row cannot be read. If all rows order before SearchInfo, FoundInfo holds
// the last one. Each probe reads a whole row and moves the accessors.
int16_t TDozResultSet::FindSortInfoBy(const TDozSortDef& KeyDef, const TDozLongIndexInfo& SearchInfo,
                                      TDozLongIndexInfo& FoundInfo) {
  const int32_t Count = GetRecordCount();
  if (Count <= 0) return 0;
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::max(RecordSize(), 1)));
  auto KeyOf = [&](int32_t Row) -> int16_t {
    const int16_t Read = ReadRecord(Row, Buffer.data());
    return Read < 0 ? Read : CalcIndexInfo(Buffer.data(), KeyDef, Row, FoundInfo);
  };
  // Rows 1..Low order before SearchInfo; row High does not (High = Count: not known yet).
  // An equal key counts as not before, whatever record reference SearchInfo carries.
  int32_t Low = 0, High = Count;
  // With keys 10, 20, 30, 40 and a search for 30: row 2 orders before, so Low is 2; row 3 is
  // equal, so High is 3 and the loop ends. Row Low + 1 = 3 is the answer.
  while (Low + 1 < High) {
    const int32_t Middle = (Low + High) / 2;
    if (const int16_t Read = KeyOf(Middle); Read < 0) return Read;
    bool Unique = true;
    const bool SearchFirst = IndexLess(SearchInfo, FoundInfo, 0, Unique, KeyDef);
    if (SearchFirst || !Unique)
      High = Middle;
    else
      Low = Middle;
  }
  // The key is computed again because FoundInfo holds whichever row was probed last, and with a
  // single row nothing was probed at all.
  if (const int16_t Read = KeyOf(Low + 1); Read < 0) return Read;
  return IsSameIndexKey(FoundInfo, SearchInfo, KeyDef) ? 2 : 1;
}

// Entries are created at first use and then reused. The list keeps ownership, so the pointer must
// not be deleted by the caller.
TDozLongIndexInfo* TDozResultSet::GetIndexWorkInfo(TDozSortNo, int32_t WorkInfoIndex) {
  if (WorkInfoIndex < 0 || WorkInfoIndex >= static_cast<int32_t>(FIndexWorkInfos.size()))
    throw ERangeError(u"Index work entry out of range");
  std::unique_ptr<TDozLongIndexInfo>& Entry = FIndexWorkInfos[static_cast<size_t>(WorkInfoIndex)];
  if (Entry == nullptr) Entry = std::make_unique<TDozLongIndexInfo>();
  return Entry.get();
}

int16_t TDozResultSet::FindColumn(const String& Name, bool) {
  String S = Name;
  if (S.empty()) return -10;
  if (S[0] == u'$') S.erase(0, 1);
  int32_t Number = 0;
  // A number is taken as a position and nothing else: out of range it gives -10, even if a column
  // has that number as its name.
  if (TryStrToInt(S, Number)) return Number >= 1 && Number <= GetColumnCount() ? Number : -10;
  String Qualifier;
  const size_t Dot = S.find(u'.');
  if (Dot != String::npos) {
    Qualifier = S.substr(0, Dot);
    S = S.substr(Dot + 1);
  }
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const TDozColumnDef& Column = *GetColumnDef(No);
    if (!SameTextAscii(Column.Name, S)) continue;
    if (Qualifier.empty()) return No;
    const TDozColumnOrigin* Origin = GetColumnOrigin(No);
    // A calculated column has no base table to compare with, so any qualifier is accepted for it.
    if (Origin != nullptr && Origin->Kind == qckCalculated) return No;
    TDozAccessor* A = ColumnAccessor(No);
    // The qualifier is a table name: it is compared with the base relation's standard name.
    if (A != nullptr && SameTextAscii(A->Relation().StdName(), CalcStdTableName(Qualifier)))
      return No;
  }
  return -10;
}

int16_t TDozResultSet::GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) {
  if (AFieldNo < 1 || AFieldNo > GetColumnCount()) return -10;
  int16_t BaseFieldNo = 0;
  TDozRelation* Base = BaseOf(AFieldNo, BaseFieldNo);
  // A column without a base is no error: it returns 0 with both names empty. Otherwise the base
  // relation is asked in turn and supplies the names.
  if (Base == nullptr) {
    TableName.clear();
    ColumnName.clear();
    return 0;
  }
  return Base->GetBaseField(BaseFieldNo, TableName, ColumnName);
}

// Constraints are those of the first relation alone; the other relations of a join add none.
int32_t TDozResultSet::GetConstraintCount() {
  TDozRelation* Primary = GetPrimaryBaseRelation();
  return Primary != nullptr ? Primary->GetConstraintCount() : 0;
}

TDozCheckDef* TDozResultSet::GetConstraint(int32_t Index) {
  TDozRelation* Primary = GetPrimaryBaseRelation();
  return Primary != nullptr ? Primary->GetConstraint(Index) : nullptr;
}

// ======== locks ========

int16_t TDozResultSet::BeginRead(bool) { return FCatalog.WaitReadFiles(FReadLockRelations); }
// Gives back the set that BeginRead locked. A new plan rebuilds that set, so the plan must not be
// replaced between the two calls.
int16_t TDozResultSet::EndRead() { return FCatalog.EndReadFiles(FReadLockRelations); }

// Expands to a declaration and a return, so it must be the last statement of a body and can stand
// there just once. Call is evaluated only if there is a primary relation; otherwise the method
// returns None.
#define DOZ_FORWARD_PRIMARY(Call, None)                          \
  TDozRelation* Primary = GetPrimaryBaseRelation();              \
  return Primary != nullptr ? Primary->Call : None

int16_t TDozResultSet::BeginUpgrade(bool Wait) { DOZ_FORWARD_PRIMARY(BeginUpgrade(Wait), 0); }
int16_t TDozResultSet::BeginWrite(bool Wait) { DOZ_FORWARD_PRIMARY(BeginWrite(Wait), 0); }
int16_t TDozResultSet::BeginExclusive() { DOZ_FORWARD_PRIMARY(BeginExclusive(), 0); }
int16_t TDozResultSet::EndUpgrade() { DOZ_FORWARD_PRIMARY(EndUpgrade(), 0); }
int16_t TDozResultSet::EndWrite() { DOZ_FORWARD_PRIMARY(EndWrite(), 0); }
int16_t TDozResultSet::EndExclusive() { DOZ_FORWARD_PRIMARY(EndExclusive(), 0); }
int16_t TDozResultSet::Flush(bool NewFileSize) { DOZ_FORWARD_PRIMARY(Flush(NewFileSize), 0); }
int16_t TDozResultSet::BerechneFormeln(uint8_t* ARecordPtr, TDozCalculationPurposes Purposes) {
  DOZ_FORWARD_PRIMARY(BerechneFormeln(ARecordPtr, Purposes), 0);
}
void TDozResultSet::CancelAutoNum(int32_t RecordId) {
  TDozRelation* Primary = GetPrimaryBaseRelation();
  if (Primary != nullptr) Primary->CancelAutoNum(RecordId);
}
int16_t TDozResultSet::CountReadLocks() {
  // With several relations no single count would describe the result, so a join reports 0.
  if (PlanRelationCount() != 1) return 0;
  DOZ_FORWARD_PRIMARY(CountReadLocks(), 0);
}
int16_t TDozResultSet::CountWriteLocks() {
  if (PlanRelationCount() != 1) return 0;
  DOZ_FORWARD_PRIMARY(CountWriteLocks(), 0);
}

int16_t TDozResultSet::CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) {
  // Tested before FRows is indexed. Callers pass a row number of the result, while the primary
  // relation needs its own record number.
  if (!ValidRow(RecordNo)) return 0;
  DOZ_FORWARD_PRIMARY(CheckEdit(FRows[static_cast<size_t>(RecordNo - 1)][0], ExcludedAccessor), 0);
}
int16_t TDozResultSet::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
  // A row number that is not valid becomes 0 instead of ending the call, so the switch is still
  // passed on when just one side names a row.
  const int32_t From = ValidRow(RecNoFrom) ? FRows[static_cast<size_t>(RecNoFrom - 1)][0] : 0;
  const int32_t To = ValidRow(RecNoTo) ? FRows[static_cast<size_t>(RecNoTo - 1)][0] : 0;
  DOZ_FORWARD_PRIMARY(SwitchEdit(From, To), 0);
}
int16_t TDozResultSet::EndEdit(int32_t RecordNo) {
  if (!ValidRow(RecordNo)) return 0;
  DOZ_FORWARD_PRIMARY(EndEdit(FRows[static_cast<size_t>(RecordNo - 1)][0]), 0);
}

#undef DOZ_FORWARD_PRIMARY

// Asks the plan's relations in order and stops at the first answer other than 0, whether that is
// an error or a change.
int16_t TDozResultSet::CheckUpdate() {
  if (FQEP == nullptr) return 0;
  for (int32_t K = 0; K < PlanRelationCount(); ++K) {
    TDozAccessor* A = FQEP->GetAccessor(FQEP->RltnIdxVector()[static_cast<size_t>(K)]);
    if (A == nullptr) continue;
    const int16_t Result = A->Relation().CheckUpdate();
    if (Result != 0) return Result;
  }
  return 0;
}

// ======== long data: through the column's base relation ========

int32_t TDozResultSet::GetBlobLength(int16_t FieldNo, int32_t BlockIdx) {
  // The block index is passed on unchanged. That fits because AssembleRecord copies the bytes of a
  // long column from the base record without altering them. Columns without a plain base give 0 or
  // an empty value in this group of readers.
  int16_t Base = 0;
  TDozRelation* R = BaseOf(FieldNo, Base);
  return R != nullptr ? R->GetBlobLength(Base, BlockIdx) : 0;
}
int32_t TDozResultSet::GetMemoLength(int16_t FieldNo, int32_t BlockIdx) {
  int16_t Base = 0;
  TDozRelation* R = BaseOf(FieldNo, Base);
  return R != nullptr ? R->GetMemoLength(Base, BlockIdx) : 0;
}
int16_t TDozResultSet::ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen,
                                      bool SupressCrLf, AnsiString& MemoStr) {
  int16_t Base = 0;
  TDozRelation* R = BaseOf(FieldNo, Base);
  return R != nullptr ? R->ReadMemoString(Base, BlockIdx, MaxLen, SupressCrLf, MemoStr) : 0;
}
int16_t TDozResultSet::GetBlobType(int16_t FieldNo, int32_t BlockIdx) {
  int16_t Base = 0;
  TDozRelation* R = BaseOf(FieldNo, Base);
  return R != nullptr ? R->GetBlobType(Base, BlockIdx) : 0;
}
int16_t TDozResultSet::ReadBlobData(int16_t FieldNo, int32_t BlockIdx, AnsiString& BlobData) {
  int16_t Base = 0;
  TDozRelation* R = BaseOf(FieldNo, Base);
  return R != nullptr ? R->ReadBlobData(Base, BlockIdx, BlobData) : 0;
}
int16_t TDozResultSet::ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, String& BlobData) {
  int16_t Base = 0;
  TDozRelation* R = BaseOf(FieldNo, Base);
  return R != nullptr ? R->ReadBlobDataWide(Base, BlockIdx, BlobData) : 0;
}
String TDozResultSet::GetBlobBaseDir(int16_t FieldNo) {
  int16_t Base = 0;
  TDozRelation* R = BaseOf(FieldNo, Base);
  return R != nullptr ? R->GetBlobBaseDir(Base) : String();
}
int16_t TDozResultSet::WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo,
                                       const AnsiString& MemoStr) {
  // Unlike the readers above, the three writers raise an error if there is no primary relation or
  // no such column, so that data is not dropped unnoticed.
  TDozRelation* Primary = GetPrimaryBaseRelation();
  const TDozColumnDef* C = GetColumnDef(static_cast<int16_t>(FieldNo));
  if (Primary == nullptr || C == nullptr) RaiseNotSupported();
  return Primary->WriteMemoString(ARecordPtr, C->BaseFieldNo, MemoStr);
}
int16_t TDozResultSet::WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo,
                                     const AnsiString& BlobData) {
  TDozRelation* Primary = GetPrimaryBaseRelation();
  const TDozColumnDef* C = GetColumnDef(static_cast<int16_t>(FieldNo));
  if (Primary == nullptr || C == nullptr) RaiseNotSupported();
  return Primary->WriteBlobData(ARecordPtr, C->BaseFieldNo, BlobData);
}
int16_t TDozResultSet::WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo,
                                         const String& BlobData) {
  TDozRelation* Primary = GetPrimaryBaseRelation();
  const TDozColumnDef* C = GetColumnDef(static_cast<int16_t>(FieldNo));
  if (Primary == nullptr || C == nullptr) RaiseNotSupported();
  return Primary->WriteBlobDataWide(ARecordPtr, C->BaseFieldNo, BlobData);
}

// ======== not supported ========

void TDozResultSet::RemoveInd(TDozIndexNo) { RaiseNotSupported(); }
// A result keeps record numbers and no stored data or index files of its own, so the calls from
// here on end in the not-supported error.
void TDozResultSet::MoveIndex(TDozIndexNo, TDozIndexNo) { RaiseNotSupported(); }
void TDozResultSet::Undo() { RaiseNotSupported(); }
int16_t TDozResultSet::SetAutoNum(uint8_t*) { RaiseNotSupported(); }
int16_t TDozResultSet::AdjustRecordId(const uint8_t*) { RaiseNotSupported(); }
int16_t TDozResultSet::DoGetLinkString(int32_t, String&) { RaiseNotSupported(); }
int16_t TDozResultSet::SearchFullText(const TDozColumnArray&, const String&, TDozFulltextResult&,
                                      int16_t, const TDozProgressFunc&) {
  RaiseNotSupported();
}
int16_t TDozResultSet::NetUsers() { RaiseNotSupported(); }
void TDozResultSet::UpdateTable(int64_t, int32_t, int16_t) { RaiseNotSupported(); }

}  // namespace doz
