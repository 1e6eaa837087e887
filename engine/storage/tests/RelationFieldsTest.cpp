// Tests of index naming, kinds, limits and definitions by table level, key comparison, and
// typed field access of the relation.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/DozDataString.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/storage/tests/MemoryRelation.h"

namespace doz {
namespace {

using relationtest::TMemoryRelation;

// The table level is part of the type lookup as well as of the relation, so Make passes the same
// level to both.
const TDozDataType* Type(int16_t Code, bool Nullable, int16_t Level) {
  return TDozDataType::GetDataType(Code, Nullable, Level);
}
// Text types made here are nullable and carry an empty collation name. A test that needs a
// required text column or a named collation has to call GetStringType itself.
const TDozDataType* StrType(int16_t Code, int32_t Len, int16_t Level) {
  return TDozDataType::GetStringType(Code, true, Len, String(), Level);
}

// The tests share one record buffer, FRec, which Make sizes and clears for the relation it
// returns. When a test makes several relations, Rec() fits the last one. The relations are handed
// FServices, so they must be gone before the fixture is; as locals of the test bodies they are.
class RelationFields : public ::testing::Test {
 protected:
  // Columns: 1 Id Integer, 2 Name String 30, 3 Born Date, 4 Flag Boolean, 5 Small SmallInt,
  // 6 Tiny Byte, 7 Wide WideString 10, 8 G Guid, 9 Ch Char.
  std::unique_ptr<TMemoryRelation> Make(int16_t Level, const String& File = u"Films.dat") {
    auto R = std::make_unique<TMemoryRelation>(FServices, File, Level);
    R->AddColumn(u"Id", Type(kColumnTypeInteger, true, Level));
    R->AddColumn(u"Name", StrType(kColumnTypeString, 30, Level));
    R->AddColumn(u"Born", Type(kColumnTypeDate, true, Level));
    R->AddColumn(u"Flag", Type(kColumnTypeBoolean, true, Level));
    R->AddColumn(u"Small", Type(kColumnTypeSmallInt, true, Level));
    R->AddColumn(u"Tiny", Type(kColumnTypeByte, true, Level));
    R->AddColumn(u"Wide", StrType(kColumnTypeWideString, 10, Level));
    R->AddColumn(u"G", Type(kColumnTypeGuid, true, Level));
    // This column gives up nullability below level 4, while the columns above ask for it at
    // whatever level they get.
    R->AddColumn(u"Ch", Type(kColumnTypeChar, Level >= 4, Level));
    EXPECT_EQ(R->Open(false), 0);
    // The size is read after Open, once the columns are fixed. A second Make in the same test
    // replaces the contents and may move them, so a pointer from an earlier Rec() call must not be
    // kept.
    FRec.assign(static_cast<size_t>(R->RecordSize()), 0);
    return R;
  }
  uint8_t* Rec() { return FRec.data(); }

  // Holds the last error code and message that the tests read after a failed call. An error stays
  // until it is cleared or replaced, so a test that wants a new one clears it first.
  TDozServices FServices{1};
  std::vector<uint8_t> FRec;
};

// ---- naming and kinds ----

TEST(RelationNaming, StandardTableNames) {
  // The folder and a table extension are cut off, the extension whatever its case, while the case
  // of the name itself stays. An extension that is not a table's, such as .xyz, remains part of
  // the name.
  EXPECT_EQ(TDozRelation::CalcStdTableName(u"C:\\data\\Films.DAT"), u"Films");
  EXPECT_EQ(TDozRelation::CalcStdTableName(u"/db/films.tdbt"), u"films");
  EXPECT_EQ(TDozRelation::CalcStdTableName(u"films.xyz"), u"films.xyz");
  EXPECT_EQ(TDozRelation::CalcStdTableName(u"films"), u"films");
  // The level-6 name holds both tables, so several relations to Actors can stand in one folder.
  // The level-5 name holds the related table alone.
  EXPECT_EQ(TDozRelation::CalcRelTableFileName(u"Films", u"Actors", 6), u"Films!rel_Actors.tdbt");
  EXPECT_EQ(TDozRelation::CalcRelTableFileName(u"Films", u"Actors", 5), u"Actors.rel");
}

// From level 4 on the table name and "!" stand before the index name, which keeps the indexes of
// two tables apart in one folder. Level 3 uses the index name alone and leaves an extension that
// the name already has.
TEST_F(RelationFields, IndexFileNamesByLevel) {
  struct Case {
    int16_t Level;
    const char16_t* Index;
    const char16_t* File;
  } Cases[] = {{6, u"Title", u"Films!Title.tdbi"},
               {5, u"Title", u"Films!Title.ind"},
               {4, u"Title", u"Films!Title.ind"},
               {3, u"Title", u"Title.ind"},
               {3, u"Title.in2", u"Title.in2"}};
  for (const Case& C : Cases) EXPECT_EQ(Make(C.Level)->CalcIndexFileName(C.Index), C.File);
  // At level 3 the table's name matters in another way: for ~tmp.dat the same index gets the
  // extension $$i in place of ind.
  EXPECT_EQ(Make(3, u"~tmp.dat")->CalcIndexFileName(u"Title"), u"Title.$$i");
}

// Level 6 tells the kind from the beginning of the name, level 3 from the extension. At level 6
// the sys_ names match in either case, but tmp must be in small letters: tmp001 is temporary and
// TMP001 a user index. An extension means nothing there, so x.ind is a user index too.
TEST_F(RelationFields, IndexKindsByName) {
  auto L6 = Make(6);
  struct Case {
    const char16_t* Name;
    TDozIndexKind Kind;
  } Cases6[] = {{u"sys_In0", tikConstraint},
                {u"sys_In3", tikAdl},
                {u"SYS_ID", tikAdl},
                {u"sys_Inr", tikAdl},
                {u"sys_Primary", tikConstraint},
                {u"tmp001", tikTemporary},
                {u"TMP001", tikUser},
                {u"x.ind", tikUser},
                {u"Title", tikUser}};
  for (const Case& C : Cases6) EXPECT_EQ(L6->GetIndexKind(C.Name), C.Kind) << ToUtf8(C.Name);
  auto L3 = Make(3);
  // A name without an extension counts as a user index, the same as one ending in ind. Number 0 is
  // no system index at this level, so films.in0 is unknown like films.xyz.
  Case Cases3[] = {{u"Title", tikUser},          {u"Title.IND", tikUser},
                   {u"films.$01", tikTemporary}, {u"films.inr", tikAdl},
                   {u"films.id", tikAdl},        {u"films.in7", tikAdl},
                   {u"films.in0", tikUnknown},   {u"films.xyz", tikUnknown}};
  for (const Case& C : Cases3) EXPECT_EQ(L3->GetIndexKind(C.Name), C.Kind) << ToUtf8(C.Name);
}

TEST_F(RelationFields, SystemAndTemporaryIndexNames) {
  auto L6 = Make(6);
  EXPECT_EQ(L6->GetSysIndexName(-3), u"sys_Primary");
  EXPECT_EQ(L6->GetSysIndexName(4), u"sys_In4");
  // A number that has no system name gives an empty text, not an error.
  EXPECT_EQ(L6->GetSysIndexName(12), u"");
  EXPECT_EQ(L6->SysIndexTypeOfName(u"SYS_INR"), -1);
  EXPECT_EQ(L6->SysIndexTypeOfName(u"sys_In9"), 9);
  // sys_In0 is a constraint by its kind, not a numbered system index, so it gets -9999, the answer
  // for a name without a system number. Plain -1 could not serve, since it already stands for
  // sys_Inr.
  EXPECT_EQ(L6->SysIndexTypeOfName(u"sys_In0"), -9999);
  // Temporary numbers are filled up with zeros to three digits at level 6 and to two digits after
  // the "$" at level 3.
  EXPECT_EQ(L6->GetTempIndexName(7), u"tmp007");
  EXPECT_EQ(L6->TempIndexNumberOfName(u"tmp042"), 42);
  auto L3 = Make(3, u"films.dat");
  EXPECT_EQ(L3->GetSysIndexName(-1), u"films.inr");
  // At level 3 the primary index bears the table's name without an extension.
  EXPECT_EQ(L3->GetSysIndexName(-3), u"films");
  EXPECT_EQ(L3->SysIndexTypeOfName(u"films.in2"), 2);
  EXPECT_EQ(L3->GetTempIndexName(1), u"films.$01");
  EXPECT_EQ(L3->TempIndexNumberOfName(u"films.$99"), 99);
  // A name without a number raises a conversion error instead of giving a special answer, so a
  // caller has to know that the name is a temporary one before asking.
  EXPECT_THROW(L6->TempIndexNumberOfName(u"title"), EConvertError);
}

TEST_F(RelationFields, LimitsAndSystemSlots) {
  auto L3 = Make(3), L4 = Make(4);
  EXPECT_EQ(L3->GetMaxIndLevelCount(), 10);
  EXPECT_EQ(L4->GetMaxIndLevelCount(), 256);
  EXPECT_EQ(L3->GetMaxIndSize(), 512);
  EXPECT_EQ(L4->GetMaxIndSize(), 32767);
  EXPECT_EQ(L3->GetMaxIndexExpressionLength(), 40);
  EXPECT_EQ(L4->GetMaxIndexExpressionLength(), 255);
  L4->SetSystemIndexes(0, 2, 1);
  // The slots for -1 and -2 are the first two values set above. Number 0 belongs to no system
  // index and gives -1, the answer for no slot.
  EXPECT_EQ(L4->GetSysIndexNo(-1), 0);
  EXPECT_EQ(L4->GetSysIndexNo(-2), 2);
  EXPECT_EQ(L4->GetSysIndexNo(3), 5);
  EXPECT_EQ(L4->GetSysIndexNo(0), -1);
  EXPECT_FALSE(TDozRelation::CanIndexColumnType(kColumnTypeMemo));
  EXPECT_TRUE(TDozRelation::CanIndexColumnType(kColumnTypeGuid));
}

// ---- definitions ----

TEST_F(RelationFields, BadSpecificationsGiveNoDefinition) {
  auto R = Make(6);
  std::unique_ptr<TDozSortDef> Def;
  // A failed call answers the negated number of the error it records, here 98, and leaves the
  // pointer null, so a caller can test either one. An empty specification fails in the same way as
  // a broken one.
  EXPECT_EQ(R->CalcIndexDefinition(u"(Name", false, Def), -98);
  EXPECT_EQ(Def, nullptr);
  EXPECT_EQ(R->CalcIndexDefinition(u"", false, Def), -98);
  EXPECT_EQ(Def, nullptr);
  EXPECT_EQ(FServices.LastErrorCode(), 98);
}

TEST_F(RelationFields, ColumnDefinitionsByLevel) {
  auto L6 = Make(6);
  std::unique_ptr<TDozSortDef> Def;
  // The levels are read from left to right, and a leading minus turns its own level to descending.
  // Name is used twice here, by name and by number, and still counts as two of the three levels.
  ASSERT_EQ(L6->CalcIndexDefinition(u"-$Name,2,Id", true, Def), 0);
  EXPECT_EQ(Def->LevelCount, 3);
  EXPECT_TRUE(Def->IsVarSize);
  EXPECT_TRUE(Def->IsUnique);
  EXPECT_TRUE(Def->Items[0].Descending);
  EXPECT_EQ(Def->Items[1].FieldNo, 2);  // a number names a column
  EXPECT_EQ(Def->Size(), CalcIndexInfoSize(*Def, 6));
  EXPECT_TRUE(L6->CheckIndexDefinition(*Def));
  // A level-6 definition of variable size does not fit a level-5 relation.
  auto L5 = Make(5);
  // Cleared so that the 117 read below can come from this check alone.
  FServices.ClearLastError();
  EXPECT_FALSE(L5->CheckIndexDefinition(*Def));
  EXPECT_EQ(FServices.LastErrorCode(), 117);
  std::unique_ptr<TDozSortDef> Fixed;
  // When level 5 works out a definition of its own, the entries are of fixed size, and the same
  // relation accepts it.
  ASSERT_EQ(L5->CalcIndexDefinition(u"Name,Id", false, Fixed), 0);
  EXPECT_FALSE(Fixed->IsVarSize);
  EXPECT_TRUE(L5->CheckIndexDefinition(*Fixed));
}

TEST_F(RelationFields, MissingColumnCountsItsLevel) {
  auto R = Make(6);
  TDozSortDef Def(u"ix", u"Id,Nope,Born", false, false);
  // All three names count as levels though the second matches no column. A definition is therefore
  // left partly filled when the call fails, and must not be used as it stands.
  EXPECT_EQ(R->CalcIndexDefinition(Def), -98);
  EXPECT_EQ(Def.LevelCount, 3);
  EXPECT_EQ(Def.Size(), 4);  // not computed
}

TEST_F(RelationFields, TooManyLevelsAtLevel3) {
  auto R = Make(3);
  TDozSortDef Def(u"ix", u"1,1,1,1,1,1,1,1,1,1,1", false, false);
  // Eleven levels against the level-3 limit of 10: the call fails, and the count stays at the
  // limit.
  EXPECT_EQ(R->CalcIndexDefinition(Def), -61);
  EXPECT_EQ(Def.LevelCount, 10);
}

TEST_F(RelationFields, CheckRefusesMismatchedLevels) {
  auto R = Make(6);
  TDozSortDef Def(u"ix");
  Def.LevelCount = 1;
  // The values are the kind, the column number, the size and the direction. The kind must be that
  // of the column, so an integer level over the date column is refused.
  Def.Items[0] = TDozSortLevel{kColumnTypeInteger, 3, 5, false};  // column 3 is a date
  EXPECT_FALSE(R->CheckIndexDefinition(Def));
  EXPECT_EQ(FServices.LastErrorCode(), 98);
  // The relation has nine columns, so number 12 names none of them.
  Def.Items[0] = TDozSortLevel{kColumnTypeInteger, 12, 5, false};
  EXPECT_FALSE(R->CheckIndexDefinition(Def));
  Def.Items[0] = TDozSortLevel{kColumnTypeString, 2, 10, false};  // a prefix is fine
  // A size set by hand must follow the levels set by hand. Without this line the entry size would
  // be wrong as well, and the check below could fail for that reason.
  Def.SetSize(CalcIndexInfoSize(Def, 6));
  EXPECT_TRUE(R->CheckIndexDefinition(Def));
  // A level longer than its column, or an entry size that does not match the levels, would let
  // a key run past its buffers.
  Def.Items[0] = TDozSortLevel{kColumnTypeString, 2, 200, false};
  // The size is made to match again, so that the refusal can come from nothing but the overlong
  // level: 200 against a column of 30 characters.
  Def.SetSize(CalcIndexInfoSize(Def, 6));
  EXPECT_FALSE(R->CheckIndexDefinition(Def));
  Def.Items[0] = TDozSortLevel{kColumnTypeString, 2, 10, false};
  Def.SetSize(8);
  EXPECT_FALSE(R->CheckIndexDefinition(Def));
  EXPECT_EQ(FServices.LastErrorCode(), 98);
}

TEST_F(RelationFields, CalculatedDefinitionPreparesAndUnprepares) {
  auto R = Make(6);
  const TDozColumnDef* Id = R->GetColumnDef(1);
  // The factory gives its calculation away, so the address of its call record is put here for the
  // checks at the end. It may be read only while the calculation lives.
  auto Calls = std::make_shared<const doubles::TExpressionCalls*>();
  FServices.SetOnCreateCalculation([&](TDozExpressionSyntax, const String& Source) {
    auto C = std::make_unique<doubles::TColumnCopyCalculation>(
        Source, doubles::TColumnAt{Id->Position, Id->DataType});
    *Calls = &C->Calls();
    return std::unique_ptr<TDozCalculation>(std::move(C));
  });
  std::unique_ptr<TDozSortDef> Def;
  ASSERT_EQ(R->CalcIndexDefinition(u"(Id + 0)", false, Def), 0);
  EXPECT_TRUE(Def->IsCalculated);
  EXPECT_EQ(Def->LevelCount, 1);
  // Kind and size of the single level come from the type of the expression's result. The double
  // copies the column Id, so they must equal that column's.
  EXPECT_EQ(Def->Items[0].Kind, kColumnTypeInteger);
  EXPECT_EQ(Def->Items[0].Size, Id->DataType->DataSize());
  // The expression is prepared to learn its type and has to be released again before the
  // definition is handed out.
  EXPECT_EQ((**Calls).Calls.back(), "Unprepare");
  EXPECT_EQ((**Calls).Misuses, 0);
}

// ---- keys ----

TEST_F(RelationFields, KeysOrderByLevelsThenRecordNumber) {
  auto R = Make(6);
  std::unique_ptr<TDozSortDef> Def;
  ASSERT_EQ(R->CalcIndexDefinition(u"-Name,Id", false, Def), 0);
  // Makes the index entry of a record with this name and id. A null pointer for Name means a null
  // field; the empty text passed along with it just avoids making a text from a null pointer.
  auto KeyOf = [&](const char* Name, int32_t Id, int32_t RecNo) {
    auto Info = std::make_unique<TDozLongIndexInfo>();
    // The buffer serves for one key after another, so what the last one left in it must go first.
    std::fill(FRec.begin(), FRec.end(), 0);
    R->SetAnsiString(Rec(), 2, Name != nullptr ? Name : "", Name == nullptr);
    R->SetInt32(Rec(), 1, Id, false);
    EXPECT_GT(R->CalcIndexInfo(Rec(), *Def, RecNo, *Info), 0);
    return Info;
  };
  // As name, id and record number the keys are A (b, 1, 5), B (a, 1, 1), C (b, 2, 2), D (b, 1, 9)
  // and N (null, 1, 3).
  auto A = KeyOf("b", 1, 5), B = KeyOf("a", 1, 1), C = KeyOf("b", 2, 2), D = KeyOf("b", 1, 9),
       N = KeyOf(nullptr, 1, 3);
  bool Unique = true;
  EXPECT_TRUE(R->IndexLess(*A, *B, 0, Unique, *Def));  // descending name
  EXPECT_TRUE(R->IndexLess(*A, *C, 0, Unique, *Def));  // then ascending id
  // The flag stays set while keys differ and is cleared by a pair with equal keys, so it has to be
  // true before the comparisons it is to report on.
  EXPECT_TRUE(Unique);
  EXPECT_TRUE(R->IndexLess(*A, *D, 0, Unique, *Def));  // equal keys by record number
  EXPECT_FALSE(Unique);
  // A null name orders first ascending, so last under a descending level.
  EXPECT_TRUE(R->IndexLess(*B, *N, 0, Unique, *Def));
  // A and C agree in Name and differ in Id, the second level, so the levels count from zero here.
  EXPECT_EQ(R->FindSortKeyDiff(*A, *C, *Def), 1);
  EXPECT_TRUE(R->IsSameIndexKey(*A, *D, *Def));
  // The record number takes no part in this comparison either: A is record 5 and D record 9.
  EXPECT_TRUE(R->IsSameIndexInfo(*A, *D, *Def));
}

TEST(RelationKeys, NullFlagsByLevel) {
  // At level 6 the flag is the first byte, and 0 means null. The null part holds a 9 where the
  // other holds a 1 and still orders first, so the bytes behind a null flag do not count.
  const uint8_t Null6[] = {0, 9, 0, 0, 0}, Val6[] = {1, 1, 0, 0, 0};
  EXPECT_LT(TDozRelation::CompareFields(Null6, Val6, kColumnTypeInteger, 5, 5, 5, true, 6, 512, 0),
            0);
  // At level 5 the flag is the last of the five bytes, behind the four of the number. Again the
  // null part has the greater number and comes first.
  const uint8_t Null5[] = {9, 0, 0, 0, 0}, Val5[] = {1, 0, 0, 0, 1};
  EXPECT_LT(TDozRelation::CompareFields(Null5, Val5, kColumnTypeInteger, 5, 5, 5, true, 5, 512, 0),
            0);
  // Both hold the number 7, so the last byte alone decides at level 3.
  const uint8_t Flag0[] = {7, 0, 0, 0, 0}, Flag1[] = {7, 0, 0, 0, 1};
  EXPECT_LT(TDozRelation::CompareFields(Flag0, Flag1, kColumnTypeInteger, 5, 5, 5, true, 3, 512, 0),
            0);
  const uint8_t Guid1[16] = {1}, Guid2[16] = {2};
  EXPECT_LT(
      TDozRelation::CompareFields(Guid1, Guid2, kColumnTypeGuid, 16, 16, 16, false, 6, 512, 0), 0);
}

// Wide-text key parts compare as the collation compares their characters, whatever their
// length (short ones are read without allocating, long ones otherwise), at any address, and
// with prefixes that claim more characters than the part holds.
TEST(RelationKeys, WideTextPartsCompareAsTheCollation) {
  // A fixed seed gives the same texts on each run, so a round number in a failure message can be
  // reproduced.
  std::mt19937 random(4711);
  const std::u16string letters = u"aAbBzZ09 ^őŐűŰéÉß\u2013";
  for (int round = 0; round < 3000; ++round) {
    std::u16string text[2];
    // About one round in three starts with 250 to 269 shared characters, the others with 0 to 7,
    // so that both ways of reading occur. The two texts can differ only in the tails of up to four
    // letters added below.
    const size_t common = random() % 3 == 0 ? 250 + random() % 20 : random() % 8;
    for (size_t i = 0; i < common; ++i) text[0] += letters[random() % letters.size()];
    text[1] = text[0];
    for (auto& t : text)
      for (size_t n = random() % 5; n > 0; --n) t += letters[random() % letters.size()];
    // Each part: null flag 1, a 16-bit count, the characters; placed at an odd address.
    std::vector<uint8_t> part[2];
    for (int k = 0; k < 2; ++k) {
      // The first byte is padding that makes the address odd. A text of 3 characters takes 1 + 1 +
      // 2 + 6 = 10 bytes, and the part size passed on is 9, without the padding.
      part[k].assign(1 + 1 + 2 + 2 * text[k].size(), 0);
      part[k][1] = 1;
      TdwMemory::WriteWPWideString(part[k].data(), 2, text[k], -1);
    }
    // Sometimes the count claims more than the part holds: the part's size bounds it.
    if (random() % 4 == 0) TdwMemory::WriteUInt16(part[0].data(), 2, 60000);
    const auto size0 = static_cast<int32_t>(part[0].size() - 1);
    const auto size1 = static_cast<int32_t>(part[1].size() - 1);
    for (TStrCmpOptions options : {TStrCmpOptions(0), TStrCmpOptions(scoCaseSensitive)}) {
      const int actual =
          TDozRelation::CompareFields(part[0].data() + 1, part[1].data() + 1, kColumnTypeWideString,
                                      size0, size1, 4000, true, 6, kBuiltInLocaleId, options);
      // The expected order comes from the texts and their true lengths, so a count that claims too
      // much must not change the result.
      const int expected =
          CollateCompareW(text[0].data(), text[1].data(), static_cast<int32_t>(text[0].size()),
                          options, kBuiltInLocaleId, static_cast<int32_t>(text[1].size()));
      // The sign alone is compared, since the two functions need not return the same amounts.
      ASSERT_EQ(actual < 0, expected < 0) << "round " << round;
      ASSERT_EQ(actual > 0, expected > 0) << "round " << round;
    }
  }
}

TEST(RelationKeys, RecordIdAndFullTextKeys) {
  const uint8_t A[] = {0, 0, 2, 0, 0, 0}, B[] = {0, 0, 0, 0, 0, 1};
  // The keys start at byte 2 and compare as numbers with the lowest byte first: A holds 2, B has
  // its 1 in the highest byte and so holds 16,777,216. Compared byte by byte, A would come last.
  EXPECT_EQ(TDozRelation::DataFileOnCompareKeys(A, 2, B, 2), -1);
  EXPECT_EQ(TDozRelation::DataFileOnCompareKeys(A, 2, A, 2), 0);
  // "ab"+7 against "AB"+3 (letters folded), and "a" before "ab".
  const uint8_t W1[] = {2, 0, 'a', 0, 'b', 0, 7, 0, 0, 0};
  const uint8_t W2[] = {2, 0, 'A', 0, 'B', 0, 3, 0, 0, 0};
  const uint8_t W3[] = {1, 0, 'a', 0, 9, 0, 0, 0};
  // A key is a 16-bit character count, the characters and a 32-bit number. The folded letters are
  // equal here, so the numbers decide, and 7 comes after 3.
  EXPECT_EQ(TDozRelation::CompareFTKeys(W1, 0, W2, 0), 1);
  EXPECT_EQ(TDozRelation::CompareFTKeys(W3, 0, W1, 0), -1);
}

// ---- fields ----

TEST_F(RelationFields, BooleanTextIsJaOrTrueExactly) {
  auto R = Make(6);
  struct Case {
    const char* Text;
    bool Has, Value;
  } Cases[] = {{"Ja", true, true},
               {"True", true, true},
               {"true", true, false},
               {"JA", true, false},
               {"", false, false}};
  for (const Case& C : Cases) {
    ASSERT_EQ(R->SetAsStringA(Rec(), 4, C.Text, false), 0);
    // Preset to the opposite of the expected value, so that a call which leaves it alone is
    // noticed.
    bool V = !C.Value;
    EXPECT_EQ(R->GetBoolean(Rec(), 4, V), C.Has) << C.Text;
    if (C.Has) {
      EXPECT_EQ(V, C.Value) << C.Text;
    }
  }
}

TEST_F(RelationFields, DateAfterNoonMovesToNextDay) {
  auto R = Make(6);
  int32_t Date = 0;
  // A time past noon rounds up to the next day, here over the end of the year, while noon itself
  // still belongs to its own day.
  ASSERT_EQ(R->SetAsStringA(Rec(), 3, "31.12.2020 12:00:00.001", false), 0);
  ASSERT_TRUE(R->GetInt32(Rec(), 3, Date));
  EXPECT_EQ(Date, EncodePackedDate(2021, 1, 1));
  ASSERT_EQ(R->SetAsStringA(Rec(), 3, "31.12.2020 12:00:00.000", false), 0);
  ASSERT_TRUE(R->GetInt32(Rec(), 3, Date));
  EXPECT_EQ(Date, EncodePackedDate(2020, 12, 31));
  AnsiString S;
  EXPECT_EQ(R->GetAsStringA(Rec(), 3, S), 1);
  EXPECT_EQ(S, "31.12.2020");
}

TEST_F(RelationFields, TextThatIsNoNumberGives55) {
  auto R = Make(6);
  // A known value put in first shows below that a text which is refused leaves the field as it
  // was.
  R->SetInt32(Rec(), 1, 17, false);
  EXPECT_EQ(R->SetAsStringA(Rec(), 1, "abc", false), -55);
  EXPECT_EQ(FServices.LastErrorCode(), 55);
  EXPECT_EQ(FServices.LastErrorMsg(), u"Number expected");
  int32_t V = 0;
  EXPECT_TRUE(R->GetInt32(Rec(), 1, V));
  EXPECT_EQ(V, 17);
  // Integers use the session's format settings: "2,5" is two and a half.
  ASSERT_EQ(R->SetAsStringA(Rec(), 1, "2,5", false), 0);
  ASSERT_TRUE(R->GetInt32(Rec(), 1, V));
  EXPECT_EQ(V, 2);
  // Every 32-bit number is an integer's value; a number beyond them is clamped.
  const std::pair<const char*, int32_t> Whole[] = {{"-2147483648", INT32_MIN},
                                                   {"2147483647", INT32_MAX},
                                                   {"-2147483647", -2147483647},
                                                   {"3e9", INT32_MAX}};
  for (const auto& [Text, Value] : Whole) {
    ASSERT_EQ(R->SetAsStringA(Rec(), 1, Text, false), 0) << Text;
    ASSERT_TRUE(R->GetInt32(Rec(), 1, V));
    EXPECT_EQ(V, Value) << Text;
  }
}

// Byte and small integer fields refuse a number outside their range with -81, unlike the 32-bit
// integer, which clamps it. The limits themselves, 255 and -32768, must still be accepted.
TEST_F(RelationFields, OutOfRangeValuesLeaveTheFieldUnchanged) {
  auto R = Make(6);
  R->SetUInt8(Rec(), 6, 7, false);
  R->SetInt16(Rec(), 5, 9, false);
  const TDozDataType& Int = *Type(kColumnTypeInteger, true, 6);
  TDozDataValue V;
  Int.SetInteger(V, 300);
  EXPECT_EQ(R->SetValue(Rec(), 6, V, Int), -81);
  EXPECT_EQ(FServices.LastErrorCode(), 81);
  EXPECT_EQ(R->SetAsStringA(Rec(), 5, "70000", false), -81);
  EXPECT_EQ(FServices.LastErrorCode(), 81);
  uint8_t B = 0;
  int16_t S = 0;
  EXPECT_TRUE(R->GetUInt8(Rec(), 6, B));
  EXPECT_TRUE(R->GetInt16(Rec(), 5, S));
  EXPECT_EQ(B, 7);
  EXPECT_EQ(S, 9);
  Int.SetInteger(V, 255);
  EXPECT_EQ(R->SetValue(Rec(), 6, V, Int), 0);
  EXPECT_EQ(R->SetAsStringA(Rec(), 5, "-32768", false), 0);
  EXPECT_TRUE(R->GetUInt8(Rec(), 6, B));
  EXPECT_EQ(B, 255);
}

TEST_F(RelationFields, SmallAndByteNumberTextsRoundAsTheFloatReadingDoes) {
  auto R = Make(6);
  // Value counts only where Result is 0. Halves go to the even neighbour, so "2.5" gives 2 and
  // "3.5" gives 4. A number outside the range, such as "-1" for a byte, gives -81, and a text that
  // is no number, such as "12a", gives -55.
  struct Case {
    int16_t Column;  // 5 small integer, 6 byte
    const char* Text;
    int16_t Result;
    int32_t Value;
  } Cases[] = {{5, "12", 0, 12},       {5, "-7", 0, -7},         {5, "-0", 0, 0},
               {5, "007", 0, 7},       {5, "0000000012", 0, 12}, {5, "2.5", 0, 2},
               {5, "3.5", 0, 4},       {5, "1e3", 0, 1000},      {5, "-32768", 0, -32768},
               {5, "32768", -81, 0},   {5, "123456789", -81, 0}, {5, "-", -55, 0},
               {6, "255", 0, 255},     {6, "-1", -81, 0},        {6, "12a", -55, 0}};
  for (const Case& C : Cases) {
    // Both fields start at 99, which a refused text must leave in place. No case expects 99 as a
    // value, so a wrong store cannot hide behind it.
    R->SetInt16(Rec(), 5, 99, false);
    R->SetUInt8(Rec(), 6, 99, false);
    EXPECT_EQ(R->SetAsStringA(Rec(), C.Column, C.Text, false), C.Result) << C.Text;
    int16_t Small = 0;
    uint8_t Byte = 0;
    ASSERT_TRUE(R->GetInt16(Rec(), 5, Small));
    ASSERT_TRUE(R->GetUInt8(Rec(), 6, Byte));
    const int32_t Stored = C.Column == 5 ? Small : Byte;
    EXPECT_EQ(Stored, C.Result == 0 ? C.Value : 99) << C.Text;
  }
}

TEST_F(RelationFields, GenericExportOfTexts) {
  auto R = Make(6);
  R->SetBoolean(Rec(), 4, true, false);
  char Buf[64];
  int32_t Ind = -1;
  // Four bytes hold three characters and the closing zero, so "True" is cut to "Tru" and the call
  // still succeeds. The indicator is 1 for a value and 0 for a null.
  ASSERT_EQ(R->GetRecordField(Rec(), 4, gtZeroText, Buf, 4, Ind), 0);
  EXPECT_EQ(std::memcmp(Buf, "Tru\0", 4), 0);
  EXPECT_EQ(Ind, 1);
  R->SetWideString(Rec(), 7, u"őű", false);
  ASSERT_EQ(R->GetRecordField(Rec(), 7, gtZeroText, Buf, 10, Ind), 0);
  // The wide text is exported as 8-bit text, one byte for each of the two letters.
  EXPECT_EQ(std::memcmp(Buf, "\xF5\xFB\0", 3), 0);
  const TGUID G = CreateGUID();
  R->SetGuid(Rec(), 8, G, false);
  // A GUID text has 38 characters, braces included, so 39 bytes are just enough with the closing
  // zero.
  ASSERT_EQ(R->GetRecordField(Rec(), 8, gtZeroText, Buf, 39, Ind), 0);
  EXPECT_EQ(std::strlen(Buf), 38u);
  // A type that does not fit the column and a buffer too small for the type give the same answer,
  // -14.
  EXPECT_EQ(R->GetRecordField(Rec(), 8, gtInteger, Buf, 39, Ind), -14);
  EXPECT_EQ(R->GetRecordField(Rec(), 1, gtInteger, Buf, 3, Ind), -14);  // too small
  R->SetInt32(Rec(), 1, 0, true);
  ASSERT_EQ(R->GetRecordField(Rec(), 1, gtInteger, Buf, 4, Ind), 0);
  EXPECT_EQ(Ind, 0);
}

TEST_F(RelationFields, RecordIdWithoutColumn) {
  auto R = Make(6);
  int32_t Id = 0;
  // Without a record id column the call fails, but the output is still set, to the smallest 32-bit
  // number, which cannot be taken for an id.
  EXPECT_EQ(R->GetRecordId(Rec(), Id), -1);
  EXPECT_EQ(Id, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(R->SetRecordId(Rec(), 5), -1);
}

TEST_F(RelationFields, PutValueRefusesNullIntoRequiredColumn) {
  auto R = std::make_unique<TMemoryRelation>(FServices, u"T.dat", 6);
  // The columns of Make are all nullable at level 6, so this test needs a table of its own with a
  // required one.
  R->AddColumn(u"Req", Type(kColumnTypeInteger, false, 6));
  ASSERT_EQ(R->Open(false), 0);
  std::vector<uint8_t> Buf(static_cast<size_t>(R->RecordSize()));
  const TDozDataType& Null = *TDozDataType::GetNullType(6);
  TDozDataValue V;
  Null.SetNull(V);
  EXPECT_EQ(R->PutValue(Buf.data(), 1, V, Null), -47);
  EXPECT_EQ(FServices.LastErrorCode(), 47);
}

TEST_F(RelationFields, FieldSpecOfCharColumn) {
  auto R = Make(6);
  TDozFieldSpec Spec;
  R->GetFieldSpec(9, Spec);
  // A single character column is reported as a string of length 1, so a caller needs no case for
  // it.
  EXPECT_EQ(Spec.FldType, kColumnTypeString);
  EXPECT_EQ(Spec.Param, 1);
  EXPECT_EQ(Spec.No, 9);
  EXPECT_EQ(String(Spec.Name), u"Ch");
  R->GetFieldSpec(2, Spec);
  EXPECT_EQ(Spec.Param, 30);
  EXPECT_EQ(Spec.InternalPosition, R->GetFieldPos(2));
}

TEST_F(RelationFields, TextRoundTripsAndCompatibility) {
  auto R = Make(6);
  ASSERT_EQ(R->SetAsStringW(Rec(), 2, u"Árvíztűrő", false), 0);
  String W;
  EXPECT_EQ(R->GetAsStringW(Rec(), 2, W), 1);
  EXPECT_EQ(W, u"Árvíztűrő");
  // The flag makes the field null, and reading it then answers 0 where a value answers 1.
  ASSERT_EQ(R->SetAsStringA(Rec(), 2, "", true), 0);
  EXPECT_EQ(R->GetAsStringW(Rec(), 2, W), 0);
  // The order of the arguments matters: float with integer is accepted, integer with float is not,
  // and a relation column does not even go with its own kind.
  EXPECT_TRUE(TDozRelation::IsCompatibleColumnType(kColumnTypeFloat, kColumnTypeInteger));
  EXPECT_FALSE(TDozRelation::IsCompatibleColumnType(kColumnTypeInteger, kColumnTypeFloat));
  EXPECT_FALSE(TDozRelation::IsCompatibleColumnType(kColumnTypeRelation, kColumnTypeRelation));
  // A copy of the whole record is equal field by field; after one field is changed it no longer
  // is.
  std::vector<uint8_t> Other = FRec;
  EXPECT_TRUE(R->RecordFieldsEqual(Rec(), Other.data()));
  R->SetInt32(Other.data(), 1, 4, false);
  EXPECT_FALSE(R->RecordFieldsEqual(Rec(), Other.data()));
}

}  // namespace
}  // namespace doz
