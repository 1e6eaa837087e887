// compoundworker: another process for the compound-store tests, sharing one store file.
//   foundation_compoundworker write <store> <stored file> <text>
//     Opens the store, takes its write lock, prints "locked", waits for a line on its input,
//     writes <text> at the start of the stored file, ends the lock, closes the store and prints
//     "done".
//   foundation_compoundworker read <store>
//     Opens the store, takes its read lock, prints "locked" (or "busy" when it cannot), waits for
//     a line on its input, ends the lock and closes the store.
// Prints "fail <reason>" and exits with 1 on anything unexpected.
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/foundation/dwCompoundFileIntf.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int Run(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  TdwCompoundFileIntf store;
  store.SetFileName(rtl::FromUtf8(argv[2]));
  store.Open();
  std::string line;
  if (mode == "write" && argc == 5) {
    if (!store.BeginWrite()) {
      Say("busy");
      return 1;
    }
    Say("locked");
    std::getline(std::cin, line);
    const int32_t handle = store.OpenFile(rtl::FromUtf8(argv[3]), fmOpenReadWrite);
    const std::string text = argv[4];
    const bool written =
        handle >= 0 && store.FileWrite(handle, 0, text.data(), static_cast<int32_t>(text.size())) ==
                           static_cast<int32_t>(text.size());
    if (handle >= 0) store.CloseFile(handle);
    store.EndWrite();
    store.Close();
    Say(written ? "done" : "fail write");
    return written ? 0 : 1;
  }
  if (mode == "read") {
    if (!store.BeginRead()) {
      Say("busy");
      return 0;
    }
    Say("locked");
    std::getline(std::cin, line);
    store.EndRead();
    store.Close();
    Say("done");
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    Say(std::string("fail ") + e.what());
    return 1;
  }
}
