// A restructure killed at any step that makes, deletes or renames a file or syncs one (a worker
// process, access_restructureworker, kills itself with SIGKILL just before the step) leaves the
// table whole: it opens with the old structure or the new one, every item with its values, both
// indexes passing the table's check. Once the old table's files have begun to go, it opens with
// the new structure (the next opening finishes the restructure), and it never goes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/access/tests/RestructureCrashSupport.h"
#include "engine/foundation/tests/ChildProcess.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/tests/CheckReportSupport.h"

namespace doz {
namespace {

using namespace restructurecrash;

std::string HelperDir() {
  const char* dir = std::getenv("DOZ_CRASH_HELPERS");
  return dir && *dir ? dir : DOZ_TEST_HELPER_DIR;
}

void CopyDir(const std::string& From, const std::string& To) {
  for (const auto& entry : std::filesystem::directory_iterator(To)) std::filesystem::remove_all(entry.path());
  std::filesystem::copy(From, To, std::filesystem::copy_options::recursive);
}

struct TWorkerRun {
  std::vector<std::string> Steps;  // "<kind> <file>" of each step, from step 1 (a run without a kill)
  int Altered = 1;                 // AlterTable's result; 1: killed before it returned
  int64_t Count = -1;              // the steps counted; -1: killed
  std::vector<std::string> Errors;
};

TWorkerRun RunWorker(const std::string& Dir, int64_t Kill) {
  TWorkerRun run;
  testdir::ChildProcess worker(HelperDir() + "/access_restructureworker", {Dir, std::to_string(Kill)});
  for (std::string line = worker.Line(120); line != "eof"; line = worker.Line(120)) {
    if (line == "timeout") {
      run.Errors.push_back("no answer");
      break;
    }
    std::istringstream in(line);
    std::string what, kind, file;
    int64_t n = 0;
    in >> what >> n;
    if (what == "step") {
      in >> kind >> file;
      run.Steps.push_back(kind + " " + file);
    } else if (what == "altered") {
      run.Altered = static_cast<int>(n);
    } else if (what == "steps") {
      run.Count = n;
    } else {
      run.Errors.push_back(line);
    }
  }
  worker.Wait(30);
  return run;
}

class RestructureCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FStart.Valid() && FWork.Valid() && FOpened.Valid());
    CreateRelationList();
  }
  void TearDown() override { FreeRelationList(); }

  // A catalog on Dir; Body gets it and the session's services.
  template <typename TBody>
  void WithCatalog(const std::string& Dir, TBody Body) {
    TdwOSFileSystem Fs;
    TDozServices Services(1);
    Services.SetOSFileSystem(&Fs);
    Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetStationId(static_cast<uint32_t>(++FStation));
    TDozCatalog Catalog(Services);
    Catalog.SetLocation(rtl::FromUtf8(Dir));
    Catalog.Open();
    Body(Catalog, Services);
    Catalog.Close();
  }

  // What an opening of the items table of Dir finds: "old" or "new" when it is whole with that
  // structure, else what is wrong.
  std::string Found(const std::string& Dir) {
    std::string Result;
    WithCatalog(Dir, [&](TDozCatalog& Catalog, TDozServices& Services) {
      const TDozRltnIdx Items = Catalog.TryOpenTable(TablePath(Dir), String(), 15, true, false);
      if (Items <= 0) {
        Result = "cannot open: " + std::to_string(Items) + " " + rtl::ToUtf8(Services.LastErrorMsg());
        return;
      }
      TDozRelation& Table = *Catalog.GetRelation(Items);
      if (Table.GetColumnCount() != 4) {
        Result = "columns: " + std::to_string(Table.GetColumnCount());
        return;
      }
      const String Third = Table.GetColumnDef(3)->Name;
      const std::string Structure = Third == u"Price" ? "old" : Third == u"Amount" ? "new" : "";
      std::ostringstream Wrong;
      if (Structure.empty()) Wrong << "third column " << rtl::ToUtf8(Third) << "\n";
      if (Table.GetRecordCount() != kItems) Wrong << "records: " << Table.GetRecordCount() << "\n";
      auto* Base = dynamic_cast<TDozBaseTable*>(&Table);
      for (const char16_t* Index : {u"ByName", u"ByPrice"})
        if (Base == nullptr || Base->GetIndexKind(Index) != tikUser) Wrong << "no index " << rtl::ToUtf8(Index) << "\n";
      std::set<int32_t> Seen;
      TDozAccessor* A = Catalog.GetAccessor(Items);
      for (int16_t R = A->First(); R == 0; R = A->Next()) {
        String Name;
        A->GetAsString(2, Name);
        const std::string Text = rtl::ToUtf8(Name);
        const int32_t No = Text.size() > 5 ? std::atoi(Text.c_str() + 5) : 0;
        int32_t Price = -1;
        A->ReadInt32(3, Price);
        AnsiString Note;
        A->GetMemo(4, Note, 1000);
        if (Text != ItemName(No) || Price != ItemPrice(No) || Note != ItemNote(No) || !Seen.insert(No).second)
          Wrong << "item " << Text << ": price " << Price << ", note \"" << Note << "\"\n";
      }
      if (Seen.size() != static_cast<size_t>(kItems)) Wrong << "items read: " << Seen.size() << "\n";
      basetabletest::CheckReport Report(Services);
      Table.Check(Report.Relation(), nullptr);
      for (const std::string& Row : Report.Rows()) Wrong << "check: " << Row << "\n";
      Result = Wrong.str().empty() ? Structure : Wrong.str();
    });
    return Result;
  }

  testdir::TempDirectory FStart{"dozrestructstart"};
  testdir::TempDirectory FWork{"dozrestructwork"};
  testdir::TempDirectory FOpened{"dozrestructopened"};
  int FStation = 100;
};

TEST_F(RestructureCrash, KilledAtAnyStepLeavesTheOldTableOrTheNewOneWhole) {
  WithCatalog(FStart.Path8(), [&](TDozCatalog& Catalog, TDozServices& Services) {
    ASSERT_EQ(MakeItems(Catalog, FStart.Path8()), 0) << rtl::ToUtf8(Services.LastErrorMsg());
  });
  ASSERT_EQ(Found(FStart.Path8()), "old");

  // The run without a kill: its steps, and the table it leaves.
  CopyDir(FStart.Path8(), FWork.Path8());
  const TWorkerRun Whole = RunWorker(FWork.Path8(), 0);
  ASSERT_EQ(Whole.Errors, std::vector<std::string>{});
  ASSERT_EQ(Whole.Altered, 0);
  ASSERT_EQ(Whole.Count, static_cast<int64_t>(Whole.Steps.size()));
  ASSERT_EQ(Found(FWork.Path8()), "new");
  for (const auto& Entry : std::filesystem::directory_iterator(FWork.Path8()))
    EXPECT_NE(Entry.path().filename().string()[0], '~') << Entry.path() << " left";
  // Where the old table's files begin to go: from that kill on, the new table is found.
  int64_t FirstDeletion = 0;
  for (size_t K = 0; K < Whole.Steps.size() && FirstDeletion == 0; ++K)
    if (Whole.Steps[K] == "delete items.tdbt") FirstDeletion = static_cast<int64_t>(K + 1);
  ASSERT_GT(FirstDeletion, 0);

  int Old = 0, New = 0;
  for (int64_t Kill = 1; Kill <= Whole.Count; ++Kill) {
    const std::string Where = "killed before step " + std::to_string(Kill) + " (" + Whole.Steps[Kill - 1] + ")";
    SCOPED_TRACE(Where);
    CopyDir(FStart.Path8(), FWork.Path8());
    const TWorkerRun Killed = RunWorker(FWork.Path8(), Kill);
    ASSERT_EQ(Killed.Count, -1) << "not killed";
    // Opened on a copy, then once more where the first opening left it; asked for first, it
    // exists.
    CopyDir(FWork.Path8(), FOpened.Path8());
    WithCatalog(FOpened.Path8(), [&](TDozCatalog& Catalog, TDozServices&) {
      EXPECT_TRUE(Catalog.ExistsTable(TablePath(FOpened.Path8())));
    });
    const std::string First = Found(FOpened.Path8());
    EXPECT_TRUE(First == "old" || First == "new") << First;
    if (Kill > FirstDeletion) {
      EXPECT_EQ(First, "new");
    }
    EXPECT_EQ(Found(FOpened.Path8()), First);
    (First == "new" ? New : Old) += 1;
    if (HasFailure()) return;
  }
  std::printf("%lld steps killed at: the old table found %d times, the new one %d times\n",
              static_cast<long long>(Whole.Count), Old, New);
  EXPECT_GT(Old, 0);
  EXPECT_GT(New, 0);
}

// A table named like a work table ("~items") is a table of its own: with no mark of a whole
// work table beside it, the missing table it is named after stays missing and it stays.
TEST_F(RestructureCrash, TableNamedLikeAWorkTableIsNotTakenForAnInterruptedRestructure) {
  WithCatalog(FStart.Path8(), [&](TDozCatalog& Catalog, TDozServices& Services) {
    ASSERT_EQ(MakeItems(Catalog, FStart.Path8()), 0) << rtl::ToUtf8(Services.LastErrorMsg());
  });
  for (const auto& Entry : std::filesystem::directory_iterator(FStart.Path8()))
    std::filesystem::rename(Entry.path(), FStart.Path8("~" + Entry.path().filename().string()));
  EXPECT_EQ(Found(FStart.Path8()).rfind("cannot open: -37", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(FStart.Path8("~items.tdbt")));
  EXPECT_FALSE(std::filesystem::exists(FStart.Path8("items.tdbt")));
}

}  // namespace
}  // namespace doz
