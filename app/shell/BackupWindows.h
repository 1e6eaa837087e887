// BackupWindows: the backup window TForm242 (the database's table files packed into one zip
// archive), the restore window TForm243 (such an archive unpacked over them) and the backup-log
// viewer TForm244. Both runs close every table of the data module (filters cleared, indexes
// kept) and the database, work in the database's own directory, append their four-line entry
// to "M_Naplo.txt" there, and open everything again, whatever happened.
//
// Both runs stream: a backup deflates each table file straight from the disk into the archive,
// a restore expands each member straight into a scratch file, so memory stays small whatever
// the tables' sizes, and both show their progress member by member and within a large member.
// A backup never spoils an older archive of the same name: it is written beside it and put in
// its place only after it closed well. A restore checks every member (names that would lead out
// of the database directory, links, special files) and the free disk space before it writes
// anything, unpacks into a scratch directory, and swaps the files in with a way back.
#pragma once
#include <string>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/base/WindowParts.h"
#include "platform/archive/Zip.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"

namespace shell {
using rtl::String;

using appbase::SNotGiven;
inline constexpr char16_t SWarning[] = u"Figyelem:";
inline constexpr char16_t SCannotCreate[] = u"Tömörítvény nem hozható létre !!!";
inline constexpr char16_t SCannotAdd[] = u"A tömörítvényhez nem adhatók az állományok !!!";
inline constexpr char16_t SBackupDone[] = u"Adatmentés véget ért, az archív állomány elkészült !!!";
inline constexpr char16_t SExtractFailed[] = u"Hiba az állományok kicsomagolásakor !!!";
inline constexpr char16_t SBadArchive[] = u"Nem elérhető, vagy hibás a megadott fájl !!!";
inline constexpr char16_t SRestoreDone[] = u"Adatállományok visszaállítása megtörtént !";
inline constexpr char16_t SArchiveNotFound[] = u"A megadott állomány nem található !!!";
inline constexpr char16_t SLogNotFound[] = u"A mentési napló állomány (M_Naplo.txt) nem található !!!";
inline constexpr char16_t SLogFileName[] = u"M_Naplo.txt";

// The 96 files of a backup in archive order (stored format: restores of older archives rely on
// the bare names).
const std::vector<std::string>& BackupMembers();

// The directory of the database's table files, archive and log (the data module's location).
String DatabaseDirectory();

// Appends one four-line entry to the log in `directory`, code page 1250, CR LF. Raises
// rtl::EInOutError when it cannot be written.
void AppendLogEntry(const String& directory, const std::vector<String>& lines);

// What both archive windows share: the name and type labels, the chooser, the buttons, and the
// current member's label with the progress bar.
class TArchiveForm : public appbase::TAppForm {
 public:
  TArchiveForm(rtl::TComponent* owner, const String& className, const String& caption, bool restore);
  ui::TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label8;
  ui::TSpeedButton* SpeedButton1;
  ui::TBitBtn *BitBtn1, *BitBtn2, *BitBtn3;
  ui::TProgressBar* ProgressBar1;
  String v_prdir;  // the directory the run works in, with a trailing "/"

  void SpeedButton1Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent*) { Close(); }
  virtual void BitBtn2Click(rtl::TComponent* sender) = 0;
  virtual void BitBtn3Click(rtl::TComponent* sender);

 protected:
  // Shows a run's step: a member's name when it starts (then lets pending messages through, so
  // the window repaints), the name with the part done in percent within a large member, and the
  // bar one member further when a member is complete.
  void ShowProgress(const archive::TZipProgress& step);

  ui::TOpenDialog* FDialog;  // the save dialog of the backup, the open dialog of the restore
  bool FRestore;
  bool FRunning = false;  // a run in progress: the buttons are off and a second start is ignored
  int FShownPercent = -1;  // the percentage Label8 shows within the current member
};

class TForm242 : public TArchiveForm {
 public:
  explicit TForm242(rtl::TComponent* owner);
  ui::TSaveDialog* SaveDialog1;
  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender) override;
  void BitBtn3Click(rtl::TComponent* sender) override;
};

class TForm243 : public TArchiveForm {
 public:
  explicit TForm243(rtl::TComponent* owner);
  ui::TOpenDialog* OpenDialog1;
  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender) override;
};

class TForm244 : public appbase::TAppForm {
 public:
  explicit TForm244(rtl::TComponent* owner);
  ui::TMemo* Memo1;
  ui::TLabel *Label1, *Label2;
  ui::TBitBtn* BitBtn1;
  void FormShow(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent*) { Close(); }
};

}  // namespace shell
