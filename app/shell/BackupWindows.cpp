// BackupWindows: backup, restore and the backup log.
#include "app/shell/BackupWindows.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/DateTime.h"

namespace shell {
using appbase::DataModule2;
using appbase::MakeLabel;
using appbase::Place;
namespace fs = std::filesystem;

namespace {

fs::path PathOf(const String& s) { return fs::path(rtl::ToUtf8(s)); }

// Close all: every table closed, its filter cleared and switched off (its index stays), then
// the database.
void CloseAll() {
  for (components::TDozTable* table : DataModule2->Tables()) {
    table->Close();
    table->SetFilterText(u"");
    table->SetFiltered(false);
  }
  DataModule2->DozDatabase1->SetConnected(false);
}

// Open all: the database, then every table in the same order. Runs at the end of every run.
struct TReopenAll {
  ~TReopenAll() {
    try {
      DataModule2->DozDatabase1->SetConnected(true);
      for (components::TDozTable* table : DataModule2->Tables()) table->Open();
    } catch (...) {
      ui::Application->HandleException(std::current_exception());
    }
  }
};

// The busy cursor for a run's lifetime; Normal() puts the arrow back before a message.
struct TBusyCursor {
  TBusyCursor() { ui::Screen->SetCursor(ui::crHourGlass); }
  ~TBusyCursor() { Normal(); }
  static void Normal() { ui::Screen->SetCursor(ui::crDefault); }
};

// Sets the flag and turns the window's buttons off for a run; puts both back afterwards.
struct TRunGuard {
  TRunGuard(bool& running, std::initializer_list<ui::TControl*> buttons) : Running(running), Buttons(buttons) {
    Running = true;
    for (ui::TControl* b : Buttons) {
      Enabled.push_back(b->Enabled());
      b->SetEnabled(false);
    }
  }
  ~TRunGuard() {
    for (size_t i = 0; i < Buttons.size(); ++i) Buttons[i]->SetEnabled(Enabled[i]);
    Running = false;
  }
  bool& Running;
  std::vector<ui::TControl*> Buttons;
  std::vector<bool> Enabled;
};

String SizeText(const String& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(PathOf(file), ec);
  return rtl::FromUtf8(std::to_string(ec ? 0 : size));
}

void ShowWarning(const String& text) {
  TBusyCursor::Normal();
  ui::MessageBox(text, SWarning, ui::MB_OK | ui::MB_ICONWARNING);
}

// ---- the lines a failed restore adds under its message, in the program's words ----

// A system error number as Windows words it in Hungarian.
String SystemErrorText(uint32_t code) {
  switch (code) {
    case os::kErrorFileNotFound: return u"A rendszer nem találja a megadott fájlt.";
    case os::kErrorPathNotFound: return u"A rendszer nem találja a megadott elérési utat.";
    case os::kErrorAccessDenied: return u"A hozzáférés megtagadva.";
    case os::kErrorSharingViolation:
      return u"A folyamat nem fér hozzá a fájlhoz, mert azt egy másik folyamat használja.";
    case os::kErrorLockViolation:
      return u"A folyamat nem fér hozzá a fájlhoz, mert annak egy részét egy másik folyamat zárolta.";
    case os::kErrorDiskFull: return u"Nincs elég szabad hely a lemezen.";
    case os::kErrorFileExists:
    case os::kErrorAlreadyExists: return u"Nem hozható létre a fájl, mert már létezik.";
    case os::kErrorWriteFault: return u"A rendszer nem tud írni a megadott eszközre.";
    case os::kErrorReadFault: return u"A rendszer nem tud olvasni a megadott eszközről.";
    case os::kErrorGenFailure: return u"Az eszköz nem működik megfelelően.";
    default: return u"Rendszerhiba (" + rtl::FromUtf8(std::to_string(code)) + u").";
  }
}

// The first quoted name of an archive error's text ("" when none).
String QuotedName(const String& text) {
  const size_t open = text.find(u'"');
  const size_t close = open == String::npos ? String::npos : text.find(u'"', open + 1);
  return close == String::npos ? String() : text.substr(open + 1, close - open - 1);
}

// What went wrong, for a person: the archive layer words its errors for the log and the
// developer, so each kind is told here in Hungarian, naming the member or file it concerns.
String RestoreErrorText(const std::exception& error) {
  if (const auto* io = dynamic_cast<const rtl::EInOutError*>(&error)) return io->Message();
  if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error))
    return u"\"" + rtl::FromUtf8(fsError->path1().filename().string()) + u"\": " +
           SystemErrorText(os::ErrorFromErrno(fsError->code().value()));
  const auto* archiveError = dynamic_cast<const archive::EArchiveError*>(&error);
  if (!archiveError) return u"Váratlan hiba a kicsomagolás közben.";
  const String text = archiveError->Message();
  const String name = QuotedName(text);
  auto has = [&](std::u16string_view part) { return text.find(part) != String::npos; };
  const String member = u"A(z) \"" + name + u"\" ";
  if (text.starts_with(u"Damaged archive")) {
    const String which = name.empty() ? String(u"egy ") : u"a(z) \"" + name + u"\" ";
    if (has(u"CRC")) return u"Sérült tömörítvény: " + which + u"tag ellenőrző összege hibás (CRC hiba).";
    if (!name.empty()) return u"Sérült tömörítvény: " + which + u"tag nem olvasható hiánytalanul.";
    return u"Sérült tömörítvény: a tartalomjegyzéke hibás.";
  }
  if (has(u"need") || has(u"beyond any disk")) return u"Nincs elég szabad hely a lemezen a kicsomagoláshoz.";
  if (has(u"is encrypted")) return member + u"tag titkosított.";
  if (has(u"unsupported compression")) return member + u"tag tömörítési módja nem támogatott.";
  if (has(u"symbolic link") || has(u"no file or directory")) return member + u"tag nem közönséges fájl.";
  if (has(u"leads out of")) return member + u"tag az adatkönyvtáron kívülre mutat.";
  if (has(u"cannot be")) return u"\"" + name + u"\": az állomány nem hozható létre vagy nem írható.";
  return u"A tömörítvény nem bontható ki.";
}

// The extension of a file name, dot included ("" when none).
String ExtensionOf(const String& name) {
  const size_t dot = name.find_last_of(u"./\\");
  return dot == String::npos || name[dot] != u'.' ? String() : name.substr(dot);
}

// A name of the database directory that no file has: a run's scratch file or directory.
fs::path ScratchPath(const fs::path& directory, const std::string& stem) {
  for (int i = 0;; ++i) {
    fs::path p = directory / (stem + "." + std::to_string(::getpid()) + "." + std::to_string(i));
    if (!fs::exists(p)) return p;
  }
}

// Moves a file through the system's file layer, which refuses to move a file another program
// holds open (a table in use elsewhere is never replaced under it). Raises on failure.
void MoveThroughFileLayer(const fs::path& from, const fs::path& to) {
  if (os::MoveFile(rtl::FromUtf8(from.string()), rtl::FromUtf8(to.string()))) return;
  const uint32_t code = os::GetLastError();
  throw rtl::EInOutError(u"\"" + rtl::FromUtf8(to.filename().string()) + u"\": " + SystemErrorText(code),
                         static_cast<int>(code));
}

// The files the engine keeps beside a table for what a writer has not finished, named after the
// table's data file with its extension replaced: its flush journal or link to a group file, and
// its redo log (".tra", ".rtr" below level 6). The group file of tables committed together
// (".tdbg") is named after the first of them, and each member's link names it.
const std::array<std::string_view, 4> kTableJournalExtensions = {".tdbj", ".tdbr", ".tra", ".rtr"};
constexpr std::string_view kLinkExtension = ".tdbj";
constexpr std::string_view kGroupExtension = ".tdbg";

bool HasExtension(const fs::path& file, std::string_view extension) {
  return rtl::SameText(file.extension().string(), extension);
}

// The table a file of the archive belongs to, as its directory and name without the index
// name or extension ("Film!CIM.tdbi", "Film.tdbm" -> "Film"); empty for any other file.
fs::path TableOf(const fs::path& relative) {
  static constexpr std::string_view kTableFiles[] = {".tdbt", ".tdbi", ".tdbm", ".tdbb"};
  if (std::none_of(std::begin(kTableFiles), std::end(kTableFiles),
                   [&](std::string_view e) { return HasExtension(relative, e); }))
    return {};
  const std::string name = relative.filename().string();
  return relative.parent_path() / name.substr(0, std::min(name.find('!'), name.rfind('.')));
}

// The journal files of `table` (relative to `to`) found there now, whatever their letter case.
std::vector<fs::path> JournalsOf(const fs::path& to, const fs::path& table) {
  std::vector<fs::path> journals;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(to / table.parent_path(), ec)) {
    const fs::path name = entry.path().filename();
    if (!entry.is_regular_file(ec) ||
        !rtl::SameText(name.stem().string(), table.filename().string()))
      continue;
    for (std::string_view extension : kTableJournalExtensions)
      if (HasExtension(name, extension)) journals.push_back(table.parent_path() / name);
  }
  return journals;
}

// Deletes the group files of the directories in `directories` (relative to `to`) that no link
// can name any more: those of a directory where no table's journal is left. A group file is only
// ever replayed through a link, so one that stays (held elsewhere, or beside a journal of a table
// the archive did not bring, which may link to it) never reaches a restored table.
void RemoveUnlinkedGroupFiles(const fs::path& to, const std::set<fs::path>& directories,
                              const std::set<fs::path>& restored) {
  for (const fs::path& directory : directories) {
    std::vector<fs::path> groups;
    bool linked = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(to / directory, ec)) {
      const fs::path name = entry.path().filename();
      if (!entry.is_regular_file(ec)) continue;
      linked = linked || HasExtension(name, kLinkExtension);
      if (HasExtension(name, kGroupExtension) && !restored.count(directory / name))
        groups.push_back(entry.path());
    }
    if (linked) continue;
    for (const fs::path& group : groups) os::DeleteFile(rtl::FromUtf8(group.string()));
  }
}

// Moves every file of `from` over its namesake in `to`, table by table in the order of their
// names: first the files it replaces and the table's journal files are moved into `keep`, then
// the new files in. So a journal written for the files replaced is never beside the new ones
// (the next open would replay it over them), even when the run dies half-way, and a replaced
// file never lies without its journal. Everything moved stays in `keep` until all have moved;
// on a failure every move is undone (the new files taken away, the kept ones put back). Then
// the group files no journal links to any more go. Raises on failure.
void SwapIn(const fs::path& from, const fs::path& to, const fs::path& keep) {
  struct TMove {
    fs::path Relative;
    bool Kept;  // moved from `to` into `keep`; otherwise from `from` into `to`
  };
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(from))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), from));
  std::sort(files.begin(), files.end());
  // The files of one table move together; any other file forms a step of its own.
  std::map<fs::path, std::vector<fs::path>> tables;
  std::vector<std::pair<fs::path, std::vector<fs::path>>> steps;
  for (const fs::path& relative : files) {
    const fs::path table = TableOf(relative);
    if (table.empty())
      steps.push_back({fs::path(), {relative}});
    else
      tables[rtl::ToUtf8(rtl::UpperCase(rtl::FromUtf8(table.string())))].push_back(relative);
  }
  for (auto& [key, members] : tables)
    steps.push_back({TableOf(members.front()), std::move(members)});
  std::sort(steps.begin(), steps.end(),
            [](const auto& a, const auto& b) { return a.second.front() < b.second.front(); });
  std::vector<TMove> done;
  const auto keepAside = [&](const fs::path& relative) {
    fs::create_directories((keep / relative).parent_path());
    MoveThroughFileLayer(to / relative, keep / relative);
    done.push_back({relative, true});
  };
  try {
    fs::create_directories(keep);
    for (const auto& [table, members] : steps) {
      for (const fs::path& relative : members)
        if (fs::exists(to / relative)) keepAside(relative);
      if (!table.empty())
        for (const fs::path& journal : JournalsOf(to, table)) keepAside(journal);
      for (const fs::path& relative : members) {
        fs::create_directories((to / relative).parent_path());
        MoveThroughFileLayer(from / relative, to / relative);
        done.push_back({relative, false});
      }
    }
  } catch (...) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const String target = rtl::FromUtf8((to / it->Relative).string());
      if (it->Kept)
        os::MoveFile(rtl::FromUtf8((keep / it->Relative).string()), target);
      else
        os::DeleteFile(target);
    }
    throw;
  }
  std::set<fs::path> directories;
  for (const auto& [table, members] : steps)
    if (!table.empty()) directories.insert(table.parent_path());
  RemoveUnlinkedGroupFiles(to, directories, std::set<fs::path>(files.begin(), files.end()));
}

}  // namespace

const std::vector<std::string>& BackupMembers() {
  static const std::vector<std::string> members = {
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
  return members;
}

String DatabaseDirectory() { return DataModule2->DozDatabase1->Location(); }

void AppendLogEntry(const String& directory, const std::vector<String>& lines) {
  const fs::path path = PathOf(directory) / PathOf(SLogFileName);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (const String& line : lines) out << rtl::UnicodeToAnsi(line, 1250) << "\r\n";
  out.close();
  if (!out) throw rtl::EInOutError(u"A mentési napló nem írható: " + rtl::FromUtf8(path.string()), 5);
}

// ---- the shared part ----

TArchiveForm::TArchiveForm(rtl::TComponent* owner, const String& className, const String& caption, bool restore)
    : TAppForm(owner, className), FRestore(restore) {
  SetCaption(caption);
  BorderStyle = ui::bsDialog;
  Position = ui::poScreenCenter;
  SetClientWidth(433);
  SetClientHeight(222);
  Label1 = MakeLabel(this, this, u"Label1", restore ? u"Visszaállítandó tömörítvény:" : u"Létrehozandó tömörítvény:",
                     12, 14, 170);
  Label2 = MakeLabel(this, this, u"Label2", SNotGiven, 12, 34, 380);
  SpeedButton1 = new ui::TSpeedButton(this);
  Place(SpeedButton1, this, u"SpeedButton1", 398, 30, 23, 22);
  SpeedButton1->SetCaption(u"...");
  SpeedButton1->SetHint(restore ? u"Tömörítvény kiválasztása !" : u"Archív állomány megadása !");
  SpeedButton1->SetShowHint(true);
  Label3 = MakeLabel(this, this, u"Label3", u"Állomány típusa:", 12, 60, 110);
  Label4 = MakeLabel(this, this, u"Label4", SNotGiven, 126, 60, 200);
  Label5 = MakeLabel(this, this, u"Label5", restore ? u"Kicsomagolás alatt:" : u"Tömörítés alatt:", 12, 92, 110);
  Label8 = MakeLabel(this, this, u"Label8", u"-", 126, 92, 295);
  ProgressBar1 = new ui::TProgressBar(this);
  Place(ProgressBar1, this, u"ProgressBar1", 12, 118, 409, 20);
  ProgressBar1->Smooth = true;
  const int buttons = 182;
  BitBtn2 = appbase::MakeBitBtn(this, this, u"BitBtn2", u"Indul",
                                restore ? u"Visszaállítás indítása !" : u"Mentés indítása !", 12, buttons, 100);
  BitBtn3 = appbase::MakeBitBtn(this, this, u"BitBtn3", u"Alaphelyzet", u"Alaphelyzet visszaállítása !", 166, buttons,
                                100);
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 321, buttons, 100);
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) {
    if (!FRunning) BitBtn2Click(s);
  };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
}

void TArchiveForm::BitBtn3Click(rtl::TComponent*) {
  Label2->SetCaption(SNotGiven);
  Label4->SetCaption(SNotGiven);
  BitBtn2->SetEnabled(false);
}

void TArchiveForm::ShowProgress(const archive::TZipProgress& step) {
  const String name = rtl::FromUtf8(std::string(step.Name));
  if (step.Finished) {
    ProgressBar1->SetPosition(static_cast<int>(step.Member) + 1);
  } else if (step.Done == 0) {
    FShownPercent = 0;
    Label8->SetCaption(name);
    ui::Application->ProcessMessages();
  } else {
    const int percent = static_cast<int>(step.Done * 100 / step.Size);
    if (percent == FShownPercent) return;
    FShownPercent = percent;
    Label8->SetCaption(name + u"  " + rtl::FromUtf8(std::to_string(percent)) + u"%");
    ui::Application->ProcessMessages();
  }
}

void TArchiveForm::SpeedButton1Click(rtl::TComponent*) {
  FDialog->FileName.clear();
  FDialog->Execute();  // a cancel leaves the name empty, which changes nothing below
  const String name = FDialog->FileName;
  if (FRestore && (name.empty() || !fs::is_regular_file(PathOf(name)))) {
    ui::MessageBox(SArchiveNotFound, u"Hiba:", ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  if (!rtl::Trim(name).empty()) {
    const String extension = rtl::Trim(ExtensionOf(name));
    if (extension.empty()) {
      Label2->SetCaption(name + u".zip");
      Label4->SetCaption(u"ZIP állomány.");
    } else {
      Label2->SetCaption(name);
      Label4->SetCaption(rtl::UpperCase(extension.substr(1)) + u" állomány.");
    }
  }
  if (Label2->Caption() != SNotGiven) BitBtn2->SetEnabled(true);
}

// ---- backup ----

TForm242::TForm242(rtl::TComponent* owner)
    : TArchiveForm(owner, u"TForm242", u" Mentés készítése az adatállományokról:", false) {
  ProgressBar1->SetMax(96);
  SaveDialog1 = new ui::TSaveDialog(this);
  SaveDialog1->SetName(u"SaveDialog1");
  SaveDialog1->Title = u"Létrehozandó archív állomány:";
  SaveDialog1->Filter = u"ZIP állomány|*.zip";
  FDialog = SaveDialog1;
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm242::FormShow(rtl::TComponent* sender) {
  v_prdir = DatabaseDirectory() + u"/";
  BitBtn3Click(sender);
}

void TForm242::BitBtn3Click(rtl::TComponent* sender) {
  TArchiveForm::BitBtn3Click(sender);
  Label8->SetCaption(u"0%");
  ProgressBar1->SetPosition(0);
}

void TForm242::BitBtn2Click(rtl::TComponent*) {
  TRunGuard run(FRunning, {BitBtn1, BitBtn2, BitBtn3, SpeedButton1});
  TBusyCursor busy;
  TReopenAll reopen;
  CloseAll();
  const String target = Label2->Caption();
  // The writer leaves an older archive of that name as it is until the new one closed well.
  std::unique_ptr<archive::TZipWriter> zip;
  try {
    zip = std::make_unique<archive::TZipWriter>(rtl::ToUtf8(target));
  } catch (const archive::EArchiveError&) {
    ShowWarning(SCannotCreate);
    return;
  }
  int added = 0;
  try {
    for (const std::string& member : BackupMembers()) zip->AddFile(rtl::ToUtf8(v_prdir) + member, member);
    zip->Close([&](const archive::TZipProgress& step) {
      ShowProgress(step);
      if (step.Finished) ++added;
    });
  } catch (const std::exception&) {
    zip.reset();
    ShowWarning(SCannotAdd);
    return;
  }
  TBusyCursor::Normal();
  Label8->SetCaption(u"");
  ui::MessageBox(SBackupDone, u"Eljárás:", ui::MB_OK | ui::MB_ICONINFORMATION);
  AppendLogEntry(v_prdir, {rtl::DateTimeToStr(rtl::Now()) + u" Mentés készítése az adatállományokról !",
                           u"Cél állomány: " + target + u"  " + SizeText(target) + u" byte.",
                           u"Tömörítve: " + rtl::FromUtf8(std::to_string(added)) + u" állomány.", u""});
}

// ---- restore ----

TForm243::TForm243(rtl::TComponent* owner)
    : TArchiveForm(owner, u"TForm243", u" Mentett adatállományok visszaállítása:", true) {
  OpenDialog1 = new ui::TOpenDialog(this);
  OpenDialog1->SetName(u"OpenDialog1");
  OpenDialog1->Title = u"Tömörítvény kiválasztása:";
  OpenDialog1->Filter = u"ZIP állomány|*.zip";
  FDialog = OpenDialog1;
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm243::FormShow(rtl::TComponent* sender) {
  v_prdir = DatabaseDirectory() + u"/";
  BitBtn3Click(sender);
}

void TForm243::BitBtn2Click(rtl::TComponent*) {
  TRunGuard run(FRunning, {BitBtn1, BitBtn2, BitBtn3, SpeedButton1});
  TBusyCursor busy;
  TReopenAll reopen;
  CloseAll();
  const String source = Label2->Caption();
  bool failed = false;
  // A file whose central directory reads consistently is an archive; damage found in a member
  // while it is unpacked is a failed extraction.
  std::unique_ptr<archive::TZipReader> reader;
  try {
    reader = std::make_unique<archive::TZipReader>(rtl::ToUtf8(source));
  } catch (const archive::EArchiveError&) {
    // no archive: answered below with the window's message
  }
  if (reader) {
    const fs::path directory = PathOf(v_prdir);
    const fs::path scratch = ScratchPath(directory, ".restore");
    try {
      ProgressBar1->SetMax(std::max<int>(1, static_cast<int>(reader->Entries().size())));
      ProgressBar1->SetPosition(0);
      fs::create_directories(scratch / "new");
      archive::ExtractAll(*reader, (scratch / "new").string(),
                          [this](const archive::TZipProgress& step) { ShowProgress(step); });
      SwapIn(scratch / "new", directory, scratch / "old");
    } catch (const std::exception& e) {
      failed = true;
      ShowWarning(String(SExtractFailed) + u"\n" + RestoreErrorText(e));
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
  } else {
    failed = true;
    ShowWarning(SBadArchive);
  }
  Label8->SetCaption(u"");
  TBusyCursor::Normal();
  if (!failed) ui::MessageBox(SRestoreDone, u"Eljárás", ui::MB_OK | ui::MB_ICONINFORMATION);
  AppendLogEntry(v_prdir, {rtl::DateTimeToStr(rtl::Now()) + u" Mentett adatállományok visszaállítása !",
                           u"Forrás állomány: " + source + u"  " + SizeText(source) + u" byte.",
                           failed ? u"Hiba lépett fel, adatállományok visszaállítása nem történt meg."
                                  : u"Adatállományok visszaállítása megtörtént.",
                           u""});
}

// ---- log viewer ----

TForm244::TForm244(rtl::TComponent* owner) : TAppForm(owner, u"TForm244") {
  SetCaption(u" Mentési napló megtekintése:");
  BorderStyle = ui::bsDialog;
  Position = ui::poScreenCenter;
  SetClientWidth(520);
  SetClientHeight(400);
  Memo1 = new ui::TMemo(this);
  Place(Memo1, this, u"Memo1", 8, 8, 504, 340);
  Memo1->SetReadOnly(true);
  Memo1->WordWrap = false;
  Memo1->ScrollBars = ui::ssBoth;
  Label1 = MakeLabel(this, this, u"Label1", u"Napló sorainak száma", 8, 364, 140);
  Label2 = MakeLabel(this, this, u"Label2", u"0", 152, 364, 60);
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 412, 360, 100);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm244::FormShow(rtl::TComponent*) {
  const fs::path path = PathOf(DatabaseDirectory()) / PathOf(SLogFileName);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ui::MessageBox(SLogNotFound, u"Eljárás végrehajtása:", ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<String> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(rtl::AnsiToUnicode(line, 1250));
    at = end + 1;
  }
  Memo1->Lines().Clear();
  for (const String& line : lines) Memo1->Lines().Add(line);
  Label2->SetCaption(rtl::FromUtf8(std::to_string(lines.size())));
}

}  // namespace shell
