// TextTable: delimited text files as external tables. TTextFileParser reads and writes one line
// of fields at a time (a separator byte, an optional quote byte that encloses every non-empty
// field with inner quotes doubled, CR LF line ends; any run of CR and LF ends a line on reading);
// TPlainTextTable is the table over it, with an optional header line of column names.
//
// Text is stored in the system ANSI code page (1250; '?' for a character it cannot hold), or,
// with tcsOem, through the engine's 1252 <-> 850 tables, a character per byte. A NUL byte reads
// as a blank. A quoted field that runs to the end of the file, or a line that cannot be read,
// raises ETable: an import never loops on a line it cannot read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/DozDataTypes.h"
#include "components/external/ExternalTable.h"
#include "platform/runtime/Streams.h"

namespace components::external {

// Text as the bytes of an external file: the ANSI code page ('?' for what it lacks), or the OEM
// table with one byte per character.
std::string EncodeExternalText(const String& text, TDozCharSet charSet);
String DecodeExternalText(std::string_view bytes, TDozCharSet charSet);

class ETextFileParser : public rtl::Exception {
 public:
  using Exception::Exception;
};

class TTextFileParser {
 public:
  // ---- settings (before Open) ----
  String FileName;
  char Separator() const { return FSeparator; }
  // Raises ETextFileParser "Null-character is not allowed as a separator" for NUL.
  void SetSeparator(char value);
  char Quote = '"';  // NUL: no quoting
  TDozCharSet CharSet = tcsAnsi;

  // ---- opening ----
  // Writing creates the file (replacing one); reading opens it and reads the look-ahead byte.
  void Open(bool writing);
  // Writes what the lines written left in the buffer (raises the stream's error when that
  // fails), then closes the file.
  void Close();
  // Back to the start of the file (reading).
  void Rewind();

  // ---- lines ----
  // Reads the next line's fields into `fields`: 0 read, 1 end of file (nothing read), -1 the line
  // could not be read (ErrorMessage says why). Also sets Error.
  int ReadOneLine(std::vector<String>& fields);
  // Lines go to the file through a buffer: one write for every 64 KiB, the rest at Close.
  void WriteOneLine(const std::vector<String>& fields);
  int Error = 1;
  String ErrorMessage;
  // The number of the line ReadOneLine read last (1-based).
  int LineNo() const { return FLineNo; }

  // ---- progress ----
  int64_t Size();
  int64_t Position() const { return FConsumed; }

 private:
  void Advance();  // moves the look-ahead to the next byte
  // Appends the look-ahead and the bytes after it to `bytes` up to the first for which `stop`
  // answers true (or the end), which stays the look-ahead.
  template <typename TStop>
  void TakeUntil(std::string& bytes, TStop stop);
  void WritePending();  // the written lines still in FPending go to the file
  bool AtEnd() const { return FAtEnd; }
  // Reads the field at the look-ahead into `field`.
  void ReadField(String& field);

  std::unique_ptr<rtl::TFileStream> FFile;
  char FSeparator = ',';
  bool FWriting = false;
  unsigned char NextChar = 0;  // the look-ahead byte (a NUL of the file is a blank)
  bool FAtEnd = true;
  std::vector<uint8_t> FBuffer;
  size_t FBufferPos = 0, FBufferLen = 0;
  int64_t FConsumed = 0;
  int64_t FReadSize = -1;  // the size of a file being read; -1 while writing
  std::string FPending;     // written lines not yet in the file
  std::string FFieldBytes;  // the bytes of the field being read
  int FLineNo = 0;
};

class TPlainTextTable : public TFileTable {
 public:
  ~TPlainTextTable() override;
  char Separator = ',';
  char Quote = '"';
  bool ColumnRow = false;  // the first line holds the column names
  TDozCharSet CharSet = tcsAnsi;

  // A name without extension gets ".txt".
  void Open() override;
  void Close() override;
  void First() override;
  void Next() override;
  bool Eof() override { return FParser == nullptr || FParser->Error == 1; }
  void Post() override;
  void Flush() override {}
  // With tcsOem the stored text is converted to the OEM table.
  void SetFieldString(int index, const String& text) override;
  int64_t Size() override { return FParser ? FParser->Size() : 0; }
  int64_t Position() override { return FParser ? FParser->Position() : 0; }

 private:
  // Reads a line into the field strings, padded to the column count.
  void ReadRecord();
  std::unique_ptr<TTextFileParser> FParser;
};

}  // namespace components::external
