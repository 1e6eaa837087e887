// lockholder: a second process for the file tests. Opens a file through OsFiles and, when asked,
// locks a byte range; reports "ok" or "fail <error>" on one line, then holds everything until its
// standard input ends (or it is killed).
//   os_lockholder open <path> <access> <share>
//   os_lockholder lock <path> <offset> <length>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: os_lockholder open|lock <path> <a> <b>\n");
    return 2;
  }
  const std::string command = argv[1];
  const rtl::String path = rtl::FromUtf8(argv[2]);
  const long long a = std::atoll(argv[3]);
  const long long b = std::atoll(argv[4]);
  os::FileHandle handle = os::kInvalidHandle;
  bool ok = false;
  if (command == "open") {
    handle = os::CreateFile(path, static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                            os::CreateDisposition::OpenExisting);
    ok = handle >= 0;
  } else if (command == "lock") {
    handle = os::CreateFile(path, os::kAccessRead | os::kAccessWrite,
                            os::kShareRead | os::kShareWrite, os::CreateDisposition::OpenExisting);
    ok = handle >= 0 && os::LockRange(handle, a, b);
  }
  if (ok)
    std::printf("ok\n");
  else
    std::printf("fail %u\n", os::GetLastError());
  std::fflush(stdout);
  // Hold the file until the test lets go.
  while (std::getchar() != EOF) {
  }
  if (handle >= 0) os::CloseFile(handle);
  return 0;
}
