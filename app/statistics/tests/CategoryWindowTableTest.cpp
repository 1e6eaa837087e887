// The category windows from one table: every input window's caption, panels, row labels, masks,
// tab order and its one query on "DozDatabase1"; every result window's caption, labels, buttons
// and grid; the bar chart's design. Then the input window, the result window and both charts
// drawn offscreen (with DOZ_SCREENSHOT_DIR set, written there as PNG).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/statistics/BarChartWindow.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/CategoryStatsResults.h"
#include "app/statistics/PieWindow.h"
#include "app/statistics/StatisticsClasses.h"
#include "components/DozQuery.h"
#include "components/DozTable.h"
#include "platform/data/DataSource.h"
#include "platform/runtime/Format.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace statistics {
namespace {
using appbase::DataModule2;

// One input window as the program shows it. There is no column for date or amount windows: the
// test reads that from the caption.
struct TInputRow {
  const char16_t* Class;
  const char16_t* Caption;
  const char16_t* Result;
};
// The six invoice windows come first, then the four film windows. In each row the result class
// carries the number after that of its input class, so a slip in pairing the two is easy to spot.
const TInputRow kInputs[] = {
    {u"TForm181", u" Dátumkategóriák megadása:", u"TForm182"},
    {u"TForm184", u" Dátumkategóriák megadása:", u"TForm185"},
    {u"TForm186", u" Dátumkategóriák megadása:", u"TForm187"},
    {u"TForm188", u" Összegkategóriák megadása:", u"TForm189"},
    {u"TForm190", u" Összegkategóriák megadása:", u"TForm191"},
    {u"TForm192", u" Összegkategóriák megadása:", u"TForm193"},
    {u"TForm208", u" Dátumkategóriák megadása:", u"TForm209"},
    {u"TForm210", u" Összegkategóriák megadása:", u"TForm211"},
    {u"TForm212", u" Összegkategóriák megadása:", u"TForm213"},
    {u"TForm214", u" Összegkategóriák megadása:", u"TForm215"},
};

// One result window. Columns packs the whole grid into one string, so that a wrong field, title,
// alignment or order shows up in a single comparison.
struct TResultRow {
  const char16_t* Class;
  const char16_t* Caption;
  const char16_t* Label1;
  const char16_t* Columns;  // field=title, "^" after a centred one
  const char16_t* Hint;
};
// The text on both sides of the bar belongs to the hint and is compared as a whole. kD goes with
// the date windows and kO with the rest, including TForm215, whose column is otherwise titled
// Értékkategória.
constexpr char16_t kD[] =
    u"Dupla click: Dátumkategória az egészhez viszonyítva|Dupla click: Dátumkategória az egészhez viszonyítva !";
constexpr char16_t kO[] =
    u"Dupla click: Összegkategória az egészhez viszonyítva|Dupla click: Összegkategória az egészhez viszonyítva !";
// The field names are the same five in each row, as all the grids read Stat_tmp. Only the titles
// differ: BAR, AR and ERT read as net, VAT and gross for invoices and as purchase price, price and
// value for films.
const TResultRow kResults[] = {
    {u"TForm182", u" Számla adatok megoszlása /Számla kelte dátumkategóriák szerint/:",
     u"Dátumkategóriák szerint tárolt számlák száma",
     u"SZOV=Dátumkategória,TAR=Tárolva^,BAR=Nettó összesen^,AR=ÁFA összesen^,ERT=Bruttó összesen^", kD},
    {u"TForm185", u" Számla adatok megoszlása /Teljesítés kelte dátumkategóriák szerint/:",
     u"Dátumkategóriák szerint tárolt számlák száma",
     u"SZOV=Dátumkategória,TAR=Tárolva^,BAR=Nettó összesen^,AR=ÁFA összesen^,ERT=Bruttó összesen^", kD},
    {u"TForm187", u" Számla adatok megoszlása /Fizetési határidő dátumkategóriák szerint/:",
     u"Dátumkategóriák szerint tárolt számlák száma",
     u"SZOV=Dátumkategória,TAR=Tárolva^,BAR=Nettó összesen^,AR=ÁFA összesen^,ERT=Bruttó összesen^", kD},
    {u"TForm189", u" Számla adatok megoszlása /Nettó végösszegkategóriák szerint/:",
     u"Összegkategóriák szerint tárolt számlák száma",
     u"SZOV=Összegkategória,TAR=Tárolva^,BAR=Nettó összesen^,AR=ÁFA összesen^,ERT=Bruttó összesen^", kO},
    {u"TForm191", u" Számla adatok megoszlása /Áfa végösszegkategóriák szerint/:",
     u"Összegkategóriák szerint tárolt számlák száma",
     u"SZOV=Összegkategória,TAR=Tárolva^,BAR=Nettó összesen^,AR=ÁFA összesen^,ERT=Bruttó összesen^", kO},
    {u"TForm193", u" Számla adatok megoszlása /Bruttó végösszegkategóriák szerint/:",
     u"Összegkategóriák szerint tárolt számlák száma",
     u"SZOV=Összegkategória,TAR=Tárolva^,BAR=Nettó összesen^,AR=ÁFA összesen^,ERT=Bruttó összesen^", kO},
    {u"TForm209", u" Film adatok megoszlása /Tárolás dátuma dátumkategóriák szerint/:",
     u"Dátumkategóriák szerint tárolt filmek száma",
     u"SZOV=Dátumkategória,TAR=Tárolva^,BAR=Besz.-i ár^,AR=Ár^,ERT=Érték^", kD},
    {u"TForm211", u" Film adatok megoszlása /Besz.-i ár összegkategóriák szerint/:",
     u"Összegkategóriák szerint tárolt filmek száma",
     u"SZOV=Összegkategória,TAR=Tárolva^,BAR=Besz.-i ár^,AR=Ár^,ERT=Érték^", kO},
    {u"TForm213", u" Film adatok megoszlása /Ár összegkategóriák szerint/:",
     u"Összegkategóriák szerint tárolt filmek száma",
     u"SZOV=Összegkategória,TAR=Tárolva^,BAR=Besz.-i ár^,AR=Ár^,ERT=Érték^", kO},
    {u"TForm215", u" Film adatok megoszlása /Érték kategóriák szerint/:",
     u"Értékkategóriák szerint tárolt filmek száma",
     u"SZOV=Értékkategória,TAR=Tárolva^,BAR=Besz.-i ár^,AR=Ár^,ERT=Érték^", kO},
};

// Checks the windows as they are made, with no records added and no run started, so what is
// compared is their design and not the outcome of a calculation.
class CategoryWindowTable : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    for (const appbase::TClassEntry& entry : StatisticsClasses()) entry.Make(ui::Application);
  }
  template <class T>
  static T& Window(const char16_t* className) {
    T* form = appbase::Find<T>(className);
    EXPECT_NE(form, nullptr) << rtl::ToUtf8(className);
    return *form;
  }
};

TEST_F(CategoryWindowTable, EveryInputWindowShowsItsControlsAndHoldsOneQueryOnTheDatabase) {
  for (const TInputRow& row : kInputs) {
    const std::string what = rtl::ToUtf8(row.Class);
    auto& form = Window<TCategoryInputForm>(row.Class);
    // Decides which mask and which blank text to expect. The search is case-sensitive and relies
    // on the caption containing "Dátum" with a capital D, as the date rows of kInputs do.
    const bool date = String(row.Caption).find(u"Dátum") != String::npos;
    EXPECT_EQ(form.Caption(), row.Caption) << what;
    EXPECT_EQ(form.Name(), String(row.Class).substr(1)) << what;
    // Wrapping one side in String makes this a comparison of texts. Two bare character pointers
    // would be compared by address.
    EXPECT_EQ(form.Member().ResultClass, String(row.Result)) << what;
    EXPECT_EQ(form.BorderStyle, ui::bsSingle) << what;
    EXPECT_EQ(form.Position, ui::poScreenCenter) << what;
    EXPECT_EQ(form.BitBtn1->Caption(), u"Befejezés") << what;
    EXPECT_EQ(form.BitBtn2->Caption(), u"Elkészít") << what;
    EXPECT_EQ(form.BitBtn1->Parent(), form.Panel1) << what;
    for (int k = 0; k < 5; ++k) {
      // The first five labels number the rows, "1." to "5.", and the next five are the dashes
      // between the low and high edits. Label k + 5 therefore belongs to the same row as label k.
      EXPECT_EQ(form.Labels[static_cast<size_t>(k)]->Caption(), rtl::IntToStr(k + 1) + u".") << what;
      EXPECT_EQ(form.Labels[static_cast<size_t>(k)]->Name(), u"Label" + rtl::IntToStr(k + 1)) << what;
      EXPECT_EQ(form.Labels[static_cast<size_t>(k + 5)]->Caption(), u"-") << what;
    }
    for (int i = 0; i < 10; ++i) {
      const ui::TMaskEdit& edit = *form.MaskEdits[static_cast<size_t>(i)];
      EXPECT_EQ(edit.Name(), u"MaskEdit" + rtl::IntToStr(i + 1)) << what;
      EXPECT_EQ(edit.Parent(), form.Panel2) << what;
      EXPECT_EQ(edit.EditMask(), date ? u"####.##.##;1; " : u"999999999;1; ") << what;
      // The tab order equals the index, so the focus goes from a row's low bound to its high bound
      // and then to the next row. Names count from 1, so MaskEdits[0] is "MaskEdit1".
      EXPECT_EQ(edit.TabOrder(), i) << what;
    }
    // Exactly one query, Query1 on "DozDatabase1", read through DataSource1.
    int queries = 0;
    // Walks everything the form owns instead of looking at Query1 alone, since only this way would
    // a second query on the form be noticed.
    for (int i = 0; i < form.ComponentCount(); ++i)
      if (auto* query = dynamic_cast<components::TDozQuery*>(form.Components(i))) {
        ++queries;
        EXPECT_EQ(query->Name(), u"Query1") << what;
        EXPECT_EQ(query->DatabaseName(), u"DozDatabase1") << what;
        EXPECT_TRUE(query->RequestLive) << what;
        EXPECT_FALSE(query->UniDirectional) << what;
      }
    EXPECT_EQ(queries, 1) << what;
    EXPECT_EQ(form.DataSource1->DataSet(), form.Query1) << what;
    // Shown, the edits read blank; Enter moves on in tab order.
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
      // A blank masked edit is not an empty string: the date mask keeps its dots, giving ten
      // characters, and the amount mask gives nine spaces. Code that tests for "no input" has to
      // allow for this.
      EXPECT_EQ(form.MaskEdits[0]->Text(), date ? u"    .  .  " : u"         ") << what;
      ui::TTestPlatform::Focus(*form.MaskEdits[0]);
      ui::TTestPlatform::PressEnter(*form.MaskEdits[0]);
      EXPECT_TRUE(form.MaskEdits[1]->Focused()) << what;
      // The script has to close the window itself, or ShowModal below would not return.
      form.Close();
    });
    form.ShowModal();
  }
}

TEST_F(CategoryWindowTable, EveryResultWindowShowsItsTextsAndItsGridOnStatTmp) {
  for (const TResultRow& row : kResults) {
    const std::string what = rtl::ToUtf8(row.Class);
    auto& form = Window<TCategoryResultForm>(row.Class);
    EXPECT_EQ(form.Caption(), row.Caption) << what;
    EXPECT_EQ(form.Label1->Caption(), row.Label1) << what;
    EXPECT_EQ(form.Label2->Caption(), u"0") << what;
    EXPECT_EQ(form.BitBtn2->Caption(), u"Diagram") << what;
    EXPECT_EQ(form.BitBtn2->Hint(), u"Diagram készítése az adatokról !") << what;
    EXPECT_EQ(form.BitBtn1->Caption(), u"Befejezés") << what;
    EXPECT_EQ(form.BitBtn1->Hint(), u"Befejezés !") << what;
    EXPECT_EQ(form.DBGrid1->Hint(), row.Hint) << what;
    EXPECT_TRUE(form.DBGrid1->ReadOnly) << what;
    // All result windows share the one source on the data module, so whatever Stat_tmp holds
    // appears in each of them. That is why a run replaces the rows before it opens its result
    // window.
    EXPECT_EQ(form.DBGrid1->DataSource(), DataModule2->dsr_Stat_tmp) << what;
    String columns;
    std::vector<int> widths;
    // Builds the same notation as TResultRow::Columns from the live grid, for example
    // "SZOV=Dátumkategória,TAR=Tárolva^". Only visible columns take part, so a hidden one would
    // show up as missing.
    for (const ui::TColumn& c : form.DBGrid1->VisibleColumns()) {
      columns += (columns.empty() ? u"" : u",") + c.FieldName + u"=" + c.Title +
                 (c.Alignment == data::taCenter ? u"^" : u"");
      widths.push_back(c.Width);
    }
    EXPECT_EQ(columns, row.Columns) << what;
    EXPECT_EQ(widths, (std::vector<int>{160, 65, 95, 95, 95})) << what;
  }
}

TEST_F(CategoryWindowTable, TheBarChartIsDesignedAsGiven) {
  auto& f = Window<TForm183>(u"TForm183");
  // This design caption is a placeholder in effect: openers replace it with their own, and while
  // it stands the diagram recognises no opener and leaves its bars alone.
  EXPECT_EQ(f.Caption(), u" Számla adatok megoszlása /Dátumkategóriák szerint/ - Diagram:");
  // Listed in the order of appearance, which is not the order of the numbers: Button3 stands
  // before Button2. The loop below relies on this order when it compares positions.
  const std::tuple<ui::TControl*, const char16_t*, const char16_t*> buttons[] = {
      {f.Button1, u"Előfordulás", u"Tárolt mennyiség szerint !"},
      {f.Button3, u"Besz.-i ár", u"Besz.-i ár szerint !"},
      {f.Button2, u"Ár", u"Ár szerint !"},
      {f.Button4, u"Érték", u"Érték szerint !"},
      {f.BitBtn1, u"Befejezés", u"Befejezés !"}};
  // Starts below zero so that a first button placed at the very left edge, at 0, still passes the
  // strict comparison.
  int left = -1;
  for (const auto& [button, caption, hint] : buttons) {
    EXPECT_EQ(button->Caption(), caption);
    EXPECT_EQ(button->Hint(), hint);
    EXPECT_GT(button->Left(), left) << rtl::ToUtf8(caption);  // left to right in this order
    left = button->Left();
  }
  EXPECT_FALSE(f.Chart1->Legend.Visible);
  EXPECT_TRUE(f.Chart1->Title().Bold);
  EXPECT_TRUE(f.Chart1->View3D);
  EXPECT_EQ(f.Chart1->Chart3DPercent, 35);
  EXPECT_FALSE(f.Chart1->AllowZoom);
  EXPECT_EQ(f.Chart1->Series(), f.Series1);
  EXPECT_EQ(f.Series1->Kind(), chart::skBar);
  EXPECT_TRUE(f.Series1->Marks.Visible);
}

// Adds real drawing to the window tests, so that texts and bars are checked on the rendered
// picture and not only in the controls' properties.
class CategoryScreenshot : public CategoryWindowTable {
 protected:
  void SetUp() override {
    CategoryWindowTable::SetUp();
    // Qt needs its application object before any widget exists, so it is ensured before the
    // factory that supplies the Qt peers is set. Both must be in place before a test shows its
    // first window.
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
  // Grabs the shown form, checks it is not flat and holds `texts`, and saves it.
  static ui::qt::TScreenshot Shoot(ui::TCustomForm& f, const std::vector<const char16_t*>& texts) {
    const std::string what = rtl::ToUtf8(f.Name());
    ui::qt::TScreenshot shot = ui::qt::Grab(f);
    EXPECT_FALSE(shot.IsFlat()) << what;
    // A text counts as found if it is part of what a drawn peer holds, or if it is the exact title
    // of a visible column in a grid that was drawn. Failures are collected with EXPECT, so one run
    // names all the missing texts.
    for (const char16_t* text : texts) {
      bool found = false;
      for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text.find(text) != String::npos;
      for (int i = 0; i < f.ComponentCount(); ++i)
        if (auto* grid = dynamic_cast<ui::TDBGrid*>(f.Components(i)); grid && shot.Peer(grid->Name()))
          for (const ui::TColumn& column : grid->VisibleColumns()) found = found || column.Title == text;
      EXPECT_TRUE(found) << what << ": " << rtl::ToUtf8(text);
    }
    // Without the variable nothing is written and the checks run just the same. The file is named
    // after the form in lower case, such as form188.png, so a second shot of the same form
    // replaces the first.
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + rtl::ToUtf8(rtl::LowerCase(f.Name())) + ".png"));
    return shot;
  }
};

TEST_F(CategoryScreenshot, TheInputAndResultWindowsAndTheBarChartAreDrawnWithTheirTexts) {
  // Only the amounts matter here, since the window used sorts invoices by SUMNETT; dates are left
  // out. 600 and 800 fall into 500 - 999, 1200 and 4999 into 1000 - 4999, and 5000 into neither.
  for (const auto& [net, afa] : {std::pair{600, 150}, {800, 200}, {1200, 300}, {4999, 1250}, {5000, 1250}}) {
    components::TDozTable& invoices = *DataModule2->tbl_Szamla;
    invoices.Append();
    invoices.FieldByName(u"SZLASZ")->SetAsString(u"SZ-" + rtl::IntToStr(net));
    invoices.FieldByName(u"SUMNETT")->SetAsInteger(net);
    invoices.FieldByName(u"SUMAFA")->SetAsInteger(afa);
    invoices.FieldByName(u"SUMBR")->SetAsInteger(net + afa);
    invoices.Post();
  }
  auto& input = Window<TCategoryInputForm>(u"TForm188");
  auto& result = Window<TCategoryResultForm>(u"TForm189");
  auto& diagram = Window<TForm183>(u"TForm183");
  int shots = 0;
  // The three windows open inside one another, so their scripts are nested: each registers the
  // next one just before the click that opens it, and closes its own window when that click has
  // returned.
  Driver.OnWindow(u"Form188", [&](ui::TCustomForm& f) {
    ui::TTestPlatform::Type(*input.MaskEdits[0], u"500");
    ui::TTestPlatform::Type(*input.MaskEdits[1], u"999");
    ui::TTestPlatform::Type(*input.MaskEdits[2], u"1000");
    ui::TTestPlatform::Type(*input.MaskEdits[3], u"4999");
    Shoot(f, {u"Befejezés", u"Elkészít", u"1.", u"5.", u"500", u"4999"});
    ++shots;
    Driver.OnWindow(u"Form189", [&](ui::TCustomForm& r) {
      // "6199" is the net sum 1200 + 4999, so the picture is shown to hold calculated figures as
      // well as fixed texts.
      const ui::qt::TScreenshot shot =
          Shoot(r, {u"Összegkategóriák szerint tárolt számlák száma", u"Diagram", u"Befejezés", u"Összegkategória",
                    u"Tárolva", u"Nettó összesen", u"ÁFA összesen", u"Bruttó összesen", u"1000 - 4999",
                    u"500 - 999", u"6199"});
      // The grid's two rows, the 1000 category first.
      const ui::qt::TDrawnPeer* grid = shot.Peer(u"DBGrid1");
      ASSERT_NE(grid, nullptr);
      // The grid's text holds its rows in drawing order, so the smaller position belongs to the
      // upper row. "1000" stands above "500" because Stat_tmp is ordered as text.
      EXPECT_LT(grid->Text.find(u"1000 - 4999"), grid->Text.find(u"500 - 999"));
      ++shots;
      Driver.OnWindow(u"Form183", [&](ui::TCustomForm& d) {
        // Switches from the record counts to the net totals, which is the measure named in the
        // title expected below.
        ui::TTestPlatform::Click(*diagram.Button3);
        const ui::qt::TScreenshot bars =
            Shoot(d, {u"Előfordulás", u"Nettó összesen", u"Áfa összesen", u"Bruttó összesen", u"Befejezés",
                      u"Nettó végösszeg kategória szerinti megoszlás /Nettó végösszeg/"});
        const ui::qt::TDrawnPeer* chart = bars.Peer(u"Chart1");
        ASSERT_NE(chart, nullptr);
        // More than one percent of the chart's area must be close to the bars' red. This shows
        // that bars were really painted, which the title and the button texts could not prove.
        EXPECT_GT(bars.ColorShare(chart->Rect, ui::clRed, 40), 0.01);
        ++shots;
        d.Close();
      });
      ui::TTestPlatform::Click(*result.BitBtn2);
      r.Close();
    });
    ui::TTestPlatform::Click(*input.BitBtn2);
    f.Close();
  });
  input.ShowModal();
  // Counts the pictures taken in the nested scripts. Fewer than three would mean that a window did
  // not open and its checks were skipped.
  EXPECT_EQ(shots, 3);
}

}  // namespace
}  // namespace statistics
