// Tests of the page cache: sharing of one file between clients, tile geometry on disk, flush,
// undo, invalidation, truncation, page-size changes, encryption, opening errors, the cache
// limit, the file-system registry, the log, and threads sharing the manager.
#include "engine/storage/DozPageMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/dwLog.h"
#include "engine/storage/journal/DozFlushJournal.h"
#include "engine/storage/tests/StorageTestSupport.h"
#include "platform/runtime/Format.h"

namespace doz {
namespace {

constexpr int32_t kTile = 8192;

class PageManager : public storagetest::TempPageFiles {
 protected:
  PageManager() : TempPageFiles("dozpm", 16 * 1024) {}
  void TearDown() override { os::DisarmFileFaults(); }

  std::unique_ptr<TDozClientStorage> Client(const String& name, int32_t pageSize = 0,
                                            TdwCryptor* cryptor = nullptr) {
    auto client = std::make_unique<TDozClientStorage>(FManager, cryptor, 1, &FFs);
    client->SetName(name);
    client->SetPageSize(pageSize);
    return client;
  }
  std::unique_ptr<TDozClientStorage> Create(const String& name, int32_t pageSize,
                                            TdwCryptor* cryptor = nullptr) {
    auto client = Client(name, pageSize, cryptor);
    client->NewStorage();
    return client;
  }
  std::string ReadAll(const std::string& name) { return FDir.ReadBytes(name); }
  static int32_t At(const std::string& bytes, size_t pos) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + pos, 4);
    return v;
  }
};

String MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"(no exception)";
}

TEST_F(PageManager, TwoOpenersShareOneStorageAndSeeUnflushedPages) {
  auto a = Create(u"s.dat", 4096);
  a->Flush();
  auto b = Client(u"S.DAT");  // the same file by another spelling
  b->Open(false, false);
  EXPECT_EQ(a->StorageHdl(), b->StorageHdl());
  EXPECT_EQ(b->PageSize(), 4096);  // taken from the open storage

  auto page = a->NewPage(5);
  page->WriteInt32(100, 0x12345678);
  EXPECT_EQ(b->PageCount(), 6);
  EXPECT_EQ(b->ReadPage(5)->ReadInt32(100), 0x12345678);
  EXPECT_EQ(ReadAll("s.dat").size(), 0u);  // nothing written yet

  // b flushes what a changed: the storage is one.
  b->Flush();
  EXPECT_EQ(At(ReadAll("s.dat"), 5 * 4096 + 100), 0x12345678);
  page.reset();
  a->Close();
  EXPECT_EQ(b->ReadPage(5)->ReadInt32(100), 0x12345678);  // b still holds the file
}

TEST_F(PageManager, TheFileStaysOpenUntilItsLastClientCloses) {
  Create(u"r.dat", 8192)->Close();
  // Whether another handle could take the file exclusively right now.
  auto fileIsFree = [&] {
    const int32_t h = FFs.OpenFile(u"r.dat", 18);
    if (h < 0) return false;
    FFs.CloseFile(h);
    return true;
  };
  ASSERT_TRUE(fileIsFree());
  auto a = Client(u"r.dat");
  auto b = Client(u"r.dat");
  a->Open(false, false);
  b->Open(false, false);
  EXPECT_EQ(a->StorageHdl(), b->StorageHdl());
  b->NewPage(0)->WriteInt32(0, 5);
  a->Close();
  EXPECT_FALSE(a->IsOpen());
  EXPECT_FALSE(fileIsFree());  // b still holds the handle, and the unflushed page
  EXPECT_EQ(b->ReadPage(0)->ReadInt32(0), 5);
  b->Flush();
  b->Close();
  EXPECT_TRUE(fileIsFree());
  a->Open(false, false);  // a fresh storage reads the flushed page back
  EXPECT_EQ(a->ReadPage(0)->ReadInt32(0), 5);
}

TEST_F(PageManager, FlushWritesWholeTilesAtTheGeometrysOffsets) {
  struct Case {
    int32_t pageSize, pageNo;
    size_t fileSize;
  } cases[] = {
      {4096, 1, 8192},    // pages 0 and 1 share tile 0
      {4096, 4, 24576},   // page 4 lies in tile 2 at offset 0
      {8192, 2, 24576},   // one page per tile
      {16384, 3, 65536},  // page 3 is the unit of tiles 6 and 7
      {2048, 13, 32768},  // four pages per tile: tile 3, offset 2048
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageSize);
    auto client = Create(u"g.dat", c.pageSize);
    auto page = client->NewPage(c.pageNo);
    EXPECT_EQ(page->PageSize(), c.pageSize);
    page->WriteInt32(0, 0x0A0B0C0D);
    page->WriteInt32(c.pageSize - 4, 0x01020304);
    client->Flush();
    const std::string bytes = ReadAll("g.dat");
    EXPECT_EQ(bytes.size(), c.fileSize);
    EXPECT_EQ(bytes.size() % kTile, 0u);
    const size_t pos = static_cast<size_t>(c.pageNo) * c.pageSize;
    EXPECT_EQ(At(bytes, pos), 0x0A0B0C0D);
    EXPECT_EQ(At(bytes, pos + c.pageSize - 4), 0x01020304);
    // Every other byte is zero, not stale memory.
    EXPECT_EQ(std::count_if(bytes.begin(), bytes.end(), [](char ch) { return ch != 0; }), 8);
    page.reset();
    client->Close();
  }
}

TEST_F(PageManager, FlushingOnePageOfASharedTileKeepsTheOtherPage) {
  auto client = Create(u"h.dat", 4096);
  client->NewPage(0)->WriteInt32(0, 7);
  client->Flush();
  client->Close();  // the cache forgets the tile
  client->Open(false, false);
  client->NewPage(1)->WriteInt32(0, 8);  // page 1 lies in the stored tile 0
  client->Flush();
  const std::string bytes = ReadAll("h.dat");
  ASSERT_EQ(bytes.size(), 1u * kTile);
  EXPECT_EQ(At(bytes, 0), 7);
  EXPECT_EQ(At(bytes, 4096), 8);
}

TEST_F(PageManager, UndoRestoresTheFileForBoundSitesAndDropsNewPages) {
  auto client = Create(u"u.dat", 8192);
  auto site = client->NewPage(1);
  site->WriteInt32(8, 111);
  client->Flush();
  site->WriteInt32(8, 222);
  auto other = Client(u"u.dat");  // a second client of the file, bound to the changed page
  other->Open(false, false);
  auto otherSite = other->ReadPage(1);
  EXPECT_EQ(otherSite->ReadInt32(8), 222);
  auto fresh = client->NewPage(4);
  fresh->WriteInt32(0, 5);
  EXPECT_EQ(client->PageCount(), 5);
  client->Undo();
  EXPECT_EQ(site->ReadInt32(8), 111);  // the still-bound site reloads
  EXPECT_EQ(otherSite->ReadInt32(8), 111);
  EXPECT_EQ(client->PageCount(), 2);
  EXPECT_THROW(fresh->ReadInt32(0), EDozPageManager);  // page 4 no longer exists
  client->Flush();
  EXPECT_EQ(ReadAll("u.dat").size(), 2u * kTile);
}

TEST_F(PageManager, OpeningErrorsCarryTheirExactMessages) {
  auto missing = Client(u"none.dat");
  EXPECT_THROW(missing->Open(false, false), EDozPMStorageNotFound);
  EXPECT_EQ(MessageOf([&] { missing->Open(false, false); }), u"Storage \"none.dat\" not found");

  auto a = Create(u"x.dat", 0);
  a->Flush();
  const String twice =
      u"Cannot open storage \"x.dat\": May not be opened twice if one is exclusive";
  auto b = Client(u"x.dat");
  EXPECT_THROW(b->Open(false, true), EDozPMStorageAccessDenied);
  EXPECT_EQ(MessageOf([&] { b->Open(false, true); }), twice);
  a->Close();
  a->Open(true, true);
  EXPECT_EQ(MessageOf([&] { b->Open(true, false); }), twice);
  EXPECT_FALSE(b->IsOpen());
  a->Close();

  // The file system refuses: another handle holds the file exclusively.
  const int32_t foreign = FFs.OpenFile(u"x.dat", 18);
  ASSERT_GE(foreign, 0);
  EXPECT_EQ(MessageOf([&] { b->Open(false, false); }),
            u"Cannot open storage \"x.dat\": " + FFs.GetErrorMessage(32));
  FFs.CloseFile(foreign);
  b->Open(false, false);
  EXPECT_TRUE(b->IsOpen());
}

TEST_F(PageManager, InvalidPageNumbersAreRefused) {
  auto client = Create(u"p.dat", 4096);
  EXPECT_EQ(client->PageCount(), 0);  // an empty file
  client->SetPageCount(1);            // one tile: pages 0 and 1
  ASSERT_EQ(client->PageCount(), 2);
  auto site = client->CreatePageSite();
  for (int32_t pageNo : {-1, 2}) {
    EXPECT_THROW(site->LoadPage(pageNo), EDozPageManager);
    EXPECT_EQ(MessageOf([&] { site->LoadPage(pageNo); }),
              Format(u"Loading page %d of storage \"p.dat\": Page no is invalid", {pageNo}));
  }
  EXPECT_EQ(site->PageNo(), -1);  // never bound
  site->LoadPage(1);
  EXPECT_EQ(site->PageNo(), 1);
}

TEST_F(PageManager, AccessesOutsideThePageRaise) {
  auto client = Create(u"b.dat", 4096);
  auto site = client->NewPage(0);
  EXPECT_THROW(site->ReadInt32(4094), EDozPageManager);
  EXPECT_THROW(site->WriteInt16(-1, 0), EDozPageManager);
  EXPECT_THROW(site->Copy(0, 4000, 200), EDozPageManager);
  EXPECT_THROW(site->GetAddress(4090, 7), EDozPageManager);
  // A length prefix running past the page is cut at the page's end.
  site->WriteInt16(4090, 60000);
  EXPECT_EQ(site->ReadWPAnsiString(4090).size(), 4u);
  auto unbound = client->CreatePageSite();
  EXPECT_THROW(unbound->ReadInt8(0), EDozPageManager);
}

TEST_F(PageManager, TypedAccessCopiesAndMovePage) {
  auto client = Create(u"t.dat", 4096);
  auto site = client->NewPage(0);
  site->WriteInt8(0, 0x1FF);
  site->WriteInt16(1, -2);
  EXPECT_EQ(site->ReadInt8(0), 0xFF);
  EXPECT_EQ(site->ReadInt16(1), 0xFFFE);  // unsigned
  int32_t offset = 10;
  site->WriteWPAnsiString(&offset, "abc");
  EXPECT_EQ(offset, 15);
  site->WriteWPWideString(&offset, u"ő!");
  EXPECT_EQ(offset, 21);
  EXPECT_EQ(site->ReadWPAnsiString(10), "abc");
  EXPECT_EQ(site->ReadWPWideString(15), u"ő!");
  site->Copy(10, 11, 5);  // overlapping
  EXPECT_EQ(site->ReadInt8(11), 3);
  const char text[] = "xyz";
  site->CopyFrom(text, 1, 2, 100);
  char out[4] = {};
  site->CopyTo(100, out, 2, 1);
  EXPECT_EQ(std::string(out + 1), "yz");

  site->MovePage(3);
  EXPECT_EQ(site->PageNo(), 3);
  auto source = client->ReadPage(0);
  for (int32_t off : {0, 1, 100, 4092})
    EXPECT_EQ(site->ReadInt32(off), source->ReadInt32(off)) << off;
  client->Flush();
  const std::string bytes = ReadAll("t.dat");
  EXPECT_EQ(bytes.substr(3 * 4096, 4096), bytes.substr(0, 4096));
}

TEST_F(PageManager, WrongEncryptionIsRefusedAndTilesAreEncryptedOnDisk) {
  TdwCryptor key1, key2;
  key1.SetEncryptionMethod(emBlowfish);
  key1.SetKey(u"first key");
  ASSERT_TRUE(key1.Initialize());
  key2.SetEncryptionMethod(emBlowfish);
  key2.SetKey(u"second key");
  ASSERT_TRUE(key2.Initialize());

  auto a = Create(u"e.dat", 4096, &key1);
  a->NewPage(1)->WriteWPAnsiString(0, "secret text");
  a->Flush();
  EXPECT_EQ(ReadAll("e.dat").find("secret"), std::string::npos);

  auto other = Client(u"e.dat", 0, &key2);
  EXPECT_THROW(other->Open(false, false), EDozPMStorageAccessDenied);
  EXPECT_EQ(MessageOf([&] { other->Open(false, false); }), u"Wrong encryption");
  auto plain = Client(u"e.dat");
  EXPECT_EQ(MessageOf([&] { plain->Open(false, false); }), u"Wrong encryption");
  // The other way round: a key for a file that is open without encryption.
  auto unencrypted = Create(u"p.dat", 4096);
  auto keyed = Client(u"p.dat", 0, &key1);
  EXPECT_EQ(MessageOf([&] { keyed->Open(false, false); }), u"Wrong encryption");
  EXPECT_FALSE(keyed->IsOpen());
  unencrypted->Close();
  TdwCryptor sameKey;  // not initialised: compared through a probe
  sameKey.SetEncryptionMethod(emBlowfish);
  sameKey.SetKey(u"first key");
  auto same = Client(u"e.dat", 0, &sameKey);
  same->Open(false, false);
  EXPECT_EQ(same->ReadPage(1)->ReadWPAnsiString(0), "secret text");
  same->Close();
  a->Close();

  // Read back from the file after the storage was gone.
  auto again = Client(u"e.dat", 4096, &key1);
  again->Open(true, false);
  EXPECT_EQ(again->ReadPage(1)->ReadWPAnsiString(0), "secret text");
}

TEST_F(PageManager, FailedFlushKeepsTheChangeForTheNextFlush) {
  auto client = Create(u"f.dat", 8192);
  client->NewPage(0)->WriteInt32(0, 1);
  client->NewPage(2)->WriteInt32(0, 3);
  os::ArmFileFault(u"f.dat", os::FileOperation::Write, 1, os::FaultKind::DiskFull);
  EXPECT_EQ(MessageOf([&] { client->Flush(); }), u"Saving tile: Cannot write tile to storage");
  client->Flush();  // the fault was for one write only
  const std::string bytes = ReadAll("f.dat");
  ASSERT_EQ(bytes.size(), 3u * kTile);
  EXPECT_EQ(At(bytes, 0), 1);
  EXPECT_EQ(At(bytes, 2 * kTile), 3);
  // Nothing is left to write.
  os::ArmFileFault(u"f.dat", os::FileOperation::Write, 1, os::FaultKind::IoError, true);
  EXPECT_NO_THROW(client->Flush());
}

TEST_F(PageManager, SyncWritesTheChangesAndReportsAFailedWriteThrough) {
  auto client = Create(u"s.dat", 8192);
  client->NewPage(1)->WriteInt32(0, 7);
  client->Sync();
  const std::string bytes = ReadAll("s.dat");
  ASSERT_EQ(bytes.size(), 2u * kTile);
  EXPECT_EQ(At(bytes, kTile), 7);
  client->NewPage(1)->WriteInt32(0, 8);
  os::ArmFileFault(u"s.dat", os::FileOperation::Flush, 1, os::FaultKind::IoError);
  EXPECT_EQ(MessageOf([&] { client->Sync(); }), u"Syncing storage: Cannot write storage to disk");
  EXPECT_EQ(At(ReadAll("s.dat"), kTile), 8) << "the units were written before the sync failed";
  EXPECT_NO_THROW(client->Sync());
}

TEST_F(PageManager, InvalidateDropsCleanPagesButKeepsUnflushedChanges) {
  auto client = Create(u"i.dat", 8192);
  auto site = client->NewPage(0);
  site->WriteInt32(0, 10);
  client->NewPage(1)->WriteInt32(0, 20);
  client->Flush();
  site.reset();
  client->Close();  // a created file is not shared; reopen it shared
  client->Open(false, false);
  site = client->ReadPage(0);
  EXPECT_EQ(site->ReadInt32(0), 10);
  // Another process rewrites page 0; this process has changed page 1 since.
  const int32_t h = FFs.OpenFile(u"i.dat", 66);
  const int32_t outside = 99;
  ASSERT_EQ(FFs.FileWrite(h, 0, &outside, 4), 4);
  FFs.CloseFile(h);
  auto page1 = client->ReadPage(1);
  page1->WriteInt32(0, 21);
  client->Invalidate();
  EXPECT_EQ(site->ReadInt32(0), 99);   // reread
  EXPECT_EQ(page1->ReadInt32(0), 21);  // kept
  client->Flush();
  EXPECT_EQ(At(ReadAll("i.dat"), kTile), 21);
}

TEST_F(PageManager, PageSizeChangesCarryUnflushedChangesOver) {
  auto client = Create(u"z.dat", 8192);
  client->NewPage(2)->WriteInt32(4, 2);
  client->NewPage(3)->WriteInt32(4, 3);
  client->NewPage(4)->WriteInt32(4, 4);
  client->Flush();
  client->ReadPage(2)->WriteInt32(8, 22);  // unflushed
  auto bound = client->ReadPage(3);
  bound->WriteInt32(8, 33);  // unflushed, site stays bound

  client->SetPageSize(16384);
  EXPECT_EQ(client->PageSize(), 16384);
  auto unit = client->ReadPage(1);  // tiles 2 and 3
  EXPECT_EQ(unit->ReadInt32(4), 2);
  EXPECT_EQ(unit->ReadInt32(8), 22);
  EXPECT_EQ(unit->ReadInt32(kTile + 4), 3);
  EXPECT_EQ(unit->ReadInt32(kTile + 8), 33);
  unit->WriteInt32(kTile + 12, 34);

  client->SetPageSize(4096);
  auto small = client->ReadPage(6);  // tile 3
  EXPECT_EQ(small->ReadInt32(8), 33);
  EXPECT_EQ(small->ReadInt32(12), 34);
  client->Flush();
  const std::string bytes = ReadAll("z.dat");
  EXPECT_EQ(At(bytes, 2 * kTile + 8), 22);
  EXPECT_EQ(At(bytes, 3 * kTile + 8), 33);
  EXPECT_EQ(At(bytes, 3 * kTile + 12), 34);
  EXPECT_EQ(At(bytes, 4 * kTile + 4), 4);

  EXPECT_THROW(client->SetPageSize(0), EDozPageManager);
  EXPECT_THROW(client->SetPageSize(-1), EDozPageManager);
  EXPECT_EQ(client->PageSize(), 4096);
}

// Block files use any block size up to 65,768 bytes: a page of such a size spans the tiles it
// overlaps, and every byte of it reaches the file at page number × page size.
TEST_F(PageManager, PagesOfAnySizeAreWrittenFlushedAndReadBack) {
  TdwCryptor key;
  key.SetEncryptionMethod(emBlowfish);
  key.SetKey(u"odd sizes");
  ASSERT_TRUE(key.Initialize());
  struct Case {
    int32_t pageSize;
    bool encrypted;
  } cases[] = {{512, false},   {1000, false}, {3000, false}, {4097, false}, {8193, false},
               {65768, false}, {1000, true},  {4097, true},  {65768, true}};
  constexpr int32_t kPages = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pageSize << (c.encrypted ? " encrypted" : ""));
    TdwCryptor* cryptor = c.encrypted ? &key : nullptr;
    const auto pattern = [&](int32_t page, int32_t offset) {
      return static_cast<uint8_t>((page * 31 + offset * 7 + c.pageSize) % 251);
    };
    {
      auto client = Create(u"o.dat", c.pageSize, cryptor);
      // Every other page first, so pages sharing a tile are written in separate flushes.
      for (int32_t parity : {0, 1}) {
        for (int32_t p = parity; p < kPages; p += 2) {
          auto page = client->NewPage(p);
          std::vector<uint8_t> bytes(static_cast<size_t>(c.pageSize));
          for (int32_t i = 0; i < c.pageSize; ++i) bytes[static_cast<size_t>(i)] = pattern(p, i);
          page->CopyFrom(bytes.data(), 0, c.pageSize, 0);
        }
        client->Flush();
      }
      EXPECT_GE(client->PageCount(), kPages);
      client->Close();
    }
    const std::string file = ReadAll("o.dat");
    ASSERT_GE(file.size(), static_cast<size_t>(kPages) * c.pageSize);
    if (!c.encrypted) {
      for (int32_t p = 0; p < kPages; ++p)
        for (int32_t i : {0, 1, c.pageSize / 2, c.pageSize - 1})
          ASSERT_EQ(static_cast<uint8_t>(file[static_cast<size_t>(p) * c.pageSize + i]),
                    pattern(p, i))
              << "page " << p << " byte " << i;
    }
    auto client = Client(u"o.dat", c.pageSize, cryptor);
    client->Open(false, false);
    for (int32_t p = 0; p < kPages; ++p) {
      auto page = client->ReadPage(p);
      std::vector<uint8_t> bytes(static_cast<size_t>(c.pageSize));
      page->CopyTo(0, bytes.data(), c.pageSize, 0);
      int32_t wrong = 0;
      for (int32_t i = 0; i < c.pageSize; ++i)
        wrong += bytes[static_cast<size_t>(i)] != pattern(p, i);
      ASSERT_EQ(wrong, 0) << "page " << p;
      EXPECT_THROW(page->ReadInt32(c.pageSize - 3), EDozPageManager);  // bounded by the page
    }
    // A change of one page after reopening leaves its neighbours whole.
    client->ReadPage(5)->WriteInt32(c.pageSize - 4, 0x5A5A5A5A);
    client->Flush();
    client->Close();
    client->Open(true, false);
    EXPECT_EQ(client->ReadPage(5)->ReadInt32(c.pageSize - 4), 0x5A5A5A5A);
    EXPECT_EQ(client->ReadPage(6)->ReadInt8(0), pattern(6, 0));
    EXPECT_EQ(client->ReadPage(4)->ReadInt8(c.pageSize - 1), pattern(4, c.pageSize - 1));
    client->Close();
  }
}

// A file read with one page size and then switched to an odd one keeps its unflushed changes.
TEST_F(PageManager, OddPageSizeChangesCarryUnflushedChangesOver) {
  auto client = Create(u"s.dat", 4096);
  client->NewPage(0)->WriteInt32(1000, 77);  // unflushed, in page 1 of 1000 bytes
  client->NewPage(2)->WriteInt32(0, 88);     // byte 8192: page 8 of 1000 bytes, offset 192
  client->SetPageSize(1000);
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), 77);
  EXPECT_EQ(client->ReadPage(8)->ReadInt32(192), 88);
  client->ReadPage(8)->WriteInt32(196, 99);
  client->SetPageSize(8192);
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), 88);
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(4), 99);
  client->Flush();
  const std::string bytes = ReadAll("s.dat");
  EXPECT_EQ(At(bytes, 1000), 77);
  EXPECT_EQ(At(bytes, 8196), 99);
}

// The hash of a storage grows with the units it caches (found again after growing).
TEST_F(PageManager, ManyUnitsOfOneFileStayFindable) {
  FManager.RegisterClient(1, 64 * 1024);
  auto client = Create(u"m.dat", 8192);
  for (int32_t p = 0; p < 3000; ++p) client->NewPage(p)->WriteInt32(0, p);
  client->Flush();
  for (int32_t p = 0; p < 3000; p += 7) EXPECT_EQ(client->ReadPage(p)->ReadInt32(0), p);
  client->Close();
  FManager.UnregisterClient(1, 64 * 1024);
}

TEST_F(PageManager, SetPageCountTruncatesAndKeepsOneTile) {
  auto client = Create(u"c.dat", 8192);
  for (int32_t p = 0; p < 4; ++p) client->NewPage(p)->WriteInt32(0, p + 1);
  client->Flush();
  EXPECT_EQ(ReadAll("c.dat").size(), 4u * kTile);
  auto bound = client->ReadPage(3);
  client->SetPageCount(2);
  EXPECT_EQ(client->PageCount(), 2);
  EXPECT_THROW(bound->ReadInt32(0), EDozPageManager);
  client->Flush();
  EXPECT_EQ(ReadAll("c.dat").size(), 2u * kTile);
  client->SetPageCount(0);
  EXPECT_EQ(client->Size(), kTile);
  client->Flush();
  EXPECT_EQ(ReadAll("c.dat").size(), 1u * kTile);
  EXPECT_EQ(client->ReadPage(0)->ReadInt32(0), 1);
}

TEST_F(PageManager, CutBytesStayCutWhenTheFileGrowsBeforeAFlush) {
  auto client = Create(u"g.dat", 8192);
  auto fill = [&] {
    for (int32_t p = 0; p < 4; ++p) client->NewPage(p)->WriteInt32(100, p + 1);
    client->Flush();
  };
  fill();
  // Grown again by the page count: the pages beyond the cut are new, all zeros.
  client->SetPageCount(1);
  client->SetPageCount(4);
  EXPECT_EQ(client->ReadPage(3)->ReadInt32(100), 0);
  client->Flush();
  EXPECT_EQ(ReadAll("g.dat").size(), 1u * kTile);  // pages grow the file as they are written
  client->ReadPage(3)->WriteInt32(0, 9);
  client->Flush();
  std::string bytes = ReadAll("g.dat");
  ASSERT_EQ(bytes.size(), 4u * kTile);
  EXPECT_EQ(At(bytes, 2 * kTile + 100), 0);
  EXPECT_EQ(At(bytes, 3 * kTile + 100), 0);
  EXPECT_EQ(At(bytes, 100), 1);
  // Grown again by a page size whose page covers the cut tile.
  fill();
  client->SetPageCount(1);
  client->SetPageSize(16384);
  EXPECT_EQ(client->ReadPage(0)->ReadInt32(kTile + 100), 0);
  client->SetPageCount(1);
  client->Flush();
  EXPECT_EQ(ReadAll("g.dat").size(), 1u * kTile);
  EXPECT_EQ(client->ReadPage(0)->ReadInt32(kTile + 100), 0);
  // Undo brings a cut back: the file still held it.
  client->SetPageSize(8192);
  fill();
  client->SetPageCount(1);
  client->Undo();
  EXPECT_EQ(client->PageCount(), 4);
  EXPECT_EQ(client->ReadPage(3)->ReadInt32(100), 4);
}

TEST_F(PageManager, ClosingTheLastClientWithoutFlushDropsChanges) {
  auto client = Create(u"d.dat", 8192);
  client->NewPage(0)->WriteInt32(0, 7);
  client->Flush();
  auto site = client->ReadPage(0);
  site->WriteInt32(0, 8);
  client->Close();
  EXPECT_FALSE(site->IsBound());
  client->Open(false, false);
  EXPECT_EQ(client->ReadPage(0)->ReadInt32(0), 7);
  site.reset();  // a site that outlived the close is harmless
}

TEST_F(PageManager, CacheIsTrimmedToTheRegisteredLimit) {
  FManager.UnregisterClient(1, 1 << 30);
  EXPECT_EQ(FManager.CacheLimit(), 0);
  FManager.RegisterClient(2, 64);  // 8 tiles
  {
    auto client = Create(u"m.dat", 8192);
    for (int32_t p = 0; p < 40; ++p) client->NewPage(p)->WriteInt32(0, p);
    client->Flush();
    client->Close();  // the 40 tiles go to the pools
    EXPECT_EQ(FManager.PooledTileCount(), 40);
    client->Open(false, false);
    auto site = client->CreatePageSite();
    for (int32_t p = 0; p < 40; ++p) {
      site->LoadPage(p);
      EXPECT_EQ(site->ReadInt32(0), p);
      EXPECT_LE(FManager.CacheSize(), 64 * 1024 + kTile) << p;
    }
  }
  EXPECT_GT(FManager.PooledTileCount(), 0);  // closed storages give their tiles to the pools
  FManager.UnregisterClient(2, 64);
  EXPECT_EQ(FManager.CacheSize(), 0);
  EXPECT_EQ(FManager.PooledTileCount(), 0);
}

TEST_F(PageManager, OverTheLimitTheLeastRecentlyUsedCleanUnitsLeaveFirst) {
  FManager.UnregisterClient(1, 1 << 30);
  FManager.RegisterClient(2, 64);  // 8 tiles
  auto client = Create(u"l.dat", 8192);
  for (int32_t p = 0; p < 40; ++p) client->NewPage(p)->WriteInt32(0, p);
  client->Flush();
  client->Close();  // nothing cached: every page below is loaded
  client->Open(false, false);
  auto changed = client->ReadPage(0);  // modified and bound all along: it must stay
  changed->WriteInt32(4, 99);
  auto site = client->CreatePageSite();
  auto hot = client->CreatePageSite();
  hot->LoadPage(1);
  hot->UnloadPage();
  for (int32_t p = 2; p < 40; ++p) {
    site->LoadPage(p);
    EXPECT_EQ(site->ReadInt32(0), p);
    // Page 1 is used after every other page: it stays cached, so loading it reads nothing.
    os::ArmFileFault(u"l.dat", os::FileOperation::Read, 1, os::FaultKind::IoError);
    EXPECT_NO_THROW(hot->LoadPage(1)) << p;
    os::DisarmFileFaults();
    EXPECT_EQ(hot->ReadInt32(0), 1);
    hot->UnloadPage();
    EXPECT_LE(FManager.CacheSize(), 64 * 1024 + 2 * kTile) << p;
  }
  os::ArmFileFault(u"l.dat", os::FileOperation::Read, 1, os::FaultKind::IoError, true);
  EXPECT_EQ(changed->ReadInt32(4), 99);
  EXPECT_EQ(MessageOf([&] { site->LoadPage(2); }), u"Loading tile: Cannot read tile from storage");
  os::DisarmFileFaults();
  client->Flush();
  EXPECT_EQ(At(ReadAll("l.dat"), 4), 99);
  FManager.UnregisterClient(2, 64);
}

// Units a site marked as upper tree levels stay cached while other units pass through the cache,
// as long as they hold at most three quarters of the limit; beyond that the least recently
// released of them leave like any other unit.
TEST_F(PageManager, UpperTreeLevelsStayCachedWhileLeavesPassThrough) {
  struct Case {
    int32_t UpperPages;   // pages 0 .. UpperPages - 1 are marked as upper levels
    bool FirstStays;      // whether page 0 is still cached after the walk
  };
  for (const Case c : {Case{5, true}, Case{8, false}}) {
    SCOPED_TRACE(c.UpperPages);
    FManager.UnregisterClient(1, 1 << 30);
    FManager.RegisterClient(2, 64);  // 8 tiles; upper levels keep 6 of them at most
    const String name = Format(u"u%d.dat", {c.UpperPages});
    auto client = Create(name, 8192);
    for (int32_t p = 0; p < 60; ++p) client->NewPage(p)->WriteInt32(0, p);
    client->Flush();
    client->Close();  // nothing cached: every page below is loaded
    client->Open(false, false);
    auto inner = client->CreatePageSite();
    for (int32_t p = 0; p < c.UpperPages; ++p) {
      inner->LoadPage(p);
      inner->KeepAsUpperLevel();
    }
    inner->UnloadPage();
    auto leaf = client->CreatePageSite();
    for (int32_t p = 20; p < 60; ++p) {
      leaf->LoadPage(p);
      EXPECT_EQ(leaf->ReadInt32(0), p);
      EXPECT_LE(FManager.CacheSize(), 64 * 1024 + kTile) << p;
    }
    leaf->UnloadPage();
    os::ArmFileFault(name, os::FileOperation::Read, 1, os::FaultKind::IoError, true);
    if (c.FirstStays) {
      for (int32_t p = 0; p < c.UpperPages; ++p) {
        EXPECT_NO_THROW(inner->LoadPage(p)) << p;  // cached: nothing is read
        EXPECT_EQ(inner->ReadInt32(0), p);
      }
    } else {
      EXPECT_EQ(MessageOf([&] { inner->LoadPage(0); }), u"Loading tile: Cannot read tile from storage");
      EXPECT_NO_THROW(inner->LoadPage(c.UpperPages - 1));  // the newest of them stayed
    }
    os::DisarmFileFaults();
    inner->UnloadPage();
    client->Close();
    FManager.UnregisterClient(2, 64);
    FManager.RegisterClient(1, 1 << 30);
  }
}

// Upper tree levels stay cached while changed leaves pile up beyond the limit waiting for their
// write-back (each of those loads would otherwise give up an upper level, the only clean units
// left): the write-back test counts them, so the whole stays within the limit plus the
// allowance.
TEST_F(PageManager, UpperTreeLevelsStayCachedWhileChangedUnitsWaitForTheirWriteBack) {
  FManager.UnregisterClient(1, 1 << 30);
  FManager.RegisterClient(2, 64);  // 8 tiles; upper levels keep 6 of them at most
  FManager.SetWriteBackAllowance(16 * kTile);
  auto client = Create(u"k.dat", 8192);
  for (int32_t p = 0; p < 60; ++p) client->NewPage(p)->WriteInt32(0, p);
  client->Flush();
  client->Close();  // nothing cached: every page below is loaded
  client->Open(false, false);
  constexpr int32_t kUpper = 4;
  auto inner = client->CreatePageSite();
  for (int32_t p = 0; p < kUpper; ++p) {
    inner->LoadPage(p);
    inner->KeepAsUpperLevel();
  }
  inner->UnloadPage();
  auto leaf = client->CreatePageSite();
  int32_t writeBacks = 0;
  for (int32_t p = 10; p < 60; ++p) {  // one operation: a leaf changed, then the write-back test
    leaf->LoadPage(p);
    leaf->WriteInt32(4, p);
    leaf->UnloadPage();
    EXPECT_LE(FManager.CacheSize(), 64 * 1024 + 16 * kTile) << p;
    if (FManager.WantsWriteBack()) {
      client->Flush();
      ++writeBacks;
    }
    os::ArmFileFault(u"k.dat", os::FileOperation::Read, 1, os::FaultKind::IoError, true);
    for (int32_t q = 0; q < kUpper; ++q) {
      EXPECT_NO_THROW(inner->LoadPage(q)) << p << " " << q;  // cached: nothing is read
      EXPECT_EQ(inner->ReadInt32(0), q);
    }
    os::DisarmFileFaults();
    inner->UnloadPage();
  }
  EXPECT_GE(writeBacks, 2);
  client->Flush();
  const std::string bytes = ReadAll("k.dat");
  for (int32_t p = 10; p < 60; ++p)
    EXPECT_EQ(At(bytes, static_cast<size_t>(p) * kTile + 4), p) << p;
  client->Close();
  FManager.SetWriteBackAllowance(kWriteBackAllowance);
  FManager.UnregisterClient(2, 64);
}

// The write-back that the end of an operation asks for comes before that operation's changed
// units take the cache past its limit plus the allowance; a cache smaller than the allowance
// set is allowed no more than its limit again (down to kSmallCacheAllowance).
TEST_F(PageManager, WriteBacksKeepTheCacheWithinItsLimitPlusTheAllowance) {
  struct TCase {
    int32_t LimitKiB;
    int64_t Allowance;  // set
    int64_t Bound;      // what the cache stays within
    int32_t Pages;
    const char16_t* File;
    const char* FileName;
  };
  const TCase cases[] = {
      {64, 16 * kTile, 64 * 1024 + 16 * kTile, 100, u"b.dat", "b.dat"},  // 8 tiles and 16 more
      {2048, kWriteBackAllowance, 2048 * 1024 + kSmallCacheAllowance, 1600, u"c.dat", "c.dat"},
  };
  FManager.UnregisterClient(1, 1 << 30);
  for (const TCase& c : cases) {
    FManager.RegisterClient(2, c.LimitKiB);
    FManager.SetWriteBackAllowance(c.Allowance);
    auto client = Create(c.File, 8192);
    int32_t writeBacks = 0;
    for (int32_t p = 0; p < c.Pages; ++p) {
      client->NewPage(p)->WriteInt32(0, p);
      ASSERT_LE(FManager.CacheSize(), c.Bound) << c.LimitKiB << " " << p;
      if (FManager.WantsWriteBack()) {
        client->Flush();
        ++writeBacks;
      }
    }
    EXPECT_GE(writeBacks, 3) << c.LimitKiB;
    client->Flush();
    const std::string bytes = ReadAll(c.FileName);
    for (int32_t p = 0; p < c.Pages; ++p)
      EXPECT_EQ(At(bytes, static_cast<size_t>(p) * kTile), p) << c.LimitKiB << " " << p;
    client->Close();
    FManager.SetWriteBackAllowance(kWriteBackAllowance);
    FManager.UnregisterClient(2, c.LimitKiB);
  }
}

// At the limit, bytes that run from a unit that is not cached into the next one, which is not
// cached either, come from the file in one read.
TEST_F(PageManager, ABorderCrossingReadPastTheCacheIsOneRead) {
  FManager.UnregisterClient(1, 1 << 30);
  FManager.RegisterClient(2, 16);  // 2 tiles
  auto client = Create(u"b.dat", 4096);  // two pages a unit, as a data file has
  for (int32_t p = 0; p < 40; ++p) client->NewPage(p)->WriteInt32(4092, 1000 + p);
  client->Flush();
  client->Close();
  client->Open(false, false);
  auto hot = client->ReadPage(30);  // units 15 and 17 fill the cache up to its limit
  hot->LoadPage(34);
  auto reader = client->CreatePageSite();
  // The second read of the file would fail: bytes 4092 .. 4099 of units 3 and 4 take one.
  os::ArmFileFault(u"b.dat", os::FileOperation::Read, 2, os::FaultKind::IoError);
  uint8_t bytes[8] = {};
  EXPECT_NO_THROW(reader->ReadBytes(8 * 4096 - 4, bytes, 8));
  os::DisarmFileFaults();
  int32_t before = 0, after = -1;
  std::memcpy(&before, bytes, 4);
  std::memcpy(&after, bytes + 4, 4);
  EXPECT_EQ(before, 1007);
  EXPECT_EQ(after, 0);  // page 8 starts with zeros
  EXPECT_FALSE(reader->IsBound());  // nothing was cached
  hot->UnloadPage();
  FManager.UnregisterClient(2, 16);
  FManager.RegisterClient(1, 1 << 30);
}

// At the limit a read of bytes whose unit is not cached takes them from the file without caching
// the unit: changed units still come from the cache, the file's bytes as they stand otherwise
// (zeros beyond an unflushed cut, another writer's after Invalidate, the plain text of an
// encrypted file), and units read once leave the cached ones in place.
TEST_F(PageManager, ReadsAtTheLimitSeeChangedUnitsAndTheFileAsItStands) {
  TdwCryptor key;
  key.SetEncryptionMethod(emBlowfish);
  key.SetKey(u"read key");
  ASSERT_TRUE(key.Initialize());
  for (TdwCryptor* cryptor : {static_cast<TdwCryptor*>(nullptr), &key}) {
    SCOPED_TRACE(cryptor ? "encrypted" : "plain");
    FManager.UnregisterClient(1, 1 << 30);
    FManager.RegisterClient(2, 24);  // 3 tiles
    const String name = cryptor ? u"re.dat" : u"rp.dat";
    auto client = Create(name, 4096, cryptor);  // two pages a unit, as a data file has
    for (int32_t p = 0; p < 40; ++p) client->NewPage(p)->WriteInt32(0, 1000 + p);
    client->Flush();
    client->Close();
    client->Open(false, false);
    auto changed = client->ReadPage(10);  // unit 5, changed and not flushed
    changed->WriteInt32(4092, 0x22221111);
    changed->UnloadPage();
    auto hot = client->ReadPage(30);  // units 15 and 17 fill the cache up to its limit
    hot->LoadPage(34);
    hot->UnloadPage();
    auto reader = client->CreatePageSite();
    auto readAt = [&](int64_t pos) {
      int32_t v = 0;
      reader->ReadBytes(pos, &v, 4);
      return v;
    };
    for (int32_t p : {3, 21, 25, 27, 39}) EXPECT_EQ(readAt(p * 4096), 1000 + p) << p;
    EXPECT_EQ(readAt(10 * 4096 + 4092), 0x22221111);
    if (!cryptor) {
      // Units read once did not push the used ones out: loading them reads nothing.
      os::ArmFileFault(name, os::FileOperation::Read, 1, os::FaultKind::IoError, true);
      EXPECT_NO_THROW(hot->LoadPage(30));
      EXPECT_NO_THROW(hot->LoadPage(34));
      os::DisarmFileFaults();
    }
    // A span over the changed unit (pages 10 and 11) and one that is not cached (page 12), which
    // it loads: a walk in file order caches the units it comes to.
    std::vector<uint8_t> span(2 * 4096 + 8);
    reader->ReadBytes(10 * 4096 + 4092, span.data(), static_cast<int32_t>(span.size()));
    const std::string spanBytes(span.begin(), span.end());
    EXPECT_EQ(At(spanBytes, 0), 0x22221111);
    EXPECT_EQ(At(spanBytes, 4), 1011);
    EXPECT_EQ(At(spanBytes, 4 + 4096), 1012);
    EXPECT_LE(FManager.CacheSize(), 24 * 1024 + 2 * kTile);
    EXPECT_EQ(MessageOf([&] { readAt(40 * 4096 - 2); }),
              Format(u"Loading page 40 of storage \"%s\": Page no is invalid", {name}));

    // Another writer changes the file: after Invalidate the read sees its bytes.
    if (!cryptor) {
      const std::string path = ToUtf8(FDir.Path()) + "/" + ToUtf8(name);
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      const int32_t other = 4242;
      file.seekp(23 * 4096);
      file.write(reinterpret_cast<const char*>(&other), 4);
      file.close();
      client->Invalidate();
      EXPECT_EQ(readAt(23 * 4096), 4242);
    }
    // Cut and grown again before a flush: the bytes beyond the cut read as zeros.
    client->SetPageCount(20);
    client->SetPageCount(40);
    EXPECT_EQ(readAt(19 * 4096), 1019);
    for (int32_t p : {20, 29, 33, 37}) EXPECT_EQ(readAt(p * 4096), 0) << p;
    EXPECT_EQ(readAt(10 * 4096 + 4092), 0x22221111);
    FManager.UnregisterClient(2, 24);
    FManager.RegisterClient(1, 1 << 30);
  }
}

// Changed units beyond the limit and the allowance ask for a write-back; once flushed they stay
// cached without asking again, and further loads reuse their buffers instead of making new ones.
TEST_F(PageManager, UnitsAFlushMadeCleanAreReusedWithoutAnotherWriteBack) {
  FManager.UnregisterClient(1, 1 << 30);
  FManager.RegisterClient(2, 64);  // 8 tiles
  FManager.SetWriteBackAllowance(8 * kTile);
  auto client = Create(u"w.dat", 8192);
  for (int32_t p = 0; p < 40; ++p) client->NewPage(p)->WriteInt32(0, p);
  EXPECT_TRUE(FManager.WantsWriteBack());
  client->Flush();
  EXPECT_FALSE(FManager.WantsWriteBack());
  const int64_t cached = FManager.CacheSize();
  EXPECT_GT(cached, 16 * kTile);  // the clean units stay until loads need their buffers
  auto site = client->CreatePageSite();
  for (int32_t p = 40; p < 80; ++p) {
    site->InitPage(p);
    site->WriteInt32(0, p);
    site->UnloadPage();
    EXPECT_LE(FManager.CacheSize(), cached) << p;  // no buffer made while clean ones are there
  }
  EXPECT_EQ(FManager.PooledTileCount(), 0);
  client->Flush();
  const std::string bytes = ReadAll("w.dat");
  for (int32_t p = 0; p < 80; ++p) EXPECT_EQ(At(bytes, static_cast<size_t>(p) * kTile), p) << p;
  FManager.SetWriteBackAllowance(kWriteBackAllowance);
  FManager.UnregisterClient(2, 64);
}

// A captured flush holds its units' bytes where they lie in the cache: no buffer is made, the
// units stay cached (not reused by loads at the limit) while the writes hold them, a kept write
// carries a copy, and the cache gives the units up once the batch is gone.
TEST_F(PageManager, CapturedWritesHoldTheirUnitsWithoutACopy) {
  FManager.UnregisterClient(1, 1 << 30);
  FManager.RegisterClient(2, 32);  // 4 tiles
  FManager.SetWriteBackAllowance(64 * kTile);
  auto client = Create(u"c.dat", 8192);
  for (int32_t p = 0; p < 12; ++p) client->NewPage(p)->WriteInt32(0, p);
  const int64_t cached = FManager.CacheSize();
  auto batch = std::make_unique<TDozWriteBatch>();
  TDozWriteBatch* outer = SetFlushCapture(batch.get());
  client->Flush();
  SetFlushCapture(outer);
  EXPECT_EQ(FManager.CacheSize(), cached);
  ASSERT_GE(batch->Writes.size(), 12u);
  // Loads at the limit cannot take the held units' buffers: new pages get buffers of their own.
  auto site = client->CreatePageSite();
  for (int32_t p = 12; p < 16; ++p) {
    site->InitPage(p);
    site->WriteInt32(0, 100 + p);
    site->UnloadPage();
  }
  EXPECT_EQ(FManager.CacheSize(), cached + 4 * kTile);
  for (const TDozHeldWrite& w : batch->Writes) {
    if (w.NewSize >= 0) continue;
    ASSERT_TRUE(static_cast<bool>(w.Unit));
    ASSERT_EQ(w.Size(), static_cast<size_t>(kTile));
    EXPECT_EQ(At(std::string(reinterpret_cast<const char*>(w.Bytes()), w.Size()), 0),
              static_cast<int32_t>(w.Pos / kTile));
  }
  // A kept write owns its bytes; the rest are applied from the cache.
  TDozHeldWrite& last = batch->Writes.back();
  const int64_t keptPos = last.Pos;
  last.Keep();
  EXPECT_FALSE(static_cast<bool>(last.Unit));
  EXPECT_EQ(At(std::string(last.Data.begin(), last.Data.end()), 0),
            static_cast<int32_t>(keptPos / kTile));
  EXPECT_EQ(0, ApplyWriteBatch(*batch, false));
  batch.reset();
  const std::string bytes = ReadAll("c.dat");
  for (int32_t p = 0; p < 12; ++p) EXPECT_EQ(At(bytes, static_cast<size_t>(p) * kTile), p) << p;
  // Released, the units are clean and may be given up again: the next loads reuse them.
  client->Flush();
  const int64_t afterFlush = FManager.CacheSize();
  for (int32_t p = 16; p < 24; ++p) {
    site->InitPage(p);
    site->UnloadPage();
  }
  EXPECT_LE(FManager.CacheSize(), afterFlush);
  FManager.SetWriteBackAllowance(kWriteBackAllowance);
  FManager.UnregisterClient(2, 32);
}

TEST_F(PageManager, FileSystemRegistryCountsReferences) {
  std::unique_ptr<TdwFileSystem> fs = std::make_unique<TdwOSFileSystem>();
  TdwFileSystem* raw = fs.get();
  ASSERT_TRUE(FManager.AddFileSystem(u"Data", fs));
  EXPECT_EQ(fs, nullptr);  // taken over
  auto secondOs = new TdwOSFileSystem();
  std::unique_ptr<TdwFileSystem> second(secondOs);
  EXPECT_FALSE(FManager.AddFileSystem(u"DATA", second));
  EXPECT_NE(second, nullptr);  // stays with the caller
  EXPECT_EQ(FManager.GetFileSystem(u"data"), raw);
  EXPECT_EQ(FManager.GetFileSystem(u"Data"), raw);
  EXPECT_EQ(FManager.GetFileSystem(u"other"), nullptr);
  FManager.ReleaseFileSystem(raw);
  EXPECT_EQ(FManager.GetFileSystem(u"Data"), raw);  // one reference was left
  FManager.ReleaseFileSystem(raw);
  FManager.ReleaseFileSystem(raw);  // the last: freed
  EXPECT_EQ(FManager.GetFileSystem(u"Data"), nullptr);
  secondOs->SetBaseDirectory(u"/nowhere");
  EXPECT_EQ(MessageOf([&] { FManager.ReleaseFileSystem(second.get()); }),
            u"Releasing file system: File system \"/nowhere\" not fond");
}

TEST_F(PageManager, CreateFailureNamesTheFileAndError) {
  auto a = Create(u"busy.dat", 0);  // open: the file system refuses to replace it
  auto b = Client(u"busy.dat");
  EXPECT_EQ(MessageOf([&] { b->NewStorage(); }), u"Cannot create storage busy.dat: Error 32");
}

TEST_F(PageManager, ConcurrentClientsOfOneFileKeepEveryChange) {
  Create(u"mt.dat", 8192)->Close();
  FManager.UnregisterClient(1, 16 * 1024);
  FManager.RegisterClient(1, 128);  // small: loads trim the cache while others work
  constexpr int32_t kThreads = 4, kPagesEach = 150;
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<TDozClientStorage>> clients;
  for (int32_t t = 0; t < kThreads; ++t) {
    clients.push_back(std::make_unique<TDozClientStorage>(FManager, nullptr, t + 1, &FFs));
    clients.back()->SetName(u"mt.dat");
    clients.back()->Open(false, false);
  }
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TDozClientStorage& client = *clients[static_cast<size_t>(t)];
      for (int32_t i = 0; i < kPagesEach; ++i) {
        const int32_t pageNo = t + kThreads * i;
        client.NewPage(pageNo)->WriteInt32(0, pageNo * 10 + 1);
        const int32_t earlier = t + kThreads * (i / 2);
        EXPECT_EQ(client.ReadPage(earlier)->ReadInt32(0), earlier * 10 + 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  clients[0]->Flush();
  clients.clear();
  const std::string bytes = ReadAll("mt.dat");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kThreads * kPagesEach) * kTile);
  for (int32_t p = 0; p < kThreads * kPagesEach; ++p)
    ASSERT_EQ(At(bytes, static_cast<size_t>(p) * kTile), p * 10 + 1) << p;
}

// Two files worked on in two threads share only the manager: its pools, its cache accounting and
// the trimming that walks every storage. One thread flushes as it goes, so its clean units are
// dropped by the other's loads and read back from the file.
TEST_F(PageManager, TwoFilesInTwoThreadsOneFlushingKeepEveryPage) {
  constexpr int32_t kPageSize = 1024, kPages = 400;  // eight pages to a tile
  FManager.UnregisterClient(1, 16 * 1024);
  FManager.RegisterClient(1, 64);  // eight tiles: loads trim while the other file is flushed
  auto a = Create(u"a.dat", kPageSize);
  auto b = Create(u"b.dat", kPageSize);
  auto work = [](TDozClientStorage& client, int32_t salt, bool flushing) {
    for (int32_t p = 0; p < kPages; ++p) {
      client.NewPage(p)->WriteInt32(4, p * 7 + salt);
      if (flushing && p % 10 == 9) client.Flush();
      const int32_t earlier = p / 3;
      EXPECT_EQ(client.ReadPage(earlier)->ReadInt32(4), earlier * 7 + salt) << earlier;
    }
  };
  std::thread other([&] { work(*b, 2, true); });
  work(*a, 1, false);
  other.join();
  a->Flush();
  b->Flush();
  a.reset();
  b.reset();
  for (const auto& [name, salt] : {std::pair<std::string, int32_t>{"a.dat", 1}, {"b.dat", 2}}) {
    const std::string bytes = ReadAll(name);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kPages) * kPageSize) << name;
    for (int32_t p = 0; p < kPages; ++p)
      ASSERT_EQ(At(bytes, static_cast<size_t>(p) * kPageSize + 4), p * 7 + salt) << name << p;
  }
}

// The CSV text the manager logs (entries up to Threshold) while Action runs.
std::string LogOf(TDozPageManager& manager, const String& path, int16_t threshold,
                  const std::function<void()>& action) {
  TdwLog log;
  log.SetFilePath(path);
  log.SetLogFormat(lfCSV);
  log.SetSeverityThreshold(threshold);
  manager.SetLog(&log);
  action();
  manager.SetLog(nullptr);
  const String fileName = log.CurrentFileName();
  log.SetSeverityThreshold(-1);
  return testdir::ReadWholeFile(ToUtf8(fileName));
}

TEST_F(PageManager, WritesOpeningsAndFailuresToTheAttachedLog) {
  const std::string text = LogOf(FManager, FDir.Path("pm.txt"), 3, [&] {
    Create(u"l.dat", 0)->Close();
    auto client = Client(u"l.dat");
    client->Open(false, false);
    EXPECT_THROW(client->ReadPage(7), EDozPageManager);
  });
  EXPECT_NE(text.find(";Page Manager;Storage \"l.dat\" opened.\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ERR;"), std::string::npos);
  EXPECT_NE(text.find(";Page Manager;Loading page 7 of storage \"l.dat\"\r\n"), std::string::npos);
}

TEST_F(PageManager, OnlyCreatingAFileLogsTheNumberOfStorages) {
  const int32_t h = FFs.CreateFile(u"old.dat");  // made outside the manager
  ASSERT_GE(h, 0);
  FFs.CloseFile(h);
  std::unique_ptr<TDozClientStorage> created1, created2, opened;
  const std::string text = LogOf(FManager, FDir.Path("count.txt"), 2, [&] {
    created1 = Create(u"new1.dat", 0);  // appended: storage 1
    created2 = Create(u"new2.dat", 0);  // appended: storage 2
    opened = Client(u"old.dat");
    opened->Open(false, false);  // appended too, as storage 3, but opening logs no count
  });
  EXPECT_EQ(opened->StorageHdl(), 3);
  EXPECT_NE(text.find(";Page Manager;There are 1 open storages\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(";Page Manager;There are 2 open storages\r\n"), std::string::npos);
  EXPECT_EQ(text.find("There are 3"), std::string::npos);
  EXPECT_NE(text.find(";Page Manager;Storage \"old.dat\" opened.\r\n"), std::string::npos);
}

// Direct reads of one client go on while another client of the same file reopens its handle:
// every read reaches the file, never a handle in the middle of being replaced.
TEST_F(PageManager, DirectReadsWhileAnotherClientReopensTheFile) {
  auto writer = Create(u"dir.dat", 0);
  writer->NewPage(0)->WriteInt32(0, 4711);
  writer->Flush();
  auto reader = Client(u"dir.dat");
  reader->Open(false, false);
  std::thread reopening([&] {
    for (int i = 0; i < 200; ++i) writer->UpdateDir();
  });
  for (int i = 0; i < 200; ++i) {
    int32_t value = 0;
    ASSERT_EQ(reader->ReadDirect(&value, 4, 0), 4) << i;
    ASSERT_EQ(value, 4711) << i;
  }
  reopening.join();
}

// A failure raised outside the manager's lock reaches the log safely while another thread
// attaches and detaches it: the file holds whole entries of that failure only.
TEST_F(PageManager, FailuresAreLoggedSafelyWhileTheLogIsSwitched) {
  Create(u"f.dat", 0)->Close();
  auto client = Client(u"f.dat");
  client->Open(false, false);
  TdwLog log;
  log.SetFilePath(FDir.Path("switch.txt"));
  log.SetSeverityThreshold(3);
  std::thread failing([&] {
    for (int i = 0; i < 100; ++i) EXPECT_THROW(client->ReadPage(9), EDozPageManager);
  });
  for (int i = 0; i < 100; ++i) {
    FManager.SetLog(&log);
    FManager.SetLog(nullptr);
  }
  failing.join();
  const String fileName = log.CurrentFileName();
  log.SetSeverityThreshold(-1);
  const std::string text = testdir::ReadWholeFile(ToUtf8(fileName));
  const std::string entry = " Loading page 9 of storage \"f.dat\"\r\n";
  size_t start = 0, lines = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ASSERT_EQ(text.substr(start, 4), "ERR ") << text;
    ++lines;
  }
  EXPECT_EQ(start, text.size()) << text;
  size_t entries = 0;
  for (size_t at = 0; (at = text.find(entry, at)) != std::string::npos; at += entry.size())
    ++entries;
  EXPECT_EQ(entries, lines) << text;
}

}  // namespace
}  // namespace doz
