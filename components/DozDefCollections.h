// DozDefCollections: the definition collections of the data-access components. TDozFieldDefs
// shadows a dataset's framework field definitions item by item (tied by the framework item's ID)
// and adds what the engine knows of each column; the foreign-key and full-text collections
// describe a table's constraints and word indexes; TDozBaseTableDefs holds the per-table settings
// a database component applies when it connects.
#pragma once
#include <cstdint>
#include <memory>

#include "components/DozDataTypes.h"
#include "platform/data/FieldDefs.h"

namespace components {

using data::String;
class TDozDatabase;
class TDozDataSet;
class TDozFieldDefs;

// Raised by TDozFieldDef when its framework twin is gone (part of the interface).
inline constexpr char16_t SFieldDefMissing[] = u"FieldDef does not exist.";
// Engine column option bits as a TDozFieldDef keeps them (part of the interface).
constexpr uint16_t kFieldOptionComputed = 0x01;
constexpr uint16_t kFieldOptionNullByte = 0x08;
constexpr uint16_t kFieldOptionNullable = 0x20;
constexpr uint16_t kFieldOptionSpecial = 0x40;

// ======== field definitions ========

class TDozFieldDef : public data::TCollectionItem {
 public:
  ~TDozFieldDef() override;  // frees the framework twin too

  // ---- read from and written to the framework twin ("FieldDef does not exist." without one) ----
  String Name() const;
  void SetName(const String& name);
  int Size() const;
  void SetSize(int size);
  int Precision() const;
  void SetPrecision(int precision);
  bool Required() const;
  void SetRequired(bool required);
  bool Nullable() const { return !Required(); }
  void SetNullable(bool value) { SetRequired(!value); }
  data::TFieldType DataType() const;
  void SetDataType(data::TFieldType type);
  int FieldNo() const;
  void SetFieldNo(int fieldNo);
  data::TFieldAttributes Attributes() const;
  void SetAttributes(data::TFieldAttributes attributes);
  bool InternalCalcField() const;
  void SetInternalCalcField(bool value);
  String DisplayName() const override;

  // ---- the engine side ----
  // Reconciled with the twin first: a twin whose type no longer maps to it gives the type
  // mapped back from the twin's.
  TDozDataType DataTypeDoz();
  // Sets the twin's framework type by the mapping too.
  void SetDataTypeDoz(TDozDataType type);
  bool IsSpecial() const { return (Options & kFieldOptionSpecial) != 0; }
  String CalcExpression;
  // Enumeration values, linked table, auto-increment indication, or a string's collation.
  String Specification;
  int16_t InitialFieldNo = 0;  // the column's number when read from the table; 0 when added
  int16_t BufPosition = 0;     // place and size of the field in the engine's record image
  int16_t BufSize = 0;
  uint16_t Options = 0;        // the engine's column option bits (kFieldOption...)

  int32_t FieldDefId() const { return FFieldDefId; }
  // The framework definition this one shadows; nullptr when it is gone.
  data::TFieldDef* Twin() const;
  void SetIndex(int index);

  // Inside an update bracket of the collection.
  void Assign(const data::TFieldDef& source);
  void Assign(TDozFieldDef& source);

 private:
  friend class TDozFieldDefs;
  data::TFieldDef& CheckedTwin() const;
  TDozFieldDefs* FDefs = nullptr;
  int32_t FFieldDefId = -1;
  TDozDataType FDataTypeDoz = dtUnknown;
};

class TDozFieldDefs {
 public:
  // Shadows `base`, the field definitions of the dataset that owns this collection.
  explicit TDozFieldDefs(data::TFieldDefs& base);
  ~TDozFieldDefs();
  TDozFieldDefs(const TDozFieldDefs&) = delete;
  TDozFieldDefs& operator=(const TDozFieldDefs&) = delete;

  data::TFieldDefs& BaseFieldDefs() const { return FBase; }
  int Count() const { return FBase.Count(); }
  // The shadow of the framework definition at `index`, made when missing.
  TDozFieldDef* Items(int index);
  // A new item with a new framework twin: its name, mapped type, size (when above 0), required
  // flag, and for string and memo types the collation as Specification.
  TDozFieldDef* Add(const String& name, TDozDataType type, int size, const String& collation,
                    bool required);
  TDozFieldDef* Add(const String& name, TDozDataType type, int size = 0, bool required = false) {
    return Add(name, type, size, String(), required);
  }
  TDozFieldDef* Find(const String& name);
  // As Find; raises "Field %s not found" when absent.
  TDozFieldDef* FieldByName(const String& name);
  int IndexOf(const String& name) const { return FBase.IndexOf(name); }
  void MoveFieldDef(int index, int newIndex);
  // Removes every shadow and every framework definition.
  void Clear();
  void Assign(TDozFieldDefs& source);
  void Assign(const data::TFieldDefs& source);

 private:
  friend class TDozFieldDef;
  class TShadows : public data::TCollection {
   public:
    using data::TCollection::InsertItem;
  };
  TDozFieldDef* ShadowOf(const data::TFieldDef& def);
  TDozFieldDef* Attach(int32_t id, TDozDataType type);
  void Forget(TDozFieldDef* def);  // drops a shadow without touching its twin
  data::TFieldDefs& FBase;
  TShadows FShadows;
  bool FClearing = false;
};

// ======== foreign keys ========

enum TDozForeignKeyAction { tiaReject, tiaSetNull, tiaSetDefault, tiaCascade };

class TDozForeignKeyDef : public data::TNamedItem {
 public:
  String ParentTableName;
  String ParentFields;  // ";"-separated
  String ChildFields;   // ";"-separated
  TDozForeignKeyAction UpdateAction = tiaReject;
  TDozForeignKeyAction DeleteAction = tiaReject;
  void Assign(const TDozForeignKeyDef& source);
};

class TDozForeignKeyDefs : public data::TDefCollection {
 public:
  explicit TDozForeignKeyDefs(data::TDataSet* dataSet) : TDefCollection(dataSet) {}
  TDozForeignKeyDef* Add();
  TDozForeignKeyDef* Add(const String& parentTableName, const String& parentFields,
                         const String& childFields, TDozForeignKeyAction updateAction,
                         TDozForeignKeyAction deleteAction);
  TDozForeignKeyDef* Items(int index) const { return static_cast<TDozForeignKeyDef*>(ItemAt(index)); }
  // Names compared without regard to ASCII case.
  int IndexOf(const String& name) const;
  void Assign(const TDozForeignKeyDefs& source);
  // Reads the table's foreign keys when out of date; a dataset that is no table component
  // raises the invalid-cast error.
  void Update();
  String ItemKind() const override { return u"foreign key definitions"; }
};

// ======== full-text indexes ========

enum TDozFulltextIndexOption { tfoUpdateDictionary };
using TDozFulltextIndexOptions = data::TSet<TDozFulltextIndexOption>;

class TDozFulltextIndexDef : public data::TNamedItem {
 public:
  String Fields;  // ";"-separated
  String Dictionary;
  String Separators;
  TDozFulltextIndexOptions IndexOptions;
  int16_t MinRelevance = 0;
  void Assign(const TDozFulltextIndexDef& source);
};

class TDozFulltextIndexDefs : public data::TDefCollection {
 public:
  explicit TDozFulltextIndexDefs(data::TDataSet* dataSet) : TDefCollection(dataSet) {}
  TDozFulltextIndexDef* Add();
  TDozFulltextIndexDef* Add(const String& fields, const String& dictionary,
                            TDozFulltextIndexOptions options, int16_t minRelevance);
  TDozFulltextIndexDef* Items(int index) const {
    return static_cast<TDozFulltextIndexDef*>(ItemAt(index));
  }
  // Names compared without regard to case by the locale.
  int IndexOf(const String& name) const;
  void Assign(const TDozFulltextIndexDefs& source);
  // Reads the table's full-text indexes when out of date; nothing for other datasets.
  void Update();
  String ItemKind() const override { return u"full-text index definitions"; }
};

// ======== per-table settings of a database ========

class TDozBaseTableDef : public data::TNamedItem {
 public:
  bool UseEditLocks() const { return FUseEditLocks; }
  // A change reaches the open table of that name when the database is connected.
  void SetUseEditLocks(bool value);

 private:
  bool FUseEditLocks = true;
};

class TDozBaseTableDefs : public data::TDefCollection {
 public:
  explicit TDozBaseTableDefs(TDozDatabase* database) : TDefCollection(nullptr), FDatabase(database) {}
  TDozDatabase* Database() const { return FDatabase; }
  TDozBaseTableDef* AddTableDef(const String& name);
  TDozBaseTableDef* Items(int index) const { return static_cast<TDozBaseTableDef*>(ItemAt(index)); }
  int IndexOf(const String& name) const;
  TDozBaseTableDef* Find(const String& name) const;
  String ItemKind() const override { return u"table definitions"; }

 private:
  TDozDatabase* FDatabase;
};

}  // namespace components
