// Tests of a table's full-text indexes: the films table (level 6) with a dictionary table "dict"
// reached through a catalog double, an index "ft" over Title and Notes, record writes fed into
// it, searches through the table and the list kept across closing and opening.
#include <gtest/gtest.h>

#include <set>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozSessionList.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/StorageTestSupport.h"
#include "engine/storage/tests/TableAccessorDouble.h"

namespace doz {
namespace {

using namespace basetabletest;

// Knows one table, "dict", at relation index 2, and gives accessors on it.
class DictionaryCatalog : public CatalogDouble {
 public:
  // Answers only for "dict", and only once the fixture has set Dictionary; everything else gets a
  // negative index. The -184 is not what the caller of the table sees: with the dictionary
  // "missing", NewFullTextIndex is expected to return -88.
  TDozRltnIdx TryOpenTable(const String& TableName, const String&, uint16_t, bool,
                           bool) override {
    return TableName == u"dict" && Dictionary ? OpenedIdx : TDozRltnIdx{-184};
  }
  TDozRelation* GetRelation(TDozRltnIdx RltnIdx) override {
    return RltnIdx == OpenedIdx ? Dictionary : nullptr;
  }
  // Wraps the very table object the fixture holds in FDict, so words written through an accessor
  // show up in FDict's record count. The cast to a reference throws std::bad_cast for a relation
  // that is not a base table.
  std::unique_ptr<IDozRecordAccessor> CreateAccessor(TDozRelation& Relation,
                                                     const String&) override {
    return std::make_unique<TableAccessor>(dynamic_cast<TDozBaseTable&>(Relation));
  }
  // Borrowed from FDict, which owns the table. TearDown resets FDict without clearing this
  // pointer, so no lookup may follow that.
  TDozBaseTable* Dictionary = nullptr;
};

// Each test starts with an empty films table and an empty dictionary, both on disk in a temporary
// directory. The directory is declared first and so destroyed last, after the tables that have
// files in it.
class BaseTableFullText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
    CreateRelationList();
    CreateSessionList();
    std::unique_ptr<TDozSession> session = std::make_unique<SessionDouble>(FCatalog);
    ASSERT_EQ(1, SessionList()->AddSession(session));
    {
      // This table object only creates the dictionary file. It is closed and leaves scope before
      // OpenFilms opens the same file for use.
      TDozBaseTable table(FSession.Services);
      table.SetLevel(6);
      table.SetFileName(FDir.Path("dict.tdbt"));
      ASSERT_EQ(0, table.AddColumn(u"Word", kColumnTypeWideString, 40, 0, u"", u""));
      ASSERT_EQ(0, table.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
      table.OpenForTranslate();
      ASSERT_LE(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr));
      ASSERT_EQ(0, table.Close());
    }
    FDict = OpenFilms(FSession, FDir.Path("dict.tdbt"));
    ASSERT_NE(nullptr, FDict);
    ASSERT_LE(0, FDict->CreateUserIndex(u"Word", u"Word", false, 0, nullptr));
    // Has to happen before a test creates an index: until then the catalog answers -184 even for
    // "dict".
    FCatalog.Dictionary = FDict.get();
    ASSERT_EQ(0, CreateFilms(FSession, FDir.Path("films.tdbt")));
    FFilms = OpenFilms(FSession, FDir.Path("films.tdbt"));
    ASSERT_NE(nullptr, FFilms);
  }
  // Runs even when an ASSERT in SetUp stopped early, hence the null checks. Films closes before
  // the dictionary because accessors made for its index refer to the dictionary object, and the
  // lists are freed after both tables.
  void TearDown() override {
    if (FFilms) FFilms->Close();
    FFilms.reset();
    if (FDict) FDict->Close();
    FDict.reset();
    FreeSessionList();
    FreeRelationList();
  }

  // Returns the new record's number, counted from 1, which the tests compare directly. The title
  // goes into the record buffer, while the notes travel beside it as blob data, even when they are
  // empty.
  int32_t Append(const AnsiString& title, const AnsiString& notes) {
    std::vector<uint8_t> rec(static_cast<size_t>(FFilms->RecordSize()));
    FFilms->InitRecord(rec.data(), true);
    FFilms->SetAnsiString(rec.data(), kFilmTitle, title, false);
    TDozBlobDataList blobs(1);
    blobs[0].FieldNo = kFilmNotes;
    blobs[0].AnsiData = notes;
    return FFilms->AppendRecord(rec.data(), blobs);
  }
  // Turns a search result into a set of record numbers. With no columns given the search is not
  // limited to one: "horror" is found although it stands only in Notes.
  std::set<int32_t> Hits(const String& expression, const TDozColumnArray& columns = {}) {
    TDozFulltextResult result(10);
    EXPECT_EQ(0, FFilms->SearchFullText(columns, expression, result, 1, nullptr));
    std::set<int32_t> hits;
    // Asks for each existing record, so a hit left behind for a number above the record count
    // would not show up here.
    for (int32_t r = 1; r <= FFilms->GetRecordCount(); ++r)
      if (result.IsIncluded(r)) hits.insert(r);
    return hits;
  }
  // On success the result is the position of the new index, counted from 1, not zero.
  int16_t CreateFt() {
    return FFilms->NewFullTextIndex(u"ft", u"Title,Notes", u"dict", u"", nullptr, nullptr);
  }

  testdir::TempDirectory FDir{"dozbtft"};
  TableSession FSession{4713};
  DictionaryCatalog FCatalog;
  std::unique_ptr<TDozBaseTable> FDict;
  std::unique_ptr<TDozBaseTable> FFilms;
};

TEST_F(BaseTableFullText, CreatedIndexHoldsExistingRecordsAndFollowsWrites) {
  // Records 1 and 2 exist before the index does, so their words can only come from its creation.
  // The comma and blank in the title separate two words, each searched for on its own below.
  ASSERT_EQ(1, Append("data, base", ""));
  ASSERT_EQ(2, Append("film", "horror"));
  ASSERT_EQ(1, CreateFt());
  EXPECT_EQ(FFilms->GetFullTextIndex(1)->ItemSize(), 10);
  EXPECT_EQ(FFilms->GetFullTextIndexNo(u"ft"), 1);
  EXPECT_EQ(FFilms->GetFullTextIndexNo(u"other"), 0);
  // Appended after the index was made: fed by the write.
  ASSERT_EQ(3, Append("film movie", ""));
  // Record 2 has "film" in Title and "horror" in Notes, and is still excluded: the minus works
  // across columns.
  EXPECT_EQ(Hits(u"film -horror"), (std::set<int32_t>{3}));
  // Record 2 has no "movie" and is expected all the same, so the plus does not demand both words.
  EXPECT_EQ(Hits(u"film+movie"), (std::set<int32_t>{2, 3}));
  EXPECT_EQ(Hits(u"fil*"), (std::set<int32_t>{2, 3}));
  EXPECT_EQ(Hits(u"data"), (std::set<int32_t>{1}));
  EXPECT_EQ(Hits(u"base"), (std::set<int32_t>{1}));
  // The same word hits or misses depending on the column asked for, so the index must keep the
  // column of each word.
  EXPECT_EQ(Hits(u"horror", {kFilmNotes}), (std::set<int32_t>{2}));
  EXPECT_EQ(Hits(u"horror", {kFilmTitle}), (std::set<int32_t>{}));

  // Replacing record 1: its old words go, the new ones come.
  std::vector<uint8_t> orig(static_cast<size_t>(FFilms->RecordSize()));
  ASSERT_EQ(0, FFilms->ReadRecord(1, orig.data()));
  std::vector<uint8_t> rec = orig;
  FFilms->SetAnsiString(rec.data(), kFilmTitle, "movie night", false);
  ASSERT_LE(0, FFilms->ReplaceRecord(rec.data(), orig.data(), TDozBlobDataList{}, 1));
  EXPECT_EQ(Hits(u"data"), (std::set<int32_t>{}));
  EXPECT_EQ(Hits(u"movie"), (std::set<int32_t>{1, 3}));

  // Deleting record 2 moves record 3 into its place, words included.
  ASSERT_EQ(0, FFilms->ReadRecord(2, rec.data()));
  ASSERT_LE(0, FFilms->DeleteRecord(rec.data(), 2));
  ASSERT_EQ(FFilms->GetRecordCount(), 2);
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{}));
  // Record 1 is now "movie night", and the former record 3, "film movie", answers as record 2.
  EXPECT_EQ(Hits(u"movie"), (std::set<int32_t>{1, 2}));
  EXPECT_EQ(Hits(u"film"), (std::set<int32_t>{2}));
}

TEST_F(BaseTableFullText, IndexIsFoundAgainAfterReopening) {
  ASSERT_EQ(1, Append("film horror", ""));
  ASSERT_EQ(1, CreateFt());
  TStringList files;
  FFilms->GetFileNames(files);
  // IndexOf is negative for a missing name, so this requires the index file to be listed among the
  // table's files.
  EXPECT_GE(files.IndexOf(FFilms->GetFullTextIndex(1)->FileName()), 0);
  EXPECT_EQ(FFilms->GetFullTextIndex(1)->FileName(), FDir.Path("films!ft.tdbf"));
  // The new table object knows nothing of the old one, so the index list has to come from disk.
  ASSERT_EQ(0, FFilms->Close());
  FFilms = OpenFilms(FSession, FDir.Path("films.tdbt"));
  ASSERT_NE(nullptr, FFilms);
  EXPECT_EQ(FFilms->GetFullTextIndexCount(), 1);
  EXPECT_EQ(FFilms->GetFullTextIndexNo(u"ft"), 1);
  EXPECT_LT(FFilms->GetIndexNo(u"ft"), 0);  // not taken for an ordinary index
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{1}));
  ASSERT_EQ(2, Append("horror film", ""));
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{1, 2}));
  // Finds an index by column and reports none as -1, whereas GetFullTextIndexNo reports an unknown
  // name as 0.
  EXPECT_EQ(FFilms->FindFtIndexNo({kFilmTitle}), 1);
  EXPECT_EQ(FFilms->FindFtIndexNo({kFilmPic}), -1);
}

TEST_F(BaseTableFullText, FailedCreationLeavesNoEntryAndNoFile) {
  struct Case {
    String Fields, Dictionary;
    int16_t Result;
  };
  // Both cases use the name "ft" on the same table, so the second also shows that the first left
  // nothing in its way.
  for (const Case& c : {Case{u"Title,Nope", u"dict", -14}, Case{u"Title", u"missing", -88}}) {
    SCOPED_TRACE(rtl::ToUtf8(c.Fields + u" " + c.Dictionary));
    EXPECT_EQ(c.Result,
              FFilms->NewFullTextIndex(u"ft", c.Fields, c.Dictionary, u"", nullptr, nullptr));
    EXPECT_EQ(FFilms->GetFullTextIndexCount(), 0);
    EXPECT_FALSE(FSession.Fs.FileExists(FDir.Path("films!ft.tdbf")));
  }
  // An unknown column gives -18 here but -14 from NewFullTextIndex, so the two entry points cannot
  // share expected codes.
  EXPECT_EQ(-18, FFilms->CreateFullTextIndex(u"ft", u"Nope", u"dict", u"", nullptr, nullptr));
  TDozFulltextResult result(10);
  EXPECT_EQ(-6, FFilms->SearchFullText({}, u"film", result, 1, nullptr));
  // Success is 0 here, not the position that NewFullTextIndex returns.
  ASSERT_EQ(0, FFilms->CreateFullTextIndex(u"ft", u"Title", u"dict", u"", nullptr, nullptr));
  EXPECT_TRUE(FSession.Fs.FileExists(FDir.Path("films!ft.tdbf")));
  EXPECT_EQ(-22, CreateFt());  // its file exists
  ASSERT_LE(0, FFilms->CreateUserIndex(u"byTitle", u"Title", false, 0, nullptr));
  // Ordinary and full-text indexes share one set of names: "byTitle" is taken although no
  // full-text index has it.
  EXPECT_EQ(-23, FFilms->NewFullTextIndex(u"byTitle", u"Title", u"dict", u"", nullptr, nullptr));
  EXPECT_EQ(FFilms->GetFullTextIndexCount(), 1);
}

TEST_F(BaseTableFullText, DeletingAnIndexMovesTheLaterOnesDown) {
  ASSERT_EQ(1, Append("film horror", "night"));
  ASSERT_EQ(1, FFilms->NewFullTextIndex(u"ft", u"Title", u"dict", u"", nullptr, nullptr));
  ASSERT_EQ(2, FFilms->NewFullTextIndex(u"notes", u"Notes", u"dict", u"", nullptr, nullptr));
  EXPECT_EQ(FFilms->FindFtIndexNo({kFilmNotes}), 2);
  // With "ft" gone from position 1, "notes" moves from 2 to 1. Positions kept from before a
  // deletion are therefore stale.
  ASSERT_EQ(0, FFilms->DeleteFulltextIndex(1));
  EXPECT_FALSE(FSession.Fs.FileExists(FDir.Path("films!ft.tdbf")));
  EXPECT_EQ(FFilms->GetFullTextIndexCount(), 1);
  EXPECT_EQ(FFilms->GetFullTextIndexNo(u"notes"), 1);
  EXPECT_EQ(Hits(u"night"), (std::set<int32_t>{1}));
  // Reopening shows that the shortened list was saved, not just changed in memory.
  ASSERT_EQ(0, FFilms->Close());
  FFilms = OpenFilms(FSession, FDir.Path("films.tdbt"));
  ASSERT_NE(nullptr, FFilms);
  EXPECT_EQ(FFilms->GetFullTextIndexCount(), 1);
  EXPECT_EQ(FFilms->GetFullTextIndexNo(u"notes"), 1);
  EXPECT_LT(FFilms->DeleteFulltextIndex(2), 0);
}

TEST_F(BaseTableFullText, RefreshAndRenameKeepTheWords) {
  ASSERT_EQ(1, Append("film horror", ""));
  ASSERT_EQ(1, CreateFt());
  ASSERT_EQ(2, Append("movie", ""));
  ASSERT_EQ(0, FFilms->RefreshAllFulltextIndexes());
  // Record 1 has only "film" and record 2 only "movie", so the slash accepts either word.
  EXPECT_EQ(Hits(u"film/movie"), (std::set<int32_t>{1, 2}));
  // Takes a bare table name, without path or extension; the index file is renamed along with the
  // table.
  ASSERT_EQ(0, FFilms->Rename(u"movies"));
  EXPECT_FALSE(FSession.Fs.FileExists(FDir.Path("films!ft.tdbf")));
  EXPECT_TRUE(FSession.Fs.FileExists(FDir.Path("movies!ft.tdbf")));
  EXPECT_EQ(FFilms->GetFullTextIndexNo(u"ft"), 1);
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{1}));
  ASSERT_EQ(3, Append("horror", ""));
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{1, 3}));
}

TEST_F(BaseTableFullText, RollBackTakesTheWordsBackToo) {
  ASSERT_EQ(1, Append("film", ""));
  ASSERT_EQ(2, Append("movie", ""));
  ASSERT_EQ(1, CreateFt());
  // Set only after the first two records and the index exist, so the rollback covers just the
  // append, the replacement and the deletion that follow.
  FSession.Services.SetIsolationLevel(tilReadCommited);
  ASSERT_EQ(3, Append("horror", ""));
  std::vector<uint8_t> before(static_cast<size_t>(FFilms->RecordSize()));
  ASSERT_EQ(0, FFilms->ReadRecord(1, before.data()));
  std::vector<uint8_t> after = before;
  TDozBlobDataList blobs(1);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = "night";
  ASSERT_EQ(0, FFilms->ReplaceRecord(after.data(), before.data(), blobs, 1));
  ASSERT_EQ(0, FFilms->ReadRecord(2, before.data()));
  ASSERT_EQ(0, FFilms->DeleteRecord(before.data(), 2));
  // The deletion moved the appended "horror" record from 3 to 2, so the index must follow
  // uncommitted moves as well.
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{2}));
  EXPECT_EQ(Hits(u"night"), (std::set<int32_t>{1}));
  // At tilReadCommited EndWrite keeps the transaction's write lock. The level therefore goes back
  // to tilNone before the EndWrite below, which can then release it.
  FSession.Services.SetIsolationLevel(tilNone);
  ASSERT_EQ(0, FFilms->UndoModifications());
  FFilms->EndWrite();
  ASSERT_EQ(2, FFilms->GetRecordCount());
  EXPECT_EQ(Hits(u"horror"), (std::set<int32_t>{}));
  EXPECT_EQ(Hits(u"night"), (std::set<int32_t>{}));
  EXPECT_EQ(Hits(u"film"), (std::set<int32_t>{1}));
  EXPECT_EQ(Hits(u"movie"), (std::set<int32_t>{2}));
}

TEST_F(BaseTableFullText, LargeRefreshWritesItsWordsInSteps) {
  // 11 records of 1000 new words each pass the step after record 11; record 12 repeats a word
  // of record 1, which the second step must find in the dictionary.
  auto word = [](int32_t n) { return Format(u"w%.5d", {n}); };
  for (int32_t r = 1; r <= 12; ++r) {
    String notes;
    // Record r gets words (r - 1) * 1000 up to 999 more: record 11 holds 10000 to 10999, record 12
    // holds 11000 to 11999.
    const int32_t first = r <= 11 ? (r - 1) * 1000 : 11000;
    for (int32_t k = 0; k < 1000; ++k) notes += word(first + k) + u" ";
    if (r == 12) notes += word(1);
    ASSERT_EQ(r, Append("", rtl::ToUtf8(notes)));
  }
  std::vector<std::pair<int32_t, int32_t>> progress;
  ASSERT_EQ(1, FFilms->NewFullTextIndex(
                   u"ft", u"Title,Notes", u"dict", u"",
                   [&](int32_t Position, int32_t Total, void*) {
                     progress.emplace_back(Position, Total);
                   },
                   nullptr));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (std::pair<int32_t, int32_t>{0, 12}));
  EXPECT_EQ(progress.back(), (std::pair<int32_t, int32_t>{12, 12}));
  // 12 records of 1000 distinct words make 12000 entries. The repeated "w00001" must not add one;
  // 12001 would mean the second step missed the existing entry.
  EXPECT_EQ(FDict->GetRecordCount(), 12000);
  EXPECT_EQ(Hits(word(1)), (std::set<int32_t>{1, 12}));
  // The last word of record 11 lies at the end of the first step, and the last word of record 12
  // at the end of the second, so neither step may drop its tail.
  EXPECT_EQ(Hits(word(10999)), (std::set<int32_t>{11}));
  EXPECT_EQ(Hits(word(11999)), (std::set<int32_t>{12}));
}

}  // namespace
}  // namespace doz
