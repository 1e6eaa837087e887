// PictureFile: a film's picture taken from a file. Bitmaps are read by the platform's own BMP
// reader, TIFF files through libtiff's RGBA reader into a 32-bit bitmap, JPEG files through
// libjpeg into a 24-bit bitmap; the format is chosen by the upper-cased extension ".BMP",
// ".TIF" or ".JPG" and nothing else. A picture larger than the frame is fitted into it
// (PictureFit). Used by the film add and modify windows through their picture frames' pop-up
// item "Betöltés fájlból". A file that cannot be read raises an error of the system's
// hierarchy and changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Graphics.h"

namespace films {
using rtl::String;

// The open-picture dialog's filter (part of the interface); its first choice, JPEG, is selected.
inline constexpr char16_t SPictureFilter[] =
    u"JPEG állományok|*.jpg|TIFF állományok|*.tif|Bitmap állományok|*.bmp|"
    u"Minden fotó állomány|*.jpg; *.tif; *.bmp|Minden állomány|*.*";
// Errors of the TIFF decoder (part of the interface); the first two are what a person is told
// in the program's words (the ...Shown texts) when a frame's picture is loaded.
inline constexpr char16_t STiffOpenFailed[] = u"Unable to open file '%s'";
inline constexpr char16_t STiffBufferFailed[] = u"Unable to create TBitmap buffer";
inline constexpr char16_t STiffOpenFailedShown[] = u"A(z) '%s' állomány nem nyitható meg TIFF képként !!!";
inline constexpr char16_t STiffBufferFailedShown[] = u"A TIFF kép mérete hibás, nem tölthető be !!!";
inline constexpr char16_t STiffNotValid[] = u"A TIFF kép hibás, nem tölthető be !!!";
inline constexpr char16_t STiffUnsupported[] = u"A TIFF kép tömörítési módja nem támogatott !!!";
// A JPEG that cannot be decoded, with the reason (part of the interface).
inline constexpr char16_t SJpegNotValid[] = u"A JPEG kép hibás, nem tölthető be (%s) !!!";
// The largest picture a file may hold: a film's picture is fitted into 166 x 170 pixels, and a
// larger file would cost seconds and hundreds of megabytes before that. The message (part of
// the interface) names the sides found.
inline constexpr int64_t kPictureMaxPixels = 50'000'000;
inline constexpr int64_t kPictureMaxSide = 65535;
inline constexpr char16_t SPictureTooLarge[] =
    u"A kép túl nagy (%d x %d képpont), legfeljebb 50 millió képpontos kép tölthető be !!!";

// ---- decoders ----
// Every decoder refuses a picture beyond kPictureMaxPixels or kPictureMaxSide with
// EInvalidGraphic SPictureTooLarge before it allocates the picture, and a file whose data
// cannot supply the pixels it declares before it decodes them, so its work and memory follow
// what the file holds.
// A TIFF file as a 32-bit bitmap (blue, green, red, alpha), upright. Raises EInvalidGraphic
// "Unable to open file '<name>'" when libtiff cannot open it, "Unable to create TBitmap buffer"
// when it declares no pixels, STiffUnsupported for a compression other than none, PackBits,
// Deflate, LZW, the CCITT bilevel ones and JPEG, and STiffNotValid when a strip or tile lies
// outside the file or has too few bytes for its pixels (uncompressed; at most 64, 1032 or 1024
// times its bytes under PackBits, Deflate or JPEG; under LZW at most k bytes for its k-th code of
// 9 bits and 4096 from the 4096th on; eight rows a byte under the bilevel ones), or when its
// pixels cannot be read. The bitmap is made once, where the pixels
// are decoded.
ui::TBitmap DecodeTiff(const String& fileName);
// DecodeTiff with the decoder's two English texts replaced by STiffOpenFailedShown and
// STiffBufferFailedShown: what the frame's loading raises.
ui::TBitmap DecodeTiffShown(const String& fileName);
// The same for a file held in memory (the fuzzing entry point); `name` goes into the messages.
ui::TBitmap DecodeTiffBytes(const uint8_t* data, size_t size, const String& name);
// A JPEG file as a 24-bit bitmap. Raises EInvalidGraphic SJpegNotValid with the reason (libjpeg's
// error number told in the program's words) for a damaged or truncated file (also for what libjpeg only warns about, which would
// paint grey over the missing part) and for pictures larger than a bitmap may be; the file
// stream's error when the file cannot be opened.
// A file that has fewer bits than the picture has 8 x 8 blocks is refused as not valid.
ui::TBitmap DecodeJpeg(const String& fileName);
ui::TBitmap DecodeJpegBytes(const uint8_t* data, size_t size);
// A BMP file through the platform's reader (which refuses a file shorter than its pixels).
ui::TBitmap DecodeBmp(const String& fileName);
ui::TBitmap DecodeBmpBytes(const uint8_t* data, size_t size);

// ---- loading ----
// The file's extension with its dot, upper-cased (".JPG"); empty when it has none.
String UpperExtension(const String& fileName);
// The picture of a ".BMP", ".TIF" or ".JPG" file as it goes into a film's picture frame:
// decoded, and fitted into the 166 x 170 frame when it exceeds it. Another extension (also
// ".JPEG" and ".TIFF") gives nothing. Raises what the decoders raise.
std::optional<ui::TBitmap> ReadFramePicture(const String& fileName);
// The pop-up item "Betöltés fájlból": runs `dialog` (its file name cleared first); when a file
// was chosen, calls `chosen` (the modify window starts editing there) and puts the picture into
// `frame`. Answers whether a picture was put there. An unreadable file raises and leaves
// `frame` as it was.
bool LoadFramePicture(ui::TOpenPictureDialog& dialog, ui::TPicture& frame,
                      const std::function<void()>& chosen = {});
// Sets the dialog's filter to SPictureFilter with its first choice selected.
void SetUpPictureDialog(ui::TOpenPictureDialog& dialog);

}  // namespace films
