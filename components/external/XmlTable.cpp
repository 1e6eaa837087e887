/*
 * Turns posted records into an XML data packet, one line at a time. Open picks the stream mode
 * from Writing, which must therefore be set before it, and when writing puts out the head and a
 * FIELD line per column; Post turns the current field strings into one ROW line; Close adds the
 * end tags and releases the stream. Each cell passes through XmlRowValue for its type's notation
 * and then XmlAttributeText for escaping, and WriteLine sends the finished line out as UTF-8.
 */
#include "components/external/XmlTable.h"

#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"

namespace components::external {

namespace {
struct TXmlType {
  const char16_t* Name;
  const char16_t* Extra;  // the further attribute, with its leading blank
};

// A code without a case gives an empty type name instead of an error, so its column still gets a
// FIELD line.
TXmlType XmlType(int16_t code) {
  switch (code) {
    case kExtString:
    case kExtWideString: return {u"string", nullptr};
    case kExtEnum: return {u"string", u" WIDTH=\"40\""};
    case kExtSmallInt:
    case kExtByte: return {u"i2", nullptr};
    case kExtFloat: return {u"r8", nullptr};
    case kExtBoolean: return {u"boolean", nullptr};
    case kExtDate: return {u"date", nullptr};
    case kExtMemo:
    case kExtWideMemo: return {u"bin.hex", u" SUBTYPE=\"Text\""};
    case kExtAutoInc:
    case kExtLink:
    case kExtInteger: return {u"i4", nullptr};
    case kExtBlob: return {u"bin.hex", u" SUBTYPE=\"Binary\""};
    case kExtTime: return {u"time", nullptr};
    case kExtTimeStamp: return {u"dateTime", nullptr};
    case kExtLargeInt: return {u"i8", nullptr};
    default: return {u"", nullptr};
  }
}

// Characters `from`..`to` (1-based, inclusive) of a text; what the text lacks is left out.
String Chars(const String& text, size_t from, size_t to) {
  // Keeps substr from throwing when the text ends before the range: for the ten characters of
  // 05.03.2020, 7 to 10 gives 2020 and 12 to 19 gives nothing.
  if (from > text.size()) return String();
  return text.substr(from - 1, std::min(to, text.size()) - from + 1);
}
}  // namespace

String XmlAttributeText(const String& text) {
  String out;
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\r': out += u"&#13;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\t': out += u"&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

String XmlRowValue(int16_t columnType, const String& s) {
  switch (columnType) {
    case kExtString:
    case kExtMemo:
    case kExtEnum:
    case kExtWideString:
    case kExtWideMemo:
    case kExtSmallInt:
    case kExtByte:
    case kExtAutoInc:
    case kExtLink:
    case kExtInteger:
    case kExtLargeInt: return s;
    case kExtFloat: {
      String value = s;
      const size_t comma = value.find(u',');
      if (comma != String::npos) value[comma] = u'.';
      return value;
    }
    // Only a capital T in first place counts as true; an empty text becomes FALSE.
    case kExtBoolean: return !s.empty() && s[0] == u'T' ? u"TRUE" : u"FALSE";
    case kExtDate: return Chars(s, 7, 10) + Chars(s, 4, 5) + Chars(s, 1, 2);
    case kExtTime: return s + u":00000";
    case kExtTimeStamp:
      // 05.03.2020 12:34:56.789 becomes 20200305T12:34:56789; positions 11 and 20, the blank and
      // the point, are skipped.
      return Chars(s, 7, 10) + Chars(s, 4, 5) + Chars(s, 1, 2) + u"T" + Chars(s, 12, 19) + Chars(s, 21, 23);
    default: return String();
  }
}

TXmlTable::~TXmlTable() = default;

void TXmlTable::WriteLine(const String& line) {
  const std::string bytes = rtl::ToUtf8(line) + "\r\n";
  FFile->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TXmlTable::Open() {
  String dir, base, ext;
  doz::SplitFileName(FTableName, dir, base, ext);
  if (ext.empty()) FTableName += u".xml";
  FFile = std::make_unique<rtl::TFileStream>(FTableName, Writing ? rtl::fmCreate : rtl::fmOpenRead);
  // Post reads a string for each column by index, so the list must reach the column count even
  // where no value was set.
  if (FFieldStrings.size() < static_cast<size_t>(ColumnCount())) FFieldStrings.resize(static_cast<size_t>(ColumnCount()));
  if (!Writing) return;
  WriteLine(u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  if (!Comment.empty()) {
    // The encoding works on a copy, so Comment keeps its text.
    String text = Comment;
    doz::HtmlEncodeStr(text, u"");
    WriteLine(rtl::Format(u"<!-- %s -->", {text}));
  }
  WriteLine(u"<DATAPACKET Version=\"2.0\">");
  WriteLine(u"  <METADATA>");
  WriteLine(u"    <FIELDS>");
  for (int i = 0; i < ColumnCount(); ++i) {
    const int16_t code = GetColumnType(i);
    // Post skips the same code; the two must agree, or rows would carry attributes without a FIELD
    // line.
    if (code == kExtGuid) continue;
    const TXmlType type = XmlType(code);
    String line = u"      <FIELD attrname=\"" + XmlAttributeText(GetColumnName(i)) + u"\" fieldtype=\"" + type.Name + u"\"";
    if (code == kExtString || code == kExtWideString)
      line += rtl::Format(u" WIDTH=\"%d\"", {GetColumnWidth(i)});
    else if (type.Extra != nullptr)
      line += type.Extra;
    WriteLine(line + u" />");
  }
  WriteLine(u"    </FIELDS>");
  WriteLine(u"  </METADATA>");
  WriteLine(u"  <ROWDATA>");
}

void TXmlTable::Post() {
  if (!Writing) throw ETable(u"Cannot post in non-writing mode", 0);
  String line = u"    <ROW RowState=\"4\"";
  for (int i = 0; i < ColumnCount(); ++i) {
    const int16_t code = GetColumnType(i);
    if (code == kExtGuid) continue;
    // Conversion comes before escaping because it counts character positions, which escaping would
    // shift.
    line += u" " + GetColumnName(i) + u"=\"" + XmlAttributeText(XmlRowValue(code, GetFieldString(i))) + u"\"";
  }
  WriteLine(line + u" />");
}

void TXmlTable::Close() {
  // The stream is released below, so a second Close writes no second set of end tags.
  if (FFile && Writing) {
    WriteLine(u"  </ROWDATA>");
    WriteLine(u"</DATAPACKET>");
  }
  FFile.reset();
}

}  // namespace components::external
