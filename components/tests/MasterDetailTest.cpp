// Master/detail links and the word filter of the table component. "Kunden" (customers Anna,
// Bela, Cecil with record ids 1..3) and "Auftraege" (orders, linked to their customer by the link
// column Kunde and, as a plain number, by KNr): Anna 5; Bela 30, 10, 20; Cecil 7, 8; one order of
// nobody, 9.
#include <gtest/gtest.h>

#include "components/DozTable.h"
#include "components/tests/ComponentTestSupport.h"
#include "platform/data/DataSource.h"
#include "platform/data/tests/MemoryDataSet.h"

namespace components::testing {
namespace {
using namespace data;

// SetUp leaves Master open on Anna with Source attached, and Detail filled but closed, so that
// each test sets its link properties before it opens Detail. A test then moves the master and
// compares Prices(*Detail) with the orders expected for that customer.
class MasterDetailFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    Database = std::make_unique<TDozDatabase>();
    Database->SetName(u"MdDb");
    Database->SetLocation(Db);
    Make(u"Kunden", [](TDozFieldDefs& defs) {
      defs.Add(u"Nr", dtAutoInc)->Specification = u"Name";
      defs.Add(u"Name", dtWideString, 20);
    });
    Make(u"Auftraege", [](TDozFieldDefs& defs) {
      defs.Add(u"Nr", dtAutoInc);
      defs.Add(u"Kunde", dtLink)->Specification = u"Kunden";
      defs.Add(u"KNr", dtInteger);
      defs.Add(u"Preis", dtInteger);
    });
    Master = Open(u"Kunden");
    // The posting order matters: the ids 1, 2 and 3 that the orders below refer to come from the
    // auto-increment column.
    for (const char16_t* name : {u"Anna", u"Bela", u"Cecil"}) {
      Master->Append();
      Master->FieldByName(u"Name")->SetAsString(name);
      Master->Post();
    }
    Detail = Open(u"Auftraege");
    // Each pair is customer number and price. The customers are mixed, so Bela's orders are not
    // neighbouring records, and customer 0 leaves both Kunde and KNr null.
    const int orders[][2] = {{1, 5}, {2, 30}, {3, 7}, {2, 10}, {3, 8}, {2, 20}, {0, 9}};
    for (const auto& order : orders) {
      Detail->Append();
      if (order[0] > 0) {
        Detail->FieldByName(u"Kunde")->SetAsInteger(order[0]);
        Detail->FieldByName(u"KNr")->SetAsInteger(order[0]);
      }
      Detail->FieldByName(u"Preis")->SetAsInteger(order[1]);
      Detail->Post();
    }
    // The tests set master source and fields on a closed Detail. Master stands on Cecil after the
    // last Post and has to go back to Anna, where the expectations start.
    Detail->Close();
    Master->First();
    Source.SetDataSet(Master.get());
  }
  // Detail goes while its master is still there. Source is a member and outlives this method, so
  // it is detached before Master is destroyed, and the database goes after both tables.
  void TearDown() override {
    Detail.reset();
    Source.SetDataSet(nullptr);
    Master.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }
  void Make(const String& name, const std::function<void(TDozFieldDefs&)>& columns) {
    MakeTable(u"MdDb", name, columns);
  }
  std::unique_ptr<TDozTable> Open(const String& name) { return OpenTableComponent(u"MdDb", name); }
  // Walks the table from First to Eof, so the cursor ends behind the last record. Sorting makes
  // the comparison independent of the order in which the link or filter delivers the records.
  std::vector<int> Prices(TDataSet& table) {
    std::vector<int> prices;
    for (table.First(); !table.Eof(); table.Next()) prices.push_back(table.FieldByName(u"Preis")->AsInteger());
    std::sort(prices.begin(), prices.end());
    return prices;
  }

  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozTable> Master, Detail;
  TDataSource Source;
};

TEST(StaticLinkText, NamesGetDollarsAndTablesLoseDirectoryAndDat) {
  EXPECT_EQ(BuildStaticLinkText(u"Orders", u"CustId", u"Customers", u"Id"), u"$Orders[$CustId]=$Customers[$Id]");
  // The field list is split at the semicolon and its blanks are trimmed, so " a ; b" gives $a,$b.
  // An empty list leaves empty brackets.
  EXPECT_EQ(BuildStaticLinkText(u"D", u" a ; b", u"M", u""), u"$D[$a,$b]=$M[]");
  // The directory may end in a backslash or a slash, the extension is matched in either case, and
  // a bare name comes back unchanged.
  EXPECT_EQ(LinkTableName(u"C:\\data\\Orders.dat"), u"Orders");
  EXPECT_EQ(LinkTableName(u"data/Orders.DAT"), u"Orders");
  EXPECT_EQ(LinkTableName(u"Orders"), u"Orders");
}

TEST_F(MasterDetailFixture, ADetailOnATableFollowsTheMastersScroll) {
  Detail->SetMasterSource(&Source);
  // Naming the link column is enough: Kunde already refers to Kunden, so MasterFields stays empty
  // and FIsAdlLink becomes true.
  Detail->SetDetailFields(u"Kunde");
  Detail->Open();
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{5}));
  Master->Next();  // Bela
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{10, 20, 30}));
  Master->Next();  // Cecil
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{7, 8}));
  EXPECT_TRUE(Detail->MasterLink().FIsAdlLink);
  EXPECT_EQ(Detail->MasterFields(), u"");

  // A new order of the detail belongs to the master's customer.
  Detail->Append();
  // Only the price is set here. Kunde comes from the master, which stands on Cecil, and the link
  // column reads as the customer's name.
  Detail->FieldByName(u"Preis")->SetAsInteger(11);
  Detail->Post();
  EXPECT_EQ(Detail->FieldByName(u"Kunde")->AsString(), u"Cecil");
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{7, 8, 11}));

  // Without a master every order is there again.
  Detail->SetMasterSource(nullptr);
  Detail->Close();
  Detail->Open();
  // The seven orders of SetUp and the one appended above, including the order of nobody.
  EXPECT_EQ(Detail->RecordCount(), 8);
}

// KNr is a plain number without reference to Kunden, so both sides have to be named and the link
// works by comparing values. Master on Nr 1 gives price 5, on Nr 3 gives 7 and 8.
TEST_F(MasterDetailFixture, MasterFieldsLinkTwoTablesByValue) {
  Detail->SetMasterSource(&Source);
  Detail->SetMasterFields(u"Nr");
  Detail->SetDetailFields(u"KNr");
  Detail->Open();
  EXPECT_FALSE(Detail->MasterLink().FIsAdlLink);
  EXPECT_EQ(Detail->MasterFields(), u"Nr");
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{5}));
  Master->Last();
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{7, 8}));
}

TEST_F(MasterDetailFixture, ADetailOnAMemoryMasterWithANullValueShowsTheNullRows) {
  // This master is not a table of the engine. Its two records hold 2, which is Bela's number, and
  // null.
  doubles::TMemoryDataSet memory;
  memory.AddFieldDef(u"K", ftInteger);
  memory.Open();
  memory.AppendRecord({2});
  memory.AppendRecord({Variant::Null()});
  memory.First();
  TDataSource source;
  source.SetDataSet(&memory);
  Detail->SetMasterSource(&source);
  Detail->SetMasterFields(u"K");
  Detail->SetDetailFields(u"KNr");
  Detail->Open();
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{10, 20, 30}));
  memory.Next();
  // Null on the master side selects the orders whose KNr is null, which is only the order of
  // nobody, and not an empty set or the whole table.
  EXPECT_EQ(Prices(*Detail), (std::vector<int>{9}));

  // A new record of the detail takes the master's values.
  memory.First();
  Detail->Append();
  // The value is there right after Append, before the program sets a field. Cancel then drops the
  // record.
  EXPECT_EQ(Detail->FieldByName(u"KNr")->AsInteger(), 2);
  Detail->Cancel();

  // Without MasterFields a non-engine master cannot be followed.
  Detail->Close();
  Detail->SetMasterFields(u"");
  EXPECT_EQ(MessageText([&] { Detail->Open(); }), u"tbl: You need to define a value for MasterFields");
  // The source and its data set are locals of this test, while Detail lives until TearDown, so the
  // link is cut first.
  Detail->SetMasterSource(nullptr);
}

TEST_F(MasterDetailFixture, TablesNamingEachOtherAsMasterAreRefused) {
  TDataSource detailSource;
  detailSource.SetDataSet(Detail.get());
  Detail->SetMasterSource(&Source);
  // Detail already follows Master, so making Master follow Detail would close a ring. The setter
  // itself raises the error, before anything is opened, and leaves the property null.
  EXPECT_EQ(MessageText([&] { Master->SetMasterSource(&detailSource); }), u"tbl: Körkörös adatkapcsolat nem megengedett");
  EXPECT_EQ(Master->MasterSource(), nullptr);
  Detail->SetMasterSource(nullptr);
}

TEST_F(MasterDetailFixture, ARemovedMasterSourceIsForgotten) {
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(Master.get());
  Detail->SetMasterSource(source.get());
  // Destroying the source clears the pointer in Detail, which then opens as an unlinked table with
  // all seven orders.
  source.reset();
  EXPECT_EQ(Detail->MasterSource(), nullptr);
  Detail->Open();
  EXPECT_EQ(Detail->RecordCount(), 7);
}

// "Texte" with a level-6 full-text index "ft" over Titel.
class WordFilterFixture : public MasterDetailFixture {
 protected:
  void SetUp() override {
    MasterDetailFixture::SetUp();
    Make(u"Dict", [](TDozFieldDefs& defs) {
      defs.Add(u"Word", dtWideString, 40);
      defs.Add(u"Id", dtAutoInc, 0, true);
    });
    Make(u"Texte", [](TDozFieldDefs& defs) {
      defs.Add(u"Nr", dtAutoInc);
      defs.Add(u"Titel", dtString, 40);
      defs.Add(u"Preis", dtInteger);
    });
    // The dictionary table is held open by this local until SetUp ends, which covers both index
    // calls below.
    auto dictionary = Open(u"Dict");
    Texte = Open(u"Texte");
    const struct {
      const char16_t* Titel;
      int Preis;
    } rows[] = {{u"alma piros", 5}, {u"korte sarga", 10}, {u"alma zold", 20}, {u"szilva", 30}};
    for (const auto& row : rows) {
      Texte->Append();
      Texte->FieldByName(u"Titel")->SetAsString(row.Titel);
      Texte->FieldByName(u"Preis")->SetAsInteger(row.Preis);
      Texte->Post();
    }
    // The index is defined and updated after the rows are stored, so the searches in the tests
    // rely on words of records older than the index.
    Texte->AddFulltextIndex2(u"ft", u"Titel", u"Dict", u"");
    Texte->UpdateFulltextIndex(u"ft");
  }
  void TearDown() override {
    // Texte has to go before the base class releases the database it belongs to.
    Texte.reset();
    MasterDetailFixture::TearDown();
  }
  std::unique_ptr<TDozTable> Texte;
};

TEST_F(WordFilterFixture, AFullTextWordFilterKeepsTheHitsAndTheFilterToo) {
  Texte->FulltextIndexName = u"ft";
  Texte->SetWordFilter(u"alma");
  // Filtered switches the word filter and the filter text together, and later changes of either
  // one work at once. The word leaves 5 and 20, the condition then only 20. Without the word the
  // condition alone gives 20 and 30.
  Texte->SetFiltered(true);
  EXPECT_EQ(Prices(*Texte), (std::vector<int>{5, 20}));
  Texte->SetFilterText(u"Preis > 10");
  EXPECT_EQ(Prices(*Texte), (std::vector<int>{20}));
  Texte->SetWordFilter(u"");
  EXPECT_EQ(Prices(*Texte), (std::vector<int>{20, 30}));
  Texte->SetFiltered(false);
  EXPECT_EQ(Texte->RecordCount(), 4);
}

TEST_F(WordFilterFixture, AKeywordTableMustBeOpenAndLinkedByARelationColumn) {
  TDozTable old;
  old.SetName(u"old");
  old.SetDatabaseName(u"MdDb");
  old.SetTableName(u"Alt");
  old.SetTableLevel(3);
  old.FieldDefsDoz().Add(u"Titel", dtString, 40);
  old.CreateTable();
  TDozTable keywords;
  keywords.SetDatabaseName(u"MdDb");
  keywords.SetTableName(u"Alt_Keywords");
  keywords.SetTableLevel(3);
  keywords.FieldDefsDoz().Add(u"Keyword", dtString, 40, true);
  keywords.CreateTable();
  old.Open();
  old.FullTextTable = &keywords;
  // Setting the word raises nothing yet, as the keyword table is checked only when filtering is
  // switched on.
  old.SetWordFilter(u"alma");
  EXPECT_EQ(MessageText([&] { old.SetFiltered(true); }), u"old: Keyword table must be defined and active for keyword filtering");
  keywords.Open();
  // The keyword table is open now and its first column is a string, so what still fails is the
  // relation field: Alt has only Titel.
  EXPECT_EQ(MessageText([&] { old.SetFiltered(true); }),
            u"old: The full text table is not linked via a relation field or its first column is not alphanumeric");
}

}  // namespace
}  // namespace components::testing
