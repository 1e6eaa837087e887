// DisposalLog: the disposal log window TForm227 over S_Naplo (one row per disposal run: its
// day, criteria, card file, count and sums), with a search by run day, the print of the log
// TQuickReport228 and the date filter dialog TForm229. The filter set in the dialog stays on
// the table after both windows close.
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

namespace lending {
using rtl::String;

// The log's date filter: the run days from `start` to `end`, compared as text. No blank stands
// between the start's closing quote and "AND" (the table's condition syntax takes it so).
String LogDateFilter(const String& start, const String& end);

class TForm227 : public appbase::TAppForm {
 public:
  explicit TForm227(rtl::TComponent* owner);
  ui::TEdit* Edit1;  // search by run day
  ui::TSpeedButton* SpeedButton2;  // filter
  ui::TSpeedButton* SpeedButton1;  // print
  ui::TLabel* Label1;
  ui::TLabel* Label2;  // the count of rows
  ui::TBitBtn* BitBtn1;
  ui::TDBGrid* DBGrid1;

  void FormShow(rtl::TComponent* sender);
  void Edit1Change(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
};

class TForm229 : public appbase::TAppForm {
 public:
  explicit TForm229(rtl::TComponent* owner);
  ui::TLabel* Label1;  // "Szűrés"
  ui::TLabel* Label2;  // the filter's state
  ui::TBitBtn* BitBtn2;  // "Beállít"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TGroupBox* GroupBox1;
  ui::TEdit* Edit1;  // start day
  ui::TEdit* Edit2;  // end day
  ui::TGroupBox* GroupBox2;
  ui::TRadioButton* RadioButton1;  // "Bekapcsolva"
  ui::TRadioButton* RadioButton2;  // "Kikapcsolva"

  void FormShow(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
};

}  // namespace lending
