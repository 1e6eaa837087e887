// TplFiles: the File object of the procedural language — sequential text and binary access to a
// file or to a named memory file — and the process-wide list of memory files ("RamText", made
// at start-up). Texts go through the code pages as the kind says: tfkAnsi code page 1250,
// tfkOem the engine's 850 table over 1252, both ways; tfkUnicode and tfkBinary UTF-16 units.
// A File object belongs to the program that holds it; the memory list owns its streams.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/language/TplObjects.h"
#include "platform/runtime/Streams.h"

namespace doz {

enum TTplFileKind : uint8_t { tfkOem, tfkAnsi, tfkUnicode, tfkBinary, tfkAuto };

class TTplFileObject : public TTplObject {
 public:
  // Over Stream (owned when Owned, else borrowed from the memory list; null: no stream).
  TTplFileObject(const TTplClass* MyClass, TStream* Stream, bool Owned, TTplFileKind Kind);
  ~TTplFileObject() override;

  // ---- class-level operations
  // Mode 0 read, 1 write, 2 read and write; the platform's file error when it cannot open.
  static std::unique_ptr<TTplFileObject> OpenFile(const TTplClass* TplClass, const String& FilePath,
                                                  TTplFileKind Kind, int32_t Mode);
  // Creates or empties the file.
  static std::unique_ptr<TTplFileObject> CreateFile(const TTplClass* TplClass, const String& FilePath,
                                                    TTplFileKind Kind);
  // Over the memory file of that name (no stream when there is none).
  static std::unique_ptr<TTplFileObject> OpenMemoryFile(const TTplClass* TplClass, const String& FileName,
                                                        TTplFileKind Kind);

  // ---- instance operations. Without a stream every read and write raises engine error 2.
  // Frees a file's stream; a memory file's stream stays with the list.
  void Close();
  bool IsEndOfFile();
  // One character in the kind's code; engine error 2 at the end of the file.
  char16_t ReadChar();
  // Up to a line feed, or a carriage return (and a line feed right after it); the end of the
  // file ends the last line.
  String ReadLine();
  void WriteString(const String& Str);
  // The line, then carriage return and line feed.
  void WriteLine(const String& Line);
  TTplFileKind Kind() const { return FKind; }

 private:
  [[noreturn]] static void ReadError();
  TTplFileKind FKind;
  TStream* FStream;
  bool FOwned;
};

// ---- the memory files
// Makes the list with one empty memory stream "RamText".
void RegisterRamTextFile();
// The stream of that name (ignoring case), or null.
TStream* FindMemoryFile(const String& FileName);
// Frees every stream and the list.
void EraseAllMemoryFiles();

}  // namespace doz
