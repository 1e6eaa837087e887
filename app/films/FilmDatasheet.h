// FilmDatasheet: the print of one film's datasheet shared by the film display window and the
// film record view: the film is copied into the print twin Film_tmp, the datasheet layout
// TQuickReport40 is previewed over it in its datasheet state, and the twin is emptied again
// however the preview ends.
#pragma once
#include <functional>

#include "components/DozTable.h"

namespace films {

// Empties Film_tmp, inserts one record, lets `copy` fill it, posts it, previews the datasheet
// and empties Film_tmp again (also when a step raises, whose error passes on).
void PrintDatasheet(const std::function<void(components::TDozTable& twin)>& copy);

}  // namespace films
