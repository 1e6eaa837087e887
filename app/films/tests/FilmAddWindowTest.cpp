/*
 * Acts as the user of the film entry window and checks what ends up in the film table. The fixture
 * opens the data module and builds the form; Run then shows it modally, plays a script of typing
 * and clicking, and closes it. Inside a script the tests look at the controls, the message boxes
 * and the state of the shared table, which is in insert while a film is being entered. Stored rows
 * are read afterwards through separate cursors. An answer to a box or file dialog is queued before
 * the click that brings it up.
 */
#include "app/films/FilmAddWindow.h"

#include <map>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/PictureFile.h"
#include "app/films/tests/PictureWriters.h"
#include "components/DozTable.h"
#include "platform/os/OsFiles.h"
#include "platform/ui/BmpCodec.h"

namespace films {
namespace {
using appbase::DataModule2;
using ui::TTestPlatform;
using Row = std::map<String, String>;

class FilmAdd : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    Form = new TForm38(ui::Application);
  }
  void TearDown() override {
    // Covers a test that ends between arming a fault and its own disarm; otherwise the fault would
    // still be live during the base teardown and in the next test.
    os::DisarmFileFaults();
    AppFixture::TearDown();
  }
  // Every stored film, read through a cursor of its own.
  std::vector<Row> Films() {
    components::TDozTable t;
    t.Assign(*DataModule2->tbl_F_Data);
    t.Open();
    std::vector<Row> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      Row row;
      for (int i = 0; i < t.FieldCount(); ++i) row[t.Fields(i)->FieldName()] = t.Fields(i)->AsString();
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<uint8_t> StoredPicture(const String& title) {
    components::TDozTable t;
    t.Assign(*DataModule2->tbl_F_Data);
    t.SetIndexName(u"CIM");
    t.Open();
    // An empty result means either no film with this title or a film without a picture; a test
    // that must tell them apart has to check the row as well.
    if (!t.FindKey({data::Variant(title)})) return {};
    return static_cast<data::TBlobField*>(t.FieldByName(u"FOTO"))->AsBytes();
  }
  // Runs `script` on the shown window; the script ends by pressing "Befejezés".
  void Run(const std::function<void()>& script) {
    // Registered before ShowModal, which returns only once the window is closed. A failed ASSERT
    // in a script leaves just that lambda, so the click on BitBtn1 below still closes the window
    // and the test goes on after Run.
    Driver.OnWindow(u"Form38", [&](ui::TCustomForm&) {
      script();
      TTestPlatform::Click(*Form->BitBtn1);
    });
    Form->ShowModal();
  }
  std::vector<String> BoxTexts() const {
    std::vector<String> texts;
    for (const auto& box : Driver.Boxes()) texts.push_back(box.Text);
    return texts;
  }
  std::string Temp(const std::string& name) const { return Db8() + "/../" + name; }
  TForm38* Form = nullptr;
};

// Each case changes the entries, presses save and looks at the newest box. Several cases break a
// later rule too, so the message also proves the order: title, prices, condition, running time,
// date, title already stored.
TEST_F(FilmAdd, TheSixChecksGiveTheirMessagesInOrder) {
  struct Case {
    const char* What;
    std::function<void(TForm38&)> Enter;
    String Message;  // empty: stored
  };
  // The order of the cases matters: "first save" stores A, which is what makes the next case, the
  // same title again, a duplicate.
  const Case cases[] = {
      {"blank title", [](TForm38& f) { f.Edit1->SetText(u"   "); }, STitleRequired},
      {"blank title before blank price",
       [](TForm38& f) {
         f.Edit1->SetText(u"");
         f.MaskEdit3->SetText(u"");
       },
       STitleRequired},
      {"blank purchase price",
       [](TForm38& f) {
         f.Edit1->SetText(u"A");
         f.MaskEdit2->SetText(u"");
       },
       SPricesRequired},
      {"blank value",
       [](TForm38& f) {
         f.Edit1->SetText(u"A");
         f.MaskEdit4->SetText(u"");
         f.ComboBox1->SetText(u"x");
       },
       SPricesRequired},
      {"condition not a digit",
       [](TForm38& f) {
         f.Edit1->SetText(u"A");
         f.ComboBox1->SetText(u"x");
         f.MaskEdit1->SetText(u"");
       },
       SConditionRange},
      {"blank running time",
       [](TForm38& f) {
         f.Edit1->SetText(u"A");
         f.MaskEdit1->SetText(u"");
         f.MaskEdit5->SetText(u"2014");
       },
       SRunningTimeRequired},
      {"date with blanks",
       [](TForm38& f) {
         f.Edit1->SetText(u"A");
         f.MaskEdit5->SetText(u"2014");
       },
       SBadStorageDate},
      {"first save", [](TForm38& f) { f.Edit1->SetText(u"A"); }, u""},
      {"title stored", [](TForm38& f) { f.Edit1->SetText(u"A"); }, STitleStored},
      {"a calendar it need not be",
       [](TForm38& f) {
         f.Edit1->SetText(u"B");
         // Month 13 and day 45 pass: the check wants digits and dots in the right places, not a
         // day that exists.
         f.MaskEdit5->SetText(u"2014.13.45");
         f.ComboBox1->SetText(u"5");
       },
       u""},
  };
  Run([&] {
    for (const Case& c : cases) {
      const size_t before = Driver.Boxes().size();
      if (!c.Message.empty()) Driver.AnswerBox(ui::IDOK);
      c.Enter(*Form);
      TTestPlatform::Click(*Form->BitBtn2);
      if (c.Message.empty()) {
        EXPECT_EQ(Driver.Boxes().size(), before) << c.What;
      } else {
        ASSERT_EQ(Driver.Boxes().size(), before + 1) << c.What;
        EXPECT_EQ(Driver.Boxes().back().Text, c.Message) << c.What;
        EXPECT_EQ(Driver.Boxes().back().Caption, SStoreErrorCaption) << c.What;
        EXPECT_EQ(Driver.Boxes().back().Flags, ui::MB_OK) << c.What;
        // A refused save keeps the entries for correction.
        EXPECT_NE(Form->Edit1->Text().size() + Form->MaskEdit5->Text().size(), 0u) << c.What;
        // Puts the default entries back so that one case's bad values do not reach the next; a
        // successful save does this by itself.
        TTestPlatform::Click(*Form->BitBtn3);
      }
    }
  });
  const std::vector<Row> films = Films();
  ASSERT_EQ(films.size(), 2u);
  EXPECT_EQ(films[1].at(u"TARDAT"), u"2014.13.45");
  EXPECT_EQ(films[1].at(u"ALL"), u"5");
  EXPECT_EQ(films[0].at(u"ALL"), u"");
}

TEST_F(FilmAdd, AStoredTitleIsRefusedWithTheRecordStillPending) {
  Run([&] {
    Form->Edit1->SetText(u"Casablanca");
    TTestPlatform::Click(*Form->BitBtn2);
    EXPECT_EQ(Form->Label2->Caption(), u"1");
    Form->Edit1->SetText(u"Casablanca");
    Form->Edit2->SetText(u"kept");
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*Form->BitBtn2);
    EXPECT_EQ(BoxTexts(), std::vector<String>{STitleStored});
    EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsInsert);
    EXPECT_EQ(Form->Label2->Caption(), u"1");
    EXPECT_EQ(Form->Edit2->Text(), u"kept");
  });
  EXPECT_EQ(Films().size(), 1u);
}

// A search that fails is not the same as a title that is not found: the window must stop here and
// not go on to store a possible duplicate.
TEST_F(FilmAdd, AFailedTitleSearchShowsItsBoxAndStoresNothing) {
  Run([&] {
    Form->Edit1->SetText(u"Casablanca");
    // The table's lock file refuses its locks: the search cannot run.
    os::ArmFileFault(u"Film.tdbl", os::FileOperation::Lock, 1, os::FaultKind::IoError, true);
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*Form->BitBtn2);
    os::DisarmFileFaults();
    ASSERT_EQ(Driver.Boxes().size(), 1u);
    EXPECT_EQ(Driver.Boxes()[0].Text, u"Hiba történt !!!");
    EXPECT_EQ(Driver.Boxes()[0].Caption, u"Film adatok felvétele:");
    EXPECT_EQ(Form->Edit1->Text(), u"Casablanca");
    EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsInsert);
  });
  EXPECT_EQ(Films().size(), 0u);
}

TEST_F(FilmAdd, ASaveCopiesTheEntriesAndStartsTheNextFilm) {
  Run([&] {
    // The outer blanks must survive: titles are stored as typed, not trimmed.
    Form->Edit1->SetText(u"Casablanca ");
    Form->Edit2->SetText(u" Casablanca");
    Form->Memo1->Lines().Add(u"a");
    Form->Memo1->Lines().Add(u"b");
    Form->MaskEdit1->SetText(u"102");
    Form->MaskEdit2->SetText(u"1500");
    Form->MaskEdit3->SetText(u"2000");
    Form->MaskEdit4->SetText(u"2500");
    Form->Edit8->SetText(u"Zoli");
    TTestPlatform::Click(*Form->BitBtn2);
    EXPECT_TRUE(Driver.Boxes().empty());
    EXPECT_EQ(Form->Label2->Caption(), u"1");
    EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsInsert);
    for (ui::TMaskEdit* number : {Form->MaskEdit1, Form->MaskEdit2, Form->MaskEdit3, Form->MaskEdit4})
      EXPECT_EQ(rtl::Trim(number->Text()), u"0");
    EXPECT_EQ(Form->MaskEdit5->Text(), SEmptyDateMask);
    EXPECT_EQ(Form->Edit1->Text(), u"");
    EXPECT_EQ(Form->Memo1->Lines().Count(), 0);
  });
  const std::vector<Row> films = Films();
  ASSERT_EQ(films.size(), 1u);
  const Row& f = films[0];
  EXPECT_EQ(f.at(u"CIM"), u"Casablanca ");
  EXPECT_EQ(f.at(u"ECIM"), u" Casablanca");
  // Each memo line is stored with a CR LF after it, the last one too.
  EXPECT_EQ(f.at(u"LEIRAS"), u"a\r\nb\r\n");
  EXPECT_EQ(f.at(u"JATEKI"), u"102");
  EXPECT_EQ(f.at(u"BAR"), u"1500");
  EXPECT_EQ(f.at(u"AR"), u"2000");
  EXPECT_EQ(f.at(u"ERT"), u"2500");
  // The date entry was never touched and holds just the mask's dots and blanks; that is stored as
  // an empty text.
  EXPECT_EQ(f.at(u"TARDAT"), u"");
  EXPECT_EQ(f.at(u"FELVEV"), u"Zoli");
  EXPECT_EQ(f.at(u"PRODUCER"), u"");
  EXPECT_EQ(f.at(u"KOLCS"), u"");
  EXPECT_EQ(f.at(u"SELEJT"), u"");
  EXPECT_TRUE(StoredPicture(u"Casablanca ").empty());
}

// "1 2" is not blank, so it passes the running time check and fails later, when the text has to
// become a number. The user then sees the conversion's own message, and the record stays in
// insert, unposted.
TEST_F(FilmAdd, ARunningTimeThatIsNoNumberPostsNothing) {
  Run([&] {
    Form->Edit1->SetText(u"Casablanca");
    Form->MaskEdit1->SetText(u"1 2");
    EXPECT_EQ(Form->MaskEdit1->Text(), u"1 2");
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*Form->BitBtn2);
    EXPECT_EQ(BoxTexts(), std::vector<String>{u"'1 2' nem érvényes egész szám"});
    EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsInsert);
    EXPECT_EQ(Form->Edit1->Text(), u"Casablanca");
  });
  EXPECT_EQ(Films().size(), 0u);
}

TEST_F(FilmAdd, ResetClearsEveryEntryAndWritesNothing) {
  Run([&] {
    for (ui::TWinControl* c : Form->EntryControls) {
      if (auto* edit = dynamic_cast<ui::TCustomEdit*>(c)) edit->SetText(u"1");
      if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) combo->SetText(u"1");
    }
    TTestPlatform::Click(*Form->BitBtn3);
    for (ui::TWinControl* c : Form->EntryControls) {
      String expected;
      // The four number entries go back to 0 and the others to empty, except the date: trimming
      // its empty mask takes off the outer blanks and leaves ".  .".
      if (c == Form->MaskEdit1 || c == Form->MaskEdit2 || c == Form->MaskEdit3 || c == Form->MaskEdit4) expected = u"0";
      if (auto* edit = dynamic_cast<ui::TCustomEdit*>(c)) {
        EXPECT_EQ(rtl::Trim(edit->Text()), c == Form->MaskEdit5 ? String(u".  .") : expected) << rtl::ToUtf8(c->Name());
      } else if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) {
        EXPECT_EQ(combo->Text(), u"");
      }
    }
    EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsInsert);
  });
  EXPECT_EQ(Films().size(), 0u);
}

TEST_F(FilmAdd, EnterInEachEntryMovesTheFocusToTheNext) {
  Run([&] {
    const std::vector<ui::TWinControl*>& entries = Form->EntryControls;
    // With an empty list the loop below would check nothing and pass. The last entry has no
    // successor, so 37 entries give 36 steps.
    ASSERT_EQ(entries.size(), 37u);
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
      TTestPlatform::Focus(*entries[i]);
      TTestPlatform::PressEnter(*entries[i]);
      EXPECT_EQ(Form->FocusedControl(), entries[i + 1]) << rtl::ToUtf8(entries[i]->Name());
    }
  });
}

// The window remembers the index it finds, works under CIM and puts the old one back when BitBtn1
// closes it. Closing it by Close() skips that step, so CIM stays. Both ways drop the pending
// insert, as dsBrowse and the empty table show.
TEST_F(FilmAdd, FinishRestoresTheIndexAndTheCloseBoxLeavesTheTitleIndex) {
  DataModule2->tbl_F_Data->SetIndexName(u"KEV");
  Run([&] { EXPECT_EQ(DataModule2->tbl_F_Data->IndexName(), u"CIM"); });
  EXPECT_EQ(DataModule2->tbl_F_Data->IndexName(), u"KEV");
  EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsBrowse);
  Driver.OnWindow(u"Form38", [&](ui::TCustomForm& f) { f.Close(); });
  Form->ShowModal();
  EXPECT_EQ(DataModule2->tbl_F_Data->IndexName(), u"CIM");
  EXPECT_EQ(DataModule2->tbl_F_Data->State(), data::dsBrowse);
  EXPECT_EQ(Films().size(), 0u);
}

// ---- pictures ----

struct TPictureCase {
  const char* File;
  std::function<void(const std::string& path)> Write;
  int StoredWidth, StoredHeight, StoredBits;  // 0: the frame keeps its earlier picture
  bool Message;
};

// Loads each file through the picture menu, saves it as a film named after the file, and then
// inspects the stored BMP bytes. Pictures too large for the frame are stored smaller: 333 x 340 as
// 166 x 170, 167 x 100 as 166 x 99. 100 x 120 keeps its size.
TEST_F(FilmAdd, PicturesAreLoadedFittedAndStored) {
  using namespace films::testing;
  auto jpeg = [](int w, int h) {
    return [w, h](const std::string& p) { WriteJpegFile(p, MarkedPicture(w, h, ui::clGreen, ui::clGreen)); };
  };
  // p5.tif is a bare TIFF header whose directory offset, 0x7FFFFFFF, lies far past the end of its
  // eight bytes. p8.jpeg is written like the other JPEGs, but under that extension it is ignored:
  // no picture and no box.
  const TPictureCase cases[] = {
      {"p1.jpg", jpeg(333, 340), 166, 170, 24, false},
      {"p2.jpg", jpeg(167, 100), 166, 99, 24, false},
      {"p3.jpg", jpeg(100, 120), 100, 120, 24, false},
      {"p4.tif", [](const std::string& p) { WriteTiffFile(p, MarkedPicture(2, 2, ui::clWhite, ui::clRed)); }, 2, 2, 32,
       false},
      {"p5.tif", [](const std::string& p) { WriteFileBytes(p, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}); }, 0, 0, 0,
       true},
      {"p6.jpg",
       [](const std::string& p) {
         WriteJpegFile(p, MarkedPicture(64, 64, ui::clRed, ui::clBlue));
         std::vector<uint8_t> bytes = ReadFileBytes(p);
         bytes.resize(bytes.size() / 2);
         WriteFileBytes(p, bytes);
       },
       0, 0, 0, true},
      {"p7.bmp",
       [](const std::string& p) {
         ui::TBitmap(2, 2).SaveToFile(rtl::FromUtf8(p));
         std::vector<uint8_t> bytes = ReadFileBytes(p);
         // Bytes 22 and 23 are the low end of the little-endian height: 0x10 + 0x27 * 256 = 10000,
         // with pixel data for two rows only.
         bytes[22] = 0x10, bytes[23] = 0x27;  // claims 10000 rows
         WriteFileBytes(p, bytes);
       },
       0, 0, 0, true},
      {"p8.jpeg", jpeg(10, 10), 0, 0, 0, false},
  };
  Run([&] {
    for (const TPictureCase& c : cases) {
      const std::string path = Temp(c.File);
      c.Write(path);
      // An earlier picture in the frame, which a failed load keeps.
      ui::TBitmap earlier(5, 7);
      Form->DBImage1->Picture().Assign(&earlier);
      Driver.AnswerDialog([&](ui::TCommonDialog& d) {
        static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(path);
        return true;
      });
      const size_t boxes = Driver.Boxes().size();
      if (c.Message) Driver.AnswerBox(ui::IDOK);
      Form->Betltsfjlbl1->UserClick();
      EXPECT_EQ(Driver.Boxes().size(), boxes + (c.Message ? 1 : 0)) << c.File;
      // 5 x 7 is no case's result size, so finding it proves that the frame was left alone. The
      // continue skips the save, otherwise the earlier picture would be stored under this file's
      // name.
      if (c.StoredWidth == 0) {
        EXPECT_EQ(Form->DBImage1->Picture().Width(), 5) << c.File;
        EXPECT_EQ(Form->DBImage1->Picture().Height(), 7) << c.File;
        continue;
      }
      Form->Edit1->SetText(rtl::FromUtf8(c.File));
      TTestPlatform::Click(*Form->BitBtn2);
      EXPECT_EQ(Form->DBImage1->Picture().Width(), 0) << "the frame is emptied after a save";
    }
  });
  for (const TPictureCase& c : cases) {
    const std::vector<uint8_t> foto = StoredPicture(rtl::FromUtf8(c.File));
    if (c.StoredWidth == 0) {
      EXPECT_TRUE(foto.empty()) << c.File;
      continue;
    }
    // A BMP starts with 14 bytes of file header and 40 of info header. Within these 54, offset 18
    // holds the width, 22 the height and 28 the bits per pixel.
    ASSERT_GT(foto.size(), 54u) << c.File;
    auto le32 = [&](size_t at) { return foto[at] | foto[at + 1] << 8 | foto[at + 2] << 16 | foto[at + 3] << 24; };
    EXPECT_EQ(foto[0], 'B');
    EXPECT_EQ(foto[1], 'M');
    EXPECT_EQ(le32(18), c.StoredWidth) << c.File;
    EXPECT_EQ(le32(22), c.StoredHeight) << c.File;
    EXPECT_EQ(foto[28], c.StoredBits) << c.File;
  }
  // The TIFF's pure red top-left pixel: blue, green, red 0, 0, 255 in the stored bitmap.
  ui::TBitmap tiff;
  const std::vector<uint8_t> foto = StoredPicture(u"p4.tif");
  ui::ReadBmpBytes(foto.data(), foto.size(), tiff);
  EXPECT_EQ((std::vector<int>{tiff.ScanLine(0)[0], tiff.ScanLine(0)[1], tiff.ScanLine(0)[2]}),
            (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(tiff.Pixel(1, 1), ui::clWhite);
  // The 100 x 120 JPEG is stored as decoded, pixel for pixel.
  ui::TBitmap small;
  const std::vector<uint8_t> p3 = StoredPicture(u"p3.jpg");
  ui::ReadBmpBytes(p3.data(), p3.size(), small);
  // Compared with a fresh decode of the file and not with the drawn picture, since JPEG is lossy.
  EXPECT_TRUE(small == DecodeJpeg(rtl::FromUtf8(Temp("p3.jpg"))));
}

TEST_F(FilmAdd, ThePicturePopUpClearsScansAndPlacesThePicture) {
  auto* scanner = new appbase::testing::TWindowDouble(ui::Application, u"TForm900");
  Driver.OnWindow(u"Form900", [](ui::TCustomForm& f) { f.Close(); });
  Run([&] {
    Form->DBImage1->UserContextMenu();
    Form->Beolvassszkennerrl1->UserClick();
    EXPECT_EQ(scanner->ShowCount, 1);
    EXPECT_TRUE(Form->Igaztskzpre1->Checked());
    EXPECT_FALSE(Form->Kitlts1->Checked());
    EXPECT_TRUE(Form->DBImage1->Center);
    Form->Igaztskzpre1->UserClick();
    Form->Kitlts1->UserClick();
    EXPECT_FALSE(Form->DBImage1->Center);
    EXPECT_TRUE(Form->DBImage1->Stretch);
    ui::TBitmap b(3, 3);
    // A picture has to be there first, or the nullptr check would pass without the delete item
    // doing anything.
    Form->DBImage1->Picture().Assign(&b);
    Form->rls1->UserClick();
    EXPECT_EQ(Form->DBImage1->Picture().Graphic(), nullptr);
  });
}

}  // namespace
}  // namespace films
