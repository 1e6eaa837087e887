// RecordCard: the film's text block of the disposal file and the film text export.
#include "app/base/RecordCard.h"

#include "platform/data/Fields.h"
#include "platform/runtime/Format.h"
#include "platform/ui/StdCtrls.h"

namespace appbase {

namespace {

// One row of the card: `Label` is printed and `Field` is the column looked up by name. `Number`
// picks between the two ways of reading the value, so a new line of the card needs only a new row
// in the table below.
struct TCardLine {
  const char16_t* Label;
  const char16_t* Field;
  bool Number;  // written as a whole number
};

// Part of the file format: the labels, padded to 15 characters, in the order of the card.
constexpr TCardLine kCardLines[] = {
    {u"Cím", u"CIM", false},           {u"Eredeti cím", u"ECIM", false},   {u"Producer", u"PRODUCER", false},
    {u"Rendező", u"RENDEZ", false},    {u"Főszereplő - 1", u"FSZA", false}, {u"Főszereplő - 2", u"FSZB", false},
    {u"Főszereplő - 3", u"FSZC", false}, {u"Főszereplő - 4", u"FSZD", false}, {u"Kiadás éve", u"KEV", false},
    {u"Játékidő", u"JATEKI", false},   {u"Zene", u"ZENE", false},          {u"Díjak - 1", u"DIJA", false},
    {u"Díjak - 2", u"DIJB", false},    {u"Kiadó", u"KIADO", false},        {u"Magyar kiadó", u"MKIADO", false},
    {u"Hang - 1", u"HANGA", false},    {u"Hang - 2", u"HANGB", false},     {u"Felirat - 1", u"FELIRA", false},
    {u"Felirat - 2", u"FELIRB", false}, {u"Képarány", u"KEPA", false},     {u"Extra - 1", u"EXTRAA", false},
    {u"Extra - 2", u"EXTRAB", false},  {u"Extra - 3", u"EXTRAC", false},   {u"Média típus", u"MEDIA", false},
    {u"Vido formátum", u"VIDEOF", false}, {u"Hang formátum", u"HANGF", false}, {u"Szállító", u"SZALL", false},
    {u"Beszerzési ár", u"BAR", true},  {u"Ár", u"AR", true},               {u"Érték", u"ERT", true},
    {u"Állapot", u"ALL", false},       {u"Megjegyzés", u"MEGJ", false},    {u"Megtalálható", u"MEGT", false},
    {u"Tárolás dátuma", u"TARDAT", false}, {u"Felvevő", u"FELVEV", false}, {u"Kölcsönözve", u"KOLCS", false},
};

// Pads or cuts the label to kCardLabelWidth - 2 = 15 characters and adds ": ", which gives 17.
// "Cím" gets 12 blanks and "Főszereplő - 1" gets one. A label above 15 characters would lose its
// end, but the values would still line up.
String Prefix(const String& label) {
  String prefix = label;
  prefix.resize(kCardLabelWidth - 2, u' ');
  return prefix + u": ";
}

}  // namespace

// Reads the current record only and does not move the dataset, so the caller positions `film`
// first.
std::vector<String> RecordCardLines(data::TDataSet& film, int memoCharsPerLine) {
  std::vector<String> lines;
  for (const TCardLine& line : kCardLines) {
    data::TField* field = film.FieldByName(line.Field);
    lines.push_back(Prefix(line.Label) +
                    (line.Number ? rtl::IntToStr(field->AsInteger()) : field->AsString()));
  }
  // The description stands outside kCardLines because it can take several lines.
  const std::vector<String> description =
      ui::WrapText(film.FieldByName(u"LEIRAS")->AsString(), memoCharsPerLine);
  // front() needs at least one element, hence the test for an empty result.
  lines.push_back(Prefix(u"Leírás") + (description.empty() ? String() : description.front()));
  for (size_t i = 1; i < description.size(); ++i)
    lines.push_back(String(kCardLabelWidth, u' ') + description[i]);
  lines.push_back(String(kCardRuleWidth, u'-'));
  return lines;
}

// Ends the closing rule with CR LF too, so cards can be written one after another with no
// separator.
rtl::AnsiString RecordCardText(data::TDataSet& film, int memoCharsPerLine) {
  rtl::AnsiString text;
  for (const String& line : RecordCardLines(film, memoCharsPerLine)) text += rtl::UnicodeToAnsi(line) + "\r\n";
  return text;
}

}  // namespace appbase
