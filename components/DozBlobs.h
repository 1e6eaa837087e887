// DozBlobs: blob, memo and wide-memo values of a TDozDataSet. The record image holds only a
// reference; a value is fetched the first time it is read for a record buffer, kept in that
// buffer's cache slot, read and written through TDozBlobStream, and written back when the record
// is posted. A blob value starts with a 16-bit type word (2 × format − 1 + embedded); an odd word
// marks a link to a file whose name follows with a 16-bit length prefix, and once read the file's
// content follows the name.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/data/DataTypes.h"
#include "platform/runtime/Streams.h"

namespace data {
class TField;
}

namespace components {

using data::AnsiString;
using data::String;
class TDozDataSet;

enum TDozBlobFormat { tbfUnknown, tbfBMP, tbfPCX, tbfWAV, tbfWMF, tbfGIF, tbfJPG, tbfPNG };

// One blob field's cached value in a record buffer's slot.
struct TBlobInfo {
  std::vector<uint8_t> Data;
  bool Loaded = false;
  bool Modified = false;
};

// What a stored blob value says of itself.
struct TDozBlobValueInfo {
  TDozBlobFormat Format = tbfUnknown;
  bool Embedded = true;
  size_t Start = 0;        // where the content starts (after the type word or the linked name)
  AnsiString LinkedName;   // a linked file's stored name
};
// Reads the type word and a linked file's name of a blob value (an empty value is embedded and
// unknown). A value shorter than its type word, or a linked name shorter than its length prefix,
// raises EDatabaseError "Blob value of field "<field>" is damaged"; nothing is read past the bytes.
TDozBlobValueInfo DecodeBlobValue(std::span<const uint8_t> value, const String& fieldName);
// The type word of a format and embedding (part of the stored format).
uint16_t BlobTypeWord(TDozBlobFormat format, bool embedded);

// A stream over a blob field's cached value in the record buffer of the dataset's state. Write
// modes start from an empty value (a blob's type word 0 is written before its first bytes);
// freeing a modified stream announces the change of the field.
class TDozBlobStream : public rtl::TStream {
 public:
  TDozBlobStream(data::TField* field, data::TBlobStreamMode mode);
  ~TDozBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Positions count from the start of the content (after a type word or a linked name).
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  // Setting the size does nothing (a value ends after the last write).
  void SetSize(int64_t) override {}
  // The whole content as UTF-16 (wide memos); Count bytes from the start of the value.
  int32_t ReadWideString(String& text, int32_t count);

  TDozBlobFormat Format() const { return FFormat; }
  bool Embedded() const { return FEmbedded; }

 private:
  std::vector<uint8_t>* Value();
  TDozDataSet* FDataSet;
  data::TField* FField;
  data::TRecordBuffer FBuffer;
  bool FReadOnly = true;
  bool FOpened = false;
  int64_t FStartPos = 0;
  int64_t FPosition = 0;
  bool FModified = false;
  TDozBlobFormat FFormat = tbfUnknown;
  bool FEmbedded = true;
  bool FIsBlob = false;
};

}  // namespace components
