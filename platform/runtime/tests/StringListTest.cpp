// TStringList.
#include "platform/runtime/StringList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace rtl {
namespace {

TStringList ListOf(std::initializer_list<const char*> items) {
  TStringList list;
  for (const char* s : items) list.Add(FromUtf8(s));
  return list;
}

// Checks the written form and then reads it back. A list with one empty item needs its quotes
// because an empty text reads back as no items at all.
TEST(StringList, CommaTextQuotesWhatNeedsIt) {
  struct Case {
    std::initializer_list<const char*> Items;
    const char* Expected;
  };
  const Case cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"", "x"}, ",x"},  // empty items are not quoted...
      {{""}, "\"\""},     // ...unless the list holds nothing else
      {{"a", ""}, "a,"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"1,5", "tab\there"}, "\"1,5\",\"tab\there\""},
      {{"ő"}, "ő"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    TStringList list = ListOf(c.Items);
    EXPECT_EQ(ToUtf8(list.CommaText()), c.Expected);
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(back.Count(), list.Count());
    // Bounded by both counts, so a mismatch is reported above without indexing past the shorter
    // list.
    for (int i = 0; i < list.Count() && i < back.Count(); ++i) EXPECT_EQ(back[i], list[i]);
  }
}

TEST(StringList, SetCommaTextSplitsOnCommasAndBlanksOutsideQuotes) {
  struct Case {
    const char* Text;
    std::vector<const char*> Items;
  };
  const Case cases[] = {
      {"a,b c", {"a", "b", "c"}},
      {" a , \"b c\" ,d", {"a", "b c", "d"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},  // blanks after the last comma add no item
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}},  // text glued to a closing quote is the next item
      {"\"open", {"open"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TStringList list;
    list.SetCommaText(FromUtf8(c.Text));
    // Fatal on mismatch, because the loop below indexes the expected items by the list's own
    // count.
    ASSERT_EQ(list.Count(), static_cast<int>(c.Items.size()));
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(ToUtf8(list[i]), c.Items[i]);
  }
}

TEST(StringList, DelimitedTextWithStrictDelimiter) {
  TStringList list;
  list.SetDelimiter(u';');
  // With the strict delimiter only ';' separates, so the blank stays inside "a b", and the text is
  // written back without quotes.
  list.SetStrictDelimiter(true);
  list.SetDelimitedText(u"a b;c");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], u"a b");
  EXPECT_EQ(list.DelimitedText(), u"a b;c");
}

TEST(StringList, TextJoinsWithCrLfAndSplitsAnyBreak) {
  TStringList list = ListOf({"a", "b"});
  EXPECT_EQ(list.Text(), u"a\r\nb\r\n");
  // One text mixes all three kinds of break; CR LF counts as a single one, and the last item needs
  // no break behind it.
  list.SetText(u"x\r\ny\nz\rw");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[3], u"w");
  // A final break ends its item and does not open another: "x" and one empty item, not three
  // items.
  list.SetText(u"x\r\n\r\n");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], u"");
}

TEST(StringList, SortedFindAndDuplicates) {
  TStringList list;
  list.SetSorted(true);
  // Add places each string in order, and the first spelling wins: "Apple" stays and the later
  // "apple" is dropped without an error.
  for (const char16_t* s : {u"pear", u"Apple", u"fig", u"apple"}) list.Add(s);
  EXPECT_EQ(list.Count(), 3);  // "apple" is a duplicate ignoring case
  EXPECT_EQ(list.CommaText(), u"Apple,fig,pear");
  int index;
  EXPECT_TRUE(list.Find(u"FIG", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find(u"grape", index));
  // When nothing is found, index is where the string would be inserted: "grape" belongs between
  // "fig" at 1 and "pear" at 2.
  EXPECT_EQ(index, 2);
  // A sorted list refuses a caller-chosen position, since that could break the order Find relies
  // on.
  EXPECT_THROW(list.Insert(0, u"x"), EListError);
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add(u"PEAR"), EListError);
  list.SetCaseSensitive(true);
  list.SetDuplicates(dupAccept);
  list.Add(u"PEAR");
  // The order is now Apple, PEAR, fig, pear, so the two spellings are separate entries at 1 and 3.
  EXPECT_EQ(list.IndexOf(u"PEAR"), 1);  // ordinal: upper case sorts first
  EXPECT_EQ(list.IndexOf(u"pear"), 3);
}

TEST(StringList, IndexErrorsAndObjects) {
  TStringList list = ListOf({"a", "b"});
  list.SetObjects(1, 42);
  EXPECT_EQ(list.Objects(1), 42);
  list.Insert(0, u"z");
  // The object travels with its string: inserting in front moves both from 1 to 2.
  EXPECT_EQ(list.Objects(2), 42);
  EXPECT_EQ(list.IndexOf(u"B"), 2);
  EXPECT_EQ(list.IndexOf(u"q"), -1);
  EXPECT_THAT([&] { list.Strings(3); },
              testing::ThrowsMessage<EListError>(testing::StrEq("List index out of bounds (3)")));
  EXPECT_THROW(list.Delete(-1), EListError);
  // Move takes the item out and puts it back at the target, shifting those between (z,a,b becomes
  // a,b,z), whereas Exchange below swaps just the two ends.
  list.Move(0, 2);
  EXPECT_EQ(list.CommaText(), u"a,b,z");
  list.Exchange(0, 2);
  EXPECT_EQ(list.CommaText(), u"z,b,a");
}

TEST(StringList, NamesAndValues) {
  TStringList list = ListOf({"Driver=DOZ", "Path=/tmp", "plain"});
  EXPECT_EQ(list.Names(0), u"Driver");
  // An item without '=' has no name, so it answers an empty string and not its text.
  EXPECT_EQ(list.Names(2), u"");
  EXPECT_EQ(list.ValueFromIndex(1), u"/tmp");
  EXPECT_EQ(list.Values(u"path"), u"/tmp");
  EXPECT_EQ(list.Values(u"none"), u"");
  list.SetValues(u"Path", u"/var");
  list.SetValues(u"New", u"1");
  // Setting an empty value deletes the whole item, which is why Driver is gone below; an unknown
  // name such as New is appended at the end.
  list.SetValues(u"Driver", u"");
  EXPECT_EQ(list.CommaText(), u"Path=/var,plain,New=1");
}

TEST(StringList, FilesHoldAnsiText) {
  // The process id keeps test runs going on at the same time from sharing one file.
  String name = FromUtf8("/tmp/rtl_stringlist_" + std::to_string(getpid()) + ".txt");
  // Letters outside ASCII make the test depend on saving and loading using the same encoding; only
  // the round trip is compared, not the bytes on disk.
  TStringList list = ListOf({"első", "ű"});
  list.SaveToFile(name);
  TStringList back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Text(), list.Text());
  unlink(ToUtf8(name).c_str());
}

}  // namespace
}  // namespace rtl
