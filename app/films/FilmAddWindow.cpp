// FilmAddWindow: the film add window.
#include "app/films/FilmAddWindow.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "app/films/FilmDataControls.h"
#include "app/films/PictureFile.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"

namespace films {
using appbase::DataModule2;
using appbase::TDataModule2;

namespace {

// BoundLookup entries are tied to the pending film record itself. The other kinds hold their
// values in the control until CopyEntries writes them.
enum class TEntryKind { Edit, Lookup, BoundLookup, Mask, Combo, Memo };

// One entry control: the film field it fills, its label (the field's), its kind and name, its
// length limit or mask, and for a lookup list the data source and key field of its list.
struct TEntry {
  // Also forms the name of the label, "Label_" plus the field.
  const char16_t* Field;
  const char16_t* Label;
  TEntryKind Kind;
  // The constructor finds the control again by this name, so it must match the string in the Named
  // calls there.
  const char16_t* Name;
  int MaxLength;
  const char16_t* Mask;
  // A pointer to a member, not to an object: the table is static data, and the constructor applies
  // it to the data module that exists by then.
  data::TDataSource* TDataModule2::*ListSource;
  // Serves as key and as displayed field of the list, so the text shown equals the key.
  const char16_t* ListField;
  bool NewColumn;  // starts the right-hand column
};

constexpr const char16_t* kNoMask = nullptr;

#define EDIT(field, label, name, len) {field, label, TEntryKind::Edit, name, len, kNoMask, kNoList, nullptr, false}
#define LOOKUP(field, label, name, source, key) \
  {field, label, TEntryKind::Lookup, name, 0, kNoMask, &TDataModule2::source, key, false}
// The four cast entries choose from one list by its FSZ field; only the film field they fill
// differs.
#define BOUND(field, label, name) \
  {field, label, TEntryKind::BoundLookup, name, 0, kNoMask, &TDataModule2::dsr_Szerepl_torzs, u"FSZ", false}
#define MASK(field, label, name, mask, len) {field, label, TEntryKind::Mask, name, len, mask, kNoList, nullptr, false}

// The order of the rows is the order on the screen and in EntryControls, which ClearEntries walks
// by the same index. A new entry also needs a line in CopyEntries, since that copies field by
// field and not from this table.
const TEntry kEntries[] = {
    EDIT(u"CIM", u"Cím", u"Edit1", 35),
    EDIT(u"ECIM", u"Eredeti cím", u"Edit2", 35),
    LOOKUP(u"PRODUCER", u"Producer", u"DBLookupComboBox1", dsr_PROD_torzs, u"PRODUCER"),
    LOOKUP(u"RENDEZ", u"Rendező", u"DBLookupComboBox2", dsr_RENDEZ_torzs, u"RENDEZ"),
    BOUND(u"FSZA", u"Főszereplő - 1", u"DBLookupComboBox3"),
    BOUND(u"FSZB", u"Főszereplő - 2", u"DBLookupComboBox4"),
    BOUND(u"FSZC", u"Főszereplő - 3", u"DBLookupComboBox5"),
    BOUND(u"FSZD", u"Főszereplő - 4", u"DBLookupComboBox6"),
    EDIT(u"KEV", u"Kiadás éve", u"Edit3", 4),
    MASK(u"JATEKI", u"Játékidő", u"MaskEdit1", u"999;1; ", 3),
    LOOKUP(u"ZENE", u"Zene", u"DBLookupComboBox10", dsr_Zenesz_torzs, u"ZENESZ"),
    LOOKUP(u"TIP", u"Típus", u"DBLookupComboBox7", dsr_T_torzs, u"TIP"),
    EDIT(u"DIJA", u"Díjak - 1", u"Edit7", 30),
    EDIT(u"DIJB", u"Díjak - 2", u"Edit9", 30),
    LOOKUP(u"KIADO", u"Kiadó", u"DBLookupComboBox8", dsr_Kiad_torzs, u"KIADO"),
    LOOKUP(u"MKIADO", u"Magyar kiadó", u"DBLookupComboBox9", dsr_MKIAD_torzs, u"MKIADO"),
    EDIT(u"HANGA", u"Hang - 1", u"Edit11", 20),
    EDIT(u"HANGB", u"Hang - 2", u"Edit12", 20),
    {u"FELIRA", u"Felirat - 1", TEntryKind::Edit, u"Edit13", 15, kNoMask, kNoList, nullptr, true},
    EDIT(u"FELIRB", u"Felirat - 2", u"Edit14", 15),
    {u"LEIRAS", u"Leírás", TEntryKind::Memo, u"Memo1", 0, kNoMask, kNoList, nullptr, false},
    EDIT(u"KEPA", u"Képarány", u"Edit4", 10),
    LOOKUP(u"EXTRAA", u"Extra - 1", u"DBLookupComboBox14", dsr_Extr_torzs, u"EXTRA"),
    LOOKUP(u"EXTRAB", u"Extra - 2", u"DBLookupComboBox15", dsr_Extr_torzs, u"EXTRA"),
    LOOKUP(u"EXTRAC", u"Extra - 3", u"DBLookupComboBox16", dsr_Extr_torzs, u"EXTRA"),
    LOOKUP(u"MEDIA", u"Média típus", u"DBLookupComboBox17", dsr_MEDIA_torzs, u"MEDIA"),
    LOOKUP(u"VIDEOF", u"Video formátum", u"DBLookupComboBox18", dsr_Videof_torzs, u"VIDEOF"),
    LOOKUP(u"HANGF", u"Hang formátum", u"DBLookupComboBox19", dsr_Hangf_torzs, u"HANGF"),
    LOOKUP(u"SZALL", u"Szállító", u"DBLookupComboBox20", dsr_SZALL_torzs, u"SZALL"),
    MASK(u"BAR", u"Besz.-i ár", u"MaskEdit2", u"999999;1; ", 6),
    MASK(u"AR", u"Ár", u"MaskEdit3", u"999999;1; ", 6),
    MASK(u"ERT", u"Érték", u"MaskEdit4", u"999999;1; ", 6),
    {u"ALL", u"Állapot", TEntryKind::Combo, u"ComboBox1", 1, kNoMask, kNoList, nullptr, false},
    EDIT(u"MEGJ", u"Megjegyzés", u"Edit5", 25),
    EDIT(u"MEGT", u"Megtalálható", u"Edit6", 20),
    MASK(u"TARDAT", u"Tárolás dátuma", u"MaskEdit5", u"9999.99.99;1; ", 10),
    EDIT(u"FELVEV", u"Felvevő", u"Edit8", 25),
};
#undef EDIT
#undef LOOKUP
#undef BOUND
#undef MASK

// Layout: a top bar, then two columns of label and control rows, the picture frame on the right.
constexpr int kFrameLeft = 2 * kFilmColumnWidth + 10;

template <class T>
T* Named(rtl::TComponent& owner, const char16_t* name) {
  // Gives null when no component has the name or when it is of another type, so a misspelled name
  // shows up at run time and not when compiling.
  return dynamic_cast<T*>(owner.FindComponent(name));
}

ui::TBitBtn* MakeButton(rtl::TComponent* owner, ui::TWinControl* parent, const char16_t* name, const char16_t* caption,
                        const char16_t* hint, int left) {
  return appbase::MakeBitBtn(owner, parent, name, caption, hint, left, 8, 140);
}

ui::TMenuItem* MakeItem(ui::TPopupMenu* menu, const char16_t* name, const char16_t* caption, const char16_t* hint) {
  // The item is owned by the menu's owner, here the form, and not by the menu.
  auto* item = new ui::TMenuItem(menu->Owner());
  item->SetName(name);
  item->SetCaption(caption);
  item->SetHint(hint);
  menu->Items()->Add(item);
  return item;
}

}  // namespace

using appbase::Place;

// Builds the window in dependent steps: the top bar, the entry controls from kEntries, the member
// pointers looked up by name, then the picture frame with its menu and dialog. The lookups must
// follow the loop that creates and names the controls. No record is opened here; FormShow does
// that.
TForm38::TForm38(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm38") {
  SetCaption(SFilmAddCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;

  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, kFrameLeft + 187, kFilmTopBarHeight);
  Panel1->SetCaption(u"");
  Label1 = new ui::TLabel(this);
  Place(Label1, Panel1, u"Label1", 8, 4, 130, 16);
  Label1->SetCaption(u"Tárolt rekordok száma");
  Label2 = new ui::TLabel(this);
  Place(Label2, Panel1, u"Label2", 8, 21, 130, 16);
  Label2->SetCaption(u"0");
  BitBtn2 = MakeButton(this, Panel1, u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", 170);
  BitBtn3 = MakeButton(this, Panel1, u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elvetése !", 315);
  BitBtn4 = MakeButton(this, Panel1, u"BitBtn4", u"Törzsadat felvétel", u"Törzsadatok felvétele !", 460);
  BitBtn1 = MakeButton(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 605);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn4->OnClick = [this](rtl::TComponent* s) { BitBtn4Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };

  int column = 0, row = 0;
  for (const TEntry& e : kEntries) {
    // The entry marked NewColumn restarts at the top of the right-hand column, and the entries
    // after it follow below.
    if (e.NewColumn) column = 1, row = 0;
    const int left = 8 + column * kFilmColumnWidth, top = kFilmTopBarHeight + 8 + row * kFilmRowHeight;
    auto* label = new ui::TLabel(this);
    Place(label, this, (String(u"Label_") + e.Field).c_str(), left, top + 3, kFilmLabelWidth, 16);
    label->SetCaption(e.Label);
    FieldLabels.push_back(label);
    const int controlLeft = left + kFilmLabelWidth;
    ui::TWinControl* control = nullptr;
    int height = 21;
    switch (e.Kind) {
      case TEntryKind::Edit: {
        auto* edit = new ui::TEdit(this);
        edit->SetMaxLength(e.MaxLength);
        control = edit;
        break;
      }
      case TEntryKind::Mask: {
        auto* edit = new ui::TMaskEdit(this);
        edit->SetEditMask(e.Mask);
        edit->SetMaxLength(e.MaxLength);
        control = edit;
        break;
      }
      case TEntryKind::Lookup:
      case TEntryKind::BoundLookup: {
        auto* lookup = new ui::TDBLookupComboBox(this);
        lookup->KeyField = e.ListField;
        lookup->ListField = e.ListField;
        // Without a data module the lists stay unattached and the window can still be built.
        // Showing it and storing a film need the module.
        if (DataModule2) {
          lookup->SetListSource(DataModule2->*e.ListSource);
          if (e.Kind == TEntryKind::BoundLookup) {
            // Only the cast lists get a data source, so their values live in the pending record,
            // and cancelling that record drops them.
            lookup->SetDataSource(DataModule2->dsr_F_data);
            lookup->SetDataField(e.Field);
          }
        }
        control = lookup;
        break;
      }
      case TEntryKind::Combo: {
        auto* combo = new ui::TComboBox(this);
        // Offers the digits 0 to 9, the same values that EntriesValid accepts.
        for (char16_t digit = u'0'; digit <= u'9'; ++digit) combo->Items().Add(String(1, digit));
        combo->MaxLength = e.MaxLength;
        control = combo;
        break;
      }
      case TEntryKind::Memo: {
        auto* memo = new ui::TMemo(this);
        memo->ScrollBars = ui::ssVertical;
        // The memo spans several rows, less 3 pixels that keep a gap to the next control.
        height = kFilmMemoRows * kFilmRowHeight - 3;
        // Skips the extra rows the memo covers; the increment at the end of the loop adds the last
        // one. The label's and control's top was computed before, so the memo itself stays in
        // place.
        row += kFilmMemoRows - 1;
        control = memo;
        break;
      }
    }
    Place(control, this, e.Name, controlLeft, top, kFilmControlWidth, height);
    control->EnterMovesFocus = true;  // Enter in every entry control moves the focus on
    // Exactly one control is added for each table row, which keeps EntryControls[i] and
    // kEntries[i] a pair.
    EntryControls.push_back(control);
    ++row;
  }
  // Later code reaches the controls through these members. Each type must be the one created for
  // the entry's kind, or the member stays null.
  Edit1 = Named<ui::TEdit>(*this, u"Edit1");
  Edit2 = Named<ui::TEdit>(*this, u"Edit2");
  Edit3 = Named<ui::TEdit>(*this, u"Edit3");
  Edit4 = Named<ui::TEdit>(*this, u"Edit4");
  Edit5 = Named<ui::TEdit>(*this, u"Edit5");
  Edit6 = Named<ui::TEdit>(*this, u"Edit6");
  Edit7 = Named<ui::TEdit>(*this, u"Edit7");
  Edit8 = Named<ui::TEdit>(*this, u"Edit8");
  Edit9 = Named<ui::TEdit>(*this, u"Edit9");
  Edit11 = Named<ui::TEdit>(*this, u"Edit11");
  Edit12 = Named<ui::TEdit>(*this, u"Edit12");
  Edit13 = Named<ui::TEdit>(*this, u"Edit13");
  Edit14 = Named<ui::TEdit>(*this, u"Edit14");
  DBLookupComboBox1 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox1");
  DBLookupComboBox2 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox2");
  DBLookupComboBox3 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox3");
  DBLookupComboBox4 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox4");
  DBLookupComboBox5 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox5");
  DBLookupComboBox6 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox6");
  DBLookupComboBox7 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox7");
  DBLookupComboBox8 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox8");
  DBLookupComboBox9 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox9");
  DBLookupComboBox10 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox10");
  DBLookupComboBox14 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox14");
  DBLookupComboBox15 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox15");
  DBLookupComboBox16 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox16");
  DBLookupComboBox17 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox17");
  DBLookupComboBox18 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox18");
  DBLookupComboBox19 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox19");
  DBLookupComboBox20 = Named<ui::TDBLookupComboBox>(*this, u"DBLookupComboBox20");
  MaskEdit1 = Named<ui::TMaskEdit>(*this, u"MaskEdit1");
  MaskEdit2 = Named<ui::TMaskEdit>(*this, u"MaskEdit2");
  MaskEdit3 = Named<ui::TMaskEdit>(*this, u"MaskEdit3");
  MaskEdit4 = Named<ui::TMaskEdit>(*this, u"MaskEdit4");
  MaskEdit5 = Named<ui::TMaskEdit>(*this, u"MaskEdit5");
  ComboBox1 = Named<ui::TComboBox>(*this, u"ComboBox1");
  Memo1 = Named<ui::TMemo>(*this, u"Memo1");

  DBImage1 = new ui::TDBImage(this);
  Place(DBImage1, this, u"DBImage1", kFrameLeft, kFilmTopBarHeight + 8, 177, 170);
  DBImage1->SetHint(u"Fotó műveletekhez használja a jobb egérgombot !");
  DBImage1->SetShowHint(true);
  DBImage1->Center = true;

  PopupMenu1 = new ui::TPopupMenu(this);
  PopupMenu1->SetName(u"PopupMenu1");
  Betltsfjlbl1 = MakeItem(PopupMenu1, u"Betltsfjlbl1", u"Betöltés fájlból", u"Fotó állomány betöltése !");
  Beolvassszkennerrl1 =
      MakeItem(PopupMenu1, u"Beolvassszkennerrl1", u"Beolvasás szkennerről", u"Fotó állomány beolvasása !");
  // A caption of "-" makes the item a separator line.
  N1 = MakeItem(PopupMenu1, u"N1", u"-", u"");
  rls1 = MakeItem(PopupMenu1, u"rls1", u"Törlés", u"Fotó törlése !");
  N2 = MakeItem(PopupMenu1, u"N2", u"-", u"");
  Igaztskzpre1 = MakeItem(PopupMenu1, u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !");
  // Matches the Center setting of the frame above; the click handler flips the mark and copies it,
  // so the two must start out equal.
  Igaztskzpre1->SetChecked(true);
  Kitlts1 = MakeItem(PopupMenu1, u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !");
  Betltsfjlbl1->OnClick = [this](rtl::TComponent* s) { Betltsfjlbl1Click(s); };
  Beolvassszkennerrl1->OnClick = [this](rtl::TComponent* s) { Beolvassszkennerrl1Click(s); };
  rls1->OnClick = [this](rtl::TComponent* s) { rls1Click(s); };
  Igaztskzpre1->OnClick = [this](rtl::TComponent* s) { Igaztskzpre1Click(s); };
  Kitlts1->OnClick = [this](rtl::TComponent* s) { Kitlts1Click(s); };
  DBImage1->SetPopupMenu(PopupMenu1);

  OpenPictureDialog1 = new ui::TOpenPictureDialog(this);
  OpenPictureDialog1->SetName(u"OpenPictureDialog1");
  SetUpPictureDialog(*OpenPictureDialog1);

  SetActiveControl(Edit1);
  SetClientWidth(kFrameLeft + 187);
  // The height allows for 21 rows. The right-hand column is the longer one, with 19 entries, one
  // of them the memo of kFilmMemoRows rows. An entry added there may need a larger number here.
  SetClientHeight(kFilmTopBarHeight + 8 + 21 * kFilmRowHeight + 8);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

TForm38::~TForm38() = default;

// Empties the controls and the picture but leaves the film table alone. The casts rely on the
// pairing of EntryControls with kEntries: the kind in the table decides the type each control is
// cast to.
void TForm38::ClearEntries() {
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    ui::TWinControl* control = EntryControls[i];
    switch (kEntries[i].Kind) {
      case TEntryKind::Edit:
        static_cast<ui::TEdit*>(control)->Clear();
        break;
      case TEntryKind::Mask:
        // The running time and the prices show "0"; the date its empty mask.
        static_cast<ui::TMaskEdit*>(control)->SetText(control == MaskEdit5 ? u"" : u"0");
        break;
      case TEntryKind::Lookup:
        static_cast<ui::TDBLookupComboBox*>(control)->SetKeyValue(data::Variant());
        // An empty Variant stands for no selection.
        break;
      case TEntryKind::BoundLookup:
        break;  // the new pending record holds no cast
      case TEntryKind::Combo:
        static_cast<ui::TComboBox*>(control)->SetText(u"");
        break;
      case TEntryKind::Memo:
        static_cast<ui::TMemo*>(control)->Lines().Clear();
        break;
    }
  }
  DBImage1->Picture().Clear();
}

void TForm38::ShowCount() { Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*DataModule2->tbl_F_Data))); }

void TForm38::FormShow(rtl::TComponent*) {
  SetAutoScroll(true);
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  // Kept so that BitBtn1Click can give the table its former index back.
  FIndexName = films.IndexName();
  films.SetIndexName(u"CIM");
  ShowCount();
  ClearEntries();
  // From here on the table stays in insert state while the window is open, with one pending record
  // waiting for the entries. It comes last because changing the index of a table in that state
  // would post the record.
  films.Insert();
}

// Drops the record still pending from FormShow or from the insert after the last store, so closing
// the window never leaves a half-filled film behind.
void TForm38::FormClose(rtl::TComponent*, ui::TCloseAction&) { DataModule2->tbl_F_Data->Cancel(); }

// Returns false at the first entry that fails, after a message, so the user sees one error at a
// time. The title search, the only check that reads the table, runs last and only when the entries
// themselves pass.
bool TForm38::EntriesValid() {
  auto fail = [](const char16_t* message) {
    ui::MessageBox(message, SStoreErrorCaption, ui::MB_OK);
    return false;
  };
  if (rtl::Trim(Edit1->Text()).empty()) return fail(STitleRequired);
  if (rtl::Trim(MaskEdit2->Text()).empty() || rtl::Trim(MaskEdit3->Text()).empty() ||
      rtl::Trim(MaskEdit4->Text()).empty())
    return fail(SPricesRequired);
  const String condition = ComboBox1->Text();
  // A blank condition passes. Otherwise the untrimmed text must be exactly one digit, so " 5" is
  // refused for its length.
  if (!rtl::Trim(condition).empty() && !(condition.size() == 1 && condition[0] >= u'0' && condition[0] <= u'9'))
    return fail(SConditionRange);
  if (rtl::Trim(MaskEdit1->Text()).empty()) return fail(SRunningTimeRequired);
  const String date = MaskEdit5->Text();
  // An untouched mask counts as no date. In a partly filled one the blanks remain in the text, and
  // a single blank fails: "2024.1 .05" is refused.
  if (date != SEmptyDateMask)
    for (char16_t c : date)
      if (!((c >= u'0' && c <= u'9') || c == u'.')) return fail(SBadStorageDate);
  // The title is searched through a cursor of its own, so the pending record stays.
  // A filter on the film table hides no twin from it.
  components::TDozTable titles;
  titles.Assign(*DataModule2->tbl_F_Data);
  titles.SetFiltered(false);
  const appbase::TNameFound found = appbase::SearchName(titles, u"CIM", Edit1->Text(), SFilmSearchErrorCaption);
  // Only a search that ran and found nothing lets the entry pass.
  switch (found) {
    case appbase::TNameFound::Yes:
      return fail(STitleStored);
    case appbase::TNameFound::Failed:
      return false;  // shown; nothing is stored that could not be checked
    case appbase::TNameFound::No:
      break;
  }
  return true;
}

// Moves the entries into the pending record without posting it. The table must be in insert state,
// and EntriesValid must have passed, since the number fields are converted without another check
// for blanks.
void TForm38::CopyEntries() {
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  // The numbers first: a text that is no whole number raises before anything is copied.
  const int32_t runningTime = rtl::StrToInt(rtl::Trim(MaskEdit1->Text()));
  const int32_t purchasePrice = rtl::StrToInt(rtl::Trim(MaskEdit2->Text()));
  const int32_t price = rtl::StrToInt(rtl::Trim(MaskEdit3->Text()));
  const int32_t value = rtl::StrToInt(rtl::Trim(MaskEdit4->Text()));
  // Every text goes through the field's string conversion; the four numbers are set as integers
  // instead.
  auto set = [&](const char16_t* field, const String& text) { films.FieldByName(field)->SetAsString(text); };
  set(u"CIM", Edit1->Text());
  set(u"ECIM", Edit2->Text());
  set(u"PRODUCER", DBLookupComboBox1->Text());
  set(u"RENDEZ", DBLookupComboBox2->Text());
  set(u"FSZA", DBLookupComboBox3->Text());
  set(u"FSZB", DBLookupComboBox4->Text());
  set(u"FSZC", DBLookupComboBox5->Text());
  set(u"FSZD", DBLookupComboBox6->Text());
  set(u"KEV", Edit3->Text());
  films.FieldByName(u"JATEKI")->SetAsInteger(runningTime);
  set(u"TIP", DBLookupComboBox7->Text());
  set(u"DIJA", Edit7->Text());
  set(u"DIJB", Edit9->Text());
  set(u"ZENE", DBLookupComboBox10->Text());
  set(u"KIADO", DBLookupComboBox8->Text());
  set(u"MKIADO", DBLookupComboBox9->Text());
  set(u"HANGA", Edit11->Text());
  set(u"HANGB", Edit12->Text());
  set(u"FELIRA", Edit13->Text());
  set(u"FELIRB", Edit14->Text());
  String description;
  // Each line gets a line end, the last one too: the lines "a" and "b" become "a\r\nb\r\n", and an
  // empty memo gives an empty text.
  for (int i = 0; i < Memo1->Lines().Count(); ++i) description += Memo1->Lines()[i] + u"\r\n";
  set(u"LEIRAS", description);
  set(u"KEPA", Edit4->Text());
  set(u"EXTRAA", DBLookupComboBox14->Text());
  set(u"EXTRAB", DBLookupComboBox15->Text());
  set(u"EXTRAC", DBLookupComboBox16->Text());
  set(u"MEDIA", DBLookupComboBox17->Text());
  set(u"VIDEOF", DBLookupComboBox18->Text());
  set(u"HANGF", DBLookupComboBox19->Text());
  set(u"SZALL", DBLookupComboBox20->Text());
  films.FieldByName(u"BAR")->SetAsInteger(purchasePrice);
  films.FieldByName(u"AR")->SetAsInteger(price);
  films.FieldByName(u"ERT")->SetAsInteger(value);
  set(u"ALL", ComboBox1->Text());
  set(u"MEGJ", Edit5->Text());
  set(u"MEGT", Edit6->Text());
  // An untouched date mask holds four blanks, a point, two blanks, a point and two blanks.
  // Trimming leaves the points with the two blanks between them, which is stored as an empty text.
  const String date = rtl::Trim(MaskEdit5->Text());
  set(u"TARDAT", date == u".  ." ? String() : date);
  set(u"FELVEV", Edit8->Text());
  // The frame has no data field, so its picture is copied by hand. With no picture, an empty one
  // or a graphic other than a bitmap, FOTO is not set.
  if (auto* picture = dynamic_cast<ui::TBitmap*>(DBImage1->Picture().Graphic()); picture && !picture->Empty()) {
    rtl::TMemoryStream stream;
    picture->SaveToStream(stream);
    // Writing leaves the position at the end of the stream; the field is to read from the start.
    stream.SetPosition(0);
    static_cast<data::TBlobField*>(films.FieldByName(u"FOTO"))->LoadFromStream(stream);
  }
  set(u"KOLCS", u"");
  set(u"SELEJT", u"");
}

// Stores the film and makes the window ready for the next one. When a check fails or a conversion
// raises, nothing has been posted and the entries stay on the screen for correction.
void TForm38::BitBtn2Click(rtl::TComponent*) {
  if (!EntriesValid()) return;
  CopyEntries();
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  films.Post();
  ClearEntries();
  // Comes after Post, so the count includes the new film, and before Insert, so no pending record
  // is open while counting.
  ShowCount();
  films.Insert();
}

void TForm38::BitBtn3Click(rtl::TComponent*) {
  ClearEntries();
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  // Cancel and Insert together replace the pending record with a fresh one. This also empties the
  // cast lists, which ClearEntries passes over because their values sit in the record.
  films.Cancel();
  films.Insert();
}

void TForm38::BitBtn4Click(rtl::TComponent*) {
  // The window is looked up by name among the existing ones; when it is not there, the click does
  // nothing. ShowModal returns only after it is closed, and the pending film stays open meanwhile.
  if (auto* launcher = appbase::Find<ui::TForm>(u"TForm39")) launcher->ShowModal();
}

void TForm38::BitBtn1Click(rtl::TComponent*) {
  // The pending record goes first: switching the index of a table in insert state would post it.
  DataModule2->tbl_F_Data->Cancel();
  // Close runs FormClose, whose own Cancel then finds nothing pending.
  Close();
  // Gives back the index name that FormShow saved, now that no pending record could be posted by
  // the switch.
  DataModule2->tbl_F_Data->SetIndexName(FIndexName);
}

// Changes only the picture in the frame; the record receives it when CopyEntries runs.
void TForm38::Betltsfjlbl1Click(rtl::TComponent*) { LoadFramePicture(*OpenPictureDialog1, DBImage1->Picture()); }

void TForm38::Beolvassszkennerrl1Click(rtl::TComponent*) {
  if (auto* scanner = appbase::Find<ui::TForm>(u"TForm900")) scanner->ShowModal();
}

// Replaces the frame's picture with a bitmap handed over from outside. As with a loaded file, FOTO
// is written only on the next store.
void TForm38::TakeScannedPicture(const ui::TBitmap& picture) { DBImage1->Picture().Assign(&picture); }

// An emptied frame fails the test in CopyEntries, so a film stored afterwards gets no photo.
void TForm38::rls1Click(rtl::TComponent*) { DBImage1->Picture().Clear(); }

// The menu mark is the state: it is flipped first and then copied to the frame. Centring and
// stretching are separate switches, so both can be on.
void TForm38::Igaztskzpre1Click(rtl::TComponent*) {
  Igaztskzpre1->SetChecked(!Igaztskzpre1->Checked());
  DBImage1->Center = Igaztskzpre1->Checked();
  DBImage1->Repaint();
}

void TForm38::Kitlts1Click(rtl::TComponent*) {
  Kitlts1->SetChecked(!Kitlts1->Checked());
  DBImage1->Stretch = Kitlts1->Checked();
  DBImage1->Repaint();
}

}  // namespace films
