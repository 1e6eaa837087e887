// One window of each registry family drawn offscreen by the Qt front end over a small fixture,
// from one table: none is one flat colour, and the drawn peers hold the window's captions and the
// first row's values, the grids their titles. With DOZ_SCREENSHOT_DIR set, each picture is
// written there as PNG (the class name in lower case, ".png").
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/masterdata/MasterDataClasses.h"
#include "components/DozTable.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace masterdata {
namespace {
using appbase::DataModule2;
using rtl::String;

// Draws one window of each registry family with the Qt front end and looks for expected texts in
// what was drawn. The fixture switches the driver to Qt peers, the test fills five tables, and
// then each TShot in turn is made by class name, shown, grabbed from inside its window handler and
// closed. Texts are sought in the drawn peers first and in the column titles of drawn grids after
// that.
struct TShot {
  const char16_t* Class;
  std::vector<const char16_t*> Texts;
};

class FamilyScreenshot : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Qt widgets need an application object first, so it is made before the peer factory is set
    // and before any window can ask for a peer.
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
    OpenDataModule();
  }
  static void Add(components::TDozTable& table, std::initializer_list<std::pair<const char16_t*, String>> values) {
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
    table.Post();
    // Goes back to the first record, since the windows are expected to show the first row's
    // values.
    table.First();
  }
};

TEST_F(FamilyScreenshot, EachFamilyIsDrawnWithItsTextsAndData) {
  Add(*DataModule2->tbl_PROD_torzs,
      {{u"PRODUCER", u"Steven Spielberg"}, {u"NEMZ", u"amerikai"}, {u"SZEV", u"1946"}, {u"ELETRAJZ", u"Rendező is."}});
  Add(*DataModule2->tbl_KOA_data, {{u"CIM", u"Casablanca"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2024.01.02"}});
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Videoland Kft."}, {u"SZLASZ", u"A-1"}, {u"SUMBR", u"12700"}});
  // The item repeats the SZALL and SZLASZ of the invoice above; TForm148 is expected to show the
  // invoice and this item together.
  Add(*DataModule2->tbl_Szamla_tet,
      {{u"SZALL", u"Videoland Kft."}, {u"SZLASZ", u"A-1"}, {u"TETSZ", u"1"}, {u"MEGNEV", u"DVD lemez"}});
  Add(*DataModule2->tbl_Irsz, {{u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}, {u"TELK", u"1"}});
  const TShot shots[] = {
      {u"TForm11", {u"Pr", u"Befejezés", u"Tárolt rekordok száma", u"Producer", u"Nemzetiség", u"Életrajz",
                    u"Steven Spielberg", u"amerikai", u"Rendező is."}},
      {u"TForm12", {u"Beállít", u"Alaphelyzet", u"Befejezés", u"Producer", u"Steven Spielberg"}},
      {u"TForm13", {u"Befejezés", u"Tárolt rekordok száma", u"Született", u"Steven Spielberg", u"1946"}},
      {u"TForm93", {u"Befejezés", u"Elhalálozott", u"Steven Spielberg", u"Rendező is."}},
      {u"TForm94", {u"Normál", u"Befejezés", u"Producer", u"Nemzetiség", u"Született", u"Steven Spielberg",
                    u"amerikai", u"1946"}},
      {u"TForm73", {u"Megtekint", u"Befejezés", u"Producer", u"Elhalálozott", u"Steven Spielberg", u"1946"}},
      {u"TForm155", {u"Beállít", u"Alaphelyzet", u"Szűrés", u"Kikapcsolva", u"Bekapcsolva", u" Szűrési feltétel ",
                     u"1.", u"2.", u"3."}},
      {u"TForm152", {u"Beállít", u"Befejezés", u" Jelenlegi index ", u" Kívánt rendezettség ", u"Cím",
                     u"Kölcsönző személy", u"Elvitel dátuma", u"Visszavétel dátuma"}},
      {u"TForm148", {u"Tárolt számla adatok száma", u" Számla adatok ", u" Számla tételek ", u"Szállító", u"Bruttó összesen",
                     u"Videoland Kft.", u"12700", u"Megnevezés", u"DVD lemez", u"Társított film"}},
      {u"TForm230", {u"Tárol", u"Alaphelyzet", u"Befejezés", u"Név", u"Típus", u"Ir. szám", u"Település",
                     u"Internet"}},
      {u"TForm240", {u"Ir. szám:", u"Ir. szám", u"Település", u"Tel. körz.", u"Befejezés", u"1011", u"Budapest"}},
  };
  for (const TShot& s : shots) {
    const std::string what = rtl::ToUtf8(s.Class);
    // The listed classes come from different families, so they are handled through their common
    // form base; a class missing from the table, or one that is no form, ends the test here.
    auto* form = dynamic_cast<ui::TForm*>(appbase::MakeFromTables({MasterDataClasses()}, s.Class, ui::Application));
    ASSERT_NE(form, nullptr) << what;
    // The checks sit inside the handler, so a window that never opened would pass them silently;
    // the flag catches that after ShowModal.
    bool seen = false;
    Driver.OnWindow(String(s.Class).substr(1), [&](ui::TCustomForm& f) {
      const ui::qt::TScreenshot shot = ui::qt::Grab(f);
      EXPECT_FALSE(shot.IsFlat()) << what;
      EXPECT_EQ(shot.Width(), f.ClientWidth()) << what;
      for (const char16_t* text : s.Texts) {
        bool found = false;
        // A peer needs only to contain the text, so Pr is also met by a peer reading Producer.
        // Column titles below must match in full.
        for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text.find(text) != String::npos;
        // A grid draws its column titles in its header.
        for (int i = 0; i < f.ComponentCount(); ++i)
          if (auto* grid = dynamic_cast<ui::TDBGrid*>(f.Components(i)); grid && shot.Peer(grid->Name()))
            for (const ui::TColumn& column : grid->VisibleColumns()) found = found || column.Title == text;
        EXPECT_TRUE(found) << what << ": " << rtl::ToUtf8(text);
      }
      // Without the variable getenv gives null and nothing is written; with it, TForm11 goes to
      // tform11.png in that directory.
      if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
        shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + rtl::ToUtf8(rtl::LowerCase(s.Class)) + ".png"));
      seen = true;
      // Closing ends the modal loop, so it comes after the grab and the checks, while the window
      // is still on show.
      f.Close();
    });
    form->ShowModal();
    EXPECT_TRUE(seen) << what;
  }
}

}  // namespace
}  // namespace masterdata
