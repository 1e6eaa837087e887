// ComponentTestSupport: the engine started with the flat interface and the data-access
// components' start-up step, a directory database "db" in a fresh temporary directory, tables
// made through the flat interface, and TTestTable, a test-only dataset that opens a table of its
// database by name.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "components/DozDataSet.h"
#include "components/DozDatabase.h"
#include "components/DozTable.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"

namespace components::testing {

using doz::TDozFieldSpec;

template <size_t N>
void Put(char16_t (&target)[N], const String& text) {
  const size_t count = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), count, target);
  target[count] = 0;
}

inline TDozFieldSpec Column(const String& name, int16_t type, int32_t param = 0, uint8_t options = 0x20,
                            const String& selectOrLink = String()) {
  TDozFieldSpec spec{};
  Put(spec.Name, name);
  spec.FldType = type;
  spec.Param = param;
  spec.Options = options;
  Put(spec.SelectOrLink, selectOrLink);
  return spec;
}

// A dataset on one table of its database, opened by name.
class TTestTable : public TDozDataSet {
 public:
  using TDozDataSet::TDozDataSet;
  ~TTestTable() override { CloseBeforeDestroy(); }
  String TableName;
  using TDozDataSet::ActiveBuffer;

 protected:
  void OpenCursorHandle() override {
    ConnectDatabase();
    const int16_t relation = FDatabase->OpenTable(TableName, u"", false, kAllAccessRights, tfmDefault);
    FTableHdl = doz::DozTableCreate(relation, TableName.c_str());
    if (FTableHdl <= 0) {
      const int16_t code = FTableHdl;
      FTableHdl = 0;
      CheckResult(code, u"Creating cursor");
    }
  }
};

// The message of the exception `action` raises; empty when it raises none.
template <typename F>
String MessageText(F&& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return String();
}

// Creates the table `name` in the database component `database` from the definitions `columns`
// adds.
inline void MakeTable(const String& database, const String& name,
                      const std::function<void(TDozFieldDefs&)>& columns) {
  TDozTable table;
  table.SetDatabaseName(database);
  table.SetTableName(name);
  columns(table.FieldDefsDoz());
  table.CreateTable();
}

// An open table component "tbl" on the table `name` of the database component `database`.
inline std::unique_ptr<TDozTable> OpenTableComponent(const String& database, const String& name) {
  auto table = std::make_unique<TDozTable>();
  table->SetName(u"tbl");
  table->SetDatabaseName(database);
  table->SetTableName(name);
  table->Open();
  return table;
}

// The started engine and an empty directory database at Db.
class ComponentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    doz::EngineShutdown();
    doz::RegisterHandleInterfaceSteps();
    RegisterComponentsStartupStep();
    doz::EngineStartup();
    std::filesystem::create_directories(FDir.Path8("db"));
    Db = FDir.Path("db");
  }
  void TearDown() override {
    doz::EngineShutdown();
    doz::UnregisterUpperStartupStep(doz::TDozUpperStartupStep::DatabaseList);
    doz::UnregisterUpperStartupStep(doz::TDozUpperStartupStep::CursorHandles);
    doz::UnregisterUpperStartupStep(doz::TDozUpperStartupStep::HandleInterface);
  }

  // Creates a level-6 table in Db through a session of its own; when `records` is above 0,
  // appends that many records with the engine's defaults.
  void CreateTable(const String& name, const std::vector<TDozFieldSpec>& columns, int records = 0) {
    const int16_t session = doz::DozSessCreate(Db.c_str());
    ASSERT_GT(session, 0);
    ASSERT_EQ(doz::DozSessOpenDb(session, Db.c_str(), u"", u"", 0, 0), 0);
    doz::TDozTableInfo info{};
    Put(info.FileName, name);
    info.Level = 6;
    info.Capacity = 1000;
    const int16_t created = doz::DozSessCreateTable(session, info, u"", static_cast<int16_t>(columns.size()),
                                                    columns.data(), 0, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(created, 0) << LastError(session);
    if (created == 0 && records > 0) {
      const int16_t relation = doz::DozSessOpenTable(session, name.c_str(), u"", 0xF8FF, true, false);
      ASSERT_GT(relation, 0);
      const int16_t table = doz::DozTableCreate(relation, u"fill");
      ASSERT_GT(table, 0);
      for (int i = 0; i < records; ++i) {
        ASSERT_EQ(doz::DozTableAppend(table), 0);
        ASSERT_EQ(doz::DozTableAppendConfirm(table), 0) << LastError(session);
      }
      doz::DozTableDelete(table);
    }
    doz::DozSessCloseDb(session);
    doz::DozSessDelete(session);
  }
  static std::string LastError(int16_t session) {
    int16_t code = 0;
    char16_t message[256] = {};
    doz::DozSessGetLastError(session, code, message, 255);
    return std::to_string(code) + " " + rtl::ToUtf8(message);
  }

  doz::testdir::TempDirectory FDir{"dozcomponents"};
  String Db;
};

// The database component "FilmDb" on the test's database and the table component "tbl" of its
// table "Film", whose fields and indexes the test defines.
class FilmTableFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    Database = std::make_unique<TDozDatabase>();
    Database->SetName(u"FilmDb");
    Database->SetLocation(Db);
    Table = std::make_unique<TDozTable>();
    Table->SetName(u"tbl");
    Table->SetDatabaseName(u"FilmDb");
    Table->SetTableName(u"Film");
  }
  void TearDown() override {
    Table.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }

  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozTable> Table;
};

}  // namespace components::testing
