// TplDatabase: the procedural language's object access to the database — a Database class whose
// members are the tables of a catalog (each answering a cursor object a host put there) and a
// Cursor class whose objects walk one relation through a record accessor and read and write its
// columns. Member calls follow the member-routine convention: the result slot lies directly
// below the object on the value stack and the member dispatch removes the object afterwards.
// Nothing in the engine adds cursors or gives cursor objects an accessor: that is a host's task.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/language/TplObjects.h"

namespace doz {

class TDozAccessor;
class TDozCatalog;

// Member ids of the Cursor class (part of compiled code); ids 1 .. column count name columns.
constexpr uint16_t kTplCursorBegin = 100, kTplCursorNext = 101;
// The first table member of a catalog-bound Database class.
constexpr uint16_t kTplFirstTableMember = 101;

class TTplCursorObject : public TTplObject {
 public:
  // Over Accessor (borrowed; null: none, every member does nothing).
  TTplCursorObject(const TTplClass* MyClass, TDozAccessor* Accessor) : TTplObject(MyClass), FAccessor(Accessor) {}
  // A column id: starts editing unless the accessor edits already, then stores the value on the
  // stack's top into the column. Other ids: nothing.
  void SetObjectProperty(const TTplProcedure& Member, TTplValueStack& Arguments) override;
  // A column id: the column's value of the current record into the slot; Begin: before the first
  // record, slot 0; Next: the slot true when it moved, false at the end (another failure raises
  // EDozEngine 9999). Other ids: nothing.
  void ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) override;

 private:
  TDozAccessor* FAccessor;
};

// "Cursor" / "Kursor" with the members Begin and Next.
class TTplCursorClass : public TTplClass {
 public:
  TTplCursorClass();
  std::unique_ptr<TTplObject> CreateObject() const override;
};

class TTplDatabaseObject : public TTplObject {
 public:
  using TTplObject::TTplObject;
  // The list does not own its cursors.
  void AddCursorObject(TTplCursorObject* Cursor) { FCursors.push_back(Cursor); }
  // Table member k (id 100 + k) answers the k-th cursor object; EListError when there is none.
  void ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) override;

 private:
  std::vector<TTplCursorObject*> FCursors;
};

// "Database" / "Datenbank": with a catalog one member per relation (relation-index order, ids
// 101, 102, ...), named by the relation.
class TTplDatabaseClass : public TTplClass {
 public:
  TTplDatabaseClass(TDozCatalog* Catalog, bool IsDefault = false);
  std::unique_ptr<TTplObject> CreateObject() const override;
  // A static member (ReadRec) does nothing: its arguments go, its empty result slot stays.
  void ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) const override;
  TDozCatalog* Catalog() const { return FCatalog; }

 private:
  TDozCatalog* FCatalog;
};

}  // namespace doz
