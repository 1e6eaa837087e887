// StringList: TStringList.
#include "platform/runtime/StringList.h"

#include <algorithm>

#include "platform/runtime/Format.h"
#include "platform/runtime/Streams.h"

namespace rtl {

// ---- items ----

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Format(u"List index out of bounds (%d)", {index}));
}

void TStringList::InsertItem(int index, const String& s, intptr_t object) {
  // Checks neither the index nor the order: callers pass 0 to Count(), where Count() appends, and
  // in a sorted list the place Find gave.
  FItems.insert(FItems.begin() + index, Item{s, object});
}

int TStringList::Add(const String& s) {
  return AddObject(s, 0);
}

int TStringList::AddObject(const String& s, intptr_t object) {
  int index = Count();
  if (FSorted) {
    // Find sets index even when it fails, to the place that keeps the order. Duplicates are looked
    // for only in a sorted list; an unsorted one appends at Count().
    if (Find(s, index)) {
      // The item already there keeps its own object; the new one is dropped.
      if (FDuplicates == dupIgnore) return index;
      if (FDuplicates == dupError) throw EListError(u"String list does not allow duplicates");
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  // Adding to FItems while the loop below walks it could reallocate the vector and invalidate the
  // iterators, so a list added to itself goes through a copy.
  if (&other == this) {
    TStringList copy;
    copy.Assign(other);
    AddStrings(copy);
    return;
  }
  // Going through AddObject applies this list's own sorting and duplicate rules to each item.
  for (const Item& item : other.FItems) AddObject(item.Text, item.Object);
}

void TStringList::Assign(const TStringList& other) {
  // Clear would otherwise empty the source before it is read.
  if (&other == this) return;
  Clear();
  AddStrings(other);
}

void TStringList::Insert(int index, const String& s) {
  InsertObject(index, s, 0);
}

void TStringList::InsertObject(int index, const String& s, intptr_t object) {
  if (FSorted) throw EListError(u"Operation not allowed on sorted list");
  // Unlike CheckIndex this accepts Count(), which appends.
  if (index < 0 || index > Count())
    throw EListError(Format(u"List index out of bounds (%d)", {index}));
  InsertItem(index, s, object);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() {
  FItems.clear();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FItems[index1], FItems[index2]);
}

void TStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  // newIndex is the place in the finished list: moving 0 to 2 in A B C D removes A, then inserts
  // it at 2 of B C D, giving B C A D.
  Item item = std::move(FItems[curIndex]);
  FItems.erase(FItems.begin() + curIndex);
  FItems.insert(FItems.begin() + newIndex, std::move(item));
}

const String& TStringList::Strings(int index) const {
  CheckIndex(index);
  return FItems[index].Text;
}

void TStringList::SetStrings(int index, const String& s) {
  if (FSorted) throw EListError(u"Operation not allowed on sorted list");
  CheckIndex(index);
  FItems[index].Text = s;
}

intptr_t TStringList::Objects(int index) const {
  CheckIndex(index);
  return FItems[index].Object;
}

void TStringList::SetObjects(int index, intptr_t object) {
  CheckIndex(index);
  FItems[index].Object = object;
}

// ---- searching and sorting ----

int TStringList::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  // Sort, Find and the name lookup all compare through here; binary search works only while the
  // items are ordered by this same rule.
  return FCaseSensitive ? CompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::IndexOf(std::u16string_view s) const {
  if (FSorted) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[i].Text, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(intptr_t object) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].Object == object) return i;
  return -1;
}

bool TStringList::Find(std::u16string_view s, int& index) const {
  // First item not less than `s` (the first of equal ones).
  int lo = 0, hi = Count();
  // Items before lo are less than s, items from hi on are not. In a, c, c, e a search for c ends
  // at 1 and is found; a search for d ends at 3, the place to insert it.
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (CompareStrings(FItems[mid].Text, s) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  index = lo;
  // lo equals Count() when every item is less, so the bound is tested before the item is read.
  return lo < Count() && CompareStrings(FItems[lo].Text, s) == 0;
}

void TStringList::SetSorted(bool sorted) {
  // Sorts only when the flag turns on; turning it off leaves the items in their present order.
  if (sorted && !FSorted) Sort();
  FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  FCaseSensitive = caseSensitive;
  // The comparison rule has changed, so the old order may no longer suit the binary search in
  // Find.
  if (FSorted) Sort();
}

void TStringList::Sort() {
  // Stable, so items that compare equal keep their relative order.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.Text, b.Text) < 0;
  });
}

// ---- whole-list text ----

String TStringList::DelimitedText() const {
  // A list of one empty item is written as two quotes, so that it reads back as one item; other
  // empty items stay unquoted (they read back from the delimiters around them).
  if (Count() == 1 && FItems[0].Text.empty()) return String(2, FQuoteChar);
  String r;
  for (int i = 0; i < Count(); ++i) {
    const String& s = FItems[i].Text;
    bool quote = false;
    for (char16_t c : s) {
      // Quotes whatever SetDelimitedText would split or misread: with a comma and double quotes,
      // the items a b and c become "a b",c.
      if (c == FDelimiter || c == FQuoteChar || (!FStrictDelimiter && c <= u' ')) quote = true;
    }
    if (i > 0) r += FDelimiter;
    r += quote ? AnsiQuotedStr(s, FQuoteChar) : s;
  }
  return r;
}

void TStringList::SetDelimitedText(std::u16string_view text) {
  Clear();
  // Character 0 is not a blank, and in strict mode nothing is, so spaces then stay part of the
  // items.
  auto isBlank = [this](char16_t c) { return !FStrictDelimiter && c > 0 && c <= u' '; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  // Blanks separate items as delimiters do. With a comma and double quotes, not strict, the text
  // a, "b ""c""" d, gives four items: a, then b "c", then d, then an empty one.
  while (i < n) {
    String item;
    if (text[i] == FQuoteChar) {
      // Quoted item: doubled quotes stand for one; it ends at the closing quote, and text glued
      // to that quote starts the next item.
      ++i;
      while (i < n) {
        if (text[i] == FQuoteChar) {
          if (i + 1 < n && text[i + 1] == FQuoteChar) {
            item += FQuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && text[i] != FDelimiter && !isBlank(text[i])) item += text[i++];
    }
    // Add, not a plain append, so a sorted list orders the items and applies its duplicate rule.
    Add(item);
    while (i < n && isBlank(text[i])) ++i;
    if (i < n && text[i] == FDelimiter) {
      // A delimiter that ends the text leaves one more, empty item.
      if (i + 1 == n) Add(String());
      ++i;
      while (i < n && isBlank(text[i])) ++i;
    }
  }
}

String TStringList::CommaText() const {
  TStringList view;
  // Copying the items directly keeps their order, and using a separate list leaves this one's
  // delimiter settings alone.
  view.FItems = FItems;
  return view.DelimitedText();
}

void TStringList::SetCommaText(std::u16string_view text) {
  // SetDelimitedText reads its settings from the fields, so they are switched to the comma form
  // for the call and put back afterwards.
  char16_t delimiter = FDelimiter, quote = FQuoteChar;
  bool strict = FStrictDelimiter;
  FDelimiter = u',';
  FQuoteChar = u'"';
  FStrictDelimiter = false;
  SetDelimitedText(text);
  FDelimiter = delimiter;
  FQuoteChar = quote;
  FStrictDelimiter = strict;
}

String TStringList::Text() const {
  String r;
  for (const Item& item : FItems) {
    r += item.Text;
    // The last item gets a line end too, so a final empty item survives SetText.
    r += u"\r\n";
  }
  return r;
}

void TStringList::SetText(std::u16string_view text) {
  Clear();
  size_t start = 0;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      Add(String(text.substr(start, i - start)));
      // CR, LF and the pair CR LF each end one line. For a CR LF LF b the items are a, an empty
      // one and b.
      if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Only an unfinished last line is added here; text that ends in a line break yields no extra
  // empty item.
  if (start < n) Add(String(text.substr(start)));
}

// ---- name=value items ----

String TStringList::Names(int index) const {
  const String& s = Strings(index);
  size_t p = s.find(FNameValueSeparator);
  return p == String::npos ? String() : s.substr(0, p);
}

String TStringList::ValueFromIndex(int index) const {
  const String& s = Strings(index);
  size_t p = s.find(FNameValueSeparator);
  // Splits at the first separator only: with = as separator, a=b=c has the name a and the value
  // b=c.
  return p == String::npos ? String() : s.substr(p + 1);
}

int TStringList::IndexOfName(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const String& s = FItems[i].Text;
    size_t p = s.find(FNameValueSeparator);
    // Items without a separator have no name and never match. The scan is linear even when sorted,
    // since the order is that of whole texts.
    if (p != String::npos && CompareStrings(std::u16string_view(s).substr(0, p), name) == 0)
      return i;
  }
  return -1;
}

String TStringList::Values(std::u16string_view name) const {
  int i = IndexOfName(name);
  // A missing name and an item with an empty value both answer an empty string.
  return i < 0 ? String() : ValueFromIndex(i);
}

void TStringList::SetValues(std::u16string_view name, const String& value) {
  int i = IndexOfName(name);
  String item = String(name) + FNameValueSeparator + value;
  // An empty value removes the item, or does nothing when the name is absent.
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(item);
  } else if (FSorted) {
    // keep the order: replace by delete and add
    Delete(i);
    Add(item);
  } else {
    FItems[i].Text = item;
  }
}

// ---- files ----

void TStringList::LoadFromFile(const String& fileName) {
  TMemoryStream stream;
  stream.LoadFromFile(fileName);
  std::string_view bytes(reinterpret_cast<const char*>(stream.Memory()),
                         static_cast<size_t>(stream.Size()));
  // The bytes are read in the default ANSI code page, 1250; the view points into stream, which
  // must live until the conversion is done.
  SetText(AnsiToUnicode(bytes));
}

void TStringList::SaveToFile(const String& fileName) const {
  // Converted before the file is opened, because fmCreate truncates it at once. Characters the
  // ANSI page cannot hold are written as '?'.
  AnsiString bytes = UnicodeToAnsi(Text());
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace rtl
