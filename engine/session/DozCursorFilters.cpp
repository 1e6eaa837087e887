// DozCursorFilters: the table cursor's filters, rebuild, refresh and locate (see DozCursor.h).
//
// An active filter shapes navigation: an incremental condition is the accessor's filter, a static
// one (condition and/or word filter) or the marks is the accessor's bookmark list walked as the
// path. The background filter is built beside it — its static result kept in the marks — and
// takes the active one's place when activated. Every condition comes from BuildCondition and owns
// the accessor set and context it was prepared in, so freeing it (wherever it is dropped) frees
// them in the one order that leaves no dangling reference.
#include <memory>
#include <unordered_set>

#include "engine/procedural/TplAdapters.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozSqlAdapters.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozFTIndex.h"

namespace doz {

namespace {

// The low four bits of a filter mode (the operation).
constexpr uint16_t kModeStatic = 1, kModeUnmark = 3, kModeLocate = 5, kModeKeepMarks = 6,
                   kModeMark = 7, kModeIncremental = 15;
// Bookmark-list modes of a result applied to a list.
constexpr int16_t kListBecomes = 1, kListIntersect = 6;

uint16_t Operation(uint16_t Mode) { return Mode & 15; }

// The prepare options of a filter or locate mode's higher bits. Case follows the columns'
// collation in the comparisons themselves; the option is passed on as given.
TDozPrepareOptions ModeOptions(uint16_t Mode, bool ForLocate) {
  TDozPrepareOptions Options;
  if ((Mode & 16) != 0) Options.set(tpoCaseInsensitive);
  if ((Mode & 32) != 0) Options.set(tpoUseJokers);
  if ((Mode & 64) != 0) {
    Options.set(tpoLocalFormats);
    if (!ForLocate) Options.set(tpoNativeJokers);
  }
  return Options;
}

// A condition made for a cursor, with the name environment, accessor set and context it was
// prepared in. The set holds one accessor it does not own (the cursor's or the catalog's).
// Freeing releases the set (after it forgot that accessor), then the context (after it forgot
// the set), then the condition.
class TDozCursorCondition : public TDozCondition {
 public:
  TDozCursorCondition(TDozLocalSession& Session, TDozAccessor& Accessor, TDozExpressionSyntax Syntax,
                      const String& Source)
      : TDozCondition(Source) {
    TDozCatalog& Catalog = Session.Catalog();
    // Procedural conditions run in the session's compiler and interpreter over the library.
    TTplLibrary* Library = Syntax == tesZuvudOD ? GetTplLibrary() : nullptr;
    FEnvironment = std::make_unique<TTplDbEnvironment>(Library, &Catalog);
    FAccessors = std::make_unique<TDozAccessorSet>(Catalog, std::unique_ptr<TDozAccessor>(&Accessor));
    FContext = std::make_unique<TTplContext>(Library, FAccessors.get());
    if (Syntax == tesZuvudOD)
      FCondition = std::make_unique<TDozTplCondition>(Source, FEnvironment.get(), FContext.get(),
                                                      &Session.Compiler(), &Session.Interpreter());
    else
      FCondition = std::make_unique<TDozSqlCondition>(Source, FEnvironment.get(), FContext.get());
  }
  ~TDozCursorCondition() override {
    FAccessors->ForgetAll();
    FAccessors.reset();
    FContext->SetAccessors(nullptr);
    FContext.reset();
    FCondition.reset();
  }
  TDozCursorCondition(const TDozCursorCondition&) = delete;

  TDozExpressionSyntax Syntax() const override { return FCondition->Syntax(); }
  std::unique_ptr<TDozCondition> Clone() const override { return FCondition->Clone(); }
  void Prepare(const TDozRltnIdxSet& AvailableRltnIdxs, TDozRltnIdx PrimaryRltnIdx,
               TDozPrepareOptions Options) override {
    FCondition->Prepare(AvailableRltnIdxs, PrimaryRltnIdx, Options);
  }
  // The adapter's own preparation alone, with nothing set in the environment.
  void PrepareOptions(TDozPrepareOptions Options) { FCondition->Prepare(Options); }
  void Unprepare() override { FCondition->Unprepare(); }
  using TDozCondition::Evaluate;
  bool Evaluate(TDozRltnIdxSet& RltnIdxs) override { return FCondition->Evaluate(RltnIdxs); }
  bool Evaluate(TDozRltnIdx RltnIdx, const uint8_t* RecBuffer) override {
    return FCondition->Evaluate(RltnIdx, RecBuffer);
  }
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx RltnIdx, TDozLongIndexInfo& RangeLowerBound,
                                     TDozLongIndexInfo& RangeUpperBound) override {
    return FCondition->FindBestIndexAndBounds(RltnIdx, RangeLowerBound, RangeUpperBound);
  }

 private:
  std::unique_ptr<TTplDbEnvironment> FEnvironment;
  std::unique_ptr<TDozAccessorSet> FAccessors;
  std::unique_ptr<TTplContext> FContext;
  std::unique_ptr<TDozContextCondition> FCondition;
};

// The catalog's accessor of a relation; raises EDozEngine 17 when the relation has none.
TDozAccessor& CatalogAccessorOf(TDozCatalog& Catalog, TDozRltnIdx RltnIdx) {
  TDozAccessor* Accessor = Catalog.GetAccessor(RltnIdx);
  if (Accessor == nullptr) throw EDozEngine(17, {});
  return *Accessor;
}

// A condition's verdict for the current records; a condition that raises does not hold.
bool Holds(TDozCondition& Condition) {
  try {
    return Condition.Evaluate();
  } catch (const EDozEngine&) {
    return false;
  }
}

// Marks every record satisfying the condition on the reference's path that is not marked yet:
// a record marked twice would show twice in a walk of the marks.
void AppendNewMarks(TDozAccessor& Walker, TDozCondition& Condition, TDozAccessor* Reference,
                    TDozBookmarkList& Marks) {
  TDozBookmarkList Matches(0);
  Walker.AppendBookmarks(Condition, Reference, Matches);
  std::unordered_set<int32_t> Marked;
  for (int32_t i = 0; i < Marks.Size(); ++i)
    if (Marks[i] != 0) Marked.insert(Marks[i]);
  for (int32_t i = 0; i < Matches.Size(); ++i)
    if (Matches[i] != 0 && Marked.insert(Matches[i]).second) Marks.Append(Matches[i]);
}

}  // namespace

// ======== conditions ========

std::unique_ptr<TDozCondition> TDozCursor::BuildCondition(const String& Source,
                                                          TDozExpressionSyntax Syntax,
                                                          bool OwnAccessor, uint16_t Mode) {
  TDozAccessor& Accessor = OwnAccessor ? *FAccessor : CatalogAccessorOf(Catalog(), FRltnIdx);
  auto Condition = std::make_unique<TDozCursorCondition>(FSession, Accessor, Syntax, Source);
  // A failing prepare frees the condition with its set and context on the way out.
  Condition->Prepare(TDozRltnIdxSet{}, FRltnIdx, ModeOptions(Mode, false));
  return Condition;
}

void TDozCursor::ClearUserFilter() {
  FUserCondition.reset();
  FUserBookmarks->Clear();
  FUserWordFilter.clear();
  FUserWordFilterColumns.clear();
  FUserFilterKind = tfkNone;
}

bool TDozCursor::ReplaceUserFilter(TDozFilterKind Kind, std::unique_ptr<TDozCondition> Condition) {
  ClearUserFilter();
  if (Condition == nullptr) return false;
  FUserCondition = std::move(Condition);
  FUserFilterKind = Kind;
  return true;
}

void TDozCursor::DropIncrementalFilter() {
  // A replaced incremental condition must not go on filtering the new path.
  if (FActiveFilterKind == tfkIncremental) FAccessor->ExchangeFilter(nullptr);
}

// ======== switching filters ========

void TDozCursor::SwitchFilter(TDozFilterKind Kind, std::unique_ptr<TDozCondition> Condition,
                              bool SaveActive, std::unique_ptr<TDozBookmarkList> Bookmarks,
                              const TDozColumnNoList& WordFilterColumns, const String& WordFilter) {
  if (SaveActive) {
    ClearUserFilter();
    FUserFilterKind = FActiveFilterKind;
    if (FActiveFilterKind == tfkStatic) {
      FUserCondition = std::move(FActiveCondition);
      FUserWordFilter = std::move(FActiveWordFilter);
      FUserWordFilterColumns = std::move(FActiveWordFilterColumns);
      FActiveWordFilter.clear();
      FActiveWordFilterColumns.clear();
    } else if (FActiveFilterKind == tfkIncremental) {
      FUserCondition = FAccessor->ExchangeFilter(nullptr);
    }
    FUserBookmarks = FAccessor->ExchangeBookmarks(std::make_unique<TDozBookmarkList>(kMarksCapacity));
  } else if (Kind != tfkIncremental) {
    DropIncrementalFilter();
  }
  if (Kind == tfkNone || Kind == tfkIncremental) {
    if (!FSorting.empty()) {
      bool Reverse = false;
      const TDozSortNo IndexNo = SortIndex({tifoCreate}, Reverse);
      FAccessor->SetAccess(IndexNo, Reverse);
    } else {
      FAccessor->SetAccess(kAccessRecordNo, false);
    }
    if (Kind == tfkIncremental) FAccessor->SetFilter(std::move(Condition));
  } else {
    FAccessor->SetBookmarks(std::move(Bookmarks));
    FAccessor->SetAccess(kAccessBookmarks, false);
  }
  FActiveFilterKind = Kind;
  FActiveCondition.reset();
  if (Kind == tfkStatic) {
    FActiveCondition = std::move(Condition);
    FActiveWordFilter = WordFilter;
    FActiveWordFilterColumns = WordFilterColumns;
  }
}

int16_t TDozCursor::ActivateFilter() {
  std::unique_ptr<TDozBookmarkList> List;
  if (FUserFilterKind == tfkStatic || FUserFilterKind == tfkBookmarks) {
    List = std::move(FUserBookmarks);
    FUserBookmarks = std::make_unique<TDozBookmarkList>(kMarksCapacity);
  }
  const TDozFilterKind Kind = FUserFilterKind;
  SwitchFilter(Kind, std::move(FUserCondition), false, std::move(List), FUserWordFilterColumns,
               FUserWordFilter);
  FUserFilterKind = tfkNone;
  FUserCondition.reset();
  FUserWordFilter.clear();
  FUserWordFilterColumns.clear();
  // The sort order's path would show the whole table: a linked cursor keeps its detail list.
  if (FParentTableHdl > 0 && (Kind == tfkNone || Kind == tfkIncremental)) Rebuild();
  return 0;
}

void TDozCursor::DeactivateFilter() {
  SwitchFilter(tfkNone, nullptr, true, nullptr, {}, String());
  if (FParentTableHdl > 0) Rebuild();
}

void TDozCursor::InstallActiveStatic() {
  // Nothing to filter by: the filter is off rather than hiding every record.
  if (FActiveCondition == nullptr && FActiveWordFilter.empty()) {
    SwitchFilter(tfkNone, nullptr, false, nullptr, {}, String());
    if (FParentTableHdl > 0) {
      Rebuild();
    } else {
      ApplyUserRange();
    }
    return;
  }
  if (FParentTableHdl > 0) {
    Rebuild();  // intersects with the link's records
    return;
  }
  RecalcActiveFilter();
  FAccessor->SetAccess(kAccessBookmarks, false);
  ApplyUserRange();
}

// ======== setting filters ========

void TDozCursor::SetUserSqlFilter(const String& FilterExpression, TDozExpressionSyntax Syntax,
                                  uint16_t Mode, bool Background) {
  const uint16_t Op = Operation(Mode);
  std::unique_ptr<TDozCondition> Condition;
  if (!FilterExpression.empty())
    Condition = BuildCondition(FilterExpression, Syntax, Op == kModeIncremental, Mode);
  switch (Op) {
    case kModeStatic:
      if (Background) {
        if (!ReplaceUserFilter(tfkStatic, std::move(Condition))) return;
        if (FParentTableHdl > 0)
          Rebuild();
        else
          RecalcUserFilter();
      } else {
        DropIncrementalFilter();
        FActiveCondition = std::move(Condition);
        FActiveFilterKind = tfkStatic;
        InstallActiveStatic();
      }
      return;
    case kModeUnmark:
    case kModeKeepMarks:
    case kModeMark: {
      if (!Background || Condition == nullptr) return;
      TDozAccessor& Cat = CatalogAccessorOf(Catalog(), FRltnIdx);
      if (FUserFilterKind == tfkIncremental) {
        // The marks start from the records the mark condition selects.
        FUserBookmarks->Clear();
        Cat.AppendBookmarks(*Condition, nullptr, *FUserBookmarks);
        FUserFilterKind = tfkStatic;
      }
      if (FUserFilterKind == tfkStatic) FUserCondition.reset();
      FUserFilterKind = tfkBookmarks;
      if (Op == kModeUnmark)
        Cat.RemoveBookmarks(*Condition, *FUserBookmarks);
      else if (Op == kModeKeepMarks)
        Cat.IntersectBookmarks(*Condition, *FUserBookmarks);
      else
        AppendNewMarks(Cat, *Condition, FAccessor.get(), *FUserBookmarks);
      return;
    }
    case kModeIncremental:
      if (Background) {
        ReplaceUserFilter(tfkIncremental, std::move(Condition));
      } else {
        SwitchFilter(tfkIncremental, std::move(Condition), false, nullptr, {}, String());
        // A linked cursor filters its detail list, not the whole table.
        if (FParentTableHdl > 0)
          Rebuild();
        else
          ApplyUserRange();
      }
      return;
    default:
      return;
  }
}

TDozColumnNoList TDozCursor::WordFilterColumns() {
  TDozRelation& Rel = Relation();
  if (Rel.Level() < 6) return {};
  auto* Base = dynamic_cast<TDozBaseTable*>(&Rel);
  TDozFulltextIndex* Index = Base != nullptr ? Base->GetFullTextIndex(1) : nullptr;
  return Index != nullptr ? Index->Columns() : TDozColumnNoList{};
}

void TDozCursor::SetWordFilter(const String& AFilter, int16_t, bool Background) {
  const TDozColumnNoList Columns = WordFilterColumns();
  if (Background) {
    FUserFilterKind = tfkStatic;
    FUserWordFilter = AFilter;
    FUserWordFilterColumns = Columns;
    RecalcUserFilter();
  } else {
    DropIncrementalFilter();
    FActiveFilterKind = tfkStatic;
    FActiveWordFilter = AFilter;
    FActiveWordFilterColumns = Columns;
    InstallActiveStatic();
  }
}

// ======== computing static filters ========

void TDozCursor::ApplyConditionToMarks(TDozCondition* Condition, TDozBookmarkList& Bookmarks,
                                       int16_t Mode) {
  if (Condition == nullptr) return;
  TDozAccessor& Cat = CatalogAccessorOf(Catalog(), FRltnIdx);
  if (Mode == kListBecomes)
    Cat.AppendBookmarks(*Condition, FAccessor.get(), Bookmarks);
  else if (Mode == kListIntersect)
    Cat.IntersectBookmarks(*Condition, Bookmarks);
}

void TDozCursor::ApplyWordFilter(const String& Text, const TDozColumnNoList& Columns, int16_t Mode,
                                 TDozBookmarkList& Bookmarks) {
  if (Text.empty()) return;
  TDozRelation& Rel = Relation();
  TDozFulltextResult Result(Rel.RecordCount());
  if (Rel.SearchFullText(Columns, Text, Result, 0, {}) < 0) throw EDozEngine(9999, String());
  Result.ApplyToBookmarks(Bookmarks, Mode);
}

void TDozCursor::RecalcUserFilter() {
  if (FUserFilterKind != tfkStatic) return;
  FUserBookmarks->Clear();
  if (FUserCondition != nullptr) {
    CatalogAccessorOf(Catalog(), FRltnIdx).AppendBookmarks(*FUserCondition, nullptr, *FUserBookmarks);
    ApplyWordFilter(FUserWordFilter, FUserWordFilterColumns, kListIntersect, *FUserBookmarks);
  } else {
    ApplyWordFilter(FUserWordFilter, FUserWordFilterColumns, kListBecomes, *FUserBookmarks);
  }
  if (FSorting.empty())
    FUserBookmarks->Sort();
  else
    Relation().SortBookmarks(FSorting, *FUserBookmarks);
}

void TDozCursor::RecalcActiveFilter() {
  if (FActiveFilterKind != tfkStatic) return;
  TDozBookmarkList& List = FAccessor->Bookmarks();
  List.Clear();
  if (FActiveCondition != nullptr) {
    CatalogAccessorOf(Catalog(), FRltnIdx).AppendBookmarks(*FActiveCondition, nullptr, List);
    ApplyWordFilter(FActiveWordFilter, FActiveWordFilterColumns, kListIntersect, List);
  } else {
    ApplyWordFilter(FActiveWordFilter, FActiveWordFilterColumns, kListBecomes, List);
  }
  FAccessor->SortBookmarks(FSorting);
}

// ======== upkeep after a post ========

void TDozCursor::InsertIntoList(TDozBookmarkList& List, int32_t RecNo, bool Edited) {
  TDozRelation& Rel = Relation();
  const TDozSortNo IndexNo = FSorting.empty() ? -1 : Rel.FindIndex(FSorting, {tifoNoReverse});
  if (IndexNo >= 0 && IndexNo < kNativeSortNo) {
    if (Edited) List.Delete(RecNo);
    Rel.InsertRecordIntoBookmarks(RecNo, List, static_cast<TDozIndexNo>(IndexNo));
  } else if (!Edited || List.Find(RecNo) < 0) {
    List.Append(RecNo);
  }
}

void TDozCursor::RemoveFromList(TDozBookmarkList& List, int32_t RecNo, bool Reposition) {
  const int32_t At = List.Find(RecNo);
  if (At < 0) return;
  int32_t Neighbour = List.FindNext(At);
  if (Neighbour < 0) Neighbour = List.FindPrev(At);
  const int32_t Noted = Neighbour >= 0 ? List.GetItem(Neighbour) : 0;
  List.DeleteAt(At);
  if (!Reposition) return;
  FAccessor->BookmarksChanged();
  if (Noted > 0)
    FAccessor->GotoRecord(Noted);
  else
    FAccessor->ToBoT();
}

void TDozCursor::UpdateFiltersAfterPost(bool Edited) {
  const int32_t RecNo = FAccessor->RecordNo();
  if (RecNo <= 0) return;
  bool TakenOver = false;
  // The catalog's accessor reads the posted record once for both conditions.
  const auto Evaluate = [&](TDozCondition& Condition) {
    if (!TakenOver) {
      CatalogAccessorOf(Catalog(), FRltnIdx).TakeOver(*FAccessor, tomIgnore);
      TakenOver = true;
    }
    return Holds(Condition);
  };
  if (FUserFilterKind == tfkStatic) {
    if (FUserCondition == nullptr || Evaluate(*FUserCondition))
      InsertIntoList(*FUserBookmarks, RecNo, Edited);
    else if (Edited)
      RemoveFromList(*FUserBookmarks, RecNo, false);
  } else if (FUserFilterKind == tfkBookmarks && !Edited) {
    FUserBookmarks->Append(RecNo);
  }
  TDozBookmarkList& List = FAccessor->Bookmarks();
  if (FActiveFilterKind == tfkStatic) {
    if (FActiveCondition != nullptr && !Evaluate(*FActiveCondition)) {
      if (Edited) RemoveFromList(List, RecNo, true);
      return;
    }
    InsertIntoList(List, RecNo, Edited);
    FAccessor->BookmarksChanged();
  } else if (FActiveFilterKind == tfkBookmarks && !Edited) {
    List.Append(RecNo);
    FAccessor->BookmarksChanged();
  }
}

// ======== rebuild and refresh ========

void TDozCursor::Rebuild() {
  const int32_t Kept = FAccessor->RecordNo();
  // The reset drops the accessor's filter; an active incremental condition comes back below.
  const bool Incremental = FActiveFilterKind == tfkIncremental;
  std::unique_ptr<TDozCondition> IncrementalCondition =
      Incremental ? FAccessor->ExchangeFilter(nullptr) : nullptr;
  FAccessor->Reset();
  FLinkLockResult = 0;
  if (FParentTableHdl > 0) {
    const int16_t Linked = ApplyLink(FParentTableHdl, FParentRecNo, FSorting, FStaticLink);
    if (Incremental) FActiveFilterKind = tfkIncremental;
    if (Linked < 0) {
      FAccessor->SetFilter(std::move(IncrementalCondition));
      throw EDozEngine(9999, String());
    }
  }
  const bool WalksList = FAccessor->AccessType() == tatBookmarks;
  if (FUserFilterKind == tfkStatic) {
    int16_t Mode = kListBecomes;
    if (WalksList) {
      FUserBookmarks->CopyFrom(FAccessor->Bookmarks());
      Mode = kListIntersect;
    } else {
      FUserBookmarks->Clear();
    }
    if (FUserCondition != nullptr) {
      ApplyConditionToMarks(FUserCondition.get(), *FUserBookmarks, Mode);
      Mode = kListIntersect;
    }
    ApplyWordFilter(FUserWordFilter, FUserWordFilterColumns, Mode, *FUserBookmarks);
    if (FSorting.empty())
      FUserBookmarks->Sort();
    else
      Relation().SortBookmarks(FSorting, *FUserBookmarks);
  }
  if (FActiveFilterKind == tfkStatic) {
    int16_t Mode = WalksList ? kListIntersect : kListBecomes;
    TDozBookmarkList& List = FAccessor->Bookmarks();
    if (FActiveCondition != nullptr) {
      ApplyConditionToMarks(FActiveCondition.get(), List, Mode);
      Mode = kListIntersect;
    }
    ApplyWordFilter(FActiveWordFilter, FActiveWordFilterColumns, Mode, List);
    FAccessor->SortBookmarks(FSorting);
    FAccessor->SetAccess(kAccessBookmarks, false);
  }
  if (!FSorting.empty() && FAccessor->AccessType() != tatBookmarks) {
    bool Reverse = false;
    const TDozSortNo IndexNo = SortIndex({tifoExact}, Reverse);
    FAccessor->SetAccess(IndexNo, Reverse);
  }
  if (IncrementalCondition != nullptr) FAccessor->SetFilter(std::move(IncrementalCondition));
  ApplyUserRange();
  if (Kept > 0) {
    if ((FAccessor->GotoRecord(Kept) < 0 || !FAccessor->IsValidRecord()) && FAccessor->First() < 0)
      FAccessor->ToBoT();
  } else {
    FAccessor->ToBoT();
  }
  FDirtyFlag = false;
}

int16_t TDozCursor::Refresh(bool CheckNet) {
  if (CheckNet) CheckModifications();
  FAccessor->InvalidateRecBuf();
  if (!FDirtyFlag) return 0;
  if (FParentTableHdl > 0) {
    Rebuild();
  } else {
    RecalcUserFilter();
    RecalcActiveFilter();
  }
  FDirtyFlag = false;
  return 1;
}

// ======== locate ========

int16_t TDozCursor::Locate(const String& FilterExpression, TDozExpressionSyntax Syntax,
                           uint16_t Mode) {
  TDozAccessor* Cat = nullptr;
  std::unique_ptr<TDozCondition> Condition;
  int16_t Result = -44;
  try {
    Cat = &CatalogAccessorOf(Catalog(), FRltnIdx);
    auto Made = std::make_unique<TDozCursorCondition>(FSession, *Cat, Syntax, FilterExpression);
    // A procedural condition finds its columns through the environment's relations, which the
    // options-alone prepare leaves empty: it is prepared over the cursor's relation as a filter is.
    if (Syntax == tesZuvudOD)
      Made->Prepare(TDozRltnIdxSet{}, FRltnIdx, ModeOptions(Mode, true));
    else
      Made->PrepareOptions(ModeOptions(Mode, true));
    Cat->SetBestAccess(*Made);
    // The accessor filters with the condition for the walk; it is taken back below, and
    // whatever filter it had goes with the reset there.
    Condition = Cat->ExchangeFilter(std::move(Made));
    Result = FAccessor->FindFirstCommonRecord(*Cat, Operation(Mode) == kModeLocate) ? 1 : 0;
  } catch (const EDozEngine& E) {
    FSession.Services().SetLastError(E);
    Result = -44;
  } catch (const std::exception&) {
    Result = -44;
  }
  if (Cat != nullptr) {
    std::unique_ptr<TDozCondition> Back = Cat->ExchangeFilter(nullptr);
    Cat->Reset();
    Back.reset();
  }
  Condition.reset();
  return Result;
}

}  // namespace doz
