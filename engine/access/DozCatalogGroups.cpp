// DozCatalog: operations on groups of relations — read and write access taken and given back
// in one call, column and enumeration-value lookup, derived relation sets, chains.
#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/dwLocale.h"
#include "engine/storage/DozAliasRelation.h"

namespace doz {

// The vector is a list in the caller's order: a negative entry ends it and a 0 entry is passed
// over. With {3, 0, 7, -1}, relation 3 is taken, then 7, and the loop stops at the fourth entry.
// Without a negative entry it reads kMaxRltnIdx positions, so the vector must hold that many.
int16_t TDozCatalog::AcquireLocks(const TDozRltnIdxVector& Relations, bool Write) {
  int16_t Result = 0;
  for (int32_t Pos = 0; Pos < kMaxRltnIdx; ++Pos) {
    const TDozRltnIdx Idx = Relations[static_cast<size_t>(Pos)];
    if (Idx < 0) break;
    if (Idx == 0) continue;
    TDozRelation* R = GetRelation(Idx);
    // An index without a relation counts as a failed wait: error 17 is recorded and what was
    // already taken is given back.
    Result = R == nullptr ? RecordError(17, {}) : (Write ? R->WaitWrite() : R->WaitRead());
    if (Result >= 0) continue;
    // Give back what was taken, the latest first.
    for (int32_t Back = Pos - 1; Back >= 0; --Back) {
      // The walk goes by position, so a relation listed twice, and therefore waited for twice, is
      // also given back twice.
      TDozRelation* Taken = GetRelation(Relations[static_cast<size_t>(Back)]);
      if (Taken == nullptr) continue;
      if (Write)
        Taken->EndWrite();
      else
        Taken->EndRead();
    }
    return Result;
  }
  // This is the answer of the last wait, or 0 when the list named no relation. Success is any
  // value that is not negative.
  return Result;
}

int16_t TDozCatalog::AcquireReadLocks(const TDozRltnIdxVector& Relations) {
  return AcquireLocks(Relations, false);
}

int16_t TDozCatalog::AcquireWriteLocks(const TDozRltnIdxVector& Relations) {
  return AcquireLocks(Relations, true);
}

// Takes the same list as AcquireReadLocks and stops at the same negative entry. The results of
// EndRead are dropped and the answer is 0 in every case; EndReadFiles is the variant that reports
// a failure.
int16_t TDozCatalog::ReleaseReadLocks(const TDozRltnIdxVector& Relations) {
  for (TDozRltnIdx Idx : Relations) {
    if (Idx < 0) break;
    if (TDozRelation* R = GetRelation(Idx)) R->EndRead();
  }
  return 0;
}

int16_t TDozCatalog::ReleaseWriteLocks(const TDozRltnIdxVector& Relations) {
  for (TDozRltnIdx Idx : Relations) {
    if (Idx < 0) break;
    if (TDozRelation* R = GetRelation(Idx)) R->EndWrite();
  }
  return 0;
}

// Access is taken by ascending index, whatever order the caller had in mind. An empty set answers
// 0.
int16_t TDozCatalog::WaitFiles(const TDozRltnIdxSet& Relations, bool Write) {
  int16_t Result = 0;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    if (!RltnIdxInSet(Relations, I)) continue;
    TDozRelation* R = GetRelation(I);
    Result = R == nullptr ? RecordError(17, {}) : (Write ? R->WaitWrite() : R->WaitRead());
    if (Result >= 0) continue;
    // The set keeps no record of what was taken, so the way back tests membership again for each
    // lower index. With {2, 5, 9} and a failure at 9, it runs from 8 down to 1 and gives back 5,
    // then 2.
    for (TDozRltnIdx Back = static_cast<TDozRltnIdx>(I - 1); Back >= 1; --Back) {
      TDozRelation* Taken = RltnIdxInSet(Relations, Back) ? GetRelation(Back) : nullptr;
      if (Taken == nullptr) continue;
      if (Write)
        Taken->EndWrite();
      else
        Taken->EndRead();
    }
    return Result;
  }
  return Result;
}

int16_t TDozCatalog::WaitReadFiles(const TDozRltnIdxSet& Relations) { return WaitFiles(Relations, false); }
int16_t TDozCatalog::WaitWriteFiles(const TDozRltnIdxSet& Relations) { return WaitFiles(Relations, true); }

int16_t TDozCatalog::EndFiles(const TDozRltnIdxSet& Relations, bool Write) {
  // Every member gives its access back, also after a failure: stopping at the first one would
  // keep the later relations locked.
  int16_t First = 0;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    if (!RltnIdxInSet(Relations, I)) continue;
    TDozRelation* R = GetRelation(I);
    // A member whose relation is gone has nothing to give back and is no error here, unlike in
    // WaitFiles.
    if (R == nullptr) continue;
    const int16_t Result = Write ? R->EndWrite() : R->EndRead();
    // Results 0, -5, -7 answer -5: later failures do not replace the first.
    if (Result != 0 && First == 0) First = Result;
  }
  return First;
}

int16_t TDozCatalog::EndReadFiles(const TDozRltnIdxSet& Relations) { return EndFiles(Relations, false); }
int16_t TDozCatalog::EndWriteFiles(const TDozRltnIdxSet& Relations) { return EndFiles(Relations, true); }

// Without a dot, the lowest index in the set that has the column wins. RltnIdx and FieldNo are
// meaningful only after true, since a failed search may already have changed them.
bool TDozCatalog::FindField(const String& FieldName, const TDozRltnIdxSet& RltnIdxSet,
                            bool CaseSensitive, TDozRltnIdx& RltnIdx, int16_t& FieldNo) {
  const size_t Dot = FieldName.find(u'.');
  if (Dot == String::npos) {
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
      TDozRelation* R = RltnIdxInSet(RltnIdxSet, I) ? GetRelation(I) : nullptr;
      if (R == nullptr) continue;
      FieldNo = R->FindColumn(FieldName, CaseSensitive);
      if (FieldNo > 0) {
        RltnIdx = I;
        return true;
      }
    }
    return false;
  }
  // The first dot splits the name: "Orders.Total" looks for Total in Orders, and further dots stay
  // in the column part.
  RltnIdx = FindRltnIdx(FieldName.substr(0, Dot));
  // An open table outside the set is refused as well, and the other members are not searched
  // instead.
  if (RltnIdx == 0 || !RltnIdxInSet(RltnIdxSet, RltnIdx)) return false;
  FieldNo = GetRelation(RltnIdx)->FindColumn(FieldName.substr(Dot + 1), CaseSensitive);
  return FieldNo > 0;
}

// The primary relation is asked first, even when it is not in the allowed set, so its meaning of a
// name wins over the others. The rest follow by ascending index, and 0 is answered when no
// enumeration column knows the name.
int32_t TDozCatalog::GetEnumValue(const String& Name, const TDozRltnIdxSet& AllowedRltnIdxs,
                                  TDozRltnIdx PrimaryRltnIdx) {
  const auto Ask = [&](TDozRelation* R, int32_t& Value) {
    if (R == nullptr) return false;
    for (int16_t No = 1; No <= R->GetColumnCount(); ++No) {
      if (R->GetDataType(No) != kColumnTypeEnum) continue;
      const auto* Enum = dynamic_cast<const TDozEnumType*>(R->GetColumnDef(No)->DataType);
      if (Enum != nullptr && Enum->TryFindEnumValue(Name, Value)) return true;
    }
    return false;
  };
  int32_t Value = 0;
  if (PrimaryRltnIdx >= 1 && Ask(GetRelation(PrimaryRltnIdx), Value)) return Value;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (RltnIdxInSet(AllowedRltnIdxs, I) && Ask(GetRelation(I), Value)) return Value;
  return 0;
}

// Follows links one step only, because it walks the set passed in and adds to a copy. If 1 links
// to 2 and 2 links to 3, {1} gives {1, 2}.
TDozRltnIdxSet TDozCatalog::LinkedRltnSet(const TDozRltnIdxSet& RltnSet) {
  TDozRltnIdxSet Result = RltnSet;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    TDozRelation* R = RltnIdxInSet(RltnSet, I) ? GetRelation(I) : nullptr;
    if (R == nullptr) continue;
    for (int16_t No = 1; No <= R->GetColumnCount(); ++No) {
      if (R->GetDataType(No) != kColumnTypeLink) continue;
      auto* Adl = dynamic_cast<TDozAdlColumnDef*>(R->GetColumnDef(No));
      // A target of 0 names no relation and must stay out of the set.
      if (Adl != nullptr && Adl->LinkedRltnIdx != 0) IncludeRltnIdx(Result, Adl->LinkedRltnIdx);
    }
  }
  return Result;
}

// Adds the ancestors of each member except the topmost one.
TDozRltnIdxSet TDozCatalog::AllFiles(TDozAdlModel& AdlModel, const TDozRltnIdxSet& FW) {
  TDozRltnIdxSet Result = FW;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    if (!RltnIdxInSet(FW, I)) continue;
    // Bounded by the number of relations, so a damaged tree cannot loop.
    TDozRltnIdx R = AdlModel.GetParentRltnIdx(I);
    for (int Steps = 0; R > 0 && Steps < kMaxRltnIdx; ++Steps) {
      // An ancestor is added only if it has a parent itself. With 5 under 3 and 3 under 1, {5}
      // gives {3, 5}: 3 has parent 1, while 1 has none and is left out.
      if (AdlModel.GetParentRltnIdx(R) > 0) IncludeRltnIdx(Result, R);
      R = AdlModel.GetParentRltnIdx(R);
    }
  }
  return Result;
}

// The last entry to check is a, counted from 0 and included, so a = 2 needs 9 bytes. A chain that
// is too short fails.
bool TDozCatalog::TestChain(const TDirektChain& Chain, int16_t a) {
  for (int32_t I = 0; I <= a; ++I) {
    const size_t At = static_cast<size_t>(I) * 3;
    if (At + 3 > Chain.size()) return false;
    const int16_t Hdl = Chain[At];
    // The low byte comes first: bytes 2 and 1 give column 2 + 256 = 258.
    const int16_t ColumnNo = static_cast<int16_t>(Chain[At + 1] | (Chain[At + 2] << 8));
    // Chains hold handles of the process-wide table, not this catalog's indexes, so GetRelation of
    // the catalog would be the wrong lookup.
    TDozRelation* R = RelationList() != nullptr ? RelationList()->GetRelation(Hdl) : nullptr;
    if (R == nullptr || Hdl == 0 || ColumnNo == 0 || ColumnNo > R->GetColumnCount()) return false;
  }
  return true;
}

// Aliases are recognised by the address of their base relation, not by name. An index without a
// relation answers 0, as the loop then never starts.
int32_t TDozCatalog::CountVirtualRelations(TDozRltnIdx RltnIdx) {
  TDozRelation* Base = GetRelation(RltnIdx);
  int32_t Count = 0;
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx && Base != nullptr; ++I) {
    auto* Alias = dynamic_cast<TDozVirtualRelation*>(GetRelation(I));
    if (Alias != nullptr && &Alias->GetBaseRelation() == Base) ++Count;
  }
  return Count;
}

// The arguments are both tables, then both columns, while the text pairs them: Orders, Customers,
// CustNo, Id gives "Orders[CustNo]=Customers[Id]", the form SplitLink takes apart.
String TDozCatalog::ComposeLink(const String& LeftTableName, const String& RightTableName,
                                const String& LeftColumnName, const String& RightColumnName) {
  return Format(u"%s[%s]=%s[%s]", {LeftTableName, LeftColumnName, RightTableName, RightColumnName});
}

}  // namespace doz
