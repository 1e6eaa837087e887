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

// ---- every index as the one kept entry by entry, however it was built ----

// A column of the typed table (every type a table of level 6 holds that an index takes): its type, and Count values of which Set writes the one numbered
// Value (0 .. Count - 1). Few values each, so that rows share their first levels.
struct TTypedColumn {
  const char16_t* Name;
  int8_t Type;
  int32_t Size;
  const char16_t* Items;  // an enumeration's names
  int32_t Count;
  void (*Set)(TDozBaseTable& Table, uint8_t* Rec, int16_t No, int32_t Value);
};

const TTypedColumn kTypedColumns[] = {
    {u"Txt", kColumnTypeString, 14, u"", 12,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const char16_t* const kTexts[] = {u"",         u"a",        u"A",         u"á",
                                                u"Á",        u"ab",       u"ablakokat",  u"ablakokát",
                                                u"ß",        u"ss",       u"Őszi alma",  u"őszi alma"};
       T.SetAsStringW(R, No, kTexts[V], false);
     }},
    {u"Sm", kColumnTypeSmallInt, 0, u"", 5,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const int16_t kValues[] = {-32768, -1, 0, 1, 32767};
       T.SetInt16(R, No, kValues[V], false);
     }},
    {u"Fl", kColumnTypeFloat, 0, u"", 11,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const double kValues[] = {-1e16, -2.0, -0.0, 0.0, 1.5, 2.2250738585072014e-308,
                                        -2.2250738585072014e-308, 1e300, 0.1 + 0.2, 0.3, -1e300};
       T.SetDouble(R, No, kValues[V], false);
     }},
    {u"By", kColumnTypeByte, 0, u"", 5,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const uint8_t kValues[] = {0, 1, 127, 128, 255};
       T.SetUInt8(R, No, kValues[V], false);
     }},
    {u"Bo", kColumnTypeBoolean, 0, u"", 2,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) { T.SetBoolean(R, No, V == 1, false); }},
    {u"Da", kColumnTypeDate, 0, u"", 5,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const int32_t kValues[] = {1, 693596, 735446, 735447, 3652059};
       T.SetInt32(R, No, kValues[V], false);
     }},
    {u"En", kColumnTypeEnum, 0, u"Egy,Ketto,Harom", 3,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       T.SetUInt8(R, No, static_cast<uint8_t>(V + 1), false);
     }},
    {u"Ti", kColumnTypeTime, 0, u"", 4,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const int64_t kValues[] = {0, 10000, 432000000000, 863999990000};
       T.SetTicks(R, No, kValues[V], false);
     }},
    {u"Nu", kColumnTypeInteger, 0, u"", 5,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const int32_t kValues[] = {INT32_MIN, -1, 0, 5, INT32_MAX};
       T.SetInt32(R, No, kValues[V], false);
     }},
    {u"Ts", kColumnTypeTimeStamp, 0, u"", 4,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const TDozTimeStamp kValues[] = {{1, 0}, {735446, 0}, {735446, 43200000}, {735447, 1}};
       T.SetTimeStamp(R, No, kValues[V], false);
     }},
    {u"Wi", kColumnTypeWideString, 12, u"", 11,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const char16_t* const kTexts[] = {u"",  u"a",  u"A",       u"á",        u"ő", u"Ő",
                                                u"ab", u"ß", u"ss",      u"Ωmega",    u"aaaaaaaaaaaa"};
       T.SetAsStringW(R, No, kTexts[V], false);
     }},
    {u"Bi", kColumnTypeBigInt, 0, u"", 5,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       static const int64_t kValues[] = {INT64_MIN, -1, 0, 1, INT64_MAX};
       T.SetInt64(R, No, kValues[V], false);
     }},
    {u"Gu", kColumnTypeGuid, 0, u"", 4,
     [](TDozBaseTable& T, uint8_t* R, int16_t No, int32_t V) {
       TGUID G;
       G.D1 = V == 3 ? 0xFFFFFFFFu : static_cast<uint32_t>(V);
       G.D4[7] = static_cast<uint8_t>(V * 85);
       T.SetGuid(R, No, G, false);
     }},
};
constexpr int16_t kTypedColumnCount = static_cast<int16_t>(std::size(kTypedColumns));
// The float column, which holds -0.0, 0.0 and values equal within its precision.
constexpr int16_t kFloatColumn = 2;

// One table of the property test: its level, whether its columns take nulls (every fifth value
// of each column is null), its row count, the sizes a build works in, and how many of the
// index specifications it builds (0: all of them).
struct TTypedTableCase {
  int16_t Level;
  bool Nullable;
  int32_t Rows;
  TDozIndexBuildSizes Sizes;
  size_t Specs = 0;
};

// Index specifications over the typed columns: every column at each of three levels (each
// column followed by the next two), the float column after every other, each level now and then
// descending; then More of one to three levels drawn at random.
std::vector<std::u16string> TypedSpecs(std::mt19937& Random, int32_t More) {
  std::vector<std::u16string> specs;
  const auto Level = [&](int16_t Column, bool Descending) {
    return std::u16string(Descending ? u"-" : u"") + kTypedColumns[Column].Name;
  };
  const int16_t n = kTypedColumnCount;
  for (int16_t c = 0; c < n; ++c) {
    specs.push_back(Level(c, c % 3 == 1) + u"," + Level(static_cast<int16_t>((c + 1) % n), c % 2 == 0) + u"," +
                    Level(static_cast<int16_t>((c + 2) % n), c % 4 == 3));
    if (c != kFloatColumn) specs.push_back(Level(c, c % 3 == 0) + u"," + Level(kFloatColumn, c % 2 == 1));
  }
  for (int32_t i = 0; i < More; ++i) {
    std::vector<int16_t> columns(static_cast<size_t>(n));
    for (int16_t c = 0; c < n; ++c) columns[static_cast<size_t>(c)] = c;
    std::shuffle(columns.begin(), columns.end(), Random);
    const size_t levels = 1 + Random() % 3;
    std::u16string spec;
    for (size_t l = 0; l < levels; ++l)
      spec += (l > 0 ? u"," : u"") + Level(columns[l], Random() % 3 == 0);
    specs.push_back(spec);
  }
  return specs;
}

class IndexBuildOverTypes : public IndexBuild {
 protected:
  // A new table of the typed columns and Id (the row's number, never null), opened.
  std::unique_ptr<TDozBaseTable> NewTypedTable(const TTypedTableCase& Case, const std::string& File) {
    const String path = FDir.Path(File.c_str());
    {
      TDozBaseTable table(FSession.Services);
      table.SetLevel(Case.Level);
      table.SetFileName(path);
      for (const TTypedColumn& c : kTypedColumns)
        EXPECT_LE(0, table.AddColumn(c.Name, c.Type, c.Size, Case.Nullable ? kColumnNullable : 0, c.Items, u""))
            << rtl::ToUtf8(c.Name) << " " << Err();
      EXPECT_LE(0, table.AddColumn(u"Id", kColumnTypeInteger, 0, 0, u"", u""));
      table.OpenForTranslate();
      EXPECT_LE(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr)) << Err();
      EXPECT_LE(0, table.Close());
    }
    auto table = OpenFilms(FSession, path);
    EXPECT_NE(nullptr, table) << Err();
    return table;
  }

  // Appends the rows of Seed: each column's value drawn from its few, skewed to the first ones,
  // null now and then where the columns take nulls.
  void AppendTypedRows(TDozBaseTable& Table, const TTypedTableCase& Case, uint32_t Seed) {
    std::mt19937 random(Seed);
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    for (int32_t no = 1; no <= Case.Rows; ++no) {
      Table.InitRecord(rec.data(), true);
      for (int16_t c = 0; c < kTypedColumnCount; ++c) {
        const TTypedColumn& column = kTypedColumns[c];
        const auto field = static_cast<int16_t>(c + 1);
        if (Case.Nullable && random() % 5 == 0) {
          ASSERT_LE(0, Table.SetAsStringA(rec.data(), field, AnsiString(), true));
          continue;
        }
        // Half the rows take one of the first two values: long runs of equal levels.
        const auto value = static_cast<int32_t>(random() % 2 == 0 ? random() % 2 : random() % column.Count);
        column.Set(Table, rec.data(), field, std::min(value, column.Count - 1));
      }
      Table.SetInt32(rec.data(), kTypedColumnCount + 1, no, false);
      ASSERT_EQ(no, Table.AppendRecord(rec.data(), TDozBlobDataList())) << Err();
    }
    ASSERT_EQ(0, Table.Flush(false)) << Err();
  }

  // The index named Name walks the record numbers Expected, in their order.
  void ExpectWalk(TDozBaseTable& Table, const String& Name, const std::vector<int32_t>& Expected,
                  const char* Path) {
    SCOPED_TRACE(Path);
    const int16_t no = Table.GetIndexNo(Name);
    ASSERT_LE(0, no) << rtl::ToUtf8(Name);
    ASSERT_EQ(0, Table.BeginRead(true));
    const std::vector<int32_t> walked = Walk(Table, no);
    Table.EndRead();
    ASSERT_EQ(Expected.size(), walked.size());
    EXPECT_TRUE(walked == Expected);
  }

  void ExpectCheckClean(TDozBaseTable& Table) {
    CheckReport report(FSession.Services);
    EXPECT_EQ(0, Table.Check(report.Relation(), nullptr)) << Err();
    EXPECT_EQ(report.Rows(), std::vector<std::string>{});
  }

  // Every build path over the rows of Case for the index specifications Specs: each built index
  // walks the records in the order of the same index kept entry by entry as the rows came.
  void ExpectEveryBuildAsKept(const TTypedTableCase& Case, const std::vector<std::u16string>& Specs,
                              uint32_t Seed, int32_t TableNo) {
    const TDozIndexBuildSizes before = IndexBuildSizes;
    IndexBuildSizes = Case.Sizes;
    struct TRestore {
      TDozIndexBuildSizes Sizes;
      ~TRestore() { IndexBuildSizes = Sizes; }
    } restore{before};
    const std::string file = "typed" + std::to_string(TableNo) + ".tdbt";
    const auto Name = [](const char16_t* Kind, size_t I) { return String(Kind) + IntToStr(static_cast<int32_t>(I)); };
    std::vector<std::vector<int32_t>> kept(Specs.size());
    {
      auto table = NewTypedTable(Case, file);
      ASSERT_NE(nullptr, table);
      for (size_t i = 0; i < Specs.size(); ++i)
        ASSERT_LE(0, table->CreateUserIndex(Name(u"Kept", i), Specs[i], false, 0, nullptr))
            << rtl::ToUtf8(Specs[i]) << " " << Err();
      AppendTypedRows(*table, Case, Seed);
      if (HasFatalFailure()) return;
      ASSERT_EQ(0, table->BeginRead(true));
      for (size_t i = 0; i < Specs.size(); ++i) kept[i] = Walk(*table, table->GetIndexNo(Name(u"Kept", i)));
      table->EndRead();
      for (size_t i = 0; i < Specs.size(); ++i) {
        SCOPED_TRACE(rtl::ToUtf8(Specs[i]));
        ASSERT_EQ(static_cast<size_t>(Case.Rows), kept[i].size());
        // Over rows (CREATE INDEX, CREATE UNIQUE INDEX with the row's number last).
        ASSERT_LE(0, table->CreateUserIndex(Name(u"Built", i), Specs[i], false, 0, nullptr)) << Err();
        ExpectWalk(*table, Name(u"Built", i), kept[i], "built over the rows");
        ASSERT_LE(0, table->CreateUserIndex(Name(u"Unique", i), Specs[i] + u",Id", true, 0, nullptr)) << Err();
        ExpectWalk(*table, Name(u"Unique", i), kept[i], "unique, built over the rows");
        // Rebuilt in place (UPDATE INDEX of one index).
        ASSERT_LE(0, table->ErzeugeIndexFile(static_cast<TDozIndexNo>(table->GetIndexNo(Name(u"Built", i))), 0,
                                             true, nullptr))
            << Err();
        ExpectWalk(*table, Name(u"Built", i), kept[i], "rebuilt");
        // A query's temporary index of the same levels.
        const TDozIndexFile* keptIndex = table->GetIndexFile(static_cast<TDozIndexNo>(table->GetIndexNo(Name(u"Kept", i))));
        const int16_t temp = table->CreateTempIndex(std::make_unique<TDozSortDef>(*keptIndex->IndexDef()));
        ASSERT_LE(0, temp) << Err();
        ASSERT_EQ(0, table->BeginRead(true));
        const std::vector<int32_t> walked = Walk(*table, temp);
        table->EndRead();
        EXPECT_TRUE(walked == kept[i]) << "temporary index";
        ASSERT_EQ(0, table->DeleteIndex(static_cast<TDozIndexNo>(temp))) << Err();
        if (HasFailure()) return;
      }
      // Every index rebuilt (UPDATE INDEX t.*, the program's reindex), the kept ones too.
      ASSERT_LE(0, table->RegenIndex(nullptr)) << Err();
      for (size_t i = 0; i < Specs.size(); ++i) {
        SCOPED_TRACE(rtl::ToUtf8(Specs[i]));
        ExpectWalk(*table, Name(u"Kept", i), kept[i], "kept, all rebuilt");
        ExpectWalk(*table, Name(u"Built", i), kept[i], "built, all rebuilt");
        ExpectWalk(*table, Name(u"Unique", i), kept[i], "unique, all rebuilt");
      }
      ExpectCheckClean(*table);
      ASSERT_EQ(0, table->Close());
      // Read back after a reopen.
      table = OpenFilms(FSession, FDir.Path(file.c_str()));
      ASSERT_NE(nullptr, table) << Err();
      for (size_t i = 0; i < Specs.size(); ++i) {
        SCOPED_TRACE(rtl::ToUtf8(Specs[i]));
        ExpectWalk(*table, Name(u"Built", i), kept[i], "reopened");
        ExpectWalk(*table, Name(u"Unique", i), kept[i], "unique, reopened");
      }
      ExpectCheckClean(*table);
      ASSERT_EQ(0, table->Close());
    }
    // A table filled with its indexes put off (a restructuring's work table: ALTER TABLE) or
    // filled by appends into an empty table (the fill's build), each index then built at once.
    const std::string second = "typedfill" + std::to_string(TableNo) + ".tdbt";
    auto table = NewTypedTable(Case, second);
    ASSERT_NE(nullptr, table);
    for (size_t i = 0; i < Specs.size(); ++i) {
      ASSERT_LE(0, table->CreateUserIndex(Name(u"Kept", i), Specs[i], false, 0, nullptr)) << Err();
      if (i % 2 == 0) table->DeferIndex(static_cast<TDozIndexNo>(table->GetIndexNo(Name(u"Kept", i))));
    }
    table->BeginAppendFill();
    AppendTypedRows(*table, Case, Seed);
    if (HasFatalFailure()) return;
    ASSERT_LE(0, table->EndAppendFill()) << Err();
    ASSERT_LE(0, table->BuildDeferredIndexes()) << Err();
    for (size_t i = 0; i < Specs.size(); ++i) {
      SCOPED_TRACE(rtl::ToUtf8(Specs[i]));
      ExpectWalk(*table, Name(u"Kept", i), kept[i], i % 2 == 0 ? "put off, then built" : "filled, then built");
    }
    ExpectCheckClean(*table);
    ASSERT_EQ(0, table->Close());
  }
};

// Every index equals the index kept entry by entry, however it was built: over rows (CREATE
// INDEX and CREATE UNIQUE INDEX), rebuilt one by one and all together, as a query's temporary
// index, read back after a reopen, put off through a restructuring's fill and built at the end
// of a fill of an empty table. Every column type in every level (each followed by two others,
// the float column after each other type), ascending and descending, nulls in each level, -0.0
// beside 0.0 and floats equal within their precision, long runs of equal levels, one to three
// levels; row counts of one and two, within and around a page, over many sort runs and several
// batches; B+ trees and B-trees. Each built index holds every record once, in the kept index's order,
// and the table's check finds nothing wrong.
TEST_F(IndexBuildOverTypes, EveryIndexEqualsTheIndexKeptEntryByEntryHoweverItWasBuilt) {
  const TDozIndexBuildSizes usual;
  const TDozIndexBuildSizes small{2048, 1024};
  // The first table builds every specification; the others a few, drawn at random.
  const TTypedTableCase cases[] = {
      {6, true, 500, small},       {6, true, 1, usual, 4},    {6, true, 2, small, 4},
      {6, true, 180, usual, 6},    {6, false, 500, small, 6}, {5, true, 400, small, 4},
      {4, false, 400, small, 4},
  };
  std::mt19937 random(7);
  const std::vector<std::u16string> specs = TypedSpecs(random, 7);
  int32_t tableNo = 0;
  for (const TTypedTableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.Level << (c.Nullable ? ", nulls" : ", not null") << ", "
                                    << c.Rows << " rows, runs of " << c.Sizes.RunBytes << " bytes, batches of "
                                    << c.Sizes.BatchKeyBytes << " key bytes");
    std::vector<std::u16string> taken = specs;
    if (c.Specs > 0) {
      std::shuffle(taken.begin(), taken.end(), random);
      taken.resize(c.Specs);
    }
    // At most 50 index names a table: kept, built and unique indexes of 16 specifications.
    for (size_t from = 0; from < taken.size(); from += 16) {
      const std::vector<std::u16string> group(taken.begin() + static_cast<std::ptrdiff_t>(from),
                                              taken.begin() + static_cast<std::ptrdiff_t>(std::min(from + 16, taken.size())));
      ++tableNo;
      ExpectEveryBuildAsKept(c, group, static_cast<uint32_t>(1000 + tableNo), tableNo);
      if (HasFailure()) return;
    }
  }
}

// What lets a build take its sorted entries without comparing each with the one before: the
// sort key of every entry orders as the entries' comparison does wherever two keys differ (a
// key that is the start of another first), over every column type in every level, ascending
// and descending, with nulls, -0.0 and 0.0 and long runs of equal levels.
TEST_F(IndexBuildOverTypes, SortKeysOrderAsTheEntriesOverEveryType) {
  constexpr int32_t kRows = 120;
  const TTypedTableCase table{6, true, kRows, TDozIndexBuildSizes{}};
  auto relation = NewTypedTable(table, "keys.tdbt");
  ASSERT_NE(nullptr, relation);
  AppendTypedRows(*relation, table, 99);
  if (HasFatalFailure()) return;
  std::vector<std::vector<uint8_t>> records(kRows + 1);
  for (int32_t no = 1; no <= kRows; ++no) {
    records[static_cast<size_t>(no)].resize(static_cast<size_t>(relation->RecordSize()));
    ASSERT_LE(0, relation->ReadRecord(no, records[static_cast<size_t>(no)].data())) << Err();
  }
  std::mt19937 random(3);
  const std::vector<std::u16string> specs = TypedSpecs(random, 7);
  std::vector<TDozLongIndexInfo> entries(kRows + 1);
  std::vector<std::string> keys(kRows + 1);
  int64_t compared = 0;
  for (size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(rtl::ToUtf8(specs[i]));
    const String name = u"Keys" + IntToStr(static_cast<int32_t>(i));
    ASSERT_LE(0, relation->CreateUserIndex(name, specs[i], false, 0, nullptr)) << Err();
    const TDozIndexNo no = static_cast<TDozIndexNo>(relation->GetIndexNo(name));
    ASSERT_TRUE(relation->CheckIndexOpen(no, true)) << Err();
    const TDozSortDef& def = *relation->GetIndexFile(no)->IndexDef();
    for (int32_t r = 1; r <= kRows; ++r) {
      TDozLongIndexInfo& entry = entries[static_cast<size_t>(r)];
      ASSERT_LE(0, relation->CalcIndexInfo(records[static_cast<size_t>(r)].data(), def, r, entry));
      relation->CalcIndexSortKey(reinterpret_cast<const uint8_t*>(&entry), def, 0, keys[static_cast<size_t>(r)]);
    }
    for (int32_t x = 1; x <= kRows; ++x) {
      for (int32_t y = 1; y <= kRows; ++y) {
        const std::string& kx = keys[static_cast<size_t>(x)];
        const std::string& ky = keys[static_cast<size_t>(y)];
        if (x == y || kx.empty() || ky.empty() || kx == ky) continue;
        bool unique = false;
        const bool less = relation->IndexLessAt(reinterpret_cast<const uint8_t*>(&entries[static_cast<size_t>(x)]),
                                                reinterpret_cast<const uint8_t*>(&entries[static_cast<size_t>(y)]),
                                                0, unique, def);
        ASSERT_EQ(kx < ky, less) << "records " << x << " and " << y;
        ++compared;
      }
    }
    ASSERT_EQ(0, relation->DeleteIndex(no)) << Err();
  }
  // Keys of every level of every type but the float and the GUID ones were compared.
  EXPECT_LT(100000, compared);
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
