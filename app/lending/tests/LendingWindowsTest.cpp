// The lending, return and lending-delete windows driven headless on a new database, with the
// lending sheet's print time from a clock set to 2015.03.01; what they store is read back through
// cursors of their own.
#include "app/lending/LendingWindows.h"

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/tests/FilmTestSupport.h"
#include "app/lending/LendingClasses.h"
#include "app/reports/LendingSheet.h"
#include "components/DozTable.h"
#include "platform/report/QuickRep.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

namespace lending {
namespace {
using appbase::DataModule2;
using films::testing::AddFilm;
using ui::TTestPlatform;

constexpr char16_t kLendCaption[] = u"Kölcsönzés adatfelvétel:";
constexpr char16_t kReturnCaption[] = u"Kölcsönzés visszavétel:";

class LendingWindows : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    report::RecordedPreviews().clear();
    Sheet = new reports::TQuickReport49(ui::Application);
    Sheet->Clock = [] { return rtl::EncodeDate(2015, 3, 1) + rtl::EncodeTime(10, 20, 30, 0); };
    Lend = new TForm48(ui::Application);
    Return = new TForm51(ui::Application);
    Delete = new TForm52(ui::Application);
    // As the film add window stores them: the flags as empty texts.
    AddFilm({{u"CIM", u"A1"}, {u"RENDEZ", u"Curtiz"}, {u"AR", u"2000"}, {u"KOLCS", u""}, {u"SELEJT", u""}});
    AddFilm({{u"CIM", u"A3"}, {u"RENDEZ", u"Kubrick"}, {u"PRODUCER", u"Harris"}, {u"JATEKI", u"120"},
             {u"KOLCS", u""}, {u"SELEJT", u""}});
    AddFilm({{u"CIM", u"A5"}, {u"KOLCS", u"Y"}, {u"SELEJT", u""}});
    AddPerson(u"Kiss Anna", u"1011", u"Budapest", u"Fő utca", u"1", u"123-456");
    AddPerson(u"Nagy Béla", u"6720", u"Szeged", u"Tisza tér", u"2", u"");
  }
  static void AddPerson(const String& name, const String& code, const String& town, const String& street,
                        const String& number, const String& phone) {
    components::TDozTable& t = *DataModule2->tbl_KOSZ_torzs;
    t.Append();
    const std::pair<const char16_t*, String> values[] = {{u"NEV", name},   {u"IRSZ", code},  {u"TELEP", town},
                                                         {u"UTCA", street}, {u"HAZSZ", number}, {u"TEL", phone}};
    for (const auto& [f, v] : values) t.FieldByName(f)->SetAsString(v);
    t.Post();
  }
  static void AddLending(const String& title, const String& who, const String& taken, const String& back) {
    components::TDozTable& t = *DataModule2->tbl_KOA_data;
    t.Append();
    t.FieldByName(u"CIM")->SetAsString(title);
    t.FieldByName(u"KINEK")->SetAsString(who);
    t.FieldByName(u"EDAT")->SetAsString(taken);
    t.FieldByName(u"VDAT")->SetAsString(back);
    t.FieldByName(u"SELEJT")->SetAsString(u"");
    t.Post();
  }
  // Every lending row as CIM|KINEK|EDAT|VDAT|SELEJT, in title order.
  static std::vector<String> Lendings() {
    components::TDozTable t;
    t.Assign(*DataModule2->tbl_KOA_data);
    t.Open();
    std::vector<String> rows;
    for (t.First(); !t.Eof(); t.Next())
      rows.push_back(t.FieldByName(u"CIM")->AsString() + u"|" + t.FieldByName(u"KINEK")->AsString() + u"|" +
                     t.FieldByName(u"EDAT")->AsString() + u"|" + t.FieldByName(u"VDAT")->AsString() + u"|" +
                     t.FieldByName(u"SELEJT")->AsString());
    return rows;
  }
  static String Lent(const String& title) {
    components::TDozTable t;
    t.Assign(*DataModule2->tbl_F_Data);
    t.SetIndexName(u"CIM");
    t.Open();
    return t.FindKey({data::Variant(title)}) ? t.FieldByName(u"KOLCS")->AsString() : u"(none)";
  }
  // Moves the lending window's grid to `title`, chooses it and picks `person`.
  void ChooseFilm(TForm48& w, const String& title) {
    TTestPlatform::Type(*w.Edit1, title);
    TTestPlatform::Click(*w.BitBtn3);
  }
  void ChoosePerson(TForm48& w, const String& name) {
    const auto items = w.DBLookupComboBox1->Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Text == name) w.DBLookupComboBox1->UserSelect(static_cast<int>(i));
  }
  std::vector<String> BoxTexts() const {
    std::vector<String> texts;
    for (const auto& box : Driver.Boxes()) texts.push_back(box.Text + u" / " + box.Caption);
    return texts;
  }
  static std::vector<String> PageTexts(const report::TReportDocument& document) {
    std::vector<String> texts;
    for (const report::TReportPage& page : document.Pages)
      for (const report::TPageItem& item : page.Items)
        if (!item.Text.empty()) texts.push_back(item.Text);
    return texts;
  }
  static bool Holds(const std::vector<String>& texts, const String& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  reports::TQuickReport49* Sheet;
  TForm48* Lend;
  TForm51* Return;
  TForm52* Delete;
};

// ---- lending ----

TEST_F(LendingWindows, LendingStoresOneOpenRowAndFlagsTheFilm) {
  Driver.OnWindow(u"Form48", [&](ui::TCustomForm& f) {
    EXPECT_EQ(Lend->Label4->Caption(), u"2");  // A5 is lent already
    ChooseFilm(*Lend, u"A3");
    EXPECT_EQ(Lend->Edit2->Text(), u"A3");
    EXPECT_EQ(Lend->BitBtn3->Caption(), u"Visszavon");
    EXPECT_FALSE(Lend->DBGrid1->Enabled());
    ChoosePerson(*Lend, u"Kiss Anna");
    TTestPlatform::Type(*Lend->MaskEdit1, u"20140110");
    Driver.AnswerBox(ui::IDNO);
    TTestPlatform::Click(*Lend->BitBtn2);
    EXPECT_EQ(Lend->Label4->Caption(), u"1");
    EXPECT_EQ(Lend->Edit2->Text(), u"");
    EXPECT_EQ(Lend->MaskEdit1->Text(), SEmptyDate);
    EXPECT_EQ(Lend->BitBtn3->Caption(), u"Kiválaszt");
    f.Close();
  });
  Lend->ShowModal();
  EXPECT_EQ(Lendings(), (std::vector<String>{u"A3|Kiss Anna|2014.01.10||"}));
  EXPECT_EQ(Lent(u"A3"), u"Y");
  EXPECT_EQ(BoxTexts(), (std::vector<String>{String(u"Kiván kölcsönzési lapot nyomtatni ? / ") + kLendCaption}));
  EXPECT_TRUE(report::RecordedPreviews().empty());
  EXPECT_FALSE(DataModule2->tbl_F_Data->Filtered()) << "the film filter is put back";
}

TEST_F(LendingWindows, YesPreviewsTheOpenLendingSheetBeforeStoring) {
  Driver.OnWindow(u"Form48", [&](ui::TCustomForm& f) {
    ChooseFilm(*Lend, u"A3");
    ChoosePerson(*Lend, u"Kiss Anna");
    TTestPlatform::Type(*Lend->MaskEdit1, u"20140110");
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*Lend->BitBtn2);
    f.Close();
  });
  Lend->ShowModal();
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  const std::vector<String> texts = PageTexts(report::RecordedPreviews()[0]);
  for (const char16_t* text : {u"Kölcsönzési lap", u"Nyitott !!!", u"1011 Budapest Fő utca 1", u"Kiss Anna", u"A3",
                               u"Kubrick", u"Harris", u"120", u"123-456", u"2014.01.10", u"Elvitel dátuma:",
                               u"2015.03.01 10:20:30"})
    EXPECT_TRUE(Holds(texts, text)) << rtl::ToUtf8(text);
  EXPECT_FALSE(Holds(texts, u"Visszavétel dátuma:"));
  EXPECT_EQ(Lendings().size(), 1u);
}

struct TLendCase {
  const char16_t* Person;
  const char16_t* Film;
  const char16_t* Date;
  const char16_t* Message;
};

TEST_F(LendingWindows, EachBadLendingInputIsRefusedInOrderAndWritesNothing) {
  const TLendCase cases[] = {
      {u"", u"", u"", u"Nincs megadva a kölcsönző személy !!!"},
      {u"Kiss Anna", u"", u"", u"Nincs kiválasztva a kölcsönzött film !!!"},
      {u"Kiss Anna", u"A3", u"", u"Nincs megadva az elvitel dátuma !!!"},
      {u"Kiss Anna", u"A3", u"2014.1 .10", u"Hibás az elvitel dátuma !!!"},
      {u"Kiss Anna", u"A3", u"2014.01.1 ", u"Hibás az elvitel dátuma !!!"},
  };
  for (const TLendCase& c : cases) {
    Driver.OnWindow(u"Form48", [&](ui::TCustomForm& f) {
      if (*c.Film) ChooseFilm(*Lend, c.Film);
      if (*c.Person) ChoosePerson(*Lend, c.Person);
      if (*c.Date) Lend->MaskEdit1->SetText(c.Date);
      const String date = Lend->MaskEdit1->Text();
      Driver.AnswerBox(ui::IDOK);
      TTestPlatform::Click(*Lend->BitBtn2);
      EXPECT_EQ(Lend->Edit2->Text(), c.Film);
      EXPECT_EQ(Lend->DBLookupComboBox1->Text(), c.Person);
      EXPECT_EQ(Lend->MaskEdit1->Text(), date);
      f.Close();
    });
    Lend->ShowModal();
    ASSERT_FALSE(Driver.Boxes().empty());
    EXPECT_EQ(Driver.Boxes().back().Text, c.Message);
    EXPECT_EQ(Driver.Boxes().back().Caption, kLendCaption);
  }
  EXPECT_EQ(Driver.Boxes().size(), std::size(cases));
  EXPECT_TRUE(Lendings().empty());
  EXPECT_EQ(Lent(u"A3"), u"");
}

TEST_F(LendingWindows, DateCharactersAreCheckedNotTheCalendar) {
  const std::pair<const char16_t*, bool> cases[] = {{u"2014.13.45", true}, {u"2014.01.10", true},
                                                    {u"2014.1 .10", false}, {u"2014-01-10", false},
                                                    {u"20140110..", false}, {u"2014.01.1", false}};
  for (const auto& [date, valid] : cases) EXPECT_EQ(DateCharactersValid(date), valid) << rtl::ToUtf8(date);
}

// ---- return ----

struct TReturnCase {
  bool Choose;
  const char16_t* Date;
  const char16_t* Message;
};

TEST_F(LendingWindows, EachBadReturnInputIsRefusedInOrderAndWritesNothing) {
  AddLending(u"A5", u"Kiss Anna", u"2014.01.10", u"");
  const TReturnCase cases[] = {
      {false, u"", u"Nincsenek megadva a szükséges adatok !!!"},
      {false, u"2014.0 .13", u"Hibás a visszavétel dátuma !!!"},
      {false, u"2014.01.13", u"Nincs kiválasztva rekord !!!"},
      {true, u"2014.01.09", u"Elvitel dátuma nem lehet későbbi, mint a visszavétel dátuma !!!"},
  };
  for (const TReturnCase& c : cases) {
    Driver.OnWindow(u"Form51", [&](ui::TCustomForm& f) {
      if (c.Choose) TTestPlatform::Click(*Return->BitBtn3);
      if (*c.Date) Return->MaskEdit1->SetText(c.Date);
      Driver.AnswerBox(ui::IDOK);
      TTestPlatform::Click(*Return->BitBtn2);
      EXPECT_EQ(Return->Edit2->Text(), c.Choose ? u"A5" : u"");
      f.Close();
    });
    Return->ShowModal();
    ASSERT_FALSE(Driver.Boxes().empty());
    EXPECT_EQ(Driver.Boxes().back().Text, c.Message);
    EXPECT_EQ(Driver.Boxes().back().Caption, kReturnCaption);
  }
  EXPECT_EQ(Lendings(), (std::vector<String>{u"A5|Kiss Anna|2014.01.10||"}));
  EXPECT_EQ(Lent(u"A5"), u"Y");
}

TEST_F(LendingWindows, AReturnClosesTheLendingEvenUnderAFilmFilterHidingTheFilm) {
  AddLending(u"A5", u"Kiss Anna", u"2014.01.10", u"");
  AddLending(u"A1", u"Nagy Béla", u"2014.01.02", u"2014.01.05");
  components::TDozTable& film = *DataModule2->tbl_F_Data;
  film.SetFilterText(u"CIM = 'A1'");
  film.SetFiltered(true);
  DataModule2->tbl_KOA_data->SetIndexName(u"EDT");
  Driver.OnWindow(u"Form51", [&](ui::TCustomForm& f) {
    EXPECT_EQ(Return->Label2->Caption(), u"1");
    TTestPlatform::Click(*Return->BitBtn3);
    EXPECT_EQ(Return->Edit3->Text(), u"Kiss Anna");
    EXPECT_EQ(Return->Edit4->Text(), u"2014.01.10");
    TTestPlatform::Type(*Return->MaskEdit1, u"20140113");
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*Return->BitBtn2);
    EXPECT_EQ(Return->Label2->Caption(), u"0");
    EXPECT_FALSE(Return->BitBtn3->Enabled());
    f.Close();
  });
  Return->ShowModal();
  EXPECT_EQ(Lendings(), (std::vector<String>{u"A1|Nagy Béla|2014.01.02|2014.01.05|",
                                             u"A5|Kiss Anna|2014.01.10|2014.01.13|"}));
  EXPECT_EQ(Lent(u"A5"), u"");
  EXPECT_EQ(BoxTexts(), (std::vector<String>{String(u"Kiván visszavételezési lapot nyomtatni ? / ") + kReturnCaption}));
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  const std::vector<String> texts = PageTexts(report::RecordedPreviews()[0]);
  for (const char16_t* text : {u"Visszavételezési lap", u"Lezárt !!!", u"Visszavétel dátuma:", u"2014.01.13",
                               u"1011 Budapest Fő utca 1"})
    EXPECT_TRUE(Holds(texts, text)) << rtl::ToUtf8(text);
  EXPECT_TRUE(film.Filtered());
  EXPECT_EQ(film.Filter(), u"CIM = 'A1'");
  EXPECT_FALSE(DataModule2->tbl_KOA_data->Filtered());
  EXPECT_EQ(DataModule2->tbl_KOA_data->IndexName(), u"EDT");
}

// A lending and a return write two tables; when the second write fails, the first is not kept
// either: the film stays lendable, or the lending stays open with its film lent.
TEST_F(LendingWindows, ALendingOrReturnWhoseSecondWriteFailsStoresNeitherWrite) {
  AddLending(u"A5", u"Kiss Anna", u"2014.01.10", u"");
  struct TCase {
    bool Return;
    components::TDozTable* Failing;
  };
  for (const TCase c : {TCase{false, DataModule2->tbl_KOA_data}, TCase{true, DataModule2->tbl_F_Data}}) {
    SCOPED_TRACE(c.Return ? "return" : "lending");
    const std::vector<String> lendings = Lendings();
    const data::TDataSetNotifyEvent rule = c.Failing->BeforePost;
    c.Failing->BeforePost = [](data::TDataSet*) { throw rtl::EDatabaseError(u"disk full"); };
    if (c.Return) {
      Driver.OnWindow(u"Form51", [&](ui::TCustomForm& f) {
        TTestPlatform::Click(*Return->BitBtn3);
        TTestPlatform::Type(*Return->MaskEdit1, u"20140113");
        Driver.AnswerBox(ui::IDNO);
        Driver.AnswerBox(ui::IDOK);  // the error
        TTestPlatform::Click(*Return->BitBtn2);
        f.Close();
      });
      Return->ShowModal();
    } else {
      Driver.OnWindow(u"Form48", [&](ui::TCustomForm& f) {
        ChooseFilm(*Lend, u"A3");
        ChoosePerson(*Lend, u"Kiss Anna");
        TTestPlatform::Type(*Lend->MaskEdit1, u"20140110");
        Driver.AnswerBox(ui::IDNO);
        Driver.AnswerBox(ui::IDOK);  // the error
        TTestPlatform::Click(*Lend->BitBtn2);
        f.Close();
      });
      Lend->ShowModal();
    }
    c.Failing->BeforePost = rule;
    EXPECT_EQ(Driver.Boxes().back().Text, u"disk full");
    EXPECT_EQ(Lendings(), lendings);
    EXPECT_EQ(Lent(u"A3"), u"");
    EXPECT_EQ(Lent(u"A5"), u"Y");
    EXPECT_FALSE(DataModule2->DozDatabase1->InTransaction());
  }
}

TEST_F(LendingWindows, ALendingSheetAfterAReturnSheetIsOpenAgain) {
  AddLending(u"A5", u"Kiss Anna", u"2014.01.10", u"");
  Driver.OnWindow(u"Form51", [&](ui::TCustomForm& f) {
    TTestPlatform::Click(*Return->BitBtn3);
    TTestPlatform::Type(*Return->MaskEdit1, u"20140110");  // the same day is accepted
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*Return->BitBtn2);
    f.Close();
  });
  Return->ShowModal();
  Driver.OnWindow(u"Form48", [&](ui::TCustomForm& f) {
    ChooseFilm(*Lend, u"A5");
    ChoosePerson(*Lend, u"Nagy Béla");
    TTestPlatform::Type(*Lend->MaskEdit1, u"20140111");
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*Lend->BitBtn2);
    f.Close();
  });
  Lend->ShowModal();
  ASSERT_EQ(report::RecordedPreviews().size(), 2u);
  const std::vector<String> texts = PageTexts(report::RecordedPreviews()[1]);
  EXPECT_TRUE(Holds(texts, u"Kölcsönzési lap"));
  EXPECT_TRUE(Holds(texts, u"Nyitott !!!"));
  EXPECT_TRUE(Holds(texts, u"6720 Szeged Tisza tér 2"));
  EXPECT_FALSE(Holds(texts, u"Visszavétel dátuma:"));
  EXPECT_FALSE(Holds(texts, u"2014.01.10") && Holds(texts, u"Lezárt !!!"));
  EXPECT_EQ(Lent(u"A5"), u"Y");
}

// ---- deleting ----

TEST_F(LendingWindows, AnOpenLendingIsRefusedOnceAndAClosedOneGoesWithoutAQuestion) {
  DataModule2->v_sez = true;  // as the main window's first show leaves it
  AddLending(u"A5", u"Kiss Anna", u"2014.01.10", u"");
  AddLending(u"A1", u"Nagy Béla", u"2014.01.02", u"2014.01.05");
  Driver.OnWindow(u"Form52", [&](ui::TCustomForm& f) {
    EXPECT_EQ(Delete->Label2->Caption(), u"2");
    EXPECT_TRUE(Delete->v_lzva);
    TTestPlatform::Type(*Delete->Edit1, u"A5");
    Driver.AnswerBox(ui::IDOK);
    Delete->DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_TRUE(Delete->v_lzva) << "the data module gives the flag back";
    EXPECT_EQ(Delete->Label2->Caption(), u"2");
    Delete->Edit1->SetText(u"A1");
    Delete->DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_EQ(Delete->Label2->Caption(), u"1");
    f.Close();
  });
  Delete->ShowModal();
  EXPECT_EQ(BoxTexts(),
            (std::vector<String>{u"Nyitott kölcsönzés adat nem törölhető (előbb zárja le) !!! / Törlési hiba:"}));
  EXPECT_EQ(Lendings(), (std::vector<String>{u"A5|Kiss Anna|2014.01.10||"}));
}

TEST_F(LendingWindows, WithoutTheMainWindowsFlagAClosedLendingIsConfirmed) {
  AddLending(u"A1", u"Nagy Béla", u"2014.01.02", u"2014.01.05");
  Driver.OnWindow(u"Form52", [&](ui::TCustomForm& f) {
    Driver.AnswerBox(ui::IDNO);
    Delete->DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_EQ(Lendings().size(), 1u);
    Driver.AnswerBox(ui::IDYES);
    Delete->DBNavigator1->UserClickButton(ui::nbDelete);
    f.Close();
  });
  Delete->ShowModal();
  EXPECT_TRUE(Lendings().empty());
  EXPECT_EQ(Driver.Boxes().size(), 2u);
  EXPECT_EQ(Driver.Boxes()[0].Text, appbase::SConfirmDelete);
}

TEST_F(LendingWindows, TheGridsDoubleClickShowsTheFilmOrTellsItIsGone) {
  AddLending(u"Törölt", u"Kiss Anna", u"2014.01.02", u"2014.01.05");
  AddLending(u"A1", u"Nagy Béla", u"2014.01.02", u"2014.01.05");
  auto* display = new appbase::testing::TWindowDouble(ui::Application, u"TForm50");
  Driver.OnWindow(u"Form50", [&](ui::TCustomForm& f) {
    EXPECT_EQ(DataModule2->tbl_F_Data->FieldByName(u"CIM")->AsString(), u"A1");
    f.Close();
  });
  Driver.OnWindow(u"Form52", [&](ui::TCustomForm& f) {
    TTestPlatform::DblClick(*Delete->DBGrid1);
    Delete->Edit1->SetText(u"Törölt");
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::DblClick(*Delete->DBGrid1);
    f.Close();
  });
  Delete->ShowModal();
  EXPECT_EQ(display->ShowCount, 1);
  EXPECT_EQ(BoxTexts(), (std::vector<String>{
                            u"Nem szerepel a film adatbázisban ilyen című film !!! / Kölcsönzés törlés:"}));
}

TEST_F(LendingWindows, DataControlsFollowTheirTableOnlyWhileTheirWindowShows) {
  AddLending(u"A1", u"Kiss Anna", u"2014.01.10", u"");
  struct TCase {
    ui::TForm* Window;
    data::TDataSource* Source;
    std::vector<data::TDataSource* (*)(ui::TForm&)> Controls;
  };
  const auto grid = [](ui::TForm& f) { return dynamic_cast<TChoosingForm&>(f).DBGrid1->DataSource(); };
  const TCase cases[] = {
      {Lend, DataModule2->dsr_F_data, {grid}},
      {Return, DataModule2->dsr_KOA_data, {grid}},
      {Delete, DataModule2->dsr_KOA_data,
       {[](ui::TForm& f) { return dynamic_cast<TForm52&>(f).DBGrid1->DataSource(); },
        [](ui::TForm& f) { return dynamic_cast<TForm52&>(f).DBNavigator1->DataSource(); },
        [](ui::TForm& f) { return dynamic_cast<TForm52&>(f).DBEdits[0]->DataSource(); },
        [](ui::TForm& f) { return dynamic_cast<TForm52&>(f).DBEdits[3]->DataSource(); }}},
  };
  for (const TCase& c : cases) {
    const std::string what = rtl::ToUtf8(c.Window->Name());
    for (auto* control : c.Controls) EXPECT_EQ(control(*c.Window), nullptr) << what;
    Driver.OnWindow(c.Window->Name(), [&](ui::TCustomForm& f) {
      for (auto* control : c.Controls) EXPECT_EQ(control(*c.Window), c.Source) << what;
      f.Close();
    });
    c.Window->ShowModal();
    // Closed, the window is redrawn by no walk of its table.
    for (auto* control : c.Controls) EXPECT_EQ(control(*c.Window), nullptr) << what;
  }
}

TEST_F(LendingWindows, TheLendingClassesAreListedAndTheDeleteWindowAnswersItsFlag) {
  for (const char16_t* name : {u"TForm48", u"TForm51", u"TForm52"}) {
    bool listed = false;
    for (const appbase::TClassEntry& e : LendingClasses()) listed = listed || String(e.ClassName) == name;
    EXPECT_TRUE(listed) << rtl::ToUtf8(name);
  }
  EXPECT_EQ(appbase::FormFlag(u"TForm52", u"v_lzva"), &Delete->v_lzva);
}

}  // namespace
}  // namespace lending
