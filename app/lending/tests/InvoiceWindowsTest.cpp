// The invoice entry and modification windows (one class, two modes) driven headless: items typed
// with their arithmetic, the invoice stored with its totals, the refusals in order, a second
// invoice of a stored key, the modification under a new supplier; and the entry window with two
// items drawn offscreen.
#include "app/lending/InvoiceWindows.h"

#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/lending/LendingClasses.h"
#include "components/DozTable.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace lending {
namespace {
using appbase::DataModule2;
using ui::TTestPlatform;

// The message boxes carry the window's title without the leading blank that the caption itself has
// (checked as " Számla adatok felvétele:" further down), so the two texts are not interchangeable.
constexpr char16_t kEntryCaption[] = u"Számla adatok felvétele:";

// Each test starts with an open data module, one stored supplier and an entry window that is not
// yet shown. A test registers a script with Driver.OnWindow and then calls ShowModal; the script
// works the controls while the window is open, and what was stored is checked after ShowModal
// returns. The static helpers take the common TInvoiceForm base, so they fit both modes.
class InvoiceWindows : public appbase::testing::AppFixture {
 protected:
  // The order matters: the supplier table is reached through DataModule2, so the module must be
  // opened first, and the supplier must be posted before a script can choose it in the window's
  // list.
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    components::TDozTable& s = *DataModule2->tbl_SZALL_torzs;
    s.Append();
    // The tax number and the town come back later: one as the text copied into SupplierEdits[0],
    // the other as the TELEP field of the stored invoice.
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"SZALL", u"Videoland Kft."}, {u"ADOSZ", u"12345678-1-42"}, {u"IRSZ", u"1011"},
        {u"TELEP", u"Budapest"},       {u"UTCA", u"Fő utca"},         {u"HAZSZ", u"1"}};
    for (const auto& [f, v] : values) s.FieldByName(f)->SetAsString(v);
    s.Post();
    Entry = new TForm53(ui::Application);
  }
  // Fills the three entries that are demanded before an item is accepted: supplier, invoice number
  // and payment mode. Both selections go by index 0, so a supplier must already be stored.
  static void Header(TInvoiceForm& w, const String& number) {
    w.DBLookupComboBox1->UserSelect(0);
    TTestPlatform::Type(*w.Edit7, number);  // leaving the supplier box copies its data
    w.ComboBox1->UserSelect(0);
  }
  // Types an item's entries (empty ones left out) and stores it.
  static void Item(TInvoiceForm& w, const String& name, const std::vector<String>& amounts) {
    // This only fills the entries. The item reaches the working table when the caller clicks
    // BitBtn4, which lets a test look at the computed amounts or blank one of them in between.
    TTestPlatform::Type(*w.ItemName, name);
    // Position i goes to AmountEdits[i]: quantity, unit price, net, tax percent, tax, gross. An
    // empty text skips its box, and a short list leaves the rest alone, so {"3", "1500", "", "27"}
    // leaves net, tax and gross to the window.
    for (size_t i = 0; i < amounts.size(); ++i)
      if (!amounts[i].empty()) TTestPlatform::Type(*w.AmountEdits[i], amounts[i]);
    // Moves the focus off the last amount typed, so that its entry is finished before the amounts
    // are read or the item is stored.
    TTestPlatform::Focus(*w.ItemNote);
  }
  // Trimming drops the blanks a masked box may keep around a short number. Each box ends with a
  // bar, so an empty one still shows as a place of its own.
  static String Amounts(const TInvoiceForm& w) {
    String s;
    for (ui::TMaskEdit* e : w.AmountEdits) s += rtl::Trim(e->Text()) + u"|";
    return s;
  }
  // Reads through a table component of its own with the filter off, so rows hidden by the window's
  // filter are counted too and the window's own cursor is not used for the walk.
  static std::vector<String> Stored(components::TDozTable& like, std::initializer_list<const char16_t*> fields) {
    components::TDozTable t;
    t.Assign(like);
    t.SetFiltered(false);
    t.Open();
    std::vector<String> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      String row;
      // The slash is put in only once the row has text, so an empty leading field leaves no mark:
      // "" and "x" give "x", not "/x".
      for (const char16_t* f : fields) row += (row.empty() ? u"" : u"/") + t.FieldByName(f)->AsString();
      rows.push_back(row);
    }
    // Sorting frees the expected lists from the storage order. It compares texts, so an item 10
    // would come before an item 2.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Leaves header S-1 and two items in the working table; nothing is stored as an invoice until
  // BitBtn2 is clicked. Call it from a window script, since it works the open window's controls.
  void EnterTwoItems() {
    Header(*Entry, u"S-1");
    Item(*Entry, u"DVD", {u"3", u"1500", u"", u"27"});
    // 3 pieces at 1500 make 4500 net; 27 percent of that is 1215, and together they give 5715
    // gross.
    EXPECT_EQ(Amounts(*Entry), u"3|1500|4500|27|1215|5715|");
    TTestPlatform::Click(*Entry->BitBtn4);
    Item(*Entry, u"Tok", {u"1", u"325", u"", u"18"});
    // 18 percent of 325 is 58.5, which is expected as the whole number 59, so the gross is 384.
    // This item pins the rounding that the first one, with its exact tax, does not reach.
    EXPECT_EQ(Amounts(*Entry), u"1|325|325|18|59|384|");
    TTestPlatform::Click(*Entry->BitBtn4);
  }
  // Made anew in SetUp for each test, with the Application as owner; the fixture does not delete
  // it.
  TForm53* Entry;
};

TEST_F(InvoiceWindows, TwoItemsAreStoredWithTheirTotals) {
  // The script is registered before ShowModal because that call returns only once the window has
  // closed. The name is the class name without its T.
  Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
    EnterTwoItems();
    EXPECT_EQ(Entry->SupplierEdits[0]->Text(), u"12345678-1-42");
    // With two items stored, Label28 shows the number the next item will get, 3, while Label30
    // shows how many there are, 2.
    EXPECT_EQ(Entry->Label28->Caption(), u"3");
    EXPECT_EQ(Entry->Label30->Caption(), u"2");
    // The totals add up the rounded items: 4500 + 325 = 4825 net, 1215 + 59 = 1274 tax, 5715 + 384
    // = 6099 gross.
    EXPECT_EQ(Entry->Label31->Caption(), u"4825");
    EXPECT_EQ(Entry->Label33->Caption(), u"1274");
    EXPECT_EQ(Entry->Label35->Caption(), u"6099");
    // Storing the invoice also resets the window for the next one: Label2 counts one stored
    // invoice, the next item number is 1 again and the net total is 0.
    TTestPlatform::Click(*Entry->BitBtn2);
    EXPECT_EQ(Entry->Label2->Caption(), u"1");
    EXPECT_EQ(Entry->Label28->Caption(), u"1");
    EXPECT_EQ(Entry->Label31->Caption(), u"0");
    f.Close();
  });
  Entry->ShowModal();
  // No date was typed, so the date of issue is stored as the blank mask; a wholly blank date is
  // accepted, unlike the half-filled ones in the refusal test. The payment mode is the first one
  // in the box.
  EXPECT_EQ(Stored(*DataModule2->tbl_Szamla, {u"SZALL", u"SZLASZ", u"SUMNETT", u"SUMAFA", u"SUMBR", u"FIZMOD", u"SZLAKELET", u"TELEP"}),
            (std::vector<String>{u"Videoland Kft./S-1/4825/1274/6099/Készpénz/    .  .  /Budapest"}));
  EXPECT_EQ(Stored(*DataModule2->tbl_Szamla_tet, {u"TETSZ", u"MEGNEV", u"NETTAR", u"AFA", u"BRAR"}),
            (std::vector<String>{u"1/DVD/4500/1215/5715", u"2/Tok/325/59/384"}));
  EXPECT_TRUE(Driver.Boxes().empty());
}

// One invalid invoice and the message it must raise. A row may hold two mistakes at once; the
// message then shows which check comes first.
struct TRefusal {
  const char16_t* Number;
  int DateBox;  // 0..2: MaskEdit1..3
  const char16_t* Date;
  // True stores one item before the mistake is made, false leaves the item list empty.
  bool Items;
  const char16_t* Message;
};

// The rows fix the order of the checks. The first has no number and also an incomplete date, yet
// the missing number is reported; the fourth has a bad due date and no items, yet the date is
// reported. The same window object is shown again for each row.
TEST_F(InvoiceWindows, EachBadInvoiceIsRefusedInOrderAndWritesNothing) {
  const TRefusal cases[] = {
      {u"", 0, u"2014.01. 1", true, u"Nincsenek megadva a számla szükséges adatai !!!"},
      {u"S-1", 0, u"2014.01. 1", true, u"Hibás a számla kelte !!!"},
      {u"S-1", 1, u"2014.  .01", true, u"Hibás a teljesítés kelte !!!"},
      {u"S-1", 2, u" 014.01.01", false, u"Hibás a fizetési határidő !!!"},
      {u"S-1", 0, u"", false, u"Nincs tétel rögzítve a számla adatokhoz !!!"},
  };
  for (const TRefusal& c : cases) {
    Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
      Header(*Entry, u"S-1");
      if (c.Items) {
        Item(*Entry, u"DVD", {u"1", u"100", u"", u"27"});
        TTestPlatform::Click(*Entry->BitBtn4);
      }
      // The number is overwritten only after the item is in, because an item is refused while the
      // header is incomplete.
      Entry->Edit7->SetText(c.Number);
      ui::TMaskEdit* dates[] = {Entry->MaskEdit1, Entry->MaskEdit2, Entry->MaskEdit3};
      dates[c.DateBox]->SetText(c.Date);
      // Read back from the box rather than taken from the row, since the mask may change how the
      // given text looks; the later check needs the text as it stood before the click.
      const String typed = dates[c.DateBox]->Text();
      // The answer is queued before the click, as the message box opens during the click.
      Driver.AnswerBox(ui::IDOK);
      TTestPlatform::Click(*Entry->BitBtn2);
      EXPECT_EQ(Entry->Edit7->Text(), c.Number) << "the entries stay";
      EXPECT_EQ(dates[c.DateBox]->Text(), typed);
      f.Close();
    });
    Entry->ShowModal();
    ASSERT_FALSE(Driver.Boxes().empty());
    // The recorded boxes pile up over the loop, so the one belonging to this row is the last.
    EXPECT_EQ(Driver.Boxes().back().Text, c.Message);
    EXPECT_EQ(Driver.Boxes().back().Caption, kEntryCaption);
  }
  EXPECT_TRUE(Stored(*DataModule2->tbl_Szamla, {u"SZALL"}).empty());
  EXPECT_TRUE(Stored(*DataModule2->tbl_Szamla_tet, {u"TETSZ"}).empty());
  EXPECT_EQ(DataModule2->tbl_Szamla_tet_tmp->RecordCount(), 0) << "closing empties the working tables";
}

TEST_F(InvoiceWindows, AnItemNeedsTheHeaderThenEveryEntry) {
  Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
    Driver.AnswerBox(ui::IDOK);
    // Typed before any header exists, so the first click is refused for the header. The entries
    // stay in place, and once the header is filled, only the blanked gross amount can cause the
    // second refusal.
    Item(*Entry, u"DVD", {u"1", u"100", u"", u"27"});
    TTestPlatform::Click(*Entry->BitBtn4);
    Header(*Entry, u"S-1");
    Entry->AmountEdits[5]->SetText(u"");
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*Entry->BitBtn4);
    EXPECT_EQ(Entry->Label30->Caption(), u"0");
    f.Close();
  });
  Entry->ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 2u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"A szállító, a számla szám és a fizetés módja kötelezően megadandó !!!");
  EXPECT_EQ(Driver.Boxes()[1].Text, u"Nincsenek megadva a számla tétel szükséges adatai !!!");
}

// The key is supplier and invoice number: the second invoice repeats both with a different item.
// After the refusal its item is still in the window, and the stored items are still the two of the
// first invoice.
TEST_F(InvoiceWindows, ASecondInvoiceOfAStoredKeyIsRefusedUnderTheCaption) {
  Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
    EnterTwoItems();
    TTestPlatform::Click(*Entry->BitBtn2);
    // The header is typed again because storing the first invoice has reset the window.
    Header(*Entry, u"S-1");
    Item(*Entry, u"Más", {u"1", u"10", u"", u"27"});
    TTestPlatform::Click(*Entry->BitBtn4);
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*Entry->BitBtn2);
    EXPECT_EQ(Entry->Label30->Caption(), u"1");
    f.Close();
  });
  Entry->ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Már szerepel ilyen számla az adatbázisban !!!");
  EXPECT_EQ(Driver.Boxes()[0].Caption, kEntryCaption);
  EXPECT_EQ(Stored(*DataModule2->tbl_Szamla_tet, {u"TETSZ"}).size(), 2u);
}

TEST_F(InvoiceWindows, DeletingAnItemAsksWithItsNumberAndRenumbers) {
  Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
    EnterTwoItems();
    // The deletion acts on the current record, so the cursor is put on item 1, the DVD. Once it is
    // gone, "Tok" moves from number 2 to 1 and the net total falls from 4825 to 325.
    DataModule2->tbl_Szamla_tet_tmp->First();
    Driver.AnswerBox(ui::IDYES);
    Entry->rls1->UserClick();
    EXPECT_EQ(Entry->Label30->Caption(), u"1");
    EXPECT_EQ(Entry->Label31->Caption(), u"325");
    EXPECT_EQ(DataModule2->tbl_Szamla_tet_tmp->FieldByName(u"TETSZ")->AsInteger(), 1);
    f.Close();
  });
  Entry->ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text,
            u"Biztosan törli a kijelölt tételt és a hozzá társított film adatokat(tétel szám: 1) ?");
}

// Runs in two stages: the entry window stores the invoice, then the modification window loads it,
// changes the supplier and writes it back. As the supplier is part of the key, the old rows must
// be gone afterwards, not merely joined by new ones.
TEST_F(InvoiceWindows, TheModificationReplacesTheInvoiceUnderANewSupplier) {
  Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
    EnterTwoItems();
    TTestPlatform::Click(*Entry->BitBtn2);
    f.Close();
  });
  Entry->ShowModal();
  // Rows an earlier run left in the working tables are not merged in.
  components::TDozTable& work = *DataModule2->tbl_Szamla_tet_tmp;
  // A stray item 7 is planted before the modification window is made; the item count of 2 seen in
  // that window shows that it was dropped.
  work.Append();
  work.FieldByName(u"TETSZ")->SetAsInteger(7);
  work.Post();
  auto* modify = new TForm56(ui::Application);
  components::TDozTable& s = *DataModule2->tbl_SZALL_torzs;
  s.Append();
  s.FieldByName(u"SZALL")->SetAsString(u"Mozi Bt.");
  s.Post();
  // The modification window works on the current record of the invoice table, so the cursor is set
  // before it is shown.
  DataModule2->tbl_Szamla->First();
  Driver.OnWindow(u"Form56", [&](ui::TCustomForm&) {
    EXPECT_EQ(modify->Label30->Caption(), u"2");
    EXPECT_EQ(modify->Label28->Caption(), u"0");
    EXPECT_EQ(modify->Label35->Caption(), u"6099");
    EXPECT_EQ(modify->Edit7->Text(), u"S-1");
    // The supplier is looked up by its text, so the test does not depend on how the list is
    // ordered.
    const auto items = modify->DBLookupComboBox1->Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Text == u"Mozi Bt.") modify->DBLookupComboBox1->UserSelect(static_cast<int>(i));
    // Unlike in entry mode, success is reported in a message box here, so an answer must be
    // waiting. The script makes no Close call after the click.
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*modify->BitBtn2);
  });
  modify->ShowModal();
  EXPECT_EQ(Driver.Boxes().back().Text, u"A számla adatainak módosítása megtörtént !!!");
  EXPECT_EQ(Stored(*DataModule2->tbl_Szamla, {u"SZALL", u"SZLASZ", u"SUMBR"}),
            (std::vector<String>{u"Mozi Bt./S-1/6099"}));
  // Item rows carry the supplier as well, so both must move to the new name along with the
  // invoice.
  EXPECT_EQ(Stored(*DataModule2->tbl_Szamla_tet, {u"SZALL", u"TETSZ"}),
            (std::vector<String>{u"Mozi Bt./1", u"Mozi Bt./2"}));
  // The window must not leave a filter on the shared invoice table, or later users of that table
  // would see only part of it.
  EXPECT_FALSE(DataModule2->tbl_Szamla->Filtered());
}

// An expected control in one of the two modes. MaxLength also chooses the check: -1 compares the
// control's own caption and hint, any other value compares the label beside it and the length
// limit, and Hint is then not looked at.
struct TModeRow {
  const char16_t* Class;
  const char16_t* Control;
  const char16_t* Caption;  // an edit: the label beside it
  const char16_t* Hint;
  int MaxLength;  // -1: not an edit
};

// The two modes name their controls differently: Edit11 is the article number in TForm53 but the
// order number in TForm56. Blanks count too, as in " Számla száma", which has a leading one only
// in TForm53.
const TModeRow kModeRows[] = {
    {u"TForm53", u"SpeedButton1", u"SL", u"Szállító törzs (felvétel)|Szállító törzs adatainak felvétele !", -1},
    {u"TForm53", u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", -1},
    {u"TForm53", u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elvetése !", -1},
    {u"TForm53", u"BitBtn4", u"Tárolás", u"Megadott számla tétel adatok tárolása !", -1},
    {u"TForm53", u"BitBtn5", u"Elvetés", u"Megadott számla tétel adatok elvetése !", -1},
    {u"TForm53", u"Edit7", u" Számla száma", u"", 20},
    {u"TForm53", u"Edit8", u"Rendelés szám", u"", 20},
    {u"TForm53", u"Edit10", u"Kereskedő azonosító", u"", 15},
    {u"TForm53", u"Edit11", u"Cikkszám", u"", 15},
    {u"TForm53", u"Edit12", u"Megnevezés", u"", 40},
    {u"TForm53", u"Edit19", u"Megjegyzés", u"", 20},
    {u"TForm56", u"SpeedButton1", u"SL", u"Szállító törzs (felvétel)|Szállító törzs adatainak felvétele !", -1},
    {u"TForm56", u"BitBtn2", u"Módosítás", u"Számla adatok módosításának végrehajtása !", -1},
    {u"TForm56", u"BitBtn3", u"Alaphelyzet", u"Módosított adatok elvetése !", -1},
    {u"TForm56", u"Edit7", u"Számla száma", u"", 20},
    {u"TForm56", u"Edit11", u"Rendelés szám", u"", 20},
    {u"TForm56", u"Edit13", u"Kereskedő azonosító", u"", 15},
    {u"TForm56", u"Edit14", u"Cikkszám", u"", 15},
    {u"TForm56", u"Edit15", u"Megnevezés", u"", 40},
    {u"TForm56", u"Edit16", u"Megjegyzés", u"", 20},
};

// Needs no ShowModal: the controls are inspected on the windows as constructed.
TEST_F(InvoiceWindows, BothModesShowTheirControlsAsGiven) {
  auto* modify = new TForm56(ui::Application);
  for (const TModeRow& row : kModeRows) {
    // The cast gives both branches the common base type, which the conditional expression needs.
    TInvoiceForm& form = String(row.Class) == u"TForm53" ? static_cast<TInvoiceForm&>(*Entry) : *modify;
    const std::string what = rtl::ToUtf8(String(row.Class) + u"." + row.Control);
    auto* control = dynamic_cast<ui::TControl*>(form.FindComponent(row.Control));
    ASSERT_NE(control, nullptr) << what;
    if (row.MaxLength >= 0) {
      EXPECT_EQ(appbase::testing::LabelBeside(form, *control), row.Caption) << what;
      EXPECT_EQ(dynamic_cast<ui::TCustomEdit*>(control)->MaxLength(), row.MaxLength) << what;
    } else {
      EXPECT_EQ(control->Caption(), row.Caption) << what;
      EXPECT_EQ(control->Hint(), row.Hint) << what;
    }
  }
  EXPECT_EQ(Entry->Caption(), u" Számla adatok felvétele:");
  EXPECT_EQ(modify->Caption(), u" Számla adatok módosítása:");
  EXPECT_EQ(Entry->rls1->Hint(), u"Számlatétel törlése !");
  EXPECT_EQ(modify->rls1->Hint(), u"Számla tétel törlése !");
  EXPECT_EQ(Entry->FilmItem->Name(), u"Film1");
  EXPECT_EQ(modify->FilmItem->Name(), u"Filmekheztrsts1");
  EXPECT_EQ(Entry->DBGrid1->Columns()[1].Title, u"Cikk szám");
  EXPECT_EQ(modify->DBGrid1->Columns()[1].Title, u"Cikkszám");
  for (ui::TMaskEdit* e : {Entry->MaskEdit1, Entry->MaskEdit2, Entry->MaskEdit3}) EXPECT_EQ(e->EditMask(), SDateMask);
  // In a mask, 9 stands for an optional digit, so the quantity takes up to three digits and the
  // tax percent up to two.
  EXPECT_EQ(Entry->AmountEdits[0]->EditMask(), u"999;1; ");
  EXPECT_EQ(Entry->AmountEdits[3]->EditMask(), u"99;1; ");
  EXPECT_EQ(Entry->ComboBox1->Items().Count(), 6);
  // The menu's items are enabled exactly when there are items.
  Entry->PopupMenu1->Popup(0, 0);
  EXPECT_FALSE(Entry->Mdosts1->Enabled());
}

TEST_F(InvoiceWindows, TheEntryWindowWithTwoItemsIsDrawn) {
  // The Qt application must exist before Qt peers are made, and the factory must be set before the
  // window is shown, so that it is drawn for real and not headless.
  ui::qt::EnsureApplication(true);
  Driver.PeerFactory = ui::qt::QtPeerFactory;
  Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
    EnterTwoItems();
    const ui::qt::TScreenshot shot = ui::qt::Grab(f);
    EXPECT_FALSE(shot.IsFlat());
    for (const char16_t* text : {u"SL", u"Tárol", u"Alaphelyzet", u" Szállító adatok ", u"Fizetés módja", u"Tárolás",
                                 u"Elvetés", u"Bruttó összesen:", u"6099", u"DVD", u"Tok", u"5715", u"384"}) {
      bool found = false;
      // A text counts as found when it is part of any drawn peer's text; the amounts and item
      // names come from the two items entered above.
      for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text.find(text) != String::npos;
      EXPECT_TRUE(found) << rtl::ToUtf8(text);
    }
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/tform53.png"));
    f.Close();
  });
  Entry->ShowModal();
}

}  // namespace
}  // namespace lending
