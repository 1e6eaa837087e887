/*
 * Drives TVintaSoftTwain against a fake driver, so no scanner is needed. A test arranges the fake
 * through the raw pointer in Control, then takes the twain object through StartDevice,
 * OpenDataSource and Acquire, or leaves a step out to provoke an error. Results are read from the
 * flags OnPostScan receives, from the error code and text, and from the fake's log of calls.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/scanner/FakeScanDriver.h"
#include "platform/scanner/Scanner.h"

namespace scanner {
namespace {

// Fake only borrows the driver handed to Twain, so use it only while Twain lives.
struct Control {
  TFakeScanDriver* Fake;
  std::unique_ptr<TVintaSoftTwain> Twain;
  std::vector<int> Flags;  // OnPostScan's flags, in order
};

Control MakeControl() {
  // The raw pointer has to be taken before the move below, which leaves this unique_ptr null.
  auto fake = std::make_unique<TFakeScanDriver>();
  Control c{fake.get(), nullptr, {}};
  c.Twain = std::make_unique<TVintaSoftTwain>(nullptr, std::move(fake));
  return c;
}

TEST(ScannerControl, StartDeviceListsTheSources) {
  Control c = MakeControl();
  c.Fake->Names = {u"Alpha", u"Béta"};
  EXPECT_EQ(c.Twain->StartDevice(), 1);
  EXPECT_EQ(c.Twain->sourcesCount(), 2);
  EXPECT_EQ(c.Twain->GetSourceProductName(1), u"Béta");
  // With two names, indexes 0 and 1 are valid; one past the end and a negative index both give an
  // empty name.
  EXPECT_EQ(c.Twain->GetSourceProductName(2), u"");
  EXPECT_EQ(c.Twain->GetSourceProductName(-1), u"");
  // A failed restart must also drop the two sources listed by the earlier start.
  c.Fake->Available = false;
  EXPECT_EQ(c.Twain->StartDevice(), 0);
  EXPECT_EQ(c.Twain->sourcesCount(), 0);
}

TEST(ScannerControl, AcquireDeliversThePictureThroughOnPostScanBeforeReturning) {
  Control c = MakeControl();
  std::unique_ptr<ui::TBitmap> delivered;
  // Starting at -1 tells a callback that never ran from one that saw no images.
  int images = -1;
  c.Twain->OnPostScan = [&](rtl::TComponent* sender, int flag) {
    EXPECT_EQ(sender, c.Twain.get());
    c.Flags.push_back(flag);
    images = c.Twain->numImages();
    if (flag == 0) delivered = c.Twain->GetCurrentImageAsHBitmap();
  };
  ASSERT_EQ(c.Twain->StartDevice(), 1);
  c.Twain->sourceIndex = 0;
  c.Twain->showUI = 1;
  ASSERT_TRUE(c.Twain->OpenDataSource());
  c.Twain->transferMode = 0;
  c.Twain->disableAfterAcquire = 1;
  EXPECT_TRUE(c.Twain->Acquire());
  EXPECT_EQ(c.Flags, std::vector<int>({0}));
  EXPECT_EQ(images, 1);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->Width(), 800);
  EXPECT_EQ(delivered->Height(), 600);
  EXPECT_EQ(delivered->Pixel(799, 599), ui::RGB(200, 120, 40));
  EXPECT_EQ(c.Twain->errorCode(), 0);
  // Handed over: nothing is held any more, and the source closed after the transfer.
  EXPECT_FALSE(c.Twain->GetCurrentImageAsHBitmap());
  EXPECT_EQ(c.Twain->numImages(), 0);
  // Close is logged although the test never calls CloseDataSource.
  EXPECT_EQ(c.Fake->Calls, std::vector<std::string>({"Start", "Open 0", "Acquire", "Close"}));
}

TEST(ScannerControl, FailuresReachOnPostScanWithTheDevicesCodeAndText) {
  struct Case {
    const char* What;
    std::function<void(Control&)> Arrange;
    int Code;
    String Text;
  };
  // The first case sets the driver's own status and text, which must come through unchanged. The
  // others alter only the picture size: 10000 x 7000 is 70,000,000 pixels, and a height of 0
  // leaves none.
  const Case cases[] = {
      {"device error", [](Control& c) { c.Fake->Status = 5; c.Fake->Error = u"End of file reached"; }, 5,
       u"End of file reached"},
      {"too large", [](Control& c) { c.Fake->PictureWidth = 10000; c.Fake->PictureHeight = 7000; },
       kScanNoMemory, u"The scanned picture is too large (10000 x 7000 pixels)"},
      {"empty picture", [](Control& c) { c.Fake->PictureHeight = 0; }, kScanInvalid,
       u"The scanner delivered no picture"},
  };
  for (const Case& k : cases) {
    // A new control for each case keeps flags, errors and arranged sizes from carrying over.
    Control c = MakeControl();
    c.Twain->OnPostScan = [&](rtl::TComponent*, int flag) { c.Flags.push_back(flag); };
    k.Arrange(c);
    ASSERT_EQ(c.Twain->StartDevice(), 1);
    ASSERT_TRUE(c.Twain->OpenDataSource());
    EXPECT_FALSE(c.Twain->Acquire()) << k.What;
    EXPECT_EQ(c.Flags, std::vector<int>({1})) << k.What;
    EXPECT_EQ(c.Twain->errorCode(), k.Code) << k.What;
    EXPECT_EQ(c.Twain->errorString(), k.Text) << k.What;
    EXPECT_FALSE(c.Twain->GetCurrentImageAsHBitmap()) << k.What;
  }
}

TEST(ScannerControl, NoOpenSourceOrNoSourceAtAllIsAnError) {
  Control c = MakeControl();
  c.Twain->OnPostScan = [&](rtl::TComponent*, int flag) { c.Flags.push_back(flag); };
  ASSERT_EQ(c.Twain->StartDevice(), 1);
  EXPECT_FALSE(c.Twain->Acquire());
  EXPECT_EQ(c.Twain->errorCode(), kScanInvalid);
  c.Twain->sourceIndex = 3;
  EXPECT_FALSE(c.Twain->OpenDataSource());
  EXPECT_EQ(c.Twain->errorCode(), kScanInvalid);
  c.Fake->Names.clear();
  // An empty source list still starts with 1; only the later open fails.
  ASSERT_EQ(c.Twain->StartDevice(), 1);
  c.Twain->sourceIndex = 0;
  EXPECT_FALSE(c.Twain->OpenDataSource());
  // The single flag comes from the failed Acquire; the two failed opens do not call OnPostScan.
  EXPECT_EQ(c.Flags, std::vector<int>({1}));
}

TEST(ScannerControl, CloseDataSourceAndRestartCloseAnOpenSource) {
  Control c = MakeControl();
  ASSERT_EQ(c.Twain->StartDevice(), 1);
  ASSERT_TRUE(c.Twain->OpenDataSource());
  c.Twain->CloseDataSource();
  c.Twain->CloseDataSource();  // nothing left to close
  ASSERT_TRUE(c.Twain->OpenDataSource());
  ASSERT_EQ(c.Twain->StartDevice(), 1);
  // The second CloseDataSource leaves no entry, and the restart closes the open source before
  // starting the driver again.
  EXPECT_EQ(c.Fake->Calls, std::vector<std::string>({"Start", "Open 0", "Close", "Open 0", "Close", "Start"}));
}

}  // namespace
}  // namespace scanner
