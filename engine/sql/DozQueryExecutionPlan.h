// DozQueryExecutionPlan: produces the rows of a join of relations, one combination of current
// records at a time, in the record accessors of an accessor set. The plan is a tree: relation
// nodes walk one accessor each (record order, an index, an index range from bound expressions or
// from the current values of a linked relation, or one fixed record); operator nodes join two
// subtrees (cross, inner, left, right or full outer). A row that fails the plan's condition tells
// which relations decided the failure, and the walk jumps back to the last of them (the cut
// position) instead of trying every combination of the relations after it.
//
// Right and full outer joins run in two phases per reset: the matching rows, with the right
// rows delivered logged as visited, then the right rows never visited with the left side empty.
// A right relation logs its record numbers; a joined right operand logs the record numbers of
// its relations, row by row. While a join logs, no cut passes over a row of its operands: a
// row the condition rejects was still matched, and must not come back as unmatched.
//
// A side that a join delivers empty (the unmatched rows of an outer join) holds an empty record
// in its accessors, so conditions and calculations read nulls there, never the bytes of the
// record read last.
//
// An accessor error ends FindNext with false, like the end of the rows; it is kept as
// LastError, so callers never mistake a failed walk for a short result.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/foundation/DozBitArray.h"
#include "engine/sql/DozSqlAdapters.h"
#include "engine/sql/DozSqlCommands.h"

namespace doz {

class TDozCatalog;
class TDozQueryExecutionPlan;

enum TDozQueryFindResult : uint8_t { tqfError, tqfSuccess, tqfFailure };
enum TDozQueryBrowseMode : uint8_t { qbmNormal, qbmLog, qbmOuter };

// Left and right outer exchange; the others stay.
TDozJoinType MirrorJoinType(TDozJoinType JoinType);

// The cut position that lets every relation move.
constexpr int32_t kNoCut = 32767;
// Visited bits a logging node starts with (they grow as needed).
constexpr int32_t kVisitedBitsStart = 1000000;

class TDozQueryRelationNode;

class TDozQueryExecNode {
 public:
  explicit TDozQueryExecNode(TDozQueryExecutionPlan* Plan) : FQueryExecPlan(Plan) {}
  virtual ~TDozQueryExecNode() = default;
  TDozQueryExecNode(const TDozQueryExecNode&) = delete;
  TDozQueryExecNode& operator=(const TDozQueryExecNode&) = delete;

  // ---- structure
  virtual std::unique_ptr<TDozQueryExecNode> Clone(TDozQueryExecutionPlan* Plan) const = 0;
  virtual String GetExpressionText() const = 0;
  virtual TDozQueryRelationNode* FindRelation(TDozRltnIdx RltnIdx) = 0;
  // 0 when the indexes the subtree uses are open, else -1.
  virtual int16_t CheckIndexesOpen() = 0;
  virtual void GetRltnIdxVector(TDozRltnIdxVector& RltnIdxs, int& Idx) const = 0;
  // Numbers the relations from RltnCountLeft; answers the position of the rightmost one.
  virtual int32_t CalcRltnVectorIdx(int32_t RltnCountLeft) = 0;

  // ---- settings (true when a node of the subtree took the request; an operator offers it to
  // its left operand first)
  virtual void DefineLink(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo, TDozRltnIdx LinkRltnIdx,
                          const TDozSortDef* LinkIndexVector) = 0;
  virtual bool HasLink(TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx) const = 0;
  virtual bool SetLink(TDozJoinType Operator, TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx,
                       const TDozSortDef* LeftIndexVector, const TDozSortDef* RightIndexVector) = 0;
  virtual bool SetFixedRecord(TDozRltnIdx RltnIdx, int32_t RecNo) = 0;
  virtual bool SetFilter(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                         const TDozLongIndexInfo* FirstIndexInfo,
                         const TDozLongIndexInfo* LastIndexInfo) = 0;
  // Takes over the expressions when it takes the request (the array entries become null).
  virtual bool SetIndexRange(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                             TDozExpressionArray& Expressions) = 0;
  virtual bool SetIndex(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo) = 0;
  virtual void DefineLinks(TDozCatalog& Catalog) = 0;

  // ---- walking
  virtual void Initialize() = 0;
  virtual void Reset() = 0;
  // Before the first rows, with empty records as the values (record-number order).
  virtual void ToBot() = 0;
  // Empty records as the values, the position kept so that the next FindNext ends.
  virtual void ClearRow() = 0;
  virtual TDozQueryFindResult FindNext(int32_t CutRltnPos) = 0;
  void SwitchMode(TDozQueryBrowseMode Mode);

  TDozQueryBrowseMode BrowseMode() const { return FBrowseMode; }
  int32_t RowNo() const { return FRowNo; }
  int32_t RltnVectorIdx() const { return FRltnVectorIdx; }
  // Logs the row just delivered as matched (log mode); the outer mode passes over it.
  virtual void MarkRowVisited() = 0;

 protected:
  // Forgets every logged row (log mode starts).
  virtual void ForgetVisited() = 0;

  int32_t FRltnVectorIdx = 0;
  TDozQueryBrowseMode FBrowseMode = qbmNormal;
  int32_t FRowNo = 0;  // relation: record of the last row delivered; operator: rows delivered
  TDozQueryExecutionPlan* FQueryExecPlan;  // not owned
};

class TDozQueryRelationNode : public TDozQueryExecNode {
 public:
  static constexpr TDozIndexNo kNoAccessPath = -3;

  TDozQueryRelationNode(TDozQueryExecutionPlan* Plan, TDozAccessor& Accessor);

  TDozRltnIdx RltnIdx() const { return FAccessor.RltnIdx(); }
  TDozAccessor& Accessor() const { return FAccessor; }
  TDozIndexNo IndexNo() const { return FIndexNo; }
  // Records this node delivered since the plan was initialized (every record its walk reached).
  int32_t ReadCount() const { return FReadCount; }
  // The bound expressions of the index range (lower and upper per level), and whether the last
  // Reset walks that range of them: its records alone, from no fixed record, no accessor filter.
  const TDozExpressionArray& RangeExpressions() const { return FExpressions; }
  bool WalksExpressionRangeOnly() const { return FExpressionRangeSet; }

  std::unique_ptr<TDozQueryExecNode> Clone(TDozQueryExecutionPlan* Plan) const override;
  String GetExpressionText() const override;
  TDozQueryRelationNode* FindRelation(TDozRltnIdx RltnIdx) override;
  int16_t CheckIndexesOpen() override;
  void GetRltnIdxVector(TDozRltnIdxVector& RltnIdxs, int& Idx) const override;
  int32_t CalcRltnVectorIdx(int32_t RltnCountLeft) override;
  void DefineLink(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo, TDozRltnIdx LinkRltnIdx,
                  const TDozSortDef* LinkIndexVector) override;
  bool HasLink(TDozRltnIdx, TDozRltnIdx) const override { return false; }
  bool SetLink(TDozJoinType, TDozRltnIdx, TDozRltnIdx, const TDozSortDef*,
               const TDozSortDef*) override {
    return false;
  }
  bool SetFixedRecord(TDozRltnIdx RltnIdx, int32_t RecNo) override;
  bool SetFilter(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo, const TDozLongIndexInfo* FirstIndexInfo,
                 const TDozLongIndexInfo* LastIndexInfo) override;
  bool SetIndexRange(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                     TDozExpressionArray& Expressions) override;
  bool SetIndex(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo) override;
  void DefineLinks(TDozCatalog&) override {}
  // Also forgets the ranges remembered during the last walk.
  void Initialize() override;
  void Reset() override;
  void ToBot() override;
  void ClearRow() override;
  TDozQueryFindResult FindNext(int32_t CutRltnPos) override;
  void MarkRowVisited() override;

 protected:
  void ForgetVisited() override;

 private:
  bool IsVisited(int32_t Bit) const { return FVisitedRows != nullptr && FVisitedRows->TestBit(Bit); }
  // The link key range from the linked relation's current values.
  void SetLinkRange();
  // The range keys from the bound expressions. A bound that reads another relation and cannot
  // give a key there (a value its column cannot hold) leaves the whole index to walk: the join
  // condition still decides.
  void SetExpressionRange();
  // Computes the range keys from the bound expressions into FFirstIndexInfo and FLastIndexInfo;
  // false when a bound gives no key (the whole index is walked then).
  bool CalcExpressionRange();
  // The entry size of the range's index: the bytes of a range key.
  int32_t RangeKeySize() const;
  // When every bound is a column of another relation taken as it stands, the bytes of those
  // fields in their current records (the range keys follow from them alone) into Bytes; else
  // false.
  bool BoundFieldBytes(std::string& Bytes);
  // Whether the records of an expression range may be remembered for the rest of the walk.
  bool CanRememberRanges() const;
  // Ends the range being recorded; Complete keeps its records for later resets to the same keys.
  void EndRangeRecording(bool Complete);

  TDozAccessor& FAccessor;  // not owned: the plan context's accessor of the relation
  TDozIndexNo FIndexNo = kNoAccessPath;  // >= 0 an index, -1 record order
  std::unique_ptr<TDozLongIndexInfo> FFirstIndexInfo;
  std::unique_ptr<TDozLongIndexInfo> FLastIndexInfo;
  int32_t FFixedRecNo = 0;
  TDozExpressionArray FExpressions;
  bool FExpressionRangeSet = false;  // the last Reset set the range of FExpressions
  TDozRltnIdx FLinkRltnIdx = 0;
  std::unique_ptr<TDozSortDef> FLinkIndexDef;
  int32_t FReadCount = 0;
  // Bit n: record n + 1 was delivered with a match (log mode); created on first use.
  std::unique_ptr<TDozBitArray> FVisitedRows;
  // An inner relation of a join is reset once per outer row, often to a range it walked before.
  // During one walk the tables do not change (the walk holds their read locks and reads only),
  // so the records a range gave are remembered by its keys and later delivered by record number
  // instead of searching the index again. Forgotten when the plan is initialized.
  std::unordered_map<std::string, std::vector<int32_t>> FRangeRecords;
  size_t FRangeRecordsHeld = 0;                     // record numbers held over all ranges
  const std::vector<int32_t>* FReplay = nullptr;    // the remembered range being delivered
  size_t FReplayPos = 0;                            // its next record
  bool FRecordingRange = false;                     // the range walked now is being recorded
  std::string FRangeKey;                            // the keys of the range walked now
  // The range keys computed before during this walk, by the bound field bytes they were
  // computed from, so that an outer row of a known value costs no calculation.
  std::unordered_map<std::string, std::string> FRangeKeysByBounds;
  std::string FBoundBytes;                          // the bound field bytes of this reset
  std::vector<int32_t> FRecording;                  // its records so far
  // A range walked where the plan's rows may come in any order: its record numbers from the
  // index, in file order, so that the records are read page after page.
  std::vector<int32_t> FFileOrderRange;
  // Fills FFileOrderRange from the index range of FFirstIndexInfo .. FLastIndexInfo; false (and
  // nothing delivered from it) when the range holds more records than a walk remembers.
  bool CollectRangeInFileOrder();
};

// A condition's answers by the stored bytes of the columns it reads, when it reads nothing else
// (columns stored in the record, literals, and where allowed the statement's parameters, which
// stay the same for one walk): rows of the same column values take the answer, and the
// relations it names, without computing it again. Clear before each walk.
class TDozConditionAnswers {
 public:
  void Clear();
  // Condition's answer for the current rows; RltnIdxs, when given, as Evaluate fills them.
  bool Evaluate(TDozSearchCondition& Condition, bool WithParameters, TDozRltnIdxSet* RltnIdxs);

 private:
  struct TColumn {
    TDozAccessor* Accessor;
    int32_t Position;
    int32_t Size;
  };
  struct TAnswer {
    bool Passes;
    TDozRltnIdxSet RltnIdxs;
  };
  bool Compute(TDozSearchCondition& Condition, TDozRltnIdxSet* RltnIdxs);
  TDozSearchCondition* FCondition = nullptr;  // the condition FColumns were taken from
  bool FByBytes = false;
  // Looked up and found during this walk: where most rows bring values not seen before (the
  // answers seldom repeat), collecting and keeping them costs more than it saves, and the
  // answers are computed row by row for the rest of the walk.
  size_t FLookups = 0;
  size_t FHits = 0;
  std::vector<TColumn> FColumns;
  std::unordered_map<std::string, TAnswer> FAnswers;
  std::string FBytes;
};

class TDozQueryOperatorNode : public TDozQueryExecNode {
 public:
  TDozQueryOperatorNode(TDozQueryExecutionPlan* Plan, std::unique_ptr<TDozQueryExecNode> Left,
                        TDozJoinType Operator, std::unique_ptr<TDozQueryExecNode> Right);

  TDozJoinType Operator() const { return FOperator; }
  TDozQueryExecNode& LeftOperand() const { return *FLeftOperand; }
  TDozQueryExecNode& RightOperand() const { return *FRightOperand; }
  TDozRltnIdx LeftRltnIdx() const { return FLeftRltnIdx; }
  TDozRltnIdx RightRltnIdx() const { return FRightRltnIdx; }
  void SetSearchCondition(TDozSearchCondition* Value) { FSearchCondition = Value; }
  // Stores the link as given (Swapped false) or with sides exchanged.
  void StoreLink(TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx,
                 const TDozSortDef* LeftIndexVector, const TDozSortDef* RightIndexVector);

  std::unique_ptr<TDozQueryExecNode> Clone(TDozQueryExecutionPlan* Plan) const override;
  String GetExpressionText() const override;
  TDozQueryRelationNode* FindRelation(TDozRltnIdx RltnIdx) override;
  int16_t CheckIndexesOpen() override;
  void GetRltnIdxVector(TDozRltnIdxVector& RltnIdxs, int& Idx) const override;
  int32_t CalcRltnVectorIdx(int32_t RltnCountLeft) override;
  void DefineLink(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo, TDozRltnIdx LinkRltnIdx,
                  const TDozSortDef* LinkIndexVector) override;
  bool HasLink(TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx) const override;
  bool SetLink(TDozJoinType Operator, TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx,
               const TDozSortDef* LeftIndexVector, const TDozSortDef* RightIndexVector) override;
  bool SetFixedRecord(TDozRltnIdx RltnIdx, int32_t RecNo) override;
  bool SetFilter(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo, const TDozLongIndexInfo* FirstIndexInfo,
                 const TDozLongIndexInfo* LastIndexInfo) override;
  bool SetIndexRange(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo,
                     TDozExpressionArray& Expressions) override;
  bool SetIndex(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo) override;
  // Error "Could not create index." when the right relation has no index for its link columns
  // (and none may be created).
  void DefineLinks(TDozCatalog& Catalog) override;
  void Initialize() override;
  void Reset() override;
  void ToBot() override;
  void ClearRow() override;
  // In the outer mode of a parent join: the joined rows the parent never logged.
  TDozQueryFindResult FindNext(int32_t CutRltnPos) override;
  void MarkRowVisited() override;

 protected:
  void ForgetVisited() override;

 private:
  TDozQueryFindResult NextRight(int32_t Cut);
  // The next joined row of the operands (the join's own two phases).
  TDozQueryFindResult FindJoinedRow(int32_t CutRltnPos);
  // Result, after counting the row it delivered.
  TDozQueryFindResult CountRow(TDozQueryFindResult Result);
  // The record numbers of the current row, one per relation in vector order (0: empty side).
  void AppendCurrentRow(std::vector<int32_t>& Row) const;

  std::unique_ptr<TDozQueryExecNode> FLeftOperand;
  TDozJoinType FOperator;
  std::unique_ptr<TDozQueryExecNode> FRightOperand;
  TDozRltnIdx FLeftRltnIdx = 0;
  TDozRltnIdx FRightRltnIdx = 0;
  std::unique_ptr<TDozSortDef> FLeftIndexDef;
  std::unique_ptr<TDozSortDef> FRightIndexDef;
  TDozSearchCondition* FSearchCondition = nullptr;  // not owned
  TDozConditionAnswers FOnAnswers;  // the join condition's, kept for one walk
  int32_t FFirstRltnVectorIdx = 0;  // position of the subtree's leftmost relation
  // The rows delivered with a match while a parent join logged this operand: a joined row has
  // no record number of its own, so its relations' record numbers name it.
  std::set<std::vector<int32_t>> FVisitedTuples;
};

class TDozQueryExecutionPlan {
 public:
  explicit TDozQueryExecutionPlan(TDozCatalog& Catalog);
  ~TDozQueryExecutionPlan();
  TDozQueryExecutionPlan(const TDozQueryExecutionPlan&) = delete;
  TDozQueryExecutionPlan& operator=(const TDozQueryExecutionPlan&) = delete;

  // ---- building (postfix: relations are pushed, operators join the two top entries)
  void BeginBuild(TDozAccessorSet* Context);
  void AddRelation(TDozRltnIdx RltnIdx);
  // Raises EDozEngine 187 for a right or full outer join whose right operand is a join.
  void AddOperator(TDozJoinType JoinType, TDozSearchCondition* SearchCondition);
  // With an index link between a relation of each operand; "Invalid link" when the relations
  // are not found one in each operand.
  void AddOperator(TDozJoinType JoinType, TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx,
                   const TDozSortDef* LeftIndexVector, const TDozSortDef* RightIndexVector);
  // "Could not open indexes." when the tree's indexes cannot be opened.
  void EndBuild();
  void InitFromRelation(TDozAccessorSet* Context, TDozRltnIdx RltnIdx);
  // The join the link model describes for UsedRelations and their parents: from the model's
  // primary relation down, each child joined to its parent through their link columns (a left
  // outer join for a relation shown without parent rows, else inner); relations the tree does
  // not reach are cross-joined. The context's relation order becomes the plan's.
  void InitFromAdlModel(TDozAdlModel& AdlModel, TDozAccessorSet* Context,
                        const TDozRltnIdxSet& UsedRelations);
  // Same catalog and context, the tree cloned (index, key range and link; not the search
  // conditions, fixed records, range expressions).
  std::unique_ptr<TDozQueryExecutionPlan> CreateCopy() const;

  // ---- settings, forwarded to the tree
  bool SetFixedRecord(TDozRltnIdx RltnIdx, int32_t RecNo);
  bool SetFilter(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo, const TDozLongIndexInfo* FirstIndexInfo,
                 const TDozLongIndexInfo* LastIndexInfo);
  bool SetIndex(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo);
  // Expressions a node does not take are freed.
  bool SetIndexRange(TDozRltnIdx RltnIdx, TDozIndexNo IndexNo, TDozExpressionArray& Expressions);
  bool SetLink(TDozJoinType Operator, TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx,
               const TDozSortDef* LeftIndexVector, const TDozSortDef* RightIndexVector);
  bool HasLink(TDozRltnIdx LeftRltnIdx, TDozRltnIdx RightRltnIdx) const;

  // ---- walking
  void Initialize();
  void Reset();
  // True when a row that satisfies the condition is current in the accessors; false at the end
  // and after an error (LastError then holds its negated code).
  bool FindNext();
  // The negated engine code of the accessor error that ended the last walk; 0 when none.
  int16_t LastError() const { return FLastError; }
  void SetLastError(int16_t Value) { FLastError = Value; }

  // ---- queries
  TDozCatalog& Catalog() const { return FCatalog; }
  TDozAccessorSet* Context() const { return FContext; }
  TDozQueryExecNode* RelationTree() const { return FRelationTree.get(); }
  TDozSearchCondition* SearchCondition() const { return FSearchCondition; }
  void SetSearchCondition(TDozSearchCondition* Value) { FSearchCondition = Value; }
  TDozContextCondition* Filter() const { return FFilter; }
  void SetFilter(TDozContextCondition* Value) { FFilter = Value; }
  std::function<void()> OnNeedOuterReferences;
  const TDozRltnIdxVector& RltnIdxVector() const { return FRltnIdxVector; }
  int32_t RowAccessCount() const { return FRowAccessCount; }
  // Whether the caller takes the rows in any order (a grouping whose groups do not depend on
  // it): an index range of a one-relation plan is then read in file order.
  bool RowOrderFree() const { return FRowOrderFree; }
  void SetRowOrderFree(bool Value) { FRowOrderFree = Value; }
  TDozAccessor* GetAccessor(TDozRltnIdx RltnIdx) const;
  int32_t GetRltnPos(TDozRltnIdx RltnIdx) const;
  int32_t RltnIdxCount() const;
  TDozRltnIdx GetRltnIdx(int32_t Index) const;
  TDozRltnIdxSet RltnIdxSet() const;
  String GetExpressionText() const;

 private:
  TDozCatalog& FCatalog;
  std::unique_ptr<TDozQueryExecNode> FRelationTree;
  std::vector<std::unique_ptr<TDozQueryExecNode>> FBuildingStack;
  TDozSearchCondition* FSearchCondition = nullptr;  // not owned
  TDozConditionAnswers FAnswers;                    // the search condition's, for one walk
  // Whether the search condition holds for every record of this walk whose range column is
  // not null (set by Reset).
  bool RangeHoldsCondition();
  // While FRangeHolds: whether the current record's column holds a value (not null).
  bool RangeColumnHeld();
  bool FRangeHolds = false;
  const TDozColumnDef* FRangeColumn = nullptr;      // the column, while FRangeHolds
  TDozContextCondition* FFilter = nullptr;          // not owned
  TDozAccessorSet* FContext = nullptr;              // not owned
  TDozRltnIdxVector FRltnIdxVector{};
  int32_t FRowAccessCount = 0;
  int16_t FLastError = 0;
  bool FRowOrderFree = false;
};

}  // namespace doz
