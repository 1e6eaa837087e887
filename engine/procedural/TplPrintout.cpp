// TplPrintout: line and page layout of a job's output over the host's callbacks.
#include "engine/procedural/TplPrintout.h"

#include "engine/foundation/dwLocale.h"

namespace doz {

namespace {

// There is one slot for the whole process, and it does not own the print-out: SetCurrentPrintout
// just stores the pointer, and a later call replaces the earlier one.
TTplPrintout* GCurrentPrintout = nullptr;

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r'; }
// A hyphen is a break but not a blank, so FitLine keeps it at the end of a line while it drops
// blanks there.
bool IsBreak(char16_t C) { return IsBlank(C) || C == u'-'; }

}  // namespace

TTplPrintout* CurrentPrintout() { return GCurrentPrintout; }
void SetCurrentPrintout(TTplPrintout* Printout) { GCurrentPrintout = Printout; }

// ======== components ========

TTplTextComponent::TTplTextComponent(TTplPrintout& Owner, const String& Text, TTplJustification Justification,
                                     int32_t Width, int32_t Height, int32_t Indent)
    : TTplPrintComponent(Owner),
      FText(Text),
      FJustification(Justification == tjuDefault ? tjuLeft : Justification),
      FWidth(Width),
      FHeight(Height),
      FIndent(Indent) {}

// Starts with the whole rest of the text and shortens it break by break until it measures no wider
// than Width. With one unit per character and Width 3, "ab cd" goes from 5 characters to 3 ("ab ")
// and, with the blank dropped, to 2: Length is 2 and Next is 4, past the blank.
void TTplTextComponent::FitLine(int32_t Width, int32_t& Length, int32_t& Next, int32_t& W, int32_t& H) {
  const auto Len = static_cast<int32_t>(FText.size());
  const int32_t P = FPos;
  const auto At = [&](int32_t Count) { return FText[static_cast<size_t>(P + Count - 2)]; };  // last of the span
  int32_t Count = Len - P + 1;
  Next = P + Count;
  FOwner.Measure(FText, P, Count, W, H);
  while (W > Width && Count > 0) {
    if (IsBlank(At(Count))) {
      // The span ends at a blank already: the next line starts after it.
      Next = P + Count;
    } else {
      // Back to the last break character before the span's end (at least one step, so a span
      // ending in a hyphen that still does not fit gets shorter).
      --Count;
      while (Count > 0 && !IsBreak(At(Count))) --Count;
      if (Count == 0) break;
      Next = P + Count;
    }
    while (Count > 0 && IsBlank(At(Count))) --Count;
    if (Count == 0) break;
    FOwner.Measure(FText, P, Count, W, H);
  }
  if (Count == 0) {
    // No break character: as many characters as fit, at least one.
    Count = 1;
    FOwner.Measure(FText, P, 1, W, H);
    // The first character is taken even when it is wider than Width, so Next still moves on and
    // the loop in Print comes to an end. "abcdef" at Width 3 gives Length 3 and Next 4.
    for (int32_t N = 2; P + N - 1 <= Len; ++N) {
      int32_t NW = 0, NH = 0;
      FOwner.Measure(FText, P, N, NW, NH);
      if (NW > Width) break;
      Count = N;
      W = NW;
      H = NH;
    }
    Next = P + Count;
  }
  Length = Count;
}

// Can be called again for the same text: FPos keeps the place reached, and a started field returns
// to its old column FLeft, so it goes on below itself on the next page.
bool TTplTextComponent::Print() {
  TTplPrintout& O = FOwner;
  const int32_t Right = O.FLeftMargin + O.PrintableWidth();
  if (O.FCurrentX >= Right) O.LineFeed();
  if (FState == ocsStarted)
    O.FCurrentX = FLeft;
  else
    FLeft = O.FCurrentX;
  FTop = O.FCurrentY;
  // A width that would pass the right edge is replaced by the room left: with Right 100, FLeft 80
  // and FWidth 30, W is 20.
  const int32_t W = FWidth != 0 && FLeft + FWidth <= Right ? FWidth : Right - FLeft;
  // Without a height of its own the field may reach down to the footer. FTop + H is then an
  // absolute position: sheet 100, margins 10 and 10 and footer 5 give 80 + 10 - 5 = 85.
  const int32_t H = FHeight != 0 ? FHeight : O.PrintableHeight() + O.FTopMargin - O.FFooterHeight - FTop;
  const auto Len = static_cast<int32_t>(FText.size());
  int32_t Y = FTop;
  int32_t LastWidth = 0;
  while (FPos <= Len) {
    int32_t Length = 0, Next = 0, LineW = 0, LineH = 0;
    FitLine(W, Length, Next, LineW, LineH);
    if (FTop + H < Y + LineH) break;
    int32_t X = FLeft;
    if (FJustification == tjuCenter) X = FLeft + (W - LineW) / 2;
    if (FJustification == tjuRight) X = FLeft + W - LineW;
    // A tab field is measured and moves the position like the others, but its text is not sent to
    // the host.
    if (FJustification != tjuTab && O.FOnPrintString)
      O.FOnPrintString(X, Y, FText.substr(static_cast<size_t>(FPos - 1), static_cast<size_t>(Length)));
    ++O.FPrintedLines;
    Y += LineH;
    // FNewY keeps the lowest edge of the fields side by side on this line; LineFeed goes there, so
    // the next line clears the tallest one.
    if (Y > O.FNewY) O.FNewY = Y;
    FPos = Next;
    LastWidth = LineW;
  }
  O.FCurrentX += FWidth != 0 || FJustification != tjuLeft ? W : LastWidth;
  // When not even the first line fitted, the state stays ocsNew, which PrintPass takes as the sign
  // to stop.
  if (FPos > 1 || FText.empty()) {
    if (FHeight == 0)
      FState = FPos > Len ? ocsFinished : ocsStarted;
    else
      FState = FHeight > 0 ? ocsStarted : ocsFinished;
  }
  return FState == ocsFinished;
}

// Feeds a line at each call, finished or not: when PrintPass goes over a pending line again, the
// fields after the break start below it again.
bool TTplLineBreakComponent::Print() {
  FOwner.LineFeed();
  FState = ocsFinished;
  return true;
}

// ======== print-out ========

TTplPrintout::TTplPrintout() = default;
TTplPrintout::~TTplPrintout() {
  // Keeps CurrentPrintout from handing out a pointer to a destroyed print-out.
  if (GCurrentPrintout == this) GCurrentPrintout = nullptr;
}

void TTplPrintout::Measure(const String& Str, int32_t Start, int32_t Count, int32_t& W, int32_t& H) const {
  // Without a measuring callback each text is 0 by 0 and so counts as fitting.
  W = 0;
  H = 0;
  if (FOnMeasureString) FOnMeasureString(Str, Start, Count, W, H);
}

void TTplPrintout::PageStart() {
  ++FCurrentPageNo;
  FCurrentLineNo = 1;
  if (FOnGetSheetSize) FOnGetSheetSize(FSheetWidth, FSheetHeight);
  FCurrentY = FTopMargin;
  // One unit below the top, so that a line feed on an empty line still moves down.
  FNewY = FTopMargin + 1;
  FCurrentX = FLeftMargin;
}

void TTplPrintout::LineFeed() {
  FCurrentY = FNewY;
  FNewY = FCurrentY + 1;
  FCurrentX = FLeftMargin;
  ++FCurrentLineNo;
}

void TTplPrintout::StartDocument() {
  FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 0;
  FCurrentX = FCurrentY = -1;
  FCurrentPageNo = 0;
  FCurrentLineNo = -1;
  // Components a failed job left behind do not belong to this document.
  FComponents.clear();
  FFirstActiveComponent = -1;
  PageStart();
}

void TTplPrintout::EndDocument() {}

void TTplPrintout::NewPage() {
  if (FOnNewPage) FOnNewPage();
  PageStart();
}

void TTplPrintout::SetLeftMargin(int32_t Value) {
  // Tested against the old margin, so before it is replaced. A position at the line's start
  // follows the margin; one further right stays: at X 30 with old margin 0, a new margin of 10
  // leaves X at 30.
  if (FCurrentX == FLeftMargin || FCurrentX < Value) FCurrentX = Value;
  FLeftMargin = Value;
}

void TTplPrintout::SetTopMargin(int32_t Value) {
  if (FCurrentY == FTopMargin || FCurrentY < Value) FCurrentY = Value;
  FTopMargin = Value;
}

void TTplPrintout::StartBand() {
  // A band opened inside another starts behind the components already pending, so its EndBand
  // prints and erases its own ones and leaves the outer band's alone.
  FFirstActiveComponent = FFirstActiveComponent == -1 ? 0 : ComponentCount();
}

// Prints from the first active component on. Once a line is complete and all before it is
// finished, its components are erased, so a later pass does not meet them again. A started field
// does not stop the pass: the fields beside it still print their part on this page.
bool TTplPrintout::PrintPass() {
  int32_t L = FCurrentLineNo;
  bool All = true;
  int32_t I = FFirstActiveComponent;
  while (I < ComponentCount()) {
    TTplPrintComponent* C = GetComponent(I);
    C->Print();
    if (C->State() != ocsFinished) All = false;
    if (C->State() == ocsNew) break;
    ++I;
    if (FCurrentLineNo > L && All) {
      FComponents.erase(FComponents.begin() + FFirstActiveComponent, FComponents.begin() + I);
      I = FFirstActiveComponent;
      L = FCurrentLineNo;
    }
  }
  return All;
}

bool TTplPrintout::EndBand() {
  // Lets EndBand work without a StartBand before it.
  if (FFirstActiveComponent < 0) FFirstActiveComponent = 0;
  bool Result = true;
  while (FFirstActiveComponent < ComponentCount()) {
    Result = PrintPass();
    if (!Result) break;
    // Everything printed but the line did not end: the band's end completes it, rather than
    // printing its finished fields again and again.
    if (FFirstActiveComponent < ComponentCount()) {
      if (FCurrentX != FLeftMargin) LineFeed();
      FComponents.erase(FComponents.begin() + FFirstActiveComponent, FComponents.end());
    }
  }
  // Goes back to the outer band, which starts at 0, or to no band at all. After a full page the
  // index stays, so the next EndBand call takes up the same components.
  if (Result) FFirstActiveComponent = FFirstActiveComponent <= 0 ? -1 : 0;
  return Result;
}

// Layout runs as usual while an empty callback swallows the text. There is one set of saved
// values, so the calls must come in pairs and not be nested: a second start would save the empty
// callback as the real one.
void TTplPrintout::StartMeasuring() {
  FSaveCurrentPageNo = FCurrentPageNo;
  FSaveCurrentLineNo = FCurrentLineNo;
  FSaveCurrentX = FCurrentX;
  FSaveCurrentY = FCurrentY;
  FSaveNewY = FNewY;
  FSaveOnPrintString = FOnPrintString;
  FOnPrintString = [](int32_t, int32_t, const String&) {};
}

void TTplPrintout::EndMeasuring() {
  FCurrentPageNo = FSaveCurrentPageNo;
  FCurrentLineNo = FSaveCurrentLineNo;
  FCurrentX = FSaveCurrentX;
  FCurrentY = FSaveCurrentY;
  FNewY = FSaveNewY;
  FOnPrintString = FSaveOnPrintString;
}

void TTplPrintout::StartFooter() {
  // The top of the reserved area, worked out before the height is set to 0. With the height at 0,
  // text fields may use the area that Print otherwise keeps free, until EndFooter restores it.
  FCurrentY = PrintableHeight() + FTopMargin - FFooterHeight;
  FCurrentX = FLeftMargin;
  FSaveFooterHeight = FFooterHeight;
  FFooterHeight = 0;
}

void TTplPrintout::EndFooter() { FFooterHeight = FSaveFooterHeight; }

namespace {
// Font names compare without regard to case and accents.
bool SameFontName(const String& A, const String& B) {
  return BuiltInCompareW(A.c_str(), B.c_str(), static_cast<int32_t>(A.size()), 0, static_cast<int32_t>(B.size())) == 0;
}
}  // namespace

void TTplPrintout::AddFont(std::unique_ptr<TTplFont> Font) {
  for (auto It = FFonts.begin(); It != FFonts.end(); ++It)
    if (SameFontName((*It)->FName, Font->FName)) {
      // Destroys the old font, so pointers to it from FindFont end here, and the indexes of later
      // fonts move down by one.
      FFonts.erase(It);
      break;
    }
  FFonts.push_back(std::move(Font));
}

TTplFont* TTplPrintout::FindFont(const String& Name) const {
  for (const auto& Font : FFonts)
    if (SameFontName(Font->FName, Name)) return Font.get();
  return nullptr;
}

void TTplPrintout::SetFont(const String& Name) {
  TTplFont* Font = FindFont(Name);
  if (Font == nullptr) throw EDozEngine(50, {Name});
  if (FOnSetFont) FOnSetFont(Font->FFaceName, Font->FSize, Font->FBold, Font->FItalic, Font->FUnderline);
}

void TTplPrintout::AddTextComponent(const String& Str, TTplJustification Justification, int32_t Width,
                                    int32_t Height, int32_t Indent) {
  FComponents.push_back(std::make_unique<TTplTextComponent>(*this, Str, Justification, Width, Height, Indent));
}

void TTplPrintout::AddLineBreakComponent() {
  FComponents.push_back(std::make_unique<TTplLineBreakComponent>(*this));
}

}  // namespace doz
