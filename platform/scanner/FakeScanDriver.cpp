/*
 * Plays back scripted scanner results without a device. Each call is logged before its outcome is
 * decided, so refused calls appear in the record too. A successful Open sets the flag that Acquire
 * requires, and Close clears it.
 */
#include "platform/scanner/FakeScanDriver.h"

#include "platform/ui/BmpCodec.h"

namespace scanner {

bool TFakeScanDriver::Start() {
  Calls.push_back("Start");
  return Available;
}

int TFakeScanDriver::Open(int index) {
  Calls.push_back("Open " + std::to_string(index));
  FOpen = OpenStatus == kScanGood && index >= 0 && index < static_cast<int>(Names.size());
  // A scripted error wins over a bad index; with a good OpenStatus, index 1 of a single name
  // answers kScanInvalid.
  return FOpen ? kScanGood : (OpenStatus != kScanGood ? OpenStatus : kScanInvalid);
}

void TFakeScanDriver::Close() {
  Calls.push_back("Close");
  FOpen = false;
}

TScanResult TFakeScanDriver::Acquire() {
  Calls.push_back("Acquire");
  TScanResult r;
  if (!FOpen) {
    r.Status = kScanInvalid;
    r.Error = u"Invalid argument";
    return r;
  }
  if (Status != kScanGood) {
    r.Status = Status;
    r.Error = Error;
    return r;
  }
  if (!Picture.Empty()) {
    // Delivers a copy, so the scripted picture serves later acquisitions as well.
    r.Picture = std::make_unique<ui::TBitmap>(Picture);
    return r;
  }
  // Widened before multiplying, so large scripted sizes cannot overflow int.
  if (PictureWidth < 0 || PictureHeight < 0 || int64_t{PictureWidth} * PictureHeight > ui::kBmpMaxPixels)
    return PictureTooLarge(PictureWidth, PictureHeight);
  r.Picture = std::make_unique<ui::TBitmap>(PictureWidth, PictureHeight);
  ui::TCanvas& canvas = r.Picture->Canvas();
  canvas.Brush.Color = PictureColor;
  canvas.FillRect(ui::Rect(0, 0, PictureWidth, PictureHeight));
  return r;
}

}  // namespace scanner
