// FilmViewWindows: the film display window, table view and record view.
#include "app/films/FilmViewWindows.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/films/FilmDatasheet.h"
#include "platform/runtime/Format.h"

namespace films {
using appbase::DataModule2;
using appbase::MakeLabel;
using appbase::Place;

namespace {

// Shows films in three windows bound to the film table's one data source, so a move in one of them
// is also a move in the others. Static tables drive the layout: one gives the grid its columns and
// menu items, another the record view its rows of edits. Record counts and sort captions are read
// from the table when a window is shown, not while it stays open. For printing, two of the windows
// pass PrintDatasheet a callback that fills a twin table's record, one from the texts its controls
// show, the other straight from the fields.
constexpr ui::TNavButtonSet kMoveButtons = ui::NavButton(ui::nbFirst) | ui::NavButton(ui::nbPrior) |
                                           ui::NavButton(ui::nbNext) | ui::NavButton(ui::nbLast);

// Pairs an index name with the text shown for it as the current sort order.
struct TSortCaption {
  const char16_t* Index;
  const char16_t* Caption;
};
// Covers the same 16 indexes as the sort window's choices but with wording of its own, such as
// "Zeneszerző" for ZENE where that window says "Zene". A new index needs an entry in both tables.
const TSortCaption kViewSortCaptions[] = {
    {u"CIM", u"Cím"},
    {u"ECIM", u"Eredeti cím"},
    {u"FELIRA", u"Felirat - 1"},
    {u"FSZA", u"Főszereplő -1"},
    {u"HANGA", u"Hang - 1"},
    {u"HANGF", u"Hang formátum"},
    {u"JATEKI", u"Játék idő"},
    {u"KEV", u"Kiadás éve"},
    {u"KIADO", u"Kiadó"},
    {u"MEDIA", u"Média"},
    {u"MEGT", u"Megtalálható"},
    {u"MKIADO", u"Magyar kiadó"},
    {u"RENDEZ", u"Rendező"},
    {u"SZALL", u"Szállító"},
    {u"VIDEOF", u"Video formátum"},
    {u"ZENE", u"Zeneszerző"},
};

// The position in this table ties three things together: the grid column, its menu item and the
// entry itself. An insertion here moves all three alike, but columns must not be added to the grid
// in another order. A width of 0 means that the width is worked out from the field when the table
// view is shown.
const TFilmColumn kColumns[] = {
    {u"CIM", u"Cím", 240, false, u"Cím", u"Cm1", false},
    {u"ECIM", u"Eredeti Cím", 64, false, u"Eredeti cím", u"Eredeticm1", true},
    {u"PRODUCER", u"Producer", 64, false, u"Producer", u"Producer1", false},
    {u"RENDEZ", u"Rendező", 64, false, u"Rendező", u"Rendez1", true},
    {u"FSZA", u"Főszereplő - 1", 64, false, u"Főszereplő - 1", u"Fszerepl11", false},
    {u"FSZB", u"Főszereplő - 2", 64, false, u"Főszereplő - 2", u"Fszerepl21", false},
    {u"FSZC", u"Főszereplő - 3", 64, false, u"Főszereplő - 3", u"Fszerepl31", false},
    {u"FSZD", u"Főszereplő - 4", 64, false, u"Főszereplő - 4", u"Fszerepl41", true},
    {u"ZENE", u"Zeneszerző", 64, false, u"Zeneszerző", u"Zeneszerz1", true},
    {u"KEV", u"Kiadás éve", 64, true, u"Kiadás éve", u"Kiadsve1", true},
    {u"JATEKI", u"Játék idő", 0, true, u"Játék idő", u"Jtkid1", true},
    {u"TIP", u"Típus", 64, false, u"Típus", u"pus1", true},
    {u"DIJA", u"Díjak - 1", 64, false, u"Díjak -1", u"Djak11", false},
    {u"DIJB", u"Díjak - 2", 64, false, u"Díjak -2", u"Djak21", true},
    {u"KIADO", u"Kiadó", 64, false, u"Kiadó", u"Kiad1", false},
    {u"MKIADO", u"Magyar kiadó", 64, false, u"Magyar kiadó", u"Magyarkiad1", true},
    {u"HANGA", u"Hang - 1", 64, false, u"Hang -1", u"Hang11", false},
    {u"HANGB", u"Hang - 2", 64, false, u"Hang -2", u"Hang21", true},
    {u"FELIRA", u"Felirat - 1", 64, false, u"Felirat - 1", u"Felirat11", false},
    {u"FELIRB", u"Felirat - 2", 64, false, u"Felirat - 2", u"Felirat21", true},
    {u"KEPA", u"Képarány", 0, true, u"Képarány", u"Kparny1", true},
    {u"EXTRAA", u"Extra - 1", 64, false, u"Extra - 1", u"Extra11", false},
    {u"EXTRAB", u"Extra - 2", 64, false, u"Extra - 2", u"Extra21", false},
    {u"EXTRAC", u"Extra - 3", 64, false, u"Extra - 3", u"Extra31", true},
    {u"MEDIA", u"Média típus", 64, true, u"Média típus", u"Mdiatpus1", false},
    {u"VIDEOF", u"Video formátum", 64, true, u"Video formátum", u"Videoformtum1", false},
    {u"HANGF", u"Hang formátum", 64, true, u"Hang formátum", u"Hangformtum1", true},
    {u"SZALL", u"Szállító", 64, false, u"Szállító", u"Szllt1", true},
    {u"BAR", u"Besz.-i Ár", 0, true, u"Besz.-i Ár", u"Beszir1", false},
    {u"AR", u"Ár", 0, true, u"Ár", u"r1", false},
    {u"ERT", u"Érték", 0, true, u"Érték", u"rtk1", false},
    {u"ALL", u"Állapot", 64, true, u"Állapot", u"llapot1", true},
    {u"MEGJ", u"Megjegyzés", 64, false, u"Megjegyzés", u"Megjegyzs1", true},
    {u"MEGT", u"Megtalálható", 64, false, u"Megtalálható", u"Megtallhat1", false},
    {u"TARDAT", u"Tárolás dátuma", 64, true, u"Tárolás dátuma", u"rolsdtuma1", false},
    {u"FELVEV", u"Felvevő", 64, false, u"Felvevő", u"Felvev1", true},
    {u"KOLCS", u"Kölcsönözve", 64, true, u"Kölcsönözve", u"Klcsnzve1", false},
    {u"SELEJT", u"Selejtezve", 80, true, u"Selejtezve", u"Selejtezve1", false},
};

// The record view's rows of caption and field.
struct TViewCell {
  const char16_t* Caption;
  const char16_t* Field;
};
// The cells of a row share the width equally, so a row must not be empty: the constructor of
// TForm141 divides by the cell count. It also reckons with ten rows in the window height and the
// memo height, so another row means changing those too. LEIRAS and the picture have places of
// their own beside the rows.
const std::vector<std::vector<TViewCell>> kRecordRows = {
    {{u"Cím", u"CIM"}, {u"Producer", u"PRODUCER"}},
    {{u"Eredeti cím", u"ECIM"}, {u"Rendező", u"RENDEZ"}},
    {{u"Főszereplő - 1", u"FSZA"}, {u"Főszereplő - 2", u"FSZB"}, {u"Főszereplő - 3", u"FSZC"}},
    {{u"Főszereplő - 4", u"FSZD"}, {u"Kiadás éve", u"KEV"}, {u"Játékidő", u"JATEKI"}, {u"Zene", u"ZENE"},
     {u"Típus", u"TIP"}},
    {{u"Díjak - 1", u"DIJA"}, {u"Díjak - 2", u"DIJB"}, {u"Kiadó", u"KIADO"}, {u"Magyar kiadó", u"MKIADO"}},
    {{u"Hang - 1", u"HANGA"}, {u"Hang - 2", u"HANGB"}, {u"Felirat - 1", u"FELIRA"}, {u"Felirat - 2", u"FELIRB"}},
    {{u"Képarány", u"KEPA"}, {u"Extra - 1", u"EXTRAA"}, {u"Extra - 2", u"EXTRAB"}, {u"Extra - 3", u"EXTRAC"}},
    {{u"Média típus", u"MEDIA"}, {u"Video formátum", u"VIDEOF"}, {u"Hang formátum", u"HANGF"}},
    {{u"Szállító", u"SZALL"}, {u"Besz.-i Ár", u"BAR"}, {u"Ár", u"AR"}, {u"Érték", u"ERT"}, {u"Állapot", u"ALL"}},
    {{u"Megjegyzés", u"MEGJ"}, {u"Megtalálható", u"MEGT"}, {u"Tárolás dátuma", u"TARDAT"}, {u"Felvevő", u"FELVEV"}},
};

// The stored picture of the current film into the twin's record.
void CopyPicture(components::TDozTable& twin) {
  // The casts are unchecked, so FOTO has to be a blob field in both tables. The bytes go over as
  // stored, with no decoding or scaling.
  static_cast<data::TBlobField*>(twin.FieldByName(u"FOTO"))
      ->SetAsBytes(static_cast<data::TBlobField*>(Films().FieldByName(u"FOTO"))->AsBytes());
}

// The text a data-aware control shows.
String ShownText(ui::TWinControl* control) {
  // The control's real type decides where the text comes from. A null pointer fails every cast and
  // ends, like a control of another type, in the empty string below.
  if (auto* edit = dynamic_cast<ui::TDBEdit*>(control)) return edit->Text();
  if (auto* lookup = dynamic_cast<ui::TDBLookupComboBox*>(control)) return lookup->Text();
  // The memo's text as the field holds it: its box's lines are broken where the box wraps.
  if (auto* memo = dynamic_cast<ui::TDBMemo*>(control)) return memo->Text();
  return String();
}

}  // namespace

// Gives null for a name not in the table; the callers then leave their label unchanged.
const char16_t* ViewSortCaption(const String& indexName) {
  for (const TSortCaption& s : kViewSortCaptions)
    if (indexName == s.Index) return s.Caption;
  return nullptr;
}

// The span points at a static table, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const TFilmColumn> FilmColumns() { return kColumns; }

// ---- TForm50 ----

TForm50::TForm50(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm50") {
  SetCaption(SFilmDisplayCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  Panel1 = new ui::TPanel(this);
  DBNavigator1 = MakeFilmNavigator(this, Panel1, kMoveButtons, 8, 8);
  SpeedButton1 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton1", u"Sz",
                                          u"Szűrés|Film adatok szűrése !", 116, 25);
  SpeedButton2 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton2", u"Ny",
                                          u"Nyomtatás|Nyomtatás !", 144, 25);
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  Label3 = MakeLabel(this, Panel1, u"Label3", u"Kölcsönözve", 180, 4, 80);
  Label4 = MakeLabel(this, Panel1, u"Label4", u"Selejtezve", 265, 4, 80);
  DBText1 = new ui::TDBText(this);
  Place(DBText1, Panel1, u"DBText1", 180, 21, 80, 16);
  DBText2 = new ui::TDBText(this);
  Place(DBText2, Panel1, u"DBText2", 265, 21, 80, 16);
  // The two texts are bound only if the data module exists; their field names are set either way.
  if (DataModule2) {
    DBText1->SetDataSource(DataModule2->dsr_F_data);
    DBText2->SetDataSource(DataModule2->dsr_F_data);
  }
  DBText1->SetDataField(u"KOLCS");
  DBText2->SetDataField(u"SELEJT");
  Label1 = MakeLabel(this, Panel1, u"Label1", u"Tárolt rekordok száma", 355, 4, 130);
  Label2 = MakeLabel(this, Panel1, u"Label2", u"0", 355, 21, 130);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 500, 8, 140);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  TFilmRecordBody body = MakeFilmRecordBody(*this, *Panel1, true);
  // Only this member is moved out; the image and menu pointers are separate members and are still
  // good to read below. Data must be kept, since printing looks up its controls by field name
  // through it.
  Data = std::move(body.Data);
  DBImage1 = body.DBImage1;
  PopupMenu1 = body.PopupMenu1;
  // The frame's items go into the menu that came with the record body, so this step has to follow
  // it.
  const TFrameItems items = AddFrameItems(*PopupMenu1, *DBImage1);
  Igaztskzpre1 = items.Igaztskzpre1;
  Kitlts1 = items.Kitlts1;
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm50::FormShow(rtl::TComponent*) {
  SetAutoScroll(true);
  // Counted at each show, so the "0" given by the constructor is only a placeholder.
  Label2->SetCaption(FilmCountText());
}

void TForm50::SpeedButton2Click(rtl::TComponent*) {
  // The texts come from the controls, not from the film table, so the sheet carries what the
  // window shows at that moment. The lambda captures this window to reach them.
  PrintDatasheet([this](components::TDozTable& twin) {
    auto text = [this](const char16_t* field) { return ShownText(Data.ForField(field)); };
    for (const char16_t* field :
         {u"CIM", u"ECIM", u"PRODUCER", u"RENDEZ", u"FSZA", u"FSZB", u"FSZC", u"FSZD", u"KEV", u"ZENE", u"TIP",
          u"DIJA", u"DIJB", u"KIADO", u"MKIADO", u"HANGA", u"HANGB", u"FELIRA", u"FELIRB", u"LEIRAS", u"KEPA",
          u"EXTRAA", u"EXTRAB", u"EXTRAC", u"MEDIA", u"VIDEOF", u"HANGF", u"SZALL", u"ALL", u"MEGJ", u"MEGT",
          u"TARDAT", u"FELVEV"})
      twin.FieldByName(field)->SetAsString(text(field));
    // These fields are set as integers and so need parsing. Text such as " 120 " is trimmed and
    // gives 120. Blank text is skipped, because StrToInt raises on it, and the twin's field is
    // left as it was. Other text that is not a number raises too.
    for (const char16_t* field : {u"JATEKI", u"BAR", u"AR", u"ERT"})
      if (const String shown = rtl::Trim(text(field)); !shown.empty())
        twin.FieldByName(field)->SetAsInteger(rtl::StrToInt(shown));
    CopyPicture(twin);  // the stored picture, not the frame's
  });
}

void TForm50::BitBtn1Click(rtl::TComponent*) { Close(); }

// ---- TForm140 ----

TForm140::TForm140(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm140") {
  SetCaption(SFilmTableViewCaption);
  Position = ui::poScreenCenter;
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 800, kFilmTopBarHeight + 4);
  Panel1->SetAlign(ui::alTop);
  DBNavigator1 = MakeFilmNavigator(this, Panel1, kMoveButtons, 8, 10);
  Label1 = MakeLabel(this, Panel1, u"Label1", SSortHeading, 130, 4, 130);
  Label3 = MakeLabel(this, Panel1, u"Label3", u"", 130, 22, 130);
  Label2 = MakeLabel(this, Panel1, u"Label2", u"Tárolt rekordok száma", 290, 4, 130);
  Label4 = MakeLabel(this, Panel1, u"Label4", u"0", 290, 22, 130);
  BitBtn2 = appbase::MakeBitBtn(this, Panel1, u"BitBtn2", u"Normál", u"Váltás normál nézetre !", 500, 10, 140);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 650, 10, 140);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };

  DBGrid1 = new ui::TDBGrid(this);
  // Starts right below the panel, whose height is the same sum, and then takes the rest of the
  // client area.
  Place(DBGrid1, this, u"DBGrid1", 0, kFilmTopBarHeight + 4, 800, 420);
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->ReadOnly = true;
  DBGrid1->TitleFont.Color = ui::clNavy;
  DBGrid1->Options = ui::DBGridOption(ui::dgTitles) | ui::DBGridOption(ui::dgIndicator) |
                     ui::DBGridOption(ui::dgColumnResize) | ui::DBGridOption(ui::dgColLines) |
                     ui::DBGridOption(ui::dgRowLines);
  DBGrid1->SetHint(
      u"Használja a jobb egér gombot|Oszlopok megjelenítéséhez és elrejtéséhez használja a jobb egér gombot !");
  DBGrid1->SetShowHint(true);
  if (DataModule2) DBGrid1->SetDataSource(DataModule2->dsr_F_data);
  PopupMenu1 = new ui::TPopupMenu(this);
  PopupMenu1->SetName(u"PopupMenu1");
  // Counts the separators only, to give each its own name: the one after ECIM is N1, the one after
  // RENDEZ N2.
  int separators = 0;
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    const TFilmColumn& c = kColumns[i];
    // A width of 0 is replaced by 64 for now, since the field may not exist before the table is
    // open; FormShow sets the real width.
    DBGrid1->Columns().push_back(ui::TColumn{c.Field, c.Title, c.Width ? c.Width : 64, true, true});
    ui::TMenuItem* item = AddMenuItem(*PopupMenu1, c.ItemName, c.ItemCaption, u"");
    // AutoCheck flips the mark before OnClick runs, so the handler finds the new state in the
    // item. Items start checked because the columns start visible.
    item->AutoCheck = true;
    item->SetChecked(true);
    // The index is captured by value, as the loop variable is gone by the time of a click.
    item->OnClick = [this, i](rtl::TComponent*) { ColumnItemClick(i); };
    // Added in the same pass as the column, which keeps item i and column i together. Separators
    // are left out of this list, or the positions would drift apart.
    ColumnItems.push_back(item);
    if (c.SeparatorAfter) AddMenuItem(*PopupMenu1, (u"N" + rtl::IntToStr(++separators)).c_str(), u"-", u"");
  }
  // The columns were pushed straight into the vector, so the grid is told once, after the last
  // one.
  DBGrid1->ColumnsChanged();
  DBGrid1->SetPopupMenu(PopupMenu1);
  SetClientWidth(800);
  SetClientHeight(kFilmTopBarHeight + 4 + 420);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm140::FormShow(rtl::TComponent*) {
  // Columns of the field's own width take it from the field (it exists once the table is open).
  std::vector<ui::TColumn>& columns = DBGrid1->Columns();
  // Takes the larger of display width and title length, at 7 pixels a character plus 4. "Játék
  // idő" has 9 characters: with a display width of 5 the column gets 9 * 7 + 4 = 67, with 10 it
  // gets 74. If the field is not found, the 64 from the constructor stays.
  for (size_t i = 0; i < columns.size(); ++i)
    if (kColumns[i].Width == 0)
      if (data::TField* field = Films().FindField(kColumns[i].Field))
        columns[i].Width = std::max(field->DisplayWidth, static_cast<int>(String(kColumns[i].Title).size())) * 7 + 4;
  DBGrid1->ColumnsChanged();
  Label4->SetCaption(FilmCountText());
  // An index without a caption leaves the label as it is, which is empty until a known one has
  // been shown.
  if (const char16_t* caption = ViewSortCaption(Films().IndexName())) Label3->SetCaption(caption);
}

void TForm140::ColumnItemClick(size_t column) {
  // A hidden column stays in the vector, so the positions of the others hold. The mark was already
  // flipped when this runs.
  DBGrid1->Columns()[column].Visible = ColumnItems[column]->Checked();
  DBGrid1->ColumnsChanged();
}

void TForm140::BitBtn2Click(rtl::TComponent*) {
  // Opens on top of this window and moves the same film table, so after closing it the grid stands
  // on the film last viewed there.
  if (auto* view = appbase::Find<ui::TForm>(u"TForm141")) view->ShowModal();
}

void TForm140::BitBtn1Click(rtl::TComponent*) { Close(); }

// ---- TForm141 ----

TForm141::TForm141(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm141") {
  SetCaption(SFilmRecordViewCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  // The rows of fields fill 660 pixels; the 190 added to the window width hold the picture and the
  // memo. The pitch of 44 covers a caption, the edit 17 below it with its height of 21, and a gap
  // of 6.
  constexpr int kBodyWidth = 660, kRowPitch = 44;
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, kBodyWidth + 190, kFilmTopBarHeight + 4);
  DBNavigator1 = MakeFilmNavigator(this, Panel1, kMoveButtons, 8, 10);
  SpeedButton1 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton1", u"Sz",
                                          u"Szűrés|Film adatok szűrése !", 116, 25);
  SpeedButton2 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton2", u"Ny",
                                          u"Nyomtatás|Nyomtatás !", 144, 25);
  // Brings both buttons level with the navigator, which was placed at top 10.
  SpeedButton1->SetTop(10);
  SpeedButton2->SetTop(10);
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  Label1 = MakeLabel(this, Panel1, u"Label1", SSortHeading, 190, 4, 130);
  Label2 = MakeLabel(this, Panel1, u"Label2", u"Cím", 190, 22, 130);
  Label3 = MakeLabel(this, Panel1, u"Label3", u"Tárolt rekordok száma", 350, 4, 130);
  Label4 = MakeLabel(this, Panel1, u"Label4", u"0", 350, 22, 130);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", kBodyWidth + 40, 10, 140);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };

  // Runs on across the rows instead of starting again in each, so the edits are named DBEdit1 to
  // DBEdit36 and no name comes twice under this owner.
  int number = 0;
  for (size_t row = 0; row < kRecordRows.size(); ++row) {
    const auto& cells = kRecordRows[row];
    // Five cells get 660 / 5 = 132 each, so the third starts at 8 + 2 * 132 = 272, and its edit is
    // 124 wide, leaving 8 pixels between neighbours.
    const int cellWidth = kBodyWidth / static_cast<int>(cells.size());
    const int top = kFilmTopBarHeight + 12 + static_cast<int>(row) * kRowPitch;
    for (size_t i = 0; i < cells.size(); ++i) {
      const int left = 8 + static_cast<int>(i) * cellWidth;
      FieldLabels.push_back(MakeLabel(this, this, (u"Label_" + String(cells[i].Field)).c_str(), cells[i].Caption,
                                      left, top, cellWidth - 8));
      auto* edit = new ui::TDBEdit(this);
      Place(edit, this, u"DBEdit" + rtl::IntToStr(++number), left, top + 17, cellWidth - 8, 21);
      if (DataModule2) edit->SetDataSource(DataModule2->dsr_F_data);
      edit->SetDataField(cells[i].Field);
      // The edits are bound to the live film table, so without this typing in them could change
      // the film.
      edit->SetReadOnly(true);
      edit->EnterMovesFocus = true;
      // Goes in together with its label, so caption and control have the same position in the two
      // lists. The memo and its label are added after the loop in the same way, as the last pair.
      FieldControls.push_back(edit);
    }
  }
  const int pictureLeft = kBodyWidth + 16;
  DBImage1 = MakeFilmPictureFrame(*this, pictureLeft, kFilmTopBarHeight + 12, true);
  DBImage1->SetHint(u"Használja a jobb egér gombot|Műveletekhez használja a jobb egér gombot !");
  DBImage1->SetShowHint(true);
  // Level with the fifth row, which leaves four rows' height for the picture above it.
  const int memoTop = kFilmTopBarHeight + 12 + 4 * kRowPitch;
  FieldLabels.push_back(MakeLabel(this, this, u"Label_LEIRAS", u"Leírás", pictureLeft, memoTop, 166));
  DBMemo1 = new ui::TDBMemo(this);
  // Caption and memo span the remaining six rows: the height is 6 * 44 - 17 - 4 = 243, so the memo
  // ends 4 pixels short of where an eleventh row would start.
  Place(DBMemo1, this, u"DBMemo1", pictureLeft, memoTop + 17, 166, 6 * kRowPitch - 17 - 4);
  DBMemo1->ScrollBars = ui::ssVertical;
  if (DataModule2) DBMemo1->SetDataSource(DataModule2->dsr_F_data);
  DBMemo1->SetDataField(u"LEIRAS");
  DBMemo1->SetReadOnly(true);
  FieldControls.push_back(DBMemo1);
  PopupMenu1 = new ui::TPopupMenu(this);
  PopupMenu1->SetName(u"PopupMenu1");
  const TFrameItems items = AddFrameItems(*PopupMenu1, *DBImage1);
  Igaztskzpre1 = items.Igaztskzpre1;
  Kitlts1 = items.Kitlts1;
  DBImage1->SetPopupMenu(PopupMenu1);
  SetClientWidth(kBodyWidth + 190);
  // Room for ten rows at the row pitch, plus the 12 above them and a margin of 8 below.
  SetClientHeight(kFilmTopBarHeight + 12 + 10 * kRowPitch + 8);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm141::FormShow(rtl::TComponent*) {
  SetAutoScroll(true);
  Label4->SetCaption(FilmCountText());
  // The constructor's "Cím" stays in the label if the index has no caption in the table.
  if (const char16_t* caption = ViewSortCaption(Films().IndexName())) Label2->SetCaption(caption);
  // The menu marks are read back from the picture frame at each show, so they agree with how the
  // picture is really drawn.
  Igaztskzpre1->SetChecked(DBImage1->Center);
  Kitlts1->SetChecked(DBImage1->Stretch);
}

void TForm141::SpeedButton1Click(rtl::TComponent*) {
  // The filter window is found by name and runs modally; if the lookup gives null, the button does
  // nothing.
  if (auto* filter = appbase::Find<ui::TForm>(u"TForm165")) filter->ShowModal();
}

void TForm141::SpeedButton2Click(rtl::TComponent*) {
  // Unlike TForm50 this reads the fields of the film table, so the callback needs nothing from the
  // window. It therefore also copies KOLCS and SELEJT, which have no control here.
  PrintDatasheet([](components::TDozTable& twin) {
    components::TDozTable& films = Films();
    auto copyText = [&](const char16_t* field) {
      twin.FieldByName(field)->SetAsString(films.FieldByName(field)->AsString());
    };
    // An empty price thus arrives in the twin as 0, whereas TForm50 skips a blank and leaves the
    // twin's field alone.
    auto copyInteger = [&](const char16_t* field) {
      twin.FieldByName(field)->SetAsInteger(films.FieldByName(field)->AsInteger());  // empty reads as 0
    };
    for (const char16_t* f : {u"CIM", u"ECIM", u"PRODUCER", u"RENDEZ", u"FSZA", u"FSZB", u"FSZC", u"FSZD", u"KEV"})
      copyText(f);
    copyInteger(u"JATEKI");
    for (const char16_t* f : {u"TIP", u"DIJA", u"DIJB", u"ZENE", u"KIADO", u"MKIADO", u"HANGA", u"HANGB", u"FELIRA",
                              u"FELIRB", u"KEPA", u"EXTRAA", u"EXTRAB", u"EXTRAC", u"MEDIA", u"VIDEOF", u"HANGF",
                              u"SZALL"})
      copyText(f);
    for (const char16_t* f : {u"BAR", u"AR", u"ERT"}) copyInteger(f);
    for (const char16_t* f : {u"ALL", u"MEGJ", u"MEGT", u"TARDAT", u"FELVEV", u"KOLCS", u"SELEJT"}) copyText(f);
    CopyPicture(twin);
    // The description is text and goes over as a string; only the picture needs the copy by bytes.
    copyText(u"LEIRAS");
  });
}

void TForm141::BitBtn1Click(rtl::TComponent*) { Close(); }

}  // namespace films
