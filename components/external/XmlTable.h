// XmlTable: TXmlTable, the external table the engine's XML export writes — a UTF-8 document in the
// data-packet layout, CR LF after every line: the declaration, an optional comment, the metadata
// with one FIELD line per column (GUID columns left out) and one ROW line per posted record, all
// values as attributes. Attribute values escape &, <, >, " and CR, LF, TAB, so every value reads
// back. Nothing is read from such a file: opened for reading, the table is at its end at once.
#pragma once
#include <memory>
#include <string>

#include "components/external/ExternalTable.h"
#include "platform/runtime/Streams.h"

namespace components::external {

// The attribute-value form of a text: &amp; &lt; &gt; &quot; and &#13; &#10; &#9;.
String XmlAttributeText(const String& text);
// The value of a field string in a ROW line by column-type code (before escaping).
String XmlRowValue(int16_t columnType, const String& fieldString);

class TXmlTable : public TFileTable {
 public:
  ~TXmlTable() override;
  String Comment;

  // A name without extension gets ".xml"; writing writes the declaration and the metadata.
  void Open() override;
  // Writing: the closing lines.
  void Close() override;
  void First() override {}
  void Next() override {}
  bool Eof() override { return !Writing; }
  // Raises "Cannot post in non-writing mode" (code 0) unless Writing.
  void Post() override;
  void Flush() override {}
  int64_t Size() override { return FFile ? FFile->Size() : 0; }
  int64_t Position() override { return FFile ? FFile->Position() : 0; }

 private:
  void WriteLine(const String& line);
  std::unique_ptr<rtl::TFileStream> FFile;
};

}  // namespace components::external
