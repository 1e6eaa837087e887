// Damaged table files: valid data, memo, blob and index files with random bytes overwritten,
// opened and read throughout. Any error may come back, but nothing may crash, hang or touch
// memory it should not (the sanitizers watch the last two).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozBPlusDataFile.h"
#include "engine/storage/DozBlobFile.h"
#include "engine/storage/DozHeapDataFile.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/tests/TableFileTestSupport.h"

namespace doz {
namespace {

using storagetest::Bytes;

// Builds valid heap, B+ tree, memo, blob and index files, then opens, reads and in places changes
// damaged copies of them. A test writes its good file in an inner scope, flushes it and lets the
// file objects go before the bytes are read back. Mutate then puts a damaged copy at the same path
// for each round and calls the test's lambda, which makes new objects and so starts without state
// from the round before. TDefs bundles the definitions: a filled one goes into NewFile, a fresh
// one into Open. Returned errors and standard exceptions are accepted, so a round mainly fails by
// crashing, hanging or tripping a sanitizer.
struct TDefs {
  TDozTypeDefs Types{true};
  TDozColumnDefs Columns;
  TDozNamedDefs Checks;
  TDozCandidateKeyDefs Keys{true};
  TDozForeignKeyDefs ForeignKeys{true};
  int32_t Capacity = 100;
  String Collation;
};

// Fills D with the same five columns for each level, and with keys, a check and a foreign key only
// from level 4 on.
void AddColumns(TDefs& D, int16_t Level) {
  D.Columns.Add(u"_XXX", TDozDataType::GetDataType(kColumnTypeRecordId, false, Level), 0);
  // The cast relies on the record id column having just been added at position 0; with another
  // column first it would be undefined behaviour.
  static_cast<TDozRecordIdColumnDef*>(D.Columns.GetColumnDef(0))->SetIndexSpec(u"_XXX");
  D.Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"Title", TDozDataType::GetStringType(kColumnTypeString, false, 20, String(), Level), 0,
      String()));
  D.Columns.Add(u"Kind", TDozDataType::GetEnumType(true, false, u"a,b,c", u',', u'\0', Level),
                kColumnNullable);
  D.Columns.Add(std::make_unique<TDozAdlColumnDef>(
      u"Link", TDozDataType::GetDataType(kColumnTypeLink, true, Level), kColumnNullable, u"@"));
  D.Columns.Add(u"Price", TDozDataType::GetFloatType(kColumnTypeFloat, true, 2, Level),
                kColumnNullable | kColumnValueRange);
  if (Level >= 4) {
    D.Keys.Add(new TDozCandidateKeyDef(u"PK", u"_XXX", true));
    D.Checks.Add(std::make_unique<TDozCheckDef>(
        u"C", std::make_unique<storagetest::TSourceCondition>(tesZuvudOD, u"$Price > 0")));
    // The list takes a raw pointer, so release() has to end the temporary's ownership; otherwise
    // the definition would be destroyed at the end of this statement while the list still points
    // to it.
    D.ForeignKeys.Add(
        TDozForeignKeyDef::CreateStr(u"F", u"Link", u"P", u"_XXX", traNone, traCascade).release());
  }
}

class DamagedTableFiles : public storagetest::TableFiles {
 protected:
  // Runs Check on Rounds copies of Good, each with a few random bytes overwritten.
  void Mutate(const std::string& Name, const Bytes& Good, int Rounds,
              const std::function<void()>& Check) {
    // A fixed seed makes each call of Mutate draw the same sequence, so a failing round can be
    // repeated. The first draw gives 7 * 1664525 + 1013904223 = 1025555898, shifted to 4006077,
    // and modulo 4 that is 1: round 0 makes two changes. next must not be called with 0, so Good
    // may not be empty.
    uint32_t state = 7;
    auto next = [&](uint32_t bound) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % bound;
    };
    for (int round = 0; round < Rounds; ++round) {
      // Starting again from the good bytes keeps damage from adding up and also undoes what Check
      // wrote to the file in the round before.
      Bytes b = Good;
      const uint32_t changes = 1 + next(4);
      // Mostly the first kilobytes, where the headers are.
      for (uint32_t i = 0; i < changes; ++i) {
        // About half of the draws are confined to the first 600 bytes, the rest fall anywhere in
        // the file. A byte can be hit twice or get the value it had, so a round may change less
        // than it drew.
        const uint32_t limit = next(2) == 0 ? std::min<uint32_t>(600, b.size()) : b.size();
        b[next(limit)] = static_cast<uint8_t>(next(256));
      }
      storagetest::WriteFileBytes(PathOf(Name), b);
      try {
        Check();
      } catch (const std::exception&) {
        // An error is an acceptable answer to a damaged file.
      }
    }
  }
};

TEST_F(DamagedTableFiles, HeapFiles) {
  for (const int16_t level : {2, 3, 4, 6}) {
    const String name = Format(level == 6 ? u"H%d.tdbt" : u"H%d.dat", {level});
    TDefs defs;
    AddColumns(defs, level);
    TdwCryptor cryptor;
    {
      TDozHeapDataFile file(FServices, MakeStorage(name));
      ASSERT_EQ(0, file.NewFile(level, cryptor, 10, String(), defs.Types, defs.Columns,
                                defs.Checks, defs.Keys, defs.ForeignKeys));
      file.IndexNames().Add(u"IX");
      file.WriteIndexNames();
      Bytes record(file.RecordSize(), 1);
      for (int i = 0; i < 20; ++i) file.InsertRecord(record.data());
      file.Flush();
    }
    // The good bytes are read once, as an argument, before Mutate first overwrites the file.
    Mutate(ToUtf8(name), FileBytes(ToUtf8(name)), 150, [&] {
      TDefs read;
      TdwCryptor none;
      TDozHeapDataFile file(FServices, MakeStorage(name));
      file.Storage().Open(false, false);
      file.Open(false, false, none, read.Capacity, read.Collation, read.Types, read.Columns,
                read.Checks, read.Keys, read.ForeignKeys);
      // The buffer is sized after Open, because the reads below fill it with records as the opened
      // file describes them.
      Bytes record(file.RecordSize());
      // A damaged count may promise millions of records: the first hundred tell enough.
      for (int32_t r = file.GetFirstRecordNo(); r > 0 && r <= 100; r = file.GetNextRecordNo(r))
        file.ReadRecord(r, record.data());
      file.ReadNextRecordId();
    });
  }
}

TEST_F(DamagedTableFiles, BPlusDataFiles) {
  TDefs defs;
  AddColumns(defs, 6);
  TdwCryptor cryptor;
  {
    TDozBPlusDataFile file(FServices, MakeStorage(u"B.tdbt"));
    ASSERT_EQ(0, file.NewFile(6, cryptor, 10, String(), defs.Types, defs.Columns, defs.Checks,
                              defs.Keys, defs.ForeignKeys));
    Bytes record(file.RecordSize(), 2);
    for (int32_t id = 1; id <= 300; ++id) {
      // The first four bytes carry the id, which makes the 300 records differ; the other bytes
      // stay 2.
      TdwMemory::WriteInt32(record.data(), 0, id);
      file.InsertRecord(record.data());
    }
    file.Flush();
  }
  const Bytes good = FileBytes("B.tdbt");
  Mutate("B.tdbt", good, 150, [&] {
    TDefs read;
    TdwCryptor none;
    TDozBPlusDataFile file(FServices, MakeStorage(u"B.tdbt"));
    file.Storage().Open(false, false);
    file.Open(false, false, none, read.Capacity, read.Collation, read.Types, read.Columns,
              read.Checks, read.Keys, read.ForeignKeys);
    Bytes record(file.RecordSize());
    int steps = 0;
    // Counting steps, not record numbers, ends the walk even when damaged links lead in a circle
    // through small numbers.
    for (int32_t r = file.GetFirstRecordNo(); r > 0 && steps < 1000;
         r = file.GetNextRecordNo(r), ++steps)
      file.ReadRecord(r, record.data());
    file.DeleteRecord(5);
  });
}

TEST_F(DamagedTableFiles, MemoAndBlobFiles) {
  {
    TDozMemoFile memo(MakeStorage(u"M.tdbm"));
    TDozBlobFile blob(MakeStorage(u"M.tdbb"));
    blob.SetBlockSize(64);
    ASSERT_EQ(0, memo.NewFile());
    ASSERT_EQ(0, blob.NewFile());
    ASSERT_EQ(0, memo.Open(false, false));
    ASSERT_EQ(0, blob.Open(false, false));
    for (int i = 1; i <= 12; ++i) {
      memo.WriteString(0, AnsiString(static_cast<size_t>(i * 70), 'm'));
      blob.WriteString(0, AnsiString(static_cast<size_t>(i * 50), 'b'));
    }
    memo.WriteString(1, "");
    blob.WriteString(1, "");
    memo.Flush();
    blob.Flush();
  }
  auto readAll = [&](TDozBlockedBinaryFile& file) {
    AnsiString s;
    // A damaged last block could be huge, so at most 200 are read; zero or a negative number reads
    // none. The reads come before the two writes below, which would change what they see.
    for (int32_t n = 1; n <= std::min(file.LastBlock(), 200); ++n) file.ReadString(n, s);
    TBlobBlockList list;
    int32_t count = 0, firstFree = 0;
    file.CreateBlockList(list, count, firstFree);
    file.Check();
    file.WriteString(3, "new value");
    file.WriteString(0, AnsiString(300, 'x'));
  };
  Mutate("M.tdbm", FileBytes("M.tdbm"), 200, [&] {
    TDozMemoFile memo(MakeStorage(u"M.tdbm"));
    if (memo.Open(false, false) == 0) {
      readAll(memo);
      memo.CalcMemoLength(2);
    }
  });
  // The memo rounds above wrote only to M.tdbm, so the blob file is still whole when its good
  // bytes are taken here.
  Mutate("M.tdbb", FileBytes("M.tdbb"), 200, [&] {
    TDozBlobFile blob(MakeStorage(u"M.tdbb"));
    if (blob.Open(false, false) == 0) {
      readAll(blob);
      blob.CalcBlobLength(2);
      blob.ReadBlobType(2);
    }
  });
}

// Orders entries by the 32-bit number at offset 4, which is where the test writes its key. The
// first four bytes, the options and the error flag play no part.
bool Less(const void* X, const void* Y, const void*, TStrCmpOptions, bool&) {
  return TdwMemory::ReadInt32(X, 4) < TdwMemory::ReadInt32(Y, 4);
}

TEST_F(DamagedTableFiles, IndexFiles) {
  struct TCase {
    int16_t Level;
    bool VarSize;
    bool Calculated;
  };
  for (const TCase c : {TCase{3, false, false}, TCase{6, false, true}, TCase{6, true, false}}) {
    const String name = Format(u"I%d%d.ind", {c.Level, c.VarSize ? 1 : 0});
    // Sets what a new object needs before it can compare keys. It gives no index definition: the
    // first use adds one for the new file, while the damaged rounds rely on Open alone.
    auto makeIndex = [&] {
      auto index = std::make_unique<TDozIndexFile>(FServices, c.Level, MakeStorage(name));
      index->SetName(u"I");
      index->SetFileName(name);
      index->SetCompareFunction(Less);
      return index;
    };
    {
      auto def = c.Calculated
                     ? std::make_unique<TDozSortDef>(
                           u"I",
                           std::make_unique<storagetest::TSourceCalculation>(tesZuvudOD, u"$A"),
                           false)
                     : std::make_unique<TDozSortDef>(u"I");
      def->LevelCount = 1;
      def->Items[0] = TDozSortLevel{16, static_cast<int16_t>(c.Calculated ? 0 : 1), 4, false};
      def->SetSize(8);
      def->IsVarSize = c.VarSize;
      auto index = makeIndex();
      ASSERT_EQ(0, index->SetIndexDefinition(std::move(def)));
      ASSERT_EQ(0, index->NewStorage(c.Level, 512));
      Bytes entry(8);
      for (int32_t k = 1; k <= 400; ++k) {
        // 401 is prime, so k = 1 to 400 yields each key from 1 to 400 once and out of order: 57
        // gives 399, 58 gives 5.
        TdwMemory::WriteInt32(entry.data(), 4, k * 7 % 401);
        index->Add_Index(entry.data(), 8);
      }
      index->Flush();
    }
    Mutate(ToUtf8(name), FileBytes(ToUtf8(name)), 150, [&] {
      auto index = makeIndex();
      if (index->Open() != 0) return;
      Bytes key(static_cast<size_t>(index->IndSize()));
      int steps = 0;
      // The limit of 1000 lies above the 400 entries, so an undamaged index is walked to its end
      // and a circular one still stops.
      for (int16_t r = index->Erster_Index(key.data()); r == 0 && steps < 1000; ++steps)
        r = index->Naechster_Index(key.data());
      index->Letzter_Index(key.data());
      index->Vorheriger_Index(key.data());
      // Key 55 was written above (k = 237: 1659 % 401), so in an undamaged index the search, the
      // insertion and the deletion meet a key that already exists.
      TdwMemory::WriteInt32(key.data(), 4, 55);
      index->Suche_Index(key.data());
      index->Add_Index(key.data(), static_cast<int32_t>(key.size()));
      index->Loesche_Index(key.data());
    });
  }
}

}  // namespace
}  // namespace doz
