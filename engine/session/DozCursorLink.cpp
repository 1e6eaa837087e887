// DozCursorLink: the table cursor as the detail of a master cursor (see DozCursor.h). The detail
// records of the master's record are found by an execution plan that the catalog's link model
// describes, from the detail up to the master, with the master fixed to its record; they become
// the accessor's bookmark list, walked in that order. A master on the cursor's own relation is
// reached through a temporary alias relation, closed again when the list is made.
#include <memory>

#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozQueryExecutionPlan.h"

namespace doz {

TDozSortDef* OpenIndexDef(TDozRelation& Relation, TDozIndexNo IndexNo);  // DozCursor.cpp

namespace {

// The catalog accessor set's positions, pushed on the services' stack and popped when it goes.
class TEasyStateGuard {
 public:
  TEasyStateGuard(TDozAccessorSet& Accessors, TDozStack& Stack) : FAccessors(Accessors), FStack(Stack) {
    FAccessors.PushEasyState(FStack);
  }
  ~TEasyStateGuard() { FAccessors.PopEasyState(FStack); }
  TEasyStateGuard(const TEasyStateGuard&) = delete;
  TEasyStateGuard& operator=(const TEasyStateGuard&) = delete;

 private:
  TDozAccessorSet& FAccessors;
  TDozStack& FStack;
};

}  // namespace

int16_t TDozCursor::SetLink(int16_t ParentHdl, int32_t ParentRecNo, const String& StaticLink,
                            const String& SortBy) {
  // Unlinking: the detail list the link left as the active static filter goes with it.
  if (ParentHdl <= 0 && FParentTableHdl > 0 && FActiveFilterKind == tfkStatic &&
      FActiveCondition == nullptr && FActiveWordFilter.empty())
    FActiveFilterKind = tfkNone;
  FParentTableHdl = ParentHdl;
  FParentRecNo = ParentRecNo;
  FStaticLink = StaticLink;
  FSorting = SortBy;
  try {
    Rebuild();
  } catch (const EDozEngine& E) {
    return FSession.Services().SetLastError(E);
  }
  // A detail list that could not be read for a lock is an error, not an empty detail.
  return FLinkLockResult;
}

int16_t TDozCursor::AddRelationColumnLinks(TDozRltnIdx ARltnIdx, const String& ColumnName) {
  const String Name = !ColumnName.empty() && ColumnName[0] == u'$' ? ColumnName.substr(1) : ColumnName;
  TDozCatalog& Cat = Catalog();
  TDozRelation* Rel = Cat.GetRelation(ARltnIdx);
  const int16_t FieldNo = Rel != nullptr ? Rel->FindColumn(Name, false) : 0;
  const auto* Def = FieldNo > 0 && Rel->GetDataType(FieldNo) == kColumnTypeRelation
                        ? dynamic_cast<const TDozAdlColumnDef*>(Rel->GetColumnDef(FieldNo))
                        : nullptr;
  TDozRelation* RelTable = Def != nullptr ? Cat.GetRelation(Def->LinkedRltnIdx) : nullptr;
  TDozRelation* Related = Def != nullptr ? Cat.GetRelation(Def->RelatedRltnIdx) : nullptr;
  if (RelTable == nullptr || Related == nullptr || Rel->RecordIdFieldNo() <= 0 ||
      Related->RecordIdFieldNo() <= 0)
    return FSession.Services().SetLastError(154, ColumnName);
  TDozAdlModel& Model = Cat.AdlModel();
  int16_t R = Model.AppendStaticLink(TDozCatalog::ComposeLink(
      RelTable->StdName(), Rel->StdName(), RelTable->GetFieldName(1),
      Rel->GetFieldName(Rel->RecordIdFieldNo())));
  if (R >= 0)
    R = Model.AppendStaticLink(TDozCatalog::ComposeLink(
        Related->StdName(), RelTable->StdName(), Related->GetFieldName(Related->RecordIdFieldNo()),
        RelTable->GetFieldName(2)));
  return R < 0 ? R : 0;
}

void TDozCursor::CollectDetailRecords(TDozCursor& Master, TDozRltnIdx MasterRltnIdx,
                                      int32_t ParentRecNo, const String& SortBy) {
  TDozCatalog& Cat = Catalog();
  TDozAdlModel& Model = Cat.AdlModel();
  TDozAccessorSet& Accessors = Cat.AccessorSet();
  TDozBookmarkList& List = FAccessor->Bookmarks();
  // The own relation and its ancestors up to the master.
  TDozRltnIdxSet Used;
  IncludeRltnIdx(Used, FRltnIdx);
  TDozRltnIdx R = Model.GetParentRltnIdx(FRltnIdx);
  for (int Steps = 0; R > 0 && Steps < kMaxRltnIdx; ++Steps) {
    IncludeRltnIdx(Used, R);
    R = Model.GetParentRltnIdx(R);
  }
  TEasyStateGuard State(Accessors, FSession.Services().Stack());
  TDozQueryExecutionPlan Plan(Cat);
  Plan.InitFromAdlModel(Model, &Accessors, Used);
  TDozAccessor* MasterAccessor = Plan.GetAccessor(MasterRltnIdx);
  if (MasterAccessor != nullptr) MasterAccessor->TakeOver(Master.Accessor(), tomIgnore);
  Plan.SetFixedRecord(MasterRltnIdx, ParentRecNo);
  Plan.Reset();
  if (ParentRecNo <= 0) return;
  TDozAccessor* Own = Plan.GetAccessor(FRltnIdx);
  if (Own == nullptr) return;
  // A join over more than the two relations can reach one detail record on several rows.
  const bool Unique = !SortBy.empty() || Accessors.AccessorCount() > 2;
  while (Plan.FindNext()) {
    const int32_t RecNo = Own->RecordNo();
    if (RecNo > 0 && (!Unique || List.Find(RecNo) < 0)) List.Append(RecNo);
  }
  if (!SortBy.empty()) Relation().SortBookmarks(SortBy, List);
}

int16_t TDozCursor::ApplyLink(int16_t ParentHdl, int32_t ParentRecNo, const String& SortBy,
                              const String& StaticLink) {
  TDozServices& Services = FSession.Services();
  TDozCursor* Master = GetCursor(ParentHdl);
  // A master of another session (or no master at all) cannot be linked.
  if (Master == nullptr || &Master->Session() != &FSession)
    return Services.SetLastError(
        16, Relation().StdName() + u"<->" + (Master != nullptr ? Master->Relation().StdName() : String()));
  TDozCatalog& Cat = Catalog();
  TDozAdlModel& Model = Cat.AdlModel();
  String LeftTable = Relation().StdName(), RightTable = Master->Relation().StdName();
  String LeftColumns, RightColumns;
  int16_t Result = 0;
  if (!StaticLink.empty()) {
    Result = Cat.SplitLink(StaticLink, LeftTable, RightTable, LeftColumns, RightColumns);
    if (Result < 0) return Result;
  }
  TDozRltnIdx MasterRltnIdx = Master->RltnIdx();
  TDozRltnIdx Alias = 0;
  if (MasterRltnIdx == FRltnIdx) {
    Alias = Cat.OpenVirtualRelation(Cat.CalcTemporaryTableName(u"Alias"), Relation());
    if (Alias < 0) return static_cast<int16_t>(Alias);
    RightTable = Cat.GetRelation(Alias)->StdName();
    MasterRltnIdx = Alias;
  }
  if (!StaticLink.empty()) {
    if (StaticLink.find(u"[]") == String::npos) {
      Result = Model.AppendStaticLink(
          TDozCatalog::ComposeLink(LeftTable, RightTable, LeftColumns, RightColumns));
    } else if (!LeftColumns.empty() && RightColumns.empty()) {
      Result = AddRelationColumnLinks(FRltnIdx, LeftColumns);
    } else if (LeftColumns.empty()) {
      Result = AddRelationColumnLinks(MasterRltnIdx, RightColumns);
    }
  }
  const TDozRltnIdx SavedPrimary = Model.PrimaryRltnIdx();
  if (Result >= 0) {
    Model.SetPrimaryRltnIdx(MasterRltnIdx);
    const TDozRltnIdx Parent = Model.GetParentRltnIdx(FRltnIdx);
    std::unique_ptr<TDozSortDef> SortDef;
    if (Parent > 0) {
      FPrimaryTableHdl = Parent == MasterRltnIdx ? ParentHdl : 0;
      if (!SortBy.empty()) Result = Relation().CalcIndexDefinition(SortBy, false, SortDef);
      if (Result >= 0) {
        FAccessor->Bookmarks().Clear();
        TDozReadLock OwnLock(Relation());
        TDozReadLock MasterLock(Master->Relation());
        // Without the locks the detail stays empty (and SetLink reports why).
        if (OwnLock.Result() != 0 || MasterLock.Result() != 0)
          FLinkLockResult = OwnLock.Result() != 0 ? OwnLock.Result() : MasterLock.Result();
        else
          CollectDetailRecords(*Master, MasterRltnIdx, ParentRecNo, SortBy);
        FAccessor->SetAccess(kAccessBookmarks, false);
        FAccessor->BookmarksChanged();
        FActiveFilterKind = tfkStatic;
      }
    } else {
      FAccessor->SetAccess(kAccessRecordNo, false);
      if (!SortBy.empty() && Relation().CalcIndexDefinition(SortBy, false, SortDef) >= 0) {
        TDozIndexFindOptions Options = Services.AutoCreateIndexesOption();
        Options.Include(tifoNoReverse);
        bool Reverse = false;
        const TDozSortNo IndexNo = Relation().FindIndex(*SortDef, Options, Reverse);
        if (IndexNo >= 0 && IndexNo < kNativeSortNo) FAccessor->SetAccess(IndexNo, false);
      }
    }
    if (FAccessor->First() < 0) FAccessor->ToBoT();
  }
  Model.RemoveTemporaryStaticLinks();
  Model.SetPrimaryRltnIdx(SavedPrimary);
  if (Alias > 0) Cat.TryCloseRelation(Alias, false, true);
  return Result < 0 ? Result : 0;
}

int16_t TDozCursor::AppendLinked(int16_t PrimaryHdl) {
  if (FAccessor->Append() < 0) return -25;
  TDozCursor* Master = GetCursor(PrimaryHdl);
  TDozAdlModel& Model = Catalog().AdlModel();
  const TDozRltnIdx SavedPrimary = Model.PrimaryRltnIdx();
  if (!FStaticLink.empty()) Model.AppendStaticLink(FStaticLink);
  uint8_t* Rec = FAccessor->GetRecordPtr();
  if (Master != nullptr) {
    Model.SetPrimaryRltnIdx(Master->RltnIdx());
    const TDozIndexNo OwnIndex = Model.GetOwnLinkIndexNo(FRltnIdx);
    if (Model.GetParentRltnIdx(FRltnIdx) == Master->RltnIdx() && OwnIndex >= 0 &&
        OpenIndexDef(Relation(), OwnIndex) != nullptr) {
      const std::unique_ptr<TDozSortDef> Own = Model.GetOwnLinkIndexVector(FRltnIdx);
      const std::unique_ptr<TDozSortDef> Theirs = Model.GetParentLinkIndexVector(FRltnIdx);
      TDozAccessor& From = Master->Accessor();
      const int16_t Levels =
          Own != nullptr && Theirs != nullptr ? std::min(Own->LevelCount, Theirs->LevelCount) : 0;
      for (int16_t L = 0; L < Levels; ++L) {
        const int16_t OwnField = Own->Items[static_cast<size_t>(L)].FieldNo;
        const int16_t TheirField = Theirs->Items[static_cast<size_t>(L)].FieldNo;
        const TDozDataType* Type = From.GetDataType(TheirField);
        if (OwnField <= 0 || Type == nullptr) continue;
        TDozDataValue Value;
        if (From.GetValue(TheirField, Value, *Type) >= 0) FAccessor->SetValue(OwnField, Value, *Type);
      }
    }
  }
  Relation().BerechneFormeln(Rec, TDozCalculationPurposes().set(clpAppending).set(clpUpdating));
  if (!FStaticLink.empty()) Model.RemoveTemporaryStaticLinks();
  Model.SetPrimaryRltnIdx(SavedPrimary);
  return 0;
}

}  // namespace doz
