// DozAdlModel: static links and the link tree (Recalc with its join, relation, back-link and
// link passes), and the index information of each relation's step to its parent. The link
// texts are read by the catalog (SplitLink, ParseLink), also here.
#include "engine/access/DozAdlModel.h"

#include <algorithm>

#include "engine/access/DozCatalog.h"
#include "engine/language/TplScanner.h"
#include "engine/storage/DozAliasRelation.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

namespace {
// Arranges the active relations in a tree below a primary relation and tells which indexes match a
// child with its parent. Static links come in as text, are parsed and type-checked, and are kept
// in a list whose 1-based positions the tree entries refer to. Recalc rebuilds the tree from
// nothing: its passes share one TWork and take relations out of it as they find a parent for them,
// so an earlier pass wins over a later one. The index queries then read an entry's link type and
// data, which hold good only if Recalc has run since the links last changed.
constexpr uint16_t kNoAutoLinkOption = 0x40;
}  // namespace

// The working sets of one calculation.
struct TDozAdlModel::TWork {
  // Active relations that have no parent yet. Attach takes them out, and the passes stop early
  // once this is empty.
  TDozRltnIdxSet Remaining;
  // Virtual relations, held back so that the first passes place the others without them.
  TDozRltnIdxSet Virtual;
};

TDozAdlModel::TDozAdlModel(TDozCatalog& Catalog) : FCatalog(Catalog) {}
TDozAdlModel::~TDozAdlModel() = default;

int16_t TDozAdlModel::SetPrimaryRltnIdx(TDozRltnIdx RltnIdx) {
  FPrimaryRltnIdx = RltnIdx;
  return Recalc();
}

int16_t TDozAdlModel::SetOuterRelations(const TDozRltnIdxSet& Set) {
  FShowFiles = Set;
  return Recalc();
}

// ======== static links ========

int16_t TDozAdlModel::AppendStaticLink(const String& StaticLink) {
  const int16_t Result = SetStaticLink(StaticLink, false);
  // A failed link is not counted, so FAppender never includes a link that was not stored.
  if (Result == 0) ++FAppender;
  return Result;
}

int16_t TDozAdlModel::SetStaticLink(const String& StaticLink, bool Test) {
  if (FLastLink >= kMaxStaticLinks) return FCatalog.Services().SetLastError(99, {});
  auto Link = std::make_unique<TDozStaticLink>();
  int16_t Result = FCatalog.ParseLink(StaticLink, Link->LeftRltnIdx, Link->RightRltnIdx,
                                      Link->LeftIndexDef, Link->RightIndexDef);
  if (Result >= 0) {
    // Both relations exist here, because ParseLink fails when a table has none open.
    TDozRelation* Left = FCatalog.GetRelation(Link->LeftRltnIdx);
    TDozRelation* Right = FCatalog.GetRelation(Link->RightRltnIdx);
    const TDozSortDef& L = *Link->LeftIndexDef;
    const TDozSortDef& R = *Link->RightIndexDef;
    // The sides are compared level by level, so two levels against one is refused, and so is a
    // calculated definition on either side.
    bool Match = L.LevelCount == R.LevelCount && !L.IsCalculated && !R.IsCalculated;
    for (int32_t I = 0; Match && I < L.LevelCount; ++I) {
      const int16_t A = Left->GetDataType(L.Items[static_cast<size_t>(I)].FieldNo);
      const int16_t B = Right->GetDataType(R.Items[static_cast<size_t>(I)].FieldNo);
      // Checked in both directions, because either side may become the child when the tree is
      // built.
      Match = TDozRelation::IsCompatibleColumnType(A, B) && TDozRelation::IsCompatibleColumnType(B, A);
    }
    if (!Match) Result = FCatalog.Services().SetLastError(146, {StaticLink});
  }
  // A test ends here with 0, having checked the link without storing it or rebuilding the tree.
  if (Result < 0 || Test) return Result < 0 ? Result : 0;
  FStaticLinks.push_back(std::move(Link));
  ++FLastLink;
  return Recalc();
}

void TDozAdlModel::FreeLink(int32_t Position) {
  // Later links move down by one, so the link numbers held in ltJoin entries are right again only
  // after a Recalc.
  FStaticLinks.erase(FStaticLinks.begin() + (Position - 1));
  --FLastLink;
}

void TDozAdlModel::DeleteStaticLinks(TDozRltnIdx RltnIdx) {
  // Runs from the top down, so that erasing a link does not move those still to be looked at.
  for (int32_t I = FLastLink; I >= 1; --I) {
    const TDozStaticLink& Link = *FStaticLinks[static_cast<size_t>(I - 1)];
    if (Link.LeftRltnIdx == RltnIdx || Link.RightRltnIdx == RltnIdx) FreeLink(I);
  }
  // There cannot be more appended links than links: with 3 of 3 appended and 2 deleted, FAppender
  // falls to 1.
  FAppender = std::min(FAppender, FLastLink);
  Recalc();
}

void TDozAdlModel::DropStaleLinks() {
  for (int32_t I = FLastLink; I >= 1; --I) {
    const TDozStaticLink& Link = *FStaticLinks[static_cast<size_t>(I - 1)];
    if (FCatalog.IsValidRltnIdx(Link.LeftRltnIdx) && FCatalog.IsValidRltnIdx(Link.RightRltnIdx))
      continue;
    FreeLink(I);
    if (FAppender > 0) --FAppender;
  }
}

void TDozAdlModel::RemoveTemporaryStaticLinks() {
  while (FMarker < FAppender && FLastLink > 0) {
    FreeLink(FLastLink);
    --FAppender;
  }
}

void TDozAdlModel::ReleaseLinks(uint16_t M) {
  // Keeps M appended links and frees the rest from the end of the list. With 5 links, 3 of them
  // appended, and M = 1, links 5 and 4 go, leaving 3 links and FAppender at 1.
  FMarker = M;
  RemoveTemporaryStaticLinks();
  FMarker = 0;
}

void TDozAdlModel::ClearStaticLinks() {
  RemoveTemporaryStaticLinks();
  FStaticLinks.clear();
  FLastLink = 0;
  FAppender = 0;
}

TDozStaticLink* TDozAdlModel::GetStaticLink(int32_t Index) {
  if (Index < 1 || Index > FLastLink) return nullptr;
  return FStaticLinks[static_cast<size_t>(Index - 1)].get();
}

String TDozAdlModel::GetStaticLinkStr(int32_t Index) {
  TDozStaticLink* Link = GetStaticLink(Index);
  if (Link == nullptr) return String();
  TDozRelation* L = FCatalog.GetRelation(Link->LeftRltnIdx);
  TDozRelation* R = FCatalog.GetRelation(Link->RightRltnIdx);
  if (L == nullptr || R == nullptr) return String();
  return Format(u"$%s[%s]=$%s[%s]",
                {L->Name(), L->CalcIndexSpecification(*Link->LeftIndexDef, true, false, 0, false),
                 R->Name(), R->CalcIndexSpecification(*Link->RightIndexDef, true, false, 0, false)});
}

// ======== the link tree ========

const TDozAdlModel::TEntry* TDozAdlModel::Entry(TDozRltnIdx RltnIdx) const {
  if (RltnIdx < 1 || static_cast<size_t>(RltnIdx) > FModel.size()) return nullptr;
  return &FModel[static_cast<size_t>(RltnIdx - 1)];
}

TDozRltnIdx TDozAdlModel::GetParentRltnIdx(TDozRltnIdx RltnIdx) const {
  const TEntry* E = Entry(RltnIdx);
  // A parent of 0 does not tell the cases apart: the primary, an unattached relation and an index
  // outside the model all give it.
  return E != nullptr ? E->ParentRltnIdx : 0;
}

TDozAdlLinkType TDozAdlModel::GetLinkType(TDozRltnIdx RltnIdx) const {
  const TEntry* E = Entry(RltnIdx);
  return E != nullptr ? E->LinkType : ltNone;
}

int16_t TDozAdlModel::GetLinkData(TDozRltnIdx RltnIdx) const {
  const TEntry* E = Entry(RltnIdx);
  return E != nullptr ? E->LinkData : 0;
}

bool TDozAdlModel::IsVirtual(TDozRltnIdx RltnIdx) const {
  // An index without a relation counts as not virtual, since casting a null pointer yields null.
  return dynamic_cast<TDozVirtualRelation*>(FCatalog.GetRelation(RltnIdx)) != nullptr;
}

void TDozAdlModel::Activate(TWork& W, TDozRltnIdx R) {
  ExcludeRltnIdx(W.Remaining, R);
  IncludeRltnIdx(FActiveRelations, R);
}

void TDozAdlModel::Attach(TWork& W, TDozRltnIdx Child, TDozRltnIdx Parent, TDozAdlLinkType Type,
                          int16_t Data) {
  if (static_cast<size_t>(Child) > FModel.size() || Child < 1) return;
  // Data depends on Type: the static link's number for ltJoin, the child's link column for ltLink,
  // the parent's link column for ltBackLink. The index queries rely on this.
  FModel[static_cast<size_t>(Child - 1)] = TEntry{Parent, Type, Data};
  Activate(W, Child);
}

bool TDozAdlModel::TryJoin(TWork& W, TDozRltnIdx Child, TDozRltnIdx Parent, int32_t Link,
                           bool ChildIsLeft) {
  // The child must still be free and the parent already in the tree. False leaves the link
  // available for the other direction or a later sweep.
  if (!RltnIdxInSet(W.Remaining, Child) || !RltnIdxInSet(FActiveRelations, Parent)) return false;
  TDozStaticLink& L = *FStaticLinks[static_cast<size_t>(Link - 1)];
  TDozRelation* R = FCatalog.GetRelation(Child);
  const TDozSortDef& Def = ChildIsLeft ? *L.LeftIndexDef : *L.RightIndexDef;
  const TDozIndexFindOptions Options{tifoCreate, tifoNoReverse};
  // A child side without a usable index attaches nothing, but the attempt is done.
  if (R != nullptr && R->FindIndex(Def, Options) >= 0)
    Attach(W, Child, Parent, ltJoin, static_cast<int16_t>(Link));
  return true;
}

void TDozAdlModel::JoinPass(TWork& W) {
  const int32_t Sweeps = FCatalog.GetRelationCount();
  // Sweeps repeat because one join can make another possible. With primary 1, link 1 joining 1 and
  // 2, and link 2 joining 2 and 3, the first sweep finds link 2 unusable and attaches 2 by link 1;
  // the second attaches 3 below 2 by link 2.
  for (int32_t Sweep = 0; Sweep < Sweeps && !IsEmptyRltnIdxSet(W.Remaining); ++Sweep) {
    bool Done = false;
    // Counting down lets a later link win when two could attach the same relation.
    for (int32_t I = FLastLink; I >= 1 && !IsEmptyRltnIdxSet(W.Remaining); --I) {
      TDozStaticLink& L = *FStaticLinks[static_cast<size_t>(I - 1)];
      if (L.Available == 0) continue;
      // Skipped without being used up, so the link still counts once Recalc has moved the virtual
      // relations to Remaining.
      if (RltnIdxInSet(W.Virtual, L.LeftRltnIdx) || RltnIdxInSet(W.Virtual, L.RightRltnIdx)) continue;
      if (TryJoin(W, L.LeftRltnIdx, L.RightRltnIdx, I, true) ||
          TryJoin(W, L.RightRltnIdx, L.LeftRltnIdx, I, false)) {
        L.Available = 0;
        Done = true;
      }
    }
    if (!Done) break;
  }
}

// Follows relation columns of R, each naming a middle relation T and a far relation U. With R = 1,
// T = 4 and U = 2, relation 4 gets parent 1 as ltLink with data 1, and relation 2 gets parent 4 as
// ltBackLink with data 2. Both data values are column numbers in T.
void TDozAdlModel::RelationPass(TWork& W, TDozRltnIdx R) {
  TDozRelation* Rel = FCatalog.GetRelation(R);
  if (IsEmptyRltnIdxSet(W.Remaining) || Rel == nullptr || !Rel->HasLinkField) return;
  std::vector<TDozRltnIdx> Stacked;
  for (int16_t No = 1; No <= Rel->GetColumnCount(); ++No) {
    if (Rel->GetDataType(No) != kColumnTypeRelation) continue;
    auto* Adl = dynamic_cast<TDozAdlColumnDef*>(Rel->GetColumnDef(No));
    if (Adl == nullptr) continue;
    const TDozRltnIdx T = Adl->LinkedRltnIdx, U = Adl->RelatedRltnIdx;
    // Both must be free before either is attached, so T is not placed here when U already has a
    // parent.
    if (T <= 0 || U <= 0 || !RltnIdxInSet(W.Remaining, T) || !RltnIdxInSet(W.Remaining, U)) continue;
    Attach(W, T, R, ltLink, 1);
    Attach(W, U, T, ltBackLink, 2);
    if (IsEmptyRltnIdxSet(W.Remaining)) break;
    Stacked.push_back(U);
  }
  // Goes deeper only after the columns are scanned, so relations reached directly from R are
  // placed before a deeper one can claim them. The last one stacked is followed first.
  for (auto It = Stacked.rbegin(); It != Stacked.rend() && !IsEmptyRltnIdxSet(W.Remaining); ++It) {
    RelationPass(W, *It);
    BackLinkPass(W, *It);
  }
}

// Turns each relation that a link column of R points to into a child of R. It and RelationPass
// call each other for newly attached relations, and since every such step shrinks Remaining, the
// recursion ends.
void TDozAdlModel::BackLinkPass(TWork& W, TDozRltnIdx R) {
  TDozRelation* Rel = FCatalog.GetRelation(R);
  if (IsEmptyRltnIdxSet(W.Remaining) || Rel == nullptr || !Rel->HasLinkField) return;
  std::vector<TDozRltnIdx> Stacked;
  for (int16_t No = 1; No <= Rel->GetColumnCount(); ++No) {
    if (Rel->GetDataType(No) != kColumnTypeLink) continue;
    auto* Adl = dynamic_cast<TDozAdlColumnDef*>(Rel->GetColumnDef(No));
    if (Adl == nullptr || !RltnIdxInSet(W.Remaining, Adl->LinkedRltnIdx)) continue;
    const TDozRltnIdx L = Adl->LinkedRltnIdx;
    Attach(W, L, R, ltBackLink, No);
    if (IsEmptyRltnIdxSet(W.Remaining)) break;
    Stacked.push_back(L);
  }
  for (auto It = Stacked.rbegin(); It != Stacked.rend() && !IsEmptyRltnIdxSet(W.Remaining); ++It) {
    RelationPass(W, *It);
    BackLinkPass(W, *It);
  }
}

// Works from the child's side: a free relation whose link column points to an accepted parent is
// hung below it. Without WithActiveParents only the primary is accepted. If relation 3 links to 5
// in column 2 and to primary 1 in column 4, that mode picks parent 1 with data 4, even when 5 is
// already in the tree.
void TDozAdlModel::LinkPass(TWork& W, bool WithActiveParents) {
  // Another sweep follows each success, because a relation just attached can be the parent of one
  // with a lower index.
  for (bool Attached = true; Attached && !IsEmptyRltnIdxSet(W.Remaining);) {
    Attached = false;
    for (TDozRltnIdx R = 1; R <= kMaxRltnIdx && !IsEmptyRltnIdxSet(W.Remaining); ++R) {
      if (!RltnIdxInSet(W.Remaining, R) || IsVirtual(R)) continue;
      TDozRelation* Rel = FCatalog.GetRelation(R);
      if (Rel == nullptr || !Rel->HasLinkField) continue;
      for (int16_t No = 1; No <= Rel->GetColumnCount(); ++No) {
        if (Rel->GetDataType(No) != kColumnTypeLink || Rel->IsOptionSet(No, kNoAutoLinkOption)) continue;
        auto* Adl = dynamic_cast<TDozAdlColumnDef*>(Rel->GetColumnDef(No));
        if (Adl == nullptr) continue;
        const TDozRltnIdx L = Adl->LinkedRltnIdx;
        const bool ParentOk = L == FPrimaryRltnIdx ||
                              (WithActiveParents && L > 0 && RltnIdxInSet(FActiveRelations, L));
        // A link column without an index is passed over, since the step to the parent is made
        // through that index.
        if (!ParentOk || GetParentRltnIdx(R) != 0 || Adl->LinkIndexNo < 0) continue;
        Attach(W, R, L, ltLink, No);
        Attached = true;
        RelationPass(W, R);
        BackLinkPass(W, R);
        // One parent per relation: the first column that fits settles it.
        break;
      }
    }
  }
}

int16_t TDozAdlModel::Recalc() {
  TWork W;
  ClearRltnIdxSet(FActiveRelations);
  const size_t Size = static_cast<size_t>(std::max<TDozRltnIdx>(FCatalog.GetMaxRltnIdx(), 0));
  FModel.assign(Size, TEntry{});
  for (TDozRltnIdx R = 1; R <= kMaxRltnIdx; ++R) {
    if (R == FPrimaryRltnIdx || !FCatalog.IsActiveRltnIdx(R)) continue;
    // The primary has been left out of both sets, so no pass can give it a parent, and a virtual
    // primary can still take part in the first JoinPass.
    IncludeRltnIdx(IsVirtual(R) ? W.Virtual : W.Remaining, R);
  }
  IncludeRltnIdx(FActiveRelations, FPrimaryRltnIdx);
  // Must come before the first JoinPass, which clears the mark on links it has used; the later
  // ones go on with what is left.
  for (auto& Link : FStaticLinks) Link->Available = 1;
  JoinPass(W);
  TDozRelation* Primary = FCatalog.GetRelation(FPrimaryRltnIdx);
  // Without a usable primary, or with a virtual one, the tree ends with the joins made so far.
  if (FPrimaryRltnIdx <= 0 || Primary == nullptr || IsVirtual(FPrimaryRltnIdx)) return 0;
  // Both passes draw on the same free relations, so the one that runs first decides the parent of
  // a relation both could reach.
  if (Primary->IsRelFile) {
    BackLinkPass(W, FPrimaryRltnIdx);
    RelationPass(W, FPrimaryRltnIdx);
  } else {
    RelationPass(W, FPrimaryRltnIdx);
    BackLinkPass(W, FPrimaryRltnIdx);
  }
  // From here on virtual relations can be joined too, after the others have had their turn.
  W.Remaining |= W.Virtual;
  ClearRltnIdxSet(W.Virtual);
  JoinPass(W);
  // Children of the primary are settled first; the second call then accepts any relation in the
  // tree as parent.
  LinkPass(W, false);
  LinkPass(W, true);
  // Relations attached by the link passes can now serve as parents for joins that found none
  // before.
  JoinPass(W);
  // Completes FShowFiles with all ancestors. With 5 shown, parent 3 above it and 1 above that, the
  // first sweep adds 3, the second adds 1 and the third finds nothing new. It must repeat because
  // a parent can have a lower index than its child.
  for (bool Changed = true; Changed;) {
    Changed = false;
    for (TDozRltnIdx R = 1; R <= kMaxRltnIdx; ++R) {
      if (!RltnIdxInSet(FShowFiles, R)) continue;
      const TDozRltnIdx Parent = GetParentRltnIdx(R);
      if (Parent > 0 && !RltnIdxInSet(FShowFiles, Parent)) {
        IncludeRltnIdx(FShowFiles, Parent);
        Changed = true;
      }
    }
  }
  return 0;
}

// ======== index information ========

TDozIndexNo TDozAdlModel::GetOwnLinkIndexNo(TDozRltnIdx RltnIdx) {
  TDozRelation* R = FCatalog.GetRelation(RltnIdx);
  switch (GetLinkType(RltnIdx)) {
    case ltJoin: {
      TDozStaticLink* L = GetStaticLink(GetLinkData(RltnIdx));
      if (L == nullptr || R == nullptr) return -1;
      // The options equal those in TryJoin, so the lookup that admitted the child is repeated in
      // the same way.
      const TDozIndexFindOptions Options{tifoCreate, tifoNoReverse};
      const bool Left = L->LeftRltnIdx == RltnIdx;
      return static_cast<TDozIndexNo>(R->FindIndex(Left ? *L->LeftIndexDef : *L->RightIndexDef, Options));
    }
    case ltLink: {
      auto* Adl = R != nullptr ? dynamic_cast<TDozAdlColumnDef*>(R->GetColumnDef(GetLinkData(RltnIdx)))
                               : nullptr;
      return Adl != nullptr ? Adl->LinkIndexNo : TDozIndexNo(-1);
    }
    case ltBackLink:
      return 0;
    case ltNone:
      break;
  }
  return -1;
}

namespace {
std::unique_ptr<TDozSortDef> CopyOf(const TDozSortDef* Def, const String& EmptyName) {
  // The caller gets its own copy, so changing it cannot alter the definition held by a link or an
  // index file. Null gives a new definition named EmptyName.
  return Def != nullptr ? std::make_unique<TDozSortDef>(*Def) : std::make_unique<TDozSortDef>(EmptyName);
}
const TDozSortDef* IndexDefOf(TDozRelation* R, TDozIndexNo IndexNo) {
  // The index file must exist and be open before its definition is read; otherwise null lets
  // CopyOf supply the substitute.
  if (R == nullptr || IndexNo < 0 || R->GetIndexFile(IndexNo) == nullptr ||
      !R->CheckIndexOpen(IndexNo, true))
    return nullptr;
  return R->GetIndexFile(IndexNo)->IndexDef();
}
}  // namespace

std::unique_ptr<TDozSortDef> TDozAdlModel::GetOwnLinkIndexVector(TDozRltnIdx RltnIdx) {
  TDozRelation* R = FCatalog.GetRelation(RltnIdx);
  switch (GetLinkType(RltnIdx)) {
    case ltJoin: {
      TDozStaticLink* L = GetStaticLink(GetLinkData(RltnIdx));
      if (L == nullptr) break;
      return CopyOf(L->LeftRltnIdx == RltnIdx ? L->LeftIndexDef.get() : L->RightIndexDef.get(),
                    u"OwnLinkSortDef");
    }
    case ltLink:
      return CopyOf(IndexDefOf(R, GetOwnLinkIndexNo(RltnIdx)), u"OwnLinkSortDef");
    case ltBackLink:
      return CopyOf(R != nullptr ? IndexDefOf(R, R->InrIndexNo()) : nullptr, u"OwnLinkSortDef");
    case ltNone:
      break;
  }
  return std::make_unique<TDozSortDef>(u"OwnLinkSortDef");
}

std::unique_ptr<TDozSortDef> TDozAdlModel::GetParentLinkIndexVector(TDozRltnIdx RltnIdx) {
  TDozRelation* P = FCatalog.GetRelation(GetParentRltnIdx(RltnIdx));
  switch (GetLinkType(RltnIdx)) {
    case ltJoin: {
      TDozStaticLink* L = GetStaticLink(GetLinkData(RltnIdx));
      if (L == nullptr) break;
      // The opposite side from GetOwnLinkIndexVector: for a link with 3 on the left and 1 on the
      // right, child 3 owns the left definition and parent 1 the right.
      return CopyOf(L->LeftRltnIdx == RltnIdx ? L->RightIndexDef.get() : L->LeftIndexDef.get(),
                    u"ParentLinkSortDef");
    }
    case ltLink:
      return CopyOf(P != nullptr ? IndexDefOf(P, P->InrIndexNo()) : nullptr, u"ParentLinkSortDef");
    case ltBackLink: {
      auto Def = std::make_unique<TDozSortDef>(u"ParentBackLinkSortDef");
      if (P == nullptr) return Def;
      const int16_t No = GetLinkData(RltnIdx);
      // Builds a one-level definition from the parent's link column, as the step starts from that
      // column's value and not from an index of the parent.
      Def->LevelCount = 1;
      Def->Items[0] = TDozSortLevel{static_cast<int8_t>(P->GetDataType(No)), No,
                                    static_cast<int16_t>(P->GetFieldSize(No)), false};
      // Comes after the level is filled in, because the size is worked out from the definition
      // itself.
      Def->SetSize(CalcIndexInfoSize(*Def, P->Level()));
      return Def;
    }
    case ltNone:
      break;
  }
  return std::make_unique<TDozSortDef>(u"ParentLinkSortDef");
}

int16_t TDozAdlModel::GetChildIndexDesc(TDozRltnIdx RltnIdx, TDozRltnIdx ParentRltnIdx, String& IndexText) {
  IndexText.clear();
  // 0 means that ParentRltnIdx is not the parent, -95 that no index could be opened, and 1 that
  // IndexText is filled.
  if (GetParentRltnIdx(RltnIdx) != ParentRltnIdx) return 0;
  TDozRelation* R = FCatalog.GetRelation(RltnIdx);
  const TDozIndexNo Own = GetOwnLinkIndexNo(RltnIdx);
  if (R == nullptr || Own < 0 || !R->CheckIndexOpen(Own, true)) return -95;
  IndexText = R->CalcIndexSpecification(*GetOwnLinkIndexVector(RltnIdx), true, false, 0, false);
  return 1;
}

int16_t TDozAdlModel::GetParentIndexDesc(TDozRltnIdx RltnIdx, TDozRltnIdx ParentRltnIdx, String& IndexText) {
  IndexText.clear();
  if (GetParentRltnIdx(RltnIdx) != ParentRltnIdx) return 0;
  TDozRelation* R = FCatalog.GetRelation(RltnIdx);
  TDozRelation* P = FCatalog.GetRelation(ParentRltnIdx);
  const TDozIndexNo Own = GetOwnLinkIndexNo(RltnIdx);
  // The child's index is tested even though the text describes the parent's side, so both texts
  // are refused together when the child has none.
  if (R == nullptr || P == nullptr || Own < 0 || !R->CheckIndexOpen(Own, true)) return -95;
  IndexText = P->CalcIndexSpecification(*GetParentLinkIndexVector(RltnIdx), true, false, 0, false);
  return 1;
}

int16_t TDozAdlModel::GetEquateJoinStr(TDozRltnIdx RltnIdx, TDozRltnIdx ParentRltnIdx, String& Text) {
  Text.clear();
  // This 0 equals the one for success, so callers must see whether Text is empty to tell them
  // apart.
  if (GetParentRltnIdx(RltnIdx) != ParentRltnIdx) return 0;
  String Own, Parent;
  if (GetChildIndexDesc(RltnIdx, ParentRltnIdx, Own) < 0) return -95;
  GetParentIndexDesc(RltnIdx, ParentRltnIdx, Parent);
  // With names A and B and index texts x and y, the result is " A[x]= B[y]", child first and with
  // a leading blank.
  Text = u" " + FCatalog.GetRelation(RltnIdx)->StdName() + u"[" + Own + u"]= " +
         FCatalog.GetRelation(ParentRltnIdx)->StdName() + u"[" + Parent + u"]";
  return 0;
}

// ======== link texts (catalog) ========

int16_t TDozCatalog::SplitLink(const String& EquateJoin, String& LeftTableName,
                               String& RightTableName, String& LeftIndexText,
                               String& RightIndexText) {
  try {
    TTPlScanner Scanner;
    Scanner.Initialize(EquateJoin, String());
    // Reads one side of the form Table[index]. For Orders[CustNo]=Customers[No] the first call
    // yields Orders and CustNo, the second Customers and No.
    const auto Side = [&](String& Table, String& IndexText) {
      Scanner.ReadNextToken(false);
      Scanner.CheckTokenType(tptIdentifier);
      Table = Scanner.CurrentTokenString();
      Scanner.ReadNextToken(false);
      Scanner.CheckTokenType(tptLeftBracket);
      // Takes the index text whole up to the bracket, so its inner syntax is left to
      // CalcIndexDefinition.
      Scanner.ReadToChar(u']');
      IndexText = Scanner.CurrentTokenString();
      Scanner.ReadNextToken(false);
      Scanner.CheckTokenType(tptRightBracket);
    };
    Side(LeftTableName, LeftIndexText);
    Scanner.ReadNextToken(false);
    Scanner.CheckTokenType(tptEqual);
    Side(RightTableName, RightIndexText);
    return 0;
  } catch (const EDozEngine& E) {
    // Scanner errors arrive as exceptions and become a result code here; texts read before the
    // error stay in the output strings.
    return FServices.SetLastError(E);
  }
}

int16_t TDozCatalog::ParseLink(const String& EquateJoin, TDozRltnIdx& LeftRltnIdx,
                               TDozRltnIdx& RightRltnIdx, std::unique_ptr<TDozSortDef>& LeftIndexDef,
                               std::unique_ptr<TDozSortDef>& RightIndexDef) {
  String LeftTable, RightTable, LeftText, RightText;
  if (int16_t R = SplitLink(EquateJoin, LeftTable, RightTable, LeftText, RightText); R < 0) return R;
  const auto Side = [&](const String& Table, const String& IndexText, TDozRltnIdx& Idx,
                        std::unique_ptr<TDozSortDef>& Def) -> int16_t {
    Idx = FindRltnIdx(Table);
    TDozRelation* R = GetRelation(Idx);
    // A table that is not open cannot give the link an index definition.
    if (R == nullptr) return RecordError(37, {Table});
    return R->CalcIndexDefinition(IndexText, false, Def);
  };
  // The left side is resolved first, so its error is the one reported when both are wrong. If only
  // the right side fails, the left outputs are already set and must be ignored.
  if (int16_t R = Side(LeftTable, LeftText, LeftRltnIdx, LeftIndexDef); R < 0) return R;
  return Side(RightTable, RightText, RightRltnIdx, RightIndexDef);
}

}  // namespace doz
