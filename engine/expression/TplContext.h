// TplContext: the runtime context every expression, condition, statement and program runs in
// (`TTplContext`: the language library, the accessor set through which records are read, a
// table of language objects addressed by number and the active object), and the compiler's
// name environment over one catalog (`TTplDbEnvironment`: classes, members, enumerations, open
// tables, columns and enumeration values of columns).
//
// Neither owns the library, catalog or accessor set it points to; whoever creates them frees
// them before those go. The context owns the objects in its table. The environment's lookups
// never raise for a name they cannot resolve: they answer 0, -1, null or false. Takes no lock.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/dwContainers.h"
#include "engine/language/TplObjects.h"

namespace doz {

class TTplContext {
 public:
  // No object table, no active object. Library and Accessors are borrowed (either may be null).
  TTplContext(TTplLibrary* TplLibrary, TDozAccessorSet* Accessors);
  // Frees the objects of the table; library, accessors and active object stay.
  ~TTplContext();
  TTplContext(const TTplContext&) = delete;
  TTplContext& operator=(const TTplContext&) = delete;

  // A context with Source's library, accessor set and active object and an empty object table
  // (the table owns its objects, so they cannot be shared).
  static std::unique_ptr<TTplContext> CreateCopy(const TTplContext& Source);
  std::unique_ptr<TTplContext> Clone() const { return CreateCopy(*this); }

  TTplLibrary* TplLibrary() const { return FLibrary; }
  TDozAccessorSet* AccessorSet() const { return FAccessors; }
  void SetAccessors(TDozAccessorSet* Accessors) { FAccessors = Accessors; }
  TTplObject* ActiveObject() const { return FActiveObject; }
  void SetActiveObject(TTplObject* Value) { FActiveObject = Value; }

  // ---- the relations whose columns an unqualified name may mean (null: every relation of the
  // accessor set): a calculation of a table names that table's columns, a data change its
  // target's.
  const TDozRltnIdxSet* ColumnScope() const { return FColumnScope ? &*FColumnScope : nullptr; }
  void SetColumnScope(const std::optional<TDozRltnIdxSet>& Scope) { FColumnScope = Scope; }

  // ---- the object table (ids are 1-based positions; a removed object leaves its slot empty,
  // so later ids keep their numbers)
  // Takes ownership and returns the new id, the table's count after appending.
  uint16_t AddObject(std::unique_ptr<TTplObject> TplObject);
  // Null for an id of 0 or less, beyond the table, naming an emptied slot, or without a table.
  TTplObject* GetObject(int32_t ObjectId) const;
  // Frees the object and empties its slot; false where GetObject answers null.
  bool RemoveObject(int32_t ObjectId);

 private:
  TTplLibrary* FLibrary;                               // not owned
  std::unique_ptr<TdwObjectList<TTplObject>> FObjects;  // made by the first AddObject
  TDozAccessorSet* FAccessors;                         // not owned
  TTplObject* FActiveObject = nullptr;                 // not owned
  std::optional<TDozRltnIdxSet> FColumnScope;
};

// Narrows a context's column scope to Scope while it lives; the previous scope comes back.
class TTplColumnScope {
 public:
  TTplColumnScope(TTplContext& Context, const TDozRltnIdxSet& Scope);
  ~TTplColumnScope();
  TTplColumnScope(const TTplColumnScope&) = delete;
  TTplColumnScope& operator=(const TTplColumnScope&) = delete;

 private:
  TTplContext& FContext;
  std::optional<TDozRltnIdxSet> FPrevious;
};

class TTplDbEnvironment {
 public:
  // Languages {English}, primary relation 0, no available relations, case-insensitive columns.
  TTplDbEnvironment(TTplLibrary* TplLibrary, TDozCatalog* Catalog);
  virtual ~TTplDbEnvironment() = default;
  TTplDbEnvironment(const TTplDbEnvironment&) = delete;
  TTplDbEnvironment& operator=(const TTplDbEnvironment&) = delete;

  TTplLibrary* TplLibrary() const { return FLibrary; }
  TDozCatalog* Catalog() const { return FCatalog; }
  TDozRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  void SetPrimaryRltnIdx(TDozRltnIdx Value) { FPrimaryRltnIdx = Value; }
  TTplLanguages Languages() const { return FLanguages; }
  void SetLanguages(TTplLanguages Value) { FLanguages = Value; }
  const TDozRltnIdxSet& AvailableRltnIdxs() const { return FAvailableRltnIdxs; }
  void SetAvailableRltnIdxs(const TDozRltnIdxSet& Value) { FAvailableRltnIdxs = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }

  // Does nothing.
  void Init() {}
  // Primary relation 0, no available relations.
  void Done();

  // ---- the library
  // Class id in Languages, 0 when none.
  uint16_t FindClass(const String& Name) const;
  uint16_t FindEnumeration(const String& Name) const;
  // 1-based number, 0 when none.
  uint16_t FindDotProcedure(const String& Name) const;
  // A member of a default class (languages are not consulted). False when none.
  virtual bool FindStaticDefaultProcedure(const String& Name, uint16_t& ClassId,
                                          int32_t& ProcedureIdx);
  // ProcedureIdx always receives the member's index (-1 when none); true only for an existing
  // member that is not static.
  virtual bool FindMember(uint16_t ClassId, const String& Name, int32_t& ProcedureIdx);
  // The member index of an existing static member, else -1.
  int32_t FindStaticProcedure(uint16_t ClassId, const String& Name) const;
  // The member procedure; null for class id 1, for ids 2001 to 9999 and for unknown members.
  virtual TTplProcedure* GetStaticProcedure(uint16_t ClassId, int32_t ProcedureId);

  // ---- the catalog
  // True and the index when the catalog has an open relation of that table name.
  bool FindCursor(const String& Name, TDozRltnIdx& RltnIdx) const;
  // The column of relation RltnIdx; ColumnNo always set; ResultType set on success.
  virtual bool FindTableColumn(TDozRltnIdx RltnIdx, const String& Name, int16_t& ColumnNo,
                               const TDozDataType*& ResultType);
  // A "Table.Column" or a column of the available relations.
  virtual bool FindTableColumn(const String& Name, TDozRltnIdx& RltnIdx, int16_t& ColumnNo,
                               const TDozDataType*& ResultType);
  // The enumeration value of a column value name (the primary relation first); EnumValue
  // always set; true when it is above 0.
  virtual bool FindDbEnumValue(const String& Name, int32_t& EnumValue);

 private:
  TTplLibrary* FLibrary;  // not owned
  TDozRltnIdx FPrimaryRltnIdx = 0;
  bool FCaseSensitive = false;
  TTplLanguages FLanguages;
  TDozCatalog* FCatalog;  // not owned
  TDozRltnIdxSet FAvailableRltnIdxs;
};

}  // namespace doz
