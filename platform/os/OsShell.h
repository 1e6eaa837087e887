// OsShell: starting documents, links and programs from the application — the help document, a
// "mailto:" or web address, the updater with its argument. Documents and links open with the
// desktop's handler `xdg-open`; a program is started directly. Either way the started program
// receives a list of arguments, never a shell command line, so no text chosen by a user or
// stored in a table is ever read by a shell. The started process is detached: it outlives the
// application and is never waited for.
//
// One service serves the whole process; tests replace it (TRecordingShell below) and assert
// what would have started. Touches: process creation only.
#pragma once
#include <memory>
#include <vector>

#include "platform/runtime/RtlString.h"

namespace os {

using rtl::String;

// One start the service was asked for: the program (or "xdg-open") and its arguments.
struct TShellStart {
  String Program;
  std::vector<String> Arguments;
  bool operator==(const TShellStart&) const = default;
};

class TShellService {
 public:
  virtual ~TShellService() = default;

  // Opens a document file, a "mailto:" link or a web address with the desktop's handler.
  // Returns false with a readable reason in `error` when the handler could not be started.
  virtual bool OpenDocument(const String& target, String& error);

  // Starts `program` with `arguments`, each passed as one argument. A name without a
  // directory part names a file of the current directory (as on the desktop the program was
  // written for), not one found on the search path. Returns false with the reason in `error`
  // when the program does not exist or cannot be executed.
  virtual bool StartProgram(const String& program, const std::vector<String>& arguments, String& error);

 protected:
  // Runs `start` detached; the default implementation forks twice and executes the program.
  virtual bool Start(const TShellStart& start, String& error);
};

// The service in use (the system's unless a test installed another).
TShellService& Shell();

// Installs `service` for the process and returns the one it replaces; nullptr restores the
// system's.
std::unique_ptr<TShellService> SetShellService(std::unique_ptr<TShellService> service);

// A test double: records every start instead of starting it, and answers with `Failure` (the
// error text) when that is set.
class TRecordingShell : public TShellService {
 public:
  std::vector<TShellStart> Starts;
  String Failure;  // empty: every start succeeds

 protected:
  bool Start(const TShellStart& start, String& error) override;
};

// Installs a TRecordingShell for its lifetime and restores the previous service afterwards.
class TShellRecorder {
 public:
  TShellRecorder();
  ~TShellRecorder();
  TShellRecorder(const TShellRecorder&) = delete;
  TShellRecorder& operator=(const TShellRecorder&) = delete;
  TRecordingShell& operator*() { return *FShell; }
  TRecordingShell* operator->() { return FShell; }

 private:
  TRecordingShell* FShell;
  std::unique_ptr<TShellService> FPrevious;
};

}  // namespace os
