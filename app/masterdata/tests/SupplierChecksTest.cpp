// The supplier's tax number and bank account checks, as the add window (masked texts) and the
// modify window (free texts) run them.
#include <gtest/gtest.h>

#include "app/masterdata/SupplierChecks.h"
#include "platform/ui/tests/UiTest.h"

namespace masterdata {
namespace {

// One pair of texts as the supplier window would hand them to the checks, blanks and hyphens
// included.
struct TCase {
  const char16_t* Tax;
  const char16_t* Account;
  const char16_t* Message;  // empty: passes
};

TEST(SupplierChecks, TheAddWindowRefusesWrongDigitsAndPartlyFilledGroups) {
  // With the weights 9, 7, 3, 1 repeated, as Hungarian tax and account numbers use them, 1234567
  // sums to 144, so the check digit 6 makes 150 and passes while 7 fails. Group B ends in 3 when
  // group C is blank (207 + 3 = 210); with group C filled, both groups are summed together, 208 +
  // 2 = 210. Each failing row leaves the other number blank, so the message can come from one
  // check alone.
  const TCase cases[] = {
      {u"12345676-1-42", u"        -        -        ", u""},
      {u"10000001-1-11", u"        -        -        ", u""},
      {u"12345677-1-42", u"        -        -        ", SBadTaxNumber},
      {u"1234567 -1-42", u"        -        -        ", SBadTaxNumber},
      {u"        - -  ", u"12345676-87654323-        ", u""},
      {u"        - -  ", u"12345676-87654321-00000002", u""},
      {u"        - -  ", u"12345676-87654321-00000003", SBadAccount},
      {u"        - -  ", u"12345675-87654323-        ", SBadAccount},
      {u"        - -  ", u"12345676-87654323-0000    ", SBadAccount},  // four digits in group C
      {u"        - -  ", u"12345676-8765432 -        ", SBadAccount},
  };
  for (const TCase& c : cases) {
    // A new driver for each case, so Boxes() holds just the boxes of this case.
    ui::TTestPlatform driver;
    // The answer is queued before the call because the message box opens, and needs its reply,
    // while the check is running.
    if (String(c.Message).size()) driver.AnswerBox(ui::IDOK);
    EXPECT_EQ(SupplierAddChecks(c.Tax, c.Account), String(c.Message).empty()) << rtl::ToUtf8(c.Tax) << rtl::ToUtf8(c.Account);
    if (String(c.Message).size()) {
      ASSERT_EQ(driver.Boxes().size(), 1u);
      EXPECT_EQ(driver.Boxes()[0].Text, c.Message);
      EXPECT_EQ(driver.Boxes()[0].Caption, u"Szállító adatok felvétele:");
    } else {
      EXPECT_TRUE(driver.Boxes().empty());
    }
  }
}

TEST(SupplierChecks, GroupCIsRefusedBeforeAnyCheckDigit) {
  // Group A's check digit is wrong too, yet the partly filled group C alone is the reason.
  EXPECT_TRUE(CheckDigitRight(u"12345676"));
  // 1234567 sums to 144, and a last digit of 0 leaves it there, which is not a multiple of ten.
  EXPECT_FALSE(CheckDigitRight(u"12345670"));
  ui::TTestPlatform driver;
  driver.AnswerBox(ui::IDOK);
  EXPECT_FALSE(SupplierAddChecks(u"        - -  ", u"12345670-87654323-1234    "));
  // A second box would mean that the check went on to group A after it had refused group C.
  EXPECT_EQ(driver.Boxes().size(), 1u);
}

TEST(SupplierChecks, TheModifyWindowWarnsAboutFormThenDigits) {
  // These texts have no mask: an empty tax number is a form error here, while the blank mask
  // passes in the add window, and the account may end after group B, with or without a hyphen. The
  // messages stay empty in this table; the expected ones are in the two arrays below, which need
  // one entry per case in the same order.
  const TCase cases[] = {
      {u"12345676-1-42", u"12345676-87654323", u""},
      {u"", u"12345676-87654321-00000002", u""},
      {u"12345677-1-42", u"12345676-87654323-", u""},
      {u"1234567A-1-42", u"12345676-87654321-0000", u""},
  };
  const char16_t* taxMessages[] = {u"", SBadTaxNumberForm, SBadTaxNumber, SBadTaxNumberForm};
  const char16_t* accountMessages[] = {u"", u"", u"", SBadAccount};
  for (size_t i = 0; i < std::size(cases); ++i) {
    ui::TTestPlatform driver;
    // Answers are queued tax first, then account, the order in which the two checks run below.
    for (const char16_t* m : {taxMessages[i], accountMessages[i]})
      if (String(m).size()) driver.AnswerBox(ui::IDOK);
    EXPECT_EQ(SupplierModifyTaxCheck(cases[i].Tax), String(taxMessages[i]).empty()) << i;
    EXPECT_EQ(SupplierModifyAccountCheck(cases[i].Account), String(accountMessages[i]).empty()) << i;
    std::vector<String> shown;
    for (const auto& box : driver.Boxes()) {
      shown.push_back(box.Text);
      EXPECT_EQ(box.Caption, u"Szállító adatok módosítása:");
    }
    std::vector<String> expected;
    for (const char16_t* m : {taxMessages[i], accountMessages[i]})
      if (String(m).size()) expected.push_back(m);
    // Comparing whole lists also catches a box too many, one missing or a wrong order.
    EXPECT_EQ(shown, expected) << i;
  }
}

}  // namespace
}  // namespace masterdata
