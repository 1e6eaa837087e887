// The engine's flat export and import with the components' external tables installed: one export
// and one import per kind (XML is export only), each read back through the flat interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/external/ExternalTableFactory.h"
#include "engine/session/DozInterfaceTransfer.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/foundation/tests/TempDirectory.h"

namespace components::external {
namespace {

using doz::interfacetest::kName;
using rtl::String;

// The names table holding N0003, N0001, N0002; a second, empty names table
// "target"; the components' factory installed.
class FlatTransfer : public doz::interfacetest::InterfaceFixture {
 protected:
  // The base fixture runs first because it supplies FRltn, FSess and FDir. The target's file has
  // to exist before it is opened as a relation, and the relation before a table handle is made on
  // it, so each step is asserted before the next one uses its result.
  void SetUp() override {
    InterfaceFixture::SetUp();
    InstallExternalTables();
    FSource = doz::DozTableCreate(FRltn, u"s");
    ASSERT_GT(FSource, 0);
    AppendNames(FSource, {3, 1, 2});
    ASSERT_EQ(doz::interfacetest::CreateNamesTable(FDir.Path("db/target.tdbt")), 0);
    FTargetRltn = doz::DozSessOpenTable(FSess, u"target", u"", 15, true, false);
    ASSERT_GT(FTargetRltn, 0);
    FTarget = doz::DozTableCreate(FTargetRltn, u"t");
    ASSERT_GT(FTarget, 0);
  }
  // Undoes SetUp, with the base fixture last. The test that removes the factory itself makes
  // RemoveExternalTables run twice, so that call has to stand repetition.
  void TearDown() override {
    RemoveExternalTables();
    doz::DozTableDelete(FTarget);
    doz::DozTableDelete(FSource);
    InterfaceFixture::TearDown();
  }
  // The names of the target's records in record order.
  std::vector<String> TargetNames() {
    std::vector<String> names;
    // Both 0 and 1 keep the walk going. Any other result ends it, an error included, so a failed
    // move shows up as a list shorter than FExpected.
    for (int32_t r = doz::DozTableFirst(FTarget); r == 0 || r == 1; r = doz::DozTableMoveBy(FTarget, 1))
      names.push_back(Name(FTarget));
    return names;
  }
  std::string FileText(const std::string& path) { return doz::testdir::ReadWholeFile(path); }

  int16_t FSource = 0, FTargetRltn = 0, FTarget = 0;
  int32_t FFailed = 0;
  const doz::TColumnList FAll{1, 2, 3, 4, 5};
  // The entries stand for the target's five columns in order; a zero gives that column no source.
  const doz::TColumnList FNameOnly{0, 2, 0, 0, 0};  // import: the target's Name from column 2
  const std::vector<String> FExpected{u"N0003", u"N0001", u"N0002"};  // the record order
};

TEST_F(FlatTransfer, TextExportAndImport) {
  // The name carries no extension. The export adds .txt, as the read of names.txt below shows, and
  // the import finds the same file from the same bare name.
  const String file = FDir.Path("names");
  EXPECT_EQ(doz::DozTableExportToText(FSource, file.c_str(), '"', ';', true, doz::tcsAnsi, FAll, u"", {}), 3)
      << LastError();
  const std::string text = FileText(FDir.Path8("names.txt"));
  // Cutting at the first CR LF leaves the header line, whose column names are quoted like the
  // values.
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "\"Id\";\"Name\";\"Value\";\"Notes\";\"Picture\"");
  EXPECT_NE(text.find("\"N0003\""), std::string::npos);
  EXPECT_EQ(doz::DozTableImportFromText(FTarget, file.c_str(), doz::tbmAppend, '"', ';', true, doz::tcsAnsi,
                                        FNameOnly, u"", false, false, {}, FFailed),
            3)
      << LastError();
  // The return value counts the imported records, while the failed ones are reported separately
  // through FFailed.
  EXPECT_EQ(FFailed, 0);
  // The records were appended as 3, 1, 2, so this unsorted list shows that record order survives
  // both the export and the import.
  EXPECT_EQ(TargetNames(), FExpected);
}

TEST_F(FlatTransfer, DBaseExportAndImport) {
  const String file = FDir.Path("names");
  EXPECT_EQ(doz::DozTableExportToDBase(FSource, file.c_str(), doz::tcsAnsi, FAll, u"", {}), 3) << LastError();
  const std::string bytes = FileText(FDir.Path8("names.dbf"));
  ASSERT_GT(bytes.size(), 32u);
  // In a dBASE header the count is a little-endian 32-bit number starting at offset 4, so a count
  // of 3 sits entirely in this byte. The size check before it makes sure the index is valid.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 3);  // the record count
  EXPECT_EQ(doz::DozTableImportFromDBase(FTarget, file.c_str(), doz::tbmAppend, doz::tcsAnsi, FNameOnly, u"", false,
                                         false, {}, FFailed),
            3)
      << LastError();
  EXPECT_EQ(TargetNames(), FExpected);
}

TEST_F(FlatTransfer, EngineTableExportAndImport) {
  // This kind takes a table name instead of a file path. The copy lands beside the other tables in
  // the db directory, and the import opens it by that name.
  EXPECT_EQ(doz::DozTableExportToDoz(FSource, u"copy", FAll, u"", {}), 3) << LastError();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("db/copy.tdbt")));
  EXPECT_EQ(doz::DozTableImportFromDoz(FTarget, u"copy", u"", 0, doz::tbmAppend, FNameOnly, u"", false, false, {},
                                       FFailed),
            3)
      << LastError();
  EXPECT_EQ(TargetNames(), FExpected);
}

TEST_F(FlatTransfer, XmlExport) {
  const String file = FDir.Path("names");
  EXPECT_EQ(doz::DozTableExportToXml(FSource, file.c_str(), FAll, u"", {}), 3) << LastError();
  const std::string xml = FileText(FDir.Path8("names.xml"));
  EXPECT_NE(xml.find("attrname=\"Name\""), std::string::npos);
  // Field values are written as attributes of the row, named after their columns.
  EXPECT_NE(xml.find("Name=\"N0001\""), std::string::npos);
  EXPECT_EQ(xml.find("N0004"), std::string::npos);
}

TEST_F(FlatTransfer, WithoutTheFactoryTheKindsAreMissing) {
  RemoveExternalTables();
  // A kind with no factory gives a different code for each direction: -204 for an export and -205
  // for an import.
  EXPECT_EQ(doz::DozTableExportToXml(FSource, FDir.Path("x").c_str(), FAll, u"", {}), -204);
  EXPECT_EQ(doz::DozTableImportFromText(FTarget, FDir.Path("x").c_str(), doz::tbmAppend, '"', ';', true,
                                        doz::tcsAnsi, FNameOnly, u"", false, false, {}, FFailed),
            -205);
}

}  // namespace
}  // namespace components::external
