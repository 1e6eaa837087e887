// Tests of the index files: the three page-0 formats byte by byte, definitions read back,
// entries inserted, deleted and walked, an item count that follows what the tree stored, and the
// error codes of missing and damaged files and of definitions a level cannot hold.
#include "engine/storage/DozIndexFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozFullText.h"
#include "engine/storage/tests/TableFileTestSupport.h"

namespace doz {
namespace {

using storagetest::Bytes;
using storagetest::LittleEndianAt;

// Entries: record reference, int32 key, then (variable-size indexes) a payload. Ordered by key,
// then by record reference.
bool EntryLess(const void* X, const void* Y, const void* Z, TStrCmpOptions, bool&) {
  // Z is the context the index hands to each comparison; from it IndexDefOf must find the
  // definition, whichever object or tree operation is comparing.
  EXPECT_NE(nullptr, TDozIndexFile::IndexDefOf(Z));
  // The order is decided here alone: the descending flag in the definition is not consulted, so
  // keys ascend and Erster_Index answers the lowest one.
  const int32_t kx = TdwMemory::ReadInt32(X, 4), ky = TdwMemory::ReadInt32(Y, 4);
  if (kx != ky) return kx < ky;
  return TdwMemory::ReadInt32(X, 0) < TdwMemory::ReadInt32(Y, 0);
}

// Size must be at least 8, since both integers are written whatever it is; bytes past them stay
// zero.
Bytes Entry(int32_t Ref, int32_t Key, int32_t Size = 8) {
  Bytes e(static_cast<size_t>(Size), 0);
  TdwMemory::WriteInt32(e.data(), 0, Ref);
  TdwMemory::WriteInt32(e.data(), 4, Key);
  return e;
}

// An index over column 2 (an Integer key) descending, then column 1.
std::unique_ptr<TDozSortDef> ColumnDef(int16_t Levels = 2) {
  auto def = std::make_unique<TDozSortDef>(u"ByKey");
  def->LevelCount = Levels;
  // Level i names column i + 2 and only level 0 descends, so the default two levels are columns 2
  // and 3, the numbers expected when the definition is read back.
  for (int16_t i = 0; i < Levels; ++i)
    def->Items[i] = TDozSortLevel{static_cast<int8_t>(16), static_cast<int16_t>(i + 2),
                                  4, i == 0};
  // Matches the eight bytes of Entry and stays the same for any number of levels.
  def->SetSize(8);
  return def;
}

class IndexFileTest : public storagetest::TableFiles {
 protected:
  // Calls neither Open nor NewStorage and sets no definition, so a test can use it to reopen a
  // file and see what the file itself supplies.
  std::unique_ptr<TDozIndexFile> MakeIndex(const String& FileName, int16_t Level) {
    auto index = std::make_unique<TDozIndexFile>(FServices, Level, MakeStorage(FileName));
    index->SetName(u"ByKey");
    index->SetFileName(FileName);
    index->SetCompareFunction(EntryLess);
    // The handler captures the fixture, so an index must not outlive its test. It notes the
    // positive code, then lets SetLastError supply the answer: a missing file leaves 37 in FErrors
    // while Open answers -37.
    index->SetOnError([this](int16_t Code, std::span<const FormatArg> Args) {
      FErrors.push_back(Code);
      return FServices.SetLastError(Code, Args);
    });
    return index;
  }
  std::unique_ptr<TDozIndexFile> NewIndex(const String& FileName, int16_t Level,
                                          std::unique_ptr<TDozSortDef> Def) {
    auto index = MakeIndex(FileName, Level);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns the index.
    EXPECT_EQ(0, index->SetIndexDefinition(std::move(Def)));
    EXPECT_EQ(0, index->NewStorage(Level, 4096));
    return index;
  }
  std::vector<int16_t> FErrors;
};

TEST_F(IndexFileTest, ThreePageZeroFormats) {
  struct TCase {
    int16_t Level;
    bool VarSize;
    int64_t Signature;  // -1: none
    size_t CountAt;
    size_t EntrySizeAt;
  };
  // The entry size lies behind the levels, so its offset holds only for the two levels of
  // ColumnDef: 9 bytes from the count to the first level, then 10 more, which gives 49 for a count
  // at 30.
  const TCase cases[] = {
      {3, false, -1, 65, 69},
      {4, false, 0x00E537AF, 30, 30 + 9 + 10},
      {6, false, 0x00E537AF, 30, 30 + 9 + 10},
      {6, true, static_cast<int32_t>(0xA66678C9), 28, 28 + 9 + 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Level);
    // Level 6 comes twice, so the name carries the variable-size flag too: T60.ind and T61.ind.
    const String name = Format(u"T%d%d.ind", {c.Level, c.VarSize ? 1 : 0});
    auto def = ColumnDef();
    def->IsVarSize = c.VarSize;
    auto index = NewIndex(name, c.Level, std::move(def));
    ASSERT_TRUE(index->IsOpen);
    for (int32_t k = 1; k <= 3; ++k) ASSERT_EQ(0, index->Add_Index(Entry(k, 10 * k).data(), 8));
    // The bytes are read from the file and not through the index, so the count and the definition
    // have to be written out first.
    ASSERT_EQ(0, index->Flush());
    const Bytes b = FileBytes(ToUtf8(name));
    // Only -1 means no signature. The variable-size one is negative as an int32 (-1503233847), so
    // testing for >= 0 alone would send it to the wrong branch.
    if (c.Signature >= 0 || c.Signature < -1) {
      EXPECT_EQ(c.Signature, LittleEndianAt(b, 0, 4));
      EXPECT_EQ(c.Level, LittleEndianAt(b, 4, 2));
    } else {
      EXPECT_EQ(4096, LittleEndianAt(b, 0, 2));  // the tree header's page size comes first
    }
    EXPECT_EQ(3, LittleEndianAt(b, c.CountAt, 4));
    EXPECT_EQ(8, LittleEndianAt(b, c.EntrySizeAt, 2));
    if (c.Level > 3) {
      EXPECT_EQ(2, LittleEndianAt(b, c.CountAt + 7, 2));                // level count
      // The top bit marks a descending level and the rest is the column. The mask undoes sign
      // extension: 0x8002 as a signed 16-bit value is -32766, and 32770 once masked.
      EXPECT_EQ(0x8002, LittleEndianAt(b, c.CountAt + 9, 2) & 0xFFFF);  // descending column 2
    }
    index->Close();
    auto reopened = MakeIndex(name, c.Level);
    ASSERT_EQ(0, reopened->Open());
    EXPECT_EQ(3, reopened->ItemCount());
    EXPECT_EQ(8, reopened->IndSize());
    // MakeIndex was told nothing of the variable size, so the flag can only come from the file.
    EXPECT_EQ(c.VarSize, reopened->IndexDef()->IsVarSize);
    if (c.Level > 3) {
      ASSERT_EQ(2, reopened->IndexDef()->LevelCount);
      EXPECT_TRUE(reopened->IndexDef()->Items[0].Descending);
      EXPECT_EQ(2, reopened->IndexDef()->Items[0].FieldNo);
      EXPECT_EQ(3, reopened->IndexDef()->Items[1].FieldNo);
    }
    Bytes key(8);
    ASSERT_EQ(0, reopened->Erster_Index(key.data()));
    EXPECT_EQ(Entry(1, 10), key);
  }
}

TEST_F(IndexFileTest, NavigationAndAnItemCountThatFollowsTheTree) {
  auto index = NewIndex(u"N.tdbi", 6, ColumnDef());
  Bytes key(8);
  // 1 means that there is no such entry. It is an ordinary answer, not an error, which is why
  // FErrors must still be empty at the end.
  EXPECT_EQ(1, index->Erster_Index(key.data()));
  // Added out of order, so that the walk below shows the tree's order and not the order of
  // insertion.
  for (int32_t k : {30, 10, 20}) ASSERT_EQ(0, index->Add_Index(Entry(k, k).data(), 8));
  ASSERT_EQ(0, index->Add_Index(Entry(20, 20).data(), 8));  // already there: not stored
  EXPECT_EQ(3, index->ItemCount());
  ASSERT_EQ(0, index->Loesche_Index(Entry(99, 99).data()));  // missing: nothing deleted
  EXPECT_EQ(3, index->ItemCount());

  ASSERT_EQ(0, index->Erster_Index(key.data()));
  EXPECT_EQ(Entry(10, 10), key);
  // The buffer is both input and output: the step starts from the entry it holds and overwrites it
  // with the neighbour.
  ASSERT_EQ(0, index->Naechster_Index(key.data()));
  EXPECT_EQ(Entry(20, 20), key);
  ASSERT_EQ(0, index->Letzter_Index(key.data()));
  EXPECT_EQ(Entry(30, 30), key);
  EXPECT_EQ(1, index->Naechster_Index(key.data()));
  // Set again, because the step past the end found nothing and the test does not rely on what it
  // left in the buffer.
  key = Entry(30, 30);
  ASSERT_EQ(0, index->Vorheriger_Index(key.data()));
  EXPECT_EQ(Entry(20, 20), key);
  // No entry has key 15, so the search lands on the next higher one, 20. Reference 0 sorts before
  // the references used here, so it would also stop at the first entry of an equal key.
  key = Entry(0, 15);
  ASSERT_EQ(0, index->Suche_Index(key.data()));
  EXPECT_EQ(Entry(20, 20), key);

  ASSERT_EQ(0, index->Loesche_Index(Entry(20, 20).data()));
  EXPECT_EQ(2, index->ItemCount());
  ASSERT_EQ(0, index->Clear_Index());
  EXPECT_EQ(0, index->ItemCount());
  EXPECT_EQ(1, index->Erster_Index(key.data()));
  EXPECT_TRUE(FErrors.empty());
}

TEST_F(IndexFileTest, KeyPositions) {
  for (const bool varSize : {false, true}) {
    auto def = ColumnDef();
    def->IsVarSize = varSize;
    auto index = NewIndex(varSize ? u"PV.tdbi" : u"PF.tdbi", 6, std::move(def));
    // 3000 entries of 8 bytes are 24000 bytes, far more than one 4096-byte page, so a position has
    // to count entries on other pages too. Keys are even, which leaves odd ones absent.
    for (int32_t k = 1; k <= 3000; ++k) ASSERT_EQ(0, index->Add_Index(Entry(k, 2 * k).data(), 8));
    for (int32_t k : {1, 2, 1500, 2999, 3000})
      EXPECT_EQ(k, index->KeyPosition(Entry(k, 2 * k).data())) << k << " " << varSize;
    // Positions start at 1, so 0 is free to mean absent. Key 15 falls between 14 and 16; 99999
    // lies past the highest key, 6000.
    EXPECT_EQ(0, index->KeyPosition(Entry(7, 15).data()));  // absent
    EXPECT_EQ(0, index->KeyPosition(Entry(9999, 99999).data()));
  }
}

TEST_F(IndexFileTest, BulkInsertReportsProgress) {
  auto index = NewIndex(u"B.tdbi", 6, ColumnDef());
  int32_t next = 0;
  std::vector<std::pair<int32_t, int32_t>> progress;
  ASSERT_EQ(0, index->BulkInsert(
                   nullptr, 2500,
                   [&](void*, void* buffer, int32_t& size, bool&) {
                     // Returning false ends the input; the 2500 passed to BulkInsert is the total
                     // that the progress calls repeat.
                     if (next == 2500) return false;
                     ++next;
                     // Keys fall from 4999 to 2500 while references rise, so the input arrives in
                     // reverse order and the last entry delivered, (2500, 2500), must come out
                     // first.
                     std::memcpy(buffer, Entry(next, 5000 - next).data(), 8);
                     size = 8;
                     return true;
                   },
                   [&](int32_t done, int32_t total) {
                     progress.emplace_back(done, total);
                     return int16_t{0};
                   }));
  EXPECT_EQ(2500, index->ItemCount());
  // One call before the first entry, one per thousand, and one at the end, although 2500 is no
  // multiple of 1000.
  const std::vector<std::pair<int32_t, int32_t>> expected{
      {0, 2500}, {1000, 2500}, {2000, 2500}, {2500, 2500}};
  EXPECT_EQ(expected, progress);
  Bytes key(8);
  ASSERT_EQ(0, index->Erster_Index(key.data()));
  EXPECT_EQ(Entry(2500, 2500), key);
}

TEST_F(IndexFileTest, CalculatedDefinitionReadsBack) {
  for (const int16_t level : {4, 6}) {
    SCOPED_TRACE(level);
    auto def = std::make_unique<TDozSortDef>(
        u"ByCalc", std::make_unique<storagetest::TSourceCalculation>(tesZuvudOD, u"$A + $B"), true);
    def->LevelCount = 1;
    def->Items[0] = TDozSortLevel{16, 0, 4, false};
    def->SetSize(8);
    const String name = Format(u"C%d.ind", {level});
    // The temporary index is destroyed at the end of this statement, before the file is read and
    // opened again.
    NewIndex(name, level, std::move(def))->Flush();
    const Bytes b = FileBytes(ToUtf8(name));
    // From level 5 on the stored text has a leading @, which its length includes: 8 characters
    // against 7 at level 4. Reading drops it, so Source() is the same for both levels.
    const String stored = level >= 5 ? u"@$A + $B" : u"$A + $B";
    EXPECT_EQ(static_cast<int64_t>(stored.size()), LittleEndianAt(b, 30 + 9 + 3, 2));
    auto reopened = MakeIndex(name, level);
    ASSERT_EQ(0, reopened->Open());
    const TDozSortDef& read = *reopened->IndexDef();
    EXPECT_TRUE(read.IsCalculated);
    EXPECT_TRUE(read.IsUnique);
    ASSERT_NE(nullptr, read.Calculation());
    EXPECT_EQ(u"$A + $B", read.Calculation()->Source());
    EXPECT_EQ(tesZuvudOD, read.Calculation()->Kind());
    EXPECT_EQ(4, read.Items[0].Size);
    EXPECT_TRUE(reopened->Calculated());
  }
}

TEST_F(IndexFileTest, MissingAndDamagedFiles) {
  auto missing = MakeIndex(u"None.tdbi", 6);
  EXPECT_EQ(-37, missing->Open());
  EXPECT_TRUE(missing->IsLost);
  EXPECT_EQ(std::vector<int16_t>{37}, FErrors);
  EXPECT_NE(std::string::npos, ToUtf8(FServices.LastErrorMsg()).find("None.tdbi"));

  NewIndex(u"D.tdbi", 6, ColumnDef())->Flush();
  const Bytes good = FileBytes("D.tdbi");
  struct TCase {
    size_t Offset;
    Bytes Patch;
  };
  // Offsets count from the start of an intact level 6 file with two levels: 30 + 7 is the level
  // count, 30 + 19 the entry size. The bytes FF 7F make 32767 levels.
  const TCase cases[] = {
      {30 + 7, {0, 0}},        // no levels
      {30 + 7, {0xFF, 0x7F}},  // more levels than the page holds
      {30 + 19, {0, 0}},       // entry size 0
      {30 + 19, {12, 0}},      // entries larger than the tree's
      {4, {9, 0}},             // level 9
      {6, {0, 0, 0, 0}},       // tree page size 0
  };
  for (const TCase& c : cases) {
    // Each case starts from the intact bytes, so one damage never hides another.
    Bytes b = good;
    std::copy(c.Patch.begin(), c.Patch.end(), b.begin() + c.Offset);
    storagetest::WriteFileBytes(PathOf("X.tdbi"), b);
    // The missing file above left 37 here, and each case expects exactly one code.
    FErrors.clear();
    auto index = MakeIndex(u"X.tdbi", 6);
    EXPECT_EQ(-28, index->Open()) << c.Offset;
    EXPECT_TRUE(index->IsLost);
    EXPECT_FALSE(index->IsOpen);
    EXPECT_EQ(std::vector<int16_t>{28}, FErrors);
  }
}

TEST_F(IndexFileTest, LevelLimitsOfDefinitions) {
  auto old = MakeIndex(u"L3.ind", 3);
  EXPECT_EQ(-61, old->SetIndexDefinition(ColumnDef(11)));
  // A refused definition is not kept, and the same object still accepts one of 10 levels
  // afterwards.
  EXPECT_EQ(nullptr, old->IndexDef());
  EXPECT_EQ(0, old->SetIndexDefinition(ColumnDef(10)));
  auto current = MakeIndex(u"L4.ind", 4);
  EXPECT_EQ(0, current->SetIndexDefinition(ColumnDef(11)));
  EXPECT_TRUE(FErrors.empty());  // -61 is answered, not reported
}

TEST_F(IndexFileTest, NamesWorkEntriesAndFlags) {
  auto index = MakeIndex(u"T!ByKey.tdbi", 6);
  // The part up to the exclamation mark does not count, nor does case. The extensions .tdbi and
  // .ind are dropped before comparing; .txt is not, so it stays part of the name and differs.
  EXPECT_TRUE(index->IsSameName(u"ByKey.TDBI"));
  EXPECT_TRUE(index->IsSameName(u"bykey.ind"));
  EXPECT_TRUE(index->IsSameName(u"BYKEY"));
  EXPECT_FALSE(index->IsSameName(u"ByKey.txt"));
  EXPECT_EQ(u"ByKey.txt", TDozIndexFile::IndexNameOf(u"ByKey.txt"));
  // Only the last path part's extension is dropped, whichever separator precedes it.
  EXPECT_EQ(u"dir.ind/ByKey", TDozIndexFile::IndexNameOf(u"dir.ind/ByKey"));
  EXPECT_EQ(u"dir.tdbi\\ByKey", TDozIndexFile::IndexNameOf(u"dir.tdbi\\ByKey"));
  EXPECT_EQ(u"dir\\ByKey", TDozIndexFile::IndexNameOf(u"dir\\ByKey.Ind"));
  EXPECT_EQ(u"", TDozIndexFile::IndexNameOf(u".ind"));
  ASSERT_EQ(0, index->SetIndexDefinition(ColumnDef()));
  EXPECT_FALSE(index->MustBeUnique());
  // Making the index primary also makes it unique, which it was not a line earlier.
  index->SetPrimary();
  EXPECT_TRUE(index->Unique());
  EXPECT_TRUE(index->IsPrimaryKey());
  index->SetKind(tikConstraint);
  EXPECT_TRUE(index->IsAutomatic());
  ASSERT_EQ(0, index->NewStorage(6, 4096));
  // Asking for 4 again gives the same address, while 5 gives nullptr, so a caller has to check
  // before writing.
  uint8_t* work = index->GetWorkInfo(4);
  ASSERT_NE(nullptr, work);
  EXPECT_EQ(work, index->GetWorkInfo(4));
  EXPECT_EQ(nullptr, index->GetWorkInfo(5));
  EXPECT_GT(index->CalcPageSizeForCapacity(1000), 0);
}

TEST_F(IndexFileTest, CopyReadsTheSameEntries) {
  auto index = NewIndex(u"K.tdbi", 6, ColumnDef());
  for (int32_t k = 1; k <= 5; ++k) index->Add_Index(Entry(k, k).data(), 8);
  ASSERT_EQ(0, index->Flush());
  // The copy reads through a storage of its own, hence the flush before it. It never passes
  // through MakeIndex: its name and open state come from CreateCopy.
  auto copy = TDozIndexFile::CreateCopy(*index, index->Storage().CreateSibling());
  ASSERT_TRUE(copy->IsOpen);
  EXPECT_EQ(u"ByKey", copy->Name());
  EXPECT_EQ(5, copy->ItemCount());
  Bytes key(8);
  ASSERT_EQ(0, copy->Letzter_Index(key.data()));
  EXPECT_EQ(Entry(5, 5), key);
}

TEST_F(IndexFileTest, BulkLoaderStoresSortedEntriesInTheirOrder) {
  for (const int16_t level : {4, 6}) {
    const String name = FDir.Path(level == 4 ? "bulk4.ind" : "bulk6.tdbi");
    auto index = NewIndex(name, level, ColumnDef());
    const TDozStackPosition before = FServices.Stack().GetStackPosition();
    {
      // The inner block destroys the loader before the stack position is compared, so anything it
      // took from the stack must be given back by then.
      TIndexBulkLoader loader(*index, FServices.Stack());
      EXPECT_GE(loader.Order(), 1);
      for (int32_t k = 1; k <= 3000; ++k) {
        // Keys and references rise together, so the entries already arrive in EntryLess order,
        // unlike those of the BulkInsert test.
        const Bytes e = Entry(k, k);
        loader.DoAddIndex(e.data(), static_cast<int32_t>(e.size()));
      }
      loader.ExitIndex();
    }
    EXPECT_EQ(FServices.Stack().GetStackPosition(), before);
    EXPECT_EQ(index->ItemCount(), 3000);
    Bytes key(8, 0);
    int32_t expected = 1;
    for (int16_t found = index->Erster_Index(key.data()); found == 0;
         found = index->Naechster_Index(key.data()), ++expected)
      EXPECT_EQ(Entry(expected, expected), key);
    // The loop also ends on an error, so this is what proves a full walk: 3000 entries found leave
    // the counter at 3001.
    EXPECT_EQ(expected, 3001) << level;
  }
}

TEST_F(IndexFileTest, MaskLevelOfNoColumnIsReadBack) {
  auto def = std::make_unique<TDozSortDef>(u"Fast");
  def->LevelCount = 3;
  def->Items[0] = TDozSortLevel{kColumnTypeLink, 2, 4, false};
  def->Items[1] = TDozSortLevel{kSortKindRelatedRecNo, 1, 4, false};
  // Column -1 is 0xFFFF in 16 bits, which includes the bit that marks a descending level.
  // Splitting it as usual would give column 32767, descending; it must come back as -1, ascending.
  def->Items[2] = TDozSortLevel{kColumnTypeSmallInt, -1, 2, false};
  // The 4-byte record reference plus the levels' 4 + 4 + 2 bytes.
  def->SetSize(14);
  auto index = NewIndex(FDir.Path("fast.tdbi"), 6, std::move(def));
  ASSERT_EQ(0, index->Flush());
  index->Close();
  auto reopened = MakeIndex(FDir.Path("fast.tdbi"), 6);
  ASSERT_EQ(0, reopened->Open());
  EXPECT_EQ(reopened->IndexDef()->Items[2].FieldNo, -1);
  EXPECT_FALSE(reopened->IndexDef()->Items[2].Descending);
  EXPECT_EQ(reopened->IndexDef()->Items[1].FieldNo, 1);
}

}  // namespace
}  // namespace doz
