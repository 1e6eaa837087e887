// OsShell: documents through xdg-open, programs started directly, both detached.
#include "platform/os/OsShell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace os {
namespace {

// Guards the pointer gShell, not the calls made on the service: Shell() releases the lock before
// its caller uses the reference, so a service must not be replaced while another thread is still
// using it.
std::mutex gShellMutex;
std::unique_ptr<TShellService> gShell;

// ENOENT for xdg-open, for example, gives: Cannot start "xdg-open": No such file or directory.
String Reason(const String& program, int error) {
  return u"Cannot start \"" + program + u"\": " + rtl::FromUtf8(std::strerror(error));
}

// Searches the executable's directories for `name` (xdg-open is always looked up on PATH).
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The bound is <= so that an empty last entry counts: "/a:" has size 3, and the second pass
  // starts at 3 and tries "./name". With "/a", start becomes 3, past size 2, and the loop ends.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

bool TShellService::OpenDocument(const String& target, String& error) {
  // Both public calls end in the virtual Start, so a derived service that overrides Start alone
  // receives documents and programs alike.
  return Start(TShellStart{u"xdg-open", {target}}, error);
}

bool TShellService::StartProgram(const String& program, const std::vector<String>& arguments, String& error) {
  return Start(TShellStart{program, arguments}, error);
}

bool TShellService::Start(const TShellStart& start, String& error) {
  // Everything the child needs is prepared before fork: after it, a multi-threaded process may
  // only call async-signal-safe functions.
  std::string program = rtl::ToUtf8(start.Program);
  std::string path;
  if (start.Program == u"xdg-open") {
    path = FindOnPath(program);
    if (path.empty()) {
      error = Reason(start.Program, ENOENT);
      return false;
    }
  } else {
    path = program.find('/') == std::string::npos ? "./" + program : program;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      error = Reason(start.Program, errno);
      return false;
    }
  }
  std::vector<std::string> args{program};
  for (const String& a : start.Arguments) args.push_back(rtl::ToUtf8(a));
  // argv points into the strings of args, so args must not change once these pointers are taken.
  // The closing nullptr ends the list for execv.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The pipe brings back the errno of a failed start. A successful exec closes the write end
  // through O_CLOEXEC, and the parent then reads end of file.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = Reason(start.Program, errno);
    return false;
  }
  pid_t child = fork();
  if (child < 0) {
    // Saved first, because the close calls may overwrite errno.
    int e = errno;
    close(report[0]);
    close(report[1]);
    error = Reason(start.Program, e);
    return false;
  }
  if (child == 0) {
    // The intermediate child starts the program and ends at once, so the program is adopted
    // by init and never becomes a zombie of this process.
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      execv(path.c_str(), argv.data());
      int e = errno;
      (void)!write(report[1], &e, sizeof e);
      // _exit skips the exit handlers and stdio buffers copied from the parent, which would
      // otherwise run or be flushed a second time.
      _exit(127);
    }
    if (grandchild < 0) {
      int e = errno;
      (void)!write(report[1], &e, sizeof e);
    }
    _exit(0);
  }
  // The parent's own write end must go first: while it is open, the read below would never see end
  // of file after a successful exec.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  ssize_t got;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {  // exec failed; a closed pipe means it ran
    error = Reason(start.Program, failure);
    return false;
  }
  return true;
}

// Creates the default service on first use, and again after SetShellService(nullptr) has emptied
// gShell.
TShellService& Shell() {
  std::lock_guard lock(gShellMutex);
  if (!gShell) gShell = std::make_unique<TShellService>();
  return *gShell;
}

std::unique_ptr<TShellService> SetShellService(std::unique_ptr<TShellService> service) {
  std::lock_guard lock(gShellMutex);
  std::unique_ptr<TShellService> previous = std::move(gShell);
  gShell = std::move(service);
  return previous;
}

bool TRecordingShell::Start(const TShellStart& start, String& error) {
  // Recorded before Failure is looked at, so refused starts are listed too.
  Starts.push_back(start);
  if (Failure.empty()) return true;
  error = Failure;
  return false;
}

TShellRecorder::TShellRecorder() {
  auto shell = std::make_unique<TRecordingShell>();
  FShell = shell.get();
  FPrevious = SetShellService(std::move(shell));
}

// The recording shell that comes back is destroyed here. Nested recorders must end in reverse
// order, or an older service is put back too early.
TShellRecorder::~TShellRecorder() { SetShellService(std::move(FPrevious)); }

}  // namespace os
