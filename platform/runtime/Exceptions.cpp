// Exceptions: message storage and Abort.
#include "platform/runtime/Exceptions.h"

namespace rtl {

// Stores each message as UTF-16 and UTF-8, set together so that what() just returns a pointer;
// Abort raises the silent exception.
Exception::Exception(String message) : FMessage(std::move(message)), FWhat(ToUtf8(FMessage)) {}

Exception::Exception(std::string_view utf8Message)
    : FMessage(FromUtf8(utf8Message)), FWhat(utf8Message) {}

void Exception::SetMessage(String message) {
  FMessage = std::move(message);
  FWhat = ToUtf8(FMessage);
}

void Abort() {
  throw EAbort();
}

}  // namespace rtl
