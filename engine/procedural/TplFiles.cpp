// TplFiles: file and memory streams read and written by the kind's code page.
#include "engine/procedural/TplFiles.h"

#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"

namespace doz {

namespace {

// Gives programs character and line access to a stream, which is either a file owned by the object
// or a memory stream borrowed from the process-wide list in gMemoryFiles. Each character passes
// ReadChar, which decodes by FKind; ReadLine is built on it, as WriteLine is on WriteString. The
// memory list must be made by RegisterRamTextFile before a name can be found, and erasing it ends
// the streams that File objects may still point to.
struct TMemoryFile {
  String Name;
  std::unique_ptr<TMemoryStream> Stream;
};
std::vector<TMemoryFile>* gMemoryFiles = nullptr;

constexpr int kOemAnsiSide = 1252;

}  // namespace

TTplFileObject::TTplFileObject(const TTplClass* MyClass, TStream* Stream, bool Owned, TTplFileKind Kind)
    : TTplObject(MyClass), FKind(Kind), FStream(Stream), FOwned(Owned) {}

TTplFileObject::~TTplFileObject() {
  // A file is closed only by Close; an object dropped without it still gives its handle back.
  if (FOwned) delete FStream;
}

std::unique_ptr<TTplFileObject> TTplFileObject::OpenFile(const TTplClass* TplClass, const String& FilePath,
                                                         TTplFileKind Kind, int32_t Mode) {
  // Any mode other than 1 and 2 opens for reading, not just 0.
  const uint16_t OpenMode = Mode == 1 ? fmOpenWrite : Mode == 2 ? fmOpenReadWrite : fmOpenRead;
  auto Stream = std::make_unique<TFileStream>(FilePath, OpenMode);
  return std::make_unique<TTplFileObject>(TplClass, Stream.release(), true, Kind);
}

std::unique_ptr<TTplFileObject> TTplFileObject::CreateFile(const TTplClass* TplClass, const String& FilePath,
                                                           TTplFileKind Kind) {
  auto Stream = std::make_unique<TFileStream>(FilePath, fmCreate);
  return std::make_unique<TTplFileObject>(TplClass, Stream.release(), true, Kind);
}

std::unique_ptr<TTplFileObject> TTplFileObject::OpenMemoryFile(const TTplClass* TplClass, const String& FileName,
                                                               TTplFileKind Kind) {
  return std::make_unique<TTplFileObject>(TplClass, FindMemoryFile(FileName), false, Kind);
}

// May be called twice: the null stream and the cleared FOwned also keep the destructor from
// deleting again.
void TTplFileObject::Close() {
  if (FOwned) delete FStream;
  FStream = nullptr;
  FOwned = false;
}

void TTplFileObject::ReadError() { throw EDozEngine(2, {String()}); }

bool TTplFileObject::IsEndOfFile() {
  if (FStream == nullptr) ReadError();
  return FStream->Position() >= FStream->Size();
}

char16_t TTplFileObject::ReadChar() {
  // tfkAuto names no way to decode, so reading with it raises just as a missing stream does.
  if (FStream == nullptr || FKind == tfkAuto) ReadError();
  if (FKind == tfkUnicode || FKind == tfkBinary) {
    uint8_t Bytes[2];
    if (FStream->Read(Bytes, 2) != 2) ReadError();
    // The low byte comes first: 0x41 then 0x04 gives 0x0441. A single byte left at the end raises
    // instead of giving half a unit.
    return static_cast<char16_t>(Bytes[0] | (Bytes[1] << 8));
  }
  char Byte = 0;
  if (FStream->Read(&Byte, 1) != 1) ReadError();
  if (FKind == tfkOem) return AnsiCharToUnicode(static_cast<unsigned char>(OemToAnsiChar(Byte)), kOemAnsiSide);
  return AnsiCharToUnicode(static_cast<unsigned char>(Byte), kAnsiCodePage);
}

String TTplFileObject::ReadLine() {
  String Line;
  while (!IsEndOfFile()) {
    const char16_t C = ReadChar();
    if (C == u'\r') {
      // Only a line feed belongs to the line break; any other character starts the next line.
      if (!IsEndOfFile()) {
        // The place behind the carriage return is kept so that a character read ahead can be given
        // back: in "a\rb" the b is read, refused and read again by the next call.
        const int64_t At = FStream->Position();
        if (ReadChar() != u'\n') FStream->SetPosition(At);
      }
      break;
    }
    if (C == u'\n') break;
    Line += C;
  }
  return Line;
}

void TTplFileObject::WriteString(const String& Str) {
  // An empty string returns before the stream check, so writing it without a stream raises
  // nothing.
  if (Str.empty()) return;
  if (FStream == nullptr) ReadError();
  if (FKind == tfkAnsi || FKind == tfkOem) {
    // OEM text takes two steps: to code page 1252 here, then in place through the engine's table.
    // ReadChar goes the same way backwards.
    AnsiString Bytes = UnicodeToAnsi(Str, FKind == tfkAnsi ? kAnsiCodePage : kOemAnsiSide);
    if (FKind == tfkOem) AnsiToOemStrA(Bytes);
    FStream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return;
  }
  std::vector<uint8_t> Bytes;
  for (char16_t C : Str) {
    Bytes.push_back(static_cast<uint8_t>(C & 0xFF));
    Bytes.push_back(static_cast<uint8_t>(C >> 8));
  }
  FStream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void TTplFileObject::WriteLine(const String& Line) {
  WriteString(Line);
  WriteString(u"\r\n");
}

void RegisterRamTextFile() {
  EraseAllMemoryFiles();
  gMemoryFiles = new std::vector<TMemoryFile>();
  gMemoryFiles->push_back({u"RamText", std::make_unique<TMemoryStream>()});
}

// The list keeps the stream; the pointer is good only until EraseAllMemoryFiles or a new
// RegisterRamTextFile.
TStream* FindMemoryFile(const String& FileName) {
  if (gMemoryFiles == nullptr) return nullptr;
  for (TMemoryFile& F : *gMemoryFiles)
    if (CompareText(F.Name, FileName) == 0) return F.Stream.get();
  return nullptr;
}

void EraseAllMemoryFiles() {
  delete gMemoryFiles;
  gMemoryFiles = nullptr;
}

}  // namespace doz
