/*
 * Checks the text card written for one film: 36 labelled lines, the description on one or more
 * lines, and a closing rule. The tests post a film with a few fields set into the data module's
 * film table and compare the card either as lines or as the encoded text with its line ends.
 */
#include "app/base/RecordCard.h"

#include <gtest/gtest.h>

#include "app/base/tests/AppTestSupport.h"
#include "platform/runtime/Format.h"

namespace {
using appbase::DataModule2;
using rtl::String;

class RecordCard : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  // A film with only the given fields set; the film table stays on it.
  static data::TDataSet& Film(std::initializer_list<std::pair<const char16_t*, String>> values) {
    components::TDozTable& films = *DataModule2->tbl_F_Data;
    films.Append();
    for (const auto& [field, value] : values) films.FieldByName(field)->SetAsString(value);
    films.Post();
    // The result is the module's own table, not a copy, so a further call moves an earlier
    // reference on to the new film.
    return films;
  }
};

TEST_F(RecordCard, TitleOnlyCardIs38LinesOf808Bytes) {
  data::TDataSet& film = Film({{u"CIM", u"X"}});
  const std::vector<String> lines = appbase::RecordCardLines(film, 48);
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[0], u"Cím            : X");
  EXPECT_EQ(lines[9], u"Játékidő       : ");  // a running time is written as its text
  EXPECT_EQ(lines[24], u"Vido formátum  : ");
  // Empty amounts are written as 0, unlike the empty running time above, which leaves just its
  // label.
  EXPECT_EQ(lines[27], u"Beszerzési ár  : 0");
  EXPECT_EQ(lines[28], u"Ár             : 0");
  EXPECT_EQ(lines[29], u"Érték          : 0");
  EXPECT_EQ(lines[35], u"Kölcsönözve    : ");
  EXPECT_EQ(lines[36], u"Leírás         : ");
  EXPECT_EQ(lines[37], String(99, u'-'));
  // Each label fills 15 characters and the separator takes the next two. The loop stops before the
  // last line, the rule, which has no label.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].substr(15, 2), u": ") << i;
  // 36 labelled lines of 17 + 2 bytes, "X" and three "0", the bare description label, the rule.
  const rtl::AnsiString text = appbase::RecordCardText(film, 48);
  // 684 + 1 + 3 + 19 + 101 = 808. The 19 is a 17-character prefix with its line end, and the 101
  // is the rule of 99 dashes with its line end.
  EXPECT_EQ(text.size(), 36u * 19 + 1 + 3 + 19 + 101);
  EXPECT_EQ(text.size(), 808u);
  EXPECT_EQ(text.substr(0, 20), "C\xEDm            : X\r\n");
}

TEST_F(RecordCard, DescriptionLinesFollowHardBreaksAndTheBoxWidth) {
  struct Case {
    const char16_t* description;
    int width;
    std::vector<String> lines;
  };
  const String pad(17, u' ');
  // Continuation lines are indented by 17 blanks to stand under the first value, and an empty line
  // of the description remains as the bare indent. At width 8 the text breaks between words, since
  // "alma körte" needs 10 characters; width 0 turns wrapping off.
  const Case cases[] = {
      {u"egy", 48, {u"Leírás         : egy"}},
      {u"egy\r\nkettő\r\n\r\nnégy", 48,
       {u"Leírás         : egy", pad + u"kettő", pad, pad + u"négy"}},
      {u"alma körte szilva", 8, {u"Leírás         : alma", pad + u"körte", pad + u"szilva"}},
      {u"alma körte szilva", 0, {u"Leírás         : alma körte szilva"}},
  };
  for (const Case& c : cases) {
    data::TDataSet& film = Film({{u"CIM", c.description}, {u"LEIRAS", c.description}});
    std::vector<String> lines = appbase::RecordCardLines(film, c.width);
    ASSERT_EQ(lines.size(), 37u + c.lines.size()) << rtl::ToUtf8(c.description);
    // The description begins at index 36, after the fixed lines, and ends before the rule; these
    // two parts make up the 37 added above.
    EXPECT_EQ(std::vector<String>(lines.begin() + 36, lines.end() - 1), c.lines) << rtl::ToUtf8(c.description);
  }
}

TEST_F(RecordCard, EveryLineOfALongDescriptionIsWritten) {
  String description;
  // The text also ends with a line break, yet no 301st line is expected: the card has 36 + 300 + 1
  // lines, and "sor 300" stands at 36 + 299 = 335.
  for (int i = 1; i <= 300; ++i) description += u"sor " + rtl::IntToStr(i) + u"\r\n";
  data::TDataSet& film = Film({{u"CIM", u"Hosszú"}, {u"LEIRAS", description}});
  const std::vector<String> lines = appbase::RecordCardLines(film, 48);
  ASSERT_EQ(lines.size(), 36u + 300u + 1u);
  EXPECT_EQ(lines[36], u"Leírás         : sor 1");
  EXPECT_EQ(lines[335], String(17, u' ') + u"sor 300");
}

TEST_F(RecordCard, ValuesAreWrittenInTheAnsiCodePage) {
  data::TDataSet& film = Film({{u"CIM", u"Ősz"}, {u"ERT", u"1500"}, {u"KOLCS", u"Y"}, {u"MEGT", u"Polc ű"}});
  const rtl::AnsiString text = appbase::RecordCardText(film, 48);
  // The expected bytes are those of the Central European code page 1250, where Ő is D5 and ű is
  // FB. The Western page 1252 has no such letters and gives these bytes to Õ and û.
  EXPECT_NE(text.find("C\xEDm            : \xD5sz\r\n"), std::string::npos);
  EXPECT_NE(text.find("\xC9rt\xE9k          : 1500\r\n"), std::string::npos);
  EXPECT_NE(text.find("K\xF6lcs\xF6n\xF6zve    : Y\r\n"), std::string::npos);
  EXPECT_NE(text.find("Polc \xFB\r\n"), std::string::npos);
}

}  // namespace
