// Link and relation fields of the table component: "Filme" links to "Orte" (whose record id has
// the indication column Name; places A, B, C) by Ort and Orte (relation), and to "Nummern" (no
// record id, so no indication) by Nummer.
#include <gtest/gtest.h>

#include "components/DozFields.h"
#include "components/DozTable.h"
#include "components/tests/ComponentTestSupport.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"

namespace components::testing {
namespace {
using namespace data;

// Prepares the three tables and leaves "Filme" open and empty, while the places already have their
// records.
class LinkFixture : public ComponentFixture {
 protected:
  // "Orte" and "Nummern" are made before "Filme", whose columns name them. The places are filled
  // in order, so the auto-increment ids are A = 1, B = 2, C = 3; the tests rely on these numbers.
  void SetUp() override {
    ComponentFixture::SetUp();
    Database = std::make_unique<TDozDatabase>();
    Database->SetName(u"LinkDb");
    Database->SetLocation(Db);
    Make(u"Orte", [](TDozFieldDefs& defs) {
      // For a record id the specification names the column whose text stands for the record.
      defs.Add(u"Nr", dtAutoInc)->Specification = u"Name";
      defs.Add(u"Name", dtWideString, 40);
    });
    Make(u"Nummern", [](TDozFieldDefs& defs) { defs.Add(u"Info", dtString, 10); });
    Make(u"Filme", [](TDozFieldDefs& defs) {
      defs.Add(u"Nr", dtAutoInc);
      defs.Add(u"Titel", dtWideString, 40);
      defs.Add(u"Ort", dtLink)->Specification = u"Orte";
      defs.Add(u"Nummer", dtLink)->Specification = u"Nummern";
      defs.Add(u"Orte", dtRelation)->Specification = u"Orte";
    });
    Fill(u"Orte", u"Name", {u"A", u"B", u"C"});
    Table = OpenTable(u"Filme");
  }
  // The table has to go before the database it belongs to.
  void TearDown() override {
    Table.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }
  void Make(const String& name, const std::function<void(TDozFieldDefs&)>& columns) {
    MakeTable(u"LinkDb", name, columns);
  }
  std::unique_ptr<TDozTable> OpenTable(const String& name) { return OpenTableComponent(u"LinkDb", name); }
  // Uses a table component of its own, which ends with the function, so that only Table stays open
  // during a test.
  void Fill(const String& name, const String& field, const std::vector<String>& values) {
    auto table = OpenTable(name);
    for (const String& value : values) {
      table->Append();
      table->FieldByName(field)->SetAsString(value);
      table->Post();
    }
  }

  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozTable> Table;
};

TEST_F(LinkFixture, ALinkFieldShowsTheIndicationOrTheIdAndGivesTheIdAsInteger) {
  Table->Append();
  Table->FieldByName(u"Titel")->SetAsString(u"Film");
  // Assigning a text looks up the place with this indication and stores its id, 2; reading the
  // field as text turns it back into "B".
  Table->FieldByName(u"Ort")->SetAsString(u"B");
  // "Nummern" has no records, so 17 is stored without asking whether the record exists. With no
  // indication, the text is the number in brackets.
  Table->FieldByName(u"Nummer")->SetAsInteger(17);
  Table->Post();
  EXPECT_EQ(Table->FieldByName(u"Ort")->AsString(), u"B");
  EXPECT_EQ(Table->FieldByName(u"Ort")->AsInteger(), 2);
  EXPECT_EQ(Table->FieldByName(u"Nummer")->AsString(), u"(17)");
  EXPECT_EQ(Table->FieldByName(u"Nummer")->AsInteger(), 17);
  EXPECT_EQ(Table->GetLinkData(Table->FieldByName(u"Nummer")), 17);
  EXPECT_EQ(MessageText([&] { Table->GetLinkData(Table->FieldByName(u"Titel")); }),
            u"tbl: Field Titel is not a link field");
  // An empty text removes the link.
  Table->Edit();
  Table->FieldByName(u"Ort")->SetAsString(u"");
  Table->Post();
  EXPECT_TRUE(Table->FieldByName(u"Ort")->IsNull());
}

// A text is first compared with the indications. OnResolveLink is asked when nothing matches, or
// in any case when ResolveAlways is set; without a handler the text is refused and the field stays
// null.
TEST_F(LinkFixture, AnUnmatchedTextIsRefusedUnlessTheHandlerTakesIt) {
  Table->Append();
  EXPECT_EQ(MessageText([&] { Table->FieldByName(u"Ort")->SetAsString(u"x"); }),
            u"\"x\" is no valid entry for field \"Ort\"");
  EXPECT_THROW(Table->FieldByName(u"Ort")->SetAsString(u"x"), rtl::EConvertError);
  EXPECT_TRUE(Table->FieldByName(u"Ort")->IsNull());

  std::vector<String> asked;
  Table->OnResolveLink = [&](TDozDataSet*, int fieldNo, const String& info, int32_t& recordId, bool& cancel) {
    asked.push_back(info);
    // Field numbers start at 1: Nr, Titel, Ort.
    EXPECT_EQ(fieldNo, 3);
    recordId = 3;
    cancel = false;
  };
  Table->FieldByName(u"Ort")->SetAsString(u"x");
  EXPECT_EQ(Table->FieldByName(u"Ort")->AsString(), u"C");
  // An exact match is taken without asking, unless ResolveAlways is set.
  Table->FieldByName(u"Ort")->SetAsString(u"A");
  EXPECT_EQ(asked, (std::vector<String>{u"x"}));
  Table->ResolveAlways = true;
  Table->FieldByName(u"Ort")->SetAsString(u"A");
  EXPECT_EQ(asked, (std::vector<String>{u"x", u"A"}));
  EXPECT_EQ(Table->FieldByName(u"Ort")->AsString(), u"C");  // the handler chose record 3
  // Drops the appended record, which was never posted.
  Table->Cancel();
}

TEST_F(LinkFixture, ARelationTextSurvivesPostAndReopen) {
  Table->Append();
  Table->FieldByName(u"Titel")->SetAsString(u"Film");
  // Blanks around an item are removed before the lookup, so the text reads back without them.
  Table->FieldByName(u"Orte")->SetAsString(u"A/ B /C");
  EXPECT_EQ(Table->FieldByName(u"Orte")->AsString(), u"A/B/C");
  Table->Post();
  // Closing drops the buffers, so after Open the text comes from the stored links.
  Table->Close();
  Table->Open();
  EXPECT_EQ(Table->FieldByName(u"Orte")->AsString(), u"A/B/C");

  // An item that names no place is refused and leaves the links as they were.
  Table->Edit();
  // The refused item stands between two valid ones. All items are resolved before any link is
  // changed, so not even the first is replaced.
  EXPECT_EQ(MessageText([&] { Table->FieldByName(u"Orte")->SetAsString(u"A/Nope/C"); }),
            u"\"Nope\" is no valid entry for field \"Orte\"");
  EXPECT_EQ(Table->FieldByName(u"Orte")->AsString(), u"A/B/C");
  Table->Post();
  Table->Refresh();
  EXPECT_EQ(Table->FieldByName(u"Orte")->AsString(), u"A/B/C");

  // Fewer items remove the rest; an empty text removes every link.
  Table->Edit();
  // The order of the items is kept as given, not sorted by name or id.
  Table->FieldByName(u"Orte")->SetAsString(u"C/A");
  Table->Post();
  Table->Close();
  Table->Open();
  EXPECT_EQ(Table->FieldByName(u"Orte")->AsString(), u"C/A");
  Table->Edit();
  Table->FieldByName(u"Orte")->SetAsString(u"");
  Table->Post();
  Table->Close();
  Table->Open();
  EXPECT_TRUE(Table->FieldByName(u"Orte")->IsNull());
}

// The three records differ in the number and order of their links, so links that strayed to
// another record would show.
TEST_F(LinkFixture, EachRecordKeepsItsOwnRelations) {
  for (const char16_t* text : {u"A/B", u"C", u"B/C/A"}) {
    Table->Append();
    Table->FieldByName(u"Orte")->SetAsString(text);
    Table->Post();
  }
  Table->Close();
  Table->Open();
  std::vector<String> texts;
  for (Table->First(); !Table->Eof(); Table->Next()) texts.push_back(Table->FieldByName(u"Orte")->AsString());
  EXPECT_EQ(texts, (std::vector<String>{u"A/B", u"C", u"B/C/A"}));
}

// A window of 120 rows holds more buffered records than the relation cache's first 100 slots:
// every row keeps the text of its own record.
TEST_F(LinkFixture, RelationsOfMoreThanAHundredBufferedRecords) {
  // The texts repeat every three records, and 100 % 3 is 1. Record 100 therefore has "B/C" where
  // record 0 has "A", and a slot used again 100 rows later would give the wrong text.
  const std::vector<String> Texts = {u"A", u"B/C", u"C/A/B"};
  for (int i = 0; i < 130; ++i) {
    Table->Append();
    Table->FieldByName(u"Titel")->SetAsString(u"F" + rtl::IntToStr(i));
    Table->FieldByName(u"Orte")->SetAsString(Texts[static_cast<size_t>(i) % Texts.size()]);
    Table->Post();
  }
  Table->Close();
  Table->Open();
  data::TDataSource source;
  source.SetDataSet(Table.get());
  data::TDataLink window;  // a grid of 120 rows
  window.SetBufferCount(120);
  window.SetDataSource(&source);
  Table->First();
  // Asserted first, because the loop below is only meaningful when all 120 rows are buffered at
  // once.
  ASSERT_EQ(window.RecordCount(), 120);
  for (int row = 0; row < 120; ++row) {
    // Chooses the buffered record the fields read from, without moving the cursor of the table.
    window.SetActiveRecord(row);
    EXPECT_EQ(Table->FieldByName(u"Orte")->AsString(), Texts[static_cast<size_t>(row) % Texts.size()]) << row;
  }
  // Back to the first row, so that the walk with Next starts at record 0. The bound of 130 ends
  // the loop even if Eof never came.
  window.SetActiveRecord(0);
  // Scrolling past the window reads the rest, each with its own relations.
  for (int moved = 0; moved < 130 && !Table->Eof(); ++moved) {
    EXPECT_EQ(Table->FieldByName(u"Orte")->AsString(), Texts[static_cast<size_t>(moved) % Texts.size()]) << moved;
    Table->Next();
  }
  // The link and its source are locals and end before Table does, so the connection is undone
  // first.
  window.SetDataSource(nullptr);
}

// Values are numbered from 1 in the order of the specification, so "grün" is 2. A text outside the
// list gives 0 and raises nothing.
TEST_F(LinkFixture, EnumerationValuesByText) {
  TDozTable table;
  table.SetDatabaseName(u"LinkDb");
  table.SetTableName(u"Farben");
  table.FieldDefsDoz().Add(u"Farbe", dtEnum)->Specification = u"rot,grün,blau";
  table.CreateTable();
  table.Open();
  EXPECT_EQ(table.GetEnumValue(1, u"grün"), 2);
  EXPECT_EQ(table.GetEnumValue(1, u"blau"), 3);
  EXPECT_EQ(table.GetEnumValue(1, u"lila"), 0);
  // A column number that does not exist raises, unlike an unknown text. Only the first 31
  // characters of the message are compared.
  EXPECT_EQ(MessageText([&] { table.GetEnumValue(7, u"rot"); }).substr(0, 31), u"Retrieving enumeration value ro");
}

// Tests the splitting, the resolving and the list of links without a database.
TEST(RelationTexts, SplittingAndResolving) {
  EXPECT_EQ(SplitRelationText(u" A / B/C "), (std::vector<String>{u"A", u"B", u"C"}));
  // An empty item in the middle is kept, so that it can be refused later; an empty text gives no
  // items at all.
  EXPECT_EQ(SplitRelationText(u"A//C"), (std::vector<String>{u"A", u"", u"C"}));
  EXPECT_EQ(SplitRelationText(u""), std::vector<String>{});
  int asked = 0;
  // Stands in for the lookup: the id is the length of the item, so "BB" gives 2, and only "Nope"
  // is refused. The counter shows how far the resolving went.
  const auto resolve = [&](const String& item, TResolvedLink& link) {
    ++asked;
    link.RecordId = static_cast<int32_t>(item.size());
    link.Indication = item;
    return item != u"Nope";
  };
  const auto links = ResolveRelationText(u"A/BB", u"F", resolve);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].RecordId, 2);
  asked = 0;
  EXPECT_THROW(ResolveRelationText(u"A/Nope/C", u"F", resolve), rtl::EConvertError);
  EXPECT_EQ(asked, 2);  // nothing after the refused item

  TRelations relations;
  // Setting position 2 in an empty list makes it three long. Position 1 is never set, so it stays
  // null and the text skips it.
  relations.SetLink(2, 7, u"seven");
  relations.SetLink(0, 5, u"five");
  EXPECT_EQ(relations.Count(), 3);
  EXPECT_EQ(relations.Items(1), nullptr);
  // A link that was not read from a stored record has no old id, which is marked by -1.
  EXPECT_EQ(relations.Items(2)->OldRecordId, -1);
  EXPECT_EQ(relations.Text(), u"five/seven");
  // Removing the links empties the text; Clear also drops the entries themselves, so position 0 is
  // null afterwards.
  relations.RemoveAllLinks();
  EXPECT_EQ(relations.Text(), u"");
  relations.Clear();
  EXPECT_EQ(relations.Items(0), nullptr);
}

}  // namespace
}  // namespace components::testing
