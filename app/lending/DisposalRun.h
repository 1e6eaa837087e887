// DisposalRun: the disposal window TForm223. A run goes through every film of the film table
// and flags (SELEJT "Y") each film not yet flagged that meets one of up to three criteria —
// its value ERT, its condition ALL, the age in days of its open lending — closes that film's
// open lending, writes its record card to a text file when one was chosen, and appends one row
// to the disposal log S_Naplo with the criteria, the file, the count and the sums.
// A run is stored in one transaction with its log row: a run that fails midway changes nothing,
// logs nothing, leaves its card file empty and puts the tables' filters and index back.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "app/base/ClassRegistry.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

namespace lending {
using rtl::String;

// Part of the interface: what Label1 shows while no file is chosen, and the log's EXPALL then.
inline constexpr char16_t SNoCardFile[] = u"Nem készül.";
inline constexpr char16_t SNoCardFileLogged[] = u"Nem készült";
inline constexpr char16_t SDisposalErrorCaption[] = u"Selejtezési hiba::";

class TForm223 : public appbase::TAppForm {
 public:
  explicit TForm223(rtl::TComponent* owner);
  ~TForm223() override;

  ui::TBitBtn* BitBtn2;  // "Indul"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TGroupBox* GroupBox1;  // the criteria
  ui::TCheckBox* CheckBox1;  // value
  ui::TComboBox* ComboBox1;
  ui::TMaskEdit* MaskEdit1;
  ui::TCheckBox* CheckBox2;  // condition
  ui::TComboBox* ComboBox2;
  ui::TComboBox* ComboBox3;
  ui::TCheckBox* CheckBox3;  // open lending
  ui::TComboBox* ComboBox4;
  ui::TMaskEdit* MaskEdit2;
  ui::TGroupBox* GroupBox2;  // the card file
  ui::TSpeedButton* SpeedButton1;
  ui::TLabel* Label1;
  ui::TSaveDialog* SaveDialog1;
  ui::TGroupBox* GroupBox3;  // the progress
  ui::TLabel* Label2;
  ui::TLabel* Label3;  // films flagged so far
  ui::TLabel* Label4;
  ui::TLabel* Label5;  // percentage
  ui::TProgressBar* ProgressBar1;
  ui::TDBMemo* DBMemo1;  // hidden: the width at which the cards wrap the description

  // Today, for the lending's age, the closing date and the log row.
  std::function<rtl::TDateTime()> Clock = [] { return rtl::Now(); };

  void FormShow(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void CheckBoxClick(rtl::TComponent* sender);
  void UpdateRunControls();
  void SpeedButton1Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  class TRun;
  // The first failing check's message, or empty when the criteria are sound.
  String ValidationError() const;
  bool Holds(const String& relation, int64_t value, int64_t bound) const;
  void CloseOpenLending(const String& title, const String& today);
  void WriteDisposalCard();
  std::unique_ptr<rtl::TFileStream> FCardFile;  // open only during a run
};

}  // namespace lending
