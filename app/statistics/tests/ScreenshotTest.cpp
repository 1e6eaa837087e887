// Each kind of statistics window of this library drawn offscreen by the Qt front end with
// figures in it: a film distribution, a duplicate list, a multi-valued distribution, a lending
// distribution and its pie, the lending-day figures, and the lent-film figures and their pie.
// With DOZ_SCREENSHOT_DIR set, each picture is written there as PNG.
#include <cstdlib>

#include "app/statistics/CollectionStats.h"
#include "app/statistics/DistributionStats.h"
#include "app/statistics/DuplicateStats.h"
#include "app/statistics/LendingStats.h"
#include "app/statistics/LentFilmStats.h"
#include "app/statistics/tests/StatTestSupport.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace statistics {
namespace {
using appbase::DataModule2;
using testing::AddRecord;

// Fixture for pictures of real windows. Each test stores records, makes its form, registers a
// handler under the window's name with `Driver.OnWindow`, and only then calls `ShowModal`, which
// holds the test until the window is closed. The handler works on the open window: it grabs and
// checks the picture through `Check`, then clicks `BitBtn1` so that `ShowModal` returns. The two
// pie tests nest a second handler inside the first, because the pie opens while its parent window
// is still up.
class Screenshot : public testing::StatFixture {
 protected:
  // The base goes first, as it opens the data module the tests write to. The Qt application and
  // peer factory must be in place before a test makes a form, so that its controls are drawn by
  // Qt.
  void SetUp() override {
    StatFixture::SetUp();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
  // A substring match within one peer: u"3" is met by any drawn text containing that digit, while
  // a text split over two peers is not found.
  static bool HasText(const ui::qt::TScreenshot& shot, const String& text) {
    for (const ui::qt::TDrawnPeer& peer : shot.Peers)
      if (peer.Text.find(text) != String::npos) return true;
    return false;
  }
  // Grabs the window, checks it is drawn with these texts and saves it.
  static void Check(ui::TCustomForm& form, std::initializer_list<const char16_t*> texts, const char* name) {
    // One grab serves the checks and the PNG, so the saved file shows exactly what was checked.
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_FALSE(shot.IsFlat()) << name;
    // EXPECT rather than ASSERT: each missing text is reported by itself, and the picture is still
    // saved for a look at the failure.
    for (const char16_t* text : texts) EXPECT_TRUE(HasText(shot, text)) << name << ": " << rtl::ToUtf8(text);
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR")) shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + name));
  }
  // Four films by three producers, Mafilm having two. "magyar" is a sound language of three films,
  // counting both HANGA and HANGB. Only Casablanca is lent, so 1 of 4 gives the 25 that the
  // lent-film test looks for. Changing a row changes these expected figures.
  void AddFilms() {
    const struct {
      const char16_t *Title, *Producer, *HangA, *HangB, *Lent;
    } films[] = {{u"Casablanca", u"Warner", u"angol", u"magyar", u"Y"},
                 {u"Aranyember", u"Mafilm", u"magyar", u"", u""},
                 {u"Egri csillagok", u"Mafilm", u"magyar", u"angol", u""},
                 {u"Metropolis", u"Ufa", u"német", u"", u""}};
    // BAR runs 1000, 1500, 2000, 2500, with AR twice and ERT three times as much. The sums are
    // therefore 7000, 14000 and 21000, and Mafilm's BAR comes to 3500.
    int price = 1000;
    for (const auto& f : films) {
      AddRecord(*DataModule2->tbl_F_Data, {{u"CIM", f.Title}, {u"PRODUCER", f.Producer}, {u"HANGA", f.HangA},
                                           {u"HANGB", f.HangB}, {u"KOLCS", f.Lent}, {u"BAR", rtl::IntToStr(price)},
                                           {u"AR", rtl::IntToStr(price * 2)}, {u"ERT", rtl::IntToStr(price * 3)}});
      price += 500;
    }
  }
};

TEST_F(Screenshot, TheProducerDistribution) {
  AddFilms();
  auto* form = new TForm194(ui::Application);
  Driver.OnWindow(u"Form194", [&](ui::TCustomForm&) {
    Check(*form, {u"Film adatokban tárolt producerek száma", u"3", u"Producer", u"Tárolva", u"Besz.-i ár", u"Mafilm",
                  u"Befejezés"},
          "producer-distribution.png");
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

TEST_F(Screenshot, TheTypeDuplicates) {
  // Akció is stored three times and the other two types once, so it is the only duplicated value.
  for (const char16_t* type : {u"Akció", u"Dráma", u"Akció", u"Vígjáték", u"Akció"})
    AddRecord(*DataModule2->tbl_T_torzs, {{u"TIP", type}});
  auto* form = new TForm168(ui::Application);
  Driver.OnWindow(u"Form168", [&](ui::TCustomForm&) {
    Check(*form, {u"Többszörösen tárolt típus rekordok száma", u"Akció", u"Tárolva", u"Befejezés"},
          "type-duplicates.png");
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

TEST_F(Screenshot, TheSoundLanguagesAfterACollection) {
  AddFilms();
  auto* form = new TForm216(ui::Application);
  Driver.OnWindow(u"Form216", [&](ui::TCustomForm&) {
    // The collection has to run before the grab, so that the picture holds its results.
    ui::TTestPlatform::Click(*form->BitBtn2);
    Check(*form, {u"Film adatokban tárolt hangok száma", u"Nyelv", u"Filmek száma", u"magyar", u"Adatgyűjtés"},
          "sound-languages.png");
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

TEST_F(Screenshot, TheLendingTitlesAndTheirPie) {
  // Four lendings of three titles, Casablanca twice: the total is 4, not the number of distinct
  // titles.
  for (const char16_t* title : {u"Casablanca", u"Casablanca", u"Metropolis", u"Aranyember"})
    AddRecord(*DataModule2->tbl_KOA_data, {{u"CIM", title}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}});
  auto* pie = new TForm176(ui::Application);
  auto* form = new TForm174(ui::Application);
  Driver.OnWindow(u"Form174", [&](ui::TCustomForm&) {
    Check(*form, {u"Kölcsönzések száma összesen", u"4", u"Cím", u"Kölcs.-ek száma", u"Casablanca"},
          "lending-titles.png");
    // The pie compares the current row with the whole, so the row is chosen first: Metropolis is 1
    // lending of 4, which leaves two visible slices.
    ASSERT_TRUE(testing::GoToRow(*form->Query1, u"CIM", u"Metropolis"));
    // Registered before the double click below, which opens the pie and comes back only once this
    // handler has closed it.
    Driver.OnWindow(u"Form176", [&](ui::TCustomForm&) {
      const ui::qt::TScreenshot shot = ui::qt::Grab(*pie);
      // Some blue and some red inside the chart's own rectangle show that both slices are painted,
      // wherever they lie.
      EXPECT_GT(shot.ColorShare(shot.Peer(u"Chart1")->Rect, ui::clBlue), 0.0);
      EXPECT_GT(shot.ColorShare(shot.Peer(u"Chart1")->Rect, ui::clRed), 0.0);
      // No texts are asked for, so this only checks that the picture is not flat and saves it.
      Check(*pie, {}, "lending-pie.png");
      pie->Close();
    });
    ui::TTestPlatform::DblClick(*form->DBGrid1);
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

TEST_F(Screenshot, TheLendingDays) {
  // Lent on the 10th and returned on the 13th: 13 - 10 gives the 3 days expected below.
  AddRecord(*DataModule2->tbl_KOA_data,
            {{u"CIM", u"A"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}, {u"VDAT", u"2014.01.13"}});
  // Without VDAT this lending is still open, so it adds to the stored count but has no length in
  // days.
  AddRecord(*DataModule2->tbl_KOA_data, {{u"CIM", u"B"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}});
  auto* form = new TForm173(ui::Application);
  Driver.OnWindow(u"Form173", [&](ui::TCustomForm&) {
    ui::TTestPlatform::Click(*form->BitBtn2);
    Check(*form, {u"Tárolt kölcsönzés adatok száma:", u"Átlagos kölcsönzési idő [nap]:", u"Adatgyűjtés", u"3"},
          "lending-days.png");
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

TEST_F(Screenshot, TheLentFilmsAndTheirPie) {
  AddFilms();
  auto* pie = new TForm222(ui::Application);
  auto* form = new TForm221(ui::Application);
  Driver.OnWindow(u"Form221", [&](ui::TCustomForm&) {
    Check(*form, {u"Kölcsönzött filmek száma:", u"Filmek értéke összesen:", u"25", u"Mennyiség", u"Befejezés"},
          "lent-films.png");
    // The pie's handler must be known before `BitBtn2` opens the pie. The parent is closed last,
    // after the pie is gone.
    Driver.OnWindow(u"Form222", [&](ui::TCustomForm&) {
      Check(*pie, {}, "lent-films-pie.png");
      pie->Close();
    });
    ui::TTestPlatform::Click(*form->BitBtn2);
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

}  // namespace
}  // namespace statistics
