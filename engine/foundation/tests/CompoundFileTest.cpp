// Tests of the compound single-file store: the stored bytes of a new store, opening checks,
// files and directories through the file-system face, allocation and cutting of tiles, the
// consistency check with its defects, compacting, the name operations' error codes, locks
// between clients and between processes.
#include "engine/foundation/dwCompoundFileIntf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/dwMemory.h"
#include "engine/foundation/tests/ChildProcess.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Format.h"

namespace {

using namespace doz;
using rtl::Format;
using Bytes = std::vector<uint8_t>;

// One defect as PerformCheck hands it to its callback. Path can be a stored path such as \a\, a
// made-up name such as <UnassignedFile1> for a chain without an entry, or empty when the defect is
// not tied to one path.
struct Defect {
  String Path;
  String Msg;
};

// The helpers look at a store from two sides: through clients (Store, NewStore, PutFile, GetFile)
// and as raw bytes on disk (StoreBytes, StoreInt32, PatchStore). Tests that patch bytes do so with
// no client open, so the damage meets a freshly opened store and not tiles still held in memory.
class CompoundFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.Valid()); }

  String StorePath() const { return FDir.Path("db.tdbd"); }
  std::string StorePath8() const { return FDir.Path8("db.tdbd"); }
  // Reads the file as it is on disk at this moment. Changes an open client has not yet written
  // back are absent from the result, which several tests rely on.
  Bytes StoreBytes() const {
    const std::string s = FDir.ReadBytes("db.tdbd");
    return Bytes(s.begin(), s.end());
  }
  // Overwrites bytes in place. Opening with both in and out keeps the existing content and needs
  // the file to exist; out alone would truncate the store before the patch is written.
  void PatchStore(int64_t pos, const Bytes& bytes) {
    std::fstream f(StorePath8(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(pos);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  // Encodes with the same TdwMemory routines that StoreInt32 decodes with, so patches and reads
  // agree on byte order.
  static Bytes Int32Bytes(int32_t v) {
    Bytes b(4);
    TdwMemory::WriteInt32(b.data(), 0, v);
    return b;
  }
  int32_t StoreInt32(int64_t pos) const {
    const Bytes b = StoreBytes();
    return TdwMemory::ReadInt32(b.data(), pos);
  }

  // A new, open store.
  std::unique_ptr<TdwCompoundFileIntf> NewStore() {
    // The order matters: NewFile creates the file on disk, and only then can Open read its header.
    auto store = Store();
    store->NewFile();
    store->Open();
    return store;
  }
  // Returns a client that knows its file name but is still closed, so a test can set read-only or
  // exclusive mode before calling Open.
  std::unique_ptr<TdwCompoundFileIntf> Store() {
    auto store = std::make_unique<TdwCompoundFileIntf>();
    store->SetFileName(StorePath());
    return store;
  }
  // Runs the check through a client of its own and collects each reported defect. A header that
  // cannot be used makes PerformCheck throw instead of reporting, so callers see an exception and
  // not a list.
  std::vector<Defect> Check() {
    std::vector<Defect> defects;
    auto store = Store();
    const int32_t count = store->PerformCheck([&](const String& path, const String& msg) {
      defects.push_back({path, msg});
    });
    // The returned count must match the number of callback calls, otherwise a caller who looks
    // only at the count would be misled.
    EXPECT_EQ(count, static_cast<int32_t>(defects.size()));
    return defects;
  }
  // Used as failure text. In EXPECT_TRUE(Check().empty()) << Texts(Check()) the streamed part is
  // evaluated only on failure, so a passing test checks the store once.
  static std::string Texts(const std::vector<Defect>& defects) {
    std::string all;
    for (const Defect& d : defects) all += ToUtf8(d.Path) + ": " + ToUtf8(d.Msg) + "\n";
    return all;
  }
  // mt19937 yields the same sequence for the same seed on every platform, so tests regenerate the
  // expected content from size and seed instead of keeping a copy.
  static Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
  }
  // Writes a whole file (created) through the store.
  static void PutFile(TdwCompoundFileIntf& store, const String& name, const Bytes& bytes) {
    // A failing ASSERT here returns from PutFile only; the calling test carries on and fails at
    // its later expectations.
    const int32_t h = store.CreateFile(name);
    ASSERT_GE(h, kCompoundFirstHandle) << store.GetLastError();
    // An empty vector skips the write, so the call just creates the file, or empties a closed one
    // that already exists.
    if (!bytes.empty()) {
      ASSERT_EQ(store.FileWrite(h, 0, bytes.data(), static_cast<int32_t>(bytes.size())),
                static_cast<int32_t>(bytes.size()));
    }
    store.CloseFile(h);
  }
  // ASSERT macros need a void function, so this one uses EXPECT and returns empty bytes by hand
  // when the open fails. Going on with a negative handle would make the size meaningless.
  static Bytes GetFile(TdwCompoundFileIntf& store, const String& name) {
    const int32_t h = store.OpenFile(name, fmOpenRead);
    EXPECT_GE(h, kCompoundFirstHandle);
    if (h < 0) return {};
    Bytes bytes(static_cast<size_t>(store.GetFileSize(h)));
    EXPECT_EQ(store.FileRead(h, 0, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    store.CloseFile(h);
    return bytes;
  }

  // gtest constructs a new fixture for each test, and the member outlives the clients declared in
  // the test body.
  testdir::TempDirectory FDir{"dozcompound"};
};

// ---- the stored format ----

TEST_F(CompoundFile, NewStoreHasTheHeaderBytesAndChecksClean) {
  Store()->NewFile();
  const Bytes bytes = StoreBytes();
  // 8301 is one full tile of 8192 bytes plus a single directory entry of 109 bytes. The header
  // says the same: 0x2000 at offset 8, two tiles at offset 12 and 0x6d = 109 at offset 16. The
  // second tile is not padded yet.
  ASSERT_EQ(bytes.size(), 8301u);
  const Bytes header = {0x81, 0x75, 0xe4, 0x39, 0x01, 0x00, 0x00, 0x00, 0x00, 0x20,
                        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x6d, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 28), header);
  // The tile table begins at offset 1024 with four bytes per tile. Eight 0xff bytes are two
  // entries of -1: tiles 0 and 1 each end their own chain.
  EXPECT_EQ(Bytes(bytes.begin() + 1024, bytes.begin() + 1032), Bytes(8, 0xff));
  EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.begin() + 1024), Bytes(996, 0));
  // The root's one free entry: empty name, start tile -1.
  EXPECT_EQ(bytes[8192], 0);
  EXPECT_EQ(TdwMemory::ReadInt32(bytes.data(), 8192 + kCfEntryStartTile), -1);
  // The check has to accept the short last tile of a new store as it stands.
  EXPECT_TRUE(Check().empty());
}

TEST_F(CompoundFile, OpeningRefusesOtherVersionsAndOtherFiles) {
  Store()->NewFile();
  // The version is the 32-bit number at offset 4. The magic before it stays intact, so the refusal
  // comes from the version test and carries its own message.
  PatchStore(4, Int32Bytes(2));
  try {
    Store()->Open();
    FAIL() << "version 2 opened";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(),
              u"Do not support veltrax Compound file version 2 (" + StorePath() + u").");
  }
  // A tile count the file cannot hold is damage, not a reason to allocate for it.
  PatchStore(4, Int32Bytes(1));
  PatchStore(kCfHdrTileCount, Int32Bytes(1000000));
  EXPECT_THROW(Store()->Open(), EInOutError);
  // The check gives up with the same exception type as Open, because without a believable tile
  // count there is no table to walk.
  EXPECT_THROW(Check(), EInOutError);
  PatchStore(kCfHdrTileCount, Int32Bytes(2));
  // Putting the count back to 2 makes the store clean again, which shows that the refused attempts
  // changed nothing in the file.
  EXPECT_TRUE(Check().empty());
  PatchStore(0, Int32Bytes(0x12345678));
  try {
    Store()->Open();
    FAIL() << "a file without the magic opened";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"File " + StorePath() + u" is not a valid veltrax Compound file.");
  }
}

TEST_F(CompoundFile, IsCompoundFileTellsStoresFromOtherFiles) {
  // A path where nothing exists answers true, so callers cannot use this function to find out
  // whether a store is present.
  EXPECT_TRUE(TdwCompoundFileIntf::IsCompoundFile(FDir.Path("missing.tdbd")));
  // Three bytes are fewer than the four-byte magic, so this covers the short read; the six bytes
  // below are long enough but hold the wrong value.
  std::ofstream(FDir.Path8("short.bin")) << "abc";
  EXPECT_FALSE(TdwCompoundFileIntf::IsCompoundFile(FDir.Path("short.bin")));
  std::ofstream(FDir.Path8("text.bin")) << "abcdef";
  EXPECT_FALSE(TdwCompoundFileIntf::IsCompoundFile(FDir.Path("text.bin")));
  Store()->NewFile();
  EXPECT_TRUE(TdwCompoundFileIntf::IsCompoundFile(StorePath()));
}

// ---- files, tiles and the check ----

TEST_F(CompoundFile, RandomFileInSubdirectoryReadsBackAndTheFileIsWholeTiles) {
  // 20000 bytes need three tiles: two hold 16384, the third the remaining 3616.
  const Bytes data = RandomBytes(20000, 17);
  {
    auto store = NewStore();
    ASSERT_TRUE(store->CreateDir(u"sub"));
    // The same file is named with a leading backslash, with a forward slash and later in capitals.
    // All three must lead to one entry.
    PutFile(*store, u"\\sub\\data.bin", data);
    EXPECT_EQ(GetFile(*store, u"sub/data.bin"), data);
    store->Close();
  }
  EXPECT_TRUE(Check().empty()) << Texts(Check());
  const int32_t tiles = StoreInt32(kCfHdrTileCount);
  EXPECT_EQ(tiles, 6);  // master, root, the subdirectory's entries and three data tiles
  // Once data tiles are appended, the length is a whole number of tiles: 6 * 8192 = 49152, unlike
  // the 8301 bytes of an untouched new store.
  EXPECT_EQ(static_cast<int64_t>(StoreBytes().size()), int64_t{tiles} * 8192);
  auto store = Store();
  store->Open();
  EXPECT_EQ(GetFile(*store, u"SUB\\DATA.BIN"), data);
  EXPECT_EQ(store->PageCount(), tiles);
  // The raw header tile, read without the lock bytes.
  Bytes raw;
  store->GetPageData(0, raw);
  ASSERT_EQ(raw.size(), 8192u);
  EXPECT_EQ(TdwMemory::ReadInt32(raw.data(), kCfHdrMagic), kCompoundMagic);
  EXPECT_EQ(TdwMemory::ReadInt32(raw.data(), kCfHdrTileCount), tiles);
  EXPECT_EQ(store->GetPageSize(), 8192);
}

// The store is not closed before its bytes are read from disk, and the second half covers a flush
// that fails and is then repeated.
TEST_F(CompoundFile, FlushFileBuffersWritesTheStoreThroughWhileTheFileStaysOpen) {
  const Bytes data = RandomBytes(9000, 23);
  auto store = NewStore();
  const int32_t h = store->CreateFile(u"open.bin");
  ASSERT_GE(h, kCompoundFirstHandle);
  ASSERT_EQ(store->FileWrite(h, 0, data.data(), static_cast<int32_t>(data.size())), 9000);
  EXPECT_TRUE(store->FlushFileBuffers(h));
  const Bytes bytes = StoreBytes();
  // Only the first 8192 bytes are searched for, since the file's second tile need not lie directly
  // behind the first one.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), data.begin(), data.begin() + 8192),
            bytes.end());
  EXPECT_FALSE(store->FlushFileBuffers(h + 1)) << "no such handle";
  // Makes the next flush of the store file fail. The call must answer false and set the last
  // error, and the handle must stay usable so that the retry after disarming succeeds.
  os::ArmFileFault(u"db.tdbd", os::FileOperation::Flush, 1, os::FaultKind::IoError);
  EXPECT_FALSE(store->FlushFileBuffers(h));
  EXPECT_NE(store->GetLastError(), 0u);
  os::DisarmFileFaults();
  EXPECT_TRUE(store->FlushFileBuffers(h));
  store->CloseFile(h);
}

TEST_F(CompoundFile, GrowingAndCuttingMovesWholeTiles) {
  auto store = NewStore();
  // 8193 bytes are one more than a tile holds, so the file gets exactly two tiles.
  PutFile(*store, u"a", RandomBytes(8193, 1));
  const int32_t first = store->GetFirstPageNo(u"a");
  // Tiles 0 and 1 are the master tile and the root directory, so file data cannot start below 2.
  ASSERT_GE(first, 2);
  const int32_t second = store->GetSuccessorPage(first);
  ASSERT_GE(second, 2);
  EXPECT_EQ(store->GetSuccessorPage(second), -1);
  const int32_t tilesBefore = store->PageCount();

  // The file's second tile is the last tile of the store: cutting it shortens the store.
  int32_t h = store->OpenFile(u"a", fmOpenReadWrite);
  store->SetFileSize(h, 8192);
  EXPECT_EQ(store->GetSuccessorPage(first), -1);
  // The store had four tiles (master, root, two data). Cutting the last one removes it from the
  // file, leaving three tiles and 24576 bytes, with nothing put on the free list.
  EXPECT_EQ(store->PageCount(), tilesBefore - 1);
  EXPECT_EQ(store->FreePagesCount(), 0);
  EXPECT_EQ(static_cast<int64_t>(StoreBytes().size()), int64_t{tilesBefore - 1} * 8192);

  // Grown again, then another file after it: now the cut tile goes to the free list.
  const uint8_t one = 7;
  // Offset 8192 equals the current size, so this is a plain append, and it needs a second tile
  // again.
  ASSERT_EQ(store->FileWrite(h, 8192, &one, 1), 1);
  store->CloseFile(h);
  PutFile(*store, u"b", RandomBytes(100, 2));
  h = store->OpenFile(u"a", fmOpenReadWrite);
  // Read before the cut, because afterwards the chain no longer leads to this tile.
  const int32_t cut = store->GetSuccessorPage(first);
  store->SetFileSize(h, 8192);
  EXPECT_EQ(store->GetFreeListPage(), cut);
  EXPECT_EQ(store->FreePagesCount(), 1);
  // Allocation takes the free tile before appending.
  const int32_t tiles = store->PageCount();
  ASSERT_EQ(store->FileWrite(h, 8192, &one, 1), 1);
  store->CloseFile(h);
  EXPECT_EQ(store->GetSuccessorPage(first), cut);
  EXPECT_EQ(store->FreePagesCount(), 0);
  EXPECT_EQ(store->PageCount(), tiles);
  store->Close();
  EXPECT_TRUE(Check().empty()) << Texts(Check());
}

TEST_F(CompoundFile, WritingBeyondTheEndWritesNothing) {
  auto store = NewStore();
  const int32_t h = store->CreateFile(u"f");
  const uint8_t byte = 1;
  // Offset 1 lies past the end of an empty file. The store makes no gap: it writes 0 bytes and the
  // size stays 0.
  EXPECT_EQ(store->FileWrite(h, 1, &byte, 1), 0);
  EXPECT_EQ(store->GetFileSize(h), 0);
  EXPECT_EQ(store->FileWrite(h, 0, &byte, 1), 1);
  uint8_t back = 0;
  EXPECT_EQ(store->FileRead(h, 0, &back, 4), 1);
  EXPECT_EQ(back, 1);
  // EndOfFile judges the position it is given: 1 equals the size and is the end, 0 is still inside
  // the file.
  EXPECT_TRUE(store->EndOfFile(h, 1));
  EXPECT_FALSE(store->EndOfFile(h, 0));
}

TEST_F(CompoundFile, MasterTilesInterleaveWithDataTiles) {
  auto store = NewStore();
  // The table of tile 0 holds 1792 entries: a file of 1800 tiles needs a second master tile.
  const Bytes tile = RandomBytes(8192, 3);
  const int32_t h = store->CreateFile(u"big");
  for (int i = 0; i < 1800; ++i)
    ASSERT_EQ(store->FileWrite(h, int64_t{i} * 8192, tile.data(), 8192), 8192);
  store->CloseFile(h);
  // Master tiles form a chain of their own that starts at tile 0, so the successor of tile 0 is
  // the second master tile.
  const int32_t masterTile = store->GetSuccessorPage(0);
  // The first table covers tiles 0 to 1791, while master, root and data alone make 1802 tiles. The
  // second master tile is therefore added in the middle of writing, with data tiles on both sides
  // of it.
  EXPECT_GT(masterTile, 1000);
  EXPECT_LT(masterTile, store->PageCount() - 1);  // data tiles follow it
  EXPECT_EQ(store->GetSuccessorPage(masterTile), -1);
  store->Close();
  EXPECT_TRUE(Check().empty()) << Texts(Check());
  store->Open();
  const int32_t r = store->OpenFile(u"big", fmOpenRead);
  Bytes back(8192);
  // The last tile of the file has its table entry in the second master tile, so reading it after
  // reopening shows that the whole master chain was loaded.
  ASSERT_EQ(store->FileRead(r, int64_t{1799} * 8192, back.data(), 8192), 8192);
  EXPECT_EQ(back, tile);
  store->CloseFile(r);
  // Deleted, its tiles are cut off the end together with the master tile no longer needed.
  ASSERT_TRUE(store->DeleteFile(u"big"));
  EXPECT_EQ(store->PageCount(), 2);
  EXPECT_EQ(store->FreePagesCount(), 0);
  EXPECT_EQ(store->GetSuccessorPage(0), -1);
  store->Close();
  // Now 16384 bytes: the store shrinks back to its two basic tiles, but the root tile keeps its
  // full length.
  EXPECT_EQ(StoreBytes().size(), 2u * 8192);
  EXPECT_TRUE(Check().empty()) << Texts(Check());
}

TEST_F(CompoundFile, DeleteAndCompressLeaveNoFreeTiles) {
  {
    auto store = NewStore();
    ASSERT_TRUE(store->CreateDir(u"sub"));
    PutFile(*store, u"sub\\keep.bin", RandomBytes(12000, 4));
    PutFile(*store, u"gone.bin", RandomBytes(30000, 5));
    // This file sits behind gone.bin. Without it the four tiles of gone.bin would be at the end
    // and be cut off, and the free list would stay empty.
    PutFile(*store, u"last.bin", RandomBytes(100, 6));
    ASSERT_TRUE(store->DeleteFile(u"gone.bin"));
    EXPECT_GT(store->FreePagesCount(), 0);
    store->Close();
  }
  EXPECT_TRUE(Check().empty()) << Texts(Check());
  const size_t before = StoreBytes().size();
  auto store = Store();
  store->Open();
  // Compress leaves the client open on the compacted store, so the calls below need no new Open.
  // The former file remains as db.bak.tdbd, and the temporary file is gone.
  store->Compress();
  EXPECT_EQ(store->FreePagesCount(), 0);
  EXPECT_TRUE(store->DirectoryExists(u"sub"));
  EXPECT_TRUE(store->FileExists(u"sub\\keep.bin"));
  EXPECT_FALSE(store->FileExists(u"gone.bin"));
  EXPECT_EQ(GetFile(*store, u"sub\\keep.bin"), RandomBytes(12000, 4));
  store->Close();
  EXPECT_LT(StoreBytes().size(), before);
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("db.bak.tdbd")));
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("db.tmp.tdbd")));
  EXPECT_TRUE(Check().empty()) << Texts(Check());
}

TEST_F(CompoundFile, FailedCompressKeepsTheDatabaseUnderItsName) {
  auto store = NewStore();
  PutFile(*store, u"f", RandomBytes(500, 7));
  // Another handle on the store file makes moving it away fail.
  os::ScopedFile other(os::CreateFile(StorePath(), os::kAccessRead,
                                      os::kShareRead | os::kShareWrite,
                                      os::CreateDisposition::OpenExisting));
  ASSERT_TRUE(other.Valid());
  try {
    store->Compress();
    FAIL() << "compress succeeded";
  } catch (const EdwCompoundFileError& e) {
    EXPECT_EQ(e.Message(), u"Cannot rename compound file \"" + FDir.Path("db.bak.tdbd") + u"\".");
  }
  // After the failed rename the client must still be open on the old data, with the half-way file
  // removed.
  EXPECT_TRUE(store->IsOpen());
  EXPECT_EQ(GetFile(*store, u"f"), RandomBytes(500, 7));
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("db.tmp.tdbd")));
}

TEST_F(CompoundFile, ClearedDirectoryEntryIsReportedAsUnassignedChain) {
  int32_t first = 0;
  {
    auto store = NewStore();
    PutFile(*store, u"lost.bin", RandomBytes(9000, 8));
    // Noted while the entry still exists; after the patch no name leads to this tile any more.
    first = store->GetFirstPageNo(u"lost.bin");
    store->Close();
  }
  // The root's entries start at tile 1, offset 8192, and lost.bin was the first one created.
  // Zeroing its entry leaves its two tiles linked in the table without an owner.
  PatchStore(8192, Bytes(kCfEntrySize, 0));  // the root's first entry
  const std::vector<Defect> defects = Check();
  ASSERT_FALSE(defects.empty());
  EXPECT_EQ(defects[0].Path, u"<UnassignedFile1>");
  EXPECT_EQ(
      defects[0].Msg,
      Format(u"Tile chain starting at tile no %d has no corresponding directory entry.", {first}));
}

TEST_F(CompoundFile, HandMadeCycleIsReportedAndNeverWalkedForever) {
  int32_t first = 0;
  int32_t second = 0;
  {
    auto store = NewStore();
    PutFile(*store, u"ring.bin", RandomBytes(9000, 9));
    first = store->GetFirstPageNo(u"ring.bin");
    second = store->GetSuccessorPage(first);
    store->Close();
  }
  // The table entry of tile n lies at kCfTableStart + 4 * n. Replacing the end mark -1 of the
  // second tile with the first one gives first -> second -> first.
  PatchStore(kCfTableStart + 4 * int64_t{second}, Int32Bytes(first));
  const std::vector<Defect> defects = Check();
  EXPECT_NE(Texts(defects).find("cycle"), std::string::npos) << Texts(defects);
  auto store = Store();
  store->Open();
  // Deleting has to follow the chain to free its tiles, so it must notice the loop and raise.
  EXPECT_THROW(store->DeleteFile(u"ring.bin"), EdwCompoundFileError);
}

TEST_F(CompoundFile, StartTileBeyondTheFileRaisesInsteadOfReachingFarAway) {
  {
    auto store = NewStore();
    PutFile(*store, u"f", RandomBytes(100, 15));
    store->Close();
  }
  // Tile 1000000 would lie about 8 GB into a file of a few tiles.
  PatchStore(8192 + kCfEntryStartTile, Int32Bytes(1000000));
  const std::vector<Defect> defects = Check();
  EXPECT_NE(Texts(defects).find("beyond the last tile"), std::string::npos) << Texts(defects);
  const size_t size = StoreBytes().size();
  auto store = Store();
  // Open and OpenFile still succeed, because the header is intact; the bad start tile shows only
  // when data is touched.
  store->Open();
  const int32_t h = store->OpenFile(u"f", fmOpenReadWrite);
  uint8_t b[4];
  EXPECT_THROW(store->FileRead(h, 0, b, 4), EdwCompoundFileError);
  EXPECT_THROW(store->FileWrite(h, 0, b, 4), EdwCompoundFileError);
  // A write at the far tile would have stretched the file, so the unchanged length shows that
  // nothing was written there.
  EXPECT_EQ(StoreBytes().size(), size);
}

TEST_F(CompoundFile, CheckReportsDamagedEntriesAndSharedTiles) {
  int32_t a1 = 0, a2 = 0, b1 = 0;
  // Builds the store afresh for each case, so that one damage does not carry over into the next.
  // It also fills a1, a2 and b1, which the lambdas below capture by reference.
  auto build = [&] {
    auto store = NewStore();
    PutFile(*store, u"a", RandomBytes(9000, 13));  // root entry 0, two tiles
    PutFile(*store, u"b", RandomBytes(100, 14));   // root entry 1, one tile
    a1 = store->GetFirstPageNo(u"a");
    a2 = store->GetSuccessorPage(a1);
    b1 = store->GetFirstPageNo(u"b");
    store->Close();
    ASSERT_TRUE(Check().empty()) << Texts(Check());
    ASSERT_LT(a1, b1);
  };
  const int64_t entryA = 8192, entryB = 8192 + kCfEntrySize;
  struct Case {
    const char* what;
    std::function<void()> damage;
    String path;
    // A function and not a plain string, because the tile numbers in the text are still 0 when the
    // table of cases is set up.
    std::function<String()> msg;  // after the store was built
  };
  const std::vector<Case> cases = {
      {"size beyond the chain",
       [&] {
         // The bytes A0 86 01 are 0x0186A0 = 100000, lowest byte first, in an eight-byte size
         // field. The chain of a has two tiles and so room for 16384 bytes, the other number in
         // the message.
         PatchStore(entryA + kCfEntrySizeField, {0xA0, 0x86, 0x01, 0, 0, 0, 0, 0});
       },
       u"\\a\\",
       [] { return String(u"File size is different for directory (100000) and FAT (16384)."); }},
      {"two entries, one start tile",
       [&] { PatchStore(entryB + kCfEntryStartTile, Int32Bytes(a1)); }, u"",
       [] { return String(u"Two directory entries use the same start page."); }},
      {"a chain joining another",
       [&] { PatchStore(kCfTableStart + 4 * int64_t{b1}, Int32Bytes(a2)); }, u"\\b\\",
       [&] { return Format(u"File shares tile %d with file \\a\\.", {a2}); }},
  };
  for (const Case& c : cases) {
    build();
    c.damage();
    const std::vector<Defect> defects = Check();
    bool found = false;
    // Looks for the expected defect anywhere in the list, since one damage may cause more than one
    // report: pointing b at a1, for example, also leaves the tile b1 without an entry.
    for (const Defect& d : defects) found = found || (d.Path == c.path && d.Msg == c.msg());
    EXPECT_TRUE(found) << c.what << "\n" << Texts(defects);
  }
}

// ---- name operations ----

TEST_F(CompoundFile, NameOperationsAnswerTheirErrorCodes) {
  auto store = NewStore();
  ASSERT_TRUE(store->CreateDir(u"d"));
  ASSERT_TRUE(store->CreateDir(u"e"));
  PutFile(*store, u"d\\x", Bytes(10, 1));
  PutFile(*store, u"d\\y", Bytes(10, 2));
  // Stays open through the whole table of cases. The entries that expect 32 depend on it.
  const int32_t open = store->OpenFile(u"d\\x", fmOpenRead);
  ASSERT_EQ(open, kCompoundFirstHandle + 2);  // handles count on, never reused

  struct Case {
    const char* what;
    std::function<bool()> op;
    // The value GetLastError must give. The cases show the grouping: 32 for a file in use, 183 for
    // a name taken, 123 for a name that cannot be stored, 3 for a missing parent directory. 2
    // covers a missing file, opening a directory as a file and a refused RemoveDir.
    uint32_t error;
  };
  const std::vector<Case> cases = {
      {"delete an open file", [&] { return store->DeleteFile(u"d\\x"); }, 32},
      {"create over an open file", [&] { return store->CreateFile(u"d\\x") >= 0; }, 32},
      {"rename an open file", [&] { return store->RenameFile(u"d\\x", u"d\\z"); }, 32},
      {"rename across directories", [&] { return store->RenameFile(u"d\\y", u"e\\y"); }, 1},
      {"rename onto a name", [&] { return store->RenameFile(u"d\\y", u"d\\X"); }, 183},
      {"rename a missing file", [&] { return store->RenameFile(u"d\\q", u"d\\r"); }, 2},
      {"rename to a 90-character name",
       [&] { return store->RenameFile(u"d\\y", u"d\\" + String(90, u'n')); }, 123},
      {"create a 90-character name",
       [&] { return store->CreateFile(u"d\\" + String(90, u'n')) >= 0; }, 123},
      {"create a name outside code page 1250",
       [&] { return store->CreateFile(u"\u65e5\u672c") >= 0; }, 123},
      {"create over a directory", [&] { return store->CreateFile(u"d") >= 0; }, 5},
      {"create in a missing directory", [&] { return store->CreateFile(u"q\\f") >= 0; }, 3},
      {"delete a directory", [&] { return store->DeleteFile(u"e"); }, 5},
      {"delete a missing file", [&] { return store->DeleteFile(u"d\\q"); }, 2},
      {"remove a directory with entries", [&] { return store->RemoveDir(u"d"); }, 2},
      {"remove the root", [&] { return store->RemoveDir(u"\\"); }, 2},
      {"create an existing directory", [&] { return store->CreateDir(u"E"); }, 183},
      {"create a directory in a missing one", [&] { return store->CreateDir(u"q\\r"); }, 3},
      {"open a directory", [&] { return store->OpenFile(u"d", fmOpenRead) >= 0; }, 2},
      {"open a missing file", [&] { return store->OpenFile(u"nope", fmOpenRead) >= 0; }, 2},
      {"read a closed handle",
       [&] {
         uint8_t b;
         return store->FileRead(99, 0, &b, 1) >= 0;
       },
       6},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.op()) << c.what;
    EXPECT_EQ(store->GetLastError(), c.error) << c.what;
    // Reading the error clears it, so a caller who needs it twice must keep it. It also means that
    // each case starts from 0 and cannot pass on the error of the one before.
    EXPECT_EQ(store->GetLastError(), 0u) << c.what << ": the last error resets when read";
  }

  // Renaming within a directory keeps the tiles; the new name is found, the old one not.
  const int32_t tile = store->GetFirstPageNo(u"d\\y");
  ASSERT_TRUE(store->RenameFile(u"d\\y", u"d\\z"));
  EXPECT_EQ(store->GetFirstPageNo(u"d\\z"), tile);
  EXPECT_FALSE(store->FileExists(u"d\\y"));
  // A full 79-character name is stored and found again.
  const String longest(79, u'L');
  PutFile(*store, u"e\\" + longest, Bytes(3, 3));
  EXPECT_TRUE(store->FileExists(u"e\\" + longest));
  // Hungarian letters survive the code page.
  PutFile(*store, u"e\\\u0151\u0171", Bytes(3, 4));
  TdwFindFileRec rec;
  ASSERT_TRUE(store->FindFirstFile(u"e\\*", faAnyFile, rec));
  std::vector<String> names{rec.Name};
  while (store->FindNextFile(rec)) names.push_back(rec.Name);
  store->FindFileClose(rec);
  // The expected order is the order of creation, not an alphabetical one.
  EXPECT_EQ(names, (std::vector<String>{longest, u"\u0151\u0171"}));
  // Creating an existing closed file empties it.
  PutFile(*store, u"d\\z", {});
  EXPECT_EQ(GetFile(*store, u"d\\z"), Bytes{});
  // The order is needed: x cannot be deleted while its handle is open, and d cannot be removed
  // while it has entries.
  store->CloseFile(open);
  ASSERT_TRUE(store->DeleteFile(u"d\\x"));
  ASSERT_TRUE(store->DeleteFile(u"d\\z"));
  EXPECT_TRUE(store->RemoveDir(u"d"));
  store->Close();
  EXPECT_TRUE(Check().empty()) << Texts(Check());
}

TEST_F(CompoundFile, SearchListsFilesAndDirectoriesAndTheRoot) {
  auto store = NewStore();
  ASSERT_TRUE(store->CreateDir(u"dir"));
  PutFile(*store, u"file", Bytes(5, 0));
  TdwFindFileRec rec;
  // Searching for the bare root finds the root itself, but only when faDirectory is asked for;
  // with 0 the same search fails.
  ASSERT_TRUE(store->FindFirstFile(u"\\", faDirectory, rec));
  EXPECT_EQ(rec.Attr, faDirectory);
  EXPECT_FALSE(store->FindFirstFile(u"\\", 0, rec));
  // The pattern *.* also matches names without a dot, and an attribute mask of 0 still lists
  // directories here.
  ASSERT_TRUE(store->FindFirstFile(u"\\*.*", 0, rec));
  EXPECT_EQ(rec.Name, u"dir");
  EXPECT_EQ(rec.Attr, faDirectory);
  ASSERT_TRUE(store->FindNextFile(rec));
  EXPECT_EQ(rec.Name, u"file");
  EXPECT_EQ(rec.Size, 5);
  EXPECT_NE(rec.Time, 0u);
  EXPECT_FALSE(store->FindNextFile(rec));
  EXPECT_FALSE(store->FindFirstFile(u"missing\\*", 0, rec));
  EXPECT_EQ(store->GetLastError(), 3u);
}

TEST_F(CompoundFile, UnbalancedLocksAndOpenFilesRaise) {
  auto store = NewStore();
  try {
    store->EndRead();
    FAIL();
  } catch (const EdwCompoundFileError& e) {
    EXPECT_EQ(e.Message(), u"EndRead without BeginRead called.");
  }
  EXPECT_THROW(store->EndWrite(), EdwCompoundFileError);
  const int32_t h = store->CreateFile(u"f");
  try {
    store->Compress();
    FAIL();
  } catch (const EdwCompoundFileError& e) {
    EXPECT_EQ(e.Message(), u"Cannot compress with open files.");
  }
  store->CloseFile(h);
  // The refused Close leaves both store and lock as they were, so EndWrite and a second Close work
  // normally.
  ASSERT_TRUE(store->BeginWrite());
  try {
    store->Close();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Closing compound file with active lock.");
  }
  store->EndWrite();
  store->Close();
  EXPECT_FALSE(store->IsOpen());
  try {
    // On a closed store the call raises; it does not return a negative handle with an error code
    // as the name errors do.
    store->CreateFile(u"g");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Compound file \"" + StorePath() + u"\" not open.");
  }
}

TEST_F(CompoundFile, ReadOnlyStoreRefusesWriting) {
  // Creates the file first, as the read-only client below has to find an existing store.
  NewStore()->Close();
  auto store = Store();
  store->SetReadOnly(true);
  store->Open();
  try {
    store->CreateFile(u"f");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Compound file \"" + StorePath() + u"\" not open for writing.");
  }
  EXPECT_THROW(store->SetSharedAccess(false), EInOutError);
}

// ---- clients and processes ----

TEST_F(CompoundFile, ClientsOfOneProcessShareOneImplementation) {
  auto first = NewStore();
  auto second = Store();
  second->Open();
  // Clients with the same file name in one process get the same implementation object, so their
  // locks are settled there between them.
  ASSERT_EQ(first->Impl(), second->Impl());
  PutFile(*first, u"f", Bytes(3, 9));
  // Upgrade: a client with a read lock takes the write lock while nobody else holds one; a
  // second client's read lock is then refused as busy.
  ASSERT_TRUE(first->BeginRead());
  ASSERT_TRUE(first->BeginWrite());
  // A refused lock is an ordinary false, not an exception, so callers must test the result.
  EXPECT_FALSE(second->BeginRead());
  first->EndWrite();
  first->EndRead();
  first->Close();
  // The shared implementation must survive the first client's Close as long as another client
  // still uses it.
  EXPECT_EQ(GetFile(*second, u"f"), Bytes(3, 9));
  second->Close();
  EXPECT_TRUE(Check().empty());
}

TEST_F(CompoundFile, ExclusiveStoreTakesNoByteLocks) {
  NewStore()->Close();
  // Every byte-range lock on the store file fails from now on.
  os::ArmFileFault(u"db.tdbd", os::FileOperation::Lock, 1, os::FaultKind::IoError, true);
  try {
    Store()->Open();
    FAIL() << "a shared store opened without its read lock";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Cannot lock file " + StorePath() + u".");
  }
  auto store = Store();
  store->SetExclusive(true);
  store->Open();
  // With the lock fault still armed, taking the write lock and writing a file both succeed, so the
  // exclusive mode makes no lock call on the file.
  ASSERT_TRUE(store->BeginWrite());
  PutFile(*store, u"f", Bytes(10, 1));
  store->EndWrite();
  store->Close();
  // Disarmed before Check(), whose client is not an exclusive one.
  os::DisarmFileFaults();
  EXPECT_TRUE(Check().empty());
}

TEST_F(CompoundFile, FailedTileWriteIsReportedAndLosesNothingStored) {
  {
    auto store = NewStore();
    // Stored and closed first, so that "old" is on disk before any fault is set.
    PutFile(*store, u"f", {'o', 'l', 'd'});
    store->Close();
  }
  {
    auto store = Store();
    store->Open();
    // The explicit write lock keeps the change in memory. FileWrite reports success, and the fault
    // is armed before EndWrite allows the write-back, so the failure falls there and not in
    // FileWrite.
    ASSERT_TRUE(store->BeginWrite());
    const int32_t h = store->OpenFile(u"f", fmOpenReadWrite);
    ASSERT_EQ(store->FileWrite(h, 0, "new", 3), 3);
    os::ArmFileFault(u"db.tdbd", os::FileOperation::Write, 1, os::FaultKind::DiskFull, true);
    store->EndWrite();
    // Written back by the thread or by the last close: either way the failure is reported.
    EXPECT_THROW(store->CloseFile(h), EdwCompoundFileError);
  }
  // Disarmed only after the client is destroyed, so that no late write-back can put "new" on disk.
  os::DisarmFileFaults();
  auto store = Store();
  store->Open();
  EXPECT_EQ(GetFile(*store, u"f"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(CompoundFile, ThreadsWorkThroughTheirOwnClients) {
  NewStore()->Close();
  // Each thread opens a client of its own and writes 40 pieces of 1000 bytes. As 1000 does not
  // divide 8192, some pieces cross a tile border: the one at 8000 ends at 8999. Both files grow at
  // the same time and compete for new tiles.
  auto work = [this](const String& name, uint32_t seed) {
    TdwCompoundFileIntf store;
    store.SetFileName(StorePath());
    store.Open();
    const int32_t h = store.CreateFile(name);
    const Bytes data = RandomBytes(40000, seed);
    for (int pos = 0; pos < 40000; pos += 1000)
      EXPECT_EQ(store.FileWrite(h, pos, data.data() + pos, 1000), 1000);
    store.CloseFile(h);
  };
  std::thread a(work, u"a", 21);
  std::thread b(work, u"b", 22);
  a.join();
  b.join();
  auto store = Store();
  store->Open();
  EXPECT_EQ(GetFile(*store, u"a"), RandomBytes(40000, 21));
  EXPECT_EQ(GetFile(*store, u"b"), RandomBytes(40000, 22));
  store->Close();
  EXPECT_TRUE(Check().empty()) << Texts(Check());
}

TEST_F(CompoundFile, ChangesReachTheFileSoonAfterTheWriteLockEnds) {
  auto store = NewStore();
  PutFile(*store, u"f", Bytes(100, 5));
  // Within about 50 ms the background thread writes back and gives the write lock up.
  bool written = false;
  // Waits up to about two seconds, far longer than the delay named above, to allow for a slow
  // machine. The store stays open, so closing it cannot be what writes the data.
  for (int i = 0; i < 200 && !written; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Bytes bytes = StoreBytes();
    // The file's data is in tile 2, at offset 16384. The length is tested first, since the file
    // may still be shorter than three tiles.
    written = bytes.size() >= 3 * 8192 && bytes[2 * 8192] == 5;
  }
  EXPECT_TRUE(written);
}

TEST_F(CompoundFile, ExportCopiesStoredFilesOut) {
  auto store = NewStore();
  ASSERT_TRUE(store->CreateDir(u"s"));
  PutFile(*store, u"s\\a", RandomBytes(9000, 11));
  PutFile(*store, u"s\\b", RandomBytes(10, 12));
  store->ExportFiles(u"s\\*", FDir.Path() + u"/", false);
  const Bytes a = RandomBytes(9000, 11);
  // The exported files land directly in the target directory under their bare names, without the
  // stored directory s.
  EXPECT_EQ(FDir.ReadBytes("a"), std::string(a.begin(), a.end()));
  EXPECT_EQ(FDir.ReadBytes("b").size(), 10u);
  try {
    store->ExportFile(u"s\\c", FDir.Path("c"));
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"File s\\c not found.");
  }
  EXPECT_THROW(store->ExportFiles(u"q\\*", FDir.Path() + u"/", false), EInOutError);
}

// Path of the helper program that the process tests start; its first argument selects the role,
// "write" or "read".
std::string Worker() {
  return std::string(DOZ_TEST_HELPER_DIR) + "/foundation_compoundworker";
}

TEST_F(CompoundFile, WriterInAnotherProcessMakesReadsBusyThenVisible) {
  {
    auto store = NewStore();
    PutFile(*store, u"f", {'o', 'l', 'd'});
    store->Close();
  }
  // Taken after Close, when the first store's changes are on disk, as the base for the comparison
  // at the end.
  const int32_t counter = StoreInt32(kCfHdrChangeCounter);
  auto store = Store();
  store->Open();
  const int32_t h = store->OpenFile(u"f", fmOpenRead);
  uint8_t text[3] = {};
  // Reads the old text before the writer starts, so the later reads also show that this client
  // drops tiles it already knows.
  ASSERT_EQ(store->FileRead(h, 0, text, 3), 3);

  testdir::ChildProcess writer(Worker(), {"write", StorePath8(), "f", "new"});
  ASSERT_TRUE(writer.Started());
  // The handshake: "locked" says that the worker holds its lock, and it keeps it until "go" is
  // sent. Without this wait the next read could run too early and succeed.
  ASSERT_EQ(writer.Line(20), "locked");
  EXPECT_EQ(store->FileRead(h, 0, text, 3), -1);  // busy, not an exception
  EXPECT_EQ(store->GetLastError(), 32u);
  writer.Send("go");
  EXPECT_EQ(writer.Line(20), "done");
  EXPECT_EQ(writer.Wait(20), 0);
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    // Tries up to 100 times, since a read may still be refused for a moment after the writer has
    // ended. The bytes are compared only when all three were read.
    seen = store->FileRead(h, 0, text, 3) == 3 && std::memcmp(text, "new", 3) == 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
  // One write session raises the counter by exactly one, and the reads of this process leave it
  // alone.
  EXPECT_EQ(StoreInt32(kCfHdrChangeCounter), counter + 1);
  store->CloseFile(h);
}

TEST_F(CompoundFile, TenReadersHoldEveryReadByte) {
  NewStore()->Close();
  auto store = Store();
  store->Open();
  std::vector<std::unique_ptr<testdir::ChildProcess>> readers;
  for (int i = 0; i < 10; ++i) {
    readers.push_back(std::make_unique<testdir::ChildProcess>(
        Worker(), std::vector<std::string>{"read", StorePath8()}));
    ASSERT_TRUE(readers.back()->Started());
  }
  // All ten are started before the first wait, so they hold their locks together. Only then is
  // there no read byte left for this process.
  for (auto& reader : readers) ASSERT_EQ(reader->Line(30), "locked");
  EXPECT_FALSE(store->BeginRead());
  for (auto& reader : readers) reader->Send("end");
  // Waiting for the processes to exit makes sure their locks are gone before BeginRead is tried
  // again.
  for (auto& reader : readers) EXPECT_EQ(reader->Wait(20), 0);
  EXPECT_TRUE(store->BeginRead());
  store->EndRead();
}

}  // namespace
