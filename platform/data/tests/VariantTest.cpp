/*
 * Checks which kind a Variant takes from each value, how it converts, and how equality and arrays
 * behave; expected texts use a decimal comma and year-first dotted dates.
 */
#include "platform/data/Variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace data;

TEST(Variant, KindsAndConversions) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_EQ(Variant(5).VarType(), varInteger);
  EXPECT_EQ(Variant(INT64_C(5)).VarType(), varInt64);
  // An unsigned 32-bit value can exceed 2147483647, so even a small one takes the 64-bit kind.
  EXPECT_EQ(Variant(uint32_t{5}).VarType(), varInt64);
  EXPECT_EQ(Variant(2.5).VarType(), varDouble);
  EXPECT_EQ(Variant(true).VarType(), varBoolean);
  EXPECT_EQ(Variant(u"x").VarType(), varString);
  EXPECT_EQ(Variant(2.5).AsString(), u"2,5");
  EXPECT_EQ(Variant(u"12").AsInteger(), 12);
  EXPECT_EQ(Variant(u"1,25").AsFloat(), 1.25);
  EXPECT_EQ(Variant(true).AsString(), u"True");
  EXPECT_TRUE(Variant(u"true").AsBoolean());
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(VarToStr(Variant::Null()), u"");
  EXPECT_EQ(Variant::FromDateTime(rtl::EncodeDate(2024, 2, 29)).AsString(), u"2024.02.29");
  // Null refuses a numeric conversion, though VarToStr above turns it into empty text.
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant(u"x").AsInteger(), rtl::EConvertError);
  // 5000000000 exceeds 2147483647, so narrowing must throw rather than wrap to 705032704.
  EXPECT_THROW(Variant(INT64_C(5000000000)).AsInteger(), EVariantTypeCastError);
}

TEST(Variant, EqualityAndArrays) {
  EXPECT_EQ(Variant(1), Variant(1.0));
  EXPECT_EQ(Variant(INT64_C(3)), Variant(3));
  EXPECT_EQ(Variant(u"3"), Variant(3));
  EXPECT_FALSE(Variant::Null() == Variant(0));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  Variant a = VarArrayOf({1, u"b", Variant::Null()});
  EXPECT_TRUE(a.IsArray());
  // The high bound is the last index, not the count: three elements give 2, so index 3 below is
  // out of range.
  EXPECT_EQ(a.ArrayHighBound(), 2);
  EXPECT_EQ(a[1].AsString(), u"b");
  EXPECT_TRUE(a[2].IsNull());
  EXPECT_EQ(a, VarArrayOf({1, u"b", Variant::Null()}));
  EXPECT_FALSE(a == VarArrayOf({1, u"c", Variant::Null()}));
  EXPECT_THROW(a[3], rtl::ERangeError);
  EXPECT_THROW(Variant(1).ArrayHighBound(), EVariantTypeCastError);
}

}  // namespace
