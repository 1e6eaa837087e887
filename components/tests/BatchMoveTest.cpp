// Moving records between datasets: "Quelle" holds ID 1..5 with the names N1..N5; "Ziel" has the
// columns ID, NAME and the record id Nr, and an index on ID.
#include <gtest/gtest.h>

#include "components/DozBatchMove.h"
#include "components/DozTable.h"
#include "components/tests/ComponentTestSupport.h"
#include "platform/data/tests/MemoryDataSet.h"

namespace components::testing {
namespace {
using namespace data;

// Moves records between a filled source and an empty target, through TDozTable's BatchMove and
// through the TDozBatchMove component. In the component, Direction decides the roles: bmdExport
// reads from the dataset given to SetDozDataSet, and bmdImport writes into it. Filter and Mappings
// narrow and redirect what is moved, and Mode chooses between appending, updating, deleting and
// copying. The tables find their database by the name BmDb, so the database component is set up
// before them and released after them.
class BatchMoveFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    Database = std::make_unique<TDozDatabase>();
    Database->SetName(u"BmDb");
    Database->SetLocation(Db);
    const auto columns = [](TDozFieldDefs& defs) {
      defs.Add(u"ID", dtInteger);
      defs.Add(u"NAME", dtString, 20);
      defs.Add(u"Nr", dtAutoInc);
    };
    MakeTable(u"BmDb", u"Quelle", columns);
    {
      // Ziel is built by hand because it needs an index besides the shared columns. The inner
      // scope ends this component before the table is opened again as Target.
      TDozTable ziel;
      ziel.SetDatabaseName(u"BmDb");
      ziel.SetTableName(u"Ziel");
      columns(ziel.FieldDefsDoz());
      ziel.IndexDefs().Add(u"ID", u"ID", {});
      ziel.CreateTable();
    }
    Source = OpenTableComponent(u"BmDb", u"Quelle");
    for (int id = 1; id <= 5; ++id) {
      Source->Append();
      Source->FieldByName(u"ID")->SetAsInteger(id);
      Source->FieldByName(u"NAME")->SetAsString(u"N" + rtl::IntToStr(id));
      Source->Post();
    }
    Target = OpenTableComponent(u"BmDb", u"Ziel");
    // Update and delete find their records through this key, and Names walks the target in its
    // order.
    Target->SetIndexName(u"ID");
  }
  void TearDown() override {
    Source.reset();
    Target.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }
  // Leaves the table's cursor at the end, so a caller that needs a current record must position it
  // again.
  std::vector<String> Names(TDataSet& table) {
    std::vector<String> names;
    for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName(u"NAME")->AsString());
    return names;
  }

  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozTable> Source, Target;
};

TEST_F(BatchMoveFixture, AppendFromADataSetNumbersTheRecordsAnew) {
  doubles::TMemoryDataSet memory;
  memory.AddFieldDef(u"ID", ftInteger);
  memory.AddFieldDef(u"NAME", ftString, 20);
  memory.Open();
  for (int id = 11; id <= 15; ++id) memory.AppendRecord({id, u"M" + rtl::IntToStr(id)});
  std::vector<int> percents;
  // Progress starts at 0 and rises with every record moved: with five records, the third one
  // reports 60.
  Target->OnProgress = [&](TDozDataSet*, uint8_t percent, bool&) { percents.push_back(percent); };
  EXPECT_EQ(Target->BatchMove(&memory, tbmAppend), 5);
  EXPECT_EQ(Target->RecordCount(), 5);
  std::vector<int> ids;
  for (Target->First(); !Target->Eof(); Target->Next()) ids.push_back(Target->FieldByName(u"Nr")->AsInteger());
  // The walk follows the index on ID, so sorting keeps the check independent of the order in which
  // the numbers were given out.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(percents, (std::vector<int>{0, 20, 40, 60, 80, 100}));
}

TEST_F(BatchMoveFixture, AFilterSelectsTheRecordsAndTheSourcesFilterStays) {
  // This filter is set but switched off, and it would exclude ID 4. N4 in the result therefore
  // shows that the move applied its own filter alone, and the checks after it that the source got
  // its settings back.
  Source->SetFilterText(u"ID <> 4");
  Source->SetFiltered(false);
  TDozBatchMove move;
  move.SetDozDataSet(Source.get());
  move.SetDataSet(Target.get());
  move.Direction = bmdExport;
  move.Filter = u"ID > 3";
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 2);
  EXPECT_EQ(Names(*Target), (std::vector<String>{u"N4", u"N5"}));
  EXPECT_EQ(Source->Filter(), u"ID <> 4");
  EXPECT_FALSE(Source->Filtered());
  EXPECT_EQ(Source->RecordCount(), 5);
}

TEST_F(BatchMoveFixture, MappingsNameOrNumberTheColumns) {
  TDozBatchMove move;
  move.SetDozDataSet(Source.get());
  move.SetDataSet(Target.get());
  move.Direction = bmdExport;
  // A mapping reads target=source, and $n picks a column by its number from 1. So $2 is the
  // source's NAME, and $1 in the next mapping is the target's ID.
  move.Mappings().Add(u"NAME=$2");
  move.Mappings().Add(u"$1=ID");
  move.Execute();
  EXPECT_EQ(Names(*Target), (std::vector<String>{u"N1", u"N2", u"N3", u"N4", u"N5"}));
  // The two earlier mappings stay in the list, and this third one makes the move fail.
  // RecalcAutoInc is not touched here, so the refusal comes from its default. The list is cleared
  // before each later case so that one bad mapping is tested at a time.
  move.Mappings().Add(u"Nr=ID");
  EXPECT_EQ(MessageText([&] { move.Execute(); }),
            u"DozBatchMove cannot assign to AutoInc field \"Nr\", if property RecalcAutoInc is set");
  move.Mappings().Clear();
  move.Mappings().Add(u"Nope=ID");
  EXPECT_EQ(MessageText([&] { move.Execute(); }), u"Unknown target column name \"Nope\".");
  move.Mappings().Clear();
  move.Mappings().Add(u"ID=$9");
  EXPECT_EQ(MessageText([&] { move.Execute(); }), u"Unknown source column name \"$9\".");
}

TEST_F(BatchMoveFixture, UpdateDeleteAndCopyByTheTargetsKey) {
  TDozBatchMove move;
  // The roles are swapped here: the target is the engine dataset, and bmdImport pulls the records
  // from Source.
  move.SetDozDataSet(Target.get());
  move.SetDataSet(Source.get());
  move.Direction = bmdImport;
  // The target is still empty, so there is nothing to update and all five records are appended.
  move.Mode = tbmAppendUpdate;
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 5);
  // Edit works on the record where the import left the source. The later lists show X1 in place of
  // N1, so that is the record with ID 1.
  Source->Edit();
  Source->FieldByName(u"NAME")->SetAsString(u"X1");
  Source->Post();
  move.Mode = tbmUpdate;
  move.Filter = u"ID < 3";
  move.Execute();
  // Both records passing the filter count as moved, although only the first one's name differs
  // from the target's.
  EXPECT_EQ(move.MovedCount(), 2);
  EXPECT_EQ(Names(*Target), (std::vector<String>{u"X1", u"N2", u"N3", u"N4", u"N5"}));
  move.Mode = tbmDelete;
  move.Execute();
  // The filter is still ID < 3, so records 1 and 2 leave the target, but deletions do not count as
  // moved.
  EXPECT_EQ(move.MovedCount(), 0);
  EXPECT_EQ(Names(*Target), (std::vector<String>{u"N3", u"N4", u"N5"}));

  // A copy makes a new table with the source's columns.
  TDozTable copy;
  copy.SetName(u"copy");
  copy.SetDatabaseName(u"BmDb");
  copy.SetTableName(u"Masolat");
  TDozBatchMove copier;
  copier.SetDozDataSet(Source.get());
  copier.SetDataSet(&copy);
  copier.Direction = bmdExport;
  copier.Mode = tbmCopy;
  copier.Execute();
  EXPECT_EQ(copier.MovedCount(), 5);
  // The test does not open copy itself; walking it relies on Execute leaving it open.
  EXPECT_EQ(Names(copy), (std::vector<String>{u"X1", u"N2", u"N3", u"N4", u"N5"}));
  EXPECT_EQ(copy.FieldDefsDoz().Find(u"Nr")->DataTypeDoz(), dtAutoInc);

  // Only append works into a dataset that is no engine table.
  doubles::TMemoryDataSet memory;
  // The copier is still in tbmCopy mode, which is what gets refused for this dataset.
  copier.SetDataSet(&memory);
  EXPECT_EQ(MessageText([&] { copier.Execute(); }), u"Export to non-RuzozAZ table only works in append mode");
}

TEST_F(BatchMoveFixture, AFilteredSourceTooLargeToCountIsWalkedToItsEnd) {
  CreateTable(u"Nagy", {Column(u"Nr", doz::kColumnTypeRecordId, 0, 0), Column(u"NAME", doz::kColumnTypeString, 20)},
              10000);
  auto large = OpenTableComponent(u"BmDb", u"Nagy");
  large->FilterMethod = tfeIncremental;
  large->SetFilterText(u"Nr <= 3");
  large->SetFiltered(true);
  EXPECT_EQ(large->RecordCount(), -1);  // the engine does not count a filtered table this large
  // The table's own filter goes off again, so the selection below comes from the move's filter.
  large->SetFiltered(false);
  TDozBatchMove move;
  move.SetDozDataSet(large.get());
  move.SetDataSet(Target.get());
  move.Direction = bmdExport;
  // The large table has no ID column, so its record id is mapped to the target's ID.
  move.Mappings().Add(u"ID=Nr");
  move.Filter = u"Nr <= 3";
  move.Execute();
  // With no count to go by, the move must end at the source's end. Three records out of 10000 pass
  // the filter.
  EXPECT_EQ(move.MovedCount(), 3);
  EXPECT_EQ(Target->RecordCount(), 3);
}

TEST(BatchMoveNames, LowLevelFieldNamesAreMadeValid) {
  EXPECT_EQ(ValidLowLevelFieldName(u"Name"), u"Name");
  // A leading digit is replaced, not prefixed, so 1 becomes A, and the blank becomes an
  // underscore. In the next case the point is dropped while the hyphen stays.
  EXPECT_EQ(ValidLowLevelFieldName(u"1st name"), u"Ast_name");
  EXPECT_EQ(ValidLowLevelFieldName(u"a.b-c"), u"ab-c");
  EXPECT_EQ(ValidLowLevelFieldName(u""), u"A");
}

}  // namespace
}  // namespace components::testing
