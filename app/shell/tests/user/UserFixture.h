// UserFixture: the whole program, as `cinelda` runs it, started on an empty directory for each
// test and used through its windows by a scenario (platform/ui/qt/testing/UserDriver.h). The
// tests run on an X server of their own (ctest wraps them in UnderXvfb.sh). Test-only.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTableWidget>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/base/DataModule.h"
#include "app/shell/MainMenuTable.h"
#include "app/shell/Startup.h"
#include "components/DozTable.h"
#include "platform/data/Fields.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/testing/UserDriver.h"

namespace shell::testing {
using rtl::String;
using ui::qt::user::TUser;

class UserScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    Dir = std::filesystem::temp_directory_path() / ("cinelda-user-" + std::to_string(random()));
    std::filesystem::create_directories(Dir);
    FOld = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    ui::qt::EnsureApplication();
    FPlatform = std::make_unique<ui::qt::TQtPlatform>();
  }
  void TearDown() override {
    FPlatform.reset();
    std::filesystem::current_path(FOld);
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }

  // Starts the program and runs the scenario on it; the program ends when the scenario does
  // (or before, when the scenario ends it).
  void Run(const std::function<void(TUser&)>& scenario) {
    ui::qt::user::RunAsUser([] { return RunProgram(); }, scenario);
  }

  std::filesystem::path Dir;

 public:
  // Records added as set-up, on the program's thread, through the program's own tables.
  static void Add(components::TDozTable& table, std::initializer_list<std::pair<const char16_t*, String>> values) {
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }

  // Clicks into an entry field, types, and waits until the field holds `shown` (trimmed; the
  // typed text when not given).
  static void Enter(TUser& user, const String& form, const String& field, const String& text,
                    std::optional<String> shown = {}) {
    user.Click(form, field);
    user.WaitUntil("the focus in " + rtl::ToUtf8(field), [&] {
      return ui::Screen->ActiveControl() && ui::Screen->ActiveControl()->Name() == field;
    });
    user.Key(Qt::Key_Home);
    user.Type(text);
    const String expected = shown.value_or(text);
    user.WaitUntil(rtl::ToUtf8(expected) + " in " + rtl::ToUtf8(field), [&] {
      return rtl::Trim(static_cast<ui::TCustomEdit*>(user.Control(form, field))->Text()) == expected;
    });
  }

  // Picks every item of a grid's column menu once, each from a right-click on the grid: each
  // hides its own column, in the model and on the screen.
  static void EveryColumnItemHidesItsColumn(TUser& user, const String& form, const String& grid) {
    const std::vector<String> captions = user.Read<std::vector<String>>([&] {
      std::vector<String> list;
      ui::TMenuItem* items = user.Control(form, grid)->PopupMenu()->Items();
      for (int i = 0; i < items->Count(); ++i)
        if (!items->Items(i)->IsLine()) list.push_back(items->Items(i)->Caption());
      return list;
    });
    EXPECT_FALSE(captions.empty()) << rtl::ToUtf8(form);
    auto shownColumns = [&] {
      return user.Read<int>([&] { return qobject_cast<QTableWidget*>(user.WidgetOf(form, grid))->columnCount(); });
    };
    for (size_t i = 0; i < captions.size(); ++i) {
      SCOPED_TRACE(rtl::ToUtf8(captions[i]));
      const int shown = shownColumns();
      user.RightClickCell(form, grid, 0, 0);
      user.PickPopupItem(captions[i]);
      user.WaitUntil("the column hidden", [&] {
        return !static_cast<ui::TDBGrid*>(user.Control(form, grid))->Columns().at(i).Visible;
      });
      EXPECT_EQ(shownColumns(), shown - 1);
    }
    user.WaitWindow(form);
  }

  // In the open scanner window: chooses the first device (SANE's test device), scans, hands the
  // picture to the window that opened the scanner and closes the scanner window.
  static void ScanWithTheFirstDevice(TUser& user) {
    user.WaitWindow(u"Form900");
    user.WaitUntil("the device list", [&] {
      return static_cast<ui::TComboBox*>(user.Control(u"Form900", u"ComboBox5"))->Items().Count() > 0;
    });
    const String device =
        user.Read<String>([&] { return static_cast<ui::TComboBox*>(user.Control(u"Form900", u"ComboBox5"))->Items()[0]; });
    user.ChooseComboItem(u"Form900", u"ComboBox5", device);
    user.Click(u"Form900", u"BitBtn1");  // "Beolvas"
    user.WaitUntil("the scanned picture", [&] { return user.Control(u"Form900", u"BitBtn2")->Enabled(); });
    user.Click(u"Form900", u"BitBtn2");  // hands the picture over
    user.Click(u"Form900", u"BitBtn4");  // "Befejezés"
  }

  // One record in every table a menu command's refusal names, with every text field "Teszt" and
  // every number 1 (program thread).
  static void FillRefusalTables() {
    std::set<String> tables;
    for (const TMenuRow& row : MainMenuRows())
      if (!row.Table.empty()) tables.insert(row.Table);
    for (const String& name : tables) {
      auto* table = dynamic_cast<components::TDozTable*>(appbase::DataModule2->FindComponent(name));
      if (!table || table->RecordCount() > 0) continue;
      try {
        table->Append();
        for (int i = 0; i < table->FieldCount(); ++i) {
          data::TField* field = table->Fields(i);
          if (field->ReadOnly) continue;
          switch (field->DataType()) {
            case data::ftString:
            case data::ftWideString: field->SetAsString(u"Teszt"); break;
            case data::ftSmallint:
            case data::ftInteger:
            case data::ftWord:
            case data::ftFloat:
            case data::ftCurrency: field->SetAsString(u"1"); break;
            default: break;
          }
        }
        table->Post();
      } catch (const rtl::Exception&) {
        table->Cancel();
      }
    }
  }

  // The captions that lead through the main menu to the command that shows `target` (a window
  // class or a report) or has that name; empty when no command does.
  static std::vector<String> MenuPathTo(const String& target) {
    std::vector<String> path;
    for (const TMenuRow& row : MainMenuRows()) {
      if (row.Kind == ckSeparator) continue;
      path.resize(static_cast<size_t>(row.Depth));
      path.push_back(row.Caption);
      if (row.Target == target || row.Name == target) return path;
    }
    return {};
  }

  // Opens the window of class `target` with its main-menu command and waits until it is the
  // one the user works in; answers its form name.
  static String OpenFromMenu(TUser& user, const String& target) {
    const std::vector<String> path = MenuPathTo(target);
    if (path.empty()) throw ui::qt::user::EScenarioFailure("no menu command shows " + rtl::ToUtf8(target));
    user.PickMenu(u"Form1", path);
    const String form = target.substr(1);
    user.WaitWindow(form);
    return form;
  }

 private:
  std::filesystem::path FOld;
  std::unique_ptr<ui::qt::TQtPlatform> FPlatform;
};

// The name of the data-aware edit of `form` that shows `field`.
inline String EditOf(TUser& user, const String& form, const String& field) {
  return user.Read<String>([&] {
    ui::TCustomForm* f = user.Form(form);
    for (int i = 0; i < f->ComponentCount(); ++i)
      if (auto* edit = dynamic_cast<ui::TDBEdit*>(f->Components(i)); edit && edit->DataField() == field)
        return edit->Name();
    return String();
  });
}

// Clicks the navigator's button that shows `glyph` ("\u2713" posts).
inline void ClickNavigator(TUser& user, const String& form, const String& navigator, const QString& glyph) {
  const String name = user.Read<String>([&] { return user.Control(form, navigator)->Name(); });
  const int index = user.Read<int>([&] {
    const auto buttons = user.WidgetOf(form, name)->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < buttons.size(); ++i)
      if (buttons[i]->text() == glyph) return i;
    return -1;
  });
  ASSERT_GE(index, 0);
  // A person clicks the button once it is drawn enabled.
  try {
    user.WaitUntil("the navigator's button enabled", [&] {
      return user.WidgetOf(form, name)->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)[index]->isEnabled();
    });
  } catch (const ui::qt::user::EScenarioFailure& failure) {
    // Whether the model enabled it (a mirror lost) or not (the input lost), and where the focus is.
    const std::string model = user.Read<std::string>([&] {
      auto* buttons = static_cast<ui::TDBNavigator*>(user.Control(form, navigator));
      data::TDataSet* data = buttons->DataSource() ? buttons->DataSource()->DataSet() : nullptr;
      ui::TWinControl* focused = ui::Screen->ActiveControl();
      return "model: post " + std::string(buttons->ButtonEnabled(ui::nbPost) ? "enabled" : "disabled") +
             ", data state " + std::to_string(data ? static_cast<int>(data->State()) : -1) + ", focus " +
             (focused ? rtl::ToUtf8(focused->Name()) : std::string("none"));
    });
    throw ui::qt::user::EScenarioFailure(std::string(failure.what()) + " (" + model + ")");
  }
  const QPoint at = user.Read<QPoint>([&] {
    const auto buttons = user.WidgetOf(form, name)->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    return buttons[index]->geometry().center();
  });
  user.Click(form, name, at);
}

// A scenario run once per half of a family of windows, so that the halves run side by side.
class UserScenarioHalves : public UserScenario, public ::testing::WithParamInterface<int> {
 protected:
  template <class Range>
  auto Half(const Range& all) const {
    const std::span<const typename Range::value_type> whole(all.data(), all.size());
    const size_t middle = whole.size() / 2;
    return GetParam() == 0 ? whole.first(middle) : whole.subspan(middle);
  }
};

}  // namespace shell::testing
