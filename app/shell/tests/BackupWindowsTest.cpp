// Backup, restore and the backup log driven headless on a new database: what the archive holds,
// what the log says, what a failed or hostile run leaves, and the tables' state after every run.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/shell/BackupWindows.h"
#include "components/DozTable.h"
#include "platform/archive/Zip.h"
#include "platform/archive/tests/ZipTestSupport.h"
#include "platform/os/OsFiles.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/storage/DozBaseTable.h"

namespace shell {
namespace {
using appbase::DataModule2;
using appbase::testing::kDatabaseFiles;
using ui::TTestPlatform;
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) { return doz::testdir::ReadWholeFile(path.string()); }

class BackupWindows : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    Backup = new TForm242(ui::Application);
    Restore = new TForm243(ui::Application);
    Log = new TForm244(ui::Application);
    Outside = fs::path(Db8()).parent_path() / (fs::path(Db8()).filename().string() + "_archives");
    fs::create_directories(Outside);
  }
  void TearDown() override {
    os::DisarmFileFaults();
    std::error_code ec;
    fs::remove_all(Outside, ec);
    AppFixture::TearDown();
  }
  void AddFilm(const String& title) {
    components::TDozTable& film = *DataModule2->tbl_F_Data;
    film.Append();
    film.FieldByName(u"CIM")->SetAsString(title);
    film.Post();
  }
  // Chooses `file` in the window's dialog and starts the run; `boxes` message boxes are answered
  // with OK. The run goes through `platform` when given, through the fixture's driver otherwise.
  void Run(TArchiveForm& form, const fs::path& file, int boxes, TTestPlatform* platform = nullptr) {
    TTestPlatform& driver = platform ? *platform : Driver;
    driver.OnWindow(form.Name(), [&, file](ui::TCustomForm&) {
      driver.AnswerDialog([file](ui::TCommonDialog& d) {
        static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(file.string());
        return true;
      });
      TTestPlatform::Click(*form.SpeedButton1);
      for (int i = 0; i < boxes; ++i) driver.AnswerBox(ui::IDOK);
      TTestPlatform::Click(*form.BitBtn2);
      TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
  }
  std::vector<String> BoxTexts() const {
    std::vector<String> texts;
    for (const auto& box : Driver.Boxes()) texts.push_back(box.Text);
    return texts;
  }
  void ExpectTablesOpenUnfiltered() {
    for (components::TDozTable* t : DataModule2->Tables()) {
      EXPECT_TRUE(t->Active()) << rtl::ToUtf8(t->Name());
      EXPECT_FALSE(t->Filtered()) << rtl::ToUtf8(t->Name());
      EXPECT_EQ(t->Filter(), u"") << rtl::ToUtf8(t->Name());
    }
  }
  std::map<std::string, std::string> TableFiles() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : kDatabaseFiles) files[name] = ReadBytes(fs::path(Db8()) / name);
    return files;
  }
  // A backup of one film in Zip, then a second film and a backup elsewhere (every table closed
  // once, so that only a restore writes from here on); answers the table files as they are then.
  std::map<std::string, std::string> BackUpOneFilmThenAddASecond(const fs::path& Zip) {
    AddFilm(u"Casablanca");
    Run(*Backup, Zip, 1);
    AddFilm(u"Metropolis");
    Run(*Backup, Outside / "masik.zip", 1);
    return TableFiles();
  }
  // After a restore that failed: its message shown, every table file as before, both films
  // there, the tables open, and no file of the restore left behind.
  void ExpectTheRestoreChangedNothing(const std::map<std::string, std::string>& Before) {
    EXPECT_EQ(Driver.Boxes().back().Text.substr(0, String(SExtractFailed).size()), SExtractFailed);
    const auto after = TableFiles();
    for (const auto& [name, bytes] : Before) EXPECT_TRUE(after.at(name) == bytes) << name;
    EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), 2);
    ExpectTablesOpenUnfiltered();
    auto names = appbase::testing::FilesIn(Db8());
    names.erase(std::remove(names.begin(), names.end(), "M_Naplo.txt"), names.end());
    for (const std::string& name : names) EXPECT_EQ(name.find(".restore"), std::string::npos) << name;
  }
  TForm242* Backup;
  TForm243* Restore;
  TForm244* Log;
  fs::path Outside;
};

TEST_F(BackupWindows, ABackupHoldsTheNinetySixFilesAndLogsFourLines) {
  AddFilm(u"Casablanca");
  DataModule2->tbl_F_Data->SetIndexName(u"ECIM");
  DataModule2->tbl_F_Data->SetFilterText(u"CIM = 'x'");
  DataModule2->tbl_F_Data->SetFiltered(true);
  const fs::path zip = Outside / "mentes.zip";
  Run(*Backup, Outside / "mentes", 1);  // no extension: ".zip" is added
  EXPECT_EQ(BoxTexts(), std::vector<String>{SBackupDone});
  EXPECT_EQ(Backup->Label2->Caption(), rtl::FromUtf8(zip.string()));
  EXPECT_EQ(Backup->Label4->Caption(), u"ZIP állomány.");
  EXPECT_EQ(Backup->ProgressBar1->Position(), 96);
  ASSERT_TRUE(archive::TestArchive(zip.string()));
  const archive::TZipReader reader(zip.string());
  std::vector<std::string> names;
  for (const archive::TZipEntry& e : reader.Entries()) {
    names.push_back(e.Name);
    EXPECT_EQ(e.Method, archive::kMethodDeflate) << e.Name;
  }
  EXPECT_EQ(names, kDatabaseFiles);
  EXPECT_EQ(BackupMembers(), kDatabaseFiles);
  // The log beside the database, in code page 1250.
  const std::string log = ReadBytes(fs::path(Db8()) / "M_Naplo.txt");
  const std::string size = std::to_string(fs::file_size(zip));
  EXPECT_NE(log.find(" Ment\xE9s k\xE9sz\xEDt\xE9se az adat\xE1llom\xE1nyokr\xF3l !\r\n"), std::string::npos);
  EXPECT_NE(log.find("C\xE9l \xE1llom\xE1ny: " + zip.string() + "  " + size + " byte.\r\n"), std::string::npos);
  EXPECT_NE(log.find("T\xF6m\xF6r\xEDtve: 96 \xE1llom\xE1ny.\r\n\r\n"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  ExpectTablesOpenUnfiltered();
  EXPECT_EQ(DataModule2->tbl_F_Data->IndexName(), u"ECIM");
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), 1);
  // The viewer shows the four lines.
  Driver.OnWindow(u"Form244", [&](ui::TCustomForm&) { TTestPlatform::Click(*Log->BitBtn1); });
  Log->ShowModal();
  EXPECT_EQ(Log->Label2->Caption(), u"4");
  EXPECT_EQ(Log->Memo1->Lines()[2], u"Tömörítve: 96 állomány.");
}

TEST_F(BackupWindows, AFailedMemberKeepsTheOlderArchiveAndWritesNoLog) {
  const fs::path zip = Outside / "regi.zip";
  Run(*Backup, zip, 1);
  const std::string older = ReadBytes(zip);
  fs::remove(fs::path(Db8()) / "M_Naplo.txt");
  os::ArmFileFault(u"Zenesz_Tmp.tdbm", os::FileOperation::Read, 1, os::FaultKind::IoError);
  Run(*Backup, zip, 1);
  EXPECT_EQ(Driver.Boxes().back(), (TTestPlatform::TBox{SCannotAdd, SWarning, ui::MB_OK | ui::MB_ICONWARNING}));
  EXPECT_EQ(ReadBytes(zip), older);
  EXPECT_FALSE(fs::exists(fs::path(Db8()) / "M_Naplo.txt"));
  EXPECT_EQ(appbase::testing::FilesIn(Outside.string()), std::vector<std::string>{"regi.zip"});
  ExpectTablesOpenUnfiltered();
}

TEST_F(BackupWindows, ARestoreBringsBackTheSavedFiles) {
  AddFilm(u"Casablanca");
  const fs::path zip = Outside / "mentes.zip";
  Run(*Backup, zip, 1);
  const auto saved = TableFiles();
  AddFilm(u"Metropolis");
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), 2);
  Run(*Restore, zip, 1);
  EXPECT_EQ(Driver.Boxes().back().Text, SRestoreDone);
  EXPECT_EQ(TableFiles(), saved);
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), 1);
  ExpectTablesOpenUnfiltered();
  const std::string log = ReadBytes(fs::path(Db8()) / "M_Naplo.txt");
  EXPECT_NE(log.find("Forr\xE1s \xE1llom\xE1ny: " + zip.string() + "  "), std::string::npos);
  EXPECT_NE(log.find("Adat\xE1llom\xE1nyok vissza\xE1ll\xEDt\xE1sa megt\xF6rt\xE9nt.\r\n"), std::string::npos);
}

// The platform of a run that notes what the window shows each time the run lets messages through.
class TRecordingPlatform : public TTestPlatform {
 public:
  TArchiveForm* Form = nullptr;
  std::vector<std::pair<String, int>> Shown;  // Label8's text and the bar's position
  void ProcessMessages() override {
    TTestPlatform::ProcessMessages();
    if (Form) Shown.emplace_back(Form->Label8->Caption(), Form->ProgressBar1->Position());
  }
};

TEST_F(BackupWindows, ALargeTableShowsItsProgressWithinItsMemberBothWays) {
  // A film with a 3 MiB picture makes the blob file the one member larger than a progress step.
  std::vector<uint8_t> picture(3 * archive::kProgressStep + 1234);
  uint32_t seed = 12345;
  for (uint8_t& b : picture) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  components::TDozTable& film = *DataModule2->tbl_F_Data;
  film.Append();
  film.FieldByName(u"CIM")->SetAsString(u"Casablanca");
  static_cast<data::TBlobField*>(film.FieldByName(u"FOTO"))->SetAsBytes(picture);
  film.Post();
  const fs::path zip = Outside / "nagy.zip";
  const std::vector<std::string>& members = BackupMembers();
  const size_t blob = std::find(members.begin(), members.end(), "Film.tdbb") - members.begin();
  auto check = [&](TRecordingPlatform& run, const char* what) {
    std::vector<String> started;  // each member's name as its step begins, in order
    std::vector<int> percents;    // the blob file's part done as the label shows it
    for (const auto& [text, position] : run.Shown) {
      if (text.rfind(u"Film.tdbb  ", 0) == 0) {
        EXPECT_EQ(position, static_cast<int>(blob)) << what;
        EXPECT_EQ(text.back(), u'%') << what;
        percents.push_back(std::stoi(rtl::ToUtf8(text.substr(11))));
      } else {
        EXPECT_EQ(position, static_cast<int>(started.size())) << what;
        started.push_back(text);
      }
    }
    ASSERT_EQ(started.size(), members.size()) << what;
    for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(started[i], rtl::FromUtf8(members[i])) << what;
    EXPECT_GE(percents.size(), 3u) << what;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()) && percents.front() > 0 && percents.back() < 100)
        << what;
    EXPECT_TRUE(run.Failures().empty()) << what;
  };
  {
    TRecordingPlatform run;
    run.Form = Backup;
    Run(*Backup, zip, 1, &run);
    EXPECT_EQ(run.Boxes().back().Text, SBackupDone);
    check(run, "backup");
  }
  const auto saved = TableFiles();
  EXPECT_GE(saved.at("Film.tdbb").size(), picture.size());
  AddFilm(u"Metropolis");
  {
    TRecordingPlatform run;
    run.Form = Restore;
    Run(*Restore, zip, 1, &run);
    EXPECT_EQ(run.Boxes().back().Text, SRestoreDone);
    check(run, "restore");
    EXPECT_EQ(Restore->ProgressBar1->Position(), 96);
    EXPECT_EQ(Restore->Label8->Caption(), u"");
  }
  EXPECT_EQ(TableFiles(), saved);
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), 1);
  DataModule2->tbl_F_Data->First();
  EXPECT_EQ(static_cast<data::TBlobField*>(DataModule2->tbl_F_Data->FieldByName(u"FOTO"))->AsBytes(), picture);
}

// The archives a restore refuses, in three kinds, each a test of its own: damaged ones (made from
// a real backup), ones whose members would land outside the database directory, and ones that
// declare sizes they do not hold. None changes a table file, adds or removes a file, or writes
// outside; the log says the restore did not happen.
enum class TRefusedKind { Damaged, Escaping, Oversized };
class BadOrHostileArchives : public BackupWindows, public ::testing::WithParamInterface<TRefusedKind> {
 protected:
  struct TCase {
    const char* File;
    const char16_t* Message;
  };
  // Writes the archives of the kind into Outside; what each restore must answer.
  std::vector<TCase> WriteArchives(TRefusedKind kind) {
    auto write = [&](const fs::path& p, const std::string& b) { std::ofstream(p, std::ios::binary) << b; };
    switch (kind) {
      case TRefusedKind::Damaged: {
        const fs::path good = Outside / "good.zip";
        Run(*Backup, good, 1);
        const std::string bytes = ReadBytes(good);
        write(Outside / "text.zip", "this is no archive\r\n");
        write(Outside / "cut.zip", bytes.substr(0, bytes.size() / 2));
        const size_t end = bytes.size() - 22;  // the end record; the central directory's start at 16
        const size_t central = archive::testing::Get32(bytes, end + 16);
        write(Outside / "cut_central.zip", bytes.substr(0, central + 30) + bytes.substr(end));
        // A byte inside the data of the first member that has some: its CRC no longer fits.
        std::string flipped = bytes;
        for (size_t at = 0; archive::testing::Get32(bytes, at) == 0x04034b50;) {
          const size_t data = at + 30 + static_cast<uint8_t>(bytes[at + 26]) + 256 * static_cast<uint8_t>(bytes[at + 27]) +
                              static_cast<uint8_t>(bytes[at + 28]) + 256 * static_cast<uint8_t>(bytes[at + 29]);
          const uint32_t packed = archive::testing::Get32(bytes, at + 18);
          if (packed > 8) {
            flipped[data + packed / 2] ^= 0x5A;
            break;
          }
          at = data + packed;
        }
        EXPECT_NE(flipped, bytes);
        write(Outside / "flipped.zip", flipped);
        return {{"text.zip", SBadArchive}, {"cut.zip", SBadArchive}, {"cut_central.zip", SBadArchive},
                {"flipped.zip", SExtractFailed}};
      }
      case TRefusedKind::Escaping: {
        auto hostile = [&](const std::string& name, const std::string& evil, uint32_t mode = 0) {
          archive::testing::WriteRawArchive(Outside / name, {{"Film.tdbt", "x"}, {evil, "evil", mode}});
        };
        hostile("up.zip", "../evil");
        hostile("absolute.zip", (Outside / "evil_abs").string());
        hostile("climb.zip", "a/../../evil");
        hostile("link.zip", "Cimtar.tdbt", 0120777);
        return {{"up.zip", SExtractFailed}, {"absolute.zip", SExtractFailed}, {"climb.zip", SExtractFailed},
                {"link.zip", SExtractFailed}};
      }
      case TRefusedKind::Oversized:
        archive::testing::WriteRawArchive(Outside / "liar.zip", {{"Film.tdbt", std::string(100000, 'f')}});
        archive::testing::DeclareSize(Outside / "liar.zip", 1000);
        archive::testing::WriteRawArchive(Outside / "bomb.zip", archive::testing::BombMembers(Db8(), 0xFFFFFFFEu));
        archive::testing::DeclareSize(Outside / "bomb.zip", 0xFFFFFFFEu);
        return {{"liar.zip", SExtractFailed}, {"bomb.zip", SExtractFailed}};
    }
    return {};
  }
};

// The lines a failed restore adds under its message are the program's words: none of the
// archive layer's or the system's English.
void ExpectAddedLinesInHungarian(const String& box) {
  const size_t first = box.find(u'\n');
  if (first == String::npos) return;
  std::string added = rtl::ToUtf8(rtl::LowerCase(box.substr(first + 1)));
  // The names it quotes are the files' own.
  for (size_t open; (open = added.find('"')) != std::string::npos;) {
    const size_t close = added.find('"', open + 1);
    added.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  for (const char* word : {"archive", "member", "error", "denied", "process", "cannot", "file ", "damaged",
                           "disk", "the ", "is ", "by "})
    EXPECT_EQ(added.find(word), std::string::npos) << word << " in: " << added;
  EXPECT_FALSE(added.empty());
}

TEST_P(BadOrHostileArchives, ChangeNothing) {
  const std::vector<TCase> cases = WriteArchives(GetParam());
  ASSERT_FALSE(cases.empty());
  const auto before = TableFiles();
  const auto dbFiles = appbase::testing::FilesIn(Db8());
  for (const TCase& c : cases) {
    Run(*Restore, Outside / c.File, 1);
    EXPECT_EQ(Driver.Boxes().back().Text.substr(0, String(c.Message).size()), c.Message) << c.File;
    ExpectAddedLinesInHungarian(Driver.Boxes().back().Text);
    EXPECT_EQ(TableFiles(), before) << c.File;
    ExpectTablesOpenUnfiltered();
  }
  EXPECT_FALSE(fs::exists(fs::path(Db8()).parent_path() / "evil"));
  EXPECT_FALSE(fs::exists(Outside / "evil_abs"));
  EXPECT_FALSE(fs::exists(Outside / "evil"));
  auto after = appbase::testing::FilesIn(Db8());
  after.erase(std::remove(after.begin(), after.end(), "M_Naplo.txt"), after.end());
  std::vector<std::string> beforeNames = dbFiles;
  beforeNames.erase(std::remove(beforeNames.begin(), beforeNames.end(), "M_Naplo.txt"), beforeNames.end());
  EXPECT_EQ(after, beforeNames);
  const std::string log = ReadBytes(fs::path(Db8()) / "M_Naplo.txt");
  EXPECT_NE(log.find("Hiba l\xE9pett fel, adat\xE1llom\xE1nyok vissza\xE1ll\xEDt\xE1sa nem t\xF6rt\xE9nt meg."),
            std::string::npos);
}

std::string KindName(const ::testing::TestParamInfo<TRefusedKind>& info) {
  static const char* const names[] = {"Damaged", "Escaping", "Oversized"};
  return names[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Kinds, BadOrHostileArchives,
                         ::testing::Values(TRefusedKind::Damaged, TRefusedKind::Escaping, TRefusedKind::Oversized),
                         KindName);

TEST_F(BackupWindows, ADiskThatFillsDuringTheRestoreChangesNothing) {
  const fs::path zip = Outside / "mentes.zip";
  const auto before = BackUpOneFilmThenAddASecond(zip);
  os::ArmFileFault(u"Film.tdbt", os::FileOperation::Write, 1, os::FaultKind::DiskFull);
  Run(*Restore, zip, 1);
  os::DisarmFileFaults();
  ExpectAddedLinesInHungarian(Driver.Boxes().back().Text);
  ExpectTheRestoreChangedNothing(before);
}

// The swap replaces the tables in the order of their names; a table held open elsewhere cannot
// be replaced, so the restore fails after the tables before it were replaced, and each of those
// must be given back.
TEST_F(BackupWindows, ARestoreThatFailsHalfWayGivesBackEveryTableItReplaced) {
  const fs::path zip = Outside / "mentes.zip";
  const auto before = BackUpOneFilmThenAddASecond(zip);
  const std::string held = "Koa_data.tdbt";
  ASSERT_LT(std::string("Film.tdbt"), held);  // the film table is replaced before the held one
  {
    os::ScopedFile other(os::CreateFile(rtl::FromUtf8((fs::path(Db8()) / held).string()), os::kAccessRead,
                                        os::kShareRead | os::kShareWrite, os::CreateDisposition::OpenExisting));
    ASSERT_TRUE(other.Valid());
    Run(*Restore, zip, 1);
  }
  const String shown = Driver.Boxes().back().Text;
  EXPECT_NE(shown.find(rtl::FromUtf8(held)), String::npos) << rtl::ToUtf8(shown);
  EXPECT_NE(shown.find(u"másik folyamat használja"), String::npos) << rtl::ToUtf8(shown);
  ExpectAddedLinesInHungarian(shown);
  ExpectTheRestoreChangedNothing(before);
  // Once nothing holds it, the same archive restores.
  Run(*Restore, zip, 1);
  EXPECT_EQ(Driver.Boxes().back().Text, SRestoreDone);
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), 1);
}

// A writer killed in the middle of its work leaves journals beside the tables: the films and the
// address book committed together through a group file named after the films table, the address
// book's file writes failing after the commit point (its link to the group file stays for its
// next open to replay), then the types table flushed in a transaction that never ended (its flush
// journal and redo log). They describe the files the writer saw, not the ones an archive brings
// back: a restore takes away those of the tables it replaces, or the next open would write them
// over the restored tables.
class RestoreAfterADeadWriter : public BackupWindows {
 protected:
  // A backup of one film in `backup`; then the dead writer's journals, checked to be there.
  void BackUpThenKillAWriter(const fs::path& backup) {
    AddFilm(u"Casablanca");
    Run(*Backup, backup, 1);
    Saved = TableFiles();
    SavedAddresses = appbase::PassingCount(*Addresses);
    SavedTypes = appbase::PassingCount(*Types);
    for (components::TDozTable* table : DataModule2->Tables()) table->Close();
    DataModule2->DozDatabase1->SetConnected(false);
    const int writer = doz::interfacetest::RunForked([&] {
      try {
        DataModule2->DozDatabase1->SetConnected(true);
        Film->Open();
        Addresses->Open();
        DataModule2->DozDatabase1->StartTransaction();
        AddFilm(u"Metropolis");
        Addresses->Append();
        Addresses->FieldByName(u"NEV")->SetAsString(u"Kovács Péter");
        Addresses->Post();
        // Every write of the address book's data file fails from here on, also a retry's.
        os::ArmFileFault(u"Cimtar.tdbt", os::FileOperation::Write, 1, os::FaultKind::IoError, true);
        try {
          DataModule2->DozDatabase1->Commit();  // fails after its commit point
        } catch (const rtl::Exception&) {
        }
        Types->Open();
        DataModule2->DozDatabase1->StartTransaction();
        Types->Append();
        Types->FieldByName(u"TIP")->SetAsString(u"Vígjáték");
        Types->Post();
        doz::TDozCatalog& catalog =
            doz::TDozLocalSession::GetLocalSession(DataModule2->DozDatabase1->Handle()).Catalog();
        auto* table =
            dynamic_cast<doz::TDozBaseTable*>(catalog.GetRelation(catalog.FindRltnIdx(u"T_torzs")));
        if (table == nullptr || table->Flush(false) != 0) return 2;
      } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "writer: %s\n", rtl::ToUtf8(e.Message()).c_str());
        return 1;
      } catch (...) {
        return 1;
      }
      raise(SIGKILL);
      return 3;
    });
    ASSERT_EQ(writer, 99) << "the writer did not die where it should";
    // The films table's own link may have gone with its checkpoint before the kill.
    for (size_t i = 0; i < 4; ++i)
      ASSERT_TRUE(fs::exists(fs::path(Db8()) / Journals[i])) << Journals[i];
  }
  void SetUp() override {
    BackupWindows::SetUp();
    Film = DataModule2->tbl_F_Data;
    Addresses = DataModule2->tbl_Cimtar;
    Types = DataModule2->tbl_T_torzs;
  }
  components::TDozTable *Film = nullptr, *Addresses = nullptr, *Types = nullptr;
  const std::vector<std::string> Journals = {"Film.tdbg", "Cimtar.tdbj", "T_torzs.tdbj",
                                             "T_torzs.tdbr", "Film.tdbj"};
  std::map<std::string, std::string> Saved;
  int SavedAddresses = 0;
  int SavedTypes = 0;
};

TEST_F(RestoreAfterADeadWriter, TheRestoredTablesHoldTheBackupAndTheJournalsAreGone) {
  const fs::path zip = Outside / "mentes.zip";
  ASSERT_NO_FATAL_FAILURE(BackUpThenKillAWriter(zip));
  Run(*Restore, zip, 1);
  EXPECT_EQ(Driver.Boxes().back().Text, SRestoreDone);
  for (const std::string& name : Journals) EXPECT_FALSE(fs::exists(fs::path(Db8()) / name)) << name;
  ExpectTablesOpenUnfiltered();
  const auto after = TableFiles();
  for (const auto& [name, bytes] : Saved) EXPECT_TRUE(after.at(name) == bytes) << name;
  EXPECT_EQ(appbase::PassingCount(*Film), 1);
  Film->First();
  EXPECT_EQ(Film->FieldByName(u"CIM")->AsString(), u"Casablanca");
  EXPECT_EQ(appbase::PassingCount(*Addresses), SavedAddresses);
  EXPECT_EQ(appbase::PassingCount(*Types), SavedTypes);
  // The dead writer's hold went with it: the tables take writes.
  AddFilm(u"Nosferatu");
  EXPECT_EQ(appbase::PassingCount(*Film), 2);
}

// An archive of the films table alone, made while it was empty: the address book keeps its link,
// so the group file it names stays, and its next open replays the commit's part from it; the
// types table is rolled back as ever.
TEST_F(RestoreAfterADeadWriter, AGroupFileATableLeftInPlaceLinksToStays) {
  const fs::path films = Outside / "filmek.zip";
  {
    archive::TZipWriter writer(films.string());
    for (const std::string& member : BackupMembers())
      if (member.rfind("Film!", 0) == 0 || member.rfind("Film.", 0) == 0)
        writer.AddFile(Db8() + "/" + member, member);
    writer.Close();
  }
  ASSERT_NO_FATAL_FAILURE(BackUpThenKillAWriter(Outside / "mentes.zip"));
  Run(*Restore, films, 1);
  EXPECT_EQ(Driver.Boxes().back().Text, SRestoreDone);
  EXPECT_FALSE(fs::exists(fs::path(Db8()) / "Film.tdbj"));
  EXPECT_TRUE(fs::exists(fs::path(Db8()) / "Film.tdbg"));
  ExpectTablesOpenUnfiltered();
  EXPECT_EQ(appbase::PassingCount(*Film), 0);
  EXPECT_EQ(appbase::PassingCount(*Addresses), SavedAddresses + 1);
  EXPECT_EQ(appbase::PassingCount(*Types), SavedTypes);
}

TEST_F(BackupWindows, ChoosingNamesExtensionsAndTheStartButton) {
  struct TCase {
    const char* Chosen;
    const char16_t* Label;
    const char16_t* Type;
  };
  for (const TCase& c : {TCase{"/x/mentes", u"/x/mentes.zip", u"ZIP állomány."},
                         TCase{"/x/mentes.bak", u"/x/mentes.bak", u"BAK állomány."},
                         TCase{"/x/m.Zip", u"/x/m.Zip", u"ZIP állomány."}}) {
    Driver.OnWindow(u"Form242", [&](ui::TCustomForm&) {
      EXPECT_FALSE(Backup->BitBtn2->Enabled());
      Driver.AnswerDialog([&](ui::TCommonDialog& d) {
        EXPECT_EQ(d.Title, u"Létrehozandó archív állomány:");
        static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(c.Chosen);
        return true;
      });
      TTestPlatform::Click(*Backup->SpeedButton1);
      EXPECT_EQ(Backup->Label2->Caption(), c.Label);
      EXPECT_EQ(Backup->Label4->Caption(), c.Type);
      EXPECT_TRUE(Backup->BitBtn2->Enabled());
      Driver.AnswerDialog([](ui::TCommonDialog&) { return false; });  // a cancel keeps the choice
      TTestPlatform::Click(*Backup->SpeedButton1);
      EXPECT_EQ(Backup->Label2->Caption(), c.Label);
      TTestPlatform::Click(*Backup->BitBtn3);
      EXPECT_EQ(Backup->Label2->Caption(), SNotGiven);
      EXPECT_FALSE(Backup->BitBtn2->Enabled());
      TTestPlatform::Click(*Backup->BitBtn1);
    });
    Backup->ShowModal();
  }
  // The restore's chooser refuses a file that does not exist (also after a cancel).
  Driver.OnWindow(u"Form243", [&](ui::TCustomForm&) {
    Driver.AnswerDialog([](ui::TCommonDialog&) { return false; });
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*Restore->SpeedButton1);
    EXPECT_EQ(Driver.Boxes().back().Text, SArchiveNotFound);
    EXPECT_FALSE(Restore->BitBtn2->Enabled());
    TTestPlatform::Click(*Restore->BitBtn1);
  });
  Restore->ShowModal();
}

TEST_F(BackupWindows, AMissingLogIsReportedByTheViewer) {
  Driver.OnWindow(u"Form244", [&](ui::TCustomForm&) { TTestPlatform::Click(*Log->BitBtn1); });
  Driver.AnswerBox(ui::IDOK);
  Log->ShowModal();
  EXPECT_EQ(Driver.Boxes().back().Text, SLogNotFound);
  EXPECT_EQ(Driver.Boxes().back().Caption, u"Eljárás végrehajtása:");
}

}  // namespace
}  // namespace shell
