/*
 * Keeps engine-specific field settings beside the framework's field definitions, and holds the
 * foreign key, full-text index and per-table definitions. A field definition here is a shadow tied
 * by item ID to a twin in the framework collection; name, size, type and order live in the twin,
 * while the engine type, specification and options live in the shadow. Items creates missing
 * shadows on demand, so definitions added directly to the framework collection show up too.
 * Deleting a shadow deletes its twin unless FClearing is set. Foreign key and full-text
 * definitions are filled from the dataset by Update.
 */
#include "components/DozDefCollections.h"

#include "components/DozDataSet.h"
#include "components/DozDatabase.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

// ======== TDozFieldDef ========

TDozFieldDef::~TDozFieldDef() {
  // FClearing is set while the owner drops shadows in bulk or discards stale ones; without it
  // every shadow destroyed would also take its twin out of the framework collection.
  if (FDefs == nullptr || FDefs->FClearing) return;
  if (TFieldDef* twin = Twin()) FDefs->FBase.Delete(twin->Index());
}

// Looks up by item ID rather than by position, so the link survives moves in the framework
// collection. The result is nullptr for an unattached shadow or when the twin has been deleted.
TFieldDef* TDozFieldDef::Twin() const {
  if (FDefs == nullptr || FFieldDefId < 0) return nullptr;
  return static_cast<TFieldDef*>(FDefs->FBase.FindItemID(FFieldDefId));
}

// The accessors below go through here, so reading or writing a shadow whose twin is gone raises
// SFieldDefMissing instead of dereferencing nullptr.
TFieldDef& TDozFieldDef::CheckedTwin() const {
  TFieldDef* twin = Twin();
  if (twin == nullptr) DatabaseError(SFieldDefMissing);
  return *twin;
}

String TDozFieldDef::Name() const { return CheckedTwin().Name(); }
void TDozFieldDef::SetName(const String& name) { CheckedTwin().SetName(name); }
int TDozFieldDef::Size() const { return CheckedTwin().Size(); }
void TDozFieldDef::SetSize(int size) { CheckedTwin().SetSize(size); }
int TDozFieldDef::Precision() const { return CheckedTwin().Precision(); }
void TDozFieldDef::SetPrecision(int precision) { CheckedTwin().SetPrecision(precision); }
bool TDozFieldDef::Required() const { return CheckedTwin().Required(); }
void TDozFieldDef::SetRequired(bool required) { CheckedTwin().SetRequired(required); }
TFieldType TDozFieldDef::DataType() const { return CheckedTwin().DataType(); }
void TDozFieldDef::SetDataType(TFieldType type) { CheckedTwin().SetDataType(type); }
int TDozFieldDef::FieldNo() const { return CheckedTwin().FieldNo(); }
void TDozFieldDef::SetFieldNo(int fieldNo) { CheckedTwin().SetFieldNo(fieldNo); }
TFieldAttributes TDozFieldDef::Attributes() const { return CheckedTwin().Attributes(); }
void TDozFieldDef::SetAttributes(TFieldAttributes attributes) { CheckedTwin().SetAttributes(attributes); }
bool TDozFieldDef::InternalCalcField() const { return CheckedTwin().InternalCalcField(); }
void TDozFieldDef::SetInternalCalcField(bool value) { CheckedTwin().SetInternalCalcField(value); }

String TDozFieldDef::DisplayName() const {
  TFieldDef* twin = Twin();
  return twin ? twin->DisplayName() : TCollectionItem::DisplayName();
}

// Keeps the stored engine type as long as it still maps to the twin's framework type, because
// mapping back from the framework type could lose a more specific choice. It is replaced when
// someone has changed the twin's type directly.
TDozDataType TDozFieldDef::DataTypeDoz() {
  if (TFieldDef* twin = Twin())
    if (DataTypeToFieldType(FDataTypeDoz) != twin->DataType())
      FDataTypeDoz = FieldTypeToDataType(twin->DataType());
  return FDataTypeDoz;
}

// Sets both sides together, so the next DataTypeDoz finds them in agreement and returns exactly
// this type.
void TDozFieldDef::SetDataTypeDoz(TDozDataType type) {
  FDataTypeDoz = type;
  CheckedTwin().SetDataType(DataTypeToFieldType(type));
}

// Moves the twin alone; the order of the shadows carries no meaning, since they are found by ID.
void TDozFieldDef::SetIndex(int index) {
  TFieldDef& twin = CheckedTwin();
  FDefs->FBase.Move(twin.Index(), index);
}

// The shadow must already belong to a collection, as FDefs is used before the twin is checked.
// InitialFieldNo, CalcExpression and Options have no counterpart in the source and keep their
// values.
void TDozFieldDef::Assign(const TFieldDef& source) {
  TUpdateBracket bracket(&FDefs->FBase);
  TFieldDef& twin = CheckedTwin();
  twin.SetName(source.Name());
  twin.SetDataType(source.DataType());
  FDataTypeDoz = FieldTypeToDataType(source.DataType());
  twin.SetSize(source.Size());
  twin.SetPrecision(source.Precision());
  twin.SetAttributes(source.Attributes());
  twin.SetInternalCalcField(source.InternalCalcField());
  if (FDataTypeDoz == dtAutoInc) Specification = u"$1";
}

void TDozFieldDef::Assign(TDozFieldDef& source) {
  TUpdateBracket bracket(&FDefs->FBase);
  TFieldDef& twin = CheckedTwin();
  TFieldDef& from = source.CheckedTwin();
  twin.SetName(from.Name());
  twin.SetDataType(from.DataType());
  // Taken from the source shadow, not derived from the framework type, so an engine type that
  // shares its framework type with others is copied exactly.
  FDataTypeDoz = source.DataTypeDoz();
  twin.SetSize(from.Size());
  twin.SetPrecision(from.Precision());
  twin.SetAttributes(from.Attributes());
  twin.SetInternalCalcField(from.InternalCalcField());
  InitialFieldNo = source.InitialFieldNo;
  CalcExpression = source.CalcExpression;
  Specification = source.Specification;
  Options = source.Options;
}

// ======== TDozFieldDefs ========

TDozFieldDefs::TDozFieldDefs(TFieldDefs& base) : FBase(base) {}

TDozFieldDefs::~TDozFieldDefs() {
  FClearing = true;  // the framework definitions belong to the dataset
  FShadows.Clear();
}

// Returns nullptr for a definition that was added to the framework collection without passing
// through Add; Items then attaches a shadow.
TDozFieldDef* TDozFieldDefs::ShadowOf(const TFieldDef& def) {
  for (int i = 0; i < FShadows.Count(); ++i) {
    auto* shadow = static_cast<TDozFieldDef*>(FShadows.ItemAt(i));
    if (shadow->FFieldDefId == def.ID()) return shadow;
  }
  return nullptr;
}

// The twin with this ID must already exist. The links are filled in before the item is handed to
// the collection, which then owns it.
TDozFieldDef* TDozFieldDefs::Attach(int32_t id, TDozDataType type) {
  auto item = std::make_unique<TDozFieldDef>();
  item->FDefs = this;
  item->FFieldDefId = id;
  item->FDataTypeDoz = type;
  if (type == dtAutoInc) item->Specification = u"$1";
  return static_cast<TDozFieldDef*>(FShadows.InsertItem(std::move(item)));
}

// The index counts in the framework collection's order. Stale shadows are swept just when a new
// one is needed, and from the end, so that a deletion does not shift items still to be visited.
TDozFieldDef* TDozFieldDefs::Items(int index) {
  TFieldDef* def = FBase.Items(index);
  TDozFieldDef* shadow = ShadowOf(*def);
  if (shadow == nullptr) {
    // Shadows of definitions that are gone are dropped on the way.
    for (int i = FShadows.Count(); i-- > 0;)
      if (static_cast<TDozFieldDef*>(FShadows.ItemAt(i))->Twin() == nullptr) {
        // The twin is already gone, so the shadow's destructor has nothing to remove.
        FClearing = true;
        FShadows.Delete(i);
        FClearing = false;
      }
    shadow = Attach(def->ID(), FieldTypeToDataType(def->DataType()));
  }
  shadow->DataTypeDoz();  // reconciled with the twin's type
  return shadow;
}

// The twin comes first because its ID links the shadow. A negative size becomes 0. The collation
// is stored as the specification of the four text types and ignored for others: a dtAutoInc field
// keeps the "$1" set by Attach.
TDozFieldDef* TDozFieldDefs::Add(const String& name, TDozDataType type, int size,
                                 const String& collation, bool required) {
  TFieldDef* twin = FBase.Add(name, DataTypeToFieldType(type), size > 0 ? size : 0, required);
  TDozFieldDef* item = Attach(twin->ID(), type);
  if (type == dtString || type == dtMemo || type == dtWideString || type == dtWideMemo)
    item->Specification = collation;
  return item;
}

// Searches the framework names, then goes through Items, so a match without a shadow gets one
// here.
TDozFieldDef* TDozFieldDefs::Find(const String& name) {
  const int index = FBase.IndexOf(name);
  return index < 0 ? nullptr : Items(index);
}

TDozFieldDef* TDozFieldDefs::FieldByName(const String& name) {
  TDozFieldDef* def = Find(name);
  if (def == nullptr) DatabaseErrorFmt(SFieldNotFound, {name});
  return def;
}

void TDozFieldDefs::MoveFieldDef(int index, int newIndex) { FBase.Move(index, newIndex); }

void TDozFieldDefs::Clear() {
  // Stops the shadows from deleting their twins one by one while both collections are emptied. The
  // flag must be reset on an exception as well, or later deletions of a shadow would leave its
  // twin behind.
  FClearing = true;
  try {
    FShadows.Clear();
    FBase.Clear();
  } catch (...) {
    FClearing = false;
    throw;
  }
  FClearing = false;
}

void TDozFieldDefs::Assign(TDozFieldDefs& source) {
  // Without this check Clear would empty the source before it is copied.
  if (&source == this) return;
  TUpdateBracket bracket(&FBase);
  Clear();
  for (int i = 0; i < source.Count(); ++i) {
    TDozFieldDef* from = source.Items(i);
    // Add creates the twin and shadow with name and type; Assign then copies the remaining
    // settings.
    Add(from->Name(), from->DataTypeDoz())->Assign(*from);
  }
}

void TDozFieldDefs::Assign(const TFieldDefs& source) {
  // The source may be the very collection these definitions shadow, which Clear would empty.
  if (&source == &FBase) return;
  TUpdateBracket bracket(&FBase);
  Clear();
  for (int i = 0; i < source.Count(); ++i) {
    const TFieldDef* from = source.Items(i);
    Add(from->Name(), FieldTypeToDataType(from->DataType()))->Assign(*from);
  }
}

// ======== foreign keys ========

void TDozForeignKeyDef::Assign(const TDozForeignKeyDef& source) {
  SetName(source.Name());
  ParentTableName = source.ParentTableName;
  ParentFields = source.ParentFields;
  ChildFields = source.ChildFields;
  UpdateAction = source.UpdateAction;
  DeleteAction = source.DeleteAction;
}

TDozForeignKeyDef* TDozForeignKeyDefs::Add() {
  return static_cast<TDozForeignKeyDef*>(InsertItem(std::make_unique<TDozForeignKeyDef>()));
}

// The name is not among the parameters, so a caller that needs IndexOf to find the definition sets
// it afterwards.
TDozForeignKeyDef* TDozForeignKeyDefs::Add(const String& parentTableName, const String& parentFields,
                                           const String& childFields, TDozForeignKeyAction updateAction,
                                           TDozForeignKeyAction deleteAction) {
  TDozForeignKeyDef* def = Add();
  def->ParentTableName = parentTableName;
  def->ParentFields = parentFields;
  def->ChildFields = childFields;
  def->UpdateAction = updateAction;
  def->DeleteAction = deleteAction;
  return def;
}

int TDozForeignKeyDefs::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (rtl::CompareText(Items(i)->Name(), name) == 0) return i;
  return -1;
}

void TDozForeignKeyDefs::Assign(const TDozForeignKeyDefs& source) {
  if (&source == this) return;
  TUpdateBracket bracket(this);
  Clear();
  for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.Items(i));
}

// Reads the definitions once, until the updated flag is reset. The flag is set after the read, so
// a read that raises is tried again on the next call. Without a dataset nothing happens; a dataset
// of another class raises EInvalidCast.
void TDozForeignKeyDefs::Update() {
  if (DataSet() == nullptr || Updated()) return;
  auto* dataSet = dynamic_cast<TDozDataSet*>(DataSet());
  if (dataSet == nullptr) throw rtl::EInvalidCast(u"Invalid class typecast");
  dataSet->ReadForeignKeyDefs(*this);
  SetUpdated(true);
}

// ======== full-text indexes ========

void TDozFulltextIndexDef::Assign(const TDozFulltextIndexDef& source) {
  SetName(source.Name());
  Fields = source.Fields;
  Separators = source.Separators;
  Dictionary = source.Dictionary;
  IndexOptions = source.IndexOptions;
  MinRelevance = source.MinRelevance;
}

TDozFulltextIndexDef* TDozFulltextIndexDefs::Add() {
  return static_cast<TDozFulltextIndexDef*>(InsertItem(std::make_unique<TDozFulltextIndexDef>()));
}

TDozFulltextIndexDef* TDozFulltextIndexDefs::Add(const String& fields, const String& dictionary,
                                                 TDozFulltextIndexOptions options, int16_t minRelevance) {
  TDozFulltextIndexDef* def = Add();
  def->Fields = fields;
  def->Dictionary = dictionary;
  def->IndexOptions = options;
  def->MinRelevance = minRelevance;
  return def;
}

// Compares with AnsiCompareText, whereas foreign keys use CompareText, so the two lookups need not
// treat accented letters alike.
int TDozFulltextIndexDefs::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (rtl::AnsiCompareText(Items(i)->Name(), name) == 0) return i;
  return -1;
}

void TDozFulltextIndexDefs::Assign(const TDozFulltextIndexDefs& source) {
  if (&source == this) return;
  TUpdateBracket bracket(this);
  Clear();
  for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.Items(i));
}

// Unlike the foreign key version, a dataset of another class is passed over silently, and the flag
// stays unset when the read reports false, so the next call tries again.
void TDozFulltextIndexDefs::Update() {
  if (Updated()) return;
  if (auto* dataSet = dynamic_cast<TDozDataSet*>(DataSet())) {
    if (dataSet->ReadFulltextIndexDefs(*this)) SetUpdated(true);
  }
}

// ======== per-table settings ========

void TDozBaseTableDef::SetUseEditLocks(bool value) {
  // An unchanged value never reaches the engine. A change made while disconnected, or outside a
  // database's collection, is just stored here.
  if (value == FUseEditLocks) return;
  FUseEditLocks = value;
  auto* defs = static_cast<TDozBaseTableDefs*>(Collection());
  if (defs != nullptr && defs->Database() != nullptr && defs->Database()->Connected())
    defs->Database()->SetTableProperties(DisplayName(), value);
}

TDozBaseTableDef* TDozBaseTableDefs::AddTableDef(const String& name) {
  auto* def = static_cast<TDozBaseTableDef*>(InsertItem(std::make_unique<TDozBaseTableDef>()));
  def->SetName(name);
  return def;
}

// Ignores case and returns the first match, so with duplicate names the later ones are not
// reached; Find inherits this.
int TDozBaseTableDefs::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (rtl::SameText(Items(i)->DisplayName(), name)) return i;
  return -1;
}

TDozBaseTableDef* TDozBaseTableDefs::Find(const String& name) const {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : Items(index);
}

}  // namespace components
