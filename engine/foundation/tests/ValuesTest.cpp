// Tests of the value types: the registry and type identity, the field images values keep inline
// or in a record buffer, conversions and their errors, operator result types, integer, float and
// date/time arithmetic, comparisons and common types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/dwDateTime.h"
#include "platform/runtime/Exceptions.h"
#include "engine/foundation/tests/TypedValue.h"

namespace doz {
namespace {

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// The end of the range message, shared by the tests whose numbers in front of it differ.
const char16_t* const kBigIntRangeTail =
    u" of type BigInt exceeds the allowed range from -9223372036854775808 to 9223372036854775807";

// Looks up a type that is nullable and of level 6 unless told otherwise. A code without a type
// raises, so a wrong table entry fails its test instead of giving a null reference. The object
// belongs to the registry and lasts until the registry is stopped.
const TDozDataType& TypeOf(int16_t Code, bool Nullable = true, int16_t Level = 6) {
  const TDozDataType* T = TDozDataType::GetDataType(Code, Nullable, Level);
  if (!T) throw std::logic_error("no type for code " + std::to_string(Code));
  return *T;
}

// The code has to be one of the date and time family, since the lookup gives null for others.
const TDozDataType& DateTimeType(int16_t Code, bool Nullable, int16_t Precision, int16_t Level) {
  return *TDozDataType::GetDateTimeType(Code, Nullable, Precision, Level);
}

using foundationtest::TTypedValue;

template <class Fn>
EDozEngine CatchEngineError(Fn&& F) {
  // Hands back a copy of the error so that the caller can check code and text. An exception of
  // another kind passes through and fails the test by itself.
  try {
    F();
  } catch (const EDozEngine& E) {
    return E;
  }
  ADD_FAILURE() << "no EDozEngine raised";
  // Code 0 is none that the tests expect, so the caller's own checks fail as well and the test
  // still runs on.
  return EDozEngine::CreateMsg(0, String());
}

template <class TException, class Fn>
String CatchMessage(Fn&& F) {
  // The exception type is named by the caller, so one message test also pins the kind of exception
  // raised.
  try {
    F();
  } catch (const TException& E) {
    return E.Message();
  }
  ADD_FAILURE() << "expected exception not raised";
  return String();
}

int32_t Date(int32_t Y, int32_t M, int32_t D) {
  return EncodePackedDate(Y, M, D);
}
int32_t Ms(int32_t H, int32_t Mi, int32_t S = 0, int32_t Z = 0) {
  // Milliseconds since midnight: 23:00 is 82,800,000.
  return EncodeTimeMsChecked(H, Mi, S, Z);
}
int64_t Time(int32_t H, int32_t Mi, int32_t S = 0, int32_t Z = 0) {
  // The same moment in the units a time value holds, 100 ns each, so one millisecond is 10,000 of
  // them.
  return MsToTime(Ms(H, Mi, S, Z));
}

// ---- registry and identity

TEST(ValueTypeRegistry, SameKeyGivesSameObjectAndOtherKeysOtherObjects) {
  const TDozDataType* A = TDozDataType::GetDataType(kColumnTypeInteger, true, int16_t{6});
  // Types are compared by address throughout: one key has one object, so equal pointers mean equal
  // types. Code, nullability and level are all part of the key.
  EXPECT_EQ(TDozDataType::GetDataType(kColumnTypeInteger, true, int16_t{6}), A);
  EXPECT_NE(TDozDataType::GetDataType(kColumnTypeInteger, false, int16_t{6}), A);
  EXPECT_NE(TDozDataType::GetDataType(kColumnTypeInteger, true, int16_t{5}), A);
  // Going to the other nullability and back has to end at the very same object, not at an equal
  // copy.
  EXPECT_EQ(A->GetNullableType(false)->GetNullableType(true), A);
  EXPECT_EQ(A->GetLevelType(4)->GetLevelType(6), A);
  EXPECT_EQ(A->ColumnType(), kColumnTypeInteger);

  const TDozDataType* Null = TDozDataType::GetDataType(kColumnTypeNull, false, int16_t{6});
  ASSERT_NE(Null, nullptr);
  // The null type was asked for as not nullable and is nullable all the same, since null is the
  // one thing it stands for.
  EXPECT_TRUE(Null->Nullable());
  EXPECT_EQ(TDozDataType::GetNullType(6), Null);

  const TDozDataType* F2 = TDozDataType::GetFloatType(kColumnTypeFloat, true, 2, 6);
  // The plain lookup carries no scale and answers with the type of scale 2 here; scale 4 is
  // another type under the same code.
  EXPECT_EQ(TDozDataType::GetDataType(kColumnTypeFloat, true, int16_t{6}), F2);
  const TDozDataType* F4 = TDozDataType::GetFloatType(kColumnTypeFloat, true, 4, 6);
  EXPECT_NE(F4, F2);
  // The way through the other nullability has to carry the scale along, or F2 would come back
  // instead of F4.
  EXPECT_EQ(F4->GetNullableType(false)->GetNullableType(true), F4);

  const TDozDataType* T2 = TDozDataType::GetDateTimeType(kColumnTypeTime, true, 2, 6);
  // The precision is part of the key as well, so a time of precision 2 is not the plain time type.
  EXPECT_NE(T2, &TypeOf(kColumnTypeTime));
  EXPECT_EQ(T2->GetLevelType(5)->GetLevelType(6), T2);
}

TEST(ValueTypeRegistry, CodesWithoutTypeGiveNoneAndRegisterNothing) {
  // String and enumeration codes do have types, but through the lookups that take a size, a length
  // or the items; this one has none of these to go by.
  for (int16_t Code : {kColumnTypeString, kColumnTypeEnum, kColumnTypeWideString, int16_t{14},
                       int16_t{15}, kColumnTypeBinary, int16_t{23}, int16_t{-2}}) {
    // Counted before and after, since a lookup that fails must not leave an entry behind.
    int32_t Before = DataTypeRegistryCount();
    EXPECT_EQ(TDozDataType::GetDataType(Code, true, int16_t{6}), nullptr) << Code;
    EXPECT_EQ(DataTypeRegistryCount(), Before) << Code;
  }
  // A specialised lookup asked for a code of another family gives none as well.
  EXPECT_EQ(TDozDataType::GetDateTimeType(kColumnTypeInteger, true, 4, 6), nullptr);
}

TEST(ValueTypeRegistry, EnumerationTypesAreKeyedByTheirItems) {
  TDozEnumItems AB = {{u"A", 1}, {u"B", 2}};
  const TDozDataType* E = TDozDataType::GetEnumType(true, false, AB, 6);
  // Item names are compared without regard to case, so the folded list finds the same type.
  TDozEnumItems Folded = {{u"a", 1}, {u"b", 2}};
  EXPECT_EQ(TDozDataType::GetEnumType(true, false, Folded, 6), E);
  // Items given as text are numbered from 1 in their order, which makes A 1 and B 2 as in the list
  // above.
  EXPECT_EQ(TDozDataType::GetEnumType(true, false, u"'A','B'", u',', u'\'', 6), E);
  // The second flag is part of the key; it decides how the maximum is formed, as a later test
  // shows. Other item values make another type too, even under the same names.
  EXPECT_NE(TDozDataType::GetEnumType(true, true, AB, 6), E);
  TDozEnumItems OtherValues = {{u"A", 1}, {u"B", 3}};
  EXPECT_NE(TDozDataType::GetEnumType(true, false, OtherValues, 6), E);
  EXPECT_EQ(E->GetNullableType(false)->GetNullableType(true), E);
}

TEST(ValueTypeRegistry, StringTypesFromFieldSizesAndApproximateLengths) {
  // The cast is not checked, so this takes string and memo types alone.
  auto MaxLength = [](const TDozDataType* T) {
    return static_cast<const TDozStringType&>(*T).MaxLength();
  };
  struct SizeCase {
    int16_t Code;
    bool Nullable;
    int32_t Size, MaxLength;
  };
  // The lengths leave room for what a field holds beside its text: one byte up to 255 characters,
  // two above, and one more for the null flag. So 257 nullable is 1 + 1 + 255 and 302 nullable is
  // 1 + 2 + 299. Wide fields take two bytes a character and one character extra: 11 nullable is 1
  // + 2 * (4 + 1).
  const SizeCase Sizes[] = {
      {kColumnTypeString, false, 256, 255}, {kColumnTypeString, false, 257, 255},
      {kColumnTypeString, true, 257, 255},  {kColumnTypeString, true, 302, 299},
      {kColumnTypeWideString, true, 11, 4}, {kColumnTypeWideString, false, 12, 5}};
  for (const SizeCase& C : Sizes)
    EXPECT_EQ(MaxLength(TDozDataType::GetDataType(C.Code, C.Nullable, C.Size, int16_t{6})),
              C.MaxLength)
        << C.Code << " " << C.Size;

  // The asked length is rounded up to a step, so near lengths share one type: 1 to 10 give 10, 11
  // gives 20. The last step is the longest string, 32764.
  const std::pair<int32_t, int32_t> Approx[] = {{1, 10},    {10, 10},     {11, 20},
                                                {101, 200}, {1001, 2000}, {10001, 32764}};
  for (auto [Asked, Given] : Approx)
    EXPECT_EQ(MaxLength(TDozDataType::GetApproxStringType(kColumnTypeString, true, Asked, u"", 6)),
              Given)
        << Asked;
  // Wide characters take two bytes, so the longest wide string has half of 32764 characters.
  EXPECT_EQ(
      MaxLength(TDozDataType::GetApproxStringType(kColumnTypeWideString, true, 10001, u"", 6)),
      16382);

  // Memos are unbounded and keyed without a length; their variables are unbounded strings.
  const TDozDataType* Memo = TDozDataType::GetDataType(kColumnTypeMemo, true, int16_t{6});
  EXPECT_EQ(MaxLength(Memo), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TDozDataType::GetStringType(kColumnTypeMemo, true, 77, u"", 6), Memo);
  const TDozDataType* Variable = TDozDataType::GetVariableType(*Memo);
  EXPECT_EQ(Variable->ColumnType(), kColumnTypeString);
  EXPECT_EQ(MaxLength(Variable), std::numeric_limits<int32_t>::max());

  // A refused length registers nothing.
  int32_t Before = DataTypeRegistryCount();
  // 32765 is one more than the longest string allowed.
  EXPECT_EQ(CatchEngineError([] {
              TDozDataType::GetStringType(kColumnTypeString, true, 32765, u"", 6);
            }).Code(),
            189);
  EXPECT_EQ(DataTypeRegistryCount(), Before);
}

TEST(ValueTypeRegistry, ConcurrentLookupsAgreeOnOneObject) {
  constexpr int kThreads = 4;
  // One slot for each thread, so the threads share nothing but the registry.
  std::vector<const TDozDataType*> Seen(kThreads);
  std::vector<std::thread> Threads;
  for (int I = 0; I < kThreads; ++I)
    Threads.emplace_back([&Seen, I] {
      // Each thread asks for the same fifty scales, so their first lookups compete to register the
      // same keys. The slot keeps the last one, scale 149, which has to be one object for all.
      for (int16_t Scale = 100; Scale < 150; ++Scale)
        Seen[I] = TDozDataType::GetFloatType(kColumnTypeFloat, false, Scale, 3);
    });
  // Joining comes first, as the slots may be read once the threads that write them have ended.
  for (auto& T : Threads) T.join();
  for (int I = 1; I < kThreads; ++I) EXPECT_EQ(Seen[I], Seen[0]);
}

TEST(ValueTypeRegistry, PlainLookupsKeepTheirFirstMatchAndAgreeAcrossThreads) {
  // A key a specialised lookup registered first keeps answering the plain lookup, every time.
  const TDozDataType* F7 = TDozDataType::GetFloatType(kColumnTypeFloat, false, 7, 2);
  for (int Round = 0; Round < 3; ++Round)
    EXPECT_EQ(TDozDataType::GetDataType(kColumnTypeFloat, false, int16_t{2}), F7);
  // Threads asking for keys nobody asked for yet get one object per key.
  constexpr int kThreads = 4;
  constexpr int16_t kLevels = 5;
  const int32_t Before = DataTypeRegistryCount();
  // Each thread writes to its own inner vector, and these have their full size before the threads
  // start, so nothing moves under them.
  std::vector<std::vector<const TDozDataType*>> Seen(kThreads, std::vector<const TDozDataType*>(kLevels));
  std::vector<std::thread> Threads;
  for (int I = 0; I < kThreads; ++I)
    Threads.emplace_back([&Seen, I] {
      // The first round may have to register a key, the later ones find it, and both ways have to
      // give the same object.
      for (int Round = 0; Round < 1000; ++Round)
        for (int16_t Level = 0; Level < kLevels; ++Level)
          Seen[I][Level] = TDozDataType::GetDataType(kColumnTypeBoolean, false, Level);
    });
  for (auto& T : Threads) T.join();
  for (int I = 0; I < kThreads; ++I)
    for (int16_t Level = 0; Level < kLevels; ++Level) {
      ASSERT_NE(Seen[I][Level], nullptr);
      EXPECT_EQ(Seen[I][Level], Seen[0][Level]);
      EXPECT_EQ(Seen[I][Level]->Level(), Level);
    }
  // At most one new entry for each of the five levels, however many threads asked; fewer if a key
  // was there already. Two threads that each registered their own object would go over this.
  EXPECT_LE(DataTypeRegistryCount(), Before + kLevels);
}

TEST(ValueTypeRegistry, VariableTypesOfColumnCodes) {
  struct Case {
    int16_t Code;
    int16_t ResultCode;  // -2: none
    bool Nullable;
  };
  // The integer types widen to BigInt and an enumeration becomes a Byte that is not nullable,
  // while the other codes keep their own type. A record id and a GUID have no variable type.
  const Case Cases[] = {
      {kColumnTypeSmallInt, kColumnTypeBigInt, true},
      {kColumnTypeByte, kColumnTypeBigInt, true},
      {kColumnTypeInteger, kColumnTypeBigInt, true},
      {kColumnTypeBigInt, kColumnTypeBigInt, true},
      {kColumnTypeFloat, kColumnTypeFloat, true},
      {kColumnTypeBoolean, kColumnTypeBoolean, true},
      {kColumnTypeDate, kColumnTypeDate, true},
      {kColumnTypeTime, kColumnTypeTime, true},
      {kColumnTypeTimeStamp, kColumnTypeTimeStamp, true},
      {kColumnTypeEnum, kColumnTypeByte, false},
      {kColumnTypeRecordId, -2, false},
      {kColumnTypeGuid, -2, false},
  };
  for (const Case& C : Cases) {
    // The lookup gets just the code; nullability and level come from the lookup itself.
    const TDozDataType* T = TDozDataType::GetZuvudODDataType(C.Code);
    if (C.ResultCode == -2) {
      EXPECT_EQ(T, nullptr) << C.Code;
      continue;
    }
    ASSERT_NE(T, nullptr) << C.Code;
    EXPECT_EQ(T->ColumnType(), C.ResultCode) << C.Code;
    EXPECT_EQ(T->Nullable(), C.Nullable) << C.Code;
    EXPECT_EQ(T->Level(), 6) << C.Code;
  }
}

// ---- field images

struct ImageCase {
  const char* Name;
  const TDozDataType* Type;
  // Takes the type and the value as arguments, so the same writer fills a field in a record and a
  // value of its own.
  std::function<void(const TDozDataType&, TDozDataValue&)> Write;
  // The expected bytes of the whole field, with the null flag where the type has one.
  std::vector<uint8_t> Image;
};

const TGUID kGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
// The first three parts of the GUID are numbers and lie with their low byte first, so 0x01020304
// becomes 4, 3, 2, 1. The last eight bytes keep their order.
const std::vector<uint8_t> kGuidBytes = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};

// The first vector is taken by value and grown, so the caller's own is not changed.
std::vector<uint8_t> Concat(std::vector<uint8_t> A, const std::vector<uint8_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::vector<ImageCase> ImageCases() {
  // Gives back a writer that holds its own copy of the number, as it runs long after this call has
  // ended.
  auto SetInt = [](int64_t N) {
    return [N](const TDozDataType& T, TDozDataValue& V) { T.SetInteger(V, N); };
  };
  auto SetNull = [](const TDozDataType& T, TDozDataValue& V) { T.SetNull(V); };
  auto SetTime = [](const TDozDataType& T, TDozDataValue& V) { T.SetTime(V, Time(9, 30, 45)); };
  auto SetStamp = [](const TDozDataType& T, TDozDataValue& V) {
    T.SetTimeStamp(V, TDozTimeStamp{Date(2000, 1, 31), Ms(23, 0)});
  };
  auto SetGuid = [](const TDozDataType& T, TDozDataValue& V) { T.SetGuid(V, kGuid); };
  auto SetDouble = [](const TDozDataType& T, TDozDataValue& V) { T.SetDouble(V, 1.5); };
  // Two 32-bit numbers, low byte first. The date 0x000FA03F is 2000 * 512 + 1 * 32 + 31, so year,
  // month and day are packed in one number; the time 0x04EF6D80 is 82,800,000 milliseconds, which
  // is 23:00.
  const std::vector<uint8_t> Stamp = {0x3F, 0xA0, 0x0F, 0x00, 0x80, 0x6D, 0xEF, 0x04};
  const std::vector<uint8_t> Double15 = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  // A nullable field of level 6 has its flag byte in front, one of level 5 behind the data, and a
  // null field is all zero. Link and time stamp have no flag although nullable, so their image is
  // the same size at every nullability shown. The time of precision 2 is 0x023A, the 570 minutes
  // of 9:30, in two bytes.
  return {
      {"Integer L6", &TypeOf(kColumnTypeInteger, true, 6), SetInt(0x01020304), {1, 4, 3, 2, 1}},
      {"Integer L5", &TypeOf(kColumnTypeInteger, true, 5), SetInt(0x01020304), {4, 3, 2, 1, 1}},
      {"Integer null L6", &TypeOf(kColumnTypeInteger, true, 6), SetNull, {0, 0, 0, 0, 0}},
      {"Integer null L5", &TypeOf(kColumnTypeInteger, true, 5), SetNull, {0, 0, 0, 0, 0}},
      {"Integer not null L6",
       &TypeOf(kColumnTypeInteger, false, 6),
       SetInt(-2),
       {0xFE, 0xFF, 0xFF, 0xFF}},
      {"SmallInt L6", &TypeOf(kColumnTypeSmallInt, true, 6), SetInt(-2), {1, 0xFE, 0xFF}},
      {"Boolean L5", &TypeOf(kColumnTypeBoolean, true, 5), SetInt(1), {1, 1}},
      {"Link L6", &TypeOf(kColumnTypeLink, true, 6), SetInt(7), {7, 0, 0, 0}},
      {"Time p2 L6", &DateTimeType(kColumnTypeTime, true, 2, 6), SetTime, {1, 0x3A, 0x02}},
      {"Time p2 L5", &DateTimeType(kColumnTypeTime, true, 2, 5), SetTime, {0x3A, 0x02, 1}},
      {"Time p2 null L6", &DateTimeType(kColumnTypeTime, true, 2, 6), SetNull, {0, 0, 0}},
      {"TimeStamp L6", &TypeOf(kColumnTypeTimeStamp, true, 6), SetStamp, Stamp},
      {"TimeStamp L5", &TypeOf(kColumnTypeTimeStamp, true, 5), SetStamp, Stamp},
      {"TimeStamp null L6", &TypeOf(kColumnTypeTimeStamp, true, 6), SetNull,
       std::vector<uint8_t>(8, 0)},
      {"Guid L6", &TypeOf(kColumnTypeGuid, true, 6), SetGuid, Concat({1}, kGuidBytes)},
      {"Guid L5", &TypeOf(kColumnTypeGuid, true, 5), SetGuid, Concat(kGuidBytes, {1})},
      {"Guid not null L6", &TypeOf(kColumnTypeGuid, false, 6), SetGuid, kGuidBytes},
      {"Float L6", &TypeOf(kColumnTypeFloat, true, 6), SetDouble, Concat({1}, Double15)},
      {"Float L5", &TypeOf(kColumnTypeFloat, true, 5), SetDouble, Concat(Double15, {1})},
  };
}

TEST(ValueImages, InlineAndReferencedImagesAreTheRecordFieldLayout) {
  for (const ImageCase& C : ImageCases()) {
    SCOPED_TRACE(C.Name);
    const TDozDataType& T = *C.Type;
    // The size of a type counts the flag byte, so it has to match the whole image.
    ASSERT_EQ(T.DataSize(), static_cast<int16_t>(C.Image.size()));
    // Through a reference into a zeroed field between two guard bytes.
    std::vector<uint8_t> Record(C.Image.size() + 2, 0);
    // Neither value is written by the cases next to the field, so a write one byte too far on
    // either side shows.
    Record.front() = Record.back() = 0xA5;
    TDozDataValue Ref;
    // The value now stands for the bytes in the record and writes go there, so the record has to
    // live as long as the value is used.
    T.SetReference(Ref, Record.data() + 1);
    C.Write(T, Ref);
    EXPECT_EQ(std::vector<uint8_t>(Record.begin() + 1, Record.end() - 1), C.Image);
    EXPECT_EQ(Record.front(), 0xA5);
    EXPECT_EQ(Record.back(), 0xA5);
    EXPECT_TRUE(T.IsReference(Ref));
    // Inline: the same bytes in the value itself.
    TTypedValue Inline(T);
    C.Write(T, Inline.V);
    EXPECT_FALSE(T.IsReference(Inline.V));
    EXPECT_EQ(std::vector<uint8_t>(Inline.V.Image, Inline.V.Image + C.Image.size()), C.Image);
    // Null has to read the same from the record as from the value itself, although both are
    // reached in different ways.
    EXPECT_EQ(T.IsNull(Ref), T.IsNull(Inline.V));
  }
}

// A field written by someone else: only the flag byte at its layout position decides null, never
// the data bytes nor the byte at the other end of the field.
TEST(ValueImages, NullIsReadFromTheFlagByteOfTheLevelsLayout) {
  struct Case {
    const char* Name;
    const TDozDataType* Type;
    std::vector<uint8_t> Field;
    bool IsNull;
  };
  // Data and flag contradict each other on purpose: null fields hold data other than zero and
  // fields with a value are all zero beside the flag. Level 5 integer {4, 3, 2, 1, 0} is null by
  // its last byte; read by the rule of level 6, its first byte 4 would make it a value.
  const Case Cases[] = {
      {"Integer L6 flag 0", &TypeOf(kColumnTypeInteger, true, 6), {0, 4, 3, 2, 1}, true},
      {"Integer L6 flag 1", &TypeOf(kColumnTypeInteger, true, 6), {1, 0, 0, 0, 0}, false},
      {"Integer L5 flag 0", &TypeOf(kColumnTypeInteger, true, 5), {4, 3, 2, 1, 0}, true},
      {"Integer L5 flag 1", &TypeOf(kColumnTypeInteger, true, 5), {0, 0, 0, 0, 1}, false},
      {"Float L6 flag 0", &TypeOf(kColumnTypeFloat, true, 6), {0, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"Float L5 flag 1", &TypeOf(kColumnTypeFloat, true, 5), {0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
      {"Guid L6 flag 1", &TypeOf(kColumnTypeGuid, true, 6), Concat({1}, std::vector<uint8_t>(16)),
       false},
      {"Guid L5 flag 0", &TypeOf(kColumnTypeGuid, true, 5), Concat(kGuidBytes, {0}), true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(C.Type->DataSize(), static_cast<int16_t>(C.Field.size()));
    // A copy, because the reference needs bytes that may be written and the case is constant.
    std::vector<uint8_t> Record = C.Field;
    TDozDataValue Ref;
    C.Type->SetReference(Ref, Record.data());
    EXPECT_EQ(C.Type->IsNull(Ref), C.IsNull);
    // The check on a bare record field has to agree with the one through a value, since both read
    // the same records.
    EXPECT_EQ(IsFieldNull(Record.data(), C.Type->ColumnType(), 0, C.Type->DataSize(), true,
                          C.Type->Level()),
              C.IsNull);
  }
}

TEST(ValueImages, TimeOfPrecisionTwoKeepsWholeMinutes) {
  const TDozDataType& T = DateTimeType(kColumnTypeTime, true, 2, 6);
  TTypedValue V(T);
  // 9:30:45 is held as 570 minutes; the seconds are dropped and not rounded up to 9:31.
  T.SetTime(V.V, Time(9, 30, 45));
  EXPECT_EQ(T.GetTime(V.V), Time(9, 30));
  String S;
  T.ConvertToString(V.V, S);
  EXPECT_EQ(S, u"09:30");
}

// ---- errors with their texts

TEST(ValueErrors, RangeAndNullErrorsCarryTheirArguments) {
  struct Case {
    const char* Name;
    // Builds its own values, so no case sees what another left behind.
    std::function<void()> Run;
    int16_t Code;
    String Message;
  };
  // Code 81 is a value out of range, 47 a null where none is allowed and 44 a pair of types that
  // do not convert. The texts name the type, and the range errors the value and both bounds.
  const Case Cases[] = {
      {"Byte 300",
       [] {
         TTypedValue V(TypeOf(kColumnTypeByte));
         V.Type.SetInteger(V.V, 300);
       },
       81, u"Value 300 of type Byte exceeds the allowed range from 0 to 255"},
      {"negative record id",
       [] {
         TTypedValue V(TypeOf(kColumnTypeRecordId, false));
         V.Type.SetInteger(V.V, -1);
       },
       81, u"Value -1 of type RecordId exceeds the allowed range from 0 to 2147483647"},
      {"null into a non-nullable Integer",
       [] {
         TTypedValue V(TypeOf(kColumnTypeInteger, false));
         V.Type.SetNull(V.V);
       },
       47, u"\"Integer\" does not accept NULL values"},
      {"null into a non-nullable GUID",
       [] {
         TTypedValue V(TypeOf(kColumnTypeGuid, false));
         V.Type.SetNull(V.V);
       },
       47, u"\"Guid\" does not accept NULL values"},
      {"GUID as a double",
       [] {
         TTypedValue V(TypeOf(kColumnTypeGuid));
         V.Type.SetGuid(V.V, kGuid);
         (void)V.Type.GetDouble(V.V);
       },
       44, u"Type mismatch: Guid->Double"},
      {"GUID to Integer",
       [] {
         TTypedValue G(TypeOf(kColumnTypeGuid));
         G.Type.SetGuid(G.V, kGuid);
         TTypedValue I(TypeOf(kColumnTypeInteger));
         // The last argument asks for an explicit conversion, and even that does not turn a GUID
         // into a number.
         TDozDataType::Convert(G.V, I.V, G.Type, I.Type, true);
       },
       44, u"Type mismatch: Guid->Integer"},
      {"text that is no GUID",
       [] {
         TTypedValue G(TypeOf(kColumnTypeGuid));
         // Text that does not read as a GUID is reported as a type mismatch, not as a conversion
         // error as for numbers and dates.
         G.Type.ConvertFromString(G.V, u"{1234}");
       },
       44, u"Type mismatch: String->Guid"},
      {"Boolean from \"yes\"",
       [] {
         TTypedValue B(TypeOf(kColumnTypeBoolean));
         B.Type.ConvertFromString(B.V, u"yes");
       },
       81, EngineMessage(81)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EDozEngine E = CatchEngineError(C.Run);
    EXPECT_EQ(E.Code(), C.Code);
    EXPECT_EQ(E.Message(), C.Message);
  }
}

TEST(ValueErrors, AFailedRangeCheckLeavesTheValueAsItWas) {
  TTypedValue V(TypeOf(kColumnTypeSmallInt));
  V.Type.SetInteger(V.V, 12);
  // 40000 is above the 32767 of a SmallInt. The check has to come before the write, or the old 12
  // would be lost.
  CatchEngineError([&] { V.Type.SetInteger(V.V, 40000); });
  EXPECT_EQ(V.Type.GetInteger(V.V), 12);
}

TEST(ValueErrors, KindsATypeDoesNotHoldRaiseThePlatformException) {
  const TDozDataType& G = TypeOf(kColumnTypeGuid);
  TTypedValue V(G);
  // A kind the type cannot hold at all raises the plain exception with a text and no engine code,
  // unlike a value or conversion that is refused.
  EXPECT_EQ(CatchMessage<Exception>([&] { G.SetInteger(V.V, 1); }), u"Cannot assign integer.");
  EXPECT_EQ(CatchMessage<Exception>([&] { (void)G.GetDate(V.V); }), u"Is not a date.");
  EXPECT_EQ(CatchMessage<Exception>([&] { (void)G.GetAnsiString(V.V); }),
            u"Is not an ANSI string.");
  EXPECT_EQ(
      CatchMessage<Exception>([&] { TDozDataType::Calculate(dboPlus, V.V, V.V, V.V, G, G, G); }),
      u"Cannot perform this operation on these data types.");
}

// ---- integer arithmetic

TEST(IntegerArithmetic, ResultsOutsideTheBigIntRangeRaiseOverflow) {
  const TDozDataType& Big = TypeOf(kColumnTypeBigInt);
  struct Case {
    TDozDataBinaryOperator Op;
    int64_t A, B;
    const char16_t* Value;
  };
  // The message shows the true result even where 64 bits cannot hold it: 2^62 times 4 is 2^64,
  // 18446744073709551616.
  const Case Cases[] = {
      {dboPlus, kInt64Max, 1, u"9223372036854775808"},
      {dboMinus, kInt64Min, 1, u"-9223372036854775809"},
      {dboMultiply, int64_t{1} << 62, 4, u"18446744073709551616"},
      {dboDiv, kInt64Min, -1, u"9223372036854775808"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.A << " op " << int(C.Op) << " " << C.B);
    TTypedValue A(Big), B(Big), R(Big);
    Big.SetInteger(A.V, C.A);
    Big.SetInteger(B.V, C.B);
    const TDozDataType* ResultType = TDozDataType::GetResultDataType(C.Op, Big, Big);
    // There is no wider integer type to move to, so BigInt stays BigInt and a result that does not
    // fit has to raise.
    ASSERT_EQ(ResultType, &Big);
    EDozEngine E =
        CatchEngineError([&] { TDozDataType::Calculate(C.Op, A.V, B.V, R.V, Big, Big, Big); });
    EXPECT_EQ(E.Code(), 81);
    EXPECT_EQ(E.Message(), String(u"Value ") + C.Value + kBigIntRangeTail);
    // The result was not touched: it is as empty as it was before the call.
    EXPECT_TRUE(TDozDataType::IsEmpty(R.V));
  }
  // The remainder of the smallest number by -1 is defined (0), and so is its negation's failure.
  TTypedValue A(Big), B(Big), R(Big);
  Big.SetInteger(A.V, kInt64Min);
  Big.SetInteger(B.V, -1);
  // In C++ this remainder is undefined, because the quotient 2^63 does not fit, so it cannot be
  // left to the operator alone.
  TDozDataType::Calculate(dboMod, A.V, B.V, R.V, Big, Big, Big);
  EXPECT_EQ(Big.GetInteger(R.V), 0);
  // Negating the smallest number would give 2^63, one more than the largest BigInt.
  EXPECT_EQ(CatchEngineError([&] { Big.CalculateWith(duoMinus, R.V, A.V, Big); }).Code(), 81);
}

TEST(IntegerArithmetic, DivisionOrModuloByZeroRaisesDivisionByZero) {
  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  for (TDozDataBinaryOperator Op : {dboDivide, dboDiv, dboMod}) {
    SCOPED_TRACE(int(Op));
    TTypedValue A(I), Z(I);
    I.SetInteger(A.V, 7);
    I.SetInteger(Z.V, 0);
    // The result type depends on the operator, Float for the plain division and Integer for the
    // other two, so the result value is made from the type looked up.
    const TDozDataType* RT = TDozDataType::GetResultDataType(Op, I, I);
    ASSERT_NE(RT, nullptr);
    TTypedValue R(*RT);
    EDozEngine E = CatchEngineError([&] { TDozDataType::Calculate(Op, A.V, Z.V, R.V, I, I, *RT); });
    EXPECT_EQ(E.Code(), 178);
    EXPECT_EQ(E.Message(), u"Division by zero");
  }
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  TTypedValue A(F), Z(F), R(F);
  F.SetDouble(A.V, 1.0);
  // Floats raise as well, where the bare division would give infinity.
  F.SetDouble(Z.V, 0.0);
  EXPECT_EQ(
      CatchEngineError([&] { TDozDataType::Calculate(dboDivide, A.V, Z.V, R.V, F, F, F); }).Code(),
      178);
}

TEST(IntegerArithmetic, ResultTypesOfOperators) {
  struct Case {
    TDozDataBinaryOperator Op;
    int16_t Code1, Code2;
    int16_t Result;  // -2: none
  };
  // A sum takes the next wider type so that it fits: two Bytes reach 510, which needs a SmallInt.
  // Dates and times have to come first, so Integer plus Date has no type, and a date with a
  // fraction of days becomes a time stamp. Null with an integer gives null.
  const Case Cases[] = {
      {dboPlus, kColumnTypeByte, kColumnTypeByte, kColumnTypeSmallInt},
      {dboPlus, kColumnTypeSmallInt, kColumnTypeByte, kColumnTypeInteger},
      {dboPlus, kColumnTypeByte, kColumnTypeSmallInt, kColumnTypeInteger},
      {dboMinus, kColumnTypeInteger, kColumnTypeSmallInt, kColumnTypeBigInt},
      {dboMultiply, kColumnTypeSmallInt, kColumnTypeSmallInt, kColumnTypeInteger},
      {dboMultiply, kColumnTypeInteger, kColumnTypeByte, kColumnTypeBigInt},
      {dboDivide, kColumnTypeInteger, kColumnTypeInteger, kColumnTypeFloat},
      {dboDiv, kColumnTypeInteger, kColumnTypeInteger, kColumnTypeInteger},
      {dboMod, kColumnTypeByte, kColumnTypeByte, kColumnTypeByte},
      {dboAnd, kColumnTypeBigInt, kColumnTypeInteger, kColumnTypeBigInt},
      {dboPlus, kColumnTypeBoolean, kColumnTypeBoolean, -2},
      {dboPlus, kColumnTypeInteger, kColumnTypeFloat, kColumnTypeFloat},
      {dboDivide, kColumnTypeFloat, kColumnTypeSmallInt, kColumnTypeFloat},
      {dboDiv, kColumnTypeFloat, kColumnTypeInteger, -2},
      {dboPlus, kColumnTypeDate, kColumnTypeInteger, kColumnTypeDate},
      {dboPlus, kColumnTypeDate, kColumnTypeFloat, kColumnTypeTimeStamp},
      {dboMinus, kColumnTypeDate, kColumnTypeDate, kColumnTypeInteger},
      {dboMinus, kColumnTypeTimeStamp, kColumnTypeDate, kColumnTypeFloat},
      {dboMinus, kColumnTypeTime, kColumnTypeTime, kColumnTypeFloat},
      {dboPlus, kColumnTypeTime, kColumnTypeFloat, kColumnTypeTime},
      {dboPlus, kColumnTypeInteger, kColumnTypeDate, -2},
      {dboMultiply, kColumnTypeDate, kColumnTypeInteger, -2},
      {dboPlus, kColumnTypeNull, kColumnTypeInteger, kColumnTypeNull},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Code1 << " op " << int(C.Op) << " " << C.Code2);
    const TDozDataType* RT =
        TDozDataType::GetResultDataType(C.Op, TypeOf(C.Code1), TypeOf(C.Code2));
    if (C.Result == -2) {
      EXPECT_EQ(RT, nullptr);
      continue;
    }
    ASSERT_NE(RT, nullptr);
    EXPECT_EQ(RT->ColumnType(), C.Result);
  }
  // An integer result is nullable when either operand is.
  EXPECT_TRUE(TDozDataType::GetResultDataType(dboPlus, TypeOf(kColumnTypeSmallInt, false),
                                              TypeOf(kColumnTypeByte, true))
                  ->Nullable());
  EXPECT_FALSE(TDozDataType::GetResultDataType(dboPlus, TypeOf(kColumnTypeSmallInt, false),
                                               TypeOf(kColumnTypeByte, false))
                   ->Nullable());
  // The negative of a Byte goes down to -255, which a Byte cannot hold.
  EXPECT_EQ(TypeOf(kColumnTypeByte).GetResultDataType(duoMinus)->ColumnType(), kColumnTypeSmallInt);
}

TEST(IntegerArithmetic, QuotientsRemaindersAndTheFloatDivision) {
  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  // The operands are made anew for each call; the result value carries its type and so decides
  // what is written.
  auto Calc = [&](TDozDataBinaryOperator Op, int64_t A, int64_t B, TTypedValue& R) {
    TTypedValue VA(I), VB(I);
    I.SetInteger(VA.V, A);
    I.SetInteger(VB.V, B);
    TDozDataType::Calculate(Op, VA.V, VB.V, R.V, I, I, R.Type);
  };
  TTypedValue Div(TypeOf(kColumnTypeInteger)), Mod(TypeOf(kColumnTypeInteger));
  TTypedValue Quot(TypeOf(kColumnTypeFloat));
  Calc(dboDiv, 7, 2, Div);
  // The remainder takes the sign of the first operand: -7 is -3 * 2 - 1.
  Calc(dboMod, -7, 2, Mod);
  Calc(dboDivide, 7, 2, Quot);
  EXPECT_EQ(Div.Type.GetInteger(Div.V), 3);
  EXPECT_EQ(Mod.Type.GetInteger(Mod.V), -1);
  EXPECT_EQ(Quot.Type.GetDouble(Quot.V), 3.5);
  // A null operand makes the result null.
  TTypedValue N(I), A(I), R(I);
  I.SetNull(N.V);
  I.SetInteger(A.V, 1);
  // Null in one operand is enough; the result is null and no error is raised.
  TDozDataType::Calculate(dboPlus, A.V, N.V, R.V, I, I, I);
  EXPECT_TRUE(I.IsNull(R.V));
}

// ---- conversions

TEST(ValueConversions, FloatsRoundHalfToEvenIntoIntegers) {
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  // A tie goes to the even neighbour, 2.5 to 2 and 3.5 to 4; all else goes to the nearest.
  const std::pair<double, int64_t> Cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {-0.6, -1}};
  for (auto [X, N] : Cases) {
    TTypedValue From(F), To(I);
    F.SetDouble(From.V, X);
    // Implicitly: Convert asks the float type, which accepts any number as the other side.
    TDozDataType::Convert(From.V, To.V, F, I, false);
    EXPECT_EQ(I.GetInteger(To.V), N) << X;
  }
}

TEST(ValueConversions, FloatsThatAreNoIntegerRaiseOverflow) {
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  const TDozDataType& Big = TypeOf(kColumnTypeBigInt);
  // 9.3e18 is just above 2^63, about 9.22e18, so the range has to be tested on the float before it
  // is cast.
  const double Cases[] = {HUGE_VAL, -HUGE_VAL, 9.3e18, -1e300};
  for (double X : Cases) {
    TTypedValue From(F), To(Big);
    F.SetDouble(From.V, X);
    EDozEngine E = CatchEngineError([&] { TDozDataType::Convert(From.V, To.V, F, Big, true); });
    EXPECT_EQ(E.Code(), 81) << X;
    // The number in front depends on how the float is written, so just the end of the message is
    // compared.
    EXPECT_TRUE(E.Message().ends_with(kBigIntRangeTail)) << X;
  }
  // -2^63 itself is the smallest BigInt.
  TTypedValue From(F), To(Big);
  // A power of two is exact as a double, so the lower bound itself has to pass a check that
  // refuses what lies below.
  F.SetDouble(From.V, -9223372036854775808.0);
  TDozDataType::Convert(From.V, To.V, F, Big, true);
  EXPECT_EQ(Big.GetInteger(To.V), kInt64Min);
}

TEST(ValueConversions, IntegersAreCutToTheTargetWidth) {
  const TDozDataType& Big = TypeOf(kColumnTypeBigInt);
  struct Case {
    int16_t To;
    int64_t From, Result;
  };
  // A conversion between integers keeps the low bits where setting a value would raise: 70000 -
  // 65536 is 4464, 257 - 256 is 1, and 2^32 + 5 leaves 5. A Boolean turns any number but 0 into 1,
  // so 42 is not cut to its low bit.
  const Case Cases[] = {
      {kColumnTypeSmallInt, 70000, 4464},
      {kColumnTypeByte, 257, 1},
      {kColumnTypeBoolean, 42, 1},
      {kColumnTypeInteger, (int64_t{1} << 32) + 5, 5},
  };
  for (const Case& C : Cases) {
    const TDozDataType& To = TypeOf(C.To);
    TTypedValue From(Big), Result(To);
    Big.SetInteger(From.V, C.From);
    TDozDataType::Convert(From.V, Result.V, Big, To, true);
    EXPECT_EQ(To.GetInteger(Result.V), C.Result) << C.From;
  }
}

TEST(ValueConversions, ConvertingInPlaceTakesTheNewType) {
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  const TDozDataType& S = TypeOf(kColumnTypeSmallInt);
  TTypedValue V(S);
  // The float type writes into the value, which makes it a float whatever type it was declared
  // with.
  F.SetDouble(V.V, 41.7);
  // Source and target are the same value, so the number has to be read before it is overwritten.
  // Afterwards it is a SmallInt again, the type that releases it at the end.
  TDozDataType::Convert(V.V, F, S, true);
  EXPECT_EQ(V.V.ColumnType, kColumnTypeSmallInt);
  EXPECT_EQ(S.GetInteger(V.V), 42);
}

TEST(ValueConversions, BooleansAndIntegersFromText) {
  const TDozDataType& B = TypeOf(kColumnTypeBoolean);
  TTypedValue V(B);
  // Case does not matter on reading, while writing gives one fixed form.
  B.ConvertFromString(V.V, u"tRUE");
  EXPECT_EQ(B.GetInteger(V.V), 1);
  String S;
  B.ConvertToString(V.V, S);
  EXPECT_EQ(S, u"True");
  // Empty text becomes null for a nullable type, not false.
  B.ConvertFromString(V.V, u"");
  EXPECT_TRUE(B.IsNull(V.V));

  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  TTypedValue N(I);
  I.ConvertFromString(N.V, u"-123");
  I.ConvertToString(N.V, S);
  EXPECT_EQ(S, u"-123");
  // Text that is no number is a conversion error; a number too large for the type, such as
  // 3000000000, is the range error 81.
  EXPECT_THROW(I.ConvertFromString(N.V, u"12x"), EConvertError);
  EXPECT_EQ(CatchEngineError([&] { I.ConvertFromString(N.V, u"3000000000"); }).Code(), 81);
}

TEST(ValueConversions, FloatText) {
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  TTypedValue V(F);
  F.ConvertFromString(V.V, u"0.25");
  String S;
  F.ConvertToString(V.V, S);
  EXPECT_EQ(S, u"0.25");
  // The comma is refused here as well, with the message of the number reader passed on unchanged.
  EXPECT_EQ(CatchMessage<EConvertError>([&] { F.ConvertFromString(V.V, u"1,5"); }),
            u"Invalid double: \"1,5\"");
}

// ---- enumerations

class EnumerationType : public testing::Test {
 protected:
  // The registry gives the same object for the same items, so each test of the fixture works on
  // one and the same type.
  const TDozEnumType& AB = static_cast<const TDozEnumType&>(
      *TDozDataType::GetEnumType(true, false, TDozEnumItems{{u"A", 1}, {u"B", 2}}, 6));
};

TEST_F(EnumerationType, OnlyItemValuesMayBeStored) {
  TTypedValue V(AB);
  // Setting a number that is no item raises the overflow of the platform, not an engine error with
  // a code.
  EXPECT_EQ(CatchMessage<EOverflow>([&] { AB.SetInteger(V.V, 3); }), u"Enum overflow");
  // The default is the first item's value, so it is 1 and not 0, which no item has.
  AB.GetDefault(V.V);
  EXPECT_EQ(AB.GetInteger(V.V), 1);
  TTypedValue N(TypeOf(kColumnTypeInteger));
  N.Type.SetInteger(N.V, 2);
  // An integer converts even without being asked for explicitly, as long as an item has its value.
  TDozDataType::Convert(N.V, V.V, N.Type, AB, false);
  EXPECT_EQ(AB.GetInteger(V.V), 2);
  String S;
  AB.ConvertToString(V.V, S);
  EXPECT_EQ(S, u"B");
  N.Type.SetInteger(N.V, 3);
  // The same 3 that overflows on setting is a conversion error here, with the number in its text.
  EXPECT_EQ(
      CatchMessage<EConvertError>([&] { TDozDataType::Convert(N.V, V.V, N.Type, AB, false); }),
      u"\"3\" is not a valid enumeration value for <enumeration>.");
}

TEST_F(EnumerationType, NamesIgnoreCaseAndConvertToIntegers) {
  TTypedValue V(AB);
  // Names are matched without regard to case; a name that is no item gives the same error text as
  // a number that is none.
  AB.ConvertFromString(V.V, u"b");
  EXPECT_EQ(AB.GetInteger(V.V), 2);
  EXPECT_EQ(CatchMessage<EConvertError>([&] { AB.ConvertFromString(V.V, u"C"); }),
            u"\"C\" is not a valid enumeration value for <enumeration>.");
  // The enumeration declares every integer type a target, and the conversion keeps that word.
  TTypedValue I(TypeOf(kColumnTypeInteger));
  TDozDataType::Convert(V.V, I.V, AB, I.Type, false);
  EXPECT_EQ(I.Type.GetInteger(I.V), 2);
}

TEST_F(EnumerationType, MaximumAndImplicitConversionBetweenEnumerations) {
  // With the second flag set the items combine as bits, so the maximum is 1 + 2 + 4 = 7. Without
  // it the maximum is the largest single value, 4.
  const TDozDataType& Flags =
      *TDozDataType::GetEnumType(true, true, TDozEnumItems{{u"X", 1}, {u"Y", 2}, {u"Z", 4}}, 6);
  const TDozDataType& Plain =
      *TDozDataType::GetEnumType(true, false, TDozEnumItems{{u"X", 1}, {u"Y", 2}, {u"Z", 4}}, 6);
  TTypedValue M(Flags), P(Plain);
  Flags.GetMaximum(M.V);
  Plain.GetMaximum(P.V);
  EXPECT_EQ(Flags.GetInteger(M.V), 7);
  EXPECT_EQ(Plain.GetInteger(P.V), 4);

  // Nullability and level differ from AB but the items do not, and that alone decides whether two
  // enumerations convert implicitly.
  const TDozDataType& SameItems =
      *TDozDataType::GetEnumType(false, false, TDozEnumItems{{u"A", 1}, {u"B", 2}}, 5);
  const TDozDataType& OtherValues =
      *TDozDataType::GetEnumType(true, false, TDozEnumItems{{u"A", 1}, {u"B", 3}}, 6);
  EXPECT_TRUE(TDozDataType::CanConvert(SameItems, AB, false));
  EXPECT_FALSE(TDozDataType::CanConvert(OtherValues, AB, false));
  TTypedValue A(AB);
  AB.SetNull(A.V);
  EXPECT_TRUE(AB.IsNull(A.V));
}

// ---- GUIDs

TEST(GuidType, TextFormAndComparison) {
  const TDozDataType& G = TypeOf(kColumnTypeGuid);
  TTypedValue Empty(G), V(G);
  // The default is the GUID of zeros, which is a value and not null.
  G.GetDefault(Empty.V);
  String S;
  G.ConvertToString(Empty.V, S);
  EXPECT_EQ(S, u"{00000000-0000-0000-0000-000000000000}");
  G.SetGuid(V.V, kGuid);
  G.ConvertToString(V.V, S);
  EXPECT_EQ(S, u"{01020304-0506-0708-090A-0B0C0D0E0F10}");
  // Small letters are read as well, although the text written has capitals. The value then equals
  // the one that was set from bytes.
  G.ConvertFromString(Empty.V, u"{01020304-0506-0708-090a-0b0c0d0e0f10}");
  EXPECT_EQ(TDozDataType::Compare(V.V, Empty.V, G, G, 0), kCompareEqual);
  // The same value serves as the other side of each comparison, first as the highest GUID and then
  // as null.
  G.GetMaximum(Empty.V);
  EXPECT_EQ(TDozDataType::Compare(V.V, Empty.V, G, G, 0), kCompareLess);
  G.ConvertFromString(Empty.V, u"");
  // Null on one side is an answer of its own, neither less nor greater, so callers have to tell it
  // apart.
  EXPECT_EQ(TDozDataType::Compare(V.V, Empty.V, G, G, 0), kCompareNull);
}

// ---- dates, times and time stamps

struct DateTimeOperand {
  // Decides which of the members below is used and the others are then left at zero.
  int16_t Code;
  int32_t Date = 0;
  int64_t Time = 0;  // 100-ns units (time) or milliseconds (time stamp)
  // The value of integers and floats alike; an integer is cut to its whole part on loading.
  double Number = 0;
};

// Writes an operand into a value of its registered type.
const TDozDataType& Load(const DateTimeOperand& O, TDozDataValue& V) {
  const TDozDataType& T = TypeOf(O.Code);
  switch (O.Code) {
    case kColumnTypeDate:
      T.SetDate(V, O.Date);
      break;
    case kColumnTypeTime:
      T.SetTime(V, O.Time);
      break;
    case kColumnTypeTimeStamp:
      // A time stamp counts milliseconds of the day, which fit 32 bits, while a time needs the
      // full 64 for its smaller units.
      T.SetTimeStamp(V, TDozTimeStamp{O.Date, static_cast<int32_t>(O.Time)});
      break;
    case kColumnTypeFloat:
      T.SetDouble(V, O.Number);
      break;
    default:
      T.SetInteger(V, static_cast<int64_t>(O.Number));
      break;
  }
  return T;
}

TEST(DateTimeArithmetic, SumsAndDifferencesWrapAndCarryAsCalendarsDo) {
  struct Case {
    const char* Name;
    DateTimeOperand A;
    TDozDataBinaryOperator Op;
    DateTimeOperand B;
    DateTimeOperand Expected;  // Number compared within 1e-9 for float results
  };
  // Numbers are days beside dates and time stamps but minutes beside times. So 1.75 days after 31
  // December is 1 January at 18:00, and 60 after 23:30 is 0:30. 2000 is a leap year, so two days
  // after 28 February is 1 March. The many days are 1e9 whole days of 1440 minutes and 20 minutes
  // more, of which just the 20 count: 0:10 goes back to 23:50.
  const Case Cases[] = {
      {"date + days",
       {kColumnTypeDate, Date(2000, 2, 28)},
       dboPlus,
       {kColumnTypeInteger, 0, 0, 2},
       {kColumnTypeDate, Date(2000, 3, 1)}},
      {"date - date",
       {kColumnTypeDate, Date(2000, 3, 1)},
       dboMinus,
       {kColumnTypeDate, Date(2000, 2, 28)},
       {kColumnTypeInteger, 0, 0, 2}},
      {"stamp - stamp",
       {kColumnTypeTimeStamp, Date(2000, 1, 31), Ms(23, 0)},
       dboMinus,
       {kColumnTypeTimeStamp, Date(2000, 2, 1), Ms(1, 0)},
       {kColumnTypeFloat, 0, 0, -2.0 / 24}},
      {"stamp - 1.0",
       {kColumnTypeTimeStamp, Date(2000, 1, 1), Ms(0, 30)},
       dboMinus,
       {kColumnTypeFloat, 0, 0, 1.0},
       {kColumnTypeTimeStamp, Date(1999, 12, 31), Ms(0, 30)}},
      {"date + 1.75 days",
       {kColumnTypeDate, Date(2000, 12, 31)},
       dboPlus,
       {kColumnTypeFloat, 0, 0, 1.75},
       {kColumnTypeTimeStamp, Date(2001, 1, 1), Ms(18, 0)}},
      {"stamp - 2 days",
       {kColumnTypeTimeStamp, Date(2000, 3, 1), Ms(6, 0)},
       dboMinus,
       {kColumnTypeInteger, 0, 0, 2},
       {kColumnTypeTimeStamp, Date(2000, 2, 28), Ms(6, 0)}},
      {"time + 60",
       {kColumnTypeTime, 0, Time(23, 30)},
       dboPlus,
       {kColumnTypeInteger, 0, 0, 60},
       {kColumnTypeTime, 0, Time(0, 30)}},
      {"time - 20",
       {kColumnTypeTime, 0, Time(0, 10)},
       dboMinus,
       {kColumnTypeInteger, 0, 0, 20},
       {kColumnTypeTime, 0, Time(23, 50)}},
      {"time - many days",
       {kColumnTypeTime, 0, Time(0, 10)},
       dboMinus,
       {kColumnTypeFloat, 0, 0, 1440.0 * 1e9 + 20},
       {kColumnTypeTime, 0, Time(23, 50)}},
      {"time - time",
       {kColumnTypeTime, 0, Time(1, 0)},
       dboMinus,
       {kColumnTypeTime, 0, Time(2, 30)},
       {kColumnTypeFloat, 0, 0, -90}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDozDataValue A, B;
    const TDozDataType& TA = Load(C.A, A);
    const TDozDataType& TB = Load(C.B, B);
    const TDozDataType* RT = TDozDataType::GetResultDataType(C.Op, TA, TB);
    ASSERT_NE(RT, nullptr);
    // The kind of result is checked first, as the switch below reads the value through the
    // accessor of that kind.
    ASSERT_EQ(RT->ColumnType(), C.Expected.Code);
    TTypedValue R(*RT);
    TDozDataType::Calculate(C.Op, A, B, R.V, TA, TB, *RT);
    switch (C.Expected.Code) {
      case kColumnTypeDate:
        EXPECT_EQ(RT->GetDate(R.V), C.Expected.Date);
        break;
      case kColumnTypeTime:
        EXPECT_EQ(RT->GetTime(R.V), C.Expected.Time);
        break;
      case kColumnTypeTimeStamp:
        EXPECT_EQ(RT->GetTimeStamp(R.V).Date, C.Expected.Date);
        EXPECT_EQ(RT->GetTimeStamp(R.V).Time, C.Expected.Time);
        break;
      case kColumnTypeFloat:
        // Two hours are a twelfth of a day, which no double holds exactly, so floats get a
        // tolerance.
        EXPECT_NEAR(RT->GetDouble(R.V), C.Expected.Number, 1e-9);
        break;
      default:
        EXPECT_EQ(RT->GetInteger(R.V), static_cast<int64_t>(C.Expected.Number));
        break;
    }
  }
}

TEST(DateTimeArithmetic, ResultsBeyondTheCalendarRaiseOverflow) {
  const TDozDataType& D = TypeOf(kColumnTypeDate);
  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  TTypedValue Day(D), N(I), X(F), R(D);
  // The last day of the calendar; one more has no date.
  D.SetDate(Day.V, Date(9999, 12, 31));
  I.SetInteger(N.V, 1);
  EXPECT_EQ(
      CatchEngineError([&] { TDozDataType::Calculate(dboPlus, Day.V, N.V, R.V, D, I, D); }).Code(),
      81);
  D.SetDate(Day.V, Date(1, 1, 1));
  F.SetDouble(X.V, 1e12);
  // A date less a float is a time stamp, so the result needs a value of that type.
  const TDozDataType& TS = *TDozDataType::GetResultDataType(dboMinus, D, F);
  TTypedValue RS(TS);
  EXPECT_EQ(CatchEngineError([&] {
              TDozDataType::Calculate(dboMinus, Day.V, X.V, RS.V, D, F, TS);
            }).Code(),
            81);
  // Day numbers below zero are no date either, so the conversion raises just as the calculation
  // does.
  F.SetDouble(X.V, -1.0);
  EXPECT_EQ(CatchEngineError([&] { TDozDataType::Convert(X.V, RS.V, F, TS, false); }).Code(), 81);
}

TEST(DateTimeConversions, NumbersAreDaysForDatesAndMinutesForTimes) {
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  const TDozDataType& TS = TypeOf(kColumnTypeTimeStamp);
  TTypedValue X(F), S(TS);
  // The whole part is the day number and the fraction the part of the day: .5 is 12:00.
  F.SetDouble(X.V, 36526.5);
  TDozDataType::Convert(X.V, S.V, F, TS, false);
  EXPECT_EQ(TS.GetTimeStamp(S.V).Date, DayNumberToDate(36526));
  EXPECT_EQ(TS.GetTimeStamp(S.V).Time, Ms(12, 0));
  // A fraction that rounds up to midnight belongs to the next day.
  F.SetDouble(X.V, 36526.9999999999);
  TDozDataType::Convert(X.V, S.V, F, TS, false);
  EXPECT_EQ(TS.GetTimeStamp(S.V).Date, DayNumberToDate(36527));
  EXPECT_EQ(TS.GetTimeStamp(S.V).Time, 0);
  TDozDataType::Convert(S.V, X.V, TS, F, true);
  EXPECT_EQ(F.GetDouble(X.V), 36527.0);

  const TDozDataType& T = TypeOf(kColumnTypeTime);
  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  TTypedValue M(I), Tm(T);
  // 90 minutes are 1:30. Back again 2:59:59 gives 179, the whole minutes, and not 180.
  I.SetInteger(M.V, 90);
  TDozDataType::Convert(M.V, Tm.V, I, T, true);
  EXPECT_EQ(T.GetTime(Tm.V), Time(1, 30));
  T.SetTime(Tm.V, Time(2, 59, 59));
  TDozDataType::Convert(Tm.V, M.V, T, I, true);
  EXPECT_EQ(I.GetInteger(M.V), 179);
}

// A time holds one day at most: minutes, ticks and times beyond it, or below midnight, raise
// error 81 at every precision and into every image; nothing is cut to the field's width.
TEST(DateTimeConversions, TimesOutsideOneDayRaiseOverflow) {
  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  const TDozDataType& TS = TypeOf(kColumnTypeTimeStamp);
  struct Case {
    const char* What;
    double Minutes;
  };
  // 40,000 is above what a signed 16-bit field holds and 100,000 above an unsigned one, so a cut
  // to that width would leave a wrong but plausible time. 1440 is the first minute that no longer
  // belongs to the day.
  const Case Refused[] = {{"40,000 minutes", 40000}, {"100,000 minutes", 100000},
                          {"one day", 1440},         {"minus one minute", -1},
                          {"minus 40,000", -40000},  {"1e300 minutes", 1e300}};
  // The precision changes how a time is stored, so the bounds are tried with several of them.
  for (int16_t Precision : {2, 4, 7}) {
    const TDozDataType& T = DateTimeType(kColumnTypeTime, true, Precision, 6);
    for (const Case& C : Refused) {
      SCOPED_TRACE(testing::Message() << C.What << ", precision " << Precision);
      TTypedValue N(F), Tm(T);
      // A known time, so that a refused conversion can be seen to leave it alone.
      T.SetTime(Tm.V, Time(7, 0));
      F.SetDouble(N.V, C.Minutes);
      EXPECT_EQ(CatchEngineError([&] { TDozDataType::Convert(N.V, Tm.V, F, T, true); }).Code(), 81);
      EXPECT_EQ(T.GetTime(Tm.V), Time(7, 0)) << "a refused value changes nothing";
      if (C.Minutes == static_cast<int32_t>(C.Minutes)) {
        TTypedValue K(I);
        I.SetInteger(K.V, static_cast<int32_t>(C.Minutes));
        EXPECT_EQ(CatchEngineError([&] { TDozDataType::Convert(K.V, Tm.V, I, T, true); }).Code(),
                  81);
      }
    }
    TTypedValue Tm(T);
    // Just below midnight, just above the largest time, and 30 hours as the sum of two valid
    // times.
    for (int64_t Ticks : {int64_t{-1}, kMaxTimeValue + 1, Time(23, 0) + Time(7, 0)}) {
      SCOPED_TRACE(Ticks);
      EXPECT_EQ(CatchEngineError([&] { T.SetTime(Tm.V, Ticks); }).Code(), 81);
    }
    // The largest time itself is still accepted. Its text depends on the precision, so it is just
    // checked to be there.
    T.SetTime(Tm.V, kMaxTimeValue);
    String Text;
    T.ConvertToString(Tm.V, Text);
    EXPECT_FALSE(Text.empty());
  }
  // A time stamp takes times of one day only, so comparing two stays defined.
  TTypedValue S(TS), Other(TS);
  EXPECT_EQ(CatchEngineError([&] { TS.SetTime(S.V, Time(23, 0) + Time(7, 0)); }).Code(), 81);
  EXPECT_EQ(CatchEngineError([&] {
              TS.SetTimeStamp(S.V, TDozTimeStamp{Date(2000, 1, 1), -1});
            }).Code(),
            81);
  EXPECT_EQ(CatchEngineError([&] {
              TS.SetTimeStamp(S.V, TDozTimeStamp{Date(2000, 1, 1), Ms(23, 0) + Ms(7, 0)});
            }).Code(),
            81);
  // The first stamp has a late time but date 0, the second the time 0 in the year 2000. The date
  // decides, so the first is less.
  TS.SetTime(S.V, Time(23, 59, 59, 999));
  TS.SetTimeStamp(Other.V, TDozTimeStamp{Date(2000, 1, 1), 0});
  EXPECT_EQ(TDozDataType::Compare(S.V, Other.V, TS, TS, 0), kCompareLess);
}

TEST(DateTimeConversions, TextsAndTheirErrors) {
  const TDozDataType& D = TypeOf(kColumnTypeDate);
  const TDozDataType& TS = TypeOf(kColumnTypeTimeStamp);
  TTypedValue V(D), S(TS);
  D.SetDate(V.V, Date(2024, 5, 17));
  String Text;
  D.ConvertToString(V.V, Text);
  EXPECT_EQ(Text, u"17.05.2024");
  // Each part is filled up with zeros, milliseconds to three digits, and an underscore stands
  // between date and time.
  TS.SetTimeStamp(S.V, TDozTimeStamp{Date(2024, 5, 17), Ms(8, 5, 3, 9)});
  TS.ConvertToString(S.V, Text);
  EXPECT_EQ(Text, u"17.05.2024_08:05:03.009");
  // The form is right but February has no 31st day, so the day is checked against its month.
  EXPECT_EQ(CatchMessage<EConvertError>([&] { D.ConvertFromString(V.V, u"31.02.2024"); }),
            u"\"31.02.2024\" is not a valid date");
  TTypedValue T(TypeOf(kColumnTypeTime));
  EXPECT_EQ(CatchMessage<EConvertError>([&] { T.Type.ConvertFromString(T.V, u"25:00"); }),
            u"\"25:00\" is not a valid time");
  // The refused text above was converted into this same value, which still holds its old date.
  EXPECT_EQ(D.GetDate(V.V), Date(2024, 5, 17));
}

TEST(DateTimeType, SetTimeOnATimeStampKeepsDateZero) {
  const TDozDataType& TS = TypeOf(kColumnTypeTimeStamp);
  TTypedValue S(TS);
  TS.SetTime(S.V, Time(10, 15));
  // Setting a time gives no date, and the units of 100 ns become milliseconds. Date 0 alone does
  // not make the stamp null.
  EXPECT_EQ(TS.GetTimeStamp(S.V).Date, 0);
  EXPECT_EQ(TS.GetTimeStamp(S.V).Time, Ms(10, 15));
  EXPECT_FALSE(TS.IsNull(S.V));
}

TEST(DateTimeType, DatesAndTimeStampsCompareByTheAskingType) {
  const TDozDataType& D = TypeOf(kColumnTypeDate);
  const TDozDataType& TS = TypeOf(kColumnTypeTimeStamp);
  TTypedValue Day(D), Stamp(TS);
  D.SetDate(Day.V, Date(2020, 6, 1));
  TS.SetTimeStamp(Stamp.V, TDozTimeStamp{Date(2020, 6, 1), Ms(10, 0)});
  // The first type decides how the two are compared. A date looks at the date alone and finds them
  // equal; a time stamp takes the date as midnight, so 10:00 is greater. Swapping the sides
  // therefore does not just mirror the answer.
  EXPECT_EQ(TDozDataType::Compare(Day.V, Stamp.V, D, TS, 0), kCompareEqual);
  EXPECT_EQ(TDozDataType::Compare(Stamp.V, Day.V, TS, D, 0), kCompareGreater);
  EXPECT_FALSE(TDozDataType::CanCompare(D, TypeOf(kColumnTypeTime)));
}

TEST(DateTimeType, CommonTypeOfMixedKindsIsATimeStampOfTheNewestLevel) {
  const TDozDataType* Super = TDozDataType::GetSuperType(TypeOf(kColumnTypeDate, false, 4),
                                                         TypeOf(kColumnTypeTimeStamp, true, 4));
  ASSERT_NE(Super, nullptr);
  EXPECT_EQ(Super->ColumnType(), kColumnTypeTimeStamp);
  // Both operands are of level 4, yet the common type is of level 6. It is nullable because one of
  // the two is.
  EXPECT_EQ(Super->Level(), 6);
  EXPECT_TRUE(Super->Nullable());
  const TDozDataType& T2 = DateTimeType(kColumnTypeTime, true, 2, 6);
  // The time type with precision 2 gives way to the plain one, which as an existing object is
  // found and not made anew.
  EXPECT_EQ(TDozDataType::GetSuperType(T2, TypeOf(kColumnTypeTime)), &TypeOf(kColumnTypeTime));
}

// ---- comparison and common types of numbers

TEST(NumericComparison, FloatsAreEqualWithinFifteenDigits) {
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  struct Case {
    double X, Y;
    int Result;
  };
  // 0.1 + 0.2 differs from 0.3 in the seventeenth digit and counts as equal, and so does 1e-16
  // beside zero. A difference of 1e-10 at 1 is well within fifteen digits and counts.
  const Case Cases[] = {
      {0.1 + 0.2, 0.3, kCompareEqual},
      {1e-16, 0.0, kCompareEqual},
      {1.0, 1.0 + 1e-10, kCompareLess},
      {-1.0, -2.0, kCompareGreater},
  };
  for (const Case& C : Cases) {
    TTypedValue X(F), Y(F);
    F.SetDouble(X.V, C.X);
    F.SetDouble(Y.V, C.Y);
    EXPECT_EQ(TDozDataType::Compare(X.V, Y.V, F, F, 0), C.Result) << C.X << " " << C.Y;
  }
}

// No float value holds NaN: setting one, from a number, a text or a calculation, raises 81 and
// leaves the value as it was, so comparison stays a total order (infinities included).
TEST(NumericComparison, NaNIsRefusedAndInfinitiesCompareInOrder) {
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  TTypedValue X(F), Inf(F), Big(F), R(F);
  F.SetDouble(X.V, 2.5);
  F.SetDouble(Inf.V, HUGE_VAL);
  F.SetDouble(Big.V, 1e300);
  // Infinity less infinity and zero times infinity are NaN by the rules of floating point,
  // although neither operand is, so results have to be checked and not just inputs. All five write
  // to X, which has to keep its 2.5.
  const std::function<void()> Refused[] = {
      [&] { F.SetDouble(X.V, std::nan("")); },
      [&] { F.ConvertFromString(X.V, u"NAN"); },
      [&] { F.ConvertFromString(X.V, u"nan"); },
      [&] { TDozDataType::Calculate(dboMinus, Inf.V, Inf.V, X.V, F, F, F); },
      [&] {
        TTypedValue Zero(F);
        F.SetDouble(Zero.V, 0.0);
        TDozDataType::Calculate(dboMultiply, Zero.V, Inf.V, X.V, F, F, F);
      },
  };
  for (size_t I = 0; I < std::size(Refused); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(CatchEngineError(Refused[I]).Code(), 81);
    EXPECT_EQ(F.GetDouble(X.V), 2.5);
  }
  // The difference of two infinities is NaN, so a comparison that works by subtracting could not
  // find them equal.
  EXPECT_EQ(TDozDataType::Compare(Inf.V, Inf.V, F, F, 0), kCompareEqual);
  EXPECT_EQ(TDozDataType::Compare(Inf.V, Big.V, F, F, 0), kCompareGreater);
  EXPECT_EQ(TDozDataType::Compare(Big.V, Inf.V, F, F, 0), kCompareLess);
}

// Floats of every nullability and flag layout copy and add into each other field by field: a
// number keeps its value, null stays null, an empty value empties the target, and a NaN found
// in a field is refused as a NaN written would be.
TEST(FloatArithmetic, AssignAndSumAcrossNullabilitiesAndLayouts) {
  // With and without a flag byte, and the flag in front at level 6 or behind at level 5. Each of
  // the four is tried as source and as target.
  const TDozDataType* Types[] = {&TypeOf(kColumnTypeFloat, true, 6), &TypeOf(kColumnTypeFloat, false, 6),
                                 &TypeOf(kColumnTypeFloat, true, 5), &TypeOf(kColumnTypeFloat, false, 5)};
  enum class TKind { Number, Null, Empty };
  for (const TDozDataType* From : Types) {
    for (const TDozDataType* To : Types) {
      for (const TKind Kind : {TKind::Number, TKind::Null, TKind::Empty}) {
        // A type that is not nullable refuses null, so there is no such source to copy from.
        if (Kind == TKind::Null && !From->Nullable()) continue;
        SCOPED_TRACE(testing::Message() << From->Nullable() << From->Level() << " -> " << To->Nullable()
                                        << To->Level() << " kind " << static_cast<int>(Kind));
        // The source is a reference into a record field, as a column read gives it.
        std::vector<uint8_t> Field(static_cast<size_t>(From->DataSize()), 0);
        TDozDataValue Source;
        From->SetReference(Source, Field.data());
        if (Kind == TKind::Number) From->SetDouble(Source, 12.25);
        if (Kind == TKind::Null) From->SetNull(Source);
        // Empty is not the same as null: the value holds nothing at all and no longer refers to
        // the field.
        if (Kind == TKind::Empty) TDozDataType::InitValue(Source);
        TTypedValue Target(*To);
        // Starts with another number, so a copy that did nothing would show.
        To->SetDouble(Target.V, 1.0);
        if (Kind == TKind::Null && !To->Nullable()) {
          EXPECT_EQ(CatchEngineError([&] { To->Assign(Target.V, Source, *From); }).Code(), 47);
          continue;
        }
        To->Assign(Target.V, Source, *From);
        EXPECT_EQ(TDozDataType::IsEmpty(Target.V), Kind == TKind::Empty);
        // An empty target has no number to read or add, so the rest does not apply.
        if (Kind == TKind::Empty) continue;
        EXPECT_EQ(To->IsNull(Target.V), Kind == TKind::Null);
        if (Kind == TKind::Number) {
          EXPECT_EQ(To->GetDouble(Target.V), 12.25);
        }
        // The sum of the copy and the source: null when either is null.
        TTypedValue Sum(*To);
        // The operands are of different types, so each has to be read by its own layout. 12.25 and
        // 24.5 are exact in binary and compared without a tolerance.
        TDozDataType::Calculate(dboPlus, Target.V, Source, Sum.V, *To, *From, *To);
        EXPECT_EQ(To->IsNull(Sum.V), Kind == TKind::Null);
        if (Kind == TKind::Number) {
          EXPECT_EQ(To->GetDouble(Sum.V), 24.5);
        }
      }
    }
    // A NaN stored in a field (a damaged record) is refused and leaves the target as it was.
    std::vector<uint8_t> Field(static_cast<size_t>(From->DataSize()), 0);
    TDozDataValue Source;
    From->SetReference(Source, Field.data());
    // Writes a number first so that the flag says not null; the field would otherwise read as null
    // and its data would not matter.
    From->SetDouble(Source, 1.0);
    const double NaN = std::nan("");
    // Copied in as bytes because setting NaN through the type is refused. The data starts behind
    // the flag for a nullable type of level 6 and at the first byte for the others.
    std::memcpy(Field.data() + (From->Level() >= 6 && From->Nullable() ? 1 : 0), &NaN, sizeof NaN);
    TTypedValue Target(*Types[0]);
    Types[0]->SetDouble(Target.V, 3.0);
    EXPECT_EQ(CatchEngineError([&] { Types[0]->Assign(Target.V, Source, *From); }).Code(), 81);
    EXPECT_EQ(Types[0]->GetDouble(Target.V), 3.0);
  }
}

TEST(NumericComparison, AnIntegerAgainstAFloatIsAnsweredByTheFloatAndMirrored) {
  const TDozDataType& I = TypeOf(kColumnTypeInteger);
  const TDozDataType& F = TypeOf(kColumnTypeFloat);
  // The integer type does not know floats, so the comparison is left to the float type with the
  // sides swapped and its answer turned round. Without that turn 3 against 2.5 would come out as
  // less.
  EXPECT_FALSE(I.CanCompareTo(F));
  TTypedValue A(I), B(F);
  I.SetInteger(A.V, 3);
  F.SetDouble(B.V, 2.5);
  EXPECT_EQ(TDozDataType::Compare(A.V, B.V, I, F, 0), kCompareGreater);
  EXPECT_EQ(TDozDataType::Compare(B.V, A.V, F, I, 0), kCompareLess);
  I.SetNull(A.V);
  // Null has no direction, so it must pass through the swap unchanged.
  EXPECT_EQ(TDozDataType::Compare(A.V, B.V, I, F, 0), kCompareNull);
}

TEST(NumericComparison, CommonTypes) {
  // The wider of two integer types, and Float beside an integer.
  EXPECT_EQ(TDozDataType::GetSuperType(TypeOf(kColumnTypeByte), TypeOf(kColumnTypeSmallInt)),
            &TypeOf(kColumnTypeSmallInt));
  EXPECT_EQ(TDozDataType::GetSuperType(TypeOf(kColumnTypeInteger), TypeOf(kColumnTypeFloat)),
            &TypeOf(kColumnTypeFloat));
  // The null type brings nullability with it, so an Integer that was not nullable becomes the
  // nullable one.
  EXPECT_EQ(TDozDataType::GetSuperType(TypeOf(kColumnTypeNull), TypeOf(kColumnTypeInteger, false)),
            &TypeOf(kColumnTypeInteger, true));
  EXPECT_EQ(TDozDataType::GetSuperType(TypeOf(kColumnTypeGuid), TypeOf(kColumnTypeInteger)),
            nullptr);
}

TEST(NumericType, MinimumIsNullForNullableTypesOfNewLevels) {
  const TDozDataType& F4 = TypeOf(kColumnTypeFloat, true, 4);
  const TDozDataType& F3 = TypeOf(kColumnTypeFloat, true, 3);
  TTypedValue A(F4), B(F3);
  F4.GetMinimum(A.V);
  F3.GetMinimum(B.V);
  // From level 4 on a nullable float has null as its minimum; level 3 gives a number instead, so
  // code that looks for the lowest value has to go by the level.
  EXPECT_TRUE(F4.IsNull(A.V));
  EXPECT_EQ(F3.GetDouble(B.V), -1.0E16);
}

// Last in the file: it frees every type object the tests before it looked up.
TEST(ValueTypeRegistry, StopFreesEveryTypeAndLookupsStartAfresh) {
  // References and pointers to types taken before this call must not be used after it.
  StopDataTypeRegistry();
  EXPECT_EQ(DataTypeRegistryCount(), 0);
  StartDataTypeRegistry();
  const TDozDataType& T = TypeOf(kColumnTypeSmallInt);
  // Types are registered when first asked for, so one lookup after the restart makes one entry,
  // and the second lookup below finds it.
  EXPECT_EQ(DataTypeRegistryCount(), 1);
  EXPECT_EQ(&TypeOf(kColumnTypeSmallInt), &T);
}

}  // namespace
}  // namespace doz
