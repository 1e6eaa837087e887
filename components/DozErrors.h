// DozErrors: how the data-access components report a failed engine call — the exceptions
// ERuzozAZError and ERuzozAZExpressionError, the conversion of a negative interface result into
// one of them (or a plain framework error for invalid handles and remote failures) with the
// operation text its caller names — and the progress callbacks that long engine operations call,
// reporting to the thread's progress dataset. Texts taken from the engine are cut to 255
// characters. The conversions are split into a pure part (texts and numbers in, exception out),
// which tests drive with a table of cases, and the part that asks the engine for the texts.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace components {

using rtl::String;
class TDozDataSet;

// A failed engine call: DozError the interface result, Reason the engine error number of the
// session's last error (positive; 0 when none).
class ERuzozAZError : public rtl::EDatabaseError {
 public:
  ERuzozAZError(int16_t dozError, int16_t reason, const String& message)
      : EDatabaseError(message), DozError(dozError), Reason(reason) {}
  static ERuzozAZError CreateFmt(int16_t dozError, int16_t reason, const String& message,
                                 std::initializer_list<rtl::FormatArg> args);
  int16_t DozError;
  int16_t Reason;
};

// A procedural-language expression the engine refused, with the line and reason it gave.
class ERuzozAZExpressionError : public ERuzozAZError {
 public:
  ERuzozAZExpressionError(int16_t dozError, int16_t reason, const String& expression,
                          const String& errorLine, const String& errorReason, const String& message)
      : ERuzozAZError(dozError, reason, message),
        FExpression(expression), FErrorLine(errorLine), FErrorReason(errorReason) {}
  const String& Expression() const { return FExpression; }
  const String& ErrorLine() const { return FErrorLine; }
  const String& ErrorReason() const { return FErrorReason; }

 private:
  String FExpression, FErrorLine, FErrorReason;
};

// ---- pure conversions ----
// What a failed result becomes, from the operation text, the result code, the code's interface
// text and the session's last error (number positive, 0 = none): for -101, -102, -104..-108 and
// -203 an EDatabaseError "text: code text"; else ERuzozAZError "text: code text" without a last
// error, "text: engine message" for -100 with one, "text: code text. engine message" otherwise.
[[noreturn]] void RaiseDozErrorFromTexts(const String& text, int16_t code, const String& codeText,
                                         int16_t lastError, const String& lastMessage);
// True for the codes that become plain framework errors without consulting the last error.
bool IsPlainDozErrorCode(int16_t code);
// The expression error's message: code text, expression, error line, "Hinter", reason on five
// lines joined by CR LF.
String ExpressionErrorMessage(const String& codeText, const String& expression,
                              const String& errorLine, const String& reason);

// ---- conversions that ask the engine ----
// Never return. Session -1 (or any invalid handle) consults no last error.
[[noreturn]] void RaiseDozError(int16_t session, const String& text, int16_t code);
[[noreturn]] void RaiseDozErrorFmt(int16_t session, const String& format,
                                   std::initializer_list<rtl::FormatArg> args, int16_t code);
// RaiseDozErrorFmt when code is negative.
void CheckDozResult(int32_t code, int16_t session, const String& format,
                    std::initializer_list<rtl::FormatArg> args = {});
// The expression error of the session's last compile error, its line cut after the error's
// position.
[[noreturn]] void RaiseExpressionError(int16_t session, const String& expression, int16_t code);

// ---- progress ----
// The handler of a dataset's OnProgress: percentage 0..100; setting stop asks the engine to stop.
using TDozProgressEvent = std::function<void(TDozDataSet* sender, uint8_t percent, bool& stop)>;
// done * 100 div total in 64 bits, 100 when total is 0 or less.
uint8_t ProgressPercent(int64_t done, int64_t total);
// The progress functions handed to long engine calls: 1 = stop, 0 = go on. The first reports to
// the thread's progress dataset, the second to the one given.
int16_t ProgressCallback(int64_t done, int64_t total);
int16_t ProgressCallback(int64_t done, int64_t total, TDozDataSet* dataSet);
// The thread's progress dataset (nullptr: none); set just before a long engine call.
void SetProgressDataSet(TDozDataSet* dataSet);
TDozDataSet* ProgressDataSet();
// Sets the thread's progress dataset for its lifetime and clears it afterwards, also when an
// exception leaves.
class TProgressScope {
 public:
  explicit TProgressScope(TDozDataSet* dataSet) { SetProgressDataSet(dataSet); }
  ~TProgressScope() { SetProgressDataSet(nullptr); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;
};

}  // namespace components
