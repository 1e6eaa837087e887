/*
 * Delivers the rows of a query by nested loops over a tree whose leaves walk one table each and
 * whose inner nodes join two subtrees. The tree is built in postfix order on a stack, gets its
 * indexes and ranges, and must be reset before rows are fetched; resetting also prepares the
 * links. No row is copied out: the current row is wherever the shared accessors stand, which is
 * also where the conditions read their columns. When a condition rejects a row, the plan passes
 * the last table position it depended on back down as a cut, so that tables nested deeper are not
 * stepped in vain. Record lists, range keys and condition answers are remembered during a walk and
 * dropped when the plan is reset.
 */
#include "engine/sql/DozQueryExecutionPlan.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <typeinfo>

#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/DozRelation.h"

namespace doz {

namespace {

// The record number that goes with an upper link key, so that entries with equal columns sort at
// or below it whatever their record; the lower key is paired with record 1.
constexpr int32_t kHighestRecNo = 2147483647;

// A null definition stays null in the copy, because null is what the join nodes test to see that
// there is no link index.
std::unique_ptr<TDozSortDef> CopySortDef(const TDozSortDef* Def) {
  return Def != nullptr ? std::make_unique<TDozSortDef>(*Def) : nullptr;
}

std::unique_ptr<TDozLongIndexInfo> CopyKey(const TDozLongIndexInfo* Key) {
  return Key != nullptr ? std::make_unique<TDozLongIndexInfo>(*Key) : nullptr;
}

// The lowest or highest value of a column written into a scratch record.
void WriteExtreme(TDozRelation& Relation, uint8_t* Buffer, int16_t FieldNo, bool Highest) {
  const TDozColumnDef* Column = Relation.GetColumnDef(FieldNo);
  // An unknown column leaves the scratch record as it is.
  if (Column == nullptr) return;
  TDozDataValue Value;
  Column->DataType->GetKeyExtreme(Highest, Value);
  Relation.SetValue(Buffer, FieldNo, Value, *Column->DataType);
  Column->DataType->DoneValue(Value);
}

}  // namespace

// Needed where a link is stored with its sides exchanged: "A left outer join B" keeps the rows of
// A, and with B as the left operand that is a right outer join. The other join types treat both
// sides alike.
TDozJoinType MirrorJoinType(TDozJoinType JoinType) {
  switch (JoinType) {
    case tjtLeftOuterJoin:
      return tjtRightOuterJoin;
    case tjtRightOuterJoin:
      return tjtLeftOuterJoin;
    default:
      return JoinType;
  }
}

// ======== TDozQueryExecNode ========

void TDozQueryExecNode::SwitchMode(TDozQueryBrowseMode Mode) {
  // The mode is set before anything else because Reset, called below for the outer phase, decides
  // by it how to walk.
  FBrowseMode = Mode;
  if (Mode == qbmLog) {
    // The log of matched rows starts empty with each walk; a mark left from an earlier one would
    // hide a row that is unmatched this time. The outer phase must not clear it, since it reads
    // those marks.
    ForgetVisited();
    FRowNo = 0;
  } else if (Mode == qbmOuter) {
    Reset();
    FRowNo = 0;
  }
}

// ======== TDozQueryRelationNode ========

TDozQueryRelationNode::TDozQueryRelationNode(TDozQueryExecutionPlan* Plan, TDozAccessor& Accessor)
    : TDozQueryExecNode(Plan), FAccessor(Accessor) {}

// The copy owns duplicates of the keys and the link definition but refers to the same accessor, so
// two plans walked in turn move the same current record.
std::unique_ptr<TDozQueryExecNode> TDozQueryRelationNode::Clone(
    TDozQueryExecutionPlan* Plan) const {
  auto Copy = std::make_unique<TDozQueryRelationNode>(Plan, FAccessor);
  Copy->FIndexNo = FIndexNo;
  Copy->FFirstIndexInfo = CopyKey(FFirstIndexInfo.get());
  Copy->FLastIndexInfo = CopyKey(FLastIndexInfo.get());
  Copy->FLinkRltnIdx = FLinkRltnIdx;
  Copy->FLinkIndexDef = CopySortDef(FLinkIndexDef.get());
  return Copy;
}

String TDozQueryRelationNode::GetExpressionText() const {
  String Text = FAccessor.Relation().Name();
  // The index is named from the accessor's present access, not from the index chosen for this
  // node, so the text can differ before and after a reset.
  if (FAccessor.AccessType() == tatIndex)
    Text += u"(" +
            FAccessor.Relation().GetIndexSpecification(FAccessor.CurrentIndexNo(), true, false, 0,
                                                       false) +
            u")";
  return Text;
}

TDozQueryRelationNode* TDozQueryRelationNode::FindRelation(TDozRltnIdx RltnIdx) {
  return RltnIdx == this->RltnIdx() ? this : nullptr;
}

// Answers 0 when nothing stands in the way and -1 when the chosen index cannot be opened. A
// negative index number means no index is chosen, so there is nothing to open.
int16_t TDozQueryRelationNode::CheckIndexesOpen() {
  if (FIndexNo >= 0 && !FAccessor.Relation().CheckIndexOpen(FIndexNo, true)) return -1;
  return 0;
}

// Idx goes on counting past the end of the vector while the write is suppressed, so an oversized
// tree cannot write outside it.
void TDozQueryRelationNode::GetRltnIdxVector(TDozRltnIdxVector& RltnIdxs, int& Idx) const {
  if (Idx >= 0 && Idx < kMaxRltnIdx) RltnIdxs[static_cast<size_t>(Idx)] = RltnIdx();
  ++Idx;
}

int32_t TDozQueryRelationNode::CalcRltnVectorIdx(int32_t RltnCountLeft) {
  FRltnVectorIdx = RltnCountLeft;
  return RltnCountLeft;
}

// The call is sent to the whole tree, and nodes of other relations ignore it. The link definition
// is copied, so the caller keeps its own.
void TDozQueryRelationNode::DefineLink(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                       TDozRltnIdx LinkRltnIdx,
                                       const TDozSortDef* LinkIndexVector) {
  if (RltnIdx != this->RltnIdx()) return;
  FIndexNo = IndexNo;
  FLinkRltnIdx = LinkRltnIdx;
  FLinkIndexDef = CopySortDef(LinkIndexVector);
}

bool TDozQueryRelationNode::SetFixedRecord(TDozRltnIdx RltnIdx, int32_t RecNo) {
  if (RltnIdx != this->RltnIdx()) return false;
  FFixedRecNo = RecNo;
  return true;
}

bool TDozQueryRelationNode::SetFilter(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                      const TDozLongIndexInfo* FirstIndexInfo,
                                      const TDozLongIndexInfo* LastIndexInfo) {
  // The first index given to a relation stays: a later filter or range is refused once FIndexNo is
  // set. Callers must therefore offer the best choice first.
  if (RltnIdx != this->RltnIdx() || FIndexNo >= 0) return false;
  FIndexNo = IndexNo;
  FFirstIndexInfo = CopyKey(FirstIndexInfo);
  FLastIndexInfo = CopyKey(LastIndexInfo);
  return true;
}

bool TDozQueryRelationNode::SetIndexRange(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                          TDozExpressionArray& Expressions) {
  if (RltnIdx != this->RltnIdx() || FIndexNo >= 0) return false;
  FIndexNo = IndexNo;
  FExpressions.clear();
  // The expressions are moved, which leaves null entries in the caller's array. A refusal above
  // returns before this, so the array is still whole when the next node is tried.
  for (std::unique_ptr<TDozExpression>& E : Expressions) FExpressions.push_back(std::move(E));
  return true;
}

// Unlike the filter and range setters, this replaces an index that was set before.
bool TDozQueryRelationNode::SetIndex(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo) {
  if (RltnIdx != this->RltnIdx()) return false;
  FIndexNo = IndexNo;
  return true;
}

// Parks the relation on an empty row. Record access without a range is set first and the row is
// emptied last, because FindNext takes record number 0 as "nothing more" until the next Reset.
void TDozQueryRelationNode::ToBot() {
  FReplay = nullptr;
  EndRangeRecording(false);
  FAccessor.SetAccess(tatRecordNo, -1, false);
  FAccessor.ToBoT();
  ClearRow();
}

void TDozQueryRelationNode::ClearRow() { FAccessor.InitMissingRecord(); }

void TDozQueryRelationNode::ForgetVisited() {
  if (FVisitedRows == nullptr)
    FVisitedRows = std::make_unique<TDozBitArray>(kVisitedBitsStart, true);
  else
    FVisitedRows->Clear();
}

void TDozQueryRelationNode::MarkRowVisited() {
  // For a relation the row number is the record number, and record 1 is bit 0. FindNext tests the
  // same offset in the outer phase, so the two must change together.
  if (FRowNo <= 0) return;
  if (FVisitedRows == nullptr) FVisitedRows = std::make_unique<TDozBitArray>(kVisitedBitsStart, true);
  FVisitedRows->SetBit(FRowNo - 1);
}

// Computes the key range from the linked relation's current row. The link columns are copied into
// a scratch record of this relation, the remaining index levels are filled with their extremes,
// and a key is taken from each version. With an index on (number, day) and a linked number of 7,
// the range runs from (7, lowest day, record 1) to (7, highest day, highest record). The linked
// relation must already stand on its row.
void TDozQueryRelationNode::SetLinkRange() {
  TDozRelation& Relation = FAccessor.Relation();
  Relation.CheckIndexOpen(FIndexNo);
  const TDozSortDef& IndexDef = *Relation.GetIndexFile(FIndexNo)->IndexDef();
  TDozAccessor* Linked = FQueryExecPlan->GetAccessor(FLinkRltnIdx);
  std::vector<uint8_t> Buffer(static_cast<size_t>(Relation.RecordSize()));
  const int32_t LinkLevels = FLinkIndexDef != nullptr ? FLinkIndexDef->LevelCount : 0;
  int32_t Copied = 0;
  bool Matched = Linked != nullptr;
  // The levels are paired by position, up to the shorter of the two definitions. Index levels
  // beyond the link stay open and are filled below.
  for (; Matched && Copied < IndexDef.LevelCount && Copied < LinkLevels; ++Copied) {
    const int16_t From = FLinkIndexDef->Items[static_cast<size_t>(Copied)].FieldNo;
    const TDozDataType* Type = Linked->GetDataType(From);
    if (Type == nullptr) {
      Matched = false;
      break;
    }
    TDozDataValue Value;
    int16_t Result = Linked->GetValue(From, Value, *Type);
    if (Result >= 0)
      Result = Relation.SetValue(Buffer.data(), IndexDef.Items[static_cast<size_t>(Copied)].FieldNo,
                                 Value, *Type);
    Type->DoneValue(Value);
    // A value that cannot be read or stored in this column can equal no record here, so the range
    // is made empty instead of being left wide.
    if (Result < 0) Matched = false;
  }
  // Without a match the first level is left the same in both keys, so the lower key sorts before
  // the upper one, and exchanging them below gives an empty range. With no link levels at all
  // Copied is 0, and the whole index is in range.
  const int32_t Rest = Matched ? Copied : 1;
  auto Fill = [&](bool Highest) {
    for (int32_t I = Rest; I < IndexDef.LevelCount; ++I) {
      const TDozSortLevel& Level = IndexDef.Items[static_cast<size_t>(I)];
      // On a descending level the highest value comes first in the index. The lower key therefore
      // needs the highest value there: false != true asks for the highest.
      WriteExtreme(Relation, Buffer.data(), Level.FieldNo, Highest != Level.Descending);
    }
  };
  Fill(false);
  FFirstIndexInfo = std::make_unique<TDozLongIndexInfo>();
  CheckEngineResult(Relation.CalcIndexInfo(Buffer.data(), IndexDef, 1, *FFirstIndexInfo));
  Fill(true);
  FLastIndexInfo = std::make_unique<TDozLongIndexInfo>();
  CheckEngineResult(Relation.CalcIndexInfo(Buffer.data(), IndexDef, kHighestRecNo, *FLastIndexInfo));
  // The range applies to the accessor's current index, so Reset has to select that index before it
  // calls this.
  if (FAccessor.AccessType() == tatIndex && FAccessor.CurrentIndexNo() == FIndexNo) {
    if (Matched)
      FAccessor.SetRange(FIndexNo, FFirstIndexInfo.get(), FLastIndexInfo.get());
    else
      FAccessor.SetRange(FIndexNo, FLastIndexInfo.get(), FFirstIndexInfo.get());
  }
}

// Calculates both end keys from the range expressions and the rows they read at this moment. False
// means that this row gives no usable range; the caller then walks the whole index, and the
// conditions still sort the rows out.
bool TDozQueryRelationNode::CalcExpressionRange() {
  TDozRelation& Relation = FAccessor.Relation();
  // Zeroed first, so that equal keys are equal bytes (they key the remembered ranges).
  if (FFirstIndexInfo == nullptr) FFirstIndexInfo = std::make_unique<TDozLongIndexInfo>();
  if (FLastIndexInfo == nullptr) FLastIndexInfo = std::make_unique<TDozLongIndexInfo>();
  const int32_t Size = RangeKeySize();
  FFirstIndexInfo->DateiVerweis = 0;
  // The same length is cleared here as Reset later compares and copies. Bytes left over from a
  // longer earlier key would make equal ranges look different.
  ClearIndexInfoKey(FFirstIndexInfo.get(), Size);
  FLastIndexInfo->DateiVerweis = 0;
  ClearIndexInfoKey(FLastIndexInfo.get(), Size);
  try {
    // Both calls use the same expressions; only the record number constant tells which end of the
    // range is wanted.
    TDozSqlCondition::CalculateIndexInfo(Relation, FIndexNo, false, kLowerKeyRecNo, FExpressions,
                                         *FFirstIndexInfo);
    TDozSqlCondition::CalculateIndexInfo(Relation, FIndexNo, false, kUpperKeyRecNo, FExpressions,
                                         *FLastIndexInfo);
  } catch (const EDozEngine&) {
    const bool Constant = std::all_of(
        FExpressions.begin(), FExpressions.end(),
        [](const std::unique_ptr<TDozExpression>& E) { return E == nullptr || E->IsConstant(); });
    // An error in an expression that reads no row would come back at every reset, so it is raised.
    // An error that comes from one row's values only costs that row its range.
    if (Constant) throw;
    return false;
  }
  return true;
}

void TDozQueryRelationNode::SetExpressionRange() {
  if (!CalcExpressionRange()) return;
  FAccessor.SetRange(FIndexNo, FFirstIndexInfo.get(), FLastIndexInfo.get());
  // The flag says that the range alone bounds the walk. A fixed record or an accessor filter walks
  // differently, and the plan must then not conclude from the range that its condition holds.
  FExpressionRangeSet = FFixedRecNo <= 0 && !FAccessor.IsFiltered();
}

int32_t TDozQueryRelationNode::RangeKeySize() const {
  TDozRelation& Relation = FAccessor.Relation();
  Relation.CheckIndexOpen(FIndexNo);
  // This length counts for one key; a remembered range key is two of them end to end, lower then
  // upper. At least four bytes are taken, however short the index definition is.
  return std::max<int32_t>(Relation.GetIndexFile(FIndexNo)->IndexDef()->Size(), 4);
}

bool TDozQueryRelationNode::CanRememberRanges() const {
  // A fixed record, an accessor filter or the unmatched-row phase walk otherwise than the range.
  return FFixedRecNo <= 0 && FBrowseMode != qbmOuter && !FAccessor.IsFiltered() &&
         !FExpressions.empty() && FIndexNo >= 0;
}

namespace {
// Bounded, so that a join over many distinct keys does not hold its whole inner side.
constexpr size_t kMaxRangeKeys = 65536;
// That is 1048576 record numbers. It limits the sum over the remembered ranges, and separately the
// length of one range collected in file order.
constexpr size_t kMaxRangeRecords = size_t{1} << 20;
}  // namespace

// Gathers the raw bytes of the columns the range is computed from, as a cheap key that spares
// calculating the index keys again. It works only while every expression is a plain unsigned
// column of another relation: then equal bytes give equal keys. The columns have fixed sizes and
// keep their order, so the bytes need no separators.
bool TDozQueryRelationNode::BoundFieldBytes(std::string& Bytes) {
  Bytes.clear();
  for (const std::unique_ptr<TDozExpression>& E : FExpressions) {
    // An absent expression adds nothing, and which ones are absent does not change between two
    // resets.
    if (E == nullptr) continue;
    if (!E->IsColumnName()) return false;
    const auto* Factor = dynamic_cast<const TDozSimpleFactor*>(E->SingleFactor());
    if (Factor == nullptr || Factor->Sign() != sfsNone || Factor->Accessor() == nullptr ||
        Factor->Accessor() == &FAccessor)
      return false;
    TDozAccessor& Source = *Factor->Accessor();
    const TDozColumnDef* Column = Source.Relation().GetColumnDef(Factor->FieldNo());
    // An unknown column is treated like a long one, so the bytes are refused and the keys are
    // calculated.
    const int16_t Type = Column != nullptr ? Column->ColumnType() : kColumnTypeMemo;
    // A long value lives outside the record.
    if (Type == kColumnTypeMemo || Type == kColumnTypeBlob || Type == kColumnTypeWideMemo) return false;
    const uint8_t* Record = Source.GetRecordPtr();
    if (Record == nullptr) return false;
    Bytes.append(reinterpret_cast<const char*>(Record + Column->Position),
                 static_cast<size_t>(Column->Size));
  }
  // With no column read there is nothing to tell two rows apart by.
  return !Bytes.empty();
}

// Complete must be true only when the walk reached its end. A list from a walk cut short would
// lose records at every later replay. A range that would exceed the limit is skipped, but smaller
// ones can still be kept: with 1048570 numbers held, 10 more are refused and 6 fit.
void TDozQueryRelationNode::EndRangeRecording(bool Complete) {
  if (Complete && FRecordingRange && FRangeRecords.size() < kMaxRangeKeys &&
      FRangeRecordsHeld + FRecording.size() <= kMaxRangeRecords) {
    FRangeRecordsHeld += FRecording.size();
    FRangeRecords.emplace(FRangeKey, FRecording);
  }
  FRecordingRange = false;
  FRecording.clear();
}

// Runs before each walk of the plan, since records and parameters may have changed since the last
// one. The replay pointer is cleared along with the lists because it points into one of them.
void TDozQueryRelationNode::Initialize() {
  FReadCount = 0;
  FRangeRecords.clear();
  FRangeRecordsHeld = 0;
  FRangeKeysByBounds.clear();
  FReplay = nullptr;
  FRecordingRange = false;
  FRecording.clear();
}

// Chooses how the next walk gets its records: in plain record order for the outer phase, from a
// remembered or file-ordered list, or through the accessor with a range from expressions, fixed
// keys or a link. As the right side of a join this runs once or more for each left row, which is
// why the range results are worth keeping.
void TDozQueryRelationNode::Reset() {
  // A fresh walk: no row delivered yet, so a parent join starts with a new left row.
  FRowNo = 0;
  FReplay = nullptr;
  FExpressionRangeSet = false;
  // A walk that is abandoned here was not finished, so its list is thrown away.
  EndRangeRecording(false);
  FAccessor.ToBoT();
  if (FBrowseMode == qbmOuter) {
    // Unmatched rows may lie outside the last range, so this phase goes over the whole relation
    // and relies on the visited marks.
    FAccessor.SetAccess(tatRecordNo, -1, false);
    return;
  }
  if (CanRememberRanges()) {
    // The lookup has two steps: column bytes lead to the index keys, and the keys lead to the
    // record numbers. When a left row repeats a value seen before, say 7, both steps hit and the
    // index is not touched at all.
    const bool Raw = BoundFieldBytes(FBoundBytes);
    const auto Known = Raw ? FRangeKeysByBounds.find(FBoundBytes) : FRangeKeysByBounds.end();
    const bool KnownKeys = Known != FRangeKeysByBounds.end();
    // When the keys cannot be calculated for this row, nothing below is remembered and the whole
    // index is walked.
    const bool Keyed = KnownKeys || CalcExpressionRange();
    if (KnownKeys) {
      FRangeKey = Known->second;
    } else if (Keyed) {
      const size_t KeySize = static_cast<size_t>(RangeKeySize());
      // Lower and upper key are joined into one string. The code below splits it again in the
      // middle, so both parts must have the same length.
      FRangeKey.assign(reinterpret_cast<const char*>(FFirstIndexInfo.get()), KeySize);
      FRangeKey.append(reinterpret_cast<const char*>(FLastIndexInfo.get()), KeySize);
      if (Raw && FRangeKeysByBounds.size() < kMaxRangeKeys)
        FRangeKeysByBounds.emplace(FBoundBytes, FRangeKey);
    }
    if (Keyed) {
      FExpressionRangeSet = true;
      // Different column bytes can lead to the same keys, so this can hit even when the first
      // lookup missed.
      if (auto Found = FRangeRecords.find(FRangeKey); Found != FRangeRecords.end()) {
        // Delivered by record number: record order needs no key per record.
        FReplay = &Found->second;
        FReplayPos = 0;
        if (FAccessor.AccessType() != tatRecordNo) FAccessor.SetAccess(tatRecordNo, -1, false);
        FAccessor.ToBoT();
        return;
      }
      if (KnownKeys) {
        // The keys as they were computed from these bytes.
        const size_t KeySize = FRangeKey.size() / 2;
        // On this path the calculation was skipped, and the two key buffers still hold the range
        // of some earlier row. They are restored before the index is searched with them.
        std::memcpy(FFirstIndexInfo.get(), FRangeKey.data(), KeySize);
        std::memcpy(FLastIndexInfo.get(), FRangeKey.data() + KeySize, KeySize);
      }
      // Leaving the index order is allowed only if the caller needs no order, and it is done only
      // for a single relation, whose list is read through once.
      if (FQueryExecPlan->RowOrderFree() && FQueryExecPlan->RltnIdxCount() == 1 &&
          CollectRangeInFileOrder()) {
        FReplay = &FFileOrderRange;
        FReplayPos = 0;
        if (FAccessor.AccessType() != tatRecordNo) FAccessor.SetAccess(tatRecordNo, -1, false);
        FAccessor.ToBoT();
        return;
      }
      // FindNext now notes each record number it delivers, and the list is kept under FRangeKey
      // when the walk reaches its end.
      FRecordingRange = true;
    }
    FAccessor.SetAccess(tatIndex, FIndexNo, false);
    // The range is set after the access, since it belongs to the index just selected, and before
    // the accessor is put back to its start.
    if (Keyed) FAccessor.SetRange(FIndexNo, FFirstIndexInfo.get(), FLastIndexInfo.get());
    FAccessor.ToBoT();
    return;
  }
  // Here -1 asks for record order; a lower number leaves the accessor's access as it was set
  // elsewhere.
  if (FIndexNo >= 0)
    FAccessor.SetAccess(tatIndex, FIndexNo, false);
  else if (FIndexNo == -1)
    FAccessor.SetAccess(tatRecordNo, -1, false);
  // Three sources of a range exclude each other in this order: expressions, then the fixed keys of
  // a filter if no link is set, then the link to another relation's current row.
  if (!FExpressions.empty()) {
    SetExpressionRange();
  } else if (FLinkRltnIdx == 0) {
    if (FFirstIndexInfo != nullptr && FIndexNo >= 0)
      FAccessor.SetRange(FIndexNo, FFirstIndexInfo.get(), FLastIndexInfo.get());
  } else if (FIndexNo >= 0) {
    SetLinkRange();
  }
  FAccessor.ToBoT();
}

// Collects the record numbers of the current range and puts them in ascending order, so the
// records are fetched in file order instead of jumping about in key order. False means that the
// caller should walk the index as usual.
bool TDozQueryRelationNode::CollectRangeInFileOrder() {
  TDozRelation& Relation = FAccessor.Relation();
  const TDozSortDef* Def = Relation.GetIndexFile(FIndexNo)->IndexDef();
  if (Def == nullptr) return false;
  FFileOrderRange.clear();
  // The index is searched as the accessor's range walk searches it: from the first entry at or
  // after the lower key, on while the upper key is not below the entry.
  auto Entry = std::make_unique<TDozLongIndexInfo>();
  std::memcpy(Entry.get(), FFirstIndexInfo.get(), sizeof(TDozLongIndexInfo));
  bool Unique = true;
  const int16_t Found =
      Relation.FindSortInfo(static_cast<uint8_t>(FIndexNo), *FFirstIndexInfo, *Entry);
  for (bool Have = Found > 0; Have; Have = Relation.FindNextIndexInfo(FIndexNo, *Entry) == 0) {
    if (Relation.IndexLess(*FLastIndexInfo, *Entry, 0, Unique, *Def)) break;
    // A range this large is not held in memory. The partial list is emptied, and the index walk
    // starts afresh.
    if (FFileOrderRange.size() >= kMaxRangeRecords) {
      FFileOrderRange.clear();
      return false;
    }
    FFileOrderRange.push_back(Entry->DateiVerweis);
  }
  // Record numbers are unique: where they lie close together, a bit per number orders them in
  // one pass instead of a sort.
  int32_t Highest = 0;
  for (const int32_t RecNo : FFileOrderRange) Highest = std::max(Highest, RecNo);
  // The bit field costs one word for 64 record numbers. With 500 records and a highest number of
  // 64000 it takes 1000 words, below the limit of 1524, and is used; with a highest number of
  // 1000000 it would take 15625, so the list is sorted. Negative numbers have no bit and are
  // sorted too.
  if (Highest / 64 > static_cast<int32_t>(FFileOrderRange.size()) + 1024 ||
      std::any_of(FFileOrderRange.begin(), FFileOrderRange.end(), [](int32_t R) { return R < 0; })) {
    std::sort(FFileOrderRange.begin(), FFileOrderRange.end());
    return true;
  }
  // Record 130 sets bit 2 of word 2, because 2 * 64 + 2 = 130. Reading back goes word by word and
  // takes the lowest set bit each time, which W &= W - 1 then clears, so the numbers come out
  // ascending. An empty range leaves one zero word and yields nothing.
  std::vector<uint64_t> Bits(static_cast<size_t>(Highest) / 64 + 1, 0);
  for (const int32_t RecNo : FFileOrderRange) Bits[static_cast<size_t>(RecNo) / 64] |= uint64_t{1} << (RecNo % 64);
  FFileOrderRange.clear();
  for (size_t Word = 0; Word < Bits.size(); ++Word)
    for (uint64_t W = Bits[Word]; W != 0; W &= W - 1)
      FFileOrderRange.push_back(static_cast<int32_t>(Word * 64 + static_cast<size_t>(__builtin_ctzll(W))));
  return true;
}

// Moves to the next record of the walk Reset has prepared. Failure means that there are no more
// records for now; an error is stored in the plan and ends the query.
TDozQueryFindResult TDozQueryRelationNode::FindNext(int32_t CutRltnPos) {
  if (FFixedRecNo > 0) {
    // A fixed record is delivered once: when the accessor already stands on it, the walk is over.
    // This is decided before the cut is looked at.
    if (FAccessor.RecordNo() == FFixedRecNo) return tqfFailure;
    if (FAccessor.GotoRecord(FFixedRecNo) != 0) return tqfFailure;
    FRowNo = FFixedRecNo;
    return tqfSuccess;
  }
  // A relation placed after the cut had no part in the rejection, so its other records would be
  // rejected as well. It gives up without moving, and the join above steps the relation further
  // left. The recording is dropped because the range was not read to its end.
  if (CutRltnPos < FRltnVectorIdx) {
    EndRangeRecording(false);
    return tqfFailure;
  }
  // An empty row stands for "no record" until the next reset.
  if (FAccessor.RecordNo() == 0) {
    EndRangeRecording(false);
    return tqfFailure;
  }
  if (FReplay != nullptr) {
    if (FReplayPos >= FReplay->size()) return tqfFailure;
    // The position moves on before the record is fetched. The numbers come from an earlier pass
    // over the same range, so no key is compared here.
    const int32_t RecNo = (*FReplay)[FReplayPos++];
    int16_t Result = FAccessor.GotoRecord(RecNo);
    if (Result == 0) Result = FAccessor.EnsureRecBuf();
    if (Result == 0) {
      FRowNo = RecNo;
      ++FReadCount;
      return tqfSuccess;
    }
    FQueryExecPlan->SetLastError(Result);
    return tqfError;
  }
  int16_t Result = FAccessor.Next();
  if (FBrowseMode == qbmOuter)
    while (Result == 0 && IsVisited(FAccessor.RecordNo() - 1)) Result = FAccessor.Next();
  // A record that cannot be read ends the plan with its error, never as a row of stale bytes.
  if (Result == 0) Result = FAccessor.EnsureRecBuf();
  if (Result == 0) {
    FRowNo = FAccessor.RecordNo();
    ++FReadCount;
    if (FRecordingRange) FRecording.push_back(FRowNo);
    return tqfSuccess;
  }
  // The result -19 is handled as the regular end of the walk, and only then is the recorded list
  // complete. Any other failure discards it and is reported as an error.
  EndRangeRecording(Result == -19);
  if (Result == -19) return tqfFailure;
  FQueryExecPlan->SetLastError(Result);
  return tqfError;
}

// ======== TDozQueryOperatorNode ========

TDozQueryOperatorNode::TDozQueryOperatorNode(TDozQueryExecutionPlan* Plan,
                                             std::unique_ptr<TDozQueryExecNode> Left,
                                             TDozJoinType Operator,
                                             std::unique_ptr<TDozQueryExecNode> Right)
    : TDozQueryExecNode(Plan),
      FLeftOperand(std::move(Left)),
      FOperator(Operator),
      FRightOperand(std::move(Right)) {}

// The sides must be given in operand order, left first, because DefineLinks has the right relation
// read its keys from the left one's row.
void TDozQueryOperatorNode::StoreLink(TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx,
                                      const TDozSortDef* LeftIndexVector,
                                      const TDozSortDef* RightIndexVector) {
  FLeftRltnIdx = LeftRltnIdx;
  FRightRltnIdx = RightRltnIdx;
  FLeftIndexDef = CopySortDef(LeftIndexVector);
  FRightIndexDef = CopySortDef(RightIndexVector);
}

std::unique_ptr<TDozQueryExecNode> TDozQueryOperatorNode::Clone(
    TDozQueryExecutionPlan* Plan) const {
  // The operands are cloned for the new plan as well; their links look up accessors through the
  // plan they belong to.
  auto Copy = std::make_unique<TDozQueryOperatorNode>(Plan, FLeftOperand->Clone(Plan), FOperator,
                                                      FRightOperand->Clone(Plan));
  Copy->StoreLink(FLeftRltnIdx, FRightRltnIdx, FLeftIndexDef.get(), FRightIndexDef.get());
  return Copy;
}

String TDozQueryOperatorNode::GetExpressionText() const {
  String Text = FLeftOperand->GetExpressionText();
  const char16_t* Mark = nullptr;
  switch (FOperator) {
    case tjtInnerJoin:
      Mark = u"IJ";
      break;
    case tjtLeftOuterJoin:
      Mark = u"LJ";
      break;
    case tjtRightOuterJoin:
      Mark = u"RJ";
      break;
    case tjtFullOuterJoin:
      Mark = u"FJ";
      break;
    default:
      break;
  }
  // A left join of Orders and Items reads "Orders", a line break and "LJ Items". A cross join has
  // no mark.
  if (Mark != nullptr) Text += String(u"\r\n") + Mark + u" ";
  return Text + FRightOperand->GetExpressionText();
}

TDozQueryRelationNode* TDozQueryOperatorNode::FindRelation(TDozRltnIdx RltnIdx) {
  TDozQueryRelationNode* Found = FLeftOperand->FindRelation(RltnIdx);
  return Found != nullptr ? Found : FRightOperand->FindRelation(RltnIdx);
}

int16_t TDozQueryOperatorNode::CheckIndexesOpen() {
  const int16_t Left = FLeftOperand->CheckIndexesOpen();
  return Left != 0 ? Left : FRightOperand->CheckIndexesOpen();
}

// Left before right is also the order in which CalcRltnVectorIdx numbers the leaves. A cut is a
// position in this order, so both walks must visit the operands alike.
void TDozQueryOperatorNode::GetRltnIdxVector(TDozRltnIdxVector& RltnIdxs, int& Idx) const {
  FLeftOperand->GetRltnIdxVector(RltnIdxs, Idx);
  FRightOperand->GetRltnIdxVector(RltnIdxs, Idx);
}

// Gives the leaves their positions and returns the last one used. For ((A, B), C) starting at 0, A
// gets 0 and B gets 1, the inner join returns 1, and C gets 2. The first position is kept too, to
// tell whether a cut lies before this join.
int32_t TDozQueryOperatorNode::CalcRltnVectorIdx(int32_t RltnCountLeft) {
  FFirstRltnVectorIdx = RltnCountLeft;
  const int32_t Left = FLeftOperand->CalcRltnVectorIdx(RltnCountLeft);
  FRltnVectorIdx = FRightOperand->CalcRltnVectorIdx(Left + 1);
  return FRltnVectorIdx;
}

void TDozQueryOperatorNode::DefineLink(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                       TDozRltnIdx LinkRltnIdx,
                                       const TDozSortDef* LinkIndexVector) {
  FLeftOperand->DefineLink(RltnIdx, IndexNo, LinkRltnIdx, LinkIndexVector);
  FRightOperand->DefineLink(RltnIdx, IndexNo, LinkRltnIdx, LinkIndexVector);
}

bool TDozQueryOperatorNode::HasLink(TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx) const {
  // A link counts whichever way round it is asked for; relation number 0 stands for no link.
  if (FOperator != tjtCrossJoin && FLeftRltnIdx != 0 &&
      ((FLeftRltnIdx == LeftRltnIdx && FRightRltnIdx == RightRltnIdx) ||
       (FLeftRltnIdx == RightRltnIdx && FRightRltnIdx == LeftRltnIdx)))
    return true;
  return FLeftOperand->HasLink(LeftRltnIdx, RightRltnIdx) ||
         FRightOperand->HasLink(LeftRltnIdx, RightRltnIdx);
}

// Turns a cross join into a join with a link. The operands are asked first, so the link ends up at
// the deepest cross join that has the two relations on different sides; a join that already has a
// type is left alone.
bool TDozQueryOperatorNode::SetLink(TDozJoinType Operator, TDozRltnIdx LeftRltnIdx,
                                    TDozRltnIdx RightRltnIdx, const TDozSortDef* LeftIndexVector,
                                    const TDozSortDef* RightIndexVector) {
  if (FLeftOperand->SetLink(Operator, LeftRltnIdx, RightRltnIdx, LeftIndexVector,
                            RightIndexVector) ||
      FRightOperand->SetLink(Operator, LeftRltnIdx, RightRltnIdx, LeftIndexVector,
                             RightIndexVector))
    return true;
  if (FOperator != tjtCrossJoin) return false;
  if (FLeftOperand->FindRelation(LeftRltnIdx) && FRightOperand->FindRelation(RightRltnIdx)) {
    FOperator = Operator;
    StoreLink(LeftRltnIdx, RightRltnIdx, LeftIndexVector, RightIndexVector);
    return true;
  }
  if (FLeftOperand->FindRelation(RightRltnIdx) && FRightOperand->FindRelation(LeftRltnIdx)) {
    // The relations lie the other way round than asked, so the join type and both sides of the
    // link are exchanged together; changing one alone would keep the rows of the wrong side.
    FOperator = MirrorJoinType(Operator);
    StoreLink(RightRltnIdx, LeftRltnIdx, RightIndexVector, LeftIndexVector);
    return true;
  }
  return false;
}

bool TDozQueryOperatorNode::SetFixedRecord(TDozRltnIdx RltnIdx, int32_t RecNo) {
  return FLeftOperand->SetFixedRecord(RltnIdx, RecNo) ||
         FRightOperand->SetFixedRecord(RltnIdx, RecNo);
}

bool TDozQueryOperatorNode::SetFilter(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                      const TDozLongIndexInfo* FirstIndexInfo,
                                      const TDozLongIndexInfo* LastIndexInfo) {
  return FLeftOperand->SetFilter(RltnIdx, IndexNo, FirstIndexInfo, LastIndexInfo) ||
         FRightOperand->SetFilter(RltnIdx, IndexNo, FirstIndexInfo, LastIndexInfo);
}

bool TDozQueryOperatorNode::SetIndexRange(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                          TDozExpressionArray& Expressions) {
  // The right operand is tried only if the left one refuses, and a refusal moves nothing, so the
  // expressions are still there for it.
  return FLeftOperand->SetIndexRange(RltnIdx, IndexNo, Expressions) ||
         FRightOperand->SetIndexRange(RltnIdx, IndexNo, Expressions);
}

bool TDozQueryOperatorNode::SetIndex(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo) {
  return FLeftOperand->SetIndex(RltnIdx, IndexNo) || FRightOperand->SetIndex(RltnIdx, IndexNo);
}

// Finds the index for each link of the subtree and hands it to the right relation, together with
// the left relation whose current row supplies the keys. Cross joins and joins without an index
// definition are left out; their right side is walked as its own settings say.
void TDozQueryOperatorNode::DefineLinks(TDozCatalog& Catalog) {
  FLeftOperand->DefineLinks(Catalog);
  FRightOperand->DefineLinks(Catalog);
  if (FOperator == tjtCrossJoin || FRightIndexDef == nullptr || FRightRltnIdx == 0) return;
  TDozQueryRelationNode* Right = FRightOperand->FindRelation(FRightRltnIdx);
  if (Right == nullptr) throw Exception(u"Could not create index.");
  TDozRelation& Relation = Right->Accessor().Relation();
  TDozIndexFindOptions Options = Relation.Services().AutoCreateIndexesOption();
  Options.Include(tifoNoReverse);
  // The options come from the relation's services, which also govern the automatic creation of
  // indexes. A negative number means no index was obtained, and the plan cannot run without it.
  const TDozSortNo IndexNo = Relation.FindIndex(*FRightIndexDef, Options);
  if (IndexNo < 0) throw Exception(u"Could not create index.");
  Right->DefineLink(FRightRltnIdx, static_cast<TDozIndexNo>(IndexNo), FLeftRltnIdx,
                    FLeftIndexDef.get());
}

void TDozQueryOperatorNode::Initialize() {
  FLeftOperand->Initialize();
  FRightOperand->Initialize();
}

// The right side's mode is chosen before it is reset. This also takes it out of the outer phase in
// which an earlier walk may have left it. Only joins that keep unmatched right rows pay for
// logging the matched ones.
void TDozQueryOperatorNode::Reset() {
  FRightOperand->SwitchMode(
      FOperator == tjtRightOuterJoin || FOperator == tjtFullOuterJoin ? qbmLog : qbmNormal);
  FRowNo = 0;
  // The join condition's answers are kept for one walk only.
  FOnAnswers.Clear();
  FLeftOperand->Reset();
  FRightOperand->Reset();
}

void TDozQueryOperatorNode::ToBot() {
  FLeftOperand->ToBot();
  FRightOperand->ToBot();
}

void TDozQueryOperatorNode::ClearRow() {
  FLeftOperand->ClearRow();
  FRightOperand->ClearRow();
}

namespace {

// Collects the stored columns a condition reads; Plain turns false at anything else it could
// read or compute (functions, sub-queries, outer references, full-text terms, value lists, long
// columns, and parameters unless they count as fixed), after which its answer is not a function
// of those columns' bytes alone.
class TDozOnColumnsVisitor : public TDozSyntaxNodeVisitor {
 public:
  explicit TDozOnColumnsVisitor(bool WithParameters) : FWithParameters(WithParameters) {}
  bool PerformOperation(TDozSyntaxNode& Node) override {
    // The exact type is compared, so a node of a derived or unlisted class falls through to the
    // refusal at the end.
    const std::type_info& Type = typeid(Node);
    // These nodes only combine others; whether the condition qualifies is decided by the nodes
    // below them.
    if (Type == typeid(TDozSearchCondition) || Type == typeid(TDozBooleanTerm) ||
        Type == typeid(TDozExpression) || Type == typeid(TDozTerm))
      return Plain;
    if (Type == typeid(TDozBooleanFactor)) {
      if (static_cast<TDozBooleanFactor&>(Node).IsFullText()) Plain = false;
      return Plain;
    }
    if (Type == typeid(TDozSimpleFactor)) {
      auto& Factor = static_cast<TDozSimpleFactor&>(Node);
      if (Factor.Kind() == sftLiteral || (FWithParameters && Factor.Kind() == sftParameter))
        return Plain;
      if (Factor.Kind() == sftColumn && Factor.Accessor() != nullptr) {
        // An unknown column drops through to the refusal, as the long ones do.
        const TDozColumnDef* Column = Factor.Accessor()->Relation().GetColumnDef(Factor.FieldNo());
        const int16_t Kind = Column != nullptr ? Column->ColumnType() : 0;
        if (Column != nullptr && Kind != kColumnTypeMemo && Kind != kColumnTypeBlob &&
            Kind != kColumnTypeWideMemo && Kind != 12) {
          // A column named twice is entered twice. That lengthens the key but does not make it
          // wrong.
          Columns.push_back({Factor.Accessor(), Column->Position, Column->Size});
          return Plain;
        }
      }
    }
    Plain = false;
    return Plain;
  }
  bool Plain = true;
  std::vector<std::tuple<TDozAccessor*, int32_t, int32_t>> Columns;

 private:
  bool FWithParameters;
};

// Answers kept per join condition: more distinct column values than this are computed.
constexpr size_t kMaxOnAnswers = 4096;
// Rows after which, and after each further as many, the answers kept are weighed.
constexpr size_t kAnswersSample = 256;

}  // namespace

// Forgetting the condition is what makes the next Evaluate examine it anew and start its counters
// at zero.
void TDozConditionAnswers::Clear() {
  FAnswers.clear();
  FCondition = nullptr;
}

// With a set given, the overload that names the relations behind the answer is used; the plan
// derives its cut from that set.
bool TDozConditionAnswers::Compute(TDozSearchCondition& Condition, TDozRltnIdxSet* RltnIdxs) {
  return RltnIdxs != nullptr ? Condition.Evaluate(*RltnIdxs) : Condition.Evaluate();
}

// Answers a condition from memory when the columns it reads hold the same bytes as on an earlier
// row. WithParameters may be true only if the parameters stay unchanged until Clear. RltnIdxs may
// be null; otherwise it receives the relations that belong to the answer, remembered or new.
bool TDozConditionAnswers::Evaluate(TDozSearchCondition& Condition, bool WithParameters,
                                    TDozRltnIdxSet* RltnIdxs) {
  if (FCondition != &Condition) {
    FCondition = &Condition;
    FAnswers.clear();
    FColumns.clear();
    FLookups = 0;
    FHits = 0;
    TDozOnColumnsVisitor Visitor(WithParameters);
    Condition.TraverseDepthFirst(Visitor);
    // A condition that reads no column would have an empty key, so it is evaluated directly
    // instead.
    FByBytes = Visitor.Plain && !Visitor.Columns.empty();
    for (const auto& [Accessor, Position, Size] : Visitor.Columns)
      FColumns.push_back({Accessor, Position, Size});
  }
  if (!FByBytes) return Compute(Condition, RltnIdxs);
  FBytes.clear();
  for (const TColumn& C : FColumns) {
    // An empty side (no record) reads whatever its buffer holds: computed each time.
    if (C.Accessor->RecordNo() <= 0) return Compute(Condition, RltnIdxs);
    const uint8_t* Record = C.Accessor->GetRecordPtr();
    FBytes.append(reinterpret_cast<const char*>(Record + C.Position), static_cast<size_t>(C.Size));
  }
  ++FLookups;
  // The relation set is restored together with the answer, so a remembered rejection gives the
  // same cut as a computed one.
  if (auto Known = FAnswers.find(FBytes); Known != FAnswers.end()) {
    ++FHits;
    if (RltnIdxs != nullptr) *RltnIdxs = Known->second.RltnIdxs;
    return Known->second.Passes;
  }
  // A lookup and a kept answer cost about half of computing one: fewer than half of the rows
  // found, they cost more than they save.
  if (FLookups % kAnswersSample == 0 && 2 * FHits < FLookups) {
    // With 127 hits in 256 lookups, 254 is below 256 and the memory is given up; with 128 it
    // stays. Once given up, it is not tried again until Clear or another condition. The row at
    // hand is still computed below.
    FByBytes = false;
    FAnswers.clear();
  }
  // The set is always asked for, even if this caller does not want it, because the stored entry
  // has to be complete.
  TDozRltnIdxSet Named;
  const bool Passes = Condition.Evaluate(Named);
  if (RltnIdxs != nullptr) *RltnIdxs = Named;
  // When the store is full, the entries in it go on serving and new values are computed each time.
  if (FByBytes && FAnswers.size() < kMaxOnAnswers) FAnswers.emplace(FBytes, TAnswer{Passes, Named});
  return Passes;
}

// Steps the right side until a row passes the ON condition. End and error are handed back
// unchanged, for the caller to tell apart.
TDozQueryFindResult TDozQueryOperatorNode::NextRight(int32_t Cut) {
  for (;;) {
    const TDozQueryFindResult Result = FRightOperand->FindNext(Cut);
    if (Result != tqfSuccess) return Result;
    // In the outer phase the right rows stand alone beside an empty left side, so the ON condition
    // is not asked.
    if (FRightOperand->BrowseMode() == qbmOuter || FSearchCondition == nullptr) return tqfSuccess;
    // A correlated sub-query of the ON condition reads the joined rows' columns.
    if (FQueryExecPlan != nullptr && FQueryExecPlan->OnNeedOuterReferences) FQueryExecPlan->OnNeedOuterReferences();
    if (FOnAnswers.Evaluate(*FSearchCondition, false, nullptr)) return tqfSuccess;
  }
}

void TDozQueryOperatorNode::ForgetVisited() { FVisitedTuples.clear(); }

// Lists the record numbers of the leaves from left to right, which identifies a joined row. A
// relation on an empty row contributes 0, so the row (12, 0) differs from (12, 5).
void TDozQueryOperatorNode::AppendCurrentRow(std::vector<int32_t>& Row) const {
  for (const TDozQueryExecNode* Operand : {FLeftOperand.get(), FRightOperand.get()}) {
    if (const auto* Join = dynamic_cast<const TDozQueryOperatorNode*>(Operand))
      Join->AppendCurrentRow(Row);
    else
      Row.push_back(static_cast<const TDozQueryRelationNode*>(Operand)->Accessor().RecordNo());
  }
}

// Used when this join is itself the right side of a join that keeps unmatched right rows. One
// record number cannot name such a row, so the whole tuple is kept.
void TDozQueryOperatorNode::MarkRowVisited() {
  std::vector<int32_t> Row;
  AppendCurrentRow(Row);
  FVisitedTuples.insert(std::move(Row));
}

// In the outer phase the join is walked a second time from its start, and the rows whose tuples
// were logged as matched are skipped.
TDozQueryFindResult TDozQueryOperatorNode::FindNext(int32_t CutRltnPos) {
  if (FBrowseMode != qbmOuter) return FindJoinedRow(CutRltnPos);
  std::vector<int32_t> Row;
  for (;;) {
    const TDozQueryFindResult Result = FindJoinedRow(CutRltnPos);
    if (Result != tqfSuccess) return Result;
    Row.clear();
    AppendCurrentRow(Row);
    if (!FVisitedTuples.contains(Row)) return Result;
  }
}

// Goes on with the right side for the current left row, and when that runs out takes the next left
// row and resets the right side for it. For a join that keeps right rows a second phase follows
// once the left side ends: with right records 10, 11 and 12, of which 10 and 11 matched, it
// delivers 12 beside an empty left side.
TDozQueryFindResult TDozQueryOperatorNode::FindJoinedRow(int32_t CutRltnPos) {
  // Every row delivered counts, the unmatched right rows too: a join above this one reads a
  // count of 0 as "no left row yet" and would not walk its right side again for them.
  if (FRightOperand->BrowseMode() == qbmOuter) return CountRow(NextRight(CutRltnPos));
  // Every matched right row is logged, also one whose row the plan's condition rejects: a cut
  // would pass over such rows, which then came back as unmatched in the second phase.
  if (FRightOperand->BrowseMode() == qbmLog) CutRltnPos = kNoCut;
  // A row number of 0 means that no left row has been fetched since the reset, so the loop below
  // has to start with one.
  TDozQueryFindResult Result = FLeftOperand->RowNo() > 0 ? NextRight(CutRltnPos) : tqfFailure;
  bool RightEmpty = false;
  while (Result == tqfFailure) {
    // If the cut lies before the left operand too, this fails without moving, and the failure
    // passes up to the join above.
    Result = FLeftOperand->FindNext(CutRltnPos);
    if (Result != tqfSuccess) break;
    // The left side moved at or before the cut: the cut is spent. Kept, it would pass over
    // every further row of the left side whose right side finds no match (an outer join's
    // second row of one left record, say).
    CutRltnPos = kNoCut;
    FRightOperand->Reset();
    Result = NextRight(kNoCut);
    if (Result == tqfFailure &&
        (FOperator == tjtLeftOuterJoin || FOperator == tjtFullOuterJoin)) {
      // No partner was found, so the left row is delivered once with an empty right side. The next
      // call finds record number 0 on the right, fails there and goes on to the next left row.
      FRightOperand->Reset();
      FRightOperand->ClearRow();
      Result = tqfSuccess;
      RightEmpty = true;
    }
  }
  if (Result == tqfSuccess) {
    ++FRowNo;
    // The empty row made up above is no row of the right side and must not be logged as matched.
    if (!RightEmpty && FRightOperand->BrowseMode() == qbmLog) FRightOperand->MarkRowVisited();
    return Result;
  }
  // Only a regular end of the left side opens the second phase; an error leaves the join as it is
  // and is returned.
  if (Result == tqfFailure && FRightOperand->BrowseMode() == qbmLog) {
    FRightOperand->SwitchMode(qbmOuter);
    // The unmatched right rows must appear beside an empty left side, not beside its last record.
    FLeftOperand->ToBot();
    FRightOperand->Reset();
    // The left side is now empty: a cut inside this join no longer holds for the unmatched
    // right rows. A cut before it does (none of its relations decided the failure).
    return CountRow(NextRight(CutRltnPos < FFirstRltnVectorIdx ? CutRltnPos : kNoCut));
  }
  return Result;
}

TDozQueryFindResult TDozQueryOperatorNode::CountRow(TDozQueryFindResult Result) {
  if (Result == tqfSuccess) ++FRowNo;
  return Result;
}

// ======== TDozRangeCondition ========

namespace {

// A search condition that the index range of a one-relation plan holds for every record of a
// known value: a chain of AND-ed «column >= bound», «column <= bound», «column = bound» and
// «column BETWEEN bound AND bound» on the first level of the range's index, an integer column,
// the bounds literals or parameters. Where the range's own bounds are exact values of the
// column that lie within the condition's, a record the range delivers passes the condition
// unless its column is null: the index orders the column's values as numbers.
struct TDozRangeCondition {
  struct TTerm {
    TDozComparisonOperator Op;  // tcoGreaterOrEqual, tcoLessOrEqual or tcoEqual
    TDozExpression* Bound;      // not owned: the condition's
  };
  std::vector<TTerm> Terms;
  TDozAccessor* Accessor = nullptr;
  int16_t FieldNo = 0;
  // Fills the terms from Condition; false when it has another form.
  bool Take(TDozSearchCondition& Condition);
};

// The column of the record an operand reads as it stands; null for anything else.
const TDozSimpleFactor* StoredColumnOperand(const TDozExpression* Operand) {
  if (Operand == nullptr || !Operand->IsColumnName()) return nullptr;
  const auto* Factor = dynamic_cast<const TDozSimpleFactor*>(Operand->SingleFactor());
  if (Factor == nullptr || Factor->Kind() != sftColumn || Factor->Sign() != sfsNone ||
      Factor->Accessor() == nullptr)
    return nullptr;
  return Factor;
}

// Literals and parameters keep their value during a walk, so one comparison with the range's
// bounds stands for all of its records.
bool IsFixedOperand(const TDozExpression* Operand) {
  return Operand != nullptr && (Operand->IsLiteral() || Operand->IsParam());
}

bool TDozRangeCondition::Take(TDozSearchCondition& Condition) {
  // An OR rest: the range holds none of it.
  if (Condition.SearchCondition() != nullptr || Condition.BooleanTerm() == nullptr) return false;
  for (TDozBooleanTerm* Term = Condition.BooleanTerm(); Term != nullptr; Term = Term->BooleanTerm()) {
    TDozBooleanFactor* Factor = Term->BooleanFactor();
    // A negated term asks for the records outside its bounds, which the range cannot vouch for.
    if (Factor == nullptr || Factor->IsNot() || Factor->IsFullText()) return false;
    if (Factor->IsWrapper()) {
      // Brackets are opened recursively into the same members, so the terms inside must be about
      // the same column as those outside.
      if (!Take(*Factor->SearchCondition())) return false;
      continue;
    }
    TDozComparisonOperator Op = Factor->ComparisonOperator();
    const TDozSimpleFactor* Column = StoredColumnOperand(Factor->ExpressionLeft());
    TDozExpression* Bound = Factor->ExpressionRight();
    if (Op == tcoBetween) {
      if (Column == nullptr || !IsFixedOperand(Bound) ||
          !IsFixedOperand(Factor->ExpressionRightEx()))
        return false;
    } else if (Column != nullptr && IsFixedOperand(Bound)) {
    } else if (IsFixedOperand(Factor->ExpressionLeft())) {
      Column = StoredColumnOperand(Bound);
      Bound = Factor->ExpressionLeft();
      // With the bound on the left the operator is turned round: "5 <= column" is taken as "column
      // >= 5".
      Op = SwapComparisonOperator(Op);
    } else {
      return false;
    }
    if (Column == nullptr || (Op != tcoGreaterOrEqual && Op != tcoLessOrEqual && Op != tcoEqual &&
                              Op != tcoBetween))
      return false;
    // The first term settles which column the condition is about; a term on another column makes
    // it unsuitable.
    if (Accessor == nullptr) {
      Accessor = Column->Accessor();
      FieldNo = Column->FieldNo();
    } else if (Accessor != Column->Accessor() || FieldNo != Column->FieldNo()) {
      return false;
    }
    if (Op == tcoBetween) {
      // BETWEEN keeps its lower bound in ExpressionRightEx and its upper bound in ExpressionRight.
      // It is split into two terms, so the check against the range needs no case of its own.
      Terms.push_back({tcoGreaterOrEqual, Factor->ExpressionRightEx()});
      Terms.push_back({tcoLessOrEqual, Bound});
    } else {
      Terms.push_back({Op, Bound});
    }
  }
  return true;
}

}  // namespace

// ======== TDozQueryExecutionPlan ========

TDozQueryExecutionPlan::TDozQueryExecutionPlan(TDozCatalog& Catalog) : FCatalog(Catalog) {
  // Positions that no relation takes hold -1.
  FRltnIdxVector.fill(-1);
}

TDozQueryExecutionPlan::~TDozQueryExecutionPlan() = default;

// Starts a build and drops the old tree. Relations and operators follow in postfix order, and
// EndBuild closes it: ((A join B) join C) is added as A, B, join, C, join.
void TDozQueryExecutionPlan::BeginBuild(TDozAccessorSet* Context) {
  FContext = Context;
  FRelationTree.reset();
  FBuildingStack.clear();
}

void TDozQueryExecutionPlan::AddRelation(TDozRltnIdx RltnIdx) {
  TDozAccessor* Accessor = FContext != nullptr ? FContext->GetAccessor(RltnIdx) : nullptr;
  if (Accessor == nullptr) throw EDozEngine(9999, String());
  FBuildingStack.push_back(std::make_unique<TDozQueryRelationNode>(this, *Accessor));
}

void TDozQueryExecutionPlan::AddOperator(TDozJoinType JoinType,
                                         TDozSearchCondition* SearchCondition) {
  if (FBuildingStack.size() < 2) throw Exception(u"Invalid link");
  // The last operand added is the right one, the side that is walked again for each left row.
  std::unique_ptr<TDozQueryExecNode> Right = std::move(FBuildingStack.back());
  FBuildingStack.pop_back();
  std::unique_ptr<TDozQueryExecNode> Left = std::move(FBuildingStack.back());
  FBuildingStack.pop_back();
  auto Operator = std::make_unique<TDozQueryOperatorNode>(this, std::move(Left), JoinType,
                                                          std::move(Right));
  Operator->SetSearchCondition(SearchCondition);
  FBuildingStack.push_back(std::move(Operator));
}

// Adds a join whose link may be named in either order. JoinType refers to the operands as they lie
// on the stack, so it is not mirrored when only the link sides are exchanged. Two zeros mean a
// join without a link.
void TDozQueryExecutionPlan::AddOperator(TDozJoinType JoinType, TDozRltnIdx LeftRltnIdx,
                                         TDozRltnIdx RightRltnIdx,
                                         const TDozSortDef* LeftIndexVector,
                                         const TDozSortDef* RightIndexVector) {
  AddOperator(JoinType, nullptr);
  auto& Operator = static_cast<TDozQueryOperatorNode&>(*FBuildingStack.back());
  if (LeftRltnIdx == 0 && RightRltnIdx == 0) return;
  if (Operator.LeftOperand().FindRelation(LeftRltnIdx) &&
      Operator.RightOperand().FindRelation(RightRltnIdx))
    Operator.StoreLink(LeftRltnIdx, RightRltnIdx, LeftIndexVector, RightIndexVector);
  else if (Operator.LeftOperand().FindRelation(RightRltnIdx) &&
           Operator.RightOperand().FindRelation(LeftRltnIdx))
    Operator.StoreLink(RightRltnIdx, LeftRltnIdx, RightIndexVector, LeftIndexVector);
  else
    throw Exception(u"Invalid link");
}

void TDozQueryExecutionPlan::EndBuild() {
  if (FBuildingStack.empty()) throw Exception(u"Invalid link");
  FRelationTree = std::move(FBuildingStack.front());
  FBuildingStack.clear();
  if (FRelationTree->CheckIndexesOpen() != 0) throw Exception(u"Could not open indexes.");
  FRltnIdxVector.fill(-1);
  int Idx = 0;
  // The vector and the leaf positions both start at 0 and must describe the same tree, since cuts
  // are translated through the vector.
  FRelationTree->GetRltnIdxVector(FRltnIdxVector, Idx);
  FRelationTree->CalcRltnVectorIdx(0);
}

void TDozQueryExecutionPlan::InitFromRelation(TDozAccessorSet* Context, TDozRltnIdx RltnIdx) {
  BeginBuild(Context);
  AddRelation(RltnIdx);
  EndBuild();
}

void TDozQueryExecutionPlan::InitFromAdlModel(TDozAdlModel& AdlModel, TDozAccessorSet* Context,
                                              const TDozRltnIdxSet& UsedRelations) {
  // The set of relations still to be placed; what is left of it after the linked ones gets a cross
  // join.
  TDozRltnIdxSet Remaining = FCatalog.AllFiles(AdlModel, UsedRelations);
  BeginBuild(Context);
  // Depth is bounded by the relations left in the set: each call takes one out.
  std::function<void(TDozRltnIdx)> Build = [&](TDozRltnIdx Parent) {
    AddRelation(Parent);
    // Taken out before the children are looked for, so no relation is added twice.
    Remaining.reset(static_cast<size_t>(Parent));
    for (TDozRltnIdx Child = 1; Child <= kMaxRltnIdx; ++Child) {
      if (!RltnIdxInSet(Remaining, Child) || AdlModel.GetParentRltnIdx(Child) != Parent) continue;
      // The child's subtree is finished before it is joined to its parent. With children C and D
      // of P, and G below C, the result is ((P, (C, G)), D).
      Build(Child);
      const std::unique_ptr<TDozSortDef> Own = AdlModel.GetOwnLinkIndexVector(Child);
      const std::unique_ptr<TDozSortDef> Theirs = AdlModel.GetParentLinkIndexVector(Child);
      const TDozJoinType Join =
          RltnIdxInSet(AdlModel.OuterRelations(), Child) ? tjtLeftOuterJoin : tjtInnerJoin;
      // The parent's tree lies on the left, so a left outer join keeps the parent's row when the
      // child has no match.
      AddOperator(Join, Child, Parent, Own.get(), Theirs.get());
    }
  };
  Build(AdlModel.PrimaryRltnIdx());
  for (TDozRltnIdx R = 1; R <= kMaxRltnIdx; ++R) {
    if (!RltnIdxInSet(Remaining, R)) continue;
    AddRelation(R);
    AddOperator(tjtCrossJoin, 0, 0, nullptr, nullptr);
  }
  EndBuild();
  // The accessors are put in the nesting order of the tree.
  if (FContext != nullptr) FContext->SetOrder(FRltnIdxVector);
}

std::unique_ptr<TDozQueryExecutionPlan> TDozQueryExecutionPlan::CreateCopy() const {
  auto Copy = std::make_unique<TDozQueryExecutionPlan>(FCatalog);
  Copy->FContext = FContext;
  if (FRelationTree != nullptr) Copy->FRelationTree = FRelationTree->Clone(Copy.get());
  Copy->FRltnIdxVector = FRltnIdxVector;
  // Clone does not carry the leaf positions over, so they are numbered again.
  if (Copy->FRelationTree != nullptr) Copy->FRelationTree->CalcRltnVectorIdx(0);
  return Copy;
}

bool TDozQueryExecutionPlan::SetFixedRecord(TDozRltnIdx RltnIdx, int32_t RecNo) {
  return FRelationTree != nullptr && FRelationTree->SetFixedRecord(RltnIdx, RecNo);
}

bool TDozQueryExecutionPlan::SetFilter(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                       const TDozLongIndexInfo* FirstIndexInfo,
                                       const TDozLongIndexInfo* LastIndexInfo) {
  return FRelationTree != nullptr &&
         FRelationTree->SetFilter(RltnIdx, IndexNo, FirstIndexInfo, LastIndexInfo);
}

bool TDozQueryExecutionPlan::SetIndex(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo) {
  return FRelationTree != nullptr && FRelationTree->SetIndex(RltnIdx, IndexNo);
}

bool TDozQueryExecutionPlan::SetIndexRange(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                                           TDozExpressionArray& Expressions) {
  const bool Taken =
      FRelationTree != nullptr && FRelationTree->SetIndexRange(RltnIdx, IndexNo, Expressions);
  // The array is emptied whether or not the range was taken, so the caller is left with neither
  // moved-out nor refused entries.
  Expressions.clear();
  return Taken;
}

bool TDozQueryExecutionPlan::SetLink(TDozJoinType Operator, TDozRltnIdx LeftRltnIdx,
                                     TDozRltnIdx RightRltnIdx, const TDozSortDef* LeftIndexVector,
                                     const TDozSortDef* RightIndexVector) {
  return FRelationTree != nullptr && FRelationTree->SetLink(Operator, LeftRltnIdx, RightRltnIdx,
                                                            LeftIndexVector, RightIndexVector);
}

bool TDozQueryExecutionPlan::HasLink(TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx) const {
  return FRelationTree != nullptr && FRelationTree->HasLink(LeftRltnIdx, RightRltnIdx);
}

// Has the links find their indexes before the nodes clear what they remembered. It also resets the
// error, so LastError speaks of the current walk alone.
void TDozQueryExecutionPlan::Initialize() {
  FRowAccessCount = 0;
  FLastError = 0;
  if (FRelationTree == nullptr) return;
  if (FRelationTree->CheckIndexesOpen() != 0) throw Exception(u"Could not open indexes.");
  FRelationTree->DefineLinks(FCatalog);
  FRelationTree->Initialize();
}

void TDozQueryExecutionPlan::Reset() {
  // The search condition's answers are kept for one walk: the parameters may change between.
  FAnswers.Clear();
  // Switched off first, so that an exception on the way leaves the condition being evaluated. It
  // can be decided only after the tree is reset, because that is when the relation learns whether
  // its range was set.
  FRangeHolds = false;
  Initialize();
  if (FRelationTree == nullptr) return;
  FRelationTree->Reset();
  FRangeHolds = FSearchCondition != nullptr && FFilter == nullptr && RangeHoldsCondition();
}

// Decides whether the WHERE condition can be skipped for the records of the range. With "Id
// BETWEEN 10 AND 20" on an integer column and an index range from 10 to 20, each record delivered
// passes already, apart from those with a null. In any doubtful case the answer is false, which
// costs time but changes no row.
bool TDozQueryExecutionPlan::RangeHoldsCondition() {
  auto* Node = dynamic_cast<TDozQueryRelationNode*>(FRelationTree.get());
  if (Node == nullptr || Node->BrowseMode() != qbmNormal || !Node->WalksExpressionRangeOnly() ||
      Node->IndexNo() < 0)
    return false;
  TDozRangeCondition Shape;
  if (!Shape.Take(*FSearchCondition) || Shape.Accessor != &Node->Accessor()) return false;
  TDozRelation& Relation = Node->Accessor().Relation();
  const TDozIndexFile* Index = Relation.GetIndexFile(Node->IndexNo());
  const TDozSortDef* Def = Index != nullptr ? Index->IndexDef() : nullptr;
  // The index must order the plain column itself, ascending and in one level, so that lying
  // between two keys means lying between two values.
  if (Def == nullptr || Def->IsCalculated || Def->LevelCount != 1 || Def->Items[0].Descending ||
      Def->Items[0].FieldNo != Shape.FieldNo)
    return false;
  const TDozColumnDef* Column = Relation.GetColumnDef(Shape.FieldNo);
  // The key must hold the column in its full size; a shortened key could let values outside the
  // bounds through.
  if (Column == nullptr || Column->DataType == nullptr || Def->Items[0].Size != Column->Size ||
      dynamic_cast<const TDozIntegerType*>(Column->DataType) == nullptr)
    return false;
  const TDozDataType& Type = *Column->DataType;
  const TDozExpressionArray& Range = Node->RangeExpressions();
  // The first expression is the lower end of the range and the second the upper end.
  if (Range.size() != 2 || Range[0] == nullptr || Range[1] == nullptr) return false;
  // The range's bounds as the column holds them, each only when it holds exactly the value
  // calculated (else the range's key is the open end, which holds nothing).
  struct TValue {
    const TDozDataType* Type = nullptr;
    TDozDataValue Value;
    ~TValue() {
      if (Type != nullptr) Type->DoneValue(Value);
    }
  };
  auto Calculate = [](TDozExpression& E, TValue& Into) {
    if (E.DataType() == nullptr) return false;
    E.Calculate(Into.Value);
    // The type is set only after the calculation succeeded, so the destructor releases a value
    // only when there is one.
    Into.Type = E.DataType();
    return !Into.Type->IsNullType() && !Into.Type->IsNull(Into.Value);
  };
  TValue Lower, Upper;
  try {
    for (size_t I = 0; I < 2; ++I) {
      TValue Given;
      if (!Calculate(*Range[I], Given)) return false;
      TValue& Held = I == 0 ? Lower : Upper;
      TDozDataType::Convert(Given.Value, Held.Value, *Given.Type, Type, true);
      // A bound of 10.5 has no exact integer form, so the comparison below fails and the condition
      // is evaluated on the rows as usual.
      Held.Type = &Type;
      if (Type.IsNull(Held.Value) ||
          TDozDataType::Compare(Held.Value, Given.Value, Type, *Given.Type, 0) != kCompareEqual)
        return false;
    }
    // Every record of the range lies between its bounds: each term holds where they do.
    for (const TDozRangeCondition::TTerm& Term : Shape.Terms) {
      TValue Bound;
      if (!Calculate(*Term.Bound, Bound)) return false;
      // A lower limit holds if the range starts at or above it, and an upper limit if the range
      // ends at or below it. Equality takes both tests: "= 5" is held only by a range from 5 to 5.
      if (Term.Op != tcoLessOrEqual &&
          TDozDataType::Compare(Lower.Value, Bound.Value, Type, *Bound.Type, 0) < kCompareEqual)
        return false;
      if (Term.Op != tcoGreaterOrEqual &&
          TDozDataType::Compare(Bound.Value, Upper.Value, *Bound.Type, Type, 0) < kCompareEqual)
        return false;
    }
  } catch (const EDozEngine&) {
    // A bound that cannot be calculated or compared: the condition raises it row by row.
    return false;
  }
  FRangeColumn = Column;
  return true;
}

// Called only while FRangeHolds is set, which guarantees that the root of the tree is a relation
// node and that the column is known. The value is looked at where it lies in the record, without a
// copy.
bool TDozQueryExecutionPlan::RangeColumnHeld() {
  TDozAccessor& Accessor = static_cast<TDozQueryRelationNode&>(*FRelationTree).Accessor();
  if (Accessor.RecordNo() <= 0) return false;
  TDozDataValue Value;
  FRangeColumn->DataType->SetReference(Value, Accessor.ReadyRecordPtr() + FRangeColumn->Position);
  return !FRangeColumn->DataType->IsNull(Value);
}

// Fetches rows until one passes the condition. False stands for the end as well as for an error;
// the stored last error tells them apart.
bool TDozQueryExecutionPlan::FindNext() {
  if (FRelationTree == nullptr) return false;
  int32_t Cut = kNoCut;
  for (;;) {
    if (FRelationTree->FindNext(Cut) != tqfSuccess) return false;
    ++FRowAccessCount;
    // Called before the condition is evaluated, because a correlated sub-query in it reads the
    // columns of the row just fetched.
    if (OnNeedOuterReferences) OnNeedOuterReferences();
    TDozRltnIdxSet RltnIdxs;
    bool Passes = true;
    if (FSearchCondition != nullptr) {
      // A record the range delivers passes a condition the range holds, unless its column is
      // null.
      if (FRangeHolds && RangeColumnHeld()) return true;
      // Parameters count as fixed here because Reset empties the answers before each walk.
      Passes = FAnswers.Evaluate(*FSearchCondition, true, &RltnIdxs);
    } else if (FFilter != nullptr) {
      Passes = FFilter->Evaluate(RltnIdxs);
    }
    if (Passes) return true;
    // With A, B and C at positions 0, 1 and 2 and a rejection that names A and B, the cut is 1: C
    // is not stepped, and B moves on at once.
    Cut = LastRltnIdxInSet(FRltnIdxVector, RltnIdxs);
  }
}

TDozAccessor* TDozQueryExecutionPlan::GetAccessor(TDozRltnIdx RltnIdx) const {
  if (FRelationTree == nullptr) return nullptr;
  TDozQueryRelationNode* Node = FRelationTree->FindRelation(RltnIdx);
  return Node != nullptr ? &Node->Accessor() : nullptr;
}

int32_t TDozQueryExecutionPlan::GetRltnPos(TDozRltnIdx RltnIdx) const {
  return IndexOfRltnIdx(FRltnIdxVector, RltnIdx);
}

// Counts the accessors of the context, not the leaves of the tree. The relation nodes use it to
// see whether they are alone.
int32_t TDozQueryExecutionPlan::RltnIdxCount() const {
  return FContext != nullptr ? FContext->AccessorCount() : 0;
}

TDozRltnIdx TDozQueryExecutionPlan::GetRltnIdx(int32_t Index) const {
  TDozAccessor* Accessor = FContext != nullptr ? FContext->GetAccessorAt(Index) : nullptr;
  return Accessor != nullptr ? Accessor->RltnIdx() : 0;
}

TDozRltnIdxSet TDozQueryExecutionPlan::RltnIdxSet() const {
  TDozRltnIdxSet Set;
  for (int32_t I = 0; I < RltnIdxCount(); ++I) IncludeRltnIdx(Set, GetRltnIdx(I));
  return Set;
}

String TDozQueryExecutionPlan::GetExpressionText() const {
  return FRelationTree != nullptr ? FRelationTree->GetExpressionText() : String();
}

}  // namespace doz
