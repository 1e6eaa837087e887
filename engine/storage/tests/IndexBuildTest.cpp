// Tests of an index built over the records a table already holds: its entries sorted in runs and
// merged, its pages filled left to right. Such an index must hold the entries in the order the
// one made entry by entry holds them, and pass the table's check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

class IndexBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
    CreateRelationList();
  }
  void TearDown() override { FreeRelationList(); }

  std::string Err() const { return rtl::ToUtf8(FSession.Services.LastErrorMsg()); }

  // A fresh table of Level (6: B+ tree indexes, below: B-trees) of a Hungarian name (text 40)
  // and a year that may be null, opened.
  std::unique_ptr<TDozBaseTable> NewTable(int16_t Level = 6, const char* FileName = "titles.tdbt") {
    const String path = FDir.Path(FileName);
    {
      TDozBaseTable table(FSession.Services);
      table.SetLevel(Level);
      table.SetFileName(path);
      EXPECT_LE(0, table.AddColumn(u"Name", kColumnTypeString, 40, 0, u"", u""));
      EXPECT_LE(0, table.AddColumn(u"Year", kColumnTypeInteger, 0, kColumnNullable, u"", u""));
      table.OpenForTranslate();
      EXPECT_LE(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr)) << Err();
      EXPECT_LE(0, table.Close());
    }
    int16_t result = 0;
    auto table = OpenFilms(FSession, path, 15, &result);
    EXPECT_NE(nullptr, table) << result << " " << Err();
    return table;
  }

  // Record No: names of accented words that differ only in their accents or case, many of them
  // alike, and every seventh year null.
  static void MakeRecord(TDozBaseTable& Table, std::vector<uint8_t>& Rec, int32_t No) {
    static const char16_t* const kWords[] = {u"Őszi", u"ŐSZI", u"Ószi", u"Oszi", u"Árvíztűrő",
                                             u"árvíztűrő", u"tükörfúrógép", u"Ének", u"ének",
                                             u"ablak", u""};
    Table.InitRecord(Rec.data(), true);
    Table.SetAsStringW(Rec.data(), 1, String(kWords[No % 11]) + u" " + IntToStr((No * 7919) % 900),
                       false);
    Table.SetInt32(Rec.data(), 2, 1900 + (No * 31) % 50, No % 7 == 0);
  }

  // The record numbers of the index's entries in their order.
  static std::vector<int32_t> Walk(TDozBaseTable& Table, int16_t Slot) {
    std::vector<int32_t> recNos;
    TDozLongIndexInfo entry;
    const auto no = static_cast<TDozIndexNo>(Slot);
    for (int16_t r = Table.FindFirstIndexInfo(no, entry); r == 0; r = Table.FindNextIndexInfo(no, entry))
      recNos.push_back(entry.DateiVerweis);
    return recNos;
  }

  // Each index of Specs kept entry by entry from the first of Records records on (its name
  // NameOf(u"Kept", i)), then built over them all (NameOf(u"Built", i)).
  void KeepFillAndBuild(TDozBaseTable& Table, const std::vector<std::u16string>& Specs,
                        const std::function<String(const char16_t*, size_t)>& NameOf, int32_t Records) {
    for (size_t i = 0; i < Specs.size(); ++i)
      ASSERT_LE(0, Table.CreateUserIndex(NameOf(u"Kept", i), Specs[i], false, 0, nullptr)) << Err();
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    for (int32_t no = 1; no <= Records; ++no) {
      MakeRecord(Table, rec, no);
      ASSERT_EQ(no, Table.AppendRecord(rec.data(), TDozBlobDataList())) << Err();
    }
    ASSERT_EQ(0, Table.Flush(false)) << Err();
    for (size_t i = 0; i < Specs.size(); ++i)
      ASSERT_LE(0, Table.CreateUserIndex(NameOf(u"Built", i), Specs[i], false, 0, nullptr)) << Err();
  }

  // Each built index of Specs (its name NameOf(u"Built", i)) walks its Records entries in the
  // order of the same index kept entry by entry (NameOf(u"Kept", i)), and the table's check finds
  // nothing wrong.
  void ExpectBuiltAsKept(TDozBaseTable& Table, const std::vector<std::u16string>& Specs,
                         const std::function<String(const char16_t*, size_t)>& NameOf, int32_t Records) {
    for (size_t i = 0; i < Specs.size(); ++i) {
      SCOPED_TRACE(rtl::ToUtf8(Specs[i]));
      const int16_t kept = Table.GetIndexNo(NameOf(u"Kept", i));
      const int16_t built = Table.GetIndexNo(NameOf(u"Built", i));
      ASSERT_LE(0, kept);
      ASSERT_LE(0, built);
      ASSERT_EQ(0, Table.BeginRead(true));
      const std::vector<int32_t> expected = Walk(Table, kept);
      const std::vector<int32_t> walked = Walk(Table, built);
      Table.EndRead();
      ASSERT_EQ(static_cast<size_t>(Records), expected.size());
      EXPECT_TRUE(walked == expected);
    }
    CheckReport report(FSession.Services);
    EXPECT_EQ(0, Table.Check(report.Relation(), nullptr));
    EXPECT_EQ(report.Rows(), std::vector<std::string>{});
  }

  testdir::TempDirectory FDir{"dozindexbuild"};
  TableSession FSession{4712};
};

// Entries of several sorting runs (more than the page cache holds), with equal names, names
// equal but for their accents or case, null years and descending text levels: each built index
// holds them in the order of the same index kept entry by entry from the first record on, and
// the table's check finds nothing wrong, before and after the table is reopened.
TEST_F(IndexBuild, BuiltFromManyRecordsEqualsTheIndexKeptEntryByEntry) {
  constexpr int32_t kRecords = 30000;
  const std::vector<std::u16string> specs = {u"-Name,Year", u"Year,-Name", u"Name"};
  SmallCache cache(256);
  const auto Name = [](const char16_t* Kind, size_t I) { return String(Kind) + IntToStr(static_cast<int32_t>(I)); };
  auto table = NewTable();
  ASSERT_NE(nullptr, table);
  KeepFillAndBuild(*table, specs, Name, kRecords);
  if (HasFatalFailure()) return;
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened" : "as built");
    if (reopened) {
      ASSERT_EQ(0, table->Close());
      table = OpenFilms(FSession, FDir.Path("titles.tdbt"));
      ASSERT_NE(nullptr, table) << Err();
    }
    ExpectBuiltAsKept(*table, specs, Name, kRecords);
    if (HasFatalFailure()) return;
  }
}

// The B-trees of the lower table levels take a build's sorted entries without comparing each
// with the one before it: equal names, names equal but for their accents or case, null years
// and descending levels leave each built index with every entry, in the order of the same index
// kept entry by entry, and the table's check finds nothing wrong.
TEST_F(IndexBuild, BTreeBuiltFromRecordsEqualsTheIndexKeptEntryByEntry) {
  constexpr int32_t kRecords = 3000;
  const std::vector<std::u16string> specs = {u"-Name,Year", u"Year,-Name", u"Name", u"-Year"};
  // Index names of their own for each level's table in the one directory.
  const auto Name = [](const String& Kind, int16_t Level, size_t I) {
    return Kind + IntToStr(Level) + u"_" + IntToStr(static_cast<int32_t>(I));
  };
  for (const int16_t level : {4, 5}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    auto table = NewTable(level, level == 4 ? "titles4.tdbt" : "titles5.tdbt");
    ASSERT_NE(nullptr, table);
    const auto NameOf = [&](const char16_t* Kind, size_t I) { return Name(Kind, level, I); };
    KeepFillAndBuild(*table, specs, NameOf, kRecords);
    if (HasFatalFailure()) return;
    ExpectBuiltAsKept(*table, specs, NameOf, kRecords);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, table->Close());
  }
}

// A build keeps the sort key levels of the key bytes it has seen, and stops keeping them after
// its first 4096 entries when few of their key bytes came again. Names that all differ but for
// one that comes again as the 4096th entry (the keeping stops on a repeated name), names that
// repeat from the start (kept all through), and a name repeated right after the keeping stopped:
// each built index holds the entries in the order of the same index kept entry by entry.
TEST_F(IndexBuild, SortKeysOfRepeatedNamesGiveTheIndexOrderWhetherKeptOrNot) {
  struct Case {
    const char* what;
    int32_t (*NameNo)(int32_t No);
  } cases[] = {
      {"all differ, the 4096th repeats the first", [](int32_t No) { return No == 4096 ? 1 : No; }},
      {"repeated from the start", [](int32_t No) { return No % 37; }},
      {"the 4097th repeats the 4096th", [](int32_t No) { return No == 4097 ? 4096 : No; }},
  };
  constexpr int32_t kRecords = 5000;
  int32_t tableNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++tableNo;
    const std::string file = "names" + std::to_string(tableNo) + ".tdbt";
    auto table = NewTable(6, file.c_str());
    ASSERT_NE(nullptr, table);
    const String kept = u"Kept" + IntToStr(tableNo), built = u"Built" + IntToStr(tableNo);
    ASSERT_LE(0, table->CreateUserIndex(kept, u"-Name", false, 0, nullptr)) << Err();
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t no = 1; no <= kRecords; ++no) {
      table->InitRecord(rec.data(), true);
      table->SetAsStringW(rec.data(), 1, u"Cím " + IntToStr(c.NameNo(no)), false);
      table->SetInt32(rec.data(), 2, no, false);
      ASSERT_EQ(no, table->AppendRecord(rec.data(), TDozBlobDataList())) << Err();
    }
    ASSERT_EQ(0, table->Flush(false)) << Err();
    ASSERT_LE(0, table->CreateUserIndex(built, u"-Name", false, 0, nullptr)) << Err();
    ASSERT_EQ(0, table->BeginRead(true));
    const std::vector<int32_t> expected = Walk(*table, table->GetIndexNo(kept));
    const std::vector<int32_t> walked = Walk(*table, table->GetIndexNo(built));
    table->EndRead();
    ASSERT_EQ(static_cast<size_t>(kRecords), expected.size());
    EXPECT_TRUE(walked == expected);
    ASSERT_EQ(0, table->Close());
  }
}

// An entry of the runs' test: a text of 1 to 24 bytes, then a number; ordered by the
// text's bytes (a shorter text first on a common start), then by the number.
struct TTextEntry {
  uint8_t Length = 0;
  uint8_t Text[24] = {};
  int32_t No = 0;
};

bool TextEntryLess(const void* X, const void* Y, void*, uint16_t, bool&) {
  TTextEntry A, B;
  std::memcpy(&A, X, sizeof A);
  std::memcpy(&B, Y, sizeof B);
  const int c = std::memcmp(A.Text, B.Text, std::min(A.Length, B.Length));
  if (c != 0) return c < 0;
  if (A.Length != B.Length) return A.Length < B.Length;
  return A.No < B.No;
}

// Entries of many runs come out in the entries' order whatever keys they carry: keys that order
// them whole (the text, its end, the number), keys that stop after the text (equal texts left to
// the ordering), keys of the text without its end (a shorter key the start of longer ones, also
// where the longer ones go on with zero bytes), each with entries without a key among them and
// with a key on every entry. The keys share long starts (past their first 8 and 16 bytes) and,
// without the number, many are alike, also in different runs, where the merge takes them in the
// entries' order; with more runs the merge's matches are uneven.
TEST(IndexEntryRuns, ManyRunsMergeInTheEntryOrderWhateverTheKeys) {
  struct Case {
    const char* What;
    bool WithEnd;      // the text's end (a zero byte) follows it in the key
    bool WithNumber;   // the key ends with the number: no two keys are alike
    bool SomeUnkeyed;  // every 97th entry has no key
    char Letter;       // the least of the three letters after the ninth
    size_t Count = 60000;  // entries: 60,000 fill three or four runs, 250,000 a dozen
  };
  for (const Case& c :
       {Case{"whole keys", true, true, true, 'a'},
        Case{"keys of the text alone", true, false, true, 'a'},
        Case{"whole keys, every entry keyed", true, true, false, 'a'},
        Case{"keys of the text alone, every entry keyed", true, false, false, 'a'},
        Case{"texts without their end, every entry keyed", false, false, false, 'a'},
        Case{"texts with zero bytes, without their end", false, false, false, '\0'},
        Case{"keys of the text alone, a dozen runs", true, false, true, 'a', 250000}}) {
    SCOPED_TRACE(c.What);
    std::mt19937 random(5);
    std::vector<TTextEntry> entries(c.Count);
    for (size_t i = 0; i < entries.size(); ++i) {
      TTextEntry& e = entries[i];
      // Few letters and long common starts: keys alike in their first 8 bytes are common.
      e.Length = static_cast<uint8_t>(1 + random() % 24);
      for (uint8_t k = 0; k < e.Length; ++k)
        e.Text[k] = static_cast<uint8_t>(k < 9 ? 'a' : c.Letter + static_cast<char>(random() % 3));
      e.No = static_cast<int32_t>(i);
    }
    std::shuffle(entries.begin(), entries.end(), random);
    const TCompareFunction less = TextEntryLess;
    TDozIndexEntryRuns runs(less);
    for (size_t i = 0; i < entries.size(); ++i) {
      const TTextEntry& e = entries[i];
      std::string key(reinterpret_cast<const char*>(e.Text), e.Length);
      if (c.WithEnd) key += '\0';
      if (c.WithNumber)
        for (int shift = 24; shift >= 0; shift -= 8)
          key += static_cast<char>((e.No >> shift) & 0xFF);
      if (c.SomeUnkeyed && i % 97 == 0) key.clear();
      runs.Add(&e, sizeof e, key);
    }
    EXPECT_TRUE(runs.Empty());
    runs.Finish();
    std::sort(entries.begin(), entries.end(), [](const TTextEntry& X, const TTextEntry& Y) {
      bool unique = false;
      return TextEntryLess(&X, &Y, nullptr, 0, unique);
    });
    std::vector<int32_t> want, got;
    for (const TTextEntry& e : entries) want.push_back(e.No);
    TTextEntry e;
    for (int32_t size = runs.Next(&e); size >= 0; size = runs.Next(&e)) {
      EXPECT_EQ(static_cast<int32_t>(sizeof e), size);
      got.push_back(e.No);
    }
    EXPECT_TRUE(runs.Empty());
    EXPECT_TRUE(got == want);
  }
}

}  // namespace
