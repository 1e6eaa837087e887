// The record copy of a restructure gives the bytes the general text conversion gives, field by
// field, over kept, widened, narrowed, converted, dropped and added columns with and without
// values; and a restructured table holds those records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "engine/access/tests/DefinitionTestSupport.h"
#include "platform/os/OsFiles.h"

namespace doz {
namespace {

using namespace definitiontest;

std::unique_ptr<TDozColumnDef> Column(const String& Name, int16_t Type, bool Nullable,
                                      int32_t Length = 0) {
  const uint16_t Options = Nullable ? static_cast<uint16_t>(kColumnNullable) : uint16_t(0);
  if (Type == kColumnTypeString || Type == kColumnTypeWideString)
    return TDozColumnDef::CreateStringColumnDef(
        Name, TDozDataType::GetStringType(Type, Nullable, Length, String(), 6), Options, String());
  if (Type == kColumnTypeRecordId) return IdColumn(Name);
  return TDozColumnDef::CreateColumnDef(Name, TDozDataType::GetDataType(Type, Nullable, 6), Options);
}

// Old columns and the new ones each takes to (0: dropped).
struct FieldChange {
  const char16_t* Name;
  int16_t OldType;
  int16_t NewType;  // -1: dropped
  const char* What;
};
const FieldChange kChanges[] = {
    {u"Id", kColumnTypeRecordId, kColumnTypeRecordId, "record id kept"},
    {u"Int", kColumnTypeInteger, kColumnTypeInteger, "same type"},
    {u"IntWide", kColumnTypeInteger, kColumnTypeBigInt, "widened"},
    {u"BigNarrow", kColumnTypeBigInt, kColumnTypeInteger, "narrowed"},
    {u"SmallToByte", kColumnTypeSmallInt, kColumnTypeByte, "narrowed"},
    {u"ByteWide", kColumnTypeByte, kColumnTypeSmallInt, "widened"},
    {u"IntText", kColumnTypeInteger, kColumnTypeString, "converted to text"},
    {u"TextInt", kColumnTypeString, kColumnTypeInteger, "converted from text"},
    {u"Wide", kColumnTypeWideString, kColumnTypeWideString, "same type"},
    {u"Day", kColumnTypeDate, kColumnTypeDate, "same type"},
    {u"Note", kColumnTypeMemo, kColumnTypeMemo, "memo"},
    {u"Gone", kColumnTypeInteger, -1, "dropped"},
};
constexpr int16_t kOldCount = static_cast<int16_t>(std::size(kChanges));

class RestructureCopyFixture : public DefinitionFixture {
 protected:
  // The new table's columns and the transfer for a restructure that keeps every column but the
  // byte ones, each with its new type.
  void KeepAllButByteColumns(TDozTransferVector& Kept, TDozColumnDefs& Columns) const {
    for (int32_t I = 0; I < Transfer.Size; ++I) {
      const FieldChange& C = kChanges[Transfer.FieldNos[0][I] - 1];
      if (C.NewType == kColumnTypeByte) continue;
      Kept.FieldNos[0][Kept.Size] = Transfer.FieldNos[0][I];
      Kept.FieldNos[1][Kept.Size++] = static_cast<int16_t>(Columns.Count() + 1);
      Columns.Add(Column(C.Name, C.NewType, C.NewType != kColumnTypeRecordId, 20));
    }
  }

  void SetUp() override {
    DefinitionFixture::SetUp();
    TDozColumnDefs Old, New;
    for (const FieldChange& C : kChanges) {
      Old.Add(Column(C.Name, C.OldType, C.OldType != kColumnTypeRecordId, 20));
      if (C.NewType >= 0)
        New.Add(Column(C.Name, C.NewType, C.NewType != kColumnTypeRecordId, 20));
    }
    New.Add(Column(u"Added", kColumnTypeInteger, true));
    for (auto& [Name, Defs] : {std::pair{"Old", &Old}, std::pair{"New", &New}})
      ASSERT_EQ(Definition.CreateTable(Path(Name), String(), temDefault, String(), 6, 10, Defs,
                                       nullptr, nullptr, nullptr, nullptr, rfmAll, nullptr),
                0)
          << LastError();
    OldTable = Open("Old");
    NewTable = Open("New");
    ASSERT_GT(OldTable, 0) << LastError();
    ASSERT_GT(NewTable, 0) << LastError();
    int16_t To = 1;
    for (int16_t From = 1; From <= kOldCount; ++From) {
      if (kChanges[From - 1].NewType < 0) continue;
      Transfer.FieldNos[0][Transfer.Size] = From;
      Transfer.FieldNos[1][Transfer.Size] = To++;
      ++Transfer.Size;
    }
    // Values at the edges of the narrower types, zero, negatives, and no value at all.
    TDozAccessor* A = Catalog->GetAccessor(OldTable);
    const int64_t Numbers[] = {0, 1, -1, 127, 255, 2147483647, -2147483647 - 1, 40000};
    for (size_t Row = 0; Row <= std::size(Numbers); ++Row) {
      ASSERT_EQ(A->Append(), 0);
      const bool Null = Row == std::size(Numbers);
      const int64_t N = Null ? 0 : Numbers[Row];
      A->WriteInt32(2, static_cast<int32_t>(N), Null);
      A->WriteInt32(3, static_cast<int32_t>(-N), Null);
      A->SetAsStringA(4, Null ? AnsiString() : std::to_string(N * 3), Null);
      A->SetAsStringA(5, Null ? AnsiString() : std::to_string(N % 128), Null);
      A->SetAsStringA(6, Null ? AnsiString() : std::to_string(N % 256 < 0 ? -N % 256 : N % 256), Null);
      A->WriteInt32(7, static_cast<int32_t>(N), Null);
      A->SetAsStringA(8, Null ? AnsiString() : std::to_string(N / 7), Null);
      A->SetAsStringW(9, Null ? String() : u"Árvíztűrő " + IntToStr(N), Null);
      A->SetAsStringA(10, Null ? AnsiString() : "2024.02." + std::to_string(10 + Row), Null);
      if (!Null) {
        ASSERT_EQ(A->SetMemo(11, "memo " + std::to_string(N)), 0);
      }
      A->WriteInt32(12, 5, false);
      ASSERT_EQ(A->Post(), 0) << LastError();
    }
  }

  // The record the general conversion makes of the source's current record: each field as its
  // text, written back as text.
  int16_t ConvertByText(TDozAccessor& From, TDozAccessor& To) {
    for (int32_t I = 0; I < Transfer.Size; ++I) {
      const int16_t F = Transfer.FieldNos[0][I], T = Transfer.FieldNos[1][I];
      AnsiString Text;
      const int16_t Has = From.GetAsString(F, Text);
      if (Has < 0) return Has;
      const int16_t Type = Catalog->GetRelation(OldTable)->GetDataType(F);
      if (Type == kColumnTypeWideString) {
        String Wide;
        From.GetAsString(F, Wide);
        if (const int16_t R = To.SetAsStringW(T, Wide, Has == 0); R < 0) return R;
      } else if (const int16_t R = To.SetAsStringA(T, Text, Has == 0); R < 0) {
        return R;
      }
    }
    return 0;
  }

  TDozRltnIdx OldTable = 0, NewTable = 0;
  TDozTransferVector Transfer;
};

TEST_F(RestructureCopyFixture, CopiedRecordIsTheTextConversionsRecord) {
  TDozRelation& New = *Catalog->GetRelation(NewTable);
  TDozAccessor From(*Catalog->GetRelation(OldTable), u"From");
  TDozAccessor Copy(New, u"Copy");
  TDozAccessor ByText(New, u"ByText");
  From.SetAccess(kAccessRecordNo, false);
  int32_t Records = 0;
  for (int16_t R = From.First(); R == 0; R = From.Next(), ++Records) {
    SCOPED_TRACE(Records);
    ASSERT_EQ(Copy.Append(), 0);
    ASSERT_EQ(ByText.Append(), 0);
    const int16_t Copied = Copy.TransferRecordFrom(From, Transfer);
    const int16_t Converted = ConvertByText(From, ByText);
    // A number a narrower field cannot hold is refused alike.
    EXPECT_EQ(Copied, Converted);
    if (Copied >= 0) {
      EXPECT_EQ(std::memcmp(Copy.GetRecordPtr(), ByText.GetRecordPtr(),
                            static_cast<size_t>(New.RecordSize())),
                0);
      for (int16_t Field = 1; Field <= New.GetColumnCount(); ++Field) {
        AnsiString A, B;
        EXPECT_EQ(Copy.GetAsString(Field, A), ByText.GetAsString(Field, B)) << Field;
        EXPECT_EQ(A, B) << rtl::ToUtf8(New.GetColumnDef(Field)->Name);
      }
    }
    Copy.Cancel();
    ByText.Cancel();
  }
  EXPECT_EQ(Records, 9);
}

// A whole restructure (copy, then the table reopened) stores for every record the field bytes
// the text conversion gives; the memo keeps its text.
TEST_F(RestructureCopyFixture, RestructuredTableHoldsTheTextConversionsRecords) {
  // Without SmallToByte, whose -1 no byte holds: that column is added instead.
  TDozTransferVector Kept;
  for (int32_t I = 0; I < Transfer.Size; ++I) {
    if (kChanges[Transfer.FieldNos[0][I] - 1].NewType == kColumnTypeByte) continue;
    Kept.FieldNos[0][Kept.Size] = Transfer.FieldNos[0][I];
    Kept.FieldNos[1][Kept.Size] = Transfer.FieldNos[1][I];
    ++Kept.Size;
  }
  Transfer = Kept;
  TDozRelation& New = *Catalog->GetRelation(NewTable);
  const int32_t Size = New.RecordSize();
  std::vector<std::vector<uint8_t>> Expected;
  std::vector<AnsiString> Memos;
  {
    TDozAccessor From(*Catalog->GetRelation(OldTable), u"From");
    TDozAccessor ByText(New, u"ByText");
    From.SetAccess(kAccessRecordNo, false);
    for (int16_t R = From.First(); R == 0; R = From.Next()) {
      ASSERT_EQ(ByText.Append(), 0);
      ASSERT_EQ(ConvertByText(From, ByText), 0) << LastError();
      Expected.emplace_back(ByText.GetRecordPtr(), ByText.GetRecordPtr() + Size);
      AnsiString Memo;
      From.GetAsString(11, Memo);
      Memos.push_back(Memo);
      ByText.Cancel();
    }
  }
  TDozColumnDefs Columns;
  for (int16_t No = 1; No <= New.GetColumnCount(); ++No) Columns.Add(New.GetColumnDef(No)->Clone());
  ASSERT_EQ(Definition.AlterTable(OldTable, String(), temDefault, String(), 6, 10, &Columns,
                                  nullptr, nullptr, nullptr, Transfer, nullptr),
            0)
      << LastError();
  TDozRelation& Altered = *Catalog->GetRelation(OldTable);
  ASSERT_EQ(Altered.RecordSize(), Size);
  TDozAccessor Read(Altered, u"Read");
  Read.SetAccess(kAccessRecordNo, false);
  size_t Row = 0;
  for (int16_t R = Read.First(); R == 0; R = Read.Next(), ++Row) {
    ASSERT_LT(Row, Expected.size());
    SCOPED_TRACE(Row);
    for (int16_t Field = 1; Field <= Altered.GetColumnCount(); ++Field) {
      const TDozColumnDef& Column = *Altered.GetColumnDef(Field);
      if (Column.ColumnType() == kColumnTypeMemo) {
        AnsiString Memo;
        Read.GetAsString(Field, Memo);
        EXPECT_EQ(Memo, Memos[Row]);
        continue;
      }
      const uint8_t* Stored = Read.GetRecordPtr() + Column.Position;
      EXPECT_EQ(std::vector<uint8_t>(Stored, Stored + Column.Size),
                std::vector<uint8_t>(Expected[Row].begin() + Column.Position,
                                     Expected[Row].begin() + Column.Position + Column.Size))
          << rtl::ToUtf8(Column.Name);
    }
  }
  EXPECT_EQ(Row, Expected.size());
}

TEST_F(RestructureCopyFixture, NumberTooLargeForTheNewFieldStopsTheRestructure) {
  // The row of -1 gives SmallToByte -1, which a byte cannot hold.
  TDozColumnDefs Columns;
  for (const FieldChange& C : kChanges)
    if (C.NewType >= 0) Columns.Add(Column(C.Name, C.NewType, C.NewType != kColumnTypeRecordId, 20));
  EXPECT_LT(Definition.AlterTable(OldTable, String(), temDefault, String(), 6, 10, &Columns,
                                  nullptr, nullptr, nullptr, Transfer, nullptr),
            0);
  EXPECT_EQ(Catalog->GetRelation(OldTable)->GetRecordCount(), 9);
  EXPECT_EQ(Catalog->GetRelation(OldTable)->GetColumnCount(), kOldCount);
}

// The entries of the table's record-id index in index order, as bytes.
std::vector<std::vector<uint8_t>> RecordIdEntries(TDozRelation& Table) {
  std::vector<std::vector<uint8_t>> Entries;
  const TDozIndexNo No = Table.InrIndexNo();
  if (No < 0 || !Table.CheckIndexOpen(No, false)) return Entries;
  const int32_t Size = Table.GetIndexFile(No)->IndSize();
  std::vector<uint8_t> Buffer(static_cast<size_t>(Size) + 8, 0);
  auto& Entry = *reinterpret_cast<TDozLongIndexInfo*>(Buffer.data());
  for (int16_t R = Table.FindFirstIndexInfo(No, Entry); R == 0; R = Table.FindNextIndexInfo(No, Entry))
    Entries.emplace_back(Buffer.begin(), Buffer.begin() + Size);
  return Entries;
}

// The record-id index a restructure builds after its copy holds the entries appending the
// records one by one gave the old table, whether the ids are kept or drawn anew; each record is
// found by its id, and the next record id is the old table's.
TEST_F(RestructureCopyFixture, RecordIdIndexBuiltAfterTheCopyHoldsTheAppendedEntries) {
  TDozRelation& Old = *Catalog->GetRelation(OldTable);
  const std::vector<std::vector<uint8_t>> Appended = RecordIdEntries(Old);
  const int32_t NextId = Old.ReadNextRecordId();
  ASSERT_EQ(Appended.size(), 9u);
  // Without SmallToByte, whose -1 no byte holds.
  TDozTransferVector WithIds, WithoutIds;
  TDozColumnDefs Columns, ColumnsAgain;
  for (int32_t I = 0; I < Transfer.Size; ++I) {
    const FieldChange& C = kChanges[Transfer.FieldNos[0][I] - 1];
    if (C.NewType == kColumnTypeByte) continue;
    const auto To = static_cast<int16_t>(Columns.Count() + 1);
    WithIds.FieldNos[0][WithIds.Size] = Transfer.FieldNos[0][I];
    WithIds.FieldNos[1][WithIds.Size++] = To;
    // The second restructure copies the first one's columns, all but the record id.
    if (C.NewType != kColumnTypeRecordId) {
      WithoutIds.FieldNos[0][WithoutIds.Size] = To;
      WithoutIds.FieldNos[1][WithoutIds.Size++] = To;
    }
    Columns.Add(Column(C.Name, C.NewType, C.NewType != kColumnTypeRecordId, 20));
    ColumnsAgain.Add(Column(C.Name, C.NewType, C.NewType != kColumnTypeRecordId, 20));
  }
  for (auto& [What, Vector, Defs] : {std::tuple{"ids kept", &WithIds, &Columns},
                                     std::tuple{"ids drawn", &WithoutIds, &ColumnsAgain}}) {
    SCOPED_TRACE(What);
    ASSERT_EQ(Definition.AlterTable(OldTable, String(), temDefault, String(), 6, 10, Defs, nullptr,
                                    nullptr, nullptr, *Vector, nullptr),
              0)
        << LastError();
    TDozRelation& Altered = *Catalog->GetRelation(OldTable);
    EXPECT_EQ(RecordIdEntries(Altered), Appended);
    EXPECT_EQ(Altered.ReadNextRecordId(), NextId);
    TDozAccessor Read(Altered, u"Read");
    Read.SetAccess(kAccessRecordNo, false);
    int32_t Records = 0;
    for (int16_t R = Read.First(); R == 0; R = Read.Next(), ++Records) {
      int32_t Id = 0;
      ASSERT_GE(Read.GetRecordId(Id), 0);
      EXPECT_EQ(Altered.FindRecordId(Id), Read.RecordNo()) << Id;
    }
    EXPECT_EQ(Records, 9);
  }
}

// A restructure that keeps the record ids builds the same record-id index whether the ids rise
// from record to record (its entries are taken as the copy gathered them) or not (they are read
// from the copied records and sorted).
TEST_F(RestructureCopyFixture, RecordIdIndexIsTheSameWhateverTheOrderOfTheKeptIds) {
  const struct {
    const char* What;
    std::vector<int32_t> Ids;
  } Cases[] = {{"rising", {3, 4, 9, 20, 21}},
               {"falling", {21, 20, 9, 4, 3}},
               {"one dip", {3, 9, 4, 20, 21}}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TDozColumnDefs Columns;
    Columns.Add(IdColumn(u"Id"));
    Columns.Add(IntColumn(u"Int", true));
    const String Name = Path(std::string("Ids") + std::string(Case.What).substr(0, 3));
    ASSERT_EQ(Definition.CreateTable(Name, String(), temDefault, String(), 6, 10, &Columns, nullptr,
                                     nullptr, nullptr, nullptr, rfmAll, nullptr),
              0)
        << LastError();
    const TDozRltnIdx Table = Catalog->TryOpenTable(Name, String(), kRightsAccessMask, true, false);
    ASSERT_GT(Table, 0) << LastError();
    TDozAccessor* A = Catalog->GetAccessor(Table);
    for (const int32_t Id : Case.Ids) {
      ASSERT_EQ(A->AppendWithoutRecordId(), 0);
      A->WriteInt32(1, Id, false);
      A->WriteInt32(2, Id * 10, false);
      ASSERT_EQ(A->Post(), 0) << LastError();
    }
    const std::vector<std::vector<uint8_t>> Appended = RecordIdEntries(*Catalog->GetRelation(Table));
    ASSERT_EQ(Appended.size(), Case.Ids.size());
    TDozColumnDefs NewColumns;
    NewColumns.Add(IdColumn(u"Id"));
    NewColumns.Add(IntColumn(u"Amount", true));
    TDozTransferVector Both;
    Both.Size = 2;
    for (int16_t K = 0; K < 2; ++K)
      Both.FieldNos[0][K] = Both.FieldNos[1][K] = static_cast<int16_t>(K + 1);
    ASSERT_EQ(Definition.AlterTable(Table, String(), temDefault, String(), 6, 10, &NewColumns,
                                    nullptr, nullptr, nullptr, Both, nullptr),
              0)
        << LastError();
    TDozRelation& Altered = *Catalog->GetRelation(Table);
    EXPECT_EQ(RecordIdEntries(Altered), Appended);
    for (const int32_t Id : Case.Ids) EXPECT_GT(Altered.FindRecordId(Id), 0) << Id;
  }
}

// A source whose stored next id fell below its records' ids (a damaged header) gives a table
// whose next id follows the highest id it kept, so that no new record repeats one.
TEST_F(RestructureCopyFixture, KeptIdsBeyondTheSourcesNextIdMoveTheNextId) {
  TDozRelation& Old = *Catalog->GetRelation(OldTable);
  const int32_t NextId = Old.ReadNextRecordId();
  ASSERT_GT(NextId, 2);
  auto* OldBase = dynamic_cast<TDozBaseTable*>(&Old);
  ASSERT_NE(OldBase, nullptr);
  ASSERT_EQ(OldBase->SetNextRecordId(2), 0);
  TDozTransferVector Kept;
  TDozColumnDefs Columns;
  KeepAllButByteColumns(Kept, Columns);
  ASSERT_EQ(Definition.AlterTable(OldTable, String(), temDefault, String(), 6, 10, &Columns, nullptr,
                                  nullptr, nullptr, Kept, nullptr),
            0)
      << LastError();
  EXPECT_EQ(Catalog->GetRelation(OldTable)->ReadNextRecordId(), NextId);
}

// The indexes a restructure builds after its copy are synced with the work table's other files
// before the old table's files go: a sync that fails stops the restructure and keeps the old table.
TEST_F(RestructureCopyFixture, FailedSyncOfAnIndexBuiltAfterTheCopyKeepsTheOldTable) {
  TDozRelation& Old = *Catalog->GetRelation(OldTable);
  ASSERT_GE(Old.CreateIndex(u"ByInt", u"Int", false, 0, TDozProgressFunc()), 0) << LastError();
  TDozColumnDefs Columns;
  TDozTransferVector Kept;
  KeepAllButByteColumns(Kept, Columns);
  os::ArmFileFault(u"~Old!ByInt.tdbi", os::FileOperation::Flush, 1, os::FaultKind::IoError, true);
  const int16_t Altered = Definition.AlterTable(OldTable, String(), temDefault, String(), 6, 10,
                                                &Columns, nullptr, nullptr, nullptr, Kept, nullptr);
  os::DisarmFileFaults();
  EXPECT_LT(Altered, 0);
  EXPECT_EQ(Catalog->GetRelation(OldTable)->GetRecordCount(), 9);
  EXPECT_EQ(Catalog->GetRelation(OldTable)->GetColumnCount(), kOldCount);
  EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(Path("~Old")) + ".tdbt"));
  EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(Path("~Old")) + ".tdbw"));
}

// The operating system's files, recording each write and each sync by file name, a directory's
// sync as a sync of kDirectory (syncs may come from several threads at once).
constexpr const char* kDirectory = "<directory>";
class StepRecorder : public TdwOSFileSystem {
 public:
  struct Step {
    bool Sync;
    std::string File;
  };
  int32_t CreateFile(const String& FilePath) override {
    return Named(TdwOSFileSystem::CreateFile(FilePath), FilePath);
  }
  int32_t OpenFile(const String& FilePath, int32_t Mode) override {
    return Named(TdwOSFileSystem::OpenFile(FilePath, Mode), FilePath);
  }
  // How often a file of that name was made or opened.
  int Openings(const std::string& File) {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FOpenings[File];
  }
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    Record(Handle, false);
    return TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
  }
  bool FlushFileBuffers(int32_t Handle) override {
    Record(Handle, true);
    return TdwOSFileSystem::FlushFileBuffers(Handle);
  }
  bool SyncDirectory(const String& DirPath) override {
    {
      std::lock_guard<std::mutex> Guard(FMutex);
      FSteps.push_back({true, kDirectory});
    }
    return TdwOSFileSystem::SyncDirectory(DirPath);
  }
  std::vector<Step> Steps() {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FSteps;
  }

 private:
  int32_t Named(int32_t Handle, const String& FilePath) {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (Handle >= 0) {
      FNames[Handle] = std::filesystem::path(rtl::ToUtf8(FilePath)).filename().string();
      ++FOpenings[FNames[Handle]];
    }
    return Handle;
  }
  void Record(int32_t Handle, bool Sync) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FSteps.push_back({Sync, FNames[Handle]});
  }
  std::mutex FMutex;
  std::map<int32_t, std::string> FNames;
  std::map<std::string, int> FOpenings;
  std::vector<Step> FSteps;
};

// The recorder outlives the catalog, whose tables keep the files they opened through it.
class RestructureStepsFixture : public RestructureCopyFixture {
 protected:
  // Restructures the old table to Columns, every column but the byte columns, with the recorder
  // taking each file step; gives AlterTable's result.
  int16_t AlterRecorded(TDozColumnDefs& Columns) {
    TDozTransferVector Kept;
    KeepAllButByteColumns(Kept, Columns);
    FSession.Services.SetOSFileSystem(&Recorder);
    const int16_t Altered = Definition.AlterTable(OldTable, String(), temDefault, String(), 6, 10,
                                                  &Columns, nullptr, nullptr, nullptr, Kept, nullptr);
    FSession.Services.SetOSFileSystem(&FSession.Fs);
    return Altered;
  }
  StepRecorder Recorder;
};

// The work table's indexes, the record-id index its first set-up makes and an index built after
// the copy, are synced once, at the end of the copy; every work file is synced after its last write.
TEST_F(RestructureStepsFixture, WorkTableIndexesAreSyncedOnceAfterTheirLastWrite) {
  ASSERT_GE(Catalog->GetRelation(OldTable)->CreateIndex(u"ByInt", u"Int", false, 0,
                                                        TDozProgressFunc()),
            0)
      << LastError();
  TDozColumnDefs Columns;
  ASSERT_EQ(AlterRecorded(Columns), 0) << LastError();
  const std::vector<StepRecorder::Step> Steps = Recorder.Steps();
  std::map<std::string, int> Syncs;
  std::map<std::string, size_t> LastWrite, LastSync;
  for (size_t K = 0; K < Steps.size(); ++K) {
    if (Steps[K].File.rfind("~Old", 0) != 0) continue;
    if (Steps[K].Sync) {
      ++Syncs[Steps[K].File];
      LastSync[Steps[K].File] = K;
    } else {
      LastWrite[Steps[K].File] = K;
    }
  }
  for (const char* Index : {"~Old!sys_Inr.tdbi", "~Old!ByInt.tdbi"}) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Syncs[Index], 1);
  }
  ASSERT_TRUE(LastWrite.count("~Old.tdbt"));
  for (const auto& [File, Write] : LastWrite) {
    SCOPED_TRACE(File);
    ASSERT_TRUE(LastSync.count(File));
    EXPECT_GT(LastSync[File], Write);
  }
  EXPECT_EQ(Catalog->GetRelation(OldTable)->GetRecordCount(), 9);
}

// The work table is made without a sync: each of its files (data, memo, the indexes built at its
// opening and after the copy) is synced once, at the end of the copy, and the directory twice —
// with those files, before the old table's files go, and once after the renames.
TEST_F(RestructureStepsFixture, WorkFilesAreSyncedOnceAndTheDirectoryBeforeAndAfterTheRenames) {
  ASSERT_GE(Catalog->GetRelation(OldTable)->CreateIndex(u"ByInt", u"Int", false, 0,
                                                        TDozProgressFunc()),
            0)
      << LastError();
  TDozColumnDefs Columns;
  ASSERT_EQ(AlterRecorded(Columns), 0) << LastError();
  std::map<std::string, int> Syncs;
  for (const StepRecorder::Step& Step : Recorder.Steps())
    if (Step.Sync) ++Syncs[Step.File];
  const std::map<std::string, int> Expected = {{"~Old.tdbt", 1},         {"~Old.tdbm", 1},
                                               {"~Old!sys_Inr.tdbi", 1}, {"~Old!ByInt.tdbi", 1},
                                               {kDirectory, 2}};
  EXPECT_EQ(Syncs, Expected);
  EXPECT_EQ(Catalog->GetRelation(OldTable)->GetRecordCount(), 9);
  EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(Path("~Old")) + ".tdbw"));
}

// The work table is opened once, after its making: its files, the memo file among them, are
// renamed without opening it again, and the restructured table holds the records. The old
// table is not closed and opened again before the copy.
TEST_F(RestructureStepsFixture, WorkTableIsOpenedOnceAndRenamedWithoutAnotherOpening) {
  TDozColumnDefs Columns;
  ASSERT_EQ(AlterRecorded(Columns), 0) << LastError();
  EXPECT_EQ(Recorder.Openings("~Old.tdbt"), 2);  // made, then opened for the copy
  // The old table, used by nothing else, is copied as it was open; the new one is opened once.
  EXPECT_EQ(Recorder.Openings("Old.tdbt"), 1);
  for (const char* Gone : {".tdbt", ".tdbm", "!sys_Inr.tdbi"}) {
    SCOPED_TRACE(Gone);
    EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(Path("~Old")) + Gone));
    EXPECT_TRUE(std::filesystem::exists(rtl::ToUtf8(Path("Old")) + Gone));
  }
  TDozRelation& Table = *Catalog->GetRelation(OldTable);
  EXPECT_EQ(Table.GetRecordCount(), 9);
  EXPECT_EQ(Table.GetColumnCount(), Columns.Count());
  TDozAccessor* A = Catalog->GetAccessor(OldTable);
  ASSERT_EQ(A->First(), 0);
  AnsiString Memo;
  ASSERT_GE(A->GetMemo(Table.FindColumn(u"Note", false), Memo, 100), 0) << LastError();
  EXPECT_EQ(Memo, "memo 0");
}

}  // namespace
}  // namespace doz
