// Streams: platform-style byte streams — the abstract TStream with its buffer helpers, a growable
// TMemoryStream, TStringStream over 8-bit text and TFileStream over a POSIX file descriptor.
// TFileStream does no sharing emulation (the OS layer does); it owns and closes its descriptor.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace rtl {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes (part of the interface: values as the platform's).
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream {
 public:
  virtual ~TStream() = default;

  // Read up to `count` bytes at the position and advance; answers the bytes read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Write up to `count` bytes at the position and advance; answers the bytes written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Move the position; answers the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // The size in bytes; the default seeks to the end and back.
  virtual int64_t Size();
  // Truncates or extends; the position stays unless it lay beyond the new end.
  virtual void SetSize(int64_t size) = 0;

  // Read/write exactly `count` bytes, or raise EReadError "Stream read error" /
  // EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the source's position; count 0 copies the whole source from its
  // start. Answers the bytes copied; a short source raises EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Bytes in memory; the capacity grows geometrically.
class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t size) override;

  // The bytes (valid until the next write or size change); null while empty and never grown.
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  int64_t Capacity() const { return static_cast<int64_t>(FData.size()); }
  // Empties the stream and frees the memory.
  void Clear();
  // Replace the content with the whole of `source` (from its start) / write the whole content.
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest);
  // As above, through a TFileStream (EFOpenError / EFCreateError on failure).
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName);

 protected:
  void Reserve(int64_t size);
  std::vector<uint8_t> FData;  // capacity bytes; the first FSize are the content
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A memory stream over 8-bit text.
class TStringStream : public TMemoryStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string_view data);
  // The whole content as bytes.
  AnsiString DataString() const;
};

// A file through a POSIX descriptor. The name is UTF-16 and opened as UTF-8 bytes.
class TFileStream : public TStream {
 public:
  // fmCreate creates or truncates (read/write); otherwise the low bits choose fmOpenRead,
  // fmOpenWrite or fmOpenReadWrite of an existing file. Share bits are accepted and ignored.
  // Raises EFCreateError "Cannot create file \"<name>\". <OS error text>" or
  // EFOpenError "Cannot open file \"<name>\". <OS error text>".
  TFileStream(const String& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Raises EStreamError when the file cannot be resized.
  void SetSize(int64_t size) override;

  const String& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  String FFileName;
  int FHandle = -1;  // owned descriptor
};

}  // namespace rtl
