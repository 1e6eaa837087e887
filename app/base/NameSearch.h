// NameSearch: the one duplicate-name search of the entry windows (film titles, the registries'
// and the address book's names): an exact key search for the name, untrimmed, on the table's
// name index. A database error is shown to the user and answered as a failed search, so that
// a window stores nothing it could not check.
#pragma once
#include "components/DozTable.h"

namespace appbase {
using rtl::String;

// The text of the box a failed search shows (part of the interface).
inline constexpr char16_t SSearchFailed[] = u"Hiba történt !!!";

enum class TNameFound { No, Yes, Failed };

// Chooses the index `indexName` on `table` (opening it when closed) and searches it for exactly `name` (one key value).
// Yes leaves the table on the record found. A database error (EDatabaseError) shows
// "Hiba történt !!!" with `errorCaption` and an OK button and answers Failed; any other
// exception passes on.
TNameFound SearchName(components::TDozTable& table, const String& indexName, const String& name,
                      const String& errorCaption);

}  // namespace appbase
