// Dialogs: message boxes, input boxes and the common dialogs (open, save, picture, colour,
// printer set-up). All of them go through the platform's dialog service, which under test is
// scripted: it records each box and gives the scripted answer.
#pragma once
#include <cstdint>

#include "platform/runtime/StringList.h"
#include "platform/ui/Platform.h"

namespace ui {

// A message box with `text`, `caption` and the MB_ buttons and icon of `flags`; answers the
// IDxxx of the button chosen.
int MessageBox(const String& text, const String& caption, unsigned flags);
// A box with `text`, an OK button and the application's title as caption.
void ShowMessage(const String& text);
// An input box: the edited text when accepted, `defaultValue` when cancelled.
String InputBox(const String& caption, const String& prompt, const String& defaultValue);
// An input box: true with the edited `value` when accepted; `value` unchanged when cancelled.
bool InputQuery(const String& caption, const String& prompt, String& value);

class TCommonDialog : public rtl::TComponent {
 public:
  explicit TCommonDialog(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  // Shows the dialog modally; true when the user accepted (the result properties are set).
  bool Execute();
  String Title;
  TNotifyEvent OnShow;
  TNotifyEvent OnClose;
};

enum TOpenOption {
  ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofAllowMultiSelect,
  ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofNoReadOnlyReturn, ofEnableSizing
};

// File dialogs. Filter is "description|pattern|description|pattern..." (a pattern may list
// several masks separated by ";"); FilterIndex is 1-based and kept from one run to the next.
class TOpenDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  String FileName;
  rtl::TStringList Files;  // the chosen files (one unless ofAllowMultiSelect)
  String Filter;
  int FilterIndex = 1;
  String InitialDir;
  String DefaultExt;
  unsigned Options = 1u << ofHideReadOnly | 1u << ofEnableSizing;
  bool HasOption(TOpenOption option) const { return (Options >> option) & 1u; }
  // The (description, pattern) pairs of Filter; a description without pattern is dropped.
  struct FilterItem {
    String Description;
    String Pattern;
  };
  std::vector<FilterItem> FilterItems() const;
  // The patterns of the FilterIndex'th item ("*.bmp;*.jpg" gives two), empty when out of range.
  std::vector<String> CurrentPatterns() const;
  // True when `fileName` matches one of the current filter's masks (case-insensitive).
  bool MatchesFilter(const String& fileName) const;
  // The file name with DefaultExt appended when it has no extension.
  String WithDefaultExt(const String& fileName) const;
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
};

// The picture dialogs; their default filter lists the formats TPicture reads.
class TOpenPictureDialog : public TOpenDialog {
 public:
  explicit TOpenPictureDialog(rtl::TComponent* owner);
};
class TSavePictureDialog : public TSaveDialog {
 public:
  explicit TSavePictureDialog(rtl::TComponent* owner);
};

class TColorDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  int32_t Color = 0;  // a TColor
  rtl::TStringList CustomColors;
};

// Chooses and sets up the printer; the service keeps the choice.
class TPrinterSetupDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  String PrinterName;
  bool Landscape = false;
  int Copies = 1;
};

}  // namespace ui
