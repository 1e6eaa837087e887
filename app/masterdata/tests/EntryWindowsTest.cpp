// The simple list windows, the launcher and the registry add windows, driven headless on a new
// database; what they store is read back through cursors of their own.
#include <map>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/FilmAddWindow.h"
#include "app/films/FilmsClasses.h"
#include "app/masterdata/MasterDataClasses.h"
#include "app/masterdata/RegistryAddWindows.h"
#include "app/masterdata/SimpleListWindows.h"
#include "components/DozTable.h"

namespace masterdata {
namespace {
using appbase::DataModule2;
using ui::TTestPlatform;

// Drives the master-data windows through their own controls and checks what ends up in the tables.
// A test makes its windows, registers a handler per window name with Driver.OnWindow and then
// calls ShowModal; the handler plays the user while the window is open and must close it, or the
// modal call would not return. Message boxes are answered by replies queued beforehand with
// AnswerBox and are read back from the driver afterwards. Stored values are read through Values,
// which opens a second table object, so the position of the data module's own table is left alone.
class EntryWindows : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  // The values of one field of every record of the table, in its name index's order.
  static std::vector<String> Values(components::TDozTable& like, const String& field) {
    components::TDozTable t;
    t.Assign(like);
    t.Open();
    std::vector<String> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field)->AsString());
    return values;
  }
  std::vector<String> BoxTexts() const {
    std::vector<String> texts;
    for (const auto& box : Driver.Boxes()) texts.push_back(box.Text);
    return texts;
  }
  void AddPostalCode(const String& code, const String& settlement, const data::Variant& areaCode) {
    components::TDozTable& irsz = *DataModule2->tbl_Irsz;
    irsz.Append();
    irsz.FieldByName(u"IRSZ")->SetAsString(code);
    irsz.FieldByName(u"TELEP")->SetAsString(settlement);
    // A null area code leaves TELK unset, which is how a test gets a postal code row without one.
    if (!areaCode.IsNull()) irsz.FieldByName(u"TELK")->SetAsString(areaCode.AsString());
    irsz.Post();
  }
};

TEST_F(EntryWindows, ATypeAddedTwiceThroughTheLauncherIsOfferedAtOnce) {
  auto* launcher = new TForm39(ui::Application);
  auto* types = new TForm5(ui::Application);
  auto* film = new films::TForm38(ui::Application);
  // The three handlers run nested: the film window's button opens the launcher, whose first button
  // opens the type list. Each click returns only when the window it opened has closed, so the
  // order of registration does not matter, but all must be in place before ShowModal.
  Driver.OnWindow(u"Form38", [&](ui::TCustomForm&) {
    TTestPlatform::Click(*film->BitBtn4);
    std::vector<String> offered;
    for (const auto& item : film->DBLookupComboBox7->Items()) offered.push_back(item.Text);
    // Read right after the launcher closes, with the film window still open: the new types have to
    // appear without reopening it, and the duplicate is offered as a second item.
    EXPECT_EQ(offered, (std::vector<String>{u"Dráma", u"Dráma"}));
    TTestPlatform::Click(*film->BitBtn1);
  });
  Driver.OnWindow(u"Form39", [&](ui::TCustomForm&) {
    TTestPlatform::Click(*launcher->Buttons[0]);
    TTestPlatform::Click(*launcher->BitBtn1);
  });
  Driver.OnWindow(u"Form5", [&](ui::TCustomForm& f) {
    EXPECT_EQ(types->Label2->Caption(), u"0");
    // The same name is posted twice on purpose; the list takes duplicates, unlike the registry add
    // windows, which refuse a stored name.
    for (int i = 0; i < 2; ++i) {
      types->DBNavigator1->UserClickButton(ui::nbInsert);
      TTestPlatform::Type(*types->DBGrid1, u"Dráma");
      types->DBNavigator1->UserClickButton(ui::nbPost);
    }
    // The window has not been shown again since it counted 0, so this 2 comes from the update made
    // while records are stored.
    EXPECT_EQ(types->Label2->Caption(), u"2");
    f.Close();
  });
  film->ShowModal();
  EXPECT_EQ(Values(*DataModule2->tbl_T_torzs, u"TIP"), (std::vector<String>{u"Dráma", u"Dráma"}));
  EXPECT_EQ(types->Label2->Caption(), u"2");
  // Windows are listed in the order they opened, outermost first.
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{u"Form38", u"Form39", u"Form5"}));
}

TEST_F(EntryWindows, TheLaunchersButtonsOpenTheirWindows) {
  auto* launcher = new TForm39(ui::Application);
  std::vector<appbase::testing::TWindowDouble*> opened;
  for (const TLauncherButton& b : kLauncherButtons) opened.push_back(new appbase::testing::TWindowDouble(ui::Application, b.Opens));
  // Handlers go by window name, which is the class name without its leading T: TForm5 is awaited
  // as Form5.
  for (int i = 0; i < 13; ++i)
    Driver.OnWindow(String(kLauncherButtons[i].Opens).substr(1), [](ui::TCustomForm& f) { f.Close(); });
  Driver.OnWindow(u"Form39", [&](ui::TCustomForm&) {
    EXPECT_TRUE(launcher->AutoScroll());
    // Each click blocks until the opened window has closed, so the driver's list below comes out
    // in button order.
    for (ui::TButton* b : launcher->Buttons) TTestPlatform::Click(*b);
    TTestPlatform::Click(*launcher->BitBtn1);
  });
  launcher->ShowModal();
  // The launcher stands first because it opens before any of its buttons is clicked. The rest
  // follows the button table, not the form numbers alone: TForm41 belongs to the thirteenth
  // button.
  EXPECT_EQ(Driver.Windows(),
            (std::vector<String>{u"Form39", u"Form5", u"Form6", u"Form7", u"Form8", u"Form9", u"Form10", u"Form14",
                                 u"Form18", u"Form22", u"Form26", u"Form30", u"Form34", u"Form41"}));
}

TEST_F(EntryWindows, TheMediaListCountsOnlyWhatTheDataModuleWrites) {
  DataModule2->tbl_MEDIA_torzs->AppendRecord({data::Variant(u"DVD")});
  auto* media = new TForm7(ui::Application);
  // The 7 is a marker no real count here could give: if it survives the showing, the window did
  // not count. It is set after the record is stored, since the data module writes this label too.
  media->Label2->SetCaption(u"7");
  auto* extras = new TForm6(ui::Application);
  DataModule2->tbl_Extr_torzs->AppendRecord({data::Variant(u"Interjú")});
  extras->Label2->SetCaption(u"7");
  Driver.OnWindow(u"Form7", [](ui::TCustomForm& f) { f.Close(); });
  Driver.OnWindow(u"Form6", [](ui::TCustomForm& f) { f.Close(); });
  media->ShowModal();
  extras->ShowModal();
  // The media list has one record, yet the marker stays; the extras list, also with one record,
  // replaces its marker with 1.
  EXPECT_EQ(media->Label2->Caption(), u"7");
  EXPECT_EQ(extras->Label2->Caption(), u"1");
  // The grid shows the stored row, so the media list is bound to its data even though its count
  // was left alone.
  EXPECT_EQ(media->DBGrid1->CellText(0, 0), u"DVD");
}

TEST_F(EntryWindows, ProducerNamesAreRequiredUniqueAndStoredUntrimmed) {
  auto* producer = new TForm10(ui::Application);
  Driver.OnWindow(u"Form10", [&](ui::TCustomForm&) {
    auto store = [&](const String& name, const String& nationality) {
      producer->Edit(1)->SetText(name);
      producer->Edit(2)->SetText(nationality);
      TTestPlatform::Click(*producer->BitBtn2);
    };
    // One answer is queued for each box expected. The blank name takes this one; the next two
    // entries are stored without a box.
    Driver.AnswerBox(ui::IDOK);
    store(u"  ", u"x");
    // The nationality ends in a blank that must still be there when the table is read at the end.
    store(u"Spielberg", u"amerikai ");
    EXPECT_EQ(producer->Label2->Caption(), u"1");
    // A successful store empties the fields for the next entry; the refused duplicate further down
    // keeps its text instead.
    EXPECT_EQ(producer->Edit(1)->Text(), u"");
    EXPECT_EQ(producer->Edit(2)->Text(), u"");
    store(u"Lucas", u"");
    Driver.AnswerBox(ui::IDOK);
    store(u"Spielberg", u"other");
    // Lucas was stored last, so finding Spielberg as the current record shows that the refusal
    // left the table on the record already holding the name.
    EXPECT_EQ(DataModule2->tbl_PROD_torzs->FieldByName(u"PRODUCER")->AsString(), u"Spielberg");
    EXPECT_EQ(producer->Edit(2)->Text(), u"other");
    // The leading blank makes this a different name, so it is accepted and the count rises to 3.
    // Trimming before the comparison would turn it into a duplicate.
    store(u" Spielberg", u"");
    EXPECT_EQ(producer->Label2->Caption(), u"3");
    TTestPlatform::Click(*producer->BitBtn1);
  });
  producer->ShowModal();
  EXPECT_EQ(BoxTexts(), (std::vector<String>{u"Producer nevének megadása kötelező !!!",
                                             u"Már szerepel ilyen nevű producer az adatbázisban !!!"}));
  for (const auto& box : Driver.Boxes()) EXPECT_EQ(box.Caption, u"Producer adatok felvétele:");
  // In name order the blank sorts before the letters, so the name with the leading blank comes
  // first; the nationalities below follow the same order.
  EXPECT_EQ(Values(*DataModule2->tbl_PROD_torzs, u"PRODUCER"),
            (std::vector<String>{u" Spielberg", u"Lucas", u"Spielberg"}));
  EXPECT_EQ(Values(*DataModule2->tbl_PROD_torzs, u"NEMZ"), (std::vector<String>{u"", u"", u"amerikai "}));
}

TEST_F(EntryWindows, EachRegistryStoresEveryEntryInItsField) {
  // One pass per registry, taken from the member table, so a registry added there is covered
  // without a change here.
  for (const TRegistryMember& member : RegistryMembers()) {
    auto* window = static_cast<TRegistryAddWindow*>(appbase::MakeFromTables({MasterDataClasses()}, member.ClassName,
                                                                            ui::Application));
    ASSERT_NE(window, nullptr);
    Driver.OnWindow(String(member.ClassName).substr(1), [&](ui::TCustomForm&) {
      int n = 0;
      for (ui::TWinControl* c : window->EntryControls) {
        auto* edit = static_cast<ui::TCustomEdit*>(c);
        // Masked entries are skipped without raising n. The reading loop below skips them the same
        // way; if the two differed, values would be compared with the wrong fields.
        if (dynamic_cast<ui::TMaskEdit*>(c)) continue;
        // The first entry is the name and gets a trailing blank to show it is stored untrimmed;
        // the others get v1, v2 and so on, so a value landing in the wrong field is noticed.
        edit->SetText(n == 0 ? String(u"Név ") : u"v" + rtl::IntToStr(n));
        ++n;
      }
      TTestPlatform::Click(*window->BitBtn2);
      TTestPlatform::Click(*window->BitBtn1);
    });
    window->ShowModal();
    components::TDozTable& table = *(DataModule2->*member.Table);
    EXPECT_EQ(Values(table, member.NameField), std::vector<String>{u"Név "}) << rtl::ToUtf8(member.ClassName);
    int n = 0;
    for (const TRegistryEntry& e : member.Entries) {
      if (e.Kind == TEntryKind::Mask) continue;
      // Entry 0 is the name, already compared above with its trailing blank.
      if (n > 0) {
        const String expected = e.Kind == TEntryKind::Memo ? u"v" + rtl::IntToStr(n) : u"v" + rtl::IntToStr(n);
        EXPECT_EQ(Values(table, e.Field), std::vector<String>{expected}) << rtl::ToUtf8(e.Field);
      }
      ++n;
    }
  }
  EXPECT_TRUE(Driver.Boxes().empty());
}

TEST_F(EntryWindows, ThePostalCodeFillsTheSettlementAndTheAreaCode) {
  AddPostalCode(u"1011", u"Budapest", data::Variant(u"1"));
  AddPostalCode(u"2000", u"Szentendre", data::Variant());
  auto* supplier = new TForm34(ui::Application);
  auto* person = new TForm30(ui::Application);
  Driver.OnWindow(u"Form34", [&](ui::TCustomForm&) {
    // Old telephone text is put in first, to show that the lookup overwrites it and does not
    // merely fill an empty field.
    supplier->Edit(6)->SetText(u"123-456");
    TTestPlatform::Focus(*supplier->Edit(2));
    TTestPlatform::Type(*supplier->Edit(2), u"1011");
    // Moving the focus away is what starts the lookup; typing the code alone is not enough. For
    // 1011 the row holds area code 1, which gives (1) - in both telephone and fax.
    TTestPlatform::Focus(*supplier->Edit(4));
    EXPECT_EQ(supplier->Edit(3)->Text(), u"Budapest");
    EXPECT_EQ(supplier->Edit(6)->Text(), u"(1) - ");
    EXPECT_EQ(supplier->Edit(7)->Text(), u"(1) - ");
    // The settlement gives its code back; a code the table lacks changes nothing.
    supplier->Edit(2)->SetText(u"");
    // The focus has to enter the settlement field before it can leave it, hence two moves. The
    // second one looks the code up from the name.
    TTestPlatform::Focus(*supplier->Edit(3));
    TTestPlatform::Focus(*supplier->Edit(4));
    EXPECT_EQ(supplier->Edit(2)->Text(), u"1011");
    supplier->Edit(2)->SetText(u"9999");
    // SetText does not move the focus, so the field is entered and left again to make the lookup
    // run on 9999.
    TTestPlatform::Focus(*supplier->Edit(2));
    TTestPlatform::Focus(*supplier->Edit(4));
    EXPECT_EQ(supplier->Edit(3)->Text(), u"Budapest");
    // A row without an area code empties the telephone and the fax.
    supplier->Edit(2)->SetText(u"2000");
    TTestPlatform::Focus(*supplier->Edit(2));
    TTestPlatform::Focus(*supplier->Edit(4));
    EXPECT_EQ(supplier->Edit(3)->Text(), u"Szentendre");
    EXPECT_EQ(supplier->Edit(6)->Text(), u"");
    EXPECT_EQ(supplier->Edit(7)->Text(), u"");
    TTestPlatform::Click(*supplier->BitBtn1);
  });
  supplier->ShowModal();
  Driver.OnWindow(u"Form30", [&](ui::TCustomForm&) {
    // In this window entry 7 is not filled by the lookup, while in the supplier window it is the
    // fax. The note must therefore survive when the code is looked up.
    person->Edit(7)->SetText(u"note");
    person->Edit(2)->SetText(u"1011");
    TTestPlatform::Focus(*person->Edit(2));
    TTestPlatform::Focus(*person->Edit(5));
    EXPECT_EQ(person->Edit(3)->Text(), u"Budapest");
    EXPECT_EQ(person->Edit(6)->Text(), u"(1) - ");
    EXPECT_EQ(person->Edit(7)->Text(), u"note");
    TTestPlatform::Click(*person->BitBtn1);
  });
  person->ShowModal();
  EXPECT_TRUE(Driver.Boxes().empty());
}

TEST_F(EntryWindows, EnterMovesOnAndResetEmptiesWithoutWriting) {
  auto* supplier = new TForm34(ui::Application);
  // Stored before the window is shown, so its count starts at 1 and a reset that wrote something
  // would be seen.
  DataModule2->tbl_SZALL_torzs->AppendRecord({data::Variant(u"Első")});
  Driver.OnWindow(u"Form34", [&](ui::TCustomForm& f) {
    EXPECT_EQ(supplier->Label2->Caption(), u"1");
    EXPECT_EQ(f.FocusedControl(), supplier->Edit(1));
    // Stops one short of the end, because the last entry has no successor to compare with.
    for (size_t i = 0; i + 1 < supplier->EntryControls.size(); ++i) {
      TTestPlatform::PressEnter(*supplier->EntryControls[i]);
      EXPECT_EQ(f.FocusedControl(), supplier->EntryControls[i + 1]) << i;
    }
    for (ui::TWinControl* c : supplier->EntryControls) static_cast<ui::TCustomEdit*>(c)->SetText(u"12");
    TTestPlatform::Click(*supplier->BitBtn3);
    for (ui::TWinControl* c : supplier->EntryControls)
      EXPECT_EQ(rtl::Trim(static_cast<ui::TCustomEdit*>(c)->Text()).find_first_of(u"0123456789"), String::npos);
    EXPECT_EQ(supplier->Label2->Caption(), u"1");
    // The reset also cleared the name, so storing now brings up the missing-name box, which needs
    // its answer queued.
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*supplier->BitBtn2);  // emptied: the name is missing
    TTestPlatform::Click(*supplier->BitBtn1);
  });
  supplier->ShowModal();
  EXPECT_EQ(BoxTexts(), std::vector<String>{u"Szállító nevének megadása kötelező !!!"});
  EXPECT_EQ(Values(*DataModule2->tbl_SZALL_torzs, u"SZALL"), std::vector<String>{u"Első"});
}

TEST_F(EntryWindows, ASupplierWithEmptyMasksStoresTheirBlanksAndDashes) {
  auto* supplier = new TForm34(ui::Application);
  Driver.OnWindow(u"Form34", [&](ui::TCustomForm&) {
    supplier->Edit(1)->SetText(u"Videoland");
    TTestPlatform::Click(*supplier->BitBtn2);
    TTestPlatform::Click(*supplier->BitBtn1);
  });
  supplier->ShowModal();
  // An untouched mask is stored at full length, 13 characters here and 26 for the account.
  // Trimmed, these are the two texts SupplierAddChecks takes as not filled in.
  EXPECT_EQ(Values(*DataModule2->tbl_SZALL_torzs, u"ADOSZ"), std::vector<String>{u"        - -  "});
  EXPECT_EQ(Values(*DataModule2->tbl_SZALL_torzs, u"BANKSZLA"),
            std::vector<String>{u"        -        -        "});
}

TEST_F(EntryWindows, TheSupplierChecksAreCalledBeforeTheInsert) {
  // The replacement check below captures nothing, so what it sees has to go into variables with
  // static storage.
  static String seenTax, seenAccount;
  // The check is shared by every supplier window, so the installed one is kept and put back after
  // the window closes; otherwise later tests would have all their suppliers refused.
  const TSupplierAddCheck installed = SupplierAddCheck;
  SupplierAddCheck = [](const String& tax, const String& account) {
    seenTax = tax;
    seenAccount = account;
    return false;
  };
  auto* supplier = new TForm34(ui::Application);
  Driver.OnWindow(u"Form34", [&](ui::TCustomForm&) {
    supplier->Edit(1)->SetText(u"Videoland");
    // Only the eleven digits are given; the mask supplies the dashes, and the check receives
    // 12345676-1-42.
    supplier->Entry(u"MaskEdit1")->SetText(u"12345676142");
    TTestPlatform::Click(*supplier->BitBtn2);
    // The entry stays in the field after a refusal, so the user can correct it.
    EXPECT_EQ(supplier->Edit(1)->Text(), u"Videoland");
    TTestPlatform::Click(*supplier->BitBtn1);
  });
  supplier->ShowModal();
  SupplierAddCheck = installed;
  EXPECT_EQ(seenTax, u"12345676-1-42");
  EXPECT_EQ(seenAccount, u"        -        -        ");
  EXPECT_TRUE(Values(*DataModule2->tbl_SZALL_torzs, u"SZALL").empty());
}

// The messages of the eight add windows, as the family's member table gives them: a blank name
// and a stored name; the caption a failed name search shows (the shared search's own test fails
// one).
TEST_F(EntryWindows, EachMemberGivesItsOwnMessages) {
  // One row per window: the two refusal texts and their shared caption are compared with real
  // boxes, the search caption with the member table.
  struct Case {
    const char16_t* Class;
    const char16_t* Missing;
    const char16_t* Stored;
    const char16_t* Caption;
    const char16_t* SearchCaption;
  };
  const Case cases[] = {
      {u"TForm10", u"Producer nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű producer az adatbázisban !!!", u"Producer adatok felvétele:",
       u"Producer adatok keresése:"},
      {u"TForm14", u"Rendező nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű rendező az adatbázisban !!!", u"Rendező adatok felvétele:",
       u"Rendező adatok keresése:"},
      {u"TForm18", u"Szereplő nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű szereplő az adatbázisban !!!", u"Szereplő adatok felvétele:",
       u"Szereplő adatok keresése:"},
      {u"TForm41", u"Zeneszerző nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű zeneszerző az adatbázisban !!!", u"Zeneszerző adatok felvétele:",
       u"Zeneszerző adatok keresése:"},
      {u"TForm22", u"Kiadó nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű kiadó az adatbázisban !!!", u"Kiadó adatok felvétele:", u"Kiadó adatok keresése:"},
      {u"TForm26", u"Magyar kiadó nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű magyar kiadó az adatbázisban !!!", u"Magyar kiadó adatok felvétele:",
       u"Magyar kiadó adatok keresése:"},
      {u"TForm30", u"Személy nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű személy az adatbázisban !!!", u"Személy adatok felvétele:",
       u"Személy adatok keresése:"},
      {u"TForm34", u"Szállító nevének megadása kötelező !!!",
       u"Már szerepel ilyen nevű szállító az adatbázisban !!!", u"Szállító adatok felvétele:",
       u"Szállító adatok keresése:"},
  };
  for (const Case& c : cases) {
    const std::string what = rtl::ToUtf8(c.Class);
    auto* window = static_cast<TRegistryAddWindow*>(
        appbase::MakeFromTables({MasterDataClasses()}, c.Class, ui::Application));
    ASSERT_NE(window, nullptr) << what;
    // The driver keeps boxes from all windows shown so far, so this window's two start at this
    // index.
    const size_t before = Driver.Boxes().size();
    Driver.OnWindow(String(c.Class).substr(1), [&](ui::TCustomForm&) {
      auto store = [&](const String& name) {
        window->Edit(1)->SetText(name);
        TTestPlatform::Click(*window->BitBtn2);
      };
      Driver.AnswerBox(ui::IDOK);
      store(u" ");
      // This store succeeds without a box; it is there so that the same name can be refused next.
      store(u"Név");
      Driver.AnswerBox(ui::IDOK);
      store(u"Név");
      EXPECT_EQ(window->Edit(1)->Text(), u"Név") << what;
      TTestPlatform::Click(*window->BitBtn1);
    });
    window->ShowModal();
    // Asserted, not just expected, because the indexing below relies on both boxes being there.
    ASSERT_EQ(Driver.Boxes().size(), before + 2) << what;
    const auto& boxes = Driver.Boxes();
    EXPECT_EQ(boxes[before].Text, c.Missing) << what;
    EXPECT_EQ(boxes[before].Caption, c.Caption) << what;
    EXPECT_EQ(boxes[before + 1].Text, c.Stored) << what;
    EXPECT_EQ(boxes[before + 1].Caption, c.Caption) << what;
    EXPECT_EQ(RegistryMember(c.Class).SearchErrorCaption, String(c.SearchCaption)) << what;
    for (size_t i = before; i < before + 2; ++i) EXPECT_EQ(boxes[i].Flags, ui::MB_OK) << what;
    components::TDozTable& table = *(DataModule2->*RegistryMember(c.Class).Table);
    // A single row shows that neither the blank nor the repeated name was written.
    EXPECT_EQ(Values(table, RegistryMember(c.Class).NameField), std::vector<String>{u"Név"}) << what;
  }
}

}  // namespace
}  // namespace masterdata
