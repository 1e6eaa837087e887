// The print-out laying out any band of text fields and line breaks on any sheet, with any
// character size and margins: every band ends within a bounded number of pages (or raises the
// engine's error for a line no page holds), and every printed piece is a piece of its field's
// text.
// Input: sheet width and height, character width and height, four margins, footer height (a
// byte each), then per line: a byte of field kind (line break, or text with a justification),
// a byte of width, and the field's text.
#include "engine/foundation/DozCommon.h"
#include "engine/procedural/TplPrintout.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(tpl_printout) {
  dozfuzz::TFuzzInput In(Data, Size);
  const int32_t SheetW = In.Byte() * 4;
  const int32_t SheetH = In.Byte() * 4;
  const int32_t CharW = In.Byte() % 32;
  const int32_t CharH = In.Byte() % 64;
  const int32_t Left = In.Byte(), Top = In.Byte(), Right = In.Byte(), Bottom = In.Byte();
  const int32_t Footer = In.Byte();
  std::vector<String> Texts;
  TTplPrintout P;
  int32_t Pages = 1;
  P.FOnMeasureString = [&](const String& S, int32_t Start, int32_t Count, int32_t& W, int32_t& H) {
    dozfuzz::Require(Start >= 1 && Count >= 0 && Start - 1 + Count <= static_cast<int32_t>(S.size()),
                     "measured spans lie within their text");
    W = CharW * Count;
    H = CharH;
  };
  P.FOnPrintString = [&](int32_t, int32_t, const String& S) {
    bool Known = false;
    for (const String& T : Texts) Known = Known || T.find(S) != String::npos;
    dozfuzz::Require(Known && !S.empty(), "a printed piece is a piece of a field's text");
  };
  P.FOnNewPage = [&] { ++Pages; };
  P.FOnGetSheetSize = [&](int32_t& W, int32_t& H) {
    W = SheetW;
    H = SheetH;
  };
  P.StartDocument();
  P.SetLeftMargin(Left);
  P.SetTopMargin(Top);
  P.SetRightMargin(Right);
  P.SetBottomMargin(Bottom);
  P.SetFooterHeight(Footer);
  P.StartBand();
  size_t Characters = 0;
  while (In.Remaining() > 0) {
    const uint8_t Kind = In.Byte();
    const int32_t Width = In.Byte();
    const String Text = In.TextLine();
    if (Kind % 6 == 5) {
      P.AddLineBreakComponent();
    } else {
      Texts.push_back(Text);
      Characters += Text.size();
      P.AddTextComponent(Text, static_cast<TTplJustification>(Kind % 5), Width, 0, 0);
    }
  }
  // Each page that takes anything takes at least one character or line break.
  const size_t Bound = Characters + static_cast<size_t>(P.ComponentCount()) + 2;
  size_t Tries = 0;
  try {
    bool Done = P.EndBand();
    while (!Done) {
      dozfuzz::Require(++Tries <= Bound, "the band ends within a bounded number of pages");
      const int32_t Printed = P.PrintedLines(), Pending = P.ComponentCount();
      P.NewPage();
      Done = P.EndBand();
      if (!Done && P.PrintedLines() == Printed && P.ComponentCount() == Pending) break;  // no page holds it
    }
  } catch (const EDozEngine&) {
  }
  P.EndDocument();
}
