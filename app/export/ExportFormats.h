// ExportFormats: the pieces of the export files. A CSV export file is a header line and one line
// per record, the values joined by ";" with no quoting; a text export file is one block of
// labelled lines per record closed by a rule of 99 "-"; the invoice text report is a column
// layout of its own. Every file is written in code page 1250, every line ended by CR LF, through
// TExportFile, which turns a failed create or write into the platform's input/output error
// ("File access denied", "Disk full", ...). Nothing here knows the windows.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace exporting {
using rtl::String;

// Part of the file format: the rule that closes a text block.
inline constexpr int kExportRuleWidth = 99;

// ---- the file ----
// An export file opened for writing from its start; closed by the destructor with what was
// written so far. Every failure raises rtl::EInOutError with the platform's text for it.
class TExportFile {
 public:
  // Creates the file, or empties it when it exists.
  explicit TExportFile(const String& fileName);
  ~TExportFile();
  TExportFile(const TExportFile&) = delete;
  TExportFile& operator=(const TExportFile&) = delete;

  // Appends the lines, each in code page 1250 followed by CR LF, in one write.
  void WriteLines(const std::vector<String>& lines);
  void WriteLine(const String& line) { WriteLines({line}); }

 private:
  os::FileHandle FHandle;
  int64_t FPosition = 0;
};

// The input/output error text of a Windows error number, as the platform's error box shows it:
// 2 "File not found", 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
// 101 and 112 "Disk full", any other "I/O error <n>".
String InOutErrorText(uint32_t code);

// ---- names ----
// The extension of a file name: from the last "." of its last path part on, the dot included;
// empty when that part has no dot.
String FileExtension(const String& fileName);
// The name of a further file of a run: the folder of `fileName`, the platform separator, its
// name without the extension, `suffix`, then the extension ("/a/szamla.csv", "_Tet" gives
// "/a/szamla_Tet.csv"). A name without a folder stays without one.
String DerivedFileName(const String& fileName, const String& suffix);

// ---- lines ----
// The values joined by ";".
String CsvLine(const std::vector<String>& values);
// A field of the current record as the export writes it: as text, or as a whole number in
// decimal (an empty value then gives "0").
String FieldText(data::TDataSet& set, const String& field, bool asInteger);
// The address of the current record: IRSZ, TELEP, UTCA and HAZSZ, each trimmed, joined by single
// blanks (the blanks stay when a part is empty).
String AddressText(data::TDataSet& set);
// A memo's lines under its label: the first beside the label, every further one behind as many
// blanks as the label is long; a memo without lines gives the label alone.
void AppendMemoLines(std::vector<String>& block, const String& label, const std::vector<String>& memo);
// `value` followed by blanks up to `width` characters; a longer value stays whole.
String Padded(const String& value, size_t width);

// ---- the invoice text report ----
// The lines of one invoice's section before its item lines: the header data in labelled
// columns, then the items' heading (the invoice is the current record of `invoice`).
std::vector<String> InvoiceSectionHead(data::TDataSet& invoice);
// The line of the current item, 147 characters when no value is longer than its column.
String InvoiceItemLine(data::TDataSet& item);
// The lines between the item lines and the link lines: two empty lines and the links' heading.
std::vector<String> InvoiceLinksHead();
// The line of the current link.
String InvoiceLinkLine(data::TDataSet& link);
// The lines that close a section: two empty lines, the rule of 147 "_", two empty lines.
std::vector<String> InvoiceSectionEnd();

}  // namespace exporting
