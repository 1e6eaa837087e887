/*
 * Exercises the event handlers the data module attaches to its tables: delete questions, vetoes
 * through window flags, the filters that follow the current invoice, and the record-count labels.
 * The fixture creates all application tables but leaves them closed, so a test opens just the ones
 * it works on. The module looks up its windows by class name, so a test steers a handler through
 * the visibility and flags of a window double and reads the outcome from the double's label, the
 * table and the recorded boxes. Answers are queued before the action that asks for them, because
 * tear-down fails a test that leaves scripts unused.
 */
#include "app/base/DataModule.h"

#include "app/base/Schema.h"
#include "app/base/tests/AppTestSupport.h"

namespace appbase::testing {
namespace {
using namespace components;

class DataModuleTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The working directory changes before the module is made, because the module's database takes
    // its location from it; the first test compares the two.
    EnterDb();
    ui::Application->CreateForm(DataModule2);
    // The database is addressed by name, so the module holding DozDatabase1 has to exist before
    // this call.
    CreateApplicationTables(u"DozDatabase1");
  }
  // A window double owned by the application.
  TWindowDouble* Window(const char16_t* className) { return new TWindowDouble(ui::Application, className); }
  void AddFilm(const String& title) {
    // The film table has to be open already. After the post the new film is the current record,
    // which is what the tests then edit or delete.
    DataModule2->tbl_F_Data->Append();
    DataModule2->tbl_F_Data->FieldByName(u"CIM")->SetAsString(title);
    DataModule2->tbl_F_Data->Post();
  }
  // Deletes the current record; false when a rule aborted it.
  static bool Delete(TDozTable* table) {
    try {
      table->Delete();
      return true;
    } catch (const rtl::EAbort&) {
      // Just the silent abort counts as a refusal; any other exception leaves the helper and fails
      // the test.
      return false;
    }
  }
};

TEST_F(DataModuleTest, HoldsTheTablesAndSourcesOnTheWorkingDirectoryClosed) {
  EXPECT_EQ(ui::Application->MainForm(), nullptr);
  EXPECT_EQ(DataModule2->Owner(), ui::Application);
  EXPECT_EQ(DataModule2->DozDatabase1->Location(), rtl::FromUtf8(std::filesystem::current_path().string()));
  // An assertion, since the loop below indexes this list and the schema list up to 34. Both must
  // have the same order: entry i of one is compared with entry i of the other.
  ASSERT_EQ(DataModule2->Tables().size(), 35u);
  for (size_t i = 0; i < 35; ++i) {
    const TTableSchema& schema = ApplicationTables()[i];
    TDozTable* table = DataModule2->Tables()[i];
    SCOPED_TRACE(rtl::ToUtf8(schema.Component));
    EXPECT_EQ(table->Name(), schema.Component);
    EXPECT_EQ(table->TableName(), schema.TableName);
    EXPECT_EQ(table->IndexName(), schema.IndexName);
    EXPECT_FALSE(table->Active());
    auto* source = dynamic_cast<data::TDataSource*>(DataModule2->FindComponent(schema.DataSource));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->DataSet(), table);
  }
  EXPECT_EQ(DataModule2->dsr_PROD_torsz_tmp->DataSet(), DataModule2->tbl_PROD_torzs_tmp);
  // Ties a named member to its position, so reordering the schema list without the members is
  // noticed.
  EXPECT_EQ(DataModule2->tbl_KOA_data, DataModule2->Tables()[9]);
  EXPECT_FALSE(DataModule2->v_sez);
  EXPECT_FALSE(DataModule2->v_qr150);
  // tbl_T_torzs has no BeforeInsert, tbl_Hangf_torzs has AfterEdit; the twins have no handlers.
  EXPECT_FALSE(DataModule2->tbl_T_torzs->BeforeInsert);
  EXPECT_TRUE(DataModule2->tbl_Hangf_torzs->AfterEdit);
  EXPECT_FALSE(DataModule2->tbl_Extr_torzs->AfterEdit);
  EXPECT_FALSE(DataModule2->tbl_Cimtar_tmp->BeforeDelete);
  EXPECT_FALSE(DataModule2->tbl_Irsz->AfterScroll);
}

TEST_F(DataModuleTest, FilmDeleteQuestionsFollowTheDeleteWindowAndTheFlag) {
  struct Case {
    bool Showing, Sez;
    std::vector<int> Answers;
    size_t Questions;
    bool Deleted;
  };
  // With the delete window showing, a film takes two questions, and a No to the second still keeps
  // it. v_sez removes one question: one remains while the window shows, none while it is hidden.
  // With the window hidden and v_sez off, one question is asked.
  const Case cases[] = {
      {true, false, {ui::IDYES, ui::IDNO}, 2, false}, {true, false, {ui::IDYES, ui::IDYES}, 2, true},
      {true, true, {ui::IDYES}, 1, true},             {true, true, {ui::IDNO}, 1, false},
      {false, true, {}, 0, true},                     {false, false, {ui::IDNO}, 1, false},
  };
  TWindowDouble* form47 = Window(u"TForm47");
  DataModule2->tbl_F_Data->Open();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    AddFilm(u"Film " + rtl::IntToStr(n++));
    // Taken anew for each case, because refused films stay in the table: the first case leaves 1
    // film, so the second starts its delete with 2.
    const int before = DataModule2->tbl_F_Data->RecordCount();
    form47->SetVisible(c.Showing);
    DataModule2->v_sez = c.Sez;
    for (int answer : c.Answers) Driver.AnswerBox(answer);
    // The driver's list of boxes grows over the whole test, so a case counts just the difference.
    const size_t boxes = Driver.Boxes().size();
    EXPECT_EQ(Delete(DataModule2->tbl_F_Data), c.Deleted);
    EXPECT_EQ(Driver.Boxes().size() - boxes, c.Questions);
    EXPECT_EQ(DataModule2->tbl_F_Data->RecordCount(), before - (c.Deleted ? 1 : 0));
    EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsBrowse);
    if (c.Deleted) {
      EXPECT_EQ(form47->Label2->Caption(), rtl::IntToStr(before - 1));
    }
  }
  // The last case runs with the window hidden and v_sez off, so its single box is the general
  // delete question.
  EXPECT_EQ(Driver.Boxes().back(), (ui::TTestPlatform::TBox{SConfirmDelete, SConfirmDeleteCaption,
                                                              ui::MB_YESNO | ui::MB_ICONQUESTION}));
}

TEST_F(DataModuleTest, VetoFlagsAbortSilentlyAndAreClearedOrSetBack) {
  TWindowDouble* form47 = Window(u"TForm47");
  TWindowDouble* form45 = Window(u"TForm45");
  TWindowDouble* form52 = Window(u"TForm52");
  DataModule2->tbl_F_Data->Open();
  AddFilm(u"Kölcsönzött");
  // Window hidden and v_sez off would normally bring one question. That no box appears shows the
  // veto comes before the question, and the cleared flag shows that it holds for one attempt.
  form47->v_kve = true;
  EXPECT_FALSE(Delete(DataModule2->tbl_F_Data));
  EXPECT_FALSE(form47->v_kve);
  EXPECT_TRUE(Driver.Boxes().empty());
  EXPECT_EQ(DataModule2->tbl_F_Data->RecordCount(), 1);

  form45->v_hiba = true;
  DataModule2->tbl_F_Data->Edit();
  EXPECT_THROW(DataModule2->tbl_F_Data->Post(), rtl::EAbort);
  EXPECT_FALSE(form45->v_hiba);
  // A vetoed post leaves the record in edit state with the changes pending, so the same post can
  // be repeated; it passes now that the flag is cleared.
  EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsEdit);
  DataModule2->tbl_F_Data->Post();

  TDozTable* lendings = DataModule2->tbl_KOA_data;
  lendings->Open();
  lendings->Append();
  lendings->FieldByName(u"CIM")->SetAsString(u"Kölcsönzött");
  lendings->Post();
  form52->Show();
  ASSERT_EQ(ui::Screen->ActiveForm(), form52);
  // This flag works the other way round from the two above: the refusal sets it. It starts as
  // false so that the true read afterwards can come from the handler alone.
  form52->v_lzva = false;
  EXPECT_FALSE(Delete(lendings));
  EXPECT_TRUE(form52->v_lzva);
  EXPECT_TRUE(Driver.Boxes().empty());
  // v_sez lifts the refusal without a question, and the label then shows the remaining count, 0.
  DataModule2->v_sez = true;
  EXPECT_TRUE(Delete(lendings));
  EXPECT_TRUE(Driver.Boxes().empty());
  EXPECT_EQ(form52->Label2->Caption(), u"0");
}

TEST_F(DataModuleTest, InvoiceScrollFiltersItemsAndLinksWithQuotesDoubled) {
  TWindowDouble* form148 = Window(u"TForm148");
  TDozTable* invoices = DataModule2->tbl_Szamla;
  for (TDozTable* t : {invoices, DataModule2->tbl_Szamla_tet, DataModule2->tbl_Szamla_tet_ftars}) t->Open();
  for (const char16_t* number : {u"A'12", u"B1"}) {
    invoices->Append();
    invoices->FieldByName(u"SZALL")->SetAsString(u"O'Neil Kft");
    invoices->FieldByName(u"SZLASZ")->SetAsString(number);
    invoices->Post();
  }
  // Moves between records while the window is hidden and v_qr150 is off, the state in which a
  // scroll must leave the item tables unfiltered.
  invoices->Last();
  EXPECT_FALSE(DataModule2->tbl_Szamla_tet->Filtered());  // the window is not active
  form148->Show();
  // The window has to be shown before this move, since the filter is set by the scroll. The move
  // goes from B1 back to A'12, and both item tables receive the same filter text.
  invoices->First();
  for (TDozTable* t : {DataModule2->tbl_Szamla_tet, DataModule2->tbl_Szamla_tet_ftars}) {
    EXPECT_EQ(t->Filter(), u"SZALL='O''Neil Kft' and SZLASZ='A''12'");
    EXPECT_TRUE(t->Filtered());
  }
  form148->Hide();
  // The flag stands in for the active window: with the window hidden again, the scroll to B1 still
  // renews the filter.
  DataModule2->v_qr150 = true;
  invoices->Last();
  EXPECT_EQ(DataModule2->tbl_Szamla_tet_ftars->Filter(), u"SZALL='O''Neil Kft' and SZLASZ='B1'");
}

TEST_F(DataModuleTest, CountLabelsFollowChangesWhileTheirWindowIsHidden) {
  TWindowDouble* form5 = Window(u"TForm5");
  TWindowDouble* form13 = Window(u"TForm13");
  ASSERT_FALSE(form5->Showing());
  TDozTable* types = DataModule2->tbl_T_torzs;
  types->Open();
  for (const char16_t* type : {u"Akció", u"Dráma", u"Vígjáték"}) {
    types->Append();
    types->FieldByName(u"TIP")->SetAsString(type);
    types->Post();
  }
  EXPECT_EQ(form5->Label2->Caption(), u"3");
  Driver.AnswerBox(ui::IDYES);
  EXPECT_TRUE(Delete(types));
  EXPECT_EQ(form5->Label2->Caption(), u"2");
  // A refused delete keeps the record, so the count stays at the 2 left by the confirmed one.
  Driver.AnswerBox(ui::IDNO);
  EXPECT_FALSE(Delete(types));
  EXPECT_EQ(types->RecordCount(), 2);

  TDozTable* producers = DataModule2->tbl_PROD_torzs;
  producers->Open();
  producers->Append();
  producers->FieldByName(u"PRODUCER")->SetAsString(u"Spielberg");
  producers->Post();
  EXPECT_EQ(form13->Label2->Caption(), u"");  // registries count on deletes only
  Driver.AnswerBox(ui::IDYES);
  EXPECT_TRUE(Delete(producers));
  EXPECT_EQ(form13->Label2->Caption(), u"0");
}

TEST_F(DataModuleTest, AFilteredTableOfTenThousandRowsCountsByWalking) {
  TWindowDouble* form47 = Window(u"TForm47");
  TDozTable* films = DataModule2->tbl_F_Data;
  films->Open();
  films->DisableControls();
  for (int i = 0; i < 10000; ++i) {
    films->Append();
    films->FieldByName(u"CIM")->SetAsString(rtl::Format(u"Film %.5d", {i}));
    // Every fourth film is marked, from 0 to 9996, which gives the 2500 rows expected under the
    // filter.
    films->FieldByName(u"KOLCS")->SetAsString(i % 4 == 0 ? u"Y" : u"");
    films->Post();
  }
  films->EnableControls();
  films->SetFilterText(u"KOLCS = 'Y'");
  films->SetFiltered(true);
  films->First();
  // One step past the first passing row, so a count that walked the table and stopped at either
  // end, without returning to its starting record, would show another title.
  films->Next();
  const String here = films->FieldByName(u"CIM")->AsString();
  EXPECT_EQ(PassingCount(*films), 2500);
  EXPECT_EQ(films->FieldByName(u"CIM")->AsString(), here);
  DataModule2->v_sez = true;
  EXPECT_TRUE(Delete(films));
  // The label shows the filtered count, 2500 less the deleted film, not the 9999 films left in the
  // table.
  EXPECT_EQ(form47->Label2->Caption(), u"2499");
}

}  // namespace
}  // namespace appbase::testing
