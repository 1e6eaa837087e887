/*
 * Holds the typed values for an SQL text and turns its named parameters into '?' marks. ParseSQL
 * creates the parameters with a name only; type, value and Bound come later, from the typed
 * setters, SetValue, a field or another collection. Names are matched ignoring case throughout,
 * and the first parameter of a name is the one found.
 */
#include "platform/data/Params.h"

#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"
#include "platform/data/IndexDefs.h"

namespace data {

namespace {
// Every character from 0x80 up counts, so accented letters can be part of a name. A digit may also
// come first, which makes ":1" a parameter.
bool IsNameChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
         c >= 0x80;
}
}  // namespace

void TParam::Set(TFieldType type, const Variant& value) {
  FDataType = type;
  FValue = value;
  Bound = true;
}

// Only the value goes; the type and Bound stay as they were.
void TParam::Clear() {
  FValue = Variant::Null();
}

void TParam::SetValue(const Variant& value) {
  // The first value with a known kind fixes the type. After SetValue with an integer the type is
  // ftInteger, and a later string is stored without changing it. Null and arrays leave the type
  // unknown.
  if (FDataType == ftUnknown) {
    switch (value.VarType()) {
      case varBoolean: FDataType = ftBoolean; break;
      case varInteger: FDataType = ftInteger; break;
      case varInt64: FDataType = ftLargeint; break;
      case varDouble: FDataType = ftFloat; break;
      case varDate: FDataType = ftDateTime; break;
      case varString: FDataType = ftString; break;
      default: break;
    }
  }
  FValue = value;
  Bound = !value.IsEmpty();
}

void TParam::SetAsString(const String& value) { Set(ftString, value); }
void TParam::SetAsInteger(int32_t value) { Set(ftInteger, value); }
void TParam::SetAsSmallInt(int32_t value) { Set(ftSmallint, value); }
void TParam::SetAsLargeInt(int64_t value) { Set(ftLargeint, Variant(value)); }
void TParam::SetAsFloat(double value) { Set(ftFloat, value); }
void TParam::SetAsBoolean(bool value) { Set(ftBoolean, value); }
// The three date setters store the value unchanged and in the same form; only the data type tells
// a date from a time.
void TParam::SetAsDateTime(rtl::TDateTime value) { Set(ftDateTime, Variant::FromDateTime(value)); }
void TParam::SetAsDate(rtl::TDateTime value) { Set(ftDate, Variant::FromDateTime(value)); }
void TParam::SetAsTime(rtl::TDateTime value) { Set(ftTime, Variant::FromDateTime(value)); }
void TParam::SetAsMemo(const String& value) { Set(ftMemo, value); }
void TParam::SetAsBlob(const String& value) { Set(ftBlob, value); }

void TParam::Assign(const TParam& source) {
  FName = source.FName;
  FDataType = source.FDataType;
  ParamType = source.ParamType;
  Size = source.Size;
  FValue = source.FValue;
  Bound = source.Bound;
}

void TParam::AssignField(const TField& field) {
  // A parameter takes an auto-increment field's value as a plain integer.
  FDataType = field.DataType() == ftAutoInc ? ftInteger : field.DataType();
  FValue = field.Value();
  // A name already given, for instance by ParseSQL, is kept.
  if (FName.empty()) FName = field.FieldName();
}

TParam* TParams::AddParam() { return static_cast<TParam*>(InsertItem(std::make_unique<TParam>())); }

// Does not look for an existing parameter of that name; FindParam would go on answering the
// earlier one.
TParam* TParams::CreateParam(TFieldType type, const String& name, TParamType paramType) {
  TParam* param = AddParam();
  param->SetName(name);
  param->SetDataType(type);
  param->ParamType = paramType;
  return param;
}

TParam* TParams::FindParam(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (rtl::AnsiSameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const String& name) const {
  TParam* param = FindParam(name);
  if (!param) DatabaseErrorFmt(SParameterNotFound, {name});
  return param;
}

void TParams::Assign(const TParams& source) {
  TUpdateBracket bracket(this);
  Clear();
  for (int i = 0; i < source.Count(); ++i) AddParam()->Assign(*source.Items(i));
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i)
    if (TParam* param = FindParam(source.Items(i)->Name())) {
      // The order matters: SetValue derives a type only if this one is unknown, and it recomputes
      // Bound, so the source's Bound has to be copied last. Source parameters without a
      // counterpart here are skipped.
      param->SetDataType(source.Items(i)->DataType());
      param->SetValue(source.Items(i)->Value());
      param->Bound = source.Items(i)->Bound;
    }
}

Variant TParams::ParamValues(const String& names) const {
  auto list = SplitFieldNames(names);
  // One name gives the bare value, not an array of one; an empty list gives an empty array. An
  // unknown name raises through ParamByName.
  if (list.size() == 1) return ParamByName(list[0])->Value();
  std::vector<Variant> values;
  for (const String& name : list) values.push_back(ParamByName(name)->Value());
  return Variant::Array(std::move(values));
}

String TParams::ParseSQL(const String& sql, bool doCreate) {
  // The old values go with the old parameters; a caller that needs them must copy them first and
  // can bring them back with AssignValues.
  if (doCreate) Clear();
  String result;
  char16_t literal = 0;  // the quote of the literal we are in, 0 outside
  size_t i = 0;
  while (i < sql.size()) {
    char16_t c = sql[i];
    if (literal) {
      result += c;
      // A doubled quote needs no special case: in 'it''s' the literal closes and opens again at
      // once.
      if (c == literal) literal = 0;
      ++i;
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'`') {
      literal = c;
      result += c;
      ++i;
      continue;
    }
    if (c != u':') {
      result += c;
      ++i;
      continue;
    }
    if (i + 1 < sql.size() && sql[i + 1] == u':') {
      result += u':';
      i += 2;
      continue;
    }
    String name;
    size_t j = i + 1;
    if (j < sql.size() && sql[j] == u'"') {
      size_t close = sql.find(u'"', j + 1);
      // Without a closing quote the name stays empty, so the colon is copied as text and the quote
      // starts a literal on the next pass.
      if (close != String::npos) {
        name = sql.substr(j + 1, close - j - 1);
        j = close + 1;
      }
    } else {
      while (j < sql.size() && IsNameChar(sql[j])) name += sql[j++];
    }
    if (name.empty()) {  // a lone colon is text, not a parameter
      result += c;
      ++i;
      continue;
    }
    // A repeated name gets a '?' each time but one parameter: "x = :a or y = :A" becomes "x = ? or
    // y = ?" with the single parameter a.
    if (doCreate && !FindParam(name)) {
      TParam* param = AddParam();
      param->SetName(name);
    }
    result += u'?';
    i = j;
  }
  return result;
}

}  // namespace data
