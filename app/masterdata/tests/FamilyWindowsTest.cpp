// The registry and address-book families driven headless on a new database: the supplier
// warnings, renaming, filters, searches, the address book with its postal lookups, the shell
// launches, the address transfer, the invoice windows and the card prints.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/masterdata/AddressBookWindows.h"
#include "app/masterdata/BrowseWindows.h"
#include "app/masterdata/FilterWindows.h"
#include "app/masterdata/InvoiceViews.h"
#include "app/masterdata/RegistryAddWindows.h"
#include "app/masterdata/RegistryEditWindows.h"
#include "app/masterdata/SupplierChecks.h"
#include "app/reports/ReportClasses.h"
#include "components/DozBatchMove.h"
#include "components/DozTable.h"
#include "components/external/ExternalTableFactory.h"
#include "platform/os/OsShell.h"
#include "platform/report/QuickRep.h"

namespace masterdata {
namespace {
using appbase::DataModule2;
using ui::TTestPlatform;
using TValues = std::initializer_list<std::pair<const char16_t*, String>>;

// Each test adds its rows through the shared DataModule2 tables, makes the windows, registers
// their steps with Driver.OnWindow and then calls ShowModal. Steps must be registered before
// ShowModal, because they run while the window is open and the call returns after one of them
// closes it. Since the windows work on the same table objects as the test, the cursor, index and
// filter they leave behind can be read afterwards.
class FamilyWindows : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    // The preview list lives outside the fixture, and tests count its entries and index into it,
    // so previews of an earlier test must not remain.
    report::RecordedPreviews().clear();
  }
  // Values go in as strings whatever the field's type. Fields not named are left as Append gives
  // them, and Post completes the record. Tests that need a certain current record call First or
  // Last afterwards.
  static void Add(components::TDozTable& table, TValues values) {
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
  static String Field(components::TDozTable& table, const char16_t* field) {
    return table.FieldByName(field)->AsString();
  }
  // Texts come in the order the boxes appeared. Comparing the whole list therefore also proves
  // that no further box was shown.
  std::vector<String> BoxTexts() const {
    std::vector<String> texts;
    for (const auto& box : Driver.Boxes()) texts.push_back(box.Text);
    return texts;
  }
  // The form is owned by Application, so tests never delete the pointer and go on reading labels
  // and columns through it after ShowModal has returned.
  template <class T>
  static T* Make() {
    return new T(ui::Application);
  }
  // ASSERT_NE can stand only in a function returning void, so the report is not handed back. It
  // ends just this helper on failure, not the calling test.
  static void MakeReport(const char16_t* className) {
    ASSERT_NE(appbase::MakeFromTables({reports::ReportClasses()}, className, ui::Application), nullptr);
  }
  // Sets a filter dialog's row and lets the memo rebuild as leaving the row does.
  static void Row(appbase::TFilterDialog& f, int row, const String& field, const String& op, const String& value,
                  const String& conjunction) {
    // The four texts follow the order of the row's controls: field, operator, value, conjunction.
    f.SetRowTexts(row, {field, op, value, conjunction});
    // RowControls is a flat list with four controls a row, so row 1 starts at index 4 and its
    // value control is index 6. Setting the texts moves no focus; stepping from the first control
    // to the third gives the form the leave event it rebuilds on.
    TTestPlatform::Focus(*f.RowControls[static_cast<size_t>(4 * row)]);
    TTestPlatform::Focus(*f.RowControls[static_cast<size_t>(4 * row + 2)]);
  }
  // Lines are returned untrimmed, so expectations must include the blank that follows a condition
  // without a conjunction.
  static std::vector<String> MemoLines(appbase::TFilterDialog& f) {
    std::vector<String> lines;
    for (int i = 0; i < f.Memo1->Lines().Count(); ++i) lines.push_back(f.Memo1->Lines()[i]);
    return lines;
  }
};

TEST_F(FamilyWindows, TheSupplierModifyWindowWarnsOnlyAfterAClick) {
  Add(*DataModule2->tbl_SZALL_torzs, {{u"SZALL", u"Alfa"}});
  Add(*DataModule2->tbl_SZALL_torzs, {{u"SZALL", u"Béta"}, {u"ADOSZ", u"12345676-1-42"}});
  // Alfa has no tax number, so starting on it gives the check something to complain about when the
  // cursor moves on.
  DataModule2->tbl_SZALL_torzs->First();
  auto* form = Make<TForm35>();
  Driver.OnWindow(u"Form35", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->CountLabel->Caption(), u"2");
    // This click on the tax number field is what arms the check for the navigator step below.
    TTestPlatform::Click(*form->DBEdit(2));
    // The answer has to be queued before the action that opens the box, because the box is modal
    // and would otherwise wait for one.
    Driver.AnswerBox(ui::IDOK);
    // The warning does not hold the move back: after the box is answered the current record is
    // Béta.
    form->DBNavigator1->UserClickButton(ui::nbNext);
    EXPECT_EQ(Field(*DataModule2->tbl_SZALL_torzs, u"SZALL"), u"Béta");
    // Reached without a click: nothing is checked, also on post.
    TTestPlatform::Focus(*form->DBEdit(3));
    TTestPlatform::Focus(*form->DBEdit(2));
    // Selecting the old number first makes the typing replace it instead of adding to it.
    form->DBEdit(2)->SelectAll();
    TTestPlatform::Type(*form->DBEdit(2), u"12345677-1-42");
    form->DBNavigator1->UserClickButton(ui::nbPost);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  // A single entry means the warning came from the navigator step; posting the wrong number
  // reached by focus added none.
  EXPECT_EQ(BoxTexts(), std::vector<String>{SBadTaxNumberForm});
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Szállító adatok módosítása:");
  // The wrong number was stored, which confirms that the post really happened and was not silently
  // dropped.
  EXPECT_EQ(Field(*DataModule2->tbl_SZALL_torzs, u"ADOSZ"), u"12345677-1-42");
}

TEST_F(FamilyWindows, ANewProducerNameChangesOnlyTheRegistry) {
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"Lucas"}});
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"Spielberg"}});
  Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Cápa"}, {u"PRODUCER", u"Spielberg"}});
  // Spielberg becomes the current record, and the rename window loads its name from there.
  DataModule2->tbl_PROD_torzs->Last();
  auto* modify = Make<TForm11>();
  auto* rename = Make<TForm12>();
  Driver.OnWindow(u"Form12", [&](ui::TCustomForm&) {
    EXPECT_EQ(rename->Edit1->Text(), u"Spielberg");
    // The name is still unchanged here, so the search for a twin meets the producer's own record
    // and the rename is refused.
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*rename->BitBtn2);
    EXPECT_EQ(Field(*DataModule2->tbl_PROD_torzs, u"PRODUCER"), u"Spielberg");
    rename->Edit1->SetText(u"Steven Spielberg");
    TTestPlatform::Click(*rename->BitBtn2);
    // The throwaway text shows what BitBtn3 restores: the name as last stored, Steven Spielberg,
    // and not the one the window opened with.
    rename->Edit1->SetText(u"x");
    TTestPlatform::Click(*rename->BitBtn3);
    EXPECT_EQ(rename->Edit1->Text(), u"Steven Spielberg");
    TTestPlatform::Click(*rename->BitBtn1);
  });
  Driver.OnWindow(u"Form11", [&](ui::TCustomForm&) {
    // The name cannot be typed over in this window; changing it goes through the rename window
    // behind SpeedButton1.
    EXPECT_TRUE(modify->DBEdit(1)->ReadOnly());
    // The click opens Form12 modally, so that window's whole script runs before the next line
    // reads the new name.
    TTestPlatform::Click(*modify->SpeedButton1);
    EXPECT_EQ(modify->DBEdit(1)->Text(), u"Steven Spielberg");
    TTestPlatform::Click(*modify->BitBtn1);
  });
  modify->ShowModal();
  EXPECT_EQ(BoxTexts(), std::vector<String>{u"Már szerepel ilyen nevű producer az adatbázisban !!!"});
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Tárolási hiba:");
  // The film record holds its own copy of the name, and renaming in the registry does not reach
  // it.
  DataModule2->tbl_F_Data->First();
  EXPECT_EQ(Field(*DataModule2->tbl_F_Data, u"PRODUCER"), u"Spielberg");
}

TEST_F(FamilyWindows, TheProducerFilterCountsInBothViews) {
  // Against the filter magyar and born from 1950, A passes, B fails on the year 1940 and C on the
  // nationality, which leaves a count of 1.
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"A"}, {u"NEMZ", u"magyar"}, {u"SZEV", u"1960"}});
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"B"}, {u"NEMZ", u"magyar"}, {u"SZEV", u"1940"}});
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"C"}, {u"NEMZ", u"német"}, {u"SZEV", u"1970"}});
  auto* view = Make<TForm93>();
  // This window is never shown, yet its count label is checked at the end: applying the filter
  // must update views that merely exist.
  auto* table = Make<TForm94>();
  auto* filter = Make<TForm155>();
  Driver.OnWindow(u"Form155", [&](ui::TCustomForm&) {
    EXPECT_EQ(filter->Label2->Caption(), appbase::SFilterOff);
    Row(*filter, 0, u"Nemzetiség", u"=", u"magyar", u"And");
    // The blanks around the field caption are deliberate input; the caption must still be resolved
    // to SZEV.
    Row(*filter, 1, u" Született ", u">=", u"1950", u"");
    // Conditions on text fields get quoted values, even when the value looks like a number, as
    // with the year.
    EXPECT_EQ(MemoLines(*filter), (std::vector<String>{u"NEMZ = 'magyar' And", u"SZEV >= '1950' "}));
    // The radio button chooses the switched-on state, and BitBtn2 then applies it together with
    // the memo text.
    TTestPlatform::Click(*filter->RadioButton1);
    TTestPlatform::Click(*filter->BitBtn2);
    EXPECT_EQ(filter->Label2->Caption(), appbase::SFilterOn);
    TTestPlatform::Click(*filter->BitBtn1);
  });
  Driver.OnWindow(u"Form93", [&](ui::TCustomForm&) {
    TTestPlatform::Click(*view->SpeedButton1);
    TTestPlatform::Click(*view->BitBtn1);
  });
  view->ShowModal();
  // The memo lines are joined with one blank, and the blank at the end of the last line is gone.
  EXPECT_EQ(DataModule2->tbl_PROD_torzs->Filter(), u"NEMZ = 'magyar' And SZEV >= '1950'");
  EXPECT_TRUE(DataModule2->tbl_PROD_torzs->Filtered());
  EXPECT_EQ(view->Label2->Caption(), u"1");
  EXPECT_EQ(table->Label2->Caption(), u"1");
}

TEST_F(FamilyWindows, FiltersOfTheOtherMembers) {
  // Only Weill passes: 1685 and 1895 are below the limit, while 1900 equals it and >= lets it in.
  Add(*DataModule2->tbl_Zenesz_torzs, {{u"ZENESZ", u"Bach"}, {u"NEMZ", u"német"}, {u"SZEV", u"1685"}});
  Add(*DataModule2->tbl_Zenesz_torzs, {{u"ZENESZ", u"Orff"}, {u"NEMZ", u"német"}, {u"SZEV", u"1895"}});
  Add(*DataModule2->tbl_Zenesz_torzs, {{u"ZENESZ", u"Weill"}, {u"NEMZ", u"német"}, {u"SZEV", u"1900"}});
  // The amounts show how the comparison is made. As text, both 9000 and 12000 would sort after
  // 10000; as numbers only 12000 does, so the expected count of 1 needs a numeric comparison.
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"S"}, {u"SZLASZ", u"1"}, {u"SUMBR", u"9000"}});
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"S"}, {u"SZLASZ", u"2"}, {u"SUMBR", u"12000"}});
  Add(*DataModule2->tbl_Szerepl_torzs, {{u"FSZ", u"O'Hara"}});
  Add(*DataModule2->tbl_Szerepl_torzs, {{u"FSZ", u"Stewart"}});
  auto* composers = Make<TForm158>();
  // The three view windows are not opened in this test. They exist so that their count labels can
  // be read after the filters are applied.
  auto* composerView = Make<TForm116>();
  auto* invoices = Make<TForm164>();
  auto* cast = Make<TForm157>();
  auto* castView = Make<TForm111>();
  auto* castTable = Make<TForm113>();
  Driver.OnWindow(u"Form158", [&](ui::TCustomForm&) {
    Row(*composers, 0, u"Nemzetiség", u"=", u"német", u"And");
    Row(*composers, 1, u"Született", u">=", u"1900", u"");
    TTestPlatform::Click(*composers->RadioButton1);
    TTestPlatform::Click(*composers->BitBtn2);
    TTestPlatform::Click(*composers->BitBtn1);
  });
  Driver.OnWindow(u"Form164", [&](ui::TCustomForm&) {
    Row(*invoices, 0, u"Bruttó összesen", u">", u"10000", u"");
    // SUMBR is a numeric field, so its value stands without quotes, unlike the text fields in the
    // other filters.
    EXPECT_EQ(MemoLines(*invoices), std::vector<String>{u"SUMBR > 10000 "});
    TTestPlatform::Click(*invoices->RadioButton1);
    TTestPlatform::Click(*invoices->BitBtn2);
    TTestPlatform::Click(*invoices->BitBtn1);
  });
  Driver.OnWindow(u"Form157", [&](ui::TCustomForm&) {
    Row(*cast, 0, u"Szereplő", u"=", u"O'Hara", u"");
    TTestPlatform::Click(*cast->RadioButton1);
    TTestPlatform::Click(*cast->BitBtn2);
    TTestPlatform::Click(*cast->BitBtn1);
  });
  composers->ShowModal();
  invoices->ShowModal();
  cast->ShowModal();
  EXPECT_EQ(DataModule2->tbl_Zenesz_torzs->Filter(), u"NEMZ = 'német' And SZEV >= '1900'");
  EXPECT_EQ(composerView->Label2->Caption(), u"1");
  EXPECT_EQ(DataModule2->tbl_Szamla->Filter(), u"SUMBR > 10000");
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_Szamla), 1);
  // The apostrophe is doubled inside the quoted value, otherwise it would end the string after the
  // O.
  EXPECT_EQ(DataModule2->tbl_Szerepl_torzs->Filter(), u"FSZ = 'O''Hara'");
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_Szerepl_torzs), 1);
  // With the filter on, the current record is the passing one, so reading the field needs no
  // First.
  EXPECT_EQ(Field(*DataModule2->tbl_Szerepl_torzs, u"FSZ"), u"O'Hara");
  EXPECT_EQ(castView->Label2->Caption(), u"1");
  EXPECT_EQ(castTable->Label2->Caption(), u"1");
  // An empty list shows that none of the three filters was refused.
  EXPECT_TRUE(Driver.Boxes().empty());
}

// The four producers cover each combination of the two conditions. magyar1940 meets the first
// alone, német1960 the second alone, magyar1960 both and német1940 neither, so the first two must
// remain.
TEST_F(FamilyWindows, XorFiltersTheRowsThatPassExactlyOneSide) {
  for (const char16_t* nation : {u"magyar", u"német"})
    for (const char16_t* born : {u"1940", u"1960"})
      Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", String(nation) + born}, {u"NEMZ", nation}, {u"SZEV", born}});
  auto* filter = Make<TForm155>();
  Driver.OnWindow(u"Form155", [&](ui::TCustomForm&) {
    Row(*filter, 0, u"Nemzetiség", u"=", u"magyar", u"Xor");
    Row(*filter, 1, u"Született", u">=", u"1950", u"");
    TTestPlatform::Click(*filter->RadioButton1);
    TTestPlatform::Click(*filter->BitBtn2);
    // The memo keeps the Xor the user chose; the rewritten form appears only in the table's own
    // filter.
    EXPECT_EQ(filter->Memo1->Lines().Strings(0), u"NEMZ = 'magyar' Xor");
    EXPECT_EQ(filter->Label2->Caption(), appbase::SFilterOn);
    TTestPlatform::Click(*filter->BitBtn1);
  });
  filter->ShowModal();
  EXPECT_TRUE(Driver.Boxes().empty());
  components::TDozTable& producers = *DataModule2->tbl_PROD_torzs;
  // Xor is expressed as either condition holding but not both, using OR, AND and NOT. For
  // magyar1960 the first half is true and the second false, so the row is dropped.
  EXPECT_EQ(producers.Filter(),
            u"((NEMZ = 'magyar') OR (SZEV >= '1950')) AND NOT ((NEMZ = 'magyar') AND (SZEV >= '1950'))");
  ASSERT_TRUE(producers.Filtered());
  std::vector<String> passing;
  // Walking the table tests the rows the filter really lets through, not just its text.
  for (producers.First(); !producers.Eof(); producers.Next()) passing.push_back(Field(producers, u"PRODUCER"));
  // Sorting makes the comparison independent of the index the table happens to be on.
  std::sort(passing.begin(), passing.end());
  EXPECT_EQ(passing, (std::vector<String>{u"magyar1940", u"német1960"}));
}

TEST_F(FamilyWindows, ARejectedFilterLeavesTheTableUnfiltered) {
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"A"}, {u"NEMZ", u"magyar"}, {u"SZEV", u"1960"}});
  auto* filter = Make<TForm155>();
  auto* view = Make<TForm93>();
  // With one producer in the table, 7 can never be a real count. Finding 1 at the end proves that
  // the label was set again.
  view->Label2->SetCaption(u"7");
  Driver.OnWindow(u"Form155", [&](ui::TCustomForm&) {
    Row(*filter, 0, u"Nemzetiség", u"=", u"magyar", u"And");  // a conjunction left at the end
    TTestPlatform::Click(*filter->RadioButton1);
    // The dangling And makes the filter text incomplete, so applying it opens a box that needs an
    // answer ready.
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*filter->BitBtn2);
    EXPECT_EQ(filter->Label2->Caption(), appbase::SFilterOff);
    // "Alaphelyzet" then "Beállít": no filter text, switched off.
    TTestPlatform::Click(*filter->BitBtn3);
    // The reset also moves the choice to the switched-off button, so the next BitBtn2 applies no
    // filter and brings up no second box.
    EXPECT_TRUE(filter->RadioButton2->Checked());
    TTestPlatform::Click(*filter->BitBtn2);
    TTestPlatform::Click(*filter->BitBtn1);
  });
  filter->ShowModal();
  EXPECT_EQ(BoxTexts(), std::vector<String>{appbase::SBadFilter});
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Szűrő beállítása:");
  EXPECT_FALSE(DataModule2->tbl_PROD_torzs->Filtered());
  EXPECT_EQ(DataModule2->tbl_PROD_torzs->Filter(), u"");
  EXPECT_EQ(view->Label2->Caption(), u"1");
}

TEST_F(FamilyWindows, LendingSearchesGiveTheIndexBackRegistrySearchesKeepTheirs) {
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"Bambi"}, {u"KINEK", u"Kiss"}, {u"EDAT", u"2020.01.01"}});
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"Alien"}, {u"KINEK", u"Nagy"}, {u"EDAT", u"2021.01.01"}});
  Add(*DataModule2->tbl_Szerepl_torzs, {{u"FSZ", u"Bacall"}});
  Add(*DataModule2->tbl_Szerepl_torzs, {{u"FSZ", u"Bogart"}});
  components::TDozTable& lending = *DataModule2->tbl_KOA_data;
  // The lending table starts on an index the title search does not use, so that giving it back can
  // be told from leaving it alone.
  lending.SetIndexName(u"EDT");
  auto* byTitle = Make<TForm83>();
  auto* cast = Make<TForm75>();
  Driver.OnWindow(u"Form83", [&](ui::TCustomForm&) {
    // The search needs the titles in order, hence the switch to the CIM index while the window is
    // open.
    EXPECT_EQ(lending.IndexName(), u"CIM");
    // In title order Alien comes first, so reaching Bambi shows that the typed letter moved the
    // cursor.
    TTestPlatform::Type(*byTitle->Edit1, u"B");
    EXPECT_EQ(Field(lending, u"CIM"), u"Bambi");
    // Emptying the search text returns to the first record in index order, and the grid follows.
    byTitle->Edit1->SetText(u"");
    EXPECT_EQ(Field(lending, u"CIM"), u"Alien");
    EXPECT_EQ(byTitle->DBGrid1->CellText(0, 0), u"Alien");
    TTestPlatform::Click(*byTitle->BitBtn1);
  });
  Driver.OnWindow(u"Form75", [&](ui::TCustomForm&) {
    TTestPlatform::Type(*cast->Edit1, u"Bo");
    EXPECT_EQ(Field(*DataModule2->tbl_Szerepl_torzs, u"FSZ"), u"Bogart");
    // A text without a match leaves the cursor on the record found last, here Bogart.
    cast->Edit1->SetText(u"zzz");
    EXPECT_EQ(Field(*DataModule2->tbl_Szerepl_torzs, u"FSZ"), u"Bogart");
    cast->Edit1->SetText(u"");
    EXPECT_EQ(Field(*DataModule2->tbl_Szerepl_torzs, u"FSZ"), u"Bacall");
    TTestPlatform::Click(*cast->BitBtn1);
  });
  byTitle->ShowModal();
  cast->ShowModal();
  // The two searches differ on closing: the lending table is back on EDT, whereas the cast table
  // stays on the index of the searched field.
  EXPECT_EQ(lending.IndexName(), u"EDT");
  EXPECT_EQ(DataModule2->tbl_Szerepl_torzs->IndexName(), u"FSZ");
}

TEST_F(FamilyWindows, TheAddressBookAddsLooksUpAndRefusesTwins) {
  // Both codes belong to Budapest, so the settlement alone cannot tell which code is meant. The
  // check on 1012 further down depends on this.
  Add(*DataModule2->tbl_Irsz, {{u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}, {u"TELK", u"1"}});
  Add(*DataModule2->tbl_Irsz, {{u"IRSZ", u"1012"}, {u"TELEP", u"Budapest"}, {u"TELK", u"1"}});
  Add(*DataModule2->tbl_Cimtar, {{u"NEV", u"Alfa"}});
  auto* add = Make<TForm230>();
  Driver.OnWindow(u"Form230", [&](ui::TCustomForm&) {
    EXPECT_EQ(add->Label2->Caption(), u"1");
    TTestPlatform::Type(*add->Edit(1), u"Bolt");
    TTestPlatform::Type(*add->Edit(2), u"1011");
    // Moving the focus away from the postal code starts the lookup that fills the settlement and
    // the dialling prefix.
    TTestPlatform::Focus(*add->Edit(3));
    EXPECT_EQ(add->Edit(3)->Text(), u"Budapest");
    // The prefix is built from the TELK value of the postal record: 1 becomes "(1) - ", in the
    // telephone and the fax field alike.
    EXPECT_EQ(add->Edit(6)->Text(), u"(1) - ");
    EXPECT_EQ(add->Edit(7)->Text(), u"(1) - ");
    TTestPlatform::Click(*add->BitBtn2);
    EXPECT_EQ(add->Label2->Caption(), u"2");
    // A typed code that stands beside the settlement stays.
    add->Edit(2)->SetText(u"1012");
    add->Edit(3)->SetText(u"Budapest");
    // SetText gives no focus, so the settlement field is entered and left explicitly to set off
    // its lookup.
    TTestPlatform::Focus(*add->Edit(3));
    TTestPlatform::Focus(*add->Edit(4));
    // A lookup by settlement that simply took the first Budapest row would have put 1011 here.
    EXPECT_EQ(add->Edit(2)->Text(), u"1012");
    add->Edit(1)->SetText(u"Bolt");
    // The cursor is parked on Alfa, so that finding Bolt after the refusal shows the window moved
    // to the existing twin.
    DataModule2->tbl_Cimtar->First();
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*add->BitBtn2);
    EXPECT_EQ(Field(*DataModule2->tbl_Cimtar, u"NEV"), u"Bolt");
    TTestPlatform::Click(*add->BitBtn1);
  });
  add->ShowModal();
  EXPECT_EQ(BoxTexts(), std::vector<String>{u"Már szerepel ilyen nevű címtár adat az adatbázisban !!!"});
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Címtár adatok felvétele:");
  components::TDozTable& book = *DataModule2->tbl_Cimtar;
  // The stored record still has 1011; the refused entry with 1012 changed nothing in it.
  EXPECT_EQ(Field(book, u"IRSZ"), u"1011");
  EXPECT_EQ(Field(book, u"TEL"), u"(1) - ");
  EXPECT_EQ(Field(book, u"FAX"), u"(1) - ");

  // The cursor still stands on Bolt from the add window, and both windows made here work on that
  // record.
  auto* modify = Make<TForm231>();
  auto* rename = Make<TForm232>();
  Driver.OnWindow(u"Form232", [&](ui::TCustomForm&) {
    // As the name is left unchanged, the twin found is the record itself, and the rename is
    // refused.
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*rename->BitBtn2);
    TTestPlatform::Click(*rename->BitBtn1);
  });
  Driver.OnWindow(u"Form231", [&](ui::TCustomForm&) {
    EXPECT_TRUE(modify->DBEdit(2)->ReadOnly());
    TTestPlatform::Click(*modify->SpeedButton1);
    EXPECT_EQ(modify->DBEdit(1)->Text(), u"Bolt");
    // Leaving a known postal code writes the code and its settlement into the record.
    TTestPlatform::Focus(*modify->DBEdit(3));
    modify->DBEdit(3)->SelectAll();
    TTestPlatform::Type(*modify->DBEdit(3), u"1012");
    TTestPlatform::Focus(*modify->DBEdit(5));
    // The lookup writes through the table in edit mode and does not post, so the values read below
    // are pending ones.
    EXPECT_EQ(book.State(), data::dsEdit);
    EXPECT_EQ(Field(book, u"IRSZ"), u"1012");
    EXPECT_EQ(Field(book, u"TELEP"), u"Budapest");
    EXPECT_EQ(Field(book, u"TEL"), u"(1) - ");
    // Cancelling discards the looked-up code before the window closes, so no edit stays open on
    // the shared table.
    modify->DBNavigator1->UserClickButton(ui::nbCancel);
    TTestPlatform::Click(*modify->BitBtn1);
  });
  modify->ShowModal();
  // The list still holds the refusal from the add window, so the newest box is taken from the end.
  EXPECT_EQ(Driver.Boxes().back().Text, u"Már szerepel ilyen nevű adat az adatbázisban !!!");
  EXPECT_EQ(Field(book, u"NEV"), u"Bolt");
}

TEST_F(FamilyWindows, MailAndWebAddressesGoTrimmedToTheShell) {
  Add(*DataModule2->tbl_Cimtar, {{u"NEV", u"Bolt"}, {u"EMAIL", u" x@y.hu "}, {u"WWW", u" www.bolt.hu "}});
  auto* view = Make<TForm236>();
  // The recorder must exist before the double clicks, as it collects the program and arguments of
  // each launch in Starts.
  os::TShellRecorder shell;
  Driver.OnWindow(u"Form236", [&](ui::TCustomForm&) {
    TTestPlatform::DblClick(*view->DBEdit(9));
    TTestPlatform::DblClick(*view->DBEdit(10));
    TTestPlatform::Click(*view->BitBtn1);
  });
  view->ShowModal();
  // The mail address gets the mailto: prefix, while the web address is passed on as it stands;
  // both lose their outer blanks.
  EXPECT_EQ(shell->Starts, (std::vector<os::TShellStart>{{u"xdg-open", {u"mailto:x@y.hu"}},
                                                         {u"xdg-open", {u"www.bolt.hu"}}}));
  EXPECT_TRUE(Driver.Boxes().empty());
  // A launch that fails says so, with the address and the reason.
  shell->Failure = u"Cannot start \"xdg-open\": No such file or directory";
  // The window is shown a second time, so its steps are registered again, this time with an answer
  // ready for the failure box.
  Driver.OnWindow(u"Form236", [&](ui::TCustomForm&) {
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::DblClick(*view->DBEdit(10));
    TTestPlatform::Click(*view->BitBtn1);
  });
  view->ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  // The box text is the fixed opening, the trimmed address, a line break and the reason reported
  // by the shell.
  EXPECT_EQ(Driver.Boxes()[0].Text, String(appbase::SOpenFailed) + u"www.bolt.hu\n" + shell->Failure);
  EXPECT_EQ(Driver.Boxes()[0].Caption, appbase::SOpenFailedCaption);
}

TEST_F(FamilyWindows, TheAddressTransferFillsTheSupplierEdits) {
  // Alfa comes first in the book, so Bolt arrives in the supplier window only if the search inside
  // the transfer window moved the cursor.
  Add(*DataModule2->tbl_Cimtar, {{u"NEV", u"Alfa"}});
  Add(*DataModule2->tbl_Cimtar, {{u"NEV", u"Bolt"},      {u"TIP", u"Egyéb"},  {u"IRSZ", u"1011"},
                                 {u"TELEP", u"Budapest"}, {u"UTCA", u"Fő utca"}, {u"HAZSZ", u"1"},
                                 {u"TEL", u"(1) - 2"},    {u"FAX", u"(1) - 3"}, {u"EMAIL", u"b@b.hu"},
                                 {u"WWW", u"b.hu"}});
  auto* supplier = Make<TForm34>();
  auto* transfer = Make<TForm245>();
  Driver.OnWindow(u"Form245", [&](ui::TCustomForm&) {
    TTestPlatform::Type(*transfer->Edit1, u"Bo");
    // BitBtn3 hands the found record over, and BitBtn1 then closes the window and returns control
    // to the supplier form.
    TTestPlatform::Click(*transfer->BitBtn3);
    TTestPlatform::Click(*transfer->BitBtn1);
  });
  Driver.OnWindow(u"Form34", [&](ui::TCustomForm&) {
    // The transfer window opens and closes within this click, so the edits can be read straight
    // after it.
    TTestPlatform::Click(*supplier->BitBtn4);
    std::vector<String> texts;
    // The edits are numbered from 1 and run from the name to the web address. The record's TIP
    // value, Egyéb, has no place among the nine.
    for (int i = 1; i <= 9; ++i) texts.push_back(supplier->Edit(i)->Text());
    EXPECT_EQ(texts, (std::vector<String>{u"Bolt", u"1011", u"Budapest", u"Fő utca", u"1", u"(1) - 2", u"(1) - 3",
                                          u"b@b.hu", u"b.hu"}));
    TTestPlatform::Click(*supplier->BitBtn1);
  });
  supplier->ShowModal();
}

// Two invoices have one item and one film link each. Both items carry TETSZ 1, so supplier and
// invoice number must be matched as well to keep them apart. The apostrophe in O'Neil also puts
// quoting to the test wherever the supplier goes into a condition.
class InvoiceWindows : public FamilyWindows {
 protected:
  void SetUp() override {
    // The base SetUp opens the data module, so it has to run before any row is added.
    FamilyWindows::SetUp();
    Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"O'Neil Kft."}, {u"SZLASZ", u"A-1"}, {u"IRSZ", u"1011"},
                                   {u"TELEP", u"Budapest"}, {u"UTCA", u"Fő utca"}, {u"HAZSZ", u"1"},
                                   {u"SUMBR", u"12700"}});
    Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Zeta"}, {u"SZLASZ", u"Z-9"}});
    Add(*DataModule2->tbl_Szamla_tet,
        {{u"SZALL", u"O'Neil Kft."}, {u"SZLASZ", u"A-1"}, {u"TETSZ", u"1"}, {u"MEGNEV", u"DVD"}});
    Add(*DataModule2->tbl_Szamla_tet, {{u"SZALL", u"Zeta"}, {u"SZLASZ", u"Z-9"}, {u"TETSZ", u"1"}});
    Add(*DataModule2->tbl_Szamla_tet_ftars,
        {{u"SZALL", u"O'Neil Kft."}, {u"SZLASZ", u"A-1"}, {u"TETSZ", u"1"}, {u"TFILM", u"Casablanca"}});
    Add(*DataModule2->tbl_Szamla_tet_ftars,
        {{u"SZALL", u"Zeta"}, {u"SZLASZ", u"Z-9"}, {u"TETSZ", u"1"}, {u"TFILM", u"Alien"}});
  }
};

TEST_F(InvoiceWindows, TheFilmSearchOpensTheLinkedInvoiceWithItsItems) {
  // Zeta is made current on purpose: the view can show O'Neil only if the film search moved the
  // invoice table to the linked invoice.
  DataModule2->tbl_Szamla->Last();
  auto* search = Make<TForm90>();
  auto* view = Make<TForm146>();
  Driver.OnWindow(u"Form146", [&](ui::TCustomForm&) {
    EXPECT_EQ(view->Edits[0]->Text(), u"O'Neil Kft.");
    // The table holds two items, one for each invoice; a count of 1 means it is narrowed to the
    // invoice shown.
    EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_Szamla_tet), 1);
    EXPECT_EQ(view->DBGrid1->CellText(0, 2), u"DVD");
    EXPECT_EQ(view->DBGrid2->CellText(0, 1), u"Casablanca");
    // Stepping to the next invoice must carry the film grid along, which is why its text is
    // checked again.
    view->DBNavigator1->UserClickButton(ui::nbNext);
    EXPECT_EQ(view->Edits[0]->Text(), u"Zeta");
    EXPECT_EQ(view->DBGrid2->CellText(0, 1), u"Alien");
    view->DBNavigator1->UserClickButton(ui::nbPrior);
    TTestPlatform::Click(*view->BitBtn1);
  });
  Driver.OnWindow(u"Form90", [&](ui::TCustomForm&) {
    TTestPlatform::Type(*search->Edit1, u"Cas");
    EXPECT_EQ(Field(*DataModule2->tbl_Szamla_tet_ftars, u"TFILM"), u"Casablanca");
    TTestPlatform::Click(*search->BitBtn2);
    // The invoice view has closed by now, and the link table must be on the title index and
    // unfiltered again for the search to go on.
    EXPECT_EQ(DataModule2->tbl_Szamla_tet_ftars->IndexName(), u"TFILM");
    EXPECT_FALSE(DataModule2->tbl_Szamla_tet_ftars->Filtered());
    TTestPlatform::Click(*search->BitBtn1);
  });
  search->ShowModal();
  // Closing the search leaves the link table on TETSZ, the index by item number.
  EXPECT_EQ(DataModule2->tbl_Szamla_tet_ftars->IndexName(), u"TETSZ");
}

TEST_F(InvoiceWindows, TheTabularViewPrintsTheCurrentInvoice) {
  // The first invoice is O'Neil's, the one with address, amount and item text to look for on the
  // print.
  DataModule2->tbl_Szamla->First();
  auto* view = Make<TForm148>();
  MakeReport(u"TQuickReport147");
  // Cleared once more after the report is made, so the single preview expected below can come only
  // from the print button.
  report::RecordedPreviews().clear();
  Driver.OnWindow(u"Form148", [&](ui::TCustomForm&) {
    EXPECT_EQ(view->Label2->Caption(), u"2");
    EXPECT_EQ(view->DBGrid2->CellText(0, 2), u"DVD");
    TTestPlatform::Click(*view->SpeedButton2);
    // The n-th item of a column menu hides the n-th column.
    ui::TMenuItem* supplier = view->PopupMenu1->Items()->Items(0);
    // Each click on the menu item flips the column, so the same item hides it and then brings it
    // back.
    supplier->UserClick();
    EXPECT_FALSE(view->DBGrid1->Columns()[0].Visible);
    supplier->UserClick();
    EXPECT_TRUE(view->DBGrid1->Columns()[0].Visible);
    TTestPlatform::Click(*view->BitBtn1);
  });
  view->ShowModal();
  // An assertion and not an expectation, because the loop below reads entry 0.
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  // The labels the view fills, and only the current invoice's item and link.
  std::map<String, String> printed;
  std::vector<String> lines;
  for (const report::TPageItem& item : report::RecordedPreviews()[0].Pages.at(0).Items) {
    // The map keeps the last text under each name, which suits labels printed once. Detail rows
    // repeat their names and are therefore gathered in the list as well.
    printed[item.Name] = item.Text;
    if (item.Band == u"SubDetailBand1" || item.Band == u"SubDetailBand3") lines.push_back(item.Text);
  }
  // One label takes the whole address: postal code, settlement, street and house number joined
  // with blanks.
  EXPECT_EQ(printed[u"QRLabel9"], u"1011 Budapest Fő utca 1");
  EXPECT_EQ(printed[u"QRLabel3"], u"O'Neil Kft.");
  EXPECT_EQ(printed[u"QRLabel49"], u"12700");
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"DVD"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Casablanca"), lines.end());
  // Alien belongs to Zeta's invoice, so its absence shows that the film links were narrowed too.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), u"Alien"), lines.end());
}

TEST_F(FamilyWindows, CardsPrintOneRecordAndLeaveTheTwinEmpty) {
  Add(*DataModule2->tbl_SZALL_torzs, {{u"SZALL", u"Videoland"}, {u"TEL", u"123"}});
  Add(*DataModule2->tbl_MKIAD_torzs, {{u"MKIADO", u"Magyar Video"}});
  MakeReport(u"TQuickReport134");
  MakeReport(u"TQuickReport126");
  auto* supplier = Make<TForm133>();
  auto* publisher = Make<TForm125>();
  Driver.OnWindow(u"Form133", [&](ui::TCustomForm&) {
    TTestPlatform::Click(*supplier->SpeedButton2);
    // The second print of the same supplier reveals leftovers: if the first copy stayed in the
    // twin table, Videoland would appear twice.
    TTestPlatform::Click(*supplier->SpeedButton2);
    TTestPlatform::Click(*supplier->BitBtn1);
  });
  Driver.OnWindow(u"Form125", [&](ui::TCustomForm&) {
    TTestPlatform::Click(*publisher->SpeedButton2);
    TTestPlatform::Click(*publisher->BitBtn1);
  });
  supplier->ShowModal();
  publisher->ShowModal();
  const auto& previews = report::RecordedPreviews();
  // Two supplier prints and one publisher print make three. The indexes used below rely on this
  // count and order.
  ASSERT_EQ(previews.size(), 3u);
  for (const report::TReportDocument& doc : previews) EXPECT_EQ(doc.Pages.size(), 1u);
  auto printed = [](const report::TReportDocument& doc, const String& text) {
    int n = 0;
    // The comparison counts as 1 or 0, so n is the number of items with exactly this text.
    for (const report::TPageItem& item : doc.Pages[0].Items) n += item.Text == text;
    return n;
  };
  // previews[1] is the second supplier card, the one that would show a copy left from the first.
  EXPECT_EQ(printed(previews[1], u"Videoland"), 1);
  EXPECT_EQ(printed(previews[2], u"Magyar Video"), 1);
  EXPECT_TRUE(DataModule2->tbl_SZALL_tmp->IsEmpty());
  EXPECT_TRUE(DataModule2->tbl_MKIAD_torzs_tmp->IsEmpty());
}

TEST_F(FamilyWindows, AFailedPreviewLeavesTheTwinEmpty) {
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"Lucas"}});
  MakeReport(u"TQuickReport105");
  // This viewer throws in place of showing the report, which breaks off the print after the record
  // has been handed over for it.
  struct TFailingViewer : report::TReportViewer {
    void Preview(const report::TReportDocument&) override { throw rtl::Exception(u"printer gone"); }
  } viewer;
  // The viewer is a local object and the installed pointer is global, so the previous one is kept
  // to be put back.
  report::TReportViewer* previous = report::InstallReportViewer(&viewer);
  auto* view = Make<TForm93>();
  Driver.OnWindow(u"Form93", [&](ui::TCustomForm&) {
    // The handler is called directly so that the exception arrives here and not in the code that
    // delivers clicks.
    EXPECT_THROW(view->SpeedButton2Click(nullptr), rtl::Exception);
    TTestPlatform::Click(*view->BitBtn1);
  });
  view->ShowModal();
  // Restored before the local viewer goes out of scope; otherwise later previews would use a dead
  // object.
  report::InstallReportViewer(previous);
  // The twin must be emptied on the way out of a failed print as well, or the next card would
  // begin with a stale record.
  EXPECT_TRUE(DataModule2->tbl_PROD_torzs_tmp->IsEmpty());
}

TEST_F(FamilyWindows, DeletingAsksAndKeepsTheCount) {
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"Lucas"}});
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"Spielberg"}});
  // Lucas is current, so he is the one deleted and Spielberg the one left.
  DataModule2->tbl_PROD_torzs->First();
  auto* form = Make<TForm13>();
  Driver.OnWindow(u"Form13", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Label2->Caption(), u"2");
    // The first answer is no: the record stays and so does the count of 2. The same button is then
    // answered with yes.
    Driver.AnswerBox(ui::IDNO);
    form->DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_EQ(form->Label2->Caption(), u"2");
    Driver.AnswerBox(ui::IDYES);
    form->DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_EQ(form->Label2->Caption(), u"1");
    // After the delete the edits show the neighbouring record, so they do not keep the removed
    // name.
    EXPECT_EQ(form->Edits[0]->Text(), u"Spielberg");
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  EXPECT_EQ(BoxTexts(), (std::vector<String>{appbase::SConfirmDelete, appbase::SConfirmDelete}));
}

TEST_F(FamilyWindows, TheSupplierAddWindowRefusesAWrongTaxNumber) {
  auto* form = Make<TForm34>();
  Driver.OnWindow(u"Form34", [&](ui::TCustomForm&) {
    form->Edit(1)->SetText(u"Videoland");
    // Typed as plain digits. The number differs from the accepted 12345676-1-42 in its eighth
    // digit alone, and that is enough for the refusal.
    TTestPlatform::Type(*form->Entry(u"MaskEdit1"), u"12345677142");
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*form->BitBtn2);
    // A refused entry stays in the form, so the user can correct the number without typing the
    // rest again.
    EXPECT_EQ(form->Edit(1)->Text(), u"Videoland");
    form->Entry(u"MaskEdit1")->SetText(u"12345676-1-42");
    // Sixteen digits fill two of the three groups of the account number. The stored value gains
    // the dashes, and the empty third group is kept as eight blanks.
    TTestPlatform::Type(*form->Entry(u"MaskEdit2"), u"1234567687654323");
    TTestPlatform::Click(*form->BitBtn2);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  EXPECT_EQ(BoxTexts(), std::vector<String>{SBadTaxNumber});
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Szállító adatok felvétele:");
  DataModule2->tbl_SZALL_torzs->First();
  // Exactly one record proves that the refused attempt stored nothing and the corrected one was
  // stored once.
  EXPECT_EQ(DataModule2->tbl_SZALL_torzs->RecordCount(), 1);
  EXPECT_EQ(Field(*DataModule2->tbl_SZALL_torzs, u"ADOSZ"), u"12345676-1-42");
  EXPECT_EQ(Field(*DataModule2->tbl_SZALL_torzs, u"BANKSZLA"), u"12345676-87654323-        ");
}

TEST_F(FamilyWindows, TheLendingCardCompletesTheFilmAndTheBorrower) {
  // The film and the borrower are registered for the Alien loan only. The Bambi loan refers to a
  // film and a person with no record, which is the case of a lookup that finds nothing.
  Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Alien"}, {u"PRODUCER", u"Scott"}, {u"AR", u"990"}});
  Add(*DataModule2->tbl_KOSZ_torzs, {{u"NEV", u"Kiss"}, {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"},
                                     {u"UTCA", u"Fő utca"}, {u"HAZSZ", u"1"}, {u"TEL", u"123"}});
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"Alien"}, {u"KINEK", u"Kiss"}, {u"EDAT", u"2024.01.02"}});
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"Bambi"}, {u"KINEK", u"Nagy"}, {u"EDAT", u"2024.02.03"}});
  DataModule2->tbl_KOA_data->First();
  MakeReport(u"TQuickReport138");
  auto* view = Make<TForm137>();
  Driver.OnWindow(u"Form137", [&](ui::TCustomForm&) {
    EXPECT_EQ(view->Label2->Caption(), u"2");
    TTestPlatform::Click(*view->SpeedButton2);
    // The second card is printed from the same open window, so anything the first print left in
    // the labels would show on it.
    view->DBNavigator1->UserClickButton(ui::nbNext);
    TTestPlatform::Click(*view->SpeedButton2);
    TTestPlatform::Click(*view->BitBtn1);
  });
  view->ShowModal();
  const auto& previews = report::RecordedPreviews();
  ASSERT_EQ(previews.size(), 2u);
  auto text = [](const report::TReportDocument& doc, const String& name) {
    for (const report::TPageItem& item : doc.Pages.at(0).Items)
      if (item.Name == name) return item.Text;
    // The marker tells an item that is absent from one printed with empty text, which the second
    // card is expected to have.
    return String(u"(none)");
  };
  EXPECT_EQ(text(previews[0], u"QRLabel_PRODUCER"), u"Scott");
  EXPECT_EQ(text(previews[0], u"QRLabel_AR"), u"990");
  // Despite its name, QRLabel_CIM carries the borrower's address; the film title is printed by
  // QRDBText1.
  EXPECT_EQ(text(previews[0], u"QRLabel_CIM"), u"1011 Budapest Fő utca 1");
  EXPECT_EQ(text(previews[0], u"QRDBText2"), u"Kiss");
  // Empty text here means the labels are cleared when the film is not found; otherwise Scott would
  // remain from the first card.
  EXPECT_EQ(text(previews[1], u"QRLabel_PRODUCER"), u"");
  EXPECT_EQ(text(previews[1], u"QRLabel_TEL"), u"");
  EXPECT_EQ(text(previews[1], u"QRDBText1"), u"Bambi");
  EXPECT_TRUE(DataModule2->tbl_KOA_data_tmp->IsEmpty());
  // The film and borrower tables end on the indexes of the fields the card looks up, title and
  // name.
  EXPECT_EQ(DataModule2->tbl_F_Data->IndexName(), u"CIM");
  EXPECT_EQ(DataModule2->tbl_KOSZ_torzs->IndexName(), u"NEV");
}

TEST_F(FamilyWindows, TheTabularViewHidesColumnsAndSwitchesToTheRecordView) {
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"Lucas"}, {u"SZEV", u"1944"}});
  Add(*DataModule2->tbl_PROD_torzs, {{u"PRODUCER", u"Spielberg"}, {u"SZEV", u"1946"}});
  DataModule2->tbl_PROD_torzs->First();
  auto* table = Make<TForm94>();
  auto* view = Make<TForm93>();
  // Windows are matched by name, so this script may be registered first although Form93 opens
  // later, from inside Form94.
  Driver.OnWindow(u"Form93", [&](ui::TCustomForm&) {
    // Both views use the same table, so the record view opens on Spielberg, where the tabular view
    // had stepped.
    EXPECT_EQ(view->DBEdit(1)->Text(), u"Spielberg");
    view->DBNavigator1->UserClickButton(ui::nbPrior);
    TTestPlatform::Click(*view->BitBtn1);
  });
  Driver.OnWindow(u"Form94", [&](ui::TCustomForm&) {
    EXPECT_EQ(table->Label2->Caption(), u"2");
    // "Született" is the fifth item and the third column.
    ui::TMenuItem* born = table->PopupMenu1->Items()->Items(4);
    EXPECT_EQ(born->Caption(), u"Született");
    // The click clears the item's check mark and hides its column together, so both are tested.
    born->UserClick();
    EXPECT_FALSE(born->Checked());
    std::vector<String> shown;
    for (const ui::TColumn& c : table->DBGrid1->VisibleColumns()) shown.push_back(c.FieldName);
    EXPECT_EQ(shown, (std::vector<String>{u"PRODUCER", u"NEMZ", u"ELHEV"}));
    table->DBNavigator1->UserClickButton(ui::nbNext);
    TTestPlatform::Click(*table->BitBtn2);
    // The step back made in the record view shows here as well, since the cursor is shared.
    EXPECT_EQ(Field(*DataModule2->tbl_PROD_torzs, u"PRODUCER"), u"Lucas");
    TTestPlatform::Click(*table->BitBtn1);
  });
  table->ShowModal();
  // The column is still hidden after the window has closed.
  EXPECT_FALSE(table->DBGrid1->Columns()[2].Visible);
}

TEST_F(FamilyWindows, TheSortDialogShowsAndSetsTheIndex) {
  // The index is set before the dialog is made, so that the dialog has a state other than its own
  // choice to show. No rows are needed for this.
  DataModule2->tbl_KOA_data->SetIndexName(u"VDAT");
  auto* form = Make<TForm152>();
  Driver.OnWindow(u"Form152", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Label1->Caption(), u"Visszavétel dátuma");
    // The label and the fourth radio button, index 3, must both reflect the VDAT index.
    EXPECT_TRUE(form->Radios[3]->Checked());
    TTestPlatform::Click(*form->Radios[1]);
    // BitBtn2 applies the chosen button: Radios[1] stands for the KNK index, and the label changes
    // without reopening the dialog.
    TTestPlatform::Click(*form->BitBtn2);
    EXPECT_EQ(form->Label1->Caption(), u"Kölcsönző személy");
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  EXPECT_EQ(DataModule2->tbl_KOA_data->IndexName(), u"KNK");
}

TEST_F(FamilyWindows, ThePostalFinderFollowsTheTypingInEitherMode) {
  Add(*DataModule2->tbl_Irsz, {{u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}, {u"TELK", u"1"}});
  Add(*DataModule2->tbl_Irsz, {{u"IRSZ", u"2000"}, {u"TELEP", u"Szentendre"}, {u"TELK", u"26"}});
  auto* form = Make<TForm240>();
  Driver.OnWindow(u"Form240", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Label1->Caption(), u"Ir. szám:");
    EXPECT_EQ(form->Edit1->MaxLength(), 4);
    // One digit is enough: the cursor passes 1011 and stops at 2000.
    TTestPlatform::Type(*form->Edit1, u"2");
    EXPECT_EQ(Field(*DataModule2->tbl_Irsz, u"TELEP"), u"Szentendre");
    // Changing the mode empties the search text, renames the label and raises the length limit
    // from 4 to 40, since settlement names are longer than codes.
    TTestPlatform::Click(*form->RadioButton2);
    EXPECT_EQ(form->Edit1->Text(), u"");
    EXPECT_EQ(form->Label1->Caption(), u"Település:");
    EXPECT_EQ(form->Edit1->MaxLength(), 40);
    TTestPlatform::Type(*form->Edit1, u"Bu");
    EXPECT_EQ(Field(*DataModule2->tbl_Irsz, u"IRSZ"), u"1011");
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  // The finder does not restore the index; the table stays on that of the mode used last.
  EXPECT_EQ(DataModule2->tbl_Irsz->IndexName(), u"TELEP");
}

// The postal-code table comes empty; a user fills it from a "code;settlement" text file (Windows-1250)
// with the engine's text import, as the README tells, and the finder then finds its settlements.
TEST_F(FamilyWindows, APostalCodeFileImportedIntoThePostalTableIsFoundByTheFinder) {
  const std::filesystem::path file = std::filesystem::path(Db8()) / "iranyitoszamok.txt";
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the import opens it. Binary mode keeps the line ends as given. Byte F5 is ő in
  // Windows-1250, and the escape ends there because r is not a hex digit.
  std::ofstream(file, std::ios::binary) << "1011;Budapest\r\n2000;Szentendre\r\n9021;Gy\xF5r\r\n";
  // The external table support is installed before the move reads the text file and removed after
  // the move object has left its inner block.
  components::external::InstallExternalTables();
  components::TDozTable& postal = *DataModule2->tbl_Irsz;
  {
    components::TDozBatchMove move;
    move.SetDozDataSet(&postal);
    move.FileName = rtl::FromUtf8(file.string());
    move.FileType = components::tffSDF;
    move.Separator = ';';
    // $1 and $2 name the columns of the file by position, from 1. Fields without a mapping, such
    // as TELK, get nothing from the file.
    move.Mappings().Add(u"IRSZ=$1");
    move.Mappings().Add(u"TELEP=$2");
    move.Execute();
    EXPECT_EQ(move.MovedCount(), 3);
  }
  components::external::RemoveExternalTables();
  // The rows came in through the batch move, so the table is refreshed before its rows are
  // counted.
  postal.Refresh();
  EXPECT_EQ(appbase::PassingCount(postal), 3);
  auto* form = Make<TForm240>();
  Driver.OnWindow(u"Form240", [&](ui::TCustomForm&) {
    TTestPlatform::Type(*form->Edit1, u"2000");
    EXPECT_EQ(Field(postal, u"TELEP"), u"Szentendre");
    TTestPlatform::Click(*form->RadioButton2);
    // Finding Győr by its ő shows that the Windows-1250 byte was converted on import and not
    // copied as it was.
    TTestPlatform::Type(*form->Edit1, u"Győ");
    EXPECT_EQ(Field(postal, u"IRSZ"), u"9021");
    EXPECT_EQ(Field(postal, u"TELEP"), u"Győr");
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

}  // namespace
}  // namespace masterdata
