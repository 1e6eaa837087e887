// StringList: TStringList, an ordered list of strings each with an intptr_t object, optionally
// kept sorted, with the platform's CommaText / DelimitedText / Text and name=value views.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace rtl {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  // ---- items ----
  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends, or inserts at the sorted place while Sorted; answers the index. While Sorted, a
  // duplicate follows Duplicates (dupIgnore answers the existing index, dupError raises
  // EListError "String list does not allow duplicates").
  int Add(const String& s);
  int AddObject(const String& s, intptr_t object);
  void AddStrings(const TStringList& other);
  // Replaces the content with a copy of `other`'s items (not its settings).
  void Assign(const TStringList& other);
  // Index 0..Count; raises EListError "Operation not allowed on sorted list" while Sorted.
  void Insert(int index, const String& s);
  void InsertObject(int index, const String& s, intptr_t object);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  // Index out of range raises EListError "List index out of bounds (<index>)".
  const String& Strings(int index) const;
  void SetStrings(int index, const String& s);
  intptr_t Objects(int index) const;
  void SetObjects(int index, intptr_t object);
  const String& operator[](int index) const { return Strings(index); }

  // ---- searching and sorting ----
  // Index of the first item equal to `s` (CaseSensitive or not), -1 when absent.
  int IndexOf(std::u16string_view s) const;
  int IndexOfObject(intptr_t object) const;
  // On a sorted list: true when found; `index` is the item or where it would go.
  bool Find(std::u16string_view s, int& index) const;
  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);  // sorting the items when turned on
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool caseSensitive);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates duplicates) { FDuplicates = duplicates; }
  // Stable sort by CompareStrings.
  void Sort();
  // Ordinal, or ignoring case (AnsiUpperCase) when not CaseSensitive.
  int CompareStrings(std::u16string_view a, std::u16string_view b) const;

  // ---- whole-list text ----
  // Items separated by Delimiter; an item is quoted with QuoteChar (inner quotes doubled) when it
  // holds a blank, the delimiter, the quote or a control character (only the delimiter and quote
  // count while StrictDelimiter). Empty items stay unquoted, except that a list of exactly one
  // empty item gives two quote characters.
  String DelimitedText() const;
  // Splits on Delimiter and, unless StrictDelimiter, on blanks outside quotes; quotes removed.
  // Text glued to a closing quote starts a new item; a delimiter that ends the text adds one
  // empty item (blanks after it add none).
  void SetDelimitedText(std::u16string_view text);
  // DelimitedText with ',' and '"', StrictDelimiter false.
  String CommaText() const;
  void SetCommaText(std::u16string_view text);
  char16_t Delimiter() const { return FDelimiter; }
  void SetDelimiter(char16_t c) { FDelimiter = c; }
  char16_t QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char16_t c) { FQuoteChar = c; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool strict) { FStrictDelimiter = strict; }
  // Every item followed by CRLF.
  String Text() const;
  // Splits on CRLF, LF or CR; a final line break adds no empty item.
  void SetText(std::u16string_view text);

  // ---- name=value items ----
  char16_t NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t c) { FNameValueSeparator = c; }
  // The part before the separator; empty when the item has none.
  String Names(int index) const;
  String ValueFromIndex(int index) const;
  int IndexOfName(std::u16string_view name) const;
  // The value of the first item named `name`; empty when absent.
  String Values(std::u16string_view name) const;
  // Sets or adds name=value; an empty value deletes the item.
  void SetValues(std::u16string_view name, const String& value);

  // ---- files (8-bit text in the ANSI code page, lines as SetText) ----
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;

 private:
  struct Item {
    String Text;
    intptr_t Object = 0;
  };
  void CheckIndex(int index) const;
  void InsertItem(int index, const String& s, intptr_t object);
  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
  char16_t FDelimiter = u',';
  char16_t FQuoteChar = u'"';
  bool FStrictDelimiter = false;
  char16_t FNameValueSeparator = u'=';
};

}  // namespace rtl
