/*
 * Runs a scanner session over an exchangeable driver. Starting fills the source list, opening uses
 * the entry at sourceIndex, and acquiring keeps the picture until the caller takes it. One open
 * flag decides whether closing and acquiring reach the driver. Opening and acquiring leave their
 * outcome in a shared error code and text, while a failed start shows only in its return value.
 */
#include "platform/scanner/Scanner.h"

#include <string>


namespace scanner {

TScanResult PictureTooLarge(int64_t width, int64_t height) {
  TScanResult r;
  r.Status = kScanNoMemory;
  r.Error = rtl::FromUtf8("The scanned picture is too large (" + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels)");
  return r;
}

// ---- TVintaSoftTwain ----

TVintaSoftTwain::TVintaSoftTwain(rtl::TComponent* owner, std::unique_ptr<TScanDriver> driver)
    : rtl::TComponent(owner), FDriver(driver ? std::move(driver) : MakeSaneDriver()) {}

TVintaSoftTwain::~TVintaSoftTwain() {
  BeginDestroy();
  CloseDataSource();
}

void TVintaSoftTwain::SetError(int code, const String& text) {
  FErrorCode = code;
  FErrorString = text;
}

int TVintaSoftTwain::StartDevice() {
  CloseDataSource();
  // Cleared before the start, so a failed one leaves no sources from an earlier run to be opened.
  FSources.clear();
  if (!FDriver->Start()) return 0;
  FSources = FDriver->ProductNames();
  return 1;
}

String TVintaSoftTwain::GetSourceProductName(int index) const {
  if (index < 0 || index >= sourcesCount()) return String();
  return FSources[static_cast<size_t>(index)];
}

void TVintaSoftTwain::CloseDataSource() {
  if (!FSourceOpen) return;
  FDriver->Close();
  FSourceOpen = false;
}

bool TVintaSoftTwain::OpenDataSource() {
  CloseDataSource();
  if (sourceIndex < 0 || sourceIndex >= sourcesCount()) {
    SetError(kScanInvalid, u"No scanner source is selected");
    return false;
  }
  const int status = FDriver->Open(sourceIndex);
  if (status != kScanGood) {
    SetError(status, u"The scanner source could not be opened");
    return false;
  }
  FSourceOpen = true;
  SetError(kScanGood, String());
  return true;
}

bool TVintaSoftTwain::Acquire() {
  TScanResult result;
  if (!FSourceOpen) {
    result.Status = kScanInvalid;
    result.Error = u"No scanner source is open";
  } else {
    result = FDriver->Acquire();
    // A good status without a usable picture is turned into an error, so a delivered image is
    // never null or empty.
    if (result.Status == kScanGood && (!result.Picture || result.Picture->Empty())) {
      result.Status = kScanInvalid;
      result.Error = u"The scanner delivered no picture";
      result.Picture.reset();
    }
    // Closes after a failed scan too, and before OnPostScan, so a handler that wants another
    // picture must reopen the source first.
    if (disableAfterAcquire != 0) CloseDataSource();
  }
  const bool delivered = result.Status == kScanGood;
  if (delivered) {
    // Replaced on success only: after a failure, a picture not yet taken is still held.
    FCurrentImage = std::move(result.Picture);
    SetError(kScanGood, String());
  } else {
    SetError(result.Status, result.Error);
  }
  // Fired last, so the handler already sees the new image and error state.
  if (OnPostScan) OnPostScan(this, delivered ? 0 : 1);
  return delivered;
}

// Ownership moves out: a second call answers nullptr and numImages drops to 0.
std::unique_ptr<ui::TBitmap> TVintaSoftTwain::GetCurrentImageAsHBitmap() { return std::move(FCurrentImage); }

}  // namespace scanner
