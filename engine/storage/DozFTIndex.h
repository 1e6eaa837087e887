// DozFTIndex: a full-text index of a table — the index file (a B-tree of items "word occurs in
// record, this often, in these columns"), the keyword buffer that collects the word changes of
// record writes until ApplyScan writes them in one pass, dictionary lookups by pattern, and the
// search conditions (words with "*" and "?", joined by "," "+" "/" "-") that searches evaluate.
//
// The dictionary is an ordinary table of the database reached through the record accessor of an
// upper layer; this unit sees it only through IDozFtDictionary, which that layer implements.
//
// Stored format of page 0 (little-endian), part of the file format:
//   0 uint32 0x00E537AF (ignored when opened), 4 int16 table level (the tree's version),
//   6 B-tree header (H bytes by version), 6+H int16 column count n, then n int16 column numbers,
//   from level 6 the separator set (int16 count L, L UTF-16 units), then the dictionary name
//   (int16 byte count M, M ANSI bytes), then int16 flags (bit 0 auto insert).
// Item: +0 int32 record reference, +4 int32 word id, +8 frequency (F bytes), +8+F column mask
// (C bytes); F and C by level and column count (see ItemSizeFor). Items order by word id, then
// record reference, both signed.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DozBitArray.h"
#include "engine/foundation/DozCommon.h"
#include "engine/storage/DozBTree.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/DozRelation.h"

namespace doz {

// One entry of the dictionary's keyword index: the word, the entry's record reference and the
// record id of the dictionary record (the word id).
struct TDozFtDictEntry {
  String Word;
  int32_t RecordRef = 0;
  int32_t RecordId = 0;
};

// The dictionary table as the full-text index uses it, implemented by the layer that owns
// record accessors. Words travel as UTF-16; an ANSI dictionary converts them itself.
class IDozFtDictionary {
 public:
  virtual ~IDozFtDictionary() = default;
  // The keyword column (the table's first column): wide string or not, its collation, its
  // maximum length in characters. False from HasKeywordIndex: no index on that column.
  virtual bool HasKeywordIndex() = 0;
  virtual bool IsWide() = 0;
  virtual uint32_t LocaleId() = 0;
  virtual TStrCmpOptions CompareOptions() = 0;
  virtual int32_t MaxLength() = 0;
  // Write lock on the table and the keyword index open; false when either fails (nothing held).
  virtual bool BeginWrite() = 0;
  virtual void EndWrite() = 0;
  // The first keyword-index entry not before (Key, RecordRef); false at the end.
  virtual bool Seek(const String& Key, int32_t RecordRef, TDozFtDictEntry& Entry) = 0;
  // The entry after the one Seek or Next gave last; false at the end.
  virtual bool Next(TDozFtDictEntry& Entry) = 0;
  // Appends and posts a record whose first column is Word; its record id. Raises on failure.
  virtual int32_t Append(const String& Word) = 0;
  // Empties the table.
  virtual void Clear() = 0;
};

// Progress of ApplyScan: (position, total, parameter).
using TDozProgressFunc2 = std::function<void(int32_t Position, int32_t Total, void* Param)>;

// ---- format constants (stored format) ----
constexpr int32_t kFtPageSize = 4096;
constexpr int32_t kFtMaxColumns = 64;
constexpr int32_t kFtItemRecordRefOffset = 0;
constexpr int32_t kFtItemWordIdOffset = 4;
constexpr int32_t kFtItemFrequencyOffset = 8;
constexpr uint16_t kFtAutoInsertFlag = 1;

// The keyword buffer: per distinct word, its reference entries (one per record touched in the
// current scan) with their saturating frequency and column changes.
class TKeywordBuffer {
 public:
  struct TReference {
    int32_t RecordRef = 0;
    int16_t FrequencyChange = 0;
    int16_t ColumnNo = 0;
    int16_t ColumnCount = 0;
    uint64_t Changed = 0;
    uint64_t Present = 0;
    int32_t Previous = -1;
  };
  struct TKeywordNode {
    String FWordW;
    int32_t FFrequency = 0;
    int32_t FLastReference = -1;
    TKeywordNode* FLeftChild = nullptr;
    TKeywordNode* FRightChild = nullptr;
  };

  TKeywordBuffer();
  ~TKeywordBuffer();
  TKeywordBuffer(const TKeywordBuffer&) = delete;
  TKeywordBuffer& operator=(const TKeywordBuffer&) = delete;

  void SetCollation(uint32_t LocaleId, TStrCmpOptions Options);
  uint32_t LocaleId() const { return FLocaleId; }
  // Records change d (+1 or -1) of Word in record r, column c with that column's mask.
  void ChangeWordFrequencyW(const String& Word, int32_t r, uint64_t Mask, int16_t c, int16_t d);
  // The collation's order with the shorter word first when one is the other's start.
  int CompareWords(const String& A, const String& B) const;
  int32_t NodeCount() const { return FNodeCount; }
  // Visits the words in ascending order.
  void ForEach(const std::function<void(TKeywordNode&)>& Visit);
  const TReference& Reference(int32_t Index) const { return FReferenceList[Index]; }
  // Nodes to the free list, references cleared, count 0.
  void Reset();

 private:
  int32_t AddReference(int32_t i, int32_t r, int16_t d, int16_t c, uint64_t Mask);
  TKeywordNode* NewNode();

  uint32_t FLocaleId = 512;
  TStrCmpOptions FStrCmpOptions{};
  TKeywordNode* FKeywords = nullptr;
  TKeywordNode* FFreeNodes = nullptr;
  std::vector<std::unique_ptr<TKeywordNode>> FAllNodes;  // owns every node
  std::vector<TReference> FReferenceList;
  int32_t FNodeCount = 0;
};

class TDozFulltextIndex {
 public:
  // Owns Storage (closed); auto insert on; the separators are the level's default.
  TDozFulltextIndex(const String& Name, std::unique_ptr<TDozClientStorage> Storage,
                    int16_t TableLevel);
  ~TDozFulltextIndex();
  TDozFulltextIndex(const TDozFulltextIndex&) = delete;
  TDozFulltextIndex& operator=(const TDozFulltextIndex&) = delete;

  // ---- definition ----
  // Raises engine error 117 for more than 64 columns.
  void SetColumns(const std::vector<int16_t>& Columns);
  const TDozColumnNoList& Columns() const { return FColumns; }
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  bool IncludesColumn(int16_t ColumnNo) const;
  // OR of the listed columns' masks; all 64 bits for an empty list.
  uint64_t CalcColumnMask(const TDozColumnNoList& ColumnNos) const;
  // The set without the control set. Writing raises engine error 117 below level 6.
  String Separators() const;
  void SetSeparators(const String& Value);
  const String& SeparatorsW() const { return FSeparatorsW; }
  // Whether C ends a word: a separator, or the zero character.
  bool IsSeparator(char16_t C) const;
  // Takes ownership; raises when the dictionary has no index on its keyword column.
  void SetDictionaryAccessor(std::unique_ptr<IDozFtDictionary> Accessor);
  void SetDictionaryName(const String& Value) { FDictionaryName = Value; }
  const String& DictionaryName() const { return FDictionaryName; }
  void SetAutoInsert(bool Value) { FAutoInsert = Value; }
  bool AutoInsert() const { return FAutoInsert; }
  void SetFileName(const String& Value) { FFileName = Value; }
  const String& FileName() const { return FFileName; }
  const String& Name() const { return FName; }
  int16_t Version() const { return FTableLevel; }
  int32_t PageSize() const { return FPageSize; }
  bool IsOpen() const { return FIsOpen; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  // Bytes of an item for a level and column count.
  static int32_t ItemSizeFor(int16_t TableLevel, int32_t ColumnCount);
  int32_t ItemSize() const { return ItemSizeFor(FTableLevel, ColumnCount()); }

  // ---- life cycle ----
  void NewFile();
  // Raises engine error 28 with the file name when the file cannot be read as an index.
  void Open();
  void Close();
  void Flush();
  void Preload();
  void Update();
  void UpdateDir();
  void Undo();
  void Clear();
  void ClearDictionary();
  void CheckTree(int32_t& ItemCount, int32_t& WrongSortCount);

  // ---- scans ----
  void StartScan() { FKeywordBuffer.Reset(); }
  void InsertStrings(const TDozBlobDataList& Strings, int32_t RecordNo);
  void RemoveStrings(const TDozBlobDataList& Strings, int32_t RecordNo);
  void UpdateStrings(const TDozBlobDataList& OrigStrings, const TDozBlobDataList& NewStrings,
                     int32_t RecordNo);
  int32_t GetCurrentWordCount() const { return FKeywordBuffer.NodeCount(); }
  // Writes the buffer into the index and the dictionary under the dictionary's write lock, then
  // empties it. Raises engine error 9999 (buffer kept) when the lock or the index is missing.
  void ApplyScan(const TDozProgressFunc2& ProgressFunc, void* ProgressParam, int32_t ProgressFrom,
                 int32_t ProgressTo, int32_t ProgressTotal);
  // Kept for callers: no word's frequency counter ever grows, so nothing is dropped.
  void EliminateFrequentWords(int32_t /*Limit*/) {}

  // ---- dictionary and items ----
  // The record reference of the next dictionary word after (Word, RecNo) matching Pattern, or 0;
  // Word and RecNo advance to it.
  int32_t FindWord(const String& Pattern, String& Word, int32_t& RecNo);
  // The same, with the word id (the dictionary record's id) of the word found, 0 for none.
  int32_t FindWordId(const String& Pattern, String& Word, int32_t& RecNo, int32_t& WordId);
  // The word id of Word, or 0 when the dictionary lacks it.
  int32_t LookupWord(const String& Word);
  // The first item of WordId at or after RecordRef; false when none. Item gets ItemSize bytes.
  bool FindItem(int32_t WordId, int32_t RecordRef, std::vector<uint8_t>& Item);
  // Frequency and column mask of an item (all columns below level 6).
  int32_t ItemFrequency(const std::vector<uint8_t>& Item) const;
  uint64_t ItemMask(const std::vector<uint8_t>& Item) const;

  // ---- searches ----
  void Search(const String& SearchExpression, uint64_t ColumnMask,
              TDozFulltextResult& FulltextResult);
  // Each hit once into Bookmarks, its rank into RelevanceList when given.
  // With excluded terms only, record numbers 1 .. RecordCount are walked (0: up to the highest
  // record reference of the index).
  void Search(const String& SearchExpression, uint64_t ColumnMask, TDozBookmarkList& Bookmarks,
              std::vector<int16_t>* RelevanceList, int32_t RecordCount = 0);
  // The highest record reference of any item, 0 for an empty index.
  int32_t HighestRecordRef();
  // The item after Item (same size); false at the end.
  bool NextItem(std::vector<uint8_t>& Item);

 private:
  int32_t FrequencyBytes() const;
  int32_t MaskBytes() const;
  void WriteHeaderFields();
  void ReadHeaderFields();
  void BuildColumnMap();
  void ScanText(const String& Text, int16_t ColumnNo, int32_t RecordNo, int16_t d);
  void ScanEntry(const TDozBlobData& Entry, int32_t RecordNo, int16_t d);
  void ApplyWord(TKeywordBuffer::TKeywordNode& Node);
  void RequireOpen() const;

  String FName;
  int16_t FTableLevel;
  String FFileName;
  std::unique_ptr<TDozClientStorage> FStorage;
  std::unique_ptr<TDozStoragePageSite> FPageSite;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FPageSize = kFtPageSize;
  String FDictionaryName;
  bool FWideDictionary = false;
  bool FIsOpen = false;
  std::unique_ptr<IDozFtDictionary> FDictionaryAccessor;
  std::unique_ptr<TDozBTree> FTree;
  TKeywordBuffer FKeywordBuffer;
  String FSeparatorsW;
  bool FAutoInsert = true;
  std::vector<uint64_t> FColumnMap;  // index ColumnNo - 1
  TDozColumnNoList FColumns;
};

// The separator sets: the control set, and the defaults below and from level 6.
String FtControlSeparators();
String FtDefaultSeparators(int16_t TableLevel);

}  // namespace doz
