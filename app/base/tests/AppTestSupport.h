// AppTestSupport: the started engine with an empty directory database (the components' own
// fixture), the modal driver installed, the data module on a new application database, and the
// 96 file names an empty application database consists of. Test-only, header-only; the
// application's window tests include it.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/base/DataModule.h"
#include "app/base/Schema.h"
#include "components/tests/ComponentTestSupport.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/tests/UiTest.h"

namespace appbase::testing {

// Every file of an application database, as the backup lists them.
inline const std::vector<std::string> kDatabaseFiles = {
    "Cimtar!NEV.tdbi", "Cimtar.tdbt", "Cimtar_Tmp.tdbt", "Extr_torzs!EXTRA.tdbi", "Extr_torzs.tdbt",
    "Film!CIM.tdbi", "Film!ECIM.tdbi", "Film!FELIRA.tdbi", "Film!FSZA.tdbi", "Film!HANGA.tdbi",
    "Film!HANGF.tdbi", "Film!JATEKI.tdbi", "Film!KEV.tdbi", "Film!KIADO.tdbi", "Film!MEDIA.tdbi",
    "Film!MEGT.tdbi", "Film!MKIADO.tdbi", "Film!RENDEZ.tdbi", "Film!SZALL.tdbi", "Film!VIDEOF.tdbi",
    "Film!ZENE.tdbi", "Film.tdbb", "Film.tdbm", "Film.tdbt", "Film_tmp.tdbb", "Film_tmp.tdbm",
    "Film_tmp.tdbt", "Hangf_torzs!HANGF.tdbi", "Hangf_torzs.tdbt", "Irsz!IRSZ.tdbi", "Irsz!TELEP.tdbi",
    "Irsz.tdbt", "Kiad_torzs!KIADO.tdbi", "Kiad_torzs.tdbt", "Kiad_torzs_tmp.tdbt", "Koa_data!CIM.tdbi",
    "Koa_data!EDT.tdbi", "Koa_data!KNK.tdbi", "Koa_data!VDAT.tdbi", "Koa_data.tdbt", "Koa_data_tmp.tdbt",
    "KOSZ_tmp.tdbt", "KOSZ_torzs!NEV.tdbi", "KOSZ_torzs.tdbt", "Media_torzs!MEDIA.tdbi", "Media_torzs.tdbt",
    "Mkiad_torzs!MKIADO.tdbi", "Mkiad_torzs.tdbt", "Mkiad_torzs_tmp.tdbt", "Prod_torzs!PRODUCER.tdbi",
    "Prod_torzs.tdbm", "Prod_torzs.tdbt", "Prod_torzs_tmp.tdbm", "Prod_torzs_tmp.tdbt",
    "Rendez_torzs!RENDEZ.tdbi", "Rendez_torzs.tdbm", "Rendez_torzs.tdbt", "Rendez_torzs_tmp.tdbm",
    "Rendez_torzs_tmp.tdbt", "S_Naplo!SDAT.tdbi", "S_Naplo.tdbt", "Stat_tmp!SZOV.tdbi", "Stat_tmp.tdbt",
    "SZA_tmp.tdbt", "SZA_torzs!SZALL.tdbi", "SZA_torzs.tdbt", "Szamla!RENDSZAM.tdbi", "Szamla!SZALL.tdbi",
    "Szamla!SZLASZ.tdbi", "Szamla!SZLEVSZ.tdbi", "Szamla.tdbt", "Szamla_Tet!CIKKSZ.tdbi",
    "Szamla_Tet!MEGNEV.tdbi", "Szamla_Tet!SZALL.tdbi", "Szamla_Tet!SZLASZ.tdbi", "Szamla_Tet!TETSZ.tdbi",
    "Szamla_Tet.tdbt", "Szamla_Tet_Ftars!TETSZ.tdbi", "Szamla_Tet_Ftars!TFILM.tdbi", "Szamla_Tet_Ftars.tdbt",
    "Szamla_Tet_Ftars_Tmp.tdbt", "Szamla_Tet_Tmp.tdbt", "Szerepl_torzs!FSZ.tdbi", "Szerepl_torzs.tdbm",
    "Szerepl_torzs.tdbt", "Szerepl_torzs_tmp.tdbm", "Szerepl_torzs_tmp.tdbt", "T_torzs!TIP.tdbi",
    "T_torzs.tdbt", "Videof_torzs!VIDEOF.tdbi", "Videof_torzs.tdbt", "Zenesz!ZENESZ.tdbi", "Zenesz.tdbm",
    "Zenesz.tdbt", "Zenesz_Tmp.tdbm", "Zenesz_Tmp.tdbt"};

// The file names of a directory, sorted.
inline std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The caption of the label beside an entry control: the label whose top is nearest above the
// control's middle on its left.
inline rtl::String LabelBeside(ui::TCustomForm& form, ui::TControl& control) {
  const ui::TLabel* best = nullptr;
  for (int i = 0; i < form.ComponentCount(); ++i) {
    auto* label = dynamic_cast<ui::TLabel*>(form.Components(i));
    if (!label || label->Parent() != control.Parent() || label->Left() >= control.Left()) continue;
    if (label->Top() > control.Top() + 10 || label->Top() + 16 < control.Top()) continue;
    if (!best || label->Left() > best->Left()) best = label;
  }
  return best ? best->Caption() : rtl::String(u"(none)");
}

// The engine started, the modal driver installed, an empty database directory Db.
class AppFixture : public components::testing::ComponentFixture {
 protected:
  void TearDown() override {
    for (const std::string& failure : Driver.Failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(Driver.PendingScripts(), 0) << "scripts left unused";
    ui::Application->Reset();
    if (!FOldDirectory.empty()) std::filesystem::current_path(FOldDirectory);
    ComponentFixture::TearDown();
  }
  std::string Db8() const { return rtl::ToUtf8(Db); }

  // Makes the database directory the working directory until the test ends.
  void EnterDb() {
    FOldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(Db8());
  }

  // The database directory becomes the working directory, the data module is made and every
  // table of a new application database opened, as the main window's first show does.
  void OpenDataModule() {
    EnterDb();
    ui::Application->CreateForm(DataModule2);
    CopyNewDatabase();
    DataModule2->OpenTables();
  }

  // Fills the empty database directory with the files of a new application database, as the
  // data module's opening makes them. Making the 96 files costs most of a window test's time, so
  // the first test of a build of the test program makes them and keeps a copy beside the
  // program; the tests after it copy that. Does nothing when the directory holds a table already.
  void CopyNewDatabase() {
    namespace fs = std::filesystem;
    if (MissingTables(Db).size() != ApplicationTables().size()) return;
    const fs::path kept = NewDatabaseCopy();
    std::error_code error;
    if (fs::is_directory(kept, error)) {
      for (const auto& entry : fs::directory_iterator(kept))
        fs::copy_file(entry.path(), fs::path(Db8()) / entry.path().filename());
      return;
    }
    PrepareDatabase(Db, DataModule2->DozDatabase1->DatabaseName());
    // Kept under a name of this process first and renamed whole, so that a test running beside
    // this one sees either no copy or a complete one.
    const fs::path work = kept.string() + ".part" + std::to_string(getpid());
    fs::remove_all(work, error);
    fs::create_directories(work);
    for (const std::string& name : kDatabaseFiles)
      if (fs::exists(fs::path(Db8()) / name)) fs::copy_file(fs::path(Db8()) / name, work / name);
    fs::rename(work, kept, error);
    if (error) fs::remove_all(work, error);
  }

  // The folder of the kept new database beside the program, named by the program and its build
  // (the program file's time and size); the copies kept for its earlier builds are removed.
  static std::filesystem::path NewDatabaseCopy() {
    namespace fs = std::filesystem;
    struct stat program {};
    stat("/proc/self/exe", &program);
    const std::string prefix = "new-database-" + fs::read_symlink("/proc/self/exe").filename().string() + "-";
    const std::string stamp = std::to_string(program.st_mtim.tv_sec) + "." +
                              std::to_string(program.st_mtim.tv_nsec) + "." + std::to_string(program.st_size);
#ifdef DOZ_TEST_HELPER_DIR
    const fs::path folder = DOZ_TEST_HELPER_DIR;
#else
    const fs::path folder = fs::temp_directory_path();
#endif
    const fs::path kept = folder / (prefix + stamp);
    std::error_code error;
    if (!fs::exists(kept, error))
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && entry.path() != kept && name.find(".part") == std::string::npos)
          fs::remove_all(entry.path(), error);
      }
    return kept;
  }

  ui::TTestPlatform Driver;
  std::filesystem::path FOldDirectory;
};

// A test double of a window of the application found by its class name: it counts its showings
// and holds what the data module reads of such a window (the guard flags `v_hiba` of the film
// modify, `v_kve` of the film delete and `v_lzva` of the lending delete window, and the count
// label `Label2` of the list and delete windows).
class TWindowDouble : public TAppForm {
 public:
  TWindowDouble(rtl::TComponent* owner, const String& className)
      : TAppForm(owner, className), Label2(new ui::TLabel(this)) {
    SetCaption(className);
    Label2->SetName(u"Label2");
    Label2->SetParent(this);
    OnShow = [this](rtl::TComponent*) { ++ShowCount; };
  }
  int ShowCount = 0;
  bool v_hiba = false, v_kve = false, v_lzva = false;
  ui::TLabel* Label2;
  bool* Flag(std::u16string_view name) override {
    if (name == u"v_hiba") return &v_hiba;
    if (name == u"v_kve") return &v_kve;
    if (name == u"v_lzva") return &v_lzva;
    return nullptr;
  }
};

}  // namespace appbase::testing
