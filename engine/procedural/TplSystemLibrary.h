// TplSystemLibrary: the procedural language's built-in classes and routines, registered once in
// the process-wide library at start-up (RegisterSystemLibrary): Object, System (numbers, texts of
// numbers, dates, the printing job's page and line), String and IO (files and directories), in
// that order after the classes registered before them, with the enumerations FileType and
// FileAccess (each also in German) and the File class; then the margin commands PO, ML, MT, MR,
// MB (dot numbers 1 to 5). Routines follow
// the static calling convention: the interpreter pushes an empty result slot and the arguments
// (first deepest); a routine stores its result in the slot with its result type and removes the
// arguments.
#pragma once
#include <cstdint>

#include <memory>
#include <mutex>
#include <vector>

#include "engine/language/TplObjects.h"
#include "engine/procedural/TplFiles.h"

namespace doz {

// A static routine of the System or String class, identified by its id.
class TTplSystemProcedure : public TTplBuiltInProcedure {
 public:
  TTplSystemProcedure(uint16_t Id, const String& Name, const TDozDataType* ResultType,
                      TTplProcedureAttributes Attributes, const String& Description);
  void ExecuteStatic(TTplContext* Context, const TTplClass& TplClass, TTplValueStack& Arguments) override;

 private:
  // The IO routines: files and directories.
  void ExecuteIo(TTplValueStack& Arguments);
};

// The File class: keeps the File objects the IO routines make until the library is freed.
class TTplFileClass : public TTplClass {
 public:
  using TTplClass::TTplClass;
  TTplFileObject* Adopt(std::unique_ptr<TTplFileObject> Object) const;

 private:
  mutable std::mutex FLock;
  mutable std::vector<std::unique_ptr<TTplFileObject>> FObjects;
};

// A member of File (not static): the object below the arguments, the result slot below it.
class TTplFileProcedure : public TTplBuiltInProcedure {
 public:
  using TTplBuiltInProcedure::TTplBuiltInProcedure;
  void ExecuteNonStatic(TTplContext* Context, TTplValueStack& Arguments) override;
};

// A margin command of job output formats (".ML 20"): sets a margin of the printing job's
// print-out to its one integer argument, which it removes. Error 9999 outside a job.
class TTplDotProcedure : public TTplBuiltInProcedure {
 public:
  // Ids (part of the registration): which margin.
  static constexpr uint16_t kLeftMargin = 1, kTopMargin = 2, kRightMargin = 3, kBottomMargin = 4;
  TTplDotProcedure(uint16_t Id, const String& Name, const String& Description);
  void ExecuteStatic(TTplContext* Context, const TTplClass& TplClass, TTplValueStack& Arguments) override;
};

// Registers the classes and routines in the process-wide library (a temporary environment and
// compiler parse the type and parameter texts and are freed at the end). REQUIRES: the library
// exists.
void RegisterSystemLibrary();
// Registers the procedural layer's start-up steps (memory files, system library) with the engine.
void RegisterProceduralStartupSteps();

}  // namespace doz
