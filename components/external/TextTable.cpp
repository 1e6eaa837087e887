/*
 * Reads and writes delimited text through a parser that looks one character ahead: reading code
 * tests NextChar and then calls Advance, which refills the buffer from the file when it runs out.
 * Written rows gather in FPending and reach the file in large pieces, the rest at Close. The table
 * above it passes FFieldStrings to and from the parser and, when reading, takes its columns from
 * the first line. A line that cannot be parsed comes back from the parser as -1 with a message,
 * which the table raises as ETable.
 */
#include "components/external/TextTable.h"

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"

namespace components::external {

namespace {
constexpr size_t kReadChunk = 65536;
constexpr size_t kWriteChunk = 65536;
bool IsLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }
// Works on UTF-16 units, so a character outside the basic plane becomes two question marks.
std::string LowBytes(const String& text) {
  std::string bytes;
  for (char16_t c : text) bytes += c < 256 ? static_cast<char>(c) : '?';
  return bytes;
}

// The text of a file's bytes, into `text`.
void DecodeInto(String& text, std::string_view bytes, TDozCharSet charSet) {
  text.clear();
  if (charSet == tcsAnsi) {
    rtl::AppendUnicode(text, bytes);
    return;
  }
  text.resize(bytes.size());
  // The unsigned cast prevents sign extension: byte 0x84 must become 0x0084, not 0xFF84, before
  // the OEM conversion.
  for (size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
  doz::OemToAnsiStrW(text);
}
}  // namespace

std::string EncodeExternalText(const String& text, TDozCharSet charSet) {
  if (charSet == tcsAnsi) return rtl::UnicodeToAnsi(text);
  String oem = text;
  doz::AnsiToOemStrW(oem);
  return LowBytes(oem);
}

String DecodeExternalText(std::string_view bytes, TDozCharSet charSet) {
  String text;
  DecodeInto(text, bytes, charSet);
  return text;
}

// ======== parser ========

void TTextFileParser::SetSeparator(char value) {
  // A null could not be matched while reading, because Advance turns null bytes into blanks.
  if (value == '\0') throw ETextFileParser(u"Null-character is not allowed as a separator");
  FSeparator = value;
}

void TTextFileParser::Open(bool writing) {
  // Runs before FWriting changes, so that rows still pending for a previous file are written under
  // its own mode.
  Close();
  FWriting = writing;
  FPending.clear();
  FFile = std::make_unique<rtl::TFileStream>(FileName, writing ? rtl::fmCreate : rtl::fmOpenRead);
  // The size of a file being read serves only progress: measured once, not on every call.
  FReadSize = writing ? -1 : FFile->Size();
  if (!writing) Rewind();
}

void TTextFileParser::Close() {
  // The file closes also when the last write fails; the failure is then raised.
  struct TCloseAtEnd {
    TTextFileParser& Parser;
    ~TCloseAtEnd() {
      Parser.FPending.clear();
      Parser.FFile.reset();
      // Makes Advance return before it touches the file that was just released.
      Parser.FAtEnd = true;
      Parser.FBuffer.clear();
    }
  } closeAtEnd{*this};
  if (FFile && FWriting) WritePending();
}

void TTextFileParser::WritePending() {
  if (FPending.empty()) return;
  FFile->WriteBuffer(FPending.data(), static_cast<int64_t>(FPending.size()));
  FPending.clear();
}

void TTextFileParser::Rewind() {
  if (!FFile || FWriting) return;
  FFile->Seek(0, rtl::soBeginning);
  FBuffer.assign(kReadChunk, 0);
  FBufferPos = FBufferLen = 0;
  FConsumed = 0;
  FLineNo = 0;
  // Has to be cleared before the call of Advance below, which would otherwise return at once. That
  // call loads the first character into NextChar, or sets the flag again for an empty file.
  FAtEnd = false;
  Error = 0;
  Advance();
}

void TTextFileParser::Advance() {
  if (FAtEnd) return;
  if (FBufferPos >= FBufferLen) {
    const int64_t read = FFile->Read(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FBufferPos = 0;
    FBufferLen = read > 0 ? static_cast<size_t>(read) : 0;
    if (FBufferLen == 0) {
      FAtEnd = true;
      NextChar = 0;
      return;
    }
  }
  const unsigned char c = FBuffer[FBufferPos++];
  ++FConsumed;
  NextChar = c == 0 ? ' ' : c;
}

// Appends characters from NextChar on until `stop` matches or the file ends, and leaves the
// stopping character in NextChar. The bulk copy stands for repeated Advance calls, so it must move
// FBufferPos and FConsumed and blank out nulls as they would. With NextChar 'a', "bc;d" in the
// buffer and ';' as the stop, it takes "a", then "bc", and Advance brings up ';'.
template <typename TStop>
void TTextFileParser::TakeUntil(std::string& bytes, TStop stop) {
  while (!AtEnd() && !stop(NextChar)) {
    bytes += static_cast<char>(NextChar);
    // The bytes after it that the buffer holds up to the next stop go at once.
    size_t end = FBufferPos;
    while (end < FBufferLen && !stop(FBuffer[end] == 0 ? ' ' : FBuffer[end])) ++end;
    const size_t from = bytes.size();
    bytes.append(reinterpret_cast<const char*>(FBuffer.data()) + FBufferPos, end - FBufferPos);
    for (size_t i = from; i < bytes.size(); ++i)
      if (bytes[i] == 0) bytes[i] = ' ';
    FConsumed += static_cast<int64_t>(end - FBufferPos);
    FBufferPos = end;
    Advance();
  }
}

// While writing, FReadSize is -1 and the file itself is asked, so rows still in FPending are not
// counted.
int64_t TTextFileParser::Size() { return !FFile ? 0 : FReadSize >= 0 ? FReadSize : FFile->Size(); }

// Reads one field and stops on the separator, the line end or the end of the file, without
// consuming it; ReadOneLine decides from that character whether another field follows.
void TTextFileParser::ReadField(String& field) {
  std::string& bytes = FFieldBytes;
  bytes.clear();
  size_t begin = 0;
  if (Quote != '\0' && !AtEnd() && NextChar == static_cast<unsigned char>(Quote)) {
    Advance();
    const auto isQuote = [quote = static_cast<unsigned char>(Quote)](unsigned char c) { return c == quote; };
    // Takes text up to a quote, then looks one character further: "a""b" gives a, a quote and b,
    // and ends at the last quote. Separators and line breaks inside the quotes are kept as text.
    for (;;) {
      TakeUntil(bytes, isQuote);
      if (AtEnd())
        throw ETable::CreateFmt(u"Line %d of \"%s\" has a quote that is never closed", 0, {FLineNo, FileName});
      Advance();
      if (AtEnd() || NextChar != static_cast<unsigned char>(Quote)) break;
      bytes += Quote;  // a doubled quote is one quote of the text
      Advance();
    }
  } else {
    TakeUntil(bytes, [separator = static_cast<unsigned char>(FSeparator)](unsigned char c) {
      return IsLineEnd(c) || c == separator;
    });
    // Blanks and control characters around an unquoted field are no part of it.
    while (begin < bytes.size() && static_cast<unsigned char>(bytes[begin]) <= ' ') ++begin;
    while (bytes.size() > begin && static_cast<unsigned char>(bytes.back()) <= ' ') bytes.pop_back();
  }
  // Text after a closing quote is dropped.
  while (!AtEnd() && !IsLineEnd(NextChar) && NextChar != static_cast<unsigned char>(FSeparator)) Advance();
  // `begin` skips leading blanks without shifting the bytes; it stays 0 for a quoted field, whose
  // blanks belong to the text.
  DecodeInto(field, std::string_view(bytes).substr(begin), CharSet);
}

// Returns 0 for a line, 1 at the end of the file and -1 for a failure. A separator just before the
// line end still yields a last, empty field. A run of line-end characters counts as one end, so
// blank lines between rows vanish.
int TTextFileParser::ReadOneLine(std::vector<String>& fields) {
  ErrorMessage.clear();
  if (!FFile || AtEnd()) {
    fields.clear();
    Error = 1;
    return Error;
  }
  ++FLineNo;
  // The strings of the previous line are written over: their memory serves again.
  size_t count = 0;  // the fields read
  const auto readField = [&] {
    if (count == fields.size()) fields.emplace_back();
    ReadField(fields[count]);
    ++count;
  };
  try {
    readField();
    while (!AtEnd() && NextChar == static_cast<unsigned char>(FSeparator)) {
      Advance();
      readField();
    }
    while (!AtEnd() && IsLineEnd(NextChar)) Advance();
    // Cuts off strings left from a longer previous line.
    fields.resize(count);
    Error = 0;
  } catch (const rtl::Exception& e) {
    fields.resize(count);
    ErrorMessage = e.Message();
    Error = -1;
  }
  return Error;
}

void TTextFileParser::WriteOneLine(const std::vector<String>& fields) {
  std::string& line = FPending;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += FSeparator;
    const String& text = fields[i];
    if (Quote != '\0') {
      // An empty field gets no quotes: a, empty, b is written as "a",,"b" when the separator is a
      // comma.
      if (text.empty()) continue;
      line += Quote;
    }
    // Each character's byte goes straight into the line, a quote doubled. With tcsOem the table
    // stored the text converted to the OEM table already.
    for (size_t k = 0; k < text.size(); ++k) {
      const char16_t c = text[k];
      char byte = static_cast<char>(c);
      if (c >= 0x80) {
        if (CharSet != tcsAnsi) {
          byte = c < 256 ? static_cast<char>(c) : '?';
        } else if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
                   text[k + 1] <= 0xDFFF) {
          byte = '?';  // a surrogate pair is one character the code page cannot hold
          ++k;
        } else {
          byte = rtl::UnicodeCharToAnsi(c);
        }
      }
      line += byte;
      // Compares the converted byte, so a character that the code page maps to the quote is
      // doubled too.
      if (byte == Quote && Quote != '\0') line += byte;
    }
    if (Quote != '\0') line += Quote;
  }
  line += "\r\n";
  // Tested after a complete row, so a row is not split between two writes and the buffer may
  // exceed the limit by part of a row.
  if (FPending.size() >= kWriteChunk) WritePending();
}

// ======== table ========

TPlainTextTable::~TPlainTextTable() = default;

void TPlainTextTable::Open() {
  String dir, base, ext;
  doz::SplitFileName(FTableName, dir, base, ext);
  if (ext.empty()) FTableName += u".txt";
  auto parser = std::make_unique<TTextFileParser>();
  parser->FileName = FTableName;
  parser->Quote = Quote;
  parser->SetSeparator(Separator);
  parser->CharSet = CharSet;
  parser->Open(Writing);
  // The member changes hands only after the parser has opened; when opening raises, FParser stays
  // as it was.
  FParser = std::move(parser);
  if (Writing) {
    if (ColumnRow) {
      FFieldStrings.clear();
      // Going through SetFieldString gives the column names the same OEM conversion as the data.
      for (int i = 0; i < ColumnCount(); ++i) SetFieldString(i, GetColumnName(i));
      Post();
    }
    return;
  }
  // Old columns must go before ReadRecord, which pads the record to ColumnCount() and would
  // otherwise add columns the file does not have.
  FColumnNames.Clear();
  FColumnTypes.clear();
  FColumnWidths.clear();
  ReadRecord();
  for (size_t i = 0; i < FFieldStrings.size(); ++i)
    FColumnNames.Add(ColumnRow ? FFieldStrings[i] : rtl::Format(u"Column%d", {static_cast<int>(i + 1)}));
}

void TPlainTextTable::Close() {
  if (FParser) FParser->Close();
  FParser.reset();
}

void TPlainTextTable::ReadRecord() {
  // The end of the file, result 1, is not raised: the record then becomes empty strings, one for
  // each column.
  if (FParser->ReadOneLine(FFieldStrings) < 0) throw ETable(FParser->ErrorMessage, 0);
  if (FFieldStrings.size() < static_cast<size_t>(ColumnCount())) FFieldStrings.resize(static_cast<size_t>(ColumnCount()));
}

void TPlainTextTable::First() {
  FParser->Rewind();
  if (ColumnRow) {
    // The header goes into a local list, leaving the current record to the data line read next.
    std::vector<String> header;
    if (FParser->ReadOneLine(header) < 0) throw ETable(FParser->ErrorMessage, 0);
  }
  ReadRecord();
}

void TPlainTextTable::Next() { ReadRecord(); }

void TPlainTextTable::Post() { FParser->WriteOneLine(FFieldStrings); }

void TPlainTextTable::SetFieldString(int index, const String& text) {
  TFileTable::SetFieldString(index, text);
  // The base method ignores a negative index, so the conversion must skip it as well. WriteOneLine
  // relies on the text being converted here and takes its low bytes as they are.
  if (CharSet == tcsOem && index >= 0) doz::AnsiToOemStrW(FFieldStrings[static_cast<size_t>(index)]);
}

}  // namespace components::external
