// TplContext: the runtime context and the compiler's name environment.
#include "engine/expression/TplContext.h"

#include "engine/foundation/DozDefinitions.h"

namespace doz {

// ---- TTplContext ----

TTplContext::TTplContext(TTplLibrary* TplLibrary, TDozAccessorSet* Accessors)
    : FLibrary(TplLibrary), FAccessors(Accessors) {}

TTplContext::~TTplContext() = default;

// Library, accessor set and active object are passed on. Registered objects and the column scope
// are not, so an object id obtained from Source has no meaning in the copy.
std::unique_ptr<TTplContext> TTplContext::CreateCopy(const TTplContext& Source) {
  auto Copy = std::make_unique<TTplContext>(Source.FLibrary, Source.FAccessors);
  Copy->FActiveObject = Source.FActiveObject;
  return Copy;
}

TTplColumnScope::TTplColumnScope(TTplContext& Context, const TDozRltnIdxSet& Scope)
    : FContext(Context) {
  // The old scope is copied by value before the new one is installed, which gives the destructor
  // something to restore.
  if (const TDozRltnIdxSet* Previous = Context.ColumnScope()) FPrevious = *Previous;
  Context.SetColumnScope(Scope);
}

// Scopes must end in the reverse order of their creation, as locals do; otherwise an outer scope's
// restore would be undone by an inner one.
TTplColumnScope::~TTplColumnScope() { FContext.SetColumnScope(FPrevious); }

// The id is the count after adding, so the first object gets 1 and 0 never denotes the first slot.
// GetObject subtracts the 1 again.
uint16_t TTplContext::AddObject(std::unique_ptr<TTplObject> TplObject) {
  if (!FObjects) FObjects = std::make_unique<TdwObjectList<TTplObject>>(true);
  FObjects->Add(TplObject.get());
  TplObject.release();
  return static_cast<uint16_t>(FObjects->Count());
}

TTplObject* TTplContext::GetObject(int32_t ObjectId) const {
  // Ids outside the list give null, and so does the emptied slot of a removed object.
  if (!FObjects || ObjectId <= 0 || ObjectId > FObjects->Count()) return nullptr;
  return FObjects->GetItem(ObjectId - 1);
}

bool TTplContext::RemoveObject(int32_t ObjectId) {
  if (GetObject(ObjectId) == nullptr) return false;
  // Later ids must not shift. After removing 2 from objects 1, 2 and 3, id 3 still finds its
  // object and the next one added gets 4. Removing 2 again returns false.
  FObjects->SetItem(ObjectId - 1, nullptr);  // frees the object, keeps the slot
  return true;
}

// ---- TTplDbEnvironment ----

namespace {
// Class ids that have no static procedures.
bool HasNoStaticProcedures(uint16_t ClassId) {
  return ClassId == 1 || (ClassId >= 2001 && ClassId <= 9999);
}
}  // namespace

TTplDbEnvironment::TTplDbEnvironment(TTplLibrary* TplLibrary, TDozCatalog* Catalog)
    : FLibrary(TplLibrary), FLanguages(TplLanguages({tlnEnglish})), FCatalog(Catalog) {}

// Forgets only the relations in reach; library, catalog and languages stay set.
void TTplDbEnvironment::Done() {
  FPrimaryRltnIdx = 0;
  FAvailableRltnIdxs.reset();
}

uint16_t TTplDbEnvironment::FindClass(const String& Name) const {
  return FLibrary != nullptr ? FLibrary->FindClass(Name, FLanguages) : 0;
}

uint16_t TTplDbEnvironment::FindEnumeration(const String& Name) const {
  return FLibrary != nullptr ? FLibrary->FindEnumeration(Name) : 0;
}

uint16_t TTplDbEnvironment::FindDotProcedure(const String& Name) const {
  return FLibrary != nullptr ? FLibrary->FindDotProcedure(Name, FLanguages) : 0;
}

bool TTplDbEnvironment::FindStaticDefaultProcedure(const String& Name, uint16_t& ClassId,
                                                   int32_t& ProcedureIdx) {
  // The search does not depend on the environment's languages.
  return FLibrary != nullptr &&
         FLibrary->FindStaticDefaultProcedure(Name, ClassId, ProcedureIdx,
                                              TplLanguages({tlnEnglish, tlnGerman}));
}

bool TTplDbEnvironment::FindMember(uint16_t ClassId, const String& Name, int32_t& ProcedureIdx) {
  const TTplClass* Class = FLibrary != nullptr ? FLibrary->GetClass(ClassId) : nullptr;
  // The index is written even when the member found is static and the result is false, so callers
  // must go by the result. A non-negative index implies that Class is not null.
  ProcedureIdx = Class != nullptr ? Class->FindMember(Name) : -1;
  return ProcedureIdx >= 0 && !Class->GetMember(ProcedureIdx)->IsStatic();
}

int32_t TTplDbEnvironment::FindStaticProcedure(uint16_t ClassId, const String& Name) const {
  const TTplClass* Class = FLibrary != nullptr ? FLibrary->GetClass(ClassId) : nullptr;
  const int32_t Index = Class != nullptr ? Class->FindMember(Name) : -1;
  // The counterpart of FindMember: an instance member of that name counts as not found.
  return Index >= 0 && Class->GetMember(Index)->IsStatic() ? Index : -1;
}

TTplProcedure* TTplDbEnvironment::GetStaticProcedure(uint16_t ClassId, int32_t ProcedureId) {
  // Ids 1 and 2001 to 9999 are answered without asking the library, whereas 2000 and 10000 still
  // reach it.
  if (FLibrary == nullptr || HasNoStaticProcedures(ClassId)) return nullptr;
  return FLibrary->GetStaticProcedure(ClassId, ProcedureId);
}

bool TTplDbEnvironment::FindCursor(const String& Name, TDozRltnIdx& RltnIdx) const {
  if (FCatalog == nullptr) return false;
  const TDozRltnIdx Found = FCatalog->FindRltnIdx(Name);
  // RltnIdx is assigned only after this range check, so it keeps its old value when the name is
  // not found.
  if (Found < 1 || Found > kMaxRltnIdx) return false;
  RltnIdx = Found;
  return true;
}

bool TTplDbEnvironment::FindTableColumn(TDozRltnIdx RltnIdx, const String& Name,
                                        int16_t& ColumnNo, const TDozDataType*& ResultType) {
  TDozRelation* Relation = FCatalog != nullptr ? FCatalog->GetRelation(RltnIdx) : nullptr;
  // Column numbers start at 1 and 0 stands for not found. A missing relation also gives 0, so the
  // return below comes before Relation is dereferenced. ColumnNo is overwritten even on failure.
  ColumnNo = Relation != nullptr ? Relation->FindColumn(Name, FCaseSensitive) : 0;
  if (ColumnNo < 1) return false;
  ResultType = Relation->GetColumnDef(ColumnNo)->DataType;
  return true;
}

bool TTplDbEnvironment::FindTableColumn(const String& Name, TDozRltnIdx& RltnIdx,
                                        int16_t& ColumnNo, const TDozDataType*& ResultType) {
  if (FCatalog == nullptr) return false;
  // The search fills locals first, so all three outputs stay untouched unless the column and its
  // relation are both found.
  TDozRltnIdx FoundIdx = 0;
  int16_t FoundNo = 0;
  if (!FCatalog->FindField(Name, FAvailableRltnIdxs, FCaseSensitive, FoundIdx, FoundNo))
    return false;
  TDozRelation* Relation = FCatalog->GetRelation(FoundIdx);
  if (Relation == nullptr || FoundNo < 1) return false;
  RltnIdx = FoundIdx;
  ColumnNo = FoundNo;
  ResultType = Relation->GetColumnDef(FoundNo)->DataType;
  return true;
}

bool TTplDbEnvironment::FindDbEnumValue(const String& Name, int32_t& EnumValue) {
  EnumValue = FCatalog != nullptr ? FCatalog->GetEnumValue(Name, FAvailableRltnIdxs,
                                                            FPrimaryRltnIdx)
                                  : 0;
  // Only positive values count as found, and EnumValue is overwritten either way.
  return EnumValue > 0;
}

}  // namespace doz
