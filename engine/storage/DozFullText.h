// DozFullText: the table-based full text, which links a table to its words through a keyword
// table and a relation table. This unit holds the scanner that splits the chosen columns of
// records into words (word characters, HTML tags and character entities, stop words) and
// collects them with the records they occur in, in a height-balanced word tree.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozBitArray.h"
#include "engine/foundation/DozCommon.h"

namespace doz {

// Option bits of a build (part of the interface).
constexpr int32_t kFtUseExistingIndexTable = 1;
constexpr int32_t kFtNoNewWords = 2;  // set when new words are not to be included
constexpr int32_t kFtMinimalMode = 4;
constexpr int32_t kFtScanHtml = 8;
constexpr int32_t kFtScanRtf = 16;
// Bytes a key counts towards the pending-memory measure.
constexpr int32_t kFtKeyBytes = 16;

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

  // ---- settings of a scan ----
  int32_t GlobalCut = 2147483647;  // words referenced this often or more are not written
  int32_t GlobalModus = 0;         // option bits kFt...
  std::vector<String> ContraIndex;  // stop words, sorted (see LoadWordListFile)
  String FExtendedChars;            // extra word characters
  int32_t gIndexAutoNum = 1;        // next word id
  int16_t gMaskField = 0;           // mask of the keys made now
  bool gDoCount = false;            // the keyword table keeps reference counts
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
};

// The lines of a text file (one word per line, ANSI), sorted without regard to case and without
// duplicates; empty for an empty name or a file that cannot be read.
std::vector<String> LoadWordListFile(const String& FileName);

}  // namespace doz
