// lockholder: a second process for the file tests. Reads one command per line from its standard
// input and answers each with one line, "ok" (an open: "ok <handle>") or "fail <error>". Every
// handle stays open until a close, the end of the input or the process's death, so a test can
// hold files and locks in another process, try requests from inside that process, and kill it.
//   open <access> <share> <path>       OsFiles::CreateFile of an existing file
//   lock <handle> <offset> <length>    LockRange
//   unlock <handle> <offset> <length>  UnlockRange
//   close <handle>                     CloseFile
// Started with "--unprivileged" by root, it first becomes the user nobody, so that file
// permissions bind it (a file of mode 0444 opens for reading only).
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace {

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  bool ok = false;
  if (command == "open") {
    uint32_t access = 0, share = 0;
    std::string path;
    in >> access >> share >> std::ws;
    std::getline(in, path);
    const os::FileHandle handle =
        os::CreateFile(rtl::FromUtf8(path), access, share, os::CreateDisposition::OpenExisting);
    if (handle >= 0) return "ok " + std::to_string(handle);
  } else if (command == "lock" || command == "unlock") {
    os::FileHandle handle = -1;
    long long offset = 0, length = 0;
    in >> handle >> offset >> length;
    ok = command == "lock" ? os::LockRange(handle, offset, length)
                           : os::UnlockRange(handle, offset, length);
  } else if (command == "close") {
    os::FileHandle handle = -1;
    in >> handle;
    ok = os::CloseFile(handle);
  } else {
    return "fail unknown command";
  }
  return ok ? "ok" : "fail " + std::to_string(os::GetLastError());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--unprivileged" && geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << Run(line) << std::endl;  // flushed: the test waits for each answer
  }
  return 0;
}
