/*
 * Keeps the list of fuzz targets, turns raw input bytes into numbers, lines and text, and looks
 * after the scratch files targets work on. Number reads advance one shared position and yield
 * zeros past the end, so short input still gives values. A broken property ends in PropertyFailed,
 * which aborts or throws depending on one process-wide flag.
 */
#include "fuzz/FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dozfuzz {

namespace {

// The list is built on the first call, so a registration made during another file's static
// initialization finds it constructed.
std::vector<TFuzzTarget>& Targets() {
  static std::vector<TFuzzTarget> targets;
  return targets;
}

bool GAbortOnFailure = false;

}  // namespace

bool RegisterFuzzTarget(const char* Name, TFuzzFunction Function) {
  for (const TFuzzTarget& target : Targets())
    if (target.Name == Name) {
      std::fprintf(stderr, "fuzz target %s registered twice\n", Name);
      std::abort();
    }
  Targets().push_back({Name, Function});
  return true;
}

const std::vector<TFuzzTarget>& FuzzTargets() { return Targets(); }

void SetAbortOnFailure(bool Value) { GAbortOnFailure = Value; }

// Does not return: the abort lets the fuzzer record a crash, while the exception leaves the
// process running for a caller that catches it.
void PropertyFailed(const std::string& What) {
  if (GAbortOnFailure) {
    std::fprintf(stderr, "property failed: %s\n", What.c_str());
    std::abort();
  }
  throw EFuzzPropertyFailed(What);
}

// ---- TFuzzInput ----

uint8_t TFuzzInput::Byte() { return Empty() ? 0 : FData[FPos++]; }

uint16_t TFuzzInput::U16() {
  // The low byte is read in its own statement because the operands of | have no fixed order. Bytes
  // 34 12 give 0x1234; a lone 34 gives 0x0034.
  const uint16_t low = Byte();
  return static_cast<uint16_t>(low | (Byte() << 8));
}

uint32_t TFuzzInput::U32() {
  const uint32_t low = U16();
  return low | (static_cast<uint32_t>(U16()) << 16);
}

uint64_t TFuzzInput::U64() {
  const uint64_t low = U32();
  return low | (static_cast<uint64_t>(U32()) << 32);
}

double TFuzzInput::Double() {
  const uint64_t bits = U64();
  // Every bit pattern can come out, NaN and infinities included.
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string_view TFuzzInput::Bytes(size_t Count) {
  // The result is a view into the input, cut to what is left, and must not outlive that data.
  if (Count > Remaining()) Count = Remaining();
  std::string_view bytes(reinterpret_cast<const char*>(FData) + FPos, Count);
  FPos += Count;
  return bytes;
}

std::string_view TFuzzInput::Line() {
  const std::string_view rest(reinterpret_cast<const char*>(FData) + FPos, Remaining());
  const size_t end = rest.find('\n');
  if (end == std::string_view::npos) return Rest();
  // The newline is consumed but not returned.
  FPos += end + 1;
  return rest.substr(0, end);
}

// Decodes UTF-8 into UTF-16 without ever failing: a byte that starts no accepted sequence becomes
// the code unit of the same value, and decoding resumes at the next byte. C3 A9 gives U+00E9, a
// lone C3 gives U+00C3. ED A0 80 passes as the lone surrogate D800, so unpaired surrogates can
// reach the targets.
rtl::String TextFromBytes(std::string_view Bytes) {
  rtl::String text;
  text.reserve(Bytes.size());
  size_t i = 0;
  auto cont = [&](size_t k) {
    return i + k < Bytes.size() && (static_cast<uint8_t>(Bytes[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(Bytes[i + k])); };
  while (i < Bytes.size()) {
    const uint32_t b = at(0);
    if (b >= 0xC2 && b <= 0xDF && cont(1)) {
      text.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (at(1) & 0x3F)));
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2) && (b != 0xE0 || at(1) >= 0xA0)) {
      text.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F)));
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const uint32_t c = ((b & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) |
                         (at(3) & 0x3F);
      // Refuses overlong forms (F0 80 ..) and values above 10FFFF (F4 90 ..), which the lead byte
      // test lets in.
      if (c >= 0x10000 && c <= 0x10FFFF) {
        // U+1F600 leaves F600 after the subtraction, giving the pair D83D DE00.
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(b));
        i += 1;
        continue;
      }
      i += 4;
    } else {
      text.push_back(static_cast<char16_t>(b));
      i += 1;
    }
  }
  return text;
}

// ---- files ----

namespace {

struct TScratch {
  std::string Path;
  TScratch() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/dozfuzzXXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be writable.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("dozfuzz: no scratch directory");
      std::abort();
    }
    Path = pattern;
  }
  // Runs at normal exit only; after an abort the directory stays behind.
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

}  // namespace

const std::string& ScratchDirectory() {
  static TScratch scratch;
  return scratch.Path;
}

void WriteScratchFile(const std::string& Name, std::string_view Bytes) {
  std::ofstream out(ScratchDirectory() + "/" + Name, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!out) PropertyFailed("cannot write the scratch file " + Name);
}

std::string ReadScratchFile(const std::string& Name) {
  std::ifstream in(ScratchDirectory() + "/" + Name, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void RemoveScratchFile(const std::string& Name) {
  std::error_code ignored;
  std::filesystem::remove(ScratchDirectory() + "/" + Name, ignored);
}

void ClearScratchDirectory() {
  std::error_code ignored;
  // Only the entries go; the directory itself must stay, since its path is made once per process.
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDirectory(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace dozfuzz
