// editworker: a second process that holds the edit lock of a record. Arguments: the table's path,
// the record number and how many milliseconds to hold it. Prints "EDITING" once it holds the
// lock (or "FAILED <code>"), then cancels the edit after the wait and exits.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/access/DozAccessor.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

using namespace doz;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  CreateRelationList();
  int Code = 0;
  {
    basetabletest::TableSession Session(777, 2);
    int16_t Result = 0;
    auto Table = basetabletest::OpenFilms(Session, rtl::FromUtf8(argv[1]), 15, &Result);
    if (Table == nullptr) {
      std::printf("FAILED %d\n", Result);
      std::fflush(stdout);
      Code = 1;
    } else {
      TDozAccessor Accessor(*Table, u"Worker");
      Accessor.GotoRecord(std::stoi(argv[2]));
      Result = Accessor.Edit();
      std::printf(Result == 0 ? "EDITING\n" : "FAILED %d\n", Result);
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[3])));
      Accessor.Cancel();
    }
  }
  FreeRelationList();
  return Code;
}
