// The XML data-packet table: the exact document of a small export, the values by column type and
// the escaping of attribute values.
#include <gtest/gtest.h>

#include "components/external/DBaseTable.h"
#include "components/external/ExternalTableFactory.h"
#include "components/external/TextTable.h"
#include "components/external/XmlTable.h"
#include "engine/foundation/tests/TempDirectory.h"

namespace components::external {
namespace {

// Writes XML data packets through TXmlTable and compares a small export with the expected file
// byte for byte. The table gets its name, Writing, comment and columns before Open, and a Post
// completes each appended record. XmlRowValue, which turns a field string into attribute text by
// column type, is tested on its own. The remaining tests cover posting to a table opened for
// reading and the tables the factory builds from its arguments.
TEST(XmlTable, ATwoColumnExportIsTheDataPacketLayout) {
  doz::testdir::TempDirectory dir{"dozxml"};
  TXmlTable table;
  table.SetTableName(dir.Path("exp"));
  table.Writing = true;
  table.Comment = u"Filmek & <ő>";
  table.AddColumn(u"CIM", kExtString, 40);
  // The expected document has no AZON, neither as a FIELD nor as a row attribute. The column still
  // keeps index 1, which is why AR is set as field 2.
  table.AddColumn(u"AZON", kExtGuid, 38);
  table.AddColumn(u"AR", kExtFloat, 8);
  table.Open();
  table.Append();
  table.SetFieldString(0, u"a&b \"Győr\"");
  table.SetFieldString(2, u"12,5");
  table.Post();
  table.Append();
  // CR and LF must come out as character references, because an XML parser turns literal line ends
  // in an attribute into blanks. AR is not set for this record and is expected empty, so the 12.5
  // of the previous record must not carry over.
  table.SetFieldString(0, u"<x>\r\n");
  table.Post();
  table.Close();
  EXPECT_EQ(table.TableName(), dir.Path("exp.xml"));
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<!-- Filmek &amp; &lt;\xC5\x91&gt; -->\r\n"
      "<DATAPACKET Version=\"2.0\">\r\n"
      "  <METADATA>\r\n"
      "    <FIELDS>\r\n"
      "      <FIELD attrname=\"CIM\" fieldtype=\"string\" WIDTH=\"40\" />\r\n"
      "      <FIELD attrname=\"AR\" fieldtype=\"r8\" />\r\n"
      "    </FIELDS>\r\n"
      "  </METADATA>\r\n"
      "  <ROWDATA>\r\n"
      "    <ROW RowState=\"4\" CIM=\"a&amp;b &quot;Gy\xC5\x91r&quot;\" AR=\"12.5\" />\r\n"
      "    <ROW RowState=\"4\" CIM=\"&lt;x&gt;&#13;&#10;\" AR=\"\" />\r\n"
      "  </ROWDATA>\r\n"
      "</DATAPACKET>\r\n";
  EXPECT_EQ(doz::testdir::ReadWholeFile(dir.Path8("exp.xml")), expected);
}

TEST(XmlTable, ValuesByColumnType) {
  const struct {
    int16_t Type;
    const char16_t* Field;
    const char16_t* Value;
  } cases[] = {
      {kExtBoolean, u"True", u"TRUE"},          {kExtBoolean, u"False", u"FALSE"},
      {kExtDate, u"05.03.2020", u"20200305"},   {kExtTime, u"13:04", u"13:04:00000"},
      {kExtTimeStamp, u"05.03.2020 13:04:05.078", u"20200305T13:04:05078"},
      {kExtLink, u"17", u"17"},                 {kExtFloat, u"1,5,2", u"1.5,2"},
      {kExtBlob, u"xyz", u""},                  {kExtDate, u"5.3", u"5."},
  };
  // Dates are cut by position: 05.03.2020 gives 2020, 03 and 05, while the short 5.3 has nothing
  // at the year and month positions and leaves just "5.". A time without seconds is filled up, so
  // 13:04 becomes 13:04:00000, with milliseconds following the seconds without a point. In a float
  // the first comma alone becomes a point.
  for (const auto& c : cases) EXPECT_EQ(XmlRowValue(c.Type, c.Field), c.Value) << c.Type;
}

TEST(XmlTable, PostingWhileReadingIsRefused) {
  doz::testdir::TempDirectory dir{"dozxml"};
  {
    TXmlTable out;
    out.SetTableName(dir.Path("r.xml"));
    out.Writing = true;
    // No columns or records are added, yet closing must leave a file that the reading table can
    // open.
    out.Open();
    out.Close();
  }
  TXmlTable table;
  table.SetTableName(dir.Path("r.xml"));
  table.Open();
  // With no rows the table is at its end straight after Open, without a call to First.
  EXPECT_TRUE(table.Eof());
  try {
    table.Post();
    FAIL() << "no error";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Cannot post in non-writing mode");
  }
}

TEST(ExternalTableFactory, MakesEachFileKindFromItsArguments) {
  const doz::TExternalTableFactory factory = MakeExternalTableFactory();
  auto text = factory.PlainText('\'', ';', true, tcsOem);
  // The factory returns a base pointer, so the cast both checks the kind and gives access to the
  // text settings.
  auto* plain = dynamic_cast<TPlainTextTable*>(text.get());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Quote, '\'');
  EXPECT_EQ(plain->Separator, ';');
  EXPECT_TRUE(plain->ColumnRow);
  EXPECT_EQ(plain->CharSet, tcsOem);
  EXPECT_NE(dynamic_cast<TXmlTable*>(factory.Xml().get()), nullptr);
}

}  // namespace
}  // namespace components::external
