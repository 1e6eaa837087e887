// The conversion of field values between the engine's record image and the framework's native
// value buffers, by the column's TDozDataType, through the engine's field codecs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "components/DozDataSet.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/session/DozInterface.h"
#include "platform/data/DatabaseError.h"
#include "platform/runtime/Guid.h"

namespace components {
using namespace data;

namespace {
// Copies bytes rather than assigning, since the buffer need not be aligned for T. A buffer that is
// too small, or empty, is left untouched, and the decoder still reports that the field has a
// value.
template <typename T>
void Put(TRecordBuffer buffer, T value) {
  if (buffer.size() >= sizeof(T)) std::memcpy(buffer.data(), &value, sizeof(T));
}
// The buffer must hold at least sizeof(T) bytes. Null gives a zero value, which the encoder passes
// on together with its null flag.
template <typename T>
T Take(const uint8_t* buffer) {
  T value{};
  if (buffer != nullptr) std::memcpy(&value, buffer, sizeof(T));
  return value;
}
// 8-bit text and a zero byte, cut to the buffer.
void PutAnsi(TRecordBuffer buffer, std::string_view text) {
  if (buffer.empty()) return;
  // One byte is reserved for the zero: a buffer of 10 takes at most 9 characters.
  const size_t count = std::min(text.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), text.data(), count);
  buffer[count] = 0;
}
// UTF-16 text of at most maxChars characters and a zero character, cut to the buffer.
void PutWide(TRecordBuffer buffer, std::u16string_view text, size_t maxChars) {
  if (buffer.size() < 2) return;
  // Counts in characters, with one kept for the zero: a buffer of 20 bytes takes at most 9, fewer
  // if maxChars is lower.
  const size_t count = std::min({text.size(), maxChars, buffer.size() / 2 - 1});
  std::memcpy(buffer.data(), text.data(), count * 2);
  std::memset(buffer.data() + count * 2, 0, 2);
}
// The text of a native string value, in place: a view into `buffer` (empty for null).
std::string_view TakeAnsi(const uint8_t* buffer, size_t max) {
  if (buffer == nullptr) return {};
  const auto* p = reinterpret_cast<const char*>(buffer);
  // The search for the zero byte stops at max, so a value that fills its buffer without a
  // terminator is not read past its end. The view is valid as long as the buffer is.
  return std::string_view(p, strnlen(p, max));
}
String TakeWide(const uint8_t* buffer, size_t maxChars) {
  String text;
  if (buffer == nullptr) return text;
  for (size_t i = 0; i < maxChars; ++i) {
    char16_t c;
    // Copied byte by byte because the buffer need not be aligned for 16-bit characters.
    std::memcpy(&c, buffer + i * 2, 2);
    if (c == 0) break;
    text += c;
  }
  return text;
}
// A 64-bit factor, so that days times milliseconds is computed in 64 bits; 25 days already exceed
// a signed 32-bit integer.
constexpr int64_t kMsPerDay64 = rtl::MSecsPerDay;
}  // namespace

// False means that this route does not fit the field and the caller must get the text another way.
// It does not mean null: a null value returns true with an empty text.
bool TDozDataSet::ReadFieldText(TField* field, TRecordBuffer record, String& out) {
  // An 8-bit text column read as a string field: converted from the record's bytes, as far as
  // the field's native buffer would hold them, without going through that buffer.
  const TColumn* c = Column(field->FieldNo());
  if (c == nullptr || c->Type != dtString || field->DataType() != ftString) return false;
  const char* text = nullptr;
  int32_t length = 0;
  if (record.size() < static_cast<size_t>(c->Position + c->Size) ||
      !doz::ReadAnsiStringFieldRef(record.data(), c->Position, c->Size, c->NullByte,
                                   static_cast<int16_t>(FTableLevel), text, length)) {
    out.clear();
    return true;
  }
  // Takes the smaller of the stored length and the field's size, a negative size counting as 0.
  // The text then ends at the first zero byte within that length.
  const size_t most = std::min(static_cast<size_t>(length), static_cast<size_t>(std::max(field->Size(), 0)));
  rtl::AssignUnicode(out, std::string_view(text, strnlen(text, most)));
  return true;
}

// Writes the native value of the field to the buffer and returns whether there is one. False
// stands for null, and also for an empty or too short record and an unknown column.
// EncodeFieldValue is the reverse way, so a change to a native format here has to be made there
// too.
bool TDozDataSet::DecodeFieldValue(TField* field, TRecordBuffer buffer, TRecordBuffer record) {
  if (record.empty()) return false;
  // Field numbers below 1 have no column in the engine's record; their values come from
  // ReadCalcFieldData.
  if (field->FieldNo() < 1) return ReadCalcFieldData(field, record, buffer);
  const TColumn* c = Column(field->FieldNo());
  // The codecs below get a bare pointer, so this check that the whole column lies inside the
  // record has to come before them.
  if (c == nullptr || record.size() < static_cast<size_t>(c->Position + c->Size)) return false;
  const uint8_t* rec = record.data();
  const int16_t level = static_cast<int16_t>(FTableLevel);
  switch (c->Type) {
    case dtString: {
      const char* text = nullptr;
      int32_t length = 0;
      if (!doz::ReadAnsiStringFieldRef(rec, c->Position, c->Size, c->NullByte, level, text, length)) return false;
      PutAnsi(buffer, std::string_view(text, static_cast<size_t>(length)));
      return true;
    }
    case dtInteger:
    case dtAutoInc: {
      int32_t v = 0;
      if (!doz::ReadInt32Field(rec, c->Position, c->Size, c->NullByte, level, v)) return false;
      Put(buffer, v);
      return true;
    }
    case dtSmallInt: {
      int16_t v = 0;
      if (!doz::ReadInt16Field(rec, c->Position, c->Size, c->NullByte, level, v)) return false;
      Put(buffer, v);
      return true;
    }
    case dtFloat: {
      double v = 0;
      if (!doz::ReadDoubleField(rec, c->Position, c->Size, c->NullByte, level, v)) return false;
      Put(buffer, v);
      return true;
    }
    case dtByte: {
      uint8_t v = 0;
      if (!doz::ReadUInt8Field(rec, c->Position, c->Size, c->NullByte, level, v)) return false;
      Put(buffer, v);
      return true;
    }
    case dtBoolean: {
      uint8_t v = 0;
      if (!doz::ReadUInt8Field(rec, c->Position, c->Size, c->NullByte, level, v)) return false;
      // Widened without a sign: a stored 255 arrives as 255, not -1, which is still nonzero and so
      // true.
      Put(buffer, static_cast<int16_t>(v));
      return true;
    }
    case dtDate: {
      int32_t packed = 0;
      // A packed date of 0 or less counts as null, even when the codec finds a value.
      if (!doz::ReadInt32Field(rec, c->Position, c->Size, c->NullByte, level, packed) || packed <= 0) return false;
      Put(buffer, doz::DayNumberToSysDate(doz::DateToDayNumber(packed)));
      return true;
    }
    case dtTime: {
      int64_t t = 0;
      if (!doz::ReadTimeField(rec, c->Position, c->Size, c->NullByte, level, t)) return false;
      // The native time is in whole milliseconds; the division drops any finer part.
      Put(buffer, static_cast<int32_t>(t / doz::kTimeUnitsPerMs));
      return true;
    }
    case dtDateTime: {
      doz::TDozTimeStamp stamp;
      if (!doz::ReadTimeStampField(rec, c->Position, c->Size, c->NullByte, level, stamp)) return false;
      const int64_t days = static_cast<int64_t>(doz::DateToDayNumber(stamp.Date)) - doz::kSysDateOffset;
      // The native date-time is a count of milliseconds: day 2 at one second past midnight gives 2
      // * 86,400,000 + 1,000 = 172,801,000. A negative count, from a date before the start of that
      // scale, is reported as null.
      const double ms = static_cast<double>(days * kMsPerDay64 + stamp.Time);
      if (ms < 0) return false;
      Put(buffer, ms);
      return true;
    }
    case dtEnum: {
      uint8_t ordinal = 0;
      if (!doz::ReadEnumField(rec, c->Position, c->Size, c->NullByte, level, ordinal)) return false;
      // The ordinals EncodeFieldValue stores start at 1, so ordinal 2 picks EnumValues[1]. One
      // past the end of the list gives an empty text, but the field still counts as not null.
      const String text = ordinal <= c->EnumValues.size() ? c->EnumValues[ordinal - 1u] : String();
      PutWide(buffer, text, static_cast<size_t>(c->FieldSize));
      return true;
    }
    case dtWideString: {
      String text;
      if (!doz::ReadWideStringField(rec, c->Position, c->Size, c->NullByte, level, text)) return false;
      PutWide(buffer, text, static_cast<size_t>(c->FieldSize));
      return true;
    }
    case dtLargeInt: {
      int64_t v = 0;
      if (!doz::ReadInt64Field(rec, c->Position, c->Size, c->NullByte, level, v)) return false;
      Put(buffer, v);
      return true;
    }
    case dtGuid: {
      rtl::TGUID guid{};
      if (!doz::ReadGuidField(rec, c->Position, c->Size, c->NullByte, level, guid)) return false;
      // The native form of a GUID is its 8-bit text, not its 16 bytes; EncodeFieldValue parses
      // that text again.
      PutAnsi(buffer, rtl::UnicodeToAnsi(rtl::GUIDToString(guid)));
      return true;
    }
    case dtMemo:
    case dtBlob:
    case dtWideMemo: {
      int32_t reference = 0;
      // Tells just whether the record refers to a blob, 0 meaning none. The buffer is not filled.
      return doz::ReadInt32Field(rec, c->Position, c->Size, c->NullByte, level, reference) && reference != 0;
    }
    case dtLink:
    case dtRelation: {
      String text;
      if (!DecodeLinkText(field, record, text)) return false;
      PutWide(buffer, text, static_cast<size_t>(c->FieldSize));
      return true;
    }
    default: return false;  // unknown kinds have no value
  }
}

// Writes a native value into the record image; a null buffer stores null. An unknown column or a
// record too short for it is skipped without an error. Cases that can refuse a value raise before
// they write, so the column then keeps its old contents.
void TDozDataSet::EncodeFieldValue(TField* field, const uint8_t* buffer, TRecordBuffer record) {
  const TColumn* c = Column(field->FieldNo());
  if (c == nullptr || record.size() < static_cast<size_t>(c->Position + c->Size)) return;
  uint8_t* rec = record.data();
  const int16_t level = static_cast<int16_t>(FTableLevel);
  const bool isNull = buffer == nullptr;
  switch (c->Type) {
    case dtString:
      // The view points into the native buffer, and DataSize limits how far the terminator is
      // searched.
      doz::WriteAnsiStringField(rec, c->Position, c->Size, c->NullByte, level,
                                TakeAnsi(buffer, static_cast<size_t>(field->DataSize())), isNull);
      break;
    case dtInteger:
    case dtAutoInc:
      doz::WriteInt32Field(rec, c->Position, c->Size, c->NullByte, level, Take<int32_t>(buffer), isNull);
      break;
    case dtSmallInt:
      doz::WriteInt16Field(rec, c->Position, c->Size, c->NullByte, level, Take<int16_t>(buffer), isNull);
      break;
    case dtFloat:
      doz::WriteDoubleField(rec, c->Position, c->Size, c->NullByte, level, Take<double>(buffer), isNull);
      break;
    case dtByte:
      doz::WriteUInt8Field(rec, c->Position, c->Size, c->NullByte, level, Take<uint8_t>(buffer), isNull);
      break;
    case dtBoolean:
      // The framework's true (-1) is stored as its low byte, 255.
      doz::WriteUInt8Field(rec, c->Position, c->Size, c->NullByte, level,
                           static_cast<uint8_t>(Take<int16_t>(buffer) & 0xFF), isNull);
      break;
    case dtDate: {
      // Goes back through the same day number as the decoder. Null skips the conversion and writes
      // 0, as there is no day to convert.
      const int32_t packed = isNull ? 0 : doz::DayNumberToDate(doz::SysDateToDayNumber(Take<int32_t>(buffer)));
      doz::WriteInt32Field(rec, c->Position, c->Size, c->NullByte, level, packed, isNull);
      break;
    }
    case dtTime: {
      int64_t t = 0;
      if (!isNull) {
        int64_t unit = 0;
        // The column's precision selects the step the time is rounded to, in engine time units.
        // Any other precision raises, which also keeps the division below from meeting a unit of
        // 0.
        switch (c->Precision) {
          case 2: unit = 60 * 10000000LL; break;
          case 3: unit = 10000000LL; break;
          case 4: unit = 10000LL; break;
          default: DatabaseError(SDozTimePrecision);
        }
        t = static_cast<int64_t>(Take<int32_t>(buffer)) * doz::kTimeUnitsPerMs;
        // Rounds to the nearest step, halves upwards: with a unit of 10,000,000, a time of
        // 14,999,999 becomes 10,000,000 and 15,000,000 becomes 20,000,000. The remainder by day
        // turns a time rounded up to a full day into 0, the start of the day.
        t = (t + unit / 2) / unit * unit % doz::kTimeUnitsPerDay;
      }
      doz::WriteTimeField(rec, c->Position, c->Size, c->NullByte, level, t, isNull);
      break;
    }
    case dtDateTime: {
      doz::TDozTimeStamp stamp;
      if (!isNull) {
        // Rounds the count to whole milliseconds, then splits it into day and time: 172,801,000
        // becomes day 2 and 1,000 ms, the reverse of the decoder's sum.
        const int64_t ms = std::llround(Take<double>(buffer));
        rtl::TTimeStamp sys;
        sys.Date = static_cast<int32_t>(ms / kMsPerDay64);
        sys.Time = static_cast<int32_t>(ms % kMsPerDay64);
        doz::SysTimeStampToDozTimeStamp(sys, false, stamp);
      }
      doz::WriteTimeStampField(rec, c->Position, c->Size, c->NullByte, level, stamp, isNull);
      break;
    }
    case dtEnum: {
      const String text = TakeWide(buffer, static_cast<size_t>(field->DataSize() / 2));
      // TakeWide gives an empty text for a null buffer too, so null and empty both store null.
      if (text.empty()) {
        doz::WriteUInt8Field(rec, c->Position, c->Size, c->NullByte, level, 0, true);
        break;
      }
      // The engine looks the text up in the column's values, which needs the table handle. A text
      // without an ordinal above 0 raises instead of being stored.
      const int16_t ordinal = doz::DozTableGetEnumValue(FTableHdl, static_cast<int16_t>(field->FieldNo()), text.c_str());
      if (ordinal <= 0) DatabaseErrorFmt(SDozInvalidEnumValue, {text});
      doz::WriteUInt8Field(rec, c->Position, c->Size, c->NullByte, level, static_cast<uint8_t>(ordinal), false);
      break;
    }
    case dtWideString:
      doz::WriteWideStringField(rec, c->Position, c->Size, c->NullByte, level,
                                TakeWide(buffer, static_cast<size_t>(field->DataSize() / 2)), isNull);
      break;
    case dtLargeInt:
      doz::WriteInt64Field(rec, c->Position, c->Size, c->NullByte, level, Take<int64_t>(buffer), isNull);
      break;
    case dtGuid: {
      const std::string_view text = TakeAnsi(buffer, static_cast<size_t>(field->DataSize()));
      rtl::TGUID guid{};
      // Empty text, which a null buffer also gives, is not parsed, since StringToGUID raises on
      // text that is no GUID; it is stored as null.
      if (!text.empty()) guid = rtl::StringToGUID(rtl::AnsiToUnicode(text));
      doz::WriteGuidField(rec, c->Position, c->Size, c->NullByte, level, guid, text.empty());
      break;
    }
    case dtLink:
    case dtRelation: {
      const String text = TakeWide(buffer, static_cast<size_t>(field->DataSize() / 2));
      // A null pointer stands for null, so an empty text still reaches EncodeLinkValue as a text.
      EncodeLinkValue(field, isNull ? nullptr : &text, record);
      break;
    }
    default: break;  // blobs go through the blob cache; unknown kinds are never written
  }
}

}  // namespace components
