// DozFTIndexSearch: the search conditions of a full-text index — the parser of a condition text,
// its terms (atoms and lists of alternatives) and both ways of evaluating them: into a hit set,
// and hit by hit into a record-number list.
#include <cstring>

#include "engine/foundation/dwLocale.h"
#include "engine/storage/DozFTIndex.h"

namespace doz {

namespace {

// Turns a condition text into terms and answers it against the index in one of two ways. The
// parser cuts the text into tokens and builds a condition whose terms must all hold, a term being
// one excluded word or a list of alternatives. Evaluate fills a hit set per term and merges the
// sets. The walk instead lets one term, the driver, produce records through Reset and FindNext
// while the others check each record through TestRecord. Prepare hands the index to the atoms and
// must come before either way.
int32_t ItemInt32(const std::vector<uint8_t>& Item, int32_t Offset) {
  int32_t v;
  std::memcpy(&v, Item.data() + Offset, 4);
  return v;
}

}  // namespace

class TDozFullTextTerm {
 public:
  virtual ~TDozFullTextTerm() = default;
  virtual int32_t RecordNo() const = 0;
  virtual int16_t Rank() const = 0;
  virtual void Prepare(TDozFulltextIndex& FulltextIndex) = 0;
  virtual void Unprepare() = 0;
  virtual bool TestRecord(int32_t RecordNo) = 0;
  virtual void Reset() = 0;
  virtual bool FindNext() = 0;
  virtual void Evaluate(uint64_t ColumnMask, TDozFulltextResult& FullTextResult) = 0;
  virtual bool Excluded() const { return false; }
};

class TDozFullTextAtom : public TDozFullTextTerm {
 public:
  TDozFullTextAtom(int16_t Version, bool Excluded, const String& Word)
      : FVersion(Version), FExcluded(Excluded), FWord(Word) {}

  int32_t RecordNo() const override { return FCurrentItemRecNo; }
  int16_t Rank() const override { return 1; }
  bool Excluded() const override { return FExcluded; }
  void Prepare(TDozFulltextIndex& FulltextIndex) override { FFulltextIndex = &FulltextIndex; }
  void Unprepare() override { FFulltextIndex = nullptr; }

  void Reset() override {
    FCurrentWord.clear();
    FCurrentRecNo = 0;
    FFulltextIndex->FindWordId(FWord, FCurrentWord, FCurrentRecNo, FWordId);
    FStarted = false;
  }

  // Uses up the items of one matching word, then moves to the next, until FindWordId leaves
  // FWordId at 0. If a pattern matches first word id 7 with records 3 and 9, then word id 8 with
  // records 3 and 5, the calls give 3, 9, 3, 5: ascending within a word, repeated across words.
  bool FindNext() override {
    while (FWordId != 0) {
      const bool found = FStarted ? FFulltextIndex->NextItem(FIndexInfo)
                                  : FFulltextIndex->FindItem(FWordId, 0, FIndexInfo);
      FStarted = true;
      // The tree holds the items of all words in one sequence ordered by word id, so NextItem runs
      // on into the following word; the id check marks the end of this one.
      if (found && ItemInt32(FIndexInfo, kFtItemWordIdOffset) == FWordId) {
        FCurrentItemRecNo = ItemInt32(FIndexInfo, kFtItemRecordRefOffset);
        return true;
      }
      FFulltextIndex->FindWordId(FWord, FCurrentWord, FCurrentRecNo, FWordId);
      FStarted = false;
    }
    return false;
  }

  // Whether any matching word has an item of the record, inverted for an excluded atom; the walk
  // of FindNext keeps its place.
  bool TestRecord(int32_t Record) override {
    String word;
    int32_t recNo = 0;
    int32_t wordId = 0;
    std::vector<uint8_t> item;
    bool has = false;
    // FindItem gives the first item at or after Record, so a word that occurs only in later
    // records also finds one. Looking for 5 among records 3 and 9 gives 9, which the comparison of
    // references rejects.
    while (!has && FFulltextIndex->FindWordId(FWord, word, recNo, wordId) != 0)
      has = FFulltextIndex->FindItem(wordId, Record, item) &&
            ItemInt32(item, kFtItemRecordRefOffset) == Record;
    return has != FExcluded;
  }

  void Evaluate(uint64_t ColumnMask, TDozFulltextResult& Result) override {
    if (FExcluded)
      Result.Fill();
    else
      Result.Clear();
    String word;
    int32_t recNo = 0;
    int32_t wordId = 0;
    std::vector<uint8_t> item;
    while (FFulltextIndex->FindWordId(FWord, word, recNo, wordId) != 0) {
      for (bool found = FFulltextIndex->FindItem(wordId, 0, item);
           found && ItemInt32(item, kFtItemWordIdOffset) == wordId;
           found = FFulltextIndex->NextItem(item)) {
        // Items below level 6 are taken whatever the mask. For an excluded atom, skipping an item
        // means that the word does not remove the record by an occurrence outside the asked
        // columns.
        if (FVersion >= 6 && (FFulltextIndex->ItemMask(item) & ColumnMask) == 0) continue;
        const int32_t record = ItemInt32(item, kFtItemRecordRefOffset);
        if (FExcluded)
          Result.RemoveReference(record);
        else
          Result.AppendReference(record, 100);
      }
    }
  }

 private:
  int16_t FVersion;
  bool FExcluded;
  String FWord;
  int32_t FWordId = 0;
  String FCurrentWord;
  int32_t FCurrentRecNo = 0;
  TDozFulltextIndex* FFulltextIndex = nullptr;
  // The item last reached, which is also the key NextItem goes on from, so it must stay unchanged
  // between two FindNext calls.
  std::vector<uint8_t> FIndexInfo;
  bool FStarted = false;
  int32_t FCurrentItemRecNo = 0;
};

class TDozFullTextOrList : public TDozFullTextTerm {
 public:
  void AddWord(int16_t Version, const String& Word) {
    FWords.push_back(std::make_unique<TDozFullTextAtom>(Version, false, Word));
  }
  int32_t RecordNo() const override { return FWords[FCurrentWordIdx]->RecordNo(); }
  int16_t Rank() const override { return FWords[FCurrentWordIdx]->Rank(); }
  void Prepare(TDozFulltextIndex& Index) override {
    for (auto& w : FWords) w->Prepare(Index);
  }
  void Unprepare() override {
    for (auto& w : FWords) w->Unprepare();
  }
  bool TestRecord(int32_t Record) override {
    for (auto& w : FWords)
      if (w->TestRecord(Record)) return true;
    return false;
  }
  void Reset() override {
    for (auto& w : FWords) w->Reset();
    FCurrentWordIdx = 0;
  }
  bool FindNext() override {
    for (; FCurrentWordIdx < FWords.size(); ++FCurrentWordIdx)
      if (FWords[FCurrentWordIdx]->FindNext()) return true;
    // Steps back from one past the end so that RecordNo and Rank still index an existing atom. A
    // further call asks the last atom again, whose word id is 0 by then.
    FCurrentWordIdx = FWords.size() - 1;
    return false;
  }
  void Evaluate(uint64_t ColumnMask, TDozFulltextResult& Result) override {
    FWords[0]->Evaluate(ColumnMask, Result);
    std::unique_ptr<TDozFulltextResult> second;
    for (size_t i = 1; i < FWords.size(); ++i) {
      if (!second) second = std::make_unique<TDozFulltextResult>(Result.MaxRecordCount());
      FWords[i]->Evaluate(ColumnMask, *second);
      Result.OrFTResult(*second);
    }
  }

 private:
  std::vector<std::unique_ptr<TDozFullTextAtom>> FWords;
  size_t FCurrentWordIdx = 0;
};

// All terms must hold.
class TDozFullTextSearchCondition {
 public:
  void AddTerm(std::unique_ptr<TDozFullTextTerm> Term) { FTerms.push_back(std::move(Term)); }
  bool Empty() const { return FTerms.empty(); }
  void Prepare(TDozFulltextIndex& Index) {
    for (auto& t : FTerms) t->Prepare(Index);
  }
  void Unprepare() {
    for (auto& t : FTerms) t->Unprepare();
  }

  // The walk starts from the first term that is not excluded; with excluded terms only, record
  // numbers 1 .. RecordLimit are walked.
  void Reset(int32_t RecordLimit) {
    // Only the driver is reset, because the other terms are asked through TestRecord alone, which
    // keeps no place between calls. For "-a,b" the list with b drives and the excluded a filters.
    FDriver = nullptr;
    for (auto& t : FTerms)
      if (!t->Excluded()) {
        FDriver = t.get();
        break;
      }
    FRecordLimit = RecordLimit;
    FWalkRecNo = 0;
    if (FDriver) FDriver->Reset();
  }

  // Takes candidates from the driver or the counter until one passes all other terms. With a limit
  // of 4 and a single excluded term whose word occurs in records 2 and 3, the hits are 1 and 4.
  bool FindNext() {
    for (;;) {
      if (FDriver) {
        if (!FDriver->FindNext()) return false;
        FRecordNo = FDriver->RecordNo();
      } else {
        if (FWalkRecNo >= FRecordLimit) return false;
        FRecordNo = ++FWalkRecNo;
      }
      if (TestOthers(FRecordNo)) return true;
    }
  }

  int32_t RecordNo() const { return FRecordNo; }
  int16_t Rank() const {
    int32_t sum = 0;
    for (auto& t : FTerms) sum += t.get() == FDriver ? t->Rank() : 1;
    return static_cast<int16_t>(sum / static_cast<int32_t>(FTerms.size()));
  }

  // Reads the first term unchecked, so Search tests Empty before calling. For "cat,-dog" Result
  // gets the records with cat, the second set gets all but those with dog, and the AND leaves cat
  // without dog.
  void Evaluate(uint64_t ColumnMask, TDozFulltextResult& Result) {
    FTerms[0]->Evaluate(ColumnMask, Result);
    std::unique_ptr<TDozFulltextResult> second;
    for (size_t i = 1; i < FTerms.size(); ++i) {
      if (!second) second = std::make_unique<TDozFulltextResult>(Result.MaxRecordCount());
      FTerms[i]->Evaluate(ColumnMask, *second);
      Result.AndFTResult(*second);
    }
  }

 private:
  bool TestOthers(int32_t Record) {
    for (auto& t : FTerms)
      if (t.get() != FDriver && !t->TestRecord(Record)) return false;
    return true;
  }

  std::vector<std::unique_ptr<TDozFullTextTerm>> FTerms;
  TDozFullTextTerm* FDriver = nullptr;
  int32_t FRecordLimit = 0;
  int32_t FWalkRecNo = 0;
  int32_t FRecordNo = 0;
};

class TDozFullTextSearchConditionParser {
 public:
  TDozFullTextSearchConditionParser(int16_t Version, const String& Separators)
      : FVersion(Version), FSeparators(Separators) {}

  void SetSearchConditionText(const String& Text) {
    FSearchConditionText = Text;
    FPosition = 1;
    NextToken();
  }

  std::unique_ptr<TDozFullTextSearchCondition> ParseSearchCondition() {
    auto condition = std::make_unique<TDozFullTextSearchCondition>();
    while (!FLastTokenString.empty()) {
      if (FLastTokenString == u",") {
        NextToken();
        if (FLastTokenString.empty()) break;
      }
      condition->AddTerm(ParseTerm());
    }
    return condition;
  }

  // Starts with the term's first token current and ends on the token after the term. With the
  // operators among the separators, "a+b/c" becomes one list of three, while a minus takes one
  // word: "-a+b" gives excluded a, then a separate list with b.
  std::unique_ptr<TDozFullTextTerm> ParseTerm() {
    if (FLastTokenString == u"-") {
      NextToken();
      auto atom = std::make_unique<TDozFullTextAtom>(FVersion, true, FLastTokenString);
      NextToken();
      return atom;
    }
    if (FLastTokenString == u"+") NextToken();
    auto list = std::make_unique<TDozFullTextOrList>();
    list->AddWord(FVersion, FLastTokenString);
    NextToken();
    while (FLastTokenString == u"+") {
      NextToken();
      list->AddWord(FVersion, FLastTokenString);
      NextToken();
    }
    return list;
  }

 private:
  bool IsSeparator(char16_t c) const { return c == u'\0' || FSeparators.find(c) != String::npos; }
  static bool IsOperatorOrWildcard(char16_t c) {
    return c == u',' || c == u'+' || c == u'/' || c == u'-' || c == u'*' || c == u'?';
  }

  // Leaves FPosition, counted from 1, on the first unread character; an empty token means the end.
  // With blank and plus as separators, "ab +c" gives "ab" (position 3), "+" (position 5), "c"
  // (position 6), then the empty token.
  void NextToken() {
    const size_t n = FSearchConditionText.size();
    size_t i = static_cast<size_t>(FPosition - 1);
    while (i < n && IsSeparator(FSearchConditionText[i]) &&
           !IsOperatorOrWildcard(FSearchConditionText[i]))
      ++i;
    FLastTokenString.clear();
    if (i >= n) {
      FPosition = static_cast<int32_t>(n) + 1;
      return;
    }
    const char16_t c = FSearchConditionText[i];
    if (c == u'+' || c == u'/' || c == u',' || c == u'-') {
      FLastTokenString = c == u'/' ? u"+" : String(1, c);
      ++i;
    } else {
      const size_t start = i;
      // Wildcards stay in the word even when they are separators, since they belong to the
      // pattern. An operator character ends a word only if it is in the separator set; otherwise
      // it becomes part of the word.
      while (i < n && (!IsSeparator(FSearchConditionText[i]) || FSearchConditionText[i] == u'*' ||
                       FSearchConditionText[i] == u'?'))
        ++i;
      if (i == start) ++i;  // a lone character that is none of the above still advances
      FLastTokenString = FSearchConditionText.substr(start, i - start);
    }
    FPosition = static_cast<int32_t>(i) + 1;
  }

  int16_t FVersion;
  String FSeparators;
  String FSearchConditionText;
  int32_t FPosition = 1;
  String FLastTokenString;
};

namespace {

std::unique_ptr<TDozFullTextSearchCondition> ParseCondition(TDozFulltextIndex& Index,
                                                            const String& Expression,
                                                            uint32_t LocaleId) {
  TDozFullTextSearchConditionParser parser(Index.Version(), Index.SeparatorsW());
  // Ligatures are expanded before the text is cut, so the dictionary lookups made from the tokens
  // use the expanded letters.
  parser.SetSearchConditionText(
      ExpandLigaturesW(Expression.data(), static_cast<int32_t>(Expression.size()), LocaleId));
  return parser.ParseSearchCondition();
}

}  // namespace

void TDozFulltextIndex::Search(const String& SearchExpression, uint64_t ColumnMask,
                               TDozFulltextResult& FulltextResult) {
  RequireOpen();
  auto condition = ParseCondition(*this, SearchExpression, FKeywordBuffer.LocaleId());
  if (condition->Empty()) {
    FulltextResult.Clear();
    return;
  }
  condition->Prepare(*this);
  condition->Evaluate(ColumnMask, FulltextResult);
  condition->Unprepare();
}

void TDozFulltextIndex::Search(const String& SearchExpression, uint64_t /*ColumnMask*/,
                               TDozBookmarkList& Bookmarks, std::vector<int16_t>* RelevanceList,
                               int32_t RecordCount) {
  RequireOpen();
  auto condition = ParseCondition(*this, SearchExpression, FKeywordBuffer.LocaleId());
  if (condition->Empty()) return;
  condition->Prepare(*this);
  condition->Reset(RecordCount > 0 ? RecordCount : HighestRecordRef());
  TDozBitArray delivered(1024, true);
  while (condition->FindNext()) {
    const int32_t record = condition->RecordNo();
    // The driver can give a record once per matching word, so the bit array lets only the first
    // through. Record 1 uses bit 0, which is why numbers below 1 are skipped before the test.
    if (record < 1 || delivered.TestBit(record - 1)) continue;
    delivered.SetBit(record - 1);
    Bookmarks.Append(record);
    if (RelevanceList) RelevanceList->push_back(condition->Rank());
  }
  condition->Unprepare();
}

bool TDozFulltextIndex::NextItem(std::vector<uint8_t>& Item) {
  RequireOpen();
  // A separate buffer receives the following item, because Item is the key of the step and must
  // still hold the last item when the end is reached.
  std::vector<uint8_t> next(Item.size(), 0);
  if (FTree->FindNext(Item.data(), next.data(), static_cast<int32_t>(next.size())) !=
      kTreeItemFound)
    return false;
  Item = next;
  return true;
}

int32_t TDozFulltextIndex::HighestRecordRef() {
  RequireOpen();
  std::vector<uint8_t> item(static_cast<size_t>(ItemSize()), 0);
  // Items are ordered by word id first, so the highest reference can sit anywhere and the walk has
  // to read the whole tree.
  int32_t highest = 0;
  for (bool found = FTree->FindFirst(item.data(), ItemSize()) == kTreeItemFound; found;
       found = NextItem(item))
    highest = std::max(highest, ItemInt32(item, kFtItemRecordRefOffset));
  return highest;
}

}  // namespace doz
