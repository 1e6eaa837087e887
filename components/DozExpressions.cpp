// The procedural-language expressions and conditions a TDozDataSet evaluates on its active
// record through the engine's tokenizer and evaluator, and its search-and-replace.
#include <vector>

#include "components/DozDataSet.h"
#include "components/DozHelpers.h"
#include "engine/session/DozInterfaceTransfer.h"
#include "platform/data/DatabaseError.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceJobs.h"

namespace components {
using namespace data;

namespace {
constexpr int32_t kTokenBufferSize = 512;
constexpr int32_t kSelectionBufferSize = 1024;
constexpr int32_t kValueBufferSize = 8192;
// The level the codecs get for evaluated values; it is fixed, because the value buffer is not a
// record of the table and FTableLevel does not apply to it.
constexpr int16_t kLevel = 6;
}  // namespace

// Compiles the expression to tokens, evaluates them and decodes the value buffer by the code the
// evaluator returns, not by the type found in compiling. A negative result of either step raises
// ERuzozAZExpressionError.
Variant TDozDataSet::CalcExpression(const String& expression) {
  CheckActive();
  const int16_t session = SessionHandle();
  const doz::TDozTableHdlList tables{FTableHdl};
  std::vector<uint8_t> tokens(kTokenBufferSize, 0);
  const int16_t type = doz::DozSessTokenize(session, 0, tables, tokens.data(), expression.c_str(), kTokenBufferSize);
  if (type < 0) RaiseExpressionError(session, expression, type);
  // Moves the engine to the record in the active buffer, so the expression sees the row the
  // dataset is on. An empty dataset has no such record and skips the move.
  if (!IsEmpty()) PositionOnRecordNo(BufferRecNo(ActiveBuffer()));
  std::vector<uint8_t> value(kValueBufferSize, 0);
  const int16_t code =
      doz::DozSessEvaluate(session, 0, tables, type, tokens.data(), value.data(), kValueBufferSize);
  if (code < 0) RaiseExpressionError(session, expression, code);
  const uint8_t* v = value.data();
  switch (code) {
    case 3: {
      double d = 0;
      return doz::ReadDoubleField(v, 0, 9, true, kLevel, d) ? Variant(d) : Variant::Null();
    }
    case 6: {
      int32_t packed = 0;
      // This value is read without a null byte, so a packed date of 0 or less also counts as null.
      if (!doz::ReadInt32Field(v, 0, 4, false, kLevel, packed) || packed <= 0) return Variant::Null();
      // Subtracting DateDelta moves the day from the time stamp scale to that of a date-time
      // value, whose day 0 is 30 December 1899.
      return Variant::FromDateTime(static_cast<double>(doz::DayNumberToSysDate(doz::DateToDayNumber(packed))) -
                                   rtl::DateDelta);
    }
    case 13: {
      int64_t t = 0;
      if (!doz::ReadTimeField(v, 0, 9, true, kLevel, t)) return Variant::Null();
      // A date-time value holds the time as a fraction of a day: half of kTimeUnitsPerDay becomes
      // 0.5, noon.
      return Variant::FromDateTime(static_cast<double>(t) / static_cast<double>(doz::kTimeUnitsPerDay));
    }
    case 17: {
      doz::TDozTimeStamp stamp;
      if (!doz::ReadTimeStampField(v, 0, 8, false, kLevel, stamp)) return Variant::Null();
      const double days = static_cast<double>(doz::DateToDayNumber(stamp.Date) - doz::kSysDateOffset) - rtl::DateDelta;
      // The time part is in milliseconds here, so 21,600,000 adds 0.25, six o'clock.
      return Variant::FromDateTime(days + static_cast<double>(stamp.Time) / rtl::MSecsPerDay);
    }
    case 18: {
      String text;
      return doz::ReadWideStringField(v, 0, kValueBufferSize, true, kLevel, text) ? Variant(text) : Variant::Null();
    }
    case 20: {
      int64_t n = 0;
      return doz::ReadInt64Field(v, 0, 9, true, kLevel, n) ? Variant(n) : Variant::Null();
    }
    default: return Variant();
  }
}

bool TDozDataSet::IsConditionValid(const String& condition) {
  CheckActive();
  const int16_t session = SessionHandle();
  const doz::TDozTableHdlList tables{FTableHdl};
  std::vector<uint8_t> tokens(kSelectionBufferSize, 0);
  const int16_t compiled =
      doz::DozSessTokenizeSelection(session, tables, 0, tokens.data(), condition.c_str(), kSelectionBufferSize);
  // Here any result but 0 is a failure. A positive one is replaced by -44, so the error raised
  // carries a negative code like the others.
  if (compiled != 0)
    RaiseDozErrorFmt(session, u"Evaluating condition '%s'", {condition}, compiled > 0 ? int16_t{-44} : compiled);
  if (!IsEmpty()) PositionOnRecordNo(BufferRecNo(ActiveBuffer()));
  const int16_t answer = doz::DozSessEvaluateSelection(session, 0, tables, tokens.data());
  if (answer < 0) RaiseDozErrorFmt(session, u"Evaluating condition '%s'", {condition}, answer);
  // An answer of 0 means the condition holds; a positive one gives false.
  return answer == 0;
}

int32_t TDozDataSet::Replace(const String& filter, const String& fields, const String& expressions) {
  CheckActive();
  rtl::TStringList fieldList;
  fieldList.SetCommaText(fields);
  const std::vector<String> expressionList = SplitExpressionList(expressions);
  // Must come before the loop, which indexes the expressions by the position of the field.
  if (static_cast<size_t>(fieldList.Count()) != expressionList.size())
    DatabaseError(u"Number of fields differs from number of expressions");
  String replacement;
  // Builds one assignment list: fields A and B with expressions X+1 and 0 become "A:=X+1;B:=0;".
  for (int i = 0; i < fieldList.Count(); ++i)
    replacement += fieldList[i] + u":=" + expressionList[static_cast<size_t>(i)] + u";";
  const int16_t session = SessionHandle();
  CheckDozResult(doz::DozTableCheckReplacement(FTableHdl, replacement.c_str()), session,
                 u"Checking replacement expression %s", {replacement});
  // Compiled just to check the filter: the tokens are dropped and DozTableReplace gets the text
  // again. With both checks up front, a bad expression raises before the replace starts.
  std::vector<uint8_t> tokens(kSelectionBufferSize, 0);
  CheckDozResult(doz::DozSessTokenizeSelection(session, {FTableHdl}, 0, tokens.data(), filter.c_str(),
                                               kSelectionBufferSize),
                 session, u"Checking filter expression %s", {filter});
  int32_t result = 0;
  {
    // The function given to the engine captures nothing, so it finds this dataset through the
    // thread's progress pointer.
    TProgressScope progress(this);
    try {
      result = doz::DozTableReplace(FTableHdl, filter.c_str(), replacement.c_str(),
                                    [](int32_t done, int32_t total) { return ProgressCallback(done, total); }, false);
    } catch (...) {
      // Records may have changed before the exception, so the buffers are refreshed before it goes
      // on to the caller.
      Resync({});
      throw;
    }
  }
  // Refreshes before the result is checked, so the dataset is up to date even when the next line
  // raises.
  Resync({});
  CheckDozResult(result, session, u"Replacing %s", {replacement});
  return result;
}

}  // namespace components
