// DozRltnGetParentRltn hands out the link columns' texts when they fit the caller's lengths
// exactly (the terminating zero after the last character) and refuses one character less.
#include <gtest/gtest.h>

#include "engine/access/DozAdlModel.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using namespace interfacetest;

TEST_F(InterfaceFixture, ParentRelationTextsThatFitExactlyAreHandedOut) {
  ASSERT_EQ(CreateTable(FDir.Path("db/Customers.tdbt"),
                        {{u"Id", kColumnTypeInteger, 0}, {u"Name", kColumnTypeWideString, 20}},
                        {{u"ById", u"Id"}}),
            0);
  ASSERT_EQ(CreateTable(FDir.Path("db/Orders.tdbt"),
                        {{u"OrderNo", kColumnTypeInteger, 0}, {u"CustomerNo", kColumnTypeInteger, 0}},
                        {{u"ByCustomer", u"CustomerNo"}}),
            0);
  const int16_t Customers = DozSessOpenTable(FSess, u"Customers", u"", 15, true, false);
  const int16_t Orders = DozSessOpenTable(FSess, u"Orders", u"", 15, true, false);
  ASSERT_GT(Customers, 0) << LastError();
  ASSERT_GT(Orders, 0) << LastError();
  const int16_t Tbl = DozTableCreate(Orders, u"Orders");
  ASSERT_GT(Tbl, 0);
  TDozCatalog& Catalog = GetCursor(Tbl)->Catalog();
  ASSERT_EQ(Catalog.AdlModel().SetStaticLink(u"Orders[CustomerNo]=Customers[Id]", false), 0)
      << LastError();
  ASSERT_EQ(Catalog.AdlModel().SetPrimaryRltnIdx(TDozCatalog::GetRltnIdx(Customers)), 0);

  const String Parent = u"Id", Child = u"CustomerNo";
  const auto Length = [](const String& Text) { return static_cast<int16_t>(Text.size()); };
  // Room for the text and its zero, and one guard character beyond.
  std::vector<char16_t> ParentBuffer(Parent.size() + 2, u'#'), ChildBuffer(Child.size() + 2, u'#');
  EXPECT_EQ(DozRltnGetParentRltn(Orders, ParentBuffer.data(), ChildBuffer.data(), Length(Parent),
                                 Length(Child)),
            Customers);
  EXPECT_EQ(String(ParentBuffer.data()), Parent);
  EXPECT_EQ(String(ChildBuffer.data()), Child);
  EXPECT_EQ(ParentBuffer.back(), u'#');
  EXPECT_EQ(ChildBuffer.back(), u'#');
  // One character short, on either side: refused, nothing handed out.
  std::vector<char16_t> Short(Child.size() + 2, u'#');
  EXPECT_EQ(DozRltnGetParentRltn(Orders, ParentBuffer.data(), Short.data(), Length(Parent),
                                 static_cast<int16_t>(Length(Child) - 1)),
            -103);
  EXPECT_EQ(Short.front(), u'#');
  EXPECT_EQ(DozRltnGetParentRltn(Orders, Short.data(), ChildBuffer.data(),
                                 static_cast<int16_t>(Length(Parent) - 1), Length(Child)),
            -103);
  DozTableDelete(Tbl);
}

}  // namespace
}  // namespace doz
