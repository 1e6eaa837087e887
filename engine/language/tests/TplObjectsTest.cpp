// Tests of the procedural language's object model: the value stack, procedures and their
// parameters, classes as value types, arrays, units, built-in procedures, the library and the
// language layer's start-up steps.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/foundation/DozDataString.h"
#include "engine/foundation/DozServices.h"
#include "engine/language/DataFuncs.h"
#include "engine/language/LanguageStartup.h"
#include "engine/language/TplObjects.h"
#include "engine/language/tests/LanguageTestSupport.h"
#include "platform/runtime/Exceptions.h"

namespace doz {
namespace {

using languagetest::CatchEngineError;
using languagetest::TypeOf;
using languagetest::WideStringType;

// Returns the shared integer type that most tests here use for values, parameters and array
// elements; checks compare its address, so it must be the same object on each call. The tests
// build their objects by hand and drive them mainly through a TTplValueStack: arguments, indexes
// and objects are pushed, a call finds them by offset from the top, and the caller pops what is
// left. Offset -1 is the top entry and 0 the place just above it. Classes are value types too, so
// a class must outlive the stack entries, variables and arrays that point to it.
const TDozDataType& IntegerType() {
  return *TDozDataType::GetZuvudODDataType(kColumnTypeBigInt);
}

// ---- the value stack ----

TEST(TplValueStack, PopReleasesTheTopValuesAndLeavesTheThirdOnTop) {
  TTplValueStack Stack;
  Stack.PushInteger(1);
  Stack.PushInteger(2);
  const TDozDataType& Text = WideStringType();
  // Push returns the new entry's value still empty; the caller fills it through the same type it
  // pushed.
  Text.SetWideString(*Stack.Push(&Text), u"held by the stack");
  ASSERT_EQ(Stack.Height(), 3);
  // Takes off the text and the 2, so the entry pushed first becomes the top.
  Stack.Pop(2);
  EXPECT_EQ(Stack.Height(), 1);
  EXPECT_EQ(Stack.GetStackDataType(-1), &IntegerType());
  EXPECT_EQ(IntegerType().GetInteger(*Stack.GetStackDataValue(-1)), 1);
}

TEST(TplValueStack, GrowsByThirtyAndKeepsValuesInPlace) {
  TTplValueStack Stack;
  // A new stack allocates nothing; the first push brings room for 30 entries.
  EXPECT_EQ(Stack.Capacity(), 0);
  TDozDataValue* First = Stack.PushInteger(7);
  EXPECT_EQ(Stack.Capacity(), 30);
  // An entry that refers to the first one must stay valid while the stack grows.
  Stack.PushValueReference(First, &IntegerType());
  // One integer, one reference and 40 more integers make 42 entries, past the first 30, so the
  // capacity goes to 60. The first entry is then at -42 and the reference at -41.
  for (int I = 0; I < 40; ++I) Stack.PushInteger(I);
  EXPECT_EQ(Stack.Capacity(), 60);
  // The address must be the one the first push returned: growth may not move values, or references
  // to them would dangle.
  EXPECT_EQ(Stack.GetStackDataValue(-42), First);
  EXPECT_EQ(IntegerType().GetInteger(*Stack.GetStackDataValue(-41)), 7);
  // A write to the first entry shows up through the reference, so the reference holds no copy.
  IntegerType().SetInteger(*First, 8);
  EXPECT_EQ(IntegerType().GetInteger(*Stack.GetStackDataValue(-41)), 8);
}

TEST(TplValueStack, DropBelowTopKeepsTheTopEntryInPlaceAndReleasesTheOthers) {
  TTplValueStack Stack;
  Stack.PushInteger(1);
  WideStringType().SetWideString(*Stack.Push(&WideStringType()), u"released by the drop");
  Stack.PushInteger(2);
  TDozDataValue* Top = Stack.PushInteger(3);
  // Of the entries 1, text, 2, 3 this removes the two just below the top, the text and the 2, and
  // leaves 1 and 3.
  Stack.DropBelowTop(2);
  ASSERT_EQ(Stack.Height(), 2);
  // The top value keeps its address although its position changes from fourth to second, so a
  // pointer taken before the drop still works.
  EXPECT_EQ(Stack.GetStackDataValue(-1), Top);
  EXPECT_EQ(IntegerType().GetInteger(*Stack.GetStackDataValue(-1)), 3);
  EXPECT_EQ(IntegerType().GetInteger(*Stack.GetStackDataValue(-2)), 1);
  // The dropped entries are above the top again, empty.
  for (int I = 0; I < 2; ++I) EXPECT_TRUE(TDozDataType::IsEmpty(*Stack.Push(&IntegerType())));
  // A count of zero is allowed and changes nothing. With four entries at most three lie below the
  // top, so 4 is refused, as is a negative count.
  Stack.DropBelowTop(0);
  EXPECT_EQ(Stack.Height(), 4);
  EXPECT_THROW(Stack.DropBelowTop(4), EdwPreconditionFailed);
  EXPECT_THROW(Stack.DropBelowTop(-1), EdwPreconditionFailed);
}

TEST(TplValueStack, PlaceholderTakesItsTypeLater) {
  TTplValueStack Stack;
  // Reserves an entry before its type is known. Until it is replaced it reports a non-nullable
  // GUID type of level 6 and its value is empty.
  TDozDataValue* Placeholder = Stack.PushEmpty();
  const TDozDataType* Guid = Stack.GetStackDataType(-1);
  EXPECT_EQ(Guid->ColumnType(), kColumnTypeGuid);
  EXPECT_FALSE(Guid->Nullable());
  EXPECT_EQ(Guid->Level(), 6);
  EXPECT_TRUE(TDozDataType::IsEmpty(*Placeholder));
  Stack.PushInteger(3);
  // The replacement works below the top and returns the address PushEmpty gave, so the entry
  // changes type without moving.
  TDozDataValue* V = Stack.ReplaceEmptyStackItem(-2, &WideStringType());
  EXPECT_EQ(V, Placeholder);
  WideStringType().SetWideString(*V, u"late");
  EXPECT_EQ(WideStringType().GetWideString(*Stack.GetStackDataValue(-2)), u"late");
}

TEST(TplValueStack, ClearStackItemReleasesTheValueAndKeepsTheEntry) {
  TTplValueStack Stack;
  WideStringType().SetWideString(*Stack.Push(&WideStringType()), u"text");
  // Releases the text but not the entry, so the height and the offsets of the other entries stay
  // as they were.
  Stack.ClearStackItem(-1);
  EXPECT_EQ(Stack.Height(), 1);
  EXPECT_TRUE(TDozDataType::IsEmpty(*Stack.GetStackDataValue(-1)));
}

TEST(TplValueStack, ResetEmptiesTheStackWithRoomForAHundred) {
  TTplValueStack Stack;
  WideStringType().SetWideString(*Stack.Push(&WideStringType()), u"released by Reset");
  Stack.PushInteger(1);
  // Reset also releases values that are still on the stack, then leaves a capacity of 100 rather
  // than 0 or a multiple of 30.
  Stack.Reset();
  EXPECT_EQ(Stack.Height(), 0);
  EXPECT_EQ(Stack.Capacity(), 100);
}

TEST(TplValueStack, OffsetsOutsideTheStackAreRefused) {
  TTplValueStack Stack;
  Stack.PushInteger(1);
  // With one entry the sole valid offset is -1: -2 lies below the bottom and 0 above the top. Pop
  // checks its count against the height in the same way.
  EXPECT_THROW(Stack.GetStackDataValue(-2), EdwPreconditionFailed);
  EXPECT_THROW(Stack.GetStackDataType(0), EdwPreconditionFailed);
  EXPECT_THROW(Stack.Pop(2), EdwPreconditionFailed);
}

// ---- procedures ----

std::unique_ptr<TTplParameterList> Parameters(
    std::initializer_list<std::tuple<const char16_t*, const TDozDataType*, TTplPassType>> Items) {
  // The list takes raw pointers from new; the procedure then takes over the whole list through
  // SetParameters.
  auto List = std::make_unique<TTplParameterList>(true);
  for (const auto& [Name, Type, Pass] : Items) List->Add(new TTplParameter(Name, Type, Pass));
  return List;
}

TEST(TplProcedure, SignatureListsNamesTypesAndVarParameters) {
  TTplProcedure Proc(1, u"P", nullptr, {}, u"");
  Proc.SetParameters(Parameters({{u"A", &IntegerType(), tppIn},
                                 {u"B", &WideStringType(), tppInOut},
                                 {u"C", &IntegerType(), tppOut}}));
  // In-out and out parameters are both written as var, and the string's maximum length does not
  // appear.
  EXPECT_EQ(Proc.Signature(), u"A:Integer; var B:String; var C:Integer");
}

TEST(TplProcedure, ParametersAreFoundByFoldedNameAndMadeOptionalFromACount) {
  TTplProcedure Proc(1, u"P", nullptr, {}, u"");
  Proc.SetParameters(Parameters({{u"Név", &IntegerType(), tppIn},
                                 {u"Második", &IntegerType(), tppIn},
                                 {u"Harmadik", &IntegerType(), tppIn}}));
  // Folding drops accents as well as case, so NEV finds Név. Positions count from 0 and -1 means
  // not found.
  EXPECT_EQ(Proc.FindParameter(u"NEV"), 0);
  EXPECT_EQ(Proc.FindParameter(u"harmadik"), 2);
  EXPECT_EQ(Proc.FindParameter(u"x"), -1);
  // The first parameter stays mandatory; those from index 1 on become optional.
  Proc.SetMandatoryParamCount(1);
  EXPECT_FALSE(Proc.GetParameter(0)->IsOptional());
  EXPECT_TRUE(Proc.GetParameter(1)->IsOptional());
  EXPECT_TRUE(Proc.GetParameter(2)->IsOptional());
  // A null list is valid and removes the parameters, after which lookups fail and the signature is
  // empty.
  Proc.SetParameters(nullptr);
  EXPECT_EQ(Proc.ParameterCount(), 0);
  EXPECT_EQ(Proc.FindParameter(u"Név"), -1);
  EXPECT_EQ(Proc.Signature(), u"");
}

TEST(TplProcedure, InitLocalVariablesGivesDefaultsAndKeepsArrays) {
  // Declared before the procedure so that it is destroyed after it: the procedure's variable will
  // own an array object that points back to this class.
  TTplArrayClass IntArray(u"IntegerArray", &IntegerType());
  TTplProcedure Proc(1, u"P", nullptr, {}, u"");
  Proc.AddLocalVariable(std::make_unique<TTplVariable>(u"n", &IntegerType()));
  Proc.AddLocalVariable(std::make_unique<TTplVariable>(u"a", &IntArray));
  TTplVariable* N = Proc.GetLocalVariable(0);
  TTplVariable* A = Proc.GetLocalVariable(1);
  IntegerType().SetInteger(*N->DataValuePtr(), 42);
  // A plain variable goes back to its type's default, 42 becoming 0, while an array variable gets
  // an array object of its class, which the variable owns.
  Proc.InitLocalVariables();
  EXPECT_EQ(IntegerType().GetInteger(N->DataValue()), 0);
  auto* Array = static_cast<TTplArrayObject*>(IntArray.GetObject(A->DataValue()));
  ASSERT_NE(Array, nullptr);
  EXPECT_EQ(Array->MyClass(), &IntArray);
  EXPECT_EQ(A->OwnedObject(), Array);
  // A second call must find the array already there and keep it, so its address does not change
  // between calls.
  Proc.InitLocalVariables();
  EXPECT_EQ(IntArray.GetObject(A->DataValue()), Array);
  EXPECT_EQ(Proc.FindLocalVariable(u"A"), 1);
}

// ---- classes ----

std::unique_ptr<TTplProcedure> Member(const char16_t* Name, TTplProcedureAttributes Attr = {}) {
  // Id 0 serves for all members, since these tests look members up by name or position and not by
  // id.
  return std::make_unique<TTplProcedure>(0, Name, nullptr, Attr, u"");
}

TEST(TplClass, MembersCountTheBaseClassFirst) {
  TTplClass Base(u"Base", u"Basis", nullptr, false);
  for (const char16_t* Name : {u"M0", u"M1", u"M2", u"M3", u"M4"}) Base.AddProcedure(Member(Name));
  TTplClass Derived(u"Derived", u"Abgeleitet", &Base, false);
  // The base holds positions 0 to 4, so Own gets 5 and the derived M2 gets 6, seven members in
  // total.
  Derived.AddProcedure(Member(u"Own"));
  Derived.AddProcedure(Member(u"M2"));  // hidden by the base's M2
  EXPECT_EQ(Derived.MemberCount(), 7);
  EXPECT_EQ(Derived.FindMember(u"own"), 5);
  EXPECT_EQ(Derived.GetMember(5)->Name(), u"Own");
  // The search goes through the base first, so the name M2 gives position 2 and the derived M2 is
  // reached by its position alone.
  EXPECT_EQ(Derived.FindMember(u"M2"), 2);
  EXPECT_EQ(Derived.GetProcedure(2), Base.GetMember(2));
  EXPECT_EQ(Derived.FindMember(u"none"), -1);
  EXPECT_THROW(Derived.GetMember(7), EListError);
}

TEST(TplClass, IsAValueTypeOfCode99ThatIsItsOwnTwin) {
  TTplClass Class(u"Thing", u"Ding", nullptr, false);
  EXPECT_EQ(Class.ColumnType(), 99);
  EXPECT_EQ(Class.Family(), TDozTypeFamily::Object);
  EXPECT_FALSE(Class.HasNullByte());
  // An object value is just a pointer. There is no null byte, because a nil pointer already says
  // null.
  EXPECT_EQ(Class.DataSize(), static_cast<int16_t>(sizeof(void*)));
  EXPECT_EQ(Class.SqlName(), u"Thing");
  EXPECT_EQ(Class.TplName(), u"Thing");
  // Asking for a non-nullable or other-level variant returns the class itself, so pointer
  // comparison of class types stays valid.
  EXPECT_EQ(Class.GetNullableType(false), &Class);
  EXPECT_EQ(Class.GetLevelType(3), &Class);
}

TEST(TplClass, ValuesReferToObjectsWithoutOwningThem) {
  TTplClass Class(u"Thing", u"Ding", nullptr, false);
  // The caller owns the new object; the values below merely point to it.
  std::unique_ptr<TTplObject> Object = Class.CreateObject();
  EXPECT_EQ(Object->MyClass(), &Class);

  TDozDataValue Value;
  EXPECT_TRUE(Class.IsNull(Value));
  Class.SetObject(Value, Object.get());
  EXPECT_EQ(Value.ColumnType, 99);
  EXPECT_TRUE(Class.IsValueOfType(Value));
  EXPECT_EQ(Class.GetObject(Value), Object.get());

  // A reference refers to the object slot of another value: writes go through to it.
  TDozDataValue Reference;
  Class.SetReference(Reference, Value, Class);
  // 0x8063 is the class code 99 (0x63) with the high bit 0x8000 set. That bit marks a reference,
  // and IsValueOfType therefore says no to it.
  EXPECT_EQ(Reference.ColumnType, 0x8063);
  EXPECT_FALSE(Class.IsValueOfType(Reference));
  EXPECT_EQ(Class.GetObject(Reference), Object.get());
  // Setting the reference to null clears the slot it refers to, so Value becomes null while the
  // object lives on.
  Class.SetNull(Reference);
  EXPECT_TRUE(Class.IsNull(Value));

  TDozDataValue Copy;
  Class.SetObject(Value, Object.get());
  Class.CopyTo(Value, Copy);
  EXPECT_EQ(Class.GetObject(Copy), Object.get());
  // Releasing the copy empties that value without freeing the object, which the unique_ptr still
  // owns.
  Class.DoneValue(Copy);
  EXPECT_TRUE(TDozDataType::IsEmpty(Copy));
  EXPECT_EQ(Object->MyClass(), &Class);  // still alive: the value never owned it
}

TEST(TplClass, ObjectsPushedOnTheStackAreValuesOfTheirClass) {
  TTplClass Class(u"Thing", u"Ding", nullptr, false);
  std::unique_ptr<TTplObject> Object = Class.CreateObject();
  TTplValueStack Stack;
  Stack.PushObject(Object.get());
  // PushObject needs no type argument: the entry's type is the object's own class.
  EXPECT_EQ(Stack.GetStackDataType(-1), &Class);
  EXPECT_EQ(Class.GetObject(*Stack.GetStackDataValue(-1)), Object.get());
  Stack.Pop(1);
  EXPECT_EQ(Object->MyClass(), &Class);
}

// ---- arrays ----

class TplArray : public ::testing::Test {
 protected:
  TplArray() : FClass(u"IntegerArray", &IntegerType()) {}

  // CreateObject returns the base type TTplObject, so ownership is released and wrapped again
  // after the cast. The cast holds because FClass is an array class.
  std::unique_ptr<TTplArrayObject> NewArray() {
    return std::unique_ptr<TTplArrayObject>(
        static_cast<TTplArrayObject*>(FClass.CreateObject().release()));
  }
  // Pushes the indexes (first dimension deepest) and returns the stack offset just above them.
  int32_t PushIndexes(std::initializer_list<int64_t> Indexes) {
    for (int64_t I : Indexes) FStack.PushInteger(I);
    return 0;
  }
  // Takes upper bounds, not counts: each dimension runs from 0 to its bound inclusive, so {2, 3}
  // means 3 times 4 elements.
  void Redim(TTplArrayObject& Array, std::initializer_list<int64_t> Uppers) {
    PushIndexes(Uppers);
    Array.Redim(FStack, static_cast<int32_t>(Uppers.size()));
    FStack.Pop(static_cast<int32_t>(Uppers.size()));
  }
  // The returned pointer leads into the array's own memory, so it stays usable after the indexes
  // are popped, until the array is resized or freed.
  uint8_t* ElementPtr(TTplArrayObject& Array, std::initializer_list<int64_t> Indexes) {
    const int32_t Offset = PushIndexes(Indexes);
    uint8_t* P = Array.GetElementPtr(FStack, Offset, static_cast<int32_t>(Indexes.size()));
    FStack.Pop(static_cast<int32_t>(Indexes.size()));
    return P;
  }
  // The value travels outside the stack, in a typed value released at the end of the scope; just
  // the indexes are pushed and popped.
  void Set(TTplArrayObject& Array, std::initializer_list<int64_t> Indexes, int64_t N) {
    languagetest::TTypedValue V(IntegerType());
    IntegerType().SetInteger(V.V, N);
    PushIndexes(Indexes);
    Array.SetElement(FStack, 0, static_cast<int32_t>(Indexes.size()), V.V, IntegerType());
    FStack.Pop(static_cast<int32_t>(Indexes.size()));
  }
  // Returns -999 for a null element, so tests must not store that number as a real value.
  int64_t Get(TTplArrayObject& Array, std::initializer_list<int64_t> Indexes) {
    languagetest::TTypedValue V(IntegerType());
    PushIndexes(Indexes);
    Array.GetElement(FStack, 0, static_cast<int32_t>(Indexes.size()), V.V);
    FStack.Pop(static_cast<int32_t>(Indexes.size()));
    return IntegerType().IsNull(V.V) ? -999 : IntegerType().GetInteger(V.V);
  }

  // Declared before the stack, so it is destroyed after it. Both outlive the locals of a test
  // body, so entries typed by a local class must be popped before the test ends.
  TTplArrayClass FClass;
  TTplValueStack FStack;
};

TEST_F(TplArray, NewArrayHasOneEmptyDimensionAndRefusesEveryAccess) {
  auto Array = NewArray();
  EXPECT_EQ(Array->Dimension(), 1);
  EXPECT_EQ(Array->ElementCount(), 0);
  EDozEngine E = CatchEngineError([&] { ElementPtr(*Array, {0}); });
  EXPECT_EQ(E.Code(), 81);
  // An empty dimension has upper bound -1, which makes the reported range 0 to -1 and leaves no
  // valid index.
  EXPECT_EQ(E.Message(), u"Value 0 of type IntegerArray exceeds the allowed range from 0 to -1");
}

TEST_F(TplArray, RedimLaysElementsOutRowMajor) {
  auto Array = NewArray();
  Redim(*Array, {2, 3});
  EXPECT_EQ(Array->Dimension(), 2);
  EXPECT_EQ(Array->ElementCount(), 12);
  const int64_t Size = IntegerType().DataSize();
  uint8_t* Base = ElementPtr(*Array, {0, 0});
  // The last index runs fastest: a step in the first passes a full row of 4 elements, a step in
  // the second one element. The element at {I, J} is number I * 4 + J.
  EXPECT_EQ(ElementPtr(*Array, {1, 0}) - Base, 4 * Size);
  EXPECT_EQ(ElementPtr(*Array, {0, 3}) - Base, 3 * Size);
  std::set<uint8_t*> Seen;
  for (int64_t I = 0; I <= 2; ++I)
    for (int64_t J = 0; J <= 3; ++J) Seen.insert(ElementPtr(*Array, {I, J}));
  // Twelve different addresses for twelve index pairs show that no two elements share memory.
  EXPECT_EQ(Seen.size(), 12u);
  EXPECT_EQ(CatchEngineError([&] { ElementPtr(*Array, {2, 4}); }).Code(), 81);
  EXPECT_EQ(CatchEngineError([&] { ElementPtr(*Array, {-1, 0}); }).Code(), 81);
}

TEST_F(TplArray, ElementsAreWrittenAndReadInPlace) {
  auto Array = NewArray();
  Redim(*Array, {2, 3});
  // Element {1, 2} is number 1 * 4 + 2 = 6 and {2, 3} is number 11, the last of the twelve.
  Set(*Array, {1, 2}, 12);
  Set(*Array, {2, 3}, 23);
  EXPECT_EQ(Get(*Array, {1, 2}), 12);
  EXPECT_EQ(Get(*Array, {2, 3}), 23);
  EXPECT_EQ(Get(*Array, {0, 0}), -999);  // new elements are zero bytes: null
}

TEST_F(TplArray, ShrinkingDropsAndGrowingZeroFillsKeepingBytesInPlace) {
  auto Array = NewArray();
  Redim(*Array, {9});
  for (int64_t I = 0; I <= 9; ++I) Set(*Array, {I}, 100 + I);
  // Keeps elements 0 to 4 with the values 100 to 104 and drops 105 to 109.
  Redim(*Array, {4});
  EXPECT_EQ(Array->ElementCount(), 5);
  EXPECT_EQ(CatchEngineError([&] { Get(*Array, {5}); }).Code(), 81);
  Redim(*Array, {1, 6});  // 14 elements: the first five bytes-wise unchanged
  EXPECT_EQ(Array->ElementCount(), 14);
  // The new rows have 7 elements, so {0, 4} is still number 4 and keeps 104. Resizing preserves
  // the linear position, not the index pair.
  EXPECT_EQ(Get(*Array, {0, 4}), 104);
  EXPECT_EQ(Get(*Array, {0, 0}), 100);
  // Element 5 held 105 before the shrink. It must come back as null, so growing has to clear the
  // bytes and not expose old contents.
  EXPECT_EQ(Get(*Array, {0, 5}), -999);
  EXPECT_EQ(Get(*Array, {1, 6}), -999);
}

TEST_F(TplArray, AnIndexCountOtherThanTheDimensionIsRefusedBeforeReadingTheStack) {
  auto Array = NewArray();
  Redim(*Array, {2, 3});
  // Only one index on the stack: reading two would take a stack entry that is no index.
  EDozEngine E = CatchEngineError([&] { ElementPtr(*Array, {1}); });
  EXPECT_EQ(E.Code(), 81);
  // Here the message reports counts, not an index: 1 is the number of indexes given, and 2 to 2 is
  // the one number the two-dimensional array accepts.
  EXPECT_EQ(E.Message(), u"Value 1 of type IntegerArray exceeds the allowed range from 2 to 2");
  EXPECT_EQ(CatchEngineError([&] { ElementPtr(*Array, {0, 0, 0}); }).Code(), 81);
}

TEST_F(TplArray, RedimRefusesNegativeExtentsAndHugeSizesAndKeepsTheArray) {
  auto Array = NewArray();
  Redim(*Array, {3});
  EXPECT_EQ(CatchEngineError([&] { Redim(*Array, {-2}); }).Code(), 81);
  // 100001 times 100001 is about 10^10 elements, more than a 32-bit count can hold. The size is
  // refused before the array changes, so the four elements from the first Redim remain.
  EXPECT_EQ(CatchEngineError([&] { Redim(*Array, {100000, 100000}); }).Code(), 81);
  EXPECT_EQ(Array->ElementCount(), 4);
  // An upper bound of -1 is the smallest allowed and gives an empty dimension, as in a new array.
  Redim(*Array, {-1});
  EXPECT_EQ(Array->ElementCount(), 0);
}

TEST_F(TplArray, StringElementsKeepTheirTextInTheArray) {
  // The maximum length of 20 gives the element a fixed size, which lets the array hold the text in
  // its own memory.
  TTplArrayClass TextArray(u"StringArray", &WideStringType(20));
  auto Array = std::unique_ptr<TTplArrayObject>(
      static_cast<TTplArrayObject*>(TextArray.CreateObject().release()));
  Redim(*Array, {1});
  languagetest::TTypedValue In(WideStringType(20));
  WideStringType(20).SetWideString(In.V, u"árvíztűrő");
  FStack.PushInteger(1);
  Array->SetElement(FStack, 0, 1, In.V, WideStringType(20));
  // Reads into a second value, so the text must come from the array and not from the input.
  languagetest::TTypedValue Out(WideStringType(20));
  Array->GetElement(FStack, 0, 1, Out.V);
  FStack.Pop(1);
  EXPECT_EQ(WideStringType(20).GetWideString(Out.V), u"árvíztűrő");
}

TEST(TplArrayClass, ElementsNeedAFixedInPlaceSize) {
  // A maximum length of 0 means unbounded here, so the type has no fixed in-place size and the
  // array class refuses it.
  const TDozDataType* Unbounded =
      TDozDataType::GetStringType(kColumnTypeWideString, true, 0, String(), 6);
  EXPECT_THROW(TTplArrayClass(u"TextArray", Unbounded), EdwPreconditionFailed);
  EXPECT_THROW(TTplArrayClass(u"NoArray", nullptr), EdwPreconditionFailed);
}

TEST_F(TplArray, ClearSetsEveryElementToItsDefault) {
  TTplArrayClass TextArray(u"__StringArray", &WideStringType(20));
  auto Array = std::unique_ptr<TTplArrayObject>(
      static_cast<TTplArrayObject*>(TextArray.CreateObject().release()));
  // Two elements: 0 stays null and 1 gets a text, so Clear is checked on both kinds.
  Redim(*Array, {1});
  languagetest::TTypedValue In(WideStringType(20));
  WideStringType(20).SetWideString(In.V, u"old");
  FStack.PushInteger(1);
  Array->SetElement(FStack, 0, 1, In.V, WideStringType(20));
  FStack.Pop(1);
  // The system library's member Clear reaches the array through a non-static call.
  TTplBuiltInProcedure ClearMember(kTplArrayClearId, u"Clear", nullptr, {}, u"");
  FStack.PushObject(Array.get());
  // The call finds the array on top, as Clear has no parameters, and takes it off the stack, which
  // leaves the height at 0.
  ClearMember.ExecuteNonStatic(nullptr, FStack);
  EXPECT_EQ(FStack.Height(), 0);
  for (int64_t I : {0, 1}) {
    languagetest::TTypedValue Out(WideStringType(20));
    FStack.PushInteger(I);
    Array->GetElement(FStack, 0, 1, Out.V);
    FStack.Pop(1);
    // The default is an empty text, not null. Element 0 was null before, so Clear must write a
    // value and not just zero the bytes.
    EXPECT_FALSE(WideStringType(20).IsNull(Out.V));
    EXPECT_EQ(WideStringType(20).GetWideString(Out.V), u"");
  }
}

TEST_F(TplArray, ObjectElementsAreSlotsHoldingReferences) {
  TTplClass Thing(u"Thing", u"Ding", nullptr, false);
  std::unique_ptr<TTplObject> A = Thing.CreateObject();
  TTplArrayClass ThingArray(u"ThingArray", &Thing);
  auto Array = std::unique_ptr<TTplArrayObject>(
      static_cast<TTplArrayObject*>(ThingArray.CreateObject().release()));
  Redim(*Array, {2});
  TDozDataValue In;
  Thing.SetObject(In, A.get());
  // This index stays on the stack for the next calls, which all address element 1.
  FStack.PushInteger(1);
  Array->SetElement(FStack, 0, 1, In, Thing);
  TDozDataValue Out;
  Array->GetElement(FStack, 0, 1, Out);
  EXPECT_EQ(Thing.GetObject(Out), A.get());
  // The element itself is a slot that a reference on the stack can write through.
  FStack.PushValueReference(&Thing, Array->GetElementPtr(FStack, 0, 1));
  EXPECT_EQ(Thing.GetObject(*FStack.GetStackDataValue(-1)), A.get());
  // The write goes through the reference into the array's slot, so the later read of element 1
  // gives null. The object itself stays with its unique_ptr.
  Thing.SetObject(*FStack.GetStackDataValue(-1), nullptr);
  // The reference must go first, so that the index is again the entry just below offset 0 for
  // GetElement.
  FStack.Pop(1);
  Array->GetElement(FStack, 0, 1, Out);
  EXPECT_TRUE(Thing.IsNull(Out));
  FStack.Pop(1);
}

// ---- units ----

TEST(TplUnits, ModulesFindTheirVariablesAndProceduresByFoldedName) {
  TTplModule Module(u"Main", u"/src/Main.tpl");
  Module.AddGlobalVariable(std::make_unique<TTplVariable>(u"Zähler", &IntegerType()));
  Module.AddProcedure(Member(u"Start"));
  Module.AddProcedure(Member(u"Stop"));
  // Module lookups fold accents and case like parameter lookups and also return positions from 0,
  // or -1.
  EXPECT_EQ(Module.FindGlobalVariable(u"ZAHLER"), 0);
  EXPECT_EQ(Module.FindProcedure(u"stop"), 1);
  EXPECT_EQ(Module.FindProcedure(u"Pause"), -1);
  EXPECT_EQ(Module.ProcedureCount(), 2);
  EXPECT_EQ(Module.FilePath(), u"/src/Main.tpl");
}

TEST(TplUnits, JobsFindTheirFirstBandOfAKind) {
  TTplJob Job(u"List", u"List.job");
  Job.AddBand(std::make_unique<TTplBand>(takPageHeader));
  Job.AddBand(std::make_unique<TTplBand>(takData));
  Job.AddBand(std::make_unique<TTplBand>(takData));
  // Two data bands are present, at positions 1 and 2; the earlier one is returned. A kind without
  // a band gives nullptr.
  EXPECT_EQ(Job.GetFirstBand(takData), Job.GetBand(1));
  EXPECT_EQ(Job.GetFirstBand(takEpilogue), nullptr);
}

// ---- built-in procedures ----

// An object that records the calls it receives and the stack height it saw.
class TRecordingObject : public TTplObject {
 public:
  using TTplObject::TTplObject;
  // The height is taken during the call, because the caller of this method changes the stack
  // afterwards.
  void ExecuteProcedure(const TTplProcedure& P, TTplValueStack& Arguments) override {
    Calls.push_back(u"Execute " + P.Name());
    Heights.push_back(Arguments.Height());
  }
  void SetObjectProperty(const TTplProcedure& P, TTplValueStack& Arguments) override {
    Calls.push_back(u"Set " + P.Name());
    Heights.push_back(Arguments.Height());
  }
  std::vector<String> Calls;
  std::vector<int32_t> Heights;
};

class TRecordingClass : public TTplClass {
 public:
  using TTplClass::TTplClass;
  void ExecuteProcedure(const TTplProcedure& P, TTplValueStack&) const override {
    Calls.push_back(P.Name());
  }
  // Mutable because ExecuteProcedure is const on a class, yet the call has to be recorded.
  mutable std::vector<String> Calls;
};

TEST(TplBuiltInProcedure, NonStaticCallsFindTheObjectBelowTheArguments) {
  TRecordingClass Class(u"Thing", u"Ding", nullptr, false);
  TRecordingObject Object(&Class);
  TTplBuiltInProcedure Proc(1, u"Move", nullptr, {}, u"");
  // The parameter count locates the object: with two arguments on top, it is the third entry down,
  // at -3.
  Proc.SetParameters(Parameters({{u"X", &IntegerType(), tppIn}, {u"Y", &IntegerType(), tppIn}}));
  TTplValueStack Stack;
  Stack.PushObject(&Object);
  Stack.PushInteger(1);
  Stack.PushInteger(2);
  Proc.ExecuteNonStatic(nullptr, Stack);
  ASSERT_EQ(Object.Calls, std::vector<String>{u"Execute Move"});
  // The object sees all three entries, and after the call two are left: the call takes one off,
  // and the arguments remain for the caller to pop.
  EXPECT_EQ(Object.Heights[0], 3);
  EXPECT_EQ(Stack.Height(), 2);

  TTplBuiltInProcedure Setter(2, u"Name", nullptr, TplAttributes({cmaProperty}), u"");
  Stack.Pop(2);
  Stack.PushObject(&Object);
  WideStringType().SetWideString(*Stack.Push(&WideStringType()), u"new");
  // A property set expects the new value on top and the object just below it. It reaches
  // SetObjectProperty instead of ExecuteProcedure and leaves one entry.
  Setter.ExecuteSetProperty(nullptr, Stack);
  EXPECT_EQ(Object.Calls.back(), u"Set Name");
  EXPECT_EQ(Stack.Height(), 1);

  // A static call needs no object on the stack: it goes to the class passed in, so the recording
  // class and not the object logs it.
  Setter.ExecuteStatic(nullptr, Class, Stack);
  EXPECT_EQ(Class.Calls, std::vector<String>{u"Name"});
}

TEST(TplBuiltInProcedure, ANilOrNonObjectEntryIsAnEngineError) {
  TTplClass Class(u"Thing", u"Ding", nullptr, false);
  TTplBuiltInProcedure Proc(1, u"Run", nullptr, {}, u"");
  TTplValueStack Stack;
  // The procedure has no parameters, so the top entry is taken as the object. A class value
  // holding nil gives code 126, while an entry of another type, the integer below, gives 133.
  Stack.Push(&Class);  // a value of the class without an object
  EXPECT_EQ(CatchEngineError([&] { Proc.ExecuteNonStatic(nullptr, Stack); }).Code(), 126);
  Stack.PushInteger(5);
  EXPECT_EQ(CatchEngineError([&] { Proc.ExecuteNonStatic(nullptr, Stack); }).Code(), 133);
}

// ---- the library ----

std::unique_ptr<TTplClass> NewClass(const char16_t* English, const char16_t* German,
                                    bool IsDefault = false) {
  // The new class has no base; the library takes ownership when it is added.
  return std::make_unique<TTplClass>(English, German, nullptr, IsDefault);
}

TEST(TplLibrary, ClassIdsAreOneBasedAndSurviveRemovalInTheMiddle) {
  TTplLibrary Library;
  EXPECT_EQ(Library.AddClass(NewClass(u"Database", u"Datenbank")), 1);
  EXPECT_EQ(Library.AddClass(NewClass(u"Cursor", u"Kursor")), 2);
  EXPECT_EQ(Library.AddClass(NewClass(u"File", u"Datei")), 3);
  EXPECT_EQ(Library.GetClass(3)->Id(), 3);
  // The language set selects which names are compared: kursor matches the German name, while the
  // same word among English names gives 0, the id for not found.
  EXPECT_EQ(Library.FindClass(u"kursor", TplLanguages({tlnGerman})), 2);
  EXPECT_EQ(Library.FindClass(u"Kursor", TplLanguages({tlnEnglish})), 0);

  // Removing a middle class leaves an empty slot, so the class File keeps id 3 and ids held
  // elsewhere stay valid.
  EXPECT_TRUE(Library.RemoveClass(u"cursor"));
  EXPECT_EQ(Library.MaxClassId(), 3);
  EXPECT_EQ(Library.GetClass(2), nullptr);
  EXPECT_EQ(Library.FindClass(u"Cursor", TplLanguages({tlnEnglish, tlnGerman})), 0);
  EXPECT_EQ(Library.FindClass(u"Datei", TplLanguages({tlnGerman})), 3);
  EXPECT_EQ(Library.GetClass(3)->EnglishName(), u"File");

  EXPECT_TRUE(Library.RemoveClass(u"File"));  // the last slot goes
  // Removing the last class shortens the list, and the highest id drops to 2 even though slot 2 is
  // empty.
  EXPECT_EQ(Library.MaxClassId(), 2);
  EXPECT_FALSE(Library.RemoveClass(u"File"));
  // Ids outside the list, 0 included, give nullptr and raise no error.
  EXPECT_EQ(Library.GetClass(0), nullptr);
  EXPECT_EQ(Library.GetClass(9), nullptr);
}

TEST(TplLibrary, TheDefaultClassRegisteredLastWinsAStaticCall) {
  TTplLibrary Library;
  auto First = NewClass(u"System", u"System", true);
  First->AddProcedure(Member(u"Beep"));
  First->AddProcedure(Member(u"Print", TplAttributes({cmaStatic})));
  auto Plain = NewClass(u"Plain", u"Einfach", false);
  Plain->AddProcedure(Member(u"Print", TplAttributes({cmaStatic})));
  auto Second = NewClass(u"Printer", u"Drucker", true);
  Second->AddProcedure(Member(u"Print", TplAttributes({cmaStatic})));
  Library.AddClass(std::move(First));
  Library.AddClass(std::move(Second));
  // Registered last and with a static Print of its own, but not a default class, so the search
  // must pass over it.
  Library.AddClass(std::move(Plain));

  uint16_t ClassId = 77;
  int32_t ProcedureIdx = 77;
  ASSERT_TRUE(Library.FindStaticDefaultProcedure(u"print", ClassId, ProcedureIdx, {}));
  // System and Printer both offer Print; Printer has the higher id of the two default classes and
  // wins. The class id counts from 1, the procedure index from 0.
  EXPECT_EQ(ClassId, 2);
  EXPECT_EQ(ProcedureIdx, 0);
  ASSERT_TRUE(Library.FindStaticDefaultProcedure(u"Beep", ClassId, ProcedureIdx, {}));
  EXPECT_EQ(ClassId, 1);
  EXPECT_EQ(Library.GetStaticProcedure(1, 1)->Name(), u"Print");

  // The marker 77 shows that a failed search leaves both output variables untouched.
  ClassId = 77;
  ProcedureIdx = 77;
  EXPECT_FALSE(Library.FindStaticDefaultProcedure(u"Nothing", ClassId, ProcedureIdx, {}));
  EXPECT_EQ(ClassId, 77);
  EXPECT_EQ(ProcedureIdx, 77);
  // System has two procedures, so index 2 is past its end, and there is no class 4. Both give
  // nullptr.
  EXPECT_EQ(Library.GetStaticProcedure(1, 2), nullptr);
  EXPECT_EQ(Library.GetStaticProcedure(4, 0), nullptr);
}

TEST(TplLibrary, ArrayClassesAreFoundByTheirVeryElementType) {
  TTplLibrary Library;
  Library.AddClass(std::make_unique<TTplArrayClass>(u"IntegerArray", &IntegerType()));
  Library.AddClass(std::make_unique<TTplArrayClass>(u"StringArray", &WideStringType(16382)));
  EXPECT_EQ(Library.GetArrayClass(&IntegerType())->EnglishName(), u"IntegerArray");
  EXPECT_EQ(Library.GetArrayClass(&WideStringType(16382))->GermanName(), u"StringArray");
  // The match is on the type object itself: a string of length 20 is a different type from one of
  // length 16382, so no array class is found.
  EXPECT_EQ(Library.GetArrayClass(&WideStringType(20)), nullptr);
}

TEST(TplLibrary, ClearKeepsEnumerationsAndDotProceduresAreNumberedFromOne) {
  TTplLibrary Library;
  TDozEnumItems Items{{u"Left", 1}, {u"Right", 2}};
  // Enumeration ids also count from 1, and 0 means not found.
  EXPECT_EQ(Library.AddEnumeration(std::make_unique<TDozEnumType>(u"Side", false, false, Items, 6)),
            1);
  EXPECT_EQ(Library.AddEnumeration(std::make_unique<TDozEnumType>(u"Edge", false, false, Items, 6)),
            2);
  EXPECT_EQ(Library.AddDotProcedure(std::make_unique<TTplBuiltInProcedure>(
                1, u"Write", nullptr, TTplProcedureAttributes{}, u"")),
            1);
  Library.AddClass(NewClass(u"File", u"Datei"));
  EXPECT_EQ(Library.FindEnumeration(u"EDGE"), 2);
  EXPECT_EQ(Library.FindDotProcedure(u"write", {}), 1);
  EXPECT_EQ(Library.FindDotProcedure(u"Read", {}), 0);

  // As with classes, a removed enumeration leaves its slot empty, so Edge keeps id 2.
  EXPECT_TRUE(Library.RemoveEnumeration(u"Side"));
  EXPECT_EQ(Library.GetEnumeration(1), nullptr);
  EXPECT_EQ(Library.FindEnumeration(u"Edge"), 2);

  // Classes and dot procedures go, but enumerations stay under their ids: Edge is still number 2
  // afterwards.
  Library.Clear();
  EXPECT_EQ(Library.MaxClassId(), 0);
  EXPECT_EQ(Library.DotProcedureCount(), 0);
  EXPECT_EQ(Library.GetEnumeration(2)->Name(), u"Edge");
}

// ---- start-up ----

TEST(LanguageStartup, StepsCreateAndFreeTheLibraryAndTheRegistry) {
  RegisterLanguageStartupSteps();
  // The library must not exist yet, or the check after the step would pass without the step having
  // created it.
  ASSERT_EQ(GetTplLibrary(), nullptr);
  ASSERT_TRUE(RunUpperStartupStep(TDozUpperStartupStep::DataFuncs));
  ASSERT_TRUE(RunUpperStartupStep(TDozUpperStartupStep::TplLibrary));
  EXPECT_NE(GetTplLibrary(), nullptr);
  // The exact number of registered data functions; adding or removing one means changing this
  // count.
  EXPECT_EQ(DataFuncCount(), 28);
  // Shutdown runs in the reverse order of start-up, the library first and then the data functions.
  EXPECT_TRUE(RunUpperShutdownStep(TDozUpperStartupStep::TplLibrary));
  EXPECT_TRUE(RunUpperShutdownStep(TDozUpperStartupStep::DataFuncs));
  EXPECT_EQ(GetTplLibrary(), nullptr);
  EXPECT_EQ(DataFuncCount(), 0);
  // Takes the steps out of the shared registry again, so that tests running later in the same
  // process do not find them registered.
  UnregisterUpperStartupStep(TDozUpperStartupStep::DataFuncs);
  UnregisterUpperStartupStep(TDozUpperStartupStep::TplLibrary);
}

}  // namespace
}  // namespace doz
