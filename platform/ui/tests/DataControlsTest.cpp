/*
 * Puts data-aware controls through user input and checks both ends of the binding: what the
 * control shows, and what value and state the dataset ends up in. The fixture joins a form, a
 * five-record memory table and a data source; a test adds controls to that form, binds them by
 * source and field name, then types, clicks or presses keys through TTestPlatform. Tests that need
 * other fields build their own dataset and source, and detach the source before the dataset goes
 * out of scope, since the controls stay on the form. A message box opens in the middle of the
 * input that causes it, so its answer is queued with Driver.AnswerBox beforehand.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/data/tests/MemoryDataSet.h"
#include "platform/ui/BmpCodec.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/tests/UiTest.h"

namespace ui {
namespace {

using data::doubles::FillNumbers;
using data::doubles::TMemoryDataSet;

// A memory dataset that counts the records its cursor fetches.
class TCountingDataSet : public TMemoryDataSet {
 public:
  // Public so that a test can set it back to zero after filling the table and count just the reads
  // it is interested in.
  int Fetches = 0;

 protected:
  // The count goes up before the base class is asked, so a call that finds no record counts as
  // well.
  data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool doCheck) override {
    ++Fetches;
    return TMemoryDataSet::GetRecord(buffer, mode, doCheck);
  }
};

// The tests depend on the sample data: the cursor starts on the record with ID 1 and NAME N001,
// and N002 comes next.
class DataControls : public testing::UiTest {
 protected:
  DataControls() : Form(nullptr), Source(&Form) {
    Form.SetName(u"DataForm");
    FillNumbers(Table, 5);
    Source.SetDataSet(&Table);
  }
  // Detaches the source while all three members still exist. After that they go in reverse order
  // of declaration, so Form, which owns the controls, is destroyed last.
  ~DataControls() override { Source.SetDataSet(nullptr); }
  // Creates a control owned by the form and placed on it. The form frees it, so callers must not
  // delete the returned pointer.
  template <class T>
  T* Add() {
    T* c = new T(&Form);
    c->SetParent(&Form);
    return c;
  }
  TForm Form;
  TMemoryDataSet Table;
  data::TDataSource Source;
};

TEST_F(DataControls, TypingIntoADBEditPutsTheDatasetIntoEditState) {
  auto* edit = Add<TDBEdit>();
  edit->SetDataSource(&Source);
  edit->SetDataField(u"NAME");
  EXPECT_EQ(edit->Text(), u"N001");
  // The test sets no limit itself; the 10 arrives with the binding to NAME.
  EXPECT_EQ(edit->MaxLength(), 10);
  // The result is "Alma" and not "N001Alma" because the old text is selected when the edit gets
  // the focus, so the first key replaces it.
  TTestPlatform::Type(*edit, u"Alma");
  EXPECT_EQ(Table.State(), data::dsEdit);
  EXPECT_EQ(edit->Text(), u"Alma");
  // The edit still has the focus here, so the post itself has to collect the typed text from it.
  Table.Post();
  EXPECT_EQ(Table.FieldByName(u"NAME")->AsString(), u"Alma");
  // Scrolling shows the next record; leaving a changed edit writes it into the record.
  Table.Next();
  EXPECT_EQ(edit->Text(), u"N002");
  auto* other = Add<TDBEdit>();
  // The edit kept the focus while the table moved on, so the test selects the text itself; the
  // typing has to replace N002, not add to it.
  edit->SelectAll();
  TTestPlatform::Type(*edit, u"Körte");
  TTestPlatform::Focus(*other);
  EXPECT_EQ(Table.FieldByName(u"NAME")->AsString(), u"Körte");
  // Leaving the edit writes the field but does not post the record, which is why the Cancel that
  // follows can still bring N002 back.
  EXPECT_EQ(Table.State(), data::dsEdit);
  // A read-only dataset refuses the keys.
  Table.Cancel();
  Table.ReadOnly = true;
  TTestPlatform::Type(*edit, u"x");
  EXPECT_EQ(Table.State(), data::dsBrowse);
  EXPECT_EQ(edit->Text(), u"N002");
  // Unbound, the edit takes no keys either.
  auto* loose = Add<TDBEdit>();
  TTestPlatform::Type(*loose, u"x");
  EXPECT_EQ(loose->Text(), u"");
}

TEST_F(DataControls, ARefusedValueKeepsTheFocusAndShowsTheError) {
  auto* edit = Add<TDBEdit>();
  edit->SetDataSource(&Source);
  edit->SetDataField(u"NAME");
  auto* button = Add<TButton>();
  int clicks = 0;
  button->OnClick = [&](rtl::TComponent*) { ++clicks; };
  // Validation runs when the edit hands its text to the field, which happens as the focus leaves.
  // Throwing at that point stops the move to the button.
  Table.FieldByName(u"NAME")->OnValidate = [](data::TField* f) {
    if (f->AsString().empty()) throw rtl::EDatabaseError(u"Field 'NAME' must have a value");
  };
  TTestPlatform::Focus(*edit);
  TTestPlatform::PressKey(*edit, VK_DELETE);  // everything selected: the text goes
  Driver.AnswerBox(IDOK);
  TTestPlatform::Click(*button);
  EXPECT_TRUE(edit->Focused());
  // The button would need the focus before it is clicked, so a refused exit swallows the click
  // too.
  EXPECT_EQ(clicks, 0);
  // An ASSERT, because the next line indexes the list and must not run on an empty one.
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Field 'NAME' must have a value");
}

TEST_F(DataControls, ALetterInANumberIsRefusedInHungarianAndLeftSelectedForTheNextTry) {
  auto* edit = Add<TDBEdit>();
  edit->SetDataSource(&Source);
  edit->SetDataField(u"ID");
  auto* button = Add<TButton>();
  int clicks = 0;
  button->OnClick = [&](rtl::TComponent*) { ++clicks; };
  // The edit accepts the letter while typing; the conversion to a number is tried when the focus
  // leaves.
  TTestPlatform::Type(*edit, u"2500x");
  Driver.AnswerBox(IDOK);
  TTestPlatform::Click(*button);
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"'2500x' nem érvényes egész szám a(z) 'ID' mezőben");
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelText(), u"2500x");
  EXPECT_EQ(clicks, 0);
  // What is typed next replaces the refused text; one click goes through.
  TTestPlatform::Type(*edit, u"2500");
  // No answer is queued for this click, so it also shows that the corrected value brings up no
  // further box.
  TTestPlatform::Click(*button);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Table.FieldByName(u"ID")->AsInteger(), 2500);
}

TEST_F(DataControls, TheFocusedEditShowsTheEditingText) {
  // The handler gives two texts for one value: with display set, ID 1 reads "#1", otherwise "1".
  // The edit asks for the display form without the focus and for the plain form with it.
  Table.FieldByName(u"ID")->OnGetText = [](data::TField* f, String& text, bool display) {
    text = display ? u"#" + f->AsString() : f->AsString();
  };
  auto* edit = Add<TDBEdit>();
  edit->SetDataSource(&Source);
  edit->SetDataField(u"ID");
  // Serves just as a place for the focus to go.
  auto* other = Add<TDBEdit>();
  EXPECT_EQ(edit->Text(), u"#1");
  TTestPlatform::Focus(*edit);
  EXPECT_EQ(edit->Text(), u"1");
  TTestPlatform::Focus(*other);
  EXPECT_EQ(edit->Text(), u"#1");
}

TEST_F(DataControls, EscapeGivesTheFieldsValueBack) {
  auto* edit = Add<TDBEdit>();
  edit->SetDataSource(&Source);
  edit->SetDataField(u"NAME");
  TTestPlatform::Type(*edit, u"zz");
  // The typed text has not reached the field, as there was neither a post nor a change of focus.
  // NAME is therefore still N001 and can be shown again.
  TTestPlatform::PressKey(*edit, VK_ESCAPE);
  EXPECT_EQ(edit->Text(), u"N001");
}

// Backspace with the caret at the start and nothing selected deletes nothing: the dataset stays
// in browse state and the box is neither modified nor told of a change.
TEST_F(DataControls, BackspaceAtTheStartWithNothingSelectedChangesNothing) {
  // The boxes live on with the form after the test's body, and so do their change handlers.
  const auto changes = std::make_shared<int>(0);
  // The three boxes share the fixture's table. That works without any clean-up between the rounds
  // because a passing round leaves the record in browse state with N001 unchanged.
  for (const char* kind : {"edit", "masked edit", "memo"}) {
    SCOPED_TRACE(kind);
    TCustomEdit* box = nullptr;
    if (std::string(kind) == "memo") {
      auto* memo = Add<TDBMemo>();
      memo->SetDataSource(&Source);
      memo->SetDataField(u"NAME");
      box = memo;
    } else {
      auto* edit = Add<TDBEdit>();
      // The mask is set before the binding, so N001 arrives in a box that is already masked.
      if (std::string(kind) == "masked edit") edit->SetEditMask(u"aaaa;1;_");
      edit->SetDataSource(&Source);
      edit->SetDataField(u"NAME");
      box = edit;
    }
    // The handler holds its own copy of the shared pointer, which keeps the counter alive. It is
    // attached after the binding, and the count is then reset, so loading N001 is not taken for a
    // change.
    box->OnChange = [changes](rtl::TComponent*) { ++*changes; };
    *changes = 0;
    TTestPlatform::Focus(*box);
    // Getting the focus selects the text, and Backspace would then delete it. Home drops the
    // selection and puts the caret at position 0.
    TTestPlatform::PressKey(*box, VK_HOME);
    // These two are preconditions: if either fails, the Backspace below would be testing something
    // else.
    ASSERT_EQ(box->SelStart(), 0);
    ASSERT_EQ(box->SelLength(), 0);
    TTestPlatform::Type(*box, u"\b");
    EXPECT_EQ(Table.State(), data::dsBrowse);
    EXPECT_FALSE(box->Modified);
    EXPECT_EQ(*changes, 0);
    EXPECT_EQ(box->Text(), u"N001");
  }
}

TEST_F(DataControls, NavigatorRunsBeforeActionBeforeThePost) {
  auto* edit = Add<TDBEdit>();
  edit->SetDataSource(&Source);
  edit->SetDataField(u"NAME");
  auto* nav = Add<TDBNavigator>();
  nav->SetDataSource(&Source);
  std::vector<std::string> log;
  nav->BeforeAction = [&](rtl::TComponent*, TNavigateBtn b) { log.push_back("before " + std::to_string(b)); };
  nav->OnClick = [&](rtl::TComponent*, TNavigateBtn b) { log.push_back("click " + std::to_string(b)); };
  bool refuse = true;
  // Stands for a form that refuses to save. The flag lets the same handler block the first attempt
  // and let the second through.
  Table.BeforePost = [&](data::TDataSet*) {
    log.push_back("post");
    if (refuse) rtl::Abort();
  };
  // The table is on its first record, so there is nothing to go back to.
  EXPECT_FALSE(nav->ButtonEnabled(nbPrior));
  TTestPlatform::Type(*edit, u"Új");
  // Moving off a changed record posts it first. The order is BeforeAction, post, move, OnClick, so
  // the abort in the post cuts off the last two and "click 2" is missing from the log.
  nav->UserClickButton(nbNext);
  EXPECT_EQ(log, (std::vector<std::string>{"before 2", "post"}));
  // The aborted post leaves the edit on the same row; nothing is shown.
  EXPECT_EQ(Table.State(), data::dsEdit);
  EXPECT_EQ(Table.FieldByName(u"ID")->AsInteger(), 1);
  // Abort is the silent exception; another one raised during user input would appear as a box.
  EXPECT_TRUE(Driver.Boxes().empty());
  EXPECT_TRUE(nav->ButtonEnabled(nbPost));
  refuse = false;
  log.clear();
  nav->UserClickButton(nbNext);
  EXPECT_EQ(log, (std::vector<std::string>{"before 2", "post", "click 2"}));
  EXPECT_EQ(Table.FieldByName(u"ID")->AsInteger(), 2);
  // The navigator has moved to record 2, so the test goes back to read the row that was posted.
  Table.First();
  EXPECT_EQ(Table.FieldByName(u"NAME")->AsString(), u"Új");
  // BeforeAction can stop an action.
  nav->BeforeAction = [](rtl::TComponent*, TNavigateBtn) { rtl::Abort(); };
  // Without the abort the cursor would land on the last record, ID 5.
  nav->UserClickButton(nbLast);
  EXPECT_EQ(Table.FieldByName(u"ID")->AsInteger(), 1);
}

TEST_F(DataControls, NavigatorConfirmsDelete) {
  auto* nav = Add<TDBNavigator>();
  nav->SetDataSource(&Source);
  // One delete is cancelled and one confirmed, so the count goes from 5 to 5 and then to 4.
  Driver.AnswerBox(IDCANCEL);
  nav->UserClickButton(nbDelete);
  EXPECT_EQ(Table.RecordCount(), 5);
  Driver.AnswerBox(IDOK);
  nav->UserClickButton(nbDelete);
  EXPECT_EQ(Table.RecordCount(), 4);
  EXPECT_EQ(Driver.Boxes()[0], (TTestPlatform::TBox{u"Delete record?", u"Confirm", MB_OKCANCEL | MB_ICONQUESTION}));
  // With the question turned off no answer is queued, and the record goes at once: 4 becomes 3.
  nav->ConfirmDelete = false;
  nav->UserClickButton(nbDelete);
  EXPECT_EQ(Table.RecordCount(), 3);
  // Hidden buttons do nothing; hints are per button.
  nav->VisibleButtons = NavButton(nbFirst) | NavButton(nbNext);
  // nbLast is not in the visible set, so the cursor stays on record 1 of 3.
  nav->UserClickButton(nbLast);
  EXPECT_EQ(Table.RecNo(), 1);
  // The hints are matched to the buttons by position: the second entry belongs to nbPrior, and the
  // part after the bar reaches Application. nbLast has no entry and gets an empty hint.
  nav->Hints = {u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !"};
  nav->UserHoverButton(nbPrior);
  EXPECT_EQ(Application->Hint(), u"Előző rekord !");
  EXPECT_EQ(nav->ButtonHint(nbLast), u"");
}

TEST_F(DataControls, DBTextAndHiddenDBMemo) {
  TMemoryDataSet films;
  films.AddFieldDef(u"CIM", data::ftString, 35);
  films.AddFieldDef(u"LEIRAS", data::ftMemo);
  films.Open();
  films.AppendRecord({u"Casablanca", u"Egy bar Marokkoban\r\nRick es Ilsa"});
  data::TDataSource source(&Form);
  source.SetDataSet(&films);
  auto* title = Add<TDBText>();
  title->SetDataSource(&source);
  title->SetDataField(u"CIM");
  EXPECT_EQ(title->Caption(), u"Casablanca");
  auto* memo = Add<TDBMemo>();
  // Lines are wrapped for a hidden memo as well, so code can use one to break text to a width.
  memo->SetVisible(false);
  memo->SetReadOnly(true);
  // The width of 8 + 7 * 10 = 78 is expected to hold ten characters, just enough for "Marokkoban".
  // "Rick es Ilsa" has twelve, so it breaks into "Rick es" and "Ilsa".
  memo->SetWidth(8 + 7 * 10);
  memo->SetDataSource(&source);
  memo->SetDataField(u"LEIRAS");
  std::vector<String> lines;
  for (int i = 0; i < memo->Lines().Count(); ++i) lines.push_back(memo->Lines()[i]);
  EXPECT_EQ(lines, (std::vector<String>{u"Egy bar", u"Marokkoban", u"Rick es", u"Ilsa"}));
  films.Edit();
  films.FieldByName(u"LEIRAS")->SetAsString(u"");
  // Empty text gives no lines at all, not one empty line.
  EXPECT_EQ(memo->Lines().Count(), 0);
  films.Cancel();
  // Both objects are local, while the controls stay on the form, so the link is cut while
  // everything still exists.
  source.SetDataSet(nullptr);
}

TEST_F(DataControls, GridReadsOnlyItsWindowOfALargeTable) {
  TCountingDataSet big;
  big.AddFieldDef(u"ID", data::ftInteger);
  big.Open();
  for (int id = 1; id <= 100000; ++id) big.AppendRecord({id});
  big.First();
  data::TDataSource source(&Form);
  source.SetDataSet(&big);
  auto* grid = Add<TDBGrid>();
  grid->SetBounds(0, 0, 300, 17 * 11);  // a title row and ten rows
  EXPECT_EQ(grid->VisibleRowCount(), 10);
  // Filling the table fetched records too; the count starts afresh so that it covers the grid's
  // reads alone.
  big.Fetches = 0;
  grid->SetDataSource(&source);
  EXPECT_EQ(grid->RowCount(), 10);
  // Rows count from 0, so row 9 is the tenth and last in the window.
  EXPECT_EQ(grid->CellText(9, 0), u"10");
  // Five steps from ID 1 lead to ID 6, still inside the ten rows shown, so the window need not
  // scroll.
  for (int i = 0; i < 5; ++i) TTestPlatform::PressKey(*grid, VK_DOWN);
  EXPECT_EQ(big.FieldByName(u"ID")->AsInteger(), 6);
  // The limit leaves room for filling ten rows and some rereading, but a pass over the 100000
  // records would break it by far.
  EXPECT_LT(big.Fetches, 40);
  source.SetDataSet(nullptr);
}

TEST_F(DataControls, GridColumnsAndInPlaceEditing) {
  auto* grid = Add<TDBGrid>();
  grid->SetDataSource(&Source);
  // No columns have been defined yet, so the grid shows one for each of the table's two fields.
  ASSERT_EQ(grid->VisibleColumns().size(), 2u);
  // Columns() gives access to the list itself, so the grid has to be told through ColumnsChanged
  // after it is replaced. The false hides ID, which makes NAME column 0.
  grid->Columns() = {{u"NAME", u"Név"}, {u"ID", u"", 64, false}};
  grid->ColumnsChanged();
  ASSERT_EQ(grid->VisibleColumns().size(), 1u);
  EXPECT_EQ(grid->CellText(1, 0), u"N002");
  grid->UserClickCell(2, 0);
  EXPECT_EQ(Table.FieldByName(u"ID")->AsInteger(), 3);
  // The carriage return closes the cell editor and puts the text into the field, but the record is
  // not posted: the state is still dsEdit.
  TTestPlatform::Type(*grid, u"Szilva\r");
  EXPECT_EQ(Table.State(), data::dsEdit);
  EXPECT_EQ(grid->CellText(2, 0), u"Szilva");
  TTestPlatform::PressKey(*grid, VK_DOWN);  // moving on posts
  EXPECT_EQ(Table.State(), data::dsBrowse);
  EXPECT_EQ(grid->CellText(2, 0), u"Szilva");
  grid->Columns()[0].ReadOnly = true;
  TTestPlatform::Type(*grid, u"x");
  EXPECT_EQ(Table.State(), data::dsBrowse);
  grid->Columns()[0].ReadOnly = false;
  // Locks the whole grid, where the flag above locked one column; here not even the cell editor
  // may open.
  grid->ReadOnly = true;
  TTestPlatform::Type(*grid, u"x");
  EXPECT_FALSE(grid->EditorMode());
}

TEST_F(DataControls, LookupListFollowsTheListTableAndWritesTheKey) {
  TMemoryDataSet producers;
  producers.AddFieldDef(u"KOD", data::ftInteger);
  producers.AddFieldDef(u"NEV", data::ftString, 20);
  producers.Open();
  producers.AppendRecord({1, u"Warner"});
  producers.AppendRecord({2, u"Fox"});
  producers.First();
  // Two sources on one dataset, so the list has to follow the table itself and not just its own
  // source.
  data::TDataSource list(&Form), other(&Form);
  list.SetDataSet(&producers);
  other.SetDataSet(&producers);

  auto* combo = Add<TDBLookupComboBox>();
  combo->SetListSource(&list);
  combo->KeyField = u"KOD";
  combo->ListField = u"NEV";
  ASSERT_EQ(combo->Items().size(), 2u);
  // A row posted through another data source is in the list at once.
  producers.AppendRecord({3, u"Paramount"});
  std::vector<TDBLookupComboBox::TItem> items = combo->Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].Text, u"Paramount");
  // Unbound: the key is the control's own.
  int clicks = 0;
  combo->OnClick = [&](rtl::TComponent*) { ++clicks; };
  // Takes a list position counted from 0, not a key: position 1 is Fox, whose key is 2.
  combo->UserSelect(1);
  EXPECT_EQ(combo->KeyValue().AsInteger(), 2);
  EXPECT_EQ(combo->Text(), u"Fox");
  EXPECT_EQ(clicks, 1);
  // The search ignores case, as "pa" finds "Paramount".
  TTestPlatform::Type(*combo, u"pa");  // typing searches the list
  EXPECT_EQ(combo->Text(), u"Paramount");

  // Bound: choosing writes the key into the field, in edit state.
  auto* bound = Add<TDBLookupComboBox>();
  bound->SetDataSource(&Source);
  bound->SetDataField(u"ID");
  bound->SetListSource(&list);
  bound->KeyField = u"KOD";
  bound->ListField = u"NEV";
  // The current ID is 1, and the list translates that key into Warner.
  EXPECT_EQ(bound->Text(), u"Warner");
  bound->UserSelect(2);
  EXPECT_EQ(Table.State(), data::dsEdit);
  EXPECT_EQ(Table.FieldByName(u"ID")->AsInteger(), 3);
  EXPECT_EQ(bound->Text(), u"Paramount");
  // Cancelling puts ID back from 3 to 1, and the combo has to follow the field without being
  // touched.
  Table.Cancel();
  EXPECT_EQ(bound->Text(), u"Warner");
  list.SetDataSet(nullptr);
  other.SetDataSet(nullptr);
}

TEST_F(DataControls, DBImageReadsAndWritesBmpBlobs) {
  TMemoryDataSet pictures;
  pictures.AddFieldDef(u"FOTO", data::ftGraphic);
  pictures.Open();
  TBitmap bitmap(2, 2);
  // One red pixel off the diagonal makes the picture lopsided, so swapped rows or columns would
  // show up in the comparisons.
  bitmap.SetPixel(1, 0, clRed);
  rtl::TMemoryStream stream;
  WriteBmp(stream, bitmap);
  pictures.Append();
  static_cast<data::TBlobField*>(pictures.FieldByName(u"FOTO"))
      ->SetAsBytes(std::span<const uint8_t>(stream.Memory(), static_cast<size_t>(stream.Size())));
  pictures.Post();
  // A record without a picture, to show that moving onto it clears the frame and does not leave
  // the previous picture standing.
  pictures.AppendRecord({data::Variant::Null()});
  pictures.First();
  data::TDataSource source(&Form);
  source.SetDataSet(&pictures);
  auto* image = Add<TDBImage>();
  image->SetDataSource(&source);
  image->SetDataField(u"FOTO");
  EXPECT_EQ(image->Picture().Bitmap(), bitmap);
  pictures.Next();
  EXPECT_EQ(image->Picture().Graphic(), nullptr);
  // A picture assigned from code is stored as BMP when posted.
  image->Picture().Assign(&bitmap);
  // The assignment alone puts the dataset into edit state, just as typing does for an edit.
  EXPECT_EQ(pictures.State(), data::dsEdit);
  pictures.Post();
  auto* blob = static_cast<data::TBlobField*>(pictures.FieldByName(u"FOTO"));
  TBitmap stored;
  std::vector<uint8_t> bytes = blob->AsBytes();
  // Decodes the stored bytes independently of the control, so the check covers what is in the blob
  // and not what the image still holds.
  ReadBmpBytes(bytes.data(), bytes.size(), stored);
  EXPECT_EQ(stored, bitmap);
  // A damaged picture empties the frame and raises.
  pictures.Edit();
  // Twenty bytes hold the 14-byte BMP file header and just a part of the header after it, so
  // decoding has to fail. The control reads the new value during the assignment, and its exception
  // comes out of SetAsBytes.
  EXPECT_THROW(blob->SetAsBytes(std::span<const uint8_t>(bytes.data(), 20)), EInvalidGraphic);
  EXPECT_EQ(image->Picture().Graphic(), nullptr);
  pictures.Cancel();
  // The cancel restores the posted bytes, and the image recovers from the failed load by itself.
  EXPECT_EQ(image->Picture().Bitmap(), bitmap);
  // Unbound, it only holds its picture.
  auto* loose = Add<TDBImage>();
  loose->Picture().Assign(&bitmap);
  EXPECT_EQ(loose->Picture().Width(), 2);
  source.SetDataSet(nullptr);
}

}  // namespace
}  // namespace ui
