// tableholder: a second process that keeps one table open. Argument: the table's file path.
// Opens the table as a session of its own, prints "OPEN" (or "FAILED <code>"), waits for any line
// on its standard input and closes the table again.
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/storage/DozSessionList.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

using namespace doz;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  CreateRelationList();
  CreateSessionList();
  basetabletest::TableSession Session(779, 1);
  int16_t Result = 0;
  auto Table = basetabletest::OpenFilms(Session, rtl::FromUtf8(argv[1]), 15, &Result);
  if (Table == nullptr) {
    std::printf("FAILED %d\n", Result);
    std::fflush(stdout);
    return 1;
  }
  std::printf("OPEN\n");
  std::fflush(stdout);
  std::string Line;
  std::getline(std::cin, Line);
  Table->Close();
  Table.reset();
  FreeSessionList();
  FreeRelationList();
  return 0;
}
