// Tests of the full-text index: the page-0 layout and item sizes, word scanning with the
// separator sets, the keyword buffer's column masks, dictionary walks by pattern, and both
// search forms, over a dictionary double that keeps its keyword index in memory.
#include "engine/storage/DozFTIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/foundation/dwLocale.h"
#include "engine/storage/tests/FTDictionaryDouble.h"
#include "engine/storage/tests/StorageTestSupport.h"

namespace doz {
namespace {

using fttest::kNotes;
using fttest::kTitle;
using fttest::Texts;

// Tests the full-text index with its pages in a real temporary file and its dictionary in memory.
// NewIndex creates a file with its columns and dictionary, InsertStrings, RemoveStrings and
// UpdateStrings collect changes after StartScan, and ApplyScan carries them into dictionary and
// index. Hits and OneByOne then run the two search forms, one filling a set of records under a
// column mask, the other a list of bookmarks. The words live in FDict, which the fixture owns, so
// they outlast an index object that is closed and made again.
class FTIndex : public storagetest::TempPageFiles {
 protected:
  FTIndex() : TempPageFiles("dozft", 256 * 1024) {}
  void TearDown() override { FIndex.reset(); }

  // Columns, dictionary name and accessor are given before NewFile creates the file. Options such
  // as auto insert or separators can be changed afterwards, as some tests do.
  void NewIndex(int16_t level, std::vector<int16_t> columns = {kTitle, kNotes}) {
    FIndex = MakeIndex(level);
    FIndex->SetColumns(columns);
    FIndex->SetDictionaryName(u"dict");
    FIndex->SetDictionaryAccessor(std::make_unique<fttest::MemoryDictionary>(FDict));
    FIndex->NewFile();
  }
  // Only makes the object and names its file; the caller still has to call NewFile or Open.
  std::unique_ptr<TDozFulltextIndex> MakeIndex(int16_t level) {
    auto index = std::make_unique<TDozFulltextIndex>(
        u"ft", std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs), level);
    index->SetFileName(u"films!ft.tdbf");
    return index;
  }
  // The new object is made with level 1 on purpose of no match with the file: Open replaces it
  // with the level stored there. The accessor must be set again, since it belonged to the old
  // object.
  void Reopen() {
    FIndex->Flush();
    FIndex->Close();
    FIndex = MakeIndex(1);
    FIndex->Open();
    FIndex->SetDictionaryAccessor(std::make_unique<fttest::MemoryDictionary>(FDict));
  }
  // The three records of the examples.
  void AddFilms() {
    FIndex->StartScan();
    FIndex->InsertStrings(Texts(u"data, base", u""), 1);
    FIndex->InsertStrings(Texts(u"film", u"horror"), 2);
    FIndex->InsertStrings(Texts(u"film movie", u""), 3);
    FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  }
  // The default mask has all 64 bits set and so leaves no column out. Only records 1 to 10 can be
  // reported.
  std::set<int32_t> Hits(const String& expression, uint64_t mask = ~uint64_t{0}) {
    TDozFulltextResult result(10);
    FIndex->Search(expression, mask, result);
    std::set<int32_t> hits;
    for (int32_t r = 1; r <= 10; ++r)
      if (result.IsIncluded(r)) hits.insert(r);
    return hits;
  }
  // This form has no column mask. recordCount matters for expressions made only of excluded terms,
  // where the records themselves must be walked; ranks is filled only when given.
  std::vector<int32_t> OneByOne(const String& expression, std::vector<int16_t>* ranks = nullptr,
                                int32_t recordCount = 0) {
    TDozBookmarkList list(0);
    FIndex->Search(expression, 0, list, ranks, recordCount);
    std::vector<int32_t> out;
    for (int32_t i = list.FindFirst(); i >= 0; i = list.FindNext(i)) out.push_back(list[i]);
    return out;
  }
  // Sorts by code units, so the result depends neither on the order of appending nor on the
  // collation.
  std::vector<String> Words() {
    std::vector<String> w;
    for (auto& e : FDict.Records) w.push_back(e.Word);
    std::sort(w.begin(), w.end());
    return w;
  }

  // Declared before FIndex and therefore destroyed after it, as the index's dictionary keeps a
  // reference to this state.
  fttest::MemoryDictionary::State FDict;
  std::unique_ptr<TDozFulltextIndex> FIndex;
};

TEST_F(FTIndex, ItemSizeFollowsLevelAndColumnCount) {
  struct Case { int16_t level; int32_t columns; int32_t size; };
  // At level 6 the size grows once the columns pass 8 and 16, and again by 33; at the lower levels
  // it stays 10, even with 20 columns.
  for (const Case c : {Case{6, 2, 10}, Case{6, 3, 10}, Case{6, 8, 10}, Case{6, 9, 12},
                       Case{6, 16, 12}, Case{6, 17, 14}, Case{6, 33, 18}, Case{6, 64, 18},
                       Case{5, 3, 10}, Case{4, 20, 10}})
    EXPECT_EQ(TDozFulltextIndex::ItemSizeFor(c.level, c.columns), c.size) << c.level << "/" << c.columns;
}

TEST_F(FTIndex, PageZeroHoldsColumnsSeparatorsDictionaryAndFlags) {
  NewIndex(6);
  FIndex->SetAutoInsert(false);
  FIndex->SetSeparators(u" ,");
  FIndex->Flush();
  // The file must be flushed and closed before its raw bytes are compared.
  FIndex->Close();
  const auto bytes = storagetest::ReadFileBytes(FDir.Path8("films!ft.tdbf"));
  ASSERT_GE(bytes.size(), 4096u);
  // Reads two bytes, low byte first, as an unsigned number: 0x22 0x00 gives 34.
  auto i16 = [&](size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
  EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24), 0x00E537AF);
  EXPECT_EQ(i16(4), 6);
  // The column count stands at offset 30: four bytes of signature, two of level and 24 that are
  // not checked here come before it.
  size_t at = 6 + 24;
  EXPECT_EQ(i16(at), 2);
  EXPECT_EQ(i16(at + 2), kTitle);
  EXPECT_EQ(i16(at + 4), kNotes);
  at += 6;
  EXPECT_EQ(i16(at), 34);  // the control set (32) and the two characters given
  EXPECT_EQ(i16(at + 2), 1);
  EXPECT_EQ(i16(at + 2 + 2 * 31), 0xA0);
  EXPECT_EQ(i16(at + 2 + 2 * 32), u' ');
  // Skips the separator count and 34 characters of two bytes: 36 + 2 + 68 = 106, where the length
  // of the dictionary name stands. The name follows with one byte per character.
  at += 2 + 2 * 34;
  EXPECT_EQ(i16(at), 4);
  EXPECT_EQ(std::string(bytes.begin() + at + 2, bytes.begin() + at + 6), "dict");
  EXPECT_EQ(i16(at + 6), 0);

  // Made with level 1, the object reports level 6 after Open, so the file decides. Separators()
  // gives back only the two characters set, without the 32 control characters stored before them.
  FIndex = MakeIndex(1);
  FIndex->Open();
  EXPECT_EQ(FIndex->Version(), 6);
  EXPECT_EQ(FIndex->Columns(), (TDozColumnNoList{kTitle, kNotes}));
  EXPECT_EQ(FIndex->Separators(), u" ,");
  EXPECT_EQ(FIndex->DictionaryName(), u"dict");
  EXPECT_FALSE(FIndex->AutoInsert());
  EXPECT_EQ(FIndex->ItemSize(), 10);
}

TEST_F(FTIndex, DefaultSeparatorSetsHaveTheirSizes) {
  EXPECT_EQ(FtDefaultSeparators(5).size(), 34u);
  EXPECT_EQ(FtDefaultSeparators(6).size(), 73u);
  EXPECT_EQ(FtControlSeparators().size(), 32u);
}

TEST_F(FTIndex, FeaturesOfLaterLevelsAreRefused) {
  auto index = MakeIndex(5);
  EXPECT_EQ(storagetest::EngineErrorCode([&] { index->SetSeparators(u" "); }), 117);
  EXPECT_EQ(storagetest::EngineErrorCode([&] { index->SetColumns(std::vector<int16_t>(65, 1)); }),
            117);
}

TEST_F(FTIndex, DamagedOrMissingFileGivesError28) {
  NewIndex(6);
  FIndex->Close();
  auto bytes = storagetest::ReadFileBytes(FDir.Path8("films!ft.tdbf"));
  // With the low byte first, 0xFF 0x7F at offset 30 reads as 32767 columns.
  bytes[30] = 0xFF;  // column count beyond the limit
  bytes[31] = 0x7F;
  storagetest::WriteFileBytes(FDir.Path8("films!ft.tdbf"), bytes);
  FIndex = MakeIndex(6);
  EXPECT_EQ(storagetest::EngineErrorCode([&] { FIndex->Open(); }), 28);
  EXPECT_FALSE(FIndex->IsOpen());
  auto missing = MakeIndex(6);
  missing->SetFileName(u"none.tdbf");
  EXPECT_EQ(storagetest::EngineErrorCode([&] { missing->Open(); }), 28);
}

TEST_F(FTIndex, HyphenAndCommaSeparateWords) {
  NewIndex(6);
  AddFilms();
  EXPECT_EQ(Words(), (std::vector<String>{u"base", u"data", u"film", u"horror", u"movie"}));
  FIndex->StartScan();
  // Inside an indexed text the hyphen only separates. Both parts are known words, so the
  // dictionary stays at five.
  FIndex->InsertStrings(Texts(u"data-base", u""), 4);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(Words().size(), 5u);
  EXPECT_EQ(Hits(u"base"), (std::set<int32_t>{1, 4}));
}

TEST_F(FTIndex, SearchesOfTheExamples) {
  NewIndex(6);
  AddFilms();
  EXPECT_EQ(FIndex->ItemSize(), 10);
  struct Case { const char16_t* expression; std::set<int32_t> hits; };
  // A blank or comma asks for both words, so only record 3 remains, while + and / accept either.
  // Excluding a word that is not in the dictionary takes nothing away.
  for (const Case& c : {Case{u"film -horror", {3}}, Case{u"film+movie", {2, 3}},
                        Case{u"film/movie", {2, 3}}, Case{u"fil*", {2, 3}},
                        Case{u"film movie", {3}}, Case{u"film,movie", {3}},
                        Case{u"f?lm", {2, 3}}, Case{u"film -nothing", {2, 3}},
                        Case{u"nothing", {}}, Case{u"", {}}}) {
    EXPECT_EQ(Hits(c.expression), c.hits) << String(c.expression).size();
    const auto ordered = OneByOne(c.expression);
    // Going through a set drops order and repeats, so this compares only which records were found.
    EXPECT_EQ(std::set<int32_t>(ordered.begin(), ordered.end()), c.hits);
  }
}

TEST_F(FTIndex, ColumnMaskLimitsHitSetButNotOneByOne) {
  NewIndex(6);
  AddFilms();
  // The bits follow the position in the index's column list, not the column number: title is
  // column 2 but stands first, which gives bit 0 and the mask 1.
  const uint64_t titleOnly = FIndex->CalcColumnMask({kTitle});
  EXPECT_EQ(titleOnly, 1u);
  EXPECT_EQ(Hits(u"horror", titleOnly), (std::set<int32_t>{}));
  EXPECT_EQ(Hits(u"horror", FIndex->CalcColumnMask({kNotes})), (std::set<int32_t>{2}));
  EXPECT_EQ(OneByOne(u"horror"), (std::vector<int32_t>{2}));
}

TEST_F(FTIndex, BelowLevelSixEveryItemCountsForEveryColumn) {
  NewIndex(5);
  AddFilms();
  EXPECT_EQ(FIndex->ItemSize(), 10);
  // The word stands only in the notes, yet the title mask finds it, because below level 6 the mask
  // does not narrow the hits.
  EXPECT_EQ(Hits(u"horror", FIndex->CalcColumnMask({kTitle})), (std::set<int32_t>{2}));
}

TEST_F(FTIndex, OneByOneDeliversEachHitOnceWithRankOne) {
  NewIndex(6);
  FIndex->StartScan();
  FIndex->InsertStrings(Texts(u"film movie", u"film"), 1);
  FIndex->InsertStrings(Texts(u"movie", u""), 2);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  std::vector<int16_t> ranks;
  // Record 1 matches all three terms and record 2 matches movie and m*, yet each is delivered once
  // and its rank stays 1.
  EXPECT_EQ(OneByOne(u"film+movie+m*", &ranks), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ranks, (std::vector<int16_t>{1, 1}));
}

TEST_F(FTIndex, ExcludedFirstTermStartsFromPositiveTermOrWalksRecords) {
  NewIndex(6);
  AddFilms();
  EXPECT_EQ(OneByOne(u"-horror film"), (std::vector<int32_t>{3}));
  EXPECT_EQ(Hits(u"-horror film"), (std::set<int32_t>{3}));
  // With no positive term to start from, records 1 to 4 are walked and 2 and 3 dropped. Record 4
  // counts as a hit although it was never indexed.
  EXPECT_EQ(OneByOne(u"-film", nullptr, 4), (std::vector<int32_t>{1, 4}));
}

TEST_F(FTIndex, DeletingAndMovingRecordsUpdatesItems) {
  NewIndex(6);
  AddFilms();
  // Record 2 is deleted and record 3 moves into its place.
  FIndex->StartScan();
  // Removal needs the old texts, as they tell which words to take out. For record 2, film is
  // removed and inserted in the same scan and must end up present, while horror disappears.
  FIndex->RemoveStrings(Texts(u"film", u"horror"), 2);
  FIndex->RemoveStrings(Texts(u"film movie", u""), 3);
  FIndex->InsertStrings(Texts(u"film movie", u""), 2);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{}));
  EXPECT_EQ(Hits(u"movie"), (std::set<int32_t>{2}));
  EXPECT_EQ(Hits(u"film"), (std::set<int32_t>{2}));
  int32_t items = 0, wrong = 0;
  FIndex->CheckTree(items, wrong);
  EXPECT_EQ(wrong, 0);
}

TEST_F(FTIndex, LosingAWordInOneOfTwoColumnsKeepsTheOtherColumnsBit) {
  NewIndex(6);
  FIndex->StartScan();
  FIndex->InsertStrings(Texts(u"film", u"film"), 1);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  FIndex->StartScan();
  // The old texts come first, then the new ones. Only the title loses film, so the item must stay
  // with the notes bit alone.
  FIndex->UpdateStrings(Texts(u"film", u"film"), Texts(u"other", u"film"), 1);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(Hits(u"film", FIndex->CalcColumnMask({kTitle})), (std::set<int32_t>{}));
  EXPECT_EQ(Hits(u"film", FIndex->CalcColumnMask({kNotes})), (std::set<int32_t>{1}));
  FIndex->StartScan();
  FIndex->RemoveStrings(Texts(u"other", u"film"), 1);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(Hits(u"film"), (std::set<int32_t>{}));
  // Once the last items are gone, the highest record reference falls back to 0.
  EXPECT_EQ(FIndex->HighestRecordRef(), 0);
}

TEST_F(FTIndex, WordAddedAndRemovedInOneScanChangesNothing) {
  NewIndex(6);
  FIndex->SetAutoInsert(false);
  FIndex->StartScan();
  FIndex->InsertStrings(Texts(u"film", u""), 1);
  FIndex->RemoveStrings(Texts(u"film", u""), 1);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_TRUE(FDict.Records.empty());
  EXPECT_EQ(FIndex->HighestRecordRef(), 0);
}

TEST_F(FTIndex, MissingWordWithoutAutoInsertChangesNothing) {
  NewIndex(6);
  // With auto insert off, ApplyScan passes over a word the dictionary lacks: it gets neither a
  // dictionary record nor an item. In AddFilms, where the setting is left alone, new words are
  // added.
  FIndex->SetAutoInsert(false);
  FIndex->StartScan();
  FIndex->InsertStrings(Texts(u"film", u""), 1);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_TRUE(FDict.Records.empty());
  EXPECT_EQ(FIndex->HighestRecordRef(), 0);
}

TEST_F(FTIndex, ApplyWithoutTheDictionaryLockKeepsTheBuffer) {
  NewIndex(6);
  // Makes BeginWrite of the dictionary return false, which ApplyScan reports as error 9999. The
  // buffered word remains, so the second ApplyScan succeeds without another InsertStrings.
  FDict.Lockable = false;
  FIndex->StartScan();
  FIndex->InsertStrings(Texts(u"film", u""), 1);
  EXPECT_EQ(storagetest::EngineErrorCode([&] { FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0); }),
            9999);
  EXPECT_EQ(FIndex->GetCurrentWordCount(), 1);
  FDict.Lockable = true;
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  // BeginWrite adds one and EndWrite takes it off, so 0 shows that the lock was given back.
  EXPECT_EQ(FDict.Locks, 0);
  EXPECT_EQ(Hits(u"film"), (std::set<int32_t>{1}));
}

TEST_F(FTIndex, FindWordWalksMatchingWordsInKeywordOrder) {
  NewIndex(6);
  FIndex->StartScan();
  FIndex->InsertStrings(Texts(u"filter fig film filmic fill", u""), 1);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  auto walk = [&](const String& pattern) {
    std::vector<String> out;
    String word;
    // Starting at 0 begins a new walk. FindWord updates word and recNo, and both must be passed on
    // unchanged for it to continue; it returns 0 when no further word matches.
    int32_t recNo = 0;
    while (FIndex->FindWord(pattern, word, recNo) != 0) out.push_back(word);
    return out;
  };
  // The words come in the order of the dictionary's keyword index, not as inserted, where filter
  // was first.
  EXPECT_EQ(walk(u"fil*"), (std::vector<String>{u"fill", u"film", u"filmic", u"filter"}));
  EXPECT_EQ(walk(u"?ig"), (std::vector<String>{u"fig"}));
  EXPECT_EQ(walk(u"film"), (std::vector<String>{u"film"}));
}

TEST_F(FTIndex, ItemsSurviveReopening) {
  NewIndex(6);
  AddFilms();
  Reopen();
  EXPECT_EQ(Hits(u"film -horror"), (std::set<int32_t>{3}));
}

}  // namespace
}  // namespace doz
