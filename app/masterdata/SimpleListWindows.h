// SimpleListWindows: TForm5 to TForm9, the five simple lists (type, extra, media, sound format,
// video format) each kept in an in-place editable grid with the ten-button navigator, and
// TForm39, the master-data launcher whose thirteen buttons open them and the eight registry add
// windows. The list windows are made before the data module, so they bind to its data sources
// when shown.
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace data {
class TDataSource;
}
namespace appbase {
class TDataModule2;
}

namespace masterdata {
using rtl::String;

// One simple list window: its class, caption, data source, the grid's column and whether its
// show handler counts the records (the media list's window has no show handler).
struct TSimpleList {
  const char16_t* ClassName;
  const char16_t* Caption;
  data::TDataSource* appbase::TDataModule2::*Source;
  const char16_t* Field;
  const char16_t* Title;
  bool CountOnShow;
};
extern const TSimpleList kSimpleLists[5];

// The navigator's hints, first to refresh ("short|long").
extern const char16_t* const kNavigatorHints[10];

class TSimpleListWindow : public appbase::TAppForm {
 public:
  TSimpleListWindow(rtl::TComponent* owner, const TSimpleList& list);
  ui::TPanel* Panel1;
  ui::TLabel* Label1;  // "Tárolt rekordok száma"
  ui::TLabel* Label2;  // the record count (the data module writes it too)
  ui::TDBNavigator* DBNavigator1;
  ui::TDBGrid* DBGrid1;
  const TSimpleList& List() const { return FList; }

  // Binds the grid and navigator to the list's data source; counts where the list's window does.
  void FormShow(rtl::TComponent* sender);

 private:
  const TSimpleList& FList;
};

template <int Index>
class TSimpleListOf : public TSimpleListWindow {
 public:
  explicit TSimpleListOf(rtl::TComponent* owner) : TSimpleListWindow(owner, kSimpleLists[Index]) {}
};
using TForm5 = TSimpleListOf<0>;
using TForm6 = TSimpleListOf<1>;
using TForm7 = TSimpleListOf<2>;
using TForm8 = TSimpleListOf<3>;
using TForm9 = TSimpleListOf<4>;

// One launcher button: its caption, hint and the class of the window it opens modally.
struct TLauncherButton {
  const char16_t* Caption;
  const char16_t* Hint;
  const char16_t* Opens;
};
extern const TLauncherButton kLauncherButtons[13];

class TForm39 : public appbase::TAppForm {
 public:
  explicit TForm39(rtl::TComponent* owner);
  ui::TPanel* Panel1;  // top: the close button
  ui::TPanel* Panel2;  // body: the thirteen buttons
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TButton* Buttons[13];  // Button1 .. Button13

  void FormShow(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
  // Button1Click .. Button13Click: shows the button's window modally.
  void ButtonClick(int index);
};

}  // namespace masterdata
