// DozSqlVariables: named, typed values — the parameters of a statement, the variables a result
// set was prepared with, and what parameter and outer-reference nodes of an expression read.
// A variable owns its value and releases it through its data type; the type itself is a shared
// type object and never owned. A list owns its variables and keeps them in insertion order.
// Takes no lock; used by one thread at a time.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/foundation/DozData.h"
#include "engine/foundation/dwContainers.h"

namespace doz {

// The column type a variable without a data type reports (part of the interface: statements
// recognise an untyped parameter by it).
constexpr int8_t kUntypedVariableColumnType = -99;

class TDozSqlVariable {
 public:
  // A variable with an empty value; DataType may be null (a parameter of unknown type).
  TDozSqlVariable(const String& Name, const TDozDataType* DataType);
  // Releases the value.
  ~TDozSqlVariable();
  TDozSqlVariable(const TDozSqlVariable&) = delete;
  TDozSqlVariable& operator=(const TDozSqlVariable&) = delete;

  // ---- copies: name and type; the copy's value starts empty
  static std::unique_ptr<TDozSqlVariable> CreateCopy(const TDozSqlVariable& Source);
  std::unique_ptr<TDozSqlVariable> Clone() const { return CreateCopy(*this); }

  // ---- identity
  const String& Name() const { return FName; }
  const TDozDataType* DataType() const { return FDataType; }
  // The column-type code of the type, kUntypedVariableColumnType without one.
  int8_t ColumnType() const;
  const TDozDataValue& Value() const { return FValue; }
  // Changes at every change of the value or type, and differs between variables: a reader that
  // keeps something computed from the value knows by it whether that still holds.
  uint64_t Stamp() const { return FStamp; }

  // ---- the value
  // Releases the value through the type; nothing without a type.
  void Clear();
  // Releases the value through the old type, then takes the new one; the value stays empty.
  void SetDataType(const TDozDataType* DataType);
  // Null through the type; nothing without a type.
  void SetNull();
  // The variable's type assigns (converting) Value of DataType. Without a type: error 144.
  void SetValue(const TDozDataValue& Value, const TDozDataType& DataType);
  // The variable's value assigned into Value by the variable's type (error 144 without one).
  void GetValue(TDozDataValue& Value) const;
  // The variable's value converted to DataType, implicitly (error 44 where only an explicit
  // conversion would do). An empty variable gives an empty Value; error 144 without a type.
  void GetValueAs(TDozDataValue& Value, const TDozDataType& DataType) const;
  // The other variable's value converted into this one's type, explicitly.
  void AssignValue(const TDozSqlVariable& Variable);

 private:
  [[noreturn]] void RaiseUntyped() const;
  void Stamped() { FStamp = NewStamp(); }
  static uint64_t NewStamp();

  String FName;
  const TDozDataType* FDataType;  // shared type object, not owned; null: type unknown
  TDozDataValue FValue;
  uint64_t FStamp = NewStamp();
};

class TDozSqlVariableList {
 public:
  TDozSqlVariableList() = default;
  // A list of Clones (empty values) of every variable of Source, in order.
  static std::unique_ptr<TDozSqlVariableList> CreateCopy(const TDozSqlVariableList& Source);
  TDozSqlVariableList(const TDozSqlVariableList&) = delete;
  TDozSqlVariableList& operator=(const TDozSqlVariableList&) = delete;

  // Appends and takes ownership; a duplicate name is not refused. Returns the variable.
  TDozSqlVariable& AddVariable(std::unique_ptr<TDozSqlVariable> Variable);
  // The first variable whose name equals Name without regard to case and accents; null if none.
  TDozSqlVariable* FindVariable(const String& Name) const;
  // 0-based (EListError outside).
  TDozSqlVariable* GetVariable(int32_t Index) const { return FVariables[Index]; }
  int32_t Count() const { return FVariables.Count(); }

 private:
  TdwObjectList<TDozSqlVariable> FVariables{true};
};

}  // namespace doz
