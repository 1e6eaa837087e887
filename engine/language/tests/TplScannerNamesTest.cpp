// Tests of the scanner's name helpers: identifier validity and renaming an identifier in a text.
#include <gtest/gtest.h>

#include "engine/language/TplScanner.h"

namespace doz {
namespace {

TEST(TplScannerNames, ValidIdentifiers) {
  struct Case {
    String Text;
    bool Valid;
  } Cases[] = {
      {u"Price", true},          {u"Größe", true},        {u"a1_b-c", true},
      {u"_x", false},            {u"1st", false},         {u"", false},
      {String(40, u'a'), true},  {String(41, u'a'), false}, {u"Order Date", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(TTPlScanner::IsValidIdentifier(C.Text), C.Valid) << rtl::ToUtf8(C.Text);
}

TEST(TplScannerNames, ReplaceIdentifierRenamesWholeNamesOnly) {
  struct Case {
    String Text, From, To, Expected;
  } Cases[] = {
      {u"Price", u"Price", u"Amount", u"Amount"},
      {u"Price, Name", u"price", u"Amount", u"Amount , Name"},
      {u"PriceList", u"Price", u"Amount", u"PriceList"},
      {u"{Price} > 0", u"Price", u"Unit Price", u"{Unit Price} > 0"},
      {u"{Order Date}", u"Order Date", u"Shipped", u"Shipped"},
      {u"{Order Date}", u"Other", u"Shipped", u"{Order Date}"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TTPlScanner::ReplaceIdentifier(C.Text, C.From, C.To), C.Expected) << rtl::ToUtf8(C.Text);
  // A text the scanner cannot read stays as it is.
  EXPECT_EQ(TTPlScanner::ReplaceIdentifier(u"{Price", u"Price", u"Amount"), u"{Price");
}

// An index specification's items keep their descending mark, "$", braces and length around the
// renamed column; a calculated one is renamed inside its parentheses.
TEST(TplScannerNames, ReplaceIdentifierInIndexSpecKeepsEachItemsMarks) {
  struct Case {
    String Text, From, To, Expected;
  } Cases[] = {
      {u"-k", u"k", u"k2", u"-k2"},
      {u"${k}", u"K", u"k3", u"${k3}"},
      {u"${id},${k}", u"k", u"k3", u"${id},${k3}"},
      {u"v,-k", u"k", u"n4", u"v,-n4"},
      {u"-Name:20,$Price", u"name", u"Title", u"-Title:20,$Price"},
      {u"-Name:20,$Price", u"Price", u"Unit Price", u"-Name:20,${Unit Price}"},
      {u"ka,k", u"k", u"x", u"ka,x"},
      {u"ka,kb", u"k", u"x", u"ka,kb"},
      {u"(k + 1)", u"k", u"x", u"(x + 1)"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TTPlScanner::ReplaceIdentifierInIndexSpec(C.Text, C.From, C.To), C.Expected) << rtl::ToUtf8(C.Text);
}

}  // namespace
}  // namespace doz
