/*
 * Turns a column's raw bytes into text, numbers, dates, Booleans and blobs, and back. A typed
 * getter or setter leads to a virtual conversion in the field class, which goes through GetData or
 * SetData to the owning dataset; blob fields use the dataset's blob calls for their content
 * instead. The base class raises an access error for a conversion that a class does not override.
 * While OnValidate runs, reads are answered from the proposed value rather than the record.
 * Binding, kind and size can change only while the dataset is closed, and a value cannot be read
 * or written without a dataset.
 */
#include "platform/data/Fields.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlMath.h"

namespace data {

// The enum's numeric value is the index into the table, so the names must stay in the order of
// TFieldType; a type inserted in the enum needs its name at the same place here.
String FieldTypeName(TFieldType type) {
  static const char16_t* const kNames[] = {
      u"Unknown", u"String", u"Smallint", u"Integer", u"Word", u"Boolean", u"Float", u"Currency",
      u"BCD", u"Date", u"Time", u"DateTime", u"Bytes", u"VarBytes", u"AutoInc", u"Blob", u"Memo",
      u"Graphic", u"FmtMemo", u"ParadoxOle", u"DBaseOle", u"TypedBinary", u"Cursor", u"FixedChar",
      u"WideString", u"Largeint", u"ADT", u"Array", u"Reference", u"DataSet", u"OraBlob",
      u"OraClob", u"Variant", u"Interface", u"IDispatch", u"Guid", u"TimeStamp", u"FMTBcd",
      u"FixedWideChar", u"WideMemo"};
  int i = static_cast<int>(type);
  if (i < 0 || i >= static_cast<int>(std::size(kNames))) return u"Unknown";
  return kNames[i];
}

// ---------------------------------------------------------------- TField

TField::TField(rtl::TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  BeginDestroy();
  // Undoes the registration made in SetLookupDataSet, so that the lookup dataset does not later
  // notify a field that is gone.
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  if (FDataSet) FDataSet->RemoveField(this);
}

void TField::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != rtl::TOperation::opRemove) return;
  if (component == FLookupDataSet) FLookupDataSet = nullptr;
  // The dataset going away drops the field from its list itself.
}

// Both datasets are checked before either list is touched, so a refusal leaves the field where it
// was. FDataSet is not assigned here: keeping it in step is left to the dataset's RemoveField and
// AddField.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (dataSet) dataSet->CheckInactive();
  if (FDataSet) FDataSet->RemoveField(this);
  if (dataSet) dataSet->AddField(this);
}

void TField::SetFieldName(const String& name) {
  if (FDataSet && name != FFieldName) {
    // The search may find this very field, for instance if only the letter case of its name
    // changes and the lookup ignores case; that is no duplicate.
    TField* same = FDataSet->FindField(name);
    if (same && same != this) DatabaseErrorFmt(SDuplicateFieldName, {name}, FDataSet);
  }
  FFieldName = name;
  // Sent after the name is stored, so that whoever handles the event already reads the new one.
  if (FDataSet) FDataSet->DataEvent(deFieldListChange);
}

void TField::SetFieldKind(TFieldKind kind) {
  if (FDataSet) FDataSet->CheckInactive();
  FFieldKind = kind;
}

// DataSize is computed from FSize, so a change with records open would alter the length of the
// value buffers in use.
void TField::SetSize(int size) {
  if (FDataSet) FDataSet->CheckInactive();
  FSize = size;
}

int TField::DataSize() const { return NativeDataSize(FDataType, FSize); }

// Size counts characters without the terminator: a string of size 20 takes 21 bytes, a wide string
// of size 20 takes 42. Fixed-size types ignore the size, and a type not listed gives 0, which
// callers must not take for a usable buffer length.
int NativeDataSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar: return size + 1;
    case ftWideString:
    case ftFixedWideChar: return (size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    // 38 characters and the zero byte, whatever size is passed.
    case ftGuid: return 39;
    default: return 0;
  }
}

int TField::Index() const { return FDataSet ? FDataSet->IndexOfField(this) : -1; }

// A label equal to the field name is stored as empty. DisplayLabel then falls back to the name, so
// the label follows a later renaming instead of keeping the old text.
void TField::SetDisplayLabel(const String& label) {
  FDisplayLabel = label == FFieldName ? String() : label;
  if (FDataSet) FDataSet->DataEvent(deLayoutChange);
}

// The old registration is dropped before the new one is made, so setting the same dataset twice
// registers the field afresh. The notification is what lets the pointer be cleared when the lookup
// dataset is destroyed.
void TField::SetLookupDataSet(TDataSet* dataSet) {
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  FLookupDataSet = dataSet;
  if (dataSet) dataSet->FreeNotification(this);
}

// During Validate the answer comes from FValueBuffer, which is how a handler sees the value about
// to be written; a null pointer there means that the new value is null. The copy is bounded by
// both the caller's buffer and DataSize.
bool TField::GetData(std::span<uint8_t> buffer) const {
  if (FValidating) {
    if (!FValueBuffer) return false;
    if (!buffer.empty())
      std::memcpy(buffer.data(), FValueBuffer, std::min<size_t>(buffer.size(), DataSize()));
    return true;
  }
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const uint8_t* buffer) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  FDataSet->SetFieldData(this, buffer);
}

// Refuses during validation, because text taken straight from the record would be the old value.
// False does not mean null: the caller still has to ask GetData.
bool TField::GetDataText(String& out) const {
  return !FValidating && FDataSet && FDataSet->GetFieldText(const_cast<TField*>(this), out);
}

// An empty span asks only whether there is a value, and no bytes are copied.
bool TField::IsNull() const { return !GetData({}); }

// The buffer is not copied, so it must stay valid until the handler returns. An exception raised
// by the handler is not caught here and reaches the caller, which can thereby abandon the write.
void TField::Validate(const uint8_t* buffer) {
  if (!OnValidate) return;
  TScopedValue<bool> validating(FValidating, true);
  TScopedValue<const uint8_t*> value(FValueBuffer, buffer);
  OnValidate(this);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// Lookup fields are refused because their value comes from another dataset. Calculated fields are
// not excluded here.
bool TField::CanModify() const {
  return !ReadOnly && FFieldKind != fkLookup && FDataSet && FDataSet->CanModify();
}

void TField::FocusControl() {
  if (!FDataSet || !FDataSet->Active()) return;
  // The event carries the address of this local variable, not the field itself, so a receiver must
  // dereference it and must not keep it after DataEvent returns.
  TField* field = this;
  FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&field));
}

void TField::AccessError(const char16_t* typeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName});
}

// The defaults from here on refuse the conversion; a field class overrides those that make sense
// for its type. AccessError does not return, hence the missing return statements.
String TField::GetAsString() const { AccessError(u"String"); }
void TField::SetAsStringImpl(const String&) { AccessError(u"String"); }
int32_t TField::GetAsInteger() const { AccessError(u"Integer"); }
void TField::SetAsIntegerImpl(int32_t) { AccessError(u"Integer"); }
void TField::SetAsLargeIntImpl(int64_t value) {
  // Checked before narrowing: 2147483648 raises the error instead of wrapping to a negative
  // number. Classes with 64-bit storage must override this method.
  if (value < INT32_MIN || value > INT32_MAX) AccessError(u"Largeint");
  SetAsIntegerImpl(static_cast<int32_t>(value));
}
double TField::GetAsFloat() const { AccessError(u"Float"); }
void TField::SetAsFloatImpl(double) { AccessError(u"Float"); }
bool TField::GetAsBoolean() const { AccessError(u"Boolean"); }
void TField::SetAsBooleanImpl(bool) { AccessError(u"Boolean"); }
rtl::TDateTime TField::GetAsDateTime() const { AccessError(u"DateTime"); }
void TField::SetAsDateTimeImpl(rtl::TDateTime) { AccessError(u"DateTime"); }
Variant TField::GetAsVariant() const { AccessError(u"Variant"); }
void TField::SetVariantImpl(const Variant&) { AccessError(u"Variant"); }

// The variant goes whole to the field class, which asks it for the type the field stores.
// AssignValue instead picks the setter by what the variant holds, so the field does the
// converting: the text "12" given to an integer field is parsed by SetAsStringImpl.
void TField::SetValue(const Variant& value) {
  if (value.IsClear())
    Clear();
  else
    SetVariantImpl(value);
}

void TField::AssignValue(const Variant& value) {
  switch (value.VarType()) {
    case varEmpty:
    case varNull: Clear(); break;
    case varBoolean: SetAsBoolean(value.AsBoolean()); break;
    case varInteger: SetAsInteger(value.AsInteger()); break;
    case varInt64: SetAsLargeInt(value.AsLargeInt()); break;
    case varDouble: SetAsFloat(value.AsFloat()); break;
    case varDate: SetAsDateTime(value.AsDateTime()); break;
    case varString: SetAsString(*value.IfString()); break;
    case varArray: AccessError(u"Array");
  }
}

String TField::GetText(bool) const { return GetAsString(); }

// The handler replaces the field's own text completely; if it leaves the text alone, the result is
// empty. The false argument asks for the editing form, where DisplayText passes true.
String TField::Text() const {
  String text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, false);
  else
    text = GetText(false);
  return text;
}

// With a handler set nothing is stored here: the handler has to write the value itself.
void TField::SetText(const String& text) {
  if (OnSetText)
    OnSetText(this, text);
  else
    SetAsString(text);
}

String TField::DisplayText() const {
  String text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, true);
  else
    text = GetText(true);
  return text;
}

// ---------------------------------------------------------------- text fields

TStringField::TStringField(rtl::TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  TField::SetSize(20);
}

// AsString calls ReadAsString directly, so a text class that changes the reading must override
// that method; overriding GetAsString alone would not affect AsString.
String TStringField::GetAsString() const {
  String text;
  ReadAsString(text);
  return text;
}

namespace {
// A zero-filled value buffer of a field's data size: the usual sizes on the stack, so that a
// read or a write of a string field allocates at most the text's growth.
class TValueBuffer {
 public:
  // Up to 256 bytes stay in the local array, 257 or more go to the vector. Only the bytes in use
  // are zeroed.
  explicit TValueBuffer(size_t size) {
    if (size > FLocal.size()) {
      FLarge.assign(size, 0);
      FBytes = std::span<uint8_t>(FLarge);
    } else {
      std::memset(FLocal.data(), 0, size);
      FBytes = std::span<uint8_t>(FLocal.data(), size);
    }
  }
  // FBytes points into the object's own storage, so a copy would refer to the memory of the object
  // it was made from.
  TValueBuffer(const TValueBuffer&) = delete;
  TValueBuffer& operator=(const TValueBuffer&) = delete;
  std::span<uint8_t> Bytes() const { return FBytes; }

 private:
  std::array<uint8_t, 256> FLocal;
  std::vector<uint8_t> FLarge;
  std::span<uint8_t> FBytes;
};
}  // namespace

// Tries the dataset's direct text first and falls back to the native buffer. A null field gives
// empty text, so IsNull is needed to tell the two apart.
void TStringField::ReadAsString(String& out) const {
  if (GetDataText(out)) return;
  const TValueBuffer value(static_cast<size_t>(DataSize()));
  const std::span<uint8_t> buffer = value.Bytes();
  if (!GetData(buffer)) {
    out.clear();
    return;
  }
  const auto* text = reinterpret_cast<const char*>(buffer.data());
  // The search for the zero byte stops at the buffer's end, so a value without a terminator is
  // still read within bounds.
  rtl::AssignUnicode(out, std::string_view(text, strnlen(text, buffer.size())));
}

// Text that does not fit is cut without an error: with size 3 the buffer has 4 bytes, and "abcde"
// is stored as "abc" and a zero. Empty text is passed on as an empty string, not as null; Clear
// writes null.
void TStringField::SetAsStringImpl(const String& value) {
  // The conversion's memory is kept from one write to the next (a fill writes thousands); it is
  // only used until the bytes are copied below, before anything else can run.
  thread_local rtl::AnsiString ansi;
  ansi.clear();
  rtl::AppendAnsi(ansi, value);
  const TValueBuffer data(static_cast<size_t>(DataSize()));
  const std::span<uint8_t> buffer = data.Bytes();
  // The last byte stays 0: the text ends there at the latest.
  if (!buffer.empty()) std::memcpy(buffer.data(), ansi.data(), std::min(ansi.size(), buffer.size() - 1));
  SetData(buffer.data());
}

// An empty value reads as 0, as windows expect of AsInteger.
int32_t TStringField::GetAsInteger() const {
  String s = rtl::Trim(GetAsString());
  return s.empty() ? 0 : rtl::StrToInt(s);
}
// This and the other typed setters go through the virtual SetAsStringImpl, so the wide string
// field inherits them and still stores UTF-16.
void TStringField::SetAsIntegerImpl(int32_t value) { SetAsStringImpl(rtl::IntToStr(value)); }
double TStringField::GetAsFloat() const {
  String s = rtl::Trim(GetAsString());
  return s.empty() ? 0 : static_cast<double>(rtl::StrToFloat(s));
}
void TStringField::SetAsFloatImpl(double value) { SetAsStringImpl(rtl::FloatToStr(value)); }

// Only the first character counts and nothing is trimmed: "Yes" and "t" are true, while "1" and "
// True" are false. The setter's "T" and "F" read back correctly.
bool TStringField::GetAsBoolean() const {
  String s = GetAsString();
  return !s.empty() && (s[0] == u'T' || s[0] == u't' || s[0] == u'Y' || s[0] == u'y');
}

void TStringField::SetAsBooleanImpl(bool value) { SetAsStringImpl(value ? u"T" : u"F"); }
rtl::TDateTime TStringField::GetAsDateTime() const { return rtl::StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeImpl(rtl::TDateTime value) { SetAsStringImpl(rtl::DateTimeToStr(value)); }

TWideStringField::TWideStringField(rtl::TComponent* owner) : TStringField(owner) {
  SetDataType(ftWideString);
}

String TWideStringField::GetAsString() const {
  String text;
  ReadAsString(text);
  return text;
}

// Does not try the dataset's direct text. Characters are copied out bytewise, since the byte
// buffer is not an array of char16_t, and reading ends at the first zero character or the last
// whole pair of bytes.
void TWideStringField::ReadAsString(String& out) const {
  out.clear();
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buffer)) return;
  for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
    char16_t c;
    std::memcpy(&c, buffer.data() + i, 2);
    if (c == 0) break;
    out += c;
  }
}

void TWideStringField::SetAsStringImpl(const String& value) {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  // At most Size characters are copied, so the final two bytes stay zero as the terminator: size
  // 20 fills at most 40 of the 42 bytes.
  size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  std::memcpy(buffer.data(), value.data(), n * 2);
  SetData(buffer.data());
}

TGuidField::TGuidField(rtl::TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  TField::SetSize(38);
}

// A null field gives a default GUID; ask IsNull to tell it from a stored one.
rtl::TGUID TGuidField::AsGuid() const {
  String s = GetAsString();
  return s.empty() ? rtl::TGUID{} : rtl::StringToGUID(s);
}

// The base class is named explicitly because the virtual call would reach this class's own
// SetAsStringImpl, which calls SetAsGuid again without end.
void TGuidField::SetAsGuid(const rtl::TGUID& value) { TStringField::SetAsStringImpl(rtl::GUIDToString(value)); }

void TGuidField::SetAsStringImpl(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // Parsing and formatting again rejects malformed text and stores one uniform spelling, whatever
  // the letter case of the input.
  SetAsGuid(rtl::StringToGUID(value));
}

// ---------------------------------------------------------------- numbers

TNumericField::TNumericField(rtl::TComponent* owner) : TField(owner) { Alignment = taRightJustify; }

String TNumericField::GetText(bool displayText) const {
  if (IsNull()) return String();
  // Editing uses DisplayFormat as well when no EditFormat is given; plain text appears only if the
  // chosen format is empty.
  const String& format = displayText || EditFormat.empty() ? DisplayFormat : EditFormat;
  if (format.empty()) return GetAsString();
  return rtl::FormatFloat(format, GetAsFloat());
}

TIntegerField::TIntegerField(rtl::TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); }

// The limits can only narrow the type's range: a smallint field with 0 and 100000 accepts 0 to
// 32767. Once either limit is nonzero both apply, so -10 and 0 admit only -10 to 0.
void TIntegerField::CheckRange(int64_t value, int64_t lo, int64_t hi) const {
  if (MinValue != 0 || MaxValue != 0) {
    lo = std::max(lo, MinValue);
    hi = std::min(hi, MaxValue);
  }
  if (value < lo || value > hi) DatabaseErrorFmt(SFieldRangeError, {value, DisplayName(), lo, hi});
}

// This and ReadInteger are the only places that know the storage width. The other conversions work
// on 64-bit values through the pair, so a class of another width must override both alike.
void TIntegerField::WriteInteger(int64_t value) {
  CheckRange(value, INT32_MIN, INT32_MAX);
  SetNative<int32_t>(static_cast<int32_t>(value));
}

bool TIntegerField::ReadInteger(int64_t& value) const {
  int32_t v = 0;
  if (!GetNative(v)) return false;
  value = v;
  return true;
}

String TIntegerField::GetAsString() const {
  int64_t v = 0;
  return ReadInteger(v) ? rtl::IntToStr(v) : String();
}

void TIntegerField::SetAsStringImpl(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  int64_t v = 0;
  // Parsed as 64 bits, so that "3000000000" in a 32-bit field is reported as out of range rather
  // than as invalid text.
  if (!rtl::TryStrToInt64(value, v)) DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()});
  WriteInteger(v);
}

int32_t TIntegerField::GetAsInteger() const {
  int64_t v = 0;
  if (!ReadInteger(v)) return 0;
  // Matters for the large integer field, which inherits this method and can hold values that do
  // not fit.
  if (v < INT32_MIN || v > INT32_MAX) AccessError(u"Integer");
  return static_cast<int32_t>(v);
}

void TIntegerField::SetAsIntegerImpl(int32_t value) { WriteInteger(value); }
// Replaces the base version, which narrows to 32 bits first and would refuse large values even for
// a 64-bit field.
void TIntegerField::SetAsLargeIntImpl(int64_t value) { WriteInteger(value); }

void TIntegerField::SetAsFloatImpl(double value) {
  // The limit lies just below 2^63 (about 9.223e18), so the rounded value fits in 64 bits. NaN and
  // infinities are caught first.
  if (!std::isfinite(value) || std::fabs(value) > 9.2e18) DatabaseErrorFmt(SInvalidFloatValue, {rtl::FloatToStr(value), DisplayName()});
  WriteInteger(rtl::Round(value));
}

TSmallintField::TSmallintField(rtl::TComponent* owner) : TIntegerField(owner) { SetDataType(ftSmallint); }

void TSmallintField::WriteInteger(int64_t value) {
  CheckRange(value, INT16_MIN, INT16_MAX);
  SetNative<int16_t>(static_cast<int16_t>(value));
}

bool TSmallintField::ReadInteger(int64_t& value) const {
  int16_t v = 0;
  if (!GetNative(v)) return false;
  value = v;
  return true;
}

TWordField::TWordField(rtl::TComponent* owner) : TIntegerField(owner) { SetDataType(ftWord); }

void TWordField::WriteInteger(int64_t value) {
  CheckRange(value, 0, UINT16_MAX);
  SetNative<uint16_t>(static_cast<uint16_t>(value));
}

// Read as unsigned: a stored 40000 comes back as 40000, where a signed read would give -25536.
bool TWordField::ReadInteger(int64_t& value) const {
  uint16_t v = 0;
  if (!GetNative(v)) return false;
  value = v;
  return true;
}

TAutoIncField::TAutoIncField(rtl::TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

TLargeintField::TLargeintField(rtl::TComponent* owner) : TIntegerField(owner) { SetDataType(ftLargeint); }

// The inherited version would go through GetAsInteger and raise an error for values beyond 32
// bits.
int64_t TLargeintField::GetAsLargeInt() const {
  int64_t v = 0;
  return ReadInteger(v) ? v : 0;
}

String TLargeintField::GetAsString() const {
  int64_t v = 0;
  return ReadInteger(v) ? rtl::IntToStr(v) : String();
}

void TLargeintField::WriteInteger(int64_t value) {
  CheckRange(value, INT64_MIN, INT64_MAX);
  SetNative<int64_t>(value);
}

bool TLargeintField::ReadInteger(int64_t& value) const { return GetNative(value); }

TFloatField::TFloatField(rtl::TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

double TFloatField::GetAsFloat() const {
  double v = 0;
  return GetNative(v) ? v : 0;
}

void TFloatField::SetAsFloatImpl(double value) { SetNative<double>(value); }

String TFloatField::GetAsString() const {
  double v = 0;
  if (!GetNative(v)) return String();
  // Precision is the number of significant digits. At 15 the binary noise in 0.1 + 0.2, which
  // appears only in the 17th digit, does not show in the text.
  return rtl::FloatToStrF(v, rtl::ffGeneral, Precision, 0);
}

void TFloatField::SetAsStringImpl(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!rtl::TryStrToFloat(value, v)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
  SetAsFloatImpl(v);
}

// Rounds instead of cutting off, so 2.7 gives 3. A null field gives 0, while NaN and infinities
// raise the access error.
int32_t TFloatField::GetAsInteger() const {
  double v = GetAsFloat();
  if (!std::isfinite(v) || v < INT32_MIN - 0.5 || v > INT32_MAX + 0.5) AccessError(u"Integer");
  return static_cast<int32_t>(rtl::Round(v));
}

// ---------------------------------------------------------------- Boolean

TBooleanField::TBooleanField(rtl::TComponent* owner) : TField(owner) {
  SetDataType(ftBoolean);
  DisplayWidth = 5;
}

String TBooleanField::DisplayValues() const { return FTrueText + u";" + FFalseText; }

// Splits at the first semicolon: "Yes;No" gives both texts, while "Yes" alone leaves the false
// text empty and reads back from DisplayValues as "Yes;".
void TBooleanField::SetDisplayValues(const String& values) {
  size_t semi = values.find(u';');
  FTrueText = values.substr(0, semi);
  FFalseText = semi == String::npos ? String() : values.substr(semi + 1);
  if (DataSet()) DataSet()->DataEvent(deLayoutChange);
}

// Any nonzero number counts as true, not just the -1 written by the setter; null counts as false.
bool TBooleanField::GetAsBoolean() const {
  int16_t v = 0;
  return GetNative(v) && v != 0;
}

void TBooleanField::SetAsBooleanImpl(bool value) { SetNative<int16_t>(value ? -1 : 0); }

String TBooleanField::GetAsString() const {
  int16_t v = 0;
  // Null gives empty text, not the false text.
  if (!GetNative(v)) return String();
  return v ? FTrueText : FFalseText;
}

void TBooleanField::SetAsStringImpl(const String& value) {
  String s = rtl::Trim(value);
  if (s.empty()) {
    Clear();
    return;
  }
  // Accepts any beginning of the display text, ignoring case: "t" and "TRU" match "True", but
  // "Truest" does not. The true text is tried first, so with "On;Off" a lone "o" means true.
  auto startsText = [&](const String& text) {
    return !text.empty() && rtl::AnsiSameText(rtl::Copy(text, 1, static_cast<int>(s.size())), s);
  };
  if (startsText(FTrueText))
    SetAsBooleanImpl(true);
  else if (startsText(FFalseText))
    SetAsBooleanImpl(false);
  else
    DatabaseErrorFmt(SInvalidBoolValue, {value, DisplayName()});
}

// ---------------------------------------------------------------- dates and times

TDateTimeField::TDateTimeField(rtl::TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }

// Splits the millisecond count into day and time: 172,801,000 gives day 2 and 1,000 ms. Rounding
// down keeps the time part from going negative when the count is. A null field gives 0, which is
// also a valid date, so IsNull must tell them apart.
rtl::TDateTime TDateTimeField::GetAsDateTime() const {
  double ms = 0;
  if (!GetNative(ms)) return 0;
  double days = std::floor(ms / rtl::MSecsPerDay);
  rtl::TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(days);
  stamp.Time = static_cast<int32_t>(ms - days * rtl::MSecsPerDay);
  return rtl::TimeStampToDateTime(stamp);
}

void TDateTimeField::SetAsDateTimeImpl(rtl::TDateTime value) {
  rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(value);
  // The sum is a whole number far below 2^53, so the double holds it exactly.
  SetNative<double>(static_cast<double>(stamp.Date) * rtl::MSecsPerDay + stamp.Time);
}

void TDateTimeField::SetAsStringImpl(const String& value) {
  if (rtl::Trim(value).empty()) {
    Clear();
    return;
  }
  // ParseText is virtual, so the date and time fields reuse this method with their own text forms.
  SetAsDateTimeImpl(ParseText(value));
}

// GetAsString is built on this method, the reverse of the base class, so calling GetAsString from
// here would recurse without end. DisplayFormat applies to display only; AsString and editing use
// the default text.
String TDateTimeField::GetText(bool displayText) const {
  if (IsNull()) return String();
  rtl::TDateTime value = GetAsDateTime();
  if (displayText && !DisplayFormat.empty()) return rtl::FormatDateTime(DisplayFormat, value);
  return DefaultText(value);
}

TDateField::TDateField(rtl::TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }

rtl::TDateTime TDateField::GetAsDateTime() const {
  int32_t day = 0;
  if (!GetNative(day)) return 0;
  rtl::TTimeStamp stamp;
  stamp.Date = day;
  return rtl::TimeStampToDateTime(stamp);
}

// The time of day is dropped; only the day count is stored.
void TDateField::SetAsDateTimeImpl(rtl::TDateTime value) {
  SetNative<int32_t>(rtl::DateTimeToTimeStamp(value).Date);
}

TTimeField::TTimeField(rtl::TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

rtl::TDateTime TTimeField::GetAsDateTime() const {
  int32_t ms = 0;
  if (!GetNative(ms)) return 0;
  rtl::TTimeStamp stamp;
  // With the day fixed at 0 the result is the bare fraction of a day: 21,600,000 ms gives 0.25,
  // six o'clock in the morning.
  stamp.Date = rtl::DateDelta;  // 1899-12-30 + 1: TDateTime day 0
  stamp.Time = ms;
  return rtl::TimeStampToDateTime(stamp);
}

void TTimeField::SetAsDateTimeImpl(rtl::TDateTime value) {
  SetNative<int32_t>(rtl::DateTimeToTimeStamp(value).Time);
}

// ---------------------------------------------------------------- blobs

TBlobField::TBlobField(rtl::TComponent* owner) : TField(owner) { SetDataType(ftBlob); }

// Loads the whole value into memory. A null blob and an empty one both give an empty vector. The
// stream is rewound because its starting position is not taken for granted.
std::vector<uint8_t> TBlobField::AsBytes() const {
  if (!DataSet()) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  if (IsNull()) return {};
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
  stream->SetPosition(0);
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Goes to SetBlobData rather than SetData, as blobs have no native value buffer. An empty span is
// handed on as it is; Clear is the way to write null.
void TBlobField::SetAsBytes(std::span<const uint8_t> bytes) {
  if (!DataSet()) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  DataSet()->SetBlobData(this, bytes);
}

// Reads the complete value just to count its bytes, so it costs as much as AsBytes.
int64_t TBlobField::BlobSize() const { return static_cast<int64_t>(AsBytes().size()); }

void TBlobField::LoadFromStream(rtl::TStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  SetAsBytes(bytes);
}

void TBlobField::SaveToStream(rtl::TStream& stream) const {
  std::vector<uint8_t> bytes = AsBytes();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TBlobField::LoadFromFile(const String& fileName) {
  rtl::TFileStream stream(fileName, rtl::fmOpenRead);
  LoadFromStream(stream);
}

// A null or empty blob leaves a file of zero length.
void TBlobField::SaveToFile(const String& fileName) const {
  rtl::TFileStream stream(fileName, rtl::fmCreate);
  SaveToStream(stream);
}

String TBlobField::GetAsString() const {
  std::vector<uint8_t> bytes = AsBytes();
  return rtl::AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBlobField::SetAsStringImpl(const String& value) {
  rtl::AnsiString ansi = rtl::UnicodeToAnsi(value);
  SetAsBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()));
}

// Shows a marker in place of the content, and its letter case tells whether there is a value: a
// memo shows "(Memo)" when null and "(MEMO)" otherwise. AsString gives the content itself.
String TBlobField::GetText(bool) const {
  return IsNull() ? String(u"(") + FieldTypeName(DataType()) + u")"
                  : String(u"(") + rtl::UpperCase(FieldTypeName(DataType())) + u")";
}

TMemoField::TMemoField(rtl::TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }

TWideMemoField::TWideMemoField(rtl::TComponent* owner) : TBlobField(owner) { SetDataType(ftWideMemo); }

String TWideMemoField::GetAsString() const {
  std::vector<uint8_t> bytes = AsBytes();
  // Two bytes make one character; an odd last byte is dropped, so 5 bytes give 2 characters.
  String s(bytes.size() / 2, u'\0');
  // An empty memo has no bytes to copy (its vector may hold no storage at all).
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

void TWideMemoField::SetAsStringImpl(const String& value) {
  // Stored without a terminator: two characters take exactly 4 bytes.
  SetAsBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size() * 2));
}

TGraphicField::TGraphicField(rtl::TComponent* owner) : TBlobField(owner) { SetDataType(ftGraphic); }

// Related types share a class, and each constructor sets its own data type, so a field made for
// ftCurrency reports ftFloat and one made for ftBytes reports ftBlob until that is changed.
TField* CreateFieldOfType(TFieldType type, rtl::TComponent* owner) {
  switch (type) {
    case ftString:
    case ftFixedChar: return new TStringField(owner);
    case ftWideString:
    case ftFixedWideChar: return new TWideStringField(owner);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftFloat:
    case ftCurrency: return new TFloatField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: return new TDateTimeField(owner);
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary: return new TBlobField(owner);
    case ftMemo:
    case ftFmtMemo: return new TMemoField(owner);
    case ftWideMemo: return new TWideMemoField(owner);
    case ftGraphic: return new TGraphicField(owner);
    case ftGuid: return new TGuidField(owner);
    default: break;
  }
  // Reached by types without a class here, such as ftBCD; nothing has been created by then.
  DatabaseErrorFmt(u"Field type %s is not supported", {FieldTypeName(type)});
}

}  // namespace data
