// What the main window relies on of the duplicate, distribution, lending, multi-valued and
// lent-film statistics windows, on the started program: each command shows the built window
// with its caption and the start-up directory current, the windows over SQL holding one query
// Query1 on "DozDatabase1"; a collection there fills Stat_tmp of the program's database and a
// double click on a distribution reaches the pie.
#include "app/shell/tests/StartupFixture.h"
#include "app/statistics/CollectionStats.h"
#include "app/statistics/DistributionStats.h"
#include "app/statistics/PieWindow.h"
#include "components/DozQuery.h"
#include "components/DozTable.h"

namespace shell::testing {
namespace {
using components::TDozTable;
using ui::TTestPlatform;

// Starts every test with the program already running: the base set-up comes first, then Start()
// creates the objects, and ShowMain() opens the tables that the tests add records to.
class StatisticsServices : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    Start();
    ShowMain();
  }
  // Adds one record to an open table. Every value is given as text and converted by its field, so
  // a date is written like "2014.01.10"; fields not named get no value here. Post() has to come
  // last, since it is what stores the appended record.
  static void Add(TDozTable& table, std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
};

TEST_F(StatisticsServices, TheCommandsShowTheBuiltWindowsWithTheStartDirectoryCurrent) {
  // One record goes into each table the commands work on, so that no command stops at an empty
  // table with a message box. The last check of the test, that no box came up, depends on these
  // records.
  Add(*DataModule2->tbl_F_Data, {{u"CIM", u"A1"}, {u"PRODUCER", u"P1"}, {u"HANGA", u"angol"}});
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"A1"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}});
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Szállító Kft."}, {u"SZLASZ", u"1"}});
  Add(*DataModule2->tbl_T_torzs, {{u"TIP", u"Akció"}});
  Add(*DataModule2->tbl_Extr_torzs, {{u"EXTRA", u"Előzetes"}});
  Add(*DataModule2->tbl_MEDIA_torzs, {{u"MEDIA", u"DVD"}});
  Add(*DataModule2->tbl_Hangf_torzs, {{u"HANGF", u"Dolby"}});
  Add(*DataModule2->tbl_Videof_torzs, {{u"VIDEOF", u"PAL"}});
  // Each row gives the name of a menu item, the class of the window it opens and the window's
  // exact caption, which begins with a blank. A new statistics window is covered by adding its
  // row, together with a record if it reads a table not filled above.
  const struct {
    const char16_t *Item, *Class, *Caption;
  } commands[] = {
      {u"pus3", u"TForm168", u" Többszörösen tárolt adatok /Típus törzs/:"},
      {u"Extra3", u"TForm169", u" Többszörösen tárolt adatok /Extra törzs/:"},
      {u"Mdia3", u"TForm170", u" Többszörösen tárolt adatok /Média törzs/:"},
      {u"Hangformtum3", u"TForm171", u" Többszörösen tárolt adatok /Hangformátum törzs/:"},
      {u"Videoformtum3", u"TForm172", u" Többszörösen tárolt adatok /Videoformátum törzs/:"},
      {u"Napokszma1", u"TForm173", u" Kölcsönzési napok átlaga:"},
      {u"Cm3", u"TForm174", u" Kölcsönzés adatok megoszlása /Film címe szerint/:"},
      {u"Klcsnzszemly2", u"TForm175", u" Kölcsönzés adatok megoszlása /Kölcsönző személy szerint/:"},
      {u"Szllt7", u"TForm177", u" Számla adatok megoszlása /Szállító szerint/:"},
      {u"Fizetsmdja1", u"TForm179", u" Számla adatok megoszlása /Fizetés módja szerint/:"},
      {u"Kereskedazonost1", u"TForm180", u" Számla adatok megoszlása /Kereskedő azonosító szerint/:"},
      {u"Producer5", u"TForm194", u" Film adatok megoszlása /Producer szerint/:"},
      {u"Rendez6", u"TForm195", u" Film adatok megoszlása /Rendező szerint/:"},
      {u"Jtkid1", u"TForm196", u" Film adatok megoszlása /Játék idő szerint/:"},
      {u"Kiadsve1", u"TForm197", u" Film adatok megoszlása /Kiadás éve szerint/:"},
      {u"pus4", u"TForm198", u" Film adatok megoszlása /Típus szerint/:"},
      {u"Zeneszerz6", u"TForm199", u" Film adatok megoszlása /Zeneszerző szerint/:"},
      {u"Kiad6", u"TForm200", u" Film adatok megoszlása /Kiadó szerint/:"},
      {u"Magyarkiad6", u"TForm201", u" Film adatok megoszlása /Magyar kiadó szerint/:"},
      {u"Kparny1", u"TForm202", u" Film adatok megoszlása /Képarány szerint/:"},
      {u"Mdia4", u"TForm203", u" Film adatok megoszlása /Média típus szerint/:"},
      {u"Videoformtum4", u"TForm204", u" Film adatok megoszlása /Video formátum szerint/:"},
      {u"Hangformtum4", u"TForm205", u" Film adatok megoszlása /Hang formátum szerint/:"},
      {u"Szllt8", u"TForm206", u" Film adatok megoszlása /Szállító szerint/:"},
      {u"Megtallhat1", u"TForm207", u" Film adatok megoszlása /Megtalálhatóság szerint/:"},
      {u"Hang1", u"TForm216", u" Film adatok megoszlása /Hang szerint/:"},
      {u"Felirat1", u"TForm217", u" Film adatok megoszlása /Felirat szerint/:"},
      {u"Djak1", u"TForm218", u" Film adatok megoszlása /Díjak szerint/:"},
      {u"Extra4", u"TForm219", u" Film adatok megoszlása /Extrák szerint/:"},
      {u"Szerepl6", u"TForm220", u" Film adatok megoszlása /Szereplők szerint/:"},
      {u"Klcsnzve1", u"TForm221", u" Kölcsönzött filmek adatai:"},
  };
  for (const auto& c : commands) {
    const std::string what = rtl::ToUtf8(c.Item);
    // The checks inside the handler run only if the window appears. Without this flag a menu item
    // that opens nothing would pass unnoticed.
    bool shown = false;
    // Handlers are registered under the window's name, which is the class name without its first
    // letter: "TForm168" becomes "Form168".
    Driver.OnWindow(String(c.Class).substr(1), [&](ui::TCustomForm& form) {
      EXPECT_EQ(form.Caption(), c.Caption) << what;
      EXPECT_EQ(CurrentDirectory(), Form1->v_prdir) << what;
      // The cast gives null both when there is no component Query1 and when it is of another type,
      // so one check covers the two cases.
      auto* query = dynamic_cast<components::TDozQuery*>(form.FindComponent(u"Query1"));
      // The window of the average lending days is the one in the list that has no Query1.
      if (String(c.Class) == u"TForm173") {
        EXPECT_EQ(query, nullptr) << what;
      } else {
        ASSERT_NE(query, nullptr) << what;
        EXPECT_EQ(query->DatabaseName(), u"DozDatabase1") << what;
      }
      shown = true;
      // Closing the window here lets the click return, so the next command starts from the main
      // window again.
      form.Close();
    });
    Form1->MenuItem(c.Item)->Click();
    EXPECT_TRUE(shown) << what;
  }
  EXPECT_TRUE(Driver.Boxes().empty());
}

TEST_F(StatisticsServices, ACollectionFillsTheProgramsScratchTableAndADoubleClickReachesThePie) {
  // The two films hold three filled sound fields, "angol" and "német" in the first and "angol" in
  // the second. This gives the three rows expected in Stat_tmp below, where a repeated language
  // keeps a row of its own.
  Add(*DataModule2->tbl_F_Data, {{u"CIM", u"A1"}, {u"PRODUCER", u"P1"}, {u"HANGA", u"angol"}, {u"HANGB", u"német"}});
  Add(*DataModule2->tbl_F_Data, {{u"CIM", u"A2"}, {u"PRODUCER", u"P2"}, {u"HANGA", u"angol"}});
  // The windows exist since the start, so they are looked up by class name rather than built. The
  // typed reference gives access to the buttons and labels, which the handler's plain form
  // parameter does not offer.
  auto& sound = *appbase::Find<statistics::TCollectionForm>(u"TForm216");
  Driver.OnWindow(u"Form216", [&](ui::TCustomForm& form) {
    TTestPlatform::Click(*sound.BitBtn2);
    EXPECT_EQ(sound.Label2->Caption(), u"2");
    form.Close();
  });
  Form1->MenuItem(u"Hang1")->Click();
  // Read after the window has closed and through the data module's own table, which shows that the
  // collection wrote to the program's database and that the rows stay there.
  EXPECT_EQ(DataModule2->tbl_STAT_tmp->RecordCount(), 3);

  auto& producers = *appbase::Find<statistics::TDistributionForm>(u"TForm194");
  auto& pie = *appbase::Find<statistics::TForm178>(u"TForm178");
  Driver.OnWindow(u"Form194", [&](ui::TCustomForm& form) {
    // Registered inside the outer handler and before the double click, because the pie opens while
    // the double click is being handled. The pie closes first, then the distribution window under
    // it.
    Driver.OnWindow(u"Form178", [&](ui::TCustomForm& p) {
      EXPECT_EQ(pie.Label1->Caption(), u"Producer:");
      // The two films have different producers, so the chosen one has 1 of 2, which is 50 percent.
      EXPECT_EQ(pie.Label6->Caption(), u"50");
      p.Close();
    });
    TTestPlatform::DblClick(*producers.DBGrid1);
    form.Close();
  });
  Form1->MenuItem(u"Producer5")->Click();
  EXPECT_TRUE(Driver.Boxes().empty());
}

}  // namespace
}  // namespace shell::testing
