// Tests of the full-text index over a dictionary that is a table of its own: a level-6 table
// "dict" (Word wide string 40 with an index, Id record id) read and extended through a small
// record accessor, with the searches of the example records.
#include "engine/storage/DozFTDictionary.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/FTDictionaryDouble.h"
#include "engine/storage/tests/StorageTestSupport.h"
#include "engine/storage/tests/TableAccessorDouble.h"

namespace doz {
namespace {

using namespace basetabletest;

// Runs the full-text index against a real table as its dictionary. SetUp creates the table dict,
// reopens it and indexes its Word column; a test then wraps the table in a
// TDozFtRelationDictionary and hands that to the index. Texts are buffered between StartScan and
// ApplyScan, and ApplyScan brings new words into the table and record references into the index,
// after which Hits can search. The page manager and the relation list have to be set up before the
// table and index are used.
class FTDictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
    CreateRelationList();
    FManager.RegisterClient(1, 256 * 1024);
    FFs.SetBaseDirectory(FDir.Path());
    {
      TDozBaseTable table(FSession.Services);
      table.SetLevel(6);
      table.SetFileName(FDir.Path("dict.tdbt"));
      ASSERT_EQ(0, table.AddColumn(u"Word", kColumnTypeWideString, 40, 0, u"", u""));
      ASSERT_EQ(0, table.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
      table.OpenForTranslate();
      ASSERT_LE(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr));
      ASSERT_EQ(0, table.Close());
    }
    FDict = OpenTable(FSession, FDir.Path("dict.tdbt"));
    ASSERT_NE(nullptr, FDict);
    // Any result from 0 up counts as success. The index on Word is what lets the dictionary be
    // accepted; the last test deletes it and is refused.
    ASSERT_LE(0, FDict->CreateUserIndex(u"Word", u"Word", false, 0, nullptr));
  }
  // The full-text index goes first because its dictionary refers to the table. FDict is null when
  // SetUp stopped early, hence the test before Close.
  void TearDown() override {
    FIndex.reset();
    if (FDict) FDict->Close();
    FDict.reset();
    FreeRelationList();
  }
  // Returns null when Open or Setup gives a negative result; Setup is not tried after a failed
  // Open.
  static std::unique_ptr<TDozBaseTable> OpenTable(TableSession& Session, const String& Path) {
    auto table = std::make_unique<TDozBaseTable>(Session.Services);
    table->SetRights(15);
    table->SetFileName(Path);
    if (table->Open(false) < 0 || table->Setup(false) < 0) return nullptr;
    return table;
  }
  // Collects the hits among records 1 to 10, the size given to the result, so a test using higher
  // record numbers must raise both.
  std::set<int32_t> Hits(const String& expression) {
    TDozFulltextResult result(10);
    FIndex->Search(expression, ~uint64_t{0}, result);
    std::set<int32_t> hits;
    for (int32_t r = 1; r <= 10; ++r)
      if (result.IsIncluded(r)) hits.insert(r);
    return hits;
  }

  // Members are destroyed in reverse order, so the index and the table go before the page manager,
  // the session and the directory they work on.
  testdir::TempDirectory FDir{"dozftdict"};
  TableSession FSession{4712};
  TdwOSFileSystem FFs;
  TDozPageManager FManager;
  std::unique_ptr<TDozBaseTable> FDict;
  std::unique_ptr<TDozFulltextIndex> FIndex;
};

using fttest::Texts;

TEST_F(FTDictionary, WordsGoIntoTheTableAndSearchesFindTheirRecords) {
  FIndex = std::make_unique<TDozFulltextIndex>(
      u"ft", std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs), 6);
  FIndex->SetFileName(u"films!ft.tdbf");
  FIndex->SetColumns({2, 3});
  auto dictionary = std::make_unique<TDozFtRelationDictionary>(
      *FDict, std::make_unique<TableAccessor>(*FDict));
  ASSERT_TRUE(dictionary->HasKeywordIndex());
  EXPECT_TRUE(dictionary->IsWide());
  EXPECT_EQ(dictionary->MaxLength(), 40);
  // The dictionary is moved away here, so its properties had to be checked above.
  FIndex->SetDictionaryAccessor(std::move(dictionary));
  FIndex->NewFile();
  FIndex->StartScan();
  FIndex->InsertStrings(Texts(u"data, base", u""), 1);
  FIndex->InsertStrings(Texts(u"film", u"horror"), 2);
  FIndex->InsertStrings(Texts(u"film movie", u""), 3);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  // Six words were inserted, but film occurs in records 2 and 3 and gets one dictionary record:
  // data, base, film, horror, movie.
  EXPECT_EQ(FDict->GetRecordCount(), 5);
  EXPECT_EQ(Hits(u"film -horror"), (std::set<int32_t>{3}));
  EXPECT_EQ(Hits(u"film+movie"), (std::set<int32_t>{2, 3}));
  EXPECT_EQ(Hits(u"fil*"), (std::set<int32_t>{2, 3}));
  // A second scan finds the words already in the table and adds none.
  FIndex->StartScan();
  // Film is matched with the stored film despite the capital, so the count stays at 5 and record 4
  // joins the hits for film.
  FIndex->InsertStrings(Texts(u"movie", u"Film"), 4);
  FIndex->ApplyScan(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(FDict->GetRecordCount(), 5);
  EXPECT_EQ(Hits(u"movie"), (std::set<int32_t>{3, 4}));
  EXPECT_EQ(Hits(u"film"), (std::set<int32_t>{2, 3, 4}));
}

TEST_F(FTDictionary, TableWithoutAnIndexOnItsWordsIsRefused) {
  // The index number is looked up by name just before the deletion rather than assumed.
  ASSERT_EQ(0, FDict->DeleteIndex(static_cast<TDozIndexNo>(FDict->GetIndexNo(u"Word"))));
  auto index = std::make_unique<TDozFulltextIndex>(
      u"ft", std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs), 6);
  EXPECT_THROW(index->SetDictionaryAccessor(std::make_unique<TDozFtRelationDictionary>(
                   *FDict, std::make_unique<TableAccessor>(*FDict))),
               Exception);
}

}  // namespace
}  // namespace doz
