// Procedural-language expressions and conditions on the active record of a table: "Arak" holds
// the prices 12.5 ("Alma") and 4.0 ("Korte").
#include <gtest/gtest.h>

#include "components/DozTable.h"
#include "components/tests/ComponentTestSupport.h"

namespace components::testing {
namespace {
using namespace data;

class ExpressionFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    Database = std::make_unique<TDozDatabase>();
    Database->SetName(u"ExDb");
    Database->SetLocation(Db);
    MakeTable(u"ExDb", u"Arak", [](TDozFieldDefs& defs) {
      defs.Add(u"Name", dtWideString, 20);
      defs.Add(u"Price", dtFloat);
    });
    Table = OpenTableComponent(u"ExDb", u"Arak");
    for (const auto& [name, price] : {std::pair{u"Alma", 12.5}, std::pair{u"Korte", 4.0}}) {
      Table->Append();
      Table->FieldByName(u"Name")->SetAsString(name);
      Table->FieldByName(u"Price")->SetAsFloat(price);
      Table->Post();
    }
    Table->First();
  }
  void TearDown() override {
    Table.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }
  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozTable> Table;
};

TEST_F(ExpressionFixture, ExpressionsAndConditionsAreEvaluatedOnTheActiveRecord) {
  EXPECT_EQ(Table->CalcExpression(u"Price * 2").AsFloat(), 25.0);
  EXPECT_EQ(Table->CalcExpression(u"Name + 'x'").AsString(), u"Almax");
  EXPECT_TRUE(Table->IsConditionValid(u"Price > 10"));
  Table->Next();
  EXPECT_EQ(Table->CalcExpression(u"Price * 2").AsFloat(), 8.0);
  EXPECT_FALSE(Table->IsConditionValid(u"Price > 10"));
  EXPECT_TRUE(Table->IsConditionValid(u""));
}

TEST_F(ExpressionFixture, ErrorsNameTheExpressionOrTheCondition) {
  try {
    Table->CalcExpression(u"Price * * 2");
    FAIL() << "no error";
  } catch (const ERuzozAZExpressionError& e) {
    EXPECT_EQ(e.Expression(), u"Price * * 2");
    EXPECT_FALSE(e.ErrorReason().empty());
  }
  const String message = MessageText([&] { Table->IsConditionValid(u"Price >"); });
  EXPECT_EQ(message.rfind(u"Evaluating condition 'Price >'", 0), 0u) << rtl::ToUtf8(message);
  Table->Close();
  EXPECT_THROW(Table->CalcExpression(u"1"), rtl::EDatabaseError);
}

}  // namespace
}  // namespace components::testing
