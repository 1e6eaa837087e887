/*
 * Describes a dataset's fields and builds TField objects from the descriptions. The setters store
 * a value and report it through Changed(), while Add and Assign hold a TUpdateBracket around their
 * several changes. New definitions come from AddFieldDef, which numbers them before their
 * properties are filled in.
 */
#include "platform/data/FieldDefs.h"

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"

namespace data {

void TFieldDef::SetDataType(TFieldType type) {
  FDataType = type;
  Changed();
}

void TFieldDef::SetSize(int size) {
  FSize = size;
  Changed();
}

void TFieldDef::SetPrecision(int precision) {
  FPrecision = precision;
  Changed();
}

void TFieldDef::SetFieldNo(int fieldNo) {
  FFieldNo = fieldNo;
  Changed();
}

void TFieldDef::SetRequired(bool required) {
  if (required)
    FAttributes.Include(faRequired);
  else
    FAttributes.Exclude(faRequired);
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  FAttributes = attributes;
  Changed();
}

void TFieldDef::SetInternalCalcField(bool value) {
  FInternalCalcField = value;
  Changed();
}

TField* TFieldDef::CreateField(rtl::TComponent* owner) {
  auto* defs = static_cast<TFieldDefs*>(Collection());
  TDataSet* dataSet = defs ? defs->DataSet() : nullptr;
  // A definition outside a collection, or in one without a dataset, falls back on the general
  // CreateFieldOfType.
  TField* field = dataSet ? dataSet->CreateFieldOfType(FDataType, owner) : CreateFieldOfType(FDataType, owner);
  try {
    field->SetFieldName(Name());
    if (field->DataType() == ftString || field->DataType() == ftWideString ||
        field->DataType() == ftBytes || field->DataType() == ftVarBytes ||
        field->DataType() == ftBlob || field->DataType() == ftMemo || field->DataType() == ftWideMemo ||
        field->DataType() == ftGraphic)
      if (FSize > 0) field->SetSize(FSize);
    field->Required = Required();
    field->ReadOnly = FAttributes.Contains(faReadonly);
    field->Visible = !FAttributes.Contains(faHiddenCol);
    if (FInternalCalcField) field->SetFieldKind(fkInternalCalc);
    if (auto* f = dynamic_cast<TFloatField*>(field)) {
      if (FPrecision > 0) f->Precision = FPrecision;
    }
    // Joined last, so the dataset receives a field whose name, size and kind are already set. If a
    // step raises, the half-built field is deleted and the caller gets only the exception.
    if (dataSet) field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TFieldDef& source) {
  TUpdateBracket bracket(Collection());
  SetName(source.Name());
  // FFieldNo is not among the copied values; TFieldDefs::Assign carries it over itself.
  FDataType = source.FDataType;
  FSize = source.FSize;
  FPrecision = source.FPrecision;
  FAttributes = source.FAttributes;
  FInternalCalcField = source.FInternalCalcField;
  Changed();
}

TFieldDef* TFieldDefs::AddFieldDef() {
  auto* def = static_cast<TFieldDef*>(InsertItem(std::make_unique<TFieldDef>()));
  // Counted after the insertion, so numbering starts at 1.
  def->FFieldNo = Count();
  return def;
}

TFieldDef* TFieldDefs::Add(const String& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError(u"Field name missing", DataSet());
  // Both name checks come before the insertion, so a refused name leaves the collection unchanged.
  if (TDefCollection::Find(name)) DatabaseErrorFmt(SDuplicateName, {name, ItemKind()});
  TUpdateBracket bracket(this);
  TFieldDef* def = AddFieldDef();
  def->SetName(name);
  def->SetDataType(type);
  def->SetSize(size);
  def->SetRequired(required);
  return def;
}

TFieldDef* TFieldDefs::FieldDefByName(const String& name) const {
  TFieldDef* def = Find(name);
  if (!def) DatabaseErrorFmt(SFieldNotFound, {name}, DataSet());
  return def;
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  TUpdateBracket bracket(this);
  Clear();
  for (int i = 0; i < source.Count(); ++i) {
    TFieldDef* def = AddFieldDef();
    def->Assign(*source.Items(i));
    // Replaces the number given by position, so gaps survive: source numbers 1 and 3 stay 1 and 3
    // instead of becoming 1 and 2.
    def->FFieldNo = source.Items(i)->FFieldNo;
  }
}

void TFieldDefs::Update() {
  if (Updated() || !DataSet()) return;
  DataSet()->UpdateFieldDefs();
}

}  // namespace data
