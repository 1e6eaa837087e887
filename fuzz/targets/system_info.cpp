// System values: any text read as /proc/meminfo or /proc/cpuinfo gives values or false, never a
// read past the text; memory in use never exceeds 100 percent.
// Input: the file's text.
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/os/SystemInfo.h"

DOZ_FUZZ_TARGET(system_info) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  os::TMemoryStatus memory;
  if (os::ParseMemInfo(text, memory)) {
    dozfuzz::Require(memory.LoadPercent() >= 0 && memory.LoadPercent() <= 100, "the load is a percentage");
    dozfuzz::Require(memory.TotalBytes % 1024 == 0, "sizes come in kilobytes");
  }
  os::TProcessorInfo processor;
  if (os::ParseCpuInfo(text, processor))
    dozfuzz::Require(processor.Family >= 0 && processor.Stepping >= 0, "family and stepping are not negative");
}
