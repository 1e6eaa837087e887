// The lending and invoice windows' context menus and double-clicks, used as a person does on a
// small database: the film shown from the lending, return and lending-delete grids (with its
// picture menu and datasheet), the lending sheet printed on a lending, the disposal log's print,
// the about box's author line; the invoice modify and delete searches' double-click and every
// item of the modify window's item menu; the film display's datasheet with a long description.
#include "app/base/DataModule.h"
#include "app/base/ClassRegistry.h"
#include "app/lending/InvoiceWindows.h"
#include "app/reports/FilmReports.h"
#include "app/shell/tests/user/UserFixture.h"
#include <tuple>
#include <vector>

#include "platform/ui/DBCtrls.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;

int Rows(TUser& user, const String& form, const String& grid) {
  return user.Read<int>([&] { return static_cast<ui::TDBGrid*>(user.Control(form, grid))->RowCount(); });
}

// A report previewed by a click on `button` of `form`, and closed.
void PrintAndClose(TUser& user, const String& form, const String& button) {
  user.Click(form, button);
  EXPECT_FALSE(user.WaitPreview().empty());
  user.ClosePreview();
  user.WaitWindow(form);
}

// Double-clicks the grid's first row, expects the film display, uses it and closes it.
void DoubleClickShowsTheFilm(TUser& user, const String& form, bool withMenuAndPrint) {
  user.DoubleClickCell(form, u"DBGrid1", 0, 0);
  user.WaitWindow(u"Form50");
  EXPECT_EQ(user.Read<String>([] { return DataModule2->tbl_F_Data->FieldByName(u"CIM")->AsString(); }), u"Teszt");
  if (withMenuAndPrint) {
    auto frame = [&] { return static_cast<ui::TDBImage*>(user.Control(u"Form50", u"DBImage1")); };
    user.RightClick(u"Form50", u"DBImage1");
    user.PickPopupItem(u"Kitöltés");
    user.WaitUntil("the picture stretched", [&] { return frame()->Stretch; });
    user.RightClick(u"Form50", u"DBImage1");
    user.PickPopupItem(u"Igazítás középre");
    user.WaitUntil("the picture no longer centred", [&] { return !frame()->Center; });
    PrintAndClose(user, u"Form50", u"SpeedButton2");
  }
  user.Click(u"Form50", u"BitBtn1");
  user.WaitWindow(form);
}

// One record in every table; the film "Teszt" neither lent nor disposed, its lending open.
void FillLendingTables() {
  UserScenario::FillRefusalTables();
  for (auto [table, fields] : {std::pair{DataModule2->tbl_F_Data, std::vector<const char16_t*>{u"KOLCS", u"SELEJT"}},
                               std::pair{DataModule2->tbl_KOA_data, std::vector<const char16_t*>{u"VDAT", u"SELEJT"}}}) {
    table->First();
    table->Edit();
    for (const char16_t* field : fields) table->FieldByName(field)->SetAsString(u"");
    table->Post();
  }
}

TEST_F(UserScenario, TheLendingWindowsDoubleClicksShowTheFilmAndTheirPrintsPreview) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillLendingTables);
    // Lending: the film shown from the grid, then lent with its sheet printed.
    OpenFromMenu(user, u"TForm48");
    DoubleClickShowsTheFilm(user, u"Form48", true);
    user.Click(u"Form48", u"BitBtn3");  // "Kiválaszt"
    user.ChooseComboItem(u"Form48", u"DBLookupComboBox1", u"Teszt");
    Enter(user, u"Form48", u"MaskEdit1", u"20260115", u"2026.01.15");
    user.Click(u"Form48", u"BitBtn2");  // "Tárol"
    user.ExpectBox(u"Kiván kölcsönzési lapot nyomtatni ?", u"Igen");
    EXPECT_FALSE(user.WaitPreview().empty());
    user.ClosePreview();
    user.WaitWindow(u"Form48");
    EXPECT_EQ(user.Read<int>([] { return DataModule2->tbl_KOA_data->RecordCount(); }), 2);
    user.Click(u"Form48", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // Return and lending delete: the lent film shown from the grid.
    for (const char16_t* window : {u"TForm51", u"TForm52"}) {
      SCOPED_TRACE(rtl::ToUtf8(window));
      const String form = OpenFromMenu(user, window);
      DoubleClickShowsTheFilm(user, form, false);
      user.Click(form, u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
    // The disposal log's print.
    OpenFromMenu(user, u"TForm227");
    PrintAndClose(user, u"Form227", u"SpeedButton1");
    user.Click(u"Form227", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The about box's author line opens the author's picture; a click on it closes it.
    OpenFromMenu(user, u"TForm3");
    user.DoubleClick(u"Form3", u"Label2");
    user.WaitWindow(u"Form4");
    user.Click(u"Form4", u"Image1");
    user.WaitWindow(u"Form3");
    user.CloseWindow(u"Form3");
    user.WaitWindow(u"Form1");
  });
}

// The film shown from the return window prints its datasheet with the film's whole description,
// wrapped at the datasheet's full width as the record view prints it, not cut into the lines
// the window's narrow memo box shows (those would overrun the datasheet's box and be lost).
TEST_F(UserScenario, TheFilmDisplaysDatasheetPrintsTheWholeDescription) {
  String description;
  for (int i = 1; i <= 40; ++i) description += (i > 1 ? u" " : u"") + rtl::Format(u"Mondat%d a film történetéből.", {i});
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([&] {
      FillLendingTables();
      DataModule2->tbl_F_Data->First();
      DataModule2->tbl_F_Data->Edit();
      DataModule2->tbl_F_Data->FieldByName(u"LEIRAS")->SetAsString(description);
      DataModule2->tbl_F_Data->Post();
    });
    OpenFromMenu(user, u"TForm51");
    user.DoubleClickCell(u"Form51", u"DBGrid1", 0, 0);
    user.WaitWindow(u"Form50");
    user.Click(u"Form50", u"SpeedButton2");  // "Ny"
    EXPECT_FALSE(user.WaitPreview().empty());
    // The datasheet's description box, laid out from the record the print made.
    const report::TPageItem box = user.Read<report::TPageItem>([] {
      auto* sheet = appbase::Find<reports::TFilmReport>(u"TQuickReport40");
      for (const report::TReportPage& page : sheet->Prepare().Pages)
        for (const report::TPageItem& item : page.Items)
          if (item.Name == u"QRDBRichText1") return item;
      return report::TPageItem{};
    });
    String printed;
    for (const String& line : box.Lines) printed += (printed.empty() ? u"" : u" ") + line;
    EXPECT_EQ(printed, description);
    EXPECT_GT(box.Lines.size(), 1u);
    for (size_t i = 0; i + 1 < box.Lines.size(); ++i) EXPECT_GT(box.Lines[i].size(), 60u) << rtl::ToUtf8(box.Lines[i]);
    user.ClosePreview();
    user.WaitWindow(u"Form50");
    user.Click(u"Form50", u"BitBtn1");
    user.WaitWindow(u"Form51");
    user.Click(u"Form51", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, TheInvoiceSearchesDoubleClickAndTheModifyWindowsItemMenu) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      Add(*DataModule2->tbl_SZALL_torzs, {{u"SZALL", u"Videoland Kft."}, {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}});
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Casablanca"}, {u"BAR", u"1000"}});
      Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Videoland Kft."}, {u"SZLASZ", u"SZ-1"}, {u"FIZMOD", u"Készpénz"},
                                     {u"SUMNETT", u"1300"}, {u"SUMAFA", u"351"}, {u"SUMBR", u"1651"}});
      int number = 0;
      for (auto [name, quantity, price] : {std::tuple{u"DVD lemez", 1, 1000}, std::tuple{u"Tok", 2, 150}}) {
        const int net = quantity * price, vat = net * 27 / 100;
        Add(*DataModule2->tbl_Szamla_tet,
            {{u"SZALL", u"Videoland Kft."}, {u"SZLASZ", u"SZ-1"}, {u"TETSZ", rtl::IntToStr(++number)},
             {u"MEGNEV", name}, {u"MENNY", rtl::IntToStr(quantity)}, {u"EGYSAR", rtl::IntToStr(price)},
             {u"NETTAR", rtl::IntToStr(net)}, {u"AFASZ", u"27"}, {u"AFA", rtl::IntToStr(vat)},
             {u"BRAR", rtl::IntToStr(net + vat)}});
      }
    });
    // The modify search's double-click opens the invoice with its two items.
    OpenFromMenu(user, u"TForm55");
    user.DoubleClickCell(u"Form55", u"DBGrid1", 0, 0);
    user.WaitWindow(u"Form56");
    user.WaitUntil("the two items", [&] { return Rows(user, u"Form56", u"DBGrid1") == 2; });
    auto window = [&] { return static_cast<lending::TInvoiceForm*>(user.Form(u"Form56")); };
    // "Módosítás" puts the item into the entry fields; the quantity changed is stored.
    user.ClickCell(u"Form56", u"DBGrid1", 0, 2);
    user.RightClickCell(u"Form56", u"DBGrid1", 0, 2);
    user.PickPopupItem(u"Módosítás");
    user.WaitUntil("the item in the entry fields", [&] { return window()->ItemName->Text() == u"DVD lemez"; });
    EXPECT_FALSE(user.Read<bool>([&] { return window()->DBGrid1->Enabled(); }));
    const String quantity = user.Read<String>([&] { return window()->AmountEdits[0]->Name(); });
    const String note = user.Read<String>([&] { return window()->ItemNote->Name(); });
    user.Click(u"Form56", quantity);
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Key(Qt::Key_Delete);
    Enter(user, u"Form56", quantity, u"3");
    user.Click(u"Form56", note);
    user.Click(u"Form56", u"BitBtn4");  // "Tárolás"
    user.WaitUntil("the item's new quantity", [&] {
      components::TDozTable& work = *DataModule2->tbl_Szamla_tet_tmp;
      return work.Locate(u"TETSZ", data::Variant(1), {}) && work.FieldByName(u"MENNY")->AsInteger() == 3;
    });
    EXPECT_TRUE(user.Read<bool>([&] { return window()->DBGrid1->Enabled(); }));
    // "Film (ek)-hez társítás" links the first item to the film.
    user.ClickCell(u"Form56", u"DBGrid1", 0, 2);
    user.RightClickCell(u"Form56", u"DBGrid1", 0, 2);
    user.PickPopupItem(u"Film (ek)-hez társítás");
    user.WaitWindow(u"Form54");
    user.ChooseComboItem(u"Form54", u"DBLookupComboBox1", u"Casablanca");
    user.Click(u"Form54", u"BitBtn2");
    user.WaitUntil("the film linked", [&] { return user.Control(u"Form54", u"Label2")->Caption() == u"1"; });
    user.Click(u"Form54", u"BitBtn1");
    user.WaitWindow(u"Form56");
    // "Törlés" of the second item asks and deletes it.
    user.ClickCell(u"Form56", u"DBGrid1", 1, 2);
    user.RightClickCell(u"Form56", u"DBGrid1", 1, 2);
    user.PickPopupItem(u"Törlés");
    user.ExpectBox(u"Biztosan törli a kijelölt tételt és a hozzá társított film adatokat (tétel szám: 2) ?", u"Igen");
    user.WaitUntil("one item left", [&] { return Rows(user, u"Form56", u"DBGrid1") == 1; });
    user.Click(u"Form56", u"BitBtn1");
    user.WaitWindow(u"Form55");
    user.Click(u"Form55", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The delete search's double-click opens the invoice to delete; it is closed unchanged.
    OpenFromMenu(user, u"TForm57");
    user.DoubleClickCell(u"Form57", u"DBGrid1", 0, 0);
    user.WaitWindow(u"Form58");
    EXPECT_EQ(rtl::ToUtf8(user.Read<String>([&] { return static_cast<ui::TEdit*>(user.Control(u"Form58", u"Edit1"))->Text(); })),
              "Videoland Kft.");
    user.Click(u"Form58", u"BitBtn1");
    user.WaitWindow(u"Form57");
    user.Click(u"Form57", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

}  // namespace
}  // namespace shell::testing
