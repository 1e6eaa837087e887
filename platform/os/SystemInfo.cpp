// SystemInfo: system values read from the kernel.
#include "platform/os/SystemInfo.h"

#include <sys/utsname.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace os {
namespace {

// A file that cannot be opened gives the empty text, in which the parsers below find no field.
// Reading to the end matters because files under /proc report a size of 0.
std::string ReadText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value after "key" and its colon on a line that starts with key; false when absent.
bool FieldOf(std::string_view text, std::string_view key, std::string& value) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Moved on before the tests below, so each continue goes to the next line.
    at = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    const size_t colon = line.find(':', key.size());
    // Only blanks may stand between key and colon: "cpu MHz\t\t: 2400" matches "cpu MHz", but
    // "model name : x" does not match "model".
    if (colon == std::string_view::npos || line.find_first_not_of(" \t", key.size()) != colon) continue;
    value = std::string(line.substr(colon + 1));
    return true;
  }
  return false;
}

bool NumberOf(std::string_view text, std::string_view key, uint64_t& number) {
  std::string value;
  if (!FieldOf(text, key, value)) return false;
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos || value[first] < '0' || value[first] > '9') return false;
  number = 0;
  // Stops at the first character that is no digit, so " 16384 kB" gives 16384.
  for (size_t i = first; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    // Leaves room for the multiplication and any next digit. The last few values below UINT64_MAX
    // are refused as well. After a refusal, number holds only a part.
    if (number > (UINT64_MAX - 9) / 10) return false;
    number = number * 10 + static_cast<uint64_t>(value[i] - '0');
  }
  return true;
}

}  // namespace

String SystemName() {
  utsname name{};
  return uname(&name) == 0 ? rtl::FromUtf8(name.sysname) : String(u"Linux");
}

String SystemRelease() {
  utsname name{};
  return uname(&name) == 0 ? rtl::FromUtf8(name.release) : String();
}

int TMemoryStatus::LoadPercent() const {
  // Avoids a division by zero and an unsigned subtraction that would wrap.
  if (TotalBytes == 0 || AvailableBytes > TotalBytes) return 0;
  // Multiplying first keeps the fraction: 16 total and 4 available give 12 * 100 / 16 = 75.
  return static_cast<int>((TotalBytes - AvailableBytes) * 100 / TotalBytes);
}

bool ParseMemInfo(std::string_view text, TMemoryStatus& status) {
  uint64_t total = 0, available = 0;
  // Both values go to locals first, so a failure leaves status as it was; MemoryStatus relies on
  // this for its zeros.
  if (!NumberOf(text, "MemTotal", total) || !NumberOf(text, "MemAvailable", available)) return false;
  if (total > UINT64_MAX / 1024 || available > UINT64_MAX / 1024) return false;
  status.TotalBytes = total * 1024;
  status.AvailableBytes = available * 1024;
  return true;
}

TMemoryStatus MemoryStatus() {
  TMemoryStatus status;
  ParseMemInfo(ReadText("/proc/meminfo"), status);
  return status;
}

bool ParseCpuInfo(std::string_view text, TProcessorInfo& info) {
  uint64_t family = 0, stepping = 0;
  if (!NumberOf(text, "cpu family", family) || !NumberOf(text, "stepping", stepping)) return false;
  // Capped before the cast, since a 64-bit value need not fit an int.
  info.Family = static_cast<int>(std::min<uint64_t>(family, INT32_MAX));
  info.Stepping = static_cast<int>(std::min<uint64_t>(stepping, INT32_MAX));
  return true;
}

TProcessorInfo ProcessorInfo() {
  TProcessorInfo info;
  ParseCpuInfo(ReadText("/proc/cpuinfo"), info);
  return info;
}

double ProcessorSpeedMHz() {
#if defined(__x86_64__) || defined(__i386__)
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const uint64_t first = __rdtsc();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t second = __rdtsc();
  // Ticks per microsecond are MHz, and 500 ms are 500000 microseconds: 1,200,000,000 ticks give
  // 2400. The two sleeps block the caller for at least 510 ms.
  return static_cast<double>(second - first) / 500000.0;
#else
  std::string value;
  return FieldOf(ReadText("/proc/cpuinfo"), "cpu MHz", value) ? std::stod(value) : 0.0;
#endif
}

}  // namespace os
