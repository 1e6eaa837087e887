// PictureFile: BMP, TIFF and JPEG files into a film's picture frame.
#include "app/films/PictureFile.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/films/PictureFit.h"
#include "platform/runtime/Format.h"
#include "platform/ui/BmpCodec.h"

namespace films {

namespace {

// Refuses a picture beyond the largest a film's picture is made from, before anything is
// allocated for it.
void CheckPictureSize(int64_t width, int64_t height) {
  if (width > kPictureMaxSide || height > kPictureMaxSide || width * height > kPictureMaxPixels)
    throw ui::EInvalidGraphic(rtl::Format(SPictureTooLarge, {width, height}));
}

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

// Whether this reader takes a compression: those whose output it can bound by the stored bytes.
bool TakenCompression(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZW:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_JPEG: return true;
    default: return false;
  }
}

// The most bytes `stored` bytes of one strip or tile can decode to under a taken compression,
// for rows of `rowBytes` decoded bytes (saturating). It lets a strip's stored bytes be weighed
// against the pixels the strip must supply before anything is allocated.
uint64_t MostDecodedBytes(uint16_t compression, uint64_t stored, uint64_t rowBytes) {
  auto times = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
  switch (compression) {
    case COMPRESSION_PACKBITS: return times(stored, 64);  // two bytes repeat one byte 128 times
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return times(stored, 1032);  // deflate's own limit
    case COMPRESSION_LZW: {
      // A strip starts with an empty table; the k-th code (9 bits at least) stands for at most k
      // bytes, and for at most 4096 once the table is full.
      constexpr uint64_t kLongest = 4096;
      const uint64_t codes = times(stored, 8) / 9 + 1;
      if (codes <= kLongest) return codes * (codes + 1) / 2;
      return kLongest * (kLongest + 1) / 2 + times(codes - kLongest, kLongest);
    }
    // A bilevel row costs at least one bit (a two-dimensional row that repeats the one above),
    // so a stored byte gives at most eight rows: the bound follows the row, not a constant.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return times(times(stored, 8), std::max<uint64_t>(rowBytes, 1));
    // Every 8 x 8 block of a sample costs at least a bit: eight blocks a byte, 64 samples of at
    // most two bytes a block.
    case COMPRESSION_JPEG: return times(stored, 8 * 64 * 2);
    default: return stored;  // none
  }
}

// Refuses a file of a compression this reader does not take, and one whose strips or tiles
// cannot supply the pixels they declare: each one's bytes that lie in the file must be able to
// decode to its decoded size.
void CheckStripsHoldThePicture(TIFF* tif, uint32_t height) {
  const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TakenCompression(compression)) throw ui::EInvalidGraphic(STiffUnsupported);
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint32_t rowsPerStrip = height;
  if (!tiled) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
  }
  const uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
  const uint64_t rowBytes = tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
  if (count == 0) throw ui::EInvalidGraphic(STiffNotValid);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i);
    const uint64_t stored = TIFFGetStrileByteCount(tif, i);
    const uint64_t present = offset >= fileSize ? 0 : std::min(stored, fileSize - offset);
    uint64_t needed = 0;
    if (tiled) {
      needed = TIFFTileSize64(tif);
    } else {
      const uint32_t first = (i % stripsPerPlane) * rowsPerStrip;
      needed = TIFFVStripSize64(tif, std::min(rowsPerStrip, height - first));
    }
    if (needed == 0 || present == 0 || MostDecodedBytes(compression, present, rowBytes) < needed)
      throw ui::EInvalidGraphic(STiffNotValid);
  }
}

// Steps 2 to 6 of the decoder on an open file.
ui::TBitmap DecodeOpenTiff(TTiffHandle tif) {
  uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) throw ui::EInvalidGraphic(STiffBufferFailed);
  CheckPictureSize(width, height);
  CheckStripsHoldThePicture(tif.get(), height);
  ui::TBitmap bitmap;
  try {
    bitmap = ui::TBitmap(static_cast<int>(width), static_cast<int>(height), ui::pf32bit);
  } catch (const ui::EInvalidGraphic&) {
    throw ui::EInvalidGraphic(STiffBufferFailed);
  }
  // The rows go straight into the bitmap's memory, top row first (the bitmap's rows are
  // top-down and packed: 4 bytes a pixel).
  uint8_t* pixels = bitmap.ScanLine(0);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, reinterpret_cast<uint32_t*>(pixels),
                                 ORIENTATION_TOPLEFT, 0))
    throw ui::EInvalidGraphic(STiffNotValid);
  tif.reset();
  // libtiff packs red lowest, then green, blue, alpha; the bitmap wants blue lowest. The words
  // are the bitmap's little-endian bytes.
  for (uint8_t *at = pixels, *end = pixels + size_t{width} * height * 4; at != end; at += 4) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    w = (w & 0xFF00FF00u) | (w & 0xFFu) << 16 | (w >> 16 & 0xFFu);
    std::memcpy(at, &w, 4);
  }
  return bitmap;
}

// ---- JPEG ----

struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Text[JMSG_LENGTH_MAX];
};

// What a person is told of libjpeg's error: its message number in the program's words.
const char* JpegReason(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EOF: return "az állomány a kép vége előtt véget ér";
    case JERR_INPUT_EMPTY: return "az állomány üres";
    case JERR_NO_SOI: return "az állomány nem JPEG kép";
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL: return "a kép kódolása nem támogatott";
    case JERR_IMAGE_TOO_BIG:
    case JERR_EMPTY_IMAGE: return "a kép mérete hibás";
    default: return "a képadatok sérültek";
  }
}

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  std::snprintf(error->Text, sizeof error->Text, "%s", JpegReason(info->err->msg_code));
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
                    ui::TBitmap& bitmap, std::vector<uint8_t>& row, bool& tooLarge) {
  if (setjmp(error.Jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  if (info.output_width == 0 || info.output_height == 0) {
    std::snprintf(error.Text, sizeof error.Text, "a képnek nincs képpontja");
    return false;
  }
  if (info.output_width > kPictureMaxSide || info.output_height > kPictureMaxSide ||
      uint64_t{info.output_width} * info.output_height > uint64_t(kPictureMaxPixels)) {
    tooLarge = true;
    return false;
  }
  // Every 8 x 8 block of the picture costs its scans at least a bit, so a file cannot hold more
  // blocks than it has bits; one that declares more ends early and is refused before the
  // picture is allocated.
  const uint64_t blocks = (uint64_t{info.output_width} + 7) / 8 * ((uint64_t{info.output_height} + 7) / 8);
  if (blocks > uint64_t{size} * 8) {
    std::snprintf(error.Text, sizeof error.Text, "az állomány túl rövid %u x %u képponthoz",
                  static_cast<unsigned>(info.output_width), static_cast<unsigned>(info.output_height));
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
  bool tooLarge = false;
  const bool ok = DecodeJpegInto(data, size, error, info, bitmap, row, tooLarge);
  const uint64_t width = info.output_width, height = info.output_height;
  jpeg_destroy_decompress(&info);
  if (tooLarge) CheckPictureSize(static_cast<int64_t>(width), static_cast<int64_t>(height));
  if (!ok) throw ui::EInvalidGraphic(rtl::Format(SJpegNotValid, {rtl::FromUtf8(error.Text)}));
  return bitmap;
}

ui::TBitmap DecodeJpeg(const String& fileName) {
  const std::vector<uint8_t> bytes = ReadWholeFile(fileName);
  return DecodeJpegBytes(bytes.data(), bytes.size());
}

ui::TBitmap DecodeBmpBytes(const uint8_t* data, size_t size) {
  // The declared size, from the info header (a 12-byte core header keeps 16-bit sides).
  if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
    auto le = [&](size_t at, int bytes) {
      uint32_t v = 0;
      for (int i = bytes - 1; i >= 0; --i) v = v << 8 | data[at + static_cast<size_t>(i)];
      return v;
    };
    const bool core = le(14, 4) == 12;
    // Each side is widened on its own: a top-down bitmap's negative height must not pass through
    // an unsigned type on its way to its absolute value.
    const int64_t width = core ? int64_t{le(18, 2)} : int64_t{static_cast<int32_t>(le(18, 4))};
    const int64_t height = core ? int64_t{le(20, 2)} : int64_t{static_cast<int32_t>(le(22, 4))};
    CheckPictureSize(std::abs(width), std::abs(height));
  }
  ui::TBitmap bitmap;
  ui::ReadBmpBytes(data, size, bitmap);
  return bitmap;
}

ui::TBitmap DecodeBmp(const String& fileName) {
  const std::vector<uint8_t> bytes = ReadWholeFile(fileName);
  return DecodeBmpBytes(bytes.data(), bytes.size());
}

ui::TBitmap DecodeTiffShown(const String& fileName) {
  try {
    return DecodeTiff(fileName);
  } catch (const ui::EInvalidGraphic& e) {
    // The decoder's own two texts are its interface; a person is told in the program's words.
    if (e.Message() == rtl::Format(STiffOpenFailed, {fileName}))
      throw ui::EInvalidGraphic(rtl::Format(STiffOpenFailedShown, {fileName}));
    if (e.Message() == STiffBufferFailed) throw ui::EInvalidGraphic(STiffBufferFailedShown);
    throw;
  }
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
    picture = DecodeBmp(fileName);
  else if (ext == u".TIF")
    picture = DecodeTiffShown(fileName);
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
