// Tests of the storage layers working inside a compound single-file store exactly as in a
// directory: page files through the page cache.
#include <gtest/gtest.h>

#include "engine/foundation/dwCompoundFileIntf.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozPageMan.h"

namespace {

using namespace doz;

TEST(SingleFileDatabase, PageFilesLiveInsideTheStore) {
  testdir::TempDirectory dir("dozsingle");
  ASSERT_TRUE(dir.Valid());
  TdwCompoundFileIntf store;
  store.SetFileName(dir.Path("db.tdbd"));
  store.NewFile();
  store.Open();
  {
    TDozPageManager manager;
    manager.RegisterClient(1, 64 * 1024);
    TDozClientStorage client(manager, nullptr, 1, &store);
    client.SetName(u"\\Film.tdbt");
    client.SetPageSize(4096);
    client.NewStorage();
    for (int32_t page = 0; page < 6; ++page) client.NewPage(page)->WriteInt32(100, 1000 + page);
    client.Flush();
    client.Close();
    client.Open(false, false);
    for (int32_t page = 0; page < 6; ++page)
      EXPECT_EQ(client.ReadPage(page)->ReadInt32(100), 1000 + page);
    client.Close();
  }
  EXPECT_TRUE(store.FileExists(u"Film.tdbt"));
  store.Close();
  EXPECT_EQ(store.PerformCheck(nullptr), 0);
}

// The store never leaves a gap in a file; a page far beyond the end still reads back.
TEST(SingleFileDatabase, PageFarBeyondTheEndReadsBack) {
  testdir::TempDirectory dir("dozsingle");
  ASSERT_TRUE(dir.Valid());
  TdwCompoundFileIntf store;
  store.SetFileName(dir.Path("db.tdbd"));
  store.NewFile();
  store.Open();
  TDozPageManager manager;
  manager.RegisterClient(1, 64 * 1024);
  TDozClientStorage client(manager, nullptr, 1, &store);
  client.SetName(u"\\Film.tdbt");
  client.SetPageSize(4096);
  client.NewStorage();
  client.NewPage(5)->WriteInt32(100, 77);
  client.Flush();
  client.Close();
  client.Open(false, false);
  EXPECT_EQ(client.ReadPage(5)->ReadInt32(100), 77);
  client.Close();
  store.Close();
  EXPECT_EQ(store.PerformCheck(nullptr), 0);
}

}  // namespace
