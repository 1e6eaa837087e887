// RegistryReports: the registry, list, address-book and lending report layouts.
#include "app/reports/RegistryReports.h"

#include <algorithm>

#include "app/base/DataModule.h"
#include "app/reports/ReportFrame.h"
#include "components/DozTable.h"

namespace reports {
using appbase::TDataModule2;
using T = TDataModule2;
using S = TItemStyle;

namespace {

// Describes the registry, address-book and lending reports as tables of placed items and turns one
// such table into a report. The helper functions return the items of a detail band, and
// MakeLayouts joins them with a dataset, titles and band heights. ReportLayouts keeps the result,
// and ReportLayout finds an entry by class name. The TLayoutReport constructor then creates the
// bands and items, and Bind connects them to the dataset. Positions and sizes are in millimetres
// throughout.
constexpr double kPrintableMm = 185.2;  // the printable width in millimetres
// The step from one line to the next, a quarter of an inch.
constexpr double kLine = 6.35;

// Takes the size in points, as the layouts state it, and converts it to the height the font
// stores.
report::TQRFont Font(double points, bool bold = false, bool italic = false, bool underline = false) {
  report::TQRFont font;
  font.Height = report::TQRFont::Points(points);
  font.Bold = bold;
  font.Italic = italic;
  font.Underline = underline;
  return font;
}

// The captions' font: 10 points bold, underlined in that style.
report::TQRFont LabelFont(S style) { return Font(10, true, false, style == S::UnderlinedLabel); }

// A label and its value on one line: the value begins where the layout puts it, or after the
// label where the label prints wider (keeping its right edge); the label ends where it begins.
void Pair(std::vector<TLayoutItem>& items, const char16_t* label, double labelLeft, const char16_t* field,
          double valueLeft, double width, double top, S valueStyle = S::Value, S labelStyle = S::Label) {
  // The label is measured in the same font it will print in, otherwise the value could overlap it.
  // With labelLeft 2.1, valueLeft 19.1 and width 167.5, a label measuring 20.0 moves the value to
  // 22.1 and narrows it to 164.5, so its right edge stays at 186.6.
  const double start =
      std::max(valueLeft, labelLeft + CaptionWidth(LabelFont(labelStyle), label, report::ruMillimetres));
  // The label stops 0.4 before the value, which leaves a small gap.
  items.push_back({labelStyle, label, labelLeft, top, start - labelLeft - 0.4});
  items.push_back({valueStyle, field, start, top, width - (start - valueLeft)});
}

// One value across the page without a caption, since the report title already says what is listed.
std::vector<TLayoutItem> Simple(const char16_t* field) { return {{S::Value, field, 2.1, 0.3, kPrintableMm}}; }

// Two lines: the name, then nationality with the years of birth and death side by side at 6.9.
// `valueLeft` moves only the name and the nationality, which share a column.
std::vector<TLayoutItem> PersonShort(const char16_t* label, const char16_t* field, double valueLeft = 25.4) {
  std::vector<TLayoutItem> items;
  Pair(items, label, 2.1, field, valueLeft, 161.1, 2.1);
  Pair(items, u"Nemzetiség:", 2.1, u"NEMZ", valueLeft, 66.0, 6.9);
  Pair(items, u"Született:", 93.1, u"SZEV", 110.1, 19.3, 6.9);
  Pair(items, u"Elhalálozott:", 131.2, u"ELHEV", 153.5, 19.3, 6.9);
  return items;
}

// Adds the biography below the two short lines. It begins at 12.7 and is 237.3 high, so it ends at
// 250.0, just inside the 252.7 detail band these layouts use.
std::vector<TLayoutItem> PersonFull(const char16_t* label, const char16_t* field) {
  std::vector<TLayoutItem> items = PersonShort(label, field);
  items.push_back({S::Label, u"Életrajz:", 2.1, 12.7, 16.6});
  items.push_back({S::RichText, u"ELETRAJZ", 19.1, 12.7, 167.5, 237.3});
  return items;
}

// `nameStyle` lets the list stress the publisher's name while the single record prints it plainly.
std::vector<TLayoutItem> Publisher(S nameStyle) {
  std::vector<TLayoutItem> items;
  const std::pair<const char16_t*, const char16_t*> lines[] = {{u"Kiadó:", u"KIADO"},  {u"Cím:", u"CIM"},
                                                               {u"Telefon:", u"TEL"},  {u"Fax:", u"FAX"},
                                                               {u"E-mail:", u"EMAIL"}, {u"Internet:", u"WWW"}};
  double top = 2.1;
  for (const auto& [label, field] : lines) {
    // Compares pointers, not texts; that works because `field` is taken from the same array, so
    // only its first entry can match.
    Pair(items, label, 2.1, field, 19.1, 167.5, top, field == lines[0].second ? nameStyle : S::Value);
    top += kLine;
  }
  return items;
}

// The address layout: the name line, then the address and four more pairs.
std::vector<TLayoutItem> Address(const char16_t* nameLabel, const char16_t* nameField, double nameLeft,
                                 double nameWidth, S nameStyle,
                                 std::initializer_list<std::pair<const char16_t*, const char16_t*>> rest) {
  std::vector<TLayoutItem> items;
  Pair(items, nameLabel, 2.1, nameField, nameLeft, nameWidth, 2.1, nameStyle);
  // These two lines are the same for every caller and stand at 8.45 and 14.8.
  Pair(items, u"Ir. szám:", 2.1, u"IRSZ", 19.1, 18.5, 2.1 + kLine);
  Pair(items, u"Település:", 40.2, u"TELEP", 59.3, 127.3, 2.1 + kLine);
  Pair(items, u"Utca:", 2.1, u"UTCA", 19.1, 91.3, 2.1 + 2 * kLine);
  Pair(items, u"Ház szám:", 114.3, u"HAZSZ", 133.3, 53.2, 2.1 + 2 * kLine);
  // The remaining pairs start at 21.15, one per line. With the four that the callers pass, the
  // last stands at 40.2, inside the 48.7 band; a longer list would need a higher band in
  // MakeLayouts.
  double top = 2.1 + 3 * kLine;
  for (const auto& [label, field] : rest) {
    Pair(items, label, 2.1, field, 19.1, 167.5, top);
    top += kLine;
  }
  return items;
}

// The name field is a parameter because the two layouts that use this name different fields. The
// value starts at 27.5 instead of 19.1 to make room for the longer caption.
std::vector<TLayoutItem> HungarianPublisher(const char16_t* nameField, S nameStyle) {
  return Address(u"Magyar kiadó:", nameField, 27.5, 159.0, nameStyle,
                 {{u"Telefon:", u"TEL"}, {u"Fax:", u"FAX"}, {u"E-mail:", u"EMAIL"}, {u"Internet:", u"WWW"}});
}

// The name value stands at 19.1, in the same column as the values below it.
std::vector<TLayoutItem> Person() {
  return Address(u"Név:", u"NEV", 19.1, 167.5, S::Value,
                 {{u"Telefon:", u"TEL"}, {u"Egyéb A:", u"EA"}, {u"Egyéb B:", u"EB"}, {u"Egyéb C:", u"EC"}});
}

// Doesn't use Address, because a line with tax number and bank account comes before the address
// and the values start at 21.2. `taxWidth` must end before the bank caption at 63.5: 38.4 ends at
// 59.6 and 40.5 at 61.7.
std::vector<TLayoutItem> Supplier(double taxWidth) {
  std::vector<TLayoutItem> items;
  Pair(items, u"Szállító:", 2.1, u"SZALL", 21.2, 165.4, 2.1);
  Pair(items, u"Adószám:", 2.1, u"ADOSZ", 21.2, taxWidth, 2.1 + kLine);
  Pair(items, u"Bankszámla szám:", 63.5, u"BANKSZLA", 97.4, 89.2, 2.1 + kLine);
  Pair(items, u"Ir. szám:", 2.1, u"IRSZ", 21.2, 18.5, 2.1 + 2 * kLine);
  Pair(items, u"Település:", 40.2, u"TELEP", 59.3, 127.3, 2.1 + 2 * kLine);
  Pair(items, u"Utca:", 2.1, u"UTCA", 21.2, 89.2, 2.1 + 3 * kLine);
  Pair(items, u"Ház szám:", 114.3, u"HAZSZ", 133.3, 53.2, 2.1 + 3 * kLine);
  double top = 2.1 + 4 * kLine;
  // std::pair deduces plain pointers from the literals, so the entries share one type and can form
  // a single list despite their different lengths.
  for (const auto& [label, field] : {std::pair{u"Telefon:", u"TEL"}, std::pair{u"Fax:", u"FAX"},
                                     std::pair{u"E-mail:", u"EMAIL"}, std::pair{u"Internet:", u"WWW"}}) {
    Pair(items, label, 2.1, field, 21.2, 165.4, top);
    top += kLine;
  }
  return items;
}

// The compact form for lists: several pairs share a line, and ten fields fit into six lines. The
// name stands at 2.1 and is underlined, the captions below it are indented to 4.2, which marks
// where each entry begins.
std::vector<TLayoutItem> AddressBookList() {
  std::vector<TLayoutItem> items;
  const double l2 = 2.1 + kLine, l3 = l2 + kLine, l4 = l3 + kLine, l5 = l4 + kLine, l6 = l5 + kLine;
  Pair(items, u"Név:", 2.1, u"NEV", 10.6, 175.9, 2.1, S::Value, S::UnderlinedLabel);
  Pair(items, u"Típus:", 4.2, u"TIP", 15.3, 37.8, l2);
  Pair(items, u"Ir. szám:", 55.0, u"IRSZ", 70.4, 14.6, l2);
  Pair(items, u"Település:", 86.8, u"TELEP", 105.6, 81.0, l2);
  Pair(items, u"Utca:", 4.2, u"UTCA", 15.3, 88.6, l3);
  Pair(items, u"Ház szám:", 105.8, u"HAZSZ", 124.6, 61.9, l3);
  Pair(items, u"Telefon:", 4.2, u"TEL", 19.1, 65.9, l4);
  Pair(items, u"Fax:", 86.8, u"FAX", 95.2, 91.3, l4);
  Pair(items, u"E-mail:", 4.2, u"EMAIL", 16.9, 169.6, l5);
  Pair(items, u"Internet:", 4.2, u"WWW", 19.1, 167.5, l6);
  return items;
}

// The roomy form for a single record, one field per line. Ten lines put the last at 59.25, inside
// the 69.8 detail band.
std::vector<TLayoutItem> AddressBookCard() {
  std::vector<TLayoutItem> items;
  const std::pair<const char16_t*, const char16_t*> lines[] = {
      {u"Név:", u"NEV"},   {u"Típus:", u"TIP"},      {u"Ir. szám:", u"IRSZ"}, {u"Település:", u"TELEP"},
      {u"Utca:", u"UTCA"}, {u"Ház szám:", u"HAZSZ"}, {u"Telefon:", u"TEL"},   {u"Fax:", u"FAX"},
      {u"E-mail:", u"EMAIL"}, {u"Internet:", u"WWW"}};
  double top = 2.1;
  for (const auto& [label, field] : lines) {
    // Compares pointers into `lines`, so just the first entry counts as the name and gets the
    // outer position and the underlined caption.
    const bool name = field == lines[0].second;
    Pair(items, label, name ? 2.1 : 4.2, field, 23.3, 163.2, top, S::Value, name ? S::UnderlinedLabel : S::Label);
    top += kLine;
  }
  return items;
}

// The lending card: the lending's fields from the twin, the film's and the borrower's from
// value labels the record view fills.
std::vector<TLayoutItem> LendingCard() {
  // The card takes sixteen lines, and MakeLayouts computes its detail height from that number. A
  // line added here must be counted there too.
  std::vector<TLayoutItem> items;
  items.push_back({S::UnderlinedLabel, u"Film adatok:", 2.1, 2.1, 60});
  Pair(items, u"Cím:", 4.2, u"CIM", 30.0, 150.0, 2.1 + kLine, S::BoldValue);
  const std::pair<const char16_t*, const char16_t*> film[][2] = {
      {{u"Producer:", u"QRLabel_PRODUCER"}, {u"Rendező:", u"QRLabel_RENDEZ"}},
      {{u"Kiadó:", u"QRLabel_KIADO"}, {u"M. kiadó:", u"QRLabel_MKIADO"}},
      {{u"Média típus:", u"QRLabel_MEDIA"}, {u"Játék idő:", u"QRLabel_JATEKI"}},
      {{u"Video formátum:", u"QRLabel_VIDEOF"}, {u"Hang formátum:", u"QRLabel_HANGF"}},
      {{u"Ár:", u"QRLabel_AR"}, {u"Állapot:", u"QRLabel_ALL"}}};
  double top = 2.1 + 2 * kLine;
  for (const auto& row : film) {
    for (int c = 0; c < 2; ++c) {
      // The left column runs from 4.2 to 93.2 and the right one from 95.0 to 184.0. The values
      // stand at a fixed offset of 31 from the caption and, unlike those made by Pair, don't move
      // for a wide caption.
      const double left = c ? 95.0 : 4.2;
      items.push_back({S::Label, row[c].first, left, top, 30.0});
      // A null field together with a name makes the TLayoutReport constructor create an empty
      // label of that name instead of a bound field. The height is written out because the name
      // follows it in the initializer.
      items.push_back({S::Value, nullptr, left + 31.0, top, 58.0, 4.5, row[c].second});
    }
    top += kLine;
  }
  const String dashes(96, u'-');
  // Static because the items take the pointer from c_str() and the layouts outlive this call; with
  // a local string the pointer would dangle.
  static const String rule = dashes;
  items.push_back({S::Label, rule.c_str(), 2.1, top, kPrintableMm - 2.1});
  top += kLine;
  items.push_back({S::UnderlinedLabel, u"Kölcsönző személy adatai:", 2.1, top, 80});
  top += kLine;
  Pair(items, u"Név:", 4.2, u"KINEK", 30.0, 150.0, top, S::BoldValue);
  top += kLine;
  items.push_back({S::Label, u"Cím:", 4.2, top, 25.0});
  // QRLabel_CIM is the borrower's address here. The film's title above is the bound field CIM, so
  // the two don't collide.
  items.push_back({S::Value, nullptr, 30.0, top, 150.0, 4.5, u"QRLabel_CIM"});
  top += kLine;
  items.push_back({S::Label, u"Telefon:", 4.2, top, 25.0});
  items.push_back({S::Value, nullptr, 30.0, top, 150.0, 4.5, u"QRLabel_TEL"});
  top += kLine;
  items.push_back({S::Label, rule.c_str(), 2.1, top, kPrintableMm - 2.1});
  top += kLine;
  items.push_back({S::UnderlinedLabel, u"Kölcsönzés adatok:", 2.1, top, 80});
  top += kLine;
  Pair(items, u"Elvitel dátuma:", 4.2, u"EDAT", 45.0, 40.0, top);
  top += kLine;
  Pair(items, u"Visszavétel dátuma:", 4.2, u"VDAT", 45.0, 40.0, top);
  return items;
}

// Each entry gives class name, dataset, title, subtitle or nullptr, the heights of header, detail
// and footer, and the items. The datasets are pointers to members of the data module, so the table
// can be built while no module exists. ReportLayout searches by class name, which must therefore
// be unique.
std::vector<TReportLayout> MakeLayouts() {
  const char16_t* shortList = u"/Egyszerűsített lista/";
  const char16_t* fullList = u"/Teljes lista/";
  // `Page` as detail height leaves room for one record on an A4 page, so the next record starts a
  // new one.
  constexpr double H = 13.5, F = 10.6, Page = 252.7;
  // The producer's short list sets its value column at 24.6 instead of the default 25.4.
  std::vector<TLayoutItem> shortProducer = PersonShort(u"Producer:", u"PRODUCER", 24.6);
  std::vector<TLayoutItem> producerCard = PersonFull(u"Producer", u"PRODUCER");
  return {
      {u"TQuickReport92", &T::tbl_T_torzs, u"Típus törzsadat lista", nullptr, H, 5.0, 8.5, Simple(u"TIP")},
      {u"TQuickReport99", &T::tbl_Extr_torzs, u"Extra törzsadat lista", nullptr, H, 5.0, 8.5, Simple(u"EXTRA")},
      {u"TQuickReport100", &T::tbl_MEDIA_torzs, u"Média törzsadat lista", nullptr, H, 5.0, 8.5, Simple(u"MEDIA")},
      {u"TQuickReport101", &T::tbl_Hangf_torzs, u"Hangformátum törzsadat lista", nullptr, H, 5.0, 8.5,
       Simple(u"HANGF")},
      {u"TQuickReport102", &T::tbl_Videof_torzs, u"Videoformátum törzsadat lista", nullptr, H, 5.0, 8.5,
       Simple(u"VIDEOF")},
      {u"TQuickReport103", &T::tbl_PROD_torzs, u"Producer törzsadat lista", shortList, H, 12.7, F, shortProducer},
      {u"TQuickReport104", &T::tbl_PROD_torzs, u"Producer törzsadat lista", fullList, H, Page, F,
       PersonFull(u"Producer:", u"PRODUCER")},
      {u"TQuickReport109", &T::tbl_RENDEZ_torzs, u"Rendező törzsadat lista", shortList, H, 12.7, F,
       PersonShort(u"Rendező:", u"RENDEZ")},
      {u"TQuickReport110", &T::tbl_RENDEZ_torzs, u"Rendező törzsadat lista", fullList, H, Page, F,
       PersonFull(u"Rendező:", u"RENDEZ")},
      {u"TQuickReport114", &T::tbl_Szerepl_torzs, u"Szereplő törzsadat lista", shortList, H, 12.7, F,
       PersonShort(u"Szereplő:", u"FSZ")},
      {u"TQuickReport115", &T::tbl_Szerepl_torzs, u"Szereplő törzsadat lista", fullList, H, Page, F,
       PersonFull(u"Szereplő:", u"FSZ")},
      {u"TQuickReport119", &T::tbl_Zenesz_torzs, u"Zeneszerző törzsadat lista", shortList, H, 12.7, F,
       PersonShort(u"Zeneszerző:", u"ZENESZ")},
      {u"TQuickReport120", &T::tbl_Zenesz_torzs, u"Zeneszerző törzsadat lista", fullList, H, Page, F,
       PersonFull(u"Zeneszerző:", u"ZENESZ")},
      {u"TQuickReport124", &T::tbl_Kiad_torzs, u"Kiadó törzsadat lista", nullptr, H, 41.0, F,
       Publisher(S::BoldItalicValue)},
      {u"TQuickReport128", &T::tbl_MKIAD_torzs, u"Magyar kiadó törzsadat lista", nullptr, H, 48.7, F,
       HungarianPublisher(u"MKIADO", S::BoldItalicValue)},
      {u"TQuickReport132", &T::tbl_KOSZ_torzs, u"Személy törzsadat lista", nullptr, H, 48.7, F, Person()},
      {u"TQuickReport136", &T::tbl_SZALL_torzs, u"Szállító törzsadat lista", nullptr, H, 57.1, F, Supplier(38.4)},
      {u"TQuickReport235", &T::tbl_Cimtar, u"Címtár adatok listája", nullptr, 11.4, 42.3, F, AddressBookList()},
      {u"TQuickReport105", &T::tbl_PROD_torzs_tmp, u"Tárolt producer adatai", nullptr, H, Page, F, producerCard},
      {u"TQuickReport107", &T::tbl_RENDEZ_torzs_tmp, u"Tárolt rendező adatai", nullptr, H, Page, F,
       PersonFull(u"Rendező:", u"RENDEZ")},
      {u"TQuickReport112", &T::tbl_Szerepl_torzs_tmp, u"Tárolt szereplő adatai", nullptr, H, Page, F,
       PersonFull(u"Szereplő:", u"FSZ")},
      {u"TQuickReport117", &T::tbl_Zenesz_torzs_tmp, u"Tárolt zeneszerző adatai", nullptr, H, Page, F,
       PersonFull(u"Zeneszerző:", u"ZENESZ")},
      {u"TQuickReport122", &T::tbl_Kiad_torzs_tmp, u"Tárolt kiadó adatai", nullptr, H, Page, F, Publisher(S::Value)},
      {u"TQuickReport126", &T::tbl_MKIAD_torzs_tmp, u"Tárolt magyar kiadó adatai", nullptr, H, 50.8, F,
       HungarianPublisher(u"MKADO", S::Value)},
      {u"TQuickReport130", &T::tbl_KOSZ_torzs_tmp, u"Tárolt személy adatai", nullptr, H, 50.8, F, Person()},
      {u"TQuickReport134", &T::tbl_SZALL_tmp, u"Tárolt szállító adatai", nullptr, H, 57.1, F, Supplier(40.5)},
      {u"TQuickReport237", &T::tbl_Cimtar_tmp, u"Tárolt címtár adat", nullptr, 11.4, 69.8, F, AddressBookCard()},
      {u"TQuickReport138", &T::tbl_KOA_data_tmp, u"Tárolt kölcsönzés adatai", nullptr, H, 2.1 + 16 * kLine + 4.5, F,
       LendingCard()},
  };
}

// Creates an item in `band` and sets what the item types have in common. It returns the concrete
// type, so the caller can go on to set a caption, a field or the kind of system data.
template <class Item>
Item* Place(report::TQRBand* band, const String& name, double left, double top, double width, double height,
            const report::TQRFont& font) {
  auto* item = new Item(band);
  item->SetName(name);
  item->Left = left;
  item->Top = top;
  item->Width = width;
  item->Height = height;
  item->Font = font;
  return item;
}

}  // namespace

// Built on the first call and kept until the program ends, so references to its entries stay
// valid. The captions are measured in that first call too.
const std::vector<TReportLayout>& ReportLayouts() {
  static const std::vector<TReportLayout> layouts = MakeLayouts();
  return layouts;
}

// Searches in table order, comparing the texts of the names. An unknown class name raises
// EInvalidOperation, so a caller never gets an empty layout.
const TReportLayout& ReportLayout(const String& className) {
  for (const TReportLayout& l : ReportLayouts())
    if (className == l.ClassName) return l;
  throw rtl::EInvalidOperation(u"No report layout " + className);
}

TLayoutReport::TLayoutReport(rtl::TComponent* owner, const TReportLayout& layout)
    : report::TQuickRep(owner), FLayout(layout), FRegistration(this, layout.ClassName) {
  // Drops the leading T, so the class TQuickReport92 gives a report named QuickReport92.
  SetName(String(layout.ClassName).substr(1));
  // Must agree with the layouts and with the unit in which Pair measures the captions.
  Units = report::ruMillimetres;
  PrintIfEmpty = true;
  PageHeader = new report::TQRBand(this, report::rbPageHeader);
  PageHeader->SetName(u"PageHeaderBand1");
  PageHeader->Height = layout.HeaderHeight;
  // With a subtitle the title moves up to 1.1 and ends at 7.1, clear of the subtitle at 7.7; alone
  // it stands at 2.1.
  auto* title = Place<report::TQRLabel>(PageHeader, u"QRLabel1", 0, layout.Subtitle ? 1.1 : 2.1, kPrintableMm,
                                        6.0, Font(14, true, false, true));
  title->Caption = layout.Title;
  title->Alignment = report::taCenter;
  if (layout.Subtitle) {
    auto* subtitle =
        Place<report::TQRLabel>(PageHeader, u"QRLabel2", 0, 7.7, kPrintableMm, 4.8, Font(11, true, true));
    subtitle->Caption = layout.Subtitle;
    subtitle->Alignment = report::taCenter;
  }
  Detail = new report::TQRBand(this, report::rbDetail);
  Detail->SetName(u"DetailBand1");
  Detail->Height = layout.DetailHeight;
  // The header labels have used QRLabel1 and, with a subtitle, QRLabel2. The captions therefore
  // begin at QRLabel3 or at QRLabel2.
  int labels = layout.Subtitle ? 2 : 1, texts = 0;
  for (const TLayoutItem& item : layout.Items) {
    switch (item.Style) {
      case S::Label:
      case S::UnderlinedLabel: {
        auto* label = Place<report::TQRLabel>(Detail, u"QRLabel" + rtl::IntToStr(++labels), item.Left, item.Top,
                                              item.Width, item.Height, LabelFont(item.Style));
        label->Caption = item.Text;
        break;
      }
      case S::RichText:
        // The name is fixed, not numbered, so a layout can hold one rich text item.
        Place<report::TQRRichText>(Detail, u"QRDBRichText1", item.Left, item.Top, item.Width, item.Height, Font(10))
            ->DataField = item.Text;
        break;
      default: {
        const report::TQRFont font =
            Font(10, item.Style != S::Value, item.Style == S::BoldItalicValue);
        // A named item becomes an empty label for its user to fill. It must leave the switch here,
        // or a bound text would be placed over it; it also uses up no QRDBText number.
        if (item.Name) {
          Place<report::TQRLabel>(Detail, item.Name, item.Left, item.Top, item.Width, item.Height, font);
          break;
        }
        Place<report::TQRDBText>(Detail, u"QRDBText" + rtl::IntToStr(++texts), item.Left, item.Top, item.Width,
                                 item.Height, font)
            ->DataField = item.Text;
      }
    }
  }
  PageFooter = new report::TQRBand(this, report::rbPageFooter);
  PageFooter->SetName(u"PageFooterBand1");
  PageFooter->Height = layout.FooterHeight;
  Place<report::TQRShape>(PageFooter, u"QRShape1", 0, 0, kPrintableMm, 0.5, Font(9));
  // The footer is split into 50.0, 85.2 and 50.0, which together make the printable width: print
  // time on the left, the footer text in the middle, the page number on the right.
  auto* printed = Place<report::TQRSysData>(PageFooter, u"QRSysData1", 0, 2.0, 50.0, 4.0, Font(9, true, true));
  printed->Data = report::qrsDateTime;
  auto* product = Place<report::TQRLabel>(PageFooter, u"QRLabelFooter", 50.0, 2.0, 85.2, 4.0, Font(9, true));
  product->Caption = SFooterText;
  product->Alignment = report::taCenter;
  auto* page = Place<report::TQRSysData>(PageFooter, u"QRSysData2", 135.2, 2.0, 50.0, 4.0, Font(9, true, true));
  page->Data = report::qrsPageNumber;
  // Follows the number, so the third page reads "3. oldal".
  page->Suffix = u". oldal";
  page->Alignment = report::taRightJustify;
  // Comes after the detail items are made, because Bind walks through them.
  Bind();
}

void TLayoutReport::Bind() {
  // Without a data module the report keeps its complete layout but has no dataset.
  if (!appbase::DataModule2) return;
  // Resolves the layout's member pointer on the current data module, which gives the actual table.
  data::TDataSet* dataSet = appbase::DataModule2->*FLayout.DataSet;
  SetDataSet(dataSet);
  // The report's dataset drives the records, but each bound item needs its own reference to read
  // its field. Items that aren't a TQRDataItem are passed over.
  for (report::TQRPrintable* item : Detail->Items())
    if (auto* dataItem = dynamic_cast<report::TQRDataItem*>(item)) dataItem->SetDataSet(dataSet);
}

}  // namespace reports
