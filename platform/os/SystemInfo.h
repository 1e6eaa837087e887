// SystemInfo: what the about box tells of the machine — the system's name and release, the
// physical memory and how much of it is in use, the processor's family and stepping and its
// counter speed. Read from uname, /proc/meminfo and /proc/cpuinfo; sizes in 64 bits, so large
// memories and fast clocks never wrap.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/RtlString.h"

namespace os {
using rtl::String;

// The system's name ("Linux") and its kernel release ("6.1.0-18-amd64").
String SystemName();
String SystemRelease();

struct TMemoryStatus {
  uint64_t TotalBytes = 0;
  uint64_t AvailableBytes = 0;
  // The part in use, 0 to 100.
  int LoadPercent() const;
};
// The memory status of the machine; zeros when /proc/meminfo cannot be read.
TMemoryStatus MemoryStatus();
// Reads "MemTotal:" and "MemAvailable:" (kB) of /proc/meminfo text; false when either is missing.
bool ParseMemInfo(std::string_view text, TMemoryStatus& status);

struct TProcessorInfo {
  int Family = 0;
  int Stepping = 0;
};
TProcessorInfo ProcessorInfo();
// Reads the first "cpu family" and "stepping" of /proc/cpuinfo text; false when missing.
bool ParseCpuInfo(std::string_view text, TProcessorInfo& info);

// The processor's counter speed in MHz, measured over half a second at normal priority (the
// cycle counter where there is one, else the kernel's figure).
double ProcessorSpeedMHz();

}  // namespace os
