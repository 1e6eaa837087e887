// What the main window and the data module rely on of the lending, invoice and disposal
// windows, on the started program: the windows its commands show and their captions, the
// lending delete window's v_lzva, the disposal aftercare's v_sez, the person button "KSZ" of
// the lending window and the supplier button "SL" of the invoice windows, and the lending list.
#include "app/lending/DisposalAftercare.h"
#include "app/lending/InvoiceWindows.h"
#include "app/lending/LendingWindows.h"
#include "app/shell/tests/StartupFixture.h"
#include "components/DozTable.h"
#include "platform/report/QuickRep.h"

namespace shell::testing {
namespace {
using components::TDozTable;
using ui::TTestPlatform;

// Appends and posts one row, setting each value as a string, numbers included. Fields not listed
// are not assigned here.
void Add(TDozTable& table, std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
  table.Append();
  for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
  table.Post();
}

// Base of the lending tests, which reach windows by class name and lists through the recorded
// previews.
class LendingServices : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    Start();
    ShowMain();
    // The recorded previews outlive a single call, so they are emptied here; otherwise the size
    // checks could count pages from an earlier test.
    report::RecordedPreviews().clear();
  }
  // Finds a built window by class name. A wrong name or type throws with the name in the message
  // instead of leading to a null dereference.
  template <class T>
  static T& Window(const char16_t* className) {
    T* window = appbase::Find<T>(className);
    if (!window) throw std::logic_error("no window " + rtl::ToUtf8(className));
    return *window;
  }
};

TEST_F(LendingServices, TheCommandsShowTheBuiltWindowsWithTheirCaptions) {
  Add(*DataModule2->tbl_F_Data, {{u"CIM", u"A1"}, {u"KOLCS", u""}, {u"SELEJT", u""}});
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"A1"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}});
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Videoland"}, {u"SZLASZ", u"S-1"}});
  struct TCommand {
    const char16_t* Item;
    const char16_t* Class;
    const char16_t* Caption;
  };
  const TCommand commands[] = {
      {u"Klcsnzs2", u"TForm48", u" Kölcsönzött film adatainak felvétele:"},
      {u"Visszavtel1", u"TForm51", u" Visszavett film adatainak felvétele:"},
      {u"rls10", u"TForm52", u" Kölcsönzés adatok törlése:"},
      {u"Felvtel10", u"TForm53", u" Számla adatok felvétele:"},
      {u"Mdosts10", u"TForm55", u" Számla keresése módosításhoz:"},
      {u"rls11", u"TForm57", u" Számla keresése törléshez:"},
      {u"Vgrehajts1", u"TForm223", u" Selejtezési eljárás:"},
      {u"Jelltfilmektrlse1", u"TForm225", u" Selejtezettként jelölt filmek törlése:"},
      {u"Jellsvisszavonsa1", u"TForm226", u" Selejtezett jelölés eltávolítása a filmekről:"},
      {u"Selejtezsinapl1", u"TForm227", u" Selejtezési napló:"},
  };
  for (const TCommand& c : commands) {
    const std::string what = rtl::ToUtf8(c.Item);
    // Stays empty if the window is never shown, so the comparison after the click also catches a
    // command that opens nothing.
    String caption;
    Driver.OnWindow(String(c.Class).substr(1), [&](ui::TCustomForm& form) {
      caption = form.Caption();
      form.Close();
    });
    Form1->MenuItem(c.Item)->Click();
    EXPECT_EQ(caption, c.Caption) << what;
  }
}

// The row has an empty VDAT, which makes it an open lending. The delete must end in the refusal
// box, with the row still in the table.
TEST_F(LendingServices, TheLendingDeleteWindowsFlagStopsTheDataModulesDelete) {
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"A1"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}, {u"VDAT", u""}});
  auto& window = Window<lending::TForm52>(u"TForm52");
  // The flag is looked up by class and field name, so it must resolve to the window's own member
  // and not to a copy.
  bool* flag = appbase::FormFlag(u"TForm52", u"v_lzva");
  ASSERT_EQ(flag, &window.v_lzva);
  // Starting from false makes the check in the handler prove that showing the window sets the
  // flag.
  window.v_lzva = false;
  Driver.OnWindow(u"Form52", [&](ui::TCustomForm& form) {
    EXPECT_TRUE(*flag) << "set when shown";
    EXPECT_EQ(ui::Screen->ActiveForm(), &form);
    // Queued before the delete click, because the refusal box comes up during that click.
    Driver.AnswerBox(ui::IDOK);
    window.DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_TRUE(*flag) << "the data module gives it back after refusing";
    form.Close();
  });
  Form1->MenuItem(u"rls10")->Click();
  EXPECT_EQ(Driver.Boxes().back().Text, u"Nyitott kölcsönzés adat nem törölhető (előbb zárja le) !!!");
  EXPECT_EQ(PassingCount(*DataModule2->tbl_KOA_data), 1);
}

// Runs each window with v_sez starting false and true, records the flag at every film write, and
// checks that the starting value is back afterwards.
TEST_F(LendingServices, TheAftercareRunsSetVSezWhileTheyWorkAndGiveItBack) {
  EXPECT_TRUE(DataModule2->v_sez) << "the main window's first show sets it";
  TDozTable& films = *DataModule2->tbl_F_Data;
  // Lifts the filter first so that the loop reaches both films, then marks each one with Y in
  // SELEJT.
  auto flagBoth = [&] {
    films.SetFiltered(false);
    for (films.First(); !films.Eof(); films.Next()) {
      films.Edit();
      films.FieldByName(u"SELEJT")->SetAsString(u"Y");
      films.Post();
    }
  };
  Add(films, {{u"CIM", u"A1"}});
  Add(films, {{u"CIM", u"A2"}});
  struct TStep {
    const char16_t* Class;
    bool Before;
    bool Flagged;  // films to work on
  };
  // The order matters. TForm226 runs twice, with the films marked afresh before each run; TForm225
  // then deletes both, so the last step finds none left and meets the message box instead.
  const TStep steps[] = {{u"TForm226", false, true}, {u"TForm226", true, true}, {u"TForm225", false, true},
                         {u"TForm225", true, false}};
  for (const TStep& step : steps) {
    const std::string what = rtl::ToUtf8(step.Class) + (step.Before ? " from true" : " from false");
    if (step.Flagged) flagBoth();
    auto& window = Window<lending::TAftercareForm>(step.Class);
    DataModule2->v_sez = step.Before;
    std::vector<bool> during;
    // Hooked up after flagBoth, so its posts are not recorded. From here each post or delete by
    // the window adds the current v_sez to the list.
    films.AfterPost = [&](data::TDataSet*) { during.push_back(DataModule2->v_sez); };
    films.AfterDelete = [&](data::TDataSet*) { during.push_back(DataModule2->v_sez); };
    // Only the step without films brings up a box, and its answer must be waiting before the
    // window is shown.
    if (!step.Flagged) Driver.AnswerBox(ui::IDOK);
    Driver.OnWindow(String(step.Class).substr(1), [&](ui::TCustomForm& form) {
      TTestPlatform::Click(*window.BitBtn2);
      form.Close();
    });
    window.ShowModal();
    // The handlers hold a reference to the list of this pass, which ends with the pass; left in
    // place, the next flagBoth would post into a dead object.
    films.AfterPost = nullptr;
    films.AfterDelete = nullptr;
    EXPECT_EQ(DataModule2->v_sez, step.Before) << what;
    // Two films worked on give two entries, both true; the step without films gives an empty list,
    // so nothing was written.
    EXPECT_EQ(during, std::vector<bool>(step.Flagged ? 2 : 0, true)) << what;
  }
  // The deletion asked nothing: the films went by code while v_sez was set.
  films.SetFiltered(false);
  EXPECT_EQ(PassingCount(films), 0);
  for (const auto& box : Driver.Boxes()) EXPECT_NE(box.Text, appbase::SConfirmDelete);
  // This last box comes from the fourth step, where the third had already deleted both films.
  EXPECT_EQ(Driver.Boxes().back().Text, u"Nincsenek selejtezettként megjelölt filmek !!!");
}

// The buttons must open the add windows from within the lending and invoice windows, and the
// lookups beside them must list from the data module's sources.
TEST_F(LendingServices, KszAndSlShowTheRegistryAddWindowsOverTheLookups) {
  auto& lend = Window<lending::TForm48>(u"TForm48");
  EXPECT_EQ(lend.Button1->Caption(), u"KSZ");
  EXPECT_EQ(lend.DBLookupComboBox1->ListSource(), DataModule2->dsr_KOSZ_torzs);
  EXPECT_EQ(lend.DBLookupComboBox1->KeyField, u"NEV");
  EXPECT_EQ(lend.DBLookupComboBox1->ListField, u"NEV");
  Add(*DataModule2->tbl_F_Data, {{u"CIM", u"A1"}, {u"KOLCS", u""}, {u"SELEJT", u""}});
  Driver.OnWindow(u"Form48", [&](ui::TCustomForm& form) {
    TTestPlatform::Click(*lend.Button1);
    form.Close();
  });
  // Form30 opens while the Form48 handler is still running its click, so both handlers are
  // registered before the command.
  Driver.OnWindow(u"Form30", [](ui::TCustomForm& form) {
    EXPECT_EQ(form.Caption(), u" Személy adatok felvétele:");
    form.Close();
  });
  Form1->MenuItem(u"Klcsnzs2")->Click();
  // Both invoice windows are shown directly, not by a command, and each must lead to the same
  // Form34.
  for (const char16_t* className : {u"TForm53", u"TForm56"}) {
    auto& invoice = Window<lending::TInvoiceForm>(className);
    EXPECT_EQ(invoice.SpeedButton1->Caption(), u"SL");
    EXPECT_EQ(invoice.DBLookupComboBox1->ListSource(), DataModule2->dsr_SZALL_torzs);
    EXPECT_EQ(invoice.DBLookupComboBox1->KeyField, u"SZALL");
    Driver.OnWindow(String(className).substr(1), [&](ui::TCustomForm& form) {
      TTestPlatform::Click(*invoice.SpeedButton1);
      form.Close();
    });
    Driver.OnWindow(u"Form34", [](ui::TCustomForm& form) {
      EXPECT_EQ(form.Caption(), u" Szállító adatok felvétele:");
      form.Close();
    });
    invoice.ShowModal();
  }
}

// The same command is clicked twice: on the empty table it gives a box and no preview, and after
// one row is added exactly one preview.
TEST_F(LendingServices, TheLendingListRefusesAnEmptyTableAndPreviewsTheLayout) {
  Driver.AnswerBox(ui::IDOK);
  Form1->MenuItem(u"Listzs16")->Click();
  EXPECT_EQ(Driver.Boxes().back().Text, u"Üres a kölcsönzés adatbázis !!!");
  EXPECT_EQ(Driver.Boxes().back().Caption, u"Kölcsönzés adatok listázása:");
  EXPECT_TRUE(report::RecordedPreviews().empty());
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"A1"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}});
  Form1->MenuItem(u"Listzs16")->Click();
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  // The items are searched in any position on the first page, so this checks that the title and
  // the film are printed, not where.
  bool title = false, film = false;
  for (const report::TPageItem& item : report::RecordedPreviews()[0].Pages.at(0).Items) {
    title = title || item.Text == u"Kölcsönzés adatok listája";
    film = film || item.Text == u"A1";
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(film);
}

// Items belong to an invoice by SZALL and SZLASZ, and a film to an item by TETSZ as well. S-1 is
// added first but must print second, which shows that the index sets the order and not the entry.
TEST_F(LendingServices, TheInvoiceListsPrintEachInvoiceWithItsOwnItemsAndLinks) {
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Videoland"}, {u"SZLASZ", u"S-1"}, {u"SUMBR", u"100"}});
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Mozi"}, {u"SZLASZ", u"M-2"}, {u"SUMBR", u"200"}});
  Add(*DataModule2->tbl_Szamla_tet, {{u"SZALL", u"Videoland"}, {u"SZLASZ", u"S-1"}, {u"TETSZ", u"1"}, {u"MEGNEV", u"DVD"}});
  Add(*DataModule2->tbl_Szamla_tet, {{u"SZALL", u"Mozi"}, {u"SZLASZ", u"M-2"}, {u"TETSZ", u"1"}, {u"MEGNEV", u"Tok"}});
  Add(*DataModule2->tbl_Szamla_tet_ftars, {{u"SZALL", u"Mozi"}, {u"SZLASZ", u"M-2"}, {u"TETSZ", u"1"}, {u"TFILM", u"A1"}});
  for (const char16_t* item : {u"Egyszer6", u"Kzp3", u"eljes6"}) {
    const std::string what = rtl::ToUtf8(item);
    // Cleared for each command, so that a size of 1 means this command made one preview.
    report::RecordedPreviews().clear();
    Form1->MenuItem(item)->Click();
    ASSERT_EQ(report::RecordedPreviews().size(), 1u) << what;
    // The invoice numbers, descriptions and films in printing order (index SZLASZ: M-2 first).
    std::vector<String> printed;
    for (const report::TPageItem& p : report::RecordedPreviews()[0].Pages.at(0).Items)
      for (const char16_t* text : {u"M-2", u"S-1", u"DVD", u"Tok", u"A1"})
        if (p.Text == text) printed.push_back(p.Text);
    // The three lists go one level deeper each time: invoices, then their items, then the films of
    // the items. A1 hangs on Tok of M-2, so it follows Tok, and nothing follows DVD.
    const std::vector<String> expected = String(item) == u"Egyszer6" ? std::vector<String>{u"M-2", u"S-1"}
                                         : String(item) == u"Kzp3"   ? std::vector<String>{u"M-2", u"Tok", u"S-1", u"DVD"}
                                                                     : std::vector<String>{u"M-2", u"Tok", u"A1", u"S-1", u"DVD"};
    EXPECT_EQ(printed, expected) << what;
    // The flag and the film filter must be off after each list, or the next command in the loop
    // would start with what the last one left behind.
    EXPECT_FALSE(DataModule2->v_qr150) << what;
    EXPECT_FALSE(DataModule2->tbl_Szamla_tet_ftars->Filtered()) << what;
  }
}

}  // namespace
}  // namespace shell::testing
