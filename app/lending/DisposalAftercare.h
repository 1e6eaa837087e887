// DisposalAftercare: the two windows that act on every film flagged by a disposal run (SELEJT
// "Y"): TForm225 deletes them for good, with the lendings the runs closed for them when asked;
// TForm226 takes the flag off again and reopens the latest lending a run closed. While a run
// works, the data module's v_sez lets it delete without asking; afterwards v_sez has the value
// it had before. A run is stored in one transaction: one that fails midway changes nothing. The
// film and lending tables' filters (and the lending index) come back as they were, also after an
// error.
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace lending {
using rtl::String;

// Part of the interface: the set the windows work on.
inline constexpr char16_t SDisposedFilmsFilter[] = u"SELEJT = 'Y'";

// The filter of the lendings of `title` that a disposal run closed.
String ClosedByDisposalFilter(const String& title);

class TAftercareForm : public appbase::TAppForm {
 public:
  ui::TBitBtn* BitBtn2;  // "Indul"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TGroupBox* GroupBox1;
  ui::TCheckBox* CheckBox1;  // with the lendings
  ui::TGroupBox* GroupBox2;
  ui::TLabel* Label1;
  ui::TLabel* Label3;  // films done
  ui::TLabel* Label2;
  ui::TLabel* Label4;  // lendings done
  ui::TLabel* Label5;
  ui::TLabel* Label6;  // percentage
  ui::TProgressBar* ProgressBar1;

  void FormShow(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void CheckBox1Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

 protected:
  struct TTexts {
    const char16_t *Caption, *RunHint, *CheckCaption, *LendingsLabel, *EmptyCaption;
  };
  TAftercareForm(rtl::TComponent* owner, const String& className, const TTexts& texts, bool withdraw);

 private:
  // Works on the film that is current in the flagged set; answers the lendings it changed.
  int DeleteFilm();
  int WithdrawFlag();
  void ShowProgress(int films, int lendings, int total);
  TTexts FTexts;
  bool FWithdraw;
};

class TForm225 : public TAftercareForm {
 public:
  explicit TForm225(rtl::TComponent* owner);
};

class TForm226 : public TAftercareForm {
 public:
  explicit TForm226(rtl::TComponent* owner);
};

}  // namespace lending
