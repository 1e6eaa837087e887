// Tests of the print-out's layout over a fake host whose characters are 10 wide and 20 tall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/procedural/TplPrintout.h"

namespace doz {
namespace {

struct TPrinted {
  int32_t Page, X, Y;
  String Text;
  bool operator==(const TPrinted&) const = default;
};

// A host with a sheet of Width x Height: every character 10 x 20.
class Printout : public ::testing::Test {
 protected:
  void SetUp() override {
    P.FOnPrintString = [this](int32_t X, int32_t Y, const String& S) { Out.push_back({Page, X, Y, S}); };
    P.FOnMeasureString = [](const String&, int32_t, int32_t Count, int32_t& W, int32_t& H) {
      W = 10 * Count;
      H = 20;
    };
    P.FOnNewPage = [this] { ++Page; };
    P.FOnGetSheetSize = [this](int32_t& W, int32_t& H) {
      W = SheetWidth;
      H = SheetHeight;
    };
    P.FOnSetFont = [this](const String& Face, int16_t Size, bool, bool, bool) { Fonts.push_back(Face + u"/" + IntToStr(Size)); };
  }
  // One band of text fields ending with a line break.
  bool Band(std::initializer_list<std::tuple<String, TTplJustification, int32_t>> Fields, bool LineBreak = true) {
    P.StartBand();
    for (const auto& [Text, J, Width] : Fields) P.AddTextComponent(Text, J, Width, 0, 0);
    if (LineBreak) P.AddLineBreakComponent();
    return P.EndBand();
  }

  TTplPrintout P;
  std::vector<TPrinted> Out;
  std::vector<String> Fonts;
  int32_t Page = 1;
  int32_t SheetWidth = 300, SheetHeight = 200;
};

TEST_F(Printout, JustificationPlacesTheTextInItsField) {
  struct TCase {
    TTplJustification J;
    int32_t X;
  };
  for (const TCase& C : {TCase{tjuRight, 60}, TCase{tjuCenter, 30}, TCase{tjuLeft, 0}, TCase{tjuDefault, 0}}) {
    Out.clear();
    P.StartDocument();
    P.SetLeftMargin(15);
    ASSERT_TRUE(Band({{u"abcd", C.J, 100}}));
    ASSERT_EQ(Out.size(), 1u) << int(C.J);
    EXPECT_EQ(Out[0], (TPrinted{1, 15 + C.X, 0, u"abcd"})) << int(C.J);
  }
  // A tab field prints nothing but takes its room.
  Out.clear();
  P.StartDocument();
  ASSERT_TRUE(Band({{u"x", tjuTab, 50}, {u"y", tjuLeft, 0}}));
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 50, 0, u"y"}}));
}

TEST_F(Printout, TextBreaksAtBlanksAndCutsLongWords) {
  P.StartDocument();
  ASSERT_TRUE(Band({{u"abc defg", tjuLeft, 50}}));
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 0, 0, u"abc"}, {1, 0, 20, u"defg"}}));
  Out.clear();
  ASSERT_TRUE(Band({{u"ab-cdefgh", tjuLeft, 50}}));
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 0, 40, u"ab-"}, {1, 0, 60, u"cdefg"}, {1, 0, 80, u"h"}}));
  // Narrower than one character: one character per line.
  Out.clear();
  ASSERT_TRUE(Band({{u"xyz", tjuLeft, 5}}));
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 0, 100, u"x"}, {1, 0, 120, u"y"}, {1, 0, 140, u"z"}}));
}

TEST_F(Printout, TextReachingTheFooterGoesOnOnTheNextPage) {
  SheetHeight = 100;
  P.StartDocument();
  P.SetFooterHeight(40);  // room for three lines of 20
  P.SetLeftMargin(30);
  P.StartBand();
  P.AddTextComponent(u"a b c d e", tjuLeft, 10, 0, 0);
  P.AddLineBreakComponent();
  EXPECT_FALSE(P.EndBand());
  EXPECT_EQ(P.GetComponent(0)->State(), ocsStarted);
  P.NewPage();
  EXPECT_TRUE(P.EndBand());
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 30, 0, u"a"}, {1, 30, 20, u"b"}, {1, 30, 40, u"c"},
                                        {2, 30, 0, u"d"}, {2, 30, 20, u"e"}}));
  EXPECT_EQ(P.CurrentPageNo(), 2);
  EXPECT_EQ(P.ComponentCount(), 0);
}

TEST_F(Printout, EmptyTextAndBandsWithoutLineBreakEnd) {
  P.StartDocument();
  ASSERT_TRUE(Band({{u"", tjuLeft, 0}}, false));
  EXPECT_TRUE(Out.empty());
  EXPECT_EQ(P.CurrentLineNo(), 1);
  // A band ending inside a line completes it: the next band starts on the next line.
  ASSERT_TRUE(Band({{u"ab", tjuLeft, 0}, {u"cd", tjuRight, 40}}, false));
  ASSERT_TRUE(Band({{u"ef", tjuLeft, 0}}, false));
  EXPECT_EQ(Out, (std::vector<TPrinted>{{1, 0, 0, u"ab"}, {1, 40, 0, u"cd"}, {1, 0, 20, u"ef"}}));
  EXPECT_EQ(P.CurrentLineNo(), 3);
}

TEST_F(Printout, FontsMarginsAndMeasuring) {
  P.StartDocument();
  P.AddFont(std::make_unique<TTplFont>(u"Big", u"Arial", 12, true, false, false));
  P.AddFont(std::make_unique<TTplFont>(u"big", u"Times", 14, false, false, false));
  P.SetFont(u"BIG");
  EXPECT_EQ(Fonts, (std::vector<String>{u"Times/14"}));
  try {
    P.SetFont(u"Nope");
    FAIL();
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 50);
    EXPECT_EQ(E.Message(), u"Unknown identifier \"Nope\"");
  }
  // The left margin carries the position along when it stands at the old margin.
  P.SetLeftMargin(20);
  EXPECT_EQ(P.CurrentX(), 20);
  ASSERT_TRUE(Band({{u"abcd", tjuLeft, 0}}));
  EXPECT_EQ(Out.back(), (TPrinted{1, 20, 0, u"abcd"}));
  // Measuring prints nothing and puts the position back; the height it took stays readable.
  const size_t Printed = Out.size();
  P.StartMeasuring();
  ASSERT_TRUE(Band({{u"abcdef", tjuLeft, 0}, {u"x", tjuLeft, 0}}));
  EXPECT_EQ(P.GetCurrentPageHeight(), 40);
  P.EndMeasuring();
  EXPECT_EQ(Out.size(), Printed);
  EXPECT_EQ(P.CurrentY(), 20);
  EXPECT_EQ(P.CurrentX(), 20);
}

}  // namespace
}  // namespace doz
