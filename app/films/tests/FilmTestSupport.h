// FilmTestSupport: films stored straight into the film table for the window tests, and a plain
// BMP picture of one colour. Test-only, header-only.
#pragma once
#include <map>

#include "app/base/DataModule.h"
#include "components/DozTable.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/Graphics.h"

namespace films::testing {
using rtl::String;
using TFilmValues = std::map<String, String>;

// A bitmap of `color`, `width` x `height`, as the BMP bytes the film table stores.
inline std::vector<uint8_t> ColorBmp(ui::TColor color, int width = 40, int height = 50) {
  ui::TBitmap picture(width, height);
  picture.Canvas().Brush.Color = color;
  picture.Canvas().FillRect(ui::Rect(0, 0, width, height));
  rtl::TMemoryStream stream;
  picture.SaveToStream(stream);
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(bytes, bytes + stream.Size());
}

// Appends a film: the prices and running time given or 1, every other field as given; `picture`
// (BMP bytes, or any bytes) goes into FOTO when not empty.
inline void AddFilm(const TFilmValues& values, const std::vector<uint8_t>& picture = {}) {
  components::TDozTable& films = *appbase::DataModule2->tbl_F_Data;
  films.Append();
  for (const char16_t* number : {u"JATEKI", u"BAR", u"AR", u"ERT"}) films.FieldByName(number)->SetAsInteger(1);
  for (const auto& [field, value] : values) films.FieldByName(field)->SetAsString(value);
  if (!picture.empty()) static_cast<data::TBlobField*>(films.FieldByName(u"FOTO"))->SetAsBytes(picture);
  films.Post();
}

}  // namespace films::testing
