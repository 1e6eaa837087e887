// DozIntegrity: referential-integrity handlers of the catalog.
#include "engine/access/DozIntegrity.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/DozData.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

namespace {

// FillKeyFromRecord stores one of these two as the record number of a key. A range thus runs from
// record 1 to record 2147483647 and takes in every record number between them among equal keys.
constexpr int32_t kLowestRecordNo = 1;
// FillKeyFromRecord also compares against exactly this value to tell an upper bound from a lower
// one, so any other record number yields a lower bound.
constexpr int32_t kHighestRecordNo = 2147483647;

const TDozSortDef* IndexDefOf(TDozRelation& Relation, TDozIndexNo IndexNo) {
  if (IndexNo < 0) return nullptr;
  TDozIndexFile* Index = Relation.GetIndexFile(IndexNo);
  return Index != nullptr ? Index->IndexDef() : nullptr;
}

// Gives write access back when it leaves scope.
class TWriteAccess {
 public:
  // Construction may fail: a negative WaitWrite result is kept, and the caller must test Result()
  // before changing anything.
  explicit TWriteAccess(TDozRelation& Relation) : FRelation(Relation), FResult(Relation.WaitWrite()) {}
  ~TWriteAccess() {
    // Ended only when it was granted; otherwise this would give back a write lock taken by an
    // outer caller.
    if (FResult >= 0) FRelation.EndWrite();
  }
  // A copy would end the same write access a second time.
  TWriteAccess(const TWriteAccess&) = delete;
  TWriteAccess& operator=(const TWriteAccess&) = delete;
  int16_t Result() const { return FResult; }

 private:
  TDozRelation& FRelation;
  int16_t FResult;
};

// Copies the values of the first Count levels of SourceDef (read from SourceRecord) into the
// columns of the same levels of TargetDef in TargetRecord, converted to the target's types.
int16_t CopyKeyValues(TDozRelation& Source, const TDozSortDef& SourceDef, const uint8_t* SourceRecord,
                      TDozRelation& Target, const TDozSortDef& TargetDef, uint8_t* TargetRecord,
                      int32_t Count) {
  // Count must not exceed the level count of either definition; the callers pass the smaller of
  // the two.
  for (int32_t I = 0; I < Count; ++I) {
    const int16_t From = SourceDef.Items[static_cast<size_t>(I)].FieldNo;
    const int16_t To = TargetDef.Items[static_cast<size_t>(I)].FieldNo;
    // The value is fetched in the target column's type, so Source.GetValue does the conversion and
    // SetValue receives a value that already fits.
    const TDozDataType& Type = *Target.GetColumnDef(To)->DataType;
    TDozDataValue Value;
    int16_t Result = Source.GetValue(SourceRecord, From, Value, Type);
    if (Result >= 0) Result = Target.SetValue(TargetRecord, To, Value, Type);
    // Released before the result is tested, so that the early return on a failure does not skip
    // it.
    Type.DoneValue(Value);
    if (Result < 0) return Result;
  }
  return 0;
}

// Whether the accessor's range holds a child record. With Self (the old record of a change in
// the parent's own table), a record whose own key under ParentDef is Self's key is no child the
// change orphans: it names its own key, or another record holding that key stays.
bool HasChild(TDozAccessor& Children, TDozRelation& Parent, const TDozSortDef& ParentDef,
              const uint8_t* Self) {
  auto SelfKey = std::make_unique<TDozLongIndexInfo>();
  auto Key = std::make_unique<TDozLongIndexInfo>();
  if (Self != nullptr && Parent.CalcIndexInfo(Self, ParentDef, kLowestRecordNo, *SelfKey) < 0)
    Self = nullptr;
  // For example, record 7 names itself as parent and record 9 names 7 too. When 7 is deleted, the
  // walk passes over record 7, as its own key equals SelfKey, and answers true at record 9, whose
  // own key differs. Without Self the first record found is enough.
  for (int16_t R = Children.First(); R == 0 && Children.RecordNo() > 0; R = Children.Next()) {
    const uint8_t* Record = Self != nullptr ? Children.GetRecordPtr() : nullptr;
    if (Record == nullptr || Parent.CalcIndexInfo(Record, ParentDef, kLowestRecordNo, *Key) < 0 ||
        !Parent.IsSameIndexKey(*Key, *SelfKey, ParentDef))
      return true;
  }
  return false;
}

// Used for both sides of a rule: OpenChildTables does nothing for a parent that fails this test,
// and ForEachForeignKeyNaming visits no child that fails it.
bool IsTableOfTheDatabase(const TDozRelation& Relation) {
  return !Relation.Temporary && !Relation.IsRelFile &&
         dynamic_cast<const TDozBaseTable*>(&Relation) != nullptr;
}

// The rules of the open relations whose parent is Relation, with the relation holding each.
struct TRuleRef {
  TDozRelation* Child;
  TDozForeignKeyDef* Rule;
};
// Matches by the bound ParentRltnIdx, so only rules of relations already open are found; RunRules
// therefore calls OpenChildTables first. A table that refers to itself is listed as its own child.
std::vector<TRuleRef> RulesOfParent(TDozCatalog& Catalog, TDozRelation& Relation) {
  std::vector<TRuleRef> Rules;
  for (const TDozRltnIdx I : Catalog.RegisteredRltnIdxs()) {
    TDozRelation* R = Catalog.GetRelation(I);
    if (R == nullptr || !R->Active()) continue;
    for (int32_t K = 0; K < R->IntegrityRuleCount(); ++K) {
      TDozForeignKeyDef* Rule = R->GetIntegrityRule(K);
      // An alias answers its table's rules, which the table itself brings.
      if (Rule != nullptr && Rule->ParentRltnIdx == Relation.RltnIdx() &&
          dynamic_cast<TDozBaseTable*>(R) != nullptr)
        Rules.push_back({R, Rule});
    }
  }
  return Rules;
}

// Gives the child record in the accessor's edit buffer its new key: the parent's new key
// (cascade), null (set null) or the columns' defaults (set default).
int16_t ChangeChildKey(TDozRelation& Parent, const TDozSortDef& ParentDef, const uint8_t* NewRecord,
                       TDozRelation& Child, const TDozSortDef& ChildDef,
                       TDozReferentialAction Action, uint8_t* ChildRecord) {
  // The two indexes may differ in depth; only the levels they share form the foreign key, and
  // deeper child levels keep their values.
  const int32_t Count = std::min<int32_t>(ParentDef.LevelCount, ChildDef.LevelCount);
  // Needs a NewRecord: ApplyToChildren deletes the child instead when a cascade comes without one.
  if (Action == traCascade)
    return CopyKeyValues(Parent, ParentDef, NewRecord, Child, ChildDef, ChildRecord, Count);
  std::vector<uint8_t> Defaults;
  if (Action == traSetDefault) {
    // The defaults are worked out in a scratch record, initial values first and then the
    // initialization formulas, so that the child's columns outside the key stay untouched. For set
    // null the vector stays empty and is never read.
    Defaults.assign(static_cast<size_t>(Child.RecordSize()), 0);
    if (const int16_t R = Child.InitRecord(Defaults.data(), false); R < 0) return R;
    TDozCalculationPurposes Purposes;
    Purposes.set(clpInitialization);
    if (const int16_t R = Child.BerechneFormeln(Defaults.data(), Purposes); R < 0) return R;
  }
  for (int32_t I = 0; I < Count; ++I) {
    const int16_t FieldNo = ChildDef.Items[static_cast<size_t>(I)].FieldNo;
    const int16_t R =
        Action == traSetNull
            ? Child.SetAsStringW(ChildRecord, FieldNo, String(), true)
            : Child.CopyField(Defaults.data(), *Child.GetColumnDef(FieldNo), Child.Level(),
                              ChildRecord, FieldNo);
    if (R < 0) return R;
  }
  return 0;
}

// Applies a changing rule to every child of the old key: each changed child leaves the range,
// so the accessor starts from its first record again after each change.
int16_t ApplyToChildren(TDozAccessor& Children, TDozRelation& Parent, const TDozSortDef& ParentDef,
                        const uint8_t* NewRecord, const TDozSortDef& ChildDef,
                        TDozReferentialAction Action) {
  // One write access spans the whole loop, and the destructor gives it back on every way out.
  TWriteAccess Access(Children.Relation());
  if (Access.Result() < 0) return Access.Result();
  int16_t R = Children.First();
  while (R == 0 && Children.RecordNo() > 0) {
    // A null NewRecord means that the parent is being deleted. Only cascade deletes the child
    // then; set null and set default go through the edit branch for deletions as well.
    if (Action == traCascade && NewRecord == nullptr) {
      R = Children.DeleteRecord();
    } else {
      // Each step runs only when the one before it succeeded, and a failure in any of them cancels
      // the edit while R keeps the first error.
      R = Children.Edit();
      if (R >= 0)
        R = ChangeChildKey(Parent, ParentDef, NewRecord, Children.Relation(), ChildDef, Action,
                           Children.GetRecordPtr());
      if (R >= 0) R = Children.Post();
      if (R < 0) Children.Cancel();
    }
    if (R < 0) break;
    R = Children.First();
  }
  // -19 counts as success. Other results are handed on unchanged, and RunRules stops only on
  // negative ones.
  return R == -19 ? 0 : R;
}

// Serves updates and deletions in two passes. With Checking it handles only the rules without an
// action, which may refuse the change; without it, only the rules that change children. OldRecord
// supplies the key whose children are sought, and NewRecord is null for a deletion.
int16_t RunRules(TDozCatalog& Catalog, TDozRelation& Relation, const uint8_t* NewRecord,
                 bool Checking, const uint8_t* OldRecord, bool Deleting) {
  TDozServices& Services = Catalog.Services();
  if (const int16_t Opened = OpenChildTables(Catalog, Relation); Opened < 0) return Opened;
  for (const TRuleRef& Ref : RulesOfParent(Catalog, Relation)) {
    TDozForeignKeyDef& Rule = *Ref.Rule;
    const TDozReferentialAction Action = Deleting ? Rule.DeleteAction() : Rule.UpdateAction();
    // Skips the rules of the other pass: with Checking true a cascade rule gives true != false and
    // is passed over, while a traNone rule gives true != true and is handled.
    if (Checking != (Action == traNone)) continue;
    const TDozSortDef* ParentDef = IndexDefOf(Relation, Rule.ParentIndexNo);
    const TDozSortDef* ChildDef = IndexDefOf(*Ref.Child, Rule.ChildIndexNo);
    if (ParentDef == nullptr || ChildDef == nullptr)
      return Services.SetLastError(6, {Rule.ColumnNamesStr()});
    // An update that leaves the referenced key alone cannot orphan a child, so the rule is
    // skipped. Both keys are made with the same record number and differ only through the column
    // values.
    if (!Deleting) {
      auto Old = std::make_unique<TDozLongIndexInfo>();
      auto New = std::make_unique<TDozLongIndexInfo>();
      Relation.CalcIndexInfo(OldRecord, *ParentDef, kLowestRecordNo, *Old);
      Relation.CalcIndexInfo(NewRecord, *ParentDef, kLowestRecordNo, *New);
      if (Relation.IsSameIndexKey(*Old, *New, *ParentDef)) continue;
    }
    // The range comes from the old record because the children still hold the old key, also when
    // the parent already has its new one.
    std::unique_ptr<TDozAccessor> Children =
        CreateChildAccessor(Relation, Rule.ParentIndexNo, OldRecord, Rule.ChildIndexNo, *Ref.Child);
    int16_t Result = 0;
    if (Action == traNone) {
      // Self is passed only when the table refers to itself; for another table the child's record
      // could not be read with the parent's definition.
      if (HasChild(*Children, Relation, *ParentDef, Ref.Child == &Relation ? OldRecord : nullptr))
        Result = Services.SetLastError(180, {Rule.Name()});
    } else {
      Result = ApplyToChildren(*Children, Relation, *ParentDef, Deleting ? nullptr : NewRecord,
                               *ChildDef, Action);
    }
    // The first failing rule ends the run, and the rules after it are not reached.
    if (Result < 0) return Result;
  }
  return 0;
}

}  // namespace

// Finds the rules by the parent's table name instead of a bound index, which also reaches children
// that are not open yet. These are opened for the visit and closed again at the end; Visit returns
// false to stop early.
void ForEachForeignKeyNaming(
    TDozCatalog& Catalog, const TDozRelation& Parent,
    const std::function<bool(TDozRelation& Child, const TDozForeignKeyDef& Rule)>& Visit) {
  // Taken before anything is opened, to tell later which relations were there already.
  const TDozRltnIdxSet Before = Catalog.GetCurrentRltnSet();
  {
    rtl::TStringList Names;
    Catalog.GetTableNames(Names);
    for (int I = 0; I < Names.Count(); ++I)
      if (Catalog.FindRltnIdx(Names[I]) == 0)
        Catalog.OpenTable(Names[I], String(), kRightsAccessMask, false, false, true);
  }
  bool Going = true;
  // A copy: a visit may open or close relations.
  const std::vector<TDozRltnIdx> Registered = Catalog.RegisteredRltnIdxs();
  for (const TDozRltnIdx Idx : Registered) {
    TDozRelation* Child = Catalog.GetRelation(Idx);
    if (Child == nullptr || !Child->Active() || !IsTableOfTheDatabase(*Child)) continue;
    for (int32_t K = 0; Going && K < Child->IntegrityRuleCount(); ++K) {
      const TDozForeignKeyDef* Rule = Child->GetIntegrityRule(K);
      if (Rule != nullptr && CompareTextFolded(Rule->ParentTableName(), Parent.StdName()) == 0)
        Going = Visit(*Child, *Rule);
    }
    if (!Going) break;
  }
  // Closes what is open now but was not before: with {1, 4} before and {1, 4, 5, 6} now, 5 and 6
  // are closed. That includes relations newly opened by Visit, so a visitor must not open a table
  // it wants to keep.
  TDozRltnIdxSet Opened = Catalog.GetCurrentRltnSet();
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (RltnIdxInSet(Before, I)) ExcludeRltnIdx(Opened, I);
  Catalog.CloseRelations(Opened);
}

// Looks for the children once per parent: after a success the catalog remembers it, and later
// calls return at once.
int16_t OpenChildTables(TDozCatalog& Catalog, TDozRelation& Parent) {
  if (Catalog.ChildTablesOpen(Parent.RltnIdx()) || !IsTableOfTheDatabase(Parent)) return 0;
  // Names are collected, not relation pointers, because the walk closes the relations it opened
  // before it returns; the lasting opens follow afterwards.
  std::vector<String> Children;
  ForEachForeignKeyNaming(Catalog, Parent, [&](TDozRelation& Child, const TDozForeignKeyDef&) {
    // A child with two rules naming the same parent is visited twice but listed once.
    if (std::find(Children.begin(), Children.end(), Child.StdName()) == Children.end())
      Children.push_back(Child.StdName());
    return true;
  });
  // Opened as any table, with its relation tables and bound to its parents; it stays open.
  for (const String& Name : Children) {
    if (Catalog.FindRltnIdx(Name) != 0) continue;
    const TDozRltnIdx Opened =
        Catalog.OpenTable(Name, String(), Parent.Rights(), true, false, false);
    // Leaves before the parent is marked, so the next call looks for the children again.
    if (Opened < 0) return Opened;
  }
  Catalog.SetChildTablesOpen(Parent.RltnIdx());
  return 0;
}

// Makes a key for Target's index out of the key columns of a record in Source. It works in both
// directions: CreateChildAccessor goes from parent to child, CheckReferentialIntegrity from child
// to parent.
int16_t FillKeyFromRecord(TDozRelation& Source, TDozRelation& Target,
                          TDozLongIndexInfo& IndexInfo, int32_t RecordNo,
                          const uint8_t* SourceRecord, const TDozSortDef& TargetIndexDef,
                          const TDozSortDef& SourceIndexDef) {
  // A scratch record of its own: the catalog's accessor of Target may stand on a record.
  std::vector<uint8_t> Scratch(static_cast<size_t>(Target.RecordSize()), 0);
  const int32_t Shared = std::min<int32_t>(TargetIndexDef.LevelCount, SourceIndexDef.LevelCount);
  if (const int16_t R = CopyKeyValues(Source, SourceIndexDef, SourceRecord, Target, TargetIndexDef,
                                      Scratch.data(), Shared);
      R < 0)
    return R;
  // Levels that the source key does not have get an extreme value, so that a lower and an upper
  // key enclose everything sharing the first levels.
  for (int32_t I = Shared; I < TargetIndexDef.LevelCount; ++I) {
    const TDozSortLevel& Item = TargetIndexDef.Items[static_cast<size_t>(I)];
    const TDozDataType& Type = *Target.GetColumnDef(Item.FieldNo)->DataType;
    TDozDataValue Extreme;
    // Descending swaps the ends, since the larger value sorts first there. The flag is false for
    // the lower and true for the upper key on an ascending level, and true for the lower and false
    // for the upper key on a descending one.
    Type.GetKeyExtreme((RecordNo == kHighestRecordNo) != Item.Descending, Extreme);
    Target.PutValue(Scratch.data(), Item.FieldNo, Extreme, Type);
    Type.DoneValue(Extreme);
  }
  const int16_t R = Target.CalcIndexInfo(Scratch.data(), TargetIndexDef, RecordNo, IndexInfo);
  // Positive results become 0, so callers need to test only for negative ones.
  return R < 0 ? R : 0;
}

// Both bounds come from the same parent record. For parent key 7 and a child index of two
// ascending levels they are (7, lowest value, record 1) and (7, highest value, record 2147483647),
// which encloses every child of 7.
std::unique_ptr<TDozAccessor> CreateChildAccessor(TDozRelation& Parent, TDozIndexNo ParentIndexNo,
                                                  const uint8_t* ParentRecord,
                                                  TDozIndexNo ChildIndexNo, TDozRelation& Child) {
  auto Accessor = std::make_unique<TDozAccessor>(Child, u"ChildAccessor");
  Accessor->SetName(u"ChildAccessor");
  const TDozSortDef* ParentDef = IndexDefOf(Parent, ParentIndexNo);
  const TDozSortDef* ChildDef = IndexDefOf(Child, ChildIndexNo);
  // Without both definitions no bounds can be made, and the accessor comes back without a range;
  // RunRules excludes this case before it calls.
  if (ParentDef == nullptr || ChildDef == nullptr) return Accessor;
  auto Lower = std::make_unique<TDozLongIndexInfo>();
  auto Upper = std::make_unique<TDozLongIndexInfo>();
  FillKeyFromRecord(Parent, Child, *Lower, kLowestRecordNo, ParentRecord, *ChildDef, *ParentDef);
  FillKeyFromRecord(Parent, Child, *Upper, kHighestRecordNo, ParentRecord, *ChildDef, *ParentDef);
  Accessor->SetAccess(tatIndex, ChildIndexNo, false);
  Accessor->SetRange(ChildIndexNo, Lower.get(), Upper.get());
  return Accessor;
}

int16_t CheckReferentialIntegrity(TDozCatalog& Catalog, TDozRelation& Relation,
                                  TDozForeignKeyDef& Rule, const uint8_t* RecordBuffer) {
  TDozServices& Services = Catalog.Services();
  // A rule never bound to its parent must refuse, not pass as "error 0".
  if (Rule.ParentRltnIdx == 0) return Services.SetLastError(88, {Rule.ParentTableName()});
  // A negative index carries a negated error number, which is turned back here: -5 is recorded as
  // error 5.
  if (Rule.ParentRltnIdx < 0) return Services.SetLastError(static_cast<int16_t>(-Rule.ParentRltnIdx), {});
  TDozRelation* Parent = Catalog.GetRelation(Rule.ParentRltnIdx);
  if (Parent == nullptr) return Services.SetLastError(88, {Rule.ParentTableName()});
  // Both indexes must be open before their definitions are dereferenced below.
  if (Rule.ChildIndexNo < 0 || Rule.ParentIndexNo < 0 ||
      !Relation.CheckIndexOpen(Rule.ChildIndexNo, false) ||
      !Parent->CheckIndexOpen(Rule.ParentIndexNo, false))
    return Services.SetLastError(6, {Rule.ColumnNamesStr()});
  const TDozSortDef& ChildDef = *IndexDefOf(Relation, Rule.ChildIndexNo);
  const TDozSortDef& ParentDef = *IndexDefOf(*Parent, Rule.ParentIndexNo);
  // A key that counts as null refers to no parent, so there is nothing to look up.
  if (Relation.IsSortInfoNull(RecordBuffer, ChildDef)) return 0;
  auto Sought = std::make_unique<TDozLongIndexInfo>();
  auto Found = std::make_unique<TDozLongIndexInfo>();
  if (const int16_t R = FillKeyFromRecord(Relation, *Parent, *Sought, kLowestRecordNo, RecordBuffer,
                                          ParentDef, ChildDef);
      R < 0)
    return R;
  // A row of the parent's own table that names its own key is its own parent.
  if (Parent == &Relation) {
    // Compares the key the row names with the row's own key under the parent's index. A new row 7
    // naming 7 passes here, although a search could not find it before it is stored.
    if (const int16_t R = Relation.CalcIndexInfo(RecordBuffer, ParentDef, kLowestRecordNo, *Found);
        R < 0)
      return R;
    if (Relation.IsSameIndexKey(*Sought, *Found, ParentDef)) return 0;
  }
  int16_t Search = 0;
  {
    // Read access covers just the search; Found is a local copy of the entry and is compared after
    // the lock is given back.
    const int16_t Locked = Parent->WaitRead();
    if (Locked < 0) return Locked;
    Search = Parent->FindSortInfo(Rule.ParentIndexNo, *Sought, *Found);
    Parent->EndRead();
  }
  if (Search < 0) return Search;
  // Result 1 alone is not enough: the entry in Found must also agree with the sought key,
  // otherwise the parent is missing and error 179 follows.
  if (Search == 3 || (Search == 1 && Parent->IsSameIndexKey(*Sought, *Found, ParentDef))) return 0;
  return Services.SetLastError(179, {Rule.Name()});
}

int16_t ExecuteUpdateIntegrityRules(TDozCatalog& Catalog, TDozRelation& Relation,
                                    const uint8_t* NewRecord, bool Checking,
                                    const uint8_t* OldRecord) {
  return RunRules(Catalog, Relation, NewRecord, Checking, OldRecord, false);
}

int16_t ExecuteDeleteIntegrityRules(TDozCatalog& Catalog, TDozRelation& Relation, bool Checking,
                                    const uint8_t* Record) {
  return RunRules(Catalog, Relation, nullptr, Checking, Record, true);
}

void InstallIntegrityHandlers(TDozCatalog& Catalog, TDozRelation& Relation) {
  // The handlers keep this pointer, so the catalog must outlive every relation that carries them.
  TDozCatalog* C = &Catalog;
  Relation.OnCheckReferentialIntegrity = [C](TDozRelation& R, TDozForeignKeyDef& Rule,
                                             const uint8_t* Record) {
    return CheckReferentialIntegrity(*C, R, Rule, Record);
  };
  // A newly inserted parent row has no old key that children could lose, so there is nothing to
  // run.
  Relation.OnExecuteInsertIntegrityRules = [](TDozRelation&, const uint8_t*, const uint8_t*,
                                              bool) -> int16_t { return 0; };
  // Before becomes Checking: refusing rules run ahead of the change, and cascades and the other
  // changing actions run after it.
  Relation.OnExecuteUpdateIntegrityRules = [C](TDozRelation& R, const uint8_t* NewRecord,
                                               const uint8_t* OldRecord, bool Before) {
    return ExecuteUpdateIntegrityRules(*C, R, NewRecord, Before, OldRecord);
  };
  Relation.OnExecuteDeleteIntegrityRules = [C](TDozRelation& R, const uint8_t*,
                                               const uint8_t* Record, bool Before) {
    return ExecuteDeleteIntegrityRules(*C, R, Before, Record);
  };
}

void InstallIntegrityHandlers(TDozCatalog& Catalog) {
  TDozCatalog* C = &Catalog;
  // Goes through the hook so that the catalog can equip each relation it passes in, without this
  // unit knowing when relations are opened.
  Catalog.Hooks.InstallIntegrityHandlers = [C](TDozRelation& Relation) {
    InstallIntegrityHandlers(*C, Relation);
  };
}

}  // namespace doz
