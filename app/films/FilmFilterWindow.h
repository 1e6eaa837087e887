// FilmFilterWindow: TForm165, the filter window of the film table: five condition rows over the
// film fields; the filter it sets restricts every film window, list and report until it is
// switched off. The apply refreshes the count labels of the film table and record views.
#pragma once
#include "app/base/FilterDialog.h"

namespace films {

inline constexpr char16_t SFilmFilterCaption[] = u" Film adatok szűrése:";

// The 38 field captions of the film filter, in list order (the recorder's caption is spelt
// "Felveveő" here); the integer fields' values are written unquoted.
std::span<const appbase::TFilterField> FilmFilterFields();

class TForm165 : public appbase::TFilterDialog {
 public:
  explicit TForm165(rtl::TComponent* owner);
};

}  // namespace films
