// UpkeepWindows: reindex and repair.
#include "app/shell/UpkeepWindows.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "components/DozTable.h"

namespace shell {
using appbase::Place;

// Runs maintenance over the database's tables from two fixed lists, one for rebuilding indexes and
// one for repairing. One form class serves both: TForm247 and TForm248 differ only in what they
// pass to its constructor, and the flag kept there picks the list, the wording and the table call.
// A click on the start button walks the list and writes to the memo. The lists hold table
// components by name and these are looked up during the run, so a renamed component shows up only
// as a failed step, not when compiling.
const std::vector<TUpkeepStep>& ReindexSteps() {
  // The film step rebuilds all 16 film indexes, "SZALL" included, so that every index file of
  // the database is rebuilt.
  static const std::vector<TUpkeepStep> steps = {
      {u"Típus törzs", u"a típus törzs", u"tbl_T_torzs", {u"TIP"}},
      {u"Extra törzs", u"az extra törzs", u"tbl_Extr_torzs", {u"EXTRA"}},
      {u"Hang formátum törzs", u"a hang formátum törzs", u"tbl_Hangf_torzs", {u"HANGF"}},
      {u"Kiadó törzs", u"a kiadó törzs", u"tbl_Kiad_torzs", {u"KIADO"}},
      {u"Kölcsönzés adatok", u"a kölcsönzés adatok", u"tbl_KOA_data", {u"CIM", u"EDT", u"KNK", u"VDAT"}},
      {u"Zeneszerző törzs", u"a zeneszerző törzs", u"tbl_Zenesz_torzs", {u"ZENESZ"}},
      {u"Személy törzs", u"a személy törzs", u"tbl_KOSZ_torzs", {u"NEV"}},
      {u"Média törzs", u"a média törzs", u"tbl_MEDIA_torzs", {u"MEDIA"}},
      {u"Magyar kiadó törzs", u"a magyar kiadó törzs", u"tbl_MKIAD_torzs", {u"MKIADO"}},
      {u"Producer törzs", u"a producer törzs", u"tbl_PROD_torzs", {u"PRODUCER"}},
      {u"Rendező törzs", u"a rendező törzs", u"tbl_RENDEZ_torzs", {u"RENDEZ"}},
      {u"Szereplő törzs", u"a szereplő törzs", u"tbl_Szerepl_torzs", {u"FSZ"}},
      {u"Video formátum törzs", u"a video formátum törzs", u"tbl_Videof_torzs", {u"VIDEOF"}},
      {u"Selejtezési napló", u"a selejtezési napló", u"tbl_S_Naplo", {u"SDAT"}},
      {u"Szállító törzs", u"a szállító törzs", u"tbl_SZALL_torzs", {u"SZALL"}},
      {u"Film adatok", u"a film adatok", u"tbl_F_Data",
       {u"CIM", u"ECIM", u"FELIRA", u"FSZA", u"HANGA", u"HANGF", u"JATEKI", u"KEV", u"KIADO", u"MEDIA", u"MEGT",
        u"MKIADO", u"RENDEZ", u"SZALL", u"VIDEOF", u"ZENE"}},
      {u"Címtár adattábla", u"a címtár adattábla", u"tbl_Cimtar", {u"NEV"}},
      {u"Irányítószám adattábla", u"az irányítószám adattábla", u"tbl_Irsz", {u"IRSZ", u"TELEP"}},
      {u"Számla adattábla", u"a számla adattábla", u"tbl_Szamla", {u"SZLEVSZ", u"RENDSZAM", u"SZLASZ", u"SZALL"}},
      {u"Számla tétel adattábla", u"a számla tétel adattábla", u"tbl_Szamla_tet",
       {u"MEGNEV", u"CIKKSZ", u"TETSZ", u"SZALL", u"SZLASZ"}},
      {u"Számla tétel 2 adattábla", u"a számla tétel 2 adattábla", u"tbl_Szamla_tet_ftars", {u"TFILM", u"TETSZ"}},
      {u"Segéd adattábla 1", u"a segéd adattábla 1", u"tbl_STAT_tmp", {u"SZOV"}},
  };
  return steps;
}

// The index lists stay empty because a repair calls RepairTable on the table as a whole and does
// not read them. The entries run in the order given here, which is also the order of the lines in
// the memo.
const std::vector<TUpkeepStep>& RepairSteps() {
  static const std::vector<TUpkeepStep> steps = {
      {u"Típus törzs", u"a típus törzs", u"tbl_T_torzs", {}},
      {u"Extra törzs", u"az extra törzs", u"tbl_Extr_torzs", {}},
      {u"Hang formátum törzs", u"a hang formátum törzs", u"tbl_Hangf_torzs", {}},
      {u"Kiadó törzs", u"a kiadó törzs", u"tbl_Kiad_torzs", {}},
      {u"Szállító törzs", u"a szállító törzs", u"tbl_SZALL_torzs", {}},
      {u"Film adattábla", u"a film adattábla", u"tbl_F_Data", {}},
      {u"Kölcsönzés adattábla", u"a kölcsönzés adattábla", u"tbl_KOA_data", {}},
      {u"Címtár adattábla", u"a címtár adattábla", u"tbl_Cimtar", {}},
      {u"Irányítószám adattábla", u"az irányítószám adattábla", u"tbl_Irsz", {}},
      {u"Számla adattábla", u"a számla adattábla", u"tbl_Szamla", {}},
      {u"Számla tétel adattábla", u"a számla tétel adattábla", u"tbl_Szamla_tet", {}},
      {u"Számla tétel 2 adattábla", u"a számla tétel 2 adattábla", u"tbl_Szamla_tet_ftars", {}},
      {u"Zeneszerző törzs", u"a zeneszerző törzs", u"tbl_Zenesz_torzs", {}},
      {u"Személy törzs", u"a személy törzs", u"tbl_KOSZ_torzs", {}},
      {u"Média törzs", u"a média törzs", u"tbl_MEDIA_torzs", {}},
      {u"Magyar kiadó törzs", u"a magyar kiadó törzs", u"tbl_MKIAD_torzs", {}},
      {u"Producer törzs", u"a producer törzs", u"tbl_PROD_torzs", {}},
      {u"Rendező törzs", u"a rendező törzs", u"tbl_RENDEZ_torzs", {}},
      {u"Szállító törzs", u"a szállító törzs", u"tbl_SZALL_torzs", {}},
      {u"Szereplő törzs", u"a szereplő törzs", u"tbl_Szerepl_torzs", {}},
      {u"Video formátum törzs", u"a video formátum törzs", u"tbl_Videof_torzs", {}},
      {u"Selejtezési napló", u"a selejtezési napló", u"tbl_S_Naplo", {}},
      {u"1. segéd adattábla", u"az 1. segéd adattábla", u"tbl_F_data_tmp", {}},
      {u"2. segéd adattábla", u"a 2. segéd adattábla", u"tbl_Cimtar_tmp", {}},
      {u"3. segéd adattábla", u"a 3. segéd adattábla", u"tbl_Kiad_torzs_tmp", {}},
      {u"4. segéd adattábla", u"a 4. segéd adattábla", u"tbl_Cimtar_tmp", {}},
      {u"5. segéd adattábla", u"az 5. segéd adattábla", u"tbl_STAT_tmp", {}},
      {u"6. segéd adattábla", u"a 6. segéd adattábla", u"tbl_SZALL_tmp", {}},
      {u"7. segéd adattábla", u"a 7. segéd adattábla", u"tbl_Szamla_tet_tmp", {}},
      {u"8. segéd adattábla", u"a 8. segéd adattábla", u"tbl_Szamla_tet_ftars_tmp", {}},
      {u"9. segéd adattábla", u"a 9. segéd adattábla", u"tbl_Zenesz_torzs_tmp", {}},
      {u"10. segéd adattábla", u"a 10. segéd adattábla", u"tbl_Szerepl_torzs_tmp", {}},
      {u"11. segéd adattábla", u"a 11. segéd adattábla", u"tbl_KOA_data_tmp", {}},
      {u"12. segéd adattábla", u"a 12. segéd adattábla", u"tbl_KOSZ_torzs_tmp", {}},
      {u"13. segéd adattábla", u"a 13. segéd adattábla", u"tbl_MKIAD_torzs_tmp", {}},
      {u"14. segéd adattábla", u"a 14. segéd adattábla", u"tbl_PROD_torzs_tmp", {}},
      {u"15. segéd adattábla", u"a 15. segéd adattábla", u"tbl_RENDEZ_torzs_tmp", {}},
  };
  return steps;
}

TUpkeepForm::TUpkeepForm(rtl::TComponent* owner, const String& className, const String& caption, bool repair)
    : TAppForm(owner, className), FRepair(repair) {
  // Caption and flag come from the derived class; the rest of the layout is the same for both
  // windows.
  SetCaption(caption);
  BorderStyle = ui::bsDialog;
  Position = ui::poScreenCenter;
  SetClientWidth(457);
  SetClientHeight(389);
  Label1 = new ui::TLabel(this);
  Place(Label1, this, u"Label1", 12, 14, 110, 16);
  Label1->SetCaption(u"Adattáblák száma");
  Label2 = new ui::TLabel(this);
  Place(Label2, this, u"Label2", 126, 14, 40, 16);
  Label2->SetCaption(u"35");
  Memo1 = new ui::TMemo(this);
  // The memo ends at 12 + 433 = 445 across, where the right-hand button ends too (345 + 100),
  // which leaves the same margin of 12 on both sides of the 457 wide window.
  Place(Memo1, this, u"Memo1", 12, 40, 433, 300);
  Memo1->SetReadOnly(true);
  // Without wrapping, each message keeps to one line of the memo, however long it is.
  Memo1->WordWrap = false;
  Memo1->ScrollBars = ui::ssVertical;
  BitBtn2 = appbase::MakeBitBtn(this, this, u"BitBtn2", u"Indul", u"Újraindexelési eljárás elindítása !", 12, 352, 100);
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 345, 352, 100);
  // The handlers capture this form, which also owns the buttons they are attached to, so the
  // pointer holds as long as the buttons do.
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
}

// The window is created once at the program's start and can be shown again, so each showing has to
// clear the last run's report and free the start button.
void TUpkeepForm::FormShow(rtl::TComponent*) {
  Label2->SetCaption(u"35");
  BitBtn2->SetEnabled(true);
  Memo1->Lines().Clear();
}

void TUpkeepForm::BitBtn2Click(rtl::TComponent*) {
  // The button stays off after the run as well, which allows one run per showing; FormShow turns
  // it on again.
  BitBtn2->SetEnabled(false);
  // The leading space joins it to the step's name: "Típus törzs" becomes "Típus törzs
  // helyreállítása..." in a repair.
  const String doing = FRepair ? u" helyreállítása" : u" újraindexelése";
  int errors = 0;
  // Both functions answer a reference to a list that lives until the program ends, so nothing is
  // copied here.
  for (const TUpkeepStep& step : FRepair ? RepairSteps() : ReindexSteps()) {
    Memo1->Lines().Add(step.Name + doing + u"...");
    // The try block stands inside the loop, so a failing table costs only its own step and the
    // next one still runs.
    try {
      // The cast gives null both for a name that is not found and for a component of another type;
      // the throw below turns either into an ordinary failed step.
      auto* table = dynamic_cast<components::TDozTable*>(appbase::DataModule2->FindComponent(step.Table));
      if (!table) throw rtl::EInvalidOperation(u"No table component " + String(step.Table));
      // The indexes are rebuilt one after another, and the first failure leaves out the rest of
      // that table. If the third film index, FELIRA, fails, the thirteen after it are not tried,
      // and the step counts as one error.
      if (FRepair)
        table->RepairTable();
      else
        for (const char16_t* index : step.Indexes) table->UpdateIndex(index);
      // Reached only when every call for the table has returned without an exception.
      Memo1->Lines().Add(step.Name + doing + u" rendben megtörtént.");
    } catch (const std::exception&) {
      // Uses the name's other form, with its article, because it stands in mid-sentence: "Hiba
      // történt a típus törzs újraindexelése közben !". The exception's own text is not shown.
      Memo1->Lines().Add(u"Hiba történt " + String(step.ErrorForm) + doing + u" közben !");
      ++errors;
    }
  }
  Memo1->Lines().Add(u"");
  Memo1->Lines().Add(u"");
  // Counts failed steps, not failed indexes. The reindex has 22 steps with two lines each, so with
  // these three closing lines its report is 47 lines long.
  Memo1->Lines().Add(u"Fellépett hibák száma: " + rtl::FromUtf8(std::to_string(errors)));
}

// The false selects ReindexSteps and the UpdateIndex calls.
TForm247::TForm247(rtl::TComponent* owner)
    : TUpkeepForm(owner, u"TForm247", u"Adatállományok újraindexelése:", false) {}

// The true selects RepairSteps and the RepairTable calls.
TForm248::TForm248(rtl::TComponent* owner)
    : TUpkeepForm(owner, u"TForm248", u"Adatállományok helyreállítása:", true) {}

}  // namespace shell
