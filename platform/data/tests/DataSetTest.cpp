/*
 * Drives a dataset through navigation, editing, filtering, bookmarks and its error handlers, on an
 * in-memory table. Most cases start from a fixture whose 100 records have IDs 1 to 100 and names
 * such as N001, with the first record active, so an expected ID can be worked out from the moves
 * before it. Links attached through a data source show which records are buffered around the
 * active one and which notifications arrive. An event log records the order in which the dataset
 * calls its handlers. Expected messages are compared as whole texts, including the dataset name in
 * front.
 */
#include "platform/data/DataSet.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "platform/data/tests/MemoryDataSet.h"
#include "platform/runtime/Format.h"

namespace {

using namespace data;
using data::doubles::FillNumbers;
using data::doubles::TMemoryDataSet;
using rtl::String;

// A link that remembers the data events it hears.
class RecordingLink : public TDataLink {
 public:
  // Plain public counters, so that a case can zero them after its set-up and count just the step
  // it is about.
  int DataSetChanges = 0;
  int Scrolls = 0;
  int RecordChanges = 0;
  // Reads the ID of each record in the link's buffers, in buffer order. A field gives the value of
  // the active record, so the link's active position is moved over the buffers one by one; the
  // dataset itself does not navigate.
  std::vector<int> BufferedIds(TDataSet& ds) {
    std::vector<int> ids;
    int saved = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      ids.push_back(ds.FieldByName(u"ID")->AsInteger());
    }
    // Without this the fields would go on reading the last buffer, and later checks of the current
    // ID would see the wrong record.
    SetActiveRecord(saved);
    return ids;
  }

 protected:
  // These overrides just count, so reading buffers or fields is left to the test body.
  void DataSetChanged() override { ++DataSetChanges; }
  void DataSetScrolled(int) override { ++Scrolls; }
  void RecordChanged(TField*) override { ++RecordChanges; }
};

// The names of the dataset events it watches, in the order they fired.
struct EventLog {
  std::vector<std::string> Names;
  // Assigning takes the place of any handler the event had, and a handler set later by a test
  // likewise ends the logging of that event. The handler keeps a pointer to this log, so the log
  // must live as long as the event can fire.
  void Watch(TDataSetNotifyEvent& event, const char* name) {
    event = [this, name](TDataSet*) { Names.push_back(name); };
  }
  // The insert events and the post events.
  void WatchInsertAndPost(TDataSet& ds) {
    Watch(ds.BeforeInsert, "BeforeInsert");
    Watch(ds.BeforeScroll, "BeforeScroll");
    Watch(ds.OnNewRecord, "OnNewRecord");
    Watch(ds.AfterInsert, "AfterInsert");
    Watch(ds.AfterScroll, "AfterScroll");
    Watch(ds.BeforePost, "BeforePost");
    Watch(ds.AfterPost, "AfterPost");
  }
};

// Gives each case its own open table of 100 records behind a data source. Source is declared after
// Table and so is destroyed first, while the dataset it points to still exists.
class DataSetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name becomes the "Numbers: " prefix of the error messages compared below.
    Table.SetName(u"Numbers");
    FillNumbers(Table, 100);
    Source.SetDataSet(&Table);
  }
  int Id() { return Table.FieldByName(u"ID")->AsInteger(); }
  TField* Name() { return Table.FieldByName(u"NAME"); }

  TMemoryDataSet Table;
  TDataSource Source;
};

// Both ends are included: Range(7, 16) gives ten numbers. A start above the end gives an empty
// list.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// The link is attached while the table is closed, so opening it has to size the ring from the
// link's buffer count.
TEST_F(DataSetFixture, LinkOfTenBuffersSeesTheRingAroundTheActiveRecord) {
  Table.Close();
  RecordingLink link;
  link.SetBufferCount(10);
  link.SetDataSource(&Source);
  Table.Open();
  EXPECT_EQ(Table.BufferCount(), 10);
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(link.BufferedIds(Table), Range(1, 10));

  // From ID 1, fifteen steps lead to 16. The ring scrolls just far enough to show that record, so
  // it sits in the last slot, 9, and the first slot holds 16 - 9 = 7.
  EXPECT_EQ(Table.MoveBy(15), 15);
  EXPECT_EQ(Id(), 16);
  EXPECT_EQ(link.ActiveRecord(), 9);
  EXPECT_EQ(link.BufferedIds(Table), Range(7, 16));

  // Stepping past the last record sets Eof but leaves record 100 current and the ring full, with
  // 91 to 100.
  Table.Last();
  Table.Next();
  EXPECT_TRUE(Table.Eof());
  EXPECT_EQ(Id(), 100);
  EXPECT_EQ(link.BufferedIds(Table), Range(91, 100));
}

// The mirror of moving forwards. Last fills five buffers with 96 to 100 and makes slot 4 active;
// seven steps back reach 93, which enters at slot 0, so the ring holds 93 to 97.
TEST_F(DataSetFixture, MovingBackwardsKeepsTheRingInOrder) {
  RecordingLink link;
  link.SetBufferCount(5);
  link.SetDataSource(&Source);
  Table.Last();
  EXPECT_EQ(link.ActiveRecord(), 4);
  EXPECT_EQ(Table.MoveBy(-7), -7);
  EXPECT_EQ(Id(), 93);
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(link.BufferedIds(Table), Range(93, 97));
  // MoveBy returns the distance really covered: from 93 only 92 steps are possible before record 1
  // stops the move and sets Bof.
  EXPECT_EQ(Table.MoveBy(-200), -92);
  EXPECT_TRUE(Table.Bof());
  EXPECT_EQ(Id(), 1);
}

// The log is attached after the fixture has filled the table, so it holds the events of this one
// append. ID stays Null because nothing writes it; Post accepts that, as the field is not
// required.
TEST_F(DataSetFixture, AppendAndPostFireTheirEventsInOrder) {
  EventLog log;
  log.WatchInsertAndPost(Table);
  Table.Append();
  EXPECT_EQ(Table.State(), dsInsert);
  Name()->SetAsString(u"N101");
  Table.Post();
  EXPECT_THAT(log.Names, ::testing::ElementsAre("BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                                "AfterScroll", "BeforePost", "AfterPost"));
  EXPECT_EQ(Table.RecordCount(), 101);
  EXPECT_EQ(Name()->AsString(), u"N101");
  EXPECT_TRUE(Table.FieldByName(u"ID")->IsNull());
}

// An abort raised in BeforeDelete reaches the caller as EAbort, before anything has been removed.
// The position stays on ID 5, four steps from the first record.
TEST_F(DataSetFixture, AbortInBeforeDeleteKeepsEveryRecord) {
  Table.BeforeDelete = [](TDataSet*) { rtl::Abort(); };
  Table.MoveBy(4);
  EXPECT_THROW(Table.Delete(), rtl::EAbort);
  EXPECT_EQ(Table.RecordCount(), 100);
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Id(), 5);
}

// The abort comes before the record is written, so the dataset remains in edit state with the
// typed text and the Modified flag, and the user could correct the value and post again.
TEST_F(DataSetFixture, AbortInBeforePostKeepsTheEditAndTheTypedValue) {
  Table.BeforePost = [](TDataSet*) { rtl::Abort(); };
  Table.Edit();
  Name()->SetAsString(u"Typed");
  EXPECT_THROW(Table.Post(), rtl::EAbort);
  EXPECT_EQ(Table.State(), dsEdit);
  EXPECT_EQ(Name()->AsString(), u"Typed");
  EXPECT_TRUE(Table.Modified());
}

// Navigation first leaves edit state. As the record was modified, that means a post, which the way
// back to it confirms.
TEST_F(DataSetFixture, MovingOffAModifiedRecordPostsIt) {
  Table.Edit();
  Name()->SetAsString(u"Changed");
  Table.Next();
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Id(), 2);
  Table.Prior();
  EXPECT_EQ(Name()->AsString(), u"Changed");
}

// The counterpart of the modified case: no field was written, so leaving the new record drops it
// and the count is back at 100.
TEST_F(DataSetFixture, MovingOffAnUnmodifiedInsertCancelsIt) {
  Table.Insert();
  Table.Next();
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Table.RecordCount(), 100);
}

// Fields can be written after Edit, Insert or Append; in browse state the write raises before any
// value changes.
TEST_F(DataSetFixture, WriteInBrowseStateIsRefusedWithTheDatasetName) {
  EXPECT_THAT([&] { Name()->SetAsString(u"x"); },
              ::testing::ThrowsMessage<rtl::EDatabaseError>(
                  ::testing::StrEq("Numbers: Az adathalmaz nincs szerkesztő vagy beszúró állapotban")));
}

TEST_F(DataSetFixture, FilterAcceptingEvenIdsVisitsHalfTheRecords) {
  Table.SetOnFilterRecord([](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName(u"ID")->AsInteger() % 2 == 0;
  });
  // Switching the filter on also moves to the first accepted record, ID 2, which is why the loop
  // can start without a call to First.
  Table.SetFiltered(true);
  EXPECT_EQ(Id(), 2);
  int visited = 0;
  while (!Table.Eof()) {
    EXPECT_EQ(Id() % 2, 0);
    ++visited;
    Table.Next();
  }
  EXPECT_EQ(visited, 50);
  // RecordCount follows the filter too: 50 of the 100 records have an even ID.
  EXPECT_EQ(Table.RecordCount(), 50);
}

// Forty-one steps from ID 1 lead to 42. The bookmark must stay valid while another record is
// current, and going to it must restore that record.
TEST_F(DataSetFixture, BookmarkComesBackAfterLast) {
  Table.MoveBy(41);
  ASSERT_EQ(Id(), 42);
  TBookmark mark = Table.GetBookmark();
  Table.Last();
  EXPECT_EQ(Id(), 100);
  EXPECT_TRUE(Table.BookmarkValid(mark));
  Table.GotoBookmark(mark);
  EXPECT_EQ(Id(), 42);
  EXPECT_LT(Table.CompareBookmarks(mark, Table.GetBookmark()) , 1);
}

// DisableControls calls nest. The first EnableControls leaves one level open and reports nothing;
// the second closes it and reports a single change in place of the 20 scrolls.
TEST_F(DataSetFixture, DisabledControlsHearOneChangeWhenEnabled) {
  RecordingLink link;
  link.SetDataSource(&Source);
  int dataChanges = 0;
  Source.OnDataChange = [&](TDataSource*, TField*) { ++dataChanges; };
  Table.DisableControls();
  Table.DisableControls();
  for (int i = 0; i < 20; ++i) Table.Next();
  Table.EnableControls();
  EXPECT_EQ(dataChanges, 0);
  Table.EnableControls();
  EXPECT_EQ(dataChanges, 1);
  // The counter was not reset after the link was attached, so a value of 1 also shows that
  // attaching to an open dataset does not count as a change.
  EXPECT_EQ(link.DataSetChanges, 1);
  EXPECT_EQ(link.Scrolls, 0);
  EXPECT_EQ(Id(), 21);
}

TEST(DataSet, PostsWithControlsDisabledFillTheRingOnceWhenEnabled) {
  // Two alike tables take the same inserts, one with its controls disabled: that one reads
  // only the posted record back after each post, and the last EnableControls fills its ring
  // once, in one change, with the records around the same active record in the same order.
  struct Side {
    // As in the fixture, the table comes first, so the link and the source are destroyed before
    // the dataset they refer to.
    TMemoryDataSet Table;
    TDataSource Source;
    RecordingLink Link;
  } sides[2];
  for (Side& side : sides) {
    FillNumbers(side.Table, 100);
    side.Source.SetDataSet(&side.Table);
    side.Link.SetBufferCount(7);
    side.Link.SetDataSource(&side.Source);
    // Both tables stand on ID 41 before the first insert.
    side.Table.MoveBy(40);
  }
  Side& shown = sides[0];
  Side& hidden = sides[1];
  hidden.Table.DisableControls();
  // Drops whatever the set-up counted, so the later checks see just the posts and the final
  // EnableControls.
  hidden.Link.DataSetChanges = 0;
  for (Side* side : {&shown, &hidden}) {
    TDataSet& t = side->Table;
    for (int i = 0; i < 5; ++i) {
      t.Insert();
      t.FieldByName(u"ID")->SetAsInteger(1000 + i);
      t.FieldByName(u"NAME")->SetAsString(rtl::Format(u"New %d", {i}));
      t.Post();
      EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 1000 + i);
      // Moving in the middle of the inserts makes the ring cross old and new records. Each insert
      // goes before the current record, so after three of them the order is 40, 1002, 1001, 1000,
      // 41. Two steps back from 1002 reach 39, and the last two inserts give 38, 1004, 1003, 39,
      // with 1004 active.
      if (i == 2) EXPECT_EQ(t.MoveBy(-2), -2);
    }
  }
  // Far below the seven buffers the link asks for: the ring is not refilled while the controls are
  // disabled.
  EXPECT_LE(hidden.Table.BufferedRecords(), 3);
  EXPECT_EQ(hidden.Link.DataSetChanges, 0);
  hidden.Table.EnableControls();
  EXPECT_EQ(hidden.Link.DataSetChanges, 1);
  const int active = shown.Table.FieldByName(u"ID")->AsInteger();
  EXPECT_EQ(hidden.Table.FieldByName(u"ID")->AsInteger(), active);
  // Copied before the walks below, which move both tables and would change the buffers.
  const std::vector<int> ring = hidden.Link.BufferedIds(hidden.Table);
  ASSERT_EQ(ring.size(), 7u);
  EXPECT_EQ(ring[static_cast<size_t>(hidden.Link.ActiveRecord())], active);
  std::vector<int> walked[2];
  for (int i = 0; i < 2; ++i) {
    // With the links detached, the walk compares the record order of the tables and no longer
    // involves the rings. It must find 100 + 5 records in each.
    sides[i].Link.SetDataSource(nullptr);
    for (sides[i].Table.First(); !sides[i].Table.Eof(); sides[i].Table.Next())
      walked[i].push_back(sides[i].Table.FieldByName(u"ID")->AsInteger());
  }
  EXPECT_EQ(walked[0].size(), 105u);
  EXPECT_EQ(walked[1], walked[0]);
  // The ring is a run of the table's order.
  EXPECT_NE(std::search(walked[1].begin(), walked[1].end(), ring.begin(), ring.end()), walked[1].end());
}

// A master link tells a detail when to reload. Scrolling to another record counts as a change; a
// field write counts when the field is among the link's names, so ID is ignored and NAME is not.
TEST_F(DataSetFixture, MasterLinkOnNameFollowsScrollsAndNameChangesOnly) {
  TMasterDataLink master(nullptr);
  int changes = 0;
  master.OnMasterChange = [&] { ++changes; };
  master.SetFieldNames(u"NAME");
  master.SetDataSource(&Source);
  // Attaching the source may itself have raised the event, so counting starts from here.
  changes = 0;
  Table.Next();
  EXPECT_EQ(changes, 1);
  Table.Edit();
  changes = 0;
  Table.FieldByName(u"ID")->SetAsInteger(500);
  EXPECT_EQ(changes, 0);
  Name()->SetAsString(u"Other");
  EXPECT_EQ(changes, 1);
}

// CheckBrowseMode ends a pending edit without asking. With nothing written, the edit is dropped
// and no record is added or lost.
TEST_F(DataSetFixture, CheckBrowseModeCancelsAnUnmodifiedEdit) {
  Table.Edit();
  Table.CheckBrowseMode();
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Table.RecordCount(), 100);
}

// The handler's action decides how a failed post ends: daFail raises the original error, daAbort
// raises EAbort instead, and daRetry runs the post again. The first two leave the dataset in edit
// state; a retry that succeeds ends in browse state.
TEST_F(DataSetFixture, PostErrorHandlerActions) {
  struct Case {
    TDataAction Action;
    bool Raises;
    TDataSetState After;
  };
  for (Case c : {Case{daFail, true, dsEdit}, Case{daAbort, true, dsEdit}, Case{daRetry, false, dsBrowse}}) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    int attempts = 0;
    Table.BeforePost = [&](TDataSet*) {};
    Table.OnPostError = [&](TDataSet*, rtl::EDatabaseError&, TDataAction& action) {
      action = c.Action;
      // The retry needs its cause removed first. Filling NAME satisfies the required check, so the
      // second attempt passes.
      if (action == daRetry) Name()->SetAsString(u"Fixed");
    };
    Name()->Required = true;
    Table.Edit();
    // Leaves NAME Null with Required switched on again, which is what makes the post fail.
    Name()->Required = false;
    Name()->Clear();
    Name()->Required = true;
    try {
      Table.Post();
      // Reached when Post returns normally, so zero attempts means that it raised.
      ++attempts;
    } catch (const rtl::EAbort&) {
      EXPECT_EQ(c.Action, daAbort);
    } catch (const rtl::EDatabaseError& e) {
      EXPECT_EQ(c.Action, daFail);
      EXPECT_STREQ(e.what(), "Numbers: A(z) 'NAME' mezőnek értéket kell adni");
    }
    EXPECT_EQ(attempts == 0, c.Raises);
    EXPECT_EQ(Table.State(), c.After);
    Name()->Required = false;
    // Discards the cleared NAME after a failed post, so the next case starts from browse state
    // with the old value.
    Table.Cancel();
  }
}

// Several names separated by semicolons give an array variant in the order asked, while a single
// name gives the plain value, which can be read with AsString directly.
TEST_F(DataSetFixture, FieldValuesReadAndWriteSeveralFields) {
  Variant v = Table.FieldValues(u"ID;NAME");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v[0].AsInteger(), 1);
  EXPECT_EQ(v[1].AsString(), u"N001");
  Table.Edit();
  Table.SetFieldValues(u"NAME", u"Egy");
  Table.Post();
  EXPECT_EQ(Table.FieldValues(u"NAME").AsString(), u"Egy");
  EXPECT_THAT([&] { Table.FieldByName(u"NOPE"); },
              ::testing::ThrowsMessage<rtl::EDatabaseError>(::testing::StrEq("Numbers: A(z) NOPE mező nem található")));
}

// The Find methods apply the filter handler although Filtered is never switched on, so they stop
// at multiples of ten while Last still goes to the end of the full table. A search that finds
// nothing returns false, clears Found and leaves the position alone.
TEST_F(DataSetFixture, FindFirstToFindLastVisitAcceptedRecords) {
  Table.SetOnFilterRecord([](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName(u"ID")->AsInteger() % 10 == 0;
  });
  EXPECT_TRUE(Table.FindFirst());
  EXPECT_EQ(Id(), 10);
  EXPECT_TRUE(Table.FindNext());
  EXPECT_EQ(Id(), 20);
  EXPECT_TRUE(Table.FindLast());
  EXPECT_EQ(Id(), 100);
  EXPECT_TRUE(Table.FindPrior());
  EXPECT_EQ(Id(), 90);
  Table.Last();
  EXPECT_FALSE(Table.FindNext());
  EXPECT_FALSE(Table.Found());
  EXPECT_EQ(Id(), 100);
}

// With a partial key and case ignored, "n05" first matches N050, since N005 begins with N00. A
// failed Locate stays on the current record. Lookup reads from another record without moving, and
// returns Null when no record matches.
TEST_F(DataSetFixture, LocateAndLookup) {
  EXPECT_TRUE(Table.Locate(u"NAME", u"n05", {loCaseInsensitive, loPartialKey}));
  EXPECT_EQ(Id(), 50);
  EXPECT_FALSE(Table.Locate(u"NAME", u"X", {}));
  EXPECT_EQ(Id(), 50);
  EXPECT_EQ(Table.Lookup(u"ID", 77, u"NAME").AsString(), u"N077");
  EXPECT_TRUE(Table.Lookup(u"ID", 777, u"NAME").IsNull());
  EXPECT_EQ(Id(), 50);
}

// Deleting ID 10 makes its successor, 11, current. Record 100 has no successor, so deleting it
// falls back to 99.
TEST_F(DataSetFixture, DeleteTakesTheNextRecordAndTheLastLeavesItsPredecessor) {
  Table.MoveBy(9);
  Table.Delete();
  EXPECT_EQ(Id(), 11);
  Table.Last();
  Table.Delete();
  EXPECT_EQ(Id(), 99);
  EXPECT_EQ(Table.RecordCount(), 98);
}

// Inserting at ID 3 gives the order 2, 1000, 3. One step forward reaches 3, and two steps back
// pass 1000 and reach 2.
TEST_F(DataSetFixture, InsertPutsTheRecordBeforeTheCurrentOne) {
  Table.MoveBy(2);
  Table.InsertRecord({1000, u"Inserted"});
  EXPECT_EQ(Id(), 1000);
  Table.Next();
  EXPECT_EQ(Id(), 3);
  Table.MoveBy(-2);
  EXPECT_EQ(Id(), 2);
}

// The state is checked both ways: navigation needs an open dataset, while adding a field
// definition needs a closed one. An open dataset without records is empty and at Eof from the
// start.
TEST(DataSet, ClosedDatasetRefusesNavigation) {
  TMemoryDataSet ds;
  ds.SetName(u"T");
  ds.AddFieldDef(u"ID", ftInteger);
  EXPECT_THAT([&] { ds.First(); }, ::testing::ThrowsMessage<rtl::EDatabaseError>(::testing::StrEq(
                                       "T: Ez a művelet zárt adathalmazon nem végezhető el")));
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  EXPECT_THAT([&] { ds.AddFieldDef(u"X", ftInteger); },
              ::testing::ThrowsMessage<rtl::EDatabaseError>(
                  ::testing::StrEq("T: Ez a művelet nyitott adathalmazon nem végezhető el")));
}

// The refusal comes from Append itself, before a new record could be typed into.
TEST(DataSet, ReadOnlyDatasetRefusesEditing) {
  TMemoryDataSet ds;
  ds.SetName(u"T");
  ds.AddFieldDef(u"ID", ftInteger);
  ds.ReadOnly = true;
  ds.Open();
  EXPECT_THAT([&] { ds.Append(); }, ::testing::ThrowsMessage<rtl::EDatabaseError>(
                                        ::testing::StrEq("T: Csak olvasható adathalmaz nem módosítható")));
}


TEST_F(DataSetFixture, InsertFiresItsEventsAndAbortInOnNewRecordLeavesBrowse) {
  EventLog log;
  log.WatchInsertAndPost(Table);
  Table.MoveBy(3);
  // MoveBy has already logged its scroll events; they must go before the insert's own order is
  // compared.
  log.Names.clear();
  Table.Insert();
  EXPECT_THAT(log.Names, ::testing::ElementsAre("BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                             "AfterScroll"));
  Table.Cancel();
  EXPECT_EQ(Id(), 4);
  // Replaces the log's handler. The abort happens while the new record is being set up, so Append
  // has to undo the insert: browse state returns and the count stays at 100.
  Table.OnNewRecord = [](TDataSet*) { rtl::Abort(); };
  EXPECT_THROW(Table.Append(), rtl::EAbort);
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Table.RecordCount(), 100);
}

// The table first goes back to the start, so that the marked record is outside the ring and must
// be fetched. It lands in the middle slot, 9 / 2 = 4, with 46 to 49 before it and 51 to 54 after
// it.
TEST_F(DataSetFixture, GotoBookmarkCentresTheRecordInTheRing) {
  RecordingLink link;
  link.SetBufferCount(9);
  link.SetDataSource(&Source);
  Table.MoveBy(49);
  TBookmark mark = Table.GetBookmark();
  Table.First();
  Table.GotoBookmark(mark);
  EXPECT_EQ(Id(), 50);
  EXPECT_EQ(link.ActiveRecord(), 4);
  EXPECT_EQ(link.BufferedIds(Table), Range(46, 54));
}

// Covers both edges of an empty table: a cancelled insert leaves it empty, and deleting the only
// record sets Bof and Eof together. The dataset has no name here, so the last message carries no
// prefix.
TEST(DataSet, EmptyDatasetTakesAFirstRecordAndLosesItsLast) {
  TMemoryDataSet ds;
  ds.AddFieldDef(u"ID", ftInteger);
  ds.Open();
  ds.Insert();
  ds.Cancel();
  EXPECT_TRUE(ds.IsEmpty());
  ds.Edit();  // editing an empty dataset inserts
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName(u"ID")->SetAsInteger(1);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_FALSE(ds.IsEmpty());
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  EXPECT_THAT([&] { ds.Delete(); }, ::testing::ThrowsMessage<rtl::EDatabaseError>(
                                        ::testing::StrEq("Ez a művelet üres adathalmazon nem végezhető el")));
}


// AppendRecord writes the given values in one step, so OnNewRecord and AfterInsert do not fire,
// and AfterScroll comes after the post instead of before it.
TEST_F(DataSetFixture, AppendRecordWritesAtOnceWithoutNewRecordEvents) {
  EventLog log;
  log.WatchInsertAndPost(Table);
  Table.AppendRecord({101, u"N101"});
  EXPECT_THAT(log.Names,
              ::testing::ElementsAre("BeforeInsert", "BeforeScroll", "BeforePost", "AfterPost", "AfterScroll"));
  EXPECT_EQ(Id(), 101);
  EXPECT_EQ(Table.State(), dsBrowse);
  Table.Last();
  EXPECT_EQ(Id(), 101);
  // a refused value leaves browse state and no record
  Table.BeforePost = [](TDataSet*) { rtl::Abort(); };
  EXPECT_THROW(Table.AppendRecord({102, u"N102"}), rtl::EAbort);
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Table.RecordCount(), 101);
}

// When a required field is empty, Post asks the links on that field to focus their control and
// then raises, so the user is taken to the missing value.
TEST_F(DataSetFixture, RequiredFieldAsksForItsControlsFocus) {
  TFieldDataLink link;
  int focused = 0;
  link.OnFocusControl = [&] { ++focused; };
  link.SetFieldName(u"NAME");
  link.SetDataSource(&Source);
  Name()->Required = true;
  Table.Append();
  EXPECT_THROW(Table.Post(), rtl::EDatabaseError);
  EXPECT_EQ(focused, 1);
}

// Fields created before opening must agree with the definitions. Open checks that each has a
// definition of its name and kind, and a mismatch stops it with the dataset still closed.
TEST(DataSet, PersistentFieldWithoutDefinitionStopsTheOpen) {
  TMemoryDataSet ds;
  ds.SetName(u"T");
  ds.AddFieldDef(u"ID", ftInteger);
  auto* ghost = new TIntegerField(&ds);
  ghost->SetFieldName(u"GHOST");
  ghost->SetDataSet(&ds);
  EXPECT_THAT([&] { ds.Open(); },
              ::testing::ThrowsMessage<rtl::EDatabaseError>(::testing::StrEq("T: A(z) GHOST mező nem található")));
  EXPECT_FALSE(ds.Active());
  auto* wrong = new TStringField(&ds);
  ghost->SetFieldName(u"X");
  // Takes the first field out of the dataset, so the second Open meets just the kind mismatch: the
  // field expects String and the definition says Integer.
  ghost->SetDataSet(nullptr);
  wrong->SetFieldName(u"ID");
  wrong->SetDataSet(&ds);
  EXPECT_THAT([&] { ds.Open(); }, ::testing::ThrowsMessage<rtl::EDatabaseError>(::testing::StrEq(
                                      "T: Típuseltérés a(z) 'ID' mezőnél, várt: String, tényleges: Integer")));
  EXPECT_FALSE(ds.Active());
}


// Posting applies the filter to the record again. ID 5 no longer passes, so 6 becomes current and
// 99 records remain visible; the last record has no successor, so 99 becomes current instead.
TEST_F(DataSetFixture, RecordThatStopsPassingTheFilterLeavesTheView) {
  Table.SetOnFilterRecord([](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName(u"NAME")->AsString() != u"gone";
  });
  Table.SetFiltered(true);
  Table.MoveBy(4);
  Table.Edit();
  Name()->SetAsString(u"gone");
  Table.Post();
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(Table.RecordCount(), 99);
  Table.Last();
  Table.Edit();
  Name()->SetAsString(u"gone");
  Table.Post();
  EXPECT_EQ(Id(), 99);
}


// Record numbers count what the filter lets through. With IDs 51 to 100 visible, number 3 is ID
// 53. Number 51 is one past the 50 visible records and is refused without moving.
TEST_F(DataSetFixture, RecNoCountsVisibleRecordsAndMovesThere) {
  Table.MoveBy(9);
  EXPECT_EQ(Table.RecNo(), 10);
  Table.SetRecNo(77);
  EXPECT_EQ(Id(), 77);
  Table.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"ID")->AsInteger() > 50; });
  Table.SetFiltered(true);
  EXPECT_EQ(Table.RecNo(), 1);
  Table.SetRecNo(3);
  EXPECT_EQ(Id(), 53);
  EXPECT_THAT([&] { Table.SetRecNo(51); },
              ::testing::ThrowsMessage<rtl::EDatabaseError>(::testing::StrEq("Numbers: Record 51 not found")));
  EXPECT_EQ(Id(), 53);
}


// As with posts, the handler's action decides the outcome. It lifts the read-only state before
// asking for a retry, so the second attempt succeeds and the handler runs once.
TEST_F(DataSetFixture, DeleteErrorHandlerCanRetryAfterRemovingTheCause) {
  Table.ReadOnly = true;  // only the delete step itself refuses here
  int calls = 0;
  Table.OnDeleteError = [&](TDataSet*, rtl::EDatabaseError& e, TDataAction& action) {
    ++calls;
    EXPECT_STREQ(e.what(), "Numbers: Csak olvasható adathalmaz nem módosítható");
    Table.ReadOnly = false;
    action = daRetry;
  };
  Table.Delete();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Table.RecordCount(), 99);
  EXPECT_EQ(Id(), 2);
  Table.ReadOnly = true;
  Table.OnDeleteError = [](TDataSet*, rtl::EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(Table.Delete(), rtl::EAbort);
  // With no handler the original database error reaches the caller. Neither failed delete changes
  // the count or the state.
  Table.OnDeleteError = nullptr;
  EXPECT_THROW(Table.Delete(), rtl::EDatabaseError);
  EXPECT_EQ(Table.RecordCount(), 99);
  EXPECT_EQ(Table.State(), dsBrowse);
}

}  // namespace
