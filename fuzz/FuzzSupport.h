// FuzzSupport: what the fuzz targets share — registration of a target under its name, a reader
// that takes typed parts from the fuzzer's bytes, property checks, and a scratch directory for the
// targets that read files.
//
// A target is one function over a byte buffer. It must accept any bytes: an error the code under
// test reports in its documented way (an exception of the system's hierarchy, an error result) is
// an answer, not a failure. A failure is a crash, a sanitizer report, an exception of another
// kind, a hang, or a broken property (a round trip that does not give back its input, a compare
// that is no order, a walk that does not end), reported through Require.
//
// With DOZ_FUZZ (clang), every target is its own libFuzzer executable; in the ordinary test build
// the replay test runs every target over each file of fuzz/corpus/<target>/ and
// fuzz/regressions/<target>/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/RtlString.h"

namespace dozfuzz {

using TFuzzFunction = void (*)(const uint8_t* Data, size_t Size);

struct TFuzzTarget {
  std::string Name;
  TFuzzFunction Function;
};

// ---- registration ----
// Adds a target; answers true so that it can initialise a static. Names are unique.
bool RegisterFuzzTarget(const char* Name, TFuzzFunction Function);
// Every target of this executable, in order of registration.
const std::vector<TFuzzTarget>& FuzzTargets();

// Defines and registers the target `Name`: DOZ_FUZZ_TARGET(date_text) { ... Data, Size ... }
#define DOZ_FUZZ_TARGET(Name)                                                     \
  static void DozFuzz_##Name(const uint8_t* Data, size_t Size);                   \
  [[maybe_unused]] static const bool DozFuzzRegistered_##Name =                   \
      ::dozfuzz::RegisterFuzzTarget(#Name, &DozFuzz_##Name);                      \
  static void DozFuzz_##Name(const uint8_t* Data, size_t Size)

// ---- properties ----
// A broken property. Under libFuzzer a broken property aborts (so the input is kept as a crash);
// in the replay test it raises this, which the test reports with the input's name.
class EFuzzPropertyFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
// Chooses between abort (libFuzzer) and EFuzzPropertyFailed (replay; the default).
void SetAbortOnFailure(bool Value);
[[noreturn]] void PropertyFailed(const std::string& What);
inline void Require(bool Condition, const char* What) {
  if (!Condition) PropertyFailed(What);
}

// Bytes as UTF-16 text: UTF-8 sequences (also encoded surrogates, so that lone surrogates can
// appear) give their code units; any other byte gives the character of its own number.
rtl::String TextFromBytes(std::string_view Bytes);

// ---- reading the input ----
// Takes parts from the front of the input; past the end every part is zero or empty, so a target
// never needs to check the length itself.
class TFuzzInput {
 public:
  TFuzzInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  bool Empty() const { return FPos >= FSize; }
  size_t Remaining() const { return Empty() ? 0 : FSize - FPos; }
  uint8_t Byte();
  bool Bool() { return (Byte() & 1) != 0; }
  uint16_t U16();  // little-endian
  uint32_t U32();
  uint64_t U64();
  // A value in [0, Count) (0 for Count 0).
  uint32_t Below(uint32_t Count) { return Count == 0 ? 0 : U32() % Count; }
  // Eight raw bytes as a double (any bit pattern: NaN, infinities, subnormals).
  double Double();
  // Up to Count bytes.
  std::string_view Bytes(size_t Count);
  std::string_view Rest() { return Bytes(Remaining()); }
  // The bytes up to the next '\n' (which is consumed), or the rest.
  std::string_view Line();
  // As Line / Rest, read as UTF-8 text (see TextFromBytes).
  rtl::String TextLine() { return TextFromBytes(Line()); }
  rtl::String RestText() { return TextFromBytes(Rest()); }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// ---- files ----
// A directory of this process for the files a target writes (in /dev/shm when there is one).
// Created on first use; removed at exit.
const std::string& ScratchDirectory();
// Writes Bytes as the file Name of the scratch directory (replacing it) / reads it whole.
void WriteScratchFile(const std::string& Name, std::string_view Bytes);
std::string ReadScratchFile(const std::string& Name);
// Removes the file Name of the scratch directory, if there is one.
void RemoveScratchFile(const std::string& Name);
// Removes every file of the scratch directory.
void ClearScratchDirectory();

}  // namespace dozfuzz
