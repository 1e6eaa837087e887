#include "engine/foundation/dwLog.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/dwPaths.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

namespace doz {

namespace {

// The severity words of the entries, three characters each (severity 0 to 4).
constexpr const char16_t* kSeverityWords[] = {u"   ", u"ERR", u"War", u"   ", u"   "};

constexpr int kMaxFileNumber = 9999;  // four digits in the file name

struct TNumberedFile {
  int Number;
  String Name;  // as found in the directory
};

String FileNumberText(int Number) {
  return Format(u"%.4d", {Number});
}

// The number of a name of the form base + four digits + ext (without regard to case), or 0.
int NumberOfLogFile(const String& Name, const String& Base, const String& Ext) {
  if (Name.size() != Base.size() + 4 + Ext.size()) return 0;
  if (!SameText(std::u16string_view(Name).substr(0, Base.size()), Base)) return 0;
  if (!SameText(std::u16string_view(Name).substr(Base.size() + 4), Ext)) return 0;
  int Number = 0;
  for (size_t i = Base.size(); i < Base.size() + 4; ++i) {
    char16_t c = Name[i];
    if (c < u'0' || c > u'9') return 0;
    Number = Number * 10 + (c - u'0');
  }
  return Number;
}

// The numbered files of the log in `Dir`, in ascending order of their numbers.
std::vector<TNumberedFile> ListLogFiles(const String& Dir, const String& Base, const String& Ext) {
  std::vector<TNumberedFile> Files;
  os::FindData Data;
  os::FindHandle Search = os::FindFirstFile(Dir + Base + u"????" + Ext, Data);
  if (Search == os::kInvalidFindHandle) return Files;
  do {
    if (Data.Attributes & os::kAttrDirectory) continue;
    int Number = NumberOfLogFile(Data.Name, Base, Ext);
    if (Number > 0) Files.push_back({Number, Data.Name});
  } while (os::FindNextFile(Search, Data));
  os::FindClose(Search);
  std::sort(Files.begin(), Files.end(),
            [](const TNumberedFile& a, const TNumberedFile& b) { return a.Number < b.Number; });
  return Files;
}

}  // namespace

TdwLog::TdwLog() = default;

TdwLog::~TdwLog() {
  CloseFile();
}

void TdwLog::SetFilePath(const String& Value) {
  FFilePath = Value;
}

void TdwLog::SetLogFormat(TdwLogFormat Value) {
  FFormat = Value;
  FSeparator = Value == lfCSV ? u";" : u" ";
}

void TdwLog::SetLogFileSize(int32_t Value) {
  FLogFileSize = Value;
}

void TdwLog::SetLogFileCount(int16_t Value) {
  FLogFileCount = Value;
}

void TdwLog::SetLogHeader(const String& AHeader, std::span<const FormatArg> Args) {
  FHeader = Format(AHeader, Args);
}

void TdwLog::SetLogHeader(const String& AHeader, std::initializer_list<FormatArg> Args) {
  SetLogHeader(AHeader, std::span<const FormatArg>(Args.begin(), Args.size()));
}

void TdwLog::SetSeverityThreshold(int16_t Value) {
  TdwCriticalSectionGuard Guard(FLock);
  if (Value < 0)
    CloseFile();
  else if (FFileHdl == os::kInvalidHandle)
    OpenNewFile();
  FSeverityThreshold = Value;
}

void TdwLog::CloseFile() {
  if (FFileHdl != os::kInvalidHandle) os::CloseFile(FFileHdl);
  FFileHdl = os::kInvalidHandle;
  FCurrentFileName.clear();
}

void TdwLog::OpenNewFile() {
  String Dir, Base, Ext;
  SplitFileName(FFilePath, Dir, Base, Ext);
  ForceDirectoryPath(Dir);  // a failure shows as the failed create below

  std::vector<TNumberedFile> Files = ListLogFiles(Dir, Base, Ext);
  // Make room for the new file: the oldest go first. A file that cannot be deleted stays and
  // keeps its number.
  std::vector<TNumberedFile> Remaining;
  size_t Kept = Files.size();
  for (TNumberedFile& File : Files) {
    if (Kept > 0 && static_cast<int64_t>(Kept) >= FLogFileCount &&
        os::DeleteFile(Dir + File.Name)) {
      --Kept;
      continue;
    }
    Remaining.push_back(File);
  }

  int NewNumber = Remaining.empty() ? 1 : Remaining.back().Number + 1;
  if (NewNumber > kMaxFileNumber) {
    // Renumber from 0001 in the same order. The k-th file never has a number below k, so each
    // target name is free by the time its file is moved there.
    int Number = 0;
    for (TNumberedFile& File : Remaining) {
      ++Number;
      if (File.Number == Number) continue;
      String NewName = Base + FileNumberText(Number) + Ext;
      if (os::MoveFile(Dir + File.Name, Dir + NewName)) File = {Number, NewName};
    }
    NewNumber = Number + 1;
  }

  String FileName = Dir + Base + FileNumberText(NewNumber) + Ext;
  os::FileHandle Handle = os::CreateFile(FileName, os::kAccessWrite, os::kShareRead,
                                         os::CreateDisposition::CreateAlways);
  if (Handle == os::kInvalidHandle)
    throw Exception(Format(u"Cannot create log file \"%s\"", {FileName}));
  FFileHdl = Handle;
  FCurrentFileName = FileName;
  FCurrentLogFileSize = 0;
  if (FFormat == lfCSV) WriteText(u"\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";" + FHeader + u"\r\n");
}

void TdwLog::WriteText(const String& Text) {
  AnsiString Bytes = UnicodeToAnsi(Text);
  int32_t Count = static_cast<int32_t>(Bytes.size());
  if (os::WriteAt(FFileHdl, FCurrentLogFileSize, Bytes.data(), Count) != Count)
    throw Exception(Format(u"Cannot write to log file \"%s\": %s",
                           {FCurrentFileName, os::SystemErrorMessage(os::GetLastError())}));
  FCurrentLogFileSize += Count;
}

void TdwLog::Log(int16_t Severity, const String& SubSystem, const String& Msg,
                 std::span<const FormatArg> Args) {
  TdwCriticalSectionGuard Guard(FLock);
  // A closed log writes nothing, whatever the severity.
  if (FFileHdl == os::kInvalidHandle || Severity > FSeverityThreshold) return;

  String Text;
  if (!TryFormat(Msg, Args, Text)) Text = Msg;
  String Entry = Severity >= 0 && Severity <= 4 ? kSeverityWords[Severity] : u"   ";
  Entry += FSeparator;
  Entry += FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Now());
  Entry += FSeparator;
  if (FFormat == lfCSV) Entry += SubSystem + FSeparator;
  Entry += Text;
  Entry += u"\r\n";

  if (FCurrentLogFileSize >= FLogFileSize) {
    CloseFile();
    OpenNewFile();
  }
  WriteText(Entry);
}

void TdwLog::Log(int16_t Severity, const String& SubSystem, const String& Msg,
                 std::initializer_list<FormatArg> Args) {
  Log(Severity, SubSystem, Msg, std::span<const FormatArg>(Args.begin(), Args.size()));
}

}  // namespace doz
