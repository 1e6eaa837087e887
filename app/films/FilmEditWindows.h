// FilmEditWindows: the windows that change stored films in place. TForm45 browses the films
// with data-aware controls and checks the shown texts before every navigator action, vetoing a
// refused post through its flag `v_hiba`, which the data module's before-post rule reads.
// TForm46 gives the current film a new, unique title. TForm47 shows the films read-only and
// deletes the shown one, refusing a lent film through its flag `v_kve`.
#pragma once
#include "app/base/ClassRegistry.h"
#include "app/films/FilmDataControls.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"

namespace films {

// Captions and messages (part of the interface).
inline constexpr char16_t SFilmModifyCaption[] = u" Film adatok módosítása:";
inline constexpr char16_t SModifyErrorCaption[] = u"Módosítási hiba:";
inline constexpr char16_t SNewTitleCaption[] = u" Film címének módosítása:";
inline constexpr char16_t STitleMissing[] = u"Cím megadása kötelező !!!";
inline constexpr char16_t STitleSearchCaption[] = u"Cím adat módosítás:";
inline constexpr char16_t SFilmDeleteCaption[] = u" Film adatok törlése:";
inline constexpr char16_t SLentFilm[] = u"Kölcsönzött film nem törölhető (előbb zárja le a kölcsönzést) !!!";
inline constexpr char16_t SDeleteErrorCaption[] = u"Törlési hiba:";
inline constexpr char16_t SCountCaption[] = u"Tárolt rekordok száma";

// The checks of the modify window over the texts its controls show: the first failing check's
// message, or empty when all pass. Prices (BAR, AR, ERT), condition (ALL), running time
// (JATEKI), storage date (TARDAT: positions 1 to 10 digits or ".", 5 and 8 ".").
String FilmModifyCheck(const String& purchasePrice, const String& price, const String& value,
                       const String& condition, const String& runningTime, const String& storageDate);

class TForm45 : public appbase::TAppForm {
 public:
  explicit TForm45(rtl::TComponent* owner);

  // True when the last check refused the film; the film table's before-post rule aborts the
  // post and clears it.
  bool v_hiba = false;
  bool* Flag(std::u16string_view name) override { return name == u"v_hiba" ? &v_hiba : nullptr; }

  ui::TPanel* Panel1;
  ui::TDBNavigator* DBNavigator1;
  ui::TSpeedButton* SpeedButton1;  // "F": the new-title window
  ui::TLabel* Label1;              // "Tárolt rekordok száma"
  ui::TLabel* Label2;              // the count
  ui::TBitBtn* BitBtn2;            // "Törzsadat felvétel"
  ui::TBitBtn* BitBtn1;            // "Befejezés"
  TFilmDataControls Data;
  ui::TDBImage* DBImage1;
  ui::TPopupMenu* PopupMenu1;
  ui::TMenuItem *Betltsfjlbl1, *Beolvassszkennerrl1, *N1, *rls1, *N2, *Igaztskzpre1, *Kitlts1;
  ui::TOpenPictureDialog* OpenPictureDialog1;
  // The text control bound to `field`.
  ui::TWinControl* Control(const String& field) const { return Data.ForField(field); }

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void DBNavigator1BeforeAction(rtl::TComponent* sender, ui::TNavigateBtn button);
  void SpeedButton1Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
  void Betltsfjlbl1Click(rtl::TComponent* sender);
  void Beolvassszkennerrl1Click(rtl::TComponent* sender);
  void rls1Click(rtl::TComponent* sender);

 private:
  String ShownText(const char16_t* field) const;
  String FIndexName;
};

class TForm46 : public appbase::TAppForm {
 public:
  explicit TForm46(rtl::TComponent* owner);
  ui::TLabel* Label1;   // "Cím"
  ui::TEdit* Edit1;     // the new title
  ui::TBitBtn* BitBtn2;  // "Beállít"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
  // The title the reset puts back: the film's when shown, the new one after a rename.
  const String& CurrentTitle() const { return FTitle; }

 private:
  String FTitle;
};

class TForm47 : public appbase::TAppForm {
 public:
  explicit TForm47(rtl::TComponent* owner);

  // True when this window refused the delete of a lent film; the film table's before-delete
  // rule aborts the delete without asking and clears it.
  bool v_kve = false;
  bool* Flag(std::u16string_view name) override { return name == u"v_kve" ? &v_kve : nullptr; }

  ui::TPanel* Panel1;
  ui::TDBNavigator* DBNavigator1;
  ui::TLabel* Label1;  // "Tárolt rekordok száma"
  ui::TLabel* Label2;  // the count, also written by the data module after a delete
  ui::TBitBtn* BitBtn1;
  TFilmDataControls Data;
  ui::TDBImage* DBImage1;
  ui::TPopupMenu* PopupMenu1;
  ui::TMenuItem *Igaztskzpre1, *Kitlts1;

  void FormShow(rtl::TComponent* sender);
  void DBNavigator1BeforeAction(rtl::TComponent* sender, ui::TNavigateBtn button);
  void BitBtn1Click(rtl::TComponent* sender);
};

}  // namespace films
