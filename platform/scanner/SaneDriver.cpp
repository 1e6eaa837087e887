// SaneDriver: the scanner interface over SANE. Start runs sane_init (after sane_exit of an
// earlier start) and lists sane_get_devices; an acquisition asks for colour where the device
// offers it, then reads every frame (gray, RGB or the three passes of red, green and blue; 1, 8
// or 16 bits a sample) into a 24-bit bitmap. A device picture larger than a bitmap may be is
// refused before it is read into memory.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/scanner/Scanner.h"
#include "platform/ui/BmpCodec.h"

namespace scanner {
namespace {

String Text(const char* s) { return rtl::FromUtf8(s ? s : ""); }

TScanResult Failure(SANE_Status status) {
  TScanResult r;
  r.Status = static_cast<int>(status);
  r.Error = Text(sane_strstatus(status));
  return r;
}

// One frame's samples as 0..255, MSB-first bits for depth 1.
int Sample(const uint8_t* line, int depth, int i) {
  switch (depth) {
    case 1: return (line[i / 8] >> (7 - i % 8) & 1) ? 255 : 0;
    case 8: return line[i];
    default: {
      uint16_t v;
      std::memcpy(&v, line + 2 * i, 2);  // host byte order, as SANE sends 16-bit samples
      return v >> 8;
    }
  }
}

class TSaneDriver : public TScanDriver {
 public:
  ~TSaneDriver() override {
    Close();
    if (FStarted) sane_exit();
  }

  bool Start() override {
    Close();
    if (FStarted) sane_exit();
    FStarted = false;
    FDevices.clear();
    FNames.clear();
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return false;
    FStarted = true;
    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD) return false;
    for (; list && *list; ++list) {
      const SANE_Device& d = **list;
      FDevices.push_back(d.name ? d.name : "");
      std::string product = d.vendor ? d.vendor : "";
      if (d.model && *d.model) product += (product.empty() ? "" : " ") + std::string(d.model);
      FNames.push_back(Text(product.c_str()));
    }
    return true;
  }

  std::vector<String> ProductNames() const override { return FNames; }

  int Open(int index) override {
    Close();
    if (!FStarted || index < 0 || index >= static_cast<int>(FDevices.size())) return SANE_STATUS_INVAL;
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(FDevices[static_cast<size_t>(index)].c_str(), &handle);
    if (status != SANE_STATUS_GOOD) return status;
    FHandle = handle;
    return SANE_STATUS_GOOD;
  }

  void Close() override {
    if (FHandle) sane_close(FHandle);
    FHandle = nullptr;
  }

  TScanResult Acquire() override {
    if (!FHandle) return Failure(SANE_STATUS_INVAL);
    PreferColour();
    const int threads = ProcessThreadCount();
    TScanResult result = ReadFrames();
    // The backend's reader has ended (or waits in a write) before the cancel stops it.
    WaitForBackendThreads(threads);
    sane_cancel(FHandle);  // ends the scan, also after the last frame
    return result;
  }

 private:
  // Selects the "Color" scan mode when the device lists it; otherwise its mode stays.
  void PreferColour() {
    SANE_Int count = 0;
    if (sane_control_option(FHandle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return;
    for (SANE_Int i = 1; i < count; ++i) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(FHandle, i);
      if (!d || !d->name || std::strcmp(d->name, SANE_NAME_SCAN_MODE) != 0) continue;
      if (d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap) ||
          d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return;
      for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
        if (std::strcmp(*s, SANE_VALUE_SCAN_MODE_COLOR) == 0) {
          std::vector<char> value(static_cast<size_t>(std::max<SANE_Int>(d->size, 8)), 0);
          std::strcpy(value.data(), SANE_VALUE_SCAN_MODE_COLOR);
          SANE_Int info = 0;
          sane_control_option(FHandle, i, SANE_ACTION_SET_VALUE, value.data(), &info);
          return;
        }
      return;
    }
  }

  TScanResult ReadFrames() {
    std::unique_ptr<ui::TBitmap> picture;
    const int threads = ProcessThreadCount();
    for (;;) {
      SANE_Status status = sane_start(FHandle);
      if (status != SANE_STATUS_GOOD) return Failure(status);
      SANE_Parameters p;
      status = sane_get_parameters(FHandle, &p);
      if (status != SANE_STATUS_GOOD) return Failure(status);
      const bool rgb = p.format == SANE_FRAME_RGB;
      const bool known = p.format == SANE_FRAME_GRAY || rgb || p.format == SANE_FRAME_RED ||
                         p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
      if (!known || (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.pixels_per_line <= 0)
        return Failure(SANE_STATUS_UNSUPPORTED);
      const int64_t samples = int64_t{p.pixels_per_line} * (rgb ? 3 : 1);
      const int64_t needed = p.depth == 1 ? (samples + 7) / 8 : samples * (p.depth / 8);
      if (p.bytes_per_line < needed) return Failure(SANE_STATUS_UNSUPPORTED);  // never read past a line
      if (p.pixels_per_line > 65535 || (p.lines > 0 && int64_t{p.pixels_per_line} * p.lines > ui::kBmpMaxPixels))
        return PictureTooLarge(p.pixels_per_line, p.lines);
      // Devices that do not know their length (-1 lines) are read until the end, up to the
      // lines a bitmap of that width may hold.
      const int64_t maxLines = p.lines > 0 ? p.lines : ui::kBmpMaxPixels / p.pixels_per_line;
      const int64_t maxBytes = maxLines * p.bytes_per_line;
      std::vector<uint8_t> data;
      if (p.lines > 0) data.reserve(static_cast<size_t>(maxBytes));
      std::vector<SANE_Byte> chunk(65536);
      for (;;) {
        SANE_Int got = 0;
        status = sane_read(FHandle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &got);
        if (status == SANE_STATUS_EOF) break;
        if (status != SANE_STATUS_GOOD) return Failure(status);
        data.insert(data.end(), chunk.begin(), chunk.begin() + std::clamp<SANE_Int>(got, 0, SANE_Int(chunk.size())));
        if (static_cast<int64_t>(data.size()) > maxBytes) {
          if (p.lines > 0) {
            data.resize(static_cast<size_t>(maxBytes));  // a device sending more than it said
          } else {
            return PictureTooLarge(p.pixels_per_line, static_cast<int64_t>(data.size()) / p.bytes_per_line);
          }
        }
      }
      const int lines = static_cast<int>(static_cast<int64_t>(data.size()) / p.bytes_per_line);
      if (!picture) {
        picture = std::make_unique<ui::TBitmap>(p.pixels_per_line, lines);
        if (!rgb && p.format != SANE_FRAME_GRAY)  // the passes of a three-pass scan start black
          for (int y = 0; y < lines; ++y) std::fill_n(picture->ScanLine(y), picture->Width() * 3, 0);
      }
      Store(p, data, std::min(lines, picture->Height()), std::min(p.pixels_per_line, picture->Width()), *picture);
      // The frame was read to its end: its reader goes before the next start or the cancel.
      WaitForBackendThreads(threads);
      if (p.last_frame) break;
    }
    TScanResult result;
    result.Picture = std::move(picture);
    return result;
  }

  static void Store(const SANE_Parameters& p, const std::vector<uint8_t>& data, int lines, int width,
                    ui::TBitmap& picture) {
    for (int y = 0; y < lines; ++y) {
      const uint8_t* line = data.data() + static_cast<size_t>(y) * static_cast<size_t>(p.bytes_per_line);
      uint8_t* out = picture.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        uint8_t* px = out + x * 3;
        switch (p.format) {
          case SANE_FRAME_GRAY: {
            int v = Sample(line, p.depth, x);
            if (p.depth == 1) v = 255 - v;  // line art: a set bit is black
            std::fill_n(px, 3, static_cast<uint8_t>(v));
            break;
          }
          case SANE_FRAME_RGB:
            px[2] = static_cast<uint8_t>(Sample(line, p.depth, 3 * x));
            px[1] = static_cast<uint8_t>(Sample(line, p.depth, 3 * x + 1));
            px[0] = static_cast<uint8_t>(Sample(line, p.depth, 3 * x + 2));
            break;
          case SANE_FRAME_RED: px[2] = static_cast<uint8_t>(Sample(line, p.depth, x)); break;
          case SANE_FRAME_GREEN: px[1] = static_cast<uint8_t>(Sample(line, p.depth, x)); break;
          case SANE_FRAME_BLUE: px[0] = static_cast<uint8_t>(Sample(line, p.depth, x)); break;
          default: break;
        }
      }
    }
  }

  bool FStarted = false;
  SANE_Handle FHandle = nullptr;
  std::vector<std::string> FDevices;  // SANE device names, by list position
  std::vector<String> FNames;         // "vendor model"
};

}  // namespace

std::unique_ptr<TScanDriver> MakeSaneDriver() { return std::make_unique<TSaneDriver>(); }

int ProcessThreadCount() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return error ? 0 : count;
}

void WaitForBackendThreads(int Before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (Before > 0 && ProcessThreadCount() > Before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace scanner
