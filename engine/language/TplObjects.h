// TplObjects: the object model the ZuvudOD compiler and interpreter share — the interpreter's
// typed value stack, variables, parameters and procedures, classes (value types of column type
// 99 whose values are object references) and their objects, arrays, compiled units (modules and
// jobs with their bands), built-in procedures, and the process-wide library in which built-in
// classes, enumerations and dot procedures are registered at engine start-up.
//
// Ownership: the library owns its classes, enumerations and dot procedures; a class owns its
// members; a module owns its global variables and procedures; a procedure owns its parameters and
// local variables; a job owns its bands. Objects come out of CreateObject as std::unique_ptr: the
// caller owns them (a runtime context's object table, or the variable InitLocalVariables gave a
// new array to). Class values only refer to objects and never free them.
//
// Names are found case- and accent-insensitively (CompareTextFolded). Sits on the foundation's
// value types; nothing here takes a lock: the library is filled during start-up and read-only
// afterwards, and everything else belongs to one compiler or interpreter at a time.
#pragma once
#include <bitset>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/foundation/DozData.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/dwContainers.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The runtime context the interpreter passes to built-in procedures (declared by the expression
// layer); this layer only hands it on.
class TTplContext;
class TTplObject;
class TTplClass;

// Column-type code of every class; part of stored token streams.
constexpr int16_t kColumnTypeTplClass = 99;
// The table level of the language's types.
constexpr int16_t kTplTypeLevel = 6;

// ---- the value stack ----

// The interpreter's evaluation stack: entries of a value and the type that interprets it,
// addressed by Delta relative to the top (-1 the top entry, -2 the one below, ...). An entry's
// value keeps its address until the entry is popped, so other values may refer to it.
class TTplValueStack {
 public:
  TTplValueStack() = default;
  // Releases the values still on the stack.
  ~TTplValueStack();
  TTplValueStack(const TTplValueStack&) = delete;
  TTplValueStack& operator=(const TTplValueStack&) = delete;

  // Entries in use.
  int32_t Height() const { return FStackTop; }
  // Entries the stack holds room for (grows by 30 when a push finds it full).
  int32_t Capacity() const { return static_cast<int32_t>(FEntries.size()); }

  // ---- pushing: each returns the new top value
  // An entry of DataType with an empty value.
  TDozDataValue* Push(const TDozDataType* DataType) {
    TEntry& Entry = NewTop();
    Entry.DataType = DataType;
    return &Entry.Value;
  }
  // A placeholder without a value, typed as the non-nullable GUID type of level 6 until
  // ReplaceEmptyStackItem gives it its real type.
  TDozDataValue* PushEmpty();
  TDozDataValue* ReplaceEmptyStackItem(int32_t Delta, const TDozDataType* DataType);
  // A value of the language's integer type (64-bit).
  TDozDataValue* PushInteger(int64_t Value);
  // The object as a value of its class. REQUIRES: an object (nil has no class).
  TDozDataValue* PushObject(TTplObject* Value);
  // An entry that refers to the image at Ref (kept alive by the caller).
  TDozDataValue* PushValueReference(const TDozDataType* DataType, uint8_t* Ref);
  // An entry that refers to another value's data (kept alive by the caller). Inline: every
  // read of a variable pushes one.
  TDozDataValue* PushValueReference(TDozDataValue* DataValuePtr, const TDozDataType* DataType) {
    TDozDataValue* V = Push(DataType);
    DataType->SetReference(*V, *DataValuePtr, *DataType);
    return V;
  }

  // ---- popping and clearing
  // Releases the top Count values through their types and removes the entries. Inline: every
  // instruction pops.
  void Pop(int32_t Count) {
    if (Count < 0 || Count > FStackTop) PoppedBelowBottom();
    for (int32_t I = 0; I < Count; ++I) DropTop();
  }
  // Pop(1) without the loop, for the instructions that drop one value in every turn.
  // REQUIRES: Height() >= 1.
  void PopTop() {
    if (FStackTop < 1) PoppedBelowBottom();
    DropTop();
  }
  // Removes the Count entries below the top as Pop does; the top entry (with its address)
  // moves down in their place. REQUIRES: 0 <= Count < Height(). Inline: every binary
  // operation ends with it.
  void DropBelowTop(int32_t Count) {
    if (Count < 0 || Count >= FStackTop) PoppedBelowBottom();
    const auto Top = static_cast<size_t>(FStackTop - 1);
    const size_t First = Top - static_cast<size_t>(Count);
    TEntry* Kept = FEntries[Top];
    for (size_t I = Top; I > First; --I) {
      // The entry below moves up one place, emptied; the kept one goes down to First.
      TEntry* Dropped = FEntries[I - 1];
      if (Dropped->DataType && (Dropped->Value.YStr != nullptr || Dropped->Value.XStr != nullptr ||
                                Dropped->Value.BinaryValue.Blob != nullptr))
        Dropped->DataType->DoneValue(Dropped->Value);
      else
        EmptyValue(Dropped->Value);
      Dropped->DataType = nullptr;
      FEntries[I] = Dropped;
    }
    FEntries[First] = Kept;
    FStackTop -= Count;
  }
  // Removes the top Count - 1 entries as Pop does and makes the one left on top an entry of
  // DataType whose value the caller overwrites whole (what it held is released, not cleared).
  // REQUIRES: 1 <= Count <= Height().
  TDozDataValue* ReplaceTop(int32_t Count, const TDozDataType* DataType) {
    if (Count < 1) PoppedBelowBottom();
    Pop(Count - 1);
    TEntry& Entry = EntryAt(-1);
    TDozDataValue& Value = Entry.Value;
    if (Entry.DataType && (Value.YStr != nullptr || Value.XStr != nullptr || Value.BinaryValue.Blob != nullptr))
      Entry.DataType->DoneValue(Value);
    Entry.DataType = DataType;
    return &Value;
  }
  // Releases one entry's value; the entry stays.
  void ClearStackItem(int32_t Delta);
  // Releases every value still on the stack, then height 0 and room for 100 entries.
  void Reset();

  // ---- entry access. A Delta outside -Height..-1 raises EdwPreconditionFailed.
  // Inline: the interpreter reaches its operands through them several times per instruction.
  const TDozDataType* GetStackDataType(int32_t Delta) const { return EntryAt(Delta).DataType; }
  TDozDataValue* GetStackDataValue(int32_t Delta) { return &EntryAt(Delta).Value; }
  void SetStackDataType(int32_t Delta, const TDozDataType* DataType) { EntryAt(Delta).DataType = DataType; }

 private:
  // Takes the top entry off and frees its value. A value that holds none of the buffers
  // DoneValue frees is only reset (numbers, references, objects): the call through the type is
  // saved. REQUIRES: Height() >= 1.
  void DropTop() {
    TEntry& Entry = *FEntries[static_cast<size_t>(--FStackTop)];
    TDozDataValue& Value = Entry.Value;
    if (Entry.DataType && (Value.YStr != nullptr || Value.XStr != nullptr || Value.BinaryValue.Blob != nullptr))
      Entry.DataType->DoneValue(Value);
    else
      EmptyValue(Value);
    Entry.DataType = nullptr;
  }
  struct TEntry {
    TDozDataValue Value;
    const TDozDataType* DataType = nullptr;
  };
  TEntry& EntryAt(int32_t Delta) {
    if (Delta >= 0 || -Delta > FStackTop) OutsideTheStack();
    return *FEntries[static_cast<size_t>(FStackTop + Delta)];
  }
  const TEntry& EntryAt(int32_t Delta) const {
    if (Delta >= 0 || -Delta > FStackTop) OutsideTheStack();
    return *FEntries[static_cast<size_t>(FStackTop + Delta)];
  }
  // Empties a value as TDozDataType::InitValue does, field by field: the whole-value reset
  // compiles to a string store whose start costs more than the rest of a pop.
  static void EmptyValue(TDozDataValue& Value) {
    static_assert(sizeof(TDozDataValue) == 96, "EmptyValue resets every field of TDozDataValue");
    Value.ColumnType = 0;
    Value.Data = nullptr;
    std::memset(Value.Image, 0, sizeof(Value.Image));
    Value.YStr = nullptr;
    Value.YSize = 0;
    Value.XStr = nullptr;
    Value.XSize = 0;
    Value.BinaryValue.Blob = nullptr;
    Value.BinaryValue.BlobLength = 0;
    Value.BinaryValue.BlobSize = 0;
    Value.ObjectRef = nullptr;
  }
  [[noreturn]] static void OutsideTheStack();
  [[noreturn]] static void PoppedBelowBottom();
  // Entries above the top are always empty (Pop and Grow leave them so): a push writes no value.
  TEntry& NewTop() {
    if (FStackTop == Capacity()) Grow();
    return *FEntries[static_cast<size_t>(FStackTop++)];
  }
  void Grow();
  // Count more entries, in a block of their own.
  void AddEntries(int32_t Count);

  // Entries live in blocks that never move, so references into entries hold while the stack
  // grows; FEntries lists them bottom up (one indexed load reaches an entry).
  std::vector<std::unique_ptr<TEntry[]>> FBlocks;
  std::vector<TEntry*> FEntries;
  int32_t FStackTop = 0;
};

// ---- variables, parameters, procedures ----

class TTplVariable {
 public:
  // An empty value of DataType.
  TTplVariable(const String& Name, const TDozDataType* DataType);
  // Releases the value through its type; frees an object the variable owns.
  virtual ~TTplVariable();
  TTplVariable(const TTplVariable&) = delete;
  TTplVariable& operator=(const TTplVariable&) = delete;

  const String& Name() const { return FName; }
  const TDozDataType* DataType() const { return FDataType; }
  void SetDataType(const TDozDataType* Value) { FDataType = Value; }
  // The character position of a declared variable's name in its source.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t Value) { FAddress = Value; }
  TDozDataValue* DataValuePtr() { return &FDataValue; }
  const TDozDataValue& DataValue() const { return FDataValue; }

  // Stores the object in the value (the variable's class type) and keeps it alive as long as the
  // variable lives or until another object is adopted.
  void AdoptObject(std::unique_ptr<TTplObject> Object);
  TTplObject* OwnedObject() const { return FOwnedObject.get(); }

 private:
  String FName;
  int32_t FAddress = 0;
  TDozDataValue FDataValue;
  const TDozDataType* FDataType;
  std::unique_ptr<TTplObject> FOwnedObject;
};

enum TTplPassType : uint8_t { tppIn, tppOut, tppInOut };

class TTplParameter : public TTplVariable {
 public:
  TTplParameter(const String& Name, const TDozDataType* DataType, TTplPassType PassType);
  TTplPassType PassType() const { return FPassType; }
  bool IsOptional() const { return FOptional; }
  void SetOptional(bool Value) { FOptional = Value; }

 private:
  TTplPassType FPassType;
  bool FOptional = false;
};

using TTplParameterList = TdwObjectList<TTplParameter>;

enum TTplProcedureAttribute : uint8_t { cmaProperty, cmaStatic, cmaReadOnly };
using TTplProcedureAttributes = std::bitset<3>;
enum TTplLanguage : uint8_t { tlnEnglish, tlnGerman };
using TTplLanguages = std::bitset<2>;

// Sets built from their members, as in `TplAttributes({cmaProperty, cmaReadOnly})`.
TTplProcedureAttributes TplAttributes(std::initializer_list<TTplProcedureAttribute> Members);
TTplLanguages TplLanguages(std::initializer_list<TTplLanguage> Members);

class TTplProcedure {
 public:
  // No parameters, no local variables; offered in both languages.
  TTplProcedure(uint16_t Id, const String& Name, const TDozDataType* DataType,
                TTplProcedureAttributes Attributes, const String& Description);
  virtual ~TTplProcedure() = default;
  TTplProcedure(const TTplProcedure&) = delete;
  TTplProcedure& operator=(const TTplProcedure&) = delete;

  // The 1-based number in its module, or the number a built-in was registered with.
  uint16_t Id() const { return FId; }
  const String& Name() const { return FName; }
  // The result type; null for a procedure without a result.
  const TDozDataType* ResultType() const { return FResultType; }
  TTplProcedureAttributes Attributes() const { return FAttributes; }
  bool IsProperty() const { return FAttributes.test(cmaProperty); }
  bool IsStatic() const { return FAttributes.test(cmaStatic); }
  bool IsReadOnly() const { return FAttributes.test(cmaReadOnly); }
  TTplLanguages Languages() const { return FLanguages; }
  void SetLanguages(TTplLanguages Value) { FLanguages = Value; }
  // The level range recorded at registration.
  uint16_t FirstLevel() const { return FFirstLevel; }
  uint16_t LastLevel() const { return FLastLevel; }
  void SetLevels(uint16_t First, uint16_t Last);
  const String& Description() const { return FDescription; }
  // The 1-based position in the P-code where the body starts.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t Value) { FAddress = Value; }

  // ---- parameters
  // Frees the current list and takes Value (null: no parameters).
  void SetParameters(std::unique_ptr<TTplParameterList> Value);
  // Makes every parameter from 0-based index ParamCount on optional.
  void SetMandatoryParamCount(int32_t ParamCount);
  int32_t ParameterCount() const;
  TTplParameter* GetParameter(int32_t Index) const;
  // 0-based index, or -1.
  int32_t FindParameter(const String& Name) const;
  // "A:Integer; var B:String": "var " for out and in-out parameters, no blanks around ':'.
  String Signature() const;

  // ---- local variables
  // Appends; the procedure owns the variable. Returns its index.
  int32_t AddLocalVariable(std::unique_ptr<TTplVariable> Variable);
  int32_t LocalVariableCount() const { return FLocalVariables.Count(); }
  TTplVariable* GetLocalVariable(int32_t Index) const { return FLocalVariables[Index]; }
  int32_t FindLocalVariable(const String& Name) const;
  // Run on every call before the body: each local variable gets its type's default value, except
  // that an array-class variable keeps the array it holds, and gets a new one (which it then
  // owns) while it holds none.
  void InitLocalVariables();
  // The same for one variable (a recursive call's own copy of a local).
  static void InitLocalVariable(TTplVariable& Variable);

 private:
  uint16_t FId;
  String FName;
  const TDozDataType* FResultType;
  TTplProcedureAttributes FAttributes;
  TTplLanguages FLanguages;
  uint16_t FFirstLevel = 0;
  uint16_t FLastLevel = 0;
  std::unique_ptr<TTplParameterList> FParameters;  // none: no parameters
  String FDescription;
  TdwObjectList<TTplVariable> FLocalVariables{true};
  int32_t FAddress = 0;
};

// ---- objects and classes ----

// An object of the language. Built-in classes derive their objects from it and implement the
// two operations, which do nothing here.
class TTplObject {
 public:
  explicit TTplObject(const TTplClass* MyClass) : FMyClass(MyClass) {}
  virtual ~TTplObject() = default;
  TTplObject(const TTplObject&) = delete;
  TTplObject& operator=(const TTplObject&) = delete;

  const TTplClass* MyClass() const { return FMyClass; }
  // Assigns the property Member from the new value on the stack's top.
  virtual void SetObjectProperty(const TTplProcedure& Member, TTplValueStack& Arguments);
  // Runs the member procedure on the arguments on the stack.
  virtual void ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments);

 private:
  const TTplClass* FMyClass;
};

// A class: a value type whose values are object references. Its code word is 99 (0x8063 for a
// reference to an object slot); a value belongs to it only with the word exactly 99. The class
// is its own nullable and level twin, since the library, not the type registry, owns it.
class TTplClass : public TDozDataType {
 public:
  // An empty member list.
  TTplClass(const String& EnglishName, const String& GermanName, const TTplClass* BaseClass,
            bool IsDefault);

  // ---- identity
  // The 1-based position in the library (0 until registered).
  uint16_t Id() const { return FId; }
  void SetId(uint16_t Value) { FId = Value; }
  const String& EnglishName() const { return FEnglishName; }
  const String& GermanName() const { return FGermanName; }
  // The static members of a default class may be called without naming the class.
  bool IsDefault() const { return FIsDefault; }
  const TTplClass* BaseClass() const { return FBaseClass; }
  const String& Description() const { return FDescription; }
  void SetDescription(const String& Value) { FDescription = Value; }

  // ---- members. Indexes count the base chain's members first.
  void AddProcedure(std::unique_ptr<TTplProcedure> TplProcedure);
  // The index of the member of that name: the base chain is searched first; -1 when none.
  int32_t FindMember(const String& Name) const;
  // The member at an index (EListError outside 0..MemberCount-1).
  TTplProcedure* GetMember(int32_t Index) const;
  TTplProcedure* GetProcedure(int32_t ProcedureIdx) const { return GetMember(ProcedureIdx); }
  int32_t MemberCount() const;

  // ---- objects
  // A new plain object of this class; the caller owns it.
  virtual std::unique_ptr<TTplObject> CreateObject() const;
  // Runs a static member; built-in classes override it (does nothing here).
  virtual void ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) const;

  // ---- the value type
  bool IsValueOfType(const TDozDataValue& Value) const override;
  // The size of one object reference.
  int16_t DataSize() const override;
  bool HasNullByte() const override { return false; }
  String SqlName() const override { return FEnglishName; }
  String TplName() const override { return FEnglishName; }
  // Both set the object reference to nil.
  void GetDefault(TDozDataValue& ThisValue) const override;
  void SetNull(TDozDataValue& ThisValue) const override;
  // Do nothing: objects have no order.
  void GetMaximum(TDozDataValue&) const override {}
  void GetMinimum(TDozDataValue&) const override {}
  int32_t GetSize(const TDozDataValue&) const override { return DataSize(); }
  // Puts this value's object into OtherValue.
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  // Refers to an object slot at Ref (a place holding one object reference).
  void SetReference(TDozDataValue& ThisValue, uint8_t* Ref) const override;
  // Refers to the object slot of OtherValue (its referenced slot or the value's own).
  void SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                    const TDozDataType& OtherType) const override;
  // Resets the value to empty; the object itself is not freed.
  void DoneValue(TDozDataValue& ThisValue) const override;
  // ThisValue takes OtherValue's object.
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue& ThisValue) const override;
  // An empty value first takes code 99; a reference stores the object in the referenced slot,
  // any other value in itself.
  void SetObject(TDozDataValue& ThisValue, void* Obj) const override;
  void* GetObject(const TDozDataValue& ThisValue) const override;

 protected:
  // The class itself, whatever nullability or level is asked for.
  const TDozDataType* GetTwinType(bool ANullable, int16_t ALevel) const override;

 private:
  uint16_t FId = 0;
  String FEnglishName;
  String FGermanName;
  bool FIsDefault;
  const TTplClass* FBaseClass;  // registered in the same library; not owned
  TdwObjectList<TTplProcedure> FMembers{true};
  String FDescription;
};

// The class of arrays of one element type; its objects are TTplArrayObject.
class TTplArrayClass : public TTplClass {
 public:
  // English and German name both Name; no base class; not default. REQUIRES: the element type
  // has a fixed in-place size (not an unbounded string).
  TTplArrayClass(const String& Name, const TDozDataType* ElementType);
  const TDozDataType* ElementType() const { return FElementType; }
  std::unique_ptr<TTplObject> CreateObject() const override;

 private:
  const TDozDataType* FElementType;  // a shared type instance
};

// The id of the array member Clear (registered by the system library); part of the interface.
constexpr uint16_t kTplArrayClearId = 1;

// An array: elements in row-major order, each in the element type's in-place form. Index values
// come from the value stack, one per dimension: the last dimension's at StackOffset - 1, the one
// before it at StackOffset - 2, and so on. Engine error 81 is raised when the number of index
// values is not the array's Dimension (before any stack entry is read) and when the linear index
// lies outside 0..ElementCount-1; the range texts name the array class.
class TTplArrayObject : public TTplObject {
 public:
  // One dimension with upper index -1: no elements.
  explicit TTplArrayObject(const TTplArrayClass* ArrayClass);
  ~TTplArrayObject() override;

  const TTplArrayClass* ArrayClass() const;
  const TDozDataType* ElementType() const { return FElementType; }
  // The number of ranks.
  int32_t Dimension() const { return static_cast<int32_t>(FRanks.size()); }
  // The upper index of a 0-based dimension.
  int32_t Rank(int32_t DimensionIndex) const { return FRanks.at(DimensionIndex); }
  // The product of (upper index + 1) over all dimensions; 1 without ranks.
  int64_t ElementCount() const;

  // The element type assigns the element into Value.
  void GetElement(TTplValueStack& Arguments, int32_t StackOffset, int32_t IndexCount,
                  TDozDataValue& Value);
  uint8_t* GetElementPtr(TTplValueStack& Arguments, int32_t StackOffset, int32_t IndexCount);
  // The element type assigns Value of DataType into the element.
  void SetElement(TTplValueStack& Arguments, int32_t StackOffset, int32_t IndexCount,
                  const TDozDataValue& Value, const TDozDataType& DataType);
  // Sets every element to its type's default value.
  void Clear();
  // Runs the member Clear (kTplArrayClearId); other members do nothing.
  void ExecuteProcedure(const TTplProcedure& TplProcedure, TTplValueStack& Arguments) override;

  // Takes the new upper indexes from the top IndexCount entries (the first dimension's deepest,
  // at Delta -IndexCount). Bytes of elements below the smaller of the old and new count keep
  // their positions; new elements are zero. An upper index below -1 or a size beyond memory
  // raises error 81 and changes nothing.
  void Redim(TTplValueStack& Arguments, int32_t IndexCount);

 private:
  int64_t LinearIndex(TTplValueStack& Arguments, int32_t StackOffset, int32_t IndexCount) const;
  [[noreturn]] void RaiseIndexOutOfRange(int64_t Value, int64_t Low, int64_t High) const;

  const TDozDataType* FElementType;
  std::vector<int32_t> FRanks;
  std::vector<uint8_t> FMemory;
  TDozDataValue FWorkDataValue;  // refers to one element in place
};

// ---- compiled units ----

class TTplUnit {
 public:
  TTplUnit(const String& Name, const String& FilePath) : FName(Name), FFilePath(FilePath) {}
  virtual ~TTplUnit() = default;
  TTplUnit(const TTplUnit&) = delete;
  TTplUnit& operator=(const TTplUnit&) = delete;

  // The file name without directory and extension.
  const String& Name() const { return FName; }
  const String& FilePath() const { return FFilePath; }

 private:
  String FName;
  String FFilePath;
};

class TTplModule : public TTplUnit {
 public:
  using TTplUnit::TTplUnit;

  // Both append and take ownership; they return the new 0-based index.
  int32_t AddGlobalVariable(std::unique_ptr<TTplVariable> Variable);
  int32_t AddProcedure(std::unique_ptr<TTplProcedure> TplProcedure);
  // 0-based index, or -1.
  int32_t FindGlobalVariable(const String& Name) const;
  int32_t FindProcedure(const String& Name) const;
  TTplVariable* GetVariable(int32_t Index) const { return FGlobalVariables[Index]; }
  TTplProcedure* GetProcedure(int32_t Index) const { return FProcedures[Index]; }
  int32_t GlobalVariableCount() const { return FGlobalVariables.Count(); }
  int32_t ProcedureCount() const { return FProcedures.Count(); }

 private:
  TdwObjectList<TTplVariable> FGlobalVariables{true};
  TdwObjectList<TTplProcedure> FProcedures{true};
};

enum TTplBandKind : uint8_t {
  takPrologue,
  takPageHeader,
  takGroupHeader,
  takData,
  takGroupFooter,
  takPageFooter,
  takEpilogue
};

class TTplBand {
 public:
  explicit TTplBand(TTplBandKind Kind) : FAreaKind(Kind) {}
  TTplBandKind AreaKind() const { return FAreaKind; }
  // The P-code position of the band's first instruction.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t Value) { FAddress = Value; }

 private:
  TTplBandKind FAreaKind;
  int32_t FAddress = 0;
};

class TTplJob : public TTplUnit {
 public:
  using TTplUnit::TTplUnit;

  // The P-code position of the job's first instruction.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t Value) { FAddress = Value; }
  // Appends in source order; the job owns the band. Returns its index.
  int32_t AddBand(std::unique_ptr<TTplBand> Band);
  TTplBand* GetBand(int32_t Index) const { return FBands[Index]; }
  int32_t BandCount() const { return FBands.Count(); }
  // The first band of that kind, or null.
  TTplBand* GetFirstBand(TTplBandKind Kind) const;

 private:
  int32_t FAddress = 0;
  TdwObjectList<TTplBand> FBands{true};
};

// ---- built-in procedures ----

// The base of the library's built-in members and dot procedures. The three operations find the
// object or class the call is for and hand the stack to it.
class TTplBuiltInProcedure : public TTplProcedure {
 public:
  using TTplProcedure::TTplProcedure;

  // Calls TplClass's ExecuteProcedure.
  virtual void ExecuteStatic(TTplContext* Context, const TTplClass& TplClass,
                             TTplValueStack& Arguments);
  // Takes the object from the entry just below the arguments (Delta -(ParameterCount + 1)),
  // calls its ExecuteProcedure, then pops one entry.
  virtual void ExecuteNonStatic(TTplContext* Context, TTplValueStack& Arguments);
  // Takes the object from Delta -2, just below the new value, calls its SetObjectProperty, then
  // pops one entry.
  virtual void ExecuteSetProperty(TTplContext* Context, TTplValueStack& Arguments);

 protected:
  // The object of the entry at Delta: error 133 when the entry is no class value, 126 when it
  // holds no object.
  static TTplObject& ObjectAt(TTplValueStack& Arguments, int32_t Delta);
};

// ---- the library ----

class TTplLibrary {
 public:
  TTplLibrary() = default;
  // Frees everything registered: the classes from the last to the first (a later class's
  // parameters may be of an earlier class), then the enumerations.
  ~TTplLibrary();
  TTplLibrary(const TTplLibrary&) = delete;
  TTplLibrary& operator=(const TTplLibrary&) = delete;

  // ---- registering (the library takes ownership)
  // Appends the class, stores its id (the new slot count) in it and returns the id.
  uint16_t AddClass(std::unique_ptr<TTplClass> TplClass);
  // Both return the new 1-based id / number.
  uint16_t AddEnumeration(std::unique_ptr<TDozEnumType> Enumeration);
  uint16_t AddDotProcedure(std::unique_ptr<TTplBuiltInProcedure> DotProcedure);
  // Frees every dot procedure and every class; enumerations stay.
  void Clear();
  // Free the entry of that English name / name. Its slot is emptied, so later ids keep their
  // numbers, unless it is the last slot, which is removed. False for a name not registered.
  bool RemoveClass(const String& EnglishName);
  bool RemoveEnumeration(const String& Name);

  // ---- finding (0 when absent; emptied slots are skipped)
  // The first class whose English (tlnEnglish in Languages) or German (tlnGerman) name is Name.
  uint16_t FindClass(const String& Name, TTplLanguages Languages) const;
  uint16_t FindEnumeration(const String& Name) const;
  // The 1-based number of the first dot procedure of that name (Languages are not consulted).
  uint16_t FindDotProcedure(const String& Name, TTplLanguages Languages) const;
  // A member of that name of a default class (base classes included); the class registered last
  // wins. False, and the outputs untouched, when no default class has one.
  bool FindStaticDefaultProcedure(const String& Name, uint16_t& ClassId, int32_t& ProcedureIdx,
                                  TTplLanguages Languages) const;

  // ---- access
  // By 1-based id; null for an id outside the slots or an emptied slot.
  TTplClass* GetClass(uint16_t ClassId) const;
  TDozEnumType* GetEnumeration(uint16_t EnumerationId) const;
  // By 0-based position (EListError outside).
  TTplClass* GetTplClass(int32_t Index) const { return FClasses[Index]; }
  TDozEnumType* GetEnumerationByIndex(int32_t Index) const { return FEnumerations[Index]; }
  TTplBuiltInProcedure* GetDotProcedure(int32_t Index) const { return FDotProcedures[Index]; }
  int32_t EnumerationCount() const { return FEnumerations.Count(); }
  int32_t DotProcedureCount() const { return FDotProcedures.Count(); }
  // The first array class whose element type is that very type instance, or null.
  TTplArrayClass* GetArrayClass(const TDozDataType* DataType) const;
  // The member ProcedureIdx of class ClassId; null when there is no such class or member.
  TTplProcedure* GetStaticProcedure(uint16_t ClassId, int32_t ProcedureIdx) const;
  // The number of class slots.
  int32_t MaxClassId() const { return FClasses.Count(); }

 private:
  // Enumerations first: freed last, after the classes whose parameters are of their types.
  TdwObjectList<TDozEnumType> FEnumerations{true};
  TdwObjectList<TTplClass> FClasses{true};
  TdwObjectList<TTplBuiltInProcedure> FDotProcedures{true};
};

// ---- the process-wide library ----
// Created by engine start-up (CreateTplLibrary) and freed at its end (FreeTplLibrary); null
// before and after.
TTplLibrary* GetTplLibrary();
void CreateTplLibrary();
void FreeTplLibrary();

}  // namespace doz
