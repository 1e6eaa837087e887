// DozFullText: the table-based full text, which links a table to its words through a keyword
// table and a relation table. This unit holds the scanner that splits the chosen columns of
// records into words (word characters, HTML tags and character entities, stop words) and
// collects them with the records they occur in, in a height-balanced word tree; the build that
// rewrites the keyword table and the relation table from that tree (their records and their
// indexes, loaded in bulk); and the search that evaluates a search expression over them.
// The tables are reached by their relation numbers in the calling session.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozBitArray.h"
#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozServices.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

class TDozBaseTable;

// Option bits of a build (part of the interface).
constexpr int32_t kFtUseExistingIndexTable = 1;
constexpr int32_t kFtNoNewWords = 2;  // set when new words are not to be included
constexpr int32_t kFtMinimalMode = 4;
constexpr int32_t kFtScanHtml = 8;
constexpr int32_t kFtScanRtf = 16;
// Bytes a key counts towards the pending-memory measure.
constexpr int32_t kFtKeyBytes = 16;
// Pending key bytes that make a build write its relation entries when no step is given.
constexpr int32_t kFtDefaultWorkStep = 1000000;
// Relation tables a search may look into (part of the interface), and the results of a search
// that fails: a keyword table without a record-id column, a missing ")", text left over.
constexpr int kFtRelationTableSlots = 10;
using TDozRelationHandles = std::array<int16_t, kFtRelationTableSlots>;
constexpr int32_t kFtNoRecordIdColumn = -201;
constexpr int32_t kFtMissingParenthesis = -203;
constexpr int32_t kFtTextLeftOver = -204;
// The build could not take one of its three table locks.
constexpr int32_t kFtTablesLocked = -104;

// Loads sorted entries into an index so that its pages end up fuller than one-by-one inserts
// in order leave them: it alternates between inserting entries and holding back a page's worth
// on the value stack, which it inserts, newest first, after the next run. Order is half a page's
// capacity of entries.
class TIndexBulkLoader {
 public:
  TIndexBulkLoader(TDozIndexFile& Index, TDozStack& Stack);
  ~TIndexBulkLoader();
  TIndexBulkLoader(const TIndexBulkLoader&) = delete;
  TIndexBulkLoader& operator=(const TIndexBulkLoader&) = delete;
  // Entries must come in the index's order; raises the index file's error as EDozEngine.
  void DoAddIndex(const void* Entry, int32_t Size);
  // Inserts what is still held back.
  void ExitIndex();
  int32_t Order() const { return gOrdnung; }

 private:
  enum TState : uint8_t { Schreiben, Speichern };
  void Insert(const void* Entry, int32_t Size);
  void InsertHeldBack();
  TDozIndexFile& FIndex;
  TDozStack& FStack;
  TDozStackPosition FBottom;
  int32_t gOrdnung = 1;   // half a page's capacity of entries
  int32_t gLast = 1;      // entries of the current writing run
  int32_t gJ = 0;         // entries of the current run so far
  int32_t gImPuffer = 0;  // entries held back on the stack
  TState gIndexState = Schreiben;
};

// One record in which a word occurs.
struct KeyEntry {
  int32_t RecNo = 0;
  int32_t AutoNo = 0;
  int16_t Mask = 0;
};

struct TWordEntry {
  String Word;
  int32_t A02 = 0;     // word id
  int32_t Anzahl = 0;  // number of records referencing the word
  std::vector<KeyEntry> Keys;  // oldest first; the newest is at the back
  std::unique_ptr<TWordEntry> L, R;
  int8_t BalanceFactor = 0;  // height of R minus height of L
};

// Words ordered by CompareTextFolded: words that differ only in case or accents share an entry,
// spelled as first met. Stays balanced by height.
class TWordTree {
 public:
  TWordEntry* Find(const String& Word) const;
  // The entry of Word, made (empty, id 0) when absent; Added tells which.
  TWordEntry& Insert(const String& Word, bool& Added);
  int32_t Count() const { return FCount; }
  int32_t Height() const;
  void ForEach(const std::function<void(TWordEntry&)>& Visit);
  void Clear();

 private:
  std::unique_ptr<TWordEntry> FRoot;
  int32_t FCount = 0;
};

enum TScanState : uint8_t { s_read, s_skip, s_html, s_getss };

class TFullTextScanner {
 public:
  TFullTextScanner();
  // A scanner over the main table, its relation table and its keyword table (not owned).
  TFullTextScanner(TDozBaseTable& MainTable, TDozBaseTable& RelTable, TDozBaseTable& IndexTable);

  // ---- settings of a scan ----
  int32_t GlobalCut = 2147483647;  // words referenced this often or more are not written
  int32_t GlobalModus = 0;         // option bits kFt...
  std::vector<String> ContraIndex;  // stop words, sorted (see LoadWordListFile)
  String FExtendedChars;            // extra word characters
  int32_t gIndexAutoNum = 1;        // next word id
  int16_t gMaskField = 0;           // mask of the keys made now
  bool gDoCount = false;            // the keyword table keeps reference counts
  int16_t gMaskNr = 0;              // the main table's mask column, 0 for none
  bool WriteIndexFile = true;       // keyword records are written
  // ---- state ----
  bool IndexFileModified = false;
  int64_t gMem = 0;  // bytes of pending keys
  TWordTree _DCI;    // words left out of the current record
  TScanState ScanState = s_skip;

  bool IsWordChar(char16_t C) const;
  // The character of an entity name (the text between "&" and ";"); 0 or '?' when unknown.
  static char16_t DecodeEntity(const String& Name);
  // Scans one field's text of record RecNo (id AutoNo) into Tree. Each field starts with an empty
  // word; a tag may go on into the next field.
  void ScanField(const String& Text, int32_t RecNo, int32_t AutoNo, TWordTree& Tree);
  // Records Word for the record: a new entry when allowed, else a key for the record.
  void RecordWord(const String& Word, int32_t RecNo, int32_t AutoNo, TWordTree& Tree);
  // Frees every entry's keys (the words and their counts stay).
  static void FreeKeys(TWordTree& Tree);

  // ---- building ----
  // Scans the columns Fields of every record of the main table and rewrites the relation table
  // and the keyword table (records and indexes) under write locks on both and a read lock on the
  // main table: the relation table's record count, or kFtTablesLocked when a lock could not be
  // taken (nothing changed). Engine errors pass as EDozEngine.
  int32_t Build(const std::vector<int16_t>& Fields, const TDozProgressFunc& Progress,
                int32_t WorkStep);
  // Whether the keyword table's id index holds the word (full size) and then the record id, so
  // that words and ids can be read from the index alone.
  static bool HasWordIdIndex(TDozBaseTable& IndexTable);
  // The word and the word id of an entry of such an index.
  static void ReadWordIdEntry(TDozBaseTable& IndexTable, const TDozLongIndexInfo& Entry,
                              String& Word, int32_t& WordId);

  // ---- searching ----
  // Search operators: and, or, not (defaults ",", "+", "-").
  char16_t AndOp = u',';
  char16_t OrOp = u'+';
  char16_t NotOp = u'-';
  // A text of exactly three characters replaces the and, or and not operators in that order;
  // any other text keeps them.
  void SetOperators(const String& Operators);
  // Sets in Hits the records of the words matching Pattern whose start is Prefix (the run of word
  // characters before the first wildcard); bit i stands for record i + 1.
  using TSelectWord =
      std::function<void(const String& Prefix, const String& Pattern, TDozBitArray& Hits)>;
  // Evaluates a search expression of words, wildcards, parentheses and the three operators into
  // Hits: the number of records found (32 bits, so that large results are no failure), or -203
  // for a missing ")" and -204 for text left after the expression.
  int32_t EvaluateSearch(const String& Expression, TDozBitArray& Hits,
                         const TSelectWord& SelectWord);

 private:
  void ScanFields(int32_t RecNo, const uint8_t* Record, const std::vector<int16_t>& Fields,
                  TWordTree& Tree);
  void ReadExistingIndex(TWordTree& Tree);
  void WriteRelEntries(TWordTree& Tree);
  void GenIndexIdEntries(TWordTree& Tree);
  void LoadSorted(TDozBaseTable& Table, TDozIndexNo IndexNo,
                  const std::vector<std::vector<uint8_t>>& Entries, bool Sort);
  void AddKey(TWordEntry& Entry, int32_t RecNo, int32_t AutoNo);
  bool IsStopWord(const String& Word) const;
  void EndWord(int32_t RecNo, int32_t AutoNo, TWordTree& Tree);

  void SkipBlanks();
  bool ReadOperator(char16_t Op);
  void SearchExpression(TDozBitArray& Hits);
  void SearchTerm(TDozBitArray& Hits);
  void SearchFactor(TDozBitArray& Hits);

  String ScanWord;
  String FEntity;
  // The search under way.
  String FSearchText;
  size_t FSearchPos = 0;  // 0-based
  int32_t gFC = 0;
  int32_t FSearchDepth = 0;
  const TSelectWord* FSelectWord = nullptr;
  // The tables of a build (not owned).
  TDozBaseTable* FMainTable = nullptr;
  TDozBaseTable* FRelTable = nullptr;
  TDozBaseTable* FIndexTable = nullptr;
};

// The lines of a text file (one word per line, ANSI), sorted without regard to case and without
// duplicates; empty for an empty name or a file that cannot be read.
std::vector<String> LoadWordListFile(const String& FileName);

// Builds the relation-table full text of the relation column RelationColumnName of the table
// Table (a relation number in the session of Services) over the comma-separated columns
// FieldList; MaskFieldNo, when not 0, is the main table's column whose 16-bit value each
// reference carries (the relation table's fast index then has a mask level). Modus holds the
// kFt option bits; MaxReference 0 means no limit. The counts are the three tables' record
// counts. The relation table's record count (also when nothing changed), or a negative code:
// -50 for a column the table lacks (recorded), -88 for tables that are not open, -104 when a
// lock could not be taken, or an engine error (recorded).
int32_t BuildRelationFullTextIndex(TDozServices& Services, TDozRltnIdx Table,
                                   const String& RelationColumnName, int32_t& RecordsRead,
                                   int32_t& SizeOfIndexTable, int32_t& SizeOfRelTable,
                                   const TDozProgressFunc& Progress, int32_t WorkStep,
                                   int32_t Modus, int32_t MaxReference,
                                   const std::vector<String>& ContraIndex,
                                   const String& ExtendedCharSet, const String& FieldList,
                                   int16_t MaskFieldNo);

// Evaluates Expression over the keyword table KeywordTable (a relation number in the session of
// Services) and the relation tables of RelationTables (relation handles, 0 for an empty slot),
// setting in Hits the main records found (bit i for record i + 1). References whose mask shares
// no bit with a non-zero MaskFilter are left out. Operators of exactly three characters replace
// and, or and not. The number of records found (32 bits), or kFtNoRecordIdColumn,
// kFtMissingParenthesis, kFtTextLeftOver, or -190 (recorded) for a slot that is no relation
// table with a fast index.
int32_t SearchRelationFullText(TDozServices& Services, TDozRltnIdx MainTable,
                               TDozRltnIdx KeywordTable, const String& Expression,
                               TDozBitArray& Hits, int16_t MaskFilter,
                               const TDozRelationHandles& RelationTables, const String& Operators,
                               const String& ExtendedChars);

}  // namespace doz
