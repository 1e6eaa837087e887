/*
 * Checks how datasets, data sources, data links and connections notify each other and let go of
 * each other. A dataset reports changes to its data source, which passes them to its links; edits
 * travel back from a link into the field, and a master's moves reach a detail through the same
 * kind of link. Several tests free or close one end first and check that the other end keeps no
 * pointer to it. The rest cover key search, the record buffers shared by links, silent block
 * reading and the order of connection events.
 */
#include "platform/data/DataSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "platform/data/Fields.h"
#include "platform/data/tests/MemoryDataSet.h"
#include "platform/runtime/Format.h"

namespace {

using namespace data;
using data::doubles::FillNumbers;
using data::doubles::TMemoryDataSet;
using rtl::String;
using ::testing::StrEq;
using ::testing::ThrowsMessage;


TEST(DataSource, CircularDataLinksAreRefused) {
  TMemoryDataSet master, detail;
  master.SetName(u"Master");
  FillNumbers(master, 3);
  FillNumbers(detail, 3);
  TDataSource masterSource, detailSource;
  detailSource.SetName(u"dsrDetail");
  masterSource.SetDataSet(&master);
  detailSource.SetDataSet(&detail);
  // From here detail follows master through masterSource, so both attempts below lead back to
  // their start. SetMasterSource checks for this before it touches the link, so a refused call
  // changes nothing.
  detail.SetMasterSource(&masterSource);
  EXPECT_TRUE(detail.IsLinkedTo(&detailSource));
  EXPECT_TRUE(masterSource.IsLinkedTo(&detail));
  // the master following its own detail would close the circle
  EXPECT_THAT([&] { master.SetMasterSource(&detailSource); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Master: Körkörös adatkapcsolat nem megengedett")));
  // a data source of the master may not show a dataset that follows it
  EXPECT_THAT([&] { masterSource.SetDataSet(&detail); },
              ThrowsMessage<rtl::EDatabaseError>(StrEq("Körkörös adatkapcsolat nem megengedett")));
}

TEST(DataSource, FreedDatasetLeavesNoReferenceBehind) {
  TDataSource source;
  TFieldDataLink link;
  link.SetDataSource(&source);
  link.SetFieldName(u"NAME");
  {
    TMemoryDataSet ds;
    FillNumbers(ds, 2);
    source.SetDataSet(&ds);
    EXPECT_TRUE(link.Active());
    // The link finds its field by name once the source has a dataset. That field dies with ds, so
    // the link must drop the pointer when the block ends.
    ASSERT_NE(link.Field(), nullptr);
    EXPECT_EQ(link.Field()->AsString(), u"N001");
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Field(), nullptr);
}

TEST(DataSource, FreedDataSourceDetachesItsLinks) {
  TMemoryDataSet ds;
  FillNumbers(ds, 2);
  TFieldDataLink link;
  // The request is kept while the link is unattached and reaches the dataset on attachment. When
  // the source goes, the dataset returns to a single buffer and must still be able to move.
  link.SetBufferCount(4);
  {
    TDataSource source;
    source.SetDataSet(&ds);
    link.SetDataSource(&source);
    EXPECT_EQ(ds.BufferCount(), 4);
  }
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_EQ(ds.BufferCount(), 1);
  ds.Next();
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 2);
}

TEST(DataSource, OwnerFreesSourceAndDatasetInEitherOrder) {
  auto* owner = new rtl::TComponent(nullptr);
  auto* ds = new TMemoryDataSet(owner);
  auto* source = new TDataSource(owner);
  FillNumbers(*ds, 5);
  source->SetDataSet(ds);
  // A local that outlives the source, so the source has to detach it while being freed.
  TFieldDataLink link;
  link.SetDataSource(source);
  delete owner;  // source first (last inserted), then the dataset
  EXPECT_EQ(link.DataSource(), nullptr);
}

TEST(DataSource, StateAndEnabled) {
  TMemoryDataSet ds;
  TDataSource source;
  std::vector<TDataSetState> states;
  source.OnStateChange = [&](rtl::TComponent*) { states.push_back(source.State()); };
  FillNumbers(ds, 2);
  source.SetDataSet(&ds);
  ds.Edit();
  ds.Cancel();
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), dsInactive);
  // One entry per change: attaching the open dataset, Edit, Cancel, and disabling the source.
  // Disabling makes only the source report inactive; the dataset stays in browse state.
  EXPECT_THAT(states, ::testing::ElementsAre(dsBrowse, dsEdit, dsBrowse, dsInactive));
  source.SetEnabled(true);
  // With AutoEdit off, Edit on the source leaves the dataset in browse state.
  source.AutoEdit = false;
  source.Edit();
  EXPECT_EQ(ds.State(), dsBrowse);
  source.AutoEdit = true;
  source.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
}

TEST(FieldDataLink, ShowsEditsAndWritesBackItsField) {
  TMemoryDataSet ds;
  FillNumbers(ds, 3);
  TDataSource source;
  source.SetDataSet(&ds);
  TFieldDataLink link;
  String shown;
  int editingChanges = 0;
  String typed;
  link.OnDataChange = [&] { shown = link.Field() ? link.Field()->AsString() : u"-"; };
  link.OnEditingChange = [&] { ++editingChanges; };
  link.OnUpdateData = [&] { link.Field()->SetAsString(typed); };
  link.SetFieldName(u"NAME");
  // Attaching the source reports the current record at once, so a control needs no separate first
  // refresh.
  link.SetDataSource(&source);
  EXPECT_EQ(shown, u"N001");
  ds.Next();
  EXPECT_EQ(shown, u"N002");
  // a change of another field does not reach the control
  editingChanges = 0;
  ASSERT_TRUE(link.Edit());
  EXPECT_EQ(editingChanges, 1);
  shown.clear();
  ds.FieldByName(u"ID")->SetAsInteger(20);
  EXPECT_EQ(shown, u"");
  typed = u"Typed";
  // Marks the control's value as newer than the field. Without the mark, Post would have no reason
  // to fetch the typed text through OnUpdateData.
  link.Modified();
  ds.Post();  // UpdateRecord asks the link for its value first
  EXPECT_EQ(ds.FieldByName(u"NAME")->AsString(), u"Typed");
  EXPECT_FALSE(link.Editing());
  EXPECT_FALSE(link.IsModified());
  EXPECT_TRUE(link.CanModify());
  // Read-only is set on the link alone: Edit answers false although the field itself is unchanged.
  link.SetReadOnly(true);
  EXPECT_FALSE(link.CanModify());
  EXPECT_FALSE(link.Edit());
}

TEST(MasterDetail, DetailFollowsTheMastersRecord) {
  TMemoryDataSet master, detail;
  FillNumbers(master, 3);
  detail.AddFieldDef(u"MID", ftInteger);
  detail.AddFieldDef(u"TXT", ftString, 10);
  detail.Open();
  // Master 1 gets one detail record, 2 gets two and 3 gets three, six in all, so the count shows
  // which master is followed.
  for (int m = 1; m <= 3; ++m)
    for (int k = 0; k < m; ++k) detail.AppendRecord({m, rtl::Format(u"%d/%d", {m, k})});
  TDataSource source;
  source.SetDataSet(&master);
  // The key has another name in each dataset; left empty, DetailFields would make the detail look
  // for its own ID. It is set before the source is attached, because attaching already filters the
  // detail.
  detail.DetailFields = u"MID";
  detail.SetMasterFields(u"ID");
  detail.SetMasterSource(&source);
  EXPECT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName(u"TXT")->AsString(), u"1/0");
  master.Last();
  EXPECT_EQ(detail.RecordCount(), 3);
  EXPECT_EQ(detail.FieldByName(u"TXT")->AsString(), u"3/0");
  // A closed master restricts nothing, so all six records become visible.
  master.Close();
  EXPECT_EQ(detail.RecordCount(), 6);
}

TEST(MasterDetail, MasterClosedWhileControlsAreDisabledLeavesNoFieldsInTheLink) {
  TMemoryDataSet master, detail;
  FillNumbers(master, 3);
  detail.AddFieldDef(u"MID", ftInteger);
  detail.AddFieldDef(u"TXT", ftString, 10);
  detail.Open();
  for (int m = 1; m <= 3; ++m) detail.AppendRecord({m, rtl::Format(u"%d", {m})});
  TDataSource source;
  source.SetDataSet(&master);
  detail.DetailFields = u"MID";
  detail.SetMasterFields(u"ID");
  detail.SetMasterSource(&source);
  ASSERT_EQ(detail.MasterLink().Fields().size(), 1u);
  // While controls are disabled the link gets no events, so closing the master has to empty its
  // field list by another way.
  master.DisableControls();
  master.Close();
  // No event reached the link, but the master's fields are gone and so are the link's.
  EXPECT_TRUE(detail.MasterLink().Fields().empty());
  // The detail's post reads the master link: it finds nothing to follow instead of freed fields.
  detail.Append();
  // No master record has ID 7. The new record is still counted, because a link without fields
  // filters nothing.
  detail.FieldByName(u"MID")->SetAsInteger(7);
  detail.FieldByName(u"TXT")->SetAsString(u"new");
  detail.Post();
  EXPECT_EQ(detail.RecordCount(), 4);
  master.Open();
  master.Last();
  master.EnableControls();
  // Enabling the controls finds the reopened master's fields; the detail follows it again.
  ASSERT_EQ(detail.MasterLink().Fields().size(), 1u);
  // Compares pointers: the reopened master has new field objects, and the link must hold one of
  // these.
  EXPECT_EQ(detail.MasterLink().Fields()[0], master.FieldByName(u"ID"));
  EXPECT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName(u"TXT")->AsString(), u"3");
}

TEST(KeyState, KeyValuesGoToTheKeyBufferUntilTheSearch) {
  TMemoryDataSet ds;
  ds.SetName(u"T");
  FillNumbers(ds, 20);
  ds.KeyFieldNames = u"NAME";
  TDataSource source;
  source.SetDataSet(&ds);
  // Empties the key buffer and sends field writes there, so setting NAME below does not change the
  // current record.
  ds.SetKey();
  EXPECT_EQ(ds.State(), dsSetKey);
  ds.FieldByName(u"NAME")->SetAsString(u"N012");
  EXPECT_EQ(ds.FieldByName(u"NAME")->AsString(), u"N012");
  // Leaves the key state first, then searches NAME for the value in the key buffer.
  EXPECT_TRUE(ds.GotoKey());
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 12);
  EXPECT_TRUE(ds.FindKey({u"N017"}));
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 17);
  // A failed search does not move the dataset: it stays on 17.
  EXPECT_FALSE(ds.FindKey({u"N999"}));
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 17);
  // moving ends the key state, the record stays as it was
  ds.SetKey();
  ds.FieldByName(u"NAME")->SetAsString(u"zzz");
  // Moves from 17 to 18. The "zzz" went to the key buffer, so no record shows it.
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName(u"NAME")->AsString(), u"N018");
  ds.SetKey();
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(BufferRing, ShrinkingTheLargestLinkKeepsTheActiveRecord) {
  TMemoryDataSet ds;
  FillNumbers(ds, 30);
  TDataSource source;
  source.SetDataSet(&ds);
  TDataLink big, small;
  big.SetBufferCount(10);
  big.SetDataSource(&source);
  small.SetBufferCount(3);
  small.SetDataSource(&source);
  // From the first record to buffer 8, which holds ID 9. The link with three buffers sees that
  // record in its last row, 2.
  ds.MoveBy(8);
  EXPECT_EQ(ds.ActiveRecord(), 8);
  EXPECT_EQ(small.ActiveRecord(), 2);
  // The dataset keeps as many buffers as its largest link asks for, now 4 against 3. Buffer 8 no
  // longer exists, so the ring must shift to keep ID 9 active at an index up to 3.
  big.SetBufferCount(4);
  EXPECT_EQ(ds.BufferCount(), 4);
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 9);
  EXPECT_LE(ds.ActiveRecord(), 3);
  EXPECT_GE(small.ActiveRecord(), 0);
  EXPECT_LT(small.ActiveRecord(), 3);
  ds.Next();
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 10);
  big.SetBufferCount(12);
  EXPECT_EQ(ds.BufferCount(), 12);
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 10);
  ds.Prior();
  EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 9);
}

TEST(BlockRead, MovesWithoutTellingTheControls) {
  TMemoryDataSet ds;
  FillNumbers(ds, 10);
  TDataSource source;
  source.SetDataSet(&ds);
  int changes = 0;
  // Attached after SetDataSet, so the first notice is not counted.
  source.OnDataChange = [&](TDataSource*, TField*) { ++changes; };
  ds.SetBlockReadSize(5);
  EXPECT_EQ(ds.State(), dsBlockRead);
  int sum = 0;
  while (!ds.Eof()) {
    sum += ds.FieldByName(u"ID")->AsInteger();
    ds.Next();
  }
  EXPECT_EQ(sum, 55);
  // Checked before block reading ends, so a notice sent on leaving that state would not count.
  EXPECT_EQ(changes, 0);
  ds.SetBlockReadSize(0);
  EXPECT_EQ(ds.State(), dsBrowse);
}

// Logs the real connect and disconnect steps, so their place among the events can be checked.
// FOpen is what GetConnected reports, so both steps must keep it up to date.
class TestConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  std::vector<std::string> Log;

 protected:
  void DoConnect() override { Log.push_back("connect"); FOpen = true; }
  void DoDisconnect() override { Log.push_back("disconnect"); FOpen = false; }
  bool GetConnected() const override { return FOpen; }

 private:
  bool FOpen = false;
};

TEST(Connection, ConnectsOnceAndTellsItsClients) {
  TestConnection db;
  auto* ds = new TMemoryDataSet(nullptr);
  std::vector<bool> heard;
  db.RegisterClient(ds, [&](bool connecting) {
    heard.push_back(connecting);
    db.Log.push_back(connecting ? "client on" : "client off");
  });
  // A second registration of the same client adds no entry and keeps the first callback. With the
  // plain component below that makes two clients, one of them a dataset.
  db.RegisterClient(ds);
  rtl::TComponent other;
  db.RegisterClient(&other);
  EXPECT_EQ(db.ClientCount(), 2);
  EXPECT_EQ(db.DataSetCount(), 1);
  EXPECT_EQ(db.DataSets(0), ds);
  db.BeforeConnect = [&](rtl::TComponent*) { db.Log.push_back("before"); };
  db.AfterDisconnect = [&](rtl::TComponent*) { db.Log.push_back("after"); };
  db.Open();
  // Already connected, so nothing more is logged.
  db.Open();
  db.Close();
  // Clients hear of the connection once it is up and of its end while it is still up, so they can
  // still use it when closing.
  EXPECT_THAT(db.Log, ::testing::ElementsAre("before", "connect", "client on", "client off", "disconnect", "after"));
  delete ds;  // the removal notice drops the client
  EXPECT_EQ(db.DataSetCount(), 0);
  db.UnRegisterClient(&other);
  EXPECT_EQ(db.ClientCount(), 0);
}

}  // namespace
