// ScanTarget: what a film window offers the scanner window (TForm900) so that "Tárol" can put
// the edited picture into its picture frame. The scanner window finds the film add window
// (TForm38) and the film modify window (TForm45) by class name and hands the picture to the
// one that is showing and implements this.
#pragma once
#include "platform/ui/Graphics.h"

namespace films {

class TScanTarget {
 public:
  virtual ~TScanTarget() = default;
  // Puts `picture` (already fitted into the frame's box) into the window's picture frame; the
  // modify window puts the film table into edit state first.
  virtual void TakeScannedPicture(const ui::TBitmap& picture) = 0;
};

// The class names of the windows the scanner window hands its picture to, in the order asked.
inline constexpr const char16_t* kScanTargetClasses[] = {u"TForm38", u"TForm45"};

}  // namespace films
