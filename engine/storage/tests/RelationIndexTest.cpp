// Tests of the index lifecycle over real index files: builds of 10,000 records at levels 6, 5
// and 3 walked in index order, key searches, temporary names, automatic rebuilds, lost indexes,
// slots and removal rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

#include "engine/foundation/DozSorter.h"
#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/storage/tests/MemoryRelation.h"
#include "engine/storage/tests/StorageTestSupport.h"

namespace doz {
namespace {

using relationtest::TMemoryRelation;
using relationtest::TRecordingListener;

// The base class supplies the page manager FManager and the file system FFs, which a relation gets
// through UseIndexFiles. The index files are real, while the records stay in memory inside the
// relation.
class RelationIndex : public storagetest::TempPageFiles {
 protected:
  RelationIndex() : TempPageFiles("relationindex", 1 << 20) {}

  // Makes Def from the index's level list Levels (variable-size or fixed) and appends the entry
  // of every record of R under it, in record order.
  void MakeEntries(TMemoryRelation& R, const char16_t* Levels, bool VarSize,
                   std::unique_ptr<TDozSortDef>& Def, std::vector<std::vector<uint8_t>>& Entries) {
    // An ASSERT in this helper ends the helper alone, not the test that called it. Callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE so that they do not go on with half a list.
    ASSERT_EQ(R.CalcIndexDefinition(Levels, false, Def), 0) << ToUtf8(FServices.LastErrorMsg());
    // Set after the definition has been worked out, so that a test can have either entry layout at
    // a level of its choice.
    Def->IsVarSize = VarSize;
    std::vector<uint8_t> Rec(static_cast<size_t>(R.RecordSize()));
    for (int32_t RecNo = R.GetFirstRecordNo(); RecNo > 0; RecNo = R.GetNextRecordNo(RecNo)) {
      ASSERT_GE(R.ReadRecord(RecNo, Rec.data()), 0);
      // Each entry has a zeroed buffer of exactly the definition's size, so no more than that may
      // be read from it, and bytes left unwritten are alike in all entries.
      Entries.emplace_back(static_cast<size_t>(Def->Size()));
      ASSERT_GE(R.CalcIndexInfo(Rec.data(), *Def, RecNo,
                                *reinterpret_cast<TDozLongIndexInfo*>(Entries.back().data())),
                0);
    }
  }

  // Films: 1 Id Integer, 2 Name String 30 (nullable from level 4), 3 Born Date, 4 Nr record id;
  // Count records, every tenth name null where the level allows.
  std::unique_ptr<TMemoryRelation> MakeFilms(int16_t Level, int32_t Count,
                                             const String& Name = u"Films.dat") {
    auto R = std::make_unique<TMemoryRelation>(FServices, Name, Level);
    const bool Nullable = Level >= 4;
    R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, Nullable, Level));
    R->AddColumn(u"Name",
                 TDozDataType::GetStringType(kColumnTypeString, Nullable, 30, String(), Level));
    R->AddColumn(u"Born", TDozDataType::GetDataType(kColumnTypeDate, Nullable, Level));
    R->AddColumn(u"Nr", TDozDataType::GetDataType(kColumnTypeRecordId, false, Level));
    R->SetRights(kRightsAccessMask);
    // Rights and index files are given before Open, and each test then creates its indexes through
    // them.
    R->UseIndexFiles(FManager, FFs);
    EXPECT_EQ(R->Open(false), 0);
    static const char16_t* const kWords[] = {u"Őszi",  u"Árvíztűrő", u"tükörfúrógép", u"Ének",
                                             u"ablak", u"Zöld",      u"ünnep"};
    std::vector<uint8_t> Rec(static_cast<size_t>(R->RecordSize()));
    for (int32_t I = 1; I <= Count; ++I) {
      // One buffer serves for all records, so it is cleared to keep a null flag or the end of a
      // longer name out of the next record.
      std::fill(Rec.begin(), Rec.end(), 0);
      R->SetInt32(Rec.data(), 1, I, false);
      const bool NullName = Nullable && I % 10 == 0;
      // Words repeat after 7 records and numbers after 500, so a name comes back after 3500. Among
      // 10,000 records the same name occurs two or three times, and an index on it needs a further
      // level or the record number to settle the order.
      R->SetAsStringW(Rec.data(), 2,
                      NullName ? String() : kWords[I % 7] + (u" " + IntToStr(I % 500)), NullName);
      // Days stop at 28, so the date exists in whatever month it falls.
      R->SetInt32(Rec.data(), 3, EncodePackedDate(2000 + I % 20, 1 + I % 12, 1 + I % 28), false);
      R->AppendRecord(Rec.data(), {});
    }
    return R;
  }

  TDozServices FServices{1};
};

TEST_F(RelationIndex, BuildWalkAndSearchAtLevels653) {
  for (int16_t Level : {6, 5, 3}) {
    SCOPED_TRACE(Level);
    auto Films = MakeFilms(Level, 10000);
    // The answer is the slot of the new index, or a negated error number.
    const int16_t Slot = Films->CreateIndex(u"ix", u"-$Name,$Id", false, 0, TDozProgressFunc());
    ASSERT_GE(Slot, 0) << ToUtf8(FServices.LastErrorMsg());
    const auto No = static_cast<TDozIndexNo>(Slot);
    // A build closes the index it made, so it has to be opened before its tree can be read.
    ASSERT_TRUE(Films->CheckIndexOpen(No, true));
    TDozIndexFile& Index = *Films->GetIndexFile(No);
    const TDozSortDef& Def = *Index.IndexDef();
    EXPECT_EQ(Def.IsVarSize, Level >= 6);
    int32_t Items = 0, Wrong = 0;
    Index.BTree->Check(Items, Wrong);
    // Check walks the tree itself and counts entries and wrong ones, apart from the walk through
    // the relation below.
    EXPECT_EQ(Items, 10000);
    EXPECT_EQ(Wrong, 0);

    auto Prev = std::make_unique<TDozLongIndexInfo>(), Cur = std::make_unique<TDozLongIndexInfo>();
    ASSERT_EQ(Films->FindFirstIndexInfo(No, *Cur), 0);
    int32_t Count = 1, Nulls = 0, FirstNull = 0;
    std::vector<uint8_t> Rec(static_cast<size_t>(Films->RecordSize()));
    auto NameIsNull = [&](int32_t RecNo) {
      Films->ReadRecord(RecNo, Rec.data());
      AnsiString S;
      return !Films->GetAnsiString(Rec.data(), 2, S);
    };
    // FirstNull holds the place in index order counted from 1, so 0 can mean that no null has been
    // seen yet.
    if (NameIsNull(Cur->DateiVerweis)) FirstNull = Count, ++Nulls;
    while (true) {
      // The next call overwrites Cur, so the entry is saved first to have both neighbours for the
      // comparison.
      CopyIndexInfo(Prev.get(), Cur.get(), Def.Size());
      if (Films->FindNextIndexInfo(No, *Cur) != 0) break;
      ++Count;
      bool Unique = true;
      // The walk must rise strictly. Even entries with equal keys pass, since the record number
      // orders them.
      ASSERT_TRUE(Films->IndexLess(*Prev, *Cur, 0, Unique, Def)) << "entry " << Count;
      if (NameIsNull(Cur->DateiVerweis)) {
        if (FirstNull == 0) FirstNull = Count;
        ++Nulls;
      }
    }
    EXPECT_EQ(Count, 10000);
    // Every tenth of the 10,000 names is null, which makes 1000, so they take the places from
    // 10,000 - 1000 + 1 = 9001 on. At level 3 there are none to count.
    if (Level >= 5) {  // nulls order first, so last under the descending name
      EXPECT_EQ(Nulls, 1000);
      EXPECT_EQ(FirstNull, 9001);
    }

    // Text to key, then the key search: an existing pair, a key between two, one beyond.
    Films->ReadRecord(7, Rec.data());
    AnsiString Name;
    Films->GetAnsiString(Rec.data(), 2, Name);
    auto Wanted = std::make_unique<TDozLongIndexInfo>(),
         Found = std::make_unique<TDozLongIndexInfo>();
    // The text gives both levels and the argument after it the record number, so the key equals a
    // stored entry completely. The search answers 3 for that.
    ASSERT_EQ(Films->StringToIndex(No, AnsiToUnicode(Name) + u",7", 7, u',', *Wanted), 0);
    // The searches below run inside one read lock, which EndRead gives back.
    ASSERT_EQ(Films->WaitRead(), 0);
    EXPECT_EQ(Films->FindSortInfo(No, *Wanted, *Found), 3);
    EXPECT_EQ(Found->DateiVerweis, 7);
    // The name of record 7 also stands on records 3507 and 7007, but no record has it with the id
    // 8. The search therefore stops at a later entry and answers 1.
    ASSERT_EQ(Films->StringToIndex(No, AnsiToUnicode(Name) + u",8", 1, u',', *Wanted), 0);
    EXPECT_EQ(Films->FindSortInfo(No, *Wanted, *Found), 1);
    ASSERT_EQ(Films->FindLastIndexInfo(No, *Wanted), 0);
    // The last entry with the greatest record number in place of its own lies behind everything
    // stored, so the search answers 0.
    Wanted->DateiVerweis = kMaxRecordNo;
    EXPECT_EQ(Films->FindSortInfo(No, *Wanted, *Found), 0);
    Films->EndRead();
    // The index was created as ix; its name is found whatever the case of the letters.
    EXPECT_EQ(Films->GetIndexNo(u"IX"), Slot);
    EXPECT_EQ(Films->Close(), 0);
  }
}

// An index built over the records holds the same entries, in the same order, as one kept up to
// date record by record as they were added: descending and ascending levels, names equal but
// for their case, dates shared by many records, at the table levels of both trees.
TEST_F(RelationIndex, BuiltIndexEqualsOneKeptRecordByRecord) {
  static const char16_t* const kWords[] = {u"Őszi", u"őszi", u"ÁRVÍZTŰRŐ", u"árvíztűrő", u"Zöld"};
  // Used on one table before its index exists and on the other after, so both get the same records
  // under the same numbers.
  const auto Fill = [](TMemoryRelation& R, int32_t Count) {
    std::vector<uint8_t> Rec(static_cast<size_t>(R.RecordSize()));
    const bool Nullable = R.Level() >= 4;
    for (int32_t I = 1; I <= Count; ++I) {
      std::fill(Rec.begin(), Rec.end(), 0);
      // 7919 is prime and divides none of the numbers Count + 1 used here, so N takes each value
      // from 1 to Count once. With 3000 records the first one gets 7919 % 3001 = 1917.
      const int32_t N = (I * 7919) % (Count + 1);  // not in any key's order
      R.SetInt32(Rec.data(), 1, N, false);
      const bool NullName = Nullable && N % 13 == 0;
      // N % 40 also settles N % 5, so there are no more than 40 different names. In 9000 records
      // each occurs about 225 times, and an index on the name alone depends on the record numbers
      // for its order.
      R.SetAsStringW(Rec.data(), 2, NullName ? String() : kWords[N % 5] + (u" " + IntToStr(N % 40)),
                     NullName);
      // Three years and two months make six dates in all, so the index on Born has long runs of
      // equal keys.
      R.SetInt32(Rec.data(), 3, EncodePackedDate(2000 + N % 3, 1 + N % 2, 1), false);
      R.AppendRecord(Rec.data(), {});
    }
  };
  int32_t Run = 0;
  for (const int16_t Level : {6, 5, 3}) {
    for (const char16_t* Levels : {u"-$Name,$Id", u"$Name", u"-$Born"}) {
      // (9000 records: more than a build tries keeping the sort keys of repeated key bytes
      // for, which it gives up over unique keys and keeps over repeated ones.)
      for (const int32_t Count : {0, 1, 3000, 9000}) {
        // Numbers the cases, so that each gets table and index files of its own in the folder they
        // share.
        ++Run;
        SCOPED_TRACE(testing::Message() << "level " << Level << ", " << ToUtf8(Levels) << ", "
                                        << Count << " records");
        auto Built = MakeFilms(Level, 0, Format(u"Built%d.dat", {Run}));
        Fill(*Built, Count);
        const int16_t BuiltSlot = Built->CreateIndex(Format(u"b%d", {Run}), Levels, false, 0, TDozProgressFunc());
        ASSERT_GE(BuiltSlot, 0) << ToUtf8(FServices.LastErrorMsg());
        auto Kept = MakeFilms(Level, 0, Format(u"Kept%d.dat", {Run}));
        const int16_t KeptSlot = Kept->CreateIndex(Format(u"k%d", {Run}), Levels, false, 0, TDozProgressFunc());
        ASSERT_GE(KeptSlot, 0) << ToUtf8(FServices.LastErrorMsg());
        const auto BuiltNo = static_cast<TDozIndexNo>(BuiltSlot);
        const auto KeptNo = static_cast<TDozIndexNo>(KeptSlot);
        // This index is created over an empty table and opened before the records come, so that
        // each append has to enter its record into the tree.
        ASSERT_TRUE(Kept->CheckIndexOpen(KeptNo, true));
        Fill(*Kept, Count);
        ASSERT_TRUE(Built->CheckIndexOpen(BuiltNo, true));
        TDozIndexFile& Index = *Built->GetIndexFile(BuiltNo);
        EXPECT_EQ(Index.ItemCount(), Count);
        int32_t Items = -1, Wrong = -1;
        Index.BTree->Check(Items, Wrong);
        EXPECT_EQ(Items, Count);
        EXPECT_EQ(Wrong, 0);
        const int32_t Size = Index.IndexDef()->Size();
        auto A = std::make_unique<TDozLongIndexInfo>(), B = std::make_unique<TDozLongIndexInfo>();
        int16_t RA = Built->FindFirstIndexInfo(BuiltNo, *A);
        int16_t RB = Kept->FindFirstIndexInfo(KeptNo, *B);
        int32_t Walked = 0;
        for (; RA == 0 && RB == 0; ++Walked) {
          // Checked on its own first, so that a failure names the two records. The comparison
          // after it covers the full entry size, including bytes that a variable-size entry may
          // not use.
          ASSERT_EQ(A->DateiVerweis, B->DateiVerweis) << Walked;
          ASSERT_EQ(0, std::memcmp(A.get(), B.get(), static_cast<size_t>(Size))) << Walked;
          RA = Built->FindNextIndexInfo(BuiltNo, *A);
          RB = Kept->FindNextIndexInfo(KeptNo, *B);
        }
        // The loop ends as soon as one walk does. Equal answers show that both ended together, and
        // the count that no entry was left out.
        EXPECT_EQ(RA, RB);
        EXPECT_EQ(Walked, Count);
        Built->Close();
        Kept->Close();
      }
    }
  }
}

// The order of two entries level by level through CalcKeyLevelSize and CompareFields, the
// relation's full comparison of each part: < 0, 0 (equal keys) or > 0, before record numbers.
int FullKeyCompare(TDozRelation& R, const uint8_t* X, const uint8_t* Y, const TDozSortDef& Z,
                   TStrCmpOptions Options) {
  const int16_t L = R.Level();
  // An entry starts with its record number, and the key follows at this offset. The number is left
  // out here because the caller settles equal keys by it.
  const uint8_t* XKey = X + kIndexInfoKeyOffset;
  const uint8_t* YKey = Y + kIndexInfoKeyOffset;
  // Each side has its own offset, because in entries of variable size the same level can take a
  // different number of bytes.
  int32_t OffX = 0, OffY = 0;
  for (int32_t I = 0; I < Z.LevelCount; ++I) {
    const TDozSortLevel& Item = Z.Items[static_cast<size_t>(I)];
    const TDozColumnDef* Column = R.GetColumnDef(Item.FieldNo);
    const bool Flag = Column->HasNullByte();
    // CalcKeyLevelSize counts levels from 1, while Items starts at 0.
    const int32_t SizeX = CalcKeyLevelSize(XKey + OffX, Z, I + 1, Flag, L, Column->Size);
    const int32_t SizeY = CalcKeyLevelSize(YKey + OffY, Z, I + 1, Flag, L, Column->Size);
    const bool Text = Item.Kind == kColumnTypeString || Item.Kind == kColumnTypeWideString;
    // Text levels bring the locale and comparison options of their column, and the caller's
    // options are added to them. Other kinds take the caller's options as they are.
    const int C = TDozRelation::CompareFields(
        XKey + OffX, YKey + OffY, Item.Kind, SizeX, SizeY, Column->Size, Flag, L,
        Text ? Column->LocaleId() : 0,
        Text ? static_cast<TStrCmpOptions>(Column->StrCmpOptions() | Options) : Options);
    // The first level that differs decides, and a descending one turns the sign round. Later
    // levels are not read.
    if (C != 0) return Item.Descending ? -C : C;
    OffX += SizeX;
    OffY += SizeY;
  }
  return 0;
}

// Every pair of entries orders as the full comparison of their parts orders them (equal keys
// by record number, reported as not unique) — over Hungarian texts with digraphs, their doubled
// forms, accents, case, blanks and empty texts under the built-in collation and the Hungarian
// locale, and over numbers with nulls; with the null flag in front and behind, fixed and
// variable key sizes, ascending and descending, and more levels than a plan keeps. A level
// changed in place is compared by its new direction.
TEST_F(RelationIndex, PlannedComparisonAgreesWithTheFullComparison) {
  static const char16_t* const kTexts[] = {
      u"",       u" ",       u"  ",     u"a",       u"a ",     u"a b",    u"ab",     u"c",
      u"cs",     u"ccs",     u"csa",    u"cz",      u"Cs",     u"CS",     u"cS",     u"Csák",
      u"Czakó",  u"d",       u"dz",     u"dzs",     u"ddz",    u"ddzs",   u"dzsungel", u"dzuga",
      u"g",      u"gy",      u"ggy",    u"gya",     u"egy",    u"eggyel", u"meggy",  u"megy",
      u"l",      u"ly",      u"lly",    u"folyó",   u"n",      u"ny",     u"nny",    u"nagy",
      u"s",      u"sz",      u"ssz",    u"Sz",      u"SZ",     u"kasza",  u"kassza", u"kaszás",
      u"t",      u"ty",      u"tty",    u"hattyú",  u"z",      u"zs",     u"zzs",    u"Zsolt",
      u"Zoltán", u"éva",     u"Éva",    u"Eva",     u"eva",    u"ev",     u"Ödön",   u"Ödon",
      u"öt",     u"őt",      u"ot",     u"Öt",      u"űr",     u"ür",     u"ur",     u"Úr",
      u"Straße", u"Strasse", u"a^b",    u"a\x7f",   u"hosszú", u"hossz",  u"tizenkettő",
      u"tizenkettö"};
  constexpr int32_t kTextCount = static_cast<int32_t>(std::size(kTexts));
  // 80 texts make 160 records. The factor 37 used below shares no divisor with 160, so N takes
  // each value from 0 to 159 once, and each text stands in two records of the first column.
  constexpr int32_t kCount = 2 * kTextCount;
  int64_t EqualKeys = 0;  // pairs of different entries with equal keys
  for (const int16_t Level : {6, 5, 3}) {
    const bool Nullable = Level >= 4;
    auto R = std::make_unique<TMemoryRelation>(FServices, Format(u"Plan%d.dat", {Level}), Level);
    const auto Text = [&](int16_t Kind, const String& Collation) {
      return TDozDataType::GetStringType(Kind, Nullable, 24, Collation, Level);
    };
    R->AddColumn(u"Wide", Text(kColumnTypeWideString, String()));
    R->AddColumn(u"Narrow", Text(kColumnTypeString, String()));
    R->AddColumn(u"HunWide", Text(kColumnTypeWideString, u"Hungarian"));
    R->AddColumn(u"HunNarrow", Text(kColumnTypeString, u"Hungarian"));
    R->AddColumn(u"Small", TDozDataType::GetDataType(kColumnTypeSmallInt, Nullable, Level));
    R->AddColumn(u"Big", TDozDataType::GetDataType(kColumnTypeBigInt, Nullable, Level));
    R->AddColumn(u"Real", TDozDataType::GetDataType(kColumnTypeFloat, Nullable, Level));
    R->AddColumn(u"Day", TDozDataType::GetDataType(kColumnTypeDate, Nullable, Level));
    R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, false, Level));
    R->SetRights(kRightsAccessMask);
    R->UseIndexFiles(FManager, FFs);
    ASSERT_EQ(R->Open(false), 0);
    std::vector<uint8_t> Rec(static_cast<size_t>(R->RecordSize()));
    for (int32_t I = 0; I < kCount; ++I) {
      std::fill(Rec.begin(), Rec.end(), 0);
      const int32_t N = (I * 37) % kCount;
      // Each column has its own prime as the distance between nulls, so null and filled levels
      // meet in many combinations. Level 3 gets no nulls.
      const auto Null = [&](int32_t Every) { return Nullable && N % Every == 0; };
      R->SetAsStringW(Rec.data(), 1, kTexts[N % kTextCount], Null(19));
      R->SetAsStringW(Rec.data(), 2, kTexts[(N + 5) % kTextCount], Null(23));
      R->SetAsStringW(Rec.data(), 3, kTexts[N % kTextCount], Null(29));
      R->SetAsStringW(Rec.data(), 4, kTexts[(N * 3) % kTextCount], Null(31));
      R->SetInt16(Rec.data(), 5, static_cast<int16_t>((N % 9) * 1000 - 4000), Null(11));
      // The shift binds before the "or", so the upper part runs from -2 to 2 and the lower from 0
      // to 2. A comparison that looked at one half of the 64 bits would be noticed.
      R->SetInt64(Rec.data(), 6, (int64_t{N % 5} - 2) << 40 | (N % 3), Null(7));
      // Thirteen values from -1.5 to 1.5 in steps of a quarter, which a double holds exactly.
      R->SetDouble(Rec.data(), 7, (N % 13) * 0.25 - 1.5, Null(17));
      R->SetInt32(Rec.data(), 8, EncodePackedDate(2000 + N % 4, 1 + N % 12, 1), Null(13));
      R->SetInt32(Rec.data(), 9, N % 6 - 3, false);
      R->AppendRecord(Rec.data(), {});
    }
    for (const char16_t* Levels :
         {u"$Wide,$Id", u"-$Narrow,$Small", u"$HunWide,$Id", u"-$HunNarrow,-$Id",
          u"$HunWide,$HunNarrow,$Real", u"$Small,-$Real,$Day,$Id", u"-$Big,$Wide",
          u"$Small,$Big,$Real,$Day,$Id,$Wide,$Narrow,$HunWide,$HunNarrow"}) {
      for (const bool VarSize : {false, true}) {
        SCOPED_TRACE(testing::Message() << "level " << Level << ", " << ToUtf8(Levels)
                                        << (VarSize ? ", variable" : ", fixed"));
        std::unique_ptr<TDozSortDef> Def;
        std::vector<std::vector<uint8_t>> Entries;
        ASSERT_NO_FATAL_FAILURE(MakeEntries(*R, Levels, VarSize, Def, Entries));
        ASSERT_EQ(static_cast<int32_t>(Entries.size()), kCount);
        // Counts the pairs that order before, equal and after, to show at the end that neither
        // direction was missing.
        int32_t Orders[3] = {};
        for (const TStrCmpOptions Options :
             {TStrCmpOptions{0}, TStrCmpOptions{scoCaseSensitive | scoAccentSensitive}}) {
          // All ordered pairs are tried, an entry with itself included: it is not less, and its
          // key is reported as not unique.
          for (size_t X = 0; X < Entries.size(); ++X) {
            for (size_t Y = 0; Y < Entries.size(); ++Y) {
              const uint8_t* EX = Entries[X].data();
              const uint8_t* EY = Entries[Y].data();
              const int Full = FullKeyCompare(*R, EX, EY, *Def, Options);
              bool Unique = true;
              const bool Less = R->IndexLessAt(EX, EY, Options, Unique, *Def);
              // Equal keys fall back on the record number, the first four bytes of the entry.
              const bool FullLess = Full != 0 ? Full < 0
                                              : TdwMemory::ReadInt32(EX, 0) <
                                                    TdwMemory::ReadInt32(EY, 0);
              ASSERT_EQ(Less, FullLess) << X << " " << Y;
              ASSERT_EQ(Unique, Full != 0) << X << " " << Y;
              ++Orders[Full < 0 ? 0 : (Full == 0 ? 1 : 2)];
              if (Full == 0 && X != Y) ++EqualKeys;
            }
          }
        }
        // The pairs cover both orders.
        EXPECT_GT(Orders[0], 0);
        EXPECT_GT(Orders[2], 0);
        // The first level turned round in place: each pair that differed there now orders the
        // other way round.
        Def->Items[0].Descending = !Def->Items[0].Descending;
        int32_t Turned = 0;
        for (size_t Y = 1; Y < Entries.size(); ++Y) {
          // One entry against all the others is enough here. Pairs with equal keys are passed
          // over, as a change of direction leaves them alone.
          const int Full = FullKeyCompare(*R, Entries[0].data(), Entries[Y].data(), *Def, 0);
          bool Unique = true;
          const bool Less = R->IndexLessAt(Entries[0].data(), Entries[Y].data(), 0, Unique, *Def);
          if (Full != 0) {
            ASSERT_EQ(Less, Full < 0) << Y;
            ++Turned;
          }
        }
        EXPECT_GT(Turned, 0);
      }
    }
  }
  // Without pairs of different entries with equal keys the record number rule would not have been
  // tested.
  EXPECT_GT(EqualKeys, 0);
}

// A build compares most entries by their precomputed sort keys: wherever two keys differ the
// entry comparison agrees, and the built index walks in the order a sort by that comparison
// alone gives —
// over whole numbers with signs and nulls, texts with case, accents, "ß", "^" and character 127,
// ascending and descending, at a level with null flags in front and one with them behind.
TEST_F(RelationIndex, SortKeysAgreeWithTheEntryOrder) {
  static const char16_t* const kTexts[] = {u"Straße", u"Strasse", u"STRASSE", u"a^b", u"a b",
                                           u"a\x7f",  u"Ének",    u"ének",    u"Enek", u"",
                                           u"Őszi",   u"Oszi",    u"ablak",   u"ab"};
  constexpr int32_t kCount = 700;
  for (const int16_t Level : {6, 5}) {
    auto R = std::make_unique<TMemoryRelation>(FServices, Format(u"Keys%d.dat", {Level}), Level);
    R->AddColumn(u"Small", TDozDataType::GetDataType(kColumnTypeSmallInt, true, Level));
    R->AddColumn(u"Big", TDozDataType::GetDataType(kColumnTypeBigInt, true, Level));
    R->AddColumn(u"Text", TDozDataType::GetStringType(kColumnTypeString, true, 20, String(), Level));
    R->AddColumn(u"Wide",
                 TDozDataType::GetStringType(kColumnTypeWideString, true, 20, String(), Level));
    R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, false, Level));
    R->SetRights(kRightsAccessMask);
    R->UseIndexFiles(FManager, FFs);
    ASSERT_EQ(R->Open(false), 0);
    std::vector<uint8_t> Rec(static_cast<size_t>(R->RecordSize()));
    for (int32_t I = 1; I <= kCount; ++I) {
      std::fill(Rec.begin(), Rec.end(), 0);
      // 97 values over 700 records, so each value comes back seven or eight times and equal
      // leading levels are common.
      const int32_t N = (I * 7919) % 97;
      // From -14,000 to 14,800, so the sort key has to put negative numbers before positive ones.
      R->SetInt16(Rec.data(), 1, static_cast<int16_t>(N * 300 - 14000), N % 11 == 0);
      R->SetInt64(Rec.data(), 2, (int64_t{N % 5} - 2) << 40 | N, N % 7 == 0);
      R->SetAsStringW(Rec.data(), 3, kTexts[N % 14], N % 13 == 0);
      R->SetAsStringW(Rec.data(), 4, kTexts[(N / 3) % 14], N % 17 == 0);
      R->SetInt32(Rec.data(), 5, I % 50 - 25, false);
      R->AppendRecord(Rec.data(), {});
    }
    for (const char16_t* Levels :
         {u"$Small,-$Big,$Id", u"-$Big,$Small", u"-$Text,$Small", u"$Text,$Id", u"-$Wide,-$Id",
          u"$Wide,$Text,$Small"}) {
      SCOPED_TRACE(testing::Message() << "level " << Level << ", " << ToUtf8(Levels));
      std::unique_ptr<TDozSortDef> Def;
      ASSERT_EQ(R->CalcIndexDefinition(Levels, false, Def), 0) << ToUtf8(FServices.LastErrorMsg());
      const int32_t Size = Def->Size();
      std::vector<std::vector<uint8_t>> Entries;
      std::vector<std::string> Keys;
      int32_t Keyed = 0;
      for (int32_t RecNo = R->GetFirstRecordNo(); RecNo > 0; RecNo = R->GetNextRecordNo(RecNo)) {
        ASSERT_GE(R->ReadRecord(RecNo, Rec.data()), 0);
        Entries.emplace_back(static_cast<size_t>(Size));
        auto& Entry = *reinterpret_cast<TDozLongIndexInfo*>(Entries.back().data());
        ASSERT_GE(R->CalcIndexInfo(Rec.data(), *Def, RecNo, Entry), 0);
        Keys.emplace_back();
        // The key comes back empty when an entry has none to offer.
        R->CalcIndexSortKey(Entries.back().data(), *Def, 0, Keys.back());
        if (!Keys.back().empty()) ++Keyed;
      }
      // With the null flag in front, at level 6, each entry has a sort key. With the flag behind,
      // at level 5, none has, so the comparison of keys below has nothing to do there, and the
      // walk alone tests that level.
      EXPECT_EQ(Keyed, Level >= 6 ? kCount : 0);
      bool Unique = true;
      // Every third entry is compared with all the others, which saves time and still meets each
      // kind of pair.
      for (size_t X = 0; X < Entries.size(); X += 3)
        for (size_t Y = 0; Y < Entries.size(); ++Y) {
          // Equal sort keys settle nothing, because the entry comparison still has to decide
          // between such entries. Only differing keys make a claim that can be checked.
          if (Keys[X].empty() || Keys[Y].empty() || Keys[X] == Keys[Y]) continue;
          // Sort keys order as unsigned bytes. With a signed char a byte from 0x80 on would come
          // before the letters.
          const bool KeyLess = std::lexicographical_compare(
              Keys[X].begin(), Keys[X].end(), Keys[Y].begin(), Keys[Y].end(),
              [](char A, char B) { return static_cast<uint8_t>(A) < static_cast<uint8_t>(B); });
          ASSERT_EQ(KeyLess, R->IndexLessAt(Entries[X].data(), Entries[Y].data(), 0, Unique, *Def))
              << X << " " << Y;
        }
      // The order the sorter gives the entries without keys, by the entry comparison alone.
      TDozSorter Sorter(nullptr);
      Sorter.InitSort();
      for (const auto& E : Entries) Sorter.ToSort(E.data(), static_cast<uint16_t>(Size));
      Sorter.SortStart(0, [&](const void* X, const void* Y, void*, uint16_t, bool& U) {
        return R->IndexLessAt(static_cast<const uint8_t*>(X), static_cast<const uint8_t*>(Y), 0, U,
                              *Def);
      });
      std::vector<std::vector<uint8_t>> Order;
      // Each call to FromSort hands out the next entry in order, until the sorter is empty.
      while (!Sorter.SortEmpty()) {
        Order.emplace_back(static_cast<size_t>(Size));
        Sorter.FromSort(Order.back().data());
      }
      Sorter.ClearSort();
      const int16_t Slot = R->CreateIndex(u"k", Levels, false, 0, TDozProgressFunc());
      ASSERT_GE(Slot, 0) << ToUtf8(FServices.LastErrorMsg());
      const auto No = static_cast<TDozIndexNo>(Slot);
      ASSERT_TRUE(R->CheckIndexOpen(No, true));
      auto Cur = std::make_unique<TDozLongIndexInfo>();
      size_t Walked = 0;
      for (int16_t Found = R->FindFirstIndexInfo(No, *Cur); Found == 0;
           Found = R->FindNextIndexInfo(No, *Cur), ++Walked) {
        // Ends the test before Order is read past its end, should the index hold more entries than
        // were sorted.
        ASSERT_LT(Walked, Order.size());
        // Entries of varying size: the record number tells them apart.
        ASSERT_EQ(Cur->DateiVerweis, TdwMemory::ReadInt32(Order[Walked].data(), 0)) << Walked;
      }
      EXPECT_EQ(Walked, Order.size());
      // Removed so that the next list of levels can use the name k again.
      R->DeleteIndexFile(No);
    }
    R->Close();
  }
}

// A search's comparison reads the search key's levels once (TVglDirect::Prepare); it must
// answer as the entry comparison for every pair, in both orders — over Hungarian accented and
// mixed-case texts, keys with equal beginnings, nulls, bytes after a text's end and texts that
// end in a zero character, 8-bit texts with one- and two-byte lengths and UTF-16 texts, at a
// level with null flags in front and one with them behind, ascending and descending; and
// definitions of one number level alone (small and 32-bit integers, floats with nulls, negative
// and equal values), which their own comparison serves.
TEST_F(RelationIndex, SearchComparisonAnswersAsTheEntryComparison) {
  static const char16_t* const kTexts[] = {u"Őszi",
                                           u"őszi",
                                           u"Oszi",
                                           u"ŐSZI",
                                           u"Ének",
                                           u"ének",
                                           u"Enek",
                                           u"Film 0001",
                                           u"Film 00010",
                                           u"Film 0001 ",
                                           u"Film 0001a9",
                                           u"Film 0001A1",
                                           u"Film 0001ä",
                                           u"Film",
                                           u"",
                                           u"Straße",
                                           u"STRASSE",
                                           u"a^b",
                                           u"a\x7f",
                                           u"árvíztűrő tükörfúrógép",
                                           u"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"};
  constexpr int32_t kTextCount = static_cast<int32_t>(std::size(kTexts));
  for (const int16_t Level : {6, 5}) {
    auto R = std::make_unique<TMemoryRelation>(FServices, Format(u"Search%d.dat", {Level}), Level);
    R->AddColumn(u"Small", TDozDataType::GetDataType(kColumnTypeSmallInt, true, Level));
    R->AddColumn(u"Text",
                 TDozDataType::GetStringType(kColumnTypeString, true, 30, String(), Level));
    R->AddColumn(u"Wide",
                 TDozDataType::GetStringType(kColumnTypeWideString, true, 30, String(), Level));
    // A length of 300 does not fit into one byte, so this column brings in texts with a two-byte
    // length.
    R->AddColumn(u"Long",
                 TDozDataType::GetStringType(kColumnTypeString, true, 300, String(), Level));
    R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, false, Level));
    // The one text column that cannot be null. Its key part has no flag byte, and the text begins
    // one byte earlier.
    R->AddColumn(u"Plain",
                 TDozDataType::GetStringType(kColumnTypeString, false, 30, String(), Level));
    R->AddColumn(u"Price", TDozDataType::GetFloatType(kColumnTypeFloat, true, 2, Level));
    R->SetRights(kRightsAccessMask);
    R->UseIndexFiles(FManager, FFs);
    ASSERT_EQ(R->Open(false), 0);
    std::vector<uint8_t> Rec(static_cast<size_t>(R->RecordSize()));
    for (int32_t I = 1; I <= 2 * kTextCount; ++I) {
      std::fill(Rec.begin(), Rec.end(), 0);
      R->SetInt16(Rec.data(), 1, static_cast<int16_t>(I % 3), false);
      R->SetAsStringW(Rec.data(), 2, kTexts[I % kTextCount], I % 11 == 0);
      R->SetAsStringW(Rec.data(), 3, kTexts[(I * 5) % kTextCount], I % 13 == 0);
      R->SetAsStringW(Rec.data(), 4, kTexts[(I * 7) % kTextCount], I % 9 == 0);
      R->SetInt32(Rec.data(), 5, I % 4, false);
      R->SetAsStringW(Rec.data(), 6, kTexts[(I * 11) % kTextCount], false);
      // Five values from -3.0 to 3.0, zero among them, so negative, equal and null prices all
      // meet.
      R->SetDouble(Rec.data(), 7, (I % 5) * 1.5 - 3.0, I % 7 == 0);
      R->AppendRecord(Rec.data(), {});
    }
    for (const char16_t* Levels :
         {u"$Text", u"-$Text,$Id", u"$Plain,$Id", u"-$Plain", u"$Small,$Plain", u"$Wide,-$Text",
          u"-$Long,$Small", u"$Long,$Wide,$Plain", u"$Small", u"-$Id", u"$Price", u"-$Price",
          u"$Wide", u"-$Wide", u"$Long", u"-$Long"}) {
      for (const bool VarSize : {false, true}) {
        SCOPED_TRACE(testing::Message() << "level " << Level << ", " << ToUtf8(Levels)
                                        << (VarSize ? ", variable" : ", fixed"));
        std::unique_ptr<TDozSortDef> Def;
        std::vector<std::vector<uint8_t>> Entries;
        ASSERT_NO_FATAL_FAILURE(MakeEntries(*R, Levels, VarSize, Def, Entries));
        // Twins of a leading 8-bit text level: bytes after the text's end (where the level has
        // room for them), and a zero as its last character (a prefix bound), which the comparison
        // orders by its general steps.
        const TDozSortLevel& First = Def->Items[0];
        if (First.Kind == kColumnTypeString) {
          const TDozColumnDef* Column = R->GetColumnDef(First.FieldNo);
          const bool Flag = Column->HasNullByte();
          // The length takes one byte while the column has no more than 256 bytes, or 257 with a
          // null flag. Long is above that and has two.
          const bool WordLength = Flag ? Column->Size > 257 : Column->Size > 256;
          // The flag stands in front from level 6 on and behind the text below it. Front and
          // Behind are the bytes it takes on each side, and both are 0 for a required column.
          const size_t Front = Flag && Level >= 6 ? 1 : 0, Behind = Flag && Level < 6 ? 1 : 0;
          const size_t Prefix = WordLength ? 2 : 1;
          // Taken before the loop, because the twins are added to the same list and must not get
          // twins of their own.
          const size_t Count = Entries.size();
          for (size_t E = 0; E < Count; ++E) {
            const uint8_t* K = Entries[E].data() + kIndexInfoKeyOffset;
            if (Front == 1 && K[0] == 0) continue;
            const size_t Len = WordLength ? TdwMemory::ReadUInt16(K, Front) : K[Front];
            // In an entry of variable size the next level starts right behind the text, so there
            // is no unused room to fill.
            if (!VarSize) {
              auto Dirty = Entries[E];
              // Fills the room from the end of the text up to a null flag that may stand behind
              // it. The flag must stay as it is, or the twin would change between null and filled.
              for (size_t B = Front + Prefix + Len; B < static_cast<size_t>(First.Size) - Behind;
                   ++B)
                Dirty[kIndexInfoKeyOffset + B] = 0xE9;
              Entries.push_back(Dirty);
            }
            if (Len == 0) continue;
            auto Bound = Entries[E];
            // Overwrites the last character and keeps the length. For "Film" at level 6 with a
            // one-byte length that is key byte 1 + 1 + 4 - 1 = 5.
            Bound[kIndexInfoKeyOffset + Front + Prefix + Len - 1] = 0;
            Entries.push_back(Bound);
          }
        }
        // So of a leading UTF-16 text level: its last character zero, and bytes after its end.
        if (First.Kind == kColumnTypeWideString) {
          const size_t Front = Level >= 6 ? 1 : 0;
          const size_t Count = Entries.size();
          for (size_t E = 0; E < Count; ++E) {
            const uint8_t* K = Entries[E].data() + kIndexInfoKeyOffset;
            if (Front == 1 && K[0] == 0) continue;
            const size_t Len = TdwMemory::ReadUInt16(K, Front);
            // Lengths of wide texts count characters of two bytes. The twin is made only if one
            // more character has room behind the text.
            if (!VarSize && Front + 2 + 2 * Len + 2 <= static_cast<size_t>(First.Size)) {
              auto Dirty = Entries[E];
              // One byte is enough to make the character behind the end differ from zero.
              Dirty[kIndexInfoKeyOffset + Front + 2 + 2 * Len] = 0x51;
              Entries.push_back(Dirty);
            }
            if (Len == 0) continue;
            auto Bound = Entries[E];
            // The last character starts at Front + 2 + 2 * (Len - 1), which is Front + 2 * Len.
            // Both of its bytes are cleared.
            Bound[kIndexInfoKeyOffset + Front + 2 * Len] = 0;
            Bound[kIndexInfoKeyOffset + Front + 2 * Len + 1] = 0;
            Entries.push_back(Bound);
          }
        }
        const TVglDirect Direct = R->IndexCompareDirect();
        // Without Prepare there would be no search comparison to test.
        ASSERT_NE(Direct.Prepare, nullptr);
        for (const TStrCmpOptions Options :
             {TStrCmpOptions{0}, TStrCmpOptions(scoCaseSensitive | scoAccentSensitive)}) {
          for (const auto& Key : Entries) {
            // Prepare is handed this room to work in, so it is declared beside Search and lives as
            // long as the prepared comparison.
            TVglSearchRoom Room;
            const TVglDirect Search = Direct.Prepare(Direct.Context, Key.data(), &Def, Room);
            for (const auto& Entry : Entries) {
              // The key can stand on either side of the comparison, and the answer has to be right
              // for both.
              for (const bool KeyFirst : {true, false}) {
                const uint8_t* X = KeyFirst ? Key.data() : Entry.data();
                const uint8_t* Y = KeyFirst ? Entry.data() : Key.data();
                // The two flags work in opposite ways: Unique starts as true and is cleared by
                // equal keys, Equal starts as false and is set by them.
                bool Unique = true, Equal = false;
                const bool Less = R->IndexLessAt(X, Y, Options, Unique, *Def);
                ASSERT_EQ(Search.Fn(Search.Context, X, Y, &Def, Options, Equal), Less)
                    << (&Key - Entries.data()) << " " << (&Entry - Entries.data()) << " "
                    << KeyFirst;
                ASSERT_EQ(Equal, !Unique);
              }
            }
            // Entries other than the key go the entry comparison's way.
            const auto& A = Entries.front();
            const auto& B = Entries.back();
            bool Unique = true, Equal = false;
            // Skipped when the first or the last entry is the key itself, as the pair would then
            // be an ordinary search comparison.
            if (&A != &Key && &B != &Key) {
              ASSERT_EQ(Search.Fn(Search.Context, A.data(), B.data(), &Def, Options, Equal),
                        R->IndexLessAt(A.data(), B.data(), Options, Unique, *Def));
            }
          }
        }
      }
    }
    R->Close();
  }
}

TEST_F(RelationIndex, BuildContinuesInBatchesByRecordNumber) {
  // Keys of about 4 KB: the first batch ends once 41,943,040 key bytes are sorted, and the rest
  // follows from the record after the last one read.
  TMemoryRelation Big(FServices, u"Big.dat", 5);
  Big.AddColumn(u"Text", TDozDataType::GetStringType(kColumnTypeString, true, 4000, String(), 5));
  Big.UseIndexFiles(FManager, FFs);
  Big.SetRights(kRightsAccessMask);
  ASSERT_EQ(Big.Open(false), 0);
  const int32_t KeyBytes = Big.GetFieldSize(1);
  // Fifty records more than fit into the first batch, so that a second one is needed. With keys of
  // about 4,000 bytes that is roughly 10,500 records.
  const int32_t Count = 41943040 / KeyBytes + 50;
  std::vector<uint8_t> Rec(static_cast<size_t>(Big.RecordSize()));
  AnsiString Text(3990, 'a');
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t N = (I * 7919) % Count;  // not in key order
    // Writes N as six octal digits, lowest first: 10 gives "210000". Six digits cover 262,144
    // numbers, so no two texts are equal, and they differ at the very beginning.
    for (int D = 0; D < 6; ++D)
      Text[static_cast<size_t>(D)] = static_cast<char>('0' + (N >> (3 * D)) % 8);
    Big.SetAnsiString(Rec.data(), 1, Text, false);
    Big.AppendRecord(Rec.data(), {});
  }
  const int16_t Slot = Big.CreateIndex(u"ix", u"Text", false, Count, TDozProgressFunc());
  ASSERT_GE(Slot, 0) << ToUtf8(FServices.LastErrorMsg());
  const auto No = static_cast<TDozIndexNo>(Slot);
  ASSERT_TRUE(Big.CheckIndexOpen(No, true));
  int32_t Items = 0, Wrong = 0;
  Big.GetIndexFile(No)->BTree->Check(Items, Wrong);
  // A record skipped or read twice where the batches meet would change this count.
  EXPECT_EQ(Items, Count);
  EXPECT_EQ(Wrong, 0);
  // Read locks taken during the batches must all have been given back.
  EXPECT_EQ(Big.OpenLocks(), 0);
}

TEST_F(RelationIndex, PartialKeysAreBoundsAndCopyBack) {
  auto Films = MakeFilms(6, 50);
  const int16_t Slot = Films->CreateIndex(u"ix", u"Id,Born", false, 0, TDozProgressFunc());
  ASSERT_GE(Slot, 0);
  const auto No = static_cast<TDozIndexNo>(Slot);
  auto Low = std::make_unique<TDozLongIndexInfo>(), High = std::make_unique<TDozLongIndexInfo>();
  // The text gives a value for Id and leaves out Born. The record number is 1 for the lower bound
  // and the greatest possible for the upper one, so the two enclose whatever entries have the id
  // 12.
  ASSERT_EQ(Films->StringToIndex(No, u"12", 1, u',', *Low), 0);
  ASSERT_EQ(Films->StringToIndex(No, u"12", kMaxRecordNo, u',', *High), 0);
  std::vector<uint8_t> Rec(static_cast<size_t>(Films->RecordSize()));
  Films->ReadRecord(12, Rec.data());
  auto Key = std::make_unique<TDozLongIndexInfo>();
  Films->CalcIndexInfo(Rec.data(), *Films->GetIndexFile(No)->IndexDef(), 12, *Key);
  // The answer is 0 for a key inside the bounds. The key of record 13 differs in Id and gives 1.
  EXPECT_EQ(Films->TestFilterRange(No, Low.get(), High.get(), *Key, 0), 0);
  Films->ReadRecord(13, Rec.data());
  Films->CalcIndexInfo(Rec.data(), *Films->GetIndexFile(No)->IndexDef(), 13, *Key);
  EXPECT_EQ(Films->TestFilterRange(No, Low.get(), High.get(), *Key, 0), 1);
  // A record-number range bound.
  EXPECT_EQ(Films->CalcRangeInfo(tatRecordNo, No, u"12", *Low, u',', true), 0);
  EXPECT_EQ(Low->DateiVerweis, 12);
  // A text that is no number answers 46, here without a minus sign.
  EXPECT_EQ(Films->CalcRangeInfo(tatRecordNo, No, u"x12", *Low, u',', true), 46);
  // Key values go back into a record.
  std::vector<uint8_t> Back(Rec.size(), 0);
  Films->WriteIndexInfo(No, *Key, Back.data());
  int32_t Id = 0, Born = 0, WantBorn = 0;
  EXPECT_TRUE(Films->GetInt32(Back.data(), 1, Id));
  EXPECT_EQ(Id, 13);
  EXPECT_TRUE(Films->GetInt32(Back.data(), 3, Born));
  Films->GetInt32(Rec.data(), 3, WantBorn);
  EXPECT_EQ(Born, WantBorn);
  TDozDataValue V;
  // Asks by column number, not by level: Born is column 3 and the second level of this index.
  ASSERT_TRUE(Films->GetValueFromIndex(No, *Key, 3, V));
  EXPECT_EQ(Films->GetColumnDef(3)->DataType->GetDate(V), WantBorn);
  // Finds the record by the key made from its fields, and the answer is its number.
  EXPECT_EQ(Films->LocateRecord(Rec.data(), No), 13);
  String Text;
  Films->IndString(Rec.data(), No, Text);
  // The level values are joined by a comma and a blank, with Id in front.
  EXPECT_EQ(Text.substr(0, 4), u"13, ");
}

// A range given by its leading level alone (a cursor's or the flat interface's range, the text of
// a range bound) holds every value of the open float level, however far past the float type's
// largest and smallest values (+-1E16) it lies, ascending or descending, nullable or not.
TEST_F(RelationIndex, OpenFloatLevelOfARangeHoldsEveryValue) {
  const std::vector<double> kReals = {0,       -1.5,   2.5,     1E16,   -1E16,  1.1E16, -1.1E16,
                                      2E16,    -2E16,  1E17,    -1E17,  1E300,  -1E300};
  for (const int16_t Level : {6, 3}) {
    for (const bool Nullable : {false, true}) {
      // Level 3 has no nullable columns, so this combination is left out.
      if (Nullable && Level < 4) continue;
      // Each combination gets a number of its own for its files: 12 and 13 at level 6, and 6 at
      // level 3.
      auto R = std::make_unique<TMemoryRelation>(FServices, Format(u"Reals%d.dat", {Level * 2 + (Nullable ? 1 : 0)}), Level);
      R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, false, Level));
      R->AddColumn(u"Real", TDozDataType::GetDataType(kColumnTypeFloat, Nullable, Level),
                   Nullable ? kColumnNullable : 0);
      R->SetRights(kRightsAccessMask);
      R->UseIndexFiles(FManager, FFs);
      ASSERT_EQ(R->Open(false), 0);
      std::vector<uint8_t> Rec(static_cast<size_t>(R->RecordSize()));
      // Ids 1 and 3 lie on both sides of the wanted id 2. A bound that reached too far would let
      // one of them in.
      for (const int32_t Id : {1, 2, 3}) {
        for (const double Real : kReals) {
          std::fill(Rec.begin(), Rec.end(), 0);
          R->SetInt32(Rec.data(), 1, Id, false);
          R->SetDouble(Rec.data(), 2, Real, false);
          R->AppendRecord(Rec.data(), {});
        }
      }
      for (const auto& [Name, Levels] : {std::pair{u"up", u"Id,Real"}, std::pair{u"down", u"Id,-Real"},
                                         std::pair{u"both", u"-Id,-Real"}}) {
        SCOPED_TRACE(testing::Message() << "level " << Level << (Nullable ? ", nullable " : ", ")
                                        << ToUtf8(Levels));
        const int16_t Slot = R->CreateIndex(Name, Levels, false, 0, TDozProgressFunc());
        ASSERT_GE(Slot, 0) << ToUtf8(FServices.LastErrorMsg());
        const auto No = static_cast<TDozIndexNo>(Slot);
        ASSERT_TRUE(R->CheckIndexOpen(No, true));
        const TDozSortDef& Def = *R->GetIndexFile(No)->IndexDef();
        // The bounds from a bound's text, and from a key completed past its first level.
        auto TextLow = std::make_unique<TDozLongIndexInfo>(),
             TextHigh = std::make_unique<TDozLongIndexInfo>();
        // The last argument chooses the lower bound when true and the upper one when false. The
        // text gives the id, and the float level has to be filled in by the call.
        ASSERT_EQ(R->CalcRangeInfo(tatIndex, No, u"2", *TextLow, u',', true), 0);
        ASSERT_EQ(R->CalcRangeInfo(tatIndex, No, u"2", *TextHigh, u',', false), 0);
        auto KeyLow = std::make_unique<TDozLongIndexInfo>(),
             KeyHigh = std::make_unique<TDozLongIndexInfo>();
        // Id 1 takes the first 13 records, so number 14 is the first with the id 2. Its own float
        // value must not matter after the completion below.
        R->ReadRecord(static_cast<int32_t>(kReals.size()) + 1, Rec.data());
        ASSERT_GE(R->CalcIndexInfo(Rec.data(), Def, 1, *KeyLow), 0);
        ASSERT_GE(R->CalcIndexInfo(Rec.data(), Def, kMaxRecordNo, *KeyHigh), 0);
        // Keeps the first level and replaces what follows by the lowest or, with true, the highest
        // bound. On a descending level the bounds have to change places, which the second and
        // third index test.
        R->CompleteIndexInfo(*KeyLow, No, 1, false);
        R->CompleteIndexInfo(*KeyHigh, No, 1, true);
        auto Key = std::make_unique<TDozLongIndexInfo>();
        for (int32_t RecNo = R->GetFirstRecordNo(); RecNo > 0; RecNo = R->GetNextRecordNo(RecNo)) {
          R->ReadRecord(RecNo, Rec.data());
          int32_t Id = 0;
          double Real = 0;
          R->GetInt32(Rec.data(), 1, Id);
          R->GetDouble(Rec.data(), 2, Real);
          ASSERT_GE(R->CalcIndexInfo(Rec.data(), Def, RecNo, *Key), 0);
          // Whether a record is inside depends on its id alone, however large its float value is.
          const int16_t Outside = Id == 2 ? 0 : 1;
          EXPECT_EQ(R->TestFilterRange(No, TextLow.get(), TextHigh.get(), *Key, 0), Outside)
              << "text bounds, id " << Id << ", " << Real;
          EXPECT_EQ(R->TestFilterRange(No, KeyLow.get(), KeyHigh.get(), *Key, 0), Outside)
              << "completed keys, id " << Id << ", " << Real;
        }
      }
      EXPECT_EQ(R->Close(), 0);
    }
  }
}

TEST_F(RelationIndex, TemporaryIndexTakesTheNextFreeName) {
  auto Films = MakeFilms(6, 20);
  ASSERT_GE(Films->CreateIndex(u"tmp001", u"Id", false, 0, TDozProgressFunc()), 0);
  ASSERT_GE(Films->CreateIndex(u"tmp002", u"Name", false, 0, TDozProgressFunc()), 0);
  std::unique_ptr<TDozSortDef> Def;
  ASSERT_EQ(Films->CalcIndexDefinition(u"Born", false, Def), 0);
  // The relation takes the definition over and picks the name itself. tmp001 and tmp002 are taken,
  // so tmp003 is the next free one.
  const int16_t Slot = Films->CreateTempIndex(std::move(Def));
  ASSERT_GE(Slot, 0);
  EXPECT_EQ(Films->GetIndexFile(static_cast<TDozIndexNo>(Slot))->Name(), u"tmp003");
  EXPECT_EQ(Films->GetIndexKind(u"tmp003"), tikTemporary);
}

TEST_F(RelationIndex, MissingAutomaticIndexIsRebuiltUserIndexIsNot) {
  auto Films = MakeFilms(6, 300);
  const int16_t Auto = Films->CreateIndex(u"sys_Inr", u"Nr", true, 0, TDozProgressFunc());
  const int16_t User = Films->CreateIndex(u"ix", u"Name", false, 0, TDozProgressFunc());
  ASSERT_GE(Auto, 0);
  ASSERT_GE(User, 0);
  for (int16_t Slot : {Auto, User}) {
    TDozIndexFile* Index = Films->GetIndexFile(static_cast<TDozIndexNo>(Slot));
    ASSERT_FALSE(Index->IsOpen);  // a build closes what it built
    // The files are deleted behind the relation's back, which works because the build has left
    // them closed. The relation still lists both indexes.
    ASSERT_TRUE(FFs.DeleteFile(Index->FileName()));
  }
  EXPECT_EQ(Films->OpenIndex(static_cast<TDozIndexNo>(Auto)), 0)
      << ToUtf8(FServices.LastErrorMsg());
  TDozIndexFile* Rebuilt = Films->GetIndexFile(static_cast<TDozIndexNo>(Auto));
  EXPECT_TRUE(Rebuilt->IsOpen);
  // The new file can only have been filled from the records, as the old one was deleted.
  EXPECT_EQ(Rebuilt->ItemCount(), 300);
  // Makes the rebuilt index the one that FindRecordId searches. An id that no record has, such as
  // 301 or 0, gives 0.
  Films->SetSystemIndexes(static_cast<TDozIndexNo>(Auto), -1, -1);
  EXPECT_EQ(Films->FindRecordId(123), 123);  // ids were handed out in record order
  EXPECT_EQ(Films->FindRecordId(301), 0);
  EXPECT_EQ(Films->FindRecordId(0), 0);
  // A user index is not rebuilt. The first attempt reports the error of the file, and later ones
  // answer -95 because the index is marked as lost.
  EXPECT_EQ(Films->OpenIndex(static_cast<TDozIndexNo>(User)), -37);
  // The user index is lost from now on.
  auto Info = std::make_unique<TDozLongIndexInfo>();
  EXPECT_EQ(Films->FindFirstIndexInfo(static_cast<TDozIndexNo>(User), *Info), -95);
  EXPECT_EQ(Films->OpenIndex(static_cast<TDozIndexNo>(User)), -95);
  // This call has no error number to return and raises an exception instead.
  EXPECT_THROW(Films->GetIndexWorkInfo(User, 0), EDozEngine);
}

TEST_F(RelationIndex, RepairRebuildsAnOpenIndexUnderTheWriteLock) {
  auto Films = MakeFilms(6, 120);
  const int16_t Slot = Films->CreateIndex(u"ix", u"Born,Id", false, 0, TDozProgressFunc());
  ASSERT_GE(Slot, 0);
  const auto No = static_cast<TDozIndexNo>(Slot);
  ASSERT_TRUE(Films->CheckIndexOpen(No, true));
  // The index is open when the rebuild is asked for, and it must be opened again afterwards before
  // its entries can be counted.
  EXPECT_EQ(Films->ErzeugeIndexFile(No, 0, true, TDozProgressFunc()), 0);
  ASSERT_TRUE(Films->CheckIndexOpen(No, true));
  EXPECT_EQ(Films->GetIndexFile(No)->ItemCount(), 120);
  EXPECT_EQ(Films->OpenLocks(), 0);
  // From here on the relation's locks fail with this number, and both the rebuild and the search
  // must pass it on unchanged.
  Films->FailLocksWith = -104;
  EXPECT_EQ(Films->ErzeugeIndexFile(No, 0, true, TDozProgressFunc()), -104);
  auto Info = std::make_unique<TDozLongIndexInfo>();
  EXPECT_EQ(Films->FindFirstIndexInfo(No, *Info), -104);
  Films->FailLocksWith = 0;
  // A lock that failed must not be counted as held.
  EXPECT_EQ(Films->OpenLocks(), 0);
}

TEST_F(RelationIndex, MismatchedFileIsLostOrRebuiltWhenAutomatic) {
  {
    auto Films = MakeFilms(6, 30);
    ASSERT_GE(Films->CreateIndex(u"ix", u"Id", false, 0, TDozProgressFunc()), 0);
    ASSERT_GE(Films->CreateIndex(u"sys_Inr", u"Nr", true, 0, TDozProgressFunc()), 0);
  }
  // The same files for a table whose first column is a date and whose record id comes first.
  TMemoryRelation Other(FServices, u"Films.dat", 6);
  Other.AddColumn(u"Nr", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6));
  Other.AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeDate, true, 6));
  Other.UseIndexFiles(FManager, FFs);
  Other.SetRights(kRightsAccessMask);
  ASSERT_EQ(Other.Open(false), 0);
  std::vector<uint8_t> Rec(static_cast<size_t>(Other.RecordSize()));
  for (int I = 0; I < 4; ++I) Other.AppendRecord(Rec.data(), {});
  // Listed with an empty definition, so the real one is read from the file when the index is
  // opened and compared with the new columns.
  ASSERT_EQ(Other.InitIndex(u"ix", TDozSortDef(u"ix")), 0);
  ASSERT_EQ(Other.InitIndex(u"sys_Inr", TDozSortDef(u"sys_Inr")), 1);
  // The file says that column 1 is an integer, while here it is a record id. A user index that
  // does not fit is marked as lost and keeps its slot.
  EXPECT_EQ(Other.OpenIndex(0), -28);
  EXPECT_TRUE(Other.GetIndexFile(0)->IsLost);
  EXPECT_EQ(Other.OpenIndex(1), 0) << ToUtf8(FServices.LastErrorMsg());
  TDozIndexFile& Rebuilt = *Other.GetIndexFile(1);
  // The record id was column 4 of the old table and is column 1 here, so the definition was made
  // anew and not taken from the file. The 4 entries are the new table's records, not the old 30.
  EXPECT_EQ(Rebuilt.IndexDef()->Items[0].FieldNo, 1);
  EXPECT_EQ(Rebuilt.ItemCount(), 4);
  EXPECT_EQ(Other.OpenLocks(), 0);
  // A lost automatic index is obsolete; dropping it needs the exclusive lock.
  Other.GetIndexFile(1)->IsLost = true;
  EXPECT_TRUE(Other.IsObsoleteIndex(1));
  EXPECT_FALSE(Other.IsObsoleteIndex(0));
}

TEST_F(RelationIndex, FreeSlotsByLevel) {
  for (int16_t Level : {3, 4}) {
    auto Films = MakeFilms(Level, 0);
    for (int I = 0; I < 15; ++I)
      ASSERT_EQ(Films->InitIndex(u"i" + IntToStr(I), TDozSortDef(u"x")), I);
    // Fifteen indexes fill level 3, and 255 is the answer for no free slot. Level 4 still has slot
    // 15.
    EXPECT_EQ(Films->FindFreeIndexNo(), Level == 3 ? 255 : 15);
  }
}

TEST_F(RelationIndex, InitIndexTakesADefinitionByPointerAndRefusesNoneByDefault) {
  auto Films = MakeFilms(6, 0);
  // Called through the base class, so that its own forms of InitIndex are the ones tested.
  TDozRelation& Rel = *Films;
  const TDozSortDef Def(u"x");
  EXPECT_EQ(Rel.InitIndex(u"byptr", &Def), 0) << "forwards to the definition's form";
  EXPECT_EQ(Rel.GetIndexFile(0)->Name(), u"byptr");
  FServices.ClearLastError();
  // A null definition is refused with error 28, and the slot it would have taken stays empty.
  EXPECT_EQ(Rel.InitIndex(u"stored", nullptr), -28);
  EXPECT_EQ(FServices.LastErrorCode(), 28);
  EXPECT_EQ(Rel.GetIndexFile(1), nullptr);
}

// A relation that shows how its operations turn engine exceptions into answers.
class TExceptionAnswers : public TMemoryRelation {
 public:
  using TMemoryRelation::TMemoryRelation;
  using TDozRelation::RecordException;
};

TEST_F(RelationIndex, RecordedErrorRaisedAs9999AnswersItsOwnNumber) {
  TExceptionAnswers Rel(FServices, u"Films.dat", 6);
  FServices.ClearLastError();
  // An exception that refers to the recorded error has no number of its own to give while nothing
  // is recorded, so the general one is returned.
  EXPECT_EQ(Rel.RecordException(TDozRelation::CreateRecordedError()), -kNonCriticalError)
      << "nothing recorded";
  FServices.SetLastError(30, {u"Films", u"ix"});
  // With an error recorded, the answer is that number, and the record is left as it was.
  EXPECT_EQ(Rel.RecordException(TDozRelation::CreateRecordedError()), -30);
  EXPECT_EQ(FServices.LastErrorCode(), 30);
  EXPECT_EQ(Rel.RecordException(TDozRelation::CreateError(12, {u"Films"})), -12);
  EXPECT_EQ(FServices.LastErrorCode(), 12) << "a plain engine error is recorded";
}

TEST_F(RelationIndex, RemovalNeedsRightsAndNoVeto) {
  auto Films = MakeFilms(6, 10);
  std::unique_ptr<TDozSortDef> Def;
  ASSERT_EQ(Films->CalcIndexDefinition(u"Id", false, Def), 0);
  const int16_t Temp = Films->CreateTempIndex(std::move(Def));
  const int16_t User = Films->CreateIndex(u"ix", u"Id", false, 0, TDozProgressFunc());
  const int16_t Auto = Films->CreateIndex(u"sys_Key", u"Id", false, 0, TDozProgressFunc());
  // The right to insert is not enough to remove a user index or an automatic one. The temporary
  // index can be removed even so.
  Films->SetRights(kRightsInsert);
  EXPECT_EQ(Films->CheckIndexRemovable(static_cast<TDozIndexNo>(Temp)), 0);
  EXPECT_EQ(Films->CheckIndexRemovable(static_cast<TDozIndexNo>(User)), -34);
  EXPECT_EQ(Films->CheckIndexRemovable(static_cast<TDozIndexNo>(Auto)), -34);
  Films->SetRights(kRightsAccessMask);
  TRecordingListener Cursor;
  // The listener claims to use this index and so vetoes its removal, though the rights are
  // complete again.
  Cursor.UsesIndex = static_cast<TDozIndexNo>(User);
  Films->AddAccessor(&Cursor);
  EXPECT_EQ(Films->CheckIndexRemovable(static_cast<TDozIndexNo>(User)), -116);
  EXPECT_TRUE(Films->IsObsoleteIndex(static_cast<TDozIndexNo>(Temp)));
  // The temporary index goes with its slot and its file. The second call finds nothing more to
  // drop and answers false.
  EXPECT_TRUE(Films->DropObsoleteIndexes());
  EXPECT_EQ(Films->GetIndexFile(static_cast<TDozIndexNo>(Temp)), nullptr);
  EXPECT_FALSE(FFs.FileExists(Films->CalcIndexFileName(u"tmp001")));
  EXPECT_FALSE(Films->DropObsoleteIndexes());
  // The listener is declared after the table and is destroyed before it, so it must be signed off
  // while it still exists.
  Films->RemoveAccessor(&Cursor);
}

TEST_F(RelationIndex, TooManyLevelsNeverReachNewIndex) {
  auto Films = MakeFilms(3, 5);
  TDozSortDef Def(u"deep");
  Def.LevelCount = 11;
  // Filled in by hand, because working the levels out from a text would already have stopped at
  // the limit of 10.
  for (int I = 0; I < 11; ++I) Def.Items[static_cast<size_t>(I)] = TDozSortLevel{16, 1, 4, false};
  EXPECT_EQ(Films->CreateIndex(Def, 0, TDozProgressFunc()), -61);
  // The refusal comes before a slot is taken, so nothing is left to clean up.
  EXPECT_EQ(Films->IndexCount(), 0);
}

TEST_F(RelationIndex, BuildOverEmptyTableAndBookmarks) {
  auto Empty = MakeFilms(6, 0);
  const int16_t Slot = Empty->CreateIndex(u"ix", u"Id", false, 0, TDozProgressFunc());
  ASSERT_GE(Slot, 0);
  auto Info = std::make_unique<TDozLongIndexInfo>();
  // A table without records still gets a valid index. The answer 1 means that there is no entry,
  // which is not an error.
  EXPECT_EQ(Empty->FindFirstIndexInfo(static_cast<TDozIndexNo>(Slot), *Info), 1);

  auto Films = MakeFilms(6, 30);
  const int16_t ByName = Films->CreateIndex(u"byname", u"Name,Id", false, 0, TDozProgressFunc());
  ASSERT_GE(ByName, 0);
  TDozBookmarkList Marks(8);
  for (int32_t R : {5, 9, 2}) Marks.Append(R);
  // Record numbers and ids are the same here, so descending ids turn 5, 9, 2 into 9, 5, 2.
  ASSERT_EQ(Films->SortBookmarks(u"-Id", Marks), 0);
  EXPECT_EQ(Marks[0], 9);
  EXPECT_EQ(Marks[2], 2);
  TDozBookmarkList Ordered(8);
  // Each record is put into its place by the key of the index. The names are "Ének 3", "Ének 17"
  // and "Árvíztűrő 8", so the list should read 8, 17, 3.
  for (int32_t R : {3, 17, 8})
    Films->InsertRecordIntoBookmarks(R, Ordered, static_cast<TDozIndexNo>(ByName));
  ASSERT_EQ(Ordered.Count(), 3);
  std::vector<uint8_t> A(static_cast<size_t>(Films->RecordSize())), B(A.size());
  for (int32_t I = 0; I + 1 < 3; ++I) {
    Films->ReadRecord(Ordered[I], A.data());
    Films->ReadRecord(Ordered[I + 1], B.data());
    String SA, SB;
    Films->GetAsStringW(A.data(), 2, SA);
    Films->GetAsStringW(B.data(), 2, SB);
    EXPECT_LE(CollateCompareW(SA.data(), SB.data(), static_cast<int32_t>(SA.size()), 0, 512,
                              static_cast<int32_t>(SB.size())),
              0);
  }
}

TEST_F(RelationIndex, CalculatedIndexKeepsItsKey) {
  auto Films = MakeFilms(6, 40);
  const TDozColumnDef* Id = Films->GetColumnDef(1);
  // The double copies the column Id as the result of the expression, so the calculated keys run
  // like the ids. The column is captured as a pointer, and Films must outlive the calculations
  // made here.
  FServices.SetOnCreateCalculation([Id](TDozExpressionSyntax, const String& Source) {
    return std::unique_ptr<TDozCalculation>(new doubles::TColumnCopyCalculation(
        Source, doubles::TColumnAt{Id->Position, Id->DataType}));
  });
  const int16_t Slot = Films->CreateIndex(u"calc", u"(Id)", false, 0, TDozProgressFunc());
  ASSERT_GE(Slot, 0) << ToUtf8(FServices.LastErrorMsg());
  const auto No = static_cast<TDozIndexNo>(Slot);
  auto Entry = std::make_unique<TDozLongIndexInfo>();
  ASSERT_EQ(Films->FindFirstIndexInfo(No, *Entry), 0);
  // Copied ids run from 1 to 40 in record order, so the first and the last entry must be records 1
  // and 40.
  EXPECT_EQ(Entry->DateiVerweis, 1);
  ASSERT_EQ(Films->FindLastIndexInfo(No, *Entry), 0);
  EXPECT_EQ(Entry->DateiVerweis, 40);
  // Copying back writes nothing; completing keeps the one level as it is.
  std::vector<uint8_t> Rec(static_cast<size_t>(Films->RecordSize()), 0xAB);
  const std::vector<uint8_t> Before = Rec;
  Films->WriteIndexInfo(No, *Entry, Rec.data());
  EXPECT_EQ(Rec, Before);
  auto Copy = std::make_unique<TDozLongIndexInfo>();
  const int32_t Size = Films->GetIndexFile(No)->IndSize();
  CopyIndexInfo(Copy.get(), Entry.get(), Size);
  Films->CompleteIndexInfo(*Copy, No, 0, true);
  EXPECT_EQ(std::memcmp(Copy.get(), Entry.get(), static_cast<size_t>(Size)), 0);
  EXPECT_EQ(Films->GetIndexSpecification(No, true, false, 0, false), u"(Id)");
}

TEST_F(RelationIndex, FindIndexByTextAndNoIndexFound) {
  auto Films = MakeFilms(6, 5);
  bool Reverse = true;
  FServices.ClearLastError();
  // The longer form answers -6 when no index fits and records no error, as this is an ordinary
  // outcome. The shorter form answers -1 for it. An unknown column is a real error in the
  // specification, -98.
  EXPECT_EQ(Films->FindIndex(u"Name", TDozIndexFindOptions{}, false, Reverse), -6);
  EXPECT_EQ(FServices.LastErrorCode(), 0);  // not recorded
  EXPECT_EQ(Films->FindIndex(u"Name", TDozIndexFindOptions{}), -1);
  EXPECT_EQ(Films->FindIndex(u"Nope", TDozIndexFindOptions{}, false, Reverse), -98);
}

// Persons with an id index on Name, Films linking to them; both registered in the session.
class RelationLinks : public RelationIndex {
 protected:
  void SetUp() override {
    RelationIndex::SetUp();
    // The list must exist before relations can be registered in it, and TearDown frees it after
    // they are gone.
    CreateRelationList();
    Persons = std::make_unique<TMemoryRelation>(FServices, u"Persons.dat", 6);
    Persons->AddColumn(std::make_unique<TDozRecordIdColumnDef>(
        u"Nr", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0, u"Name"));
    Persons->AddColumn(u"Name",
                       TDozDataType::GetStringType(kColumnTypeString, true, 20, String(), 6));
    Persons->UseIndexFiles(FManager, FFs);
    Persons->SetRights(kRightsAccessMask);
    ASSERT_EQ(Persons->Open(false), 0);
    const int16_t Id = Persons->CreateIndex(u"sys_Id", u"Name", true, 0, TDozProgressFunc());
    ASSERT_GE(Id, 0);
    // The second argument makes this the id index, through which texts are looked up when links
    // are set.
    Persons->SetSystemIndexes(-1, static_cast<TDozIndexNo>(Id), -1);
    Films = std::make_unique<TMemoryRelation>(FServices, u"Films.dat", 6);
    Films->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    Films->AddColumn(std::make_unique<TDozAdlColumnDef>(
        u"Director", TDozDataType::GetDataType(kColumnTypeLink, true, 6), 0, u"Persons.dat"));
    ASSERT_EQ(Films->Open(false), 0);
    Register(*Films, 1);
    Register(*Persons, 2);
  }
  void TearDown() override {
    Films.reset();
    Persons.reset();
    FreeRelationList();
  }
  void Register(TDozRelation& R, TDozRltnIdx Idx) {
    // Both sides have to agree: the relation learns its number, and the list finds the relation
    // under the handle made from session and number. The list is given a plain address, so an
    // entry must not be used after its relation has gone.
    R.SetRltnIdx(Idx);
    RelationList()->SetRelation(TRelationList::CalcRltnHdl(FServices.SessionHdl(), Idx), &R);
  }
  TDozAdlColumnDef& Director() { return *dynamic_cast<TDozAdlColumnDef*>(Films->GetColumnDef(2)); }

  std::unique_ptr<TMemoryRelation> Persons, Films;
};

TEST_F(RelationLinks, LinkFromTextFindsOrCreatesTheLinkedRecord) {
  // The column was given a file name and keeps the table name without the extension.
  EXPECT_EQ(Director().LinkedTable, u"Persons");
  std::vector<uint8_t> Rec(static_cast<size_t>(Films->RecordSize()));
  // The column knows the linked table by name, but not yet its number in the session, so no record
  // can be looked up or created.
  EXPECT_EQ(Films->SetLinkFromText(Rec.data(), 2, u"Kovács"), -88);  // not resolved yet
  Director().LinkedRltnIdx = 2;
  // The first call creates the person, and the same name later finds that record again. Three
  // calls therefore leave two records.
  EXPECT_EQ(Films->SetLinkFromText(Rec.data(), 2, u"Kovács"), 1);
  EXPECT_EQ(Films->SetLinkFromText(Rec.data(), 2, u"Szabó"), 2);
  EXPECT_EQ(Films->SetLinkFromText(Rec.data(), 2, u"Kovács"), 1);
  EXPECT_EQ(Persons->RecordCount(), 2);
  int32_t Link = 0;
  EXPECT_TRUE(Films->GetLink(Rec.data(), 2, Link));
  EXPECT_EQ(Link, 1);
  int16_t Match = -1;
  EXPECT_EQ(Persons->FindIdInfo(u"Szabó", Match), 2);
  EXPECT_EQ(Match, 2);
  // "Kz" lies between Kovács and Szabó. The search stops at the entry behind it and reports 1,
  // where an exact hit reported 2.
  Persons->FindIdInfo(u"Kz", Match);
  EXPECT_EQ(Match, 1);  // stopped at the next entry
  // An empty text creates no person and sets the link to null, which GetLink then reports as
  // false.
  EXPECT_EQ(Films->SetLinkFromText(Rec.data(), 2, u""), 0);
  EXPECT_FALSE(Films->GetLink(Rec.data(), 2, Link));
  String Info;
  EXPECT_EQ(Films->GetLinkInfo(2, 1, Info), 0);
  EXPECT_EQ(Info, u"link");
  // Column 1 is no link, which is a different error from a link whose relation is not registered,
  // as with number 9 below.
  EXPECT_EQ(Films->GetLinkInfo(1, 1, Info), -162);
  Director().LinkedRltnIdx = 9;
  EXPECT_EQ(Films->GetLinkInfo(2, 1, Info), -88);
  EXPECT_EQ(Films->FindIdInfo(u"x", Match), -64);  // Films has no id index
}

TEST_F(RelationLinks, PutValueOfTextAndFloatIntoLink) {
  Director().LinkedRltnIdx = 2;
  std::vector<uint8_t> Rec(static_cast<size_t>(Films->RecordSize()));
  const TDozDataType& Text = *TDozDataType::GetStringType(kColumnTypeString, true, 20, String(), 6);
  TDozDataValue V;
  Text.SetAnsiString(V, UnicodeToAnsi(u"Nagy"));
  EXPECT_EQ(Films->PutValue(Rec.data(), 2, V, Text), 0);
  // Lets go of the text in V before V is used for a number.
  Text.DoneValue(V);
  int32_t Link = 0;
  EXPECT_TRUE(Films->GetLink(Rec.data(), 2, Link));
  EXPECT_EQ(Link, 1);
  const TDozDataType& Float = *TDozDataType::GetDataType(kColumnTypeFloat, true, 6);
  // A number is taken as the record number itself and rounded, 6.6 to 7. It is stored although
  // Persons has just one record.
  Float.SetDouble(V, 6.6);
  EXPECT_EQ(Films->PutValue(Rec.data(), 2, V, Float), 0);
  EXPECT_TRUE(Films->GetLink(Rec.data(), 2, Link));
  EXPECT_EQ(Link, 7);
}

TEST_F(RelationLinks, RelationFromTextAddsEachPairOnce) {
  // The relation table: own record id, related record id, and its fast index in slot 3.
  TMemoryRelation Rel(FServices, u"Films!rel_Actors.tdbt", 6);
  Rel.AddColumn(std::make_unique<TDozAdlColumnDef>(
      u"Film", TDozDataType::GetDataType(kColumnTypeLink, false, 6), 0, u"Films"));
  Rel.AddColumn(std::make_unique<TDozAdlColumnDef>(
      u"Person", TDozDataType::GetDataType(kColumnTypeLink, false, 6), 0, u"Persons"));
  Rel.UseIndexFiles(FManager, FFs);
  Rel.SetRights(kRightsAccessMask);
  ASSERT_EQ(Rel.Open(false), 0);
  // Takes the slots 0 to 2, so that the index created next lands in slot 3, where it is looked
  // for.
  for (int I = 0; I < 3; ++I)
    ASSERT_EQ(Rel.InitIndex(u"unused" + IntToStr(I), TDozSortDef(u"x")), I);
  ASSERT_EQ(Rel.CreateIndex(u"fast", u"Film,Person", true, 0, TDozProgressFunc()), 3);
  Register(Rel, 3);

  TMemoryRelation Cast(FServices, u"Cast.dat", 6);
  Cast.AddColumn(std::make_unique<TDozRecordIdColumnDef>(
      u"Nr", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0, String()));
  Cast.AddColumn(std::make_unique<TDozAdlColumnDef>(
      u"Actors", TDozDataType::GetDataType(kColumnTypeRelation, true, 6), 0, u"Persons"));
  ASSERT_EQ(Cast.Open(false), 0);
  auto& Actors = *dynamic_cast<TDozAdlColumnDef*>(Cast.GetColumnDef(2));
  std::vector<uint8_t> Rec(static_cast<size_t>(Cast.RecordSize()));
  Cast.SetRecordId(Rec.data(), 5);
  Cast.SetRelationFromText(Rec.data(), 2, u"Kovács");  // not bound yet: nothing
  EXPECT_EQ(Rel.RecordCount(), 0);
  // Both numbers are needed: 3 is the relation table that receives the pairs, and 2 is the table
  // in which the names are looked up or created.
  Actors.LinkedRltnIdx = 3;
  Actors.RelatedRltnIdx = 2;
  // The text is split at the slashes and blanks around a name are dropped. The empty part between
  // the two slashes adds nothing, and the second Kovács finds its pair already there.
  Cast.SetRelationFromText(Rec.data(), 2, u" Kovács / Szabó// Kovács ");
  EXPECT_EQ(Persons->RecordCount(), 2);
  ASSERT_EQ(Rel.RecordCount(), 2);
  int32_t Film = 0, Person = 0;
  // The second record is the pair for Szabó: 5 is the record id set in Cast, and 2 is the person's
  // record.
  Rel.GetLink(Rel.Records[1].data(), 1, Film);
  Rel.GetLink(Rel.Records[1].data(), 2, Person);
  EXPECT_EQ(Film, 5);
  EXPECT_EQ(Person, 2);
  // The pair is known from the earlier call, so neither a person nor a pair is added.
  Cast.SetRelationFromText(Rec.data(), 2, u"Szabó");
  EXPECT_EQ(Rel.RecordCount(), 2);
  // Rel is a local of this test and ends before TearDown frees the list, so its entry has to be
  // taken out here.
  RelationList()->RemoveRelation(3);
}

}  // namespace
}  // namespace doz
