// Another engine table as an external table: records written through the catalog's accessor get
// new record ids; reading walks them and ends before the first record.
#include <gtest/gtest.h>

#include "components/DozDatabase.h"
#include "components/external/ExtDozTable.h"
#include "components/tests/ComponentTestSupport.h"
#include "engine/session/DozInterfaceSupport.h"
#include "engine/session/DozLocalSession.h"

namespace components::external {
namespace {
using components::testing::Column;

// Writes a thousand records into the table Kopie through TExtDozTable, then reads them back with a
// second instance. Both instances work on the catalog of the open database's local session. Quelle
// supplies its column definitions and level but no records, and these are set together with
// Writing before Open. The last part checks the message and the negative code raised for a table
// that does not exist.
class ExtDozFixture : public components::testing::ComponentFixture {};

TEST_F(ExtDozFixture, ExportedRecordsAreNumberedAnewAndReadBack) {
  CreateTable(u"Quelle", {Column(u"Nr", doz::kColumnTypeRecordId, 0, 0), Column(u"NAME", doz::kColumnTypeString, 20)});
  TDozDatabase database;
  database.SetLocation(Db);
  database.Open();
  doz::TDozCatalog& catalog = doz::LocalSessionOf(database.Handle()).Catalog();
  const doz::TDozRltnIdx source = catalog.OpenTable(u"Quelle", u"", 15, false, false, false);
  ASSERT_GT(source, 0);
  {
    TExtDozTable table(catalog);
    table.SetTableName(Db + u"/Kopie");
    table.Writing = true;
    doz::TDozRelation* relation = catalog.GetRelation(source);
    // The relation counts its columns from 1, while the field calls below count from 0. Clone
    // gives the external table definitions separate from the relation's own.
    for (int16_t no = 1; no <= relation->ColumnCount(); ++no) table.AddColumnDef(relation->GetColumnDef(no)->Clone());
    table.TableLevel = relation->Level();
    table.Open();
    // The ids written start at 11, so a copied id would differ from a newly given one: the record
    // named N11 must come back with id 1.
    for (int id = 11; id <= 1010; ++id) {
      table.Append();
      table.SetFieldString(0, rtl::IntToStr(id));
      table.SetFieldString(1, u"N" + rtl::IntToStr(id));
      table.Post();
      // The last flush comes at id 1000, so records 1001 to 1010 depend on Post and Close alone.
      if (id % 100 == 0) table.Flush();
    }
    table.Close();
  }
  TExtDozTable table(catalog);
  table.SetTableName(Db + u"/Kopie");
  table.Open();
  ASSERT_EQ(table.ColumnCount(), 2);
  EXPECT_EQ(table.GetColumnName(1), u"NAME");
  EXPECT_EQ(table.GetColumnType(0), doz::kColumnTypeRecordId);
  EXPECT_EQ(table.Size(), 1000);
  int expected = 1;
  for (table.First(); !table.Eof(); table.Next(), ++expected) {
    ASSERT_EQ(table.GetFieldString(0), rtl::IntToStr(expected));
    ASSERT_EQ(table.GetFieldString(1), u"N" + rtl::IntToStr(expected + 10));
  }
  // Without this check an empty table would pass, since the loop body would not run.
  EXPECT_EQ(expected, 1001);
  table.Close();

  TExtDozTable missing(catalog);
  missing.SetTableName(u"Nincs");
  try {
    missing.Open();
    FAIL() << "no error";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Could not open RuzozAZ table \"Nincs\".");
    EXPECT_LT(e.ErrorCode(), 0);
  }
}

}  // namespace
}  // namespace components::external
