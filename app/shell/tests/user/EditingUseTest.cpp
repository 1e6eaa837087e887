// What a person meets while editing, used as a person does: the keys and the mouse of a desktop
// edit box in the film add window's edits, masked edit and memo (select all, Shift and the
// arrows, a drag, copy, cut and paste through the system clipboard); a letter in the film modify
// window's price, refused in Hungarian and left selected for the next try; words and lines chosen
// with the mouse, a paste of control characters, and the address book's type list opened by the
// mouse and the keys.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QApplication>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextCursor>
#include <tuple>

#include "app/base/DataModule.h"
#include "app/masterdata/RegistryEditWindows.h"
#include "app/shell/tests/user/UserFixture.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;

String Clipboard(TUser& user) {
  return user.Read<String>([] { return QGuiApplication::clipboard()->text().toStdU16String(); });
}

// Waits until the control's text (as the model holds it and as its box shows it) is `text`.
void WaitText(TUser& user, const String& form, const String& control, const String& text) {
  user.WaitUntil(rtl::ToUtf8(text) + " in " + rtl::ToUtf8(control), [&] {
    return static_cast<ui::TCustomEdit*>(user.Control(form, control))->EditText() == text;
  });
  // The box shows it (a memo's widget breaks its lines with LF alone).
  const QString shown = user.Read<QString>([&] {
    QWidget* widget = user.WidgetOf(form, control);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
    return QString();
  });
  EXPECT_EQ(shown, QString::fromStdU16String(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

TEST_F(UserScenario, TheEditBoxesTakeTheKeysAndTheMouseOfADesktopEditBox) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Click(u"Form1", u"SpeedButton2");  // the toolbar's "Felvétel"
    user.WaitWindow(u"Form38");

    // Shift+Left selects, Ctrl+X cuts to the system clipboard, Ctrl+V pastes at the caret.
    user.Click(u"Form38", u"Edit1");
    user.Type(u"Casablanca");
    WaitText(user, u"Form38", u"Edit1", u"Casablanca");
    for (int i = 0; i < 5; ++i) user.Key(Qt::Key_Left, Qt::ShiftModifier);
    user.Key(Qt::Key_X, Qt::ControlModifier);
    WaitText(user, u"Form38", u"Edit1", u"Casab");
    EXPECT_EQ(Clipboard(user), u"lanca");
    user.Key(Qt::Key_Home);
    user.Key(Qt::Key_V, Qt::ControlModifier);
    WaitText(user, u"Form38", u"Edit1", u"lancaCasab");
    // Shift+End selects to the end, and typing replaces the selection.
    user.Key(Qt::Key_End, Qt::ShiftModifier);
    user.Type(u"!");
    WaitText(user, u"Form38", u"Edit1", u"lanca!");
    // Ctrl+A selects all: typing replaces the old text instead of adding to it.
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Type(u"Vertigo");
    WaitText(user, u"Form38", u"Edit1", u"Vertigo");
    // A drag from the box's left edge into the text selects what it passed; Ctrl+C copies it.
    const auto [from, to, reached] = user.Read<std::tuple<QPoint, QPoint, int>>([&] {
      auto* line = static_cast<QLineEdit*>(user.WidgetOf(u"Form38", u"Edit1"));
      const int middle = line->height() / 2;
      const QPoint end(line->fontMetrics().horizontalAdvance(QStringLiteral("Vert")) + 4, middle);
      return std::tuple{QPoint(1, middle), end, line->cursorPositionAt(end)};
    });
    ASSERT_GT(reached, 0);
    ASSERT_LT(reached, 7);
    user.Drag(u"Form38", u"Edit1", from, to);
    user.Key(Qt::Key_C, Qt::ControlModifier);
    user.WaitUntil("the dragged part in the clipboard",
                   [&] { return QGuiApplication::clipboard()->text().toStdU16String() == String(u"Vertigo").substr(0, reached); });
    user.Key(Qt::Key_Delete);
    WaitText(user, u"Form38", u"Edit1", String(u"Vertigo").substr(static_cast<size_t>(reached)));

    // The price's mask holds for a paste: the letter stays out, the digits fill the places.
    user.Gui([] { QGuiApplication::clipboard()->setText(QStringLiteral("12a34")); });
    user.Click(u"Form38", u"MaskEdit3");
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Key(Qt::Key_V, Qt::ControlModifier);
    WaitText(user, u"Form38", u"MaskEdit3", u"1234  ");

    // The memo takes a paste of two lines; "Ctrl+A, Backspace, type" leaves only what was typed.
    user.Gui([] { QGuiApplication::clipboard()->setText(QString::fromUtf8("Egy régi történet\nkét sorban")); });
    user.Click(u"Form38", u"Memo1");
    user.Type(u"Leírás: ");
    user.Key(Qt::Key_V, Qt::ControlModifier);
    WaitText(user, u"Form38", u"Memo1", u"Leírás: Egy régi történet\r\nkét sorban");
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Key(Qt::Key_Backspace);
    user.Type(u"Új leírás");
    WaitText(user, u"Form38", u"Memo1", u"Új leírás");
    // Shift+Home in the memo selects back to its start; Ctrl+C copies through the clipboard.
    user.Key(Qt::Key_Home, Qt::ShiftModifier);
    user.Key(Qt::Key_C, Qt::ControlModifier);
    user.WaitUntil("the memo's text in the clipboard",
                   [&] { return QGuiApplication::clipboard()->text().toStdU16String() == u"Új leírás"; });

    user.CloseWindow(u"Form38");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, ALetterInAPriceIsRefusedInHungarianAndTheFieldIsLeftSelectedForTheNextTry) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      Add(*DataModule2->tbl_F_Data,
          {{u"CIM", u"Casablanca"}, {u"BAR", u"1000"}, {u"AR", u"1200"}, {u"ERT", u"900"}, {u"JATEKI", u"100"}});
    });
    user.Click(u"Form1", u"SpeedButton3");  // the toolbar's "Módosítás"
    user.WaitWindow(u"Form45");
    const String price = EditOf(user, u"Form45", u"AR");
    user.Click(u"Form45", price);
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Type(u"2500x");
    WaitText(user, u"Form45", price, u"2500x");
    ClickNavigator(user, u"Form45", u"DBNavigator1", QStringLiteral("\u2713"));
    EXPECT_EQ(user.WaitBox(), u"'2500x' nem érvényes egész szám a(z) 'AR' mezőben");
    user.AnswerBox(u"OK");
    user.WaitWindow(u"Form45");
    // The price has the focus with its text selected, in the model and on the screen.
    user.WaitUntil("the price focused with its text selected", [&] {
      auto* line = static_cast<QLineEdit*>(user.WidgetOf(u"Form45", price));
      return ui::Screen->ActiveControl() == user.Control(u"Form45", price) && line->hasFocus() &&
             line->selectedText() == QStringLiteral("2500x");
    });
    // Typing replaces it, and one click posts.
    user.Type(u"2500");
    WaitText(user, u"Form45", price, u"2500");
    ClickNavigator(user, u"Form45", u"DBNavigator1", QStringLiteral("\u2713"));
    user.WaitUntil("the new price posted", [] {
      return DataModule2->tbl_F_Data->State() == data::dsBrowse &&
             DataModule2->tbl_F_Data->FieldByName(u"AR")->AsInteger() == 2500;
    });
    user.Click(u"Form45", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

// What the control's model has selected.
String Selected(TUser& user, const String& form, const String& control) {
  return user.Read<String>([&] { return static_cast<ui::TCustomEdit*>(user.Control(form, control))->SelText(); });
}

TEST_F(UserScenario, TheMouseChoosesWordsAndLinesAndAPasteTakesWhatTypingWould) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Click(u"Form1", u"SpeedButton2");  // the toolbar's "Felvétel"
    user.WaitWindow(u"Form38");

    // A double-click selects the word under the mouse; typing replaces it.
    user.Click(u"Form38", u"Edit1");
    user.Type(u"Az ötödik elem");
    WaitText(user, u"Form38", u"Edit1", u"Az ötödik elem");
    const QPoint word = user.Read<QPoint>([&] {
      auto* line = static_cast<QLineEdit*>(user.WidgetOf(u"Form38", u"Edit1"));
      return QPoint(line->fontMetrics().horizontalAdvance(QString::fromUtf8("Az ötö")) + 4, line->height() / 2);
    });
    user.DoubleClick(u"Form38", u"Edit1", word);
    user.WaitUntil("the word selected", [&] { return Selected(user, u"Form38", u"Edit1") == u"ötödik"; });
    EXPECT_EQ(user.Read<QString>([&] { return static_cast<QLineEdit*>(user.WidgetOf(u"Form38", u"Edit1"))->selectedText(); }),
              QString::fromUtf8("ötödik"));
    user.Type(u"hatodik");
    WaitText(user, u"Form38", u"Edit1", u"Az hatodik elem");

    // In the memo a double-click takes a word of its line, a third click the whole line.
    user.Gui([] { QGuiApplication::clipboard()->setText(QString::fromUtf8("első sor\nmásodik sor")); });
    user.Click(u"Form38", u"Memo1");
    user.Key(Qt::Key_V, Qt::ControlModifier);
    WaitText(user, u"Form38", u"Memo1", u"első sor\r\nmásodik sor");
    const QPoint second = user.Read<QPoint>([&] {
      auto* memo = static_cast<QPlainTextEdit*>(user.WidgetOf(u"Form38", u"Memo1"));
      QTextCursor cursor(memo->document());
      cursor.setPosition(12);  // inside "második"
      return memo->viewport()->mapTo(memo, memo->cursorRect(cursor).center());
    });
    user.DoubleClick(u"Form38", u"Memo1", second);
    user.WaitUntil("the memo's word selected", [&] { return Selected(user, u"Form38", u"Memo1") == u"második"; });
    const int interval = user.Read<int>([] { return QApplication::styleHints()->mouseDoubleClickInterval(); });
    user.Gui([] { QApplication::styleHints()->setMouseDoubleClickInterval(5000); });  // a slow machine's third click
    user.DoubleClick(u"Form38", u"Memo1", second);
    user.Click(u"Form38", u"Memo1", second);
    user.WaitUntil("the memo's line selected", [&] { return Selected(user, u"Form38", u"Memo1") == u"második sor"; });
    user.Gui([interval] { QApplication::styleHints()->setMouseDoubleClickInterval(interval); });

    // A paste goes in as typing would: control characters and a NUL stay out, and what the box
    // shows is what it holds.
    user.Gui([] { QGuiApplication::clipboard()->setText(QString::fromUtf16(u"Ala\x01" u"dd\tin\0!", 11)); });
    user.Click(u"Form38", u"Edit1");
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Key(Qt::Key_V, Qt::ControlModifier);
    WaitText(user, u"Form38", u"Edit1", u"Aladdin!");

    user.CloseWindow(u"Form38");
    user.WaitWindow(u"Form1");
  });
}

// Backspace with the caret at the start of a box and nothing selected deletes nothing: the film
// stays in browse state, the box is not modified and tells no change.
TEST_F(UserScenario, BackspaceAtTheStartOfAFilmsBoxChangesNothing) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Casablanca"}, {u"BAR", u"1000"}, {u"AR", u"1200"}, {u"ERT", u"900"},
                                     {u"JATEKI", u"100"}, {u"MEGJ", u"jó állapot"}, {u"TARDAT", u"2014.08.01"},
                                     {u"LEIRAS", u"Egy régi történet"}});
    });
    user.Click(u"Form1", u"SpeedButton3");  // the toolbar's "Módosítás"
    user.WaitWindow(u"Form45");
    for (const char16_t* field : {u"MEGJ", u"TARDAT", u"AR", u"LEIRAS"}) {
      SCOPED_TRACE(rtl::ToUtf8(field));
      const String edit = String(field) == u"LEIRAS" ? String(u"DBMemo1") : EditOf(user, u"Form45", field);
      int changes = 0;
      user.Gui([&] {
        static_cast<ui::TCustomEdit*>(user.Control(u"Form45", edit))->OnChange = [&](rtl::TComponent*) { ++changes; };
      });
      user.Click(u"Form45", edit);
      user.Key(Qt::Key_Home);
      user.WaitUntil("the caret at the start", [&] {
        auto* box = static_cast<ui::TCustomEdit*>(user.Control(u"Form45", edit));
        return box->Focused() && box->SelStart() == 0 && box->SelLength() == 0;
      });
      user.Key(Qt::Key_Backspace);
      user.Settle();
      user.Gui([&] {
        auto* box = static_cast<ui::TCustomEdit*>(user.Control(u"Form45", edit));
        EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsBrowse);
        EXPECT_FALSE(box->Modified);
        EXPECT_EQ(changes, 0);
        box->OnChange = nullptr;
      });
    }
    user.Click(u"Form45", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, TheAddressTypeWindowsListOpensByTheMouseAltDownAndF4AndTakesCtrlA) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] { Add(*DataModule2->tbl_Cimtar, {{u"NEV", u"Kovács Péter"}, {u"TIP", masterdata::kAddressKinds[0]}}); });
    user.PickMenu(u"Form1", {u"Címtár", u"Karbantartás", u"Módosítás"});
    user.WaitWindow(u"Form231");
    user.Click(u"Form231", u"SpeedButton2");  // "T": the type window
    user.WaitWindow(u"Form233");
    auto listOpen = [&] {
      QWidget* popup = QApplication::activePopupWidget();
      return popup && popup->findChild<QAbstractItemView*>() && popup->findChild<QAbstractItemView*>()->isVisible();
    };
    // The arrow's click opens the list; an item chosen there is the type.
    user.ChooseComboItem(u"Form233", u"ComboBox1", masterdata::kAddressKinds[1]);
    user.WaitUntil("the chosen type", [&] {
      return static_cast<ui::TComboBox*>(user.Control(u"Form233", u"ComboBox1"))->Text() == masterdata::kAddressKinds[1];
    });
    // Alt+Down and F4 open it too; Escape closes it.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Down, Qt::KeyboardModifiers(Qt::AltModifier)},
                                         std::pair{Qt::Key_F4, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
      user.Key(key, modifiers);
      user.WaitUntil("the list open", listOpen);
      user.Key(Qt::Key_Escape);
      user.WaitUntil("the list closed", [&] { return !listOpen(); });
    }
    // Ctrl+A selects the text: what is typed replaces it.
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Type(u"Egyéb");
    user.WaitUntil("the typed type", [&] {
      return static_cast<ui::TComboBox*>(user.Control(u"Form233", u"ComboBox1"))->Text() == u"Egyéb";
    });
    user.Click(u"Form233", u"BitBtn2");  // "Beállít"
    user.WaitUntil("the type stored", [] { return DataModule2->tbl_Cimtar->FieldByName(u"TIP")->AsString() == u"Egyéb"; });
    user.Click(u"Form233", u"BitBtn1");
    user.WaitWindow(u"Form231");
    user.CloseWindow(u"Form231");
    user.WaitWindow(u"Form1");
  });
}

}  // namespace
}  // namespace shell::testing
