// The database component: names in the database list, connecting and its failures, tables by
// name, automatic databases and the list across an engine restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/DozErrors.h"
#include "components/tests/ComponentTestSupport.h"
#include "engine/session/DozLocalSession.h"
#include "platform/runtime/tests/RaisedMessage.h"

namespace components::testing {
namespace {
using namespace data;

// The message of what `action` raises; empty when it raises nothing.
using rtl::testing::MessageOf;

// Adds just a column recipe to ComponentFixture. The tests use Db as the location of the
// databases; the same directory is reached on disk as FDir.Path8("db").
class DatabaseFixture : public ComponentFixture {
 protected:
  // Builds a new vector on each call, for tests where the layout of the table does not matter.
  // CreateTable's optional third argument is the number of records.
  std::vector<TDozFieldSpec> SimpleColumns() {
    return {Column(u"Nr", doz::kColumnTypeRecordId, 0, 0), Column(u"Name", doz::kColumnTypeWideString, 20)};
  }
};

// Reads the defaults from a component that was never opened, then connects and tries the setters
// that a live connection restricts.
TEST_F(DatabaseFixture, DefaultsAndConnecting) {
  TDozDatabase db;
  db.SetName(u"DozDatabase1");
  // No SetDatabaseName has been called, so the database name falls back to the component's own
  // name.
  EXPECT_EQ(db.DatabaseName(), u"DozDatabase1");
  EXPECT_EQ(db.IndexPageSize(), 4096);
  EXPECT_EQ(db.BlobBlockSize(), 512);
  EXPECT_EQ(db.CacheSizeKB, 40960);
  EXPECT_EQ(db.LockingTimeout, 20000);
  EXPECT_TRUE(db.AutoCreateIndexes());
  EXPECT_EQ(db.DatabaseType(), dbtDirectory);
  // A component counts in the list from its construction on, connected or not.
  EXPECT_EQ(TDozDatabase::DatabaseCount(), 1);
  db.SetLocation(Db);
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_GT(db.Handle(), 0);
  EXPECT_EQ(db.ServerTimeout, 20000);  // the engine's default
  EXPECT_FALSE(db.ReadOnly());
  // A refused setter raises before it stores anything, so Location still reads Db afterwards.
  // SetReadOnly below takes the other way: it accepts the value and closes the connection.
  EXPECT_EQ(MessageOf([&] { db.SetLocation(u"/elsewhere"); }), u"Cannot change location while database is open");
  EXPECT_EQ(db.Location(), Db);
  EXPECT_EQ(MessageOf([&] { db.SetDatabaseName(u"x"); }), u"Cannot change the database name when connected");
  db.SetReadOnly(true);  // disconnects
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Handle(), 0);
}

// SharedReadOnly reads back as set, a change disconnects, and the database opens with it: the
// session's catalog holds the shared read-only mode.
TEST_F(DatabaseFixture, SharedReadOnlyReadsBackAndReachesTheSession) {
  TDozDatabase db;
  db.SetName(u"Shared");
  EXPECT_FALSE(db.SharedReadOnly());
  db.SetLocation(Db);
  db.Open();
  ASSERT_TRUE(db.Connected());
  // The session is looked up by the component's handle, so this reads the engine's catalog and not
  // the property the component stores itself.
  EXPECT_FALSE(doz::TDozLocalSession::GetLocalSession(db.Handle()).Catalog().SharedReadOnly());
  db.SetSharedReadOnly(true);
  EXPECT_TRUE(db.SharedReadOnly());
  EXPECT_FALSE(db.Connected());
  db.Open();
  ASSERT_TRUE(db.Connected());
  EXPECT_TRUE(doz::TDozLocalSession::GetLocalSession(db.Handle()).Catalog().SharedReadOnly());
  db.SetSharedReadOnly(true);  // no change: stays connected
  EXPECT_TRUE(db.Connected());
  db.SetSharedReadOnly(false);
  EXPECT_FALSE(db.SharedReadOnly());
  EXPECT_FALSE(db.Connected());
}

// Equal database names are allowed while the components are closed. The clash shows at the second
// Open, after the first one has connected under the name.
TEST_F(DatabaseFixture, TwoConnectedComponentsMayNotShareAName) {
  TDozDatabase a, b;
  a.SetName(u"First");
  b.SetName(u"Second");
  a.SetDatabaseName(u"Films");
  b.SetDatabaseName(u"Films");
  a.SetLocation(Db);
  b.SetLocation(Db);
  a.Open();
  // The message quotes the component name "Second", not the shared database name "Films". Handle 0
  // below shows that the refused Open keeps no session.
  EXPECT_EQ(MessageOf([&] { b.Open(); }), u"Duplicate database name: \"Second\"");
  EXPECT_FALSE(b.Connected());
  EXPECT_EQ(b.Handle(), 0);
}

// Neither component is connected here: the lookup goes over the whole list and ignores case, so
// "Films" and "FILMS" both match "films".
TEST_F(DatabaseFixture, ADataSetNameMatchingTwoDatabasesIsRefused) {
  TDozDatabase a, b;
  a.SetDatabaseName(u"Films");
  b.SetDatabaseName(u"FILMS");
  EXPECT_EQ(MessageOf([] { TDozDatabase::FindDatabaseIndex(u"films"); }), u"Database name \"films\" is not unique");
  // The table takes the same lookup when it opens. Its message repeats the name as the table
  // spells it, "fIlMs".
  TTestTable table;
  table.SetDatabaseName(u"fIlMs");
  table.TableName = u"x";
  EXPECT_EQ(MessageOf([&] { table.Open(); }), u"Database name \"fIlMs\" is not unique");
  EXPECT_EQ(TDozDatabase::DatabaseCount(), 2);  // no automatic database was made
}

TEST_F(DatabaseFixture, TablesByName) {
  CreateTable(u"Namen", SimpleColumns(), 3);
  TDozDatabase db;
  db.SetName(u"Db");
  db.SetLocation(Db);
  // OpenTable does not connect by itself; on a closed database it raises before any table is
  // looked for.
  const String error = MessageOf([&] { db.OpenTable(u"Namen", u"", false, kAllAccessRights, tfmDefault); });
  EXPECT_EQ(error, u"Cannot perform this action on a disconnected database");
  db.Open();
  const int16_t relation = db.OpenTable(u"Namen", u"", false, kAllAccessRights, tfmDefault);
  EXPECT_GT(relation, 0);
  // The name is compared without case and the relation that is already open is handed out again,
  // so both calls give the same handle.
  EXPECT_EQ(db.OpenTable(u"namen", u"", false, kAllAccessRights, tfmDefault), relation);  // already open
  const String nope = MessageOf([&] { db.OpenTable(u"Nope", u"", false, kAllAccessRights, tfmDefault); });
  // Only the prefix is compared, because the rest is the engine's own text.
  EXPECT_TRUE(nope.starts_with(u"Opening table \"Nope\": ")) << rtl::ToUtf8(nope);
  // MessageOf gives the text alone, so the same call runs once more to read the numbers the
  // exception carries: DozError is the negative code, Reason the engine's last error.
  try {
    db.OpenTable(u"Nope", u"", false, kAllAccessRights, tfmDefault);
  } catch (const ERuzozAZError& e) {
    EXPECT_LT(e.DozError, 0);
    EXPECT_GT(e.Reason, 0);  // the engine's number, positive
  }
  // Invalid handles give the plain framework error, whatever the session recorded.
  EXPECT_EQ(MessageOf([&] { RaiseDozError(db.Handle(), u"Reading", -101); }),
            u"Reading: The table handle is invalid");
  // Failed table opens and raised errors leave the connection of the database as it was.
  EXPECT_TRUE(db.Connected());
  db.CloseCachedTables();
}

// The names can be read from a component that was never opened. Handle 0 after the call shows that
// no session is kept for it.
TEST_F(DatabaseFixture, GetTableNamesLeavesADisconnectedComponentDisconnected) {
  CreateTable(u"Namen", SimpleColumns());
  CreateTable(u"Orte", SimpleColumns());
  TDozDatabase db;
  db.SetLocation(Db);
  rtl::TStringList names;
  db.GetTableNames(names, false);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Handle(), 0);
  ASSERT_EQ(names.Count(), 2);
  // Sorted first so that the test does not depend on the order in which the tables are listed; the
  // comparison ignores case as well.
  names.Sort();
  EXPECT_TRUE(rtl::SameText(names[0], u"Namen")) << rtl::ToUtf8(names[0]);
  EXPECT_TRUE(rtl::SameText(names[1], u"Orte")) << rtl::ToUtf8(names[1]);
  // The list still holds two names from the first call, so a count of 0 shows that the call
  // replaces the content and does not append. With true, neither of the two tables qualifies.
  db.GetTableNames(names, true);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_EQ(db.CreateTableNameList()->Count(), 2);
}

// The flags start from 0xF8F0. The rights fill the low four bits: append 1, edit 2, delete 4,
// index 8, so all of them give 0xF8FF. Exclusive adds 0x100 and the secure flush mode 0x200.
TEST_F(DatabaseFixture, TableKeyFlagsFollowRightsExclusivityAndFlushMode) {
  TDozDatabase db;
  EXPECT_EQ(db.GetTableOpenFlags(false, {}, tfmDefault), 0xF8F0);
  EXPECT_EQ(db.GetTableOpenFlags(false, kAllAccessRights, tfmDefault), 0xF8FF);
  // Edit, exclusive and secure together: 0xF8F0 + 2 + 0x100 + 0x200 = 0xFBF2.
  EXPECT_EQ(db.GetTableOpenFlags(true, {tarEdit}, tfmSecure), 0xF8F0 | 2 | 0x100 | 0x200);
  // The database's flush mode counts only where the table asks for tfmDefault. An explicit tfmFast
  // overrides it, so 0x200 is missing in the second check.
  db.FlushMode = tfmSecure;
  EXPECT_EQ(db.GetTableOpenFlags(false, {tarAppend}, tfmDefault), 0xF8F0 | 1 | 0x200);
  EXPECT_EQ(db.GetTableOpenFlags(false, {tarAppend}, tfmFast), 0xF8F0 | 1);
  // The database's own exclusive setting is enough for 0x100, although the first argument is
  // false.
  db.SetExclusive(true);
  EXPECT_EQ(db.GetTableOpenFlags(false, {tarDelete, tarIndex}, tfmFast), 0xF8F0 | 4 | 8 | 0x100);
  rtl::TStringList lines;
  db.GetPropertyDescriptions(&lines);
  // The count is asserted first because the checks below read fixed positions up to 15.
  ASSERT_EQ(lines.Count(), 16);
  EXPECT_EQ(lines[0], u"TDozDataBase.AutoDatabaseName=X");
  EXPECT_EQ(lines[2], u"TDozDataBase.DatabaseName=Name der Datenbank");
  EXPECT_EQ(lines[15], u"TDozDataBase.OnPassword=X");
}

// The location lies in the test's own directory but was never created, so Open has to fail in the
// engine and not in a check of the component.
TEST_F(DatabaseFixture, AMissingDirectoryRaisesTheEnginesTextAndLeavesNoSession) {
  TDozDatabase db;
  db.SetLocation(FDir.Path("no/such/dir"));
  try {
    db.Open();
    ADD_FAILURE() << "connected";
  } catch (const ERuzozAZError& e) {
    EXPECT_EQ(e.DozError, -58);
    // The text is joined from the operation with its location and the engine's message after the
    // colon.
    EXPECT_TRUE(e.Message().starts_with(u"Opening database \"" + FDir.Path("no/such/dir") + u"\": Database not found"))
        << rtl::ToUtf8(e.Message());
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Handle(), 0);
  // The failed open must not leave the component switched to read-only.
  EXPECT_FALSE(db.ReadOnly());
  // Checks the topmost missing part of the path, so that even a partly created chain of
  // directories would be noticed.
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("no")));
}

// Cuts the data file of a table with five records to 100 bytes and opens it through a dataset. The
// error has to stay with the table, and the file must keep its bytes.
TEST_F(DatabaseFixture, ATruncatedDataFileRaisesAndChangesNothing) {
  CreateTable(u"Kaputt", SimpleColumns(), 5);
  std::string dataFile;
  for (const auto& entry : std::filesystem::directory_iterator(FDir.Path8("db")))
    if (entry.path().stem() == "Kaputt" && entry.path().extension() == ".tdbt") dataFile = entry.path().string();
  // Stops here when no file matched; resize_file would throw on an empty path.
  ASSERT_FALSE(dataFile.empty());
  std::filesystem::resize_file(dataFile, 100);
  // Taken after the cut and before the first open, so the comparison at the end shows that opening
  // neither repairs nor extends the file.
  const std::string bytes = doz::testdir::ReadWholeFile(dataFile);

  TDozDatabase db;
  db.SetName(u"Db");
  db.SetDatabaseName(u"Db");
  db.SetLocation(Db);
  db.Open();
  TTestTable table;
  table.SetDatabaseName(u"Db");
  table.TableName = u"Kaputt";
  try {
    table.Open();
    ADD_FAILURE() << "opened";
  } catch (const ERuzozAZError& e) {
    EXPECT_TRUE(e.Message().starts_with(u"Opening table \"Kaputt\": ")) << rtl::ToUtf8(e.Message());
    // The message must be longer than the general text alone, which means that some detail follows
    // it.
    EXPECT_GT(e.Message().size(), String(u"Opening table \"Kaputt\": Cannot open table").size());
  }
  EXPECT_FALSE(table.Active());
  // The database stays connected and the failed table is not left among its datasets.
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.DataSetCount(), 0);
  EXPECT_EQ(doz::testdir::ReadWholeFile(dataFile), bytes);
}

// Follows the number of databases through the life of an automatic one: it appears when the first
// dataset opens on a directory, is shared by the next, and goes with the last one that closes.
TEST_F(DatabaseFixture, ADataSetOnADirectoryGetsAnAutomaticDatabaseUntilItCloses) {
  CreateTable(u"Namen", SimpleColumns(), 2);
  {
    TTestTable table;
    // The trailing backslash is dropped when the name is set. That way the second table, which
    // uses plain Db, finds the same database.
    table.SetDatabaseName(Db + u"\\");
    EXPECT_EQ(table.DatabaseName(), Db);
    table.TableName = u"Namen";
    table.Open();
    ASSERT_EQ(TDozDatabase::DatabaseCount(), 1);
    TDozDatabase* automatic = TDozDatabase::DatabaseAt(0);
    EXPECT_TRUE(automatic->Automatic());
    EXPECT_EQ(automatic->Location(), Db);
    EXPECT_EQ(table.GetDatabaseDirectory(), Db);
    EXPECT_EQ(table.RecordCount(), 2);

    // A second dataset on the same directory shares it.
    TTestTable second;
    second.SetDatabaseName(Db);
    second.TableName = u"Namen";
    second.Open();
    EXPECT_EQ(TDozDatabase::DatabaseCount(), 1);
    // The first close leaves one client, so the count stays 1; the second close takes the last
    // client and the count drops to 0.
    table.Close();
    EXPECT_EQ(TDozDatabase::DatabaseCount(), 1);
    second.Close();
    EXPECT_EQ(TDozDatabase::DatabaseCount(), 0);

    table.Open();  // a fresh automatic database
    EXPECT_EQ(TDozDatabase::DatabaseCount(), 1);
  }  // destroying an open dataset lets it go as well
  EXPECT_EQ(TDozDatabase::DatabaseCount(), 0);

  // A failed open leaves no automatic database behind.
  TTestTable missing;
  missing.SetDatabaseName(Db);
  missing.TableName = u"Nope";
  EXPECT_THROW(missing.Open(), ERuzozAZError);
  EXPECT_EQ(TDozDatabase::DatabaseCount(), 0);

  // The list lives as long as the engine: shutdown removes it and startup makes a new, empty one.
  // By now no database component exists that could still be in the old list.
  doz::EngineShutdown();
  EXPECT_EQ(DatabaseList(), nullptr);
  doz::EngineStartup();
  ASSERT_NE(DatabaseList(), nullptr);
  EXPECT_EQ(TDozDatabase::DatabaseCount(), 0);
}

// Closing works from both sides: a dataset that closes may end its automatic database, and a
// database that closes ends its datasets.
TEST_F(DatabaseFixture, ClosingTheDatabaseClosesItsDataSetsAndAnAutomaticOneFreesItselfAfterwards) {
  CreateTable(u"Namen", SimpleColumns(), 2);
  TTestTable a, b;
  for (TTestTable* t : {&a, &b}) {
    t->SetDatabaseName(Db);
    t->TableName = u"Namen";
    t->Open();
  }
  ASSERT_EQ(TDozDatabase::DatabaseCount(), 1);
  // This pointer dangles once Close returns, because the automatic database frees itself. The
  // checks after it therefore use the tables and the count only.
  TDozDatabase* automatic = a.Database();
  automatic->Close();  // closes both datasets, and so loses its last client while it runs
  EXPECT_FALSE(a.Active());
  EXPECT_FALSE(b.Active());
  EXPECT_EQ(TDozDatabase::DatabaseCount(), 0);
}

// Only "Filme" is opened by name. A handle for "Orte" in the session shows that the target of the
// link column was opened with it.
TEST_F(DatabaseFixture, OpeningATableOpensTheTablesItsLinkColumnsReferTo) {
  CreateTable(u"Orte", SimpleColumns());
  // The last argument of the link column names the table it refers to, so "Orte" has to exist
  // first.
  CreateTable(u"Filme", {Column(u"Nr", doz::kColumnTypeRecordId, 0, 0), Column(u"Ort", doz::kColumnTypeLink, 0, 0x20, u"Orte")});
  TDozDatabase db;
  db.SetLocation(Db);
  db.Open();
  EXPECT_GT(db.OpenTable(u"Filme", u"", false, kAllAccessRights, tfmDefault), 0);
  EXPECT_GT(doz::DozSessFindRltnHdl(db.Handle(), u"Orte"), 0);
  // The temporary cursor is gone again.
  EXPECT_GT(doz::DozTableCreate(doz::DozSessFindRltnHdl(db.Handle(), u"Orte"), u"probe"), 0);
}

TEST_F(DatabaseFixture, TableDefsSwitchEditLocksWhenConnecting) {
  CreateTable(u"Namen", SimpleColumns());
  TDozDatabase db;
  db.SetLocation(Db);
  // Set while disconnected, the definition is only stored; Open applies it, for which it has to
  // open the table.
  db.TableDefs().AddTableDef(u"Namen")->SetUseEditLocks(false);
  db.Open();
  EXPECT_GT(doz::DozSessFindRltnHdl(db.Handle(), u"Namen"), 0);  // opened when connecting
  // Changes the setting with the connection open. Find ignores case and reaches the same
  // definition as Items(0).
  db.TableDefs().Items(0)->SetUseEditLocks(true);
  EXPECT_TRUE(db.TableDefs().Find(u"namen")->UseEditLocks());
  // Adding a name that no table has raises nothing, even when connected. The next Open fails on it
  // and gives up the whole connection, so the handle is 0 again.
  db.TableDefs().AddTableDef(u"Nope");
  db.Close();
  const String error = MessageOf([&] { db.Open(); });
  EXPECT_TRUE(error.starts_with(u"Opening table \"Nope\": ")) << rtl::ToUtf8(error);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Handle(), 0);
}

// The callback gets a session handle, finds the database that owns it and passes the question to
// its OnPassword. It answers 0 when a password was supplied and 1 when not.
TEST_F(DatabaseFixture, ThePasswordCallbackAsksTheDatabaseOfTheSession) {
  TDozDatabase db;
  db.SetLocation(Db);
  db.Open();
  // Room for 80 characters and the terminating zero, which is the limit the callback cuts to.
  char16_t key[81] = {};
  EXPECT_EQ(TDozDatabase::DatabasePasswordCallback(db.Handle(), u"Geheim", key), 1);  // no handler
  String asked;
  db.OnPassword = [&](TDozDatabase* sender, const String& table, String& text, bool& retry) {
    // The handler gets no component as sender, so it must not dereference it.
    EXPECT_EQ(sender, nullptr);
    asked = table;
    // Longer than the buffer on purpose: of the 100 characters 80 arrive, and the text stays
    // terminated.
    text = String(100, u'k');
    retry = true;
  };
  EXPECT_EQ(TDozDatabase::DatabasePasswordCallback(db.Handle(), u"Geheim", key), 0);
  EXPECT_EQ(asked, u"Geheim");
  EXPECT_EQ(String(key), String(80, u'k'));
  // The handler is still set here; the answer is 1 because no database has this session handle.
  EXPECT_EQ(TDozDatabase::DatabasePasswordCallback(db.Handle() + 1, u"Geheim", key), 1);  // no such session
}

// Calls the callback directly, as the engine would: with the session handle, the table handle, a
// record number and a reason. The handles lead to the open dataset.
TEST_F(DatabaseFixture, MovedRecordsReachTheDataSetOfTheTableHandle) {
  CreateTable(u"Namen", SimpleColumns(), 5);
  TTestTable table;
  table.SetDatabaseName(Db);
  table.TableName = u"Namen";
  table.Open();
  table.First();
  TBookmark first = table.GetBookmark();
  ASSERT_EQ(table.RecordNo(), 1);
  // Reason 1 gives the active record a new number. The table holds only five records, so 9 can
  // come from the callback alone and not from reading again.
  TDozDatabase::TableChangeCallback(table.Database()->Handle(), table.Handle(), 9, 1);
  EXPECT_EQ(table.RecordNo(), 9);  // the record moved into number 9
  // Reason 4 marks the record as deleted. Edit is then refused, and the dataset stays in browse
  // state.
  TDozDatabase::TableChangeCallback(table.Database()->Handle(), table.Handle(), 9, 4);
  EXPECT_EQ(MessageOf([&] { table.Edit(); }), u"This record has been deleted");
  EXPECT_EQ(table.State(), dsBrowse);
}

}  // namespace
}  // namespace components::testing
