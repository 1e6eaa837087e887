// Tests of creating, copying, restructuring, renaming and deleting tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/access/tests/DefinitionTestSupport.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {
namespace {

using namespace definitiontest;

// Drives table creation, renaming, copying, restructuring and deletion on real files in a
// temporary directory. After a call the tests look at three things: the result (negative for an
// error), the files on disk, and what the catalog has registered. Creating a table does not open
// it, so a test opens it through the catalog before working with its records. AlterFixture and
// RelationTablesFixture prepare the tables for the restructuring and relation table tests, and a
// second session stands in for another user where a table must be in use.
TEST_F(DefinitionFixture, CreateTableRefusesBadDefinitionsInOrder) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  ASSERT_GT(Open("Customers"), 0) << LastError();
  // The path, the level and the collation are chosen so that a case meets its own refusal. The
  // extension has to fit the level: "orders.dat" fails at level 6 and "orders.tdbt" at level 4,
  // both with -58. "1st.dat" has the right extension for level 3, so there it is the name itself
  // that is refused.
  struct Case {
    std::string Path;
    int16_t Level;
    String Collation;
    bool NoColumns;
    int16_t Expected;
  } Cases[] = {
      {"a", 6, String(), true, -117},
      {"orders.dat", 6, String(), false, -58},
      {"orders.tdbt", 4, String(), false, -58},
      {"1st.dat", 3, String(), false, -173},
      {"Customers", 6, String(), false, -35},
      {"orders", 6, u"Klingon", false, -138},
  };
  for (const Case& C : Cases) {
    TDozColumnDefs Columns;
    if (!C.NoColumns) Columns.Add(IntColumn(u"A", true));
    EXPECT_EQ(Definition.CreateTable(Path(C.Path), C.Collation, temDefault, String(), C.Level, 10,
                                     &Columns, nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
              C.Expected)
        << C.Path;
    // The session keeps the error as a positive number: a result of -58 leaves 58 as the last
    // error code.
    EXPECT_EQ(FSession.Services.LastErrorCode(), -C.Expected) << C.Path;
  }
  // The unknown collation is the last case and has a valid path, so this shows that the refusal
  // leaves no file behind.
  EXPECT_FALSE(Exists("orders.tdbt"));
  EXPECT_EQ(Catalog->GetRelationCount(), 1);
}

// At level 3 "1st.dat" is refused for its name, yet a name that begins with "~" must pass, because
// restructuring uses such names for its work tables.
TEST_F(DefinitionFixture, WorkTableNameIsAcceptedAtLowLevels) {
  TDozColumnDefs Columns;
  Columns.Add(IntColumn(u"A", false));
  EXPECT_EQ(Definition.CreateTable(Path("~orders.dat"), String(), temDefault, String(), 3, 10,
                                   &Columns, nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
            0)
      << LastError();
  EXPECT_TRUE(Exists("~orders.dat"));
  // CreateTable writes the file but registers nothing in the catalog; a table gets its relation
  // index when it is opened.
  EXPECT_EQ(Catalog->GetRelationCount(), 0);
}

// The names given to unnamed constraints are checked in two places: in the definition lists that
// the caller passed in, and in the table after it has been opened from its file.
TEST_F(DefinitionFixture, UnnamedChecksAndForeignKeysAreNumbered) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  ASSERT_GT(Open("Customers"), 0);
  ASSERT_EQ(CreateOrders(), 0) << LastError();
  EXPECT_EQ(Checks.Items(0)->Name(), u"Check1");
  EXPECT_EQ(ForeignKeys.GetItem(0)->Name(), u"FK1");
  EXPECT_TRUE(Exists("Orders.tdbt"));
  const TDozRltnIdx Orders = Open("Orders");
  ASSERT_GT(Orders, 0) << LastError();
  TDozRelation* R = Catalog->GetRelation(Orders);
  ASSERT_EQ(R->GetConstraintCount(), 1);
  EXPECT_EQ(R->GetConstraint(0)->Name(), u"Check1");
  ASSERT_EQ(R->IntegrityRuleCount(), 1);
  EXPECT_EQ(R->GetIntegrityRule(0)->Name(), u"FK1");
}

TEST_F(DefinitionFixture, RepeatedNamesAndClosedParentsAreRefused) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  // The parent table is not open.
  EXPECT_EQ(CreateOrders(), -88);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 88);
  EXPECT_FALSE(Exists("Orders.tdbt"));
  TDozColumnDefs Columns;
  Columns.Add(IntColumn(u"A", false));
  TDozCandidateKeyDefs Keys(true);
  // "K" and "k" differ in letter case only and count as the same key name, so the creation below
  // is refused with -71 before a file appears.
  Keys.Add(new TDozCandidateKeyDef(u"K", u"A", false));
  Keys.Add(new TDozCandidateKeyDef(u"k", u"A", false));
  EXPECT_EQ(Definition.CreateTable(Path("t"), String(), temDefault, String(), 6, 10, &Columns,
                                   &Keys, nullptr, nullptr, nullptr, rfmAll, nullptr),
            -71);
  EXPECT_FALSE(Exists("t.tdbt"));
}

TEST_F(DefinitionFixture, DeleteAndRemoveTable) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const TDozRltnIdx Customers = Open("Customers");
  ASSERT_GT(Customers, 0);
  AddCustomer(Customers, u"Ann");
  // RemoveTable takes the table out of the catalog but keeps its file. The DeleteTable call after
  // it therefore works by path on a table that is no longer open.
  EXPECT_EQ(Definition.RemoveTable(u"Customers"), 0);
  EXPECT_EQ(Catalog->FindRltnIdx(u"Customers"), 0);
  EXPECT_TRUE(Exists("Customers.tdbt"));
  EXPECT_EQ(Definition.DeleteTable(Path("Customers"), String(), rfmAll, {}), 0) << LastError();
  EXPECT_FALSE(Exists("Customers.tdbt"));
  EXPECT_EQ(Catalog->FindRltnIdx(u"Customers"), 0);
  // Deleting the same path again reports -37, the result for a table that does not exist.
  EXPECT_EQ(Definition.DeleteTable(Path("Customers"), String(), rfmAll, {}), -37);
}

TEST_F(DefinitionFixture, RenameTableKeepsRecordsAndReopens) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const TDozRltnIdx Customers = Open("Customers");
  ASSERT_GT(Customers, 0);
  AddCustomer(Customers, u"Ann");
  AddCustomer(Customers, u"Bob");
  ASSERT_EQ(Definition.RenameTable(u"Customers", Path("Clients"), String()), 0) << LastError();
  EXPECT_FALSE(Exists("Customers.tdbt"));
  EXPECT_TRUE(Exists("Clients.tdbt"));
  // The test does not call Open for the new name: RenameTable itself leaves the table registered
  // as "Clients".
  const TDozRltnIdx Clients = Catalog->FindRltnIdx(u"Clients");
  ASSERT_GT(Clients, 0);
  EXPECT_EQ(Catalog->GetRelation(Clients)->GetRecordCount(), 2);
  // A name that is open is refused.
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  ASSERT_GT(Open("Customers"), 0);
  EXPECT_EQ(Definition.RenameTable(u"Clients", Path("Customers"), String()), -35);
}

TEST_F(DefinitionFixture, TransferCopiesByNameAndCountsDuplicatesWhenAsked) {
  ASSERT_EQ(CreateCustomers(), 0);
  const TDozRltnIdx Customers = Open("Customers");
  ASSERT_GT(Customers, 0);
  for (const char16_t* Name : {u"Ann", u"Bob", u"Cid"}) AddCustomer(Customers, Name);
  TDozColumnDefs Columns;
  // The source column is "Name" and this one "name"; GetTakeOver must still pair them, so column
  // names are matched without regard to letter case.
  Columns.Add(TextColumn(u"name", 30));
  TDozCandidateKeyDefs Keys(true);
  // The key on the name makes a second copy of the same three customers collide record by record,
  // which the last two transfers depend on.
  Keys.Add(new TDozCandidateKeyDef(u"ByName", u"name", false));
  ASSERT_EQ(Definition.CreateTable(Path("Names"), String(), temDefault, String(), 6, 10, &Columns,
                                   &Keys, nullptr, nullptr, nullptr, rfmAll, nullptr),
            0)
      << LastError();
  const TDozRltnIdx Names = Open("Names");
  ASSERT_GT(Names, 0) << LastError();
  TDozTransferVector Vector;
  Definition.GetTakeOver(Customers, Names, Vector, false);
  // FieldNos[0] holds the source column numbers and FieldNos[1] the target ones, pair by pair. Id
  // has no counterpart in Names, so a single pair remains: the customer name to column 1.
  ASSERT_EQ(Vector.Size, 1);
  EXPECT_EQ(Vector.FieldNos[0][0], kCustName);
  EXPECT_EQ(Vector.FieldNos[1][0], 1);
  EXPECT_EQ(Definition.TransferRelation(Customers, Names, Vector, nullptr, false, nullptr), 3)
      << LastError();
  EXPECT_EQ(Catalog->GetRelation(Names)->GetRecordCount(), 3);
  // Again: every record breaks the unique key.
  EXPECT_LT(Definition.TransferRelation(Customers, Names, Vector, nullptr, false, nullptr), 0);
  // With the fifth argument true, records that break the key no longer make the call fail. The
  // result is 3 although nothing is added, so it must not be read as the number of new records;
  // the count on the next line stays at 3.
  EXPECT_EQ(Definition.TransferRelation(Customers, Names, Vector, nullptr, true, nullptr), 3);
  EXPECT_EQ(Catalog->GetRelation(Names)->GetRecordCount(), 3);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

using namespace definitiontest;

// Holds one open table that the restructuring tests change, with helpers to rename its second
// column, to look for leftover work files and to read the records by index. Items keeps the
// relation index from SetUp, and the tests use it after AlterTable too, because a restructure has
// to keep that index.
class AlterFixture : public DefinitionFixture {
 protected:
  // Items (Id, Price) with the index ByPrice and three records.
  void SetUp() override {
    DefinitionFixture::SetUp();
    TDozColumnDefs Columns;
    Columns.Add(IdColumn(u"Id"));
    Columns.Add(IntColumn(u"Price", false));
    TDozNamedDefs Indexes;
    Indexes.Add(std::make_unique<TDozSortDef>(u"ByPrice", u"Price", false, false));
    ASSERT_EQ(Definition.CreateTable(Path("Items"), String(), temDefault, String(), 6, 10,
                                     &Columns, nullptr, nullptr, nullptr, &Indexes, rfmAll, nullptr),
              0)
        << LastError();
    Items = Open("Items");
    ASSERT_GT(Items, 0) << LastError();
    TDozAccessor* A = Catalog->GetAccessor(Items);
    // The prices are stored out of order, so 10, 20, 30 can come only from reading by the index
    // and not from the record order.
    for (int32_t Price : {30, 10, 20}) {
      ASSERT_EQ(A->Append(), 0);
      A->WriteInt32(2, Price, false);
      ASSERT_EQ(A->Post(), 0) << LastError();
    }
  }
  // Renames Price to Amount. The transfer vector pairs columns by number, 1 to 1 and 2 to 2;
  // pairing by name would find no source for Amount. No index definitions are passed, so
  // AlterTable itself has to carry ByPrice over to the renamed column.
  int16_t RenamePrice(const TDozProgressFunc& ProgFun) {
    TDozColumnDefs Columns;
    Columns.Add(IdColumn(u"Id"));
    Columns.Add(IntColumn(u"Amount", false));
    TDozTransferVector Transfer;
    Transfer.Size = 2;
    Transfer.FieldNos[0][0] = 1;
    Transfer.FieldNos[1][0] = 1;
    Transfer.FieldNos[0][1] = 2;
    Transfer.FieldNos[1][1] = 2;
    return Definition.AlterTable(Items, String(), temDefault, String(), 6, 10, &Columns, nullptr,
                                 nullptr, nullptr, Transfer, ProgFun);
  }
  // Work tables of a restructure have names that begin with "~", so one such file in the directory
  // means that the cleanup was not complete.
  bool WorkFilesLeft() {
    for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8()))
      if (Entry.path().filename().string().rfind("~", 0) == 0) return true;
    return false;
  }
  std::vector<int32_t> PricesInIndexOrder() {
    std::vector<int32_t> Prices;
    TDozAccessor* A = Catalog->GetAccessor(Items);
    // The index number is looked up by name on every call, so the helper does not depend on
    // ByPrice having the same number after a restructure. The column below is read by number,
    // which works under both of its names.
    A->SetAccess(tatIndex, static_cast<TDozIndexNo>(Catalog->GetRelation(Items)->GetIndexNo(u"ByPrice")), false);
    for (int16_t R = A->First(); R == 0; R = A->Next()) {
      int32_t Price = 0;
      A->ReadInt32(2, Price);
      Prices.push_back(Price);
    }
    return Prices;
  }

  TDozRltnIdx Items = 0;
};

TEST_F(AlterFixture, RenamedColumnKeepsRecordsIndexAndRelationIndex) {
  // This cursor stays open through the restructure. That must not stop AlterTable, although a
  // cursor does stop DeleteTable, and the cursor has to be usable afterwards.
  TDozAccessor Cursor(*Catalog->GetRelation(Items), u"Cursor");
  ASSERT_EQ(RenamePrice(nullptr), 0) << LastError();
  // The relation is fetched again by its index after the restructure instead of being kept from
  // before it, since the table behind that index has been replaced.
  TDozRelation* R = Catalog->GetRelation(Items);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(Catalog->FindRltnIdx(u"Items"), Items);
  EXPECT_EQ(R->GetColumnDef(2)->Name, u"Amount");
  EXPECT_EQ(R->GetRecordCount(), 3);
  const int16_t ByPrice = R->GetIndexNo(u"ByPrice");
  ASSERT_GE(ByPrice, 0) << LastError();
  // The index definition must follow the rename: ByPrice keeps its own name, but its specification
  // now names Amount.
  EXPECT_EQ(R->GetIndexSpecification(static_cast<TDozIndexNo>(ByPrice), true, false, 0, false), u"Amount");
  EXPECT_EQ(PricesInIndexOrder(), (std::vector<int32_t>{10, 20, 30}));
  // A cursor open before reads the new table.
  EXPECT_EQ(Cursor.First(), 0);
  EXPECT_FALSE(WorkFilesLeft());
}

TEST_F(AlterFixture, StoppedCopyLeavesTheTableAsItWas) {
  TDozAccessor Cursor(*Catalog->GetRelation(Items), u"Cursor");
  // A result other than 0 stops the copy. The function lets position 0 pass and answers 1 at the
  // first position above it, so the stop comes once the copy is under way and a work table has to
  // be cleared away.
  const TDozProgressFunc Stop = [](int32_t Position, int32_t) -> int16_t { return Position > 0 ? 1 : 0; };
  EXPECT_EQ(RenamePrice(Stop), -114);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 114);
  TDozRelation* R = Catalog->GetRelation(Items);
  ASSERT_NE(R, nullptr);
  // After the stop the old table must be open again under the same relation index, with its old
  // column name, its records and a working index, and the earlier cursor must still read it.
  EXPECT_TRUE(R->Active());
  EXPECT_EQ(R->GetColumnDef(2)->Name, u"Price");
  EXPECT_EQ(R->GetRecordCount(), 3);
  EXPECT_EQ(PricesInIndexOrder(), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(Cursor.First(), 0);
  EXPECT_FALSE(WorkFilesLeft());
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(AlterFixture, TableOpenElsewhereIsNotRestructured) {
  basetabletest::TableSession Other(4712, 2);
  // OpenFilms opens whichever table file it is given, here Items. The second session holds the
  // table until the end of the test, so the restructure cannot get it for itself.
  auto Elsewhere = basetabletest::OpenFilms(Other, Path("Items.tdbt"));
  ASSERT_NE(Elsewhere, nullptr);
  EXPECT_LT(RenamePrice(nullptr), 0);
  TDozRelation* R = Catalog->GetRelation(Items);
  ASSERT_NE(R, nullptr);
  // The refusal must not cost this session its own access: the table is still open, unchanged, and
  // no work file is left.
  EXPECT_TRUE(R->Active());
  EXPECT_EQ(R->GetColumnDef(2)->Name, u"Price");
  EXPECT_EQ(R->GetRecordCount(), 3);
  EXPECT_FALSE(WorkFilesLeft());
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

// Makes a relation column, whose second argument names the linked table. The rows that connect the
// two tables are stored in a separate relation table, not in the column's own table.
std::unique_ptr<TDozColumnDef> RelationColumn(const String& Name, const String& Linked) {
  return std::make_unique<TDozAdlColumnDef>(
      Name, TDozDataType::GetDataType(kColumnTypeRelation, false, 6), 0, Linked);
}

// Follows a relation table through its life: it is made along with Films, opened directly to look
// at its columns, kept when Films is deleted, and then in the way when Films is made again.
TEST_F(DefinitionFixture, RelationColumnsGetTheirRelationTables) {
  TDozColumnDefs Columns;
  Columns.Add(IdColumn(u"Id"));
  Columns.Add(TextColumn(u"Title", 40));
  Columns.Add(RelationColumn(u"Actors", u"People"));
  ASSERT_EQ(Definition.CreateTable(Path("Films"), String(), temDefault, String(), 6, 50, &Columns,
                                   nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
            0)
      << LastError();
  // The file name is worked out from the table name, the column name and the level, by the
  // engine's own function, so the test does not spell it out.
  const std::string RelName =
      rtl::ToUtf8(TDozRelation::CalcRelTableFileName(u"Films", u"Actors", 6));
  ASSERT_TRUE(Exists(RelName)) << RelName;
  auto Rel = basetabletest::OpenFilms(FSession, FDir.Path(RelName), 0);
  ASSERT_NE(Rel, nullptr);
  ASSERT_EQ(Rel->GetColumnCount(), 2);
  // The first column links to the owning table and the second to the linked one; the prefixes "O-"
  // and "R-" tell them apart.
  EXPECT_EQ(Rel->GetColumnDef(1)->Name, u"O-Films");
  EXPECT_EQ(Rel->GetColumnDef(2)->Name, u"R-People");
  EXPECT_EQ(Rel->GetColumnDef(1)->ColumnType(), kColumnTypeLink);
  // Ten times the capacity of 50 that was passed for Films.
  EXPECT_EQ(Rel->GetCapacity(), 500);
  // Closes the relation table's file before Films is deleted and made again.
  Rel.reset();
  // The relation table exists now: a second table of that name cannot get it.
  ASSERT_EQ(Definition.DeleteTable(Path("Films"), String(), rfmNone, {}), 0) << LastError();
  // With rfmNone the relation table survives the deletion of its owner. This leftover file is what
  // makes the second creation fail with -72.
  EXPECT_TRUE(Exists(RelName));
  TDozColumnDefs Again;
  Again.Add(IdColumn(u"Id"));
  Again.Add(RelationColumn(u"Actors", u"People"));
  EXPECT_EQ(Definition.CreateTable(Path("Films"), String(), temDefault, String(), 6, 50, &Again,
                                   nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
            -72);
}

TEST_F(DefinitionFixture, RelationColumnsNeedARecordIdAndAtMostTenTables) {
  // The relation table refers to a film by its record id, so a table with a relation column but no
  // id column is refused with -64, and no file may remain.
  TDozColumnDefs NoId;
  NoId.Add(TextColumn(u"Title", 40));
  NoId.Add(RelationColumn(u"Actors", u"People"));
  EXPECT_EQ(Definition.CreateTable(Path("Films"), String(), temDefault, String(), 6, 50, &NoId,
                                   nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
            -64);
  EXPECT_FALSE(Exists("Films.tdbt"));
  TDozColumnDefs Many;
  Many.Add(IdColumn(u"Id"));
  // Eleven relation columns, R0 to R10, are one more than the ten allowed.
  for (int I = 0; I < 11; ++I)
    Many.Add(RelationColumn(Format(u"R%d", {I}), u"People"));
  FSession.Services.ClearLastError();
  EXPECT_EQ(Definition.CreateTable(Path("Films"), String(), temDefault, String(), 6, 50, &Many,
                                   nullptr, nullptr, nullptr, nullptr, rfmNone, nullptr),
            -73);
  // This refusal is reported by the result alone: the last error, cleared before the call, stays
  // 0. Callers that look only at the session's error code would miss it.
  EXPECT_EQ(FSession.Services.LastErrorCode(), 0);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

// The source has a record and a primary key, so the checks can tell what the clone leaves out: it
// gets both columns, but no records, and -1 as its primary index number, meaning none.
TEST_F(DefinitionFixture, CloneTakesTheColumnsAndNothingElse) {
  ASSERT_EQ(CreateCustomers(), 0);
  const TDozRltnIdx Customers = Open("Customers");
  ASSERT_GT(Customers, 0);
  AddCustomer(Customers, u"Ann");
  ASSERT_EQ(Definition.CloneRelation(Customers, Path("Copy"), 0, 0), 0) << LastError();
  const TDozRltnIdx Copy = Open("Copy");
  ASSERT_GT(Copy, 0) << LastError();
  TDozRelation* R = Catalog->GetRelation(Copy);
  ASSERT_EQ(R->GetColumnCount(), 2);
  EXPECT_EQ(R->GetColumnDef(2)->Name, u"Name");
  EXPECT_EQ(R->GetRecordCount(), 0);
  EXPECT_EQ(R->PrimIndexNo(), -1);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

// Makes People and Films, where Films has two relation columns to People: Actors is column 3 and
// Directors column 4. Neither table is left open, so a test can delete Films by path or open what
// it needs first.
class RelationTablesFixture : public DefinitionFixture {
 protected:
  void SetUp() override {
    DefinitionFixture::SetUp();
    TDozColumnDefs People;
    People.Add(IdColumn(u"Id"));
    People.Add(TextColumn(u"Name", 30));
    ASSERT_EQ(Definition.CreateTable(Path("People"), String(), temDefault, String(), 6, 10, &People,
                                     nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
              0)
        << LastError();
    TDozColumnDefs Films;
    Films.Add(IdColumn(u"Id"));
    Films.Add(TextColumn(u"Title", 30));
    Films.Add(RelationColumn(u"Actors", u"People"));
    Films.Add(RelationColumn(u"Directors", u"People"));
    ASSERT_EQ(Definition.CreateTable(Path("Films"), String(), temDefault, String(), 6, 10, &Films,
                                     nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
              0)
        << LastError();
  }
  // Gives the relation table's file name at level 6, the level both tables are made with; another
  // level here could look for the wrong file.
  static std::string RelFile(const String& Table, const String& Column) {
    return rtl::ToUtf8(TDozRelation::CalcRelTableFileName(Table, Column, 6));
  }
};

TEST_F(RelationTablesFixture, RenameTakesTheRelationTablesAlong) {
  ASSERT_GT(Open("People"), 0) << LastError();
  ASSERT_GT(Open("Films"), 0) << LastError();
  ASSERT_EQ(Definition.RenameTable(u"Films", Path("Movies"), String()), 0) << LastError();
  EXPECT_TRUE(Exists("Movies.tdbt"));
  EXPECT_FALSE(Exists("Films.tdbt"));
  // The owner's name is part of a relation table's file name, so renaming Films has to rename both
  // of these files as well, or the renamed table would not find them.
  for (const char16_t* Column : {u"Actors", u"Directors"}) {
    EXPECT_TRUE(Exists(RelFile(u"Movies", Column))) << RelFile(u"Movies", Column);
    EXPECT_FALSE(Exists(RelFile(u"Films", Column))) << RelFile(u"Films", Column);
  }
}

TEST_F(RelationTablesFixture, DeleteKeepsTheListedRelationTables) {
  // The list holds the column numbers whose relation tables are kept. Column 3 is Actors, so its
  // file stays while that of Directors goes with Films.
  ASSERT_EQ(Definition.DeleteTable(Path("Films"), String(), rfmList, {3}), 0) << LastError();
  EXPECT_FALSE(Exists("Films.tdbt"));
  EXPECT_TRUE(Exists(RelFile(u"Films", u"Actors")));
  EXPECT_FALSE(Exists(RelFile(u"Films", u"Directors")));
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(RelationTablesFixture, RestructureKeepsTheRelationTables) {
  ASSERT_GT(Open("People"), 0) << LastError();
  const TDozRltnIdx Films = Open("Films");
  ASSERT_GT(Films, 0) << LastError();
  // One film with two actors.
  TDozAccessor* Film = Catalog->GetAccessor(Films);
  ASSERT_EQ(Film->Append(), 0);
  ASSERT_EQ(Film->Post(), 0) << LastError();
  // The id is read after Post, when the film has been stored; the rows of the relation table refer
  // to it.
  const int32_t FilmId = Film->GetRecordId();
  // Looks the relation table up through the current column definition on every call, because the
  // restructure replaces the definitions of Films. It gives 0 when column 3 is not a relation
  // column.
  const auto ActorsTable = [&] {
    auto* Adl = dynamic_cast<TDozAdlColumnDef*>(Catalog->GetRelation(Films)->GetColumnDef(3));
    return Adl != nullptr ? Adl->LinkedRltnIdx : TDozRltnIdx(0);
  };
  ASSERT_GT(ActorsTable(), 0);
  TDozAccessor* Rows = Catalog->GetAccessor(ActorsTable());
  // The persons 4 and 5 are plain numbers: People has no records here, and the rows can be posted
  // all the same.
  for (int32_t Person : {4, 5}) {
    ASSERT_EQ(Rows->Append(), 0);
    Rows->WriteInt32(1, FilmId, false);
    Rows->WriteInt32(2, Person, false);
    ASSERT_EQ(Rows->Post(), 0) << LastError();
  }
  TDozColumnDefs Columns;
  Columns.Add(IdColumn(u"Id"));
  // The wider title, 60 instead of 30, is the one change to the structure. The relation columns
  // are defined as before and mapped to themselves, so their tables should be kept.
  Columns.Add(TextColumn(u"Title", 60));
  Columns.Add(RelationColumn(u"Actors", u"People"));
  Columns.Add(RelationColumn(u"Directors", u"People"));
  TDozTransferVector Transfer;
  Transfer.Size = 4;
  for (int16_t K = 0; K < 4; ++K) Transfer.FieldNos[0][K] = Transfer.FieldNos[1][K] = static_cast<int16_t>(K + 1);
  ASSERT_EQ(Definition.AlterTable(Films, String(), temDefault, String(), 6, 10, &Columns, nullptr,
                                  nullptr, nullptr, Transfer, nullptr),
            0)
      << LastError();
  EXPECT_TRUE(Exists("Films.tdbt"));
  for (const char16_t* Column : {u"Actors", u"Directors"}) EXPECT_TRUE(Exists(RelFile(u"Films", Column)));
  ASSERT_GT(ActorsTable(), 0);
  // Two rows show that the filled Actors table was kept; an empty one made anew under the same
  // name would also pass the file check above.
  EXPECT_EQ(Catalog->GetRelation(ActorsTable())->GetRecordCount(), 2);
  EXPECT_EQ(Catalog->GetRelation(Films)->GetRecordCount(), 1);
  for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8()))
    EXPECT_NE(Entry.path().filename().string().rfind("~", 0), 0u) << Entry.path();
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(DefinitionFixture, TemporaryTableTakesAnotherNameWhenItsNameIsTaken) {
  FSession.Services.SetPrivateDir(FDir.Path());
  TDozColumnDefs Columns;
  Columns.Add(IntColumn(u"A", false));
  // The names of temporary tables contain a random part. The fixed seed makes the second creation
  // begin with the same name as the first, which forces the collision.
  rtl::RandSeed(42);
  const TDozRltnIdx First = Definition.CreateAndOpenTempTable(u"Scratch", Columns);
  ASSERT_GT(First, 0) << LastError();
  const String Taken = Catalog->GetRelation(First)->StdName();
  // The name is the given stem, an underscore and 8 more characters: 16 for "Scratch".
  EXPECT_EQ(Taken.size(), String(u"Scratch_").size() + 8);
  // The same sequence again: its first name is registered now, so another one is drawn.
  rtl::RandSeed(42);
  const TDozRltnIdx Second = Definition.CreateAndOpenTempTable(u"Scratch", Columns);
  ASSERT_GT(Second, 0) << LastError();
  EXPECT_NE(Catalog->GetRelation(Second)->StdName(), Taken);
  EXPECT_TRUE(Catalog->GetRelation(Second)->Temporary);
  // The file name has to be read before the table is closed, because the relation is gone
  // afterwards.
  const String File = dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Second))->FileName();
  EXPECT_EQ(Catalog->TryCloseRelation(Second, true, true), 0);
  EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(File)));
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

// While a temporary table lives its files are looked up as the engine spells them, never by
// a listing of the private directory: a stray file whose name differs in letter case only is
// not taken for one of them. Deleting the table ends that.
TEST_F(DefinitionFixture, TemporaryTableFilesAreLookedUpAsSpeltWhileItLives) {
  FSession.Services.SetPrivateDir(FDir.Path());
  TDozColumnDefs Columns;
  Columns.Add(IntColumn(u"A", false));
  const TDozRltnIdx Temp = Definition.CreateAndOpenTempTable(u"Scratch", Columns);
  ASSERT_GT(Temp, 0) << LastError();
  const String File = dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Temp))->FileName();
  const String Stem = File.substr(0, File.size() - 5);  // without ".tdbt"
  // The stray file has the stem of the live table and differs from the name looked up in the
  // letter case of its extension. The temporary stream closes at the end of the statement, so the
  // file exists when the lookup runs.
  std::ofstream(rtl::ToUtf8(Stem + u".TDBX")) << "stray";
  EXPECT_EQ(os::ResolveName(Stem + u".tdbx"), Stem + u".tdbx");
  EXPECT_EQ(Catalog->TryCloseRelation(Temp, true, true), 0);
  EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(File)));
  // The same lookup now gives the stray file's spelling: with the table deleted, names are matched
  // against the directory again.
  EXPECT_EQ(os::ResolveName(Stem + u".tdbx"), Stem + u".TDBX");
}

// Counts what the engine asks the disk to make durable.
class SyncCountingFileSystem : public TdwOSFileSystem {
 public:
  int Syncs = 0;
  // Counts the request and then passes it on, so the engine gets the real result and behaves as it
  // does without the counter.
  bool FlushFileBuffers(int32_t Handle) override {
    ++Syncs;
    return TdwOSFileSystem::FlushFileBuffers(Handle);
  }
  bool SyncDirectory(const String& Directory) override {
    ++Syncs;
    return TdwOSFileSystem::SyncDirectory(Directory);
  }
};

// A query's result table is read by nobody after a crash: making it, writing it and deleting it
// never waits for the disk, while an ordinary table's making does.
TEST_F(DefinitionFixture, ATemporaryTableIsMadeWrittenAndDeletedWithoutASync) {
  SyncCountingFileSystem Disk;
  FSession.Services.SetOSFileSystem(&Disk);
  FSession.Services.SetPrivateDir(FDir.Path());
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  // The ordinary table proves that the engine's syncs reach this counter; without that, the 0 at
  // the end would say nothing. The counter then starts again for the temporary table.
  EXPECT_GT(Disk.Syncs, 0);
  Disk.Syncs = 0;
  TDozColumnDefs Columns;
  Columns.Add(IntColumn(u"A", false));
  const TDozRltnIdx Temp = Definition.CreateAndOpenTempTable(u"Scratch", Columns);
  ASSERT_GT(Temp, 0) << LastError();
  auto* Table = dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Temp));
  ASSERT_NE(Table, nullptr);
  // One buffer of the table's record size serves all 50 records; the loop overwrites its single
  // column before each append.
  std::vector<uint8_t> Record(static_cast<size_t>(Table->RecordSize()));
  for (int32_t No = 1; No <= 50; ++No) {
    Table->SetInt32(Record.data(), 1, No, false);
    ASSERT_GT(Table->AppendRecord(Record.data(), {}), 0) << LastError();
  }
  ASSERT_EQ(Table->Flush(false), 0) << LastError();
  EXPECT_EQ(Table->GetRecordCount(), 50);
  EXPECT_EQ(Catalog->TryCloseRelation(Temp, true, true), 0);
  EXPECT_EQ(Disk.Syncs, 0);
  // The session refers to Disk, which ends with this test, so the fixture's own file system is put
  // back first.
  FSession.Services.SetOSFileSystem(&FSession.Fs);
}

TEST_F(DefinitionFixture, TableInUseIsNotDeleted) {
  ASSERT_EQ(CreateCustomers(), 0);
  const TDozRltnIdx Customers = Open("Customers");
  ASSERT_GT(Customers, 0);
  {
    // A cursor of this session.
    TDozAccessor Cursor(*Catalog->GetRelation(Customers), u"Cursor");
    // The cursor lives in this inner block only. While it is open the deletion is refused with
    // -175; when the block ends it is gone and no longer counts as a use.
    EXPECT_EQ(Definition.DeleteTable(Customers, rfmAll, {}, true), -175);
  }
  // Another session has the table open.
  basetabletest::TableSession Other(4712, 2);
  auto Elsewhere = basetabletest::OpenFilms(Other, Path("Customers.tdbt"));
  ASSERT_NE(Elsewhere, nullptr);
  // Use by another session has its own result, -103, and the file must stay.
  EXPECT_EQ(Definition.DeleteTable(Customers, rfmAll, {}, true), -103);
  EXPECT_TRUE(Exists("Customers.tdbt"));
  Elsewhere.reset();
  // The table is still open in this session, by its relation index; that alone is no obstacle, and
  // the deletion closes it and removes the file.
  EXPECT_EQ(Definition.DeleteTable(Customers, rfmAll, {}, true), 0) << LastError();
  EXPECT_FALSE(Exists("Customers.tdbt"));
}

}  // namespace
}  // namespace doz
