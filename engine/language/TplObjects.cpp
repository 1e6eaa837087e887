// TplObjects: the value stack, variables, procedures, classes, arrays, units, built-in procedures
// and the process-wide library of the procedural language.
#include "engine/language/TplObjects.h"

#include <cstring>
#include <limits>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Entries added when a push finds the stack full, and the room Reset leaves.
constexpr int32_t kStackGrowth = 30;
constexpr int32_t kStackResetCapacity = 100;

bool SameName(const String& A, const String& B) {
  return CompareTextFolded(A, B) == 0;
}

// The 0-based index of the first item whose name is Name, or -1.
template <class T>
int32_t IndexOfName(const TdwObjectList<T>& List, const String& Name) {
  // Walks in index order, so the first of several equal names wins. Null items are slots the
  // library has emptied; they are passed over but still counted, which keeps the result usable as
  // a slot index.
  for (int32_t I = 0; I < List.Count(); ++I)
    if (List[I] && SameName(List[I]->Name(), Name)) return I;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTplValueStack

TTplValueStack::~TTplValueStack() {
  // The values are released through their types here, while the entries still exist; the blocks
  // that hold them are freed afterwards as members.
  Pop(FStackTop);
}

void TTplValueStack::OutsideTheStack() {
  throw EdwPreconditionFailed(String(u"Value stack offset outside the stack"));
}

void TTplValueStack::Grow() { AddEntries(kStackGrowth); }

void TTplValueStack::AddEntries(int32_t Count) {
  // Each call allocates a fresh block and leaves the older ones in place. FEntries may reallocate
  // as it grows, but it holds just pointers, so a TDozDataValue address handed out earlier stays
  // valid.
  FBlocks.push_back(std::make_unique<TEntry[]>(static_cast<size_t>(Count)));
  for (int32_t I = 0; I < Count; ++I) FEntries.push_back(&FBlocks.back()[static_cast<size_t>(I)]);
}

TDozDataValue* TTplValueStack::PushEmpty() {
  return Push(TDozDataType::GetDataType(kColumnTypeGuid, false, kTplTypeLevel));
}

// Changes the type alone: whatever the value holds is neither released nor cleared. The entry
// therefore has to be an empty one, as PushEmpty leaves it, and the caller fills the value through
// the returned pointer.
TDozDataValue* TTplValueStack::ReplaceEmptyStackItem(int32_t Delta, const TDozDataType* DataType) {
  TEntry& Entry = EntryAt(Delta);
  Entry.DataType = DataType;
  return &Entry.Value;
}

TDozDataValue* TTplValueStack::PushInteger(int64_t Value) {
  const TDozDataType* Type = TDozDataType::GetZuvudODDataType(kColumnTypeBigInt);
  TDozDataValue* V = Push(Type);
  Type->SetInteger(*V, Value);
  return V;
}

TDozDataValue* TTplValueStack::PushObject(TTplObject* Value) {
  CheckPrecondition(Value != nullptr, u"PushObject needs an object");
  const TTplClass* Class = Value->MyClass();
  TDozDataValue* V = Push(Class);
  Class->SetObject(*V, Value);
  return V;
}

TDozDataValue* TTplValueStack::PushValueReference(const TDozDataType* DataType, uint8_t* Ref) {
  TDozDataValue* V = Push(DataType);
  DataType->SetReference(*V, Ref);
  return V;
}

void TTplValueStack::PoppedBelowBottom() {
  throw EdwPreconditionFailed(String(u"Value stack popped below its bottom"));
}

// The entry keeps its type and its place, so the height is unchanged and the entry still has to be
// popped later.
void TTplValueStack::ClearStackItem(int32_t Delta) {
  TEntry& Entry = EntryAt(Delta);
  if (Entry.DataType) Entry.DataType->DoneValue(Entry.Value);
}

void TTplValueStack::Reset() {
  // Releasing first keeps strings held by abandoned entries from leaking.
  Pop(FStackTop);
  // Every entry is empty now: the room can be made anew.
  if (Capacity() == kStackResetCapacity) return;
  // From here on, value pointers taken from the old entries are invalid. A stack that grew from
  // 100 to 130 entries is rebuilt with one block of 100; one still at 100 returned above and keeps
  // its block.
  FEntries.clear();
  FBlocks.clear();
  AddEntries(kStackResetCapacity);
}

// ---------------------------------------------------------------------------------------------
// Variables, parameters, procedures

TTplVariable::TTplVariable(const String& Name, const TDozDataType* DataType)
    : FName(Name), FDataType(DataType) {}

// The destructor body runs before the members are destroyed, so the value is released through its
// type while an object it refers to in FOwnedObject still exists.
TTplVariable::~TTplVariable() {
  if (FDataType) FDataType->DoneValue(FDataValue);
}

void TTplVariable::AdoptObject(std::unique_ptr<TTplObject> Object) {
  CheckPrecondition(FDataType != nullptr, u"A variable without a type cannot hold an object");
  // The value is pointed at the new object before the move below frees the one owned so far; in
  // the other order it would for a moment refer to a freed object.
  FDataType->SetObject(FDataValue, Object.get());
  FOwnedObject = std::move(Object);
}

TTplParameter::TTplParameter(const String& Name, const TDozDataType* DataType,
                             TTplPassType PassType)
    : TTplVariable(Name, DataType), FPassType(PassType) {}

TTplProcedureAttributes TplAttributes(std::initializer_list<TTplProcedureAttribute> Members) {
  TTplProcedureAttributes Set;
  for (TTplProcedureAttribute M : Members) Set.set(M);
  return Set;
}

TTplLanguages TplLanguages(std::initializer_list<TTplLanguage> Members) {
  TTplLanguages Set;
  for (TTplLanguage M : Members) Set.set(M);
  return Set;
}

TTplProcedure::TTplProcedure(uint16_t Id, const String& Name, const TDozDataType* DataType,
                             TTplProcedureAttributes Attributes, const String& Description)
    : FId(Id),
      FName(Name),
      FResultType(DataType),
      FAttributes(Attributes),
      FLanguages(TplLanguages({tlnEnglish, tlnGerman})),
      FDescription(Description) {}

void TTplProcedure::SetLevels(uint16_t First, uint16_t Last) {
  FFirstLevel = First;
  FLastLevel = Last;
}

// Parameter pointers obtained from GetParameter before this call are invalid afterwards, because
// the old list is freed with its parameters.
void TTplProcedure::SetParameters(std::unique_ptr<TTplParameterList> Value) {
  FParameters = std::move(Value);
}

// Works on the list already set, so call it after SetParameters. With three parameters and
// ParamCount 1, indexes 1 and 2 become optional. A negative count acts as 0 and one past the end
// changes nothing; parameters before ParamCount keep the flag they have.
void TTplProcedure::SetMandatoryParamCount(int32_t ParamCount) {
  for (int32_t I = std::max(ParamCount, 0); I < ParameterCount(); ++I)
    GetParameter(I)->SetOptional(true);
}

int32_t TTplProcedure::ParameterCount() const {
  return FParameters ? FParameters->Count() : 0;
}

TTplParameter* TTplProcedure::GetParameter(int32_t Index) const {
  // Without a list there is nothing to index, so the index error is raised here, whatever Index
  // is.
  if (!FParameters) RaiseListIndexError(Index);
  return (*FParameters)[Index];
}

int32_t TTplProcedure::FindParameter(const String& Name) const {
  return FParameters ? IndexOfName(*FParameters, Name) : -1;
}

String TTplProcedure::Signature() const {
  String Result;
  for (int32_t I = 0; I < ParameterCount(); ++I) {
    const TTplParameter* P = GetParameter(I);
    if (I > 0) Result += u"; ";
    if (P->PassType() == tppOut || P->PassType() == tppInOut) Result += u"var ";
    Result += P->Name();
    Result += u":";
    // A parameter without a type ends at its colon, as in "X:".
    if (P->DataType()) Result += P->DataType()->TplName();
  }
  return Result;
}

int32_t TTplProcedure::AddLocalVariable(std::unique_ptr<TTplVariable> Variable) {
  return FLocalVariables.Add(Variable.release());
}

int32_t TTplProcedure::FindLocalVariable(const String& Name) const {
  return IndexOfName(FLocalVariables, Name);
}

void TTplProcedure::InitLocalVariables() {
  for (TTplVariable* Variable : FLocalVariables) InitLocalVariable(*Variable);
}

// A variable without a type is left untouched. The array case is told apart by the dynamic type,
// since a plain class variable must go back to nil while an array variable must not lose its
// array.
void TTplProcedure::InitLocalVariable(TTplVariable& Variable) {
  const TDozDataType* Type = Variable.DataType();
  if (!Type) return;
  const auto* ArrayClass = dynamic_cast<const TTplArrayClass*>(Type);
  if (!ArrayClass) {
    // Overwrites what the previous call left behind; for a class that is no array this sets the
    // reference to nil.
    Type->GetDefault(*Variable.DataValuePtr());
  } else if (Type->IsNull(Variable.DataValue())) {
    // The new array has no elements until Redim gives it some. Because the variable owns it, the
    // next call finds the value not null and keeps the same array with its contents.
    Variable.AdoptObject(ArrayClass->CreateObject());
  }
}

// ---------------------------------------------------------------------------------------------
// Objects and classes

void TTplObject::SetObjectProperty(const TTplProcedure&, TTplValueStack&) {}

void TTplObject::ExecuteProcedure(const TTplProcedure&, TTplValueStack&) {}

TTplClass::TTplClass(const String& EnglishName, const String& GermanName,
                     const TTplClass* BaseClass, bool IsDefault)
    : TDozDataType(kColumnTypeTplClass, true, kTplTypeLevel, TDozTypeFamily::Object),
      FEnglishName(EnglishName),
      FGermanName(GermanName),
      FIsDefault(IsDefault),
      FBaseClass(BaseClass) {}

// A derived class counts its own members after those of its base, so adding to a base class shifts
// the derived indexes. If the base grows from 3 to 4 members, the derived class's first own member
// moves from index 3 to 4. Complete a base class before storing indexes of classes derived from
// it.
void TTplClass::AddProcedure(std::unique_ptr<TTplProcedure> TplProcedure) {
  FMembers.Add(TplProcedure.release());
}

// Because the base chain answers first, a member of this class with the same name as an inherited
// one is not found by name.
int32_t TTplClass::FindMember(const String& Name) const {
  if (FBaseClass) {
    const int32_t Index = FBaseClass->FindMember(Name);
    if (Index >= 0) return Index;
  }
  const int32_t Own = IndexOfName(FMembers, Name);
  if (Own < 0) return -1;
  // Turns the position in the own list into an index over the whole chain: own position 1 behind 3
  // base members gives 4, which GetMember turns back into 1.
  return Own + (FBaseClass ? FBaseClass->MemberCount() : 0);
}

TTplProcedure* TTplClass::GetMember(int32_t Index) const {
  const int32_t BaseCount = FBaseClass ? FBaseClass->MemberCount() : 0;
  if (Index >= 0 && Index < BaseCount) return FBaseClass->GetMember(Index);
  // Indexes outside the valid range also arrive here and stay out of range after the subtraction:
  // with 3 base members, -1 becomes -4. The list then raises the error.
  return FMembers[Index - BaseCount];
}

int32_t TTplClass::MemberCount() const {
  return FMembers.Count() + (FBaseClass ? FBaseClass->MemberCount() : 0);
}

std::unique_ptr<TTplObject> TTplClass::CreateObject() const {
  return std::make_unique<TTplObject>(this);
}

void TTplClass::ExecuteProcedure(const TTplProcedure&, TTplValueStack&) const {}

bool TTplClass::IsValueOfType(const TDozDataValue& Value) const {
  return Value.ColumnType == static_cast<uint16_t>(kColumnTypeTplClass);
}

int16_t TTplClass::DataSize() const {
  return static_cast<int16_t>(sizeof(void*));
}

void TTplClass::GetDefault(TDozDataValue& ThisValue) const {
  SetObject(ThisValue, nullptr);
}

void TTplClass::SetNull(TDozDataValue& ThisValue) const {
  SetObject(ThisValue, nullptr);
}

// Copies the reference, not the object: afterwards both values lead to the same object, and a
// change made through one is seen through the other.
void TTplClass::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  SetObject(OtherValue, GetObject(ThisValue));
}

void TTplClass::SetReference(TDozDataValue& ThisValue, uint8_t* Ref) const {
  ReferTo(ThisValue, Ref);
}

void TTplClass::SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                             const TDozDataType&) const {
  // A reference to a reference takes over the slot address itself, so chains never form and
  // reading needs one step. Otherwise the address lies inside OtherValue, which must then keep its
  // place for as long as ThisValue is used; stack entries and variables do.
  ReferTo(ThisValue, IsReference(OtherValue) ? OtherValue.Data
                                             : reinterpret_cast<uint8_t*>(&OtherValue.ObjectRef));
}

// When ThisValue is a reference, just the link is dropped; the referenced slot keeps its object.
void TTplClass::DoneValue(TDozDataValue& ThisValue) const {
  InitValue(ThisValue);
}

void TTplClass::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                       const TDozDataType& OtherType) const {
  // OtherType reads the object, because it is the type that knows the form OtherValue is stored
  // in. An empty value has no object to read and becomes nil.
  SetObject(ThisValue, IsEmpty(OtherValue) ? nullptr : OtherType.GetObject(OtherValue));
}

bool TTplClass::IsNull(const TDozDataValue& ThisValue) const {
  return GetObject(ThisValue) == nullptr;
}

void TTplClass::SetObject(TDozDataValue& ThisValue, void* Obj) const {
  // Has to come before the reference test, so that an empty value is already marked as a class
  // value when the object goes into it.
  TakeCodeIfEmpty(ThisValue);
  if (IsReference(ThisValue))
    std::memcpy(ThisValue.Data, &Obj, sizeof Obj);
  else
    ThisValue.ObjectRef = Obj;
}

// The slot may lie among the raw bytes of an array, where a pointer need not be aligned, so it is
// copied bytewise here and in SetObject instead of being read through a pointer type.
void* TTplClass::GetObject(const TDozDataValue& ThisValue) const {
  if (!IsReference(ThisValue)) return ThisValue.ObjectRef;
  void* Obj = nullptr;
  std::memcpy(&Obj, ThisValue.Data, sizeof Obj);
  return Obj;
}

const TDozDataType* TTplClass::GetTwinType(bool, int16_t) const {
  return this;
}

TTplArrayClass::TTplArrayClass(const String& Name, const TDozDataType* ElementType)
    : TTplClass(Name, Name, nullptr, false), FElementType(ElementType) {
  // Elements are stored in place, so their type needs a fixed in-place size.
  CheckPrecondition(ElementType && ElementType->DataSize() > 0,
                    u"An array element type needs a fixed size");
}

std::unique_ptr<TTplObject> TTplArrayClass::CreateObject() const {
  return std::make_unique<TTplArrayObject>(this);
}

// ---------------------------------------------------------------------------------------------
// Arrays

TTplArrayObject::TTplArrayObject(const TTplArrayClass* ArrayClass)
    : TTplObject(ArrayClass), FElementType(ArrayClass->ElementType()), FRanks{-1} {}

TTplArrayObject::~TTplArrayObject() {
  // Releases the work value alone. The element bytes go with FMemory, and objects that class-typed
  // elements refer to are not freed.
  FElementType->DoneValue(FWorkDataValue);
}

const TTplArrayClass* TTplArrayObject::ArrayClass() const {
  // The constructor accepts nothing but an array class, so this downcast holds.
  return static_cast<const TTplArrayClass*>(MyClass());
}

int64_t TTplArrayObject::ElementCount() const {
  // Redim keeps the product within the memory actually held, so it cannot overflow.
  int64_t Count = 1;
  // Upper indexes 2 and 3 give 3 * 4 = 12 elements. The initial single rank of -1 gives 0, and an
  // array redimensioned with no indexes gives 1.
  for (int32_t Upper : FRanks) Count *= static_cast<int64_t>(Upper) + 1;
  return Count;
}

void TTplArrayObject::RaiseIndexOutOfRange(int64_t Value, int64_t Low, int64_t High) const {
  RaiseValueOutOfRange(IntToStr(Value), MyClass()->EnglishName(), IntToStr(Low), IntToStr(High));
}

// Turns the index values on the stack into one row-major position, going from the last dimension
// to the first while Weight grows by each extent. With upper indexes 2 and 3, the indexes (1, 2)
// give 2 * 1 + 1 * 4 = 6. The range check applies to the finished position, not to each index: (0,
// 5) gives 5, the same element as (1, 1).
int64_t TTplArrayObject::LinearIndex(TTplValueStack& Arguments, int32_t StackOffset,
                                     int32_t IndexCount) const {
  const int32_t N = Dimension();
  // A count other than the array's would read stack entries that are no indexes.
  if (IndexCount != N) RaiseIndexOutOfRange(IndexCount, N, N);
  const int64_t Count = ElementCount();
  int64_t Linear = 0;
  int64_t Weight = 1;
  bool Overflow = false;
  for (int32_t D = N - 1; D >= 0; --D) {
    // With two dimensions and StackOffset 0 the last index is read at -1 and the first at -2. When
    // a value lies on top of the indexes, StackOffset -1 moves both down by one.
    const int32_t Delta = StackOffset - (N - D);
    const int64_t Index =
        Arguments.GetStackDataType(Delta)->GetInteger(*Arguments.GetStackDataValue(Delta));
    int64_t Term = 0;
    // Once Overflow is set, the short circuit skips further arithmetic, so Linear is no longer
    // meaningful and must not be used.
    Overflow = Overflow || __builtin_mul_overflow(Index, Weight, &Term) ||
               __builtin_add_overflow(Linear, Term, &Linear);
    Weight *= static_cast<int64_t>(FRanks[static_cast<size_t>(D)]) + 1;
  }
  if (Overflow || Linear < 0 || Linear >= Count) {
    // After an overflow the true position cannot be expressed, so the message shows the largest
    // 64-bit value instead. An array without elements fails for each position, with the range 0 to
    // -1.
    RaiseIndexOutOfRange(Overflow ? std::numeric_limits<int64_t>::max() : Linear, 0, Count - 1);
  }
  return Linear;
}

uint8_t* TTplArrayObject::GetElementPtr(TTplValueStack& Arguments, int32_t StackOffset,
                                        int32_t IndexCount) {
  const int64_t Linear = LinearIndex(Arguments, StackOffset, IndexCount);
  // The pointer goes straight into FMemory and holds until the next Redim, which may move the
  // storage.
  return FMemory.data() + Linear * FElementType->DataSize();
}

void TTplArrayObject::GetElement(TTplValueStack& Arguments, int32_t StackOffset, int32_t IndexCount,
                                 TDozDataValue& Value) {
  uint8_t* Ptr = GetElementPtr(Arguments, StackOffset, IndexCount);
  // FWorkDataValue serves as a window on the element, which lets the element type read the raw
  // bytes with its usual Assign. SetElement and Clear reuse the same window, so it means nothing
  // between calls.
  FElementType->SetReference(FWorkDataValue, Ptr);
  FElementType->Assign(Value, FWorkDataValue, *FElementType);
}

void TTplArrayObject::SetElement(TTplValueStack& Arguments, int32_t StackOffset, int32_t IndexCount,
                                 const TDozDataValue& Value, const TDozDataType& DataType) {
  uint8_t* Ptr = GetElementPtr(Arguments, StackOffset, IndexCount);
  FElementType->SetReference(FWorkDataValue, Ptr);
  // The target is a reference to the element, so the assignment writes into FMemory. DataType
  // describes the incoming value, which may be of another type than the elements.
  FElementType->Assign(FWorkDataValue, Value, DataType);
}

void TTplArrayObject::Clear() {
  const int32_t Size = FElementType->DataSize();
  // The step is above zero because TTplArrayClass refuses element types without a fixed size.
  // Redim sizes FMemory in whole elements, so the last step ends exactly at its end. The
  // dimensions stay as they are.
  for (size_t Offset = 0; Offset < FMemory.size(); Offset += static_cast<size_t>(Size)) {
    FElementType->SetReference(FWorkDataValue, FMemory.data() + Offset);
    FElementType->GetDefault(FWorkDataValue);
  }
}

void TTplArrayObject::ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack&) {
  if (TplProcedure.Id() == kTplArrayClearId) Clear();
}

// Reads the index entries without popping them; the caller removes them. Positions are kept by
// linear index, so a change of the last extent regroups the elements: going from upper indexes (1,
// 2) to (1, 3), the element that was (1, 0) at position 3 is then read as (0, 3).
void TTplArrayObject::Redim(TTplValueStack& Arguments, int32_t IndexCount) {
  CheckPrecondition(IndexCount >= 0, u"Redim needs a count of upper indexes");
  const int64_t ElementSize = FElementType->DataSize();
  // The new ranks are collected apart from FRanks, so an error on a later index leaves the array
  // as it was.
  std::vector<int32_t> Ranks(static_cast<size_t>(IndexCount));
  int64_t Count = 1;
  for (int32_t I = 0; I < IndexCount; ++I) {
    const int32_t Delta = I - IndexCount;
    const int64_t Upper =
        Arguments.GetStackDataType(Delta)->GetInteger(*Arguments.GetStackDataValue(Delta));
    // A negative extent or a size no memory holds would corrupt the element storage.
    if (Upper < -1 || Upper >= std::numeric_limits<int32_t>::max())
      RaiseIndexOutOfRange(Upper, -1, std::numeric_limits<int32_t>::max() - 1);
    // The whole storage is limited to 2147483647 bytes, checked after each dimension. With 8-byte
    // elements that allows at most 268435455 of them.
    int64_t Bytes = 0;
    if (__builtin_mul_overflow(Count, Upper + 1, &Count) ||
        __builtin_mul_overflow(Count, ElementSize, &Bytes) ||
        Bytes > std::numeric_limits<int32_t>::max())
      RaiseIndexOutOfRange(Upper, -1, std::numeric_limits<int32_t>::max() - 1);
    Ranks[static_cast<size_t>(I)] = static_cast<int32_t>(Upper);
  }
  // vector::resize keeps the bytes in place and zero-fills what it adds.
  FMemory.resize(static_cast<size_t>(Count * ElementSize));
  // Set last: if the resize above throws for lack of memory, the old ranks still match the old
  // storage.
  FRanks = std::move(Ranks);
}

// ---------------------------------------------------------------------------------------------
// Units

int32_t TTplModule::AddGlobalVariable(std::unique_ptr<TTplVariable> Variable) {
  return FGlobalVariables.Add(Variable.release());
}

int32_t TTplModule::AddProcedure(std::unique_ptr<TTplProcedure> TplProcedure) {
  return FProcedures.Add(TplProcedure.release());
}

int32_t TTplModule::FindGlobalVariable(const String& Name) const {
  return IndexOfName(FGlobalVariables, Name);
}

int32_t TTplModule::FindProcedure(const String& Name) const {
  return IndexOfName(FProcedures, Name);
}

int32_t TTplJob::AddBand(std::unique_ptr<TTplBand> Band) {
  return FBands.Add(Band.release());
}

TTplBand* TTplJob::GetFirstBand(TTplBandKind Kind) const {
  for (TTplBand* Band : FBands)
    if (Band->AreaKind() == Kind) return Band;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Built-in procedures

TTplObject& TTplBuiltInProcedure::ObjectAt(TTplValueStack& Arguments, int32_t Delta) {
  const TDozDataType* Type = Arguments.GetStackDataType(Delta);
  if (!Type || Type->Family() != TDozTypeFamily::Object) throw EDozEngine(133, {});
  // The object travels as an untyped pointer. The cast back is valid only if a TTplObject pointer
  // was stored, as PushObject and AdoptObject do; a pointer to a derived class has to be converted
  // before it is stored.
  auto* Object = static_cast<TTplObject*>(Type->GetObject(*Arguments.GetStackDataValue(Delta)));
  if (!Object) throw EDozEngine(126, {});
  return *Object;
}

void TTplBuiltInProcedure::ExecuteStatic(TTplContext*, const TTplClass& TplClass,
                                         TTplValueStack& Arguments) {
  // Nothing is popped here, unlike in the two operations below; the stack is left as the class's
  // ExecuteProcedure leaves it.
  TplClass.ExecuteProcedure(*this, Arguments);
}

void TTplBuiltInProcedure::ExecuteNonStatic(TTplContext*, TTplValueStack& Arguments) {
  // With two parameters the arguments lie at -2 and -1 and the object at -3. The offset counts
  // declared parameters, so omitted optional ones need an entry on the stack too.
  ObjectAt(Arguments, -(ParameterCount() + 1)).ExecuteProcedure(*this, Arguments);
  Arguments.Pop(1);
}

void TTplBuiltInProcedure::ExecuteSetProperty(TTplContext*, TTplValueStack& Arguments) {
  // If the object's method leaves the height unchanged, the pop below removes the new value, and
  // the entry with the object stays on top.
  ObjectAt(Arguments, -2).SetObjectProperty(*this, Arguments);
  Arguments.Pop(1);
}

// ---------------------------------------------------------------------------------------------
// The library

uint16_t TTplLibrary::AddClass(std::unique_ptr<TTplClass> TplClass) {
  TTplClass* Class = TplClass.release();
  FClasses.Add(Class);
  // The count after adding is the 1-based id: the first class gets 1, which leaves 0 free to mean
  // not registered or not found.
  Class->SetId(static_cast<uint16_t>(FClasses.Count()));
  return Class->Id();
}

uint16_t TTplLibrary::AddEnumeration(std::unique_ptr<TDozEnumType> Enumeration) {
  return static_cast<uint16_t>(FEnumerations.Add(Enumeration.release()) + 1);
}

uint16_t TTplLibrary::AddDotProcedure(std::unique_ptr<TTplBuiltInProcedure> DotProcedure) {
  return static_cast<uint16_t>(FDotProcedures.Add(DotProcedure.release()) + 1);
}

TTplLibrary::~TTplLibrary() {
  FDotProcedures.Clear();
  for (int32_t I = FClasses.Count() - 1; I >= 0; --I) FClasses.Delete(I);
}

// Class ids and dot procedure numbers start again at 1 afterwards, so those handed out before must
// no longer be used. Enumeration ids stay valid.
void TTplLibrary::Clear() {
  FDotProcedures.Clear();
  FClasses.Clear();
}

namespace {

// Frees the entry at Index: the slot is emptied, or removed when it is the last.
template <class T>
void FreeSlot(TdwObjectList<T>& List, int32_t Index) {
  // With three slots, freeing index 1 leaves an empty slot and the third entry keeps id 3. Freeing
  // index 2 shortens the list, and the next entry added gets id 3 again.
  if (Index == List.Count() - 1)
    List.Delete(Index);
  else
    List.SetItem(Index, nullptr);
}

}  // namespace

// Looks at English names alone. Derived classes and array classes hold plain pointers to their
// base or element type, so remove those that depend on this class before it.
bool TTplLibrary::RemoveClass(const String& EnglishName) {
  for (int32_t I = 0; I < FClasses.Count(); ++I) {
    if (FClasses[I] && SameName(FClasses[I]->EnglishName(), EnglishName)) {
      FreeSlot(FClasses, I);
      return true;
    }
  }
  return false;
}

bool TTplLibrary::RemoveEnumeration(const String& Name) {
  const int32_t Index = IndexOfName(FEnumerations, Name);
  if (Index < 0) return false;
  FreeSlot(FEnumerations, Index);
  return true;
}

uint16_t TTplLibrary::FindClass(const String& Name, TTplLanguages Languages) const {
  for (int32_t I = 0; I < FClasses.Count(); ++I) {
    const TTplClass* Class = FClasses[I];
    if (!Class) continue;
    // Each language bit admits one of the two names. With neither bit set, no class is found.
    if ((Languages.test(tlnEnglish) && SameName(Class->EnglishName(), Name)) ||
        (Languages.test(tlnGerman) && SameName(Class->GermanName(), Name)))
      return static_cast<uint16_t>(I + 1);
  }
  return 0;
}

uint16_t TTplLibrary::FindEnumeration(const String& Name) const {
  // IndexOfName returns -1 for an absent name, so adding 1 yields both the 1-based id and the 0
  // that means not found.
  return static_cast<uint16_t>(IndexOfName(FEnumerations, Name) + 1);
}

uint16_t TTplLibrary::FindDotProcedure(const String& Name, TTplLanguages) const {
  return static_cast<uint16_t>(IndexOfName(FDotProcedures, Name) + 1);
}

// Runs through all classes without stopping at a hit, so a later default class overwrites what an
// earlier one set. The two outputs together form the arguments for GetStaticProcedure, and
// ProcedureIdx counts inherited members first.
bool TTplLibrary::FindStaticDefaultProcedure(const String& Name, uint16_t& ClassId,
                                             int32_t& ProcedureIdx, TTplLanguages) const {
  bool Found = false;
  for (int32_t I = 0; I < FClasses.Count(); ++I) {
    const TTplClass* Class = FClasses[I];
    if (!Class || !Class->IsDefault()) continue;
    const int32_t Index = Class->FindMember(Name);
    if (Index < 0) continue;
    ClassId = static_cast<uint16_t>(I + 1);
    ProcedureIdx = Index;
    Found = true;
  }
  return Found;
}

TTplClass* TTplLibrary::GetClass(uint16_t ClassId) const {
  // Id 0 gives null, so a failed FindClass result can be passed on without a test of its own.
  if (ClassId < 1 || ClassId > FClasses.Count()) return nullptr;
  return FClasses[ClassId - 1];
}

TDozEnumType* TTplLibrary::GetEnumeration(uint16_t EnumerationId) const {
  if (EnumerationId < 1 || EnumerationId > FEnumerations.Count()) return nullptr;
  return FEnumerations[EnumerationId - 1];
}

TTplArrayClass* TTplLibrary::GetArrayClass(const TDozDataType* DataType) const {
  for (TTplClass* Class : FClasses) {
    // The cast gives null both for an emptied slot and for a class that is no array class, so one
    // test skips both.
    auto* ArrayClass = dynamic_cast<TTplArrayClass*>(Class);
    if (ArrayClass && ArrayClass->ElementType() == DataType) return ArrayClass;
  }
  return nullptr;
}

TTplProcedure* TTplLibrary::GetStaticProcedure(uint16_t ClassId, int32_t ProcedureIdx) const {
  const TTplClass* Class = GetClass(ClassId);
  // The range is checked beforehand because GetMember raises an error for a bad index, while this
  // method answers with null.
  if (!Class || ProcedureIdx < 0 || ProcedureIdx >= Class->MemberCount()) return nullptr;
  return Class->GetMember(ProcedureIdx);
}

// ---------------------------------------------------------------------------------------------
// The process-wide library

namespace {

// Created and freed by the engine's start-up and shutdown on the main thread; read-only between.
std::unique_ptr<TTplLibrary>& GlobalLibrary() {
  static std::unique_ptr<TTplLibrary> Library;
  return Library;
}

}  // namespace

TTplLibrary* GetTplLibrary() {
  return GlobalLibrary().get();
}

void CreateTplLibrary() {
  // The library starts empty. If one already exists it is replaced and freed, which invalidates
  // pointers obtained from GetTplLibrary before.
  GlobalLibrary() = std::make_unique<TTplLibrary>();
}

void FreeTplLibrary() {
  GlobalLibrary().reset();
}

}  // namespace doz
