// MainMenuTable: every item of the main menu and every toolbar button as one declarative table —
// name, caption, hint, place in the tree, the window class or report it opens, and the table
// whose emptiness refuses it with its message and caption. The main window builds its menu and
// toolbar from these rows; commands with steps of their own (bulk deletions, the filtered
// lists, help, printer set-up, backup log, update, end) are marked special and run by the main
// window's handler of the item's name.
#pragma once
#include <vector>

#include "platform/runtime/RtlString.h"

namespace shell {
using rtl::String;

enum TCommandKind {
  ckSubmenu,     // opens its sub-items
  ckSeparator,   // a line ("-")
  ckOpen,        // shows Target modally
  ckPreview,     // previews the report layout Target
  ckStatistics,  // shows Target modally after making the start-up directory current
  ckSpecial      // the main window's own handler (Name + "Click")
};

struct TMenuRow {
  int Depth = 0;  // 0 for the ten top-level menus
  String Name;    // separators are named "N1", "N2", ... in menu order
  String Caption;
  String Hint;
  TCommandKind Kind = ckSubmenu;
  String Target;  // class of the window or report layout
  // The refusal: when Table (a data-module component) counts 0 records, EmptyMessage shows
  // under RefusalCaption and nothing opens.
  String Table;
  String EmptyMessage;
  String RefusalCaption;
};

// The menu in on-screen order, depth first.
const std::vector<TMenuRow>& MainMenuRows();

// The toolbar left to right. A separator has no name; SameAs names the menu item whose command
// the button runs.
struct TToolRow {
  String Name;
  String Caption;  // the registry buttons' letters
  String Hint;     // short part "|" long part
  String SameAs;
  int Width = 23;  // separators: their width
  bool IsSeparator() const { return Name.empty(); }
};
const std::vector<TToolRow>& ToolBarRows();

// Caption of the statistics commands' refusals.
inline constexpr char16_t SStatisticsRefusal[] = u"Végrehajthatóság:";

}  // namespace shell
