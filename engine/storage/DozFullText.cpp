// DozFullText: the word tree and the scanner of the table-based full text.
#include "engine/storage/DozFullText.h"

#include <algorithm>
#include <fstream>

#include "engine/foundation/dwLocale.h"
#include "platform/runtime/RtlString.h"

namespace doz {

namespace {

using TNode = std::unique_ptr<TWordEntry>;

// SearchFactor accepts 200 nested "(" and ends the search with -203 at the 201st. One level costs
// three stack frames (SearchFactor, SearchExpression, SearchTerm), so raising this value raises
// the stack a search may need.
constexpr int32_t kMaxSearchDepth = 200;

// Node is the parent's own link, so the parent sees the new subtree root without a further step. A
// left child must exist. The old root has to move into left->R before Node is overwritten, or the
// assignment would destroy it. Balance factors are left to the caller.
void RotateRight(TNode& Node) {
  TNode left = std::move(Node->L);
  Node->L = std::move(left->R);
  left->R = std::move(Node);
  Node = std::move(left);
}

void RotateLeft(TNode& Node) {
  TNode right = std::move(Node->R);
  Node->R = std::move(right->L);
  right->L = std::move(Node);
  Node = std::move(right);
}

// After a double rotation around Middle: the balance factors of its two new children.
void BalanceAfterDouble(TWordEntry& Left, TWordEntry& Right, int8_t MiddleFactor) {
  // The middle node gives its left subtree to Left and its right one to Right, and whoever
  // receives the shorter one leans away from it. With MiddleFactor 1 the left subtree is the
  // shorter, so Left gets -1 and Right 0.
  Left.BalanceFactor = MiddleFactor == 1 ? -1 : 0;
  Right.BalanceFactor = MiddleFactor == -1 ? 1 : 0;
}

// Inserts below Node; answers whether the subtree grew in height.
bool InsertAt(TNode& Node, const String& Word, bool& Added, TWordEntry*& Result) {
  if (!Node) {
    Node = std::make_unique<TWordEntry>();
    Node->Word = Word;
    Added = true;
    Result = Node.get();
    return true;
  }
  const int c = CompareTextFolded(Word, Node->Word);
  // The spelling stored first stays, Added remains false, and no ancestor has to rebalance.
  if (c == 0) {
    Result = Node.get();
    return false;
  }
  if (c < 0) {
    if (!InsertAt(Node->L, Word, Added, Result)) return false;
    // The left side grew, so the factor drops by one. From 1 to 0 the node evens out and keeps its
    // height; from 0 to -1 it grows and the parent must check itself too; from -1 to -2 it is
    // rotated below.
    if (--Node->BalanceFactor == 0) return false;
    if (Node->BalanceFactor == -1) return true;
    if (Node->L->BalanceFactor == -1) {
      RotateRight(Node);
      Node->BalanceFactor = 0;
      Node->R->BalanceFactor = 0;
    } else {
      // The left child leans right, so a single rotation would only shift the excess to the other
      // side. Its right child becomes the new root; that node's factor is read while it can still
      // be reached by this path.
      const int8_t middle = Node->L->R->BalanceFactor;
      RotateLeft(Node->L);
      RotateRight(Node);
      BalanceAfterDouble(*Node->L, *Node->R, middle);
      Node->BalanceFactor = 0;
    }
    // Either rotation brings the subtree back to its height before the insertion, so the ancestors
    // keep their factors.
    return false;
  }
  if (!InsertAt(Node->R, Word, Added, Result)) return false;
  if (++Node->BalanceFactor == 0) return false;
  if (Node->BalanceFactor == 1) return true;
  if (Node->R->BalanceFactor == 1) {
    RotateLeft(Node);
    Node->BalanceFactor = 0;
    Node->L->BalanceFactor = 0;
  } else {
    const int8_t middle = Node->R->L->BalanceFactor;
    RotateRight(Node->R);
    RotateLeft(Node);
    BalanceAfterDouble(*Node->L, *Node->R, middle);
    Node->BalanceFactor = 0;
  }
  return false;
}

int32_t HeightOf(const TWordEntry* Node) {
  return Node ? 1 + std::max(HeightOf(Node->L.get()), HeightOf(Node->R.get())) : 0;
}

// The in-order walk delivers the entries in ascending CompareTextFolded order. Fn may change keys
// and counts, but a change to Word that alters its place in the order would make Find miss
// entries.
void Visit(TWordEntry* Node, const std::function<void(TWordEntry&)>& Fn) {
  if (!Node) return;
  Visit(Node->L.get(), Fn);
  Fn(*Node);
  Visit(Node->R.get(), Fn);
}

String Upper(const String& S) {
  String u = S;
  for (auto& c : u) c = UpCaseLatin1W(c);
  return u;
}

}  // namespace

// ---- word tree ----

TWordEntry* TWordTree::Find(const String& Word) const {
  TWordEntry* node = FRoot.get();
  while (node) {
    const int c = CompareTextFolded(Word, node->Word);
    if (c == 0) return node;
    node = c < 0 ? node->L.get() : node->R.get();
  }
  return nullptr;
}

TWordEntry& TWordTree::Insert(const String& Word, bool& Added) {
  Added = false;
  TWordEntry* result = nullptr;
  // Rotations move the owning pointers, not the entries themselves, so the returned reference
  // survives rebalancing and later inserts, until the tree is cleared.
  InsertAt(FRoot, Word, Added, result);
  if (Added) ++FCount;
  return *result;
}

int32_t TWordTree::Height() const { return HeightOf(FRoot.get()); }

void TWordTree::ForEach(const std::function<void(TWordEntry&)>& Fn) { Visit(FRoot.get(), Fn); }

void TWordTree::Clear() {
  FRoot.reset();
  FCount = 0;
}

// ---- scanner ----

TFullTextScanner::TFullTextScanner() = default;

bool TFullTextScanner::IsWordChar(char16_t C) const {
  // Digits fall into none of these ranges, so "abc123" gives the word "abc" unless FExtendedChars
  // lists the digits. SearchFactor splits expressions with the same test, so a search needs the
  // extended characters the build had.
  if (C > 0xFF) return true;
  if ((C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z')) return true;
  if (C == 138 || C == 140 || C == 154 || C == 156 || C == 159 || C == 181) return true;
  if ((C >= 192 && C <= 214) || (C >= 216 && C <= 246) || C >= 248) return true;
  return FExtendedChars.find(C) != String::npos;
}

char16_t TFullTextScanner::DecodeEntity(const String& Name) {
  if (Name.size() >= 2 && Name[0] == u'#') {
    int32_t code = 0;
    for (size_t i = 1; i < Name.size(); ++i) {
      if (Name[i] < u'0' || Name[i] > u'9') return u'?';
      // The cap at 0x10000 keeps a long run of digits from overflowing and still marks it as out
      // of range. "#65" goes 6, 65 and yields "A"; "#70000" is capped and yields "?", as does
      // "#0".
      code = std::min(code * 10 + (Name[i] - u'0'), 0x10000);
    }
    return code > 0 && code < 0x10000 ? static_cast<char16_t>(code) : u'?';
  }
  const String upper = Upper(Name);
  // Ligature names must match in exact case. Another name with this ending yields 0, which ends
  // the word in ScanField.
  if (upper.size() >= 3 && upper.compare(upper.size() - 3, 3, u"LIG") == 0) {
    if (Name == u"AElig") return 0xC6;
    if (Name == u"aelig") return 0xE6;
    if (Name == u"szlig") return 0xDF;
    return 0;
  }
  if (Name.size() >= 2) {
    const char16_t letter = Name[0];
    // The first letter keeps its case and picks the form, while the accent name is compared in
    // upper case: "Ouml" and "OUML" both give 0xD6. A letter without a listed form comes back
    // unaccented.
    const String suffix = upper.substr(1);
    // Accented forms of A E I O U a e i o u, in that order; 0 where the letter has none.
    auto pick = [&](const char16_t (&Forms)[10]) -> char16_t {
      static const String kLetters = u"AEIOUaeiou";
      const size_t at = kLetters.find(letter);
      if (at == String::npos || Forms[at] == 0) return letter;
      return Forms[at];
    };
    if (suffix == u"UML") {
      static const char16_t f[10] = {0xC4, 0, 0, 0xD6, 0xDC, 0xE4, 0, 0, 0xF6, 0xFC};
      return pick(f);
    }
    if (suffix == u"ACUTE") {
      static const char16_t f[10] = {0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xE1, 0xE9, 0xED, 0xF3, 0xFA};
      return pick(f);
    }
    if (suffix == u"GRAVE") {
      static const char16_t f[10] = {0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9};
      return pick(f);
    }
    if (suffix == u"CIRC") {
      static const char16_t f[10] = {0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB};
      return pick(f);
    }
    if (suffix == u"RING") return letter == u'A' ? 0xC5 : letter == u'a' ? 0xE5 : letter;
    if (suffix == u"SLASH")
      return letter == u'O' ? 0xD8 : letter == u'o' ? 0xF8 : letter == u'c' ? 0xA2 : letter;
    if (suffix == u"TILDE") return letter == u'N' ? 0xD1 : letter == u'n' ? 0xF1 : letter;
  }
  struct TNamed {
    const char16_t* Name;
    char16_t Code;
  };
  static const TNamed kNamed[] = {{u"copy", 169}, {u"amp", 38},  {u"quot", 34},  {u"lt", 60},
                                  {u"gt", 62},    {u"reg", 174}, {u"trade", 8482}, {u"nbsp", 32}};
  for (const auto& n : kNamed)
    if (CompareTextFolded(Name, n.Name) == 0) return n.Code;
  return u'?';
}

bool TFullTextScanner::IsStopWord(const String& Word) const {
  // The binary search relies on ContraIndex being sorted by the upper-case form, as
  // LoadWordListFile leaves it; in another order stop words would be missed.
  const String upper = Upper(Word);
  return std::binary_search(ContraIndex.begin(), ContraIndex.end(), upper,
                            [](const String& a, const String& b) { return Upper(a) < Upper(b); });
}

void TFullTextScanner::EndWord(int32_t RecNo, int32_t AutoNo, TWordTree& Tree) {
  if (!ScanWord.empty() && !IsStopWord(ScanWord)) RecordWord(ScanWord, RecNo, AutoNo, Tree);
  ScanWord.clear();
}

void TFullTextScanner::ScanField(const String& Text, int32_t RecNo, int32_t AutoNo,
                                 TWordTree& Tree) {
  const bool html = (GlobalModus & kFtScanHtml) != 0;
  // ScanWord starts empty for the field, but ScanState carries over, so a tag left open in one
  // field keeps hiding text in the next until its ">".
  ScanWord.clear();
  for (const char16_t c : Text) {
    switch (ScanState) {
      case s_read:
        if (IsWordChar(c)) {
          ScanWord += c;
        } else if (html && c == u'&') {
          // ScanWord is kept while the entity is read, so an accented letter joins its word: in
          // "f&uuml;r" the word holds "f", gains 0xFC at the ";" and goes on with "r".
          FEntity.clear();
          ScanState = s_getss;
        } else {
          EndWord(RecNo, AutoNo, Tree);
          ScanState = html && c == u'<' ? s_html : s_skip;
        }
        break;
      case s_skip:
        if (html && c == u'<') {
          ScanState = s_html;
        } else if (html && c == u'&') {
          FEntity.clear();
          ScanState = s_getss;
        } else if (IsWordChar(c)) {
          ScanWord = String(1, c);
          ScanState = s_read;
        }
        break;
      case s_html:
        if (c == u'>') ScanState = s_skip;
        break;
      case s_getss:
        // A numeric entity's "#" and digits belong to its name as well.
        if (IsWordChar(c) || c == u'#' || (c >= u'0' && c <= u'9')) {
          FEntity += c;
        } else if (c == u';') {
          const char16_t decoded = DecodeEntity(FEntity);
          // A decoded character that belongs to no word, such as the blank of "nbsp", separates
          // words just as the plain character would.
          if (decoded != 0 && IsWordChar(decoded)) {
            ScanWord += decoded;
            ScanState = s_read;
          } else {
            EndWord(RecNo, AutoNo, Tree);
            ScanState = s_skip;
          }
        }
        break;
    }
  }
  EndWord(RecNo, AutoNo, Tree);
  // An entity cut off by the end of the field is dropped; only an open tag passes on to the next
  // field.
  if (ScanState != s_html) ScanState = s_skip;
}

void TFullTextScanner::RecordWord(const String& Word, int32_t RecNo, int32_t AutoNo,
                                  TWordTree& Tree) {
  if (_DCI.Find(Word)) return;
  if (TWordEntry* entry = Tree.Find(Word)) {
    AddKey(*entry, RecNo, AutoNo);
    return;
  }
  // With this option known words still get their keys; just the unknown ones are passed over.
  if (GlobalModus & kFtNoNewWords) return;
  bool added = false;
  TWordEntry& entry = Tree.Insert(Word, added);
  entry.A02 = gIndexAutoNum++;
  // This mark makes Build rewrite the keyword table, without which the new id would have no
  // keyword entry.
  IndexFileModified = true;
  AddKey(entry, RecNo, AutoNo);
}

void TFullTextScanner::AddKey(TWordEntry& Entry, int32_t RecNo, int32_t AutoNo) {
  // A word past the limit gives its keys back and stops counting. With GlobalCut 3 the fourth
  // record brings Anzahl to 4 and the fifth finds it above 3; the writers skip the word from 3 on.
  if (Entry.Anzahl > GlobalCut) {
    Entry.Keys.clear();
    Entry.Keys.shrink_to_fit();
    return;
  }
  if (gDoCount) IndexFileModified = true;
  // Looking at the last key is enough because a record is scanned to its end before the next
  // begins. A word found five times in one record so gets one key and counts once.
  if (!Entry.Keys.empty() && Entry.Keys.back().RecNo == RecNo) return;
  Entry.Keys.push_back({RecNo, AutoNo, gMaskField});
  ++Entry.Anzahl;
  gMem += kFtKeyBytes;
}

void TFullTextScanner::FreeKeys(TWordTree& Tree) {
  Tree.ForEach([](TWordEntry& e) {
    e.Keys.clear();
    // clear alone would keep the vector's capacity, so the memory is asked back explicitly.
    e.Keys.shrink_to_fit();
  });
}

// ---- search expressions ----

void TFullTextScanner::SetOperators(const String& Operators) {
  if (Operators.size() != 3) return;
  AndOp = Operators[0];
  OrOp = Operators[1];
  NotOp = Operators[2];
}

void TFullTextScanner::SkipBlanks() {
  while (FSearchPos < FSearchText.size() &&
         (FSearchText[FSearchPos] == u' ' || FSearchText[FSearchPos] == u'\t'))
    ++FSearchPos;
}

// An operator counts only when a further character follows it.
bool TFullTextScanner::ReadOperator(char16_t Op) {
  // Nothing is consumed when the operator is absent, so callers can try one operator after another
  // at the same position.
  if (FSearchPos + 1 < FSearchText.size() && FSearchText[FSearchPos] == Op) {
    ++FSearchPos;
    SkipBlanks();
    return true;
  }
  return false;
}

void TFullTextScanner::SearchFactor(TDozBitArray& Hits) {
  SkipBlanks();
  if (FSearchPos < FSearchText.size() && FSearchText[FSearchPos] == u'(') {
    // Nesting is bounded so that no expression can exhaust the stack.
    if (++FSearchDepth > kMaxSearchDepth) {
      if (gFC == 0) gFC = -203;
      // Moving to the end makes the callers up the stack find no further operator and unwind
      // quickly. The depth counter is not lowered here; EvaluateSearch resets it for the next
      // search.
      FSearchPos = FSearchText.size();
      return;
    }
    ++FSearchPos;
    SearchExpression(Hits);
    --FSearchDepth;
    SkipBlanks();
    if (FSearchPos < FSearchText.size() && FSearchText[FSearchPos] == u')')
      ++FSearchPos;
    else if (gFC == 0)
      gFC = -203;
    SkipBlanks();
    return;
  }
  const size_t start = FSearchPos;
  while (FSearchPos < FSearchText.size() && IsWordChar(FSearchText[FSearchPos])) ++FSearchPos;
  // For "ab*c?" the prefix is "ab" and the pattern the whole "ab*c?". Where no word stands,
  // SelectWord is not called and Hits stays as passed in.
  const String prefix = FSearchText.substr(start, FSearchPos - start);
  while (FSearchPos < FSearchText.size() &&
         (IsWordChar(FSearchText[FSearchPos]) || FSearchText[FSearchPos] == u'*' ||
          FSearchText[FSearchPos] == u'?'))
    ++FSearchPos;
  if (FSearchPos > start)
    (*FSelectWord)(prefix, FSearchText.substr(start, FSearchPos - start), Hits);
  SkipBlanks();
}

void TFullTextScanner::SearchTerm(TDozBitArray& Hits) {
  // And and not bind tighter than or and work from left to right: "a,b+c" means (a and b) or c.
  // "a-b" and "a,-b" are the same: with a in records 1, 2, 3 and b in 2, records 1 and 3 remain.
  SearchFactor(Hits);
  for (;;) {
    bool exclude;
    if (ReadOperator(NotOp)) {
      exclude = true;
    } else if (ReadOperator(AndOp)) {
      exclude = ReadOperator(NotOp);
    } else {
      return;
    }
    TDozBitArray next(Hits.Length(), false);
    SearchFactor(next);
    if (exclude)
      TDozBitArray::AndNotBitArray(Hits, next);
    else
      TDozBitArray::AndBitArray(Hits, next);
  }
}

void TFullTextScanner::SearchExpression(TDozBitArray& Hits) {
  SearchTerm(Hits);
  while (ReadOperator(OrOp)) {
    TDozBitArray next(Hits.Length(), false);
    SearchTerm(next);
    TDozBitArray::OrBitArray(Hits, next);
  }
}

int32_t TFullTextScanner::EvaluateSearch(const String& Expression, TDozBitArray& Hits,
                                         const TSelectWord& SelectWord) {
  // Hits is not cleared here, so the caller passes it empty; its length also sizes the
  // intermediate results.
  FSearchText = Expression;
  FSearchPos = 0;
  FSelectWord = &SelectWord;
  FSearchDepth = 0;
  gFC = 0;
  SearchExpression(Hits);
  FSelectWord = nullptr;
  // A single character at the very end is neither an operator nor text left over.
  if (gFC == 0 && FSearchPos + 1 < FSearchText.size()) gFC = -204;
  return gFC != 0 ? gFC : Hits.nBits();
}

std::vector<String> LoadWordListFile(const String& FileName) {
  std::vector<String> words;
  if (FileName.empty()) return words;
  std::ifstream in(rtl::ToUtf8(FileName), std::ios::binary);
  if (!in) return words;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) words.push_back(AnsiToUnicode(line));
  }
  auto less = [](const String& a, const String& b) { return Upper(a) < Upper(b); };
  // Sorting must come first, because std::unique drops only neighbouring duplicates and IsStopWord
  // searches in this same order.
  std::sort(words.begin(), words.end(), less);
  words.erase(std::unique(words.begin(), words.end(),
                          [](const String& a, const String& b) { return Upper(a) == Upper(b); }),
              words.end());
  return words;
}

}  // namespace doz
