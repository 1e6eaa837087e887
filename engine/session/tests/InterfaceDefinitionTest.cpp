// Tests of the flat interface's table definition, database services and relation functions on
// a managed directory database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozFullText.h"
#include "engine/storage/DozSessionList.h"

namespace doz {
namespace {

using interfacetest::Field;
using interfacetest::Put;

// Builds two linked tables for the tests. Customers comes first and must also be open when Orders
// is created, because the rule in Orders refers to it. Both helpers pass on the interface's code
// instead of asserting, so a test can also expect a failure. The definition services are installed
// through PrepareSession, on the session handed over by the base fixture.
class DefinitionInterfaceFixture : public interfacetest::ManagedDatabaseFixture {
 protected:
  DefinitionInterfaceFixture() : ManagedDatabaseFixture("dozdefinterface") {}
  void PrepareSession(TDozLocalSession& Session) override { InstallDefinitionServices(Session); }
  int16_t CreateCustomers() {
    TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 30)};
    // Starting from zeros leaves the texts not set below empty, so the key goes in without a name.
    TDozKeySpec Key{};
    Key.IsPrimaryKey = true;
    Put(Key.Fields, u"Id");
    return DozSessCreateTable(Sess, Info(u"Customers"), u"", 2, Fields, 1, &Key, 0, nullptr, 0, nullptr);
  }
  // Orders has a check and a rule, both without names. The rule ties CustId to the Id of
  // Customers, with cascading updates and deletes; the insert action is not set here.
  int16_t CreateOrders(const String& Condition = u"Price > 0") {
    TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"CustId", kColumnTypeInteger, 0, 0x20),
                              Field(u"Price", kColumnTypeInteger)};
    TDozCheckSpec Check{};
    Put(Check.SearchCondition, Condition);
    TDozIntegrityRuleSpec Rule{};
    Put(Rule.MasterTable, u"Customers");
    Put(Rule.MasterIndexSpec, u"Id");
    Put(Rule.IndexSpec, u"CustId");
    Rule.UpdateAction = traCascade;
    Rule.DeleteAction = traCascade;
    return DozSessCreateTable(Sess, Info(u"Orders"), u"", 3, Fields, 0, nullptr, 1, &Check, 1, &Rule);
  }
};

TEST_F(DefinitionInterfaceFixture, ManagedDatabaseRegistersNewTables) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  // The parent table is not open.
  EXPECT_EQ(CreateOrders(), -14);
  EXPECT_EQ(LastCode(), -88);
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0) << LastError();
  ASSERT_EQ(CreateOrders(), 0) << LastError();
  const int16_t Orders = DozSessOpenTable(Sess, u"Orders", u"", 15, true, false);
  ASSERT_GT(Orders, 0) << LastError();
  TDozCheckSpec Check{};
  // Checks are numbered from 0 and rules from 1: with one of each, check 1 answers -16 and rule 0
  // answers -10. A loop over one kind cannot be copied for the other without shifting its bounds.
  ASSERT_EQ(DozRltnGetCheckCount(Orders), 1);
  ASSERT_EQ(DozRltnGetCheckSpec(Orders, 0, Check), 0);
  // Nameless checks and rules receive names on creation: Check1 here and FK1 below.
  EXPECT_EQ(String(Check.Name), u"Check1");
  EXPECT_EQ(DozRltnGetCheckSpec(Orders, 1, Check), -16);
  TDozIntegrityRuleSpec Rule{};
  EXPECT_EQ(DozRltnGetIntegrityRuleSpec(Orders, 0, Rule), -10);
  ASSERT_EQ(DozRltnGetIntegrityRuleSpec(Orders, 1, Rule), 0);
  EXPECT_EQ(String(Rule.Name), u"FK1");
  // Only the update and delete actions were given, yet the stored insert action reads the same as
  // the update action.
  EXPECT_EQ(Rule.InsertAction, Rule.UpdateAction);
  EXPECT_EQ(String(Rule.MasterTable), u"Customers");
  const int16_t Tables = DozSessFindRltnHdl(Sess, u"sys_UserTables");
  const int16_t Columns = DozSessFindRltnHdl(Sess, u"sys_UserColumns");
  ASSERT_GT(Tables, 0);
  ASSERT_GT(Columns, 0);
  // Two tables with 2 and 3 columns give 2 and 5 rows. The refused first attempt to create Orders
  // left no row behind, and the system tables do not count themselves.
  EXPECT_EQ(DozRltnRecordCount(Tables), 2);
  EXPECT_EQ(DozRltnRecordCount(Columns), 5);
}

TEST_F(DefinitionInterfaceFixture, RestructureRefusesChecksAtLowLevelsAndConvertsBrackets) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 30)};
  // Each definition names the old column it continues, so apart from the check and the level
  // nothing about the columns changes.
  Fields[0].No = 1;
  Fields[1].No = 2;
  TDozCheckSpec Check{};
  Put(Check.SearchCondition, u"Id > 0");
  // Asks for level 3 together with a check, which is refused as a whole: the call answers -21 and
  // the session holds -117.
  EXPECT_EQ(DozRltnRestructure(Customers, Info(u"Customers.dat", 3), u"", 2, Fields, 0, nullptr, 1,
                               &Check, 0, nullptr, nullptr),
            -21);
  EXPECT_EQ(LastCode(), -117);
  // The two numbers are the level the condition comes from and the level it goes to. Between 4 and
  // 6 the brackets change in either direction; from 5 to 6 the text stays, braces included. The
  // change of notation therefore lies between levels 4 and 5.
  EXPECT_EQ(ConvertConditionBrackets(u"{Price} > 0", 4, 6), u"[Price] > 0");
  EXPECT_EQ(ConvertConditionBrackets(u"[Price] > 0", 6, 4), u"{Price} > 0");
  EXPECT_EQ(ConvertConditionBrackets(u"{Price} > 0", 5, 6), u"{Price} > 0");
}

TEST_F(DefinitionInterfaceFixture, RestructureToLevelSixConvertsCheckBrackets) {
  TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"CustId", kColumnTypeInteger, 0, 0x20),
                            Field(u"Price", kColumnTypeInteger)};
  TDozCheckSpec Check{};
  // At level 4 the condition puts column names in braces.
  Put(Check.SearchCondition, u"{Price} > 0");
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Orders.dat", 4), u"", 3, Fields, 0, nullptr, 1, &Check, 0, nullptr), 0)
      << LastError();
  const int16_t Orders = DozSessOpenTable(Sess, u"Orders", u"", 15, true, false);
  ASSERT_GT(Orders, 0) << LastError();
  // The rows are written through the catalog's accessor, which is found by turning the interface
  // handle into a catalog index.
  TDozCatalog& Catalog = TDozLocalSession::GetLocalSession(Sess).Catalog();
  TDozAccessor* A = Catalog.GetAccessor(TDozCatalog::GetRltnIdx(Orders));
  // Both prices satisfy the check, so the posts pass and the later copy into the new table has no
  // reason to reject a row.
  for (int32_t Price : {5, 7}) {
    ASSERT_EQ(A->Append(), 0);
    A->WriteInt32(3, Price, false);
    ASSERT_EQ(A->Post(), 0) << LastError();
  }
  for (int16_t F = 0; F < 3; ++F) Fields[F].No = static_cast<int16_t>(F + 1);
  // A stop asked by the progress callback leaves the table as it was.
  const TDozProgressFunc Stop = [](int32_t, int32_t) -> int16_t { return 1; };
  // One open cursor does not block a restructure, so this one stays open through both attempts and
  // is given back at the end.
  const int16_t Rows = DozTableCreate(Orders, u"rows");
  ASSERT_GT(Rows, 0);
  EXPECT_EQ(DozRltnRestructure(Orders, Info(u"Orders", 6), u"", 3, Fields, 0, nullptr, 1, &Check, 0,
                               nullptr, Stop),
            -21);
  EXPECT_EQ(LastCode(), -114);
  TDozTableInfo Now{};
  ASSERT_EQ(DozRltnGetTableInfo(Orders, Now), 0);
  EXPECT_EQ(Now.Level, 4);
  // The condition is passed with braces, in the notation of the old level, and comes back as
  // "[Price] > 0".
  ASSERT_EQ(DozRltnRestructure(Orders, Info(u"Orders", 6), u"", 3, Fields, 0, nullptr, 1, &Check, 0,
                               nullptr, nullptr),
            0)
      << LastError();
  ASSERT_EQ(DozRltnGetTableInfo(Orders, Now), 0);
  EXPECT_EQ(Now.Level, 6);
  TDozCheckSpec Stored{};
  ASSERT_EQ(DozRltnGetCheckSpec(Orders, 0, Stored), 0);
  EXPECT_EQ(String(Stored.SearchCondition), u"[Price] > 0");
  EXPECT_EQ(DozRltnRecordCount(Orders), 2);
  // The new level also stores the table under another file extension, so the old file must be gone
  // once the new one is in place.
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("db/Orders.tdbt")));
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("db/Orders.dat")));
  DozTableDelete(Rows);
}

TEST_F(DefinitionInterfaceFixture, TransactionsBackupAndTableNames) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  EXPECT_EQ(DozSessBeginTransaction(Sess), 0);
  // Transactions do not nest: a second begin answers -63 and leaves the first one open, so a
  // single cancel ends it.
  EXPECT_EQ(DozSessBeginTransaction(Sess), -63);
  EXPECT_EQ(DozSessCancelTransaction(Sess), 0) << LastError();
  EXPECT_EQ(DozSessInTransaction(Sess), 0);
  const String Target = FDir.Path("backup");
  // Kind 0 makes a directory with one file for each table.
  EXPECT_EQ(DozSessBackupDatabase(Sess, 0, Target.c_str()), 0) << LastError();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("backup/Customers.tdbt")));
  // The target now exists, so the second backup is refused with -100 and the session code -72
  // instead of overwriting the first.
  EXPECT_EQ(DozSessBackupDatabase(Sess, 0, Target.c_str()), -100);
  EXPECT_EQ(LastCode(), -72);
  char16_t Name[64] = {};
  EXPECT_EQ(DozRltnGetName(Customers, Name, 63, true), 0);
  EXPECT_EQ(String(Name), u"Customers.tdbt");
  TDozDatabaseInfo Db{};
  EXPECT_EQ(DozSessGetDbInfo(Sess, Db), 0);
  EXPECT_EQ(Db.ManagementLevel, tmlManaged);
}

// Kind 1 writes the whole database into one file and adds the extension itself: the target "copy"
// becomes copy.tdbd. The copy is opened in a second session while the first stays open.
TEST_F(DefinitionInterfaceFixture, SingleFileBackupOpensWithTheSameRows) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  TDozAccessor* A =
      TDozLocalSession::GetLocalSession(Sess).Catalog().GetAccessor(TDozCatalog::GetRltnIdx(Customers));
  // The helper creates an empty table, so two rows are posted first to give the copy something to
  // show.
  for (const char16_t* Name : {u"Ann", u"Bob"}) {
    ASSERT_EQ(A->Append(), 0);
    A->SetAsStringW(2, Name, false);
    ASSERT_EQ(A->Post(), 0) << LastError();
  }
  const String Target = FDir.Path("copy");
  ASSERT_EQ(DozSessBackupDatabase(Sess, 1, Target.c_str()), 0) << LastError();
  ASSERT_TRUE(std::filesystem::exists(FDir.Path8("copy.tdbd")));
  const String Copy = FDir.Path("copy.tdbd");
  const int16_t Other = DozSessCreate(Copy.c_str());
  ASSERT_GE(Other, 1);
  ASSERT_EQ(DozSessOpenDb(Other, Copy.c_str(), u"", u"", 0, 0), 0);
  // The copy is a managed database too: its tables open with it.
  const int16_t Copied = DozSessFindRltnHdl(Other, u"Customers");
  // The message is built only if the assertion fails. It reads the error of the second session,
  // because LastError belongs to the fixture's own.
  ASSERT_GT(Copied, 0) << [&] {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    DozSessGetLastError(Other, Code, Msg, 255);
    return std::to_string(Code) + " " + rtl::ToUtf8(Msg);
  }();
  EXPECT_EQ(DozRltnRecordCount(Copied), 2);
  EXPECT_EQ(DozSessIsSingleFile(Other), 1);
  // Compaction closes the tables it may and rewrites the file.
  EXPECT_EQ(DozRltnClose(Copied), 0);
  EXPECT_EQ(DozSessCompressDatabase(Other), 0) << LastError();
  // For a database kept as a directory the same call also answers 0.
  EXPECT_EQ(DozSessCompressDatabase(Sess), 0);
  DozSessDelete(Other);
}

TEST_F(DefinitionInterfaceFixture, KeywordTablesAreListedWithZeros) {
  TDozFieldSpec People[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 30)};
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"People"), u"", 2, People, 0, nullptr, 0, nullptr, 0, nullptr), 0)
      << LastError();
  TDozFieldSpec Films[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Actors", kColumnTypeRelation)};
  // The relation column names the table it links to, so People has to be created before Films.
  Put(Films[1].SelectOrLink, u"People");
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Films"), u"", 2, Films, 0, nullptr, 0, nullptr, 0, nullptr), 0)
      << LastError();
  // A managed database may already have the new table open; looking for a handle first avoids
  // opening it a second time.
  const auto Opened = [&](const char16_t* Name) {
    const int16_t Hdl = DozSessFindRltnHdl(Sess, Name);
    return Hdl > 0 ? Hdl : DozSessOpenTable(Sess, Name, u"", 15, true, false);
  };
  const int16_t PeopleHdl = Opened(u"People");
  const int16_t FilmsHdl = Opened(u"Films");
  ASSERT_GT(PeopleHdl, 0);
  ASSERT_GT(FilmsHdl, 0) << LastError();
  char16_t Buffer[32];
  // Filling with x shows afterwards which characters the call wrote and which it left alone.
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(DozRltnFullTextIndexGetIndexNames(FilmsHdl, Buffer, 31), 0);
  // Each name ends with a zero and one more zero ends the list, so a reader stops at an empty
  // name. The explicit length is needed to compare past the first zero.
  EXPECT_EQ(String(Buffer, 8), String(u"People\0\0", 8));
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(DozRltnFullTextIndexGetIndexNames(FilmsHdl, Buffer, 4), 0);
  // With a limit of 4 the name is cut to "Peo" and its zero takes the fourth place; the x in the
  // fifth shows that the limit was kept.
  EXPECT_EQ(String(Buffer, 5), String(u"Peo\0x", 5));
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(DozRltnFullTextIndexGetRelationNames(FilmsHdl, PeopleHdl, Buffer, 31), 0);
  // The list of relation columns ends differently: after "Actors" and a single zero the buffer
  // still holds the x.
  EXPECT_EQ(String(Buffer, 8), String(u"Actors\0x", 8));
}

TEST_F(DefinitionInterfaceFixture, CheckOpensItsResultAsATableHandle) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessFindRltnHdl(Sess, u"Customers") > 0
                                ? DozSessFindRltnHdl(Sess, u"Customers")
                                : DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  TDozNetParams Params{};
  ASSERT_EQ(DozSessGetDefaultNetParams(Sess, Params), 0);
  // The result of a check is a temporary table, so the session needs a private directory in which
  // it can be made.
  Put(Params.PrivateDir, FDir.Path());
  ASSERT_EQ(DozSessSetNetParams(Sess, Params), 0);
  const int16_t Result = DozSessCheckTable(Sess, Customers, nullptr);
  ASSERT_GT(Result, 0) << LastError();
  EXPECT_EQ(DozTableDelete(Result), 0);
  // An unknown session answers -105, not the -100 of a check that could not be carried out.
  EXPECT_EQ(DozSessCheckTable(Sess + 50, Customers, nullptr), -105);
}

TEST_F(DefinitionInterfaceFixture, RenameAndDeleteThroughTheInterface) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  // The table's file is renamed along with it, and the later calls must use the new name.
  EXPECT_EQ(DozSessRenameTable(Sess, u"Customers", u"Clients", u""), 0) << LastError();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("db/Clients.tdbt")));
  EXPECT_EQ(DozSessDeleteTable(Sess, u"Clients", u""), 0) << LastError();
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("db/Clients.tdbt")));
  // A table that is no longer there answers -51.
  EXPECT_EQ(DozSessDeleteTable(Sess, u"Clients", u""), -51);
  // The registry rows went with the table.
  EXPECT_EQ(DozRltnRecordCount(DozSessFindRltnHdl(Sess, u"sys_UserTables")), 0);
  EXPECT_EQ(DozRltnRecordCount(DozSessFindRltnHdl(Sess, u"sys_UserColumns")), 0);
  // Handle 4000 belongs to no open table, and the count answers a negative code instead of 0, so
  // it cannot be mistaken for an empty table.
  EXPECT_EQ(DozRltnRecordCount(4000), -101);
}

// ---- full text kept in relation tables ----

// Films (Id, Title, Notes, Tag, the relation column Keywords to Words) with the records
// "data, base", "film horror", "film movie"; Words (Word, Id with the id index "Word,Id").
class RelationFullTextFixture : public DefinitionInterfaceFixture {
 protected:
  void SetUp() override {
    DefinitionInterfaceFixture::SetUp();
    // A fatal assertion only returns from the function it stands in, so the state has to be asked
    // for here before work goes on with a session that may not exist.
    if (HasFatalFailure()) return;
    CreateTables(6);
  }
  // Takes the level as a parameter so that a derived fixture can build the same tables at another
  // one. Words comes first because the relation column of Films links to it.
  void CreateTables(int16_t Level) {
    TDozFieldSpec Words[] = {Field(u"Word", kColumnTypeString, 40), Field(u"Id", kColumnTypeRecordId)};
    Put(Words[1].SelectOrLink, u"Word,Id");
    ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Words", Level), u"", 2, Words, 0, nullptr, 0, nullptr, 0, nullptr), 0)
        << LastError();
    TDozFieldSpec Films[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Title", kColumnTypeString, 40),
                             Field(u"Notes", kColumnTypeString, 40), Field(u"Tag", kColumnTypeSmallInt),
                             Field(u"Keywords", kColumnTypeRelation)};
    Put(Films[4].SelectOrLink, u"Words");
    ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Films", Level), u"", 5, Films, 0, nullptr, 0, nullptr, 0, nullptr), 0)
        << LastError();
    WordsHdl = Opened(u"Words");
    FilmsHdl = Opened(u"Films");
    ASSERT_GT(WordsHdl, 0) << LastError();
    ASSERT_GT(FilmsHdl, 0) << LastError();
    // The relation column brings its own table that holds the links. Its index is read from the
    // definition of column 5 and combined with the session into the handle the searches need.
    auto* Adl = dynamic_cast<TDozAdlColumnDef*>(FilmsTable().GetColumnDef(5));
    ASSERT_NE(Adl, nullptr);
    ASSERT_GT(Adl->LinkedRltnIdx, 0);
    RelHdl = TRelationList::CalcRltnHdl(Sess, Adl->LinkedRltnIdx);
    // The tests count on these being records 1, 2 and 3, with the tags 1, 1 and 2.
    Append(u"data, base", u"", 1);
    Append(u"film", u"horror", 1);
    Append(u"film", u"movie", 2);
  }
  int16_t Opened(const char16_t* Name) {
    const int16_t Hdl = DozSessFindRltnHdl(Sess, Name);
    return Hdl > 0 ? Hdl : DozSessOpenTable(Sess, Name, u"", 15, true, false);
  }
  // Looks the table up by its handle at each call, so no reference is kept while an operation may
  // replace the table. The cast throws if the relation is of another kind.
  TDozBaseTable& FilmsTable() { return dynamic_cast<TDozBaseTable&>(*RelationList()->GetRelation(FilmsHdl)); }
  TDozBaseTable& WordsTable() { return dynamic_cast<TDozBaseTable&>(*RelationList()->GetRelation(WordsHdl)); }
  TDozServices& Services() { return TDozLocalSession::GetLocalSession(Sess).Services(); }
  // Writes straight to the table without a cursor: Title is column 2, Notes 3 and Tag 4. An
  // assertion that fails here leaves only this helper, so the calling test would go on.
  void Append(const String& Title, const String& Notes, int16_t Tag) {
    TDozBaseTable& T = FilmsTable();
    std::vector<uint8_t> Rec(static_cast<size_t>(T.GetRecordSize()));
    T.InitRecord(Rec.data(), true);
    T.SetAsStringW(Rec.data(), 2, Title, false);
    T.SetAsStringW(Rec.data(), 3, Notes, false);
    T.SetInt16(Rec.data(), 4, Tag, false);
    ASSERT_GT(T.AppendRecord(Rec.data(), TDozBlobDataList()), 0) << LastError();
  }
  TDozFullTextDefinition Definition(const String& ContraIndex = u"") {
    TDozFullTextDefinition Def{};
    Put(Def.IndexTable, u"Words");
    Put(Def.Relation, u"Keywords");
    // The field list separates names by zeros and ends with an empty name: 5 + 1 + 5 + 1 + 1 = 13
    // characters. The length must be given, since otherwise the string would end at the first zero
    // and Notes would be lost.
    const String Fields(u"Title\0Notes\0\0", 13);
    std::copy(Fields.begin(), Fields.end(), Def.FieldList);
    Put(Def.ContraIndex, ContraIndex);
    Def.IncludeNewWords = true;
    return Def;
  }
  // The records found, or the search's failure code as the only element.
  std::set<int32_t> Search(const String& Expression, int16_t Mask = 0, int16_t Slot = 0) {
    TDozBitArray Hits(FilmsTable().GetRecordCount() + 1, false);
    TDozRelationHandles Slots{};
    Slots[0] = Slot != 0 ? Slot : RelHdl;
    const int32_t Found = SearchRelationFullText(Services(), TDozCatalog::GetRltnIdx(FilmsHdl),
                                                 TDozCatalog::GetRltnIdx(WordsHdl), Expression, Hits, Mask,
                                                 Slots, u"", u"");
    if (Found < 0) return {Found};
    std::set<int32_t> Records;
    for (int32_t R = 1; R <= FilmsTable().GetRecordCount(); ++R)
      if (Hits.TestBit(R - 1)) Records.insert(R);
    // The search's own count has to match the bits it set.
    EXPECT_EQ(Found, static_cast<int32_t>(Records.size()));
    return Records;
  }
  // Reads the keyword table row by row, past any cursor. The set hides order and repeated words,
  // so tests that care about the number of rows compare SizeOfIndexTable as well.
  std::set<String> Keywords() {
    TDozBaseTable& T = WordsTable();
    std::vector<uint8_t> Rec(static_cast<size_t>(T.GetRecordSize()));
    std::set<String> Result;
    for (int32_t R = 1; R <= T.GetRecordCount(); ++R) {
      String Word;
      EXPECT_EQ(T.ReadRecord(R, Rec.data()), 0);
      T.GetAsStringW(Rec.data(), 1, Word);
      Result.insert(Word);
    }
    return Result;
  }

  int16_t WordsHdl = 0, FilmsHdl = 0, RelHdl = 0;
};

TEST_F(RelationFullTextFixture, BuildWritesKeywordAndRelationTablesAndTheSearchCombinesWords) {
  // The call writes its counts into the definition and so needs an object that can be changed; the
  // one on the heap lives until the statement ends, and its counts are dropped.
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, *std::make_unique<TDozFullTextDefinition>(Definition()),
                                       nullptr),
            0);
  // A table handle on the keyword table stands on its first record after a build.
  const int16_t Cursor = DozTableCreate(WordsHdl, u"");
  ASSERT_GT(Cursor, 0);
  // Moves the cursor away to the fifth and last word, so that standing on record 1 after the
  // second build can only be the work of that build.
  ASSERT_GE(DozTableLast(Cursor), 0);
  EXPECT_EQ(DozTableGetRecNo(Cursor), 5);
  TDozFullTextDefinition Def = Definition();
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  EXPECT_EQ(DozTableGetRecNo(Cursor), 1);
  EXPECT_EQ(Def.RecordsRead, 3);
  // Five different words, and two words in each of the three records make six relation entries;
  // "film" is one word with two entries.
  EXPECT_EQ(Def.SizeOfIndexTable, 5);
  EXPECT_EQ(Def.SizeOfRelTable, 6);
  EXPECT_EQ(Keywords(), (std::set<String>{u"base", u"data", u"film", u"horror", u"movie"}));
  struct Case { const char16_t* Expression; std::set<int32_t> Hits; };
  // A plus joins hits, a comma keeps those common to both sides and a minus takes away. So
  // (film+data),-horror is {1, 2, 3} without {2}. A star matches by prefix and letter case does
  // not count. Words side by side without an operator answer -204, an open parenthesis -203.
  for (const Case& C : {Case{u"film+movie", {2, 3}}, Case{u"film,movie", {3}}, Case{u"film movie", {-204}},
                        Case{u"film-horror", {3}}, Case{u"fil*", {2, 3}}, Case{u"FILM", {2, 3}},
                        Case{u"(film+data),-horror", {1, 3}}, Case{u"(film", {-203}}, Case{u"nothing", {}}})
    EXPECT_EQ(Search(C.Expression), C.Hits) << rtl::ToUtf8(C.Expression);
}

TEST_F(RelationFullTextFixture, SearchRefusesBadTables) {
  TDozFullTextDefinition Def = Definition();
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  // A slot that holds no relation table.
  EXPECT_EQ(Search(u"film", 0, WordsHdl), (std::set<int32_t>{-190}));
  EXPECT_EQ(LastCode(), -190);
  EXPECT_NE(LastError().find("Ungültige Relationstabelle"), std::string::npos);
  // A keyword table without a record-id column.
  TDozFieldSpec Plain[] = {Field(u"Word", kColumnTypeString, 40)};
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Plain"), u"", 1, Plain, 0, nullptr, 0, nullptr, 0, nullptr), 0);
  const int16_t PlainHdl = Opened(u"Plain");
  ASSERT_GT(PlainHdl, 0);
  // One bit more than the three records, as in the Search helper.
  TDozBitArray Hits(4, false);
  TDozRelationHandles Slots{};
  Slots[0] = RelHdl;
  EXPECT_EQ(SearchRelationFullText(Services(), TDozCatalog::GetRltnIdx(FilmsHdl),
                                   TDozCatalog::GetRltnIdx(PlainHdl), u"film", Hits, 0, Slots, u"", u""),
            -201);
  // A relation column that does not link to the keyword table.
  Put(Def.Relation, u"Title");
  EXPECT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), -10);
  EXPECT_EQ(LastCode(), -50);
  // Relation still names the unfit column, yet the answer is now -17: the keyword table is looked
  // up before the relation column.
  Put(Def.IndexTable, u"Nowhere");
  EXPECT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), -17);
}

TEST_F(RelationFullTextFixture, HtmlScanReadsTagsAndEntitiesAsOneWord) {
  // The tags must vanish and the entity must become a letter inside the word. Taken as plain text,
  // this would give pieces such as b, Stra and szlig.
  Append(u"<b>Stra&szlig;e</b>", u"", 1);
  TDozFullTextDefinition Def = Definition();
  Def.ScanHtml = true;
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  const std::set<String> Words = Keywords();
  EXPECT_TRUE(Words.count(u"Straße"));
  EXPECT_FALSE(Words.count(u"b") || Words.count(u"szlig") || Words.count(u"Stra"));
  EXPECT_EQ(Search(u"straße"), (std::set<int32_t>{4}));
}

TEST_F(RelationFullTextFixture, MaxReferenceDropsFrequentWords) {
  TDozFullTextDefinition Def = Definition();
  // "film" occurs in two records and is dropped, so a word goes as soon as it reaches the limit.
  // Its two entries are missing from the relation table, which leaves 6 - 2 = 4.
  Def.MaxReference = 2;
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  EXPECT_EQ(Keywords(), (std::set<String>{u"base", u"data", u"horror", u"movie"}));
  EXPECT_EQ(Search(u"film"), (std::set<int32_t>{}));
  EXPECT_EQ(Search(u"movie"), (std::set<int32_t>{3}));
  EXPECT_EQ(Def.SizeOfRelTable, 4);
}

TEST_F(RelationFullTextFixture, StopWordsIgnoreLetterCase) {
  // Record 4 holds the word in two spellings, and the stop file has a third, so only a comparison
  // without letter case removes them all.
  Append(u"the film", u"THE end", 1);
  { std::ofstream(FDir.Path8("stop.txt")) << "The\n"; }
  // The block above closes the file, so its text is on disk before the build reads it. ContraIndex
  // carries the path of the stop word file.
  TDozFullTextDefinition Def = Definition(FDir.Path("stop.txt"));
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  EXPECT_FALSE(Keywords().count(u"the") || Keywords().count(u"THE") || Keywords().count(u"The"));
  EXPECT_EQ(Search(u"end"), (std::set<int32_t>{4}));
  EXPECT_EQ(Search(u"the"), (std::set<int32_t>{}));
}

TEST_F(RelationFullTextFixture, MinimalModeKeepsMasksInTheFastIndexOnly) {
  TDozFullTextDefinition Def = Definition();
  Def.MinimalMode = true;
  // The mask is taken from the column Tag, which is 1 for record 2 and 2 for record 3.
  Put(Def.MaskField, u"Tag");
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  // No relation records and, with a word-id index, no keyword records: both indexes carry them.
  EXPECT_EQ(Def.SizeOfRelTable, 0);
  EXPECT_EQ(Def.SizeOfIndexTable, 0);
  EXPECT_EQ(Search(u"film"), (std::set<int32_t>{2, 3}));
  // Without a mask both films are found. Mask 1 keeps record 2, mask 2 keeps record 3, and mask 3
  // lets both through, so the minus alone decides in the last search.
  EXPECT_EQ(Search(u"film", 1), (std::set<int32_t>{2}));
  EXPECT_EQ(Search(u"film", 2), (std::set<int32_t>{3}));
  EXPECT_EQ(Search(u"fil*,-horror", 3), (std::set<int32_t>{3}));
}

TEST_F(RelationFullTextFixture, RebuildWithoutChangesAnswersTheRecordCount) {
  TDozFullTextDefinition Def = Definition();
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  // Calls the build beneath the flat interface, where the flags and the size of a work step are
  // arguments of their own. The result is the number of relation entries, or a negative code; the
  // last three arguments receive counts.
  TDozTableDefinition Tables(TDozLocalSession::GetLocalSession(Sess).Catalog());
  int32_t Rel = 0, Idx = 0, Read = 0;
  // The existing words keep their ids and nothing new is found: the build changes no keyword.
  EXPECT_EQ(Tables.CreateFullTextIndex(TDozCatalog::GetRltnIdx(FilmsHdl), u"Keywords", u"Title,Notes", u"", 0,
                                       0, u"", kFtUseExistingIndexTable, 0, nullptr, Rel, Idx, Read),
            6);
  EXPECT_EQ(Idx, 5);
  // "film" is still found, which it would not be if the rebuild had given the words new ids
  // without matching entries.
  EXPECT_EQ(Search(u"film"), (std::set<int32_t>{2, 3}));
  // Without new words allowed, a new record's unknown words are left out.
  Append(u"film noir", u"", 1);
  // Record 4 adds an entry for the known word "film" but none for "noir", so the result grows from
  // 6 to 7 and the keyword table does not grow.
  EXPECT_EQ(Tables.CreateFullTextIndex(TDozCatalog::GetRltnIdx(FilmsHdl), u"Keywords", u"Title,Notes", u"", 0,
                                       0, u"", kFtUseExistingIndexTable | kFtNoNewWords, 0, nullptr, Rel, Idx,
                                       Read),
            7);
  EXPECT_EQ(Search(u"film"), (std::set<int32_t>{2, 3, 4}));
  EXPECT_EQ(Search(u"noir"), (std::set<int32_t>{}));
  // Only the keyword table is rewritten from the loaded words: the relation table stays.
  EXPECT_EQ(Tables.CreateFullTextIndex(TDozCatalog::GetRltnIdx(FilmsHdl), u"Keywords", u"Title,Notes", u"", 0,
                                       0, u"", kFtUseExistingIndexTable | kFtScanRtf, 0, nullptr, Rel, Idx, Read),
            7);
  EXPECT_EQ(Idx, 5);
  EXPECT_EQ(Search(u"film+data"), (std::set<int32_t>{1, 2, 3, 4}));
  // Small work steps write the relation entries in many rounds, with the same result.
  EXPECT_EQ(Tables.CreateFullTextIndex(TDozCatalog::GetRltnIdx(FilmsHdl), u"Keywords", u"Title,Notes", u"", 0,
                                       0, u"", 0, 20, nullptr, Rel, Idx, Read),
            8);
  EXPECT_EQ(Search(u"noir,film"), (std::set<int32_t>{4}));
  EXPECT_EQ(Search(u"film-horror"), (std::set<int32_t>{3, 4}));
  // One unknown name in the field list makes the build fail with -50, although Title is valid.
  EXPECT_EQ(Tables.CreateFullTextIndex(TDozCatalog::GetRltnIdx(FilmsHdl), u"Keywords", u"Title,Bogus", u"", 0,
                                       0, u"", 0, 0, nullptr, Rel, Idx, Read),
            -50);
}

// Level 3: the table's own full-text search goes to the words of its relation column.
class LevelThreeRelationFullText : public RelationFullTextFixture {
 protected:
  // Calls the base of its parent directly and skips the parent's SetUp, which would already have
  // created Words and Films at level 6 under the same names.
  void SetUp() override {
    DefinitionInterfaceFixture::SetUp();
    if (HasFatalFailure()) return;
    CreateTables(3);
  }
};

TEST_F(LevelThreeRelationFullText, TableSearchUsesTheRelationTables) {
  TDozFullTextDefinition Def = Definition();
  ASSERT_EQ(DozRltnCreateFullTextIndex(FilmsHdl, Def, nullptr), 0) << LastError();
  TDozFulltextResult Result(3);
  // Every record starts as a hit, so a record missing afterwards was taken out by the search
  // itself.
  Result.Fill();
  ASSERT_EQ(FilmsTable().SearchFullText({}, u"film+movie", Result, 1, nullptr), 0) << LastError();
  EXPECT_FALSE(Result.IsIncluded(1));
  EXPECT_TRUE(Result.IsIncluded(2) && Result.IsIncluded(3));
  // The result is not filled again: it still holds records 2 and 3, and the search must remove 2.
  ASSERT_EQ(FilmsTable().SearchFullText({}, u"film-horror", Result, 6, nullptr), 0);
  EXPECT_FALSE(Result.IsIncluded(2));
  EXPECT_TRUE(Result.IsIncluded(3));
  EXPECT_EQ(FilmsTable().SearchFullText({}, u"film movie", Result, 1, nullptr), -204);
}

// ---- full-text indexes of a table ----

TEST_F(RelationFullTextFixture, FullTextIndexFunctionsAndRestructureKeepTheIndex) {
  TDozFieldSpec Dict[] = {Field(u"Word", kColumnTypeWideString, 40), Field(u"Id", kColumnTypeRecordId)};
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Dict"), u"", 2, Dict, 0, nullptr, 0, nullptr, 0, nullptr), 0);
  const int16_t DictHdl = Opened(u"Dict");
  ASSERT_GT(DictHdl, 0);
  // The dictionary table gets its index on Word before the full-text index is told to use it.
  ASSERT_EQ(DozRltnCreateIndex(DictHdl, u"Word", u"Word", false, 0, nullptr), 0) << LastError();
  ASSERT_EQ(DozRltnCreateFullTextIndex2(FilmsHdl, u"ft", u"Title,Notes", u"Dict", u"", nullptr, nullptr), 0)
      << LastError();
  EXPECT_EQ(DozRltnGetFullTextIndexCount(FilmsHdl), 1);
  TDozFullTextIndexSpec Spec{};
  ASSERT_EQ(DozRltnGetFulltextIndexSpec(FilmsHdl, 1, Spec), 0);
  EXPECT_EQ(String(Spec.Name), u"ft");
  EXPECT_EQ(String(Spec.Fields), u"Title,Notes");
  EXPECT_EQ(String(Spec.Dictionary), u"Dict");
  // Full-text indexes are numbered from 1 up to the count, so with one index both 0 and 2 answer
  // -16.
  EXPECT_EQ(DozRltnGetFulltextIndexSpec(FilmsHdl, 0, Spec), -16);
  EXPECT_EQ(DozRltnGetFulltextIndexSpec(FilmsHdl, 2, Spec), -16);
  EXPECT_EQ(DozRltnRefreshFullTextIndex(FilmsHdl, u"ft", nullptr, nullptr), 0) << LastError();
  EXPECT_EQ(DozRltnRefreshFullTextIndex(FilmsHdl, u"nope", nullptr, nullptr), -16);

  // Renaming Title to Name: the index is made again over the new column names.
  TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 40),
                            Field(u"Notes", kColumnTypeString, 40), Field(u"Tag", kColumnTypeSmallInt),
                            Field(u"Keywords", kColumnTypeRelation)};
  Put(Fields[4].SelectOrLink, u"Words");
  // Because No points to the old column, the second definition is read as Title under a new name
  // and not as a new, empty column.
  for (int16_t K = 0; K < 5; ++K) Fields[K].No = static_cast<int16_t>(K + 1);
  ASSERT_EQ(DozRltnRestructure(FilmsHdl, Info(u"Films"), u"", 5, Fields, 0, nullptr, 0, nullptr, 0, nullptr,
                               nullptr),
            0)
      << LastError();
  EXPECT_EQ(DozRltnGetFullTextIndexCount(FilmsHdl), 1);
  ASSERT_EQ(DozRltnGetFulltextIndexSpec(FilmsHdl, 1, Spec), 0);
  // The index has followed the renaming, and the search below finds records by the text that the
  // column had before.
  EXPECT_EQ(String(Spec.Fields), u"Name,Notes");
  TDozFulltextResult Result(3);
  // Here a space between words is accepted, while the search through relation tables answers -204
  // for it. Record 2 has both words and is excluded, which leaves record 3.
  ASSERT_EQ(FilmsTable().SearchFullText({}, u"film -horror", Result, 1, nullptr), 0) << LastError();
  EXPECT_TRUE(!Result.IsIncluded(1) && !Result.IsIncluded(2) && Result.IsIncluded(3));
  // No file under the name with the tilde may remain after the restructure.
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("db/~Films!ft.tdbf")));

  // A rebuild that fails answers -100: the index file is gone.
  FilmsTable().GetFullTextIndex(1)->Close();
  // The file's name is made of the table's name, an exclamation mark and the index name.
  std::filesystem::remove(FDir.Path8("db/Films!ft.tdbf"));
  EXPECT_EQ(DozRltnRefreshFullTextIndex(FilmsHdl, u"ft", nullptr, nullptr), -100);

  // An unknown name is refused and the index stays listed. Deleting "ft" then succeeds although
  // its file has already been removed.
  EXPECT_EQ(DozRltnDeleteFulltextIndex(FilmsHdl, u"nope"), -16);
  EXPECT_EQ(DozRltnDeleteFulltextIndex(FilmsHdl, u"ft"), 0);
  EXPECT_EQ(DozRltnGetFullTextIndexCount(FilmsHdl), 0);
  // The two functions answer a handle without a table with different codes, -105 and -17, so a
  // caller should test for a negative value and not for one particular code.
  EXPECT_EQ(DozRltnDeleteFulltextIndex(4000, u"ft"), -105);
  EXPECT_EQ(DozRltnGetFullTextIndexCount(4000), -17);
}

}  // namespace
}  // namespace doz
