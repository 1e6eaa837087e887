// editholder: a second process for the table component's lock tests.
//   components_editholder <database directory> <table> <index> <key>
//     Opens the table, finds the key on the index, starts editing that record (holding its
//     record lock), prints "locked" and waits for a line on its input; then cancels and ends.
//     Prints "fail <message>" when a step fails.
#include <cstdio>
#include <iostream>
#include <string>

#include "components/DozTable.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"

using namespace components;

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  doz::RegisterHandleInterfaceSteps();
  RegisterComponentsStartupStep();
  doz::EngineStartup();
  int code = 0;
  try {
    TDozTable table;
    table.SetName(u"holder");
    table.SetDatabaseName(rtl::FromUtf8(argv[1]));
    table.SetTableName(rtl::FromUtf8(argv[2]));
    table.SetIndexName(rtl::FromUtf8(argv[3]));
    table.Open();
    if (!table.FindKey({rtl::FromUtf8(argv[4])})) throw rtl::Exception(std::string_view("key not found"));
    table.Edit();
    std::printf("locked\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    table.Cancel();
  } catch (const rtl::Exception& e) {
    std::printf("fail %s\n", rtl::ToUtf8(e.Message()).c_str());
    std::fflush(stdout);
    code = 1;
  }
  doz::EngineShutdown();
  return code;
}
