// The browse windows' context menus and double-clicks, used as a person does on a small database
// (one record in every table): each column item of every tabular view and of the invoice table
// view hides its column; a double-click on the found record of every search dialog (and of the
// address transfer) shows its record view, which prints its card (previewed and closed) and
// opens its e-mail and web fields with a double-click.
#include "app/base/DataModule.h"
#include "app/masterdata/BrowseWindows.h"
#include "app/shell/tests/user/UserFixture.h"
#include "platform/os/OsShell.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;

// The records the set-up adds: one in every table, an invoice item and its film link.
void FillBrowseTables() {
  UserScenario::FillRefusalTables();
  UserScenario::Add(*DataModule2->tbl_Szamla_tet,
                    {{u"SZALL", u"Teszt"}, {u"SZLASZ", u"Teszt"}, {u"TETSZ", u"1"}, {u"MEGNEV", u"Teszt"}});
  UserScenario::Add(*DataModule2->tbl_Szamla_tet_ftars,
                    {{u"SZALL", u"Teszt"}, {u"SZLASZ", u"Teszt"}, {u"TETSZ", u"1"}, {u"TFILM", u"Teszt"}});
}

using TabularHalf = UserScenarioHalves;

TEST_P(TabularHalf, EveryColumnItemOfTheTabularViewsHidesItsColumn) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillBrowseTables);
    for (const masterdata::TTabularMember& member : Half(masterdata::TabularMembers())) {
      if (member.MenuItems.empty()) continue;  // the list views have no menu
      SCOPED_TRACE(rtl::ToUtf8(member.ClassName));
      const String form = OpenFromMenu(user, member.ClassName);
      EveryColumnItemHidesItsColumn(user, form, u"DBGrid1");
      user.Click(form, u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
    if (GetParam() == 1) {
      // The invoice table view: the invoices' and the items' menus.
      user.PickMenu(u"Form1", MenuPathTo(u"ttekintsTblzatos2"));
      user.WaitWindow(u"Form148");
      EveryColumnItemHidesItsColumn(user, u"Form148", u"DBGrid1");
      EveryColumnItemHidesItsColumn(user, u"Form148", u"DBGrid2");
      user.Click(u"Form148", u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
  });
}

// In a shown record view: its card previewed and closed (once per view), its e-mail and web
// fields double-clicked, then the view closed.
void UseRecordView(TUser& user, const String& view, std::set<String>& printed, os::TRecordingShell& shell) {
  user.WaitWindow(view);
  if (printed.insert(view).second) {
    user.Click(view, u"SpeedButton2");
    EXPECT_FALSE(user.WaitPreview().empty());
    user.ClosePreview();
    user.WaitWindow(view);
  }
  const auto* member = user.Read<const masterdata::TRecordViewMember*>([&]() -> const masterdata::TRecordViewMember* {
    auto* window = dynamic_cast<masterdata::TRecordViewWindow*>(user.Form(view));
    return window ? &window->Member() : nullptr;
  });
  for (auto [number, target] : {std::pair{member ? member->MailEdit : 0, u"mailto:Teszt"},
                                std::pair{member ? member->WebEdit : 0, u"Teszt"}}) {
    if (number == 0) continue;
    const size_t before = user.Read<size_t>([&] { return shell.Starts.size(); });
    user.DoubleClick(view, u"DBEdit" + rtl::IntToStr(number));
    user.WaitUntil("the shell asked to open " + rtl::ToUtf8(target), [&] { return shell.Starts.size() > before; });
    EXPECT_EQ(rtl::ToUtf8(user.Read<String>([&] { return shell.Starts.back().Arguments.back(); })), rtl::ToUtf8(target));
  }
  user.Click(view, u"BitBtn1");
}

using SearchHalf = UserScenarioHalves;

TEST_P(SearchHalf, EverySearchDialogsDoubleClickShowsTheRecordViewWhichPrintsAndLinks) {
  os::TShellRecorder shell;
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillBrowseTables);
    std::set<String> printed;
    for (const masterdata::TSearchMember& member : Half(masterdata::SearchMembers())) {
      SCOPED_TRACE(rtl::ToUtf8(member.ClassName));
      const String form = OpenFromMenu(user, member.ClassName);
      user.DoubleClickCell(form, u"DBGrid1", 0, 0);
      UseRecordView(user, String(member.RecordView).substr(1), printed, *shell);
      user.WaitWindow(form);
      user.Click(form, u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
    if (GetParam() == 1) {
      // The invoice search by linked film.
      OpenFromMenu(user, u"TForm90");
      user.DoubleClickCell(u"Form90", u"DBGrid1", 0, 0);
      UseRecordView(user, u"Form146", printed, *shell);
      user.WaitWindow(u"Form90");
      user.Click(u"Form90", u"BitBtn1");
      user.WaitWindow(u"Form1");
      // The address transfer of the supplier add window.
      OpenFromMenu(user, u"TForm34");
      user.Click(u"Form34", u"BitBtn4");
      user.WaitWindow(u"Form245");
      user.DoubleClickCell(u"Form245", u"DBGrid1", 0, 0);
      UseRecordView(user, u"Form236", printed, *shell);
      user.WaitWindow(u"Form245");
      user.Click(u"Form245", u"BitBtn1");
      user.WaitWindow(u"Form34");
      user.CloseWindow(u"Form34");
      user.WaitWindow(u"Form1");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Halves, TabularHalf, ::testing::Values(0, 1));
INSTANTIATE_TEST_SUITE_P(Halves, SearchHalf, ::testing::Values(0, 1));

}  // namespace
}  // namespace shell::testing
