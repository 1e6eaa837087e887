// FieldDefs: the field definitions of a dataset (TFieldDefs of TFieldDef), from which its
// default fields are made and against which persistent fields are bound. Items carry the
// collection's unique IDs, so that definitions kept beside them (the engine's own field
// definitions) stay tied to the right item.
#pragma once
#include "platform/data/Collections.h"
#include "platform/runtime/Component.h"

namespace data {

class TField;

enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

class TFieldDef : public TNamedItem {
 public:
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType type);
  // Characters of a string, bytes of a byte field, digits of a BCD; 0 for fixed-size types.
  int Size() const { return FSize; }
  void SetSize(int size);
  int Precision() const { return FPrecision; }
  void SetPrecision(int precision);
  // The field's number in the dataset's records (1-based); given by the position when added.
  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int fieldNo);
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool required);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes attributes);
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool value);

  // Makes a field of this definition (of the dataset's field class for the type), owned by
  // `owner`, bound to the collection's dataset.
  TField* CreateField(rtl::TComponent* owner);
  void Assign(const TFieldDef& source);

 private:
  friend class TFieldDefs;
  TFieldType FDataType = ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
  int FFieldNo = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
};

class TFieldDefs : public TDefCollection {
 public:
  using TDefCollection::TDefCollection;

  TFieldDef* AddFieldDef();
  TFieldDef* Add(const String& name, TFieldType type, int size = 0, bool required = false);
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(ItemAt(index)); }
  TFieldDef* Find(const String& name) const { return static_cast<TFieldDef*>(TDefCollection::Find(name)); }
  // As Find; raises EDatabaseError "Field <name> not found" when absent.
  TFieldDef* FieldDefByName(const String& name) const;
  void Assign(const TFieldDefs& source);
  // Brings the definitions up to date from the dataset (its definition step) unless Updated.
  void Update();

  String ItemKind() const override { return u"mezőleírások"; }
};

}  // namespace data
