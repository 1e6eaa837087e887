// RestructureCrashSupport: what the killed-restructure test (RestructureCrashTest.cpp) and its
// worker program (access_restructureworker) share: the items table (Id, Name, Price, Note with
// the indexes "ByName", unique, and "ByPrice"), the restructure that renames Price to Amount
// (both indexes built again, one during the copy and one after it), and a file system that
// counts the steps that name or make files durable and kills its own process at a chosen one.
// No GoogleTest here: the worker includes it too.
//
// Worker lines: per step of a run without a kill "step <n> <kind> <file>"; at the end
// "altered <result>" and "steps <count>". A line "fail ..." is an error.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/access/DozCatalog.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/dwFileSystem.h"

namespace doz::restructurecrash {

inline constexpr int32_t kItems = 40;
inline constexpr const char* kTable = "items";

inline std::string ItemName(int32_t No) { return "Item " + std::to_string(No); }
inline int32_t ItemPrice(int32_t No) { return No * 7919 % 1009; }
// Every third item has a note (the memo file is written during the copy too).
inline AnsiString ItemNote(int32_t No) {
  return No % 3 == 0 ? AnsiString("Note of item " + std::to_string(No)) : AnsiString();
}

// The columns before (PriceName "Price") and after (PriceName "Amount") the restructure.
inline void ItemColumns(TDozColumnDefs& Columns, const String& PriceName) {
  Columns.Add(std::make_unique<TDozRecordIdColumnDef>(
      u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0, String()));
  Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"Name", TDozDataType::GetStringType(kColumnTypeWideString, false, 40, String(), 6), 0, String()));
  Columns.Add(TDozColumnDef::CreateColumnDef(
      PriceName, TDozDataType::GetDataType(kColumnTypeInteger, false, 6), 0));
  Columns.Add(TDozColumnDef::CreateColumnDef(
      u"Note", TDozDataType::GetDataType(kColumnTypeMemo, true, 6), kColumnNullable));
}

inline String TablePath(const std::string& Dir) { return rtl::FromUtf8(Dir + "/" + kTable); }

// Makes the items table in the catalog's location with kItems items and both indexes, and
// writes it out. 0 or the error.
inline int16_t MakeItems(TDozCatalog& Catalog, const std::string& Dir) {
  TDozTableDefinition Definition(Catalog);
  TDozColumnDefs Columns;
  ItemColumns(Columns, u"Price");
  TDozNamedDefs Indexes;
  Indexes.Add(std::make_unique<TDozSortDef>(u"ByName", u"Name", true, false));
  Indexes.Add(std::make_unique<TDozSortDef>(u"ByPrice", u"Price", false, false));
  int16_t Result = Definition.CreateTable(TablePath(Dir), String(), temDefault, String(), 6, kItems,
                                          &Columns, nullptr, nullptr, nullptr, &Indexes, rfmNone, nullptr);
  if (Result < 0) return Result;
  const TDozRltnIdx Items = Catalog.TryOpenTable(TablePath(Dir), String(), 15, true, false);
  if (Items <= 0) return Items < 0 ? Items : int16_t{-1};
  TDozAccessor* A = Catalog.GetAccessor(Items);
  for (int32_t No = 1; No <= kItems; ++No) {
    if ((Result = A->Append()) < 0) return Result;
    A->SetAsStringW(2, rtl::FromUtf8(ItemName(No)), false);
    A->WriteInt32(3, ItemPrice(No), false);
    if (!ItemNote(No).empty() && (Result = A->SetMemo(4, ItemNote(No))) < 0) return Result;
    if ((Result = A->Post()) < 0) return Result;
  }
  return Catalog.GetRelation(Items)->Flush(true);
}

// Restructures the items table: Price becomes Amount, every column and record kept.
inline int16_t RenamePrice(TDozCatalog& Catalog, const std::string& Dir) {
  const TDozRltnIdx Items = Catalog.TryOpenTable(TablePath(Dir), String(), 15, true, false);
  if (Items <= 0) return Items < 0 ? Items : int16_t{-1};
  TDozTableDefinition Definition(Catalog);
  TDozColumnDefs Columns;
  ItemColumns(Columns, u"Amount");
  TDozTransferVector Transfer;
  Transfer.Size = 4;
  for (int16_t K = 0; K < 4; ++K) Transfer.FieldNos[0][K] = Transfer.FieldNos[1][K] = static_cast<int16_t>(K + 1);
  return Definition.AlterTable(Items, String(), temDefault, String(), 6, kItems, &Columns, nullptr,
                               nullptr, nullptr, Transfer, nullptr);
}

// The operating system's files, counting the steps that name files or make them durable: each
// file made, deleted or renamed, each sync of a file or a directory. At the step KillAt (from 1;
// 0: never) the process kills itself with SIGKILL before the step is made; without a kill each
// step is reported ("step <n> <kind> <file>"). The counter is shared by every instance.
class KillingFileSystem : public TdwOSFileSystem {
 public:
  KillingFileSystem(int64_t KillAt, std::atomic<int64_t>& Steps) : FKillAt(KillAt), FSteps(Steps) {}

  int32_t CreateFile(const String& FilePath) override {
    Step("make", FilePath);
    return Named(TdwOSFileSystem::CreateFile(FilePath), FilePath);
  }
  int32_t OpenFile(const String& FilePath, int32_t Mode) override {
    return Named(TdwOSFileSystem::OpenFile(FilePath, Mode), FilePath);
  }
  bool FlushFileBuffers(int32_t Handle) override {
    Step("sync", Handle >= 0 && Handle < 4096 ? FNames[Handle] : String());
    return TdwOSFileSystem::FlushFileBuffers(Handle);
  }
  bool SyncDirectory(const String& DirPath) override {
    Step("syncdir", DirPath);
    return TdwOSFileSystem::SyncDirectory(DirPath);
  }
  bool DeleteFile(const String& FileName) override {
    Step("delete", FileName);
    return TdwOSFileSystem::DeleteFile(FileName);
  }
  bool DeleteOpenFile(int32_t Handle, const String& FileName) override {
    Step("delete", FileName);
    return TdwOSFileSystem::DeleteOpenFile(Handle, FileName);
  }
  bool RenameFile(const String& OldName, const String& NewName) override {
    Step("rename", OldName);
    return TdwOSFileSystem::RenameFile(OldName, NewName);
  }

 private:
  int32_t Named(int32_t Handle, const String& FilePath) {
    if (Handle >= 0 && Handle < 4096) FNames[Handle] = FilePath;
    return Handle;
  }
  void Step(const char* Kind, const String& File) {
    const int64_t No = ++FSteps;
    if (No == FKillAt) ::kill(::getpid(), SIGKILL);
    if (FKillAt == 0) {
      const std::string Name = std::filesystem::path(rtl::ToUtf8(File)).filename().string();
      std::printf("step %lld %s %s\n", static_cast<long long>(No), Kind, Name.c_str());
    }
  }
  int64_t FKillAt;
  std::atomic<int64_t>& FSteps;
  String FNames[4096];  // the file each handle was opened on
};

}  // namespace doz::restructurecrash
