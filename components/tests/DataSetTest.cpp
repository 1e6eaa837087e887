// The dataset core on a level-6 table "Typen" with one column of each kind and 1,000 records:
// counting, walking, bookmarks, record numbers, and the round trip of every kind of value
// between the framework's fields and the engine's record image.
#include <gtest/gtest.h>

#include <cstring>

#include "components/DozErrors.h"
#include "components/DozFields.h"
#include "components/tests/ComponentTestSupport.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"

namespace components::testing {
namespace {
using namespace data;

// The third argument depends on the type: the length of a string column, the precision of Gleit
// and of the two time columns. These numbers come back as Size and Precision in
// FieldDefinitionsComeFromTheEngine, which also expects exactly 15 definitions, so a column added
// here has to be counted there. Only Nr passes options of 0; the rest keep the default of Column.
std::vector<TDozFieldSpec> TypenColumns() {
  return {Column(u"Nr", doz::kColumnTypeRecordId, 0, 0),
          Column(u"Text", doz::kColumnTypeString, 20),
          Column(u"Ganz", doz::kColumnTypeInteger),
          Column(u"Klein", doz::kColumnTypeSmallInt),
          Column(u"Gleit", doz::kColumnTypeFloat, 8),
          Column(u"Byte", doz::kColumnTypeByte),
          Column(u"Wahr", doz::kColumnTypeBoolean),
          Column(u"Datum", doz::kColumnTypeDate),
          Column(u"Zeit2", doz::kColumnTypeTime, 2),
          Column(u"Zeit3", doz::kColumnTypeTime, 3),
          Column(u"Stempel", doz::kColumnTypeTimeStamp),
          Column(u"Auswahl", doz::kColumnTypeEnum, 0, 0x20, u"a,b,c"),
          Column(u"Breit", doz::kColumnTypeWideString, 30),
          Column(u"Gross", doz::kColumnTypeBigInt),
          Column(u"Kennung", doz::kColumnTypeGuid)};
}

// Opens "Typen" by name after its 1,000 records were appended through a separate session that is
// closed again. The engine numbers Nr from 1 to 1000 in that order, so the tests use Nr to tell
// which record the cursor is on.
class TypenFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    CreateTable(u"Typen", TypenColumns(), 1000);
    Table = std::make_unique<TTestTable>();
    Table->SetName(u"Typen1");
    Table->SetDatabaseName(Db);
    Table->TableName = u"Typen";
    Table->Open();
  }
  void TearDown() override {
    // The dataset must close its cursor while the engine still runs, so it is destroyed before the
    // base TearDown.
    Table.reset();
    ComponentFixture::TearDown();
  }
  TField* F(const char16_t* name) { return Table->FieldByName(name); }
  // Edits the first record, runs `assign`, posts, and reads the record again from the engine.
  void EditFirst(const std::function<void()>& assign) {
    Table->First();
    Table->Edit();
    assign();
    Table->Post();
    Table->Refresh();
  }
  // The bytes of a column in the engine's copy of the current record.
  std::vector<uint8_t> ColumnBytes(const char16_t* name) {
    std::vector<uint8_t> image(static_cast<size_t>(doz::DozTableGetRecordSize(Table->Handle())));
    EXPECT_EQ(doz::DozTableGetRecord(Table->Handle(), image.data(), static_cast<int32_t>(image.size())), 0);
    TDozFieldDef* def = Table->FieldDefsDoz().Find(name);
    // BufPosition counts from the start of the record image, and BufSize includes the null-flag
    // byte, so a boolean column gives two bytes.
    return std::vector<uint8_t>(image.begin() + def->BufPosition, image.begin() + def->BufPosition + def->BufSize);
  }

  std::unique_ptr<TTestTable> Table;
};

TEST_F(TypenFixture, CountsWalksAndKnowsItsVersion) {
  EXPECT_EQ(Table->RecordCount(), 1000);
  int64_t sum = 0;
  int count = 0;
  for (Table->First(); !Table->Eof(); Table->Next()) {
    sum += F(u"Nr")->AsInteger();
    ++count;
  }
  EXPECT_EQ(count, 1000);
  // 1000 * 1001 / 2 = 500500. The count alone would miss a walk that skips one record and visits
  // another twice; the sum shows it.
  EXPECT_EQ(sum, 500500);
  EXPECT_EQ(Table->Version(), u"6.1.8/8.1.2");
  // Assigning a version has no effect: the property goes on reporting the same text.
  Table->SetVersion(u"1.0");
  EXPECT_EQ(Table->Version(), u"6.1.8/8.1.2");
  EXPECT_EQ(Table->TableLevel(), 6);
}

TEST_F(TypenFixture, FieldDefinitionsComeFromTheEngine) {
  TDozFieldDefs& defs = Table->FieldDefsDoz();
  ASSERT_EQ(defs.Count(), 15);
  // A Size of 0 means that the size is not compared. Zeit3 is not in the list; its precision is
  // checked after the loop.
  struct Case {
    const char16_t* Name;
    TDozDataType Type;
    TFieldType FieldType;
    int Size;
  };
  // Some types change on their way to the framework: a byte column becomes a small integer, and an
  // enumeration a wide string of 40. The GUID's 38 characters are 32 digits, 4 hyphens and 2
  // braces.
  const Case cases[] = {{u"Nr", dtAutoInc, ftAutoInc, 0},       {u"Text", dtString, ftString, 20},
                        {u"Ganz", dtInteger, ftInteger, 0},     {u"Klein", dtSmallInt, ftSmallint, 0},
                        {u"Gleit", dtFloat, ftFloat, 0},        {u"Byte", dtByte, ftSmallint, 0},
                        {u"Wahr", dtBoolean, ftBoolean, 0},     {u"Datum", dtDate, ftDate, 0},
                        {u"Zeit2", dtTime, ftTime, 0},          {u"Stempel", dtDateTime, ftDateTime, 0},
                        {u"Auswahl", dtEnum, ftWideString, 40}, {u"Breit", dtWideString, ftWideString, 30},
                        {u"Gross", dtLargeInt, ftLargeint, 0},  {u"Kennung", dtGuid, ftGuid, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Name));
    TDozFieldDef* def = defs.Find(c.Name);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->DataTypeDoz(), c.Type);
    EXPECT_EQ(def->DataType(), c.FieldType);
    if (c.Size) {
      EXPECT_EQ(def->Size(), c.Size);
    }
    EXPECT_EQ(def->InitialFieldNo, def->FieldNo());
  }
  EXPECT_EQ(defs.Find(u"Gleit")->Precision(), 8);
  EXPECT_EQ(defs.Find(u"Zeit3")->Precision(), 3);
  EXPECT_EQ(defs.Find(u"Auswahl")->Specification, u"a,b,c");
  // The engine assigns the record id, so its definition is marked read-only.
  EXPECT_TRUE(defs.Find(u"Nr")->Attributes().Contains(faReadonly));
  EXPECT_FALSE(defs.Find(u"Text")->Required());
  // The framework's general field classes would not do here: these columns must get the
  // component's own classes.
  EXPECT_NE(dynamic_cast<TDozStringField*>(F(u"Text")), nullptr);
  EXPECT_NE(dynamic_cast<TDozLargeIntField*>(F(u"Gross")), nullptr);
  EXPECT_NE(dynamic_cast<TDozWideStringField*>(F(u"Breit")), nullptr);
}

TEST_F(TypenFixture, BookmarksFindAndCompareRecords) {
  Table->First();
  const TBookmark first = Table->GetBookmark();
  // 499 steps on from record 1 lead to record 500.
  Table->MoveBy(499);
  ASSERT_EQ(F(u"Nr")->AsInteger(), 500);
  const TBookmark fiveHundred = Table->GetBookmark();
  Table->Last();
  EXPECT_EQ(F(u"Nr")->AsInteger(), 1000);
  Table->GotoBookmark(fiveHundred);
  EXPECT_EQ(F(u"Nr")->AsInteger(), 500);
  EXPECT_EQ(Table->RecordNo(), 500);
  EXPECT_EQ(Table->RecNo(), 500);

  EXPECT_EQ(Table->CompareBookmarks(first, fiveHundred), -1);
  EXPECT_EQ(Table->CompareBookmarks(fiveHundred, fiveHundred), 0);
  EXPECT_EQ(Table->CompareBookmarks(fiveHundred, first), 1);
  // An empty bookmark equals another empty one and sorts behind any bookmark that holds a record,
  // hence 1 when it stands on the left and -1 on the right.
  EXPECT_EQ(Table->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(Table->CompareBookmarks({}, first), 1);
  EXPECT_EQ(Table->CompareBookmarks(first, {}), -1);

  EXPECT_TRUE(Table->BookmarkValid(fiveHundred));
  EXPECT_FALSE(Table->BookmarkValid({}));
  // A bookmark holds the record number in four bytes, low byte first. Number 0 is no record, and
  // 0xE9, 0x03 is 3 * 256 + 233 = 1001, one past the last record.
  EXPECT_FALSE(Table->BookmarkValid({0, 0, 0, 0}));
  EXPECT_FALSE(Table->BookmarkValid({0xE9, 0x03, 0, 0}));  // 1001
}

TEST_F(TypenFixture, RecordNumbersMoveTheCursorOrRefuse) {
  Table->SetRecordNo(250);
  EXPECT_EQ(F(u"Nr")->AsInteger(), 250);
  Table->SetRecNo(750);
  EXPECT_EQ(F(u"Nr")->AsInteger(), 750);
  // One number below the range and one above the 1,000 records. Each must be refused with an error
  // that contains the number, and the cursor must stay on record 750.
  for (int bad : {0, 5000}) {
    try {
      Table->SetRecordNo(bad);
      ADD_FAILURE() << bad;
    } catch (const rtl::EDatabaseError& e) {
      EXPECT_NE(e.Message().find(rtl::Format(u"%d", {bad})), String::npos) << rtl::ToUtf8(e.Message());
    }
    EXPECT_EQ(F(u"Nr")->AsInteger(), 750);
  }
  Table->Insert();
  // A record being inserted has no number yet and reports 0, unlike an empty table, which reports
  // -1. The cancelled insert leaves the count as it was.
  EXPECT_EQ(Table->RecordNo(), 0);
  Table->Cancel();
  EXPECT_EQ(Table->RecordCount(), 1000);
}

TEST_F(TypenFixture, AnEmptyCopyHasRecordNoMinusOne) {
  // Called without a record count, so the table gets the same columns but no records.
  CreateTable(u"Leer", TypenColumns());
  // A local dataset, so it is gone before TearDown shuts the engine down.
  TTestTable empty;
  empty.SetDatabaseName(Db);
  empty.TableName = u"Leer";
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.RecordCount(), 0);
  EXPECT_EQ(empty.RecordNo(), -1);
}

TEST_F(TypenFixture, ValuesMakeTheRoundTrip) {
  const TDateTime date = rtl::EncodeDate(2024, 2, 29);
  const TDateTime stamp = date + rtl::EncodeTime(12, 34, 56, 789);
  const String guid = u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  // The values are picked to expose lossy conversions. 200 does not fit a signed byte, "ő" and "ű"
  // lie outside Latin-1, and 9007199254740993 is 2^53 + 1, which a detour through a double would
  // turn into ...992.
  EditFirst([&] {
    F(u"Text")->SetAsString(u"őű");
    F(u"Breit")->SetAsString(u"őű wide");
    F(u"Ganz")->SetAsInteger(-123456);
    F(u"Klein")->SetAsInteger(-1234);
    F(u"Gleit")->SetAsFloat(3.25);
    F(u"Byte")->SetAsInteger(200);
    F(u"Wahr")->SetAsBoolean(true);
    F(u"Datum")->SetAsDateTime(date);
    F(u"Stempel")->SetAsDateTime(stamp);
    F(u"Zeit3")->SetAsDateTime(rtl::EncodeTime(12, 34, 56, 789));
    F(u"Zeit2")->SetAsDateTime(rtl::EncodeTime(23, 59, 45, 0));
    F(u"Gross")->SetAsLargeInt(9007199254740993LL);
    F(u"Kennung")->SetAsString(guid);
    F(u"Auswahl")->SetAsString(u"b");
  });
  EXPECT_EQ(F(u"Text")->AsString(), u"őű");
  EXPECT_EQ(F(u"Breit")->AsString(), u"őű wide");
  EXPECT_EQ(F(u"Ganz")->AsInteger(), -123456);
  EXPECT_EQ(F(u"Klein")->AsInteger(), -1234);
  EXPECT_EQ(F(u"Gleit")->AsFloat(), 3.25);
  EXPECT_EQ(F(u"Byte")->AsInteger(), 200);
  EXPECT_TRUE(F(u"Wahr")->AsBoolean());
  EXPECT_EQ(F(u"Datum")->AsDateTime(), date);
  // Compared as text down to the millisecond, since the value is a floating-point day count and
  // need not match bit for bit.
  EXPECT_EQ(rtl::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", F(u"Stempel")->AsDateTime()), u"2024-02-29 12:34:56.789");
  // Precision 3 keeps whole seconds and rounds, so 12:34:56.789 becomes 12:34:57. Precision 2
  // keeps whole minutes: 23:59:45 rounds up to 24:00 and wraps to midnight, which is still a value
  // and not null, as the check below it shows.
  EXPECT_EQ(rtl::FormatDateTime(u"hh:nn:ss.zzz", F(u"Zeit3")->AsDateTime()), u"12:34:57.000");
  EXPECT_EQ(rtl::FormatDateTime(u"hh:nn:ss.zzz", F(u"Zeit2")->AsDateTime()), u"00:00:00.000");
  EXPECT_FALSE(F(u"Zeit2")->IsNull());
  EXPECT_EQ(F(u"Gross")->AsLargeInt(), 9007199254740993LL);
  EXPECT_EQ(F(u"Kennung")->AsString(), guid);
  EXPECT_EQ(F(u"Auswahl")->AsString(), u"b");
  // Posting did not renumber the record or move the cursor away from it.
  EXPECT_EQ(F(u"Nr")->AsInteger(), 1);

  // Boolean true is the byte 255 after the null-flag byte.
  const std::vector<uint8_t> wahr = ColumnBytes(u"Wahr");
  ASSERT_EQ(wahr.size(), 2u);
  EXPECT_EQ(wahr[0], 1);
  EXPECT_EQ(wahr[1], 255);

  // Clear and an empty enumeration text both leave the column null, while false is a stored value
  // and must not be taken for null.
  EditFirst([&] {
    F(u"Text")->Clear();
    F(u"Auswahl")->SetAsString(u"");
    F(u"Wahr")->SetAsBoolean(false);
  });
  EXPECT_TRUE(F(u"Text")->IsNull());
  EXPECT_EQ(F(u"Text")->AsString(), u"");
  EXPECT_TRUE(F(u"Auswahl")->IsNull());
  EXPECT_FALSE(F(u"Wahr")->AsBoolean());
  EXPECT_FALSE(F(u"Wahr")->IsNull());
}

TEST_F(TypenFixture, AnUnknownEnumerationTextIsRefusedAndLeavesTheValue) {
  // Stores "c" first, so that keeping the old value can be told apart from falling back to null.
  EditFirst([&] { F(u"Auswahl")->SetAsString(u"c"); });
  Table->Edit();
  try {
    F(u"Auswahl")->SetAsString(u"x");
    ADD_FAILURE() << "no error";
  } catch (const rtl::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"'x' is not a valid enumeration value for this field");
  }
  // The refused text leaves the dataset in edit state with the earlier value in its buffer, so the
  // edit has to be cancelled before the next attempt.
  EXPECT_EQ(F(u"Auswahl")->AsString(), u"c");
  Table->Cancel();
  // A write-field-error handler may drop the value instead.
  Table->OnWriteFieldError = [](TDozDataSet*, TField*, rtl::Exception&, TDataAction& action) { action = daRetry; };
  Table->Edit();
  // With daRetry from the handler the assignment ends without an exception, "x" is dropped and the
  // field keeps "c".
  EXPECT_NO_THROW(F(u"Auswahl")->SetAsString(u"x"));
  EXPECT_EQ(F(u"Auswahl")->AsString(), u"c");
  Table->Cancel();
}

// The flat interface and the table's column definition refuse one-character columns, which
// tables of old levels hold; the table layer's column list takes one directly.
class TCharColumnTable : public doz::TDozBaseTable {
 public:
  using doz::TDozBaseTable::TDozBaseTable;
  // Adds to the inherited column list directly, which avoids the refusal that AddColumn would give
  // for this type.
  void AddCharColumn(const String& name) {
    FColumnDefs.Add(doz::TDozColumnDef::CreateColumnDef(
        name, doz::TDozDataType::GetDataType(doz::kColumnTypeChar, false, 6), 0));
  }
};

// Builds the file with the table layer alone, with no component or session handle involved. A
// negative code from any checked step is returned at once; on success the result is that of Close,
// which the fixture expects to be 0.
int16_t CreateCharTable(const String& path) {
  // Declared before the table, which uses its services, so that it is destroyed after it.
  doz::basetabletest::TableSession maker(4242, 99);
  TCharColumnTable table(maker.Services);
  table.SetLevel(6);
  table.SetFileName(path);
  // Only negative results are errors here, so the second column is added after any result of 0 or
  // more.
  int16_t r = table.AddColumn(u"Nr", doz::kColumnTypeRecordId, 1, 0, u"", u"");
  if (r >= 0) r = table.AddColumn(u"Ganz", doz::kColumnTypeInteger, 0, doz::kColumnNullable, u"", u"");
  if (r < 0) return r;
  table.AddCharColumn(u"Zeichen");
  table.OpenForTranslate();
  r = table.NewFile(maker.Fs, nullptr, nullptr, nullptr);
  return r < 0 ? r : table.Close();
}

// Reports the one-character column by its own code 0, as the engine's descriptions of other
// origins may.
class TRawCodeTable : public TTestTable {
 public:
  using TTestTable::TTestTable;
  // Closes here as well as in the base destructor, because once that one runs, the override of
  // ReadFieldSpec in this class is no longer reached. The base's call then finds the dataset
  // already closed.
  ~TRawCodeTable() override { CloseBeforeDestroy(); }

 protected:
  int16_t ReadFieldSpec(int16_t fieldNo, doz::TDozFieldSpec& spec) override {
    const int16_t result = TTestTable::ReadFieldSpec(fieldNo, spec);
    // The engine's description gives this column as a string, but DozTableGetDataType still
    // returns its own code, which is put back into the description. Other columns pass through
    // unchanged, and so does the result code.
    if (doz::DozTableGetDataType(Handle(), fieldNo) == doz::kColumnTypeChar) spec.FldType = doz::kColumnTypeChar;
    return result;
  }
};

class CharColumnFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    // The file lies in the database directory under the table's name, so a dataset can open it as
    // "Zeichen" like any other table. It holds no records yet.
    ASSERT_EQ(CreateCharTable(Db + u"/Zeichen.tdbt"), 0);
  }
  // Appends a record whose character column holds 'Q' (and its flag byte 'R'), written by the
  // engine alone; the column's bytes.
  std::vector<uint8_t> AppendQ(TTestTable& table) {
    const int16_t h = table.Handle();
    TDozFieldDef* def = table.FieldDefsDoz().Find(u"Zeichen");
    std::vector<uint8_t> image(static_cast<size_t>(doz::DozTableGetRecordSize(h)));
    EXPECT_EQ(doz::DozTableAppend(h), 0);
    // Starts from the image that the engine prepared for the new record and overwrites only the
    // bytes of this column, so the other columns keep their defaults.
    EXPECT_EQ(doz::DozTableGetRecord(h, image.data(), static_cast<int32_t>(image.size())), 0);
    for (int i = 0; i < def->BufSize; ++i) image[static_cast<size_t>(def->BufPosition + i)] = static_cast<uint8_t>('Q' + i);
    EXPECT_EQ(doz::DozTableSetRecord(h, image.data(), static_cast<int32_t>(image.size())), 0);
    EXPECT_EQ(doz::DozTableAppendConfirm(h), 0);
    // The component took no part in the append, so it has to move to the record, the only one in
    // the table, before its fields can show it.
    table.First();
    return ColumnBytes(table);
  }
  // Asks the engine for its current record instead of reading the component's buffer, so it shows
  // what was stored. The cursor must be on a record.
  std::vector<uint8_t> ColumnBytes(TTestTable& table) {
    TDozFieldDef* def = table.FieldDefsDoz().Find(u"Zeichen");
    std::vector<uint8_t> now(static_cast<size_t>(doz::DozTableGetRecordSize(table.Handle())));
    EXPECT_EQ(doz::DozTableGetRecord(table.Handle(), now.data(), static_cast<int32_t>(now.size())), 0);
    return std::vector<uint8_t>(now.begin() + def->BufPosition, now.begin() + def->BufPosition + def->BufSize);
  }
};

TEST_F(CharColumnFixture, ACodeWithoutADataSetTypeIsUnknownAndKeepsItsBytes) {
  TRawCodeTable table;
  table.SetDatabaseName(Db);
  table.TableName = u"Zeichen";
  table.Open();
  TDozFieldDef* def = table.FieldDefsDoz().Find(u"Zeichen");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(static_cast<int>(def->DataTypeDoz()), static_cast<int>(dtUnknown));
  EXPECT_EQ(table.FindField(u"Zeichen"), nullptr);  // no field of its own
  const std::vector<uint8_t> before = AppendQ(table);
  EXPECT_EQ(before[0], 'Q');
  table.Edit();
  // The post writes the record back with a changed Ganz. The component has no field for Zeichen,
  // so its bytes have to travel through the record buffer untouched, which the comparison at the
  // end checks for the whole column.
  table.FieldByName(u"Ganz")->SetAsInteger(7);
  table.Post();
  table.Refresh();
  EXPECT_EQ(table.FieldByName(u"Ganz")->AsInteger(), 7);
  EXPECT_EQ(ColumnBytes(table), before);
}

TEST_F(CharColumnFixture, TheEngineDescribesAOneCharacterColumnAsAStringOfOne) {
  // The same file through the plain test dataset, which leaves the engine's description as it is,
  // so the column does get a field and can be read and written as text.
  TTestTable table;
  table.SetDatabaseName(Db);
  table.TableName = u"Zeichen";
  table.Open();
  TDozFieldDef* def = table.FieldDefsDoz().Find(u"Zeichen");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->DataTypeDoz(), dtString);
  EXPECT_EQ(def->Size(), 1);
  AppendQ(table);
  EXPECT_EQ(table.FieldByName(u"Zeichen")->AsString(), u"Q");
  table.Edit();
  table.FieldByName(u"Zeichen")->SetAsString(u"Z");
  table.Post();
  table.Refresh();
  EXPECT_EQ(table.FieldByName(u"Zeichen")->AsString(), u"Z");
}

TEST_F(TypenFixture, OnFilterRecordCountsOnlyAcceptedRecordsAndKeepsTheCount) {
  int calls = 0;
  // The handler counts its own calls, which lets the test tell a fresh count from a remembered
  // one. It accepts every tenth Nr: 10, 20 and so on to 1000, which makes 100 records.
  Table->SetOnFilterRecord([&](TDataSet* ds, bool& accept) {
    ++calls;
    accept = ds->FieldByName(u"Nr")->AsInteger() % 10 == 0;
  });
  Table->SetFiltered(true);
  EXPECT_EQ(Table->RecordCount(), 100);
  const int afterCount = calls;
  EXPECT_EQ(Table->RecordCount(), 100);
  EXPECT_EQ(calls, afterCount);  // counted once
  // Counting has not moved the cursor: it stands on the first accepted record, and Next goes
  // straight to the following accepted one.
  EXPECT_EQ(F(u"Nr")->AsInteger(), 10);
  Table->Next();
  EXPECT_EQ(F(u"Nr")->AsInteger(), 20);
  // Counted again once the data changed: after a delete, a cancelled insert and a refresh.
  Table->Delete();
  // The deleted record was Nr 20, an accepted one, so 100 becomes 99.
  EXPECT_EQ(Table->RecordCount(), 99);
  Table->Append();
  Table->Cancel();
  EXPECT_EQ(Table->RecordCount(), 99);
  const int beforeRefresh = calls;
  Table->Refresh();
  EXPECT_EQ(Table->RecordCount(), 99);
  // A new count must offer the handler all 999 remaining records, the rejected ones too, so far
  // more than 99 calls are added. A remembered count would add none of them.
  EXPECT_GT(calls, beforeRefresh + 99);
}

TEST_F(TypenFixture, AppendPostsANewRecordAndDeleteRemovesIt) {
  Table->Append();
  F(u"Ganz")->SetAsInteger(5);
  Table->Post();
  EXPECT_EQ(Table->RecordCount(), 1001);
  // The engine gives the next number when the record is posted, and the cursor stays on the new
  // record. The Delete below therefore removes this one and not an older record.
  EXPECT_EQ(F(u"Nr")->AsInteger(), 1001);
  EXPECT_EQ(F(u"Ganz")->AsInteger(), 5);
  Table->Delete();
  EXPECT_EQ(Table->RecordCount(), 1000);
}

TEST_F(TypenFixture, TheFirstRecordOfAnEmptyTableFillsOneRowOfAWindowOfSeveral) {
  CreateTable(u"Leer", TypenColumns());
  TTestTable empty;
  empty.SetName(u"Leer1");
  empty.SetDatabaseName(Db);
  empty.TableName = u"Leer";
  empty.Open();
  data::TDataSource source;
  source.SetDataSet(&empty);
  data::TDataLink window;  // a grid of five rows
  window.SetBufferCount(5);
  window.SetDataSource(&source);
  empty.Append();
  empty.FieldByName(u"Ganz")->SetAsInteger(5);
  empty.Post();
  // The window has room for five rows, but its count must follow the records that exist: one after
  // the first post, two after the second.
  EXPECT_EQ(window.RecordCount(), 1);
  // Next runs past the only record and sets Eof, so the second append starts from the end of the
  // table.
  empty.Next();
  EXPECT_TRUE(empty.Eof());
  empty.Append();
  empty.FieldByName(u"Ganz")->SetAsInteger(6);
  empty.Post();
  EXPECT_EQ(window.RecordCount(), 2);
  // Detaches the window while the data source and the dataset are both still alive.
  window.SetDataSource(nullptr);
}

}  // namespace
}  // namespace components::testing
