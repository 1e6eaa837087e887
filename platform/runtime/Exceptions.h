// Exceptions: the exception hierarchy every layer raises and catches by kind (Exception and its
// platform-style descendants), and Abort for the silent exception. Depends only on RtlString.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/runtime/RtlString.h"

namespace rtl {

// Base of every exception of the system: carries a UTF-16 message; what() gives it in UTF-8.
class Exception : public std::exception {
 public:
  explicit Exception(String message);
  explicit Exception(std::string_view utf8Message);  // for ASCII/UTF-8 literals
  const String& Message() const { return FMessage; }
  void SetMessage(String message);
  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  String FMessage;
  std::string FWhat;  // FMessage as UTF-8
};

// The silent exception: the message loop swallows it without showing anything.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  EAbort() : Exception(String(u"Operation aborted")) {}
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An I/O error with its error number.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  EInOutError(String message, int errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode = 0;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFileStreamError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};
class EFOpenError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Floating-point faults.
class EMathError : public Exception {
 public:
  using Exception::Exception;
};
class EInvalidOp : public EMathError {
 public:
  using EMathError::EMathError;
};
class EZeroDivide : public EMathError {
 public:
  using EMathError::EMathError;
};
class EOverflow : public EMathError {
 public:
  using EMathError::EMathError;
};
class EUnderflow : public EMathError {
 public:
  using EMathError::EMathError;
};

// Integer faults.
class EIntError : public Exception {
 public:
  using Exception::Exception;
};
class EDivByZero : public EIntError {
 public:
  using EIntError::EIntError;
};
class ERangeError : public EIntError {
 public:
  using EIntError::EIntError;
};
class EIntOverflow : public EIntError {
 public:
  using EIntError::EIntError;
};

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// An operating-system call failed; ErrorCode is the (Windows-style) error number.
class EOSError : public Exception {
 public:
  using Exception::Exception;
  EOSError(String message, uint32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  uint32_t ErrorCode = 0;
};

// Raises EAbort.
[[noreturn]] void Abort();

}  // namespace rtl
