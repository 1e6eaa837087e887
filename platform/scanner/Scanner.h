// Scanner: image acquisition from a scanner with the operations of the TWAIN control the scanner
// window was written for (`TVintaSoftTwain`): start the device manager, list the sources, open
// one, acquire one picture delivered through OnPostScan before Acquire returns, and report the
// device's error code and text. The devices come from a driver: SANE for real scanners
// (MakeSaneDriver), TFakeScanDriver for tests. Error codes are SANE's status numbers.
// One thread uses a scanner.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Component.h"
#include "platform/ui/Graphics.h"

namespace scanner {

using rtl::String;

// Error codes (SANE's status numbers; part of the interface).
constexpr int kScanGood = 0;
constexpr int kScanInvalid = 4;
constexpr int kScanNoMemory = 10;

// What one acquisition delivered: a picture, or an error code with its text.
struct TScanResult {
  int Status = kScanGood;
  String Error;
  std::unique_ptr<ui::TBitmap> Picture;
};

// The result for a device picture of width x height that no bitmap may hold.
TScanResult PictureTooLarge(int64_t width, int64_t height);

// The devices of one scanner interface.
class TScanDriver {
 public:
  virtual ~TScanDriver() = default;
  // Starts (or restarts) the interface and lists its devices; false when it is not available.
  virtual bool Start() = 0;
  // The product names of the devices Start listed.
  virtual std::vector<String> ProductNames() const = 0;
  // Opens device `index` of the list (closing one left open); answers an error code.
  virtual int Open(int index) = 0;
  // Closes the open device, if any.
  virtual void Close() = 0;
  // Scans one picture from the open device (kScanInvalid without one).
  virtual TScanResult Acquire() = 0;
};

// The driver over SANE (sane_init, sane_get_devices, sane_open, sane_start/read, sane_close).
std::unique_ptr<TScanDriver> MakeSaneDriver();

// The scanner control. Property names follow the TWAIN control's.
class TVintaSoftTwain : public rtl::TComponent {
 public:
  using TPostScanEvent = std::function<void(rtl::TComponent* ASender, int flag)>;

  // Uses SANE when no driver is given.
  explicit TVintaSoftTwain(rtl::TComponent* owner, std::unique_ptr<TScanDriver> driver = nullptr);
  ~TVintaSoftTwain() override;

  // ---- device manager and sources ----
  // 1 when the scanner interface is available (its sources listed), 0 otherwise.
  int StartDevice();
  int sourcesCount() const { return static_cast<int>(FSources.size()); }
  // The product name of source `index`; empty outside the list.
  String GetSourceProductName(int index) const;
  // Closes a source left open.
  void CloseDataSource();
  // Opens the source at sourceIndex; true when it opened (otherwise errorCode tells why).
  bool OpenDataSource();

  // ---- settings read by Acquire ----
  int sourceIndex = 0;
  int showUI = 0;               // SANE sources have no dialog of their own: not used
  int transferMode = 0;         // 0: native, a bitmap in memory (the only mode)
  int disableAfterAcquire = 0;  // 1: the source closes after one transfer

  // ---- acquisition ----
  // Scans one picture from the open source and fires OnPostScan before returning: flag 0 when a
  // picture is ready (GetCurrentImageAsHBitmap), 1 when none came (errorCode, errorString).
  // Answers whether a picture came.
  bool Acquire();
  TPostScanEvent OnPostScan;
  // Hands the picture of the last acquisition over to the caller (nullptr when none is held).
  std::unique_ptr<ui::TBitmap> GetCurrentImageAsHBitmap();
  int numImages() const { return FCurrentImage ? 1 : 0; }
  int errorCode() const { return FErrorCode; }
  String errorString() const { return FErrorString; }

 private:
  void SetError(int code, const String& text);
  std::unique_ptr<TScanDriver> FDriver;
  std::vector<String> FSources;
  bool FSourceOpen = false;
  std::unique_ptr<ui::TBitmap> FCurrentImage;
  int FErrorCode = 0;
  String FErrorString;
};

// The threads of this process now (0 when they cannot be counted), and a wait (at most half a
// second) until they are no more than Before again. A SANE backend's reader thread may still
// free its buffer after the last bytes of a frame were read, and the backend cancels it
// asynchronously at the next start or at the cancel: stopped inside the allocator, it would
// keep the allocator's lock for ever. A frame read to its end is followed by this wait.
int ProcessThreadCount();
void WaitForBackendThreads(int Before);

}  // namespace scanner
