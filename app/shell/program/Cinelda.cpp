// The program's entry: the desktop film catalogue on the database in the working directory,
// drawn by the Qt front end. Reads no arguments.
#include "app/shell/Startup.h"
#include "platform/ui/qt/QtFrontEnd.h"

int main() {
  ui::qt::EnsureApplication();
  ui::qt::TQtPlatform platform;
  return shell::RunProgram();
}
