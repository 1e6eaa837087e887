/*
 * Turns negative engine results into thrown exceptions and passes the progress of long engine
 * calls on to a dataset's handler. The functions that take a session fetch the texts first;
 * RaiseDozError then hands them to RaiseDozErrorFromTexts, which picks the exception, while
 * RaiseExpressionError builds its own. Progress travels through one pointer per thread: it must be
 * set before the engine call and on the same thread, because the two-argument ProgressCallback
 * reads it while the call runs.
 */
#include "components/DozErrors.h"

#include <algorithm>

#include "components/DozDataSet.h"
#include "engine/session/DozInterface.h"

namespace components {

namespace {
// Text buffers are one character longer than the length given to the engine and start zeroed, so a
// text of the full 255 characters still ends in a zero.
constexpr int16_t kTextMax = 255;

String Cut(const String& text) { return text.size() > kTextMax ? text.substr(0, kTextMax) : text; }

String CodeText(int16_t code) {
  char16_t buffer[kTextMax + 1] = {};
  doz::DozGetErrorMsg(code, buffer, kTextMax);
  return String(buffer);
}

thread_local TDozDataSet* tProgressDataSet = nullptr;
}  // namespace

ERuzozAZError ERuzozAZError::CreateFmt(int16_t dozError, int16_t reason, const String& message,
                                       std::initializer_list<rtl::FormatArg> args) {
  return ERuzozAZError(dozError, reason, rtl::Format(message, args));
}

bool IsPlainDozErrorCode(int16_t code) {
  switch (code) {
    case -101:
    case -102:
    case -104:
    case -105:
    case -106:
    case -107:
    case -108:
    case -203: return true;
    default: return false;
  }
}

void RaiseDozErrorFromTexts(const String& text, int16_t code, const String& codeText,
                            int16_t lastError, const String& lastMessage) {
  const String op = Cut(text), ct = Cut(codeText), msg = Cut(lastMessage);
  if (IsPlainDozErrorCode(code)) throw rtl::EDatabaseError(rtl::Format(u"%s: %s", {op, ct}));
  // This test has to come before the one for -100: without a last error there is no engine
  // message, so -100 falls back to the code text.
  if (lastError == 0) throw ERuzozAZError(code, 0, rtl::Format(u"%s: %s", {op, ct}));
  if (code == -100) throw ERuzozAZError(code, lastError, rtl::Format(u"%s: %s", {op, msg}));
  throw ERuzozAZError(code, lastError, rtl::Format(u"%s: %s. %s", {op, ct, msg}));
}

String ExpressionErrorMessage(const String& codeText, const String& expression,
                              const String& errorLine, const String& reason) {
  return rtl::Format(u"%s\r\n%s\r\nHinter\r\n%s\r\n%s", {codeText, expression, errorLine, reason});
}

void RaiseDozError(int16_t session, const String& text, int16_t code) {
  const String codeText = CodeText(code);
  int16_t number = 0;
  char16_t message[kTextMax + 1] = {};
  if (!IsPlainDozErrorCode(code)) {
    doz::DozSessGetLastError(session, number, message, kTextMax);
    // The interface answers the engine number negated; the components keep it positive.
    number = static_cast<int16_t>(-number);
  }
  RaiseDozErrorFromTexts(text, code, codeText, number, String(message));
}

void RaiseDozErrorFmt(int16_t session, const String& format, std::initializer_list<rtl::FormatArg> args,
                      int16_t code) {
  // Without arguments the format is taken literally, so a percent sign in it is not parsed.
  RaiseDozError(session, args.size() == 0 ? format : rtl::Format(format, args), code);
}

void CheckDozResult(int32_t code, int16_t session, const String& format,
                    std::initializer_list<rtl::FormatArg> args) {
  // Results of 0 or more pass, which lets row counts through. The clamp keeps the narrowing from
  // changing the sign: -65535 would otherwise become 1.
  if (code < 0) RaiseDozErrorFmt(session, format, args, static_cast<int16_t>(std::max<int32_t>(code, -32768)));
}

void RaiseExpressionError(int16_t session, const String& expression, int16_t code) {
  const String codeText = CodeText(code);
  char16_t line[kTextMax + 1] = {};
  const int16_t position = doz::DozSessGetLastErrorPos(session, line, kTextMax);
  String errorLine(line);
  // The position counts from 0 and its character is kept: position 4 leaves five characters, -1
  // leaves none.
  const size_t keep = static_cast<size_t>(std::clamp<int32_t>(position + 1, 0, kTextMax));
  if (errorLine.size() > keep) errorLine.resize(keep);
  int16_t number = 0;
  char16_t reason[kTextMax + 1] = {};
  doz::DozSessGetLastError(session, number, reason, kTextMax);
  number = static_cast<int16_t>(-number);
  throw ERuzozAZExpressionError(code, number, expression, errorLine, String(reason),
                                ExpressionErrorMessage(codeText, expression, errorLine, String(reason)));
}

uint8_t ProgressPercent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  // The division truncates, so 199 of 200 gives 99 and 100 appears once done reaches total.
  return static_cast<uint8_t>(done * 100 / total);
}

int16_t ProgressCallback(int64_t done, int64_t total) {
  return ProgressCallback(done, total, tProgressDataSet);
}

int16_t ProgressCallback(int64_t done, int64_t total, TDozDataSet* dataSet) {
  if (dataSet == nullptr || !dataSet->OnProgress) return 0;
  // Starts false, so a handler that leaves it alone lets the operation go on.
  bool stop = false;
  dataSet->OnProgress(dataSet, ProgressPercent(done, total), stop);
  return stop ? 1 : 0;
}

void SetProgressDataSet(TDozDataSet* dataSet) { tProgressDataSet = dataSet; }
TDozDataSet* ProgressDataSet() { return tProgressDataSet; }

}  // namespace components
