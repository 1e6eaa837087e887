// Tests of the schema definitions: column sizes, option bits and record layout, the object stream
// form, index definitions with their index text and 50-byte vector, covering orders, key
// sizes, keys, foreign keys, checks and the list of named definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/DozDataBinary.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Exceptions.h"

namespace doz {
namespace {

// A calculation of the expression layers, reduced to its source and syntax.
class TFakeCalculation : public TDozCalculation {
 public:
  TFakeCalculation(const String& Source, TDozExpressionSyntax Syntax)
      : TDozCalculation(Source), FSyntax(Syntax) {}
  TDozExpressionSyntax Kind() const override { return FSyntax; }
  // Gives each copied definition a calculation object of its own, which the copy tests check by
  // comparing pointers.
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<TFakeCalculation>(*this);
  }
  void Prepare(TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  // Compares the source text and ignores the syntax, so two separately built objects for the same
  // expression count as the same.
  bool IsSame(const TDozCalculation& Other) const override { return Other.Source() == Source(); }
  void Calculate(TDozDataValue&) override {}
  void Calculate(TDozRltnIdx, const uint8_t*, TDozDataValue&) override {}

 private:
  TDozExpressionSyntax FSyntax;
};

// Stands in for a parsed condition: it keeps the source passed to the inherited constructor,
// accepts any record and offers no index, so check definitions can be tested without an expression
// parser.
class TFakeCondition : public TDozCondition {
 public:
  using TDozCondition::TDozCondition;
  TDozExpressionSyntax Syntax() const override { return tesReradUVI; }
  std::unique_ptr<TDozCondition> Clone() const override {
    return std::make_unique<TFakeCondition>(*this);
  }
  void Prepare(const TDozRltnIdxSet&, TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  bool Evaluate(TDozRltnIdxSet&) override { return true; }
  bool Evaluate(TDozRltnIdx, const uint8_t*) override { return true; }
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx, TDozLongIndexInfo&, TDozLongIndexInfo&) override {
    return -1;
  }
};

// Returns a shared type object. Tests compare these pointers directly, so equal arguments must
// lead to the same object.
const TDozDataType* Type(int16_t Code, bool Nullable, int16_t Level = 6) {
  return TDozDataType::GetDataType(Code, Nullable, Level);
}
// Passes an empty collation; tests that need one call GetStringType themselves.
const TDozDataType* Str(int16_t Code, bool Nullable, int32_t Len, int16_t Level = 6) {
  return TDozDataType::GetStringType(Code, Nullable, Len, String(), Level);
}
const TDozDataType* TimeType(bool Nullable, int16_t Precision) {
  return TDozDataType::GetDateTimeType(kColumnTypeTime, Nullable, Precision, 6);
}

// Runs F and returns the code and message of the engine error it raises. Other exceptions pass
// through to the test, and if none comes the test is marked as failed and code 0 is returned,
// which no caller expects.
template <class Fn>
std::pair<int, String> EngineError(Fn&& F) {
  try {
    F();
  } catch (const EDozEngine& E) {
    return {E.Code(), E.Message()};
  }
  ADD_FAILURE() << "no EDozEngine raised";
  return {0, String()};
}

// ---- Column definitions

TEST(ColumnDefs, SizesAndNullFlagBitsByKind) {
  // A size is the flag byte if there is one, then the length prefix, then the data. VARCHAR(255)
  // takes 1 + 1 + 255 = 257, but from 256 characters on the prefix has two bytes, giving 1 + 2 +
  // 256 = 259. Wide strings have a 2-byte prefix and two bytes per character: VARWCHAR(10) takes 2
  // + 20 = 22. The longest strings reach 32767, the largest value of the 16-bit size.
  struct Case {
    const char* What;
    const TDozDataType* DataType;
    int16_t Size;
    bool Bit3;
  };
  const Case Cases[] = {
      {"nullable Integer", Type(kColumnTypeInteger, true), 5, true},
      {"Integer", Type(kColumnTypeInteger, false), 4, false},
      {"nullable BigInt, level 5", Type(kColumnTypeBigInt, true, 5), 9, true},
      {"Boolean", Type(kColumnTypeBoolean, false), 1, false},
      {"nullable float", Type(kColumnTypeFloat, true), 9, true},
      {"nullable date", Type(kColumnTypeDate, true), 4, false},
      {"nullable time stamp", Type(kColumnTypeTimeStamp, true), 8, false},
      {"nullable time, minutes", TimeType(true, 2), 3, true},
      {"nullable time, milliseconds", TimeType(true, 4), 5, true},
      {"nullable memo", Type(kColumnTypeMemo, true), 4, false},
      {"nullable wide memo", Type(kColumnTypeWideMemo, true), 4, false},
      {"nullable blob", Type(kColumnTypeBlob, true), 4, false},
      {"nullable link", Type(kColumnTypeLink, true), 4, false},
      {"record id", Type(kColumnTypeRecordId, false), 4, false},
      {"nullable GUID", Type(kColumnTypeGuid, true), 17, true},
      {"nullable character", Type(kColumnTypeChar, true), 2, true},
      {"character", Type(kColumnTypeChar, false), 1, false},
      {"nullable VARCHAR(255)", Str(kColumnTypeString, true, 255), 257, true},
      {"nullable VARCHAR(256)", Str(kColumnTypeString, true, 256), 259, true},
      {"VARCHAR(256)", Str(kColumnTypeString, false, 256), 258, false},
      {"nullable VARCHAR(32764)", Str(kColumnTypeString, true, 32764), 32767, true},
      {"VARWCHAR(10)", Str(kColumnTypeWideString, false, 10), 22, false},
      {"nullable VARWCHAR(16382)", Str(kColumnTypeWideString, true, 16382), 32767, true},
      {"the null type", TDozDataType::GetNullType(6), 2, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // The options are passed as 0, so the flag byte has to follow from the type alone.
    auto Def = TDozColumnDef::CreateColumnDef(u"C", C.DataType, 0);
    ASSERT_NE(Def, nullptr);
    EXPECT_EQ(Def->Size, C.Size);
    EXPECT_EQ(Def->HasNullByte(), C.Bit3);
    // The field holds what the value type writes: the same bytes, flag byte included.
    if (!C.DataType->IsNullType() && C.DataType->ColumnType() != kColumnTypeMemo &&
        C.DataType->ColumnType() != kColumnTypeWideMemo &&
        C.DataType->ColumnType() != kColumnTypeBlob) {
      EXPECT_EQ(Def->Size, Def->DataType->DataSize());
    }
  }
  auto Null = TDozColumnDef::CreateColumnDef(u"N", TDozDataType::GetNullType(6), 0);
  // A column cannot have the null type itself; it becomes a nullable byte, which explains the size
  // of 2 above.
  EXPECT_EQ(Null->DataType, Type(kColumnTypeByte, true));
  EXPECT_NE(dynamic_cast<TDozTextColumnDef*>(
                TDozColumnDef::CreateColumnDef(u"T", Type(kColumnTypeChar, true), 0).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TDozTimeColumnDef*>(
                TDozColumnDef::CreateColumnDef(u"T", TimeType(true, 2), 0).get()),
            nullptr);
  // Built directly, not taken from the shared types. No column definition exists for this binary
  // type, so the factory answers with null instead of raising.
  TDozBinaryType Inline(kColumnTypeBinary, true, 10, 6);
  EXPECT_EQ(TDozColumnDef::CreateColumnDef(u"B", &Inline, 0), nullptr);
}

// A time column's field is exactly what its type writes, at every precision: a time written
// through the type into a record laid out by the column list leaves the next field alone.
TEST(ColumnDefs, TimeFieldHoldsWhatItsTypeWritesAtEveryPrecision) {
  // 36930 seconds in units of 100 nanoseconds, about 3.7e11, which does not fit 32 bits; hence the
  // int64_t factor.
  const int64_t At = ((10 * 60 + 15) * 60 + 30) * int64_t{10000000};  // 10:15:30
  for (int16_t Level : {5, 6}) {
    for (bool Nullable : {false, true}) {
      for (int16_t Precision = 1; Precision <= 7; ++Precision) {
        SCOPED_TRACE(testing::Message() << "level " << Level << " nullable " << Nullable
                                        << " precision " << Precision);
        const TDozDataType* T =
            TDozDataType::GetDateTimeType(kColumnTypeTime, Nullable, Precision, Level);
        TDozColumnDefs Defs;
        Defs.Add(u"At", T, Nullable ? kColumnNullable : 0);
        Defs.Add(u"Next", Type(kColumnTypeInteger, false, Level), 0);
        ASSERT_EQ(Defs.Items(0)->Size, T->DataSize());
        // Exactly as long as the record, so a time written too wide would run into the integer
        // field behind it.
        std::vector<uint8_t> Record(static_cast<size_t>(Defs.RecordSize()));
        // A known pattern in the neighbouring field; one byte too many written by SetTime would
        // change it.
        TdwMemory::WriteInt32(Record.data(), Defs.Items(1)->Position, 0x11223344);

        TDozDataValue Field;
        // Points the value at the field inside the record, so SetTime writes straight into the
        // record's bytes.
        T->SetReference(Field, Record.data() + Defs.Items(0)->Position);
        T->SetTime(Field, At);
        EXPECT_EQ(TdwMemory::ReadInt32(Record.data(), Defs.Items(1)->Position), 0x11223344);
        // Precisions 1 and 2 keep whole minutes, so the 30 seconds are lost and 10:15:00 is read
        // back.
        const int64_t Kept = Precision <= 2 ? At - 30 * int64_t{10000000} : At;
        EXPECT_EQ(T->GetTime(Field), Kept);
        T->DoneValue(Field);
      }
    }
  }
}

TEST(ColumnDefs, PositionsFollowEachOtherWithoutGaps) {
  TDozColumnDefs Defs;
  Defs.Add(u"Id", Type(kColumnTypeInteger, true), kColumnNullable);
  Defs.Add(u"Seen", Type(kColumnTypeBoolean, false), 0);
  Defs.Add(u"Price", Type(kColumnTypeFloat, true), kColumnNullable);
  // Each position is the sum of the sizes before it: 5 for the nullable integer, then 1 for the
  // boolean, then 9 for the nullable float, which ends the record at 15.
  EXPECT_EQ(Defs.Items(0)->Position, 0);
  EXPECT_EQ(Defs.Items(1)->Position, 5);
  EXPECT_EQ(Defs.Items(2)->Position, 6);
  EXPECT_EQ(Defs.RecordSize(), 15);

  Defs.Add(u"Cím", Str(kColumnTypeString, true, 300), kColumnNullable);
  Defs.Add(u"Memo", Type(kColumnTypeMemo, true), kColumnNullable);
  EXPECT_EQ(Defs.Items(3)->Position, 15);
  // The nullable string of 300 characters takes 1 flag byte, 2 length bytes and 300 bytes of text,
  // 303 together.
  EXPECT_EQ(Defs.Items(4)->Position, 15 + 303);
  EXPECT_EQ(Defs.RecordSize(), 15 + 303 + 4);

  // Replacing places the new column and those after it.
  Defs.Replace(
      1, TDozColumnDef::CreateColumnDef(u"Count", Type(kColumnTypeBigInt, true), kColumnNullable));
  // The 1-byte boolean has become a 9-byte nullable BigInt, so the third column moves from 6 to 5
  // + 9 = 14.
  EXPECT_EQ(Defs.Items(2)->Position, 14);
  EXPECT_EQ(Defs.RecordSize(), 14 + 9 + 303 + 4);

  // Deleting leaves the positions until the list is told.
  Defs.Delete(0);
  // The former second column is now first but still has its old position 5. Records must not be
  // addressed through the list in this state; ColumnDefChanged computes the positions again.
  EXPECT_EQ(Defs.Items(0)->Position, 5);
  Defs.ColumnDefChanged();
  EXPECT_EQ(Defs.Items(0)->Position, 0);
  EXPECT_EQ(Defs.RecordSize(), 9 + 9 + 303 + 4);

  // Names are found regardless of case and accents, so CIM matches Cím, which is at index 2 since
  // the first column was deleted.
  EXPECT_EQ(Defs.Find(u"CIM"), 2);
  EXPECT_EQ(Defs.Find(u"nothing"), -1);
  EXPECT_EQ(Defs.FindFirst(kColumnTypeMemo), Defs.Items(3));
  EXPECT_EQ(Defs.FindFirst(kColumnTypeGuid), nullptr);
  EXPECT_THROW(Defs.Items(4), EListError);
  // The index is refused although the new definition is null as well.
  EXPECT_THROW(Defs.Replace(7, nullptr), EListError);
  Defs.Clear();
  EXPECT_EQ(Defs.RecordSize(), 0);
}

TEST(ColumnDefs, RefusedTypesAndLengths) {
  TDozColumnDefs Defs;
  TDozBinaryType Inline(kColumnTypeBinary, true, 10, 6);
  // The factory gives no definition for this type, and Add turns that into error 144 with the
  // column's name. The list must not have grown.
  auto [Code, Message] = EngineError([&] { Defs.Add(u"Picture", &Inline, 0); });
  EXPECT_EQ(Code, 144);
  EXPECT_EQ(Message, u"Type of column, parameter or variable \"Picture\" is not known");
  EXPECT_EQ(Defs.Count(), 0);

  // An 8-bit string registered without a length has no field that could hold it.
  std::tie(Code, Message) =
      EngineError([] { TDozTextColumnDef Def(u"Text", Str(kColumnTypeString, false, 0), 0); });
  // The missing length is reported as 2147483647. The upper limit of 32764 leaves room for a flag
  // byte and a 2-byte length within the largest field size: 1 + 2 + 32764 = 32767.
  EXPECT_EQ(Code, 189);
  EXPECT_EQ(Message,
            u"String type has a length of 2147483647, which is outside the allowed range of 1 "
            u"to 32764");
}

TEST(ColumnDefs, NullabilityAndTableLevelChangeTypeAndBits) {
  auto Def = TDozColumnDef::CreateColumnDef(u"N", Type(kColumnTypeInteger, false), 0);
  // Switches to the shared nullable type of the same code and recomputes size and options, so the
  // integer grows from 4 to 5 bytes. The way back must undo all three.
  Def->SetNullable(true, 6);
  EXPECT_EQ(Def->DataType, Type(kColumnTypeInteger, true));
  EXPECT_EQ(Def->Size, 5);
  EXPECT_EQ(Def->Options, kColumnNullable | kColumnHasNullByte);
  Def->SetNullable(false, 6);
  EXPECT_EQ(Def->Size, 4);
  EXPECT_EQ(Def->Options, 0u);

  auto Memo = TDozColumnDef::CreateColumnDef(u"M", Type(kColumnTypeMemo, false), 0);
  Memo->SetNullable(true, 6);
  // A memo becomes nullable without a flag byte, so just the nullable bit is set and the size
  // stays at 4.
  EXPECT_EQ(Memo->Options, kColumnNullable);
  EXPECT_EQ(Memo->Size, 4);

  // A date of an old table carries its flag; from level 6 on its empty value stands for null.
  TDozColumnDef Date(u"D", Type(kColumnTypeDate, true, 4), kColumnNullable | kColumnHasNullByte);
  // Set by hand to imitate a field of an old table, 4 bytes of date and 1 flag byte.
  Date.Size = 5;
  Date.SetTableLevel(6);
  EXPECT_EQ(Date.DataType, Type(kColumnTypeDate, true, 6));
  EXPECT_FALSE(Date.HasNullByte());
  EXPECT_EQ(Date.Size, 5) << "the size stays until the table is defined anew";
  TDozColumnDef Int(u"I", Type(kColumnTypeInteger, true, 4), kColumnNullable | kColumnHasNullByte);
  Int.SetTableLevel(6);
  EXPECT_TRUE(Int.HasNullByte());

  // Only dates and time stamps, and only from level 6 on, give up their flag byte.
  struct Case {
    int16_t Code;
    int16_t Level;
    bool Bit3;
  };
  for (Case C : {Case{kColumnTypeTimeStamp, 6, false}, Case{kColumnTypeTimeStamp, 5, true},
                 Case{kColumnTypeDate, 5, true}, Case{kColumnTypeDate, 7, false}}) {
    // Starts from a level 4 type with both bits set, so a cleared flag bit can only come from
    // SetTableLevel.
    TDozColumnDef Def(u"D", Type(C.Code, true, 4), kColumnNullable | kColumnHasNullByte);
    Def.SetTableLevel(C.Level);
    EXPECT_EQ(Def.HasNullByte(), C.Bit3) << "code " << C.Code << " level " << C.Level;
    // Losing the flag byte does not make the column mandatory; the two bits are independent.
    EXPECT_TRUE(Def.Nullable());
  }
}

// A memo, wide memo or blob field holds a reference into its own file; the reference is never
// followed by a flag byte, whichever way the column became nullable.
TEST(ColumnDefs, ReferenceFieldsNeverCarryAFlagByte) {
  for (int16_t Code : {kColumnTypeMemo, kColumnTypeWideMemo, kColumnTypeBlob}) {
    SCOPED_TRACE(Code);
    auto Def = TDozColumnDef::CreateColumnDef(u"M", Type(Code, false), 0);
    Def->SetNullable(true, 6);
    EXPECT_EQ(Def->Options, kColumnNullable);
    EXPECT_EQ(Def->Size, 4);
    // The rest concerns the factory for text columns, and a blob is not text.
    if (Code == kColumnTypeBlob) continue;
    // The caller asks for a flag byte explicitly, and the factory has to drop that bit for a memo.
    auto Text = TDozColumnDef::CreateStringColumnDef(
        u"M", Type(Code, true), kColumnNullable | kColumnHasNullByte, String());
    EXPECT_FALSE(Text->HasNullByte());
    EXPECT_EQ(Text->Size, 4);
  }
}

TEST(ColumnDefs, CalculationPurposesAndCopies) {
  TDozColumnDef Def(u"C", Type(kColumnTypeInteger, true), kColumnNullable);
  EXPECT_TRUE(Def.CalculationPurposes().none());
  Def.SetCalculation(std::make_unique<TFakeCalculation>(u"$A + 1", tesReradUVI));
  // The option bits decide when a calculation runs. The append-only bit narrows the write bit and
  // has no effect alone, so that case stays an initialization.
  struct Case {
    uint32_t Bits;
    TDozCalculationPurpose Purpose;
  };
  for (Case C : {Case{0, clpInitialization}, Case{kColumnCalcOnWrite, clpUpdating},
                 Case{kColumnCalcOnWrite | kColumnCalcOnAppendOnly, clpAppending},
                 Case{kColumnCalcOnAppendOnly, clpInitialization}}) {
    // The bits are read on each call, so changing the options is enough and the calculation need
    // not be set again.
    Def.Options = kColumnNullable | C.Bits;
    TDozCalculationPurposes Expected;
    Expected.set(C.Purpose);
    EXPECT_EQ(Def.CalculationPurposes(), Expected) << C.Bits;
  }
  auto Copy = Def.Clone();
  EXPECT_EQ(Copy->CalculationSource(), u"$A + 1");
  // The copy must own its own calculation, since each definition releases the one it holds.
  EXPECT_NE(Copy->Calculation(), Def.Calculation());

  auto Hun = TDozColumnDef::CreateStringColumnDef(
      u"H", TDozDataType::GetStringType(kColumnTypeString, true, 20, u"Hungarian", 6), 0,
      u"Hungarian_CS");
  // The type's collation and the separately stored collation name are two values and must not
  // overwrite each other.
  EXPECT_EQ(Hun->Collation(), u"Hungarian");
  EXPECT_EQ(static_cast<TDozTextColumnDef&>(*Hun).CollationName(), u"Hungarian_CS");
  // 1038 is the Windows locale identifier of Hungarian, found through the collation's name.
  EXPECT_EQ(Hun->LocaleId(), 1038u);
  EXPECT_TRUE(Hun->HasNullByte());
  // 1 flag byte, 1 length byte and 20 characters.
  EXPECT_EQ(Hun->Size, 22);
}

TEST(ColumnDefs, EnumerationColumns) {
  TDozEnumColumnDef Def(u"Kind", u"film,series,short", kColumnNullable, 6);
  EXPECT_TRUE(Def.DataType->Nullable());
  EXPECT_EQ(Def.CalcEnumValueList(u';'), u"film;series;short");
  // Values count from 1 in list order, so film is 1 and series is 2; the name is matched without
  // regard to case.
  EXPECT_EQ(Def.GetEnumValue(u"SERIES"), 2);
  EXPECT_EQ(Def.GetEnumValue(String(1, u'\x03')), 3);
  EXPECT_EQ(Def.GetEnumValue(String(1, u'\x0C')), 12) << "a one-character code is the value";
  EXPECT_THROW(Def.GetEnumValue(u"xx"), EConvertError);
  // Only a single character is read as a code; two characters always go by name.
  EXPECT_THROW(Def.GetEnumValue(u"\x02x"), EConvertError);
  // A one-letter name is found by name, and the code 3 stands for 3 whichever name is third.
  TDozEnumColumnDef Letters(u"Grade", u"c,b,a", kColumnNullable, 6);
  // Names are tried before codes. Read as a code, the letter a would give 97 instead of 3.
  EXPECT_EQ(Letters.GetEnumValue(u"a"), 3);
  EXPECT_EQ(Letters.GetEnumValue(u"c"), 1);
  EXPECT_EQ(Letters.GetEnumValue(String(1, u'\x03')), 3);
}

// The object stream form: the placeholder, the base fields, then each class's own.
TEST(ColumnDefs, StreamFormRoundTrip) {
  TDozColumnDefs Defs;
  Defs.Add(u"Price", TDozDataType::GetFloatType(kColumnTypeFloat, true, 4, 6), kColumnNullable);
  Defs.Add(u"At", TimeType(true, 3), kColumnNullable);
  Defs.Add(u"Kind", TDozDataType::GetEnumType(true, false, u"a,b", u',', u'\0', 6),
           kColumnNullable);
  auto Link =
      std::make_unique<TDozAdlColumnDef>(u"Owner", Type(kColumnTypeLink, true), 0, u"Person");
  // The list takes ownership, so the pointer is empty from here on and later checks go through
  // Defs.Items.
  Defs.Add(std::move(Link));
  auto Id =
      std::make_unique<TDozRecordIdColumnDef>(u"Id", Type(kColumnTypeRecordId, false), 0, u"$Id");
  Defs.Add(std::move(Id));

  TMemoryStream S;
  for (int32_t I = 0; I < Defs.Count(); ++I) Defs.Items(I)->SaveToStream(S);
  WriteIntToStream(S, 0x5A5A5A5A);  // whatever follows must be found right after the last one

  // Price: tag, name, options, size, precision, scale.
  const uint8_t* Bytes = S.Memory();
  // The offsets follow from the name Price: tag at 0, name length at 4, five UTF-16 units from 8
  // to 17, options at 18, size at 22, then the number column's own precision at 24 and scale at
  // 28.
  EXPECT_EQ(TdwMemory::ReadInt32(Bytes, 0), 0);
  EXPECT_EQ(TdwMemory::ReadInt32(Bytes, 4), 5);
  EXPECT_EQ(TdwMemory::ReadInt32(Bytes, 18), static_cast<int32_t>(Defs.Items(0)->Options));
  EXPECT_EQ(TdwMemory::ReadInt16(Bytes, 22), 9);
  EXPECT_EQ(TdwMemory::ReadInt32(Bytes, 24), 15);
  EXPECT_EQ(TdwMemory::ReadInt32(Bytes, 28), 4);

  S.SetPosition(0);
  for (int32_t I = 0; I < Defs.Count(); ++I) {
    const TDozColumnDef& Original = *Defs.Items(I);
    SCOPED_TRACE(ToUtf8(Original.Name));
    // The clone supplies the right class and type; the base fields are then spoiled so that
    // matching values can only come from the stream.
    auto Read = Original.Clone();
    Read->Name.clear();
    Read->Size = 0;
    Read->Options = 0xFFFF;
    uint8_t Tag[4];
    // The caller consumes the 4-byte tag, because LoadFromStream starts at the name.
    S.ReadBuffer(Tag, 4);
    Read->LoadFromStream(S);
    EXPECT_EQ(Read->Name, Original.Name);
    EXPECT_EQ(Read->Options, Original.Options);
    EXPECT_EQ(Read->Size, Original.Size);
  }
  uint8_t Tail[4];
  S.ReadBuffer(Tail, 4);
  // A class that read too much or too little would shift the ones after it, and this mark would
  // not be found.
  EXPECT_EQ(TdwMemory::ReadInt32(Tail, 0), 0x5A5A5A5A);

  // Built with empty names, so that the linked table and the index text can be seen to come from
  // the stream; the clones above already had them.
  TDozAdlColumnDef Owner(u"", Type(kColumnTypeLink, true), 0, u"");
  TDozRecordIdColumnDef RecordId(u"", Type(kColumnTypeRecordId, false), 0, u"");
  S.SetPosition(0);
  std::vector<uint8_t> Skip(4);
  // There are no stored lengths to skip by, so the first three columns are loaded into temporary
  // clones to bring the stream to the fourth.
  for (int32_t I = 0; I < 3; ++I) {
    S.ReadBuffer(Skip.data(), 4);
    Defs.Items(I)->Clone()->LoadFromStream(S);
  }
  S.ReadBuffer(Skip.data(), 4);
  Owner.LoadFromStream(S);
  S.ReadBuffer(Skip.data(), 4);
  RecordId.LoadFromStream(S);
  EXPECT_EQ(Owner.LinkedTable, u"Person");
  EXPECT_EQ(RecordId.IndexSpec(), u"$Id");
}

// A stream whose size or options no field of the column's type could have is refused (134), and
// the definition keeps what it had; a size one flag byte larger (an old table's date) is read.
TEST(ColumnDefs, StreamsWithImpossibleSizesOrOptionsAreRefused) {
  // A size must match what the type needs together with the flag bit. The date of 5 bytes is
  // accepted without the flag bit, as an old field, while VARCHAR(10) needs its full 1 + 10 = 11
  // bytes.
  struct Case {
    const char* What;
    const TDozDataType* DataType;
    uint32_t Options;
    int16_t Size;
    bool Accepted;
  };
  const TDozDataType* Int = Type(kColumnTypeInteger, false);
  const Case Cases[] = {
      {"Integer of -258 bytes", Int, 0, -258, false},
      {"Integer of 3 bytes", Int, 0, 3, false},
      {"Integer of 6 bytes", Int, 0, 6, false},
      {"Integer of 4 bytes", Int, 0, 4, true},
      {"Integer with a flag byte it has no room for", Int, kColumnHasNullByte, 4, false},
      {"unknown option bit 4", Int, 16, 4, false},
      {"unknown option bit 8", Int, 256, 4, false},
      {"nullable Integer", Type(kColumnTypeInteger, true), kColumnNullable | kColumnHasNullByte, 5,
       true},
      {"date keeping an old flag byte", Type(kColumnTypeDate, true), kColumnNullable, 5, true},
      {"VARCHAR(10) of 5 bytes", Str(kColumnTypeString, false, 10), 0, 5, false},
      {"VARCHAR(10)", Str(kColumnTypeString, false, 10), 0, 11, true},
      {"time of precision 7 in 3 bytes", TimeType(true, 7), kColumnNullable | kColumnHasNullByte, 3,
       false},
      {"memo of 0 bytes", Type(kColumnTypeMemo, true), kColumnNullable, 0, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TMemoryStream S;
    WriteStringToStream(S, u"Read");
    WriteIntToStream(S, static_cast<int32_t>(C.Options));
    // The stream stores 16 bits, so -258 is written as 65278 and must turn negative again when it
    // is read.
    WriteWordToStream(S, static_cast<uint16_t>(C.Size));
    // A time column reads its precision after the base part, so the stream needs it to be
    // complete.
    if (C.DataType->ColumnType() == kColumnTypeTime) WriteWordToStream(S, 7);
    S.SetPosition(0);
    auto Def = TDozColumnDef::CreateColumnDef(u"Kept", C.DataType, 0);
    ASSERT_NE(Def, nullptr);
    // Taken before loading, to show that a refused stream changes neither of them.
    const uint32_t Options = Def->Options;
    const int16_t Size = Def->Size;
    if (C.Accepted) {
      Def->LoadFromStream(S);
      EXPECT_EQ(Def->Size, C.Size);
      EXPECT_EQ(Def->Options, C.Options);
      continue;
    }
    // The name comes first in the stream and is read before the bad value is met, so it may be
    // stored only after the checks have passed.
    EXPECT_EQ(EngineError([&] { Def->LoadFromStream(S); }).first, 134);
    EXPECT_EQ(Def->Name, u"Kept");
    EXPECT_EQ(Def->Options, Options);
    EXPECT_EQ(Def->Size, Size);
  }
}

// Each class's own part of the stream form, byte for byte: after the base (4-byte tag, name as a
// 32-bit count and UTF-16 units, 4-byte options, 2-byte size) come only the class's fields.
TEST(ColumnDefs, StreamFormOwnPartByClass) {
  // 4 bytes of tag, 4 + 4 of name, 4 of options and 2 of size make 18; whatever follows belongs to
  // the class.
  const int64_t Base = 4 + (4 + 2 * 2) + 4 + 2;  // every column below is named "Ab"
  struct Case {
    const char* What;
    std::unique_ptr<TDozColumnDef> Def;
    // Numbers add precision and scale as 32-bit values, a time adds its precision as 16 bits, and
    // an enumeration adds the number of names and then each name with its own length.
    std::vector<uint8_t> OwnPart;
  };
  Case Cases[] = {
      {"text", TDozColumnDef::CreateColumnDef(u"Ab", Str(kColumnTypeString, true, 20), 0), {}},
      {"integer", TDozColumnDef::CreateColumnDef(u"Ab", Type(kColumnTypeInteger, true), 0), {}},
      {"number",
       TDozColumnDef::CreateColumnDef(u"Ab",
                                      TDozDataType::GetFloatType(kColumnTypeFloat, true, 4, 6), 0),
       {15, 0, 0, 0, 4, 0, 0, 0}},
      {"time", TDozColumnDef::CreateColumnDef(u"Ab", TimeType(true, 3), 0), {3, 0}},
      {"enumeration",
       std::make_unique<TDozEnumColumnDef>(u"Ab", u"a,bc", kColumnNullable, 6),
       {2, 0, 1, 0, 0, 0, 'a', 0, 2, 0, 0, 0, 'b', 0, 'c', 0}},
      {"link",
       std::make_unique<TDozAdlColumnDef>(u"Ab", Type(kColumnTypeLink, true), 0, u"P"),
       {1, 0, 0, 0, 'P', 0}},
      {"record id",
       std::make_unique<TDozRecordIdColumnDef>(u"Ab", Type(kColumnTypeRecordId, false), 0, u"$I"),
       {2, 0, 0, 0, '$', 0, 'I', 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TMemoryStream S;
    C.Def->SaveToStream(S);
    ASSERT_EQ(S.Size(), Base + static_cast<int64_t>(C.OwnPart.size()));
    const uint8_t* Bytes = S.Memory();
    EXPECT_EQ(TdwMemory::ReadInt32(Bytes, 0), 0) << "no address of this process is written";
    EXPECT_EQ(TdwMemory::ReadInt32(Bytes, 4), 2);
    // The two-letter name ends at byte 12, so the options are there and the size is at 16.
    EXPECT_EQ(static_cast<uint32_t>(TdwMemory::ReadInt32(Bytes, 12)), C.Def->Options);
    EXPECT_EQ(TdwMemory::ReadInt16(Bytes, 16), C.Def->Size);
    EXPECT_EQ(std::vector<uint8_t>(Bytes + Base, Bytes + S.Size()), C.OwnPart);
  }
}

// ---- Index definitions

// A column-based definition of the given levels: (FieldNo, Size, Kind, Descending).
std::unique_ptr<TDozSortDef> Levels(const std::vector<TDozSortLevel>& List, bool Unique) {
  auto Def = std::make_unique<TDozSortDef>(u"Ix");
  Def->IsUnique = Unique;
  // A braced level gives kind, field number, size and direction in that order. The list must fit
  // into Items, as nothing here limits it.
  for (const TDozSortLevel& L : List) Def->Items[static_cast<size_t>(Def->LevelCount++)] = L;
  return Def;
}

TEST(SortVector, TwoLevelUniqueIndexAndReadBack) {
  // Each level takes 5 bytes: a 16-bit field number whose top bit marks descending, a 16-bit size
  // and the kind. Descending field 3 is 0x8003, stored as 03 80. A field number of 0 ends the
  // levels, and the kind byte of that end entry, here byte 14, holds 0xFF for a unique index.
  auto Def = Levels({{kColumnTypeString, 3, 21, true}, {kColumnTypeInteger, 1, 4, false}}, true);
  TDozSortVector V;
  Def->GetVectorData(V);
  TDozSortVector Expected{};
  const uint8_t Head[] = {0x03, 0x80, 21, 0, 1, 0x01, 0x00, 4, 0, 16, 0, 0, 0, 0, 0xFF};
  std::copy(std::begin(Head), std::end(Head), Expected.begin());
  EXPECT_EQ(V, Expected);

  TDozSortDef Read(u"Ix");
  // The vector has no calculation, so no function to compile one is needed.
  Read.SetVectorData(V, nullptr, 3);
  EXPECT_TRUE(SameSortDef(Read, *Def));
  EXPECT_TRUE(Read.IsUnique);
  EXPECT_EQ(Read.LevelCount, 2);
  EXPECT_TRUE(Read.Items[0].Descending);

  auto Plain = Levels({{kColumnTypeString, 3, 21, false}}, false);
  Plain->GetVectorData(V);
  // After one level the end entry starts at 5, so its kind byte is 9, and 0 there means not
  // unique.
  EXPECT_EQ(V[9], 0);
  // The same object is used again, so its former two levels and its uniqueness must be gone after
  // reading.
  TDozSortVector Empty{};
  Read.SetVectorData(Empty, nullptr, 3);
  EXPECT_EQ(Read.LevelCount, 0);
  EXPECT_FALSE(Read.IsUnique);
  // A descending mark on field number 0 names no column: the levels end there too.
  TDozSortVector MarkOnly{};
  // Sets the top bit of a field number that is otherwise 0.
  MarkOnly[1] = 0x80;
  MarkOnly[2] = 21;
  MarkOnly[4] = 1;
  Read.SetVectorData(MarkOnly, nullptr, 3);
  EXPECT_EQ(Read.LevelCount, 0);
}

TEST(SortVector, CalculatedIndexCarriesItsSource) {
  TDozSortDef Def(u"Ix", std::make_unique<TFakeCalculation>(u"$Title + $Year", tesZuvudOD), false);
  Def.LevelCount = 1;
  Def.Items[0] = {kColumnTypeString, 0, 46, false};
  TDozSortVector V;
  Def.GetVectorData(V);
  // A field word of -1 marks the calculated form. The key size follows at 2, the kind at 4, the
  // length of the text at 5 and the text itself from 6; the 14 characters here end before byte 20.
  EXPECT_EQ(TdwMemory::ReadInt16(V.data(), 0), -1);
  EXPECT_EQ(TdwMemory::ReadInt16(V.data(), 2), 46);
  EXPECT_EQ(V[4], kColumnTypeString);
  EXPECT_EQ(V[5], 14);
  EXPECT_EQ(std::string(V.begin() + 6, V.begin() + 20), "$Title + $Year");
  EXPECT_TRUE(std::all_of(V.begin() + 20, V.end(), [](uint8_t B) { return B == 0; }));

  std::vector<std::pair<String, int16_t>> Compiled;
  // Records its arguments, to show that the reader compiles once and passes on the unchanged
  // source and the level it was given.
  auto Compile = [&](const String& Source, int16_t Level) {
    Compiled.emplace_back(Source, Level);
    return std::make_unique<TFakeCalculation>(Source, tesZuvudOD);
  };
  TDozSortDef Read(u"Ix");
  Read.SetVectorData(V, Compile, 3);
  ASSERT_EQ(Compiled.size(), 1u);
  EXPECT_EQ(Compiled[0].first, u"$Title + $Year");
  EXPECT_EQ(Compiled[0].second, 3);
  EXPECT_TRUE(Read.IsCalculated);
  EXPECT_EQ(Read.LevelCount, 1);
  EXPECT_EQ(Read.Items[0].FieldNo, 0);
  EXPECT_EQ(Read.Items[0].Size, 46);
  EXPECT_EQ(Read.Items[0].Kind, kColumnTypeString);
  // Starts as true, so the false expected below must have been set by Covers.
  bool Reverse = true;
  EXPECT_TRUE(Read.Covers(Def, false, Reverse));
  EXPECT_FALSE(Reverse);

  // A compile error reaches the caller and leaves the definition without a calculation.
  auto Failing = [](const String&, int16_t) -> std::unique_ptr<TDozCalculation> {
    throw EDozEngine(50, {String(u"Title")});
  };
  // Read still holds the calculation of the previous call, so the old one has to be dropped even
  // though the new one cannot be made.
  EXPECT_THROW(Read.SetVectorData(V, Failing, 3), EDozEngine);
  EXPECT_EQ(Read.Calculation(), nullptr);
}

TEST(SortVector, DefinitionsTheVectorCannotHoldAreRefused) {
  TDozSortVector V;
  // A pattern that a valid vector would overwrite, used below to show that refused definitions
  // leave the caller's bytes alone.
  V.fill(0xEE);
  const TDozSortVector Untouched = V;

  // Builds a one-level calculated definition that differs only in its source, so each refusal
  // below has a single cause.
  auto Calc = [](const String& Source) {
    auto Def = std::make_unique<TDozSortDef>(
        u"Ix", std::make_unique<TFakeCalculation>(Source, tesZuvudOD), false);
    Def->LevelCount = 1;
    Def->Items[0] = {kColumnTypeString, 0, 46, false};
    return Def;
  };
  // The text starts at byte 6 of 50, which leaves 44 bytes, and 45 characters are one too many.
  const String Long(45, u'x');
  auto [Code, Message] = EngineError([&] { Calc(Long)->GetVectorData(V); });
  EXPECT_EQ(Code, 60);
  EXPECT_EQ(Message, u"The expression is too long or contains too many nested levels");
  EXPECT_EQ(V, Untouched);
  // 44 characters fit, Hungarian letters included (one byte each in code page 1250).
  const String Fits = String(43, u'ő') + u"x";
  Calc(Fits)->GetVectorData(V);
  TDozSortDef Read(u"Ix");
  // Without a compile function the source can still be read back, so the text is checked apart
  // from any calculation.
  Read.SetVectorData(V, nullptr, 3);
  EXPECT_EQ(Read.Source(), Fits);
  // The 8-bit text would end at a zero character or hold '?' for what code page 1250 lacks.
  for (const String& Lost : {String(u"$Title") + u'\0' + u"x", String(u"$Title + \u20AC\u4E2D")}) {
    // The vector was filled by the successful write above, so the pattern has to be restored
    // before each refusal.
    V = Untouched;
    std::tie(Code, Message) = EngineError([&] { Calc(Lost)->GetVectorData(V); });
    EXPECT_EQ(Code, 187);
    EXPECT_EQ(V, Untouched);
  }
  // The calculated form has no byte for uniqueness: a unique one would come back non-unique.
  auto UniqueCalc = Calc(u"$Title");
  UniqueCalc->IsUnique = true;
  V = Untouched;
  std::tie(Code, Message) = EngineError([&] { UniqueCalc->GetVectorData(V); });
  EXPECT_EQ(Code, 187);
  EXPECT_EQ(Message,
            u"This feature is not supported: a unique calculated index in this table format");
  EXPECT_EQ(V, Untouched);

  std::vector<TDozSortLevel> Ten;
  for (int16_t I = 1; I <= 10; ++I) Ten.push_back({kColumnTypeInteger, I, 4, false});
  // Takes the levels in turn and starts over after ten, which makes a definition of eleven
  // possible.
  auto Make = [&](int Count, bool Unique) {
    auto Def = std::make_unique<TDozSortDef>(u"Ix");
    Def->IsUnique = Unique;
    for (int I = 0; I < Count; ++I)
      Def->Items[static_cast<size_t>(Def->LevelCount++)] = Ten[static_cast<size_t>(I % 10)];
    return Def;
  };
  V = Untouched;
  // Ten levels fill 10 * 5 = 50 bytes, so no end entry is left to carry the mark of a unique
  // index. The same ten levels are accepted below when the index is not unique.
  std::tie(Code, Message) = EngineError([&] { Make(10, true)->GetVectorData(V); });
  EXPECT_EQ(Code, 187);
  EXPECT_EQ(Message,
            u"This feature is not supported: a unique index of 10 levels in this table format");
  // Eleven levels have their own code, 61, because they would not fit even without uniqueness.
  std::tie(Code, Message) = EngineError([&] { Make(11, false)->GetVectorData(V); });
  EXPECT_EQ(Code, 61);
  EXPECT_EQ(V, Untouched);

  Make(10, false)->GetVectorData(V);
  Read.SetVectorData(V, nullptr, 3);
  // With no end entry in the vector the reader stops after the tenth level.
  EXPECT_EQ(Read.LevelCount, 10);
  EXPECT_FALSE(Read.IsUnique);
  EXPECT_EQ(Read.Items[9].FieldNo, 10);
}

// What the writer writes, the reader reads back as the same definition; a level the reader
// would refuse or read as another one is refused before anything is written.
TEST(SortVector, EveryDefinitionWrittenReadsBack) {
  // A level is tried as a column and as the key of a calculation, since the limits on field
  // numbers apply to columns alone. A wide string needs at least the 2 bytes of its length prefix
  // and an 8-bit string 1.
  struct Case {
    TDozSortLevel Level;
    bool Writes;            // as a level of columns
    bool WritesCalculated;  // as the key of a calculation (which has no column)
  };
  const Case Cases[] = {
      {{kColumnTypeWideString, 1, 1, false}, false, false},  // no room for the UTF-16 length prefix
      {{kColumnTypeWideString, 1, 2, false}, true, true},
      {{kColumnTypeString, 3, 0, true}, false, false},
      {{kColumnTypeString, 3, 1, true}, true, true},
      {{kColumnTypeInteger, 2, -4, false}, false, false},
      {{kColumnTypeInteger, 0, 4, false}, false, true},      // column 0 ends the levels
      {{kColumnTypeInteger, -3, 4, false}, false, true},
      {{kColumnTypeInteger, 0x7FFF, 4, true}, false, true},  // all ones: the calculated mark
      {{kColumnTypeInteger, 0x7FFF, 4, false}, true, true},
      {{kColumnTypeInteger, 0x7FFE, 4, true}, true, true},
  };
  for (const Case& C : Cases) {
    for (const bool Calculated : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "kind " << int(C.Level.Kind) << " field " << C.Level.FieldNo
                                        << " size " << C.Level.Size << (Calculated ? " calculated" : ""));
      auto Def = Calculated ? std::make_unique<TDozSortDef>(
                                  u"Ix", std::make_unique<TFakeCalculation>(u"$A", tesZuvudOD), false)
                            : std::make_unique<TDozSortDef>(u"Ix");
      Def->LevelCount = 1;
      Def->Items[0] = C.Level;
      // A calculated level has no column, and the reader gives 0 for it, so the comparison at the
      // end would fail with any other number.
      if (Calculated) Def->Items[0].FieldNo = 0;
      const bool Writes = Calculated ? C.WritesCalculated : C.Writes;
      TDozSortVector V{};
      if (!Writes) {
        EXPECT_EQ(EngineError([&] { Def->GetVectorData(V); }).first, 187);
        continue;
      }
      Def->GetVectorData(V);
      TDozSortDef Read(u"Ix");
      // The calculated cases need this function to get a calculation to compare; for the column
      // cases it has no effect.
      Read.SetVectorData(V, [](const String& Source, int16_t) {
        return std::make_unique<TFakeCalculation>(Source, tesZuvudOD);
      }, 3);
      EXPECT_TRUE(SameSortDef(*Def, Read));
    }
  }
}

TEST(SortDefs, CoversWithAndWithoutReversal) {
  const TDozSortLevel A{kColumnTypeInteger, 1, 4, false}, ADesc{kColumnTypeInteger, 1, 4, true};
  const TDozSortLevel B{kColumnTypeInteger, 2, 4, false}, BDesc{kColumnTypeInteger, 2, 4, true};
  const TDozSortLevel C{kColumnTypeInteger, 3, 4, false};
  // Ordered by column 1 ascending, then column 2 descending. Read backwards it gives 1 descending,
  // 2 ascending, which is the one other order of both columns it can serve.
  auto Index = Levels({A, BDesc}, false);
  struct Case {
    std::vector<TDozSortLevel> Order;
    bool AllowReverse;
    bool Covers;
    bool Reverse;
  };
  // An order is covered if it is a leading part of the index with the same directions, or with
  // each direction turned when reversal is allowed. Turning just one of two, starting at the
  // second column or asking for a third column is not covered.
  const Case Cases[] = {
      {{ADesc, B}, true, true, true},   {{ADesc, B}, false, false, false},
      {{A}, false, true, false},        {{ADesc}, true, true, true},
      {{A, BDesc}, false, true, false}, {{A, B}, true, false, false},
      {{B}, true, false, false},        {{A, BDesc, C}, true, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << "levels " << C.Order.size() << " first desc "
                                      << C.Order[0].Descending << " allow " << C.AllowReverse);
    // Starts as the opposite of the expected value, so a Covers that forgets to set it is noticed.
    bool Reverse = !C.Reverse;
    EXPECT_EQ(Index->Covers(*Levels(C.Order, false), C.AllowReverse, Reverse), C.Covers);
    // The direction has a meaning only when the order is covered.
    if (C.Covers) {
      EXPECT_EQ(Reverse, C.Reverse);
    }
  }

  TDozSortDef ByTitle(u"T", std::make_unique<TFakeCalculation>(u"Upper($Title)", tesZuvudOD),
                      false);
  TDozSortDef SameExpr(u"S", std::make_unique<TFakeCalculation>(u"Upper($Title)", tesZuvudOD),
                       true);
  TDozSortDef Other(u"O", std::make_unique<TFakeCalculation>(u"$Title", tesZuvudOD), false);
  bool Reverse;
  // The two differ in uniqueness, which plays no part in covering; what counts is the same
  // expression. An expression and a list of columns do not cover each other in either direction.
  EXPECT_TRUE(ByTitle.Covers(SameExpr, true, Reverse));
  EXPECT_FALSE(ByTitle.Covers(Other, true, Reverse));
  EXPECT_FALSE(ByTitle.Covers(*Levels({A}, false), true, Reverse));
  EXPECT_FALSE(Index->Covers(ByTitle, true, Reverse));
}

TEST(SortDefs, IndexTexts) {
  TDozColumnDefs Columns;
  Columns.Add(u"Name", Str(kColumnTypeString, true, 20), kColumnNullable);      // size 22
  Columns.Add(u"Birth Year", Type(kColumnTypeInteger, true), kColumnNullable);  // size 5
  Columns.Add(u"Note", Str(kColumnTypeWideString, true, 10), kColumnNullable);  // size 23
  const TDozSortLevel Name{kColumnTypeString, 1, 22, false};
  const TDozSortLevel YearDesc{kColumnTypeInteger, 2, 5, true};
  auto Index = Levels({Name, YearDesc}, false);
  // Readable drops the $ and braces, FieldNumbers writes numbers for names, and Reverse turns each
  // minus sign around. WithSize 0 leaves sizes out, 1 shows those that differ from the column's
  // own, and 2 shows each one.
  struct Case {
    bool Readable;
    bool FieldNumbers;
    int16_t WithSize;
    bool Reverse;
    String Expected;
  };
  const Case Cases[] = {
      {false, false, 0, false, u"${Name}, -${Birth Year}"},
      {false, false, 0, true, u"-${Name}, ${Birth Year}"},
      {true, false, 0, false, u"Name, -Birth Year"},
      {false, true, 0, false, u"$1, -$2"},
      {true, true, 0, false, u"1, -2"},
      {true, false, 2, false, u"Name:21, -Birth Year:5"},
      {true, false, 1, false, u"Name, -Birth Year"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Index->CalcSpecification(Columns, C.Readable, C.FieldNumbers, C.WithSize, C.Reverse),
              C.Expected)
        << ToUtf8(C.Expected);

  // A prefix of a column shows its length; a wide part counts characters; a lost column is "?".
  auto Prefix = Levels({{kColumnTypeString, 1, 11, false},
                        {kColumnTypeWideString, 3, 23, false},
                        {kColumnTypeInteger, 9, 4, false}},
                       false);
  // String sizes are shown without overhead: 11 bytes become 10 for the 8-bit string, and 23 bytes
  // of the wide one are 1 flag byte, 2 length bytes and 10 characters. Note fills its column and
  // shows no size in mode 1, while the unknown column 9 shows its 4.
  EXPECT_EQ(Prefix->CalcSpecification(Columns, true, false, 1, false), u"Name:10, Note, ?:4");
  EXPECT_EQ(Prefix->CalcSpecification(Columns, true, false, 2, false), u"Name:10, Note:10, ?:4");

  auto Calculated = [](TDozExpressionSyntax Syntax) {
    return TDozSortDef(u"C", std::make_unique<TFakeCalculation>(u"$Name + 'x'", Syntax), false);
  };
  // The @ marks the tesZuvudOD syntax and is left out for the other one.
  EXPECT_EQ(Calculated(tesZuvudOD).CalcSpecification(Columns, false, false, 0, false),
            u"(@$Name + 'x')");
  EXPECT_EQ(Calculated(tesReradUVI).CalcSpecification(Columns, false, false, 0, false),
            u"($Name + 'x')");
  TDozColumnDefs Old;
  // A column of table level 4; with it the same expression is written without the @.
  Old.Add(u"Name", Str(kColumnTypeString, false, 20, 4), 0);
  EXPECT_EQ(Calculated(tesZuvudOD).CalcSpecification(Old, false, false, 0, false),
            u"($Name + 'x')");
}

TEST(SortDefs, KeySizes) {
  auto Index = Levels({{kColumnTypeString, 1, 12, false}, {kColumnTypeInteger, 2, 5, true}}, true);
  // The key is the sum of the level sizes, 12 + 5 = 17. An index entry adds 4 bytes in front of
  // the key, giving 21.
  EXPECT_EQ(CalcSortKeySize(*Index, 6), 17);
  EXPECT_EQ(CalcIndexInfoSize(*Index, 6), 21);
  TDozSortDef Calculated(u"C", std::make_unique<TFakeCalculation>(u"$A", tesZuvudOD), false);
  Calculated.LevelCount = 1;
  Calculated.Items[0].Size = 46;
  // For table level 4 a calculated key has the fixed size 256 whatever its level says; for level 6
  // the level's own 46 counts.
  EXPECT_EQ(CalcSortKeySize(Calculated, 4), 256);
  EXPECT_EQ(CalcSortKeySize(Calculated, 6), 46);

  // Set only after the sums above: from here on string parts take as much room as their content
  // needs.
  Index->IsVarSize = true;
  struct Case {
    const char* What;
    std::vector<uint8_t> Key;
    int32_t Level;
    bool HasNullByte;
    int16_t TableLevel;
    int32_t FieldSize;
    int32_t Expected;
  };
  // From table level 6 on the flag byte comes first, and a null part ends right after it, so it is
  // 1 byte long. At level 5 the flag follows the text. A stored length of 200 is cut to the 12
  // bytes of the level, so the size stays within the key.
  const Case Cases[] = {
      {"flag, byte length, 3 characters", {1, 3, 'a', 'b', 'c'}, 1, true, 6, 12, 5},
      {"a null part", {0, 9, 9}, 1, true, 6, 12, 1},
      {"length first, flag last", {3, 'a', 'b', 'c', 1}, 1, true, 5, 12, 5},
      {"no flag byte", {2, 'a', 'b'}, 1, false, 6, 11, 3},
      {"a damaged length stays inside the level", {1, 200}, 1, true, 6, 12, 12},
      {"fixed-size level", {0, 0, 0, 7, 1}, 2, true, 6, 5, 5},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(
        CalcKeyLevelSize(C.Key.data(), *Index, C.Level, C.HasNullByte, C.TableLevel, C.FieldSize),
        C.Expected);
  }
  auto Wide = Levels({{kColumnTypeWideString, 1, 23, false}}, false);
  Wide->IsVarSize = true;
  // The length counts characters, so 2 stands for 4 bytes: 1 + 2 + 4 = 7.
  const uint8_t WideKey[] = {1, 2, 0, 'a', 0, 'b', 0};
  EXPECT_EQ(CalcKeyLevelSize(WideKey, *Wide, 1, true, 6, 23), 7);
  auto Long = Levels({{kColumnTypeString, 1, 303, false}}, false);
  Long->IsVarSize = true;
  // A field of more than 255 characters has a 2-byte length, low byte first: 4 + 1 * 256 = 260.
  // The text itself is not in the array, as the size follows from the prefix alone.
  const uint8_t LongKey[] = {1, 4, 1};  // flag, then a 16-bit length of 260
  EXPECT_EQ(CalcKeyLevelSize(LongKey, *Long, 1, true, 6, 303), 1 + 2 + 260);
}

// A string level too small for its own flag byte and length prefix is a damaged index: sizing a
// key part over it raises 95 instead of reading past the level; the vector refuses such levels.
TEST(SortDefs, LevelsTooSmallForTheirPrefixAreRefused) {
  // The smallest usable level is the flag byte, if any, plus the prefix: 2 + 1 for a wide string
  // and 1 + 1 for an 8-bit one. The flag counts at either end, so the trailing one of level 5 does
  // not help.
  struct Case {
    const char* What;
    int8_t Kind;
    int16_t LevelSize;
    bool HasNullByte;
    int16_t TableLevel;
  };
  const Case Cases[] = {
      {"wide level of 2 bytes with a leading flag", kColumnTypeWideString, 2, true, 6},
      {"wide level of 1 byte", kColumnTypeWideString, 1, false, 6},
      {"wide level of 2 bytes with a trailing flag", kColumnTypeWideString, 2, true, 5},
      {"string level of 1 byte with a flag", kColumnTypeString, 1, true, 6},
      {"string level of 0 bytes", kColumnTypeString, 0, false, 5},
      {"string level of -4 bytes", kColumnTypeString, -4, true, 6},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Index = Levels({{C.Kind, 1, C.LevelSize, false}}, false);
    // The error message names the index, so the name has to be set for the comparison below.
    Index->SetName(u"Damaged");
    Index->IsVarSize = true;
    // Exactly the level's bytes on the heap, a set flag first: any read past them is reported.
    std::vector<uint8_t> Key(static_cast<size_t>(std::max<int16_t>(C.LevelSize, 1)), 1);
    // The field size of 300 is far above each level size, so the refusal must rest on the size
    // stored in the index.
    auto [Code, Message] = EngineError(
        [&] { CalcKeyLevelSize(Key.data(), *Index, 1, C.HasNullByte, C.TableLevel, 300); });
    EXPECT_EQ(Code, 95);
    EXPECT_EQ(Message, u"Index \"Damaged\" is corrupt and must be deleted");
  }

  const int16_t Refused[][2] = {
      {kColumnTypeWideString, 1}, {kColumnTypeString, 0}, {kColumnTypeInteger, -5}};
  for (const auto& R : Refused) {
    SCOPED_TRACE(testing::Message() << "kind " << R[0] << " size " << R[1]);
    TDozSortVector V{};
    // Written by hand, since the writer refuses such levels: field number 1 at 0, the size at 2
    // and the kind at 4.
    TdwMemory::WriteUInt16(V.data(), 0, 1);
    TdwMemory::WriteInt16(V.data(), 2, R[1]);
    TdwMemory::WriteInt8(V.data(), 4, static_cast<int8_t>(R[0]));
    TDozSortDef Read(u"Old");
    EXPECT_EQ(EngineError([&] { Read.SetVectorData(V, nullptr, 3); }).first, 95);
    // A refused vector must not leave a half-read level behind.
    EXPECT_EQ(Read.LevelCount, 0);
  }
  TDozSortVector V{};
  // The mark of a calculated index with a negative key size; this form is checked as well as the
  // columns.
  TdwMemory::WriteInt16(V.data(), 0, -1);
  TdwMemory::WriteInt16(V.data(), 2, -3);
  TDozSortDef Read(u"Old");
  EXPECT_EQ(EngineError([&] { Read.SetVectorData(V, nullptr, 3); }).first, 95);
  // A fixed-size level of no bytes holds nothing to read past: it is read as it stands.
  TDozSortVector Empty{};
  TdwMemory::WriteUInt16(Empty.data(), 0, 1);
  TdwMemory::WriteInt8(Empty.data(), 4, kColumnTypeInteger);
  Read.SetVectorData(Empty, nullptr, 3);
  EXPECT_EQ(Read.LevelCount, 1);
  EXPECT_EQ(Read.Items[0].Size, 0);
}

TEST(SortDefs, CopiesSameDefinitionsAndEntries) {
  auto Index = Levels({{kColumnTypeString, 1, 12, false}, {kColumnTypeInteger, 2, 5, true}}, true);
  Index->SetSize(21);
  // Clone returns the base class, so the copy is cast back to reach its levels.
  auto Copy = Index->Clone();
  auto& CopyDef = static_cast<TDozSortDef&>(*Copy);
  EXPECT_TRUE(SameSortDef(*Index, CopyDef));
  EXPECT_EQ(CopyDef.Size(), 21);
  bool Reverse = true;
  EXPECT_TRUE(Index->Equals(CopyDef, true, Reverse));
  EXPECT_FALSE(Reverse);
  // Changes the copy alone. The definitions now differ in one direction, which is enough to make
  // them unequal.
  CopyDef.Items[1].Descending = false;
  EXPECT_FALSE(SameSortDef(*Index, CopyDef));
  EXPECT_TRUE(SortDefHasColumn(*Index, 2));
  EXPECT_FALSE(SortDefHasColumn(*Index, 3));

  TDozSortDef A(u"A", std::make_unique<TFakeCalculation>(u"$X", tesZuvudOD), false);
  TDozSortDef B(u"B", std::make_unique<TFakeCalculation>(u"$Y", tesZuvudOD), false);
  EXPECT_FALSE(SameSortDef(A, B)) << "equal key sizes do not make two expressions the same";
  TDozSortDef ACopy(A);
  EXPECT_TRUE(SameSortDef(A, ACopy));
  EXPECT_NE(ACopy.Calculation(), A.Calculation());
  // An indexed expression names no column, so asking for number 0 must not match it.
  EXPECT_FALSE(SortDefHasColumn(A, 0));
  ACopy.Clear();
  EXPECT_FALSE(ACopy.IsCalculated);
  EXPECT_EQ(ACopy.Calculation(), nullptr);

  std::vector<uint8_t> Entry = {7, 0, 0, 0, 1, 2, 3, 4}, Other(8, 0xEE);
  // Copies the whole entry of 8 bytes, the 4 bytes in front of the key included.
  CopyIndexInfo(Other.data(), Entry.data(), 8);
  EXPECT_EQ(Other, Entry);
  // The size counts from the start of the entry: with 6 the first 4 bytes stay, bytes 4 and 5 of
  // the key are cleared, and what lies behind is not touched.
  ClearIndexInfoKey(Other.data(), 6);
  EXPECT_EQ(Other, (std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 3, 4}));
}

// ---- Keys, checks and named definitions

TEST(KeyDefs, CandidateKeyColumnsAndKeySpec) {
  // The three names are written in three accepted forms, ${...}, $... and plain, with blanks
  // around them that must be dropped.
  TDozCandidateKeyDef Key(u"PK_Person", u" ${First Name} , $Age,Town ", true);
  ASSERT_EQ(Key.ColumnCount(), 3);
  EXPECT_EQ(Key.GetColumnName(0), u"First Name");
  EXPECT_EQ(Key.GetColumnName(1), u"Age");
  // The normalized text puts each name in ${...}, whichever form it came in; the plain text below
  // has the bare names.
  EXPECT_EQ(Key.ColumnNamesDoz(), u"${First Name},${Age},${Town}");
  EXPECT_EQ(Key.ColumnNamesStr(), u"First Name,Age,Town");

  auto Clone = Key.Clone();
  auto& CloneKey = static_cast<TDozCandidateKeyDef&>(*Clone);
  EXPECT_EQ(CloneKey.GetColumnName(0), u"First Name");
  EXPECT_TRUE(CloneKey.IsPrimaryKey());
  EXPECT_EQ(CloneKey.Name(), u"PK_Person");

  TDozKeySpec Record;
  // Fills the record with a pattern first, so bytes that GetKeySpec leaves out would be visible.
  std::memset(&Record, 0xEE, sizeof Record);
  Key.GetKeySpec(Record);
  // A byte copy lets the test check fixed offsets, padding included. The name starts at 2 and has
  // room for 40 characters and a zero, 41 * 2 = 82 bytes, so the fields start at 84.
  uint8_t Bytes[sizeof(TDozKeySpec)];
  std::memcpy(Bytes, &Record, sizeof Record);
  EXPECT_EQ(Bytes[0], 1);
  EXPECT_EQ(Bytes[1], 0) << "the padding byte is cleared, not left as the caller's memory";
  EXPECT_EQ(TdwMemory::ReadZTWideString(Bytes, 2, 40), u"PK_Person");
  // Here a name containing a blank is put in quotes, so that the comma-separated list can be split
  // again.
  EXPECT_EQ(TdwMemory::ReadZTWideString(Bytes, 84, 255), u"\"First Name\",Age,Town");

  // Both texts are longer than the record allows and are cut to 40 and 255 characters, each still
  // ended by a zero.
  TDozCandidateKeyDef Long(String(50, u'k'), String(300, u'c'), false);
  Long.GetKeySpec(Record);
  EXPECT_FALSE(Record.IsPrimaryKey);
  EXPECT_EQ(String(Record.Name), String(40, u'k'));
  EXPECT_EQ(String(Record.Fields), String(255, u'c'));

  TDozCandidateKeyDef None(u"U", u"", false);
  // An empty list means no columns, not one column with an empty name.
  EXPECT_EQ(None.ColumnCount(), 0);
}

TEST(KeyDefs, ForeignKeyListsAndClone) {
  TDozForeignKeyDef Key(u"FK_Film", u"Director,\"Second Name\"", u"Person", u"Id,Code", traCascade,
                        traSetNull);
  ASSERT_EQ(Key.ColumnCount(), 2);
  // The quotes belong to the list and are removed from the single name, while ColumnNamesDoz gives
  // the list back as it was passed in.
  EXPECT_EQ(Key.GetColumnName(1), u"Second Name");
  EXPECT_EQ(Key.GetParentColumnName(1), u"Code");
  EXPECT_EQ(Key.ColumnNamesDoz(), u"Director,\"Second Name\"");
  // Set before cloning to values that differ from the defaults, so the check below can tell a
  // reset from a copy.
  Key.ChildIndexNo = 3;
  Key.ParentRltnIdx = 7;

  auto Clone = Key.Clone();
  auto& CloneKey = static_cast<TDozForeignKeyDef&>(*Clone);
  EXPECT_EQ(CloneKey.GetColumnName(1), u"Second Name");
  EXPECT_EQ(CloneKey.ParentTableName(), u"Person");
  EXPECT_EQ(CloneKey.ParentColumnNamesStr(), u"Id,Code");
  EXPECT_EQ(CloneKey.UpdateAction(), traCascade);
  EXPECT_EQ(CloneKey.DeleteAction(), traSetNull);
  EXPECT_EQ(CloneKey.ChildIndexNo, -1) << "the bound indexes are the relation's business";
  EXPECT_EQ(CloneKey.ParentRltnIdx, 0);

  // This way of creation puts a $ before each single name in both lists, while ColumnNamesStr
  // still gives the names without it.
  auto FromHeader = TDozForeignKeyDef::CreateStr(u"FK", u"Director,\"Second Name\"", u"Person",
                                                 u"Id", traNone, traNone);
  EXPECT_EQ(FromHeader->GetColumnName(1), u"$Second Name");
  EXPECT_EQ(FromHeader->GetParentColumnName(0), u"$Id");
  EXPECT_EQ(FromHeader->ColumnNamesStr(), u"Director,Second Name");
}

TEST(NamedDefs, FindByNameIgnoresCaseAndAccentsAndClonesAreIndependent) {
  TDozNamedDefs Defs;
  // The list owns its definitions, so pointers taken from it are valid only until the entry is
  // deleted.
  Defs.Add(std::make_unique<TDozCheckDef>(u"Ár_Pozitív",
                                          std::make_unique<TFakeCondition>(u"$Price > 0")));
  Defs.Add(std::make_unique<TDozTypeDef>(u"Money", kColumnTypeFloat, kColumnTypeFloat));
  // Compared without case and accents: AR_POZITIV finds Ár_Pozitív.
  EXPECT_EQ(Defs.FindByName(u"AR_POZITIV"), 0);
  EXPECT_EQ(Defs.FindByName(u"money"), 1);
  EXPECT_EQ(Defs.FindByName(u"Other"), -1);

  auto Clone = Defs.Items(0)->Clone();
  auto& Check = static_cast<TDozCheckDef&>(*Clone);
  const auto& Original = static_cast<const TDozCheckDef&>(*Defs.Items(0));
  EXPECT_EQ(Check.Condition()->Source(), u"$Price > 0");
  // The clone has its own condition with the same source, so it can outlive the original's entry
  // in the list.
  EXPECT_NE(Check.Condition(), Original.Condition());
  auto TypeCopy = Defs.Items(1)->Clone();
  EXPECT_EQ(TypeCopy->Name(), u"Money");
  EXPECT_EQ(static_cast<TDozTypeDef&>(*TypeCopy).TypeCode, kColumnTypeFloat);

  // Deleting an unknown name is not an error and changes nothing.
  Defs.DeleteByName(u"nothing");
  EXPECT_EQ(Defs.Count(), 2);
  // Uses the same loose comparison as the search, so the accented name is deleted and Money moves
  // to index 0.
  Defs.DeleteByName(u"ar_pozitiv");
  EXPECT_EQ(Defs.Count(), 1);
  EXPECT_EQ(Defs.Items(0)->Name(), u"Money");
}

}  // namespace
}  // namespace doz
