// FakeScanDriver: a scripted scanner interface for tests of the scanner control and the windows
// that use it: whether the interface is there, its sources, what each acquisition delivers, and
// a record of the calls.
#pragma once
#include <string>
#include <vector>

#include "platform/scanner/Scanner.h"

namespace scanner {

// A scripted device interface for tests: what StartDevice finds, what each acquisition gives,
// and a record of the calls.
class TFakeScanDriver : public TScanDriver {
 public:
  bool Available = true;
  std::vector<String> Names = {u"Fake Scanner"};
  // The next acquisition's picture (PictureWidth x PictureHeight of PictureColor), or, with a
  // Status other than 0, that error and its Error text.
  int PictureWidth = 800;
  int PictureHeight = 600;
  ui::TColor PictureColor = ui::RGB(200, 120, 40);
  // When not empty, delivered instead of the one-coloured picture.
  ui::TBitmap Picture;
  int Status = kScanGood;
  String Error;
  int OpenStatus = kScanGood;

  // What was called: "Start", "Open 0", "Close", "Acquire".
  std::vector<std::string> Calls;

  bool Start() override;
  std::vector<String> ProductNames() const override { return Available ? Names : std::vector<String>(); }
  int Open(int index) override;
  void Close() override;
  TScanResult Acquire() override;

 private:
  bool FOpen = false;
};

}  // namespace scanner
