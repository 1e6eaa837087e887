// FilmAddWindow: TForm38, the window in which new films are entered one after another. The
// user types into plain entry controls while the film table holds a pending new record; "Tárol"
// checks the entries, copies them into that record, posts it and opens the next one. The
// picture frame takes a picture from a file or from the scanner window.
#pragma once
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/films/ScanTarget.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Mask.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace films {
using rtl::String;

// Captions and messages (part of the interface).
inline constexpr char16_t SFilmAddCaption[] = u" Film adatok felvétele:";
inline constexpr char16_t SStoreErrorCaption[] = u"Tárolási hiba:";
inline constexpr char16_t SFilmSearchErrorCaption[] = u"Film adatok felvétele:";
inline constexpr char16_t STitleRequired[] = u"A film címének megadása kötelező !!!";
inline constexpr char16_t SPricesRequired[] = u"A Besz.-i Ár, az Ár, és az Érték megadása kötelező !!!";
inline constexpr char16_t SConditionRange[] = u"A film állapota csak 0 - 9 közé eső érték lehet !!!";
inline constexpr char16_t SRunningTimeRequired[] = u"A film játékidejének megadása kötelező !!!";
inline constexpr char16_t SBadStorageDate[] = u"Hibás a tárolás dátuma !!!";
inline constexpr char16_t STitleStored[] = u"Már szerepel ilyen című film az adatbázisban !!!";
// The storage date's mask as the untouched box shows it.
inline constexpr char16_t SEmptyDateMask[] = u"    .  .  ";

class TForm38 : public appbase::TAppForm, public TScanTarget {
 public:
  explicit TForm38(rtl::TComponent* owner);
  ~TForm38() override;

  // ---- top bar ----
  ui::TPanel* Panel1;
  ui::TLabel* Label1;  // "Tárolt rekordok száma"
  ui::TLabel* Label2;  // the film table's record count
  ui::TBitBtn* BitBtn2;  // "Tárol"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn4;  // "Törzsadat felvétel"
  ui::TBitBtn* BitBtn1;  // "Befejezés"

  // ---- entry controls (tab order as listed in the field table of the .cpp) ----
  ui::TEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit11, *Edit12,
      *Edit13, *Edit14;
  ui::TDBLookupComboBox *DBLookupComboBox1, *DBLookupComboBox2, *DBLookupComboBox3, *DBLookupComboBox4,
      *DBLookupComboBox5, *DBLookupComboBox6, *DBLookupComboBox7, *DBLookupComboBox8, *DBLookupComboBox9,
      *DBLookupComboBox10, *DBLookupComboBox14, *DBLookupComboBox15, *DBLookupComboBox16,
      *DBLookupComboBox17, *DBLookupComboBox18, *DBLookupComboBox19, *DBLookupComboBox20;
  ui::TMaskEdit *MaskEdit1, *MaskEdit2, *MaskEdit3, *MaskEdit4, *MaskEdit5;
  ui::TComboBox* ComboBox1;
  ui::TMemo* Memo1;
  ui::TDBImage* DBImage1;
  // The labels of the entry controls, in the same order.
  std::vector<ui::TLabel*> FieldLabels;
  // The entry controls in tab order.
  std::vector<ui::TWinControl*> EntryControls;

  // ---- picture frame pop-up ----
  ui::TPopupMenu* PopupMenu1;
  ui::TMenuItem *Betltsfjlbl1, *Beolvassszkennerrl1, *N1, *rls1, *N2, *Igaztskzpre1, *Kitlts1;
  ui::TOpenPictureDialog* OpenPictureDialog1;

  // ---- handlers ----
  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void BitBtn2Click(rtl::TComponent* sender);  // save
  void BitBtn3Click(rtl::TComponent* sender);  // reset
  void BitBtn4Click(rtl::TComponent* sender);  // master-data launcher
  void BitBtn1Click(rtl::TComponent* sender);  // finish
  void Betltsfjlbl1Click(rtl::TComponent* sender);
  void Beolvassszkennerrl1Click(rtl::TComponent* sender);
  void rls1Click(rtl::TComponent* sender);
  void Igaztskzpre1Click(rtl::TComponent* sender);
  void Kitlts1Click(rtl::TComponent* sender);

  // The scanner window's "Tárol": the picture goes into the frame.
  void TakeScannedPicture(const ui::TBitmap& picture) override;

  // The index name the film table had when the window was shown.
  const String& SavedIndexName() const { return FIndexName; }

 private:
  void ClearEntries();
  void ShowCount();
  // The checks of the save in order; false after showing the first failure's message.
  bool EntriesValid();
  // Copies the entries into the pending record (the numbers are converted first, so a bad one
  // raises before anything is copied).
  void CopyEntries();
  String FIndexName;
};

}  // namespace films
