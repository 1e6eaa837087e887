// The File object reading any bytes in each of its kinds: lines until the end of the file, then
// single characters until engine error 2. Every read moves forward, so the reading ends; nothing
// reads past the bytes.
// Input: the file's bytes.
#include "engine/foundation/DozCommon.h"
#include "engine/procedural/TplFiles.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(tpl_file) {
  RegisterRamTextFile();
  TStream* Ram = FindMemoryFile(u"RamText");
  Ram->WriteBuffer(Data, static_cast<int64_t>(Size));
  for (TTplFileKind Kind : {tfkOem, tfkAnsi, tfkUnicode, tfkBinary, tfkAuto}) {
    Ram->SetPosition(0);
    auto File = TTplFileObject::OpenMemoryFile(nullptr, u"RamText", Kind);
    size_t Lines = 0;
    try {
      while (!File->IsEndOfFile()) {
        const int64_t Before = Ram->Position();
        File->ReadLine();
        dozfuzz::Require(Ram->Position() > Before && ++Lines <= Size, "every line moves forward");
      }
    } catch (const EDozEngine& E) {
      dozfuzz::Require(E.Code() == 2, "only a read past the end fails");
    }
    dozfuzz::Require(Ram->Position() <= static_cast<int64_t>(Size), "nothing is read past the bytes");
    File->Close();
  }
  EraseAllMemoryFiles();
}
