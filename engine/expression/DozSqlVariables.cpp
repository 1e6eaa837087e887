// DozSqlVariables: named, typed values and their owning list.
#include "engine/expression/DozSqlVariables.h"

#include <atomic>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"

namespace doz {

// Keeps a typed value under a name and passes each operation on it to the data type object, which
// releases, assigns or converts it. Operations that change the value or type draw a fresh stamp,
// so cached results derived from the old value can be recognised as outdated. Transfers of a value
// need a type and raise an error without one, while clearing and setting null merely skip the
// value. The list looks variables up by name and copies them without their values.
TDozSqlVariable::TDozSqlVariable(const String& Name, const TDozDataType* DataType)
    : FName(Name), FDataType(DataType) {}

TDozSqlVariable::~TDozSqlVariable() {
  Clear();
}

std::unique_ptr<TDozSqlVariable> TDozSqlVariable::CreateCopy(const TDozSqlVariable& Source) {
  return std::make_unique<TDozSqlVariable>(Source.FName, Source.FDataType);
}

int8_t TDozSqlVariable::ColumnType() const {
  return FDataType != nullptr ? static_cast<int8_t>(FDataType->ColumnType())
                              : kUntypedVariableColumnType;
}

uint64_t TDozSqlVariable::NewStamp() {
  // The counter is shared by all variables, which keeps their stamps distinct, also across
  // threads. Relaxed order is enough because only uniqueness matters. The first stamp is 1.
  static std::atomic<uint64_t> Last{0};
  return Last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TDozSqlVariable::Clear() {
  Stamped();
  if (FDataType != nullptr) FDataType->DoneValue(FValue);
}

void TDozSqlVariable::SetDataType(const TDozDataType* DataType) {
  Clear();
  FDataType = DataType;
  Stamped();
}

void TDozSqlVariable::SetNull() {
  Stamped();
  if (FDataType != nullptr) FDataType->SetNull(FValue);
}

void TDozSqlVariable::RaiseUntyped() const {
  throw EDozEngine(144, {FName});
}

void TDozSqlVariable::SetValue(const TDozDataValue& Value, const TDozDataType& DataType) {
  // Checked before stamping, so a refused call leaves the stamp as it was.
  if (FDataType == nullptr) RaiseUntyped();
  Stamped();
  FDataType->Assign(FValue, Value, DataType);
}

void TDozSqlVariable::GetValue(TDozDataValue& Value) const {
  if (FDataType == nullptr) RaiseUntyped();
  FDataType->Assign(Value, FValue, *FDataType);
}

void TDozSqlVariable::GetValueAs(TDozDataValue& Value, const TDozDataType& DataType) const {
  if (FDataType == nullptr) RaiseUntyped();
  if (TDozDataType::IsEmpty(FValue)) {
    DataType.DoneValue(Value);
    return;
  }
  TDozDataType::Convert(FValue, Value, *FDataType, DataType, false);
}

void TDozSqlVariable::AssignValue(const TDozSqlVariable& Variable) {
  if (FDataType == nullptr) RaiseUntyped();
  // Raised on the source variable so that the error carries its name, not this one's.
  if (Variable.FDataType == nullptr) Variable.RaiseUntyped();
  Stamped();
  TDozDataType::Convert(Variable.FValue, FValue, *Variable.FDataType, *FDataType, true);
}

std::unique_ptr<TDozSqlVariableList> TDozSqlVariableList::CreateCopy(
    const TDozSqlVariableList& Source) {
  auto List = std::make_unique<TDozSqlVariableList>();
  for (const TDozSqlVariable* Variable : Source.FVariables) List->AddVariable(Variable->Clone());
  return List;
}

TDozSqlVariable& TDozSqlVariableList::AddVariable(std::unique_ptr<TDozSqlVariable> Variable) {
  // The pointer is released only after Add has returned, so if Add throws, the unique_ptr still
  // frees the variable.
  FVariables.Add(Variable.get());
  return *Variable.release();
}

TDozSqlVariable* TDozSqlVariableList::FindVariable(const String& Name) const {
  for (TDozSqlVariable* Variable : FVariables)
    if (CompareTextFolded(Variable->Name(), Name) == 0) return Variable;
  return nullptr;
}

}  // namespace doz
