// The kill test of the documents that span tables: a lending, a return, the disposal run, the
// deletion and the withdrawal run of disposed films, an invoice stored and deleted, and the film
// and registry deletes, each saved through its window by a worker process
// (lending_documentworker) that is killed with SIGKILL inside the save: after a step (a post or a
// delete of a table component) and a rest, and at random moments. After each kill the database is
// opened as the program opens it (which takes back what the dead worker left unfinished, its
// temporary index files too); it must hold the state before the save or the state after it,
// every table alike, and keep the rules across tables: a lent film has one open lending and an
// open lending a lent film, a disposed film is not lent, every invoice item has its invoice and
// every film link its item.
//
// Each document is a part of its own (Part/DocumentKill.Save/<document>), so that ctest runs
// them side by side; ctest kills after the first, a middle and the last step and at two random
// moments. DOZ_CRASH_KILLS=<count> kills after every step and at that many random moments
// (docs/crash-testing.md).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/tests/FilmTestSupport.h"
#include "app/lending/tests/LendingTestSupport.h"
#include "components/DozTable.h"
#include "engine/foundation/tests/ChildProcess.h"

namespace lending {
namespace {
namespace fs = std::filesystem;
using appbase::DataModule2;
using components::TDozTable;
using lendingtest::Add;

// Every table's rows, each as its fields' texts (a memo or picture as its length and a hash of
// its bytes), sorted.
using TSnapshot = std::map<std::string, std::vector<std::string>>;

std::string HelperDir() {
  const char* dir = std::getenv("DOZ_CRASH_HELPERS");
  return dir && *dir ? dir : DOZ_TEST_HELPER_DIR;
}

int Count(const char* name, int fallback) {
  const char* count = std::getenv(name);
  return count && std::atoi(count) > 0 ? std::atoi(count) : fallback;
}

std::string FieldText(data::TField& field) {
  if (auto* blob = dynamic_cast<data::TBlobField*>(&field)) {
    const std::vector<uint8_t> bytes = blob->AsBytes();
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return std::to_string(bytes.size()) + "#" + std::to_string(hash);
  }
  return rtl::ToUtf8(field.AsString());
}

TSnapshot Snapshot() {
  TSnapshot snapshot;
  for (TDozTable* like : DataModule2->Tables()) {
    TDozTable t;
    t.Assign(*like);
    t.SetFiltered(false);
    t.Open();
    std::vector<std::string>& rows = snapshot[rtl::ToUtf8(like->TableName())];
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (int i = 0; i < t.FieldCount(); ++i) row += (i ? "|" : "") + FieldText(*t.Fields(i));
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
  }
  return snapshot;
}

// The rows of `found` that `expected` lacks ("+") and those it lacks of `expected` ("-").
std::string Difference(const TSnapshot& found, const TSnapshot& expected) {
  std::string text;
  for (const auto& [table, rows] : expected) {
    const std::vector<std::string>& have = found.count(table) ? found.at(table) : std::vector<std::string>{};
    std::vector<std::string> more, less;
    std::set_difference(have.begin(), have.end(), rows.begin(), rows.end(), std::back_inserter(more));
    std::set_difference(rows.begin(), rows.end(), have.begin(), have.end(), std::back_inserter(less));
    for (const std::string& r : more) text += "  " + table + " + " + r + "\n";
    for (const std::string& r : less) text += "  " + table + " - " + r + "\n";
  }
  return text;
}

// The rules across tables that the stored data breaks, one line each.
std::vector<std::string> BrokenRules() {
  std::vector<std::string> broken;
  auto rows = [](TDozTable& like, std::initializer_list<const char16_t*> fields) {
    std::vector<std::vector<std::string>> all;
    TDozTable t;
    t.Assign(like);
    t.SetFiltered(false);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string>& row = all.emplace_back();
      for (const char16_t* f : fields) row.push_back(rtl::ToUtf8(t.FieldByName(f)->AsString()));
    }
    return all;
  };
  std::map<std::string, int> open;
  for (const auto& l : rows(*DataModule2->tbl_KOA_data, {u"CIM", u"VDAT"}))
    if (l[1].empty()) ++open[l[0]];
  std::set<std::string> films;
  for (const auto& f : rows(*DataModule2->tbl_F_Data, {u"CIM", u"KOLCS", u"SELEJT"})) {
    films.insert(f[0]);
    const int lendings = open.count(f[0]) ? open[f[0]] : 0;
    if ((f[1] == "Y") != (lendings == 1) || lendings > 1)
      broken.push_back("film " + f[0] + " KOLCS '" + f[1] + "' with " + std::to_string(lendings) + " open lendings");
    if (f[2] == "Y" && f[1] == "Y") broken.push_back("film " + f[0] + " is disposed and lent");
  }
  for (const auto& [title, count] : open)
    if (!films.count(title)) broken.push_back("an open lending of " + title + ", which is no film");
  std::set<std::string> invoices, items;
  for (const auto& i : rows(*DataModule2->tbl_Szamla, {u"SZALL", u"SZLASZ"})) invoices.insert(i[0] + "/" + i[1]);
  for (const auto& i : rows(*DataModule2->tbl_Szamla_tet, {u"SZALL", u"SZLASZ", u"TETSZ"})) {
    items.insert(i[0] + "/" + i[1] + "/" + i[2]);
    if (!invoices.count(i[0] + "/" + i[1])) broken.push_back("item " + i[2] + " of no invoice " + i[0] + "/" + i[1]);
  }
  for (const auto& l : rows(*DataModule2->tbl_Szamla_tet_ftars, {u"SZALL", u"SZLASZ", u"TETSZ", u"TFILM"}))
    if (!items.count(l[0] + "/" + l[1] + "/" + l[2]))
      broken.push_back("link of " + l[3] + " to no item " + l[0] + "/" + l[1] + "/" + l[2]);
  return broken;
}

// The temporary index files ("Film!tmp001.tdbi": a query's order) in `dir`.
std::vector<std::string> TemporaryIndexFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const size_t bang = name.find('!');
    if (bang != std::string::npos && name.compare(bang + 1, 3, "tmp") == 0) found.push_back(name);
  }
  return found;
}

// What one run of the worker did: its last report, the errors it printed, its exit code.
struct TWorkerRun {
  std::string Last;
  std::vector<std::string> Errors;
  int Exit = -1;
  std::chrono::milliseconds Took{0};
};

class DocumentKill : public appbase::testing::AppFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    Seed();
    Home = FOldDirectory;
    Template = Db8();
    delete DataModule2;  // closes the tables
  }

  static void AddLending(const char16_t* title, const char16_t* who, const char16_t* taken, const char16_t* back,
                         const char16_t* disposed) {
    Add(*DataModule2->tbl_KOA_data,
        {{u"CIM", title}, {u"KINEK", who}, {u"EDAT", taken}, {u"VDAT", back}, {u"SELEJT", disposed}});
  }
  static void Seed() {
    using films::testing::AddFilm;
    auto film = [](const char16_t* title, const char16_t* value, const char16_t* lent, const char16_t* disposed) {
      AddFilm({{u"CIM", title}, {u"ERT", value}, {u"BAR", u"40"}, {u"AR", u"60"}, {u"ALL", u"3"},
               {u"KOLCS", lent}, {u"SELEJT", disposed}});
    };
    film(u"F01", u"50", u"Y", u"");
    film(u"F02", u"500", u"Y", u"");
    film(u"F03", u"800", u"", u"");
    film(u"F04", u"20", u"", u"");
    film(u"F05", u"900", u"Y", u"");
    for (int i = 6; i <= 15; ++i)
      film((u"F" + rtl::FromUtf8((i < 10 ? "0" : "") + std::to_string(i))).c_str(),
           rtl::IntToStr(1000 + i).c_str(), u"", u"");
    film(u"F16", u"100", u"", u"");
    film(u"D1", u"10", u"", u"Y");
    film(u"D2", u"10", u"", u"Y");
    AddFilm({{u"CIM", u"P1"}, {u"ERT", u"2000"}, {u"KOLCS", u""}, {u"SELEJT", u""},
             {u"LEIRAS", String(2000, u'x') + u"\r\nvége"}},
            films::testing::ColorBmp(0x3366CC, 120, 150));
    AddLending(u"F01", u"Kiss Anna", u"2014.01.10", u"", u"");
    AddLending(u"F02", u"Nagy Béla", u"2015.02.20", u"", u"");
    AddLending(u"F05", u"Kiss Anna", u"2014.06.01", u"", u"");
    AddLending(u"F03", u"Kiss Anna", u"2013.01.01", u"2013.02.01", u"");
    AddLending(u"D1", u"Kiss Anna", u"2011.01.01", u"2011.02.01", u"");
    AddLending(u"D1", u"Nagy Béla", u"2014.01.01", u"2014.12.01", u"Y");
    AddLending(u"D2", u"Kiss Anna", u"2014.03.03", u"2014.12.01", u"Y");
    for (const char16_t* name : {u"Kiss Anna", u"Nagy Béla"})
      Add(*DataModule2->tbl_KOSZ_torzs, {{u"NEV", name}, {u"TELEP", u"Budapest"}});
    Add(*DataModule2->tbl_S_Naplo, {{u"SDAT", u"2014.12.01"}, {u"FELTA", u"Érték <= 10"}, {u"EXPALL", u"Nem készült"},
                                    {u"DB", u"2"}, {u"BAR", u"80"}, {u"AR", u"120"}, {u"ERT", u"20"}});
    auto invoice = [](const char16_t* supplier, const char16_t* number, int items, std::vector<const char16_t*> links) {
      Add(*DataModule2->tbl_Szamla, {{u"SZALL", supplier}, {u"SZLASZ", number}, {u"FIZMOD", u"Készpénz"},
                                     {u"SUMNETT", rtl::IntToStr(100 * items)}, {u"SUMBR", rtl::IntToStr(100 * items)}});
      for (int i = 1; i <= items; ++i)
        Add(*DataModule2->tbl_Szamla_tet, {{u"SZALL", supplier}, {u"SZLASZ", number}, {u"TETSZ", rtl::IntToStr(i)},
                                           {u"MEGNEV", u"tétel"}, {u"NETTAR", u"100"}, {u"BRAR", u"100"}});
      for (size_t i = 0; i < links.size(); ++i)
        Add(*DataModule2->tbl_Szamla_tet_ftars, {{u"SZALL", supplier}, {u"SZLASZ", number},
                                                 {u"TETSZ", rtl::IntToStr(static_cast<int>(i) + 1)}, {u"TFILM", links[i]}});
    };
    invoice(u"Videoland", u"S-1", 3, {u"F06", u"F07"});
    invoice(u"Mozi Kft", u"M-9", 1, {u"F08"});
    // An invoice being entered: the working tables' items and link.
    for (int i = 1; i <= 2; ++i)
      Add(*DataModule2->tbl_Szamla_tet_tmp, {{u"TETSZ", rtl::IntToStr(i)}, {u"MEGNEV", u"új tétel"}, {u"MENNY", u"1"},
                                             {u"EGYSAR", u"500"}, {u"NETTAR", u"500"}, {u"BRAR", u"500"}});
    Add(*DataModule2->tbl_Szamla_tet_ftars_tmp, {{u"TETSZ", u"1"}, {u"TFILM", u"F06"}});
  }

  // Copies the template database to a new directory of the test.
  std::string CopyOfTemplate(const std::string& name) {
    const std::string dir = FDir.Path8(name);
    fs::copy(Template, dir, fs::copy_options::recursive);
    return dir;
  }

  // Opens the database in `dir` as the program does; its snapshot, and the broken rules in
  // `broken`.
  TSnapshot Open(const std::string& dir, std::vector<std::string>& broken) {
    fs::current_path(dir);
    ui::Application->CreateForm(DataModule2);
    TSnapshot snapshot;
    try {
      DataModule2->OpenTables();
      snapshot = Snapshot();
      broken = BrokenRules();
    } catch (const rtl::Exception& e) {
      broken.push_back("open: " + rtl::ToUtf8(e.Message()));
    }
    delete DataModule2;
    fs::current_path(Home);
    return snapshot;
  }

  // Runs the worker on `dir`: it kills itself after step `step` (0: never); with `kill`, the
  // test kills it that long after the go.
  TWorkerRun Work(const std::string& dir, int step, std::optional<std::chrono::microseconds> kill) {
    TWorkerRun run;
    doz::testdir::ChildProcess worker(HelperDir() + "/lending_documentworker", {dir, GetParam(), std::to_string(step)});
    if (!worker.Started()) {
      run.Errors.push_back("the worker did not start");
      return run;
    }
    const std::string ready = worker.Line(120);
    if (ready != "ready") {
      run.Errors.push_back("not ready: " + ready);
      return run;
    }
    const auto start = std::chrono::steady_clock::now();
    worker.Send("go");
    if (kill) {
      std::this_thread::sleep_for(*kill);
      worker.Kill();
    }
    for (std::string line = worker.Line(120); line != "eof" && line != "timeout"; line = worker.Line(120)) {
      if (line.starts_with("error")) run.Errors.push_back(line);
      run.Last = line;
      if (line.starts_with("done")) run.Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start);
    }
    run.Exit = kill ? 128 + SIGKILL : worker.Wait(120);
    return run;
  }

  // Checks the database of a killed worker: the state before or after, no rule broken.
  void Verify(const std::string& dir, const TSnapshot& before, const TSnapshot& after, const std::string& where) {
    std::vector<std::string> broken;
    const TSnapshot found = Open(dir, broken);
    EXPECT_EQ(broken, std::vector<std::string>{}) << where;
    EXPECT_EQ(TemporaryIndexFiles(dir), std::vector<std::string>{})
        << where << ": a temporary index of the dead worker outlives the program's start";
    const bool whole = found == after, absent = found == before;
    EXPECT_TRUE(whole || absent) << where << ": neither the state before nor the one after the save\n"
                                 << "against the state before:\n"
                                 << Difference(found, before) << "against the state after:\n"
                                 << Difference(found, after);
    (whole ? Wholes : Absents) += 1;
  }

  fs::path Home;
  std::string Template;
  int Wholes = 0, Absents = 0;
};

TEST_P(DocumentKill, Save) {
  std::vector<std::string> broken;
  const TSnapshot before = Open(CopyOfTemplate("before"), broken);
  ASSERT_EQ(broken, std::vector<std::string>{}) << "the seeded data";
  // The save to its end, for the state after it, its steps and how long it takes.
  const TWorkerRun reference = Work(CopyOfTemplate("reference"), 0, std::nullopt);
  ASSERT_EQ(reference.Errors, std::vector<std::string>{});
  ASSERT_EQ(reference.Exit, 0);
  ASSERT_TRUE(reference.Last.starts_with("done ")) << reference.Last;
  const int steps = std::stoi(reference.Last.substr(5));
  ASSERT_GT(steps, 0);
  const TSnapshot after = Open(FDir.Path8("reference"), broken);
  ASSERT_EQ(broken, std::vector<std::string>{}) << "after the save";
  ASSERT_NE(before, after) << "the save changes nothing";

  const bool byHand = std::getenv("DOZ_CRASH_KILLS") != nullptr;
  std::set<int> stepKills;
  for (int s = 1; s <= steps; ++s)
    if (byHand || s == 1 || s == (steps + 1) / 2 || s == steps) stepKills.insert(s);
  const int timedKills = Count("DOZ_CRASH_KILLS", 2);
  const unsigned seed = static_cast<unsigned>(Count("DOZ_CRASH_SEED", static_cast<int>(std::random_device()() >> 1)));
  std::mt19937 random(seed);
  // Up to 30 ms after the save: the write locks of its tables go back (and their changes to the
  // files) 10 to 15 ms after their last use.
  std::uniform_int_distribution<int64_t> moment(0, std::chrono::microseconds(reference.Took).count() + 30000);
  int kill = 0;
  for (int step : stepKills) {
    const std::string dir = CopyOfTemplate("kill" + std::to_string(++kill));
    const TWorkerRun run = Work(dir, step, std::nullopt);
    const std::string where = std::string(GetParam()) + ", killed after step " + std::to_string(step);
    EXPECT_EQ(run.Errors, std::vector<std::string>{}) << where;
    EXPECT_EQ(run.Exit, 128 + SIGKILL) << where << ": " << run.Last;
    Verify(dir, before, after, where);
    fs::remove_all(dir);
  }
  for (int i = 0; i < timedKills; ++i) {
    const std::string dir = CopyOfTemplate("kill" + std::to_string(++kill));
    const std::chrono::microseconds at(moment(random));
    const TWorkerRun run = Work(dir, 0, at);
    const std::string where = std::string(GetParam()) + ", killed " + std::to_string(at.count()) + " µs after the go";
    EXPECT_EQ(run.Errors, std::vector<std::string>{}) << where;
    Verify(dir, before, after, where);
    fs::remove_all(dir);
  }
  std::cout << GetParam() << ": " << steps << " steps in " << reference.Took.count() << " ms; " << kill
            << " kills (seed " << seed << "): " << Wholes << " whole, " << Absents << " absent" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Part, DocumentKill,
                         ::testing::Values("Lend", "Return", "Dispose", "DeleteDisposed", "Withdraw", "InvoiceStore",
                                           "InvoiceDelete", "FilmDelete", "PersonDelete"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace lending
