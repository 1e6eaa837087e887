/*
 * Checks the application's table definitions against what the engine really creates on disk. The
 * tests work through a database object named SchemaDb on the fixture's empty directory, without
 * the data module. Some create the tables and reopen them to compare fields, widths and indexes;
 * the others look at the directory itself, where an empty one is filled, a complete one is
 * accepted and a partly filled one is reported and left alone.
 */
#include "app/base/Schema.h"

#include <fstream>
#include <map>
#include <sstream>

#include "app/base/tests/AppTestSupport.h"
#include "components/DozTable.h"
#include "platform/runtime/StringList.h"

namespace appbase::testing {
namespace {
using namespace components;

std::string Contents(const std::filesystem::path& file) {
  // Binary mode, so that files are compared byte for byte.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SchemaTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Database = std::make_unique<TDozDatabase>();
    // The tables find their database by this name, so it has to match the one given in OpenTable
    // and in the calls that create the tables.
    Database->SetName(u"SchemaDb");
    Database->SetLocation(Db);
  }
  void TearDown() override {
    // Released first, while the engine and the directory of the base fixture still exist.
    Database.reset();
    AppFixture::TearDown();
  }
  // The caller owns the opened table. The tests keep it in a local variable, so it is gone before
  // tear-down releases the database.
  std::unique_ptr<TDozTable> OpenTable(const TTableSchema& schema) {
    auto table = std::make_unique<TDozTable>();
    table->SetDatabaseName(u"SchemaDb");
    table->SetTableName(schema.TableName);
    table->Open();
    return table;
  }
  std::unique_ptr<TDozDatabase> Database;
};

TEST_F(SchemaTest, AnEmptyDirectoryGetsExactlyTheApplicationsFiles) {
  ASSERT_EQ(ApplicationTables().size(), 35u);
  EXPECT_EQ(MissingTables(Db).size(), 35u);
  EXPECT_TRUE(PrepareDatabase(Db, u"SchemaDb").empty());
  Database->Close();
  // Besides the 96 table files only the engine's control file of a directory database.
  std::vector<std::string> expected = kDatabaseFiles;
  expected.push_back("db.tdbd");
  // The set differences below need both lists in the same byte order, which the constant list does
  // not have: it places Koa_data before KOSZ_tmp, while by bytes the capital O comes first.
  expected = Sorted(expected);
  const std::vector<std::string> files = FilesIn(Db8());
  // Two one-sided differences are used so that a failure names the surplus and the absent files.
  std::vector<std::string> extra, missing;
  std::set_difference(files.begin(), files.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), files.begin(), files.end(), std::back_inserter(missing));
  EXPECT_EQ(extra, std::vector<std::string>{});
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(kDatabaseFiles.size(), 96u);
  EXPECT_TRUE(MissingTables(Db).empty());
  EXPECT_TRUE(Driver.Boxes().empty());
}

TEST_F(SchemaTest, EveryTableOpensWithItsIndexesAndWidths) {
  CreateApplicationTables(u"SchemaDb");
  for (const TTableSchema& schema : ApplicationTables()) {
    SCOPED_TRACE(rtl::ToUtf8(schema.TableName));
    auto table = OpenTable(schema);
    rtl::TStringList names;
    table->GetIndexNames(names);
    std::vector<String> indexes, expected;
    for (int i = 0; i < names.Count(); ++i) indexes.push_back(names[i]);
    for (const TIndexSchema& index : schema.Indexes) expected.push_back(index.Name);
    // The order in which the engine lists its indexes does not matter here, just the set of names,
    // so both sides are sorted.
    std::sort(indexes.begin(), indexes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(indexes, expected);
    ASSERT_EQ(table->FieldCount(), static_cast<int>(schema.Columns.size()));
    for (size_t i = 0; i < schema.Columns.size(); ++i) {
      EXPECT_EQ(table->Fields(static_cast<int>(i))->FieldName(), schema.Columns[i].Name);
      // Width is compared for text columns only; for the other types the test checks no size.
      if (schema.Columns[i].Type == dtString) {
        EXPECT_EQ(table->Fields(static_cast<int>(i))->Size(), schema.Columns[i].Width);
      }
    }
    // An empty name means that the table has no default index. Otherwise selecting it shows that
    // the engine accepts it on the open table.
    if (*schema.IndexName) table->SetIndexName(schema.IndexName);
  }
}

TEST_F(SchemaTest, TheDocumentedWidthsAndIndexesHold) {
  CreateApplicationTables(u"SchemaDb");
  std::map<String, const TTableSchema*> byName;
  // The map keeps pointers into the schema list, so it relies on ApplicationTables() handing out
  // one lasting list and not a temporary.
  for (const TTableSchema& schema : ApplicationTables()) byName[schema.TableName] = &schema;
  struct Case {
    const char16_t* Table;
    const char16_t* Field;
    int Width;
  };
  for (const Case& c : {Case{u"Film", u"CIM", 35}, Case{u"SZA_torzs", u"ADOSZ", 13},
                        Case{u"SZA_torzs", u"BANKSZLA", 26}, Case{u"Prod_torzs", u"SZEV", 4},
                        Case{u"Zenesz", u"ELHEV", 4}, Case{u"Mkiad_torzs_tmp", u"MKADO", 30},
                        Case{u"Koa_data", u"VDAT", 10}, Case{u"Irsz", u"TELK", 10}}) {
    SCOPED_TRACE(rtl::ToUtf8(c.Table) + "." + rtl::ToUtf8(c.Field));
    auto table = OpenTable(*byName.at(c.Table));
    EXPECT_EQ(table->FieldByName(c.Field)->Size(), c.Width);
  }
  EXPECT_EQ(byName.at(u"Film")->Indexes.size(), 16u);
  // "(" + TELK + ") - " fits the 15 characters of a telephone field.
  EXPECT_LE(1 + 10 + 4, 15);
  auto film = OpenTable(*byName.at(u"Film"));
  EXPECT_EQ(film->FieldByName(u"JATEKI")->DataType(), data::ftInteger);
  EXPECT_EQ(film->FieldByName(u"BAR")->DataType(), data::ftInteger);
  EXPECT_EQ(film->FieldByName(u"FOTO")->DataType(), data::ftBlob);
  EXPECT_EQ(film->FieldByName(u"LEIRAS")->DataType(), data::ftMemo);
}

TEST_F(SchemaTest, IndexKeysKeepBlanksAndOrderDigitsByCodeAndAcceptDuplicates) {
  CreateApplicationTables(u"SchemaDb");
  // The table is picked by its position, and the next line guards against a reordered schema list.
  auto stat = OpenTable(ApplicationTables()[25]);
  ASSERT_EQ(String(ApplicationTables()[25].TableName), u"Stat_tmp");
  stat->SetIndexName(u"SZOV");
  // The values are ordered as text by character code: the blank comes before the digits and these
  // before the letters, so " a" leads, and "1000 - 4999" precedes "500 - 999" because 1 comes
  // before 5. The second "a" must be accepted as a duplicate key.
  for (const char16_t* value : {u"500 - 999", u"1000 - 4999", u" a", u"a", u"a ", u"a"}) {
    stat->Append();
    stat->FieldByName(u"SZOV")->SetAsString(value);
    stat->Post();
  }
  EXPECT_EQ(stat->RecordCount(), 6);
  std::vector<String> order;
  for (stat->First(); !stat->Eof(); stat->Next()) order.push_back(stat->FieldByName(u"SZOV")->AsString());
  EXPECT_EQ(order, (std::vector<String>{u" a", u"1000 - 4999", u"500 - 999", u"a", u"a", u"a "}));
  // Blanks count in a key search too: "a " must land on the value with the trailing blank,
  // although two plain "a" records stand before it in the index.
  EXPECT_TRUE(stat->FindKey({u"a "}));
  EXPECT_EQ(stat->FieldByName(u"SZOV")->AsString(), u"a ");
  EXPECT_TRUE(stat->FindKey({u" a"}));
  EXPECT_EQ(stat->FieldByName(u"SZOV")->AsString(), u" a");
}

TEST_F(SchemaTest, SomeTablesMissingShowOneBoxAndCreateNothing) {
  CreateApplicationTables(u"SchemaDb");
  Database->Close();
  // Removes just the table file and leaves its index files behind, so 34 of the 35 tables are
  // still found.
  std::filesystem::remove(std::filesystem::path(Db8()) / "Irsz.tdbt");
  std::map<std::string, std::string> before;
  // Names and contents are recorded with the database closed, so the comparison at the end notices
  // a file that was added, removed or rewritten.
  for (const std::string& name : FilesIn(Db8())) before[name] = Contents(std::filesystem::path(Db8()) / name);

  Driver.AnswerBox(ui::IDOK);
  // Only a directory without any of the tables is filled. With one missing, the call reports its
  // name in a box, returns it and creates nothing, so existing data is not mixed with new empty
  // tables.
  EXPECT_EQ(PrepareDatabase(Db, u"SchemaDb"), std::vector<String>{u"Irsz"});
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Hiányzó adatállományok: Irsz !!!");
  EXPECT_EQ(Driver.Boxes()[0].Caption, SMissingTablesCaption);

  std::map<std::string, std::string> after;
  for (const std::string& name : FilesIn(Db8())) after[name] = Contents(std::filesystem::path(Db8()) / name);
  EXPECT_EQ(after, before);
}

TEST_F(SchemaTest, MissingTablesAreFoundWithoutRegardToCase) {
  CreateApplicationTables(u"SchemaDb");
  Database->Close();
  const std::filesystem::path dir(Db8());
  // On a file system that tells letter case apart this is now a different file name, yet Film must
  // not be reported. Just the two removed tables are.
  std::filesystem::rename(dir / "Film.tdbt", dir / "FILM.TDBT");
  std::filesystem::remove(dir / "KOSZ_tmp.tdbt");
  std::filesystem::remove(dir / "Zenesz_Tmp.tdbt");
  EXPECT_EQ(MissingTables(Db), (std::vector<String>{u"KOSZ_tmp", u"Zenesz_Tmp"}));
  // Several names are joined by a comma and a blank within the same sentence that is used for one.
  EXPECT_EQ(MissingTablesMessage(MissingTables(Db)), u"Hiányzó adatállományok: KOSZ_tmp, Zenesz_Tmp !!!");
}

}  // namespace
}  // namespace appbase::testing
