// ExportFormats: export files, names and lines.
#include "app/export/ExportFormats.h"

#include <algorithm>

#include "platform/data/Fields.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace exporting {

namespace {

// Takes the text from the incoming code but hands the exception 101 in place of the disk-full
// code; other codes go through unchanged. InOutErrorText knows both disk-full numbers, so number
// and text agree.
[[noreturn]] void RaiseInOutError(uint32_t code) {
  // A write that the disk cannot take is the platform's "disk full" error 101.
  const int platformCode = code == os::kErrorDiskFull ? 101 : static_cast<int>(code);
  throw rtl::EInOutError(InOutErrorText(code), platformCode);
}

}  // namespace

// ---- the file ----

TExportFile::TExportFile(const String& fileName)
    : FHandle(os::CreateFile(fileName, os::kAccessWrite, os::kShareRead, os::CreateDisposition::CreateAlways)) {
  // Throwing here means the destructor does not run, so a TExportFile that exists has a valid
  // handle and CloseFile never gets the invalid one.
  if (FHandle == os::kInvalidHandle) RaiseInOutError(os::GetLastError());
}

TExportFile::~TExportFile() { os::CloseFile(FHandle); }

void TExportFile::WriteLines(const std::vector<String>& lines) {
  // Converts the whole batch first, then writes it in pieces of at most 1u << 20 bytes, which
  // keeps every length within int32_t. A batch of 2,500,000 bytes goes out as 1,048,576, 1,048,576
  // and 402,848.
  rtl::AnsiString bytes;
  for (const String& line : lines) bytes += rtl::UnicodeToAnsi(line) + "\r\n";
  size_t done = 0;
  while (done < bytes.size()) {
    const int32_t chunk = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1u << 20));
    // A short write counts as a failure too. FPosition moves on only after a full piece, so the
    // next WriteLines call continues where this one ended; earlier pieces stay in the file when a
    // later one fails.
    if (os::WriteAt(FHandle, FPosition, bytes.data() + done, chunk) != chunk) RaiseInOutError(os::GetLastError());
    FPosition += chunk;
    done += static_cast<size_t>(chunk);
  }
}

String InOutErrorText(uint32_t code) {
  switch (code) {
    case os::kErrorFileNotFound:
      return u"File not found";
    case os::kErrorPathNotFound:
    case os::kErrorInvalidName:
      return u"Invalid filename";
    case os::kErrorTooManyOpenFiles:
      return u"Too many open files";
    case os::kErrorAccessDenied:
    case os::kErrorSharingViolation:
      return u"File access denied";
    case 101:
    case os::kErrorDiskFull:
      return u"Disk full";
    default:
      return u"I/O error " + rtl::IntToStr(code);
  }
}

// ---- names ----

namespace {

// Where the last path part of a name begins.
size_t LastPartStart(const String& fileName) {
  // Both separators count. For "/a/szamla.csv" the last one is at 2 and the part starts at 3; a
  // name without one starts at 0.
  const size_t separator = fileName.find_last_of(u"/\\");
  return separator == String::npos ? 0 : separator + 1;
}

}  // namespace

String FileExtension(const String& fileName) {
  const size_t dot = fileName.rfind(u'.');
  // A dot in a folder name does not count: in "/a.b/film" it is at 2 while the last part starts at
  // 5, so the result is empty. A trailing dot gives "." alone.
  if (dot == String::npos || dot < LastPartStart(fileName)) return String();
  return fileName.substr(dot);
}

String DerivedFileName(const String& fileName, const String& suffix) {
  const String native = os::NativePath(fileName);
  const size_t start = LastPartStart(native);
  const String extension = FileExtension(native);
  const String stem = native.substr(start, native.size() - start - extension.size());
  // Drops the separator found and puts "/" in its place. A file directly under the root has start
  // 1, so its folder is an empty text plus "/"; start 0 means no folder at all.
  const String folder = start == 0 ? String() : native.substr(0, start - 1) + u"/";
  return folder + stem + suffix + extension;
}

// ---- lines ----

String CsvLine(const std::vector<String>& values) {
  String line;
  for (size_t i = 0; i < values.size(); ++i) {
    // The separator goes before every value but the first, so empty values keep their place: "a",
    // "" and "c" give "a;;c".
    if (i > 0) line += u';';
    line += values[i];
  }
  return line;
}

String FieldText(data::TDataSet& set, const String& field, bool asInteger) {
  data::TField* f = set.FieldByName(field);
  return asInteger ? rtl::IntToStr(f->AsInteger()) : f->AsString();
}

String AddressText(data::TDataSet& set) {
  const String parts[] = {set.FieldByName(u"IRSZ")->AsString(), set.FieldByName(u"TELEP")->AsString(),
                         set.FieldByName(u"UTCA")->AsString(), set.FieldByName(u"HAZSZ")->AsString()};
  String address = rtl::Trim(parts[0]);
  for (size_t i = 1; i < std::size(parts); ++i) address += u" " + rtl::Trim(parts[i]);
  return address;
}

void AppendMemoLines(std::vector<String>& block, const String& label, const std::vector<String>& memo) {
  block.push_back(label + (memo.empty() ? String() : memo.front()));
  for (size_t i = 1; i < memo.size(); ++i) block.push_back(String(label.size(), u' ') + memo[i]);
}

String Padded(const String& value, size_t width) {
  String text = value;
  if (text.size() < width) text.resize(width, u' ');
  return text;
}

// ---- the invoice text report ----

namespace {

String Value(data::TDataSet& set, const char16_t* field) { return set.FieldByName(field)->AsString(); }

// A row of padded columns: (text, width) pairs, the last one padded too.
String TextRow(std::initializer_list<std::pair<String, size_t>> columns) {
  String line;
  // Padded never cuts, so width 0 writes a text as it is, and a value longer than its column
  // pushes the rest of the row to the right.
  for (const auto& [text, width] : columns) line += Padded(text, width);
  return line;
}

}  // namespace

std::vector<String> InvoiceSectionHead(data::TDataSet& invoice) {
  auto v = [&](const char16_t* field) { return Value(invoice, field); };
  // The widths of a heading row follow the value row below it, such as 42 over 40 and 2, or 18
  // over 10 and 8, so both have to change together. The separate empty columns keep a gap even
  // behind a value that fills its column.
  return {
      TextRow({{u"Szállító", 42}, {u"Adószám", 15}, {u"Bankszámla szám", 26}}),
      TextRow({{v(u"SZALL"), 40}, {u"", 2}, {v(u"ADOSZ"), 13}, {u"", 2}, {v(u"BANKSZLA"), 26}}),
      String(),
      TextRow({{u"Ir. sz.", 9}, {u"Település", 42}, {u"Utca", 27}, {u"Ház szám", 9}}),
      TextRow({{v(u"IRSZ"), 4}, {u"", 5}, {v(u"TELEP"), 40}, {u"", 2}, {v(u"UTCA"), 25}, {u"", 2}, {v(u"HAZSZ"), 10}}),
      String(),
      TextRow({{u"Számla szám", 22}, {u"Számla kelte", 14}, {u"Teljesítés kelte", 18}, {u"Fizetési határidő", 0}}),
      TextRow({{v(u"SZLASZ"), 20}, {u"", 2}, {v(u"SZLAKELET"), 10}, {u"", 4}, {v(u"TKELET"), 10}, {u"", 8},
               {v(u"FIZHI"), 10}}),
      String(),
      TextRow({{u"Fizetés módja", 22}, {u"Rendelés szám", 22}, {u"Szállítólevél szám", 22},
               {u"Kereskedő azonosító", 0}}),
      TextRow({{v(u"FIZMOD"), 20}, {u"", 2}, {v(u"RENDSZAM"), 20}, {u"", 2}, {v(u"SZLEVSZ"), 20}, {u"", 2},
               {v(u"KERESKAZ"), 10}}),
      String(),
      TextRow({{u"Nettó össesen", 15}, {u"ÁFA összesn", 13}, {u"Bruttó összesen", 0}}),
      TextRow({{v(u"SUMNETT"), 15}, {v(u"SUMAFA"), 13}, {v(u"SUMBR"), 20}}),
      String(),
      String(),
      u"Számla tételek",
      String(14, u'-'),
      String(),
      TextRow({{u"Tét. sz.", 10}, {u"Cikkszám", 17}, {u"Megnevezés", 42}, {u"Menny.", 8}, {u"Egység ár", 11},
               {u"Nettó ár", 11}, {u"ÁFA%", 6}, {u"ÁFA", 11}, {u"Bruttó ár", 11}, {u"Megjegyzés", 0}}),
  };
}

String InvoiceItemLine(data::TDataSet& item) {
  auto v = [&](const char16_t* field) { return Value(item, field); };
  // The widths add up to 147, the length of the closing rule in InvoiceSectionEnd, and the first
  // nine match the item heading at the end of InvoiceSectionHead.
  return TextRow({{v(u"TETSZ"), 10}, {v(u"CIKKSZ"), 17}, {v(u"MEGNEV"), 42}, {v(u"MENNY"), 8}, {v(u"EGYSAR"), 11},
                  {v(u"NETTAR"), 11}, {v(u"AFASZ"), 6}, {v(u"AFA"), 11}, {v(u"BRAR"), 11}, {v(u"MEGJ"), 20}});
}

std::vector<String> InvoiceLinksHead() {
  return {String(), String(), u"Számla tételekhez társított filmek", String(35, u'-'), String(),
          u"Tét. sz.  Társított film"};
}

String InvoiceLinkLine(data::TDataSet& link) {
  return TextRow({{Value(link, u"TETSZ"), 10}, {Value(link, u"TFILM"), 60}});
}

std::vector<String> InvoiceSectionEnd() { return {String(), String(), String(147, u'_'), String(), String()}; }

}  // namespace exporting
