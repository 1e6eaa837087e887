// DozIndexFile: one index of a table in a file of its own: the file's client storage, the index
// tree in it (a B-tree over fixed-size entries, or from table level 6 a B+ tree over
// variable-size ones) and the index definition that page 0 keeps after the tree header. Offers
// the relation, the base table and the full-text index a small set of index operations with
// numbered error results; the operation names are German (Add_Index add, Loesche_Index delete,
// Erster_/Letzter_/Naechster_/Vorheriger_Index first/last/next/previous, Suche_Index search).
// An entry is a TDozLongIndexInfo (a 32-bit record reference, then the key) of IndSize bytes at
// most; the owner fills and compares entries, the file and its tree only move them.
//
// Stored format of page 0 (little-endian):
//   B+ tree (level 6, variable-size keys): 0 uint32 0xA66678C9, 4 int16 level, 6 tree header
//     (22 bytes), index data at 28.
//   B-tree, levels 4 to 6: 0 uint32 0x00E537AF, 4 int16 level, 6 tree header (24), data at 30.
//   B-tree, levels 1 to 3: tree header at 0 (14 bytes), data at 14.
//   index data, levels 4 to 6 (at base): +0 int32 item count, +5 calculated flag, +6 unique
//     flag, +7 int16 level count, +9 per level 2 bytes column (bit 15 descending), 2 size,
//     1 kind — or for a calculated index 1 kind, 2 size, 2 length L, L UTF-16 units of the
//     expression ("@" before a procedural one from level 5); then int16 entry size.
//   index data, levels 1 to 3: +0 the 50-byte definition vector, +51 int32 item count,
//     +55 int32 entry size (read as 16 bits).
// The stored item count follows the tree: an insert counts when the tree stored the entry, a
// delete when the tree found it.
//
// Results: 0 for success, else the negated engine error number after the code and its argument
// went to OnError: 4 NewStorage, 10 Close, 28 Open (unreadable), 37 Open (missing), 90 writes,
// 91 reads; SetIndexDefinition answers -61 without a report. One session's thread at a time.
// Sits on the page manager and the trees; used by the relation, the base table and full text.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/DozSorter.h"
#include "engine/storage/DozBPlusTree.h"
#include "engine/storage/DozBTree.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/DozTreeBase.h"

namespace doz {

// What made an index and who keeps it.
enum TDozIndexKind : uint8_t {
  tikUnknown,
  tikUser,        // created by the user
  tikTemporary,   // made for one query or cursor, dropped when no longer used
  tikAdl,         // kept by the engine: record-id, id and link indexes
  tikConstraint,  // backs a key or foreign-key constraint
};

// Progress of a long operation; an answer of 1 asks the operation to stop.
using TDozProgressFunc = std::function<int16_t(int32_t Achieved, int32_t Total)>;
// The owner's error reporter: records Code with its arguments, answers the (negated) code.
using TDozErrorFunction = std::function<int16_t(int16_t Code, std::span<const FormatArg> Args)>;
// Fills Buffer with the next entry (ItemSize bytes) and answers true, or false at the end.
using TDozGetIndexItemFunc =
    std::function<bool(void* Param, void* Buffer, int32_t& ItemSize, bool& Ordered)>;

// The sizes an index build works in: the bytes of entries (with their keys) sorted together as
// one run (TDozIndexEntryRuns), and the key bytes of the records one batch of a build reads and
// sorts before they go into the index (a later batch's entries go in one by one). Process-wide;
// only tests change them, so that a few hundred records cross them.
struct TDozIndexBuildSizes {
  size_t RunBytes = size_t{1} << 20;
  int64_t BatchKeyBytes = 41943040;
};
extern TDozIndexBuildSizes IndexBuildSizes;

// A build's entries, each with its sort key, sorted in runs small enough for the processor's
// caches (where a sort's comparisons read the entries at random), each run put in its order
// where it lies, then merged, so that the merge reads every run front to back. The order: two
// entries whose keys both exist and differ go by their keys (unsigned bytes, a shorter key first
// on a common start); any others by Less, which the keys must agree with wherever they differ.
// Where Less orders no two entries alike (index entries: equal levels go by record number), the
// order is the one Less gives.
class TDozIndexEntryRuns {
public:
  // Less: the order where keys cannot tell (X, Y the entries' bytes; Z null, Options 0). Runs
  // of IndexBuildSizes.RunBytes.
  explicit TDozIndexEntryRuns(const TCompareFunction& Less)
      : FLess(Less), FRunBytes(std::max<size_t>(IndexBuildSizes.RunBytes, 1)),
        FRunRoom(FRunBytes + kHeadBytes + 2 * size_t{UINT16_MAX}) {}

  // Adds a copy of the entry and of its key, Key followed by KeyEnd (none when empty or longer
  // than 65535 bytes).
  void Add(const void* Entry, uint16_t Size, std::string_view Key, std::string_view KeyEnd = {});
  // Sorts what was added and starts reading from the first entry in order.
  void Finish();
  // True when no entry is left to read (and before Finish).
  bool Empty() const { return FTree.empty() || FRuns[FTree[0]].At >= FRuns[FTree[0]].End; }
  // Copies the next entry in order to Entry (room for its size) and answers its size; -1 when
  // none is left.
  int32_t Next(void* Entry);
  // Frees every entry.
  void Clear();

private:
  static constexpr size_t kHeadBytes = 4;  // the entry's size and its key's, 16 bits each

  struct TItem {
    uint64_t Head;     // the key's first 8 bytes big-endian, zeros after a shorter key (while
                       // sorting, the 8 bytes of the key being compared)
    uint32_t At;       // where the entry lies in the last run
    uint16_t KeySize;  // 0: no key
  };
  struct TRun {
    std::unique_ptr<uint8_t[]> Bytes;  // the run's entries, each as added; in order once sorted
    size_t End = 0;                    // the bytes used
    size_t At = 0;                     // the next entry to read
    uint64_t Head = 0;                 // while merged, the next entry's key head (as TItem's)
    uint16_t KeySize = 0;              // while merged, the next entry's key size
  };

  bool Less(const uint8_t* X, const uint8_t* Y) const;
  void SortLastRun();
  void SortByKeys(const uint8_t* Base);
  // Merging: whether run A's next entry comes before run B's (a run read to its end after
  // every other); the next entry's head and key size taken into run R; the winner of the
  // subtree at Node, the losers of its matches kept in FTree.
  bool RunBefore(size_t A, size_t B) const;
  void TakeFront(size_t R);
  size_t Play(size_t Node);

  const TCompareFunction& FLess;
  const size_t FRunBytes;  // the bytes of a run
  // A run's room: its bytes, and the largest entry with its key that may start at its end.
  const size_t FRunRoom;
  std::vector<TRun> FRuns;              // the last one is filled, those before it are sorted
  std::vector<TItem> FItems;            // the last run's entries, while it is filled
  std::unique_ptr<uint8_t[]> FScratch;  // where a run's entries are put in order
  // The merge's tournament over the runs (leaves FRuns.size() .. 2 * FRuns.size() - 1 stand for
  // the runs): each inner node keeps the loser of its match, FTree[0] the run whose next entry
  // comes first. Empty before Finish.
  std::vector<size_t> FTree;
};

// Page-0 signatures (stored format).
constexpr uint32_t kBPlusIndexSignature = 0xA66678C9;
constexpr uint32_t kBTreeIndexSignature = 0x00E537AF;
// Work entries of an index file.
constexpr int32_t kIndexWorkInfos = 5;

class TDozIndexFile {
 public:
  // Version: the owning table's level (1 to 6); it selects the file layout. Storage (closed) is
  // owned; it holds the session's client handle and, from level 6, the table's cryptor.
  TDozIndexFile(TDozServices& Services, int16_t Version, std::unique_ptr<TDozClientStorage> Storage);
  ~TDozIndexFile();
  TDozIndexFile(const TDozIndexFile&) = delete;
  TDozIndexFile& operator=(const TDozIndexFile&) = delete;

  // A new index file over Storage (a sibling of Source's storage) with a copy of the definition,
  // a clone of the tree, the same names and flags; opened when Source is open.
  static std::unique_ptr<TDozIndexFile> CreateCopy(TDozIndexFile& Source,
                                                   std::unique_ptr<TDozClientStorage> Storage);

  // The definition the tree's comparison gets as its parameter Z (New and Open pass the address
  // of the index file's definition holder, so a definition read later is seen too).
  static const TDozSortDef* IndexDefOf(const void* CompareParam) {
    return static_cast<const std::unique_ptr<TDozSortDef>*>(CompareParam)->get();
  }

  // -61 for more than 10 levels (versions 1 to 3) or 256 (from 4); else takes it over; 0.
  int16_t SetIndexDefinition(std::unique_ptr<TDozSortDef> IndexDef);
  void SetKind(TDozIndexKind Kind) { FKind = Kind; }
  void SetName(const String& Name) { FName = Name; }
  // The definition becomes unique / the index primary (and unique).
  void SetUnique();
  void SetPrimary();
  int32_t CalcPageSizeForCapacity(int32_t Capacity) const;

  // Creates the file FileName (replacing one) with an empty tree and the definition. REQUIRES:
  // a definition. Version chooses the tree (owners pass the table level).
  int16_t NewStorage(int16_t Version, int32_t PageSize);
  // Opens the file FileName and reads its definition; -37 (missing) or -28 set IsLost.
  int16_t Open();
  // Frees work entries, definition and tree and closes the storage; IsOpen becomes false.
  int16_t Close(bool Update = false);

  int16_t Add_Index(const void* Item, int32_t ItemSize);
  // Stores the entries GetIndexItemFunc hands out: an empty index takes those that come in
  // order page by page, the rest one by one. Sorted: the entries it calls ordered come as a sort
  // by the index's comparison hands them out (TDozIndexEntryRuns), no two alike (entries of
  // different records), so the order of each is not checked again against the one before it.
  int16_t BulkInsert(void* Param, int32_t Count, const TDozGetIndexItemFunc& GetIndexItemFunc,
                     const TDozProgressFunc& ProgressFunc, bool Sorted = false);
  int16_t Loesche_Index(const void* Key);
  // Key is a buffer of IndSize bytes. Erster_Index: 0 found, 1 empty; the others answer the
  // tree's result (0 found, 1 end of the order, -1 not found); -91 on a failure.
  int16_t Erster_Index(void* Key);
  int16_t Letzter_Index(void* Key);
  int16_t Naechster_Index(void* Key);
  int16_t Vorheriger_Index(void* Key);
  // The first entry not before Key, into Key. With SameKey: whether the entry found has Key's
  // key, every level equal by the file's comparison (its Equal); false when none was found.
  int16_t Suche_Index(void* Key, bool* SameKey = nullptr);
  // The 1-based position of the entry equal to Key in the index's order; 0 when the index holds
  // none (or on a failure). Exact for B+ trees and B-trees up to 1000 pages, estimated above.
  int32_t KeyPosition(const void* Key);
  int16_t Clear_Index();
  int16_t Flush();
  void Undo();
  void Update();
  void UpdateDir();

  // Work entry Index (0 .. 4): a buffer of IndSize bytes kept until Close.
  uint8_t* GetWorkInfo(int32_t Index);
  // A new zeroed buffer of IndSize bytes.
  std::unique_ptr<uint8_t[]> CreateLongIndexInfo() const;
  // Whether Name, without a ".ind" or ".tdbi" extension, is this index's name (case and
  // accents ignored).
  bool IsSameName(const String& Name) const;
  // IsSameName for a name already without its extension (IndexNameView).
  bool IsSameBareName(std::u16string_view BareName) const;
  // Name without a ".ind" or ".tdbi" extension (any other name unchanged).
  static String IndexNameOf(const String& Name);
  static std::u16string_view IndexNameView(std::u16string_view Name);

  // ---- properties ----
  TDozIndexKind Kind() const { return FKind; }
  const String& Name() const { return FName; }
  TDozSortDef* IndexDef() const { return FIndexDef.get(); }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& Value) { FFileName = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  const TVglFun& CompareFunction() const { return FCompareFunction; }
  void SetCompareFunction(TVglFun Value) { FCompareFunction = std::move(Value); }
  // The same comparison as a plain function its trees call directly (see TVglDirect).
  void SetDirectCompare(TVglDirect Value) { FDirectCompare = Value; }
  TDozEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TDozEncryption* Value) { FEncryption = Value; }
  const TDozErrorFunction& OnError() const { return FOnError; }
  void SetOnError(TDozErrorFunction Value) { FOnError = std::move(Value); }
  bool IsPrimaryKey() const { return FIsPrimary; }
  // The stored item count (0 while closed).
  int32_t ItemCount();
  bool Calculated() const { return IsOpen && FIndexDef && FIndexDef->IsCalculated; }
  uint16_t Version() const { return BTree ? BTree->Version() : 0; }
  int16_t TableLevel() const { return FVersion; }
  bool Unique() const { return FIndexDef && FIndexDef->IsUnique; }
  bool MustBeUnique() const { return Unique() || FIsPrimary; }
  bool IsAutomatic() const { return FKind == tikAdl || FKind == tikConstraint; }
  int32_t IndSize() const { return FIndexDef ? FIndexDef->Size() : 0; }
  TDozClientStorage& Storage() { return *FStorage; }

  std::unique_ptr<TDozTreeBase> BTree;
  bool IsOpen = false;
  bool IsLost = false;

 private:
  int16_t Report(int16_t Code, std::initializer_list<FormatArg> Args);
  void SetItemCount(int32_t Value);
  void CalcOffsets();
  void WriteIndexData();
  void ReadIndexData(int16_t Level, bool OldLayout);
  void ReleaseOnFailure();
  // Runs a navigation of the tree from a copy of Key's IndSize bytes (Step reads the copy and
  // writes Key); the copy lives in a buffer the walks reuse, so a step allocates nothing.
  template <class TStep>
  int16_t StepFromCopy(void* Key, TStep Step);
  // Runs Action (a search, an insert or a delete of Key) with the tree comparing entries with
  // Key by a comparison that has read Key's levels once; the tree's own comparison is back when
  // Action ends. Key's bytes must not change meanwhile.
  template <class TAction>
  auto ComparingWith(const void* Key, TAction Action);

  TDozServices& FServices;
  TDozIndexKind FKind = tikUnknown;
  int16_t FVersion;
  std::unique_ptr<TDozSortDef> FIndexDef;
  std::array<std::unique_ptr<uint8_t[]>, kIndexWorkInfos> FWorkInfos;
  int32_t FIsUniqueOffset = 0;
  int32_t FItemCountOffset = 0;
  bool FOldLayout = false;  // the levels 1 to 3 layout
  String FName;
  String FFileName;
  std::unique_ptr<TDozClientStorage> FStorage;
  std::unique_ptr<TDozStoragePageSite> FPageSite;  // on page 0
  bool FReadOnly = false;
  bool FExclusive = false;
  TDozErrorFunction FOnError;
  TVglFun FCompareFunction;
  TVglDirect FDirectCompare;
  TDozEncryption* FEncryption = nullptr;
  bool FIsPrimary = false;
  std::vector<uint8_t> FSpareKey;  // lent to StepFromCopy (a nested step makes its own)
};

}  // namespace doz
