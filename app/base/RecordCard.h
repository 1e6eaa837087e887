// RecordCard: the text block that describes one film in a text file: 36 lines of a 17-character
// label ("Cím            : ") and the field's value, the description's lines as a word-wrapping
// box of a given width shows them, and a rule of 99 "-". The disposal run writes one per film it
// flags, the film text export one per exported film; both files are in code page 1250 with CR LF.
#pragma once
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/runtime/RtlString.h"

namespace appbase {
using rtl::String;

// Part of the file format: the label width and the rule that closes a card.
inline constexpr int kCardLabelWidth = 17;
inline constexpr int kCardRuleWidth = 99;

// The card lines of the film record that is current in `film` (a dataset with the film table's
// columns). BAR, AR and ERT are written as whole numbers (an empty one as "0"), every other
// value as the field's text. The description LEIRAS is wrapped at `memoCharsPerLine`
// characters (0: only hard line breaks), its first line beside the label "Leírás", every
// further line behind 17 blanks; an empty description leaves the label alone.
std::vector<String> RecordCardLines(data::TDataSet& film, int memoCharsPerLine);

// The card as file bytes: the lines in code page 1250, each ended by CR LF.
rtl::AnsiString RecordCardText(data::TDataSet& film, int memoCharsPerLine);

}  // namespace appbase
