// Streams: TStream helpers, TMemoryStream, TStringStream, TFileStream.
#include "platform/runtime/Streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rtl {
namespace {

String OsErrorText(int error) {
  return FromUtf8(std::strerror(error));
}

}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
  // Seeks to learn the position and the end, then goes back, so a caller in the middle of a read
  // loses nothing.
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    // Read may deliver fewer bytes than asked, so the loop continues until the count is met. Zero
    // or a negative answer means no progress and ends it with the exception; bytes read by then
    // are already in the caller's buffer.
    if (n <= 0) throw EReadError(u"Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError(u"Stream write error");
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    // The rewind comes first, and Size puts the position back there, so the copy starts at byte 0.
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
  // At least one byte and at most 64 KB: 150000 bytes go through as 65536, 65536 and 18928.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(std::max<int64_t>(count, 1), kChunk)));
  int64_t copied = 0;
  while (copied < count) {
    int64_t n = std::min<int64_t>(count - copied, static_cast<int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    copied += n;
  }
  return copied;
}

// ---- TMemoryStream ----

void TMemoryStream::Reserve(int64_t size) {
  // Never shrinks. Starting from nothing, a one-byte write takes 256 bytes; at capacity 256 a need
  // of 300 gives 384.
  if (size <= Capacity()) return;
  // Geometric growth keeps appending linear overall.
  int64_t capacity = std::max<int64_t>({size, Capacity() + Capacity() / 2, 256});
  FData.resize(static_cast<size_t>(capacity));
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = FPosition + count;
  Reserve(end);
  // Seek may leave the position past the end. With size 4 and position 10, bytes 4 to 9 are
  // zeroed, since after a shrinking SetSize they may still hold old content.
  if (FPosition > FSize)
    std::memset(FData.data() + FSize, 0, static_cast<size_t>(FPosition - FSize));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  FSize = std::max(FSize, end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
  // A target before the start becomes 0; one past the end is kept, and Write fills the gap.
  FPosition = std::max<int64_t>(0, base + offset);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  Reserve(size);
  if (size > FSize) std::memset(FData.data() + FSize, 0, static_cast<size_t>(size - FSize));
  FSize = size;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t size = source.Size();
  SetSize(size);
  if (size > 0) source.ReadBuffer(FData.data(), size);
  // ReadBuffer filled FData directly and did not move FPosition, which may still hold its value
  // from the old content.
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) {
  if (FSize > 0) dest.WriteBuffer(FData.data(), FSize);
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const String& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- TStringStream ----

TStringStream::TStringStream(std::string_view data) {
  WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  // Writing left the position at the end; without the rewind the first Read would return 0.
  SetPosition(0);
}

AnsiString TStringStream::DataString() const {
  // Bounded by FSize, because FData also holds spare capacity after the content.
  return AnsiString(reinterpret_cast<const char*>(FData.data()), static_cast<size_t>(FSize));
}

// ---- TFileStream ----

TFileStream::TFileStream(const String& fileName, uint16_t mode) : FFileName(fileName) {
  std::string path = ToUtf8(fileName);
  // fmCreate is several bits, so all of them must be present; share bits do not disturb the test,
  // as 0xFF20 still matches.
  if ((mode & fmCreate) == fmCreate) {
    FHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + OsErrorText(errno));
    return;
  }
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  FHandle = ::open(path.c_str(), flags);
  if (FHandle < 0)
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + OsErrorText(errno));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(FHandle, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  // An OS error is answered as 0, the same as the end of the file, and ReadBuffer turns either
  // into EReadError.
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  // A signal can interrupt the call before anything is written; that is no failure, so it is tried
  // again.
  do {
    n = ::write(FHandle, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t size) {
  int64_t position = Position();
  if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
    throw EStreamError(u"Cannot change the size of \"" + FFileName + u"\". " + OsErrorText(errno));
  // ftruncate leaves the file offset alone, so a position beyond the new end is pulled back to it.
  if (position > size) Seek(size, soBeginning);
}

}  // namespace rtl
