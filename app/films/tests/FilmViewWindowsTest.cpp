/*
 * Runs the film display, record, table, gallery, search and sort order windows, with the filter
 * window alongside, through handlers the test driver calls when a window opens. The windows share
 * one film table, so a record, index or filter set by one is checked through another or on the
 * table itself. Printing goes through a second table, the twin, which has to be empty again
 * afterwards, even when the preview throws. The gallery tests extend the common fixture with 23
 * films, some without a picture, to check paging and slot contents.
 */
#include "app/films/FilmViewWindows.h"

#include "app/base/tests/AppTestSupport.h"
#include "app/films/FilmFilterWindow.h"
#include "app/films/FilmGallery.h"
#include "app/films/FilmSearchWindows.h"
#include "app/films/tests/FilmTestSupport.h"
#include "app/reports/FilmReports.h"
#include "platform/report/QuickRep.h"

namespace films {
namespace {
using appbase::DataModule2;
using films::testing::AddFilm;
using films::testing::ColorBmp;
using rtl::String;
using ui::TTestPlatform;

// Reads the current record of the shared table, so it tells where a window has left the cursor.
String Title() { return Films().FieldByName(u"CIM")->AsString(); }

class FilmViews : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    // The recorded previews outlive a single test, so they are cleared here and in TearDown;
    // otherwise an earlier print would upset the checks for exactly one preview.
    report::RecordedPreviews().clear();
  }
  void TearDown() override {
    report::RecordedPreviews().clear();
    AppFixture::TearDown();
  }
  // Each film differs in what the tests look at: Alien is marked in KOLCS, Brazil in SELEJT, and
  // Clerks has blank numbers that replace the 1 AddFilm puts in first. Only Brazil runs longer
  // than 120 minutes.
  void AddThree() {
    AddFilm({{u"CIM", u"Alien"}, {u"ECIM", u"Zeta"}, {u"JATEKI", u"117"}, {u"KOLCS", u"Y"}});
    AddFilm({{u"CIM", u"Brazil"}, {u"ECIM", u"Alpha"}, {u"JATEKI", u"132"}, {u"SELEJT", u"Y"}});
    AddFilm({{u"CIM", u"Clerks"}, {u"ECIM", u"Mid"}, {u"JATEKI", u""}, {u"BAR", u""}});
    // Appending leaves the cursor on the last film added, while the tests start from Alien.
    Films().First();
  }
  // Counts by walking the twin, which leaves the twin's own cursor at the end; the film table's
  // cursor is not touched.
  int TwinCount() {
    components::TDozTable& twin = *DataModule2->tbl_F_data_tmp;
    int n = 0;
    for (twin.First(); !twin.Eof(); twin.Next()) ++n;
    return n;
  }
  // Texts of the recorded preview's page, by printed component.
  static String Printed(const report::TReportPage& page, const String& name) {
    for (const report::TPageItem& item : page.Items)
      if (item.Name == name) return item.Text;
    // Keeps a component that was not printed apart from one printed with an empty text.
    return u"<none>";
  }
};

TEST_F(FilmViews, TheDisplayWindowPrintsTheShownFilmAndEmptiesTheTwin) {
  AddThree();
  // The report is only created, not handed to the window; the pointer is kept to check its data
  // set at the end.
  auto* sheet = new reports::TQuickReport40(ui::Application);
  auto* form = new TForm50(ui::Application);
  // A record left behind by a failed print is not printed again.
  DataModule2->tbl_F_data_tmp->AppendRecord({data::Variant(u"stale")});
  Driver.OnWindow(u"Form50", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Label2->Caption(), u"3");
    EXPECT_EQ(form->DBText1->Caption(), u"Y");
    // Moves from Alien to Brazil, so the mark goes from the first text to the second.
    form->DBNavigator1->UserClickButton(ui::nbNext);
    EXPECT_EQ(form->DBText1->Caption(), u"");
    EXPECT_EQ(form->DBText2->Caption(), u"Y");
    TTestPlatform::Click(*form->SpeedButton2);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  const report::TReportDocument& document = report::RecordedPreviews()[0];
  // One page carrying Brazil's title shows that the stale twin record was not printed along with
  // it.
  ASSERT_EQ(document.Pages.size(), 1u);
  EXPECT_EQ(Printed(document.Pages[0], u"QRDBText1"), u"Brazil");
  EXPECT_EQ(Printed(document.Pages[0], u"QRLabel1"), reports::SDatasheetTitle);
  EXPECT_EQ(Printed(document.Pages[0], u"QRLabel2"), u"<none>");
  EXPECT_EQ(TwinCount(), 0);
  // Printing works on the twin, so the film table still stands on the film shown.
  EXPECT_EQ(Title(), u"Brazil");
  EXPECT_TRUE(sheet->DataSet() == DataModule2->tbl_F_data_tmp);
}

TEST_F(FilmViews, TheRecordViewPrintsEmptyNumbersAsZeroAndEmptiesTheTwinWhenThePreviewFails) {
  AddThree();
  new reports::TQuickReport40(ui::Application);
  auto* form = new TForm141(ui::Application);
  Films().Last();  // Clerks: no running time, no purchase price
  // Calls the handler directly, without showing the window, so it has to work with a null sender.
  form->SpeedButton2Click(nullptr);
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  const report::TReportPage& page = report::RecordedPreviews()[0].Pages.at(0);
  EXPECT_EQ(Printed(page, u"QRDBText1"), u"Clerks");
  std::vector<String> printed;
  // Collects the texts in print order, because the checks below find a value by the caption
  // printed just before it.
  for (const report::TPageItem& item : page.Items) printed.push_back(item.Text);
  EXPECT_NE(std::find(printed.begin(), printed.end(), u"Játék idő:"), printed.end());
  // Running time and purchase price follow their captions as 0.
  auto after = [&](const String& caption) {
    auto it = std::find(printed.begin(), printed.end(), caption);
    return it == printed.end() || it + 1 == printed.end() ? String(u"<none>") : *(it + 1);
  };
  EXPECT_EQ(after(u"Játék idő:"), u"0");
  EXPECT_EQ(after(u"Besz.-i ár:"), u"0");
  EXPECT_EQ(TwinCount(), 0);

  // Fails at the preview, the point where the twin already holds the record to print.
  struct TFailingViewer : report::TReportViewer {
    void Preview(const report::TReportDocument&) override { throw rtl::Exception(u"printer on fire"); }
  } failing;
  // The call returns the viewer it replaces. That one must be put back before the local failing
  // viewer goes out of scope.
  report::TReportViewer* previous = report::InstallReportViewer(&failing);
  EXPECT_THROW(form->SpeedButton2Click(nullptr), rtl::Exception);
  report::InstallReportViewer(previous);
  EXPECT_EQ(TwinCount(), 0);
  // Browse state shows that no insert or edit was left pending on the twin by the exception.
  EXPECT_EQ(DataModule2->tbl_F_data_tmp->State(), data::dsBrowse);
}

TEST_F(FilmViews, TheTableViewShowsSortOrderCountAndKeepsHiddenColumns) {
  AddThree();
  auto* form = new TForm140(ui::Application);
  ASSERT_EQ(form->DBGrid1->Columns().size(), 38u);
  // Set before the window is shown, so the caption checked below names this index.
  Films().SetIndexName(u"JATEKI");
  Driver.OnWindow(u"Form140", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Label3->Caption(), u"Játék idő");
    EXPECT_EQ(form->Label4->Caption(), u"3");
    form->ColumnItems[1]->UserClick();  // "Eredeti cím" off
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  auto* record = new TForm141(ui::Application);
  // Registered before the second Form140 handler although Form141 opens later, from inside
  // Form140. Handlers are matched by window name, so this order does no harm.
  Driver.OnWindow(u"Form141", [&](ui::TCustomForm&) {
    EXPECT_EQ(record->Label2->Caption(), u"Főszereplő -1");
    // The record window shows the film the table view stands on, since both read the same table.
    EXPECT_EQ(dynamic_cast<ui::TDBEdit*>(record->FieldControls[0])->Text(), Title());
    TTestPlatform::Click(*record->BitBtn1);
  });
  Films().SetIndexName(u"FSZA");
  Driver.OnWindow(u"Form140", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Label3->Caption(), u"Főszereplő -1");
    // The same window object is shown a second time, so the column switched off earlier must still
    // be hidden and its item unchecked.
    EXPECT_FALSE(form->ColumnItems[1]->Checked());
    EXPECT_FALSE(form->DBGrid1->Columns()[1].Visible);
    std::vector<String> shown;
    for (const ui::TColumn& c : form->DBGrid1->VisibleColumns()) shown.push_back(c.FieldName);
    // 38 columns less the hidden one.
    EXPECT_EQ(shown.size(), 37u);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), u"ECIM"), shown.end());
    form->ColumnItems[1]->UserClick();
    EXPECT_TRUE(form->DBGrid1->Columns()[1].Visible);
    TTestPlatform::Click(*form->BitBtn2);  // "Normál": the record view on the same film
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

TEST_F(FilmViews, TheFilterWritesBothViewsCounts) {
  AddThree();
  // This window is created but not shown in this test; its count label must still follow the
  // filter.
  auto* table = new TForm140(ui::Application);
  auto* record = new TForm141(ui::Application);
  auto* filter = new TForm165(ui::Application);
  Driver.OnWindow(u"Form141", [&](ui::TCustomForm&) {
    // Opens the filter window from within the record window, so the Form165 handler below runs
    // nested in this click.
    TTestPlatform::Click(*record->SpeedButton1);
    TTestPlatform::Click(*record->BitBtn1);
  });
  Driver.OnWindow(u"Form165", [&](ui::TCustomForm&) {
    filter->SetRowTexts(0, {u"Játék idő", u">", u"120", u""});
    // SetRowTexts does not go through the controls' focus events here, so the memo is built by an
    // explicit call.
    filter->BuildCondition();
    filter->RadioButton1->SetChecked(true);
    TTestPlatform::Click(*filter->BitBtn2);
    TTestPlatform::Click(*filter->BitBtn1);
  });
  record->ShowModal();
  EXPECT_EQ(Films().Filter(), u"JATEKI > 120");
  // Brazil with 132 minutes is the only film over 120, so both count labels read 1 and the cursor
  // has moved from Alien to it.
  EXPECT_EQ(table->Label4->Caption(), u"1");
  EXPECT_EQ(record->Label4->Caption(), u"1");
  EXPECT_EQ(Title(), u"Brazil");
}

TEST_F(FilmViews, SearchStandsOnTheNearestTitleAndTheCloseBoxRestoresTheIndex) {
  for (const char16_t* title : {u"Abyss", u"Alien", u"Aliens", u"Brazil"}) AddFilm({{u"CIM", title}});
  // An index other than the title's, so that both the switch on opening and the restoring on
  // closing can be seen.
  Films().SetIndexName(u"JATEKI");
  auto* form = new TForm81(ui::Application);
  Driver.OnWindow(u"Form81", [&](ui::TCustomForm& f) {
    EXPECT_EQ(Films().IndexName(), u"CIM");
    TTestPlatform::Type(*form->Edit1, u"Al");
    // Abyss sorts before "Al", so Alien is the first title at or after the typed text.
    EXPECT_EQ(Title(), u"Alien");
    // Typing adds to what is already there: the search text is now "Aliens".
    TTestPlatform::Type(*form->Edit1, u"iens");
    EXPECT_EQ(Title(), u"Aliens");
    // The text becomes "Alienszzz", which sorts after Aliens and before Brazil.
    TTestPlatform::Type(*form->Edit1, u"zzz");
    EXPECT_EQ(Title(), u"Brazil");  // after every title: the last
    f.Close();                      // the title bar's close box
  });
  form->ShowModal();
  EXPECT_EQ(Films().IndexName(), u"JATEKI");
  EXPECT_EQ(form->Edit1->Text(), u"Alienszzz");  // kept for the next opening
}

TEST_F(FilmViews, TheSortOrderWindowSetsTheIndexTheViewsName) {
  AddThree();
  auto* sort = new TForm154(ui::Application);
  auto* view = new TForm140(ui::Application);
  Driver.OnWindow(u"Form154", [&](ui::TCustomForm&) {
    EXPECT_EQ(sort->Label1->Caption(), u"Cím");
    // No index was chosen by the test, and the window starts out on the title order.
    EXPECT_TRUE(sort->RadioButton(u"RadioButton1")->Checked());
    TTestPlatform::Click(*sort->RadioButton(u"RadioButton6"));
    // Selecting a radio button alone is not enough; the index changes with this button, and the
    // label follows.
    TTestPlatform::Click(*sort->BitBtn2);
    EXPECT_EQ(sort->Label1->Caption(), u"Játék idő");
    TTestPlatform::Click(*sort->BitBtn1);
  });
  sort->ShowModal();
  EXPECT_EQ(Films().IndexName(), u"JATEKI");
  Driver.OnWindow(u"Form140", [&](ui::TCustomForm&) {
    // The table view takes its caption from the table's index, so it agrees without being told by
    // the sort window.
    EXPECT_EQ(view->Label3->Caption(), u"Játék idő");
    TTestPlatform::Click(*view->BitBtn1);
  });
  view->ShowModal();
}

// Adds 23 films to the common fixture. Films 08, 16 and 23 get no picture, which leaves 20 for the
// gallery to page through, and each bitmap has a colour of its own.
class Gallery : public FilmViews {
 protected:
  void SetUp() override {
    FilmViews::SetUp();
    for (int i = 1; i <= 23; ++i) {
      std::vector<uint8_t> picture;
      if (i % 8 != 0 && i != 23) picture = ColorBmp(static_cast<ui::TColor>(0x10000 * i));  // 8, 16, 24: none
      // Bytes that are no bitmap still fill the picture field, so this film counts among the 20
      // and takes a slot.
      if (i == 5) picture = {'n', 'o', 't', ' ', 'b', 'm', 'p'};
      // Two-digit numbers make the text order of the titles the same as their numeric order. Film
      // 02 has no director, for the hint without that line.
      AddFilm({{u"CIM", rtl::Format(u"Film %.2d", {i})}, {u"RENDEZ", i == 2 ? u"" : u"Rendező"}}, picture);
    }
    Form = new TForm142(ui::Application);
  }
  void Run(const std::function<void()>& script) {
    Driver.OnWindow(u"Form142", [&](ui::TCustomForm&) {
      script();
      TTestPlatform::Click(*Form->BitBtn1);
    });
    Form->ShowModal();
  }
  // In the order first, previous, next, last, as the expected lists below are written.
  std::vector<bool> Buttons() const {
    return {Form->SpeedButton1->Enabled(), Form->SpeedButton2->Enabled(), Form->SpeedButton3->Enabled(),
            Form->SpeedButton4->Enabled()};
  }
  TForm142* Form = nullptr;
};

TEST_F(Gallery, PagesWalkThePicturesEightAtATime) {
  Run([&] {
    EXPECT_EQ(Form->Label4->Caption(), u"20");
    EXPECT_EQ(Form->Label7->Caption(), u"23");
    EXPECT_EQ(Form->Label8->Caption(), u"Kikapcsolva");
    EXPECT_EQ(Form->Label3->Caption(), u"1 - 8");
    // On the first page there is nothing to go back to, so only the forward pair is enabled.
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(Form->SlotTitles[0], u"Film 01");
    EXPECT_EQ(Form->SlotTitles[7], u"Film 09");  // Film 08 has no picture
    // Without a director the hint starts with the title; with one, as for Film 01, the director's
    // line comes first.
    EXPECT_EQ(Form->Images[1]->Hint(), String(u"Film 02") + SSlotHintTail);
    EXPECT_EQ(Form->Images[0]->Hint(), String(u"Rendező:\r\nFilm 01") + SSlotHintTail);
    // Film 05's picture is not a bitmap: its slot is empty but names the film.
    EXPECT_TRUE(Form->Images[4]->Picture().Graphic() == nullptr || Form->Images[4]->Picture().Bitmap().Empty());
    EXPECT_EQ(Form->SlotTitles[4], u"Film 05");
    EXPECT_FALSE(Form->Images[3]->Picture().Bitmap().Empty());
    TTestPlatform::Click(*Form->SpeedButton3);
    EXPECT_EQ(Form->Label3->Caption(), u"9 - 16");
    // The first page ended with Film 09 as picture 8, so picture 9 is Film 10.
    EXPECT_EQ(Form->SlotTitles[0], u"Film 10");
    TTestPlatform::Click(*Form->SpeedButton3);
    // A full step would give 17 - 24, but there are only 20 pictures; the page is pulled back to
    // start at 20 - 8 + 1 = 13 and stays full.
    EXPECT_EQ(Form->Label3->Caption(), u"13 - 20");
    EXPECT_EQ(Form->SlotTitles[7], u"Film 22");
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false, false}));
    TTestPlatform::Click(*Form->SpeedButton2);
    // Going back subtracts eight from the current start, 13 - 8 = 5, so it does not return to the
    // earlier page 9 - 16.
    EXPECT_EQ(Form->Label3->Caption(), u"5 - 12");
    EXPECT_EQ(Form->SlotTitles[0], u"Film 05");
    // Picture 12 is Film 13, because Film 08 is left out of the numbering.
    EXPECT_EQ(Form->SlotTitles[7], u"Film 13");
    TTestPlatform::Click(*Form->SpeedButton1);
    EXPECT_EQ(Form->Label3->Caption(), u"1 - 8");
    TTestPlatform::Click(*Form->SpeedButton4);
    EXPECT_EQ(Form->Label3->Caption(), u"13 - 20");
  });
}

TEST_F(Gallery, ADoubleClickShowsTheFilmAndClosingRestoresTheIndex) {
  auto* view = new TForm141(ui::Application);
  Films().SetIndexName(u"JATEKI");
  Driver.OnWindow(u"Form141", [&](ui::TCustomForm&) {
    EXPECT_EQ(Title(), u"Film 03");
    // While opened from the gallery the record window can neither move to another film nor change
    // the filter; both controls are enabled again after it closes.
    EXPECT_FALSE(view->DBNavigator1->Enabled());
    EXPECT_FALSE(view->SpeedButton1->Enabled());
    TTestPlatform::Click(*view->BitBtn1);
  });
  Run([&] {
    TTestPlatform::DblClick(*Form->Images[2]);
    EXPECT_EQ(Title(), u"Film 09");  // back on the page's last film
    EXPECT_EQ(Form->Label3->Caption(), u"1 - 8");
  });
  EXPECT_TRUE(view->DBNavigator1->Enabled());
  EXPECT_TRUE(view->SpeedButton1->Enabled());
  EXPECT_EQ(Films().IndexName(), u"JATEKI");
  // The gallery opened first and the record window from within it, once only.
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{u"Form142", u"Form141"}));
}

TEST_F(Gallery, WithoutPicturesEverySlotIsEmpty) {
  // Both films that pass lack a picture, which gives two records but no photos.
  Films().SetFilterText(u"CIM = 'Film 08' Or CIM = 'Film 16'");
  Films().SetFiltered(true);
  Run([&] {
    EXPECT_EQ(Form->Label3->Caption(), u"0 - 0");
    EXPECT_EQ(Form->Label4->Caption(), u"0");
    EXPECT_EQ(Form->Label7->Caption(), u"2");
    EXPECT_EQ(Form->Label8->Caption(), u"Bekapcsolva");
    // With no pictures the back pair is enabled and the forward pair disabled, so the click below
    // reaches an enabled button and must leave the range at 0 - 0.
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false, false}));
    TTestPlatform::DblClick(*Form->Images[0]);  // an empty slot ignores it
    TTestPlatform::Click(*Form->SpeedButton2);
    EXPECT_EQ(Form->Label3->Caption(), u"0 - 0");
  });
}

}  // namespace
}  // namespace films
