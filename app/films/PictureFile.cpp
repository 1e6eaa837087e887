// PictureFile: BMP, TIFF and JPEG files into a film's picture frame.
#include "app/films/PictureFile.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/films/PictureFit.h"
#include "platform/runtime/Format.h"
#include "platform/ui/BmpCodec.h"

namespace films {

namespace {

// ---- TIFF ----

// The largest single allocation libtiff may make for one file (strips, tiles, tables): a
// damaged header must not make it reserve gigabytes.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t{256} << 20;

// libtiff's errors and warnings are kept (the last error's text), never printed.
int KeepTiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  if (user) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *static_cast<std::string*>(user) = text;
  }
  return 1;
}
int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TTiffOptions {
  TTiffOptions() : Options(TIFFOpenOptionsAlloc()) {
    TIFFOpenOptionsSetMaxSingleMemAlloc(Options, kTiffMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(Options, KeepTiffError, &LastError);
    TIFFOpenOptionsSetWarningHandlerExtR(Options, IgnoreTiffWarning, nullptr);
  }
  ~TTiffOptions() { TIFFOpenOptionsFree(Options); }
  TTiffOptions(const TTiffOptions&) = delete;
  TTiffOptions& operator=(const TTiffOptions&) = delete;
  TIFFOpenOptions* Options;
  std::string LastError;
};

struct TTiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// A TIFF held in memory, read through libtiff's client procedures.
struct TTiffMemory {
  const uint8_t* Data;
  toff_t Size;
  toff_t Pos = 0;
};
tmsize_t TiffMemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TTiffMemory*>(h);
  if (size <= 0 || m->Pos >= m->Size) return 0;
  const toff_t n = std::min<toff_t>(static_cast<toff_t>(size), m->Size - m->Pos);
  std::memcpy(buf, m->Data + m->Pos, n);
  m->Pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t TiffMemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffMemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TTiffMemory*>(h);
  toff_t base = whence == SEEK_CUR ? m->Pos : whence == SEEK_END ? m->Size : 0;
  const auto delta = static_cast<int64_t>(off);
  if (delta < 0 && static_cast<toff_t>(-delta) > base) return static_cast<toff_t>(-1);
  m->Pos = base + off;
  return m->Pos;
}
int TiffMemClose(thandle_t) { return 0; }
toff_t TiffMemSize(thandle_t h) { return static_cast<TTiffMemory*>(h)->Size; }
int TiffMemMap(thandle_t, void**, toff_t*) { return 0; }
void TiffMemUnmap(thandle_t, void*, toff_t) {}

// Steps 2 to 6 of the decoder on an open file.
ui::TBitmap DecodeOpenTiff(TTiffHandle tif) {
  uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  ui::TBitmap bitmap;
  try {
    if (width == 0 || height == 0 || uint64_t{width} * height > uint64_t(ui::kBmpMaxPixels))
      throw ui::EInvalidGraphic(u"");
    bitmap = ui::TBitmap(static_cast<int>(width), static_cast<int>(height), ui::pf32bit);
  } catch (const ui::EInvalidGraphic&) {
    throw ui::EInvalidGraphic(STiffBufferFailed);
  }
  // libtiff delivers the rows bottom first: its row i is the bitmap's row height - 1 - i.
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!TIFFReadRGBAImage(tif.get(), width, height, raster.data(), 0))
    throw ui::EInvalidGraphic(u"TIFF image is not valid");
  tif.reset();
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t* from = &raster[size_t{i} * width];
    uint8_t* to = bitmap.ScanLine(static_cast<int>(height - 1 - i));
    for (uint32_t x = 0; x < width; ++x) {
      // libtiff packs red lowest, then green, blue, alpha; the bitmap wants blue lowest.
      const uint32_t w = from[x];
      const uint32_t swapped = (w & 0xFF00FF00u) | (w & 0xFFu) << 16 | (w >> 16 & 0xFFu);
      std::memcpy(to + size_t{x} * 4, &swapped, 4);  // the bitmap's bytes are little-endian words
    }
  }
  return bitmap;
}

// ---- JPEG ----

struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Text[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  info->err->format_message(info, error->Text);
  std::longjmp(error->Jump, 1);
}

// A warning (damaged data, a file that ends early) counts as an error: libjpeg would go on and
// paint the rest of the picture grey.
void JpegEmitMessage(j_common_ptr info, int level) {
  if (level < 0) JpegErrorExit(info);
}

// The decoder proper; C++ objects it fills live in the caller, so a long jump out of libjpeg
// leaves nothing undestroyed. Answers false with the error's text in `error.Text`.
bool DecodeJpegInto(const uint8_t* data, size_t size, TJpegError& error, jpeg_decompress_struct& info,
                    ui::TBitmap& bitmap, std::vector<uint8_t>& row) {
  if (setjmp(error.Jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > 65535 ||
      info.output_height > 65535 ||
      uint64_t{info.output_width} * info.output_height > uint64_t(ui::kBmpMaxPixels)) {
    std::snprintf(error.Text, sizeof error.Text, "the picture is too large");
    return false;
  }
  jpeg_start_decompress(&info);
  bitmap.SetSize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  row.resize(size_t{info.output_width} * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    const int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* to = bitmap.ScanLine(y);
    for (size_t x = 0; x < info.output_width; ++x) {
      to[3 * x] = row[3 * x + 2];
      to[3 * x + 1] = row[3 * x + 1];
      to[3 * x + 2] = row[3 * x];
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

std::vector<uint8_t> ReadWholeFile(const String& fileName) {
  rtl::TFileStream stream(fileName, rtl::fmOpenRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

ui::TBitmap DecodeTiff(const String& fileName) {
  TTiffOptions options;
  TTiffHandle tif(TIFFOpenExt(rtl::ToUtf8(fileName).c_str(), "r", options.Options));
  if (!tif) throw ui::EInvalidGraphic(rtl::Format(STiffOpenFailed, {fileName}));
  return DecodeOpenTiff(std::move(tif));
}

ui::TBitmap DecodeTiffBytes(const uint8_t* data, size_t size, const String& name) {
  TTiffOptions options;
  TTiffMemory memory{data, size};
  TTiffHandle tif(TIFFClientOpenExt(rtl::ToUtf8(name).c_str(), "rm", &memory, TiffMemRead, TiffMemWrite,
                                    TiffMemSeek, TiffMemClose, TiffMemSize, TiffMemMap, TiffMemUnmap,
                                    options.Options));
  if (!tif) throw ui::EInvalidGraphic(rtl::Format(STiffOpenFailed, {name}));
  return DecodeOpenTiff(std::move(tif));
}

ui::TBitmap DecodeJpegBytes(const uint8_t* data, size_t size) {
  ui::TBitmap bitmap;
  std::vector<uint8_t> row;
  TJpegError error{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegErrorExit;
  error.Manager.emit_message = JpegEmitMessage;
  const bool ok = DecodeJpegInto(data, size, error, info, bitmap, row);
  jpeg_destroy_decompress(&info);
  if (!ok) throw ui::EInvalidGraphic(u"JPEG image is not valid (" + rtl::FromUtf8(error.Text) + u")");
  return bitmap;
}

ui::TBitmap DecodeJpeg(const String& fileName) {
  const std::vector<uint8_t> bytes = ReadWholeFile(fileName);
  return DecodeJpegBytes(bytes.data(), bytes.size());
}

String UpperExtension(const String& fileName) {
  const size_t dot = fileName.rfind(u'.');
  const size_t slash = fileName.find_last_of(u"/\\");
  if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
  return rtl::UpperCase(fileName.substr(dot));
}

std::optional<ui::TBitmap> ReadFramePicture(const String& fileName) {
  const String ext = UpperExtension(fileName);
  ui::TBitmap picture;
  if (ext == u".BMP")
    picture.LoadFromFile(fileName);
  else if (ext == u".TIF")
    picture = DecodeTiff(fileName);
  else if (ext == u".JPG")
    picture = DecodeJpeg(fileName);
  else
    return std::nullopt;
  return FitWithin(picture, kFrameWidth, kFrameHeight);
}

bool LoadFramePicture(ui::TOpenPictureDialog& dialog, ui::TPicture& frame, const std::function<void()>& chosen) {
  dialog.FileName.clear();
  if (!dialog.Execute()) return false;
  if (chosen) chosen();
  std::optional<ui::TBitmap> picture = ReadFramePicture(dialog.FileName);
  if (!picture) return false;
  frame.Assign(&*picture);
  return true;
}

void SetUpPictureDialog(ui::TOpenPictureDialog& dialog) {
  dialog.Filter = SPictureFilter;
  dialog.FilterIndex = 1;
}

}  // namespace films
