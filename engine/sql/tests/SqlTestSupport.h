// SqlTestSupport: parsing helpers for the SQL tests, the statements of the application's
// statistics windows and filters, the error a parse raises, and the rows of an executed
// statement's result.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozCatalog.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozSqlChanges.h"
#include "engine/sql/DozSqlParser.h"
#include "engine/sql/DozSqlSession.h"
#include "engine/sql/DozStatement.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz::sqltest {

// Every statement of a text, optimized as the statement layer does it.
inline std::vector<std::unique_ptr<TDozSqlCommand>> ParseAll(const String& Text) {
  TSqlParser parser;
  parser.SetStatementText(Text);
  std::vector<std::unique_ptr<TDozSqlCommand>> commands;
  std::unique_ptr<TDozSqlCommand> command = parser.ParseFirstStatement(nullptr);
  while (command) {
    command->Optimize();
    commands.push_back(std::move(command));
    command = parser.ParseNextStatement(nullptr);
  }
  return commands;
}

// The single statement of a text, not optimized.
inline std::unique_ptr<TDozSqlCommand> ParseOne(const String& Text,
                                                TDozCatalog* Catalog = nullptr) {
  TSqlParser parser;
  parser.SetStatementText(Text);
  std::unique_ptr<TDozSqlCommand> command = parser.ParseFirstStatement(Catalog);
  EXPECT_EQ(parser.ParseNextStatement(Catalog), nullptr);
  return command;
}

// A whole text as one expression.
inline std::unique_ptr<TDozExpression> ParseExpressionText(const String& Text) {
  TSqlParser parser;
  parser.SetStatementText(Text);
  parser.InitParsing(nullptr);
  std::unique_ptr<TDozExpression> expression = parser.ParseExpression();
  parser.ParseEnd();
  return expression;
}

// A whole text as one condition.
inline std::unique_ptr<TDozSearchCondition> ParseConditionText(const String& Text) {
  TSqlParser parser;
  parser.SetStatementText(Text);
  std::unique_ptr<TDozSearchCondition> condition = parser.ParseCondition(nullptr);
  parser.ParseEnd();
  return condition;
}

// The parser error of a text; code 0 when it parses.
struct TParseError {
  int16_t Code = 0;
  String Message;
  int32_t Row = 0;
  int32_t Column = 0;
  String Line;
};
inline TParseError ParseError(const String& Text) {
  TParseError error;
  try {
    ParseAll(Text);
  } catch (const ESqlParser& e) {
    error = {e.Code(), e.Message(), e.ErrorLineNo(), e.ErrorCharNo(), e.ErrorLine()};
  }
  return error;
}

// The statements of the statistics windows and the filters of the application.
inline std::vector<String> ApplicationStatements() {
  std::vector<String> statements = {
      u"SELECT SZLAKELET, COUNT(SZLAKELET) as CSZLAKELET, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as "
      u"SAFA, SUM(SUMBR) as SBR\r\nFROM Szamla\r\nWHERE (SZLAKELET >= :Kezd) AND (SZLAKELET <= "
      u":Zar)\r\nGROUP BY SZLAKELET",
      u"SELECT TARDAT, COUNT(TARDAT) as CTARDAT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as "
      u"SERT\r\nFROM Film\r\nWHERE (TARDAT >= :Kezd) AND (TARDAT <= :Zar)\r\nGROUP BY TARDAT",
      u"SELECT ERT, COUNT(ERT) as CERT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\n"
      u"FROM Film\r\nWHERE (ERT >= :Kezd) AND (ERT <= :Zar)\r\nGROUP BY ERT",
      u"SELECT PRODUCER,  COUNT(PRODUCER) as CPRODUCER, SUM(BAR) as SBAR, SUM(AR) as SAR, "
      u"SUM(ERT) as SERT\r\nFROM Film\r\nGROUP BY PRODUCER",
      u"SELECT JATEKI,  COUNT(JATEKI) as CJATEKI, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as "
      u"SERT\r\nFROM Film\r\nGROUP BY JATEKI",
      u"SELECT SZALL,  COUNT(SZALL) as CSZALL, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, "
      u"SUM(SUMBR) as SBR\r\nFROM Szamla\r\nGROUP BY SZALL",
      u"SELECT KERESKAZ,  COUNT(KERESKAZ) as CKERESKAZ, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as "
      u"SAFA, SUM(SUMBR) as SBR\r\nFROM Szamla\r\nGROUP BY KERESKAZ",
      u"SELECT CIM,  COUNT(CIM) as CCIM\r\nFROM KOA_data\r\nGROUP BY CIM",
      u"SELECT KINEK,  COUNT(KINEK) as CKINEK\r\nFROM KOA_data\r\nGROUP BY KINEK",
      u"SELECT SZOV,  COUNT(SZOV) as CSZOV\r\nFROM Stat_tmp\r\nGROUP BY SZOV",
      u"SELECT TIP,  COUNT(TIP) as CTIP\r\nFROM T_torzs\r\nGROUP BY TIP",
      u"SELECT VIDEOF,  COUNT(VIDEOF) as CVIDEOF\r\nFROM Videof_torzs\r\nGROUP BY VIDEOF",
      u"SELECT COUNT(KOLCS) as CKOLCS, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\n"
      u"FROM Film\r\nWHERE KOLCS = 'Y'",
      u"SELECT COUNT(CIM) as CCIM, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\nFROM "
      u"Film",
  };
  return statements;
}

inline std::vector<String> ApplicationFilters() {
  return {u"PRODUCER <> '' and CPRODUCER > 0",
          u"CJATEKI > 0",
          u"TIP <> '' and CTIP > 1",
          u"KOLCS = '' and SELEJT = ''",
          u"TETSZ=5",
          u"SDAT >= '2014.01.01'AND SDAT <= '2014.12.31'"};
}

// The rows of an executed statement's result as "a|b|..." texts ("?" for a value that does not
// read), in the order of the result's index when it names one.
inline std::vector<String> ResultRows(TDozCatalog& Catalog, const TDozStatement& S) {
  std::vector<String> Rows;
  const TDozRltnIdx R = S.GetResultRltnIdx();
  EXPECT_GT(R, 0);
  if (R <= 0) return Rows;
  TDozAccessor A(*Catalog.GetRelation(R), u"test");
  if (S.GetResultIndexNo() != kNoLiveResultIndex)
    A.SetAccess(tatIndex, static_cast<TDozIndexNo>(S.GetResultIndexNo()), false);
  for (int16_t Code = A.First(); Code == 0; Code = A.Next()) {
    String Row;
    for (int16_t No = 1; No <= A.Relation().GetColumnCount(); ++No) {
      String V;
      if (A.GetAsString(No, V) < 0) V = u"?";
      Row += (No > 1 ? u"|" : u"") + V;
    }
    Rows.push_back(Row);
  }
  return Rows;
}

// The session a catalog of these tests runs its SQL in: INSERT ... SELECT copies its rows
// through it, with accessors of the catalog where a session walks its cursors.
class TCopyingSqlSession : public IDozSqlSession {
 public:
  explicit TCopyingSqlSession(TDozCatalog& Catalog) : FCatalog(Catalog) { RegisterSqlSession(Catalog, *this); }
  ~TCopyingSqlSession() override { UnregisterSqlSession(FCatalog, *this); }
  TCopyingSqlSession(const TCopyingSqlSession&) = delete;
  TCopyingSqlSession& operator=(const TCopyingSqlSession&) = delete;

  TDozServices& SqlServices() override { return FCatalog.Services(); }
  TDozCatalog& SqlCatalog() override { return FCatalog; }
  TTplDbEnvironment* SqlEnvironment() override { return nullptr; }
  TTplContext* SqlContext() override { return nullptr; }
  bool SqlUserBreak() override { return false; }
  int32_t SqlExportRows(TDozRltnIdx Source, TDozRltnIdx Target,
                        const std::vector<int16_t>& SourceColumns) override {
    TDozAccessor From(*FCatalog.GetRelation(Source), u"InsertCommand_Source");
    TDozAccessor To(*FCatalog.GetRelation(Target), u"InsertCommand_Target");
    try {
      const int32_t Result = CopyRecords(
          From, [&From](bool First) { return First ? From.First() : From.Next(); }, To, SourceColumns);
      To.Relation().Flush(true);
      return Result;
    } catch (const EDozEngine& E) {
      return FCatalog.Services().SetLastError(E);
    }
  }

 private:
  TDozCatalog& FCatalog;
};

// Services of a database in the directory Dir, wired as a local session wires a directory
// database's: its tables' files, the listing of its tables (GetTableNames, which finds the tables
// no statement has opened, such as a parent's closed children), its lock files and private files
// all in Dir. A data file system left at the process's directory lists the tables found there.
inline void UseDatabaseDirectory(TDozServices& Services, const String& Dir) {
  Services.SetPrivateDir(Dir);
  auto Data = std::make_unique<TdwOSFileSystem>();
  Data->SetBaseDirectory(Dir);
  Services.SetDataFileSystem(std::move(Data));
  auto Locks = std::make_unique<TdwOSFileSystem>();
  Locks->SetBaseDirectory(Dir);
  Services.SetLockFileSystem(std::move(Locks));
  Services.SetDatabaseType(dbtDbDirectory);
}

// A catalog on a directory of its own whose tables a list of SQL statements makes (MakeCatalog,
// from SetUp), and the calls the answer tests make on it.
class SqlCatalogTest : public ::testing::Test {
 protected:
  SqlCatalogTest(const char* DirName, int Station) : FDir(DirName), FSession(Station) {}
  template <class List>
  void MakeCatalog(const List& Schema) {
    RegisterDataFuncs();
    CreateRelationList();
    UseDatabaseDirectory(FSession.Services, FDir.Path(""));
    Catalog = std::make_unique<TDozCatalog>(FSession.Services);
    Catalog->SetLocation(FDir.Path(""));
    Catalog->Open();
    Session = std::make_unique<TCopyingSqlSession>(*Catalog);
    for (const char16_t* Text : Schema) ASSERT_GE(Exec(Text), 0) << rtl::ToUtf8(Text) << ": " << Error();
  }
  void TearDown() override {
    Session.reset();
    Catalog.reset();
    FreeRelationList();
    FreeDataFuncs();
  }
  std::string Error() { return rtl::ToUtf8(FSession.Services.LastErrorMsg()); }
  // The first negative phase result, else what Execute answers.
  int32_t Exec(const String& Text) {
    TDozStatement S(*Catalog);
    if (const int16_t R = S.SetText(Text); R < 0) return R;
    if (const int16_t R = S.Prepare(); R < 0) return R;
    return S.Execute();
  }
  // The rows of a query (sorted unless Ordered); a failure ends the test.
  std::vector<String> Query(const String& Text, bool Ordered) {
    TDozStatement S(*Catalog);
    EXPECT_EQ(S.SetText(Text), 0) << Error();
    EXPECT_EQ(S.Prepare(), 0) << Error();
    EXPECT_GE(S.Execute(), 0) << Error();
    std::vector<String> Found = ResultRows(*Catalog, S);
    if (!Ordered) std::sort(Found.begin(), Found.end());
    return Found;
  }

  testdir::TempDirectory FDir;
  basetabletest::TableSession FSession;
  std::unique_ptr<TDozCatalog> Catalog;
  std::unique_ptr<TCopyingSqlSession> Session;
};

}  // namespace doz::sqltest
