// Updater: the hand-off to the outside updater — "update.nfo" in the start-up directory, eleven
// UU encoded lines naming the product, its version, the update server's place and the program
// to start afterwards; then "Update.exe" started with that file's name, and the program ends.
#include <filesystem>
#include <fstream>

#include "app/shell/MainWindow.h"
#include "platform/archive/UUCode.h"
#include "platform/os/OsShell.h"

namespace shell {
namespace {
// The value of the proxy lines that carry no setting (stored format: the updater reads it).
constexpr char kUnset[] = "nil";
constexpr char kInfoFile[] = "update.nfo";
}  // namespace

std::vector<std::string> UpdateInfoLines() {
  const std::pair<const char*, const char*> lines[] = {
      {"PROGRAM NAME", "Cinelda"},        {"PROGRAM VERSION", "2.0.1.0"}, {"SERVER DIR", "anon_ftp/updatesb"},
      {"SERVER INF FILE", "cinelda.cfg"}, {"AFTER RUN", "Cinelda.exe"},   {"PROXY USING", "0"},
      {"PROXY HOST", kUnset},             {"PROXY USER", kUnset},         {"PROXY PASSWORD", kUnset},
      {"PROXY PORT", kUnset},             {"PROXY TYPE", kUnset},
  };
  std::vector<std::string> plain;
  for (const auto& [key, value] : lines) {
    std::string line = key;
    line.resize(16, ' ');
    plain.push_back(line + ": " + value);
  }
  return plain;
}

void WriteUpdateInfo(const String& directory) {
  const std::filesystem::path path = std::filesystem::path(rtl::ToUtf8(directory)) / kInfoFile;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : UpdateInfoLines()) out << archive::UUEncodeLine(line) << "\r\n";
  out.close();
  if (!out) throw rtl::EInOutError(u"Az állomány nem írható: " + rtl::FromUtf8(path.string()), 5);
}

void TForm1::Keress3Click(rtl::TComponent*) {
  std::filesystem::current_path(rtl::ToUtf8(v_prdir));
  WriteUpdateInfo(v_prdir);
  String error;
  // A start that fails is reported and the program runs on, rather than ending with no updater.
  if (!os::Shell().StartProgram(u"Update.exe", {rtl::FromUtf8(kInfoFile)}, error)) {
    ui::MessageBox(error, u"Hiba:", ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  ui::Application->Terminate();
}

}  // namespace shell
