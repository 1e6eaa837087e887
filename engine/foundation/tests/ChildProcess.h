// ChildProcess: a helper program of a test folder run as a second process, with a pipe to its
// standard input and one from its standard output. Every wait is bounded: a child that does not
// answer or end in time is killed, and the test fails instead of hanging. Test-only.
#pragma once
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace doz::testdir {

class ChildProcess {
 public:
  // Starts `program` (a path) with `args`.
  ChildProcess(const std::string& program, std::vector<std::string> args) {
    int out[2];
    int in[2];
    if (pipe(out) != 0) return;
    if (pipe(in) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    FOut = out[0];
    FIn = in[1];
  }
  ~ChildProcess() {
    Kill();
    if (FOut >= 0) close(FOut);
    if (FIn >= 0) close(FIn);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return FPid > 0; }

  // The child's next line, or "timeout" / "eof" (a line begun keeps its start for the next call).
  std::string Line(int seconds) { return Line(std::chrono::milliseconds(seconds * 1000)); }
  std::string Line(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string line = std::move(FPartial);
    FPartial.clear();
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        FPartial = std::move(line);
        return "timeout";
      }
      pollfd p{FOut, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char c;
      if (read(FOut, &c, 1) != 1) return "eof";
      if (c == '\n') return line;
      line += c;
    }
  }
  // Sends one line to the child's standard input.
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (FIn >= 0 && write(FIn, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return;
  }
  // The exit code, 128 + the signal that ended the child, or -1 when the child had to be killed
  // after `seconds`.
  int Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (FPid > 0) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      usleep(10000);
    }
    Kill();
    return -1;
  }
  void Kill() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  std::string FPartial;  // the start of a line a timeout cut
  int FOut = -1;
  int FIn = -1;
};

}  // namespace doz::testdir
