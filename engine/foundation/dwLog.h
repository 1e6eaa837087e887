// dwLog: a general rotating log writer. Entries up to a severity threshold go to numbered files
// named after FilePath (base + four digits + extension, "Log0001.txt", ...); a file that has
// reached LogFileSize is closed and the next number begun, and only the newest LogFileCount
// files are kept. The engine never creates one itself: the page manager writes to one when its
// owner has attached it. Touches only the operating-system files of its own directory; one
// internal lock makes each entry atomic, so several threads may share one log.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>

#include "engine/foundation/dwContainers.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

enum TdwLogFormat {
  lfFormatted,  // severity, time and message separated by one blank
  lfCSV,        // a header line, then severity;time;subsystem;message
};

class TdwLog {
 public:
  // A closed log (threshold -1) with the default settings; opens nothing.
  TdwLog();
  // Closes the current file.
  ~TdwLog();
  TdwLog(const TdwLog&) = delete;
  TdwLog& operator=(const TdwLog&) = delete;

  // ---- settings (take effect with the next file that is begun) ----
  // The name the files are numbered after; "%TEMP%\Log.txt" by default, taken as it stands
  // (nothing expands it).
  const String& FilePath() const { return FFilePath; }
  void SetFilePath(const String& Value);
  TdwLogFormat LogFormat() const { return FFormat; }
  // Stores the format and its separator: " " for lfFormatted, ";" for lfCSV.
  void SetLogFormat(TdwLogFormat Value);
  const String& Separator() const { return FSeparator; }
  // The size in bytes at which the next entry begins a new file (20480000 by default).
  int32_t LogFileSize() const { return FLogFileSize; }
  void SetLogFileSize(int32_t Value);
  // How many files are kept, the current one included (5 by default).
  int16_t LogFileCount() const { return FLogFileCount; }
  void SetLogFileCount(int16_t Value);
  // The extra text of the CSV header line: AHeader formatted with Args (EConvertError when they
  // do not fit).
  const String& Header() const { return FHeader; }
  void SetLogHeader(const String& AHeader, std::span<const FormatArg> Args = {});
  void SetLogHeader(const String& AHeader, std::initializer_list<FormatArg> Args);

  // ---- opening and closing ----
  // Entries of severity up to Value are written. A negative value closes the open file; a value
  // of 0 or more begins a new file when none is open. Raises Exception
  // "Cannot create log file \"<name>\"" (and keeps the old threshold) when it cannot be created.
  int16_t SeverityThreshold() const { return FSeverityThreshold; }
  void SetSeverityThreshold(int16_t Value);
  // The file being written, empty while closed.
  const String& CurrentFileName() const { return FCurrentFileName; }
  // Bytes written to the current file (its CSV header included).
  int32_t CurrentLogFileSize() const { return FCurrentLogFileSize; }

  // ---- writing ----
  // Writes one entry when the log is open and Severity (0..4) is not above the threshold:
  // severity word, separator, "yyyy-mm-dd hh:nn:ss.zzz", separator, (CSV only) SubSystem and
  // separator, Msg formatted with Args, CR LF; as 8-bit text in the ANSI code page. A Msg whose
  // placeholders do not fit Args is written as it stands. A full file is closed and a new one
  // begun first. Raises Exception when the new file cannot be created or the entry cannot be
  // written.
  void Log(int16_t Severity, const String& SubSystem, const String& Msg,
           std::span<const FormatArg> Args = {});
  void Log(int16_t Severity, const String& SubSystem, const String& Msg,
           std::initializer_list<FormatArg> Args);

 private:
  void OpenNewFile();
  void CloseFile();
  void WriteText(const String& Text);

  String FFilePath = u"%TEMP%\\Log.txt";
  os::FileHandle FFileHdl = os::kInvalidHandle;  // the current file, owned
  TdwLogFormat FFormat = lfFormatted;
  int16_t FSeverityThreshold = -1;  // negative while closed
  int32_t FLogFileSize = 20480000;
  int32_t FCurrentLogFileSize = 0;
  int16_t FLogFileCount = 5;
  String FHeader;
  String FSeparator = u" ";
  String FCurrentFileName;
  TdwCriticalSection FLock;  // makes each entry and each rotation atomic
};

}  // namespace doz
