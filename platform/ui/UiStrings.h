// UiStrings: TStrings, the item list of a list control (combo box, list box, radio group).
// A thin view over an rtl::TStringList that tells its control after every change, so the
// control can keep its selection valid and tell its peer.
#pragma once
#include <functional>

#include "platform/runtime/StringList.h"

namespace ui {

using rtl::String;

class TStrings {
 public:
  explicit TStrings(std::function<void()> changed) : FChanged(std::move(changed)) {}
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;

  int Count() const { return FList.Count(); }
  const String& Strings(int index) const { return FList.Strings(index); }
  const String& operator[](int index) const { return FList.Strings(index); }
  intptr_t Objects(int index) const { return FList.Objects(index); }
  int IndexOf(std::u16string_view s) const { return FList.IndexOf(s); }
  String Text() const { return FList.Text(); }
  String CommaText() const { return FList.CommaText(); }
  bool Sorted() const { return FList.Sorted(); }
  const rtl::TStringList& List() const { return FList; }

  int Add(const String& s) { return Done(FList.Add(s)); }
  int AddObject(const String& s, intptr_t object) { return Done(FList.AddObject(s, object)); }
  void Insert(int index, const String& s) { FList.Insert(index, s); Done(); }
  void Delete(int index) { FList.Delete(index); Done(); }
  void Clear() { FList.Clear(); Done(); }
  void SetStrings(int index, const String& s) { FList.SetStrings(index, s); Done(); }
  void SetText(std::u16string_view text) { FList.SetText(text); Done(); }
  void SetCommaText(std::u16string_view text) { FList.SetCommaText(text); Done(); }
  void Assign(const rtl::TStringList& other) { FList.Assign(other); Done(); }
  void SetSorted(bool sorted) { FList.SetSorted(sorted); Done(); }

 private:
  int Done(int result = 0) {
    if (FChanged) FChanged();
    return result;
  }
  rtl::TStringList FList;
  std::function<void()> FChanged;
};

}  // namespace ui
