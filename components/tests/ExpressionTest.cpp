// Procedural-language expressions and conditions on the active record of a table: "Arak" holds
// the prices 12.5 ("Alma") and 4.0 ("Korte").
#include <gtest/gtest.h>

#include "components/DozTable.h"
#include "components/tests/ComponentTestSupport.h"

namespace components::testing {
namespace {
using namespace data;

// Holds an open table with two known records and the first one active. A test that moves or
// changes records affects nothing outside itself, since SetUp builds both again for each test.
class ExpressionFixture : public ComponentFixture {
 protected:
  // The order matters: the table calls find the database by the name "ExDb", so the component must
  // have its name and location before them.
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
    // After the last Post the cursor is on "Korte"; the tests expect to start on "Alma".
    Table->First();
  }
  // The table goes before the database it is open on, and both go before the base fixture clears
  // up.
  void TearDown() override {
    Table.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }
  std::unique_ptr<TDozDatabase> Database;
  std::unique_ptr<TDozTable> Table;
};

TEST_F(ExpressionFixture, ExpressionsAndConditionsAreEvaluatedOnTheActiveRecord) {
  // Field names stand for the values of the active record: 12.5 * 2 = 25. After Next the same text
  // gives 4.0 * 2 = 8.
  EXPECT_EQ(Table->CalcExpression(u"Price * 2").AsFloat(), 25.0);
  EXPECT_EQ(Table->CalcExpression(u"Name + 'x'").AsString(), u"Almax");
  EXPECT_TRUE(Table->IsConditionValid(u"Price > 10"));
  EXPECT_FALSE(Table->IsConditionValid(u"not (Price > 10)"));
  Table->Next();
  EXPECT_EQ(Table->CalcExpression(u"Price * 2").AsFloat(), 8.0);
  EXPECT_FALSE(Table->IsConditionValid(u"Price > 10"));
  // An empty condition holds for every record, here for "Korte", which fails the price test just
  // above.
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
  // rfind with position 0 tests for a prefix; the engine's reason follows it.
  EXPECT_EQ(message.rfind(u"Evaluating condition 'Price >'", 0), 0u) << rtl::ToUtf8(message);
  Table->Close();
  // Even a constant that reads no field needs an open table.
  EXPECT_THROW(Table->CalcExpression(u"1"), rtl::EDatabaseError);
}

TEST_F(ExpressionFixture, ReplaceRunsTheAssignmentsOnTheMatchingRecords) {
  std::vector<int> percents;
  Table->OnProgress = [&](TDozDataSet*, uint8_t percent, bool&) { percents.push_back(percent); };
  // Replace returns the number of records it changed: of the two, only 12.5 is above 10.
  EXPECT_EQ(Table->Replace(u"Price > 10", u"Name", u"Upper(Name)"), 1);
  EXPECT_FALSE(percents.empty());
  EXPECT_EQ(Table->FieldByName(u"Name")->AsString(), u"ALMA");  // the buffers were read again
  EXPECT_EQ(Table->Replace(u"not (Price > 10)", u"Name", u"Name + '!'"), 1);
  // Fields and expressions are paired by position. The comma inside ',x' is quoted and does not
  // split the list, so there are two expressions for two fields; the empty condition takes both
  // records.
  EXPECT_EQ(Table->Replace(u"", u"Name, Price", u"Name + ',x', Price * 2"), 2);
  std::vector<std::pair<String, double>> rows;
  for (Table->First(); !Table->Eof(); Table->Next())
    rows.emplace_back(Table->FieldByName(u"Name")->AsString(), Table->FieldByName(u"Price")->AsFloat());
  EXPECT_EQ(rows, (std::vector<std::pair<String, double>>{{u"ALMA,x", 25.0}, {u"Korte!,x", 8.0}}));
}

// The calls fail at three stages: the count of the lists, the condition, and the run itself. Both
// prices must survive all of them.
TEST_F(ExpressionFixture, ReplaceRefusesWhatItCannotRun) {
  EXPECT_EQ(MessageText([&] { Table->Replace(u"", u"Name,Price", u"Upper(Name)"); }),
            u"Number of fields differs from number of expressions");
  // A replacement that does not compile fails in the engine's run.
  try {
    Table->Replace(u"", u"Price", u"Price * * 2");
    // The expression error is caught separately and first, to tell it from the general engine
    // error that is expected here.
    FAIL() << "no error";
  } catch (const ERuzozAZExpressionError&) {
    FAIL() << "an expression error";
  } catch (const ERuzozAZError& e) {
    EXPECT_EQ(e.Message().rfind(u"Replacing Price:=Price * * 2;", 0), 0u) << rtl::ToUtf8(e.Message());
  }
  // A bad condition is reported as a filter expression, with a prefix other than the one
  // IsConditionValid uses.
  const String message = MessageText([&] { Table->Replace(u"Price >", u"Price", u"1"); });
  EXPECT_EQ(message.rfind(u"Checking filter expression Price >", 0), 0u) << rtl::ToUtf8(message);
  Table->First();
  EXPECT_EQ(Table->FieldByName(u"Price")->AsFloat(), 12.5);  // nothing changed
  Table->Close();
  EXPECT_THROW(Table->Replace(u"", u"Price", u"1"), rtl::EDatabaseError);
}

}  // namespace
}  // namespace components::testing
