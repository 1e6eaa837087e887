// Every window of the registry, address-book, browse, search, sort and filter families from
// one table, as the start-up's class tables make them (none a stand-in): captions, buttons and
// their hints, the labelled data-aware edits with their fields and read-only state, the
// navigators' buttons and hints, grid columns (field, title, width, centring) and pop-up
// items with their start state.
#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/masterdata/MasterDataClasses.h"
#include "platform/runtime/StringList.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Menus.h"

namespace masterdata {
namespace {
using rtl::String;

// A control: its caption (or "" to skip) and hint.
struct TControlRow {
  // The key handed to Window(), written with its leading T. A class may fill several rows, and
  // each row is checked by itself, so their order carries no meaning and a new row can go beside
  // its relatives.
  const char16_t* Class;
  // A name given here goes to FindComponent, so it must be the component's own name, such as
  // "SpeedButton1". With an empty name the test compares the caption and moves on without reading
  // the row's Hint.
  const char16_t* Control;  // "": the window's caption
  // For a named control, an empty string leaves the caption unchecked; it does not claim that the
  // caption is empty. The hint works the other way: it is compared even when the row leaves it
  // out, so such a row demands a control with no hint.
  const char16_t* Caption;
  const char16_t* Hint = u"";
};

// Shared by the rows for the BitBtn1 buttons, so a change of this wording changes what is expected
// of all those windows together. It has no "|" part, unlike many of the other hints, and is
// compared just as it stands.
const char16_t kFinish[] = u"Befejezés !";

// Texts must match character for character, including spaces and the "|" within hints. The window
// captions here begin with a space, except those of TForm35 and TForm91, and the group boxes have
// one at both ends. Tidying such a space in the table makes the test fail unless the window
// changes too. Where sibling windows share a layout, often just the first is listed with its
// buttons and the others with their captions.
const TControlRow kControls[] = {
    // modify
    {u"TForm11", u"", u" Producer adatok módosítása:"},
    {u"TForm11", u"SpeedButton1", u"Pr", u"Producer nevének módosítása|Producer nevének módosítása !"},
    {u"TForm11", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm11", u"Label1", u"Tárolt rekordok száma"},
    {u"TForm11", u"Label2", u"0"},
    {u"TForm15", u"", u" Rendező adatok módosítása:"},
    {u"TForm15", u"SpeedButton1", u"R", u"Rendező nevének módosítása|Rendező nevének módosítása !"},
    {u"TForm19", u"", u" Szereplő adatok módosítása:"},
    {u"TForm19", u"SpeedButton1", u"Sz", u"Szereplő nevének módosítása|Szereplő nevének módosítása !"},
    {u"TForm42", u"", u" Zeneszerző adatok módosítása:"},
    {u"TForm42", u"SpeedButton1", u"Z", u"Zeneszerző nevének módosítása|Zeneszerző nevének módosítása !"},
    {u"TForm23", u"", u" Kiadó adatok módosítása:"},
    {u"TForm23", u"SpeedButton1", u"K", u"Kiadó nevének módosítása|Kiadó nevének módosítása !"},
    {u"TForm27", u"", u" Magyar kiadó adatok módosítása:"},
    {u"TForm27", u"SpeedButton1", u"Mk", u"Magyar kiadó nevének módosítása|Magyar kiadó nevének módosítása !"},
    {u"TForm27", u"Label11", u"0"},
    {u"TForm31", u"", u" Személy adatok módosítása:"},
    {u"TForm31", u"SpeedButton1", u"Sz", u"Személy nevének módosítása|Személy nevének módosítása !"},
    {u"TForm35", u"", u"Szállító adatok módosítása:"},
    {u"TForm35", u"SpeedButton1", u"Sz", u"Szállító nevének módosítása|Szállító nevének módosítása !"},
    {u"TForm231", u"", u" Címtár adatok módosítása:"},
    {u"TForm231", u"SpeedButton1", u"N", u"Név módosítása|Név módosítása !"},
    {u"TForm231", u"SpeedButton2", u"T", u"Típus módosítása|Típus módosítása !"},
    // new name
    {u"TForm12", u"", u" Producer nevének módosítása:"},
    {u"TForm12", u"BitBtn2", u"Beállít", u"Név módosítása a megadottra !"},
    {u"TForm12", u"BitBtn3", u"Alaphelyzet", u"Megadott név elvetése !"},
    {u"TForm12", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm12", u"Label1", u"Producer"},
    {u"TForm16", u"", u" Rendező nevének módosítása:"},
    {u"TForm16", u"Label1", u"Rendező"},
    {u"TForm20", u"", u" Szereplő nevének módosítása:"},
    {u"TForm20", u"Label1", u"Szereplő"},
    {u"TForm43", u"", u" Zeneszerző nevének módosítása:"},
    {u"TForm43", u"Label1", u"Zeneszerző"},
    {u"TForm24", u"", u" Kiadó nevének módosítása:"},
    {u"TForm24", u"Label1", u"Kiadó"},
    {u"TForm28", u"", u" Magyar kiadó nevének módosítása:"},
    {u"TForm28", u"Label1", u"Magyar kiadó"},
    {u"TForm32", u"", u" Személy nevének módosítása:"},
    {u"TForm32", u"Label1", u"Név"},
    {u"TForm36", u"", u" Szállító nevének módosítása:"},
    {u"TForm36", u"Label1", u"Szállító"},
    {u"TForm232", u"", u" Név módosítása:"},
    {u"TForm232", u"Label1", u"Név"},
    {u"TForm233", u"", u" Típus módosítása:"},
    {u"TForm233", u"Label1", u"Típus"},
    {u"TForm233", u"BitBtn2", u"Beállít", u"Típus módosítása a megadottra !"},
    {u"TForm233", u"BitBtn3", u"Alaphelyzet", u"Megadott típus elvetése !"},
    // delete
    {u"TForm13", u"", u" Producer adatok törlése:"},
    {u"TForm13", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm13", u"Label1", u"Tárolt rekordok száma"},
    {u"TForm17", u"", u" Rendező adatok törlése:"},
    {u"TForm21", u"", u" Szereplő adatok törlése:"},
    {u"TForm44", u"", u" Zeneszerző adatok törlése:"},
    {u"TForm25", u"", u" Kiadó adatok törlése:"},
    {u"TForm29", u"", u" Magyar kiadó adatok törlése:"},
    {u"TForm33", u"", u" Személy adatok törlése:"},
    {u"TForm37", u"", u" Szállító adatok törlése:"},
    {u"TForm234", u"", u" Címtár adatok törlése:"},
    // record views
    {u"TForm93", u"", u" Producer törzsadat megjelenítés:"},
    {u"TForm93", u"SpeedButton1", u"", u"Szűrés|Producer adatok szűrése !"},
    {u"TForm93", u"SpeedButton2", u"", u"Nyomtatás|Nyomtatás !"},
    {u"TForm93", u"Label2", u"0"},
    {u"TForm93", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm106", u"", u" Rendező törzsadat megjelenítés:"},
    {u"TForm106", u"SpeedButton1", u"", u"Szűrés|Rendező adatok szűrése !"},
    {u"TForm133", u"", u" Szállító törzsadat megjelenítés:"},
    {u"TForm133", u"SpeedButton1", u"", u"Szűrés|Szállító adatok szűrése !"},
    {u"TForm133", u"DBEdit10", u"", u"E-mail küldése a szállítónak|Dupla click: E-mail küldése a szállítónak !"},
    {u"TForm133", u"DBEdit11", u"",
     u"Cím behívása Internet Explorerbe|Dupla click: Cím behívása Internet Explorerbe !"},
    {u"TForm236", u"", u" Címtár megjelenítés:"},
    {u"TForm236", u"SpeedButton1", u"", u"Szűrés|Címtár szűrése !"},
    {u"TForm236", u"SpeedButton2", u"", u"Nyomtatás|Adatok nyomtatása !"},
    {u"TForm236", u"DBEdit9", u"",
     u"E-mail küldése a megadott címre|Dupla click: E-mail küldése a megadott címre !"},
    {u"TForm236", u"DBEdit10", u"",
     u"Cím behívása Internet Explorerbe|Dupla click: Cím behívása Internet Explorerbe !"},
    {u"TForm111", u"", u" Szereplő törzsadat megjelenítés:"},
    {u"TForm111", u"SpeedButton1", u"", u"Szűrés|Szereplő adatok szűrése !"},
    {u"TForm116", u"", u" Zeneszerző törzsadat megjelenítés:"},
    {u"TForm116", u"SpeedButton1", u"", u"Szűrés|Zeneszerző adatok szűrése !"},
    {u"TForm121", u"", u" Kiadó törzsadat megjelenítés:"},
    {u"TForm121", u"SpeedButton1", u"", u"Szűrés|Kiadó adatok szűrése !"},
    {u"TForm121", u"DBEdit5", u"", u"E-mail küldése a kiadónak|Dupla click: E-mail küldése a kiadónak !"},
    {u"TForm121", u"DBEdit6", u"",
     u"Cím behívása Internet Explorerbe|Dupla click: Cím behívása Internet Explorerbe !"},
    {u"TForm125", u"", u" Magyar kiadó törzsadat megjelenítés:"},
    {u"TForm125", u"SpeedButton1", u"", u"Szűrés|Magyar kiadó adatok szűrése !"},
    {u"TForm125", u"DBEdit8", u"",
     u"E-mail küldése a magyar kiadónak|Dupla click: E-mail küldése a magyar kiadónak !"},
    {u"TForm129", u"", u" Személy törzsadat megjelenítés:"},
    {u"TForm129", u"SpeedButton1", u"", u"Szűrés|Személy adatok szűrése !"},
    {u"TForm137", u"", u" Kölcsönzés adatok megjelenítése:"},
    {u"TForm137", u"SpeedButton1", u"", u"Szűrés|Kölcsönzés adatok szűrése !"},
    {u"TForm137", u"SpeedButton2", u"", u"Nyomtatás|Nyomtatás !"},
    {u"TForm137", u"GroupBox1", u" Selejtezve "},
    {u"TForm146", u"", u" Számla adatok megjelenítése:"},
    {u"TForm146", u"Label1", u"Tárolt számla adatok száma"},
    {u"TForm146", u"SpeedButton1", u"", u"Szűrés|Számla adatok szűrése !"},
    {u"TForm146", u"GroupBox1", u" Szállító adatok "},
    {u"TForm146", u"GroupBox2", u" Számla adatok "},
    {u"TForm146", u"GroupBox3", u" Számla tételek "},
    {u"TForm146", u"GroupBox4", u" Számla tételekhez társított filmek "},
    {u"TForm146", u"GroupBox5", u" Számla végösszege "},
    // tabular and list views
    {u"TForm94", u"", u" Producer törzsadat megjelenítés - Táblázatos:"},
    {u"TForm94", u"BitBtn2", u"Normál", u"Váltás normál nézetre !"},
    {u"TForm94", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm94", u"DBGrid1", u"",
     u"Használja a jobb egér gombot|Oszlopok megjelenítéséhez és elrejtéséhez használja a jobb egér gombot !"},
    {u"TForm108", u"", u" Rendező törzsadat megjelenítés - Táblázatos:"},
    {u"TForm113", u"", u" Szereplő törzsadat megjelenítés - Táblázatos:"},
    {u"TForm135", u"", u" Szállító törzsadat megjelenítés - Táblázatos:"},
    {u"TForm118", u"", u" Zeneszerző törzsadat megjelenítés - Táblázatos:"},
    {u"TForm123", u"", u" Kiadó törzsadat megjelenítés - Táblázatos:"},
    {u"TForm127", u"", u" Magyar kiadó törzsadat megjelenítés - Táblázatos:"},
    {u"TForm131", u"", u" Személy törzsadat megjelenítés - Táblázatos:"},
    {u"TForm238", u"", u" Címtár megjelenítés - Táblázatos:"},
    {u"TForm148", u"", u" Számla adatok megjelenítése - Táblázatos:"},
    {u"TForm148", u"SpeedButton1", u"", u"Szűrés|Számla adatok szűrése !"},
    {u"TForm148", u"SpeedButton2", u"", u"Nyomtatás|Nyomtatás !"},
    {u"TForm148", u"Label1", u"Tárolt számla adatok száma"},
    {u"TForm91", u"", u"Típus törzsadat megjelenítés:"},
    {u"TForm95", u"", u" Extra törzsadat megjelenítés:"},
    {u"TForm96", u"", u" Média törzsadat megjelenítés:"},
    {u"TForm97", u"", u" Hangformátum törzsadat megjelenítés:"},
    {u"TForm98", u"", u" Videoformátum törzsadat megjelenítés:"},
    // searches
    {u"TForm73", u"", u" Producer keresés:"},
    {u"TForm73", u"BitBtn2", u"Megtekint", u"Kiválasztott rekord megtekintése !"},
    {u"TForm73", u"Edit1", u"", u"Keresési feltétel megadása !"},
    {u"TForm73", u"DBGrid1", u"", u"Dupla click: rekord megtekintése|Dupla click: rekord megtekintése !"},
    {u"TForm74", u"", u" Rendező keresés:"},
    {u"TForm75", u"", u" Szereplő keresés:"},
    {u"TForm76", u"", u" Zeneszerző keresés:"},
    {u"TForm77", u"", u" Kiadó keresés:"},
    {u"TForm78", u"", u" Magyar kiadó keresés:"},
    {u"TForm79", u"", u" Személy keresés:"},
    {u"TForm80", u"", u" Szállító keresés:"},
    {u"TForm83", u"", u" Kölcsönzés keresés /cím alapján/:"},
    {u"TForm84", u"", u" Kölcsönzés keresés /kölcsönző személy alapján/:"},
    {u"TForm85", u"", u" Kölcsönzés keresés /elvitel dátuma alapján/:"},
    {u"TForm86", u"", u" Számla keresés /szállító alapján/:"},
    {u"TForm87", u"", u" Számla keresés /számla szám alapján/:"},
    {u"TForm88", u"", u" Számla keresés /rendelés szám alapján/:"},
    {u"TForm89", u"", u" Számla keresés /szállítólevél szám alapján/:"},
    {u"TForm239", u"", u" Címtár adat keresés:"},
    {u"TForm90", u"", u" Számla keresés /társított film alapján/:"},
    {u"TForm90", u"BitBtn2", u"Megtekint", u"Kiválasztott rekord megtekintése !"},
    {u"TForm90", u"Edit1", u"", u"Keresési feltétel megadása !"},
    // sort orders
    {u"TForm152", u"", u" Kölcsönzés adatok rendezettsége:"},
    {u"TForm152", u"BitBtn2", u"Beállít", u"Kiválasztott index beállítása !"},
    {u"TForm152", u"GroupBox1", u" Jelenlegi index "},
    {u"TForm152", u"GroupBox2", u" Kívánt rendezettség "},
    {u"TForm152", u"RadioButton1", u"Cím"},
    {u"TForm152", u"RadioButton2", u"Kölcsönző személy"},
    {u"TForm152", u"RadioButton3", u"Elvitel dátuma"},
    {u"TForm152", u"RadioButton6", u"Visszavétel dátuma"},
    {u"TForm153", u"", u" Számla adatok rendezettsége:"},
    {u"TForm153", u"RadioButton1", u"Szállító"},
    {u"TForm153", u"RadioButton2", u"Rendelés szám"},
    {u"TForm153", u"RadioButton3", u"Számla szám"},
    {u"TForm153", u"RadioButton5", u"Szállítólevél szám"},
    // filters
    {u"TForm155", u"", u" Producer törzs szűrése:"},
    {u"TForm155", u"BitBtn2", u"Beállít", u"Megadott szűrési feltétel beállítása !"},
    {u"TForm155", u"BitBtn3", u"Alaphelyzet", u"Szűrési beállítások elvetése !"},
    {u"TForm155", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm155", u"Label1", u"Szűrés"},
    {u"TForm155", u"RowLabel1", u"1."},
    {u"TForm155", u"RowLabel3", u"3."},
    {u"TForm155", u"GroupBox1", u" Szűrési feltétel "},
    {u"TForm155", u"RadioButton1", u"Bekapcsolva"},
    {u"TForm155", u"RadioButton2", u"Kikapcsolva"},
    {u"TForm156", u"", u" Rendező törzs szűrése:"},
    {u"TForm157", u"", u" Szereplő törzs szűrése:"},
    {u"TForm162", u"", u" Szállító törzs szűrése:"},
    {u"TForm164", u"", u" Számla adatok szűrése:"},
    {u"TForm241", u"", u" Címtár adatok szűrése:"},
    {u"TForm158", u"", u" Zeneszerző törzs szűrése:"},
    {u"TForm159", u"", u" Kiadó törzs szűrése:"},
    {u"TForm160", u"", u" Magyar kiadó törzs szűrése:"},
    {u"TForm161", u"", u" Személy törzs szűrése:"},
    {u"TForm163", u"", u" Kölcsönzés adatok szűrése:"},
    // address book
    {u"TForm230", u"", u" Címtár adatok felvétele:"},
    {u"TForm230", u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !"},
    {u"TForm230", u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elvetése !"},
    {u"TForm230", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm240", u"", u" Irányítószám kereső:"},
    {u"TForm240", u"Label1", u"Ir. szám:"},
    {u"TForm240", u"RadioButton1", u"Ir. szám"},
    {u"TForm240", u"RadioButton2", u"Település"},
    {u"TForm240", u"BitBtn1", u"Befejezés", kFinish},
    {u"TForm245", u"", u" Címtár adatok átadása a szállító törzs részére:"},
    {u"TForm245", u"BitBtn3", u"Átadás", u"Rekord átadása a szállító törzs részére !"},
    {u"TForm245", u"BitBtn2", u"Normál", u"Váltás normál nézetre !"},
    {u"TForm245", u"Edit1", u"", u"Keresési feltétel megadása !"},
    {u"TForm245", u"DBGrid1", u"",
     u"Dupla click: adatok megtekintése|Dupla click: adatok megtekintése normál nézetben !"},
};

// The labelled data-aware edits of a window in order: "Label=FIELD", a trailing "*" for a
// read-only one; the memo is "Label=FIELD memo".
struct TEditsRow {
  // Compared with "TForm11" as well as used to find the window, because that one class decides
  // whether a memo is expected to be editable.
  const char16_t* Class;
  // Position matters: the first entry that is not a memo is checked against DBEdit1, the next
  // against DBEdit2, and so on. Inserting an entry therefore shifts the control names expected for
  // all the edits after it.
  const char16_t* Edits;  // ";"-separated
};

const char16_t kPerson[] = u"=PRODUCER;Nemzetiség=NEMZ;Született=SZEV;Elhalálozott=ELHEV;Életrajz=ELETRAJZ memo";
// Labels are compared exactly, so small differences between windows are part of the expectation:
// TForm35 has "Bankszámlaszám" where TForm133 has "Bankszámla szám" for the same field, BANKSZLA.
// The star follows the use of the window: TForm35 marks just its name field, while TForm133, a
// view, marks all eleven.
const TEditsRow kEdits[] = {
    {u"TForm11", u"Producer=PRODUCER*;Nemzetiség=NEMZ;Született=SZEV;Elhalálozott=ELHEV;Életrajz=ELETRAJZ memo"},
    {u"TForm23", u"Kiadó=KIADO*;Cím=CIM;Telefon=TEL;Fax=FAX;E-mail=EMAIL;Internet=WWW"},
    {u"TForm27", u"Magyar kiadó=MKIADO*;Ir. szám=IRSZ;Település=TELEP;Utca=UTCA;Ház szám=HAZSZ;Telefon=TEL;Fax=FAX;"
                 u"E-mail=EMAIL;Internet=WWW"},
    {u"TForm31", u"Név=NEV*;Ir. szám=IRSZ;Település=TELEP;Utca=UTCA;Ház szám=HAZSZ;Telefon=TEL;Egyéb A=EA;Egyéb B=EB;"
                 u"Egyéb C=EC"},
    {u"TForm35", u"Szállító=SZALL*;Adószám=ADOSZ;Bankszámlaszám=BANKSZLA;Ir. szám=IRSZ;Település=TELEP;Utca=UTCA;"
                 u"Ház szám=HAZSZ;Telefon=TEL;Fax=FAX;E-mail=EMAIL;Internet=WWW"},
    {u"TForm231", u"Név=NEV*;Típus=TIP*;Ir. szám=IRSZ;Település=TELEP;Utca=UTCA;Ház szám=HAZSZ;Telefon=TEL;Fax=FAX;"
                  u"E-mail=EMAIL;Internet=WWW"},
    {u"TForm13", u"Producer=PRODUCER*;Nemzetiség=NEMZ*;Született=SZEV*;Elhalálozott=ELHEV*;Életrajz=ELETRAJZ memo"},
    {u"TForm234", u"Név=NEV*;Típus=TIP*;Ir. szám=IRSZ*;Település=TELEP*;Utca=UTCA*;Ház szám=HAZSZ*;Telefon=TEL*;"
                  u"Fax=FAX*;E-mail=EMAIL*;Internet=WWW*"},
    {u"TForm133", u"Szállító=SZALL*;Adószám=ADOSZ*;Bankszámla szám=BANKSZLA*;Ir. szám=IRSZ*;Település=TELEP*;"
                  u"Utca=UTCA*;Ház szám=HAZSZ*;Telefon=TEL*;Fax=FAX*;E-mail=EMAIL*;Internet=WWW*"},
    {u"TForm129", u"Név=NEV*;Ir. szám=IRSZ*;Település=TELEP*;Utca=UTCA*;Ház szám=HAZSZ*;Telefon=TEL*;Egyéb A=EA*;"
                  u"Egyéb B=EB*;Egyéb C=EC*"},
    {u"TForm137", u"Cím=CIM*;Kölcsönző személy=KINEK*;Elvitel dátuma=EDAT*;Visszavétel dátuma=VDAT*"},
};

// Grid columns: "FIELD Title width" with " c" for a centred column, ";"-separated.
struct TGridRow {
  // Repeated when a window has more than one grid to check, as TForm148 does for DBGrid2 and
  // DBGrid3.
  const char16_t* Class;
  // Must name a ui::TDBGrid; a component of another type is reported in the same way as one that
  // is not there.
  const char16_t* Grid;
  // A "*" in place of the width means the width is not compared. The text is not parsed into
  // parts, so a title may hold spaces or signs, as in "AFASZ ÁFA % * c". The test builds the same
  // text from the real column and compares the two, which makes single spaces and the order of the
  // parts binding.
  const char16_t* Columns;
};
// The entries stand in the grid's column order, and their number must equal the grid's column
// count. TForm83 and TForm85 show the same four fields, but TForm85 puts EDAT first, so the two
// rows cannot be merged.
const TGridRow kGrids[] = {
    {u"TForm94", u"DBGrid1",
     u"PRODUCER Producer 250;NEMZ Nemzetiség 150;SZEV Született 75 c;ELHEV Elhalálozott 75 c"},
    {u"TForm135", u"DBGrid1",
     u"SZALL Szállító 298;ADOSZ Adószám 64 c;BANKSZLA Bankszámla szám 64;IRSZ Ir. szám 64 c;TELEP Település 64;"
     u"UTCA Utca 64;HAZSZ Ház szám 64 c;TEL Telefon 64;FAX Fax 64;EMAIL E-mail 64;WWW Internet 298"},
    {u"TForm73", u"DBGrid1",
     u"PRODUCER Producer 315;NEMZ Nemzetiség 130;SZEV Született 80 c;ELHEV Elhalálozott 80 c"},
    {u"TForm74", u"DBGrid1", u"RENDEZ Rendező 315;NEMZ Nemzetiség 130;SZEV Született 80 c;ELHEV Elhalálozott 80 c"},
    {u"TForm148", u"DBGrid2",
     u"TETSZ Tétel szám 68 c;CIKKSZ Cikkszám *;MEGNEV Megnevezés *;MENNY Mennyiség * c;EGYSAR Egység ár * c;"
     u"NETTAR Nettó ár * c;AFASZ ÁFA % * c;AFA ÁFA * c;BRAR Bruttó ár * c;MEGJ Megjegyzés 200"},
    {u"TForm148", u"DBGrid3", u"TETSZ Tétel szám 68 c;TFILM Társított film 522"},
    {u"TForm240", u"DBGrid1", u"IRSZ Ir. szám * c;TELEP Település *;TELK Tel. körz. * c"},
    {u"TForm90", u"DBGrid1", u"TFILM Társított film *;SZALL Szállító *;SZLASZ Számla szám *;TETSZ Tétel szám *"},
    {u"TForm83", u"DBGrid1",
     u"CIM Cím *;KINEK Kölcsönző személy *;EDAT Elvitel dátuma * c;VDAT Visszavétel dátuma * c"},
    {u"TForm85", u"DBGrid1",
     u"EDAT Elvitel dátuma * c;CIM Cím *;KINEK Kölcsönző személy *;VDAT Visszavétel dátuma * c"},
    {u"TForm239", u"DBGrid1", u"NEV Név *;TIP Típus *;TELEP Település *;TEL Telefon *;EMAIL E-mail *;WWW Internet *"},
    {u"TForm245", u"DBGrid1", u"NEV Név *;TELEP Település *;TEL Telefon *;EMAIL E-mail *;WWW Internet cím *"},
    {u"TForm91", u"DBGrid1", u"TIP Típus *"},
    {u"TForm98", u"DBGrid1", u"VIDEOF Videoformátum *"},
};

// Pop-up items in order, each ticked at the start; "-" a separator.
struct TMenuRow {
  // Several rows may share a class: TForm148 has one row for PopupMenu1 and another for
  // PopupMenu2.
  const char16_t* Class;
  // The pop-up menu is found as a named component of the window, just like the visible controls.
  const char16_t* Menu;
  // Separators count as items and keep their place, so dropping a "-" here is as much a mismatch
  // as dropping a caption.
  const char16_t* Items;
};
// Menu captions need not equal the grid titles or filter texts for the same data. TForm148 has
// "Irányító szám" here, while other menus say "Ir. szám", and its "ÁFA összesen" is written "Áfa
// összesen" in the filter row of TForm164. Each is compared exactly with its own window.
const TMenuRow kMenus[] = {
    {u"TForm94", u"PopupMenu1", u"Producer;-;Nemzetiség;-;Született;Elhalálozott"},
    {u"TForm108", u"PopupMenu1", u"Rendező;-;Nemzetiség;-;Született;Elhalálozott"},
    {u"TForm113", u"PopupMenu1", u"Szereplő;-;Nemzetiség;-;Született;Elhalálozott"},
    {u"TForm135", u"PopupMenu1",
     u"Szállító;-;Adószám;Bankszámla szám;-;Ir. szám;Település;Utca;Ház szám;-;Telefon;Fax;-;E-mail;Internet"},
    {u"TForm118", u"PopupMenu1", u"Zeneszerző;-;Nemzetiség;-;Született;Elhalálozott"},
    {u"TForm123", u"PopupMenu1", u"Kiadó;-;Cím;-;Telefon;Fax;-;E-mail;Internet"},
    {u"TForm127", u"PopupMenu1",
     u"Magyar kiadó;-;Ir. szám;Település;Utca;Ház szám;-;Telefon;Fax;-;E-mail;Internet"},
    {u"TForm131", u"PopupMenu1", u"Név;-;Ir. szám;Település;Utca;Ház szám;-;Telefon;-;Egyéb A;Egyéb B;Egyéb C"},
    {u"TForm238", u"PopupMenu1",
     u"Név;-;Típus;-;Ir. szám;Település;Utca;Ház szám;-;Telefon;Fax;-;E-mail;Internet"},
    {u"TForm148", u"PopupMenu1",
     u"Szállító;-;Adószám;Bankszámla szám;-;Irányító szám;Település;Utca;Ház szám;-;Számla szám;-;Számla kelte;"
     u"Teljesítés kelte;Fizetési határidő;-;Fizetés módja;-;Rendelés szám;Szállítólevél szám;Kereskedő azonosító;-;"
     u"Nettó összesen;ÁFA összesen;Bruttó összesen"},
    {u"TForm148", u"PopupMenu2",
     u"Tétel szám;-;Cikkszám;Megnevezés;-;Mennyiség;Egység ár;Nettó ár;ÁFA %;ÁFA;Bruttó ár;-;Megjegyzés"},
};

// The items of the filter dialogs' field boxes.
struct TFieldsRow {
  // Besides the nine combo boxes, the class must have RadioButton1 and RadioButton2, which the
  // test reads for each row.
  const char16_t* Class;
  // One list serves three boxes of the dialog, ComboBox1, ComboBox4 and ComboBox7, which must all
  // offer the same fields in the same order.
  const char16_t* Captions;
};
// The order is that of the items in the boxes. It can differ from the order in a related view:
// TForm163 begins with "Kölcsönző személy" and then "Cím", while the edits of TForm137 begin with
// "Cím".
const TFieldsRow kFilterFields[] = {
    {u"TForm155", u"Producer;Nemzetiség;Született;Elhalálozott"},
    {u"TForm156", u"Rendező;Nemzetiség;Született;Elhalálozott"},
    {u"TForm157", u"Szereplő;Nemzetiség;Született;Elhalálozott"},
    {u"TForm162", u"Szállító;Adószám;Bankszámla szám;Ir. szám;Település;Utca;Ház szám;Telefon;Fax;E-mail;Internet"},
    {u"TForm164", u"Szállító;Adószám;Bankszámla szám;Ir. szám;Település;Utca;Ház szám;Számla szám;Számla kelte;"
                  u"Teljesítés kelte;Fizetési határidő;Fizetés módja;Rendelés szám;Szállítólevél szám;"
                  u"Kereskedő azonosító;Nettó összesen;Áfa összesen;Bruttó összesen"},
    {u"TForm241", u"Név;Típus;Ir. szám;Település;Utca;Ház szám;Telefon;Fax;E-mail;Internet"},
    {u"TForm158", u"Zeneszerző;Nemzetiség;Született;Elhalálozott"},
    {u"TForm159", u"Kiadó;Cím;Telefon;Fax;E-mail;Internet"},
    {u"TForm160", u"Magyar kiadó;Ir. szám;Település;Utca;Ház szám;Telefon;Fax;E-mail;Internet"},
    {u"TForm161", u"Név;Ir. szám;Település;Utca;Ház szám;Telefon;Egyéb A;Egyéb B;Egyéb C"},
    {u"TForm163", u"Kölcsönző személy;Cím;Elvitel dátuma;Visszavétel dátuma;Selejtezve"},
};

// Navigator buttons shown, by first letters: f p n l (moves), d (delete), s c (post, cancel).
struct TNavRow {
  // The navigator itself is not named in the row, because the test looks for DBNavigator1 in each
  // of these windows.
  const char16_t* Class;
  // The order of the letters has no effect, since they are gathered into a set. A letter that is
  // left out means that the button must be hidden.
  const char16_t* Buttons;
};
// The letters follow what a window is for: the editing windows add post and cancel to the four
// moves, the deleting ones TForm13 and TForm234 add delete, and the views have the moves alone.
const TNavRow kNavigators[] = {
    {u"TForm11", u"fpnlsc"}, {u"TForm35", u"fpnlsc"}, {u"TForm231", u"fpnlsc"}, {u"TForm13", u"fpnld"},
    {u"TForm234", u"fpnld"}, {u"TForm93", u"fpnl"},   {u"TForm94", u"fpnl"},   {u"TForm91", u"fpnl"},
    {u"TForm137", u"fpnl"},  {u"TForm146", u"fpnl"},  {u"TForm148", u"fpnl"},
};

// Cuts the table texts at each ";" and keeps empty parts, so the number of parts is the number of
// semicolons plus one. "a;b" gives "a" and "b", "a;" gives "a" and an empty part, and an empty
// text gives one empty part, not an empty list. A stray semicolon at the end of a row would thus
// add an expected entry.
std::vector<String> Split(const String& text) {
  std::vector<String> parts;
  size_t from = 0;
  // The "<=" lets the loop run once more when the last part is empty. For "a;" the size is 2 and
  // from becomes 2 after the first part; substr(2, 0) is still valid there and yields the empty
  // part. Then from is 3 and the loop ends.
  while (from <= text.size()) {
    // With no further ";" find returns npos, and min turns that into the end of the text. Without
    // it, npos + 1 would wrap round to 0 and the loop would start again from the beginning without
    // end.
    const size_t to = std::min(text.find(u';', from), text.size());
    parts.push_back(text.substr(from, to - from));
    // Steps over the semicolon. After the last part this is size + 1, the one value that ends the
    // loop.
    from = to + 1;
  }
  return parts;
}

using appbase::testing::LabelBeside;

// Gives the tests two ways to the windows, by class name and by component name, so that the tables
// can hold plain text. Both report a miss with the names from the row, since a bare line number
// would be the same for all the rows of a table.
class FamilyWindowTable : public appbase::testing::AppFixture {
 protected:
  // The fixture's own set-up runs first and the data module is opened after it, before a test asks
  // for its first window.
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  // Returns the window of a class, making it on first need. An open one is reused, so a class with
  // many rows in a table does not need a fresh window for each, and rows should leave the window
  // as they found it.
  static appbase::TAppForm& Window(const String& className) {
    // The search comes before the making; without it, each call would build another window of the
    // same class, and Control() alone calls this once per lookup.
    if (auto* form = appbase::Find<appbase::TAppForm>(className)) return *form;
    // Just the master-data class table is passed, so the windows come from the same entries that
    // this module supplies, and not from a constructor call in the test.
    rtl::TComponent* made = appbase::MakeFromTables({MasterDataClasses()}, className, ui::Application);
    EXPECT_NE(made, nullptr) << rtl::ToUtf8(className);
    return *dynamic_cast<appbase::TAppForm*>(made);
  }
  // Finds a component by name and checks its type in one step. The cast gives null both when there
  // is no such component and when it is of another type, and either is recorded as a failure. The
  // test goes on, so callers that loop over a table test the pointer and skip to the next row. T
  // can be a base class: ui::TControl accepts buttons, labels, edits and grids alike.
  template <class T>
  static T* Control(const String& className, const String& name) {
    auto* control = dynamic_cast<T*>(Window(className).FindComponent(name));
    EXPECT_NE(control, nullptr) << rtl::ToUtf8(className) << "." << rtl::ToUtf8(name);
    return control;
  }
};

// Goes through the windows by class name, including those that have no row in some of the tables,
// so a class that cannot be made is noticed here by itself.
TEST_F(FamilyWindowTable, EveryWindowIsBuiltAndNoneStandsIn) {
  int windows = 0;
  for (const char16_t* name :
       {u"TForm11", u"TForm15", u"TForm19", u"TForm42", u"TForm23", u"TForm27", u"TForm31", u"TForm35", u"TForm231",
        u"TForm12", u"TForm16", u"TForm20", u"TForm43", u"TForm24", u"TForm28", u"TForm32", u"TForm36", u"TForm232",
        u"TForm233", u"TForm13", u"TForm17", u"TForm21", u"TForm44", u"TForm25", u"TForm29", u"TForm33", u"TForm37",
        u"TForm234", u"TForm245", u"TForm230", u"TForm240", u"TForm155", u"TForm156", u"TForm157", u"TForm162",
        u"TForm164", u"TForm241", u"TForm158", u"TForm159", u"TForm160", u"TForm161", u"TForm163", u"TForm93",
        u"TForm106", u"TForm133", u"TForm236", u"TForm111", u"TForm116", u"TForm121", u"TForm125", u"TForm129",
        u"TForm137", u"TForm146", u"TForm94", u"TForm108", u"TForm113", u"TForm135", u"TForm118", u"TForm123",
        u"TForm127", u"TForm131", u"TForm238", u"TForm91", u"TForm95", u"TForm96", u"TForm97", u"TForm98",
        u"TForm148", u"TForm73", u"TForm74", u"TForm75", u"TForm76", u"TForm77", u"TForm78", u"TForm79", u"TForm80",
        u"TForm83", u"TForm84", u"TForm85", u"TForm86", u"TForm87", u"TForm88", u"TForm89", u"TForm239", u"TForm90",
        u"TForm152", u"TForm153"}) {
    appbase::TAppForm& form = Window(name);
    // The component name is the class name without its T: "TForm11" must give a form named
    // "Form11". A form of another class or a generic one would not carry the expected name.
    EXPECT_EQ(form.Name(), String(name).substr(1));
    ++windows;
  }
  // The number of names in the list above. It guards the list itself: a name lost while editing
  // would otherwise pass unnoticed. Change both together when a window is added or removed.
  EXPECT_EQ(windows, 87);
}

// One loop serves window captions and controls alike, with the empty Control name as the switch
// between them. Failures do not stop it, so one run reports all the rows that differ.
TEST_F(FamilyWindowTable, CaptionsButtonsLabelsAndHints) {
  for (const TControlRow& row : kControls) {
    const std::string what = rtl::ToUtf8(row.Class) + "." + rtl::ToUtf8(row.Control);
    // An empty name must be caught before the lookup below, because it stands for the window
    // itself and not for a component.
    if (String(row.Control).empty()) {
      EXPECT_EQ(Window(row.Class).Caption(), row.Caption) << what;
      continue;
    }
    // The base class ui::TControl is enough, since caption, hint, enabled and visible are read
    // through it, and one table can then mix all kinds of control.
    auto* control = Control<ui::TControl>(row.Class, row.Control);
    if (!control) continue;
    // Rows for edits, grids and the filter and print buttons give no caption, and for them this
    // comparison is left out while the hint is still checked.
    if (!String(row.Caption).empty()) {
      EXPECT_EQ(control->Caption(), row.Caption) << what;
    }
    EXPECT_EQ(control->Hint(), row.Hint) << what;
    // Holds for each control listed, so one that starts disabled or hidden cannot simply be added
    // to the table.
    EXPECT_TRUE(control->Enabled() && control->Visible()) << what;
  }
}

// Takes each entry apart into label, field and read-only state, and works out the control's name
// from its place in the row. For TForm11, "Producer=PRODUCER*" becomes DBEdit1 with field
// PRODUCER, read-only; "Nemzetiség=NEMZ" becomes DBEdit2, editable; the last entry becomes
// DBMemo1.
TEST_F(FamilyWindowTable, EditsShowTheirFieldsUnderTheirLabels) {
  for (const TEditsRow& row : kEdits) {
    // Starts again for each window, because the DBEdit numbers do.
    int edit = 0;
    for (const String& spec : Split(row.Edits)) {
      const size_t eq = spec.find(u'=');
      const String label = spec.substr(0, eq);
      String field = spec.substr(eq + 1);
      const bool memo = field.ends_with(u" memo");
      // A memo has no star in the table, so its state comes from the class: editable in TForm11,
      // read-only elsewhere, which here means TForm13. Another window with an editable memo needs
      // this condition extended as well as a row.
      const bool readOnly = memo ? String(row.Class) != u"TForm11" : field.ends_with(u"*");
      // Cuts off the markers at the first space or star: "SZEV*" gives "SZEV" and "ELETRAJZ memo"
      // gives "ELETRAJZ". With neither present, find_first_of returns npos and the whole name
      // stays. The memo and read-only tests above need the markers, so this has to come after
      // them.
      field = field.substr(0, field.find_first_of(u" *"));
      // The counter moves on just for edits, as the other branch is not evaluated for a memo. It
      // also moves before the control is looked up, so a missing DBEdit3 does not shift the names
      // tried after it.
      const String name = memo ? String(u"DBMemo1") : u"DBEdit" + rtl::IntToStr(++edit);
      const std::string what = rtl::ToUtf8(row.Class) + "." + rtl::ToUtf8(name);
      auto* control = Control<ui::TCustomEdit>(row.Class, name);
      if (!control) continue;
      EXPECT_EQ(LabelBeside(Window(row.Class), *control), label) << what;
      EXPECT_EQ(control->ReadOnly(), readOnly) << what;
      // The edit and the memo are fetched through their common base, but DataField is read from
      // the data-aware types, so each is tried in turn and one of the two casts applies.
      if (auto* db = dynamic_cast<ui::TDBEdit*>(control)) {
        EXPECT_EQ(db->DataField(), field) << what;
      }
      if (auto* db = dynamic_cast<ui::TDBMemo*>(control)) {
        EXPECT_EQ(db->DataField(), field) << what;
      }
    }
  }
  (void)kPerson;
}

// Turns each real column back into the table's notation and compares the texts, so a single
// mismatch message shows field, title, width and centring side by side.
TEST_F(FamilyWindowTable, GridColumnsWithTitlesWidthsAndCentring) {
  for (const TGridRow& row : kGrids) {
    auto* grid = Control<ui::TDBGrid>(row.Class, row.Grid);
    if (!grid) continue;
    const std::vector<String> specs = Split(row.Columns);
    // An assertion and not an expectation, because the loop below uses one index for both lists
    // and would run past the end of the shorter. It ends the whole test, so the grids in later
    // rows are not checked in that run.
    ASSERT_EQ(grid->Columns().size(), specs.size()) << rtl::ToUtf8(row.Class);
    EXPECT_TRUE(grid->ReadOnly) << rtl::ToUtf8(row.Class);
    // The options are a set of bits: these grids must show the row indicator and must not have
    // editing switched on, in addition to being read-only as a whole.
    EXPECT_FALSE(grid->Options & ui::DBGridOption(ui::dgEditing));
    EXPECT_TRUE(grid->Options & ui::DBGridOption(ui::dgIndicator)) << rtl::ToUtf8(row.Class);
    for (size_t i = 0; i < specs.size(); ++i) {
      const ui::TColumn& c = grid->Columns()[i];
      // Built in the order of the notation: field, title, width, then centring. A column SZEV
      // titled "Született", 75 wide and centred, becomes "SZEV Született 75 c". For "MENNY
      // Mennyiség * c" the entry itself contains " * ", so a star is written instead of the real
      // width.
      String shown = c.FieldName + u" " + c.Title;
      // "*": a width the window chooses.
      shown += specs[i].find(u" * ") != String::npos || specs[i].ends_with(u" *") ? String(u" *")
                                                                                  : u" " + rtl::IntToStr(c.Width);
      // Works both ways: a centred column without "c" in its entry fails, and so does an entry
      // with "c" whose column is aligned otherwise.
      if (c.Alignment == data::taCenter) shown += u" c";
      EXPECT_EQ(shown, specs[i]) << rtl::ToUtf8(row.Class) << " " << i;
    }
  }
}

// Checks the state of each item on the way and the list of captions as a whole at the end. In the
// menu of TForm94, items 0, 2, 4 and 5 must be ticked, while 1 and 3 are separators and must not
// be.
TEST_F(FamilyWindowTable, ColumnMenusStartTicked) {
  for (const TMenuRow& row : kMenus) {
    auto* menu = Control<ui::TPopupMenu>(row.Class, row.Menu);
    if (!menu) continue;
    std::vector<String> captions;
    for (int i = 0; i < menu->Items()->Count(); ++i) {
      ui::TMenuItem* item = menu->Items()->Items(i);
      captions.push_back(item->Caption());
      // The expected tick comes from the item's own kind, not from the table. A separator that is
      // ticked fails just as an unticked column item does.
      EXPECT_EQ(item->Checked(), !item->IsLine()) << rtl::ToUtf8(row.Class) << " " << i;
      EXPECT_EQ(item->AutoCheck, !item->IsLine());
    }
    // Compared after the loop as one list, so an item that is missing, added or out of order shows
    // up here along with its neighbours.
    EXPECT_EQ(captions, Split(row.Items)) << rtl::ToUtf8(row.Class);
  }
}

TEST_F(FamilyWindowTable, FilterDialogsOfferTheirFieldsOperatorsAndConjunctions) {
  for (const TFieldsRow& row : kFilterFields) {
    // The boxes are numbered in threes: field, operator, conjunction. ComboBox1 to ComboBox3 form
    // the first condition, 4 to 6 the second and 7 to 9 the third.
    for (int box = 1; box <= 9; ++box) {
      auto* combo = Control<ui::TComboBox>(row.Class, u"ComboBox" + rtl::IntToStr(box));
      if (!combo) continue;
      std::vector<String> items;
      for (int i = 0; i < combo->Items().Count(); ++i) items.push_back(combo->Items()[i]);
      // The remainder picks the list: 1, 4 and 7 give 1 and take the row's fields; 2, 5 and 8 give
      // 2 and take the six operators; 3, 6 and 9 give 0 and take And, Or, Xor. The ninth box is
      // checked as well, although no condition follows it.
      const String expected = box % 3 == 1 ? String(row.Captions) : box % 3 == 2 ? u"<;>;=;<=;>=;<>" : u"And;Or;Xor";
      EXPECT_EQ(items, Split(expected)) << rtl::ToUtf8(row.Class) << " " << box;
      EXPECT_EQ(combo->Style, ui::csDropDown);
    }
    // The dialog opens with its filter off: RadioButton2, captioned "Kikapcsolva" in the TForm155
    // rows, is the one selected.
    EXPECT_TRUE(Control<ui::TRadioButton>(row.Class, u"RadioButton2")->Checked());
    EXPECT_FALSE(Control<ui::TRadioButton>(row.Class, u"RadioButton1")->Checked());
  }
}

// Builds the expected button set from the row's letters and compares it as a whole, then checks
// the hint texts, which are the same for all these navigators.
TEST_F(FamilyWindowTable, NavigatorsShowTheirButtonsWithHints) {
  // Translates the table's letters. A letter that is not in this list would be ignored without a
  // message, so a new one has to be added here before it is used in a row.
  const std::pair<char16_t, ui::TNavigateBtn> letters[] = {{u'f', ui::nbFirst}, {u'p', ui::nbPrior}, {u'n', ui::nbNext},
                                                           {u'l', ui::nbLast},  {u'd', ui::nbDelete}, {u's', ui::nbPost},
                                                           {u'c', ui::nbCancel}};
  for (const TNavRow& row : kNavigators) {
    auto* nav = Control<ui::TDBNavigator>(row.Class, u"DBNavigator1");
    if (!nav) continue;
    // Starts empty and gains one bit per letter found: "fpnld" ends as first, prior, next, last
    // and delete.
    ui::TNavButtonSet expected = 0;
    for (const auto& [letter, button] : letters)
      if (String(row.Buttons).find(letter) != String::npos) expected |= ui::NavButton(button);
    // Equality of the sets means that a button too many fails just like one too few.
    EXPECT_EQ(nav->VisibleButtons, expected) << rtl::ToUtf8(row.Class);
    // Hints are asked for by button and not by visibility, so the texts for post, cancel and
    // delete must be set even on a navigator that shows only the four moves.
    EXPECT_EQ(nav->ButtonHint(ui::nbFirst), u"Első rekord|Első rekord !");
    EXPECT_EQ(nav->ButtonHint(ui::nbLast), u"Utolsó rekord|Utolsó rekord !");
    EXPECT_EQ(nav->ButtonHint(ui::nbPost), u"Rekord tárolása|Rekord tárolása !");
    EXPECT_EQ(nav->ButtonHint(ui::nbCancel), u"Elvetés|Elvetés !");
    EXPECT_EQ(nav->ButtonHint(ui::nbDelete), u"Rekord törlése|Rekord törlése !");
    // Concerns TForm13 and TForm234, the rows with a "d". There the navigator's own question
    // before a delete must be switched off.
    if (String(row.Buttons).find(u'd') != String::npos) {
      EXPECT_FALSE(nav->ConfirmDelete) << rtl::ToUtf8(row.Class);
    }
  }
}

TEST_F(FamilyWindowTable, EntryLimits) {
  // The same kind of name has the same limit where it is changed and where it is searched: 25 for
  // a producer in TForm12 and TForm73, 40 for a supplier in TForm36 and TForm80. Changing one of a
  // pair calls for a look at the other.
  const std::tuple<const char16_t*, const char16_t*, int> limits[] = {
      {u"TForm12", u"Edit1", 25}, {u"TForm24", u"Edit1", 30},  {u"TForm36", u"Edit1", 40},
      {u"TForm232", u"Edit1", 40}, {u"TForm73", u"Edit1", 25}, {u"TForm80", u"Edit1", 40},
      {u"TForm83", u"Edit1", 35}, {u"TForm85", u"Edit1", 10},  {u"TForm87", u"Edit1", 20},
      {u"TForm239", u"Edit1", 40}, {u"TForm90", u"Edit1", 35}, {u"TForm245", u"Edit1", 40},
      {u"TForm240", u"Edit1", 4},  {u"TForm230", u"Edit1", 40}, {u"TForm230", u"Edit2", 4}};
  for (const auto& [cls, name, max] : limits) {
    // The common base is used because MaxLength() is all that is read, whatever kind of edit the
    // window has.
    auto* edit = Control<ui::TCustomEdit>(cls, name);
    if (edit) {
      EXPECT_EQ(edit->MaxLength(), max) << rtl::ToUtf8(cls);
    }
  }
  auto* kinds = Control<ui::TComboBox>(u"TForm230", u"ComboBox1");
  // Stops the test here if the box is missing, because the pointer is used directly from here on.
  ASSERT_NE(kinds, nullptr);
  std::vector<String> items;
  for (int i = 0; i < kinds->Items().Count(); ++i) items.push_back(kinds->Items()[i]);
  // The six kinds in the order in which the box offers them; the comparison covers wording, number
  // and order.
  EXPECT_EQ(items, (std::vector<String>{u"Kölcsönző", u"Filmáruház", u"Internet áruház", u"Csomagküldő",
                                        u"Utcai árus", u"Egyéb"}));
  // Just enough for the longest item, "Internet áruház", which has 15 characters. A longer kind
  // would need a larger limit too.
  EXPECT_EQ(kinds->MaxLength, 15);
  // Two windows of the search family differ on purpose in this check: TForm79 can be resized,
  // while TForm73 has a fixed single border.
  EXPECT_EQ(Window(u"TForm79").BorderStyle, ui::bsSizeable);
  EXPECT_EQ(Window(u"TForm73").BorderStyle, ui::bsSingle);
}

}  // namespace
}  // namespace masterdata
