// Tests of the table-based full text's scanner: word characters, HTML tags and entities, stop
// words, reference limits, keys per record, and the balance of the word tree.
#include "engine/storage/DozFullText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/tests/TempDirectory.h"

namespace doz {
namespace {

// Word -> the records of its keys, in tree order.
std::map<String, std::vector<int32_t>> Scan(TFullTextScanner& Scanner,
                                            const std::vector<String>& Records) {
  // One tree takes all the records, so a word found in several of them gathers its keys in a
  // single entry.
  TWordTree tree;
  int32_t recNo = 0;
  for (const auto& text : Records) {
    ++recNo;
    // Record numbers count from 1. The third argument differs from the record number (101 for
    // record 1), so a key that took the wrong one would show up in RecNo.
    Scanner.ScanField(text, recNo, 100 + recNo, tree);
  }
  std::map<String, std::vector<int32_t>> words;
  tree.ForEach([&](TWordEntry& e) {
    auto& recs = words[e.Word];
    for (const auto& k : e.Keys) recs.push_back(k.RecNo);
  });
  return words;
}

using Words = std::map<String, std::vector<int32_t>>;

TEST(FullTextScanner, WordsOfTheExampleRecords) {
  TFullTextScanner scanner;
  // Comma and blank both end a word. "film" stands in records 2 and 3 and so lists both, in the
  // order they were scanned.
  EXPECT_EQ(Scan(scanner, {u"data, base", u"film horror", u"film movie"}),
            (Words{{u"base", {1}}, {u"data", {1}}, {u"film", {2, 3}}, {u"horror", {2}},
                   {u"movie", {3}}}));
}

TEST(FullTextScanner, HtmlTagsAreSkippedAndEntitiesDecoded) {
  TFullTextScanner html;
  html.GlobalModus = kFtScanHtml;
  // A decoded entity counts as a letter of the word around it: "Stra", ß and "e" join into one
  // word, and the b of the tags leaves none.
  EXPECT_EQ(Scan(html, {u"<b>Stra&szlig;e</b>"}), (Words{{u"Straße", {1}}}));
  // The decoded "&" is no word character, so "&amp;" yields no word, while the numeric "&#252;"
  // becomes the ü inside "Müller".
  EXPECT_EQ(Scan(html, {u"caf&eacute; &amp; M&#252;ller"}),
            (Words{{u"café", {1}}, {u"Müller", {1}}}));
  TFullTextScanner plain;
  // Without the HTML mode, the angle brackets, "&" and ";" merely separate words. The b of both
  // tags then counts as a word, with one key for the record.
  EXPECT_EQ(Scan(plain, {u"<b>Stra&szlig;e</b>"}),
            (Words{{u"b", {1}}, {u"e", {1}}, {u"Stra", {1}}, {u"szlig", {1}}}));
}

TEST(FullTextScanner, EntityNames) {
  struct Case { const char16_t* name; char16_t code; };
  // The case of the name's first letter picks the capital or small code: "Auml" gives 0xC4,
  // "aring" 0xE5. "TRADE" is found in capitals too, and "nbsp" becomes a plain blank, 32, not 160.
  // A known ending on a letter that lacks it ("Xlig") gives 0, whereas an unknown name or a "#"
  // without digits gives "?".
  for (const Case c : {Case{u"Auml", 0xC4}, Case{u"euml", u'e'}, Case{u"Eacute", 0xC9},
                       Case{u"ograve", 0xF2}, Case{u"ICIRC", 0xCE}, Case{u"aring", 0xE5},
                       Case{u"Oslash", 0xD8}, Case{u"cslash", 0xA2}, Case{u"ntilde", 0xF1},
                       Case{u"AElig", 0xC6}, Case{u"Xlig", 0}, Case{u"copy", 169},
                       Case{u"TRADE", 8482}, Case{u"nbsp", 32}, Case{u"#65", u'A'},
                       Case{u"#", u'?'}, Case{u"bogus", u'?'}})
    EXPECT_EQ(TFullTextScanner::DecodeEntity(c.name), c.code) << String(c.name).size();
}

TEST(FullTextScanner, StopWordsIgnoreLetterCase) {
  TFullTextScanner scanner;
  scanner.ContraIndex = {u"The"};
  // One stop word in any spelling removes "the", "THE" and "The", and the other words of the same
  // records stay.
  EXPECT_EQ(Scan(scanner, {u"the film", u"THE movie The"}),
            (Words{{u"film", {1}}, {u"movie", {2}}}));
}

TEST(FullTextScanner, WordTwiceInARecordHasOneKeyAndCaseVariantsShareAnEntry) {
  TFullTextScanner scanner;
  TWordTree tree;
  // The comparison ignores accents as well as case, so "FÍLM" falls on the entry of "Film". The
  // entry keeps the spelling met first, and the repeats in the same record add neither a key nor
  // memory to gMem.
  scanner.ScanField(u"Film film FÍLM", 1, 1, tree);
  ASSERT_EQ(tree.Count(), 1);
  TWordEntry* e = tree.Find(u"film");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Word, u"Film");
  EXPECT_EQ(e->Anzahl, 1);
  EXPECT_EQ(e->Keys.size(), 1u);
  EXPECT_EQ(scanner.gMem, kFtKeyBytes);
}

TEST(FullTextScanner, NewWordsCanBeRefusedAndIdsCount) {
  TFullTextScanner scanner;
  TWordTree tree;
  scanner.ScanField(u"film", 1, 1, tree);
  EXPECT_EQ(tree.Find(u"film")->A02, 1);
  scanner.GlobalModus = kFtNoNewWords;
  // In this mode a word already in the tree still gets a key for record 2; just the unknown
  // "movie" is turned away.
  scanner.ScanField(u"film movie", 2, 2, tree);
  EXPECT_EQ(tree.Count(), 1);
  EXPECT_EQ(tree.Find(u"film")->Anzahl, 2);
  // The counter holds the next number to give: "film" took 1, and the refused "movie" used up
  // none.
  EXPECT_EQ(scanner.gIndexAutoNum, 2);
}

TEST(FullTextScanner, ExtendedCharactersJoinWords) {
  TFullTextScanner scanner;
  scanner.FExtendedChars = u"_0123456789";
  // Characters listed in FExtendedChars count as part of a word, so neither the digits in "r2d2"
  // nor the underscore in "x_y" splits it.
  EXPECT_EQ(Scan(scanner, {u"r2d2 x_y"}), (Words{{u"r2d2", {1}}, {u"x_y", {1}}}));
}

TEST(FullTextScanner, WordTreeStaysBalanced) {
  TWordTree tree;
  bool added = false;
  for (int i = 0; i < 1000; ++i) {
    String w = u"w";
    // Writes i in base 26, lowest digit first: 0 gives "w", 26 gives "wab", 27 gives "wbb". The
    // last letter added is never "a", so the 1000 words all differ and Count must reach 1000.
    for (int n = i; n > 0; n /= 26) w += static_cast<char16_t>(u'a' + n % 26);
    tree.Insert(w, added);
  }
  EXPECT_EQ(tree.Count(), 1000);
  // 1.44 * 9.97 is about 14.4, rounded up to 15. A tree that did not rebalance could grow far
  // deeper.
  EXPECT_LE(tree.Height(), 15);  // 1.44 log2(1000)
  String previous;
  tree.ForEach([&](TWordEntry& e) {
    // Strictly less, so the walk proves both the folded order and that no two entries are equal
    // under it.
    EXPECT_LT(CompareTextFolded(previous, e.Word), 0);
    previous = e.Word;
  });
}

TEST(FullTextScanner, WordListFileIsSortedWithoutDuplicates) {
  testdir::TempDirectory dir("dozwl");
  { std::ofstream(dir.Path8("stop.txt")) << "the\r\nA\nThe\nan\n\n"; }
  // Both line endings are accepted and the blank line gives no entry. "the" and "The" count as one
  // word, kept in the spelling that came first.
  EXPECT_EQ(LoadWordListFile(dir.Path("stop.txt")), (std::vector<String>{u"A", u"an", u"the"}));
  EXPECT_TRUE(LoadWordListFile(u"").empty());
  // A missing file gives an empty list, not an error.
  EXPECT_TRUE(LoadWordListFile(dir.Path("none.txt")).empty());
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

// Searches the words of the example records (film in 2 and 3, horror in 2, movie in 3).
class FullTextSearch : public ::testing::Test {
 protected:
  // Runs the expression over five records and answers EvaluateSearch's result: the number of hits,
  // or a negative code for a faulty expression. Record r is bit r - 1 of the array.
  int32_t Search(const String& expression, std::set<int32_t>* hits = nullptr) {
    TDozBitArray bits(5, false);
    const int32_t result = FScanner.EvaluateSearch(
        expression, bits, [&](const String& prefix, const String& pattern, TDozBitArray& out) {
          Lookups.push_back(pattern);
          // The prefix must begin the pattern, since a lookup may use it to narrow the words
          // before matching the whole pattern.
          EXPECT_EQ(pattern.compare(0, prefix.size(), prefix), 0);
          for (const auto& [word, records] : FWords)
            if (MatchesWildcard(word, pattern))
              for (int32_t r : records) out.SetBit(r - 1);
        });
    if (hits) {
      hits->clear();
      for (int32_t r = 1; r <= 5; ++r)
        if (bits.TestBit(r - 1)) hits->insert(r);
    }
    return result;
  }

  TFullTextScanner FScanner;
  std::map<String, std::vector<int32_t>> FWords{
      {u"film", {2, 3}}, {u"horror", {2}}, {u"movie", {3}}, {u"data", {1}}, {u"base", {1}}};
  // Gathers the patterns of every Search in a test and is not cleared between calls.
  std::vector<String> Lookups;
};

TEST_F(FullTextSearch, OperatorsCombineSets) {
  struct Case { const char16_t* expression; int32_t result; std::set<int32_t> hits; };
  // "+" joins sets, "," intersects them and "-" takes away, also directly after a comma. Blanks
  // around words are ignored, and an operator with nothing after it, as in "film+", leaves the set
  // as it was.
  for (const Case& c : {Case{u"film+movie", 2, {2, 3}}, Case{u"film,movie", 1, {3}},
                        Case{u"film-horror", 1, {3}}, Case{u"(film+movie),-horror", 1, {3}},
                        Case{u"fil*", 2, {2, 3}}, Case{u"FILM", 2, {2, 3}},
                        Case{u"nothing", 0, {}}, Case{u" film + data ", 3, {1, 2, 3}},
                        Case{u"film+", 2, {2, 3}}}) {
    std::set<int32_t> hits;
    EXPECT_EQ(Search(c.expression, &hits), c.result) << String(c.expression).size();
    EXPECT_EQ(hits, c.hits);
  }
}

TEST_F(FullTextSearch, FaultsOfTheExpression) {
  EXPECT_EQ(Search(u"film movie"), -204);
  // The missing operator is noticed after the first word, so "movie" is never looked up.
  EXPECT_EQ(Lookups, (std::vector<String>{u"film"}));
  EXPECT_EQ(Search(u"(film+movie"), -203);
  EXPECT_EQ(Search(String(500, u'(') + u"film"), -203);
}

TEST_F(FullTextSearch, OperatorsCanBeReplaced) {
  // The characters stand for and, or, and not, in that order.
  FScanner.SetOperators(u";|!");
  std::set<int32_t> hits;
  EXPECT_EQ(Search(u"film;movie", &hits), 1);
  EXPECT_EQ(Search(u"film|data!base", &hits), 2);
  // film or data is {1, 2, 3}; taking away base, {1}, leaves {2, 3}. Grouping data with base first
  // gives the same set, so this says nothing about precedence.
  EXPECT_EQ(hits, (std::set<int32_t>{2, 3}));
  FScanner.SetOperators(u"ab");
  // A string of two characters is ignored as a whole, and the earlier operators stay in force.
  EXPECT_EQ(FScanner.AndOp, u';');
}

TEST_F(FullTextSearch, CountsAboveSixteenBitsAreNoFailure) {
  TDozBitArray bits(40000, false);
  const int32_t result = FScanner.EvaluateSearch(
      u"all", bits, [](const String&, const String&, TDozBitArray& out) { out.Fill(); });
  // Kept in a signed 16-bit number, 40000 would turn into -25536 and look like a fault code.
  EXPECT_EQ(result, 40000);
}

}  // namespace
}  // namespace doz
