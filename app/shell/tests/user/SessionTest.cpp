// Longer sessions, as a person works through an evening: film edits with a refused post, a new
// title and a delete, then a backup (its save dialog titled by the window, in Hungarian), then
// each add window (the film add window once hung here for minutes); and a sort with a refused
// filter followed by the repair of every table.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "app/base/DataModule.h"
#include "app/films/FilmAddWindow.h"
#include "app/shell/MainMenuTable.h"
#include "app/shell/tests/user/UserFixture.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;

TEST_F(UserScenario, AfterEditsAndABackupEveryAddWindowOpensAtOnce) {
  const std::string archive = (Dir / "mentes.zip").string();
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      for (const char16_t* title : {u"Casablanca", u"Metropolis", u"Nosferatu"})
        Add(*DataModule2->tbl_F_Data,
            {{u"CIM", title}, {u"BAR", u"1000"}, {u"AR", u"1200"}, {u"ERT", u"900"}, {u"JATEKI", u"100"}});
    });
    // A modification whose post is refused, then a new title.
    user.Click(u"Form1", u"SpeedButton3");
    user.WaitWindow(u"Form45");
    user.Click(u"Form45", EditOf(user, u"Form45", u"JATEKI"));
    user.Key(Qt::Key_End);
    user.Key(Qt::Key_Backspace);
    user.Key(Qt::Key_Backspace);
    user.Key(Qt::Key_Backspace);
    ClickNavigator(user, u"Form45", u"DBNavigator1", QStringLiteral("\u2713"));
    // The running time is required: the post is refused with a message.
    EXPECT_EQ(user.WaitBox(), films::SRunningTimeRequired);
    user.AnswerBox(u"OK");
    user.WaitWindow(u"Form45");
    user.Click(u"Form45", u"SpeedButton1");
    user.WaitWindow(u"Form46");
    user.Click(u"Form46", u"BitBtn1");
    user.WaitWindow(u"Form45");
    user.Click(u"Form45", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The delete window, opened and closed.
    user.Click(u"Form1", u"SpeedButton4");
    user.WaitWindow(u"Form47");
    user.Click(u"Form47", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The backup.
    user.PickMenu(u"Form1", {u"Archiválás", u"Mentés készítése"});
    user.WaitWindow(u"Form242");
    user.Click(u"Form242", u"SpeedButton1");
    // The save dialog bears the window's own title and Qt's buttons in Hungarian.
    user.WaitUntil("the save dialog",
                   [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
    const QStringList said = user.Read<QStringList>([] {
      QWidget* dialog = QApplication::activeModalWidget();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      return QStringList{dialog->windowTitle(), buttons ? buttons->button(QDialogButtonBox::Save)->text() : QString()};
    });
    EXPECT_EQ(said, (QStringList{QString::fromUtf8("Létrehozandó archív állomány:"), QString::fromUtf8("Menté&s")}));
    user.AnswerFileDialog(rtl::FromUtf8(archive));
    user.WaitWindow(u"Form242");
    user.Click(u"Form242", u"BitBtn2");
    user.WaitBox();
    user.AnswerBox(u"OK");
    user.WaitWindow(u"Form242");
    user.Click(u"Form242", u"BitBtn1");
    user.WaitWindow(u"Form1");
    EXPECT_TRUE(std::filesystem::exists(archive));
    // Each add window opens within the patience and closes.
    for (const TToolRow& tool : ToolBarRows()) {
      if (tool.Name != u"SpeedButton2" && tool.Caption.empty()) continue;  // the add buttons
      String form;
      for (const TMenuRow& row : MainMenuRows())
        if (row.Name == tool.SameAs) form = row.Target.substr(1);
      user.Click(u"Form1", tool.Name);
      user.WaitWindow(form);
      user.CloseWindow(form);
      user.WaitWindow(u"Form1");
    }
  });
}

TEST_F(UserScenario, TheRepairAfterASortAndARefusedFilterFindsNoError) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      for (const char16_t* title : {u"Casablanca", u"Metropolis", u"Nosferatu"})
        Add(*DataModule2->tbl_F_Data, {{u"CIM", title}, {u"JATEKI", u"120"}});
    });
    // The film table sorted on "Játék idő".
    user.PickMenu(u"Form1", {u"Beállítások", u"Rendezettség", u"Filmek"});
    user.WaitWindow(u"Form154");
    const String radio = user.Read<String>([&] {
      ui::TCustomForm* f = user.Form(u"Form154");
      for (int i = 0; i < f->ComponentCount(); ++i)
        if (auto* r = dynamic_cast<ui::TRadioButton*>(f->Components(i)); r && r->Caption() == u"Játék idő")
          return r->Name();
      return String();
    });
    ASSERT_FALSE(radio.empty());
    user.Click(u"Form154", radio);
    user.Click(u"Form154", u"BitBtn2");
    user.Settle();
    user.CloseWindow(u"Form154");
    user.WaitWindow(u"Form1");
    // A filter the program refuses.
    user.PickMenu(u"Form1", {u"Beállítások", u"Szűrés", u"Filmek"});
    user.WaitWindow(u"Form165");
    user.Click(u"Form165", u"Memo1");
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Type(u"JATEKI > 100 And");
    user.Click(u"Form165", u"RadioButton1");
    user.Click(u"Form165", u"BitBtn2");
    user.ExpectBox(u"Hibás a szűrési feltétel !!!", u"OK");
    user.WaitWindow(u"Form165");
    user.Click(u"Form165", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The repair of every table.
    user.PickMenu(u"Form1", {u"Adatbázis karbantartás", u"Helyreállítás"});
    user.WaitWindow(u"Form248");
    user.Click(u"Form248", u"BitBtn2");
    user.WaitUntil("the repair's end", [&] {
      return user.ShownText(u"Form248", u"Memo1").find(u"Fellépett hibák száma:") != String::npos;
    });
    const String report = user.ShownText(u"Form248", u"Memo1");
    EXPECT_NE(report.find(u"Fellépett hibák száma: 0"), String::npos) << rtl::ToUtf8(report);
    user.Click(u"Form248", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

}  // namespace
}  // namespace shell::testing
