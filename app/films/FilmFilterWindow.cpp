// FilmFilterWindow: the film filter window.
#include "app/films/FilmFilterWindow.h"

namespace films {

namespace {

// Supplies the film-specific settings of a general filter dialog, which does the actual work: a
// table pairing each caption with its field name, and the labels to refresh. Entries marked true
// are the integer fields, so a running time of 120 is written unquoted, while the year KEV and the
// condition ALL are handled as text.
const appbase::TFilterField kFields[] = {
    {u"Cím", u"CIM"},
    {u"Eredeti cím", u"ECIM"},
    {u"Producer", u"PRODUCER"},
    {u"Rendező", u"RENDEZ"},
    {u"Főszereplő - 1", u"FSZA"},
    {u"Főszereplő - 2", u"FSZB"},
    {u"Főszereplő - 3", u"FSZC"},
    {u"Főszereplő - 4", u"FSZD"},
    {u"Zeneszerző", u"ZENE"},
    {u"Kiadás éve", u"KEV"},
    {u"Játék idő", u"JATEKI", true},
    {u"Típus", u"TIP"},
    {u"Díjak - 1", u"DIJA"},
    {u"Díjak - 2", u"DIJB"},
    {u"Kiadó", u"KIADO"},
    {u"Magyar kiadó", u"MKIADO"},
    {u"Hang - 1", u"HANGA"},
    {u"Hang - 2", u"HANGB"},
    {u"Felirat - 1", u"FELIRA"},
    {u"Felirat - 2", u"FELIRB"},
    {u"Képarány", u"KEPA"},
    {u"Extra - 1", u"EXTRAA"},
    {u"Extra - 2", u"EXTRAB"},
    {u"Extra - 3", u"EXTRAC"},
    {u"Média típus", u"MEDIA"},
    {u"Video formátum", u"VIDEOF"},
    {u"Hang formátum", u"HANGF"},
    {u"Szállító", u"SZALL"},
    {u"Besz.-i ár", u"BAR", true},
    {u"Ár", u"AR", true},
    {u"Érték", u"ERT", true},
    {u"Állapot", u"ALL"},
    {u"Megjegyzés", u"MEGJ"},
    {u"Megtalálható", u"MEGT"},
    {u"Tárolás dátuma", u"TARDAT"},
    {u"Felveveő", u"FELVEV"},
    {u"Kölcsönözve", u"KOLCS"},
    {u"Selejtezve", u"SELEJT"},
};

// The film table view and record view show the count.
const appbase::TCountLabel kCountLabels[] = {{u"TForm140", u"Label4"}, {u"TForm141", u"Label4"}};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run.
std::span<const appbase::TFilterField> FilmFilterFields() { return kFields; }

// The table is named by a pointer to a data module member, so constructing these settings reads no
// table yet.
TForm165::TForm165(rtl::TComponent* owner)
    : appbase::TFilterDialog(owner, {u"TForm165", SFilmFilterCaption, kFields, 5, &appbase::TDataModule2::tbl_F_Data,
                                     kCountLabels}) {}

}  // namespace films
