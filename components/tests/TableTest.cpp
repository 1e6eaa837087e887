// The table component on the table "Film" of the component "tbl": CIM string 40 (unique index
// CIM), JATEKI small integer (index JATEKI), FOTO blob, MEGJ memo, an auto-increment; 200 records
// "Film 000".."Film 199" with JATEKI their number.
#include <gtest/gtest.h>

#include "components/DozTable.h"
#include <chrono>
#include <set>

#include "components/tests/ComponentTestSupport.h"
#include "engine/foundation/tests/ChildProcess.h"
#include "platform/data/DatabaseError.h"
#include "platform/runtime/tests/RaisedMessage.h"

namespace components::testing {
namespace {
using namespace data;

using rtl::testing::MessageOf;

// The number is padded to three digits so that text order on CIM equals numeric order: 7 gives
// "Film 007", which sorts before "Film 010". Without the padding "Film 10" would come before "Film
// 7", and the ranges and neighbours expected below would not hold.
String FilmName(int no) { return rtl::Format(u"Film %.3d", {no}); }

// Each test gets its own freshly made table, open on index CIM and standing on "Film 000", with
// scroll counters at zero. Tests may therefore empty, rename or restructure the table without
// regard to one another.
class FilmFixture : public FilmTableFixture {
 protected:
  void SetUp() override {
    FilmTableFixture::SetUp();
    TDozFieldDefs& defs = Table->FieldDefsDoz();
    defs.Add(u"Nr", dtAutoInc, 0, true);
    defs.Add(u"CIM", dtString, 40, true);
    defs.Add(u"JATEKI", dtSmallInt);
    defs.Add(u"FOTO", dtBlob);
    defs.Add(u"MEGJ", dtMemo);
    Table->IndexDefs().Add(u"CIM", u"CIM", {ixUnique});
    Table->IndexDefs().Add(u"JATEKI", u"JATEKI", {});
    Table->CreateTable();
    Table->Open();
    // FOTO and MEGJ are left unset. CIM has to differ from row to row, because its index is unique
    // and Post would refuse a repeat.
    for (int no = 0; no < 200; ++no) {
      Table->Append();
      F(u"CIM")->SetAsString(FilmName(no));
      F(u"JATEKI")->SetAsInteger(no);
      Table->Post();
    }
    Table->SetIndexName(u"CIM");
    Table->First();
    // The handlers are attached after the fill and the call to First, so the scrolls of the setup
    // are not counted. They write to the fixture's members, which a test sets back to zero just
    // before the step it measures.
    Table->BeforeScroll = [this](TDataSet*) { ++BeforeScrolls; };
    Table->AfterScroll = [this](TDataSet*) { ++AfterScrolls; };
  }
  // The field is looked up by name at each call, so no field pointer is carried across the
  // closing, reopening or restructuring that many tests do.
  TField* F(const char16_t* name) { return Table->FieldByName(name); }
  String Cim() { return F(u"CIM")->AsString(); }

  int BeforeScrolls = 0, AfterScrolls = 0;
};

TEST_F(FilmFixture, FindKeyAndFindNearestOnTheCurrentIndex) {
  EXPECT_EQ(Table->RecordCount(), 200);
  EXPECT_TRUE(Table->FindKey({u"Film 123"}));
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 123);

  // The successful search above has already scrolled, so the counters start again here to measure
  // the failed search alone.
  BeforeScrolls = AfterScrolls = 0;
  // A search that finds nothing returns false and leaves the table on "Film 123". BeforeScroll has
  // fired by then, but AfterScroll has not, since the record did not change: the counts are 1 and
  // 0.
  EXPECT_FALSE(Table->FindKey({u"Nope"}));
  EXPECT_EQ(Cim(), u"Film 123");
  EXPECT_EQ(BeforeScrolls, 1);
  EXPECT_EQ(AfterScrolls, 0);

  // FindNearest stops at the first key not below the one given. "Film 05" is shorter than any
  // stored key, so it sorts just before "Film 050" and lands there.
  Table->FindNearest({u"Film 05"});
  EXPECT_EQ(Cim(), u"Film 050");
  // "Zz" lies above every key, so the table stands on the last record instead of past it. One more
  // Next is needed before Eof turns true.
  Table->FindNearest({u"Zz"});
  EXPECT_EQ(Cim(), u"Film 199");
  Table->Next();
  EXPECT_TRUE(Table->Eof());

  // The index CIM has a single field, so a key of two values is refused before any search is made.
  EXPECT_EQ(MessageOf([&] { Table->FindKey({u"Film 001", 5}); }), u"tbl: Active index has only 1 fields");
  Table->SetIndexName(u"");
  EXPECT_EQ(MessageOf([&] { Table->FindKey({u"Film 001"}); }), u"tbl: GotoKey needs an active index");
}

TEST_F(FilmFixture, TextReadStraightFromTheRecordIsTheFieldsNativeValue) {
  TField* cim = F(u"CIM");
  // 40 characters fill the CIM column exactly. The last text of the loop, 42 characters long, must
  // be cut back to these 40.
  const String full(40, u'x');
  // The native value: the field's buffer of 8-bit text, converted from code page 1250.
  const auto native = [&] {
    // The buffer starts as zeros and strnlen stops at its size, so a text that fills it without a
    // closing zero is still read within bounds. GetData answers false for a null field, which is
    // then read as an empty text.
    std::vector<uint8_t> raw(static_cast<size_t>(cim->DataSize()), 0);
    if (!cim->GetData(raw)) return String();
    const auto* text = reinterpret_cast<const char*>(raw.data());
    return rtl::AnsiToUnicode(std::string_view(text, strnlen(text, raw.size())));
  };
  // Ő and Ű exist in code page 1250 but not in Latin-1, so a conversion through the wrong page
  // would show here. The order matters too: after the over-long text the record holds the 40
  // characters that the checks below the loop expect.
  for (const String& text : {String(u"Őrült Űrhajós"), String(u"a"), full, full + u"yz"}) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    Table->Edit();
    cim->SetAsString(text);
    Table->Post();
    EXPECT_EQ(cim->AsString(), text.substr(0, 40));
    EXPECT_EQ(cim->AsString(), native());
    EXPECT_EQ(cim->Value().AsString(), native());
  }
  // A text answered earlier keeps its value while other fields are read.
  const String& held = cim->AsString();
  // "0" also shows that the table still stands on the first record, although its new CIM has moved
  // it to another place in the index.
  EXPECT_EQ(F(u"JATEKI")->AsString(), u"0");
  EXPECT_EQ(held, full);
  // While a new value is validated the field reads that value, not the record's.
  String validated;
  // The handler runs inside SetAsString, before the new value has become the field's content. It
  // reads AsString from there to see which of the two values the field answers with.
  cim->OnValidate = [&](TField* field) { validated = field->AsString(); };
  Table->Edit();
  cim->SetAsString(u"Új cím");
  EXPECT_EQ(validated, u"Új cím");
  // The edit was never posted, so cancelling it brings back the 40-character text stored by the
  // loop.
  Table->Cancel();
  EXPECT_EQ(cim->AsString(), full);
}

TEST_F(FilmFixture, KeyStateRangesAndSearchesOnAnEmptyTable) {
  // Between SetRangeStart and ApplyRange an assignment to a field fills the range key, not the
  // record. The two assignments to CIM therefore change no stored data.
  Table->SetRangeStart();
  F(u"CIM")->SetAsString(u"Film 100");
  Table->SetRangeEnd();
  F(u"CIM")->SetAsString(u"Film 104");
  Table->ApplyRange();
  EXPECT_EQ(Table->State(), dsBrowse);
  // Both ends belong to the range: "Film 100" to "Film 104" makes 104 - 100 + 1 = 5 records.
  EXPECT_EQ(Table->RecordCount(), 5);
  EXPECT_EQ(Cim(), u"Film 100");
  Table->EditRangeEnd();  // keeps the end key
  // The table was standing on "Film 100", yet CIM now reads "Film 104": while a key is edited, the
  // fields show the key and not the current record.
  EXPECT_EQ(Cim(), u"Film 104");
  // Cancel leaves the key state and CancelRange then lifts the range itself. Both are needed,
  // because the searches that follow use keys outside 100 to 104.
  Table->Cancel();
  Table->CancelRange();

  // SetKey, the assignment and GotoKey do in three steps what FindKey does in one call.
  Table->SetKey();
  F(u"CIM")->SetAsString(u"Film 033");
  EXPECT_TRUE(Table->GotoKey());
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 33);

  Table->SetIndexName(u"cim");  // another spelling switches again
  // The name is kept as it was spelled by the caller, not as the definition has it, and the
  // current record survives the switch.
  EXPECT_EQ(Table->IndexName(), u"cim");
  EXPECT_EQ(Cim(), u"Film 033");

  Table->EmptyTable();
  // On an empty table there is no nearest record. The call must return quietly with Eof set
  // instead of raising an error, and FindKey must answer false.
  Table->FindNearest({u"Film"});
  EXPECT_TRUE(Table->Eof());
  EXPECT_FALSE(Table->FindKey({u"Film 000"}));
}

TEST_F(FilmFixture, RangesFiltersAndLocate) {
  // SetRange takes both keys in one call, and again both ends count: 010 to 019 are 10 records.
  Table->SetRange({u"Film 010"}, {u"Film 019"});
  EXPECT_EQ(Table->RecordCount(), 10);
  EXPECT_EQ(Cim(), u"Film 010");
  Table->CancelRange();
  EXPECT_EQ(Table->RecordCount(), 200);

  // The star at the end stands for any rest, so "Film 100" to "Film 199" pass, which is 100
  // records.
  Table->SetFilterText(u"CIM = 'Film 1*'");
  Table->SetFiltered(true);
  EXPECT_EQ(Table->RecordCount(), 100);
  EXPECT_EQ(Cim(), u"Film 100");
  // With foNoPartialCompare the star is an ordinary character. No CIM holds one, so no record is
  // left. The option takes effect on the active filter without switching it off and on.
  Table->SetFilterOptions({foNoPartialCompare});
  EXPECT_EQ(Table->RecordCount(), 0);
  Table->SetFiltered(false);
  Table->SetFilterOptions({});
  EXPECT_EQ(Table->RecordCount(), 200);

  Table->SetFilterText(u"CIM = = 'x'");
  // The malformed text is accepted when it is set. It is parsed when the filter is switched on, so
  // the error comes from this call, and Filtered must stay false afterwards.
  const String error = MessageOf([&] { Table->SetFiltered(true); });
  EXPECT_TRUE(error.starts_with(u"Setting filter")) << rtl::ToUtf8(error);
  EXPECT_FALSE(Table->Filtered());
  // The refused text stays, switched off: the table opens again and is repaired (restructured).
  Table->Close();
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 200);
  // The restructuring must not trip over the refused filter text that the component still holds.
  Table->AlterTable();
  EXPECT_EQ(Table->RecordCount(), 200);
  Table->SetFilterText(u"");

  // The two options together let "film 05" match whatever the case and the rest of the text. Of
  // the ten records from 050 to 059 the first in index order is found.
  EXPECT_TRUE(Table->Locate(u"CIM", Variant(u"film 05"), {loPartialKey, loCaseInsensitive}));
  EXPECT_EQ(Cim(), u"Film 050");
  EXPECT_FALSE(Table->Locate(u"CIM", Variant(u"Nope"), {}));
  // Lookup fetches a value from another record without moving: it answers "Film 077" while the
  // table stays on "Film 050". The failed Locate just above has not moved it either.
  EXPECT_EQ(Table->Lookup(u"JATEKI", Variant(77), u"CIM").AsString(), u"Film 077");
  EXPECT_EQ(Cim(), u"Film 050");
  // No JATEKI reaches 777, and a lookup without a match answers a null value instead of raising an
  // error.
  EXPECT_TRUE(Table->Lookup(u"JATEKI", Variant(777), u"CIM").IsNull());
}

TEST_F(FilmFixture, IndexNameKeepsTheRecordOrRestoresTheOldIndex) {
  ASSERT_TRUE(Table->FindKey({u"Film 042"}));
  // An index may be named with its file extension. The extension is dropped, so IndexName answers
  // plain "JATEKI", and the current record is kept in the new order.
  Table->SetIndexName(u"JATEKI.tdbi");
  EXPECT_EQ(Table->IndexName(), u"JATEKI");
  EXPECT_EQ(Cim(), u"Film 042");
  Table->Next();
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 43);

  // A switch to an unknown index must leave nothing half done: name, record and order stay those
  // of JATEKI. The following Next, from 43 to 44, shows that the table can still be walked after
  // the error.
  EXPECT_EQ(MessageOf([&] { Table->SetIndexName(u"NOPE"); }), u"The index NOPE does not exist");
  EXPECT_EQ(Table->IndexName(), u"JATEKI");
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 43);
  Table->Next();
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 44);
  EXPECT_TRUE(Table->FindKey({10}));  // the search still runs on JATEKI
  EXPECT_EQ(Cim(), u"Film 010");

  rtl::TStringList names;
  Table->GetIndexNames(names);
  // IndexOf gives a negative number for a name that is not in the list, so a result of 0 or more
  // means the index was found. The position itself does not matter.
  EXPECT_GE(names.IndexOf(u"CIM"), 0);
  EXPECT_GE(names.IndexOf(u"JATEKI"), 0);
}

TEST_F(FilmFixture, ADuplicateKeyKeepsTheInsertStateUntilCancelled) {
  Table->Append();
  // CIM is the unique key and "Film 007" exists already, so the post must be refused by the
  // engine.
  F(u"CIM")->SetAsString(u"Film 007");
  const String error = MessageOf([&] { Table->Post(); });
  // Only the component's own opening words are compared, because the engine's account of the cause
  // follows them.
  EXPECT_TRUE(error.starts_with(u"Appending record to dataset tbl: Could not write record to table. "))
      << rtl::ToUtf8(error);
  // The refused row is not lost: the table is still inserting and still shows the typed value, so
  // a user could correct it and post again. Cancel is what gives it up, and the count stays at
  // 200.
  EXPECT_EQ(Table->State(), dsInsert);
  EXPECT_EQ(Cim(), u"Film 007");
  Table->Cancel();
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Table->RecordCount(), 200);
}

TEST_F(FilmFixture, ARecordAnotherProcessEditsIsRefusedAfterTheLockingTimeout) {
  Table->Close();
  // The helper is a separate process, so its lock on the record is foreign to this one, as another
  // user's would be. It is told the directory, the table, the index and the key of the record to
  // hold.
  doz::testdir::ChildProcess holder(DOZ_TEST_HELPER_DIR "/components_editholder",
                                    {rtl::ToUtf8(Db), "Film", "CIM", "Film 007"});
  ASSERT_TRUE(holder.Started());
  // The test goes on once the helper has reported its lock. Without this wait the Edit below could
  // come first and succeed.
  ASSERT_EQ(holder.Line(60), "locked");
  Database->Close();
  Database->LockingTimeout = 500;  // taken at the next connection
  Table->Open();
  ASSERT_TRUE(Table->FindKey({u"Film 007"}));
  // The steady clock cannot be set back or forward while the test waits, so the measured time is
  // reliable.
  const auto start = std::chrono::steady_clock::now();
  const String error = MessageOf([&] { Table->Edit(); });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(error.starts_with(u"Entering record: Table access not possible at this time")) << rtl::ToUtf8(error);
  // Only the lower bound is checked: the engine must have kept trying for the full 500 ms. There
  // is no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 500);
  EXPECT_EQ(Table->State(), dsBrowse);
  holder.Send("done");
  // The helper must have ended before the next Edit, which otherwise could still meet its lock.
  EXPECT_EQ(holder.Wait(60), 0);
  Table->Edit();  // free again
  EXPECT_EQ(Table->State(), dsEdit);
  Table->Cancel();
}

TEST_F(FilmFixture, AppendCopyStartsAModifiedCopyOfTheRecord) {
  ASSERT_TRUE(Table->FindKey({u"Film 005"}));
  // The copy is an insert not yet posted that counts as modified from the start, so it can be told
  // from an untouched new row.
  Table->AppendCopy();
  EXPECT_EQ(Table->State(), dsInsert);
  EXPECT_TRUE(Table->Modified());
  EXPECT_EQ(Cim(), u"Film 005");
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 5);
  // The copy carries the same CIM as its source, so the unique index would refuse it. It needs a
  // new key before Post.
  F(u"CIM")->SetAsString(u"Film 005 copy");
  Table->Post();
  EXPECT_EQ(Table->RecordCount(), 201);
  EXPECT_TRUE(Table->FindKey({u"Film 005 copy"}));
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 5);
}

TEST_F(FilmFixture, EmptyingRepairingAndAltering) {
  Table->Close();
  // Emptying works on a closed table and leaves it closed.
  Table->EmptyTable();
  EXPECT_FALSE(Table->Active());
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 0);
  Table->Append();
  F(u"CIM")->SetAsString(u"Again");
  Table->Post();
  // Emptying also resets the auto-increment: after 200 deleted rows the next number is 1 and not
  // 201.
  EXPECT_EQ(F(u"Nr")->AsInteger(), 1);
}

TEST_F(FilmFixture, RepairKeepsRecordsAndIndexes) {
  // The table is put on its last record first, so that the check for "Film 000" below shows that a
  // repair ends on the first record and does not keep the position.
  Table->Last();
  Table->RepairTable();
  EXPECT_TRUE(Table->Active());
  EXPECT_EQ(Table->RecordCount(), 200);
  EXPECT_EQ(Cim(), u"Film 000");
  rtl::TStringList names;
  Table->GetIndexNames(names);
  EXPECT_GE(names.IndexOf(u"CIM"), 0);
  EXPECT_GE(names.IndexOf(u"JATEKI"), 0);
  EXPECT_TRUE(Table->FindKey({u"Film 150"}));
  // The unique key still holds.
  Table->Append();
  F(u"CIM")->SetAsString(u"Film 007");
  // A repair that rebuilt CIM as an ordinary index would keep its name, and the checks above would
  // still pass. The refused duplicate shows that the index is still unique.
  EXPECT_THROW(Table->Post(), ERuzozAZError);
  Table->Cancel();
}

TEST_F(FilmFixture, IndexesAreAddedRebuiltAndDeleted) {
  // The last argument names the fields sorted downwards. In this index First therefore gives the
  // largest JATEKI, 199.
  Table->AddIndex(u"Backwards", u"JATEKI", {}, u"JATEKI");
  Table->SetIndexName(u"Backwards");
  Table->First();
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 199);
  int progressCalls = 0;
  Table->OnProgress = [&](TDozDataSet* sender, uint8_t percent, bool&) {
    EXPECT_EQ(sender, Table.get());
    EXPECT_LE(percent, 100);
    ++progressCalls;
  };
  Table->UpdateIndex(u"Backwards");
  // The data set that reports progress is registered just for the length of the operation and must
  // be cleared once it ends.
  EXPECT_EQ(ProgressDataSet(), nullptr);
  const String error = MessageOf([&] { Table->UpdateIndex(u"NOPE"); });
  EXPECT_TRUE(error.starts_with(u"Updating index NOPE: The index does not exist")) << rtl::ToUtf8(error);
  // The table is moved to CIM so that it does not stand on the index about to be deleted.
  Table->SetIndexName(u"CIM");
  Table->DeleteIndex(u"Backwards.tdbi");
  rtl::TStringList names;
  Table->GetIndexNames(names);
  EXPECT_LT(names.IndexOf(u"Backwards"), 0);
  Table->Close();
  // A closed table cannot rebuild an index. The message says that the operation cannot be carried
  // out on a closed data set.
  EXPECT_EQ(MessageOf([&] { Table->UpdateIndex(u"CIM"); }), u"tbl: Ez a művelet zárt adathalmazon nem végezhető el");
}

// A search by key reads the fields of the current index from the index definitions: an index
// deleted and made again under its name over another field is searched by that field once the
// definitions are read again.
TEST_F(FilmFixture, FindKeyFollowsAnIndexMadeAgainUnderItsName) {
  Table->AddIndex(u"Spare", u"JATEKI", {});
  Table->AddIndex(u"Key", u"CIM", {});
  // The definitions are read again after the indexes have changed, so that the search knows which
  // fields make up "Key".
  Table->IndexDefs().Update();
  Table->SetIndexName(u"Key");
  ASSERT_TRUE(Table->FindKey({u"Film 042"}));
  EXPECT_EQ(F(u"JATEKI")->AsInteger(), 42);

  // The table leaves "Key" before the index goes. One index fewer is made than deleted, so the
  // list of definitions changes in length as well as in the field behind "Key".
  Table->SetIndexName(u"CIM");
  Table->DeleteIndex(u"Key");
  Table->DeleteIndex(u"Spare");
  Table->AddIndex(u"Key", u"JATEKI", {});
  Table->IndexDefs().Update();
  Table->SetIndexName(u"Key");
  // The number 77 can match only if the key is taken as JATEKI. With the old definition it would
  // be searched as a CIM text and "Film 077" would not be found.
  ASSERT_TRUE(Table->FindKey({77}));
  EXPECT_EQ(Cim(), u"Film 077");
}

TEST_F(FilmFixture, AlterTableAddsAColumnOrLeavesTheTableAsItWas) {
  // The change is made in the definitions alone. AlterTable then brings the stored table into line
  // with them and fills the new column with null in the old rows.
  Table->FieldDefsDoz().Add(u"MEGJ2", dtString, 20);
  Table->AlterTable();
  EXPECT_TRUE(Table->Active());
  EXPECT_EQ(Table->RecordCount(), 200);
  ASSERT_NE(Table->FindField(u"MEGJ2"), nullptr);
  Table->First();
  EXPECT_TRUE(F(u"MEGJ2")->IsNull());
  EXPECT_EQ(Cim(), u"Film 000");

  // A level-3 table cannot carry the unique key: the engine refuses, the table stays.
  Table->IndexDefs().Add(u"Key", u"CIM", {ixPrimary, ixUnique});
  Table->SetTableLevel(3);
  const String error = MessageOf([&] { Table->AlterTable(); });
  EXPECT_TRUE(error.starts_with(u"Altering table Film: ")) << rtl::ToUtf8(error);
  EXPECT_TRUE(Table->Active());
  // The wanted level 3 must not linger after the refusal: the component again reports level 6, the
  // level the table really has.
  EXPECT_EQ(Table->TableLevel(), 6);
  EXPECT_EQ(Table->RecordCount(), 200);
  EXPECT_NE(Table->FindField(u"MEGJ2"), nullptr);
}

TEST_F(FilmFixture, SelectionsMarkRecordsAndShowOnlyThem) {
  // The expression marks the records 0 to 4. Marking "Film 000" once more by its number adds
  // nothing, and removing 3 leaves 0, 1, 2 and 4, hence the count of 4 below.
  Table->AddToSelection(u"JATEKI < 5");
  Table->AddToSelection(Table->RecordNo());  // Film 000 again
  EXPECT_TRUE(Table->IsSelected(Table->RecordNo()));
  Table->RemoveFromSelection(u"JATEKI = 3");
  // The selection is shown by way of the filter, so Filtered turns true here and switching it off
  // brings the other records back. The marks themselves stay until ClearSelection.
  Table->ActivateSelection();
  EXPECT_TRUE(Table->Filtered());
  EXPECT_EQ(Table->RecordCount(), 4);
  Table->SetFiltered(false);
  Table->ClearSelection();
  Table->First();
  EXPECT_FALSE(Table->IsSelected(Table->RecordNo()));
}

TEST_F(FilmFixture, GotoCurrentFollowsAnotherComponentOnTheSameTable) {
  TDozTable other;
  other.SetName(u"other");
  other.SetDatabaseName(u"FilmDb");
  // The name differs in case from the one used by the fixture's table, and the two must still
  // count as the same table. The different index does not matter either.
  other.SetTableName(u"film");
  other.SetIndexName(u"JATEKI");
  other.Open();
  ASSERT_TRUE(other.FindKey({77}));
  BeforeScrolls = AfterScrolls = 0;
  Table->GotoCurrent(other);
  EXPECT_EQ(Cim(), u"Film 077");
  // Going to the other component's record is one move: each event fires exactly once.
  EXPECT_EQ(BeforeScrolls, 1);
  EXPECT_EQ(AfterScrolls, 1);
  TDozTable elsewhere;  // the same file through another database name
  elsewhere.SetDatabaseName(Db);
  elsewhere.SetTableName(u"Film");
  elsewhere.Open();
  // The comparison goes by the database name, not by the file, so a table reached through its
  // directory is refused although it is the same one.
  EXPECT_EQ(MessageOf([&] { Table->GotoCurrent(elsewhere); }), u"tbl: Source and destination tables are incompatible");
}

TEST_F(FilmFixture, AssignCopiesTheTableSettings) {
  Table->SetIndexName(u"JATEKI");
  TDozTable copy;
  // The settings are copied while the source is open. The copy itself starts closed and has to be
  // opened on its own.
  copy.Assign(*Table);
  EXPECT_EQ(copy.TableName(), u"Film");
  EXPECT_EQ(copy.DatabaseName(), u"FilmDb");
  EXPECT_EQ(copy.IndexName(), u"JATEKI");
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 200);
  copy.Last();
  EXPECT_EQ(copy.FieldByName(u"JATEKI")->AsInteger(), 199);
}

TEST_F(FilmFixture, DefinitionErrorsComeBeforeTheEngine) {
  struct Case {
    TDozDataType Type;
    const char16_t* Message;
  };
  const Case cases[] = {
      {dtEnum, u"x: Enumeration field must specify enumeration values in Specification property."},
      {dtLink, u"x: Link and relation fields must specify linked table in Specification property."},
      {dtUnknown, u"x: Data type of field F is not available with RuzozAZ tables."},
  };
  for (const Case& c : cases) {
    TDozTable table;
    table.SetName(u"x");
    table.SetDatabaseName(u"FilmDb");
    table.SetTableName(u"Neu");
    table.FieldDefsDoz().Add(u"F", c.Type);
    EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), c.Message);
    // The definitions are checked before anything is written, so no table is left behind and the
    // next case can use the same name.
    EXPECT_FALSE(table.Exists());
  }
  // A formula cannot go below level 5 unless marked as procedural text.
  Table->FieldDefsDoz().Find(u"JATEKI")->CalcExpression = u"Nr * 2";
  Table->SetTableLevel(4);
  // The formula is rejected before the restructuring starts, so the table is still open with its
  // 200 records.
  EXPECT_EQ(MessageOf([&] { Table->AlterTable(); }),
            u"tbl: Altering table Film: Expression for calculated field \"JATEKI\" can not be translated to ZuvudOD. "
            u"Translate it manually, prefix it with \"@\" and try again");
  EXPECT_TRUE(Table->Active());
  EXPECT_EQ(Table->RecordCount(), 200);
}

TEST_F(FilmFixture, LocksUsageRenameAndDelete) {
  Table->LockTable(tltWriteLock);
  // The test owns this structure. GetUsage fills it, and it is deleted once the count has been
  // read.
  doz::flat::TDozTableUsage* usage = new doz::flat::TDozTableUsage{};
  Table->GetUsage(*usage);
  // At least this component is using the table. The exact number is left open.
  EXPECT_GE(usage->UserCount, 1);
  delete usage;
  Table->UnlockTable(tltWriteLock);
  // The next row appended gets the number set here, 500, instead of 201.
  Table->SetNextAutoIncValue(1, 500);
  Table->Append();
  F(u"CIM")->SetAsString(u"Later");
  Table->Post();
  EXPECT_EQ(F(u"Nr")->AsInteger(), 500);

  Table->Close();
  // A rename stays within the database's directory, so a name with a path is refused and the table
  // keeps its old name.
  EXPECT_EQ(MessageOf([&] { Table->RenameTable(u"sub/Filme"); }), u"tbl: Renaming a table cannot move it. Omit directory");
  Table->RenameTable(u"Filme");
  // The component follows the rename: its own TableName changes, so it can be opened again without
  // being set anew.
  EXPECT_EQ(Table->TableName(), u"Filme");
  EXPECT_TRUE(Table->Exists());
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 201);
  Table->Close();
  Table->DeleteTable();
  EXPECT_FALSE(Table->Exists());
}

TEST_F(FilmFixture, FullTextIndexesAreAddedReadBackAndDeleted) {
  TDozTable dictionary;  // the words of full-text indexes
  dictionary.SetDatabaseName(u"FilmDb");
  dictionary.SetTableName(u"Dict");
  dictionary.FieldDefsDoz().Add(u"Word", dtWideString, 40);
  dictionary.FieldDefsDoz().Add(u"Id", dtAutoInc, 0, true);
  dictionary.IndexDefs().Add(u"Word", u"Word", {});
  dictionary.CreateTable();
  dictionary.Open();
  Table->AddFulltextIndex2(u"Words", u"CIM", u"Dict", u"");
  // The list of full-text definitions is read from the table by Update. It has to be called after
  // adding and after deleting before Count can be relied on.
  Table->FulltextIndexDefs().Update();
  ASSERT_EQ(Table->FulltextIndexDefs().Count(), 1);
  EXPECT_EQ(Table->FulltextIndexDefs().Items(0)->Name(), u"Words");
  EXPECT_EQ(Table->FulltextIndexDefs().Items(0)->Fields, u"CIM");
  EXPECT_EQ(Table->FulltextIndexDefs().Items(0)->Dictionary, u"Dict");
  Table->UpdateFulltextIndex(u"Words");
  Table->DeleteFulltextIndex(u"Words");
  Table->FulltextIndexDefs().Update();
  EXPECT_EQ(Table->FulltextIndexDefs().Count(), 0);
  const String error = MessageOf([&] { Table->DeleteFulltextIndex(u"Words"); });
  EXPECT_TRUE(error.starts_with(u"Deleting full-text index Words: ")) << rtl::ToUtf8(error);
}

TEST_F(FilmFixture, CheckOpensTheResultTable) {
  TDozTable result;
  result.SetDatabaseName(u"FilmDb");
  int reports = 0;
  Table->OnProgress = [&](TDozDataSet*, uint8_t, bool&) { ++reports; };
  // The result table is given a database but no name. Check chooses the name itself, fills the
  // table and leaves it open for the caller to read and close.
  Database->Check(Table.get(), result);
  EXPECT_TRUE(result.Active());
  EXPECT_FALSE(result.TableName().empty());
  EXPECT_EQ(ProgressDataSet(), nullptr);
  result.Close();
  // This database was never connected. That must be reported as such, even though no table is
  // given.
  EXPECT_EQ(MessageOf([&] {
              TDozDatabase off;
              off.Check(nullptr, result);
            }),
            u"Cannot perform this action on a disconnected database");
}

TEST_F(FilmFixture, KeywordTableFullText) {
  EXPECT_EQ(MessageOf([&] { Table->UpdateFulltextIndex(u"CIM", u"Szavak", u"", 0); }),
            u"tbl: FullTextTable must be assigned and open to create full-text index");
  TDozTable keywords;
  keywords.SetDatabaseName(u"FilmDb");
  keywords.SetTableName(u"Film_Keywords");
  Table->FullTextTable = &keywords;
  Table->BeforeScroll = nullptr;
  Table->AfterScroll = nullptr;
  // The keyword table is made by the first call; then it must be open for the words.
  EXPECT_EQ(MessageOf([&] { Table->AddFulltextIndex(u"CIM", u"Szavak", u"", 0); }),
            u"tbl: FullTextTable must be assigned and open to create full-text index");
  // The call raised an error, but not before it had made the keyword table and added the relation
  // field "Szavak". The next call can therefore go straight to filling them.
  ASSERT_TRUE(keywords.Exists());
  ASSERT_NE(Table->FieldDefsDoz().Find(u"Szavak"), nullptr);
  EXPECT_EQ(Table->FieldDefsDoz().Find(u"Szavak")->DataTypeDoz(), dtRelation);
  keywords.Open();
  Table->UpdateFulltextIndex(u"CIM", u"Szavak", u"", 0);
  EXPECT_GT(keywords.RecordCount(), 0);  // "film" and the numbers
  EXPECT_TRUE(keywords.Locate(u"Keyword", Variant(u"film"), {loCaseInsensitive}));
}

TEST_F(FilmFixture, AWrongTableKeyAsksOnPasswordUntilItGivesUp) {
  TDozTable secret;
  secret.SetDatabaseName(u"FilmDb");
  secret.SetTableName(u"Titok");
  secret.Password = u"kulcs";
  secret.EncryptionMethod = temBlowfish;
  secret.FieldDefsDoz().Add(u"Nr", dtAutoInc, 0, true);
  secret.CreateTable();
  // Tables the engine keeps open are let go, so that the reader really opens the file and has to
  // present a key.
  Database->CloseCachedTables();

  TDozTable reader;
  reader.SetDatabaseName(u"FilmDb");
  reader.SetTableName(u"Titok");
  std::vector<String> asked;
  // The handler answers through its reference parameters: the key to try and whether to try again.
  // It gives the wrong key first and the right one second, so it must be asked exactly twice.
  Database->OnPassword = [&](TDozDatabase*, const String& table, String& key, bool& retry) {
    asked.push_back(table);
    key = asked.size() == 1 ? u"rossz" : u"kulcs";  // a wrong key first, then the right one
    retry = true;
  };
  reader.Open();
  EXPECT_EQ(asked.size(), 2u);
  reader.Close();
  Database->CloseCachedTables();

  asked.clear();
  // The key accepted earlier is not remembered, so the second opening asks again. This handler
  // gives none and declines to retry, which turns the wrong password into an error.
  Database->OnPassword = [&](TDozDatabase*, const String& table, String&, bool& retry) {
    asked.push_back(table);
    retry = false;
  };
  const String error = MessageOf([&] { reader.Open(); });
  EXPECT_TRUE(error.starts_with(u"Opening table \"Titok\": Wrong password")) << rtl::ToUtf8(error);
  EXPECT_FALSE(asked.empty());
}

TEST_F(FilmFixture, TableNamesAndLevels) {
  EXPECT_EQ(Table->ShortName(), u"FILM");
  EXPECT_TRUE(Table->Exists());
  EXPECT_EQ(MessageOf([&] { Table->SetTableLevel(7); }), u"tbl: Table level 7 is not one of 1 to 6");
  // The name cannot be changed under an open table. The message says that the operation cannot be
  // carried out on an open data set.
  EXPECT_EQ(MessageOf([&] { Table->SetTableName(u"Other"); }), u"tbl: Ez a művelet nyitott adathalmazon nem végezhető el");
  Table->Close();
  EXPECT_EQ(Table->TableFileName(), Db + u"/Film.tdbt");
  TDozTable none;
  none.SetName(u"none");
  none.SetDatabaseName(u"FilmDb");
  EXPECT_EQ(MessageOf([&] { none.Open(); }), u"No table name defined for \"none\".");
}


// An append fill of an emptied table, row by row through Insert and Post: after each post the
// component shows the row as the engine stored it (an auto number, a computed column filled in),
// the post events see it, and a walk after the fill reads every row as written, in order.
struct TFillCase {
  const char* Name;
  bool AutoNumber;  // an auto-increment column "Nr"
  bool Computed;    // a computed column "DUPLA" = 2 * "DB"
  bool Filtered;    // a filter on "DB" that every third row fails
};

// The class adds nothing to the fixture but the parameter: each test builds its own columns, since
// they depend on the case.
class AppendFill : public FilmTableFixture, public ::testing::WithParamInterface<TFillCase> {};

TEST_P(AppendFill, EachPostShowsItsRowAsStoredAndTheWalkReadsThemAsWritten) {
  const TFillCase& c = GetParam();
  TDozFieldDefs& defs = Table->FieldDefsDoz();
  if (c.AutoNumber) defs.Add(u"Nr", dtAutoInc, 0, true);
  defs.Add(u"SZOV", dtString, 40);
  defs.Add(u"DB", dtInteger);
  defs.Add(u"AR", dtFloat);
  defs.Add(u"NAP", dtDate);
  defs.Add(u"KESZ", dtBoolean);
  if (c.Computed) {
    // The column is computed by the engine from the expression and stored with the row, so the
    // component can know its value only by taking over the stored row after the post.
    TDozFieldDef* twice = defs.Add(u"DUPLA", dtLargeInt);
    twice->CalcExpression = u"DB * 2";
    twice->SetInternalCalcField(true);
  }
  Table->IndexDefs().Add(u"SZOV", u"SZOV", {});
  Table->CreateTable();
  Table->Open();
  // A row is written and removed again so that the fill starts on a table that has been used.
  // "régi" must not turn up in the walk at the end.
  Table->Append();
  Table->FieldByName(u"SZOV")->SetAsString(u"régi");
  Table->Post();
  Table->EmptyTable();
  if (c.Filtered) {
    // For rows 1 to 8 this is the same as leaving out each n divisible by 3, which is the test
    // used in the loop.
    Table->SetFilterText(u"DB <> 3 and DB <> 6");
    Table->SetFiltered(true);
  }
  std::vector<String> seenAfterPost;
  // The handler is set after the row "régi" has been posted, so exactly the eight posts of the
  // fill are collected.
  Table->AfterPost = [&](TDataSet* d) { seenAfterPost.push_back(d->FieldByName(u"SZOV")->AsString()); };
  // The texts repeat and have gaps on purpose: 4 and 8 are empty, 1 and 6 both give "érték 1", 2
  // and 7 both give "érték 2". The walk can thus check how equal and missing keys are ordered.
  const auto value = [](int n) { return n % 4 == 0 ? String() : rtl::Format(u"érték %d", {n % 5}); };
  Table->SetIndexName(u"");
  Table->BeginAppendFill();
  for (int n = 1; n <= 8; ++n) {
    Table->Insert();
    // An empty text is not assigned at all, so SZOV stays null in rows 4 and 8. AR is left out in
    // the same way in rows 3 and 6.
    if (!value(n).empty()) Table->FieldByName(u"SZOV")->SetAsString(value(n));
    Table->FieldByName(u"DB")->SetAsInteger(n);
    // A quarter can be held exactly in binary floating point, so the value can be compared without
    // a tolerance.
    if (n % 3 != 0) Table->FieldByName(u"AR")->SetAsFloat(n + 0.25);
    Table->FieldByName(u"NAP")->SetAsDateTime(45000 + n);
    Table->FieldByName(u"KESZ")->SetAsBoolean(n % 2 == 0);
    Table->Post();
    SCOPED_TRACE(n);
    if (c.Filtered && n % 3 == 0) {
      // The filter does not admit the row: the component stands on another one.
      EXPECT_NE(Table->FieldByName(u"DB")->AsInteger(), n);
      continue;
    }
    EXPECT_EQ(Table->FieldByName(u"SZOV")->AsString(), value(n));
    EXPECT_EQ(Table->FieldByName(u"DB")->AsInteger(), n);
    EXPECT_EQ(Table->FieldByName(u"AR")->IsNull(), n % 3 == 0);
    EXPECT_EQ(Table->FieldByName(u"NAP")->AsDateTime(), 45000 + n);
    EXPECT_EQ(Table->FieldByName(u"KESZ")->AsBoolean(), n % 2 == 0);
    if (c.AutoNumber) {
      EXPECT_GT(Table->FieldByName(u"Nr")->AsInteger(), 0);
    }
    if (c.Computed) {
      EXPECT_EQ(Table->FieldByName(u"DUPLA")->AsInteger(), 2 * n);
    }
    EXPECT_EQ(seenAfterPost.back(), value(n));
    // The row shown is the row a fresh read of the same record gives.
    const std::vector<String> shown = {Table->FieldByName(u"SZOV")->AsString(), Table->FieldByName(u"AR")->AsString()};
    const TBookmark mark = Table->GetBookmark();
    // Refresh drops what the component holds, and the bookmark leads back to the same row, so the
    // second reading comes from the table and not from the values just set.
    Table->Refresh();
    Table->GotoBookmark(mark);
    EXPECT_EQ(shown, (std::vector<String>{Table->FieldByName(u"SZOV")->AsString(), Table->FieldByName(u"AR")->AsString()}));
  }
  Table->EndAppendFill();
  EXPECT_EQ(seenAfterPost.size(), 8u);
  // The filter goes off before the walk, because rows 3 and 6 were written as well and must be
  // there although they were never shown.
  Table->SetFiltered(false);
  Table->SetIndexName(u"SZOV");
  std::vector<String> walked;
  int autoNumbers = 0;
  for (Table->First(); !Table->Eof(); Table->Next()) {
    walked.push_back(Table->FieldByName(u"SZOV")->AsString() + u"|" + Table->FieldByName(u"DB")->AsString());
    if (c.AutoNumber && Table->FieldByName(u"Nr")->AsInteger() > 0) ++autoNumbers;
    if (c.Computed) {
      EXPECT_EQ(Table->FieldByName(u"DUPLA")->AsInteger(), 2 * Table->FieldByName(u"DB")->AsInteger());
    }
  }
  // Null keys come first, then the texts in order. Rows with the same key keep the order in which
  // they were written, such as 1 before 6.
  EXPECT_EQ(walked, (std::vector<String>{u"|4", u"|8", u"érték 0|5", u"érték 1|1", u"érték 1|6", u"érték 2|2",
                                         u"érték 2|7", u"érték 3|3"}));
  if (c.AutoNumber) {
    EXPECT_EQ(autoNumbers, 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, AppendFill,
                         ::testing::Values(TFillCase{"Plain", false, false, false},
                                           TFillCase{"AutoNumber", true, false, false},
                                           TFillCase{"Computed", false, true, false},
                                           TFillCase{"Filtered", false, false, true}),
                         [](const ::testing::TestParamInfo<TFillCase>& info) { return info.param.Name; });

// AppendRows writes what Insert, setting the fields and Post write row by row, whichever road
// its rows take: the engine's runs of appends (a fill of a table whose rows are stored as
// written, with nobody looking) or a post each (an event to fire, controls enabled, an auto
// number, no fill). Either way the component ends on the last row, in browse state. A row the
// table refuses (a key its unique index holds) stops the append with the post's error; the
// rows before it stay. 5,000 rows: more than the engine takes at once.
struct TAppendRowsCase {
  const char* Name;
  bool Fill;             // between BeginAppendFill and EndAppendFill
  bool ControlsEnabled;  // else disabled around the append
  bool AfterPostEvent;   // counts the posts
  bool AutoNumber;       // an auto-increment column "Nr"
  int RefusedRow;        // the row whose DB repeats row 0's under a unique index; -1 for none
};

class AppendRows : public FilmTableFixture, public ::testing::WithParamInterface<TAppendRowsCase> {};

TEST_P(AppendRows, WriteWhatInsertAndPostWriteRowByRow) {
  const TAppendRowsCase& c = GetParam();
  constexpr int kRows = 5000;
  TDozFieldDefs& defs = Table->FieldDefsDoz();
  if (c.AutoNumber) defs.Add(u"Nr", dtAutoInc, 0, true);
  defs.Add(u"SZOV", dtString, 40);
  defs.Add(u"DB", dtInteger);
  defs.Add(u"AR", dtFloat);
  Table->IndexDefs().Add(u"SZOV", u"SZOV", {});
  // The unique index on DB is made just for the cases with a refused row. There, row 4500 repeats
  // the 0 of row 0 and meets it.
  if (c.RefusedRow >= 0) Table->IndexDefs().Add(u"DB", u"DB", {ixUnique});
  Table->CreateTable();
  Table->Open();
  Table->EmptyTable();
  int posts = 0;
  if (c.AfterPostEvent) Table->AfterPost = [&](TDataSet*) { ++posts; };
  const auto text = [](int n) { return n % 4 == 0 ? String() : rtl::Format(u"érték %d", {n % 7}); };
  // With RefusedRow at -1 no row matches, and each row gets its own number.
  const auto db = [&](int n) { return n == c.RefusedRow ? 0 : n; };
  Table->SetIndexName(u"");
  if (c.Fill) Table->BeginAppendFill();
  if (!c.ControlsEnabled) Table->DisableControls();
  const String error = MessageOf([&] {
    // The callback receives the row number, counted from 0, and sets fields only. Starting and
    // posting the row is left to AppendRows.
    Table->AppendRows(kRows, [&](int32_t n) {
      if (!text(n).empty()) Table->FieldByName(u"SZOV")->SetAsString(text(n));
      Table->FieldByName(u"DB")->SetAsInteger(db(n));
      if (n % 3 != 0) Table->FieldByName(u"AR")->SetAsFloat(n + 0.25);
    });
  });
  // MessageOf catches the error, so this line and the end of the fill are reached after a refused
  // row too. Controls and fill are thus closed in every case.
  if (!c.ControlsEnabled) Table->EnableControls();
  if (Table->State() != dsBrowse) Table->Cancel();  // a refused post leaves its row, as Post does
  if (c.Fill) Table->EndAppendFill();
  // Rows count from 0, so a refusal at row 4500 leaves rows 0 to 4499, which are 4500 rows.
  const int written = c.RefusedRow >= 0 ? c.RefusedRow : kRows;
  if (c.RefusedRow >= 0) {
    EXPECT_NE(error.find(u"Appending record to dataset tbl"), String::npos) << rtl::ToUtf8(error);
  } else {
    EXPECT_EQ(error, u"");
    EXPECT_EQ(Table->State(), dsBrowse);
    EXPECT_EQ(Table->FieldByName(u"DB")->AsInteger(), kRows - 1);
    EXPECT_EQ(Table->FieldByName(u"SZOV")->AsString(), text(kRows - 1));
  }
  if (c.AfterPostEvent) {
    // A refused row fires no AfterPost, so the posts counted equal the rows written.
    EXPECT_EQ(posts, written);
  }
  EXPECT_EQ(Table->RecordCount(), written);
  int n = 0;
  std::set<int32_t> autoNumbers;
  for (Table->First(); !Table->Eof(); Table->Next(), ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Table->FieldByName(u"SZOV")->AsString(), text(n));
    EXPECT_EQ(Table->FieldByName(u"DB")->AsInteger(), db(n));
    EXPECT_EQ(Table->FieldByName(u"AR")->IsNull(), n % 3 == 0);
    if (n % 3 != 0) {
      EXPECT_EQ(Table->FieldByName(u"AR")->AsFloat(), n + 0.25);
    }
    if (c.AutoNumber) autoNumbers.insert(Table->FieldByName(u"Nr")->AsInteger());
    // The first failing row ends the walk, so that one fault does not fill the log with thousands
    // of repeats.
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(n, written);
  if (c.AutoNumber) {
    // A set keeps a repeated number once, so its size equals the row count only if the numbers are
    // all different.
    EXPECT_EQ(autoNumbers.size(), static_cast<size_t>(written));
  }
  // The index put off by the fill holds every row: its order walks them all.
  Table->SetIndexName(u"SZOV");
  EXPECT_EQ(Table->RecordCount(), written);
  int inOrder = 0;
  String previous;
  for (Table->First(); !Table->Eof(); Table->Next(), ++inOrder) {
    // Equal neighbours are allowed, since the texts repeat in cycles of seven and a quarter of the
    // rows have none. The empty starting value lies below or level with any first key.
    EXPECT_LE(previous, Table->FieldByName(u"SZOV")->AsString());
    previous = Table->FieldByName(u"SZOV")->AsString();
  }
  EXPECT_EQ(inOrder, written);
}

// The refused row 4500 lies deep in the append, so many rows have been written before it on either
// road: once in a fill without events and once with a post for each row.
INSTANTIATE_TEST_SUITE_P(Tables, AppendRows,
                         ::testing::Values(TAppendRowsCase{"FillUnseen", true, false, false, false, -1},
                                           TAppendRowsCase{"FillUnseenRefused", true, false, false, false, 4500},
                                           TAppendRowsCase{"FillWithPostEvent", true, false, true, false, -1},
                                           TAppendRowsCase{"FillControlsEnabled", true, true, false, false, -1},
                                           TAppendRowsCase{"FillAutoNumber", true, false, false, true, -1},
                                           TAppendRowsCase{"NoFill", false, false, true, false, 4500}),
                         [](const ::testing::TestParamInfo<TAppendRowsCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace components::testing
