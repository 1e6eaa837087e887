// AboutBox: TForm3, the about box — product, version and the maker's contact lines, the e-mail
// and web lines opened through the shell, and the machine's values measured on each showing;
// TForm4, the author's picture that a double-click on the author line opens.
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace shell {
using rtl::String;

inline constexpr char16_t SMakerMail[] = u"mailto:info@cinelda.hu";
inline constexpr char16_t SMakerWeb[] = u"http://www.cinelda.hu";
// The system information tool of the platform the program was written for; never present here.
inline constexpr char16_t SMsInfoPath[] = u"C:\\Program Files\\Common Files\\Microsoft Shared\\MSINFO\\Msinfo32.exe";

class TForm3 : public appbase::TAppForm {
 public:
  explicit TForm3(rtl::TComponent* owner);
  ui::TPanel *Panel1, *Panel2;
  ui::TImage* Image1;
  ui::TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label16, *Label17;
  ui::TLabel *Label6, *Label7, *Label8, *Label9, *Label10;
  ui::TLabel *Label11, *Label12, *Label13, *Label14, *Label15;
  ui::TBitBtn *BitBtn1, *BitBtn2;

  void FormShow(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent*) { Close(); }
  void Label5Click(rtl::TComponent* sender);
  void Label17Click(rtl::TComponent* sender);
  void Label2DblClick(rtl::TComponent* sender);
};

class TForm4 : public appbase::TAppForm {
 public:
  explicit TForm4(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TImage* Image1;
  void Panel1Click(rtl::TComponent*) { Close(); }
  void Image1Click(rtl::TComponent*) { Close(); }
};

// The about box's values in their text forms.
String OperatingSystemText();               // "Linux  (6.1.0)"
String PhysicalMemoryText(uint64_t bytes);  // "16 318 440 KB"
String MemoryLoadText(int percent);         // "45 %"
String ProcessorSpeedText(double mhz);      // "2893,45 MHz"
String ProcessorTypeText(int family, int stepping);  // "6  Rev. 10"

}  // namespace shell
