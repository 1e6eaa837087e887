// TplDatabase: the Database and Cursor classes.
#include "engine/procedural/TplDatabase.h"

#include "engine/access/DozAccessor.h"
#include "engine/access/DozCatalog.h"
#include "platform/runtime/Exceptions.h"

namespace doz {

namespace {

// Exposes catalog tables to the procedural language as members of one class and a record's columns
// as members of another. The class constructors build their member lists through Member, and a
// running call reaches the object's ExecuteProcedure, which tells members apart by id alone. A
// table member answers a cursor object from FCursors, and calls on that cursor then go to its
// accessor. Results are written to the stack entry at -2, below the object at -1.
std::unique_ptr<TTplBuiltInProcedure> Member(uint16_t Id, const String& Name, const TDozDataType* Result) {
  auto Proc = std::make_unique<TTplBuiltInProcedure>(Id, Name, Result, TTplProcedureAttributes(), String());
  Proc->SetLanguages(TplLanguages({tlnEnglish, tlnGerman}));
  return Proc;
}

// Columns count from 1, so id 0 and ids past ColumnCount are refused. A null accessor answers
// false, so callers need no null check of their own in the column branch.
bool IsColumn(const TDozAccessor* Accessor, uint16_t Id) {
  return Accessor != nullptr && Id >= 1 && Id <= const_cast<TDozAccessor*>(Accessor)->Relation().ColumnCount();
}

}  // namespace

// ======== Cursor ========

void TTplCursorObject::SetObjectProperty(const TTplProcedure& Member, TTplValueStack& Arguments) {
  if (!IsColumn(FAccessor, Member.Id())) return;
  // An accessor already in esEdit is left alone, so several columns can be set within one edit.
  if (FAccessor->EditState() != esEdit) FAccessor->Edit();
  FAccessor->PutFieldValue(static_cast<int16_t>(Member.Id()), *Arguments.GetStackDataValue(-1),
                           *Arguments.GetStackDataType(-1));
}

void TTplCursorObject::ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) {
  const uint16_t Id = TplProcedure.Id();
  if (IsColumn(FAccessor, Id)) {
    const auto Column = static_cast<int16_t>(Id);
    TDozDataValue* Slot = Arguments.ReplaceEmptyStackItem(-2, FAccessor->GetDataType(Column));
    FAccessor->GetFieldValue(3, Column, *Slot);
  } else if (FAccessor != nullptr && Id == kTplCursorBegin) {
    FAccessor->ToBoT();
    TDozDataValue* Slot = Arguments.ReplaceEmptyStackItem(-2, TDozDataType::GetZuvudODDataType(kColumnTypeBigInt));
    TDozDataType::GetZuvudODDataType(kColumnTypeBigInt)->SetInteger(*Slot, 0);
  } else if (FAccessor != nullptr && Id == kTplCursorNext) {
    const int16_t R = FAccessor->Next();
    // -19 is the end of the records and becomes false below; any other negative result is raised
    // instead of passing for the end.
    if (R < 0 && R != -19) throw EDozEngine(9999, {});
    const TDozDataType* Boolean = TDozDataType::GetZuvudODDataType(kColumnTypeBoolean);
    Boolean->SetInteger(*Arguments.ReplaceEmptyStackItem(-2, Boolean), R >= 0 ? 1 : 0);
  }
}

TTplCursorClass::TTplCursorClass() : TTplClass(u"Cursor", u"Kursor", nullptr, false) {
  AddProcedure(Member(kTplCursorBegin, u"Begin", nullptr));
  AddProcedure(Member(kTplCursorNext, u"Next", TDozDataType::GetZuvudODDataType(kColumnTypeBoolean)));
}

std::unique_ptr<TTplObject> TTplCursorClass::CreateObject() const {
  return std::make_unique<TTplCursorObject>(this, nullptr);
}

// ======== Database ========

void TTplDatabaseObject::ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) {
  // Id 101 gives position 0, id 102 position 1. A host must therefore add its cursors in the order
  // in which the class numbered its tables.
  const int32_t Position = static_cast<int32_t>(TplProcedure.Id()) - kTplFirstTableMember;
  if (Position < 0 || Position >= static_cast<int32_t>(FCursors.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(Position) + u")");
  TTplCursorObject* Cursor = FCursors[static_cast<size_t>(Position)];
  const TTplClass* Class = Cursor->MyClass();
  Class->SetObject(*Arguments.ReplaceEmptyStackItem(-2, Class), Cursor);
}

TTplDatabaseClass::TTplDatabaseClass(TDozCatalog* Catalog, bool IsDefault)
    : TTplClass(u"Database", u"Datenbank", nullptr, IsDefault), FCatalog(Catalog) {
  if (Catalog == nullptr) return;
  uint16_t Id = kTplFirstTableMember;
  // An index without a relation uses up no id: with only relations 1 and 3, the members get ids
  // 101 and 102.
  for (TDozRltnIdx RltnIdx = 1; RltnIdx < 255; ++RltnIdx)
    if (TDozRelation* Relation = Catalog->GetRelation(RltnIdx)) AddProcedure(Member(Id++, Relation->Name(), nullptr));
}

void TTplDatabaseClass::ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) const {
  Arguments.Pop(TplProcedure.ParameterCount());
}

std::unique_ptr<TTplObject> TTplDatabaseClass::CreateObject() const {
  return std::make_unique<TTplDatabaseObject>(this);
}

}  // namespace doz
