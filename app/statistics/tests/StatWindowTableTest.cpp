// Every statistics window of this library, made from the library's class table, against one
// table of what the main window and the user rely on: each window's caption, fixed labels and
// buttons (caption and hint), and the one query component `Query1` on "DozDatabase1" of each
// window that reads through SQL.
#include "app/statistics/StatisticsClasses.h"
#include "app/statistics/tests/StatTestSupport.h"
#include "platform/ui/Buttons.h"

namespace statistics {
namespace {
using rtl::String;

// One expectation about one window or one of its controls. The first test walks these rows, finds
// the window by `Class` and the control by `Control`, and compares the texts exactly. The fixture
// has made all windows beforehand, and none is shown, so the rows describe the windows as they
// stand right after construction.
struct TRow {
  // The class name as registered in the class table, with its leading T; it is also the key by
  // which the made window is found again.
  const char16_t* Class;
  const char16_t* Control;  // empty: the window itself
  // A null pointer means the caption is not compared, as for the grids. An empty string would be
  // compared and would demand an empty caption.
  const char16_t* Caption;
  // Compared for control rows only; in a window's own row it is not read. An empty string demands
  // that the control has no hint.
  const char16_t* Hint;
};

// Each row stands alone and looks up its own window, so the order is free. Every window has a row
// for its own caption, but only chosen controls are listed. Spaces count: the leading blank of the
// window captions and the padding in front of "Ár" or "Érték" on the buttons of TForm221 are part
// of the expected text. The "0" labels hold because no records are stored and no collection has
// run. In the grid hints the text on both sides of the bar is compared.
const TRow kRows[] = {
    {u"TForm168", u"", u" Többszörösen tárolt adatok /Típus törzs/:", u""},
    {u"TForm169", u"", u" Többszörösen tárolt adatok /Extra törzs/:", u""},
    {u"TForm170", u"", u" Többszörösen tárolt adatok /Média törzs/:", u""},
    {u"TForm171", u"", u" Többszörösen tárolt adatok /Hangformátum törzs/:", u""},
    {u"TForm172", u"", u" Többszörösen tárolt adatok /Videoformátum törzs/:", u""},
    {u"TForm168", u"Label1", u"Többszörösen tárolt típus rekordok száma", u""},
    {u"TForm172", u"Label1", u"Többszörösen tárolt videoformátum rekordok száma", u""},
    {u"TForm168", u"Label2", u"0", u""},
    {u"TForm168", u"BitBtn1", u"Befejezés", u"Befejezés !"},
    {u"TForm173", u"", u" Kölcsönzési napok átlaga:", u""},
    {u"TForm173", u"Label1", u"Tárolt kölcsönzés adatok száma:", u""},
    {u"TForm173", u"Label2", u"Nyitott kölcsönzés adatok száma:", u""},
    {u"TForm173", u"Label3", u"Lezárult kölcsönzés adatok száma:", u""},
    {u"TForm173", u"Label4", u"Legkisebb kölcsönzési idő [nap]:", u""},
    {u"TForm173", u"Label5", u"Legnagyobb kölcsönzési idő [nap]:", u""},
    {u"TForm173", u"Label6", u"Átlagos kölcsönzési idő [nap]:", u""},
    {u"TForm173", u"Label12", u"0", u""},
    {u"TForm173", u"BitBtn2", u"Adatgyűjtés", u"Adatgyűjtés és elemzés !"},
    {u"TForm173", u"BitBtn1", u"Befejezés", u"Befejezés !"},
    {u"TForm174", u"", u" Kölcsönzés adatok megoszlása /Film címe szerint/:", u""},
    {u"TForm174", u"Label1", u"Kölcsönzések száma összesen", u""},
    {u"TForm174", u"Label2", u"0", u""},
    {u"TForm174", u"DBGrid1", nullptr,
     u"Dupla click: Cím az egészhez viszonyítva|Dupla click: Cím az egészhez viszonyítva !"},
    {u"TForm174", u"BitBtn1", u"Befejezés", u"Befejezés !"},
    {u"TForm175", u"", u" Kölcsönzés adatok megoszlása /Kölcsönző személy szerint/:", u""},
    {u"TForm175", u"Label1", u"Kölcsönzések száma összesen", u""},
    {u"TForm176", u"", u"Form176", u""},
    {u"TForm177", u"", u" Számla adatok megoszlása /Szállító szerint/:", u""},
    {u"TForm177", u"Label1", u"Számla adatokban tárolt szállítók száma", u""},
    {u"TForm177", u"DBGrid1", nullptr,
     u"Dupla click: Szállító az egészhez viszonyítva|Dupla click: Szállító az egészhez viszonyítva !"},
    {u"TForm179", u"", u" Számla adatok megoszlása /Fizetés módja szerint/:", u""},
    {u"TForm179", u"Label1", u"Számla adatokban tárolt fizetési módok száma", u""},
    {u"TForm179", u"DBGrid1", nullptr,
     u"Dupla click: Fizetési mód az egészhez viszonyítva|Dupla click: Fizetési mód az egészhez viszonyítva !"},
    {u"TForm180", u"", u" Számla adatok megoszlása /Kereskedő azonosító szerint/:", u""},
    {u"TForm180", u"Label1", u"Számla adatokban tárolt kereskedő azonosítók száma", u""},
    {u"TForm180", u"DBGrid1", nullptr,
     u"Dupla click: Kereskedő az egészhez viszonyítva|Dupla click: Kereskedő az egészhez viszonyítva !"},
    {u"TForm180", u"BitBtn1", u"Befejezés", u"Befejezés !"},
    {u"TForm194", u"", u" Film adatok megoszlása /Producer szerint/:", u""},
    {u"TForm194", u"Label1", u"Film adatokban tárolt producerek száma", u""},
    {u"TForm194", u"DBGrid1", nullptr,
     u"Dupla click: Producer az egészhez viszonyítva|Dupla click: Producer az egészhez viszonyítva !"},
    {u"TForm195", u"", u" Film adatok megoszlása /Rendező szerint/:", u""},
    {u"TForm196", u"", u" Film adatok megoszlása /Játék idő szerint/:", u""},
    {u"TForm197", u"", u" Film adatok megoszlása /Kiadás éve szerint/:", u""},
    {u"TForm198", u"", u" Film adatok megoszlása /Típus szerint/:", u""},
    {u"TForm199", u"", u" Film adatok megoszlása /Zeneszerző szerint/:", u""},
    {u"TForm200", u"", u" Film adatok megoszlása /Kiadó szerint/:", u""},
    {u"TForm201", u"", u" Film adatok megoszlása /Magyar kiadó szerint/:", u""},
    {u"TForm202", u"", u" Film adatok megoszlása /Képarány szerint/:", u""},
    {u"TForm203", u"", u" Film adatok megoszlása /Média típus szerint/:", u""},
    {u"TForm204", u"", u" Film adatok megoszlása /Video formátum szerint/:", u""},
    {u"TForm205", u"", u" Film adatok megoszlása /Hang formátum szerint/:", u""},
    {u"TForm206", u"", u" Film adatok megoszlása /Szállító szerint/:", u""},
    {u"TForm207", u"", u" Film adatok megoszlása /Megtalálhatóság szerint/:", u""},
    {u"TForm207", u"Label1", u"Film adatokban tárolt megtalálhatósági típusok száma", u""},
    {u"TForm207", u"DBGrid1", nullptr,
     u"Dupla click: Megtalálhatóság az egészhez viszonyítva|Dupla click: Megtalálhatóság az egészhez viszonyítva !"},
    {u"TForm207", u"BitBtn1", u"Befejezés", u"Befejezés !"},
    {u"TForm216", u"", u" Film adatok megoszlása /Hang szerint/:", u""},
    {u"TForm217", u"", u" Film adatok megoszlása /Felirat szerint/:", u""},
    {u"TForm218", u"", u" Film adatok megoszlása /Díjak szerint/:", u""},
    {u"TForm219", u"", u" Film adatok megoszlása /Extrák szerint/:", u""},
    {u"TForm220", u"", u" Film adatok megoszlása /Szereplők szerint/:", u""},
    {u"TForm220", u"Label1", u"Film adatokban tárolt szereplők száma", u""},
    {u"TForm220", u"BitBtn2", u"Adatgyűjtés", u"Szükséges adatok kigyűjtése, a statisztika elkészítése !"},
    {u"TForm220", u"BitBtn1", u"Befejezés", u"Befejezés !"},
    {u"TForm221", u"", u" Kölcsönzött filmek adatai:", u""},
    {u"TForm221", u"Label1", u"Kölcsönzött filmek száma:", u""},
    {u"TForm221", u"Label13", u"Kölcsönzött filmek besz.-i ára:", u""},
    {u"TForm221", u"Label2", u"Kölcsönzött filmek ára:", u""},
    {u"TForm221", u"Label15", u"Kölcsönzött filmek értéke:", u""},
    {u"TForm221", u"Label3", u"Filmek száma összesen:", u""},
    {u"TForm221", u"Label17", u"Filmek besz.-i ára összesen:", u""},
    {u"TForm221", u"Label4", u"Filmek ára összesen:", u""},
    {u"TForm221", u"Label19", u"Filmek értéke összesen:", u""},
    {u"TForm221", u"Label5", u"Kölcsönzött filmek mennyiségének aránya [%]:", u""},
    {u"TForm221", u"Label21", u"Kölcsönzött filmek besz.-i árának aránya [%]:", u""},
    {u"TForm221", u"Label6", u"Kölcsönzött filmek árának aránya [%]:", u""},
    {u"TForm221", u"Label23", u"Kölcsönzött filmek értékének aránya (%):", u""},
    {u"TForm221", u"Label24", u"0", u""},
    {u"TForm221", u"BitBtn2", u"Mennyiség", u"Kölcsönzött filmek mennyiségének viszonyítása az összes mennyiséghez !"},
    {u"TForm221", u"BitBtn3", u"   Besz.-i ár",
     u"Kölcsönzött filmek besz.-i árának viszonyítása az összes besz.-i árhoz !"},
    {u"TForm221", u"BitBtn4", u"              Ár", u"Kölcsönzött filmek árának viszonyítása az összes árhoz !"},
    {u"TForm221", u"BitBtn5", u"          Érték", u"Kölcsönzött filmek értékének viszonyítása az összes értékhez !"},
    {u"TForm221", u"BitBtn1", u"Befejezés", u"Befejezés !"},
    {u"TForm222", u"", u"Form222", u""},
};

// Makes one instance of every class in the library's table before each test. The tests keep no
// pointers from here; they find the windows again by class name.
class StatWindowTable : public testing::StatFixture {
 protected:
  // The base class runs first, so the data module is open on its new database before any window is
  // made.
  void SetUp() override {
    StatFixture::SetUp();
    for (const appbase::TClassEntry& e : StatisticsClasses()) {
      // Made by name through the class table instead of by a direct constructor call, so an entry
      // whose name cannot be resolved fails here. `ui::Application` is passed as the owner.
      rtl::TComponent* made = appbase::MakeFromTables({StatisticsClasses()}, e.ClassName, ui::Application);
      // A fatal failure in SetUp keeps googletest from running the test body, so the tests do not
      // go on with windows missing.
      ASSERT_NE(made, nullptr);
    }
  }
};

// Walks the rows in two branches: a window's own row checks the form and moves on, any other row
// checks a control of that form.
TEST_F(StatWindowTable, EveryControlFromOneTable) {
  for (const TRow& row : kRows) {
    // Names the row in a failure message, as in "TForm168.Label1"; a window's own row reads
    // "TForm168." with nothing after the dot.
    const std::string what = rtl::ToUtf8(row.Class) + "." + rtl::ToUtf8(row.Control);
    auto* form = appbase::Find<appbase::TAppForm>(row.Class);
    // Guards the uses of `form` below. It ends the whole test, so rows after a missing window are
    // not checked.
    ASSERT_NE(form, nullptr) << what;
    if (String(row.Control).empty()) {
      EXPECT_EQ(form->Caption(), row.Caption) << what;
      // Border style and position are the same for all windows, so they are checked here and have
      // no column in the table.
      EXPECT_EQ(form->BorderStyle, ui::bsSingle) << what;
      EXPECT_EQ(form->Position, ui::poScreenCenter) << what;
      continue;
    }
    // The cast gives null both when no component has this name and when the component found is not
    // a visual control; the check below catches either case before the pointer is used.
    auto* control = dynamic_cast<ui::TControl*>(form->FindComponent(row.Control));
    ASSERT_NE(control, nullptr) << what;
    // Tests the pointer, not the text: only rows with nullptr skip the caption, and their hint is
    // still compared.
    if (row.Caption) {
      EXPECT_EQ(control->Caption(), row.Caption) << what;
    }
    EXPECT_EQ(control->Hint(), row.Hint) << what;
  }
}

// The windows of the duplicate lists, the lending statistics, the value distributions, the
// multi-valued distributions and the lent-film figures.
const char16_t* const kWindows[] = {
    u"TForm168", u"TForm169", u"TForm170", u"TForm171", u"TForm172", u"TForm173", u"TForm174", u"TForm175",
    u"TForm176", u"TForm177", u"TForm179", u"TForm180", u"TForm194", u"TForm195", u"TForm196", u"TForm197",
    u"TForm198", u"TForm199", u"TForm200", u"TForm201", u"TForm202", u"TForm203", u"TForm204", u"TForm205",
    u"TForm206", u"TForm207", u"TForm216", u"TForm217", u"TForm218", u"TForm219", u"TForm220", u"TForm221",
    u"TForm222"};

// Counts the query components of each listed window and checks their name and database. The list
// is written out by hand, so a new window class is covered only once it is added to `kWindows`.
TEST_F(StatWindowTable, EachWindowOverSqlHoldsOneQueryOnTheDatabase) {
  int windows = 0;
  for (const char16_t* className : kWindows) {
    auto* form = appbase::Find<appbase::TAppForm>(className);
    ASSERT_NE(form, nullptr);
    int queries = 0;
    // Goes through all components the form owns, visual or not, since a query has no place among
    // the controls on screen. Only TDozQuery objects count; other datasets are passed over.
    for (int i = 0; i < form->ComponentCount(); ++i)
      if (auto* query = dynamic_cast<components::TDozQuery*>(form->Components(i))) {
        ++queries;
        // Checked for every query found, so a surplus one is reported by its name as well as by
        // the count below.
        EXPECT_EQ(query->Name(), u"Query1");
        EXPECT_EQ(query->DatabaseName(), u"DozDatabase1");
      }
    // Turned into a String so that the comparisons below compare the text and not the addresses of
    // two literals.
    const String name = className;
    // The lending-day figures and the two pie windows hold no query. For them a count of 0 is
    // demanded, not just tolerated, so giving one of them a query means changing this line and the
    // total below.
    const bool withoutSql = name == u"TForm173" || name == u"TForm176" || name == u"TForm222";
    EXPECT_EQ(queries, withoutSql ? 0 : 1) << rtl::ToUtf8(name);
    if (!withoutSql) ++windows;
  }
  // 33 windows are listed and 3 of them work without SQL, which leaves 30. The fixed total makes
  // the test fail when a window is dropped from the list or entered twice, which the checks inside
  // the loop would not notice.
  EXPECT_EQ(windows, 30);
}

}  // namespace
}  // namespace statistics
