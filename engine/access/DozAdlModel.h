// DozAdlModel: the table-link model of a catalog. Given a primary relation, the catalog's open
// relations, the explicit joins declared between them (static links, "Left[index]=Right[index]")
// and the link and relation columns of the tables, Recalc computes for each relation the parent
// through which it is reached from the primary relation, how (join, link or back link) and
// which index serves the step. Cursors, query plans and the handle interface ask it for parents,
// link types and index definitions. Owns its static links.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozServices.h"

namespace doz {

class TDozCatalog;
class TDozRelation;

enum TDozAdlLinkType : uint8_t { ltNone, ltJoin, ltLink, ltBackLink };

// An explicit join between two relations of the catalog.
struct TDozStaticLink {
  uint8_t Available = 1;  // 1 while not yet used during a calculation
  TDozRltnIdx LeftRltnIdx = 0;
  TDozRltnIdx RightRltnIdx = 0;
  std::unique_ptr<TDozSortDef> LeftIndexDef;
  std::unique_ptr<TDozSortDef> RightIndexDef;
};

// Most static links of a model (part of the interface).
constexpr int32_t kMaxStaticLinks = 254;

class TDozAdlModel {
 public:
  explicit TDozAdlModel(TDozCatalog& Catalog);
  ~TDozAdlModel();
  TDozAdlModel(const TDozAdlModel&) = delete;
  TDozAdlModel& operator=(const TDozAdlModel&) = delete;

  TDozRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  const TDozRltnIdxSet& OuterRelations() const { return FShowFiles; }
  const TDozRltnIdxSet& ActiveRelations() const { return FActiveRelations; }
  uint16_t StaticLinkCount() const { return FLastLink; }

  // Store, then Recalc; its result.
  int16_t SetPrimaryRltnIdx(TDozRltnIdx RltnIdx);
  int16_t SetOuterRelations(const TDozRltnIdxSet& Set);

  // ---- static links ----
  // SetStaticLink(Text, false), counted as appended (released by ReleaseLinks).
  int16_t AppendStaticLink(const String& StaticLink);
  // Parses and checks the join text; unless Test, appends it and recalculates. 0, -99 (254
  // links in use), -146 (sides that do not match) or the parse error.
  int16_t SetStaticLink(const String& StaticLink, bool Test);
  void DeleteStaticLinks(TDozRltnIdx RltnIdx);
  // Frees every link whose relations are no longer registered in the catalog.
  void DropStaleLinks();
  void ClearStaticLinks();
  uint16_t MarkStaticLinks() const { return FAppender; }
  void ReleaseLinks(uint16_t M);
  void RemoveTemporaryStaticLinks();
  // 1-based; null / empty outside 1..count.
  TDozStaticLink* GetStaticLink(int32_t Index);
  String GetStaticLinkStr(int32_t Index);

  // ---- the link tree ----
  int16_t Recalc();
  TDozRltnIdx GetParentRltnIdx(TDozRltnIdx RltnIdx) const;
  TDozAdlLinkType GetLinkType(TDozRltnIdx RltnIdx) const;
  int16_t GetLinkData(TDozRltnIdx RltnIdx) const;
  TDozIndexNo GetOwnLinkIndexNo(TDozRltnIdx RltnIdx);
  std::unique_ptr<TDozSortDef> GetOwnLinkIndexVector(TDozRltnIdx RltnIdx);
  std::unique_ptr<TDozSortDef> GetParentLinkIndexVector(TDozRltnIdx RltnIdx);
  int16_t GetChildIndexDesc(TDozRltnIdx RltnIdx, TDozRltnIdx ParentRltnIdx, String& IndexText);
  int16_t GetParentIndexDesc(TDozRltnIdx RltnIdx, TDozRltnIdx ParentRltnIdx, String& IndexText);
  int16_t GetEquateJoinStr(TDozRltnIdx RltnIdx, TDozRltnIdx ParentRltnIdx, String& Text);

 private:
  struct TEntry {
    TDozRltnIdx ParentRltnIdx = 0;
    TDozAdlLinkType LinkType = ltNone;
    int16_t LinkData = 0;
  };
  struct TWork;  // the working sets of one calculation

  const TEntry* Entry(TDozRltnIdx RltnIdx) const;
  void Activate(TWork& W, TDozRltnIdx R);
  void Attach(TWork& W, TDozRltnIdx Child, TDozRltnIdx Parent, TDozAdlLinkType Type, int16_t Data);
  void JoinPass(TWork& W);
  bool TryJoin(TWork& W, TDozRltnIdx Child, TDozRltnIdx Parent, int32_t Link, bool ChildIsLeft);
  void RelationPass(TWork& W, TDozRltnIdx R);
  void BackLinkPass(TWork& W, TDozRltnIdx R);
  void LinkPass(TWork& W, bool WithActiveParents);
  void FreeLink(int32_t Position);
  bool IsVirtual(TDozRltnIdx RltnIdx) const;

  TDozCatalog& FCatalog;
  TDozRltnIdx FPrimaryRltnIdx = 0;
  TDozRltnIdxSet FShowFiles;
  std::vector<std::unique_ptr<TDozStaticLink>> FStaticLinks;  // positions 1..FLastLink at 0..
  uint16_t FLastLink = 0;
  uint16_t FAppender = 0;
  uint16_t FMarker = 0;
  std::vector<TEntry> FModel;  // relation index i at i - 1
  TDozRltnIdxSet FActiveRelations;
};

}  // namespace doz
