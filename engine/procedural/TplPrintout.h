// TplPrintout: the page layout of a procedural-language job's output. A job's bands add text
// fields and line breaks; the print-out lays them out line by line on pages (breaking text at
// blanks and hyphens, keeping the footer area free) and tells the job printer when a page is
// full. It draws nothing itself: five host callbacks print a string at a position, measure a
// string, start a new page, tell the sheet size and select a font. Positions and sizes are
// integers in whatever unit the callbacks use.
//
// Owned by the session's interpreter; while a job prints it is also the process-wide current
// print-out that the library's page and line numbers and margin commands use.
//
// Bounded by design: a band whose output ends without a line break is completed by EndBand
// (its last line is finished, not printed again and again), and a component that does not fit
// even on an empty page raises EDozEngine instead of asking for new pages without end.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozCommon.h"

namespace doz {

// ---- host callbacks
using TTplPrintStringProc = std::function<void(int32_t X, int32_t Y, const String& Str)>;
// Width and height of Count characters of Str from position Start (1-based).
using TTplMeasureStringProc =
    std::function<void(const String& Str, int32_t Start, int32_t Count, int32_t& W, int32_t& H)>;
using TTplNewPageProc = std::function<void()>;
using TTplGetSheetSizeProc = std::function<void(int32_t& SheetWidth, int32_t& SheetHeight)>;
using TTplSetFont =
    std::function<void(const String& FaceName, int16_t Size, bool Bold, bool Italic, bool Underline)>;

// Justification of a text field; its ordinals are the word operand of tpcOutText.
enum TTplJustification : uint8_t { tjuDefault, tjuLeft, tjuCenter, tjuRight, tjuTab };
enum TTplOutputComponentState : uint8_t { ocsNew, ocsStarted, ocsFinished };

class TTplFont {
 public:
  TTplFont(const String& Name, const String& FaceName, int16_t Size, bool Bold, bool Italic, bool Underline)
      : FName(Name), FFaceName(FaceName), FSize(Size), FBold(Bold), FItalic(Italic), FUnderline(Underline) {}
  String FName;      // the name the program uses
  String FFaceName;
  int16_t FSize;
  bool FBold, FItalic, FUnderline;
};

class TTplPrintout;

class TTplPrintComponent {
 public:
  explicit TTplPrintComponent(TTplPrintout& Owner) : FOwner(Owner) {}
  virtual ~TTplPrintComponent() = default;
  // Prints what fits from the current position; the state tells how far it got.
  virtual bool Print() = 0;
  TTplOutputComponentState State() const { return FState; }

 protected:
  TTplPrintout& FOwner;
  int32_t FLeft = 0, FTop = 0;  // where the component started on the current page
  TTplOutputComponentState FState = ocsNew;
};

class TTplTextComponent : public TTplPrintComponent {
 public:
  TTplTextComponent(TTplPrintout& Owner, const String& Text, TTplJustification Justification, int32_t Width,
                    int32_t Height, int32_t Indent);
  bool Print() override;
  const String& Text() const { return FText; }

 private:
  // The span of one line from FPos that fits into Width: its length, the position after it
  // (where the next line starts) and its measured size.
  void FitLine(int32_t Width, int32_t& Length, int32_t& Next, int32_t& W, int32_t& H);

  String FText;
  TTplJustification FJustification;
  int32_t FWidth, FHeight, FIndent;
  int32_t FPos = 1;  // the next character to print, 1-based
};

class TTplLineBreakComponent : public TTplPrintComponent {
 public:
  using TTplPrintComponent::TTplPrintComponent;
  bool Print() override;
};

class TTplPrintout {
 public:
  TTplPrintout();
  ~TTplPrintout();
  TTplPrintout(const TTplPrintout&) = delete;
  TTplPrintout& operator=(const TTplPrintout&) = delete;

  // ---- callbacks (set by the interpreter before a job prints)
  TTplPrintStringProc FOnPrintString;
  TTplMeasureStringProc FOnMeasureString;
  TTplNewPageProc FOnNewPage;
  TTplSetFont FOnSetFont;
  TTplGetSheetSizeProc FOnGetSheetSize;

  // ---- document and pages
  // Margins 0, page 1 started (the sheet size asked), line 1; the component list emptied.
  void StartDocument();
  void EndDocument();
  // FOnNewPage, then the next page starts.
  void NewPage();

  // ---- margins: the left and top ones carry the current position along (see the unit)
  void SetLeftMargin(int32_t Value);
  void SetTopMargin(int32_t Value);
  void SetRightMargin(int32_t Value) { FRightMargin = Value; }
  void SetBottomMargin(int32_t Value) { FBottomMargin = Value; }

  // ---- bands
  void StartBand();
  // Prints the band's components; false when the page is full (what did not fit stays pending
  // for the next page). A band that ends inside a line has that line completed. Raises
  // EDozEngine 52 when a component does not fit even on an empty page.
  bool EndBand();

  // ---- measuring and footer
  void StartMeasuring();
  void EndMeasuring();
  void StartFooter();
  void EndFooter();
  // How far the output went down the page from the top margin.
  int32_t GetCurrentPageHeight() const { return FCurrentY - FTopMargin; }
  void SetFooterHeight(int32_t Value) { FFooterHeight = Value; }

  // ---- fonts (a font of the same name is replaced)
  void AddFont(std::unique_ptr<TTplFont> Font);
  // Compared without regard to case and accents; null when none.
  TTplFont* FindFont(const String& Name) const;
  // Raises EDozEngine 50 for a font never defined.
  void SetFont(const String& Name);

  // ---- components
  void AddTextComponent(const String& Str, TTplJustification Justification, int32_t Width, int32_t Height,
                        int32_t Indent);
  void AddLineBreakComponent();
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TTplPrintComponent* GetComponent(int32_t Index) const { return FComponents[Index].get(); }
  TTplFont* GetFont(int32_t Index) const { return FFonts[Index].get(); }

  // ---- position, for the components and the library
  int32_t CurrentPageNo() const { return FCurrentPageNo; }
  int32_t CurrentLineNo() const { return FCurrentLineNo; }
  int32_t CurrentX() const { return FCurrentX; }
  int32_t CurrentY() const { return FCurrentY; }
  int32_t LeftMargin() const { return FLeftMargin; }
  int32_t TopMargin() const { return FTopMargin; }
  int32_t PrintableWidth() const { return FSheetWidth - FLeftMargin - FRightMargin; }
  int32_t PrintableHeight() const { return FSheetHeight - FTopMargin - FBottomMargin; }
  int32_t FooterHeight() const { return FFooterHeight; }
  // Lines of text printed (or measured) since the print-out was made: the job printer's measure
  // of progress.
  int32_t PrintedLines() const { return FPrintedLines; }

 private:
  friend class TTplTextComponent;
  friend class TTplLineBreakComponent;
  void PageStart();
  void LineFeed();
  bool PrintPass();
  void Measure(const String& Str, int32_t Start, int32_t Count, int32_t& W, int32_t& H) const;

  std::vector<std::unique_ptr<TTplFont>> FFonts;
  std::vector<std::unique_ptr<TTplPrintComponent>> FComponents;
  int32_t FFirstActiveComponent = -1;
  int32_t FLeftMargin = 0, FTopMargin = 0, FRightMargin = 0, FBottomMargin = 0, FFooterHeight = 0;
  int32_t FCurrentPageNo = 0, FCurrentLineNo = -1, FCurrentX = -1, FCurrentY = -1, FNewY = 0;
  int32_t FSheetWidth = 0, FSheetHeight = 0;
  int32_t FSaveCurrentPageNo = 0, FSaveCurrentLineNo = 0, FSaveCurrentX = 0, FSaveCurrentY = 0, FSaveNewY = 0;
  int32_t FSaveFooterHeight = 0;
  TTplPrintStringProc FSaveOnPrintString;
  int32_t FPrintedLines = 0;
};

// The print-out of the job that prints now (null outside a job); set by the job printer.
TTplPrintout* CurrentPrintout();
void SetCurrentPrintout(TTplPrintout* Printout);

}  // namespace doz
