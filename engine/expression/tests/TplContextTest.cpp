// SQL variables, the runtime context's object table and the name environment over a library
// and a catalog.
#include <gtest/gtest.h>

#include "engine/expression/TplContext.h"
#include "engine/expression/tests/ExpressionTableSupport.h"
#include "engine/expression/tests/ExpressionTestSupport.h"

namespace doz {
namespace {

using namespace expressiontest;

// Relies on GetStringType giving the same object for the same arguments: the list test compares a
// variable's type with the address of this result.
const TDozDataType& WideType() {
  return *TDozDataType::GetStringType(kColumnTypeWideString, true, 50, String(), 6);
}

// Without a type there is nothing to interpret a value with: SetNull and Clear leave it empty, and
// reading it as another type raises 144, not the 44 of a refused conversion.
TEST(SqlVariable, UntypedReportsMinus99AndIgnoresNullAndClear) {
  TDozSqlVariable V(u"P", nullptr);
  EXPECT_EQ(V.ColumnType(), -99);
  V.SetNull();
  V.Clear();
  EXPECT_TRUE(TDozDataType::IsEmpty(V.Value()));
  TDozDataValue Out;
  EXPECT_EQ(CatchEngineError([&] { V.GetValueAs(Out, WideType()); }).Code(), 144);
}

TEST(SqlVariable, SetDataTypeReleasesTheString) {
  TDozSqlVariable V(u"Name", &WideType());
  TDozDataValue S;
  WideType().SetWideString(S, u"a long enough text");
  V.SetValue(S, WideType());
  // The source is released before the variable is read, which shows that SetValue gave the
  // variable its own hold on the text.
  WideType().DoneValue(S);
  EXPECT_EQ(WideType().GetWideString(V.Value()), u"a long enough text");
  // A change of type has to drop the old value, as the string would otherwise be read as an
  // integer.
  V.SetDataType(TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  EXPECT_TRUE(TDozDataType::IsEmpty(V.Value()));
  EXPECT_EQ(V.ColumnType(), kColumnTypeInteger);
}

TEST(SqlVariable, ImplicitGetValueAsAndExplicitAssignValue) {
  const TDozDataType& Integer = *TDozDataType::GetDataType(kColumnTypeInteger, true, 6);
  const TDozDataType& Float = *TDozDataType::GetDataType(kColumnTypeFloat, true, 6);
  TDozSqlVariable I(u"I", &Integer);
  TDozDataValue N;
  Integer.SetInteger(N, 7);
  I.SetValue(N, Integer);
  // Integer to float needs no explicit request, so GetValueAs may do it: 7 becomes 7.0.
  TResult AsFloat;
  I.GetValueAs(AsFloat.V, Float);
  EXPECT_EQ(Float.GetDouble(AsFloat.V), 7);
  // A text becomes an integer only explicitly: GetValueAs refuses, AssignValue converts.
  TDozSqlVariable S(u"S", &WideType());
  TDozDataValue Text;
  WideType().SetWideString(Text, u"12");
  S.SetValue(Text, WideType());
  WideType().DoneValue(Text);
  // Pins down the rule that the next two checks rest on: the last argument asks for an explicit
  // conversion, and only then does text to integer count as possible. Should this fail, the rest
  // of the test would mean nothing.
  ASSERT_FALSE(TDozDataType::CanConvert(WideType(), Integer, false));
  ASSERT_TRUE(TDozDataType::CanConvert(WideType(), Integer, true));
  TResult AsInteger;
  EXPECT_EQ(CatchEngineError([&] { S.GetValueAs(AsInteger.V, Integer); }).Code(), 44);
  I.AssignValue(S);
  EXPECT_EQ(Integer.GetInteger(I.Value()), 12);
}

TEST(SqlVariableList, FindIgnoresCaseAndCopiesStartEmpty) {
  TDozSqlVariableList List;
  List.AddVariable(std::make_unique<TDozSqlVariable>(u"FilmTitle", &WideType()));
  List.AddVariable(std::make_unique<TDozSqlVariable>(u"Year", nullptr));
  TDozDataValue S;
  WideType().SetWideString(S, u"Casablanca");
  // The original gets a value first; otherwise the empty value in the copy would prove nothing.
  List.GetVariable(0)->SetValue(S, WideType());
  WideType().DoneValue(S);
  EXPECT_EQ(List.FindVariable(u"filmtitle"), List.GetVariable(0));
  EXPECT_EQ(List.FindVariable(u"FILMTITLE"), List.GetVariable(0));
  EXPECT_EQ(List.FindVariable(u"Month"), nullptr);
  // The copy takes over names, with their spelling, and types, but no values. A variable without a
  // type stays without one.
  auto Copy = TDozSqlVariableList::CreateCopy(List);
  ASSERT_EQ(Copy->Count(), 2);
  EXPECT_EQ(Copy->GetVariable(0)->Name(), u"FilmTitle");
  EXPECT_EQ(Copy->GetVariable(0)->DataType(), &WideType());
  EXPECT_TRUE(TDozDataType::IsEmpty(Copy->GetVariable(0)->Value()));
  EXPECT_EQ(Copy->GetVariable(1)->ColumnType(), -99);
}

// Ids start at 1 and stay bound to their object: a removal leaves a gap instead of moving later
// objects down.
TEST(TplContext, ObjectIdsSurviveRemoval) {
  TTplClass Class(u"Thing", u"Ding", nullptr, false);
  TTplContext Context(nullptr, nullptr);
  EXPECT_EQ(Context.GetObject(1), nullptr);
  EXPECT_EQ(Context.AddObject(Class.CreateObject()), 1);
  EXPECT_EQ(Context.AddObject(Class.CreateObject()), 2);
  EXPECT_EQ(Context.AddObject(Class.CreateObject()), 3);
  TTplObject* First = Context.GetObject(1);
  TTplObject* Third = Context.GetObject(3);
  EXPECT_TRUE(Context.RemoveObject(2));
  // The second removal finds the gap and answers false, so removing twice does no harm.
  EXPECT_FALSE(Context.RemoveObject(2));
  EXPECT_EQ(Context.GetObject(1), First);
  EXPECT_EQ(Context.GetObject(2), nullptr);
  EXPECT_EQ(Context.GetObject(3), Third);
  // The values just outside the table, 0 and 4, and a negative one give null instead of an error.
  for (int32_t Id : {0, -1, 4}) EXPECT_EQ(Context.GetObject(Id), nullptr) << Id;
  EXPECT_FALSE(Context.RemoveObject(0));
  // Id 2 is free but is not given out again, so an old id can never lead to a newer object.
  EXPECT_EQ(Context.AddObject(Class.CreateObject()), 4);
  Context.SetActiveObject(First);
  auto Copy = Context.Clone();
  // The clone points to the same active object although its own table is empty, so the active
  // object need not be in that table.
  EXPECT_EQ(Copy->ActiveObject(), First);
  EXPECT_EQ(Copy->GetObject(1), nullptr);  // the copy's table is its own
}

class Environment : public TableFixture {
 protected:
  void SetUp() override {
    // Has to come first: the base fixture provides the Catalog that the tests pass to the
    // environment.
    TableFixture::SetUp();
    auto Class = std::make_unique<TTplClass>(u"Tool", u"Werkzeug", nullptr, true);
    // Make is static and Use is not. Their member indexes are 0 and 1, by order of adding, not the
    // 1 and 2 passed to the constructors.
    Class->AddProcedure(std::make_unique<TTplProcedure>(1, u"Make", nullptr,
                                                        TplAttributes({cmaStatic}), u""));
    Class->AddProcedure(
        std::make_unique<TTplProcedure>(2, u"Use", nullptr, TTplProcedureAttributes(), u""));
    Library.AddClass(std::make_unique<TTplClass>(u"Object", u"Objekt", nullptr, false));
    // The library takes the class over, so the procedures are added before this and later lookups
    // go through ToolId.
    ToolId = Library.AddClass(std::move(Class));
  }
  TTplLibrary Library;
  uint16_t ToolId = 0;
};

TEST_F(Environment, ClassesAndMembers) {
  TTplDbEnvironment Env(&Library, Catalog.get());
  EXPECT_EQ(Env.FindClass(u"Tool"), ToolId);
  // The German name is unknown, answered with 0, until SetLanguages admits German.
  EXPECT_EQ(Env.FindClass(u"Werkzeug"), 0);
  Env.SetLanguages(TplLanguages({tlnEnglish, tlnGerman}));
  EXPECT_EQ(Env.FindClass(u"Werkzeug"), ToolId);
  // Starts at a value no lookup gives, so each check shows that the call really wrote the index.
  int32_t Index = 99;
  EXPECT_FALSE(Env.FindMember(ToolId, u"Make", Index));
  EXPECT_EQ(Index, 0);  // a static member answers false but reports its index
  EXPECT_TRUE(Env.FindMember(ToolId, u"Use", Index));
  EXPECT_EQ(Index, 1);
  EXPECT_FALSE(Env.FindMember(ToolId, u"None", Index));
  EXPECT_EQ(Index, -1);
  // The reverse of FindMember: here the static member is found and the ordinary one gives -1.
  EXPECT_EQ(Env.FindStaticProcedure(ToolId, u"Make"), 0);
  EXPECT_EQ(Env.FindStaticProcedure(ToolId, u"Use"), -1);
  EXPECT_NE(Env.GetStaticProcedure(ToolId, 0), nullptr);
  // Neither id is Tool's, and 2500 lies far beyond the two classes added; both must give null
  // instead of reaching outside the library.
  EXPECT_EQ(Env.GetStaticProcedure(1, 0), nullptr);
  EXPECT_EQ(Env.GetStaticProcedure(2500, 0), nullptr);
  uint16_t ClassId = 0;
  // No class is passed in: the search goes by the procedure name alone and reports the class that
  // has it.
  EXPECT_TRUE(Env.FindStaticDefaultProcedure(u"Make", ClassId, Index));
  EXPECT_EQ(ClassId, ToolId);
}

TEST_F(Environment, TablesAndColumns) {
  TTplDbEnvironment Env(&Library, Catalog.get());
  TDozRltnIdx Idx = 0;
  EXPECT_TRUE(Env.FindCursor(u"t", Idx));
  EXPECT_EQ(Idx, kT);
  EXPECT_FALSE(Env.FindCursor(u"V", Idx));
  int16_t ColumnNo = 0;
  const TDozDataType* Type = nullptr;
  EXPECT_TRUE(Env.FindTableColumn(kT, u"price", ColumnNo, Type));
  EXPECT_EQ(ColumnNo, kPrice);
  EXPECT_EQ(Type->ColumnType(), kColumnTypeFloat);
  EXPECT_FALSE(Env.FindTableColumn(kT, u"X", ColumnNo, Type));
  // ColumnNo still held the number of Price, so this shows that a failed search overwrites it. X
  // belongs to U, not to T.
  EXPECT_LE(ColumnNo, 0);
  // By name: only the available relations count.
  EXPECT_FALSE(Env.FindTableColumn(u"X", Idx, ColumnNo, Type));
  TDozRltnIdxSet Available = MakeRltnIdxSet(kT);
  IncludeRltnIdx(Available, kU);
  Env.SetAvailableRltnIdxs(Available);
  EXPECT_TRUE(Env.FindTableColumn(u"X", Idx, ColumnNo, Type));
  EXPECT_EQ(Idx, kU);
  // The prefix confines the search to T, although U is available too.
  EXPECT_TRUE(Env.FindTableColumn(u"T.D", Idx, ColumnNo, Type));
  EXPECT_EQ(Idx, kT);
  EXPECT_EQ(ColumnNo, kD);
  EXPECT_EQ(Type->ColumnType(), kColumnTypeDate);
  // Starts above 0, so the check below fails unless the lookup resets it on a miss.
  int32_t Enum = 5;
  EXPECT_FALSE(Env.FindDbEnumValue(u"Nothing", Enum));
  EXPECT_LE(Enum, 0);
  Env.SetPrimaryRltnIdx(kT);
  // Done must clear both settings, or the next use of the environment would resolve names against
  // old relations.
  Env.Done();
  EXPECT_EQ(Env.PrimaryRltnIdx(), 0);
  EXPECT_TRUE(Env.AvailableRltnIdxs().none());
}

}  // namespace
}  // namespace doz
