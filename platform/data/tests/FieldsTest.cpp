/*
 * Checks the field classes through a dataset held in memory: what a typed setter leaves in the
 * record's native bytes, and how those bytes read back as text, numbers and dates. The fixture
 * opens its dataset and starts a new record, so its tests can write at once and then examine the
 * value through Raw or another accessor. The later tests build their own datasets or none, since
 * persistent, calculated and lookup fields are set up before the dataset opens. Expected texts are
 * Hungarian, with a decimal comma and dates as year.month.day.
 */
#include "platform/data/Fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/data/DataSet.h"
#include "platform/data/tests/MemoryDataSet.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Streams.h"

namespace {

using namespace data;
using data::doubles::TMemoryDataSet;
using rtl::String;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// One field of every native kind, opened, in insert state.
class FieldsFixture : public ::testing::Test {
 protected:
  // Definitions come before Open because AddFieldDef refuses an open dataset, and their order
  // fixes the field numbers, counted from 1. Append puts the dataset in insert state, which the
  // setters need.
  void SetUp() override {
    Table.SetName(u"Kinds");
    Table.AddFieldDef(u"S", ftString, 5);
    Table.AddFieldDef(u"W", ftWideString, 4);
    Table.AddFieldDef(u"SI", ftSmallint);
    Table.AddFieldDef(u"I", ftInteger);
    Table.AddFieldDef(u"L", ftLargeint);
    Table.AddFieldDef(u"F", ftFloat);
    Table.AddFieldDef(u"B", ftBoolean);
    Table.AddFieldDef(u"D", ftDate);
    Table.AddFieldDef(u"T", ftTime);
    Table.AddFieldDef(u"DT", ftDateTime);
    Table.AddFieldDef(u"G", ftGuid, 38);
    Table.AddFieldDef(u"BL", ftBlob);
    Table.AddFieldDef(u"M", ftMemo);
    Table.AddFieldDef(u"WM", ftWideMemo);
    Table.Open();
    Table.Append();
  }
  TField* F(const char16_t* name) { return Table.FieldByName(name); }
  // Reads the native bytes without conversion. T should be as wide as the native value; a narrower
  // T gets the leading bytes, because the dataset copies the smaller of the two sizes. A null
  // field fails the expectation, as GetData then answers false.
  template <typename T>
  T Raw(const char16_t* name) {
    T value{};
    uint8_t raw[sizeof(T)];
    EXPECT_TRUE(F(name)->GetData(std::span<uint8_t>(raw, sizeof(T))));
    std::memcpy(&value, raw, sizeof(T));
    return value;
  }
  TMemoryDataSet Table;
};

TEST_F(FieldsFixture, DefaultFieldsHaveThePlatformClasses) {
  EXPECT_NE(dynamic_cast<TStringField*>(F(u"S")), nullptr);
  EXPECT_NE(dynamic_cast<TWideStringField*>(F(u"W")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(F(u"SI")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(F(u"L")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(F(u"D")), nullptr);
  EXPECT_NE(dynamic_cast<TGuidField*>(F(u"G")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(F(u"M")), nullptr);
  // The text sizes include a terminator: 5 + 1 = 6 bytes, 4 UTF-16 units * 2 + 2 = 10, and 38 + 1
  // = 39.
  EXPECT_EQ(F(u"S")->DataSize(), 6);
  EXPECT_EQ(F(u"W")->DataSize(), 10);
  EXPECT_EQ(F(u"G")->DataSize(), 39);
  // Fourth definition in SetUp; inserting one before it changes this number.
  EXPECT_EQ(F(u"I")->FieldNo(), 4);
  // No field object was created before Open, so the dataset made its own.
  EXPECT_TRUE(Table.DefaultFields());
}

TEST_F(FieldsFixture, DateFieldHoldsTheDayCountOfTheTimeStamp) {
  F(u"D")->SetAsDateTime(rtl::EncodeDate(2024, 2, 29));
  // Days are counted with 1 January of year 1 as day 1. 1 January 2001 is day 730486; 23 years
  // with 5 leap days add 8400, and 31 + 28 days more lead to 29 February 2024: 738945.
  EXPECT_EQ(Raw<int32_t>(u"D"), 738945);
  EXPECT_EQ(F(u"D")->AsDateTime(), rtl::EncodeDate(2024, 2, 29));
  EXPECT_EQ(F(u"D")->AsString(), u"2024.02.29");
  F(u"D")->SetAsString(u"2001.01.01");
  EXPECT_EQ(Raw<int32_t>(u"D"), 730486);
}

TEST_F(FieldsFixture, TimeAndDateTimeBuffersHoldMilliseconds) {
  rtl::TDateTime t = rtl::EncodeTime(13, 45, 30, 250);
  F(u"T")->SetAsDateTime(t);
  // 13:45:30 is 49530 seconds, so with the 250 ms the buffer holds 49530250.
  EXPECT_EQ(Raw<int32_t>(u"T"), 49530250);
  // The tolerance is in days: 1e-9 day is under 0.1 ms, so an error of one millisecond still
  // fails.
  EXPECT_NEAR(F(u"T")->AsDateTime(), t, 1e-9);
  // 30 December 1899 is day zero of TDateTime and day 693594 in the buffer's count, which makes
  // the expected product easy to check.
  rtl::TDateTime dt = rtl::EncodeDate(1899, 12, 30) + t;
  F(u"DT")->SetAsDateTime(dt);
  EXPECT_EQ(Raw<double>(u"DT"), 693594.0 * 86400000.0 + 49530250.0);
  EXPECT_NEAR(F(u"DT")->AsDateTime(), dt, 1e-9);
}

TEST_F(FieldsFixture, BooleanIsSixteenBitsWithTrueMinusOne) {
  F(u"B")->SetAsBoolean(true);
  EXPECT_EQ(Raw<int16_t>(u"B"), -1);
  EXPECT_TRUE(F(u"B")->AsBoolean());
  EXPECT_EQ(F(u"B")->AsString(), u"True");
  // A single lowercase letter is enough for False. The field holds 0 and is not null, since Raw
  // also requires GetData to answer true.
  F(u"B")->SetAsString(u"f");
  EXPECT_EQ(Raw<int16_t>(u"B"), 0);
  EXPECT_THAT([&] { F(u"B")->SetAsString(u"maybe"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("'maybe' nem érvényes logikai érték a(z) 'B' mezőben")));
}

TEST_F(FieldsFixture, StringFieldStoresCodePage1250AndCutsAtItsSize) {
  F(u"S")->SetAsString(u"őűx");
  // Room for the five characters of the definition and the closing zero.
  uint8_t raw[6] = {};
  ASSERT_TRUE(F(u"S")->GetData(raw));
  // Code page 1250 has one byte for each of these letters: ő is F5 and ű is FB, so three
  // characters take three bytes.
  EXPECT_EQ(raw[0], 0xF5);
  EXPECT_EQ(raw[1], 0xFB);
  EXPECT_EQ(raw[2], 'x');
  EXPECT_EQ(raw[3], 0);
  EXPECT_EQ(F(u"S")->AsString(), u"őűx");
  // Longer text is cut to the defined size without an error: eight letters become five.
  F(u"S")->SetAsString(u"abcdefgh");
  EXPECT_EQ(F(u"S")->AsString(), u"abcde");
  F(u"S")->SetAsString(u"");
  EXPECT_FALSE(F(u"S")->IsNull());  // empty, not null
  // Empty text and null both read as 0, so only IsNull tells them apart.
  EXPECT_EQ(F(u"S")->AsInteger(), 0);
  F(u"S")->Clear();
  EXPECT_EQ(F(u"S")->AsInteger(), 0);
  F(u"S")->SetAsString(u" 42");
  EXPECT_EQ(F(u"S")->AsInteger(), 42);
}

TEST_F(FieldsFixture, WideStringKeepsEveryCharacter) {
  // Exactly fills the size of 4. Ω and ж have no place in code page 1250, so a narrow string field
  // could not hold this text.
  F(u"W")->SetAsString(u"ŐΩжx");
  EXPECT_EQ(F(u"W")->AsString(), u"ŐΩжx");
  EXPECT_EQ(Raw<char16_t>(u"W"), u'Ő');
}

TEST_F(FieldsFixture, GuidFieldHoldsThirtyEightAnsiCharacters) {
  rtl::TGUID guid = rtl::StringToGUID(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  auto* field = static_cast<TGuidField*>(F(u"G"));
  field->SetAsGuid(guid);
  uint8_t raw[39] = {};
  ASSERT_TRUE(field->GetData(raw));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw)), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(field->AsGuid(), guid);
  // Unlike a string field, a GUID field turns empty text into null. Malformed text raises
  // EConvertError rather than the EDatabaseError of the other fields.
  field->SetAsString(u"");
  EXPECT_TRUE(field->IsNull());
  EXPECT_THROW(field->SetAsString(u"{nope}"), rtl::EConvertError);
}

TEST_F(FieldsFixture, NumbersConvertAndCheckTheirRange) {
  F(u"SI")->SetAsString(u"-123");
  EXPECT_EQ(Raw<int16_t>(u"SI"), -123);
  EXPECT_THAT([&] { F(u"SI")->SetAsInteger(40000); },
              ThrowsMessage<rtl::EDatabaseError>(
                  StrEq("40000 nem érvényes érték a(z) 'SI' mezőben. A megengedett tartomány: -32768 - 32767")));
  // The range check runs before anything is stored, so the refused 40000 leaves the earlier value
  // in place.
  EXPECT_EQ(F(u"SI")->AsInteger(), -123);
  // Too large for 32 bits, so a detour through a 32-bit integer would show here.
  F(u"L")->SetAsLargeInt(INT64_C(9000000000));
  EXPECT_EQ(F(u"L")->AsString(), u"9000000000");
  F(u"F")->SetAsString(u"1,5");
  EXPECT_EQ(F(u"F")->AsFloat(), 1.5);
  EXPECT_EQ(F(u"F")->AsString(), u"1,5");
  // AsInteger rounds instead of truncating. 1.5 gives 2 whether halves go up or to the even
  // number, so the test does not settle which rule applies.
  EXPECT_EQ(F(u"F")->AsInteger(), 2);
  EXPECT_THAT([&] { F(u"I")->SetAsString(u"12a"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("'12a' nem érvényes egész szám a(z) 'I' mezőben")));
  // Empty text clears a numeric field; the null then reads as 0 and as empty text.
  F(u"I")->SetAsString(u"");
  EXPECT_TRUE(F(u"I")->IsNull());
  EXPECT_EQ(F(u"I")->AsInteger(), 0);
  EXPECT_EQ(F(u"I")->AsString(), u"");
}

TEST_F(FieldsFixture, AssignValueFollowsTheConstantsKind) {
  struct Case {
    const char16_t* Field;
    Variant Value;
    const char16_t* Text;
  };
  const Case cases[] = {
      {u"I", 42, u"42"},
      {u"F", 2.25, u"2,25"},
      {u"B", true, u"True"},
      {u"S", u"txt", u"txt"},
      {u"D", Variant::FromDateTime(rtl::EncodeDate(2000, 1, 2)), u"2000.01.02"},
      {u"L", INT64_C(5000000000), u"5000000000"},
      {u"I", Variant::Null(), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Field));
    F(c.Field)->AssignValue(c.Value);
    EXPECT_EQ(F(c.Field)->AsString(), c.Text);
  }
  EXPECT_TRUE(F(u"I")->Value().IsNull());
  EXPECT_EQ(F(u"F")->Value().VarType(), varDouble);
}

TEST_F(FieldsFixture, BlobsGoThroughStreamsAndCancelDropsThem) {
  auto* blob = static_cast<TBlobField*>(F(u"BL"));
  rtl::TMemoryStream in;
  // Zero and values above 127 are included, so any handling of the bytes as text would change the
  // result.
  const uint8_t bytes[] = {0, 1, 2, 250, 255};
  in.WriteBuffer(bytes, sizeof bytes);
  blob->LoadFromStream(in);
  F(u"M")->SetAsString(u"Első sor");
  F(u"WM")->SetAsString(u"ŐΩ");
  // Until here the blobs are pending: each writer stream hands over its bytes when it is freed,
  // and Post moves them into the stored record.
  Table.Post();
  rtl::TMemoryStream out;
  blob->SaveToStream(out);
  ASSERT_EQ(out.Size(), 5);
  EXPECT_EQ(std::vector<uint8_t>(out.Memory(), out.Memory() + 5), std::vector<uint8_t>(bytes, bytes + 5));
  EXPECT_EQ(F(u"M")->AsString(), u"Első sor");
  EXPECT_EQ(F(u"WM")->AsString(), u"ŐΩ");
  // DisplayText gives a fixed mark for a memo, while AsString gives the content.
  EXPECT_EQ(F(u"M")->DisplayText(), u"(MEMO)");

  Table.Edit();
  F(u"M")->SetAsString(u"changed");
  EXPECT_EQ(F(u"M")->AsString(), u"changed");
  // Cancel drops the pending blob, so the read falls back to the stored one. It also ends the edit
  // state, which is why the next write is refused.
  Table.Cancel();
  EXPECT_EQ(F(u"M")->AsString(), u"Első sor");
  EXPECT_THAT([&] { F(u"M")->SetAsString(u"x"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Kinds: Az adathalmaz nincs szerkesztő vagy beszúró állapotban")));
}

TEST_F(FieldsFixture, EmptyMemosReadAsEmptyText) {
  // Nothing written, and written empty: no bytes to copy either way.
  EXPECT_EQ(F(u"WM")->AsString(), u"");
  EXPECT_EQ(F(u"M")->AsString(), u"");
  // This leaves a pending blob of zero bytes. The dataset reports a blob without bytes as having
  // no value, so the field is still null after Post.
  F(u"WM")->SetAsString(u"");
  EXPECT_EQ(F(u"WM")->AsString(), u"");
  Table.Post();
  EXPECT_EQ(F(u"WM")->AsString(), u"");
  EXPECT_TRUE(F(u"WM")->IsNull());
}

TEST_F(FieldsFixture, ValidateSeesTheNewValueAndCanRefuseIt) {
  // Written before the handlers are attached, so it is neither validated nor counted as a change.
  F(u"I")->SetAsInteger(1);
  String seen;
  int changes = 0;
  // The handler reads the field itself and must get the value being assigned, not the stored one.
  // An exception from it abandons the assignment: after -1 is refused the field still holds 7 and
  // OnChange has not run again.
  F(u"I")->OnValidate = [&](TField* f) {
    seen = f->AsString();
    if (f->AsInteger() < 0) throw rtl::EDatabaseError(String(u"negative"));
  };
  F(u"I")->OnChange = [&](TField*) { ++changes; };
  F(u"I")->SetAsInteger(7);
  EXPECT_EQ(seen, u"7");
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(F(u"I")->SetAsInteger(-1), rtl::EDatabaseError);
  EXPECT_EQ(F(u"I")->AsInteger(), 7);
  EXPECT_EQ(changes, 1);
}

TEST_F(FieldsFixture, RequiredAndReadOnlyFieldsRefuseWrites) {
  F(u"I")->Required = true;
  EXPECT_THAT([&] { F(u"I")->Clear(); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Kinds: A(z) 'I' mezőnek értéket kell adni")));
  F(u"S")->ReadOnly = true;
  // The message names the field by its display label when one is set, here 'Név' instead of 'S'.
  F(u"S")->SetDisplayLabel(u"Név");
  EXPECT_THAT([&] { F(u"S")->SetAsString(u"x"); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Kinds: A(z) 'Név' mező nem módosítható")));
  // A required field never given a value stops the post.
  EXPECT_THAT([&] { Table.Post(); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Kinds: A(z) 'I' mezőnek értéket kell adni")));
  // A refused post keeps the new record open, so the value can still be supplied.
  EXPECT_EQ(Table.State(), dsInsert);
}

TEST_F(FieldsFixture, TextEventsReplaceTheFieldsOwnText) {
  F(u"I")->SetAsInteger(5);
  // DisplayText calls this with display true, Text with false. AsString bypasses the event;
  // otherwise the handler would call itself without end.
  F(u"I")->OnGetText = [](TField* f, String& text, bool display) {
    text = (display ? u"#" : u"") + f->AsString();
  };
  // Stores the length of the text, so "abc" gives 3, a result the field's own conversion could not
  // produce.
  F(u"I")->OnSetText = [](TField* f, const String& text) { f->SetAsInteger(static_cast<int32_t>(text.size())); };
  EXPECT_EQ(F(u"I")->DisplayText(), u"#5");
  EXPECT_EQ(F(u"I")->Text(), u"5");
  F(u"I")->SetText(u"abc");
  EXPECT_EQ(F(u"I")->AsInteger(), 3);
  static_cast<TNumericField*>(F(u"F"))->DisplayFormat = u"0.00";
  F(u"F")->SetAsFloat(3.14159);
  EXPECT_EQ(F(u"F")->DisplayText(), u"3,14");
}

TEST(CalculatedFields, HaveAHasValueByteAndTheirData) {
  TMemoryDataSet ds;
  ds.AddFieldDef(u"ID", ftInteger);
  // Persistent fields: a data field and a calculated one.
  auto* id = new TIntegerField(&ds);
  id->SetFieldName(u"ID");
  id->SetDataSet(&ds);
  auto* twice = new TIntegerField(&ds);
  twice->SetFieldName(u"TWICE");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&ds);
  int calcs = 0;
  // ID is null while a new record is being filled, hence the check before doubling it.
  ds.OnCalcFields = [&](TDataSet*) {
    ++calcs;
    if (!id->IsNull()) twice->SetAsInteger(id->AsInteger() * 2);
  };
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  // One has-value byte and the four bytes of the integer. TWICE has no definition, so its field
  // number is -1, and its data starts at offset 0 of the calculated area.
  EXPECT_EQ(ds.CalcFieldsSize(), 5);
  EXPECT_EQ(twice->FieldNo(), -1);
  EXPECT_EQ(twice->Offset(), 0);
  for (int i = 1; i <= 3; ++i) ds.AppendRecord({i});
  ds.First();
  EXPECT_EQ(twice->AsInteger(), 2);
  ds.Next();
  EXPECT_EQ(twice->AsInteger(), 4);
  ds.Edit();
  // Writing ID recalculates TWICE at once, before any Post; Cancel brings back 2 * 2 = 4.
  id->SetAsInteger(10);
  EXPECT_EQ(twice->AsInteger(), 20);
  ds.Cancel();
  EXPECT_EQ(twice->AsInteger(), 4);
  // The number of runs depends on how many records are fetched into buffers, so only a run at all
  // is required.
  EXPECT_GT(calcs, 0);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 2);  // persistent fields stay after close
}

TEST(LookupFields, ShowTheValueOfTheLookupDataset) {
  // Declared before ds and therefore destroyed after it, as the lookup field of ds points here.
  TMemoryDataSet names;
  names.AddFieldDef(u"CODE", ftInteger);
  names.AddFieldDef(u"TEXT", ftString, 10);
  names.Open();
  names.AppendRecord({1, u"egy"});
  names.AppendRecord({2, u"kettő"});
  TMemoryDataSet ds;
  ds.AddFieldDef(u"REF", ftInteger);
  auto* ref = new TIntegerField(&ds);
  ref->SetFieldName(u"REF");
  ref->SetDataSet(&ds);
  auto* text = new TStringField(&ds);
  text->SetFieldName(u"REFTEXT");
  text->SetSize(10);
  text->SetFieldKind(fkLookup);
  text->SetLookupDataSet(&names);
  // The value of REF is searched in CODE, and TEXT of the record found is shown: 2 gives "kettő".
  // 3 has no match, which gives null and not an error.
  text->KeyFields = u"REF";
  text->LookupKeyFields = u"CODE";
  text->LookupResultField = u"TEXT";
  text->SetDataSet(&ds);
  ds.Open();
  ds.AppendRecord({2});
  EXPECT_EQ(text->AsString(), u"kettő");
  ds.AppendRecord({3});
  EXPECT_TRUE(text->IsNull());
}

TEST(Fields, CanModifyOnlyDataFieldsOfAModifiableDataset) {
  struct Case {
    TFieldKind Kind;
    bool FieldReadOnly;
    bool DataSetReadOnly;
    bool CanModify;
  } cases[] = {
      {fkData, false, false, true},    {fkData, true, false, false},
      {fkData, false, true, false},    {fkLookup, false, false, false},
      {fkLookup, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.Kind) << " field read-only "
                                    << c.FieldReadOnly << " dataset read-only " << c.DataSetReadOnly);
    TMemoryDataSet names;
    names.AddFieldDef(u"CODE", ftInteger);
    names.Open();
    TMemoryDataSet ds;
    ds.AddFieldDef(u"REF", ftInteger);
    auto* ref = new TIntegerField(&ds);
    ref->SetFieldName(u"REF");
    ref->SetDataSet(&ds);
    auto* field = new TIntegerField(&ds);
    field->SetFieldName(u"X");
    field->SetFieldKind(c.Kind);
    if (c.Kind == fkLookup) {
      field->SetLookupDataSet(&names);
      field->KeyFields = u"REF";
      field->LookupKeyFields = u"CODE";
      field->LookupResultField = u"CODE";
    }
    // The field joins the dataset before its definition exists; the two need to match by name only
    // when the dataset opens.
    field->SetDataSet(&ds);
    if (c.Kind == fkData) {
      // a data field needs a definition of its own; the reference column stays the other one
      ds.AddFieldDef(u"X", ftInteger);
    }
    field->ReadOnly = c.FieldReadOnly;
    ds.ReadOnly = c.DataSetReadOnly;
    ds.Open();
    // Asked in browse state: the answer tells whether edits are allowed, not whether one is under
    // way.
    EXPECT_EQ(field->CanModify(), c.CanModify);
    // the reference column follows the dataset alone
    EXPECT_EQ(ref->CanModify(), !c.DataSetReadOnly);
  }
  // a field of no dataset cannot be modified
  TIntegerField alone;
  EXPECT_FALSE(alone.CanModify());
}

TEST(Fields, FieldWithoutDatasetRefusesValues) {
  TIntegerField field;
  field.SetFieldName(u"X");
  // Even a read raises without a dataset.
  EXPECT_THAT([&] { field.AsInteger(); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("A(z) 'X' mezőnek nincs adathalmaza")));
}

TEST(Fields, FieldFreedBeforeItsDatasetLeavesTheList) {
  TMemoryDataSet ds;
  ds.AddFieldDef(u"ID", ftInteger);
  // Without an owner, so the test frees the field itself.
  auto* field = new TIntegerField(nullptr);
  field->SetFieldName(u"ID");
  field->SetDataSet(&ds);
  EXPECT_EQ(ds.FieldCount(), 1);
  delete field;
  EXPECT_EQ(ds.FieldCount(), 0);
  // and a field that outlives its dataset is left without one
  auto* survivor = new TIntegerField(nullptr);
  {
    TMemoryDataSet other;
    other.AddFieldDef(u"ID", ftInteger);
    survivor->SetFieldName(u"ID");
    survivor->SetDataSet(&other);
    // Opened so that the dataset is destroyed while it is active and has the field in use.
    other.Open();
  }
  EXPECT_EQ(survivor->DataSet(), nullptr);
  delete survivor;
}

}  // namespace
