// Params: the parameters of an SQL text (TParams of TParam). Setting a value through an AsXxx
// property also sets the parameter's type and marks it bound; ParseSQL finds the ":name"
// parameters of a text outside quotes.
#pragma once
#include "platform/data/Collections.h"
#include "platform/data/Variant.h"

namespace data {

class TField;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
 public:
  const String& Name() const { return FName; }
  void SetName(const String& name) { FName = name; }
  String DisplayName() const override { return FName; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType type) { FDataType = type; }
  TParamType ParamType = ptUnknown;
  int Size = 0;
  // The value was set (by the program, not taken from a data source).
  bool Bound = false;

  bool IsNull() const { return FValue.IsClear(); }
  void Clear();
  const Variant& Value() const { return FValue; }
  // Sets the value; the type follows the value's kind when it was unknown.
  void SetValue(const Variant& value);

  String AsString() const { return FValue.AsString(); }
  void SetAsString(const String& value);      // ftString
  int32_t AsInteger() const { return FValue.IsClear() ? 0 : FValue.AsInteger(); }
  void SetAsInteger(int32_t value);           // ftInteger
  void SetAsSmallInt(int32_t value);          // ftSmallint
  int64_t AsLargeInt() const { return FValue.IsClear() ? 0 : FValue.AsLargeInt(); }
  void SetAsLargeInt(int64_t value);          // ftLargeint
  double AsFloat() const { return FValue.IsClear() ? 0 : FValue.AsFloat(); }
  void SetAsFloat(double value);              // ftFloat
  bool AsBoolean() const { return !FValue.IsClear() && FValue.AsBoolean(); }
  void SetAsBoolean(bool value);              // ftBoolean
  rtl::TDateTime AsDateTime() const { return FValue.IsClear() ? 0 : FValue.AsDateTime(); }
  void SetAsDateTime(rtl::TDateTime value);   // ftDateTime
  void SetAsDate(rtl::TDateTime value);       // ftDate
  void SetAsTime(rtl::TDateTime value);       // ftTime
  void SetAsMemo(const String& value);        // ftMemo
  void SetAsBlob(const String& value);        // ftBlob (bytes as ANSI text)

  // Name, type, parameter type, size, value and Bound of another parameter.
  void Assign(const TParam& source);
  // The type and value of a field (Bound stays as it was).
  void AssignField(const TField& field);

 private:
  void Set(TFieldType type, const Variant& value);
  String FName;
  TFieldType FDataType = ftUnknown;
  Variant FValue;
};

class TParams : public TCollection {
 public:
  TParam* AddParam();
  TParam* CreateParam(TFieldType type, const String& name, TParamType paramType);
  TParam* Items(int index) const { return static_cast<TParam*>(ItemAt(index)); }
  // The first parameter of that name (ignoring case), or nullptr.
  TParam* FindParam(const String& name) const;
  // As FindParam; raises EDatabaseError "Parameter '<name>' not found".
  TParam* ParamByName(const String& name) const;
  // Copies the parameters (names, types, values).
  void Assign(const TParams& source);
  // Copies the values of the parameters of the same names from `source`.
  void AssignValues(const TParams& source);
  // Values of the parameters of a ";"-separated list; one value or an array.
  Variant ParamValues(const String& names) const;

  // Finds the parameters of `sql`: a ':' followed by a name (letters, digits, '_'; or a quoted
  // name ":"a b""), outside '...', "..." and `...` literals; "::" stands for one colon. With
  // doCreate the collection is cleared and gets one parameter per name, in order of first
  // appearance. Answers the text with each parameter replaced by '?' (and "::" by ':').
  String ParseSQL(const String& sql, bool doCreate);
};

}  // namespace data
