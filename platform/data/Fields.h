// Fields: TField and its descendants, the typed view of one column of a dataset's records. A
// field reads and writes its value through its dataset in the platform's native buffer of its
// type (GetData / SetData), and converts that buffer to and from text, numbers, dates, Booleans
// and variants. Native buffers (part of the interface: the engine's datasets fill them):
//   string      ANSI text (code page 1250) and a zero byte, Size + 1 bytes
//   wide string UTF-16 and a zero character, (Size + 1) * 2 bytes
//   smallint / word 16 bits, integer / auto-increment 32 bits, large integer 64 bits
//   float       an 8-byte double
//   Boolean     16 bits, true = -1
//   date        32-bit day count, 0001-01-01 = 1 (TTimeStamp.Date)
//   time        32-bit milliseconds of the day (TTimeStamp.Time)
//   date-time   a double: day count * 86,400,000 + milliseconds
//   GUID        38 ANSI characters "{...}" and a zero byte
//   blob, memo  none: read and written through the dataset's blob streams
// Dates convert only through the runtime's TTimeStamp functions.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

#include "platform/data/DataTypes.h"
#include "platform/data/Variant.h"
#include "platform/runtime/Component.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Guid.h"
#include "platform/runtime/Streams.h"

namespace data {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, String& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const String& text)>;

class TField : public rtl::TComponent {
 public:
  explicit TField(rtl::TComponent* owner = nullptr);
  ~TField() override;

  // ---- binding ----
  TDataSet* DataSet() const { return FDataSet; }
  // Moves the field into `dataSet`'s field list (nullptr: out of any); the dataset must be closed.
  void SetDataSet(TDataSet* dataSet);
  const String& FieldName() const { return FFieldName; }
  void SetFieldName(const String& name);
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // Characters of a string field, bytes of a blob's size hint; 0 for fixed-size types.
  int Size() const { return FSize; }
  void SetSize(int size);
  // The column's number in the dataset's records; calculated and lookup fields have -1.
  int FieldNo() const { return FFieldNo; }
  // Calculated and lookup fields: where the has-value byte lies in the calculated-field area.
  int Offset() const { return FOffset; }
  // Bytes of the native value buffer (NativeDataSize of the type and size).
  int DataSize() const;
  // Position in the dataset's field list, -1 without dataset.
  int Index() const;

  // ---- presentation ----
  String DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const String& label);
  String DisplayName() const { return DisplayLabel(); }
  bool Required = false;
  bool ReadOnly = false;
  bool Visible = true;
  int DisplayWidth = 10;
  TAlignment Alignment = taLeftJustify;
  String EditMask;

  // ---- lookup fields (FieldKind fkLookup) ----
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* dataSet);
  String KeyFields;          // fields of this dataset, ";"-separated
  String LookupKeyFields;    // matching fields of LookupDataSet
  String LookupResultField;  // the field of LookupDataSet whose value this field shows

  // ---- events ----
  TFieldNotifyEvent OnChange;    // after the value changed
  TFieldNotifyEvent OnValidate;  // before a value is written; reading the field gives the new value
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // ---- values ----
  bool IsNull() const;
  // Copies the native value into `buffer` (DataSize bytes; empty: only test); false for null.
  bool GetData(std::span<uint8_t> buffer) const;
  // Writes a native value (nullptr: null) through the dataset.
  void SetData(const uint8_t* buffer);
  void Clear() { SetData(nullptr); }
  // The value as text. The field keeps the answer and reuses its memory: it holds until the
  // field's next AsString (a walk reading a text field allocates nothing per record).
  const String& AsString() const {
    ReadAsString(FAsString);
    return FAsString;
  }
  void SetAsString(const String& value) { SetAsStringImpl(value); }
  int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int32_t value) { SetAsIntegerImpl(value); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t value) { SetAsLargeIntImpl(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatImpl(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanImpl(value); }
  rtl::TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(rtl::TDateTime value) { SetAsDateTimeImpl(value); }
  // The value as a variant (Null for null); setting Null or empty clears the field.
  Variant Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }
  void SetValue(const Variant& value);
  // Assigns a constant by the kind it holds (integer, float, Boolean, date, text, Null).
  void AssignValue(const Variant& value);
  // The text an editor shows (OnGetText, else the field's own) and takes (OnSetText).
  String Text() const;
  void SetText(const String& text);
  String DisplayText() const;
  bool CanModify() const;
  // Asks the controls to focus the one that shows this field.
  void FocusControl();

  // ---- called by the dataset ----
  // Runs OnValidate with `buffer` (nullptr: null) as the field's value.
  void Validate(const uint8_t* buffer);
  // Fires OnChange.
  void Change();

 protected:
  void SetDataType(TFieldType type) { FDataType = type; }
  virtual String GetAsString() const;
  // Writes the value as text into `out`, reusing its memory; GetAsString's answer unless a
  // text field reads into it directly.
  virtual void ReadAsString(String& out) const { out = GetAsString(); }
  virtual void SetAsStringImpl(const String& value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsIntegerImpl(int32_t value);
  virtual int64_t GetAsLargeInt() const { return GetAsInteger(); }
  virtual void SetAsLargeIntImpl(int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatImpl(double value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanImpl(bool value);
  virtual rtl::TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeImpl(rtl::TDateTime value);
  virtual Variant GetAsVariant() const;
  virtual void SetVariantImpl(const Variant& value);
  // The text to show (display form) or to edit.
  virtual String GetText(bool displayText) const;
  [[noreturn]] void AccessError(const char16_t* typeName) const;
  // The value as text read by the dataset straight from its record (see
  // TDataSet::GetFieldText); false when the text must come from the native value.
  bool GetDataText(String& out) const;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

  // Native buffers of fixed-size types.
  template <typename T>
  bool GetNative(T& value) const {
    uint8_t raw[sizeof(T)] = {};
    if (!GetData(std::span<uint8_t>(raw, sizeof(T)))) return false;
    std::memcpy(&value, raw, sizeof(T));
    return true;
  }
  template <typename T>
  void SetNative(T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    SetData(raw);
  }

 private:
  friend class TDataSet;
  TDataSet* FDataSet = nullptr;
  TDataSet* FLookupDataSet = nullptr;
  String FFieldName;
  String FDisplayLabel;
  TFieldType FDataType = ftUnknown;
  TFieldKind FFieldKind = fkData;
  int FSize = 0;
  int FFieldNo = 0;
  int FOffset = 0;
  bool FValidating = false;
  const uint8_t* FValueBuffer = nullptr;  // the value being validated
  mutable String FAsString;               // the last answer of AsString
};

// ---- text ----
class TStringField : public TField {
 public:
  explicit TStringField(rtl::TComponent* owner = nullptr);

 protected:
  String GetAsString() const override;
  void ReadAsString(String& out) const override;
  void SetAsStringImpl(const String& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool value) override;
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(rtl::TDateTime value) override;
  Variant GetAsVariant() const override { return GetAsString(); }
  void SetVariantImpl(const Variant& value) override { SetAsStringImpl(value.AsString()); }
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(rtl::TComponent* owner = nullptr);

 protected:
  String GetAsString() const override;
  void ReadAsString(String& out) const override;
  void SetAsStringImpl(const String& value) override;
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(rtl::TComponent* owner = nullptr);
  rtl::TGUID AsGuid() const;
  void SetAsGuid(const rtl::TGUID& value);

 protected:
  // Accepts the empty text (null) and GUID text only (EConvertError otherwise).
  void SetAsStringImpl(const String& value) override;
};

// ---- numbers ----
class TNumericField : public TField {
 public:
  explicit TNumericField(rtl::TComponent* owner = nullptr);
  String DisplayFormat;  // FormatFloat pattern for DisplayText; empty: the plain text
  String EditFormat;

 protected:
  String GetText(bool displayText) const override;
};

class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(rtl::TComponent* owner = nullptr);
  int64_t MinValue = 0, MaxValue = 0;  // both 0: the type's own range
  // The value in `value`, or false for a null field: one read where IsNull and AsLargeInt take
  // two.
  bool ReadValue(int64_t& value) const { return ReadInteger(value); }

 protected:
  String GetAsString() const override;
  void SetAsStringImpl(const String& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override;
  void SetAsLargeIntImpl(int64_t value) override;
  double GetAsFloat() const override { return GetAsInteger(); }
  void SetAsFloatImpl(double value) override;
  Variant GetAsVariant() const override { return GetAsInteger(); }
  void SetVariantImpl(const Variant& value) override { SetAsLargeIntImpl(value.AsLargeInt()); }
  // Raises the range error unless value lies in [lo, hi] (narrowed by MinValue/MaxValue).
  void CheckRange(int64_t value, int64_t lo, int64_t hi) const;
  virtual void WriteInteger(int64_t value);
  virtual bool ReadInteger(int64_t& value) const;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(rtl::TComponent* owner = nullptr);

 protected:
  void WriteInteger(int64_t value) override;
  bool ReadInteger(int64_t& value) const override;
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(rtl::TComponent* owner = nullptr);

 protected:
  void WriteInteger(int64_t value) override;
  bool ReadInteger(int64_t& value) const override;
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(rtl::TComponent* owner = nullptr);
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(rtl::TComponent* owner = nullptr);

 protected:
  int64_t GetAsLargeInt() const override;
  Variant GetAsVariant() const override { return GetAsLargeInt(); }
  String GetAsString() const override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void WriteInteger(int64_t value) override;
  bool ReadInteger(int64_t& value) const override;
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(rtl::TComponent* owner = nullptr);
  int Precision = 15;

 protected:
  String GetAsString() const override;
  void SetAsStringImpl(const String& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override { SetAsFloatImpl(value); }
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;
  Variant GetAsVariant() const override { return GetAsFloat(); }
  void SetVariantImpl(const Variant& value) override { SetAsFloatImpl(value.AsFloat()); }
};

// ---- Boolean ----
class TBooleanField : public TField {
 public:
  explicit TBooleanField(rtl::TComponent* owner = nullptr);
  // "TrueText;FalseText" for AsString and for reading text.
  String DisplayValues() const;
  void SetDisplayValues(const String& values);

 protected:
  String GetAsString() const override;
  void SetAsStringImpl(const String& value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool value) override;
  int32_t GetAsInteger() const override { return GetAsBoolean() ? -1 : 0; }
  void SetAsIntegerImpl(int32_t value) override { SetAsBooleanImpl(value != 0); }
  Variant GetAsVariant() const override { return GetAsBoolean(); }
  void SetVariantImpl(const Variant& value) override { SetAsBooleanImpl(value.AsBoolean()); }

 private:
  String FTrueText = u"True";
  String FFalseText = u"False";
};

// ---- dates and times ----
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(rtl::TComponent* owner = nullptr);
  String DisplayFormat;  // FormatDateTime pattern; empty: the platform's short form

 protected:
  String GetAsString() const override { return GetText(false); }
  void SetAsStringImpl(const String& value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatImpl(double value) override { SetAsDateTimeImpl(value); }
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(rtl::TDateTime value) override;
  Variant GetAsVariant() const override { return Variant::FromDateTime(GetAsDateTime()); }
  void SetVariantImpl(const Variant& value) override { SetAsDateTimeImpl(value.AsDateTime()); }
  String GetText(bool displayText) const override;
  // Text of a value with no format given.
  virtual String DefaultText(rtl::TDateTime value) const { return rtl::DateTimeToStr(value); }
  virtual rtl::TDateTime ParseText(const String& text) const { return rtl::StrToDateTime(text); }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(rtl::TComponent* owner = nullptr);

 protected:
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(rtl::TDateTime value) override;
  String DefaultText(rtl::TDateTime value) const override { return rtl::DateToStr(value); }
  rtl::TDateTime ParseText(const String& text) const override { return rtl::StrToDate(text); }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(rtl::TComponent* owner = nullptr);

 protected:
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(rtl::TDateTime value) override;
  String DefaultText(rtl::TDateTime value) const override { return rtl::TimeToStr(value); }
  rtl::TDateTime ParseText(const String& text) const override { return rtl::StrToTime(text); }
};

// ---- blobs ----
class TBlobField : public TField {
 public:
  explicit TBlobField(rtl::TComponent* owner = nullptr);
  // Whole value from / to a stream (from the stream's start / at the stream's position).
  void LoadFromStream(rtl::TStream& stream);
  void SaveToStream(rtl::TStream& stream) const;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;
  // The value's bytes.
  std::vector<uint8_t> AsBytes() const;
  void SetAsBytes(std::span<const uint8_t> bytes);
  int64_t BlobSize() const;

 protected:
  String GetAsString() const override;  // bytes as ANSI text (code page 1250)
  void SetAsStringImpl(const String& value) override;
  Variant GetAsVariant() const override { return GetAsString(); }
  void SetVariantImpl(const Variant& value) override { SetAsStringImpl(value.AsString()); }
  String GetText(bool displayText) const override;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(rtl::TComponent* owner = nullptr);
};

class TWideMemoField : public TBlobField {
 public:
  explicit TWideMemoField(rtl::TComponent* owner = nullptr);

 protected:
  String GetAsString() const override;  // bytes as UTF-16
  void SetAsStringImpl(const String& value) override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(rtl::TComponent* owner = nullptr);
};

// Bytes of the native buffer of a field of `type` and `size` (0 for blobs and unknown types).
int NativeDataSize(TFieldType type, int size);

// A new field of the platform's class for `type`, owned by `owner`. Raises EDatabaseError for a
// type without a field class.
TField* CreateFieldOfType(TFieldType type, rtl::TComponent* owner);

}  // namespace data
