// DozExpressionLiterals: literal texts to values of a column type and values to display text.
#include <cmath>

#include "engine/expression/DozExpression.h"
#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwUtils.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Guid.h"

namespace doz {

namespace {

// The type made for a literal that comes without one.
const TDozDataType* MakeLiteralType(int16_t ColumnType, const String& Text) {
  switch (ColumnType) {
    case kColumnTypeChar:
    case kColumnTypeString:
    case kColumnTypeMemo:
    case kColumnTypeWideString:
    case kColumnTypeWideMemo: {
      // Memo types get the matching string type, and char becomes a string as well, sized by the
      // text itself.
      const int16_t Code = ColumnType == kColumnTypeWideString || ColumnType == kColumnTypeWideMemo
                               ? kColumnTypeWideString
                               : kColumnTypeString;
      return TDozDataType::GetApproxStringType(Code, false, static_cast<int32_t>(Text.size()),
                                               String(), kLiteralTypeLevel);
    }
    case kColumnTypeTime:
    case kColumnTypeTimeStamp:
      return TDozDataType::GetDateTimeType(ColumnType, false, 4, kLiteralTypeLevel);
    case kColumnTypeRelation:
      return TDozDataType::GetDataType(ColumnType, true, kLiteralTypeLevel);
    case kColumnTypeBlob:
    case kColumnTypeBinary:
      return TDozDataType::GetBinaryType(ColumnType, false, 0, kLiteralTypeLevel);
    default:
      return TDozDataType::GetDataType(ColumnType, false, kLiteralTypeLevel);
  }
}

}  // namespace

void StrToColumnValue(const String& Text, int16_t ColumnType, TDozDataValue& Value,
                      bool UseLocalFormats, const TDozDataType*& DataType) {
  // Codes that no literal can have return silently: Value stays as it was and DataType may still
  // be null, which callers have to allow for.
  if (ColumnType == 14 || ColumnType == 15 || ColumnType > kColumnTypeBinary ||
      ColumnType < kColumnTypeChar)
    return;
  // DataType works both ways: a given type is used, a null one is replaced by a type made from the
  // code. An enum cannot be made this way, as its items are not known from the code, so a missing
  // enum type raises below.
  if (DataType == nullptr && ColumnType != kColumnTypeEnum)
    DataType = MakeLiteralType(ColumnType, Text);
  if (DataType == nullptr) throw EDozEngine(50, {Text});
  switch (ColumnType) {
    case kColumnTypeChar:
    case kColumnTypeString:
    case kColumnTypeMemo:
    case kColumnTypeWideString:
    case kColumnTypeWideMemo:
      DataType->SetWideString(Value, Text);
      break;
    case kColumnTypeFloat: {
      double X = 0;
      // The invariant form is tried first even with local formats on, so "1.5" is one and a half
      // under a comma locale too. The local form is only a second chance.
      if (!TryStrToFloatInvariant(Text, X) && !(UseLocalFormats && TryStrToFloat(Text, X)))
        throw EDozEngine(46, {Text});
      DataType->SetDouble(Value, X);
      break;
    }
    case kColumnTypeBoolean:
      // The German and English words are accepted whatever UseLocalFormats says. Digits are not:
      // "1" ends in the type mismatch.
      if (CompareNames(Text, u"Ja") == 0 || CompareNames(Text, u"True") == 0)
        DataType->SetInteger(Value, 1);
      else if (CompareTextFolded(Text, u"Nein") == 0 || CompareNames(Text, u"False") == 0)
        DataType->SetInteger(Value, 0);
      else
        RaiseTypeMismatch(u"\"" + Text + u"\"", DataType->SqlName());
      break;
    case kColumnTypeDate: {
      int32_t Date = 0;
      // Unlike for floats, the local reader replaces the fixed one instead of backing it up; time
      // and time stamp do the same. The result passes through a time stamp, of which only the date
      // part is used.
      if (UseLocalFormats) {
        TDateTime DT = 0;
        if (!TryStrToDate(Text, DT)) throw EDozEngine(137, {Text});
        Date = DateTimeToDozTimeStamp(DT).Date;
      } else if (StrToDateValue(Text, Date) != 0) {
        throw EDozEngine(137, {Text});
      }
      DataType->SetDate(Value, Date);
      break;
    }
    case kColumnTypeTime: {
      int32_t Ms = 0;
      if (UseLocalFormats) {
        TDateTime DT = 0;
        if (!TryStrToTime(Text, DT)) throw EDozEngine(140, {Text});
        // The time part of the stamp is in milliseconds, as StrToTimeMs delivers it in the other
        // branch, so both meet in MsToTime.
        Ms = DateTimeToDozTimeStamp(DT).Time;
      } else if (StrToTimeMs(Text, Ms) != 0) {
        throw EDozEngine(140, {Text});
      }
      DataType->SetTime(Value, MsToTime(Ms));
      break;
    }
    case kColumnTypeTimeStamp: {
      TDozTimeStamp Stamp;
      if (UseLocalFormats) {
        TDateTime DT = 0;
        if (!TryStrToDateTime(Text, DT)) throw EDozEngine(158, {Text});
        Stamp = DateTimeToDozTimeStamp(DT);
      } else if (StrToTimeStamp(Text, Stamp) != 0) {
        throw EDozEngine(158, {Text});
      }
      DataType->SetTimeStamp(Value, Stamp);
      break;
    }
    case kColumnTypeEnum: {
      int64_t Ordinal = 0;
      int32_t Item = 0;
      const auto* Enum = dynamic_cast<const TDozEnumType*>(DataType);
      // A number is tried before the item names, so "3" means ordinal 3 even if an item is called
      // "3".
      if (TryStrToBigInt(Text, Ordinal))
        DataType->SetInteger(Value, Ordinal);
      else if (Enum != nullptr && Enum->TryFindEnumValue(Text, Item))
        DataType->SetInteger(Value, Item);
      else
        throw EDozEngine(50, {Text});
      break;
    }
    case kColumnTypeBlob:
    case kColumnTypeBinary: {
      // The text is stored as its UTF-16 bytes, 6 for three characters, and not decoded as hex
      // digits. The two zero bytes are handed over along with it.
      const uint8_t Zero[2] = {0, 0};
      DataType->SetBytes(Value, Zero, Text.data(), 2,
                         static_cast<int32_t>(Text.size() * sizeof(char16_t)));
      break;
    }
    case kColumnTypeRelation:
      // The text is ignored: a relation literal is always null.
      DataType->SetNull(Value);
      break;
    case kColumnTypeGuid: {
      TGUID Guid;
      if (!TryStringToGUID(Text, Guid)) throw EDozEngine(46, {Text});
      DataType->SetGuid(Value, Guid);
      break;
    }
    default: {  // the integer codes 2, 4, 9, 10, 16, 20
      // Every integer width is read as 64 bits first, so a text that is no whole number fails in
      // the same way for all of them.
      int64_t N = 0;
      if (!TryStrToBigInt(Text, N)) throw EDozEngine(46, {Text});
      DataType->SetInteger(Value, N);
      break;
    }
  }
}

String ColumnValueToDisplayText(const TDozDataValue& Value, const TDozDataType& DataType) {
  // Tested before IsNull, so a value never set shows as an empty text and a null one as "<null>".
  // An empty char value passes on to the tests below.
  if (TDozDataType::IsEmpty(Value) && DataType.ColumnType() != kColumnTypeChar) return String();
  if (DataType.IsNull(Value)) return u"<null>";
  switch (DataType.ColumnType()) {
    case kColumnTypeString:
    case kColumnTypeMemo:
    case kColumnTypeWideString:
    case kColumnTypeWideMemo:
    case kColumnTypeEnum: {
      String Text;
      DataType.ConvertToString(Value, Text);
      return Text;
    }
    case kColumnTypeSmallInt:
    case kColumnTypeByte:
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
    case kColumnTypeBigInt:
      return IntToStr(DataType.GetInteger(Value));
    case kColumnTypeFloat:
      // This text is meant for reading. Where the exact number matters, as for a converted float
      // literal in GetEasyText, FloatToStrRoundTrip is used instead.
      return AnsiToUnicode(FloatToStrA(-1, DataType.GetDouble(Value)));
    case kColumnTypeBoolean:
      // StrToColumnValue reads both words back.
      return DataType.GetInteger(Value) != 0 ? u"True" : u"False";
    case kColumnTypeDate:
      return DateValueToFixedStr(DataType.GetDate(Value));
    case kColumnTypeTime:
      return FormatTimeValue(4, DataType.GetTime(Value));
    case kColumnTypeTimeStamp:
      return FormatTimeStampFixed(DataType.GetTimeStamp(Value), 4);
    case kColumnTypeGuid:
      return GUIDToString(DataType.GetGuid(Value));
    // Types without a case here, such as blob, binary and relation, show nothing unless they are
    // null.
    default:
      return String();
  }
}

}  // namespace doz
